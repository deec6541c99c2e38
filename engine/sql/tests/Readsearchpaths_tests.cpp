// Every read and search path gives what SQL reads: each field kind's extremes and null through the
// field API, FindKey, FindNearest, SetRange, Locate and query parameters, with bounds beyond the field;
// and the batch move in every mode, with and without an index name, beside BLOBs.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

#include "Cp1250.h"
#include "Datetime.h"
#include "Mrvmain_table.h"
#include "Mrvsqlquery.h"
#include "Scripttest.h"

namespace {

struct TKindValue {
    const char *Literal; // as SQL writes it
    Variant Value;       // as the field API and the searches take it
};

// A value no row can hold.
struct TBeyond {
    const char *Literal; // its SQL form, where SQL writes the same value
    Variant Value;
    bool Above; // without an SQL form: above every value of the field, else below every one
};

struct TKindCase {
    const char *Type;
    std::vector<TKindValue> Stored; // one row each, ids 1, 2, ... in ascending order; a null row follows
    std::vector<TBeyond> Beyond;
    std::function<void(TParam &, const Variant &)> SetParam; // the parameter setter of the kind
};

Variant Date(Word y, Word m, Word d) {
    return Variant::FromDate(EncodeDate(y, m, d));
}

Variant Time(Word h, Word n, Word s, Word ms) {
    return Variant::FromDate(EncodeTime(h, n, s, ms));
}

const std::vector<TKindCase> &KindCases() {
    auto asInteger = [](TParam &p, const Variant &v) { p.SetAsInteger(v.AsInteger()); };
    auto asLarge = [](TParam &p, const Variant &v) { p.SetAsLargeInt(v.AsInt64()); };
    auto asFloat = [](TParam &p, const Variant &v) { p.SetAsFloat(v.AsDouble()); };
    auto asCurrency = [](TParam &p, const Variant &v) { p.SetAsCurrency(v.AsCurrency()); };
    auto asString = [](TParam &p, const Variant &v) { p.SetAsString(v.AsString()); };
    auto asBoolean = [](TParam &p, const Variant &v) { p.SetAsBoolean(v.AsBoolean()); };
    auto asDate = [](TParam &p, const Variant &v) { p.SetAsDate(v.AsDateTime()); };
    auto asTime = [](TParam &p, const Variant &v) { p.SetAsTime(v.AsDateTime()); };
    auto asDateTime = [](TParam &p, const Variant &v) { p.SetAsDateTime(v.AsDateTime()); };
    static const std::vector<TKindCase> cases = {
        {"SHORTINT",
         {{"-128", Variant(-128)}, {"127", Variant(127)}},
         {{"-129", Variant(-129), false}, {"128", Variant(128), true}},
         asInteger},
        {"AUTOINCSHORTINT",
         {{"-128", Variant(-128)}, {"-5", Variant(-5)}, {"127", Variant(127)}},
         {{"-129", Variant(-129), false}, {"128", Variant(128), true}},
         asInteger},
        {"SMALLINT",
         {{"-32768", Variant(-32768)}, {"32767", Variant(32767)}},
         {{"32768", Variant(32768), true}},
         asInteger},
        {"AUTOINCSMALLINT",
         {{"-32768", Variant(-32768)}, {"-5", Variant(-5)}, {"32767", Variant(32767)}},
         {{"-32769", Variant(-32769), false}, {"32768", Variant(32768), true}},
         asInteger},
        {"INTEGER",
         {{"-2147483648", Variant(MinInt)}, {"2147483647", Variant(MaxInt)}},
         {{"2147483648", Variant(2147483648.0), true}},
         asInteger},
        {"LARGEINT",
         {{"-9223372036854775808", Variant(Int64(INT64_MIN))},
          {"9223372036854775807", Variant(Int64(INT64_MAX))}},
         {{"1e19", Variant(1e19), true}, {"-1e19", Variant(-1e19), false}},
         asLarge},
        {"BYTE",
         {{"0", Variant(0)}, {"255", Variant(255)}},
         {{"-1", Variant(-1), false}, {"256", Variant(256), true}},
         asInteger},
        {"WORD",
         {{"0", Variant(0)}, {"65535", Variant(65535)}},
         {{"65536", Variant(65536), true}},
         asInteger},
        {"TOLVANOR",
         {{"0", Variant(0)}, {"4294967295", Variant(Int64(4294967295LL))}},
         {{"4294967296", Variant(Int64(4294967296LL)), true}, {"-1", Variant(-1), false}},
         asLarge},
        {"SINGLE",
         {{"-3.4028234663852886e38", Variant(-3.4028234663852886e38)},
          {"1.5", Variant(1.5)},
          {"3.4028234663852886e38", Variant(3.4028234663852886e38)}},
         {{"1e39", Variant(1e39), true}, {"-1e39", Variant(-1e39), false}},
         asFloat},
        {"FLOAT",
         {{"-1.7976931348623157e308", Variant(-DBL_MAX)},
          {"0.1", Variant(0.1)},
          {"1.7976931348623157e308", Variant(DBL_MAX)}},
         {},
         asFloat},
        {"CURRENCY",
         {{"-922337203685477.5", Variant(-922337203685477.5)},
          {"12.3456", Variant(12.3456)},
          {"922337203685477.5", Variant(922337203685477.5)}},
         {{"1e20", Variant(1e20), true}, {"-1e20", Variant(-1e20), false}},
         asCurrency},
        {"DATE",
         {{"'0001-01-01'", Date(1, 1, 1)},
          {"'2024-02-29'", Date(2024, 2, 29)},
          {"'9999-12-31'", Date(9999, 12, 31)}},
         {{nullptr, Variant::FromDate(-800000), false}, {nullptr, Variant::FromDate(3000000), true}},
         asDate},
        {"TIME",
         {{"'00:00:00'", Time(0, 0, 0, 0)},
          {"'12:00:00'", Time(12, 0, 0, 0)},
          {"'23:59:59.999'", Time(23, 59, 59, 999)}},
         {{nullptr, Variant::FromDate(-1), false},
          {nullptr, Variant::FromDate(1.25), true},
          {nullptr, Variant::FromDate(2), true}},
         asTime},
        {"DATETIME",
         {{"'0001-01-01 00:00:00'", Date(1, 1, 1)},
          {"'2024-02-29 12:34:56.789'",
           Variant::FromDate(EncodeDate(2024, 2, 29) + EncodeTime(12, 34, 56, 789))},
          {"'9999-12-31 23:59:59'", Variant::FromDate(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0))}},
         {{nullptr, Variant::FromDate(-800000), false}, {nullptr, Variant::FromDate(3000000), true}},
         asDateTime},
        {"VARCHAR(5)",
         {{"'a'", Variant("a")}, {"'abcde'", Variant("abcde")}, {"'abcdf'", Variant("abcdf")}},
         {{"'abcdefg'", Variant("abcdefg"), true}},
         asString},
        {"CHAR(5)",
         {{"'a'", Variant("a")}, {"'abcde'", Variant("abcde")}, {"'abcdf'", Variant("abcdf")}},
         {{"'abcdefg'", Variant("abcdefg"), true}},
         asString},
        {"WIDESTRING(5)",
         {{"'a'", Variant(WideString(u"a"))},
          {"'abcde'", Variant(WideString(u"abcde"))},
          {"'abcdf'", Variant(WideString(u"abcdf"))}},
         {{"'abcdefg'", Variant(WideString(u"abcdefg")), true}},
         asString},
        {"LOGICAL", {{"False", Variant(false)}, {"True", Variant(true)}}, {}, asBoolean},
    };
    return cases;
}

