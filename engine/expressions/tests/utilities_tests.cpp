// Tree utilities: field-name lists, operator transforms, AND flattening and merging, default-value
// tests, alias resolution, GROUP BY checks, and filter push-down and join extraction over fake
// relational operators.
#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Testcursor.h"

TEST(ExprUtilities, FieldNamesAndOperators) {
    // Names are trimmed and upper-cased. The empty piece between two semicolons is kept, but the
    // final semicolon adds none, so this text gives four names, not five.
    EXPECT_EQ(FillFieldNames(" a ; b;;c;"), std::vector<AnsiString>({"A", "B", "", "C"}));
    EXPECT_TRUE(FillFieldNames("").empty());
    // Reversing keeps the meaning when the operands swap sides (a >= b is b <= a), so doNE maps to
    // itself. Inverting negates the result instead: NOT (a >= b) is a < b.
    EXPECT_EQ(ReverseComparisonOperator(doGE), doLE);
    EXPECT_EQ(ReverseComparisonOperator(doNE), doNE);
    EXPECT_EQ(InvertComparisonOperator(doGE), doLT);
    EXPECT_EQ(InvertComparisonOperator(doEQ), doNE);
    // LIKE has neither a mirrored nor a negated operator, so both functions answer doUNDEFINED,
    // which a caller has to check for.
    EXPECT_EQ(ReverseComparisonOperator(doLIKE), doUNDEFINED);
    EXPECT_EQ(InvertComparisonOperator(doLIKE), doUNDEFINED);
    EXPECT_EQ(GetOperatorName(doPOS), "unknown");
    EXPECT_EQ(GetOperatorName(doCONCAT), "||");
    EXPECT_EQ(GetOperatorName(doCOUNTALL), "COUNT(*)");
}

TEST(ExprUtilities, AndFlatteningAndMerging) {
    TParsed p("A = 1 AND (B = 2 AND C = 3) AND D = 4", true);
    // ParseForBooleanExpression already lifted the nested AND: AND(A, D, B, C).
    ASSERT_EQ(p.E.Root->ChildCount(), 4u);
    // Valid only while each condition is a comparison with a field on its left, since the
    // static_cast checks nothing; the count asserted above keeps Child(i) in range.
    auto name = [&](std::size_t i) {
        return static_cast<TMRVExprNodeField *>(p.E.Root->Child(i)->Child(0))->FieldName;
    };
    EXPECT_EQ(name(0), "A");
    EXPECT_EQ(name(1), "D");
    EXPECT_EQ(name(2), "B");
    EXPECT_EQ(name(3), "C");

    TParsed single("X = 1", true);
    TParsed other("Y = 2 AND Z = 3", true);
    // The target's root is a lone comparison, so it has to be wrapped in an AND before it can take
    // more: 1 + 2 = 3 children. The nodes are moved, not copied, which leaves the source without a
    // root.
    single.E.AddAndMoveNodesFromExpression(other.E);
    EXPECT_EQ(single.E.Root->Operator, doAND);
    EXPECT_EQ(single.E.Root->ChildCount(), 3u);
    EXPECT_EQ(other.E.Root, nullptr);
}

TEST(ExprUtilities, DefaultValuesAndConstantTest) {
    // One object serves all four parses, so a refused text must not spoil the next one.
    TMRVExpression e;
    EXPECT_FALSE(e.ParseForDefaultValueExpression("5 6"));
    EXPECT_TRUE(e.ParseForDefaultValueExpression("NOW"));
    EXPECT_FALSE(e.ParseForDefaultValueExpression("1;2"));
    EXPECT_FALSE(e.ParseForDefaultValueExpression("CAST(1 AS FOO)")); // an error answers false

    auto text = [](const char *s) {
        TMRVVariant v(bftVarchar);
        v.SetDataAsString(s);
        return IsNonConstantExpression(v);
    };
    EXPECT_FALSE(text("5"));
    EXPECT_TRUE(text("CURRENT_DATE"));
    // The quotes make this text an expression; the bare abc below is taken as plain data.
    EXPECT_TRUE(text("'abc'"));
    EXPECT_FALSE(text("abc"));
    EXPECT_FALSE(text(""));
    TMRVVariant number(bftSignedInt32);
    number.SetDataAsSignedInt32(5);
    EXPECT_FALSE(IsNonConstantExpression(number));
}

