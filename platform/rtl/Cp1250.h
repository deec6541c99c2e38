// The Windows-1250 code page: the byte-to-Unicode table, conversions between AnsiString and UTF-16 or
// UTF-8, and the `_a` literal that turns a UTF-8 source literal into Windows-1250 bytes at compile
// time ("Figyelmeztetés"_a). A character the code page lacks makes the literal fail to compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "Rtltypes.h"

namespace rtl_cp1250 {

// Unicode of the bytes 0x80..0xFF. The five bytes the code page leaves undefined (0x81, 0x83, 0x88,
// 0x90, 0x98) map to the C1 control of the same value, so every byte survives a round trip.
// clang-format off
inline constexpr std::array<char16_t, 128> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// clang-format on

constexpr char16_t ByteToUnicode(unsigned char b) {
    return b < 0x80 ? static_cast<char16_t>(b) : HighTable[b - 0x80];
}

// Code points below 0x2200 (every character of the code page lies there) to their byte; 0 for none.
inline constexpr std::array<unsigned char, 0x2200> ReverseTable = [] {
    std::array<unsigned char, 0x2200> table{};
    for (int i = 0; i < 128; ++i)
        table[HighTable[i]] = static_cast<unsigned char>(0x80 + i);
    return table;
}();

// The byte of a code point, or -1 when the code page has no such character.
constexpr int UnicodeToByte(char32_t c) {
    if (c < 0x80)
        return static_cast<int>(c);
    if (c < ReverseTable.size() && ReverseTable[c] != 0)
        return ReverseTable[c];
    return -1;
}

// A UTF-8 string literal carried as a template argument.
template <std::size_t N> struct TUtf8Literal {
    char Text[N]{};
    constexpr TUtf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            Text[i] = s[i];
    }
};

void InvalidCp1250Literal(); // never defined: calling it during constant evaluation is an error

// Decodes the UTF-8 of a literal and writes its Windows-1250 bytes; returns their count.
template <std::size_t N> constexpr std::size_t EncodeLiteral(const char (&text)[N], char *out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            InvalidCp1250Literal(); // malformed UTF-8 in the source
            return 0;
        }
        if (i + len > N - 1)
            InvalidCp1250Literal();
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80)
                InvalidCp1250Literal();
            c = (c << 6) | (cb & 0x3F);
        }
        int mapped = UnicodeToByte(c);
        if (mapped < 0)
            InvalidCp1250Literal(); // the character is not in Windows-1250
        if (out)
            out[n] = static_cast<char>(mapped);
        ++n;
        i += len;
    }
    return n;
}

template <TUtf8Literal S> struct TCp1250Literal {
    static constexpr std::size_t Length = EncodeLiteral(S.Text, nullptr);
    static constexpr std::array<char, Length + 1> Bytes = [] {
        std::array<char, Length + 1> a{};
        EncodeLiteral(S.Text, a.data());
        return a;
    }();
};

} // namespace rtl_cp1250

// "Árvíztűrő"_a: the Windows-1250 bytes of a UTF-8 source literal, converted while compiling.
template <rtl_cp1250::TUtf8Literal S> AnsiString operator""_a() {
    using L = rtl_cp1250::TCp1250Literal<S>;
    return AnsiString(L::Bytes.data(), L::Length);
}

// The same bytes as a view with static storage, for places that need a constant (no allocation).
template <rtl_cp1250::TUtf8Literal S> constexpr std::string_view operator""_av() {
    using L = rtl_cp1250::TCp1250Literal<S>;
    return std::string_view(L::Bytes.data(), L::Length);
}

// Windows-1250 to UTF-16: every byte has a code unit.
WideString AnsiToWide(std::string_view s);
// UTF-16 to Windows-1250: a character the code page lacks becomes '?'; so does a lone surrogate.
AnsiString WideToAnsi(std::u16string_view s);
// UTF-8 to Windows-1250: unmappable characters and malformed sequences become '?'.
AnsiString Utf8ToAnsi(std::string_view s);
// Windows-1250 to UTF-8.
std::string AnsiToUtf8(std::string_view s);
// UTF-16 <-> UTF-8 (lone surrogates become U+FFFD).
std::string WideToUtf8(std::u16string_view s);
WideString Utf8ToWide(std::string_view s);
