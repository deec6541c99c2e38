// Times, big literals and numbers as texts, by every statement that writes them: a TIME into a
// DATETIME is that time on 30 December 1899; literals past LARGEINT and fractional ones near its ends
// compare exactly with integer columns and as the column holds them with floating ones; a number,
// time or date-time written as a text keeps its whole value, also through a restructure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlquery.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Storedvalues.h"

namespace {

class WrittenTimesNumbersTest : public ScriptTest {
protected:
    // Opens the text and reads the table its last statement left. The cast is to a reference, so a
    // text that does not end in a query throws std::bad_cast here instead of passing as an empty
    // result.
    TRows Select(const std::string &text) {
        Open(AnsiString(text));
        return Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
    }
    // For one-value queries: the first column of the first row. No row throws std::out_of_range
    // from at(), while a NULL comes back as the word "null".
    std::string Shown(const std::string &text) { return Select(text).at(0).at(0).value_or("null"); }
    // Maps each id to its stored value, so two tables compare equal when they hold the same ids
    // with the same values, whatever the row order. The tables given to it here keep the value in
    // their second column, be it x or v.
    static std::map<Integer, std::string> Stored(const std::string &table) { return StoredValues(table); }
};

// --- a time into a date-time ----------------------------------------------------------------------

TEST_F(WrittenTimesNumbersTest, ATimeIntoADateTimeIsThatTimeOn30December1899ByEveryStatement) {
    // 45296789 is a count of milliseconds: 12 * 3600000 + 34 * 60000 + 56 * 1000 + 789, so
    // 12:34:56.789. The milliseconds are not zero on purpose: a path that drops them differs from
    // the row in want. Column d stays NULL, which lets COALESCE(t, d) below mix a TIME with a DATE
    // and still yield the time.
    Run("CREATE TABLE s (id INTEGER, t TIME, d DATE); INSERT INTO s VALUES (1, CAST(45296789 AS TIME), NULL);"
        "CREATE TABLE want (id INTEGER, x DATETIME);"
        "INSERT INTO want VALUES (1, TIMESTAMP '1899-12-30 12:34:56.789');"
        "CREATE TABLE d (id INTEGER, x DATETIME)");
    // The same time takes a different path in each statement: a constant, a plain column, an
    // explicit CAST, a scalar subquery, an UPDATE of a NULL row, and an expression over two kinds.
    for (const char *write :
         {"INSERT INTO d VALUES (1, CAST(45296789 AS TIME))", "INSERT INTO d SELECT id, t FROM s",
          "INSERT INTO d SELECT id, CAST(t AS DATETIME) FROM s",
          "INSERT INTO d VALUES (1, (SELECT t FROM s))",
          "INSERT INTO d VALUES (1, NULL); UPDATE d SET x = CAST(45296789 AS TIME)",
          "INSERT INTO d SELECT id, COALESCE(t, d) FROM s"}) {
        // Stored compares whole tables, so a row left by the previous statement would spoil the
        // next comparison.
        Run("DELETE FROM d");
        EXPECT_EQ(ErrorTextOf([&] { Run(write); }), "") << write;
        // Compared as stored and not as shown, because the text of a date-time could hide a
        // difference in the milliseconds.
        EXPECT_EQ(Stored("d"), Stored("want")) << write;
    }
    EXPECT_EQ(Select("SELECT id FROM s WHERE CAST(t AS DATETIME) = TIMESTAMP '1899-12-30 12:34:56.789'"),
              (TRows{{"1"}}));
    EXPECT_EQ(Shown("SELECT CAST(t AS DATETIME) FROM s"), Shown("SELECT x FROM want"));
}

// In each refused statement the value that reaches the column is the time, though a date stands
// beside it in most of them: t is not NULL, id > 0 holds, and the UNION ALL branch with id < 0
// gives no row but still takes part in settling the kind of x. The presence of a DATE must not let
// the time through as some day.
TEST_F(WrittenTimesNumbersTest, ATimeBesideADateGoesIntoNoDate) {
    Run("CREATE TABLE s (id INTEGER, t TIME, d DATE);"
        "INSERT INTO s VALUES (1, CAST(45296789 AS TIME), DATE '2024-02-29');"
        "CREATE TABLE dd (id INTEGER, x DATE)");
    for (const char *write :
         {"INSERT INTO dd SELECT id, t FROM s", "INSERT INTO dd SELECT id, COALESCE(t, d) FROM s",
          "INSERT INTO dd SELECT id, CASE WHEN id > 0 THEN t ELSE d END FROM s",
          "INSERT INTO dd SELECT id, x FROM (SELECT id, t AS x FROM s UNION ALL "
          "SELECT id, d FROM s WHERE id < 0) D",
          "INSERT INTO dd VALUES (1, (SELECT COALESCE(t, d) FROM s))"})
        EXPECT_NE(ErrorTextOf([&] { Run(write); }), "") << write;
    // A refused INSERT … SELECT leaves no row behind, which also gives the next statement an empty
    // table.
    EXPECT_EQ(Select("SELECT COUNT(*) FROM dd"), (TRows{{"0"}}));
    // The date beside a time still goes into a date.
    Run("INSERT INTO dd SELECT id, COALESCE(d, t) FROM s");
    // The same two kinds with the arguments swapped: d is not NULL, so the date is the value
    // chosen. The refusals above therefore follow the value and not just the mix of kinds.
    EXPECT_EQ(Select("SELECT id FROM dd WHERE x = DATE '2024-02-29'"), (TRows{{"1"}}));
}

// A date-time parameter goes into a TIME as its time of day, as a time parameter does: one within
// half a millisecond before midnight is 24:00 there, refused as the time is, while a DATETIME column
// takes it as the next day's midnight. So does the parameter's value passed on by an expression (CASE,
// COALESCE, whole days added) and a CAST of it to TIME.
TEST_F(WrittenTimesNumbersTest, ADateTimeParameterRoundedUpToMidnightGoesIntoNoTime) {
    Run("CREATE TABLE t (id INTEGER, x TIME); CREATE TABLE d (id INTEGER, x DATETIME);"
        "CREATE TABLE one (id INTEGER); INSERT INTO one VALUES (1);"
        "INSERT INTO t VALUES (9, NULL)");
    struct TCase {
        const char *Statement;
        // Days since 30 December 1899 with the time of day as the fraction: 45350.25 is 6:00 on 28
        // February 2024. Below zero the fraction still counts forward within the day, so -1.75 is
        // 18:00 on 29 December 1899.
        double Given;
        // AsTime picks which setter gives the parameter its kind; Refused says whether running the
        // statement must end in an error.
        bool AsTime, Refused;
    };
    // A day has 86400000 ms. 0.99999999999 lies about 0.0009 ms before midnight and rounds to
    // 86400000, which is 24:00 and no time of day. 0.99999999 lies 0.864 ms before it and rounds
    // to 86399999, the last valid time, so it is taken. A TIME column must tell these two apart,
    // on whatever day the value falls.
    const TCase cases[] = {
        {"INSERT INTO t VALUES (1, :p)", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (1, :p)", 0.99999999999, true, true},
        {"INSERT INTO t VALUES (1, :p)", 45350.99999999999, false, true},
        {"INSERT INTO t VALUES (1, :p)", -1.99999999999, false, true},
        {"UPDATE t SET x = :p WHERE id = 9", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (1, COALESCE(:p, NULL))", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (1, CASE WHEN 1 = 1 THEN :p END)", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (1, :p + 1)", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (1, CAST(:p AS TIME))", 0.99999999999, false, true},
        {"UPDATE t SET x = COALESCE(:p, x) WHERE id = 9", 0.99999999999, false, true},
        {"INSERT INTO t VALUES (4, COALESCE(:p, NULL))", 45350.25, false, false},
        {"INSERT INTO t SELECT 5, :p FROM one", 45350.75, false, false},
        {"INSERT INTO t VALUES (2, :p)", 45350.5, false, false},
        {"INSERT INTO t VALUES (3, :p)", 0.99999999, false, false},
        {"INSERT INTO d VALUES (1, :p)", 0.99999999999, false, false},
        {"INSERT INTO d VALUES (2, :p)", -1.99999999999, false, false},
        {"INSERT INTO d VALUES (3, COALESCE(:p, NULL))", 0.99999999999, false, false},
        {"INSERT INTO d SELECT 4, :p FROM one", 0.99999999999, false, false},
        {"INSERT INTO d VALUES (5, :p + 1)", 0.99999999999, false, false}};
    // Each case gets a new query, so neither the kind nor the value of an earlier parameter
    // carries over.
    for (const TCase &c : cases) {
        TMRVQuery query;
        query.SetDatabaseName("sqldb");
        query.SQL().SetText(c.Statement);
        if (c.AsTime)
            query.ParamByName("p")->SetAsTime(c.Given);
        else
            query.ParamByName("p")->SetAsDateTime(c.Given);
        // Both directions are checked at once: a refused case must give an error text and an
        // accepted one must give none.
        EXPECT_EQ(ErrorTextOf([&] { query.ExecSQL(); }).empty(), !c.Refused) << c.Statement << " " << c.Given;
    }
    // Just the accepted rows are there, each with its time of day and without its day: 45350.5 is
    // 12:00:00. Row 9 is still NULL, so neither refused UPDATE touched it.
    EXPECT_EQ(
        Select("SELECT id, x FROM t ORDER BY id"),
        (TRows{
            {"2", "12:00:00"}, {"3", "23:59:59"}, {"4", "6:00:00"}, {"5", "18:00:00"}, {"9", std::nullopt}}));
    // For rows 1, 3 and 4, 0.99999999999 rounds up to midnight of 31 December 1899. Row 2 starts
    // from day -1, which is 29 December, and its rounded time carries it forward to midnight of 30
    // December.
    EXPECT_EQ(Select("SELECT id FROM d WHERE x = TIMESTAMP '1899-12-31 00:00:00' OR "
                     "x = TIMESTAMP '1899-12-30 00:00:00' ORDER BY id"),
              (TRows{{"1"}, {"2"}, {"3"}, {"4"}}));
    // Here the whole day is added before the rounding: 1.99999999999 is the very end of 31
    // December 1899 and becomes midnight of 1 January 1900.
    EXPECT_EQ(Select("SELECT id FROM d WHERE x = TIMESTAMP '1900-01-01 00:00:00'"), (TRows{{"5"}}));
}

// --- literals past LARGEINT and near its ends ------------------------------------------------------

const char *const BigLiterals[] = {"12345678901234567890", "9223372036854775809", "18446744073709551615"};

// None of the three literals fits a LARGEINT, and a double cannot hold 9223372036854775809 or
// 18446744073709551615 exactly: they become 2^63 and 2^64. The column and the condition must round
// alike for the row to be found. The three doubles differ from each other, so each literal finds
// its own row alone.
TEST_F(WrittenTimesNumbersTest, AFloatingColumnFilledFromABigLiteralIsFoundByIt) {
    for (const char *type : {"FLOAT", "EXTENDED"})
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(type) + (indexed ? " indexed" : ""));
            Run(AnsiString(std::string("CREATE TABLE f (id INTEGER, v ") + type + ")"));
            // The index is made before the rows, so the inserts, the UPDATE and the DELETE below
            // have to keep it up to date as well.
            if (indexed)
                Run("CREATE INDEX f_v ON f (v)");
            int id = 0;
            for (const std::string literal : BigLiterals)
                Run(AnsiString("INSERT INTO f VALUES (" + std::to_string(++id) + ", " + literal + ")"));
            id = 0;
            for (const std::string literal : BigLiterals) {
                const std::string own = std::to_string(++id);
                EXPECT_EQ(Select("SELECT id FROM f WHERE v = " + literal), (TRows{{own}})) << literal;
                // Run gives the number of rows changed. The UPDATE alters id and leaves v alone,
                // so the DELETE after it must still find the row by the same literal, and the rows
                // of the later literals keep their ids.
                EXPECT_EQ(Run("UPDATE f SET id = id + 10 WHERE v = " + literal), 1) << literal;
                EXPECT_EQ(Run("DELETE FROM f WHERE v = " + literal), 1) << literal;
            }
            Run("DROP TABLE f");
        }
}

