// TForm6 on current data: showing creates the files, saving appends or changes a sheet and keeps the
// editor, sheet numbers stay unique, deleting, totals and the clean-up of entries, a row that cannot
// be loaded, the organisation list and the filter group.
#include <QApplication>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include "Ansistrings.h"
#include "Application.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Menus.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Shelldatabase.h"
#include "Unit10.h"
#include "Unit12.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Unwritablefolder.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace {

const AnsiString NumberTaken = "Ilyen sorszámú kiegészítő szelvény már létezik!"_a;

void Save(const AnsiString &number) {
    SheetTest::FillSheet(*Form6, number);
    Form6->mentesClick(nullptr);
}

TEST_F(SheetTest, FirstShowCreatesBothFilesAndAnEmptyEditor) {
    Form3->saveDefaultCity("Szeged");
    Form3->BitBtn3Click(nullptr);
    ASSERT_TRUE(Form6->Visible());
    EXPECT_TRUE(std::filesystem::exists("Pf1Kieg_V2.mrv"));
    EXPECT_TRUE(std::filesystem::exists("Pf1KiegSzerv.mrv"));
    EXPECT_EQ(Form6->Sheets->FieldCount(), 84);
    EXPECT_TRUE(Form6->Sheets->IsEmpty());
    EXPECT_EQ(Form6->hely->Text(), "Szeged");
    EXPECT_EQ(Form6->datum->Date(), EncodeDate(2014, 1, 31));
    EXPECT_FALSE(Form6->elfogad->Visible());
    EXPECT_TRUE(Form3->BitBtn3->Enabled());
    EXPECT_TRUE(Form3->BitBtn8->Enabled());
}

TEST_F(SheetTest, SaveWritesTheStoredFormsAndKeepsTheEditor) {
    TScriptedBoxes boxes;
    Form6->Show();
    FillSheet(*Form6, "00000001");
    Form6->uCode[0]->SetText("AB");
    Form6->ERAExit(Form6->uCode[0]);
    EXPECT_EQ(Form6->uCode[0]->Text(), "AB      ");
    Form6->jCode[1]->SetText("  CD");
    Form6->mentesClick(nullptr);
    EXPECT_FALSE(Form10->Visible());

    auto rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["bsorszam"], "00000001");
    EXPECT_EQ(rows[0]["uERA1"], "AB      ") << "ERA codes keep their trailing blanks";
    EXPECT_EQ(rows[0]["jERA2"].find(' '), AnsiString::npos) << "and lose the leading ones";
    EXPECT_EQ(Trim(rows[0]["uosszegossz"]), "1234");
    EXPECT_EQ(rows[0]["uzaro4"], "X");
    EXPECT_EQ(rows[0]["uzaro1"], "");
    EXPECT_EQ(rows[0]["datum"], "2014.03.05.");
    EXPECT_EQ(rows[0]["szervszamlaszam"], "11111111-22222222-33333333");
    EXPECT_EQ(rows[0]["nyomtatva"], "");
    // Not cleared: the appended sheet is current and shown.
    EXPECT_EQ(Form6->bsorszam->Text(), "00000001");
    EXPECT_EQ(Form6->megjegyzes->Text(), "megjegyzés-szöveg"_a);
    EXPECT_FALSE(Form6->LoadedRow().empty());
    EXPECT_TRUE(Form6->uzaro[3]->Checked());
}

TEST_F(SheetTest, ANumberInUseIsRefusedAndTheAppendedRowBecomesCurrentWhateverTheSort) {
    TScriptedBoxes boxes;
    Form6->Show();
    // Sorted descending by number: the last row is not the appended one.
    Form6->DBGrid1TitleClick(Form6->DBGrid1->Columns()[0]);
    Form6->DBGrid1TitleClick(Form6->DBGrid1->Columns()[0]);
    Save("00000005");
    Save("00000009");
    Save("00000007");
    EXPECT_EQ(Form6->bsorszam->Text(), "00000007");
    EXPECT_EQ(Form6->Sheets->FieldByName("bsorszam")->AsString(), "00000007");

    // A second "Mentés" with nothing selected appends no duplicate.
    boxes.Expect(IDOK);
    Form6->mentesClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, NumberTaken);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 3u);

    // Changing a sheet to another sheet's number is refused too; keeping its own is not.
    SelectRow(*Form6, "bsorszam", "00000005");
    boxes.Expect(IDYES);
    Form6->bsorszam->SetText("00000009");
    boxes.Expect(IDOK);
    Form6->mentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, NumberTaken);
    boxes.Expect(IDYES);
    Form6->bsorszam->SetText("00000005");
    Form6->kbszam->SetText("777");
    Form6->mentesClick(nullptr);
    auto rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["bsorszam"], "00000005");
    EXPECT_EQ(rows[2]["kbszam"], "777");
}

