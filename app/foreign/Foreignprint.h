// The full-page foreign-currency order "DEVIZA-ÁTUTALÁSI MEGBÍZÁS" as data for the shell's cell-grid
// printer: the page's layout values, the text layer (logo, title, labels, signature line), the
// values of one order one character per cell, and the 794 frame boxes. All lengths in 0.01 mm with
// y growing upwards; row r lies at y = -500 - 690 r.
#pragma once

#include "Cellgridprinter.h"
#include "Rtltypes.h"

// The 22 values of one printed order, in the form the page takes them: a stored row's texts, or the
// editor's texts with the dates written as stored ("yyyy.mm.dd.").
struct TForeignOrderValues {
    AnsiString sorszam, szdevizanem, igazolas, faxszam, kedvszamlaszam, kedvnev, mdevizanem, kedvbanknev,
        udevizanem, swiftkod, fizetesmod, kozlendo, ktgmod, valutanap, ktgszamlaszam, datum, osszegsz,
        megbizoszamlaszam, megbizonev, hely, ugyintezo, osszegb;
    // The fax number is printed only with a certificate when the values come from the editor.
    bool printFax = true;
};

// The x of cell 0's frame in the page's three columns.
inline constexpr Integer ForeignLeftColumn = 500;
inline constexpr Integer ForeignRightColumn = 12100;
inline constexpr Integer ForeignBoxColumn = 17060; // right column + 16 cells

TCellGridLayout ForeignOrderLayout();
// Every page starts from a known canvas state: clear brush and regular style, whatever an earlier
// page or print left behind.
void StartForeignPage(TCanvas &canvas);
void DrawForeignTextLayer(TCellGridPrinter &printer);
// "001", the values, the control-code line and the footer. Returns the control text (the printed
// values 1 to 18 without their dashes and dots, each trimmed).
AnsiString DrawForeignValues(TCellGridPrinter &printer, const TForeignOrderValues &values);
void DrawForeignFrames(TCellGridPrinter &printer);
