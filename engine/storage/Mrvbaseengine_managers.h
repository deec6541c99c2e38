// The managers a table data object delegates to: records (abstract, one per engine variant),
// fields (layouts, defaults, autoincrement counters), indexes (definitions, open index objects,
// temporary indexes, routing of navigation and record changes) and constraints; and TMRVIndex,
// the abstract index whose implementation is the B-tree record index (Mrvbtree).
// REQUIRES for every operation: the database data's Lock is held (the managers have no locks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Mrvbase.h"
#include "Mrvbaseengine_types.h"
#include "Rtltypes.h"

class TMRVBaseSession;
class TMRVCursor;
class TMRVPageManager;
class TMRVRecordBitmap;
class TMRVScanSearchCondition;
class TMRVStream;
class TMRVTableData;
class TMRVBaseIndexManager;

// ---------------------------------------------------------------------------------------------
// Records

class TMRVBaseRecordManager {
public:
    virtual ~TMRVBaseRecordManager() = default;

    // Slot 0: remove every record; RecordCount and TableState become 0.
    virtual void Empty(Integer sessionID) = 0;
    // Slot 1: store the in-memory record; its new ID in recordID.
    virtual bool AddRecord(Integer sessionID, Byte *record, TMRVPageItemID &recordID) = 0;
    // Slot 2: overwrite; false when the record does not exist (a free slot included).
    virtual bool UpdateRecord(Integer sessionID, Byte *record, const TMRVPageItemID &recordID) = 0;
    // Slot 3: remove; false when the record does not exist.
    virtual bool DeleteRecord(Integer sessionID, TMRVPageItemID &recordID) = 0;
    // Slot 4: move in the table's own order (grmCurrent: the record of RecordID; grmNext/grmPrior:
    // the neighbour, from the first/last record when IsBOF/IsEOF), fill RecordBuffer when not nil,
    // answer GetRecordResult with RecordID, IsBOF and IsEOF updated.
    virtual void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info) = 0;
    // Slot 5: sign of id1 against id2 in the table's own order.
    virtual Integer CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) = 0;
    // Slot 6: estimated 1-based position, for cost estimates only.
    virtual Int64 GetApproximateRecNo(Integer sessionID, const TMRVPageItemID &recordID) = 0;
    // Moves as GetRecordBuffer does (info.GetRecordMode grmNext or grmPrior) record after record
    // until accept answers true for the record in info (GetRecordResult grrOK) or the move fails.
    // accept only reads. An engine may read all the records of a page in one go.
    virtual void ScanRecords(Integer sessionID, TMRVNavigationInfo &info,
                             const std::function<bool()> &accept);
    // Reads the records of recordIDs in turn into info.RecordBuffer, each as GetRecordBuffer reads it
    // with grmCurrent (info answers for it), and calls visit after each until it answers false.
    // visit only reads. An engine may read the records that one page holds from one fetch of it.
    virtual void ReadRecords(Integer sessionID, const TMRVPageItemID *recordIDs, std::size_t count,
                             TMRVNavigationInfo &info, const std::function<bool()> &visit);
    // The records a walk is about to read one at a time (grmCurrent): an engine may bring several of
    // their pages from its storage in one read until EndRecordReadsHint. Only a hint: every read
    // answers the same with it or without it. Nothing by default.
    virtual void HintRecordReads(const std::vector<TMRVPageItemID> &recordIDs) { (void)recordIDs; }
    virtual void EndRecordReadsHint() {}

    Int64 RecordCount = 0;
    Integer TableState = 0; // every insert, found update and delete adds one
    Integer RecordBufferSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Fields

class TMRVBaseFieldManager {
public:
    explicit TMRVBaseFieldManager(TMRVTableData *tableData);
    virtual ~TMRVBaseFieldManager();

    // Slots 0..4.
    virtual Int64 GetNextAutoincVal(Integer fieldNo);
    // Whether a field has a default value (else applying them changes nothing).
    bool HasDefaultValues() const;
    virtual void ApplyDefaultValuesToRecordBuffer(TMRVBaseSession *session, Byte *record);
    virtual void ApplyAutoincsToRecordBuffer(TMRVBaseSession *session, Byte *record);
    virtual Int64 GetNextAutoinc(TMRVBaseSession *session, Integer fieldNo);
    virtual Int64 GetLastAutoinc(TMRVBaseSession *session, Integer fieldNo);

