// A subquery's names that mean the row of the query around it, wherever they stand: in the subquery's
// select list (the outer table's name while the subquery reads that table under an alias), in the ON
// of an outer join inside it, and the name of an aliased UPDATE or DELETE target. Such a subquery runs
// for each outer row. Each case with its rows and, where SQLite takes the text, SQLite's; on a
// single-user file, on a multi-user one, and in sessions on several threads.
#include <gtest/gtest.h>

#include "Sqliteanswertest.h"

namespace {

// ob's keys and oc's rows on them: (SELECT COUNT(oc.id) FROM ob LEFT JOIN oc ON oc.k = ob.k AND oc.w >
// oa.x) counts the oc rows above oa.x: 2, 1, 0, 2.
const char *const FixtureScript = "CREATE TABLE u (id INTEGER, w INTEGER, k INTEGER);\n"
                                  "INSERT INTO u VALUES (1, 5, 1), (2, 6, 1), (3, 7, 2);\n"
                                  "CREATE TABLE r (id INTEGER);\n"
                                  "CREATE TABLE oa (id INTEGER, x INTEGER);\n"
                                  "INSERT INTO oa VALUES (1, 0), (2, 5), (3, 9), (4, 0);\n"
                                  "CREATE TABLE ob (k INTEGER);\n"
                                  "INSERT INTO ob VALUES (1), (2);\n"
                                  "CREATE TABLE oc (id INTEGER, k INTEGER, w INTEGER);\n"
                                  "INSERT INTO oc VALUES (1, 1, 3), (2, 2, 7)";

#define COUNT_ABOVE_X "(SELECT COUNT(oc.id) FROM ob LEFT JOIN oc ON oc.k = ob.k AND oc.w > oa.x)"
#define NO_GREATER "NOT EXISTS (SELECT 1 FROM u u2 WHERE u2.w > u.w)"

const TAnswerCase Cases[] = {
    // The outer table's name in the select list of a subquery that reads that table under an alias.
    {"OuterNameInSubquerySelectListOfUpdate",
     "UPDATE u SET w = (SELECT u.w * 10 FROM u x WHERE x.id = 1); SELECT id, w FROM u",
     {{"1", "50"}, {"2", "60"}, {"3", "70"}}},
    {"OuterNameInSubquerySelectListOfSelect",
     "SELECT id, (SELECT u.w * 10 FROM u x WHERE x.id = 1) FROM u",
     {{"1", "50"}, {"2", "60"}, {"3", "70"}}},
    {"OuterNameInSubquerySelectListOfInsertSelect",
     "INSERT INTO r SELECT (SELECT u.w * 10 FROM u x WHERE x.id = 1) FROM u; SELECT id FROM r",
     {{"50"}, {"60"}, {"70"}}},
    {"OuterNameAsPlainSubqueryItem",
     "SELECT id, (SELECT u.w FROM u x WHERE x.id = 1) FROM u",
     {{"1", "5"}, {"2", "6"}, {"3", "7"}}},
    {"OuterNameBesideAggregate",
     "SELECT id, (SELECT MAX(x.w) - u.w FROM u x) FROM u",
     {{"1", "2"}, {"2", "1"}, {"3", "0"}}},
    {"OuterNameInColumnOrderedBy",
     "SELECT id, (SELECT TOP 1 x.w + u.w AS s FROM u x ORDER BY s DESC) FROM u",
     {{"1", "12"}, {"2", "13"}, {"3", "14"}},
     "SELECT id, (SELECT x.w + u.w AS s FROM u x ORDER BY s DESC LIMIT 1) FROM u"},
    {"OuterNameInSubquerySelectListOfJoin",
     "SELECT id, (SELECT x.w * 10 + u.k FROM u x JOIN oa ON oa.id = x.id WHERE x.id = 1) FROM u",
     {{"1", "51"}, {"2", "51"}, {"3", "52"}}},

    // An aliased change target answers to its table name too: u.w is the target row's w.
    {"AliasedUpdateTargetByItsTableName",
     "UPDATE u o SET w = 0 WHERE " NO_GREATER "; SELECT id, w FROM u",
     {{"1", "5"}, {"2", "6"}, {"3", "0"}},
     nullptr},
    {"AliasedUpdateTargetByItsAlias",
     "UPDATE u o SET w = 0 WHERE NOT EXISTS (SELECT 1 FROM u u2 WHERE u2.w > o.w); SELECT id, w FROM u",
     {{"1", "5"}, {"2", "6"}, {"3", "0"}},
     "UPDATE u AS o SET w = 0 WHERE NOT EXISTS (SELECT 1 FROM u u2 WHERE u2.w > o.w); SELECT id, w FROM u"},
    {"AliasedUpdateTargetInValue",
     "UPDATE u o SET w = (SELECT MAX(u2.w) FROM u u2 WHERE u2.k = u.k); SELECT id, w FROM u",
     {{"1", "6"}, {"2", "6"}, {"3", "7"}},
     nullptr},
    // A select list of a subquery of the change's condition reads the row tested.
    {"TargetRowInSubquerySelectListOfUpdateCondition",
     "UPDATE u AS o SET w = 0 WHERE o.w < (SELECT TOP 1 x.w + o.k AS s FROM u x ORDER BY s); SELECT id, w "
     "FROM u",
     {{"1", "0"}, {"2", "6"}, {"3", "7"}},
     "UPDATE u AS o SET w = 0 WHERE o.w < (SELECT x.w + o.k AS s FROM u x ORDER BY s LIMIT 1); SELECT id, w "
     "FROM "
     "u"},
    {"TargetRowInSubquerySelectListOfDeleteCondition",
     "DELETE FROM u WHERE u.w < (SELECT TOP 1 x.w + u.k AS s FROM u x ORDER BY s); SELECT id FROM u",
     {{"2"}, {"3"}},
     "DELETE FROM u WHERE u.w < (SELECT x.w + u.k AS s FROM u x ORDER BY s LIMIT 1); SELECT id FROM u"},
    {"AliasedDeleteTargetByItsTableName",
     "DELETE FROM u o WHERE " NO_GREATER "; SELECT id FROM u",
     {{"1"}, {"2"}},
     nullptr},

    // An outer reference only in the ON of an outer join inside the subquery: run for each outer row.
    {"OuterRowInLeftJoinOnOfSelectList",
     "SELECT id, " COUNT_ABOVE_X " FROM oa",
     {{"1", "2"}, {"2", "1"}, {"3", "0"}, {"4", "2"}}},
    {"OuterRowInRightJoinOn",
     "SELECT id, (SELECT COUNT(oc.id) FROM oc RIGHT JOIN ob ON oc.k = ob.k AND oc.w > oa.x) FROM oa",
     {{"1", "2"}, {"2", "1"}, {"3", "0"}, {"4", "2"}}},
    {"OuterRowInLeftJoinOnOverDerivedTable",
     "SELECT id, (SELECT COUNT(oc.id) FROM (SELECT k FROM ob) d LEFT JOIN oc ON oc.k = d.k AND oc.w > "
     "oa.x) FROM oa",
     {{"1", "2"}, {"2", "1"}, {"3", "0"}, {"4", "2"}}},
    {"OuterRowInLeftJoinOnInsideDerivedTable",
     "SELECT id, (SELECT COUNT(d.id) FROM (SELECT oc.id FROM ob LEFT JOIN oc ON oc.k = ob.k AND oc.w > "
     "oa.x) d) FROM oa",
     {{"1", "2"}, {"2", "1"}, {"3", "0"}, {"4", "2"}}},
    {"OuterRowInLeftJoinOnOfInsertSelect",
     "INSERT INTO r SELECT " COUNT_ABOVE_X " FROM oa; SELECT id FROM r",
     {{"2"}, {"1"}, {"0"}, {"2"}}},
    {"OuterRowInLeftJoinOnUnderWhere", "SELECT id FROM oa WHERE " COUNT_ABOVE_X " = 1", {{"2"}}},
    {"OuterRowInLeftJoinOnUnderExists",
     "SELECT id FROM oa WHERE EXISTS (SELECT 1 FROM ob LEFT JOIN oc ON oc.k = ob.k AND oc.w > oa.x WHERE "
     "oc.id IS NULL)",
     {{"2"}, {"3"}}},
    {"OuterRowInLeftJoinOnUnderIn",
     "SELECT id FROM oa WHERE 2 IN (SELECT oc.id FROM ob LEFT JOIN oc ON oc.k = ob.k AND oc.w > oa.x)",
     {{"1"}, {"2"}, {"4"}}},
    {"OuterRowInLeftJoinOnUnderHaving",
     "SELECT oa.id FROM oa GROUP BY oa.id, oa.x HAVING " COUNT_ABOVE_X " = 0",
     {{"3"}}},
    {"OuterRowInLeftJoinOnOfUpdate",
     "UPDATE oa SET x = " COUNT_ABOVE_X " WHERE " COUNT_ABOVE_X " > 0; SELECT id, x FROM oa",
     {{"1", "2"}, {"2", "1"}, {"3", "9"}, {"4", "2"}}},
    {"OuterRowInLeftJoinOnOfDelete",
     "DELETE FROM oa WHERE " COUNT_ABOVE_X " = 2; SELECT id FROM oa",
     {{"2"}, {"3"}}},
};

class OuterRowAnswerTest : public SqliteAnswerTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
    }
};

