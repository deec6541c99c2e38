// TForm1 on real files: first show, saving (append, edit, cancel, printed flag, the row the editor
// was loaded from), the validator stopping a save, the filter and its memory, templates with the
// default template and the one-time copy of version-1.0 templates, and the print settings.
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "Ansistrings.h"
#include "Application.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Scriptedboxes.h"
#include "Shellconfig.h"
#include "Shelldatabase.h"
#include "Shellfiles.h"
#include "Transferfixture.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit11.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Vcl.h"
#include "Withoutsuperuser.h"

namespace {

void MarkStoredPrinted(TDataSet &orders, const AnsiString &payer) {
    ASSERT_TRUE(orders.Locate("megbizonev", Variant(payer), {}));
    orders.Edit();
    orders.FieldByName("nyomtatva")->SetAsString("Y");
    orders.Post();
}

TEST_F(TransferTest, FirstShowCreatesTheFilesAndStartsEmpty) {
    Form1->Show();
    for (const char *file : {"Pf1_V2.mrv", "pf1sablon_V2.mrv", "pf1megbizo.mrv", "pf1jogosult.mrv"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(Form1->WindowState(), wsMaximized);
    EXPECT_EQ(Form1->Caption(), "Átutalási megbízás"_a);
    EXPECT_TRUE(Form1->Orders->IsEmpty());
    EXPECT_EQ(Form1->megbizonev->Items().Count(), 0);
    EXPECT_EQ(Form1->sablon->Items().Count(), 0);
    EXPECT_TRUE(Form1->PF1->Checked()) << "a fresh configuration selects PF1 (A6)";
    EXPECT_TRUE(Form1->X->Enabled());
    EXPECT_EQ(Form1->megbizaskelte->Date(), EncodeDate(2014, 1, 31));
    EXPECT_FALSE(Form1->ZUB1->Visible());
    EXPECT_TRUE(Form1->ERA->Visible());
}

// Orders an earlier run stored load into the editor as the user moves in the grid, from the window's
// first showing on, before anything is saved.
TEST_F(TransferTest, StoredOrdersLoadFromTheFirstShowing) {
    Form1->Show();
    TDataSet &orders = *Form1->Orders;
    auto loader = orders.AfterScroll;
    orders.AfterScroll = nullptr; // stored as another run left them
    for (const char *payer : {"Első", "Második"}) {
        orders.Append();
        orders.FieldByName("megbizonev")->SetAsString(Utf8ToAnsi(payer));
        orders.FieldByName("megbizaskelte")->SetAsString("2014.01.20.");
        orders.FieldByName("terhelesinap")->SetAsString("2014.01.21.");
        orders.Post();
    }
    orders.AfterScroll = loader;
    Form1->Close();
    Form1->Show();
    orders.First();
    QTest::keyClick(Form1->DBGrid1->Table(), Qt::Key_Down);
    EXPECT_EQ(Form1->megbizonev->Text(), "Második"_a);
    EXPECT_EQ(Form1->terhelesinap->Date(), EncodeDate(2014, 1, 21));
}

TEST_F(TransferTest, SaveWithNothingSelectedAppendsTheEditor) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillEditor(*Form1);
    Form1->ERA->SetText("AB");
    Form1->ERAExit(nullptr);
    Form1->mentesClick(nullptr);

    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 1u);
    auto &row = rows[0];
    EXPECT_EQ(row["megbizaskelte"], "2014.01.31.");
    EXPECT_EQ(row["terhelesinap"], "2014.02.03.");
    EXPECT_EQ(row["megbizonev"], "Teszt Kft");
    EXPECT_EQ(row["megbizoszamlaszam"], "11111111-22222222-33333333");
    EXPECT_EQ(row["jogosultszamlaszam"], "44444444-55555555-");
    EXPECT_EQ(row["osszeg"], "        1000") << "the box's text, right-trimmed";
    EXPECT_EQ(row["kozlemeny1"], "számla 12"_a);
    EXPECT_EQ(row["kozlemeny2"], AnsiString(16, ' ') + "ERAAB");
    EXPECT_EQ(row["kozlemeny"], "számla 12"_a + AnsiString(16, ' ') + "ERAAB");
    EXPECT_EQ(row["ERA"], "AB");
    EXPECT_EQ(row["nyomtatva"], "");
    // The editor is cleared for the next order.
    EXPECT_EQ(Form1->megbizonev->Text(), "");
    EXPECT_EQ(Form1->kozlemeny2->Text(), "");
}

TEST_F(TransferTest, SaveWithRowsSelectedAsksYesEditsNoAppendsCancelWritesNothing) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillEditor(*Form1, "Első"_a);
    Form1->mentesClick(nullptr);
    FillEditor(*Form1, "Második"_a);
    Form1->mentesClick(nullptr);
    MarkStoredPrinted(*Form1->Orders, "Első"_a);

