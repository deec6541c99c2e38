// Drawing helpers shared by the KT-02 and KT-03 pages on the cell-grid printer: rows at fractional
// positions, texts of the text layer, and values clipped to their boxes.
#pragma once

#include "Cellgridprinter.h"

// The top of a fractional row k: gridTop + k * rowPitch with the fraction cut off toward zero. The
// pages' positions were computed in 80-bit precision from double constants (17.2 rows of -670 give
// -11623 there; plain double arithmetic gives -11624).
Integer FractionalRowTop(const TCellGridLayout &layout, double k);

// The crest picture in its rectangle, then the label font for the texts that follow.
void BeginTextLayer(TCellGridPrinter &printer);
// One text of the text layer: its top-left corner at (x, y), in size n.
void PutLabel(TCellGridPrinter &printer, Integer n, Integer x, Integer y, const AnsiString &text);
// A value run from cell first; characters beyond its boxes are not printed.
void PutBoxed(TCellGridPrinter &printer, Integer row, Integer first, Integer boxes, const AnsiString &text);
// A wrapped value from cell first of row, every row ending at cell last; at most capacity characters.
void PutWrappedBoxed(TCellGridPrinter &printer, Integer row, Integer first, Integer last, Integer capacity,
                     const AnsiString &text);
// An account of three groups of eight digits joined by dashes (at most its 26 characters).
void PutAccountBoxed(TCellGridPrinter &printer, Integer row, const AnsiString &text);
