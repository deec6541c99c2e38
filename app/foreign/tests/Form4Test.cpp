// TForm4 on real files: first show, the save paths and stored forms, the certificate's fax number,
// deleting, the validator, the loader on a damaged row, the running number, the filters with their
// memory and the deletion of filtered rows, and sorting by title clicks.
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QTest>

#include "Application.h"
#include "Buttons.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "EngineProbe.h"
#include "Foreignfixture.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Vcl.h"

namespace {

using TRow = std::map<AnsiString, AnsiString>;

// Drives the order window through its controls and handlers and checks the editor's boxes, the
// stored rows and the message boxes against each other. A typical path fills the editor or selects
// a row, calls a handler such as mentesClick and reads the table back through Rows. The forms are
// globals, so the selected rows, loadOnScroll and the ticked filters carry over from one step of a
// test to the next. Answers are queued on TScriptedBoxes before the step that asks, and are used
// up in that order. The filter tests work on rows appended straight to the table, so they can hold
// values the editor would not store.
TEST_F(ForeignTest, FirstShowCreatesTheFiveFilesAndStartsWithAnEmptyOrder) {
    EXPECT_TRUE(Form3->BitBtn2->Enabled());
    Form3->Button2Click(nullptr);
    ASSERT_TRUE(Form4->Visible());
    EXPECT_EQ(Form4->Caption(), "Deviza átutalási megbízás"_a);
    EXPECT_EQ(Form4->WindowState(), wsMaximized);
    for (const char *file :
         {"deviza.mrv", "dmegbizo.mrv", "dkedvezmenyezett.mrv", "dugyintezo.mrv", "dbanklist.mrv"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    // The vectors are compared pair by pair, so a field that is renamed, moved or resized fails
    // here. The widths fit the masks: a full ktgszamlaszam is three groups of 8 with two hyphens,
    // 26 characters.
    std::vector<std::pair<AnsiString, Integer>> orders = {
        {"sorszam", 16},       {"ugyintezo", 100},     {"megbizoszamlaszam", 31},
        {"megbizonev", 148},   {"kedvszamlaszam", 35}, {"kedvnev", 148},
        {"kedvbanknev", 148},  {"swiftkod", 11},       {"kozlendo", 185},
        {"ktgszamlaszam", 26}, {"szdevizanem", 3},     {"igazolas", 1},
        {"faxszam", 10},       {"mdevizanem", 3},      {"osszegsz", 19},
        {"osszegb", 300},      {"udevizanem", 3},      {"mjogcimkod", 3},
        {"korszagkod", 2},     {"fizetesmod", 15},     {"ktgmod", 15},
        {"valutanap", 15},     {"hely", 23},           {"datum", 15},
        {"nyomtatva", 1}};
    EXPECT_EQ(StoredFields("deviza.mrv", "megbizas"), orders);
    EXPECT_EQ(StoredFields("dmegbizo.mrv", "megbizo").size(), 7u);
    EXPECT_EQ(StoredFields("dkedvezmenyezett.mrv", "kedvezmenyezett").size(), 7u);
    EXPECT_EQ(StoredFields("dugyintezo.mrv", "DBDugyintezo"),
              (std::vector<std::pair<AnsiString, Integer>>{{"nev", 76}}));
    EXPECT_EQ(StoredFields("dbanklist.mrv", "DBDbanklist"),
              (std::vector<std::pair<AnsiString, Integer>>{{"nev", 148}, {"swift", 11}}));

    EXPECT_EQ(Form4->fizetesmod->Text(), "D: dev. forg.");
    EXPECT_EQ(Form4->hely->Text(), Form3->defaultCity);
    // The value date starts two days after the order date: 2014.01.31. plus 2 is 2014.02.02., a
    // Sunday, so weekends are not skipped.
    EXPECT_EQ(Form4->valutanap->Date(), EncodeDate(2014, 2, 2));
    EXPECT_EQ(Form4->datum->Date(), EncodeDate(2014, 1, 31));
    // An empty account box still returns its mask, 29 characters of blanks and hyphens, so
    // comparing its text with "" does not tell whether it was filled in.
    EXPECT_EQ(Form4->megbizoszamlaszam->Text(), "  -        -        -        ");
    EXPECT_FALSE(Form4->faxszam->Enabled());
    for (TComboBox *list : {Form4->megbizonev, Form4->kedvnev, Form4->ugyintezo, Form4->kedvbanknev})
        EXPECT_EQ(list->Items().Count(), 0);
    // The menu item that deletes filtered rows is off as long as no filter is ticked.
    EXPECT_FALSE(Form4->Szrtsoroktrlse1->Enabled());
    EXPECT_TRUE(Form4->loadOnScroll);
}

// With no row selected there is nothing to change, so mentesClick appends without a box. The
// values typed here differ from plain text on purpose: trailing blanks, an empty masked box and an
// unticked certificate each have their own stored form.
TEST_F(ForeignTest, SaveAppendsWithoutAQuestionAndStoresTheTextsInTheirForms) {
    TScriptedBoxes boxes;
    Form4->Show();
    FillEditor(*Form4);
    Form4->sorszam->SetText("12  ");
    Form4->ugyintezo->SetText("  Kiss Anna   ");
    Form4->igazolas->SetChecked(false);
    Form4->ktgszamlaszam->SetText("");
    Form4->mentesClick(nullptr);

    auto rows = Rows(*Form4->Orders);
    ASSERT_EQ(rows.size(), 1u);
    TRow &row = rows[0];
    EXPECT_EQ(row["sorszam"], "12  ") << "the order number is kept as typed";
    EXPECT_EQ(row["ugyintezo"], "  Kiss Anna") << "leading blanks stay, trailing ones go";
    EXPECT_EQ(row["megbizoszamlaszam"], "12-12345678-12345678-12345678");
    // The emptied box gives 8 blanks, a hyphen, 8 blanks, a hyphen and 8 blanks. Trailing blanks
    // are cut, so the last group goes and 18 of the 26 characters are stored.
    EXPECT_EQ(row["ktgszamlaszam"], "        -        -");
    EXPECT_EQ(row["osszegsz"], "1234.56");
    // The whole part is spelled out and the fraction follows as hundredths: 1234.56 gives the
    // words of 1234 and then 56/100.
    EXPECT_EQ(row["osszegb"], "EGYEZERKETTŐSZÁZHARMINCNÉGY 56/100"_a);
    EXPECT_EQ(row["igazolas"], "0");
    EXPECT_EQ(row["faxszam"], "");
    EXPECT_EQ(row["valutanap"], "2014.02.02.");
    EXPECT_EQ(row["datum"], "2014.01.31.");
    EXPECT_EQ(row["fizetesmod"], "D: dev. forg.");
    EXPECT_EQ(row["ktgmod"], "SHA: osztott");
    // A new order stores an empty print flag, not a letter for "no"; the filter for unprinted
    // orders has to accept this value.
    EXPECT_EQ(row["nyomtatva"], "");
    EXPECT_EQ(row["mjogcimkod"], "");
    EXPECT_EQ(row["korszagkod"], "");
    // The editor holds a new order, no row is selected.
    EXPECT_EQ(Form4->sorszam->Text(), "");
    EXPECT_EQ(Form4->DBGrid1->SelectedRows().Count(), 0);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ForeignTest, SaveWithRowsSelectedAsksAndYesChangesTheLoadedRow) {
    TScriptedBoxes boxes;
    SaveOrders({"Első", "Második"});
    Rows(*Form4->Orders); // nothing moves the editor
    // Cancel: nothing written.
    SelectRow("megbizonev", "Első"_a);
    EXPECT_EQ(Form4->megbizonev->Text(), "Első"_a) << "moving to a row loads it";
    Form4->megbizonev->SetText("Első, javítva"_a);
    boxes.Expect(IDCANCEL);
    Form4->mentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Módosítja az aktuálisan kijelölt megbízást?"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Kérdés"_a);
    // The low four bits of the flags hold the button set; the icon and the default button sit in
    // higher bits and are masked out, so they do not affect the comparison.
    EXPECT_EQ(boxes.Shown().back().Flags & 0xF, static_cast<unsigned>(MB_YESNOCANCEL));
    EXPECT_EQ(Rows(*Form4->Orders)[0]["megbizonev"], "Első"_a);

    // Yes: the row the editor was loaded from changes, although the cursor moved on meanwhile.
    Form4->loadOnScroll = false;
    ASSERT_TRUE(Form4->Orders->Locate("megbizonev", Variant("Második"_a), {}));
    Form4->loadOnScroll = true;
    boxes.Expect(IDYES);
    Form4->mentesClick(nullptr);
    auto rows = Rows(*Form4->Orders);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["megbizonev"], "Első, javítva"_a);
    EXPECT_EQ(rows[1]["megbizonev"], "Második"_a);
    EXPECT_EQ(Form4->DBGrid1->SelectedRows().Count(), 0);

    // No: appended.
    SelectRow("megbizonev", "Második"_a);
    Form4->megbizonev->SetText("Harmadik");
    boxes.Expect(IDNO);
    Form4->mentesClick(nullptr);
    rows = Rows(*Form4->Orders);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["megbizonev"], "Második"_a);
    EXPECT_EQ(rows[2]["megbizonev"], "Harmadik");
}

