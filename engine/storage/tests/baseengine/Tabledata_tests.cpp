// Table data over the test engine: navigation in table and index order, record numbers and counts
// under filters, ranges and distinct views, Locate and FindKey, bitmap upkeep, index and
// structure operations.
#include <vector>

#include "Baseenginetestutil.h"
#include "Mrvscanconditions.h"
#include "Variants.h"

namespace {

// Fixture for cursor tests on one small table. Since IDs count the inserted values from 1, an
// expected list such as {2, 3, 1} names records by their place in the value list given to Table.
class TableDataTest : public BaseEngineTest {
protected:
    // Table T (ID int, F int, S char(10)) holding the given F values; IDs count from 1.
    TTestCursor *Table(const std::vector<Integer> &values, bool withIndex = false) {
        TMRVFieldDefs fields;
        AddField(fields, "ID", aftInteger);
        AddField(fields, "F", aftInteger);
        AddField(fields, "S", aftChar, 10);
        TMRVIndexDefs indexes;
        if (withIndex)
            AddIndexDef(indexes, "ByF", {"F", "ID"});
        // ByF carries ID as its second column, so records with equal F still have a definite
        // order, by ID.
        TTestCursor *c = CreateAndOpen(fields, &indexes);
        Integer id = 0;
        for (Integer f : values) {
            const TMRVVariant idValue = IntValue(++id), fValue = IntValue(f);
            // Two values are passed for three fields, so S gets none; the tests built on this
            // table work with ID and F alone.
            c->InsertValues({&idValue, &fValue});
        }
        c->InternalFirst();
        return c;
    }

    // The ID fields of the records met by moving forward from the first.
    std::vector<Integer> Walk(TTestCursor *c, TMRVGetRecordMode mode = grmNext) {
        // The start lies outside the records, on the side the mode moves away from, so the first
        // step already yields a record. Pass a moving mode, grmNext or grmPrior. The loop stops at
        // the first answer other than grrOK, so an error shortens the list just as the end of the
        // table does.
        std::vector<Integer> ids;
        if (mode == grmNext)
            c->InternalFirst();
        else
            c->InternalLast();
        while (c->GetRecordBuffer(mode) == grrOK)
            ids.push_back(c->IntField(0));
        return ids;
    }

    // Fills F, the first column of ByF, in the cursor's shared KeyBuffer. ID stays as initialised,
    // so a search with this key must compare one column, and a later call overwrites the key.
    void SetKey(TTestCursor *c, Integer f) {
        c->InternalInitKeyBuffer(c->KeyBuffer);
        const TMRVVariant v = IntValue(f);
        c->SetFieldValue(v, 1, true, c->KeyBuffer);
    }
};

} // namespace

