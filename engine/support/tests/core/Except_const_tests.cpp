// The engine exception's texts and the SQL vocabulary lookups.
#include <gtest/gtest.h>

#include "Mrvconst.h"
#include "Mrvexcept.h"

// Pins down the text an EMRVException builds: the caller's message, then " - Native error: " and
// the code, while NativeError keeps the bare number. Plain texts and formats with arguments are
// checked apart, because the two kinds of constructor pad short codes differently. The last test
// turns to FindReservedWord, which gives a word's index in MRVSQLReservedWords or -1. The tests
// share no state, so their order does not matter.
TEST(EMRVException, PlainMessageGetsTheFiveDigitCode) {
    const EMRVException e(20213, "Database is locked");
    EXPECT_EQ(e.Message(), "Database is locked - Native error: 20213");
    EXPECT_EQ(e.NativeError, 20213);
    EXPECT_EQ(EMRVException(10000, AnsiString()).Message(), " - Native error: 10000");
    EXPECT_EQ(EMRVException(30001, std::string_view("Invalid pointer")).Message(),
              "Invalid pointer - Native error: 30001");
}

TEST(EMRVException, FormattedMessage) {
    EXPECT_EQ(EMRVException(30004, "Memory limit exceeded (Limit = %d bytes)", Int64{1000}).Message(),
              "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004");
    EXPECT_EQ(EMRVException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {3, 2}).Message(),
              "Invalid item number - ItemNo = 3, ItemCount = 2 - Native error: 10413");
}

// Both kinds fill five places, but a plain text pads with zeros and a format with spaces: 42 gives
// "00042" in one and "   42" in the other.
TEST(EMRVException, CodesOutsideFiveDigitsArePaddedAsEachConstructorDoes) {
    EXPECT_EQ(EMRVException(42, "Plain").Message(), "Plain - Native error: 00042");
    EXPECT_EQ(EMRVException(42, "Formatted %d", 7).Message(), "Formatted 7 - Native error:    42");
}

// A format that cannot be filled must not hide the real error behind a second one: the unfilled
// format is kept, a note is added and the code survives.
TEST(EMRVException, ArgumentsThatDoNotFitGiveTheFormatItself) {
    const EMRVException missing(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", "BLOB");
    EXPECT_EQ(
        missing.Message(),
        "Cannot compare Incompatible DataTypes: '%s' and '%s' Arguments are invalid! - Native error: 30044");
    EXPECT_EQ(missing.NativeError, 30044);
    const EMRVException mismatch(30128, "Division error: %d", "text");
    EXPECT_EQ(mismatch.Message(), "Division error: %d Arguments are invalid! - Native error: 30128");
}

TEST(FindReservedWord, Table) {
    // Index 0 is a real hit (ABSOLUTE), so a caller has to compare with -1 and not with zero.
    // Blanks are not trimmed and a longer word does not match by its beginning.
    const struct {
        const char *text;
        Integer index;
    } cases[] = {
        {"select", 179},
        {"Select", 179},
        {"SELECT", 179},
        {"END-EXEC", 74},
        {"lastautoinc", 234},
        {"RNDUP", 291},
        {"ABSOLUTE", 0},
        {"", -1},
        {"ABSOLUTES", -1},
        {" SELECT", -1},
        {"SELECT ", -1},
        {"memory", 128},
        {"BLOBCOMPRESSIONALGORITHM", 233},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindReservedWord(c.text), c.index) << c.text;
    // An accented letter is not upper-cased, so it never matches.
    EXPECT_EQ(FindReservedWord("s\xE9lect"), -1);
    // The rw constants index this table directly, so a word inserted in one place but not in the
    // other would show here as a shifted text.
    EXPECT_EQ(MRVSQLReservedWords[rwLAST_AUTOINC], "LASTAUTOINC");
}
