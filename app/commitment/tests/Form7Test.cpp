// TForm7 over version-1.0 notifications: the first show with its files and schemas, the read-only
// editor, loading a row (flags, masks, a row that cannot be loaded), Új, the filter and its memory,
// title sorting, the lists with the social-organisation box, and the save, delete and total behind
// the disabled buttons.
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "Ansistrings.h"
#include "Buttons.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Fields.h"
#include "Kt01fixture.h"
#include "Scriptedboxes.h"
#include "Shelldatabase.h"
#include "Shellfilters.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit7.h"
#include "Unwritablefolder.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace {

// Tests the KT-01 window through its program-wide object Form7, calling handlers directly or
// moving the dataset and then reading controls and stored rows. Most tests show the window first,
// because that opens the tables, and then add their own rows. Moving to another row loads it into
// the editor, so First, Last and Locate serve as the loading step. Several handlers sit behind
// disabled buttons and are called directly or after the button is switched on. Column picks one
// field out of all rows, in dataset order, so a single comparison checks content, count and order.
std::vector<AnsiString> Column(const std::vector<TRow> &rows, const AnsiString &field) {
    std::vector<AnsiString> values;
    for (const TRow &row : rows)
        values.push_back(row.at(field));
    return values;
}

// The day in its stored text form, so that dates are compared without any time of day.
AnsiString Today() {
    return StoredDateText(Date());
}

