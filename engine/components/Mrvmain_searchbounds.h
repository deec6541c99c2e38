// Where a key search's value lies against the values its key field can hold. A search is no write:
// a value beyond the field (a number past its stored range, a date outside years 1 to 9999, a time
// outside one day, a text longer than the field) is held by no record, so the search answers as if
// the bound lay just past the field's edge instead of raising the field's range error or comparing
// a value the field cut or wrapped.
#pragma once

#include "Fields.h"
#include "Mrvtypes.h"
#include "Variants.h"

enum class TSearchBoundPlace { Within, Below, Above };

// Within: nothing is done (the field takes the value as usual). Below or Above: the field (in the
// set-key state) is given its nearest edge value: its smallest value, or its largest (for a text,
// the value cut to the field, which sorts before the whole value). StoredType is the stored kind
// behind the field (a SINGLE and a CURRENCY column have the same field classes as a FLOAT one).
TSearchBoundPlace PlaceSearchBound(TField &field, TMRVBaseFieldType storedType, const Variant &value);
