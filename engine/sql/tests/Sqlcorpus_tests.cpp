// A corpus of statements run through the script processor over a small fixture (NULLs, repeated keys)
// and, where the two languages agree, over the same rows in an in-memory SQLite database: each case's
// rows must equal the expected ones and SQLite's, in order under ORDER BY and as multisets otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

namespace {

// The same fixture in both languages.
const char *const FixtureScript =
    "CREATE TABLE emp (id INTEGER, name VARCHAR(10), dept INTEGER, sal INTEGER);\n"
    "INSERT INTO emp VALUES (1, 'ann', 10, 300), (2, 'bob', 20, 200), (3, 'cid', 20, 200),\n"
    "  (4, 'dan', NULL, 100), (5, 'eve', 30, NULL), (6, 'fay', 10, 250);\n"
    "CREATE TABLE depts (dept INTEGER, dname VARCHAR(10));\n"
    "INSERT INTO depts VALUES (10, 'sales'), (20, 'dev'), (20, 'ops'), (40, 'hr'), (NULL, 'none');\n"
    "CREATE TABLE nums (n INTEGER);\n"
    "INSERT INTO nums VALUES (1), (2), (2), (3), (NULL)";

// Sqlite: nullptr when SQLite has no counterpart, "" when the same text runs there, else SQLite's text.
struct TCorpusCase {
    // Becomes the last part of the test's name through CaseName, so it may hold only letters,
    // digits and underscores and has to be unique within its array.
    const char *Name;
    // May hold several statements separated by semicolons; the rows compared are those of the last
    // one, so a case that changes data ends with a SELECT that shows the result.
    const char *Text;
    // Cells are written as text, numbers included, and Null stands for NULL. The order of the rows
    // counts only if Text contains ORDER BY.
    TRows Expected;
    const char *Sqlite = "";
    // Set on the cases with RIGHT or FULL joins. With an older SQLite they are still checked
    // against Expected and leave out only the second comparison.
    bool NeedsOuterJoins = false; // RIGHT and FULL joins came with SQLite 3.39
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TCorpusCase. A failing case then prints its statement instead of the bytes of the struct.
void PrintTo(const TCorpusCase &c, std::ostream *out) {
    *out << c.Text;
}

// A plain, case-sensitive search through the whole text, not a parse. Write ORDER BY in capitals
// in a case whose order matters, or its rows are sorted before they are compared. An ORDER BY
// inside a subquery or an earlier statement would count as well.
bool IsOrdered(const char *text) {
    return std::strstr(text, "ORDER BY") != nullptr;
}

// Keeps two databases side by side, the engine's behind ScriptTest and SQLite's in a member, and
// loads the same rows into both before each test. Since every test starts from the fixture's rows,
// a case may change or drop tables without regard to the others.
class CorpusFixture : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // One script serves both databases, so it has to stay within the SQL that both accept. A
        // change to its rows moves the expected rows of many cases: the NULL keys, the doubled
        // dept 20 in depts and the doubled 2 in nums are each relied on.
        Run(FixtureScript);
        Sqlite.Run(FixtureScript);
    }
    void TearDown() override {
        // Runs after every test, also after those that made neither table, so it relies on a
        // missing in-memory table being no error. A new case that selects INTO MEMORY needs its
        // table's name added here, or the table is still there for later tests. It comes before
        // the base's TearDown because it still runs a script.
        Run("DROP TABLE MEMORY corpus_m1; DROP TABLE MEMORY corpus_m2"); // in-memory tables outlive a test
        ScriptTest::TearDown();
    }
    // The rows of the script's last statement.
    TRows Query(const AnsiString &text) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns rows. A failure is recorded with the statement's text and the
        // function goes on.
        EXPECT_NE(Open(text), nullptr) << text;
        // The processor keeps the last command of the script, and only a cursor command has a
        // result table. If the script ends with something else, the cast gives null and no rows
        // are returned instead of a null pointer being followed.
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }

    // A member and not a static, so each test gets a new SQLite database and nothing has to be
    // dropped from it in TearDown.
    TSqliteDb Sqlite;
};

// Adds the parameter on top of CorpusFixture instead of inside it, so that the TEST_F tests
// further down can use the same two databases without a corpus case.
class CorpusTest : public CorpusFixture, public ::testing::WithParamInterface<TCorpusCase> {};

// Up to two comparisons are made with one result: the engine's rows against the expected ones,
// then against SQLite's. The first catches a change in the engine, the second also a wrong
// expectation, since both have to agree with the same rows.
TEST_P(CorpusTest, GivesTheExpectedRowsAndSqlitesWhereBothAgree) {
    const TCorpusCase &c = GetParam();
    // Taken from the engine's text and used for both comparisons. A separate SQLite text therefore
    // has to order its rows in the same way whenever this one does.
    bool ordered = IsOrdered(c.Text);
    TRows rows = Query(c.Text);
    // Both sides are sorted when the order is open. Sorting keeps repeated rows, so a row that
    // comes twice instead of once is still a difference.
    EXPECT_EQ(ordered ? rows : Sorted(rows), ordered ? c.Expected : Sorted(c.Expected)) << c.Text;
    // The null test has to come before the text is read below, where the first character is looked
    // at. Leaving here is no skip of the case: its expected rows have been checked by now.
    if (c.Sqlite == nullptr || (c.NeedsOuterJoins && !SqliteHasOuterJoins()))
        return;
    // An empty string means the same text, so only a case whose wording differs spells out a
    // second one. Data changes in the text run here on SQLite's own copy of the fixture, so the
    // engine's run before it has no effect on them.
    TRows theirs = Sqlite.Run(*c.Sqlite != '\0' ? c.Sqlite : c.Text);
    EXPECT_EQ(ordered ? rows : Sorted(rows), ordered ? theirs : Sorted(theirs)) << c.Text;
}

// Gives each case a readable name in the test list, such as Joins/CorpusTest.…/Natural, instead of
// a running number. Two equal names in one array would make GoogleTest stop at registration.
std::string CaseName(const ::testing::TestParamInfo<TCorpusCase> &info) {
    return info.param.Name;
}

// Has to stay above the case arrays. They copy it while static objects are initialized, which
// within one source file happens in the order of definition.
const TCell Null = N();

// --- joins ------------------------------------------------------------------------------------------

