// TForm9 over version-1.0 KT-03 data: first start, the row loader, "Új" clearing before the reopen,
// a row that cannot be loaded, filter memory under slot 4, sorting, the read-only commands, the
// organisation list and the running number.
#include <filesystem>

#include "Buttons.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Fields.h"
#include "Ktfixture.h"
#include "Numtext.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Unit3.h"
#include "Unit9.h"
#include "Vcl.h"

namespace {

// Drives Form9 through its controls and event handlers and checks the outcome in three places: the
// editor boxes, the rows of its two tables and the settings read through Form3. A stored row
// reaches the editor when the cursor moves, so the tests add rows first and then call First, Last
// or Next to make the form load one. Within a test the order of steps matters, because later
// checks build on the current row, the sort order or the counter that earlier steps left behind.
TKtRow Document(const AnsiString &serial, const AnsiString &date) {
    return {{"bsorszam", serial},
            {"szervnev", "Hivatal"},
            {"szervszamlaszam", "12345678-87654321-11112222"},
            {"hivatkozasiszam", "1234"},
            {"ev", "13"},
            {"megjegyzes", "Megjegyzés"_a},
            {"hely", "Szeged"},
            {"datum", date},
            {"osszeg1", "-500"},
            {"zaras1", "X"},
            {"zaras2", "x"},
            {"zaras3", " X"},
            {"nyitas1", "Y"},
            {"nyitas10", "X"}};
}

} // namespace

TEST_F(KtTest, Kt03FirstStartCreatesItsFilesAndShowsAnEmptyEditor) {
    EXPECT_TRUE(Form3->BitBtn6->Enabled());
    // Set before the click, because the opened editor takes its place from it: the check on hely
    // below expects "Eger".
    Form3->defaultCity = "Eger";
    Form3->BitBtn6Click(nullptr);
    EXPECT_TRUE(Form9->Visible());
    EXPECT_EQ(Form9->Caption(), "Kötelezettségvállalás hivatkozás módosítása"_a);
    EXPECT_TRUE(std::filesystem::exists("KT03.mrv"));
    EXPECT_TRUE(std::filesystem::exists("KT03Szerv.mrv"));
    TDataSet &table = *Form9->Documents;
    // An assertion that stops the test, since the loop below indexes the fields up to 68. The
    // positions pin the field order too: numbered fields come in blocks of ten, so alszam1 at 8
    // puts AHT1 at 18, and nyitas10 at 67 leaves 68 for nyomtatva.
    ASSERT_EQ(table.FieldCount(), 69);
    struct {
        int index;
        const char *name;
        Integer size;
    } fields[] = {{0, "bsorszam", 8},  {5, "megjegyzes", 96}, {6, "hely", 30},     {7, "datum", 15},
                  {8, "alszam1", 2},   {18, "AHT1", 6},       {38, "osszeg1", 12}, {48, "zaras1", 1},
                  {67, "nyitas10", 1}, {68, "nyomtatva", 1}};
    for (const auto &f : fields) {
        EXPECT_EQ(table.Fields()[f.index]->FieldName(), f.name);
        EXPECT_EQ(table.Fields()[f.index]->Size(), f.size) << f.name;
    }
    EXPECT_EQ(Form9->Organisations->FieldCount(), 2);
    // The empty serial box reads as eight blanks, not as an empty string. A serial of seven digits
    // therefore comes back with one blank after it, as in "0000001 ".
    EXPECT_EQ(Form9->bsorszam->Text(), "        ");
    EXPECT_EQ(Form9->hely->Text(), "Eger");
    EXPECT_EQ(Form9->datum->Date(), EncodeDate(2014, 1, 31));
    for (TControl *control : std::initializer_list<TControl *>{Form9->bsorszam, Form9->megjegyzes,
                                                               Form9->szervnev, Form9->szervuj, Form9->Panel2,
                                                               Form9->mentes, Form9->uj, Form9->CheckBox2})
        EXPECT_FALSE(control->Enabled());
    EXPECT_TRUE(Form9->nyomtat->Enabled());
}

