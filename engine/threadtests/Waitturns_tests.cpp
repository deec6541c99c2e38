// Turns on a multi-user file: a writer waiting for a table gets its turn between two changes of the
// table's definitions, in the process and from another one; a statement that keeps giving way to
// crossing statements of other processes wins its next meeting; UPDATE and DELETE of a table named by
// its database file take the right to write and give way as the plain name does. Each test measures
// the waits that the fault made last a whole run of others, against a bound a loaded sanitised build
// keeps.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Childprocess.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Soak.h"

namespace {

using TClock = std::chrono::steady_clock;

std::chrono::milliseconds Since(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

// --- a writer beside a run of ALTERs ------------------------------------------------------------------

#if defined(__SANITIZE_THREAD__)
constexpr Integer AlterRows = 3000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr Integer AlterRows = 8000;
#else
constexpr Integer AlterRows = 20000;
#endif
// The ALTERs of one run, back to back.
constexpr int RunOfAlters = 16;

void MakeW(TThreadSession &own) {
    own.Exec("CREATE TABLE w (k INTEGER, n INTEGER)");
    own.Exec("CREATE TABLE s (k INTEGER)");
    own.InTransaction([&] {
        for (Integer k = 0; k < 1000; ++k)
            own.Exec("INSERT INTO s VALUES (" + Number(k) + ")");
        for (Integer k = 0; k < AlterRows; k += 1000)
            own.Exec("INSERT INTO w SELECT k + " + Number(k) + ", 0 FROM s");
    });
    own.Exec("DROP TABLE s");
}

// RunOfAlters ALTERs of w, ADD e and DROP e in turn, each begun as the last ends; one refused because
// the writer holds the table is run again at once. Done counts those that went through.
void AlterRun(TThreadSession &own, std::atomic<int> &done) {
    while (done < RunOfAlters) {
        try {
            own.Exec(done % 2 == 0 ? "ALTER TABLE w ADD (e INTEGER)" : "ALTER TABLE w DROP COLUMN e");
            ++done;
        } catch (const EMRVException &e) {
            if (e.Message().find("open by another") == AnsiString::npos &&
                e.Message().find("exclusive mode") == AnsiString::npos)
                throw;
        }
    }
}

class WaitTurnsTest : public ThreadTest {
protected:
    // One ALTER of w, alone: how long one change of the run takes here.
    std::chrono::milliseconds TimeOneAlter() {
        const auto start = TClock::now();
        Main->Exec("ALTER TABLE w ADD (f INTEGER)");
        Main->Exec("ALTER TABLE w DROP COLUMN f");
        return Since(start) / 2;
    }
};

} // namespace

// The second process of the run of ALTERs below, on the multi-user file MRV_WAITTURNS_FILE.
TEST(WaitTurnsSecondProcess, RunsAlters) {
    const char *file = std::getenv("MRV_WAITTURNS_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the run of ALTERs";
    MRVComponentsStartup();
    {
        TThreadSession own(1, file, true);
        std::atomic<int> done{0};
        AlterRun(own, done);
    }
    Session->DropConnections();
}

// An INSERT begun while another session or process runs ALTERs of its table back to back has its
// turn after the ALTER under way: it ends within a few ALTERs' time, not after the whole run.
TEST_P(WaitTurnsTest, AWriterHasItsTurnBetweenTwoAlters) {
    MakeW(*Main);
    const std::chrono::milliseconds oneAlter = TimeOneAlter();
    // The ALTER under way, the one the writer's try may just miss, and room for a loaded machine.
    const auto bound = 4 * oneAlter + std::chrono::seconds(1);
    for (const bool process : {false, true}) {
        SCOPED_TRACE(process ? "ALTERs of a second process" : "ALTERs of another session");
        std::atomic<int> done{0};
        std::chrono::milliseconds took{0};
        int doneWhenWritten = 0;
        auto write = [&](TThreadSession &writer) {
            ASSERT_TRUE(WaitUntil([&] { return process ? TableHasField(writer, "w", "e") : done >= 1; }));
            const auto start = TClock::now();
            EXPECT_EQ(writer.Exec("INSERT INTO w (k, n) VALUES (-1, 1)"), 1);
            took = Since(start);
            doneWhenWritten = done;
            writer.Exec("DELETE FROM w WHERE k = -1");
        };
        if (process) {
            const pid_t child =
                StartChildTests("WaitTurnsSecondProcess.RunsAlters", {{"MRV_WAITTURNS_FILE", File.c_str()}});
            ASSERT_GT(child, 0);
            {
                TThreadSession writer(2, File, true);
                write(writer);
            }
            EXPECT_EQ(WaitForChildTests(child), 0);
        } else {
            RunThreads(2, [&](int n) {
                TThreadSession own(n, File, true);
                if (n == 1)
                    AlterRun(own, done);
                else
                    write(own);
            });
            EXPECT_LT(doneWhenWritten, RunOfAlters) << "the writer waited for the whole run";
        }
        EXPECT_LE(took, bound) << "the INSERT waited " << took.count() << " ms; one ALTER takes "
                               << oneAlter.count() << " ms, the run " << RunOfAlters << " of them";
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM w"), AlterRows);
    }
}

namespace {

// --- ALTERs beside steady writers ---------------------------------------------------------------------

// Writer N's rounds on w until Stop: an INSERT of a row of its own and its DELETE, one statement after
// another, each waited for as long as its lock wait lasts. Rounds counts those done.
void WriteSteadily(TThreadSession &own, int n, const std::function<bool()> &stop, std::atomic<int> &rounds) {
    for (Integer round = 0; !stop(); ++round) {
        const AnsiString key = Number(1000000 * n + round);
        EXPECT_EQ(own.Exec("INSERT INTO w VALUES (" + key + ", 1)"), 1);
        EXPECT_EQ(own.Exec("DELETE FROM w WHERE k = " + key), 1);
        ++rounds;
    }
}

// Alters ALTERs of w, ADD e and DROP e in turn, beside Writers sessions that write to w one statement
// after another; Refused counts the ALTERs refused (each is tried again until GiveUpAt), Done those
// done, Rounds the writers' rounds. The longest ALTER that was done is answered.
std::chrono::milliseconds AltersBesideWriters(
    const AnsiString &file, int alters, int writers, int &done, int &refused, std::atomic<int> &rounds,
    const std::function<void(TThreadSession &, const std::function<bool()> &)> &alsoWrite = {},
    TClock::time_point giveUpAt = TClock::time_point::max()) {
    std::atomic<bool> stop{false};
    std::chrono::milliseconds longest{0};
    ThreadTest::RunThreads(writers + 1 + (alsoWrite ? 1 : 0), [&](int n) {
        TThreadSession own(n, file, true);
        if (n == 1) {
            for (const int first = done; done - first < alters && TClock::now() < giveUpAt;) {
                try {
                    const auto start = TClock::now();
                    own.Exec(done % 2 == 0 ? "ALTER TABLE w ADD (e INTEGER)" : "ALTER TABLE w DROP COLUMN e");
                    longest = std::max(longest, Since(start));
                    ++done;
                } catch (const EMRVException &e) {
                    ++refused;
                    std::cout << "[ alters   ] refused: " << e.Message() << std::endl;
                }
            }
            stop = true;
        } else if (n <= writers + 1) {
            WriteSteadily(
                own, n, [&] { return stop.load(); }, rounds);
        } else {
            alsoWrite(own, [&] { return stop.load(); });
        }
    });
    return longest;
}

} // namespace

// ALTERs of a table that writers of other sessions change one statement after another are done, each
// once its turn comes: none is refused after its copy, and the writers go on between them.
TEST_P(WaitTurnsTest, AltersBesideSteadyWritersAreDone) {
    MakeW(*Main);
    int done = 0, refused = 0;
    std::atomic<int> rounds{0};
    AltersBesideWriters(File, 6, 3, done, refused, rounds);
    EXPECT_EQ(done, 6);
    EXPECT_EQ(refused, 0);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM w"), AlterRows);
    EXPECT_FALSE(TableHasField(*Main, "w", "e"));
}

// The writers of the soak below in a second process, on MRV_WRITERS_FILE, until the file
// MRV_WRITERS_STOP exists.
TEST(WaitTurnsWriterProcess, WritesSteadily) {
    const char *file = std::getenv("MRV_WRITERS_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the ALTERs soak";
    const std::string stopFile = std::getenv("MRV_WRITERS_STOP");
    MRVComponentsStartup();
    {
        std::atomic<int> rounds{0};
        ThreadTest::RunThreads(2, [&](int n) {
            TThreadSession own(10 + n, file, true);
            WriteSteadily(
                own, 10 + n, [&] { return std::filesystem::exists(stopFile); }, rounds);
        });
        std::cout << "[soak] the second process's writers did " << rounds << " rounds" << std::endl;
    }
    Session->DropConnections();
}

// ALTERs beside steady writers of two sessions and of a second process's two, and then also beside a
// table component that appends and posts a row every 50 ms, opening the table for each: every
// acknowledged row is there. With the SQL writers alone every ALTER is done, none is refused, and
// none takes longer than a few ALTERs alone: it waits for the writers' statements under way, not for
// their turns. A component that opens the table during the copy and then posts waits for the ALTER
// while the ALTER's switch waits for its open, which refuses the ALTER at once (counted; it is run
// again until the phase ends), so the Post waits for one copy at most. A soak only (its bounds are
// times).
TEST_P(WaitTurnsTest, AltersBesideWritersSoak) {
    if (!IveldaSoak::IsLongRun())
        GTEST_SKIP() << "a soak campaign: scripts/soak";
    MakeW(*Main);
    const std::chrono::milliseconds oneAlter = TimeOneAlter();
    const auto span =
        std::chrono::duration_cast<std::chrono::seconds>(IveldaSoak::Duration(std::chrono::seconds(0)));
    const auto end = TClock::now() + span;
    TWatchdog watchdog(span + std::chrono::seconds(600));
    for (const bool components : {false, true}) {
        const std::string stopFile = File + ".stop";
        std::filesystem::remove(stopFile);
        const pid_t child =
            StartChildTests("WaitTurnsWriterProcess.WritesSteadily",
                            {{"MRV_WRITERS_FILE", File.c_str()}, {"MRV_WRITERS_STOP", stopFile}});
        ASSERT_GT(child, 0);
        int alters = 0, refused = 0, posts = 0;
        std::atomic<int> rounds{0};
        std::chrono::milliseconds longest{0}, longestPost{0};
        const auto phaseEnd = components ? end : TClock::now() + span / 2;
        // The component writer: a row of its own appended and posted, the table opened for each.
        using TWriter = std::function<void(TThreadSession &, const std::function<bool()> &)>;
        const TWriter postSteadily = [&](TThreadSession &own, const std::function<bool()> &stop) {
            while (!stop()) {
                TMRVTable t;
                BindTable(t, own, "w");
                t.Open();
                t.Append();
                t.FieldByName("k")->SetAsInteger(-1 - posts);
                const auto start = TClock::now();
                t.Post();
                longestPost = std::max(longestPost, Since(start));
                ++posts;
                t.Close();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
        while (TClock::now() < phaseEnd)
            longest = std::max(longest, AltersBesideWriters(File, 10, 2, alters, refused, rounds,
                                                            components ? postSteadily : TWriter{}, phaseEnd));
        std::ofstream(stopFile).put('x');
        EXPECT_EQ(WaitForChildTests(child), 0);
        if (alters % 2 == 1)
            Main->Exec("ALTER TABLE w DROP COLUMN e");
        std::cout << "[soak] AltersBesideWritersSoak " << (components ? "with" : "without")
                  << " component writers: " << alters << " ALTERs done, " << refused
                  << " refused and run again; " << rounds << " writer rounds here, " << posts
                  << " posts; the longest ALTER " << longest.count() << " ms, one alone " << oneAlter.count()
                  << " ms; the longest Post " << longestPost.count() << " ms" << std::endl;
        // Neither an ALTER nor a Post waits out the other's whole lock wait.
        if (!components) {
            EXPECT_EQ(refused, 0);
            EXPECT_LE(longest, 4 * oneAlter + std::chrono::seconds(1));
        }
        EXPECT_LE(longestPost, 2 * oneAlter + std::chrono::seconds(1));
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM w WHERE k >= 0"), AlterRows);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM w WHERE k < 0"), posts);
        EXPECT_FALSE(TableHasField(*Main, "w", "e"));
    }
}

namespace {

// --- crossing statements of several processes -----------------------------------------------------------

// The longest a statement may take where the fault made it wait a minute or more.
constexpr auto StatementBound = std::chrono::seconds(20);
// Each statement walks Keys rows; fewer where a sanitizer makes every step many times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr Integer Keys = 20;
constexpr Integer Rounds = 8;
#else
constexpr Integer Keys = 60;
constexpr Integer Rounds = 12;
#endif
// The rows process P's DELETEs remove: k = Doomed + P * Rounds + round.
constexpr Integer Doomed = 1000;

// x and y: keys 0 .. Keys - 1 and the doomed rows of Processes processes, all with n = 0.
void MakeXAndY(TThreadSession &own, int processes) {
    for (const char *table : {"x", "y"}) {
        own.Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)");
        own.InTransaction([&] {
            for (Integer k = 0; k < Keys; ++k)
                own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(k) + ", 0)");
            for (Integer r = 0; r < processes * Rounds; ++r)
                own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(Doomed + r) + ", 0)");
        });
    }
}

// Process P's rounds: an UPDATE of To whose correlated EXISTS reads From, and a DELETE of To whose
// correlated EXISTS reads From; To named through its database file when Qualifier is given. Each
// changes exactly its rows within StatementBound; the longest is answered.
std::chrono::milliseconds ChangeCrossing(TThreadSession &own, int p, const AnsiString &to,
                                         const AnsiString &from, const AnsiString &qualifier = {}) {
    const AnsiString target = qualifier.empty() ? to : "\"" + qualifier + "\"." + to;
    std::chrono::milliseconds longest{0};
    auto bounded = [&](const AnsiString &statement, Integer rows) {
        const auto start = TClock::now();
        EXPECT_EQ(own.Exec(statement), rows) << statement;
        const auto took = Since(start);
        EXPECT_LE(took, StatementBound) << statement << " took " << took.count() << " ms";
        longest = std::max(longest, took);
    };
    // The processes begin together: each waits for the go file, which the first process writes.
    const char *go = std::getenv("MRV_CROSSING_GO");
    if (go != nullptr)
        while (!std::filesystem::exists(go))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (Integer round = 0; round < Rounds; ++round) {
        bounded("UPDATE " + target + " SET n = n + 1 WHERE EXISTS (SELECT k FROM " + from + " WHERE " + from +
                    ".k = " + to + ".k AND " + from + ".k < 5)",
                5);
        bounded("DELETE FROM " + target + " WHERE EXISTS (SELECT k FROM " + from + " WHERE " + from +
                    ".k = " + to + ".k AND " + from + ".k = " + Number(Doomed + p * Rounds + round) + ")",
                1);
    }
    return longest;
}

// What Processes crossing processes, ProcessesPerTable of them changing each table, must have done:
// each table's rows k < 5 changed once per round of each of its processes, their doomed rows gone.
void ExpectCrossingDone(TThreadSession &own, int processes, int processesPerTable) {
    for (const char *table : {"x", "y"}) {
        const AnsiString t = table;
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t), Keys + (processes - processesPerTable) * Rounds)
            << table;
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t +
                             " WHERE k < 5 AND n = " + Number(processesPerTable * Rounds)),
                  5)
            << table;
    }
}

} // namespace

