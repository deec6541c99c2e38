// TForm2, the payer and beneficiary list editor, in both modes, with "Elfogad" filling the order
// window, and the order window picking a name from its list.
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "Cp1250.h"
#include "Dataset.h"
#include "Scriptedboxes.h"
#include "Transferfixture.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Vcl.h"

namespace {

TEST_F(TransferTest, PayerModeSavesTaxNumbersAndElfogadFillsTheOrder) {
    TScriptedBoxes boxes;
    Form1->Show();
    Form2->listMode = "megbizo";
    Form2->Show();
    EXPECT_EQ(Form2->Caption(), "Fizető fél"_a);
    EXPECT_EQ(Form2->Label1->Caption(), "Fizető fél neve:"_a);
    EXPECT_TRUE(Form2->adoszam->Visible());
    EXPECT_EQ(Form2->nev->MaxLength(), 27);
    EXPECT_FALSE(Form2->CheckBox1->Enabled()) << "cleared editor: no number, no box";

    Form2->nev->SetText("Fizető Bt"_a);
    Form2->szamlaszam->SetText("12345678-12345678-12345678");
    Form2->adoszam->SetText("12345678");
    EXPECT_TRUE(Form2->CheckBox1->Enabled());
    EXPECT_FALSE(Form2->CheckBox2->Enabled());
    Form2->CheckBox1->SetChecked(true);
    EXPECT_EQ(Form2->kozlemeny1->Text(), "Adó:12345678 "_a);
    Form2->mentesClick(nullptr);
    auto rows = Rows(*Form1->Payers);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["nev"], "Fizető Bt"_a);
    EXPECT_EQ(rows[0]["adoszam"], "12345678");
    EXPECT_EQ(rows[0]["kozlemeny1"], "Adó:12345678"_a);
    EXPECT_EQ(Form2->nev->Text(), "");

    // Load it back, then accept: the order window gets the name, account and remittance line.
    Form1->Payers->First();
    Form2->DBGrid1DblClick(nullptr);
    EXPECT_EQ(Form2->nev->Text(), "Fizető Bt"_a);
    EXPECT_TRUE(Form2->CheckBox1->Enabled());
    EXPECT_FALSE(Form2->CheckBox1->Checked()) << "loading ticks nothing";
    Form2->okClick(nullptr);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Form1->megbizonev->Text(), "Fizető Bt"_a);
    EXPECT_EQ(Form1->megbizonev->Items().Items(), std::vector<AnsiString>{"Fizető Bt"_a});
    EXPECT_EQ(Form1->megbizoszamlaszam->Text(), "12345678-12345678-12345678");
    EXPECT_EQ(Form1->kozlemeny1->Text(), "Adó:12345678"_a);

    // Picking the name in the order window fills its details from the list.
    Form1->ujClick(nullptr);
    Form1->megbizonev->Items().Assign(std::vector<AnsiString>{"Fizető Bt"_a});
    Form1->megbizonev->SetItemIndex(0);
    Form1->megbizonevChange(nullptr);
    EXPECT_EQ(Form1->megbizoszamlaszam->Text(), "12345678-12345678-12345678");
    EXPECT_EQ(Form1->kozlemeny1->Text(), "Adó:12345678"_a);
}

