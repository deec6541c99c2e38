// The operator base and the table and projection operators: select lists, names, values, filters,
// the result index, DISTINCT on a table and the errors of field access.

#include "Sqltestutil.h"

#include "Mrvexcept.h"

namespace {

// Checks the operators below the SQL layer, mostly on one small table t. A test sets a select
// list, filter or index on a table operator or projection and then calls Run, or steps through
// rows with First and Next without materialising them. Others read field links, lock state or
// error codes directly. Wrapping operators take ownership of their inputs through moved pointers,
// so an input must be configured before it is handed over.
class OperatorBase : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // The rows are unordered on a, repeat the pair 1 and a with different b values, and end
        // with nulls in both integer columns. Expected results throughout the tests depend on this
        // order and on these repeats.
        CreateTable(
            "t", {{"a", ftInteger}, {"s", ftString, 10}, {"b", ftInteger}},
            {{"3", "c", "30"}, {"1", "a", "10"}, {"2", "b", "20"}, {"1", "a", "11"}, {N(), "n", N()}});
    }
};

TEST_F(OperatorBase, TableOperatorShowsTheWholeTableOrItsProjection) {
    auto all = TableAO("t");
    std::vector<TMRVSelectListItem> star{Field("*")};
    all->SetResultFields(star, false);
    // A lone star does not count as a select list, so the table keeps showing all its own columns.
    EXPECT_FALSE(all->ResultFieldsSet);
    EXPECT_EQ(Run(*all).size(), 5u);
    EXPECT_EQ(ColumnNames(*all->ResultTable), (std::vector<AnsiString>{"a", "s", "b"}));

    auto projected = TableAO("t", "u");
    // The qualifier U matches the alias u regardless of case. The output order is that of the
    // list, so the first stored row 3, c, 30 comes out as 30, c.
    std::vector<TMRVSelectListItem> items{Field("b", "x", "U"), Field("s")};
    projected->SetResultFields(items, false);
    TRows rows = Run(*projected);
    EXPECT_EQ(ColumnNames(*projected->ResultTable), (std::vector<AnsiString>{"x", "s"}));
    EXPECT_EQ(rows[0], (TRow{"30", "c"}));
    EXPECT_EQ(projected->GetFieldNameByVisibleNumber(0), "x");

    auto wrong = TableAO("t", "u");
    // The qualifier v is neither the table name nor its alias, and the select list is refused
    // before anything runs.
    std::vector<TMRVSelectListItem> other{Field("a", {}, "v")};
    EXPECT_EQ(
        ErrorTextOf([&] { wrong->SetResultFields(other, false); }),
        "Invalid table name in reference. Table name = T, table alias = U, tname = V - Native error: 30327");
}

TEST_F(OperatorBase, TableOperatorAppliesFilterOrderAndDistinctToItsTable) {
    auto filtered = TableAO("t");
    filtered->SetFilter(Condition("a >= 2"));
    filtered->SetFilter(Condition("b < 30")); // ANDed into the first
    // The first condition leaves the rows with a of 3 and 2, the second removes 3 because its b is
    // 30. The row with nulls fails both comparisons.
    filtered->SetIndex("a", "", "");
    EXPECT_EQ(Run(*filtered), (TRows{{"2", "b", "20"}}));

    auto ordered = TableAO("t");
    // Spaces around names and their case do not matter. Only a is descending; b stays ascending
    // with null first. As no b value repeats, the direction of a never decides here.
    ordered->SetIndex("b; a", " A", "");
    EXPECT_EQ(
        Run(*ordered),
        (TRows{{N(), "n", N()}, {"1", "a", "10"}, {"1", "a", "11"}, {"2", "b", "20"}, {"3", "c", "30"}}));
    EXPECT_FALSE(ordered->ResultIndexFields); // handed to the table and freed

    auto distinct = TableAO("t");
    std::vector<TMRVSelectListItem> items{Field("s")};
    // DISTINCT works on the table operator itself, without a projection above it: the two a rows
    // become one, and the descending index returns four rows.
    distinct->SetResultFields(items, true);
    distinct->SetIndex("s", "s", "");
    EXPECT_EQ(Run(*distinct), (TRows{{"n"}, {"c"}, {"b"}, {"a"}}));
}

TEST_F(OperatorBase, TableThatCannotOpenRaises10303WithTheCause) {
    // The error is raised while the operator is being built, so no Run is needed to see it.
    AnsiString text = ErrorTextOf([&] { TableAO("nosuch"); });
    EXPECT_EQ(text.rfind("Error on opening table \"nosuch\" (InMemory = 0) in SQL query: ", 0), 0u) << text;
    EXPECT_NE(text.find(" - Native error: 10303"), AnsiString::npos);
}