    // Cancel: nothing written.
    SelectRow(*Form1, "megbizonev", "Első"_a);
    EXPECT_EQ(Form1->megbizonev->Text(), "Első"_a) << "selecting a row loads it";
    Form1->megbizonev->SetText("Első, javítva"_a);
    boxes.Expect(IDCANCEL);
    Form1->mentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Módosítja az aktuálisan kijelölt megbízást?"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Kérdés"_a);
    EXPECT_EQ(Rows(*Form1->Orders).size(), 2u);

    // Yes: the loaded row changes, even though the cursor has moved on meanwhile (as a print run
    // leaves it), and a printed order stays printed.
    Form1->loadOnScroll = false;
    ASSERT_TRUE(Form1->Orders->Locate("megbizonev", Variant("Második"_a), {}));
    Form1->loadOnScroll = true;
    boxes.Expect(IDYES);
    Form1->mentesClick(nullptr);
    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["megbizonev"], "Első, javítva"_a);
    EXPECT_EQ(rows[0]["nyomtatva"], "Y");
    EXPECT_EQ(rows[1]["megbizonev"], "Második"_a);

    // No: appended.
    SelectRow(*Form1, "megbizonev", "Második"_a);
    Form1->megbizonev->SetText("Harmadik");
    boxes.Expect(IDNO);
    Form1->mentesClick(nullptr);
    rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["megbizonev"], "Második"_a);
    EXPECT_EQ(rows[2]["megbizonev"], "Harmadik");
}

// The save question comes only for the stored row the editor shows, while it is selected; a click
// loads the clicked row, also the first one, which "Új" leaves current without loading it.
TEST_F(TransferTest, TheSaveQuestionComesOnlyForTheSelectedRowTheEditorShows) {
    TScriptedBoxes boxes; // any box not expected fails the test
    Form1->Show();
    QApplication::setActiveWindow(Form1->Widget());
    FillEditor(*Form1, "Első"_a);
    Form1->mentesClick(nullptr);
    FillEditor(*Form1, "Második"_a);
    Form1->mentesClick(nullptr);

    // After "Új" the first row is current but not loaded: selecting it without a click leaves the
    // editor's new order to be appended, with no question.
    FillEditor(*Form1, "Harmadik");
    Form1->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form1->mentesClick(nullptr);
    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["megbizonev"], "Első"_a) << "the first row was never loaded, so never written";
    EXPECT_EQ(rows[2]["megbizonev"], "Harmadik");

    // A click on the first row (current already after "Új") loads it; the save then asks.
    QTableWidget *table = Form1->DBGrid1->Table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 1)).center());
    ASSERT_EQ(Form1->DBGrid1->SelectedRows().Count(), 1);
    EXPECT_EQ(Form1->megbizonev->Text(), "Első"_a);
    Form1->osszeg->SetText("2000");
    boxes.Expect(IDYES);
    Form1->mentesClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["megbizonev"], "Első"_a);
    EXPECT_EQ(Trim(rows[0]["osszeg"]), "2000");

    // Loaded, then "Új": the selection and the loaded row are gone, so the save appends.
    SelectRow(*Form1, "megbizonev", "Második"_a);
    Form1->ujClick(nullptr);
    FillEditor(*Form1, "Negyedik");
    Form1->mentesClick(nullptr);
    EXPECT_EQ(Rows(*Form1->Orders).size(), 4u);
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

// Typing into the order editor as a user does: a whole date with its year, an impossible date
// refused where it shows, and an amount with its decimal comma.
TEST_F(TransferTest, TypedDatesAndAmountsInTheOrderEditor) {
    TScriptedBoxes boxes;
    Form1->Show();
    QApplication::setActiveWindow(Form1->Widget());
    QWidget *date = Form1->megbizaskelte->Widget();
    Form1->megbizaskelte->SetFocus();
    QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(date, "2027.06.15.");
    EXPECT_EQ(Form1->megbizaskelte->Date(), EncodeDate(2027, 6, 15));
    QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(date, "2026.02.30.");
    Form1->osszeg->SetFocus(); // leaving the box
    EXPECT_TRUE(date->property("refusedInput").toBool());
    EXPECT_EQ(Form1->megbizaskelte->Date(), EncodeDate(2027, 6, 15)) << "the old date stays";

    ExpectTheAmountRules(*Form1->osszeg);
    // Leaving the box keeps the amount with its point; only a trailing point goes.
    QTest::keyClicks(Form1->osszeg->LineEdit(), "125,");
    Form1->bizonylat->SetFocus();
    EXPECT_EQ(Trim(Form1->osszeg->Text()), "125");
    Form1->osszeg->SetText("1234.5");
    Form1->osszegExit(nullptr);
    EXPECT_EQ(Trim(Form1->osszeg->Text()), "1234.5");
}

