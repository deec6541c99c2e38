// The foreign-currency order page: layout, text layer, values and frames.
#include "Foreignprint.h"

#include <algorithm>
#include <vector>

#include "Ansistrings.h"
#include "Bitmap.h"
#include "Canvas.h"
#include "Cp1250.h"
#include "Unit3.h"

namespace {

// Draws an order form by placing single characters and boxes on a fixed grid. RowY turns a row
// number into a y coordinate, PutCell passes a character to Form3 for printing, and the other Put
// helpers choose the cells: in a run, wrapped, right-aligned or snapped to hyphen places. The text
// layer and the values each reset brush and style but share the canvas font, so the font name one
// leaves is the one the next starts with. DrawForeignValues collects the control text while it
// prints, and DrawForeignFrames has to mirror the cell ranges used there.
constexpr Integer CellWidth = 310;
constexpr Integer CellHeight = 500;
constexpr Integer TextInset = 30;
constexpr Integer TopY = -500;
// Rows go down the page with falling y, so row 3 lies at -500 - 3 * 690 = -2570. With cells 500
// high, 190 stay free between two rows.
constexpr Integer RowPitch = -690;
constexpr Integer AreaHeight = -26000;

Integer RowY(Integer row) {
    return TopY + row * RowPitch;
}

TCanvas &PageCanvas(TCellGridPrinter &printer) {
    return printer.Canvas();
}

// Takes a y and not a row number, because the control-code line does not lie on a row of the grid.
void PutCell(TCellGridPrinter &printer, Integer column, Integer y, Integer cell, char ch) {
    Form3->PrintCharInCell(PageCanvas(printer), ch, cell, y, CellWidth, CellHeight, column + TextInset);
}

// Prints the whole text with no limit, so a value longer than its boxes runs on past them;
// PutWrapped and PutSnapped cut instead.
void PutRun(TCellGridPrinter &printer, Integer column, Integer row, Integer first, const AnsiString &text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        PutCell(printer, column, RowY(row), first + static_cast<Integer>(i), text[i]);
}

// perRow cells a row from row0 on; what does not fit the boxed rows is left out.
void PutWrapped(TCellGridPrinter &printer, Integer column, Integer row0, Integer perRow, Integer rows,
                const AnsiString &text) {
    // With 35 cells and 4 rows, 140 characters at most are printed.
    const std::size_t fits = std::min<std::size_t>(text.size(), static_cast<std::size_t>(perRow * rows));
    for (std::size_t i = 0; i < fits; ++i) {
        Integer k = static_cast<Integer>(i);
        // Index 40 in rows of 35 goes to the second row, cell 5: 40 / 35 = 1 and 40 % 35 = 5.
        PutCell(printer, column, RowY(row0 + k / perRow), k % perRow, text[i]);
    }
}

void PutRightAligned(TCellGridPrinter &printer, Integer column, Integer row, Integer last,
                     const AnsiString &text) {
    // The last character must land in cell `last`: with last = 18 the seven characters of
    // "1234.50" start at 18 - 7 + 1 = 12. Nineteen characters start at cell 0, so a longer text
    // would begin left of the column.
    PutRun(printer, column, row, last - static_cast<Integer>(text.size()) + 1, text);
}

// A hyphen jumps to the first snap cell beyond the characters so far (snap value s puts it in cell
// s - 1); a hyphen past the last snap goes to the next cell. Cells after `last` are left out.
void PutSnapped(TCellGridPrinter &printer, Integer column, Integer row, std::initializer_list<Integer> snaps,
                Integer last, const AnsiString &text) {
    // p is one more than the cell of the character just placed, and 0 before the first one.
    Integer p = 0;
    for (char ch : text) {
        if (ch == '-') {
            // With snaps 5, 14, 23 the text "HU12-3" fills cells 0 to 3 and leaves p at 4. The
            // hyphen takes snap 5, cell 4, and the "3" follows in cell 5. A shorter first part
            // would still get its hyphen in cell 4, so the later digits stay in their boxes.
            auto snap = std::find_if(snaps.begin(), snaps.end(), [p](Integer s) { return p < s; });
            p = snap != snaps.end() ? *snap : p + 1;
        } else {
            ++p;
        }
        if (p - 1 <= last)
            PutCell(printer, column, RowY(row), p - 1, ch);
    }
}

// The amount in words: half-width steps, 35 to a half row, from row 17.5 on.
void PutHalfWrapped(TCellGridPrinter &printer, const AnsiString &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        Integer k = static_cast<Integer>(i);
        // The step is half a cell, 155, and x carries the whole position, which is why the cell
        // number passed on is 0.
        Integer x = ForeignRightColumn + TextInset + (k % 35) * (CellWidth / 2);
        // The product comes before the halving: 35 * -690 / 2 = -12075, and with TopY the first
        // line lies at -12575, each next one 345 lower. Halving 35 first would cut it to 17 in
        // integer arithmetic and lose the half row.
        Integer y = ((35 + k / 35) * RowPitch) / 2 + TopY;
        Form3->PrintCharInCell(PageCanvas(printer), text[i], 0, y, CellWidth, CellHeight, x);
    }
}

