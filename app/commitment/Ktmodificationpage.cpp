// Drawing helpers of the KT-02 and KT-03 pages.
#include "Ktmodificationpage.h"

#include "Bitmap.h"
#include "Canvas.h"
#include "Unit3.h"

// Turns layout rows, labels and field values into drawing calls on the cell-grid printer, cutting
// each boxed value to its room before it is passed on.
Integer FractionalRowTop(const TCellGridLayout &layout, double k) {
    long double top = layout.gridTop + static_cast<long double>(k) * layout.rowPitch;
    return static_cast<Integer>(top);
}

void BeginTextLayer(TCellGridPrinter &printer) {
    printer.Canvas().StretchDraw(Form3->crestRect, Form3->crestBitmap.get());
    // The font name stays set for the labels that follow; PutLabel changes only the size.
    printer.Canvas().Font().SetName(Form3->labelFontName);
}

void PutLabel(TCellGridPrinter &printer, Integer n, Integer x, Integer y, const AnsiString &text) {
    printer.SetSize(n);
    printer.Canvas().TextOut(x, y, text);
}

void PutBoxed(TCellGridPrinter &printer, Integer row, Integer first, Integer boxes, const AnsiString &text) {
    // A text shorter than the boxes passes whole, and an empty one stays empty.
    printer.PutRun(row, first, text.substr(0, static_cast<std::size_t>(boxes)));
}

void PutWrappedBoxed(TCellGridPrinter &printer, Integer row, Integer first, Integer last, Integer capacity,
                     const AnsiString &text) {
    printer.PutWrapped(row, first, last, text.substr(0, static_cast<std::size_t>(capacity)));
}

void PutAccountBoxed(TCellGridPrinter &printer, Integer row, const AnsiString &text) {
    // 26 is three groups of eight digits plus two dashes.
    printer.PutAccount(row, 0, text.substr(0, 26));
}
