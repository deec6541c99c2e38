// Index-scan offers: which filter parts give scan conditions on which index, the keys they write,
// multi-column extension, temporary indexes of other sessions, and taking nodes out and back.
#include <gtest/gtest.h>

#include "Mrvkeyvalues.h"
#include "Testcursor.h"

namespace {

// A cursor with one text field and two integers, and four indexes over them. The number after each
// column list is the ID that comes back as IndexObjectID.
class ExprPlannerTest : public ::testing::Test {
protected:
    TTestCursor Cursor{{{"NAME", aftString, 10}, {"A", aftInteger}, {"B", aftInteger}}};
    // The true marks the column as case-insensitive, which is why this index answers UPPER(NAME)
    // but not a plain NAME comparison.
    TTestIndexDef NameIndex{{{"NAME", true}}, 1};
    TTestIndexDef ABIndex{{{"A"}, {"B"}}, 2};
    // A temporary index that belongs to session 99; the tests ask as session 1 unless they say
    // otherwise.
    TTestIndexDef OtherSessionsTemp{{{"A"}}, 3, true, 99};
    TTestIndexDef DescendingA{{{"A", false, true}}, 4};

    std::unique_ptr<TMRVExpression> Parse(const char *filter) {
        auto e = std::make_unique<TMRVExpression>();
        e->ParseForFilter(&Cursor, filter, false, false);
        return e;
    }
    // Fills the fixture's own array. Tests that plan a second expression use a local array, so
    // that each count speaks of one expression only.
    TMRVScanSearchConditionArray &Offer(TMRVExpression &e, std::vector<const TMRVExprIndexDef *> indexes,
                                        Integer session = 1) {
        e.CreateIndexScanConditions(indexes, Conditions, session);
        return Conditions;
    }
    // Reads an integer back from the key, which is laid out like a record, with each field at its
    // record offset. The memcpy is there because that offset need not be aligned for an Integer.
    // Field 1 is A; any other number reads B.
    Integer KeyInt(const TMRVScanSearchCondition &c, Integer fieldNo) {
        TMRVExprFieldInfo info;
        Cursor.FindExprField(fieldNo == 1 ? "A" : "B", info);
        Integer v;
        std::memcpy(&v, c.KeyRecordBuffer + info.Offset, 4);
        return v;
    }
    TMRVScanSearchConditionArray Conditions;
};

} // namespace

TEST_F(ExprPlannerTest, UpperCaseComparisonOnCaseInsensitiveIndex) {
    auto e = Parse("UPPER(NAME) = 'SMITH'");
    Offer(*e, {&NameIndex, &ABIndex});
    // ABIndex is offered too but has no NAME column, so only one condition results.
    ASSERT_EQ(Conditions.GetCount(), 1);
    TMRVScanSearchCondition *c = Conditions.GetItem(0);
    EXPECT_EQ(c->IndexObjectID, 1);
    EXPECT_EQ(c->SearchCondition, scEqual);
    EXPECT_EQ(c->KeyFieldCount, 1);
    EXPECT_TRUE(c->CreatedFromExpression);
    TMRVExprFieldInfo info;
    Cursor.FindExprField("NAME", info);
    EXPECT_STREQ(reinterpret_cast<const char *>(c->KeyRecordBuffer + info.Offset), "SMITH");
    ASSERT_EQ(c->ExtractedNodes.size(), 1u);
    // The filter is a single comparison, so the extracted node is the root itself. The condition
    // holds a plain pointer, and the tree still owns the node at this stage.
    EXPECT_EQ(c->ExtractedNodes[0], e->Root.get());
    // The cast compares as the interface type, whose address may differ from that of the whole
    // object.
    EXPECT_EQ(c->SourceExpressions[0], static_cast<IMRVScanExpression *>(e.get()));
}

TEST_F(ExprPlannerTest, ConditionsThatNeverDriveAnIndex) {
    // UPPER(NAME) cannot equal 'Smith', which has lower-case letters; A <> 5 is not one contiguous
    // range; '0123456789A' has 11 characters for a field of 10; B is only the second column of
    // ABIndex, and nothing is said about A.
    for (const char *filter :
         {"UPPER(NAME) = 'Smith'", "A <> 5", "NAME = 'abc'" /* case flags differ */,
          "UPPER(NAME) = '0123456789A'" /* longer than the field */, "B = 7", "A LIKE '1%'"}) {
        SCOPED_TRACE(filter);
        TMRVScanSearchConditionArray conditions;
        auto e = Parse(filter);
        e->CreateIndexScanConditions({&NameIndex, &ABIndex}, conditions, 1);
        EXPECT_EQ(conditions.GetCount(), 0);
    }
}

