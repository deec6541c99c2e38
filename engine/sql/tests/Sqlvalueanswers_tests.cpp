// Statements whose answers once lost values or ended the process: a select list without a column over a
// derived set operation, a result column of two kinds (set operations, CASE, COALESCE), and UPDATE and
// DELETE whose subqueries read the table they change, on a single-user file, a multi-user one and in a
// transaction.
#include <gtest/gtest.h>

#include <cstring>

#include "Changemodes.h"
#include "Sqliteanswertest.h"

namespace {

// Expected rows hold this where the answer is NULL, as in NullAndDate and CaseDateAndNull.
const TCell Null = N();

// t(k) = 1, 2; c and tf take the rows of INSERT … SELECT.
const char *const ComputedFixture = "CREATE TABLE t (k INTEGER);\n"
                                    "INSERT INTO t VALUES (1), (2);\n"
                                    "CREATE TABLE c (a INTEGER, b INTEGER)";

// A macro and not a constant, because the cases join it to the literals around it at compile time.
// UNION drops duplicates, so X holds x = 1 and 2 and a constant selected over it must come back
// twice.
#define UNION_T "(SELECT k AS x FROM t UNION SELECT k FROM t) X"

// Columns computed over a derived set operation, none of its columns among them.
const TAnswerCase ComputedCases[] = {
    {"ConstantOnly", "SELECT 1 FROM (SELECT k FROM t UNION SELECT k FROM t) X", {{"1"}, {"1"}}},
    {"ConstantOverUnionAll",
     "SELECT 1 FROM (SELECT k FROM t UNION ALL SELECT k FROM t) X",
     {{"1"}, {"1"}, {"1"}, {"1"}}},
    {"ConstantOverIntersect", "SELECT 7 FROM (SELECT k FROM t INTERSECT SELECT k FROM t) X", {{"7"}, {"7"}}},
    {"ConstantOverExcept", "SELECT 7 FROM (SELECT k FROM t EXCEPT SELECT k + 1 FROM t) X", {{"7"}}},
    {"Sum", "SELECT x + 0 FROM " UNION_T, {{"1"}, {"2"}}},
    {"Negation", "SELECT -x FROM " UNION_T, {{"-1"}, {"-2"}}},
    {"ColumnBesideConstant", "SELECT x, 1 FROM " UNION_T, {{"1", "1"}, {"2", "1"}}},
    {"Exists", "SELECT k FROM t WHERE EXISTS (SELECT 1 FROM " UNION_T " WHERE X.x > t.k)", {{"1"}}},
    {"Insert", "INSERT INTO c SELECT 0, x FROM " UNION_T "; SELECT a, b FROM c", {{"0", "1"}, {"0", "2"}}},
};

// The fixture is built again for each case, so the rows that the Insert case puts into c do not
// reach another case.
class ComputedOverSetOperationTest : public SqliteAnswerTest,
                                     public ::testing::WithParamInterface<TAnswerCase> {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(ComputedFixture);
    }
};

