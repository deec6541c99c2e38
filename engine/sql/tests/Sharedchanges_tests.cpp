// SQL change statements on a multi-user database file. UPDATE, DELETE and INSERT (with VALUES or a
// query), alone, in scripts and in transactions, give the rows and counts the same statements give on
// a single-user file: with this process alone, and beside a second process that reads and changes
// rows of its own in the same table. An UPDATE that waits for a record another process edits lets
// that process post between its attempts. A table emptied inside a transaction stays shut to other
// writers until the transaction ends. The second process is this test program run again with only
// the child test selected; the two signal each other with files in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Childprocess.h"
#include "Mrvlocalengine.h"
#include "Mrvsqlprocessor.h"
#include "Mrvsqlquery.h"
#include "Sqltestutil.h"

namespace {

constexpr const char *DirVariable = "MRV_SQL_CHANGES_DIR";
constexpr const char *RoleVariable = "MRV_SQL_CHANGES_ROLE";
constexpr const char *SharedFileName = "shared.mrv";

bool WaitForFile(const std::filesystem::path &path, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void Touch(const std::filesystem::path &path) {
    std::ofstream(path) << "x";
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// What a statement gave: the rows it affected, or the message of its error.
struct TOutcome {
    Int64 Rows = 0;
    AnsiString Error;
    bool operator==(const TOutcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TOutcome &outcome) {
    return out << outcome.Rows << " rows" << (outcome.Error.empty() ? "" : ", error ") << outcome.Error;
}

TOutcome RunScript(TMRVLocalSQLProcessor &processor, const AnsiString &text) {
    TOutcome outcome;
    try {
        processor.PrepareStatement(text);
        processor.ExecuteQuery();
        outcome.Rows = processor.RowsAffected;
    } catch (const Exception &e) {
        outcome.Error = e.Message();
    }
    return outcome;
}

// The rows of t that a condition picks, sorted, every field as text.
TRows RowsOf(const AnsiString &database, const AnsiString &filter = {}) {
    TMRVTable table;
    table.SetDatabaseName(database);
    table.SetTableName("t");
    if (!filter.empty()) {
        table.SetFilter(filter);
        table.SetFiltered(true);
    }
    table.Open();
    TRows rows;
    for (table.First(); !table.Eof(); table.Next()) {
        TRow row;
        for (Integer i = 0; i < table.Fields().Count(); ++i)
            row.push_back(table.Fields()[i]->AsString());
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A database component of the shared file, multi-user.
std::unique_ptr<TMRVDatabase> OpenShared(const AnsiString &name, const std::filesystem::path &file) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file.string());
    db->MultiUser = true;
    db->Open();
    return db;
}

// t (g, n, k): g names the process a row belongs to ('P' the first, 'C' the second).
constexpr const char *CreateT = "CREATE TABLE t (g CHAR(1), n CHAR(10), k INTEGER)";

// Random statements over the rows of t that a scope condition picks (all rows for an empty one):
// single UPDATE, DELETE, INSERT … SELECT and INSERT … VALUES statements, scripts of two, and
// transactions that commit or roll back.
class TStatementMaker {
public:
    TStatementMaker(unsigned seed, AnsiString scope) : Random(seed), Scope(std::move(scope)) {}

    AnsiString Next() {
        switch (Pick(0, 9)) {
        case 0:
            return One() + "; " + One();
        case 1:
            return "START TRANSACTION; " + One() + "; " + One() + (Pick(0, 1) ? "; COMMIT" : "; ROLLBACK");
        default:
            return One();
        }
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
    std::string Number() { return std::to_string(Pick(0, 60)); }
    // WHERE with the scope and a range of k, or the scope alone.
    AnsiString Where() {
        std::string range;
        switch (Pick(0, 3)) {
        case 0:
            break;
        case 1:
            range = "k = " + Number();
            break;
        default: {
            const int low = Pick(0, 55);
            range = "k >= " + std::to_string(low) + " AND k <= " + std::to_string(low + Pick(0, 6));
        }
        }
        if (Scope.empty())
            return range.empty() ? "" : " WHERE " + range;
        return " WHERE " + Scope + (range.empty() ? "" : " AND " + range);
    }
    AnsiString One() {
        const std::string tag = std::to_string(++Count);
        switch (Pick(0, 6)) {
        case 0:
            return "UPDATE t SET n = 'u" + tag + "'" + Where();
        case 1:
            return "UPDATE t SET k = k + 1, n = 'k" + tag + "'" + Where();
        case 2:
        case 3:
            return "DELETE FROM t" + Where();
        case 4: {
            const int low = Pick(0, 55);
            return "INSERT INTO t SELECT g, n, k + " + std::to_string(Pick(1, 9)) + " FROM t WHERE " +
                   (Scope.empty() ? "" : Scope + " AND ") + "k >= " + std::to_string(low) +
                   " AND k <= " + std::to_string(low + Pick(0, 4));
        }
        default:
            return "INSERT INTO t VALUES ('P', 'v" + tag + "', " + Number() + "), ('P', 'w" + tag + "', " +
                   Number() + ")";
        }
    }

    std::mt19937 Random;
    AnsiString Scope;
    int Count = 0;
};

// The same statements on a single-user file ("sqldb", the fixture's) and on a multi-user one
// ("mudb"), each through a script processor of its own.
class SharedChangesTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        {
            TMRVDatabase creator;
            creator.SetDatabaseName("creator");
            creator.SetDatabaseFileName(SharedFile().string());
            creator.CreateDatabase();
        }
        MuDb = OpenShared("mudb", SharedFile());
        SingleOwner.SetDatabaseName("sqldb");
        MuOwner.SetDatabaseName("mudb");
        Single = std::make_unique<TMRVLocalSQLProcessor>(&SingleOwner);
        Multi = std::make_unique<TMRVLocalSQLProcessor>(&MuOwner);
    }
    void TearDown() override {
        Single.reset();
        Multi.reset();
        MuDb.reset();
        SqlTest::TearDown();
    }
    std::filesystem::path SharedFile() const { return Dir / SharedFileName; }
    // Runs the text on both files: the outcome on the multi-user one, checked against the other's.
    TOutcome Both(const AnsiString &text) {
        const TOutcome single = RunScript(*Single, text);
        const TOutcome multi = RunScript(*Multi, text);
        EXPECT_EQ(multi, single) << text;
        return multi;
    }
    // t on both files with rows ('P', 'r<k>', k) for k = 1 .. count, and an index on k when asked.
    void MakeT(int count, bool indexed) {
        Both(CreateT);
        if (indexed)
            Both("CREATE INDEX ik ON t (k)");
        std::string values;
        for (int k = 1; k <= count; ++k)
            values += (k > 1 ? ", " : "") + std::string("('P', 'r") + std::to_string(k) + "', " +
                      std::to_string(k) + ")";
        if (count > 0)
            Both("INSERT INTO t VALUES " + values);
    }
    // The rows of t with that k, as a query finds them through the index on k.
    TRows SelectByK(const AnsiString &k) {
        TMRVQuery query;
        query.SetDatabaseName("mudb");
        query.SQL().SetText("SELECT g, n, k FROM t WHERE k = " + k);
        query.Open();
        TRows rows = Read(query);
        query.Close();
        return rows;
    }
    // Runs the child test in a second process with the role given.
    pid_t StartChild(const std::string &role) {
        return StartChildTests("SharedChangesChild.*", {{DirVariable, Dir.string()}, {RoleVariable, role}});
    }

    std::unique_ptr<TMRVDatabase> MuDb;
    TMRVTable SingleOwner, MuOwner;
    std::unique_ptr<TMRVLocalSQLProcessor> Single, Multi;
};

// --- the second process -------------------------------------------------------------------------

// Reads and changes rows of its own (g = 'C') until the first process is done: posts of new rows,
// edits and deletes through a table component, an UPDATE of one of its rows, and whole walks of t.
// At the end its rows must be exactly those it made.
void ChangeOwnRowsUntilTold(const std::filesystem::path &dir) {
    auto db = OpenShared("childdb", dir / SharedFileName);
    TMRVTable table;
    table.SetDatabaseName("childdb");
    table.SetTableName("t");
    table.Open();
    TMRVLocalSQLProcessor processor(&table);
    std::map<int, std::string> mine; // k -> n
    std::mt19937 random(7);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    int next = 1000;
    for (int round = 0; round < 2000 && !(round > 0 && std::filesystem::exists(dir / "stop")); ++round) {
        const int what = pick(0, 4);
        if (what == 0 || mine.empty()) {
            table.Append();
            table.FieldByName("g")->SetAsString("C");
            table.FieldByName("n")->SetAsString("c" + std::to_string(next));
            table.FieldByName("k")->SetAsInteger(next);
            table.Post();
            mine[next] = "c" + std::to_string(next);
            ++next;
        } else if (what == 4) {
            Integer seen = 0;
            for (table.First(); !table.Eof(); table.Next())
                ++seen;
            ASSERT_GE(seen, static_cast<Integer>(mine.size()));
        } else {
            auto row = mine.begin();
            std::advance(row, pick(0, static_cast<int>(mine.size()) - 1));
            const int k = row->first;
            const std::string name = "e" + std::to_string(round);
            if (what == 3) {
                processor.PrepareStatement("UPDATE t SET n = '" + name +
                                           "' WHERE g = 'C' AND k = " + std::to_string(k));
                processor.ExecuteQuery();
                ASSERT_EQ(processor.RowsAffected, 1);
                row->second = name;
                table.Refresh();
                continue;
            }
            table.Refresh();
            ASSERT_TRUE(table.Locate("k", Variant(k), {}));
            if (what == 1) {
                table.Edit();
                table.FieldByName("n")->SetAsString(name);
                table.Post();
                row->second = name;
            } else {
                table.Delete();
                mine.erase(row);
            }
        }
        if (round == 0)
            Touch(dir / "busy");
    }
    TRows expected;
    for (const auto &[k, n] : mine)
        expected.push_back({AnsiString("C"), AnsiString(n), AnsiString(std::to_string(k))});
    std::sort(expected.begin(), expected.end());
    table.Close();
    EXPECT_EQ(RowsOf("childdb", "g = 'C'"), expected);
}

// Opens t, starts an edit of the row k = 2 (so holds its record lock) and tells the first process.
void StartEditOfRow2(TMRVTable &table, const std::filesystem::path &dir) {
    table.SetDatabaseName("childdb");
    table.SetTableName("t");
    table.Open();
    ASSERT_TRUE(table.Locate("k", Variant(2), {}));
    table.Edit();
    Touch(dir / "editing");
}

// Edits the row k = 2 and posts it once the first process's UPDATE has been waiting for it a while.
void EditThenPost(const std::filesystem::path &dir) {
    auto db = OpenShared("childdb", dir / SharedFileName);
    TMRVTable table;
    StartEditOfRow2(table, dir);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForFile(dir / "updating"));
    Pause(400);
    table.FieldByName("n")->SetAsString("A");
    table.Post();
    table.Close();
}

// Edits the row k = 2 and keeps it locked until the first process is done.
void EditAndHold(const std::filesystem::path &dir) {
    auto db = OpenShared("childdb", dir / SharedFileName);
    TMRVTable table;
    StartEditOfRow2(table, dir);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForFile(dir / "done"));
    table.Cancel();
    table.Close();
}

// Runs the UPDATE of the row k = 2 that the first process is editing.
void UpdateTheEditedRow(const std::filesystem::path &dir) {
    auto db = OpenShared("childdb", dir / SharedFileName);
    TMRVTable owner;
    owner.SetDatabaseName("childdb");
    TMRVLocalSQLProcessor processor(&owner);
    Touch(dir / "updating");
    EXPECT_EQ(RunScript(processor, "UPDATE t SET n = 'B' WHERE k = 2"), (TOutcome{1, {}}));
}

// Reads t while the first process has emptied it in a transaction, then changes it as the role's
// statement says (which waits for the transaction's end), reads it again and adds a row after.
void ChangeWhileEmptiedInATransaction(const std::filesystem::path &dir, const std::string &statement) {
    auto db = OpenShared("childdb", dir / SharedFileName);
    TMRVTable table;
    table.SetDatabaseName("childdb");
    table.SetTableName("t");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3) << "the emptying is not seen before the commit";
    Touch(dir / "read");
    if (statement == "Post") {
        table.Append();
        table.FieldByName("g")->SetAsString("C");
        table.FieldByName("n")->SetAsString("theirs");
        table.FieldByName("k")->SetAsInteger(10);
        table.Post();
    } else {
        TMRVLocalSQLProcessor processor(&table);
        const TOutcome outcome = RunScript(processor, statement);
        EXPECT_EQ(outcome.Error, "") << statement;
    }
    table.Refresh();
    Integer seen = 0;
    for (table.First(); !table.Eof(); table.Next())
        ++seen;
    EXPECT_EQ(seen, table.RecordCount());
    table.Append();
    table.FieldByName("g")->SetAsString("C");
    table.FieldByName("n")->SetAsString("after");
    table.FieldByName("k")->SetAsInteger(11);
    table.Post();
    table.Close();
}

} // namespace

