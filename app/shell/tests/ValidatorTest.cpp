// The validator's rules per check kind, run against stand-in windows that carry controls of the
// names and kinds the document windows have; and the warning box it fills.
#include <QWidget>

#include <cstdint>
#include <gtest/gtest.h>

#include "Amountentry.h"
#include "Cp1250.h"
#include "Rtlexcept.h"
#include "Validator.h"
#include "Vcl.h"

namespace {

// In the VCL's mask syntax the 1 between the semicolons keeps the dashes in the text, and the
// blank after the last semicolon stands for a digit not yet typed. An untouched account box can
// therefore hold dashes and blanks, which the checks still have to count as missing.
const char *AccountMask = "99999999-99999999-99999999;1; ";

// Foreign-currency order (controls of Form4).
struct TForeignStandIn : TForm {
    // Add is given at most a mask or a caption, so a control's name exists only as the member's
    // identifier, which has to stay equal to the one in the document window.
    TEdit *sorszam = Add<TEdit>();
    TMaskEdit *megbizoszamlaszam = Add<TMaskEdit>("LL-99999999-99999999-99999999;1; ");
    TComboBox *megbizonev = Add<TComboBox>();
    TEdit *kedvszamlaszam = Add<TEdit>();
    TComboBox *kedvnev = Add<TComboBox>();
    TEdit *szdevizanem = Add<TEdit>();
    TEdit *mdevizanem = Add<TEdit>();
    TEdit *udevizanem = Add<TEdit>();
    TComboBox *fizetesmod = Add<TComboBox>();
    TComboBox *ktgmod = Add<TComboBox>();
    TMemo *osszegsz = Add<TMemo>();

    // Fills every control with a value that passes CheckForeignOrder, so a test can overwrite one
    // or two boxes and know that any line reported comes from those.
    void FillAll() {
        sorszam->SetText("17");
        megbizoszamlaszam->SetText("HU12-12345678-12345678-12345678");
        megbizonev->SetText("Teszt Hivatal");
        kedvszamlaszam->SetText("DE89370400440532013000");
        kedvnev->SetText("Partner GmbH");
        szdevizanem->SetText("EUR");
        mdevizanem->SetText("EUR");
        udevizanem->SetText("EUR");
        fizetesmod->SetText("D: dev. forg.");
        ktgmod->SetText("SHA: osztott");
        osszegsz->SetText("1200");
    }
};

// Supplementary sheet (controls of Form6 / Form12).
struct TSheetStandIn : TForm {
    TMaskEdit *bsorszam = Add<TMaskEdit>("99999999;1; ");
    TComboBox *szervnev = Add<TComboBox>();
    TMaskEdit *szervszamlaszam = Add<TMaskEdit>(AccountMask);
    TMaskEdit *uosszegossz = Add<TMaskEdit>();
    // Its visibility tells CheckSheet how the window was opened: hidden, the sheet's total is not
    // compared with the order's amount; shown, it is.
    TButton *elfogad = Add<TButton>("Elfogad");
};

// KT-01 (controls of Form7).
struct TKT01StandIn : TForm {
    TMaskEdit *bsorszam = Add<TMaskEdit>("99999999;1; ");
    TComboBox *szervnev = Add<TComboBox>();
    TMaskEdit *szervszamlaszam = Add<TMaskEdit>(AccountMask);
    TEdit *szerzodesszam = Add<TEdit>();
    TEdit *targy = Add<TEdit>();
    TMaskEdit *osszege = Add<TMaskEdit>();
    TMaskEdit *osszegossz = Add<TMaskEdit>();
    TMaskEdit *osszesoldal = Add<TMaskEdit>();
    TMaskEdit *oldalszam = Add<TMaskEdit>();

