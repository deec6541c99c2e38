// Records of the in-process databases tested by code that reads a file: a query's result (TEMP, or
// MEMORY once its layout is known small) whose filter event runs a query on the file, statements on a
// MEMORY table with a subquery over the file, a join of a file table and a MEMORY table. The test runs
// under MEMORY's or TEMP's lock and opens the file's table under it: each shape answers, alone, beside
// sessions on threads that take the locks the other way round, and beside a second process.
#include "Threadtestutil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Childprocess.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Soak.h"

namespace {

constexpr Integer Keys = 20;
// The keys k whose double 2k is some u.n: the even keys below Keys.
constexpr Integer KeptRows = Keys / 2;

// t (k, n) and u (k, n = 2k) on the file, k = 0 .. Keys - 1.
void MakeTAndU(TThreadSession &main) {
    main.Exec("CREATE TABLE t (k INTEGER, n INTEGER)");
    main.Exec("CREATE UNIQUE INDEX tk ON t (k)");
    main.Exec("CREATE TABLE u (k INTEGER, n INTEGER)");
    main.InTransaction([&] {
        for (Integer k = 0; k < Keys; ++k) {
            main.Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
            main.Exec("INSERT INTO u VALUES (" + Number(k) + ", " + Number(2 * k) + ")");
        }
    });
}

// A MEMORY table of the thread's own, m<n> (k, v = 0) for k = 0 .. Keys - 1, dropped at the end.
class TMemoryTable {
public:
    TMemoryTable(TThreadSession &own, int n) : FOwn(own), Name("m" + Number(n)) {
        FOwn.Exec("CREATE TABLE MEMORY " + Name + " (k INTEGER, v INTEGER)");
        for (Integer k = 0; k < Keys; ++k)
            FOwn.Exec("INSERT INTO MEMORY " + Name + " VALUES (" + Number(k) + ", 0)");
    }
    ~TMemoryTable() {
        try {
            FOwn.Exec("DROP TABLE MEMORY " + Name);
        } catch (const Exception &e) {
            ADD_FAILURE() << "dropping " << Name << ": " << e.Message();
        }
    }
    TMemoryTable(const TMemoryTable &) = delete;
    TMemoryTable &operator=(const TMemoryTable &) = delete;

private:
    TThreadSession &FOwn;

public:
    const AnsiString Name;
};

// The rows of a query result walked with a filter event that runs a query on the file for each.
Integer RowsOfAResultShownByAFileQuery(TThreadSession &own, const AnsiString &text) {
    TMRVQuery query;
    query.SetSessionName(own.SessionName());
    query.SetDatabaseName(own.DatabaseName());
    query.SQL().SetText(text);
    query.SetOnFilterRecord([&own](TDataSet *dataSet, bool &accept) {
        const Integer k = dataSet->FieldByName("k")->AsInteger();
        accept = own.Scalar("SELECT COUNT(*) FROM u WHERE n = " + Number(k)) > 0;
    });
    query.SetFiltered(true);
    query.Open();
    Integer rows = 0;
    for (query.First(); !query.Eof(); query.Next())
        ++rows;
    EXPECT_EQ(query.RecordCount(), rows);
    query.Close();
    return rows;
}

// One shape: run by a session with its MEMORY table m; fails the test on a wrong answer.
struct TShape {
    const char *Name;
    std::function<void(TThreadSession &own, const AnsiString &m)> Run;
};

const AnsiString InFile = "EXISTS (SELECT k FROM u WHERE u.n = ";

const TShape Shapes[] = {
    {"a filter event of a query's result running a query on the file",
     [](TThreadSession &own, const AnsiString &) {
         // Ordered by a field without an index: the result is a table of its own.
         EXPECT_EQ(RowsOfAResultShownByAFileQuery(own, "SELECT k, n FROM t ORDER BY n DESC"), KeptRows);
     }},
    {"a filter event of a MEMORY table's result running a query on the file",
     [](TThreadSession &own, const AnsiString &m) {
         EXPECT_EQ(RowsOfAResultShownByAFileQuery(own, "SELECT k, v FROM MEMORY " + m + " ORDER BY v, k"),
                   KeptRows);
     }},
    {"SELECT on a MEMORY table with a correlated subquery over the file",
     [](TThreadSession &own, const AnsiString &m) {
         EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM MEMORY " + m + " WHERE " + InFile + m + ".k)"), KeptRows);
     }},
    {"UPDATE of a MEMORY table with a correlated subquery over the file",
     [](TThreadSession &own, const AnsiString &m) {
         EXPECT_EQ(own.Exec("UPDATE MEMORY " + m + " SET v = (SELECT n FROM u WHERE u.k = " + m + ".k)"),
                   Keys);
         EXPECT_EQ(own.Scalar("SELECT SUM(v) FROM MEMORY " + m), Keys * (Keys - 1));
         EXPECT_EQ(own.Exec("UPDATE MEMORY " + m + " SET v = 0 WHERE " + InFile + m + ".k)"), KeptRows);
         EXPECT_EQ(own.Exec("UPDATE MEMORY " + m + " SET v = 0"), Keys);
     }},
    {"DELETE from a MEMORY table with a correlated subquery over the file",
     [](TThreadSession &own, const AnsiString &m) {
         EXPECT_EQ(own.Exec("DELETE FROM MEMORY " + m + " WHERE " + InFile + m + ".k)"), KeptRows);
         EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM MEMORY " + m), Keys - KeptRows);
         // The deleted rows back, for the next shape.
         for (Integer k = 0; k < Keys; k += 2)
             own.Exec("INSERT INTO MEMORY " + m + " VALUES (" + Number(k) + ", 0)");
     }},
    {"a join of a file table and a MEMORY table with EXISTS over the file",
     [](TThreadSession &own, const AnsiString &m) {
         EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t, MEMORY " + m + " WHERE t.k = " + m + ".k AND " +
                              InFile + m + ".k)"),
                   KeptRows);
         EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM MEMORY " + m + ", t WHERE t.k = " + m + ".k AND " +
                              InFile + "t.k)"),
                   KeptRows);
         EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t, MEMORY " + m + " WHERE t.k = " + m +
                              ".k AND EXISTS (SELECT k FROM u WHERE u.k = 3)"),
                   Keys);
     }},
};

