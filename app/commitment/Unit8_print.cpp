// The landscape KT-02 page on the cell-grid printer: 65 cells of 3.7 mm, rows 6.7 mm apart,
// form-type number "004" and document code "KT-02"; the text layer, the field map and the frames.
#include "Ansistrings.h"
#include "Canvas.h"
#include "Cp1250.h"
#include "Ktmodificationpage.h"
#include "Numtext.h"
#include "Unit3.h"
#include "Unit8.h"

namespace {

// The column-header lines are placed by their blanks alone.
AnsiString HeaderLine1() {
    // A title that grows or shrinks moves each title to its right, so the blank counts around it
    // have to change with it.
    auto gap = [](int blanks) { return AnsiString(blanks, ' '); };
    return " Alszám"_a + gap(15) + "ÁHT(T) azon."_a + gap(21) + "ZUB" + gap(33) + "Határidő"_a + gap(39) +
           "Összege Ft-ban"_a + gap(35) + "Előirányzati fedezet"_a + gap(22) + "Határidő"_a + gap(36) +
           "Összege Ft-ban"_a + gap(23) + "Előirányzati fedezet"_a;
}

// The 121 blanks carry the second title over to the item columns of the modified commitment; the
// first stands over those of the original one.
AnsiString HeaderLine2() {
    return "Tárgyévi/Maradvány"_a + AnsiString(121, ' ') + "Tárgyévi/Maradvány"_a;
}

// The eleven item columns: the field family, its first cell and its boxes.
struct TItemColumn {
    // A prefix completed with the row number: "eosszeg" and 3 give the field "eosszeg3".
    const char *Field;
    // Counted from 0, so the last cell of a column is First + Boxes - 1.
    Integer First;
    Integer Boxes;
    // Set for the two date columns, which print without their dots and only beside a filled item.
    bool Deadline;
};
// Together with the cells of ItemGap these ranges cover cells 0 to 64 exactly once: ZUB takes 10
// to 12, cell 13 is a gap, ehatarido takes 14 to 21. DrawContent places the texts by this table
// while DrawFrames draws the boxes from ItemGap, so moving a column means changing both.
const TItemColumn ItemColumns[] = {
    {"alszam", 0, 2, false},      {"AHT", 3, 6, false},        {"ZUB", 10, 3, false},
    {"ehatarido", 14, 8, true},   {"eosszeg", 23, 12, false},  {"etargyevi", 36, 1, false},
    {"emaradvany", 38, 1, false}, {"mhatarido", 40, 8, true},  {"mosszeg", 49, 12, false},
    {"mtargyevi", 62, 1, false},  {"mmaradvany", 64, 1, false}};

// Cells of the item rows left without a box between the column groups.
bool ItemGap(Integer cell) {
    for (Integer gap : {2, 9, 13, 22, 35, 37, 39, 48, 61, 63})
        if (cell == gap)
            return true;
    return false;
}

// A label on the row of its value's boxes, drawn a size smaller at a time (down to the column
// headers' size) until a gap is left between its colon and the first box.
void PutLabelBeforeBox(TCellGridPrinter &p, Integer n, Integer x, Integer y, const AnsiString &text,
                       Integer firstBox) {
    const TCellGridLayout &layout = p.Layout();
    // With gridLeft 500 and cellWidth 370, first box 21 starts at 500 + 21 * 370 = 8270; a third
    // of a cell, 123, is kept free, so the label has to end by 8147.
    const Integer boxLeft = layout.gridLeft + firstBox * layout.cellWidth;
    const Integer gap = layout.cellWidth / 3;
    // The size is set before each measurement, since TextWidth depends on it. From 21000 the steps
    // of 600 reach 15000 after ten rounds; there the loop ends and the label is drawn even if it
    // is still too wide.
    for (p.SetSize(n); n > 15000 && x + p.Canvas().TextWidth(text) > boxLeft - gap; p.SetSize(n))
        n -= 600;
    p.Canvas().TextOut(x, y, text);
}

} // namespace

