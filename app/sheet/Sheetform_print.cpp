// The sheet window's print command: the PF1-K page of the window's kind through the shell's cell-grid
// printer, from the selected stored rows or from the editor.
#include "Cellgridprinter.h"
#include "Dataset.h"
#include "Fields.h"
#include "Heldfiles.h"
#include "Heldwindow.h"
#include "Printers.h"
#include "Sheetform.h"
#include "Sheetpage.h"

void TSheetForm::nyomtatClick(TObject *) {
    if (!CheckBox1->Checked())
        LeaveFocusedBox(*this); // the editor's page as leaving the box makes it
    const TSheetPage &page = SheetPage(FPolicy.OldData);
    TCellGridPrinter::THooks hooks;
    hooks.TextLayer = [&page](TCellGridPrinter &printer) { DrawSheetTextLayer(printer, page); };
    hooks.Content = [this, &page](TCellGridPrinter &printer, bool storedRow) {
        if (storedRow)
            DrawSheetContent(printer, page, [this](const AnsiString &name) {
                return Sheets->FieldByName(name)->AsString();
            });
        else
            DrawSheetContent(printer, page, [this](const AnsiString &name) { return ControlText(name); });
    };
    hooks.Frames = [&page](TCellGridPrinter &printer) { DrawSheetFrames(printer, page); };
    hooks.FreshenRows = [this] { return FreshenSelectedRows(HeldSheets()); };
    hooks.MarkRows = [this] { return !HeldByOtherCopy(*SheetDatabase); };

    // The page is landscape; afterwards the printer goes back to the orientation it had, which is what
    // the next job of another window expects.
    TPrinter &printer = *Printer();
    const TPrinterOrientation before = printer.Orientation();
    struct TOrientationRestorer {
        TPrinter &Printer;
        TPrinterOrientation Orientation;
        ~TOrientationRestorer() {
            if (!Printer.Printing() && Printer.Orientation() != Orientation)
                Printer.SetOrientation(Orientation);
        }
    } restore{printer, before};
    TCellGridPrinter(page.Layout, hooks)
        .Run(CheckBox1->Checked(), CheckBox3->Checked(), DBGrid1, Sheets, *PrintDialog1);
}
