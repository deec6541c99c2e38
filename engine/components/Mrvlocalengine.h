// The local binding of the engine: TMRVLocalCursor implements the storage engine's abstract cursor
// on the shared table and database data of this process, TMRVLocalSession its abstract session,
// TMRVLocalBLOBStream the engine-side stream over one BLOB field, and DBDataList the process-wide
// list of open database data that every session of the process shares.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvbaseengine.h"
#include "Mrvbaseengine_recordbatch.h"
#include "Mrvlockorder.h"
#include "Mrvsecurity.h"
#include "Mrvstreams.h"
#include "Rtltypes.h"
#include "Syncobjs.h"

class TMRVLocalCursor;
class TMRVBLOBStream;

// ---------------------------------------------------------------------------------------------
// The shared list of open database data

class TMRVDBDataList : public TMRVDatabaseDataList {
public:
    TMRVDBDataList();
    ~TMRVDBDataList() override;

    // REQUIRES for the lock: every Lock matched by Unlock on the same thread (re-entrant).
    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }
    // Takes ownership.
    TMRVDatabaseData *Add(std::unique_ptr<TMRVDatabaseData> data);
    Integer Count();
    TMRVDatabaseData *Get(Integer index);
    // Frees every entry, first to last.
    void FreeAll();

    void Remove(TMRVDatabaseData *data) override;
    void Release(TMRVDatabaseData *data) override;

private:
    TMRVOrderedLock FLock{TMRVLockRank::OpenDatabases, "the list of open databases"};
    std::vector<std::unique_ptr<TMRVDatabaseData>> FItems;
};

// Created by the components unit at start-up, nil after shut-down.
extern TMRVDBDataList *DBDataList;

// What the local binding needs of the engine variants beyond the base classes (the disk engine's
// table locks, password and header; the in-memory and temporary database data). Filled in by
// Mrvlocalengine_variants.cpp from the variants' own classes; an empty entry means the variant is
// not there (a database file cannot be opened; every table counts as a single-user table).
struct TMRVEngineVariants {
    // A new disk database data for a file: name, read-only, connection slots, password, page size,
    // pages per extent, session name.
    std::function<std::unique_ptr<TMRVDatabaseData>(
        const AnsiString &fileName, bool readOnly, Cardinal maxConnections, const TMRVPassword &password,
        Integer pageSize, Integer pagesPerExtent, const AnsiString &sessionName)>
        NewDiskDatabaseData;
    std::function<std::unique_ptr<TMRVDatabaseData>()> NewMemoryDatabaseData;
    std::function<std::unique_ptr<TMRVDatabaseData>()> NewTemporaryDatabaseData;
    std::function<bool(TMRVDatabaseData *data)> IsDiskDatabaseData;
    std::function<AnsiString(TMRVDatabaseData *data)> GetSessionName;
    // Password, encryption, header version, page size, pages per extent and slots of a disk database data.
    std::function<TMRVPassword(TMRVDatabaseData *data)> GetPassword;
    std::function<bool(TMRVDatabaseData *data)> GetEncrypted;
    std::function<bool(TMRVDatabaseData *data)> GetNeedsAttention;
    std::function<bool(TMRVDatabaseData *data)> GetReadOnlyBecauseInUse;
    std::function<bool(TMRVDatabaseData *data)> ChangedByOtherProcess;
    std::function<double(TMRVDatabaseData *data)> GetHeaderVersion;
    std::function<void(TMRVDatabaseData *data, Integer &pageSize, Integer &pagesPerExtent,
                       Cardinal &maxConnections)>
        GetSettings;
    std::function<bool(TMRVDatabaseData *data)> GetSuppressDBHeaderErrors;
    std::function<void(TMRVDatabaseData *data, bool value)> SetSuppressDBHeaderErrors;
    std::function<AnsiString(TMRVDatabaseData *data)> DescribeHeaderDamage;
    std::function<AnsiString(TMRVDatabaseData *data)> RebuildFreeSpaceMaps;
    // Whether a write of the database file failed since it was opened (a full disk among them).
    std::function<bool(TMRVDatabaseData *data)> GetWriteFailed;
    std::function<void(TMRVDatabaseData *data)> TruncateDatabase;
    std::function<Integer(TMRVDatabaseData *data)> GetDBFileConnectionsCount;
    std::function<bool(TMRVDatabaseData *data, const std::function<void()> &work)> RunAsSoleWritingConnection;
    std::function<bool(TMRVDatabaseData *data)> KeepOtherSessionsOut;
    std::function<bool(TMRVDatabaseData *data, Integer sessionID)> MayWrite;
    // Table kinds and the disk table's locks and helpers.
    std::function<bool(TMRVTableData *table)> IsDiskTableData;
    std::function<bool(TMRVTableData *table)> IsTemporaryTableData;
    std::function<bool(TMRVTableData *table, Integer sessionID, TMRVLockType lockType, Integer tries,
                       Integer delayMs, bool flag)>
        LockTable;
    std::function<bool(TMRVTableData *table, Integer sessionID, TMRVLockType lockType, bool onlyIfHeld)>
        UnlockTable;
    std::function<bool(TMRVTableData *table, Integer sessionID)> LockTableForShortRead;
    std::function<bool(TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID, Integer tries,
                       Integer delayMs)>
        LockRecord;
    std::function<void(TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID)> UnlockRecord;
    std::function<bool(TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID)>
        TryLockForEdit;
    std::function<bool(TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID)>
        TryLockForDelete;
    std::function<bool(TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID,
                       bool withWriteIntent)>
        ReleaseAfterChange;
    std::function<void(TMRVTableData *table, Integer sessionID)> LoadMostUpdated;
    std::function<void(TMRVTableData *table, Byte *recordBuffer)> ClearModifiedBLOBFieldsInRecordBuffer;
    // True when the table data was freed.
    std::function<bool(TMRVTableData *table)> FreeIfNoCursorsConnected;
};
TMRVEngineVariants &MRVEngineVariants();
// Fills MRVEngineVariants from the variants' classes (the components unit's start-up calls it).
void InstallEngineVariants();
// Whether a session of this process has the database file open multi-user: a component that opens
// it again must take that mode (20235 otherwise).
bool MRVFileOpenMultiUser(const AnsiString &fileName);

