// Fixture of the thread tests.

#include "Threadtestutil.h"

#include "Soak.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain_errors.h"

namespace {
// Numbers the folders of the fixtures in one process; the process id in the folder's name keeps
// test processes that run side by side apart.
std::atomic<int> DirCounter{0};
}

// Number 3 gives "session3" and "db3". The components find each other by these names, so sessions
// alive at the same time need different numbers.
TThreadSession::TThreadSession(int number, const AnsiString &file, bool multiUser)
    : FSessionName("session" + std::to_string(number)), FDatabaseName("db" + std::to_string(number)) {
    FSession = std::make_unique<TMRVSession>();
    FSession->SetSessionName(FSessionName);
    FDatabase = std::make_unique<TMRVDatabase>();
    FDatabase->SetSessionName(FSessionName);
    FDatabase->SetDatabaseName(FDatabaseName);
    FDatabase->SetDatabaseFileName(file);
    FDatabase->MultiUser = multiUser;
    FDatabase->Open();
    FQuery = std::make_unique<TMRVQuery>();
    FQuery->SetSessionName(FSessionName);
    FQuery->SetDatabaseName(FDatabaseName);
}

// Takes down in reverse order of building: the query refers to the database by name, and both
// refer to the session.
TThreadSession::~TThreadSession() {
    FQuery.reset();
    FDatabase.reset();
    FSession.reset();
}

Integer TThreadSession::Exec(const AnsiString &text) {
    FQuery->Close();
    FQuery->SQL().SetText(text);
    FQuery->ExecSQL();
    return FQuery->GetRowsAffected();
}

Integer TThreadSession::Scalar(const AnsiString &text) {
    FQuery->Close();
    FQuery->SQL().SetText(text);
    FQuery->Open();
    // Read before Close, while the result is still open; the statement must yield a row.
    Integer value = FQuery->Fields()[0]->AsInteger();
    FQuery->Close();
    return value;
}

void TThreadSession::InTransaction(const std::function<void()> &work, bool keep) {
    // Stands outside the try: when the start itself is refused, there is no transaction of this
    // call to roll back.
    FDatabase->StartTransaction();
    try {
        work();
    } catch (...) {
        // Ends the transaction before the exception leaves, so that a caller that retries can
        // start a new one on the same session.
        FDatabase->Rollback();
        throw;
    }
    if (keep)
        FDatabase->Commit();
    else
        FDatabase->Rollback();
}

