// The mask rules the windows depend on: full-width Text, literals kept or dropped, blanks for
// unfilled places, '!' putting unfilled places first, and what each mask kind accepts.
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Editmask.h"

namespace {

AnsiString Typed(const AnsiString &mask, const AnsiString &keys) {
    TMaskContent content{TEditMask(mask)};
    size_t cursor = 0;
    for (char c : keys) {
        int next = content.Type(cursor, c);
        if (next >= 0)
            cursor = static_cast<size_t>(next);
    }
    return content.Text();
}

AnsiString Set(const AnsiString &mask, const AnsiString &value) {
    TMaskContent content{TEditMask(mask)};
    content.SetText(value);
    return content.Text();
}

const char *const Account = "99999999\\-99999999\\-99999999;1;_";

} // namespace

TEST(EditMask, EmptyTextIsFullWidthWithLiteralsAndBlanks) {
    struct TCase {
        const char *Mask;
        const char *Empty;
    } cases[] = {
        {Account, "        -        -        "},
        {"!999999999999;1;_", "            "},
        {"!999999;1;_", "      "},
        {"!aaa;1;_", "   "},
        {"!aaaaaaaa;1;_", "        "},
        {"!#99;0;_", "   "},
        {"!99999999;1;_", "        "},
        {"!9999999;1;_", "       "},
        {"!99;1;_", "  "},
        {"!999;1;_", "   "},
        {"!#99999999999;1;_", "            "},
    };
    for (const auto &c : cases) {
        TMaskContent content{TEditMask(c.Mask)};
        EXPECT_EQ(content.Text(), c.Empty) << c.Mask;
        EXPECT_EQ(content.Text().size(), content.Mask().Width()) << c.Mask;
    }
    EXPECT_EQ(AnsiString(TMaskContent{TEditMask(Account)}.EditText()), "________-________-________");
}

TEST(EditMask, TypingFillsLeftToRightAndBangPutsUnfilledPlacesFirst) {
    struct TCase {
        const char *Mask;
        const char *Keys;
        const char *Text;
    } cases[] = {
        {Account, "1234567812345678", "12345678-12345678-        "},
        {Account, "12345678-1", "12345678-1       -        "}, // typing the literal steps over it
        {"!999999999999;1;_", "1000", "        1000"},
        {"!999999999999;1;_", "1 000", "       1 000"}, // a typed blank is kept until the exit handler
        {"!aaaaaaaa;1;_", "AB", "      AB"},
        {"!aaa;1;_", "A1", " A1"},
        {"!#99;0;_", "-5", " -5"},
        {"!#99;0;_", "+12", "+12"},
        {"!99;1;_", "7", " 7"},
        {"!999;1;_", "x12", " 12"},           // a letter is refused by a digit place
        {"!aaaaaaaa;1;_", "A-B", "      AB"}, // so is punctuation by an alphanumeric place
        {"!999999;1;_", "1234567", "123456"}, // nothing beyond the last place
    };
    for (const auto &c : cases)
        EXPECT_EQ(Typed(c.Mask, c.Keys), c.Text) << c.Mask << " typed " << c.Keys;
}

TEST(EditMask, SettingTextLaysTheValueThroughTheMask) {
    struct TCase {
        const char *Mask;
        const char *Value;
        const char *Text;
    } cases[] = {
        {Account, "12345678-12345678", "12345678-12345678-        "},
        {Account, "12345678-12345678-87654321", "12345678-12345678-87654321"},
        {Account, "", "        -        -        "},
        {"!999999999999;1;_", "1000", "        1000"}, // '!' lays the value from the right
        {"!aaaaaaaa;1;_", "AB      ", "AB      "},     // the ERA exit's padded code stays as set
        {"!aaaaaaaa;1;_", "AB", "      AB"},
        {"!#99;0;_", "-1", " -1"}, // a sign set by the program stays even in a digit place
        {"!#99;0;_", "12", " 12"},
        {"99\\-99;0;_", "1234", "1234"}, // literals dropped from Text with ;0
        {"99\\-99;1;_", "12-34", "12-34"},
        {"99-99;1;_", "12-34", "12-34"}, // '-' is a plain literal escaped or not
        {"!999;1;_", "12345", "345"},    // from the right, the leftmost characters drop
    };
    for (const auto &c : cases)
        EXPECT_EQ(Set(c.Mask, c.Value), c.Text) << c.Mask << " set " << c.Value;
}

// A value with nothing but blanks in its places (an empty box's text, as stored) shows as an empty
// box does, and reads the same; a blank beside other characters stays a character.
TEST(EditMask, AValueOfBlanksShowsTheEmptyMask) {
    struct TCase {
        const char *Mask;
        const char *Value;
        const char *Shown;
    } cases[] = {
        {Account, "        -        -        ", "________-________-________"},
        {Account, "        -        -", "________-________-________"}, // stored with its end trimmed
        {"!aaaaaaaa;1;_", "        ", "________"},
        {"!#99;0;_", "   ", "___"},
        {Account, "1       -        -", "1       -        -________"},
        {"!aaaaaaaa;1;_", "AB      ", "AB      "},
    };
    for (const auto &c : cases) {
        TMaskContent content{TEditMask(c.Mask)};
        content.SetText(c.Value);
        EXPECT_EQ(content.EditText(), c.Shown) << c.Mask << " set '" << c.Value << "'";
    }
    EXPECT_EQ(Set(Account, "        -        -        "), "        -        -        ");
    EXPECT_EQ(Set("!aaaaaaaa;1;_", "        "), "        ");
}

TEST(EditMask, PlaceKindsAcceptTheirCharacters) {
    TEditMask mask("09#Ll Aa Cc;1;_");
    struct TCase {
        size_t Cell;
        char Ch;
        bool Accepted;
    } cases[] = {
        {0, '5', true},  {0, ' ', false}, {1, ' ', true},  {1, 'a', false}, {2, '-', true},  {2, '+', true},
        {2, 'x', false}, {3, 'q', true},  {3, '1', false}, {4, ' ', true},  {6, '7', true},  {6, ' ', false},
        {7, ' ', true},  {7, '.', false}, {9, '.', true},  {9, ' ', false}, {10, ' ', true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mask.Accepts(c.Cell, c.Ch), c.Accepted) << "cell " << c.Cell << " char '" << c.Ch << "'";
    EXPECT_TRUE(mask.IsLiteral(5));
    // Hungarian letters are letters to 'a'.
    AnsiString o = "Ő"_a;
    EXPECT_TRUE(TEditMask("a;1;_").Accepts(0, o[0]));
}

TEST(EditMask, BackspaceAndClearEmptyPlacesAndSkipLiterals) {
    TMaskContent content{TEditMask(Account)};
    content.SetText("12345678-12345678");
    size_t cursor = content.Backspace(9); // cursor after the first '-': the place before it empties
    EXPECT_EQ(cursor, 7u);
    EXPECT_EQ(content.Text(), "1234567 -12345678-        ");
    content.ClearRange(0, 26);
    EXPECT_EQ(content.Text(), "        -        -        ");
}