TEST(SharedChangesChild, DoesWhatItsRoleSays) {
    const char *folder = std::getenv(DirVariable);
    const char *role = std::getenv(RoleVariable);
    if (folder == nullptr || role == nullptr)
        GTEST_SKIP() << "runs only as the second process of the shared-change tests";
    MRVComponentsStartup();
    TMRVLocalCursor::LockDelayScalePercent = 10; // the retries stay, the waits are short
    const std::filesystem::path dir(folder);
    const std::string how = role;
    if (how == "busy")
        ChangeOwnRowsUntilTold(dir);
    else if (how == "edit then post")
        EditThenPost(dir);
    else if (how == "update")
        UpdateTheEditedRow(dir);
    else if (how == "edit and hold")
        EditAndHold(dir);
    else
        ChangeWhileEmptiedInATransaction(dir, how);
}

// --- one process alone --------------------------------------------------------------------------

// Statements that change several rows, alone and as the script processor runs them, give on a
// multi-user file the counts and rows they give on a single-user one.
TEST_F(SharedChangesTest, StatementsOfManyRowsChangeThemOnAMultiUserFile) {
    MakeT(3, false);
    const struct {
        const char *Text;
        Int64 Rows;
    } cases[] = {
        {"UPDATE t SET n = 'x' WHERE k = 1", 1},
        {"UPDATE t SET n = 'x' WHERE k <= 2", 2},
        {"UPDATE t SET n = 'y'", 3},
        {"INSERT INTO t SELECT g, n, k + 10 FROM t", 3},
        {"UPDATE t SET n = 'z' WHERE k > 10; DELETE FROM t WHERE k <= 2", 5},
        {"DELETE FROM t WHERE k > 10", 3},
        {"START TRANSACTION; UPDATE t SET n = 'w'; DELETE FROM t; ROLLBACK", 2},
        {"DELETE FROM t", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Both(c.Text), (TOutcome{c.Rows, {}})) << c.Text;
    EXPECT_EQ(RowsOf("mudb"), RowsOf("sqldb"));
}

// Random statements over the whole table, with and without an index on the column their conditions
// read: after each, the same count and the same rows on both files.
TEST_F(SharedChangesTest, SeededStatementsGiveTheSingleUserRowsAndCounts) {
    for (const bool indexed : {false, true}) {
        if (indexed)
            Both("DROP TABLE t");
        MakeT(40, indexed);
        TStatementMaker maker(indexed ? 2 : 1, {});
        for (int step = 0; step < 60; ++step) {
            const AnsiString text = maker.Next();
            Both(text);
            ASSERT_EQ(RowsOf("mudb"), RowsOf("sqldb")) << "after " << text;
        }
    }
}

// --- beside a second process --------------------------------------------------------------------

// The same, over this process's rows, while a second process reads the table and changes rows of its
// own in it: every statement waits for the other's locks instead of failing, and neither process's
// rows take a change of the other.
TEST_F(SharedChangesTest, SeededStatementsBesideAnotherProcessGiveTheSingleUserResults) {
    MakeT(40, true);
    const pid_t child = StartChild("busy");
    ASSERT_GE(child, 0);
    const bool busy = WaitForFile(Dir / "busy");
    TStatementMaker maker(3, "g = 'P'");
    for (int step = 0; busy && step < 80; ++step) {
        const AnsiString text = maker.Next();
        Both(text);
        EXPECT_EQ(RowsOf("mudb", "g = 'P'"), RowsOf("sqldb")) << "after " << text;
    }
    Touch(Dir / "stop");
    EXPECT_EQ(WaitForChildTests(child), 0);
    ASSERT_TRUE(busy);
    EXPECT_EQ(RowsOf("mudb", "g = 'P'"), RowsOf("sqldb"));
}

// A row that another process keeps locked refuses a DELETE that would remove it, with that lock's
// error, and the statement's other rows stay; statements over the other rows go through beside it.
TEST_F(SharedChangesTest, ARowAnotherProcessHoldsRefusesTheStatementAndNothingElse) {
    MakeT(4, false);
    const Integer scale = std::exchange(TMRVLocalCursor::LockDelayScalePercent, 10);
    const pid_t child = StartChild("edit and hold");
    ASSERT_GE(child, 0);
    const bool editing = WaitForFile(Dir / "editing");
    if (editing) {
        EXPECT_EQ(RunScript(*Multi, "DELETE FROM t WHERE k <= 3").Error,
                  "Morvinta Engine Error # -12 Record is locked");
        EXPECT_EQ(RowsOf("mudb").size(), 4u) << "the refused statement removed nothing";
        EXPECT_EQ(Both("UPDATE t SET n = 'x' WHERE k <> 2"), (TOutcome{3, {}}));
        EXPECT_EQ(Both("DELETE FROM t WHERE k >= 3"), (TOutcome{2, {}}));
        EXPECT_EQ(Both("INSERT INTO t SELECT g, n, k + 10 FROM t"), (TOutcome{2, {}}));
    }
    Touch(Dir / "done");
    EXPECT_EQ(WaitForChildTests(child), 0);
    TMRVLocalCursor::LockDelayScalePercent = scale;
    ASSERT_TRUE(editing);
    EXPECT_EQ(RowsOf("mudb"), RowsOf("sqldb"));
}

// An UPDATE that meets a record another process edits waits for it with its attempts, and lets go
// of the table between them, so that the other process's post goes through and the UPDATE's next
// attempt changes the posted row. Either process may be the one that updates.
TEST_F(SharedChangesTest, AnUpdateWaitingForAnEditedRowLetsItsEditorPost) {
    MakeT(3, false);
    const Integer scale = std::exchange(TMRVLocalCursor::LockDelayScalePercent, 10);
    {
        // The other process edits, this one updates.
        const pid_t child = StartChild("edit then post");
        ASSERT_GE(child, 0);
        const bool editing = WaitForFile(Dir / "editing");
        Touch(Dir / "updating");
        const TOutcome outcome = editing ? RunScript(*Multi, "UPDATE t SET n = 'B' WHERE k = 2") : TOutcome{};
        EXPECT_EQ(WaitForChildTests(child), 0);
        ASSERT_TRUE(editing);
        EXPECT_EQ(outcome, (TOutcome{1, {}}));
        EXPECT_EQ(RowsOf("mudb", "k = 2"), (TRows{{"P", "B", "2"}}));
    }
    for (const char *signal : {"editing", "updating"})
        std::filesystem::remove(Dir / signal);
    {
        // This process edits, the other one updates.
        TMRVTable table;
        table.SetDatabaseName("mudb");
        table.SetTableName("t");
        table.Open();
        ASSERT_TRUE(table.Locate("k", Variant(2), {}));
        table.Edit();
        const pid_t child = StartChild("update");
        ASSERT_GE(child, 0);
        const bool updating = WaitForFile(Dir / "updating");
        Pause(400);
        table.FieldByName("n")->SetAsString("A");
        EXPECT_NO_THROW(table.Post());
        table.Close();
        EXPECT_EQ(WaitForChildTests(child), 0);
        ASSERT_TRUE(updating);
        EXPECT_EQ(RowsOf("mudb", "k = 2"), (TRows{{"P", "B", "2"}}));
    }
    TMRVLocalCursor::LockDelayScalePercent = scale;
}

// A table emptied inside a transaction (TRUNCATE, the table component's EmptyTable, or a DELETE of
// every row), or one row of it deleted, stays shut to other writers (a post, INSERT, INSERT … SELECT,
// UPDATE, DELETE) until the transaction ends: another process that read it
// meanwhile and then changes it waits, and its change lands after the commit (or the rollback), not
// under it. Its connection goes on working, and the file stays whole: the record count is the rows
// read, and the index finds them.
TEST_F(SharedChangesTest, ATableEmptiedInATransactionIsShutToOtherWritersUntilItEnds) {
    const TRows old = {{"P", "r1", "1"}, {"P", "r2", "2"}, {"P", "r3", "3"}};
    const TRows after = {{"C", "after", "11"}};
    const TRows theirsAndAfter = {{"C", "after", "11"}, {"C", "theirs", "10"}};
    const struct {
        const char *Empty;
        const char *End;
        const char *Theirs;
        TRows Rows;
    } cases[] = {
        {"TRUNCATE TABLE t", "COMMIT", "Post", theirsAndAfter},
        {"EmptyTable", "COMMIT", "Post", theirsAndAfter},
        {"TRUNCATE TABLE t", "COMMIT", "INSERT INTO t VALUES ('C', 'theirs', 10)", theirsAndAfter},
        {"TRUNCATE TABLE t", "COMMIT", "UPDATE t SET n = 'theirs' WHERE k >= 2", after},
        {"TRUNCATE TABLE t", "COMMIT", "DELETE FROM t WHERE k >= 2", after},
        {"DELETE FROM t", "COMMIT", "Post", theirsAndAfter},
        {"DELETE FROM t WHERE k = 3",
         "COMMIT",
         "INSERT INTO t SELECT 'C', 'theirs', k + 9 FROM t WHERE k = 1",
         {{"P", "r1", "1"}, {"P", "r2", "2"}, {"C", "after", "11"}, {"C", "theirs", "10"}}},
        {"TRUNCATE TABLE t", "ROLLBACK", "Post", {}},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.Empty) + ", " + c.End + ", " + c.Theirs;
        if (MuDb->TableExists("t"))
            RunScript(*Multi, "DROP TABLE t");
        RunScript(*Multi, CreateT);
        RunScript(*Multi, "CREATE INDEX ik ON t (k)");
        RunScript(*Multi, "INSERT INTO t VALUES ('P', 'r1', 1), ('P', 'r2', 2), ('P', 'r3', 3)");
        std::filesystem::remove(Dir / "read");
        MuDb->StartTransaction();
        if (std::string(c.Empty) == "EmptyTable") {
            TMRVTable table;
            table.SetDatabaseName("mudb");
            table.SetTableName("t");
            table.EmptyTable();
        } else {
            EXPECT_EQ(RunScript(*Multi, c.Empty).Error, "") << name;
        }
        TMRVTable dropped;
        dropped.SetDatabaseName("mudb");
        dropped.SetTableName("t");
        EXPECT_EQ(ErrorCodeOf([&] { dropped.DeleteTable(); }), 20183) << "no drop inside a transaction";
        const pid_t child = StartChild(c.Theirs);
        ASSERT_GE(child, 0);
        const bool read = WaitForFile(Dir / "read");
        Pause(300); // the other process is waiting to write by now
        RunScript(*Multi, c.End);
        EXPECT_EQ(WaitForChildTests(child), 0) << name;
        ASSERT_TRUE(read) << name;
        TRows expected = c.Rows;
        if (std::string(c.End) == "ROLLBACK") {
            expected = old;
            expected.insert(expected.end(), theirsAndAfter.begin(), theirsAndAfter.end());
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(RowsOf("mudb"), expected) << name;
        TMRVTable table;
        table.SetDatabaseName("mudb");
        table.SetTableName("t");
        table.Open();
        EXPECT_EQ(table.RecordCount(), static_cast<Integer>(expected.size())) << name;
        table.Close();
        for (const TRow &row : expected)
            EXPECT_EQ(SelectByK(*row[2]), TRows{row}) << name;
    }
}