    // The two page boxes stay empty here. The amount and the total are equal, so the rule that
    // compares them is met whatever the pages say.
    void FillAll() {
        bsorszam->SetText("00000001");
        szervnev->SetText("Iskola");
        szervszamlaszam->SetText("12345678-12345678-12345678");
        szerzodesszam->SetText("SZ-1");
        targy->SetText("Fűtés");
        osszege->SetText("1000");
        osszegossz->SetText("1000");
    }
};

// KT-02 and KT-03 (controls of Form8 and Form9).
struct TReferenceStandIn : TForm {
    TMaskEdit *bsorszam = Add<TMaskEdit>("99999999;1; ");
    TComboBox *szervnev = Add<TComboBox>();
    TMaskEdit *szervszamlaszam = Add<TMaskEdit>(AccountMask);
    TEdit *hivatkozasiszam = Add<TEdit>();
    TMaskEdit *ev = Add<TMaskEdit>("99;1; ");
    TMaskEdit *eosszeg = Add<TMaskEdit>();
};

// HUF transfer order (controls of Form1 / Form11).
struct TOrderStandIn : TForm {
    TComboBox *megbizonev = Add<TComboBox>();
    TMaskEdit *megbizoszamlaszam = Add<TMaskEdit>(AccountMask);
    TComboBox *jogosultnev = Add<TComboBox>();
    TMaskEdit *jogosultszamlaszam = Add<TMaskEdit>(AccountMask);
    TMaskEdit *osszeg = Add<TMaskEdit>();
    TEdit *bizonylat = Add<TEdit>();
    TEdit *kiegszam = Add<TEdit>();

    // Leaves kiegszam empty, which means an order without a linked sheet. The beneficiary account
    // is given with a single dash, a form AccountFormatValid refuses in a bare string; the order
    // still has to pass, so the tests rely on the box's mask to supply the second dash and the
    // blank third group.
    void FillAll() {
        megbizonev->SetText("Teszt Hivatal");
        megbizoszamlaszam->SetText("12345678-12345678-12345678");
        jogosultnev->SetText("Szállító Kft.");
        jogosultszamlaszam->SetText("87654321-87654321");
        osszeg->SetText("1234");
        bizonylat->SetText("000042");
    }
};

// EXPECT_EQ is a macro that hands its arguments to a template: a bare braced list would be split
// at its commas and have no type to deduce. The call's parentheses and return type solve both.
TProblemLines Lines(std::initializer_list<AnsiString> lines) {
    return TProblemLines(lines);
}

} // namespace

// Whole lists are compared, so a changed order, an extra line or a lost one fails as well as a
// wrong text. The empty amount must give only its missing-field line, without the zero-amount
// error.
TEST(Validator, ForeignOrderListsEveryMissingFieldInTableOrder) {
    TForeignStandIn w;
    TProblemLines lines;
    CheckForeignOrder(w, lines);
    EXPECT_EQ(lines, Lines({"-Sorszám"_a, "-Megbízó számlaszáma"_a, "-Megbízó neve"_a,
                            "-Kedvezményezett számlaszáma"_a, "-Kedvezményezett neve"_a,
                            "-A számla devizaneme"_a, "-A megbízás devizaneme"_a, "-Az utalás devizaneme"_a,
                            "-A fizetés módja"_a, "-A költségviselés módja"_a, "-A megbízás összege"_a}));
}

// Missing fields are listed by label alone, while a broken rule comes after a "Hiba:" line. The
// zero amount shows the second form and the account without digits the first.
TEST(Validator, ForeignOrderAmountAndAccountRules) {
    struct Case {
        const char *Amount;
        const char *Account;
        TProblemLines Expected;
    };
    const AnsiString zero = "-A megbízás összege nem lehet nulla!"_a;
    const AnsiString account = "-Megbízó számlaszáma"_a;
    const Case cases[] = {
        {"1200", "HU12-12345678-12345678-12345678", {}},
        // Points are removed before the value is taken: 0.00 is zero, 0.50 counts as 50.
        {"0.00", "HU12-12345678-12345678-12345678", {"Hiba:", zero}},
        {"0.50", "HU12-12345678-12345678-12345678", {}},
        // An account of only the country letters counts as missing.
        {"1200", "HU", {account}},
    };
    for (const Case &c : cases) {
        TForeignStandIn w;
        w.FillAll();
        w.osszegsz->SetText(c.Amount);
        w.megbizoszamlaszam->SetText(c.Account);
        TProblemLines lines;
        CheckForeignOrder(w, lines);
        EXPECT_EQ(lines, c.Expected) << c.Amount << " / " << c.Account;
    }
    // Only points are dropped from the amount, not blanks: "12 00" is not read as 1200, and the
    // conversion error leaves the check, so its caller has to be ready for the exception.
    TForeignStandIn w;
    w.FillAll();
    w.osszegsz->SetText("12 00");
    TProblemLines lines;
    EXPECT_THROW(CheckForeignOrder(w, lines), EConvertError);
}

