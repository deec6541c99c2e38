// Imports and exports whose either side runs code that opens components, and copies that cross
// between two databases on two threads: a copy holds no database data's lock around the other side's
// code, so the lock-order check never stops it and two crossing copies never wait for each other. A
// lock asked against the order stops the tests' process, and fails only that call where the program
// has asked for it. INSERT … SELECT statements that each read the other's target, in two sessions or
// two processes of a multi-user file, both end.
#include "Threadtestutil.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Childprocess.h"
#include "Fields.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmain_componentlocks.h"

namespace {

constexpr Integer Keys = 20;
// The rows of t that u names (u.n = 2k): the even keys below Keys.
constexpr Integer Named = Keys / 2;

// t (k, n) and u (k, n = 2k) of Keys rows each.
void MakeTAndU(TThreadSession &own) {
    own.Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    own.Exec("CREATE TABLE u (k INTEGER, n INTEGER)");
    own.InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k) {
            own.Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(k) + ")");
            own.Exec("INSERT INTO u VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
        }
    });
}

// A second database file in the test's folder.
AnsiString MakeOtherFile(const std::filesystem::path &dir) {
    const AnsiString file = (dir / "other.mrv").string();
    TMRVDatabase maker;
    maker.SetDatabaseName("otherMaker");
    maker.SetDatabaseFileName(file);
    maker.CreateDatabase();
    return file;
}

void Name(TMRVTable &table, TThreadSession &own, const AnsiString &name) {
    table.SetSessionName(own.SessionName());
    table.SetDatabaseName(own.DatabaseName());
    table.SetTableName(name);
}

// Code that one side of a copy runs, each call noted in Calls.
struct TCopyCase {
    const char *Name;
    std::function<void(TThreadSession &own, TMRVTable &source, TMRVTable &destination, Integer &calls)>
        Arrange;
    Integer Rows; // that the copy brings
};

Integer CountOfU(TThreadSession &own, const AnsiString &where) {
    return own.Scalar("SELECT COUNT(*) FROM u WHERE " + where);
}

const TCopyCase CopyCases[] = {
    {"the source's filter with a subquery on the outer row",
     [](TThreadSession &, TMRVTable &source, TMRVTable &, Integer &calls) {
         source.SetFilterText("EXISTS (SELECT k FROM u WHERE u.n = t.k)");
         source.SetFiltered(true);
         ++calls;
     },
     Named},
    {"the source's filter event that runs a query",
     [](TThreadSession &own, TMRVTable &source, TMRVTable &, Integer &calls) {
         source.SetOnFilterRecord([&own, &calls](TDataSet *dataSet, bool &accept) {
             ++calls;
             accept = CountOfU(own, "n = " + Number(dataSet->FieldByName("k")->AsInteger())) > 0;
         });
         source.SetFiltered(true);
     },
     Named},
    {"the source's calculated field whose event runs a query",
     [](TThreadSession &own, TMRVTable &source, TMRVTable &, Integer &calls) {
         for (const char *name : {"k", "n"}) {
             auto field = CreateFieldOfType(ftInteger);
             field->SetFieldName(name);
             source.AddField(std::move(field));
         }
         auto calc = CreateFieldOfType(ftInteger);
         calc->SetFieldName("c");
         calc->SetFieldKind(fkCalculated);
         source.AddField(std::move(calc));
         source.OnCalcFields = [&own, &calls](TDataSet *dataSet) {
             ++calls;
             dataSet->FieldByName("c")->SetAsInteger(
                 CountOfU(own, "k = " + Number(dataSet->FieldByName("k")->AsInteger())));
         };
     },
     Keys},
    {"the source's scroll event that runs a query",
     [](TThreadSession &own, TMRVTable &source, TMRVTable &, Integer &calls) {
         source.AfterScroll = [&own, &calls](TDataSet *) {
             ++calls;
             EXPECT_EQ(CountOfU(own, "k >= 0"), Keys);
         };
     },
     Keys},
    {"progress events that run a query",
     [](TThreadSession &own, TMRVTable &source, TMRVTable &destination, Integer &calls) {
         const TMRVProgressEvent progress = [&own, &calls](TObject *, Integer, bool &) {
             ++calls;
             EXPECT_EQ(CountOfU(own, "k >= 0"), Keys);
         };
         source.OnExportProgress = progress;
         destination.OnImportProgress = progress;
     },
     Keys},
};

