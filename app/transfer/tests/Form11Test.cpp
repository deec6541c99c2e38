// TForm11 over version-1.0 data: read-only controls, line 2 built from the AHT and ZUB codes while
// browsing, the filter, and printing with the old-form warning first and the old-data footer.
#include <filesystem>

#include "Bitmap.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Scriptedboxes.h"
#include "Transferfixture.h"
#include "Unit10.h"
#include "Unit11.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// Stands in for what version 1.0 stored; the window itself never appends.
void AddOldOrder(TForm11 &form, const AnsiString &payer, const AnsiString &aht1, const AnsiString &zub1,
                 const AnsiString &zub2) {
    TDataSet &orders = *form.Orders;
    // Keeps the scroll handler from loading the half-filled row into the editor while it is
    // appended and posted.
    form.loadOnScroll = false;
    orders.Append();
    auto set = [&orders](const char *field, const AnsiString &value) {
        orders.FieldByName(field)->SetAsString(value);
    };
    set("megbizaskelte", "2013.12.20.");
    set("terhelesinap", "2013.12.21.");
    set("megbizonev", payer);
    set("megbizoszamlaszam", "11111111-22222222-33333333");
    set("jogosultnev", "Régi jogosult"_a);
    set("jogosultszamlaszam", "44444444-55555555");
    set("osszeg", "2500");
    set("bizonylat", "000042");
    set("kozlemeny2", "tárolt sor"_a);
    set("AHT1", aht1);
    set("ZUB1", zub1);
    set("ZUB2", zub2);
    orders.Post();
    form.loadOnScroll = true;
}

const AnsiString OldWarning = "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a;

TEST_F(TransferTest, OldDataWindowIsReadOnlyAndBuildsLineTwoFromTheCodes) {
    Form11->Show();
    EXPECT_TRUE(std::filesystem::exists("Pf1.mrv"));
    EXPECT_TRUE(std::filesystem::exists("pf1sablon.mrv"));
    // The window creates its two version-1.0 files, but not the payer list file.
    EXPECT_FALSE(std::filesystem::exists("pf1megbizo.mrv"));
    for (TControl *control : std::initializer_list<TControl *>{
             Form11->mentes, Form11->torles, Form11->uj, Form11->smentes, Form11->megbizonev, Form11->osszeg,
             Form11->kozlemeny1, Form11->megbizaskelte, Form11->ujsorszam, Form11->kieguj, Form11->sablon})
        EXPECT_FALSE(control->Enabled());
    // Printing and filtering stay usable although entry is disabled.
    for (TControl *control : std::initializer_list<TControl *>{Form11->nyomtat, Form11->nyomtatott,
                                                               Form11->mdatum, Form11->A4, Form11->CheckBox3})
        EXPECT_TRUE(control->Enabled());
    EXPECT_FALSE(Form11->ERA->Visible());
    EXPECT_TRUE(Form11->ZUB1->Visible());
    EXPECT_EQ(Form11->Label1->Caption(), "Megbízó neve:"_a);
    EXPECT_EQ(Form11->mdatum->Caption(), "Megbízás dátuma"_a);
    EXPECT_EQ(Form11->Szrtsoroktrlse1, nullptr);

    AddOldOrder(*Form11, "Csak ZUB", "", "123", "456");
    AddOldOrder(*Form11, "Csak AHT", "111111", "", "");
    Form11->Orders->First();
    EXPECT_EQ(Form11->megbizonev->Text(), "Csak ZUB");
    // ZUB1 and ZUB2 run together behind one "#": 20 blanks and 7 characters make 27. The "tárolt
    // sor" stored as the second line must not show, as the codes replace it.
    EXPECT_EQ(Form11->kozlemeny2->Text(), AnsiString(20, ' ') + "#123456");
    Form11->Orders->Next();
    // With the AHT code alone the line starts with it and ends after six blanks, 13 characters in
    // all, with no "#" for the empty ZUB codes.
    EXPECT_EQ(Form11->kozlemeny2->Text(), "#111111" + AnsiString(6, ' '));

    Form11->nyomtatott->SetChecked(true);
    EXPECT_EQ(Form11->Orders->Filter(), "nyomtatva=''");
    EXPECT_EQ(Form11->megbizonev->Text(), "") << "the filter handlers clear the editor";
}

TEST_F(TransferTest, AStoredDateThatDoesNotParseChangesNoControl) {
    Form11->Show();
    AddOldOrder(*Form11, "Jó"_a, "", "123", "456");
    // The codes are empty here, so a load that stopped halfway could show as a changed second
    // line.
    AddOldOrder(*Form11, "Rossz dátum"_a, "", "", "");
    ASSERT_TRUE(Form11->Orders->Locate("megbizonev", Variant("Rossz dátum"_a), {}));
    // The date is spoiled with loading off, so that the failure comes from the later Next and not
    // from this edit. Month 13 and day 45 cannot be a date.
    Form11->loadOnScroll = false;
    Form11->Orders->Edit();
    Form11->Orders->FieldByName("terhelesinap")->SetAsString("2013.13.45.");
    Form11->Orders->Post();
    Form11->loadOnScroll = true;

    Form11->Orders->First();
    ASSERT_EQ(Form11->megbizonev->Text(), "Jó"_a);
    // The conversion error from loading the row passes out through Next.
    EXPECT_THROW(Form11->Orders->Next(), EConvertError);
    // The editor still holds one whole document: the previous one.
    EXPECT_EQ(Form11->megbizonev->Text(), "Jó"_a);
    EXPECT_EQ(Form11->kozlemeny2->Text(), AnsiString(20, ' ') + "#123456");
}

TEST_F(TransferTest, OldDataPrintWarnsFirstAndCarriesTheOldFooter) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form11->Show();
    AddOldOrder(*Form11, "Régi Kft"_a, "", "123", "456");

    // Selected rows without a selection: the warning, then "Nincs kijelölt sor!", no job.
    Form11->CheckBox3->SetChecked(true);
    // One answer for the warning and one for the message about the missing selection.
    boxes.Expect(IDOK);
    boxes.Expect(IDOK);
    Form11->nyomtatClick(nullptr);
    // A wrong count must stop the test here, as the lines below index both boxes.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, OldWarning);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(boxes.Shown()[1].Text, "Nincs kijelölt sor!"_a);

    // The editor when the check fails: no warning and no dialog.
    Form11->CheckBox3->SetChecked(false);
    // The emptied editor fails the check, so the count of boxes stays at 2 and Form10 opens
    // instead.
    Form11->ujClick(nullptr);
    Form11->nyomtatClick(nullptr);
    EXPECT_EQ(boxes.Shown().size(), 2u);
    EXPECT_TRUE(Form10->Visible());

    // A selected row: warning, dialog, then the row is printed in "Pf1.mrv".
    Form11->CheckBox3->SetChecked(true);
    SelectRow(*Form11, "megbizonev", "Régi Kft"_a);
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form11->nyomtatClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, OldWarning);
    // Printing also marks the stored order as printed; it is the only row, hence index 0.
    EXPECT_EQ(Rows(*Form11->Orders)[0]["nyomtatva"], "Y");
    EXPECT_FALSE(Printer()->Pages().empty());

    TBitmap picture;
    Form11->drawForm(picture, AnsiString(187, 'A'), "2013.12.20. Harvonda", AnsiString(42, ' '));
    // The footer is the last thing drawn, so it is the final operation on the canvas whatever
    // texts were passed in.
    EXPECT_EQ(picture.Canvas()->Ops().back().Text, "Ivelda programmal nyomtatva. (2.0, adat: 1.0)");
}

} // namespace
