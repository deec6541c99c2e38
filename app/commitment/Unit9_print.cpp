// The portrait KT-03 page on the cell-grid printer: 38 cells of 4 mm, rows 8.4 mm apart, form-type
// number "005" and document code "KT-03"; the text layer, the field map and the frames.
#include "Ansistrings.h"
#include "Canvas.h"
#include "Cp1250.h"
#include "Ktmodificationpage.h"
#include "Numtext.h"
#include "Unit3.h"
#include "Unit9.h"

namespace {

// Draws the portrait KT-03 page in three parts: the fixed labels, the values and the boxes around
// them. PageLayout sets the grid that all three share, and they meet only through row and cell
// numbers, so a field that moves has to be changed in each part that mentions it. Values come
// through PrintValue, which is told whether to use the stored row. The ten items stand on rows 11
// to 20, with the remark, the place and the date below them.
AnsiString ColumnHeading() {
    auto gap = [](int blanks) { return AnsiString(blanks, ' '); };
    return "Ssz." + gap(4) + "ZUB" + gap(14) + "ÁHT(T)"_a + gap(1) + "azon." + gap(22) + "(+/-)" + gap(1) +
           "Módosítás"_a + gap(30) + "Alszám"_a + gap(7) + "Zárás"_a + gap(7) + "Nyitás"_a;
}

// The six item columns: the field family, its first cell and its boxes.
struct TItemColumn {
    // A prefix completed with the item number, as in "osszeg" and 3 for "osszeg3".
    const char *Field;
    Integer First;
    Integer Boxes;
};
// The ranges match the item frames in DrawFrames: ZUB from cell 3 with 3 boxes is the frame 3 to
// 5, and osszeg from 14 with 12 boxes is 14 to 25.
const TItemColumn ItemColumns[] = {{"ZUB", 3, 3},     {"AHT", 7, 6},    {"osszeg", 14, 12},
                                   {"alszam", 28, 2}, {"zaras", 32, 1}, {"nyitas", 35, 1}};

} // namespace

// In hundredths of a millimetre, with y falling down the page, hence the negative row pitch and
// bottom. The 38 cells end at 500 + 38 * 400 = 15700, well inside pageRight.
TCellGridLayout TForm9::PageLayout() const {
    TCellGridLayout layout;
    layout.pageRight = 18500;
    layout.pageBottom = -26000;
    layout.gridTop = -500;
    layout.rowPitch = -840;
    layout.gridLeft = 500;
    layout.cellWidth = 400;
    layout.cellHeight = 500;
    layout.frameOffset = 100;
    layout.textOffset = 60;
    layout.cellsPerRow = 38;
    layout.Orientation = poPortrait;
    layout.CheckKind = Policy().CheckKind;
    layout.OldData = true;
    return layout;
}

void TForm9::DrawTextLayer(TCellGridPrinter &p) {
    const TCellGridLayout &layout = p.Layout();
    BeginTextLayer(p);
    auto row = [&p](Integer r) { return p.RowTop(r); };
    PutLabel(p, 30000, 6000, row(0), "Kötelezettségvállalás hivatkozás módosítása"_a);
    PutLabel(p, 21000, 500, row(2), "Harvonda");
    PutLabel(p, 21000, 9000, row(2), "Bizonylat kódja"_a);
    PutLabel(p, 21000, 9000, row(3), "Bizonylat sorszáma"_a);
    PutLabel(p, 21000, 500, row(4), "Költségvetési szerv neve"_a);
    PutLabel(p, 21000, 500, row(6), "Költségvetési szerv számlaszáma (1-24 pozíció)"_a);
    PutLabel(p, 21000, 500, row(8), "Kötelezettségvállalás hivatkozási száma:"_a);
    PutLabel(p, 21000, 8000, row(8), "/20");
    PutLabel(p, 21000, 9500, row(8), "év"_a);
    PutLabel(p, 21000, 6000, FractionalRowTop(layout, 9.2),
             "A kötelezettségvállalásra vonatkozó részletezés"_a);
    // One string carries all the column titles, spaced by blanks, so its starting point and its
    // size decide where each title falls.
    PutLabel(p, 21000, 1000, row(10), ColumnHeading());
    // The item numbers are part of the fixed layer, so all ten print even when the items are
    // empty.
    for (int r = 1; r <= 10; ++r)
        PutLabel(p, 21000, 1000, row(10 + r), IntToStr(r));
    PutLabel(p, 21000, 500, row(21), "Megjegyzés (max 96 karakter):"_a);
    PutLabel(p, 21000, 9000, row(29), "aláírás (a Harvondánál bejelentett módon)"_a);
}

