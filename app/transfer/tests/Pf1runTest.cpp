// The PF1 print run of TForm1 on the recording printer: texts from a stored row, the two-per-page
// mode with its turned second copy, copies, selected rows flagged printed only after the job ended
// well, the messages and the validator, and one PDF per paper mode written for a person to look at.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Pdftextlayer.h"
#include "Pf1print.h"
#include "Scriptedboxes.h"
#include "Transferfixture.h"
#include "Unit1.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

std::vector<const TCanvasOp *> Pictures(const std::vector<TCanvasOp> &page) {
    std::vector<const TCanvasOp *> ops;
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::StretchDraw)
            ops.push_back(&op);
    return ops;
}

class Pf1RunTest : public TransferTest {
protected:
    void SaveOrders(std::initializer_list<const char *> payers) {
        Form1->Show();
        for (const char *payer : payers) {
            FillEditor(*Form1, Utf8ToAnsi(payer));
            Form1->mentesClick(nullptr);
        }
    }
    std::vector<AnsiString> PrintedFlags() {
        std::vector<AnsiString> flags;
        for (auto &row : Rows(*Form1->Orders))
            flags.push_back(row["nyomtatva"]);
        return flags;
    }
};

TEST_F(Pf1RunTest, TextsFromAStoredRowFlagTheRowPrinted) {
    TScriptedBoxes boxes;
    SaveOrders({"Teszt Kft"});
    Form1->printMode = pf1ModeA4Two;
    Form1->loadOnScroll = false;
    Form1->Orders->First();
    AnsiString grid, top, bottom;
    Form1->buildPrintTexts(grid, top, bottom, true);
    ASSERT_EQ(grid.size(), 187u);
    EXPECT_EQ(grid.substr(0, 9), "TESZT KFT");
    EXPECT_EQ(grid.substr(84, 12), AnsiString(8, ' ') + "1000");
    EXPECT_EQ(grid.substr(96, 24), "4444444455555555" + AnsiString(8, ' '));
    EXPECT_EQ(grid.substr(120, 8), "20140203");
    EXPECT_EQ(grid.substr(135, 25), "SZÁMLA 12"_a + AnsiString(16, ' '));
    EXPECT_EQ(top, "2014.01.31. Harvonda");
    EXPECT_EQ(bottom, AnsiString(42, ' ') + "<93>");
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{"Y"});

    // From the editor nothing is written and the dates come from the pickers.
    FillEditor(*Form1, "Szerkesztett");
    Form1->megbizaskelte->SetDate(EncodeDate(2014, 3, 5));
    Form1->buildPrintTexts(grid, top, bottom, false);
    EXPECT_EQ(grid.substr(0, 12), "SZERKESZTETT");
    EXPECT_EQ(top, "2014.03.05. Harvonda");
}

TEST_F(Pf1RunTest, TwoPerPageThreeSelectedRowsMakeTwoPagesThenFlagTheRows) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    SaveOrders({"Egy", "Kettő", "Három"});
    Form1->A4->SetChecked(true);
    Form1->CheckBox1->SetChecked(false);
    Form1->CheckBox3->SetChecked(true);
    for (const char *payer : {"Egy", "Kettő", "Három"})
        SelectRow(*Form1, "megbizonev", Utf8ToAnsi(payer));
    // An earlier print may have left the printer in landscape.
    Printer()->SetOrientation(poLandscape);
    dialog.ExpectPrint();
    Form1->nyomtatClick(nullptr);

    EXPECT_EQ(Printer()->Orientation(), poPortrait);
    const auto &pages = Printer()->Pages();
    ASSERT_EQ(pages.size(), 2u);
    auto first = Pictures(pages[0]);
    auto second = Pictures(pages[1]);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0]->Rect, Rect(0, 0, 15000, -10200));
    EXPECT_EQ(first[0]->MapMode, MM_HIMETRIC);
    EXPECT_EQ(first[0]->WindowOrg, (TPoint{-500, 500}));
    // Copy B: corners reversed, 5 mm inside the clip rectangle's bottom-right corner.
    const TRect &b = first[1]->Rect;
    EXPECT_EQ(b.Left - b.Right, 15000);
    EXPECT_EQ(b.Bottom - b.Top, 10200);
    EXPECT_GT(b.Left, 15000);
    EXPECT_LT(b.Top, -10200);
    EXPECT_EQ(second[0]->Rect, Rect(0, 0, 15000, -10200));
    // Rows 1 and 2 on the first page, row 3 on the second: three different pictures.
    EXPECT_NE(first[0]->Picture, first[1]->Picture);
    EXPECT_NE(first[1]->Picture, second[0]->Picture);
    EXPECT_EQ(PrintedFlags(), (std::vector<AnsiString>{"Y", "Y", "Y"}));
}

