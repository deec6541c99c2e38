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

} // namespace

int main() {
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
        CreateProgramForms();
        if (Form3 && Form3->ConfigurationFailed)
            return 0;
        Application->Run();
    } catch (const std::exception &error) {
        Application->ShowException(error);
    }
    return 0;
}