void TForm9::DrawContent(TCellGridPrinter &p, bool storedRow) {
    auto value = [this, storedRow](const AnsiString &field) { return PrintValue(field, storedRow); };
    auto upper = [&value](const AnsiString &field) { return AnsiUpperCase(value(field)); };
    p.PutFormType(0, 0, FormTypeKT03);
    // The document code is drawn as plain texts, outside the character rule: its "-" stays "-".
    const AnsiString code = "KT-03";
    // The five characters go to cells 33 to 37, which leaves the hyphen in cell 35.
    for (Integer k = 0; k < static_cast<Integer>(code.size()); ++k)
        p.Canvas().TextOut(p.CharCell(2, 33 + k).Left, p.RowTop(2), code.substr(k, 1));
    // All 8 characters of the serial: an eighth stands right of the grid, where nothing else does.
    PutBoxed(p, 3, 31, 8, upper("bsorszam"));
    PutBoxed(p, 5, 0, 26, upper("szervnev"));
    PutAccountBoxed(p, 7, value("szervszamlaszam"));
    PutBoxed(p, 8, 14, 4, upper("hivatkozasiszam"));
    PutBoxed(p, 8, 20, 2, value("ev"));
    // Item r stands on row 10 + r: osszeg3 is drawn on row 13 in cells 14 to 25. Empty items are
    // passed on like filled ones.
    for (const TItemColumn &column : ItemColumns)
        for (int r = 1; r <= 10; ++r)
            PutBoxed(p, 10 + r, column.First, column.Boxes, AnsiUpperCase(value(column.Field + IntToStr(r))));
    // The 96 characters take cells 0 to 37 of rows 22 and 23, 38 each, and the remaining 20 go to
    // row 24, where the frame ends at cell 19.
    PutWrappedBoxed(p, 22, 0, 37, 96, upper("megjegyzes"));
    PutBoxed(p, 25, 0, 25, upper("hely"));
    // Eleven characters such as "2013.12.31." put the dots on cells 30, 33 and 36, between the
    // framed digits.
    PutBoxed(p, 25, 26, 11, value("datum"));
    p.Footer(Form3->footerOldData);
}

// Cell ranges include both ends, unlike the first cell and count used when the values are drawn.
void TForm9::DrawFrames(TCellGridPrinter &p) {
    const TCellGridLayout &layout = p.Layout();
    // The outer frame of the items stops at 20.8, short of row 21, so that it does not touch the
    // frame of the remark that starts there.
    p.Canvas().Rectangle(p.CellLeft(0), p.RowTop(9), p.CellLeft(38), FractionalRowTop(layout, 20.8));
    p.Canvas().Rectangle(p.CellLeft(0), p.RowTop(21), p.CellLeft(38), FractionalRowTop(layout, 24.5));
    p.FrameCells(2, 33, 37);
    p.FrameCells(3, 31, 37);
    p.FrameCells(5, 0, 25);
    // Three groups of eight, with cells 8 and 17 left open for the hyphens of the account number.
    p.FrameCells(7, 0, 7);
    p.FrameCells(7, 9, 16);
    p.FrameCells(7, 18, 25);
    p.FrameCells(8, 14, 17);
    p.FrameCells(8, 20, 21);
    for (Integer row = 11; row <= 20; ++row) {
        p.FrameCells(row, 3, 5);
        p.FrameCells(row, 7, 12);
        p.FrameCells(row, 14, 25);
        p.FrameCells(row, 28, 29);
        p.FrameCells(row, 32, 32);
        p.FrameCells(row, 35, 35);
    }
    p.FrameCells(22, 0, 37);
    p.FrameCells(23, 0, 37);
    p.FrameCells(24, 0, 19);
    p.FrameCells(25, 0, 24);
    p.FrameCells(25, 26, 29);
    p.FrameCells(25, 31, 32);
    p.FrameCells(25, 34, 35);
}
