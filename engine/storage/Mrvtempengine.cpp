// The "TEMP" database data and the temporary table data: table life cycle, appends with their
// indexes and the cursor's bitmap, record numbers, and BLOBs appended to the table's BLOB stream.
#include "Mrvtempengine.h"

#include <cstring>
#include <vector>

#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvtypesroutines.h"

namespace {

// Keeps each table in three stores that only grow until the table is emptied or rebuilt: records
// addressed by number, index pages, and a BLOB stream. A BLOB value goes to the end of the stream
// first, and the record buffer then receives nothing but its offset; a read follows that offset
// back to the entry and the stored bytes behind it. CreateTable sets the stores up in a fixed
// order, because each takes its memory-or-file choice from TempDataInMemory when it is built. The
// BLOB stream and its position are shared by the table's cursors, so the BLOB operations take the
// database lock before touching them.
constexpr Integer TemporaryRecordsPerSpillPage = 10;
constexpr Integer TemporaryGrowthStep = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Database data

TMRVTemporaryDatabaseData::TMRVTemporaryDatabaseData() {
    DatabaseName = "TEMP";
    SetLockRank(TMRVLockRank::TempData);
    // Tables of this database index their records with B-trees.
    InstallMRVBTreeRecordIndexFactory();
}

TMRVTemporaryDatabaseData::~TMRVTemporaryDatabaseData() {
    // Done in the destructor body, while the database data the tables point back to is still
    // whole.
    DeleteAllTables();
}

TMRVTableData *TMRVTemporaryDatabaseData::CreateTableData(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(this);
    // Ownership of the new table passes to AddTableData, so the caller gets a plain pointer that
    // it must not delete.
    return AddTableData(std::make_unique<TMRVTemporaryTableData>(this, TemporaryRecordsPerSpillPage,
                                                                 TemporaryGrowthStep, cursor->TableName));
}

// ---------------------------------------------------------------------------------------------
// Table data: life cycle

TMRVTemporaryTableData::TMRVTemporaryTableData(TMRVDatabaseData *databaseData, Integer recordsPerSpillPage,
                                               Integer growthStep, const AnsiString &tableName)
    : TMRVInProcessTableData(databaseData), RecordsPerSpillPage(recordsPerSpillPage), GrowthStep(growthStep) {
    TableName = tableName;
}

TMRVTemporaryTableData::~TMRVTemporaryTableData() {
    ReleaseContents();
    BLOBFile.reset();
    // The page manager goes last because PageManager is a plain pointer to it: whatever still uses
    // pages has to be released before this.
    TemporaryPageManager.reset();
}

TMRVTemporaryRecordManager *TMRVTemporaryTableData::Records() const {
    // The unchecked cast relies on CreateRecordManager putting this very type into RecordManager.
    return static_cast<TMRVTemporaryRecordManager *>(RecordManager.get());
}

void TMRVTemporaryTableData::CreateRecordManager() {
    // The old manager returns its memory before the new one is built, since the new constructor
    // measures free memory to set its in-memory limit. Assigning alone would measure while the old
    // records were still held.
    RecordManager.reset();
    RecordManager = std::make_unique<TMRVTemporaryRecordManager>(GetRecordBufferSize(), RecordsPerSpillPage,
                                                                 GrowthStep, TempDataInMemory);
}

void TMRVTemporaryTableData::CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs,
                                         TMRVIndexDefs &indexDefs, TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // Checked before anything is changed, so a refused call leaves the present contents alone.
    if (fieldDefs.GetCount() == 0)
        throw EMRVException(10132, "Error creating table - no fields were specified");
    TableName = cursor->TableName;
    // Must be set before the page manager, the record manager and the BLOB stream are made, as
    // each reads it once at that moment.
    TempDataInMemory = cursor->TempDataInMemory;
    // Open indexes hold pages of the old page manager: they go first.
    IndexManager.reset();
    // Cleared first because the next assignment destroys the old page manager this plain pointer
    // names.
    PageManager = nullptr;
    TemporaryPageManager = std::make_unique<TMRVTemporaryPageManager>(TempDataInMemory);
    PageManager = TemporaryPageManager.get();
    BuildTable(cursor, fieldDefs, indexDefs, constraintDefs);
    // Comes after BuildTable, since it asks the field manager whether there are BLOB fields.
    CreateBLOBFile();
}

void TMRVTemporaryTableData::EmptyTable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // Offsets held in record buffers from before this call mean nothing in the fresh stream, so
    // such buffers must not be used to reach BLOBs afterwards.
    DeleteBLOBFile();
    TMRVTableData::EmptyTable(nullptr);
    if (RecordManager)
        RecordManager->Empty(SystemSessionID);
    if (PageManager)
        PageManager->ApplyChanges(SystemSessionID);
    // An emptied table takes BLOBs again.
    if (FieldManager)
        CreateBLOBFile();
    NoteChange(cursor);
}

// ---------------------------------------------------------------------------------------------
// Bitmap numbers: the record number

Int64 TMRVTemporaryTableData::GetBitmapRecordCount(Integer) {
    return RecordManager ? RecordManager->RecordCount : 0;
}

