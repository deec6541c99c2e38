// "MEMORY" tables driven through a cursor: insert, update, delete, navigation and record numbers,
// filters, BLOB values and their handles, the table stream form, deletion and transactions.
#include <cstring>
#include <functional>

#include "Memtemptables.h"
#include "Mrvmemory.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"

namespace {

// Drives MEMORY tables through cursors, from row changes, filters and transactions down to the
// handles that name BLOB values and the bytes of a saved table. Field 0 is ID, field 1 is V, and
// tables created with a BLOB have it as field 2. WriteBlob fills just the record buffer, so a test
// starts a record with InternalInitRecord or Edit, writes the BLOB and then calls Post to store
// it. Several tests open a second cursor to see how one copes with the other's changes, and
// whether a table may be deleted depends on the cursors still attached.
class MemoryTableTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        UseEngine(Memory);
    }
    // The cast relies on SetUp having selected the Memory engine before the table was created.
    TMRVMemoryTableData *Table(TTestCursor *cursor) {
        return static_cast<TMRVMemoryTableData *>(cursor->TableData);
    }
};

// Writes text as the BLOB field's content through the table data's BLOB stream and posts nothing.
void WriteBlob(TTestCursor *cursor, const std::string &text) {
    // An empty text still goes through the stream, as SetSize(0); the tests below expect that to
    // make the field null once it is written to the record.
    std::unique_ptr<TMRVStream> stream =
        cursor->TableData->InternalCreateBlobStream(cursor, false, 2, bomWrite);
    if (!text.empty())
        stream->Write(text.data(), static_cast<Integer>(text.size()));
    else
        stream->SetSize(0);
    cursor->TableData->WriteBLOBFieldToRecordBuffer(cursor, 2, stream.get());
}

std::string ReadBlob(TTestCursor *cursor) {
    std::unique_ptr<TMRVStream> stream =
        cursor->TableData->InternalCreateBlobStream(cursor, false, 2, bomRead);
    // Sized from the stream, so a null or empty BLOB gives an empty string without a Read.
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    if (!text.empty())
        stream->Read(text.data(), static_cast<Integer>(text.size()));
    return text;
}

} // namespace

TEST_F(MemoryTableTest, InsertNavigateUpdateDelete) {
    TTestCursor *cursor = CreateTable("T");
    for (Integer id = 1; id <= 3; ++id)
        ASSERT_TRUE(Insert(cursor, id, id * 10));
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{1, 2, 3}));
    EXPECT_EQ(cursor->GetRecordCount(), 3);

    // Delete the middle record: the cursor moves on to the third, which is now number 2.
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(cursor->IntField(0), 2);
    ASSERT_TRUE(cursor->Delete());
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // Bitmap numbers are slot numbers: their count covers slot 2, past the record count.
    EXPECT_EQ(cursor->TableData->GetBitmapRecordCount(0), 3);
    // Slots are not renumbered: the third record keeps slot 2 (they count from 0) while its record
    // number drops from 3 to 2.
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 2);
    EXPECT_EQ(cursor->GetRecNo(), 2);
    // Going to 1 and back makes the cursor find record 2 by its number, not by the position the
    // delete left behind.
    cursor->SetRecNo(1);
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor->IntField(0), 3);

    // Update it.
    cursor->Edit();
    cursor->SetIntField(1, 99);
    ASSERT_TRUE(cursor->Post(false));
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor->IntField(1), 99);

    // Deleting the last record lands on the previous one; deleting the only one before the first.
    ASSERT_TRUE(cursor->Delete());
    EXPECT_FALSE(cursor->IsBOF);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor->IntField(0), 1);
    // With one record left, the cursor already stands on the last one.
    EXPECT_EQ(cursor->GetRecordBuffer(grmNext), grrEOF);
    ASSERT_TRUE(cursor->Delete());
    EXPECT_TRUE(cursor->IsBOF);
    EXPECT_EQ(cursor->GetRecordBuffer(grmNext), grrEOF);
    ASSERT_TRUE(Insert(cursor, 4, 40));
    // Once the table is empty, numbering starts over: the new record takes slot 0, not slot 3.
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 0);
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{4}));
}