// ---------------------------------------------------------------------------------------------
// Session

class TMRVLocalSession : public TMRVBaseSession {
public:
    TMRVLocalSession();
    ~TMRVLocalSession() override;

    bool GetConnected() override { return DatabaseData != nullptr; }
    void SetConnected(bool value) override;
    bool GetSuppressDBHeaderErrors() override;
    void SetSuppressDBHeaderErrors(bool value) override;
    AnsiString DescribeHeaderDamage() override;
    AnsiString RebuildFreeSpaceMaps() override;
    // Whether a write of the open database file failed (by any session of this process).
    bool WriteFailed();
    void CreateDatabase() override;
    void DeleteDatabase() override {}
    void RenameDatabase(const AnsiString & /*newName*/) override {}
    void GetTablesList(TStringList &list) override;
    bool TableExists(const AnsiString &tableName) override;
    void StartTransaction() override;
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override;

    TMRVPassword *GetPassword() { return &Password; }
    bool IsAppropriateDatabaseData(TMRVDatabaseData *data) const;
    // REQUIRES: DBDataList's lock held (the list operations take it again).
    TMRVDatabaseData *FindDatabaseData();
    TMRVDatabaseData *CreateDatabaseData();
    TMRVDatabaseData *FindOrCreateDatabaseData();
    // 20235 when the process has the file open in the other mode (single-user or multi-user).
    // REQUIRES: DBDataList's lock held.
    void CheckNoOtherModeOpen();
    void TruncateDatabase();
    Integer GetDBFileConnectionsCount();
    // Runs work when this session is the only user of its disk file and may write it, with no other
    // connection let in to change the table list before work ends; answers whether it ran.
    bool RunAsSoleWritingConnection(const std::function<void()> &work);
    // When this session alone has its disk file open in this process and may write it, every other
    // session's connection to the file is refused from now until this one disconnects; answers that.
    bool KeepOtherSessionsOut();
    bool IsDiskDatabase() const;
    // The file found not cleanly closed or of an old format when the session connected.
    bool NeedsAttention = false;
    // Connected read-only because another process holds the file.
    bool ReadOnlyBecauseInUse = false;
    // Whether that other process changed the file since it was opened here (false when connected
    // otherwise or not at all).
    bool ChangedByOtherProcess() const;

    TMRVDatabaseData *DatabaseData = nullptr; // shared, owned by DBDataList
    TMRVPassword Password;                    // wiped when the session is freed
    Integer PageSize = 4096;
    Integer PagesPerExtent = 8;
    const void *OwnerToken = nullptr; // the session component manager that made it; never set here
};

// ---------------------------------------------------------------------------------------------
// Engine-side BLOB stream

class TMRVLocalBLOBStream : public TMRVStream {
public:
    // Takes the table data's stream over one BLOB field.
    TMRVLocalBLOBStream(std::unique_ptr<TMRVStream> compressedStream, TMRVLocalCursor *cursor,
                        TMRVBLOBOpenMode openMode, Integer fieldNo);
    ~TMRVLocalBLOBStream() override;