TEST_F(SheetTest, TheQuestionChangesTheLoadedRowAppendsOrStops) {
    TScriptedBoxes boxes;
    Form6->Show();
    Save("00000001");
    Save("00000002");
    SelectRow(*Form6, "bsorszam", "00000001");
    ASSERT_EQ(Form6->bsorszam->Text(), "00000001");
    // The cursor moves elsewhere; "Yes" still changes the row the editor was loaded from.
    Form6->loadOnScroll = false;
    Form6->Sheets->Last();
    Form6->loadOnScroll = true;
    Form6->hely->SetText("Pécs"_a);
    boxes.Expect(IDYES);
    Form6->mentesClick(nullptr);
    auto rows = Rows(*Form6->Sheets);
    EXPECT_EQ(rows[0]["hely"], "Pécs"_a);
    EXPECT_EQ(rows[1]["hely"], "Budapest");
    EXPECT_EQ(boxes.Shown().back().Text, "Módosítja az aktuálisan kijelölt sort?"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Kérdés"_a);

    // With two rows selected "Yes" changes the one the editor was loaded from (the last clicked).
    SelectRow(*Form6, "bsorszam", "00000002");
    SelectRow(*Form6, "bsorszam", "00000001");
    Form6->hely->SetText("Eger");
    boxes.Expect(IDYES);
    Form6->mentesClick(nullptr);
    rows = Rows(*Form6->Sheets);
    EXPECT_EQ(rows[0]["hely"], "Eger");
    EXPECT_EQ(rows[1]["hely"], "Budapest");

    Form6->ujClick(nullptr);
    SelectRow(*Form6, "bsorszam", "00000002");
    Form6->bsorszam->SetText("00000003");
    boxes.Expect(IDCANCEL);
    Form6->mentesClick(nullptr);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 2u);
    boxes.Expect(IDNO);
    Form6->mentesClick(nullptr);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 3u);
}

// What the editor shows after "Mentés" (a new sheet or a change to a loaded one), "Törlés" or "Új" is
// stored: closing the program asks nothing and ends. Typing after a save is unsaved work again, and
// "Igen" at the close stores it into the same sheet and ends the program.
TEST_F(SheetTest, AfterASaveClosingTheProgramAsksNothing) {
    const auto changeTheLoadedSheet = [](TScriptedBoxes &boxes) {
        SelectRow(*Form6, "bsorszam", "00000001");
        Form6->hely->SetText("Pécs"_a);
        boxes.Expect(IDYES);
        Form6->mentesClick(nullptr);
        EXPECT_EQ(Rows(*Form6->Sheets)[0]["hely"], "Pécs"_a);
    };
    struct Case {
        const char *Name;
        std::function<void(TScriptedBoxes &)> Step;
        std::vector<int> CloseAnswers; // none: the close asks nothing
    };
    const Case cases[] = {
        {"a new sheet saved", [](TScriptedBoxes &) { Save("00000002"); }, {}},
        {"a change to a loaded sheet saved", changeTheLoadedSheet, {}},
        {"a loaded sheet deleted",
         [](TScriptedBoxes &) {
             SelectRow(*Form6, "bsorszam", "00000001");
             Form6->torlesClick(nullptr);
         },
         {}},
        {"typed work dropped by Új",
         [](TScriptedBoxes &) {
             FillSheet(*Form6, "00000003");
             Form6->ujClick(nullptr);
         },
         {}},
        {"typed after a save, then saved at the close",
         [&changeTheLoadedSheet](TScriptedBoxes &boxes) {
             changeTheLoadedSheet(boxes);
             Form6->megjegyzes->SetText("utólag"_a);
         },
         {IDYES, IDYES}}, // store it; into the selected sheet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("sheet-saved");
        TScriptedBoxes boxes;
        Form6->Show();
        Save("00000001");
        Form6->ujClick(nullptr);
        c.Step(boxes);
        ExpectProgramCloses(boxes, c.CloseAnswers, *Form6);
    }
    Form6->Sheets->Open(); // closed with the program
    auto rows = Rows(*Form6->Sheets);
    Form6->Sheets->Close();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["megjegyzes"], "utólag"_a);
}