TEST_F(OperatorBase, ProjectionComputesColumnsAndNamesThem) {
    TMRVAOTableExpr projection(TableAO("t"));
    projection.SetIndex("a", "", "");
    std::vector<TMRVSelectListItem> items{Field("a"), Computed("a * 2", "dbl"), Computed("s || '!'")};
    projection.SetResultFields(items, false);
    // SetResultFields rewrites the caller's items: the computed one is now a plain reference to
    // its column name, dbl.
    EXPECT_FALSE(items[1].IsExpression);
    EXPECT_EQ(items[1].FieldName, "dbl");
    // VisibleColumns maps a position in the select list to an index in FieldLinks, which also
    // holds hidden fields. The generated name is read back through it for the column check below.
    const AnsiString generated =
        projection.FieldLinks[static_cast<std::size_t>(projection.VisibleColumns[2])].Name;
    EXPECT_EQ(generated.rfind("Expr{", 0), 0u);
    EXPECT_EQ(generated.size(), 4u + 38u);
    // The filter may use the computed column. The values of dbl are 6, 2, 4, 2 and null, so only 6
    // and 4 pass, and the index on a puts 4 first.
    projection.SetFilter(Condition("dbl > 2"));
    TRows rows = Run(projection);
    EXPECT_EQ(ColumnNames(*projection.ResultTable), (std::vector<AnsiString>{"a", "dbl", generated}));
    EXPECT_EQ(rows, (TRows{{"2", "4", "b!"}, {"3", "6", "c!"}}));
}

TEST_F(OperatorBase, ProjectionTakesOverAnOrderByTheTableHasNoIndexFor) {
    auto table = TableAO("t");
    std::vector<TMRVSelectListItem> items{Field("s", "label"), Field("b")};
    table->SetResultFields(items, false);
    // The order is by b descending, although the outer list shows only the label: 30, 20, 11, 10
    // and then null give c, b, a, a, n.
    table->SetIndex("b", "b", "");
    TMRVAOTableExpr projection(std::move(table));
    // The outer list must use the name that the table operator exposes, label, not the stored name
    // s.
    std::vector<TMRVSelectListItem> outer{Field("label")};
    projection.SetResultFields(outer, false);
    EXPECT_EQ(Run(projection), (TRows{{"c"}, {"b"}, {"a"}, {"a"}, {"n"}}));
}

TEST_F(OperatorBase, FieldAccessErrors) {
    TMRVAOTableExpr projection(TableAO("t"));
    std::vector<TMRVSelectListItem> items{Field("a")};
    projection.SetResultFields(items, false);
    TMRVVariant value;
    // The count is 3 although one column is selected, because hidden fields keep their numbers.
    // Valid numbers are 0 to 2, and each accessor reports a violation under its own code.
    EXPECT_EQ(ErrorTextOf([&] { projection.GetFieldValue(value, 9, false, true); }),
              "Invalid field number - FieldNo = 9, FieldCount = 3 - Native error: 10307");
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldName(-1, false); }), 10306);
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldType(3); }), 10376);
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldSize(3); }), 10377);
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldPrecision(3); }), 10378);
    // Visible numbers start at zero but the message counts from one, so 1 is reported as 2.
    EXPECT_EQ(ErrorTextOf([&] { projection.GetFieldNameByVisibleNumber(1); }),
              "Invalid field number in ORDER BY clause: 2 - Native error: 20243");
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldNameByVisibleNumber(-1); }), 20243);
    EXPECT_EQ(ErrorCodeOf([&] {
                  std::vector<TMRVSelectListItem> bad{Field("nosuch")};
                  TMRVAOTableExpr other(TableAO("t"));
                  other.SetResultFields(bad, false);
              }),
              10305);

    // Before Run, First moves through the input itself, so even the unselected field s can be read
    // when hidden fields are allowed.
    projection.First();
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldValue(value, 1, false, false); }), 10310);
    projection.GetFieldValue(value, 1, false, true); // a hidden field reads with allow hidden
    EXPECT_EQ(value.GetDataAsString(), "c");

    Run(projection);
    // Materialisation freed the input: a hidden link has no source left.
    EXPECT_EQ(ErrorCodeOf([&] { projection.GetFieldValue(value, 1, false, true); }), 10309);
    // The visible field now comes from the result table, so it remains readable after the input
    // has gone.
    projection.First();
    projection.GetFieldValue(value, 0, false, false);
    EXPECT_EQ(value.GetDataAsString(), "3");

    TMRVAOTableExpr plain(TableAO("t"));
    EXPECT_EQ(plain.GetFieldNoByVisibleNumber(2), 2);

    // A computed value read out stays valid after the expression is evaluated for another row.
    TMRVAOTableExpr computed(TableAO("t"));
    std::vector<TMRVSelectListItem> twice{Computed("a * 2", "d")};
    computed.SetResultFields(twice, false);
    TMRVVariant first, second;
    computed.First();
    computed.GetFieldValue(first, computed.VisibleColumns[0], false, false);
    // The next row has a of 1, so the expression yields 2, while the value read earlier must still
    // be 6 from the row with a of 3.
    computed.Next();
    computed.GetFieldValue(second, computed.VisibleColumns[0], false, false);
    EXPECT_EQ(first.GetDataAsString(), "6");
    EXPECT_EQ(second.GetDataAsString(), "2");
}