const TCorpusCase Joins[] = {
    {"StarOverAJoin",
     "SELECT * FROM emp e JOIN depts d ON e.dept = d.dept WHERE d.dname = 'sales'",
     {{"1", "ann", "10", "300", "10", "sales"}, {"6", "fay", "10", "250", "10", "sales"}}},
    {"Cross",
     "SELECT e.id, d.dname FROM emp e CROSS JOIN depts d WHERE e.id <= 2 ORDER BY 1, 2",
     {{"1", "dev"},
      {"1", "hr"},
      {"1", "none"},
      {"1", "ops"},
      {"1", "sales"},
      {"2", "dev"},
      {"2", "hr"},
      {"2", "none"},
      {"2", "ops"},
      {"2", "sales"}}},
    {"Comma",
     "SELECT id, dname FROM emp, depts WHERE emp.dept = depts.dept AND sal >= 200",
     {{"1", "sales"}, {"2", "dev"}, {"2", "ops"}, {"3", "dev"}, {"3", "ops"}, {"6", "sales"}}},
    {"Inner",
     "SELECT e.id, d.dname FROM emp e INNER JOIN depts d ON e.dept = d.dept",
     {{"1", "sales"}, {"2", "dev"}, {"2", "ops"}, {"3", "dev"}, {"3", "ops"}, {"6", "sales"}}},
    {"Natural",
     "SELECT id, dname FROM emp NATURAL JOIN depts",
     {{"1", "sales"}, {"2", "dev"}, {"2", "ops"}, {"3", "dev"}, {"3", "ops"}, {"6", "sales"}}},
    {"Using",
     "SELECT id, dname FROM emp JOIN depts USING (dept) WHERE id > 2",
     {{"3", "dev"}, {"3", "ops"}, {"6", "sales"}}},
    {"Left",
     "SELECT e.id, d.dname FROM emp e LEFT OUTER JOIN depts d ON e.dept = d.dept",
     {{"1", "sales"},
      {"2", "dev"},
      {"2", "ops"},
      {"3", "dev"},
      {"3", "ops"},
      {"4", Null},
      {"5", Null},
      {"6", "sales"}}},
    {"LeftWithConditionInOn",
     "SELECT e.id, d.dname FROM emp e LEFT JOIN depts d ON e.dept = d.dept AND d.dname = 'dev'",
     {{"1", Null}, {"2", "dev"}, {"3", "dev"}, {"4", Null}, {"5", Null}, {"6", Null}}},
    {"LeftWhereOnTheRightIsNull",
     "SELECT e.id FROM emp e LEFT JOIN depts d ON e.dept = d.dept WHERE d.dname IS NULL", Numbers({4, 5})},
    {"Right",
     "SELECT e.id, d.dname FROM emp e RIGHT OUTER JOIN depts d ON e.dept = d.dept",
     {{"1", "sales"},
      {"2", "dev"},
      {"2", "ops"},
      {"3", "dev"},
      {"3", "ops"},
      {"6", "sales"},
      {Null, "hr"},
      {Null, "none"}},
     "",
     true},
    {"Full",
     "SELECT e.id, d.dname FROM emp e FULL OUTER JOIN depts d ON e.dept = d.dept",
     {{"1", "sales"},
      {"2", "dev"},
      {"2", "ops"},
      {"3", "dev"},
      {"3", "ops"},
      {"6", "sales"},
      {"4", Null},
      {"5", Null},
      {Null, "hr"},
      {Null, "none"}},
     "",
     true},
    {"FullWithConditionInOn",
     "SELECT e.id, d.dname FROM emp e FULL JOIN depts d ON e.dept = d.dept AND e.sal > 220",
     {{"1", "sales"},
      {"2", Null},
      {"3", Null},
      {"4", Null},
      {"5", Null},
      {"6", "sales"},
      {Null, "dev"},
      {Null, "ops"},
      {Null, "hr"},
      {Null, "none"}},
     "",
     true},
    {"RightUsing",
     "SELECT id, dname FROM emp RIGHT JOIN depts USING (dept) WHERE dname <> 'none'",
     {{"1", "sales"}, {"6", "sales"}, {"2", "dev"}, {"3", "dev"}, {"2", "ops"}, {"3", "ops"}, {Null, "hr"}},
     "",
     true},
    {"NaturalLeft",
     "SELECT id, dname FROM emp NATURAL LEFT JOIN depts WHERE id > 3",
     {{"4", Null}, {"5", Null}, {"6", "sales"}}},
    {"LeftJoinOfThree",
     "SELECT e.id, d.dname, n.n FROM emp e LEFT JOIN depts d ON e.dept = d.dept LEFT JOIN nums n ON n.n = "
     "e.id "
     "WHERE e.id >= 3",
     {{"3", "dev", "3"}, {"3", "ops", "3"}, {"4", Null, Null}, {"5", Null, Null}, {"6", "sales", Null}}},
    {"ThreeTables",
     "SELECT e.id, d.dname, n.n FROM emp e JOIN depts d ON e.dept = d.dept JOIN nums n ON n.n = e.id",
     {{"1", "sales", "1"},
      {"2", "dev", "2"},
      {"2", "ops", "2"},
      {"2", "dev", "2"},
      {"2", "ops", "2"},
      {"3", "dev", "3"},
      {"3", "ops", "3"}}},
    {"JoinOfASubquery",
     "SELECT d.dname, s.c FROM depts d JOIN (SELECT dept, COUNT(*) AS c FROM emp GROUP BY dept) s "
     "ON d.dept = s.dept",
     {{"sales", "2"}, {"dev", "2"}, {"ops", "2"}}},
    {"LeftJoinFilteredOnTheLeft",
     "SELECT e.id, d.dname FROM emp e LEFT JOIN depts d ON e.dept = d.dept WHERE e.sal < 250",
     {{"2", "dev"}, {"2", "ops"}, {"3", "dev"}, {"3", "ops"}, {"4", Null}}},
    {"FromSubquery",
     "SELECT s.d, COUNT(*) FROM (SELECT dept AS d FROM emp WHERE sal > 150) s GROUP BY s.d",
     {{"10", "2"}, {"20", "2"}}},
    // A derived table shows its select list under its own names, qualified by its alias.
    {"StarOverADerivedTable",
     "SELECT * FROM (SELECT id AS x FROM emp WHERE id < 3) d JOIN depts u ON d.x * 10 = u.dept",
     {{"1", "10", "sales"}, {"2", "20", "dev"}, {"2", "20", "ops"}}},
    {"StarOverADerivedTableOnTheRight",
     "SELECT * FROM depts u JOIN (SELECT id AS x, name FROM emp WHERE sal > 200) d ON d.x * 10 = u.dept",
     {{"10", "sales", "1", "ann"}}},
    {"NaturalPairsTheNamesDerivedTablesShow",
     "SELECT d.k, d.name, x.dname FROM (SELECT dept AS k, name FROM emp) d NATURAL JOIN "
     "(SELECT dept AS k, dname FROM depts) x",
     {{"10", "ann", "sales"},
      {"10", "fay", "sales"},
      {"20", "bob", "dev"},
      {"20", "bob", "ops"},
      {"20", "cid", "dev"},
      {"20", "cid", "ops"}}},
    {"NaturalFindsNoNameADerivedTableHides",
     "SELECT COUNT(*) FROM (SELECT dept AS k FROM emp) d NATURAL JOIN depts",
     {{"30"}}},
    {"UsingWithADerivedTableOnTheLeft",
     "SELECT name, dname FROM (SELECT dept, name FROM emp WHERE id < 4) d JOIN depts USING (dept)",
     {{"ann", "sales"}, {"bob", "dev"}, {"bob", "ops"}, {"cid", "dev"}, {"cid", "ops"}}},
    {"LeftUsingWithADerivedTableOnTheRight",
     "SELECT dname, name FROM depts LEFT JOIN (SELECT dept, name FROM emp WHERE sal > 200) d USING (dept)",
     {{"sales", "ann"}, {"sales", "fay"}, {"dev", Null}, {"ops", Null}, {"hr", Null}, {"none", Null}}},
    {"DerivedJoinJoined",
     "SELECT s.id, s.dname, nums.n FROM (SELECT e.id, d.dname FROM emp e JOIN depts d ON e.dept = d.dept) s "
     "JOIN nums ON s.id = nums.n + 1",
     {{"2", "dev", "1"},
      {"2", "ops", "1"},
      {"3", "dev", "2"},
      {"3", "ops", "2"},
      {"3", "dev", "2"},
      {"3", "ops", "2"}}},
    // COUNT(*) over a join that shows no column still counts its rows.
    {"CountOverACommaJoin", "SELECT COUNT(*) FROM emp, depts", {{"30"}}},
    {"CountOverACrossJoinWithAFilter", "SELECT COUNT(*) FROM emp CROSS JOIN depts WHERE emp.id = 1", {{"5"}}},
    {"CountOverThreeTables", "SELECT COUNT(*) FROM emp, depts, nums WHERE emp.id < 3", {{"50"}}},
    {"CountOverAJoinWithHaving", "SELECT COUNT(*) FROM emp CROSS JOIN nums HAVING COUNT(*) > 1", {{"30"}}},
    {"CountOverAJoinOfNoRows", "SELECT COUNT(*) FROM emp, depts WHERE emp.id > 100", {{"0"}}},
};
// NULL keys pair with nothing, not even with each other: dan's NULL dept does not meet 'none'.
// Inner thus gives 6 rows, as 1 and 6 find one partner and 2 and 3 find two. Left adds 4 and 5 for
// 8 rows, Right adds hr and none for 8, and Full adds all four for 10. A condition in ON only
// decides the pairing: with e.sal > 220, employees 2 and 3 lose their partners but stay, and dev
// and ops appear unmatched. Without a condition, or where NATURAL finds no common name, all 6 * 5
// = 30 pairs come out.
INSTANTIATE_TEST_SUITE_P(Joins, CorpusTest, ::testing::ValuesIn(Joins), CaseName);

