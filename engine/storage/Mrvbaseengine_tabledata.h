// TMRVTableData: one open table shared by every cursor of the process, owning its four managers;
// it does for a cursor what depends on the cursor's view (visible-record navigation, record numbers
// and counts under filters, ranges and distinct settings, Locate, FindKey). TMRVRecordBitmap is
// the per-cursor set of visible records of a restricted view. Engine variants derive from it.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Mrvbase.h"
#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_types.h"
#include "Mrvscopedlock.h"
#include "Mrvtypesroutines.h"
#include "Rtltypes.h"

struct TMRVBLOBDescriptor;
class TMRVBaseSession;
class TMRVCursor;
class TMRVDatabaseData;
class TMRVExpression;
class TMRVLookupPlan;
class TMRVScanWalk;
class TMRVPageManager;
class TMRVRecordBatch;
struct TMRVRecordBatchStamp;
class TMRVScanSearchCondition;
class TMRVStream;
class TMRVTableData;

// ---------------------------------------------------------------------------------------------
// Record bitmap

class TMRVRecordBitmap {
public:
    // 10425 for a nil table data.
    explicit TMRVRecordBitmap(TMRVTableData *tableData);

    Int64 GetSize() const { return Bits.GetSize(); }
    void SetSize(Int64 size);
    Int64 GetRecordCount() const { return Bits.GetSetBitCount(); }
    // The table's TableState moved on since the bitmap was started.
    bool GetOutdated() const;
    void Clear();
    void SetAllBits() { Bits.SetAllBits(); }

    Int64 GetRecNoByRecordID(const TMRVPageItemID &recordID) const;
    Int64 GetRecNoByIndexPos(Integer indexID, const TMRVKeyPath &position) const;
    TMRVPageItemID GetRecordIDByRecNo(Int64 recNo) const;
    void GetIndexPosByRecNo(Integer indexID, TMRVKeyPath &position, Int64 recNo) const;
    bool IsRecordVisible(const TMRVPageItemID &recordID) const;
    bool IsRecordVisible(Integer indexID, const TMRVKeyPath &position) const;
    void ShowRecord(const TMRVPageItemID &recordID);
    void HideRecord(const TMRVPageItemID &recordID);
    void ShowRecord(Integer indexID, const TMRVKeyPath &position);
    void HideRecord(Integer indexID, const TMRVKeyPath &position);
    // An index-ordered bitmap after the entry at position (found before the change) left its leaf
    // and nothing else in the index moved: the leaf's later entries take one number lower each.
    void CloseLeafGap(Integer indexID, const TMRVKeyPath &position);
    bool FindRecord(bool fromEdge, bool forward, const TMRVPageItemID &currentRecordID,
                    TMRVPageItemID &recordID) const;
    // The records FindRecord finds one after the other from currentRecordID (each from the one before),
    // at most limit of them, into recordIDs (emptied first; currentRecordID may be one of them).
    void FindRecords(bool fromEdge, bool forward, const TMRVPageItemID &currentRecordID, std::size_t limit,
                     std::vector<TMRVPageItemID> &recordIDs) const;
    bool FindRecord(bool fromEdge, bool forward, const TMRVKeyPath &currentPosition, TMRVKeyPath &position,
                    Integer indexID) const;

    TMRVBitsArray Bits;
    TMRVTableData *TableData; // borrowed
    bool IsValid = false;
    bool IsIndexOrdered = false;
    Integer TableState = -1;
    // A walk of the cursor through the bitmap hinted its record reads up to this record (see
    // TMRVSearchPlanner::HintBitmapWalkReads); nothing since the bitmap was cleared.
    bool ReadsHinted = false;
    TMRVPageItemID ReadsHintedTo;

private:
    void SetBitGrowing(Int64 bitNo, bool value);
};

// ---------------------------------------------------------------------------------------------
// Table data

class TMRVTableData {
public:
    explicit TMRVTableData(TMRVDatabaseData *databaseData);
    virtual ~TMRVTableData();
    TMRVTableData(const TMRVTableData &) = delete;
    TMRVTableData &operator=(const TMRVTableData &) = delete;

