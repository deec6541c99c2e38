// Materialisation: DISTINCT, TOP n [, m] with the single first-row skip, ORDER BY on an alias after
// the fill, autoincrement columns, the timing trace and the temporary tables' lifetime.

#include "Sqltestutil.h"

#include "Mrvbaseengine_cursor.h"

namespace {

// Builds operators by hand, without SQL text, runs them and compares the returned rows with
// expected lists; one test exercises only the index-list conversions. SetUp gives each test the
// ten-row table. A projection receives its select list and, where needed, an index or filter
// before Run, and Top stacks a row limit on such a projection. After Run the filled ResultTable
// can be inspected, but only while its operator is alive.
class Materialize : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        TRows rows;
        for (int i = 1; i <= 10; ++i)
            rows.push_back({AnsiString(std::to_string(i)), AnsiString(i % 2 ? "odd" : "even")});
        // The rows go in with n ascending, so a row's position equals its value: starting at row 4
        // must give 4.
        CreateTable("ten", {{"n", ftInteger}, {"kind", ftString, 5}}, rows);
    }
    void TearDown() override {
        // The trace test installs lambdas that capture its locals by reference. They are cleared
        // here because those locals are already gone when the test body has returned.
        SetMRVSQLTraceSink(nullptr);
        SetMRVSQLTickSource(nullptr);
        SqlTest::TearDown();
    }

    // SELECT TOP count, first n FROM ten (through a projection, as the plan builder places it).
    TRows Top(Int64 count, Int64 first, bool distinctKind = false) {
        auto projection = std::make_unique<TMRVAOTableExpr>(TableAO("ten"));
        std::vector<TMRVSelectListItem> items{Field(distinctKind ? "kind" : "n")};
        // DISTINCT is set on the projection and not on the TOP operator above it, so repeats are
        // gone before rows are counted.
        projection->SetResultFields(items, distinctKind);
        TMRVAOSQLTopRowCount top(std::move(projection));
        top.SetResultFields(items, false);
        // SetTopRowCount takes the first row before the count, the reverse of this helper's own
        // parameters.
        top.SetTopRowCount(first, count);
        return Run(top);
    }
};

TEST_F(Materialize, TopKeepsRowsFromTheFirstRowOn) {
    EXPECT_EQ(Top(3, -1), Numbers({1, 2, 3}));
    EXPECT_EQ(Top(3, 4), Numbers({4, 5, 6}));
    // Three rows from row 9 would reach row 11; the result just ends at the last row. First rows
    // of -1, 0 and 1 all start at the top.
    EXPECT_EQ(Top(3, 9), Numbers({9, 10}));
    EXPECT_EQ(Top(2, 0), Numbers({1, 2}));
    EXPECT_EQ(Top(2, 1), Numbers({1, 2}));
    // A count of zero means no rows; it does not lift the limit.
    EXPECT_TRUE(Top(0, -1).empty());
}

TEST_F(Materialize, FirstRowIsSkippedOnceAfterDistinct) {
    // The rows odd, even, odd, ... give odd and even once; TOP 1, 2 then keeps the second of them.
    EXPECT_EQ(Top(1, 2, true), (TRows{{"even"}}));
    // Five rows are requested, but DISTINCT has left only odd and even.
    EXPECT_EQ(Top(5, 1, true).size(), 2u);
}

TEST_F(Materialize, DistinctDropsEveryRepeatAndTreatsNullsAsEqual) {
    CreateTable("letters", {{"c", ftString, 3}}, {{"a"}, {"a"}, {"b"}, {"a"}, {N()}, {N()}});
    TMRVAOTableExpr projection(TableAO("letters"));
    std::vector<TMRVSelectListItem> items{Field("c")};
    projection.SetResultFields(items, true);
    // Sorted makes the check independent of the order in which DISTINCT delivers rows; it places
    // null before the letters.
    EXPECT_EQ(Sorted(Run(projection)), (TRows{{N()}, {"a"}, {"b"}}));
}

TEST_F(Materialize, OrderByAnAliasIndexesTheAliasedFieldAfterTheFill) {
    TMRVAOTableExpr projection(TableAO("ten"));
    std::vector<TMRVSelectListItem> items{Field("n", "num"), Computed("n * 10", "big")};
    projection.SetResultFields(items, false);
    projection.SetIndex("num", "NUM", "");
    // The filter uses the source name n while the index uses the alias num. Rows 8, 9 and 10 pass,
    // and the descending list, matched regardless of case, turns them into 10, 9, 8.
    projection.SetFilter(Condition("n > 7"));
    EXPECT_EQ(Run(projection), (TRows{{"10", "100"}, {"9", "90"}, {"8", "80"}}));
    EXPECT_EQ(ColumnNames(*projection.ResultTable), (std::vector<AnsiString>{"num", "big"}));
    EXPECT_FALSE(projection.ResultTable->IndexName().empty());
}

TEST_F(Materialize, TopOverAnOrderedInputKeepsTheFirstRowsOfThatOrder) {
    auto projection = std::make_unique<TMRVAOTableExpr>(TableAO("ten"));
    std::vector<TMRVSelectListItem> items{Field("n")};
    projection->SetResultFields(items, false);
    projection->SetIndex("n", "n", "");
    TMRVAOSQLTopRowCount top(std::move(projection));
    top.SetResultFields(items, false);
    // The index on the projection orders the rows 10, 9, 8, 7 and so on before they are counted,
    // so three rows from the second are 9, 8, 7.
    top.SetTopRowCount(2, 3);
    EXPECT_EQ(Run(top), Numbers({9, 8, 7}));
}

