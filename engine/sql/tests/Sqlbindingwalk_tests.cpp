// What a name means in every clause of a subquery and of a statement: an unqualified name is the
// nearest query's whose FROM items have it (two of its items that have it make it ambiguous); a
// qualifier means the FROM item that bears it, whatever a select list in between calls its items; an
// item's alias names the result, never a FROM item's column; a table read under two aliases does not
// answer to its table name. Each case with its rows and, where SQLite takes the text, SQLite's; on a
// single-user and a multi-user file.
#include <gtest/gtest.h>

#include "Sqliteanswertest.h"

namespace {

// d and b both have a column y; b has no x; d's k is not its id.
const char *const FixtureScript = "CREATE TABLE a (id INTEGER, x INTEGER, k INTEGER);\n"
                                  "INSERT INTO a VALUES (1, 0, 1), (2, 4, 2);\n"
                                  "CREATE TABLE b (id INTEGER, v INTEGER, y INTEGER, k INTEGER);\n"
                                  "INSERT INTO b VALUES (1, 2, 0, 1), (2, 5, 10, 2);\n"
                                  "CREATE TABLE c (id INTEGER, k INTEGER, w INTEGER);\n"
                                  "INSERT INTO c VALUES (1, 1, 3), (2, 2, 7), (3, 2, 9);\n"
                                  "CREATE TABLE d (id INTEGER, k INTEGER, y INTEGER);\n"
                                  "INSERT INTO d VALUES (1, 5, 3), (2, 1, 7);\n"
                                  "CREATE TABLE u (id INTEGER, w INTEGER);\n"
                                  "INSERT INTO u VALUES (1, 5), (2, 6), (3, 7);\n"
                                  "CREATE TABLE r (id INTEGER, n INTEGER)";

// y is d's (or p's), never the outer b's.
#define COUNT_Y_ABOVE_V "(SELECT COUNT(*) FROM c, d WHERE y > b.v)"
// d.id is the outer d's id, not the derived table's column shown as id.
#define COUNT_FIRST_D "(SELECT COUNT(*) FROM (SELECT c.k, d.k AS id FROM c WHERE d.id < 2) T)"
// A set operation whose columns u0 and u1 a computed item over it names again.
#define SET_S "(SELECT c.id AS u0, c.w AS u1 FROM c UNION ALL SELECT d.id, d.y FROM d) S"

const TAnswerCase Cases[] = {
    // An unqualified name an own FROM item has, beside an outer row that has it too.
    {"OwnItemOfCommaJoinInSelectList", "SELECT b.id, " COUNT_Y_ABOVE_V " FROM b", {{"1", "6"}, {"2", "3"}}},
    {"OwnItemOfJoinInSelectList",
     "SELECT b.id, (SELECT COUNT(*) FROM c JOIN d ON c.k = d.k WHERE y > b.v) FROM b",
     {{"1", "1"}, {"2", "1"}}},
    {"OwnAliasedItemOfOuterTable",
     "SELECT b.id, (SELECT COUNT(*) FROM c, b AS p WHERE y > b.v) FROM b",
     {{"1", "3"}, {"2", "3"}}},
    {"OwnItemInUpdateValue",
     "UPDATE b SET v = " COUNT_Y_ABOVE_V "; SELECT id, v FROM b",
     {{"1", "6"}, {"2", "3"}}},
    {"OwnItemInDeleteCondition", "DELETE FROM b WHERE " COUNT_Y_ABOVE_V " = 3; SELECT id FROM b", {{"1"}}},
    {"UpdateValueByTargetNames",
     "UPDATE b AS o SET v = o.y + b.y; SELECT id, v FROM b",
     {{"1", "0"}, {"2", "20"}},
     nullptr},
    {"OwnItemUnderHaving",
     "SELECT b.k FROM b GROUP BY b.k HAVING (SELECT COUNT(*) FROM c, d WHERE y > b.k * 2) = 3",
     {{"2"}}},

    // An outer table's qualified name inside a derived table whose select list shows another of its
    // columns under that name.
    {"OuterQualifierPastDerivedAlias", "SELECT d.id, " COUNT_FIRST_D " FROM d", {{"1", "3"}, {"2", "0"}}},
    {"OuterQualifierPastDerivedAliasInDelete",
     "DELETE FROM d WHERE 0 < " COUNT_FIRST_D "; SELECT id FROM d",
     {{"2"}}},
    {"OuterQualifierPastDerivedAliasInUpdate",
     "UPDATE d SET y = " COUNT_FIRST_D "; SELECT id, y FROM d",
     {{"1", "3"}, {"2", "0"}}},

    // A computed item's alias over a derived set operation names the result, not S's column.
    {"SetColumnBesideComputedAlias",
     "SELECT S.u1 - 1 AS u0, S.u0 * 10 AS k FROM " SET_S " WHERE S.u0 < 3",
     {{"2", "10"}, {"6", "20"}, {"2", "10"}, {"6", "20"}}},
    {"SetColumnBesideComputedAliasInInsertSelect",
     "INSERT INTO r SELECT S.u1 - 1 AS u0, S.u0 * 10 AS k FROM " SET_S " WHERE S.u0 < 3; SELECT id, n FROM r",
     {{"2", "10"}, {"6", "20"}, {"2", "10"}, {"6", "20"}}},
    {"SetColumnBesideComputedAliasInDeleteIn",
     "DELETE FROM c WHERE w IN (SELECT S.u1 + 0 AS u0 FROM " SET_S " WHERE S.u0 = 2); SELECT id FROM c",
     {{"1"}, {"3"}}},
    {"DerivedColumnInSubqueryBesideComputedAlias",
     "SELECT X.w FROM (SELECT T.k - w AS w FROM (SELECT c.k, c.w FROM c) T WHERE EXISTS (SELECT 1 FROM a "
     "WHERE a.id <= w - 6)) X",
     {{"-5"}, {"-7"}}},
    {"SetColumnBesideConstantAlias",
     "SELECT 5 AS u0, u0 AS u1 FROM " SET_S,
     {{"5", "1"}, {"5", "2"}, {"5", "3"}, {"5", "1"}, {"5", "2"}}},

    // A table read once under an alias answers to its table name; the ON of an inner join and a
    // subquery inside a derived table's select list read it so too.
    {"AliasedTableByItsNameInInnerJoinOn",
     "SELECT a.id, (SELECT COUNT(*) FROM b p JOIN c ON c.k = b.k) FROM a",
     {{"1", "3"}, {"2", "3"}},
     nullptr},
    {"AliasedTableByItsNameInsideDerivedSelectList",
     "SELECT T.id, T.n FROM (SELECT a.id, (SELECT COUNT(*) FROM b p JOIN c ON c.k = b.k WHERE p.k = a.k) AS "
     "n FROM a) T",
     {{"1", "1"}, {"2", "2"}},
     nullptr},
    {"AliasedTableByItsNameOnceAmongItems", "SELECT o.id FROM u o, c WHERE u.w = c.w + 2", {{"1"}}, nullptr},

    // Grouped joins with a derived table whose group key a subquery of the select list or HAVING
    // reads; a comma item after a join, whose condition reads both.
    {"DerivedGroupKeyInSelectListSubquery",
     "SELECT T.k, (SELECT COUNT(*) FROM c WHERE c.k = T.k) FROM b, (SELECT k FROM d) T WHERE T.k = b.k "
     "GROUP BY T.k",
     {{"1", "1"}}},
    {"DerivedGroupKeyInHavingSubquery",
     "SELECT T.k FROM b JOIN (SELECT k FROM d) T ON T.k = b.k GROUP BY T.k HAVING (SELECT COUNT(*) FROM c "
     "WHERE c.k = T.k) > 0",
     {{"1"}}},
    {"DerivedGroupKeyInOuterJoinOnOfSubquery",
     "SELECT T.k, (SELECT COUNT(c.id) FROM a LEFT JOIN c ON c.k = a.k AND c.k = T.k) FROM b, (SELECT k FROM "
     "d) T WHERE T.k = b.k GROUP BY T.k",
     {{"1", "1"}}},
    {"CommaItemAfterJoin", "SELECT COUNT(*) FROM d JOIN b ON d.k <= b.k, a WHERE a.x < b.id", {{"2"}}},
    // WHERE tests the rows of an outer join, also those it extends with nulls: an equality of the
    // inner join on that side is no join field of it.
    {"WhereOverInnerJoinOnNullExtendedSide",
     "SELECT c.id, b.id FROM a JOIN b ON a.k = b.k RIGHT JOIN c ON a.id = c.k WHERE a.x = b.y",
     {{"1", "1"}}},
    {"JoinAfterJoinReadingBoth",
     "SELECT COUNT(*) FROM (d JOIN b ON d.k <= b.k) JOIN a ON a.x < b.id",
     {{"2"}}},

    // USING names the columns of the items as they are named, aliased or not; the column it names is
    // one name for the queries inside the join too: the pair's value, the preserved side's in an outer
    // join.
    {"UsingColumnsOfAliasedTables",
     "SELECT o.id, p.id FROM u o JOIN u p USING (w)",
     {{"1", "1"}, {"2", "2"}, {"3", "3"}}},
    {"UsingColumnOfQueryAround",
     "SELECT c.id, (SELECT COUNT(*) FROM u WHERE u.w > k + 4) FROM c JOIN d USING (k)",
     {{"1", "2"}}},
    {"UsingColumnOfLeftJoinAround",
     "SELECT c.id, (SELECT COUNT(*) FROM u WHERE u.w > k + 4) FROM c LEFT JOIN d USING (k)",
     {{"1", "2"}, {"2", "1"}, {"3", "1"}}},
    {"UsingColumnOfLeftJoinInWhere",
     "SELECT c.id, k FROM c LEFT JOIN d USING (k) WHERE k > 0",
     {{"1", "1"}, {"2", "2"}, {"3", "2"}}},
    {"UsingColumnJoinedToCommaItem",
     "SELECT u.id, c.id FROM u, c LEFT JOIN d USING (k) WHERE k = u.id",
     {{"1", "1"}, {"2", "2"}, {"2", "3"}}},
    {"UsingColumnInOnOfJoinAround",
     "SELECT u.id, c.id FROM u LEFT JOIN (c LEFT JOIN d USING (k)) ON k = u.id",
     {{"1", "1"}, {"2", "2"}, {"2", "3"}, {"3", N()}}},
    {"UsingColumnOfRightJoinInSelectList",
     "SELECT d.id, k FROM c RIGHT JOIN d USING (k) ORDER BY d.id",
     {{"1", "5"}, {"2", "1"}}},
    {"UsingColumnOfRightJoinInWhere",
     "SELECT c.id, d.id FROM c RIGHT JOIN d USING (k) WHERE k > 0",
     {{"1", "2"}, {N(), "1"}}},

    // A join pair is one column of its join with one value on every row: COALESCE(left, right), the
    // value of the member that has the row (a FULL join's rows that only d has read d's k), in every
    // clause and in a later join that pairs on it. c's k: 1, 2, 2; d's k: 5, 1.
    {"UsingColumnOfFullJoinInSelectList",
     "SELECT k, c.id, d.id FROM c FULL JOIN d USING (k)",
     {{"1", "1", "2"}, {"2", "2", N()}, {"2", "3", N()}, {"5", N(), "1"}}},
    {"NaturalColumnsOfFullJoin",
     "SELECT id, k FROM c NATURAL FULL JOIN d",
     {{"1", "1"}, {"2", "2"}, {"3", "2"}, {"1", "5"}, {"2", "1"}}},
    {"UsingColumnOfFullJoinInAggregates",
     "SELECT SUM(k), COUNT(k) FROM c FULL JOIN d USING (k)",
     {{"10", "4"}}},
    {"UsingColumnOfFullJoinGrouped",
     "SELECT k, COUNT(*) FROM c FULL JOIN d USING (k) GROUP BY k",
     {{"1", "1"}, {"2", "2"}, {"5", "1"}}},
    {"UsingColumnOfFullJoinUnderIn",
     "SELECT u.id FROM u WHERE u.w IN (SELECT k + 2 FROM c FULL JOIN d USING (k))",
     {{"3"}}},
    {"UsingColumnOfFullJoinInInsertSelect",
     "INSERT INTO r SELECT k, c.id FROM c FULL JOIN d USING (k); SELECT id, n FROM r",
     {{"1", "1"}, {"2", "2"}, {"2", "3"}, {"5", N()}}},
    {"UsingColumnOfFullJoinInUpdateValue",
     "UPDATE u SET w = (SELECT MAX(k) FROM c FULL JOIN d USING (k)) WHERE id = 1; SELECT id, w FROM u",
     {{"1", "5"}, {"2", "6"}, {"3", "7"}}},
    {"UsingColumnOfFullJoinInDeleteIn",
     "DELETE FROM u WHERE w IN (SELECT k FROM c FULL JOIN d USING (k)); SELECT id FROM u",
     {{"2"}, {"3"}}},
    {"UsingColumnOfRightJoinPairedByLaterJoin",
     "SELECT d.id, T.n FROM c RIGHT JOIN d USING (k) JOIN (SELECT w AS k, id AS n FROM u) T USING (k)",
     {{"1", "1"}}},
    {"UsingColumnOfFullJoinInWhere",
     "SELECT c.id, d.id FROM c FULL JOIN d USING (k) WHERE k > 1",
     {{"2", N()}, {"3", N()}, {N(), "1"}}},
    {"UsingColumnOfFullJoinInHaving",
     "SELECT k FROM c FULL JOIN d USING (k) GROUP BY k HAVING k > 1",
     {{"2"}, {"5"}}},
    {"UsingColumnOfFullJoinInLaterJoinOn",
     "SELECT u.id, k FROM c FULL JOIN d USING (k) JOIN u ON u.w = k + 3",
     {{"1", "2"}, {"1", "2"}}},
    {"UsingColumnOfFullJoinUnderExists",
     "SELECT u.id FROM u WHERE EXISTS (SELECT 1 FROM c FULL JOIN d USING (k) WHERE k = u.w)",
     {{"1"}}},
    {"UsingColumnOfFullJoinInDeleteExists",
     "DELETE FROM u WHERE EXISTS (SELECT 1 FROM c FULL JOIN d USING (k) WHERE k = u.w); SELECT id FROM u",
     {{"2"}, {"3"}}},
    {"UsingColumnOfFullJoinInSetSubquery",
     "UPDATE u SET w = (SELECT COUNT(*) FROM c FULL JOIN d USING (k) WHERE k < u.id); SELECT id, w FROM u",
     {{"1", "0"}, {"2", "1"}, {"3", "3"}}},
    {"UsingChainOfFullJoins",
     "SELECT k, c.id, d.id, T.n FROM c FULL JOIN d USING (k) FULL JOIN (SELECT w - 2 AS k, id AS n FROM u) T "
     "USING (k)",
     {{"1", "1", "2", N()},
      {"2", "2", N(), N()},
      {"2", "3", N(), N()},
      {"5", N(), "1", "3"},
      {"3", N(), N(), "1"},
      {"4", N(), N(), "2"}}},
    // The left input of a join is the whole join before it: a USING column that one member holds pairs.
    {"UsingColumnOfRightMemberOfEarlierJoin",
     "SELECT a.id, c.id, u.id FROM a JOIN c USING (k) JOIN u USING (w)",
     {{"2", "2", "3"}}},
    // An aliased table's own name in a subquery of a derived table's select list, inside a subquery.
    {"AliasedTableByItsNameInsideDerivedSelectListOfSubquery",
     "SELECT a.id, (SELECT COUNT(*) FROM (SELECT c9.id, (SELECT COUNT(*) FROM u WHERE u.w > c.w) AS n FROM c "
     "c9) T WHERE T.n > 0) FROM a",
     {{"1", "1"}, {"2", "1"}},
     nullptr},
    // ORDER BY names an alias of the select list before the FROM items' columns.
    {"OrderByAliasBeforeColumnsOfTwoItems",
     "SELECT c.id, c.w AS k FROM c, d WHERE c.id = d.id ORDER BY k DESC",
     {{"2", "7"}, {"1", "3"}}},

    // An unqualified name of a subquery that its own items lack is the nearest query's around that has
    // it: here a's k, though both items of the query further out have a k.
    {"NearestQueryAroundHasTheName",
     "SELECT COUNT(*) FROM c, d WHERE (SELECT COUNT(*) FROM a WHERE EXISTS (SELECT 1 FROM u WHERE u.w > k + "
     "5)) = 1",
     {{"6"}}},
};

class BindingWalkTest : public SqliteAnswerTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
    }
};

