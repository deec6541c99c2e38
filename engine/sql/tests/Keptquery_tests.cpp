// A prepared query kept between runs answers as the same text parsed and built afresh for every run:
// seeded random parameter values (of changing types, null, out of a column's range, with fractions)
// and random changes of its table between runs, in this process, by another process and on several
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// The texts compared: look-ups by a unique key (kept with their step plans), by a key that is not
// unique, ranges, a condition no index serves, and three that are never kept (an order, a text value,
// groups summed in memory, which each run sums afresh).
const char *const Texts[] = {
    "SELECT * FROM k WHERE id = :v",
    "SELECT id, s FROM k WHERE id = :v AND n > :w",
    "SELECT s, id FROM k WHERE n = :v",
    "SELECT * FROM k WHERE id >= :v AND id < :w",
    "SELECT id FROM k WHERE x > :v OR id = :w",
    "SELECT id, d FROM k WHERE d = :v",
    "SELECT id FROM k WHERE n = :v ORDER BY id",
    "SELECT id FROM k WHERE s = :w",
    "SELECT n, COUNT(*), SUM(id), COUNT(n) FROM k WHERE id >= :v GROUP BY n",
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
            // A failed run leaves its table open until the processor runs again (with or without a
            // kept statement): let go of it, so that the changes that drop the table are made.
            if (expected.first != 0) {
                pair.Kept.ClearQueries();
                pair.Fresh.ClearQueries();
            }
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
    // Every change leaves a table k behind (one with other columns and types now and then) or none.
    const auto makeAnew = [&] {
        Sql("DROP TABLE IF EXISTS k");
        MakeTable(Random);
    };
    const std::vector<TChange> changes = {
        {"insert", [&] { Sql("INSERT INTO k VALUES " + RowText(Random, nextId += 7)); }},
        {"insert a key looked up",
         [&] { Sql("INSERT INTO k VALUES " + RowText(Random, 121 + nextId++ % 3)); }},
        {"update",
         [&] { Sql("UPDATE k SET n = n + 1, id = id + 1 WHERE id = " + std::to_string(Random() % 120)); }},
        {"delete", [&] { Sql("DELETE FROM k WHERE n = " + std::to_string(Random() % 7)); }},
        {"drop the unique index", [&] { Sql("DROP INDEX k.k_id"); }},
        {"unique index on id made again",
         [&] {
             ErrorCodeOf([&] { Sql("DROP INDEX k.k_id"); });
             Sql("CREATE UNIQUE INDEX k_id ON k (id)");
         }},
        {"plain index on id", [&] { Sql("CREATE INDEX k_id2 ON k (id DESC)"); }},
        {"drop the plain index on id", [&] { Sql("DROP INDEX k.k_id2"); }},
        {"drop the index on n", [&] { Sql("DROP INDEX k.k_n"); }},
        {"index on n again", [&] { Sql("CREATE INDEX k_n ON k (n)"); }},
        {"index on x", [&] { Sql("CREATE INDEX k_x ON k (x)"); }},
        {"add a column", [&] { Sql("ALTER TABLE k ADD (e INTEGER DEFAULT 4)"); }},
        {"id made SMALLINT", [&] { Sql("ALTER TABLE k MODIFY (id SMALLINT)"); }},
        {"id made FLOAT", [&] { Sql("ALTER TABLE k MODIFY (id FLOAT)"); }},
        {"id made INTEGER", [&] { Sql("ALTER TABLE k MODIFY (id INTEGER)"); }},
        {"n made INTEGER", [&] { Sql("ALTER TABLE k MODIFY (n INTEGER)"); }},
        {"renamed away and back", [&] { Sql("RENAME TABLE k TO k_away; RENAME TABLE k_away TO k"); }},
        {"renamed away", [&] { Sql("DROP TABLE IF EXISTS k_gone; RENAME TABLE k TO k_gone"); }},
        {"another table renamed to its name",
         [&] {
             Sql("DROP TABLE IF EXISTS k_other; CREATE TABLE k_other (id SMALLINT, n INTEGER, x FLOAT, "
                 "s CHAR(6), d DATE); CREATE UNIQUE INDEX k_id ON k_other (id); INSERT INTO k_other VALUES "
                 "(3, 1, 0.5, 's3', DATE '2024-01-01'), (4, NULL, 1, 's4', NULL), (60, 2, 2, 's0', NULL)");
             Sql("DROP TABLE IF EXISTS k; RENAME TABLE k_other TO k");
         }},
        {"drop and make anew", makeAnew},
        {"drop and make with other columns",
         [&] {
             Sql("DROP TABLE IF EXISTS k; CREATE TABLE k (s CHAR(6), id SMALLINT, d DATE, n INTEGER, x "
                 "FLOAT); "
                 "CREATE INDEX k_id ON k (id); INSERT INTO k VALUES ('a', 3, DATE '2024-01-01', 1, 1.5), "
                 "('b', 3, DATE '2024-01-02', 2, 2.5), ('c', 9, NULL, NULL, 3)");
         }},
        {"truncate and fill",
         [&] {
             makeAnew();
             Sql("TRUNCATE TABLE k");
         }},
        {"nothing", [] {}},
    };
    // Every change in turn, in a shuffled order, each a few times; a change may be refused (a key
    // taken, an index already there, no table k): both runs see the same table.
    std::vector<std::size_t> order;
    for (int times = 0; times < 3; ++times)
        for (std::size_t c = 0; c < changes.size(); ++c)
            order.push_back(c);
    std::shuffle(order.begin(), order.end(), Random);
    std::vector<int> made(changes.size());
    for (std::size_t round = 0; round < order.size(); ++round) {
        const TChange &change = changes[order[round]];
        made[order[round]] += ErrorCodeOf(change.Make) == 0;
        for (int again = 0; again < 4; ++again)
            RunAll(std::string("round ") + std::to_string(round) + " after " + change.What);
        // A table k again for the changes that follow: the one renamed away, or a new one.
        if (!Db->TableExists("k")) {
            ErrorCodeOf([&] { Db->TableExists("k_gone") ? Sql("RENAME TABLE k_gone TO k") : makeAnew(); });
            for (int again = 0; again < 2; ++again)
                RunAll(std::string("round ") + std::to_string(round) + " after k came back");
        }
    }
    for (std::size_t c = 0; c < changes.size(); ++c)
        EXPECT_GT(made[c], 0) << changes[c].What << " was never made";
    EXPECT_GT(KeptRuns, 200); // the kept path was taken, not only the fresh one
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
    // Rows, indexes, the key's type and the table itself changed by the other process between runs
    // (a text that names a column the table lost fails alike on both sides).
    const char *const changes[] = {
        "INSERT INTO k VALUES (61, 1, 2.5, 'q', DATE '2024-01-02')",
        "INSERT INTO k VALUES (121, 2, 0.5, 'r', DATE '2024-01-03'), (-3, 2, 1, 's', NULL)",
        "CREATE INDEX k_x ON k (x)",
        "DROP INDEX k.k_id",
        "INSERT INTO k VALUES (61, 5, 7.5, 'dup', NULL)",
        "DELETE FROM k WHERE s = 'dup'; CREATE UNIQUE INDEX k_id ON k (id)",
        "DROP INDEX k.k_n",
        "ALTER TABLE k MODIFY (id SMALLINT)",
        "UPDATE k SET id = id + 1 WHERE n = 2",
        "ALTER TABLE k MODIFY (id FLOAT)",
        "RENAME TABLE k TO k_old",
        "CREATE TABLE k (id LARGEINT, n INTEGER, x FLOAT); CREATE UNIQUE INDEX k_id ON k (id); "
        "INSERT INTO k VALUES (3, 1, 0.5), (9000000000, 2, 1), (60, NULL, 2)",
        "DROP TABLE k; CREATE TABLE k (x SMALLINT, id INTEGER, n SMALLINT, s CHAR(6)); "
        "CREATE INDEX k_n ON k (n); INSERT INTO k VALUES (1, 3, 3, 's3'), (2, 6, 4, 's1')",
        "CREATE UNIQUE INDEX k_id ON k (id)",
        "DROP TABLE k; RENAME TABLE k_old TO k",
    };
    for (int again = 0; again < 3; ++again)
        RunAll("before", true);
    for (const char *change : changes) {
        ASSERT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), change)) << change;
        for (int again = 0; again < 3; ++again)
            RunAll(std::string("after ") + change, true);
    }
}