TEST_F(TableDataTest, EmptyTableAnswersEofInEveryMode) {
    TTestCursor *c = Table({});
    for (TMRVGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
        EXPECT_EQ(c->GetRecordBuffer(mode), grrEOF);
    // -1 is the answer when the cursor stands on no record; the same value returns after
    // InternalFirst on a filled table.
    EXPECT_EQ(c->GetRecNo(), -1);
    EXPECT_EQ(c->GetRecordCount(), 0);
    c->SetRecNo(5); // nothing to position on
    EXPECT_TRUE(c->IsBOF);
}

TEST_F(TableDataTest, NavigationInTableAndIndexOrder) {
    // IDs 1, 2, 3 hold F 30, 10, 20. By F that reads 10, 20, 30, which is IDs 2, 3, 1.
    TTestCursor *c = Table({30, 10, 20}, true);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{1, 2, 3}));
    EXPECT_EQ(Walk(c, grmPrior), (std::vector<Integer>{3, 2, 1}));
    // The backward walk ended by running off the front, and the flag records that.
    EXPECT_TRUE(c->IsBOF);

    c->SetIndexName("ByF");
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2, 3, 1}));
    EXPECT_EQ(Walk(c, grmPrior), (std::vector<Integer>{1, 3, 2}));

    // Record numbers follow the index; beyond the count means the last record.
    c->SetRecNo(2);
    // SetRecNo sets the position; the read with grmCurrent is what brings the record into the
    // buffer. Number 2 in ByF is F 20, hence ID 3.
    ASSERT_EQ(c->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(c->IntField(0), 3);
    EXPECT_EQ(c->GetRecNo(), 2);
    c->SetRecNo(99);
    c->GetRecordBuffer(grmCurrent);
    EXPECT_EQ(c->IntField(0), 1);
    c->InternalFirst();
    EXPECT_EQ(c->GetRecNo(), -1);

    // The current record vanished: the index continues from the closest key.
    c->SetRecNo(2); // ID 3, F 20
    c->GetRecordBuffer(grmCurrent);
    TTestCursor *other = NewCursor();
    other->Open();
    // This cursor has no index chosen, so its number 3 counts in table order, while the same
    // record is number 2 for the first cursor.
    other->SetRecNo(3); // table order: ID 3
    other->GetRecordBuffer(grmCurrent);
    other->InternalDelete();
    ASSERT_EQ(other->ResultCode, 0);
    // Reading in place fails because the record is gone, yet a step forward still works: the next
    // key after F 20 is 30, which belongs to ID 1.
    EXPECT_EQ(c->GetRecordBuffer(grmCurrent), grrError);
    ASSERT_EQ(c->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(c->IntField(0), 1);
}

TEST_F(TableDataTest, FilterRestrictsNavigationNumbersAndCounts) {
    TTestCursor *c = Table({1, 7, 3, 9, 6});
    // F 7, 9 and 6 pass, which are IDs 2, 4 and 5; 1 and 3 do not.
    c->ActivateFilters("F > 5", false, false);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2, 4, 5}));
    EXPECT_EQ(Walk(c, grmPrior), (std::vector<Integer>{5, 4, 2}));
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_TRUE(c->RecordBitmap->IsValid);
    // Numbers count visible records, so 2 means the second of IDs 2, 4, 5, not the second row of
    // the table.
    c->SetRecNo(2);
    c->GetRecordBuffer(grmCurrent);
    EXPECT_EQ(c->IntField(0), 4);
    EXPECT_EQ(c->GetRecNo(), 2);

    // An insert by another cursor moves the table state: the bitmap is outdated and rebuilt.
    TTestCursor *other = NewCursor();
    other->Open();
    const TMRVVariant id = IntValue(6), f = IntValue(8);
    other->InsertValues({&id, &f});
    // Checked ahead of the count, because asking for the count brings the bitmap up to date. F 8
    // passes the filter, so 3 becomes 4.
    EXPECT_TRUE(c->RecordBitmap->GetOutdated());
    EXPECT_EQ(c->GetRecordCount(), 4);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2, 4, 5, 6}));

    // The cursor's own insert keeps its valid bitmap up to date by itself.
    const TMRVVariant id7 = IntValue(7), f0 = IntValue(0), id8 = IntValue(8), f10 = IntValue(10);
    c->InsertValues({&id7, &f0});
    c->InsertValues({&id8, &f10});
    EXPECT_TRUE(c->RecordBitmap->IsValid);
    // F 0 fails the filter and F 10 passes, so two inserts raise the count by one, from 4 to 5.
    // The bitmap itself is asked, which shows what the inserts left in it.
    EXPECT_EQ(c->RecordBitmap->GetRecordCount(), 5);

    // A record that is not visible answers grrError and the cursor stays.
    c->CurrentRecordID = {0, 0};
    // With both flags down, the position rests on the record ID alone. Page 0 holds ID 1, whose F
    // of 1 fails the filter.
    c->IsBOF = c->IsEOF = false;
    EXPECT_EQ(c->GetRecordBuffer(grmCurrent), grrError);

    c->DeactivateFilters();
    // Five initial records, one from the other cursor and two of its own: 8 once nothing is
    // hidden.
    EXPECT_EQ(c->GetRecordCount(), 8);
}

TEST_F(TableDataTest, FilterWithIndexUsesIndexOrderedBitmap) {
    TTestCursor *c = Table({1, 7, 3, 9, 6}, true);
    c->ActivateFilters("F > 2", false, false);
    EXPECT_EQ(c->GetRecordCount(), 4);
    EXPECT_FALSE(c->RecordBitmap->IsIndexOrdered);
    // Choosing an index makes the bitmap stale: it is rebuilt in index order.
    c->SetIndexName("ByF");
    EXPECT_FALSE(c->RecordBitmap->IsValid);
    // The visible F values in index order are 3, 6, 7, 9, so the IDs run 3, 5, 2, 4. The third of
    // them, F 7, is what record number 3 must find below.
    EXPECT_EQ(Walk(c), (std::vector<Integer>{3, 5, 2, 4}));
    EXPECT_EQ(c->GetRecordCount(), 4);
    EXPECT_TRUE(c->RecordBitmap->IsIndexOrdered);
    c->SetRecNo(3);
    c->GetRecordBuffer(grmCurrent);
    EXPECT_EQ(c->IntField(0), 2);
    EXPECT_EQ(c->GetRecNo(), 3);
    EXPECT_EQ(Walk(c, grmPrior), (std::vector<Integer>{4, 2, 5, 3}));

    // An insert into an index-ordered valid bitmap clears it instead of setting a bit.
    const TMRVVariant id = IntValue(6), f = IntValue(4);
    c->InsertValues({&id, &f});
    // F 4 belongs between 3 and 6, so the records behind it each move up by one number. One more
    // bit cannot express that shift, and the next walk has to work from a rebuilt order, with ID 6
    // second.
    EXPECT_FALSE(c->RecordBitmap->IsValid);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{3, 6, 5, 2, 4}));
}