// As doubles, 9223372036854775806.5 and both large stored values are all 2^63. A comparison in
// doubles would find two rows equal to the literal and none above it. Compared exactly,
// 9223372036854775807 is above, 9223372036854775806 below and nothing equal;
// -9223372036854775807.5 likewise has just the smallest LARGEINT below it.
TEST_F(WrittenTimesNumbersTest, AFractionalLiteralNearLargeintsEndsComparesExactly) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "no index");
        Run("CREATE TABLE l (id INTEGER, v LARGEINT); INSERT INTO l VALUES (1, 9223372036854775807),"
            "(2, -9223372036854775808), (3, 9223372036854775806)");
        if (indexed)
            Run("CREATE INDEX l_v ON l (v)");
        EXPECT_EQ(Select("SELECT id FROM l WHERE v > 9223372036854775806.5"), (TRows{{"1"}}));
        EXPECT_EQ(Select("SELECT id FROM l WHERE v < 9223372036854775806.5 ORDER BY id"),
                  (TRows{{"2"}, {"3"}}));
        EXPECT_EQ(Select("SELECT id FROM l WHERE v < -9223372036854775807.5"), (TRows{{"2"}}));
        EXPECT_EQ(Select("SELECT id FROM l WHERE v = 9223372036854775806.5"), TRows{});
        // A DELETE must pick its rows by the same exact comparison as the SELECT; a count of 1
        // means row 3, half a unit below the literal, was spared.
        EXPECT_EQ(Run("DELETE FROM l WHERE v > 9223372036854775806.5"), 1);
        Run("DROP TABLE l");
    }
}

