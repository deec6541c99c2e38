// Waits that end in seconds: sessions and processes that stand in each other's way give way or are
// refused at once, instead of waiting out a lock wait of a minute or more. Each test measures its
// statements' waits and fails any over a bound that a sanitised build on a loaded machine keeps.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_errors.h"

namespace {

using TClock = std::chrono::steady_clock;

// The longest a statement may take where the fault made it wait a minute or more.
constexpr auto StatementBound = std::chrono::seconds(20);

// Runs work and fails the test when it took longer than StatementBound; its result.
Integer Bounded(const std::string &what, const std::function<Integer()> &work) {
    const auto start = TClock::now();
    const Integer result = work();
    const auto took = TClock::now() - start;
    EXPECT_LE(took, StatementBound) << what << " took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                    << " ms";
    return result;
}

// --- crossing change statements whose conditions read the other's target --------------------------

constexpr Integer Keys = 20;
constexpr Integer CrossingRounds = 8;
// The rows a round's DELETE removes: k = Doomed + round.
constexpr Integer Doomed = 100;

// x and y: keys 0 .. Keys - 1 and Doomed .. Doomed + CrossingRounds - 1, all with n = 0.
void MakeXAndY(TThreadSession &own) {
    for (const char *table : {"x", "y"}) {
        own.Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)");
        own.InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k)
                own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(k) + ", 0)");
            for (Integer r = 0; r < CrossingRounds; ++r)
                own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(Doomed + r) + ", 0)");
        });
    }
}

// Each round an UPDATE of To whose correlated EXISTS reads From, and a DELETE of To whose IN reads
// From; each changes exactly the rows it names, and within the bound.
void ChangeCrossing(TThreadSession &own, const AnsiString &to, const AnsiString &from) {
    for (Integer round = 0; round < CrossingRounds; ++round) {
        EXPECT_EQ(Bounded("UPDATE " + to,
                          [&] {
                              return own.Exec("UPDATE " + to + " SET n = n + 1 WHERE EXISTS (SELECT k FROM " +
                                              from + " WHERE " + from + ".k = " + to + ".k AND " + from +
                                              ".k < 5)");
                          }),
                  5);
        EXPECT_EQ(Bounded("DELETE FROM " + to,
                          [&] {
                              return own.Exec("DELETE FROM " + to + " WHERE k IN (SELECT k + " +
                                              Number(Doomed) + " FROM " + from +
                                              " WHERE k = " + Number(round) + ")");
                          }),
                  1);
    }
}

void ExpectCrossingDone(TThreadSession &own) {
    for (const char *table : {"x", "y"}) {
        const AnsiString t = table;
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t), Keys) << table;
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t + " WHERE k < 5 AND n = " + Number(CrossingRounds)),
                  5)
            << table;
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t + " WHERE k >= 5 AND n = 0"), Keys - 5) << table;
    }
}

class WaitBoundsTest : public ThreadTest {};

} // namespace

