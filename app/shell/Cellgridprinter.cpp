// The cell-grid print run and its drawing helpers.
#include "Cellgridprinter.h"

#include <algorithm>
#include <vector>

#include "Cp1250.h"
#include "Dataset.h"
#include "Dbgrids.h"
#include "Dialogs.h"
#include "Fields.h"
#include "Gdi.h"
#include "Printdialog.h"
#include "Unit3.h"

// The division drops the remainder: at 600 pixels per inch 24000 gives 40 points and 19800 gives
// 33. A resolution of zero, as before the first run, counts as 1 instead of dividing by zero.
void SetPrintSize(TCanvas &canvas, Integer n, Integer ppi) {
    canvas.Font().SetSize(n / std::max<Integer>(ppi, 1));
}

// Compares after the same rounding as SetPrintSize, so different sizes can count as equal: 24000
// and 24500 are both 40 points at 600 pixels per inch.
bool IsPrintSize(TCanvas &canvas, Integer n, Integer ppi) {
    return canvas.Font().Size() == n / std::max<Integer>(ppi, 1);
}

// The map mode is set first, so that the 500 is meant in 0.01 mm. Moving the window origin to
// (-500, +500) shifts the drawing 5 mm right and 5 mm down. The shift adds to the present origin,
// so a second call on the same page would shift it again.
void SetPrintMapping(TCanvas &canvas) {
    SetMapMode(canvas.Handle(), MM_HIMETRIC);
    TPoint origin;
    GetWindowOrgEx(canvas.Handle(), &origin);
    SetWindowOrgEx(canvas.Handle(), origin.x - 500, origin.y + 500, nullptr);
}

TCellGridPrinter::TCellGridPrinter(const TCellGridLayout &layout, THooks hooks)
    : FLayout(layout), FHooks(std::move(hooks)) {}

// The right edge is the next cell's left edge, so neighbouring frames share a line. Heights are
// subtracted because y falls down the page.
TRect TCellGridPrinter::FrameBox(Integer row, Integer cell) const {
    Integer top = RowTop(row) + FLayout.frameOffset;
    return Rect(CellLeft(cell), top, CellLeft(cell + 1), top - FLayout.cellHeight);
}

TRect TCellGridPrinter::CharCell(Integer row, Integer cell) const {
    return Rect(CellLeft(cell) + FLayout.textOffset, RowTop(row), CellLeft(cell + 1) + FLayout.textOffset,
                RowTop(row) - FLayout.cellHeight);
}

TCanvas &TCellGridPrinter::Canvas() const {
    return *Printer()->Canvas();
}

void TCellGridPrinter::SetSize(Integer n) {
    SetPrintSize(Canvas(), n, FPpi);
}

// The left origin includes textOffset, so the character goes into the CharCell rectangle and not
// into the frame's.
void TCellGridPrinter::PutChar(Integer row, Integer cell, char ch) {
    Form3->PrintCharInCell(Canvas(), ch, cell, RowTop(row), FLayout.cellWidth, FLayout.cellHeight,
                           FLayout.gridLeft + FLayout.textOffset);
}

void TCellGridPrinter::PutRun(Integer row, Integer first, const AnsiString &text) {
    for (std::size_t k = 0; k < text.size(); ++k)
        PutChar(row, first + static_cast<Integer>(k), text[k]);
}

// With first 50 and last 54, a text of seven characters fills cells 50 to 54 and then cells 0 and
// 1 of the next row. Later rows start at cell 0, not at first, and the number of rows is not
// limited.
void TCellGridPrinter::PutWrapped(Integer row, Integer first, Integer last, const AnsiString &text) {
    Integer cell = first;
    for (char ch : text) {
        if (cell > last) {
            ++row;
            cell = 0;
        }
        PutChar(row, cell++, ch);
    }
}

// position counts places from 1. In "123-45" the digits take cells 0 to 2 after first, the dash
// jumps to place 9, which is first + 8, and "45" follows in first + 9 and first + 10. The next
// dash goes to place 18.
void TCellGridPrinter::PutAccount(Integer row, Integer first, const AnsiString &text) {
    Integer position = 0;
    for (char ch : text) {
        if (ch == '-')
            position = position < 9 ? 9 : 18;
        else
            ++position;
        PutChar(row, first + position - 1, ch);
    }
}