    Integer Read(void *buffer, Integer count) override;
    // 10115 in read mode.
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    // 10116 in read mode.
    void SetSize(Int64 newSize) override;
    void InternalSetSize(Int64 newSize);

    TMRVStream *CompressedStream() const { return FCompressedStream.get(); }

    TMRVBLOBOpenMode OpenMode;
    TMRVBLOBStream *Owner = nullptr; // the component stream it serves (borrowed)
    Integer FieldNo;                 // table field number
    TMRVLocalCursor *Cursor;         // borrowed

private:
    std::unique_ptr<TMRVStream> FCompressedStream;
};

// ---------------------------------------------------------------------------------------------
// Cursor

class TMRVLocalCursor : public TMRVCursor {
public:
    TMRVLocalCursor();
    ~TMRVLocalCursor() override;

    // Table operations and opening.
    void CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const AnsiString &newName) override;
    // Keeps other sessions and processes from changing the table this cursor holds open while the
    // caller goes on reading it (their writes wait or are refused; reads go on); refused (20209, or
    // 20311 on a single-user file) when another writer is at work. Multi-user: a shared table lock (ltS),
    // which ReplaceTableBy gives up with the table, or the caller with UnlockTable. Single-user: the
    // session's right to write, for the whole-statement scope (TMRVWholeStatementScope) the caller holds.
    void KeepOtherWritersOut();
    // Refuses now, as ReplaceTableBy would, a table that another dataset or user holds open
    // (TMRVTableData::CheckReplaceable).
    void CheckReplaceable();
    // Deletes the table this cursor holds open and gives its name to the table replacementName, in one
    // step (TMRVTableData::ReplaceBy); the cursor is closed afterwards. A refusal (the table open
    // elsewhere) leaves the cursor open on the table with its locks; a failure part-way closes it.
    void ReplaceTableBy(const AnsiString &replacementName);
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                              TMRVConstraintDefs &constraintDefs) override;
    void CloseTable() override;
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(TMRVLockType lockType, Integer retries, Integer delayMs, bool flag) override;
    bool UnlockTable(TMRVLockType lockType, bool onlyIfHeld) override;
    bool LockTableForShortRead() override;
    void RenameField(const AnsiString &oldName, const AnsiString &newName) override;
    TMRVIndexDefs &GetIndexDefs() override;
    void AddIndex(TMRVIndexDef &def) override;
    void DeleteIndex(const AnsiString &name) override;
    void DeleteAllIndexes() override;
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases, bool &created) override;
    bool IndexExists(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                     const std::vector<AnsiString> &cases) override;
    void CopyFieldValue(Integer fieldNo, bool isTableField, Integer destFieldNo, TMRVCursor *dest) override;
    void InternalInitRecord(Byte *buffer, bool applyDefaults) override;

    // Record operations.
    void FreeRecordBuffer(Byte *&buffer) override;
    // The BLOB caches the buffer holds are let go.
    void ReleaseRecordBufferContent(Byte *buffer) override;
    Int64 GetRecordCount() override;
    TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) override;
    bool GetRecordBatch(TMRVGetRecordMode mode, TMRVRecordBatch &batch) override;
    // GetRecordBuffer(grmCurrent) for a statement that holds the table data's lock over its rows
    // (LockTableData): the read takes the lock no further time.
    TMRVGetRecordResult ReadCurrentRecordOfStatement();
    void SetRecNo(Int64 recNo) override;
    Int64 GetRecNo() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool inserting) override;
    void InternalPost(bool inserting) override;
    void InternalDelete() override;
    void ApplyDistinct(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                       const std::vector<AnsiString> &cases) override;
    void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) override;
    void DeactivateFilters() override;
    bool Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                bool partialKey) override;
    bool FindKey(TMRVSearchCondition searchCondition) override;
    bool IsAnyRecordMatchCondition(const AnsiString &field, TMRVDataOperator op,
                                   const TMRVVariant &value) override;
    TMRVStream *InternalCreateBlobStream(bool inserting, bool editing, Integer fieldNo, TMRVBLOBOpenMode mode,
                                         bool browsing) override;
    void InternalCloseBLOB(Integer fieldNo) override;
    void ClearBLOBStreams(bool onlyWritable) override;
    Int64 LastAutoincValue(Integer fieldNo) override;
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    bool CheckConstraints(bool isInsert) override;
    AnsiString ReadBlobFieldAsString(Byte *buffer, Integer fieldNo) override;

    // Set by a statement that has just read the record in CurrentRecordBuffer by its ID and keeps the
    // table data's lock until it posts or deletes that record: without other users nothing can change
    // the record meanwhile, so the post or delete skips its re-read and comparison. Cleared by the
    // next post, delete or cancel.
    bool RecordJustRead = false;
    // While a statement changes rows through this open cursor (on), whether its table is a temporary
    // one is asked once, not at every edit and post; off asks every time again.
    void SettleTableKindForStatement(bool on);
    // While a statement holds the table data's lock over its rows (on): whether the edit, the post and
    // the record update may trust that hold (StatementHoldsLock). Not on a multi-user file, whose
    // changes keep their read and write brackets, nor under a filter that runs component code, whose
    // reads and changes go through the component locks; off: every change takes the locks again.
    void TrustStatementHold(bool on);

    // The write lock a dataset holds over a post or delete and its read-back (ltRW at the first try,
    // outside transactions). For a delete it is taken together with the lock of the record in
    // CurrentRecordBuffer when nothing stands in the way. While it is held, a post or delete that
    // succeeds keeps its record lock (and an edit's write intent) for ReleaseWriteLock, which gives
    // them up with the write lock: another process sees them go at once instead of one after another.
    bool HoldWriteLock(bool forDelete);
    void ReleaseWriteLock();

    // For the cursors of the index engine: attaches to an already open table data.
    void OpenTable(TMRVTableData *tableData);

    // The record image without calculated fields (RecordDataSize + 7) and where the dataset's
    // calculated-field area starts in a record buffer.
    Integer RecordSize = 7;
    Integer CalcFieldsOffset = 7;
    // The database data of the session, taken afresh for every table-level operation.
    TMRVDatabaseData *DatabaseData = nullptr;
    // The dataset owning the cursor is passed to the filter callback through FilterDataSet.

    // Lock waits: the tries of each wait are fixed; tests shorten the delays.
    static Integer LockDelayScalePercent;

