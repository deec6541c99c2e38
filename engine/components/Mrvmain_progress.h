// Progress of long operations (record copies, database maintenance, table copies and batch moves):
// a before, a progress and an after event; without handlers, and unless the operation is quiet, the
// wait dialog that the program installed shows the progress and offers Abort. The engine only
// declares the dialog: the window layer implements it, so the engine stays free of any toolkit.
#pragma once

#include <functional>
#include <memory>

#include "Rtltypes.h"

class TDataSet;
class TObject;

using TMRVDataSetNotifyEvent = std::function<void(TDataSet *dataSet)>;
using TMRVProgressEvent = std::function<void(TObject *sender, Integer percentDone, bool &continueFlag)>;

// The wait dialog as the engine sees it.
class TMRVWaitDialog {
public:
    virtual ~TMRVWaitDialog() = default;
    // Starts the dialog for an operation; it appears only when the work takes a while.
    virtual void Show(const AnsiString &message) = 0;
    virtual void SetPosition(Integer percent) = 0;
    // Lets the window layer handle pending events (so Abort can be pressed).
    virtual void ProcessMessages() = 0;
    virtual bool Aborted() const = 0;
    // Ends the dialog.
    virtual void Close() = 0;
};
using TMRVWaitDialogFactory = std::function<std::unique_ptr<TMRVWaitDialog>()>;
// Without a factory every operation runs as in silent mode.
void SetMRVWaitDialog(TMRVWaitDialogFactory factory);

// The default before, progress and after steps of one operation with its wait-dialog text.
class TMRVWaitSteps {
public:
    void Before(const AnsiString &message, bool quiet);
    // Continue becomes false once the dialog's Abort was pressed; without a dialog it is left alone.
    void Progress(Integer percentDone, bool &continueFlag);
    // Closes the dialog when there is one.
    void After();
    bool HasDialog() const { return FDialog != nullptr; }

private:
    std::unique_ptr<TMRVWaitDialog> FDialog;
};
