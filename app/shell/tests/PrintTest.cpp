// The print conventions on a recording canvas: the font-size rule, the per-character cell rule, the
// corner guides, and the cell-grid print run with its page order and printed-row flags.
#include <QWidget>

#include <gtest/gtest.h>

#include "Cellgridprinter.h"
#include "Cp1250.h"
#include "Listdataset.h"
#include "Scriptedboxes.h"
#include "Unit3.h"
#include "Vcl.h"

namespace {

// A printer-like canvas at the given resolution in the print mapping.
void PreparePrintCanvas(TCanvas &canvas, Integer dpi) {
    // An 8 by 11 inch sheet whose physical size equals its printable size, so the device reports
    // no unprintable border; at 600 dpi that is 4800 by 6600 dots.
    TDeviceCaps device;
    device.DpiX = device.DpiY = dpi;
    device.HorzRes = 8 * dpi;
    device.VertRes = 11 * dpi;
    device.PhysicalWidth = device.HorzRes;
    device.PhysicalHeight = device.VertRes;
    canvas.SetDevice(device);
    canvas.Font().SetName("Arial");
    SetPrintMapping(canvas);
}

// Sets Form3 for the print code and takes it away again.
struct TLauncherScope {
    TForm3 Launcher;
    TLauncherScope() {
        // Print code reaches the launcher through Form3, as the Content hook of the fixture below
        // does for its footer, so the scope has to outlive every print call of a test.
        Form3 = &Launcher;
        Launcher.dataFontName = "Arial";
        Launcher.labelFontName = "Arial";
    }
    // The pointer is cleared, not put back to an earlier value, so scopes must not be nested: the
    // end of an inner one would leave the outer test with a null Form3.
    ~TLauncherScope() { Form3 = nullptr; }
};

} // namespace

TEST(PrintRules, SizeRuleAndMapping) {
    for (Integer dpi : {600, 300}) {
        TCanvas canvas;
        PreparePrintCanvas(canvas, dpi);
        SetPrintSize(canvas, 24000, dpi);
        // The size number is divided by the resolution: 24000 / 600 = 40 and 24000 / 300 = 80. A
        // font's height is size * dpi / 72, so both give 333 logical units and the print looks the
        // same on either printer.
        EXPECT_EQ(canvas.Font().Size(), dpi == 600 ? 40 : 80);
        EXPECT_TRUE(IsPrintSize(canvas, 24000, dpi));
        // The next smaller size must not pass for the one set: 21000 / 600 = 35 against 40, and 70
        // against 80 at 300 dpi.
        EXPECT_FALSE(IsPrintSize(canvas, 21000, dpi));
        // About 3.3 mm whatever the resolution.
        EXPECT_EQ(canvas.FontHeight(), 333);
        // This mode counts in hundredths of a millimetre with y growing upwards, which is why
        // every position further down the page is negative in these tests. The window origin puts
        // logical (0, 0) 5 mm right of and 5 mm below the viewport origin.
        EXPECT_EQ(canvas.MapMode(), MM_HIMETRIC);
        EXPECT_EQ(canvas.WindowOrg(), (TPoint{-500, 500}));
    }
}

