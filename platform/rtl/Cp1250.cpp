// Conversions between Windows-1250, UTF-16 and UTF-8.
#include "Cp1250.h"

#include <array>

namespace {

// A code point without a byte in the code page becomes '?', so each call yields exactly one byte.
char CodePointToAnsi(char32_t c) {
    int b = rtl_cp1250::UnicodeToByte(c);
    return b < 0 ? '?' : static_cast<char>(b);
}

// The lead byte holds the sequence length and the top bits, and each following byte holds six
// more. U+0151 takes the two-byte branch: 0xC0 | 5 gives 0xC5, then 0x80 | 0x11 gives 0x91. The
// value is not checked here, so callers must replace BadChar first.
void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t BadChar = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input (also overlong forms, surrogates
// and values past U+10FFFF) gives BadChar and skips one byte.
char32_t NextUtf8(std::string_view s, std::size_t &i) {
    // The caller must ensure i < s.size().
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    std::size_t len;
    char32_t c;
    // The smallest value that needs this length. The bytes 0xC0 0x80 decode to 0, which is below
    // 0x80, so this overlong form is rejected.
    char32_t minValue;
    if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, minValue = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, minValue = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, minValue = 0x10000;
    } else {
        ++i;
        return BadChar;
    }
    // Must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) {
        ++i;
        return BadChar;
    }
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so 0xC5 followed by 'a' gives BadChar and then 'a'.
            ++i;
            return BadChar;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    if (c < minValue || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return BadChar;
    }
    i += len;
    return c;
}

// Decodes one UTF-16 code point at s[i]; a lone surrogate gives BadChar.
char32_t NextUtf16(std::u16string_view s, std::size_t &i) {
    char16_t u = s[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            // Each surrogate supplies ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i] - 0xDC00);
            ++i;
            return c;
        }
        // Only the high surrogate has been consumed; the unit after it is decoded by the next
        // call.
        return BadChar;
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
        return BadChar;
    return u;
}

} // namespace

WideString AnsiToWide(std::string_view s) {
    WideString out;
    out.reserve(s.size());
    for (char ch : s)
        out += rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(ch));
    return out;
}

AnsiString WideToAnsi(std::u16string_view s) {
    AnsiString out;
    // Enough for any input: a unit gives at most one byte, and a surrogate pair gives a single
    // '?'.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = NextUtf16(s, i);
        out += c == BadChar ? '?' : CodePointToAnsi(c);
    }
    return out;
}

AnsiString Utf8ToAnsi(std::string_view s) {
    AnsiString out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = NextUtf8(s, i);
        out += c == BadChar ? '?' : CodePointToAnsi(c);
    }
    return out;
}

std::string AnsiToUtf8(std::string_view s) {
    std::string out;
    // An estimate only: bytes from 0x80 up take two or three bytes each, so the string may still
    // grow.
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s)
        AppendUtf8(out, rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

std::string WideToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = NextUtf16(s, i);
        AppendUtf8(out, c == BadChar ? 0xFFFD : c);
    }
    return out;
}

WideString Utf8ToWide(std::string_view s) {
    WideString out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = NextUtf8(s, i);
        if (c == BadChar)
            c = 0xFFFD;
        // BadChar is already replaced, so only real supplementary characters are split. For
        // 0x1F600 the remainder 0xF600 gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}
