// The ordered locks: a wait leaves every one the thread holds and takes them back as they were, each
// counts how often it is taken from outside, and a request against the order ends the run naming
// both locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "Mrvlockorder.h"

namespace {

struct TThreeLocks {
    AnsiString FileName = "f.mrv";
    TMRVOrderedLock Session{TMRVLockRank::Session, "the session lock"};
    TMRVOrderedLock List{TMRVLockRank::OpenDatabases, "the list of open databases"};
    TMRVOrderedLock Data{TMRVLockRank::DatabaseData, "the lock of database data", &FileName};
};

// A file's data lock, MEMORY's and TEMP's beside the session lock.
struct TDataLocks {
    AnsiString FileName = "f.mrv", MemoryName = "MEMORY", TempName = "TEMP";
    TMRVOrderedLock Session{TMRVLockRank::Session, "the session lock"};
    TMRVOrderedLock File{TMRVLockRank::DatabaseData, "the lock of database data", &FileName};
    TMRVOrderedLock Memory{TMRVLockRank::MemoryData, "the lock of database data", &MemoryName};
    TMRVOrderedLock Temp{TMRVLockRank::TempData, "the lock of database data", &TempName};
};

// Runs work on a thread of its own; false when it has not ended within a bound far above its need.
bool EndsInTime(const std::function<void()> &work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        thread.detach();
    else
        thread.join();
    return ended;
}

} // namespace

TEST(OrderedLocks, AWaitLeavesEveryLockAndTakesThemBackAsTheyWere) {
    TThreeLocks locks;
    locks.Session.Enter();
    locks.List.Enter();
    locks.Data.Enter();
    locks.Data.Enter();
    std::atomic<bool> othersTookThem{false};
    MRVWaitOutsideLocks([&] {
        EXPECT_FALSE(MRVHoldsLock(locks.Data));
        // Another thread takes all three in order while this one waits.
        std::thread other([&] {
            for (TMRVOrderedLock *lock : {&locks.Session, &locks.List, &locks.Data})
                lock->Enter();
            for (TMRVOrderedLock *lock : {&locks.Data, &locks.List, &locks.Session})
                lock->Leave();
            othersTookThem = true;
        });
        other.join();
    });
    EXPECT_TRUE(othersTookThem);
    for (TMRVOrderedLock *lock : {&locks.Session, &locks.List, &locks.Data})
        EXPECT_TRUE(MRVHoldsLock(*lock)) << lock->Describe();
    // Entered twice before the wait, so twice after it.
    locks.Data.Leave();
    EXPECT_TRUE(MRVHoldsLock(locks.Data));
    locks.Data.Leave();
    locks.List.Leave();
    locks.Session.Leave();
    EXPECT_FALSE(MRVHoldsLock(locks.Session));
}

// A lock counts each take from outside it, by any thread, and each take back after a wait, but not
// an entry again by its holder: a reader that finds the count unchanged knows no one held it since.
TEST(OrderedLocks, TheCountOfTakesMovesWithEachTakeFromOutside) {
    TThreeLocks locks;
    TMRVOrderedLock &data = locks.Data;
    EXPECT_EQ(data.Takes(), 0);
    data.Enter();
    EXPECT_EQ(data.Takes(), 1);
    data.Enter();
    EXPECT_EQ(data.Takes(), 1);
    MRVWaitOutsideLocks([] {});
    EXPECT_EQ(data.Takes(), 2);
    data.Leave();
    data.Leave();
    EXPECT_EQ(data.Takes(), 2);
    std::thread([&] {
        data.Enter();
        data.Leave();
    }).join();
    EXPECT_EQ(data.Takes(), 3);
}

TEST(OrderedLocks, ALockHeldAlreadyMayBeTakenAgainUnderALaterOne) {
    TThreeLocks locks;
    locks.Session.Enter();
    locks.Data.Enter();
    locks.Session.Enter();
    locks.Session.Leave();
    locks.Data.Leave();
    locks.Session.Leave();
    EXPECT_FALSE(MRVHoldsLock(locks.Session));
}

TEST(OrderedLocks, AskingAgainstTheOrderEndsTheRunNamingBothLocks) {
    if (!MRVLockOrderCheckOn())
        GTEST_SKIP() << "the lock-order check runs in builds with assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TThreeLocks locks;
    EXPECT_DEATH(
        {
            locks.Data.Enter();
            locks.List.Enter();
        },
        "holds the lock of database data 'f.mrv' asks for the list of open databases");
    EXPECT_DEATH(
        {
            locks.List.Enter();
            locks.Session.Enter();
        },
        "holds the list of open databases asks for the session lock");
}