TEST_F(TableDataTest, RecordFilterCallback) {
    TTestCursor *c = Table({1, 2, 3, 4});
    // GetFieldValue reads from CurrentRecordBuffer, so the callback points it at the buffer under
    // test for the length of the read. The old pointer must be put back before returning, or the
    // cursor would go on working with a buffer that is not its own.
    c->RecordFilterCallback = [c](Byte *buffer, TDataSet *) {
        TMRVVariant v;
        Byte *saved = c->CurrentRecordBuffer;
        c->CurrentRecordBuffer = buffer;
        c->GetFieldValue(v, 1, true);
        c->CurrentRecordBuffer = saved;
        return v.GetDataAsSignedInt32() % 2 == 0;
    };
    // The callback was assigned as a plain member, so the bitmap is switched off by hand before
    // the first walk.
    c->DisableRecordBitmap();
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2, 4}));
    EXPECT_EQ(c->GetRecordCount(), 2);
}

TEST_F(TableDataTest, RangeBoundsInclusiveAndExclusive) {
    TTestCursor *c = Table({10, 20, 30, 40}, true);
    c->SetIndexName("ByF");
    Byte *start = c->AllocateKeyRecordBuffer();
    Byte *end = c->AllocateKeyRecordBuffer();
    SetKey(c, 20);
    // Both bounds are built in the one KeyBuffer, so the start key must be copied out before
    // SetKey writes the end key.
    std::memcpy(start, c->KeyBuffer, static_cast<std::size_t>(c->KeyBufferSize));
    SetKey(c, 30);
    std::memcpy(end, c->KeyBuffer, static_cast<std::size_t>(c->KeyBufferSize));
    struct TCase {
        bool StartExclusive, EndExclusive;
        std::vector<Integer> Ids;
    };
    // The bounds 20 and 30 are themselves keys, of IDs 2 and 3. Excluding a bound therefore drops
    // exactly its own record, and excluding both leaves an empty range.
    const TCase cases[] = {
        {false, false, {2, 3}},
        {true, false, {3}},
        {false, true, {2}},
        {true, true, {}},
    };
    for (const TCase &t : cases) {
        // One key field counts for each bound, matching SetKey, which fills F and leaves ID unset.
        c->ApplyRange(start, end, 1, 1, t.StartExclusive, t.EndExclusive);
        EXPECT_EQ(Walk(c), t.Ids) << t.StartExclusive << t.EndExclusive;
        EXPECT_EQ(c->GetRecordCount(), static_cast<Int64>(t.Ids.size()));
    }
    c->ResetRange();
    EXPECT_EQ(c->GetRecordCount(), 4);
    // The test allocated these buffers and must free them; it does so after ResetRange, when no
    // active range can depend on them.
    c->FreeRecordBuffer(start);
    c->FreeRecordBuffer(end);
}