// --- grouping, ordering, DISTINCT and TOP -----------------------------------------------------------

const TCorpusCase Grouping[] = {
    {"GroupBy",
     "SELECT dept, COUNT(*), SUM(sal) FROM emp GROUP BY dept",
     {{Null, "1", "100"}, {"10", "2", "550"}, {"20", "2", "400"}, {"30", "1", Null}}},
    {"Having",
     "SELECT dept, COUNT(sal) FROM emp GROUP BY dept HAVING COUNT(*) > 1 ORDER BY 1",
     {{"10", "2"}, {"20", "2"}}},
    {"HavingOnASum", "SELECT dept FROM emp GROUP BY dept HAVING SUM(sal) >= 400", Numbers({10, 20})},
    {"Aggregates",
     "SELECT COUNT(*), COUNT(dept), COUNT(sal), MIN(sal), MAX(sal), SUM(sal) FROM emp",
     {{"6", "5", "5", "100", "300", "1050"}}},
    {"AggregatesOfNoRows",
     "SELECT MAX(sal), SUM(sal), AVG(sal), COUNT(sal) FROM emp WHERE id > 100",
     {{Null, Null, Null, "0"}}},
    {"ComputedOverGroups",
     "SELECT dept, SUM(sal) * 2 + COUNT(*) FROM emp WHERE dept IS NOT NULL GROUP BY dept",
     {{"10", "1102"}, {"20", "802"}, {"30", Null}}},
    {"OrderByAlias",
     "SELECT name, sal AS s FROM emp WHERE sal > 150 ORDER BY s DESC, name",
     {{"ann", "300"}, {"fay", "250"}, {"bob", "200"}, {"cid", "200"}}},
    {"CountOfNoRows", "SELECT COUNT(*) FROM emp WHERE id > 100", {{"0"}}},
    {"GroupOfNoRows", "SELECT dept, COUNT(*) FROM emp WHERE id > 100 GROUP BY dept", {}},
    {"OrderByNumbers",
     "SELECT name, dept FROM emp WHERE dept IS NOT NULL ORDER BY 2 DESC, 1",
     {{"eve", "30"}, {"bob", "20"}, {"cid", "20"}, {"ann", "10"}, {"fay", "10"}}},
    {"OrderByName", "SELECT id FROM emp WHERE sal IS NOT NULL ORDER BY sal, id DESC",
     Numbers({4, 3, 2, 6, 1})},
    {"NullsSortFirst",
     "SELECT sal FROM emp ORDER BY 1",
     {{Null}, {"100"}, {"200"}, {"200"}, {"250"}, {"300"}}},
    {"NullsSortLastDescending",
     "SELECT dept, id FROM emp ORDER BY dept DESC, id",
     {{"30", "5"}, {"20", "2"}, {"20", "3"}, {"10", "1"}, {"10", "6"}, {Null, "4"}}},
    {"GroupByTwoColumns",
     "SELECT dept, sal, COUNT(*) FROM emp GROUP BY dept, sal",
     {{Null, "100", "1"}, {"10", "250", "1"}, {"10", "300", "1"}, {"20", "200", "2"}, {"30", Null, "1"}}},
    {"CountDistinct",
     "SELECT COUNT DISTINCT (dept), SUM DISTINCT (sal) FROM emp",
     {{"3", "850"}},
     "SELECT COUNT(DISTINCT dept), SUM(DISTINCT sal) FROM emp"},
    {"CountDistinctPerGroup",
     "SELECT dept, COUNT DISTINCT (sal), COUNT(sal) FROM emp GROUP BY dept",
     {{Null, "1", "1"}, {"10", "2", "2"}, {"20", "1", "2"}, {"30", "0", "0"}},
     "SELECT dept, COUNT(DISTINCT sal), COUNT(sal) FROM emp GROUP BY dept"},
    {"Distinct", "SELECT DISTINCT dept FROM emp", {{Null}, {"10"}, {"20"}, {"30"}}},
    {"DistinctPairs", "SELECT DISTINCT dept, sal FROM emp WHERE dept = 20", {{"20", "200"}}},
    {"Top", "SELECT TOP 2 id FROM emp ORDER BY id DESC", Numbers({6, 5}),
     "SELECT id FROM emp ORDER BY id DESC LIMIT 2"},
    {"TopFrom", "SELECT TOP 2, 3 id FROM emp ORDER BY id", Numbers({3, 4}),
     "SELECT id FROM emp ORDER BY id LIMIT 2 OFFSET 2"},
    {"TopPastTheEnd", "SELECT TOP 5, 5 id FROM emp ORDER BY id", Numbers({5, 6}),
     "SELECT id FROM emp ORDER BY id LIMIT 5 OFFSET 4"},
    {"Expressions",
     "SELECT id * 10 + 1, name || '!' FROM emp WHERE id < 3 ORDER BY 1",
     {{"11", "ann!"}, {"21", "bob!"}}},
    {"GroupOrderedByAnAggregate",
     "SELECT dept, SUM(sal) AS total FROM emp GROUP BY dept ORDER BY 2 DESC, 1",
     {{"10", "550"}, {"20", "400"}, {Null, "100"}, {"30", Null}},
     nullptr},
    {"HavingWithoutGroupBy", "SELECT COUNT(*) FROM emp HAVING COUNT(*) > 5", {{"6"}}},
    {"DistinctOrdered", "SELECT DISTINCT sal FROM emp WHERE sal IS NOT NULL ORDER BY 1 DESC",
     Numbers({300, 250, 200, 100})},
    {"Predicates",
     "SELECT id FROM emp WHERE sal BETWEEN 150 AND 260 AND name LIKE '%a%' OR dept IN (30, NULL)",
     Numbers({5, 6})},
    {"Case",
     "SELECT id, CASE WHEN sal >= 250 THEN 'high' WHEN sal IS NULL THEN 'none' ELSE 'low' END FROM emp",
     {{"1", "high"}, {"2", "low"}, {"3", "low"}, {"4", "low"}, {"5", "none"}, {"6", "high"}}},
    {"Coalesce",
     "SELECT id, COALESCE(dept, sal, 0) FROM emp WHERE id IN (4, 5)",
     {{"4", "100"}, {"5", "30"}}},
    {"QualifiedAndAliasedRepeat",
     "SELECT emp.id, id AS other FROM emp WHERE id < 3 ORDER BY 1",
     {{"1", "1"}, {"2", "2"}}},
    // Text columns end at their terminator for every function, in the select list and in conditions.
    {"TextFunctionsOfColumns",
     "SELECT id, LENGTH(name), LENGTH(name || '!'), LENGTH(UPPER(name)), LENGTH(TRIM(name)), name || '|' "
     "FROM emp WHERE id < 3",
     {{"1", "3", "4", "3", "3", "ann|"}, {"2", "3", "4", "3", "3", "bob|"}}},
    {"SubstringAndPosOfAColumn",
     "SELECT SUBSTRING(name FROM 2) || '|', LENGTH(SUBSTRING(name FROM 2)), POS('n', name) FROM emp "
     "WHERE id = 1",
     {{"nn|", "2", "2"}},
     "SELECT substr(name, 2) || '|', LENGTH(substr(name, 2)), instr(name, 'n') FROM emp WHERE id = 1"},
    {"TextFunctionsThroughAJoinAndADerivedTable",
     "SELECT LENGTH(s.x), LENGTH(d.dname || s.x) FROM (SELECT name AS x, dept FROM emp) s JOIN depts d "
     "ON s.dept = d.dept WHERE s.x = 'ann'",
     {{"3", "8"}}},
    {"TextFunctionsInATableCondition",
     "SELECT id FROM emp WHERE LENGTH(name) = 3 AND name || '!' = 'ann!' AND LENGTH(SUBSTRING(name FROM 2)) "
     "= 2",
     Numbers({1}),
     "SELECT id FROM emp WHERE LENGTH(name) = 3 AND name || '!' = 'ann!' AND LENGTH(substr(name, 2)) = 2"},
    {"TextFunctionsInConditions",
     "SELECT e.id FROM emp e JOIN depts d ON e.dept = d.dept WHERE LENGTH(e.name || d.dname) = 6 AND "
     "LENGTH(e.name) = 3",
     Numbers({2, 2, 3, 3})},
    {"SameNameFromTwoTables",
     "SELECT e.id, e.dept, d.dept FROM emp e JOIN depts d ON e.sal / 10 = d.dept ORDER BY 1, 3",
     {{"2", "20", "20"}, {"2", "20", "20"}, {"3", "20", "20"}, {"3", "20", "20"}, {"4", Null, "10"}}},
};
// In "TOP 2, 3" the second number is the first row wanted, counted from one, so ids 3 and 4 come
// out and SQLite's text says OFFSET 2. "TOP 5, 5" finds only rows 5 and 6 of six and is no error.
// NULL keys form one group of their own. A SUM over nothing but NULLs is NULL while COUNT of the
// column is 0, as dept 30 shows, and an aggregate without GROUP BY gives one row even when no row
// matched. DISTINCT inside an aggregate counts the doubled salary 200 once: 300 + 200 + 100 + 250
// = 850, against 1050 without it.
INSTANTIATE_TEST_SUITE_P(Grouping, CorpusTest, ::testing::ValuesIn(Grouping), CaseName);

