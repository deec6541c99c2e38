// The KT-02 print command on the recording printer: the order of the validator, the version warning,
// the selection count and the dialog; one job for the selected rows, flagged after it ended; and the
// landscape page itself (corner guides, fractional rows, the character rule, the field map, clipping,
// the frames), with a PDF, a page picture and a window screenshot for a person to look at.
#include <QFontMetricsF>
#include <filesystem>

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Gdi.h"
#include "Graphics.h"
#include "Ktfixture.h"
#include "Ktpagelog.h"
#include "Numtext.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit8.h"
#include "Vcl.h"
#include "Vcltext.h"

namespace {

const AnsiString OldWarning = "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a;

TKtRow Stored(const AnsiString &serial) {
    TKtRow row{{"bsorszam", serial},
               {"osszesoldal", "02"},
               {"oldalszam", "01"},
               {"szervnev", "wmá7 hivatal"_a},
               {"szervszamlaszam", "12345678-87654321-11112222"},
               {"kvszam", "kv-12"},
               {"targy", ""},
               {"hivatkozasiszam", "1234"},
               {"ev", "13"},
               {"eosszeg", "1000"},
               {"mosszeg", "1200"},
               {"szervjel", "T"},
               {"szervmegnev", "egyesület"_a},
               {"hely", "Pécs"_a},
               {"datum", "2014.01.10."},
               {"mosszeg1", "500"},
               {"etargyevi2", "X"},
               {"emaradvany2", "M"}};
    for (int n = 1; n <= 6; ++n) {
        row["ehatarido" + IntToStr(n)] = "2013.05.06.";
        row["mhatarido" + IntToStr(n)] = "2013.06.07.";
    }
    AnsiString subject;
    for (int i = 0; i < 10; ++i)
        subject += "abcdefghij";
    row["targy"] = subject;
    return row;
}

class Kt02PrintTest : public KtTest {
protected:
    void SetUp() override {
        KtTest::SetUp();
        Form8->Show();
    }
    std::vector<AnsiString> Flags() {
        std::vector<AnsiString> flags;
        for (const TKtRow &row : Rows(*Form8->Documents))
            flags.push_back(row.at("nyomtatva"));
        return flags;
    }
    // Prints one stored row and reads its page.
    TPageLog PrintStored(const char *serial) {
        EXPECT_EQ(PrintSelected(*Form8, {serial}), 1u);
        return TPageLog(Printer()->Pages().at(0), Form8->PageLayout());
    }
};

} // namespace

TEST_F(Kt02PrintTest, ValidatorThenVersionWarningThenSelectionThenDialog) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    // Screen mode with the original amount missing: only the warning box, nothing else.
    Form8->bsorszam->SetText("1");
    Form8->szervnev->SetText("Hivatal");
    Form8->szervszamlaszam->SetText("12345678-87654321-11112222");
    Form8->hivatkozasiszam->SetText("12");
    Form8->ev->SetText("13");
    Form8->nyomtatClick(nullptr);
    EXPECT_TRUE(Form10->Visible());
    ASSERT_EQ(Form10->errorlist->Lines().Count(), 1);
    EXPECT_EQ(Form10->errorlist->Lines()[0], "-Kötelezettségvállalás eredeti összege"_a);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(dialog.Shown(), 0);

    // Selected rows without a selection: the version warning first, then the count.
    Form8->CheckBox1->SetChecked(true);
    boxes.Expect(IDOK);
    boxes.Expect(IDOK);
    Form8->nyomtatClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, OldWarning);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(boxes.Shown()[1].Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(dialog.Shown(), 0);
    EXPECT_TRUE(Printer()->Pages().empty());
}