// Lengths are in hundredths of a millimetre, and y falls towards the foot of the page, which is
// why rowPitch and pageBottom are negative. The cell numbers in the three drawing methods below
// hold only for this grid.
TCellGridLayout TForm8::PageLayout() const {
    TCellGridLayout layout;
    layout.pageRight = 26000;
    layout.pageBottom = -18500;
    layout.gridTop = -100;
    layout.rowPitch = -670;
    layout.gridLeft = 500;
    layout.cellWidth = 370;
    layout.cellHeight = 450;
    layout.frameOffset = 75;
    layout.textOffset = 60;
    // The grid ends at 500 + 65 * 370 = 24550, inside pageRight; cells run from 0 to 64, and
    // CellLeft(65) is used as the right edge of the item table.
    layout.cellsPerRow = 65;
    layout.Orientation = poLandscape;
    layout.CheckKind = Policy().CheckKind;
    layout.OldData = true;
    return layout;
}

void TForm8::DrawTextLayer(TCellGridPrinter &p) {
    const TCellGridLayout &layout = p.Layout();
    BeginTextLayer(p);
    auto row = [&p](Integer r) { return p.RowTop(r); };
    PutLabel(p, 30000, 9000, row(1), "Kiadási kötelezettségvállalás bejelentés módosítása"_a);
    PutLabel(p, 21000, 3000, row(2), "Harvonda");
    PutLabel(p, 21000, 17500, row(2), "Bizonylat kódja:"_a);
    PutLabel(p, 21000, 17500, row(3), "Bizonylat sorszáma:"_a);
    PutLabel(p, 21000, 17500, row(4), "Összes oldal"_a);
    PutLabel(p, 21000, 17500, row(5), "Oldalszám"_a);
    PutLabel(p, 21000, 500, row(6), "Költségvetési szerv neve"_a);
    PutLabel(p, 21000, 500, row(8), "Költségvetési szerv számlaszáma (1-24 pozíció)"_a);
    // The last argument repeats the first cell that DrawContent gives the value in the same row:
    // 21 for kvszam, and below it 14 for targy, 53 for the two amounts and 31 for szervjel. If a
    // value moves, its label has to follow.
    PutLabelBeforeBox(p, 21000, 500, row(10), "Előzetes kötelezettségvállalás/szerződés módosított száma:"_a,
                      21);
    PutLabel(p, 21000, 18000, row(9), "Kötelezettségvállalás harvondai hivatkozási száma:"_a);
    PutLabel(p, 21000, 22500, row(10), "/20");
    PutLabel(p, 21000, 24000, row(10), "év"_a);
    PutLabelBeforeBox(p, 21000, 500, row(11), "Kötelezettségvállalás módosított tárgya:"_a, 14);
    PutLabelBeforeBox(p, 21000, 14000, row(11), "Kötelezettségvállalás eredeti összege (Ft):"_a, 53);
    PutLabelBeforeBox(p, 21000, 14000, row(12), "Kötelezettségvállalás módosított összege (Ft):"_a, 53);
    PutLabelBeforeBox(p, 21000, 500, row(14), "Társadalmi szervezet megnevezésének módosítása, felvétele:"_a,
                      31);
    PutLabel(p, 21000, 14000, FractionalRowTop(layout, 15.5), "Várható teljesítés"_a);
    PutLabel(p, 21000, 7500, row(16), "Eredeti kötelezettségvállalás"_a);
    PutLabel(p, 21000, 17500, row(16), "Módosított kötelezettségvállalás"_a);
    PutLabel(p, 21000, 500, row(24), "Összesen:"_a);
    PutLabel(p, 21000, 17500, layout.pageBottom + 500, "aláírás (a Harvondánál bejelentett módon)"_a);
    // Both header lines are squeezed between the group titles on row 16 and the first item on row
    // 18, hence the fractional rows and the smaller size.
    PutLabel(p, 15000, 500, FractionalRowTop(layout, 16.8), HeaderLine1());
    PutLabel(p, 15000, 13500, FractionalRowTop(layout, 17.2), HeaderLine2());
}

