// TMRVDataSet: the engine's descendant of the dataset base class. It binds a dataset to a session
// and a database component and implements the abstract record-buffer operations on one engine
// cursor: record buffers, navigation and bookmarks, editing with the cursor's result codes, field
// data, filters, Locate and Lookup, index, range and distinct state and the six key buffers.
// TMRVBLOBStream is the stream through which the dataset's BLOB fields read and write.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <vector>

#include "Dataset.h"
#include "Indexdefs.h"
#include "Mrvbase.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvmain_advdefs.h"
#include "Mrvmain_definitionstamp.h"
#include "Mrvmain_progress.h"
#include "Mrvstreams.h"
#include "Mrvtypes.h"

class TMRVCursor;
class TMRVLocalCursor;
class TMRVDatabase;
class TMRVExpression;
class TMRVExprAO;
class TMRVLocalSession;
class TMRVSession;
class TMRVStream;
class TMRVVariant;
class TMRVBLOBStream;
class TStringList;

enum TMRVKeyIndex : Byte { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
constexpr int MRVKeyIndexCount = 6;

// Record buffer layout after the record data: the 6-byte record ID, the bookmark flag byte, then the
// calculated-field area.
constexpr Integer MRVBookmarkSize = 7;

// Frees an owned cursor; a borrowed one (a query's result cursor, which the SQL processor owns) is
// only forgotten.
struct TMRVCursorRelease {
    bool Owned = true;
    TMRVCursorRelease() = default;
    explicit TMRVCursorRelease(bool owned) : Owned(owned) {}
    template <class T> TMRVCursorRelease(std::default_delete<T>) {}
    void operator()(TMRVCursor *cursor) const {
        if (Owned)
            std::default_delete<TMRVCursor>()(cursor);
    }
};
// A dataset's cursor, owned or borrowed.
using TMRVCursorHandle = std::unique_ptr<TMRVCursor, TMRVCursorRelease>;

class TMRVDataSet : public TDataSet {
public:
    explicit TMRVDataSet(TComponent *owner = nullptr);
    ~TMRVDataSet() override;

    // --- binding ---------------------------------------------------------------------------------
    AnsiString CurrentVersion() const;
    const AnsiString &DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const AnsiString &value);
    const AnsiString &SessionName() const { return FSessionName; }
    void SetSessionName(const AnsiString &value);
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    TMRVDatabase *Database() const { return FDatabase; }
    TMRVDatabase *OpenDatabase();
    void CloseDatabase(TMRVDatabase *database);
    TMRVLocalSession *GetDBHandle() const;
    TMRVSession *GetDBSession() const;
    void GetDatabaseNameList(TStringList &strings);
    // Stores the session name without checks (an automatic-name session hands its name on).
    void SetSessionNameDirect(const AnsiString &value) { FSessionName = value; }
    bool StoreDefs = false;

    // Narrows the open dataset to the named fields under the aliases (the cursor is kept).
    void ApplyProjection(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &aliases);
    virtual void Disconnect() { Close(); }
    virtual void SetDBFlag(Integer flag, bool value);
    bool DBFlag(Integer flag) const {
        return flag >= 0 && flag < 16 && FDBFlags.test(static_cast<std::size_t>(flag));
    }

    // --- cursor, definitions ---------------------------------------------------------------------
    TMRVCursor *Cursor() const { return FCursor.get(); }
    // A cursor that the next open takes instead of making one.
    void SetKeptCursor(TMRVCursorHandle cursor);
    TIndexDefs &IndexDefs() { return FIndexDefs; }
    void SetIndexDefs(const TIndexDefs &value) { FIndexDefs.Assign(&value); }
    TMRVFieldDefs EngineFieldDefs;
    TMRVIndexDefs EngineIndexDefs;
    TMRVConstraintDefs EngineConstraintDefs;
    TMRVAdvFieldDefs AdvFieldDefs;
    TMRVAdvFieldDefs RestructureFieldDefs;
    TMRVAdvIndexDefs AdvIndexDefs;
    TMRVAdvIndexDefs RestructureIndexDefs;

    // --- field values for the SQL processor and record copies --------------------------------------
    void GetFieldValue(TMRVVariant &value, Integer fieldNo, bool byTableField);
    void SetFieldValue(const TMRVVariant &value, Integer fieldIndex, bool byTableField);
    void CopyFieldValue(Integer fieldNo, bool byTableField, Integer sourceFieldNo, TMRVDataSet *source);
    // The engine-side BLOB stream of a field of the active record (nil when the cursor gives none).
    TMRVStream *InternalCreateBlobStream(TField *field, TBlobStreamMode mode);
    void SetSQLFilter(TMRVExpression *expression, TMRVExprAO *op, TMRVCursor *sourceCursor);

