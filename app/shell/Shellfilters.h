// Filter memory and filter building: a window slot's filter settings in the configuration record,
// the engine filter text made from them, and the deletion of every row those settings hide.
#pragma once

#include "Rtltypes.h"

class TCheckBox;
class TDataSet;
class TDateTimePicker;

// The filter text: "nyomtatva=''" and/or "<dateField>>='from' and <dateField><='to'", the printed
// part first, joined by " and "; "" when neither is on.
AnsiString BuildFilterText(bool hidePrinted, bool dateOn, const AnsiString &fromText,
                           const AnsiString &toText, const AnsiString &dateField = "datum");

// A date as stored in the tables: "yyyy.mm.dd." (the pattern "yyyy/mm/dd/" under the separator '.').
AnsiString StoredDateText(TDateTime date);

void LoadFilterSettings(TDataSet &config, Integer formSlot, TCheckBox *printedBox, TCheckBox *dateBox,
                        TDateTimePicker *fromPicker, TDateTimePicker *toPicker);
void SaveFilterSettings(TDataSet &config, Integer formSlot, bool printedOn, bool dateOn, TDateTime fromDate,
                        TDateTime toDate);
void ApplyFilterText(TDataSet &table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                     const AnsiString &toText);
// Asks first; on Yes deletes every row the settings hide. The table's filter text is set again and
// filtering switched on in every case, also when a delete fails.
void DeleteFilteredRows(TDataSet &table, bool hidePrinted, bool dateOn, const AnsiString &fromText,
                        const AnsiString &toText);