// For the constant cases the number of rows is the real check. UNION and INTERSECT leave 2 rows
// and UNION ALL 4, while EXCEPT takes {2, 3} from {1, 2} and leaves 1.
TEST_P(ComputedOverSetOperationTest, GivesTheRightRows) {
    ExpectAnswer(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputedOverSetOperationTest, ::testing::ValuesIn(ComputedCases),
                         AnswerCaseName);

// w holds one row of every kind that meets another; ns is null, big an INTEGER beyond SINGLE's
// mantissa.
const char *const KindsFixture =
    "CREATE TABLE w (i INTEGER, ns SINGLE, big INTEGER, b BYTE, f FLOAT, sg SINGLE, "
    "c CURRENCY, d DATE, dt DATETIME, tm TIME, s3 VARCHAR(3), s12 VARCHAR(12));\n"
    "INSERT INTO w VALUES (2, NULL, 16777217, 7, 2.5, 1.5, 3.25, DATE '2024-01-15', "
    "TIMESTAMP '2024-01-15 10:20:30', TIME '10:20:30', 'abc', 'abcdefghijkl');\n"
    "CREATE TABLE tf (x FLOAT);\n"
    "CREATE TABLE ts (x VARCHAR(12))";

// A case either gives Expected with Code 0, or gives an error code with Expected empty; the one
// test body relies on this. Name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct TKindCase {
    const char *Name;
    const char *Text;
    TRows Expected;
    Integer Code = 0; // the error that refuses the statement
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TKindCase. Without it a failure would print the bytes of the struct instead of the statement.
void PrintTo(const TKindCase &c, std::ostream *out) {
    *out << c.Text;
}

// Many cases would give another answer if one kind were forced into the other. With 2.5 cut to 2,
// DistinctKeepsBoth would count 1 and DerivedCondition would find no row. 16777217 is 2^24 + 1,
// which a SINGLE rounds to 16777216. In the CASE statements i is 2, so i > 5 is false and the ELSE
// branch gives the value; CaseOfDateAndNumber is refused all the same, though its date branch is
// not taken.
const TKindCase KindCases[] = {
    {"IntegerAndFloat", "SELECT i FROM w UNION SELECT f FROM w", {{"2"}, {"2,5"}}},
    {"IntegerAndCurrency", "SELECT i FROM w UNION ALL SELECT c FROM w", {{"2"}, {"3,25"}}},
    {"ByteAndFloat", "SELECT b FROM w UNION SELECT f FROM w", {{"2,5"}, {"7"}}},
    {"DateAndDateTime",
     "SELECT d FROM w UNION SELECT dt FROM w",
     {{"2024.01.15."}, {"2024.01.15. 10:20:30"}}},
    {"TimeAndDateTime", "SELECT COUNT(*) FROM (SELECT tm AS x FROM w UNION SELECT dt FROM w) D", {{"2"}}},
    {"ShortAndLongText", "SELECT s3 FROM w UNION SELECT s12 FROM w", {{"abc"}, {"abcdefghijkl"}}},
    {"DerivedDateAndText",
     "SELECT x FROM (SELECT dt AS x FROM w UNION SELECT s3 FROM w) D",
     {{"2024.01.15. 10:20:30"}, {"abc"}}},
    {"TextAndNumber", "SELECT i FROM w UNION ALL SELECT s3 FROM w", {{"2"}, {"abc"}}},
    {"NullAndDate", "SELECT NULL FROM w UNION ALL SELECT d FROM w", {{Null}, {"2024.01.15."}}},
    {"DerivedCondition",
     "SELECT x FROM (SELECT i AS x FROM w UNION ALL SELECT f FROM w) D WHERE x > 2",
     {{"2,5"}}},
    {"DerivedTextIntoTable",
     "INSERT INTO ts SELECT x FROM (SELECT s3 AS x FROM w UNION ALL SELECT s12 FROM w) D; SELECT x FROM ts",
     {{"abc"}, {"abcdefghijkl"}}},
    {"DerivedIntoTable",
     "INSERT INTO tf SELECT x FROM (SELECT i AS x FROM w UNION ALL SELECT f FROM w) D; SELECT x FROM tf",
     {{"2"}, {"2,5"}}},
    {"DistinctKeepsBoth", "SELECT COUNT(*) FROM (SELECT i AS x FROM w UNION SELECT f FROM w) D", {{"2"}}},
    {"CaseIntegerBeyondSingle", "SELECT CASE WHEN i > 5 THEN sg ELSE big END FROM w", {{"16777217"}}},
    {"CoalesceIntegerBeyondSingle", "SELECT COALESCE(ns, big) FROM w", {{"16777217"}}},
    {"CaseDateAndNull", "SELECT CASE WHEN i > 5 THEN d ELSE NULL END FROM w", {{Null}}},
    {"SetOperationOfDateAndNumber", "SELECT d FROM w UNION SELECT i FROM w", {}, 10343},
    {"CaseOfDateAndNumber", "SELECT CASE WHEN i > 5 THEN d ELSE i END FROM w", {}, 30552},
};

class KindAnswerTest : public ScriptTest, public ::testing::WithParamInterface<TKindCase> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run(KindsFixture);
    }
};

// When the statement is refused, the assignment to rows is not reached and rows stays empty, which
// matches the empty Expected of a refusal.
TEST_P(KindAnswerTest, HoldsTheValuesOfBothKindsOrRefuses) {
    const TKindCase &c = GetParam();
    TRows rows;
    const Integer code = ErrorCodeOf([&] {
        // Reading happens inside the lambda too, so an error raised only while rows are fetched
        // also counts as the statement's code. For a text of two statements the last command is
        // the SELECT; a last command without a cursor would make the cast throw.
        Open(c.Text);
        rows = Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
    });
    EXPECT_EQ(code, c.Code) << c.Text;
    // Both sides are sorted because the statements have no ORDER BY, so their row order is not
    // fixed.
    EXPECT_EQ(Sorted(rows), Sorted(c.Expected)) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, KindAnswerTest, ::testing::ValuesIn(KindCases),
                         [](const ::testing::TestParamInfo<TKindCase> &info) { return info.param.Name; });

// A change statement reads its table as it was before the statement, whichever way its subquery
// reaches it.
class SelfReadingChangeTest : public ScriptTest, public ::testing::WithParamInterface<TChangeMode> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The file is reopened before the tables are made, so they are created and filled in
        // multi-user mode. The transaction mode needs nothing here, as Change applies the mode to
        // each statement.
        if (GetParam() == TChangeMode::MultiUser)
            ReopenMultiUser();
        Run("CREATE TABLE u1 (id INTEGER, k INTEGER, v INTEGER);"
            "INSERT INTO u1 VALUES (1, 1, 5), (2, 1, 9), (3, 2, 6);"
            "CREATE TABLE t3 (id INTEGER, k INTEGER, v INTEGER);"
            "INSERT INTO t3 VALUES (1, 4, 10), (2, 4, 10), (3, 4, 10)");
    }
    // Runs the statement as the mode has it; the rows it changed.
    Int64 Change(const char *text) { return Run(AnsiString(InChangeMode(GetParam(), text))); }
    // Rows come back sorted by their text, so id 11 stands before id 2. Callers compare with
    // literals that are not sorted, which must therefore be written in that order.
    TRows Rows(const char *table) {
        Open(AnsiString("SELECT id, v FROM ") + table);
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()));
    }
};