    // --- changes of a statement that has found its rows ------------------------------------------
    // A statement changes its rows one by one through a component of its own, by record ID, with the
    // checks, locks and errors of Edit, Post, Cancel and Delete but without their events, the records
    // around each row or a resync after it. The component's record window no longer shows the table
    // afterwards: it is closed or refreshed before anything else reads it.
    // The active buffer takes the stored record of recordID (copy, when given, RecordBufferSize bytes
    // of it), and the window holds that record even if the component was opened on an empty table;
    // "Record not found" when it is gone.
    void LoadRecordByID(const TMRVPageItemID &recordID, Byte *copy = nullptr);
    // Edit of the loaded record, assign (which sets its fields) and Post; Cancel when any step fails.
    // REQUIRES: the caller holds the table data's lock (LockTableData) from the load on, so that the
    // post may take the loaded record as the stored one.
    void ChangeLoadedRecord(const std::function<void()> &assign);
    // Delete of the loaded record. REQUIRES: as ChangeLoadedRecord.
    void DeleteLoadedRecord();
    // Held while a statement changes its rows through the open component: what stays fixed for the
    // component's cursor (whether its layout has BLOB fields whose caches a kept buffer must let go,
    // the local cursor behind it) is settled once, not at every row's edit and post. It holds the
    // table data's lock for its life, and each LoadRecordByID meanwhile reads the record under that
    // hold (with the same session view, page checks and answers) instead of taking the lock again, as
    // do the row's edit, post and record update (TMRVCursor::StatementHoldsLock); a shared file's read
    // and change still go through their multi-user brackets. The post's required fields are picked
    // once (TDataSet::SettleRequiredFields).
    class TStatementChanges {
    public:
        explicit TStatementChanges(TMRVDataSet &dataSet);
        ~TStatementChanges();
        TStatementChanges(const TStatementChanges &) = delete;
        TStatementChanges &operator=(const TStatementChanges &) = delete;

    private:
        TMRVDataSet &DataSet;
        TMRVLocalCursor *Local;
        TMRVCursorDataLock DataLock;
    };

    // --- record copies ---------------------------------------------------------------------------
    // Copies every record of this dataset into Destination (fields matched by name); the log lists
    // what failed, empty when everything was copied.
    AnsiString CopyRecords(TDataSet *destination);
    // The one record copy: true when every record and field was copied without a problem. Problems
    // are appended to Log; without IgnoreErrors the first one is raised after its log line.
    bool InternalCopyRecords(TDataSet *source, TDataSet *destination, AnsiString &log, bool &continueFlag,
                             bool ignoreErrors, bool matchByObjectId, const TMRVProgressEvent &onProgress,
                             Integer minProgress, Integer maxProgress);

    // --- index, range and distinct state ------------------------------------------------------------
    bool IsIndexApplied() const;
    bool IsRangeApplied() const;
    bool IsDistinctApplied() const;
    bool IsOnFilterRecordApplied() const { return Filtered() && OnFilterRecord() != nullptr; }
    Integer IndexFieldCount() const { return FIndexFieldCount; }
    const std::vector<Integer> &IndexFieldNumbers() const { return FIndexFieldNumbers; }
    Integer KeySize() const { return FKeySize; }