    void LoadMetadata(TMRVStream *stream);
    void SaveMetadata(TMRVStream *stream) const;
    // The field manager's part of the most-updated record: int32 n, n int64 values. position
    // advances past them; a buffer too short for them raises 20164.
    void LoadMostUpdated(const Byte *buffer, Integer size, Integer &position);
    void SaveMostUpdated(Byte *buffer, Integer size, Integer &position) const;
    void RecalcFieldOffsets();
    void InitLastAutoIncValues();
    void DiskRecordBufferToMemRecordBuffer(const Byte *source, Byte *destination) const;
    // The null flags and the given fields (table field numbers) alone; other bytes stay as they were.
    void DiskRecordFieldsToMemRecordBuffer(const Byte *source, Byte *destination,
                                           const std::vector<Integer> &fieldNos) const;
    void MemRecordBufferToDiskRecordBuffer(const Byte *source, Byte *destination) const;
    // Null flags and each field's DiskSize bytes at its memory offset, byte for byte.
    bool CompareRecordBuffers(const Byte *buffer1, const Byte *buffer2) const;
    // 10421 when the first BLOB field has block size 0.
    bool BlobFieldsPresent() const;
    void UpdateLastAutoinc(TMRVBaseSession *session, Integer fieldNo, Int64 value);

    std::unique_ptr<TMRVFieldDefs> FieldDefs;
    TMRVTableData *TableData; // borrowed
    std::vector<Int64> LastAutoincValues;
};

// ---------------------------------------------------------------------------------------------
// The index base

class TMRVIndex {
public:
    explicit TMRVIndex(TMRVBaseIndexManager *indexManager);
    virtual ~TMRVIndex();

    // Slot 0: when def is not the object's own, Definition becomes a copy of it.
    virtual void CreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def);
    // Raises when an index of the definition cannot be made (its key does not fit its pages), before
    // anything is changed; nothing by default.
    virtual void CheckDefinition(const TMRVIndexDef & /*def*/) {}
    virtual void DropIndex(Integer sessionID) = 0;
    virtual void EmptyIndex(Integer sessionID) = 0;
    // Slot 3: Definition becomes a copy of def.
    virtual void OpenIndex(const TMRVIndexDef &def);
    virtual void RebuildTemporaryIndex(TMRVCursor *cursor) = 0;
    // Pages the index keeps borrowed between changes of one statement go back to the page manager,
    // which neither writes nor takes back a held page; asked before the session's changes are applied
    // or cancelled. None by default.
    virtual void GiveBackKeptPages() {}
    // Slots 5, 6: navigation in index order; the cache is the cursor's (the index may fill it).
    virtual void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info,
                                 TMRVIndexPositionCacheHolder &cache, Integer tableState) = 0;
    virtual void GetClosestRecordBuffer(Integer sessionID, TMRVNavigationInfo &info,
                                        TMRVIndexPositionCacheHolder &cache, Integer tableState) = 0;
    // Slots 7, 8: a position object and its release (the index owns the allocation scheme).
    virtual TMRVKeyPath *CreateIndexPosition() = 0;
    virtual void FreeIndexPosition(TMRVKeyPath *&position) = 0;
    virtual bool GetIndexPosition(Integer sessionID, const TMRVPageItemID &recordID, Byte *recordBuffer,
                                  TMRVKeyPath &position) = 0;
    virtual Integer CompareRecordPositionsInIndex(const TMRVKeyPath &position1,
                                                  const TMRVKeyPath &position2) = 0;
    virtual Int64 GetRecNoByRecordID(Integer sessionID, const TMRVPageItemID &recordID,
                                     Byte *recordBuffer) = 0;
    virtual TMRVPageItemID GetRecordIDByRecNo(Integer sessionID, Int64 recNo) = 0;
    virtual void ApplyDistinctToRecordBitmap(Integer sessionID, TMRVRecordBitmap *bitmap,
                                             Integer fieldCount) = 0;
    virtual TMRVBTreeSearchInfo *CreateSearchInfo() = 0;
    virtual void FreeSearchInfo(TMRVBTreeSearchInfo *&searchInfo) = 0;
    // Slot 16: the next record in index order within the conditions (restart: from the start of
    // the range in the scan direction; else after recordBuffer/recordID).
    virtual bool FindRecord(Integer sessionID, bool restart, bool forward,
                            TMRVScanSearchCondition *startCondition, TMRVScanSearchCondition *endCondition,
                            Byte *recordBuffer, TMRVPageItemID &recordID,
                            TMRVBTreeSearchInfo *searchInfo) = 0;
    virtual Integer CompareRecordBuffersByIndex(const Byte *buffer1, const Byte *buffer2,
                                                Integer fieldCount) = 0;
    virtual Integer CompareConditions(const TMRVScanSearchCondition &condition1,
                                      const TMRVScanSearchCondition &condition2) = 0;
    virtual Int64 GetApproxRangeRecordCount(Integer sessionID, Int64 tableRecordCount,
                                            TMRVScanSearchCondition *startCondition,
                                            TMRVScanSearchCondition *endCondition) = 0;
    virtual bool CanInsertRecord(Integer sessionID, const Byte *record) = 0;
    virtual bool CanUpdateRecord(Integer sessionID, const Byte *oldRecord, const Byte *newRecord) = 0;
    // Slots 22..24: the cursor's CurrentRecordBuffer / CurrentRecordID (update: OldRecordBuffer holds
    // the old record; removeOld: take the old key out, else put the new key in).
    virtual void InsertRecord(TMRVCursor *cursor) = 0;
    virtual void DeleteRecord(TMRVCursor *cursor) = 0;
    virtual void UpdateRecord(TMRVCursor *cursor, bool removeOld) = 0;
    virtual Integer GetMaxEntriesPerPage() = 0;
    virtual void GetRecordIDByIndexPosition(Integer sessionID, const TMRVKeyPath &position,
                                            TMRVPageItemID &recordID) = 0;
    // Two helpers beyond the index contract, so the core need not know the key path: the dense
    // number of a position for index-ordered bitmaps (base GetMaxEntriesPerPage() + 1 per level)
    // and its inverse.
    virtual Int64 GetBitmapRecNoByIndexPosition(const TMRVKeyPath &position) = 0;
    virtual void GetIndexPositionByBitmapRecNo(TMRVKeyPath &position, Int64 bitmapRecNo) = 0;

    std::unique_ptr<TMRVIndexDef> Definition;
    TMRVBaseIndexManager *IndexManager; // borrowed
};