TEST_F(TableDataTest, DistinctKeepsFirstOfEachGroup) {
    TMRVFieldDefs fields;
    AddField(fields, "A", aftInteger);
    AddField(fields, "B", aftChar, 4);
    TTestCursor *c = CreateAndOpen(fields);
    const TMRVVariant one = IntValue(1), two = IntValue(2), x = TextValue("x"), y = TextValue("y"),
                      z = TextValue("z");
    // The AB order will be (1, x), (1, y), (2, z). Since x is inserted last, finding it as the
    // first of group 1 proves that the index order decides, not the insertion order.
    c->InsertValues({&one, &y});
    c->InsertValues({&two, &z});
    c->InsertValues({&one, &x});
    TMRVIndexDef def;
    def.Name = "AB";
    def.AssignByNames({"A", "B"}, {"ASC", "ASC"}, {"CASE", "CASE"});
    c->AddIndex(def);
    c->SetIndexName("AB");
    // One leading index column, A, forms the group, so the records with A = 1 collapse into one.
    c->DistinctFieldCount = 1;
    c->DisableRecordBitmap();

    // Stepping before the bitmap exists, then from the bitmap.
    std::vector<AnsiString> seen;
    c->InternalFirst();
    while (c->GetRecordBuffer(grmNext) == grrOK) {
        TMRVVariant b;
        c->GetFieldValue(b, 1, true);
        seen.push_back(b.GetDataAsString());
    }
    EXPECT_EQ(seen, (std::vector<AnsiString>{"x", "z"}));
    EXPECT_EQ(c->GetRecordCount(), 2);
    // The count has built the bitmap, and the buffer used for telling groups apart while stepping
    // is gone. The second walk must give the same two records by the other route.
    EXPECT_EQ(c->DistinctRecordBuffer, nullptr);
    seen.clear();
    c->InternalFirst();
    while (c->GetRecordBuffer(grmNext) == grrOK) {
        TMRVVariant b;
        c->GetFieldValue(b, 1, true);
        seen.push_back(b.GetDataAsString());
    }
    EXPECT_EQ(seen, (std::vector<AnsiString>{"x", "z"}));
}

TEST_F(TableDataTest, LocateLoadsTheRecordFindKeyDoesNot) {
    TTestCursor *c = Table({10, 20, 30}, true);
    ASSERT_TRUE(c->Locate("F", Variant(20), false, false));
    EXPECT_EQ(c->IntField(0), 2);
    // Pages count from 0 here, so ID 2 lies on page 1.
    EXPECT_EQ(c->CurrentRecordID.PageNo, 1);

    // Not found: the position is put back.
    const TMRVPageItemID before = c->CurrentRecordID;
    EXPECT_FALSE(c->Locate("F", Variant(25), false, false));
    EXPECT_EQ(c->CurrentRecordID, before);
    EXPECT_FALSE(c->IsBOF);

    // Locate honours the view's filter.
    c->ActivateFilters("F < 20", false, false);
    // F 30 exists in the table, but the filter hides it, so the search must fail.
    EXPECT_FALSE(c->Locate("F", Variant(30), false, false));
    c->DeactivateFilters();

    // No index is chosen yet, and FindKey cannot search without one.
    EXPECT_MRV_ERROR(c->FindKey(scEqual), 20258);
    c->SetIndexName("ByF");
    // ByF has two columns but SetKey fills one; comparing both would bring the unset ID into the
    // search.
    c->KeyFieldCount = 1;
    SetKey(c, 30);
    c->InternalFirst();
    // Blanks the buffer so that a record loaded by FindKey would show up: the ID read below stays
    // at -999 although the position has moved to page 2.
    c->InternalInitRecord(c->CurrentRecordBuffer, false);
    ASSERT_TRUE(c->FindKey(scEqual));
    EXPECT_EQ(c->CurrentRecordID.PageNo, 2);
    EXPECT_EQ(c->IntField(0), -999); // the record was not read
    SetKey(c, 15);
    // No record has F 15; the nearest key at or above it is 20, on page 1.
    ASSERT_TRUE(c->FindKey(scGreaterEqual));
    EXPECT_EQ(c->CurrentRecordID.PageNo, 1);
    SetKey(c, 35);
    EXPECT_FALSE(c->FindKey(scGreater));
    // Nothing lies above 35, and the failed search leaves the position where the previous one put
    // it.
    EXPECT_EQ(c->CurrentRecordID.PageNo, 1);
}

TEST_F(TableDataTest, StructureOperationsRefuseWhileOpen) {
    TTestCursor *c = Table({1});
    TTestCursor *other = NewCursor();
    other->Open();
    // The second open cursor blocks both operations, even though the call comes through a cursor
    // that has the table open itself.
    EXPECT_MRV_ERROR(c->TableData->DeleteTable(c, false), 20017);
    EXPECT_MRV_ERROR(c->TableData->RenameTable("U", c), 10150);
    other->CloseTable();
    c->CloseTable();
    TTestCursor *renamer = NewCursor();
    renamer->RenameTable("U");
    // Asked in lower case: table names are matched without regard to case.
    EXPECT_TRUE(Database.TableExists("u"));
    EXPECT_FALSE(Database.TableExists("T"));

    // Field renames reach the index columns.
    TMRVFieldDefs fields;
    AddField(fields, "K", aftInteger);
    TMRVIndexDefs indexes;
    AddIndexDef(indexes, "ByK", {"K"});
    TTestCursor *t = CreateAndOpen(fields, &indexes, nullptr, "V");
    EXPECT_MRV_ERROR(t->TableData->RenameField("Q", "R"), 30343);
    // A new name differing from an existing field in case alone counts as taken.
    EXPECT_MRV_ERROR(t->TableData->RenameField("K", "k"), 30344);
    t->TableData->RenameField("K", "KEY");
    EXPECT_EQ(t->TableData->IndexManager->IndexDefs->GetIndexDef(0)->Columns[0]->FieldName, "KEY");
}

