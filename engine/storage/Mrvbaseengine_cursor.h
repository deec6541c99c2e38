// The two abstract classes through which the component layer drives the engine: TMRVCursor (one
// open table seen by one user) and TMRVBaseSession (one connection to one database), with the
// concrete operations every implementation inherits (field values, record buffers, positions,
// projections, ranges) and the session's named objects (last autoincrement values per field).
// The component layer implements the abstract operations (its local cursor and session).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvbase.h"
#include "Mrvbaseengine_types.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvexprcursor.h"
#include "Mrvexpressions.h"
#include "Mrvfieldcopy.h"
#include "Mrvscopedlock.h"
#include "Mrvvariant.h"
#include "Rtltypes.h"
#include "Variants.h"

class TDataSet;
class TMRVLookupPlan;

class TMRVCursor;
class TMRVTableData;
class TMRVDatabaseData;

// The one record a forward step from the edge found through a unique key's look-up under an SQL
// filter. At most one record holds the key, so the step on from that record finds none while the
// records stand as they were (the table's state has not moved) and the filter with its constants is
// the one it was found under: setting the filter again (a kept statement's next run with new
// constants) or changing the view forgets the note (TMRVCursor::ForgetLookupPlans). On a multi-user
// file another process's change need not have moved this process's state yet: nothing is noted there.
class TMRVUniqueStepMatch {
public:
    void Note(const TMRVCursor &cursor, const TMRVTableData &table, const TMRVPageItemID &recordID);
    bool StepsPast(const TMRVCursor &cursor, const TMRVTableData &table) const;
    void Forget() { FValid = false; }
    bool Noted() const { return FValid; }

private:
    bool FValid = false;
    const TMRVTableData *FTable = nullptr;
    const TMRVExpression *FFilter = nullptr;
    TMRVPageItemID FRecordID;
    Integer FTableState = 0;
};
// The record an ordered, restricted view last read at its current record ID (the key it stood on).
// When another session deletes that record, no index holds its key any more: the next step goes on
// from this copy, so that a loop through the view meets each remaining record once.
class TMRVStepRecord {
public:
    void Note(const Byte *record, Integer size, const TMRVPageItemID &recordID);
    void Forget() { FNoted = false; }
    // Whether the copy is of recordID's record, in a layout of size bytes.
    bool Holds(const TMRVPageItemID &recordID, Integer size) const {
        return FNoted && FRecordID == recordID && static_cast<Integer>(FRecord.size()) == size;
    }
    const Byte *Record() const { return FRecord.data(); }
    const TMRVPageItemID &RecordID() const { return FRecordID; }

private:
    std::vector<Byte> FRecord;
    TMRVPageItemID FRecordID;
    bool FNoted = false;
};
class TMRVScanWalk;
class TMRVRecordBitmap;
class TMRVRecordBatch;
class TMRVStream;
class TMRVTableData;
class TStringList;

// ---------------------------------------------------------------------------------------------
// Session

class TMRVSessionNamedObject {
public:
    explicit TMRVSessionNamedObject(const AnsiString &name); // ObjectID -1, name cut to 255
    explicit TMRVSessionNamedObject(Integer id);             // empty name
    virtual ~TMRVSessionNamedObject() = default;

    Integer ObjectID = -1;
    AnsiString ObjectName;
};

class TMRVSessionNamedObjectSequenceValue : public TMRVSessionNamedObject {
public:
    TMRVSessionNamedObjectSequenceValue(Integer id, Int64 value)
        : TMRVSessionNamedObject(id), SequenceValue(value) {}

    Int64 SequenceValue;
};

class TMRVBaseSession {
public:
    TMRVBaseSession() = default;
    virtual ~TMRVBaseSession();
    TMRVBaseSession(const TMRVBaseSession &) = delete;
    TMRVBaseSession &operator=(const TMRVBaseSession &) = delete;

