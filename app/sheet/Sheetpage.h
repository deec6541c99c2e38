// The PF1-K supplementary-sheet page as data for the shell's cell-grid printer: the landscape grid,
// the text layer, where each field goes (line, first cell, upper-casing, control code) and the frame
// list, for the current sheet and for the sheet of version 1.0. Free of any window: the print run
// hands in the field texts, from a stored row or from the editor.
#pragma once

#include <functional>
#include <vector>

#include "Cellgridprinter.h"
#include "Rtltypes.h"

// How a field's characters find their cells.
enum class TSheetPlacement : Byte {
    Run,       // character j into cell First + j
    Account,   // the 24-digit account: a dash moves to cell 8 or 17
    ProgramId, // the version-1.0 program identifier: cells 45 and 48 are skipped
    EmptyMark, // an "X" in cell First when the (upper-cased) text is empty; nothing otherwise
};

struct TSheetField {
    const char *Name;
    Integer Line;
    Integer First;
    bool Upper; // printed upper-cased
    bool Code;  // part of the control code
    TSheetPlacement Placement = TSheetPlacement::Run;
};

struct TSheetLabel {
    AnsiString Text;
    Integer X;
    Integer Y;
};

// A frame rectangle (Box) or the frames of cells First .. Last on lines FirstLine .. LastLine, in
// both cases leaving out the cells of Skip.
struct TSheetFrames {
    TRect Box;
    bool IsBox = false;
    Integer FirstLine = 0;
    Integer LastLine = 0;
    Integer First = 0;
    Integer Last = 0;
    std::vector<Integer> Skip;
};

struct TSheetPage {
    TCellGridLayout Layout;
    bool OldData = false;
    std::vector<TSheetField> Head; // the fields before the items, in print order
    const char *Families[8];       // the item families, row numbers 1..9 appended
    Integer FamilyFirst[8];        // the first cell of each family
    std::vector<TSheetField> Totals;
    std::vector<TSheetLabel> Labels; // the text layer after the picture and the title
    std::vector<TSheetFrames> Frames;
};

// The page of the current sheet (version-1.0 sheet when oldData).
const TSheetPage &SheetPage(bool oldData);

// Item row r (1..9) is printed on line ItemLineBase + r.
inline constexpr Integer ItemLineBase = 12;
// "PF1-K": its five letters by TextOut on line 2 from cell 50.
inline constexpr Integer DocumentCodeLine = 2;
inline constexpr Integer DocumentCodeCell = 50;

// A field's text by its name: "bsorszam", "uERA1", "uzaro3" ("X" or ""), "datum" ("yyyy.mm.dd.").
using TSheetValues = std::function<AnsiString(const AnsiString &name)>;

// The three drawing steps of one page, for TCellGridPrinter's hooks.
void DrawSheetTextLayer(TCellGridPrinter &printer, const TSheetPage &page);
void DrawSheetContent(TCellGridPrinter &printer, const TSheetPage &page, const TSheetValues &values);
void DrawSheetFrames(TCellGridPrinter &printer, const TSheetPage &page);