// The second process of the crossing below: y from x on the multi-user file MRV_WAITBOUNDS_FILE.
TEST(WaitBoundsSecondProcess, ChangesYReadingX) {
    const char *file = std::getenv("MRV_WAITBOUNDS_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the crossing changes";
    MRVComponentsStartup();
    {
        TThreadSession own(1, file, true);
        ChangeCrossing(own, "y", "x");
    }
    Session->DropConnections();
}

// UPDATE x … WHERE EXISTS (… y …) and DELETE FROM x WHERE k IN (… y …) beside the same statements on
// y reading x, in two processes of a multi-user file: each holds its target's write lock and waits to
// read the other's. The one that waits gives everything back and runs again, so both end within
// seconds, each having changed exactly the rows it names.
TEST_P(WaitBoundsTest, CrossingCorrelatedChangesOfTwoProcessesEndWithinSeconds) {
    MakeXAndY(*Main);
    TWatchdog watchdog(std::chrono::seconds(300));
    const pid_t child =
        StartChildTests("WaitBoundsSecondProcess.ChangesYReadingX", {{"MRV_WAITBOUNDS_FILE", File.c_str()}});
    ASSERT_GT(child, 0);
    {
        TThreadSession own(2, File, true);
        ChangeCrossing(own, "x", "y");
    }
    EXPECT_EQ(WaitForChildTests(child), 0);
    ExpectCrossingDone(*Main);
}

namespace {

// A statement that reads y to change x, and what it must have done when it ends.
struct TRerunCase {
    const char *Name;
    const char *Statement;
    Integer Rows;
    const char *Check; // a count of x that must equal Expected afterwards
    Integer Expected;
};

const TRerunCase RerunCases[] = {
    {"INSERT … SELECT", "INSERT INTO x SELECT k + 1000, 7 FROM y WHERE k = 3", 1,
     "SELECT COUNT(*) FROM x WHERE n = 7", 1},
    {"UPDATE … WHERE EXISTS", "UPDATE x SET n = 7 WHERE EXISTS (SELECT k FROM y WHERE y.k = x.k AND y.k = 3)",
     1, "SELECT COUNT(*) FROM x WHERE n = 7", 1},
    {"DELETE … WHERE IN", "DELETE FROM x WHERE k IN (SELECT k FROM y WHERE k = 3)", 1,
     "SELECT COUNT(*) FROM x", Keys + CrossingRounds - 1},
};

} // namespace

// A statement whose source another session holds for a while (alone, so that the statement cannot
// open it, or for writing, so that it opens it and cannot read it) gives way, again and again, and
// runs again once it is free: the run that goes through changes exactly the rows the statement names,
// as if it had run once (a run again reads its whole text anew, its conditions included).
TEST_P(WaitBoundsTest, AStatementRunAgainAfterGivingWayChangesExactlyItsRows) {
    MakeXAndY(*Main);
    TShortLockWaits shortWaits(10);
    for (const bool alone : {true, false})
        for (const TRerunCase &c : RerunCases) {
            SCOPED_TRACE(std::string(c.Name) + (alone ? ", y held alone" : ", y held for writing"));
            Main->Exec("DELETE FROM x");
            for (Integer k = 0; k < Keys + CrossingRounds; ++k)
                Main->Exec("INSERT INTO x VALUES (" + Number(k < Keys ? k : Doomed + k - Keys) + ", 0)");
            TThreadSession holder(1, File, true);
            TMRVTable y;
            y.SetSessionName(holder.SessionName());
            y.SetDatabaseName(holder.DatabaseName());
            y.SetTableName("y");
            y.SetExclusive(alone);
            y.Open();
            if (!alone) {
                ASSERT_TRUE(y.Cursor()->LockTable(ltRW, 1, 0, true));
            }
            // Taken before the release starts, so that the release comes 1500 ms after it at the
            // earliest, however late this thread runs on.
            const auto start = TClock::now();
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                if (!alone)
                    y.Cursor()->UnlockTable(ltRW, true);
                y.Close();
            });
            Integer rows = -1;
            try {
                rows = Main->Exec(c.Statement);
            } catch (const EMRVException &e) {
                ADD_FAILURE() << e.Message();
            }
            release.join();
            EXPECT_GE(TClock::now() - start, std::chrono::milliseconds(1500)) << "the statement did not wait";
            EXPECT_EQ(rows, c.Rows);
            EXPECT_EQ(Main->Scalar(c.Check), c.Expected);
        }
}

namespace {

// A second multi-user database file in the test's folder, with t (k, n) of Keys rows as the first.
AnsiString MakeSecondFile(const std::filesystem::path &dir) {
    const AnsiString file = (dir / "second.mrv").string();
    {
        TMRVDatabase maker;
        maker.SetDatabaseName("secondMaker");
        maker.SetDatabaseFileName(file);
        maker.CreateDatabase();
    }
    return file;
}

void MakeT(TThreadSession &own) {
    own.Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    own.InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k)
            own.Exec("INSERT INTO t VALUES (" + Number(k) + ", 0)");
    });
}

// A second database component of a thread's session, on another file, with a query of its own.
class TSecondDatabase {
public:
    TSecondDatabase(TThreadSession &own, const AnsiString &file) {
        FDatabase.SetSessionName(own.SessionName());
        FDatabase.SetDatabaseName(own.DatabaseName() + "second");
        FDatabase.SetDatabaseFileName(file);
        FDatabase.MultiUser = true;
        FDatabase.Open();
        FQuery.SetSessionName(own.SessionName());
        FQuery.SetDatabaseName(own.DatabaseName() + "second");
    }
    ~TSecondDatabase() { FQuery.Close(); }
    TSecondDatabase(const TSecondDatabase &) = delete;
    TSecondDatabase &operator=(const TSecondDatabase &) = delete;

    Integer Exec(const AnsiString &text) {
        FQuery.Close();
        FQuery.SQL().SetText(text);
        FQuery.ExecSQL();
        return FQuery.GetRowsAffected();
    }
    TMRVDatabase &Database() { return FDatabase; }

private:
    TMRVDatabase FDatabase;
    TMRVQuery FQuery;
};

} // namespace

