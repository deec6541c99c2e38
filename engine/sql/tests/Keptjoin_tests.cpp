// A prepared join of two tables kept between runs (its tree, its tables' idle cursors and its result
// table refilled in place) answers as a model of its tables and as the same text parsed afresh on
// every run, while either table changes between runs: rows, indexes, a column's kind and a table's
// name, in this process, by another process and beside sessions on other threads.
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

} // namespace