TEST_F(ExprPlannerTest, TextAsLongAsTheFieldGoesWholeIntoTheKey) {
    TMRVExprFieldInfo info;
    Cursor.FindExprField("NAME", info);
    // Ten characters fill the field exactly, the longest text that may go into a key. The string
    // comparison below also needs a terminating zero right after the tenth.
    for (const char *filter : {"UPPER(NAME) >= '0123456789'", "UPPER(NAME) <= '0123456789'"}) {
        SCOPED_TRACE(filter);
        TMRVScanSearchConditionArray conditions;
        auto e = Parse(filter);
        e->CreateIndexScanConditions({&NameIndex}, conditions, 1);
        ASSERT_EQ(conditions.GetCount(), 1);
        EXPECT_STREQ(reinterpret_cast<const char *>(conditions.GetItem(0)->KeyRecordBuffer + info.Offset),
                     "0123456789");
    }
}

TEST_F(ExprPlannerTest, MultiColumnExtension) {
    auto e = Parse("A = 5 AND B = 7");
    Offer(*e, {&ABIndex});
    ASSERT_EQ(Conditions.GetCount(), 1);
    TMRVScanSearchCondition &c = *Conditions.GetItem(0);
    // The offer covers only the first column. This call finds B = 7 for the next one, writes it
    // into the same key buffer and raises KeyFieldCount from 1 to 2.
    EXPECT_TRUE(e->ExtendMultiFieldIndexCondition(c, ABIndex));
    EXPECT_EQ(c.KeyFieldCount, 2);
    EXPECT_EQ(KeyInt(c, 1), 5);
    EXPECT_EQ(KeyInt(c, 2), 7);
    EXPECT_FALSE(e->ExtendMultiFieldIndexCondition(c, ABIndex)); // the index has no third column

    TMRVScanSearchConditionArray other;
    auto g = Parse("A > 5 AND B = 7");
    g->CreateIndexScanConditions({&ABIndex}, other, 1);
    ASSERT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.GetItem(0)->SearchCondition, scGreater);
    // Only an equality can be extended: within A > 5 the B values start over for each A, so the
    // rows with B = 7 are not contiguous. A refused call leaves KeyFieldCount at 1.
    EXPECT_FALSE(g->ExtendMultiFieldIndexCondition(*other.GetItem(0), ABIndex));
    EXPECT_EQ(other.GetItem(0)->KeyFieldCount, 1);
}

TEST_F(ExprPlannerTest, DirectionsNullTestsAndTemporaryIndexes) {
    auto e = Parse("A > 5");
    Offer(*e, {&DescendingA, &OtherSessionsTemp});
    ASSERT_EQ(Conditions.GetCount(), 1); // another session's temporary index is never offered
    // On a descending index the larger values come first, so A > 5 is the part before the key, and
    // the condition turns from greater to lower.
    EXPECT_EQ(Conditions.GetItem(0)->SearchCondition, scLower);
    TMRVScanSearchConditionArray own;
    e->CreateIndexScanConditions({&OtherSessionsTemp}, own, 99);
    EXPECT_EQ(own.GetCount(), 1);

    TMRVScanSearchConditionArray nulls;
    auto n = Parse("A IS NOT NULL");
    n->CreateIndexScanConditions({&ABIndex}, nulls, 1);
    ASSERT_EQ(nulls.GetCount(), 1);
    // Nulls sort below all values, so IS NOT NULL becomes "greater than a key whose A is null".
    EXPECT_EQ(nulls.GetItem(0)->SearchCondition, scGreater);
    // The null flags lie at the start of the buffer, one bit per field: NAME is field 0 and A is
    // field 1, so A's bit is 1 << 1 = 0x02.
    EXPECT_EQ(nulls.GetItem(0)->KeyRecordBuffer[0] & 0x02, 0x02); // A's null flag is set in the key
}

