// Message boxes through one replaceable function: the program calls MessageBox, the default shows a
// task-modal Qt box, and a test installs a scripted answerer in its place.
#pragma once

#include <functional>
#include <memory>

#include "Vcltypes.h"

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_DEFBUTTON1 = 0x0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_APPLMODAL = 0x0;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using TMessageBoxFunction =
    std::function<int(const AnsiString &text, const AnsiString &caption, unsigned flags)>;

// Installs the function every message box goes through and returns the one it replaces; an empty
// function brings back the Qt box.
TMessageBoxFunction SetMessageBoxFunction(TMessageBoxFunction function);
// Shows a box and returns IDOK, IDCANCEL, IDYES, IDNO, ... Closing a box that has a Cancel button
// counts as IDCANCEL; closing an OK box as IDOK.
int MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags);
// The Qt box itself (the default function).
int ShowQtMessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags);
// The Qt box as ShowQtMessageBox shows it (buttons, icon, default button, owned by the active window),
// not yet shown.
class QMessageBox;
std::unique_ptr<QMessageBox> CreateQtMessageBox(const AnsiString &text, const AnsiString &caption,
                                                unsigned flags);

// The platform's message dialog, answered through the same function: captions "Figyelmeztetés",
// "Hiba", "Információ", "Megerősítés" (the Hungarian platform's); the answer is the mr* value of the
// button.
enum TMsgDlgType : Byte { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : Byte { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;
int MessageDlg(const AnsiString &message, TMsgDlgType type, TMsgDlgButtons buttons, Integer helpContext = 0);
