// Statements whose answers once went wrong, each with the rows it must give (checked against SQLite
// too where it runs there): a condition over a derived set operation or join, ORDER BY by qualifier
// and by position over same-named columns, TOP over same-named columns, and a self-join with one
// side aliased.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Sqliteanswertest.h"

namespace {

// The rows are picked so that a wrong answer looks different from the right one. The v columns of
// o and i run in opposite orders over the same k, so sorting by the wrong qualifier reverses the
// result. Two k values of ri, 99 and 98, have no partner in ro and give null-extended rows in a
// RIGHT JOIN. The first two rows of tp both have k 11, so TOP 2 followed by k <> 11 leaves
// nothing, while testing the condition first would give ids 3 and 4. Table c stays empty, so the
// INSERT cases read back just what they inserted.
const char *const FixtureScript = "CREATE TABLE a (id INTEGER, n INTEGER);\n"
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
                                  "INSERT INTO t VALUES (1, 10), (2, 20), (3, 10);\n"
                                  "CREATE TABLE tp (id INTEGER, k INTEGER);\n"
                                  "INSERT INTO tp VALUES (1, 11), (2, 11), (3, 5), (4, 6)";

// Rows are compared in order under ORDER BY and as multisets otherwise.

const TCell Null = N();

// A macro rather than a constant, because the cases splice it between string literals that the
// compiler joins into one text. It ends without an alias; each use adds its own. Its rows are (1,
// 10), (2, 20), (11, 100), (12, null) and (13, 5), so n > 15 keeps one row from each input, ids 2
// and 11.
#define UNION_ALL_AB "(SELECT id, n FROM a UNION ALL SELECT id, n FROM b)"

// Each entry gives a name, the statement and its rows; an optional fourth member holds the same
// question in SQLite's dialect, or nullptr where SQLite is not asked. TOP n becomes LIMIT n, and
// TOP 2, 2 becomes LIMIT 2 OFFSET 1, since the second number counts the first row wanted from 1:
// tp rows 2 and 3 are kept and k <> 11 leaves id 3. The negated comparisons add OR n IS NULL for
// SQLite, where NOT over an unknown stays unknown and would drop id 12. Texts that change a table
// end with a SELECT that reads it back.
const TAnswerCase Cases[] = {
    // A condition over a derived set operation holds for the rows of both inputs.
    {"UnionAllUnqualified",
     "SELECT id, n FROM " UNION_ALL_AB " U WHERE n > 15",
     {{"2", "20"}, {"11", "100"}}},
    {"UnionAllQualified",
     "SELECT id, n FROM " UNION_ALL_AB " U WHERE U.n > 15",
     {{"2", "20"}, {"11", "100"}}},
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
    {"Intersect", "SELECT n FROM (SELECT n FROM b INTERSECT SELECT n * 10 FROM a) U WHERE n > 50", {{"100"}}},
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
    // A condition around a derived table with TOP holds for the rows the TOP keeps, never before it.
    {"ConditionAfterTop",
     "SELECT Z.id FROM (SELECT TOP 2 id, k FROM tp ORDER BY id) Z WHERE Z.k <> 11",
     {},
     "SELECT Z.id FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2) Z WHERE Z.k <> 11"},
    {"ConditionAfterTopKeepsItsRows",
     "SELECT Z.id FROM (SELECT TOP 2 id, k FROM tp ORDER BY id) Z WHERE Z.k = 11 ORDER BY Z.id",
     {{"1"}, {"2"}},
     "SELECT Z.id FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2) Z WHERE Z.k = 11 ORDER BY Z.id"},
    {"ConditionAfterTopUnordered",
     "SELECT Z.id FROM (SELECT TOP 2 id, k FROM tp) Z WHERE Z.k = 5",
     {},
     "SELECT Z.id FROM (SELECT id, k FROM tp LIMIT 2) Z WHERE Z.k = 5"},
    {"ConditionAfterTopWithSkip",
     "SELECT Z.id FROM (SELECT TOP 2, 2 id, k FROM tp ORDER BY id) Z WHERE Z.k <> 11",
     {{"3"}},
     "SELECT Z.id FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2 OFFSET 1) Z WHERE Z.k <> 11"},
    {"ConditionAfterTopOfAJoin",
     "SELECT Z.id FROM (SELECT TOP 2 tp.id, x.k FROM tp JOIN tp x ON tp.id = x.id ORDER BY tp.id) Z "
     "WHERE Z.k <> 11",
     {},
     "SELECT Z.id FROM (SELECT tp.id, x.k FROM tp JOIN tp x ON tp.id = x.id ORDER BY tp.id LIMIT 2) Z "
     "WHERE Z.k <> 11"},
    {"ConditionAfterTopJoinedOutside",
     "SELECT Z.id, a.n FROM (SELECT TOP 2 id, k FROM tp ORDER BY id) Z, a WHERE Z.id = a.id AND Z.k <> 11",
     {},
     "SELECT Z.id, a.n FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2) Z, a WHERE Z.id = a.id AND Z.k <> 11"},
    {"InsertFromConditionAfterTop",
     "INSERT INTO c SELECT Z.id, Z.k FROM (SELECT TOP 2 id, k FROM tp ORDER BY id) Z WHERE Z.k <> 11; "
     "SELECT id FROM c",
     {},
     "INSERT INTO c SELECT Z.id, Z.k FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2) Z WHERE Z.k <> 11; "
     "SELECT id FROM c"},
    {"DeleteThroughConditionAfterTop",
     "DELETE FROM tp WHERE id IN (SELECT Z.id FROM (SELECT TOP 2 id, k FROM tp ORDER BY id) Z "
     "WHERE Z.k <> 11); SELECT id FROM tp",
     {{"1"}, {"2"}, {"3"}, {"4"}},
     "DELETE FROM tp WHERE id IN (SELECT Z.id FROM (SELECT id, k FROM tp ORDER BY id LIMIT 2) Z "
     "WHERE Z.k <> 11); SELECT id FROM tp"},

    // NOT IN over a subquery that gives no row holds for every row, null or not.
    {"NotInEmptySubquery",
     "SELECT id FROM b WHERE n NOT IN (SELECT n FROM a WHERE id > 5)",
     {{"11"}, {"12"}, {"13"}}},
    {"InEmptySubquery", "SELECT id FROM b WHERE n IN (SELECT n FROM a WHERE id > 5)", {}},

    // A comparison that meets a null is false, never unknown: its negation holds.
    {"NegatedComparisonWithNull",
     "SELECT id FROM b WHERE NOT (n = 5)",
     {{"11"}, {"12"}},
     "SELECT id FROM b WHERE NOT (n = 5) OR n IS NULL"},
    {"NegatedOrderWithNull",
     "SELECT id FROM b WHERE NOT (n > 50)",
     {{"12"}, {"13"}},
     "SELECT id FROM b WHERE NOT (n > 50) OR n IS NULL"},
    {"NotEqualWithNull", "SELECT id FROM b WHERE n <> 5", {{"11"}}},

    // A derived table may show a column under the name of another column of its source.
    {"DerivedTableRenamesToAnotherColumnsName",
     "SELECT * FROM (SELECT id AS n, n AS k FROM a) d",
     {{"1", "10"}, {"2", "20"}}},
    {"DerivedTableRenamesToAnotherColumnsNameQualified",
     "SELECT d.k, d.n FROM (SELECT id AS n, n AS k FROM a) d WHERE d.n > 1",
     {{"20", "2"}}},
    {"ConditionNamesTheFieldAnotherColumnIsShownUnder",
     "SELECT a.n AS id, a.id AS m FROM a JOIN t ON a.id = t.n WHERE id > 1",
     {{"20", "2"}}},
    {"DerivedJoinSwapsTheNamesOfItsTables",
     "SELECT * FROM (SELECT id AS k, k AS id FROM a JOIN t ON a.id = t.n) d",
     {{"1", "10"}, {"2", "20"}}},
    {"RenamingDerivedTableInAJoin",
     "SELECT * FROM (SELECT id AS n, n AS k FROM a) d JOIN t ON d.n = t.n",
     {{"1", "10", "1", "10"}, {"2", "20", "2", "20"}}},
    {"DerivedJoinShowsAColumnUnderTheNameOfItsJoinField",
     "SELECT * FROM (SELECT a.id AS n, a.n AS id FROM a JOIN t ON a.id = t.n) d",
     {{"1", "10"}, {"2", "20"}}},
    {"DerivedJoinRenamesToAnotherColumnsName",
     "SELECT * FROM (SELECT a.n AS id, id AS m FROM a JOIN t ON a.id = t.n) d",
     {{"10", "1"}, {"20", "2"}}},
    // A table name still reaches its aliased table when nothing else answers to it.
    {"TableNameReachesAliasedTable", "SELECT t.n FROM t x WHERE t.k = 20", {{"2"}}, nullptr},
};

// gtest builds a new fixture object and calls SetUp for each entry of Cases, so the script runs
// again before every case, including those that insert or delete rows.
class AnswerTest : public SqliteAnswerTest, public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        // This override replaces the base's SetUp for gtest, so the base's part runs only because
        // it is called here; it comes before the script that builds on it.
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
    }
};

