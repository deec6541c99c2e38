// The right to write a single-user file, which a statement takes before it reads and keeps to its
// end: sessions of one process get it in the order they asked for it, a session looping short
// statements never starves one that waits, and a wait that never ends is still refused (20311).
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Mrvdiskengine_database.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Soak.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr Integer RefusedForOtherSession = 20311;

// A single-user file (the right is a multi-user file's table write lock there) with t (k, v) of 50
// rows and an empty r (k).
class WriteRightTest : public ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        Main->Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
        Main->Exec("CREATE TABLE r (k INTEGER)");
        Main->InTransaction([&] {
            for (Integer k = 1; k <= 50; ++k)
                Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", 0)");
        });
    }

    // How many sessions wait for the file's right to write now.
    Integer WritersWaiting() {
        auto *data = dynamic_cast<TMRVDiskDatabaseData *>(Main->Database().Handle()->DatabaseData);
        return data ? data->WritersWaiting() : -1;
    }
    // Waits until Count sessions wait for the right, up to 20 s.
    bool WaitForWriters(Integer count) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (WritersWaiting() != count) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

} // namespace

// The main session's transaction keeps the right; a first and then a second session ask for it; the
// main session commits and at once runs a statement of its own. The right goes to the first, then
// the second, then the main session's statement: r's one row ends as ((1) * 10) + 1, not in any
// other order's value (the main session asking last but running first left 10 or 1).
TEST_P(WriteRightTest, TheRightGoesToWaitersInTheOrderTheyAsked) {
    Main->Database().StartTransaction();
    Main->Exec("UPDATE t SET v = 1 WHERE k = 1");
    std::vector<std::thread> waiters;
    const char *statements[] = {"INSERT INTO r VALUES (1)", "UPDATE r SET k = k * 10"};
    Integer changed[2] = {-1, -1};
    for (int n = 0; n < 2; ++n) {
        waiters.emplace_back([&, n] {
            TThreadSession own(n + 1, File, false);
            try {
                changed[n] = own.Exec(statements[n]);
            } catch (const EMRVException &e) {
                ADD_FAILURE() << statements[n] << ": " << e.Message();
            }
        });
        // The next asks only once this one waits.
        EXPECT_TRUE(WaitForWriters(n + 1));
    }
    Main->Database().Commit();
    const Integer mainChanged = Main->Exec("UPDATE r SET k = k + 1");
    for (std::thread &waiter : waiters)
        waiter.join();
    EXPECT_EQ(changed[0], 1);
    EXPECT_EQ(changed[1], 1);
    EXPECT_EQ(mainChanged, 1);
    EXPECT_EQ(Main->Scalar("SELECT SUM(k) FROM r"), 11);
    EXPECT_EQ(WritersWaiting(), 0);
}

// A change of definitions waits in line for the right as a change of rows does: CREATE INDEX asked
// while another session's transaction is open goes through once it commits (it was refused at once,
// and under a stream of short statements never found the file free).
TEST_P(WriteRightTest, AnIndexChangeWaitsInLineForTheRight) {
    Main->Database().StartTransaction();
    Main->Exec("UPDATE t SET v = 1 WHERE k = 1");
    std::thread indexer([&] {
        TThreadSession own(1, File, false);
        try {
            own.Exec("CREATE INDEX tv ON t (v)");
        } catch (const EMRVException &e) {
            ADD_FAILURE() << "CREATE INDEX: " << e.Message();
        }
    });
    EXPECT_TRUE(WaitForWriters(1));
    Main->Database().Commit();
    indexer.join();
    EXPECT_EQ(Main->Exec("DROP INDEX t.tv"), 0) << "the index was not made";
    EXPECT_EQ(WritersWaiting(), 0);
}

