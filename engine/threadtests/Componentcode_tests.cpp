// Rows whose tests run code that opens components (a record-filter event that runs a query, a filter
// whose subquery depends on the outer row), read through every kind of dataset call beside another
// session's opens of database components; and waits for another session's transaction that leave
// every lock that session needs: no hang, and the lock-order check names a lock taken against the
// order.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmain_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr Integer Keys = 20;
// The rows of t whose key u holds as a value: u.n = 2k, so the even keys below Keys.
constexpr Integer KeptRows = Keys / 2;
constexpr const char *CorrelatedFilter = "EXISTS (SELECT k FROM u WHERE u.n = t.k)";

class ComponentCodeTest : public ThreadTest {
protected:
    // t (k, n, b BLOB) and u holding n = 2k for k = 0 .. Keys - 1.
    void MakeTAndU() {
        Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER, b BLOB)");
        Main->Exec("CREATE UNIQUE INDEX tk ON t (k)");
        Main->Exec("CREATE TABLE u (k INTEGER, n INTEGER)");
        Main->InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k) {
                Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ", 'blob " +
                           Number(k) + "')");
                Main->Exec("INSERT INTO u VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
            }
        });
    }
};

// A table component of t on the thread's own session.
class TTableOfT {
public:
    explicit TTableOfT(TThreadSession &own) {
        Table.SetSessionName(own.SessionName());
        Table.SetDatabaseName(own.DatabaseName());
        Table.SetTableName("t");
    }
    TMRVTable Table;
};

// One way of reading rows of t that are tested as they are read.
struct TRowsCase {
    const char *Name;
    // Shows the rows in the table (closed): by a filter event or a filter.
    std::function<void(TThreadSession &, TMRVTable &)> Filter;
    // Reads the open table; fails the test on a wrong answer.
    std::function<void(TMRVTable &)> Read;
};

Integer Walked(TMRVTable &table) {
    Integer count = 0;
    for (table.First(); !table.Eof(); table.Next())
        ++count;
    return count;
}

void FilterEventRunningAQuery(TThreadSession &own, TMRVTable &table) {
    table.SetOnFilterRecord([&own](TDataSet *dataSet, bool &accept) {
        const Integer k = dataSet->FieldByName("k")->AsInteger();
        accept = own.Scalar("SELECT COUNT(*) FROM u WHERE n = " + Number(k)) > 0;
    });
    table.SetFiltered(true);
}

void CorrelatedSubqueryFilter(TThreadSession &, TMRVTable &table) {
    table.SetFilterText(CorrelatedFilter);
    table.SetFiltered(true);
}

void WalkAndCount(TMRVTable &table) {
    EXPECT_EQ(Walked(table), KeptRows);
    EXPECT_EQ(table.RecordCount(), KeptRows);
}

void CompareFirstAndLastBookmarks(TMRVTable &table) {
    table.First();
    const TBookmark first = table.GetBookmark();
    table.Last();
    const TBookmark last = table.GetBookmark();
    EXPECT_LT(table.CompareBookmarks(first, last), 0);
    EXPECT_GT(table.CompareBookmarks(last, first), 0);
    EXPECT_EQ(table.CompareBookmarks(last, last), 0);
}

void ReadEveryBlob(TMRVTable &table) {
    Integer read = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("b"), bmRead);
        ASSERT_TRUE(stream);
        AnsiString text(static_cast<std::size_t>(stream->Size()), ' ');
        stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
        // A text put into a BLOB by SQL keeps its terminator.
        EXPECT_EQ(AnsiString(text.c_str()), "blob " + Number(table.FieldByName("k")->AsInteger()));
        ++read;
    }
    EXPECT_EQ(read, KeptRows);
}

const TRowsCase RowsCases[] = {
    {"a filter event that runs a query, walked", FilterEventRunningAQuery, WalkAndCount},
    {"a correlated filter, bookmarks compared", CorrelatedSubqueryFilter, CompareFirstAndLastBookmarks},
    {"a filter event, bookmarks compared", FilterEventRunningAQuery, CompareFirstAndLastBookmarks},
    {"a correlated filter, BLOBs read", CorrelatedSubqueryFilter, ReadEveryBlob},
    {"a filter event, BLOBs read", FilterEventRunningAQuery, ReadEveryBlob},
};

} // namespace

// Each way of reading rows whose tests open components, while another session opens and closes
// database components on the file: the reader's cursor takes the session lock and the list of open
// databases before its table data's lock, as the open does.
TEST_P(ComponentCodeTest, RowsThatOpenComponentsBesideOpens) {
    MakeTAndU();
    for (const TRowsCase &rows : RowsCases) {
        SCOPED_TRACE(rows.Name);
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            if (n == 2) {
                ForSpan([&](int) { OpenAndClose(own, File, MultiUser()); });
                return;
            }
            TTableOfT t(own);
            rows.Filter(own, t.Table);
            ForSpan([&](int) {
                t.Table.Open();
                rows.Read(t.Table);
                t.Table.Close();
            });
        });
    }
}

