// Message boxes: the replaceable function, the Qt box behind it, and the message dialog mapped onto
// the same function.
#include "Dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <cstdio>
#include <vector>

#include "Application.h"
#include "Cp1250.h"
#include "Vcltext.h"

namespace {

TMessageBoxFunction &CurrentFunction() {
    static TMessageBoxFunction function;
    return function;
}

} // namespace

TMessageBoxFunction SetMessageBoxFunction(TMessageBoxFunction function) {
    TMessageBoxFunction previous = std::move(CurrentFunction());
    CurrentFunction() = std::move(function);
    return previous;
}

int MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags) {
    if (CurrentFunction())
        return CurrentFunction()(text, caption, flags);
    return ShowQtMessageBox(text, caption, flags);
}

namespace {

struct TChoice {
    QMessageBox::StandardButton Button;
    int Result;
};

std::vector<TChoice> ChoicesOf(unsigned flags) {
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The box sizes itself to its text; a short text would leave the title bar too narrow for the caption,
// which the window manager then elides. A row as wide as the caption in a bold title font, with room
// for the title bar's icon and close button, keeps the box at least that wide.
constexpr int TitleBarExtras = 120; // the window icon, the close button and the margins, in pixels

void KeepCaptionWhole(QMessageBox &box) {
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont title = box.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + TitleBarExtras;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

std::unique_ptr<QMessageBox> CreateQtMessageBox(const AnsiString &text, const AnsiString &caption,
                                                unsigned flags) {
    Application->Initialize();
    // Owned by the active window, so the box opens centred on it.
    auto box = std::make_unique<QMessageBox>(QApplication::activeWindow());
    box->setWindowTitle(ToQString(caption));
    box->setText(ToQString(text));
    box->setWindowModality(Qt::ApplicationModal); // task-modal: no window of the program takes input
    box->setIcon(IconOf(flags));
    std::vector<TChoice> choices = ChoicesOf(flags);
    QMessageBox::StandardButtons buttons;
    for (const auto &c : choices)
        buttons |= c.Button;
    box->setStandardButtons(buttons);
    size_t def = (flags >> 8) & 0x3;
    if (def < choices.size())
        box->setDefaultButton(choices[def].Button);
    KeepCaptionWhole(*box);
    return box;
}

int ShowQtMessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags) {
    Application->Initialize();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // No screen and nobody to answer: say so instead of waiting for ever, and answer as
        // closing the box would.
        std::fprintf(stderr, "message box without answerer: %s\n", ToQString(text).toLocal8Bit().constData());
        unsigned kind = flags & 0xF;
        return kind == MB_OK ? IDOK : kind == MB_YESNO ? IDNO : IDCANCEL;
    }
    std::unique_ptr<QMessageBox> box = CreateQtMessageBox(text, caption, flags);
    box->exec();
    std::vector<TChoice> choices = ChoicesOf(flags);
    auto *clicked = box->clickedButton();
    for (const auto &c : choices)
        if (clicked && box->button(c.Button) == clicked)
            return c.Result;
    // Closed without a button: Cancel where there is one, else the only answer.
    for (const auto &c : choices)
        if (c.Result == IDCANCEL)
            return IDCANCEL;
    return choices.size() == 1 ? choices[0].Result : IDCANCEL;
}

int MessageDlg(const AnsiString &message, TMsgDlgType type, TMsgDlgButtons buttons, Integer) {
    static const AnsiString Captions[] = {"Figyelmeztetés"_a, "Hiba", "Információ"_a, "Megerősítés"_a, ""};
    static const unsigned Icons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
    unsigned kind = MB_OK;
    if (buttons.Contains(mbYes) && buttons.Contains(mbNo))
        kind = buttons.Contains(mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
    else if (buttons.Contains(mbAbort))
        kind = MB_ABORTRETRYIGNORE;
    else if (buttons.Contains(mbRetry))
        kind = MB_RETRYCANCEL;
    else if (buttons.Contains(mbOK) && buttons.Contains(mbCancel))
        kind = MB_OKCANCEL;
    AnsiString caption = type == mtCustom ? Application->Title() : Captions[type];
    // The answers IDOK .. IDNO have the same numbers as mrOk .. mrNo.
    return MessageBox(message, caption, kind | Icons[type] | MB_TASKMODAL);
}
