// Statements whose answers once went wrong, each with the rows it must give (checked against SQLite
// too where it runs there): a condition over a derived set operation or join, ORDER BY by qualifier
// and by position over same-named columns, TOP over same-named columns, and a self-join with one
// side aliased.
#include <gtest/gtest.h>

#include <cstring>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

namespace {

const char *const FixtureScript =
    "CREATE TABLE a (id INTEGER, n INTEGER);\n"
    "INSERT INTO a VALUES (1, 10), (2, 20);\n"
    "CREATE TABLE b (id INTEGER, n INTEGER);\n"
    "INSERT INTO b VALUES (11, 100), (12, NULL), (13, 5);\n"
    "CREATE TABLE c (id INTEGER, n INTEGER);\n"
    "CREATE TABLE o (id INTEGER, k INTEGER, v INTEGER);\n"
    "INSERT INTO o VALUES (1, 10, 3), (2, 20, 1), (3, 30, 2);\n"
    "CREATE TABLE i (id INTEGER, k INTEGER, v INTEGER);\n"
    "INSERT INTO i VALUES (1, 10, 100), (2, 20, 300), (3, 30, 200);\n"
    "CREATE TABLE ro (id INTEGER, k INTEGER);\n"
    "INSERT INTO ro VALUES (1, 10), (2, 20);\n"
    "CREATE TABLE ri (id INTEGER, k INTEGER);\n"
    "INSERT INTO ri VALUES (30, 20), (10, 10), (20, 99), (40, 98);\n"
    "CREATE TABLE t (n INTEGER, k INTEGER);\n"
    "INSERT INTO t VALUES (1, 10), (2, 20), (3, 10)";

// Sqlite: nullptr when SQLite refuses the statement, "" when the same text runs there, else SQLite's
// text. Rows are compared in order under ORDER BY and as multisets otherwise.
struct TAnswerCase {
    const char *Name;
    const char *Text;
    TRows Expected;
    const char *Sqlite = "";
};

void PrintTo(const TAnswerCase &c, std::ostream *out) {
    *out << c.Text;
}

const TCell Null = N();

#define UNION_ALL_AB "(SELECT id, n FROM a UNION ALL SELECT id, n FROM b)"

const TAnswerCase Cases[] = {
    // A condition over a derived set operation holds for the rows of both inputs.
    {"UnionAllUnqualified", "SELECT id, n FROM " UNION_ALL_AB " U WHERE n > 15", {{"2", "20"}, {"11", "100"}}},
    {"UnionAllQualified", "SELECT id, n FROM " UNION_ALL_AB " U WHERE U.n > 15", {{"2", "20"}, {"11", "100"}}},
    {"UnionUnqualified",
     "SELECT id, n FROM (SELECT id, n FROM a UNION SELECT id, n FROM b) U WHERE n > 15",
     {{"2", "20"}, {"11", "100"}}},
    {"UnionAllRightFirst",
     "SELECT id, n FROM (SELECT id, n FROM b UNION ALL SELECT id, n FROM a) U WHERE n > 15",
     {{"2", "20"}, {"11", "100"}}},
    {"UnionAllIsNull", "SELECT id, n FROM " UNION_ALL_AB " U WHERE n IS NULL", {{"12", Null}}},
    {"UnionAllCount", "SELECT COUNT(*) FROM " UNION_ALL_AB " U WHERE n > 15", {{"2"}}},
    {"UnionAllColumnsCrossed",
     "SELECT x, y FROM (SELECT id AS x, n AS y FROM a UNION ALL SELECT n, id FROM b) U WHERE y > 15",
     {{"2", "20"}}},
    {"InsertFromUnionAll",
     "INSERT INTO c SELECT id, n FROM " UNION_ALL_AB " U WHERE n > 15; SELECT id, n FROM c",
     {{"2", "20"}, {"11", "100"}}},
    {"DeleteThroughUnionAll",
     "DELETE FROM b WHERE id IN (SELECT id FROM " UNION_ALL_AB " U WHERE n > 15); SELECT id FROM b",
     {{"12"}, {"13"}}},
    {"Except",
     "SELECT id, n FROM (SELECT id, n FROM b EXCEPT SELECT id, n FROM a) U WHERE n < 50",
     {{"13", "5"}}},
    {"ExceptOfSameRows",
     "SELECT n FROM (SELECT n FROM b EXCEPT SELECT n + 90 FROM a) U WHERE n > 1",
     {{"5"}}},
    {"Intersect",
     "SELECT n FROM (SELECT n FROM b INTERSECT SELECT n * 10 FROM a) U WHERE n > 50",
     {{"100"}}},
    {"DerivedJoinPicksTheSelectedColumn",
     "SELECT id, n FROM (SELECT a.id, b.n FROM a, b) D WHERE n > 15",
     {{"1", "100"}, {"2", "100"}}},
    {"DerivedJoinQualified",
     "SELECT id, n FROM (SELECT a.id, b.n FROM a, b) D WHERE D.n > 15",
     {{"1", "100"}, {"2", "100"}}},
    {"DerivedTableRenamesColumns",
     "SELECT id, n FROM (SELECT n AS id, id AS n FROM a) D WHERE id > 15",
     {{"20", "2"}}},
    {"DerivedJoinOnAlias",
     "SELECT x, y FROM (SELECT a.n AS x, b.n AS y FROM a, b) D WHERE y < 50 AND x > 15",
     {{"20", "5"}}},

    // ORDER BY with a qualifier sorts by that table's column, also when the other one is selected.
    {"OrderByQualifierNotSelected",
     "SELECT I.v, O.k FROM o O INNER JOIN i I ON O.k = I.k ORDER BY O.v",
     {{"300", "20"}, {"200", "30"}, {"100", "10"}}},
    {"OrderByQualifierDescending",
     "SELECT I.v, O.k FROM o O INNER JOIN i I ON O.k = I.k ORDER BY O.v DESC",
     {{"100", "10"}, {"200", "30"}, {"300", "20"}}},
    {"OrderByQualifierSelected",
     "SELECT I.v, O.k FROM o O INNER JOIN i I ON O.k = I.k ORDER BY I.v",
     {{"100", "10"}, {"200", "30"}, {"300", "20"}}},
    {"TopOrderByQualifier",
     "SELECT TOP 1 I.v, O.k FROM o O INNER JOIN i I ON O.k = I.k ORDER BY O.v",
     {{"300", "20"}},
     "SELECT I.v, O.k FROM o O INNER JOIN i I ON O.k = I.k ORDER BY O.v LIMIT 1"},

    // ORDER BY a position counts the visible result columns.
    {"OrderBySecondPosition",
     "SELECT O.id, I.id FROM ro O RIGHT JOIN ri I ON I.k = O.k ORDER BY 2",
     {{"1", "10"}, {Null, "20"}, {"2", "30"}, {Null, "40"}}},
    {"OrderBySecondPositionDescending",
     "SELECT O.id, I.id FROM ro O RIGHT JOIN ri I ON I.k = O.k ORDER BY 2 DESC",
     {{Null, "40"}, {"2", "30"}, {Null, "20"}, {"1", "10"}}},
    {"OrderByTwoPositions",
     "SELECT O.id, I.id FROM ro O RIGHT JOIN ri I ON I.k = O.k ORDER BY 1, 2",
     {{Null, "20"}, {Null, "40"}, {"1", "10"}, {"2", "30"}}},

    // TOP over two columns of one name.
    {"TopOverSameNamedColumns",
     "SELECT TOP 2 O.id, I.id FROM ro O INNER JOIN ri I ON I.k = O.k",
     {{"1", "10"}, {"2", "30"}},
     "SELECT O.id, I.id FROM ro O INNER JOIN ri I ON I.k = O.k LIMIT 2"},
    {"TopOrderedOverSameNamedColumns",
     "SELECT TOP 1 O.id, I.id FROM ro O INNER JOIN ri I ON I.k = O.k ORDER BY 2 DESC",
     {{"2", "30"}},
     "SELECT O.id, I.id FROM ro O INNER JOIN ri I ON I.k = O.k ORDER BY 2 DESC LIMIT 1"},
    {"TopOverCommaJoin",
     "SELECT TOP 1 O.k, I.k FROM ro O, ri I WHERE I.k = O.k ORDER BY 1 DESC",
     {{"20", "20"}},
     "SELECT O.k, I.k FROM ro O, ri I WHERE I.k = O.k ORDER BY 1 DESC LIMIT 1"},

    // A self-join with one side aliased: the table's own name means the unaliased side.
    {"SelfJoinOneSideAliased",
     "SELECT t.n, x.k FROM t JOIN t x ON t.k = x.k",
     {{"1", "10"}, {"1", "10"}, {"2", "20"}, {"3", "10"}, {"3", "10"}}},
    {"SelfJoinWhere",
     "SELECT t.n, x.n FROM t JOIN t x ON t.k = x.k WHERE t.n <> x.n ORDER BY t.n",
     {{"1", "3"}, {"3", "1"}}},
    {"SelfJoinOrderByTableName",
     "SELECT x.n, t.n FROM t, t x WHERE t.k = x.k AND t.n < x.n ORDER BY t.n DESC",
     {{"3", "1"}}},
    // A table name still reaches its aliased table when nothing else answers to it.
    {"TableNameReachesAliasedTable", "SELECT t.n FROM t x WHERE t.k = 20", {{"2"}}, nullptr},
};

class AnswerTest : public ScriptTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run(FixtureScript);
        Sqlite.Run(FixtureScript);
    }
    TRows Query(const AnsiString &text) {
        EXPECT_NE(Open(text), nullptr) << text;
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }
    TSqliteDb Sqlite;
};

TEST_P(AnswerTest, GivesTheRightRows) {
    const TAnswerCase &c = GetParam();
    const bool ordered = std::strstr(c.Text, "ORDER BY") != nullptr;
    auto arranged = [ordered](TRows rows) { return ordered ? rows : Sorted(std::move(rows)); };
    TRows rows;
    EXPECT_NO_THROW(rows = Query(c.Text)) << c.Text;
    EXPECT_EQ(arranged(rows), arranged(c.Expected)) << c.Text;
    if (c.Sqlite != nullptr) {
        EXPECT_EQ(arranged(Sqlite.Run(*c.Sqlite != '\0' ? c.Sqlite : c.Text)), arranged(c.Expected)) << c.Text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TAnswerCase> &info) { return info.param.Name; });

} // namespace
