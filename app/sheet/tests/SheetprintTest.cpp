// The PF1-K pages on the recording printer: the current sheet from stored rows (one landscape job,
// rows flagged only after it ended), the cell map, the frames, the text layer and the footer; the
// version-1.0 page with the crest, "Harvonda", the program identifier and its item columns; and one
// PDF of each page kind for a person to look at.
#include <filesystem>
#include <map>

#include <QPainter>

#include "Ansistrings.h"
#include "Canvas.h"
#include "Canvaspaint.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Printers.h"
#include "Scriptedboxes.h"
#include "Sheetfixture.h"
#include "Unit10.h"
#include "Unit12.h"
#include "Unit3.h"
#include "Unit6.h"
#include "Vcl.h"

namespace {

using TPage = std::vector<TCanvasOp>;

// The characters the cell rule drew, by (line, column); a raised '_' is kept as '-'.
std::map<std::pair<Integer, Integer>, char> Cells(const TPage &page) {
    std::map<std::pair<Integer, Integer>, char> cells;
    for (const TCanvasOp &op : page) {
        // Ops with longer texts are skipped: the grid text arrives one byte per op, which also
        // holds for accented letters in a one-byte code page.
        if (op.Kind != TCanvasOpKind::TextRect || op.Text.size() != 1)
            continue;
        Integer line = -op.Rect.Top / 700;
        Integer column = (op.Rect.Left - 580) / 420;
        char ch = op.Text[0];
        // A dash is recorded as an underscore whose text origin is 150 above the top of its
        // rectangle. An underscore drawn at any other height stays '_'.
        if (ch == '_' && op.From.y == op.Rect.Top + 150)
            ch = '-';
        cells[{line, column}] = ch;
    }
    return cells;
}

// The text of cells first .. last of a line (a blank for an empty cell).
AnsiString CellText(const std::map<std::pair<Integer, Integer>, char> &cells, Integer line, Integer first,
                    Integer last) {
    // A cell that holds a drawn space and one that was not drawn give the same blank here. Tests
    // that must tell them apart ask the map with count().
    AnsiString text;
    for (Integer c = first; c <= last; ++c) {
        auto it = cells.find({line, c});
        text += it == cells.end() ? ' ' : it->second;
    }
    return text;
}

// Returns the first whole-text match in drawing order, or null, so callers assert before reading
// the position. The pointer leads into page and is good only as long as that vector is unchanged.
const TCanvasOp *FindText(const TPage &page, const AnsiString &text) {
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextOut && op.Text == text)
            return &op;
    return nullptr;
}

// Frames whose top lies on line n.
Integer FramesOnLine(const TPage &page, Integer line) {
    Integer count = 0;
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::Rectangle && op.Rect.Top == -700 * line + 120 &&
            op.Rect.Right - op.Rect.Left == 420)
            ++count;
    return count;
}

Integer Pictures(const TPage &page) {
    Integer count = 0;
    for (const TCanvasOp &op : page)
        count += op.Kind == TCanvasOpKind::StretchDraw;
    return count;
}