void TForm8::DrawContent(TCellGridPrinter &p, bool storedRow) {
    // Every value goes through PrintValue with the same storedRow, so a page does not mix the
    // stored row with the editor.
    auto value = [this, storedRow](const AnsiString &field) { return PrintValue(field, storedRow); };
    auto upper = [&value](const AnsiString &field) { return AnsiUpperCase(value(field)); };
    p.PutFormType(1, 0, FormTypeKT02);
    PutBoxed(p, 2, 60, 5, "KT-02");
    PutBoxed(p, 3, 57, 8, upper("bsorszam"));
    PutBoxed(p, 4, 63, 2, value("osszesoldal"));
    PutBoxed(p, 5, 63, 2, value("oldalszam"));
    PutBoxed(p, 7, 0, 27, upper("szervnev"));
    PutAccountBoxed(p, 9, value("szervszamlaszam"));
    PutBoxed(p, 10, 21, 32, upper("kvszam"));
    // The subject wraps over three rows: 22 characters in cells 14 to 35 of row 11, then 36 each
    // in cells 0 to 35 of rows 12 and 13, 94 in all.
    PutWrappedBoxed(p, 11, 14, 35, 22 + 36 + 36, upper("targy"));
    PutBoxed(p, 10, 55, 4, upper("hivatkozasiszam"));
    PutBoxed(p, 10, 61, 2, value("ev"));
    PutBoxed(p, 11, 53, 12, value("eosszeg"));
    PutBoxed(p, 12, 53, 12, value("mosszeg"));
    // On the editor's page the social organisation prints only while its box is ticked.
    if (storedRow || szervjel->Checked()) {
        // The flag has a single framed cell, 31, so only its first character is drawn.
        p.Canvas().TextOut(p.CharCell(14, 31).Left, p.RowTop(14), value("szervjel").substr(0, 1));
        PutBoxed(p, 14, 33, 32, upper("szervmegnev"));
    }
    for (const TItemColumn &column : ItemColumns) {
        for (int n = 1; n <= 6; ++n) {
            AnsiString text = AnsiUpperCase(value(column.Field + IntToStr(n)));
            if (column.Deadline) {
                // A deadline prints only for an item that holds anything else.
                bool blank = true;
                // A date picker holds a date even for an unused item, so the deadline alone says
                // nothing about the row. These five texts decide; ticked boxes are not looked at.
                for (const char *other : {"alszam", "AHT", "ZUB", "eosszeg", "mosszeg"})
                    blank = blank && Trim(value(other + IntToStr(n))).empty();
                // Skips this deadline only; the other columns of the row are still drawn.
                if (blank)
                    continue;
                // "2014.03.31." becomes "20140331", which fills the eight boxes.
                text = StringReplace(text, ".", "", rfReplaceAll);
            }
            // Items 1 to 6 land on rows 18 to 23, the rows DrawFrames boxes.
            PutBoxed(p, 17 + n, column.First, column.Boxes, text);
        }
    }
    // The totals use the cells of the amount columns, 23 to 34 and 49 to 60, so the digits stand
    // under each other.
    PutBoxed(p, 24, 23, 12, value("eosszegossz"));
    PutBoxed(p, 24, 49, 12, value("mosszegossz"));
    PutBoxed(p, 26, 0, 25, upper("hely"));
    // The date keeps its dots here: they fall on cells 30, 33 and 36, which DrawFrames leaves
    // unframed.
    PutBoxed(p, 26, 26, 11, value("datum"));
    p.Footer(Form3->footerOldData);
}

// FrameCells takes the first and the last cell, both included, while PutBoxed takes a first cell
// and a count: 5 characters from cell 60 need the frame 60 to 64. Each change of a field in
// DrawContent needs its counterpart here.
void TForm8::DrawFrames(TCellGridPrinter &p) {
    p.Canvas().Rectangle(p.CellLeft(0), p.RowTop(15), p.CellLeft(65), p.RowTop(25));
    p.FrameCells(2, 60, 64);
    p.FrameCells(3, 57, 64);
    p.FrameCells(4, 63, 64);
    p.FrameCells(5, 63, 64);
    p.FrameCells(7, 0, 26);
    // Three groups of eight digits; cells 8 and 17 between them stay open for the hyphens of the
    // account number.
    p.FrameCells(9, 0, 7);
    p.FrameCells(9, 9, 16);
    p.FrameCells(9, 18, 25);
    p.FrameCells(10, 21, 52);
    p.FrameCells(14, 31, 31);
    p.FrameCells(14, 33, 64);
    p.FrameCells(11, 14, 35);
    p.FrameCells(12, 0, 35);
    p.FrameCells(13, 0, 35);
    p.FrameCells(10, 55, 58);
    p.FrameCells(10, 61, 62);
    p.FrameCells(11, 53, 64);
    p.FrameCells(12, 53, 64);
    for (Integer row = 18; row <= 23; ++row)
        for (Integer cell = 0; cell < 65; ++cell)
            if (!ItemGap(cell))
                p.FrameCells(row, cell, cell);
    p.FrameCells(24, 23, 34);
    p.FrameCells(24, 49, 60);
    p.FrameCells(26, 0, 24);
    p.FrameCells(26, 26, 29);
    p.FrameCells(26, 31, 32);
    p.FrameCells(26, 34, 35);
}
