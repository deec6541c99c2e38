// UPDATEs of many rows, which read, edit and post each row under their statement's lock, beside
// sessions on other threads that add, change and delete rows of their own in the same table, that
// make and drop an index of it, or that run transactions, single- and multi-user: every UPDATE that
// goes through changes each staying row once, one that is refused changes none, and every index lists
// every row at the end. Every kind of change is refused while another session holds the right to
// write, and goes through before and after.
#include "Threadtestutil.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_errors.h"

namespace {

constexpr Integer Keys = 200; // rows 0 .. Keys - 1, which only the updater changes

bool IsBusy(const EMRVException &e) {
    return e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20209 ||
           e.NativeError == 20223 || e.NativeError == 20224 || e.NativeError == MRVErrorReadTableLocked;
}

// Also what a definition change meets while another session holds the table open (20208, 20228).
bool IsBusyOrInUse(const EMRVException &e) {
    return IsBusy(e) || e.NativeError == 20208 || e.NativeError == 20228;
}

// The code a call is refused with: an engine error's native code, a dataset's refusal by the engine
// (a lock that outlasted its retries) as its negative result code; 0 when it goes through.
Integer RefusalOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const EMRVException &e) {
        return e.NativeError;
    } catch (const EMRVEngineError &e) {
        return e.ErrorCode;
    }
    return 0;
}

// The rows of t met by a walk along each of its indexes, one count per index, and along none.
std::vector<Integer> RowsAlongEachIndex(TThreadSession &own) {
    TMRVTable table;
    table.SetSessionName(own.SessionName());
    table.SetDatabaseName(own.DatabaseName());
    table.SetTableName("t");
    table.Open();
    std::vector<AnsiString> names;
    for (Integer i = 0; i < table.IndexDefs().Count(); ++i)
        names.push_back(table.IndexDefs()[i]->Name);
    table.Close();
    names.push_back({});
    std::vector<Integer> counts;
    for (const AnsiString &name : names) {
        table.SetIndexName(name);
        table.Open();
        Integer walked = 0;
        for (table.First(); !table.Eof(); table.Next())
            ++walked;
        counts.push_back(walked);
        table.Close();
    }
    return counts;
}

class UpdateRowsThreadsTest : public ThreadTest {};

} // namespace

TEST_P(UpdateRowsThreadsTest, UpdatesBesideWritersOfTheSameTableChangeEachStayingRowOnce) {
    Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", 0)");
    });
    TShortLockWaits shortWaits(20);
    constexpr int Writers = 2;
    std::atomic<int> updates{0};
    TWatchdog watchdog(std::chrono::seconds(120));
    RunThreads(Writers + 1, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusy, work); };
        if (n == 1) { // the updater: a refused statement leaves every row as it was
            ForSpan([&](int) {
                untilDone(
                    [&] { EXPECT_EQ(own.Exec("UPDATE t SET n = n + 1 WHERE k < " + Number(Keys)), Keys); });
                ++updates;
            });
            return;
        }
        int round = 0;
        ForSpan([&](int) { // a writer: rows of its own come, change and go between the updater's rows
            const Integer key = 10000 * n + round++;
            untilDone([&] { own.Exec("INSERT INTO t VALUES (" + Number(key) + ", 0)"); });
            untilDone([&] { own.Exec("UPDATE t SET n = 1 WHERE k = " + Number(key)); });
            if (round % 2 == 0)
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = " + Number(key - 1)); });
        });
    });
    EXPECT_GT(updates.load(), 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < " + Number(Keys) +
                           " AND n = " + Number(updates.load())),
              Keys);
}