// What other sessions do beside the shapes: the locks the other way round (a file's table tested by a
// subquery over a MEMORY table, a MEMORY table filled from the file), and opens of the file.
void CrossingWork(TThreadSession &own, const AnsiString &file, bool multiUser, const AnsiString &m,
                  int round) {
    switch (round % 3) {
    case 0:
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE EXISTS (SELECT k FROM MEMORY " + m + " WHERE " +
                             m + ".k = t.k AND " + m + ".v = 0)"),
                  Keys);
        break;
    case 1:
        EXPECT_EQ(own.Exec("INSERT INTO MEMORY " + m + " SELECT k, n FROM t"), Keys);
        EXPECT_EQ(own.Exec("DELETE FROM MEMORY " + m + " WHERE v <> 0 OR k = 0"), Keys + 1);
        EXPECT_EQ(own.Exec("INSERT INTO MEMORY " + m + " VALUES (0, 0)"), 1);
        break;
    default:
        OpenAndClose(own, file, multiUser);
    }
}

class InProcessCodeTest : public ThreadTest {};
class InProcessCodeBesideProcessTest : public ThreadTest {};

} // namespace

TEST_P(InProcessCodeTest, EachShapeAnswersAlone) {
    MakeTAndU(*Main);
    TMemoryTable m(*Main, 0);
    for (const TShape &shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        // Twice: a query result's second run may live in MEMORY where the first lived in TEMP.
        shape.Run(*Main, m.Name);
        shape.Run(*Main, m.Name);
    }
}

// Each shape on one thread while others take the data locks the other way round and open the file.
TEST_P(InProcessCodeTest, EachShapeAnswersBesideSessionsCrossingIt) {
    MakeTAndU(*Main);
    for (const TShape &shape : Shapes) {
        SCOPED_TRACE(shape.Name);
        RunThreads(3, [&](int n) {
            TThreadSession own(n, File, MultiUser());
            TMemoryTable m(own, n);
            ForSpan([&](int round) {
                if (n == 1)
                    shape.Run(own, m.Name);
                else
                    CrossingWork(own, File, MultiUser(), m.Name, round + n);
            });
        });
    }
}

