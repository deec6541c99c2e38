// Two sessions of one process on one file, driven step by step from one thread: one grows its indexes'
// trees past a root split, or shrinks them until the root takes its only child's place, inside a
// transaction; the other reads through every index meanwhile and sees exactly the committed rows. A
// rollback leaves both sessions reading the rows as they were, a commit the new ones, and every index
// equal to its table's records. Small pages make a few hundred rows enough for trees three levels
// deep. A seeded run of mixed steps compares each read through an index with the full walk.
#include "Threadtestutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Childprocess.h"
#include "Mrvmain.h"

namespace {

// The text key of k: wide, so that few fit on a page, and in the opposite order of k.
AnsiString TextOf(Integer k) {
    char text[48];
    std::snprintf(text, sizeof text, "s%07d-%s", 1000000 - k, "wide-key-that-fills-a-page");
    return text;
}

AnsiString MemoOf(Integer k) {
    return "memo of " + Number(k);
}

AnsiString RowOf(Integer k) {
    return "(" + Number(k) + ", '" + TextOf(k) + "', '" + MemoOf(k) + "')";
}

// Inserts the keys, fifty to a statement.
void InsertKeys(TThreadSession &own, const std::vector<Integer> &keys) {
    for (std::size_t at = 0; at < keys.size(); at += 50) {
        AnsiString values;
        for (std::size_t i = at; i < std::min(keys.size(), at + 50); ++i)
            values += AnsiString(i == at ? "" : ", ") + RowOf(keys[i]);
        own.Exec("INSERT INTO t (k, s, m) VALUES " + values);
    }
}

std::vector<Integer> KeysFrom(Integer first, Integer last) {
    std::vector<Integer> keys;
    for (Integer k = first; k <= last; ++k)
        keys.push_back(k);
    return keys;
}

TMRVTable &Bind(TMRVTable &table, TThreadSession &own, const AnsiString &index) {
    table.SetSessionName(own.SessionName());
    table.SetDatabaseName(own.DatabaseName());
    table.SetTableName("t");
    table.SetIndexName(index);
    return table;
}

// The keys of the open table from its first record to its last, each row checked to hold the text
// and memo of its key.
std::vector<Integer> KeysOf(TMRVTable &table) {
    std::vector<Integer> keys;
    for (table.First(); !table.Eof(); table.Next()) {
        const Integer k = table.FieldByName("k")->AsInteger();
        EXPECT_EQ(table.FieldByName("s")->AsString(), TextOf(k));
        EXPECT_EQ(table.FieldByName("m")->AsString(), MemoOf(k));
        keys.push_back(k);
    }
    return keys;
}

// The keys along index (the table's own order for none), and the table's record count beside them.
std::vector<Integer> Walk(TThreadSession &own, const AnsiString &index) {
    TMRVTable table;
    Bind(table, own, index).Open();
    std::vector<Integer> keys = KeysOf(table);
    EXPECT_EQ(table.RecordCount(), static_cast<Integer>(keys.size())) << index;
    table.Close();
    return keys;
}

std::vector<Integer> QueryKeys(TThreadSession &own, const AnsiString &text) {
    TMRVQuery query;
    query.SetSessionName(own.SessionName());
    query.SetDatabaseName(own.DatabaseName());
    query.SQL().SetText(text);
    query.Open();
    std::vector<Integer> keys;
    for (query.First(); !query.Eof(); query.Next())
        keys.push_back(query.Fields()[0]->AsInteger());
    query.Close();
    return keys;
}

Integer CountIn(const std::set<Integer> &keys, Integer low, Integer high) {
    return static_cast<Integer>(std::distance(keys.lower_bound(low), keys.upper_bound(high)));
}

// Every read through the indexes that the session may make answers from exactly the rows expected:
// point look-ups (of keys present and absent, by both indexes), ranges, counts, ordered walks of
// table components and of queries, FindKey, Locate and a table component's range.
void ExpectReads(TThreadSession &own, const std::set<Integer> &expected, const std::vector<Integer> &probes) {
    const std::vector<Integer> ascending(expected.begin(), expected.end());
    const std::vector<Integer> descending(expected.rbegin(), expected.rend());
    std::vector<Integer> plain = Walk(own, "");
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, ascending);
    EXPECT_EQ(Walk(own, "tk"), ascending);
    EXPECT_EQ(Walk(own, "ts"), descending);
    EXPECT_EQ(QueryKeys(own, "SELECT k FROM t ORDER BY k"), ascending);
    EXPECT_EQ(QueryKeys(own, "SELECT k FROM t ORDER BY s"), descending);
    EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t"), static_cast<Integer>(expected.size()));
    TMRVTable byKey, byText;
    Bind(byKey, own, "tk").Open();
    Bind(byText, own, "ts").Open();
    for (Integer probe : probes) {
        SCOPED_TRACE(probe);
        const Integer present = static_cast<Integer>(expected.count(probe));
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE k = " + Number(probe)), present);
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE s = '" + TextOf(probe) + "'"), present);
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE k BETWEEN " + Number(probe - 7) + " AND " +
                             Number(probe + 7)),
                  CountIn(expected, probe - 7, probe + 7));
        EXPECT_EQ(own.Scalar("SELECT COUNT(*) FROM t WHERE s >= '" + TextOf(probe) + "'"),
                  CountIn(expected, INT32_MIN, probe));
        EXPECT_EQ(byKey.FindKey({Variant(probe)}), present == 1);
        EXPECT_EQ(byText.FindKey({Variant(TextOf(probe))}), present == 1);
        if (present) {
            EXPECT_EQ(byText.FieldByName("k")->AsInteger(), probe);
        }
        EXPECT_EQ(byKey.Locate("s", Variant(TextOf(probe)), {}), present == 1);
        byKey.SetRange({Variant(probe - 20)}, {Variant(probe + 20)});
        std::vector<Integer> ranged = KeysOf(byKey);
        const auto from = expected.lower_bound(probe - 20), to = expected.upper_bound(probe + 20);
        EXPECT_EQ(ranged, std::vector<Integer>(from, to));
        byKey.CancelRange();
    }
    byKey.Close();
    byText.Close();
}

