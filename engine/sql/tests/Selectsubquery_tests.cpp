// Subqueries inside conditions run as query expressions: scalar, IN, EXISTS, ALL / ANY, and
// correlated subqueries that read the outer row.

#include "Mrvsqlsubquery.h"
#include "Selecttest.h"

namespace {

class SelectSubquery : public SelectTest {
protected:
    // The services stay installed for the process, as in the program: the suite's later tests
    // need them too.
    void SetUp() override {
        SelectTest::SetUp();
        MRVSQLStartup();
    }
};

TEST_F(SelectSubquery, SubqueriesInWhereSelectTheirRows) {
    struct TCase {
        const char *Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT a FROM t WHERE a = (SELECT MAX(k) FROM u WHERE k < 5)", Numbers({3})},
        {"SELECT a FROM t WHERE a IN (SELECT k FROM u) ORDER BY a", Numbers({2, 3})},
        {"SELECT a FROM t WHERE a NOT IN (SELECT k FROM u) AND a IS NOT NULL ORDER BY a", Numbers({1, 4})},
        {"SELECT a FROM t WHERE EXISTS (SELECT k FROM u WHERE k = 5) AND a < 2", Numbers({1})},
        {"SELECT a FROM t WHERE EXISTS (SELECT k FROM u WHERE k = 9)", {}},
        {"SELECT a FROM t WHERE a > ALL (SELECT k FROM u WHERE k < 4) AND a IS NOT NULL ORDER BY a",
         Numbers({4})},
        {"SELECT a FROM t WHERE a < ANY (SELECT k FROM u WHERE k < 4) ORDER BY a", Numbers({1, 2})},
        // Correlated: the subquery reads the outer row of t.
        {"SELECT a FROM t WHERE EXISTS (SELECT k FROM u WHERE u.k = t.a) ORDER BY a", Numbers({2, 3})},
        {"SELECT b FROM t WHERE (SELECT COUNT(*) FROM u WHERE u.k = t.a) = 1 ORDER BY a", {{"y"}, {"x"}}},
        {"SELECT a FROM t WHERE a IN (SELECT k FROM u UNION SELECT 4 FROM u) ORDER BY a", Numbers({2, 3, 4})},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Rows(c.Sql), c.Expected) << c.Sql;
}

TEST_F(SelectSubquery, AScalarSubqueryMustGiveOneRow) {
    EXPECT_EQ(ErrorCodeOf([&] { Rows("SELECT a FROM t WHERE a = (SELECT k FROM u)"); }), 20247);
    // The live result read again fails again: the query that failed answers nothing.
    EXPECT_EQ(ErrorCodeOf([&] { Read(*Query->GetResultTable()); }), 20247);
}

} // namespace
