// Keys and a close request on the virtual X screen (Xkeys.h).
#include "Xkeys.h"

#include <QWidget>

// Last: X11's headers define macros that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A connection of its own to the X server, closed on every way out.
struct TConnection {
    Display *Server = XOpenDisplay(nullptr);
    ~TConnection() {
        if (Server)
            XCloseDisplay(Server);
    }
};

} // namespace

bool PressKeys(const QString &text, bool ctrl) {
    TConnection x;
    if (!x.Server)
        return false;
    const KeyCode control = XKeysymToKeycode(x.Server, XK_Control_L);
    if (ctrl)
        XTestFakeKeyEvent(x.Server, control, True, CurrentTime);
    bool ok = true;
    for (const QChar ch : text) {
        const KeySym symbol =
            ch == '.' ? XK_period : XStringToKeysym(QString(ch.toLower()).toLatin1().constData());
        const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(x.Server, symbol);
        if (key == 0) {
            ok = false;
            break;
        }
        XTestFakeKeyEvent(x.Server, key, True, CurrentTime);
        XTestFakeKeyEvent(x.Server, key, False, CurrentTime);
    }
    if (ctrl)
        XTestFakeKeyEvent(x.Server, control, False, CurrentTime);
    XFlush(x.Server);
    return ok;
}

bool AskToClose(QWidget *window) {
    TConnection x;
    if (!x.Server)
        return false;
    const Window id = window->window()->winId();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(x.Server, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.Server, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x.Server, id, False, NoEventMask, &event) != 0;
    XFlush(x.Server);
    return sent;
}