TEST_F(Pf1RunTest, CopiesRepeatEachRowAndOffsetsPlaceModeTwo) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    SaveOrders({"Egy", "Kettő"});
    Form1->PF1A4->SetChecked(true);
    Form1->X->SetText("5");
    Form1->Y->SetText("3");
    Form1->CheckBox1->SetChecked(true);
    Form1->CheckBox3->SetChecked(true);
    SelectRow(*Form1, "megbizonev", "Egy");
    SelectRow(*Form1, "megbizonev", "Kettő"_a);
    dialog.ExpectPrint();
    Form1->nyomtatClick(nullptr);
    const auto &pages = Printer()->Pages();
    ASSERT_EQ(pages.size(), 4u);
    std::vector<QImage> pictures;
    for (const auto &page : pages) {
        auto ops = Pictures(page);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]->Rect, Rect(500, -300, 15500, -10500));
        pictures.push_back(ops[0]->Picture);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_EQ(pictures[2], pictures[3]);
}

TEST_F(Pf1RunTest, NothingIsFlaggedWhenTheJobDoesNotEndWell) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    SaveOrders({"Egy"});
    Form1->CheckBox3->SetChecked(true);

    boxes.Expect(IDOK);
    Form1->nyomtatClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(dialog.Shown(), 0);

    SelectRow(*Form1, "megbizonev", "Egy");
    dialog.ExpectCancel();
    Form1->nyomtatClick(nullptr);
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{""});

    // A PDF that cannot be written: the job fails and the row stays unprinted.
    SelectRow(*Form1, "megbizonev", "Egy");
    dialog.ExpectPrint((FDir / "no-such-folder" / "x.pdf").string());
    EXPECT_THROW(Form1->nyomtatClick(nullptr), EPrinter);
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{""});
}

TEST_F(Pf1RunTest, EditorPrintIsValidatedFirst) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form1->Show();
    Form1->nyomtatClick(nullptr); // the empty editor: the validator lists, no dialog
    EXPECT_TRUE(Form10->Visible());
    EXPECT_EQ(dialog.Shown(), 0);
}

TEST_F(Pf1RunTest, OnePdfPerPaperMode) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form1->Show();
    FillEditor(*Form1, "Árvíztűrő Tükörfúrógép Kft"_a);
    Form1->kozlemeny1->SetText("a-b számla"_a);
    struct {
        TRadioButton *paper;
        const char *file;
        int mode;
    } modes[] = {{Form1->A4, "pf1-a4-two-per-page.pdf", pf1ModeA4Two},
                 {Form1->PF1A4, "pf1-on-a4.pdf", pf1ModeA4},
                 {Form1->PF1, "pf1-a6.pdf", pf1ModeA6}};
    for (const auto &m : modes) {
        m.paper->SetChecked(true);
        std::filesystem::path pdf = ArtefactDir() / m.file;
        std::filesystem::remove(pdf);
        dialog.ExpectPrint(pdf.string());
        Form1->nyomtatClick(nullptr);
        EXPECT_EQ(Form1->printMode, m.mode);
        ASSERT_TRUE(std::filesystem::exists(pdf)) << m.file;
        EXPECT_GT(std::filesystem::file_size(pdf), 1000u) << m.file;
        EXPECT_EQ(Printer()->Orientation(), m.mode == pf1ModeA6 ? poLandscape : poPortrait);
        SavePrintedPage(ArtefactDir() / (std::string(m.file) + ".png"));
        // The form goes onto the page as what drew it: its text is text, at the places the picture
        // showed it (the copy turned half a turn aside), and no picture is embedded.
        std::ifstream in(pdf, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("/Subtype /Image"), std::string::npos) << m.file;
        EXPECT_EQ(MissingPdfTexts(pdf.string(), Printer()->Pages(), Printer()->Canvas()->Device()),
                  std::vector<std::string>{})
            << m.file;
        EXPECT_TRUE(
            ReadPdfLayout(pdf.string()).remove(' ').contains(QString::fromUtf8("ÁRVÍZTŰRŐTÜKÖRFÚRÓGÉPKFT")))
            << m.file;
    }
    Printer()->SetOutputNone();
}

TEST_F(Pf1RunTest, FilledWindowScreenshot) {
    TScriptedBoxes boxes;
    SaveOrders({"Egy", "Kettő"});
    FillEditor(*Form1, "Képernyőkép Kft"_a);
    Form1->SetClientSize(1280, 900);
    Application->ProcessMessages();
    QImage shot = Form1->Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    std::filesystem::path png = ArtefactDir() / "form1-filled.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(png.string())));
    EXPECT_GT(shot.width(), 400);
}

} // namespace