// A statement whose subquery depends on the outer row waits for another session's transaction on the
// table it changes; meanwhile that session runs its next statements, which open components, and
// commits: the wait keeps none of the locks they need, and the statement then runs.
TEST_P(ComponentCodeTest, AStatementWaitingForATransactionKeepsNothingItNeeds) {
    MakeTAndU();
    std::atomic<bool> waiting{false};
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            own.InTransaction([&] {
                own.Exec("UPDATE t SET n = n + 1 WHERE k = 0");
                waiting = true;
                // Long enough for the other statement to be in its wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM u"), Keys);
                OpenAndClose(own, File, MultiUser());
                own.Exec("UPDATE t SET n = n - 1 WHERE k = 0");
            });
            return;
        }
        while (!waiting)
            std::this_thread::yield();
        EXPECT_EQ(own.Exec(AnsiString("UPDATE t SET n = n WHERE ") + CorrelatedFilter), KeptRows);
    });
    EXPECT_EQ(Main->Scalar("SELECT SUM(n) FROM t"), Keys * (Keys - 1));
}

// UPDATEs whose subquery reads the table they change, run by sessions on several threads, one of them
// in transactions: each computes every row from the table as it was before it, so the rows end as the
// updates one after another give, in whatever order they ran. Each makes the two rows of a key equal
// to their sum (a key with one row keeps it).
TEST_P(ComponentCodeTest, SelfReadingUpdatesOfSeveralSessionsReadTheTableAsItWas) {
    Main->Exec("CREATE TABLE g (id INTEGER, k INTEGER, v INTEGER)");
    Main->Exec("INSERT INTO g VALUES (1, 1, 1), (2, 1, 2), (3, 2, 3), (4, 2, 4), (5, 3, 5)");
    constexpr int Threads = 3, Rounds = 4;
    RunThreads(Threads, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        const AnsiString update = "UPDATE g AS o SET v = (SELECT SUM(X.v) FROM g X WHERE X.k = o.k)";
        for (int round = 0; round < Rounds; ++round)
            TThreadSession::UntilNotLocked([&] {
                if (n == 1)
                    own.InTransaction([&] { own.Exec(update); });
                else
                    own.Exec(update);
            });
    });
    const Integer doubled = 1 << (Threads * Rounds - 1);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM g WHERE k = 1 AND v = " + Number(3 * doubled)), 2);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM g WHERE k = 2 AND v = " + Number(7 * doubled)), 2);
    EXPECT_EQ(Main->Scalar("SELECT v FROM g WHERE k = 3"), 5);
}

namespace {

class WaitsBesideTransactionsTest : public ComponentCodeTest {};

} // namespace

// A post through rows with a correlated filter waits for the table another session's transaction
// writes; that session opens a database component and commits meanwhile, and the post goes through.
// A third session's open, waiting for the database data a table lock's wait holds, goes on too.
TEST_P(WaitsBesideTransactionsTest, APostAndAnEditWaitingForATransactionKeepNothingItNeeds) {
    MakeTAndU();
    TShortLockWaits shortWaits(10);
    std::atomic<int> waiting{0};
    std::atomic<bool> committed{false};
    RunThreads(4, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            own.InTransaction([&] {
                own.Exec("UPDATE t SET n = n + 1 WHERE k = 0");
                waiting = 1;
                while (waiting < 3)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                OpenAndClose(own, File, MultiUser());
                own.Exec("UPDATE t SET n = n - 1 WHERE k = 0");
            });
            committed = true;
            return;
        }
        while (waiting < 1)
            std::this_thread::yield();
        if (n == 4) {
            // Opens beside the waits below, each done long before they end.
            while (!committed) {
                const auto start = Clock::now();
                OpenAndClose(own, File, MultiUser());
                EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
            }
            return;
        }
        TTableOfT t(own);
        if (n == 2)
            CorrelatedSubqueryFilter(own, t.Table);
        t.Table.Open();
        // Rows of their own, each given the value it holds.
        const Integer key = 2 * (n - 1);
        ASSERT_TRUE(t.Table.Locate("k", Variant(key), TLocateOptions{}));
        ++waiting;
        auto change = [&] {
            t.Table.Edit();
            t.Table.FieldByName("n")->SetAsInteger(2 * key);
            t.Table.Post();
        };
        // The post (through the filtered rows) waits for the table's write lock; the edit inside a
        // transaction waits for its write intent in the table-lock manager.
        if (n == 2)
            change();
        else
            own.InTransaction(change);
        EXPECT_TRUE(committed);
        t.Table.Close();
    });
    EXPECT_EQ(Main->Scalar("SELECT SUM(n) FROM t"), Keys * (Keys - 1));
}

