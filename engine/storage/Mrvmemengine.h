// The in-memory engine (database "MEMORY"): tables that live in the process's memory only. Records
// are fixed-size slots (TMRVMemoryRecordManager), index pages memory blocks of the table's own page
// manager (TMRVMemoryPageManager), BLOB values separate memory blocks named in the record by a
// 32-bit handle. A table can be written to a stream and read back.
// REQUIRES for every table data operation: the database data's Lock (taken by the operations that
// need it; the lock is re-entrant).
#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "Mrvbaseengine.h"
#include "Mrvcompression.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvmemengine_pages.h"
#include "Mrvmemengine_records.h"
#include "Rtltypes.h"

class TMRVStream;

// The 20-byte form of a TMRVPartialTemporaryBLOBDescriptor in front of a stored BLOB in a table
// stream (and in the temporary engine's BLOB file): {int32 block count, int64 uncompressed size,
// int64 stored size}, little-endian, no padding.
constexpr Integer MRVBLOBEntrySize = 20;
void MRVWriteBLOBEntry(Byte *bytes, const TMRVPartialTemporaryBLOBDescriptor &entry);
TMRVPartialTemporaryBLOBDescriptor MRVReadBLOBEntry(const Byte *bytes);

// The work stream of an open BLOB: the content seen through a compressed BLOB stream over a
// stream of the stored form, both owned. InternalCreateBlobStream answers one; it marks itself
// Modified when written or resized.
class TMRVBLOBWorkStream : public TMRVStream {
public:
    TMRVBLOBWorkStream(std::unique_ptr<TStream> storedForm, const TMRVBLOBDescriptor &descriptor,
                       bool newBLOB);
    ~TMRVBLOBWorkStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    Int64 Size() override;

    TMRVCompressedBLOBStream *GetCompressedStream() const { return FCompressed.get(); }
    TStream *GetStoredForm() const { return FStoredForm.get(); }

private:
    std::unique_ptr<TStream> FStoredForm; // declared first: it outlives the compressed stream
    std::unique_ptr<TMRVCompressedBLOBStream> FCompressed;
};

// The stored form of a BLOB that a cursor wrote: taken as it is from a work stream; any other
// stream over the BLOB's content is stored anew with the field's settings. entry gets the block
// count and both sizes, storedForm the stored bytes. A short read raises readErrorCode.
void MRVGetStoredBLOB(TMRVStream *stream, const TMRVFieldDef &field,
                      TMRVPartialTemporaryBLOBDescriptor &entry, std::vector<Byte> &storedForm,
                      Integer readErrorCode);
// Whether a BLOB stream handed back by a cursor was written or resized.
bool MRVIsBLOBStreamModified(TMRVStream *stream);
// The work stream that InternalCreateBlobStream answers for a field: with entry nil a new, empty
// value; else the stored value that entry describes, whose stored bytes storedForm holds.
std::unique_ptr<TMRVStream> MRVOpenBLOBWorkStream(std::unique_ptr<TStream> storedForm,
                                                  const TMRVFieldDef &field,
                                                  const TMRVPartialTemporaryBLOBDescriptor *entry);
// The entry at offset in stream, which afterwards stands at the stored bytes. Offsets and sizes come
// from the stream, so each is checked against it: an entry that does not lie inside raises seekCode,
// one that cannot be read entryCode, stored bytes that do not follow it in full or exceed
// maxStoredSize sizeCode.
TMRVPartialTemporaryBLOBDescriptor MRVReadBLOBEntryAt(TMRVStream *stream, Int64 offset, Int64 maxStoredSize,
                                                      Integer seekCode, Integer entryCode, Integer sizeCode);

// Sessions that changed in-memory or temporary tables inside a transaction: such changes are in
// place at once, so a rollback cannot undo them and is refused instead of reporting success.
class TMRVInPlaceChanges {
public:
    // REQUIRES: the database data's Lock. A change through a cursor whose session is in a transaction.
    void Note(TMRVCursor *cursor);
    bool Has(Integer sessionID) const { return FSessions.count(sessionID) != 0; }
    void Forget(Integer sessionID) { FSessions.erase(sessionID); }
    // 10444 when the session changed tables of the database inside its transaction.
    void CheckRollback(Integer sessionID, const AnsiString &databaseName) const;

private:
    std::set<Integer> FSessions;
};

