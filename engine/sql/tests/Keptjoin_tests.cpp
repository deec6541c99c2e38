// A prepared join of two tables kept between runs (its tree, its tables' idle cursors and its result
// table refilled in place) answers as a model of its tables and as the same text parsed afresh on
// every run, while either table changes between runs: rows, indexes, a column's kind and a table's
// name, in this process, by another process and beside sessions on other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// o: orders by customer c (some without one), on a day d; c: customers by a unique id. The range of
// days comes in as parameters.
const char *const JoinText =
    "SELECT o.id, o.v, c.name FROM o JOIN c ON o.cid = c.cno WHERE o.d >= :lo AND o.d <= :hi";

struct TOrder {
    int Id;
    std::optional<int> Customer;
    int Day;
    int V;
};
struct TCustomer {
    int Id;
    std::string Name;
};

class KeptJoinTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run("CREATE TABLE o (id INTEGER, cid INTEGER, d INTEGER, v INTEGER); CREATE INDEX o_d ON o (d); "
            "CREATE INDEX o_cid ON o (cid); CREATE TABLE c (cno INTEGER, name CHAR(8)); "
            "CREATE UNIQUE INDEX c_cno ON c (cno)");
        for (int i = 0; i < 12; ++i)
            Run(AnsiString(CustomerText(i * 2)));
        for (int i = 0; i < 60; ++i)
            Run(AnsiString(OrderText()));
    }
    std::optional<int> RandomCustomer() {
        const int id = static_cast<int>(Random() % 26);
        return id == 25 ? std::nullopt : std::optional<int>(id);
    }
    // The statements that add a row, made in the model too.
    std::string OrderText() {
        const TOrder order{NextOrder++, RandomCustomer(), static_cast<int>(Random() % 20),
                           static_cast<int>(Random() % 1000)};
        Orders.push_back(order);
        return "INSERT INTO o VALUES (" + std::to_string(order.Id) + ", " +
               (order.Customer ? std::to_string(*order.Customer) : std::string("NULL")) + ", " +
               std::to_string(order.Day) + ", " + std::to_string(order.V) + ")";
    }
    std::string CustomerText(int id) {
        Customers.push_back({id, "n" + std::to_string(id)});
        return "INSERT INTO c VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "')";
    }

    TRows Expected(int lo, int hi) const {
        TRows rows;
        for (const TOrder &order : Orders)
            for (const TCustomer &customer : Customers)
                if (order.Day >= lo && order.Day <= hi && order.Customer == customer.Id)
                    rows.push_back({TCell(AnsiString(std::to_string(order.Id))),
                                    TCell(AnsiString(std::to_string(order.V))),
                                    TCell(AnsiString(customer.Name))});
        return Sorted(rows);
    }
    static void Bind(TMRVLocalSQLProcessor &processor, int lo, int hi) {
        processor.Params.GetParamByName("lo")->SetDataAsSignedInt32(lo);
        processor.Params.GetParamByName("hi")->SetDataAsSignedInt32(hi);
    }
    static void Prepare(TMRVLocalSQLProcessor &processor, const AnsiString &text = JoinText) {
        for (const char *name : {"lo", "hi"})
            processor.Params.AddCreated().Name = name;
        processor.PrepareStatement(text);
    }
    // The rows of a run with a range, sorted (an error raises).
    static TRows RunJoin(TMRVLocalSQLProcessor &processor, int lo, int hi) {
        Bind(processor, lo, hi);
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }
    std::pair<int, int> RandomRange() {
        const int lo = static_cast<int>(Random() % 22) - 1;
        return {lo, lo + static_cast<int>(Random() % 12)};
    }

    std::vector<TOrder> Orders;
    std::vector<TCustomer> Customers;
    int NextOrder = 0;
    std::mt19937 Random{20261217};
};

