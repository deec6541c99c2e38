// A restructure beside writers on other threads, single- and multi-user: a change statement that
// starts while the restructure copies waits for it without holding the table open, so the
// restructure goes through and the change follows; and beside writers in a loop no restructure fails
// after its copy, while every acknowledged row is there once.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Togglefield.h"

namespace {

constexpr Integer Keys = 300;

// The refusals that say "try again": on a single-user file another session held the right to write
// for longer than a statement waits; on a multi-user file a table lock outlasted the waits.
bool IsBusy(const EMRVException &e) {
    return e.NativeError == MRVErrorOtherSessionInTransaction || e.NativeError == 20209 ||
           e.NativeError == 20223 || e.NativeError == 20224;
}

class RestructureWritersTest : public ThreadTest {
protected:
    void MakeT() {
        Main->Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
        Main->Exec("CREATE UNIQUE INDEX tk ON t (k)");
        Main->InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k)
                Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
        });
    }
};

// Adds the field c to t, or drops it when t has it, through a table component of the session; the
// result, and through copied whether the rows were being copied.
bool ToggleC(TThreadSession &own, const std::function<void(Integer)> &progress, bool &copied) {
    TMRVTable t;
    BindTable(t, own, "t");
    ToggleIntegerField(t, "c");
    copied = false;
    t.BeforeRestructure = [&](TDataSet *) { copied = true; };
    t.OnRestructureProgress = [&](TObject *, Integer percent, bool &) { progress(percent); };
    AnsiString log;
    const bool done = t.RestructureTable(log);
    EXPECT_TRUE(done || !copied) << log; // a refusal comes before the copy
    return done;
}

// Toggles c through a table component of one session while another runs Change, begun as the copy
// starts (the copy goes on a moment later, while the change waits); whether the restructure went
// through.
bool RestructureBeside(const AnsiString &file, bool multiUser,
                       const std::function<void(TThreadSession &)> &change) {
    std::atomic<bool> copying{false};
    bool restructured = false;
    ThreadTest::RunThreads(2, [&](int n) {
        TThreadSession own(n, file, multiUser);
        if (n == 1) {
            bool copied = false;
            restructured = ToggleC(
                own,
                [&](Integer) {
                    if (!copying.exchange(true))
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                },
                copied);
            return;
        }
        while (!copying)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        change(own);
    });
    return restructured;
}

} // namespace

// A change statement begun while the restructure copies (it waits for the restructure's end) neither
// makes the restructure fail at its switch nor fails itself: both end, the change on the new table.
TEST_P(RestructureWritersTest, AChangeBegunDuringTheCopyFollowsTheRestructure) {
    struct TCase {
        const char *Statement;
        Integer Rows;   // t's rows afterwards
        Integer NOfKey; // n of key 5 afterwards
    };
    const TCase cases[] = {
        {"INSERT INTO t VALUES (1000, 1)", Keys + 1, 10},
        {"UPDATE t SET n = -1 WHERE k = 5", Keys, -1},
        {"DELETE FROM t WHERE k = 7", Keys - 1, 10},
        // Named by the database file: the same right, so the same wait with the table closed.
        {"UPDATE \"threads.mrv\".t SET n = -1 WHERE k = 5", Keys, -1},
        {"DELETE FROM \"threads.mrv\".t WHERE k = 7", Keys - 1, 10},
    };
    MakeT();
    TWorkingDirectory inDir(Dir);
    bool hasC = false;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Statement);
        const bool restructured =
            RestructureBeside(File, MultiUser(), [&](TThreadSession &own) { own.Exec(c.Statement); });
        EXPECT_TRUE(restructured);
        hasC = !hasC;
        // Restore the rows the case changed, for the next case.
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), c.Rows);
        EXPECT_EQ(Main->Scalar("SELECT n FROM t WHERE k = 5"), c.NOfKey);
        TMRVTable t;
        t.SetSessionName(Main->SessionName());
        t.SetDatabaseName(Main->DatabaseName());
        t.SetTableName("t");
        t.Open();
        EXPECT_EQ(t.FindField("c") != nullptr, hasC);
        t.Close();
        Main->Exec("DELETE FROM t WHERE k = 1000");
        Main->Exec("UPDATE t SET n = 10 WHERE k = 5");
        if (c.Rows < Keys)
            Main->Exec("INSERT INTO t VALUES (7, 14)");
    }
}

