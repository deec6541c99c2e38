// The program's entry point: one running copy per user (a second start says so, asks the running copy
// to come to the front and ends), then the application title, the twelve window objects and the
// message loop. It reads no command line and always ends with 0.
#include <exception>
#include <filesystem>
#include <system_error>

#include "Application.h"
#include "Bitmap.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "Forms_globals.h"
#include "MRVDlgWait.h"
#include "MRVPasswordDialog.h"
#include "Mrvlockorder.h"
#include "Mrvmain_dialogs.h"
#include "Singleinstance.h"
#include "Unit3.h"

namespace {

// The pictures are copied next to the program at build time; the program runs with the data folder
// as its working directory, so they are found from the program's own location.
void FindResources() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    std::filesystem::path folder = exe.parent_path() / "resources";
    if (std::filesystem::is_directory(folder, error))
        SetResourceDir(folder.string());
}

// The database engine's questions, password dialog and wait dialog are the window layer's.
class TEngineWaitDialog : public TMRVWaitDialog {
public:
    void Show(const AnsiString &message) override { FForm.Show(message); }
    void SetPosition(Integer percent) override { FForm.pb->SetPosition(percent); }
    void ProcessMessages() override { Application->ProcessMessages(); }
    bool Aborted() const override { return FForm.Aborted(); }
    void Close() override { FForm.Close(); }

private:
    TfrmWait FForm;
};

void InstallEngineDialogs() {
    SetMRVMessageDialog([](TMRVDialogKind kind, const AnsiString &text) {
        switch (kind) {
        case mdkRepairQuestion:
        case mdkConvertNotice:
        case mdkRepairLossQuestion:
            return MessageDlg(text, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
        case mdkRepairLog:
            MessageDlg(text, mtWarning, TMsgDlgButtons{mbOK});
            return true;
        default:
            MessageDlg(text, mtError, TMsgDlgButtons{mbOK});
            return true;
        }
    });
    SetMRVPasswordDialog([](AnsiString &password) { return PasswordDialog(password, AnsiString()); });
    SetMRVWaitDialog([] { return std::make_unique<TEngineWaitDialog>(); });
}

} // namespace

int main() {
    // A lock asked against the engine's order fails that call of the user's instead of ending the
    // program with unsaved work (the tests keep the end).
    MRVLockOrderViolationsRaise();
    try {
        Application->Initialize();
        FindResources();
        TSingleInstance instance("Ivelda");
        bool first = instance.Acquire([] {
            if (Form3) {
                Application->Restore();
                Form3->BringToFront();
            }
        });
        if (!first) {
            MessageBox("A program már fut!"_a, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL);
            instance.AskRunningToRaise();
            return 0;
        }
        Application->SetTitle("Ivelda");
        InstallEngineDialogs();
        CreateProgramForms();
        if (Form3 && Form3->ConfigurationFailed)
            return 0;
        Application->Run();
    } catch (const std::exception &error) {
        Application->ShowException(error);
    }
    return 0;
}
