// The case maps as constant tables: UTF-16 case mapping for the Latin, Greek and Cyrillic letters the
// layer knows, and the Windows-1250 maps derived from it. Shared by the string helpers and the
// collation; everything here is computed while compiling.
#pragma once

#include <array>

#include "Cp1250.h"

namespace rtl_case {

constexpr char16_t WideUpper(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return c - 32;
    if (c < 0xC0)
        return c; // µ and the other Latin-1 signs have no partner here
    if (c <= 0xFE)
        return (c >= 0xE0 && c != 0xF7) ? c - 32 : c;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131)
        return (c & 1) ? c - 1 : c;
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177)
        return (c & 1) ? c - 1 : c;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 32;
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

constexpr char16_t WideLower(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c != 0xD7 ? c + 32 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131)
        return (c & 1) ? c : c + 1;
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177)
        return (c & 1) ? c : c + 1;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// A byte's case partner through Unicode, when the partner is in the code page too.
constexpr std::array<unsigned char, 256> MakeAnsiMap(bool upper) {
    std::array<unsigned char, 256> map{};
    for (int b = 0; b < 256; ++b) {
        char16_t u = rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(b));
        char16_t m = upper ? WideUpper(u) : WideLower(u);
        int mapped = rtl_cp1250::UnicodeToByte(m);
        map[b] = static_cast<unsigned char>(mapped >= 0 ? mapped : b);
    }
    return map;
}

inline constexpr std::array<unsigned char, 256> AnsiUpperMap = MakeAnsiMap(true);
inline constexpr std::array<unsigned char, 256> AnsiLowerMap = MakeAnsiMap(false);

static_assert(AnsiUpperMap[0xF5] == 0xD5 && AnsiLowerMap[0xD5] == 0xF5); // ő / Ő
static_assert(AnsiUpperMap[0x9A] == 0x8A && AnsiUpperMap[0xDF] == 0xDF); // š / Š, ß stays

} // namespace rtl_case