TEST(ExprUtilities, QuestionsAboutTheTree) {
    TParsed field("T.NAME");
    EXPECT_TRUE(field.E.IsField());
    AnsiString table, name;
    field.E.GetFieldInfo(table, name);
    EXPECT_EQ(table, "T");
    EXPECT_EQ(name, "NAME");
    TParsed sum("NAME || 'x'");
    EXPECT_FALSE(sum.E.IsField());
    EXPECT_TRUE(sum.E.IsFieldsExpression());
    TMRVExpression empty;
    EXPECT_TRUE(empty.IsEmpty());

    TParsed wide("'abc'");
    auto *c = static_cast<TMRVExprNodeConst *>(wide.E.Root.get());
    EXPECT_EQ(c->GetDataSize(), 3);
    // The size is in bytes and follows the current type of Result: three characters take 3 bytes,
    // then 6 once wide.
    c->Result.Cast(bftWideVarchar);
    EXPECT_EQ(c->GetDataSize(), 6);

    TParsed grouped("SUM(X) + Y");
    EXPECT_TRUE(grouped.E.IsAggregated());
    // Only Y stands outside the aggregate, so only Y must be listed. Case, blanks and the extra
    // name do not matter, while listing X alone leaves Y uncovered.
    EXPECT_TRUE(grouped.E.CanBeUsedInGroupBy("a; y"));
    EXPECT_FALSE(grouped.E.CanBeUsedInGroupBy("X"));

    TParsed alias("K = 1 AND T.K = 2 AND U.K = 3", true);
    // The unqualified K matches the alias k despite its case and takes over both the item's field
    // name and its table name.
    alias.E.ReplacePseudonyms({{"T", "KEYCOL", false, "k", false, false, nullptr}});
    auto f = [&](std::size_t i) {
        return static_cast<TMRVExprNodeField *>(alias.E.Root->Child(i)->Child(0));
    };
    EXPECT_EQ(f(0)->FieldName, "KEYCOL");
    EXPECT_EQ(f(0)->TableName, "T");
    EXPECT_EQ(f(1)->FieldName, "K"); // a qualified name is the item's column, never an alias
    EXPECT_EQ(f(2)->FieldName, "K");
}

namespace {

// A relational operator over named columns, with optional inputs.
class TFakeAO : public TMRVExprAO {
public:
    TFakeAO(AnsiString table, std::vector<AnsiString> columns, bool groupBy = false)
        : Table(std::move(table)), Columns(std::move(columns)), GroupBy(groupBy) {}
    // The result counts matches here and in the inputs, but found receives only this operator's
    // own column indexes. For T1.A, the join built below answers 1 and leaves found empty. An
    // empty table name matches any table.
    Integer FieldExists(const AnsiString &field, const AnsiString &table, bool,
                        std::vector<Integer> &found) override {
        Integer n = 0;
        for (std::size_t i = 0; i < Columns.size(); ++i)
            if (SameText(Columns[i], field) && (table.empty() || SameText(table, Table))) {
                found.push_back(static_cast<Integer>(i));
                ++n;
            }
        for (TFakeAO *input : {First, Second})
            if (input) {
                // An input's indexes mean nothing in this operator's Columns, so they are thrown
                // away.
                std::vector<Integer> unused;
                n += input->FieldExists(field, table, false, unused);
            }
        return n;
    }
    AnsiString GetFieldNameByColumnNo(Integer c) override { return Columns[static_cast<std::size_t>(c)]; }
    Integer GetFieldNoByVisibleNumber(Integer v) override { return v; }
    TMRVAdvancedFieldType GetFieldType(Integer) override { return aftInteger; }
    Integer GetFieldSize(Integer) override { return 0; }
    Integer GetFieldPrecision(Integer) override { return 0; }
    void GetFieldValue(TMRVVariant &value, Integer column) override {
        value.Clear(bftSignedInt32);
        // With no Values every column reads as 0; otherwise Values needs an entry for each column
        // read.
        value.SetDataAsSignedInt32(Values.empty() ? 0 : Values[static_cast<std::size_t>(column)]);
    }
    bool IsGroupBy() const override { return GroupBy; }
    TMRVExprAO *GetFirstInput() const override { return First; }
    TMRVExprAO *GetSecondInput() const override { return Second; }
    bool IsOuterJoin() const override { return OuterJoin; }
    // The first filter is kept whole and later ones are ANDed into it, so repeated push-downs
    // accumulate.
    void SetFilter(std::unique_ptr<TMRVExpression> expression) override {
        if (Filter)
            Filter->AddAndMoveNodesFromExpression(*expression);
        else
            Filter = std::move(expression);
    }