Int64 TMRVTemporaryTableData::GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) {
    // The bit number is the zero-based record number itself. Records are not deleted singly, so
    // the numbers have no gaps and a bitmap of RecordCount bits covers the table.
    return MRVTemporaryRecordNo(recordID);
}

TMRVPageItemID TMRVTemporaryTableData::GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) {
    return MRVTemporaryRecordID(bitmapRecNo);
}

// ---------------------------------------------------------------------------------------------
// Records

bool TMRVTemporaryTableData::InsertRecord(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!InsertWithKeys(cursor, 10134, 10135))
        return false;
    ChangeDone(cursor);
    return true;
}

// Ignores the ID it is given, so it may be called only directly after the append it undoes, before
// another record is added.
void TMRVTemporaryTableData::TakeBackInsert(Integer, const TMRVPageItemID &) {
    // Records are only appended: the one just added is the last.
    Records()->RemoveLastRecord();
}

bool TMRVTemporaryTableData::DeleteRecord(TMRVCursor *) {
    return false;
}

bool TMRVTemporaryTableData::UpdateRecord(TMRVCursor *) {
    return false;
}

Int64 TMRVTemporaryTableData::InternalGetRecordCount(TMRVCursor *) {
    // Raises when there is no record manager, whereas GetBitmapRecordCount answers 0 in that
    // state.
    if (!RecordManager)
        throw EMRVException(10133, "Nil pointer occured");
    return RecordManager->RecordCount;
}

void TMRVTemporaryTableData::InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) {
    if (!RecordManager)
        throw EMRVException(10136, "Nil pointer occured");
    // Record numbers seen by the cursor start at 1 and IDs at 0: 5 selects record 4, while 1, 0
    // and negative numbers all select record 0. A number past the end is stored as it is, and
    // reading the current record there then answers grrError.
    cursor->CurrentRecordID = MRVTemporaryRecordID(recNo < 2 ? 0 : recNo - 1);
}

Int64 TMRVTemporaryTableData::InternalGetRecNo(TMRVCursor *cursor) {
    if (!RecordManager)
        throw EMRVException(10137, "Nil pointer occured");
    return MRVTemporaryRecordNo(cursor->CurrentRecordID) + 1;
}

// ---------------------------------------------------------------------------------------------
// BLOBs

Int64 TMRVTemporaryTableData::GetBLOBOffset(const Byte *record, Integer fieldNo) const {
    // Reads the eight bytes whatever the null flag says, so callers must first make sure that the
    // field holds a value.
    return MRVLoad<Int64>(record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset);
}

void TMRVTemporaryTableData::CreateBLOBFile() {
    BLOBFile.reset();
    // BLOBFile then stays null, which is how the BLOB operations recognise a table that cannot
    // take BLOBs.
    if (!FieldManager || !FieldManager->BlobFieldsPresent())
        return;
    if (TempDataInMemory)
        BLOBFile = std::make_unique<TMRVMemoryStream>(nullptr, BLOBFileInitialCapacity);
    else
        BLOBFile = std::make_unique<TMRVTemporaryStream>(false);
}

void TMRVTemporaryTableData::DeleteBLOBFile() {
    BLOBFile.reset();
}

Int64 TMRVTemporaryTableData::AppendBLOB(const TMRVPartialTemporaryBLOBDescriptor &entry, const Byte *stored,
                                         Integer seekCode, Integer writeCode) {
    // The end of the stream before the write becomes the entry's offset. With 100 bytes in the
    // stream and a StoredSize of 20, the entry starts at 100, the data at 100 + MRVBLOBEntrySize,
    // and 100 is returned.
    const Int64 offset = SetStreamPosition(BLOBFile.get(), BLOBFile->Size(), seekCode);
    Byte bytes[MRVBLOBEntrySize];
    MRVWriteBLOBEntry(bytes, entry);
    SaveDataToStream(bytes, MRVBLOBEntrySize, BLOBFile.get(), writeCode);
    // With a stored size of 0 just the entry is written, and stored may then be null.
    if (entry.StoredSize > 0)
        SaveDataToStream(stored, static_cast<Integer>(entry.StoredSize), BLOBFile.get(), writeCode);
    return offset;
}

namespace {

// The entry at offset in the BLOB stream; the data must fit one engine-memory block.
TMRVPartialTemporaryBLOBDescriptor ReadEntryAt(TMRVStream *file, Int64 offset, Integer seekCode,
                                               Integer readCode) {
    return MRVReadBLOBEntryAt(file, offset, MRVMaxMemoryBlockSize, seekCode, readCode, readCode);
}

} // namespace