// What the editor shows after "Mentés" (a new order or a change to a loaded one), "Törlés" or "Új" is
// stored: closing the program asks nothing and ends. Typing afterwards is unsaved work again.
TEST_F(ForeignTest, AfterASaveClosingTheProgramAsksNothing) {
    // Step brings the editor into one state, and Asks tells whether closing from that state has to
    // put the question about unsaved work.
    struct Case {
        const char *Name;
        std::function<void(TScriptedBoxes &)> Step;
        bool Asks;
    };
    const Case cases[] = {
        {"a new order saved", [](TScriptedBoxes &) { SaveOrders({"Második"}); }, false},
        {"a change to a loaded order saved",
         [](TScriptedBoxes &boxes) {
             SelectRow("megbizonev", "Első"_a);
             Form4->megbizonev->SetText("Első, javítva"_a);
             boxes.Expect(IDYES);
             Form4->mentesClick(nullptr);
             EXPECT_EQ(Rows(*Form4->Orders)[0]["megbizonev"], "Első, javítva"_a);
         },
         false},
        {"a loaded order deleted",
         [](TScriptedBoxes &) {
             SelectRow("megbizonev", "Első"_a);
             Form4->torlesClick(nullptr);
         },
         false},
        {"typed work dropped by Új",
         [](TScriptedBoxes &) {
             FillEditor(*Form4, "Begépelt"_a);
             Form4->ujClick(nullptr);
         },
         false},
        {"typed after a save",
         [](TScriptedBoxes &) {
             SelectRow("megbizonev", "Első"_a);
             Form4->kozlendo->SetText("utólag"_a);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The old run has to end first. The assignment alone would construct the new run before it
        // destroyed the old one, and two would exist at the same time.
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("foreign-saved");
        TScriptedBoxes boxes;
        SaveOrders({"Első"});
        c.Step(boxes);
        // Where a question is due, one IDNO is passed as its answer, so the program closes without
        // saving; otherwise the list of answers is empty.
        ExpectProgramCloses(boxes, c.Asks ? std::vector<int>{IDNO} : std::vector<int>{}, *Form4);
    }
}

TEST_F(ForeignTest, UntickingTheCertificateStoresNoFaxNumber) {
    TScriptedBoxes boxes;
    Form4->Show();
    FillEditor(*Form4);
    Form4->igazolas->SetChecked(true);
    EXPECT_TRUE(Form4->faxszam->Enabled());
    Form4->faxszam->SetText("1234567");
    Form4->mentesClick(nullptr);
    EXPECT_EQ(Rows(*Form4->Orders)[0]["faxszam"], "1234567");

    // 17 is the order number FillEditor puts in, as this test types none of its own.
    SelectRow("sorszam", "17");
    EXPECT_TRUE(Form4->igazolas->Checked());
    EXPECT_EQ(Form4->faxszam->Text(), "1234567");
    // Unticking empties the fax box at once, before any save. Disabling it alone would leave
    // 1234567 in the editor.
    Form4->igazolas->SetChecked(false);
    EXPECT_EQ(Form4->faxszam->Text(), "");
    EXPECT_FALSE(Form4->faxszam->Enabled());
    boxes.Expect(IDYES);
    Form4->mentesClick(nullptr);
    auto row = Rows(*Form4->Orders)[0];
    EXPECT_EQ(row["igazolas"], "0");
    EXPECT_EQ(row["faxszam"], "");
}

TEST_F(ForeignTest, TorlesDeletesTheSelectedRowsAndCtrlDeleteAsksFirst) {
    TScriptedBoxes boxes;
    SaveOrders({"A", "B", "C", "D", "E"});
    // SelectRow adds to the selection instead of replacing it, so after three rounds A, C and D
    // are selected together and one call deletes all three.
    for (const char *payer : {"A", "C", "D"})
        SelectRow("megbizonev", payer);
    Form4->torlesClick(nullptr);
    auto rows = Rows(*Form4->Orders);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["megbizonev"], "B");
    EXPECT_EQ(rows[1]["megbizonev"], "E");
    // The editor was showing D, the row selected last. With that row deleted the editor is emptied
    // and does not load a neighbour.
    EXPECT_EQ(Form4->megbizonev->Text(), "");
    EXPECT_TRUE(boxes.Shown().empty()) << "the button asks nothing";

    // Ctrl+Delete in the grid asks; Cancel keeps both rows, OK deletes both.
    SelectRow("megbizonev", "B");
    SelectRow("megbizonev", "E");
    Form4->DBGrid1->SetFocus();
    // Both answers are queued up front: the first key press takes IDCANCEL, the second IDOK.
    boxes.Expect(IDCANCEL);
    boxes.Expect(IDOK);
    // The key press is sent to the child that holds the focus inside the grid. focusWidget returns
    // null when no child has it, and then the grid widget itself gets the key.
    QWidget *grid = Form4->DBGrid1->Widget()->focusWidget() ? Form4->DBGrid1->Widget()->focusWidget()
                                                            : Form4->DBGrid1->Widget();
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    // Cancel keeps the selection as well as the rows: the second key press deletes both without
    // selecting them again.
    EXPECT_EQ(Rows(*Form4->Orders).size(), 2u);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, "Törli az összes kijelölt rekordot?"_a);
    EXPECT_TRUE(Form4->Orders->IsEmpty());
}

