// DELETE of many rows, whose index entries a single-user file takes from the leaves its run keeps in
// hand: seeded statements compared after every one with the same statements on a multi-user file
// (which takes every entry through the tree), with inserts between them that split leaves, deletes
// inside transactions that commit or roll back, and a second process that changes the multi-user
// table between statements (the single-user file is given the same change).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Ansistrings.h"
#include "Scripttest.h"

namespace {

// Both databases are built from these same statements, so any difference between them comes from
// how they run. Together with the primary key, t_g and t_ds make a DELETE take entries from three
// orders: unique keys, long runs of equal values, and a descending, case-insensitive pair.
const char *const Tables[] = {
    "CREATE TABLE t (k INTEGER, g INTEGER, s VARCHAR(30), d INTEGER, PRIMARY KEY (k))",
    "CREATE INDEX t_g ON t (g)",
    "CREATE INDEX t_ds ON t (d DESC, s NOCASE)",
};

// Seeded statements: rows of fresh keys, DELETEs by the grammar's conditions over every column.
class TStatementMaker {
public:
    explicit TStatementMaker(unsigned seed) : Random(seed) {}

    // Both bounds are included. Every choice draws from the one generator, so adding or reordering
    // a call changes all later statements of a seed.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }

    AnsiString Insert(int rows) {
        std::string text = "INSERT INTO t VALUES ";
        for (int i = 0; i < rows; ++i) {
            int k = Pick(0, 1000000);
            // A key is drawn again until it is new to this maker, and deleted keys stay used, so
            // no insert breaks the primary key. A seed needs at most 9,580 of the 1,000,001 keys,
            // so the loop ends quickly.
            while (!Used.insert(k).second)
                k = Pick(0, 1000000);
            // Only 41 values besides null, so each one has many rows and its index entries form a
            // long run.
            const std::string g = Pick(1, 12) == 1 ? "NULL" : std::to_string(Pick(0, 40));
            const std::string s = Pick(1, 30) == 1 ? "NULL"
                                                   : "'" + std::string(Pick(0, 1) ? "Tetel " : "TETEL ") +
                                                         std::to_string(Pick(0, 3000)) + "'";
            const std::string d = Pick(1, 12) == 1 ? "NULL" : std::to_string(Pick(-3000, 3000));
            text += (i ? ", (" : "(") + std::to_string(k) + ", " + g + ", " + s + ", " + d + ")";
        }
        return AnsiString(text.c_str());
    }

    AnsiString Condition() {
        const int a = Pick(0, 40), b = a + Pick(0, 10);
        switch (Pick(0, 7)) {
        case 0:
            return AnsiString(("g = " + std::to_string(a)).c_str());
        case 1:
            // The bound runs from 0 to 10; at 0 the condition selects nothing, as no g is
            // negative.
            return AnsiString(("g < " + std::to_string(a / 4)).c_str());
        case 2:
            return "g IS NULL";
        case 3:
            // Adding 2 keeps the divisor between 2 and 42, never zero.
            return AnsiString(
                ("k - (k / " + std::to_string(a + 2) + ") * " + std::to_string(a + 2) + " = 0").c_str());
        case 4: {
            const int low = Pick(-3000, 2500);
            return AnsiString(
                ("d BETWEEN " + std::to_string(low) + " AND " + std::to_string(low + Pick(0, 800))).c_str());
        }
        case 5: {
            const int low = Pick(0, 900000);
            return AnsiString(
                ("k > " + std::to_string(low) + " AND k < " + std::to_string(low + Pick(0, 200000))).c_str());
        }
        case 6:
            return AnsiString(
                ("g >= " + std::to_string(a) + " AND g <= " + std::to_string(b) + " AND d > 0").c_str());
        default:
            return AnsiString(("s LIKE 'Tetel " + std::to_string(Pick(1, 9)) + "%'").c_str());
        }
    }

