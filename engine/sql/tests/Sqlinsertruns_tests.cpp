// INSERT … SELECT between tables of one layout, whose records reach the target in runs that enter each
// index's keys in the index's order: seeded copies compared with the one-by-one road on a file of its
// own (counts, errors, rows in stored order, every index walked, record counts), outside and inside
// transactions, with keys in and out of order, nulls, and keys a copy brings twice or the target
// already holds; and the same copies on a multi-user file beside a second process.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "Ansistrings.h"
#include "Childprocess.h"
#include "Mrvdiskengine_tabledata.h"
#include "Scripttest.h"

namespace {

constexpr const char *DirVariable = "MRV_INSERTRUNS_DIR";

// Runs of at most that many records (below 2: one by one) while the scope lasts.
class TRunLength {
public:
    explicit TRunLength(Integer length) : Was(TMRVDiskTableData::CopyRunLength.exchange(length)) {}
    ~TRunLength() { TMRVDiskTableData::CopyRunLength = Was; }
    TRunLength(const TRunLength &) = delete;
    TRunLength &operator=(const TRunLength &) = delete;

private:
    Integer Was;
};

struct TOutcome {
    Int64 Rows = 0;
    AnsiString Error;
    bool operator==(const TOutcome &) const = default;
};
void PrintTo(const TOutcome &outcome, std::ostream *out) {
    *out << outcome.Rows << " rows, error '" << outcome.Error << "'";
}

// The target has a primary key, a unique key ignoring case over a text longer than its index keeps
// (equal starts are told apart by the whole values) with a descending number, and indexes that hold
// keys many times, nulls among them, two of them descending and compound.
const char *const TargetTables[] = {
    "CREATE TABLE t (k INTEGER, g INTEGER, s VARCHAR(30), d INTEGER, PRIMARY KEY (k))",
    "CREATE UNIQUE INDEX t_sd ON t (s NOCASE, d DESC)",
    "CREATE INDEX t_g ON t (g)",
    "CREATE INDEX t_ds ON t (d DESC, s)",
    "CREATE INDEX t_dg ON t (d DESC, g)",
};

// Rows of t's layout for one copy, with keys not used before, unless a broken key is asked for.
class TCopyMaker {
public:
    explicit TCopyMaker(unsigned seed) : Random(seed) {}

    // A key broken now and then (mayBreak): one the target holds, or one the copy brings twice.
    TRows Next(const TRows &target, bool mayBreak = true) {
        TRows rows;
        const int count = Pick(1, 3) == 1 ? Pick(1, 40) : Pick(200, 1500);
        // Ascending runs (the order of the source's primary key) broken by random keys, or random
        // keys throughout.
        const bool ordered = Pick(0, 1) == 1;
        int next = Pick(0, 1000000);
        for (int i = 0; i < count; ++i) {
            next = ordered && Pick(0, 9) > 0 ? next + 1 : Pick(0, 1000000);
            next = Fresh(next);
            rows.push_back(Row(next));
        }
        switch (mayBreak ? Pick(0, 11) : -1) { // anywhere in the copy
        case 0:
            if (!target.empty())
                rows[Index(rows)][0] = target[Index(target)][0];
            break;
        case 1:
            if (rows.size() > 1) {
                const std::size_t at = 1 + Index(rows) % (rows.size() - 1);
                rows[at][0] = rows[Pick(0, static_cast<int>(at) - 1)][0];
            }
            break;
        case 2:
            if (rows.size() > 1) { // the same text in other letters, the same number
                const std::size_t at = 1 + Index(rows) % (rows.size() - 1),
                                  from = Pick(0, static_cast<int>(at) - 1);
                rows[at][2] = rows[from][2] ? TCell(Flipped(*rows[from][2])) : TCell();
                rows[at][3] = rows[from][3];
            }
            break;
        default:
            break;
        }
        return rows;
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }

private:
    std::size_t Index(const TRows &rows) {
        return static_cast<std::size_t>(Pick(0, static_cast<int>(rows.size()) - 1));
    }
    int Fresh(int wanted) {
        while (Used.count(wanted))
            wanted = Pick(0, 1000000);
        Used.insert(wanted);
        return wanted;
    }
    AnsiString Flipped(AnsiString text) {
        for (char &c : text)
            c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                            : static_cast<char>(std::toupper(c));
        return text;
    }
    TRow Row(int k) {
        const auto numberOrNull = [&](int low, int high, int nullIn) {
            return Pick(1, nullIn) == 1 ? TCell() : TCell(AnsiString(std::to_string(Pick(low, high))));
        };
        // Texts alike in their first 22 letters, which the index keeps 20 of, in either case.
        TCell text;
        if (Pick(1, 50) > 1) {
            std::string s = Pick(0, 1) ? "Common start of text " : "common START of TEXT ";
            s += std::to_string(Pick(0, 200000));
            text = AnsiString(s);
        }
        return {AnsiString(std::to_string(k)), numberOrNull(0, 30, 10), text, numberOrNull(-3000, 3000, 10)};
    }