// Every index holds exactly the records: the repair's check finds nothing to mend, and each index's
// walk meets the records of the plain walk.
void ExpectIndexesEqualRecords(TThreadSession &own) {
    std::vector<Integer> plain = Walk(own, "");
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(Walk(own, "tk"), plain);
    std::vector<Integer> byText = Walk(own, "ts");
    std::reverse(byText.begin(), byText.end());
    EXPECT_EQ(byText, plain);
    TMRVTable table;
    Bind(table, own, "");
    EXPECT_EQ(table.ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
}

class IndexRootsTest : public ThreadTest {
protected:
    // The file again with the smallest pages, and the table with a unique index on k and an index
    // on the wide text s.
    void SetUp() override {
        ThreadTest::SetUp();
        Main.reset();
        std::filesystem::remove(File.c_str());
        {
            TMRVDatabase maker;
            maker.SetDatabaseName("maker");
            maker.SetDatabaseFileName(File);
            maker.PageSize = 512;
            maker.CreateDatabase();
        }
        Main = std::make_unique<TThreadSession>(0, File, MultiUser());
        Main->Exec("CREATE TABLE t (id AUTOINC, k INTEGER, s CHAR(40), m MEMO)");
        Main->Exec("CREATE UNIQUE INDEX tk ON t (k)");
        Main->Exec("CREATE INDEX ts ON t (s)");
    }
};

} // namespace