TEST_F(Kt01Test, FirstShowCreatesTheFourFilesAndShowsTheDefaults) {
    // Saved before the window is shown, since the cleared editor takes its place from the default
    // city.
    Form3->saveDefaultCity("Szeged");
    ASSERT_TRUE(Form3->BitBtn4->Enabled());
    Form3->BitBtn4Click(nullptr); // the launcher's KT-01 button shows the window
    ASSERT_TRUE(Form7->Visible());
    // The names are relative, so the files are expected in the current folder.
    for (const char *file : {"KT01.mrv", "KT01Szerv.mrv", "KT01TSzerv.mrv", "KT01Eloado.mrv"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    TDataSet &table = *Form7->Notifications;
    ASSERT_EQ(table.FieldCount(), 88);
    // The sum of the field sizes notices a changed width that the field count and the names below
    // would miss.
    Integer width = 0;
    for (Integer i = 0; i < table.FieldCount(); ++i)
        width += table.Fields()[i]->Size();
    EXPECT_EQ(width, 1001);
    EXPECT_EQ(table.Fields()[0]->FieldName(), "bsorszam");
    // Names at inner positions show a field that was inserted or moved even when the first and
    // last ones still fit.
    EXPECT_EQ(table.Fields()[16]->FieldName(), "alszam1");
    EXPECT_EQ(table.Fields()[66]->FieldName(), "osszegossz");
    EXPECT_EQ(table.Fields()[87]->FieldName(), "nyomtatva");
    EXPECT_EQ(Form7->SocialOrganisations->FieldByName("szervmegnev")->Size(), 27);
    EXPECT_EQ(Form7->Officers->FieldCount(), 2);

    EXPECT_EQ(Form7->Caption(), "Kiadási kötelezettségvállalás bejelentése"_a);
    EXPECT_EQ(Form7->osszesoldal->Text(), "01");
    EXPECT_EQ(Form7->oldalszam->Text(), "01");
    EXPECT_EQ(Form7->hely->Text(), "Szeged");
    EXPECT_EQ(StoredDateText(Form7->kelt->Date()), Today());
    // The item arrays of this form start at 0, so index 9 is the tenth item.
    EXPECT_EQ(StoredDateText(Form7->hatarido[9]->Date()), Today());
    EXPECT_EQ(Form7->eloado->Text(), "");
    EXPECT_EQ(Form7->telefon->Text(), "");
    // The list tables were only just created, so there is nothing to offer yet.
    EXPECT_EQ(Form7->szervnev->Items().Count(), 0);
    // From here on, moving in the grid loads the row.
    EXPECT_TRUE(Form7->loadOnScroll);
    EXPECT_EQ(Form7->DBGrid1->Columns().Count(), 16);
    EXPECT_EQ(Form7->DBGrid1->Columns()[15]->Title().Caption(), "Dátum"_a);
}

TEST_F(Kt01Test, TheEditorIsReadOnlyAndTheGridDeletesNothing) {
    Form7->Show();
    for (TControl *control : std::initializer_list<TControl *>{
             Form7->bsorszam, Form7->szervnev, Form7->szervszamlaszam, Form7->targy, Form7->kelt,
             Form7->szervjel, Form7->szervmegnev, Form7->szervmegnevuj, Form7->alszam[0], Form7->osszeg[9],
             Form7->targyevi[0], Form7->mentes, Form7->torles, Form7->uj, Form7->osszes, Form7->ujsorszam,
             Form7->szervuj, Form7->eloadouj, Form7->CheckBox2})
        EXPECT_FALSE(control->Enabled()) << control->Name;
    // What stays usable is what changes no notification: the grid, printing and the filter.
    for (TControl *control :
         std::initializer_list<TControl *>{Form7->DBGrid1, Form7->nyomtat, Form7->CheckBox1, Form7->CheckBox3,
                                           Form7->nyomtatott, Form7->mdatum, Form7->mfrom, Form7->mto})
        EXPECT_TRUE(control->Enabled()) << control->Name;
    EXPECT_TRUE(Form7->CheckBox2->Checked());
    EXPECT_TRUE(Form7->CheckBox3->Checked());
    EXPECT_FALSE(Form7->CheckBox1->Checked());
    EXPECT_TRUE(Form7->DBGrid1->ReadOnly) << "Ctrl+Delete is refused";

    // Ctrl+Delete in the focused grid and the handlers behind the disabled buttons change nothing.
    AddRows(*Form7->Notifications,
            {StoredNotification({{"bsorszam", "1"}}), StoredNotification({{"bsorszam", "2"}})});
    // Rows are selected first, so that a delete that got through would have something to remove.
    SelectNotification("bsorszam", "1");
    SelectNotification("bsorszam", "2");
    // The key goes to the inner table widget, which is where the keyboard focus of the grid lies.
    QTest::keyClick(Form7->DBGrid1->Table(), Qt::Key_Delete, Qt::ControlModifier);
    Form7->torlesClick(nullptr);
    Form7->mentesClick(nullptr);
    EXPECT_EQ(Column(Rows(*Form7->Notifications), "bsorszam"), (std::vector<AnsiString>{"1", "2"}));
}

TEST_F(Kt01Test, TheLoaderCopiesARowAndTicksOnlyExactFlags) {
    Form7->Show();
    // Only the exact "T" counts as the flag. Lower case, a leading blank, an empty field and
    // another letter all have to leave the box unticked.
    struct {
        const char *Szervjel;
        bool Social;
    } flags[] = {{"T", true}, {"t", false}, {" T", false}, {"", false}, {"X", false}};
    // The flag is built into the serial, giving "flagT", "flagt", "flag T", "flag" and "flagX", so
    // each row can be found by a key of its own. The other fields are the same in all five rows.
    for (const auto &f : flags)
        AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", std::string("flag") + f.Szervjel},
                                                            {"szervjel", f.Szervjel},
                                                            {"szervmegnev", "Egyesület"_a},
                                                            {"osszesoldal", "1"},
                                                            {"targyevi3", "x"},
                                                            {"maradvany2", "M"},
                                                            {"kelt", "2013.11.04."}})});
    for (const auto &f : flags) {
        SCOPED_TRACE(f.Szervjel);
        // Finding the row also moves to it, and that loads the editor.
        ASSERT_TRUE(Form7->Notifications->Locate("bsorszam", Variant(std::string("flag") + f.Szervjel), {}));
        EXPECT_EQ(Form7->szervjel->Checked(), f.Social);
        // Each row stores a name, yet it is shown only on the flagged one.
        EXPECT_EQ(Form7->szervmegnev->Text(), f.Social ? "Egyesület"_a : "");
        for (TControl *control : std::initializer_list<TControl *>{Form7->szervmegnev, Form7->szervmegnevuj,
                                                                   Form7->szervmegnevtorles})
            EXPECT_EQ(control->Enabled(), f.Social);
        // The flag box itself stays off even where it is ticked; only the name and its two buttons
        // follow the flag.
        EXPECT_FALSE(Form7->szervjel->Enabled());
    }
    // The editor now holds the last row visited, "flagX"; these checks concern fields that do not
    // depend on the flag.
    EXPECT_EQ(Form7->szervnev->Text(), "Teszt Hivatal");
    EXPECT_EQ(Form7->osszesoldal->Text(), " 1") << "the mask puts a short value at the right";
    EXPECT_EQ(Form7->szervszamlaszam->Text(), "11111111-22222222-33333333");
    EXPECT_TRUE(Form7->targyevi[0]->Checked());
    // Index 2 is the field targyevi3, which holds a lower-case "x".
    EXPECT_FALSE(Form7->targyevi[2]->Checked()) << "only an upper-case X ticks";
    EXPECT_TRUE(Form7->maradvany[1]->Checked());
    EXPECT_EQ(StoredDateText(Form7->kelt->Date()), "2013.11.04.");
    EXPECT_EQ(StoredDateText(Form7->hatarido[0]->Date()), "2014.03.31.");

    // Új: defaults, no selection, the grid on its first row without loading it.
    AddRows(*Form7->Officers, {{{"eloado", "Nagy Béla"_a}, {"telefon", "123"}}});
    // Selected on purpose, so that the count of 0 after Új shows that the selection was dropped.
    Form7->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form7->ujClick(nullptr);
    EXPECT_EQ(Form7->DBGrid1->SelectedRows().Count(), 0);
    // Eight blanks are what the emptied mask returns, not an empty text.
    EXPECT_EQ(Form7->bsorszam->Text(), "        ");
    EXPECT_FALSE(Form7->szervjel->Checked());
    EXPECT_FALSE(Form7->szervmegnev->Enabled());
    EXPECT_EQ(Form7->eloado->Text(), "Nagy Béla"_a);
    EXPECT_EQ(Form7->telefon->Text(), "123");
    EXPECT_EQ(StoredDateText(Form7->kelt->Date()), Today());
    EXPECT_EQ(Form7->Notifications->FieldByName("bsorszam")->AsString(), "flagT");
}

