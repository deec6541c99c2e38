// A prepared chain of joins, whose lower joins hand their rows to the joins above unstored, answers
// as a model of its tables on every run while the tables change between runs: rows, indexes, column
// kinds and the tables themselves, in this process, by another process and beside sessions on other
// threads; and again after a run that failed part-way.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// c0 JOIN c1 on id, LEFT JOIN c2 on c1's id (a member of the join below), JOIN c3 on c1's id again
// (the member the LEFT join drives by): both lower joins stream.
const char *const ChainText = "SELECT c0.id, c1.v, c2.v, c3.v FROM c0 JOIN c1 ON c1.id = c0.id "
                              "LEFT JOIN c2 ON c2.id = c1.id JOIN c3 ON c3.id = c1.id";

struct TModelRow {
    std::optional<int> Id;
    int V;
};

class JoinChainRunsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        for (int t = 0; t < 4; ++t) {
            Run(AnsiString("CREATE TABLE c" + std::to_string(t) + " (id INTEGER, v INTEGER)"));
            for (int i = 0; i < 12; ++i)
                Insert(t, RandomId(), i + 10 * t);
        }
    }
    std::optional<int> RandomId() {
        const int id = static_cast<int>(Random() % 10);
        return id == 9 ? std::nullopt : std::optional<int>(id);
    }
    static std::string IdText(const std::optional<int> &id) { return id ? std::to_string(*id) : "NULL"; }
    // The statement that inserts the row, made in the model too.
    std::string InsertText(int table, const std::optional<int> &id, int v) {
        Tables[static_cast<std::size_t>(table)].push_back({id, v});
        return "INSERT INTO c" + std::to_string(table) + " VALUES (" + IdText(id) + ", " + std::to_string(v) +
               ")";
    }
    void Insert(int table, const std::optional<int> &id, int v) { Run(AnsiString(InsertText(table, id, v))); }
    std::string DeleteText(int table, int id) {
        auto &rows = Tables[static_cast<std::size_t>(table)];
        std::erase_if(rows, [&](const TModelRow &row) { return row.Id == id; });
        return "DELETE FROM c" + std::to_string(table) + " WHERE id = " + std::to_string(id);
    }

    // The chain's rows by the model, sorted.
    TRows Expected() const {
        auto cell = [](int value) { return TCell(AnsiString(std::to_string(value))); };
        TRows rows;
        for (const TModelRow &a : Tables[0])
            for (const TModelRow &b : Tables[1]) {
                if (!a.Id || !b.Id || *a.Id != *b.Id)
                    continue;
                std::vector<TCell> seconds;
                for (const TModelRow &c : Tables[2])
                    if (c.Id == b.Id)
                        seconds.push_back(cell(c.V));
                if (seconds.empty())
                    seconds.push_back(N());
                for (const TCell &second : seconds)
                    for (const TModelRow &d : Tables[3])
                        if (d.Id == b.Id)
                            rows.push_back({cell(*a.Id), cell(b.V), second, cell(d.V)});
            }
        return Sorted(rows);
    }
    // The rows of a run of the prepared chain, sorted (an error raises).
    static TRows RunChain(TMRVLocalSQLProcessor &processor) {
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }

    std::vector<TModelRow> Tables[4];
    std::mt19937 Random{20261216};
};

