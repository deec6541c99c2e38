// Keys on the virtual X screen (Virtualscreen.h) as a user's hand presses them (the XTest extension),
// and a window's close asked for as a window manager asks for it (Alt+F4 on a desktop): the program
// gets them through the X server as it gets a user's.
#pragma once

#include <QString>

class QWidget;

// Presses and releases the keys of `text` (digits, letters, '.') one by one; with `ctrl`, with the
// Ctrl key held. False when the X server takes no such keys.
bool PressKeys(const QString &text, bool ctrl = false);
// Sends the top-level window of `window` the window manager's request to close (WM_DELETE_WINDOW).
bool AskToClose(QWidget *window);
