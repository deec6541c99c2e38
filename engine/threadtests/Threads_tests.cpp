// Sessions of one process on several threads, each session used by one thread at a time, on a
// single-user and on a multi-user file: no crash, no internal error, and the same end state as the
// same work done one thread after the other.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"

namespace {

constexpr Integer Rows = 40;

class ThreadWorkTest : public ThreadTest {
protected:
    // t: Rows rows with keys 0 .. Rows-1; r: t's shape, empty.
    void MakeTables() {
        Main->Exec("CREATE TABLE t (n CHAR(10), k INTEGER)");
        Main->Exec("CREATE TABLE r (n CHAR(10), k INTEGER)");
        Main->InTransaction([&] {
            for (Integer k = 0; k < Rows; ++k)
                Main->Exec("INSERT INTO t VALUES ('n" + Number(k) + "', " + Number(k) + ")");
        });
    }
    // A change statement, again while another session's lock or transaction refuses it; every
    // third one of a thread inside a transaction (so each statement of a pair meets both). The rows it
    // affected.
    Integer Change(TThreadSession &own, const AnsiString &text) {
        thread_local unsigned calls = 0;
        Integer affected = 0;
        const auto run = [&] { affected = own.Exec(text); };
        if (++calls % 3 == 0)
            TThreadSession::UntilNotLocked([&] { own.InTransaction(run); });
        else
            TThreadSession::UntilNotLocked(run);
        return affected;
    }
    // Moves key K of t up by 1000 and back: t holds the same rows after each pair of moves.
    void MoveKey(TThreadSession &own, Integer k) {
        EXPECT_EQ(Change(own, "UPDATE t SET k = " + Number(k + 1000) + " WHERE k = " + Number(k)), 1);
        EXPECT_EQ(Change(own, "UPDATE t SET k = " + Number(k) + " WHERE k = " + Number(k + 1000)), 1);
    }
    // t as MakeTables left it: the moves came back.
    void ExpectTUnchanged() {
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Rows);
        EXPECT_EQ(Main->Scalar("SELECT SUM(k) FROM t"), Rows * (Rows - 1) / 2);
    }
};

} // namespace

// One thread copies the small keys of t into r again and again while another moves t's keys about:
// r always ends as one whole copy, t as the last move left it.
TEST_P(ThreadWorkTest, CopyingATableWhileAnotherSessionUpdatesIt) {
    MakeTables();
    constexpr int Rounds = 30;
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        for (int round = 0; round < Rounds; ++round) {
            if (n == 1) {
                Change(own, "DELETE FROM r");
                Change(own, "INSERT INTO r SELECT * FROM t WHERE k < 1000");
            } else {
                MoveKey(own, round % Rows);
            }
        }
    });
    ExpectTUnchanged();
    // Each copy was made while at most one key stood above 1000.
    const Integer copied = Main->Scalar("SELECT COUNT(*) FROM r");
    EXPECT_TRUE(copied == Rows || copied == Rows - 1) << copied;
}

