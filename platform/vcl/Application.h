// The application object: title, the program's forms (the first one created is the main form), the
// message loop, and the catch-all that shows an uncaught exception of a user event in the standard
// error box and lets the loop go on.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Rtlexcept.h"
#include "Vcltypes.h"

class QApplication;
class QTranslator;
class TForm;

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Starts the toolkit (once), in Hungarian. Every form, control, printer and dialog calls it too.
    void Initialize();
    // True when Qt's Hungarian texts were found and installed (the package of Qt's translations).
    bool HungarianInstalled() const { return FTranslator != nullptr; }

    const AnsiString &Title() const { return FTitle; }
    void SetTitle(const AnsiString &title);

    // Constructs the form, stores it in ref, then runs its OnCreate under the catch-all (an error
    // there is shown and start-up goes on). The first form created becomes the main form.
    template <class T> void CreateForm(T *&ref) {
        Initialize();
        auto form = std::make_unique<T>();
        ref = form.get();
        AdoptForm(std::move(form), [&ref] { ref = nullptr; });
    }
    TForm *MainForm() const { return FMainForm; }

    // Shows the main form and runs the loop until it closes; then destroys every form without
    // running its OnClose.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void ProcessMessages();
    // Destroys the forms in reverse order of creation, without their OnClose; a new main form may
    // then run again.
    void DestroyForms();

    // Runs a handler that a user action started. An exception stops the handler where it was (its
    // partial effects stay) and is shown in the standard error box; nothing escapes into Qt.
    // Returns false when the handler raised.
    bool RunUserEvent(const std::function<void()> &handler) noexcept;
    // The standard error box: the message (with a closing full stop) under the application title.
    void ShowException(const std::exception &error);

    int MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags);
    void Minimize();
    void Restore();
    void BringToFront();

private:
    void AdoptForm(std::unique_ptr<TForm> form, std::function<void()> forget);
    void InstallHungarian();

    struct TOwnedForm {
        std::unique_ptr<TForm> Form;
        std::function<void()> Forget; // clears the program's pointer to it
    };
    AnsiString FTitle;
    std::vector<TOwnedForm> FForms;
    TForm *FMainForm = nullptr;
    bool FTerminated = false;
    bool FRunning = false;
    std::unique_ptr<QApplication> FQt;
    std::unique_ptr<QTranslator> FTranslator;
};

extern TApplication *Application;

// Adds the full stop the standard error box puts after a message that does not end in one.
AnsiString ErrorBoxText(const AnsiString &message);
// A conversion error of the run-time library ("'234' is not a valid date") in Hungarian, as the
// standard error box shows it; any other message unchanged.
AnsiString ConversionErrorText(const AnsiString &message);