class CopyLocksTest : public ThreadTest {};

} // namespace

// Each kind of code, in an import and in an export: one thread is enough for the lock-order check.
TEST_P(CopyLocksTest, ImportsAndExportsRunTheOtherSidesCodeOutsideTheirLocks) {
    MakeTAndU(*Main);
    for (const TCopyCase &copy : CopyCases) {
        SCOPED_TRACE(copy.Name);
        for (const bool import : {true, false}) {
            SCOPED_TRACE(import ? "import" : "export");
            TMRVTable source, destination;
            Name(source, *Main, "t");
            Name(destination, *Main, "copied");
            Integer calls = 0;
            copy.Arrange(*Main, source, destination, calls);
            AnsiString log;
            if (import) {
                source.Open();
                EXPECT_TRUE(destination.ImportTable(&source, log, nullptr)) << log;
            } else {
                EXPECT_TRUE(source.ExportTable(
                    &destination, [&] { destination.CreateTable(); }, log))
                    << log;
            }
            destination.Close();
            source.Close();
            EXPECT_GT(calls, 0);
            EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM copied"), copy.Rows);
            Main->Exec("DROP TABLE copied");
        }
    }
}

namespace {

// Where the second table of a crossing copy lives.
enum class TSecond { OtherFile, Memory, Temp };

// A copy of the table From into a new table To, by an import or an export.
void CopyInto(TMRVTable &from, TMRVTable &to, bool import) {
    AnsiString log;
    if (import) {
        from.Open();
        EXPECT_TRUE(to.ImportTable(&from, log, nullptr)) << log;
        from.Close();
    } else {
        EXPECT_TRUE(from.ExportTable(
            &to, [&] { to.CreateTable(); }, log))
            << log;
        to.Close();
    }
    EXPECT_FALSE(to.Active());
    to.Open();
    EXPECT_EQ(to.RecordCount(), Keys);
    to.Close();
    to.DeleteTable();
}

} // namespace

// Two threads copy crosswise, one from the file into the second database while the other copies from
// the second database into the file, by imports and by exports: both go on to their ends.
TEST_P(CopyLocksTest, CopiesCrossingBetweenTwoDatabasesBothEnd) {
    MakeTAndU(*Main);
    const AnsiString otherFile = MakeOtherFile(Dir);
    for (const TSecond second : {TSecond::OtherFile, TSecond::Memory, TSecond::Temp}) {
        SCOPED_TRACE(static_cast<int>(second));
        std::atomic<int> seeds{0};
        RunThreads(2, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            std::unique_ptr<TThreadSession> other;
            if (second == TSecond::OtherFile)
                other = std::make_unique<TThreadSession>(n + 10, otherFile, MultiUser());
            // A table of the second database for this thread.
            auto onSecond = [&](TMRVTable &table, const AnsiString &name) {
                if (other) {
                    Name(table, *other, name);
                } else {
                    table.SetSessionName(own.SessionName());
                    if (second == TSecond::Memory)
                        table.SetInMemory(true);
                    else
                        table.SetTemporary(true);
                    table.SetTableName(name);
                }
            };
            const AnsiString mine = "x" + Number(n);
            // Thread 2's source in the second database, made by a copy from the file before either
            // thread copies: afterwards each database has one writer, which no write of the other
            // thread keeps waiting.
            if (n == 2) {
                TMRVTable t, seed;
                Name(t, own, "t");
                onSecond(seed, mine + "src");
                t.Open();
                const bool seeded = seed.ImportTable(&t);
                seeds = 1;
                ASSERT_TRUE(seeded);
            }
            while (seeds == 0)
                std::this_thread::yield();
            ForSpan([&](int round) {
                const bool import = round % 2 == 0;
                TMRVTable from, to;
                if (n == 1) {
                    Name(from, own, "t");
                    onSecond(to, mine);
                } else {
                    onSecond(from, mine + "src");
                    Name(to, own, mine);
                }
                CopyInto(from, to, import);
            });
            if (n == 2) {
                TMRVTable seed;
                onSecond(seed, mine + "src");
                seed.DeleteTable();
            }
        });
    }
}

