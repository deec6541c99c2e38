// The fixed collation: Hungarian order, case and accent ties, prefixes and the Win32-style entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Collation.h"
#include "Cp1250.h"
#include "Files.h"

TEST(Collation, HungarianWordsSortInAlphabetOrder) {
    // Each word sorts strictly before the next.
    const std::vector<AnsiString> ordered = {
        "!"_a, "-1"_a, "0"_a,   "9"_a,  "a"_a,    "A"_a,    "á"_a,  "Á"_a,  "ár"_a, "arc"_a, "árvíz"_a,
        "b"_a, "c"_a,  "č"_a,   "cs"_a, "e"_a,    "é"_a,    "ék"_a, "el"_a, "i"_a,  "í"_a,   "o"_a,
        "ó"_a, "ok"_a, "óra"_a, "ö"_a,  "ő"_a,    "öröm"_a, "őz"_a, "p"_a,  "s"_a,  "š"_a,   "sz"_a,
        "u"_a, "ú"_a,  "ü"_a,   "ű"_a,  "üveg"_a, "űz"_a,   "v"_a,  "z"_a,  "ž"_a,  "zs"_a,
    };
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(CollateCompare(ordered[i], ordered[i + 1], false), 0) << i;
        EXPECT_GT(CollateCompare(ordered[i + 1], ordered[i], false), 0) << i;
    }
    std::vector<AnsiString> shuffled(ordered.rbegin(), ordered.rend());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const AnsiString &a, const AnsiString &b) { return CollateCompare(a, b, false) < 0; });
    EXPECT_EQ(shuffled, ordered);
}

TEST(Collation, IgnoreCaseEqualsOnlyCaseVariants) {
    EXPECT_EQ(CollateCompare("ŐRÜLT Árvíz"_a, "őrült árvíz"_a, true), 0);
    EXPECT_NE(CollateCompare("őrült"_a, "orult"_a, true), 0); // accents always count
    EXPECT_LT(CollateCompare("a"_a, "B"_a, true), 0);
    EXPECT_LT(CollateCompare("a"_a, "A"_a, false), 0); // lower case first
    EXPECT_EQ(CollateCompare("x"_a, "x"_a, false), 0);
    // Case-sensitive equality is byte equality.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            char x = static_cast<char>(a), y = static_cast<char>(b);
            ASSERT_EQ(CollateCompare({&x, 1}, {&y, 1}, false) == 0, a == b) << a << " " << b;
        }
}

// Names are hashed by this key wherever they compare ignoring case, so it must agree with
// AnsiSameText on every pair of bytes, alone and inside longer texts.
TEST(Collation, TextKeysAreEqualExactlyWhenTextsAreSameIgnoringCase) {
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const char x = static_cast<char>(a), y = static_cast<char>(b);
            const std::string left = std::string("k") + x + "z", right = std::string("K") + y + "Z";
            ASSERT_EQ(AnsiTextKey({&x, 1}) == AnsiTextKey({&y, 1}), AnsiSameText({&x, 1}, {&y, 1}))
                << a << " " << b;
            ASSERT_EQ(AnsiTextKey(left) == AnsiTextKey(right), AnsiSameText(left, right)) << a << " " << b;
        }
    EXPECT_EQ(AnsiTextKey("ŐRÜLT Árvíz"_a), AnsiTextKey("őrült árvíz"_a));
    EXPECT_NE(AnsiTextKey("ss"), AnsiTextKey("ß"_a));
    EXPECT_NE(AnsiTextKey("ab"), AnsiTextKey("ab "));
}

TEST(Collation, CompareStringWithPrefixLengthsAndResults) {
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "abcX", 3, "abcY", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "ab", -1, "abc", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | NORM_IGNORECASE, "ABC", -1, "abc", 3),
              CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, "b", 1, "a", 1), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x80000000u, "a", 1, "a", 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, nullptr, 2, "a", 1), 0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"\u0150z", -1, u"\u0151Z", -1),
              CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"\u00F6", -1, u"\u0151", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"\u65E5", -1, u"z", -1), CSTR_GREATER_THAN);
}

TEST(Collation, PlatformHelpers) {
    EXPECT_TRUE(AnsiSameText("ÁRVÍZ"_a, "árvíz"_a));
    EXPECT_LT(AnsiCompareStr("o"_a, "ö"_a), 0);
    EXPECT_EQ(AnsiStrLComp("abcd", "abce", 3), 0);
    EXPECT_LT(AnsiStrLComp("abcd", "abce", 4), 0);
    EXPECT_EQ(AnsiStrLIComp("ABx", "aby", 2), 0);
}

// The order of all 256 single bytes is frozen: it orders keys already stored in files. If this fails,
// the collation changed; see docs/collation.md before touching anything.
TEST(Collation, TheByteOrderIsFrozen) {
    std::vector<int> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = i;
    std::stable_sort(bytes.begin(), bytes.end(), [](int a, int b) {
        char x = static_cast<char>(a), y = static_cast<char>(b);
        return CollateCompare({&x, 1}, {&y, 1}, false) < 0;
    });
    UInt64 hash = 14695981039346656037ull; // FNV-1a over the permutation
    for (int b : bytes)
        hash = (hash ^ static_cast<UInt64>(b)) * 1099511628211ull;
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[254], 0x9E); // ž, the last letter, then its upper case Ž
    EXPECT_EQ(bytes[255], 0x8E);
    EXPECT_EQ(hash, 2257675872436294947ull);
}

TEST(Collation, ASharedStartOfAnyLengthDoesNotChangeTheOrder) {
    // Equal leading bytes weigh the same at every level, so P + x and P + y compare like x and y,
    // whichever way the comparison skips the shared start.
    const std::vector<AnsiString> tails = {""_a,    "a"_a,   "A"_a,   "á"_a,  "Á"_a,  "ab"_a, "áb"_a, "aB"_a,
                                           "b"_a,   "ő"_a,   "Ő"_a,   "ö"_a,  "z"_a,  "zs"_a, "1"_a,  "!"_a,
                                           "aaa"_a, "aáa"_a, "aAa"_a, "éz"_a, "ez"_a, "EZ"_a, "ű9"_a, "u9"_a};
    const AnsiString filler = "Árvíztűrő tükörfúrógép 0123456789"_a;
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 33u}) {
        const AnsiString start = filler.substr(0, length);
        for (const AnsiString &x : tails)
            for (const AnsiString &y : tails)
                for (bool ignoreCase : {false, true})
                    ASSERT_EQ(CollateCompare(start + x, start + y, ignoreCase),
                              CollateCompare(x, y, ignoreCase))
                        << length << " '" << x << "' '" << y << "' " << ignoreCase;
    }
}
