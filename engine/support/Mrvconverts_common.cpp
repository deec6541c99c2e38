// The promotion matrix and GetCommonDataType, and the integer kind that holds two others.
#include <cstdint>

#include "Mrvconverts.h"

namespace {

// Row = left type, column = right type; 0 = bftUnknown (the types do not combine).
// clang-format off
constexpr Byte CommonTypeMatrix[26][26] = {
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}, // 0
    { 0,  1,  2,  3,  4,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,  1,  2,  1,  1,  0,  0,  0}, // 1
    { 0,  2,  2,  2,  4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  0,  2,  2,  2,  2,  0,  0,  0}, // 2
    { 0,  3,  2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  0,  3,  4,  3,  3,  0,  0,  0}, // 3
    { 0,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4,  0,  0,  0}, // 4
    { 0,  1,  2,  3,  4,  5,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  5, 22,  0,  0,  0}, // 5
    { 0,  1,  2,  3,  4,  6,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  6, 22,  0,  0,  0}, // 6
    { 0,  1,  2,  3,  4,  7,  7,  7,  8,  7,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  7, 22,  0,  0,  0}, // 7
    { 0,  1,  2,  3,  4,  8,  8,  8,  8,  8,  8,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  8, 22,  0,  0,  0}, // 8
    { 0,  1,  2,  3,  4,  6,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  9, 22,  0,  0,  0}, // 9
    { 0,  1,  2,  3,  4,  7,  7,  7,  8, 10, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 10, 22,  0,  0,  0}, // 10
    { 0,  1,  2,  3,  4,  8,  8,  8,  8, 11, 11, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 11, 22,  0,  0,  0}, // 11
    { 0,  1,  2,  3,  4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17,  0,  0,  0, 12, 22,  0,  0,  0}, // 12
    { 0,  1,  2,  3,  4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17,  0,  0,  0, 13, 22,  0,  0,  0}, // 13
    { 0,  1,  2,  3,  4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17,  0,  0,  0, 14, 22,  0,  0,  0}, // 14
    { 0,  1,  2,  3,  4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17,  0,  0,  0,  0,  0,  0,  0,  0}, // 15
    { 0,  1,  2,  3,  4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17,  0,  0,  0,  0,  0,  0,  0,  0}, // 16
    { 0,  1,  2,  3,  4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,  0,  0,  0,  0,  0,  0,  0,  0}, // 17
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}, // 18
    { 0,  1,  2,  3,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  0,  0,  0,  0,  0}, // 19
    { 0,  2,  2,  4,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  0,  0,  0,  0,  0}, // 20
    { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0, 21,  0,  0,  0,  0}, // 21
    { 0,  1,  2,  3,  4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14,  0,  0,  0,  0,  0,  0,  0, 22,  0,  0,  0}, // 22
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}, // 23
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}, // 24
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}, // 25
};
// clang-format on

bool IsStringType(TMRVBaseFieldType t) {
    // This range test relies on the string kinds being neighbours in the enum. A new kind placed
    // between bftChar and bftWideVarchar would count as a string too.
    return t >= bftChar && t <= bftWideVarchar;
}

// Both bounds are inclusive. Int64 is wide enough for every row, since the largest unsigned kind
// listed has 32 bits.
struct TIntegerRange {
    TMRVBaseFieldType Kind;
    Int64 Low, High;
};

// The integer kinds from the narrowest to the widest.
constexpr TIntegerRange IntegerRanges[] = {
    {bftSignedInt8, -128, 127},
    {bftUnsignedInt8, 0, 255},
    {bftSignedInt16, -32768, 32767},
    {bftUnsignedInt16, 0, 65535},
    {bftSignedInt32, -2147483648LL, 2147483647},
    {bftUnsignedInt32, 0, 4294967295LL},
    {bftSignedInt64, INT64_MIN, INT64_MAX},
};

// Doubles as the test for an integer kind: a kind without a row gives nullptr, which the caller
// must check before using the range. The pointer leads into the constant table, so nobody frees
// it.
const TIntegerRange *RangeOf(TMRVBaseFieldType kind) {
    for (const TIntegerRange &range : IntegerRanges)
        if (range.Kind == kind)
            return &range;
    return nullptr;
}

