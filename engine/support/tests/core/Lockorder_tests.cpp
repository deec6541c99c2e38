// The ordered locks: a wait leaves every one the thread holds and takes them back as they were, each
// counts how often it is taken from outside, and a request against the order ends the run naming
// both locks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Mrvlockorder.h"

namespace {

struct TThreeLocks {
    AnsiString FileName = "f.mrv";
    TMRVOrderedLock Session{TMRVLockRank::Session, "the session lock"};
    TMRVOrderedLock List{TMRVLockRank::OpenDatabases, "the list of open databases"};
    TMRVOrderedLock Data{TMRVLockRank::DatabaseData, "the lock of database data", &FileName};
};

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