    // Slots 0..39.
    virtual void CreateRecordManager() = 0;
    virtual void CreateFieldManager(TMRVFieldDefs &fieldDefs);
    virtual void CreateIndexManager(TMRVIndexDefs &indexDefs);
    virtual void CreateConstraintManager(TMRVConstraintDefs &constraintDefs);
    virtual void InitCursor(TMRVCursor *cursor);
    virtual void ApplyChanges(Integer sessionID, bool inTransaction);
    virtual void CancelChanges(Integer sessionID, bool inTransaction);
    virtual void CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                             TMRVConstraintDefs &constraintDefs) = 0;
    virtual void DeleteTable(TMRVCursor *cursor, bool force);
    virtual void EmptyTable(TMRVCursor *cursor);
    virtual void RenameTable(const AnsiString &newName, TMRVCursor *cursor);
    // Deletes this table and gives its name to the table named replacementName, in one step that no
    // other session or process sees half done (a restructure's switch to the table it built). The
    // cursor must be this table's only one in the process; a disk table then waits for other
    // processes' cursors to close, and gives up the session's shared lock (ltS) with the table. The
    // cursor is detached here. The object may be freed: REQUIRES the caller not to touch it afterwards.
    virtual void ReplaceBy(TMRVCursor *cursor, const AnsiString &replacementName);
    // Refuses, with the error ReplaceBy would raise, a table that another dataset of the process (or,
    // for a disk table, another user after the same wait) holds open, so that a restructure is refused
    // before it copies rather than after; nothing is kept or changed.
    virtual void CheckReplaceable(TMRVCursor *cursor);
    virtual void OpenTable(TMRVCursor *cursor);
    virtual void CloseTable(TMRVCursor *cursor);
    // What closing an idle cursor does to the table data (its open lock ends, it is no longer
    // attached), with nothing done to the cursor itself: it belongs to another session.
    virtual void DetachCursor(TMRVCursor *cursor);
    virtual void RenameField(const AnsiString &oldName, const AnsiString &newName);
    virtual void AddIndex(TMRVIndexDef &def, TMRVCursor *cursor);
    virtual void DeleteIndex(Integer indexID, TMRVCursor *cursor);
    // A change of definitions reads what it changes under the hold that applies it: the caller holds
    // the table alone, and the definitions become those stored now (another process's or session's
    // change made before the hold was granted included). Nothing where the definitions are this
    // process's alone. REQUIRES: the database data's lock.
    virtual void FollowDefinitionsBeforeChange(Integer /*sessionID*/) {}
    virtual Int64 GetBitmapRecordCount(Integer sessionID) = 0;
    virtual Int64 GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) = 0;
    virtual TMRVPageItemID GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) = 0;
    virtual void ClearBlobsCacheInRecordBuffer(Byte *recordBuffer);
    virtual TMRVGetRecordResult GetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode);
    // GetRecordBuffer's read of the cursor's current record (its session view, page checks and
    // answers), without taking the lock again. REQUIRES: the caller holds the table data's lock.
    virtual TMRVGetRecordResult ReadCurrentRecordHeld(TMRVCursor *cursor);
    virtual bool Locate(TMRVCursor *cursor, TMRVExpression *expression);
    virtual bool FindKey(TMRVCursor *cursor, TMRVSearchCondition searchCondition);
    virtual void WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo, TMRVStream *stream) = 0;
    virtual void ClearBLOBFieldInRecordBuffer(Byte *recordBuffer, Integer fieldNo);
    virtual void ClearBLOBFieldsInRecordBuffer(Byte *recordBuffer);
    virtual std::unique_ptr<TMRVStream> InternalCreateBlobStream(TMRVCursor *cursor, bool flag,
                                                                 Integer fieldNo, TMRVBLOBOpenMode mode) = 0;
    virtual void GetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                   TMRVBLOBDescriptor &descriptor, Byte *&data) = 0;
    virtual void SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                   TMRVBLOBDescriptor &descriptor, Byte *&data) = 0;
    virtual void FreeDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                    TMRVBLOBDescriptor &descriptor, Byte *&data) = 0;
    virtual bool InsertRecord(TMRVCursor *cursor) = 0;
    virtual bool DeleteRecord(TMRVCursor *cursor) = 0;
    virtual bool UpdateRecord(TMRVCursor *cursor) = 0;
    virtual void SetRecNo(TMRVCursor *cursor, Int64 recNo);
    virtual Int64 GetRecNo(TMRVCursor *cursor);
    virtual void InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) = 0;
    virtual Int64 InternalGetRecNo(TMRVCursor *cursor) = 0;
    virtual Int64 InternalGetRecordCount(TMRVCursor *cursor) = 0;
    virtual Int64 LastAutoincValue(Integer fieldNo, TMRVBaseSession *session);
    virtual void Rollback(Integer sessionID);
    // Beyond the slots above: whether the session changed this table in ways that a rollback
    // cannot undo (in-memory and temporary tables keep no undo log). The database data refuses
    // such a rollback instead of reporting success. None in the base.
    virtual bool HasChangesWithoutUndo(Integer sessionID);
    // Beyond the slots above: the record IDs of the cursor's filtered view in the table's order, as
    // its bitmap holds them, without reading the records; false (ids untouched) where the bitmap
    // does not hold the view in that order, and the caller walks the records instead.
    virtual bool CollectViewRecordIDs(TMRVCursor *cursor, std::vector<TMRVPageItemID> &ids);
    // Beyond the slots above: for a statement that changes many rows while it holds the table's lock,
    // the indexes may take a delete from the leaf the previous one left (TMRVBTreeRecordIndex::
    // SetLeafHints); off again at its end. None in the base.
    virtual void SetIndexLeafHints(bool on);
    // Beyond the slots above: for a statement that deletes rows by their IDs while it holds the
    // table's lock, the record with that ID deleted as DeleteRecord deletes it from a cursor that has
    // just read it, without moving the cursor to a neighbour (it is left before the first record).
    // false, with nothing done, where the engine has no such path or the record cannot be read: the
    // caller then loads the record and deletes it through the cursor. None in the base.
    virtual bool DeleteRecordByID(TMRVCursor *cursor, const TMRVPageItemID &recordID);
    // Beyond the slots above: makes the table's counters in memory (record count, table state, last
    // autoincrement values) the ones the cursor's session sees, where sessions may see different
    // ones (another session's pending changes are never seen). Every read of them for a cursor runs
    // after it, under the table's lock. None in the base.
    virtual void TakeSessionView(TMRVCursor *cursor);
    // Beyond the slots above: up to batch.Limit() steps of mode (grmNext or grmPrior)
    // from the cursor's position, each as GetRecordBuffer steps, under one hold of the lock (a disk
    // table: one multi-user read bracket), into batch, which stamps what they depend on; the cursor
    // is left on the last record read, a copy of it in its buffer. The cursor's own order is read page by
    // page. A step that raises after the first record ends the batch there: the next batch's first
    // step meets it again. REQUIRES: TMRVRecordBatch::Suits(cursor).
    virtual void GetRecordBatch(TMRVCursor *cursor, TMRVGetRecordMode mode, TMRVRecordBatch &batch);
    // Whether the table and the cursor's view are still as batch's read found them, so that its
    // records are the ones steps would read now (see docs/threads.md).
    bool RecordBatchHolds(const TMRVCursor *cursor, const TMRVRecordBatch &batch);

    // REQUIRES: every Lock is matched by Unlock on the same thread (re-entrant).
    void Lock();
    void Unlock();
    void FillDefsByObjectId(TMRVMetaObjectDefs &defs);
    // 10131 for a table without fields (unless IsDesignMode).
    Integer GetRecordBufferSize() const;
    void DeleteAllIndexes(TMRVCursor *cursor);
    void EmptyAllIndexes(Integer sessionID);
    AnsiString FindOrCreateIndex(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases, bool &created);
    bool IndexExists(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                     const std::vector<AnsiString> &directions, const std::vector<AnsiString> &cases);
    bool IsUniqueConstraintFailed(Integer sessionID, Integer indexID, const Byte *newRecord,
                                  const Byte *oldRecord, bool isInsert, const TMRVPageItemID &recordID);
    Int64 GetBitmapRecNoByIndexPosition(Integer indexID, const TMRVKeyPath &position);
    void GetIndexPositionByBitmapRecNo(Integer indexID, TMRVKeyPath &position, Int64 bitmapRecNo);
    bool GetIndexPositionByRecordID(Integer sessionID, Integer indexID, TMRVKeyPath &position,
                                    const TMRVPageItemID &recordID);
    void GetRecordIDByIndexPosition(Integer sessionID, Integer indexID, const TMRVKeyPath &position,
                                    TMRVPageItemID &recordID);
    bool IsRecordInRange(TMRVCursor *cursor);
    bool IsRecordVisible(TMRVCursor *cursor);
    // After a change through the cursor: shows or hides the changed record in the cursor's bitmap
    // (when it has a valid one) as the record now passes its range and filters or not.
    void NoteRecordInBitmap(TMRVCursor *cursor, const TMRVPageItemID &recordID);
    void InitRecordBitmap(TMRVRecordBitmap *bitmap, Integer indexID);
    void RefreshCursorRecordBitmap(TMRVCursor *cursor);
    void BuildCursorRecordBitmap(TMRVCursor *cursor);
    // GetRecordBuffer's read, under the lock.
    TMRVGetRecordResult ReadCursorRecord(TMRVCursor *cursor, TMRVGetRecordMode mode);
    // ReadCursorRecord, and the note of an ordered, restricted view's record; under the lock.
    TMRVGetRecordResult StepCursor(TMRVCursor *cursor, TMRVGetRecordMode mode);
    TMRVGetRecordResult InternalFindOrGetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode,
                                                      bool findAll);
    void InternalGetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, Integer tableState,
                                 TMRVIndexPositionCacheHolder &cache);
    Int64 GetRecordCount(TMRVCursor *cursor);
    void RebuildTemporaryIndexes(Integer sessionID);

    // The search: the next or prior record of the cursor's view matching the expression or the
    // condition (FindAll: every match into the bitmap, answer false). The cursor does not move.
    // keptPlan: see TMRVSearchPlanner::FindRecord.
    bool FindRecord(TMRVCursor *cursor, TMRVExpression *expression, TMRVScanSearchCondition *condition,
                    bool fromEdge, bool forward, TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap,
                    bool findAll, std::unique_ptr<TMRVLookupPlan> *keptPlan = nullptr,
                    std::unique_ptr<TMRVScanWalk> *walk = nullptr);
    // Drops the walks every cursor of the table keeps (a change TableState does not show) and counts
    // the change for the record batches read before it.
    void ForgetScanWalks();

    // Reads the record of recordID (grmCurrent, table order) into buffer; false when it is gone. A disk
    // table's record manager takes a nil buffer: only whether the record is there.
    bool ReadRecord(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer);
    TMRVIndex *GetIndex(Integer indexID);

    // Idle cursors: cursors of components that a prepared statement keeps open between its runs, none
    // of them in use. Whatever needs the table without other cursors (delete, rename, an exclusive
    // open, a change of fields or lasting indexes) first takes them off the table, so such a cursor
    // never stands in the way and never outlives a change of structure. The components belong to
    // other sessions, used on other threads: they are not touched, only their cursors marked stale;
    // each owner closes its component at its next use. A cursor may be left idle only where
    // MayKeepIdleCursors answers true.
    virtual bool MayKeepIdleCursors() const { return false; }
    // Notes an attached cursor as idle; a cursor in use again or closed is no longer idle.
    void SetCursorIdle(TMRVCursor *cursor);
    void SetCursorInUse(TMRVCursor *cursor);
    // Takes every idle cursor off the table (DetachCursor) and marks it stale.
    void ReleaseIdleCursors();
    // A lasting index is made or dropped only while no other session has the table open (on a
    // multi-user file the exclusive table lock says so between sessions with table data of their
    // own): 20228 otherwise. Idle kept cursors are released first.
    void CheckNoOtherSessionHoldsOpen(const TMRVCursor *cursor) const;
    // Called by the owner of a cursor that may be idle before it uses or closes it: true when the
    // cursor is in use again; false when it was marked stale (it then forgets its table data, which
    // may be gone, so that closing it touches nothing of the table) or is not open.
    static bool TakeBack(TMRVCursor *cursor);
    // The database data whose lock guards the cursor's Stale (read from the cursor, as its table data
    // may be gone); none for a cursor on no table.
    static TMRVDatabaseData *StaleGuardOf(const TMRVCursor *cursor);

    // Tells this table data from any other of the process, also one made later at the same address.
    const Int64 Serial;
    bool RepairMode = false;
    TMRVPageManager *PageManager = nullptr; // the database's, or the table's own (set by the variant)
    TMRVDatabaseData *DatabaseData;         // owner
    AnsiString TableName;
    std::unique_ptr<TMRVBaseFieldManager> FieldManager;
    std::unique_ptr<TMRVBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TMRVBaseIndexManager> IndexManager;
    std::unique_ptr<TMRVBaseRecordManager> RecordManager;
    std::vector<TMRVCursor *> Cursors; // attach order (borrowed)
    bool TempDataInMemory = false;

