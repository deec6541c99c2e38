// TMaskEdit over QLineEdit: the line edit only displays; every editing key goes through the mask
// content here, after the key-down and key-press handlers had their say. Text from elsewhere (the
// clipboard, a middle-click's primary selection, a drop, an input method) is pasted through the mask,
// or refused whole when it holds a character the code page lacks.
#include "Maskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include "Ansivalidator.h"
#include "Application.h"
#include "Digitgroups.h"
#include "Forms.h"
#include "Pastesource.h"
#include "Sizedlineedit.h"
#include "Vcltext.h"

TMaskEdit::TMaskEdit(TWinControl *parent, const AnsiString &editMask)
    : TWinControl(parent), FEdit(new TSizedLineEdit) {
    Attach(FEdit);
    KeepValueColourWhenDisabled(FEdit);
    FEdit->setContextMenuPolicy(Qt::NoContextMenu); // pasting goes through the mask (Ctrl+V)
    FEdit->setDragEnabled(false);
    QObject::connect(FEdit, &QLineEdit::textEdited, Bridge(), [this] { UserEvent(OnChange); });
    SetEditMask(editMask);
}

void TMaskEdit::SetMaxLength(Integer length) {
    FMaxLength = length;
    static_cast<TSizedLineEdit *>(FEdit)->SetWidthInChars(length, TBoxContent::Digits);
}

void TMaskEdit::SetEditMask(const AnsiString &mask) {
    AnsiString current = Text();
    FEditMask = mask;
    FContent = TMaskContent(TEditMask(mask));
    FEdit->setAcceptDrops(Masked()); // a drop is pasted through the mask (without one, no rule holds)
    if (Masked()) {
        FContent.SetText(current);
        FEdit->setText(ToQString(FContent.EditText()));
        FEdit->setCursorPosition(0);
    }
}

AnsiString TMaskEdit::Text() const {
    return Masked() ? FContent.Text() : FromQString(FEdit->text());
}

AnsiString TMaskEdit::EditText() const {
    return FromQString(FEdit->text());
}

void TMaskEdit::SetText(const AnsiString &text) {
    AnsiString before = EditText();
    if (Masked()) {
        FContent.SetText(text);
        FEdit->setText(ToQString(FContent.EditText()));
        FEdit->setCursorPosition(0); // typing starts at the first place
    } else {
        FEdit->setText(ToQString(text));
    }
    if (EditText() != before && OnChange)
        OnChange(this);
}

void TMaskEdit::Display(int cursor, bool userChange, const AnsiString &before) {
    FEdit->setText(ToQString(FContent.EditText()));
    FEdit->setCursorPosition(cursor);
    if (userChange && EditText() != before)
        UserEvent(OnChange);
}

bool TMaskEdit::FilterEvent(QObject *watched, QEvent *event) {
    if (TWinControl::FilterEvent(watched, event))
        return true;
    if (!Masked() || watched != FEdit)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // A click into a mask with nothing filled in puts the caret on the first place, so typing
        // fills the mask from its start wherever the click landed.
        if (!FEdit->hasSelectedText())
            FEdit->setCursorPosition(InsertionPoint(FEdit->cursorPosition()));
        return static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton && PasteSelection();
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return Drag(event);
    case QEvent::InputMethod:
        return Commit(static_cast<QInputMethodEvent *>(event));
    case QEvent::KeyPress:
        return EditKey(static_cast<QKeyEvent *>(event));
    default:
        return false;
    }
}

bool TMaskEdit::PasteSelection() {
    const QString text = PrimarySelectionText();
    if (text.isNull())
        return false; // the desktop keeps no selection: the line edit does nothing either
    if (!FReadOnly) {
        const int at = FEdit->cursorPosition(); // where the middle button was pressed
        Paste(text, at, at);
    }
    return true;
}

int TMaskEdit::InsertionPoint(int at) const {
    if (FContent.EditText() != TMaskContent(FContent.Mask()).EditText())
        return at;
    return static_cast<int>(FContent.NextDataCell(0));
}

bool TMaskEdit::Drag(QEvent *event) {
    auto *drag = static_cast<QDropEvent *>(event); // a drag's entering and moving are drop events too
    if (FHovering)
        return false; // passed on: the line edit shows where the text would go in
    if (FReadOnly || !drag->mimeData() || !drag->mimeData()->hasText()) {
        drag->ignore();
        return true;
    }
    const int at = InsertionPoint(FEdit->cursorPositionAt(drag->position().toPoint()));
    const QString text = drag->mimeData()->text();
    if (event->type() != QEvent::Drop) {
        AnswerDragOver(drag, text, Paste(text, at, at, false), FEdit, FHovering);
        return true;
    }
    ReportDrop(drag, text, Paste(text, at, at));
    QDragLeaveEvent over; // the line edit stops showing where the drag would go in
    QCoreApplication::sendEvent(FEdit, &over);
    return true;
}

bool TMaskEdit::Commit(QInputMethodEvent *event) {
    if (event->commitString().isEmpty())
        return false; // a pre-edit text is only shown, never part of the content
    if (!FReadOnly) {
        auto [start, end] = Selection();
        Paste(event->commitString(), start, end);
    }
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(FEdit, &preedit);
    return true;
}

std::pair<int, int> TMaskEdit::Selection() const {
    const int start = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
    return {start, start + static_cast<int>(FEdit->selectedText().size())};
}

