// Table metadata definitions: record layout, list copies and the index choice.
#include <gtest/gtest.h>

#include "Mrvbase.h"
#include "Mrvexcept.h"

namespace {
// Checks the in-memory definitions of fields, indexes and constraints that describe a table,
// without opening a database. AddField and AddIndex append a definition to a list, fill it in and
// return it for further changes. The tests then lay out records with RecalcFieldOffsets, copy
// lists with Assign to see what is carried over, and ask FindIndex for an index that delivers a
// wanted order. Bad input has to end in EMRVException.
TMRVFieldDef *AddField(TMRVFieldDefs &defs, const char *name, TMRVAdvancedFieldType type, Cardinal size = 0) {
    TMRVFieldDef *field = defs.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
    return field;
}

// Each pair is a column name and whether it runs descending, while one caseInsensitive flag serves
// all the columns. SetColumnCount has to come before the loop, which fills in Columns entries that
// must already exist.
TMRVIndexDef *AddIndex(TMRVIndexDefs &defs, Integer id, std::vector<std::pair<const char *, bool>> columns,
                       bool caseInsensitive = false) {
    TMRVIndexDef *index = defs.AddCreated();
    index->ObjectID = id;
    index->Name = "I" + std::to_string(id);
    index->SetColumnCount(static_cast<Integer>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        index->Columns[i]->FieldName = columns[i].first;
        index->Columns[i]->Descending = columns[i].second;
        index->Columns[i]->CaseInsensitive = caseInsensitive;
    }
    return index;
}
} // namespace

TEST(Metadata, RecordLayoutOfBothForms) {
    TMRVFieldDefs defs;
    for (int i = 0; i < 9; ++i)
        AddField(defs, ("F" + std::to_string(i)).c_str(), aftInteger);
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.GetFieldDef(0)->MemoryOffset, 2);
    EXPECT_EQ(defs.GetFieldDef(0)->DiskOffset, 2);
    // Field data starts at offset 2 and nine 4-byte integers follow: 2 + 36 = 38 bytes.
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 2 + 9 * 4);

    TMRVFieldDefs mixed;
    AddField(mixed, "NAME", aftString, 20);
    TMRVFieldDef *blob = AddField(mixed, "PIC", aftBlob);
    AddField(mixed, "MEMO", aftMemo);
    TMRVFieldDef *after = AddField(mixed, "N", aftInteger);
    mixed.RecalcFieldOffsets();
    EXPECT_EQ(mixed.GetFieldDef(0)->MemorySize, 21);
    EXPECT_EQ(blob->MemorySize, 10);
    EXPECT_EQ(blob->DiskSize, 6);
    // A BLOB field takes 10 bytes in memory and 6 on disk, so PIC and MEMO together shift the
    // fields behind them by 2 * 4 = 8.
    EXPECT_EQ(after->MemoryOffset - after->DiskOffset, 8) << "two BLOB fields";
    EXPECT_EQ(mixed.GetMemoryRecordBufferSize() - mixed.GetDiskRecordBufferSize(), 8);
    EXPECT_EQ(after->AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(after->BLOBBlockSize, 102400u);
}