TEST_P(BindingWalkTest, GivesTheRightRows) {
    ExpectAnswer(GetParam());
}

TEST_P(BindingWalkTest, GivesTheRightRowsOnAMultiUserFile) {
    ReopenMultiUser();
    ExpectAnswer(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BindingWalkTest, ::testing::ValuesIn(Cases), AnswerCaseName);

// ORDER BY is bound by the walk: a position, an alias of the select list, else a column of the FROM
// items as every clause names one (a join pair's column, a column the list does not show, a group key);
// over a set operation it names the operation's columns, by position or by the name each shows. In
// order, on a single-user and a multi-user file.
const TAnswerCase OrderByCases[] = {
    {"PairColumnOfFullJoin",
     "SELECT c.id, d.id FROM c FULL JOIN d USING (k) ORDER BY k DESC, c.id",
     {{N(), "1"}, {"2", N()}, {"3", N()}, {"1", "2"}}},
    {"PairColumnReadByLaterJoin",
     "SELECT d.id, u.id FROM c RIGHT JOIN d USING (k) JOIN u ON u.id <= d.id ORDER BY k, u.id",
     {{"2", "1"}, {"2", "2"}, {"1", "1"}}},
    {"ColumnTheListDoesNotShow",
     "SELECT o.id FROM u o, u p WHERE o.id = p.id ORDER BY p.w DESC",
     {{"3"}, {"2"}, {"1"}}},
    {"AggregateAlias",
     "SELECT k AS g, COUNT(*) AS n FROM c GROUP BY k ORDER BY n DESC",
     {{"2", "2"}, {"1", "1"}}},
    {"GroupKeyTheListDoesNotShow", "SELECT MAX(w) FROM c GROUP BY k ORDER BY k DESC", {{"9"}, {"3"}}},
    {"SetOperationColumnsByTheirNames",
     "SELECT c.k AS id, c.id AS k FROM c UNION ALL SELECT d.y, d.id FROM d ORDER BY k DESC, id",
     {{"2", "3"}, {"2", "2"}, {"7", "2"}, {"1", "1"}, {"3", "1"}}},
    {"ColumnNamedAgainKeepsItsFirstDirection",
     "SELECT c.k, c.w FROM c ORDER BY c.k, 1 DESC, k DESC, w DESC",
     {{"1", "3"}, {"2", "9"}, {"2", "7"}}},
    {"TableColumnWhoseNameAnAliasShows",
     "SELECT c.id AS k, c.w FROM c ORDER BY c.k DESC, c.w",
     {{"2", "7"}, {"3", "9"}, {"1", "3"}}},
    {"SetOperationColumnByPosition",
     "SELECT c.w FROM c UNION SELECT d.y FROM d ORDER BY 1 DESC",
     {{"9"}, {"7"}, {"3"}}},
};

TEST_F(BindingWalkTest, OrderByIsBoundByTheWalk) {
    for (const TAnswerCase &c : OrderByCases)
        ExpectAnswer(c, true);
    ReopenMultiUser();
    for (const TAnswerCase &c : OrderByCases)
        ExpectAnswer(c, true);
    // A set operation's ORDER BY names none of its operands' columns; a grouping keeps only its keys.
    ExpectErrors({
        {"SELECT c.w FROM c UNION SELECT d.y FROM d ORDER BY c.w", 30197,
         "Field 'c.w' not found - Native error: 30197"},
        {"SELECT c.w FROM c UNION SELECT d.y FROM d ORDER BY y", 30197,
         "Field 'y' not found - Native error: 30197"},
        {"SELECT k, COUNT(*) FROM c GROUP BY k ORDER BY w", 30195,
         "Column 'w' from ORDER BY clause not found - Native error: 30195"},
    });
}

// A RIGHT or FULL join's pair column shows the values of both members: its kind holds both (an INTEGER
// and a FLOAT give a FLOAT, VARCHAR(3) and VARCHAR(12) a VARCHAR(12)), also in a condition and an
// aggregate over it and through a derived table. SQLite's texts of floating values are its own.
TEST_F(BindingWalkTest, OuterJoinPairColumnHoldsBothMembersKinds) {
    Run("CREATE TABLE fi (id INTEGER, k INTEGER); INSERT INTO fi VALUES (1, 1), (2, 2);"
        "CREATE TABLE ff (id INTEGER, k FLOAT); INSERT INTO ff VALUES (1, 2), (2, 2.5);"
        "CREATE TABLE vs (id INTEGER, s VARCHAR(3)); INSERT INTO vs VALUES (1, 'ab'), (2, 'xyz');"
        "CREATE TABLE vl (id INTEGER, s VARCHAR(12)); INSERT INTO vl VALUES (1, 'ab'), (2, 'abcdefghij')");
    const TAnswerCase cases[] = {
        {"Full", "SELECT k FROM fi FULL JOIN ff USING (k)", {{"1"}, {"2"}, {"2,5"}}, nullptr},
        {"Right", "SELECT k FROM fi RIGHT JOIN ff USING (k)", {{"2"}, {"2,5"}}, nullptr},
        {"Natural", "SELECT k FROM fi NATURAL FULL JOIN ff", {{"1"}, {"2"}, {"2"}, {"2,5"}}, nullptr},
        {"Where", "SELECT k FROM fi FULL JOIN ff USING (k) WHERE k > 2", {{"2,5"}}, nullptr},
        {"Aggregate", "SELECT MAX(k) FROM fi FULL JOIN ff USING (k)", {{"2,5"}}, nullptr},
        {"Derived",
         "SELECT T.k FROM (SELECT k FROM fi FULL JOIN ff USING (k)) T WHERE T.k > 2",
         {{"2,5"}},
         nullptr},
        {"Texts", "SELECT s FROM vs FULL JOIN vl USING (s)", {{"ab"}, {"xyz"}, {"abcdefghij"}}, nullptr},
        {"TextsRight", "SELECT s FROM vs RIGHT JOIN vl USING (s)", {{"ab"}, {"abcdefghij"}}, nullptr},
    };
    for (const TAnswerCase &c : cases)
        ExpectAnswer(c);
}

// A qualifier an own FROM item bears names that item's column in every clause, never the outer row's:
// a column it lacks is refused alike wherever it stands; a SET value reads only the row changed. A
// name two items of one query have is ambiguous, also a table's name that two of its items answer to.
TEST_F(BindingWalkTest, WrongAndAmbiguousNamesAreRefusedAlikeInEveryClause) {
    const char *const missing = "Field 'a.x' not found - Native error: 30197";
    ExpectErrors({
        {"SELECT a.id, (SELECT COUNT(c.id) FROM b a LEFT JOIN c ON c.k = a.k AND c.w > a.x) FROM a", 30197,
         missing},
        {"SELECT a.id, (SELECT COUNT(c.id) FROM b a JOIN c ON c.k = a.k AND c.w > a.x) FROM a", 30197,
         missing},
        {"SELECT a.id FROM a WHERE (SELECT COUNT(*) FROM b a WHERE a.x > 0) > 0", 30197, missing},
        {"SELECT a.id, (SELECT a.x FROM b a) FROM a", 30197, missing},
        {"UPDATE a SET x = (SELECT COUNT(*) FROM b a WHERE a.x > 0)", 30197, missing},
        {"DELETE FROM a WHERE (SELECT COUNT(*) FROM b a WHERE a.x > 0) > 0", 30197, missing},
        {"SELECT a.k FROM a GROUP BY a.k HAVING (SELECT COUNT(*) FROM b a WHERE a.x > 0) > 0", 30197,
         missing},
        {"UPDATE b SET v = d.y", 30197, "Field 'd.y' not found - Native error: 30197"},
        {"INSERT INTO r VALUES (1, d.y)", 30197, "Field 'd.y' not found - Native error: 30197"},
        {"SELECT b.id, (SELECT COUNT(*) FROM c, d WHERE k > b.v) FROM b", 10313,
         "Ambiguous field reference to 'k' - Native error: 10313"},
        {"SELECT c.id FROM c, d WHERE k > 1", 10313,
         "Ambiguous field reference to 'k' - Native error: 10313"},
        {"SELECT o.id, p.id FROM u o, u p WHERE u.w = 5", 10313,
         "Ambiguous field reference to 'u.w' - Native error: 10313"},
        {"SELECT p.id FROM u o, u p WHERE o.id = p.id AND EXISTS (SELECT 1 FROM c WHERE c.w < u.w)", 10313,
         "Ambiguous field reference to 'u.w' - Native error: 10313"},
        {"INSERT INTO r SELECT o.id, p.id FROM u p, u o WHERE u.w = 5", 10313,
         "Ambiguous field reference to 'u.w' - Native error: 10313"},
    });
}

// A column name that neither a query's FROM items nor a query around have is one mistake, refused with
// one code and message whichever clause it stands in, also where no row is read (r is empty).
TEST_F(BindingWalkTest, AnUnknownNameIsRefusedAlikeInEveryClause) {
    const char *const texts[] = {
        "SELECT zz FROM c",
        "SELECT c.id FROM c WHERE zz > 1",
        "SELECT COUNT(*) FROM c GROUP BY zz",
        "SELECT c.k FROM c GROUP BY c.k HAVING zz > 1",
        "SELECT c.id FROM c ORDER BY zz",
        "SELECT COUNT(zz) FROM c",
        "SELECT c.id FROM c JOIN d ON zz = d.id",
        "SELECT c.id FROM c LEFT JOIN d ON zz = d.id",
        "SELECT c.w FROM c UNION SELECT d.y FROM d ORDER BY zz",
        "SELECT T.id FROM (SELECT zz FROM c) T",
        "SELECT c.id, (SELECT COUNT(*) FROM u WHERE zz > 1) FROM c",
        "SELECT r.id, (SELECT COUNT(*) FROM u WHERE zz > 1) FROM r",
        "SELECT r.id, (SELECT COUNT(*) FROM u WHERE EXISTS (SELECT 1 FROM a WHERE zz > 1)) FROM r",
        "SELECT c.id FROM c WHERE EXISTS (SELECT 1 FROM u WHERE zz > 1)",
        "SELECT c.id FROM c WHERE c.id IN (SELECT zz FROM u)",
        "INSERT INTO r SELECT zz, 1 FROM c",
        "INSERT INTO r (id) VALUES (zz + 1)",
        "INSERT INTO r VALUES (1, (SELECT COUNT(*) FROM u WHERE zz > 1))",
        "SELECT c.id, (SELECT COUNT(*) FROM (SELECT u.id, (SELECT COUNT(*) FROM a WHERE zz > 1) AS n FROM u) "
        "T) "
        "FROM c",
        "UPDATE c SET w = zz",
        "UPDATE c SET w = 1 WHERE zz > 1",
        "UPDATE c SET w = (SELECT COUNT(*) FROM u WHERE zz > 1)",
        "UPDATE r SET n = (SELECT COUNT(*) FROM u WHERE zz > 1)",
        "DELETE FROM c WHERE zz > 1",
        "DELETE FROM r WHERE EXISTS (SELECT 1 FROM u WHERE zz > 1)",
    };
    for (const char *text : texts)
        ExpectErrors({{text, 30197, "Field 'zz' not found - Native error: 30197"}});
    EXPECT_EQ(Query("SELECT id, w FROM c"), (TRows{{"1", "3"}, {"2", "7"}, {"3", "9"}}));
}

// GROUP BY, ORDER BY and the arguments of aggregates are bound by the rules of WHERE: a name two items
// have (not one join pair) is ambiguous, as is a table name two aliased items answer to; a USING
// column two members of the join before hold unpaired is ambiguous. A SET subquery's qualifier that
// nothing bears is refused, as in every other clause.
TEST_F(BindingWalkTest, GroupOrderAndSetSubqueryNamesFollowTheWalk) {
    const char *const k = "Ambiguous field reference to 'k' - Native error: 10313";
    const char *const uw = "Ambiguous field reference to 'u.w' - Native error: 10313";
    ExpectErrors({
        {"SELECT b.k, COUNT(*) FROM a JOIN b ON a.id = b.id GROUP BY k", 10313, k},
        {"INSERT INTO r SELECT b.k, COUNT(*) FROM a JOIN b ON a.id = b.id GROUP BY k", 10313, k},
        {"SELECT COUNT(*) FROM c, d GROUP BY k", 10313, k},
        {"SELECT c.id FROM c, d ORDER BY k", 10313, k},
        {"SELECT o.id FROM u o, u p ORDER BY u.w", 10313, uw},
        {"INSERT INTO r SELECT TOP 1 o.id, p.id FROM u o, u p ORDER BY u.w", 10313, uw},
        {"SELECT MAX(u.w) FROM u o, u p", 10313, uw},
        {"SELECT COUNT(*) FROM u o, u p HAVING MAX(u.w) > 20", 10313, uw},
        {"SELECT COUNT(*) FROM c JOIN d ON c.id = d.id JOIN b USING (k)", 10313, k},
        {"UPDATE a SET x = (SELECT COUNT(*) FROM b WHERE zz.k > b.v)", 30197,
         "Field 'zz.k' not found - Native error: 30197"},
        {"UPDATE a SET x = (SELECT COUNT(*) FROM (SELECT v FROM b WHERE zz.k > b.v) T)", 30197,
         "Field 'zz.k' not found - Native error: 30197"},
        {"UPDATE a SET x = (SELECT COUNT(*) FROM b JOIN d ON b.id = d.id WHERE zz.k > b.v)", 30197,
         "Field 'zz.k' not found - Native error: 30197"},
        {"UPDATE a SET x = (SELECT COUNT(*) FROM b WHERE c.w > b.v)", 30197,
         "Field 'c.w' not found - Native error: 30197"},
        // A qualifier that names nothing gets one code in every clause.
        {"SELECT zz.k FROM a", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"INSERT INTO r SELECT zz.k, 1 FROM a", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"SELECT a.k FROM a GROUP BY zz.k", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"SELECT a.k FROM a ORDER BY zz.k", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"SELECT a.k FROM a JOIN b ON zz.k = b.k", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"SELECT r.id, (SELECT zz.k FROM a) FROM r", 30197, "Field 'zz.k' not found - Native error: 30197"},
        {"SELECT a.id FROM a WHERE EXISTS (SELECT 1 FROM (SELECT c9.id, (SELECT COUNT(*) FROM u WHERE u.w > "
         "zz.w) AS n FROM c c9) T)",
         30197, "Field 'zz.w' not found - Native error: 30197"},
    });
    EXPECT_EQ(Query("SELECT id, x FROM a"), (TRows{{"1", "0"}, {"2", "4"}}));
}

// An unqualified name a subquery's own items lack means the nearest query around with an item that
// has it: two items of that query that have it make it ambiguous there too, in whichever order they
// stand, and never the row of a query further out (b has a k).
TEST_F(BindingWalkTest, NameTwoItemsAroundHaveIsAmbiguous) {
    const char *const ambiguous = "Ambiguous field reference to 'k' - Native error: 10313";
    for (const char *items : {"c, d", "d, c", "c JOIN d ON c.id = d.id", "d JOIN c ON c.id = d.id"}) {
        const std::string from(items);
        const std::string uses = "(SELECT 1 FROM u WHERE u.w > k)";
        const std::string texts[] = {
            "SELECT c.id, (SELECT COUNT(*) FROM u WHERE u.w > k) FROM " + from,
            "SELECT c.id, (SELECT MAX(u.w) + k FROM u) FROM " + from,
            "SELECT c.id, (SELECT k FROM u WHERE u.id = 1) FROM " + from,
            "SELECT c.id FROM " + from + " WHERE EXISTS " + uses,
            "SELECT c.k FROM " + from + " GROUP BY c.k HAVING EXISTS " + uses,
            "SELECT b.id, (SELECT COUNT(*) FROM " + from + " WHERE EXISTS " + uses + ") FROM b",
            "UPDATE b SET v = (SELECT COUNT(*) FROM " + from + " WHERE EXISTS " + uses + ")",
            "DELETE FROM b WHERE 0 < (SELECT COUNT(*) FROM " + from + " WHERE EXISTS " + uses + ")",
        };
        for (const std::string &text : texts)
            ExpectErrors({{text.c_str(), 10313, ambiguous}});
    }
    // A subquery of a join's ON, whose two items have the name, or one of them and an item before the
    // join.
    const std::pair<const char *, const char *> joins[] = {
        {"c JOIN d", "c.id = d.id"},        {"d JOIN c", "c.id = d.id"},    {"c LEFT JOIN d", "c.id = d.id"},
        {"d LEFT JOIN c", "c.id = d.id"},   {"c, d JOIN u", "u.id = d.id"}, {"d, c JOIN u", "u.id = c.id"},
        {"c, d LEFT JOIN u", "u.id = d.id"}};
    for (const auto &[join, on] : joins) {
        const std::string text = std::string("SELECT COUNT(*) FROM ") + join + " ON " + on +
                                 " AND EXISTS (SELECT 1 FROM u u2 WHERE u2.w > k)";
        ExpectErrors({{text.c_str(), 10313, ambiguous}});
    }
}

} // namespace
