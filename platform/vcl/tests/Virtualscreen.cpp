// The virtual X server of the drag tests (Virtualscreen.h).
#include "Virtualscreen.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Reads the display number the server writes once it takes connections; empty on failure or after
// 20 seconds.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    for (int waited = 0; waited < 200;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            return {};
        if (polled <= 0) {
            ++waited;
            continue;
        }
        char c = 0;
        if (read(fd, &c, 1) <= 0)
            return {}; // the server ended
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

class TVirtualScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(StartVirtualScreen(), ""); }
};

} // namespace

std::string StartVirtualScreen() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the test program
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO); // keeps no hold on the test runner's output
        dup2(quiet, STDERR_FILENO);
        fcntl(fds[1], F_SETFD, 0); // the server writes its display number here
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const std::string number = pid > 0 ? ReadDisplayNumber(fds[0]) : std::string();
    close(fds[0]);
    if (number.empty())
        return "the virtual X server (Xvfb, package xvfb) did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return {};
}

void RunTestsOnVirtualScreen() {
    ::testing::AddGlobalTestEnvironment(new TVirtualScreenEnvironment); // GoogleTest owns it
}
