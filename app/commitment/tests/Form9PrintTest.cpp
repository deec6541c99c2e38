// The KT-03 print command on the recording printer: the validator of kind 4, two selected rows in one
// portrait job, and the page (the plain document code, "005", the fractional rows, the item and
// remark frames, values clipped to their boxes), with a PDF, a page picture and a window screenshot.
#include <filesystem>

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Ktfixture.h"
#include "Ktpagelog.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit9.h"
#include "Vcl.h"

namespace {

TKtRow Stored(const AnsiString &serial) {
    return {{"bsorszam", serial},
            {"szervnev", "ősz kft"_a},
            {"szervszamlaszam", "1234-5678"},
            {"hivatkozasiszam", "12"},
            {"ev", "13"},
            {"megjegyzes", AnsiString(38, 'a') + "b"},
            {"hely", "Szeged"},
            {"datum", "2013.12.20."},
            {"ZUB1", "123"},
            {"AHT1", "654321"},
            {"osszeg1", "-12345678901"},
            {"alszam1", "7"},
            {"zaras1", "X"},
            {"nyitas2", "X"}};
}

class Kt03PrintTest : public KtTest {
protected:
    void SetUp() override {
        KtTest::SetUp();
        Form9->Show();
    }
    TPageLog PrintStored(const char *serial) {
        EXPECT_EQ(PrintSelected(*Form9, {serial}), 1u);
        return TPageLog(Printer()->Pages().at(0), Form9->PageLayout());
    }
    void FillMandatory() {
        Form9->bsorszam->SetText("1");
        Form9->szervnev->SetText("Hivatal");
        Form9->szervszamlaszam->SetText("12345678-87654321-11112222");
        Form9->hivatkozasiszam->SetText("12");
        Form9->ev->SetText("13");
    }
};

} // namespace

TEST_F(Kt03PrintTest, ValidatorKindFourStopsTheEditorPage) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    FillMandatory();
    Form9->ev->SetText("");
    Form9->nyomtatClick(nullptr);
    ASSERT_EQ(Form10->errorlist->Lines().Count(), 1);
    EXPECT_EQ(Form10->errorlist->Lines()[0], "-Év"_a);
    // An account holding only its dashes counts as empty.
    FillMandatory();
    Form9->szervszamlaszam->SetText("");
    Form9->nyomtatClick(nullptr);
    ASSERT_EQ(Form10->errorlist->Lines().Count(), 1);
    EXPECT_EQ(Form10->errorlist->Lines()[0], "-Költségvetési szerv számlaszáma"_a);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(dialog.Shown(), 0);

    // Filled in: one version warning, one page, no row changed.
    FillMandatory();
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form9->nyomtatClick(nullptr);
    EXPECT_FALSE(Form10->Visible());
    EXPECT_EQ(Printer()->Pages().size(), 1u);
    EXPECT_EQ(Printer()->Orientation(), poPortrait);
}

TEST_F(Kt03PrintTest, TwoSelectedRowsTwoPagesBothFlagged) {
    AddStored(*Form9, Stored("1"));
    AddStored(*Form9, Stored("2"));
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form9->CheckBox1->SetChecked(true);
    SelectRow(*Form9, "bsorszam", "1");
    SelectRow(*Form9, "bsorszam", "2");
    Form9->nyomtatClick(nullptr);
    EXPECT_EQ(Printer()->Pages().size(), 2u);
    for (const TKtRow &row : Rows(*Form9->Documents))
        EXPECT_EQ(row.at("nyomtatva"), "Y");
}

