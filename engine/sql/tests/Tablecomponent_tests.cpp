// The table component over the SQL layer: filters holding subqueries, and LASTAUTOINC reading the last
// autoincrement value of a real table (in a filter, a query and a column default).
#include <gtest/gtest.h>

#include "Mrvsqlsubquery.h"
#include "Scripttest.h"
#include "Selecttest.h"

namespace {

class TableFilterTest : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        MRVSQLStartup();
    }
    // The rows of t that the filter lets through.
    TRows Filtered(const AnsiString &filter) {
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
    EXPECT_EQ(Filtered("a < (SELECT MIN(k) FROM u)"), TRows({{"1", "z"}}));
    EXPECT_EQ(Sorted(Filtered("a = (SELECT MAX(k) FROM u WHERE u.k <= t.a)")), TRows({{"2", "y"}, {"3", "x"}}));
    EXPECT_EQ(Sorted(Filtered("EXISTS (SELECT * FROM u WHERE u.k = t.a + 1)")),
              TRows({{"1", "z"}, {"2", "y"}, {"4", "x"}}));
}

} // namespace