// The tree is kept from the first run on and runs again for new ranges, refilling a result larger
// than a small result table.
TEST_F(KeptJoinTest, APreparedJoinIsKeptAndRunsAgainForNewValues) {
    for (int i = 0; i < 200; ++i)
        Run(AnsiString(OrderText()));
    TMRVLocalSQLProcessor kept{&Owner};
    Prepare(kept);
    for (int run = 0; run < 8; ++run) {
        const auto [lo, hi] = run % 2 ? std::pair<int, int>{0, 19} : RandomRange();
        ASSERT_EQ(RunJoin(kept, lo, hi), Expected(lo, hi)) << lo << ".." << hi;
        EXPECT_TRUE(kept.KeptQuery.Holds()) << "run " << run;
    }
}

// Rows of either table, an index of each (the unique one the look-ups take among them), a column's
// kind, an added column and a table's name change between runs of one prepared join, kept and not;
// every run answers as the model, and the kept one runs again between the changes.
TEST_F(KeptJoinTest, AnswersAsTheModelWhileEitherTableChangesInThisProcess) {
    TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
    fresh.KeptQuery.Enabled = false;
    Prepare(kept);
    Prepare(fresh);
    const std::vector<std::string> definitions = {"DROP INDEX c.c_cno",
                                                  "CREATE INDEX o_v ON o (v)",
                                                  "CREATE UNIQUE INDEX c_cno ON c (cno)",
                                                  "ALTER TABLE o MODIFY (cid SMALLINT)",
                                                  "DROP INDEX o.o_d",
                                                  "ALTER TABLE c ADD (e INTEGER)",
                                                  "ALTER TABLE c MODIFY (cno LARGEINT)",
                                                  "CREATE INDEX o_d ON o (d)",
                                                  "ALTER TABLE o MODIFY (cid INTEGER)"};
    int keptRuns = 0;
    for (int round = 0; round < 27; ++round) {
        std::string change;
        switch (round % 3) {
        case 0:
            change = OrderText() + "; " + CustomerText(30 + round);
            break;
        case 1: {
            const int id = static_cast<int>(Random() % static_cast<unsigned>(NextOrder));
            std::erase_if(Orders, [&](const TOrder &order) { return order.Id == id; });
            const int customer = static_cast<int>(Random() % 26);
            std::erase_if(Customers, [&](const TCustomer &c) { return c.Id == customer; });
            change = "DELETE FROM o WHERE id = " + std::to_string(id) +
                     "; DELETE FROM c WHERE cno = " + std::to_string(customer);
            break;
        }
        default:
            change = definitions[static_cast<std::size_t>(round / 3) % definitions.size()];
        }
        Run(AnsiString(change));
        for (TMRVLocalSQLProcessor *processor : {&kept, &fresh, &kept, &kept}) {
            const auto [lo, hi] = RandomRange();
            const bool wasKept = processor->KeptQuery.Holds();
            ASSERT_EQ(RunJoin(*processor, lo, hi), Expected(lo, hi)) << "after " << change;
            keptRuns += wasKept && processor->KeptQuery.Holds();
        }
    }
    EXPECT_GE(keptRuns, 27);
    EXPECT_FALSE(fresh.KeptQuery.Holds());
    // A table of the join renamed away: the run fails, and the next one after it comes back reads
    // the table as it is then.
    Run("RENAME TABLE c TO c_away");
    EXPECT_NE(ErrorCodeOf([&] { RunJoin(kept, 0, 19); }), 0);
    EXPECT_FALSE(kept.KeptQuery.Holds());
    Run("RENAME TABLE c_away TO c");
    Run(AnsiString(CustomerText(40) + "; " + OrderText()));
    EXPECT_EQ(RunJoin(kept, 0, 19), Expected(0, 19));
    EXPECT_EQ(RunJoin(kept, 3, 9), Expected(3, 9));
    EXPECT_TRUE(kept.KeptQuery.Holds());
}

