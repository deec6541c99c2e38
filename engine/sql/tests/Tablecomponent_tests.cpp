// The table component over the SQL layer: filters holding subqueries, and LASTAUTOINC reading the last
// autoincrement value of a real table (in a filter, a query and a column default).
#include <gtest/gtest.h>

#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlsubquery.h"
#include "Scripttest.h"
#include "Selecttest.h"

namespace {

// The expected rows follow from the keys t and u share. The tests show that t has a = 1 to 4, and
// that u.k holds 2, 3 and 5 but not 4.
class TableFilterTest : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        MRVSQLStartup();
    }
    // The rows of t that the filter lets through.
    TRows Filtered(const AnsiString &filter) {
        // The filter is set before Open, and the rows are read while this local table is still
        // alive.
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("t");
        table.SetFilterText(filter);
        table.SetFiltered(true);
        table.Open();
        return Read(table);
    }
};

TEST_F(TableFilterTest, AFilterMayHoldSubqueries) {
    EXPECT_EQ(Sorted(Filtered("a IN (SELECT k FROM u)")), TRows({{"2", "y"}, {"3", "x"}}));
    // The smallest k is 2, so just a = 1 lies below it; a single row needs no sorting.
    EXPECT_EQ(Filtered("a < (SELECT MIN(k) FROM u)"), TRows({{"1", "z"}}));
    // The subquery refers to the row under test, so its result changes from row to row. For a = 4
    // the largest k not above it is 3, which differs, and for a = 1 no k qualifies, so MAX gives
    // NULL and the row drops out.
    EXPECT_EQ(Sorted(Filtered("a = (SELECT MAX(k) FROM u WHERE u.k <= t.a)")),
              TRows({{"2", "y"}, {"3", "x"}}));
    // The row a = 3 is left out because u has no k = 4, while a = 4 passes through k = 5.
    EXPECT_EQ(Sorted(Filtered("EXISTS (SELECT * FROM u WHERE u.k = t.a + 1)")),
              TRows({{"1", "z"}, {"2", "y"}, {"4", "x"}}));
}

TEST_F(TableFilterTest, SubqueriesOfAFilterRunOnAMultiUserDatabase) {
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    // The row a = 1 gets in through the EXISTS half alone, as 1 + 4 = 5 is a key of u; a = 4 fails
    // both halves.
    EXPECT_EQ(Sorted(Filtered("a IN (SELECT k FROM u) OR EXISTS (SELECT * FROM u WHERE u.k = t.a + 4)")),
              TRows({{"1", "z"}, {"2", "y"}, {"3", "x"}}));
}

// The three inserts give orders the ids 1 to 3, so the last value starts at 3. Table t with 1 to 4
// serves as a ruler: comparing a with LASTAUTOINC shows which value was read.
class LastAutoincTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CreateTable("t", {{"a", ftInteger}}, {{"1"}, {"2"}, {"3"}, {"4"}});
        Run("CREATE TABLE orders (id AUTOINC (INTEGER), note VARCHAR(10));\n"
            "INSERT INTO orders (note) VALUES ('a'), ('b'), ('c')");
    }
    TRows Query(const AnsiString &text) {
        Open(text);
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        // A last command that is no cursor command gives an empty row set, so a comparison with
        // expected rows fails instead of using a null pointer.
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }
    // A table (order_id, what) whose order_id defaults to the last id given out in orders.
    static void CreateItems(const AnsiString &name) {
        TMRVTable create;
        create.SetDatabaseName("sqldb");
        create.SetTableName(name);
        create.AdvFieldDefs.Add("order_id", aftInteger);
        create.AdvFieldDefs.Add("what", aftString, 5);
        // The default of this integer column is held as text, because it is an expression to be
        // worked out for an added row and not a fixed number.
        create.AdvFieldDefs.GetDef(0)->DefaultValue = std::make_unique<TMRVVariant>(bftVarchar);
        create.AdvFieldDefs.GetDef(0)->DefaultValue->SetDataAsString("LASTAUTOINC(orders, id)");
        create.CreateTable();
    }
};