TEST_P(AnswerTest, GivesTheRightRows) {
    // The second argument asks for comparison in order. The search covers the whole text and is
    // case-sensitive, so an ORDER BY inside a derived table counts too: the four rows of
    // DeleteThroughConditionAfterTop are compared in order although its last SELECT has none. A
    // new case must write ORDER BY in capitals and with one space to be checked for order.
    ExpectAnswer(GetParam(), std::strstr(GetParam().Text, "ORDER BY") != nullptr);
}

// AnswerCaseName supplies the last part of each test's name. gtest wants these names to be unique
// within the suite and made of letters, digits and underscores, which a new entry in Cases has to
// respect.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, ::testing::ValuesIn(Cases), AnswerCaseName);

// Runs no shared script: each test makes the tables it needs through Run and states its rows by
// hand. One Rows overload prepares and reads a text in one go; the other reads a processor the
// test has prepared itself, which lets a test set parameters between runs.
class ValueAnswerTest : public ScriptTest {
protected:
    // Opens the statement already prepared in the processor and reads its result. It doesn't
    // prepare again, so repeated calls exercise one and the same prepared statement with whatever
    // parameter values are set at that moment.
    TRows Rows(TMRVLocalSQLProcessor &processor) {
        processor.OpenQuery();
        // The last command must be one that yields a cursor. The cast is to a reference, so any
        // other kind of command throws std::bad_cast and fails the test instead of leading to a
        // null pointer.
        return Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
    }
    // Works on the fixture's own Processor, and lets an error from either preparing or opening
    // pass through to the caller, which the cast test relies on to read its code.
    TRows Rows(const AnsiString &text) {
        Processor.PrepareStatement(text);
        return Rows(Processor);
    }
};

