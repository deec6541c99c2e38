// The foreign-currency order page on the recording printer: corner guides, text layer, the 794
// frame boxes, the values in their cells in screen mode and from stored rows (with the differences
// between the two), marking printed rows only after the job, the run's messages, upper-casing, a
// quoted name, long values kept within their boxes, and a PDF and a screenshot for a person to see.
#include <filesystem>

#include "Application.h"
#include "Controlcode.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Foreignfixture.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Unit10.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Vcl.h"

namespace {

using TPage = std::vector<TCanvasOp>;

std::vector<const TCanvasOp *> OpsOf(const TPage &page, TCanvasOpKind kind) {
    std::vector<const TCanvasOp *> ops;
    for (const TCanvasOp &op : page)
        if (op.Kind == kind)
            ops.push_back(&op);
    return ops;
}

// The character drawn into the cell whose clip rectangle starts at (left, top); 0 when none.
const TCanvasOp *CellAt(const TPage &page, Integer left, Integer top) {
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextRect && op.Rect.Left == left && op.Rect.Top == top)
            return &op;
    return nullptr;
}

AnsiString CellText(const TPage &page, Integer left, Integer top) {
    const TCanvasOp *op = CellAt(page, left, top);
    return op ? op->Text : AnsiString();
}

// The characters of a row of cells, a blank for an empty cell, from x0 in steps of 310.
AnsiString RowText(const TPage &page, Integer x0, Integer top, int cells) {
    AnsiString text;
    for (int k = 0; k < cells; ++k) {
        AnsiString ch = CellText(page, x0 + 310 * k, top);
        text += ch.empty() ? AnsiString(" ") : ch;
    }
    return text;
}

const TCanvasOp *TextOutOf(const TPage &page, const AnsiString &text) {
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextOut && op.Text == text)
            return &op;
    return nullptr;
}

class ForeignPrintTest : public ForeignTest {
protected:
    void PrintScreen() {
        TScriptedPrintDialog dialog;
        dialog.ExpectPrint();
        Form4->CheckBox1->SetChecked(false);
        Form4->nyomtatClick(nullptr);
    }
    std::vector<AnsiString> PrintedFlags() {
        std::vector<AnsiString> flags;
        for (auto &row : Rows(*Form4->Orders))
            flags.push_back(row["nyomtatva"]);
        return flags;
    }
};

TEST_F(ForeignPrintTest, ThePageHasItsGuidesTextLayerFooterAndTheSevenHundredNinetyFourBoxes) {
    Form4->Show();
    FillEditor(*Form4);
    PrintScreen();
    ASSERT_EQ(Printer()->Pages().size(), 1u);
    const TPage &page = Printer()->Pages()[0];

    auto lines = OpsOf(page, TCanvasOpKind::Line);
    ASSERT_EQ(lines.size(), 8u);
    const TPoint ends[8][2] = {{{0, 0}, {300, 0}},
                               {{0, 0}, {0, -300}},
                               {{18500, 0}, {18200, 0}},
                               {{18500, 0}, {18500, -300}},
                               {{0, -26000}, {0, -25700}},
                               {{0, -26000}, {300, -26000}},
                               {{18500, -26000}, {18200, -26000}},
                               {{18500, -26000}, {18500, -25700}}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(lines[i]->From, ends[i][0]) << i;
        EXPECT_EQ(lines[i]->To, ends[i][1]) << i;
        EXPECT_EQ(lines[i]->PenWidth, 50);
        EXPECT_EQ(lines[i]->MapMode, MM_HIMETRIC);
    }

    auto pictures = OpsOf(page, TCanvasOpKind::StretchDraw);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->Rect, Rect(1800, -200, 7050, -1800));
    const TCanvasOp *title = TextOutOf(page, "DEVIZA-ÁTUTALÁSI MEGBÍZÁS"_a);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->From, (TPoint{7000, -500}));
    EXPECT_EQ(title->FontSize, 50);
    EXPECT_EQ(title->FontName, "Arial");
    const TCanvasOp *label = TextOutOf(page, "AZ ÜGYINTÉZô NEVE, TELEFONSZÁMA"_a);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->From, (TPoint{12100, -1880}));
    EXPECT_EQ(label->FontSize, 30);
    ASSERT_NE(TextOutOf(page, "DÁTUM"_a), nullptr);
    EXPECT_EQ(TextOutOf(page, "DÁTUM"_a)->From, (TPoint{500, -23960}));
    const TCanvasOp *signature = TextOutOf(page, "ALÁÍRÁS A HARVONDÁNÁL BEJELENTETT MÓDON"_a);
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->From, (TPoint{12100, -24995}));
    const TCanvasOp *footer = TextOutOf(page, "Ivelda programmal nyomtatva. (2.0)");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->From, (TPoint{500, -26000}));
    EXPECT_TRUE(footer->FontStyle.Empty());
    EXPECT_EQ(footer->FontSize, 35);
    // 23 labels, the title, the signature line, the certificate flag and the footer.
    EXPECT_EQ(OpsOf(page, TCanvasOpKind::TextOut).size(), 27u);

    auto boxes = OpsOf(page, TCanvasOpKind::Rectangle);
    ASSERT_EQ(boxes.size(), 794u);
    for (const TRect &sample :
         {Rect(500, -2450, 810, -2950), Rect(11660, -23840, 11970, -24340), Rect(17680, -5900, 17990, -6400),
          Rect(12100, -2450, 12410, -2950), Rect(17680, -21080, 17990, -21580)}) {
        bool found =
            std::any_of(boxes.begin(), boxes.end(), [&](const TCanvasOp *op) { return op->Rect == sample; });
        EXPECT_TRUE(found) << sample.Left << "," << sample.Top;
    }
    for (const TCanvasOp *box : boxes) {
        EXPECT_EQ(box->PenWidth, 10);
        EXPECT_EQ(box->BrushStyle, bsClear);
        EXPECT_GE(box->Rect.Left, 500);
        EXPECT_LE(box->Rect.Right, 17990);
        EXPECT_LE(box->Rect.Top, -2450);
        EXPECT_GE(box->Rect.Bottom, -24340);
    }
    // Every character stands on a clear background, on the first page as on any later one.
    for (const TCanvasOp *op : OpsOf(page, TCanvasOpKind::TextRect))
        EXPECT_EQ(op->BrushStyle, bsClear);
    EXPECT_EQ(RowText(page, 530, -500, 3), "001");
    EXPECT_EQ(CellAt(page, 530, -500)->FontSize, 45) << "form-type digits at 27000";
}