TEST_F(ExprPlannerTest, ExtractedNodesComeBack) {
    auto e = Parse("A = 5 AND B = 7 AND NAME IS NULL");
    Offer(*e, {&ABIndex});
    ASSERT_EQ(Conditions.GetCount(), 1);
    ASSERT_TRUE(e->ExtendMultiFieldIndexCondition(*Conditions.GetItem(0), ABIndex));
    // Takes the nodes that the condition already covers out of the filter, here A = 5 and B = 7,
    // so the scan need not test them again. NAME IS NULL stays behind under the root.
    e->RemoveExtractedNodes(&Conditions, 0, -1);
    ASSERT_EQ(e->Root->ChildCount(), 1u);
    EXPECT_EQ(e->Root->Child(0)->Operator, doISNULL);
    // The pointers in ExtractedNodes are still good after the removal, and AddNode puts each back:
    // 1 child left plus 2 returned makes 3.
    for (TMRVExprNode *node : Conditions.GetItem(0)->ExtractedNodes)
        e->AddNode(node);
    EXPECT_EQ(e->Root->ChildCount(), 3u);

    // A lone comparison as the root leaves the expression empty while it is out.
    auto single = Parse("A = 5");
    TMRVScanSearchConditionArray conditions;
    single->CreateIndexScanConditions({&ABIndex}, conditions, 1);
    single->RemoveExtractedNodes(&conditions, 0, -1);
    EXPECT_TRUE(single->IsEmpty());
    single->AddNode(conditions.GetItem(0)->ExtractedNodes[0]);
    EXPECT_FALSE(single->IsEmpty());
}

TEST_F(ExprPlannerTest, ThroughTheScanConditionArray) {
    // These hooks are global. They let the planner see the test's index objects where it expects
    // index definitions.
    SetMRVIndexDefViews([&](TMRVIndexDefs *) { return std::vector<const TMRVExprIndexDef *>{&ABIndex}; },
                        [](TMRVIndexDef *def) { return reinterpret_cast<const TMRVExprIndexDef *>(def); });
    auto e = Parse("A = 5 AND B = 7");
    TMRVScanSearchConditionArray array;
    array.AddExpression(e.get());
    array.CreateIndexScanConditionsFromExpressions(nullptr, 1, [&](Integer id) {
        // The object is cast to TMRVExprIndexDef before the reinterpret_cast, so that the second
        // hook, which casts straight back to that type, gets the same address.
        return id == 2 ? reinterpret_cast<TMRVIndexDef *>(static_cast<TMRVExprIndexDef *>(&ABIndex))
                       : nullptr;
    });
    ASSERT_EQ(array.GetCount(), 2);
    // The array extends the condition by itself here: the key covers A and B without a call to
    // ExtendMultiFieldIndexCondition.
    EXPECT_EQ(array.GetItem(1)->KeyFieldCount, 2);
    // The first hook refers to the fixture, so it must be gone before the fixture is.
    SetMRVIndexDefViews(nullptr, nullptr);
}

