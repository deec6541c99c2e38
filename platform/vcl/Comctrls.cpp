// TDateTimePicker over QDateEdit with a calendar pop-up; TProgressBar over QProgressBar.
#include "Comctrls.h"

#include <QDateEdit>
#include <QEvent>
#include <QProgressBar>
#include <QSignalBlocker>
#include <cmath>

#include "Datetime.h"
#include "Formatsettings.h"
#include "Vcltext.h"

namespace {

const QDate ZeroDate(1899, 12, 30);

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

TDateTimePicker::TDateTimePicker(TWinControl *parent) : TWinControl(parent), FEdit(new QDateEdit) {
    Attach(FEdit);
    FEdit->setCalendarPopup(true);
    FEdit->setMinimumDate(QDate(1752, 9, 14));
    SetDate(::Date()); // today by the run-time layer's clock, as a new picker shows
    QObject::connect(FEdit, &QDateEdit::dateChanged, Bridge(), [this] {
        if (!FSetting)
            UserEvent(OnChange);
    });
}

void TDateTimePicker::ApplyFormat() {
    QString format = QtDateFormatOf(FormatSettings.ShortDateFormat);
    if (!format.isEmpty() && format != FEdit->displayFormat())
        FEdit->setDisplayFormat(format);
}

TDateTime TDateTimePicker::Date() const {
    return static_cast<TDateTime>(ZeroDate.daysTo(FEdit->date()));
}

void TDateTimePicker::SetDate(TDateTime date) {
    FSetting = true;
    ApplyFormat(); // the windows set the short date format again whenever they are shown
    FEdit->setDate(ZeroDate.addDays(static_cast<qint64>(std::floor(date))));
    FSetting = false;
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