// A table with BLOB columns: each run's result holds the BLOB values of its rows, not those of the
// rows the last run left in the refilled table; also after the looked-up row's BLOBs change.
TEST_F(KeptQueryTest, AKeptQueryReadsTheBLOBsOfItsNewRows) {
    Sql("CREATE TABLE b (id INTEGER, m MEMO, g BLOB); CREATE UNIQUE INDEX b_id ON b (id)");
    for (int id = 0; id < 12; ++id)
        Sql("INSERT INTO b VALUES (" + std::to_string(id) + ", '" +
            std::string(static_cast<std::size_t>(id * 40), 'm') + std::to_string(id) + "', " +
            (id % 3 ? "'g" + std::to_string(id) + "'" : std::string("NULL")) + ")");
    TPair pair(&Owner, "SELECT * FROM b WHERE id = :v OR id = :w");
    int kept = 0;
    for (int run = 0; run < 60; ++run) {
        for (Integer i = 0; i < 2; ++i) {
            pair.Kept.Params.GetValue(i).SetDataAsSignedInt32(static_cast<Integer>(Random() % 14));
            pair.Fresh.Params.GetValue(i).Assign(pair.Kept.Params.GetValue(i), true);
        }
        if (run % 10 == 9)
            Sql("UPDATE b SET m = 'changed " + std::to_string(run) +
                "', g = NULL WHERE id = " + std::to_string(Random() % 12));
        const bool wasKept = pair.Kept.KeptQuery.Holds();
        EXPECT_EQ(Outcome(pair.Kept, false), Outcome(pair.Fresh, false)) << "run " << run;
        kept += wasKept && pair.Kept.KeptQuery.Holds();
    }
    EXPECT_GT(kept, 30);
}

