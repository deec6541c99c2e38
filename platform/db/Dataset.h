// TDataSet: the dataset base class. It keeps the state machine (inactive, browse, edit, insert and the
// temporary states), a ring of record buffers that a descendant allocates and fills, navigation,
// bookmarks, editing with its events, the filter properties, the field objects and the data sources
// that show the dataset. A descendant implements the abstract record-buffer operations on its own
// storage; it must Close itself in its destructor (the base cannot reach it any more by then).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"
#include "Fielddefs.h"
#include "Fields.h"
#include "Variants.h"

class TDataLink;
class TDataSource;
class TStream;

using TDataSetNotifyEvent = std::function<void(TDataSet *dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet *dataSet, EDatabaseError &error, TDataAction &action)>;
using TFilterRecordEvent = std::function<void(TDataSet *dataSet, bool &accept)>;

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent *owner = nullptr);
    ~TDataSet() override;

    // --- opening and closing -------------------------------------------------------------------
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return FState != dsInactive; }
    // Opening: BeforeOpen, OpenCursor, the first records fetched, browse state, AfterOpen, and
    // AfterScroll when there is a record. Closing: BeforeClose, inactive, CloseCursor, AfterClose.
    // A pending edit is dropped, not posted. While loading, only the wanted value is remembered.
    virtual void SetActive(bool value);
    // Opens a dataset whose Active was set while it was loading.
    void Loaded() override;
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }
    bool CanModify() { return GetCanModify(); }
    // True while the field objects were made from the field definitions at open.
    bool DefaultFields() const { return FDefaultFields; }
    // Calculated fields are computed for every record read (else only in the calc-fields state).
    bool AutoCalcFields = true;
    void CheckActive() const;
    void CheckInactive() const;

    // --- navigation (each ends a pending edit first: posted when modified, else cancelled) --------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to Distance records; answers how many it moved.
    Integer MoveBy(Integer distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    // No current record (nothing passes the filter).
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    Integer RecNo() { return GetRecNo(); }
    virtual void SetRecNo(Integer value);
    Integer RecordCount() { return GetRecordCount(); }
    void Refresh();
    // Fetches the records around the cursor again. rmExact: the cursor's record must still be there
    // ("Record not found" otherwise); rmCenter: it comes to the middle of the buffers.
    void Resync(TResyncMode mode);
    // Puts the descendant's cursor on the active record.
    void UpdateCursorPos();
    // Forgets where the descendant's cursor is.
    void CursorPosChanged() { FCurrentRecord = -1; }

    // --- editing ------------------------------------------------------------------------------
    void Insert();
    void Append();
    // On an empty dataset starts an append; nothing while editing or inserting.
    void Edit();
    virtual void Post();
    virtual void Cancel();
    // Deletes the current record (also from edit state); in insert state cancels instead.
    void Delete();
    // Inserts or appends a record with the given values (empty variants leave a field as it is,
    // nulls clear it) and posts it at once through InternalAddRecord.
    void InsertRecord(const std::vector<Variant> &values);
    void AppendRecord(const std::vector<Variant> &values);
    // Posts a pending edit when it changed something, else cancels it; posts a pending key.
    void CheckBrowseMode();
    // Lets the controls write their pending values into the fields.
    void UpdateRecord();
    void ClearFields();

    // --- bookmarks ----------------------------------------------------------------------------
    Integer BookmarkSize() const { return FBookmarkSize; }
    // The current record's bookmark; empty without a current record.
    TBookmark GetBookmark();
    // Ends a pending edit, moves to the record and fires the scroll events. A bookmark of another
    // size, or of a record that is gone, raises EDatabaseError.
    void GotoBookmark(const TBookmark &bookmark);
    void FreeBookmark(TBookmark &bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark &bookmark);
    // -1, 0 or 1 by position; the default compares the bytes (empty bookmarks first).
    virtual Integer CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2);

    // --- fields -------------------------------------------------------------------------------
    TFields &Fields() { return FFields; }
    const TFields &Fields() const { return FFields; }
    Integer FieldCount() const { return FFields.Count(); }
    TFieldDefs &FieldDefs() { return FFieldDefs; }
    // "Field 'x' not found" for a name the dataset lacks.
    TField *FieldByName(const AnsiString &name) const { return FFields.FieldByName(name); }
    TField *FindField(const AnsiString &name) const { return FFields.FindField(name); }
    TField *FieldByNumber(Integer fieldNo) const { return FFields.FieldByNumber(fieldNo); }
    // The fields of a ';'-separated list, in its order ("Field 'x' not found" for a missing one).
    std::vector<TField *> GetFieldList(const AnsiString &fieldNames) const;
    std::vector<AnsiString> GetFieldNames();
    // One name: the field's value; several: a variant array of their values.
    Variant FieldValues(const AnsiString &fieldNames) const;
    void SetFieldValues(const AnsiString &fieldNames, const Variant &values);
    // Takes a persistent field (made by the program before the dataset opens).
    TField *AddField(std::unique_ptr<TField> field) { return FFields.Add(std::move(field)); }

    // Record data exchange with the field objects (native buffer form; see TField::DataSize).
    // Without a value the answer is false. The default has no data.
    virtual bool GetFieldData(TField *field, void *buffer);
    bool GetFieldData(TField *field, void *buffer, bool nativeFormat);
    virtual void SetFieldData(TField *field, const void *buffer) = 0;
    void SetFieldData(TField *field, const void *buffer, bool nativeFormat);
    // Converts between a field's own form and its native buffer form: date (int32 day number, day 1
    // = 1 January of year 1), time (int32 ms), date-time (double ms since day 0 of that numbering),
    // wide string (WideString <-> zero-terminated UTF-16 of at most Size characters); other types
    // are copied.
    virtual void DataConvert(TField *field, const void *source, void *dest, bool toNative);
    // The default raises "Capability not supported".
    virtual std::unique_ptr<TStream> CreateBlobStream(TField *field, TBlobStreamMode mode);
    virtual void CloseBlob(TField *field);
    // Reads the current record into Buffer; false when there is none.
    virtual bool GetCurrentRecord(TRecordBuffer buffer);
    virtual bool GetIsIndexField(TField *field);
    // Refreshes the index definitions of a descendant that has them.
    virtual void UpdateIndexDefs() {}
    // Reads the field definitions: from the open cursor, else through an information-only open.
    void InitFieldDefs();
    Integer CalcFieldsSize() const { return FCalcFieldsSize; }

    // --- filter -------------------------------------------------------------------------------
    const AnsiString &Filter() const { return FFilterText; }
    void SetFilter(const AnsiString &text) { SetFilterText(text); }
    bool Filtered() const { return FFiltered; }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    const TFilterRecordEvent &OnFilterRecord() const { return FOnFilterRecord; }
    // The defaults only store the value; a descendant applies it.
    virtual void SetFilterText(const AnsiString &value);
    virtual void SetFiltered(bool value);
    virtual void SetFilterOptions(TFilterOptions value);
    virtual void SetOnFilterRecord(const TFilterRecordEvent &value);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }

    // --- searching (the defaults raise "Capability not supported") -----------------------------
    virtual bool Locate(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options);
    virtual Variant Lookup(const AnsiString &keyFields, const Variant &keyValues,
                           const AnsiString &resultFields);

    // --- controls -----------------------------------------------------------------------------
    // Nests: data sources hear nothing until the last EnableControls, which sends one change.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    // The master data source of a detail dataset; none by default.
    virtual TDataSource *GetDataSource() { return nullptr; }
    // True when DataSource shows this dataset or a master chain from it leads here.
    bool IsLinkedTo(TDataSource *dataSource);

    // --- events -------------------------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

