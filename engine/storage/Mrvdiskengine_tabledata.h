// TMRVDiskTableData: one table of a database file as the process has it open, shared by every
// cursor on it. Adds to the table data base the table's internal files (metadata, most-updated
// counters, lock file), the disk record and BLOB managers, a temporary page manager for the
// session-local indexes, and, in multi-user mode, table locks and the re-reading of the counters
// before every operation. REQUIRES: the database data's Lock around every operation (each takes it).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Mrvbaseengine_tabledata.h"
#include "Mrvdiskengine_locks.h"
#include "Rtltypes.h"

class TMRVBTreeRecordIndex;
class TMRVDiskBlobManager;
class TMRVDiskDatabaseData;
class TMRVDiskPageManager;
class TMRVDiskRecordManager;
class TMRVTablesLockScope;
class TMRVDiskTablePagesCacheManager;
class TMRVInternalDBTransactedAccessFile;
class TMRVLockedTableWork;
class TMRVMemoryStream;
class TMRVStoredRecordCopy;
class TMRVWriteIntentScope;
class TMRVTemporaryPageManager;

class TMRVDiskTableData : public TMRVTableData {
public:
    explicit TMRVDiskTableData(TMRVDiskDatabaseData *databaseData);
    ~TMRVDiskTableData() override;

