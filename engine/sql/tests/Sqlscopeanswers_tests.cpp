// Which column or row a name means: a qualifier inside a subquery that names the outer query's table
// while the subquery reads that table only under an alias, derived tables whose columns bear each
// other's names under a condition, the names `*` shows through a derived table, and references more
// than one query out. Each case with its rows and, where SQLite takes the text, SQLite's.
#include <gtest/gtest.h>

#include "Sqliteanswertest.h"

namespace {

const char *const FixtureScript = "CREATE TABLE u (id INTEGER, w INTEGER, k INTEGER);\n"
                                  "INSERT INTO u VALUES (1, 5, 1), (2, 6, 1), (3, 7, 2);\n"
                                  "CREATE TABLE a (id INTEGER, v INTEGER);\n"
                                  "INSERT INTO a VALUES (1, 10), (2, 20), (3, 30);\n"
                                  "CREATE TABLE r (id INTEGER);\n"
                                  "CREATE TABLE t (id INTEGER, k INTEGER);\n"
                                  "INSERT INTO t VALUES (1, 1), (2, 2), (3, 3);\n"
                                  "CREATE TABLE t1 (id INTEGER, v INTEGER, k INTEGER);\n"
                                  "INSERT INTO t1 VALUES (1, 20, 300), (2, 10, 100), (3, 30, 200);\n"
                                  "CREATE TABLE t2 (id INTEGER, k INTEGER);\n"
                                  "INSERT INTO t2 VALUES (1, 10), (2, 10), (3, 20), (4, 30), (5, 100);\n"
                                  "CREATE INDEX t2_k ON t2 (k);\n"
                                  "CREATE TABLE w (id INTEGER, v INTEGER, v_1 INTEGER);\n"
                                  "INSERT INTO w VALUES (2, 7, 70), (3, 8, 80);\n"
                                  "CREATE TABLE w2 (v INTEGER, x INTEGER);\n"
                                  "INSERT INTO w2 VALUES (7, 1), (8, 2)";

// NOT EXISTS a greater w: the row of the greatest w only.
#define NO_GREATER "NOT EXISTS (SELECT 1 FROM u u2 WHERE u2.w > u.w)"
#define A_GREATER "EXISTS (SELECT 1 FROM u u2 WHERE u2.w > u.w)"
#define SWAPPED "(SELECT id, v AS k, k AS v FROM t1 WHERE id > 0) A"

const TAnswerCase Cases[] = {
    // The outer table's name inside a subquery that reads that table under an alias.
    {"OuterNameInDelete", "DELETE FROM u WHERE " NO_GREATER "; SELECT id FROM u", {{"1"}, {"2"}}},
    {"OuterNameInSelectWhere", "SELECT id FROM u WHERE " NO_GREATER, {{"3"}}},
    {"OuterNameInScalarComparison",
     "SELECT COUNT(*) FROM a WHERE v = (SELECT MAX(v) FROM a b WHERE b.id = a.id)",
     {{"3"}}},
    {"OuterNameInSelectList",
     "SELECT id, (SELECT MAX(v) FROM a b WHERE b.id = a.id) FROM a",
     {{"1", "10"}, {"2", "20"}, {"3", "30"}}},
    {"OuterNameInUpdate",
     "UPDATE u SET id = id + 10 WHERE " A_GREATER "; SELECT id FROM u",
     {{"11"}, {"12"}, {"3"}}},
    {"OuterNameInInsertSelect",
     "INSERT INTO r SELECT id FROM u WHERE " NO_GREATER "; SELECT id FROM r",
     {{"3"}}},
    {"OuterNameInJoinCondition",
     "SELECT u.id, a.v FROM u JOIN a ON a.id = u.id AND " A_GREATER,
     {{"1", "10"}, {"2", "20"}}},
    {"OuterNameInLeftJoinCondition",
     "SELECT u.id, a.v FROM u LEFT JOIN a ON a.id = u.id AND " NO_GREATER,
     {{"1", N()}, {"2", N()}, {"3", "30"}}},
    {"OuterNameInJoinedSelect",
     "SELECT u.id, t.id FROM u JOIN t ON t.k = u.k WHERE " NO_GREATER,
     {{"3", "2"}}},
    {"OuterNameInUpdateValue",
     "UPDATE u SET id = (SELECT MAX(u2.w) FROM u u2 WHERE u2.k = u.k); SELECT id, w FROM u",
     {{"6", "5"}, {"6", "6"}, {"7", "7"}}},
    {"AliasedTableUnderItsNameInUpdateValue",
     "UPDATE t SET k = (SELECT MAX(x.v) FROM a x WHERE a.id = 2); SELECT id, k FROM t",
     {{"1", "20"}, {"2", "20"}, {"3", "20"}},
     nullptr},
    {"AliasedTableUnderItsNameWithoutOuter",
     "SELECT id FROM a WHERE EXISTS (SELECT 1 FROM u u2 WHERE u.w = 6 AND u2.id = a.id)",
     {{"2"}},
     nullptr},

    // A condition of a subquery's join on its second item beside the outer row, whose table bears
    // the same column name (t.k): the item's column, tested per outer row in WHERE, DELETE and a
    // select list, over an index-free and an indexed table.
    {"OuterRowBesideSecondJoinItem",
     "SELECT t.id FROM t WHERE EXISTS (SELECT 1 FROM u a JOIN u b ON a.k = b.k WHERE b.k >= t.id)",
     {{"1"}, {"2"}}},
    {"OuterRowBesideSecondCommaItem",
     "SELECT t.id FROM t WHERE EXISTS (SELECT 1 FROM u a, u b WHERE a.k = b.k AND b.k >= t.id)",
     {{"1"}, {"2"}}},
    {"OuterRowBesideSecondItemOfIndexedJoin",
     "SELECT t.id FROM t WHERE NOT EXISTS (SELECT 1 FROM t2 a JOIN t2 b ON a.k = b.k WHERE b.k >= t.id * 40)",
     {{"3"}}},
    {"OuterRowBesideSecondJoinItemInDelete",
     "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u a JOIN u b ON a.k <= b.k WHERE b.k >= t.id); SELECT id "
     "FROM t",
     {{"3"}}},
    {"OuterRowBesideSecondJoinItemCounted",
     "SELECT t.id FROM t WHERE (SELECT COUNT(*) FROM u a JOIN u b ON a.k = b.k WHERE b.k >= t.id) = 1",
     {{"2"}}},

    // A subquery of a condition over an outer join reads a table inside the join that is its input,
    // whose rows are stored before the condition runs.
    {"OuterRowOfJoinInsideOuterJoin",
     "SELECT t.id, y.id FROM t JOIN t1 x ON t.id = x.id LEFT JOIN t y ON t.id < y.id WHERE EXISTS (SELECT 1 "
     "FROM u d WHERE x.v >= d.w * 4)",
     {{"1", "2"}, {"1", "3"}, {"3", N()}}},
    {"OuterRowOfFirstTableInsideOuterJoin",
     "SELECT t.id, y.id FROM t JOIN t1 x ON t.id = x.id LEFT JOIN t y ON t.id < y.id WHERE NOT EXISTS "
     "(SELECT 1 FROM u d WHERE d.id = t.id AND d.k = 1)",
     {{"3", N()}}},

    // Derived columns that bear each other's names, under a condition, joined on the renamed one.
    {"SwappedNamesJoined",
     "SELECT A.id, I.id FROM " SWAPPED " JOIN t2 I ON I.k = A.k",
     {{"2", "1"}, {"2", "2"}, {"1", "3"}, {"3", "4"}}},
    {"SwappedNamesInsertSelect",
     "INSERT INTO r SELECT I.id FROM " SWAPPED " JOIN t2 I ON I.k = A.k; SELECT id FROM r",
     {{"1"}, {"2"}, {"3"}, {"4"}}},
    {"SwappedNamesDeleteIn",
     "DELETE FROM t2 WHERE k IN (SELECT A.k FROM " SWAPPED "); SELECT id FROM t2",
     {{"5"}}},
    {"SwappedNamesCommaJoin",
     "SELECT A.id, I.id FROM t2 I, " SWAPPED " WHERE A.k = I.k AND A.v > 100",
     {{"1", "3"}, {"3", "4"}}},

    // A plain item of a select list reads the FROM items' columns, not another item's alias: alone,
    // beside a condition on a column of the table, in a derived table, under DISTINCT and TOP. A
    // condition still reads an alias, unless a plain item selects a field of that name.
    {"PlainItemBesideAnotherItemsAlias",
     "SELECT k AS c, id AS k FROM t1",
     {{"300", "1"}, {"100", "2"}, {"200", "3"}}},
    {"SwappedNamesUnderCondition",
     "SELECT id, v AS k, k AS v FROM t1 WHERE id > 0",
     {{"1", "20", "300"}, {"2", "10", "100"}, {"3", "30", "200"}}},
    {"PlainItemBesideAliasInDerivedTable",
     "SELECT d.c, d.k FROM (SELECT k AS c, id AS k FROM t1 WHERE id < 3) d",
     {{"300", "1"}, {"100", "2"}}},
    {"ConditionNamesAlias", "SELECT id, v AS c FROM t1 WHERE c > 15", {{"1", "20"}, {"3", "30"}}},
    {"ConditionNamesFieldOfSwappedNames",
     "SELECT id, v AS k, k AS v FROM t1 WHERE v > 15",
     {{"1", "20", "300"}, {"3", "30", "200"}}},
    {"SwappedNamesDistinct",
     "SELECT DISTINCT v AS k, k AS v FROM t1 WHERE id > 0",
     {{"20", "300"}, {"10", "100"}, {"30", "200"}}},
    {"TopOrderedByAliasBesideAnotherItemsAlias",
     "SELECT TOP 1 k AS c, id AS k FROM t1 ORDER BY c",
     {{"100", "2"}},
     nullptr},

    // A field shown twice, once under an alias, keeps its name; a derived table's conditions keep the
    // alias of the derived table they read; a derived table inside a subquery reads the outer row.
    {"RepeatUnderItsOwnName", "SELECT d.k FROM (SELECT k AS c, k FROM u) d", {{"1"}, {"1"}, {"2"}}},
    {"ConditionOnSetOperationInsideDerivedTable",
     "SELECT X.id FROM (SELECT U.id FROM (SELECT id, k FROM u UNION SELECT id, k FROM t) U WHERE U.k > 1) X",
     {{"2"}, {"3"}, {"3"}}},
    {"DerivedTableInSubqueryReadsOuterDerivedTable",
     "SELECT t.id, d.c FROM t, (SELECT k AS c, k FROM u) d WHERE t.k = d.k AND EXISTS (SELECT 1 FROM (SELECT "
     "id FROM a WHERE a.id = d.k) e)",
     {{"1", "1"}, {"1", "1"}, {"2", "2"}}},

    // Outer rows read by HAVING, and by a subquery of HAVING over a derived table.
    {"OuterRowInHavingOverDerivedTable",
     "SELECT t.id FROM t WHERE EXISTS (SELECT D.k FROM (SELECT k FROM u) D GROUP BY D.k HAVING D.k = t.k)",
     {{"1"}, {"2"}}},
    {"OuterRowInHaving",
     "SELECT t.id FROM t WHERE EXISTS (SELECT k FROM u GROUP BY k HAVING k = t.k)",
     {{"1"}, {"2"}}},
    {"DerivedColumnInSubqueryOfHaving",
     "SELECT D.k FROM (SELECT k FROM u) D GROUP BY D.k HAVING EXISTS (SELECT 1 FROM t WHERE t.k = D.k)",
     {{"1"}, {"2"}}},
    {"DerivedColumnInScalarSubqueryOfHaving",
     "SELECT D.k, COUNT(*) FROM (SELECT k FROM u) D GROUP BY D.k HAVING COUNT(*) > (SELECT COUNT(*) FROM t "
     "WHERE t.k = D.k)",
     {{"1", "2"}}},
};

class ScopeAnswerTest : public SqliteAnswerTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
    }
};