protected:
    // --- the record-buffer operations a descendant implements -----------------------------------
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer &buffer) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, void *data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void *data) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    // Reads the record at, after or before the cursor into Buffer and moves the cursor there.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
    virtual Word GetRecordSize() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalClose() = 0;
    virtual void InternalDelete() = 0;
    // Cursor before the first / after the last record.
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const void *bookmark) = 0;
    virtual void InternalHandleException() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual bool IsCursorOpen() = 0;

    // --- overridable steps with defaults ------------------------------------------------------
    // Checks the required fields.
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    // InternalInitRecord, then ClearCalcFields, then the inserted flag.
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer /*buffer*/) {}
    // InfoQuery: only the field definitions are read.
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual bool FindRecord(bool /*restart*/, bool /*goForward*/) { return false; }
    virtual bool GetCanModify() { return true; }
    virtual Integer GetRecordCount() { return -1; }
    virtual Integer GetRecNo() { return -1; }
    virtual void DoOnNewRecord();
    virtual void DataEvent(TDataEvent event, std::intptr_t info);
    virtual void CreateFields();
    virtual void BindFields(bool binding);
    virtual void DestroyFields();
    // Runs OnCalcFields (and the lookup fields) on Buffer in the calc-fields state.
    virtual void GetCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);

    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
    virtual void DoAfterRefresh() { Fire(AfterRefresh); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }

    // --- helpers for descendants --------------------------------------------------------------
    TRecordBuffer ActiveBuffer() const;
    // The buffer whose calculated fields are being computed.
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    // The spare buffer after the used ones.
    TRecordBuffer TempBuffer() const;
    Integer BufferCount() const { return FBufferCount; }
    Integer ActiveRecord() const { return FActiveRecord; }
    Integer CurrentRecord() const { return FCurrentRecord; }
    Integer BufferedRecordCount() const { return FRecordCount; }
    TRecordBuffer Buffers(Integer index) const;
    void SetState(TDataSetState value);
    // Enters a temporary state (filter, calc-fields, set-key, old-value ...) with the data sources
    // silenced; RestoreState goes back.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { FModified = value; }
    void SetFound(bool value) { FFound = value; }
    void SetBookmarkSize(Integer value) { FBookmarkSize = value; }
    void SetDefaultFields(bool value) { FDefaultFields = value; }
    void CheckCanModify();
    void CheckRequiredFields();
    // On: the fields CheckRequiredFields looks at (required data fields that may be written) are
    // picked now, for a run of posts through which the fields and their settings stay as they are;
    // each post then only asks those whether they are null. Off: every post looks at every field.
    void SettleRequiredFields(bool on);
    // Clears the buffer ring (no record, at both ends).
    void ClearBuffers();
    // The buffer ring holds one record, the active one, at neither end.
    void ActivateBuffers();
    void SetCurrentRecord(Integer index);
    // Runs Operation after positioning the cursor; an EDatabaseError goes to ErrorEvent, which may
    // ask for a retry.
    void CheckOperation(const std::function<void()> &operation, const TDataSetErrorEvent &errorEvent);
    void UpdateBufferCount();