TEST_F(Kt01Test, ARowThatCannotBeLoadedLeavesTheEditorWholeAndTheShowGoesOn) {
    Form7->Show();
    // Month 13 and day 45 make the date unconvertible. The second row keeps the fixture's usual
    // values, among them the subject and the serial compared below.
    AddRows(*Form7->Notifications,
            {StoredNotification({{"bsorszam", "2"}, {"kelt", "2013.13.45."}, {"targy", "Rossz"}}),
             StoredNotification()});
    // The good row is loaded first, so there is known content that the failed load could have
    // damaged.
    Form7->Notifications->Last();
    ASSERT_EQ(Form7->targy->Text(), "Irodaszer");
    EXPECT_THROW(Form7->Notifications->First(), EConvertError);
    // Neither a field of the bad row nor a cleared box may show: the subject "Rossz" must not have
    // reached the editor although it could be read.
    EXPECT_EQ(Form7->targy->Text(), "Irodaszer");
    EXPECT_EQ(Form7->bsorszam->Text(), "00000042");

    // Shown again with the damaged row first: the tables open and the filter comes back all the same.
    Form7->mdatum->SetChecked(true);
    Form7->Close();
    EXPECT_NO_THROW(Form7->Show());
    EXPECT_TRUE(Form7->mdatum->Checked());
    EXPECT_TRUE(Form7->Notifications->Active());
}

