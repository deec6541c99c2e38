// The field, index and constraint managers: autoincrement counters, record layouts and comparison,
// constraint checks and names, temporary indexes and index bookkeeping.
#include <cstring>

#include "Baseenginetestutil.h"
#include "Mrvmemory.h"
#include "Mrvtypesroutines.h"

namespace {

class ManagersTest : public BaseEngineTest {
protected:
    // Reaches the manager through the cursor's TableData, so the cursor must already be open.
    TMRVBaseFieldManager &Fields(TTestCursor *c) { return *c->TableData->FieldManager; }
};

} // namespace

// A narrow autoincrement stops at the end of its stored width as at its maximum (or cycles there),
// instead of giving a number whose low bits the field would keep.
TEST_F(ManagersTest, AutoincrementStopsAtTheEndOfItsStoredWidth) {
    // Last is the largest number the stored width can hold, for example 127 for a signed byte and
    // 65535 for an unsigned 16-bit word.
    struct TCase {
        TMRVAdvancedFieldType Type;
        Int64 Last;
    };
    // The order matters: the fields are added in this order, so the loop index below serves both
    // as case number and as field number.
    const TCase cases[] = {{aftAutoIncShortint, 127},   {aftAutoIncByte, 255},
                           {aftAutoIncSmallint, 32767}, {aftAutoIncWord, 65535},
                           {aftAutoIncInteger, MaxInt}, {aftAutoIncTolvanor, 4294967295LL}};
    TMRVFieldDefs fields;
    // Starting one below the end leaves room for a single step: the signed byte goes from 126 to
    // 127, and 128 is refused.
    for (const TCase &c : cases)
        AddField(fields, AnsiString("F") + AftToStr(c.Type), c.Type)->AutoincInitialValue = c.Last - 1;
    TTestCursor *cursor = CreateAndOpen(fields);
    TMRVBaseFieldManager &m = Fields(cursor);
    for (Integer i = 0; i < static_cast<Integer>(std::size(cases)); ++i) {
        SCOPED_TRACE(AftToStr(cases[i].Type));
        EXPECT_EQ(m.GetNextAutoincVal(i), cases[i].Last);
        EXPECT_MRV_ERROR(m.GetNextAutoincVal(i), 20160);
        // Cycling is switched on after the refusal, so the same counter, still at its last value,
        // now wraps to the minimum instead of raising.
        m.FieldDefs->GetFieldDef(i)->AutoincCycled = true;
        m.FieldDefs->GetFieldDef(i)->AutoincMinValue = 1;
        EXPECT_EQ(m.GetNextAutoincVal(i), 1);
    }
}