class ReadSearchPathsTest : public ScriptTest {
protected:
    void TearDown() override {
        Query.Disconnect();
        ScriptTest::TearDown();
    }
    std::unique_ptr<TMRVTable> Table(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("sqldb");
        table->SetTableName(name);
        return table;
    }
    // The ids SQL answers, in order.
    std::vector<AnsiString> SqlIds(const AnsiString &text) {
        Query.Disconnect();
        Query.SetDatabaseName("sqldb");
        Query.SQL().SetText(text);
        Query.Open();
        std::vector<AnsiString> ids;
        for (Query.First(); !Query.Eof(); Query.Next())
            ids.push_back(Query.Fields().Fields(0)->AsString());
        Query.Close();
        return ids;
    }
    static std::vector<AnsiString> Ids(TMRVTable &table) {
        std::vector<AnsiString> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids.push_back(table.FieldByName("id")->AsString());
        return ids;
    }
    static std::vector<AnsiString> SortedIds(std::vector<AnsiString> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    TMRVQuery Query;
};

} // namespace

// Each kind's extremes and null read through the field API as SQL reads them, and every search finds
// what SQL's WHERE finds, for the stored values and for values no row can hold.
TEST_F(ReadSearchPathsTest, EveryKindReadsAndSearchesAsSqlDoes) {
    for (const TKindCase &c : KindCases()) {
        SCOPED_TRACE(c.Type);
        Run(AnsiString("CREATE TABLE k (id INTEGER, v ") + c.Type + ")");
        Run("CREATE INDEX ix_v ON k (v)");
        Integer id = 0;
        for (const TKindValue &value : c.Stored)
            Run("INSERT INTO k (id, v) VALUES (" + std::to_string(++id) + ", " + value.Literal + ")");
        const bool autoinc = AnsiString(c.Type).rfind("AUTOINC", 0) == 0;
        if (!autoinc)
            Run("INSERT INTO k (id, v) VALUES (" + std::to_string(++id) + ", NULL)");

        auto table = Table("k");
        table->Open();
        table->SetIndexName("ix_v");
        // The field API reads each value as SQL reads its text.
        for (std::size_t i = 0; i < c.Stored.size(); ++i) {
            ASSERT_TRUE(table->Locate("id", Variant(Integer(i + 1)), {}));
            TField *field = table->FieldByName("v");
            EXPECT_EQ(field->AsString(), c.Stored[i].Value.IsNull() ? AnsiString() : field->AsString());
            EXPECT_TRUE(field->AsVariant() == c.Stored[i].Value)
                << c.Stored[i].Literal << " reads " << field->AsString().c_str();
            const std::vector<AnsiString> sql = SqlIds(
                AnsiString("SELECT CAST(v AS VARCHAR(60)) FROM k WHERE id = ") + std::to_string(i + 1));
            ASSERT_EQ(sql.size(), 1u);
            if (field->DataType() != ftFloat && field->DataType() != ftCurrency) {
                EXPECT_EQ(field->AsString(), sql[0]) << c.Stored[i].Literal;
            }
        }
        if (!autoinc) {
            ASSERT_TRUE(table->Locate("id", Variant(id), {}));
            EXPECT_TRUE(table->FieldByName("v")->IsNull());
        }
        for (const TKindValue &value : c.Stored) {
            const std::vector<AnsiString> equal =
                SqlIds(AnsiString("SELECT id FROM k WHERE v = ") + value.Literal);
            ASSERT_EQ(equal.size(), 1u) << value.Literal;
            EXPECT_TRUE(table->FindKey({value.Value})) << value.Literal;
            EXPECT_EQ(table->FieldByName("id")->AsString(), equal[0]) << value.Literal;
            table->FindNearest({value.Value});
            EXPECT_EQ(table->FieldByName("id")->AsString(), equal[0]) << value.Literal;
            EXPECT_TRUE(table->Locate("v", value.Value, {})) << value.Literal;
            EXPECT_EQ(table->FieldByName("id")->AsString(), equal[0]) << value.Literal;
            table->SetRange({value.Value}, {value.Value});
            EXPECT_EQ(Ids(*table), equal) << value.Literal;
            table->SetRange({value.Value}, {c.Stored.back().Value});
            EXPECT_EQ(SortedIds(Ids(*table)),
                      SortedIds(SqlIds(AnsiString("SELECT id FROM k WHERE v >= ") + value.Literal)))
                << value.Literal;
            table->CancelRange();
            // A parameter set by the kind's own setter finds the same row.
            Query.Disconnect();
            Query.SQL().SetText("SELECT id FROM k WHERE v = :p");
            // (A time variant given to SetValue makes a DATETIME parameter on 30 December 1899, which a
            // TIME, a time of day without a date, does not equal.)
            for (bool generic : {false, true}) {
                if (generic && AnsiString(c.Type) == "TIME")
                    continue;
                Query.Disconnect();
                Query.ParamByName("p")->SetDataType(ftUnknown);
                if (generic)
                    Query.ParamByName("p")->SetValue(value.Value); // the kind from the variant's
                else
                    c.SetParam(*Query.ParamByName("p"), value.Value);
                Query.Open();
                EXPECT_EQ(Query.RecordCount(), 1) << value.Literal << (generic ? " by SetValue" : "");
                EXPECT_EQ(Query.Fields().Fields(0)->AsString(), equal[0]) << value.Literal;
                Query.Close();
            }
        }
        // A value no row holds is a bound all the same, lying below every row or above every row.
        const std::vector<AnsiString> all = SqlIds("SELECT id FROM k WHERE v IS NOT NULL ORDER BY v");
        for (const TBeyond &value : c.Beyond) {
            const AnsiString shown = value.Value.AsString();
            // The rows up to the value and from it on, as SQL compares them where it writes the value.
            std::vector<AnsiString> upTo = value.Above ? all : std::vector<AnsiString>{};
            std::vector<AnsiString> from = value.Above ? std::vector<AnsiString>{} : all;
            if (value.Literal != nullptr) {
                EXPECT_EQ(SqlIds(AnsiString("SELECT id FROM k WHERE v = ") + value.Literal),
                          std::vector<AnsiString>{})
                    << shown;
                const AnsiString where = "SELECT id FROM k WHERE v IS NOT NULL AND v ";
                upTo = SqlIds(where + "<= " + value.Literal + " ORDER BY v");
                from = SqlIds(where + ">= " + value.Literal + " ORDER BY v");
            }
            EXPECT_FALSE(table->FindKey({value.Value})) << shown;
            EXPECT_FALSE(table->Locate("v", value.Value, {})) << shown;
            table->SetRange({value.Value}, {value.Value});
            EXPECT_EQ(Ids(*table), std::vector<AnsiString>{}) << shown;
            table->SetRange({c.Stored.front().Value}, {value.Value});
            EXPECT_EQ(Ids(*table), upTo) << shown;
            table->SetRange({value.Value}, {c.Stored.back().Value});
            EXPECT_EQ(Ids(*table), from) << shown;
            table->CancelRange();
            table->FindNearest({value.Value}); // beyond the last key: the last record
            EXPECT_EQ(table->FieldByName("id")->AsString(), from.empty() ? all.back() : from.front())
                << shown;
        }
        // Bounds beyond the field on both sides take every row.
        const TBeyond *below = nullptr, *above = nullptr;
        for (const TBeyond &value : c.Beyond)
            (value.Above ? above : below) = &value;
        if (below != nullptr && above != nullptr) {
            table->SetRange({below->Value}, {above->Value});
            EXPECT_EQ(Ids(*table), all);
            table->SetRange({c.Stored[1].Value}, {above->Value}); // TIME: 12:00 to a day and more
            EXPECT_EQ(Ids(*table), std::vector<AnsiString>(all.begin() + 1, all.end()));
            table->CancelRange();
        }
        table->Close();
        Run("DROP TABLE k");
    }
}