TEST_F(Kt01Test, FilterHidesPrintedRowsAndDateRangesAndIsRemembered) {
    Form7->Show();
    // A is the printed row and B the only one dated in January; A and C carry the fixture's date,
    // 2013.12.31.
    AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", "A"}, {"nyomtatva", "Y"}}),
                                    StoredNotification({{"bsorszam", "B"}, {"datum", "2014.01.05."}}),
                                    StoredNotification({{"bsorszam", "C"}})});
    Form7->nyomtatott->SetChecked(true);
    EXPECT_EQ(Form7->Notifications->Filter(), "nyomtatva=''");
    EXPECT_EQ(Column(Rows(*Form7->Notifications), "bsorszam"), (std::vector<AnsiString>{"B", "C"}));
    EXPECT_EQ(Form7->bsorszam->Text(), "        ") << "the filter boxes clear the editor";

    Form7->nyomtatott->SetChecked(false);
    // Both ends are the same day, which proves that the range includes its limits: A and C lie
    // exactly on them.
    Form7->mfrom->SetDate(EncodeDate(2013, 12, 31));
    Form7->mto->SetDate(EncodeDate(2013, 12, 31));
    Form7->mfromChange(nullptr); // unticked: nothing changes
    EXPECT_EQ(Rows(*Form7->Notifications).size(), 3u);
    Form7->mdatum->SetChecked(true);
    EXPECT_EQ(Column(Rows(*Form7->Notifications), "bsorszam"), (std::vector<AnsiString>{"A", "C"}));
    // Moving the end to 31 January lets in B, dated 5 January, and keeps the other two.
    Form7->mto->SetDate(EncodeDate(2014, 1, 31));
    Form7->mfromChange(nullptr);
    EXPECT_EQ(Rows(*Form7->Notifications).size(), 3u);

    Form7->Kilps1Click(nullptr); // "Kilépés": the window closes and stores its filter
    EXPECT_FALSE(Form7->Visible());
    EXPECT_FALSE(Form7->Notifications->Active());
    // An unticked box is stored as an empty text and a ticked one as "Y"; the dates are stored in
    // their text form.
    EXPECT_EQ(Form3->ConfigText("filter2p"), "");
    EXPECT_EQ(Form3->ConfigText("filter2d"), "Y");
    EXPECT_EQ(Form3->ConfigText("filter2f"), "2013.12.31.");
    Form7->Show();
    EXPECT_TRUE(Form7->mdatum->Checked());
    EXPECT_EQ(StoredDateText(Form7->mfrom->Date()), "2013.12.31.");
    EXPECT_EQ(StoredDateText(Form7->mto->Date()), "2014.01.31.");
    // The comparison is made on texts. It gives the order of the days because year, month and day
    // stand in that order with leading zeros.
    EXPECT_EQ(Form7->Notifications->Filter(), "datum>='2013.12.31.' and datum<='2014.01.31.'");
}

TEST_F(Kt01Test, TitleClicksSortAndMarkTheColumn) {
    Form7->Show();
    // Stored in descending order, so the first click has to change the sequence to pass.
    AddRows(*Form7->Notifications,
            {StoredNotification({{"bsorszam", "2"}}), StoredNotification({{"bsorszam", "1"}})});
    TColumn *serial = Form7->DBGrid1->Columns()[0];
    Form7->DBGrid1TitleClick(serial);
    EXPECT_EQ(Column(Rows(*Form7->Notifications), "bsorszam"), (std::vector<AnsiString>{"1", "2"}));
    EXPECT_EQ(serial->Title().Caption(), "Sorszám v"_a);
    // A second click on the same title turns the order round, and the mark changes from "v" to
    // "^".
    Form7->DBGrid1TitleClick(serial);
    EXPECT_EQ(Column(Rows(*Form7->Notifications), "bsorszam"), (std::vector<AnsiString>{"2", "1"}));
    EXPECT_EQ(serial->Title().Caption(), "Sorszám ^"_a);
    // Sorting by another column takes the mark off the previous title.
    Form7->DBGrid1TitleClick(Form7->DBGrid1->Columns()[14]);
    EXPECT_EQ(serial->Title().Caption(), "Sorszám"_a);
}

TEST_F(Kt01Test, SocialOrganisationListIsEditableOnlyOnFlaggedRowsWithoutDuplicates) {
    Form7->Show();
    AddRows(*Form7->Notifications, {StoredNotification({{"szervjel", "T"}, {"szervmegnev", "Egyesület"_a}})});
    // Új leaves the editor without a flag, which is the state the first half needs.
    Form7->ujClick(nullptr);
    // Unflagged: the box and its buttons are off and their handlers change nothing.
    Form7->szervmegnev->SetText("Tilos");
    Form7->szervmegnevujClick(nullptr);
    EXPECT_TRUE(Rows(*Form7->SocialOrganisations).empty());

    // Loading the flagged row again switches the box and its buttons on.
    Form7->Notifications->First();
    ASSERT_TRUE(Form7->szervmegnevuj->Enabled());
    // A name longer than the list's field is cut before the look-up: a second "+" adds nothing.
    const AnsiString longName = "Nagyon hosszú nevű társadalmi egyesület"_a;
    Form7->szervmegnev->SetText(longName);
    Form7->szervmegnevujClick(nullptr);
    Form7->szervmegnevujClick(nullptr);
    ASSERT_EQ(Rows(*Form7->SocialOrganisations).size(), 1u);
    // The field holds 27 characters, and in the single-byte code page that is 27 bytes, so the
    // stored name ends in "társadal".
    EXPECT_EQ(Rows(*Form7->SocialOrganisations)[0]["szervmegnev"], longName.substr(0, 27));
    EXPECT_EQ(Form7->szervmegnev->Items().Count(), 1);
    // Trailing blanks stay (taken as typed); an apostrophe is only a character.
    for (AnsiString name : {"Klub  ", "O'Brien"}) {
        Form7->szervmegnev->SetText(name);
        Form7->szervmegnevujClick(nullptr);
    }
    EXPECT_EQ(Column(Rows(*Form7->SocialOrganisations), "szervmegnev"),
              (std::vector<AnsiString>{longName.substr(0, 27), "Klub  ", "O'Brien"}));
    // "-" finds the long name by its cut form and empties the box; an unknown name changes nothing.
    Form7->szervmegnev->SetText("Ismeretlen");
    Form7->szervmegnevtorlesClick(nullptr);
    EXPECT_EQ(Form7->szervmegnev->Text(), "Ismeretlen");
    Form7->szervmegnev->SetText(longName);
    Form7->szervmegnevtorlesClick(nullptr);
    EXPECT_EQ(Form7->szervmegnev->Text(), "");
    EXPECT_EQ(Column(Rows(*Form7->SocialOrganisations), "szervmegnev"),
              (std::vector<AnsiString>{"Klub  ", "O'Brien"}));
    // The drop-down follows the table: two names are left after the removal.
    EXPECT_EQ(Form7->szervmegnev->Items().Count(), 2);
}