// A run of a kept statement that fails part way (a division by zero on a row it reads, the looked-up
// row or a row of a walk) lets go of it; the runs after it answer as a fresh parse and are kept again.
TEST_F(KeptQueryTest, ARunThatFailsPartWayLeavesTheNextRunsRight) {
    for (const char *text : {"SELECT id, s FROM k WHERE id = :v AND 12 / :w > 0",
                             "SELECT id, n FROM k WHERE id >= :v AND 12 / :w > 0"}) {
        TPair pair(&Owner, text);
        int kept = 0;
        for (int run = 0; run < 40; ++run) {
            pair.Kept.Params.GetValue(0).SetDataAsSignedInt32(static_cast<Integer>(Random() % 40) * 3);
            pair.Kept.Params.GetValue(1).SetDataAsSignedInt32(run % 5 == 4 ? 0 : 1 + run % 3);
            for (Integer i = 0; i < 2; ++i)
                pair.Fresh.Params.GetValue(i).Assign(pair.Kept.Params.GetValue(i), true);
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            const auto expected = Outcome(pair.Fresh, false);
            EXPECT_EQ(expected.first != 0, run % 5 == 4) << text << ", run " << run;
            EXPECT_EQ(Outcome(pair.Kept, false), expected) << text << ", run " << run;
            if (expected.first != 0) {
                EXPECT_FALSE(pair.Kept.KeptQuery.Holds()) << text << ", run " << run;
            }
            kept += wasKept && pair.Kept.KeptQuery.Holds();
        }
        EXPECT_GT(kept, 15) << text;
    }
}