// Closing the program while the order editor holds typed work asks first: Mégse keeps the program
// and the work, Nem drops the work, Igen saves it as "Mentés" would (and keeps the program open when
// that save stops). Whenever the program ends, every open window closes as its own close would and
// stores its filter; with nothing typed nobody is asked.
TEST_F(TransferTest, ClosingTheProgramAsksBeforeTypedWorkIsLost) {
    const AnsiString question =
        "A(z) \"Átutalási megbízás\" ablakban nem mentett adatok vannak. Menti őket a kilépés előtt?"_a;
    struct Case {
        const char *Name;
        int Answer; // 0: no question
        bool Typed;
        bool Complete; // the typed order passes the checks
        bool Ends;
        std::size_t Rows;
    };
    const Case cases[] = {
        {"nothing typed", 0, false, true, true, 0},
        {"Mégse", IDCANCEL, true, true, false, 0},
        {"Nem", IDNO, true, true, true, 0},
        {"Igen", IDYES, true, true, true, 1},
        {"Igen, a name missing", IDYES, true, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("transfer-close");
        TScriptedBoxes boxes;
        Form1->Show();
        Form6->Show(); // a sheet window with nothing typed
        Form1->mdatum->SetChecked(true);
        Form6->mdatum->SetChecked(true);
        if (c.Typed) {
            FillEditor(*Form1, "Begépelt"_a);
            if (!c.Complete)
                Form1->megbizonev->SetText("");
        }
        if (c.Answer)
            boxes.Expect(c.Answer);
        Form3->Close();
        ASSERT_EQ(boxes.Shown().size(), c.Answer ? 1u : 0u);
        if (c.Answer) {
            EXPECT_EQ(boxes.Shown()[0].Text, question);
            EXPECT_EQ(boxes.Shown()[0].Caption, "Kérdés"_a);
            EXPECT_EQ(boxes.Shown()[0].Flags & 0x0F, static_cast<unsigned>(MB_YESNOCANCEL));
        }
        EXPECT_EQ(Application->Terminated(), c.Ends);
        EXPECT_EQ(Form1->Visible(), !c.Ends);
        EXPECT_EQ(Form6->Visible(), !c.Ends);
        if (!c.Ends) {
            EXPECT_EQ(Form1->megbizonev->Text(), c.Complete ? "Begépelt"_a : AnsiString())
                << "the work is kept";
            EXPECT_TRUE(Rows(*Form1->Orders).empty());
            if (!c.Complete) {
                EXPECT_TRUE(Form10->Visible()) << "the checks say what is missing";
            }
            continue;
        }
        EXPECT_FALSE(Form1->Orders->Active()) << "the window's own close ran";
        TDataSet *config = AsDataSet(Form3->Table1);
        config->Open(); // closed with the launcher
        EXPECT_EQ(Form3->ConfigText(FilterFieldName(5, 'd')), "Y") << "the order window's filter is kept";
        EXPECT_EQ(Form3->ConfigText(FilterFieldName(1, 'd')), "Y") << "the sheet window's filter is kept";
        config->Close();
        Form1->Orders->Open();
        EXPECT_EQ(Rows(*Form1->Orders).size(), c.Rows);
        Form1->Orders->Close();
    }
}

// Closing the order window itself (its title bar's close, Alt+F4, "Kilépés") while the editor holds
// typed work asks the question the program's end asks: Mégse keeps the window and the work, Nem
// drops the work, Igen saves it (and keeps the window open when that save stops).
TEST_F(TransferTest, ClosingTheWindowAsksBeforeTypedWorkIsLostAsClosingTheProgramDoes) {
    const AnsiString question =
        "A(z) \"Átutalási megbízás\" ablakban nem mentett adatok vannak. Menti őket a kilépés előtt?"_a;
    struct Case {
        const char *Name;
        int Answer;    // 0: no question
        bool Complete; // the typed order passes the checks
        bool ByMenu;
        bool Closes;
        std::size_t Rows;
    };
    const Case cases[] = {
        {"Mégse", IDCANCEL, true, false, false, 0},
        {"Nem", IDNO, true, false, true, 0},
        {"Igen", IDYES, true, false, true, 1},
        {"Igen, a name missing", IDYES, false, false, false, 0},
        {"Kilépés, Mégse", IDCANCEL, true, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("transfer-window-close");
        TScriptedBoxes boxes;
        Form1->Show();
        FillEditor(*Form1, "Begépelt"_a);
        if (!c.Complete)
            Form1->megbizonev->SetText("");
        boxes.Expect(c.Answer);
        if (c.ByMenu)
            Form1->Kilps1Click(nullptr);
        else
            Form1->Widget()->close(); // as the title bar's close and Alt+F4 ask the window
        ASSERT_GE(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Text, question);
        EXPECT_EQ(boxes.Shown()[0].Caption, "Kérdés"_a);
        EXPECT_EQ(boxes.Shown()[0].Flags & 0x0F, static_cast<unsigned>(MB_YESNOCANCEL));
        EXPECT_EQ(Form1->Visible(), !c.Closes);
        if (!c.Closes) {
            EXPECT_EQ(Form1->megbizonev->Text(), c.Complete ? "Begépelt"_a : AnsiString())
                << "the work is kept";
            EXPECT_TRUE(Form1->Orders->Active()) << "the window's own close did not run";
            Form1->ujClick(nullptr);
            Form1->Close();
        }
        Form1->Orders->Open();
        EXPECT_EQ(Rows(*Form1->Orders).size(), c.Rows);
        Form1->Orders->Close();
        if (!c.Complete)
            Form10->Close();
    }
    // With nothing typed the window closes without a question.
    TScriptedBoxes boxes;
    Form1->Show();
    Form1->Widget()->close();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(boxes.Shown().empty());
}

// What the editor shows after "Mentés" (a new order or a change to a loaded one), "Törlés", "Új" or
// loading a template is stored: closing the program asks nothing and ends. Typing afterwards is
// unsaved work again.
TEST_F(TransferTest, AfterASaveOrATemplateClosingTheProgramAsksNothing) {
    struct Case {
        const char *Name;
        std::function<void(TScriptedBoxes &)> Step;
        bool Asks;
    };
    const Case cases[] = {
        {"a new order saved",
         [](TScriptedBoxes &) {
             FillEditor(*Form1, "Második"_a);
             Form1->mentesClick(nullptr);
         },
         false},
        {"a change to a loaded order saved",
         [](TScriptedBoxes &boxes) {
             SelectRow(*Form1, "megbizonev", "Első"_a);
             Form1->osszeg->SetText("2000");
             boxes.Expect(IDYES);
             Form1->mentesClick(nullptr);
             EXPECT_EQ(Trim(Rows(*Form1->Orders)[0]["osszeg"]), "2000");
         },
         false},
        {"a loaded order deleted",
         [](TScriptedBoxes &) {
             SelectRow(*Form1, "megbizonev", "Első"_a);
             Form1->torlesClick(nullptr);
         },
         false},
        {"typed work dropped by Új",
         [](TScriptedBoxes &) {
             FillEditor(*Form1, "Begépelt"_a);
             Form1->ujClick(nullptr);
         },
         false},
        {"a template loaded",
         [](TScriptedBoxes &) {
             FillEditor(*Form1, "Sablonos"_a);
             Form1->sablon->SetText("Havi");
             Form1->smentesClick(nullptr);
             Form1->ujClick(nullptr);
             Form1->sablon->SetText("Havi");
             Form1->sablonClick(nullptr);
             EXPECT_EQ(Form1->megbizonev->Text(), "Sablonos"_a);
         },
         false},
        {"typed after a save",
         [](TScriptedBoxes &) {
             SelectRow(*Form1, "megbizonev", "Első"_a);
             Form1->osszeg->SetText("3000");
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.reset();
        FRun = std::make_unique<TWindowTestRun>("transfer-saved");
        TScriptedBoxes boxes;
        Form1->Show();
        FillEditor(*Form1, "Első"_a);
        Form1->mentesClick(nullptr);
        c.Step(boxes);
        ExpectProgramCloses(boxes, c.Asks ? std::vector<int>{IDNO} : std::vector<int>{}, *Form1);
    }
}

// Menu keys from the boxes of the editor: Ctrl+U runs "Új" from "Közlemény", F1 belongs to "Súgó".
TEST_F(TransferTest, MenuKeysWorkFromTheEditorsBoxes) {
    TScriptedBoxes boxes;
    Form1->Show();
    QApplication::setActiveWindow(Form1->Widget());
    FillEditor(*Form1);
    Form1->kozlemeny1->SetFocus();
    QTest::keyClick(Form1->kozlemeny1->Widget(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(Form1->kozlemeny1->Text(), "");
    EXPECT_EQ(Form1->megbizonev->Text(), "");
    TMenuItem *help = Form1->MainMenu1->Items(Form1->MainMenu1->Count() - 1);
    EXPECT_EQ(help->Caption(), "Súgó"_a);
    EXPECT_EQ(help->ShortCut(), VK_F1);
}

// A data folder that cannot be written: a save says so in one Hungarian message instead of the
// engine's error and the editor keeps the order; closing the window succeeds although its settings
// cannot be stored, and the user is told. The engine's write failure is injected, as folder rights do
// not bind the superuser the tests may run as.
TEST_F(TransferTest, AnUnwritableDataFolderStopsSavesPlainlyAndNeverKeepsTheWindowOpen) {
    TDataFolderCheck previous =
        SetDataFolderCheck([] { return "Az adatmappa (/adat) nem írható: nincs írási jog a mappához."_a; });
    TScriptedBoxes boxes;
    Form1->Show();
    Form1->Orders->BeforePost = [](TDataSet *) { throw Exception("Write error"); };
    FillEditor(*Form1, "Megőrzött"_a);
    boxes.Expect(IDOK);
    EXPECT_NO_THROW(Form1->mentesClick(nullptr));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text,
              "Az adatmappa (/adat) nem írható: nincs írási jog a mappához. Az adatok nem menthetők."_a);
    EXPECT_TRUE(Form1->Orders->IsEmpty());
    EXPECT_EQ(Form1->megbizonev->Text(), "Megőrzött"_a) << "nothing typed is lost";
    Form1->Orders->BeforePost = nullptr;

    AsDataSet(Form3->Table1)->BeforePost = [](TDataSet *) { throw Exception("Write error"); };
    boxes.Expect(IDNO); // the typed order is not kept
    boxes.Expect(IDOK);
    Form1->Close();
    AsDataSet(Form3->Table1)->BeforePost = nullptr;
    EXPECT_FALSE(Form1->Visible());
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].Text, "Az ablak beállításai (szűrés, nyomtatás) nem menthetők: Az adatmappa "
                                     "(/adat) nem írható: nincs írási jog a mappához."_a);
    EXPECT_EQ(AsDataSet(Form3->Table1)->State(), dsBrowse);
    SetDataFolderCheck(std::move(previous));
}

// For real, as a user without write rights (under the superuser, as the user nobody in a child process): the
// order files are read-only, the window still shows them, and a save says so plainly.
TEST_F(TransferTest, ReadOnlyOrderFilesAreShownAndASaveSaysWhyItCannot) {
    RunWithoutSuperuser([&] {
        TScriptedBoxes boxes;
        Form1->Show();
        FillEditor(*Form1, "Meglévő"_a);
        Form1->mentesClick(nullptr);
        Form1->Close();
        for (const char *file : {"Pf1_V2.mrv", "pf1sablon_V2.mrv", "pf1megbizo.mrv", "pf1jogosult.mrv"})
            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        std::filesystem::permissions(".",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        Form1->Show();
        EXPECT_EQ(Rows(*Form1->Orders).size(), 1u);
        FillEditor(*Form1, "Új megbízás"_a);
        boxes.Expect(IDOK);
        Form1->mentesClick(nullptr);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_NE(boxes.Shown()[0].Text.find("nem írható"_a), AnsiString::npos) << boxes.Shown()[0].Text;
        EXPECT_EQ(Rows(*Form1->Orders).size(), 1u);
        Form1->sablon->SetText("Sablon");
        boxes.Expect(IDOK);
        Form1->smentesClick(nullptr); // a template the same way
        ASSERT_EQ(boxes.Shown().size(), 2u);
        EXPECT_EQ(boxes.Shown()[1].Text, boxes.Shown()[0].Text);
        boxes.Expect(IDNO); // the order that could not be saved is dropped
        Form1->Close();
        EXPECT_FALSE(Form1->Visible());
        std::filesystem::permissions(".", std::filesystem::perms::owner_all);
    });
}

TEST_F(TransferTest, AFailedPostDropsThePendingRowAndTheEditorFollowsTheGridAgain) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillEditor(*Form1, "Megmarad");
    Form1->mentesClick(nullptr);
    // The engine refuses the next post (as a locked record would).
    Form1->Orders->BeforePost = [](TDataSet *) { throw Exception("Record is locked"); };
    FillEditor(*Form1, "Elutasított"_a);
    EXPECT_THROW(Form1->mentesClick(nullptr), Exception);
    Form1->Orders->BeforePost = nullptr;
    EXPECT_EQ(Form1->Orders->State(), dsBrowse);
    EXPECT_TRUE(Form1->loadOnScroll);
    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["megbizonev"], "Megmarad");
    Form1->Orders->First();
    EXPECT_EQ(Form1->megbizonev->Text(), "Megmarad");
}

TEST_F(TransferTest, ValidatorStopsASaveAndListsTheProblems) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillEditor(*Form1);
    Form1->megbizoszamlaszam->SetText("");
    Form1->jogosultszamlaszam->SetText("12345678-1234567 -12345678");
    Form1->mentesClick(nullptr);
    EXPECT_TRUE(Form1->Orders->IsEmpty());
    ASSERT_TRUE(Form10->Visible());
    std::vector<AnsiString> expected = {
        "-Fizető fél pénzforgalmi jelzőszáma"_a,
        "Hiba:", "-Kedvezményezett pénzforgalmi jelzőszáma formátuma nem megfelelô!"_a};
    EXPECT_EQ(Form10->errorlist->Lines().Items(), expected);
    Form1->ujClick(nullptr);
    EXPECT_FALSE(Form10->Visible());
}

TEST_F(TransferTest, DeletingRemovesTheSelectedRows) {
    TScriptedBoxes boxes;
    Form1->Show();
    for (const char *payer : {"A", "B", "C"}) {
        FillEditor(*Form1, payer);
        Form1->mentesClick(nullptr);
    }
    SelectRow(*Form1, "megbizonev", "A");
    SelectRow(*Form1, "megbizonev", "C");
    Form1->torlesClick(nullptr);
    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["megbizonev"], "B");
}

