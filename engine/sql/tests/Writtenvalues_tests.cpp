// What a statement writes into a column: integer literals at and past each kind's two ends, one
// conversion whichever statement writes the value (INSERT … VALUES, INSERT … SELECT, UPDATE), texts
// beside memos, date-times before 1899 and times of day outside one day.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Changemodes.h"
#include "Datetime.h"
#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"
#include "Storedvalues.h"

namespace {

class WrittenValuesTest : public ScriptTest {
protected:
    // The result is read from the last command run, so the text has to end in a query; for any
    // other command the cast to a reference throws std::bad_cast.
    TRows Select(const std::string &text) {
        Open(AnsiString(text));
        return Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
    }
    // The stored value of column x of every row of the table, by id: kind and bytes, or "null".
    static std::map<Integer, std::string> Stored(const std::string &table) { return StoredValues(table); }
};

// --- integer literals at and past each kind's ends ---------------------------------------------------

struct TIntegerEnds {
    const char *Type;
    // Kept as texts because they are pasted into the SQL as written, and because some of them,
    // such as -9223372036854775809, fit no 64-bit integer. BelowLow and AboveHigh are each exactly
    // one past the end.
    const char *Low, *High, *BelowLow, *AboveHigh;
};

const TIntegerEnds IntegerEnds[] = {
    {"SHORTINT", "-128", "127", "-129", "128"},
    {"SMALLINT", "-32768", "32767", "-32769", "32768"},
    {"INTEGER", "-2147483648", "2147483647", "-2147483649", "2147483648"},
    {"LARGEINT", "-9223372036854775808", "9223372036854775807", "-9223372036854775809",
     "9223372036854775808"},
    {"BYTE", "0", "255", "-1", "256"},
    {"WORD", "0", "65535", "-1", "65536"},
    {"TOLVANOR", "0", "4294967295", "-1", "4294967296"},
};

// Each way of bending a literal to fit the column would show up here. Wrapped into a BYTE, 256
// would be 0 and find row 1, and -1 would be 255 and find row 2; clipped to the nearest end, they
// would find the same rows the other way round.
TEST_F(WrittenValuesTest, LiteralsAtAndPastEachIntegerKindsEndsFindAndStoreTheirOwnNumber) {
    for (const TIntegerEnds &kind : IntegerEnds) {
        SCOPED_TRACE(kind.Type);
        Run(AnsiString(std::string("CREATE TABLE e (id INTEGER, v ") + kind.Type + ")"));
        Run(AnsiString(std::string("INSERT INTO e VALUES (1, ") + kind.Low + "), (2, " + kind.High + ")"));
        const std::string low = kind.Low, high = kind.High, below = kind.BelowLow, above = kind.AboveHigh;
        // Past an end nothing is stored; the literal stays the number it names.
        for (const std::string &past : {below, above, "CAST(" + below + " AS LARGEINT)", below + " + 0"}) {
            // The CAST and the "+ 0" bring the number in as a LARGEINT or a computed value instead
            // of a bare literal. For SHORTINT, CAST(-129 AS LARGEINT) is itself valid, so the
            // refusal has to come from writing it; for LARGEINT the CAST already has no valid
            // result.
            EXPECT_NE(ErrorTextOf([&] { Run(AnsiString("INSERT INTO e VALUES (3, " + past + ")")); }), "")
                << past;
        }
        EXPECT_EQ(Select("SELECT COUNT(*) FROM e"), (TRows{{"2"}}));
        EXPECT_EQ(Select("SELECT id FROM e WHERE v = " + low), (TRows{{"1"}}));
        EXPECT_EQ(Select("SELECT id FROM e WHERE v = " + high), (TRows{{"2"}}));
        for (const std::string &past : {below, above, below + " + 0", "(" + below + ")"})
            EXPECT_EQ(Select("SELECT id FROM e WHERE v = " + past), TRows{}) << past;
        // A literal clipped to the low end would lose row 1 here, as -128 is not above -128. The
        // next line checks the high end in the same way.
        EXPECT_EQ(Select("SELECT id FROM e WHERE v > " + below + " ORDER BY id"), (TRows{{"1"}, {"2"}}));
        EXPECT_EQ(Select("SELECT id FROM e WHERE v < " + above + " ORDER BY id"), (TRows{{"1"}, {"2"}}));
        // A wrapped or clipped literal would delete a row that does not hold that number, so the
        // count must be 0.
        EXPECT_EQ(Run("DELETE FROM e WHERE v = " + below), 0);
        EXPECT_EQ(Run("DELETE FROM e WHERE v = " + above), 0);
        Run("DROP TABLE e");
    }
    // Every literal past the smallest LARGEINT, however far.
    Run("CREATE TABLE l (id INTEGER, v LARGEINT); INSERT INTO l VALUES (1, -9223372036854775808)");
    // The first four are so near -2^63 that as doubles they all equal it, and a comparison in
    // doubles would find the stored row. The last is far outside 64 bits.
    for (const char *past : {"-9223372036854775809", "-9223372036854775810", "-9223372036854775900",
                             "-9223372036854776000", "-99999999999999999999"}) {
        EXPECT_EQ(Select(std::string("SELECT id FROM l WHERE v = ") + past), TRows{}) << past;
        EXPECT_EQ(Select(std::string("SELECT id FROM l WHERE v > ") + past), (TRows{{"1"}})) << past;
    }
}

// --- one conversion whichever statement writes ------------------------------------------------------

struct TSourceValue {
    // The literal is first stored in a column of this type, so what the three statements convert
    // is a column's value and not the literal itself.
    const char *Type;
    const char *Literal;
};

// A mix that the targets take whole, cut short or refuse: fractions, a number past 32 bits, a
// date-time before 1899, and texts that do or do not read as a number, a date or a truth value.
const TSourceValue SourceValues[] = {
    {"FLOAT", "2.75"},
    {"FLOAT", "-2.75"},
    {"FLOAT", "1e10"},
    {"CURRENCY", "3.99995"},
    {"SINGLE", "0.1"},
    {"INTEGER", "-7"},
    {"LARGEINT", "5000000000"},
    {"TOLVANOR", "4294967295"},
    {"BOOLEAN", "TRUE"},
    {"BOOLEAN", "FALSE"},
    {"DATE", "DATE '2024-02-29'"},
    {"TIME", "CAST(45296789 AS TIME)"},
    {"DATETIME", "TIMESTAMP '2024-02-29 12:34:56.789'"},
    {"DATETIME", "TIMESTAMP '1800-06-01 10:00:00'"},
    {"VARCHAR(30)", "'12'"},
    {"VARCHAR(30)", "'2.5'"},
    {"VARCHAR(30)", "'2024-02-29'"},
    {"VARCHAR(30)", "'true'"},
    {"CHAR(3)", "'abc'"},
};

const char *const TargetTypes[] = {"SHORTINT", "SMALLINT", "INTEGER",     "LARGEINT", "BYTE",          "WORD",
                                   "TOLVANOR", "SINGLE",   "FLOAT",       "CURRENCY", "BOOLEAN",       "DATE",
                                   "TIME",     "DATETIME", "VARCHAR(40)", "CHAR(40)", "WIDESTRING(40)"};

// The test does not say what each conversion should give. It holds that the three statements
// agree, both on whether a value is refused and on what is stored, for every pair of source and
// target.
TEST_F(WrittenValuesTest, EveryStatementWritesAValueIntoAColumnAlike) {
    int differ = 0;
    for (const char *targetType : TargetTypes) {
        Run(AnsiString(std::string("CREATE TABLE byvalues (id INTEGER, x ") + targetType + ");" +
                       "CREATE TABLE byselect (id INTEGER, x " + targetType + ");" +
                       "CREATE TABLE byupdate (id INTEGER, x " + targetType + ")"));
        for (const TSourceValue &source : SourceValues) {
            const std::string what = std::string(source.Type) + " " + source.Literal + " into " + targetType;
            Run(AnsiString(std::string("CREATE TABLE v (id INTEGER, s ") + source.Type + "); INSERT INTO v " +
                           "VALUES (1, " + source.Literal + ")"));
            // The tables are shared by all sources of one target, so they are emptied first. An
            // UPDATE needs a row to change, and NULL there cannot be mistaken for a converted
            // value.
            Run("DELETE FROM byvalues; DELETE FROM byselect; DELETE FROM byupdate; "
                "INSERT INTO byupdate VALUES (1, NULL)");
            const AnsiString values =
                ErrorTextOf([&] { Run("INSERT INTO byvalues VALUES (1, (SELECT s FROM v))"); });
            const AnsiString select = ErrorTextOf([&] { Run("INSERT INTO byselect SELECT id, s FROM v"); });
            const AnsiString update = ErrorTextOf([&] {
                // A refused UPDATE leaves the transaction open, and the statements of the next
                // pair would then run inside it. So it is rolled back, and the error is thrown on
                // for ErrorTextOf to record.
                try {
                    Run("START TRANSACTION; UPDATE byupdate SET x = (SELECT s FROM v); COMMIT");
                } catch (...) {
                    Run("ROLLBACK");
                    throw;
                }
            });
            // Only whether each was refused is compared; the wording of the errors may differ
            // between statements.
            const bool refusedAlike = values.empty() == select.empty() && values.empty() == update.empty();
            const auto byValues = Stored("byvalues"), bySelect = Stored("byselect"),
                       byUpdate = Stored("byupdate");
            // The stored values count just when all three succeeded. After a refusal byvalues is
            // empty while byupdate still has its NULL row, so the tables would differ even though
            // the statements agree.
            if (!refusedAlike || (values.empty() && (byValues != bySelect || byValues != byUpdate))) {
                // A failure that does not stop the test, so one run lists every pair that
                // disagrees, each with the value or the error of all three statements.
                ADD_FAILURE()
                    << what << "\n VALUES: "
                    << (values.empty() ? Select("SELECT x FROM byvalues")[0][0].value_or("null") : values)
                    << "\n SELECT: "
                    << (select.empty() ? Select("SELECT x FROM byselect")[0][0].value_or("null") : select)
                    << "\n UPDATE: "
                    << (update.empty() ? Select("SELECT x FROM byupdate")[0][0].value_or("null") : update);
                ++differ;
            }
            // The next source has another type, so v has to be made anew.
            Run("DROP TABLE v");
        }
        Run("DROP TABLE byvalues; DROP TABLE byselect; DROP TABLE byupdate");
    }
    EXPECT_EQ(differ, 0);
}

// INSERT … SELECT on a single-user file, a multi-user one and in a transaction.
class WriteConversionTest : public WrittenValuesTest, public ::testing::WithParamInterface<TChangeMode> {
protected:
    // The base fixture has to be set up before the file can be reopened. The transaction mode
    // needs nothing here, since Change puts it around each statement.
    void SetUp() override {
        WrittenValuesTest::SetUp();
        if (GetParam() == TChangeMode::MultiUser)
            ReopenMultiUser();
    }
    // The statement as the mode runs it; a refused one leaves no transaction open.
    void Change(const std::string &text) {
        try {
            Run(AnsiString(InChangeMode(GetParam(), text)));
        } catch (...) {
            // In the other modes no transaction was started, so there is nothing to roll back. The
            // error is thrown on in every mode, as the callers check for it.
            if (GetParam() == TChangeMode::InTransaction)
                Run("ROLLBACK");
            throw;
        }
    }
};

TEST_P(WriteConversionTest, TruncatesAndRefusesAsTheValueConversionDoes) {
    // The tables are set up with Run in every mode; just the writes under test go through Change.
    Run("CREATE TABLE src (id INTEGER, f FLOAT, b BOOLEAN, d DATE, tm TIME);"
        "INSERT INTO src VALUES (1, 2.75, TRUE, DATE '2024-02-29', TIME '12:00:00');"
        "CREATE TABLE i (x INTEGER); CREATE TABLE dd (x DATE); CREATE TABLE tt (x TIME)");
    // 2.75 is cut to 2 and not rounded to 3.
    Change("INSERT INTO i SELECT f FROM src; INSERT INTO i SELECT d FROM src");
    // A date is its day number, as CAST gives it (1 January of year 1 is day 1).
    EXPECT_EQ(Select("SELECT x FROM i ORDER BY x"), (TRows{{"2"}, {"738945"}}));
    EXPECT_EQ(Select("SELECT CAST(d AS INTEGER) FROM src"), (TRows{{"738945"}}));
    for (const char *refused :
         {"INSERT INTO dd SELECT b FROM src", "INSERT INTO tt SELECT b FROM src",
          "INSERT INTO dd SELECT tm FROM src", "INSERT INTO dd VALUES (CAST(500 AS TIME))"})
        EXPECT_NE(ErrorTextOf([&] { Change(refused); }), "") << refused; // no LOGICAL date; a time has no day
    Change("INSERT INTO tt SELECT d FROM src");                          // a date is its midnight
    // The single row is the date's midnight, so the refused BOOLEAN left nothing in tt either.
    EXPECT_EQ(Select("SELECT x FROM tt"), (TRows{{"0:00:00"}}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM dd"), (TRows{{"0"}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteConversionTest,
                         ::testing::Values(TChangeMode::SingleUser, TChangeMode::MultiUser,
                                           TChangeMode::InTransaction),
                         [](const ::testing::TestParamInfo<TChangeMode> &info) {
                             // Names each instance after its mode, so that a failing test shows
                             // which one it ran in.
                             return ChangeModeName(info.param);
                         });

// --- texts beside memos -------------------------------------------------------------------------

TEST_F(WrittenValuesTest, ATextBesideAMemoIsShownAndStoredAsItself) {
    // Row 2 has NULL memos, so its answers come from the text beside them; b is NULL in both rows,
    // so beside the BLOB the memo is the value and b affects just the kind of the expression.
    Run("CREATE TABLE m (id INTEGER, mm MEMO, wm WIDEMEMO, c CHAR(4), b BLOB);"
        "INSERT INTO m VALUES (1, 'abc', 'wide', 'chr', NULL), (2, NULL, NULL, 'xy', NULL);"
        "CREATE TABLE back (id INTEGER, x MEMO); CREATE TABLE wback (id INTEGER, x WIDEMEMO)");
    EXPECT_EQ(Select("SELECT id, COALESCE(mm, 'none') FROM m ORDER BY id"),
              (TRows{{"1", "abc"}, {"2", "none"}}));
    EXPECT_EQ(Select("SELECT id, CASE WHEN id = 1 THEN mm ELSE 'x' END FROM m ORDER BY id"),
              (TRows{{"1", "abc"}, {"2", "x"}}));
    // The CHAR(4) value 'xy' must come out without blanks added to fill its length.
    EXPECT_EQ(Select("SELECT id, COALESCE(mm, c) FROM m ORDER BY id"), (TRows{{"1", "abc"}, {"2", "xy"}}));
    // Compared with the plain column instead of a fixed text, so the test does not depend on how a
    // WIDEMEMO is shown.
    EXPECT_EQ(Select("SELECT id, COALESCE(wm, c) FROM m WHERE id = 1"),
              Select("SELECT id, wm FROM m WHERE id = 1"));
    // A memo beside a BLOB keeps its length.
    Run("INSERT INTO back SELECT id, COALESCE(mm, b) FROM m WHERE id = 1;"
        "INSERT INTO back SELECT id + 10, CASE WHEN id = 1 THEN mm ELSE b END FROM m WHERE id = 1;"
        "INSERT INTO wback SELECT id, COALESCE(wm, b) FROM m WHERE id = 1");
    // Plain copies of the memos, with no expression between, serve as the reference for the stored
    // values.
    Run("CREATE TABLE straight (id INTEGER, x MEMO); INSERT INTO straight SELECT id, mm FROM m WHERE id = 1;"
        "CREATE TABLE wstraight (id INTEGER, x WIDEMEMO); INSERT INTO wstraight SELECT id, wm FROM m WHERE "
        "id = 1");
    EXPECT_EQ(Stored("back")[1], Stored("straight")[1]);
    // Row 11 is row 1 written through CASE, with id + 10 to keep it apart from the COALESCE row in
    // the same table.
    EXPECT_EQ(Stored("back")[11], Stored("straight")[1]);
    EXPECT_EQ(Stored("wback")[1], Stored("wstraight")[1]);
}

// --- dates before 1899 and times outside a day ------------------------------------------------------

TEST_F(WrittenValuesTest, ADateTimeBefore1899KeepsItsDayAndTime) {
    Run("CREATE TABLE h (id INTEGER, k DATETIME)");
    {
        // The row is written through the table and not by SQL, so the queries below meet a value
        // that no SQL conversion made. The block ends the use of the table before they run.
        auto table = Opened("h");
        table->Append();
        table->Fields()[0]->SetAsInteger(1);
        // Before 30 December 1899 the day number is negative and the time counts away from zero,
        // so it is subtracted. The day is -36371 and 10:00 is about 0.4167, giving -36371.4167.
        // Adding it would give -36370.5833, which is 14:00 on 2 June.
        table->Fields()[1]->SetAsDateTime(EncodeDate(1800, 6, 1) - EncodeTime(10, 0, 0, 0));
        table->Post();
    }
    EXPECT_EQ(Select("SELECT k FROM h"), (TRows{{"1800.06.01. 10:00:00"}}));
    EXPECT_EQ(Select("SELECT id FROM h WHERE k = '1800-06-01 10:00:00'"), (TRows{{"1"}}));
    Run("INSERT INTO h VALUES (2, TIMESTAMP '1800-06-01 10:00:00'); INSERT INTO h SELECT 3, k FROM h WHERE "
        "id = 1");
    // Three origins must be one value: the table's own write, the SQL literal and a copy of the
    // first row.
    EXPECT_EQ(Select("SELECT id FROM h WHERE k = TIMESTAMP '1800-06-01 10:00:00' ORDER BY id"),
              (TRows{{"1"}, {"2"}, {"3"}}));
}

TEST_F(WrittenValuesTest, ATimeOutsideOneDayIsRefused) {
    // The first and the last millisecond of a day: 24 * 3600000 is 86400000, so 86399999 is the
    // largest valid time.
    Run("CREATE TABLE t (id INTEGER, t TIME); INSERT INTO t VALUES (1, TIME '00:00:00'), "
        "(2, CAST(86399999 AS TIME))");
    // Times are not taken modulo a day. 90000000 would be 25:00, t + 1 on row 2 reaches 86400000
    // and t - 1 on row 1 goes to -1. The last text writes nothing, so the arithmetic itself
    // refuses the result.
    for (const char *text :
         {"INSERT INTO t VALUES (3, CAST(90000000 AS TIME))", "INSERT INTO t VALUES (3, CAST(-1 AS TIME))",
          "INSERT INTO t SELECT 3, t - 1 FROM t WHERE id = 1",
          "INSERT INTO t SELECT 3, t + 1 FROM t WHERE id = 2",
          "INSERT INTO t VALUES (3, CAST(86400000 AS TIME))", "SELECT t - 1 FROM t WHERE id = 1"})
        EXPECT_NE(ErrorTextOf([&] { Run(text); }), "") << text;
    // The sum is one millisecond past midnight, which is valid; the text shows whole seconds, so
    // it still reads 0:00:00.
    EXPECT_EQ(Select("SELECT t + 1 FROM t WHERE id = 1"), (TRows{{"0:00:00"}}));
    EXPECT_NE(ErrorTextOf([&] { Run("START TRANSACTION; UPDATE t SET t = t - 1 WHERE id = 1"); }), "");
    // The refused UPDATE leaves its transaction open, and it has to end before the table is read
    // again.
    Run("ROLLBACK");
    EXPECT_EQ(Select("SELECT id, t FROM t ORDER BY id"), (TRows{{"1", "0:00:00"}, {"2", "23:59:59"}}));
}

} // namespace