TEST_F(ForeignPrintTest, ScreenModePutsTheEditorsValuesIntoTheirCells) {
    Form4->Show();
    FillEditor(*Form4);
    Form4->ktgmod->SetText("OUR: megbízó"_a);
    Form4->osszegszExit(nullptr); // the figures left, then words typed over theirs
    Form4->osszegb->SetText(AnsiString(35, 'e') + "GYEZ");
    Form4->kozlendo->SetText("Wien");
    Form4->igazolas->SetChecked(false);
    PrintScreen();
    const TPage &page = Printer()->Pages().at(0);

    // The payer's account: "HU" and two digits, hyphens as raised underscores in cells 4, 13, 22.
    EXPECT_EQ(RowText(page, 530, -3950, 31), "HU12_12345678_12345678_12345678");
    for (Integer cell : {4, 13, 22}) {
        const TCanvasOp *dash = CellAt(page, 530 + 310 * cell, -3950);
        ASSERT_NE(dash, nullptr);
        EXPECT_EQ(dash->From.y, -3800);
    }
    // The amount right-aligned to cell 18 of row 16, digits at 24000 raised by 30.
    EXPECT_EQ(RowText(page, 12130, -11540, 19), "            1234.56");
    const TCanvasOp *last = CellAt(page, 17710, -11540);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->FontSize, 40);
    EXPECT_EQ(last->From.y, -11510);
    EXPECT_TRUE(last->FontStyle.Contains(fsBold));
    // The amount in words at half steps from row 17.5, regular, at 15000.
    const TCanvasOp *word0 = CellAt(page, 12130, -12575);
    ASSERT_NE(word0, nullptr);
    EXPECT_EQ(word0->Text, "E");
    EXPECT_EQ(word0->FontSize, 25);
    EXPECT_TRUE(word0->FontStyle.Empty());
    EXPECT_EQ(word0->Rect, Rect(12130, -12575, 12440, -13075));
    EXPECT_EQ(CellText(page, 12285, -12575), "E");
    EXPECT_EQ(CellText(page, 12130, -12920), "G") << "character 35 starts the next half row";
    // "W" is drawn smaller (19800) and 30 lower; sizes are worked out at 600 pixels per inch on
    // every printer, so 19800, 21000 and 24000 stay three sizes.
    const TCanvasOp *w = CellAt(page, 530, -18440);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Text, "W");
    EXPECT_EQ(w->FontSize, 33);
    EXPECT_EQ(w->From.y, -18470);
    EXPECT_EQ(CellAt(page, 840, -18440)->FontSize, 35);
    // The boxes: currency, payment mode letter, charge bearer code.
    EXPECT_EQ(RowText(page, 17090, -5330, 3), "EUR");
    EXPECT_EQ(RowText(page, 17090, -17750, 3), "  D");
    EXPECT_EQ(RowText(page, 17090, -19130, 3), "OUR");
    // Without a certificate: "0" as plain text and no fax number.
    const TCanvasOp *flag = TextOutOf(page, "0");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->From, (TPoint{17710, -6020}));
    EXPECT_EQ(RowText(page, 12130, -7400, 10), AnsiString(10, ' '));
    // Dates from the pickers, place, cost-bearer account with its hyphens in cells 8 and 17.
    EXPECT_EQ(RowText(page, 12130 + 310 * 9, -21200, 11), "2014.02.02.");
    EXPECT_EQ(RowText(page, 530 + 310 * 27, -23960, 11), "2014.01.31.");
    EXPECT_EQ(RowText(page, 530 + 310 * 3, -23960, 8), "BUDAPEST");
    EXPECT_EQ(RowText(page, 530, -22580, 26), "11111111_22222222_33333333");
    EXPECT_EQ(RowText(page, 12130, -2570, 19), "KISS ANNA 1234_567 ");
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{}) << "nothing stored, nothing marked";
}