TEST_F(ManagersTest, AutoincrementCounters) {
    TMRVFieldDefs fields;
    TMRVFieldDef *a = AddField(fields, "A", aftAutoInc);
    // A zero increment would repeat the same number for ever, so the manager has to treat it as 1.
    a->AutoincIncrement = 0;
    TMRVFieldDef *b = AddField(fields, "B", aftAutoInc);
    // B can give one number before its limit: 9 is the start, 10 the maximum. The minimum 3
    // differs from the initial value 9 to show which of them a cycle returns to.
    b->AutoincMaxValue = 10;
    b->AutoincInitialValue = 9;
    b->AutoincMinValue = 3;
    AddField(fields, "C", aftInteger);
    TTestCursor *c = CreateAndOpen(fields);
    TMRVBaseFieldManager &m = Fields(c);

    EXPECT_EQ(m.GetNextAutoincVal(0), 1); // increment 0 counts by 1
    EXPECT_EQ(m.GetNextAutoincVal(0), 2);
    EXPECT_EQ(m.GetNextAutoincVal(1), 10);
    EXPECT_MRV_ERROR(m.GetNextAutoincVal(1), 20160);
    EXPECT_EQ(m.LastAutoincValues[1], 10); // a refusal leaves the counter
    m.FieldDefs->GetFieldDef(1)->AutoincCycled = true;
    // A cycle goes back to the minimum 3, not to the initial value 9.
    EXPECT_EQ(m.GetNextAutoincVal(1), 3);
    // One more step would overflow the Int64, so the limit has to be noticed before the addition.
    m.LastAutoincValues[0] = INT64_MAX;
    EXPECT_MRV_ERROR(m.GetNextAutoincVal(0), 20160); // passing the 64-bit range
    // Fields 0 to 2 exist, so 3 is a bad field number. The 30403 case below is different: field 1
    // exists, but the shortened vector has no counter for it.
    EXPECT_MRV_ERROR(m.GetNextAutoincVal(3), 30402);
    m.LastAutoincValues.resize(1);
    EXPECT_MRV_ERROR(m.GetNextAutoincVal(1), 30403);
    // Rebuilds the vector with one counter for each field. C is no autoincrement field but keeps a
    // slot, so that an index into the vector equals the field number.
    m.InitLastAutoIncValues();
    EXPECT_EQ(m.LastAutoincValues, (std::vector<Int64>{0, 9, 0}));

    // Posting: nulls get the next value, an explicit value pushes the counter.
    m.LastAutoincValues[0] = 5;
    // B is null in the three inserts too. Its counter goes from 9 to 10, then wraps to 3 and on to
    // 4; without the cycling set above, the second insert would be refused.
    c->InsertValues({nullptr, nullptr, nullptr});
    EXPECT_EQ(c->IntField(0), 6);
    TMRVVariant hundred = IntValue(100);
    // The explicit 100 lies above the counter's 6 and moves it there, so the next null gets 101
    // and not 7.
    c->InsertValues({&hundred, nullptr, nullptr});
    c->InsertValues({nullptr, nullptr, nullptr});
    EXPECT_EQ(c->IntField(0), 101);
    EXPECT_EQ(m.GetLastAutoinc(&Session, 0), 101); // from the session's sequence object
    EXPECT_EQ(m.GetLastAutoinc(nullptr, 0), 101);
    EXPECT_EQ(m.GetLastAutoinc(nullptr, 2), 0); // not an autoincrement field
    TTestSession multi;
    multi.MultiUser = true;
    // This session has inserted nothing itself. Being multi-user, it gets an error instead of the
    // 101 produced through another session.
    EXPECT_MRV_ERROR(m.GetLastAutoinc(&multi, 0), 30012);
}

TEST_F(ManagersTest, MostUpdatedPartAndLayouts) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    AddField(fields, "B", aftBlob);
    AddField(fields, "C", aftInteger);
    TTestCursor *c = CreateAndOpen(fields);
    TMRVBaseFieldManager &m = Fields(c);

    m.LastAutoincValues = {1, 2, 3};
    Byte buffer[64] = {};
    // Position is both input and output: the start of the block on entry, the first byte after it
    // on return. Here that is 4, plus a 4-byte count, plus 3 counters of 8 bytes, 32 in all.
    Integer position = 4;
    m.SaveMostUpdated(buffer, sizeof buffer, position);
    EXPECT_EQ(position, 4 + 4 + 24);
    // Emptied so that the values compared after loading can only come from the buffer.
    m.LastAutoincValues.clear();
    position = 4;
    m.LoadMostUpdated(buffer, sizeof buffer, position);
    EXPECT_EQ(m.LastAutoincValues, (std::vector<Int64>{1, 2, 3}));
    position = 4;
    // The block ends at byte 32, beyond the stated size of 20, so loading must stop with an error
    // although the array itself is longer.
    EXPECT_MRV_ERROR(m.LoadMostUpdated(buffer, 20, position), 20164);
    position = 40;
    // 40 + 28 = 68 bytes would run past the 64 of the buffer.
    EXPECT_MRV_ERROR(m.SaveMostUpdated(buffer, sizeof buffer, position), 20164);

    // Memory record: 1 + 4 + 10 + 4; disk record: 1 + 4 + 6 + 4.
    const TMRVFieldDef *cField = m.FieldDefs->GetFieldDef(2);
    // C is the field that shows the difference between the layouts: the BLOB before it takes 10
    // bytes in memory but 6 on disk, which moves C from offset 15 to 11.
    EXPECT_EQ(cField->MemoryOffset, 15);
    EXPECT_EQ(cField->DiskOffset, 11);
    Byte memory[19], disk[15], back[19];
    // Each byte gets a different nonzero value, so a shifted or skipped byte shows up in the
    // comparisons.
    for (Integer i = 0; i < 19; ++i)
        memory[i] = static_cast<Byte>(i + 1);
    m.MemRecordBufferToDiskRecordBuffer(memory, disk);
    EXPECT_EQ(MRVLoad<Integer>(disk + 11), MRVLoad<Integer>(memory + 15));
    m.DiskRecordBufferToMemRecordBuffer(disk, back);
    // These 11 bytes are the flag byte, the 4 bytes of A and the 6 bytes of the BLOB that are
    // stored.
    EXPECT_EQ(std::memcmp(back, memory, 11), 0);
    EXPECT_EQ(std::memcmp(back + 11, "\0\0\0\0", 4), 0); // the BLOB's cache reference is not stored
    EXPECT_EQ(std::memcmp(back + 15, memory + 15, 4), 0);
    // The buffers do differ at bytes 11 to 14, zeros against 12 to 15, and still count as equal.
    EXPECT_TRUE(m.CompareRecordBuffers(back, memory)); // only DiskSize bytes of each field count

    Byte x[19] = {}, y[19] = {};
    // On a little-endian machine 256 and 512 share a zero low byte and differ in the second, so a
    // comparison of just the first byte of A would miss the change.
    MRVStore<Integer>(x + 1, 256);
    MRVStore<Integer>(y + 1, 512);
    EXPECT_FALSE(m.CompareRecordBuffers(x, y));

    EXPECT_TRUE(m.BlobFieldsPresent());
    // A BLOB field without a block size is an error, not a plain yes or no.
    m.FieldDefs->GetFieldDef(1)->BLOBBlockSize = 0;
    EXPECT_MRV_ERROR(m.BlobFieldsPresent(), 10421);
}