TEST_F(Kt02PrintTest, SelectedRowsPrintInOneJobAndAreFlaggedAfterIt) {
    for (const char *serial : {"1", "2", "3", "4"})
        AddStored(*Form8, Stored(serial));
    Form8->CheckBox1->SetChecked(true);
    {
        // Cancelled: nothing printed, nothing flagged.
        TScriptedBoxes boxes;
        TScriptedPrintDialog dialog;
        boxes.Expect(IDOK);
        dialog.ExpectCancel();
        SelectRow(*Form8, "bsorszam", "2");
        Form8->nyomtatClick(nullptr);
        EXPECT_EQ(Flags(), (std::vector<AnsiString>{"", "", "", ""}));
    }
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    SelectRow(*Form8, "bsorszam", "1");
    SelectRow(*Form8, "bsorszam", "3");
    AnsiString shown = Form8->bsorszam->Text();
    Form8->nyomtatClick(nullptr);
    ASSERT_EQ(Printer()->Pages().size(), 3u);
    for (int page = 0; page < 3; ++page) {
        TPageLog log(Printer()->Pages()[page], Form8->PageLayout());
        EXPECT_EQ(log.Cells(3, 57, 57), AnsiString(1, "123"[page]));
    }
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"Y", "Y", "Y", ""}));
    EXPECT_EQ(Printer()->Orientation(), poLandscape);
    // The loader was suspended: the editor still shows what it showed.
    EXPECT_EQ(Form8->bsorszam->Text(), shown);
}

TEST_F(Kt02PrintTest, PageSetUpCornerGuidesAndFractionalRows) {
    AddStored(*Form8, Stored("1"));
    TPageLog page = PrintStored("1");
    const auto &ops = Printer()->Pages().at(0);
    const TPoint guides[8][2] = {{{0, 0}, {300, 0}},
                                 {{0, 0}, {0, -300}},
                                 {{26000, 0}, {25700, 0}},
                                 {{26000, 0}, {26000, -300}},
                                 {{0, -18500}, {0, -18200}},
                                 {{0, -18500}, {300, -18500}},
                                 {{26000, -18500}, {25700, -18500}},
                                 {{26000, -18500}, {26000, -18200}}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ops[i].Kind, TCanvasOpKind::Line) << i;
        EXPECT_EQ(ops[i].PenWidth, 50) << i;
        EXPECT_EQ(ops[i].From, guides[i][0]) << i;
        EXPECT_EQ(ops[i].To, guides[i][1]) << i;
    }
    EXPECT_EQ(ops[8].Kind, TCanvasOpKind::StretchDraw);
    EXPECT_EQ(ops[8].MapMode, MM_HIMETRIC);
    EXPECT_EQ(ops[8].WindowOrg, (TPoint{-500, 500}));
    for (const TCanvasOp *op : page.Of(TCanvasOpKind::Rectangle)) {
        EXPECT_EQ(op->PenWidth, 10);
        EXPECT_EQ(op->BrushStyle, bsClear);
    }

    // Rows 15.5, 16.8 and 17.2 as the 80-bit computation gives them.
    ASSERT_EQ(page.TextsAt(14000, -10485).size(), 1u);
    EXPECT_EQ(page.TextsAt(14000, -10485)[0]->Text, "Várható teljesítés"_a);
    auto line1 = page.TextsAt(500, -11356);
    ASSERT_EQ(line1.size(), 1u);
    EXPECT_EQ(line1[0]->Text.size(), 330u);
    EXPECT_EQ(line1[0]->FontSize, 15000 / 600);
    auto line2 = page.TextsAt(13500, -11623);
    ASSERT_EQ(line2.size(), 1u);
    EXPECT_EQ(line2[0]->Text.size(), 157u);
    EXPECT_TRUE(page.TextsAt(13500, -11624).empty());
    EXPECT_EQ(page.TextsAt(9000, -770).at(0)->FontSize, 30000 / 600);
    EXPECT_EQ(page.TextsAt(24000, -6800).at(0)->Text, "év"_a);
    EXPECT_TRUE(page.HasRectangle(500, -10150, 24550, -16850));
    ASSERT_EQ(page.TextsAt(500, -18500).size(), 1u);
    EXPECT_EQ(page.TextsAt(500, -18500)[0]->Text, "Ivelda programmal nyomtatva. (2.0, adat: 1.0)");
}

