// The promotion matrix and GetCommonDataType.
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
    return t >= bftChar && t <= bftWideVarchar;
}

} // namespace

TMRVBaseFieldType GetCommonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right, bool preferDate) {
    if (left > bftBFile || right > bftBFile)
        return bftUnknown;
    if (preferDate) {
        if (IsStringType(left) && IsDateTimeFieldType(right))
            return right;
        if (IsDateTimeFieldType(left) && IsStringType(right))
            return left;
    }
    return static_cast<TMRVBaseFieldType>(CommonTypeMatrix[left][right]);
}

TMRVAdvancedFieldType GetCommonDataType(TMRVAdvancedFieldType left, TMRVAdvancedFieldType right,
                                        bool preferDate) {
    const TMRVBaseFieldType c = GetCommonDataType(AdvancedFieldTypeToBaseFieldType(left),
                                                  AdvancedFieldTypeToBaseFieldType(right), preferDate);
    if (AdvancedFieldTypeToBaseFieldType(left) == c)
        return left;
    if (AdvancedFieldTypeToBaseFieldType(right) == c)
        return right;
    return BaseFieldTypeToAdvancedFieldType(c);
}

TMRVBaseFieldType GetComparisonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right) {
    auto isInteger = [](TMRVBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; };
    if (left != right && isInteger(left) && isInteger(right))
        return bftSignedInt64;
    return GetCommonDataType(left, right, true);
}