TEST_F(ManagersTest, DefaultValuesAreAppliedToNewRecords) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger)->DefaultValue->SetDataAsSignedInt32(17);
    AddField(fields, "B", aftString, 8)->DefaultValue->SetDataAsString("x");
    AddField(fields, "C", aftInteger);
    TTestCursor *c = CreateAndOpen(fields);
    // The second argument asks for defaults. C has none and must come out null.
    c->InternalInitRecord(c->CurrentRecordBuffer, true);
    EXPECT_EQ(c->IntField(0), 17);
    TMRVVariant b;
    c->GetFieldValue(b, 1, true);
    EXPECT_EQ(b.GetDataAsString(), "x");
    EXPECT_TRUE(CheckNullFlag(2, c->CurrentRecordBuffer));
    // For a temporary cursor the same call leaves defaults out, so A is null instead of 17.
    c->Temporary = true;
    c->InternalInitRecord(c->CurrentRecordBuffer, true);
    EXPECT_TRUE(CheckNullFlag(0, c->CurrentRecordBuffer));
}

TEST_F(ManagersTest, ConstraintChecks) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    AddField(fields, "B", aftInteger);
    AddField(fields, "N", aftInteger);
    TMRVIndexDefs indexes;
    AddIndexDef(indexes, "PK", {"A", "B"}, true, true);
    AddIndexDef(indexes, "UN", {"N"}, true);
    TMRVConstraintDefs constraints;
    TMRVConstraintDefPrimary *pk = constraints.AddPK();
    pk->Name = "PKC";
    pk->TargetName = "PK";
    // The object IDs are left at 0 because the fields get theirs when the table is created; until
    // then the names identify the columns.
    pk->ColumnRefs = {{"A", 0}, {"B", 0}};
    TMRVConstraintDefUnique *unique = constraints.AddUnique();
    unique->Name = "UNC";
    unique->TargetName = "UN";
    unique->ColumnRefs = {{"N", 0}};
    TMRVConstraintDefCheck *check = constraints.AddCheck();
    check->TargetName = "N";
    check->MaxValue->SetDataAsSignedInt32(100);
    TTestCursor *c = CreateAndOpen(fields, &indexes, &constraints);

    // Names filled in, object IDs linked.
    const TMRVConstraintDefs &defs = *c->TableData->ConstraintManager->ConstraintDefs;
    // The check was added without a name. The generated one joins the kind, the table name T and
    // the target N.
    EXPECT_EQ(defs.GetDef(2)->Name, "$C_Check$T$N");
    EXPECT_EQ(defs.GetConstraintDef(2)->TargetObjectID, c->TableFieldDefs.GetDef(2)->ObjectID);
    // What a constraint targets depends on its kind: the check links to a field, the primary key
    // to its index.
    EXPECT_EQ(defs.GetConstraintDef(0)->TargetObjectID, c->IndexDefs.GetDef(0)->ObjectID);

    const TMRVVariant one = IntValue(1), two = IntValue(2), hundred = IntValue(100), big = IntValue(101);
    struct TCase {
        const TMRVVariant *A, *B, *N;
        Integer Code; // 0: accepted and stored
    };
    // Rows build on the ones stored before them, so their order matters. Row two stores (1, null,
    // 1), which makes row three a duplicate key and row four a duplicate N. Since rows four and
    // five are refused, the key (2, null) is still free for row six. Nulls in the second key
    // column count as equal.
    const TCase cases[] = {
        {nullptr, nullptr, &one, 30330}, // both key columns null
        {&one, nullptr, &one, 0},        // one non-null key column passes the null test
        {&one, nullptr, &two, 30319},    // duplicate primary key
        {&two, nullptr, &one, 30320},    // duplicate unique value
        {&two, nullptr, &big, 30030},    // above the check maximum
        {&two, nullptr, &hundred, 0},    // the maximum itself passes
        {&two, &two, nullptr, 0},        // a null passes the check
    };
    for (const TCase &t : cases) {
        c->InsertValues({t.A, t.B, t.N});
        if (t.Code == 0) {
            EXPECT_EQ(c->ResultCode, 0) << c->ResultMessage;
        } else {
            // InsertValues reports a refusal through ResultCode and ResultMessage and does not
            // throw, so the specific code is searched for in the text.
            EXPECT_EQ(c->ResultCode, MRVResultConstraintFailed);
            EXPECT_NE(c->ResultMessage.find(std::to_string(t.Code)), AnsiString::npos) << c->ResultMessage;
        }
    }
    // Three rows carry code 0; the four refused ones must leave no record behind.
    EXPECT_EQ(c->TableData->RecordManager->RecordCount, 3);

    // The 30330 text names the key columns joined by a comma; without raise the answer is false.
    c->InternalInitRecord(c->CurrentRecordBuffer, false);
    EXPECT_FALSE(c->CheckConstraints(true));
    // Written out instead of using the error macro because the message text is examined;
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        c->TableData->ConstraintManager->CheckConstraints(0, c->CurrentRecordBuffer, nullptr, true, {}, true);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_NE(e.Message().find("'A,B'"), AnsiString::npos) << e.Message();
    }
}

