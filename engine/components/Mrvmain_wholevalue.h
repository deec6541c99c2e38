// The check behind a copy that must keep every value (a restructure): after a value was assigned,
// the destination must hold it whole, or hold the one exact conversion the copy rules allow.
#pragma once

#include "Fields.h"
#include "Mrvtypes.h"

// Raises EDatabaseError when Destination, of the advanced type DestinationType, does not hold the
// value of Source whole (out of range, a fraction dropped, a text or bytes cut or changed, a date
// part lost). A floating destination may keep the nearest value of its own precision.
void CheckValueArrivedWhole(TField *source, TField *destination, TMRVAdvancedFieldType destinationType);