// Four sessions at once: SQL copies, deletes and updates, a table component's posts inside and
// outside transactions (some rolled back), a filtered view, counting queries, and tables opened and
// closed each round. Each thread checks what it reads against what the others may have done.
TEST_P(ThreadWorkTest, FourSessionsOfMixedWork) {
    MakeTables();
    Main->Exec("CREATE TABLE p (n CHAR(10), k INTEGER)");
    Main->Exec("CREATE INDEX pk ON p (k)");
    constexpr int Rounds = 12;
    RunThreads(4, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        for (int round = 0; round < Rounds; ++round) {
            switch (n) {
            case 1: // copies of t into r, then the copy's own check
                Change(own, "DELETE FROM r");
                Change(own, "INSERT INTO r SELECT * FROM t WHERE k < 1000");
                EXPECT_GE(own.Scalar("SELECT COUNT(*) FROM r"), Rows - 1);
                break;
            case 2: // moves of t's keys, every third pair rolled back
                if (round % 3 == 2)
                    TThreadSession::UntilNotLocked([&] {
                        own.InTransaction(
                            [&] { own.Exec("UPDATE t SET k = k + 1000 WHERE k = " + Number(round)); }, false);
                    });
                else
                    MoveKey(own, round % Rows);
                break;
            case 3: { // posts to p through a table component opened for the round
                TMRVTable table;
                table.SetSessionName(own.SessionName());
                table.SetDatabaseName(own.DatabaseName());
                table.SetTableName("p");
                table.Open();
                // A refused post is cancelled, so that the next try starts a new row.
                const auto post = [&](Integer k) {
                    table.Append();
                    try {
                        table.FieldByName("n")->SetAsString("p" + Number(k));
                        table.FieldByName("k")->SetAsInteger(k);
                        table.Post();
                    } catch (...) {
                        table.Cancel();
                        throw;
                    }
                };
                TThreadSession::UntilNotLocked([&] { post(round); });
                // A second row in a transaction: kept on even rounds, rolled back on odd ones.
                TThreadSession::UntilNotLocked(
                    [&] { own.InTransaction([&] { post(100 + round); }, round % 2 == 0); });
                table.Close();
                break;
            }
            case 4: { // a filtered view of t and counting queries
                TMRVTable table;
                table.SetSessionName(own.SessionName());
                table.SetDatabaseName(own.DatabaseName());
                table.SetTableName("t");
                table.SetFilter("k < 20");
                table.SetFiltered(true);
                table.Open();
                Integer seen = 0;
                for (table.First(); !table.Eof(); table.Next())
                    ++seen;
                table.Close();
                EXPECT_TRUE(seen == 20 || seen == 19) << seen;
                // RAND's generator is shared by the sessions.
                const Integer count = own.Scalar("SELECT COUNT(*) FROM t WHERE RAND(10) < 10");
                EXPECT_EQ(count, Rows);
                break;
            }
            }
        }
    });
    ExpectTUnchanged();
    const Integer copied = Main->Scalar("SELECT COUNT(*) FROM r");
    EXPECT_TRUE(copied == Rows || copied == Rows - 1) << copied;
    // Every first post, and the second ones of the even rounds.
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM p"), Rounds + Rounds / 2);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM p WHERE k >= 100"), Rounds / 2);
}

// Prepared look-ups by a unique key on two threads (kept between runs on a single-user file, each
// run then looking its key up straight in the index) while a third thread moves keys away and back
// and bumps their values, some of it in transactions rolled back: every row read is the key asked for,
// with one of the values it may hold, never twice.
TEST_P(ThreadWorkTest, KeptKeyLookUpsBesideKeyMoves) {
    Main->Exec("CREATE TABLE u (k INTEGER, n INTEGER)");
    Main->Exec("CREATE UNIQUE INDEX uk ON u (k)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Rows; ++k)
            Main->Exec("INSERT INTO u VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
    });
    constexpr int Rounds = 40;
    std::atomic<int> kept{0}, runs{0};
    RunThreads(3, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            for (int round = 0; round < Rounds; ++round) {
                const Integer k = (round * 7) % Rows;
                Change(own, "UPDATE u SET n = n + 1 WHERE k = " + Number(k));
                Change(own, "UPDATE u SET k = " + Number(k + 1000) + " WHERE k = " + Number(k));
                Change(own, "UPDATE u SET k = " + Number(k) + ", n = " + Number(2 * k) +
                                " WHERE k = " + Number(k + 1000));
                TThreadSession::UntilNotLocked([&] {
                    own.InTransaction([&] { own.Exec("DELETE FROM u WHERE k = " + Number(k)); }, false);
                });
            }
            return;
        }
        TMRVTable owner;
        owner.SetSessionName(own.SessionName());
        owner.SetDatabaseName(own.DatabaseName());
        TMRVLocalSQLProcessor lookUp{&owner};
        lookUp.Params.AddCreated().Name = "k";
        lookUp.PrepareStatement("SELECT k, n FROM u WHERE k = :k");
        for (int run = 0; run < Rounds * 8; ++run) {
            const Integer k = static_cast<Integer>((run * 13 + n) % Rows);
            lookUp.Params.GetValue(0).SetDataAsSignedInt32(k);
            const bool wasKept = lookUp.KeptQuery.Holds();
            TThreadSession::UntilNotLocked([&] { lookUp.OpenQuery(); });
            ++runs;
            kept += wasKept && lookUp.KeptQuery.Holds();
            TMRVTable &result = *dynamic_cast<TMRVSQLCursorCommand &>(*lookUp.LastCommand()).GetResultTable();
            int found = 0;
            for (result.First(); !result.Eof(); result.Next()) {
                ++found;
                EXPECT_EQ(result.Fields()[0]->AsInteger(), k);
                const Integer value = result.Fields()[1]->AsInteger();
                EXPECT_TRUE(value == 2 * k || value == 2 * k + 1) << k << ": " << value;
            }
            EXPECT_LE(found, 1) << k;
        }
    });
    // Kept only on a single-user file.
    if (MultiUser())
        EXPECT_EQ(kept, 0);
    else
        EXPECT_GT(kept, runs / 4);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM u"), Rows);
    EXPECT_EQ(Main->Scalar("SELECT SUM(n) FROM u"), Rows * (Rows - 1));
}

