// TForm5, the payer and beneficiary list editor, in both modes: its layout by mode, "Elfogad"
// filling the order window (also through the order window's modal call), saving with and without a
// selection, the certificate and legal-title code of a payer, and deleting by button and by grid key.
#include <QTest>
#include <QTimer>

#include "Cp1250.h"
#include "Dataset.h"
#include "Foreignfixture.h"
#include "Scriptedboxes.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Vcl.h"

namespace {

// Runs the list editor over the order window in its two modes, payers and beneficiaries. The mode
// selects the table, the visible boxes and the part of the order that gets filled. A double click
// in the grid loads the current row into the boxes, mentesClick writes the boxes to the list, and
// okClick copies them into Form4. Both lists are reached through Form4, so the order window is
// shown before the editor.
class ListEditorTest : public ForeignTest {
protected:
    void ShowEditor(const char *mode) {
        if (!Form4->Visible())
            Form4->Show();
        // The mode has to be set before Show, which lays out the boxes and captions by it.
        Form5->listMode = mode;
        Form5->Show();
    }
};

TEST_F(ListEditorTest, ElfogadOnAFreshPayerEditorEmptiesThePayerOfTheOrder) {
    Form4->Show();
    FillEditor(*Form4);
    Form4->mjogcimkod->SetText("XYZ");
    Form4->igazolas->SetChecked(true);
    Form4->faxszam->SetText("123");
    // Through the order window's "...": the editor is modal; Elfogad ends it.
    QTimer::singleShot(0, [] { Form5->okClick(nullptr); });
    Form4->megbizoClick(nullptr);
    EXPECT_FALSE(Form5->Visible());
    EXPECT_EQ(Form5->Caption(), "Megbízó"_a);
    // Accepting copies the editor's boxes even when they are empty, so the values typed into the
    // order above are overwritten and not kept.
    EXPECT_EQ(Form4->megbizonev->Text(), "");
    EXPECT_EQ(Form4->megbizoszamlaszam->Text(), "  -        -        -        ");
    EXPECT_EQ(Form4->osszegsz->Text(), "");
    EXPECT_EQ(Form4->mdevizanem->Text(), "");
    EXPECT_EQ(Form4->mjogcimkod->Text(), "");
    EXPECT_FALSE(Form4->igazolas->Checked());
    EXPECT_EQ(Form4->faxszam->Text(), "");
    EXPECT_EQ(Form4->kedvnev->Text(), "Beneficiary GmbH, Berlin") << "the beneficiary stays";
}

TEST_F(ListEditorTest, PayerModeShowsItsBoxesAndKeepsTheControlsWithinTheFields) {
    ShowEditor("dmegbizo");
    EXPECT_TRUE(Form5->osszegsz->Visible());
    EXPECT_TRUE(Form5->LabelHU->Visible());
    EXPECT_FALSE(Form5->kedvbanknev->Visible());
    // The code has no visible box in payer mode, yet the control still carries the loaded row's
    // code into a save.
    EXPECT_FALSE(Form5->jogcimkod->Visible());
    EXPECT_EQ(Form5->Label3->Caption(), "Megbízás devizaneme:"_a);
    EXPECT_EQ(Form5->osszegsz->MaxLength(), 19);
    EXPECT_EQ(Form5->szamlaszam->Text(), "  -        -        -        ");
    Form5->Close();
    ShowEditor("dkedvezmenyezett");
    EXPECT_EQ(Form5->Caption(), "Kedvezményezett"_a);
    EXPECT_FALSE(Form5->osszegsz->Visible());
    EXPECT_TRUE(Form5->swiftkod->Visible());
    EXPECT_EQ(Form5->Label3->Caption(), "Utalás devizaneme:"_a);
    // A beneficiary's account has no hyphen mask: the empty box is 31 blanks, whereas an empty
    // payer account is a mask of 29 characters.
    EXPECT_EQ(Form5->szamlaszam->Text(), AnsiString(31, ' ')) << "as wide as the list's field";
    EXPECT_EQ(Form5->szamlaszam->MaxLength(), 31);
}

TEST_F(ListEditorTest, PayersAreSavedWithTheirCodeAndCertificateAndYesChangesTheLoadedRow) {
    TScriptedBoxes boxes;
    ShowEditor("dmegbizo");
    AppendRow(*Form4->Payers,
              {{"nev", "Első"_a}, {"jogcimkod", "ABC"}, {"igazolas", "1"}, {"faxszam", "555"}});
    AppendRow(*Form4->Payers, {{"nev", "Második"_a}, {"igazolas", "X"}, {"faxszam", "666"}});
    Form4->Payers->First();
    Form5->DBGrid1DblClick(nullptr);
    EXPECT_EQ(Form5->jogcimkod->Text(), "ABC");
    EXPECT_TRUE(Form5->igazolas->Checked());
    EXPECT_EQ(Form5->faxszam->Text(), "555");
    Form5->nev->SetText("Új fizető"_a);
    Form5->mentesClick(nullptr); // nothing selected: appended, with the loaded row's code
    auto rows = Rows(*Form4->Payers);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["nev"], "Új fizető"_a);
    EXPECT_EQ(rows[2]["jogcimkod"], "ABC");
    EXPECT_EQ(rows[2]["igazolas"], "1");