TEST_F(Kt01Test, BudgetOrganisationAndOfficerListsBehindTheirButtons) {
    Form7->Show();
    AddRows(*Form7->Organisations,
            {{{"szervnev", "Hivatal"}, {"szervszamlaszam", "11111111-22222222-33333333"}}});
    AddRows(*Form7->Officers, {{{"eloado", "Kiss Anna"}, {"telefon", "111"}}});
    Form7->ujClick(nullptr);

    // Disabled in this version: "+" stores nothing.
    Form7->szervnev->SetText("Új szerv"_a);
    Form7->szervujClick(nullptr);
    EXPECT_EQ(Rows(*Form7->Organisations).size(), 1u);

    // The handlers as they work once their buttons are on.
    for (TControl *button : std::initializer_list<TControl *>{Form7->szervuj, Form7->szervtorles,
                                                              Form7->eloadouj, Form7->eloadotorles})
        button->SetEnabled(true);
    // The trailing blanks are ignored in the look-up, so this is the known "Hivatal" and the new
    // account number is not taken over.
    Form7->szervnev->SetText("Hivatal   ");
    Form7->szervszamlaszam->SetText("99999999-99999999-99999999");
    Form7->szervujClick(nullptr);
    EXPECT_EQ(Rows(*Form7->Organisations)[0]["szervszamlaszam"], "11111111-22222222-33333333")
        << "a known organisation keeps its account";
    // The comparison is case-sensitive: "hivatal" becomes an entry of its own beside "Hivatal".
    Form7->szervnev->SetText("hivatal");
    Form7->szervujClick(nullptr);
    EXPECT_EQ(Column(Rows(*Form7->Organisations), "szervnev"),
              (std::vector<AnsiString>{"Hivatal", "hivatal"}));
    EXPECT_EQ(Form7->szervnev->Text(), "hivatal");

    Form7->szervnev->SetText("Hivatal");
    // Choosing a known name fills in its account number.
    Form7->szervnevChange(nullptr);
    EXPECT_EQ(Form7->szervszamlaszam->Text(), "11111111-22222222-33333333");
    Form7->szervtorlesClick(nullptr);
    EXPECT_EQ(Form7->szervnev->Text(), "");
    // An emptied account box still returns the hyphens of its mask, with eight blanks in each
    // group.
    EXPECT_EQ(Form7->szervszamlaszam->Text(), "        -        -        ");
    EXPECT_EQ(Column(Rows(*Form7->Organisations), "szervnev"), (std::vector<AnsiString>{"hivatal"}));

    Form7->eloado->SetText("Kiss Anna");
    Form7->eloadoChange(nullptr);
    EXPECT_EQ(Form7->telefon->Text(), "111");
    // Here the trailing blanks are cut before storing, unlike in the list of social organisations,
    // where "Klub  " keeps them.
    Form7->eloado->SetText("Tóth Péter  "_a);
    Form7->telefon->SetText("222");
    Form7->eloadoujClick(nullptr);
    EXPECT_EQ(Rows(*Form7->Officers).back()["eloado"], "Tóth Péter"_a);
    EXPECT_EQ(Form7->eloado->Items().Count(), 2);
    Form7->eloado->SetText("Kiss Anna");
    Form7->eloadotorlesClick(nullptr);
    // Removing the officer empties the telephone as well, since it belonged to that entry.
    EXPECT_EQ(Form7->telefon->Text(), "");
    EXPECT_EQ(Column(Rows(*Form7->Officers), "eloado"), (std::vector<AnsiString>{"Tóth Péter"_a}));
}

