// Shared fixture of the storage tests: a temporary folder, fast retry settings (lock waits are
// counted, never slept), a fresh database with its system files, and helpers for child processes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Mrvdiskengine.h"
#include "Mrvexcept.h"

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return Dir + "/" + name; }

    // A new database with the system directory, a sessions file of slotCount slots and an empty
    // table list, all applied. Returns the page manager (open, single-user, read-write).
    std::unique_ptr<TMRVDiskPageManager> CreateDatabase(const std::string &name, Integer slotCount = 500,
                                                        const TMRVPassword &password = {});
    std::unique_ptr<TMRVDiskPageManager> OpenDatabase(const std::string &name, bool multiUser,
                                                      bool exclusive = false,
                                                      const TMRVPassword &password = {});

public:
    static int Sleeps;
    static Cardinal SleepMin, SleepMax;

protected:
    std::string Dir;
    TMRVRetrySettings SavedSettings;
    TMRVSleepProc SavedSleep = nullptr;
};

// Expects statement to raise EMRVException with that native error code.
#define EXPECT_MRV_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception, expected " << (code);                                            \
        } catch (const EMRVException &e) {                                                                   \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                 \
        }                                                                                                    \
    } while (0)

// Runs body in a forked child; the child's exit code is body's result (an exception gives 99).
int RunInChild(const std::function<int()> &body);

// A child process that runs body, signals readiness through a pipe, and waits for the parent's
// "go" before it ends (so that it holds its locks meanwhile).
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()> &body);
    ~ChildProcess();
    bool WaitReady(); // false when the child ended or failed before signalling
    int Finish();     // tells the child to end and returns its exit code

private:
    int Pid = -1;
    int ToChild[2] = {-1, -1};
    int FromChild[2] = {-1, -1};
};

// Inside a ChildProcess body: signal the parent and wait until it says go.
void ChildSignalReadyAndWait();

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