TEST_F(KtTest, Kt03LoaderAndNewClearingBeforeTheReopen) {
    Form9->Show();
    AddStored(*Form9, Document("0000001", "2014.01.10."));
    AddStored(*Form9, Document("0000002", "2014.01.11."));
    AddStored(*Form9, Document("12345678", "2014.01.12."));
    Form9->Documents->Last();
    EXPECT_EQ(Form9->bsorszam->Text(), "12345678") << "a stored serial of 8 shows whole";
    Form9->Documents->First();
    EXPECT_EQ(Form9->bsorszam->Text(), "0000001 ");
    // The amount is right-aligned to the 12 characters of its field: eight blanks and the four of
    // "-500".
    EXPECT_EQ(Form9->osszeg[1]->Text(), "        -500");
    EXPECT_EQ(Form9->megjegyzes->Text(), "Megjegyzés"_a);
    // Only an exact "X" ticks a box. The row also holds "x", " X" and "Y", and those three stay
    // unticked.
    EXPECT_TRUE(Form9->zaras[1]->Checked());
    EXPECT_FALSE(Form9->zaras[2]->Checked());
    EXPECT_FALSE(Form9->zaras[3]->Checked());
    EXPECT_FALSE(Form9->nyitas[1]->Checked());
    EXPECT_TRUE(Form9->nyitas[10]->Checked());
    EXPECT_EQ(Form9->datum->Date(), EncodeDate(2014, 1, 10));

    // "Új" clears first and reopens without loading: the editor stays empty on the first row.
    Form9->Documents->Next();
    // Being on the second row with a selection makes the checks below telling: the reopen has to
    // bring the cursor back to "0000001" and the selection count has to drop to 0.
    Form9->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form9->ujClick(nullptr);
    EXPECT_EQ(Form9->bsorszam->Text(), "        ");
    EXPECT_FALSE(Form9->nyitas[10]->Checked());
    EXPECT_EQ(Form9->datum->Date(), EncodeDate(2014, 1, 31));
    EXPECT_TRUE(Form9->loadOnScroll);
    EXPECT_EQ(Form9->DBGrid1->SelectedRows().Count(), 0);
    EXPECT_EQ(Form9->Documents->FieldByName("bsorszam")->AsString(), "0000001");

    // A row whose date does not parse changes no control; a row without a date shows with an empty
    // date box.
    AddStored(*Form9, Document("0000003", "2014.13.45."));
    // Puts "0000001" in the editor first, so a load that broke off halfway would show. The error
    // comes out of Last itself, because the loader runs inside the cursor move.
    Form9->Documents->First();
    EXPECT_THROW(Form9->Documents->Last(), EConvertError);
    EXPECT_EQ(Form9->bsorszam->Text(), "0000001 ");
    AddStored(*Form9, Document("0000004", ""));
    Form9->Documents->First();
    Form9->Documents->Last();
    EXPECT_EQ(Form9->bsorszam->Text(), "0000004 ");
    EXPECT_TRUE(Form9->datum->Empty());
}