TEST_F(SheetTest, LeavingThePlaceMakesItTheDefaultPlace) {
    Form6->Show();
    Form6->hely->SetText("Pécs"_a);
    Form6->helyExit(nullptr);
    EXPECT_EQ(Form3->defaultCity, "Pécs"_a);
    Form6->ujClick(nullptr);
    EXPECT_EQ(Form6->hely->Text(), "Pécs"_a);
}

TEST_F(SheetTest, TheValidatorStopsTheSaveWithItsLines) {
    TScriptedBoxes boxes;
    Form6->Show();
    Form6->mentesClick(nullptr);
    EXPECT_TRUE(Form10->Visible());
    EXPECT_TRUE(Form6->Sheets->IsEmpty());
}

TEST_F(SheetTest, DeleteRemovesExactlyTheSelectedRows) {
    TScriptedBoxes boxes;
    Form6->Show();
    for (const char *number : {"00000001", "00000002", "00000003", "00000004"})
        Save(number);
    Form6->ujClick(nullptr);
    Form6->torlesClick(nullptr);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 4u);
    for (const char *number : {"00000001", "00000003", "00000004"})
        SelectRow(*Form6, "bsorszam", number);
    Form6->torlesClick(nullptr);
    auto rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["bsorszam"], "00000002");
    EXPECT_EQ(Form6->bsorszam->Text(), AnsiString(8, ' ')) << "the editor is cleared";
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(SheetTest, TotalsAndTheCleanUpOfEntries) {
    TScriptedBoxes boxes;
    Form6->Show();
    Form6->osszes1Click(nullptr);
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "0");
    Form6->uosszeg[0]->SetText("1200");
    Form6->uosszeg[4]->SetText("34");
    Form6->osszes1Click(nullptr);
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "1234");

    // A gap between digits: the total stops with the conversion error until the exit closes it.
    Form6->josszeg[0]->SetText("12 34");
    ASSERT_NE(Trim(Form6->josszeg[0]->Text()).find(' '), AnsiString::npos);
    EXPECT_THROW(Form6->osszes2Click(nullptr), EConvertError);
    Form6->AmountExit(Form6->josszeg[0]);
    EXPECT_EQ(Trim(Form6->josszeg[0]->Text()), "1234");
    Form6->osszes2Click(nullptr);
    EXPECT_EQ(Trim(Form6->josszegossz->Text()), "1234");

    // Thirteen digits do not fit the total: refused with a message, the old total stays.
    for (TMaskEdit *amount : Form6->uosszeg)
        amount->SetText("999999999999");
    boxes.Expect(IDOK);
    Form6->osszes1Click(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].Text.find("8999999999991"), AnsiString::npos);
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "1234");

    EXPECT_EQ(Form6->formatERA("ABC"), "ABC     ");
    EXPECT_EQ(Form6->formatERA(""), AnsiString(8, ' '));
    EXPECT_EQ(Form6->formatERA("ABCDEFGH"), "ABCDEFGH");
    Form6->bsorszam->SetText("12 34");
    Form6->bsorszamExit(nullptr);
    EXPECT_EQ(Trim(Form6->bsorszam->Text()), "1234");

    Form6->ujsorszamClick(nullptr);
    EXPECT_EQ(Form6->bsorszam->Text(), "00000001");
    Form6->ujsorszamClick(nullptr);
    EXPECT_EQ(Form6->bsorszam->Text(), "00000002");
}

// The item amounts and totals take the decimal comma as the order's amount does, and the totals add
// up in hundredths exactly, whole sums still as plain digits.
TEST_F(SheetTest, AmountsTakeTheDecimalCommaAndTotalsAddUpExactly) {
    Form6->Show();
    QApplication::setActiveWindow(Form6->Widget());
    for (TMaskEdit *box : {Form6->uosszeg[0], Form6->josszeg[8], Form6->uosszegossz})
        ExpectTheAmountRules(*box);
    Form6->uosszeg[0]->SetText("1234.5");
    Form6->uosszeg[1]->SetText("0.25");
    Form6->uosszeg[2]->SetText("100");
    Form6->osszes1Click(nullptr);
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "1334.75");
    Form6->uosszeg[1]->SetText("0.5");
    Form6->osszes1Click(nullptr);
    EXPECT_EQ(Trim(Form6->uosszegossz->Text()), "1335");
}