TEST(PrintRules, PrintCharInCellCases) {
    TLauncherScope scope;
    TForm3 &launcher = scope.Launcher;
    // Cell 3 then spans x from 580 + 3 * 420 = 1840 to 2260, and y from -1400 down to -1950.
    const Integer x0 = 580, W = 420, H = 550, y = -1400, c = 3;
    struct Case {
        char Ch;
        Integer Size;      // the line's size
        char Drawn;        // the character output
        Integer DrawnSize; // the size it is drawn at
        Integer Dx, Dy;    // moved from the centred position
    };
    // A dash becomes an underscore raised by 150. A W shrinks to 19800 at the two text sizes but
    // not at 30000, an M only shifts left at 24000, and a digit grows one step, 21000 to 24000 or
    // 24000 to 27000. Dx and Dy are added to the position worked out from the unchanged character.
    const Case cases[] = {
        {'-', 24000, '_', 24000, 0, 150}, {'W', 24000, 'W', 19800, 0, -30}, {'W', 21000, 'W', 19800, 0, -30},
        {'M', 24000, 'M', 24000, -20, 0}, {'7', 21000, '7', 24000, 0, 30},  {'7', 24000, '7', 27000, 0, 20},
        {'A', 24000, 'A', 24000, 0, 0},   {'M', 21000, 'M', 21000, 0, 0},   {'W', 30000, 'W', 30000, 0, 0},
        {'-', 21000, '_', 21000, 0, 150},
    };
    for (const Case &k : cases) {
        TCanvas canvas;
        PreparePrintCanvas(canvas, 600);
        SetPrintSize(canvas, k.Size, 600);
        // Measured before the call, with the character passed in and the line's size: the position
        // comes from this width even where another character or size is drawn, as with the
        // underscore for a dash.
        Integer width = canvas.TextWidth(AnsiString(1, k.Ch));
        launcher.PrintCharInCell(canvas, k.Ch, c, y, W, H, x0);
        // A cell is one drawing operation; the assertion also keeps back() off an empty list.
        ASSERT_EQ(canvas.Ops().size(), 1u) << k.Ch;
        const TCanvasOp &op = canvas.Ops().back();
        EXPECT_EQ(op.Kind, TCanvasOpKind::TextRect);
        EXPECT_EQ(op.Text, AnsiString(1, k.Drawn));
        EXPECT_EQ(op.FontSize, k.DrawnSize / 600) << k.Ch << " at " << k.Size;
        EXPECT_EQ(op.Rect, Rect(x0 + W * c, y, x0 + W * (c + 1), y - H));
        // A tenth of the free width, not half of it.
        EXPECT_EQ(op.From, (TPoint{x0 + W * c + (W - width) / 10 + k.Dx, y + k.Dy}))
            << k.Ch << " at " << k.Size;
        // Were the enlarged or reduced size left on the canvas, the next character of the line
        // would be measured and drawn with it.
        EXPECT_EQ(canvas.Font().Size(), k.Size / 600) << "the line's size comes back";
        EXPECT_EQ(launcher.glyphWidth, width);
        EXPECT_EQ(launcher.cellRect, op.Rect);
    }
    // An accented letter is never a digit and a character wider than its cell is clipped to it.
    TCanvas canvas;
    PreparePrintCanvas(canvas, 600);
    SetPrintSize(canvas, 24000, 600);
    launcher.PrintCharInCell(canvas, "Ő"_a[0], 0, 0, 40, 550, 0);
    const TCanvasOp &op = canvas.Ops().back();
    EXPECT_EQ(op.FontSize, 40);
    EXPECT_EQ(op.Rect, Rect(0, 0, 40, -550));
    // The division truncates towards zero, so a glyph has to be at least 10 units wider than the
    // cell to start left of it: a width of 240 would give (40 - 240) / 10 = -20, while 45 would
    // give 0.
    EXPECT_LT(op.From.x, 0); // (40 - width) div 10 is negative
    EXPECT_EQ(op.From.x, (40 - canvas.TextWidth("Ő"_a)) / 10);
}

TEST(PrintRules, CornerGuides) {
    TLauncherScope scope;
    TCanvas canvas;
    PreparePrintCanvas(canvas, 600);
    scope.Launcher.DrawCornerGuides(canvas, 26000, -18500);
    // Each corner has a horizontal and a vertical stroke of 300 units (3 mm) pointing into the
    // page, for example from 26000 back to 25700 and from -18500 up to -18200. The order of the
    // strokes is checked too.
    const std::vector<std::pair<TPoint, TPoint>> expected = {
        {{0, 0}, {300, 0}},
        {{0, 0}, {0, -300}},
        {{26000, 0}, {25700, 0}},
        {{26000, 0}, {26000, -300}},
        {{0, -18500}, {0, -18200}},
        {{0, -18500}, {300, -18500}},
        {{26000, -18500}, {25700, -18500}},
        {{26000, -18500}, {26000, -18200}},
    };
    // A differing count stops the test here, before the loop indexes both lists by the same
    // number.
    ASSERT_EQ(canvas.Ops().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(canvas.Ops()[i].Kind, TCanvasOpKind::Line);
        EXPECT_EQ(canvas.Ops()[i].From, expected[i].first) << i;
        EXPECT_EQ(canvas.Ops()[i].To, expected[i].second) << i;
        EXPECT_EQ(canvas.Ops()[i].PenWidth, 50);
    }
    // The guides are drawn with a pen of 50; it has to be 10 again afterwards, or the frames that
    // follow on the page would come out five times as thick.
    EXPECT_EQ(canvas.Pen().Width(), 10);
}

namespace {

// The supplementary sheet's page values: they put column -1 left of the grid.
TCellGridLayout SheetLayout() {
    // A text cell starts at gridLeft + cellWidth * column + textOffset, so column 0 is at 500 + 80
    // = 580. Rows go down by the negative rowPitch, and frameOffset lifts a frame above its text
    // cell.
    TCellGridLayout layout;
    layout.pageRight = 26000;
    layout.pageBottom = -18500;
    layout.gridTop = 0;
    layout.rowPitch = -700;
    layout.gridLeft = 500;
    layout.cellWidth = 420;
    layout.cellHeight = 550;
    layout.frameOffset = 120;
    layout.textOffset = 80;
    layout.cellsPerRow = 55;
    layout.Orientation = poLandscape;
    layout.CheckKind = 8; // a kind that checks nothing
    return layout;
}

// The left edges of the character cells drawn on a page, in drawing order.
std::vector<Integer> TextCellLefts(const std::vector<TCanvasOp> &page) {
    std::vector<Integer> lefts;
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextRect)
            lefts.push_back(op.Rect.Left);
    return lefts;
}