TEST_F(Kt02PrintTest, CharacterRuleFormNumberCodeAndAccount) {
    AddStored(*Form8, Stored("1"));
    TPageLog page = PrintStored("1");
    // "004" in row 1, without boxes; its digits larger and 20 higher.
    EXPECT_EQ(page.Cells(1, 0, 2), "004");
    EXPECT_EQ(page.InCell(1, 0)[0]->FontSize, 27000 / 600);
    EXPECT_EQ(page.InCell(1, 0)[0]->From.y, -770 + 20);
    EXPECT_TRUE(page.FramedCells(1).empty());
    // "KT-02" through the rule: a raised "_" in cell 62 with the cell's clip rectangle.
    EXPECT_EQ(page.Cells(2, 60, 64), "KT_02");
    const TCanvasOp *dash = page.InCell(2, 62).at(0);
    EXPECT_EQ(dash->From.y, -1290);
    EXPECT_EQ(dash->Rect, (TRect{23500, -1440, 23870, -1890}));
    EXPECT_EQ(page.FramedCells(2), CellRange(60, 64));
    // "W" smaller and lower, "M" further left, "Á" plain, a digit larger and higher; all upper-cased.
    EXPECT_EQ(page.Cells(7, 0, 4), "WMÁ7 "_a);
    const TCanvasOp *w = page.InCell(7, 0)[0];
    EXPECT_EQ(w->FontSize, 19800 / 600);
    EXPECT_EQ(w->From.y, page.RowTop(7) - 30);
    const TCanvasOp *m = page.InCell(7, 1)[0];
    const TCanvasOp *a = page.InCell(7, 2)[0];
    EXPECT_EQ(a->FontSize, 40);
    EXPECT_EQ(a->From.y, page.RowTop(7));
    EXPECT_EQ(m->FontSize, 40);
    EXPECT_LT(m->From.x, page.CellLeft(1) + 60 + (370 - 0) / 10);
    EXPECT_EQ(page.InCell(7, 3)[0]->FontSize, 45);
    // The account: dashes as raised underscores in the unboxed cells 8 and 17.
    EXPECT_EQ(page.Cells(9, 0, 25), "12345678_87654321_11112222");
    EXPECT_EQ(page.FramedCells(9), CellRange(0, 25, {8, 17}));
}

TEST_F(Kt02PrintTest, FieldMapClippingDeadlinesAndDate) {
    AddStored(*Form8, Stored("1"));
    TPageLog page = PrintStored("1");
    // The 100-character subject fills its 94 boxes; the rest is not printed.
    EXPECT_EQ(page.Cells(11, 14, 35), "ABCDEFGHIJABCDEFGHIJAB");
    EXPECT_EQ(page.Cells(12, 0, 35), "CDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGH");
    EXPECT_EQ(page.Cells(13, 0, 35), "IJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD");
    EXPECT_EQ(page.Cells(14, 0, 5), "      ");
    // Item 1 holds only a modified amount: both deadlines print as eight digits.
    EXPECT_EQ(page.Cells(18, 14, 21), "20130506");
    EXPECT_EQ(page.Cells(18, 40, 47), "20130607");
    EXPECT_EQ(page.Cells(18, 49, 51), "500");
    // Item 2 is blank: no deadlines, but its marks.
    EXPECT_EQ(page.Cells(19, 14, 21), "        ");
    EXPECT_EQ(page.Cells(19, 36, 38), "X M");
    EXPECT_EQ(page.FramedCells(18), CellRange(0, 64, {2, 9, 13, 22, 35, 37, 39, 48, 61, 63}));
    // The date keeps its dots in the unboxed cells 30, 33 and 36.
    EXPECT_EQ(page.Cells(26, 26, 36), "2014.01.10.");
    EXPECT_EQ(page.FramedCells(26), CellRange(0, 35, {25, 30, 33}));
    // The stored social organisation: "T" as a plain text at its point, the name upper-cased.
    ASSERT_EQ(page.TextsAt(12030, -9480).size(), 1u);
    EXPECT_EQ(page.TextsAt(12030, -9480)[0]->Text, "T");
    EXPECT_EQ(page.Cells(14, 33, 41), "EGYESÜLET"_a);
}