TEST_F(TransferTest, BeneficiaryModeHidesTheTaxNumbersAndAsksBeforeChanging) {
    TScriptedBoxes boxes;
    Form1->Show();
    Form2->listMode = "jogosult";
    Form2->Show();
    EXPECT_EQ(Form2->Caption(), "Kedvezményezett"_a);
    EXPECT_FALSE(Form2->adoszam->Visible());
    EXPECT_FALSE(Form2->CheckBox2->Visible());
    EXPECT_EQ(Form2->nev->MaxLength(), 27);
    Form2->nev->SetText("Jogosult Zrt");
    Form2->szamlaszam->SetText("44444444-55555555-        ");
    Form2->kozlemeny1->SetText("bérleti díj  "_a);
    Form2->mentesClick(nullptr);
    EXPECT_EQ(Rows(*Form1->Beneficiaries)[0]["kozlemeny1"], "bérleti díj"_a);
    Form2->nev->SetText("Másik Zrt"_a);
    Form2->mentesClick(nullptr);

    // Yes changes the row loaded into the editor.
    Form1->Beneficiaries->First();
    Form2->DBGrid1DblClick(nullptr);
    Form2->DBGrid1->SelectedRows().SetCurrentRowSelected(true);
    Form2->kozlemeny1->SetText("javítva"_a);
    boxes.Expect(IDYES);
    Form2->mentesClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Módosítja az aktuálisan kijelölt sort?"_a);
    auto rows = Rows(*Form1->Beneficiaries);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["nev"], "Jogosult Zrt");
    EXPECT_EQ(rows[0]["kozlemeny"], "javítva"_a);
    EXPECT_EQ(rows[1]["nev"], "Másik Zrt"_a);

    Form2->nev->SetText("Nem mentett");
    Form2->okClick(nullptr);
    EXPECT_EQ(Form1->jogosultnev->Text(), "Nem mentett");
    EXPECT_EQ(Form1->jogosultnev->Items().Count(), 2);
    EXPECT_EQ(Form1->jogosultszamlaszam->Text(), "        -        -        ");
}

// Both numbers ticked make "Adó:… TB:…", longer than the 25 characters of the line: saving or
// accepting it is refused with the limit named, so the list and the order never hold it cut.
TEST_F(TransferTest, ARemittanceLineLongerThanItsFieldIsRefused) {
    TScriptedBoxes boxes;
    Form1->Show();
    Form2->listMode = "megbizo";
    Form2->Show();
    QApplication::setActiveWindow(Form2->Widget());
    Form2->nev->SetText("Adós Kft"_a);
    Form2->adoszam->SetFocus();
    QTest::keyClicks(Form2->adoszam->Widget(), "1234567890");
    Form2->tbszam->SetFocus();
    QTest::keyClicks(Form2->tbszam->Widget(), "0987654321");
    Form2->CheckBox1->SetChecked(true);
    Form2->CheckBox2->SetChecked(true);
    ASSERT_EQ(Form2->kozlemeny1->Text(), "Adó:1234567890 TB:0987654321"_a);
    for (auto action : {&TForm2::mentesClick, &TForm2::okClick}) {
        boxes.Expect(IDOK);
        (Form2->*action)(nullptr);
        EXPECT_EQ(boxes.Shown().back().Text, "A közlemény első sora legfeljebb 25 karakter lehet!"_a);
        EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    }
    EXPECT_TRUE(Form1->Payers->IsEmpty());
    EXPECT_TRUE(Form2->Visible()) << "not accepted";
    EXPECT_EQ(Form1->kozlemeny1->Text(), "");
    // One number alone fits: saved, the country code right-trimmed.
    Form2->CheckBox2->SetChecked(false);
    Form2->orszagkod->SetText("H ");
    Form2->mentesClick(nullptr);
    auto rows = Rows(*Form1->Payers);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["kozlemeny1"], "Adó:1234567890"_a);
    EXPECT_EQ(rows[0]["orszagkod"], "H");
    Form2->Close();
}

// The list editor: a row selected without being loaded is never written over (the save appends
// without a question), and Esc closes the modal window as Cancel.
TEST_F(TransferTest, ListEditorAsksOnlyForTheLoadedRowAndEscClosesIt) {
    TScriptedBoxes boxes;
    Form1->Show();
    Form2->listMode = "jogosult";
    QTimer::singleShot(0, [] {
        Form2->nev->SetText("Első"_a);
        Form2->mentesClick(nullptr);
        Form1->Beneficiaries->First();
        Form2->DBGrid1->SelectedRows().SetCurrentRowSelected(true); // selected, not loaded
        Form2->nev->SetText("Második"_a);
        Form2->mentesClick(nullptr);
        Form2->DBGrid1->SetFocus(); // from the grid as from a box
        QTest::keyClick(Form2->DBGrid1->Table(), Qt::Key_Escape);
    });
    EXPECT_EQ(Form2->ShowModal(), mrCancel);
    EXPECT_FALSE(Form2->Visible());
    auto rows = Rows(*Form1->Beneficiaries);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["nev"], "Első"_a);
    EXPECT_EQ(rows[1]["nev"], "Második"_a);
    EXPECT_TRUE(boxes.Shown().empty());
}

} // namespace