    // A row whose flag is not "1" loads unticked and is saved with "0" and no fax number; Yes
    // writes to the row loaded, not to the one under the cursor.
    Form4->Payers->First();
    Form4->Payers->Next();
    Form5->DBGrid1DblClick(nullptr);
    EXPECT_FALSE(Form5->igazolas->Checked());
    EXPECT_EQ(Form5->faxszam->Text(), "");
    // A double click loads a row without selecting it. The selection is what makes the save below
    // ask instead of appending.
    Form5->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    // Moves the cursor off the loaded row, so a save that followed the cursor would show up as a
    // change to the first payer.
    Form4->Payers->First();
    boxes.Expect(IDYES);
    Form5->mentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Módosítja az aktuálisan kijelölt sort?"_a);
    rows = Rows(*Form4->Payers);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["nev"], "Első"_a);
    EXPECT_EQ(rows[0]["faxszam"], "555");
    EXPECT_EQ(rows[1]["nev"], "Második"_a);
    EXPECT_EQ(rows[1]["igazolas"], "0");
    EXPECT_EQ(rows[1]["faxszam"], "");
    EXPECT_EQ(Form5->nev->Text(), "") << "the editor is cleared";
}

TEST_F(ListEditorTest, BeneficiaryElfogadFillsTheOrderAndCtrlDeleteAsks) {
    TScriptedBoxes boxes;
    ShowEditor("dkedvezmenyezett");
    for (const char *name : {"Egy", "Kettő", "Három"}) {
        Form5->nev->SetText(Utf8ToAnsi(name));
        Form5->szamlaszam->SetText("DE89370400440532013000");
        Form5->devizanem->SetText("EUR");
        // The apostrophe has to survive storing, loading and copying into the order unchanged.
        Form5->kedvbanknev->SetText("Bank O'Neill");
        Form5->swiftkod->SetText("COBADEFF");
        Form5->kozlendo->SetText("invoice");
        Form5->mentesClick(nullptr);
    }
    ASSERT_EQ(Rows(*Form4->Beneficiaries).size(), 3u);
    Form4->Beneficiaries->Last();
    Form5->DBGrid1DblClick(nullptr);
    Form5->okClick(nullptr);
    EXPECT_EQ(Form4->kedvnev->Text(), "Három"_a);
    // The account is 22 characters long and comes over padded to the list's width of 31, hence 9
    // blanks.
    EXPECT_EQ(Form4->kedvszamlaszam->Text(), "DE89370400440532013000" + AnsiString(9, ' '));
    EXPECT_EQ(Form4->kedvbanknev->Text(), "Bank O'Neill");
    EXPECT_EQ(Form4->swiftkod->Text(), "COBADEFF");
    EXPECT_EQ(Form4->kozlendo->Text(), "invoice");
    EXPECT_EQ(Form4->udevizanem->Text(), "EUR");
    EXPECT_EQ(Form4->swiftkod->Text(), "COBADEFF") << "setting the bank box looks nothing up";

    Form4->Beneficiaries->First();
    // A row is selected so that the next showing has something to clear; a leftover selection
    // would make a later save ask or a deletion hit that row.
    Form5->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    ShowEditor("dkedvezmenyezett");
    EXPECT_EQ(Form5->DBGrid1->SelectedRows().Count(), 0) << "a new showing selects nothing";
    for (int i = 0; i < 3; ++i) {
        Form4->Beneficiaries->First();
        // MoveBy counts from the first row, so the rounds reach rows 0, 1 and 2, and each one
        // joins the selection.
        Form4->Beneficiaries->MoveBy(i);
        Form5->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    }
    // This text belongs to no stored row. It shows that deleting rows here leaves the boxes alone,
    // whereas the order window empties its editor.
    Form5->nev->SetText("marad");
    Form5->DBGrid1->SetFocus();
    boxes.Expect(IDCANCEL);
    boxes.Expect(IDOK);
    QWidget *grid = Form5->DBGrid1->Widget()->focusWidget() ? Form5->DBGrid1->Widget()->focusWidget()
                                                            : Form5->DBGrid1->Widget();
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    // Cancel leaves all three rows stored and still selected, so the second key press can delete
    // them without a new selection.
    EXPECT_EQ(Rows(*Form4->Beneficiaries).size(), 3u);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(boxes.Shown().back().Text, "Törli az összes kijelölt rekordot?"_a);
    EXPECT_TRUE(Form4->Beneficiaries->IsEmpty());
    EXPECT_EQ(Form5->nev->Text(), "marad") << "the editor is not touched";
    Form5->torlesClick(nullptr); // nothing selected, nothing to do
    EXPECT_EQ(Form5->nev->Text(), "marad");
}

} // namespace
