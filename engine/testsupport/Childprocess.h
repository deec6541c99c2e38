// The second process of a two-process test: the same test program started again with a filter that
// picks the child's test, and the environment variables that tell that test what to do. A child test
// skips itself when its variables are missing, so a plain run of the program passes over it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using TChildEnvironment = std::vector<std::pair<std::string, std::string>>;

namespace ChildTestsDetail {

// The children StartChildTests started and not yet waited for: only they write a report.
inline std::mutex Guard;
inline std::set<pid_t> Started;

// Where the child with this process id writes GoogleTest's report of what it ran.
inline std::string ReportPath(pid_t parent, pid_t child) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ivelda-child-" + std::to_string(parent) + "-" +
           std::to_string(child) + ".json";
}

// How many tests the report says ran to their end, passed or failed; -1 when there is no report. A
// test that skipped itself, or a disabled one the filter names, is listed but did not run.
inline int TestsRunInReport(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        return -1;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string completed = "\"result\": \"COMPLETED\"";
    int count = 0;
    for (auto at = text.find(completed); at != std::string::npos; at = text.find(completed, at + 1))
        ++count;
    return count;
}

} // namespace ChildTestsDetail

// Exit status of a child that ended well but ran no test (its filter matched nothing, named a disabled
// test, or its test skipped itself), so the work the parent waited for was never done.
constexpr int ChildRanNoTest = 125;

// Starts the tests of this program that gtestFilter picks in a new process with environment set;
// the child's process id, or -1 when no process could be started. The child runs the whole filter
// even when this run is one shard of several (GoogleTest would otherwise give it only its share).
inline pid_t StartChildTests(const std::string &gtestFilter, const TChildEnvironment &environment) {
    std::lock_guard hold(ChildTestsDetail::Guard);
    const pid_t child = fork();
    if (child > 0)
        ChildTestsDetail::Started.insert(child);
    if (child != 0)
        return child;
    for (const char *name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        unsetenv(name);
    for (const auto &[name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::string filter = "--gtest_filter=" + gtestFilter;
    std::string output = "--gtest_output=json:" + ChildTestsDetail::ReportPath(getppid(), getpid());
    char *args[] = {const_cast<char *>("/proc/self/exe"), filter.data(), output.data(), nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
}

// Waits for a child: its exit status, 128 + the signal that ended it, -1 when there was no child,
// or ChildRanNoTest when a child of StartChildTests ended well without running a test.
inline int WaitForChildTests(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    bool reports = false;
    {
        std::lock_guard hold(ChildTestsDetail::Guard);
        reports = ChildTestsDetail::Started.erase(child) > 0;
    }
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!reports)
        return result;
    const std::string report = ChildTestsDetail::ReportPath(getpid(), child);
    const int tests = ChildTestsDetail::TestsRunInReport(report);
    std::remove(report.c_str());
    return result == 0 && tests <= 0 ? ChildRanNoTest : result;
}

inline int RunChildTests(const std::string &gtestFilter, const TChildEnvironment &environment) {
    return WaitForChildTests(StartChildTests(gtestFilter, environment));
}