// A parameter compares by its value on either side of the column: no side wraps into the other's
// type, and a statement answers alike on every run, however it is kept.
TEST_F(ValueAnswerTest, AParameterComparesByItsValueOnEitherSide) {
    // The stored values share their bits with the parameters used below: 4294967295 has the 32
    // bits of a signed -1, and 65535 the 16 bits of a SMALLINT -1. Tables u and ux hold the same
    // rows, but ux has a unique index on w, so each comparison is asked both of a plain column and
    // of an indexed one.
    Run("CREATE TABLE h (id INTEGER, w TOLVANOR); INSERT INTO h VALUES (1, 4294967295);"
        "CREATE TABLE u (id INTEGER, w WORD); INSERT INTO u VALUES (1, 65535), (2, 1);"
        "CREATE TABLE ux (id INTEGER, w WORD); INSERT INTO ux VALUES (1, 65535), (2, 1);"
        "CREATE UNIQUE INDEX ux_w ON ux (w)");
    // Set is a function because a case fixes the parameter's type as well as its value. Expected
    // holds for u and ux alike, and for both orders of the operands.
    struct TCase {
        const char *Name;
        std::function<void(TMRVSQLParam &)> Set;
        TRows Expected;
    };
    // The first three values would equal 65535 if cut or wrapped to 16 unsigned bits, and would
    // then wrongly find id 1; compared by value they find nothing. The other three are values that
    // w really holds, given in the same or another integer type, and must find their row: 65535 is
    // id 1, and 1 is id 2.
    const TCase cases[] = {
        {"SMALLINT -1", [](TMRVSQLParam &p) { p.SetDataAsSignedInt16(-1); }, {}},
        {"SHORTINT -1", [](TMRVSQLParam &p) { p.SetDataAsSignedInt8(-1); }, {}},
        {"TOLVANOR 4294967295", [](TMRVSQLParam &p) { p.SetDataAsUnsignedInt32(4294967295u); }, {}},
        {"INTEGER 65535", [](TMRVSQLParam &p) { p.SetDataAsSignedInt32(65535); }, {{"1"}}},
        {"WORD 65535", [](TMRVSQLParam &p) { p.SetDataAsUnsignedInt16(65535); }, {{"1"}}},
        {"SMALLINT 1", [](TMRVSQLParam &p) { p.SetDataAsSignedInt16(1); }, {{"2"}}},
    };
    for (const TCase &c : cases)
        for (const char *text : {"SELECT id FROM u WHERE :p = w", "SELECT id FROM u WHERE w = :p",
                                 "SELECT id FROM ux WHERE :p = w", "SELECT id FROM ux WHERE w = :p"}) {
            // A new processor for each pair of case and text, so no parameter type set for one
            // case is carried into the next.
            TMRVLocalSQLProcessor processor{&Owner};
            // The only parameter, named as the texts write it after the colon; it is the one that
            // index 0 reaches below.
            processor.Params.AddCreated().Name = "p";
            processor.PrepareStatement(text);
            // The statement is prepared once and opened four times, with the value set anew before
            // each run. An answer that changes once something is kept from an earlier run fails
            // here, and the message tells which run it was.
            for (int run = 1; run <= 4; ++run) {
                c.Set(processor.Params.GetValue(0));
                EXPECT_EQ(Rows(processor), c.Expected) << text << " with " << c.Name << ", run " << run;
            }
        }
    // The 32-bit counterpart: turning -1 into the column's unsigned type, or 4294967295 into the
    // parameter's signed one, would make the two equal. By value they differ, so every run must
    // give no rows.
    for (const char *text : {"SELECT id FROM h WHERE :p = w", "SELECT id FROM h WHERE w = :p"}) {
        TMRVLocalSQLProcessor processor{&Owner};
        processor.Params.AddCreated().Name = "p";
        processor.PrepareStatement(text);
        for (int run = 1; run <= 4; ++run) {
            processor.Params.GetValue(0).SetDataAsSignedInt16(-1);
            EXPECT_EQ(Rows(processor), TRows{}) << text << ", run " << run;
        }
    }
    // Unlike above, one prepared DELETE serves several cases, so its parameter changes type
    // between runs: SMALLINT, SHORTINT, then TOLVANOR.
    for (const char *text : {"DELETE FROM u WHERE :p = w", "DELETE FROM u WHERE w = :p"}) {
        TMRVLocalSQLProcessor processor{&Owner};
        processor.Params.AddCreated().Name = "p";
        processor.PrepareStatement(text);
        // Only the cases that match nothing are run, because a DELETE that matched would take away
        // rows the later cases and the final check depend on.
        for (const TCase &c : cases)
            if (c.Expected.empty()) {
                c.Set(processor.Params.GetValue(0));
                processor.ExecuteQuery();
                EXPECT_EQ(processor.RowsAffected, 0) << text << " with " << c.Name;
            }
    }
    // Reads the table itself instead of relying on RowsAffected alone: both rows must still be
    // there. The rows are sorted first because the SELECT sets no order.
    EXPECT_EQ(Sorted(Rows("SELECT id FROM u")), (TRows{{"1"}, {"2"}}));
}