// Seeded conditions of every comparison shape (=, <>, <, <=, >, >=, IN, NOT IN, BETWEEN, NOT BETWEEN)
// with literals past LARGEINT and fractional ones near its ends, over LARGEINT, FLOAT and EXTENDED
// columns with and without an index: a LARGEINT compares with the literal exactly, a floating column
// as the double it holds of the literal, and an index answers as the scan does.
TEST_F(WrittenTimesNumbersTest, EveryComparisonShapeTakesABigLiteralAsTheColumnHoldsIt) {
    // Values on both sides of LARGEINT's ends, some of them half a unit from an integer that can
    // be stored. 9007199254740993.5 lies just past 2^53, where doubles are 2 apart: it becomes
    // 9007199254740994 as a double, while the stored 9007199254740993 has no double of its own.
    const std::vector<std::string> literals = {"12345678901234567890",
                                               "9223372036854775809",
                                               "18446744073709551615",
                                               "9223372036854775808",
                                               "-9223372036854775809",
                                               "9223372036854775806.5",
                                               "-9223372036854775807.5",
                                               "9223372036854775807.5",
                                               "1e19",
                                               "-1.5e19",
                                               "9007199254740993.5",
                                               "-12345678901234567890"};
    // Rows for the LARGEINT column. It needs its own set, since the literals are fractional or
    // past its range and could not be stored there as they are.
    const std::vector<std::string> stored = {
        "9223372036854775807", "9223372036854775806", "-9223372036854775808", "-9223372036854775807", "0",
        "9007199254740993"};
    // Whether the stored value v meets `op` with literal x, as the column's kind compares them.
    const auto holds = [](long double v, const std::string &op, long double x) {
        return op == "="    ? v == x
               : op == "<>" ? v != x
               : op == "<"  ? v < x
               : op == "<=" ? v <= x
               : op == ">"  ? v > x
                            : v >= x;
    };
    // A fixed seed, so a condition that fails comes up again on the next run. Adding or removing a
    // draw in the loop changes every condition after it.
    TRandomChoices g(9702);
    for (const char *type : {"LARGEINT", "FLOAT", "EXTENDED"}) {
        const bool floating = std::string(type) != "LARGEINT";
        // The value each literal is to the column: a floating column holds the double of it.
        const auto as = [&](const std::string &literal) {
            // To a floating column different literals can be one value: 9223372036854775809,
            // 9223372036854775808, 9223372036854775806.5 and 9223372036854775807.5 all become
            // 2^63. So v = 9223372036854775809 is expected to find four rows in FLOAT, while in
            // LARGEINT it finds none.
            const long double exact = std::strtold(literal.c_str(), nullptr);
            return floating ? static_cast<long double>(static_cast<double>(exact)) : exact;
        };
        Run(AnsiString(std::string("CREATE TABLE c (id INTEGER, v ") + type +
                       "); CREATE TABLE i (id INTEGER, v " + type + "); CREATE INDEX i_v ON i (v)"));
        std::vector<long double> values;
        const std::vector<std::string> &fill = floating ? literals : stored;
        // The row number serves as id and as the index into values, so the expected ids below can
        // be read straight from the loop counter. Both tables get the same rows; i alone has an
        // index.
        for (std::size_t r = 0; r < fill.size(); ++r) {
            for (const char *table : {"c", "i"})
                Run(AnsiString(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(r) + ", " +
                               fill[r] + ")"));
            values.push_back(as(fill[r]));
        }
        for (int n = 0; n < 60; ++n) {
            const std::string a = g.Pick(literals), b = g.Pick(literals), c = g.Pick(literals);
            // 0 is a plain comparison, 1 IN, 2 NOT IN and 3 BETWEEN, which turns into NOT BETWEEN
            // when n is odd. The literals and the operator are drawn for every shape, also where
            // the shape does not use them.
            const int shape = g.Number(4);
            const std::string op = g.Pick(std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="});
            const std::string where =
                shape == 0 ? "v " + op + " " + a
                : shape == 3
                    ? std::string("v ") + (n % 2 ? "NOT " : "") + "BETWEEN " + a + " AND " + b
                    : std::string("v ") + (shape == 2 ? "NOT " : "") + "IN (" + a + ", " + b + ", " + c + ")";
            TRows want;
            for (std::size_t r = 0; r < values.size(); ++r) {
                const long double v = values[r];
                bool in;
                if (shape == 0)
                    in = holds(v, op, as(a));
                else if (shape == 3)
                    in = (v >= as(a) && v <= as(b)) != (n % 2 == 1);
                else
                    in = (v == as(a) || v == as(b) || v == as(c)) != (shape == 2);
                if (in)
                    want.push_back({std::to_string(r)});
            }
            // The query has no ORDER BY, so a scan and an index may give the rows in different
            // orders. Both sides are sorted as texts, where "10" comes before "2"; that does no
            // harm as long as both are sorted alike.
            std::sort(want.begin(), want.end());
            for (const char *table : {"c", "i"}) {
                TRows got = Select(std::string("SELECT id FROM ") + table + " WHERE " + where);
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want) << type << " " << table << ": " << where;
            }
        }
        Run("DROP TABLE c; DROP TABLE i");
    }
}

