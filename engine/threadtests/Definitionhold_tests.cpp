// What keeps a change of a table's definitions (CREATE and DROP INDEX, ALTER) out, and what such a
// change reads: a session that holds the table open keeps every change out; an open that waited for
// a change meets the table as the change left it; two changes begun one after the other both leave
// their mark, or the second waits or is refused, never the first after its whole copy.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"

namespace {

using Clock = std::chrono::steady_clock;

// Enough rows that making an index or copying the table takes a while; fewer where a sanitizer makes
// every step many times slower, so that the overlaps stay and the runs stay short.
#if defined(__SANITIZE_THREAD__)
constexpr Integer Rows = 4000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr Integer Rows = 20000;
#else
constexpr Integer Rows = 60000;
#endif

// The table is held by another session: the change is refused without changing anything.
const std::set<Integer> HeldElsewhere = {20017, 20208, 20209, 20228, 20242, 20311, 30265};

// t (k, v), k unique, v = k: large enough that making an index or copying it takes a while.
void MakeLargeT(TThreadSession &session) {
    session.Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
    session.Exec("CREATE UNIQUE INDEX tk ON t (k)");
    session.Exec("CREATE TABLE s (k INTEGER)");
    session.InTransaction([&] {
        for (Integer k = 0; k < 1000; ++k)
            session.Exec("INSERT INTO s VALUES (" + Number(k) + ")");
        for (Integer k = 0; k < Rows; k += 1000)
            session.Exec("INSERT INTO t SELECT k + " + Number(k) + ", k + " + Number(k) + " FROM s");
    });
    session.Exec("DROP TABLE s");
}

// The records that index Index of table Table holds, walked through it.
Integer CountThroughIndex(TThreadSession &session, const AnsiString &table, const AnsiString &index) {
    TMRVTable reader;
    reader.SetSessionName(session.SessionName());
    reader.SetDatabaseName(session.DatabaseName());
    reader.SetTableName(table);
    reader.SetIndexName(index);
    reader.Open();
    Integer count = 0;
    for (reader.First(); !reader.Eof(); reader.Next())
        ++count;
    reader.Close();
    return count;
}

// Whether table Table has an index named Index.
bool HasIndex(TThreadSession &session, const AnsiString &table, const AnsiString &index) {
    TMRVTable t;
    t.SetSessionName(session.SessionName());
    t.SetDatabaseName(session.DatabaseName());
    t.SetTableName(table);
    t.IndexDefs().Update();
    for (Integer i = 0; i < t.IndexDefs().Count(); ++i)
        if (AnsiSameText(t.IndexDefs()[i]->Name, index))
            return true;
    return false;
}

// Holds table Table alone (an exclusive open), says so through Held, waits for WaitForGo, then makes
// the index av on its v and closes it: an open of the table by another session meanwhile waits for
// its open lock, and the definitions it read before the wait are outdated when the lock comes.
void AddIndexWhileHeldAlone(TThreadSession &holder, const AnsiString &table, const std::function<void()> &held,
                            const std::function<void()> &waitForGo) {
    TMRVTable alone;
    alone.SetSessionName(holder.SessionName());
    alone.SetDatabaseName(holder.DatabaseName());
    alone.SetTableName(table);
    alone.SetExclusive(true);
    alone.Open();
    held();
    waitForGo();
    alone.AddIndex("av", "v");
    alone.Close();
}

class DefinitionHoldTest : public ThreadTest {};

} // namespace

// A table held open by a session (a table component on one of its indexes) keeps CREATE INDEX and
// DROP INDEX of other sessions out: they are refused and the holder walks its index to the end; once
// it closes, both go through.
TEST_P(DefinitionHoldTest, AnOpenTableKeepsIndexChangesOut) {
    Main->Exec("CREATE TABLE a (id INTEGER, v INTEGER)");
    Main->Exec("CREATE INDEX av ON a (v)");
    Main->InTransaction([&] {
        for (Integer k = 0; k < 50; ++k)
            Main->Exec("INSERT INTO a VALUES (" + Number(k) + ", " + Number(k) + ")");
    });
    TShortLockWaits shortWaits(10);
    TThreadSession other(1, File, MultiUser());
    TMRVTable held;
    held.SetSessionName(Main->SessionName());
    held.SetDatabaseName(Main->DatabaseName());
    held.SetTableName("a");
    held.SetIndexName("av");
    held.Open();
    held.First();
    for (const char *change : {"DROP INDEX a.av", "CREATE INDEX aid ON a (id)"}) {
        SCOPED_TRACE(change);
        try {
            other.Exec(change);
            ADD_FAILURE() << "the change went through beside the open table";
        } catch (const EMRVException &e) {
            EXPECT_TRUE(HeldElsewhere.count(e.NativeError)) << e.Message();
        }
    }
    Integer walked = 0;
    for (held.First(); !held.Eof(); held.Next())
        ++walked;
    EXPECT_EQ(walked, 50);
    held.Close();
    other.Exec("DROP INDEX a.av");
    other.Exec("CREATE INDEX aid ON a (id)");
    EXPECT_FALSE(HasIndex(*Main, "a", "av"));
    EXPECT_EQ(CountThroughIndex(*Main, "a", "aid"), 50);
}