TEST_F(ManagersTest, CheckMinimumNotNullAndAutoNames) {
    TMRVFieldDefs fields;
    AddField(fields, "F", aftInteger);
    TMRVConstraintDefs constraints;
    TMRVConstraintDefCheck *check = constraints.AddCheck();
    // Sets a minimum and leaves the maximum null, which means there is no upper limit.
    check->TargetName = "F";
    check->MinValue->SetDataAsSignedInt32(10);
    // Two unnamed constraints of the same kind on the same field would get the same generated
    // name, which forces the collision checked below.
    constraints.AddNotNull()->TargetName = "F";
    TMRVConstraintDefNotNull *second = constraints.AddNotNull();
    second->TargetName = "F";
    TTestCursor *c = CreateAndOpen(fields, nullptr, &constraints);
    const TMRVConstraintDefs &defs = *c->TableData->ConstraintManager->ConstraintDefs;
    EXPECT_EQ(defs.GetDef(1)->Name, "$C_NotNull$T$F");
    // The colliding second name gets a number appended to the same base.
    EXPECT_EQ(defs.GetDef(2)->Name.rfind("$C_NotNull$T$F", 0), 0u);
    EXPECT_NE(defs.GetDef(2)->Name, defs.GetDef(1)->Name);

    const TMRVVariant nine = IntValue(9), ten = IntValue(10);
    // 9 is just below the minimum. The null that follows passes the check constraint, so its
    // refusal with 30026 comes from the not-null constraint; 10 itself is allowed.
    c->InsertValues({&nine});
    EXPECT_NE(c->ResultMessage.find("30029"), AnsiString::npos) << c->ResultMessage;
    c->InsertValues({nullptr});
    EXPECT_NE(c->ResultMessage.find("30026"), AnsiString::npos) << c->ResultMessage;
    c->InsertValues({&ten});
    EXPECT_EQ(c->ResultCode, 0);

    TMRVConstraintDefs badTarget;
    badTarget.AddNotNull()->TargetName = "NOPE";
    TMRVFieldDefs more;
    AddField(more, "F", aftInteger);
    TTestCursor *other = NewCursor("U");
    TMRVIndexDefs none;
    // The bad target is found while the table is being created, before any record exists. A second
    // table name keeps it apart from the open table T.
    EXPECT_MRV_ERROR(other->CreateTable(more, none, badTarget), 30027);
}