TEST_P(SelfReadingChangeTest, UpdateComputesEveryRowFromTheTableAsItWas) {
    // Rows 1 and 2 share k = 1, so both get 5 + 9 = 14. If row 2 saw the new value of row 1, it
    // would get 14 + 9 = 23.
    EXPECT_EQ(Change("UPDATE u1 AS o SET v = (SELECT SUM(X.v) FROM u1 X WHERE X.k = o.k)"), 3);
    EXPECT_EQ(Rows("u1"), (TRows{{"1", "14"}, {"2", "14"}, {"3", "6"}}));
    EXPECT_EQ(Change("UPDATE u1 AS o SET (v) = (SELECT MIN(X.v) + 1 FROM u1 X WHERE X.k = o.k)"), 3);
    EXPECT_EQ(Rows("u1"), (TRows{{"1", "15"}, {"2", "15"}, {"3", "7"}}));
    // Through a derived set operation of the table.
    EXPECT_EQ(Change("UPDATE t3 SET v = (SELECT COUNT(*) FROM (SELECT k, v FROM t3 X UNION ALL "
                     "SELECT k, v FROM t3 Y) Z WHERE Z.k = t3.k AND Z.v <= 6)"),
              3);
    // Every v was 10, so no row passes Z.v <= 6 and each count is 0. A row computed after another
    // had become 0 would count it once in each arm and get 2.
    EXPECT_EQ(Rows("t3"), (TRows{{"1", "0"}, {"2", "0"}, {"3", "0"}}));
}

TEST_P(SelfReadingChangeTest, DeleteDecidesEveryRowOnTheTableAsItWas) {
    // The count is part of the condition to catch a delete that sees its own work: 5 and 6 are
    // both below 9, but after the first removal the count would be 2 and the other row would stay.
    EXPECT_EQ(
        Change("DELETE FROM u1 WHERE v < (SELECT MAX(X.v) FROM u1 X) AND (SELECT COUNT(*) FROM u1 Y) = 3"),
        2);
    EXPECT_EQ(Rows("u1"), (TRows{{"2", "9"}}));
    // Three rows seen through two arms give 6; with one row already gone the count would be 4 and
    // the rest would stay.
    EXPECT_EQ(Change("DELETE FROM t3 WHERE (SELECT COUNT(*) FROM (SELECT k, v FROM t3 X UNION ALL "
                     "SELECT k, v FROM t3 Y) Z WHERE Z.k = t3.k) = 6"),
              3);
    EXPECT_EQ(Rows("t3"), TRows{});
}

TEST_P(SelfReadingChangeTest, InsertComputesEveryRowFromTheTableAsItWas) {
    // Both subqueries must give 3, the largest id before the statement; a second row that saw the
    // first would get 4.
    EXPECT_EQ(
        Change("INSERT INTO u1 VALUES (4, (SELECT MAX(id) FROM u1), 0), (5, (SELECT MAX(id) FROM u1), 0)"),
        2);
    // The sum is 3 rows of 10 in two arms, 60 for both new rows. They take the same k = 4, so a
    // first new row that was visible would raise the second sum to 180.
    EXPECT_EQ(
        Change("INSERT INTO t3 SELECT S.id + 10, S.k, (SELECT SUM(X.v) FROM (SELECT k, v FROM t3 X UNION "
               "ALL SELECT k, v FROM t3 Y) X WHERE X.k = S.k) FROM t3 S WHERE S.id < 3"),
        2);
    // Rows does not show k, which holds the subquery's result here, so the new rows are read
    // directly.
    Open("SELECT id, k FROM u1 WHERE id > 3");
    EXPECT_EQ(Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable())),
              (TRows{{"4", "3"}, {"5", "3"}}));
    EXPECT_EQ(Rows("t3"), (TRows{{"1", "10"}, {"11", "60"}, {"12", "60"}, {"2", "10"}, {"3", "10"}}));
}

// The expected counts and rows are the same in all three modes.
INSTANTIATE_TEST_SUITE_P(Modes, SelfReadingChangeTest,
                         ::testing::Values(TChangeMode::SingleUser, TChangeMode::MultiUser,
                                           TChangeMode::InTransaction),
                         [](const ::testing::TestParamInfo<TChangeMode> &info) {
                             return ChangeModeName(info.param);
                         });

} // namespace
