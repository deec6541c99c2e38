// Runs a test's steps as a user whom file rights bind. The superuser may write anywhere, so under it
// (as in CI) the steps run in a child process that hands the working folder to the unprivileged user
// "nobody" and then becomes that user; its failures are reported there and fail the test here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

inline void RunWithoutSuperuser(const std::function<void()> &steps) {
    if (geteuid() != 0) {
        steps();
        return;
    }
    // The child hands the whole working folder to "nobody": never anything but a test's own folder
    // under the temporary directory (a test that failed before it changed folders would hand over
    // the tree it was started in).
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    const std::filesystem::path inTemp =
        workingFolder.lexically_relative(std::filesystem::temp_directory_path());
    ASSERT_FALSE(inTemp.empty() || inTemp == "." || *inTemp.begin() == "..")
        << "the working folder " << workingFolder << " is not a test's own temporary folder";
    constexpr uid_t Nobody = 65534;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "no child process";
    if (child == 0) {
        std::error_code error;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(".", error))
            if (chown(entry.path().c_str(), Nobody, Nobody) != 0)
                _exit(3);
        if (chown(".", Nobody, Nobody) != 0 || setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 ||
            setuid(Nobody) != 0 || geteuid() == 0)
            _exit(3);
        steps();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 3) << "the working folder could not be handed to the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the steps failed as an unprivileged user (see above)";
}
