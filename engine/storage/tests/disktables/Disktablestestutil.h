// Shared fixture of the disk-table tests: a temporary folder, lock waits counted instead of slept,
// and child-process helpers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Disktablescursor.h"

#define EXPECT_MRV_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception, expected " << (code);                                            \
        } catch (const EMRVException &e) {                                                                   \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                 \
        }                                                                                                    \
    } while (0)

// The disk tables' fixture: a folder of its own and fast retries.
class DiskTableTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return Dir + "/" + name; }
    // A new database data for a file (created when create is set).
    std::unique_ptr<TMRVDiskDatabaseData> NewDatabase(const std::string &name, bool create = true,
                                                      Cardinal slots = 500);

public:
    static int Sleeps;

protected:
    std::string Dir;
    TMRVRetrySettings SavedSettings;
    TMRVSleepProc SavedSleep = nullptr;
};

// One process's connection to a database file: its own database data, a connected session and a
// cursor on table T.
struct TTestConnection {
    explicit TTestConnection(const std::string &file, bool multiUser = true) {
        Data = std::make_unique<TMRVDiskDatabaseData>();
        Data->DatabaseName = file;
        Session = std::make_unique<TDiskTestSession>(Data.get(), multiUser);
        Session->SetConnected(true);
        Cursor = std::make_unique<TDiskTestCursor>(Session.get());
    }
    ~TTestConnection() {
        Cursor.reset();
        Session.reset();
    }
    std::unique_ptr<TMRVDiskDatabaseData> Data;
    std::unique_ptr<TDiskTestSession> Session;
    std::unique_ptr<TDiskTestCursor> Cursor;
};

// A forked child that runs body; parent and child hand turns to each other through two pipes.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()> &body);
    ~ChildProcess();
    bool WaitSignal(); // false when the child ended without signalling
    void Signal();
    int Finish(); // closes the pipes and returns the child's exit code

    // Inside the child.
    static void SignalParent();
    static void WaitParent();

private:
    int Pid = -1;
    int ToChild[2] = {-1, -1};
    int FromChild[2] = {-1, -1};
    static int ReadFd;
    static int WriteFd;
};

// Runs body in a forked child; the child's exit code is body's result (an exception gives 99).
int RunInChild(const std::function<int()> &body);

// The database repair as the component layer does it: the table of file validated and repaired (read
// with header errors suppressed), then copied row by row into a fresh file, whose table createTable
// makes, that takes the old one's name. copyRow sets one new row from the row read. Answers the
// repair log.
AnsiString RepairByCopy(const std::string &file, const std::function<void(TDiskTestSession &)> &createTable,
                        const std::function<void(TDiskTestCursor &, TDiskTestCursor &)> &copyRow);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