TEST_F(ManagersTest, TemporaryIndexesAndIndexBookkeeping) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    TTestCursor *c = CreateAndOpen(fields);
    const TMRVVariant v = IntValue(3);
    // Inserted before the indexes are created, so that building them has a record to pick up.
    c->InsertValues({&v});
    TMRVBaseIndexManager &m = *c->TableData->IndexManager;

    // The result is an object ID and not a position in the list, hence the lookup by
    // GetDefByObjectId. Both indexes use the same column, so their names must be made unique by
    // something else.
    const Integer first = m.CreateTemporaryIndex(c, {"A"}, {"ASC"}, {"CASE"});
    const Integer second = m.CreateTemporaryIndex(c, {"A"}, {"DESC"}, {"CASE"});
    const auto *d1 = static_cast<TMRVIndexDef *>(m.IndexDefs->GetDefByObjectId(first));
    const auto *d2 = static_cast<TMRVIndexDef *>(m.IndexDefs->GetDefByObjectId(second));
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d1->Name.rfind("TEMPORARY_INDEX_", 0), 0u);
    EXPECT_NE(d1->Name, d2->Name);
    EXPECT_TRUE(d1->Temporary);
    EXPECT_EQ(d1->SessionID, Session.SessionID);
    // The definition remembers the table state at which the index was built.
    EXPECT_EQ(d1->TableState, c->TableData->RecordManager->TableState);
    EXPECT_EQ(TTestIndex::EntriesOf(first).size(), 1u); // built over the existing record

    // A failed build leaves no definition behind.
    SetMRVRecordIndexFactory([](TMRVBaseIndexManager *) -> std::unique_ptr<TMRVIndex> {
        // Fails after the request was accepted, so the manager has to take back the definition it
        // was adding.
        throw EMRVException(12345, "build failed");
    });
    const Integer before = m.IndexDefs->GetCount();
    EXPECT_MRV_ERROR(m.CreateTemporaryIndex(c, {"A"}, {"ASC"}, {"NO_CASE"}), 12345);
    EXPECT_EQ(m.IndexDefs->GetCount(), before);
    SetMRVRecordIndexFactory(nullptr);
    // The definition of this index exists, but with no factory there is nothing to create the
    // index object. An unknown ID, as with 999 below, gives the same code.
    EXPECT_MRV_ERROR(m.OpenIndex(first), 20018);
    // The factory is global and must be put back, or later code that creates indexes would fail.
    SetMRVRecordIndexFactory(
        [](TMRVBaseIndexManager *manager) { return std::make_unique<TTestIndex>(manager); });
    EXPECT_MRV_ERROR(m.OpenIndex(999), 20018);

    // Deleting a record another process already removed leaves the indexes untouched.
    TMRVPageItemID gone = c->CurrentRecordID;
    // Goes straight to the record manager, past the cursor and the indexes, which leaves the
    // cursor pointing at a record that is gone.
    c->TableData->RecordManager->DeleteRecord(0, gone);
    // With the record gone there are no values from which to build the key to remove, so the entry
    // stays and the count is still 1.
    m.DeleteRecord(c);
    EXPECT_EQ(TTestIndex::EntriesOf(first).size(), 1u);

    // Renaming a field renames index columns in any letter case.
    m.RenameField("a", "B");
    // The pointer obtained earlier is used again: the column is renamed in place in the existing
    // definition.
    EXPECT_EQ(d1->Columns[0]->FieldName, "B");
}