TEST_P(OuterRowAnswerTest, GivesTheRightRows) {
    ExpectAnswer(GetParam());
}

TEST_P(OuterRowAnswerTest, GivesTheRightRowsOnAMultiUserFile) {
    ReopenMultiUser();
    ExpectAnswer(GetParam());
}

// Queries only (a change statement run at once on one table by several sessions would change it
// several times): each thread runs the case in a session of its own on the multi-user file.
TEST_P(OuterRowAnswerTest, GivesTheRightRowsInSessionsOnSeveralThreads) {
    const TAnswerCase &c = GetParam();
    if (std::string(c.Text).rfind("SELECT", 0) != 0)
        GTEST_SKIP() << "a change statement";
    const std::string file = Db->DatabaseFileName();
    ReopenMultiUser();
    std::vector<TRows> answers(3);
    const int failures = RunInOwnSessions(3, "outer_row_", file, true, [&](int t, TMRVTable &owner) {
        TMRVLocalSQLProcessor processor{&owner};
        for (int run = 0; run < 5; ++run) {
            processor.PrepareStatement(c.Text);
            processor.OpenQuery();
            auto &query = dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand());
            answers[static_cast<std::size_t>(t)] = Sorted(Read(*query.GetResultTable()));
        }
    });
    EXPECT_EQ(failures, 0);
    for (const TRows &answer : answers)
        EXPECT_EQ(answer, Sorted(c.Expected)) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, OuterRowAnswerTest, ::testing::ValuesIn(Cases), AnswerCaseName);

// The same ON reference under an inner join stays refused: its condition is placed in the join.
TEST_F(OuterRowAnswerTest, InnerJoinOnStaysRefused) {
    ExpectErrors({
        {"SELECT id, (SELECT COUNT(oc.id) FROM ob JOIN oc ON oc.k = ob.k AND oc.w > oa.x) FROM oa", 20270,
         "ON condition for JOIN is not applicable - Native error: 20270"},
    });
}

} // namespace