// The last job's first page drawn at 50 pixels per inch, for a person to compare with the PDF.
void SavePagePicture(const std::filesystem::path &png) {
    // The recorded ops are in the device units of the job just printed, so the canvas's device
    // values must still be those of that job. Call this before another job is started.
    const TDeviceCaps &device = Printer()->Canvas()->Device();
    const double scale = 50.0 / device.DpiX;
    QImage picture(static_cast<int>(device.PhysicalWidth * scale),
                   static_cast<int>(device.PhysicalHeight * scale), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // The offset is added first, in device pixels, and then everything is scaled. Drawing
    // coordinates start at the printable area, while the picture covers the whole sheet of paper.
    QTransform toPage =
        QTransform::fromTranslate(device.OffsetX, device.OffsetY) * QTransform::fromScale(scale, scale);
    for (const TCanvasOp &op : Printer()->Pages().at(0))
        PaintCanvasOp(painter, op, toPage);
    // Painting has to be finished before the image is saved.
    painter.end();
    EXPECT_TRUE(picture.save(QString::fromStdString(png.string())));
}

// One entry per stored row, in the table's order; an unprinted row gives an empty string.
std::vector<AnsiString> PrintedFlags(TDataSet &table) {
    std::vector<AnsiString> flags;
    for (auto &row : SheetTest::Rows(table))
        flags.push_back(row["nyomtatva"]);
    return flags;
}

TEST_F(SheetTest, ThreeSelectedSheetsMakeOneLandscapeJobOfThreePages) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form6->Show();
    for (const char *number : {"00000001", "00000002", "00000003"}) {
        FillSheet(*Form6, number);
        Form6->mentesClick(nullptr);
    }
    // Kept off while the test itself moves the table's cursor and edits a row, and on again before
    // the window is used further.
    Form6->loadOnScroll = false;
    // An assertion, because the edits below would otherwise change whichever row happens to be
    // current.
    ASSERT_TRUE(Form6->Sheets->Locate("bsorszam", Variant("00000002"), {}));
    Form6->Sheets->Edit();
    Form6->Sheets->FieldByName("kbszam")->SetAsString("");
    Form6->Sheets->FieldByName("megjegyzes")->SetAsString("a-b");
    Form6->Sheets->Post();
    Form6->loadOnScroll = true;
    Form6->ujClick(nullptr);
    // Rows are picked as 3, 1, 2 while the pages are expected as 1, 2, 3, so a run that followed
    // the order of picking would fail.
    for (const char *number : {"00000003", "00000001", "00000002"})
        SelectRow(*Form6, "bsorszam", number);
    Form6->CheckBox1->SetChecked(true);
    dialog.ExpectPrint();
    Form6->nyomtatClick(nullptr);

    const auto &pages = Printer()->Pages();
    // Stops the test here, since the loops below index three pages.
    ASSERT_EQ(pages.size(), 3u);
    const TDeviceCaps &device = Printer()->Canvas()->Device();
    // The canvas still describes the finished landscape job, although the printer's own
    // orientation is already back at portrait.
    EXPECT_GT(device.PhysicalWidth, device.PhysicalHeight) << "the job was landscape";
    EXPECT_EQ(Printer()->Orientation(), poPortrait) << "and the printer is left as it was";
    EXPECT_EQ(PrintedFlags(*Form6->Sheets), (std::vector<AnsiString>{"Y", "Y", "Y"}));

    // Pages in the order of the grid's selection list (which keeps its bookmarks sorted).
    for (std::size_t i = 0; i < 3; ++i) {
        auto cells = Cells(pages[i]);
        // "002" is FormTypeSheet, the form-type number of this page.
        EXPECT_EQ(CellText(cells, 1, 0, 2), "002");
        EXPECT_EQ(CellText(cells, 3, 47, 54), i == 0 ? "00000001" : i == 1 ? "00000002" : "00000003");
        for (Integer k = 0; k < 5; ++k) {
            // This shows only that each character was drawn somewhere on the page as a text of its
            // own. The exact places are checked further down, on the first page.
            const TCanvasOp *letter = FindText(pages[i], AnsiString(1, "PF1-K"[k]));
            ASSERT_NE(letter, nullptr);
        }
        // Three groups of 8 digits and two dashes make 26 cells, with the dashes in cells 8 and
        // 17. They read as '-' because Cells() turns the raised underscores back.
        EXPECT_EQ(CellText(cells, 7, 0, 25), "11111111-22222222-33333333");
        EXPECT_EQ(CellText(cells, 16, 32, 32), "X") << "uzaro4";
        EXPECT_EQ(CellText(cells, 24, 26, 36), "2014.03.05.");
        EXPECT_EQ(CellText(cells, 24, 0, 7), "BUDAPEST");
        // The first item column starts one cell left of the grid, in column -1. The blanks after
        // "AB" show that nothing from a neighbouring field runs into it.
        EXPECT_EQ(CellText(cells, 13, -1, 6), "AB      ");
        EXPECT_EQ(CellText(cells, 13, 34, 41), "CD      ");
        // The nine item lines, each with 56 single-cell frames; the version-1.0 page has 45.
        for (Integer line = 13; line <= 21; ++line)
            EXPECT_EQ(FramesOnLine(pages[i], line), 56) << line;
        const TCanvasOp *footer = FindText(pages[i], "Ivelda programmal nyomtatva. (2.0)");
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->From, (TPoint{500, -18500}));
        // The picture belongs to the text layer: with that layer switched off the next test
        // expects none.
        EXPECT_EQ(Pictures(pages[i]), 1);
        EXPECT_NE(FindText(pages[i], "Átutalási megbízás kiegészítô szelvény"_a), nullptr);
    }
    // The letters of "PF1-K" by TextOut from x = 21580, y = -1400.
    Integer k = 0;
    for (const TCanvasOp &op : pages[0])
        if (op.Kind == TCanvasOpKind::TextOut && op.From.y == -1400 && op.From.x >= 21580 &&
            op.Text.size() == 1) {
            // 21580 is 580 + 50 * 420, so the five characters stand in cells 50 to 54, the last
            // one at x = 23260.
            EXPECT_EQ(op.From.x, 21580 + 420 * k);
            EXPECT_EQ(op.Text[0], "PF1-K"[k]);
            ++k;
        }
    // Without this count the loop would also pass when no character matched its condition.
    EXPECT_EQ(k, 5);
    auto first = Cells(pages[0]);
    // Asked with count(), because CellText() would show a drawn blank and an untouched cell alike.
    EXPECT_EQ(first.count({4, 46}), 0u) << "a receipt number: no X";
    EXPECT_EQ(CellText(first, 4, 48, 53), "000001");
    auto second = Cells(pages[1]);
    EXPECT_EQ(CellText(second, 4, 46, 46), "X") << "no receipt number";
    // The stored text is "a-b", so this also shows that letters are printed as capitals.
    EXPECT_EQ(CellText(second, 8, 26, 28), "A-B") << "a dash elsewhere is raised too";
}