TPasteTaken TMaskEdit::Paste(const QString &incoming, int start, int end, bool apply) {
    // The groups are joined on the text as it came, so a space that joins no groups stays and is judged.
    const QString text = FJoinDigitGroups ? WithoutDigitGroupSpaces(incoming) : incoming;
    if (OnPaste)
        return PasteText(text, static_cast<size_t>(start), static_cast<size_t>(end), apply);
    if (!IsAnsiText(text)) {
        if (apply)
            SignalRefusedInput(FEdit);
        return TPasteTaken::Nothing;
    }
    TMaskContent content = FContent;
    content.ClearRange(static_cast<size_t>(start), static_cast<size_t>(end));
    return TypeText(content, start, text, apply);
}

bool TMaskEdit::EditKey(QKeyEvent *event) {
    AnsiString before = EditText();
    auto [start, end] = Selection();
    bool changing = event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
                    event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                    TypedCharOf(*event) >= 0x20;
    if (changing && FReadOnly)
        return true;
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true; // the line edit's undo history knows nothing of the mask

    if (event->matches(QKeySequence::Paste)) {
        Paste(ClipboardText(), start, end);
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        QApplication::clipboard()->setText(FEdit->selectedText());
        FContent.ClearRange(static_cast<size_t>(start), static_cast<size_t>(end));
        Display(start, true, before);
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        size_t cursor = static_cast<size_t>(start);
        if (end > start)
            FContent.ClearRange(cursor, static_cast<size_t>(end));
        else
            cursor = FContent.Backspace(cursor);
        Display(static_cast<int>(cursor), true, before);
        return true;
    }
    if (event->key() == Qt::Key_Delete) {
        size_t to =
            end > start ? static_cast<size_t>(end) : FContent.NextDataCell(static_cast<size_t>(start)) + 1;
        FContent.ClearRange(static_cast<size_t>(start), to);
        Display(start, true, before);
        return true;
    }
    int typed = TypedCharOf(*event);
    if (typed < 0x20)
        return false; // navigation and short-cuts: the line edit's own handling
    char c = static_cast<char>(typed);
    if (FCharCase != ecNormal) {
        int mapped = AnsiCharOf(AnsiCaseOf(ToQString(AnsiString(1, c))[0], FCharCase));
        if (mapped >= 0)
            c = static_cast<char>(mapped);
    }
    const TMaskContent kept = FContent;
    if (end > start)
        FContent.ClearRange(static_cast<size_t>(start), static_cast<size_t>(end));
    int cursor = TypeChar(FContent, static_cast<size_t>(start), c);
    if (cursor >= 0 && OnTypedText) {
        bool accept = true;
        if (!Application->RunUserEvent([&] { OnTypedText(this, FContent.Text(), accept); }) || !accept) {
            FContent = kept;
            SignalRefusedInput(FEdit);
            return true;
        }
    }
    if (cursor < 0) {
        SignalRefusedInput(FEdit); // the mask refuses the character
        if (end > start)
            Display(start, true, before);
        return true;
    }
    Display(cursor, true, before);
    return true;
}

int TMaskEdit::TypeChar(TMaskContent &content, size_t cursor, char c) const {
    if (FDecimalPoint != 0 && c == FDecimalPoint) {
        size_t cell = content.NextDataCell(cursor);
        if (cell < content.Mask().Width()) {
            auto kind = content.Mask().Cells()[cell].Kind;
            if (kind == TEditMask::ckDigit || kind == TEditMask::ckDigitOpt || kind == TEditMask::ckDigitSign)
                return content.Place(cell, c);
        }
    }
    return content.Type(cursor, c);
}

// REQUIRES: the code page has every character of the text.
TPasteTaken TMaskEdit::TypeText(TMaskContent &content, int cursor, const QString &text, bool apply) {
    AnsiString before = EditText();
    bool refused = false, typed = false;
    for (QChar ch : text) {
        int b = AnsiCharOf(ch);
        if (b < 0x20)
            continue; // line breaks and tabs are no loss
        int next = TypeChar(content, static_cast<size_t>(cursor), static_cast<char>(b));
        if (next >= 0)
            cursor = next;
        refused = refused || next < 0;
        typed = typed || next >= 0;
    }
    if (apply) {
        FContent = content;
        Display(cursor, true, before);
        if (refused)
            SignalRefusedInput(FEdit); // the mask left characters of the paste out
    }
    return !typed ? TPasteTaken::Nothing : refused ? TPasteTaken::Part : TPasteTaken::Whole;
}

TPasteTaken TMaskEdit::PasteText(const QString &text, size_t start, size_t end, bool apply) {
    AnsiString before = EditText();
    // The filled places' characters around the selection, as text without the unfilled places.
    AnsiString left, right;
    for (size_t i = 0; i < FContent.Mask().Width(); ++i) {
        if (FContent.Mask().IsLiteral(i) || !FContent.Filled(i) || (i >= start && i < end))
            continue;
        (i < start ? left : right) += FContent.At(i);
    }
    AnsiString result = left + FromQString(OneLinePastedText(text)) + right;
    if (!OfferPaste(OnPaste, OnPasteRefused, this, FEdit, result, apply))
        return TPasteTaken::Nothing;
    if (!apply)
        return TPasteTaken::Whole;
    FContent.SetText(result);
    Display(static_cast<int>(FContent.Mask().Width()), true, before);
    return TPasteTaken::Whole;
}