TEST_F(MemoryTableTest, UpdatingARecordAnotherCursorDeletedAnswersFalse) {
    TTestCursor *a = CreateTable("T");
    ASSERT_TRUE(Insert(a, 1, 10));
    ASSERT_TRUE(Insert(a, 2, 20));
    ASSERT_TRUE(Insert(a, 3, 30));
    TTestCursor *b = OpenCursor("T");
    b->SetRecNo(2);
    // This cursor now holds its own copy of record 2, which outlives the delete made through the
    // other one.
    ASSERT_EQ(b->GetRecordBuffer(grmCurrent), grrOK);
    a->SetRecNo(2);
    ASSERT_TRUE(a->Delete());

    b->Edit();
    b->SetIntField(1, 77);
    // Read after the delete, so the comparison below shows that the refused post did not count as
    // a change to the table.
    const Integer state = a->TableData->RecordManager->TableState;
    EXPECT_FALSE(b->Post(false));
    EXPECT_EQ(a->TableData->RecordManager->TableState, state);
    EXPECT_EQ(a->Column(1), (std::vector<Integer>{10, 30}));
}

TEST_F(MemoryTableTest, FilterShowsMatchingRecordsAndFollowsChanges) {
    TTestCursor *cursor = CreateTable("T");
    for (Integer id = 1; id <= 5; ++id)
        ASSERT_TRUE(Insert(cursor, id, id * 10));
    // Both bounds are strict. Of the V values 10 to 50, 20, 30 and 40 pass, which are IDs 2, 3 and
    // 4.
    cursor->ActivateFilters("V > 15 AND V < 45", false, false);
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{2, 3, 4}));
    EXPECT_EQ(cursor->GetRecordCount(), 3);

    // Through another cursor: an insert that matches, a delete, an update that stops matching.
    TTestCursor *other = OpenCursor("T");
    // V is 25, inside the filter's range, so ID 6 joins the filtered view.
    ASSERT_TRUE(Insert(other, 6, 25));
    other->SetRecNo(2);
    ASSERT_EQ(other->GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_TRUE(other->Delete());
    // The other cursor has no filter, so with ID 2 gone its record 2 is ID 3. Setting V to 100
    // takes that row out of the range.
    other->SetRecNo(2);
    ASSERT_EQ(other->GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(other->IntField(0), 3);
    other->Edit();
    other->SetIntField(1, 100);
    ASSERT_TRUE(other->Post(false));

    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{4, 6}));
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // Record numbers count the filtered rows: ID 6 is number 2 here, though it is the fifth row of
    // the table.
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor->IntField(0), 6);
    EXPECT_EQ(cursor->GetRecNo(), 2);
    cursor->DeactivateFilters();
    // Five rows, one inserted and one deleted, make five again; the updated row is still there,
    // just outside the filter.
    EXPECT_EQ(cursor->GetRecordCount(), 5);
}