TEST_F(KtTest, Kt03FilterMemoryUsesSlotFourAndSortingKeepsItsIndexes) {
    Form9->Show();
    AddStored(*Form9, Document("1", "2014.01.10."));
    Form9->mfrom->SetDate(EncodeDate(2014, 1, 1));
    Form9->mdatum->SetChecked(true);
    // The dates are compared as text, which works because year, month and day have fixed widths in
    // that order. The test sets only the lower bound; the upper one is the form's own.
    EXPECT_EQ(Form9->Documents->Filter(), "datum>='2014.01.01.' and datum<='2014.01.31.'");
    Form9->Close();
    EXPECT_EQ(Form3->ConfigText("filter4d"), "Y");
    EXPECT_EQ(Form3->ConfigText("filter4f"), "2014.01.01.");
    EXPECT_EQ(Form3->ConfigText("filter3d"), "");
    // Unticked after Close has stored the filter, so only reading the settings back in Show can
    // tick it again.
    Form9->mdatum->SetChecked(false);
    Form9->Show();
    EXPECT_TRUE(Form9->mdatum->Checked());
    EXPECT_EQ(Form9->mfrom->Date(), EncodeDate(2014, 1, 1));

    TColumn *name = Form9->DBGrid1->Columns()[1];
    TColumn *year = Form9->DBGrid1->Columns()[4];
    Form9->DBGrid1TitleClick(name);
    Form9->DBGrid1TitleClick(name);
    Form9->DBGrid1TitleClick(name);
    EXPECT_EQ(TTableSortAccess(*Form9->Table1).IndexName(), "szervnev_ASC");
    // Another column sorts ascending: "szervnev_ASC" is not the index of "ev".
    Form9->DBGrid1TitleClick(year);
    EXPECT_EQ(TTableSortAccess(*Form9->Table1).IndexName(), "ev_ASC");
    // The sort mark " v" goes with the sorted column: the former one gets its plain caption back.
    EXPECT_EQ(name->Title().Caption(), "Ktg.vetési szerv"_a);
    EXPECT_EQ(year->Title().Caption(), "Év v"_a);
}

TEST_F(KtTest, Kt03StoredDocumentsAreNeverChanged) {
    Form9->Show();
    AddStored(*Form9, Document("1", "2014.01.10."));
    auto before = Rows(*Form9->Documents);
    SelectRow(*Form9, "bsorszam", "1");
    // The handlers are called directly, with a row selected, so the check covers the commands
    // themselves and not just the disabled state of a button.
    Form9->mentesClick(nullptr);
    Form9->torlesClick(nullptr);
    EXPECT_EQ(Rows(*Form9->Documents), before);
}

TEST_F(KtTest, Kt03OrganisationListAndRunningNumber) {
    Form9->Show();
    Form9->szervnev->SetText("  ");
    Form9->szervujClick(nullptr);
    EXPECT_TRUE(Form9->Organisations->IsEmpty());
    AddStored(*Form9->Organisations, {{"szervnev", "ABC"}, {"szervszamlaszam", "1"}});
    AddStored(*Form9->Organisations, {{"szervnev", "ABC"}, {"szervszamlaszam", "2"}});
    // The trailing blank does not make a new name, and neither does the different account: "ABC "
    // matches the stored "ABC", so the count stays at two.
    Form9->szervnev->SetText("ABC ");
    Form9->szervszamlaszam->SetText("99999999-99999999-99999999");
    Form9->szervujClick(nullptr);
    EXPECT_EQ(Rows(*Form9->Organisations).size(), 2u);
    // Two rows share the name, and one call removes just the first of them, the one with account
    // "1".
    Form9->szervtorlesClick(nullptr);
    auto rows = Rows(*Form9->Organisations);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("szervszamlaszam"), "2");
    EXPECT_EQ(Form9->szervnev->Text(), "");
    EXPECT_EQ(Form9->szervnev->Items().Count(), 1);

    // Leaving the place makes it the default of new documents.
    Form9->hely->SetText("Vác"_a);
    Form9->helyExit(nullptr);
    EXPECT_EQ(Form3->defaultCity, "Vác"_a);
    EXPECT_EQ(Form3->ConfigText("defaultvaros"), "Vác"_a);

    // Each click raises the counter under key "4" by one and pads it to seven digits, so two
    // clicks give "0000002". A counter that is not a number throws before the box changes.
    Form9->ujsorszamClick(nullptr);
    Form9->ujsorszamClick(nullptr);
    EXPECT_EQ(Form9->bsorszam->Text(), "0000002 ");
    EXPECT_EQ(Form3->ConfigText("4"), "2");
    Form3->SetConfigText("4", "abc");
    EXPECT_THROW(Form9->ujsorszamClick(nullptr), EConvertError);
    EXPECT_EQ(Form9->bsorszam->Text(), "0000002 ");
    // A counter at 9999999 gives the first serial of 8 digits, shown whole.
    Form3->SetConfigText("4", "9999999");
    Form9->ujsorszamClick(nullptr);
    EXPECT_EQ(Form9->bsorszam->Text(), "10000000");
}