// One session UPDATEs many rows (an indexed column among them) while another makes and drops an index
// of the table and a third runs transactions that add, change and delete rows of their own, committed
// or rolled back: each UPDATE that goes through changes every row of the updater once, and at the end
// each index of the table leads to every row.
TEST_P(UpdateRowsThreadsTest, UpdatesBesideIndexChangesAndTransactionsKeepEveryIndexWhole) {
    Main->Exec("CREATE TABLE t (k INTEGER, g INTEGER, n INTEGER, PRIMARY KEY (k))");
    Main->Exec("CREATE INDEX t_g ON t (g)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(k % 7) + ", 0)");
    });
    TShortLockWaits shortWaits(20);
    std::atomic<int> updates{0};
    TWatchdog watchdog(std::chrono::seconds(120));
    RunThreads(3, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusyOrInUse, work); };
        if (n == 1) { // the updater: a refused statement leaves every row as it was
            ForSpan([&](int) {
                untilDone([&] {
                    EXPECT_EQ(own.Exec("UPDATE t SET n = n + 1, g = g + 1 WHERE k < " + Number(Keys)), Keys);
                });
                ++updates;
            });
            return;
        }
        if (n == 2) { // the definition changer: an index of the table comes and goes when it may
            ForSpan([&](int) {
                if (DoneUnlessBusy(IsBusyOrInUse, [&] { own.Exec("CREATE INDEX t_n ON t (n)"); }))
                    untilDone([&] { own.Exec("DROP INDEX t.t_n"); });
            });
            return;
        }
        ForSpan([&](int round) { // transactions: a row of their own comes, changes and goes
            const Integer key = 10000 + round;
            untilDone([&] {
                own.InTransaction(
                    [&] {
                        own.Exec("INSERT INTO t VALUES (" + Number(key) + ", 1, 0)");
                        EXPECT_EQ(own.Exec("UPDATE t SET g = 2 WHERE k = " + Number(key)), 1);
                        if (round % 2 == 1)
                            own.Exec("DELETE FROM t WHERE k = " + Number(key - 1));
                    },
                    round % 3 != 0);
            });
        });
    });
    EXPECT_GT(updates.load(), 0);
    const Integer rows = Main->Scalar("SELECT COUNT(*) FROM t");
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < " + Number(Keys) +
                           " AND n = " + Number(updates.load())),
              Keys);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 0"), rows) << "the primary key lists every row";
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE g >= 0"), rows) << "the index on g lists every row";
    const std::vector<Integer> walked = RowsAlongEachIndex(*Main);
    EXPECT_GE(walked.size(), 3u) << "the primary key, t_g and the table order";
    for (Integer count : walked)
        EXPECT_EQ(count, rows);
}

// UPDATE, DELETE, INSERT and INSERT … SELECT go through before another session's transaction has
// changed the table, are kept out while it is open, leaving the table as it was, and go through once
// it has ended (committed or rolled back). A single-user file refuses them with the right to write
// (20311) after a short wait; a multi-user file keeps them waiting for the table's lock (they would be
// refused only after a long wait), and each goes through as soon as the transaction ends.
TEST_P(UpdateRowsThreadsTest, EveryChangeIsKeptOutWhileAnotherSessionHoldsTheRightToWrite) {
    TWatchdog watchdog(std::chrono::seconds(120));
    Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER NOT NULL, PRIMARY KEY (k))");
    Main->Exec("INSERT INTO t VALUES (1, 1), (2, 2), (3, 3)");
    // The other session's rows have keys from 9000 on, which no change below touches.
    const struct {
        const char *Text;
        Integer Rows;
    } changes[] = {
        {"UPDATE t SET n = n + 1 WHERE k < 9000", 3},
        {"INSERT INTO t VALUES (50, 0)", 1},
        {"INSERT INTO t SELECT k + 1000, n FROM t WHERE k < 10", 3},
        {"DELETE FROM t WHERE k >= 50 AND k < 9000", 4},
    };
    for (const auto &change : changes)
        EXPECT_EQ(Main->Exec(change.Text), change.Rows) << "before: " << change.Text;
    const auto mainRows = [&] {
        return std::pair{Main->Scalar("SELECT COUNT(*) FROM t WHERE k < 9000"),
                         Main->Scalar("SELECT SUM(n) FROM t WHERE k < 9000")};
    };
    TThreadSession other(1, File, MultiUser());
    Integer round = 0;
    for (const auto &change : changes) {
        SCOPED_TRACE(change.Text);
        const bool commit = round % 2 == 0;
        const auto before = mainRows();
        other.Database().StartTransaction();
        other.Exec("INSERT INTO t VALUES (" + Number(9000 + round++) + ", 0)");
        const auto endTransaction = [&] {
            if (commit)
                other.Database().Commit();
            else
                other.Database().Rollback();
        };
        if (!MultiUser()) {
            EXPECT_EQ(RefusalOf([&] { Main->Exec(change.Text); }), MRVErrorOtherSessionInTransaction);
            endTransaction();
            EXPECT_EQ(mainRows(), before) << "the refused change left t as it was";
            EXPECT_EQ(Main->Exec(change.Text), change.Rows) << "after";
            continue;
        }
        std::atomic<bool> done{false};
        Integer rows = -1, code = 0;
        std::thread changer([&] {
            code = RefusalOf([&] { rows = Main->Exec(change.Text); });
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done.load()) << "the change waits for the transaction";
        endTransaction();
        changer.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rows, change.Rows) << "after";
    }
    // Each change ran twice: the rows added are gone again, and each row's n grew by two.
    EXPECT_EQ(mainRows(), (std::pair<Integer, Integer>{3, 12}));
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 9000"), 2)
        << "the committed transactions' rows";
}

INSTANTIATE_TEST_SUITE_P(Files, UpdateRowsThreadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