// Two sessions each wait for what the other holds: transactions for a table the other writes, edits
// for a row the other edits. The later to wait (the second thread's) is refused at once with a clear
// error rather than both waiting out a whole lock wait; once it gives up what it holds the earlier
// goes through.
TEST_P(WaitsBesideTransactionsTest, OfTwoSessionsWaitingForEachOtherTheLaterIsRefusedAtOnce) {
    // Tables the thread holds in their edit state until it ends.
    using THeld = std::vector<std::unique_ptr<TMRVTable>>;
    struct TCase {
        const char *Name;
        // The thread's change of its own table (first) or of the other thread's.
        std::function<void(TThreadSession &own, int n, bool first, THeld &held)> Change;
        bool Transaction;
        const char *Error;
        // The lock waits cut to: a whole wait still lasts longer than a refusal may take.
        Integer WaitPercent;
    };
    const TCase cases[] = {
        {"transactions writing two tables",
         [](TThreadSession &own, int n, bool first, THeld &) {
             const bool t = (n == 1) == first;
             own.Exec(AnsiString("UPDATE ") + (t ? "t" : "u") + " SET n = n + 1 WHERE k = 1");
         },
         true, "Table is locked", 10},
        {"edits of a row of two tables",
         [](TThreadSession &own, int n, bool first, THeld &held) {
             auto &table = held.emplace_back(std::make_unique<TMRVTable>());
             table->SetSessionName(own.SessionName());
             table->SetDatabaseName(own.DatabaseName());
             table->SetTableName((n == 1) == first ? "t" : "u");
             table->Open();
             ASSERT_TRUE(table->Locate("k", Variant(1), TLocateOptions{}));
             table->Edit();
             table->FieldByName("n")->SetAsInteger(table->FieldByName("n")->AsInteger() + 1);
             if (!first)
                 for (auto &edited : held)
                     edited->Post();
         },
         false, "Record is locked", 100},
    };
    for (const TCase &meeting : cases) {
        SCOPED_TRACE(meeting.Name);
        TShortLockWaits shortWaits(meeting.WaitPercent);
        MakeTAndU();
        std::atomic<int> ready{0};
        std::atomic<int> refused{0};
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            THeld held;
            const auto work = [&](const std::function<void()> &both) {
                if (meeting.Transaction)
                    own.InTransaction(both);
                else
                    both();
            };
            try {
                work([&] {
                    try {
                        meeting.Change(own, n, true, held);
                    } catch (...) {
                        ready = 2;
                        throw;
                    }
                    ++ready;
                    while (ready < 2)
                        std::this_thread::yield();
                    if (n == 2)
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    const auto start = Clock::now();
                    try {
                        meeting.Change(own, n, false, held);
                    } catch (...) {
                        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
                        held.clear();
                        throw;
                    }
                });
            } catch (const EMRVEngineError &e) {
                EXPECT_EQ(n, 2) << e.Message();
                EXPECT_EQ(e.ErrorText, meeting.Error);
                ++refused;
            }
        });
        EXPECT_EQ(refused, 1);
        // The first thread changed a row of each table.
        EXPECT_EQ(Main->Scalar("SELECT SUM(n) FROM t") + Main->Scalar("SELECT SUM(n) FROM u"),
                  2 * Keys * (Keys - 1) + 2);
        Main->Exec("DROP TABLE t");
        Main->Exec("DROP TABLE u");
    }
}

// A thread that holds a database data's lock and asks for the session lock (here by opening a
// database component) ends the run at once, naming both locks.
TEST_P(ComponentCodeTest, TheLockOrderCheckNamesTheLocksOfAMissedPath) {
    if (!MRVLockOrderCheckOn())
        GTEST_SKIP() << "the lock-order check runs in builds with assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TMRVLocalSession *handle = Main->Database().Handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_DEATH(
        {
            TMRVDatabaseDataLock lock(handle->DatabaseData);
            OpenAndClose(*Main, File, MultiUser());
        },
        "holds the lock of database data '.*threads.mrv' asks for the session lock");
}

const auto FileKind = [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "MultiUser" : "SingleUser";
};
INSTANTIATE_TEST_SUITE_P(Files, ComponentCodeTest, ::testing::Values(false, true), FileKind);
// Table and record locks wait only on a multi-user file: on a single-user one a change beside another
// session's transaction waits for the database's right to write as a whole, before it reads anything.
INSTANTIATE_TEST_SUITE_P(Files, WaitsBesideTransactionsTest, ::testing::Values(true), FileKind);