// Rows, indexes on the join columns, another integer kind of a join column, an added column and a
// table dropped (the run fails) and made again, between runs of one prepared chain, kept and not.
TEST_F(JoinChainRunsTest, AnswersAsTheModelWhileTheTablesChangeInThisProcess) {
    TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
    fresh.KeptQuery.Enabled = false;
    kept.PrepareStatement(ChainText);
    fresh.PrepareStatement(ChainText);
    const std::vector<std::string> definitions = {"CREATE INDEX c1_id ON c1 (id)",
                                                  "ALTER TABLE c2 ADD (e INTEGER)",
                                                  "ALTER TABLE c1 MODIFY (id SMALLINT)",
                                                  "CREATE INDEX c0_id ON c0 (id DESC)",
                                                  "DROP INDEX c1.c1_id",
                                                  "ALTER TABLE c1 MODIFY (id INTEGER)"};
    for (int round = 0; round < 24; ++round) {
        const int table = static_cast<int>(Random() % 4);
        std::string change;
        switch (round % 4) {
        case 0:
            change = InsertText(table, RandomId(), 100 + round);
            break;
        case 1:
            change = DeleteText(table, static_cast<int>(Random() % 9));
            break;
        case 2:
            change = definitions[static_cast<std::size_t>(round / 4) % definitions.size()];
            break;
        default:
            change = InsertText(table, RandomId(), 200 + round) + "; " +
                     InsertText(table, RandomId(), 300 + round);
        }
        Run(AnsiString(change));
        const TRows expected = Expected();
        for (TMRVLocalSQLProcessor *processor : {&kept, &fresh, &kept}) {
            ASSERT_EQ(RunChain(*processor), expected) << "after " << change;
        }
    }
    // A run that fails part-way (a table of the chain gone) leaves nothing the next run reads.
    kept.ClearQueries();
    Run("RENAME TABLE c3 TO c3_away");
    EXPECT_NE(ErrorCodeOf([&] { RunChain(kept); }), 0);
    kept.ClearQueries();
    Run("RENAME TABLE c3_away TO c3");
    Run(AnsiString(InsertText(3, 4, 77)));
    EXPECT_EQ(RunChain(kept), Expected());
}

// The other process changes rows and restructures a table of the multi-user file between runs.
TEST_F(JoinChainRunsTest, AnswersAsTheModelWhileAnotherProcessChangesTheTables) {
    ReopenMultiUser();
    TMRVLocalSQLProcessor processor{&Owner};
    processor.PrepareStatement(ChainText);
    EXPECT_EQ(RunChain(processor), Expected());
    // Each change is made in the model when its text is made, just before the other process runs it.
    const std::vector<std::function<std::string()>> changes = {
        [&] { return InsertText(1, 3, 500) + "; " + InsertText(3, 3, 501); },
        [&] { return DeleteText(2, 4); },
        [] { return std::string("ALTER TABLE c3 ADD (e INTEGER)"); },
        [&] { return InsertText(2, 5, 502) + "; " + InsertText(0, std::nullopt, 503); },
        [&] { return DeleteText(0, 1); },
        [] { return std::string("ALTER TABLE c1 MODIFY (id LARGEINT)"); },
    };
    for (const auto &make : changes) {
        const std::string change = make();
        ASSERT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), AnsiString(change))) << change;
        EXPECT_EQ(RunChain(processor), Expected()) << "after " << change;
    }
}

// Sessions on threads run the prepared chain while another session inserts and deletes rows that
// join with none of its rows, adds and drops an index and restructures a table: every run that is
// not refused for a lock answers as the model.
TEST_F(JoinChainRunsTest, AnswersAsTheModelBesideAnotherSessionOnAThread) {
    const TRows expected = Expected();
    const std::string file = Db->DatabaseFileName();
    std::atomic<int> wrong{0}, answered{0};
    std::atomic<bool> done{false};
    const int failures = RunInOwnSessions(3, "chain_", file, false, [&](int t, TMRVTable &owner) {
        auto sql = [&](const std::string &text) {
            TMRVLocalSQLProcessor processor{&owner};
            processor.PrepareStatement(AnsiString(text));
            processor.ExecuteQuery();
        };
        if (t == 0) {
            for (int i = 0; i < 30; ++i) {
                const char *const changes[] = {
                    "INSERT INTO c3 VALUES (1000, 1)", "DELETE FROM c3 WHERE id = 1000",
                    "CREATE INDEX c1_id ON c1 (id)",   "DROP INDEX c1.c1_id",
                    "ALTER TABLE c2 ADD (e INTEGER)",  "ALTER TABLE c2 DROP e"};
                ErrorCodeOf([&] { sql(changes[i % 6]); });
            }
            done = true;
            return;
        }
        TMRVLocalSQLProcessor processor{&owner};
        processor.PrepareStatement(ChainText);
        for (int run = 0; run < 40 || !done; ++run) {
            TRows rows;
            if (ErrorCodeOf([&] { rows = RunChain(processor); }) != 0) {
                processor.ClearQueries();
                continue;
            }
            ++answered;
            if (rows != expected)
                ++wrong;
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(answered, 40);
}

} // namespace