// One session inserts rows enough for three levels in both trees inside its transaction, empties the
// table, then deletes down to one row; another session reads through both indexes before, midway and after
// each change, and a table component of it held open on an index reads after a refresh. Each change is rolled
// back once and then committed.
TEST_P(IndexRootsTest, AnotherSessionReadsCommittedRowsWhileRootsSplitAndCollapse) {
    TWatchdog watchdog(std::chrono::seconds(120));
    std::set<Integer> committed = {0, 10, 20, 30, 40};
    InsertKeys(*Main, {committed.begin(), committed.end()});
    TThreadSession other(1, File, MultiUser());
    TMRVTable held;
    Bind(held, *Main, "ts").Open();
    const std::vector<Integer> probes = {0, 20, 40, 100, 101, 350, 699};
    const std::vector<Integer> added = KeysFrom(100, 699);
    const auto expectBoth = [&](const std::set<Integer> &own) {
        ExpectReads(*Main, committed, probes);
        held.Refresh();
        EXPECT_EQ(KeysOf(held), std::vector<Integer>(committed.rbegin(), committed.rend()));
        ExpectReads(other, own, probes);
    };
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "insert, commit" : "insert, rollback");
        other.Database().StartTransaction();
        InsertKeys(other, {added.begin(), added.begin() + 50});
        std::set<Integer> pending = committed;
        pending.insert(added.begin(), added.begin() + 50);
        expectBoth(pending);
        InsertKeys(other, {added.begin() + 50, added.end()});
        pending.insert(added.begin(), added.end());
        expectBoth(pending);
        if (keep) {
            other.Database().Commit();
            committed = pending;
        } else {
            other.Database().Rollback();
        }
        expectBoth(committed);
        held.Close();
        ExpectIndexesEqualRecords(*Main);
        Bind(held, *Main, "ts").Open();
    }
    {
        // Emptying needs the table alone: the held component steps aside meanwhile.
        SCOPED_TRACE("empty, rollback");
        held.Close();
        other.Database().StartTransaction();
        TMRVTable emptied;
        Bind(emptied, other, "").EmptyTable();
        ExpectReads(*Main, committed, probes);
        ExpectReads(other, {}, probes);
        other.Database().Rollback();
        ExpectReads(*Main, committed, probes);
        ExpectReads(other, committed, probes);
        ExpectIndexesEqualRecords(*Main);
        Bind(held, *Main, "ts").Open();
    }
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "delete, commit" : "delete, rollback");
        other.Database().StartTransaction();
        other.Exec("DELETE FROM t WHERE k > 40");
        const std::set<Integer> fewer = {0, 10, 20, 30, 40};
        expectBoth(fewer);
        other.Exec("DELETE FROM t WHERE k <> 20");
        expectBoth({20});
        if (keep) {
            other.Database().Commit();
            committed = {20};
        } else {
            other.Database().Rollback();
        }
        expectBoth(committed);
        held.Close();
        ExpectIndexesEqualRecords(*Main);
        Bind(held, *Main, "ts").Open();
    }
    held.Close();
    // The counters the rollbacks took back: the next row's number follows every number handed out
    // before, and each row keeps a number of its own.
    InsertKeys(other, {5000});
    EXPECT_GT(Main->Scalar("SELECT id FROM t WHERE k = 5000"),
              Main->Scalar("SELECT MAX(id) FROM t WHERE k < 5000"));
    ExpectReads(other, {20, 5000}, {20, 5000, 100});
}

// A seeded run of mixed steps: one session begins, inserts, deletes ranges, commits and rolls back;
// the other reads through each index after every step, each read compared with the plain walk of the
// table and with the rows the committed steps left. At the end every index equals the records.
TEST_P(IndexRootsTest, RandomStepsOfTwoSessionsReadTheSameThroughEveryIndex) {
    TWatchdog watchdog(std::chrono::seconds(120));
    TThreadSession writer(1, File, MultiUser());
    std::mt19937 random(20261216);
    std::set<Integer> committed, pending;
    bool open = false;
    const auto pick = [&](Integer bound) {
        return std::uniform_int_distribution<Integer>(0, bound - 1)(random);
    };
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (pick(6)) {
        case 0:
        case 1: { // a run of new keys
            if (!open) {
                writer.Database().StartTransaction();
                open = true;
            }
            std::vector<Integer> keys;
            const Integer from = pick(2000), length = 1 + pick(150);
            for (Integer k = from; k < from + length; ++k)
                if (!pending.count(k))
                    keys.push_back(k);
            std::shuffle(keys.begin(), keys.end(), random);
            InsertKeys(writer, keys);
            pending.insert(keys.begin(), keys.end());
            break;
        }
        case 2: { // a range of keys deleted
            if (!open) {
                writer.Database().StartTransaction();
                open = true;
            }
            // Wide ranges now and then, so that trees shrink down to their root.
            const Integer from = pick(2400) - 300, to = from + pick(pick(3) == 0 ? 2500 : 400);
            const Integer deleted =
                writer.Exec("DELETE FROM t WHERE k BETWEEN " + Number(from) + " AND " + Number(to));
            EXPECT_EQ(deleted, CountIn(pending, from, to));
            pending.erase(pending.lower_bound(from), pending.upper_bound(to));
            break;
        }
        case 3:
        case 4: // the transaction kept or dropped
            if (open) {
                if (pick(2) == 0) {
                    writer.Database().Commit();
                    committed = pending;
                } else {
                    writer.Database().Rollback();
                    pending = committed;
                }
                open = false;
            }
            break;
        default: // the reader's look at the rows, the plain walk included
            break;
        }
        std::vector<Integer> probes = {pick(2100), pick(2100), pick(2100)};
        if (!pending.empty())
            probes.push_back(*std::next(pending.begin(), pick(static_cast<Integer>(pending.size()))));
        ExpectReads(*Main, committed, probes);
        ExpectReads(writer, pending, probes);
        if (HasFailure())
            break;
    }
    if (open)
        writer.Database().Commit();
    ExpectIndexesEqualRecords(*Main);
    ExpectReads(*Main, pending, {0, 1000, 1999});
}