// ---------------------------------------------------------------------------------------------
// Database data

// What the in-memory and the temporary database data share: object ids counted in the process,
// page changes applied at commit, and a rollback refused after in-place changes.
class TMRVInProcessDatabaseData : public TMRVDatabaseData {
public:
    Integer GetNewObjectId() override;
    // Applies the session's page changes of every table (in a transaction they wait until here).
    void Commit(Integer sessionID, bool flush) override;
    // 10444 when the session changed tables inside its transaction; else the base.
    void Rollback(Integer sessionID) override;

    Integer LastObjectId = 0;
    TMRVInPlaceChanges InPlaceChanges;

protected:
    // Deletes every table (never raises); a table that refuses is freed all the same. Called by the
    // variant's own destructor, while the tables still see the whole database data.
    void DeleteAllTables();
};

class TMRVMemoryDatabaseData : public TMRVInProcessDatabaseData {
public:
    TMRVMemoryDatabaseData();
    // Deletes every table (never raises).
    ~TMRVMemoryDatabaseData() override;

    void ConnectSession(TMRVBaseSession *session) override;
    // A new TMRVMemoryTableData (growth step 1000) for the cursor's table name.
    TMRVTableData *CreateTableData(TMRVCursor *cursor) override;
};

// ---------------------------------------------------------------------------------------------
// Table data

// What the in-memory and the temporary table data share: index changes applied at once outside a
// transaction, and in-place changes noted on their database for the rollback check.
class TMRVInProcessTableData : public TMRVTableData {
public:
    using TMRVTableData::TMRVTableData;

    void OpenTable(TMRVCursor *cursor) override;
    void AddIndex(TMRVIndexDef &def, TMRVCursor *cursor) override;
    void DeleteIndex(Integer indexID, TMRVCursor *cursor) override;
    // The base field, index and constraint managers.
    void CreateFieldManager(TMRVFieldDefs &fieldDefs) override;
    void CreateIndexManager(TMRVIndexDefs &indexDefs) override;
    void CreateConstraintManager(TMRVConstraintDefs &constraintDefs) override;
    // The base refusal (20017); then the object frees itself unless force is set while cursors
    // are attached. REQUIRES: the caller does not touch the object after it was freed.
    void DeleteTable(TMRVCursor *cursor, bool force) override;
    void FreeDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                            TMRVBLOBDescriptor &descriptor, Byte *&data) override;

protected:
    void NoteChange(TMRVCursor *cursor);
    static Integer SessionIDOf(const TMRVCursor *cursor);
    static bool InTransactionOf(const TMRVCursor *cursor);
    bool IsBLOBField(Integer fieldNo) const;
    // A record buffer that holds a value (not null) of the BLOB field fieldNo.
    bool HoldsBLOBValue(const Byte *record, Integer fieldNo) const;

    // The managers for the definitions, the cursor bound to the table and the indexes created, at
    // once outside a transaction. REQUIRES: the database data's Lock; the table's page manager.
    void BuildTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                    TMRVConstraintDefs &constraintDefs);
    // The cursor's record buffer as a new record with its index keys, the cursor on it; false when
    // the record manager refuses it (nothing changed). When the keys cannot be added, TakeBackInsert
    // removes the record again and the failure passes on. REQUIRES: the database data's Lock.
    bool InsertWithKeys(TMRVCursor *cursor, Integer noRecordManagerCode, Integer noRecordBufferCode);
    // Removes the record just added by InsertWithKeys.
    virtual void TakeBackInsert(Integer sessionID, const TMRVPageItemID &recordID) = 0;

    // A change made through the cursor: noted for the rollback check and applied at once outside a
    // transaction.
    void ChangeDone(TMRVCursor *cursor);
    // For the variant's destructor, while the variant still stands: empties the table and drops its
    // indexes (never raises), then lets go of the managers, which go before the pages they point into.
    void ReleaseContents();

private:
    // The database data NoteChange last asked about and what it is as an in-process one (nullptr:
    // none), so that a change of every row does not cast it again.
    TMRVDatabaseData *NotedDatabaseData = nullptr;
    TMRVInProcessDatabaseData *NotedInProcessDatabase = nullptr;
};

class TMRVMemoryTableData : public TMRVInProcessTableData {
public:
    static constexpr Integer BLOBHeaderSize = 12; // {int32 block count, int64 uncompressed size}

