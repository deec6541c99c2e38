// The temporary engine (database "TEMP"): append-only tables for intermediate results. Records and
// index pages stay in memory up to a share of the free memory and then spill into temporary files
// (TMRVTemporaryRecordManager, TMRVTemporaryPageManager); BLOBs are appended to a BLOB stream and
// named in the record by their int64 offset. No file locking: nothing leaves the process.
// REQUIRES for every table data operation: the database data's Lock (taken where needed; re-entrant).
#pragma once

#include <memory>

#include "Mrvbaseengine.h"
#include "Mrvmemengine.h"
#include "Mrvstreams.h"
#include "Mrvtempengine_pages.h"
#include "Mrvtempengine_records.h"
#include "Rtltypes.h"

// ---------------------------------------------------------------------------------------------
// Database data

// Object ids, commit and rollback as the in-memory engine's (a rollback after appends inside the
// transaction is refused with 10444).
class TMRVTemporaryDatabaseData : public TMRVInProcessDatabaseData {
public:
    TMRVTemporaryDatabaseData();
    // Deletes every table (never raises).
    ~TMRVTemporaryDatabaseData() override;

    // A new TMRVTemporaryTableData (10 records per spill page, growth step 1000) for the cursor's
    // table name.
    TMRVTableData *CreateTableData(TMRVCursor *cursor) override;
};

// ---------------------------------------------------------------------------------------------
// Table data

class TMRVTemporaryTableData : public TMRVInProcessTableData {
public:
    static constexpr Integer BLOBFileInitialCapacity = 1048576;

    TMRVTemporaryTableData(TMRVDatabaseData *databaseData, Integer recordsPerSpillPage, Integer growthStep,
                           const AnsiString &tableName);
    ~TMRVTemporaryTableData() override;

    void CreateRecordManager() override;
    void CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    // Drops records, indexes' contents and the BLOB stream; a table with BLOB fields gets a fresh
    // BLOB stream, so it takes BLOBs again.
    void EmptyTable(TMRVCursor *cursor) override;
    Int64 GetBitmapRecordCount(Integer sessionID) override;
    Int64 GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) override;
    TMRVPageItemID GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) override;
    void WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo, TMRVStream *stream) override;
    std::unique_ptr<TMRVStream> InternalCreateBlobStream(TMRVCursor *cursor, bool truncate, Integer fieldNo,
                                                         TMRVBLOBOpenMode mode) override;
    void GetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    void SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    bool InsertRecord(TMRVCursor *cursor) override;
    // Records of a temporary table cannot be changed or deleted: both answer false.
    bool DeleteRecord(TMRVCursor *cursor) override;
    bool UpdateRecord(TMRVCursor *cursor) override;
    void InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) override;
    Int64 InternalGetRecNo(TMRVCursor *cursor) override;
    Int64 InternalGetRecordCount(TMRVCursor *cursor) override;

    // A new BLOB stream when the table has BLOB fields (a memory stream with TempDataInMemory, else
    // a temporary stream that moves into a file past its limit); none otherwise.
    void CreateBLOBFile();
    void DeleteBLOBFile();
    // The offset of the field's stored BLOB in the BLOB stream (REQUIRES: a BLOB field).
    Int64 GetBLOBOffset(const Byte *record, Integer fieldNo) const;

    std::unique_ptr<TMRVStream> BLOBFile;
    Integer RecordsPerSpillPage;
    Integer GrowthStep;
    std::unique_ptr<TMRVTemporaryPageManager> TemporaryPageManager; // PageManager points at it

private:
    TMRVTemporaryRecordManager *Records() const;
    void TakeBackInsert(Integer sessionID, const TMRVPageItemID &recordID) override;
    // Appends {entry, stored bytes} at the end of the BLOB stream; answers the entry's offset.
    Int64 AppendBLOB(const TMRVPartialTemporaryBLOBDescriptor &entry, const Byte *stored, Integer seekCode,
                     Integer writeCode);
};