// Passing through a double would lose the last digits: 12345678901234567890 would come out as
// 12345678901234567168.
TEST_F(WrittenTimesNumbersTest, AnIntegerLiteralPastLargeintKeepsAllItsDigitsInAText) {
    Run("CREATE TABLE t (id INTEGER, x VARCHAR(30), w WIDESTRING(30))");
    int id = 0;
    for (const std::string literal :
         {"12345678901234567890", "9223372036854775809", "18446744073709551615", "-9223372036854775809"}) {
        Run(AnsiString("INSERT INTO t VALUES (" + std::to_string(++id) + ", " + literal + ", " + literal +
                       ")"));
        EXPECT_EQ(Select("SELECT x, w FROM t WHERE id = " + std::to_string(id)), (TRows{{literal, literal}}));
        // Adding 0 makes the value the result of arithmetic instead of a literal, and it must
        // still be exact when it is written.
        Run(AnsiString("UPDATE t SET x = " + literal + " + 0 WHERE id = " + std::to_string(id)));
        EXPECT_EQ(Shown("SELECT x FROM t WHERE id = " + std::to_string(id)), literal);
    }
}

// A TOLVANOR is the number it is in every kind, not its 32 bits read with a sign.
TEST_F(WrittenTimesNumbersTest, ATolvanorGoesIntoEveryKindAsItsOwnNumber) {
    Run("CREATE TABLE s (id INTEGER, v TOLVANOR); INSERT INTO s VALUES (1, 4294967295), (2, 3000000000);"
        "CREATE TABLE f (id INTEGER, x FLOAT); CREATE TABLE c (id INTEGER, x CURRENCY);"
        "CREATE TABLE w (id INTEGER, x SMALLINT); CREATE TABLE b (id INTEGER, x BOOLEAN)");
    for (const char *table : {"f", "c"}) {
        Run(AnsiString(std::string("INSERT INTO ") + table + " SELECT id, v FROM s; INSERT INTO " + table +
                       " VALUES (3, (SELECT v FROM s WHERE id = 1))"));
        EXPECT_EQ(Select(std::string("SELECT id FROM ") + table +
                         " t WHERE x IN (4294967295, 3000000000) ORDER BY id"),
                  (TRows{{"1"}, {"2"}, {"3"}}))
            << table;
    }
    // The second statement is the telling one: -1 would fit a SMALLINT, so 4294967295 is refused
    // there just when it is taken as its own number.
    for (const char *refused :
         {"INSERT INTO w SELECT id, v FROM s", "INSERT INTO w VALUES (1, (SELECT v FROM s WHERE id = 1))"})
        EXPECT_NE(ErrorTextOf([&] { Run(refused); }), "") << refused;
    Run("INSERT INTO b SELECT id, v FROM s");
    // Any number other than zero becomes TRUE, so both rows count.
    EXPECT_EQ(Select("SELECT COUNT(*) FROM b WHERE x = TRUE"), (TRows{{"2"}}));
}

