// Sessions of one process beside each other's transactions, on a single-user and on a multi-user
// file: an index is never built beside another session's pending changes, a statement outside a
// transaction runs whole, the stored record count stays exact, and another session's uncommitted
// changes are never seen. Driven step by step from one thread where the order alone matters, on
// several threads where the interleaving does; a watchdog fails a run that hangs.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Errorcodeof.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr auto RunFor = std::chrono::milliseconds(1200);
#else
constexpr auto RunFor = std::chrono::milliseconds(2500);
#endif

struct TWalk {
    Int64 RecordCount = 0; // the table's stored count, as the component answers it
    Integer Walked = 0;    // the records met from the first to the last
};

// Opens table in the session (in the order of index when given) and walks it.
TWalk Walk(TThreadSession &own, const AnsiString &tableName, const AnsiString &index = {}) {
    TMRVTable table;
    table.SetSessionName(own.SessionName());
    table.SetDatabaseName(own.DatabaseName());
    table.SetTableName(tableName);
    if (!index.empty())
        table.SetIndexName(index);
    table.Open();
    TWalk walk;
    walk.RecordCount = table.RecordCount();
    for (table.First(); !table.Eof(); table.Next())
        ++walk.Walked;
    table.Close();
    return walk;
}

// A short pause after a change, so that the other thread finds the database free now and then.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class TransactionsBesideTest : public ThreadTest {
protected:
    // A multi-user lock that another session holds is given up on after its tries come short.
    void SetUp() override {
        ThreadTest::SetUp();
        TMRVLocalCursor::LockDelayScalePercent = 5;
    }
    void TearDown() override {
        TMRVLocalCursor::LockDelayScalePercent = 100;
        ThreadTest::TearDown();
    }
    // The code that refuses a lasting index's build while another session's transaction changed the
    // table: the usual one of each kind of file.
    Integer IndexRefusal() const { return MultiUser() ? 20228 : MRVErrorOtherSessionInTransaction; }
    // Runs Work again while another session's transaction or statement refuses it.
    static void UntilAllowed(const std::function<void()> &work) {
        for (int attempt = 1;; ++attempt) {
            try {
                work();
                return;
            } catch (const EMRVException &e) {
                const bool refused =
                    e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20228;
                if (!refused || attempt == 2000)
                    throw;
            } catch (const EMRVEngineError &e) {
                if ((e.ErrorCode != -12 && e.ErrorCode != -13) || attempt == 2000)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

} // namespace

// CREATE INDEX while another session's open transaction has changed the table is refused; once the
// transaction ends, the index is built from every row it left, so that a look-up by the index finds
// each row and the walk along the index meets them all. A unique index is refused the same way.
TEST_P(TransactionsBesideTest, CreateIndexWaitsForAnotherSessionsTransaction) {
    TWatchdog watchdog(std::chrono::seconds(60));
    Main->Exec("CREATE TABLE t (k INTEGER, n CHAR(10))");
    Main->InTransaction([&] {
        for (Integer k = 100; k < 200; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", 'n')");
    });
    TThreadSession other(1, File, MultiUser());
    struct TCase {
        const char *Change;
        Integer RowsAfter;
        Integer RowsOfKey5;
    };
    const TCase cases[] = {
        {"INSERT INTO t VALUES (1, 'a'), (5, 'b')", 102, 1},
        {"DELETE FROM t WHERE k < 150", 50, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Change);
        other.Database().StartTransaction();
        other.Exec(c.Change);
        EXPECT_EQ(ErrorCodeOf([&] { Main->Exec("CREATE INDEX tk ON t (k)"); }), IndexRefusal());
        other.Database().Commit();
        Main->Exec("CREATE INDEX tk ON t (k)");
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k = 5"), c.RowsOfKey5);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 0"), c.RowsAfter);
        EXPECT_EQ(Walk(*Main, "t", "tk").Walked, c.RowsAfter);
        EXPECT_EQ(Walk(*Main, "t").Walked, c.RowsAfter);
        Main->Exec("DROP INDEX t.tk");
    }
    other.Database().StartTransaction();
    other.Exec("INSERT INTO t VALUES (1, 'c'), (1, 'd')");
    EXPECT_EQ(ErrorCodeOf([&] { Main->Exec("CREATE UNIQUE INDEX tu ON t (k)"); }), IndexRefusal());
    other.Database().Commit();
    EXPECT_EQ(Walk(*Main, "t").Walked, 52);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k = 1"), 2);
}

