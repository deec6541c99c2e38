// The standard controls over Qt widgets. Programmatic changes are made with the widget's signals
// blocked or unconnected, and the platform's own events are then fired by hand where it fires them.
#include "Stdctrls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextOption>
#include <algorithm>

#include <QMimeData>
#include <QMouseEvent>

#include "Ansivalidator.h"
#include "Application.h"
#include "Digitgroups.h"
#include "Dragsourcing.h"
#include "Forms.h"
#include "Pastesource.h"
#include "Qtalignment.h"
#include "Sizedlineedit.h"
#include "Vcltext.h"

QChar AnsiCaseOf(QChar ch, TEditCharCase charCase) {
    QChar mapped = charCase == ecUpperCase ? ch.toUpper() : charCase == ecLowerCase ? ch.toLower() : ch;
    return IsAnsiChar(mapped) ? mapped : ch;
}

QValidator::State TAnsiValidator::validate(QString &input, int &) const {
    TEditCharCase charCase = FCharCase();
    for (auto &ch : input) {
        if (!IsAnsiChar(ch))
            return Invalid;
        if (charCase != ecNormal)
            ch = AnsiCaseOf(ch, charCase);
    }
    Integer max = FMaxLength();
    if (max > 0 && !FRestoring && input.size() > max && input.size() > FBaseline)
        return Invalid;
    return Acceptable;
}

QString OneLinePastedText(const QString &text) {
    QString plain = text;
    while (plain.endsWith(QLatin1Char('\n')) || plain.endsWith(QLatin1Char('\r')))
        plain.chop(1);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // A control character (a vertical tab, a form feed) has no place in a name or on a printed form.
    for (QChar &ch : plain)
        if (ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
    return plain;
}

QString FitPastedText(const QString &text, qsizetype room, bool oneLine, bool &changed) {
    QString plain = oneLine ? OneLinePastedText(text) : text;
    for (QChar &ch : plain) {
        const bool lineBreakOrTab =
            ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t');
        if (IsWordBreakTheCodePageLacks(ch) || (ch.category() == QChar::Other_Control && !lineBreakOrTab))
            ch = QLatin1Char(' ');
    }
    QString kept = KeepAnsiChars(plain);
    changed = kept.size() != plain.size();
    if (room >= 0 && kept.size() > room) {
        kept.truncate(room);
        changed = true;
    }
    return kept;
}

// ---- TLabel ----

TLabel::TLabel(TWinControl *parent, const AnsiString &caption) : TControl(parent), FLabel(new QLabel) {
    Attach(FLabel);
    KeepValueColourWhenDisabled(FLabel); // a caption over disabled values reads as they do
    SetCaption(caption);
}

void TLabel::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FLabel->setText(ToQString(caption));
}

void TLabel::SetAlignment(TAlignment alignment) {
    FLabel->setAlignment(QtAlignmentOf(alignment));
}
void TLabel::SetWordWrap(bool value) {
    FLabel->setWordWrap(value);
}

// ---- TEdit ----

void TEdit::SetMaxLength(Integer length) {
    FMaxLength = length;
    static_cast<TSizedLineEdit *>(FEdit)->SetWidthInChars(length, TBoxContent::Words);
}

TEdit::TEdit(TWinControl *parent) : TWinControl(parent), FEdit(new TSizedLineEdit) {
    // Before Attach, so the key events reach the control's own handlers first.
    InstallLinePaste(FEdit, [this] { return FMaxLength; });
    Attach(FEdit);
    KeepValueColourWhenDisabled(FEdit);
    auto *validator = new TAnsiValidator( // owned by the bridge, which dies with this wrapper
        Bridge(), [this] { return FMaxLength; }, [this] { return FCharCase; });
    FEdit->setValidator(validator);
    QObject::connect(FEdit, &QLineEdit::textChanged, validator,
                     [validator](const QString &text) { validator->SetBaseline(text.size()); });
    QObject::connect(FEdit, &QLineEdit::textEdited, Bridge(), [this] { UserEvent(OnChange); });
}

AnsiString TEdit::Text() const {
    return FromQString(FEdit->text());
}

void TEdit::SetText(const AnsiString &text) {
    QString q = ToQString(text);
    if (FCharCase != ecNormal)
        for (auto &ch : q)
            ch = AnsiCaseOf(ch, FCharCase);
    if (q == FEdit->text())
        return;
    FEdit->setText(q);
    if (OnChange)
        OnChange(this);
}

void TEdit::SetCharCase(TEditCharCase charCase) {
    FCharCase = charCase;
    if (charCase != ecNormal)
        SetText(Text());
}