// --- numbers, times and date-times as texts -------------------------------------------------------

TEST_F(WrittenTimesNumbersTest, ACurrencyHasOneTextByEveryPath) {
    // The amounts have digits past the fourth decimal (0.00005) or sit just beside a rounder
    // number (6.1724999999999994 and 6.1725), where two ways of making the text would most easily
    // disagree. Column n stays NULL: it makes COALESCE(v, n) a mix of amount and text while v is
    // still the value chosen.
    Run("CREATE TABLE c (id INTEGER, v CURRENCY, n VARCHAR(40)); INSERT INTO c VALUES (1, 0.00005, NULL),"
        "(2, 6.1724999999999994, NULL), (3, 12.5, NULL);"
        "CREATE TABLE byvalues (id INTEGER, x VARCHAR(40)); CREATE TABLE byselect (id INTEGER, x "
        "VARCHAR(40));"
        "CREATE TABLE beside (id INTEGER, x VARCHAR(40)); CREATE TABLE restructured (id INTEGER, x "
        "CURRENCY)");
    for (int id = 1; id <= 3; ++id)
        Run(AnsiString("INSERT INTO byvalues VALUES (" + std::to_string(id) +
                       ", (SELECT v FROM c WHERE id = " + std::to_string(id) + "))"));
    Run("INSERT INTO byselect SELECT id, v FROM c; INSERT INTO beside SELECT id, COALESCE(v, n) FROM c;"
        "INSERT INTO restructured SELECT id, v FROM c; ALTER TABLE restructured MODIFY (x VARCHAR(40))");
    // The texts written through a scalar subquery are the reference; the INSERT … SELECT, the
    // mixed expression and the restructure must each match them for all three rows.
    const auto texts = Stored("byvalues");
    EXPECT_EQ(Stored("byselect"), texts);
    EXPECT_EQ(Stored("beside"), texts);
    EXPECT_EQ(Stored("restructured"), texts);
    // The text goes back into a CURRENCY as the amount it was made from.
    Run("CREATE TABLE back (id INTEGER, x CURRENCY); INSERT INTO back SELECT id, x FROM byvalues");
    EXPECT_EQ(Stored("back"), Stored("c"));
}

