// String helpers and case maps.
#include <gtest/gtest.h>

#include "Ansistrings.h"
#include "Cp1250.h"

TEST(Ansistrings, TrimRemovesControlsAndBlanksOnly) {
    EXPECT_EQ(Trim(" \t\x01x y\r\n"), "x y");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x \x1F"), "  x");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0"); // no-break space is above 0x20
    EXPECT_EQ(Trim("   "), "");
    // The UTF-16 overload has to follow the same rule as the byte one.
    EXPECT_EQ(Trim(u" \u0151 "), u"\u0151");
}

TEST(Ansistrings, CopyClampsAndPosIsOneBased) {
    // An index below 1 is raised to 1 without shortening the count, so -5 with 2 still gives "ab".
    // A start past the end or a count of zero or less gives an empty string. The MaxInt case fails
    // if the end is computed as Index + Count in an Integer, because that sum overflows.
    struct Case {
        Integer Index, Count;
        const char *Expected;
    } cases[] = {{1, 3, "abc"}, {0, 2, "ab"}, {-5, 2, "ab"}, {4, 10, "de"},
                 {6, 1, ""},    {2, 0, ""},   {2, -1, ""},   {1, MaxInt, "abcde"}};
    for (const Case &c : cases)
        EXPECT_EQ(Copy("abcde", c.Index, c.Count), c.Expected) << c.Index << "," << c.Count;
    EXPECT_EQ(Pos("cd", "abcdcd"), 3);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    // The search starts at position 4 and so misses the match at 3, but the result still counts
    // from the start of the string.
    EXPECT_EQ(PosEx("cd", "abcdcd", 4), 5);
    EXPECT_EQ(PosEx("cd", "abcdcd", 9), 0);
}

TEST(Ansistrings, StringReplace) {
    EXPECT_EQ(StringReplace("a.b.c", ".", "::", rfReplaceAll), "a::b::c");
    // Without rfReplaceAll the replacement stops after the first match.
    EXPECT_EQ(StringReplace("a.b.c", ".", "", 0), "ab.c");
    EXPECT_EQ(StringReplace("Őrség ŐRSÉG"_a, "őrség"_a, "x", rfReplaceAll | rfIgnoreCase), "x x");
    // Replaced text must not be searched again, or each new "aa" would match once more without
    // end.
    EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
    EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
}

TEST(Ansistrings, CaseMapsOfTheCodePage) {
    EXPECT_EQ(AnsiUpperCase("árvíztűrő tükörfúrógép šťžźłąşľż"_a), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP ŠŤŽŹŁĄŞĽŻ"_a);
    EXPECT_EQ(AnsiLowerCase("ÁRVÍZTŰRŐ ŠŤŽŹ"_a), "árvíztűrő šťžź"_a);
    EXPECT_EQ(AnsiUpperCase("ß×÷1,"_a), "ß×÷1,"_a); // no partner in the code page
    EXPECT_EQ(UpperCase("ábc"_a), "áBC"_a);         // ASCII only
    EXPECT_EQ(LowerCase("ÁBC"_a), "Ábc"_a);
    EXPECT_TRUE(IsCharUpperA("Ő"_a[0]));
    EXPECT_TRUE(IsCharLowerA("ő"_a[0]));
    EXPECT_FALSE(IsCharUpperA('1'));
    char buf[] = "\xF5z";
    // The count of 2 leaves out the terminator, and the return value is the number of characters
    // handled.
    EXPECT_EQ(CharUpperBuffA(buf, 2), 2u);
    EXPECT_STREQ(buf, "\xD5Z");
    // Names compared as their upper-case forms: the code page's letters too, lengths first.
    EXPECT_TRUE(AnsiSameUpperCase("Árvíztűrő"_a, "ÁRVÍZTŰRŐ"_a));
    // SameText folds ASCII letters alone, so the pair that matched just above differs here.
    EXPECT_FALSE(SameText("Árvíztűrő"_a, "ÁRVÍZTŰRŐ"_a));
    EXPECT_FALSE(AnsiSameUpperCase("ő"_a, "Ö"_a));
    EXPECT_FALSE(AnsiSameUpperCase("id"_a, "ids"_a));
    EXPECT_TRUE(AnsiSameUpperCase(""_a, ""_a));
}

TEST(Ansistrings, WideCaseMaps) {
    // The pairs have no common distance: U+00E9 lies 0x20 above its capital, U+0151 lies 1 above,
    // and U+00FF maps upwards to U+0178.
    EXPECT_EQ(WideUpperCase(u"\u0151\u0171\u00E9\u00FF\u0161\u03B1\u0436"),
              u"\u0150\u0170\u00C9\u0178\u0160\u0391\u0416");
    EXPECT_EQ(WideLowerCase(u"\u0150\u0170\u00C9\u0178\u0160\u0391\u0416"),
              u"\u0151\u0171\u00E9\u00FF\u0161\u03B1\u0436");
    EXPECT_EQ(WideUpperCase(u""), u"");
    EXPECT_EQ(WideUpperChar(u'\u00D7'), u'\u00D7');
}

TEST(Ansistrings, ComparisonsAndHex) {
    EXPECT_TRUE(SameText("abc", "ABC"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareStr("b", "a"), 0);
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum and never cuts. The value is widened with its sign to 64 bits,
    // so -1 takes 16 digits.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}