std::unique_ptr<TMRVStream> TMRVTemporaryTableData::InternalCreateBlobStream(TMRVCursor *cursor,
                                                                             bool truncate, Integer fieldNo,
                                                                             TMRVBLOBOpenMode mode) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!BLOBFile || !IsBLOBField(fieldNo))
        throw EMRVException(10140, "Nil pointer occured");
    const TMRVFieldDef &field = *FieldManager->FieldDefs->GetFieldDef(fieldNo);
    // The caller works on a private copy; changes reach the table when
    // WriteBLOBFieldToRecordBuffer appends them.
    auto workStream = std::make_unique<TMRVTemporaryStream>(TempDataInMemory);
    const Byte *record = cursor->CurrentRecordBuffer;
    // These cases start from an empty work stream and need no offset, so a null field's bytes are
    // not read as one.
    if (truncate || mode == bomWrite || !record || CheckNullFlag(fieldNo, record))
        return MRVOpenBLOBWorkStream(std::move(workStream), field, nullptr);
    const Int64 offset = GetBLOBOffset(record, fieldNo);
    const TMRVPartialTemporaryBLOBDescriptor entry = ReadEntryAt(BLOBFile.get(), offset, 10141, 10142);
    if (entry.StoredSize > 0)
        workStream->LoadFromStreamWithPosition(BLOBFile.get(), offset + MRVBLOBEntrySize, entry.StoredSize);
    return MRVOpenBLOBWorkStream(std::move(workStream), field, &entry);
}

void TMRVTemporaryTableData::WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo,
                                                          TMRVStream *stream) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!BLOBFile)
        throw EMRVException(10144, "Nil pointer occured");
    // An unmodified stream is not appended again: the offset already in the record still names its
    // bytes.
    if (!MRVIsBLOBStreamModified(stream) || !IsBLOBField(fieldNo) || !cursor->CurrentRecordBuffer)
        return;
    Byte *record = cursor->CurrentRecordBuffer;
    // An empty value is stored as null, so the two cannot be told apart later.
    if (stream->Size() == 0) {
        SetNullFlag(true, fieldNo, record);
        return;
    }
    TMRVPartialTemporaryBLOBDescriptor entry;
    std::vector<Byte> stored;
    MRVGetStoredBLOB(stream, *FieldManager->FieldDefs->GetFieldDef(fieldNo), entry, stored, 10142);
    // Appending comes before the record is touched, so a failed write leaves the old offset and
    // null flag in place. A replaced value's bytes stay in the stream until the stream itself is
    // dropped.
    const Int64 offset = AppendBLOB(entry, stored.data(), 10422, 10145);
    MRVStore(record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset, offset);
    SetNullFlag(false, fieldNo, record);
}

// The direct BLOB operations carry the stored form in an engine-memory block: its size is the
// stored size; the descriptor carries the block count and the uncompressed size.
void TMRVTemporaryTableData::GetDirectBlobData(TMRVCursor *, Integer fieldNo, Byte *recordBuffer,
                                               TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // Both outputs are cleared first, so a field without a value answers an empty descriptor and
    // null data.
    descriptor = TMRVBLOBDescriptor();
    data = nullptr;
    if (!HoldsBLOBValue(recordBuffer, fieldNo))
        return;
    if (!BLOBFile)
        throw EMRVException(10509, "Nil pointer occured");
    // Noted so that a successful read can leave the shared stream where it found it.
    const Int64 position = BLOBFile->Position();
    const TMRVPartialTemporaryBLOBDescriptor entry =
        ReadEntryAt(BLOBFile.get(), GetBLOBOffset(recordBuffer, fieldNo), 10509, 10510);
    descriptor.BlockCount = entry.BlockCount;
    descriptor.UncompressedSize = entry.UncompressedSize;
    if (entry.StoredSize > 0) {
        // The block passes to the caller, who must free it through MemoryManager.
        data = static_cast<Byte *>(MemoryManager->GetMem(entry.StoredSize));
        try {
            // No seek is needed, because the stored bytes directly follow the entry just read.
            LoadDataFromStream(data, static_cast<Integer>(entry.StoredSize), BLOBFile.get(), 10510);
        } catch (...) {
            // data is the caller's own variable, so it is set to null along with the release and
            // does not keep a freed address.
            MemoryManager->FreeAndNillMem(data);
            throw;
        }
    }
    BLOBFile->SetPosition(position);
}

void TMRVTemporaryTableData::SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                               TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!BLOBFile)
        throw EMRVException(10506, "Nil pointer occured");
    Byte *record = recordBuffer ? recordBuffer : cursor->CurrentRecordBuffer;
    if (!record || !IsBLOBField(fieldNo))
        return;
    // The uncompressed size alone decides on null, even when data is given.
    if (descriptor.UncompressedSize == 0) {
        SetNullFlag(true, fieldNo, record);
        return;
    }
    TMRVPartialTemporaryBLOBDescriptor entry;
    entry.BlockCount = static_cast<Integer>(descriptor.BlockCount);
    entry.UncompressedSize = descriptor.UncompressedSize;
    // The stored size is taken from the block itself, so data must come from MemoryManager and be
    // exactly as long as the stored form. The block is not freed here and stays the caller's.
    entry.StoredSize = data ? MemoryManager->GetMemoryBufferSize(data) : 0;
    const Int64 offset = AppendBLOB(entry, data, 10507, 10508);
    MRVStore(record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset, offset);
    SetNullFlag(false, fieldNo, record);
}
