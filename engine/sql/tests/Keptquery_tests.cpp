// A prepared query kept between runs answers as the same text parsed and built afresh for every run:
// seeded random parameter values (of changing types, null, out of a column's range, with fractions)
// and random changes of its table between runs, in this process, by another process and on several
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "Childprocess.h"
#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// The texts compared: look-ups by a unique key (kept with their step plans), by a key that is not
// unique, ranges, a condition no index serves, and two that are never kept (an order, a text value).
const char *const Texts[] = {
    "SELECT * FROM k WHERE id = :v",
    "SELECT id, s FROM k WHERE id = :v AND n > :w",
    "SELECT s, id FROM k WHERE n = :v",
    "SELECT * FROM k WHERE id >= :v AND id < :w",
    "SELECT id FROM k WHERE x > :v OR id = :w",
    "SELECT id, d FROM k WHERE d = :v",
    "SELECT id FROM k WHERE n = :v ORDER BY id",
    "SELECT id FROM k WHERE s = :w",
};

// A random value: an integer near the keys, one no INTEGER or SMALLINT holds, a fraction, null, a
// text of digits or a date.
void SetRandomValue(TMRVSQLParam &param, std::mt19937 &random) {
    param.Clear(bftUnknown); // a value keeps the type the variant holds unless it is cleared
    switch (random() % 9) {
    case 0:
        param.SetNull(bftSignedInt32);
        break;
    case 1:
        param.SetDataAsSignedInt64(Int64{5000000000} + static_cast<Int64>(random() % 3));
        break;
    case 2:
        param.SetDataAsDouble(static_cast<double>(random() % 130) / 2.0);
        break;
    case 3:
        param.SetDataAsString(std::to_string(random() % 120));
        break;
    case 4:
        param.SetDataAsSignedInt32(70000 + static_cast<Integer>(random() % 3));
        break;
    case 5:
        param.SetDataAsString("s" + std::to_string(random() % 5));
        break;
    default:
        param.SetDataAsSignedInt32(static_cast<Integer>(random() % 130) - 5);
        break;
    }
}

class KeptQueryTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MakeTable(Random);
    }

    void Sql(const AnsiString &text) {
        TMRVLocalSQLProcessor processor{&Owner};
        processor.PrepareStatement(text);
        processor.ExecuteQuery();
    }
    // k: a unique key id, an indexed n with repeats and nulls, a float, a text and a date.
    void MakeTable(std::mt19937 &random) {
        Sql("CREATE TABLE k (id INTEGER, n SMALLINT, x FLOAT, s CHAR(6), d DATE); "
            "CREATE UNIQUE INDEX k_id ON k (id); CREATE INDEX k_n ON k (n)");
        AnsiString values;
        for (int i = 0; i < 40; ++i)
            values += AnsiString(values.empty() ? "" : ", ") + RowText(random, i * 3);
        Sql("INSERT INTO k VALUES " + values);
    }
    static AnsiString RowText(std::mt19937 &random, int id) {
        const int n = static_cast<int>(random() % 8);
        return "(" + std::to_string(id) + ", " + (n == 7 ? std::string("NULL") : std::to_string(n)) + ", " +
               std::to_string(static_cast<int>(random() % 200) / 4.0) + ", 's" + std::to_string(id % 5) +
               "', DATE '2024-01-0" + std::to_string(1 + id % 3) + "')";
    }

    // The rows (sorted unless the text orders them) or the error code of a run.
    static std::pair<Integer, TRows> Outcome(TMRVLocalSQLProcessor &processor, bool ordered) {
        TRows rows;
        const Integer code = ErrorCodeOf([&] {
            processor.OpenQuery();
            rows = Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
        });
        return {code, ordered ? rows : Sorted(rows)};
    }

    std::mt19937 Random{20261215};
};