TEST_F(Materialize, AutoincrementColumnsKeepTheirValuesAsPlainIntegers) {
    CreateTable("counted", {{"id", ftAutoInc}, {"v", ftString, 3}}, {{N(), "x"}, {N(), "y"}, {N(), "z"}});
    for (bool visible : {true, false}) {
        TMRVAOTableExpr projection(TableAO("counted"));
        if (visible) {
            std::vector<TMRVSelectListItem> items{Field("id")};
            projection.SetResultFields(items, false);
        } else {
            std::vector<TMRVSelectListItem> star{Field("*")};
            projection.SetResultFields(star, false);
        }
        // Dropping x removes id 1. A result column that numbered its own rows would give 1 and 2,
        // so seeing 2 and 3 shows that the stored values were copied.
        projection.SetFilter(Condition("v <> 'x'"));
        TRows rows = Run(projection);
        EXPECT_EQ(rows[0][0], TCell("2"));
        EXPECT_EQ(rows[1][0], TCell("3"));
        EXPECT_EQ(projection.ResultTable->Cursor()->TableFieldDefs.GetFieldDef(0)->AdvancedFieldType,
                  aftInteger);
    }
}

TEST_F(Materialize, SlowRowsAreTracedWithTheirNumberAndMilliseconds) {
    std::vector<AnsiString> trace;
    SetMRVSQLTraceSink([&](const AnsiString &text) { trace.push_back(text); });
    Cardinal now = 1000;
    int calls = 0;
    // The clock is read at the start and end of each row, so row 2 takes calls 3 and 4. Only the
    // fourth call moves the time, from 1000 to 1031; every other row measures zero and leaves no
    // trace.
    SetMRVSQLTickSource([&] {
        ++calls;
        if (calls == 4) // the end of row 2
            now += 31;
        return now;
    });
    TMRVAOTableExpr projection(TableAO("ten"));
    std::vector<TMRVSelectListItem> items{Field("n")};
    projection.SetResultFields(items, false);
    Run(projection);
    EXPECT_EQ(trace, (std::vector<AnsiString>{"2: 31"}));
}

TEST_F(Materialize, TemporaryResultTablesAreDeletedWithTheTree) {
    AnsiString name;
    {
        TMRVAOTableExpr projection(TableAO("ten"));
        std::vector<TMRVSelectListItem> star{Field("*")};
        projection.SetResultFields(star, false);
        Run(projection);
        // The name is copied out because the result table goes away with the projection at the end
        // of this block.
        name = projection.ResultTable->TableName();
        EXPECT_EQ(name.rfind("TEMPORARY_TABLE_{", 0), 0u);
        EXPECT_TRUE(projection.ResultTable->Temporary());
    }
    TMRVTable probe;
    // The probe has to look among the temporary tables, or the name would be missing there for the
    // wrong reason.
    probe.SetTemporary(true);
    probe.SetTableName(name);
    EXPECT_FALSE(probe.Exists());
}

TEST_F(Materialize, IndexListsConvertBothWays) {
    std::vector<AnsiString> names, directions, cases;
    // Names are trimmed and converted to upper case, and date marks the second field as descending
    // despite its case. Fields absent from the last two lists get ASC and CASE.
    ConvertIndexFieldNamesToLists(" Name ; Date", "date", "", names, directions, cases);
    EXPECT_EQ(names, (std::vector<AnsiString>{"NAME", "DATE"}));
    EXPECT_EQ(directions, (std::vector<AnsiString>{"ASC", "DESC"}));
    EXPECT_EQ(cases, (std::vector<AnsiString>{"CASE", "CASE"}));
    AnsiString fields, desc, caseIns;
    ConvertListsToIndexFieldNames(fields, desc, caseIns, names, directions, cases);
    EXPECT_EQ(fields, "NAME;DATE");
    EXPECT_EQ(desc, "DATE");
    EXPECT_EQ(caseIns, "");
    names.clear();
    directions.clear();
    cases.clear();
    // A descending name without a matching field adds nothing to the lists.
    ConvertIndexFieldNamesToLists("", "x", "", names, directions, cases);
    EXPECT_TRUE(names.empty() && directions.empty() && cases.empty());
}

TEST_F(Materialize, IntoImmediateFillsTheNamedTable) {
    TMRVAOTableExpr projection(TableAO("ten"));
    std::vector<TMRVSelectListItem> items{Field("n", "m")};
    projection.SetResultFields(items, false);
    projection.SetFilter(Condition("n < 3"));
    projection.SetResultTable(false, true, "kept", "sqldb");
    Run(projection);
    // The operator's table is closed first, then a separate table object reads the rows back by
    // name.
    projection.ResultTable->Close();
    TMRVTable kept;
    kept.SetDatabaseName("sqldb");
    kept.SetTableName("kept");
    kept.Open();
    EXPECT_EQ(Read(kept), Numbers({1, 2}));
}

} // namespace