private:
    // Whether a change that succeeded under the dataset's write lock leaves its record lock (and write
    // intent) to ReleaseWriteLock: true when it does (they are noted for it).
    bool KeepChangeLocks(const TMRVPageItemID &recordID, bool writeIntent);
    bool WriteLockHeld = false;
    // For each hold of LockTableData not yet left, innermost last: whether it took the session lock
    // and the list of open databases before the table data's lock.
    std::vector<bool> FComponentLockHolds;
    bool RecordLockedAhead = false;
    TMRVPageItemID AheadRecordID;
    bool ChangeLocksKept = false;
    TMRVPageItemID KeptRecordID;
    bool KeptWriteIntent = false;
    // SettleTableKindForStatement's answer: the table is not a temporary one.
    bool StatementTableNotTemporary = false;
    // A walk's steps with grmNext, read ahead a batch at a time (GetRecordBuffer).
    TMRVReadAhead ReadAhead;

    TMRVDatabaseData *SessionDatabaseData();
    bool IsDiskTable() const;
    bool IsTemporaryTable() const;
    bool IsMultiUserDiskTable() const;
    bool TableLock(TMRVLockType lockType, Integer tries, Integer delayMs);
    void TableUnlock(TMRVLockType lockType, bool onlyIfHeld);
    bool RecordLock(const TMRVPageItemID &recordID, Integer tries, Integer delayMs);
    void RecordUnlock(const TMRVPageItemID &recordID);
    // The end of InternalEdit's locking: the re-read's read lock goes; unless the edit goes on, so do
    // its write intent (kind) and record lock.
    void EndEditLocks(TMRVLockType kind, bool readLocked, const TMRVPageItemID &recordID, bool editGoesOn);
    void RefreshIndexAndConstraintDefs();
    void FollowDefinitionsBeforeChange();
    void SetOpenState();
    // recordJustRead: the record in CurrentRecordBuffer is the stored one (RecordJustRead).
    void PostStep(bool inserting, bool recordJustRead);
    void DeleteStep(bool recordJustRead);
    // Re-reads CurrentRecordID into CurrentRecordBuffer; the buffer's previous bytes come back when
    // the answer is not grrOK.
    std::vector<Byte> SaveBuffer() const;
    void RestoreBuffer(const std::vector<Byte> &saved);
    Integer Delay(Integer delayMs) const;
    // The expression of the last Locate, kept for the next Locate on the same fields and options:
    // only its values change. Forgotten whenever the cursor's fields may have changed, and its
    // kept plan (LocatePlan) with it.
    TMRVExpression *LocateExpressionFor(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                                        bool partialKey);
    void ForgetLocateExpression() {
        ForgetLookupPlans();
        LookupExpression = nullptr;
        FLocateExpression.reset();
    }
    std::unique_ptr<TMRVExpression> FLocateExpression;
    AnsiString FLocateFields;
    bool FLocateCaseInsensitive = false;
    bool FLocatePartialKey = false;
};
