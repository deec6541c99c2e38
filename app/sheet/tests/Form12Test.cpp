// TForm12 over version-1.0 sheets: the file it creates, the disabled editor that shows ZUB codes and
// the program identifier, the handlers behind disabled controls that change nothing stored, the
// shared filter slot, and a screenshot of the filled current-data window for a person to look at.
#include <filesystem>

#include "Ansistrings.h"
#include "Application.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Dbgrids.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit11.h"
#include "Unit12.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Vcl.h"

namespace {

// Stores a sheet straight through the dataset, as the window itself refuses to save. Loading on
// scroll is off meanwhile, so the editor does not follow the half-filled row; afterwards the new
// row is current but not yet shown in the editor. The window must be open already, since showing
// it opens the table.
void AddOldSheet(const AnsiString &number, const AnsiString &zub, const AnsiString &date) {
    TDataSet &sheets = *Form12->Sheets;
    Form12->loadOnScroll = false;
    sheets.Append();
    sheets.FieldByName("bsorszam")->SetAsString(number);
    sheets.FieldByName("szervnev")->SetAsString("Régi Hivatal"_a);
    sheets.FieldByName("prgazonosito")->SetAsString("PRG-" + number);
    sheets.FieldByName("uZUB1")->SetAsString(zub);
    sheets.FieldByName("ualszam1")->SetAsString("12");
    sheets.FieldByName("uzaro2")->SetAsString("X");
    sheets.FieldByName("datum")->SetAsString(date);
    sheets.Post();
    Form12->loadOnScroll = true;
}

TEST_F(SheetTest, TheViewerShowsVersion1SheetsInADisabledEditor) {
    Form3->BitBtn8Click(nullptr);
    ASSERT_TRUE(Form12->Visible());
    EXPECT_TRUE(std::filesystem::exists("Pf1Kieg.mrv"));
    // FormShow opens the organisation file for current data only, so the viewer must not create
    // it.
    EXPECT_FALSE(std::filesystem::exists("Pf1KiegSzerv.mrv"));
    // 84 fields: 8 item families of 9 rows make 72, and 12 single fields come on top.
    EXPECT_EQ(Form12->Sheets->FieldCount(), 84);
    EXPECT_EQ(Form12->Sheets->FieldByName("ualszam1")->Size(), 2);
    // This window has no remark box, which is why ujClick tests its plain edit boxes for null
    // before clearing them.
    EXPECT_EQ(Form12->megjegyzes, nullptr);
    EXPECT_EQ(Form12->Szrtsoroktrlse1, nullptr);
    for (TControl *control : std::initializer_list<TControl *>{
             Form12->bsorszam, Form12->szervnev, Form12->hely, Form12->datum, Form12->mentes, Form12->torles,
             Form12->uj, Form12->ujsorszam, Form12->osszes1, Form12->uCode[0], Form12->uzaro[0],
             Form12->elfogad})
        EXPECT_FALSE(control->Enabled());
    for (TControl *control : std::initializer_list<TControl *>{
             Form12->nyomtat, Form12->nyomtatott, Form12->mdatum, Form12->CheckBox1, Form12->CheckBox3})
        EXPECT_TRUE(control->Enabled());

    AddOldSheet("00000001", "123", "2013.12.20.");
    AddOldSheet("00000002", "456", "2013.11.02.");
    // The second sheet is current after the two additions, so First moves the cursor, and that
    // scroll loads the first sheet into the editor.
    Form12->Sheets->First();
    EXPECT_EQ(Form12->bsorszam->Text(), "00000001");
    EXPECT_EQ(Form12->prgazonosito->Text(), "PRG-00000001");
    EXPECT_EQ(Form12->uCode[0]->Text(), "123");
    EXPECT_EQ(Form12->ualszam[0]->Text(), "12");
    // Control arrays count from 0 and field names from 1, so the stored uzaro2 shows in uzaro[1].
    EXPECT_TRUE(Form12->uzaro[1]->Checked());
    EXPECT_EQ(Form12->datum->Date(), EncodeDate(2013, 12, 20));
    Form12->Sheets->Next();
    EXPECT_EQ(Form12->uCode[0]->Text(), "456");
}

TEST_F(SheetTest, TheViewerHandlersChangeNothingStored) {
    TScriptedBoxes boxes;
    Form12->Show();
    AddOldSheet("00000001", "123", "2013.12.20.");
    AddOldSheet("00000002", "456", "2013.11.02.");
    const auto before = Rows(*Form12->Sheets);
    // A row has to be selected, otherwise torlesClick would delete nothing even without its
    // version check.
    SelectRow(*Form12, "bsorszam", "00000001");
    Form12->torlesClick(nullptr);
    Form12->bsorszam->SetText("00000009");
    Form12->mentesClick(nullptr);
    Form12->ujsorszamClick(nullptr);
    Form12->hely->SetText("Máshol"_a);
    Form12->helyExit(nullptr);
    Form12->szervnev->SetText("Új szerv"_a);
    Form12->szervujClick(nullptr);
    Form12->szervtorlesClick(nullptr);
    EXPECT_EQ(Rows(*Form12->Sheets), before);
    // Saving and deleting return on old data before they ask anything, so no message box may have
    // come up.
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(Form3->ConfigText("1"), "") << "no running number drawn";
    EXPECT_NE(Form3->defaultCity, "Máshol"_a);
    EXPECT_FALSE(std::filesystem::exists("Pf1KiegSzerv.mrv"));

    // The totals work on the controls alone.
    Form12->uosszeg[0]->SetText("150000");
    Form12->uosszeg[1]->SetText("250");
    Form12->osszes1Click(nullptr);
    // 150000 + 250 = 150250; the comparison trims the blanks around the text in the box.
    EXPECT_EQ(Trim(Form12->uosszegossz->Text()), "150250");
    EXPECT_EQ(Rows(*Form12->Sheets), before);

    // "Elfogad" hands the number to the version-1.0 order without rebuilding its line 2.
    Form11->Show();
    // A marker text: it must still be there after the number is handed over.
    Form11->kozlemeny2->SetText("marad");
    Form12->Show();
    Form12->bsorszam->SetText("00000002");
    Form12->elfogadClick(nullptr);
    EXPECT_EQ(Form11->kiegszam->Text(), "00000002");
    EXPECT_EQ(Form11->kozlemeny2->Text(), "marad");
    EXPECT_FALSE(Form12->Visible());
}

TEST_F(SheetTest, TheVersion1OrderCheckFindsItsSheetInTheVersion1File) {
    Form12->Show();
    AddOldSheet("00000001", "123", "2013.12.20.");
    // The added row is still current, so Edit changes that sheet. It gets the document number and
    // the total that the order below repeats.
    Form12->loadOnScroll = false;
    Form12->Sheets->Edit();
    Form12->Sheets->FieldByName("kbszam")->SetAsString("000042");
    Form12->Sheets->FieldByName("uosszegossz")->SetAsString("2500");
    Form12->Sheets->Post();
    Form12->loadOnScroll = true;
    Form11->Show();
    Form11->megbizonev->SetText("Régi Kft"_a);
    Form11->megbizoszamlaszam->SetText("11111111-22222222-33333333");
    Form11->jogosultnev->SetText("Régi jogosult"_a);
    // A 16-digit account: the third group of eight stays blank.
    Form11->jogosultszamlaszam->SetText("44444444-55555555-        ");
    Form11->osszeg->SetText("2500");
    Form11->bizonylat->SetText("000042");
    Form11->kiegszam->SetText("00000001");
    EXPECT_EQ(Form3->checkRequired(6), 0);
    // Only the amount changes, 2600 against the sheet's 2500, so the one error counted next comes
    // from that comparison.
    Form11->osszeg->SetText("2600");
    EXPECT_EQ(Form3->checkRequired(6), 1);
    EXPECT_EQ(Form10->errorlist->Lines()[1], "-Az Összeg nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a);
}

TEST_F(SheetTest, BothSheetWindowsShareTheirFilterSettings) {
    Form12->Show();
    AddOldSheet("00000001", "123", "2013.12.20.");
    Form12->mfrom->SetDate(EncodeDate(2013, 12, 1));
    Form12->mto->SetDate(EncodeDate(2013, 12, 31));
    Form12->mdatum->SetChecked(true);
    // The sheet of 20 December lies within 1 to 31 December, so it stays visible.
    EXPECT_EQ(Rows(*Form12->Sheets).size(), 1u);
    EXPECT_EQ(Form12->bsorszam->Text(), AnsiString(8, ' ')) << "the filter click clears the editor";
    Form12->mto->SetDate(EncodeDate(2013, 12, 19));
    // The handler is called directly after the date is set in code. With the end at 19 December
    // the sheet of the 20th drops out.
    Form12->mfromChange(nullptr);
    EXPECT_TRUE(Rows(*Form12->Sheets).empty());
    // Closing stores the filter and showing loads it, both in slot 1 for either window, so Form12
    // has to close before Form6 is shown.
    Form12->Close();

    Form6->Show();
    EXPECT_TRUE(Form6->mdatum->Checked());
    EXPECT_EQ(Form6->mto->Date(), EncodeDate(2013, 12, 19));
    // The bounds are year-first with two-digit months and days, so comparing them as text gives
    // the order of the dates.
    EXPECT_EQ(Form6->Sheets->Filter(), "datum>='2013.12.01.' and datum<='2013.12.19.'");
}

TEST_F(SheetTest, FilledSheetWindowScreenshot) {
    TScriptedBoxes boxes;
    Form6->Show();
    FillSheet(*Form6, "00000001");
    Form6->mentesClick(nullptr);
    // The second sheet stays unsaved in the editor, so the picture shows a filled form. It needs a
    // number of its own only if it is ever saved.
    FillSheet(*Form6, "00000002");
    Form6->szervnev->SetText("Képernyőkép Hivatal"_a);
    Form6->SetClientSize(1280, 900);
    // Lets the new window size take effect before the picture is taken.
    Application->ProcessMessages();
    QImage shot = Form6->Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    std::filesystem::path png = ArtefactDir() / "form6-filled.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(png.string())));
    // Only a rough check that a real window was drawn; how it looks is left to the person who
    // opens the picture.
    EXPECT_GT(shot.width(), 400);
}

} // namespace