// The check of the tests' builds: a thread that holds one file's database data lock and asks for
// another's without the session lock, or for the in-memory database's after the temporary one's,
// ends the run at once and names both locks. Under the session lock (code that opens components
// under a table's lock) a second file's lock is in order.
TEST_P(CopyLocksTest, TheOrderCheckStopsASecondFilesLockAndAnInProcessLockOutOfOrder) {
    if (!MRVLockOrderCheckOn())
        GTEST_SKIP() << "the lock-order check runs in builds with assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TThreadSession other(10, MakeOtherFile(Dir), MultiUser());
    TMRVLocalSession *mine = Main->Database().Handle();
    TMRVLocalSession *theirs = other.Database().Handle();
    ASSERT_TRUE(mine && theirs);
    {
        TMRVComponentLocks components;
        components.Take();
        TMRVDatabaseDataLock first(mine->DatabaseData);
        TMRVDatabaseDataLock second(theirs->DatabaseData);
    }
    EXPECT_DEATH(
        {
            TMRVDatabaseDataLock first(mine->DatabaseData);
            TMRVDatabaseDataLock second(theirs->DatabaseData);
        },
        "holds the lock of database data '.*threads.mrv' asks for the lock of database data '.*other.mrv'");
    EXPECT_DEATH(
        {
            TMRVTable temporary;
            TMRVTable inMemory;
            temporary.SetTemporary(true);
            temporary.SetTableName("tt");
            temporary.AdvFieldDefs.Add("k", aftInteger, 0);
            temporary.CreateTable();
            temporary.Open();
            inMemory.SetInMemory(true);
            inMemory.SetTableName("mm");
            inMemory.AdvFieldDefs.Add("k", aftInteger, 0);
            inMemory.CreateTable();
            inMemory.Open();
            temporary.Cursor()->LockTableData();
            inMemory.Cursor()->LockTableData();
        },
        "holds the lock of database data 'TEMP' asks for the lock of database data 'MEMORY'");
}