struct TPrintFixture : ::testing::Test {
    // Declared first, so Form3 is set before the other members are built and is cleared only after
    // they are gone.
    TLauncherScope Scope;
    TForm Window;
    TListDataSet Table{{{"nev", ftString, 20}, {"nyomtatva", ftString, 1}}};
    TDataSource Source;
    TDBGrid *Grid = nullptr;
    std::vector<AnsiString> Printed; // the row each page was drawn from
    TPrintDialog Dialog;

    void SetUp() override {
        for (const char *name : {"row1", "row2", "row3"})
            Table.AddRow({Variant(name), Variant("")});
        Table.Open();
        Source.SetDataSet(&Table);
        Grid = Window.Add<TDBGrid>();
        // Multiple selection has to be on for the tests that print more than one row in a run.
        Grid->SetOptions({dgTitles, dgRowSelect, dgMultiSelect});
        Grid->SetDataSource(&Source);
        Printer()->SetOutputNone();
    }
    // Takes a record number counted from 1, so Select(3) moves two rows on from the first. Rows
    // selected by earlier calls stay selected, and the table is left standing on the chosen row.
    void Select(Integer recNo) {
        Table.First();
        Table.MoveBy(recNo - 1);
        Grid->SelectedRows().SetCurrentRowSelected(true);
    }
    TCellGridPrinter MakePrinter(const TCellGridLayout &layout) {
        TCellGridPrinter::THooks hooks;
        // The hook captures the fixture, so a printer made here must not outlive it. For a stored
        // row it reads the table's current record, which works only because the run moves the
        // table to each row before it calls the hook.
        hooks.Content = [this](TCellGridPrinter &printer, bool storedRow) {
            printer.PutFormType(1, 0, FormTypeSheet);
            AnsiString text = storedRow ? Table.FieldByName("nev")->AsString() : AnsiString("screen");
            Printed.push_back(text);
            printer.PutRun(3, 5, text);
            printer.Footer(Form3->footerCurrent);
        };
        hooks.Frames = [](TCellGridPrinter &printer) { printer.FrameCells(3, 5, 8); };
        return TCellGridPrinter(layout, hooks);
    }
    std::vector<AnsiString> Flags() {
        std::vector<AnsiString> flags;
        for (Integer i = 0; i < Table.StoredCount(); ++i)
            flags.push_back(Table.StoredText(i, "nyomtatva"));
        return flags;
    }
};

} // namespace

TEST_F(TPrintFixture, GeometryAndPlacements) {
    TCellGridPrinter printer = MakePrinter(SheetLayout());
    // Column -1 starts at 500 - 420 + 80 = 160, and row 2 at 2 * -700 = -1400. The frame of the
    // same cell omits the 80 and lies 120 higher: left 80, top -1280.
    EXPECT_EQ(printer.CharCell(2, -1), Rect(160, -1400, 580, -1950));
    EXPECT_EQ(printer.FrameBox(2, -1), Rect(80, -1280, 500, -1830));

    TScriptedPrintDialog dialogs;
    dialogs.ExpectPrint();
    TCellGridPrinter::THooks hooks;
    hooks.Content = [](TCellGridPrinter &p, bool) {
        p.PutAccount(0, 0, "1234-5678-9");
        p.PutWrapped(1, 2, 4, "abcdef");
    };
    TCellGridPrinter placing(SheetLayout(), hooks);
    ASSERT_TRUE(placing.Run(false, true, Grid, &Table, Dialog));
    const auto &page = Printer()->Pages().at(0);
    auto cell = [](Integer c) { return 580 + 420 * c; };
    // A short group still puts its dash in cell 8 and the next group from cell 9.
    std::vector<Integer> expected = {cell(0), cell(1), cell(2), cell(3), cell(8), cell(9), cell(10), cell(11),
                                     cell(12), cell(17), cell(18),
                                     // wrapped: cells 2..4, then cell 0 of the next row
                                     cell(2), cell(3), cell(4), cell(0), cell(1), cell(2)};
    EXPECT_EQ(TextCellLefts(page), expected);
    std::vector<Integer> tops;
    for (const TCanvasOp &op : page)
        if (op.Kind == TCanvasOpKind::TextRect)
            tops.push_back(op.Rect.Top);
    // The account takes operations 0 to 10, nine digits and two dashes. The wrapped text follows
    // from 11: three characters in row 1 at -700, then from 14 on in row 2 at -1400.
    EXPECT_EQ(tops.at(12), -700);
    EXPECT_EQ(tops.at(14), -1400);
}