AnsiString WithoutChar(const AnsiString &text, char removed) {
    AnsiString result;
    for (char ch : text)
        if (ch != removed)
            result += ch;
    return result;
}

void FrameRow(TCellGridPrinter &printer, Integer column, Integer row, Integer first, Integer last,
              std::initializer_list<Integer> skipped = {}) {
    // A box begins 120 above the row's y and is one cell high: row 3 at -2570 has boxes from -2450
    // down to -2950. ForeignOrderLayout repeats the 120 as frameOffset, so the two change
    // together.
    const Integer top = RowY(row) + 120;
    for (Integer k = first; k <= last; ++k) {
        if (std::find(skipped.begin(), skipped.end(), k) != skipped.end())
            continue;
        // The right edge of cell k is the left edge of cell k + 1, so neighbouring boxes share a
        // line.
        PageCanvas(printer).Rectangle(column + k * CellWidth, top, column + (k + 1) * CellWidth,
                                      top - CellHeight);
    }
}

struct TLabelText {
    Integer row;
    Integer x;
    std::string_view text;
};

} // namespace

// Hands over the same constants the helpers above draw with, so the grid described to the printer
// is the one used here.
TCellGridLayout ForeignOrderLayout() {
    TCellGridLayout layout;
    layout.pageRight = 18500;
    layout.pageBottom = AreaHeight;
    layout.gridTop = TopY;
    layout.rowPitch = RowPitch;
    layout.gridLeft = ForeignLeftColumn;
    layout.cellWidth = CellWidth;
    layout.cellHeight = CellHeight;
    layout.frameOffset = 120;
    layout.textOffset = TextInset;
    layout.cellsPerRow = 56;
    layout.Orientation = poPortrait;
    layout.CheckKind = 0;
    layout.OldData = false;
    return layout;
}

void StartForeignPage(TCanvas &canvas) {
    canvas.Brush().SetStyle(bsClear);
    canvas.Font().SetStyle({});
}

void DrawForeignTextLayer(TCellGridPrinter &printer) {
    TCanvas &canvas = PageCanvas(printer);
    StartForeignPage(canvas);
    canvas.StretchDraw(Rect(1800, -200, 7050, -1800), Form3->bannerBitmap.get());
    canvas.Font().SetName(Form3->labelFontName);
    printer.SetSize(30000);
    canvas.TextOut(7000, -500, "DEVIZA-ÁTUTALÁSI MEGBÍZÁS"_a);
    printer.SetSize(18000);
    // Labels count in the same rows as the cells, so a heading can stand in the row over its
    // boxes, as label row 2 does over the boxes of row 3. Moving a group of boxes means moving its
    // label too.
    static constexpr TLabelText labels[] = {
        {2, 500, "A MEGBÍZÁS SORSZÁMA"_av},
        {2, 12100, "AZ ÜGYINTÉZô NEVE, TELEFONSZÁMA"_av},
        {4, 500, "A MEGBÍZÓ SZÁMLASZÁMA"_av},
        {6, 500, "A MEGBÍZÓ NEVE ÉS CÍME"_av},
        {7, 12100, "A SZÁMLA DEVIZANEME"_av},
        {8, 12100, "IGAZOLÁST KÉR: IGEN=1, NEM=0"_av},
        {9, 12100, "IGAZOLÁS KÉRÉSE ESETÉN FAX SZÁM:"_av},
        {11, 500, "A KEDVEZMÉNYEZETT SZÁMLASZÁMA"_av},
        {13, 500, "A KEDVEZMÉNYEZETT NEVE ÉS CÍME"_av},
        {14, 12100, "A MEGBÍZÁS DEVIZANEME"_av},
        {15, 12100, "A MEGBÍZÁS ÖSSZEGE a megbízás devizanemében számmal"_av},
        {17, 12100, "betűvel"_av},
        {18, 500, "A KEDVEZMÉNYEZETT BANKJÁNAK NEVE ÉS CÍME"_av},
        {21, 12100, "AZ UTALÁS DEVIZANEME"_av},
        {23, 500, "A KEDVEZMÉNYEZETT BANKJÁNAK SWIFT-BIC KÓDJA"_av},
        {25, 500, "A KEDVEZMÉNYEZETTEL KÖZLENDô"_av},
        {25, 12100, "A FIZETÉS MÓDJA"_av},
        {26, 12100, "D:dev.forg., S:STEP2, C:csekk"},
        {27, 12100, "A KÖLTSÉGVISELÉS MÓDJA"_av},
        {28, 12100, "BEN: kedvezményezett, SHA: osztott, OUR: megbízó"_av},
        {30, 12100, "VALUTANAP"},
        {31, 500, "A KÖLTSÉGVISELô SZÁMLA SZÁMA"_av},
        {34, 500, "DÁTUM"_av},
    };
    for (const TLabelText &label : labels)
        canvas.TextOut(label.x, RowY(label.row), AnsiString(label.text));
    // This is row 35.5, -500 - 35.5 * 690 = -24995, written out because RowY takes whole rows
    // only.
    canvas.TextOut(12100, -24995, "ALÁÍRÁS A HARVONDÁNÁL BEJELENTETT MÓDON"_a);
    // DrawForeignValues sets no font name of its own, so the data font must be back in place
    // before the values are drawn.
    canvas.Font().SetName(Form3->dataFontName);
}