// A Leave by a thread that does not hold the lock never ends the holder's hold: where the order check
// runs it ends the run naming the lock.
TEST(OrderedLocks, ALeaveByAThreadThatDoesNotHoldTheLockEndsTheRun) {
    if (!MRVLockOrderCheckOn())
        GTEST_SKIP() << "the lock-order check runs in builds with assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TThreeLocks locks;
    EXPECT_DEATH(
        {
            locks.Data.Enter();
            std::thread other([&] { locks.Data.Leave(); });
            other.join();
        },
        "a thread that does not hold the lock of database data 'f.mrv' leaves it");
}

// Under the session lock a second data lock may be taken in any order: a file's under MEMORY's or
// TEMP's (a filter event or a subquery over the file while MEMORY's or TEMP's records are tested),
// MEMORY's under TEMP's. Without it only in rank order: a file's, then MEMORY's, then TEMP's.
TEST(OrderedLocks, ASecondDataLockAgainstItsRankIsTakenOnlyUnderTheSessionLock) {
    TDataLocks locks;
    const std::vector<std::vector<TMRVOrderedLock *>> orders = {{&locks.Memory, &locks.File},
                                                                {&locks.Temp, &locks.File},
                                                                {&locks.Temp, &locks.Memory},
                                                                {&locks.Temp, &locks.Memory, &locks.File}};
    for (const auto &order : orders) {
        locks.Session.Enter();
        for (TMRVOrderedLock *lock : order)
            lock->Enter();
        for (TMRVOrderedLock *lock : order)
            EXPECT_TRUE(MRVHoldsLock(*lock)) << lock->Describe();
        for (auto lock = order.rbegin(); lock != order.rend(); ++lock)
            (*lock)->Leave();
        locks.Session.Leave();
    }
    if (!MRVLockOrderCheckOn())
        return;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            locks.Memory.Enter();
            locks.File.Enter();
        },
        "holds the lock of database data 'MEMORY' asks for the lock of database data 'f.mrv'");
    EXPECT_DEATH(
        {
            locks.Temp.Enter();
            locks.Memory.Enter();
        },
        "holds the lock of database data 'TEMP' asks for the lock of database data 'MEMORY'");
}

// One thread takes a file's lock and then TEMP's, in rank order without the session lock; another,
// holding the session lock and TEMP's, asks for the file's against the rank in the same moment. Each
// waits for what the other holds: the one against the rank leaves its locks between tries, and both
// get through, every time.
TEST(OrderedLocks, TwoThreadsCrossingDataLocksBothGetThrough) {
    TDataLocks locks;
    constexpr int Rounds = 200;
    std::atomic<int> inRankOrder{0}, againstRank{0};
    const bool ended = EndsInTime([&] {
        std::thread first([&] {
            for (int round = 0; round < Rounds; ++round) {
                locks.File.Enter();
                std::this_thread::yield();
                locks.Temp.Enter();
                ++inRankOrder;
                locks.Temp.Leave();
                locks.File.Leave();
            }
        });
        std::thread second([&] {
            for (int round = 0; round < Rounds; ++round) {
                locks.Session.Enter();
                locks.Temp.Enter();
                std::this_thread::yield();
                locks.File.Enter();
                EXPECT_TRUE(MRVHoldsLock(locks.Temp));
                EXPECT_TRUE(MRVHoldsLock(locks.Session));
                ++againstRank;
                locks.File.Leave();
                locks.Temp.Leave();
                locks.Session.Leave();
            }
        });
        first.join();
        second.join();
    });
    ASSERT_TRUE(ended) << "the two threads wait for each other";
    EXPECT_EQ(inRankOrder, Rounds);
    EXPECT_EQ(againstRank, Rounds);
}

// A thread that took a file's lock against the rank under TEMP's waits outside its locks; meanwhile
// another thread takes the file's lock and then, in rank order, TEMP's. Taking its locks back in rank
// order, the first waits for the file's lock before it takes TEMP's again: both get through.
TEST(OrderedLocks, AWaitTakesLocksTakenAgainstTheRankBackInRankOrder) {
    TDataLocks locks;
    const bool ended = EndsInTime([&] {
        locks.Session.Enter();
        locks.Temp.Enter();
        locks.File.Enter();
        std::atomic<bool> otherHoldsFile{false};
        std::thread other;
        MRVWaitOutsideLocks([&] {
            other = std::thread([&] {
                locks.File.Enter();
                otherHoldsFile = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                locks.Temp.Enter();
                locks.Temp.Leave();
                locks.File.Leave();
            });
            while (!otherHoldsFile)
                std::this_thread::yield();
        });
        EXPECT_TRUE(MRVHoldsLock(locks.File));
        EXPECT_TRUE(MRVHoldsLock(locks.Temp));
        locks.File.Leave();
        locks.Temp.Leave();
        locks.Session.Leave();
        other.join();
    });
    ASSERT_TRUE(ended) << "the wait's end and the other thread wait for each other";
}
