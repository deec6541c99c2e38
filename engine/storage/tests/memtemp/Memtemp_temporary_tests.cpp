// "TEMP" tables driven through a cursor: appends (also past the memory share, into the spill file),
// navigation and record numbers, refused changes, filtered views that see appends, BLOBs appended to
// the BLOB stream, KeepInMemory, emptying and transactions.
#include <cstring>

#include "Memtemptables.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"

namespace {

class TemporaryTableTest : public TableTest {
protected:
    // The base fixture must be set up first; only then is the engine chosen, before any test
    // creates a table.
    void SetUp() override {
        TableTest::SetUp();
        UseEngine(Temporary);
    }
    // The casts here and in Records are unchecked. They hold only for cursors whose table was
    // created with the engine chosen in SetUp.
    static TMRVTemporaryTableData *Table(TTestCursor *cursor) {
        return static_cast<TMRVTemporaryTableData *>(cursor->TableData);
    }
    static TMRVTemporaryRecordManager *Records(TTestCursor *cursor) {
        return static_cast<TMRVTemporaryRecordManager *>(cursor->TableData->RecordManager.get());
    }
};

// Writes field 2 of the current record buffer only. The text goes to the BLOB stream at once, but
// the row refers to it only after the caller posts the record.
void WriteBlob(TTestCursor *cursor, const std::string &text) {
    std::unique_ptr<TMRVStream> stream =
        cursor->TableData->InternalCreateBlobStream(cursor, false, 2, bomWrite);
    stream->Write(text.data(), static_cast<Integer>(text.size()));
    cursor->TableData->WriteBLOBFieldToRecordBuffer(cursor, 2, stream.get());
}

std::string ReadBlob(TTestCursor *cursor) {
    std::unique_ptr<TMRVStream> stream =
        cursor->TableData->InternalCreateBlobStream(cursor, false, 2, bomRead);
    // The stream's size decides the length, so an empty BLOB gives an empty string without a read.
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    if (!text.empty())
        stream->Read(text.data(), static_cast<Integer>(text.size()));
    return text;
}

} // namespace

TEST_F(TemporaryTableTest, AppendsPastTheMemoryShareReadBackInOrder) {
    TTestCursor *cursor = CreateTable("T");
    // Rows 1 to 3 stay in memory and rows 4 to 7 have to come back from the spill file.
    Records(cursor)->MaxRecordsInMemory = 3;
    for (Integer id = 1; id <= 7; ++id)
        ASSERT_TRUE(Insert(cursor, id, id * 10));
    ASSERT_NE(Records(cursor)->SpillFile, nullptr);
    EXPECT_TRUE(FolderEntries().empty()); // the spill file has no name
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cursor->GetRecordCount(), 7);

    struct Case {
        Int64 recNo;
        Integer id;
    };
    // Record numbers outside 1..7 are pulled to the nearest end: 0 selects the first row, 99 the
    // last.
    for (const Case &c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{7, 7}, Case{99, 7}}) {
        cursor->SetRecNo(c.recNo);
        ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK) << c.recNo;
        EXPECT_EQ(cursor->IntField(0), c.id) << c.recNo;
        EXPECT_EQ(cursor->GetRecNo(), c.id) << c.recNo;
    }
    // InternalLast stops behind the last row, so one step back is needed to read row 7.
    cursor->InternalLast();
    ASSERT_EQ(cursor->GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(cursor->IntField(0), 7);

    // Changes and deletions are refused and leave the table as it was.
    cursor->Edit();
    cursor->SetIntField(1, 1);
    // Post answers false rather than raising an error. The column read below shows that the value
    // 1 never reached the table.
    EXPECT_FALSE(cursor->Post(false));
    EXPECT_FALSE(cursor->Delete());
    EXPECT_EQ(cursor->Column(1), (std::vector<Integer>{10, 20, 30, 40, 50, 60, 70}));
}

TEST_F(TemporaryTableTest, FilteredViewSeesLaterAppends) {
    TTestCursor *cursor = CreateTable("T");
    for (Integer id = 1; id <= 4; ++id)
        ASSERT_TRUE(Insert(cursor, id, id));
    cursor->ActivateFilters("V >= 2", false, false);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    // The bitmap has to be built before the appends. Otherwise the later count of 4 could come
    // from a first build and would not show that an existing view is kept up to date.
    ASSERT_TRUE(cursor->RecordBitmap->IsValid);

    TTestCursor *other = OpenCursor("T");
    // The rows come in through a second cursor, so the filtered one has to notice them itself. Row
    // 5 passes the filter, row 6 with V = 0 does not, which makes 3 + 1 = 4.
    ASSERT_TRUE(Insert(other, 5, 5));
    ASSERT_TRUE(Insert(other, 6, 0));
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    EXPECT_EQ(cursor->Column(0), (std::vector<Integer>{2, 3, 4, 5}));
}

