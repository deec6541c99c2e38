// The one fixed collation of Windows-1250 text: Hungarian alphabet order with accented letters right
// after their base letter, punctuation before digits before letters, ties broken by accent, then case,
// then byte. It orders every string key on disk, so its tables must never change (docs/collation.md).
// All functions here are table-driven and allocate nothing.
#pragma once

#include <string_view>

#include "Rtltypes.h"

// Flags and results of CompareStringA/W.
inline constexpr Cardinal LOCALE_USER_DEFAULT = 0x0400;
inline constexpr Cardinal LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr Cardinal NORM_IGNORECASE = 0x00000001;
inline constexpr Cardinal SORT_STRINGSORT = 0x00001000;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// -1, 0 or 1. IgnoreCase makes 'a' and 'A' (and 'ő', 'Ő') equal; accents always count.
int CollateCompare(std::string_view a, std::string_view b, bool ignoreCase);
// UTF-16 text is compared by its Windows-1250 form; characters outside the code page sort after
// every Windows-1250 character, by code unit.
int CollateCompareW(std::u16string_view a, std::u16string_view b, bool ignoreCase);

// Win32-style entry: lengths of -1 mean "up to the terminating zero". Flags other than
// NORM_IGNORECASE and SORT_STRINGSORT are refused (0, last error 1004 ERROR_INVALID_FLAGS); a null
// string with a non-zero length is refused with 87. The locale is ignored: there is one collation.
int CompareStringA(Cardinal locale, Cardinal flags, const char *s1, int n1, const char *s2, int n2);
int CompareStringW(Cardinal locale, Cardinal flags, const char16_t *s1, int n1, const char16_t *s2, int n2);

// Platform string comparisons by the collation (<0, 0, >0).
Integer AnsiCompareStr(std::string_view a, std::string_view b);
Integer AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// A key that two texts share exactly when AnsiSameText holds for them (for hashing names that
// compare ignoring case): every byte becomes the first byte of equal letter and accent weights.
std::string AnsiTextKey(std::string_view text);
bool AnsiSameStr(std::string_view a, std::string_view b);
// Compare at most MaxLen bytes of two zero-terminated strings.
Integer AnsiStrLComp(const char *s1, const char *s2, Cardinal maxLen);
Integer AnsiStrLIComp(const char *s1, const char *s2, Cardinal maxLen);
Integer AnsiStrComp(const char *s1, const char *s2);
Integer AnsiStrIComp(const char *s1, const char *s2);
Integer WideCompareStr(std::u16string_view a, std::u16string_view b);
Integer WideCompareText(std::u16string_view a, std::u16string_view b);
