// The cell-grid page printer that every full-page form shares: validator, version-1.0 warning,
// selection, print dialog, orientation, the 0.01-mm mapping with the origin moved by (500, -500), and
// per page the corner guides, the optional text layer, the form's content and its frames. Each form
// gives its layout values and three drawing steps; stored rows are flagged printed only after the
// job has ended successfully, so a failed or aborted job leaves no row marked.
#pragma once

#include <functional>

#include "Printers.h"
#include "Vcltypes.h"

class TDataSet;
class TDBGrid;
class TPrintDialog;

// All lengths in 0.01 mm. Row r's top line lies at gridTop + r * rowPitch; cell c's frame starts
// at gridLeft + c * cellWidth (c may be negative for a column left of cell 0).
struct TCellGridLayout {
    Integer pageRight = 0;   // x of the drawing area's right edge (its left edge is 0)
    Integer pageBottom = 0;  // y of its bottom edge, negative
    Integer gridTop = 0;     // y of row 0's top line
    Integer rowPitch = 0;    // from one row's top line to the next, negative
    Integer gridLeft = 0;    // x of the left edge of cell 0's frame
    Integer cellWidth = 0;   // width of a frame and of a character cell
    Integer cellHeight = 0;  // height of a frame and of a character cell
    Integer frameOffset = 0; // a frame's top edge lies this much above its row's top line
    Integer textOffset = 0;  // a character cell lies this much right of its frame
    Integer cellsPerRow = 0; // cells across the page
    TPrinterOrientation Orientation = poPortrait;
    unsigned CheckKind = 0; // the validator's kind for the window's editor contents
    bool OldData = false;   // a version-1.0 window: warnOldForm before the selection is looked at
};

class TCellGridPrinter {
public:
    // The form's own drawing steps of one page. TextLayer runs only while the text layer is on;
    // Content draws the form-type number, the data and the footer (storedRow: the values come from
    // the table's current row, else from the window's controls); Frames draws the frame list (the
    // brush is already clear and the pen 10 wide).
    struct THooks {
        std::function<void(TCellGridPrinter &printer)> TextLayer;
        std::function<void(TCellGridPrinter &printer, bool storedRow)> Content;
        std::function<void(TCellGridPrinter &printer)> Frames;
        // Before the selected rows are taken, and again after the print dialog: reads them afresh
        // where another running copy changed the file; false stops the run (having said why).
        std::function<bool()> FreshenRows;
        // Whether the printed rows take the printed mark (not in a file another running copy holds).
        std::function<bool()> MarkRows;
    };

    TCellGridPrinter(const TCellGridLayout &layout, THooks hooks);

    // The whole run. selectedRows: one page per selected row of grid from table, in the order of
    // the grid's selection list; otherwise one page of the editor's contents after the validator.
    // Returns true when a job was printed. Errors of the printer or the dataset propagate; the job
    // is then aborted and no row is flagged.
    bool Run(bool selectedRows, bool printText, TDBGrid *grid, TDataSet *table, TPrintDialog &dialog);

    // ---- geometry ----
    const TCellGridLayout &Layout() const { return FLayout; }
    Integer RowTop(Integer row) const { return FLayout.gridTop + row * FLayout.rowPitch; }
    Integer CellLeft(Integer cell) const { return FLayout.gridLeft + cell * FLayout.cellWidth; }
    TRect FrameBox(Integer row, Integer cell) const;
    TRect CharCell(Integer row, Integer cell) const;

    // ---- drawing on the printer's canvas during a run ----
    TCanvas &Canvas() const;
    // Pixels per inch of the font sizes: PrintPixelsPerInch, set on the canvas's font when the job began.
    Integer Ppi() const { return FPpi; }
    // The font-size rule: point size N div Ppi().
    void SetSize(Integer n);
    // One character through the launcher's cell rule.
    void PutChar(Integer row, Integer cell, char ch);
    // Character k of text into cell first + k; nothing is cut, an empty text draws nothing.
    void PutRun(Integer row, Integer first, const AnsiString &text);
    // Consecutive cells from first; after cell last the text goes on in cell 0 of the next row.
    void PutWrapped(Integer row, Integer first, Integer last, const AnsiString &text);
    // A 24-digit account with two dashes: a dash moves to cell first + 8 or first + 17, whatever the
    // length of the group before it.
    void PutAccount(Integer row, Integer first, const AnsiString &text);
    // The three-digit form-type number in cells first .. first + 2, without frames.
    void PutFormType(Integer row, Integer first, const AnsiString &number) { PutRun(row, first, number); }
    // Frame boxes of cells first .. last of a row.
    void FrameCells(Integer row, Integer first, Integer last);
    // The footer's top-left corner at (gridLeft, pageBottom) in the current font.
    void Footer(const AnsiString &text);

private:
    void DrawPage(bool storedRow, bool printText);
    TCellGridLayout FLayout;
    THooks FHooks;
    Integer FPpi = 0;
};

// The form-type numbers printed in the top-left cells of the full-page forms.
inline constexpr const char *FormTypeForeignOrder = "001";
inline constexpr const char *FormTypeSheet = "002";
inline constexpr const char *FormTypeKT01 = "003";
inline constexpr const char *FormTypeKT02 = "004";
inline constexpr const char *FormTypeKT03 = "005";

// The pixels per inch at which the cell-grid printer works out its font sizes, whatever the printer.
inline constexpr Integer PrintPixelsPerInch = 600;

// The font-size rule shared by every print command: size N is the point size N div ppi.
void SetPrintSize(TCanvas &canvas, Integer n, Integer ppi);
bool IsPrintSize(TCanvas &canvas, Integer n, Integer ppi);
// Puts a printer canvas into 0.01 mm (MM_HIMETRIC) and moves the window origin by (500, -500).
void SetPrintMapping(TCanvas &canvas);