// One statement run by a processor that keeps it and by one that parses it every time.
struct TPair {
    TMRVLocalSQLProcessor Kept, Fresh;
    TPair(TDataSet *owner, const AnsiString &text) : Kept(owner), Fresh(owner) {
        Fresh.KeptQuery.Enabled = false;
        for (TMRVLocalSQLProcessor *processor : {&Kept, &Fresh}) {
            for (const char *name : {"v", "w"})
                processor->Params.AddCreated().Name = name;
            processor->PrepareStatement(text);
        }
    }
    void Set(std::mt19937 &random, bool changeType) {
        for (Integer i = 0; i < 2; ++i) {
            TMRVSQLParam &param = Kept.Params.GetValue(i);
            if (changeType) {
                SetRandomValue(param, random);
            } else if (!param.GetIsNull() && param.IsNumericDataType()) {
                param.SetDataAsSignedInt32(static_cast<Integer>(random() % 130) - 5);
            }
            Fresh.Params.GetValue(i).Assign(param, true);
        }
    }
};

class KeptQueryPairs : public KeptQueryTest {
protected:
    void SetUp() override {
        KeptQueryTest::SetUp();
        for (const char *text : Texts)
            Pairs.push_back(std::make_unique<TPair>(&Owner, text));
    }
    void TearDown() override {
        Pairs.clear();
        KeptQueryTest::TearDown();
    }
    // Runs every pair once with new values; the runs whose kept statement ran again are counted.
    // numbersOnly: integers alone, and only the texts that compare them with numbers (no run fails).
    void RunAll(const std::string &where, bool numbersOnly = false) {
        for (std::size_t p = 0; p < Pairs.size(); ++p) {
            TPair &pair = *Pairs[p];
            const AnsiString text = Texts[p];
            if (numbersOnly && (text.find(" d") != AnsiString::npos || text.find("s = ") != AnsiString::npos))
                continue;
            if (numbersOnly) {
                for (Integer i = 0; i < 2; ++i) {
                    pair.Kept.Params.GetValue(i).Clear(bftUnknown);
                    pair.Kept.Params.GetValue(i).SetDataAsSignedInt32(static_cast<Integer>(Random() % 130));
                }
                pair.Set(Random, false);
            } else {
                pair.Set(Random, Random() % 4 == 0);
            }
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            const bool ordered = AnsiString(Texts[p]).find("ORDER BY") != AnsiString::npos;
            const auto expected = Outcome(pair.Fresh, ordered);
            EXPECT_EQ(Outcome(pair.Kept, ordered), expected) << where << ": " << Texts[p];
            KeptRuns += wasKept && pair.Kept.KeptQuery.Holds();
        }
    }
    std::vector<std::unique_ptr<TPair>> Pairs;
    int KeptRuns = 0;
};

TEST_F(KeptQueryPairs, AnswersAsAFreshParseWhileTheTableChangesInThisProcess) {
    struct TChange {
        const char *What;
        std::function<void()> Make;
    };
    int nextId = 1000;
    const std::vector<TChange> changes = {
        {"insert", [&] { Sql("INSERT INTO k VALUES " + RowText(Random, nextId += 7)); }},
        {"insert a key looked up",
         [&] { Sql("INSERT INTO k VALUES " + RowText(Random, 121 + nextId++ % 3)); }},
        {"update",
         [&] { Sql("UPDATE k SET n = n + 1, id = id + 1 WHERE id = " + std::to_string(Random() % 120)); }},
        {"delete", [&] { Sql("DELETE FROM k WHERE n = " + std::to_string(Random() % 7)); }},
        {"drop the unique index", [&] { Sql("DROP INDEX k.k_id"); }},
        {"index on x", [&] { Sql("CREATE INDEX k_x ON k (x)"); }},
        {"add a column", [&] { Sql("ALTER TABLE k ADD (e INTEGER DEFAULT 4)"); }},
        {"drop and make anew",
         [&] {
             Sql("DROP TABLE k");
             MakeTable(Random);
         }},
        {"drop and make with other columns",
         [&] {
             Sql("DROP TABLE k; CREATE TABLE k (s CHAR(6), id SMALLINT, d DATE, n INTEGER, x FLOAT); "
                 "CREATE INDEX k_id ON k (id); INSERT INTO k VALUES ('a', 3, DATE '2024-01-01', 1, 1.5), "
                 "('b', 3, DATE '2024-01-02', 2, 2.5), ('c', 9, NULL, NULL, 3)");
         }},
        {"truncate and fill",
         [&] {
             Sql("DROP TABLE k");
             MakeTable(Random);
             Sql("TRUNCATE TABLE k");
         }},
        {"nothing", [] {}},
    };
    for (int round = 0; round < 60; ++round) {
        const TChange &change = changes[Random() % changes.size()];
        // A change may be refused (a key taken, an index already there): both runs see the same table.
        if (round % 3 == 2)
            ErrorCodeOf(change.Make);
        for (int again = 0; again < 4; ++again)
            RunAll(std::string("round ") + std::to_string(round) + " after " + change.What);
    }
    EXPECT_GT(KeptRuns, 50); // the kept path was taken, not only the fresh one
}