TEST_F(Kt02PrintTest, EditorPageWithoutSocialOrganisationOrTextLayer) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form8->bsorszam->SetText("7");
    Form8->szervnev->SetText("Hivatal");
    Form8->szervszamlaszam->SetText("12345678-87654321-11112222");
    Form8->hivatkozasiszam->SetText("12");
    Form8->ev->SetText("13");
    Form8->eosszeg->SetText("100");
    Form8->szervmegnev->SetText("Nem látszik"_a);
    Form8->CheckBox3->SetChecked(false);
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form8->nyomtatClick(nullptr);
    ASSERT_EQ(Printer()->Pages().size(), 1u);
    TPageLog page(Printer()->Pages()[0], Form8->PageLayout());
    EXPECT_TRUE(page.TextsAt(12030, -9480).empty());
    EXPECT_EQ(page.Cells(14, 33, 64), AnsiString(32, ' '));
    EXPECT_EQ(page.FramedCells(14), CellRange(31, 64, {32}));
    EXPECT_TRUE(page.Of(TCanvasOpKind::StretchDraw).empty());
    // Without the text layer the only plain text is the footer.
    ASSERT_EQ(page.Of(TCanvasOpKind::TextOut).size(), 1u);
    EXPECT_EQ(page.Of(TCanvasOpKind::TextOut)[0]->From, (TPoint{500, -18500}));
    // The editor's dates print as the pickers show them; empty items print no deadline.
    EXPECT_EQ(page.Cells(26, 26, 36), "2014.01.31.");
    EXPECT_EQ(page.Cells(18, 14, 21), "        ");
}

TEST_F(Kt02PrintTest, PdfPagePictureAndWindowScreenshot) {
    AddStored(*Form8, Stored("00000042"));
    std::filesystem::path pdf = ArtefactDir() / "kt02-page.pdf";
    std::filesystem::remove(pdf);
    EXPECT_EQ(PrintSelected(*Form8, {"00000042"}, pdf), 1u);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    SaveFirstPage(ArtefactDir() / "kt02-page.png");
    Printer()->SetOutputNone();
    Form8->Documents->First();
    SaveScreenshot(*Form8, ArtefactDir() / "form8-window.png");
}

TEST_F(Kt02PrintTest, AFailedJobFlagsNothingAndEachRunStartsFromAKnownCanvas) {
    AddStored(*Form8, Stored("1"));
    // Whatever an earlier print left on the canvas: bold letters, a solid brush.
    Printer()->Canvas()->Font().SetStyle({fsBold});
    Printer()->Canvas()->Brush().SetStyle(bsSolid);
    TPageLog page = PrintStored("1");
    for (const TCanvasOp *op : page.Of(TCanvasOpKind::TextRect)) {
        EXPECT_TRUE(op->FontStyle.Empty());
        EXPECT_EQ(op->BrushStyle, bsClear);
    }
    for (const TCanvasOp *op : page.Of(TCanvasOpKind::TextOut))
        EXPECT_EQ(op->BrushStyle, bsClear);

    AddStored(*Form8, Stored("2"));
    Form8->Documents->First();
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    boxes.Expect(IDOK);
    // The PDF cannot be written: the job ends in an error and no row is flagged by it.
    dialog.ExpectPrint("/nonexistent-folder/ivelda/kt02.pdf");
    SelectRow(*Form8, "bsorszam", "2");
    EXPECT_THROW(Form8->nyomtatClick(nullptr), EPrinter);
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"Y", ""}));
    EXPECT_TRUE(Form8->loadOnScroll);
}

// The two long labels that stand on the row of their value's boxes end before the first box, with a
// gap before it, instead of running onto it.
TEST_F(Kt02PrintTest, LabelsBeforeTheirBoxesEndWithAGap) {
    AddStored(*Form8, Stored("1"));
    TPageLog page = PrintStored("1");
    const TCellGridLayout layout = Form8->PageLayout();
    struct {
        const char *Text;
        Integer Row, FirstBox;
    } labels[] = {{"Előzetes kötelezettségvállalás/szerződés módosított száma:", 10, 21},
                  {"Társadalmi szervezet megnevezésének módosítása, felvétele:", 14, 31}};
    for (const auto &l : labels) {
        auto texts = page.TextsAt(500, page.RowTop(l.Row));
        const TCanvasOp *label = nullptr;
        for (const TCanvasOp *op : texts)
            if (op->Text == Utf8ToAnsi(l.Text))
                label = op;
        ASSERT_NE(label, nullptr) << l.Text;
        // Measured as the printer drew it: its font at its character height.
        TFont font;
        font.SetName(label->FontName);
        font.SetHeight(-label->FontHeight);
        const double width =
            QFontMetricsF(QtFontOf(font, label->FontHeight)).horizontalAdvance(ToQString(label->Text));
        EXPECT_LT(label->From.x + width,
                  layout.gridLeft + l.FirstBox * layout.cellWidth - layout.cellWidth / 4)
            << l.Text;
        EXPECT_GE(label->FontSize, 15000 / 600) << "no smaller than the column headers";
    }
}
