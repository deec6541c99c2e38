// Tests of what another program sees of a drag need a real X display: a virtual X server (Xvfb)
// started on a free display number for the test program and ended with it. This process and the
// programs it starts use it through DISPLAY, with Qt's X11 platform.
#pragma once

#include <string>

// Starts the server (waiting at most 20 seconds) and points DISPLAY and QT_QPA_PLATFORM at it; to be
// called before the toolkit starts. The server ends when this process does, after the toolkit has
// let go of it. Returns why it could not start, or an empty text.
std::string StartVirtualScreen();

// Runs the test program's tests on a virtual screen (a GoogleTest environment, so nothing starts
// when the tests are only listed); every test fails when it cannot start.
void RunTestsOnVirtualScreen();