// A position from CreateIndexPosition, given back on every path out of a scope.
class TMRVIndexPositionHolder {
public:
    explicit TMRVIndexPositionHolder(TMRVIndex *index)
        : FIndex(index), FPosition(index->CreateIndexPosition()) {}
    ~TMRVIndexPositionHolder() {
        if (FPosition)
            FIndex->FreeIndexPosition(FPosition);
    }
    TMRVIndexPositionHolder(const TMRVIndexPositionHolder &) = delete;
    TMRVIndexPositionHolder &operator=(const TMRVIndexPositionHolder &) = delete;
    TMRVKeyPath &operator*() const { return *FPosition; }
    TMRVKeyPath *Get() const { return FPosition; }

private:
    TMRVIndex *FIndex;
    TMRVKeyPath *FPosition;
};

// Makes the index object for a definition (the B-tree record index). The engine that links the
// B-tree layer installs it once at start-up; without it creating or opening an index raises 20018.
using TMRVRecordIndexFactory = std::function<std::unique_ptr<TMRVIndex>(TMRVBaseIndexManager *manager)>;
void SetMRVRecordIndexFactory(TMRVRecordIndexFactory factory);
const TMRVRecordIndexFactory &GetMRVRecordIndexFactory();

// ---------------------------------------------------------------------------------------------
// Indexes

class TMRVBaseIndexManager {
public:
    TMRVBaseIndexManager(TMRVTableData *tableData, TMRVPageManager *temporaryPageManager);
    virtual ~TMRVBaseIndexManager();

    // Slots 0..2.
    virtual void LoadMetadata(TMRVStream *stream);
    virtual void SaveMetadata(TMRVStream *stream);
    virtual void CreateIndexDefs(const TMRVIndexDefs &defs);

