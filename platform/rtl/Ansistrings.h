// AnsiString helpers over Windows-1250 bytes: trimming, copying, searching and replacing, the ASCII
// and Windows-1250 case maps, and the UTF-16 case maps for Latin letters. Positions are 1-based and
// lengths count bytes, as everywhere in the engine.
#pragma once

#include <string_view>

#include "Rtltypes.h"

inline Integer Length(const AnsiString &s) {
    return static_cast<Integer>(s.size());
}
inline Integer Length(const WideString &s) {
    return static_cast<Integer>(s.size());
}

// Remove leading and/or trailing characters <= 0x20 (spaces and control characters).
AnsiString Trim(std::string_view s);
AnsiString TrimLeft(std::string_view s);
AnsiString TrimRight(std::string_view s);
WideString Trim(std::u16string_view s);
WideString TrimLeft(std::u16string_view s);
WideString TrimRight(std::u16string_view s);

// Count characters from 1-based Index; Index < 1 counts from 1, a start beyond the end or a count
// <= 0 gives "", a count past the end stops at the end.
AnsiString Copy(std::string_view s, Integer index, Integer count);
WideString Copy(std::u16string_view s, Integer index, Integer count);
// 1-based position of the first occurrence of Substr in S; 0 when absent or Substr is empty.
Integer Pos(std::string_view substr, std::string_view s);
Integer Pos(std::u16string_view substr, std::u16string_view s);
// Pos starting at 1-based Offset (0 when Offset is out of range).
Integer PosEx(std::string_view substr, std::string_view s, Integer offset = 1);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned; // a combination of TReplaceFlag bits
// rfIgnoreCase compares with the Windows-1250 case map.
AnsiString StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                         TReplaceFlags flags);

AnsiString StringOfChar(char ch, Integer count);
// 'text' with inner quotes doubled.
AnsiString QuotedStr(std::string_view s);
// IntToHex(255, 4) == "00FF"; negative values print their 64-bit two's complement.
AnsiString IntToHex(Int64 value, Integer digits);

// ASCII-only case maps: bytes >= 0x80 are left alone.
AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
char UpCase(char c);
// ASCII case-insensitive comparison (<0, 0, >0 by byte values after ASCII upper-casing).
Integer CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Byte-wise comparison (<0, 0, >0).
Integer CompareStr(std::string_view a, std::string_view b);

// Windows-1250 case maps (the code page's letters: 'ő' 0xF5 <-> 'Ő' 0xD5, 'š' <-> 'Š', ...).
// 'ß' and 'ÿ'-like letters without a partner in the code page stay as they are.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
bool IsCharUpperA(char c); // an upper-case letter of Windows-1250
bool IsCharLowerA(char c);
bool IsCharAlphaA(char c);
AnsiString AnsiUpperCase(std::string_view s);
// AnsiUpperCase(a) == AnsiUpperCase(b), without the copies.
bool AnsiSameUpperCase(std::string_view a, std::string_view b);
AnsiString AnsiLowerCase(std::string_view s);
// In place over Length bytes; returns Length.
Cardinal CharUpperBuffA(char *buffer, Cardinal length);
Cardinal CharLowerBuffA(char *buffer, Cardinal length);

// UTF-16 case maps for ASCII, Latin-1 Supplement, Latin Extended-A and the Greek/Cyrillic basics.
char16_t WideUpperChar(char16_t c);
char16_t WideLowerChar(char16_t c);
WideString WideUpperCase(std::u16string_view s);
WideString WideLowerCase(std::u16string_view s);
Cardinal CharUpperBuffW(char16_t *buffer, Cardinal length);
Cardinal CharLowerBuffW(char16_t *buffer, Cardinal length);