// A kept statement settles at its first straight refill that its later runs refill straight; a trace
// set between two runs is still met: that run fills through the traced path and names its row, and
// once the trace is gone the runs after it refill straight again, each answering as a fresh parse.
// (The clock a traced run reads moves on at each call, so every row it reads is traced.)
TEST_F(KeptQueryTest, ATraceSetBetweenRunsOfAKeptStatementTracesTheNextRun) {
    struct TTraceReset {
        ~TTraceReset() {
            SetMRVSQLTraceSink(nullptr);
            SetMRVSQLTickSource(nullptr);
        }
    } reset;
    for (const char *text :
         {"SELECT * FROM k WHERE id = :v", "SELECT id, n FROM k WHERE id >= :v AND id < :w"}) {
        TPair pair(&Owner, text);
        std::vector<AnsiString> trace;
        Cardinal now = 0;
        for (int run = 0; run < 12; ++run) {
            const bool traced = run % 4 == 2;
            SetMRVSQLTraceSink(traced
                                   ? TMRVSQLTraceSink([&](const AnsiString &line) { trace.push_back(line); })
                                   : TMRVSQLTraceSink());
            SetMRVSQLTickSource(traced ? std::function<Cardinal()>([&] { return now += 5; })
                                       : std::function<Cardinal()>());
            const Integer key = 3 * static_cast<Integer>(Random() % 40);
            for (Integer i = 0; i < 2; ++i) {
                pair.Kept.Params.GetValue(i).SetDataAsSignedInt32(key + 3 * i);
                pair.Fresh.Params.GetValue(i).Assign(pair.Kept.Params.GetValue(i), true);
            }
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            trace.clear();
            const auto kept = Outcome(pair.Kept, false);
            EXPECT_EQ(kept.second.size(), 1u) << text << ", run " << run;
            EXPECT_EQ(!trace.empty(), traced) << text << ", run " << run;
            EXPECT_EQ(kept, Outcome(pair.Fresh, false)) << text << ", run " << run;
            if (run > 1) { // kept from its second run on
                EXPECT_TRUE(wasKept && pair.Kept.KeptQuery.Holds()) << text << ", run " << run;
            }
        }
    }
}

// A look-up by a unique index of one ascending integer column takes its one row straight from the
// index (the kept tree's KeyLookUp), at every integer width, against runs that parse afresh: values
// each column holds, values it cannot hold, fractions and whole numbers of other types, the column on
// either side of the comparison, beside other conditions. A key whose index is not unique, descends
// or has another column, or a condition that does not require the comparison, is not looked up so.
// A kept statement runs again only for the owner it was made under: set in memory (where the table
// is not) or on a database name that is not open, the owner's next run answers as a fresh parse does,
// and back on the first database the statement is kept again.
TEST_F(KeptQueryTest, AnotherOwnerSettingIsNotARunAgain) {
    TPair pair(&Owner, "SELECT * FROM k WHERE id = :v");
    int run = 0;
    const auto runBoth = [&] {
        for (Integer i = 0; i < 2; ++i) {
            TMRVSQLParam &param = pair.Kept.Params.GetValue(i);
            param.Clear(bftUnknown);
            param.SetDataAsSignedInt32(3 * (run++ % 40));
            pair.Fresh.Params.GetValue(i).Assign(param, true);
        }
        const auto kept = Outcome(pair.Kept, false);
        EXPECT_EQ(kept, Outcome(pair.Fresh, false)) << "run " << run;
        return kept;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runBoth().first, 0);
    ASSERT_TRUE(pair.Kept.KeptQuery.Holds());
    const AnsiString database = Owner.DatabaseName();
    Owner.SetInMemory(true);
    EXPECT_NE(runBoth().first, 0);
    EXPECT_FALSE(pair.Kept.KeptQuery.Holds());
    Owner.SetInMemory(false);
    Owner.SetDatabaseName(database);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(runBoth().first, 0);
    ASSERT_TRUE(pair.Kept.KeptQuery.Holds());
    Owner.SetDatabaseName("not_open");
    EXPECT_NE(runBoth().first, 0);
    EXPECT_FALSE(pair.Kept.KeptQuery.Holds());
    Owner.SetDatabaseName(database);
    EXPECT_EQ(runBoth().first, 0);
}