// --- set operations ---------------------------------------------------------------------------------

const TCorpusCase SetOperations[] = {
    {"Union",
     "SELECT n FROM nums UNION SELECT dept FROM emp",
     {{Null}, {"1"}, {"2"}, {"3"}, {"10"}, {"20"}, {"30"}}},
    {"UnionOrdered", "SELECT n FROM nums WHERE n > 1 UNION SELECT dept FROM emp WHERE dept > 10 ORDER BY 1",
     Numbers({2, 3, 20, 30})},
    {"UnionAll",
     "SELECT n FROM nums UNION ALL SELECT dept FROM depts",
     {{"1"}, {"2"}, {"2"}, {"3"}, {Null}, {"10"}, {"20"}, {"20"}, {"40"}, {Null}}},
    {"Intersect", "SELECT dept FROM emp INTERSECT SELECT dept FROM depts", {{Null}, {"10"}, {"20"}}},
    {"Except", "SELECT dept FROM depts EXCEPT SELECT dept FROM emp", {{"40"}}},
    {"Minus",
     "SELECT dept FROM emp MINUS SELECT dept FROM depts",
     {{"30"}},
     "SELECT dept FROM emp EXCEPT SELECT dept FROM depts"},
    // With ALL every left row equal to some right row is kept (INTERSECT) or to none (EXCEPT), as often
    // as it occurs on the left: SQLite has neither form.
    {"IntersectAll",
     "SELECT dept FROM emp INTERSECT ALL SELECT dept FROM depts",
     {{Null}, {"10"}, {"10"}, {"20"}, {"20"}},
     nullptr},
    {"ExceptAll", "SELECT dept FROM emp EXCEPT ALL SELECT dept FROM depts", {{"30"}}, nullptr},
    {"Corresponding",
     "SELECT id, dept FROM emp WHERE id < 3 UNION CORRESPONDING SELECT dname, dept FROM depts",
     {{Null}, {"10"}, {"20"}, {"40"}},
     "SELECT dept FROM emp WHERE id < 3 UNION SELECT dept FROM depts"},
    {"CorrespondingBy",
     "SELECT id, dept, sal FROM emp WHERE id < 4 UNION ALL CORRESPONDING BY (dept) SELECT dept, dname FROM "
     "depts "
     "WHERE dept = 40",
     {{"10"}, {"20"}, {"20"}, {"40"}},
     "SELECT dept FROM emp WHERE id < 4 UNION ALL SELECT dept FROM depts WHERE dept = 40"},
    // An input's alias that names another column of its table: the alias's column is compared.
    {"ExceptOfAnAliasNamingAnotherColumn", "SELECT dept AS id FROM emp EXCEPT SELECT dept FROM depts",
     Numbers({30})},
    {"IntersectOfAnAliasNamingAnotherColumn",
     "SELECT sal AS dept FROM emp INTERSECT SELECT n * 100 FROM nums",
     {{Null}, {"100"}, {"200"}, {"300"}}},
    {"ExceptWithTheAliasOnTheRight", "SELECT dept FROM depts EXCEPT SELECT sal AS dept FROM emp",
     Numbers({10, 20, 40})},
    {"ExceptOfAnAliasOverAJoin",
     "SELECT e.dept AS id FROM emp e JOIN depts d ON e.dept = d.dept EXCEPT SELECT n * 20 FROM nums",
     Numbers({10})},
    {"IntersectBindsFirst",
     "SELECT n FROM nums UNION SELECT dept FROM emp INTERSECT SELECT dept FROM depts WHERE dept > 10",
     {{Null}, {"1"}, {"2"}, {"3"}, {"20"}},
     "SELECT n FROM nums UNION SELECT * FROM (SELECT dept FROM emp INTERSECT SELECT dept FROM depts "
     "WHERE dept > 10)"},
};
// Unlike a join, set operations treat two NULLs as equal, so NULL is in the Intersect result and
// not in the Except one. CORRESPONDING compares only the columns whose names both sides share,
// here dept, wherever they stand in the lists. INTERSECT binds tighter than UNION: the right pair
// gives 20, and the union with nums adds 1, 2, 3 and NULL. Working from left to right would leave
// 20 alone. SQLite does work from left to right, so its text puts the INTERSECT into a derived
// table.
INSTANTIATE_TEST_SUITE_P(SetOperations, CorpusTest, ::testing::ValuesIn(SetOperations), CaseName);