// A range holds itself. bftSignedInt16 holds bftUnsignedInt8 (-32768 <= 0 and 32767 >= 255), but
// bftSignedInt8 does not, because 127 < 255.
bool Holds(const TIntegerRange &outer, const TIntegerRange &inner) {
    return outer.Low <= inner.Low && outer.High >= inner.High;
}

} // namespace

// The order of the sides matters, because the matrix is not symmetric: row 5, column 10 gives 10,
// while row 10, column 5 gives 7. Types above bftBFile have no row or column, so they are turned
// away before the lookup.
TMRVBaseFieldType GetCommonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right, bool preferDate) {
    if (left > bftBFile || right > bftBFile)
        return bftUnknown;
    // A string beside a date or time takes the date type, so the text is what gets converted.
    // Other pairs, two date types included, still go to the matrix.
    if (preferDate) {
        if (IsStringType(left) && IsDateTimeFieldType(right))
            return right;
        if (IsDateTimeFieldType(left) && IsStringType(right))
            return left;
    }
    // The matrix stores enum ordinals, both as positions and as results. Reordering
    // TMRVBaseFieldType means rewriting rows, columns and cells together.
    return static_cast<TMRVBaseFieldType>(CommonTypeMatrix[left][right]);
}

// The choice is made on the base types, then mapped back. A side whose base type is already the
// common one is returned as it came, which keeps its own advanced type; when both sides qualify,
// the left one wins.
TMRVAdvancedFieldType GetCommonDataType(TMRVAdvancedFieldType left, TMRVAdvancedFieldType right,
                                        bool preferDate) {
    const TMRVBaseFieldType c = GetCommonDataType(AdvancedFieldTypeToBaseFieldType(left),
                                                  AdvancedFieldTypeToBaseFieldType(right), preferDate);
    if (AdvancedFieldTypeToBaseFieldType(left) == c)
        return left;
    if (AdvancedFieldTypeToBaseFieldType(right) == c)
        return right;
    // Reached when the result is a third type, as for base types 5 and 9, which combine to 6.
    return BaseFieldTypeToAdvancedFieldType(c);
}

// Two different integer kinds meet in 64 bits and bypass the matrix, so no value changes on
// conversion: a signed -1 and an unsigned 255 have the same 8-bit pattern but stay different
// numbers here.
TMRVBaseFieldType GetComparisonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right) {
    auto isInteger = [](TMRVBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; };
    if (left != right && isInteger(left) && isInteger(right))
        return bftSignedInt64;
    // Passing true makes a string beside a date compare in date order and not in text order.
    return GetCommonDataType(left, right, true);
}

// Gives bftUnknown unless both sides are integer kinds. For bftSignedInt8 and bftUnsignedInt8
// neither side holds the other, and the scan stops at bftSignedInt16, the first row covering -128
// to 255.
TMRVBaseFieldType GetIntegerKindHoldingBoth(TMRVBaseFieldType left, TMRVBaseFieldType right) {
    const TIntegerRange *l = RangeOf(left), *r = RangeOf(right);
    if (l == nullptr || r == nullptr)
        return bftUnknown;
    // A shortcut: the scan below would end at the same kind, since no earlier row holds a later
    // one.
    if (Holds(*l, *r))
        return left;
    // The narrowest fit is found only because the table runs from narrow to wide. bftSignedInt8
    // with bftUnsignedInt32 needs -128 to 4294967295 and so runs on to bftSignedInt64.
    for (const TIntegerRange &range : IntegerRanges)
        if (Holds(range, *l) && Holds(range, *r))
            return range.Kind;
    return bftSignedInt64; // not reached: LARGEINT holds every kind
}

// Only the left side can keep its advanced type here. When the right side's kind is chosen, the
// result is mapped from the base type, unlike in GetCommonDataType.
TMRVAdvancedFieldType GetIntegerKindHoldingBoth(TMRVAdvancedFieldType left, TMRVAdvancedFieldType right) {
    const TMRVBaseFieldType l = AdvancedFieldTypeToBaseFieldType(left);
    const TMRVBaseFieldType kind = GetIntegerKindHoldingBoth(l, AdvancedFieldTypeToBaseFieldType(right));
    // This test must precede the one below: with an unknown left type, kind would equal l and left
    // would be returned in place of aftUnknown.
    if (kind == bftUnknown)
        return aftUnknown;
    return kind == l ? left : BaseFieldTypeToAdvancedFieldType(kind);
}
