// Advanced field and index definitions and their conversions.

#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Mrvmain.h"

namespace {

// Shared columns for the tests below. They look fields up by position, so "a" must stay first and
// "b" second, and the type mapping test reads the size 10 back.
void TwoFields(TFieldDefs &defs) {
    defs.Add("a", ftString, 10);
    defs.Add("b", ftInteger);
}

} // namespace

TEST(Advdefs, NamesListAcceptsCommasSemicolonsAndBlanks) {
    // The comma and the blank after it count as one break, and the trailing blank adds no empty
    // name, so exactly three names come out.
    EXPECT_EQ(GetNamesList("a, b;c "), (std::vector<AnsiString>{"a", "b", "c"}));
    EXPECT_TRUE(GetNamesList("").empty());
}

TEST(Advdefs, FillIndexDefColumnsFollowOptionsAndLists) {
    TFieldDefs fields;
    TwoFields(fields);
    struct Case {
        TIndexOptions Options;
        const char *Desc;
        const char *Sizes;
        bool DescA, DescB;
        Integer SizeA, SizeB;
    };
    // An empty descending list lets ixDescending apply to both columns; naming "b" there limits it
    // to "b". The size list "10" covers only the first column, and the second falls back to 20.
    const Case cases[] = {
        {{ixDescending}, "", "", true, true, 20, 20},
        {{ixDescending}, "b", "", false, true, 20, 20},
        {{}, "", "10", false, false, 10, 20},
    };
    for (const auto &c : cases) {
        TMRVIndexDef def;
        FillMRVIndexDef(def, "ix", "a;b", c.Options, false, c.Desc, "", c.Sizes, fields);
        ASSERT_EQ(def.GetColumnCount(), 2);
        EXPECT_EQ(def.GetIndexColumn(0)->Descending, c.DescA);
        EXPECT_EQ(def.GetIndexColumn(1)->Descending, c.DescB);
        EXPECT_EQ(def.GetIndexColumn(0)->MaxIndexedSize, c.SizeA);
        EXPECT_EQ(def.GetIndexColumn(1)->MaxIndexedSize, c.SizeB);
    }
    TMRVIndexDef bad;
    // Each name picks one failure: "" has no index name, "x" gets an empty column list, "y" names
    // the unknown column "zz". The first also passes "zz", so 20048 shows that the name is checked
    // before the columns.
    const std::pair<const char *, Integer> errors[] = {{"", 20048}, {"x", 20049}, {"y", 20050}};
    for (const auto &[name, code] : errors) {
        try {
            FillMRVIndexDef(bad, name, AnsiString(name) == "x" ? "" : "zz", {}, false, "", "", "", fields);
            ADD_FAILURE() << code;
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, code);
        }
    }
}

TEST(Advdefs, KeyConstraintsAndTemporaryTables) {
    TMRVIndexDefs indexes;
    TMRVIndexDef *pk = indexes.AddCreated();
    pk->Name = "pk";
    pk->Primary = true;
    pk->SetColumnCount(2);
    pk->GetIndexColumn(0)->FieldName = "a";
    pk->GetIndexColumn(1)->FieldName = "b";
    TMRVAdvFieldDefs adv;
    adv.Add("a", aftString, 10, true);
    TMRVAdvFieldDef *b = adv.Add("b", aftInteger);
    // Only the upper bound is set; that alone yields a check constraint, whose lower bound stays
    // null.
    b->MaxValue->SetDataAsSignedInt32(7);

    TMRVFieldDefs engine;
    TMRVConstraintDefs constraints;
    ConvertAdvFieldDefsToMRVFieldDefs(adv, engine, indexes, constraints, false);
    ASSERT_EQ(constraints.GetCount(), 3); // NOT NULL a, CHECK b (lower bound null), C_PK
    EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType, ctNotNull);
    // The constraint list holds base pointers, so the cast proves the kind, and the assertion
    // after it ends the test before a null pointer is used.
    auto *check = dynamic_cast<TMRVConstraintDefCheck *>(constraints.GetConstraintDef(1));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->MinValue->GetIsNull());
    EXPECT_EQ(constraints.GetConstraintDef(2)->Name, "C_PK$a$b");

    // The same output objects are passed again, so a count of 1 also shows that the conversion
    // replaces the earlier three constraints instead of adding to them.
    ConvertAdvFieldDefsToMRVFieldDefs(adv, engine, indexes, constraints, true);
    ASSERT_EQ(constraints.GetCount(), 1); // a temporary table keeps only its key constraint
    EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType, ctPK);
}

TEST(Advdefs, AssignSkipsTemporaryIndexesAndRoundTripLosesEngineSettings) {
    TMRVAdvIndexDefs source;
    source.Add("keep", "a", {ixUnique}, false, "", "", "10");
    source.Add("x_Temporary_y", "a");
    source.Add("temp", "a", {}, true);
    TMRVAdvIndexDefs copy;
    // Two entries drop out for different reasons: one has "_Temporary_" in its name without the
    // flag, the other has the flag set.
    copy.Assign(source, true);
    ASSERT_EQ(copy.GetCount(), 1);
    EXPECT_EQ(copy.GetDef(0)->Name, "keep");

    TIndexDefs platform;
    // This converts the source, not the filtered copy, so "temp" is still at position 2 when its
    // lost flag is checked below.
    ConvertAdvIndexDefsToIndexDefs(source, platform);
    TMRVAdvIndexDefs back;
    ConvertIndexDefsToAdvIndexDefs(platform, back);
    EXPECT_TRUE(back.GetDef(0)->MaxIndexedSizes.empty());
    EXPECT_FALSE(back.GetDef(2)->Temporary);
    EXPECT_TRUE(back.GetDef(0)->Options.Contains(ixUnique));

    try {
        source.DeleteIndexDef("none");
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20190);
    }
}

TEST(Advdefs, TypeMappingOfTheDocumentFields) {
    TFieldDefs fields;
    TwoFields(fields);
    fields.Add("g", ftGuid, 38);
    TMRVAdvFieldDefs adv;
    ConvertFieldDefsToAdvFieldDefs(fields, adv);
    EXPECT_EQ(adv.GetDef(0)->FieldType, aftString);
    EXPECT_EQ(adv.GetDef(1)->FieldType, aftInteger);
    EXPECT_EQ(adv.GetDef(2)->FieldType, aftGuid);
    TFieldDefs back;
    ConvertAdvFieldDefsToFieldDefs(adv, back);
    EXPECT_EQ(back[0]->DataType(), ftString);
    EXPECT_EQ(back[0]->Size(), 10);
    EXPECT_EQ(back[1]->DataType(), ftInteger);
}
