// Fixture of the thread tests: one database file in a temporary folder, and for each thread a
// session of its own with a database component and a query on that file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlquery.h"

// A whole number as SQL text.
inline AnsiString Number(Integer value) {
    return AnsiString(std::to_string(value).c_str());
}

// Ends the process with a message when its scope outlives Bound, or, when it watches steps, when a
// thread goes longer than StillBound without one: a deadlock, or a wait that holds others, fails the
// run instead of holding it.
class TWatchdog {
public:
    explicit TWatchdog(std::chrono::seconds bound);
    // Threads 1 .. threads note their steps (Step); none may be still for longer than stillBound.
    TWatchdog(std::chrono::seconds bound, int threads, std::chrono::seconds stillBound);
    ~TWatchdog();
    TWatchdog(const TWatchdog &) = delete;
    TWatchdog &operator=(const TWatchdog &) = delete;

    void Step(int thread);
    // The thread has done its work: it no longer counts as still.
    void Done(int thread);
    // Also ends the process when every thread not yet done has made no step for allStillBound: the
    // whole process stands still, though no single thread has reached its own bound yet.
    void FailWhenAllStill(std::chrono::seconds allStillBound);

private:
    using TClock = std::chrono::steady_clock;
    void Watch(std::chrono::seconds bound);
    std::mutex FLock;
    std::condition_variable FDone;
    bool FFinished = false;
    std::chrono::seconds FStillBound{0};
    std::chrono::seconds FAllStillBound{0};     // 0: not watched
    std::vector<TClock::time_point> FLastSteps; // by thread - 1
    std::vector<bool> FThreadsDone;             // by thread - 1
    std::thread FThread;
};

// One thread's own session, database component and query, all named after the thread's number.
class TThreadSession {
public:
    TThreadSession(int number, const AnsiString &file, bool multiUser);
    ~TThreadSession();
    TThreadSession(const TThreadSession &) = delete;
    TThreadSession &operator=(const TThreadSession &) = delete;

    // Runs a statement that returns no rows; the rows it affected.
    Integer Exec(const AnsiString &text);
    // Runs a query and answers the first column of its one row as an integer.
    Integer Scalar(const AnsiString &text);
    // Runs Work in a transaction of this session's database: committed when it ends, rolled back
    // when it raises or when Keep is false.
    void InTransaction(const std::function<void()> &work, bool keep = true);
    // Runs Work again while it is refused because another session holds a lock it needs (the
    // engine's own retries ran out) or, on a single-user file, has a transaction open; up to a
    // bound; other failures pass through.
    static void UntilNotLocked(const std::function<void()> &work);
    const AnsiString &DatabaseName() const { return FDatabaseName; }
    const AnsiString &SessionName() const { return FSessionName; }
    TMRVDatabase &Database() { return *FDatabase; }

private:
    AnsiString FSessionName, FDatabaseName;
    std::unique_ptr<TMRVSession> FSession;
    std::unique_ptr<TMRVDatabase> FDatabase;
    std::unique_ptr<TMRVQuery> FQuery;
};

// Runs Step(round) again and again for a short span (longer in a plain build than a sanitised one
// only through the speed of each step), at least a few rounds.
void ForSpan(const std::function<void(int)> &step);

// Waits until Done answers true, polling every 5 ms, up to 20 s (enough under sanitizers on a loaded
// machine).
inline bool WaitUntil(const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Binds the closed table component t to table Table of the session's database.
inline void BindTable(TMRVTable &t, TThreadSession &session, const AnsiString &table) {
    t.SetSessionName(session.SessionName());
    t.SetDatabaseName(session.DatabaseName());
    t.SetTableName(table);
}

// Whether table Table has a field named Field, read through a table component of the session.
inline bool TableHasField(TThreadSession &session, const AnsiString &table, const AnsiString &field) {
    TMRVTable t;
    BindTable(t, session, table);
    t.Open();
    const bool has = t.FindField(field) != nullptr;
    t.Close();
    return has;
}

// Opens and closes a database component of the session on the file.
void OpenAndClose(TThreadSession &own, const AnsiString &file, bool multiUser);

// Runs work once: false when it is refused because another session or process holds what it needs
// (isBusy), any other refusal is raised.
inline bool DoneUnlessBusy(const std::function<bool(const EMRVException &)> &isBusy,
                           const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (const EMRVException &e) {
        if (!isBusy(e))
            throw;
        return false;
    }
}

// Runs work again while it is refused because another session or process holds what it needs (at
// most 2,000 tries, 2 ms apart); isBusy tells such a refusal, any other is raised, as is the last
// try's.
inline void RetryWhileBusy(const std::function<bool(const EMRVException &)> &isBusy,
                           const std::function<void()> &work) {
    for (int attempt = 1; attempt < 2000; ++attempt) {
        if (DoneUnlessBusy(isBusy, work))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    work();
}

// The working directory for a scope: a database file named in SQL stays inside it.
class TWorkingDirectory {
public:
    explicit TWorkingDirectory(const std::filesystem::path &dir) : FSaved(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~TWorkingDirectory() { std::filesystem::current_path(FSaved); }
    TWorkingDirectory(const TWorkingDirectory &) = delete;
    TWorkingDirectory &operator=(const TWorkingDirectory &) = delete;

private:
    std::filesystem::path FSaved;
};

// The delays of the engine's lock waits cut to Percent for one scope: the tries stay.
class TShortLockWaits {
public:
    explicit TShortLockWaits(Integer percent);
    ~TShortLockWaits();
    TShortLockWaits(const TShortLockWaits &) = delete;
    TShortLockWaits &operator=(const TShortLockWaits &) = delete;

private:
    Integer FSaved;
};

class ThreadTest : public ::testing::TestWithParam<bool> {
public:
    // Runs Work(n) on Count threads at once and waits for them all; the first failure of a thread
    // (an exception's text) fails the test. Threads still at work after a minute stand in a
    // deadlock: the process is aborted.
    static void RunThreads(int count, const std::function<void(int)> &work);
    static void WaitOrAbort(std::vector<std::thread> &threads);

protected:
    void SetUp() override;
    void TearDown() override;
    bool MultiUser() const { return GetParam(); }

    std::filesystem::path Dir;
    AnsiString File;
    // The main thread's session, for setting up and checking.
    std::unique_ptr<TThreadSession> Main;
};