// Two sessions of one process, each in a transaction on each of two multi-user files, change the
// files in opposite orders: each holds one file's table and waits for the other's. The process sees
// the cycle across its files: the later to wait is refused at once as locked and rolls back, and the
// earlier then commits its changes of both files.
TEST_P(WaitBoundsTest, TransactionsCrossingTwoFiles) {
    const AnsiString second = MakeSecondFile(Dir);
    MakeT(*Main);
    {
        TThreadSession maker(9, second, true);
        MakeT(maker);
    }
    std::atomic<int> changedFirst{0};
    std::atomic<int> refused{0};
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, true);
        TSecondDatabase other(own, second);
        const std::function<Integer(const AnsiString &)> onFile = [&](const AnsiString &text) {
            return own.Exec(text);
        };
        const std::function<Integer(const AnsiString &)> onSecond = [&](const AnsiString &text) {
            return other.Exec(text);
        };
        const auto &first = n == 1 ? onFile : onSecond;
        const auto &then = n == 1 ? onSecond : onFile;
        own.Database().StartTransaction();
        other.Database().StartTransaction();
        bool done = false;
        try {
            EXPECT_EQ(first("UPDATE t SET n = n + 1"), Keys);
            ++changedFirst;
            while (changedFirst.load() < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(Bounded("the crossing UPDATE", [&] { return then("UPDATE t SET n = n + 1"); }), Keys);
            done = true;
        } catch (const EMRVEngineError &e) {
            // "Record is locked" or "Table is locked"
            EXPECT_TRUE(e.ErrorCode == -12 || e.ErrorCode == -13) << e.Message();
            ++refused;
        } catch (const EMRVException &e) {
            ADD_FAILURE() << e.Message();
        }
        if (done) {
            own.Database().Commit();
            other.Database().Commit();
        } else {
            own.Database().Rollback();
            other.Database().Rollback();
        }
    });
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t WHERE n = 1"), Keys);
    TThreadSession check(8, second, true);
    EXPECT_EQ(check.Scalar("SELECT COUNT(*) FROM t WHERE n = 1"), Keys);
}

namespace {

// How long the ALTERs are tried beside the writer.
constexpr auto AlterSpan = std::chrono::seconds(8);

// ALTER TABLE t ADD, then DROP, again and again for AlterSpan: each refused (the writer holds t open
// in another component) is tried again at once, as a user would.
void AlterAgainAndAgain(TThreadSession &own) {
    const auto end = TClock::now() + AlterSpan;
    int refused = 0;
    while (TClock::now() < end) {
        try {
            own.Exec("ALTER TABLE t ADD (e INTEGER)");
            own.Exec("ALTER TABLE t DROP COLUMN e");
        } catch (const EMRVException &) {
            ++refused; // refused as the table is open elsewhere: tried again
        }
    }
    EXPECT_GT(refused, 0) << "no ALTER met the table open";
}

// Short UPDATEs of t for AlterSpan, with another component of the session holding t open: the longest.
std::chrono::milliseconds WriteBesideAlters(TThreadSession &own) {
    TMRVTable held;
    held.SetSessionName(own.SessionName());
    held.SetDatabaseName(own.DatabaseName());
    held.SetTableName("t");
    held.Open();
    std::chrono::milliseconds longest{0};
    const auto end = TClock::now() + AlterSpan;
    for (Integer round = 0; TClock::now() < end; ++round) {
        const auto start = TClock::now();
        EXPECT_EQ(own.Exec("UPDATE t SET n = n + 1 WHERE k = " + Number(round % Keys)), 1);
        longest =
            std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    held.Close();
    return longest;
}

// A writer's statement meets an ALTER only while the ALTER copies: far below one wait for the table.
constexpr auto WriterBound = std::chrono::seconds(3);

} // namespace

// The second process of the ALTERs below, on the multi-user file MRV_WAITBOUNDS_ALTER_FILE.
TEST(WaitBoundsSecondProcess, AltersAgainAndAgain) {
    const char *file = std::getenv("MRV_WAITBOUNDS_ALTER_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the ALTERs beside a writer";
    MRVComponentsStartup();
    {
        TThreadSession own(1, file, true);
        AlterAgainAndAgain(own);
    }
    Session->DropConnections();
}

// An ALTER refused because the table is open elsewhere, tried again and again by another process or
// session, waits for the table alone without keeping writers out: a writer beside it never waits
// for the ALTER's wait.
TEST_P(WaitBoundsTest, WritesBesideARetriedAlter) {
    MakeT(*Main);
    for (const bool process : {true, false}) {
        SCOPED_TRACE(process ? "ALTERs of a second process" : "ALTERs of another session");
        std::chrono::milliseconds longest{0};
        if (process) {
            const pid_t child = StartChildTests("WaitBoundsSecondProcess.AltersAgainAndAgain",
                                                {{"MRV_WAITBOUNDS_ALTER_FILE", File.c_str()}});
            ASSERT_GT(child, 0);
            {
                TThreadSession writer(2, File, true);
                longest = WriteBesideAlters(writer);
            }
            EXPECT_EQ(WaitForChildTests(child), 0);
        } else {
            RunThreads(2, [&](int n) {
                TThreadSession own(n, File, true);
                if (n == 1)
                    AlterAgainAndAgain(own);
                else
                    longest = WriteBesideAlters(own);
            });
        }
        EXPECT_LE(longest, WriterBound) << "the writer's longest statement took " << longest.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WaitBoundsTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "MultiUser"; });
