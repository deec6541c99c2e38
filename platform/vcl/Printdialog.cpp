// TPrintDialog: the replaceable function and the Qt print dialog behind it.
#include "Printdialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>

#include "Application.h"

namespace {

TPrintDialogFunction &CurrentFunction() {
    static TPrintDialogFunction function;
    return function;
}

} // namespace

TPrintDialogFunction SetPrintDialogFunction(TPrintDialogFunction function) {
    TPrintDialogFunction previous = std::move(CurrentFunction());
    CurrentFunction() = std::move(function);
    return previous;
}

bool TPrintDialog::Execute() {
    TPrinter &printer = *Printer();
    if (CurrentFunction())
        return CurrentFunction()(*this, printer);
    return ShowQtPrintDialog(*this, printer);
}

bool ShowQtPrintDialog(TPrintDialog &dialog, TPrinter &printer) {
    Application->Initialize();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "print dialog without answerer: cancelled\n");
        return false; // no screen and nobody to choose: as cancelled
    }
    QPrinter &q = printer.QtPrinter();
    q.setPageOrientation(printer.Orientation() == poLandscape ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
    q.setCopyCount(dialog.Copies);
    QPrintDialog box(&q, QApplication::activeWindow()); // opens centred on the window it serves
    box.setWindowModality(Qt::ApplicationModal);
    box.setOption(QAbstractPrintDialog::PrintToFile,
                  dialog.Options.Contains(poPrintToFile) && !dialog.Options.Contains(poDisablePrintToFile));
    if (box.exec() != QDialog::Accepted)
        return false;
    // The orientation chosen in the dialog is the printer's until the program sets another.
    printer.SetOrientation(q.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
    dialog.Copies = q.copyCount();
    dialog.PrintToFile = !q.outputFileName().isEmpty();
    printer.SetOutputDevice();
    return true;
}