// A restructure's role beside writers: one session adds and drops a field again and again while three
// insert, change and delete rows of their own, each again when it is refused for a moment. No
// restructure fails after its copy, no session stands still for longer than a lock wait, and every
// acknowledged row is there once with its last value.
TEST_P(RestructureWritersTest, RestructuresBesideWritersInALoop) {
    MakeT();
    TShortLockWaits shortWaits(20);
    constexpr int Writers = 3;
    TWatchdog watchdog(std::chrono::seconds(120), Writers + 1, std::chrono::seconds(30));
    std::atomic<int> restructures{0};
    std::vector<std::set<Integer>> kept(Writers + 2); // by thread number
    RunThreads(Writers + 1, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        auto untilDone = [](const std::function<void()> &work) { RetryWhileBusy(IsBusy, work); };
        if (n == 1) {
            ForSpan([&](int) {
                bool copied = false;
                untilDone([&] {
                    if (ToggleC(
                            own, [](Integer) {}, copied))
                        ++restructures;
                });
                watchdog.Step(n);
                // A moment without a restructure, in which writers that wait for one go on.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
            return;
        }
        std::set<Integer> &mine = kept[static_cast<std::size_t>(n)];
        ForSpan([&](int round) {
            const Integer key = 10000 * n + round;
            untilDone([&] { own.Exec("INSERT INTO t VALUES (" + Number(key) + ", 0)"); });
            mine.insert(key);
            untilDone([&] { own.Exec("UPDATE t SET n = " + Number(round) + " WHERE k = " + Number(key)); });
            if (round % 3 == 2) {
                untilDone([&] { own.Exec("DELETE FROM t WHERE k = " + Number(key - 1)); });
                mine.erase(key - 1);
            }
            watchdog.Step(n);
        });
    });
    EXPECT_GT(restructures.load(), 0);
    std::size_t rows = Keys;
    for (int n = 2; n <= Writers + 1; ++n) {
        rows += kept[static_cast<std::size_t>(n)].size();
        for (Integer key : kept[static_cast<std::size_t>(n)]) {
            EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE k = " + Number(key)), 1) << key;
            EXPECT_EQ(Main->Scalar("SELECT n FROM t WHERE k = " + Number(key)), key % 10000) << key;
        }
    }
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), static_cast<Integer>(rows));
}

// A session that opens the table while the restructure copies, and then writes to it, waits for the
// restructure; the restructure's switch would wait for that session's open with every writer kept
// out. The writer's wait shows that it waits for the restructure, whether it is a statement or (on a
// multi-user file) a table component's Post, how the windows write: so the switch is refused after a
// few tries (the table keeps its fields) and the write goes through then, never after the whole wait
// for the table alone. On a single-user file such a Post is refused at once (20311) while the
// restructure holds the right to write.
TEST_P(RestructureWritersTest, AWriterThatOpenedTheTableDuringTheCopyNeverWaitsForTheSwitch) {
    MakeT();
    const std::function<void(TThreadSession &, TMRVTable &)> writes[] = {
        [](TThreadSession &own, TMRVTable &) { EXPECT_EQ(own.Exec("UPDATE t SET n = -1 WHERE k = 5"), 1); },
        [](TThreadSession &, TMRVTable &t) {
            ASSERT_TRUE(t.Locate("k", 5, {}));
            t.Edit();
            t.FieldByName("n")->SetAsInteger(-1);
            t.Post();
        },
    };
    for (const auto &write : writes) {
        const bool post = &write != &writes[0];
        if (post && !MultiUser())
            continue;
        SCOPED_TRACE(post ? "a table component's Post" : "a statement");
        std::atomic<bool> copying{false};
        std::atomic<bool> held{false};
        bool restructured = true;
        std::chrono::milliseconds took{0};
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            TMRVTable t;
            BindTable(t, own, "t");
            if (n == 1) {
                ToggleIntegerField(t, "c");
                t.OnRestructureProgress = [&](TObject *, Integer, bool &) {
                    if (!copying.exchange(true))
                        EXPECT_TRUE(WaitUntil([&] { return held.load(); })) << "the table was not opened";
                };
                AnsiString log;
                restructured = t.RestructureTable(log);
                return;
            }
            EXPECT_TRUE(WaitUntil([&] { return copying.load(); }));
            t.Open();
            held = true;
            const auto start = std::chrono::steady_clock::now();
            write(own, t);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         start);
            t.Close();
        });
        EXPECT_FALSE(restructured) << "the switch went through with the table open elsewhere";
        // The restructure's copy and a few tries of its switch, never the whole wait for the table
        // alone (50 tries 100 ms apart).
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << "the writer waited " << took.count() << " ms";
        EXPECT_EQ(Main->Scalar("SELECT n FROM t WHERE k = 5"), -1);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Keys);
        EXPECT_FALSE(TableHasField(*Main, "t", "c"));
        Main->Exec("UPDATE t SET n = 10 WHERE k = 5");
    }
}

// A change of the table's definitions begun while a restructure copies comes second, as a writer
// does: it waits for the restructure with the table closed, so the restructure's switch goes through,
// and then makes its own change on the new table. Neither is refused. On a single-user file an index
// change waits so for the right to write; a restructure there opens the table before it takes that
// right, and so still refuses the first one's switch.
TEST_P(RestructureWritersTest, AChangeOfDefinitionsBegunDuringTheCopyFollowsTheRestructure) {
    MakeT();
    struct TCase {
        const char *Statement;
        const char *Undo;
    };
    const TCase cases[] = {
        {"ALTER TABLE t ADD (d INTEGER)", "ALTER TABLE t DROP COLUMN d"},
        {"CREATE INDEX tn ON t (n)", "DROP INDEX t.tn"},
    };
    bool hasC = false;
    for (const TCase &c : cases) {
        if (!MultiUser() && &c == &cases[0])
            continue;
        SCOPED_TRACE(c.Statement);
        const bool restructured =
            RestructureBeside(File, MultiUser(), [&](TThreadSession &own) { own.Exec(c.Statement); });
        EXPECT_TRUE(restructured) << "the restructure that began first was refused";
        hasC = !hasC;
        EXPECT_EQ(TableHasField(*Main, "t", "c"), hasC);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Keys);
        Main->Exec(c.Undo);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RestructureWritersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