// A change of rows begun while an index is being made waits for it and then reaches the new index
// too: the index holds every record afterwards, and the row can be deleted through it.
TEST_P(DefinitionHoldTest, AChangeBegunWhileAnIndexIsMadeReachesIt) {
    MakeLargeT(*Main);
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, MultiUser());
        if (n == 1) {
            own.Exec("CREATE INDEX tv ON t (v)");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A slow build may outlast the open's waits: the insert is then refused and tried again.
        RetryWhileBusy([](const EMRVException &e) { return HeldElsewhere.count(e.NativeError) != 0; },
                       [&] { own.Exec("INSERT INTO t VALUES (-1, -1)"); });
    });
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Rows + 1);
    EXPECT_EQ(CountThroughIndex(*Main, "t", "tv"), Rows + 1);
    EXPECT_EQ(Main->Exec("DELETE FROM t WHERE v = -1"), 1);
    EXPECT_EQ(CountThroughIndex(*Main, "t", "tv"), Rows);
}

// Two changes of t's definitions, the second begun while the first runs: the first always ends as
// asked; the second either ends as asked too, on the table the first left, or is refused as the
// table being held elsewhere. Neither loses nor brings back the other's index.
TEST_P(DefinitionHoldTest, TwoChangesOfDefinitionsOneAfterTheOther) {
    struct TCase {
        const char *First, *Second;
        int DelayMs;
        bool UvBefore; // uv is made before the case
        bool UvAfter;  // uv stands afterwards when the second went through
    };
    const TCase cases[] = {
        {"CREATE UNIQUE INDEX uv ON t (v)", "ALTER TABLE t ADD (e INTEGER)", 30, false, true},
        {"CREATE UNIQUE INDEX uv ON t (v)", "ALTER TABLE t ADD (e INTEGER)", 100, false, true},
        {"DROP INDEX t.uv", "ALTER TABLE t ADD (e INTEGER)", 30, true, false},
        {"ALTER TABLE t ADD (e INTEGER)", "CREATE UNIQUE INDEX uv ON t (v)", 100, false, true},
        {"ALTER TABLE t ADD (e INTEGER)", "DROP INDEX t.uv", 100, true, false},
        {"CREATE UNIQUE INDEX uv ON t (v)", "DROP INDEX t.tk", 50, false, true},
    };
    MakeLargeT(*Main);
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.First) + " / " + c.Second + " after " + std::to_string(c.DelayMs) + " ms");
        // t (k, v) with tk, and uv as the case asks.
        if (TableHasField(*Main, "t", "e"))
            Main->Exec("ALTER TABLE t DROP COLUMN e");
        if (!HasIndex(*Main, "t", "tk"))
            Main->Exec("CREATE UNIQUE INDEX tk ON t (k)");
        if (HasIndex(*Main, "t", "uv") != c.UvBefore)
            Main->Exec(c.UvBefore ? "CREATE UNIQUE INDEX uv ON t (v)" : "DROP INDEX t.uv");
        bool secondDone = false;
        // The head start counts from when both sessions are open: opening one may take longer than the
        // delay on a loaded machine.
        std::latch bothOpen(2);
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            bothOpen.arrive_and_wait();
            if (n == 1) {
                own.Exec(c.First);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.DelayMs));
            try {
                own.Exec(c.Second);
                secondDone = true;
            } catch (const EMRVException &e) {
                EXPECT_TRUE(HeldElsewhere.count(e.NativeError)) << e.Message();
            }
        });
        const std::string second = c.Second;
        const bool secondTouchesUv = second.find("uv") != std::string::npos;
        EXPECT_EQ(HasIndex(*Main, "t", "uv"), secondTouchesUv && !secondDone ? c.UvBefore : c.UvAfter);
        EXPECT_EQ(HasIndex(*Main, "t", "tk"), second != "DROP INDEX t.tk" || !secondDone);
        const bool altered =
            std::string(c.First).find("ALTER") == 0 || (second.find("ALTER") == 0 && secondDone);
        EXPECT_EQ(TableHasField(*Main, "t", "e"), altered);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), Rows);
        if (HasIndex(*Main, "t", "uv")) {
            EXPECT_EQ(CountThroughIndex(*Main, "t", "uv"), Rows);
            try {
                Main->Exec("INSERT INTO t (k, v) VALUES (" + Number(Rows + 10) + ", 5)");
                ADD_FAILURE() << "a duplicate of a unique index was stored";
            } catch (const Exception &) {
            }
        }
        if (HasIndex(*Main, "t", "tk")) {
            EXPECT_EQ(CountThroughIndex(*Main, "t", "tk"), Rows);
        }
    }
}