TEST_F(SheetTest, ARowWithABadDateLeavesTheEditorAndNamesTheRow) {
    TScriptedBoxes boxes;
    Form6->Show();
    Save("00000001");
    Save("00000002");
    Form6->loadOnScroll = false;
    ASSERT_TRUE(Form6->Sheets->Locate("bsorszam", Variant("00000002"), {}));
    Form6->Sheets->Edit();
    Form6->Sheets->FieldByName("datum")->SetAsString("2014.13.45.");
    Form6->Sheets->FieldByName("szervnev")->SetAsString("Rossz");
    Form6->Sheets->Post();
    Form6->loadOnScroll = true;
    Form6->Sheets->First();
    ASSERT_EQ(Form6->bsorszam->Text(), "00000001");
    try {
        Form6->Sheets->Next();
        FAIL() << "no error";
    } catch (const EConvertError &error) {
        EXPECT_NE(error.Message().find("00000002"), AnsiString::npos) << error.Message();
    }
    EXPECT_EQ(Form6->bsorszam->Text(), "00000001");
    EXPECT_EQ(Form6->szervnev->Text(), "Teszt Hivatal");
}

TEST_F(SheetTest, OrganisationListAddsRemovesAndLooksUpWholeNames) {
    TScriptedBoxes boxes;
    Form6->Show();
    const AnsiString skeleton = "        -        -        ";
    Form6->szervnev->SetText("O'Brien Kft ");
    Form6->szervszamlaszam->SetText("");
    ASSERT_EQ(Form6->szervszamlaszam->Text(), skeleton);
    Form6->szervujClick(nullptr);
    auto rows = Rows(*Form6->Organisations);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["szervnev"], "O'Brien Kft");
    EXPECT_EQ(rows[0]["szervszamlaszam"], skeleton);
    EXPECT_EQ(Form6->szervnev->Items().Count(), 1);
    EXPECT_EQ(Form6->szervnev->Text(), "O'Brien Kft");

    // Already listed: nothing changes, not even the account.
    Form6->szervszamlaszam->SetText("11111111-22222222-33333333");
    Form6->szervujClick(nullptr);
    rows = Rows(*Form6->Organisations);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["szervszamlaszam"], skeleton);

    // The look-up takes the name as it stands: trailing blanks find nothing.
    Form6->szervnev->SetText("O'Brien Kft ");
    Form6->szervnevChange(nullptr);
    EXPECT_EQ(Form6->szervszamlaszam->Text(), "11111111-22222222-33333333");
    Form6->szervnev->SetText("O'Brien Kft");
    Form6->szervnevChange(nullptr);
    EXPECT_EQ(Form6->szervszamlaszam->Text(), skeleton);

    Form6->szervtorlesClick(nullptr);
    EXPECT_TRUE(Form6->Organisations->IsEmpty());
    EXPECT_EQ(Form6->szervnev->Text(), "");
    EXPECT_EQ(Form6->szervnev->Items().Count(), 0);
}

TEST_F(SheetTest, FilterBoxesHidePrintedSheetsAndClearTheEditor) {
    TScriptedBoxes boxes;
    Form6->Show();
    Save("00000001");
    Save("00000002");
    Form6->loadOnScroll = false;
    ASSERT_TRUE(Form6->Sheets->Locate("bsorszam", Variant("00000001"), {}));
    Form6->Sheets->Edit();
    Form6->Sheets->FieldByName("nyomtatva")->SetAsString("Y");
    Form6->Sheets->Post();
    Form6->loadOnScroll = true;

    Form6->nyomtatott->SetChecked(true);
    EXPECT_EQ(Form6->Sheets->Filter(), "nyomtatva=''");
    auto rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["bsorszam"], "00000002");
    EXPECT_EQ(Form6->bsorszam->Text(), AnsiString(8, ' '));
    EXPECT_TRUE(Form6->Szrtsoroktrlse1->Enabled());

    // A date change counts only while "Dátum" is ticked.
    Form6->mfrom->SetDate(EncodeDate(2014, 3, 6));
    Form6->mfromChange(nullptr);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u);
    Form6->mdatum->SetChecked(true);
    EXPECT_TRUE(Rows(*Form6->Sheets).empty());
    Form6->mfrom->SetDate(EncodeDate(2014, 3, 5));
    Form6->mto->SetDate(EncodeDate(2014, 3, 5));
    Form6->mfromChange(nullptr);
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u) << "both ends count";

    // "Szűrt sorok törlése" deletes what the filter hides, after its question.
    Form6->mdatum->SetChecked(false);
    boxes.Expect(IDYES);
    Form6->Szrtsoroktrlse1Click(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Biztosan véglegesen törli az összes szűrt sort?"_a);
    Form6->nyomtatott->SetChecked(false);
    rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["bsorszam"], "00000002");
    Form6->nyomtatott->SetChecked(true);
    Form6->mdatum->SetChecked(true);

    // The settings come back on the next showing, and the filter with them.
    Form6->Close();
    Form6->Show();
    EXPECT_TRUE(Form6->nyomtatott->Checked());
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u);
    Form6->nyomtatott->SetChecked(false);
    Form6->mdatum->SetChecked(false);
    EXPECT_FALSE(Form6->Szrtsoroktrlse1->Enabled());
    EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u);
}