// --- subqueries -------------------------------------------------------------------------------------

const TCorpusCase Subqueries[] = {
    {"Scalar", "SELECT id FROM emp WHERE sal = (SELECT MAX(sal) FROM emp)", Numbers({1})},
    {"ScalarInTheSelectList",
     "SELECT id, sal - (SELECT MIN(sal) FROM emp) FROM emp WHERE id < 3",
     {{"1", "200"}, {"2", "100"}}},
    {"CorrelatedScalar",
     "SELECT e.id, (SELECT COUNT(*) FROM depts d WHERE d.dept = e.dept) FROM emp e",
     {{"1", "1"}, {"2", "2"}, {"3", "2"}, {"4", "0"}, {"5", "0"}, {"6", "1"}}},
    {"CorrelatedScalarWithNoRowIsNull",
     "SELECT d.dname, (SELECT e.name FROM emp e WHERE e.dept = d.dept AND e.sal > 260) FROM depts d",
     {{"sales", "ann"}, {"dev", Null}, {"ops", Null}, {"hr", Null}, {"none", Null}}},
    {"CorrelatedComparisonWithNoRowIsUnknown",
     "SELECT e.id FROM emp e WHERE e.sal > (SELECT x.sal FROM emp x WHERE x.id = e.id + 1)", Numbers({1, 3})},
    {"CorrelatedRowWithNoRowIsNull",
     "SELECT e.id FROM emp e WHERE (SELECT x.name FROM emp x WHERE x.id = e.id + 4) IS NULL",
     Numbers({3, 4, 5, 6})},
    {"In", "SELECT id FROM emp WHERE dept IN (SELECT dept FROM depts)", Numbers({1, 2, 3, 6})},
    {"NestedCorrelated",
     "SELECT d.dname FROM depts d WHERE EXISTS (SELECT * FROM emp e WHERE e.dept = d.dept AND e.sal = "
     "(SELECT MAX(x.sal) FROM emp x WHERE x.dept = e.dept))",
     {{"sales"}, {"dev"}, {"ops"}}},
    {"ExistsInTheSelectList",
     "SELECT d.dname, CASE WHEN EXISTS (SELECT * FROM emp e WHERE e.dept = d.dept) THEN 1 ELSE 0 END FROM "
     "depts d",
     {{"sales", "1"}, {"dev", "1"}, {"ops", "1"}, {"hr", "0"}, {"none", "0"}}},
    {"NotIn", "SELECT id FROM emp WHERE dept NOT IN (SELECT dept FROM depts WHERE dept IS NOT NULL)",
     Numbers({5})},
    {"CorrelatedIn", "SELECT id FROM emp e WHERE e.sal IN (SELECT sal FROM emp x WHERE x.id <> e.id)",
     Numbers({2, 3})},
    {"Exists",
     "SELECT dname FROM depts d WHERE EXISTS (SELECT * FROM emp e WHERE e.dept = d.dept)",
     {{"sales"}, {"dev"}, {"ops"}}},
    {"NotExists",
     "SELECT dname FROM depts d WHERE NOT EXISTS (SELECT id FROM emp e WHERE e.dept = d.dept)",
     {{"hr"}, {"none"}}},
    {"GreaterThanAll", "SELECT id FROM emp WHERE sal > ALL (SELECT sal FROM emp WHERE dept = 20)",
     Numbers({1, 6}), "SELECT id FROM emp WHERE sal > (SELECT MAX(sal) FROM emp WHERE dept = 20)"},
    {"NullIsNotGreaterThanAll", "SELECT id FROM emp WHERE sal > ALL (SELECT sal FROM emp WHERE id = 4)",
     Numbers({1, 2, 3, 6}), "SELECT id FROM emp WHERE sal > (SELECT sal FROM emp WHERE id = 4)"},
    {"NullIsNotLessThanAny", "SELECT id FROM emp WHERE sal < ANY (SELECT sal FROM emp)",
     Numbers({2, 3, 4, 6}), "SELECT id FROM emp WHERE sal < (SELECT MAX(sal) FROM emp)"},
    {"LessThanAny", "SELECT id FROM emp WHERE sal < ANY (SELECT sal FROM emp WHERE dept = 10)",
     Numbers({2, 3, 4, 6}), "SELECT id FROM emp WHERE sal < (SELECT MAX(sal) FROM emp WHERE dept = 10)"},
    {"EqualsSome", "SELECT id FROM emp WHERE dept = SOME (SELECT dept FROM depts WHERE dname > 'o')",
     Numbers({1, 2, 3, 6}), "SELECT id FROM emp WHERE dept IN (SELECT dept FROM depts WHERE dname > 'o')"},
    {"CorrelatedAll",
     "SELECT id FROM emp e WHERE e.sal >= ALL (SELECT x.sal FROM emp x WHERE x.dept = e.dept) AND e.dept > 0",
     Numbers({1, 2, 3}), nullptr},
    {"InTheHaving", "SELECT dept FROM emp GROUP BY dept HAVING MAX(sal) > (SELECT AVG(sal) FROM emp)",
     Numbers({10})},
};
// A correlated scalar subquery without a row gives NULL: employee 6 looks for id 7, the comparison
// is unknown and the row is left out. The uncorrelated form raises error 20249 instead, as the
// error test below shows. NOT IN gives only 5, because dan's NULL dept is unknown and not
// "absent". SQLite has no ALL or ANY, so "> ALL" is written as greater than the MAX and "< ANY" as
// less than the MAX. InTheHaving compares with an average of 1050 / 5 = 210, since AVG passes over
// the NULL salary; only dept 10, with 300, is above it.
INSTANTIATE_TEST_SUITE_P(Subqueries, CorpusTest, ::testing::ValuesIn(Subqueries), CaseName);

