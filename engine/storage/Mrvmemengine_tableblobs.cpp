// BLOB values of in-memory tables and the table's stream form. A BLOB field's first 4 bytes hold a
// handle of a block {int32 block count, int64 uncompressed size, stored form}; the table owns the
// blocks. A block written into a record buffer replaces the buffer's earlier unstored block at
// once, while a stored record's block goes only when the record is updated or deleted, so that an
// edit that is cancelled keeps the stored value.
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemengine.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"

namespace {

// Four bytes without a closing zero, so they are compared with memcmp and turned into a string
// with an explicit length of 4.
constexpr const char Signature[4] = {'M', 'R', 'V', '1'};
constexpr double StreamVersion = 5.17;
// The load check compares against this slightly larger bound, while its message shows
// StreamVersion.
constexpr double MaxStreamVersion = 5.1701;
constexpr double MinStreamVersion = 0.99;
// Signature 4 + version 8 + record count 8 + uncompressed size 8 + block count 8 + block size 4 +
// algorithm 1 + mode 1 + name length 1 = 43. The offsets in SaveTableHeader and LoadTableHeader
// must change together with it.
constexpr Integer HeaderFixedSize = 43;

} // namespace

// ---------------------------------------------------------------------------------------------
// Handles and blocks

Cardinal TMRVMemoryTableData::GetBLOBHandle(const Byte *record, Integer fieldNo) const {
    // Reads the field's bytes without looking at the null flag; callers check that first, since a
    // null field's bytes name no block.
    return MRVLoad<Cardinal>(record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset);
}

void TMRVMemoryTableData::SetBLOBHandle(Byte *record, Integer fieldNo, Cardinal handle) const {
    Byte *area = record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset;
    // The area is 8 bytes wide because the stream form keeps an Int64 offset there. Clearing all
    // of it keeps the upper half of an old offset from staying behind the 4-byte handle.
    std::memset(area, 0, 8);
    MRVStore(area, handle);
}

// The stored size is not kept in the header: it is the size of the memory block less the header.
// So a block must be allocated with exactly BLOBHeaderSize plus the stored bytes, as AddBLOBBlock
// does.
TMRVPartialTemporaryBLOBDescriptor TMRVMemoryTableData::BlockEntry(const Byte *block) {
    TMRVPartialTemporaryBLOBDescriptor entry;
    entry.BlockCount = MRVLoad<Integer>(block);
    entry.UncompressedSize = MRVLoad<Int64>(block + 4);
    entry.StoredSize = MemoryManager->GetMemoryBufferSize(block) - BLOBHeaderSize;
    return entry;
}

// Answers nullptr both for a field without a value and for a handle that the table does not know.
// Callers that have already ruled out the first case treat nullptr as an error.
Byte *TMRVMemoryTableData::GetBLOBBlock(const Byte *record, Integer fieldNo) const {
    if (!HoldsBLOBValue(record, fieldNo))
        return nullptr;
    auto it = BLOBBlocks.find(GetBLOBHandle(record, fieldNo));
    return it == BLOBBlocks.end() ? nullptr : it->second.Block;
}

// Copies the stored bytes into a new block, so the caller keeps its own buffer and must still
// release it. With a storedSize of 0 the block is a header alone and stored is not read.
Cardinal TMRVMemoryTableData::AddBLOBBlock(Integer blockCount, Int64 uncompressedSize, const Byte *stored,
                                           Int64 storedSize) {
    auto *block = static_cast<Byte *>(MemoryManager->GetMem(BLOBHeaderSize + storedSize));
    MRVStore(block, blockCount);
    MRVStore(block + 4, uncompressedSize);
    if (storedSize > 0)
        std::memcpy(block + BLOBHeaderSize, stored, static_cast<std::size_t>(storedSize));
    // Handle 0 means none; a wrapped counter skips the handles still in use.
    while (NextBLOBHandle == 0 || BLOBBlocks.count(NextBLOBHandle) != 0)
        ++NextBLOBHandle;
    // After handle 4294967295 the counter wraps to 0; the next call's loop then moves it to 1, or
    // on to the first number not in use.
    const Cardinal handle = NextBLOBHandle++;
    // A new block starts as unstored: until MarkBLOBsStored sees its handle in a record, another
    // write to the same field may free it.
    BLOBBlocks.emplace(handle, TBLOBBlock{block, false});
    return handle;
}