bool TEdit::ReadOnly() const {
    return FEdit->isReadOnly();
}
void TEdit::SetReadOnly(bool value) {
    FEdit->setReadOnly(value);
}
void TEdit::SetBorderless(bool value) {
    FEdit->setFrame(!value);
}
void TEdit::SelectAll() {
    FEdit->selectAll();
}

void TEdit::SetSelStart(Integer position) {
    FEdit->setCursorPosition(position);
}

char TEdit::AdjustKeyChar(char key) {
    if (FCharCase == ecNormal)
        return key;
    int mapped = AnsiCharOf(AnsiCaseOf(ToQString(AnsiString(1, key))[0], FCharCase));
    return mapped < 0 ? key : static_cast<char>(mapped);
}

// ---- TMemo ----

namespace {

// Pasted and dropped text passes no key handler: the memo's own rules take it (TMemo::Paste).
class TMemoEdit : public QPlainTextEdit {
public:
    explicit TMemoEdit(std::function<void(const QString &)> paste) : FPaste(std::move(paste)) {}

protected:
    void insertFromMimeData(const QMimeData *source) override { FPaste(source->text()); }

private:
    std::function<void(const QString &)> FPaste;
};

} // namespace

TMemo::TMemo(TWinControl *parent)
    : TWinControl(parent),
      FMemo(new TMemoEdit([this](const QString &text) { Paste(text, FMemo->textCursor()); })) {
    Attach(FMemo);
    KeepValueColourWhenDisabled(FMemo);
    FMemo->setTabChangesFocus(true);
    Watch(FMemo->viewport()); // the mouse reaches the memo's text through its viewport
    FLines.Source = [this] {
        TItemStrings split;
        split.SetText(FromQString(FMemo->toPlainText()));
        return split.Items();
    };
    FLines.OnChange = [this](const std::vector<AnsiString> &items) {
        AnsiString joined;
        for (size_t i = 0; i < items.size(); ++i)
            joined += (i ? "\r\n" : "") + items[i];
        SetText(joined);
    };
    QObject::connect(FMemo, &QPlainTextEdit::textChanged, Bridge(), [this] {
        if (!FSetting)
            UserEvent(OnChange);
    });
}

namespace {
// The memo holds its lines as Qt does, broken by LF; its text is read and set with CR LF breaks
// (a lone CR also breaks a line).
AnsiString WithCrLfBreaks(const AnsiString &plain) {
    AnsiString text;
    for (char c : plain) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

AnsiString WithLfBreaks(const AnsiString &text) {
    AnsiString plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i] == '\r' ? '\n' : text[i];
    return plain;
}
} // namespace

TPasteTaken TMemo::Paste(const QString &incoming, const QTextCursor &cursor, bool apply) {
    // The groups are joined on the text as it came, so a space that joins no groups stays and is judged.
    const QString clip = FJoinDigitGroups ? WithoutDigitGroupSpaces(incoming) : incoming;
    if (!OnPaste) {
        bool changed = false;
        // Kept to the code page and to the length limit, which counts a line break as CR LF.
        qsizetype room = -1;
        if (FMaxLength > 0) {
            qsizetype used = Text().size() - FromQString(cursor.selectedText()).size();
            room = std::max<qsizetype>(0, FMaxLength - used);
        }
        QString text = FitPastedText(clip, room, false, changed);
        if (apply) {
            FMemo->insertPlainText(text);
            if (changed)
                SignalRefusedInput(FMemo);
        }
        return TakenOfFitted(changed, !text.isEmpty());
    }
    const QString plain = FMemo->toPlainText();
    return OfferWhole(plain.left(cursor.selectionStart()) + clip + plain.mid(cursor.selectionEnd()), apply);
}

TPasteTaken TMemo::OfferWhole(const QString &after, bool apply) {
    // The handler judges the whole text in Text()'s form, a character the code page lacks as '?'.
    AnsiString result = WithCrLfBreaks(FromQString(after));
    if (!OfferPaste(OnPaste, OnPasteRefused, this, FMemo, result, apply))
        return TPasteTaken::Nothing;
    if (!apply)
        return TPasteTaken::Whole;
    // One user change, which the memo's undo takes back whole.
    QTextCursor cursor = FMemo->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(ToQString(WithLfBreaks(result)));
    FMemo->setTextCursor(cursor);
    return TPasteTaken::Whole;
}