TEST_F(MemoryTableTest, BlobValuesAreNamedByA32BitHandle) {
    // The first round stores BLOBs as they are, the second compressed. The settings are made
    // before the table is created, so its BLOB field gets them.
    for (Byte algorithm : {Byte(0), Byte(1)}) {
        SCOPED_TRACE(int(algorithm));
        Blob.Algorithm = algorithm;
        Blob.Mode = algorithm ? 6 : 0;
        UseEngine(Memory);
        TTestCursor *cursor = CreateTable("T", true);
        TMRVMemoryTableData *table = Table(cursor);
        const std::string big(1000, 'x');

        cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
        cursor->SetIntField(0, 1);
        WriteBlob(cursor, big + "first");
        const Byte *area = cursor->CurrentRecordBuffer + cursor->TableFieldDefs.GetFieldDef(2)->MemoryOffset;
        // The first four bytes of the BLOB's area in the record hold the handle, and a stored
        // value must not have handle 0.
        const Cardinal handle = MRVLoad<Cardinal>(area);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(std::memcmp(area + 4, "\0\0\0\0\0\0", 6), 0); // the handle is all: no pointer bytes
        ASSERT_TRUE(cursor->Post(true));
        const Byte *block = table->GetBLOBBlock(cursor->CurrentRecordBuffer, 2);
        ASSERT_NE(block, nullptr);
        if (algorithm) {
            EXPECT_LT(MemoryManager->GetMemoryBufferSize(block), 200); // stored compressed
        }
        // 1000 letters plus the 5 of "first". The size sits at offset 4 of the block and is the
        // uncompressed one in both rounds.
        EXPECT_EQ(MRVLoad<Int64>(block + 4), 1005); // uncompressed size

        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(ReadBlob(cursor), big + "first");

        // An edit that writes a new value and is not posted leaves the stored value intact.
        cursor->Edit();
        WriteBlob(cursor, "draft");
        WriteBlob(cursor, "draft 2");
        // The stored value and one draft: within the same edit, the second WriteBlob replaced the
        // block of the first.
        EXPECT_EQ(table->GetBLOBBlockCount(), 2);
        // Reads the record again from the table, which drops the draft's handle from the buffer;
        // the draft's block stays allocated.
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(ReadBlob(cursor), big + "first");

        // A posted change replaces it (the old block goes); an empty value makes the field null.
        cursor->Edit();
        WriteBlob(cursor, "second");
        ASSERT_TRUE(cursor->Post(false));
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(ReadBlob(cursor), "second");
        cursor->Edit();
        WriteBlob(cursor, "");
        ASSERT_TRUE(cursor->Post(false));
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_TRUE(CheckNullFlag(2, cursor->CurrentRecordBuffer));
        EXPECT_EQ(ReadBlob(cursor), "");

        // A stream of another kind is stored with the field's settings, but only when modified.
        TMRVMemoryStream foreign;
        foreign.Write("foreign", 7);
        cursor->Edit();
        // Seven bytes were written, but Modified is not set, so the field keeps the null it had.
        cursor->TableData->WriteBLOBFieldToRecordBuffer(cursor, 2, &foreign);
        EXPECT_TRUE(CheckNullFlag(2, cursor->CurrentRecordBuffer));
        foreign.Modified = true;
        cursor->TableData->WriteBLOBFieldToRecordBuffer(cursor, 2, &foreign);
        ASSERT_TRUE(cursor->Post(false));
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(ReadBlob(cursor), "foreign");
        // The block's first integer is expected to be above 0 just when the value is compressed,
        // so the two rounds want opposite answers.
        EXPECT_EQ(MRVLoad<Integer>(table->GetBLOBBlock(cursor->CurrentRecordBuffer, 2)) > 0, algorithm != 0);

        cursor->Edit();
        WriteBlob(cursor, "third");
        ASSERT_TRUE(cursor->Post(false));
        ASSERT_TRUE(cursor->Delete());
        EXPECT_EQ(table->GetBLOBBlockCount(), 1); // the unposted draft, freed with the table
        // Closes the cursor before the next round selects the engine again and creates another
        // table T.
        Cursors.clear();
    }
}

TEST_F(MemoryTableTest, DirectBlobDataCopiesBetweenRecords) {
    TTestCursor *cursor = CreateTable("T", true);
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    WriteBlob(cursor, "payload");
    ASSERT_TRUE(cursor->Post(true));
    TMRVBLOBDescriptor descriptor;
    Byte *data = nullptr;
    cursor->TableData->GetDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(descriptor.UncompressedSize, 7);

    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    cursor->TableData->SetDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    // Released before the Post, so the new record must already hold its own bytes. The call also
    // sets the caller's pointer to null.
    cursor->TableData->FreeDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(cursor->Post(true));
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(ReadBlob(cursor), "payload");
    // One block for each record: the value was copied, not shared, so changing one record cannot
    // reach the other's.
    EXPECT_EQ(Table(cursor)->GetBLOBBlockCount(), 2);
}

