// TForm2, the payer and beneficiary list editor, in both modes, with "Elfogad" filling the order
// window, and the order window picking a name from its list.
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

} // namespace