TEST_F(TransferTest, FilterPartsInClickOrderAndRememberedAcrossClose) {
    TScriptedBoxes boxes;
    Form1->Show();
    FillEditor(*Form1, "Nyomtatott");
    Form1->mentesClick(nullptr);
    FillEditor(*Form1, "Friss");
    Form1->mentesClick(nullptr);
    MarkStoredPrinted(*Form1->Orders, "Nyomtatott");

    Form1->nyomtatott->SetChecked(true);
    EXPECT_EQ(Form1->Orders->Filter(), "nyomtatva=''");
    Form1->mdatum->SetChecked(true);
    const AnsiString both = "megbizaskelte>='2014.01.31.' and megbizaskelte<='2014.01.31.' and nyomtatva=''";
    EXPECT_EQ(Form1->Orders->Filter(), both);
    EXPECT_TRUE(Form1->Orders->Filtered());
    EXPECT_TRUE(Form1->Szrtsoroktrlse1->Enabled());
    auto rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["megbizonev"], "Friss");

    // The boxes stay ticked across close and show; the filter is rebuilt from them.
    Form1->Close();
    Form1->Show();
    EXPECT_TRUE(Form1->nyomtatott->Checked());
    EXPECT_TRUE(Form1->mdatum->Checked());
    EXPECT_EQ(Form1->Orders->Filter(), both);
    EXPECT_EQ(Rows(*Form1->Orders).size(), 1u);
    EXPECT_EQ(Form3->ConfigText("filter5p"), "Y");

    Form1->nyomtatott->SetChecked(false);
    Form1->mdatum->SetChecked(false);
    EXPECT_EQ(Form1->Orders->Filter(), "");
    EXPECT_FALSE(Form1->Szrtsoroktrlse1->Enabled());
    EXPECT_EQ(Rows(*Form1->Orders).size(), 2u);

    // Deleting the filtered rows removes the printed one.
    Form1->nyomtatott->SetChecked(true);
    boxes.Expect(IDYES);
    Form1->Szrtsoroktrlse1Click(nullptr);
    Form1->nyomtatott->SetChecked(false);
    rows = Rows(*Form1->Orders);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["megbizonev"], "Friss");
}