TEST(Validator, SheetComparesItsTotalOnlyWhileAttaching) {
    TSheetStandIn w;
    TProblemLines lines;
    // A null order amount means there is nothing to compare with. The sheet's own total is empty
    // too, yet no line is expected for it, so it is not a required field.
    CheckSheet(w, nullptr, lines);
    EXPECT_EQ(lines,
              Lines({"-Sorszám"_a, "-Költségvetési szerv neve"_a, "-Költségvetési szerv számlaszáma"_a}));

    w.bsorszam->SetText("00000007");
    w.szervnev->SetText("Iskola");
    w.szervszamlaszam->SetText("12345678-12345678-12345678");
    w.uosszegossz->SetText("5000");
    // Passed by address, so the later change of this variable reaches the next call without other
    // set-up.
    AnsiString orderAmount = "4000";
    w.elfogad->SetVisible(false); // opened from the launcher
    // The list is emptied by the caller before a repeated check, except where the previous call
    // was expected to leave it empty.
    lines.clear();
    CheckSheet(w, &orderAmount, lines);
    EXPECT_TRUE(lines.empty());

    w.elfogad->SetVisible(true); // opened from the transfer order to attach the sheet
    CheckSheet(w, &orderAmount, lines);
    EXPECT_EQ(lines, Lines({"Hiba:", "-Az Összeg nem egyezik meg az Átutalási megbízáson lévôvel!"_a}));

    // Amounts are whole numbers: leading zeros and blanks do not make them differ.
    orderAmount = " 05000";
    lines.clear();
    CheckSheet(w, &orderAmount, lines);
    EXPECT_TRUE(lines.empty());
}

// The amount and the total are compared when the document has one page or its page boxes are
// blank. With "2" pages, 1000 against 900 is accepted. An empty amount against 900 breaks two
// rules at once: it is missing, and it differs from the total.
TEST(Validator, KT01AmountMustMatchTotalOnOnePageDocuments) {
    struct Case {
        const char *Amount;
        const char *Total;
        const char *Pages;
        const char *Page;
        TProblemLines Expected;
    };
    const AnsiString rule = "-Az Összeg és az Összesen mezô értéke meg kell egyezzen!"_a;
    const Case cases[] = {
        {"1000", "1000", "1", "1", {}},
        {"1000", "900", "1", "1", {"Hiba:", rule}},
        {"1000", "900", "", "", {"Hiba:", rule}},
        {"1000", "900", "2", "1", {}},
        {"", "900", "1", "1", {"-Kötelezettségvállalás összege"_a, "Hiba:", rule}},
    };
    for (const Case &c : cases) {
        // A new window for each case keeps values of the previous one from leaking in; the four
        // boxes under test are then set over the valid defaults.
        TKT01StandIn w;
        w.FillAll();
        w.osszege->SetText(c.Amount);
        w.osszegossz->SetText(c.Total);
        w.osszesoldal->SetText(c.Pages);
        w.oldalszam->SetText(c.Page);
        TProblemLines lines;
        CheckKT01(w, lines);
        EXPECT_EQ(lines, c.Expected) << c.Amount << " " << c.Total << " " << c.Pages << "/" << c.Page;
    }
}

TEST(Validator, KT02AndKT03MissingFields) {
    TReferenceStandIn w;
    TProblemLines lines;
    CheckKT02(w, lines);
    TProblemLines common = {"-Sorszám"_a, "-Költségvetési szerv neve"_a, "-Költségvetési szerv számlaszáma"_a,
                            "-Kötelezettségvállalás harvondai hivatkozási száma"_a, "-Év"_a};
    // The amount's line comes last, so the KT-02 list is the common one with a single line
    // appended. The same empty window then goes through CheckReferenceForm, which shows that the
    // amount is not required there.
    TProblemLines kt02 = common;
    kt02.push_back("-Kötelezettségvállalás eredeti összege"_a);
    EXPECT_EQ(lines, kt02);
    lines.clear();
    CheckReferenceForm(w, lines);
    EXPECT_EQ(lines, common);
}