TEST_F(ForeignTest, TheValidatorStopsASaveAndListsWhatIsMissing) {
    TScriptedBoxes boxes;
    Form4->Show();
    FillEditor(*Form4);
    Form4->megbizoszamlaszam->SetText("");
    // The amount is filled in but zero, so it is reported under "Hiba:" and not among the missing
    // boxes, where the emptied account number appears.
    Form4->osszegsz->SetText("0.00");
    Form4->mentesClick(nullptr);
    EXPECT_TRUE(Form4->Orders->IsEmpty());
    ASSERT_TRUE(Form10->Visible());
    AnsiString listed = Form10->errorlist->Text();
    EXPECT_NE(listed.find("-Megbízó számlaszáma"_a), AnsiString::npos) << listed;
    EXPECT_NE(listed.find("Hiba:\r\n-A megbízás összege nem lehet nulla!"_a), AnsiString::npos) << listed;

    Form4->megbizoszamlaszam->SetText("12-12345678-12345678-12345678");
    // An amount without a leading zero is accepted, and one half counts as not zero.
    Form4->osszegsz->SetText(".5");
    Form4->mentesClick(nullptr);
    // The error window is still open from the refused save; a save that passes the validator has
    // to hide it.
    EXPECT_FALSE(Form10->Visible());
    EXPECT_EQ(Rows(*Form4->Orders).size(), 1u);
}

