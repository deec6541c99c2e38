// The wait dialog of the database engine's long operations.
#include "MRVDlgWait.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "Application.h"

namespace {

// Tells the dialog when the minimised main window is shown normally again.
class TRestoreWatch : public QObject {
public:
    // The watch keeps the dialog as a plain pointer, so it must not outlive it; the dialog owns it
    // through FRestoreWatch.
    TRestoreWatch(QWidget *window, TfrmWait *dialog) : FWindow(window), FDialog(dialog) {
        FWindow->installEventFilter(this);
    }
    ~TRestoreWatch() override {
        // FWindow is a QPointer and turns null once the window is destroyed, so a main window that
        // went first is left alone.
        if (FWindow)
            FWindow->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Restore clears the background flag, so later state changes, such as maximising, do not
        // start the dialog again.
        if (watched == FWindow && event->type() == QEvent::WindowStateChange && !FWindow->isMinimized() &&
            FDialog->InBackground())
            FDialog->Restore();
        return false;
    }

private:
    QPointer<QWidget> FWindow;
    TfrmWait *FDialog;
};

} // namespace

TfrmWait::TfrmWait() {
    SetCaption("Please Wait...");
    SetBorderStyle(bsDialog);
    SetBorderIcons({});
    SetFormStyle(fsStayOnTop);
    SetClientSize(312, 118);
    SetLayout(lkVertical);
    Widget()->setCursor(Qt::WaitCursor);
    lMessage = Add<TLabel>("Wait...");
    lMessage->SetAlignment(taCenter);
    lMessage->SetWordWrap(true);
    lMessage->SetHeight(49);
    pb = Add<TProgressBar>();
    pb->SetRange(0, 100);
    pb->SetStep(1);
    btnCancel = Add<TButton>("Abort");
    btnCancel->OnClick = [this](TObject *sender) { btnCancelClick(sender); };
    btnBgMode = Add<TButton>("Background Mode");
    btnBgMode->OnClick = [this](TObject *sender) { btnBgModeClick(sender); };
    ShowTimer = Own<TTimer>();
    ShowTimer->SetEnabled(false);
    ShowTimer->SetInterval(500);
    ShowTimer->OnTimer = [this](TObject *sender) { ShowFormOnTimer(sender); };
    OnShow = [this](TObject *sender) { FormShow(sender); };
    OnHide = [this](TObject *sender) { FormHide(sender); };
}

TfrmWait::~TfrmWait() {
    FRestoreWatch.reset();
    // FHooked means that FormShow's changes still stand; a dialog destroyed in that state would
    // otherwise leave the other windows disabled.
    if (FHooked)
        FormHide(this);
}

void TfrmWait::Show(const AnsiString &message) {
    FMessage = message;
    lMessage->SetCaption(message);
    FAborted = false;
    SetActiveControl(btnCancel);
    FHooked = false;
    FClosing = false;
    FInBackground = false;
    ShowTimer->SetEnabled(true);
}

void TfrmWait::ShowFormOnTimer(TObject *) {
    ShowTimer->SetEnabled(false);
    // With the range 0 to 100, the dialog still appears at 50 but not at 51. The timer was stopped
    // above, so this is decided once for each Show.
    if (!FClosing && pb->Position() <= 50)
        TForm::Show();
    Application->ProcessMessages();
}

void TfrmWait::FormShow(TObject *) {
    ShowTimer->SetEnabled(false);
    FActiveWindow = QApplication::activeWindow();
    FDisabled.clear();
    // Only windows that are visible and enabled now are recorded, so one that was already disabled
    // stays so when FormHide enables the rest.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window != Widget() && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            FDisabled.emplace_back(window);
        }
    FHooked = true;
}

void TfrmWait::FormHide(TObject *) {
    ShowTimer->SetEnabled(false);
    // Without a FormShow before it there is nothing to give back, and a second run does no harm.
    if (!FHooked)
        return;
    for (const QPointer<QWidget> &window : FDisabled)
        if (window)
            window->setEnabled(true);
    FDisabled.clear();
    if (FActiveWindow)
        FActiveWindow->activateWindow();
    FHooked = false;
}

void TfrmWait::btnCancelClick(TObject *) {
    FAborted = true;
}

void TfrmWait::btnBgModeClick(TObject *) {
    FInBackground = true;
    TForm *main = Application->MainForm();
    // A watch left from an earlier trip to the background is used again, so the main window never
    // has two.
    if (main != nullptr && main->Widget() != nullptr && !FRestoreWatch)
        FRestoreWatch = std::make_unique<TRestoreWatch>(main->Widget(), this);
    SetVisible(false);
    Application->Minimize();
    Application->ProcessMessages();
}

void TfrmWait::Restore() {
    FInBackground = false;
    // Show starts afresh, but an Abort the user already pressed is kept.
    const bool aborted = FAborted;
    // This arms the timer again: the dialog returns after another 500 ms, unless progress has
    // passed 50 by then.
    Show(FMessage);
    FAborted = aborted;
    Application->ProcessMessages();
}

void TfrmWait::Close() {
    // The watch and the background flag go before Application->Restore; otherwise the main
    // window's return to normal could run Restore here and arm the timer for finished work.
    FRestoreWatch.reset();
    FInBackground = false;
    ShowTimer->SetEnabled(false);
    SetVisible(false);
    Application->Restore();
    FClosing = true;
    TForm::Close();
}
