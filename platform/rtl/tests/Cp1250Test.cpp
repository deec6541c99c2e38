// Code page conversions and the compile-time literal.
#include <gtest/gtest.h>

#include "Cp1250.h"

TEST(Cp1250, LiteralConvertsAtCompileTime) {
    // One byte per character: 9 + 1 + 12 = 22. In UTF-8 the accented letters would take two bytes
    // each.
    static_assert("Árvíztűrő tükörfúrógép"_av.size() == 22);
    static_assert("ő"_av[0] == '\xF5' && "Ő"_av[0] == '\xD5' && "€"_av[0] == '\x80');
    EXPECT_EQ("Figyelmeztetés"_a, AnsiString("Figyelmeztet\xE9s"));
    EXPECT_EQ(""_a, AnsiString());
}

TEST(Cp1250, EveryByteRoundTripsThroughUtf16AndUtf8) {
    AnsiString all;
    // Zero is left out. The loop includes bytes to which the code page assigns no character, such
    // as 0x81, and these must survive the round trip too.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(AnsiToWide("\xF5\xD5"), u"\u0151\u0150");
    EXPECT_EQ(AnsiToUtf8("\x8A"), "\xC5\xA0"); // Š
}

TEST(Cp1250, UnmappableCharactersBecomeQuestionMarks) {
    // A well-formed character without a partner gives one mark however many bytes it takes, while
    // the overlong form and the encoded surrogate give one mark per byte.
    struct Case {
        const char *Utf8;
        const char *Ansi;
    } cases[] = {
        {"日本", "??"},          {"a\xF0\x9F\x98\x80z", "a?z"}, // a character beyond the BMP
        {"\xC3", "?"},                                          // truncated sequence
        {"\xC0\xAF", "??"},                                     // overlong form
        {"\xED\xA0\x80", "???"},                                // encoded surrogate
        {"ő€", "\xF5\x80"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.Utf8), AnsiString(c.Ansi)) << c.Utf8;
    EXPECT_EQ(WideToAnsi(u"\u00FF\u0151"), "?\xF5"); // ÿ is not in the code page
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800))), "?");
}

TEST(Cp1250, Utf16AndUtf8) {
    // The surrogate pair must be joined into one four-byte sequence, not written as two three-byte
    // ones.
    EXPECT_EQ(WideToUtf8(u"\u0151\U0001F600"), "\xC5\x91\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("\xC5\x91\xF0\x9F\x98\x80"), u"\u0151\U0001F600");
}