    // One step: a DELETE alone or in a transaction, or rows added.
    std::vector<AnsiString> Step() {
        // The condition is drawn even when the step turns out to be an insert.
        const AnsiString remove = "DELETE FROM t WHERE " + Condition();
        // Of seven equal chances, four fall to the default, a DELETE outside an explicit
        // transaction.
        switch (Pick(0, 6)) {
        case 0:
            return {"START TRANSACTION", remove, "COMMIT"};
        case 1:
            return {"START TRANSACTION", remove, "ROLLBACK"};
        case 2:
            return {Insert(Pick(50, 400))};
        default:
            return {remove};
        }
    }

private:
    std::mt19937 Random;
    std::set<int> Used;
};

class DeleteRunsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        const auto file = Dir / "multi.mrv";
        MultiDb = std::make_unique<TMRVDatabase>();
        MultiDb->SetDatabaseName("multi");
        MultiDb->SetDatabaseFileName(file.string());
        MultiDb->CreateDatabase();
        MultiDb->MultiUser = true;
        MultiDb->Open();
        MultiOwner.SetDatabaseName("multi");
        for (const char *text : Tables) {
            Run(text);
            Multi.PrepareStatement(text);
            Multi.ExecuteQuery();
        }
    }
    // The database's file lies in Dir, so it is released before the base class tears down.
    void TearDown() override {
        MultiDb.reset();
        ScriptTest::TearDown();
    }

    // An error gives -1 and its text, so two files agree only if they fail alike too.
    static std::pair<Int64, AnsiString> Outcome(TMRVLocalSQLProcessor &processor, const AnsiString &text) {
        Int64 rows = -1;
        const AnsiString error = ErrorTextOf([&] {
            processor.PrepareStatement(text);
            processor.ExecuteQuery();
            rows = processor.RowsAffected;
        });
        return {error.empty() ? rows : -1, error};
    }

    std::unique_ptr<TMRVDatabase> MultiDb;
    TMRVTable MultiOwner;
    // Takes the address of MultiOwner, which must therefore stay declared above it.
    TMRVLocalSQLProcessor Multi{&MultiOwner};
};

TEST_F(DeleteRunsTest, SeededDeletesGiveTheAnswersOfAFileWithoutLeafHints) {
    const std::string multiFile = (Dir / "multi.mrv").string();
    for (unsigned seed : {3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TStatementMaker maker(seed);
        for (const AnsiString &text : {maker.Insert(1500), maker.Insert(1500)}) {
            ASSERT_EQ(Outcome(Processor, text), Outcome(Multi, text));
        }
        Int64 deleted = 0;
        for (int step = 0; step < 16; ++step) {
            for (const AnsiString &text : maker.Step()) {
                const auto single = Outcome(Processor, text);
                ASSERT_EQ(single, Outcome(Multi, text)) << text;
                // Only the DELETE's own count is added, including one that is rolled back
                // afterwards.
                if (text.find("DELETE") == 0)
                    deleted += single.first;
            }
            const TTableState state = StateOf("sqldb"), multi = StateOf("multi");
            ASSERT_EQ(state.Count, multi.Count) << "step " << step;
            // Walks are compared in their order, the stored rows only as a sorted set, as the two
            // files may place records differently.
            ASSERT_EQ(state.Walks, multi.Walks) << "step " << step;
            ASSERT_EQ(Sorted(state.Stored), Sorted(multi.Stored)) << "step " << step;
            // Each walk must hold exactly the stored rows: a leftover entry or a lost one shows
            // here even if both files err alike.
            for (const auto &walk : state.Walks)
                ASSERT_EQ(Sorted(walk.second), Sorted(state.Stored)) << walk.first;
            // True at steps 4, 9 and 14.
            if (step % 5 == 4) { // the other process changes the multi-user table between two statements
                const AnsiString change =
                    "DELETE FROM t WHERE " + maker.Condition() + "; " + maker.Insert(60);
                ASSERT_TRUE(RunInAnotherProcess(AnsiString(multiFile.c_str()), change)) << change;
                Processor.PrepareStatement(change);
                Processor.ExecuteQuery();
            }
        }
        // Guards against a run whose conditions hardly select anything and so prove nothing.
        EXPECT_GT(deleted, 1000);
        // The next seed's maker starts with no used keys, so rows left here could clash with its
        // inserts.
        Run("DELETE FROM t");
        Multi.PrepareStatement("DELETE FROM t");
        Multi.ExecuteQuery();
    }
}

} // namespace
