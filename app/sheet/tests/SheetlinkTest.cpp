// The link between a transfer order and its supplementary sheet through the real windows: the order's
// "+" shows the sheet window linked to the order, "Elfogad" hands the number back, the order's check
// finds the sheet in its file (also while the sheet window hides it or is open), and the lines the
// check gives when the sheet disagrees or its file is missing.
#include <filesystem>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Vcl.h"

namespace {

void FillOrder(const AnsiString &amount) {
    Form1->megbizaskelte->SetDate(EncodeDate(2014, 1, 31));
    Form1->terhelesinap->SetDate(EncodeDate(2014, 2, 3));
    Form1->megbizonev->SetText("Teszt Kft");
    Form1->megbizoszamlaszam->SetText("11111111-22222222-33333333");
    Form1->jogosultnev->SetText("Kedvezményezett"_a);
    Form1->jogosultszamlaszam->SetText("44444444-55555555-        ");
    Form1->osszeg->SetText(amount);
    Form1->bizonylat->SetText("000001");
}

struct TCheckCase {
    const char *receipt;
    const char *amount;
    std::vector<AnsiString> lines;
};

std::vector<AnsiString> WarningLines() {
    std::vector<AnsiString> lines;
    if (!Form10->Visible())
        return lines;
    for (Integer i = 0; i < Form10->errorlist->Lines().Count(); ++i)
        lines.push_back(Form10->errorlist->Lines()[i]);
    return lines;
}

TEST_F(SheetTest, RoundTripThroughTheOrderAndTheSheetWindow) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillOrder("1234");
    Form1->kieguj->Click();
    ASSERT_TRUE(Form6->Visible());
    EXPECT_TRUE(Form6->elfogad->Visible());
    EXPECT_EQ(Form6->kbszam->Text(), "000001");

    // While linked, a total that differs from the order's amount stops the save.
    FillSheet(*Form6, "00000001", "999");
    Form6->mentesClick(nullptr);
    EXPECT_EQ(WarningLines(), (std::vector<AnsiString>{
                                  "Hiba:", "-Az Összeg nem egyezik meg az Átutalási megbízáson lévôvel!"_a}));
    EXPECT_TRUE(Form6->Sheets->IsEmpty());
    FillSheet(*Form6, "00000001", "1234");
    Form6->mentesClick(nullptr);
    ASSERT_EQ(Rows(*Form6->Sheets).size(), 1u);

    Form6->elfogad->Click();
    EXPECT_FALSE(Form6->Visible());
    EXPECT_EQ(Form1->kiegszam->Text(), "00000001");
    EXPECT_EQ(Form1->kozlemeny2->Text(), AnsiString(26, ' ') + "X");

    Form1->mentesClick(nullptr);
    EXPECT_TRUE(WarningLines().empty());
    auto orders = Rows(*Form1->Orders);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["kiegszam"], "00000001");

    // The "+" of an order with a sheet shows that sheet.
    Form1->Orders->First();
    ASSERT_EQ(Form1->kiegszam->Text(), "00000001");
    Form1->kieguj->Click();
    EXPECT_TRUE(Form6->elfogad->Visible());
    EXPECT_EQ(Form6->bsorszam->Text(), "00000001");
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "1234");

    // The detach empties the number and line 2.
    Form1->kiegtorlesClick(nullptr);
    EXPECT_EQ(Form1->kiegszam->Text(), "");
    EXPECT_EQ(Form1->kozlemeny2->Text(), "");
    Form1->ERA->SetText("AB");
    Form1->ERAExit(nullptr);
    EXPECT_EQ(Form1->kozlemeny2->Text(), AnsiString(16, ' ') + "ERA" + "AB" + AnsiString(6, ' '));
}

TEST_F(SheetTest, AShortSheetNumberTravelsUntrimmedAndStillFindsItsSheet) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillOrder("1234");
    Form1->kieguj->Click();
    FillSheet(*Form6, "1234");
    ASSERT_EQ(Form6->bsorszam->Text(), "    1234");
    Form6->mentesClick(nullptr);
    Form6->elfogad->Click();
    EXPECT_EQ(Form1->kiegszam->Text(), "    1234");
    EXPECT_EQ(Form3->checkRequired(5), 0);
    Form1->kiegszam->SetText("1234");
    Form3->checkRequired(5);
    EXPECT_EQ(WarningLines(), (std::vector<AnsiString>{"Hiba:", "-Nincs ilyen kiegészítô szelvény!"_a}));
}

TEST_F(SheetTest, TheOrderCheckComparesTheSheetItFindsInItsFile) {
    TScriptedBoxes boxes;
    Form6->Show();
    FillSheet(*Form6, "00000001", "1234");
    Form6->mentesClick(nullptr);
    // The sheet window hides the sheet by its filter and holds an unsaved editor: neither matters.
    Form6->mdatum->SetChecked(true);
    ASSERT_TRUE(Rows(*Form6->Sheets).empty());
    Form6->megjegyzes->SetText("szerkesztés alatt"_a);

    Form1->Show();
    const AnsiString numberLine = "-A Bizonylatszám nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a;
    const AnsiString amountLine = "-Az Összeg nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a;
    const std::vector<TCheckCase> cases = {
        {"000001", "1234", {}},
        {"000001", "01234", {}}, // amounts compare as whole numbers
        {"000002", "1234", {"Hiba:", numberLine}},
        {"000002", "999", {"Hiba:", numberLine, amountLine}},
    };
    for (const auto &c : cases) {
        FillOrder(c.amount);
        Form1->bizonylat->SetText(c.receipt);
        Form1->kiegszam->SetText("00000001");
        EXPECT_EQ(Form3->checkRequired(5), c.lines.empty() ? 0 : 1) << c.receipt << " " << c.amount;
        EXPECT_EQ(WarningLines(), c.lines) << c.receipt << " " << c.amount;
    }
    Form1->kiegszam->SetText("00000002");
    FillOrder("1234");
    Form3->checkRequired(5);
    EXPECT_EQ(WarningLines(), (std::vector<AnsiString>{"Hiba:", "-Nincs ilyen kiegészítô szelvény!"_a}));

    // The sheet window's editor, table and filter are as they were.
    EXPECT_EQ(Form6->megjegyzes->Text(), "szerkesztés alatt"_a);
    EXPECT_TRUE(Form6->Sheets->Active());
    EXPECT_TRUE(Rows(*Form6->Sheets).empty());
}

TEST_F(SheetTest, WithoutASheetFileTheOrderCheckSaysSoAndCreatesNothing) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillOrder("1234");
    Form1->kiegszam->SetText("00000001");
    Form1->mentesClick(nullptr);
    EXPECT_EQ(WarningLines(),
              (std::vector<AnsiString>{"Hiba:", "-A kiegészítô szelvény adatbázis nem létezik!"_a}));
    EXPECT_TRUE(Form1->Orders->IsEmpty());
    EXPECT_FALSE(std::filesystem::exists("Pf1Kieg_V2.mrv"));
}

} // namespace
