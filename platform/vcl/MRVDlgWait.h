// The database engine's wait dialog: the text of a long operation, its progress, Abort and
// Background Mode. It appears only when the work has not passed half way after 500 ms; while it is
// shown the program's other windows are disabled. The program hands it to the engine at start-up.
#pragma once

#include <memory>
#include <vector>

#include <QPointer>

#include "Comctrls.h"
#include "Extctrls.h"
#include "Forms.h"
#include "Stdctrls.h"

class QObject;
class QWidget;

class TfrmWait : public TForm {
public:
    TfrmWait();
    ~TfrmWait() override;

    TLabel *lMessage;
    TProgressBar *pb;
    TButton *btnCancel;
    TButton *btnBgMode;
    TTimer *ShowTimer;

    // Starts the dialog for an operation: the window itself follows from the timer.
    void Show(const AnsiString &message);
    // Ends the dialog (the application comes back from the background).
    void Close();
    // Abort was pressed: the operation stops at its next progress report.
    bool Aborted() const { return FAborted; }
    const AnsiString &Message() const { return FMessage; }

    void FormShow(TObject *sender);
    void FormHide(TObject *sender);
    void btnCancelClick(TObject *sender);
    void btnBgModeClick(TObject *sender);
    void ShowFormOnTimer(TObject *sender);
    // The user brought the application back from Background Mode: the dialog starts again with the
    // same text; an Abort pressed before stays pressed.
    void Restore();
    bool InBackground() const { return FInBackground; }

private:
    AnsiString FMessage;
    bool FAborted = false;
    bool FClosing = false;
    bool FHooked = false;
    bool FInBackground = false;
    QPointer<QWidget> FActiveWindow;
    std::vector<QPointer<QWidget>> FDisabled;
    std::unique_ptr<QObject> FRestoreWatch;
};