// An unknown handle, 0 included, is ignored. The record's bytes are not touched, so the caller
// must overwrite or drop a record that still names the handle.
void TMRVMemoryTableData::FreeBLOBBlock(Cardinal handle) {
    auto it = BLOBBlocks.find(handle);
    if (it == BLOBBlocks.end())
        return;
    MemoryManager->FreeMem(it->second.Block);
    BLOBBlocks.erase(it);
}

// NextBLOBHandle is not reset here, so numbering goes on from where it was, and records that still
// hold old handles find no block for them.
void TMRVMemoryTableData::FreeAllBLOBBlocks() {
    for (auto &entry : BLOBBlocks)
        MemoryManager->FreeMem(entry.second.Block);
    BLOBBlocks.clear();
}

// Sets the Stored flag of the blocks that the record names. From then on a write into an edit
// buffer leaves them alone, and FreeReplacedBLOBs is what releases them.
void TMRVMemoryTableData::MarkBLOBsStored(const Byte *record) {
    if (!FieldManager || BLOBBlocks.empty()) // nothing to mark (a table without BLOB values)
        return;
    for (Integer i = 0; i < FieldManager->FieldDefs->GetCount(); ++i) {
        if (!HoldsBLOBValue(record, i))
            continue;
        auto it = BLOBBlocks.find(GetBLOBHandle(record, i));
        if (it != BLOBBlocks.end())
            it->second.Stored = true;
    }
}

// Frees the old record's blocks that the new record no longer names; without a new record (a
// deletion) all of the old record's blocks go. For example, old handles 5 and 6 against new
// handles 5 and 9 free block 6 alone.
void TMRVMemoryTableData::FreeReplacedBLOBs(const Byte *oldRecord, const Byte *newRecord) {
    if (BLOBBlocks.empty()) // no block to free (a table without BLOB values)
        return;
    for (Integer i = 0; i < FieldManager->FieldDefs->GetCount(); ++i) {
        if (!HoldsBLOBValue(oldRecord, i))
            continue;
        const Cardinal handle = GetBLOBHandle(oldRecord, i);
        // The null flag is checked before the handle: a field that became null has given up its
        // block, even if the old handle's bytes are still in the new record.
        if (newRecord && !CheckNullFlag(i, newRecord) && GetBLOBHandle(newRecord, i) == handle)
            continue;
        FreeBLOBBlock(handle);
    }
}

// ---------------------------------------------------------------------------------------------
// BLOB operations

void TMRVMemoryTableData::WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo,
                                                       TMRVStream *stream) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // A stream that was opened but not changed must not replace the value, so the buffer keeps its
    // present handle.
    if (!MRVIsBLOBStreamModified(stream) || !IsBLOBField(fieldNo))
        return;
    Byte *record = cursor->CurrentRecordBuffer;
    if (!record)
        throw EMRVException(10118, "Nil pointer occured");
    // The buffer's earlier block goes now only when no stored record names it.
    auto dropUnstored = [&] {
        if (CheckNullFlag(fieldNo, record))
            return;
        auto it = BLOBBlocks.find(GetBLOBHandle(record, fieldNo));
        if (it != BLOBBlocks.end() && !it->second.Stored)
            FreeBLOBBlock(it->first);
    };
    // An empty stream makes the field null; no block of size zero is created for it.
    if (stream->Size() == 0) {
        dropUnstored();
        SetBLOBHandle(record, fieldNo, 0);
        SetNullFlag(true, fieldNo, record);
        return;
    }
    // The new block is complete before the old one is dropped. If packing the stream or allocating
    // the block raises, the buffer still names its earlier block.
    TMRVPartialTemporaryBLOBDescriptor entry;
    std::vector<Byte> stored;
    MRVGetStoredBLOB(stream, *FieldManager->FieldDefs->GetFieldDef(fieldNo), entry, stored, 10117);
    const Cardinal handle =
        AddBLOBBlock(entry.BlockCount, entry.UncompressedSize, stored.data(), entry.StoredSize);
    dropUnstored();
    SetBLOBHandle(record, fieldNo, handle);
    SetNullFlag(false, fieldNo, record);
}

// Frees the block without looking at its Stored flag, unlike the write path, so the caller must be
// sure that no stored record still needs the handle.
void TMRVMemoryTableData::ClearBLOBFieldInRecordBuffer(Byte *recordBuffer, Integer fieldNo) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!HoldsBLOBValue(recordBuffer, fieldNo))
        return;
    const Cardinal handle = GetBLOBHandle(recordBuffer, fieldNo);
    // FreeBLOBBlock would pass over an unknown handle silently; this check turns it into an error
    // before the field is set to null.
    if (BLOBBlocks.count(handle) == 0)
        throw EMRVException(10118, "Nil pointer occured");
    FreeBLOBBlock(handle);
    SetBLOBHandle(recordBuffer, fieldNo, 0);
    SetNullFlag(true, fieldNo, recordBuffer);
}