// The second process of the test below: holds table MRV_DEFHOLD_TABLE of the multi-user file
// MRV_DEFHOLD_FILE alone, writes the file "held" into MRV_DEFHOLD_DIR, and once the file "go" is
// there makes the index av and closes the table.
TEST(DefinitionHoldHolder, AddsAnIndexWhileHoldingTheTableAlone) {
    const char *file = std::getenv("MRV_DEFHOLD_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the definition hold test";
    const std::filesystem::path dir = std::getenv("MRV_DEFHOLD_DIR");
    MRVComponentsStartup();
    {
        TThreadSession holder(1, file, true);
        AddIndexWhileHeldAlone(
            holder, std::getenv("MRV_DEFHOLD_TABLE"), [&] { std::ofstream(dir / "held") << "held"; },
            [&] { ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir / "go"); })); });
    }
    Session->DropConnections();
}

// INSERT INTO c SELECT … FROM a holds c's write lock while it opens a. The open reads a's
// definitions, waits for its open lock while another session (of this process or another) holds a
// alone and adds an index, and then reads the definitions again: from the file, not from a page
// that c's lock was taken to vouch for. So the statement's session writes its next row of a into the
// new index too (21 rows through it, not 20), and can drop it (not 20021 "Index not found").
TEST_P(DefinitionHoldTest, AnOpenWhileWorkingOnAnotherTableReadsTheStoredDefinitions) {
    if (!MultiUser())
        GTEST_SKIP() << "a single-user file's sessions share one table data: no open waits for another's hold";
    for (const bool secondProcess : {false, true}) {
        SCOPED_TRACE(secondProcess ? "held by a second process" : "held by a session of this process");
        const AnsiString a = secondProcess ? "a2" : "a1", c = secondProcess ? "c2" : "c1";
        Main->Exec("CREATE TABLE " + a + " (id INTEGER, v INTEGER)");
        Main->Exec("CREATE TABLE " + c + " (id INTEGER, v INTEGER)");
        Main->InTransaction([&] {
            for (Integer k = 1; k <= 20; ++k)
                Main->Exec("INSERT INTO " + a + " VALUES (" + Number(k) + ", " + Number(k) + ")");
        });
        const std::filesystem::path marks = Dir / ("marks" + std::string(a.c_str()));
        std::filesystem::create_directories(marks);
        std::atomic<bool> held{false}, go{false};
        std::thread holderThread;
        pid_t child = -1;
        if (secondProcess) {
            child = StartChildTests("DefinitionHoldHolder.AddsAnIndexWhileHoldingTheTableAlone",
                                    {{"MRV_DEFHOLD_FILE", File.c_str()},
                                     {"MRV_DEFHOLD_TABLE", a.c_str()},
                                     {"MRV_DEFHOLD_DIR", marks.string()}});
            ASSERT_GT(child, 0);
        } else {
            holderThread = std::thread([&] {
                try {
                    TThreadSession holder(2, File, true);
                    AddIndexWhileHeldAlone(holder, a, [&] { held = true; }, [&] {
                        while (!go)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    });
                } catch (const EMRVException &e) {
                    ADD_FAILURE() << "the holder: " << e.Message();
                    held = true;
                }
            });
        }
        EXPECT_TRUE(WaitUntil([&] { return held || std::filesystem::exists(marks / "held"); }));
        TThreadSession writer(1, File, true);
        Integer copied = -1, inserted = -1;
        std::thread writing([&] {
            try {
                copied = writer.Exec("INSERT INTO " + c + " SELECT id, v FROM " + a);
                inserted = writer.Exec("INSERT INTO " + a + " VALUES (21, 21)");
            } catch (const EMRVException &e) {
                ADD_FAILURE() << e.Message();
            }
        });
        // The copy has its target's write lock and waits for its source's open lock meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        go = true;
        std::ofstream(marks / "go") << "go";
        writing.join();
        if (holderThread.joinable())
            holderThread.join();
        if (child > 0) {
            EXPECT_EQ(WaitForChildTests(child), 0);
        }
        EXPECT_EQ(copied, 20);
        EXPECT_EQ(inserted, 1);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM " + a), 21);
        EXPECT_EQ(CountThroughIndex(*Main, a, "av"), 21);
        try {
            writer.Exec("DROP INDEX " + a + ".av");
        } catch (const EMRVException &e) {
            ADD_FAILURE() << "the copy's session lost the index: " << e.Message();
        }
        EXPECT_FALSE(HasIndex(*Main, a, "av"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DefinitionHoldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