    // Slots 0..16 (9..12 concrete).
    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool value) = 0;
    virtual bool GetSuppressDBHeaderErrors() = 0;
    virtual void SetSuppressDBHeaderErrors(bool value) = 0;
    // What the database file's header says wrong of the file, one line each, for a repair's log;
    // empty when nothing, or for a database that is no file.
    virtual AnsiString DescribeHeaderDamage() { return AnsiString(); }
    // A repair's first step on a database file: its free-space maps made anew from its pages, so that
    // a damaged map decides nothing the repair reads or reuses; the log's lines of what was wrong.
    virtual AnsiString RebuildFreeSpaceMaps() { return AnsiString(); }
    virtual void CreateDatabase() = 0;
    virtual void DeleteDatabase() = 0;
    virtual void RenameDatabase(const AnsiString &newName) = 0;
    virtual void GetTablesList(TStringList &list) = 0;
    virtual bool TableExists(const AnsiString &tableName) = 0;
    // Takes ownership; an object with obj's ObjectID (or, for -1, obj's name) is freed first.
    virtual void SetObject(std::unique_ptr<TMRVSessionNamedObject> obj);
    virtual TMRVSessionNamedObject *GetObjectByName(const AnsiString &name);
    virtual TMRVSessionNamedObject *GetObjectByID(Integer id);
    virtual void DeleteObject(Integer id);
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    AnsiString DatabaseName; // "MEMORY" / "TEMP" select the in-memory / temporary database
    AnsiString DatabaseFileName;
    Integer SessionID = -1; // set by the database data on connect
    bool InTransaction = false;
    bool ReadOnly = false;
    bool Exclusive = false;
    std::vector<std::unique_ptr<TMRVSessionNamedObject>> NamedObjects; // insertion order
    Cardinal MaxConnections = 0;
    bool MultiUser = false;
    AnsiString SessionName;
};

// ---------------------------------------------------------------------------------------------
// Cursor

// Decides for the owning dataset whether a record (in-memory record + 6-byte ID) is visible.
using TMRVRecordFilterCallback = std::function<bool(Byte *recordBuffer, TDataSet *dataset)>;

// Result codes of the record operations (EngineResultCode).
constexpr Integer MRVResultConstraintFailed = -8;

class TMRVCursor : public TMRVExprCursor {
public:
    TMRVCursor();
    ~TMRVCursor() override;
    TMRVCursor(const TMRVCursor &) = delete;
    TMRVCursor &operator=(const TMRVCursor &) = delete;