// Where the program asked for it, the same request raises the engine's error naming both locks before
// it waits or writes anything: the statement asked under a database data's lock adds no row, the
// thread holds no lock the statement took, and the next statement runs.
TEST_P(CopyLocksTest, WhereTheProgramAsksAnOrderViolationFailsTheCallAndWritesNothing) {
    if (!MRVLockOrderCheckOn())
        GTEST_SKIP() << "the lock-order check runs in builds with assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeTAndU(*Main);
    // In a process of its own: the switch is for the whole process.
    EXPECT_EXIT(
        {
            MRVLockOrderViolationsRaise();
            TThreadSession other(2, File, MultiUser());
            TMRVLocalSession *handle = Main->Database().Handle();
            Integer code = 0;
            AnsiString message;
            {
                TMRVDatabaseDataLock lock(handle->DatabaseData);
                try {
                    other.Exec("INSERT INTO t VALUES (100, 100)");
                } catch (const EMRVException &e) {
                    code = e.NativeError;
                    message = e.Message();
                }
            }
            const bool whole = Main->Scalar("SELECT COUNT(*) FROM t") == Keys &&
                               other.Exec("INSERT INTO t VALUES (101, 101)") == 1 &&
                               Main->Scalar("SELECT COUNT(*) FROM t WHERE k >= 100") == 1;
            const bool named = message.find("holds the lock of database data") != AnsiString::npos &&
                               message.find("asks for the session lock") != AnsiString::npos;
            // At once: the process's components are still open.
            std::_Exit(code == MRVErrorLockOrderViolated && named && whole ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

constexpr Integer CrossingRounds = 15;

// Adds CrossingRounds times the first five rows of From to To (as rows n = 1), each time by one
// INSERT … SELECT outside a transaction; each must go through.
void InsertCrossing(TThreadSession &own, const char *to, const char *from) {
    for (Integer round = 0; round < CrossingRounds; ++round)
        EXPECT_EQ(own.Exec(AnsiString("INSERT INTO ") + to + " SELECT k, 1 FROM " + from +
                           " WHERE k < 5 AND n = 0"),
                  5);
}

// x and y of Keys rows each (n = 0).
void MakeXAndY(TThreadSession &own) {
    for (const char *table : {"x", "y"}) {
        own.Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)");
        for (Integer k = 0; k < Keys; k += 5)
            own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(k) + ", 0), (" +
                     Number(k + 1) + ", 0), (" + Number(k + 2) + ", 0), (" + Number(k + 3) + ", 0), (" +
                     Number(k + 4) + ", 0)");
    }
}

void ExpectCrossingDone(TThreadSession &own) {
    for (const char *table : {"x", "y"})
        EXPECT_EQ(own.Scalar(AnsiString("SELECT COUNT(*) FROM ") + table), Keys + 5 * CrossingRounds)
            << table;
}

class CrossingStatementsTest : public ThreadTest {};

} // namespace

// The second process of the crossing below: y from x on the multi-user file MRV_CROSSING_FILE.
TEST(CrossingStatementsSecondProcess, InsertsIntoYFromX) {
    const char *file = std::getenv("MRV_CROSSING_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the crossing statements";
    MRVComponentsStartup();
    TShortLockWaits shortWaits(10);
    {
        TThreadSession own(1, file, true);
        InsertCrossing(own, "y", "x");
    }
    Session->DropConnections();
}

// INSERT INTO x SELECT … FROM y beside INSERT INTO y SELECT … FROM x, again and again, on a multi-user
// file, in two processes and in two sessions of one process: each holds its target's write lock and
// waits to read the other's target. Neither waits for good: the one that waits gives its lock back
// and runs again, and every statement goes through.
TEST_P(CrossingStatementsTest, CrossingInsertsOfTwoProcessesBothGoThrough) {
    MakeXAndY(*Main);
    TShortLockWaits shortWaits(10);
    TWatchdog watchdog(std::chrono::seconds(120));
    const pid_t child = StartChildTests("CrossingStatementsSecondProcess.InsertsIntoYFromX",
                                        {{"MRV_CROSSING_FILE", File.c_str()}});
    ASSERT_GT(child, 0);
    {
        TThreadSession own(2, File, true);
        InsertCrossing(own, "x", "y");
    }
    EXPECT_EQ(WaitForChildTests(child), 0);
    ExpectCrossingDone(*Main);
}

TEST_P(CrossingStatementsTest, CrossingInsertsOfTwoSessionsBothGoThrough) {
    MakeXAndY(*Main);
    TShortLockWaits shortWaits(10);
    RunThreads(2, [&](int n) {
        TThreadSession own(n, File, true);
        InsertCrossing(own, n == 1 ? "x" : "y", n == 1 ? "y" : "x");
    });
    ExpectCrossingDone(*Main);
}

// A statement whose source another session keeps to itself past the statement's lock wait is
// refused, saying that the table is locked, and adds no row.
TEST_P(CrossingStatementsTest, AnInsertWhoseSourceStaysLockedIsRefusedAsLocked) {
    MakeXAndY(*Main);
    TShortLockWaits shortWaits(2);
    TThreadSession holder(1, File, true);
    TMRVTable y;
    Name(y, holder, "y");
    y.SetExclusive(true);
    y.Open();
    try {
        Main->Exec("INSERT INTO x SELECT k, 1 FROM y");
        ADD_FAILURE() << "the insert went through";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20224) << e.Message();
        EXPECT_NE(e.Message().find("Table is locked"), AnsiString::npos) << e.Message();
    }
    y.Close();
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM x"), Keys);
}

INSTANTIATE_TEST_SUITE_P(Files, CrossingStatementsTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "MultiUser"; });

INSTANTIATE_TEST_SUITE_P(Files, CopyLocksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