// --- data changes and SELECT INTO -------------------------------------------------------------------

const TCorpusCase Changes[] = {
    {"InsertValues",
     "INSERT INTO nums VALUES (7), (NULL), (2 * 4); SELECT n FROM nums",
     {{"1"}, {"2"}, {"2"}, {"3"}, {Null}, {"7"}, {Null}, {"8"}}},
    {"InsertColumns",
     "INSERT INTO depts (dname) VALUES ('law'); SELECT dept, dname FROM depts WHERE dname = 'law'",
     {{Null, "law"}}},
    {"InsertSelect",
     "INSERT INTO nums SELECT dept FROM depts WHERE dept > 15; SELECT n FROM nums WHERE n > 3",
     Numbers({20, 20, 40})},
    {"InsertSelectOfItself",
     "INSERT INTO nums SELECT n + 10 FROM nums; SELECT COUNT(*), COUNT(n) FROM nums",
     {{"10", "8"}}},
    {"Update",
     "UPDATE emp SET sal = sal + 1, dept = 50 WHERE dept = 20; SELECT id, dept, sal FROM emp ORDER BY id",
     {{"1", "10", "300"},
      {"2", "50", "201"},
      {"3", "50", "201"},
      {"4", Null, "100"},
      {"5", "30", Null},
      {"6", "10", "250"}}},
    {"UpdateToNull", "UPDATE emp SET sal = NULL WHERE sal < 250; SELECT id FROM emp WHERE sal IS NULL",
     Numbers({2, 3, 4, 5})},
    {"UpdateSwaps",
     "UPDATE emp SET dept = sal, sal = dept WHERE id = 1; SELECT dept, sal FROM emp WHERE id = 1",
     {{"300", "10"}}},
    {"UpdateFromASubquery",
     "UPDATE emp SET sal = (SELECT MAX(sal) FROM emp) WHERE sal IS NULL; SELECT sal FROM emp WHERE id = 5",
     {{"300"}}},
    {"Delete", "DELETE FROM emp WHERE dept IS NULL OR sal IS NULL; SELECT id FROM emp",
     Numbers({1, 2, 3, 6})},
    {"DeleteWithASubquery",
     "DELETE FROM emp WHERE dept IN (SELECT dept FROM depts WHERE dname = 'dev'); SELECT id FROM emp",
     Numbers({1, 4, 5, 6})},
    {"UpdateCorrelated",
     "UPDATE emp SET sal = (SELECT COUNT(*) FROM depts d WHERE d.dept = emp.dept) WHERE dept IS NOT NULL;\n"
     "SELECT id, sal FROM emp ORDER BY id",
     {{"1", "1"}, {"2", "2"}, {"3", "2"}, {"4", "100"}, {"5", "0"}, {"6", "1"}}},
    {"DeleteCorrelated",
     "DELETE FROM depts WHERE NOT EXISTS (SELECT * FROM emp WHERE emp.dept = depts.dept); SELECT dname FROM "
     "depts",
     {{"sales"}, {"dev"}, {"ops"}}},
    {"InsertUnion",
     "INSERT INTO nums SELECT * FROM (SELECT dept FROM emp UNION SELECT dept FROM depts) s;\n"
     "SELECT n FROM nums WHERE n > 3",
     Numbers({10, 20, 30, 40})},
    {"DeleteAll", "DELETE FROM nums; SELECT COUNT(*) FROM nums", {{"0"}}},
    {"SelectInto",
     "SELECT id, name INTO r1 FROM emp WHERE dept = 20; SELECT * FROM r1",
     {{"2", "bob"}, {"3", "cid"}},
     "CREATE TABLE r1 AS SELECT id, name FROM emp WHERE dept = 20; SELECT * FROM r1"},
    {"SelectStarInto",
     "SELECT * INTO r2 FROM nums; SELECT n FROM r2",
     {{"1"}, {"2"}, {"2"}, {"3"}, {Null}},
     "CREATE TABLE r2 AS SELECT * FROM nums; SELECT n FROM r2"},
    {"SelectIntoMemory",
     "SELECT dept, COUNT(*) AS c INTO MEMORY corpus_m1 FROM emp GROUP BY dept;\n"
     "SELECT dept, c FROM MEMORY corpus_m1 WHERE c > 1",
     {{"10", "2"}, {"20", "2"}},
     nullptr},
    {"SelectIntoMemoryImmediate",
     "SELECT id * 2 AS x INTO MEMORY IMMEDIATE corpus_m2 FROM emp WHERE id < 3;\n"
     "SELECT x FROM MEMORY corpus_m2",
     Numbers({2, 4}), nullptr},
};
// A statement reads its source as it was at the start. InsertSelectOfItself turns 5 rows into 10,
// of which 4 + 4 = 8 are not NULL, and does not go on to copy its own new rows. UpdateSwaps turns
// 10 and 300 into 300 and 10, because both values are computed from the old row before either is
// stored. DeleteCorrelated removes 'none' along with 'hr', as a NULL dept equals nothing. SQLite
// has no SELECT INTO, so its text uses CREATE TABLE AS, and the two cases with in-memory tables
// are checked against the expected rows alone.
INSTANTIATE_TEST_SUITE_P(Changes, CorpusTest, ::testing::ValuesIn(Changes), CaseName);

