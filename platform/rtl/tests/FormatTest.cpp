// Format: the specifiers and their strictness.
#include <gtest/gtest.h>

#include "Format.h"
#include "Rtlexcept.h"

namespace {
// Checks Format's text for each kind of specifier, then its refusal of arguments that do not fit.
// Dot starts from the Hungarian settings and swaps the separators, so the same numbers can be
// checked under both conventions. Format raises EConvertError on a bad call, while TryFormat
// answers false.
TFormatSettings Dot() {
    TFormatSettings s = HungarianFormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
}
} // namespace

TEST(Format, Specifiers) {
    const Int64 big = 1234567890123LL;
    // Precision counts digits without the sign, so -42 with .5 becomes -00042.
    EXPECT_EQ(Format("%d|%5d|%-5d|%.5d|%d", {42, 42, 42, -42, big}), "42|   42|42   |-00042|1234567890123");
    EXPECT_EQ(Format("%x|%X|%.4x|%x", {255, 255, 10, -1}), "FF|FF|000A|FFFFFFFF");
    EXPECT_EQ(Format("%u|%u", {-1, 7u}), "4294967295|7");
    EXPECT_EQ(Format("%s|%5s|%-5s|%.2s", {"ab", "ab", "ab", "abcdef"}), "ab|   ab|ab   |ab");
    EXPECT_EQ(Format("%s%s", {AnsiString("x"), 'y'}), "xy");
    EXPECT_EQ(Format("100%% %s", {"sure"}), "100% sure");
    // An index also moves the place where plain specifiers go on: after %0:s the last %s takes
    // argument 1, "b".
    EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}), "b a b");
    // Each star takes its width from the arguments before the value: 4 and 7, then 3 and 7.
    EXPECT_EQ(Format("%*d|%-*d|", {4, 7, 3, 7}), "   7|7  |");
    EXPECT_EQ(Format("%s", {std::u16string(u"\u0151")}), "\xF5");
    EXPECT_EQ(Format("no args", {}), "no args");
}

TEST(Format, FloatSpecifiersUseTheSettings) {
    TFormatSettings dot = Dot();
    // 2.5 lies exactly halfway and goes to the even 2.
    EXPECT_EQ(Format("%f|%.3f|%.0f", {1.5, 2.0, 2.5}, dot), "1.50|2.000|2");
    EXPECT_EQ(Format("%g|%g", {1234.5, 1e20}, dot), "1234.5|1E20");
    EXPECT_EQ(Format("%e", {1234.5}, dot), "1.23450000000000E+003");
    EXPECT_EQ(Format("%n", {1234567.891}, dot), "1,234,567.89");
    // Currency counts ten-thousandths, so -15000 is -1.5.
    EXPECT_EQ(Format("%m", {Currency{-15000}}, HungarianFormatSettings()), "-1,50 Ft");
    EXPECT_EQ(Format("%f", {1.5}, HungarianFormatSettings()), "1,50");
}

TEST(Format, BadOrMissingArgumentsRaiseInsteadOfMisreading) {
    struct Case {
        const char *Fmt;
        std::initializer_list<TVarRec> Args;
        const char *Message;
    };
    // Numbers are not converted to suit the specifier: 5 is refused by both %s and %f. An index
    // past the list, as in %5:d, counts as a missing argument and has its own message.
    const Case cases[] = {
        {"%d", {"text"}, "Format '%d' invalid or incompatible with argument"},
        {"%s", {5}, "Format '%s' invalid or incompatible with argument"},
        {"%f", {5}, "Format '%f' invalid or incompatible with argument"},
        {"%d", {2.5}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {true}, "Format '%d' invalid or incompatible with argument"},
        {"% b", {1}, "Format '% b' invalid or incompatible with argument"},
        {"abc %", {1}, "Format 'abc %' invalid or incompatible with argument"},
        {"%.d", {1}, "Format '%.d' invalid or incompatible with argument"},
        {"%d %d", {1}, "No argument for format '%d %d'"},
        {"%5:d", {1}, "No argument for format '%5:d'"},
        {"%*d", {"x", 1}, "Format '%*d' invalid or incompatible with argument"},
    };
    for (const Case &c : cases) {
        try {
            Format(c.Fmt, c.Args);
            ADD_FAILURE() << c.Fmt;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    AnsiString out = "unchanged";
    EXPECT_FALSE(TryFormat("%d", {"x"}, out));
    // A failed call leaves the output as it was.
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(TryFormat("%d", {3}, out));
    EXPECT_EQ(out, "3");
}
