// The default progress steps of long operations and the installed wait dialog.
#include "Mrvmain_progress.h"

namespace {
TMRVWaitDialogFactory WaitDialogFactory;
}

void SetMRVWaitDialog(TMRVWaitDialogFactory factory) {
    WaitDialogFactory = std::move(factory);
}

void TMRVWaitSteps::Before(const AnsiString &message, bool quiet) {
    if (quiet || !WaitDialogFactory)
        return;
    FDialog = WaitDialogFactory();
    // A factory may answer null; Progress and After then do nothing.
    if (!FDialog)
        return;
    FDialog->SetPosition(0);
    FDialog->Show(message);
}

void TMRVWaitSteps::Progress(Integer percentDone, bool &continueFlag) {
    if (!FDialog)
        return;
    FDialog->SetPosition(percentDone);
    // Events are handled before Aborted is read, so a press still waiting in the queue stops this
    // very step.
    FDialog->ProcessMessages();
    continueFlag = !FDialog->Aborted();
}

void TMRVWaitSteps::After() {
    if (!FDialog)
        return;
    // Moved out first, so FDialog is already null if Close raises, and a second After does
    // nothing.
    std::unique_ptr<TMRVWaitDialog> dialog = std::move(FDialog);
    dialog->Close();
}