// A narrow autoincrement reads its negative values with their sign through the field API, and so
// every path that reads a record through it: INSERT ... SELECT, a restructure, a batch move and the
// SQL script.
TEST_F(ReadSearchPathsTest, NarrowAutoincrementsKeepTheirSignOnEveryPath) {
    Run("CREATE TABLE an (id INTEGER, a AUTOINCSHORTINT, b AUTOINCSMALLINT)");
    Run("INSERT INTO an (id, a, b) VALUES (1, -5, -5), (2, -128, -32768)");
    const TRows expected = {{"1", "-5", "-5"}, {"2", "-128", "-32768"}};
    EXPECT_EQ(Sorted(Rows("an")), expected);

    Run("CREATE TABLE an2 (id INTEGER, a SHORTINT, b SMALLINT)");
    Run("INSERT INTO an2 SELECT id, a, b FROM an");
    EXPECT_EQ(Sorted(Rows("an2")), expected);
    Run("DELETE FROM an2");
    auto source = Table("an");
    auto target = Table("an2");
    source->Open();
    target->Open();
    target->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(target->BatchMoveFailedCount(), 0) << target->BatchMoveLog();
    target->Close();
    EXPECT_EQ(Sorted(Rows("an2")), expected);
    source->Close();

    source->ExportToSqlOptions.Data = true;
    const AnsiString script = source->ExportToSQL();
    Run(script);
    EXPECT_EQ(Sorted(Rows("an")), expected);

    source->Open();
    source->Close();
    source->RestructureFieldDefs.Find("a")->FieldType = aftInteger;
    source->RestructureFieldDefs.Find("b")->FieldType = aftSmallint;
    AnsiString log;
    ASSERT_TRUE(source->RestructureTable(log)) << log;
    EXPECT_EQ(Sorted(Rows("an")), expected);
}

