// A change of a table's definitions reads the definitions it changes under the hold that applies it:
// another session's or process's change that landed before that hold is kept, never built over. A
// table component's restructure whose definitions were read before such a change is refused. The
// campaign runs changes of one table's definitions from several sessions (and, on a multi-user file,
// a second process) beside writers, and checks the table against the changes that were acknowledged.
#include "Threadtestutil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "Ansistrings.h"
#include "Childprocess.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Soak.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<TMRVTable> TableOf(TThreadSession &session, const AnsiString &name) {
    auto table = std::make_unique<TMRVTable>();
    table->SetSessionName(session.SessionName());
    table->SetDatabaseName(session.DatabaseName());
    table->SetTableName(name);
    return table;
}

std::set<AnsiString> IndexNames(TThreadSession &session) {
    const auto t = TableOf(session, "t");
    t->IndexDefs().Update();
    std::set<AnsiString> names;
    for (Integer i = 0; i < t->IndexDefs().Count(); ++i)
        names.insert(AnsiLowerCase(t->IndexDefs()[i]->Name));
    return names;
}

std::set<AnsiString> FieldNames(TThreadSession &session) {
    const auto t = TableOf(session, "t");
    t->Open();
    std::set<AnsiString> names;
    for (Integer i = 0; i < t->FieldCount(); ++i)
        names.insert(AnsiLowerCase(t->Fields()[i]->FieldName()));
    t->Close();
    return names;
}

// Whether an insert of a k that t holds already is refused.
bool DuplicateKRefused(TThreadSession &session) {
    try {
        session.Exec("INSERT INTO t (k) SELECT MIN(k) FROM t");
        return false;
    } catch (const Exception &e) {
        return e.Message().find("violated") != AnsiString::npos;
    }
}

class DefinitionReadsTest : public ThreadTest {};

} // namespace

// A table component reads t's definitions, another session changes them, and the component's
// restructure (a column added) is refused with its own error: the other change stays, nothing of the
// restructure is applied. Read again, the same restructure goes through and keeps the other change.
TEST_P(DefinitionReadsTest, ARestructureOfDefinitionsReadBeforeAnotherChangeIsRefused) {
    struct TCase {
        const char *change;
        std::function<void(TThreadSession &)> check;
    };
    const std::vector<TCase> cases = {
        {"CREATE UNIQUE INDEX uv ON t (v)",
         [](TThreadSession &s) {
             EXPECT_TRUE(IndexNames(s).count("uv"));
             EXPECT_ANY_THROW(s.Exec("INSERT INTO t (k, v) VALUES (100, 1)")) << "uv lets a duplicate in";
         }},
        {"DROP INDEX t.tk", [](TThreadSession &s) { EXPECT_FALSE(IndexNames(s).count("tk")); }},
        {"ALTER TABLE t ADD (e4 INTEGER)", [](TThreadSession &s) { EXPECT_TRUE(FieldNames(s).count("e4")); }},
    };
    TThreadSession other(1, File, MultiUser());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.change);
        Main->Exec("DROP TABLE IF EXISTS t");
        Main->Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
        Main->Exec("CREATE UNIQUE INDEX tk ON t (k)");
        for (Integer k = 0; k < 5; ++k)
            Main->Exec("INSERT INTO t VALUES (" + Number(k) + ", " + Number(k) + ")");
        const auto staleTable = TableOf(*Main, "t");
        TMRVTable &stale = *staleTable;
        stale.Open();
        stale.Close();
        other.Exec(c.change);
        stale.RestructureFieldDefs.Add("r", aftInteger);
        AnsiString log;
        try {
            stale.RestructureTable(log);
            ADD_FAILURE() << "a restructure of stale definitions was applied";
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, MRVErrorDefinitionsChanged) << e.Message();
            EXPECT_NE(e.Message().find("changed since they were read"), AnsiString::npos) << e.Message();
        }
        EXPECT_FALSE(FieldNames(*Main).count("r"));
        c.check(*Main);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), 5);

        stale.Open();
        stale.Close();
        stale.RestructureFieldDefs.Add("r", aftInteger);
        ASSERT_TRUE(stale.RestructureTable(log)) << log;
        EXPECT_TRUE(FieldNames(*Main).count("r"));
        c.check(*Main);
        EXPECT_EQ(Main->Scalar("SELECT COUNT(*) FROM t"), 5);
    }
}