TEST_F(LastAutoincTest, AQueryReadsTheLastValueOfTheRealTable) {
    EXPECT_EQ(Query("SELECT LASTAUTOINC(orders, id) + 1 AS n FROM t WHERE a = 1"), Numbers({4}));
    // With the last id at 3 the rows 3 and 4 pass; after the next insert it is 4 and row 3 drops
    // out.
    EXPECT_EQ(Query("SELECT a FROM t WHERE a >= LASTAUTOINC(orders, id)"), Numbers({3, 4}));
    Run("INSERT INTO orders (note) VALUES ('d')");
    EXPECT_EQ(Query("SELECT a FROM t WHERE a >= LASTAUTOINC(orders, id)"), Numbers({4}));
    EXPECT_EQ(ErrorTextOf([&] { Query("SELECT LASTAUTOINC(orders, nope) FROM t"); }),
              "Field 'nope' not found - Native error: 30337");
}

TEST_F(LastAutoincTest, AFilterReadsTheValueAsItIsWhenARowIsTested) {
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("t");
    table.SetFilterText("a = LASTAUTOINC(orders, id)");
    table.SetFiltered(true);
    table.Open();
    EXPECT_EQ(Read(table), Numbers({3}));
    Run("INSERT INTO orders (note) VALUES ('d')");
    // The table stays open with the same filter text, so the change from row 3 to row 4 comes from
    // the new last value alone.
    table.Refresh();
    EXPECT_EQ(Read(table), Numbers({4}));
}

TEST_F(LastAutoincTest, AColumnDefaultTakesTheLastValueWhenARowIsAdded) {
    CreateItems("items");
    TMRVTable items;
    items.SetDatabaseName("sqldb");
    items.SetTableName("items");
    items.Open();
    items.Append();
    items.FieldByName("what")->SetAsString("x");
    items.Post();
    // The insert falls between two appends on the same open table, so the first row must take 3
    // and the second 4.
    Run("INSERT INTO orders (note) VALUES ('d')");
    items.Append();
    items.FieldByName("what")->SetAsString("y");
    items.Post();
    EXPECT_EQ(Read(items), (TRows{{"3", "x"}, {"4", "y"}}));
    Run("INSERT INTO items (what) VALUES ('z')");
    EXPECT_EQ(Query("SELECT order_id FROM items WHERE what = 'z'"), Numbers({4}));
    // A batch under the target's lock, and a transaction, add rows with the default as well.
    Run("INSERT INTO items (what) SELECT note FROM orders WHERE note = 'a'");
    // Order 'e' gets id 5 inside the transaction, and the items row added before the COMMIT must
    // already see it.
    Run("START TRANSACTION; INSERT INTO orders (note) VALUES ('e'); INSERT INTO items (what) VALUES ('t'); "
        "COMMIT");
    // Row 'a' takes 4, the last id at that time, and not 1, the id of the order its note was
    // copied from.
    EXPECT_EQ(Query("SELECT what, order_id FROM items WHERE what IN ('a', 't') ORDER BY what"),
              (TRows{{"a", "4"}, {"t", "5"}}));
}

TEST_F(LastAutoincTest, AColumnDefaultWorksOnAMultiUserDatabase) {
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    Run("INSERT INTO orders (note) VALUES ('m')"); // the last value is the session's own
    CreateItems("items2");
    // Both rows expect 4, the id just given to 'm'; the copied order's own id of 1 must not slip
    // in.
    Run("INSERT INTO items2 (what) VALUES ('x'); INSERT INTO items2 (what) SELECT note FROM orders WHERE id "
        "= 1");
    EXPECT_EQ(Query("SELECT what, order_id FROM items2"), (TRows{{"x", "4"}, {"a", "4"}}));
}

} // namespace