// The largest double leaves no room for rounding up: cut to 15 digits, its text would be
// 1.79769313486232e308, which is past the range and could not be read back. The third row is the
// smallest double above zero, at the other end.
TEST_F(WrittenTimesNumbersTest, AnExtendedAtTheLargestDoubleGoesBackFromItsText) {
    Run("CREATE TABLE e (id INTEGER, v EXTENDED, n VARCHAR(40));"
        "INSERT INTO e VALUES (1, 1.7976931348623157e308, NULL), (2, -1.7976931348623157e308, NULL),"
        "(3, 4.9406564584124654e-324, NULL);"
        "CREATE TABLE back (id INTEGER, x EXTENDED)");
    // Since n is a VARCHAR, COALESCE(v, n) turns the number into a text, and the INSERT reads that
    // text back into an EXTENDED.
    Run("INSERT INTO back SELECT id, COALESCE(v, n) FROM e");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM back b JOIN e ON e.id = b.id WHERE b.x = e.v"), (TRows{{"3"}}));
}

// A restructure into a text or memo writes the text a column of the two kinds shows, which reads back
// whole.
TEST_F(WrittenTimesNumbersTest, ARestructureIntoATextKeepsEveryNumberAndTime) {
    struct TCase {
        const char *Type, *Literal;
    };
    // Values that lose something in a short text: 0.30000000000000004 needs 17 digits and would
    // read back as 0.3 from 15, the times carry milliseconds, and the date-time of 1800 lies
    // before day zero.
    const TCase cases[] = {{"FLOAT", "0.30000000000000004"},
                           {"FLOAT", "123456789.12345678"},
                           {"CURRENCY", "0.00005"},
                           {"TIME", "CAST(45296789 AS TIME)"},
                           {"DATETIME", "TIMESTAMP '2024-02-29 12:34:56.789'"},
                           {"DATETIME", "TIMESTAMP '1800-06-01 10:00:00'"},
                           {"LARGEINT", "-9223372036854775808"},
                           {"TOLVANOR", "4294967295"},
                           {"INTEGER", "-70000"},
                           {"DATE", "DATE '2024-02-29'"}};
    for (const TCase &c : cases)
        for (const char *target : {"VARCHAR(60)", "WIDESTRING(60)", "MEMO", "FORMATTEDMEMO", "WIDEMEMO"}) {
            const std::string what = std::string(c.Type) + " " + c.Literal + " into " + target;
            Run(AnsiString(std::string("CREATE TABLE r (id INTEGER, v ") + c.Type +
                           ", n VARCHAR(60)); INSERT INTO r VALUES (1, " + c.Literal + ", NULL)"));
            // Taken before the restructure, while v still has its own kind; the NULL n brings in
            // the conversion to text. Table o is filled before it too, as later there would be no
            // original left to compare with.
            const std::string shown = Shown("SELECT COALESCE(v, n) FROM r");
            Run(AnsiString(std::string("CREATE TABLE o (id INTEGER, v ") + c.Type +
                           "); INSERT INTO o SELECT id, v FROM r"));
            const AnsiString error =
                ErrorTextOf([&] { Run(AnsiString(std::string("ALTER TABLE r MODIFY (v ") + target + ")")); });
            EXPECT_EQ(error, "") << what;
            // The CAST brings all five target kinds to one, so that the same expected text serves
            // for memos and wide texts as well.
            EXPECT_EQ(Shown("SELECT CAST(v AS VARCHAR(60)) FROM r"), shown) << what;
            // The text is put between quotes as it is, which works because no number, date or time
            // shown here contains an apostrophe.
            EXPECT_EQ(Select("SELECT id FROM r WHERE v = '" + shown + "'"), (TRows{{"1"}})) << what;
            // Written back into its own kind, the text is the value it was made from.
            Run(AnsiString(std::string("CREATE TABLE back (id INTEGER, v ") + c.Type +
                           "); INSERT INTO back SELECT id, v FROM r"));
            EXPECT_EQ(Stored("back"), Stored("o")) << what;
            Run("DROP TABLE r; DROP TABLE o; DROP TABLE back");
        }
}

