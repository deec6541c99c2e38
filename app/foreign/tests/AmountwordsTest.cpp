// The amount in words over the worked table of the form, the exit rule with its fraction, the
// refusal of texts the key rules keep out, and the key rules of the amount box.
#include <gtest/gtest.h>

#include "Amountwords.h"
#include "Cp1250.h"
#include "Rtlexcept.h"

namespace {

// Checks the amount rules from the inside out: AmountToWords on whole numbers, AmountExitTexts on
// the box's full text with its fraction, then the functions that judge single keys. The first two
// work through tables, and each failure names the input it came from. Expected words are written
// in UTF-8 and converted by Utf8ToAnsi, because the results are in the program's own code page.
TEST(AmountToWordsTest, WorkedTable) {
    struct {
        const char *digits;
        const char *words; // UTF-8; a trailing blank is part of the text
    } cases[] = {
        {"", ""},
        {"0", ""},
        {"1", "EGY"},
        {"2", "KETTŐ"},
        {"5", "ÖT"},
        {"10", "TÍZ"},
        {"11", "TÍZENEGY"},
        {"20", "HUSZ"},
        {"21", "HUSZONEGY"},
        {"100", "SZÁZ"},
        {"101", "SZÁZEGY"},
        {"120", "SZÁZHUSZ"},
        {"1000", "EGYEZER"},
        {"1001", "EGYEZEREGY"},
        {"1999", "EGYEZERKILENCSZÁZKILENCVENKILENC"},
        {"2000", "KETTŐEZER"},
        {"2001", "KETTŐEZER EGY "},
        {"2020", "KETTŐEZER HUSZ "},
        {"12345", "TÍZENKETTŐEZER HÁROMSZÁZNEGYVENÖT "},
        {"100000", "SZÁZEZER "},
        {"1000000", "EGYMILLIÓ "},
        {"2000000", "KETTŐMILLIÓ "},
        {"1000001", "EGYMILLIÓ EGY "},
        {"007", "HÉT"},
        {"3000000001", "HÁROMMILLIÁRD EGY "},
        {" 12 ", "TÍZENKETTŐ"},
        {"222222222222222222", "KETTŐSZÁZHUSZONKETTŐBILLIÁRD KETTŐSZÁZHUSZONKETTŐBILLIÓ "
                               "KETTŐSZÁZHUSZONKETTŐMILLIÁRD KETTŐSZÁZHUSZONKETTŐMILLIÓ "
                               "KETTŐSZÁZHUSZONKETTŐEZER KETTŐSZÁZHUSZONKETTŐ "},
    };
    // EXPECT lets the loop go on after a failure, so one run reports every wrong row.
    for (const auto &c : cases)
        EXPECT_EQ(AmountToWords(c.digits), Utf8ToAnsi(c.words)) << c.digits;
}

// Blanks around the number are accepted by the table above, but one between digits is refused. The
// length limit is tested from both sides: 19 digits throw, 18 nines do not.
TEST(AmountToWordsTest, RefusesNonDigitsAndMoreThanEighteenDigits) {
    EXPECT_THROW(AmountToWords("12a"), EConvertError);
    EXPECT_THROW(AmountToWords("1 2"), EConvertError);
    EXPECT_THROW(AmountToWords("1234567890123456789"), EConvertError);
    EXPECT_NO_THROW(AmountToWords("999999999999999999"));
}

// The fraction is always given in hundredths: "12.5" becomes 50/100 and "12.05" keeps its zero as
// 05/100. "2001.75" has two blanks before 75, one ending the words and one before the fraction. A
// bare "12." loses its point, and "." turns into "0" without any words.
TEST(AmountExitTest, WordsWithTheFractionAndTheBoxAfterwards) {
    struct {
        const char *field;
        const char *words;
        const char *after;
    } cases[] = {
        {"12.5", "TÍZENKETTŐ 50/100", "12.5"},
        {"12.05", "TÍZENKETTŐ 05/100", "12.05"},
        {"2001.75", "KETTŐEZER EGY  75/100", "2001.75"},
        {".5", " 50/100", ".5"},
        {"0.5", " 50/100", "0.5"},
        {"12.", "TÍZENKETTŐ", "12"},
        {".", "", "0"},
        {"", "", ""},
        {"5", "ÖT", "5"},
    };
    for (const auto &c : cases) {
        // The starting texts differ from every expected result, so a function that left either one
        // unwritten would fail.
        AnsiString after = "unchanged", words = "unchanged";
        ASSERT_TRUE(AmountExitTexts(c.field, after, words)) << c.field;
        EXPECT_EQ(words, Utf8ToAnsi(c.words)) << c.field;
        EXPECT_EQ(after, c.after) << c.field;
    }
}

TEST(AmountExitTest, PastedTextsAreRefusedAndChangeNothing) {
    // A comma is refused here, since only the key handler of the box turns it into a point. The
    // last text has a valid fraction but 19 whole digits, so the limit holds with a fraction too.
    for (const char *field :
         {"12a", "1,5", "-5", "12.3.4", "12.345", "12.x", "1234567890123456789", "1234567890123456789.50"}) {
        AnsiString after = "unchanged", words = "unchanged";
        EXPECT_FALSE(AmountExitTexts(field, after, words)) << field;
        EXPECT_EQ(after, "unchanged");
        EXPECT_EQ(words, "unchanged");
    }
}

TEST(AmountKeysTest, DigitsOnePointAndBackspace) {
    // Sixteen digits fill the whole part: one more is refused, while a point or a backspace (8)
    // still passes. With fifteen there is room for one digit.
    const AnsiString sixteen(16, '7');
    EXPECT_FALSE(AmountKeyAccepted(sixteen, '1'));
    EXPECT_TRUE(AmountKeyAccepted(sixteen, '.'));
    EXPECT_TRUE(AmountKeyAccepted(sixteen, 8));
    EXPECT_TRUE(AmountKeyAccepted(AnsiString(15, '7'), '1'));
    EXPECT_TRUE(AmountKeyAccepted("12.34", '5')) << "taken back at key-up";
    EXPECT_FALSE(AmountKeyAccepted("12.3", '.'));
    EXPECT_TRUE(AmountKeyAccepted("", '.'));
    // 0xE9 may be negative as a plain char, so the failure message goes through unsigned char and
    // prints 233.
    for (char key : {'a', ' ', '-', ',', '+', static_cast<char>(0xE9) /* é */})
        EXPECT_FALSE(AmountKeyAccepted("12", key)) << int(static_cast<unsigned char>(key));
    // The second half of the key rule: a third decimal brings back the text from before the key,
    // and an allowed change is returned as it is.
    EXPECT_EQ(AmountAfterKey("12.34", "12.345"), "12.34");
    EXPECT_EQ(AmountAfterKey("12.3", "12.34"), "12.34");
    EXPECT_EQ(AmountAfterKey("1234", "12345"), "12345");
    // The amount box is a memo, so its text can hold line breaks; they are removed before the
    // rules see it.
    EXPECT_EQ(AmountFieldText("12\r\n.5"), "12.5");
}

} // namespace
