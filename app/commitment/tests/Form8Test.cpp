// TForm8 over version-1.0 KT-02 data: first start, the row loader and its marks, the social
// organisation, a row that cannot be loaded, filters and their memory, sorting, the read-only
// commands, the name lists, the totals and the running number.
#include <filesystem>
#include <fstream>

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
#include "Unit8.h"
#include "Vcl.h"

namespace {

// A complete stored KT-02 document; the editor's mandatory values are all there.
TKtRow Document(const AnsiString &serial, const AnsiString &date, const AnsiString &printed = "") {
    // Leaves out the item amounts, the year and remainder marks and the social organisation, so a
    // test that needs one of them lays it over this row through With.
    TKtRow row{{"bsorszam", serial},
               {"osszesoldal", "01"},
               {"oldalszam", "01"},
               {"szervnev", "Régi Hivatal"_a},
               {"szervszamlaszam", "12345678-87654321-11112222"},
               {"kvszam", "KV-7"},
               {"targy", "Eszközbeszerzés"_a},
               {"hivatkozasiszam", "1234"},
               {"ev", "13"},
               {"eosszeg", "1000"},
               {"mosszeg", "1200"},
               {"hely", "Pécs"_a},
               {"datum", date},
               {"nyomtatva", printed}};
    // Version 1.0 wrote every deadline, whether the item was used or not.
    for (int n = 1; n <= 6; ++n) {
        // The field names are built from the item number: n = 3 fills ehatarido3 and mhatarido3.
        // All twelve dates can be read, so a loader error has to come from a field the test
        // changed.
        row["ehatarido" + IntToStr(n)] = "2013.05.06.";
        row["mhatarido" + IntToStr(n)] = "2013.06.07.";
    }
    return row;
}

// The row comes in by value, so the caller's copy stays as it was. A field already in the row is
// overwritten, one that is missing is added: "szervnev" replaces the name from Document, while
// "etargyevi1" is a new entry.
TKtRow With(TKtRow row, const TKtRow &changes) {
    for (const auto &[field, value] : changes)
        row[field] = value;
    return row;
}

} // namespace