// Once blanks are gone, the first two groups need eight digits each, and the third needs eight or
// none. "1234 5678" closes up to eight digits and passes, while "1234567 " shrinks to seven and
// fails.
TEST(Validator, AccountFormatOfTheTransferOrder) {
    struct Case {
        const char *Account;
        bool Valid;
    };
    const Case cases[] = {
        {"12345678-12345678-12345678", true},
        {"12345678-12345678-        ", true},  // 16 digits, empty third group
        {"1234 5678-12345678-12345678", true}, // blanks are removed first
        {"12345678-12345678-1234    ", false},
        {"12345678-1234567 -12345678", false},
        {"12345678-12345678", false}, // one dash: the middle part is empty
        {"1234567812345678", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccountFormatValid(c.Account), c.Valid) << c.Account;
}

TEST(Validator, TransferOrderLinesAndLinkedSheet) {
    const AnsiString notFound = "-Nincs ilyen kiegészítô szelvény!"_a;
    const AnsiString numberLine = "-A Bizonylatszám nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a;
    const AnsiString amountLine = "-Az Összeg nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a;
    const AnsiString noDatabase = "-A kiegészítô szelvény adatbázis nem létezik!"_a;
    struct Case {
        const char *Name;
        TSheetLookupResult Sheet;
        TProblemLines Expected;
    };
    TSheetLookupResult missing;
    missing.NoDatabase = true;
    // Left at its defaults, with neither NoDatabase nor Found set: the table exists but has no
    // such sheet.
    TSheetLookupResult absent;
    // Both values differ from FillAll's order, 000041 against 000042 and 999 against 1234, so two
    // lines are expected under one "Hiba:", the number before the amount.
    TSheetLookupResult differs;
    differs.Found = true;
    differs.kbszam = "000041";
    differs.uosszegossz = "999";
    TSheetLookupResult matches;
    matches.Found = true;
    matches.kbszam = "000042";
    matches.uosszegossz = "01234"; // the same amount as the order's 1234
    const Case cases[] = {
        {"no database", missing, {"Hiba:", noDatabase}},
        {"not found", absent, {"Hiba:", notFound}},
        {"number and amount differ", differs, {"Hiba:", numberLine, amountLine}},
        {"matches", matches, {}},
    };
    for (const Case &c : cases) {
        TOrderStandIn w;
        w.FillAll();
        w.kiegszam->SetText("00000009 ");
        // Records what the check passes to the look-up. It would stay empty if the look-up were
        // not called, so the comparison below also proves the call in each case.
        AnsiString asked;
        TProblemLines lines;
        CheckTransferOrder(
            w,
            [&](const AnsiString &number) {
                asked = number;
                return c.Sheet;
            },
            lines);
        EXPECT_EQ(lines, c.Expected) << c.Name;
        EXPECT_EQ(asked, "00000009 ") << "the look-up takes the untrimmed number";
    }
}

TEST(Validator, TransferOrderWithoutSheet) {
    TOrderStandIn w;
    w.FillAll();
    bool asked = false;
    // Should the check call this by mistake, the default result means "not found" and would add
    // error lines besides setting the flag.
    auto lookup = [&](const AnsiString &) {
        asked = true;
        return TSheetLookupResult{};
    };
    TProblemLines lines;
    CheckTransferOrder(w, lookup, lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(asked);

    // An empty payer account is missing (not a format error); a beneficiary account with seven
    // digits in its second group is a format error.
    w.megbizoszamlaszam->SetText("");
    w.jogosultszamlaszam->SetText("87654321-8765432 -87654321");
    CheckTransferOrder(w, lookup, lines);
    EXPECT_EQ(lines, Lines({"-Fizető fél pénzforgalmi jelzőszáma"_a,
                            "Hiba:", "-Kedvezményezett pénzforgalmi jelzőszáma formátuma nem megfelelô!"_a}));

    // A new window has both account boxes untouched: they are reported as missing, with no format
    // error added. The empty sheet number gives no line, because a linked sheet is optional.
    TOrderStandIn empty;
    lines.clear();
    CheckTransferOrder(empty, lookup, lines);
    EXPECT_EQ(lines,
              Lines({"-Fizető fél neve"_a, "-Fizető fél pénzforgalmi jelzőszáma"_a, "-Kedvezményezett neve"_a,
                     "-Kedvezményezett pénzforgalmi jelzőszáma"_a, "-Összeg"_a, "-Bizonylat"_a}));
}

// Amounts as the user types or pastes them: the comma (or the point) is the decimal point, and any
// other character but digits, a second point, a third decimal or too long a text refuses the whole
// text; stored amounts add up exactly in hundredths and compare by value.
TEST(Validator, AmountsAsTypedAndPastedAndTheirValues) {
    // The first limit bounds the length of the text, the second the digits before the point.
    // "1234567890,50" has only ten such digits but thirteen characters, so the first limit refuses
    // it.
    const TAmountLimits box{12, 12};
    // A null second value marks a text that must be refused. Accepted texts keep their decimals as
    // typed, with no zeros added: ",5" becomes ".5", and a blank text is accepted as an empty
    // amount.
    const std::pair<const char *, const char *> reads[] = {
        {"1234,5", "1234.5"},
        {"1234.50", "1234.50"},
        {" 1234,50\r\n", "1234.50"},
        {",5", ".5"},
        {"   ", ""},
        {"999999999999", "999999999999"},
        {"1 234,50", nullptr},
        {"1.234,50", nullptr},
        {"12,345", nullptr},
        {",", nullptr},
        {"1234567890123", nullptr},
        {"1234567890,50", nullptr},
        {"-5", nullptr},
        {"12\t5", nullptr},
    };
    for (const auto &[text, expected] : reads) {
        // The preset text shows that a refusal leaves the caller's amount untouched.
        AnsiString amount = "unchanged";
        EXPECT_EQ(ReadAmount(text, box, amount), expected != nullptr) << text;
        EXPECT_EQ(amount, expected ? AnsiString(expected) : AnsiString("unchanged")) << text;
    }
    AnsiString amount;
    // Nineteen characters fit the first limit here, so it is the second one, eighteen digits
    // before the point, that refuses the text.
    EXPECT_FALSE(ReadAmount("1234567890123456789", {19, 18}, amount)) << "nineteen digits before the point";
    EXPECT_TRUE(ReadAmount("123456789012345678", {19, 18}, amount));

    // The state of a box during typing is judged more loosely in one way, as a lone point may
    // stand, and more strictly in another: leading blanks are allowed but trailing ones are not,
    // and a comma is refused although ReadAmount accepts it.
    for (const char *text : {"", "   12", "   12.5", "12.05", "."})
        EXPECT_TRUE(IsAmountInProgress(text)) << text;
    for (const char *text : {"12 ", "1 2", "1.2.3", "1.234", "12,5", "x"})
        EXPECT_FALSE(IsAmountInProgress(text)) << text;

    Int64 value = 0;
    // One decimal counts as tenths: 1234 * 100 + 50 = 123450. Unlike ReadAmount, this function
    // refuses a comma and an empty text.
    EXPECT_TRUE(AmountHundredths("  1234.5", value));
    EXPECT_EQ(value, 123450);
    EXPECT_TRUE(AmountHundredths("0.05", value));
    EXPECT_EQ(value, 5);
    for (const char *text : {"1234,5", "12 34", "", "1.234"})
        EXPECT_FALSE(AmountHundredths(text, value)) << text;
    // Sixteen digits before the point are the most that count in hundredths: nine of the largest
    // still add up within 64 bits; a seventeenth digit is refused, never wrapped round.
    EXPECT_TRUE(AmountHundredths("9999999999999999.99", value));
    EXPECT_EQ(value, 999999999999999999);
    // Nine times 999999999999999999 is 8999999999999999991, still below the 64-bit maximum of
    // about 9.22e18; a tenth such amount would overflow the sum.
    EXPECT_LT(value, INT64_MAX / 9);
    for (const char *text : {"10000000000000000", "99999999999999999.99", "999999999999999999.99"}) {
        // A value no amount here would give, so the test sees whether a refused text wrote to the
        // output. "10000000000000000" is refused for its seventeen digits, even though its
        // hundredths would still fit in 64 bits.
        value = -1;
        EXPECT_FALSE(AmountHundredths(text, value)) << text;
        EXPECT_EQ(value, -1) << text;
    }
    // Decimals are written as two digits or left out when they are zero: 123450 gives "1234.50",
    // 123400 gives "1234", and 5 is padded to "0.05".
    EXPECT_EQ(HundredthsText(123450), "1234.50");
    EXPECT_EQ(HundredthsText(123400), "1234");
    EXPECT_EQ(HundredthsText(5), "0.05");
    EXPECT_EQ(HundredthsText(0), "0");
    // Blanks are dropped inside the text as well as around it, and a point with nothing after it
    // goes too.
    EXPECT_EQ(LeftAmountText(" 1 000 "), "1000");
    EXPECT_EQ(LeftAmountText("12."), "12");
    // Both texts come to 123450 hundredths, so the blank and the extra zero do not count; "1234"
    // is 123400 and differs.
    EXPECT_TRUE(SameAmount("1234.5", " 1234.50"));
    EXPECT_FALSE(SameAmount("1234.5", "1234.51"));
    EXPECT_FALSE(SameAmount("1234.5", "1234"));
}