// One thread builds and drops an index again and again while another changes the table in
// transactions, kept and rolled back: the index last built holds exactly the table's rows.
TEST_P(TransactionsBesideTest, IndexesBuiltBesideTransactionsOnThreadsHoldTheirRows) {
    TWatchdog watchdog(std::chrono::seconds(120));
    Main->Exec("CREATE TABLE t (k INTEGER, n CHAR(10))");
    Main->Exec("INSERT INTO t VALUES (0, 'a'), (1, 'b'), (2, 'c')");
    std::atomic<bool> indexed{false};
    const auto until = std::chrono::steady_clock::now() + RunFor;
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            for (Integer round = 0; std::chrono::steady_clock::now() < until || !indexed; ++round) {
                const Integer k = 10 + round;
                UntilAllowed([&] {
                    own.InTransaction(
                        [&] {
                            own.Exec("INSERT INTO t VALUES (" + Number(k) + ", 'x'), (" + Number(k) +
                                     ", 'y')");
                            own.Exec("DELETE FROM t WHERE k = " + Number(k - 1) + " AND n = 'y'");
                        },
                        round % 2 == 0);
                });
                Pause();
            }
            return;
        }
        bool built = false;
        while (std::chrono::steady_clock::now() < until || !built) {
            UntilAllowed([&] { own.Exec(built ? "DROP INDEX t.tk" : "CREATE INDEX tk ON t (k)"); });
            built = !built;
            Pause();
        }
        indexed = true;
    });
    const TWalk plain = Walk(*Main, "t");
    EXPECT_EQ(plain.Walked, plain.RecordCount);
    EXPECT_EQ(Walk(*Main, "t", "tk").Walked, plain.Walked);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 0"), plain.Walked);
}

// One thread inserts rows three to a statement outside transactions while another runs short
// transactions on the same table (an insert, sometimes a delete of a row it committed before, one
// in three kept): each statement of the first stores all of its rows or none, and the stored count
// stays the walk's count and the sum of what was kept.
TEST_P(TransactionsBesideTest, RecordCountStaysExactBesideTransactionsOnThreads) {
    TWatchdog watchdog(std::chrono::seconds(120));
    Main->Exec("CREATE TABLE t (k INTEGER, n CHAR(10))");
    std::atomic<Integer> statementsStored{0}, keptByTransactions{0};
    const auto until = std::chrono::steady_clock::now() + RunFor;
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            for (Integer statement = 0; std::chrono::steady_clock::now() < until; ++statement) {
                const AnsiString k = Number(statement);
                UntilAllowed([&] {
                    own.Exec("INSERT INTO t VALUES (" + k + ", 'a'), (" + k + ", 'b'), (" + k + ", 'c')");
                });
                ++statementsStored;
            }
            return;
        }
        std::vector<Integer> committed;
        for (Integer round = 1; std::chrono::steady_clock::now() < until; ++round) {
            const bool keep = round % 3 == 0;
            const bool deletes = round % 2 == 0 && !committed.empty();
            UntilAllowed([&] {
                own.InTransaction(
                    [&] {
                        own.Exec("INSERT INTO t VALUES (" + Number(-round) + ", 't')");
                        if (deletes) {
                            EXPECT_EQ(own.Exec("DELETE FROM t WHERE k = " + Number(-committed.back())), 1);
                        }
                    },
                    keep);
            });
            Pause();
            if (!keep)
                continue;
            if (deletes)
                committed.pop_back();
            committed.push_back(round);
        }
        keptByTransactions = static_cast<Integer>(committed.size());
    });
    const Integer expected = 3 * statementsStored + keptByTransactions;
    const TWalk walk = Walk(*Main, "t");
    EXPECT_EQ(walk.Walked, expected);
    EXPECT_EQ(walk.RecordCount, expected);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), expected);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 0"), 3 * statementsStored);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k < 0"), keptByTransactions.load());
}