// A view ordered by one index whose filter another index answers, refreshed and walked while another
// session deletes and adds back the rows it stands on: every Refresh and step finds a row of the view
// or its end, never an error, and once the other session is done the view walks its rows in order.
TEST_P(ThreadWorkTest, FilteredViewRefreshesBesideDeletesOfItsRows) {
    Main->Exec("CREATE TABLE e (id INTEGER, ts INTEGER, k INTEGER)");
    Main->Exec("CREATE INDEX ets ON e (ts)");
    Main->Exec("CREATE INDEX ek ON e (k)");
    const auto values = [](Integer id) {
        return "(" + Number(id) + ", " + Number((id * 7) % Rows - Rows / 2) + ", " + Number(id * 10) + ")";
    };
    Main->InTransaction([&] {
        for (Integer id = 0; id < Rows; ++id)
            Main->Exec("INSERT INTO e VALUES " + values(id));
    });
    constexpr int Rounds = 200;
    std::atomic<bool> deleting{true};
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            for (int round = 0; round < Rounds; ++round) {
                const Integer id = (round * 11) % 31; // rows of the view
                Change(own, "DELETE FROM e WHERE id = " + Number(id));
                Change(own, "INSERT INTO e VALUES " + values(id));
            }
            deleting = false;
            return;
        }
        TMRVTable view;
        view.SetSessionName(own.SessionName());
        view.SetDatabaseName(own.DatabaseName());
        view.SetTableName("e");
        view.SetIndexName("ets");
        view.SetFilter("k <= 300");
        view.SetFiltered(true);
        view.Open();
        for (int round = 0; deleting || round < 2; ++round) {
            view.First();
            view.MoveBy(round % 25);
            view.Refresh();
            for (int step = 0; step < 5 && !view.Eof(); ++step, view.Next())
                EXPECT_LE(view.FieldByName("k")->AsInteger(), 300);
        }
        std::vector<Integer> order;
        for (view.First(); !view.Eof(); view.Next())
            order.push_back(view.FieldByName("ts")->AsInteger());
        EXPECT_EQ(order.size(), 31u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        view.Close();
    });
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM e"), Rows);
}

// A First/Next loop through an ordered view whose current row another session deletes meets every
// other row of the view once, in order: the step goes on from the deleted row's key. The views are
// ordered by one index and filtered through another, through their own, or by a column no index
// covers; each third row is deleted while the loop stands on it.
TEST_P(ThreadWorkTest, LoopMeetsEachRowOnceBesideDeletesOfItsCurrentRow) {
    struct TView {
        const char *Index;
        const char *Filter;
    };
    Main->Exec("CREATE TABLE e (id INTEGER, ts INTEGER, k INTEGER, n INTEGER)");
    Main->Exec("CREATE INDEX ets ON e (ts)");
    Main->Exec("CREATE INDEX ek ON e (k)");
    TThreadSession viewer(1, File, MultiUser()), deleter(2, File, MultiUser());
    for (const TView &shape : {TView{"ets", "k <= 300"}, TView{"ek", "k <= 300"}, TView{"ets", "n >= 0"}}) {
        SCOPED_TRACE(std::string(shape.Index) + " / " + shape.Filter);
        Main->Exec("DELETE FROM e");
        // Keys in ts order differ from id order, and ts repeats so that equal keys stand by record ID.
        Main->InTransaction([&] {
            for (Integer id = 0; id < Rows; ++id)
                Main->Exec("INSERT INTO e VALUES (" + Number(id) + ", " + Number((id * 7) % 13) + ", " +
                           Number(id * 10) + ", " + Number(id % 3 == 0 ? -1 : 0) + ")");
        });
        // The view's rows in its order, read before anything is deleted.
        TMRVTable view;
        view.SetSessionName(viewer.SessionName());
        view.SetDatabaseName(viewer.DatabaseName());
        view.SetTableName("e");
        view.SetIndexName(shape.Index);
        view.SetFilter(shape.Filter);
        view.SetFiltered(true);
        view.Open();
        std::vector<Integer> expected;
        for (view.First(); !view.Eof(); view.Next())
            expected.push_back(view.FieldByName("id")->AsInteger());
        ASSERT_GE(expected.size(), 20u);
        std::vector<Integer> met;
        for (view.First(); !view.Eof(); view.Next()) {
            const Integer id = view.FieldByName("id")->AsInteger();
            met.push_back(id);
            if (met.size() % 3 == 2) {
                EXPECT_EQ(deleter.Exec("DELETE FROM e WHERE id = " + Number(id)), 1);
            }
        }
        EXPECT_EQ(met, expected);
        view.Close();
    }
}

