// TDateTimePicker over QDateEdit with a calendar pop-up; TProgressBar over QProgressBar.
#include "Comctrls.h"

#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <cmath>

#include "Datetime.h"
#include "Formatsettings.h"
#include "Sizedlineedit.h"
#include "Vcltext.h"

namespace {

const QDate ZeroDate(1899, 12, 30);
// The first date a picker offers; the day before it stands for "no date", shown as a blank.
const QDate FirstDate(1752, 9, 14);
const QDate NoDate = FirstDate.addDays(-1);

// The date box. Qt's own typing works section by section and bends what it cannot take (a year typed
// over the whole text is lost, "2026.02.30." becomes another day), which would put a wrong date on a
// form. With a fixed-width format ("yyyy.MM.dd.") this box types like a masked edit instead: digits
// overwrite the format's places, skipping its separators; a complete, existing date is taken at once;
// leaving the box or Enter while the text is no date restores the previous date and signals the
// refusal. Other formats keep Qt's typing.
class TDateBox : public QDateEdit {
public:
    QValidator::State validate(QString &input, int &pos) const override {
        if (!FixedWidth())
            return QDateEdit::validate(input, pos);
        const QString format = displayFormat();
        if (input.size() != format.size())
            return QValidator::Invalid;
        for (int i = 0; i < input.size(); ++i) {
            bool place = IsPlace(i);
            if ((place && !(IsAsciiDigit(input[i]) || input[i] == ' ')) || (!place && input[i] != format[i]))
                return QValidator::Invalid;
        }
        QDate date = QDate::fromString(input, format);
        return date.isValid() && date >= minimumDate() && date <= maximumDate() ? QValidator::Acceptable
                                                                                : QValidator::Intermediate;
    }

    // Qt would bend a date that does not exist into one that does (30 February into the 28th): the
    // box rather keeps its previous date.
    void fixup(QString &input) const override {
        if (!FixedWidth())
            QDateEdit::fixup(input);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (!FixedWidth() || isReadOnly() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QDateEdit::keyPressEvent(event);
            return;
        }
        QLineEdit *edit = lineEdit();
        QString text = edit->text();
        int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        int end = edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
        auto blank = [&](int from, int to) {
            for (int i = from; i < to && i < text.size(); ++i)
                if (IsPlace(i))
                    text[i] = ' ';
        };
        QString typed = event->text();
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            RefuseIfNoDate();
            QDateEdit::keyPressEvent(event);
            return;
        case Qt::Key_Backspace:
            if (end > start) {
                blank(start, end);
            } else {
                while (start > 0 && !IsPlace(start - 1))
                    --start;
                if (start > 0) {
                    --start;
                    blank(start, start + 1);
                }
            }
            Show(text, start);
            return;
        case Qt::Key_Delete:
            blank(start, end > start ? end : start + 1);
            Show(text, start);
            return;
        default:
            break;
        }
        if (typed.size() != 1 || !typed[0].isPrint()) {
            QDateEdit::keyPressEvent(event); // navigation, stepping, Tab
            return;
        }
        if (IsAsciiDigit(typed[0])) {
            blank(start, end);
            int place = start;
            while (place < text.size() && !IsPlace(place))
                ++place;
            if (place >= text.size()) {
                SignalRefusedInput(this); // the text is full
                return;
            }
            text[place] = typed[0];
            Show(text, place + 1);
            return;
        }
        const QString format = displayFormat();
        int separator = start;
        while (separator < format.size() && IsPlace(separator))
            ++separator;
        if (separator < format.size() && typed[0] == format[separator]) {
            QSignalBlocker quiet(edit);
            edit->setCursorPosition(separator + 1); // a typed separator moves past the next one
            return;
        }
        SignalRefusedInput(this);
    }

    void focusOutEvent(QFocusEvent *event) override {
        if (event->reason() != Qt::PopupFocusReason)
            RefuseIfNoDate();
        QDateEdit::focusOutEvent(event);
    }