    std::mt19937 Random;
    std::set<int> Used;
};

class InsertRunsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        OneDb = OpenDatabase("onebyone", Dir / "one.mrv", false);
        OneOwner.SetDatabaseName("onebyone");
        for (const char *text : TargetTables) {
            Run(text);
            RunOne(text);
        }
    }
    void TearDown() override {
        OneDb.reset();
        MultiDb.reset();
        ScriptTest::TearDown();
    }

    static std::unique_ptr<TMRVDatabase> OpenDatabase(const AnsiString &name,
                                                      const std::filesystem::path &file, bool multiUser) {
        auto db = std::make_unique<TMRVDatabase>();
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(file.string());
        if (!std::filesystem::exists(file))
            db->CreateDatabase();
        db->MultiUser = multiUser;
        db->Open();
        return db;
    }
    static TOutcome Outcome(TMRVLocalSQLProcessor &processor, const AnsiString &text) {
        TOutcome outcome;
        outcome.Error = ErrorTextOf([&] {
            processor.PrepareStatement(text);
            processor.ExecuteQuery();
        });
        outcome.Rows = outcome.Error.empty() ? processor.RowsAffected : -1;
        return outcome;
    }
    Int64 RunOne(const AnsiString &text) {
        OneProcessor.PrepareStatement(text);
        OneProcessor.ExecuteQuery();
        return OneProcessor.RowsAffected;
    }
    // A source table of t's layout holding rows, in a database.
    static void MakeSource(const AnsiString &database, const AnsiString &name, const TRows &rows) {
        TMRVTable table;
        table.SetDatabaseName(database);
        table.SetTableName(name);
        table.FieldDefs().Add("k", ftInteger, 0);
        table.FieldDefs().Add("g", ftInteger, 0);
        table.FieldDefs().Add("s", ftString, 30);
        table.FieldDefs().Add("d", ftInteger, 0);
        table.CreateTable();
        table.Open();
        for (const TRow &row : rows) {
            table.Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i])
                    table.Fields().Fields(static_cast<Integer>(i))->SetAsString(*row[i]);
            table.Post();
        }
        table.Close();
    }

    std::unique_ptr<TMRVDatabase> OneDb, MultiDb;
    TMRVTable OneOwner;
    TMRVLocalSQLProcessor OneProcessor{&OneOwner};
};

// The statements of one step: a copy of the whole source or of a filtered part of it (read row by
// row, not in stored form), alone, in a transaction that commits or rolls back, or after a delete
// that leaves gaps in the target's pages.
std::vector<AnsiString> StepStatements(TCopyMaker &maker, const AnsiString &source) {
    const AnsiString copy = maker.Pick(0, 3) == 0
                                ? "INSERT INTO t SELECT * FROM " + source + " WHERE g IS NULL OR g > 4"
                                : "INSERT INTO t SELECT * FROM " + source;
    switch (maker.Pick(0, 5)) {
    case 0:
        return {"START TRANSACTION", copy, "COMMIT"};
    case 1:
        return {"START TRANSACTION", copy, "ROLLBACK"};
    case 2:
        return {"DELETE FROM t WHERE k - (k / 5) * 5 = " + AnsiString(std::to_string(maker.Pick(0, 4))),
                copy};
    default:
        return {copy};
    }
}

// Seeded copies through runs of many lengths give what the one-by-one road gives on a file of its
// own after every statement.
TEST_F(InsertRunsTest, SeededCopiesMatchTheOneByOneRoad) {
    const Integer lengths[] = {2, 3, 17, 256, 8192};
    for (unsigned seed : {11u, 12u, 13u}) {
        TCopyMaker maker(seed);
        for (int step = 0; step < 10; ++step) {
            const AnsiString source =
                AnsiString(("s" + std::to_string(seed) + "_" + std::to_string(step)).c_str());
            const TRows rows = maker.Next(StateOf("onebyone").Stored);
            MakeSource("sqldb", source, rows);
            MakeSource("onebyone", source, rows);
            const Integer length = lengths[maker.Pick(0, 4)];
            for (const AnsiString &text : StepStatements(maker, source)) {
                TOutcome runs, oneByOne;
                {
                    TRunLength runLength(length);
                    runs = Outcome(Processor, text);
                }
                {
                    TRunLength runLength(1);
                    oneByOne = Outcome(OneProcessor, text);
                }
                ASSERT_EQ(runs, oneByOne) << text << " (runs of " << length << ", seed " << seed << ")";
                ASSERT_EQ(StateOf("sqldb"), StateOf("onebyone"))
                    << text << " (runs of " << length << ", seed " << seed << ")";
            }
        }
    }
}

