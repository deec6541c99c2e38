// The second process of a two-process test: the same test program started again with a filter that
// picks the child's test, and the environment variables that tell that test what to do. A child test
// skips itself when its variables are missing, so a plain run of the program passes over it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using TChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// Starts the tests of this program that gtestFilter picks in a new process with environment set;
// the child's process id, or -1 when no process could be started.
inline pid_t StartChildTests(const std::string &gtestFilter, const TChildEnvironment &environment) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    for (const auto &[name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::string filter = "--gtest_filter=" + gtestFilter;
    char *args[] = {const_cast<char *>("/proc/self/exe"), filter.data(), nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
}

// Waits for a child started by StartChildTests: its exit status, 128 + the signal that ended it, or
// -1 when there was no child.
inline int WaitForChildTests(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunChildTests(const std::string &gtestFilter, const TChildEnvironment &environment) {
    return WaitForChildTests(StartChildTests(gtestFilter, environment));
}