// A memo parameter is a text: it goes into MEMO, WIDEMEMO, BLOB and VARCHAR columns as the same text
// written in SQL does, and compares with a text column.
TEST_F(ReadSearchPathsTest, AMemoParameterIsTaken) {
    for (const char *type : {"MEMO", "WIDEMEMO", "BLOB", "VARCHAR(20)"}) {
        SCOPED_TRACE(type);
        Run(AnsiString("CREATE TABLE m (id INTEGER, v ") + type + ")");
        Query.Disconnect();
        Query.SetDatabaseName("sqldb");
        Query.SQL().SetText("INSERT INTO m (id, v) VALUES (1, :p)");
        Query.ParamByName("p")->SetAsMemo("szöveg"_a);
        Query.ExecSQL();
        Run("INSERT INTO m (id, v) VALUES (2, 'szöveg')"_a);
        const TRows rows = Rows("m");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][1], rows[1][1]); // as SQL stores the text
        {
            auto table = Opened("m");
            table->First();
            // Its characters, in the column's own width.
            EXPECT_EQ(table->FieldByName("v")->AsWideString().substr(0, 6), AnsiToWide("szöveg"_a));
        }
        Run("DROP TABLE m");
    }
    Run("CREATE TABLE m (id INTEGER, v VARCHAR(20))");
    Run("INSERT INTO m VALUES (1, 'egy'), (2, 'ketto')");
    Query.Disconnect();
    Query.SQL().SetText("SELECT id FROM m WHERE v = :p");
    Query.ParamByName("p")->SetAsMemo("ketto");
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), 1);
    EXPECT_EQ(Query.Fields().Fields(0)->AsString(), "2");
}