    TMRVMemoryTableData(TMRVDatabaseData *databaseData, Integer growthStep, const AnsiString &tableName);
    ~TMRVMemoryTableData() override;

    void CreateRecordManager() override;
    // 30040 for a foreign key or an unknown kind of constraint.
    void CreateConstraintManager(TMRVConstraintDefs &constraintDefs) override;
    void CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    void EmptyTable(TMRVCursor *cursor) override;
    Int64 GetBitmapRecordCount(Integer sessionID) override;
    Int64 GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) override;
    TMRVPageItemID GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) override;
    void WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo, TMRVStream *stream) override;
    void ClearBLOBFieldInRecordBuffer(Byte *recordBuffer, Integer fieldNo) override;
    std::unique_ptr<TMRVStream> InternalCreateBlobStream(TMRVCursor *cursor, bool flag, Integer fieldNo,
                                                         TMRVBLOBOpenMode mode) override;
    void GetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    void SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    bool InsertRecord(TMRVCursor *cursor) override;
    bool DeleteRecord(TMRVCursor *cursor) override;
    bool UpdateRecord(TMRVCursor *cursor) override;
    void InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) override;
    Int64 InternalGetRecNo(TMRVCursor *cursor) override;
    Int64 InternalGetRecordCount(TMRVCursor *cursor) override;
    Int64 LastAutoincValue(Integer fieldNo, TMRVBaseSession *session) override;

    // Stream form: header, records with their BLOB entries (the page manager's form is separate).
    void SaveTableHeader(TMRVStream *stream, TMRVBLOBDescriptor &descriptor);
    void LoadTableHeader(TMRVStream *stream, TMRVBLOBDescriptor &descriptor);
    // The record is changed: its BLOB areas hold stream offsets afterwards.
    void SaveRecordToStream(Byte *record, TMRVStream *stream);
    // The BLOB blocks made for the record belong to the table; the record names them by handle.
    void LoadRecordFromStream(Byte *record, TMRVStream *stream);
    // For each non-null BLOB field: its entry and block; its first 8 bytes become nextOffset.
    void PrepareRecordBufferForSave(Byte *record, std::vector<TMRVPartialTemporaryBLOBDescriptor> &entries,
                                    Int64 &nextOffset, std::vector<const Byte *> &blocks);
    void LoadBLOBDataFromStream(Byte *record, Integer fieldNo, TMRVStream *stream);

    // The BLOB block that a record's field names (nil for a null field or a handle of no live
    // block). Block layout: BLOBHeaderSize bytes of header, then the stored form.
    Byte *GetBLOBBlock(const Byte *record, Integer fieldNo) const;
    Integer GetBLOBBlockCount() const { return static_cast<Integer>(BLOBBlocks.size()); }

    std::unique_ptr<TMRVMemoryPageManager> MemoryPageManager; // PageManager points at it
    Cardinal LoadedRecordCount = 0;
    Integer GrowthStep;

private:
    struct TBLOBBlock {
        Byte *Block = nullptr; // MemoryManager
        bool Stored = false;   // named by a stored record (else only by a record buffer being edited)
    };

    TMRVMemoryRecordManager *Records() const;
    void TakeBackInsert(Integer sessionID, const TMRVPageItemID &recordID) override;
    // The entry of a BLOB block: its header and the size of the stored form after it.
    static TMRVPartialTemporaryBLOBDescriptor BlockEntry(const Byte *block);
    Cardinal GetBLOBHandle(const Byte *record, Integer fieldNo) const;
    void SetBLOBHandle(Byte *record, Integer fieldNo, Cardinal handle) const;
    // A new block {header, stored bytes} under a new handle (not yet stored).
    Cardinal AddBLOBBlock(Integer blockCount, Int64 uncompressedSize, const Byte *stored, Int64 storedSize);
    void FreeBLOBBlock(Cardinal handle);
    // The record's BLOB blocks now belong to a stored record.
    void MarkBLOBsStored(const Byte *record);
    // Blocks of oldRecord that newRecord no longer names are freed.
    void FreeReplacedBLOBs(const Byte *oldRecord, const Byte *newRecord);
    void FreeAllBLOBBlocks();

    std::unordered_map<Cardinal, TBLOBBlock> BLOBBlocks;
    Cardinal NextBLOBHandle = 1;
};