// --- definitions and transactions -------------------------------------------------------------------

const TCorpusCase Definitions[] = {
    {"CreateTable",
     "CREATE TABLE c1 (a INTEGER, b VARCHAR(5)); INSERT INTO c1 VALUES (1, 'x'); SELECT * FROM c1",
     {{"1", "x"}}},
    {"AlterAdd",
     "ALTER TABLE nums ADD (m INTEGER); UPDATE nums SET m = n * 2; SELECT n, m FROM nums",
     {{"1", "2"}, {"2", "4"}, {"2", "4"}, {"3", "6"}, {Null, Null}},
     "ALTER TABLE nums ADD COLUMN m INTEGER; UPDATE nums SET m = n * 2; SELECT n, m FROM nums"},
    {"AlterDrop",
     "ALTER TABLE emp DROP COLUMN sal; SELECT * FROM emp WHERE id < 3",
     {{"1", "ann", "10"}, {"2", "bob", "20"}}},
    {"DropAndCreateAgain", "DROP TABLE nums; CREATE TABLE nums (x INTEGER); SELECT * FROM nums", {}},
    {"Truncate",
     "TRUNCATE TABLE emp; SELECT COUNT(*) FROM emp",
     {{"0"}},
     "DELETE FROM emp; SELECT COUNT(*) FROM emp"},
    {"Rename", "RENAME TABLE nums TO nums2; SELECT n FROM nums2 WHERE n > 1", Numbers({2, 2, 3}),
     "ALTER TABLE nums RENAME TO nums2; SELECT n FROM nums2 WHERE n > 1"},
    {"CreateIndex", "CREATE INDEX ix ON emp (dept); SELECT id FROM emp WHERE dept = 20 ORDER BY id",
     Numbers({2, 3})},
    {"DropIndex", "CREATE INDEX ix ON emp (dept); DROP INDEX emp.ix; SELECT id FROM emp WHERE dept = 10",
     Numbers({1, 6}), "CREATE INDEX ix ON emp (dept); DROP INDEX ix; SELECT id FROM emp WHERE dept = 10"},
    {"RollbackUndoes",
     "START TRANSACTION; DELETE FROM emp WHERE id > 2; UPDATE emp SET sal = 0; INSERT INTO emp (id) VALUES "
     "(9);\n"
     "ROLLBACK; SELECT id, sal FROM emp ORDER BY id",
     {{"1", "300"}, {"2", "200"}, {"3", "200"}, {"4", "100"}, {"5", Null}, {"6", "250"}},
     "BEGIN; DELETE FROM emp WHERE id > 2; UPDATE emp SET sal = 0; INSERT INTO emp (id) VALUES (9);\n"
     "ROLLBACK; SELECT id, sal FROM emp ORDER BY id"},
    {"RollbackUndoesACopyAndANewRowsChange",
     "START TRANSACTION; INSERT INTO nums SELECT n + 10 FROM nums; INSERT INTO nums VALUES (7);\n"
     "UPDATE nums SET n = 70 WHERE n = 7; DELETE FROM nums WHERE n = 2; ROLLBACK; SELECT n FROM nums",
     {{"1"}, {"2"}, {"2"}, {"3"}, {Null}},
     "BEGIN; INSERT INTO nums SELECT n + 10 FROM nums; INSERT INTO nums VALUES (7);\n"
     "UPDATE nums SET n = 70 WHERE n = 7; DELETE FROM nums WHERE n = 2; ROLLBACK; SELECT n FROM nums"},
    {"RollbackUndoesATruncate",
     "START TRANSACTION; TRUNCATE TABLE nums; ROLLBACK; SELECT COUNT(*) FROM nums",
     {{"5"}},
     "BEGIN; DELETE FROM nums; ROLLBACK; SELECT COUNT(*) FROM nums"},
    {"CommitKeeps",
     "START TRANSACTION; UPDATE emp SET sal = 1 WHERE sal IS NULL; COMMIT; SELECT SUM(sal) FROM emp",
     {{"1051"}},
     "BEGIN; UPDATE emp SET sal = 1 WHERE sal IS NULL; COMMIT; SELECT SUM(sal) FROM emp"},
};
// The rollback cases mix several kinds of change in one transaction, so that undoing only some of
// them shows. RollbackUndoes deletes four rows, sets the rest to 0 and inserts id 9, and still all
// six salaries must be back. The next one also changes a row that the same transaction inserted, 7
// to 70, and neither value may remain. A truncated table gets its 5 rows back as well. CommitKeeps
// is the counterpart: the NULL salary becomes 1 and the sum goes from 1050 to 1051. SQLite's texts
// say BEGIN, and DELETE for TRUNCATE.
INSTANTIATE_TEST_SUITE_P(Definitions, CorpusTest, ::testing::ValuesIn(Definitions), CaseName);