std::unique_ptr<TMRVStream> TMRVMemoryTableData::InternalCreateBlobStream(TMRVCursor *cursor, bool,
                                                                          Integer fieldNo,
                                                                          TMRVBLOBOpenMode mode) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!IsBLOBField(fieldNo))
        throw EMRVException(10112, "Nil pointer occured");
    const TMRVFieldDef &field = *FieldManager->FieldDefs->GetFieldDef(fieldNo);
    if (field.BLOBBlockSize == 0)
        throw EMRVException(10420, "Stream block size = 0 is not allowed");
    // The work stream gets a copy of the stored bytes, so the stream returned does not point into
    // the table's block and outlives a later release of it.
    auto workStream = std::make_unique<TMRVTemporaryStream>(TempDataInMemory);
    Byte *record = cursor->CurrentRecordBuffer;
    // Write mode starts from an empty stream whatever the field holds; a missing record or a null
    // field gives the same empty start in the other modes.
    if (mode == bomWrite || !record || CheckNullFlag(fieldNo, record))
        return MRVOpenBLOBWorkStream(std::move(workStream), field, nullptr);
    const Byte *block = GetBLOBBlock(record, fieldNo);
    if (!block)
        throw EMRVException(10112, "Nil pointer occured");
    const TMRVPartialTemporaryBLOBDescriptor entry = BlockEntry(block);
    if (entry.StoredSize > 0)
        SaveDataToStream(block + BLOBHeaderSize, static_cast<Integer>(entry.StoredSize), workStream.get(),
                         10117);
    return MRVOpenBLOBWorkStream(std::move(workStream), field, &entry);
}

// The direct BLOB operations carry the stored form in an engine-memory block: its size is the
// stored size; the descriptor carries the block count and the uncompressed size.
void TMRVMemoryTableData::GetDirectBlobData(TMRVCursor *, Integer fieldNo, Byte *recordBuffer,
                                            TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // Both outputs are reset first, so a null field answers with an empty descriptor and nullptr
    // instead of the caller's earlier contents.
    descriptor = TMRVBLOBDescriptor();
    data = nullptr;
    if (!HoldsBLOBValue(recordBuffer, fieldNo))
        return;
    const Byte *block = GetBLOBBlock(recordBuffer, fieldNo);
    if (!block)
        throw EMRVException(10511, "Nil pointer occured");
    const TMRVPartialTemporaryBLOBDescriptor entry = BlockEntry(block);
    descriptor.BlockCount = entry.BlockCount;
    descriptor.UncompressedSize = entry.UncompressedSize;
    // The caller receives its own copy. A value with no stored bytes leaves data at nullptr, and
    // then the descriptor alone describes it.
    if (entry.StoredSize > 0) {
        data = static_cast<Byte *>(MemoryManager->GetMem(entry.StoredSize));
        std::memcpy(data, block + BLOBHeaderSize, static_cast<std::size_t>(entry.StoredSize));
    }
}

void TMRVMemoryTableData::SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                            TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // A given record buffer takes precedence over the cursor's current one.
    Byte *record = recordBuffer ? recordBuffer : cursor->CurrentRecordBuffer;
    if (!record || !IsBLOBField(fieldNo))
        return;
    // The length comes from the memory manager, so data must be the start of one of its blocks.
    // The bytes are copied below and the block stays with the caller.
    const Int64 storedSize = data ? MemoryManager->GetMemoryBufferSize(data) : 0;
    // An earlier block that no stored record names is released here; a stored one stays, so that
    // cancelling the edit can return to it.
    if (!CheckNullFlag(fieldNo, record)) {
        auto it = BLOBBlocks.find(GetBLOBHandle(record, fieldNo));
        if (it != BLOBBlocks.end() && !it->second.Stored)
            FreeBLOBBlock(it->first);
    }
    if (storedSize == 0) {
        SetBLOBHandle(record, fieldNo, 0);
        SetNullFlag(true, fieldNo, record);
        return;
    }
    const Cardinal handle = AddBLOBBlock(static_cast<Integer>(descriptor.BlockCount),
                                         descriptor.UncompressedSize, data, storedSize);
    SetBLOBHandle(record, fieldNo, handle);
    SetNullFlag(false, fieldNo, record);
}