TEST_F(TransferTest, TitleClicksSortTheOrdersBothWays) {
    TScriptedBoxes boxes;
    Form1->Show();
    for (const char *payer : {"B", "C", "A"}) {
        FillEditor(*Form1, payer);
        Form1->mentesClick(nullptr);
    }
    TColumn *payerColumn = Form1->DBGrid1->Columns()[2];
    ASSERT_EQ(payerColumn->FieldName(), "megbizonev");
    auto payers = [] {
        std::vector<AnsiString> names;
        for (auto &row : Rows(*Form1->Orders))
            names.push_back(row["megbizonev"]);
        return names;
    };
    Form1->DBGrid1TitleClick(payerColumn);
    EXPECT_EQ(payerColumn->Title().Caption(), "Fizető fél v"_a);
    EXPECT_EQ(payers(), (std::vector<AnsiString>{"A", "B", "C"}));
    Form1->DBGrid1TitleClick(payerColumn);
    EXPECT_EQ(payerColumn->Title().Caption(), "Fizető fél ^"_a);
    EXPECT_EQ(payers(), (std::vector<AnsiString>{"C", "B", "A"}));
}

TEST_F(TransferTest, TemplatesSaveAskAndLoadTheDefaultOnShow) {
    TScriptedBoxes boxes;
    Form1->Show();
    boxes.Expect(IDOK);
    Form1->smentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Kérem adjon nevet a sablonnak!"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    EXPECT_TRUE(Form1->Templates->IsEmpty());

    FillEditor(*Form1);
    Form1->ERA->SetText("AB");
    Form1->ERAExit(nullptr);
    Form1->sablon->SetText("Havi");
    Form1->defaultsablon->SetChecked(true);
    Form1->smentesClick(nullptr);
    auto rows = Rows(*Form1->Templates);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["sablon"], "Havi");
    EXPECT_EQ(rows[0]["megbizonev"], "Teszt Kft");
    EXPECT_EQ(rows[0]["osszeg"], AnsiString(8, ' ') + "1000") << "the amount box's text as it shows";
    EXPECT_EQ(rows[0]["ERA"], "AB      ") << "template fields keep the boxes' texts untrimmed";
    EXPECT_EQ(Form1->sablon->Items().IndexOf("Havi"), 0);
    EXPECT_EQ(Form3->ConfigText("pf1defaultsablon"), "Havi");

    // The existing name asks; No keeps the template, Yes with the box unticked drops the default.
    Form1->megjegyzes->SetText("új megjegyzés"_a);
    boxes.Expect(IDNO);
    Form1->smentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Ilyen nevű sablon már létezik. Módosítja?"_a);
    EXPECT_EQ(Rows(*Form1->Templates)[0]["megjegyzes"], "");
    Form1->defaultsablon->SetChecked(false);
    boxes.Expect(IDYES);
    Form1->smentesClick(nullptr);
    EXPECT_EQ(Rows(*Form1->Templates)[0]["megjegyzes"], "új megjegyzés"_a);
    EXPECT_EQ(Form3->ConfigText("pf1defaultsablon"), "");

    Form1->defaultsablon->SetChecked(true);
    boxes.Expect(IDYES);
    Form1->smentesClick(nullptr);
    boxes.Expect(IDNO); // the order typed into the editor was saved as a template only
    Form1->Close();
    Form1->Show();
    EXPECT_EQ(Form1->sablon->Text(), "Havi");
    EXPECT_TRUE(Form1->defaultsablon->Checked());
    EXPECT_EQ(Form1->megbizonev->Text(), "Teszt Kft");
    EXPECT_EQ(Form1->kozlemeny2->Text(), AnsiString(16, ' ') + "ERAAB      ");
}