// --- the campaign -------------------------------------------------------------------------------------

namespace {

// Refusals of a change that another session or process holds the table for, or whose definitions
// another change made stale: nothing was changed, the change may be tried again. An ALTER's refusal
// comes inside its own error, so the texts are looked at.
bool IsBusyRefusal(const AnsiString &message) {
    static const char *const busy[] = {"open by another",   "is locked",
                                       "exclusive mode",    "transaction open",
                                       "statement running", "changed since they were read"};
    return std::any_of(std::begin(busy), std::end(busy),
                       [&](const char *text) { return message.find(text) != AnsiString::npos; });
}

// The acknowledged definitions of one changer: the columns and indexes it made and did not drop since.
struct TChangerModel {
    std::set<AnsiString> Columns;
    std::set<AnsiString> Indexes;
    std::set<AnsiString> UniqueIndexes;
    std::set<AnsiString> EverNamed; // every column and index name it used
    int Changes = 0;                // the changes acknowledged (written by the second process)
};

// Makes and drops its own columns and indexes of t (names ending in _N): CREATE [UNIQUE] INDEX, DROP
// INDEX, ALTER ADD and DROP, and a table component's restructure, until End; the model holds what
// was acknowledged. Names hold the round, so that no round meets a name of an earlier one.
void ChangeDefinitions(TThreadSession &own, int n, int round, std::uint64_t seed, Clock::time_point end,
                       TChangerModel &model, std::atomic<int> &changes, std::atomic<int> &staleRefusals) {
    std::mt19937_64 random(seed);
    const AnsiString tail = "_" + Number(n);
    auto tried = [&](const std::function<void()> &work) {
        try {
            work();
            ++changes;
            return true;
        } catch (const Exception &e) {
            if (!IsBusyRefusal(e.Message()))
                ADD_FAILURE() << "session " << n << ": " << e.Message();
            if (e.Message().find("changed since they were read") != AnsiString::npos)
                ++staleRefusals;
            return false;
        }
    };
    auto pick = [&](const std::set<AnsiString> &from) {
        auto it = from.begin();
        std::advance(it, static_cast<long>(random() % from.size()));
        return *it;
    };
    for (int step = 0; Clock::now() < end; ++step) {
        const AnsiString name = Number(round) + "x" + Number(step) + tail;
        switch (random() % 6) {
        case 0:
        case 1: {
            const bool unique = random() % 2 == 0;
            const AnsiString index = (unique ? "u" : "i") + name;
            model.EverNamed.insert(index);
            if (tried([&] {
                    own.Exec(AnsiString("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + index +
                             " ON t (" + (unique ? "k" : "v") + ")");
                })) {
                model.Indexes.insert(index);
                if (unique)
                    model.UniqueIndexes.insert(index);
            }
            break;
        }
        case 2:
            if (!model.Indexes.empty()) {
                const AnsiString index = pick(model.Indexes);
                if (tried([&] { own.Exec("DROP INDEX t." + index); })) {
                    model.Indexes.erase(index);
                    model.UniqueIndexes.erase(index);
                }
            }
            break;
        case 3:
            model.EverNamed.insert("c" + name);
            if (tried([&] { own.Exec("ALTER TABLE t ADD (c" + name + " INTEGER)"); }))
                model.Columns.insert("c" + name);
            break;
        case 4:
            if (!model.Columns.empty()) {
                const AnsiString column = pick(model.Columns);
                if (tried([&] { own.Exec("ALTER TABLE t DROP COLUMN " + column); }))
                    model.Columns.erase(column);
            }
            break;
        default: {
            model.EverNamed.insert("r" + name);
            const auto t = TableOf(own, "t");
            AnsiString log;
            if (tried([&] {
                    t->Open();
                    t->Close();
                    t->RestructureFieldDefs.Add("r" + name, aftInteger);
                    if (!t->RestructureTable(log))
                        throw Exception(log);
                }))
                model.Columns.insert("r" + name);
            break;
        }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
    }
}

// The table holds every acknowledged column and index of each changer and none it dropped, each
// acknowledged unique index refuses a duplicate, and the rows acknowledged to the writers are there.
void CheckAgainstModels(TThreadSession &session, const std::vector<TChangerModel> &models, Integer rows) {
    const std::set<AnsiString> fields = FieldNames(session);
    const std::set<AnsiString> indexes = IndexNames(session);
    bool anyUnique = false;
    for (const TChangerModel &model : models) {
        for (const AnsiString &name : model.EverNamed) {
            const bool kept = model.Columns.count(name) != 0 || model.Indexes.count(name) != 0;
            const bool there =
                fields.count(AnsiLowerCase(name)) != 0 || indexes.count(AnsiLowerCase(name)) != 0;
            EXPECT_EQ(there, kept) << name
                                   << (kept ? " acknowledged but missing" : " dropped or refused but there");
        }
        anyUnique = anyUnique || !model.UniqueIndexes.empty();
    }
    EXPECT_EQ(session.Scalar("SELECT COUNT(*) FROM t"), rows) << "acknowledged rows";
    if (anyUnique && rows > 0) {
        EXPECT_TRUE(DuplicateKRefused(session)) << "a unique index on k lets a duplicate in";
    }
}

// A model as lines "C name", "I name", "U name", "E name".
void WriteModel(const std::string &path, const TChangerModel &model) {
    std::ofstream out(path);
    for (const auto &[kind, names] : {std::pair{'C', &model.Columns}, std::pair{'I', &model.Indexes},
                                      std::pair{'U', &model.UniqueIndexes}, std::pair{'E', &model.EverNamed}})
        for (const AnsiString &name : *names)
            out << kind << ' ' << name << '\n';
    out << "N " << model.Changes << '\n';
}

TChangerModel ReadModel(const std::string &path) {
    TChangerModel model;
    std::ifstream in(path);
    char kind;
    std::string name;
    while (in >> kind >> name)
        if (kind == 'N')
            model.Changes = std::stoi(name);
        else
            (kind == 'C'   ? model.Columns
             : kind == 'I' ? model.Indexes
             : kind == 'U' ? model.UniqueIndexes
                           : model.EverNamed)
                .insert(name);
    return model;
}

// Session number of the second process's changer; its names end in _90.
constexpr int ProcessChanger = 90;

class DefinitionCampaignTest : public ThreadTest {
protected:
    // Rounds of at most 15 s: Changers sessions (and on a multi-user file a second process) change
    // t's definitions while Writers sessions insert rows; each round ends with the checks.
    void RunCampaign(int changers, std::uint64_t seed, Clock::duration span) {
        constexpr int Writers = 2;
        Main->Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
        Main->Exec("INSERT INTO t (k, v) VALUES (0, 0)");
        Integer rows = 1;
        std::atomic<Integer> nextKey{1};
        std::vector<TChangerModel> models(static_cast<std::size_t>(changers + 1));
        const auto campaignEnd = Clock::now() + span;
        long long longestWriterMs = 0;
        for (int round = 0; round == 0 || Clock::now() < campaignEnd; ++round) {
            const std::uint64_t roundSeed = seed + 1000003ULL * static_cast<std::uint64_t>(round);
            const auto roundSpan =
                std::min<Clock::duration>(campaignEnd - Clock::now(), std::chrono::seconds(15));
            const auto end = Clock::now() + std::max<Clock::duration>(roundSpan, std::chrono::seconds(2));
            const std::string modelPath = (Dir / ("model" + std::to_string(round))).string();
            pid_t child = -1;
            if (MultiUser())
                child = StartChildTests(
                    "DefinitionCampaignSecondProcess.ChangesDefinitions",
                    {{"MRV_DEFREADS_FILE", File.c_str()},
                     {"MRV_DEFREADS_MODEL", modelPath},
                     {"MRV_DEFREADS_SEED", std::to_string(roundSeed)},
                     {"MRV_DEFREADS_MS",
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                                         .count())}});
            std::atomic<int> changes{0}, stale{0};
            std::atomic<Integer> inserted{0};
            std::atomic<long long> longestMs{0};
            RunThreads(changers + Writers, [&](int n) {
                TThreadSession own(n, File, MultiUser());
                if (n <= changers) {
                    ChangeDefinitions(own, n, round, roundSeed + static_cast<std::uint64_t>(n), end,
                                      models[static_cast<std::size_t>(n)], changes, stale);
                    return;
                }
                // Inserts rows and deletes its oldest beyond 200, each statement tried again while
                // it is refused as busy; each statement's whole wait counts toward the longest.
                std::deque<Integer> mine;
                std::mt19937_64 random(roundSeed + static_cast<std::uint64_t>(n));
                auto untilDone = [&](const AnsiString &statement) {
                    const auto began = Clock::now();
                    for (;;) {
                        try {
                            own.Exec(statement);
                            break;
                        } catch (const Exception &e) {
                            if (!IsBusyRefusal(e.Message())) {
                                ADD_FAILURE() << "writer: " << e.Message();
                                return false;
                            }
                        }
                    }
                    const long long took =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
                    for (long long seen = longestMs; took > seen;)
                        longestMs.compare_exchange_weak(seen, took);
                    return true;
                };
                while (Clock::now() < end) {
                    const Integer k = nextKey++;
                    if (!untilDone("INSERT INTO t (k, v) VALUES (" + Number(k) + ", " + Number(k % 7) + ")"))
                        return;
                    ++inserted;
                    mine.push_back(k);
                    if (mine.size() > 200) {
                        if (!untilDone("DELETE FROM t WHERE k = " + Number(mine.front())))
                            return;
                        --inserted;
                        mine.pop_front();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                }
            });
            std::vector<TChangerModel> all(models.begin() + 1, models.end());
            if (child > 0) {
                EXPECT_EQ(WaitForChildTests(child), 0);
                all.push_back(ReadModel(modelPath));
                EXPECT_FALSE(all.back().EverNamed.empty()) << "the second process changed nothing";
            }
            rows += inserted.load();
            CheckAgainstModels(*Main, all, rows);
            // What a process acknowledged of its own columns and indexes is gone with its round's end:
            // the next round's second process starts a model of its own, so its names are dropped here.
            if (child > 0)
                for (const AnsiString &name : all.back().Columns)
                    Main->Exec("ALTER TABLE t DROP COLUMN " + name);
            if (child > 0)
                for (const AnsiString &name : all.back().Indexes)
                    Main->Exec("DROP INDEX t." + name);
            longestWriterMs = std::max(longestWriterMs, longestMs.load());
            if (IveldaSoak::IsLongRun())
                std::cout << "[soak] round " << round << ": " << changes.load() << " changes, "
                          << stale.load() << " stale restructures refused, " << inserted.load()
                          << " rows, longest writer statement " << longestMs.load() << " ms" << std::endl;
            // Changes of either process: under load a process's changes may all be refused in a short
            // round while the other's go through, as a change refused when the table is busy may be.
            EXPECT_GT(changes.load() + (child > 0 ? all.back().Changes : 0), 0);
        }
        // A writer's turn comes between two changes of the definitions: it waits for the change under
        // way (a restructure's copy, its wait for the table alone), never a whole run of them. The
        // bound leaves room for a loaded machine and sanitised builds.
        EXPECT_LE(longestWriterMs, 20000) << "a writer waited " << longestWriterMs << " ms";
    }
};

} // namespace

// The second process of the campaign: one changer on the multi-user file MRV_DEFREADS_FILE, for
// MRV_DEFREADS_MS, its acknowledged definitions written to MRV_DEFREADS_MODEL.
TEST(DefinitionCampaignSecondProcess, ChangesDefinitions) {
    const char *file = std::getenv("MRV_DEFREADS_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "runs only as the second process of the definition campaign";
    MRVComponentsStartup();
    {
        TThreadSession own(ProcessChanger, file, true);
        TChangerModel model;
        std::atomic<int> changes{0}, stale{0};
        ChangeDefinitions(
            own, ProcessChanger, 0, std::strtoull(std::getenv("MRV_DEFREADS_SEED"), nullptr, 10),
            Clock::now() + std::chrono::milliseconds(std::atoll(std::getenv("MRV_DEFREADS_MS"))), model,
            changes, stale);
        model.Changes = changes.load();
        WriteModel(std::getenv("MRV_DEFREADS_MODEL"), model);
    }
    Session->DropConnections();
}

TEST_P(DefinitionCampaignTest, DefinitionChangesOfOneTableSoak) {
    const std::uint64_t seed = IveldaSoak::Seed("DefinitionChangesOfOneTableSoak", 96);
    RunCampaign(IveldaSoak::IsLongRun() ? 6 : 3, seed, IveldaSoak::Duration(std::chrono::seconds(6)));
}

INSTANTIATE_TEST_SUITE_P(Files, DefinitionReadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
INSTANTIATE_TEST_SUITE_P(Files, DefinitionCampaignTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