// A statement's reads belong to its whole: two sessions each repeat an INSERT … SELECT that adds the
// small keys its target lacks and a DELETE of every row, on a target without a unique index and on one
// with it. One after the other these statements never leave a key twice, nor make the insert meet a
// key it found missing; every inserting thread checks the target it just filled.
TEST_P(ThreadWorkTest, InsertsOfTheMissingKeysBesideDeletes) {
    Main->Exec("CREATE TABLE u (k INTEGER)");
    Main->Exec("CREATE TABLE x (k INTEGER, n INTEGER)");
    Main->Exec("CREATE TABLE y (k INTEGER, n INTEGER)");
    Main->Exec("CREATE UNIQUE INDEX yk ON y (k)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < Rows; ++k)
            Main->Exec("INSERT INTO u VALUES (" + Number(k) + ")");
    });
    constexpr int Rounds = 25;
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        for (int round = 0; round < Rounds; ++round)
            for (const char *target : {"x", "y"}) {
                const AnsiString name(target);
                Change(own, "INSERT INTO " + name +
                                " SELECT k, k FROM u WHERE k < 20 AND k NOT IN (SELECT k FROM " + name + ")");
                // The most rows any key has: one, or none in an emptied table.
                EXPECT_LE(
                    own.Scalar("SELECT MAX(c) FROM (SELECT k, COUNT(*) AS c FROM " + name + " GROUP BY k)"),
                    1)
                    << target;
                Change(own, "DELETE FROM " + name + " WHERE k >= 0");
            }
    });
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM y"), 0);
}

// A change statement reads its rows only once it may change them: beside another session's open
// transaction that changed the same table, an UPDATE or DELETE, in a transaction of its own or
// outside one, waits for that transaction and then changes the rows as its commit left them: never a
// row the commit deleted, and every row the commit added, even to a table that was empty when the
// statement began.
TEST_P(ThreadWorkTest, ChangesBesideAnotherSessionsTransactionReadTheRowsItsCommitLeft) {
    Main->Exec("CREATE TABLE u (k INTEGER)");
    Main->Exec("CREATE TABLE x (k INTEGER, n INTEGER)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < 20; ++k)
            Main->Exec("INSERT INTO u VALUES (" + Number(k) + ")");
    });
    const AnsiString fill = "INSERT INTO x SELECT k, k FROM u";
    struct TCase {
        bool filledBefore;       // x holds u's rows as the statement begins, or nothing
        const char *transaction; // the other session's change, committed while the statement waits
        const char *statement;   // the statement beside it
        bool inTransaction;      // whether the statement runs in a transaction of its own
        Integer affected;        // the rows it changes, run after the commit
        Integer sumAfter;        // SUM(n) of x at the end; -1: x ends empty
    };
    const TCase cases[] = {
        {true, "DELETE FROM x", "DELETE FROM x WHERE k >= 0", true, 0, -1},
        {true, "DELETE FROM x", "UPDATE x SET n = n + 1 WHERE k >= 0", true, 0, -1},
        {false, "INSERT INTO x SELECT k, k FROM u", "DELETE FROM x WHERE k >= 0", false, 20, -1},
        {false, "INSERT INTO x SELECT k, k FROM u", "DELETE FROM x WHERE k >= 0", true, 20, -1},
        {false, "INSERT INTO x SELECT k, k FROM u", "UPDATE x SET n = n + 1 WHERE k >= 0", false, 20, 210},
    };
    TThreadSession other(1, File, MultiUser());
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.transaction) + " / " + c.statement +
                     (c.inTransaction ? " in a transaction" : ""));
        Main->Exec("DELETE FROM x");
        if (c.filledBefore)
            Main->Exec(fill);
        std::atomic<bool> committing{false};
        bool ranBeforeCommit = false;
        Integer affected = -1;
        std::string failure;
        std::vector<std::thread> beside;
        Main->InTransaction([&] {
            Main->Exec(c.transaction);
            beside.emplace_back([&] {
                try {
                    const auto run = [&] { affected = other.Exec(c.statement); };
                    if (c.inTransaction)
                        other.InTransaction(run);
                    else
                        run();
                } catch (const Exception &e) {
                    failure = e.Message().c_str();
                }
                ranBeforeCommit = !committing;
            });
            // Time for the statement to begin and reach its wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            committing = true;
        });
        WaitOrAbort(beside);
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(ranBeforeCommit);
        EXPECT_EQ(affected, c.affected);
        if (c.sumAfter >= 0)
            EXPECT_EQ(Main->Scalar("SELECT SUM(n) FROM x"), c.sumAfter);
        else
            EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), 0);
    }
}