// ---------------------------------------------------------------------------------------------
// Stream form

void TMRVMemoryTableData::SaveTableHeader(TMRVStream *stream, TMRVBLOBDescriptor &descriptor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    Byte header[HeaderFixedSize];
    // The name's length is written as one byte, so longer names are cut to 255 characters.
    const AnsiString name = TableName.substr(0, 255);
    std::memcpy(header, Signature, 4);
    MRVStore(header + 4, StreamVersion);
    MRVStore(header + 12, RecordManager ? RecordManager->RecordCount : Int64(0));
    MRVStore(header + 20, descriptor.UncompressedSize);
    MRVStore(header + 28, descriptor.BlockCount);
    MRVStore(header + 36, descriptor.BlockSize);
    header[40] = static_cast<Byte>(descriptor.CompressionAlgorithm);
    header[41] = descriptor.CompressionMode;
    header[42] = static_cast<Byte>(name.size());
    SaveDataToStream(header, HeaderFixedSize, stream, 10156);
    SaveDataToStream(name.data(), static_cast<Integer>(name.size()), stream, 10157);
    // Another kind of database has no such counter, and 0 is written to keep the layout the same.
    auto *database = dynamic_cast<TMRVMemoryDatabaseData *>(DatabaseData);
    Byte lastObjectId[8];
    MRVStore(lastObjectId, static_cast<Int64>(database ? database->LastObjectId : 0));
    SaveDataToStream(lastObjectId, 8, stream, 10416);
    // The table's data begins here. For a header at position 0 and a name of 6 characters that is
    // 43 + 6 + 8 = 57.
    descriptor.StartPosition = stream->Position();
}

void TMRVMemoryTableData::LoadTableHeader(TMRVStream *stream, TMRVBLOBDescriptor &descriptor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    Byte header[HeaderFixedSize];
    LoadDataFromStream(header, HeaderFixedSize, stream, 10160);
    if (std::memcmp(header, Signature, 4) != 0)
        throw EMRVException(10161, "Invalid file format. Found signature: '%s', expected: '%s'",
                            AnsiString(reinterpret_cast<const char *>(header), 4), AnsiString(Signature, 4));
    const double version = MRVLoad<double>(header + 4);
    if (version > MaxStreamVersion)
        throw EMRVException(10162, "Invalid version number = %f. Should be <= %f", version, StreamVersion);
    // Written as a negated comparison so that a NaN, which passes the check above, is rejected
    // here.
    if (!(version >= MinStreamVersion))
        throw EMRVException(10443, "Invalid version number = %f. Should be >= %f", version, MinStreamVersion);
    // The count is kept in a Cardinal, so larger or negative values are refused before the cast at
    // the end.
    const Int64 recordCount = MRVLoad<Int64>(header + 12);
    if (recordCount < 0 || recordCount > static_cast<Int64>(UINT32_MAX))
        throw EMRVException(10160, "Invalid record count = %d", recordCount);
    // One byte holds at most 255, which fits the array. The name is read to move the stream past
    // it and is not used further.
    const Byte nameLength = header[42];
    char name[255];
    LoadDataFromStream(name, nameLength, stream, 10163);
    Byte lastObjectIdBytes[8];
    LoadDataFromStream(lastObjectIdBytes, 8, stream, 10417);
    const Int64 lastObjectId = MRVLoad<Int64>(lastObjectIdBytes);
    if (lastObjectId < 0 || lastObjectId > INT32_MAX)
        throw EMRVException(10417, "Invalid object number = %d", lastObjectId);
    // The counter is only raised: a stream with a smaller number must not make the database give
    // out object numbers a second time.
    if (auto *database = dynamic_cast<TMRVMemoryDatabaseData *>(DatabaseData))
        if (lastObjectId > database->LastObjectId)
            database->LastObjectId = static_cast<Integer>(lastObjectId);
    descriptor.UncompressedSize = MRVLoad<Int64>(header + 20);
    descriptor.BlockCount = MRVLoad<Int64>(header + 28);
    descriptor.BlockSize = MRVLoad<Integer>(header + 36);
    descriptor.CompressionAlgorithm = static_cast<TMRVCompressionAlgorithm>(header[40]);
    descriptor.CompressionMode = header[41];
    descriptor.StartPosition = stream->Position();
    LoadedRecordCount = static_cast<Cardinal>(recordCount);
}