// A derived table in a join shows its select list under its own names.
TEST_F(CorpusFixture, ADerivedTableShowsItsSelectList) {
    // Starts with a space because it is appended directly to each select list below.
    const char *join = " FROM (SELECT id AS x FROM emp WHERE id < 3) d JOIN depts u ON d.x * 10 = u.dept";
    // The derived table gives only x: neither id, the column behind it, nor the other columns of
    // emp may show. With "*" the columns of depts follow in their own order, and "d.*" stops after
    // the derived table's.
    for (const auto &[select, names] : {std::pair{"SELECT *", std::vector<AnsiString>{"x", "dept", "dname"}},
                                        std::pair{"SELECT d.*", std::vector<AnsiString>{"x"}}}) {
        // The rows are not looked at here, as StarOverADerivedTable covers them. The call is
        // needed because it opens the result whose columns are read next.
        Query(AnsiString(select) + join);
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        // ASSERT is possible here, unlike in Query, since a test body returns nothing. It has to
        // stop the test, because the next line follows the pointer.
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(ColumnNames(*query->GetResultTable()), names) << select;
    }
}

// --- errors -----------------------------------------------------------------------------------------

TEST_F(CorpusFixture, StatementsThatFailSayWhyWithTheirCode) {
    // Each entry gives a statement, its error code and the whole message, line ends and positions
    // included. Lines and columns count from one: in the second line of "(SELECT FROM depts)",
    // after two spaces, FROM starts at column 11. When the text ends too soon, the position is
    // that of the last token, so "SELECT id FROM emp WHERE" reports column 20, where WHERE starts.
    // An error wrapped in another keeps both codes, the inner one first, as 10028 and 10303 for
    // the table that is not found. A statement that takes a new path to failure needs its own
    // entry.
    ExpectErrors({
        {"SELECT dept FROM emp JOIN depts ON emp.id = depts.dept", 10313,
         "Ambiguous field reference to 'dept' - Native error: 10313"},
        {"SELECT nosuch FROM emp", 30197, "Field 'nosuch' not found - Native error: 30197"},
        {"SELECT id FROM emp e JOIN depts d USING (nosuch)", 10331,
         "Invalid field for join operation. Table name = 'e', FieldName = 'nosuch', i = 0, FieldExists = 0"
         " - Native error: 10331"},
        {"SELECT id FROM emp GROUP BY nosuch", 30197, "Field 'nosuch' not found - Native error: 30197"},
        {"SELECT id FROM emp WHERE EXISTS (SELECT * FROM nosuch)", 10303,
         "Error on opening table \"nosuch\" (InMemory = 0) in SQL query: Table not found, table name = nosuch"
         " - Native error: 10028 - Native error: 10303"},
        {"SELECT id FROM emp WHERE id IN (SELECT id, dept FROM emp)", 20246,
         "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
        {"SELECT id FROM emp WHERE sal > ALL (SELECT id, dept FROM emp)", 20246,
         "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
        {"SELECT id FROM emp WHERE id = (SELECT id FROM emp WHERE id > 100)", 20249,
         "Subquery must have one row, but it contains 0 rows - Native error: 20249"},
        {"SELECT id FROM emp e WHERE e.id = (SELECT x.id FROM emp x WHERE x.dept = e.dept)", 20247,
         "Subquery must have only one row - Native error: 20247"},
        {"SELECT id, name FROM emp UNION SELECT dept FROM depts", 10338,
         "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10338"},
        {"SELECT id FROM emp UNION CORRESPONDING SELECT dname FROM depts", 10339,
         "Empty field list, item count = 0 - Native error: 10339"},
        {"SELECT id\nFROM emp\nWHERE id = = 2", 20260,
         "End of SQL command expected, but '=' found at line 3, column 10 - Native error: 20260"},
        {"SELECT id FROM emp WHERE id IN\n  (SELECT FROM depts)", 30160,
         "Expression expected, but 'FROM' found at line 2, column 11 - Native error: 30160"},
        {"INSERT INTO nums VALUES (1),\n  (2", 30059,
         "Missing symbol ')' at line 2, column 3 - Native error: 30059"},
        // At the very end of a text the last token is named.
        {"SELECT id FROM emp WHERE", 30118,
         "Unexpected end of SQL command found at line 1, column 20 - Native error: 30118"},
        {"SELECT id\nFROM emp\n  WHERE", 30118,
         "Unexpected end of SQL command found at line 3, column 3 - Native error: 30118"},
        {"UPDATE emp SET (sal, dept) =", 30497,
         "Unexpected end of SQL command found at line 1, column 28 - Native error: 30497"},
        // An INTO database that no database component bears is named, whatever the root.
        {"SELECT id INTO other.t FROM emp", 10403,
         "Error importing table. Cannot copy data due to error: Database 'other' not found\r\n"
         " - Native error: 10403"},
        {"SELECT id + 1 INTO other.t FROM emp WHERE id > 2", 10403,
         "Error importing table. Cannot copy data due to error: Database 'other' not found\r\n"
         " - Native error: 10403"},
        {"UPDATE emp SET id = 'abc' WHERE id = 1", 30051,
         "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
    });
    // A column the table lacks (the platform's own error); a query wider than the table.
    EXPECT_EQ(ErrorTextOf([&] { Run("INSERT INTO emp (id, nosuch) VALUES (1, 2)"); }),
              "Field 'nosuch' not found");
    // The numbers compare the one column of nums with the two selected. The position is that of
    // the SELECT, column 18, and not of the table's name.
    EXPECT_EQ(ErrorTextOf([&] { Run("INSERT INTO nums SELECT id, name FROM emp"); }),
              "Number of field names does not equal the number of field values: 1 <> 2. Found at line 1, "
              "column 18 - Native error: 20259");
    // Five is the number of rows the fixture loads. The list above also holds an INSERT into nums
    // whose first row is complete and whose second breaks off, so the count shows too that a text
    // with a syntax error inserts nothing.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM nums"), TRows{{"5"}});             // the failed copy added nothing
    // Row 1 is the one the UPDATE with 'abc' picked. It is looked up by name, because its id is
    // the value that the failed cast could have damaged.
    EXPECT_EQ(Query("SELECT id FROM emp WHERE name = 'ann'"), Numbers({1})); // the failed change kept the row
}

} // namespace
