// Filters, Locate and the any-record test over a small cursor of record buffers, and the aggregate
// protocol over its rows.
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Mrvexcept.h"
#include "Numtext.h"
#include "Testcursor.h"

namespace {

using TRows = std::vector<int>;

// Expected rows are numbered from 1, while Cursor.Row counts from 0: Smith is Row(2) but appears
// as 3 in a TRows. Row 1 is all null and is there to show which conditions let a null through.
class ExprFilterTest : public ::testing::Test {
protected:
    // NAME VARCHAR(10), N INTEGER: (null,null), ('Apple',1), ('Smith',7), ('smooth',9)
    TTestCursor Cursor{{{"NAME", aftString, 10}, {"N", aftInteger}}};
    void SetUp() override {
        Cursor.AddRow({nullptr, nullptr});
        Cursor.AddRow({"Apple", "1"});
        Cursor.AddRow({"Smith", "7"});
        Cursor.AddRow({"smooth", "9"});
    }
    // A new expression for each call keeps the options and tree of one case from reaching the
    // next. It is bound to the fixture's cursor while parsing, then tested against every row.
    TRows Filter(const char *text, bool caseInsensitive = false, bool partial = false) {
        TMRVExpression e;
        e.ParseForFilter(&Cursor, text, caseInsensitive, partial);
        return Cursor.Matching(e);
    }
};

} // namespace