    // --- dataset-base overrides (public in the base) -------------------------------------------------
    void SetActive(bool value) override;
    void Post() override;
    bool GetFieldData(TField *field, void *buffer) override;
    void SetFieldData(TField *field, const void *buffer) override;
    void DataConvert(TField *field, const void *source, void *dest, bool toNative) override;
    std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode) override;
    void CloseBlob(TField *field) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    bool GetIsIndexField(TField *field) override;
    bool BookmarkValid(const TBookmark &bookmark) override;
    // Rows inserted in a run: between two rows the dataset stays in insert mode and the next row is
    // begun in the same buffer, so a stored row costs no re-read of its neighbours. Each row is posted
    // as Post posts it (required fields, the post events and error handler, the cursor's post with its
    // autoincrements, constraints and errors); the insert and scroll events fire for the run's first
    // row only. A table with BLOB fields inserts and posts each row the ordinary way. After a failed
    // post Cancel ends the run; EndInsertRun ends it otherwise.
    // REQUIRES: a run begins outside insert mode.
    void BeginRunRow();
    void PostRunRow();
    void EndInsertRun();
    // Reads the records of the dataset's view (filters, range and order as stepping sees them) one by
    // one into a buffer of its own and hands each to visit with its record ID; the dataset's buffers
    // and position stay as they were. visit answers false to stop. A filtered view in the table's
    // order is read in one pass (TMRVViewReader), other views a batch of steps at a time
    // (TMRVRecordBatch), with the same records in the same order; the record handed to visit may
    // then be the batch's copy, valid until visit returns.
    void ScanRecords(const std::function<bool(const Byte *record, const TMRVPageItemID &id)> &visit);
    // Copies a visible field of a record of source (as ScanRecords hands it) into a visible field of
    // the row being inserted or edited, as CopyFieldValue copies from source's current row.
    void CopyFieldFromRecord(Integer fieldNo, TMRVDataSet &source, Integer sourceFieldNo, const Byte *record);
    // For a run of such copies of one field: checks the field numbers as CopyFieldFromRecord does and
    // tells whether the field is stored alike in both tables; if so, copy.Apply from a record of
    // source (ScanRecords' or source's ActiveRecordData) into ActiveRecordData copies it exactly as
    // CopyFieldFromRecord and CopyFieldValue would while both stay open.
    bool PrepareDirectCopy(Integer fieldNo, TMRVDataSet &source, Integer sourceFieldNo,
                           TMRVDirectFieldCopy &copy);
    // Applies a copy PrepareDirectCopy found alike from source's current record into the row being
    // inserted or edited, as a change of Field: the stored bytes go over without a write check.
    void CopyDirect(const TMRVDirectFieldCopy &copy, TMRVDataSet &source, TField *field);
    // Raises the error that a write of Field's value in the current record would raise: a value an
    // earlier version stored and today's write checks refuse. BLOB and calculated fields pass.
    void CheckStoredValueWritable(TField *field);
    // The record the fields read and write now (the row BeginRunRow began, in a run); nil when none.
    Byte *ActiveRecordData() { return GetActiveRecordBuffer(); }
    Integer CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2) override;
    void SetRecNo(Integer value) override;
    void SetFilterText(const AnsiString &value) override;
    void SetFiltered(bool value) override;
    void SetFilterOptions(TFilterOptions value) override;
    void SetOnFilterRecord(const TFilterRecordEvent &value) override;
    bool Locate(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options) override;
    Variant Lookup(const AnsiString &keyFields, const Variant &keyValues,
                   const AnsiString &resultFields) override;

protected:
    // --- the dataset's own virtual steps ---------------------------------------------------------
    virtual TMRVCursorHandle CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void PrepareCursor() {}
    // A cursor kept by ApplyProjection or a query, handed to the next CreateHandle.
    TMRVCursorHandle TakeKeptCursor();
    bool HasKeptCursor() const { return FKeptCursorHolder != nullptr; }

    // --- record buffers and navigation -------------------------------------------------------------
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void *data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkData(TRecordBuffer buffer, const void *data) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    // GetRecord's answer to the cursor's read into buffer: on grrOK the bookmark and the calculated
    // fields are filled in.
    TGetResult TakeCursorRead(TRecordBuffer buffer, TMRVGetRecordResult read, bool doCheck);
    Word GetRecordSize() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const void *bookmark) override;
    void InternalHandleException() override;
    void InternalInitFieldDefs() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    bool IsCursorOpen() override { return FCursor != nullptr; }
    void InternalPost() override;
    void DoAfterPost() override;
    void DoAfterDelete() override;
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalRefresh() override;
    void InitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    bool FindRecord(bool restart, bool goForward) override;
    bool GetCanModify() override;
    Integer GetRecordCount() override;
    Integer GetRecNo() override;

    // --- helpers for the table ---------------------------------------------------------------------
    TRecordBuffer GetActiveRecordBuffer();
    void ActivateFilters();
    void DeactivateFilters();
    bool InternalFilterRecord(TRecordBuffer buffer);
    bool LocateRecord(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options);
    void GetIndexInfo();
    void SwitchToIndex(const AnsiString &indexName);
    bool ResetCursorRange();
    void AllocKeyBuffers();
    TRecordBuffer InitKeyBuffer(TRecordBuffer buffer);
    void FreeKeyBuffers();
    TRecordBuffer KeyBuffer(TMRVKeyIndex index) const { return FKeyBuffers[index]; }
    void SetCurrentKeyBuffer(TRecordBuffer buffer) { FCurrentKeyBuffer = buffer; }
    TRecordBuffer CurrentKeyBuffer() const { return FCurrentKeyBuffer; }
    Integer RecordDataSize() const;
    Integer CalcFieldsOffset() const { return RecordDataSize() + MRVBookmarkSize; }
    void SetFilterData(const AnsiString &text, TFilterOptions options);
    void CheckDBSessionName();
    void CheckInMemoryDatabaseName();
    // Stores the database name without the setter's checks and event.
    void SetDatabaseNameDirect(const AnsiString &value) {
        FDatabaseName = value;
        CheckInMemoryDatabaseName();
    }

    TMRVDatabase *FDatabase = nullptr; // borrowed while a database flag is set