// A data folder that cannot be written: a sheet save and an organisation added to the list say so in
// one Hungarian message instead of the engine's error, and what was typed stays in the boxes; both
// sheet windows close although their filter cannot be stored, and the user is told. The engine's write
// failure is injected, as folder rights do not bind the superuser the tests may run as.
TEST_F(SheetTest, AnUnwritableDataFolderStopsSavesPlainlyAndNeverKeepsAWindowOpen) {
    TUnwritableDataFolder unwritable;
    TScriptedBoxes boxes;
    Form6->Show();
    Save("00000001");
    ExpectSaveRefused(*Form6->Sheets, boxes, [] {
        FillSheet(*Form6, "00000002", "777");
        Form6->mentesClick(nullptr);
    });
    ExpectSaveRefused(*Form6->Organisations, boxes, [] {
        Form6->szervnev->SetText("Új Hivatal"_a);
        Form6->szervujClick(nullptr);
    });
    auto rows = Rows(*Form6->Sheets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["bsorszam"], "00000001");
    EXPECT_EQ(Form6->bsorszam->Text(), "00000002") << "nothing typed is lost";
    EXPECT_EQ(Trim(Form6->uosszeg[0]->Text()), "777");
    EXPECT_TRUE(Form6->Organisations->IsEmpty());
    EXPECT_EQ(Form6->szervnev->Text(), "Új Hivatal"_a);

    Form12->Show();
    for (TSheetForm *form : {static_cast<TSheetForm *>(Form6), static_cast<TSheetForm *>(Form12)}) {
        SCOPED_TRACE(form->Caption());
        ExpectClosesWithoutItsSettings(*form, boxes);
    }
}

// For real, as a user without write rights (under the superuser, as the user nobody in a child process): the
// sheet files are read-only, the window still shows its sheets and organisations, a save says so
// plainly, and the window closes.
TEST_F(SheetTest, ReadOnlySheetFilesAreShownAndASaveSaysWhyItCannot) {
    RunWithoutSuperuser([&] {
        TScriptedBoxes boxes;
        Form6->Show();
        Save("00000001");
        Form6->szervnev->SetText("Meglévő Hivatal"_a);
        Form6->szervujClick(nullptr);
        CloseDroppingTypedWork(boxes, *Form6);
        TReadOnlyDataFiles readOnly({"Pf1Kieg_V2.mrv", "Pf1KiegSzerv.mrv"});
        Form6->Show();
        EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u);
        EXPECT_EQ(Form6->szervnev->Items().Count(), 1);
        FillSheet(*Form6, "00000002");
        const std::size_t before = boxes.Shown().size();
        boxes.Expect(IDOK);
        Form6->mentesClick(nullptr);
        ASSERT_EQ(boxes.Shown().size(), before + 1);
        EXPECT_NE(boxes.Shown().back().Text.find("nem írható"_a), AnsiString::npos)
            << boxes.Shown().back().Text;
        EXPECT_EQ(Rows(*Form6->Sheets).size(), 1u);
        EXPECT_EQ(Form6->bsorszam->Text(), "00000002");
        boxes.Expect(IDNO); // the sheet that could not be saved is dropped
        Form6->Close();
        EXPECT_FALSE(Form6->Visible());
    });
}

} // namespace

namespace {

// A save started by Ctrl+M leaves no box: the sheet is stored as it is when the box is left before the
// save, its amounts without blanks or a trailing point, its number without blanks, its codes filled up.
TEST_F(SheetTest, ASaveWithoutLeavingABoxStoresWhatLeavingItMakes) {
    ExpectSavedAsIfLeft([]() -> TForm & { return *Form6; }, [] { FillSheet(*Form6, "77"); },
                        []() -> TDataSet & { return *Form6->Sheets; },
                        {{"item amount", []() -> TWinControl & { return *Form6->uosszeg[0]; }, "1234,"},
                         {"total", []() -> TWinControl & { return *Form6->josszegossz; }, "1234,"},
                         {"sheet number", []() -> TWinControl & { return *Form6->bsorszam; }, "12 34"},
                         {"item code", []() -> TWinControl & { return *Form6->jCode[0]; }, "CD"}});
}

} // namespace