TEST_F(MemoryTableTest, TableStreamRoundTripsRowsAndBlobs) {
    TTestCursor *source = CreateTable("Source", true);
    for (Integer id = 1; id <= 3; ++id) {
        source->InternalInitRecord(source->CurrentRecordBuffer, false);
        source->SetIntField(0, id);
        // ID 2 gets no BLOB, so the round trip also carries a null. IDs 1 and 3 get 7 times b and
        // 21 times d.
        if (id != 2)
            WriteBlob(source, std::string(static_cast<std::size_t>(id) * 7, char('a' + id)));
        ASSERT_TRUE(source->Post(true));
    }
    TMRVMemoryStream stream;
    TMRVBLOBDescriptor descriptor;
    descriptor.BlockSize = 4096;
    descriptor.CompressionAlgorithm = acaZLIB;
    descriptor.CompressionMode = 1;
    Table(source)->SaveTableHeader(&stream, descriptor);
    // 43 fixed bytes, the 6 letters of the name Source and 8 bytes for the object number: 57.
    EXPECT_EQ(descriptor.StartPosition, 43 + 6 + 8);
    EXPECT_EQ(std::memcmp(stream.GetMemory(), "MRV1", 4), 0);
    // The signature fills bytes 0 to 3, the version is a double at 4 and the record count an Int64
    // at 12.
    EXPECT_EQ(MRVLoad<double>(stream.GetMemory() + 4), 5.17);
    EXPECT_EQ(MRVLoad<Int64>(stream.GetMemory() + 12), 3);
    source->InternalFirst();
    while (source->GetRecordBuffer(grmNext) == grrOK) {
        // Saving works on a copy of the row, so the cursor's own buffer stays as it was read.
        std::vector<Byte> copy(source->CurrentRecordBuffer,
                               source->CurrentRecordBuffer + source->RecordBufferSize);
        Table(source)->SaveRecordToStream(copy.data(), &stream);
    }

    TTestCursor *target = CreateTable("Target", true);
    // Saving left the position at the end. The header has to be loaded first, because it sets the
    // LoadedRecordCount that bounds the loop below.
    stream.SetPosition(0);
    TMRVBLOBDescriptor loaded;
    Table(target)->LoadTableHeader(&stream, loaded);
    EXPECT_EQ(Table(target)->LoadedRecordCount, 3u);
    EXPECT_EQ(loaded.BlockSize, 4096);
    EXPECT_EQ(loaded.CompressionAlgorithm, acaZLIB);
    EXPECT_EQ(loaded.StartPosition, descriptor.StartPosition);
    for (Cardinal i = 0; i < Table(target)->LoadedRecordCount; ++i) {
        Table(target)->LoadRecordFromStream(target->CurrentRecordBuffer, &stream);
        ASSERT_TRUE(target->Post(true));
    }
    // Nothing may be left over: the header and the three records, BLOBs included, account for the
    // whole stream.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(target->Column(0), (std::vector<Integer>{1, 2, 3}));
    std::vector<std::string> blobs;
    target->InternalFirst();
    while (target->GetRecordBuffer(grmNext) == grrOK)
        blobs.push_back(CheckNullFlag(2, target->CurrentRecordBuffer) ? "<null>" : ReadBlob(target));
    EXPECT_EQ(blobs, (std::vector<std::string>{std::string(7, 'b'), "<null>", std::string(21, 'd')}));
}