private:
    friend class TField;
    friend class TDataLink;
    friend class TDataSource;

    void Fire(const TDataSetNotifyEvent &event) {
        if (event)
            event(this);
    }
    void DoInternalOpen();
    void SetBufListSize(Integer value);
    void SetBufferCount(Integer value);
    void MoveBuffer(Integer curIndex, Integer newIndex);
    bool GetNextRecord();
    bool GetPriorRecord();
    Integer GetNextRecords();
    Integer GetPriorRecords();
    void BeginInsertAppend();
    void EndInsertAppend();
    void AddRecord(const std::vector<Variant> &values, bool append);
    void SetFields(const std::vector<Variant> &values);
    void UpdateCalcFields(TField *field);
    void CalcLookupValue(TField *field);
    void AddDataSource(TDataSource *dataSource);
    void RemoveDataSource(TDataSource *dataSource);
    void SetActiveRecord(Integer value);
    static bool MustBeFilled(const TField &field) {
        return field.Required() && !field.ReadOnly() && field.FieldKind() == fkData;
    }

    TDataSetState FState = dsInactive;
    // SettleRequiredFields' pick, while it is on.
    bool FRequiredFieldsSettled = false;
    std::vector<TField *> FSettledRequiredFields; // borrowed
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    Integer FDisableCount = 0;
    bool FModified = false;
    bool FFound = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FDefaultFields = false;
    bool FInternalOpenComplete = false;
    bool FStreamedActive = false;
    Integer FBookmarkSize = 0;
    Integer FCalcFieldsSize = 0;

    // The ring: FBuffers[0 .. FRecordCount-1] hold records, FBuffers[FBufferCount] is the spare.
    std::vector<TRecordBuffer> FBuffers;
    Integer FBufferCount = 0;
    Integer FRecordCount = 0;
    Integer FActiveRecord = 0;
    Integer FCurrentRecord = -1; // the buffer the descendant's cursor stands on; -1 unknown
    TRecordBuffer FCalcBuffer = nullptr;

    AnsiString FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;

    TFieldDefs FFieldDefs;
    TFields FFields;
    std::vector<TDataSource *> FDataSources; // borrowed; each source detaches itself
};