private:
    // GetRecordBatch's reads, under the lock: the table's own order page by page, else step by step.
    // Each answers the slot its last step read into (nil: no step).
    const Byte *ReadRecordBatchInTableOrder(TMRVCursor *cursor, TMRVGetRecordMode mode,
                                            TMRVRecordBatch &batch);
    const Byte *ReadRecordBatchByStepping(TMRVCursor *cursor, TMRVGetRecordMode mode, TMRVRecordBatch &batch);
    // The rest of a batch of forward steps through the cursor's complete bitmap in the table's order,
    // each record page fetched once for the records it holds; false (nothing read) where the steps
    // do not go through that bitmap alone. lastSlot: the slot the last step read into.
    bool ReadRecordBatchFromBitmap(TMRVCursor *cursor, TMRVRecordBatch &batch, std::size_t limit,
                                   const Byte *&lastSlot);
    TMRVRecordBatchStamp RecordBatchStampOf(const TMRVCursor *cursor) const;
    // Before the page manager applies or cancels a session's changes: see TMRVIndex::GiveBackKeptPages.
    void GiveBackKeptIndexPages();

    std::vector<TMRVCursor *> IdleCursors;
    Int64 ChangesBeyondTableState = 0; // counted by ForgetScanWalks
};

// Holds a table's data lock (TMRVTableData::Lock) for its scope.
using TMRVTableDataLock = TMRVScopedLock<TMRVTableData>;