TEST_F(ForeignPrintTest, SelectedRowsPrintTheStoredTextsAndAreMarkedAfterTheJob) {
    TScriptedBoxes boxes;
    SaveOrders({"Első", "O'Brien Kft.", "Harmadik"});
    // Stored-row forms the editor never makes: a fax number beside the flag "0", lower-case accented
    // letters, and values longer than their boxes.
    Form4->loadOnScroll = false;
    ASSERT_TRUE(Form4->Orders->Locate("megbizonev", Variant("O'Brien Kft."), {}));
    Form4->Orders->Edit();
    Form4->Orders->FieldByName("igazolas")->SetAsString("0");
    Form4->Orders->FieldByName("faxszam")->SetAsString("1234567");
    Form4->Orders->FieldByName("kedvnev")->SetAsString("árvíztűrő tükörfúrógép"_a + AnsiString(126, 'x'));
    Form4->Orders->FieldByName("ktgszamlaszam")->SetAsString("1234-12-1-5");
    Form4->Orders->FieldByName("valutanap")->SetAsString("2014.2.2"); // not a date the editor can show
    Form4->Orders->Post();
    Form4->ujClick(nullptr);
    Form4->loadOnScroll = false;
    for (const char *payer : {"Harmadik", "O'Brien Kft.", "Első"})
        SelectRow("megbizonev", Utf8ToAnsi(payer));
    Form4->loadOnScroll = true;
    Form4->CheckBox1->SetChecked(true);
    TScriptedPrintDialog dialog;
    dialog.ExpectPrint();
    Form4->nyomtatClick(nullptr);

    const auto &pages = Printer()->Pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(RowText(pages[0], 530, -5330, 4), "ELSŐ"_a) << "pages follow the grid's order";
    EXPECT_EQ(RowText(pages[1], 530, -5330, 12), "O'BRIEN KFT.");
    EXPECT_EQ(RowText(pages[2], 530, -5330, 8), "HARMADIK");
    const TPage &stored = pages[1];
    EXPECT_NE(TextOutOf(stored, "0"), nullptr);
    EXPECT_EQ(RowText(stored, 12130, -7400, 7), "1234567") << "the stored fax number is printed";
    EXPECT_EQ(RowText(stored, 530, -10160, 22), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"_a);
    EXPECT_EQ(RowText(stored, 530, -10160 - 3 * 690, 35), AnsiString(35, 'X'));
    EXPECT_EQ(CellAt(stored, 530, -10160 - 4 * 690), nullptr) << "nothing beyond the four boxed rows";
    EXPECT_EQ(RowText(stored, 12130 + 310 * 9, -21200, 8), "2014.2.2") << "stored dates print as stored";
    EXPECT_EQ(RowText(pages[0], 12130 + 310 * 9, -21200, 11), "2014.02.02.");
    // A hyphen past the expected ones goes on to the next cell instead of overprinting.
    EXPECT_EQ(RowText(stored, 530, -22580, 21), "1234    _12      _1_5");
    auto rows = Rows(*Form4->Orders);
    EXPECT_EQ(rows[1]["kedvnev"].substr(0, 3), "árv"_a) << "the stored row keeps its letters";
    EXPECT_EQ(PrintedFlags(), (std::vector<AnsiString>{"Y", "Y", "Y"}));
    EXPECT_EQ(Form4->megbizonev->Text(), "Harmadik") << "the editor shows the last printed row";
}

TEST_F(ForeignPrintTest, MessagesStopTheRunAndAFailedJobMarksNothing) {
    TScriptedBoxes boxes;
    SaveOrders({"Egy"});
    TScriptedPrintDialog dialog;
    Form4->CheckBox1->SetChecked(true);
    boxes.Expect(IDOK);
    Form4->nyomtatClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(boxes.Shown().back().Caption, "Figyelmeztetés"_a);
    EXPECT_EQ(dialog.Shown(), 0);

    Form4->CheckBox1->SetChecked(false);
    FillEditor(*Form4);
    Form4->sorszam->SetText("");
    Form4->nyomtatClick(nullptr);
    EXPECT_TRUE(Form10->Visible());
    EXPECT_EQ(dialog.Shown(), 0);

    Form4->CheckBox1->SetChecked(true);
    SelectRow("megbizonev", "Egy");
    dialog.ExpectCancel();
    Form4->nyomtatClick(nullptr);
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{""});
    SelectRow("megbizonev", "Egy");
    dialog.ExpectPrint((FDir / "no-such-folder" / "x.pdf").string());
    EXPECT_THROW(Form4->nyomtatClick(nullptr), EPrinter);
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(PrintedFlags(), std::vector<AnsiString>{""});
}

