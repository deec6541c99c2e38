// The engine's type algebra: the common type of two base types, conversion of a value buffer into a
// new buffer of another type, comparison of two typed buffers (the order of every index key and the
// answer of every filter comparison) and the SQL LIKE matchers.
#pragma once

#include <string_view>

#include "Mrvtypes.h"
#include "Rtltypes.h"

// The locale argument of the comparisons; the engine has one fixed collation, so it only keeps the
// callers' signature.
constexpr Cardinal MRVUserDefaultLocale = 0x0400;

// The promotion matrix; bftUnknown when the types do not combine. preferDate: a string with a
// date/time type gives the date/time type.
TMRVBaseFieldType GetCommonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right, bool preferDate);
// The advanced form: the left type when its base type is the common one, else the right one, else
// the advanced type of the common base type.
TMRVAdvancedFieldType GetCommonDataType(TMRVAdvancedFieldType left, TMRVAdvancedFieldType right,
                                        bool preferDate);
// The kind of a result column that shows values of two integer kinds (a set operation's column, CASE,
// COALESCE): the left kind when it holds every value of the right one, else the narrowest kind that
// holds every value of both (SMALLINT and WORD give INTEGER). bftUnknown unless both are integer kinds.
TMRVBaseFieldType GetIntegerKindHoldingBoth(TMRVBaseFieldType left, TMRVBaseFieldType right);
// The advanced form: the left type when its kind holds the right's, else the advanced type of the
// kind that holds both; aftUnknown unless both types are of integer kinds.
TMRVAdvancedFieldType GetIntegerKindHoldingBoth(TMRVAdvancedFieldType left, TMRVAdvancedFieldType right);
// The type two values are compared in: the common type with dates preferred, except that integers
// of two different kinds compare as 64-bit integers, so that neither value wraps into the other's
// type (a SMALLINT -1 never equals a WORD 65535, whichever side it stands on).
TMRVBaseFieldType GetComparisonDataType(TMRVBaseFieldType left, TMRVBaseFieldType right);

// Converts the value at source (storage form of sourceType; sourceSize bytes, or -1 when unknown)
// into a new MemoryManager buffer of targetType that the caller owns, and its size. 30052 when no
// conversion exists for the pair, 30051 when the conversion fails. Nothing is left allocated on
// failure.
void *CastToNewBuffer(const void *source, Integer sourceSize, TMRVBaseFieldType sourceType,
                      TMRVBaseFieldType targetType, Integer &newSize);
void *CastToNewBuffer(const void *source, Integer sourceSize, TMRVBaseFieldType sourceType,
                      TMRVBaseFieldType targetType);

// Compares two typed buffers (buffer1 is the left value). compareLength: compare strings over at
// most that many characters, -1 for whole texts. Values of one type (memos apart) are compared in
// place without allocating. Errors: 30044 (types that do not combine), 30047 (a type with no
// order), 30140 (a missing buffer that is not flagged null), 30051/30052 (conversion).
TMRVCompareResult CompareValueBuffers(const void *buffer1, const void *buffer2, TMRVBaseFieldType type1,
                                      TMRVBaseFieldType type2, bool null1, bool null2, Integer compareLength,
                                      bool caseInsensitive, Cardinal locale = MRVUserDefaultLocale);
// The same with the byte sizes of the buffers when known (-1 otherwise): memo texts without a
// terminator and bftBytes values are then bounded by them. bftBytes values compare byte-wise, over
// their sizes, else over compareLength bytes, else up to the first zero byte.
TMRVCompareResult CompareValueBuffersSized(const void *buffer1, Integer size1, const void *buffer2,
                                           Integer size2, TMRVBaseFieldType type1, TMRVBaseFieldType type2,
                                           bool null1, bool null2, Integer compareLength,
                                           bool caseInsensitive, Cardinal locale = MRVUserDefaultLocale);
// The same as -1, 0 or 1 for sorting; nulls first.
Integer CompareValueBuffersForOrder(const void *buffer1, const void *buffer2, TMRVBaseFieldType type1,
                                    TMRVBaseFieldType type2, bool null1, bool null2, Integer compareLength,
                                    bool caseInsensitive, Cardinal locale = MRVUserDefaultLocale);

// SQL LIKE: '%' any run of characters (a run of '%' counts as one), '_' one character; with
// useEscape the escape character makes the next pattern character literal. The whole text must
// match. Linear in practice: one backtrack point, no recursion.
bool IsStrMatchPattern(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar,
                       bool caseInsensitive);
bool IsWideStrMatchPattern(std::u16string_view text, std::u16string_view pattern, bool useEscape,
                           char16_t escapeChar, bool caseInsensitive);