TPasteTaken TMemo::DropOwnText(const QTextCursor &dropped, bool move) {
    const QTextCursor dragged = FMemo->textCursor(); // its selection is the text dragged
    const int start = dragged.selectionStart(), end = dragged.selectionEnd();
    int to = dropped.position();
    if (move && to >= start && to <= end)
        return TPasteTaken::Nothing; // put back where it was
    QString after = FMemo->toPlainText();
    const QString text = after.mid(start, end - start);
    if (move) {
        after.remove(start, end - start);
        if (to > end)
            to -= end - start;
    }
    after.insert(to, text);
    return OfferWhole(after, true);
}

bool TMemo::Hover(QDropEvent *event, QWidget *target) {
    const QMimeData *data = event->mimeData();
    if (FHovering || !data || !data->hasText() || FMemo->isReadOnly() || FromHere(event))
        return false;
    const QPoint at = FMemo->viewport()->mapFrom(target, event->position().toPoint());
    const QString text = data->text();
    AnswerDragOver(event, text, Paste(text, FMemo->cursorForPosition(at), false), target, FHovering);
    return true;
}

bool TMemo::FromHere(const QDropEvent *event) const {
    return event->source() == FMemo || event->source() == FMemo->viewport();
}

bool TMemo::Drop(QDropEvent *event, QWidget *target) {
    const QMimeData *data = event->mimeData();
    // A drag of the memo's own text brings in no character from elsewhere: Qt's handling takes it
    // (a move takes the text out before it is put back), unless OnPaste judges the text it leaves.
    const bool fromHere = FromHere(event);
    if (!data || !data->hasText() || FMemo->isReadOnly() || (fromHere && !OnPaste))
        return false;
    const QPoint at = FMemo->viewport()->mapFrom(target, event->position().toPoint());
    const QTextCursor dropped = FMemo->cursorForPosition(at);
    const QString text = data->text();
    if (fromHere) {
        ReportDrop(event, text, DropOwnText(dropped, event->dropAction() == Qt::MoveAction));
    } else {
        FMemo->setTextCursor(dropped);
        ReportDrop(event, text, Paste(text, dropped));
    }
    QDragLeaveEvent over; // the memo stops showing where the drag would go in
    QCoreApplication::sendEvent(FMemo->viewport(), &over);
    return true;
}

// An input method's committed text takes the paste's way in; its pre-edit text is only shown.
bool TMemo::Commit(QInputMethodEvent *event) {
    if (event->commitString().isEmpty())
        return false;
    if (!FMemo->isReadOnly())
        Paste(event->commitString(), FMemo->textCursor());
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(FMemo, &preedit);
    return true;
}

AnsiString TMemo::Text() const {
    return WithCrLfBreaks(FromQString(FMemo->toPlainText()));
}

void TMemo::SetText(const AnsiString &text) {
    const AnsiString plain = WithLfBreaks(text);
    if (FromQString(FMemo->toPlainText()) == plain)
        return;
    FSetting = true;
    FMemo->setPlainText(ToQString(plain));
    FSetting = false;
    if (OnChange)
        OnChange(this);
}

bool TMemo::ReadOnly() const {
    return FMemo->isReadOnly();
}
void TMemo::SetReadOnly(bool value) {
    FMemo->setReadOnly(value);
}

void TMemo::SetAlignment(TAlignment alignment) {
    QTextOption option = FMemo->document()->defaultTextOption();
    option.setAlignment(QtAlignmentOf(alignment) & Qt::AlignHorizontal_Mask);
    FMemo->document()->setDefaultTextOption(option);
}

