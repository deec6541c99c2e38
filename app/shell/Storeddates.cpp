// Reading and showing the dates of stored rows, empty ones included.
#include "Storeddates.h"

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Ansistrings.h"
#include "Comctrls.h"
#include "Datetime.h"
#include "Shellfilters.h"

bool IsNoStoredDate(const AnsiString &text) {
    return Trim(text).empty();
}

TStoredDate ReadStoredDate(const AnsiString &text) {
    if (IsNoStoredDate(text))
        return {};
    return {false, StrToDate(text)};
}

void ShowStoredDate(TDateTimePicker &picker, const TStoredDate &date) {
    if (date.Empty)
        picker.Clear();
    else
        picker.SetDate(date.Date);
}

AnsiString PickerDateText(const TDateTimePicker &picker) {
    return picker.Empty() ? AnsiString() : StoredDateText(picker.Date());
}
