// TForm4's lists and guarded boxes: clerks and banks kept with "+" and "-" (names holding a quote
// included), the SWIFT look-up while a bank name is typed, picking a payer or a beneficiary, the two
// choice boxes and the fax box under typed keys, and the amount box under typed keys and on leaving.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Amountwords.h"
#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Foreignfixture.h"
#include "Scriptedboxes.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Vcl.h"

namespace {

// Rows is a public static member of the fixture, so this free function can call it. The loop
// variable is a non-const reference because operator[] on a map may insert; a row without a "nev"
// field would give an empty name, not an error.
std::vector<AnsiString> Names(TDataSet &table) {
    std::vector<AnsiString> names;
    for (auto &row : ForeignTest::Rows(table))
        names.push_back(row["nev"]);
    return names;
}

// Looks at the clerk table only. The comparison is exact, so "Kiss Anna" and "kiss anna" are
// counted apart.
int Count(const AnsiString &name) {
    auto names = Names(*Form4->Clerks);
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// The keys go to the Qt combo box inside the wrapper as real key events, so the form's key
// handling takes part, and text already in the box stays: two calls in a row can build up one
// name.
void Type(TComboBox *combo, const char *keys) {
    combo->SetFocus();
    QTest::keyClicks(combo->ComboBox(), keys);
}

TEST_F(ForeignTest, ClerkPlusAndMinusKeepTheListWithQuotedNamesToo) {
    Form4->Show();
    for (AnsiString name : {AnsiString("Kiss Anna"), AnsiString("O'Brien Kft.")}) {
        SCOPED_TRACE(name);
        Form4->Clerks->First();
        // Sizes are compared with this starting count because each pass leaves its lower-case row
        // behind. The first pass goes 0, 1, 2, 1 and the second 1, 2, 3, 2.
        std::size_t before = Names(*Form4->Clerks).size();
        Form4->ugyintezo->SetText(name + "  ");
        Form4->ugyintezoujClick(nullptr);
        EXPECT_EQ(Names(*Form4->Clerks).size(), before + 1);
        EXPECT_EQ(Count(name), 1) << "stored without its trailing blanks";
        EXPECT_EQ(Form4->ugyintezo->Text(), name);
        // The vectors are compared element by element, so the drop-down must hold the same names
        // as the table in the same order.
        EXPECT_EQ(Form4->ugyintezo->Items().Items(), Names(*Form4->Clerks));
        Form4->ugyintezoujClick(nullptr);
        EXPECT_EQ(Names(*Form4->Clerks).size(), before + 1) << "a listed name is not added again";
        Form4->ugyintezo->SetText(AnsiLowerCase(name));
        Form4->ugyintezoujClick(nullptr);
        EXPECT_EQ(Names(*Form4->Clerks).size(), before + 2) << "letter case counts";

        // Removing an unlisted name must leave both the table and the typed text alone, whereas
        // removing a listed one, below, also empties the box.
        Form4->ugyintezo->SetText("Nincs ilyen");
        Form4->ugyintezotorlesClick(nullptr);
        EXPECT_EQ(Names(*Form4->Clerks).size(), before + 2);
        EXPECT_EQ(Form4->ugyintezo->Text(), "Nincs ilyen");
        Form4->ugyintezo->SetText(name);
        Form4->ugyintezotorlesClick(nullptr);
        EXPECT_EQ(Names(*Form4->Clerks).size(), before + 1);
        EXPECT_EQ(Form4->ugyintezo->Text(), "");
        EXPECT_EQ(Count(name), 0);
        // The minus button matches letter case as the plus button does: only the exact name goes,
        // and its lower-case twin survives.
        EXPECT_EQ(Count(AnsiLowerCase(name)), 1);
    }
}

TEST_F(ForeignTest, BankPlusStoresTheSwiftCodeAndTypingAStoredNameFillsIt) {
    Form4->Show();
    Form4->kedvbanknev->SetText("Bank O'Neill");
    Form4->swiftkod->SetText("ABCDHUHB");
    Form4->kbankujClick(nullptr);
    auto banks = Rows(*Form4->Banks);
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks[0]["nev"], "Bank O'Neill");
    EXPECT_EQ(banks[0]["swift"], "ABCDHUHB");

    // Empties the editor first; otherwise the code typed above would still be in the SWIFT box and
    // the look-up would prove nothing.
    Form4->ujClick(nullptr);
    Type(Form4->kedvbanknev, "Bank O'Neil");
    EXPECT_EQ(Form4->swiftkod->Text(), "") << "not yet the whole name";
    // Adds the last letter to the text already in the box, which completes the stored name, quote
    // included, and makes the look-up succeed.
    Type(Form4->kedvbanknev, "l");
    EXPECT_EQ(Form4->swiftkod->Text(), "ABCDHUHB");

    // The name completed by typing is still in the box and is what gets removed; the SWIFT code is
    // cleared along with it.
    Form4->kbanktorlesClick(nullptr);
    EXPECT_TRUE(Form4->Banks->IsEmpty());
    EXPECT_EQ(Form4->kedvbanknev->Text(), "");
    EXPECT_EQ(Form4->swiftkod->Text(), "");
}

TEST_F(ForeignTest, PickingAPayerOrABeneficiaryFillsTheOrderTypingDoesNot) {
    Form4->Show();
    AppendRow(*Form4->Payers, {{"nev", "O'Brien Kft."},
                               {"szamlaszam", "11-22222222-33333333-44444444"},
                               {"devizanem", "USD"},
                               {"jogcimkod", "ABC"},
                               {"igazolas", "1"},
                               {"faxszam", "5551234"},
                               {"osszegsz", "99.5"}});
    AppendRow(*Form4->Beneficiaries, {{"nev", "Kedv Ltd"},
                                      {"szamlaszam", "GB29NWBK60161331926819"},
                                      {"devizanem", "GBP"},
                                      {"kedvbanknev", "Bank O'Neill"},
                                      {"swiftkod", "NWBKGB2L"},
                                      {"kozlendo", "invoice 7"}});
    // The same bank name is stored here with a different code, so the SWIFT check at the end can
    // tell which of the two sources filled the box.
    AppendRow(*Form4->Banks, {{"nev", "Bank O'Neill"}, {"swift", "OTHERSWI"}});
    // The rows went straight into the tables, past the window. It is reopened so that its
    // drop-downs hold them before an item is picked by index.
    Form4->Close();
    Form4->Show();
    ASSERT_EQ(Form4->megbizonev->Items().Items(), std::vector<AnsiString>{"O'Brien Kft."});

    // Typed with the list closed: nothing is looked up.
    Type(Form4->kedvnev, "Kedv Ltd");
    EXPECT_EQ(Form4->kedvszamlaszam->Text(), "");

    // Setting the index and then calling the change handler stands for a pick from the list. Index
    // 0 is valid because the assertion above has established the single item.
    Form4->megbizonev->SetItemIndex(0);
    Form4->megbizonevChange(nullptr);
    EXPECT_EQ(Form4->megbizoszamlaszam->Text(), "11-22222222-33333333-44444444");
    EXPECT_EQ(Form4->mdevizanem->Text(), "USD");
    EXPECT_EQ(Form4->osszegsz->Text(), "99.5");
    EXPECT_TRUE(Form4->igazolas->Checked());
    EXPECT_TRUE(Form4->faxszam->Enabled());
    EXPECT_EQ(Form4->faxszam->Text(), "5551234");
    EXPECT_EQ(Form4->mjogcimkod->Text(), "") << "the legal-title code is not taken over";
    // One stored decimal is read as tenths: 99.5 gives 50/100, not 5/100.
    EXPECT_EQ(Form4->osszegb->Text(), "KILENCVENKILENC 50/100") << "the words follow the payer's amount";

    Form4->kedvnev->SetItemIndex(0);
    Form4->kedvnevChange(nullptr);
    EXPECT_EQ(Form4->kedvbanknev->Text(), "Bank O'Neill");
    EXPECT_EQ(Form4->kedvszamlaszam->Text(), "GB29NWBK60161331926819");
    EXPECT_EQ(Form4->udevizanem->Text(), "GBP");
    EXPECT_EQ(Form4->swiftkod->Text(), "NWBKGB2L") << "the beneficiary's code, not the bank list's";
    EXPECT_EQ(Form4->kozlendo->Text(), "invoice 7");
}

TEST_F(ForeignTest, ChoiceBoxesTakeOnlyTheirItemsAndTheFaxOnlyDigits) {
    Form4->Show();
    Type(Form4->ktgmod, "s");
    EXPECT_EQ(Form4->ktgmod->Text(), "SHA: osztott");
    // No item begins with "x", and the editing and arrow keys must not alter the choice either, so
    // the box never holds part of an item.
    Type(Form4->ktgmod, "x");
    QTest::keyClick(Form4->ktgmod->ComboBox(), Qt::Key_Backspace);
    QTest::keyClick(Form4->ktgmod->ComboBox(), Qt::Key_Delete);
    QTest::keyClick(Form4->ktgmod->ComboBox(), Qt::Key_Left);
    QTest::keyClick(Form4->ktgmod->ComboBox(), Qt::Key_Right);
    EXPECT_EQ(Form4->ktgmod->Text(), "SHA: osztott");
    Type(Form4->ktgmod, "O");
    EXPECT_EQ(Form4->ktgmod->Text(), "OUR: megbízó"_a);
    Type(Form4->ktgmod, "b");
    EXPECT_EQ(Form4->ktgmod->Text(), "BEN: kedvezm.");
    // A text set by the program bypasses the key filter; the change handler then clears whatever
    // is not one of the items.
    Form4->ktgmod->SetText("valami");
    Form4->ktgmodChange(nullptr);
    EXPECT_EQ(Form4->ktgmod->Text(), "");

    // The payment mode's own handlers (its box is disabled in this version).
    char key = 's';
    Form4->fizetesmodKeyPress(nullptr, key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Form4->fizetesmod->Text(), "") << "S: STEP2 is not in the list";
    key = 'd';
    Form4->fizetesmodKeyPress(nullptr, key);
    EXPECT_EQ(Form4->fizetesmod->Text(), "D: dev. forg.");

    // Ticked before the fax box gets the focus, since a disabled Qt widget takes no typed keys.
    Form4->igazolas->SetChecked(true);
    Form4->faxszam->SetFocus();
    QTest::keyClicks(Form4->faxszam->LineEdit(), "12a b+3/4");
    EXPECT_EQ(Form4->faxszam->Text(), "1234");
}

// Opens the order window with the focus in its amount box, so that each test can begin typing at
// once.
class AmountBoxTest : public ForeignTest {
protected:
    void SetUp() override {
        // Must come first: the base set-up creates the windows that the next two lines use.
        ForeignTest::SetUp();
        Form4->Show();
        Form4->osszegsz->SetFocus();
    }
    void TypeAmount(const char *keys) { QTest::keyClicks(Form4->osszegsz->Widget(), keys); }
};

TEST_F(AmountBoxTest, TypedKeysKeepDigitsOnePointAndTwoDecimals) {
    TypeAmount("1234567890123456");
    TypeAmount("7");
    EXPECT_EQ(Form4->osszegsz->Text(), "1234567890123456") << "a seventeenth digit is refused";
    // The box is full at sixteen digits, yet Backspace must still work, leaving fifteen.
    QTest::keyClick(Form4->osszegsz->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(Form4->osszegsz->Text(), "123456789012345");
    Form4->osszegsz->SetText("");
    // The letter, the blank, the minus sign and the second point are dropped one by one, while the
    // digits around them stay: 12.3 and then 4 give 12.34.
    TypeAmount("a -12.3.4");
    EXPECT_EQ(Form4->osszegsz->Text(), "12.34");
    TypeAmount("5");
    EXPECT_EQ(Form4->osszegsz->Text(), "12.34") << "a third decimal is taken back";
    // Unlike a refused key, the third decimal does get into the text and is then removed;
    // amountAfter still holds the longer text from before the cut.
    EXPECT_EQ(Form4->amountAfter, "12.345");
}

// A Hungarian user's decimal comma is the point, typed or pasted, in the order's amount box and in
// the payer editor's, whose amount the order takes over; a pasted amount's digit groups are joined,
// and any other blank or character inside it refuses it whole with the box's message, the box
// keeping what it held.
TEST_F(AmountBoxTest, ACommaIsTheDecimalPointTypedOrPastedAndBadPastesAreRefusedWhole) {
    TScriptedBoxes boxes;
    TMemo *boxesUnderTest[] = {Form4->osszegsz, Form5->osszegsz};
    Form5->listMode = "megbizo";
    for (TMemo *box : boxesUnderTest) {
        SCOPED_TRACE(box == Form4->osszegsz ? "order" : "payer editor");
        // selectAll and paste belong to QPlainTextEdit, not to QWidget. The cast is unchecked, so
        // it relies on TMemo wrapping exactly that widget.
        auto *widget = static_cast<QPlainTextEdit *>(box->Widget());
        box->SetText("");
        QTest::keyClicks(widget, "1234,5");
        EXPECT_EQ(box->Text(), "1234.5");
        box->SetText("");
        QTest::keyClicks(widget, "1 234,50");
        EXPECT_EQ(box->Text(), "1234.50") << "the blank is refused, never the amount multiplied";

        struct Case {
            const char *Pasted;
            const char *Expected; // null: refused with the message
        };
        // Blanks at the ends are trimmed and blanks between groups of three digits are joined, so
        // "1 2 3" fails. "12,345" has three decimals, "1.234,50" has two separators, and the last
        // entry has nineteen digits where the box takes sixteen.
        const Case cases[] = {
            {"1234,5", "1234.5"},
            {"125000,50", "125000.50"},
            {" 99.5\n", "99.5"},
            {"1 234,50", "1234.50"},
            {"1 234 567 890 123", "1234567890123"},
            {"1 2 3", nullptr},
            {"12,345", nullptr},
            {"1.234,50", nullptr},
            {"12x5", nullptr},
            {"1234567890123456789", nullptr},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Pasted);
            // The 7 shows whether a refused paste left the box alone. It is selected so that an
            // accepted paste replaces it instead of being inserted beside it.
            box->SetText("7");
            widget->selectAll();
            QApplication::clipboard()->setText(c.Pasted);
            // The recorder is shared by all cases and both boxes, so each case counts only the
            // messages added since this point.
            const std::size_t shown = boxes.Shown().size();
            // The answer has to be queued before the paste, because the message opens while paste
            // is still running.
            if (!c.Expected)
                boxes.Expect(IDOK);
            widget->paste();
            EXPECT_EQ(box->Text(), c.Expected ? AnsiString(c.Expected) : AnsiString("7"));
            // An accepted paste must add no message and a refused one exactly one. Stopping here
            // on a mismatch also keeps back() below from reading an empty list.
            ASSERT_EQ(boxes.Shown().size(), shown + (c.Expected ? 0 : 1));
            if (!c.Expected) {
                EXPECT_EQ(boxes.Shown().back().Text, ForeignAmountRefused());
            }
        }
    }
}

TEST_F(AmountBoxTest, LeavingTheBoxSpellsTheAmountAndRefusesPastedText) {
    TScriptedBoxes boxes;
    TypeAmount("2001.75");
    Form4->osszegszExit(nullptr);
    EXPECT_EQ(Form4->osszegb->Text(), "KETTŐEZER EGY  75/100"_a);
    // A point with no decimals after it is removed from the box itself on leaving, and the words
    // then carry no hundredths part.
    Form4->osszegsz->SetText("12.");
    Form4->osszegszExit(nullptr);
    EXPECT_EQ(Form4->osszegsz->Text(), "12");
    EXPECT_EQ(Form4->osszegb->Text(), "TÍZENKETTŐ"_a);

    Form4->osszegsz->SetText("12x5"); // only the program can set such a text
    boxes.Expect(IDOK);
    Form4->osszegszExit(nullptr);
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(Form4->osszegb->Text(), "TÍZENKETTŐ"_a) << "the words keep their last value";
    Form4->osszegsz->SetText("1234567890123456789");
    boxes.Expect(IDOK);
    Form4->osszegszExit(nullptr);
    // Counts the whole test: one message for "12x5" and one for the nineteen digits, so the two
    // valid amounts before them raised none.
    EXPECT_EQ(boxes.Shown().size(), 2u);
}

} // namespace