// A template saved without an account loads, by a double-click on its row, with that account box
// empty: the mask's places show, as in a box nobody typed into.
TEST_F(TransferTest, ATemplateWithoutAnAccountLoadsTheEmptyMask) {
    Form1->Show();
    FillEditor(*Form1);
    Form1->jogosultszamlaszam->SetText("");
    Form1->sablon->SetText("Üres számla"_a);
    Form1->smentesClick(nullptr);
    ASSERT_EQ(Rows(*Form1->Templates)[0]["jogosultszamlaszam"], "        -        -        ");
    Form1->ujClick(nullptr);
    Form1->jogosultszamlaszam->SetText("99999999-99999999-99999999");
    Application->ProcessMessages();
    QTableWidget *grid = Form1->DBGrid2->Table();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(Form1->megbizonev->Text(), "Teszt Kft") << "the template is loaded";
    EXPECT_EQ(Form1->jogosultszamlaszam->EditText(), "________-________-________");
    EXPECT_EQ(Form1->jogosultszamlaszam->Text(), "        -        -        ");
    EXPECT_EQ(Form1->megbizoszamlaszam->EditText(), "11111111-22222222-33333333");
}

TEST_F(TransferTest, VersionOneTemplatesAreCopiedOnceWhenTheNewFileIsCreated) {
    // Version 1.0 left two templates behind.
    Form11->Show();
    for (const char *name : {"Régi egy", "Régi kettő"}) {
        Form11->Templates->Append();
        Form11->Templates->FieldByName("sablon")->SetAsString(Utf8ToAnsi(name));
        Form11->Templates->FieldByName("megbizonev")->SetAsString("Régi fizető"_a);
        Form11->Templates->FieldByName("ZUB1")->SetAsString("123");
        Form11->Templates->FieldByName("ZUB2")->SetAsString("456");
        Form11->Templates->Post();
    }
    Form11->Close();

    Form1->Show();
    auto rows = Rows(*Form1->Templates);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["sablon"], "Régi egy"_a);
    EXPECT_EQ(rows[1]["sablon"], "Régi kettő"_a);
    EXPECT_EQ(rows[1]["megbizonev"], "Régi fizető"_a);
    EXPECT_EQ(rows[1]["ZUB1"], "123");
    EXPECT_EQ(rows[1]["ERA"], "");
    EXPECT_EQ(Form1->sablon->Items().Count(), 2);

    // Loading one shows its codes in the disabled ZUB boxes.
    Form1->sablon->SetText("Régi egy"_a);
    Form1->sablonClick(nullptr);
    EXPECT_TRUE(Form1->ZUB1->Visible());
    EXPECT_EQ(Form1->ZUB1->Text(), "123");

    // Deleting a template and showing again copies nothing more.
    Form1->storlesClick(nullptr);
    Form1->Close();
    Form1->Show();
    EXPECT_EQ(Rows(*Form1->Templates).size(), 1u);
}