    // Slots 0..45 (11, 12 and 20 concrete here).
    virtual void CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                             TMRVConstraintDefs &constraintDefs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const AnsiString &newName) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void OpenTableByFieldDefs(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                      TMRVConstraintDefs &constraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;
    virtual void UnlockTableData() = 0;
    virtual bool LockTable(TMRVLockType lockType, Integer retries, Integer delayMs, bool flag) = 0;
    virtual bool UnlockTable(TMRVLockType lockType, bool flag) = 0;
    // A read lock (one try) for a read that fetches few pages and runs no long work while it is held;
    // where tables are shared between processes it may cost fewer system calls than LockTable's.
    virtual bool LockTableForShortRead() { return LockTable(ltS, 1, 0, true); }
    virtual void RenameField(const AnsiString &oldName, const AnsiString &newName);
    virtual TMRVIndexDefs &GetIndexDefs();
    virtual void AddIndex(TMRVIndexDef &def) = 0;
    virtual void DeleteIndex(const AnsiString &name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                         const std::vector<AnsiString> &directions,
                                         const std::vector<AnsiString> &cases, bool &created) = 0;
    virtual bool IndexExists(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                             const std::vector<AnsiString> &cases) = 0;
    virtual void CopyFieldValue(Integer fieldNo, bool isTableField, Integer destFieldNo,
                                TMRVCursor *dest) = 0;
    // Checks the field numbers as CopyFieldValue does (raising as it raises) and tells whether the
    // field is stored in dest's visible field destFieldNo alike; if so, copy says how to copy it.
    bool PrepareDirectFieldCopy(Integer fieldNo, bool isTableField, Integer destFieldNo,
                                const TMRVCursor &dest, TMRVDirectFieldCopy &copy) const;
    virtual void InternalInitRecord(Byte *buffer, bool applyDefaults) = 0;
    // Gives the buffer back to the memory manager and sets it to nil (implementations first let
    // the table data clear BLOB caches held in it).
    virtual void FreeRecordBuffer(Byte *&buffer);
    // What FreeRecordBuffer does before the memory goes (nothing here), for a buffer kept for reuse.
    virtual void ReleaseRecordBufferContent(Byte * /*buffer*/) {}
    virtual Int64 GetRecordCount() = 0;
    virtual TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) = 0;
    // The next steps of mode read a batch at a time (TMRVTableData::GetRecordBatch), for a cursor that
    // TMRVRecordBatch::Suits; false, with nothing read, where the cursor only steps one by one.
    virtual bool GetRecordBatch(TMRVGetRecordMode /*mode*/, TMRVRecordBatch & /*batch*/) { return false; }
    virtual void SetRecNo(Int64 recNo) = 0;
    virtual Int64 GetRecNo() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool flag) = 0;
    virtual void InternalPost(bool isInsert) = 0;
    virtual void InternalDelete() = 0;
    virtual void ApplyDistinct(const std::vector<AnsiString> &fields,
                               const std::vector<AnsiString> &directions,
                               const std::vector<AnsiString> &cases) = 0;
    virtual void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                        bool partialKey) = 0;
    virtual bool FindKey(TMRVSearchCondition searchCondition) = 0;
    virtual bool IsAnyRecordMatchCondition(const AnsiString &field, TMRVDataOperator op,
                                           const TMRVVariant &value) = 0;
    // The stream stays owned by the cursor (BLOBStreams).
    virtual TMRVStream *InternalCreateBlobStream(bool inserting, bool editing, Integer fieldNo,
                                                 TMRVBLOBOpenMode mode, bool browsing) = 0;
    virtual void InternalCloseBLOB(Integer fieldNo) = 0;
    virtual void ClearBLOBStreams(bool onlyWritable) = 0;
    virtual Int64 LastAutoincValue(Integer fieldNo) = 0;
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    virtual void CancelBatchUpdate() = 0;
    virtual bool CheckConstraints(bool isInsert) = 0;

    // Concrete operations.
    void SetIndexName(const AnsiString &name);
    // Visible field numbers (10005 / 10006 beyond them); see the free routines in Mrvbaseengine_database.h.
    bool GetFieldData(Integer fieldNo, void *dest, const Byte *buffer) const;
    void SetFieldData(Integer fieldNo, const void *source, Byte *buffer);
    void ClearStringFieldsGarbage(Byte *buffer) const;
    void GetFieldValue(TMRVVariant &value, Integer fieldNo, bool isTableField) const;
    // buffer nil: CurrentRecordBuffer.
    void SetFieldValue(const TMRVVariant &value, Integer fieldNo, bool isTableField, Byte *buffer = nullptr);
    Byte *AllocateRecordBuffer() const;
    Byte *AllocateKeyRecordBuffer() const;
    void InternalInitKeyBuffer(Byte *keyBuffer);
    // An 8-byte block {IsBOF, IsEOF, page int32, item uint16} from the memory manager.
    Byte *SavePosition() const;
    void RestorePosition(const Byte *position);
    void FreePosition(Byte *&position) const;
    void DisableRecordBitmap();
    void ApplyProjection(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &aliases);
    bool IsIndexApplied() const { return IndexID != -1; }
    bool IsDistinctApplied() const { return DistinctFieldCount > 0; }
    bool IsFilterApplied() const {
        return FilterExpression != nullptr || RecordFilterCallback != nullptr ||
               SQLFilterExpression != nullptr;
    }
    // Whether a filter runs subqueries that depend on the outer row as it tests records.
    bool FiltersRunCorrelatedSubqueries() const {
        return FFilterRunsCorrelatedSubqueries || FSQLFilterRunsCorrelatedSubqueries;
    }
    // Whether testing a record may run code that makes, opens and closes components, under the
    // database data's lock: such a filter, or the dataset's record-filter event. The cursor's table
    // data lock (LockTableData) then takes the locks that go before that one first.
    bool TestsRunComponentCode() const { return FiltersRunCorrelatedSubqueries() || RecordFilterCallback; }
    // Puts the dataset's filter in place of the one before (nil: none).
    void SetFilterExpression(std::unique_ptr<TMRVExpression> expression);
    bool IsRangeApplied() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }
    void ResetRange();
    // The keys are borrowed.
    void ApplyRange(Byte *startKey, Byte *endKey, Integer startKeyFieldCount, Integer endKeyFieldCount,
                    bool startExclusive, bool endExclusive);
    // The expression is borrowed; a non-nil one is bound to this cursor.
    void SetSQLFilter(TMRVExpression *expression, TMRVExprAO *op, TMRVCursor *cursor);
    // A new run under the filter already set and bound here (its constants perhaps new).
    void RestartSQLFilter();
    // Recomputes FirstFieldOffset, RecordDataSize, RecordIDOffset, KeyBufferSize, RecordBufferSize
    // and RecordCompareSize from TableFieldDefs (for InternalInitFieldDefs implementations).
    void RecalcRecordSizes();
    // What InternalInitFieldDefs does with the table's definitions: TableFieldDefs becomes a copy
    // (offsets recomputed, TableFieldNo set), the sizes follow, the visible fields become a copy
    // unless IsProjected, and ConstraintDefs a copy of the constraints.
    void InitFieldDefsFrom(const TMRVFieldDefs &tableFields, const TMRVConstraintDefs &constraints);

    // The expression seam: fields by name, buffers, key values.
    bool FindExprField(const AnsiString &name, TMRVExprFieldInfo &info) const override;
    Byte *GetCurrentRecordBuffer() const override { return CurrentRecordBuffer; }
    void SetCurrentRecordBuffer(Byte *buffer) override { CurrentRecordBuffer = buffer; }
    Integer GetRecordBufferSize() const override { return RecordBufferSize; }
    void SetExprFieldValue(const TMRVVariant &value, Integer fieldNo, Byte *buffer) override {
        SetFieldValue(value, fieldNo, true, buffer);
    }

    bool IsProjected = false;
    AnsiString TableName;
    AnsiString IndexName;
    Integer IndexID = -1;
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    TMRVBaseSession *Session = nullptr; // borrowed
    bool IsOpen = false;
    Byte *CurrentRecordBuffer = nullptr;  // memory manager block; owner: the implementation
    Byte *DistinctRecordBuffer = nullptr; // while stepping in a distinct view
    Byte *OldRecordBuffer = nullptr;
    // Set by a post whose record was read under the table data's lock held ever since (a single-user
    // table): the record of CurrentRecordID is known to be stored, so the update need not look first.
    bool RecordKnownStored = false;
    // Set for the rows of a statement that holds the table data's lock (LockTableData) over them on a
    // single-user file or an in-process table (TMRVDataSet::TStatementChanges): the edit, the post and
    // the table data's record update trust that hold and take neither that lock nor the database
    // data's again (docs/threads.md, "Paths that trust a hold"). Never set on a multi-user file.
    bool StatementHoldsLock = false;
    TMRVConstraintDefs ConstraintDefs;
    TMRVFieldDefs TableFieldDefs;
    TMRVFieldDefs FieldDefs; // visible fields; TableFieldNo gives the table field
    TMRVIndexDefs IndexDefs;
    std::vector<std::unique_ptr<TMRVStream>> BLOBStreams;
    std::unique_ptr<TMRVRecordBitmap> RecordBitmap;
    TMRVIndexPositionCacheHolder IndexPositionCache = MakeEmptyIndexPositionCacheHolder();
    bool HoldsOpenLock = false;
    bool IsBatchUpdate = false;
    bool TempDataInMemory = false;
    bool RepairMode = false;
    Integer ResultCode = 0;
    AnsiString ResultMessage;
    bool CreateIfMissing = false;
    Integer RecordBufferSize = 0;  // RecordDataSize + 7
    Integer RecordCompareSize = 0; // bytes of the delete conflict check
    Integer KeyBufferSize = 0;     // RecordDataSize + 6
    Integer RecordDataSize = 0;
    Integer KeyFieldCount = 0;
    Integer FirstFieldOffset = 0;
    Integer RecordIDOffset = 0;
    std::unique_ptr<TMRVExpression> FilterExpression;
    TMRVExpression *SQLFilterExpression = nullptr; // borrowed
    Byte *KeyBuffer = nullptr;
    Byte *RangeStartKey = nullptr; // borrowed
    Byte *RangeEndKey = nullptr;   // borrowed
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    Integer RangeStartKeyFieldCount = 0;
    Integer RangeEndKeyFieldCount = 0;
    Integer DistinctFieldCount = 0;
    TMRVPageItemID CurrentRecordID;
    bool IsBOF = false;
    bool IsEOF = false;
    TMRVRecordFilterCallback RecordFilterCallback;
    TDataSet *FilterDataSet = nullptr;
    TMRVTableData *TableData = nullptr; // borrowed
    // The database data of TableData, set when the table data takes the cursor in: its lock guards
    // Stale, and it outlives a table data that a change of structure frees.
    TMRVDatabaseData *TableDatabaseData = nullptr; // borrowed
    // Set under that lock by a change of structure that took this idle cursor off its table data:
    // TableData may be gone, and the cursor's owner only closes it (TMRVTableData::ReleaseIdleCursors).
    bool Stale = false;
    // Plans of repeated look-ups, each kept for the next look-up of its shape: Locate's for the
    // expression LookupExpression alone (borrowed; set by the implementation), FindKey's for the
    // key search. Dropped whenever the view changes, checked against the rest on every use.
    TMRVExpression *LookupExpression = nullptr;
    // Whether Locate copies the record it finds into CurrentRecordBuffer; off for a caller that
    // reads the found record itself at once.
    bool LocateCopiesRecord = true;
    std::unique_ptr<TMRVLookupPlan> LocatePlan;
    std::unique_ptr<TMRVLookupPlan> FindKeyPlan;
    // The plans of the forward steps through a view under an SQL filter that looks one record up by
    // a unique key: from the edge (the first row) and from the current record (the step past it).
    // They outlive the filter being set again (a kept statement's next run, with new constants).
    std::unique_ptr<TMRVLookupPlan> FirstStepPlan;
    std::unique_ptr<TMRVLookupPlan> NextStepPlan;
    // The record the first step's unique key look-up found.
    TMRVUniqueStepMatch UniqueStepMatch;
    // The record this cursor last read in an ordered, restricted view (TMRVTableData::GetRecordBuffer).
    TMRVStepRecord StepRecord;
    // Counts the changes of the view (range, filters, index, distinct setting, the SQL filter's
    // constants): each forgets the lookup plans. Records read ahead stand only while it stands.
    Int64 ViewChanges = 0;
    // The walk through a restricted view in table order that the next step goes on with (see
    // TMRVScanWalk); dropped with the plans, and by the table on a rollback or emptying.
    std::unique_ptr<TMRVScanWalk> ScanWalk;
    void ForgetLookupPlans();

protected:
    bool FFilterRunsCorrelatedSubqueries = false;
    bool FSQLFilterRunsCorrelatedSubqueries = false;
    TMRVFieldDef *VisibleFieldDef(Integer fieldNo, Integer errorCode) const;
    Integer TableFieldNoOf(Integer fieldNo, bool isTableField, Integer tableCode, Integer visibleCode) const;
};

// Holds a cursor's table data lock (LockTableData) for one scope.
using TMRVCursorDataLock =
    TMRVScopedLock<TMRVCursor, &TMRVCursor::LockTableData, &TMRVCursor::UnlockTableData>;

// The session a cursor works in; the system session for no cursor or a cursor of no session.
inline Integer SessionOf(const TMRVCursor *cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionID : SystemSessionID;
}