// A refused run leaves the table taking rows as before: the next copy of fresh rows goes through
// runs again, and an index walk meets every row once. Refused at its first row, inside its first
// page and at its last row, through short runs and one long one, the copy leaves the record page
// index counting the records on the pages (the check finds nothing to repair).
TEST_F(InsertRunsTest, ARefusedCopyLeavesTheIndexesWhole) {
    TCopyMaker maker(7);
    TRows rows = maker.Next({}, false);
    while (rows.size() < 300)
        rows = maker.Next({}, false);
    MakeSource("sqldb", "ok", rows);
    const auto repairLog = [] {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("t");
        return table.ValidateAndRepairMostUpdatedAndRecordPageIndex();
    };
    const std::size_t breaks[] = {1, 20, rows.size() - 1};
    const Integer lengths[] = {16, 8192};
    int made = 0;
    for (const std::size_t at : breaks)
        for (const Integer length : lengths) {
            SCOPED_TRACE("broken at " + std::to_string(at) + ", runs of " + std::to_string(length));
            TRows broken = rows;
            broken[at][0] = broken[at - 1][0];
            const AnsiString bad = AnsiString(("bad" + std::to_string(made++)).c_str());
            MakeSource("sqldb", bad, broken);
            TRunLength runLength(length);
            const AnsiString refused = ErrorTextOf([&] { Run("INSERT INTO t SELECT * FROM " + bad); });
            EXPECT_NE(refused.find("Primary Key constraint"), std::string::npos) << refused;
            EXPECT_EQ(StateOf("sqldb").Count, 0);
            EXPECT_EQ(repairLog(), "");
            EXPECT_EQ(Run("INSERT INTO t SELECT * FROM ok"), static_cast<Int64>(rows.size()));
            EXPECT_EQ(repairLog(), "");
            const TTableState state = StateOf("sqldb");
            EXPECT_EQ(Sorted(state.Stored), Sorted(rows));
            for (const auto &walk : state.Walks)
                EXPECT_EQ(Sorted(walk.second), Sorted(rows)) << walk.first;
            Run("DELETE FROM t");
        }
}

// --- a multi-user file beside a second process ---------------------------------------------------

// The second process: opens the shared file and reads t over and over until told to stop.
TEST(InsertRunsChild, ReadsTheSharedTable) {
    const char *folder = std::getenv(DirVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the second process of the insert-run tests";
    MRVComponentsStartup();
    const std::filesystem::path dir(folder);
    TMRVDatabase db;
    db.SetDatabaseName("shared");
    db.SetDatabaseFileName((dir / "multi.mrv").string());
    db.MultiUser = true;
    db.Open();
    std::ofstream(dir / "reading").put('1');
    for (int i = 0; i < 3000 && !std::filesystem::exists(dir / "stop"); ++i) {
        TMRVTable table;
        table.SetDatabaseName("shared");
        table.SetTableName("t");
        table.Open();
        EXPECT_GE(table.RecordCount(), 0);
        table.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// On a multi-user file the copies go row by row through the component, beside another process that
// reads the table: their counts, errors and rows are those of the single-user runs.
TEST_F(InsertRunsTest, CopiesOnAMultiUserFileGiveTheSingleUserAnswers) {
    MultiDb = OpenDatabase("multi", Dir / "multi.mrv", false);
    MultiDb.reset();
    MultiDb = OpenDatabase("multi", Dir / "multi.mrv", true);
    TMRVTable multiOwner;
    multiOwner.SetDatabaseName("multi");
    TMRVLocalSQLProcessor multi{&multiOwner};
    for (const char *text : TargetTables)
        ASSERT_EQ(Outcome(multi, text), TOutcome{});
    const pid_t child = StartChildTests("InsertRunsChild.*", {{DirVariable, Dir.string()}});
    ASSERT_GE(child, 0);
    for (int i = 0; i < 500 && !std::filesystem::exists(Dir / "reading"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TCopyMaker maker(21);
    for (int step = 0; step < 6; ++step) {
        const AnsiString source = AnsiString(("m" + std::to_string(step)).c_str());
        const TRows rows = maker.Next(StateOf("sqldb").Stored);
        MakeSource("sqldb", source, rows);
        MakeSource("multi", source, rows);
        TRunLength runLength(64);
        for (const AnsiString &text : StepStatements(maker, source)) {
            const TOutcome runs = Outcome(Processor, text);
            ASSERT_EQ(Outcome(multi, text), runs) << text;
            const TTableState single = StateOf("sqldb"), shared = StateOf("multi");
            ASSERT_EQ(shared.Count, single.Count) << text;
            ASSERT_EQ(shared.Walks, single.Walks) << text;
            ASSERT_EQ(Sorted(shared.Stored), Sorted(single.Stored)) << text;
        }
    }
    std::ofstream(Dir / "stop").put('1');
    EXPECT_EQ(WaitForChildTests(child), 0);
    EXPECT_TRUE(std::filesystem::exists(Dir / "reading"));
}

} // namespace