TEST_F(TPrintFixture, SelectedRowsOnePagePerRowFlaggedAfterTheJob) {
    Select(1);
    Select(3);
    TScriptedPrintDialog dialogs;
    dialogs.ExpectPrint();
    TCellGridPrinter printer = MakePrinter(SheetLayout());
    ASSERT_TRUE(printer.Run(true, true, Grid, &Table, Dialog));
    EXPECT_EQ(Printed, (std::vector<AnsiString>{"row1", "row3"}));
    ASSERT_EQ(Printer()->Pages().size(), 2u);
    for (const auto &page : Printer()->Pages()) {
        // Every page begins with its own corner guides; frames come last with the thin pen.
        ASSERT_GE(page.size(), 9u);
        EXPECT_EQ(page[0].Kind, TCanvasOpKind::Line);
        // The eight guide strokes are operations 0 to 7, so this is the end of the last one.
        EXPECT_EQ(page[7].To, (TPoint{26000, -18200}));
        EXPECT_EQ(page.back().Kind, TCanvasOpKind::Rectangle);
        EXPECT_EQ(page.back().PenWidth, 10);
        EXPECT_EQ(page.back().BrushStyle, bsClear);
        EXPECT_EQ(page.back().MapMode, MM_HIMETRIC);
    }
    EXPECT_EQ(Printer()->Orientation(), poLandscape);
    // The row that was not selected keeps its empty flag.
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"Y", "", "Y"}));
}

TEST_F(TPrintFixture, NothingIsFlaggedWhenTheJobDoesNotEnd) {
    Select(2);
    TCellGridPrinter printer = MakePrinter(SheetLayout());
    {
        TScriptedPrintDialog dialogs;
        dialogs.ExpectCancel();
        EXPECT_FALSE(printer.Run(true, true, Grid, &Table, Dialog));
    }
    {
        // The PDF cannot be written: the job fails at its end.
        TScriptedPrintDialog dialogs;
        dialogs.ExpectPrint("/nonexistent-folder/ivelda/out.pdf");
        // Here the page has already been drawn when the error comes, so the flags stay empty only
        // if they are written after the job has ended, not page by page.
        EXPECT_THROW(printer.Run(true, true, Grid, &Table, Dialog), EPrinter);
    }
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"", "", ""}));
    EXPECT_FALSE(Printer()->Printing());
}

TEST_F(TPrintFixture, OldDataWarnsBeforeTheEmptySelection) {
    TCellGridLayout layout = SheetLayout();
    layout.OldData = true;
    TCellGridPrinter printer = MakePrinter(layout);
    TScriptedBoxes boxes;
    // One answer for each of the two boxes, and no print dialog is scripted: the run has to give
    // up on the empty selection before it asks for a printer.
    boxes.Expect(IDOK);
    boxes.Expect(IDOK);
    EXPECT_FALSE(printer.Run(true, true, Grid, &Table, Dialog));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].Text, "A kinyomtatott megbízás 2014. január 1. után nem beadható!"_a);
    EXPECT_EQ(boxes.Shown()[1].Text, "Nincs kijelölt sor!"_a);
    EXPECT_EQ(boxes.Shown()[1].Caption, "Figyelmeztetés"_a);
    EXPECT_TRUE(Printed.empty());
}

TEST_F(TPrintFixture, ScreenModePrintsOnePageAndFlagsNothing) {
    // A row is selected on purpose: a run from the screen must ignore the selection and leave its
    // flag alone.
    Select(1);
    TScriptedPrintDialog dialogs;
    dialogs.ExpectPrint();
    bool textLayer = false;
    TCellGridPrinter::THooks hooks;
    hooks.TextLayer = [&](TCellGridPrinter &p) {
        textLayer = true;
        // Changes the font so that the Content hook can tell whether the run sets the data font
        // again between the two hooks.
        p.Canvas().Font().SetName("Courier");
    };
    hooks.Content = [&](TCellGridPrinter &p, bool storedRow) {
        EXPECT_FALSE(storedRow);
        // The data font at the data size, whatever the text layer left.
        EXPECT_EQ(p.Canvas().Font().Name(), "Arial");
        EXPECT_EQ(p.Canvas().Font().Size(), 24000 / p.Ppi());
    };
    TCellGridPrinter printer(SheetLayout(), hooks);
    ASSERT_TRUE(printer.Run(false, true, Grid, &Table, Dialog));
    EXPECT_TRUE(textLayer);
    EXPECT_EQ(Printer()->Pages().size(), 1u);
    EXPECT_EQ(Flags(), (std::vector<AnsiString>{"", "", ""}));
}