TEST(Metadata, AssignCopiesAndRefusesDuplicateNames) {
    TMRVFieldDefs source;
    AddField(source, "Name", aftString, 10)->DefaultValue->SetDataAsString("x");
    AddField(source, "Count", aftInteger);
    source.RecalcFieldOffsets();
    TMRVFieldDefs copy;
    copy.Assign(source);
    ASSERT_EQ(copy.GetCount(), 2);
    // The offsets come over with Assign; the copy was never recalculated.
    EXPECT_EQ(copy.GetFieldDef(1)->MemoryOffset, source.GetFieldDef(1)->MemoryOffset);
    EXPECT_EQ(copy.GetFieldDef(0)->DefaultValue->GetDataAsString(), "x");
    EXPECT_NE(copy.GetFieldDef(0)->DefaultValue.get(), source.GetFieldDef(0)->DefaultValue.get());
    copy.GetFieldDef(1)->TableFieldNo = 7;
    copy.GetFieldDef(1)->Assign(*source.GetFieldDef(1));
    // Assign on a single field leaves the target's TableFieldNo alone.
    EXPECT_EQ(copy.GetFieldDef(1)->TableFieldNo, 7);
    EXPECT_EQ(copy.GetFieldDefByName("COUNT"), copy.GetFieldDef(1));

    // A default computed per record gets its parsed expression; a constant does not.
    TMRVFieldDef *stamp = AddField(source, "Stamp", aftString, 20);
    stamp->DefaultValue->SetDataAsString("CURRENT_DATE");
    stamp->CreateDefaultValueExprIfNeeded();
    EXPECT_NE(stamp->DefaultValueExpr, nullptr);
    source.GetFieldDef(0)->CreateDefaultValueExprIfNeeded();
    EXPECT_EQ(source.GetFieldDef(0)->DefaultValueExpr, nullptr);
    TMRVFieldDef stampCopy;
    stampCopy.Assign(*stamp);
    EXPECT_NE(stampCopy.DefaultValueExpr, nullptr);

    // The clashing name is accepted here; Assign finds it, ignoring case, when it reaches this
    // fourth definition. The two definitions the copy held before are replaced, so Name, Count and
    // Stamp make up the 3 that remain.
    AddField(source, "count", aftInteger);
    try {
        copy.Assign(source);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Duplicate field name count - Native error: 10424");
    }
    EXPECT_EQ(copy.GetCount(), 3) << "the definitions copied so far stay";

    TMRVConstraintDefs constraints;
    // A constraint cannot be added without a kind; AddPK and AddCheck each choose one.
    EXPECT_THROW(constraints.InternalAddCreated(), EMRVException);
    constraints.AddPK()->ColumnRefs.push_back({"Name", 3});
    constraints.AddCheck()->TargetName = "Count";
    TMRVConstraintDefs constraintCopy;
    constraintCopy.Assign(constraints);
    ASSERT_EQ(constraintCopy.GetCount(), 2);
    EXPECT_EQ(constraintCopy.GetConstraintDef(0)->ConstraintType, ctPK);
    // The cast holds only if Assign recreated the constraint as its derived class and not as a
    // plain base object.
    EXPECT_EQ(static_cast<TMRVConstraintDefUnique *>(constraintCopy.GetConstraintDef(0))
                  ->ColumnRefs[0]
                  .FieldObjectID,
              3);
    EXPECT_EQ(constraintCopy.GetConstraintDef(1)->TargetName, "Count");
}

TEST(Metadata, FindIndexChoosesAnIndexThatDeliversTheOrder) {
    TMRVFieldDefs fields;
    AddField(fields, "NAME", aftString, 20);
    AddField(fields, "N", aftInteger);
    AddField(fields, "M", aftInteger);
    TMRVIndexDefs indexes;
    AddIndex(indexes, 11, {{"name", false}, {"N", false}});
    AddIndex(indexes, 12, {{"N", true}}, true);
    TMRVIndexDef *temp = AddIndex(indexes, 13, {{"M", false}});
    temp->Temporary = true;
    temp->SessionID = 5;

    struct Case {
        std::vector<AnsiString> names, orders, cases;
        Integer session;
        Integer expected;
    };
    // Each row expects the ObjectID of the chosen index, or -1 when none fits. N alone in
    // ascending order gets -1: index 11 has N only as its second column, and index 12 runs
    // descending.
    const Case cases[] = {
        {{"NAME"}, {""}, {""}, 0, 11}, // a prefix of a longer index serves
        {{"Name", "N"}, {"ASC", "ASC"}, {"", ""}, 0, 11},
        {{"NAME"}, {"DESC"}, {""}, 0, -1},
        {{"NAME"}, {"asc"}, {""}, 0, 11}, // keywords are compared exactly
        {{"NAME"}, {""}, {"NO_CASE"}, 0, -1},
        {{"N"}, {"DESC"}, {"CASE"}, 0, 12}, // CASE matters for text fields only
        {{"N"}, {"ASC"}, {""}, 0, -1},
        {{"M"}, {""}, {""}, 4, -1}, // another session's temporary index
        {{"M"}, {""}, {""}, 5, 13},
    };
    for (const Case &c : cases)
        EXPECT_EQ(indexes.FindIndex(&c.names, &c.orders, &c.cases, c.session, &fields), c.expected)
            << c.names[0] << " " << c.orders[0] << " " << c.cases[0];

    const std::vector<AnsiString> one{"N"}, two{"A", "B"};
    EXPECT_THROW(indexes.FindIndex(nullptr, &one, &one, 0, &fields), EMRVException);
    try {
        // The lists run in parallel, one entry per column, so one name with two orders is refused.
        indexes.FindIndex(&one, &two, &one, 0, &fields);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10276);
    }

    TMRVIndexDef byNames;
    byNames.AssignByNames({"A", "B"}, {"DESC", "desc"}, {"NO_CASE", "CASE"});
    EXPECT_TRUE(byNames.Columns[0]->Descending);
    // Only the exact word DESC means descending, so the lower-case desc leaves column B ascending.
    EXPECT_FALSE(byNames.Columns[1]->Descending);
    EXPECT_TRUE(byNames.Columns[0]->CaseInsensitive);
    EXPECT_EQ(byNames.Columns[1]->MaxIndexedSize, 20);
    try {
        byNames.AssignByNames({"A"}, {}, {""});
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10278");
    }
}