TEST_F(ForeignTest, ARowThatCannotBeLoadedLeavesTheEditorAndNeverStopsTheShow) {
    TScriptedBoxes boxes;
    Form4->Show();
    // The row goes straight into the table, past the validator and the date boxes. Month 13 and
    // day 45 make no date, so converting the stored text fails.
    AppendRow(*Form4->Orders, {{"sorszam", "rossz"}, {"valutanap", ""}, {"datum", "2014.13.45."}});
    SaveOrders({"Jó"});
    Form4->Close();
    Form4->Show(); // the damaged row is the first one: the show completes all the same
    EXPECT_TRUE(Form4->Visible());
    EXPECT_EQ(Form4->sorszam->Text(), "");
    SelectRow("megbizonev", "Jó"_a);
    EXPECT_EQ(Form4->sorszam->Text(), "17");
    // During a show the failed load is swallowed, but a move to the row afterwards passes the
    // exception to the caller. The load must not leave half of the damaged row behind: number and
    // payer are still those of the last good row.
    EXPECT_THROW(Form4->Orders->First(), EConvertError);
    EXPECT_EQ(Form4->sorszam->Text(), "17") << "the editor keeps the row it showed";
    EXPECT_EQ(Form4->megbizonev->Text(), "Jó"_a);
}