void TMRVMemoryTableData::PrepareRecordBufferForSave(Byte *record,
                                                     std::vector<TMRVPartialTemporaryBLOBDescriptor> &entries,
                                                     Int64 &nextOffset, std::vector<const Byte *> &blocks) {
    // Replaces each handle in the record by the stream offset at which its value will stand, so
    // afterwards the buffer is no longer usable as a live record. For a 100-byte record at
    // position 1000 whose values store 50 and 20 bytes, the offsets are 1100 and 1150 +
    // MRVBLOBEntrySize.
    for (Integer i = 0; i < FieldManager->FieldDefs->GetCount(); ++i) {
        if (!HoldsBLOBValue(record, i))
            continue;
        const Byte *block = GetBLOBBlock(record, i);
        if (!block)
            throw EMRVException(10196, "Nil pointer occured");
        const TMRVPartialTemporaryBLOBDescriptor entry = BlockEntry(block);
        MRVStore(record + FieldManager->FieldDefs->GetFieldDef(i)->MemoryOffset, nextOffset);
        nextOffset += MRVBLOBEntrySize + entry.StoredSize;
        entries.push_back(entry);
        blocks.push_back(block);
    }
}

void TMRVMemoryTableData::SaveRecordToStream(Byte *record, TMRVStream *stream) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const Integer size = GetRecordBufferSize();
    if (!FieldManager->BlobFieldsPresent()) {
        SaveDataToStream(record, size, stream, 10200);
        return;
    }
    std::vector<TMRVPartialTemporaryBLOBDescriptor> entries;
    std::vector<const Byte *> blocks;
    // The first value follows the record directly, so the position must be taken before anything
    // is written.
    Int64 nextOffset = stream->Position() + size;
    PrepareRecordBufferForSave(record, entries, nextOffset, blocks);
    SaveDataToStream(record, size, stream, 10197);
    // The order must be that of PrepareRecordBufferForSave, because the offsets already in the
    // record count on it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Byte bytes[MRVBLOBEntrySize];
        MRVWriteBLOBEntry(bytes, entries[i]);
        SaveDataToStream(bytes, MRVBLOBEntrySize, stream, 10198);
        SaveDataToStream(blocks[i] + BLOBHeaderSize, static_cast<Integer>(entries[i].StoredSize), stream,
                         10199);
    }
}

void TMRVMemoryTableData::LoadBLOBDataFromStream(Byte *record, Integer fieldNo, TMRVStream *stream) {
    const Int64 offset = MRVLoad<Int64>(record + FieldManager->FieldDefs->GetFieldDef(fieldNo)->MemoryOffset);
    // The block holds its header too.
    const TMRVPartialTemporaryBLOBDescriptor entry =
        MRVReadBLOBEntryAt(stream, offset, MRVMaxMemoryBlockSize - BLOBHeaderSize, 10202, 10203, 10204);
    // A temporary block: AddBLOBBlock makes the table's own copy of the bytes, and this one is
    // freed afterwards. Its header part is never filled.
    auto *block = static_cast<Byte *>(MemoryManager->GetMem(BLOBHeaderSize + entry.StoredSize));
    try {
        LoadDataFromStream(block + BLOBHeaderSize, static_cast<Integer>(entry.StoredSize), stream, 10204);
    } catch (...) {
        MemoryManager->FreeMem(block);
        throw;
    }
    const Cardinal handle =
        AddBLOBBlock(entry.BlockCount, entry.UncompressedSize, block + BLOBHeaderSize, entry.StoredSize);
    MemoryManager->FreeMem(block);
    // The field changes from a stream offset to a live handle only once its block exists.
    SetBLOBHandle(record, fieldNo, handle);
}

void TMRVMemoryTableData::LoadRecordFromStream(Byte *record, TMRVStream *stream) {
    TMRVDatabaseDataLock lock(DatabaseData);
    LoadDataFromStream(record, GetRecordBufferSize(), stream, 10201);
    if (!FieldManager->BlobFieldsPresent())
        return;
    // Values are loaded in the order in which they were saved, which leaves the stream just behind
    // the last one, where a following record would start.
    for (Integer i = 0; i < FieldManager->FieldDefs->GetCount(); ++i) {
        if (!HoldsBLOBValue(record, i))
            continue;
        try {
            LoadBLOBDataFromStream(record, i, stream);
        } catch (...) {
            // The fields not loaded yet still hold offsets: they become null, so the record
            // names no block it does not own.
            for (Integer j = i; j < FieldManager->FieldDefs->GetCount(); ++j)
                if (IsBLOBField(j))
                    SetNullFlag(true, j, record);
            throw;
        }
    }
}