    // Slots of the table data base.
    void CreateRecordManager() override;
    void CreateFieldManager(TMRVFieldDefs &fieldDefs) override;
    void CreateIndexManager(TMRVIndexDefs &indexDefs) override;
    void CreateConstraintManager(TMRVConstraintDefs &constraintDefs) override;
    void ApplyChanges(Integer sessionID, bool inTransaction) override;
    void CancelChanges(Integer sessionID, bool inTransaction) override;
    void CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    void DeleteTable(TMRVCursor *cursor, bool force) override;
    void ReplaceBy(TMRVCursor *cursor, const AnsiString &replacementName) override;
    void CheckReplaceable(TMRVCursor *cursor) override;
    void EmptyTable(TMRVCursor *cursor) override;
    // This object keeps the old name; the cursor takes the new one.
    void RenameTable(const AnsiString &newName, TMRVCursor *cursor) override;
    void OpenTable(TMRVCursor *cursor) override;
    void CloseTable(TMRVCursor *cursor) override;
    void DetachCursor(TMRVCursor *cursor) override;
    void RenameField(const AnsiString &oldName, const AnsiString &newName) override;
    void AddIndex(TMRVIndexDef &def, TMRVCursor *cursor) override;
    void DeleteIndex(Integer indexID, TMRVCursor *cursor) override;
    Int64 GetBitmapRecordCount(Integer sessionID) override;
    Int64 GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) override;
    TMRVPageItemID GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) override;
    void ClearBlobsCacheInRecordBuffer(Byte *recordBuffer) override;
    TMRVGetRecordResult GetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode) override;
    // A shared file's read goes through GetRecordBuffer's multi-user bracket and its checks.
    TMRVGetRecordResult ReadCurrentRecordHeld(TMRVCursor *cursor) override;
    // The batch read under one multi-user read bracket, as GetRecordBuffer brackets one step.
    void GetRecordBatch(TMRVCursor *cursor, TMRVGetRecordMode mode, TMRVRecordBatch &batch) override;
    // Single user only: a shared file's reads go through GetRecordBuffer's checks of other writers.
    bool CollectViewRecordIDs(TMRVCursor *cursor, std::vector<TMRVPageItemID> &ids) override;
    // Single user only: another process may change the trees between two of the statement's rows.
    void SetIndexLeafHints(bool on) override;
    bool Locate(TMRVCursor *cursor, TMRVExpression *expression) override;
    bool FindKey(TMRVCursor *cursor, TMRVSearchCondition searchCondition) override;
    void WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo, TMRVStream *stream) override;
    void ClearBLOBFieldInRecordBuffer(Byte *recordBuffer, Integer fieldNo) override;
    std::unique_ptr<TMRVStream> InternalCreateBlobStream(TMRVCursor *cursor, bool flag, Integer fieldNo,
                                                         TMRVBLOBOpenMode mode) override;
    void GetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    void SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                           TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    void FreeDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                            TMRVBLOBDescriptor &descriptor, Byte *&data) override;
    bool InsertRecord(TMRVCursor *cursor) override;
    bool DeleteRecord(TMRVCursor *cursor) override;
    // Single user only: another process may change the table between the statement's rows.
    bool DeleteRecordByID(TMRVCursor *cursor, const TMRVPageItemID &recordID) override;
    bool UpdateRecord(TMRVCursor *cursor) override;
    void SetRecNo(TMRVCursor *cursor, Int64 recNo) override;
    Int64 GetRecNo(TMRVCursor *cursor) override;
    void InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) override;
    Int64 InternalGetRecNo(TMRVCursor *cursor) override;
    Int64 InternalGetRecordCount(TMRVCursor *cursor) override;
    Int64 LastAutoincValue(Integer fieldNo, TMRVBaseSession *session) override;
    void Rollback(Integer sessionID) override;
    void TakeSessionView(TMRVCursor *cursor) override;

    // Whether the records of source can come into this table in their stored form as InsertRecord
    // would store them: one record layout, and nothing in this table that a record added through a
    // cursor would have computed (BLOBs, autoincrements, defaults). Single-user tables of one database.
    bool CanTakeStoredRecordsOf(const TMRVDiskTableData &source) const;
    // Hands the records of a copy to take, one by one, until take answers false.
    using TRecordFeed = std::function<void(const std::function<bool(const Byte *record)> &take)>;
    // Adds the records of a copy from source to this table one by one as the cursor's post would:
    // constraints checked, record stored, indexes entered; added counts them. The feed hands them
    // in their stored form (stored) or in their memory form. Answers 0, or the refusal the post would
    // have answered (-8 a constraint, -1 a record that could not be stored), the cause in the
    // cursor's ResultMessage; an index's error is raised. Outside a transaction a failed record takes
    // the session's pending changes back as InsertRecord does.
    // The records go in runs: each run's constraints and unique keys checked first, then its records
    // stored, then each index given the run's keys in its own order; a run that would be refused goes
    // one by one, so that the refusal, its message and the records left are the one-by-one copy's.
    // REQUIRES: CanTakeStoredRecordsOf(source); the cursor in a batch update or a transaction.
    Integer InsertRecordsOf(TMRVCursor *cursor, const TRecordFeed &feed, bool stored, Int64 &added);
    // The most records InsertRecordsOf gathers into one run; below 2 every record goes one by one,
    // the road the runs must match (tests set it to compare the two and to make runs short).
    static std::atomic<Integer> CopyRunLength;

    // Frees every BLOB cache of the record buffer, unwritten content included (a cancelled edit).
    void ClearModifiedBLOBFieldsInRecordBuffer(Byte *recordBuffer);
    // Destroys the object when no cursor is attached and it keeps no definitions; answers whether
    // it did.
    bool FreeIfNoCursorsConnected();
    // The definitions, internal files and managers stay with the object after its last cursor
    // closed, for the next open to take over while nothing was applied to the file since
    // (docs/storage-format.md, "A closed table keeps its definitions"). Whether it keeps them, and
    // whether they may still be trusted now.
    bool KeepsDefinitions() const { return KeptStamp.Valid; }
    bool KeptDefinitionsStand();
    // The stamp those definitions are kept under, read now (the caller holds the database data's
    // lock): two equal stamps (valid) mean that nothing was applied to the file in between, here or
    // in another process. False when it vouches for nothing.
    bool ChangeStampNow(Int64 &processChanges, Integer &fileChanges) {
        const TDefinitionsStamp stamp = StampNow();
        processChanges = stamp.ProcessChanges;
        fileChanges = stamp.FileChanges;
        return stamp.Valid;
    }
    bool MayKeepIdleCursors() const override;
    void CreateTableFiles();
    void OpenTableFiles(Integer metadataPageNo, Integer mostUpdatedPageNo, Integer locksPageNo);
    // The repair's open of the table's files: a locks or counters file that cannot be read (a page
    // the file lost reads as zeros, or as another kind) is made anew, empty, and the table list
    // points at it; the record count is then taken from the record pages (the copy of the repair takes
    // the autoincrement values from the rows it copies). Noted in FilesRepairLog.
    void OpenTableFilesForRepair(Integer metadataPageNo, Integer mostUpdatedPageNo, Integer locksPageNo);
    AnsiString FilesRepairLog;
    void DeleteTableFiles();
    // Frees the pages of the table that the cursor holds open exclusively and removes its entry from
    // the table list (or gives its name to replacementName), in one apply; the cursor is closed.
    void DropOpenTable(TMRVCursor *cursor, const AnsiString *replacementName);
    void FreeTableFiles();
    void CreateBlobManager();
    void LoadMetadataFile(Integer sessionID);
    // Multi-user: when another session or process changed the table's stored definitions (made or
    // dropped an index while this one held no open lock: before its open lock was granted, or before
    // its own change held the table alone), the index and constraint definitions become the stored
    // ones, so that no change of this one misses an index or reaches one that is gone. Fields and
    // page-index roots do not change while the table is open.
    void FollowStoredDefinitions(Integer sessionID);
    void FollowDefinitionsBeforeChange(Integer sessionID) override;
    void SaveMetadataFile(Integer sessionID);
    void SaveMostUpdated(Integer sessionID);
    void LoadMostUpdated(Integer sessionID);
    // 20142 for a table without fields.
    Integer GetDiskRecordBufferSize() const;
    void RebuildRecordPageIndex(Integer sessionID);
    void ValidateRecordPageIndex(TMRVCursor *cursor);
    void ValidateAndRepairMostUpdatedAndRecordPageIndex(TMRVCursor *cursor);
    // shortRead: see TMRVDatabaseTableLockManager::LockTable.
    bool LockTable(Integer sessionID, TMRVLockType lockType, Integer tries, Integer delayMs, bool allowSIRW,
                   bool shortRead = false);
    bool UnlockTable(Integer sessionID, TMRVLockType lockType, bool onlyIfHeld);
    // Whether the session holds a transaction's write intent (ltXIRW) on this multi-user table.
    bool HoldsWriteIntent(Integer sessionID);
    bool LockRecord(Integer sessionID, const TMRVPageItemID &recordID, Integer tries, Integer delayMs);
    bool UnlockRecord(Integer sessionID, const TMRVPageItemID &recordID);
    // An edit's write intent (ltSIRW), read lock (ltS) and record lock in one step when nothing stands
    // in the way (TMRVDatabaseTableLockManager::TryLockForEdit); false, with nothing taken, otherwise.
    bool TryLockForEdit(Integer sessionID, const TMRVPageItemID &recordID);
    // A delete's write lock (ltRW) and record lock in one step, the same way.
    bool TryLockForDelete(Integer sessionID, const TMRVPageItemID &recordID);
    // The end of a change outside a transaction: the record lock, the write intent when asked and the
    // write lock together (TMRVDatabaseTableLockManager::ReleaseAfterChange); false, with nothing
    // released, when they must go one by one.
    bool ReleaseAfterChange(Integer sessionID, const TMRVPageItemID &recordID, bool withWriteIntent);

    TMRVDiskDatabaseData *GetDiskDatabaseData() const;
    TMRVDiskPageManager *GetDiskPageManager() const;
    TMRVDiskRecordManager *GetDiskRecordManager() const;
    bool IsMultiUser() const;
    // The book of page validity between processes; nullptr when single-user.
    TMRVDiskTablePagesCacheManager *PagesValidity() const;

    Integer TableObjectID = -1;
    std::unique_ptr<TMRVTableLocksFile> LocksFile;
    std::unique_ptr<TMRVInternalDBTransactedAccessFile> MetadataFile;
    std::unique_ptr<TMRVInternalDBTransactedAccessFile> MostUpdatedFile;
    std::unique_ptr<TMRVDiskBlobManager> BlobManager;
    std::unique_ptr<TMRVTemporaryPageManager> TemporaryPageManager;
    bool OpenedExclusive = false;
    bool StructureChangeInProgress = false;
    // The record manager's TableState as of the last load or save of the most-updated file.
    Integer SavedTableState = -1;
    // Multi-user: the state number of the metadata file's first page, read before this process last
    // read the table's definitions. Every apply of a change of the definitions writes that page,
    // which moves it (-1: not read).
    Integer MetadataPageState = -1;
    // The cause of the last failed insert, update or delete, for the caller's message.
    AnsiString LastErrorMessage;
    // What the last ValidateAndRepairMostUpdatedAndRecordPageIndex changed, one line each (empty:
    // the table was sound).
    AnsiString RepairLog;