TEST_F(KtTest, Kt02FirstStartCreatesItsFilesAndShowsAClearedReadOnlyEditor) {
    EXPECT_TRUE(Form3->BitBtn5->Enabled());
    // Set before the click, because opening the window clears the editor and the cleared editor
    // takes its city from here.
    Form3->defaultCity = "Győr"_a;
    Form3->BitBtn5Click(nullptr);
    EXPECT_TRUE(Form8->Visible());
    EXPECT_EQ(Form8->Caption(), "Kiadási kötelezettségvállalás bejelentés módosítása"_a);
    for (const char *file : {"KT02.mrv", "KT02Szerv.mrv", "KT02TSzerv.mrv"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    TDataSet &table = *Form8->Documents;
    // An ASSERT, since the checks below index the fields directly up to 83, the last of 84.
    ASSERT_EQ(table.FieldCount(), 84);
    EXPECT_EQ(table.Fields()[0]->FieldName(), "bsorszam");
    EXPECT_EQ(table.Fields()[0]->Size(), 8);
    EXPECT_EQ(table.Fields()[12]->FieldName(), "szervmegnev");
    EXPECT_EQ(table.Fields()[12]->Size(), 32);
    EXPECT_EQ(table.Fields()[45]->FieldName(), "eosszegossz");
    EXPECT_EQ(table.Fields()[83]->FieldName(), "nyomtatva");
    EXPECT_EQ(Form8->SocialOrganisations->FieldCount(), 1);
    // Five characters shorter than the document's own szervmegnev field of 32. The name list
    // therefore cuts names that a document could still hold in full.
    EXPECT_EQ(Form8->SocialOrganisations->Fields()[0]->Size(), 27);
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(Form8->szervnev->Items().Count(), 0);
    EXPECT_EQ(Form8->osszesoldal->Text(), "01");
    EXPECT_EQ(Form8->oldalszam->Text(), "01");
    EXPECT_EQ(Form8->hely->Text(), "Győr"_a);
    EXPECT_EQ(Form8->datum->Date(), EncodeDate(2014, 1, 31));
    // The item controls are numbered from 1 to 6 like their fields, so index 6 is the last item.
    EXPECT_EQ(Form8->mhatarido[6]->Date(), EncodeDate(2014, 1, 31));
    // The list type is spelled out because the members point to different control classes, and a
    // plain braced list would give the loop no common type to deduce.
    for (TControl *control : std::initializer_list<TControl *>{
             Form8->bsorszam, Form8->mentes, Form8->torles, Form8->uj, Form8->szervnev, Form8->szervjel,
             Form8->szervmegnev, Form8->szervmegnevuj, Form8->Panel2, Form8->CheckBox2, Form8->datum})
        EXPECT_FALSE(control->Enabled());
    // Browsing, filtering and printing stay usable while the controls that edit a document are
    // disabled.
    for (TControl *control :
         std::initializer_list<TControl *>{Form8->DBGrid1, Form8->nyomtatott, Form8->mdatum, Form8->mfrom,
                                           Form8->CheckBox1, Form8->nyomtat})
        EXPECT_TRUE(control->Enabled());
    EXPECT_TRUE(Form8->CheckBox2->Checked());
    EXPECT_TRUE(Form8->CheckBox3->Checked());
    EXPECT_TRUE(Form8->DBGrid1->ReadOnly);
}

TEST_F(KtTest, Kt02LoaderTicksOnlyExactMarksAndFollowsTheSocialOrganisation) {
    Form8->Show();
    // Year marks count as "X" and remainder marks as "M". The near misses are a small letter, a
    // leading blank, another letter, and the year mark "X" in a remainder field.
    AddStored(*Form8, With(Document("1", "2014.01.10."), {{"etargyevi1", "X"},
                                                          {"etargyevi2", "x"},
                                                          {"etargyevi3", " X"},
                                                          {"etargyevi4", "Y"},
                                                          {"emaradvany1", "M"},
                                                          {"emaradvany2", "X"},
                                                          {"mmaradvany6", "M"},
                                                          {"szervjel", "T"},
                                                          {"szervmegnev", "Egyesület"_a}}));
    AddStored(*Form8, Document("2", "2014.01.11."));
    Form8->Documents->First();
    // The serial is shown right-aligned in eight places: seven blanks and the "1".
    EXPECT_EQ(Form8->bsorszam->Text(), "       1");
    EXPECT_TRUE(Form8->etargyevi[1]->Checked());
    // Items 2 to 4 hold the near misses; item 5 has no mark in the row at all.
    for (int n : {2, 3, 4, 5})
        EXPECT_FALSE(Form8->etargyevi[n]->Checked()) << n;
    EXPECT_TRUE(Form8->emaradvany[1]->Checked());
    EXPECT_FALSE(Form8->emaradvany[2]->Checked());
    EXPECT_TRUE(Form8->mmaradvany[6]->Checked());
    EXPECT_EQ(Form8->ehatarido[1]->Date(), EncodeDate(2013, 5, 6));
    EXPECT_TRUE(Form8->szervjel->Checked());
    EXPECT_EQ(Form8->szervmegnev->Text(), "Egyesület"_a);
    for (TControl *control : std::initializer_list<TControl *>{Form8->szervmegnev, Form8->szervmegnevuj,
                                                               Form8->szervmegnevtorles})
        EXPECT_TRUE(control->Enabled());

    // Moving the cursor runs the loader. Row 2 names no social organisation and has no marks, so
    // the loader must also clear and disable what row 1 had set, not just fill in what it finds.
    Form8->Documents->Next();
    EXPECT_EQ(Form8->bsorszam->Text(), "       2");
    EXPECT_FALSE(Form8->szervjel->Checked());
    EXPECT_EQ(Form8->szervmegnev->Text(), "");
    EXPECT_FALSE(Form8->szervmegnev->Enabled());
    EXPECT_FALSE(Form8->etargyevi[1]->Checked());

    // A filter change clears the editor: the social organisation is disabled again.
    Form8->Documents->First();
    Form8->nyomtatott->SetChecked(true);
    EXPECT_FALSE(Form8->szervjel->Checked());
    EXPECT_FALSE(Form8->szervmegnevuj->Enabled());
    // Eight blanks are the cleared serial, at the same width as a loaded one.
    EXPECT_EQ(Form8->bsorszam->Text(), "        ");
}

TEST_F(KtTest, Kt02RowThatCannotBeLoadedLeavesTheEditorAndNeverStopsShowOrNew) {
    Form8->Show();
    AddStored(*Form8, Document("1", "2014.01.10."));
    // Month 13 and day 45 make no date, while the name is a good value. If the name showed up in
    // the editor, the row would have been loaded halfway.
    AddStored(*Form8, With(Document("2", "2014.13.45."), {{"szervnev", "Hibás"_a}}));
    Form8->Documents->First();
    ASSERT_EQ(Form8->szervnev->Text(), "Régi Hivatal"_a);
    // The error comes out of the cursor move itself, because the loader runs inside it. The checks
    // after it hold only if the loader converts the date before it writes the first control.
    EXPECT_THROW(Form8->Documents->Next(), EConvertError);
    EXPECT_EQ(Form8->szervnev->Text(), "Régi Hivatal"_a) << "no control takes the bad row's values";
    EXPECT_EQ(Form8->datum->Date(), EncodeDate(2014, 1, 10));

    // A bad first row: showing the window and "Új" still end with a cleared editor.
    Form8->Close();
    Form8->Show();
    // With the loader suspended, moving to the row and posting the bad date raise nothing here, so
    // the bad row is first met by Show.
    Form8->loadOnScroll = false;
    Form8->Documents->First();
    Form8->Documents->Edit();
    // Row 2 is bad already, so after this the table has no row left that can be loaded.
    Form8->Documents->FieldByName("datum")->SetAsString("rossz");
    Form8->Documents->Post();
    // Must be on again before the window is shown, or Show would pass without trying the bad row.
    Form8->loadOnScroll = true;
    Form8->Close();
    EXPECT_NO_THROW(Form8->Show());
    EXPECT_EQ(Form8->szervnev->Text(), "");
    EXPECT_EQ(Form8->osszesoldal->Text(), "01");
    EXPECT_NO_THROW(Form8->ujClick(nullptr));
}

TEST_F(KtTest, Kt02FilterTextsRowsAndMemory) {
    Form8->Show();
    AddStored(*Form8, Document("1", "2014.01.31."));
    AddStored(*Form8, Document("2", "2014.02.01."));
    AddStored(*Form8, Document("3", "2014.01.15.", "Y"));
    Form8->mfrom->SetDate(EncodeDate(2014, 1, 1));
    Form8->mto->SetDate(EncodeDate(2014, 1, 31));

    // The counts follow from the three rows: row 3 is printed and row 2 lies one day after the
    // to-date. Unprinted gives rows 1 and 2, the dates give 1 and 3, both together give row 1. Row
    // 1 is dated on the to-date itself, so the upper limit is inclusive.
    struct {
        bool printed, date;
        const char *filter;
        size_t rows;
    } cases[] = {
        {true, false, "nyomtatva=''", 2},
        {false, true, "datum>='2014.01.01.' and datum<='2014.01.31.'", 2},
        {true, true, "nyomtatva='' and datum>='2014.01.01.' and datum<='2014.01.31.'", 1},
        {false, false, "", 3},
    };
    // Both boxes are set for each case, since the form keeps the state of the case before. The
    // dates are compared as text, which works because year, month and day stand in that order with
    // leading zeros.
    for (const auto &c : cases) {
        Form8->nyomtatott->SetChecked(c.printed);
        Form8->mdatum->SetChecked(c.date);
        EXPECT_EQ(Form8->Documents->Filter(), c.filter);
        EXPECT_EQ(Rows(*Form8->Documents).size(), c.rows) << c.filter;
    }

    // A from-date after the to-date shows nothing; the editor stays cleared.
    Form8->mdatum->SetChecked(true);
    // 5 February against a to-date still at 31 January.
    Form8->mfrom->SetDate(EncodeDate(2014, 2, 5));
    // Called directly, so the check does not depend on whether setting the date in code reports a
    // change.
    Form8->mfromChange(nullptr);
    EXPECT_TRUE(Form8->Documents->IsEmpty());
    EXPECT_EQ(Form8->bsorszam->Text(), "        ");

    // Closing stores the boxes and dates under slot 3; showing restores them.
    Form8->nyomtatott->SetChecked(true);
    Form8->mfrom->SetDate(EncodeDate(2013, 5, 1));
    Form8->mto->SetDate(EncodeDate(2013, 5, 31));
    Form8->Close();
    EXPECT_EQ(Form3->ConfigText("filter3p"), "Y");
    EXPECT_EQ(Form3->ConfigText("filter3d"), "Y");
    EXPECT_EQ(Form3->ConfigText("filter3f"), "2013.05.01.");
    EXPECT_EQ(Form3->ConfigText("filter3t"), "2013.05.31.");
    // Both boxes are changed after closing, so that the ticks seen after Show must come from the
    // stored settings and not from the controls.
    Form8->nyomtatott->SetChecked(false);
    Form8->mdatum->SetChecked(false);
    Form8->Show();
    EXPECT_TRUE(Form8->nyomtatott->Checked());
    EXPECT_TRUE(Form8->mdatum->Checked());
    EXPECT_EQ(Form8->mfrom->Date(), EncodeDate(2013, 5, 1));
    EXPECT_EQ(Form8->mto->Date(), EncodeDate(2013, 5, 31));
    EXPECT_EQ(Form8->Documents->Filter(), "nyomtatva='' and datum>='2013.05.01.' and datum<='2013.05.31.'");

    // Date off: the d field is emptied, f and t are kept; the pickers come back at today.
    Form8->mdatum->SetChecked(false);
    Form8->Close();
    EXPECT_EQ(Form3->ConfigText("filter3d"), "");
    EXPECT_EQ(Form3->ConfigText("filter3f"), "2013.05.01.");
    Form8->Show();
    EXPECT_FALSE(Form8->mdatum->Checked());
    // The from-date kept in the settings is still 2013.05.01., but it is not brought back while
    // the d field is empty.
    EXPECT_EQ(Form8->mfrom->Date(), EncodeDate(2014, 1, 31));
}

TEST_F(KtTest, Kt02NewAndFilterChangesDropTheSelection) {
    Form8->Show();
    AddStored(*Form8, Document("1", "2014.01.10."));
    AddStored(*Form8, Document("2", "2014.01.11."));
    SelectRow(*Form8, "bsorszam", "1");
    SelectRow(*Form8, "bsorszam", "2");
    ASSERT_EQ(Form8->DBGrid1->SelectedRows().Count(), 2);
    // Both rows are unprinted and pass the new filter. The selection is therefore dropped by the
    // change itself, not because its rows went out of sight.
    Form8->nyomtatott->SetChecked(true);
    EXPECT_EQ(Form8->DBGrid1->SelectedRows().Count(), 0);
    EXPECT_EQ(Form8->Documents->FieldByName("bsorszam")->AsString(), "1");
    // "Dátum" unticked: moving a date changes neither the filter nor the editor.
    Form8->Documents->Next();
    // Row 2's serial, so a cleared editor or a jump back to the first row would show as a
    // difference.
    AnsiString shown = Form8->bsorszam->Text();
    Form8->mfrom->SetDate(EncodeDate(2014, 3, 1));
    Form8->mfromChange(nullptr);
    EXPECT_EQ(Form8->Documents->Filter(), "nyomtatva=''");
    EXPECT_EQ(Form8->bsorszam->Text(), shown);
}

TEST_F(KtTest, Kt02SortsByTitleClicks) {
    Form8->Show();
    AddStored(*Form8, With(Document("1", "2014.01.10."), {{"szervnev", "beta"}}));
    AddStored(*Form8, With(Document("2", "2014.01.11."), {{"szervnev", "Alfa"}}));
    AddStored(*Form8, With(Document("3", "2014.01.12."), {{"szervnev", "Gamma"}}));
    TColumn *name = Form8->DBGrid1->Columns()[3];
    TColumn *serial = Form8->DBGrid1->Columns()[0];
    // Joins the serials in table order, so one short string tells the whole sequence.
    auto order = [] {
        AnsiString names;
        for (const TKtRow &row : Rows(*Form8->Documents))
            names += row.at("bsorszam");
        return names;
    };
    Form8->DBGrid1TitleClick(name);
    EXPECT_EQ(TTableSortAccess(*Form8->Table1).IndexName(), "szervnev_ASC");
    EXPECT_EQ(name->Title().Caption(), "Ktg.vetési szerv v"_a);
    // Alfa, beta, Gamma: capitals and small letters sort together. A plain byte order would put
    // "beta" last and give "231".
    EXPECT_EQ(order(), "213");
    Form8->DBGrid1TitleClick(name);
    EXPECT_EQ(TTableSortAccess(*Form8->Table1).IndexName(), "szervnev_DES");
    EXPECT_EQ(name->Title().Caption(), "Ktg.vetési szerv ^"_a);
    EXPECT_EQ(order(), "312");
    Form8->DBGrid1TitleClick(serial);
    // A click on another column takes the arrow off the old title, so the caption has to return to
    // its bare text.
    EXPECT_EQ(name->Title().Caption(), "Ktg.vetési szerv"_a);
    EXPECT_EQ(serial->Title().Caption(), "Sorszám v"_a);
    // The indexes stay in the file: sorting again after a reopen finds them.
    Form8->Close();
    Form8->Show();
    // The last sort was by serial, so this first click on the name starts ascending again and must
    // cope with an index that already exists.
    EXPECT_NO_THROW(Form8->DBGrid1TitleClick(name));
    EXPECT_EQ(order(), "213");
}

TEST_F(KtTest, Kt02StoredDocumentsAreNeverChangedOrDeleted) {
    TScriptedBoxes boxes;
    Form8->Show();
    AddStored(*Form8, Document("1", "2014.01.10."));
    AddStored(*Form8, Document("2", "2014.01.11."));
    auto before = Rows(*Form8->Documents);
    SelectRow(*Form8, "bsorszam", "1");
    // Makes the editor differ from the stored row, so that a save would show up in the comparison
    // below.
    Form8->bsorszam->SetText("99");
    // Each command is tried twice: by its handler, which goes past the disabled button, and by a
    // click on the button itself.
    Form8->mentesClick(nullptr);
    Form8->mentes->Click();
    Form8->torlesClick(nullptr);
    Form8->torles->Click();
    EXPECT_EQ(Rows(*Form8->Documents), before);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(KtTest, Kt02NameListsCutNamesToTheirFieldAndKeepThemSingle) {
    Form8->Show();
    TDataSet &social = *Form8->SocialOrganisations;
    Form8->szervmegnev->SetText("   ");
    Form8->szervmegnevujClick(nullptr);
    EXPECT_TRUE(social.IsEmpty());

    // Thirty characters are stored as their first 27; "+" again adds nothing, "-" finds the row.
    AnsiString longName = "Társadalmi Szervezet Egyesület"_a;
    // Counts one byte per character in the ANSI text; as UTF-8 the two accented letters would make
    // it 32. The cut at 27 therefore falls between characters, after "Egyesü".
    ASSERT_EQ(longName.size(), 30u);
    Form8->szervmegnev->SetText(longName);
    Form8->szervmegnevujClick(nullptr);
    // The text in the box still has thirty characters. It has to be cut before it is compared, or
    // it would not match the stored 27 and a second row would appear.
    Form8->szervmegnevujClick(nullptr);
    ASSERT_EQ(Rows(social).size(), 1u);
    EXPECT_EQ(Rows(social)[0].at("szervmegnev"), longName.substr(0, 27));
    EXPECT_EQ(Form8->szervmegnev->Items().Count(), 1);
    Form8->szervmegnevtorlesClick(nullptr);
    EXPECT_TRUE(social.IsEmpty());

    // Two rows of one name (as version 1.0 may have stored them): "-" removes the first only.
    AddStored(social, {{"szervmegnev", "ABC"}});
    AddStored(social, {{"szervmegnev", "ABC"}});
    // The trailing blanks are ignored here, unlike in the account look-up further down.
    Form8->szervmegnev->SetText("ABC  ");
    Form8->szervmegnevtorlesClick(nullptr);
    EXPECT_EQ(Rows(social).size(), 1u);
    EXPECT_EQ(Form8->szervmegnev->Text(), "");

    // The budget organisations: a listed name keeps its stored account.
    Form8->szervnev->SetText("Hivatal  ");
    Form8->szervszamlaszam->SetText("11111111-22222222-33333333");
    Form8->szervujClick(nullptr);
    Form8->szervnev->SetText("Hivatal");
    Form8->szervszamlaszam->SetText("99999999-99999999-99999999");
    // The name is already listed without its blanks, so this adds no row and the new account is
    // not taken over.
    Form8->szervujClick(nullptr);
    auto organisations = Rows(*Form8->Organisations);
    ASSERT_EQ(organisations.size(), 1u);
    EXPECT_EQ(organisations[0].at("szervnev"), "Hivatal");
    EXPECT_EQ(organisations[0].at("szervszamlaszam"), "11111111-22222222-33333333");
    // The look-up takes the text as typed: trailing blanks find nothing.
    Form8->szervnev->SetText("Hivatal  ");
    Form8->szervnevChange(nullptr);
    // A failed look-up leaves the account as it stands, here the one typed before.
    EXPECT_EQ(Form8->szervszamlaszam->Text(), "99999999-99999999-99999999");
    Form8->szervnev->SetText("Hivatal");
    Form8->szervnevChange(nullptr);
    EXPECT_EQ(Form8->szervszamlaszam->Text(), "11111111-22222222-33333333");
    Form8->szervtorlesClick(nullptr);
    EXPECT_TRUE(Form8->Organisations->IsEmpty());
    EXPECT_EQ(Form8->szervnev->Text(), "");
    // The cleared account keeps its two dashes between three groups of eight blanks.
    EXPECT_EQ(Form8->szervszamlaszam->Text(), "        -        -        ");
}

TEST_F(KtTest, Kt02TotalsIgnoreBlanksAndRefuseWhatDoesNotFit) {
    Form8->Show();
    Form8->eosszesClick(nullptr);
    // Empty items count as zero, and the total is right-aligned in twelve places.
    EXPECT_EQ(Form8->eosszegossz->Text(), "           0");
    Form8->eosszegN[1]->SetText("1234");
    Form8->eosszegN[2]->SetText("56");
    Form8->eosszesClick(nullptr);
    EXPECT_EQ(Form8->eosszegossz->Text(), "        1290");
    // Blanks inside an amount, as a stored row may hold them, are no part of the number.
    Form8->mosszegN[1]->SetText("12 34");
    Form8->mosszesClick(nullptr);
    EXPECT_EQ(Form8->mosszegossz->Text(), "        1234");
    // Six amounts of twelve nines add up to thirteen digits: refused, the total unchanged.
    for (int n = 1; n <= 6; ++n)
        Form8->mosszegN[n]->SetText("999999999999");
    // 6 x 999999999999 = 5999999999994, one digit more than the twelve places of the total.
    EXPECT_THROW(Form8->mosszesClick(nullptr), Exception);
    EXPECT_EQ(Form8->mosszegossz->Text(), "        1234");
    // Replaces one of the six amounts. A letter is a conversion error, whereas the blanks above
    // were simply skipped.
    Form8->mosszegN[1]->SetText("12a");
    EXPECT_THROW(Form8->mosszesClick(nullptr), EConvertError);
    Form8->mosszegN[1]->SetText(" 1 2 ");
    // Leaving the field rewrites the amount itself: the blanks go and "12" moves to the right end
    // of twelve places.
    Form8->amountExit(Form8->mosszegN[1]);
    EXPECT_EQ(Form8->mosszegN[1]->Text(), "          12");
}

TEST_F(KtTest, Kt02RunningNumberUsesSlotThree) {
    Form8->Show();
    Form8->ujsorszamClick(nullptr);
    EXPECT_EQ(Form8->bsorszam->Text(), "00000001");
    // The settings keep the bare number; the zeros up to eight places are added for the editor.
    EXPECT_EQ(Form3->ConfigText("3"), "1");
    Form3->SetConfigText("3", "abc");
    EXPECT_THROW(Form8->ujsorszamClick(nullptr), EConvertError);
    // The counter could not be read, so the number from the first click stays in the editor.
    EXPECT_EQ(Form8->bsorszam->Text(), "00000001");
}

TEST_F(KtTest, Kt02NeverReplacesAFileItCannotRead) {
    {
        // The inner block closes the stream, so the bytes are in the file before the form tries to
        // open it.
        std::ofstream damaged("KT02.mrv", std::ios::binary);
        damaged << std::string(8192, 'x');
    }
    // The kind of error does not matter here, only that Show does not go on with a fresh table.
    EXPECT_ANY_THROW(Form8->Show());
    EXPECT_EQ(std::filesystem::file_size("KT02.mrv"), 8192u);
    // The content is compared as well, because a file rewritten at the same length would pass the
    // size check.
    std::ifstream kept("KT02.mrv", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string(8192, 'x'));
}
