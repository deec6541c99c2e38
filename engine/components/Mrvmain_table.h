// TMRVTable: the table component. A TMRVDataSet bound to one table of one database: naming and
// existence, the cursor it opens, the table operations on a closed table (create, delete, empty,
// rename), indexes (choosing, adding, deleting), key search, ranges and the master-detail link.
#pragma once

#include <memory>
#include <vector>

#include "Datasource.h"
#include "Mrvmain_dataset.h"

class TMRVLocalCursor;

class TMRVTable : public TMRVDataSet {
public:
    explicit TMRVTable(TComponent *owner = nullptr);
    ~TMRVTable() override;

    const AnsiString &TableName() const { return FTableName; }
    void SetTableName(const AnsiString &value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value);
    bool DisableTempFiles = false;
    // True when the table exists. False only when it is truly absent: any other failure raises.
    bool Exists();

    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void RenameTable(const AnsiString &newTableName);
    void RenameField(const AnsiString &fieldName, const AnsiString &newFieldName);
    Int64 LastAutoincValue(Integer fieldNo);
    Int64 LastAutoincValue(const AnsiString &fieldName);
    void ValidateAndRepairMostUpdatedAndRecordPageIndex();

    // --- indexes ---------------------------------------------------------------------------------
    AnsiString IndexName() const { return FFieldsIndex ? AnsiString() : FIndexText; }
    void SetIndexName(const AnsiString &value) { SetIndex(value, false); }
    AnsiString IndexFieldNames() const { return FFieldsIndex ? FIndexText : AnsiString(); }
    void SetIndexFieldNames(const AnsiString &value) { SetIndex(value, !value.empty()); }
    void AddIndex(const AnsiString &name, const AnsiString &fields, TIndexOptions options = {},
                  const AnsiString &descFields = {}, const AnsiString &caseInsFields = {});
    void DeleteIndex(const AnsiString &name);
    void DeleteAllIndexes();
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &sortOrders,
                                 const std::vector<AnsiString> &caseModes, bool &created);
    bool IndexExists(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &sortOrders,
                     const std::vector<AnsiString> &caseModes);
    void ApplyDistinct(const std::vector<AnsiString> &fieldNames, const std::vector<AnsiString> &sortOrders,
                       const std::vector<AnsiString> &caseModes);
    void ApplyDistinct(TMRVDataSet *source);
    void UpdateIndexDefs() override;

    // --- key search and ranges ------------------------------------------------------------------
    void SetKey() { SetKeyBuffer(kiLookup, true); }
    void EditKey() { SetKeyBuffer(kiLookup, false); }
    void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
    void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
    void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
    void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
    bool KeyExclusive();
    void SetKeyExclusive(bool value);
    Integer KeyFieldCount();
    void SetKeyFieldCount(Integer value);
    bool FindKey(const std::vector<Variant> &values);
    void FindNearest(const std::vector<Variant> &values);
    bool GotoKey();
    void GotoNearest();
    void SetRange(const std::vector<Variant> &startValues, const std::vector<Variant> &endValues);
    void ApplyRange();
    void CancelRange();
    TField *GetIndexField(Integer index);
    void SetIndexField(Integer index, const Variant &value);
    Integer GetIndexFieldCount() const { return IndexFieldCount(); }
    void Post() override;
    void Cancel() override;

    // --- master-detail ---------------------------------------------------------------------------
    TDataSource *MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(TDataSource *value);
    const AnsiString &MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const AnsiString &value) { FMasterLink.SetFieldNames(value); }
    TDataSource *GetDataSource() override { return FMasterLink.DataSource(); }

protected:
    std::unique_ptr<TMRVCursor> CreateHandle() override;
    void PrepareCursor() override;
    void DataEvent(TDataEvent event, std::intptr_t info) override;
    void DoOnNewRecord() override;
    void InternalInitFieldDefs() override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;

private:
    void CheckBlankTableName() const;
    // A new local cursor on the table, opened (the handle of an opening table).
    std::unique_ptr<TMRVLocalCursor> GetHandle();
    // A short-lived, unopened cursor for a table-level operation.
    std::unique_ptr<TMRVLocalCursor> NewOperationCursor(bool forCreate);
    bool ChooseDisableTempFiles() const;
    void AppendPersistentFields();
    void AutoCorrectFieldDefs();
    void AutoCorrectAdvFieldDefs();
    void CheckAdvFieldDefs();
    void AutoCorrectAdvIndexDefs();
    void CheckNotInTransaction(Integer code, const char *operation);
    void SetIndex(const AnsiString &value, bool fieldsIndex);
    AnsiString GetIndexParams(const AnsiString &indexName, bool fieldsIndex);
    void SetKeyBuffer(TMRVKeyIndex keyIndex, bool clear);
    void PostKeyBuffer(bool commit);
    void SetKeyFields(TMRVKeyIndex keyIndex, const std::vector<Variant> &values);
    bool SetCursorRange();
    void CheckMasterRange();
    void UpdateRange();
    void SetLinkRanges(const std::vector<TField *> &masterFields);
    void MasterChanged();
    void MasterDisabled();
    Byte &KeyModified(TRecordBuffer key) const;
    Byte &KeyExclusiveByte(TRecordBuffer key) const;
    Integer KeyFieldCountOf(TRecordBuffer key) const;
    void SetKeyFieldCountOf(TRecordBuffer key, Integer value) const;
    // Runs the work with the table's own open cursor, or a cursor made for the call; under flag 5.
    template <class F> void WithIndexCursor(F work);

    AnsiString FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    bool FRepairOnOpen = false;
    AnsiString FIndexText;
    bool FFieldsIndex = false;
    bool FInfoOnly = false; // an information-only open without a cursor is running
    TMasterDataLink FMasterLink;
};