void TCellGridPrinter::FrameCells(Integer row, Integer first, Integer last) {
    for (Integer cell = first; cell <= last; ++cell)
        Canvas().Rectangle(FrameBox(row, cell));
}

void TCellGridPrinter::Footer(const AnsiString &text) {
    Canvas().TextOut(FLayout.gridLeft, FLayout.pageBottom, text);
}

void TCellGridPrinter::DrawPage(bool storedRow, bool printText) {
    TCanvas &canvas = Canvas();
    Form3->DrawCornerGuides(canvas, FLayout.pageRight, FLayout.pageBottom);
    // An unset hook is skipped, since calling an empty std::function throws. The text layer may
    // change the font, so the data font's name is put back before the content is drawn.
    if (printText && FHooks.TextLayer) {
        FHooks.TextLayer(*this);
        canvas.Font().SetName(Form3->dataFontName);
    }
    SetSize(24000);
    if (FHooks.Content)
        FHooks.Content(*this, storedRow);
    // Frames come after the characters, so the brush must be clear or the boxes would paint over
    // them.
    canvas.Brush().SetStyle(bsClear);
    canvas.Pen().SetWidth(10);
    if (FHooks.Frames)
        FHooks.Frames(*this);
}

// Each early return false lies before BeginDoc, so no job is open at that point. From there on the
// run either ends in true or throws.
bool TCellGridPrinter::Run(bool selectedRows, bool printText, TDBGrid *grid, TDataSet *table,
                           TPrintDialog &dialog) {
    if (!selectedRows && Form3->checkRequired(FLayout.CheckKind) == 1)
        return false;
    if (FLayout.OldData)
        Form3->warnOldForm();
    std::vector<TBookmark> rows;
    if (selectedRows) {
        if (FHooks.FreshenRows && !FHooks.FreshenRows())
            return false;
        // The bookmarks are copied, so the pages and the later marking work from the same list in
        // the same order.
        for (Integer i = 0; i < grid->SelectedRows().Count(); ++i)
            rows.push_back(grid->SelectedRows()[i]);
        if (rows.empty()) {
            MessageBox("Nincs kijelölt sor!"_a, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
            return false;
        }
    }
    if (!dialog.Execute())
        return false;
    // The file may have changed while the dialog was open, so the rows are freshened once more
    // before drawing.
    if (selectedRows && FHooks.FreshenRows && !FHooks.FreshenRows())
        return false;

    TPrinter &printer = *Printer();
    // The orientation has to be set before the job begins, and only on a printer that supports it.
    if (printer.Capabilities().Contains(pcOrientation))
        printer.SetOrientation(FLayout.Orientation);
    printer.BeginDoc();
    try {
        TCanvas &canvas = Canvas();
        canvas.Font().SetName(Form3->dataFontName);
        // Sizes are worked out at a fixed resolution on every printer: the point sizes N div 600
        // keep their ratios (at 2400 pixels per inch N div ppi would make 19800 and 21000 the same
        // size), and the character height stays about N / 72 hundredths of a millimetre.
        canvas.Font().SetPixelsPerInch(PrintPixelsPerInch);
        FPpi = PrintPixelsPerInch;
        SetPrintMapping(canvas);
        Integer pages = selectedRows ? static_cast<Integer>(rows.size()) : 1;
        for (Integer page = 0; page < pages; ++page) {
            // BeginDoc has already opened the first page, so a new one is asked for from the
            // second page on.
            if (page > 0)
                printer.NewPage();
            // Must come before DrawPage, because the content of a stored row is read from the
            // table's current row.
            if (selectedRows)
                table->GotoBookmark(rows[page]);
            DrawPage(selectedRows, printText);
        }
    } catch (...) {
        // Ends the open job before the error goes on to the caller, and so the marking below is
        // not reached.
        printer.Abort();
        throw;
    }
    printer.EndDoc();

    // Only a job that reached its end marks its rows printed.
    if (FHooks.MarkRows && !FHooks.MarkRows())
        return true;
    // For the editor's page the list is empty and nothing is marked. When MarkRows declines, the
    // result is still true, because the job was printed.
    for (const TBookmark &row : rows) {
        table->GotoBookmark(row);
        table->Edit();
        table->FieldByName("nyomtatva")->SetAsString("Y");
        table->Post();
    }
    return true;
}