TEST_F(SheetTest, EditorPageWithoutTheTextLayerAndTheChecksBeforeTheDialog) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form6->Show();
    Form6->nyomtatClick(nullptr); // the empty editor: the validator lists, no dialog
    EXPECT_TRUE(Form10->Visible());
    EXPECT_EQ(dialog.Shown(), 0);

    // Printing is switched to the selected rows while none is selected. The message must appear
    // and the print dialog must not.
    Form6->CheckBox1->SetChecked(true);
    boxes.Expect(IDOK);
    Form6->nyomtatClick(nullptr);
    EXPECT_EQ(boxes.Shown().back().Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(dialog.Shown(), 0);

    Form6->CheckBox1->SetChecked(false);
    // Switches off the text layer, and the picture and the printed title go with it.
    Form6->CheckBox3->SetChecked(false);
    FillSheet(*Form6, "00000001");
    Form6->szervnev->SetText("árvíztűrő"_a);
    Form6->uzaro[3]->SetChecked(false);
    Form6->uzaro[0]->SetChecked(true);
    dialog.ExpectPrint();
    Form6->nyomtatClick(nullptr);
    const auto &pages = Printer()->Pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Pictures(pages[0]), 0);
    EXPECT_EQ(FindText(pages[0], "Átutalási megbízás kiegészítô szelvény"_a), nullptr);
    auto cells = Cells(pages[0]);
    // Nine letters fill nine cells, since each accented letter is one byte in code page 1250. The
    // capitals must be right for the accented letters too.
    EXPECT_EQ(CellText(cells, 5, 0, 8), "ÁRVÍZTŰRŐ"_a);
    EXPECT_EQ(CellText(cells, 13, 32, 32), "X");
    EXPECT_EQ(CellText(cells, 16, 32, 32), " ");
    EXPECT_EQ(CellText(cells, 24, 26, 36), "2014.03.05.");
    EXPECT_NE(FindText(pages[0], "Ivelda programmal nyomtatva. (2.0)"), nullptr);
    // The sheet was filled in but not saved, so a row found here could only come from the print
    // command.
    EXPECT_TRUE(Rows(*Form6->Sheets).empty()) << "the editor's page stores nothing";
}

TEST_F(SheetTest, TheControlCodeLineJoinsTheCodedFieldsAsPrinted) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form6->Show();
    FillSheet(*Form6, "00000001");
    // This switch lives in the shared Form3, so it is turned on for the one print and off again
    // right after it.
    Form3->controlCodeOn = true;
    dialog.ExpectPrint();
    Form6->nyomtatClick(nullptr);
    Form3->controlCodeOn = false;
    // bsorszam, kbszam, the account without dashes, reference, year, the items family by family
    // (trimmed, so the blank ones add nothing), then the two totals.
    AnsiString joined = "00000001"
                        "000001"
                        "111111112222222233333333"
                        "12345"
                        "14"
                        "AB"
                        "123456"
                        "1234"
                        "001"
                        "X"
                        "CD"
                        "1234"
                        "1234"
                        "1234";
    // The expected text goes through the program's own routine. What this test pins down is which
    // fields are joined and in what order, not the rules of the code itself.
    Form3->makeControlCode(joined);
    AnsiString printed;
    // The code line has its own top at -18000, below the item lines. Characters are gathered in
    // the order they were drawn, so drawing them in another order would fail the comparison.
    for (const TCanvasOp &op : Printer()->Pages().at(0))
        if (op.Kind == TCanvasOpKind::TextRect && op.Rect.Top == -18000)
            printed += op.Text;
    EXPECT_EQ(printed, "<" + joined + ">");
}