TEST_F(KeptQueryTest, UniqueIntegerKeysAreLookedUpStraightInTheirIndex) {
    Sql("CREATE TABLE u (b BYTE, s SHORTINT, w WORD, i INTEGER, t TOLVANOR, l LARGEINT, a AUTOINC, "
        "n INTEGER, dn INTEGER, p INTEGER, q INTEGER); "
        "CREATE UNIQUE INDEX u_b ON u (b); CREATE UNIQUE INDEX u_s ON u (s); "
        "CREATE UNIQUE INDEX u_w ON u (w); CREATE UNIQUE INDEX u_i ON u (i); "
        "CREATE UNIQUE INDEX u_t ON u (t); CREATE UNIQUE INDEX u_l ON u (l); "
        "CREATE UNIQUE INDEX u_a ON u (a); CREATE INDEX u_n ON u (n); "
        "CREATE UNIQUE INDEX u_dn ON u (dn DESC); CREATE UNIQUE INDEX u_pq ON u (p, q)");
    std::vector<Int64> keys; // every value some column holds, and values around the widths' ends
    std::vector<int> order(40);
    for (int r = 0; r < 40; ++r)
        order[static_cast<std::size_t>(r)] = r;
    std::shuffle(order.begin(), order.end(), Random);
    for (int r : order) {
        const Int64 b = r * 6, s = r * 3 - 60, w = r * 1500, i = r * 7 - 100;
        const Int64 t = Int64{r} * 100000000, l = Int64{r} * 300000000 - 6000000000;
        std::string values;
        for (Int64 value : {b, s, w, i, t, l}) {
            values += std::to_string(value) + ", ";
            keys.push_back(value);
        }
        Sql("INSERT INTO u (b, s, w, i, t, l, n, dn, p, q) VALUES (" + values + std::to_string(r % 5) + ", " +
            std::to_string(r) + ", " + std::to_string(r) + ", " + std::to_string(r % 3) + ")");
    }
    for (Int64 edge : {Int64{-1}, Int64{0}, Int64{127}, Int64{128}, Int64{255}, Int64{256}, Int64{32767},
                       Int64{65535}, Int64{65536}, Int64{2147483647}, Int64{2147483648}, Int64{4294967295},
                       Int64{4294967296}, Int64{-6000000000}, Int64{9000000000}})
        keys.push_back(edge);
    struct TCase {
        const char *Text;
        bool LookedUp;
    };
    const TCase cases[] = {
        {"SELECT * FROM u WHERE b = :v", true},
        {"SELECT * FROM u WHERE s = :v", true},
        {"SELECT * FROM u WHERE w = :v", true},
        {"SELECT * FROM u WHERE i = :v", true},
        {"SELECT * FROM u WHERE t = :v", true},
        {"SELECT * FROM u WHERE l = :v", true},
        {"SELECT * FROM u WHERE a = :v", true},
        {"SELECT l, i FROM u WHERE :v = i AND n <> :w", true},
        {"SELECT i, n FROM u WHERE n < :w AND l = :v", true},
        {"SELECT * FROM u WHERE n = :v", false},
        {"SELECT * FROM u WHERE dn = :v", false},
        {"SELECT * FROM u WHERE p = :v", false},
        {"SELECT * FROM u WHERE i = :v OR b = :w", false},
        {"SELECT * FROM u WHERE NOT (i <> :v)", false},
    };
    for (const TCase &test : cases) {
        TPair pair(&Owner, test.Text);
        int kept = 0;
        bool lookedUp = false;
        for (int run = 0; run < 120; ++run) {
            TMRVSQLParam &v = pair.Kept.Params.GetValue(0), &w = pair.Kept.Params.GetValue(1);
            // Mostly integers of 32 and 64 bits; now and then a fraction or a whole number as a float,
            // which the comparison converts (such a run walks the view).
            const Int64 key = keys[Random() % keys.size()];
            v.Clear(bftUnknown);
            switch (Random() % 8) {
            case 0:
                v.SetDataAsDouble(static_cast<double>(key) + (Random() % 2 ? 0.5 : 0.0));
                break;
            case 1:
            case 2:
                v.SetDataAsSignedInt64(key);
                break;
            default:
                v.SetDataAsSignedInt32(static_cast<Integer>(key));
                break;
            }
            w.Clear(bftUnknown);
            w.SetDataAsSignedInt32(static_cast<Integer>(Random() % 6));
            for (Integer i = 0; i < 2; ++i)
                pair.Fresh.Params.GetValue(i).Assign(pair.Kept.Params.GetValue(i), true);
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            EXPECT_EQ(Outcome(pair.Kept, false), Outcome(pair.Fresh, false)) << test.Text << " run " << run;
            kept += wasKept && pair.Kept.KeptQuery.Holds();
            // Made at a kept tree's first run again.
            const TMRVAO *root = dynamic_cast<TMRVSQLCursorCommand &>(*pair.Kept.LastCommand()).RootAO.get();
            lookedUp = lookedUp || (root && root->KeyLookUp);
        }
        EXPECT_GT(kept, 20) << test.Text;
        EXPECT_EQ(lookedUp, test.LookedUp) << test.Text;
    }
}