// A FLOAT or a TIME has no GUID form and is refused whatever its value, while a text column is
// judged by what its rows hold.
TEST_F(WrittenTimesNumbersTest, OnlyAGuidsTextGoesIntoAGuid) {
    Run("CREATE TABLE g (id INTEGER, v VARCHAR(40), f FLOAT, t TIME);"
        "INSERT INTO g VALUES (1, '{01234567-89AB-CDEF-0123-456789ABCDEF}', 0.5, TIME '12:00:00')");
    for (const char *refused : {"ALTER TABLE g MODIFY (f GUID)", "ALTER TABLE g MODIFY (t GUID)"})
        EXPECT_NE(ErrorTextOf([&] { Run(refused); }), "") << refused;
    Run("ALTER TABLE g MODIFY (v GUID)");
    // The refused restructures left f as it was: still a number, shown with a decimal comma.
    EXPECT_EQ(Select("SELECT v, f FROM g"), (TRows{{"{01234567-89AB-CDEF-0123-456789ABCDEF}", "0,5"}}));
    // Row 2 goes in as a NULL GUID, and the column is made a text again before it can take 'no
    // guid'.
    Run("INSERT INTO g VALUES (2, NULL, 1, NULL); ALTER TABLE g MODIFY (v VARCHAR(40));"
        "UPDATE g SET v = 'no guid' WHERE id = 2");
    // One row that is no GUID refuses the whole restructure, although row 1 would convert;
    // afterwards both rows are still there as texts.
    EXPECT_NE(ErrorTextOf([&] { Run("ALTER TABLE g MODIFY (v GUID)"); }), "");
    EXPECT_EQ(Select("SELECT id, v FROM g ORDER BY id"),
              (TRows{{"1", "{01234567-89AB-CDEF-0123-456789ABCDEF}"}, {"2", "no guid"}}));
}

} // namespace