TEST_F(SheetTest, AJobThatFailsFlagsNoRow) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form6->Show();
    FillSheet(*Form6, "00000001");
    Form6->mentesClick(nullptr);
    Form6->CheckBox1->SetChecked(true);
    SelectRow(*Form6, "bsorszam", "00000001");
    // A cancelled dialog ends the run before a job is begun, so the row's mark stays empty.
    dialog.ExpectCancel();
    Form6->nyomtatClick(nullptr);
    EXPECT_EQ(PrintedFlags(*Form6->Sheets), std::vector<AnsiString>{""});
    SelectRow(*Form6, "bsorszam", "00000001");
    // The output file lies in a folder that does not exist, so the job itself fails after the
    // dialog was accepted.
    dialog.ExpectPrint((FDir / "no-such-folder" / "x.pdf").string());
    EXPECT_THROW(Form6->nyomtatClick(nullptr), EPrinter);
    // The error must not leave the shared printer inside a job or in landscape, or the next print
    // would start from that state.
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(Printer()->Orientation(), poPortrait);
    EXPECT_EQ(PrintedFlags(*Form6->Sheets), std::vector<AnsiString>{""});
}

// Stands in for what version 1.0 stored; the viewer itself never appends.
void AddOldSheet(const AnsiString &number, const AnsiString &programId) {
    TDataSet &sheets = *Form12->Sheets;
    // Switched off so that appending and posting do not set off the window's scroll handling, and
    // on again before the caller selects the row.
    Form12->loadOnScroll = false;
    sheets.Append();
    auto set = [&sheets](const char *field, const AnsiString &value) {
        sheets.FieldByName(field)->SetAsString(value);
    };
    set("bsorszam", number);
    set("kbszam", "000042");
    set("szervnev", "Régi Hivatal"_a);
    set("szervszamlaszam", "11111111-22222222-33333333");
    set("hivatkozasiszam", "1234");
    set("ev", "13");
    set("prgazonosito", programId);
    set("uZUB1", "123");
    set("uosszeg1", "1500");
    set("ualszam1", "12");
    set("uosszegossz", "1500");
    set("hely", "Eger");
    set("datum", "2013.12.20.");
    sheets.Post();
    Form12->loadOnScroll = true;
}

