// Whether a comparison's value may be written into an index key of its field: the key's range must
// hold exactly the records the comparison accepts. Used by the index-scan offers of the comparison
// nodes when a condition is made and when its key is filled again with new values.
#pragma once

#include "Mrvtypes.h"
#include "Mrvvariant.h"

// What a comparison of a field with a value compares: the field's type and declared size in
// characters, the value, which side the field stands on (the common type of the two depends on the
// order) and whether a null makes the comparison false (keep-nulls) or is the smallest value.
struct TMRVKeyComparison {
    TMRVBaseFieldType FieldType = bftUnknown;
    Integer FieldSize = 0;
    const TMRVVariant *Value = nullptr;
    bool FieldOnLeft = true;
    bool KeepNulls = true;
};

// True when the value, converted to the field's type as a key takes it, orders every value of the
// field as the comparison itself orders it against the value: no text cut short, no number out of
// the field's range or with a fraction the field drops, no comparison made in a type that orders the
// field's values otherwise (as text, or unsigned), and no null the comparison answers as unknown.
bool MRVKeyHoldsValue(const TMRVKeyComparison &comparison);