void TMemo::SetWordWrap(bool value) {
    FMemo->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TMemo::PasteSelection(const QPoint &at) {
    const QString text = PrimarySelectionText();
    if (text.isNull())
        return false; // the desktop keeps no selection: the memo does nothing either
    if (!FMemo->isReadOnly()) {
        FMemo->setTextCursor(FMemo->cursorForPosition(at));
        Paste(text, FMemo->textCursor());
    }
    return true;
}

// Qt's own drag of the selection would delete the text on whatever answer it heard last; this one
// takes it out only after a move that a drop in this program answered.
bool TMemo::DragsSelection(QEvent *event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress) {
        const QTextCursor selection = FMemo->textCursor();
        const int position = FMemo->cursorForPosition(at).position();
        FPressedOnSelection = mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier &&
                              selection.hasSelection() && position >= selection.selectionStart() &&
                              position <= selection.selectionEnd();
        FPressedAt = at;
        return FPressedOnSelection; // the selection stays while the button is down
    }
    if (!FPressedOnSelection)
        return false;
    if (type == QEvent::MouseButtonRelease) {
        FPressedOnSelection = false;
        FMemo->setTextCursor(FMemo->cursorForPosition(at)); // a click on the selection
        return true;
    }
    if (!(mouse->buttons() & Qt::LeftButton)) {
        FPressedOnSelection = false;
        return false;
    }
    if ((at - FPressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        FPressedOnSelection = false;
        DragSelection();
    }
    return true;
}

void TMemo::DragSelection() {
    QTextCursor dragged = FMemo->textCursor(); // follows the text while the drag runs
    const bool editable = !FMemo->isReadOnly();
    // A drop on the memo itself moves the text there itself (Drop, or Qt's handling without OnPaste).
    const bool takeOut =
        DragOwnText(FMemo, dragged.selection().toPlainText(), editable,
                    [this](const QObject *at) { return at == FMemo || at == FMemo->viewport(); });
    if (takeOut && editable)
        dragged.removeSelectedText();
}

bool TMemo::FilterEvent(QObject *watched, QEvent *event) {
    const bool ofText = watched == FMemo || watched == FMemo->viewport();
    if (ofText && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove))
        return Hover(static_cast<QDropEvent *>(event), static_cast<QWidget *>(watched));
    if (ofText && event->type() == QEvent::Drop)
        return Drop(static_cast<QDropEvent *>(event), static_cast<QWidget *>(watched));
    if (watched == FMemo->viewport()) {
        if (DragsSelection(event))
            return true;
        auto *mouse = static_cast<QMouseEvent *>(event);
        return event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::MiddleButton &&
               PasteSelection(mouse->position().toPoint());
    }
    if (TWinControl::FilterEvent(watched, event))
        return true;
    if (event->type() == QEvent::InputMethod)
        return Commit(static_cast<QInputMethodEvent *>(event));
    if (event->type() != QEvent::KeyPress || FMaxLength <= 0)
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    int typed = TypedCharOf(*ke);
    if (typed < 0x20 && typed != 13)
        return false;
    // The limit counts a line break as CR LF, as the stored text has it.
    Integer length = static_cast<Integer>(Text().size());
    Integer selected = static_cast<Integer>(FMemo->textCursor().selectedText().size());
    Integer adding = typed == 13 ? 2 : 1;
    return length - selected + adding > FMaxLength;
}

// ---- TButton ----

namespace {

// A push button as wide as its caption needs: Qt gives every captioned button at least 80 pixels,
// which turns the platform's small "+", "-", "..." buttons beside a box into wide ones and pushes a
// window past the size it was designed for.
class TCaptionSizedButton : public QPushButton {
public:
    QSize sizeHint() const override { return Fit(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return Fit(QPushButton::minimumSizeHint()); }

private:
    QSize Fit(QSize size) const {
        int needed = fontMetrics().horizontalAdvance(text()) + 2 * fontMetrics().averageCharWidth() + 8;
        size.setWidth(std::max(needed, size.height()));
        return size;
    }
};

} // namespace

TButton::TButton(TWinControl *parent, const AnsiString &caption)
    : TButton(parent, caption, new TCaptionSizedButton) {}

TButton::TButton(TWinControl *parent, const AnsiString &caption, QWidget *button) : TWinControl(parent) {
    Attach(button);
    SetCaption(caption);
    QObject::connect(static_cast<QAbstractButton *>(button), &QAbstractButton::clicked, Bridge(), [this] {
        if (CanReceiveInput())
            Application->RunUserEvent([this] { Click(); });
    });
}

void TButton::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    static_cast<QAbstractButton *>(Widget())->setText(ToQString(caption));
}

void TButton::Click() {
    if (OnClick)
        OnClick(this);
    if (ModalResult != mrNone && Form() && Form()->Modal())
        Form()->SetModalResult(ModalResult);
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TWinControl *parent, const AnsiString &caption)
    : TWinControl(parent), FBox(new QCheckBox) {
    Attach(FBox);
    SetCaption(caption);
    QObject::connect(FBox, &QCheckBox::clicked, Bridge(), [this] { UserEvent(OnClick); });
}

bool TCheckBox::Checked() const {
    return FBox->isChecked();
}

void TCheckBox::SetChecked(bool value) {
    if (value == Checked())
        return;
    FBox->setChecked(value);
    if (OnClick)
        OnClick(this);
}

void TCheckBox::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FBox->setText(ToQString(caption));
}

// ---- TRadioButton ----