// Nulls depend on the kind of comparison. NAME <> 'B' keeps row 1, because a null text sorts
// before 'B' and so differs from it, while N <> 7 and N NOT IN (1, 9) drop that row. The star in
// 'Sm*' works as a prefix mark only with the partial option; without it the star is an ordinary
// character and no row matches.
TEST_F(ExprFilterTest, ComparisonsWithAndWithoutKeepNulls) {
    struct {
        const char *Filter;
        bool CaseInsensitive, Partial;
        TRows Rows;
    } cases[] = {
        {"NAME < 'B'", false, false, {1, 2}}, // a string comparison with a constant orders null first
        {"N < 5", false, false, {2}},         // a numeric one drops the null
        {"NAME = NULL", false, false, {1}},
        {"NAME <> 'B'", false, false, {1, 2, 3, 4}},
        {"N <> 7", false, false, {2, 4}},
        {"NAME LIKE 'Sm%'", true, false, {3, 4}},
        {"NAME LIKE 'Sm%'", false, false, {3}},
        {"NAME = 'Sm*'", true, true, {3, 4}},
        {"NAME = 'Sm*'", true, false, {}},
        {"NAME LIKE '%th'", false, false, {3, 4}},
        {"N IN (1, 9)", false, false, {2, 4}},
        {"N NOT IN (1, 9)", false, false, {3}},
        {"N BETWEEN 2 AND 9", false, false, {3, 4}},
        {"NAME IS NULL OR N > 8", false, false, {1, 4}},
        {"NOT (N > 1)", false, false, {1, 2}}, // with keep-nulls N > 1 is false for null
        {"N * 2 + 1 = 15", false, false, {3}},
        {"UPPER(NAME) = 'SMOOTH'", false, false, {4}},
        {"LENGTH(NAME) = 5", false, false, {2, 3}},
        {"(N = 1 OR N = 7) AND NAME <> 'Apple'", false, false, {3}},
        {"A.N = 7", false, false, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        EXPECT_EQ(Filter(c.Filter, c.CaseInsensitive, c.Partial), c.Rows);
    }
}

TEST_F(ExprFilterTest, BindingAndMalformedFilters) {
    // Caught by hand, not with EXPECT_THROW, so the full message can be compared. FAIL() leaves
    // the test if nothing was thrown.
    try {
        Filter("A = 1");
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Field 'A' not found - Native error: 30115");
    }
    EXPECT_THROW(Filter("(N=1 NAME)"), EMRVException);
    // TRUE is a complete condition by itself, so the equals sign after it is left over and
    // refused.
    EXPECT_THROW(Filter("TRUE = N"), EMRVException);
    EXPECT_EQ(Filter("N=1;N=7"), TRows({2})); // only the first command
}

TEST_F(ExprFilterTest, FieldValuesPointIntoTheBuffer) {
    TMRVExpression e;
    e.ParseForFilter(&Cursor, "NAME = 'Smith'", false, false);
    // Child 0 is the left operand of the comparison; the cast doubles as a check that it is a
    // plain field node.
    auto *field = dynamic_cast<TMRVExprNodeField *>(e.Root->Child(0));
    ASSERT_NE(field, nullptr);
    e.AssignCursorBuffer(Cursor.Row(2), false);
    TMRVVariant *v = field->GetDataValue();
    // The value is not a copy: its data pointer is the record buffer's address plus the field's
    // offset, and the variant is marked as borrowed. The buffer therefore has to stay alive for as
    // long as the value is used.
    EXPECT_EQ(v->GetData(), Cursor.Row(2) + field->Offset);
    EXPECT_TRUE(v->GetIsBorrowed());
    EXPECT_TRUE(e.GetResult());
    // Smith becomes Zmith in the buffer, and the next GetResult sees it without another
    // AssignCursorBuffer. Keeping the field's value or the answer from the earlier call would
    // break this.
    Cursor.Row(2)[field->Offset] = 'Z'; // the value follows the buffer
    EXPECT_FALSE(e.GetResult());
}

TEST(ExprFilter, DamagedTextIsReadWithinItsField) {
    TTestCursor cursor({{"C", aftChar, 3}, {"N", aftInteger}});
    cursor.AddRow({"abc", "1"});
    TMRVExprFieldInfo info;
    cursor.FindExprField("C", info);
    // Four characters go into a CHAR(3), filling the place of the terminator. Reading has to stop
    // at the field's own end, or the text could take in the bytes that follow and no longer equal
    // 'wxyz'. The N = 1 part also shows that the neighbouring field was left intact.
    std::memcpy(cursor.Row(0) + info.Offset, "wxyz", 4); // no terminator inside the field
    TMRVExpression e;
    e.ParseForFilter(&cursor, "C = 'wxyz' AND N = 1", false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({1}));
}

TEST(ExprFilter, MemoFieldsAreReadThroughTheCursor) {
    TTestCursor cursor({{"N", aftInteger}, {"M", aftMemo}});
    cursor.AddRow({"1", nullptr});
    cursor.AddRow({"2", "x"}); // the memo's bytes come from the cursor, not the record
    // Index 1 is the second row, counted from 0. The record itself holds only 'x' for it, so a
    // match on '%memo%' proves that the text came from here.
    cursor.BlobTexts[1] = "a long memo text";
    TMRVExpression e;
    e.ParseForFilter(&cursor, "M LIKE '%memo%'", false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({2}));
    // One read for two rows: the null is recognised from the record, before the cursor is asked
    // for the text.
    EXPECT_EQ(cursor.BlobReads, 1); // the null memo is not read
}

TEST(ExprFilter, ProgramFiltersOverDateTexts) {
    // nyomtatva CHAR(1), datum CHAR(11) as the program stores them.
    TTestCursor cursor({{"nyomtatva", aftChar, 1}, {"datum", aftChar, 11}});
    cursor.AddRow({nullptr, "2014.01.31."});
    cursor.AddRow({"Y", "2014.01.15."});
    cursor.AddRow({nullptr, "2014.02.01."});
    cursor.AddRow({nullptr, nullptr});
    TMRVExpression e;
    // Zero-padded year, month and day make the order of the texts the order of the dates. Row 2
    // has a fitting date but a filled nyomtatva, row 3 is a day past the end, and the null date of
    // row 4 sorts before the lower limit.
    e.ParseForFilter(&cursor, "nyomtatva='' and datum>='2014.01.01.' and datum<='2014.01.31.'", false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({1}));
    e.ParseForFilter(&cursor, "nyomtatva=''", false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({1, 3, 4}));
    // The comparison was turned into a null test while parsing, which is why the rows with a null
    // nyomtatva are found. The same expression object is parsed again each time, and each parse
    // replaces the earlier tree.
    EXPECT_EQ(e.Root->Operator, doISNULL);
    e.ParseForFilter(&cursor, "nyomtatva<>''", false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({2}));
}

// Every filter of the table answers alike whether its comparisons read the record's bytes in place
// or compare the values their operands make: texts under the collation (accents, case, empty texts),
// integers of mixed widths (compared by their values, whatever their kinds), and nulls.
TEST(ExprFilter, InPlaceComparisonsAnswerAsValueComparisons) {
    // One field for each integer width, signed and unsigned, so that comparisons between two
    // fields meet different sizes and signs.
    TTestCursor cursor({{"NAME", aftString, 12},
                        {"CODE", aftChar, 4},
                        {"N", aftInteger},
                        {"S", aftSmallint},
                        {"B", aftByte},
                        {"W", aftWord},
                        {"L", aftLargeint},
                        {"U", aftTolvanor},
                        {"T", aftShortint}});
    const AnsiString accented = "Árvíztűrő"_a, lower = "árvíztűrő"_a, odon = "Ödön"_a, oda = "óda"_a;
    cursor.AddRow({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    cursor.AddRow({"", "", "0", "0", "0", "0", "0", "0", "0"});
    cursor.AddRow({accented.c_str(), "ab", "-5", "-300", "200", "60000", "-9000000000", "4000000000", "-7"});
    cursor.AddRow({"arvizturo", "AB", "7", "32000", "255", "1", "9000000000", "1", "100"});
    // The U value 3000000000 would be -1294967296 if its four bytes were read as signed, and U >
    // L, with L at 5, would then lose this row.
    cursor.AddRow({odon.c_str(), oda.c_str(), "500000", "5", "1", "65535", "5", "3000000000", "5"});
    cursor.AddRow({lower.c_str(), "b", "500001", "7", "7", "7", "7", "7", "-128"});
    // Builds the filter text for values held in variables. The value is put between quotes as it
    // is, so it must not contain a quote itself.
    const auto equals = [](const AnsiString &field, const char *op, const AnsiString &value) {
        return field + " " + op + " '" + value + "'";
    };
    // Steps: whether the condition is made into a TMRVRecordTest (a negative number is not a constant).
    const struct {
        AnsiString Filter;
        bool CaseInsensitive;
        TRows Rows;
        bool Steps;
    } cases[] = {
        {"NAME < 'B'", false, {1, 2, 3, 4, 6}, true}, // null and the empty text first, Á and á with A
        {equals("NAME", "=", accented), false, {3}, true},
        {equals("NAME", "=", lower), true, {3, 6}, true}, // case aside, accents still count
        {"NAME = 'arvizturo'", true, {4}, true},
        {equals("NAME", ">", oda), false, {5}, true}, // Ö after Ó
        {"NAME >= 'a' AND NAME < 'b'", false, {3, 4, 6}, true},
        {"CODE = 'ab'", false, {3}, true},
        {"CODE = 'ab'", true, {3, 4}, true},
        {"CODE <> ''", false, {3, 4, 5, 6}, false},
        {"N > 500000", false, {6}, true},
        {"N = NULL", false, {1}, true},
        {"N >= -5 AND N < 8", false, {2, 3, 4}, false},
        {"S < -1 OR S > 31999", false, {3, 4}, false},
        {"B > 199", false, {3, 4}, true},
        {"T < 0 OR T = 100", false, {3, 4, 6}, true},
        {"W > -1", false, {2, 3, 4, 5, 6}, false},
        {"L < 1", false, {2, 3}, true},
        {"L < -8999999999 OR L > 8999999999", false, {3, 4}, false},
        {"U > 2999999999", false, {3, 5}, true},
        {"U > L", false, {3, 5}, false},
        {"S = B", false, {2, 6}, false},
        {"T < W", false, {3, 5, 6}, false}, // by value: -7, 5 and -128 are below 60000, 65535 and 7
        {"N = 7 OR NOT (L > 0)", false, {1, 2, 3, 4}, true}, // a comparison with a null is false
        {"NOT (N = 7 AND NAME = 'x')", false, {1, 2, 3, 4, 5, 6}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        for (bool inPlace : {true, false}) {
            // The switch is set outside any expression and before the parse, so both parsing and
            // matching run under the chosen mode.
            MRVSetInPlaceComparisons(inPlace);
            TMRVExpression e;
            e.ParseForFilter(&cursor, c.Filter, c.CaseInsensitive, false);
            EXPECT_EQ(cursor.Matching(e), c.Rows) << (inPlace ? "in place" : "values");
            // Made into steps, the condition answers alike.
            const auto steps = TMRVRecordTest::Make(e);
            // Make returns null for a condition it cannot turn into steps, and for every condition
            // while in-place comparison is off. Among those refused are comparisons of two fields,
            // such as U > L. The assertion also catches a condition that unexpectedly gains or
            // loses its steps.
            ASSERT_EQ(steps != nullptr, inPlace && c.Steps);
            if (!steps)
                continue;
            TRows rows;
            for (std::size_t i = 0; i < cursor.RowCount(); ++i) {
                // Holds takes no argument, so the row reaches the steps only through the
                // expression. The buffer has to be assigned first, and e must stay alive while its
                // steps are used.
                e.AssignCursorBuffer(cursor.Row(i), false);
                if (steps->Holds())
                    rows.push_back(static_cast<int>(i + 1));
            }
            EXPECT_EQ(rows, c.Rows) << "steps";
        }
        // The loop ends with in-place comparison off; without this the tests that follow would run
        // in the other mode.
        MRVSetInPlaceComparisons(true);
    }
}

TEST(ExprLocate, ValuesAreConstants) {
    TTestCursor cursor({{"A", aftString, 20}, {"B", aftInteger}, {"D", aftDate}});
    // The variant named none is never given a value, which makes it the null A of the first row.
    TMRVVariant name(bftVarchar), b(bftSignedInt32), d(bftDate), none(bftVarchar);
    name.SetDataAsString("O'Brien");
    b.SetDataAsSignedInt32(3);
    d.SetDataAsTDate(40000);
    cursor.AddValues({&none, &b, &d});
    cursor.AddValues({&name, &b, &d});

    TMRVExpression e;
    // The key contains a quote, which would end a string in filter text; passed as a Variant it
    // becomes a constant without going through the lexer. The field name is found whatever its
    // case.
    e.ParseForLocate(&cursor, "a", Variant("O'Brien"), false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({2}));
    e.ParseForLocate(&cursor, "A", Variant::Null(), false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({1})); // a null key finds the null field
    e.ParseForLocate(&cursor, "D", Variant(Integer(40000)), false, false);
    EXPECT_EQ(cursor.Matching(e), TRows({1, 2})); // a number on a date field is a date-time
    Variant keys = VarArrayCreate({0, 1}, varVariant);
    keys.PutElement(0, Variant("o'b"));
    keys.PutElement(1, Variant(Integer(3)));
    // The array gives one key for each name in the list, in the same order. With both options on,
    // "o'b" finds O'Brien as a prefix in another case, with no star needed.
    e.ParseForLocate(&cursor, "A;B", keys, true, true);
    EXPECT_EQ(cursor.Matching(e), TRows({2}));
    try {
        e.ParseForLocate(&cursor, "A;B", Variant(Integer(1)), false, false);
        FAIL();
    } catch (const EMRVException &ex) {
        EXPECT_EQ(ex.Message(),
                  "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
    }

    // A wide key on an 8-bit field is narrowed once when the condition is bound.
    e.ParseForLocate(&cursor, "A", Variant(WideString(u"O'Brien")), false, false);
    // Checked straight after the parse and before any row is read, so the conversion cannot have
    // been left to the comparisons.
    EXPECT_EQ(static_cast<TMRVExprNodeConst *>(e.Root->Child(1))->Result.GetDataType(), bftVarchar);
    EXPECT_EQ(cursor.Matching(e), TRows({2}));

    TMRVVariant three(bftSignedInt32);
    three.SetDataAsSignedInt32(3);
    // Both rows hold 3 in B, so "greater or equal" finds both and "greater" finds none, which
    // shows that the operator passed in is the one used.
    e.ParseForIsAnyRecordMatchCondition(&cursor, "B", doGE, three);
    EXPECT_EQ(cursor.Matching(e), TRows({1, 2}));
    e.ParseForIsAnyRecordMatchCondition(&cursor, "B", doGT, three);
    EXPECT_EQ(cursor.Matching(e), TRows({}));
}

TEST(ExprAggregates, OverRowsAndOverNoRows) {
    TTestCursor cursor({{"X", aftSmallint}, {"S", aftString, 5}});
    cursor.AddRow({"1", "b"});
    cursor.AddRow({"2", "A"});
    cursor.AddRow({nullptr, nullptr});
    // Runs the whole aggregate protocol: parse, Init once, then assign a buffer and Accumulate for
    // each row, and read the value last. With rows at 0 the value is read straight after Init, so
    // Init alone must leave a valid result for an empty set.
    auto run = [&](const char *text, std::size_t rows) {
        TMRVLexer lexer(text);
        lexer.GetNextCommand();
        TMRVExpression e;
        e.Cursor = &cursor;
        e.ParseForValueExpression(nullptr, &lexer);
        e.Init();
        for (std::size_t i = 0; i < rows; ++i) {
            e.AssignCursorBuffer(cursor.Row(i), false);
            e.Accumulate();
        }
        TMRVVariant *v = e.GetValue(true);
        return v->GetIsNull() ? AnsiString("<null>") : v->GetDataAsString();
    };
    // Nulls are left out of the divisor too: (1 + 2) / 2 is 1.5, where dividing by all three rows
    // would give 1. FloatToStr builds the expected text because the decimal separator depends on
    // the regional settings.
    EXPECT_EQ(run("AVG(X)", 3), FloatToStr(1.5));
    EXPECT_EQ(run("SUM(X)", 3), "3");
    EXPECT_EQ(run("MIN(S)", 3), "A");
    EXPECT_EQ(run("MAX(S)", 3), "b");
    // COUNT of a column skips the null and gives 2, while COUNT(*) counts rows and gives 3. Over
    // no rows both are 0, whereas the other aggregates are null.
    EXPECT_EQ(run("COUNT(X)", 3), "2");
    EXPECT_EQ(run("COUNT(*)", 3), "3");
    for (const char *empty : {"SUM(X)", "MIN(X)", "MAX(X)", "AVG(X)"})
        EXPECT_EQ(run(empty, 0), "<null>") << empty;
    EXPECT_EQ(run("COUNT(X)", 0), "0");
    EXPECT_EQ(run("COUNT(*)", 0), "0");

    TMRVLexer lexer("SUM(X)");
    lexer.GetNextCommand();
    TMRVExpression sum;
    sum.Cursor = &cursor;
    sum.ParseForValueExpression(nullptr, &lexer);
    // The sum of a SMALLINT column is typed as LARGEINT, so adding up many rows does not overflow
    // the column's own 16 bits.
    EXPECT_EQ(sum.GetDataType(), aftLargeint);
    sum.Init();
    sum.AssignCursorBuffer(cursor.Row(0), false);
    sum.Accumulate();
    // The same row is added twice on purpose: Accumulate counts calls, not distinct rows, so 1 + 1
    // gives 2. A caller must call it exactly once per row.
    sum.Accumulate();
    EXPECT_EQ(sum.GetValue(true)->GetDataAsString(), "2");
    EXPECT_EQ(sum.GetValue(true)->GetDataAsString(), "2"); // reading twice changes nothing
}