// A transaction that stays open keeps the right: each waiter, the first and the one behind it, is
// refused with 20311 once its wait is over, within a bound, having changed nothing; their places are
// given up, so that once the transaction ends the next statement goes at once.
TEST_P(WriteRightTest, WaitersAreRefusedWhenTheRightNeverComes) {
    Main->Database().StartTransaction();
    Main->Exec("UPDATE t SET v = 1 WHERE k = 1");
    struct TWaiter {
        const char *Statement;
        Integer Code = 0;
        double Seconds = 0;
    };
    TWaiter waiters[] = {{"DELETE FROM r"}, {"INSERT INTO r SELECT k FROM t"}};
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n) {
        threads.emplace_back([&, n] {
            TThreadSession own(n + 1, File, false);
            const auto start = Clock::now();
            try {
                own.Exec(waiters[n].Statement);
            } catch (const EMRVException &e) {
                waiters[n].Code = e.NativeError;
            }
            waiters[n].Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const TWaiter &waiter : waiters) {
        SCOPED_TRACE(waiter.Statement);
        EXPECT_EQ(waiter.Code, RefusedForOtherSession);
        EXPECT_GE(waiter.Seconds, 1.0) << "refused before its wait was over";
        EXPECT_LT(waiter.Seconds, 20.0) << "the wait did not end";
    }
    EXPECT_EQ(WritersWaiting(), 0);
    Main->Database().Commit();
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM r"), 0);
    TThreadSession next(3, File, false);
    const auto start = Clock::now();
    EXPECT_EQ(next.Exec("INSERT INTO r SELECT k FROM t"), 50);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}

// The shape: one session loops short UPDATEs of t while another empties r and copies t into
// it again and again. t has enough rows that each UPDATE holds the right for most of its run (it
// reads them all), so the loop leaves the right free only for moments. Neither session is ever
// refused; each statement's wait is measured (at most 5 s). The long form runs for the soak's minutes
// with every processor kept busy by spinning threads, the busy machine the starvation was seen on.
TEST_P(WriteRightTest, ShortUpdatesBesideCopiesSoak) {
    constexpr Integer TRows = 2000;
    Main->InTransaction([&] {
        for (Integer k = 51; k <= TRows; k += 50)
            Main->Exec("INSERT INTO t SELECT k + " + Number(k - 1) + ", 0 FROM t WHERE k <= 50");
    });
    ASSERT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), TRows);
    const auto span = IveldaSoak::Duration(std::chrono::milliseconds(1500));
    std::atomic<bool> running{true};
    std::vector<std::thread> busy;
    if (IveldaSoak::IsLongRun())
        for (unsigned n = 0; n < std::max(2u, std::thread::hardware_concurrency()); ++n)
            busy.emplace_back([&] {
                while (running)
                    ;
            });
    struct TStopBusy {
        std::atomic<bool> &Running;
        std::vector<std::thread> &Busy;
        ~TStopBusy() {
            Running = false;
            for (std::thread &thread : Busy)
                thread.join();
        }
    } stopBusy{running, busy};
    std::atomic<int> copies{0}, updates{0};
    std::atomic<double> longestWait{0};
    const auto end = Clock::now() + span;
    // Rounds of at most 20 s: the threads of one round must end within RunThreads' minute.
    do {
        const auto roundEnd = std::min(end, Clock::now() + std::chrono::seconds(20));
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, false);
            for (int round = 0; Clock::now() < roundEnd || round < 3; ++round) {
                const auto start = Clock::now();
                if (n == 1) {
                    own.Exec("UPDATE t SET v = v + 1 WHERE k = " + Number(1 + round % TRows));
                    ++updates;
                } else {
                    own.Exec(round % 2 == 0 ? AnsiString("DELETE FROM r")
                                            : AnsiString("INSERT INTO r SELECT k FROM t"));
                    ++copies;
                }
                const double waited = std::chrono::duration<double>(Clock::now() - start).count();
                double seen = longestWait;
                while (waited > seen && !longestWait.compare_exchange_weak(seen, waited))
                    ;
            }
        });
    } while (Clock::now() < end);
    EXPECT_LT(longestWait.load(), 5.0);
    EXPECT_GE(copies.load(), 3);
    EXPECT_EQ(Main->Scalar("SELECT SUM(v) FROM t"), updates.load());
    const Integer rows = Main->Scalar("SELECT COUNT(*) FROM r");
    EXPECT_TRUE(rows == 0 || rows == TRows) << rows;
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] ShortUpdatesBesideCopiesSoak: " << updates << " updates, " << copies
                  << " copies, longest statement " << longestWait.load() << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Files, WriteRightTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return "SingleUser"; });