// A table component's order by a field no lasting index covers takes a temporary index that every
// change of the table keeps up to date, whichever session makes it. While another session's
// transaction inserts or deletes, the component still walks and finds exactly the committed rows
// through it, after that transaction's rollback too, and after its commit the new ones.
TEST_P(IndexRootsTest, ATemporaryIndexFollowsItsOwnSessionsView) {
    TWatchdog watchdog(std::chrono::seconds(120));
    std::set<Integer> committed = {0, 10, 20, 30, 40};
    InsertKeys(*Main, {committed.begin(), committed.end()});
    TThreadSession other(1, File, MultiUser());
    TMRVTable byId;
    Bind(byId, *Main, "").Open();
    bool created = false;
    byId.SetIndexName(byId.FindOrCreateIndex({"id"}, {"ASC"}, {"CASE"}, created));
    ASSERT_TRUE(created);
    TMRVTable filtered;
    Bind(filtered, *Main, "").Open();
    filtered.SetIndexName(byId.IndexName());
    filtered.SetFilterText("k <= 300");
    filtered.SetFiltered(true);
    // Rows are inserted in the order of their keys: the order of id is the order of k. The look-ups
    // by id take the ids the writing session sees, its pending rows' included.
    const auto expectCommitted = [&] {
        byId.Refresh();
        EXPECT_EQ(KeysOf(byId), std::vector<Integer>(committed.begin(), committed.end()));
        EXPECT_EQ(byId.RecordCount(), static_cast<Integer>(committed.size()));
        filtered.Refresh();
        EXPECT_EQ(KeysOf(filtered), std::vector<Integer>(committed.begin(), committed.upper_bound(300)));
        EXPECT_EQ(filtered.RecordCount(), CountIn(committed, INT32_MIN, 300));
        // It waits on a row that stays, k = 20.
        EXPECT_TRUE(filtered.Locate("k", Variant(Integer(20)), {}));
        for (Integer k : {0, 20, 100, 399}) {
            if (other.Scalar("SELECT COUNT(*) FROM t WHERE k = " + Number(k)) == 0)
                continue;
            const Integer id = other.Scalar("SELECT id FROM t WHERE k = " + Number(k));
            const bool found = byId.FindKey({Variant(id)});
            EXPECT_EQ(found, committed.count(k) == 1) << k;
            if (found) {
                EXPECT_EQ(byId.FieldByName("k")->AsInteger(), k);
            }
        }
    };
    const struct {
        const char *Name;
        const char *Change;
    } changes[] = {
        {"insert", nullptr},
        {"delete", "DELETE FROM t WHERE k <> 20 AND k <> 399"},
    };
    expectCommitted();
    for (const auto &change : changes) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(change.Name) + (keep ? ", commit" : ", rollback"));
            // The component stands on a committed row while the other session changes the table,
            // and steps from there afterwards.
            byId.First();
            byId.Next();
            const Integer second = byId.FieldByName("k")->AsInteger();
            other.Database().StartTransaction();
            std::set<Integer> pending = committed;
            if (change.Change) {
                other.Exec(change.Change);
                std::erase_if(pending, [](Integer k) { return k != 20 && k != 399; });
            } else {
                const std::vector<Integer> added = KeysFrom(100, 399);
                InsertKeys(other, added);
                pending.insert(added.begin(), added.end());
            }
            byId.Next();
            EXPECT_EQ(byId.FieldByName("k")->AsInteger(), *std::next(committed.find(second)));
            byId.Prior();
            byId.Prior();
            EXPECT_EQ(byId.FieldByName("k")->AsInteger(), *committed.begin());
            filtered.Next();
            EXPECT_EQ(filtered.FieldByName("k")->AsInteger(), *committed.upper_bound(20));
            filtered.Prior();
            EXPECT_EQ(filtered.FieldByName("k")->AsInteger(), 20);
            expectCommitted();
            // The writer's next change reaches a temporary index built again for the reader's view.
            EXPECT_EQ(other.Exec("DELETE FROM t WHERE k > 350"), CountIn(pending, 351, INT32_MAX));
            pending.erase(pending.upper_bound(350), pending.end());
            EXPECT_EQ(other.Scalar("SELECT COUNT(*) FROM t"), static_cast<Integer>(pending.size()));
            expectCommitted();
            if (keep) {
                other.Database().Commit();
                committed = pending;
            } else {
                other.Database().Rollback();
            }
            expectCommitted();
        }
    }
    byId.Close();
    filtered.Close();
    ExpectIndexesEqualRecords(*Main);
}