TEST_F(TableDataTest, IndexesWithConstraintsAndTemporaryIndexes) {
    TTestCursor *c = Table({5, 6});
    TMRVIndexDef def;
    def.Name = "UF";
    def.Unique = true;
    def.AssignByNames({"F"}, {"ASC"}, {"CASE"});
    c->AddIndex(def);
    ASSERT_EQ(c->ConstraintDefs.GetCount(), 1);
    EXPECT_EQ(c->ConstraintDefs.GetDef(0)->Name, "C_Unique$F");
    // The constraint refers to its index by object ID, and DeleteIndex below must take both away
    // together.
    EXPECT_EQ(c->ConstraintDefs.GetConstraintDef(0)->TargetObjectID, def.ObjectID);
    const TMRVVariant id = IntValue(3), dup = IntValue(5);
    c->InsertValues({&id, &dup});
    // F 5 already belongs to ID 1. The refusal arrives in ResultCode, not as an exception, and the
    // record is not stored, as the walk over two records further down shows.
    EXPECT_EQ(c->ResultCode, MRVResultConstraintFailed);
    c->DeleteIndex("UF");
    EXPECT_EQ(c->ConstraintDefs.GetCount(), 0);
    EXPECT_EQ(c->IndexDefs.GetCount(), 0);

    // FindOrCreateIndex makes one temporary index and then finds it.
    bool created = false;
    // The last argument reports whether an index was made. The second call must set it back to
    // false and return the same name.
    const AnsiString name = c->FindOrCreateIndex({"F"}, {"DESC"}, {"CASE"}, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(c->FindOrCreateIndex({"F"}, {"DESC"}, {"CASE"}, created), name);
    EXPECT_FALSE(created);
    EXPECT_TRUE(c->IndexExists({"F"}, {"DESC"}, {"CASE"}));
    EXPECT_TRUE(c->ConstraintDefs.GetCount() == 0); // temporary indexes carry no constraint
    c->SetIndexName(name);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2, 1}));

    // A rollback rebuilds the session's temporary indexes once the table state has moved.
    c->TableData->IndexManager->IndexDefs->GetIndexDef(0)->TableState -= 1;
    // The state noted in the index was lowered by one just above, so it no longer matches the
    // table and the rollback rebuilds. That rebuild brings the two level again, which is why the
    // second rollback leaves the counter at 1.
    Database.Rollback(Session.SessionID);
    EXPECT_EQ(TTestIndex::Rebuilds, 1);
    Database.Rollback(Session.SessionID);
    EXPECT_EQ(TTestIndex::Rebuilds, 1);
}

TEST_F(TableDataTest, UpdateAndDeleteKeepIndexesAndBitmaps) {
    TTestCursor *c = Table({10, 20, 30}, true);
    c->SetIndexName("ByF");
    c->ActivateFilters("F >= 20", false, false);
    EXPECT_EQ(c->GetRecordCount(), 2);
    c->SetRecNo(1);
    c->GetRecordBuffer(grmCurrent);
    // The record must be loaded before editing starts, and the new value is stored by the post.
    c->InternalEdit();
    const TMRVVariant f = IntValue(35);
    c->SetFieldValue(f, 1, true);
    c->InternalPost(false);
    ASSERT_EQ(c->ResultCode, 0);
    // ID 2 went from F 20 to 35 and so moves behind ID 3 with F 30; both still pass the filter.
    EXPECT_EQ(Walk(c), (std::vector<Integer>{3, 2}));
    c->SetRecNo(1);
    c->GetRecordBuffer(grmCurrent);
    c->InternalDelete();
    // Record number 1 was ID 3 after the move. ID 1 with F 10 remains in the table but stays
    // hidden.
    EXPECT_EQ(c->GetRecordCount(), 1);
    EXPECT_EQ(Walk(c), (std::vector<Integer>{2}));
}