TEST_F(Kt01Test, NumberExitsRunningNumberAndPlace) {
    Form7->Show();
    Form7->osszeg[3]->SetText("12 34");
    // The handler takes the item number counted from 1, so 4 means osszeg[3]. The inner blank
    // goes, and the four digits stand at the right of the twelve places.
    Form7->osszegExit(4);
    EXPECT_EQ(Form7->osszeg[3]->Text(), "        1234");
    Form7->bsorszam->SetText("1 2");
    Form7->bsorszamExit(nullptr);
    // The same tidying for the serial: two digits behind six blanks, eight places in all.
    EXPECT_EQ(Form7->bsorszam->Text(), "      12");
    Form7->ujsorszamClick(nullptr);
    EXPECT_EQ(Form7->bsorszam->Text(), "00000001");
    // No row is saved between the clicks, so the number advances with each click and does not
    // depend on the stored rows.
    Form7->ujsorszamClick(nullptr);
    EXPECT_EQ(Form7->bsorszam->Text(), "00000002");
    Form7->hely->SetText("Pécs"_a);
    Form7->helyExit(nullptr);
    // Leaving the place box makes its text the default city.
    EXPECT_EQ(Form3->defaultCity, "Pécs"_a);
}

TEST_F(Kt01Test, TotalAddsTheItemAmountsAndRefusesOneThatDoesNotFit) {
    TScriptedBoxes boxes;
    Form7->Show();
    struct {
        std::vector<std::pair<int, const char *>> Amounts;
        // 1500 + 250 gives 1750, and no amounts at all give "0" and not an empty text.
        // 999999999999 + 1 is 1000000000000, thirteen digits, one more than an amount field holds.
        const char *Total; // nullptr: refused, the total keeps its text
    } cases[] = {
        {{{2, "1500"}, {7, "250"}}, "1750"},
        {{}, "0"},
        {{{1, "999999999999"}, {2, "1"}}, nullptr},
    };
    for (const auto &c : cases) {
        Form7->ujClick(nullptr);
        // A known old total, so that a refused sum can be told from one that was written.
        Form7->osszegossz->SetText("5");
        for (const auto &[item, amount] : c.Amounts)
            Form7->osszeg[item - 1]->SetText(amount);
        // Only the refused case opens a message box, so only then is an answer lined up.
        if (!c.Total)
            boxes.Expect(IDOK);
        Form7->osszesClick(nullptr);
        EXPECT_EQ(Trim(Form7->osszegossz->Text()), c.Total ? c.Total : "5");
    }
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    // The text is set without leaving the box, so the blank inside it is not removed. The
    // conversion fails, and the total keeps the "5" of the last case.
    Form7->osszeg[0]->SetText("12 34");
    EXPECT_THROW(Form7->osszesClick(nullptr), EConvertError);
    EXPECT_EQ(Trim(Form7->osszegossz->Text()), "5");
}

// The stored notifications are read-only also behind the hidden buttons: switched on, "Mentés" and
// "Törlés" still write and delete nothing, ask nothing, and leave the editor as it was.
TEST_F(Kt01Test, SaveAndDeleteWriteNothingEvenWithTheirButtonsOn) {
    TScriptedBoxes boxes;
    Form7->Show();
    Form7->mentes->SetEnabled(true);
    Form7->torles->SetEnabled(true);
    AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", "1"}, {"nyomtatva", "Y"}}),
                                    StoredNotification({{"bsorszam", "2"}})});
    Form7->Notifications->First();
    Form7->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form7->targy->SetText("Módosított tárgy"_a);
    // Whole rows are kept, so any changed field would show up, including a lost "Y" in nyomtatva.
    const std::vector<TRow> before = Rows(*Form7->Notifications);
    // With a row selected, a save would overwrite that row; after the selection is cleared, it
    // would append a new one. Both paths are tried.
    Form7->mentesClick(nullptr);
    Form7->DBGrid1->SelectedRows().Clear();
    Form7->mentesClick(nullptr); // no selection: would append
    EXPECT_EQ(Form7->targy->Text(), "Módosított tárgy"_a) << "no Új step clears the editor";
    Form7->Notifications->First();
    Form7->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form7->torlesClick(nullptr);
    EXPECT_EQ(Rows(*Form7->Notifications), before);
    // No box at all means that the delete did not even ask for confirmation.
    EXPECT_TRUE(boxes.Shown().empty());
}