// A statement of many rows outside a transaction while another session starts transactions (on
// another table) again and again: each statement stores every row or, refused before its first, none.
TEST_P(TransactionsBesideTest, AStatementIsNeverRefusedHalfWay) {
    TWatchdog watchdog(std::chrono::seconds(120));
    constexpr Integer RowsPerStatement = 40;
    Main->Exec("CREATE TABLE t (k INTEGER, n CHAR(10))");
    Main->Exec("CREATE TABLE u (k INTEGER)");
    AnsiString values;
    for (Integer i = 0; i < RowsPerStatement; ++i)
        values += AnsiString(i ? ", " : "") + "(:k, 'r" + Number(i) + "')";
    std::atomic<Integer> stored{0}, refused{0};
    const auto until = std::chrono::steady_clock::now() + RunFor;
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            for (Integer statement = 0; std::chrono::steady_clock::now() < until; ++statement) {
                const AnsiString text = "INSERT INTO t VALUES " + values;
                AnsiString filled = text;
                for (std::size_t at; (at = filled.find(":k")) != AnsiString::npos;)
                    filled.replace(at, 2, Number(statement).c_str());
                const Integer code = ErrorCodeOf([&] { own.Exec(filled); });
                if (code == 0)
                    ++stored;
                else if (code == MRVErrorOtherSessionInTransaction)
                    ++refused;
                else
                    ADD_FAILURE() << "statement " << statement << " failed with " << code;
                const Integer rows = own.Scalar("SELECT COUNT(*) FROM t WHERE k = " + Number(statement));
                EXPECT_EQ(rows, code == 0 ? RowsPerStatement : 0) << "statement " << statement;
            }
            return;
        }
        while (std::chrono::steady_clock::now() < until) {
            UntilAllowed([&] { own.InTransaction([&] { own.Exec("INSERT INTO u VALUES (1)"); }, false); });
            Pause();
        }
    });
    EXPECT_GT(stored, 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), RowsPerStatement * stored);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM u"), 0);
}

// Two transactions of a single-user file whose first changes meet each wait for the other's to end.
// The later to wait (the second thread's) is refused at once, and once it is rolled back the earlier
// goes through, rather than the earlier waiting to its end to be refused.
TEST_P(TransactionsBesideTest, OfTwoTransactionsWaitingForEachOtherTheLaterGivesWay) {
    if (MultiUser())
        GTEST_SKIP() << "on a multi-user file transactions wait for table locks instead";
    TWatchdog watchdog(std::chrono::seconds(60));
    Main->Exec("CREATE TABLE x (k INTEGER)");
    std::atomic<int> begun{0};
    std::atomic<Integer> refusedThread{0};
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, false);
        const Integer code = ErrorCodeOf([&] {
            own.InTransaction([&] {
                ++begun;
                while (begun < 2)
                    std::this_thread::yield();
                if (n == 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                own.Exec("INSERT INTO x VALUES (" + Number(n) + ")");
            });
        });
        if (code != 0) {
            EXPECT_EQ(code, MRVErrorOtherSessionInTransaction);
            refusedThread = n;
        }
    });
    EXPECT_EQ(refusedThread, 2);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 1);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x WHERE k = 1"), 1);
}

// Another session's uncommitted delete of every row, or of some, or its uncommitted inserts, are not
// seen, by a table component held open, by queries nor by a copy of the rows; its rollback leaves
// the rows as they were, and only its commit shows the change.
TEST_P(TransactionsBesideTest, AnotherSessionsUncommittedChangesAreNotSeen) {
    TWatchdog watchdog(std::chrono::seconds(60));
    Main->Exec("CREATE TABLE u (k INTEGER, n CHAR(10))");
    Main->Exec("INSERT INTO u VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    TMRVTable held;
    held.SetSessionName(Main->SessionName());
    held.SetDatabaseName(Main->DatabaseName());
    held.SetTableName("u");
    held.Open();
    TThreadSession other(1, File, MultiUser());
    const auto expectThreeRows = [&] {
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM u"), 3);
        EXPECT_EQ(Main->Scalar("SELECT SUM(k) FROM u"), 6);
        held.Refresh();
        EXPECT_EQ(held.RecordCount(), 3);
        Integer walked = 0;
        for (held.First(); !held.Eof(); held.Next())
            ++walked;
        EXPECT_EQ(walked, 3);
        EXPECT_EQ(Walk(*Main, "u").Walked, 3);
        Main->Exec("CREATE TABLE MEMORY c (k INTEGER, n CHAR(10))");
        EXPECT_EQ(Main->Exec("INSERT INTO MEMORY c SELECT * FROM u"), 3);
        Main->Exec("DROP TABLE MEMORY c");
    };
    for (const char *change :
         {"DELETE FROM u", "DELETE FROM u WHERE k > 1", "INSERT INTO u VALUES (4, 'd')"}) {
        SCOPED_TRACE(change);
        other.Database().StartTransaction();
        other.Exec(change);
        expectThreeRows();
        other.Database().Rollback();
        expectThreeRows();
    }
    other.Database().StartTransaction();
    other.Exec("DELETE FROM u");
    other.Database().Commit();
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM u"), 0);
    held.Refresh();
    EXPECT_EQ(held.RecordCount(), 0);
    held.Close();
}

INSTANTIATE_TEST_SUITE_P(Files, TransactionsBesideTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