// The second process of the multi-user test below: it runs the statements it is given on the file.
TEST(KeptQueryChild, RunsTheStatementsItIsGiven) {
    const char *file = std::getenv("MRV_KEPT_QUERY_CHILD_FILE");
    const char *text = std::getenv("MRV_KEPT_QUERY_CHILD_SQL");
    if (file == nullptr || text == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user test";
    MRVComponentsStartup();
    TMRVDatabase db;
    db.SetDatabaseName("childdb");
    db.SetDatabaseFileName(file);
    db.MultiUser = true;
    db.Open();
    {
        TMRVTable owner;
        owner.SetDatabaseName("childdb");
        TMRVLocalSQLProcessor processor{&owner};
        processor.PrepareStatement(text);
        processor.ExecuteQuery();
    }
    db.Close();
}

// A multi-user database keeps no statement; its rows changed by another process are read anew. (Its
// tables dropped and restructured by another process: ProcessorTest, Sqlprocessor_tests.cpp.)
TEST_F(KeptQueryPairs, AnswersAsAFreshParseWhileAnotherProcessChangesTheTable) {
    Pairs.clear();
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    for (const char *text : Texts)
        Pairs.push_back(std::make_unique<TPair>(&Owner, text));
    const char *const changes[] = {
        "INSERT INTO k VALUES (61, 1, 2.5, 'q', DATE '2024-01-02')",
        "INSERT INTO k VALUES (121, 2, 0.5, 'r', DATE '2024-01-03'), (-3, 2, 1, 's', NULL)",
    };
    for (int again = 0; again < 3; ++again)
        RunAll("before", true);
    for (const char *change : changes) {
        ASSERT_EQ(RunChildTests("KeptQueryChild.*", {{"MRV_KEPT_QUERY_CHILD_FILE", Db->DatabaseFileName()},
                                                     {"MRV_KEPT_QUERY_CHILD_SQL", change}}),
                  0)
            << change;
        for (int again = 0; again < 3; ++again)
            RunAll(std::string("after ") + change, true);
    }
}

// Sessions on several threads, each with its own database component of the file, run kept and
// fresh look-ups side by side.
TEST_F(KeptQueryTest, KeptQueriesOnSeveralThreadsAnswerAsFreshOnes) {
    const std::string file = Db->DatabaseFileName();
    std::atomic<int> differences{0}, failures{0}, kept{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            try {
                const AnsiString name = "kept_thread_" + std::to_string(t);
                TMRVSession session;
                session.SetSessionName(name);
                TMRVDatabase db;
                db.SetSessionName(name);
                db.SetDatabaseName("db_" + name);
                db.SetDatabaseFileName(file);
                db.Open();
                TMRVTable owner;
                owner.SetSessionName(name);
                owner.SetDatabaseName("db_" + name);
                {
                    TPair pair(&owner, Texts[0]);
                    std::mt19937 random(static_cast<unsigned>(t + 1));
                    for (int run = 0; run < 150; ++run) {
                        const Integer key = static_cast<Integer>(random() % 130);
                        pair.Kept.Params.GetValue(0).SetDataAsSignedInt32(key);
                        pair.Fresh.Params.GetValue(0).SetDataAsSignedInt32(key);
                        const bool wasKept = pair.Kept.KeptQuery.Holds();
                        if (Outcome(pair.Kept, false) != Outcome(pair.Fresh, false))
                            ++differences;
                        kept += wasKept && pair.Kept.KeptQuery.Holds();
                    }
                }
                db.Close();
            } catch (...) {
                ++failures;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(differences, 0);
    EXPECT_GT(kept, 300);
}

} // namespace