TEST_F(ForeignTest, ThePlusBesideTheNumberGivesTheUnpaddedRunningNumber) {
    Form4->Show();
    Form4->ujsorszamClick(nullptr);
    EXPECT_EQ(Form4->sorszam->Text(), "1");
    // The second click gives 2 although no order was saved in between, so the number does not come
    // from the stored rows.
    Form4->ujsorszamClick(nullptr);
    EXPECT_EQ(Form4->sorszam->Text(), "2");
}

// The stored rows differ in print flag and date so that each filter, and both together, leaves a
// different set. Changing one row changes the expected lists of both tests below.
class ForeignFilterTest : public ForeignTest {
protected:
    // A printed on 2013.12.31., B never printed (the flag never written) on 2014.01.05., C unprinted
    // on 2013.12.31., D unprinted without a date.
    void StoreFourOrders() {
        Form4->Show();
        AppendRow(
            *Form4->Orders,
            {{"sorszam", "A"}, {"valutanap", "2014.01.01."}, {"nyomtatva", "Y"}, {"datum", "2013.12.31."}});
        AppendRow(*Form4->Orders, {{"sorszam", "B"}, {"valutanap", "2014.01.01."}, {"datum", "2014.01.05."}});
        AppendRow(
            *Form4->Orders,
            {{"sorszam", "C"}, {"valutanap", "2014.01.01."}, {"nyomtatva", ""}, {"datum", "2013.12.31."}});
        // Without a date this row lies outside every date range, so it shows while the date filter
        // is off and is missing as soon as that is on.
        AppendRow(*Form4->Orders, {{"sorszam", "D"}, {"valutanap", "2014.01.01."}, {"nyomtatva", ""}});
        // E is printed and dated 2014.01.02.: the print filter hides it, and so does a range that
        // ends on 2013.12.31. Together with A it makes the two printed rows that the deletion test
        // removes.
        AppendRow(
            *Form4->Orders,
            {{"sorszam", "E"}, {"valutanap", "2014.01.01."}, {"nyomtatva", "Y"}, {"datum", "2014.01.02."}});
        Form4->ujClick(nullptr);
    }
    // Walks the table as currently filtered, so the result holds the visible orders' numbers in
    // table order.
    std::vector<AnsiString> Shown() {
        std::vector<AnsiString> numbers;
        for (auto &row : Rows(*Form4->Orders))
            numbers.push_back(row["sorszam"]);
        return numbers;
    }
};

TEST_F(ForeignFilterTest, PrintedAndDateFiltersShowTheRightOrders) {
    StoreFourOrders();
    Form4->nyomtatott->SetChecked(true);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"B", "C", "D"})) << "an unwritten flag is not printed";
    EXPECT_TRUE(Form4->Szrtsoroktrlse1->Enabled());

    Form4->nyomtatott->SetChecked(false);
    // From and to are the same day, and the orders of that day still show, so both ends belong to
    // the range.
    Form4->mfrom->SetDate(EncodeDate(2013, 12, 31));
    Form4->mto->SetDate(EncodeDate(2013, 12, 31));
    Form4->mdatum->SetChecked(true);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"A", "C"}));
    // The filters narrow each other: A and C match the date, B, C and D are unprinted, and C alone
    // is in both.
    Form4->nyomtatott->SetChecked(true);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"C"}));
    // A changed date applies at once while the date filter is on.
    Form4->mto->SetDate(EncodeDate(2014, 1, 31));
    // The same handler is called after a change of either date, so it has to read both again. From
    // 2013.12.31. to 2014.01.31. the dates admit A, B, C and E; the print filter then drops A and
    // E.
    Form4->mfromChange(nullptr);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"B", "C"}));
    Form4->mfrom->SetDate(EncodeDate(2014, 2, 1));
    Form4->mfromChange(nullptr);
    EXPECT_TRUE(Shown().empty()) << "from after to";
    // With no row left to show, the editor is empty instead of keeping the last order.
    EXPECT_EQ(Form4->sorszam->Text(), "");

    // The settings come back with the next show.
    Form4->Close();
    // The box is unticked while the window is closed, so the tick seen after Show can only come
    // from the remembered settings and not from the control itself.
    Form4->nyomtatott->SetChecked(false);
    Form4->Show();
    EXPECT_TRUE(Form4->nyomtatott->Checked());
    EXPECT_TRUE(Form4->mdatum->Checked());
    EXPECT_EQ(Form4->mfrom->Date(), EncodeDate(2014, 2, 1));
    EXPECT_TRUE(Shown().empty());
    Form4->mdatum->SetChecked(false);
    Form4->nyomtatott->SetChecked(false);
    EXPECT_FALSE(Form4->Szrtsoroktrlse1->Enabled());
    EXPECT_EQ(Shown().size(), 5u);
}