TEST_F(ForeignPrintTest, TheControlLineWhenSwitchedOnCodesTheFirstEighteenValues) {
    Form4->Show();
    FillEditor(*Form4);
    Form4->sorszam->SetText(" 17 ");
    Form4->igazolas->SetChecked(false);
    Form4->faxszam->SetText("555 "); // counted although not printed while unticked
    Form3->controlCodeOn = true;
    PrintScreen();
    Form3->controlCodeOn = false;
    const TPage &page = Printer()->Pages().at(0);
    // Values 1 to 18 as printed, trimmed, without the accounts' hyphens and the dates' dots.
    AnsiString expected = "17EUR0555DE89370400440532013000BENEFICIARY GMBH, BERLINEURCOMMERZBANK AGEUR"
                          "COBADEFFDRECHNUNG 2014-01SHA20140202111111112222222233333333201401311234.56"
                          "HU12123456781234567812345678";
    AnsiString line = "<" + ControlCodeOf(expected) + ">";
    EXPECT_EQ(RowText(page, 530, -25500, static_cast<int>(line.size())), line);
    EXPECT_TRUE(CellAt(page, 530, -25500)->FontStyle.Empty());
}

TEST_F(ForeignPrintTest, WithoutTheTextLayerOnlyDataFramesAndFooterArePrinted) {
    Form4->Show();
    FillEditor(*Form4);
    Form4->CheckBox3->SetChecked(false);
    PrintScreen();
    const TPage &page = Printer()->Pages().at(0);
    EXPECT_TRUE(OpsOf(page, TCanvasOpKind::StretchDraw).empty());
    EXPECT_EQ(OpsOf(page, TCanvasOpKind::TextOut).size(), 2u) << "the flag and the footer";
    EXPECT_EQ(OpsOf(page, TCanvasOpKind::Rectangle).size(), 794u);
    EXPECT_EQ(RowText(page, 530, -500, 3), "001");
    EXPECT_TRUE(CellAt(page, 530, -500)->FontStyle.Empty()) << "a page starts in the regular style";
}

TEST_F(ForeignPrintTest, APdfOfAFilledPageAndAScreenshotOfTheFilledWindow) {
    TScriptedBoxes boxes;
    SaveOrders({"Árvíztűrő Tükörfúrógép Kft., 1111 Budapest, Fő utca 1."});
    FillEditor(*Form4, "O'Brien Kft., 1051 Budapest, Nádor utca 5."_a);
    Form4->igazolas->SetChecked(true);
    Form4->faxszam->SetText("3612345678");
    Form4->osszegsz->SetText("1234567.89");
    Form4->osszegszExit(nullptr);
    std::filesystem::path pdf = ArtefactDir() / "foreign-order.pdf";
    std::filesystem::remove(pdf);
    TScriptedPrintDialog dialog;
    dialog.ExpectPrint(pdf.string());
    Form4->CheckBox1->SetChecked(false);
    Form4->nyomtatClick(nullptr);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    SavePrintedPage(ArtefactDir() / "foreign-order.png");
    Printer()->SetOutputNone();

    Form4->SetClientSize(1280, 900);
    Application->ProcessMessages();
    QImage shot = Form4->Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 400);
    EXPECT_TRUE(shot.save(QString::fromStdString((ArtefactDir() / "form4-filled.png").string())));
}

} // namespace