// A data folder that cannot be written, once the list buttons are on: a list entry says so in the one
// Hungarian message and keeps what was typed; the window always closes, and the user is told that its filter
// was not kept. The engine's write failure is injected, as folder rights do not bind the superuser the tests
// may run as.
TEST_F(Kt01Test, AnUnwritableDataFolderStopsSavesPlainlyAndNeverKeepsTheWindowOpen) {
    // Each case gives its table, the typing with the click, and the text to read back as
    // functions, because they have to run later, after the window is shown and its buttons are on.
    const std::vector<TRefusedSave> cases = {
        {"organisation", [] { return Form7->Organisations; },
         [] {
             Form7->szervnev->SetText("Új Hivatal"_a);
             Form7->szervujClick(nullptr);
         },
         [] { return Form7->szervnev->Text(); }, "Új Hivatal"_a},
        {"officer", [] { return Form7->Officers; },
         [] {
             Form7->eloado->SetText("Új Előadó"_a);
             Form7->eloadoujClick(nullptr);
         },
         [] { return Form7->eloado->Text(); }, "Új Előadó"_a},
    };
    TUnwritableDataFolder unwritable;
    TScriptedBoxes boxes;
    // Shown before the loop, as the cases read the tables and controls of the open window.
    Form7->Show();
    AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", "1"}})});
    Form7->Notifications->First();
    for (TControl *button : std::initializer_list<TControl *>{Form7->szervuj, Form7->eloadouj})
        button->SetEnabled(true);
    for (const TRefusedSave &save : cases) {
        SCOPED_TRACE(save.Name);
        TDataSet *table = save.Table();
        // Counted before the refused save, since the lists need not be empty; only an added row
        // matters.
        const std::size_t rowsBefore = Rows(*table).size();
        ExpectSaveRefused(*table, boxes, save.TypeAndSave);
        EXPECT_EQ(Rows(*table).size(), rowsBefore);
        EXPECT_EQ(save.Typed(), save.Expected) << "nothing typed is lost";
    }
    ExpectClosesWithoutItsSettings(*Form7, boxes);
}

// For real, as a user without write rights (under the superuser, as the user nobody in a child process): the
// four files are read-only, the window still shows its notifications and lists, a list entry says so plainly,
// and the window closes.
TEST_F(Kt01Test, ReadOnlyNotificationFilesAreShownAndASaveSaysWhyItCannot) {
    RunWithoutSuperuser([&] {
        TScriptedBoxes boxes;
        Form7->Show();
        // The rows are written while the files can still be written to.
        AddRows(*Form7->Notifications, {StoredNotification({{"bsorszam", "1"}})});
        AddRows(*Form7->Officers, {{{"eloado", "Kiss Anna"}, {"telefon", "111"}}});
        // Closed before the files lose their write permission, so that the next show has to open
        // them read-only.
        Form7->Close();
        TReadOnlyDataFiles readOnly({"KT01.mrv", "KT01Szerv.mrv", "KT01TSzerv.mrv", "KT01Eloado.mrv"});
        Form7->Show();
        EXPECT_EQ(Rows(*Form7->Notifications).size(), 1u);
        EXPECT_EQ(Form7->eloado->Items().Count(), 1);
        Form7->eloadouj->SetEnabled(true);
        Form7->eloado->SetText("Tóth Péter"_a);
        // Exactly one message is expected, and it is answered with OK.
        boxes.Expect(IDOK);
        Form7->eloadoujClick(nullptr);
        // An assertion, since the next line reads the first box. On failure it leaves only this
        // function body.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // Only the decisive words are looked for, so the rest of the message may change.
        EXPECT_NE(boxes.Shown()[0].Text.find("nem írható"_a), AnsiString::npos) << boxes.Shown()[0].Text;
        EXPECT_EQ(Rows(*Form7->Officers).size(), 1u);
        EXPECT_EQ(Form7->eloado->Text(), "Tóth Péter"_a);
        Form7->Close();
        EXPECT_FALSE(Form7->Visible());
    });
}

} // namespace
