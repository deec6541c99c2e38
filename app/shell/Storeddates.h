// Dates of stored rows in the windows over stored documents. Version 1.0 left some date fields empty:
// such a row still loads, its date box shows empty, and the editor's print gives an empty date. Any
// other text must be a date.
#pragma once

#include "Rtltypes.h"

class TDateTimePicker;

struct TStoredDate {
    bool Empty = true;
    TDateTime Date = 0;
};

// Whether a stored date field holds no date at all (empty or blanks).
bool IsNoStoredDate(const AnsiString &text);
// The date of a stored field; raises the platform's conversion error for a text that is neither
// blank nor a date.
TStoredDate ReadStoredDate(const AnsiString &text);
// Shows the date, or an empty box for no date.
void ShowStoredDate(TDateTimePicker &picker, const TStoredDate &date);
// The picker's date as stored ("yyyy.mm.dd."); an empty text while it shows no date.
AnsiString PickerDateText(const TDateTimePicker &picker);