    AnsiString Table;
    std::vector<AnsiString> Columns;
    bool GroupBy;
    // Not owned: the inputs must outlive the operator pointing at them.
    TFakeAO *First = nullptr, *Second = nullptr;
    bool OuterJoin = false;
    std::vector<Integer> Values;
    std::unique_ptr<TMRVExpression> Filter;
};

} // namespace

TEST(ExprUtilities, JoinExtractionAndPushDown) {
    TFakeAO t1("T1", {"A", "C"}), t2("T2", {"B"});
    TFakeAO join("", {});
    join.First = &t1;
    join.Second = &t2;
    TParsed where("T1.A = T2.B AND T1.C = 5 AND SUM(T1.C) > 1", true);
    std::vector<TMRVSelectListItem> left, right;
    // Only T1.A = T2.B compares a column of one input with a column of the other. Its sides go to
    // the same position in left and right.
    EXPECT_EQ(where.E.ExtractJoinConditions(&t1, &t2, left, right), 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].TableName, "T1");
    EXPECT_EQ(left[0].FieldName, "A");
    EXPECT_EQ(right[0].FieldName, "B");
    where.E.ApplyFilterParts(&join, nullptr, nullptr, true, false);
    ASSERT_NE(t1.Filter, nullptr); // T1.C = 5 lands on T1
    // A single pushed condition becomes the root itself, with no AND around it.
    EXPECT_EQ(t1.Filter->Root->Operator, doEQ);
    EXPECT_EQ(t2.Filter, nullptr);
    ASSERT_NE(where.E.Root, nullptr); // the aggregate stays above: no group-by operator took it
    EXPECT_TRUE(where.E.IsAggregated());

    // Nothing is pushed into the inputs of an outer join.
    TFakeAO o1("T1", {"A", "C"}), o2("T2", {"B"});
    TFakeAO outer("", {});
    outer.First = &o1;
    outer.Second = &o2;
    // Filtering the null-supplying input early would turn removed matches into null-padded rows,
    // so the condition stays on the join.
    outer.OuterJoin = true;
    TParsed cond("T1.C = 5", true);
    cond.E.ApplyFilterParts(&outer, nullptr, nullptr, true, false);
    EXPECT_EQ(o1.Filter, nullptr);
    ASSERT_NE(outer.Filter, nullptr);

    // Fields bound to an operator read its current row.
    TFakeAO row("T", {"A", "B"});
    row.Values = {3, 4};
    TParsed value("A * 10 + B");
    // Binding comes before evaluation: A and B then read 3 and 4, giving 3 * 10 + 4 = 34.
    value.E.AssignAO(&row, nullptr, nullptr);
    EXPECT_EQ(value.Value()->GetDataAsSignedInt32(), 34);
    // Parsing stays outside the try because an unknown name is only refused when it is bound.
    TParsed missing("Z");
    try {
        missing.E.AssignAO(&row, nullptr, nullptr);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Field 'Z' not found - Native error: 30197");
    }
}