// The rows deleted are the ones the filter hides, not the ones on the screen: with the print
// filter on, the printed A and E go and B, C and D stay.
TEST_F(ForeignFilterTest, DeletingFilteredRowsAsksAndRemovesEveryHiddenRow) {
    TScriptedBoxes boxes;
    StoreFourOrders();
    Form4->nyomtatott->SetChecked(true);
    boxes.Expect(IDNO);
    Form4->Szrtsoroktrlse1Click(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Biztosan véglegesen törli az összes szűrt sort?"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Kérdés"_a);
    // The hidden rows can be counted only with the filter off; all five are still there after No.
    Form4->nyomtatott->SetChecked(false);
    EXPECT_EQ(Shown().size(), 5u);

    Form4->nyomtatott->SetChecked(true);
    SelectRow("sorszam", "C"); // loaded into the editor; the deletion clears it and loads nothing
    boxes.Expect(IDYES);
    Form4->Szrtsoroktrlse1Click(nullptr);
    EXPECT_EQ(Form4->sorszam->Text(), "");
    // If loading stayed switched off after the deletion, later moves in the grid would no longer
    // fill the editor.
    EXPECT_TRUE(Form4->loadOnScroll);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"B", "C", "D"}));
    Form4->nyomtatott->SetChecked(false);
    EXPECT_EQ(Shown(), (std::vector<AnsiString>{"B", "C", "D"})) << "both printed rows are gone";
}

TEST_F(ForeignTest, TitleClicksSortAscendingDescendingAndTheIndexStays) {
    SaveOrders({"B", "A", "C"});
    Form4->loadOnScroll = false;
    for (const char *payer : {"B", "A", "C"}) {
        ASSERT_TRUE(Form4->Orders->Locate("megbizonev", Variant(AnsiString(payer)), {}));
        Form4->Orders->Edit();
        // Each order gets its payer's letter as its number. The rows lie as B, A, C, so neither
        // sort direction matches the order in which they were stored.
        Form4->Orders->FieldByName("sorszam")->SetAsString(payer);
        Form4->Orders->Post();
    }
    Form4->loadOnScroll = true;
    TColumn *number = Form4->DBGrid1->Columns()[0];
    TColumn *place = Form4->DBGrid1->Columns()[20];
    // Grid columns do not follow the field positions: hely is column 20 here but field 22 in the
    // table. The check stops the test if the columns are rearranged.
    ASSERT_EQ(place->FieldName(), "hely");
    // "v" marks ascending and "^" descending; a further click on the same title switches between
    // the two, so the third click is back at ascending.
    const char *captions[] = {"Sorszám v", "Sorszám ^", "Sorszám v"};
    const char *indexes[] = {"sorszam_ASC", "sorszam_DES", "sorszam_ASC"};
    for (int click = 0; click < 3; ++click) {
        Form4->DBGrid1TitleClick(number);
        EXPECT_EQ(TTableSortAccess(*Form4->Table1).IndexName(), indexes[click]);
        EXPECT_EQ(number->Title().Caption(), Utf8ToAnsi(captions[click]));
        EXPECT_TRUE(number->Title().Font().Style().Contains(fsBold));
    }
    Form4->Orders->First();
    EXPECT_EQ(Form4->sorszam->Text(), "A");
    // This fourth click turns the sort to descending. First then loads C, so the editor shows that
    // the rows really changed their order and not just the title.
    Form4->DBGrid1TitleClick(number);
    Form4->Orders->First();
    EXPECT_EQ(Form4->sorszam->Text(), "C");
    // A click on another title starts that column ascending and takes the mark and the bold type
    // off the previous one.
    Form4->DBGrid1TitleClick(place);
    EXPECT_EQ(number->Title().Caption(), "Sorszám"_a);
    EXPECT_FALSE(number->Title().Font().Style().Contains(fsBold));
    EXPECT_EQ(place->Title().Caption(), "Hely v");
    Form4->Close();
    // The file is read after the window has closed. The last sort was by hely, so the descending
    // index on the number has to outlive both the change of column and the close.
    auto stored = StoredIndexNames("deviza.mrv", "megbizas");
    EXPECT_NE(std::find(stored.begin(), stored.end(), "sorszam_DES"), stored.end());
}

} // namespace