private:
    friend class TMRVStoredRecordCopy;
    // Hands every record index of the table, each opened first when on, to set; false (nothing
    // handed) where hints are not allowed: no indexes, or a file other processes may change.
    bool ForEachRecordIndexForHints(bool on, const std::function<void(TMRVBTreeRecordIndex &)> &set);
    // The exclusive lock, waited for up to the tries of a table's open; 20208 when other users keep it
    // open.
    void LockAloneOrRefuse(Integer sessionID);
    // The switch of a restructure: the exclusive lock with the structure lock (taken into tablesLock);
    // 20208 when a holder waits for the restructure in turn, or after the tries of a table's open.
    void TakeAloneForTheSwitch(Integer sessionID, std::optional<TMRVTablesLockScope> &tablesLock);
    // The other sessions that hold the table in the way of Kind and wait for a lock that the session's
    // own locks keep out.
    std::vector<Integer> HoldersWaitingFor(Integer sessionID, TMRVLockType kind);
    // The open lock each attached cursor holds (ltX or ltIS).
    std::vector<std::pair<TMRVCursor *, TMRVLockType>> OpenLocks;
    // The bytes of the most-updated file as every change saves them, kept instead of allocated anew.
    std::vector<Byte> MostUpdatedBuffer;
    // The most-updated bytes a session of a single-user database last read or wrote, and the page
    // manager's change count then: while neither the count nor the counters in memory moved, a reload
    // would read back what memory holds.
    struct TKnownCounters {
        Integer SessionID = -1;
        Int64 ChangeCount = -1;
        std::vector<Byte> Bytes;
    } KnownCounters;
    std::vector<Byte> CountersScratch;
    // The session whose batch changed records without saving the most-updated file yet (-1: none).
    Integer CountersPendingSession = -1;
    // Single user: the session whose view of the counters memory holds, as last loaded, saved or
    // applied for it, and the page manager's change count then; another apply or cancel since may
    // have changed that view.
    struct TCountersView {
        Integer SessionID = -1;
        Int64 ChangeCount = -1;
    } CountersView;
    void NoteCountersView(Integer sessionID);

    void NoteCountersKnown(Integer sessionID, const std::vector<Byte> &bytes);
    // After an update or a delete: saves the most-updated file, or, in a single user's batch outside
    // a transaction, leaves it to the batch's ApplyChanges (false then). The file's page is this
    // session's own until then, and it takes the same last values, so what is written is the same.
    bool SaveCountersOfChange(TMRVCursor *cursor, Integer sessionID);
    bool CountersKnownFor(Integer sessionID);
    // The end of an update or a delete: counters saved, the locked work and the write intent ended,
    // and the change applied unless it belongs to a batch.
    void EndRecordChange(TMRVCursor *cursor, Integer sessionID, TMRVLockedTableWork &work,
                         TMRVWriteIntentScope &intent);

    void FreeManagers();
    // The metadata file's content, read in the session; answers, in multi-user mode, the state of
    // the file's first page that the content was read under (-1 otherwise).
    Integer ReadMetadataStream(Integer sessionID, TMRVMemoryStream &stream);
    // What the definitions were kept under: the process's count of applied and cancelled changes
    // and, in multi-user mode, the change counter in the file's header.
    struct TDefinitionsStamp {
        bool Valid = false;
        Int64 ProcessChanges = -1;
        Integer FileChanges = -1;
    } KeptStamp;
    TDefinitionsStamp StampNow();
    // Whether the state in memory is the file's own, with nothing of one session alone in it.
    bool MayKeepDefinitions() const;
    // The end of the last cursor: keeps the definitions under stamp, or frees them.
    void KeepOrFreeDefinitions(const TDefinitionsStamp &stamp);
    // Loads the definitions and counters of the table from the file (the first cursor's open).
    void LoadDefinitions(TMRVCursor *cursor, Integer sessionID);
    // The part of a delete after the record was read into stored: BLOBs, index entries, the record,
    // the counters and the cursor's bitmap. bufferHoldsStored: the cursor's buffer holds the record
    // exactly as stored, and the indexes take their keys from it without reading it again.
    void DeleteReadRecord(TMRVCursor *cursor, Integer sessionID, Byte *stored, bool bufferHoldsStored,
                          TMRVLockedTableWork &work, TMRVWriteIntentScope &intent);
    // Refuses a change of the file through a read-only database, or while another session of a
    // single-user database has a transaction open or a statement running (its pending pages could be
    // overwritten).
    void CheckWritable(Integer sessionID);
    // Single user, with several sessions connected: the counters in memory become the session's
    // view, read again from its view of the most-updated file unless memory holds them already.
    void UseCountersOf(Integer sessionID);
    // A failed change outside a transaction takes back the session's pending page changes and
    // reloads the counters, so that nothing half-done is written by a later apply.
    void CancelFailedChange(TMRVCursor *cursor, const AnsiString &cause);
    // The multi-user bracket of a read operation: shared table lock, counters, page-work notes.
    template <class TBody> auto MultiUserRead(TMRVCursor *cursor, Integer lockErrorCode, TBody body);
    bool BeginMultiUserRead(TMRVCursor *cursor);
    void EndMultiUserRead(TMRVCursor *cursor);
    // A temporary index is one tree for every session of the process, which each session's changes
    // keep up, its pending ones included: before a session reads or changes through the table, each
    // one that another session's view reached is built again from this session's view. Only where
    // the views may differ: several sessions of a single-user file, or a multi-user file.
    void SynchronizeTemporaryIndexes(TMRVCursor *cursor);
    bool ViewsMayDiffer() const;
    // Steps of the repair; each answers whether it changed the table and notes what in RepairLog.
    bool RepairRecordCount(Integer sessionID);
    bool RepairIndexes(Integer sessionID);
    bool RepairBlobReferences(Integer sessionID);
    // 20292 (record count) or 30516 (an index) when the repaired table still does not add up.
    void CheckRepaired(Integer sessionID);
    Integer SessionOf(const TMRVCursor *cursor) const;
    bool InTransaction(const TMRVCursor *cursor) const;
};

// A change made under the session's write intent (ltXIRW) on the table, which keeps every other
// writer of the table out as a write lock does: for the change, the table's pages are compared with
// the file as under a write lock, once, and not at every use. Nothing when the session holds no
// write intent there.
class TMRVWriteIntentScope {
public:
    TMRVWriteIntentScope(TMRVDiskTableData *table, Integer sessionID);
    ~TMRVWriteIntentScope() { End(); }
    void End();
    TMRVWriteIntentScope(const TMRVWriteIntentScope &) = delete;
    TMRVWriteIntentScope &operator=(const TMRVWriteIntentScope &) = delete;

private:
    TMRVDiskTablePagesCacheManager *Cache;
    Integer SessionID, TableID;
};