TEST_F(MemoryTableTest, DamagedOrForeignStreamHeadersAreRefused) {
    TTestCursor *cursor = CreateTable("T", true);
    TMRVMemoryStream good;
    TMRVBLOBDescriptor descriptor;
    Table(cursor)->SaveTableHeader(&good, descriptor);

    // A size of -1 keeps the full length; otherwise the stream is cut to that size after the
    // damage is done.
    struct Case {
        const char *what;
        std::function<void(Byte *)> damage;
        Int64 size;
        Integer code;
    };
    // Version 5.18 lies just above the 5.17 that is written and 0.5 far below it, and each has its
    // own code. Of the cuts, 30 falls inside the 43 fixed bytes, 43 removes the name, and 43 + 1
    // keeps the one-letter name T but not the object number.
    const Case cases[] = {
        {"signature MRVP", [](Byte *b) { std::memcpy(b, "MRVP", 4); }, -1, 10161},
        {"version 5.18", [](Byte *b) { MRVStore(b + 4, 5.18); }, -1, 10162},
        {"version 0.5", [](Byte *b) { MRVStore(b + 4, 0.5); }, -1, 10443},
        {"negative record count", [](Byte *b) { MRVStore(b + 12, Int64(-1)); }, -1, 10160},
        {"short header", [](Byte *) {}, 30, 10160},
        {"short name", [](Byte *) {}, 43, 10163},
        {"no object number", [](Byte *) {}, 43 + 1, 10417},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMRVMemoryStream damaged;
        // Each case starts from a fresh copy of the good header, so damage does not add up from
        // one to the next.
        good.SetPosition(0);
        damaged.LoadFromStream(&good);
        c.damage(damaged.GetMemory());
        if (c.size >= 0)
            damaged.SetSize(c.size);
        damaged.SetPosition(0);
        TMRVBLOBDescriptor loaded;
        EXPECT_MRV_ERROR(Table(cursor)->LoadTableHeader(&damaged, loaded), c.code);
    }

    // A record whose BLOB offset points outside the stream.
    TMRVMemoryStream records;
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    WriteBlob(cursor, "abc");
    Table(cursor)->SaveRecordToStream(cursor->CurrentRecordBuffer, &records);
    // In the stream form, the field's area holds the BLOB's offset as an Int64. 2 to the power of
    // 40 lies far past the end of this short stream.
    MRVStore(records.GetMemory() + cursor->TableFieldDefs.GetFieldDef(2)->MemoryOffset, Int64(1) << 40);
    records.SetPosition(0);
    EXPECT_MRV_ERROR(Table(cursor)->LoadRecordFromStream(cursor->CurrentRecordBuffer, &records), 10202);
    // The failed load must leave the field null, so that the buffer does not keep a bad offset
    // where a handle belongs.
    EXPECT_TRUE(CheckNullFlag(2, cursor->CurrentRecordBuffer));
}

TEST_F(MemoryTableTest, DeleteTableRefusedWhileAnotherCursorIsOpen) {
    TTestCursor *cursor = CreateTable("T");
    ASSERT_TRUE(Insert(cursor, 1, 1));
    EXPECT_MRV_ERROR(cursor->TableData->DeleteTable(nullptr, false), 20017);
    cursor->TableData->DeleteTable(nullptr, true); // forced but attached: kept
    EXPECT_EQ(Database->Tables.size(), 1u);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // Taken while the cursor still exists. Closing the last cursor does not remove the table, so
    // the pointer can still be used for the delete.
    TMRVTableData *table = cursor->TableData;
    Cursors.clear();
    table->DeleteTable(nullptr, false);
    EXPECT_TRUE(Database->Tables.empty());

    // A database that goes while a table still has a cursor attached does not raise.
    TMRVTableData *u = CreateTable("U")->TableData;
    Cursors.clear();
    TTestCursor ghost(Session.get(), "U");
    // Attached by hand without being opened, so the table still lists a cursor when the database
    // is destroyed. The cursor is a local and outlives the reset.
    u->Cursors.push_back(&ghost);
    Database.reset();
}

TEST_F(MemoryTableTest, RollbackOfInPlaceChangesIsRefused) {
    TTestCursor *cursor = CreateTable("T");
    Session->StartTransaction();
    Session->Rollback(); // nothing changed: fine
    EXPECT_FALSE(Session->InTransaction);

    Session->StartTransaction();
    ASSERT_TRUE(Insert(cursor, 1, 1));
    // The refusal leaves the transaction open, so the test has to end it with Commit, which keeps
    // the inserted row.
    EXPECT_MRV_ERROR(Session->Rollback(), 10444);
    EXPECT_TRUE(Session->InTransaction);
    Session->Commit(false);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // After that commit, an untouched transaction can be rolled back again: the earlier change
    // must not count against it.
    Session->StartTransaction();
    Session->Rollback();
}

TEST_F(MemoryTableTest, ObjectNumbersAndRecordSizeChecks) {
    auto *memory = static_cast<TMRVMemoryDatabaseData *>(Database.get());
    // Object numbers start at 1 in a new database and go up by one with each call.
    EXPECT_EQ(memory->GetNewObjectId(), 1);
    EXPECT_EQ(memory->GetNewObjectId(), 2);
    TMRVFieldDefs none;
    TMRVIndexDefs indexes;
    TMRVConstraintDefs constraints;
    TTestCursor cursor(Session.get(), "Empty");
    // There are no field definitions at all, so the table has to be refused with 10025.
    EXPECT_MRV_ERROR(cursor.CreateTable(none, indexes, constraints), 10025);
}