// The rows a look-up reads are those of the session's own transaction: keys it inserted, deleted and
// moved are found (or not) as a fresh parse finds them, before and after the transaction ends.
TEST_F(KeptQueryTest, LookedUpKeysSeeTheSessionsOwnTransaction) {
    TPair pair(&Owner, Texts[0]);
    int kept = 0;
    const auto compare = [&](const std::string &where) {
        for (int run = 0; run < 25; ++run) {
            const Integer key = static_cast<Integer>(Random() % 140);
            for (TMRVLocalSQLProcessor *processor : {&pair.Kept, &pair.Fresh})
                processor->Params.GetValue(0).SetDataAsSignedInt32(key);
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            EXPECT_EQ(Outcome(pair.Kept, false), Outcome(pair.Fresh, false)) << where << " key " << key;
            kept += wasKept && pair.Kept.KeptQuery.Holds();
        }
    };
    compare("before");
    for (int round = 0; round < 4; ++round) {
        Owner.OpenDatabase()->StartTransaction();
        for (int change = 0; change < 6; ++change) {
            switch (Random() % 3) {
            case 0:
                ErrorCodeOf([&] {
                    Sql("INSERT INTO k VALUES " + RowText(Random, 120 + static_cast<int>(Random() % 20)));
                });
                break;
            case 1:
                Sql("DELETE FROM k WHERE id = " + std::to_string(Random() % 120));
                break;
            default:
                ErrorCodeOf([&] {
                    Sql("UPDATE k SET id = " + std::to_string(Random() % 140) +
                        " WHERE id = " + std::to_string(Random() % 120));
                });
                break;
            }
            compare("round " + std::to_string(round) + " in the transaction");
        }
        if (round % 2)
            Owner.OpenDatabase()->Commit();
        else
            Owner.OpenDatabase()->Rollback();
        compare("round " + std::to_string(round) + " after it ended");
    }
    EXPECT_GT(kept, 50);
}

// A run whose result is one row, as the last run's was, writes it over that row in place instead of
// emptying the result and adding it again. Seeded keys present, absent, deleted and put back, and the
// looked-up row changed between runs; walks of 0 to 3 rows beside them: each run answers as a fresh
// parse, and its result read a second time holds its rows alone. An autoincrement column of the
// table is shown as a plain number (the result numbers nothing), so its row is written over too.
TEST_F(KeptQueryTest, AOneRowResultWrittenOverInPlaceAnswersAsAFreshParse) {
    Sql("CREATE TABLE a (id INTEGER, c AUTOINC, s CHAR(4)); CREATE UNIQUE INDEX a_id ON a (id); "
        "INSERT INTO a (id, s) VALUES (1, 'a1'), (2, 'a2'), (4, 'a4')");
    for (const char *text : {"SELECT * FROM k WHERE id = :v", "SELECT id, s FROM k WHERE id = :v AND n > :w",
                             "SELECT * FROM k WHERE id >= :v AND id < :w", "SELECT * FROM a WHERE id = :v"}) {
        TPair pair(&Owner, text);
        int kept = 0, single = 0;
        bool overwrites = false;
        Integer last = 0;
        for (int run = 0; run < 80; ++run) {
            // The key of the last run again (its row perhaps gone or changed), or another.
            const Integer key = Random() % 2 ? last : static_cast<Integer>(Random() % 130);
            const Integer second = key + static_cast<Integer>(Random() % 8);
            pair.Kept.Params.GetValue(0).SetDataAsSignedInt32(key);
            pair.Kept.Params.GetValue(1).SetDataAsSignedInt32(AnsiString(text).find("n >") == AnsiString::npos
                                                                  ? second
                                                                  : static_cast<Integer>(Random() % 7));
            for (Integer i = 0; i < 2; ++i)
                pair.Fresh.Params.GetValue(i).Assign(pair.Kept.Params.GetValue(i), true);
            const std::string where = std::string(text) + ", run " + std::to_string(run);
            const bool wasKept = pair.Kept.KeptQuery.Holds();
            const auto expected = Outcome(pair.Fresh, false);
            ASSERT_EQ(Outcome(pair.Kept, false), expected) << where;
            TMRVTable &result =
                *dynamic_cast<TMRVSQLCursorCommand &>(*pair.Kept.LastCommand()).GetResultTable();
            EXPECT_EQ(Sorted(Read(result)), expected.second) << where;
            EXPECT_EQ(result.RecordCount(), static_cast<Integer>(expected.second.size())) << where;
            kept += wasKept && pair.Kept.KeptQuery.Holds();
            single += wasKept && expected.second.size() == 1;
            const TMRVAO *root = dynamic_cast<TMRVSQLCursorCommand &>(*pair.Kept.LastCommand()).RootAO.get();
            overwrites = overwrites || root->OverwritesOneRow();
            // Between runs: the key's row deleted, put back with other values, or changed.
            last = key;
            const std::string id = std::to_string(key);
            switch (Random() % 6) {
            case 0:
                Sql("DELETE FROM k WHERE id = " + id);
                Sql("DELETE FROM a WHERE id = " + id);
                break;
            case 1: // refused where the key is taken
                for (const AnsiString &insert : {"INSERT INTO k VALUES " + RowText(Random, key),
                                                 "INSERT INTO a (id, s) VALUES (" + id + ", 'r')"})
                    try {
                        Sql(insert);
                    } catch (const Exception &) {
                    }
                break;
            case 2:
                Sql("UPDATE k SET n = " + std::to_string(Random() % 7) + ", s = 'u" + std::to_string(run) +
                    "' WHERE id = " + id);
                Sql("UPDATE a SET s = 'u" + std::to_string(run % 100) + "' WHERE id = " + id);
                break;
            default:
                break;
            }
        }
        EXPECT_GT(kept, 40) << text;
        EXPECT_GT(single, 5) << text;
        EXPECT_TRUE(overwrites) << text;
    }
}