// A text cast to a 32-bit integer must be a number of its range; the unsigned 32-bit type takes the
// text of any value it holds.
TEST_F(ValueAnswerTest, ATextCastToAnIntegerMustFitIt) {
    // A single row, so that a SELECT made up of constants gives exactly one result row.
    Run("CREATE TABLE one (id INTEGER); INSERT INTO one VALUES (1)");
    // The first two texts lie one step outside the signed 32-bit range, at 2147483647 + 1 and
    // -2147483648 - 1. The third is far above SMALLINT's 32767, and its low 16 bits alone would
    // read as -1. Each must be refused with the error code rather than wrapped.
    for (const char *text :
         {"SELECT CAST('2147483648' AS INTEGER) FROM one", "SELECT CAST('-2147483649' AS INTEGER) FROM one",
          "SELECT CAST('4294967295' AS SMALLINT) FROM one"})
        EXPECT_EQ(ErrorCodeOf([&] { Rows(text); }), 30051) << text;
    // The limits themselves are accepted: the largest and smallest INTEGER and the largest
    // unsigned 32-bit value, each coming back with the digits it was written with.
    EXPECT_EQ(Rows("SELECT CAST('2147483647' AS INTEGER), CAST('-2147483648' AS INTEGER), "
                   "CAST('4294967295' AS TOLVANOR) FROM one"),
              (TRows{{"2147483647", "-2147483648", "4294967295"}}));
}

// A LARGEINT value goes into a CURRENCY column as the amount it is.
TEST_F(ValueAnswerTest, ALargeIntegerGoesIntoACurrencyColumn) {
    // 2147483648 is one more than an INTEGER can hold, so a passage through 32 signed bits would
    // turn it negative.
    Run("CREATE TABLE cu (id INTEGER, m CURRENCY); INSERT INTO cu VALUES (1, 2147483648)");
    EXPECT_EQ(Rows("SELECT m FROM cu"), (TRows{{"2147483648"}}));
}

} // namespace