TEST_F(SheetTest, TheVersion1PageCarriesTheCrestTheProgramIdAndTheOldFooter) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form12->Show();
    AddOldSheet("00000001", "ABCDEFGHIJKLMNOPQRST");
    Form12->CheckBox1->SetChecked(true);
    SelectRow(*Form12, "bsorszam", "00000001");
    // The warning comes ahead of the print dialog, so its answer is set up before the click as
    // well.
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form12->nyomtatClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a);
    const auto &pages = Printer()->Pages();
    ASSERT_EQ(pages.size(), 1u);
    auto cells = Cells(pages[0]);
    // The identifier is split 12 + 2 + 6: "ABCDEFGHIJKL" in cells 33 to 44, "MN" in 46 and 47,
    // "OPQRST" in 49 to 54. Cells 45 and 48 stay free.
    EXPECT_EQ(CellText(cells, 8, 33, 54), "ABCDEFGHIJKL MN OPQRST");
    // The two gaps must be cells in which nothing was drawn, not cells with a blank in them.
    EXPECT_EQ(cells.count({8, 45}) + cells.count({8, 48}), 0u);
    EXPECT_EQ(CellText(cells, 8, 15, 18), "1234");
    EXPECT_EQ(CellText(cells, 8, 22, 23), "13");
    EXPECT_EQ(CellText(cells, 13, 0, 2), "123");
    EXPECT_EQ(CellText(cells, 13, 11, 14), "1500");
    EXPECT_EQ(CellText(cells, 13, 25, 26), "12");
    // The total stands in the same columns as the item amounts, one line below the nine item
    // lines.
    EXPECT_EQ(CellText(cells, 22, 11, 14), "1500");
    for (Integer line = 13; line <= 21; ++line)
        EXPECT_EQ(FramesOnLine(pages[0], line), 45) << line;
    // The 20 matches the identifier's 12 + 2 + 6 characters; frames around the two gap cells would
    // raise the count.
    EXPECT_EQ(FramesOnLine(pages[0], 8), 20 + 6);
    const TCanvasOp *harvonda = FindText(pages[0], "Harvonda");
    ASSERT_NE(harvonda, nullptr);
    EXPECT_EQ(harvonda->From, (TPoint{3000, -1400}));
    ASSERT_EQ(Pictures(pages[0]), 1);
    for (const TCanvasOp &op : pages[0]) {
        if (op.Kind == TCanvasOpKind::StretchDraw) {
            // Top 0 and bottom -1800, because y grows upward on this page: the crest is 10.5 mm
            // wide and 18 mm high.
            EXPECT_EQ(op.Rect, Rect(1800, 0, 2850, -1800)) << "the crest";
        }
    }
    // The whole text must match, so this footer cannot be mistaken for the current sheet's, which
    // has no data version.
    const TCanvasOp *footer = FindText(pages[0], "Ivelda programmal nyomtatva. (2.0, adat: 1.0)");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->From, (TPoint{500, -18500}));
    EXPECT_EQ(Rows(*Form12->Sheets)[0]["nyomtatva"], "Y");

    // A short identifier fills columns 33..44 only.
    Form12->loadOnScroll = false;
    Form12->Sheets->First();
    Form12->Sheets->Edit();
    Form12->Sheets->FieldByName("prgazonosito")->SetAsString("ABCDEFGHIJKL");
    Form12->Sheets->Post();
    Form12->loadOnScroll = true;
    SelectRow(*Form12, "bsorszam", "00000001");
    boxes.Expect(IDOK);
    dialog.ExpectPrint();
    Form12->nyomtatClick(nullptr);
    // The pages are read again, because the recording now holds the second job.
    cells = Cells(Printer()->Pages()[0]);
    EXPECT_EQ(CellText(cells, 8, 33, 44), "ABCDEFGHIJKL");
    // Cell 46 held the "M" of the long identifier in the first job.
    EXPECT_EQ(cells.count({8, 46}), 0u);
}

TEST_F(SheetTest, TheVersion1WarningComesBeforeTheSelectionCheckButAfterTheValidator) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form12->Show();
    // The editor when the check fails: no warning and no dialog.
    Form12->nyomtatClick(nullptr);
    // The validator ends the run before the warning is reached, so the user is not warned about a
    // page that will not be printed.
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Form10->Visible());

    Form12->CheckBox1->SetChecked(true);
    // Two answers are queued, for the warning and then for the missing selection. The order of the
    // texts below proves which came first.
    boxes.Expect(IDOK);
    boxes.Expect(IDOK);
    Form12->nyomtatClick(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a);
    EXPECT_EQ(boxes.Shown()[1].Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(dialog.Shown(), 0);
}

TEST_F(SheetTest, OnePdfOfEachPageKind) {
    TScriptedBoxes boxes;
    TScriptedPrintDialog dialog;
    Form6->Show();
    FillSheet(*Form6, "00000001");
    Form6->szervnev->SetText("Árvíztűrő Tükörfúrógép Hivatal"_a);
    std::filesystem::path current = ArtefactDir() / "pf1k-sheet.pdf";
    // A file left by an earlier run would make the existence check below pass without anything
    // being printed.
    std::filesystem::remove(current);
    dialog.ExpectPrint(current.string());
    Form6->nyomtatClick(nullptr);
    ASSERT_TRUE(std::filesystem::exists(current));
    // A low floor that catches an empty or broken-off file; how the page looks is left to the
    // person who opens it.
    EXPECT_GT(std::filesystem::file_size(current), 1000u);
    // Has to come before the second job, since it draws the pages the printer recorded last.
    SavePagePicture(ArtefactDir() / "pf1k-sheet.png");

    Form12->Show();
    AddOldSheet("00000001", "PRG-1234567890ABCDEF");
    Form12->CheckBox1->SetChecked(true);
    SelectRow(*Form12, "bsorszam", "00000001");
    std::filesystem::path old = ArtefactDir() / "pf1k-sheet-version1.pdf";
    std::filesystem::remove(old);
    boxes.Expect(IDOK);
    dialog.ExpectPrint(old.string());
    Form12->nyomtatClick(nullptr);
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_GT(std::filesystem::file_size(old), 1000u);
    SavePagePicture(ArtefactDir() / "pf1k-sheet-version1.png");
    // Takes the PDF file away from the shared printer as its output, so later printing does not go
    // on using it.
    Printer()->SetOutputNone();
}

} // namespace