TEST_F(TemporaryTableTest, BlobsAreAppendedAndEveryVersionStays) {
    TTestCursor *cursor = CreateTable("T", true);
    TMRVTemporaryTableData *table = Table(cursor);
    ASSERT_NE(table->BLOBFile, nullptr);
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    cursor->SetIntField(0, 1);
    WriteBlob(cursor, "first");
    const Int64 firstOffset = table->GetBLOBOffset(cursor->CurrentRecordBuffer, 2);
    // Writing the same field again does not overwrite the first text; it adds a new entry and
    // points the record at that.
    WriteBlob(cursor, "second!");
    const Int64 secondOffset = table->GetBLOBOffset(cursor->CurrentRecordBuffer, 2);
    EXPECT_EQ(firstOffset, 0);
    // Each entry is a 20 byte header followed by its data. The first takes 20 + 5 = 25 bytes, so
    // the second starts at 25 and the stream ends at 25 + 27 = 52.
    EXPECT_EQ(secondOffset, 20 + 5);
    EXPECT_EQ(table->BLOBFile->Size(), 20 + 5 + 20 + 7);
    ASSERT_TRUE(cursor->Post(true));

    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(ReadBlob(cursor), "second!");
    // The stored entry: block count 0 (uncompressed), sizes 7 and 7.
    Byte entry[20];
    table->BLOBFile->SetPosition(secondOffset);
    ASSERT_EQ(table->BLOBFile->Read(entry, 20), 20);
    EXPECT_EQ(MRVLoad<Int64>(entry + 4), 7);
    EXPECT_EQ(MRVLoad<Int64>(entry + 12), 7);

    // Direct copies append another version; an empty stream makes the field null.
    TMRVBLOBDescriptor descriptor;
    Byte *data = nullptr;
    // The copy has to be taken before the record buffer is initialised again, because that buffer
    // holds the reference to the BLOB.
    table->GetDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    table->SetDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    // The data handed out by GetDirectBlobData is released here, and only after SetDirectBlobData
    // has used it.
    table->FreeDirectBlobData(cursor, 2, cursor->CurrentRecordBuffer, descriptor, data);
    ASSERT_TRUE(cursor->Post(true));
    EXPECT_EQ(ReadBlob(cursor), "second!");
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    std::unique_ptr<TMRVStream> empty = table->InternalCreateBlobStream(cursor, false, 2, bomWrite);
    empty->SetSize(0);
    table->WriteBLOBFieldToRecordBuffer(cursor, 2, empty.get());
    EXPECT_TRUE(CheckNullFlag(2, cursor->CurrentRecordBuffer));

    // A record naming a place outside the BLOB stream is refused, not read.
    MRVStore(cursor->CurrentRecordBuffer + cursor->TableFieldDefs.GetFieldDef(2)->MemoryOffset, Int64(1)
                                                                                                    << 40);
    // The field was made null just above. The flag has to be cleared, so that the reader looks at
    // the planted offset of 2^40.
    SetNullFlag(false, 2, cursor->CurrentRecordBuffer);
    EXPECT_MRV_ERROR(table->InternalCreateBlobStream(cursor, false, 2, bomRead), 10141);
}

TEST_F(TemporaryTableTest, KeepInMemoryAndEmptying) {
    TTestCursor *cursor = CreateTable("T", true, nullptr, nullptr, true);
    // This limit would make the fourth row spill, but the last argument of CreateTable keeps
    // everything in memory.
    Records(cursor)->MaxRecordsInMemory = 3;
    for (Integer id = 1; id <= 20; ++id) {
        cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
        cursor->SetIntField(0, id);
        // Each row gets a letter of its own, so a mixed-up BLOB is noticed: row 20 holds 'a' + 20,
        // which is 'u'.
        WriteBlob(cursor, std::string(3000, char('a' + id % 26)));
        ASSERT_TRUE(cursor->Post(true));
    }
    EXPECT_EQ(Records(cursor)->SpillFile, nullptr);
    // The records and the BLOBs are stored separately, so the BLOB stream needs its own check that
    // it is held in memory.
    EXPECT_NE(dynamic_cast<TMRVMemoryStream *>(Table(cursor)->BLOBFile.get()), nullptr);
    EXPECT_TRUE(FolderEntries().empty());
    cursor->SetRecNo(20);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(ReadBlob(cursor), std::string(3000, 'u'));

    // An emptied table takes records and BLOBs again.
    cursor->EmptyTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetRecordBuffer(grmNext), grrEOF);
    cursor->InternalInitRecord(cursor->CurrentRecordBuffer, false);
    // Writing again after EmptyTable shows that the BLOB stream is usable too, not only the record
    // store.
    WriteBlob(cursor, "again");
    ASSERT_TRUE(cursor->Post(true));
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    EXPECT_EQ(ReadBlob(cursor), "again");
}

TEST_F(TemporaryTableTest, ObjectNumbersCreationAndTransactions) {
    auto *temp = static_cast<TMRVTemporaryDatabaseData *>(Database.get());
    // Object numbers start at 1 and rise by one with each call on the same database object.
    EXPECT_EQ(temp->GetNewObjectId(), 1);
    EXPECT_EQ(temp->GetNewObjectId(), 2);
    TMRVFieldDefs none;
    TMRVIndexDefs indexes;
    TMRVConstraintDefs constraints;
    TTestCursor empty(Session.get(), "Empty");
    // A table without any field is refused, whatever the other definitions hold.
    EXPECT_MRV_ERROR(empty.CreateTable(none, indexes, constraints), 10132);

    TTestCursor *cursor = CreateTable("T");
    Session->StartTransaction();
    ASSERT_TRUE(Insert(cursor, 1, 1));
    // The refused rollback does not end the transaction, so Commit still has to close it. The
    // inserted row stays in the table.
    EXPECT_MRV_ERROR(Session->Rollback(), 10444);
    Session->Commit(false);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
}