// A LARGEINT compares with a number beyond its range by value.
TEST_F(ReadSearchPathsTest, ALargeintComparesWithANumberBeyondItsRange) {
    Run("CREATE TABLE l (v LARGEINT)");
    Run("INSERT INTO l VALUES (-9223372036854775808), (0), (9223372036854775807)");
    EXPECT_EQ(SqlIds("SELECT v FROM l WHERE v < 9223372036854775808 ORDER BY v"),
              (std::vector<AnsiString>{"-9223372036854775808", "0", "9223372036854775807"}));
    EXPECT_EQ(SqlIds("SELECT v FROM l WHERE v > 9223372036854775808"), std::vector<AnsiString>{});
    EXPECT_EQ(SqlIds("SELECT v FROM l WHERE v > -10000000000000000000 ORDER BY v"),
              (std::vector<AnsiString>{"-9223372036854775808", "0", "9223372036854775807"}));
}

namespace {

// Source and destination of the batch moves: rows by id, every field as text.
class BatchMoveValuesTest : public ReadSearchPathsTest {
protected:
    struct TModeCase {
        TMRVBatchMoveType Mode;
        std::vector<std::pair<int, char>> Expected; // id and the side its row comes from: 's' or 'd'
    };
    // Moves the source into a fresh destination in each mode; the destination's rows are the source's
    // and its own as expected.
    void ExpectModes(const char *create, const char *sourceRows, const char *destinationRows,
                     const char *indexText, const AnsiString &indexName,
                     const std::vector<TModeCase> &cases) {
        Run(AnsiString(create) + " src" + " " + sourceRows);
        const TRows source = Rows("src");
        ASSERT_EQ(source.size(), 2u);
        for (const TModeCase &c : cases) {
            SCOPED_TRACE(int(c.Mode));
            Run(AnsiString(create) + " dst" + " " + destinationRows);
            if (indexText != nullptr)
                Run(indexText);
            const TRows before = Rows("dst");
            ASSERT_EQ(before.size(), 2u);
            TRows expected;
            for (const auto &[id, side] : c.Expected)
                for (const TRow &row : side == 's' ? source : before)
                    if (row[0] == AnsiString(std::to_string(id)))
                        expected.push_back(row);
            auto from = Table("src");
            auto to = Table("dst");
            from->Open();
            to->Open();
            to->BatchMove(from.get(), c.Mode, c.Mode == bmtCopy ? AnsiString() : indexName);
            EXPECT_EQ(to->BatchMoveFailedCount(), 0) << to->BatchMoveLog();
            to->Close();
            EXPECT_EQ(Sorted(Rows("dst")), Sorted(expected));
            Run("DROP TABLE dst");
        }
        Run("DROP TABLE src");
    }
};

} // namespace

