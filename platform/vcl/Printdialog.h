// The print dialog through one replaceable function, like the message boxes: the default shows the
// Qt print dialog on the program's printer; a test installs a scripted answer (for instance "print
// to this PDF file").
#pragma once

#include <functional>

#include "Printers.h"

enum TPrintDialogOption : Byte {
    poPrintToFile,
    poPageNums,
    poSelection,
    poWarning,
    poHelp,
    poDisablePrintToFile
};
using TPrintDialogOptions = TEnumSet<TPrintDialogOption>;

class TPrintDialog : public TObject {
public:
    TPrintDialogOptions Options;
    bool PrintToFile = false;
    Integer Copies = 1;
    // True when the user chose to print; the printer's output is then set.
    bool Execute();
};

using TPrintDialogFunction = std::function<bool(TPrintDialog &dialog, TPrinter &printer)>;
// Installs the function every print dialog goes through; returns the one it replaces (an empty
// function brings back the Qt dialog).
TPrintDialogFunction SetPrintDialogFunction(TPrintDialogFunction function);
bool ShowQtPrintDialog(TPrintDialog &dialog, TPrinter &printer);