AnsiString DrawForeignValues(TCellGridPrinter &printer, const TForeignOrderValues &v) {
    TCanvas &canvas = PageCanvas(printer);
    StartForeignPage(canvas);
    printer.SetSize(24000);
    PutRun(printer, ForeignLeftColumn, 0, 0, FormTypeForeignOrder);
    printer.SetSize(21000);
    canvas.Font().SetStyle({fsBold});

    // Each value is appended right after it is drawn, so the order of the blocks below is the
    // order of the control text. Swapping two blocks would leave the page the same but change the
    // control code.
    AnsiString controlText;
    auto note = [&controlText](const AnsiString &printed) { controlText += Trim(printed); };
    const Integer L = ForeignLeftColumn, R = ForeignRightColumn, B = ForeignBoxColumn;

    AnsiString text = AnsiUpperCase(v.sorszam);
    PutRun(printer, L, 3, 0, text);
    note(text);
    text = AnsiUpperCase(v.szdevizanem);
    PutRun(printer, B, 7, 0, text);
    note(text);
    // Written directly at cell 2 of the box column in row 8: 17060 + 2 * 310 + 30 = 17710 and -500
    // - 8 * 690 = -6020.
    canvas.TextOut(17710, -6020, v.igazolas);
    note(v.igazolas);
    // Only the printing depends on the flag; the number enters the control text either way.
    if (v.printFax)
        PutRun(printer, R, 10, 0, v.faxszam);
    note(v.faxszam);
    text = AnsiUpperCase(v.kedvszamlaszam);
    PutRun(printer, L, 12, 0, text);
    // Hyphens are printed but kept out of the control text, here and for the other two account
    // numbers.
    note(WithoutChar(text, '-'));
    text = AnsiUpperCase(v.kedvnev);
    PutWrapped(printer, L, 14, 35, 4, text);
    note(text);
    text = AnsiUpperCase(v.mdevizanem);
    PutRun(printer, B, 14, 0, text);
    note(text);
    text = AnsiUpperCase(v.kedvbanknev);
    PutWrapped(printer, L, 19, 35, 4, text);
    note(text);
    text = AnsiUpperCase(v.udevizanem);
    PutRun(printer, B, 21, 0, text);
    note(text);
    text = AnsiUpperCase(v.swiftkod);
    PutRun(printer, L, 24, 0, text);
    note(text);
    // Only the leading letter is printed, so "D: dev. forg." gives "D". The cost bearer below
    // works the same way with three letters, "SHA: osztott" giving "SHA". An empty value prints
    // nothing.
    text = AnsiUpperCase(v.fizetesmod.substr(0, 1));
    PutRun(printer, B, 25, 2, text);
    note(text);
    text = AnsiUpperCase(v.kozlendo);
    PutWrapped(printer, L, 26, 28, 5, text);
    note(text);
    text = AnsiUpperCase(v.ktgmod.substr(0, 3));
    PutRun(printer, B, 27, 0, text);
    note(text);
    // From cell 9 on, "yyyy.mm.dd." puts the year in cells 9 to 12, its points in 13 and 16, the
    // month in 14 and 15 and the day in 17 and 18. The frames leave out cells 13 and 16 for this
    // reason.
    PutRun(printer, R, 30, 9, v.valutanap);
    note(WithoutChar(v.valutanap, '.'));
    text = AnsiUpperCase(v.ktgszamlaszam);
    PutSnapped(printer, L, 32, {9, 18}, 25, text);
    note(WithoutChar(text, '-'));
    PutRun(printer, L, 34, 27, v.datum);
    note(WithoutChar(v.datum, '.'));
    PutRightAligned(printer, R, 16, 18, v.osszegsz);
    // The amount goes into the control text with its decimal point, unlike the dates, which lose
    // theirs.
    note(v.osszegsz);
    // The stored account number has no country prefix. It is added here, before both the printing
    // and the control text, and the snap cells count it in.
    text = "HU" + AnsiUpperCase(v.megbizoszamlaszam);
    PutSnapped(printer, L, 5, {5, 14, 23}, 30, text);
    note(WithoutChar(text, '-'));

    canvas.Font().SetStyle({});
    if (Form3->controlCodeOn) {
        // The code is made in a copy, so the caller gets the plain control text back whether the
        // code is printed or not.
        AnsiString code = controlText;
        Form3->makeControlCode(code);
        AnsiString line = "<" + code + ">";
        // The line lies at -26000 + 500 = -25500, just above the lower edge of the page area.
        for (std::size_t i = 0; i < line.size(); ++i)
            PutCell(printer, L, AreaHeight + 500, static_cast<Integer>(i), line[i]);
    }
    printer.Footer(Form3->footerCurrent);
    canvas.Font().SetStyle({fsBold});

    // The four values from here on are printed but not noted, so they do not affect the control
    // code.
    PutWrapped(printer, L, 7, 35, 4, AnsiUpperCase(v.megbizonev));
    PutRun(printer, L, 34, 3, AnsiUpperCase(v.hely));
    PutWrapped(printer, R, 3, 19, 2, AnsiUpperCase(v.ugyintezo));
    canvas.Font().SetStyle({});
    // The words are set at half the usual step, so they need this smaller size, chosen after the
    // last full-width value.
    printer.SetSize(15000);
    PutHalfWrapped(printer, AnsiUpperCase(v.osszegb));
    return controlText;
}