// Which values a key of the field holds exactly: those the field's type keeps, compared in a type
// that orders the field's values as the field does.
TEST(KeyValues, AKeyHoldsOnlyValuesTheFieldKeepsInItsOwnOrder) {
    // Builds a variant in one expression, so the values below can be const.
    auto value = [](auto set) {
        TMRVVariant v(bftUnknown);
        set(v);
        return v;
    };
    const TMRVVariant int32 = value([](TMRVVariant &v) { v.SetDataAsSignedInt32(100); });
    // Above 32767, the largest value of a signed 16-bit field.
    const TMRVVariant big = value([](TMRVVariant &v) { v.SetDataAsSignedInt32(40000); });
    const TMRVVariant fraction = value([](TMRVVariant &v) { v.SetDataAsDouble(100.5); });
    // A double holds each 32-bit integer exactly, but from 2^53 up neighbouring 64-bit integers
    // become the same double. The same 100 is therefore accepted for a 32-bit field and refused
    // for a 64-bit one.
    const TMRVVariant whole = value([](TMRVVariant &v) { v.SetDataAsDouble(100); });
    const TMRVVariant beyondDouble = value([](TMRVVariant &v) { v.SetDataAsDouble(1e30); });
    const TMRVVariant word = value([](TMRVVariant &v) { v.SetDataAsUnsignedInt16(100); });
    const TMRVVariant minusOne = value([](TMRVVariant &v) { v.SetDataAsSignedInt16(-1); });
    // Text orders "9" after "100", unlike an integer field, so a number compared as text cannot
    // use the field's key.
    const TMRVVariant text = value([](TMRVVariant &v) { v.SetDataAsString("100"); });
    const TMRVVariant longText = value([](TMRVVariant &v) { v.SetDataAsString("abcdef"); });
    // The second number is in milliseconds: 43200000 / 3600000 = 12 hours. A date field has no
    // place for it, while 0 loses nothing.
    const TMRVVariant noon = value([](TMRVVariant &v) { v.SetDataAsMRVDateTime({737425, 43200000}); });
    const TMRVVariant midnight = value([](TMRVVariant &v) { v.SetDataAsMRVDateTime({737425, 0}); });
    // A type with no value set is null.
    const TMRVVariant null(bftSignedInt32);
    const struct {
        const char *Case;
        TMRVBaseFieldType Field;
        // The first case binds this reference to a temporary. Brace initialisation of an aggregate
        // extends its life to that of the array, so the loop may read it.
        const TMRVVariant &Value;
        bool FieldOnLeft, KeepNulls, Holds;
    } cases[] = {
        {"same type", bftSignedInt16, value([](TMRVVariant &v) { v.SetDataAsSignedInt16(5); }), true, true,
         true},
        {"in range", bftSignedInt16, int32, true, true, true},
        {"beyond the range", bftSignedInt16, big, false, true, false},
        {"a fraction", bftSignedInt32, fraction, true, true, false},
        {"a whole float", bftSignedInt32, whole, true, true, true},
        {"a float beyond 64 bits", bftSignedInt64, beyondDouble, true, true, false},
        {"a large integer compared as a float", bftSignedInt64, whole, true, true, false},
        {"an unsigned value in a signed field", bftSignedInt16, word, true, true, true},
        {"the same pair, the value on the left", bftSignedInt16, word, false, true, true},
        {"a negative value in an unsigned field", bftUnsignedInt16, minusOne, true, true, false},
        {"the same pair, the value on the left", bftUnsignedInt16, minusOne, false, true, false},
        {"a number compared as text", bftSignedInt32, text, true, true, false},
        {"a number as text in a text field", bftVarchar, int32, true, true, true},
        {"a text longer than the field", bftVarchar, longText, true, true, false},
        {"a date against a time of day", bftDate, noon, true, true, false},
        {"a date against midnight", bftDate, midnight, true, true, true},
        {"a null compared as unknown", bftSignedInt32, null, true, true, false},
        {"a null as the smallest value", bftSignedInt32, null, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        TMRVKeyComparison comparison;
        comparison.FieldType = c.Field;
        // Only the text field has a size: "100" fits into 5 characters, "abcdef" does not.
        comparison.FieldSize = c.Field == bftVarchar ? 5 : 0;
        comparison.Value = &c.Value;
        comparison.FieldOnLeft = c.FieldOnLeft;
        comparison.KeepNulls = c.KeepNulls;
        EXPECT_EQ(MRVKeyHoldsValue(comparison), c.Holds);
    }
}

// A constant written first is read mirrored, on an ascending and on a descending index.
TEST_F(ExprPlannerTest, AConstantOnTheLeftMirrorsTheOperator) {
    // 5 > A means A < 5, hence scLower on the ascending index; the descending order flips it once
    // more, to scGreater. Equality is the same both ways.
    const struct {
        const char *Filter;
        TMRVSearchCondition Ascending, Descending;
    } cases[] = {{"5 > A", scLower, scGreater},
                 {"5 >= A", scLowerEqual, scGreaterEqual},
                 {"5 < A", scGreater, scLower},
                 {"5 <= A", scGreaterEqual, scLowerEqual},
                 {"5 = A", scEqual, scEqual}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        TMRVScanSearchConditionArray conditions;
        auto e = Parse(c.Filter);
        e->CreateIndexScanConditions({&ABIndex, &DescendingA}, conditions, 1);
        // Conditions come in the order in which the indexes were passed, ABIndex first.
        ASSERT_EQ(conditions.GetCount(), 2);
        EXPECT_EQ(conditions.GetItem(0)->SearchCondition, c.Ascending);
        EXPECT_EQ(conditions.GetItem(1)->SearchCondition, c.Descending);
    }
}
