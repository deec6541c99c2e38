// The range of the stored kind behind a dataset field. The dataset layer knows one field class for
// several stored kinds (a SHORTINT column has a 16-bit field, a TOLVANOR column a 64-bit one, a SINGLE
// column a double one), so its own range check lets values through that the record cannot hold.
#pragma once

#include "Fields.h"
#include "Mrvbase.h"

// Doubles of a smaller magnitude than this round to a finite SINGLE (2^128 - 2^103): 3.4028235E38,
// the largest SINGLE's shortest text, is one of them.
inline constexpr double SingleRoundingLimit = 0x1.ffffffp127;

// Raises the field's range error ("... is not a valid value for field ...") when the value in the
// dataset layer's native Buffer does not fit the stored type of Def: an integer outside the stored
// width, a number beyond the largest SINGLE, NaN or an infinity, a CURRENCY amount beyond its 64-bit
// count of ten-thousandths, a date outside years 1 to 9999, a time of day of 24 hours or more; 30545
// for a VARBYTES value longer than its record field holds.
void CheckValueFitsStoredField(const TField &field, const TMRVFieldDef &def, const void *buffer);

// Gives an integer field of a narrower stored kind (SHORTINT, BYTE, TOLVANOR, the autoincrement kinds)
// the stored range as its MinValue and MaxValue, so that its own check names that range; a field
// whose range was set already keeps it.
void SetStoredRange(TField &field, const TMRVFieldDef &def);

// Raises the TIME field's range error when the milliseconds lie outside one day.
void CheckTimeOfDayFits(const TField &field, Integer ms);
