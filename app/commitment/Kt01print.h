// The KT-01 page for the shell's cell-grid printer: its layout values, the text layer (crest, title,
// labels, column header), the values of one document one character per cell with the document code,
// the dormant control line and the footer, and the 662 frames. A document is taken either from a
// stored row or from the window's controls; what differs between the two is settled when the
// document is made, so the page is drawn the same way from both.
#pragma once

#include <array>

#include "Cellgridprinter.h"
#include "Rtltypes.h"

class TDataSet;

// One document's values as they go onto the page (upper-cased where the page wants capitals; a
// deadline already emptied when its item row holds nothing else).
struct TKt01Document {
    AnsiString bsorszam, osszesoldal, oldalszam, szervnev, szervszamlaszam, kvszam, szerzodesszam, kelt;
    AnsiString eloado, telefon, targy, osszege, szervjel, szervmegnev;
    // Item rows 1 .. 10 at index 0 .. 9, in the page's column order.
    std::array<AnsiString, 10> alszam, AHT, ZUB, hatarido, osszeg, targyevi, maradvany;
    AnsiString osszegossz, hely, datum;
};

// The 226-character heading of the item columns.
extern const char *const Kt01ColumnHeader;

TCellGridLayout Kt01Layout();

// The document of the table's current row, as stored (row "kiadasi" of "KT01.mrv").
TKt01Document StoredDocument(TDataSet &table);
// The deadline of an item row is printed only while the row has a sub-number, code or amount.
bool ItemRowHasData(const AnsiString &alszam, const AnsiString &aht, const AnsiString &zub,
                    const AnsiString &osszeg);
// The text from which the dormant control code would be made.
AnsiString Kt01ControlText(const TKt01Document &document);

// The page's three drawing steps.
void DrawKt01TextLayer(TCellGridPrinter &printer);
void DrawKt01Content(TCellGridPrinter &printer, const TKt01Document &document);
void DrawKt01Frames(TCellGridPrinter &printer);