// Sessions on several threads, each with its own database component of the file, run kept and
// fresh look-ups side by side.
TEST_F(KeptQueryTest, KeptQueriesOnSeveralThreadsAnswerAsFreshOnes) {
    const std::string file = Db->DatabaseFileName();
    std::atomic<int> differences{0}, kept{0};
    const int failures = RunInOwnSessions(3, "kept_thread_", file, false, [&](int t, TMRVTable &owner) {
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
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(differences, 0);
    EXPECT_GT(kept, 300);
}

// One thread changes the table while others run kept look-ups on it, each thread in a session of its
// own: every row the writer leaves holds n = id % 7 and rows below 30 are never deleted nor given
// another key, so every row read holds it too and a look-up of such a row finds it exactly once.
class KeptQueryBesideAWriter : public KeptQueryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptQueryBesideAWriter, EveryRowReadHoldsTheWritersInvariant) {
    const bool multiUser = GetParam();
    constexpr int StableRows = 30;
    AnsiString values;
    for (int id = 0; id < StableRows; ++id)
        values +=
            AnsiString(id ? ", " : "") + "(" + std::to_string(id) + ", " + std::to_string(id % 7) + ", 0)";
    Sql("CREATE TABLE w (id INTEGER, n SMALLINT, x FLOAT); CREATE UNIQUE INDEX w_id ON w (id); "
        "CREATE INDEX w_n ON w (n); INSERT INTO w VALUES " +
        values);
    Db->Close();
    Db->MultiUser = multiUser;
    Db->Open();
    const std::string file = Db->DatabaseFileName();
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0}, broken{0}, kept{0}, runs{0};
    // A session of its own on the file for the call.
    const auto inSession = [&](const std::string &name, const std::function<void(TMRVTable &)> &call) {
        try {
            InOwnSession(name, file, multiUser, call);
        } catch (...) {
            ++failures;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        inSession("writer", [&](TMRVTable &owner) {
            std::mt19937 random(7);
            TMRVLocalSQLProcessor processor{&owner};
            const auto run = [&](const std::string &text) {
                processor.PrepareStatement(AnsiString(text));
                processor.ExecuteQuery();
            };
            const auto row = [](int id) { return std::to_string(id) + ", " + std::to_string(id % 7); };
            const auto mayBeRefused = [&](const std::string &text) {
                try {
                    run(text);
                } catch (const Exception &) {
                }
            };
            for (int change = 0; change < 100; ++change) {
                const int id = 100 + static_cast<int>(random() % 60),
                          to = 100 + static_cast<int>(random() % 60);
                // A key taken refuses an insert or a new key: the table stays as it was.
                switch (random() % 5) {
                case 0:
                    mayBeRefused("INSERT INTO w VALUES (" + row(id) + ", 1)");
                    break;
                case 1:
                    mayBeRefused("UPDATE w SET id = " + std::to_string(to) +
                                 ", n = " + std::to_string(to % 7) + " WHERE id = " + std::to_string(id));
                    break;
                case 2:
                    run("DELETE FROM w WHERE id = " + std::to_string(id));
                    break;
                case 3:
                    run("UPDATE w SET x = x + 1 WHERE id = " + std::to_string(random() % StableRows));
                    break;
                default:
                    run("UPDATE w SET x = x + 0.5 WHERE n = " + std::to_string(random() % 7));
                    break;
                }
            }
        });
        writing = false;
    });
    const char *const texts[] = {"SELECT id, n FROM w WHERE id = :v", "SELECT n, id FROM w WHERE n = :v",
                                 "SELECT * FROM w WHERE id >= :v AND id < :w",
                                 "SELECT n, COUNT(*) AS c, SUM(id) AS s FROM w WHERE id < :v GROUP BY n"};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            inSession("reader_" + std::to_string(t), [&](TMRVTable &owner) {
                std::vector<std::unique_ptr<TMRVLocalSQLProcessor>> processors;
                for (const char *text : texts) {
                    processors.push_back(std::make_unique<TMRVLocalSQLProcessor>(&owner));
                    for (const char *name : {"v", "w"})
                        processors.back()->Params.AddCreated().Name = name;
                    processors.back()->PrepareStatement(text);
                }
                std::mt19937 random(static_cast<unsigned>(t + 11));
                // Also after the writer ends, so that a kept statement runs again on a table that stands.
                for (int run = 0; writing || run < 150; ++run) {
                    const std::size_t which = random() % std::size(texts);
                    TMRVLocalSQLProcessor &processor = *processors[which];
                    const int v = static_cast<int>(random() % (which == 1   ? 7
                                                               : which == 3 ? StableRows + 1
                                                                            : 170));
                    processor.Params.GetValue(0).SetDataAsSignedInt32(v);
                    const int w = v + static_cast<int>(random() % 20);
                    processor.Params.GetValue(1).SetDataAsSignedInt32(w);
                    const bool wasKept = processor.KeptQuery.Holds();
                    processor.OpenQuery();
                    ++runs;
                    kept += wasKept && processor.KeptQuery.Holds();
                    TMRVTable &result =
                        *dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable();
                    if (which == 3) { // the stable rows below v in groups by n, in the order of n
                        std::vector<std::vector<Int64>> expected;
                        for (int n = 0; n < 7; ++n) {
                            Int64 count = 0, sum = 0;
                            for (int id = n; id < v; id += 7)
                                ++count, sum += id;
                            if (count > 0)
                                expected.push_back({n, count, sum});
                        }
                        std::vector<std::vector<Int64>> found;
                        for (result.First(); !result.Eof(); result.Next())
                            found.push_back({result.FieldByName("n")->AsInteger(),
                                             result.FieldByName("c")->AsInteger(),
                                             result.FieldByName("s")->AsLargeInt()});
                        broken += found != expected;
                        continue;
                    }
                    int stableFound = 0;
                    for (result.First(); !result.Eof(); result.Next()) {
                        const Integer id = result.FieldByName("id")->AsInteger();
                        broken += result.FieldByName("n")->AsInteger() != id % 7;
                        stableFound += id < StableRows;
                    }
                    // The rows below 30 the look-up names, each found once.
                    int stableNamed = 0;
                    for (int id = 0; id < StableRows; ++id)
                        stableNamed += which == 0 ? id == v : which == 1 ? id % 7 == v : id >= v && id < w;
                    broken += stableFound != stableNamed;
                }
            });
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(broken, 0);
    // Kept only on a single-user file.
    if (multiUser)
        EXPECT_EQ(kept, 0);
    else
        EXPECT_GT(kept, runs / 4);
}

INSTANTIATE_TEST_SUITE_P(Files, KeptQueryBesideAWriter, ::testing::Values(false, true), [](const auto &info) {
    return std::string(info.param ? "MultiUser" : "SingleUser");
});

} // namespace
