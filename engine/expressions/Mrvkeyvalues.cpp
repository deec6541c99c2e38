// Whether a comparison's value may stand in an index key of its field. A key holds the value in the
// field's own type and the index orders the field's values in that type, while the comparison
// orders them in the common type of the field and the value: the two agree only when the field's
// values keep their order in the common type and the value survives the trip into the field's type.
#include "Mrvkeyvalues.h"

#include "Mrvconverts.h"
#include "Mrvexcept.h"

namespace {

// The integers a type holds exactly: bits of magnitude, and whether it holds negatives too. Dates and
// times are signed 32-bit day and millisecond counts (a date-time orders them alike); a float holds
// the integers of its mantissa. Zero bits: the type is not of this kind.
struct TIntegerSpan {
    int Bits = 0;
    bool Signed = false;
};

TIntegerSpan IntegerSpanOf(TMRVBaseFieldType type) {
    switch (type) {
    case bftSignedInt8:
        return {7, true};
    case bftSignedInt16:
        return {15, true};
    case bftSignedInt32:
    case bftDate:
    case bftTime:
    case bftDateTime:
        return {31, true};
    case bftSignedInt64:
        return {63, true};
    case bftUnsignedInt8:
        return {8, false};
    case bftUnsignedInt16:
        return {16, false};
    case bftUnsignedInt32:
        return {32, false};
    case bftLogical:
        return {1, false};
    case bftSingle:
        return {24, true};
    case bftDouble:
    case bftCurrency:
        return {53, true};
    default:
        return {};
    }
}

bool IsFloatType(TMRVBaseFieldType type) {
    return type == bftSingle || type == bftDouble || type == bftCurrency;
}

// True when converting the values of type from into type to keeps them distinct and in their order.
bool KeepsOrderIn(TMRVBaseFieldType from, TMRVBaseFieldType to) {
    if (from == to)
        return true;
    if (IsStringFieldType(from))
        return IsStringFieldType(to);
    // A date-time has a time part no other type keeps; an extended value has more digits.
    if (from == bftDateTime || from == bftExtended)
        return false;
    const TIntegerSpan f = IntegerSpanOf(from), t = IntegerSpanOf(to);
    if (f.Bits == 0 || t.Bits == 0)
        return false;
    if (IsFloatType(from))
        return IsFloatType(to) && f.Bits <= t.Bits;
    return f.Bits <= t.Bits && (t.Signed || !f.Signed);
}

bool IsNarrowString(TMRVBaseFieldType type) {
    return type == bftChar || type == bftVarchar;
}

} // namespace

bool MRVKeyHoldsValue(const TMRVKeyComparison &comparison) {
    const TMRVVariant &value = *comparison.Value;
    // With keep-nulls a null makes the comparison false for every record, while a null key finds
    // the records whose field is null; without, a null is the smallest value, as in the index.
    if (value.GetIsNull())
        return !comparison.KeepNulls;
    const TMRVBaseFieldType field = comparison.FieldType, type = value.GetDataType();
    // The common cases: the value already has the field's type, or is a text of its width.
    const bool isString = IsStringFieldType(field);
    if (type == field && !isString)
        return true;
    if (isString && IsStringFieldType(type) && IsNarrowString(type) == IsNarrowString(field))
        return value.StrLen() <= comparison.FieldSize;
    const TMRVBaseFieldType common =
        comparison.FieldOnLeft ? GetComparisonDataType(field, type) : GetComparisonDataType(type, field);
    if (!KeepsOrderIn(field, common))
        return false;
    TMRVVariant key(bftUnknown);
    key.Assign(value);
    try {
        key.Cast(field);
    } catch (const EMRVException &) {
        return false; // a value the field cannot take at all (a float beyond 64 bits)
    }
    if (isString && key.StrLen() > comparison.FieldSize)
        return false;
    const TMRVCompareResult back = comparison.FieldOnLeft ? key.Compare(value, true, false, false)
                                                          : value.Compare(key, true, false, false);
    return back == cmprEqual;
}