// A process of the crossings below, on the multi-user file MRV_CROSSING_FILE: process number
// MRV_CROSSING_P changes MRV_CROSSING_TO reading the other table, through MRV_CROSSING_QUALIFIER
// when set.
TEST(WaitTurnsCrossingProcess, ChangesCrossing) {
    const char *file = std::getenv("MRV_CROSSING_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as a process of the crossing changes";
    MRVComponentsStartup();
    {
        TThreadSession own(1, file, true);
        const AnsiString to = std::getenv("MRV_CROSSING_TO");
        const char *qualifier = std::getenv("MRV_CROSSING_QUALIFIER");
        ChangeCrossing(own, std::atoi(std::getenv("MRV_CROSSING_P")), to, to == "x" ? "y" : "x",
                       qualifier != nullptr ? qualifier : "");
    }
    Session->DropConnections();
}

// UPDATE and DELETE of "file".x reading y beside the same statements of "file".y reading x in a
// second process: named by the database file, the target's right is taken and a wait gives way as for
// the plain name, so both end within seconds, each having changed exactly its rows.
TEST_P(WaitTurnsTest, CrossingChangesOfTablesNamedByTheirFileGiveWay) {
    MakeXAndY(*Main, 2);
    TWorkingDirectory inDir(Dir);
    const AnsiString fileName = std::filesystem::path(File).filename().string();
    TWatchdog watchdog(std::chrono::seconds(300));
    const pid_t child = StartChildTests("WaitTurnsCrossingProcess.ChangesCrossing",
                                        {{"MRV_CROSSING_FILE", File.c_str()},
                                         {"MRV_CROSSING_P", "1"},
                                         {"MRV_CROSSING_TO", "y"},
                                         {"MRV_CROSSING_QUALIFIER", fileName},
                                         {"MRV_CROSSING_GO", (Dir / "go").string()}});
    ASSERT_GT(child, 0);
    {
        TThreadSession own(2, File, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the child's session opens meanwhile
        std::ofstream((Dir / "go").string()) << "go";
        ChangeCrossing(own, 0, "x", "y", fileName);
    }
    EXPECT_EQ(WaitForChildTests(child), 0);
    ExpectCrossingDone(*Main, 2, 1);
}

// Four processes of crossing UPDATE … WHERE EXISTS and DELETE … WHERE EXISTS, two changing x
// reading y and two y reading x: at each meeting the younger statement gives way and the older waits,
// and a statement keeps its age across its runs, so every statement ends within seconds, each having
// changed exactly its rows.
TEST_P(WaitTurnsTest, CrossingChangesOfFourProcessesEndWithinSeconds) {
    constexpr int Processes = 4;
    MakeXAndY(*Main, Processes);
    TWatchdog watchdog(std::chrono::seconds(400));
    const std::string go = (Dir / "go4").string();
    std::vector<pid_t> children;
    for (int p = 1; p < Processes; ++p)
        children.push_back(StartChildTests("WaitTurnsCrossingProcess.ChangesCrossing",
                                           {{"MRV_CROSSING_FILE", File.c_str()},
                                            {"MRV_CROSSING_P", std::to_string(p)},
                                            {"MRV_CROSSING_TO", p % 2 == 0 ? "x" : "y"},
                                            {"MRV_CROSSING_GO", go}}));
    std::chrono::milliseconds longest{0};
    {
        TThreadSession own(2, File, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the children's sessions open meanwhile
        std::ofstream(go) << "go";
        longest = ChangeCrossing(own, 0, "x", "y");
    }
    for (const pid_t child : children)
        EXPECT_EQ(WaitForChildTests(child), 0);
    ExpectCrossingDone(*Main, Processes, Processes / 2);
    std::cout << "[ waits    ] the first process's longest statement took " << longest.count() << " ms"
              << std::endl;
}

namespace {

// The soak's crossing: statements over ranges of SoakRange rows of x and y.
constexpr Integer SoakRange = 4000;
constexpr auto SoakStatementBound = std::chrono::seconds(15);
// A writer of z, which no crossing statement touches, waits no longer than this beyond its own work.
constexpr auto UnrelatedBound = std::chrono::milliseconds(500);

// x and y of SoakRange + 1000 rows (k, n = 0) and z (k): the first SoakRange keys are the range the
// crossing statements change; the rest are for the DELETEs.
void MakeSoakTables(TThreadSession &own) {
    for (const char *table : {"x", "y"}) {
        own.Exec(AnsiString("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)");
        own.InTransaction([&] {
            for (Integer k = 0; k < SoakRange + 1000; ++k)
                own.Exec(AnsiString("INSERT INTO ") + table + " VALUES (" + Number(k) + ", 0)");
        });
    }
    own.Exec("CREATE TABLE z (k INTEGER)");
}

// Process P crossing To reading From for the soak's span: each round an UPDATE of the whole range and
// a DELETE of one row of its own; none refused, none over SoakStatementBound. The UPDATEs and the
// DELETEs that went through (a refused one changes nothing).
std::pair<Integer, Integer> SoakCrossing(TThreadSession &own, int p, int processes, const AnsiString &to,
                                         const AnsiString &from, std::chrono::steady_clock::time_point end) {
    Integer rounds = 0, updates = 0, deletes = 0;
    std::chrono::milliseconds longest{0};
    const auto bounded = [&](const AnsiString &statement, Integer rows) {
        const auto start = TClock::now();
        bool done = false;
        try {
            EXPECT_EQ(own.Exec(statement), rows) << statement;
            done = true;
        } catch (const EMRVException &e) {
            ADD_FAILURE() << statement << " refused: " << e.Message();
        }
        const auto took = Since(start);
        EXPECT_LE(took, SoakStatementBound) << statement << " took " << took.count() << " ms";
        longest = std::max(longest, took);
        return done;
    };
    // Each process deletes keys SoakRange + p, + processes, … of its target: its own rows.
    for (Integer doomed = SoakRange + p; TClock::now() < end && doomed < SoakRange + 1000;
         doomed += processes) {
        updates += bounded("UPDATE " + to + " SET n = n + 1 WHERE EXISTS (SELECT k FROM " + from + " WHERE " +
                               from + ".k = " + to + ".k AND " + from + ".k < " + Number(SoakRange) + ")",
                           SoakRange);
        deletes += bounded("DELETE FROM " + to + " WHERE k IN (SELECT k FROM " + from +
                               " WHERE k = " + Number(doomed) + ")",
                           1);
        ++rounds;
    }
    std::cout << "[soak] CrossingSoak process " << p << ": " << rounds << " rounds on " << to
              << ", longest statement " << longest.count() << " ms" << std::endl;
    return {updates, deletes};
}

} // namespace

// A process of the soak below: MRV_CROSSING_P of MRV_CROSSING_PROCESSES, changing MRV_CROSSING_TO,
// until MRV_CROSSING_SECONDS have gone; it writes its rounds to MRV_CROSSING_FILE.P.
TEST(WaitTurnsCrossingProcess, SoaksCrossing) {
    const char *file = std::getenv("MRV_CROSSING_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as a process of the crossing soak";
    MRVComponentsStartup();
    {
        TThreadSession own(1, file, true);
        const AnsiString to = std::getenv("MRV_CROSSING_TO");
        const int p = std::atoi(std::getenv("MRV_CROSSING_P"));
        const auto end = TClock::now() + std::chrono::seconds(std::atoi(std::getenv("MRV_CROSSING_SECONDS")));
        const auto [updates, deletes] = SoakCrossing(own, p, std::atoi(std::getenv("MRV_CROSSING_PROCESSES")),
                                                     to, to == "x" ? "y" : "x", end);
        std::ofstream(std::string(file) + "." + std::to_string(p)) << updates << " " << deletes;
    }
    Session->DropConnections();
}

// Crossing correlated UPDATE and DELETE statements over ranges of 4,000 rows, of two and then of four
// processes, beside a writer of an unrelated table z in this process: no statement is refused or
// takes over 15 s, no write of z waits over half a second beyond its own work, and every table holds
// what the statements acknowledged. A soak only (its bounds are times).
TEST_P(WaitTurnsTest, CrossingSoak) {
    if (!IveldaSoak::IsLongRun())
        GTEST_SKIP() << "a soak campaign: scripts/soak";
    const auto span =
        std::chrono::duration_cast<std::chrono::seconds>(IveldaSoak::Duration(std::chrono::seconds(0)));
    for (const int processes : {2, 4}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        if (processes > 2)
            for (const char *table : {"x", "y", "z"})
                Main->Exec(AnsiString("DROP TABLE ") + table);
        MakeSoakTables(*Main);
        const auto seconds = std::max<long long>(30, span.count() / 2);
        TWatchdog watchdog(std::chrono::seconds(seconds + 300));
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p)
            children.push_back(StartChildTests("WaitTurnsCrossingProcess.SoaksCrossing",
                                               {{"MRV_CROSSING_FILE", File.c_str()},
                                                {"MRV_CROSSING_P", std::to_string(p)},
                                                {"MRV_CROSSING_PROCESSES", std::to_string(processes)},
                                                {"MRV_CROSSING_TO", p % 2 == 0 ? "x" : "y"},
                                                {"MRV_CROSSING_SECONDS", std::to_string(seconds)}}));
        // The unrelated writer: an INSERT into z every 100 ms while the children run.
        TThreadSession own(2, File, true);
        const auto end = TClock::now() + std::chrono::seconds(seconds);
        std::chrono::milliseconds longest{0};
        Integer written = 0;
        while (TClock::now() < end) {
            const auto start = TClock::now();
            EXPECT_EQ(own.Exec("INSERT INTO z VALUES (" + Number(written) + ")"), 1);
            longest = std::max(longest, Since(start));
            ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const pid_t child : children)
            EXPECT_EQ(WaitForChildTests(child), 0);
        EXPECT_LE(longest, UnrelatedBound) << "an INSERT into z took " << longest.count() << " ms";
        std::cout << "[soak] CrossingSoak " << processes << " processes: " << written
                  << " INSERTs into z, the longest " << longest.count() << " ms" << std::endl;
        // Each table's range was changed once per UPDATE of its processes that went through, and each
        // DELETE that went through removed one row: no acknowledged change lost, no refused one kept.
        for (const char *table : {"x", "y"}) {
            Integer updates = 0, deletes = 0;
            for (int p = table[0] == 'x' ? 0 : 1; p < processes; p += 2) {
                std::ifstream in(File + "." + std::to_string(p));
                Integer u = 0, d = 0;
                in >> u >> d;
                updates += u;
                deletes += d;
            }
            const AnsiString t = table;
            EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t + " WHERE k < " + Number(SoakRange) +
                                 " AND n = " + Number(updates)),
                      SoakRange)
                << table;
            EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM " + t), SoakRange + 1000 - deletes) << table;
        }
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM z"), written);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WaitTurnsTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "MultiUser"; });