TEST_F(TransferTest, PrintSettingsAreStoredOnCloseAndRestoredOnShow) {
    Form1->Show();
    Form1->PF1A4->SetChecked(true);
    Form1->X->SetText("");
    Form1->Y->SetText("3");
    Form1->Close();
    EXPECT_EQ(Form3->ConfigText("pf1printpage"), "pf4");
    EXPECT_EQ(Form3->ConfigText("pf1printmode"), "F");
    // The boxes' texts as they stand (right-aligned in the box).
    EXPECT_EQ(Form3->ConfigText("pf1printx"), "   ");
    EXPECT_EQ(Form3->ConfigText("pf1printy"), "  3");

    Form1->Show();
    EXPECT_TRUE(Form1->PF1A4->Checked());
    EXPECT_EQ(Form1->Y->Text(), "  3");
    Form1->PF1allo->SetChecked(true);
    Form1->A4->SetChecked(true);
    EXPECT_FALSE(Form1->X->Enabled());
    Form1->Close();
    // Only the paper mode is written with "A4 (2 db/oldal)".
    EXPECT_EQ(Form3->ConfigText("pf1printpage"), "A4");
    EXPECT_EQ(Form3->ConfigText("pf1printmode"), "F");
    EXPECT_EQ(Form3->ConfigText("pf1printy"), "  3");

    // The version-1.0 window shares the settings.
    Form11->Show();
    EXPECT_TRUE(Form11->A4->Checked());
    EXPECT_FALSE(Form11->PF1allo->Enabled());
}

