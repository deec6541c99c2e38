// Derived tables inside joins and subqueries, each with the rows it must give and SQLite's: a TOP
// ordered by an indexed column, `*` over a join of a derived set operation, renamed columns under a
// TOP, and names used both inside a derived table and outside it.
#include <gtest/gtest.h>

#include "Sqliteanswertest.h"

namespace {

// o is indexed on s, p is its index-free copy.
const char *const FixtureScript =
    "CREATE TABLE o (id INTEGER, k INTEGER, v INTEGER, s INTEGER);\n"
    "INSERT INTO o VALUES (5, 1, 10, 1), (3, 7, 20, 2), (9, 2, 30, 3), (4, 6, 40, 4);\n"
    "CREATE UNIQUE INDEX o_s ON o (s);\n"
    "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER, s INTEGER);\n"
    "INSERT INTO p VALUES (5, 1, 10, 1), (3, 7, 20, 2), (9, 2, 30, 3), (4, 6, 40, 4);\n"
    "CREATE TABLE i (id INTEGER, k INTEGER);\n"
    "INSERT INTO i VALUES (1, 10), (7, 70), (2, 20), (6, 60);\n"
    "CREATE TABLE c (k INTEGER);\n"
    "CREATE TABLE t1 (id INTEGER, v INTEGER, k INTEGER);\n"
    "INSERT INTO t1 VALUES (1, 10, 100), (2, 20, 200), (3, 30, 300);\n"
    "CREATE TABLE t3 (id INTEGER, v INTEGER);\n"
    "INSERT INTO t3 VALUES (2, 21), (3, 30), (4, 40);\n"
    "CREATE TABLE c4 (a INTEGER, b INTEGER, c INTEGER, d INTEGER);\n"
    "CREATE TABLE w (id INTEGER, v INTEGER, v_1 INTEGER);\n"
    "INSERT INTO w VALUES (2, 7, 70), (3, 8, 80)";

// Rows are compared as multisets.

#define TOP3 "(SELECT TOP 3 k FROM o ORDER BY s)"
// The SQLite spelling of TOP3; the two must select the same rows. By s the k values of o run 1, 7,
// 2, 6, so both give 1, 7 and 2 and leave out 6. Table i has an id for each of the four, so a join
// that loses the limit shows a fourth row, and one that takes the first three by k gives 6 in
// place of 7. These are macros because adjacent string literals are joined only when they are
// literals, not constants.
#define LIMIT3 "(SELECT k FROM o ORDER BY s LIMIT 3)"

// Each case holds a name, the script, its rows and, where needed, another text for SQLite. TOP 2,
// 2 starts at the second row, hence LIMIT 2 OFFSET 1: 7 and 2. In RenamedUnderTop the derived k is
// o's v, so k = 20 finds id 3, while o's own k never is 20. A repeated column gets a suffix that
// no other column holds: in v, v, v_1 the second v becomes v_2, and v_1 still reads 70 and 80.
// SQLite does not share these names, so such cases give it base columns or nullptr.
const TAnswerCase Cases[] = {
    {"TopByIndexInJoin",
     "SELECT Z.k FROM " TOP3 " Z JOIN i I ON I.id = Z.k",
     {{"1"}, {"7"}, {"2"}},
     "SELECT Z.k FROM " LIMIT3 " Z JOIN i I ON I.id = Z.k"},
    {"TopByIndexInCommaJoin",
     "SELECT Z.k FROM " TOP3 " Z, i I WHERE I.id = Z.k",
     {{"1"}, {"7"}, {"2"}},
     "SELECT Z.k FROM " LIMIT3 " Z, i I WHERE I.id = Z.k"},
    {"TopWithSkipByIndexInJoin",
     "SELECT Z.k FROM (SELECT TOP 2, 2 k FROM o ORDER BY s) Z JOIN i I ON I.id = Z.k",
     {{"7"}, {"2"}},
     "SELECT Z.k FROM (SELECT k FROM o ORDER BY s LIMIT 2 OFFSET 1) Z JOIN i I ON I.id = Z.k"},
    {"TopByIndexInsertSelect",
     "INSERT INTO c SELECT Z.k FROM " TOP3 " Z JOIN i I ON I.id = Z.k; SELECT k FROM c",
     {{"1"}, {"7"}, {"2"}},
     "INSERT INTO c SELECT Z.k FROM " LIMIT3 " Z JOIN i I ON I.id = Z.k; SELECT k FROM c"},
    {"TopByIndexDeleteIn",
     "DELETE FROM i WHERE id IN (SELECT Z.k FROM " TOP3 " Z JOIN i I ON I.id = Z.k); SELECT id FROM i",
     {{"6"}},
     "DELETE FROM i WHERE id IN (SELECT Z.k FROM " LIMIT3 " Z JOIN i I ON I.id = Z.k); SELECT id FROM i"},

    {"TopWithoutIndexInJoin",
     "SELECT Z.k FROM (SELECT TOP 3 k FROM p ORDER BY s) Z JOIN i I ON I.id = Z.k",
     {{"1"}, {"7"}, {"2"}},
     "SELECT Z.k FROM (SELECT k FROM p ORDER BY s LIMIT 3) Z JOIN i I ON I.id = Z.k"},
    {"TopByIndexInSetOperation",
     "SELECT TOP 2 k FROM o ORDER BY s INTERSECT SELECT id FROM i",
     {{"1"}, {"7"}},
     "SELECT k FROM (SELECT k FROM o ORDER BY s LIMIT 2) INTERSECT SELECT id FROM i"},
    {"TopByIndexGrouped",
     "SELECT COUNT(*) FROM (SELECT TOP 2 k FROM o ORDER BY s) Z JOIN i I ON I.id = Z.k",
     {{"2"}},
     "SELECT COUNT(*) FROM (SELECT k FROM o ORDER BY s LIMIT 2) Z JOIN i I ON I.id = Z.k"},

    {"StarOverJoinOfDerivedUnion",
     "SELECT * FROM t3 JOIN (SELECT id, v FROM t1 UNION SELECT id, v FROM t3) U ON t3.id = U.id",
     {{"2", "21", "2", "20"}, {"2", "21", "2", "21"}, {"3", "30", "3", "30"}, {"4", "40", "4", "40"}}},
    {"StarOverJoinOfDerivedUnionAll",
     "SELECT * FROM t3 JOIN (SELECT id, v FROM t1 UNION ALL SELECT id, v FROM t3) U ON t3.id = U.id",
     {{"2", "21", "2", "20"},
      {"2", "21", "2", "21"},
      {"3", "30", "3", "30"},
      {"3", "30", "3", "30"},
      {"4", "40", "4", "40"}}},
    {"StarOverJoinOfDerivedExcept",
     "SELECT * FROM t3 JOIN (SELECT id, v FROM t1 EXCEPT SELECT id, v FROM t3) U ON t3.id = U.id",
     {{"2", "21", "2", "20"}}},
    {"InsertStarOverJoinOfDerivedUnion",
     "INSERT INTO c4 SELECT * FROM t3 JOIN (SELECT id, v FROM t1 EXCEPT SELECT id, v FROM t3) U "
     "ON t3.id = U.id; SELECT * FROM c4",
     {{"2", "21", "2", "20"}}},

    {"RenamedUnderTop",
     "SELECT id FROM (SELECT TOP 2 id, v AS k, k AS v FROM o ORDER BY s) Z WHERE k = 20",
     {{"3"}},
     "SELECT id FROM (SELECT id, v AS k, k AS v FROM o ORDER BY s LIMIT 2) Z WHERE k = 20"},
    {"RenamedUnderTopDeleteIn",
     "DELETE FROM o WHERE id IN (SELECT id FROM (SELECT TOP 2 id, v AS k, k AS v FROM o ORDER BY s) Z "
     "WHERE k = 20); SELECT id FROM o",
     {{"5"}, {"9"}, {"4"}},
     "DELETE FROM o WHERE id IN (SELECT id FROM (SELECT id, v AS k, k AS v FROM o ORDER BY s LIMIT 2) Z "
     "WHERE k = 20); SELECT id FROM o"},

    {"AliasInsideAndOutside",
     "SELECT Z.id, I.id FROM (SELECT TOP 1 I.id, I.k FROM t1 I ORDER BY I.id) Z JOIN t1 I ON I.id = Z.id",
     {{"1", "1"}},
     "SELECT Z.id, I.id FROM (SELECT I.id, I.k FROM t1 I ORDER BY I.id LIMIT 1) Z JOIN t1 I ON I.id = Z.id"},
    {"TableNameInsideAndOutside",
     "SELECT Z.id, t1.v FROM (SELECT t1.id FROM t1 WHERE t1.id > 1) Z JOIN t1 ON t1.id = Z.id",
     {{"2", "20"}, {"3", "30"}}},
    {"InnerTableNameMeansTheOuterRow",
     "SELECT id FROM t1 WHERE EXISTS (SELECT 1 FROM (SELECT t1.id FROM t1) Z WHERE Z.id = t1.id + 1)",
     {{"1"}, {"2"}}},
    {"DerivedShowsTwoColumnsOfOneName",
     "SELECT * FROM (SELECT t1.id, t3.id FROM t1 JOIN t3 ON t1.id = t3.id) D",
     {{"2", "2"}, {"3", "3"}}},
    {"SetOperationOfTwoColumnsOfOneName",
     "SELECT * FROM (SELECT t1.id, t3.id FROM t1 JOIN t3 ON t1.id = t3.id UNION SELECT id, k FROM i) D",
     {{"1", "10"}, {"2", "2"}, {"2", "20"}, {"3", "3"}, {"6", "60"}, {"7", "70"}}},
    {"MadeUniqueNamesThroughDerivedStar",
     "SELECT id, id_1 FROM (SELECT * FROM t1 JOIN t3 ON t1.id = t3.id) D",
     {{"2", "2"}, {"3", "3"}},
     "SELECT t1.id, t3.id FROM t1 JOIN t3 ON t1.id = t3.id"},
    {"MadeUniqueNamesThroughDerivedTopStar",
     "SELECT id_1, v_1 FROM (SELECT TOP 1 * FROM t1 JOIN t3 ON t1.id = t3.id ORDER BY t1.id DESC) D",
     {{"3", "30"}},
     "SELECT t3.id, t3.v FROM t1 JOIN t3 ON t1.id = t3.id ORDER BY t1.id DESC LIMIT 1"},
    {"MadeUniqueNamesThroughDerivedStarInAJoin",
     "SELECT D.v_1, i.k FROM (SELECT * FROM t1 JOIN t3 ON t1.id = t3.id) D JOIN i ON i.id = D.id_1",
     {{"21", "20"}},
     "SELECT t3.v, i.k FROM t1 JOIN t3 ON t1.id = t3.id JOIN i ON i.id = t3.id"},
    {"ColumnTwiceBesideJoinedColumnOfItsName",
     "SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id",
     {{"20", "21", "20"}, {"30", "30", "30"}}},
    {"ColumnThriceBesideJoinedColumnOfItsName",
     "SELECT t3.v, t1.v, t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id",
     {{"21", "20", "20", "21", "20"}, {"30", "30", "30", "30", "30"}}},
    {"RepeatedColumnBesideColumnOfItsMadeUniqueName",
     "SELECT v, v, v_1 FROM w",
     {{"7", "7", "70"}, {"8", "8", "80"}}},
    {"ColumnOfMadeUniqueNameBeforeRepeatedColumn",
     "SELECT v_1, v, v FROM w",
     {{"70", "7", "7"}, {"80", "8", "8"}}},
    {"RepeatedColumnBesideAliasOfItsMadeUniqueName",
     "SELECT v, v, id AS v_1 FROM w",
     {{"7", "7", "2"}, {"8", "8", "3"}}},
    {"RepeatedColumnBesideJoinedColumnOfMadeUniqueName",
     "SELECT w.v, w.v, w.v_1, t3.v FROM w JOIN t3 ON w.id = t3.id",
     {{"7", "7", "70", "21"}, {"8", "8", "80", "30"}}},
    {"ColumnTwiceBesideJoinedColumnInDerived",
     "SELECT * FROM (SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id) D",
     {{"20", "21", "20"}, {"30", "30", "30"}}},
    {"RepeatedColumnBesideColumnOfItsNameInDerived",
     "SELECT * FROM (SELECT v, v, v_1 FROM w) D",
     {{"7", "7", "70"}, {"8", "8", "80"}}},
    {"RealColumnOfMadeUniqueNameThroughDerived",
     "SELECT D.v_1 FROM (SELECT v, v, v_1 FROM w) D",
     {{"70"}, {"80"}}},
    {"RepeatSkipsLaterColumnsNameThroughDerived",
     "SELECT D.v_2 FROM (SELECT v, v, v_1 FROM w) D",
     {{"7"}, {"8"}},
     nullptr},
    {"RepeatBesideJoinedColumnThroughDerived",
     "SELECT D.v_1 FROM (SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id) D",
     {{"20"}, {"30"}},
     nullptr},
    {"ColumnTwiceBesideJoinedColumnGrouped",
     "SELECT t1.v, t3.v, t1.v, COUNT(*) FROM t1 JOIN t3 ON t1.id = t3.id GROUP BY t1.v, t3.v",
     {{"20", "21", "20", "1"}, {"30", "30", "30", "1"}}},
    {"SameAliasTwiceBesideJoinedColumnOfThatName",
     "SELECT t1.v + 1 AS v_1, t3.v, t1.v + 2 AS v_1, t1.v FROM t1 JOIN t3 ON t1.id = t3.id",
     {{"21", "21", "22", "20"}, {"31", "30", "32", "30"}}},
    {"ColumnTwiceBesideJoinedColumnInDerivedTop",
     "SELECT * FROM (SELECT TOP 1 t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id ORDER BY t1.id) D",
     {{"20", "21", "20"}},
     "SELECT * FROM (SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id ORDER BY t1.id LIMIT 1) D"},
    {"ColumnTwiceBesideJoinedColumnInsertSelect",
     "INSERT INTO c4 SELECT t1.v, t3.v, t1.v, t1.id FROM t1 JOIN t3 ON t1.id = t3.id; SELECT * FROM c4",
     {{"20", "21", "20", "2"}, {"30", "30", "30", "3"}}},
    {"RepeatedColumnBesideColumnOfItsNameInsertSelect",
     "INSERT INTO c4 SELECT v, v, v_1, id FROM w; SELECT * FROM c4",
     {{"7", "7", "70", "2"}, {"8", "8", "80", "3"}}},
    {"ColumnTwiceBesideJoinedColumnInSetOperation",
     "SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = t3.id UNION SELECT v, v, v_1 FROM w",
     {{"20", "21", "20"}, {"30", "30", "30"}, {"7", "7", "70"}, {"8", "8", "80"}}},
    {"ColumnTwiceBesideJoinedColumnInDerivedSetOperation",
     "SELECT * FROM (SELECT v, v, v_1 FROM w EXCEPT SELECT t1.v, t3.v, t1.v FROM t1 JOIN t3 ON t1.id = "
     "t3.id) D",
     {{"7", "7", "70"}, {"8", "8", "80"}}},
    {"InnerAliasNotSeenOutside",
     "SELECT Z.k FROM (SELECT TOP 2 I.k FROM t1 I ORDER BY I.id) Z, t3 I WHERE I.id = 2",
     {{"100"}, {"200"}},
     "SELECT Z.k FROM (SELECT I.k FROM t1 I ORDER BY I.id LIMIT 2) Z, t3 I WHERE I.id = 2"},
};

// The database side comes from SqliteAnswerTest and the current case from WithParamInterface. The
// interface is used rather than TestWithParam because the latter derives from testing::Test
// itself, and a second copy of that base beside the one already under SqliteAnswerTest would make
// the fixture ambiguous. The class keeps no state of its own: what differs between the tests is
// only the parameter, so a new case needs a new entry in Cases and, if it reads other data, a
// table in FixtureScript.
class DerivedAnswerTest : public SqliteAnswerTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    // Googletest calls this before every case, so the fixture script runs again each time. The
    // cases rely on that: TopByIndexDeleteIn removes three of the four rows of i,
    // RenamedUnderTopDeleteIn takes id 3 out of o, and several cases fill c or c4, which must be
    // empty at the start for the final SELECT to show just the inserted rows. The base class is
    // set up first, since the script is run through it. A change to a row in FixtureScript can
    // alter the expected rows of many cases at once.
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
    }
};

// One body serves all the cases, so a failure is told apart by the case's name. Because order is
// ignored, a case can't prove that rows come sorted; an ORDER BY matters here only through the
// rows its TOP lets through. Repeated rows do count: the UNION ALL case expects 3, 30, 3, 30
// twice, where UNION gives it once. A correlated example is InnerTableNameMeansTheOuterRow: ids 1
// and 2 have a successor in t1, and 3 has none, so 1 and 2 are expected.
TEST_P(DerivedAnswerTest, GivesTheRightRows) {
    ExpectAnswer(GetParam());
}

// The first Cases is only the prefix of the test names, while the one inside ValuesIn is the
// array. Each element becomes a test of its own, named by AnswerCaseName, so a single case can be
// picked with a googletest filter. Googletest requires these names to be unique within the suite
// and made of letters, digits and underscores; a name used twice stops the test program at
// registration.
INSTANTIATE_TEST_SUITE_P(Cases, DerivedAnswerTest, ::testing::ValuesIn(Cases), AnswerCaseName);

} // namespace
