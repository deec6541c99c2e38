// The check behind a copy that must keep every value (a restructure): after a value was assigned,
// the destination must hold it whole, or hold the one exact conversion the copy rules allow.
#pragma once

#include "Fields.h"
#include "Mrvtypes.h"

// Raises EDatabaseError when Destination, of the advanced type DestinationType, does not hold the
// value of Source whole (out of range, a fraction dropped, a text or bytes cut or changed, a date
// part lost). A floating destination may keep the nearest value of its own precision.
void CheckValueArrivedWhole(TField *source, TField *destination, TMRVAdvancedFieldType destinationType);

// Whether a restructure writes the source's value into the destination by its characters: any value
// but bytes (byte strings, BLOBs, pictures) going into a text, a GUID or a memo of either width.
bool WritesCharacters(const TField *source, const TField *destination);
// Writes them, converted between the code page and UTF-16 where the widths differ: a text's or memo's
// own characters; a floating value, a time or a date-time as the text a column of its kind beside a
// text shows, with the digits and milliseconds it needs to read back whole (the field's own text has
// 15 digits and whole seconds); any other value as the text its field shows. Refused as the field's
// own write would be: a date outside its kind's range, a text too long.
void AssignCharacters(TField *source, TField *destination);

// Whether a restructure writes the source's value into a BLOB or picture as the bytes of its exact
// text: a floating value or a date-time (the field's own text has 15 digits and whole seconds, which
// would not read back); and writes it.
bool WritesExactText(const TField *source, const TField *destination);
void AssignExactText(TField *source, TField *destination);
