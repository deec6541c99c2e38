// The engine's ordered locks: the process-wide session lock, the list of open databases and each
// database data's lock. A thread takes them in that order (docs/threads.md); each thread knows which
// it holds, so that a wait for another session can leave them all while it sleeps, and so that a
// request against the order is reported at once instead of ending in a deadlock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "Rtltypes.h"

// The place of a lock in the order: a thread that holds a lock of one rank never asks for a lock of
// the same or a lower rank that it does not hold already. A database file's data, the in-memory
// database's and the temporary database's each have a rank of their own, and are the data locks: a
// thread that holds the session lock may take a second data lock in any order (the code a record's
// test runs under one: a filter event, a subquery on the outer row); without it only in rank order.
enum class TMRVLockRank { Session = 1, OpenDatabases = 2, DatabaseData = 3, MemoryData = 4, TempData = 5 };

// A re-entrant lock with a place in the order. While the order check is on (builds with assertions),
// a thread that asks for it against the order is stopped before it waits: the process ends with a
// message naming both locks, or, where MRVLockOrderViolationsRaise was called, the request raises
// EMRVException (MRVErrorLockOrderViolated) with that message and the lock is not taken.
class TMRVOrderedLock {
public:
    // What and name say what the lock guards in a report ("the lock of database data", the file
    // name); name is borrowed and may change while the lock lives.
    TMRVOrderedLock(TMRVLockRank rank, const char *what, const AnsiString *name = nullptr);
    // Only before the lock is first taken.
    void SetRank(TMRVLockRank rank) { FRank = rank; }
    TMRVOrderedLock(const TMRVOrderedLock &) = delete;
    TMRVOrderedLock &operator=(const TMRVOrderedLock &) = delete;

    void Enter();
    // REQUIRES: the calling thread holds the lock.
    void Leave();
    // Lockable names, for std::lock_guard.
    void lock() { Enter(); }
    void unlock() { Leave(); }

    TMRVLockRank Rank() const { return FRank; }
    // How many times a thread has taken the lock from outside it (entries again by its holder are not
    // counted). Read without the lock: while the count stands and the reader does not hold the lock,
    // no thread has held it since the count was read under it, so nothing it guards has changed.
    Int64 Takes() const { return FTakes.load(std::memory_order_acquire); }
    // "the session lock", "the lock of database data 'f.mrv'".
    AnsiString Describe() const;

private:
    friend class TMRVLocksLeftForWait;
    // Whether the calling thread asks for this lock against a data lock's rank, which only the holder
    // of the session lock may; a request against the order is reported here.
    bool CheckOrder() const;
    void TakeMutex();
    // Taken once by its holder, however often the holder enters the lock: the thread's list of held
    // locks counts the entries, so an entry again costs no atomic operation.
    std::mutex FMutex;
    // Written only by the holder, under FMutex.
    std::atomic<Int64> FTakes{0};
    void NoteTaken() { FTakes.store(FTakes.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    TMRVLockRank FRank;
    const char *FWhat;
    const AnsiString *FName;
};

// Whether the order check runs in this build (it does where assertions do).
bool MRVLockOrderCheckOn();

// From now on a request against the order raises instead of ending the process: the program calls it
// at its start, so that a missed path fails one call of the user's instead of ending the program with
// unsaved work; test programs keep the end, which no caller can swallow.
void MRVLockOrderViolationsRaise();

// Whether the calling thread holds the lock.
bool MRVHoldsLock(const TMRVOrderedLock &lock);

// Runs wait with every ordered lock the calling thread holds given back, and takes them again
// afterwards in the order of their ranks (one rank's in the order first taken), each entered as often
// as before, also when wait raises: a session that sleeps while it waits for another keeps nothing that the
// other may need.
void MRVWaitOutsideLocks(const std::function<void()> &wait);

// Sleeps for milliseconds outside every ordered lock of the thread (MRVWaitOutsideLocks).
void MRVPauseOutsideLocks(Cardinal milliseconds);

// Calls tryLock up to tries times until it answers true, pausing pauseMs between tries outside every
// ordered lock of the thread.
template <class TryLock> bool MRVRetryOutsideLocks(Integer tries, Cardinal pauseMs, TryLock tryLock) {
    for (Integer attempt = 0; attempt < tries; ++attempt) {
        if (tryLock())
            return true;
        if (attempt + 1 < tries)
            MRVPauseOutsideLocks(pauseMs);
    }
    return false;
}