private:
    friend class TMRVBLOBStream;
    friend class TMRVTable;

    // A scratch record buffer of the cursor, freed on every way out.
    class TScratchBuffer;
    // ScanRecords' one-pass read of a filtered view (TMRVViewReader) into buffer, from before the
    // first record; true when the records that are left are to be stepped through (the view is
    // not read in one pass, or visit changed it), with the cursor on the last record handed out.
    static bool
    ScanViewInOnePass(TMRVCursor &cursor, Byte *buffer,
                      const std::function<bool(const Byte *record, const TMRVPageItemID &id)> &visit);
    // The cursor, or EMRVException "Nil pointer occured" with the code.
    TMRVCursor *NeedCursor(Integer code) const;
    // Frees the old record's buffer and the one kept for the next edit.
    void FreeOldBuffer();
    // After a post: the old record's buffer lets its BLOB caches go and is kept for the next edit,
    // which then takes no new memory (a statement posts row after row).
    void KeepOldBuffer();
    // The kept buffer when it has the cursor's size, cleared as a new one is; nil otherwise.
    TRecordBuffer TakeKeptOldBuffer(const TMRVCursor &cursor);
    void MarkRecordJustRead();
    Integer RecNoOfID(const Byte *recordID);
    bool HasBLOBFields() const;
    // HasBLOBFields at the current run's first row (true outside runs: rows posted the ordinary way).
    bool RunHasBLOBFields = true;
    void StoreWideCell(Byte *slot, const void *text, Integer size);
    // A post or delete on a multi-user table keeps the table's write lock until the dataset has read
    // the record back, so that the re-read takes no read lock of its own; the lock goes before the
    // After event, or with a failure. Outside transactions only, and only when it is had at the first
    // try (else the cursor takes its own as always). A delete's is taken with its record lock when
    // nothing stands in the way.
    void HoldWriteLock(bool forDelete = false);
    void ReleaseWriteLock();

    TMRVCursorHandle FCursor;
    TMRVCursorHandle FKeptCursorHolder;
    // Which definitions RestructureFieldDefs and RestructureIndexDefs were last read from.
    TMRVDefinitionsStamp FDefinitionsRead;
    AnsiString FDatabaseName;
    AnsiString FSessionName;
    bool FInMemory = false;
    bool FReadOnly = false;
    std::bitset<16> FDBFlags;
    TRecordBuffer FFilterBuffer = nullptr;  // borrowed
    TRecordBuffer FOldBuffer = nullptr;     // owned
    TRecordBuffer FKeptOldBuffer = nullptr; // owned; FKeptOldBufferSize bytes
    Integer FKeptOldBufferSize = 0;
    Integer FIndexFieldCount = 0;
    std::vector<Integer> FIndexFieldNumbers;
    Integer FKeySize = 0;
    std::array<TRecordBuffer, MRVKeyIndexCount> FKeyBuffers{}; // owned
    TRecordBuffer FCurrentKeyBuffer = nullptr;                 // borrowed
    TIndexDefs FIndexDefs;
    bool FBlobRefreshing = false;
    bool FWriteLockHeld = false;
    // Set by TStatementChanges for its life.
    bool FStatementChanges = false;
    // Set by LoadRecordByID under TStatementChanges, taken by the change of that row.
    bool FStatementRowLoaded = false;
    bool FStatementBLOBFields = true;
    TMRVLocalCursor *FStatementLocalCursor = nullptr;
};

// Hands an engine-side BLOB stream back to its dataset as the component stream's destruction would,
// and leaves the component stream empty (the cursor closes the streams it holds this way).
void DetachBLOBStreamOwner(TMRVBLOBStream *owner);

class TMRVBLOBStream : public TMRVStream {
public:
    // 10106 "Dataset is in read only mode" for writing on a read-only dataset.
    TMRVBLOBStream(TField *field, TBlobStreamMode mode);
    ~TMRVBLOBStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    void InternalSetSize(Int64 newSize);
    void Truncate() { SetSize(Position()); }
    bool HasEngineStream() const { return FEngineStream != nullptr; }

private:
    friend void DetachBLOBStreamOwner(TMRVBLOBStream *owner);
    void Finish();

    TField *FField = nullptr;
    TMRVDataSet *FDataSet = nullptr;
    TMRVStream *FEngineStream = nullptr; // owned by the cursor's BLOB stream list
};
