// The application object and the program-wide Application pointer. The toolkit starts on first use
// so that tests need no main function of their own.
#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <string_view>

#include "Cp1250.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Graphics.h"
#include "Menus.h"
#include "Rtlexcept.h"
#include "Vcltext.h"

namespace {

TApplication GApplication;

int GArgc = 1;
char GArg0[] = "ivelda";
char *GArgv[] = {GArg0, nullptr};

} // namespace

TApplication *Application = &GApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() {
    // At process exit the toolkit's own globals may already be gone: leave the forms and the Qt
    // application to the operating system instead of tearing them down in the wrong order.
    for (auto &f : FForms)
        static_cast<void>(f.Form.release());
    static_cast<void>(FTranslator.release());
    static_cast<void>(FQt.release());
}

void TApplication::Initialize() {
    if (QApplication::instance())
        return;
    FQt = std::make_unique<QApplication>(GArgc, GArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallHungarian();
    GiveMenuShortCutsPriority();
    // The platform's window font, 8 points of a narrow sans face: the windows are designed for its
    // size, so they fit the size they were given at 96 dpi and grow with the screen's dots per inch.
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), TFont().Size()));
}

void TApplication::InstallHungarian() {
    // The program is Hungarian whatever the machine's locale: Qt's own texts (the standard buttons,
    // the print dialog) come from its Hungarian translation, and the calendar speaks Hungarian.
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator.get());
        FTranslator = std::move(translator);
    }
}

void TApplication::SetTitle(const AnsiString &title) {
    FTitle = title;
    if (QApplication::instance())
        QApplication::setApplicationName(ToQString(title));
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form, std::function<void()> forget) {
    TForm *raw = form.get();
    FForms.push_back({std::move(form), std::move(forget)});
    if (!FMainForm)
        FMainForm = raw;
    if (raw->OnCreate)
        RunUserEvent([raw] { raw->OnCreate(raw); });
}

void TApplication::Run() {
    Initialize();
    FTerminated = false;
    FRunning = true;
    if (FMainForm)
        RunUserEvent([this] { FMainForm->Show(); });
    if (!FTerminated)
        QApplication::exec();
    FRunning = false;
    DestroyForms();
}

void TApplication::Terminate() {
    FTerminated = true;
    // exit, not quit: quit would ask every window to close, running the document windows' OnClose.
    if (FRunning)
        QApplication::exit(0);
}

void TApplication::ProcessMessages() {
    Initialize();
    QApplication::processEvents();
}

void TApplication::DestroyForms() {
    while (!FForms.empty()) {
        TOwnedForm owned = std::move(FForms.back());
        FForms.pop_back();
        if (owned.Form.get() == FMainForm)
            FMainForm = nullptr;
        owned.Form.reset();
        if (owned.Forget)
            owned.Forget();
    }
    FMainForm = nullptr;
    FTerminated = false; // the next set of forms starts afresh
}

bool TApplication::RunUserEvent(const std::function<void()> &handler) noexcept {
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
    return false;
}

AnsiString ErrorBoxText(const AnsiString &message) {
    AnsiString text = message;
    // The platform's error box ends a message with a full stop unless it ends in punctuation.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

namespace {

// The run-time library's conversion errors as the user reads them: in Hungarian, like the program's
// own messages. Each English text has at most one argument, which is kept as it stands.
struct TConversionText {
    const char *English;
    std::string_view Hungarian;
};

const TConversionText ConversionTexts[] = {
    {RtlTexts::SInvalidInteger, "'%s' nem érvényes egész szám"_av},
    {RtlTexts::SInvalidFloat, "'%s' nem érvényes szám"_av},
    {RtlTexts::SInvalidCurrency, "'%s' nem érvényes pénzösszeg"_av},
    {RtlTexts::SInvalidDateTime, "'%s' nem érvényes dátum és időpont"_av},
    {RtlTexts::SInvalidDate, "'%s' nem érvényes dátum"_av},
    {RtlTexts::SInvalidTime, "'%s' nem érvényes időpont"_av},
    {RtlTexts::SDateEncodeError, "Érvénytelen dátum"_av},
    {RtlTexts::STimeEncodeError, "Érvénytelen időpont"_av},
};

// The argument when the message is the pattern with its one "%s" filled in.
bool MatchesPattern(const AnsiString &message, std::string_view pattern, AnsiString &argument) {
    const size_t hole = pattern.find("%s");
    if (hole == std::string_view::npos) {
        argument.clear();
        return message == pattern;
    }
    const std::string_view before = pattern.substr(0, hole), after = pattern.substr(hole + 2);
    if (message.size() < before.size() + after.size() || message.compare(0, before.size(), before) != 0 ||
        message.compare(message.size() - after.size(), after.size(), after) != 0)
        return false;
    argument = message.substr(before.size(), message.size() - before.size() - after.size());
    return true;
}

} // namespace

AnsiString ConversionErrorText(const AnsiString &message) {
    for (const TConversionText &text : ConversionTexts) {
        AnsiString argument;
        if (!MatchesPattern(message, text.English, argument))
            continue;
        AnsiString hungarian(text.Hungarian);
        const size_t hole = hungarian.find("%s");
        return hole == AnsiString::npos ? hungarian : hungarian.replace(hole, 2, argument);
    }
    return message;
}

void TApplication::ShowException(const std::exception &error) {
    try {
        AnsiString message = error.what();
        if (dynamic_cast<const EConvertError *>(&error))
            message = ConversionErrorText(message);
        ::MessageBox(ErrorBoxText(message), FTitle, MB_OK | MB_ICONERROR);
    } catch (...) {
        // The error box itself failed (a test answerer refusing it, for one): nothing more to show.
    }
}

int TApplication::MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags) {
    return ::MessageBox(text, caption, flags);
}

void TApplication::Minimize() {
    if (FMainForm && FMainForm->Widget())
        FMainForm->Widget()->showMinimized();
}

void TApplication::Restore() {
    if (FMainForm && FMainForm->Widget() && FMainForm->Widget()->isMinimized())
        FMainForm->Widget()->showNormal();
}

void TApplication::BringToFront() {
    if (FMainForm)
        FMainForm->BringToFront();
}