TEST_F(Kt03PrintTest, DocumentCodeFormNumberFractionalRowsAndFrames) {
    AddStored(*Form9, Stored("1"));
    TPageLog page = PrintStored("1");
    // "KT-03" as five plain texts, its "-" kept.
    const Integer xs[] = {13760, 14160, 14560, 14960, 15360};
    for (int k = 0; k < 5; ++k) {
        auto texts = page.TextsAt(xs[k], -2180);
        ASSERT_EQ(texts.size(), 1u) << k;
        EXPECT_EQ(texts[0]->Text, AnsiString(1, "KT-03"[k]));
        EXPECT_EQ(texts[0]->FontSize, 40);
    }
    EXPECT_EQ(page.Cells(0, 0, 2), "005");
    EXPECT_EQ(page.InCell(0, 1)[0]->FontSize, 45);
    EXPECT_EQ(page.InCell(0, 1)[0]->From.y, -480);
    EXPECT_TRUE(page.FramedCells(0).empty());
    EXPECT_EQ(page.TextsAt(6000, -8227).at(0)->Text, "A kötelezettségvállalásra vonatkozó részletezés"_a);
    EXPECT_EQ(page.TextsAt(1000, -8900).at(0)->Text.size(), 135u);
    EXPECT_EQ(page.TextsAt(1000, page.RowTop(20)).at(0)->Text, "10");
    EXPECT_TRUE(page.HasRectangle(500, -8060, 15700, -17972));
    EXPECT_TRUE(page.HasRectangle(500, -18140, 15700, -21080));
    EXPECT_EQ(page.TextsAt(500, -26000).at(0)->Text, "Ivelda programmal nyomtatva. (2.0, adat: 1.0)");
    EXPECT_EQ(page.FramedCells(8), (std::vector<Integer>{14, 15, 16, 17, 20, 21}));
    EXPECT_EQ(page.FramedCells(11), (std::vector<Integer>{3,  4,  5,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                                                          18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 32, 35}));
    EXPECT_EQ(page.FramedCells(24), CellRange(0, 19));
    EXPECT_EQ(page.FramedCells(25), CellRange(0, 35, {25, 30, 33}));
}

TEST_F(Kt03PrintTest, ValuesAccountAmountRemarkAndClipping) {
    TKtRow row = Stored("12345678");
    row["hely"] = "Hódmezővásárhely és környéke"_a; // 28 characters in a field of 30, 25 boxes
    AddStored(*Form9, row);
    TPageLog page = PrintStored("12345678");
    EXPECT_EQ(page.Cells(5, 0, 7), "ŐSZ KFT "_a);
    EXPECT_EQ(page.Cells(7, 0, 13), "1234    _5678 ");
    // The amount: a raised "_" for the sign in cell 14, the eleven digits larger in 15 .. 25.
    const TCanvasOp *sign = page.InCell(11, 14).at(0);
    EXPECT_EQ(sign->Text, "_");
    EXPECT_EQ(sign->From.y, -9590);
    EXPECT_EQ(page.Cells(11, 15, 25), "12345678901");
    EXPECT_EQ(page.InCell(11, 25)[0]->FontSize, 45);
    EXPECT_EQ(page.Cells(11, 3, 12), "123 654321");
    EXPECT_EQ(page.Cells(11, 28, 35), "7   X  "_a + " ");
    EXPECT_EQ(page.Cells(12, 35, 35), "X");
    // The remark wraps after cell 37: its 39th character stands in row 23, cell 0.
    EXPECT_EQ(page.Cells(22, 37, 37), "A");
    EXPECT_EQ(page.Cells(23, 0, 1), "B ");
    EXPECT_EQ(page.InCell(23, 0)[0]->From.y, -19820);
    // A value longer than its boxes stops at its last box (the place's 26th character is not
    // printed), but the serial keeps all its 8 characters, the eighth right of the grid.
    EXPECT_EQ(page.Cells(3, 31, 38), "12345678");
    EXPECT_EQ(page.Cells(25, 0, 25), "HÓDMEZŐVÁSÁRHELY ÉS KÖRNY "_a);
    EXPECT_EQ(page.Cells(25, 26, 36), "2013.12.20.");
}

TEST_F(Kt03PrintTest, WithoutTheTextLayerOnlyValuesFooterAndFrames) {
    AddStored(*Form9, Stored("1"));
    Form9->CheckBox3->SetChecked(false);
    TPageLog page = PrintStored("1");
    EXPECT_TRUE(page.Of(TCanvasOpKind::StretchDraw).empty());
    // The five characters of the code and the footer.
    EXPECT_EQ(page.Of(TCanvasOpKind::TextOut).size(), 6u);
    EXPECT_EQ(page.Cells(0, 0, 2), "005");
}

TEST_F(Kt03PrintTest, PdfPagePictureAndWindowScreenshot) {
    AddStored(*Form9, Stored("0000042"));
    std::filesystem::path pdf = ArtefactDir() / "kt03-page.pdf";
    std::filesystem::remove(pdf);
    EXPECT_EQ(PrintSelected(*Form9, {"0000042"}, pdf), 1u);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    SaveFirstPage(ArtefactDir() / "kt03-page.png");
    Printer()->SetOutputNone();
    Form9->Documents->First();
    SaveScreenshot(*Form9, ArtefactDir() / "form9-window.png");
}