TEST_F(OperatorBase, TopIsIgnoredUnderDistinctOrOrderAndFirstRowDefaultsToOne) {
    TMRVAOTableExpr ordered(TableAO("t"));
    // The index has to be set before the row limit: SetTopRowCount then leaves the count at -1.
    ordered.SetIndex("a", "", "");
    ordered.SetTopRowCount(1, 2);
    EXPECT_EQ(ordered.TopRowCount, -1);
    TMRVAOTableExpr plain(TableAO("t"));
    // A first row of -1 is stored as 1, the top of the table.
    plain.SetTopRowCount(-1, 2);
    EXPECT_EQ(plain.TopRowCount, 2);
    EXPECT_EQ(plain.TopFirstRow, 1);
}

TEST_F(OperatorBase, TablesOfTheSubtreeLockAndClose) {
    // A cross join needs neither join fields nor a condition, hence the null pointers. Locking,
    // closing and opening on the join reach the tables below it.
    TMRVAOJoin join(TableAO("t", "x"), TableAO("t", "y"), ajtCross, false, nullptr, nullptr, nullptr);
    EXPECT_TRUE(join.LockTables());
    EXPECT_TRUE(join.LeftAO->TablesLocked);
    EXPECT_TRUE(join.UnlockTables());
    EXPECT_TRUE(join.CloseTables());
    EXPECT_FALSE(join.LockTables()); // a closed table reports false
    EXPECT_TRUE(join.OpenTables());
}

TEST_F(OperatorBase, RepeatedNamesBecomeUnique) {
    TMRVAOJoin pair(TableAO("t", "x"), TableAO("t", "y"), ajtCross, false, nullptr, nullptr, nullptr);
    // The inner join already yields a and a_1, so the third table's a becomes a_2. Names are
    // assigned in link order, left input before right.
    TMRVAOJoin three(std::make_unique<TMRVAOJoin>(TableAO("t", "x"), TableAO("t", "y"), ajtCross, false,
                                                  nullptr, nullptr, nullptr),
                     TableAO("t", "z"), ajtCross, false, nullptr, nullptr, nullptr);
    std::vector<AnsiString> names;
    for (const TMRVFieldLink &link : three.FieldLinks)
        names.push_back(link.Name);
    EXPECT_EQ(names, (std::vector<AnsiString>{"a", "s", "b", "a_1", "s_1", "b_1", "a_2", "s_2", "b_2"}));
}

} // namespace

namespace {

// A FROM table in the temporary database reads like any other and joins with a disk table.
TEST_F(OperatorBase, TemporaryTablesAreReadInPlace) {
    TMRVTable temporary;
    temporary.SetTemporary(true);
    temporary.SetTableName("scratch");
    temporary.FieldDefs().Add("a", ftInteger);
    temporary.FieldDefs().Add("label", ftString, 8);
    temporary.CreateTable();
    temporary.Open();
    for (auto [a, label] : {std::pair{1, "one"}, std::pair{3, "three"}}) {
        temporary.Append();
        temporary.Fields().Fields(0)->SetAsInteger(a);
        temporary.Fields().Fields(1)->SetAsString(label);
        temporary.Post();
    }
    // The filling object is closed before another table object opens the same temporary table for
    // the operator.
    temporary.Close();
    {
        auto table = std::make_unique<TMRVTable>();
        table->SetTemporary(true);
        table->SetTableName("scratch");
        auto scratch = std::make_unique<TMRVAOTable>("scratch", "", nullptr, std::move(table));
        // The two lists pair the join columns by position, here scratch.a with t.a. Key 1 meets
        // two rows of t and key 3 meets one; the rows of t with 2 and null have no partner.
        TMRVFields lf = FieldList({"scratch.a"}), rf = FieldList({"t.a"});
        TMRVAOTableExpr projection(std::make_unique<TMRVAOJoin>(std::move(scratch), TableAO("t"), ajtInner,
                                                                false, &lf, &rf, nullptr));
        std::vector<TMRVSelectListItem> items{Field("label"), Field("b")};
        projection.SetResultFields(items, false);
        EXPECT_EQ(Sorted(Run(projection)), (TRows{{"one", "10"}, {"one", "11"}, {"three", "30"}}));
    }
    // The join and the table object it owned were destroyed at the end of the block, so nothing
    // from the tree still holds the table.
    temporary.DeleteTable(); // the operators left the FROM table in place
}

} // namespace
