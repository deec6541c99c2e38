// The record manager of temporary tables: records are only appended. The first MaxRecordsInMemory
// records (all of them with KeepInMemory) live in a memory array, later ones in a spill file (a 0600
// temporary file whose name is removed at once) at (n - MaxRecordsInMemory) x RecordBufferSize.
// Record n has the ID {low 32 bits of n, next 16 bits of n}.
#pragma once

#include <memory>

#include "Mrvbaseengine_managers.h"
#include "Mrvstreams.h"
#include "Rtltypes.h"

// The record ID of temporary record n and back.
TMRVPageItemID MRVTemporaryRecordID(Int64 recordNo);
Int64 MRVTemporaryRecordNo(const TMRVPageItemID &recordID);

class TMRVTemporaryRecordManager : public TMRVBaseRecordManager {
public:
    // 10124 for a record size of 0; recordsPerSpillPage 0 counts as 1.
    TMRVTemporaryRecordManager(Integer recordSize, Integer recordsPerSpillPage, Integer growthStep,
                               bool keepInMemory);
    ~TMRVTemporaryRecordManager() override;

    // Drops every record and the spill file; TableState moves on by one.
    void Empty(Integer sessionID) override;
    // Appends; TableState moves on by one like every insert.
    bool AddRecord(Integer sessionID, Byte *record, TMRVPageItemID &recordID) override;
    // Records of a temporary table cannot be changed or deleted: both answer false.
    bool UpdateRecord(Integer sessionID, Byte *record, const TMRVPageItemID &recordID) override;
    bool DeleteRecord(Integer sessionID, TMRVPageItemID &recordID) override;
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info) override;
    Integer CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) override;
    Int64 GetApproximateRecNo(Integer sessionID, const TMRVPageItemID &recordID) override;

    // Takes the last append back (its index keys could not be added); false for an empty table.
    bool RemoveLastRecord();
    // Writes the records waiting in the spill buffer (10126, 10128, 10125).
    void SaveTempPage();
    // Record n into buffer; false for a number that is not a record; any failure raises 10127.
    bool ReadRecord(Byte *buffer, Int64 recordNo);
    void GetRecordFromFirstPosition(TMRVNavigationInfo &info);
    void GetRecordFromLastPosition(TMRVNavigationInfo &info);
    void GetRecordFromAnyPosition(TMRVNavigationInfo &info);

    // Free memory / 10 / record size in 64 bits, clamped to [growth step, INT32_MAX].
    static Integer CalcMaxRecordsInMemory(Int64 freeMemory, Integer recordSize, Integer growthStep);

    Integer RecordsPerSpillPage;
    Integer SpillBufferSize; // RecordsPerSpillPage x RecordBufferSize
    Integer MemoryRecordCount = 0;
    Byte *MemoryRecords = nullptr; // MemoryCapacity records (MemoryManager)
    Integer MemoryCapacity = 0;
    Byte *SpillBuffer = nullptr; // RecordsPerSpillPage records (MemoryManager)
    Integer SpillBufferCount = 0;
    std::unique_ptr<TMRVFileStream> SpillFile;
    Integer MaxRecordsInMemory; // measured once, at construction
    Integer GrowthStep;
    bool KeepInMemory;

private:
    void CreateSpillFile();
    void FreeMemoryRecords();
    void ReadAt(Byte *buffer, Int64 recordNo);
};