// The second process of the test below: reads through every index of the multi-user file
// MRV_INDEX_ROOTS_FILE and expects exactly the keys listed in MRV_INDEX_ROOTS_KEYS.
TEST(IndexRootsReader, ReadsTheCommittedRows) {
    const char *file = std::getenv("MRV_INDEX_ROOTS_FILE");
    const char *keys = std::getenv("MRV_INDEX_ROOTS_KEYS");
    if (file == nullptr || keys == nullptr)
        GTEST_SKIP() << "runs only as the second process of the index root test";
    std::set<Integer> expected;
    for (const char *at = keys; *at != '\0';) {
        char *end = nullptr;
        expected.insert(static_cast<Integer>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
    }
    MRVComponentsStartup();
    {
        TThreadSession reader(1, file, true);
        ExpectReads(reader, expected, {0, 20, 40, 100, 101, 350, 699});
    }
    Session->DropConnections();
}

// A second process reads a multi-user file beside this process's transaction, which splits and then
// collapses the roots of both indexes: it sees exactly the committed rows while the transaction is
// open, and after its rollback or commit.
class IndexRootsBesideProcessTest : public IndexRootsTest {
protected:
    int ReadInOtherProcess(const std::set<Integer> &expected) {
        std::string keys;
        for (Integer k : expected)
            keys += (keys.empty() ? "" : ",") + std::to_string(k);
        return RunChildTests("IndexRootsReader.ReadsTheCommittedRows",
                             {{"MRV_INDEX_ROOTS_FILE", File.c_str()}, {"MRV_INDEX_ROOTS_KEYS", keys}});
    }
};

TEST_P(IndexRootsBesideProcessTest, AnotherProcessReadsCommittedRowsWhileRootsSplitAndCollapse) {
    TWatchdog watchdog(std::chrono::seconds(120));
    std::set<Integer> committed = {0, 10, 20, 30, 40};
    InsertKeys(*Main, {committed.begin(), committed.end()});
    const std::vector<Integer> added = KeysFrom(100, 699);
    const struct {
        const char *Name;
        bool Keep;
    } steps[] = {{"insert, rollback", false},
                 {"insert, commit", true},
                 {"delete, rollback", false},
                 {"delete, commit", true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Name);
        const bool inserts = step.Name[0] == 'i';
        Main->Database().StartTransaction();
        std::set<Integer> pending = committed;
        if (inserts) {
            InsertKeys(*Main, added);
            pending.insert(added.begin(), added.end());
        } else {
            Main->Exec("DELETE FROM t WHERE k <> 20");
            pending = {20};
        }
        ExpectReads(*Main, pending, {20, 100, 699});
        EXPECT_EQ(ReadInOtherProcess(committed), 0);
        if (step.Keep) {
            Main->Database().Commit();
            committed = pending;
        } else {
            Main->Database().Rollback();
        }
        EXPECT_EQ(ReadInOtherProcess(committed), 0);
        ExpectReads(*Main, committed, {20, 100, 699});
        ExpectIndexesEqualRecords(*Main);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexRootsBesideProcessTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "MultiUser"; });

INSTANTIATE_TEST_SUITE_P(Files, IndexRootsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "MultiUser" : "SingleUser";
                         });
