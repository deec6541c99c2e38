// The PF1 form without a window: the print texts of one order, the picture drawn from them (read back
// from the bitmap canvas's recording) and the page placement of the three paper modes.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Cp1250.h"
#include "Gdi.h"
#include "Pf1print.h"

namespace {

// Baseline order that the text and picture tests copy and then alter. Its mixed case, hyphenated
// accounts and dotted dates make the reformatting visible in the results. The `_a` literals hold
// one byte per accented letter, so string lengths can be compared with cell counts.
TPf1Order ExampleOrder() {
    TPf1Order order;
    order.PayerName = "Teszt Kft";
    order.PayerAccount = "11111111-22222222-33333333";
    order.BeneficiaryName = "Kedvezményezett"_a;
    order.Viber = true;
    order.Amount = "1000";
    order.BeneficiaryAccount = "44444444-55555555";
    order.DebitDate = "2014.01.31.";
    order.Receipt = "000001";
    order.Jel = false;
    order.Line1 = "számla 12"_a;
    order.Line2 = "";
    order.OrderDate = "2014.01.31.";
    return order;
}

// 1-based positions, as the form's layout counts them.
AnsiString Cells(const AnsiString &grid, size_t from, size_t to) {
    // Both ends are inclusive: `Cells(grid, 28, 51)` reads 24 characters from index 27. `from`
    // must be at least 1, because 0 would wrap around in `size_t`.
    return grid.substr(from - 1, to - from + 1);
}

TEST(Pf1Texts, ExampleRowFillsEveryRunInItsPlace) {
    TPf1Texts texts = BuildPf1Texts(ExampleOrder(), pf1ModeA6);
    const AnsiString &grid = texts.gridText;
    // The runs below adjoin without gaps: 27+24+32+1+12+24+8+6+1+25+27 = 187. A wrong total ends
    // the test here, before `Cells` cuts from a grid of another length.
    ASSERT_EQ(grid.size(), 187u);
    EXPECT_EQ(Cells(grid, 1, 27), "TESZT KFT" + AnsiString(18, ' '));
    EXPECT_EQ(Cells(grid, 28, 51), "111111112222222233333333");
    EXPECT_EQ(Cells(grid, 52, 83), "KEDVEZMÉNYEZETT"_a + AnsiString(17, ' '));
    EXPECT_EQ(Cells(grid, 84, 84), "X");
    // The amount is the one run padded on the left: 8 blanks and 4 digits fill its 12 cells.
    // Names, accounts and text lines are padded on the right.
    EXPECT_EQ(Cells(grid, 85, 96), AnsiString(8, ' ') + "1000");
    EXPECT_EQ(Cells(grid, 97, 120), "4444444455555555" + AnsiString(8, ' '));
    EXPECT_EQ(Cells(grid, 121, 128), "20140131");
    EXPECT_EQ(Cells(grid, 129, 134), "000001");
    EXPECT_EQ(Cells(grid, 135, 135), " ");
    EXPECT_EQ(Cells(grid, 136, 160), "SZÁMLA 12"_a + AnsiString(16, ' '));
    EXPECT_EQ(Cells(grid, 161, 187), AnsiString(27, ' '));
    // The order date keeps its dots here, while the debit date in cells 121 to 128 is reduced to
    // its eight digits.
    EXPECT_EQ(texts.topLine, "2014.01.31. Harvonda");
    // Without a control code callback, 42 blanks hold its place. The two-per-page mode appends
    // "<93>", which gives the 46 characters the picture test counts.
    EXPECT_EQ(texts.bottomLine, AnsiString(42, ' '));
    EXPECT_EQ(BuildPf1Texts(ExampleOrder(), pf1ModeA4Two).bottomLine, AnsiString(42, ' ') + "<93>");
}

TEST(Pf1Texts, OverlongTextsAreCutAndLaterRunsStayInTheirCells) {
    TPf1Order order = ExampleOrder();
    order.PayerName = "Egy nagyon hosszú nevű fizető"_a; // 29 characters
    order.Line1 = "első\r\nsor"_a;                       // a line break never reaches a cell
    order.Line2 = AnsiString(30, 'z');
    TPf1Texts texts = BuildPf1Texts(order, pf1ModeA4);
    ASSERT_EQ(texts.gridText.size(), 187u);
    // The 29 characters are cut to the run's 27, so "FIZETŐ" ends as "FIZE". The amount check
    // below then shows that the surplus did not push later runs along.
    EXPECT_EQ(Cells(texts.gridText, 1, 27), "EGY NAGYON HOSSZÚ NEVŰ FIZE"_a);
    EXPECT_EQ(Cells(texts.gridText, 85, 96), AnsiString(8, ' ') + "1000");
    // CR and LF are dropped, not turned into blanks: the 7 remaining letters plus 18 blanks make
    // 25 cells.
    EXPECT_EQ(Cells(texts.gridText, 136, 160), "ELSŐSOR"_a + AnsiString(18, ' '));
    EXPECT_EQ(Cells(texts.gridText, 161, 187), AnsiString(27, 'Z'));
}

TEST(Pf1Texts, AmountLosesItsBlanksAndControlCodeTakesTheBlankLine) {
    TPf1Order order = ExampleOrder();
    order.Amount = "  1 000 ";
    AnsiString seen;
    TPf1Texts texts = BuildPf1Texts(order, pf1ModeA4Two, [&seen](const AnsiString &text) {
        seen = text;
        return AnsiString("C0DE");
    });
    EXPECT_EQ(Cells(texts.gridText, 85, 96), AnsiString(8, ' ') + "1000");
    EXPECT_EQ(texts.bottomLine, "<C0DE><93>");
    // The callback gets the order's own letter case, accounts without hyphens, and the amount
    // trimmed only at its ends ("1 000"), although the grid removes the inner blank too.
    EXPECT_EQ(seen, "Kedvezményezett"_a + "111111112222222233333333" + "1 000" + "4444444455555555" +
                        "000001" + "számla 12"_a);
}

// The pointers refer into the canvas's own recording, so the canvas must outlive them and must not
// be drawn on while they are in use.
std::vector<const TCanvasOp *> TextOps(const TCanvas &canvas) {
    std::vector<const TCanvasOp *> ops;
    for (const TCanvasOp &op : canvas.Ops())
        if (op.Kind == TCanvasOpKind::TextOut)
            ops.push_back(&op);
    return ops;
}

TEST(Pf1Picture, DrawsEveryCharacterAtItsPixel) {
    TPf1Order order = ExampleOrder();
    order.Line1 = "a-b";
    TPf1Texts texts = BuildPf1Texts(order, pf1ModeA4Two);
    TBitmap picture;
    DrawPf1Picture(picture, texts, pf1ModeA4Two, "Arial", "Ivelda programmal nyomtatva. (2.0)");
    EXPECT_TRUE(picture.Monochrome());
    EXPECT_EQ(picture.Width(), 1500);
    EXPECT_EQ(picture.Height(), 1020);

    auto texts_ = TextOps(*picture.Canvas());
    // 20 of the top line, 187 cells, 46 of the bottom line, the footer.
    ASSERT_EQ(texts_.size(), 20u + 187u + 46u + 1u);
    EXPECT_EQ(texts_[0]->From, (TPoint{546, 80}));
    EXPECT_EQ(texts_[19]->From, (TPoint{546 + 26 * 19, 80}));
    EXPECT_EQ(texts_[0]->FontName, "Arial");
    EXPECT_EQ(texts_[0]->FontSize, 25);
    // First cell of row 1; cell 10 of row 2 (cell 9 is left out) holds the 9th account digit.
    EXPECT_EQ(texts_[20]->From, (TPoint{55, 200}));
    EXPECT_EQ(texts_[20]->Text, "T");
    EXPECT_EQ(texts_[20 + 27 + 8]->From, (TPoint{55 + 51 * 9, 285}));
    EXPECT_EQ(texts_[20 + 27 + 8]->Text, "2");
    // Row 7: Jel in cell 1, then line 1 from cell 3; its '-' is a raised '_'.
    const TCanvasOp *dash = texts_[20 + 134 + 2];
    EXPECT_EQ(dash->Text, "_");
    EXPECT_EQ(dash->From, (TPoint{55 + 51 * 3, 200 + 85 * 6 - 15}));
    // Bottom line: the float step, then the footer.
    EXPECT_EQ(texts_[20 + 187 + 45]->From, (TPoint{1375, 860}));
    EXPECT_EQ(texts_[20 + 187 + 45]->Text, ">");
    EXPECT_EQ(texts_.back()->From, (TPoint{50, 915}));
    EXPECT_EQ(texts_.back()->Text, "Ivelda programmal nyomtatva. (2.0)");

    size_t lines = 0;
    for (const TCanvasOp &op : picture.Canvas()->Ops())
        if (op.Kind == TCanvasOpKind::Line) {
            ++lines;
            EXPECT_EQ(op.PenWidth, 5);
        }
    EXPECT_EQ(lines, 8u);

    TBitmap single;
    DrawPf1Picture(single, BuildPf1Texts(order, pf1ModeA4), pf1ModeA4, "Arial", "x");
    for (const TCanvasOp &op : single.Canvas()->Ops())
        EXPECT_NE(op.Kind, TCanvasOpKind::Line) << "corner guides belong to the two-per-page mode only";
    // The characters really reach the picture: black pixels in the first cell, none far outside.
    QImage image = single.Image().convertToFormat(QImage::Format_Grayscale8);
    // Counts dark pixels in a 50 by 50 window around the first cell's origin (55, 200), where the
    // "T" is drawn. The low threshold of 20 leaves room for differences in font rendering.
    int black = 0;
    for (int y = 195; y < 245; ++y)
        for (int x = 50; x < 100; ++x)
            black += image.pixelColor(x, y).value() < 128 ? 1 : 0;
    EXPECT_GT(black, 20);
    EXPECT_GT(image.pixelColor(1490, 10).value(), 128);
}

// Describes an A4 sheet with the same unprintable margin on all four sides. Multiplying before
// dividing by 254 (25.4 mm per inch) keeps the precision: 600 dpi gives 4960 by 7015 units. The
// printable size loses the margin twice, once per side.
TDeviceCaps Device(int dpi, int offset, bool landscape) {
    TDeviceCaps caps;
    caps.DpiX = caps.DpiY = dpi;
    int w = dpi * 210 * 10 / 254, h = dpi * 297 * 10 / 254;
    if (landscape)
        std::swap(w, h);
    caps.PhysicalWidth = w;
    caps.PhysicalHeight = h;
    caps.OffsetX = caps.OffsetY = offset;
    caps.HorzRes = w - 2 * offset;
    caps.VertRes = h - 2 * offset;
    return caps;
}

TEST(Pf1Placement, ModeTwoUsesTheOffsetsInHundredthsOfAMillimetre) {
    TCanvas canvas;
    canvas.SetDevice(Device(600, 0, false));
    TPf1PageLayout layout = SetUpPf1Page(canvas, pf1ModeA4, false, 5, 3);
    // Offsets of 5 and 3 mm become 500 and -300, since y grows upwards in MM_HIMETRIC. The form
    // itself is 15000 by 10200 units, or 150 by 102 mm.
    EXPECT_EQ(layout.CopyA, Rect(500, -300, 15500, -10500));
    EXPECT_EQ(canvas.MapMode(), MM_HIMETRIC);
    EXPECT_EQ(canvas.WindowOrg(), (TPoint{0, 0}));
}

TEST(Pf1Placement, HardwareMarginsAreConvertedToTheMappingsUnits) {
    // 150 device units at 600 dpi are 6.35 mm: logical (0, 0) must still be the sheet's corner.
    TCanvas a4;
    a4.SetDevice(Device(600, 150, false));
    SetUpPf1Page(a4, pf1ModeA4, false, 0, 0);
    EXPECT_EQ(a4.WindowOrg(), (TPoint{635, -635}));
    // Device coordinates start at the printable area, so the sheet's corner lies at -150 on both
    // axes. Without the shifted window origin the form would land 6.35 mm too far right and down.
    QPointF corner = a4.LogicalToDevice().map(QPointF(0, 0));
    EXPECT_NEAR(corner.x(), -150, 0.5);
    EXPECT_NEAR(corner.y(), -150, 0.5);

    // Mode 3 steps are millimetres: 5 mm is 118 device units at 600 dpi and 59 at 300 dpi.
    for (int dpi : {600, 300}) {
        TCanvas a6;
        a6.SetDevice(Device(dpi, 0, true));
        TPf1PageLayout layout = SetUpPf1Page(a6, pf1ModeA6, false, 5, 0);
        EXPECT_EQ(layout.CopyA.Left, dpi == 600 ? 118 : 59);
        // The offset moves the copy without shrinking it: the width remains that of the physical
        // page.
        EXPECT_EQ(layout.CopyA.Width(), a6.Device().PhysicalWidth);
    }
}

TEST(Pf1Placement, ModeThreeCoversThePhysicalPage) {
    TCanvas canvas;
    canvas.SetDevice(Device(600, 0, true));
    // Landscape is chosen for the A6 mode only while the form is not turned; the two-per-page mode
    // stays portrait.
    EXPECT_TRUE(Pf1Landscape(pf1ModeA6, false));
    EXPECT_FALSE(Pf1Landscape(pf1ModeA6, true));
    EXPECT_FALSE(Pf1Landscape(pf1ModeA4Two, false));
    TPf1PageLayout layout = SetUpPf1Page(canvas, pf1ModeA6, false, 0, 0);
    EXPECT_EQ(layout.CopyA, Rect(0, 0, canvas.Device().PhysicalWidth, canvas.Device().PhysicalHeight));
    EXPECT_EQ(canvas.MapMode(), MM_TEXT);
}

TEST(Pf1Placement, TurnedFormRunsUpTheLeftEdge) {
    TCanvas canvas;
    canvas.SetDevice(Device(600, 0, false));
    TPf1PageLayout layout = SetUpPf1Page(canvas, pf1ModeA4, true, 0, 0);
    // Left is greater than Right, so the rectangle is mirrored in x; the corner checks below
    // follow it through the world transform that GM_ADVANCED permits.
    EXPECT_EQ(layout.CopyA, Rect(15000, 0, 0, 10200));
    EXPECT_EQ(canvas.GraphicsMode(), GM_ADVANCED);
    // The picture's top-left corner lands at the left edge, 150 mm down; its top-right at the top.
    QTransform toDevice = canvas.LogicalToDevice();
    QPointF topLeft = toDevice.map(QPointF(layout.CopyA.Left, layout.CopyA.Top));
    QPointF topRight = toDevice.map(QPointF(layout.CopyA.Right, layout.CopyA.Top));
    EXPECT_NEAR(topLeft.x(), 0, 1);
    // 15000 hundredths of a millimetre at 600 dpi are about 3543 device units.
    EXPECT_NEAR(topLeft.y(), 15000 * 600 / 2540.0, 1);
    EXPECT_NEAR(topRight.x(), 0, 1);
    EXPECT_NEAR(topRight.y(), 0, 1);
    EndPf1Page(canvas, layout);
    EXPECT_EQ(canvas.GraphicsMode(), GM_COMPATIBLE);
}

TEST(Pf1Placement, TwoPerPageSecondCopyAtTheClipCorner) {
    TCanvas canvas;
    canvas.SetDevice(Device(600, 0, false));
    TPf1PageLayout layout = SetUpPf1Page(canvas, pf1ModeA4Two, false, 9, 9);
    // Read after the page setup, because the clip rectangle is in logical units and depends on the
    // mapping mode and window origin just set.
    TRect clip = canvas.ClipRect();
    // The offsets of 9 passed above have no effect in this mode; copy A starts at the logical
    // origin, which the window origin places 5 mm in from the corner.
    EXPECT_EQ(layout.CopyA, Rect(0, 0, 15000, -10200));
    // Copy B starts 500 units inside the clip's bottom-right corner and runs back towards the top
    // left. Both axes are reversed, which turns the picture by half a turn at an unchanged 15000
    // by 10200.
    EXPECT_EQ(layout.CopyB,
              Rect(clip.Right - 500, clip.Bottom + 500, clip.Right - 15500, clip.Bottom + 10700));
    EXPECT_EQ(canvas.WindowOrg(), (TPoint{-500, 500}));
}

TEST(Pf1Placement, OffsetBoxValues) {
    struct {
        const char *text;
        // Leading blanks are accepted, but a lone sign or an inner blank makes the whole value 0:
        // "1 2" is not read as 1.
        int value;
    } cases[] = {{"", 0}, {"  ", 0}, {"+", 0}, {" -", 0}, {" 12", 12}, {"-5", -5}, {"1 2", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Pf1OffsetValue(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