TRadioButton::TRadioButton(TWinControl *parent, const AnsiString &caption, bool checked)
    : TWinControl(parent), FButton(new QRadioButton) {
    Attach(FButton);
    SetCaption(caption);
    FButton->setChecked(checked);
    QObject::connect(FButton, &QRadioButton::toggled, Bridge(), [this](bool on) {
        if (on && !FSetting)
            UserEvent(OnClick);
    });
}

bool TRadioButton::Checked() const {
    return FButton->isChecked();
}

void TRadioButton::SetChecked(bool value) {
    if (value == Checked())
        return;
    FSetting = true;
    if (value) {
        FButton->setChecked(true);
    } else {
        FButton->setAutoExclusive(false);
        FButton->setChecked(false);
        FButton->setAutoExclusive(true);
    }
    FSetting = false;
    if (value && OnClick)
        OnClick(this);
}

void TRadioButton::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FButton->setText(ToQString(caption));
}

// ---- TComboBox ----

TComboBox::TComboBox(TWinControl *parent, TComboBoxStyle style)
    : TWinControl(parent), FCombo(new TSizedComboBox) {
    FCombo->setEditable(style == csDropDown);
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    // The box holds the focus for its edit and hands it keys and the context menu directly, past the
    // edit's own filters: the paste rule watches the box too. Before Attach, so the key events reach
    // the control's own handlers first, as in a one-line edit.
    const std::function<Integer()> maxLength = [this] { return FMaxLength; };
    if (QLineEdit *edit = FCombo->lineEdit())
        InstallLinePaste(edit, maxLength, FCombo);
    Attach(FCombo);
    KeepValueColourWhenDisabled(FCombo);
    if (QLineEdit *edit = FCombo->lineEdit()) {
        FCombo->setCompleter(nullptr);        // completion would change the text behind the user's back
        auto *validator = new TAnsiValidator( // owned by the bridge, which dies with this wrapper
            Bridge(), maxLength, [] { return ecNormal; });
        edit->setValidator(validator);
        QObject::connect(edit, &QLineEdit::textChanged, validator,
                         [validator](const QString &text) { validator->SetBaseline(text.size()); });
        QObject::connect(edit, &QLineEdit::textEdited, Bridge(), [this] {
            FItemIndex = -1;
            UserEvent(OnChange);
        });
    }
    QObject::connect(FCombo, &QComboBox::activated, Bridge(), [this](int index) {
        FItemIndex = index;
        UserEvent(OnClick);
        UserEvent(OnChange);
    });
    FItems.OnChange = [this](const std::vector<AnsiString> &) { ReloadItems(); };
}

void TComboBox::ReloadItems() {
    QSignalBlocker block(FCombo);
    QString text = FCombo->currentText();
    FCombo->clear();
    for (const auto &item : FItems.Items())
        FCombo->addItem(ToQString(item));
    if (FItemIndex >= FItems.Count())
        FItemIndex = -1;
    FCombo->setCurrentIndex(FCombo->isEditable() ? -1 : FItemIndex);
    if (FCombo->isEditable())
        FCombo->setEditText(text);
    static_cast<TSizedComboBox *>(FCombo)->FitListToEntries();
}

void TComboBox::SetMaxLength(Integer length) {
    FMaxLength = length;
    static_cast<TSizedComboBox *>(FCombo)->SetWidthInChars(length);
}

AnsiString TComboBox::Text() const {
    return FromQString(FCombo->currentText());
}

void TComboBox::SetText(const AnsiString &text) {
    QSignalBlocker block(FCombo);
    FItemIndex = FItems.IndexOf(text);
    if (FCombo->isEditable()) {
        FCombo->setEditText(ToQString(text));
    } else {
        FCombo->setCurrentIndex(FItemIndex);
    }
}

void TComboBox::SetItemIndex(Integer index) {
    if (index < -1 || index >= FItems.Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    QSignalBlocker block(FCombo);
    FItemIndex = index;
    FCombo->setCurrentIndex(index);
    if (FCombo->isEditable())
        FCombo->setEditText(index < 0 ? QString() : ToQString(FItems.Strings(index)));
}

void TComboBox::Clear() {
    FItemIndex = -1;
    FItems.Clear();
    QSignalBlocker block(FCombo);
    if (FCombo->isEditable())
        FCombo->setEditText(QString());
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(TWinControl *parent, const AnsiString &caption)
    : TWinControl(parent), FBox(new QGroupBox) {
    Attach(FBox);
    SetCaption(caption);
}

void TGroupBox::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FBox->setTitle(ToQString(caption));
}