// The shapes, the crossing work and opens mixed at random on four threads. Its long form runs under
// scripts/soak with new seeds.
TEST_P(InProcessCodeTest, MixedShapesBesideOpensSoak) {
    MakeTAndU(*Main);
    const std::uint64_t seed = IveldaSoak::Seed("MixedShapesBesideOpensSoak", 85);
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(2));
    constexpr int Threads = 4;
    // No thread may stand still for long: a wait for another session ends in seconds.
    TWatchdog watchdog(std::chrono::seconds(60) + std::chrono::duration_cast<std::chrono::seconds>(
                                                      IveldaSoak::Duration(std::chrono::seconds(0))),
                       Threads, std::chrono::seconds(20));
    // Threads of its own rather than RunThreads, whose bound is a minute: the long form runs longer,
    // and the watchdog above bounds it.
    std::vector<std::thread> threads;
    for (int n = 1; n <= Threads; ++n)
        threads.emplace_back([&, n] {
            try {
                TThreadSession own(n, File, MultiUser());
                TMemoryTable m(own, n);
                std::mt19937_64 random(seed + static_cast<std::uint64_t>(n));
                const std::size_t shapes = std::size(Shapes);
                for (int round = 0; round < 3 || std::chrono::steady_clock::now() < end; ++round) {
                    const std::size_t pick = random() % (shapes + 3);
                    if (pick < shapes)
                        Shapes[pick].Run(own, m.Name);
                    else
                        CrossingWork(own, File, MultiUser(), m.Name, static_cast<int>(pick - shapes));
                    watchdog.Step(n);
                }
            } catch (const Exception &e) {
                ADD_FAILURE() << "thread " << n << ": " << e.Message();
            }
            watchdog.Done(n);
        });
    for (std::thread &thread : threads)
        thread.join();
}

namespace {

constexpr const char *SecondProcessFile = "MRV_INPROCESS_CODE_FILE";

// The shapes and the crossing work for a span on the multi-user file named.
void ShapesForASpan(const AnsiString &file, int n) {
    TThreadSession own(n, file, true);
    TMemoryTable m(own, n);
    // Every shape at least once, then the crossing work's three kinds.
    const int steps = static_cast<int>(std::size(Shapes)) + 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    for (int round = 0; round < steps || std::chrono::steady_clock::now() < end; ++round) {
        const int step = (round + n) % steps;
        if (step < static_cast<int>(std::size(Shapes)))
            Shapes[step].Run(own, m.Name);
        else
            CrossingWork(own, file, true, m.Name, step);
    }
}

} // namespace

// The second process of the test below.
TEST(InProcessCodeSecondProcess, ShapesBesideAnotherProcess) {
    const char *file = std::getenv(SecondProcessFile);
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the two-process test";
    MRVComponentsStartup();
    ThreadTest::RunThreads(2, [&](int n) { ShapesForASpan(file, n); });
    Session->DropConnections();
}

// Each shape, on two threads in each of two processes sharing the multi-user file.
TEST_P(InProcessCodeBesideProcessTest, EachShapeAnswersBesideASecondProcess) {
    MakeTAndU(*Main);
    const pid_t child = StartChildTests("InProcessCodeSecondProcess.ShapesBesideAnotherProcess",
                                        {{SecondProcessFile, File.c_str()}});
    ASSERT_GT(child, 0);
    RunThreads(2, [&](int n) { ShapesForASpan(File, n); });
    EXPECT_EQ(WaitForChildTests(child), 0);
}

// A filter event that raises shows no record for it: the error is handed to the program's handler and
// the walk goes on with the next record.
TEST_P(InProcessCodeTest, ARecordWhoseFilterEventRaisesIsNotShown) {
    MakeTAndU(*Main);
    TMRVTable t;
    t.SetSessionName(Main->SessionName());
    t.SetDatabaseName(Main->DatabaseName());
    t.SetTableName("t");
    t.SetOnFilterRecord([](TDataSet *dataSet, bool &accept) {
        accept = true;
        if (dataSet->FieldByName("k")->AsInteger() % 2 != 0)
            throw Exception("the event fails for odd keys");
    });
    t.SetFiltered(true);
    t.Open();
    Integer rows = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_EQ(t.FieldByName("k")->AsInteger() % 2, 0);
        ++rows;
    }
    EXPECT_EQ(rows, KeptRows);
    t.Close();
}

const auto FileKind = [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "MultiUser" : "SingleUser";
};
INSTANTIATE_TEST_SUITE_P(Files, InProcessCodeTest, ::testing::Values(false, true), FileKind);
INSTANTIATE_TEST_SUITE_P(Files, InProcessCodeBesideProcessTest, ::testing::Values(true), FileKind);
