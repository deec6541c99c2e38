// The configuration table "config" of "config.mrv": its 36 text fields, the one-record access rule
// (edit, which adds the record when the table is empty, then set, then post at once), the running
// numbers of the six window slots, and the filter settings kept per slot.
#pragma once

#include <utility>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TFieldDefs;

struct TConfigField {
    const char *Name;
    Integer Size;
};

// The fields in table order: "0" .. "5", filter0p .. filter5t, pf1defaultsablon, defaultvaros,
// pf1printpage, pf1printmode, pf1printx, pf1printy.
const std::vector<TConfigField> &ConfigFields();
// Fills a table component's design-time field list with them (fixed-size text fields).
void AddConfigFieldDefs(TFieldDefs &defs);

// The text of a field of the configuration record; "" while the table holds no record.
AnsiString ReadConfigText(TDataSet &table, const AnsiString &fieldName);
// Sets fields of the configuration record and stores it before returning.
void WriteConfigTexts(TDataSet &table, const std::vector<std::pair<AnsiString, AnsiString>> &values);

// Zero-padding width of a slot's running number (0: not padded) and the width of the document
// field it goes into.
Integer SerialPadWidth(Integer formSlot);
Integer SerialFieldWidth(Integer formSlot);
// Left-pads with '0' to the slot's width; a longer text stays whole.
AnsiString PadSerial(const AnsiString &value, Integer formSlot);
// Advances and stores the slot's counter and returns the padded number. A counter that is not a
// number raises EConvertError; a number longer than the slot's document field raises Exception. In
// both cases nothing is stored.
AnsiString NextSerial(TDataSet &table, Integer formSlot);

// "filter" + slot digit + kind ('p', 'd', 'f' or 't').
AnsiString FilterFieldName(Integer formSlot, char kind);