// ORDER BY a name the select list shows orders by that column, by position the same, where another
// item shows a field's name as its alias or two items swap names.
TEST_F(ScopeAnswerTest, OrdersByTheColumnShownUnderTheName) {
    const TAnswerCase cases[] = {
        {"", "SELECT k AS c, id AS k FROM t1 ORDER BY k", {{"300", "1"}, {"100", "2"}, {"200", "3"}}},
        {"", "SELECT k AS c, id AS k FROM t1 ORDER BY c", {{"100", "2"}, {"200", "3"}, {"300", "1"}}},
        {"", "SELECT k AS c, id AS k FROM t1 ORDER BY 1", {{"100", "2"}, {"200", "3"}, {"300", "1"}}},
        {"",
         "SELECT id, v AS k, k AS v FROM t1 WHERE id > 0 ORDER BY v",
         {{"2", "10", "100"}, {"3", "30", "200"}, {"1", "20", "300"}}},
    };
    for (const TAnswerCase &c : cases)
        ExpectAnswer(c, true);
}

TEST_P(ScopeAnswerTest, GivesTheRightRows) {
    ExpectAnswer(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopeAnswerTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TAnswerCase> &info) { return info.param.Name; });

// Every name `*` shows over a derived table selects the column shown under it, by the alias and alone.
TEST_F(ScopeAnswerTest, EveryNameShownSelectsItsColumn) {
    const char *const derivedTables[] = {
        "SELECT w.v, w2.v, w.v_1 FROM w JOIN w2 ON w2.v = w.v",
        "SELECT w.v, w2.v FROM w JOIN w2 ON w2.v = w.v",
        "SELECT v, v, v_1 FROM w",
        "SELECT * FROM w2 JOIN w ON w2.v = w.v",
        "SELECT TOP 5 w.v, w2.v, w.v_1 FROM w JOIN w2 ON w2.v = w.v ORDER BY w.v",
        "SELECT w.v, w2.v, w.v_1 FROM w JOIN w2 ON w2.v = w.v UNION SELECT id, id, id FROM w",
        "SELECT v AS v_1, v_1, v FROM w",
    };
    for (const char *derived : derivedTables) {
        const AnsiString from = AnsiString(" FROM (") + derived + ") D";
        ASSERT_NE(Open("SELECT *" + from), nullptr) << derived;
        auto &all = dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand());
        const std::vector<AnsiString> names = ColumnNames(*all.GetResultTable());
        const TRows rows = Read(*all.GetResultTable());
        for (std::size_t i = 0; i < names.size(); ++i) {
            TRows column;
            for (const TRow &row : rows)
                column.push_back({row[i]});
            for (const AnsiString &name : {"D." + names[i], names[i]})
                EXPECT_EQ(Query("SELECT " + name + from), column) << "SELECT " << name << from;
        }
    }
}

// A subquery reads the row of the query just around it: a reference to a query further out is
// refused, naming it; a column its own item lacks is refused as not found.
TEST_F(ScopeAnswerTest, ReferencesPastTheQueryAroundAreRefusedByName) {
    ExpectErrors({
        {"SELECT t.id FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.w IN (SELECT u3.w FROM u u3 WHERE u3.k = "
         "t.k))",
         30143,
         "Reference 't.k' of a subquery is found neither in it nor in the query just around it - Native "
         "error: "
         "30143"},
        {"SELECT id FROM t WHERE EXISTS (SELECT 1 FROM u WHERE EXISTS (SELECT 1 FROM a GROUP BY a.id HAVING "
         "a.id "
         "= t.id))",
         30143,
         "Reference 't.id' of a subquery is found neither in it nor in the query just around it - Native "
         "error: "
         "30143"},
        {"SELECT id FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.nosuch = t.k)", 30197,
         "Field 'u.nosuch' not found - Native error: 30197"},
        {"SELECT id FROM t WHERE nosuch = 1", 30197, "Field 'nosuch' not found - Native error: 30197"},
    });
}

} // namespace