// Sets no brush itself and relies on the clear one from StartForeignPage; with a filled brush,
// Rectangle would paint over characters already drawn.
void DrawForeignFrames(TCellGridPrinter &printer) {
    const Integer L = ForeignLeftColumn, R = ForeignRightColumn, B = ForeignBoxColumn;
    FrameRow(printer, L, 3, 0, 15);
    // The skipped cells are the snap values 5, 14 and 23 less one, where PutSnapped prints the
    // hyphens. The cost account in row 32 follows the same rule with 9 and 18.
    FrameRow(printer, L, 5, 0, 30, {4, 13, 22});
    for (Integer row = 7; row <= 10; ++row)
        FrameRow(printer, L, row, 0, 34);
    FrameRow(printer, L, 12, 0, 34);
    for (Integer row = 14; row <= 17; ++row)
        FrameRow(printer, L, row, 0, 34);
    for (Integer row = 19; row <= 22; ++row)
        FrameRow(printer, L, row, 0, 34);
    FrameRow(printer, L, 24, 0, 10);
    for (Integer row = 26; row <= 30; ++row)
        FrameRow(printer, L, row, 0, 27);
    FrameRow(printer, L, 32, 0, 25, {8, 17});
    // Place and date share this row: cells 3 to 25 hold the place, 26 is a gap, and the date
    // starts in 27 with its points in 31 and 34.
    FrameRow(printer, L, 34, 3, 36, {26, 31, 34});
    for (Integer row = 3; row <= 4; ++row)
        FrameRow(printer, R, row, 0, 18);
    FrameRow(printer, B, 7, 0, 2);
    FrameRow(printer, B, 8, 2, 2);
    FrameRow(printer, R, 10, 0, 9);
    FrameRow(printer, B, 14, 0, 2);
    FrameRow(printer, R, 16, 0, 18);
    FrameRow(printer, B, 21, 0, 2);
    FrameRow(printer, B, 25, 2, 2);
    FrameRow(printer, B, 27, 0, 2);
    FrameRow(printer, R, 30, 9, 18, {13, 16});
}