TEST_F(TransferTest, OffsetButtonsAndItemCodeLine) {
    Form1->Show();
    Form1->PF1A4->SetChecked(true);
    Form1->X->SetText("");
    Form1->XfelClick(nullptr);
    EXPECT_EQ(Form1->X->Text(), "  1");
    Form1->Y->SetText("-");
    Form1->YleClick(nullptr);
    EXPECT_EQ(Form1->Y->Text(), " -1");

    // Line 2: the item code wins over the sheet number; detaching the sheet empties it.
    Form1->kiegszam->SetText("00000001");
    Form1->buildKozlemeny2();
    EXPECT_EQ(Form1->kozlemeny2->Text(), AnsiString(26, ' ') + "X");
    Form1->ERA->SetText("AB");
    Form1->ERAExit(nullptr);
    EXPECT_EQ(Form1->kozlemeny2->Text(), AnsiString(16, ' ') + "ERAAB      ");
    Form1->ERA->SetText("");
    Form1->kiegtorlesClick(nullptr);
    EXPECT_EQ(Form1->kozlemeny2->Text(), "");
}

} // namespace

// The window wishes no more than its designed 800 x 600 at 96 dpi; maximised on a 1024 x 768 screen
// every control has at least the room it needs and lies inside the window, and on a larger screen the
// grids take the extra room. The 1024 x 768 picture is kept for a person to look at.
TEST_F(TransferTest, TheWindowFitsItsDesignedSizeAndGridsTakeTheExtraRoom) {
    Form1->Show();
    QWidget *window = Form1->Widget();
    EXPECT_LE(window->sizeHint().width(), 800);
    EXPECT_LE(window->sizeHint().height(), 600);

    // The offscreen screen is smaller: the window gets the size a maximised one has on such a screen.
    auto showAt = [&](int width, int height) {
        window->setWindowState(Qt::WindowNoState);
        window->resize(width, height);
        window->layout()->activate();
        Application->ProcessMessages();
    };
    showAt(1024, 768);
    int cutOff = 0;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // The controls themselves (a grid's header and scroll bar are its own business).
        bool control = child->inherits("QLineEdit") || child->inherits("QComboBox") ||
                       child->inherits("QAbstractButton") || child->inherits("QAbstractSpinBox") ||
                       child->inherits("QLabel") || child->inherits("QTableWidget") ||
                       child->inherits("QGroupBox");
        if (!control || !child->isVisibleTo(window) || child->parentWidget()->inherits("QComboBox") ||
            child->parentWidget()->inherits("QAbstractSpinBox"))
            continue;
        QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
        bool inside = window->rect().contains(inWindow);
        bool roomy = child->width() >= child->minimumSizeHint().width() &&
                     child->height() >= child->minimumSizeHint().height();
        if (!inside || !roomy) {
            ++cutOff;
            ADD_FAILURE() << child->metaObject()->className() << " " << child->objectName().toStdString()
                          << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
                          << inWindow.height();
        }
    }
    EXPECT_EQ(cutOff, 0);
    QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_TRUE(shot.save(QString::fromStdString((ArtefactDir() / "form1-maximised-1024x768.png").string())));

    int rowsAt1024 = Form1->DBGrid1->VisibleRowCount();
    showAt(1280, 1024);
    EXPECT_GE(Form1->DBGrid1->VisibleRowCount(), rowsAt1024 + 8) << "the extra height goes to the grids";
    EXPECT_GE(Form1->DBGrid2->VisibleRowCount(), 8);

    // The list editor wishes no more than its designed 800 x 400, in either mode.
    for (const char *mode : {"megbizo", "jogosult"}) {
        Form2->listMode = mode;
        Form2->Show();
        Form2->Widget()->layout()->activate();
        EXPECT_LE(Form2->Widget()->sizeHint().width(), 800) << mode;
        EXPECT_LE(Form2->Widget()->sizeHint().height(), 400) << mode;
        Form2->Close();
    }
}

namespace {

// A save started by Ctrl+M (or the menu, or the close question) leaves no box: the order is stored as
// it is when the box is left before the save, the amount without its blanks or a trailing point, the
// receipt number without blanks, the item code filled up with its message line.
TEST_F(TransferTest, ASaveWithoutLeavingABoxStoresWhatLeavingItMakes) {
    ExpectSavedAsIfLeft(
        []() -> TForm & { return *Form1; }, [] { FillEditor(*Form1); },
        []() -> TDataSet & { return *Form1->Orders; },
        {{"amount ending in its point", []() -> TWinControl & { return *Form1->osszeg; }, "125,"},
         {"receipt number", []() -> TWinControl & { return *Form1->bizonylat; }, "12 34"},
         {"item code", []() -> TWinControl & { return *Form1->ERA; }, "AB"}});
}

} // namespace