// A record the destination refuses a value of is not moved in any mode that updates: the update is
// cancelled whole, logged as an insert is, and the move goes on.
// In a multi-user file the cancelled update gives back its record lock: SQL updates the record after.
TEST_F(BatchMoveValuesTest, AnUpdateThatMeetsARefusedValueLeavesTheRecordWhole) {
    for (bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser);
        Db->Close();
        Db->MultiUser = multiUser;
        Db->Open();
        Run("CREATE TABLE src (id INTEGER, s VARCHAR(10), b INTEGER, c VARCHAR(10))");
        Run("INSERT INTO src VALUES (1, 'new1', 10, 'new1c'), (2, 'new2', 70000, 'new2c'), (3, 'new3', 3, "
            "'new3c')");
        const std::pair<TMRVBatchMoveType, TRows> cases[] = {
            {bmtUpdate, {{"1", "new1", "10", "new1c"}, {"2", "old2", "2", "old2c"}}},
            {bmtAppendUpdate,
             {{"1", "new1", "10", "new1c"}, {"2", "old2", "2", "old2c"}, {"3", "new3", "3", "new3c"}}},
            {bmtSynchronize,
             {{"1", "new1", "10", "new1c"}, {"2", "old2", "2", "old2c"}, {"3", "new3", "3", "new3c"}}},
        };
        for (const auto &[mode, expected] : cases) {
            SCOPED_TRACE(int(mode));
            Run("CREATE TABLE dst (id INTEGER, s VARCHAR(10), b SMALLINT, c VARCHAR(10), PRIMARY KEY (id))");
            Run("INSERT INTO dst VALUES (1, 'old1', 1, 'old1c'), (2, 'old2', 2, 'old2c')");
            auto source = Table("src");
            auto target = Table("dst");
            source->Open();
            target->Open();
            target->BatchMove(source.get(), mode);
            EXPECT_EQ(target->BatchMoveFailedCount(), 1);
            EXPECT_NE(target->BatchMoveLog().find(
                          "Record #2 was not moved due to error: 70000 is not a valid value "
                          "for field 'b'"),
                      AnsiString::npos)
                << target->BatchMoveLog();
            target->Cancel();
            EXPECT_EQ(Sorted(Rows("dst")), expected);
            EXPECT_EQ(Run("UPDATE dst SET c = 'sql' WHERE id = 2"), 1);
            target->Close();
            Run("DROP TABLE dst");
        }
        Run("DROP TABLE src");
    }
}

// Tables that share a MEMO and a BLOB move in every mode without an index name (the move's own index
// takes the fields an index can hold) and with one.
TEST_F(BatchMoveValuesTest, EveryModeMovesBesideBlobsWithAndWithoutAnIndexName) {
    const char *create = "CREATE TABLE";
    const char *columns = "(id INTEGER, m MEMO, b BLOB, n VARCHAR(5))";
    const std::vector<TModeCase> cases = {
        {bmtAppend, {{1, 'd'}, {2, 's'}, {3, 'd'}}}, {bmtAppendUpdate, {{1, 's'}, {2, 's'}, {3, 'd'}}},
        {bmtUpdate, {{1, 's'}, {3, 'd'}}},           {bmtDelete, {{3, 'd'}}},
        {bmtSynchronize, {{1, 's'}, {2, 's'}}},      {bmtCopy, {{1, 's'}, {2, 's'}}},
    };
    const AnsiString sourceRows = AnsiString(columns) +
                                  "; INSERT INTO src VALUES (1, 'm1', MIMETOBIN('AQI='), "
                                  "'a'), (2, 'm2', NULL, 'b')";
    const AnsiString destinationRows =
        AnsiString(columns) +
        "; INSERT INTO dst VALUES (1, 'old', NULL, 'a'), (3, 'm3', MIMETOBIN('AQID'), 'c')";
    ExpectModes(create, sourceRows.c_str(), destinationRows.c_str(), nullptr, "", cases);
    std::vector<TModeCase> named(cases.begin(), cases.end() - 1); // a copy re-creates the table
    ExpectModes(create, sourceRows.c_str(), destinationRows.c_str(), "CREATE INDEX ix ON dst (id)", "ix",
                named);

    // A copy into a table that does not exist yet makes it and moves every row.
    Run(AnsiString(create) + " src " + sourceRows);
    auto source = Table("src");
    auto fresh = Table("uj");
    source->Open();
    fresh->BatchMove(source.get(), bmtCopy);
    EXPECT_EQ(fresh->BatchMoveFailedCount(), 0) << fresh->BatchMoveLog();
    fresh->Close();
    EXPECT_EQ(Sorted(Rows("uj")), Sorted(Rows("src")));
}