// A copy of many rows holds the right to write to its destination for its whole run, as a statement
// does: while CopyTable, ImportTable or BatchMove runs (seen from its progress event), another session
// cannot write to the table it fills. On a single-user file the right is the database's: the other
// session's post into any table is refused (and would be made again). On a multi-user file the
// destination's write lock is held, which also keeps other sessions from opening the table, so there
// only the batch move's existing table is looked at.
TEST_P(ThreadWorkTest, CopiesHoldTheWriteRightForTheirRun) {
    MakeTables();
    TThreadSession other(1, File, MultiUser());
    TMRVTable probe;
    probe.SetSessionName(other.SessionName());
    probe.SetDatabaseName(other.DatabaseName());
    probe.SetTableName("r");
    probe.Open();
    // Whether the other session is kept from writing to the destination now.
    const auto keptOut = [&] {
        if (MultiUser()) {
            const bool locked = probe.Cursor()->LockTable(ltRW, 1, 0, true);
            if (locked)
                probe.Cursor()->UnlockTable(ltRW, true);
            return !locked;
        }
        probe.Append();
        try {
            probe.FieldByName("n")->SetAsString("other");
            probe.FieldByName("k")->SetAsInteger(-1);
            probe.Post();
            return false;
        } catch (const EMRVException &e) {
            probe.Cancel();
            return e.NativeError == MRVErrorOtherSessionInTransaction;
        }
    };
    // Every tenth row of each copy is looked at.
    int looks = 0;
    const auto look = [&](const AnsiString &tableName) {
        return [&, tableName](TObject *, Integer, bool &) {
            if (++looks % 10 == 3 && (!MultiUser() || tableName == "r")) {
                EXPECT_TRUE(keptOut()) << tableName.c_str();
            }
        };
    };
    TMRVTable source;
    source.SetSessionName(Main->SessionName());
    source.SetDatabaseName(Main->DatabaseName());
    source.SetTableName("t");
    source.OnCopyProgress = look("c");
    AnsiString log;
    bool go = true;
    source.CopyTable("c", log, go, "", "", false, true, true, 0, 100);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM c"), Rows);

    TMRVTable destination;
    destination.SetSessionName(Main->SessionName());
    destination.SetDatabaseName(Main->DatabaseName());
    destination.SetTableName("i");
    destination.OnImportProgress = look("i");
    source.Open();
    EXPECT_TRUE(destination.ImportTable(&source));
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM i"), Rows);

    destination.SetTableName("r");
    destination.OnBatchMoveProgress = look("r");
    destination.BatchMove(&source, bmtAppend);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM r"), Rows);
    EXPECT_GE(looks, 3 * Rows);
    // Once the copies are done the other session writes again.
    EXPECT_FALSE(keptOut());
}

INSTANTIATE_TEST_SUITE_P(Files, ThreadWorkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