// Work is run from its beginning on each try, so it must leave nothing behind when it is refused.
// 200 tries have 199 pauses of 5 ms between them, about one second besides the time spent in work.
void TThreadSession::UntilNotLocked(const std::function<void()> &work) {
    constexpr int Tries = 200;
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const EMRVEngineError &e) {
            // A record or table lock of another session outlasted the engine's retries.
            const bool lockRefused = e.ErrorCode == -12 || e.ErrorCode == -13;
            if (!lockRefused || attempt == Tries)
                throw;
        } catch (const EMRVException &e) {
            // On a single-user file: another session has a transaction open.
            if (e.NativeError != MRVErrorOtherSessionInTransaction || attempt == Tries)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The clock is read only between rounds, so a step is never cut short. With steps of 500 ms,
// rounds start at 0, 500 and 1000 ms: the third runs although 800 ms have passed, because at least
// three must.
void ForSpan(const std::function<void(int)> &step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    for (int round = 0; round < 3 || std::chrono::steady_clock::now() < end; ++round)
        step(round);
}

void OpenAndClose(TThreadSession &own, const AnsiString &file, bool multiUser) {
    TMRVDatabase database;
    database.SetSessionName(own.SessionName());
    database.SetDatabaseName("opened");
    database.SetDatabaseFileName(file);
    database.MultiUser = multiUser;
    database.Open();
    database.Close();
}

// The scale is static, so it holds for the sessions of all threads: set it before they start and
// keep the scope until they are joined.
TShortLockWaits::TShortLockWaits(Integer percent)
    : FSaved(std::exchange(TMRVLocalCursor::LockDelayScalePercent, percent)) {}

TShortLockWaits::~TShortLockWaits() {
    TMRVLocalCursor::LockDelayScalePercent = FSaved;
}

void ThreadTest::SetUp() {
    MRVComponentsStartup();
    Dir = std::filesystem::temp_directory_path() /
          ("mrv_threads_" + std::to_string(::getpid()) + "_" + std::to_string(DirCounter++));
    // An earlier process with the same id may have left a folder of this name, as the counter
    // starts at 0 in each process.
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    File = (Dir / "threads.mrv").string();
    {
        TMRVDatabase maker;
        maker.SetDatabaseName("maker");
        maker.SetDatabaseFileName(File);
        maker.CreateDatabase();
    }
    // RunThreads numbers its threads from 1, so 0 keeps the names of this session apart from
    // theirs.
    Main = std::make_unique<TThreadSession>(0, File, MultiUser());
}

void ThreadTest::TearDown() {
    // The session lets go of the file before the folder is removed.
    Main.reset();
    if (Session != nullptr)
        Session->DropConnections();
    // With an error code the removal reports a failure here instead of throwing out of the
    // teardown.
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
}

// FThread is the last member declared, so whatever Watch reads is built before the thread starts.
// No steps are watched here: only the whole bound counts.
TWatchdog::TWatchdog(std::chrono::seconds bound) : FThread([this, bound] { Watch(bound); }) {}

// Each thread's stillness counts from this moment, so one that never makes a first step is caught
// too.
TWatchdog::TWatchdog(std::chrono::seconds bound, int threads, std::chrono::seconds stillBound)
    : FStillBound(stillBound), FLastSteps(static_cast<std::size_t>(threads), TClock::now()),
      FThreadsDone(static_cast<std::size_t>(threads), false), FThread([this, bound] { Watch(bound); }) {}

// Threads count from 1, as in RunThreads; a number outside the watched range makes at() throw.
void TWatchdog::Step(int thread) {
    std::lock_guard lock(FLock);
    FLastSteps.at(static_cast<std::size_t>(thread - 1)) = TClock::now();
}

void TWatchdog::Done(int thread) {
    std::lock_guard lock(FLock);
    FThreadsDone.at(static_cast<std::size_t>(thread - 1)) = true;
}

void TWatchdog::FailWhenAllStill(std::chrono::seconds allStillBound) {
    std::lock_guard lock(FLock);
    FAllStillBound = allStillBound;
}

// Holds FLock except while it waits at the end of each pass, so a pass sees steps and done marks
// that do not change under it.
void TWatchdog::Watch(std::chrono::seconds bound) {
    const auto end = TClock::now() + bound;
    std::unique_lock lock(FLock);
    while (!FFinished) {
        const auto now = TClock::now();
        // Stays true only if each working thread is over the bound: with a bound of 10 s, threads
        // still for 12 and 11 s stop the process, 12 and 3 s do not.
        bool allStill = FAllStillBound.count() > 0;
        bool anyWorking = false;
        for (std::size_t i = 0; i < FLastSteps.size(); ++i) {
            if (FThreadsDone[i])
                continue;
            // Without this, allStill would remain true once all threads are done, and the process
            // would be aborted after its work.
            anyWorking = true;
            allStill = allStill && now - FLastSteps[i] > FAllStillBound;
        }
        if (allStill && anyWorking) {
            std::fprintf(stderr, "watchdog: no thread made a step for %lld s: the process stands still\n",
                         static_cast<long long>(FAllStillBound.count()));
            // abort() need not flush open streams, so the message is pushed out first.
            std::fflush(stderr);
            std::abort();
        }
        for (std::size_t i = 0; i < FLastSteps.size(); ++i)
            if (!FThreadsDone[i] && now - FLastSteps[i] > FStillBound) {
                std::fprintf(
                    stderr, "watchdog: thread %zu made no step for %lld s: it waits for what another holds\n",
                    i + 1, static_cast<long long>(FStillBound.count()));
                std::fflush(stderr);
                std::abort();
            }
        if (now >= end) {
            std::fprintf(stderr, "watchdog: the test did not end within %lld s: a deadlock\n",
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
        }
        // Waiting releases the lock, which lets Step and Done in. Without watched steps one wait
        // reaches to the end; with them a pass every 100 ms finds a still thread soon after its
        // bound. An early wake only causes another pass.
        FDone.wait_for(lock, FLastSteps.empty() ? end - now : std::chrono::milliseconds(100));
    }
}

TWatchdog::~TWatchdog() {
    {
        // Set under the lock, the flag cannot slip in between Watch's test of it and its wait,
        // where the notification would be lost. The lock is released before the join, as Watch
        // needs it to return.
        std::lock_guard lock(FLock);
        FFinished = true;
    }
    FDone.notify_all();
    FThread.join();
}

void ThreadTest::WaitOrAbort(std::vector<std::thread> &threads) {
    // A hang would otherwise hold the whole test run: the process ends with a message instead. A
    // campaign's threads run for the soak's minutes in its long form, so the bound grows by them.
    TWatchdog watchdog(std::chrono::seconds(60) + std::chrono::duration_cast<std::chrono::seconds>(
                                                      IveldaSoak::Duration(std::chrono::seconds(0))));
    for (std::thread &thread : threads)
        thread.join();
}

void ThreadTest::RunThreads(int count, const std::function<void(int)> &work) {
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it; the other captures are
    // references to locals, valid because WaitOrAbort joins every thread before this method
    // returns.
    for (int n = 1; n <= count; ++n)
        threads.emplace_back([&, n] {
            // An exception that left the thread's function would terminate the process, so its
            // text is kept for the calling thread.
            try {
                work(n);
            } catch (const Exception &e) {
                std::lock_guard guard(failuresLock);
                failures.push_back("thread " + std::to_string(n) + ": " + e.Message().c_str());
            } catch (const std::exception &e) {
                std::lock_guard guard(failuresLock);
                failures.push_back("thread " + std::to_string(n) + ": " + e.what());
            }
        });
    WaitOrAbort(threads);
    // All threads are joined by now, so the list is read without the lock, and each kept failure
    // is reported.
    for (const std::string &failure : failures)
        ADD_FAILURE() << failure;
}