// A run of the kept join that fails part way (a division by zero in its condition) lets go of it: the
// tables are free for a change at once, and the runs after it answer as the model and are kept again.
TEST_F(KeptJoinTest, ARunThatFailsPartWayLeavesTheNextRunsRight) {
    TMRVLocalSQLProcessor kept{&Owner};
    kept.Params.AddCreated().Name = "z";
    Prepare(kept, AnsiString(JoinText) + " AND 12 / :z > 0");
    int keptRuns = 0;
    for (int run = 0; run < 30; ++run) {
        const bool fails = run % 5 == 4;
        kept.Params.GetParamByName("z")->SetDataAsSignedInt32(fails ? 0 : 1 + run % 3);
        const auto [lo, hi] = RandomRange();
        const bool wasKept = kept.KeptQuery.Holds();
        TRows rows;
        const Integer code = ErrorCodeOf([&] { rows = RunJoin(kept, lo, hi); });
        EXPECT_EQ(code != 0, fails) << "run " << run;
        if (fails) {
            EXPECT_FALSE(kept.KeptQuery.Holds()) << "run " << run;
            Run(AnsiString(OrderText() + "; ALTER TABLE c ADD (e" + std::to_string(run) + " INTEGER)"));
            continue;
        }
        EXPECT_EQ(rows, Expected(lo, hi)) << "run " << run;
        keptRuns += wasKept && kept.KeptQuery.Holds();
    }
    EXPECT_GE(keptRuns, 15);
}

// Runs in the session's own transaction see its changes of either table as a fresh parse and the
// model do, before and after the transaction ends (committed or rolled back); another session's
// transaction is not seen until it commits.
TEST_F(KeptJoinTest, RunsSeeTheSessionsOwnTransactionAndNotAnothers) {
    TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
    fresh.KeptQuery.Enabled = false;
    Prepare(kept);
    Prepare(fresh);
    int keptRuns = 0;
    const auto compare = [&](const std::string &where) {
        for (int run = 0; run < 6; ++run) {
            const auto [lo, hi] = RandomRange();
            const bool wasKept = kept.KeptQuery.Holds();
            ASSERT_EQ(RunJoin(kept, lo, hi), Expected(lo, hi)) << where;
            ASSERT_EQ(RunJoin(fresh, lo, hi), Expected(lo, hi)) << where;
            keptRuns += wasKept && kept.KeptQuery.Holds();
        }
    };
    compare("before");
    for (int round = 0; round < 4; ++round) {
        const std::vector<TOrder> orders = Orders;
        const std::vector<TCustomer> customers = Customers;
        Owner.OpenDatabase()->StartTransaction();
        for (int change = 0; change < 4; ++change) {
            if (change % 2 == 0) {
                Run(AnsiString(OrderText() + "; " + CustomerText(50 + 4 * round + change)));
            } else {
                const int customer = static_cast<int>(Random() % 26);
                std::erase_if(Customers, [&](const TCustomer &c) { return c.Id == customer; });
                Run(AnsiString("DELETE FROM c WHERE cno = " + std::to_string(customer)));
            }
            compare("round " + std::to_string(round) + " in the transaction");
        }
        if (round % 2) {
            Owner.OpenDatabase()->Commit();
        } else {
            Owner.OpenDatabase()->Rollback();
            Orders = orders;
            Customers = customers;
        }
        compare("round " + std::to_string(round) + " after it ended");
    }
    EXPECT_GT(keptRuns, 30);
    // Another session of this process adds a joined order in a transaction of its own.
    const std::string file = Db->DatabaseFileName();
    InOwnSession("other", file, false, [&](TMRVTable &owner) {
        auto sql = [&](const std::string &text) {
            TMRVLocalSQLProcessor processor{&owner};
            processor.PrepareStatement(AnsiString(text));
            processor.ExecuteQuery();
        };
        owner.OpenDatabase()->StartTransaction();
        sql("INSERT INTO o VALUES (5000, 77, 7, 1); INSERT INTO c VALUES (77, 'n77')");
        EXPECT_EQ(RunJoin(kept, 0, 19), Expected(0, 19));
        owner.OpenDatabase()->Commit();
        Orders.push_back({5000, 77, 7, 1});
        Customers.push_back({77, "n77"});
        const TRows rows = RunJoin(kept, 0, 19);
        EXPECT_EQ(rows, Expected(0, 19));
        EXPECT_NE(std::find(rows.begin(), rows.end(), TRow{TCell("5000"), TCell("1"), TCell("n77")}),
                  rows.end());
    });
}