    // The temporary page manager for a temporary index, else the table's.
    TMRVPageManager *GetPageManager(const TMRVIndex *index) const;
    bool IsIndexExists(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &cases,
                       const TMRVFieldDefs *fieldDefs, Integer sessionID,
                       const std::vector<AnsiString> &directions) const;
    // An index object ID or -1.
    Integer FindIndex(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &cases,
                      const TMRVFieldDefs *fieldDefs, Integer sessionID,
                      const std::vector<AnsiString> &directions) const;
    Integer CreateTemporaryIndex(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases);
    Integer FindOrCreateIndex(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames, bool &created,
                              const std::vector<AnsiString> &directions,
                              const std::vector<AnsiString> &cases);
    void CreateIndexesByIndexDefs(TMRVCursor *cursor);
    TMRVIndex *FindOpenIndex(Integer objectID) const;
    // A new object ID for def; a copy joins IndexDefs and the index is built. Returns the ID.
    Integer CreateIndex(TMRVCursor *cursor, TMRVIndexDef &def);
    // The open index of that ID, opened on demand; 20018 for an unknown ID.
    TMRVIndex *OpenIndex(Integer objectID);
    void CloseIndex(Integer objectID);
    void DropIndex(Integer sessionID, Integer objectID);
    // The persistent definitions become stored, as another process left them: an index no longer
    // among them is forgotten without touching its pages (they were given back to the file with its
    // drop), one new among them joins; those of both stay as they are, and temporary ones stay.
    void TakeStoredDefs(const TMRVIndexDefs &stored);
    void EmptyIndex(Integer sessionID, Integer objectID);
    void EmptyAllIndexes(Integer sessionID);
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, Integer tableState,
                         TMRVIndexPositionCacheHolder &cache);
    void InsertRecord(TMRVCursor *cursor);
    void UpdateRecord(TMRVCursor *cursor, bool removeOld);
    // bufferHoldsStored: the cursor's buffer holds the record as stored (else it is read into it).
    void DeleteRecord(TMRVCursor *cursor, bool bufferHoldsStored = false);
    void SynchronizeTemporaryIndexes(TMRVCursor *cursor, bool &rebuilt);
    void RenameField(const AnsiString &oldName, const AnsiString &newName);
    void InternalCreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def);
    TMRVIndex *InternalOpenIndex(Integer objectID);

    TMRVTableData *TableData; // borrowed
    std::unique_ptr<TMRVIndexDefs> IndexDefs;
    std::vector<std::unique_ptr<TMRVIndex>> OpenIndexes;
    TMRVPageManager *PageManager;          // the table data's (borrowed)
    TMRVPageManager *TemporaryPageManager; // for temporary indexes (borrowed)
    bool IsSynchronizing = false;
    // Changes whenever the index definitions may have changed (and differs between managers), so
    // that a plan made on them can tell it is out of date.
    std::uint64_t DefsStamp() const { return FDefsStamp; }

protected:
    std::unique_ptr<TMRVIndex> NewIndexObject();

private:
    void DefsChanged();
    std::uint64_t FDefsStamp = 0;
};

// ---------------------------------------------------------------------------------------------
// Constraints

// The component layer's service that appends the key constraint of a primary or unique index
// ("C_PK$col..." / "C_Unique$col..."), or nil for another index. Installed by that layer; the
// core has a built-in stand-in with the same result while none is installed.
using TMRVAddConstraintForIndex =
    std::function<TMRVConstraintDef *(const TMRVIndexDef &def, TMRVConstraintDefs &defs)>;
void SetMRVAddConstraintForIndex(TMRVAddConstraintForIndex service);
TMRVConstraintDef *MRVAddConstraintForIndex(const TMRVIndexDef &def, TMRVConstraintDefs &defs);
// Raises the key violation that a post meets when its key is already in the primary or unique index
// Def, naming the constraint that the index carries.
[[noreturn]] void MRVRaiseDuplicateKey(const TMRVIndexDef &def);
// Raises what a post meets when every key column of the primary index Def is null.
[[noreturn]] void MRVRaiseNullPrimaryKey(const TMRVIndexDef &def);

class TMRVBaseConstraintManager {
public:
    explicit TMRVBaseConstraintManager(TMRVTableData *tableData);
    ~TMRVBaseConstraintManager();

    void LoadMetadata(TMRVStream *stream);
    void SaveMetadata(TMRVStream *stream) const;
    // Stops at the first violation: raises its error when raise is set, else answers false. Without
    // uniqueLookups a primary or unique key is not looked for in its index (a primary key's null check
    // stays): the caller checks the keys of many records together.
    bool CheckConstraints(Integer sessionID, const Byte *record, const Byte *oldRecord, bool isInsert,
                          const TMRVPageItemID &recordID, bool raise, bool uniqueLookups = true);
    void LinkObjectId(TMRVConstraintDef &def);
    void LinkObjectIds();
    void FillConstraintAutoNames();
    void AddConstraintFromIndex(const TMRVIndexDef &def);
    void DeleteConstraintForIndexID(Integer indexID);

    std::unique_ptr<TMRVConstraintDefs> ConstraintDefs;
    TMRVTableData *TableData; // borrowed
};

// Names each NOT NULL and CHECK constraint that has no name after its table and field
// ("$C_Check$<table>$<field>", a random number added where that name is taken); 30038 for an unnamed
// constraint of another kind.
void FillConstraintAutoNames(TMRVConstraintDefs &defs);