    // Tab leaves the box at once, as it leaves every other control; the arrow keys and typing move
    // between the date's parts.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

public:
    // The whole date always shows: the box never gets narrower than its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    static bool IsAsciiDigit(QChar c) { return c >= '0' && c <= '9'; }
    bool IsPlace(int i) const {
        const QString format = displayFormat();
        return i < format.size() && (format[i] == 'y' || format[i] == 'M' || format[i] == 'd');
    }
    // Every section of the format is yyyy, MM or dd: one text place per format letter.
    bool FixedWidth() const {
        const QString format = displayFormat();
        bool any = false;
        for (int i = 0; i < format.size();) {
            QChar c = format[i];
            int run = 1;
            while (i + run < format.size() && format[i + run] == c)
                ++run;
            if (c.isLetter()) {
                if (!((c == 'y' && run == 4) || (c == 'M' && run == 2) || (c == 'd' && run == 2)))
                    return false;
                any = true;
            }
            i += run;
        }
        return any;
    }
    // Shows the typed text without letting Qt read the unfinished text on the way (it would put the
    // previous date back as the caret crosses a section); a complete, existing date is taken at once.
    void Show(const QString &text, int cursor) {
        QLineEdit *edit = lineEdit();
        {
            QSignalBlocker quiet(edit);
            edit->setText(text);
            edit->setCursorPosition(cursor);
        }
        QString copy = text;
        int pos = cursor;
        if (validate(copy, pos) == QValidator::Acceptable) {
            setDate(QDate::fromString(text, displayFormat()));
            QSignalBlocker quiet(edit);
            edit->setCursorPosition(cursor);
        }
    }
    // The text is no date (unfinished or impossible): Qt puts the previous date back; say so.
    void RefuseIfNoDate() {
        QString text = lineEdit()->text();
        if (!specialValueText().isEmpty() && text == specialValueText())
            return; // a box that shows no date on purpose
        int pos = 0;
        if (validate(text, pos) != QValidator::Acceptable)
            SignalRefusedInput(this);
    }
};

} // namespace

QString QtDateFormatOf(const AnsiString &format) {
    QString out;
    for (char c : format) {
        switch (c) {
        case 'm':
        case 'M':
            out += 'M';
            break;
        case 'Y':
            out += 'y';
            break;
        case 'D':
            out += 'd';
            break;
        default:
            out += ToQString(AnsiString(1, c));
            break;
        }
    }
    return out;
}

TDateTimePicker::TDateTimePicker(TWinControl *parent) : TWinControl(parent), FEdit(new TDateBox) {
    Attach(FEdit);
    KeepValueColourWhenDisabled(FEdit);
    FEdit->setCalendarPopup(true);
    FEdit->setMinimumDate(FirstDate);
    SetDate(::Date()); // today by the run-time layer's clock, as a new picker shows
    QObject::connect(FEdit, &QDateEdit::dateChanged, Bridge(), [this] {
        if (FSetting)
            return;
        if (FEdit->minimumDate() == NoDate) {
            // The user gave an empty picker a date: "no date" is no longer one of its values.
            FSetting = true;
            FEdit->setSpecialValueText(QString());
            FEdit->setMinimumDate(FirstDate);
            FSetting = false;
        }
        UserEvent(OnChange);
    });
}

void TDateTimePicker::ApplyFormat() {
    QString format = QtDateFormatOf(FormatSettings.ShortDateFormat);
    if (!format.isEmpty() && format != FEdit->displayFormat())
        FEdit->setDisplayFormat(format);
}

TDateTime TDateTimePicker::Date() const {
    return Empty() ? 0 : static_cast<TDateTime>(ZeroDate.daysTo(FEdit->date()));
}

void TDateTimePicker::SetDate(TDateTime date) {
    FSetting = true;
    ApplyFormat(); // the windows set the short date format again whenever they are shown
    FEdit->setSpecialValueText(QString());
    FEdit->setMinimumDate(FirstDate);
    FEdit->setDate(ZeroDate.addDays(static_cast<qint64>(std::floor(date))));
    FSetting = false;
}

void TDateTimePicker::Clear() {
    // Qt shows the special text whenever the value is the least one; a blank keeps the box's size.
    FSetting = true;
    ApplyFormat();
    FEdit->setMinimumDate(NoDate);
    FEdit->setSpecialValueText(QStringLiteral(" "));
    FEdit->setDate(NoDate);
    FSetting = false;
}

bool TDateTimePicker::Empty() const {
    return FEdit->date() == NoDate;
}

TProgressBar::TProgressBar(TWinControl *parent) : TWinControl(parent), FBar(new QProgressBar) {
    Attach(FBar);
    FBar->setRange(FMin, FMax);
}

void TProgressBar::SetRange(Integer min, Integer max) {
    FMin = min;
    FMax = max;
    FBar->setRange(min, max);
}

void TProgressBar::SetPosition(Integer position) {
    FPosition = position < FMin ? FMin : position > FMax ? FMax : position;
    FBar->setValue(FPosition);
}