// Another process changes rows of both tables and restructures them in the multi-user file between
// runs: nothing is kept there, and every run answers as the model.
TEST_F(KeptJoinTest, AnswersAsTheModelWhileAnotherProcessChangesTheTables) {
    ReopenMultiUser();
    TMRVLocalSQLProcessor processor{&Owner};
    Prepare(processor);
    EXPECT_EQ(RunJoin(processor, 0, 19), Expected(0, 19));
    EXPECT_FALSE(processor.KeptQuery.Holds());
    // Each change is made in the model when its text is made, just before the other process runs it.
    const std::vector<std::function<std::string()>> changes = {
        [&] { return OrderText() + "; " + CustomerText(31); },
        [] { return std::string("ALTER TABLE o MODIFY (cid SMALLINT)"); },
        [&] {
            std::erase_if(Customers, [](const TCustomer &c) { return c.Id == 4; });
            return std::string("DELETE FROM c WHERE cno = 4");
        },
        [] { return std::string("DROP INDEX c.c_cno"); },
        [&] { return OrderText() + "; " + OrderText(); },
        [] { return std::string("RENAME TABLE o TO o2; RENAME TABLE o2 TO o"); },
    };
    for (const auto &make : changes) {
        const std::string change = make();
        ASSERT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), AnsiString(change))) << change;
        const auto [lo, hi] = RandomRange();
        EXPECT_EQ(RunJoin(processor, lo, hi), Expected(lo, hi)) << "after " << change;
    }
}

// Sessions on threads run the prepared join for new ranges while another session adds and deletes
// rows that join with none of theirs, makes and drops indexes (the join's order among them), changes
// a shown column's kind and renames a table away and back: every run that is not refused answers as
// the model.
TEST_F(KeptJoinTest, AnswersAsTheModelBesideAnotherSessionOnAThread) {
    const std::string file = Db->DatabaseFileName();
    std::atomic<int> wrong{0}, answered{0};
    std::atomic<bool> done{false};
    const int failures = RunInOwnSessions(3, "kj_", file, false, [&](int t, TMRVTable &owner) {
        if (t == 0) {
            const char *const changes[] = {"INSERT INTO o VALUES (900, 1, 500, 1)",
                                           "INSERT INTO c VALUES (900, 'x')",
                                           "DELETE FROM o WHERE id = 900",
                                           "CREATE INDEX o_v ON o (v)",
                                           "ALTER TABLE o MODIFY (v LARGEINT)",
                                           "DELETE FROM c WHERE cno = 900",
                                           "DROP INDEX o.o_v",
                                           "RENAME TABLE c TO c_away",
                                           "RENAME TABLE c_away TO c",
                                           "DROP INDEX o.o_cid",
                                           "ALTER TABLE o MODIFY (v INTEGER)",
                                           "CREATE INDEX o_cid ON o (cid)"};
            for (int i = 0; i < 36; ++i) {
                TMRVLocalSQLProcessor processor{&owner};
                processor.PrepareStatement(changes[i % std::size(changes)]);
                // A restructure waits until no reader's run holds the table open.
                int tries = 0;
                while (ErrorCodeOf([&] { processor.ExecuteQuery(); }) != 0 && ++tries < 200)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
            return;
        }
        std::mt19937 random(static_cast<unsigned>(t));
        TMRVLocalSQLProcessor processor{&owner};
        Prepare(processor);
        for (int run = 0; run < 40 || !done; ++run) {
            const int lo = static_cast<int>(random() % 20), hi = lo + static_cast<int>(random() % 8);
            TRows rows;
            if (ErrorCodeOf([&] { rows = RunJoin(processor, lo, hi); }) != 0) {
                processor.ClearQueries();
                continue;
            }
            ++answered;
            if (rows != Expected(lo, hi))
                ++wrong;
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(answered, 40);
}

} // namespace
