// TMRVTable: the table component. A TMRVDataSet bound to one table of one database: naming and
// existence, the cursor it opens, the table operations on a closed table (create, delete, empty,
// rename), indexes (choosing, adding, deleting), key search, ranges and the master-detail link.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Datasource.h"
#include "Mrvmain_dataset.h"
#include "Mrvmain_progress.h"
#include "Mrvmain_sqlexport.h"

class TMRVLocalCursor;
class TStream;

enum TMRVBatchMoveType : Byte { bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize };

class TMRVTable : public TMRVDataSet {
public:
    explicit TMRVTable(TComponent *owner = nullptr);
    ~TMRVTable() override;

    const AnsiString &TableName() const { return FTableName; }
    void SetTableName(const AnsiString &value);
    // Names the table by TableBuildName (Mrvmain_buildnames.h): the engine builds it under that name
    // before it takes its own, and CreateTable lets it bear the name reserved for such tables.
    void SetBuildName(std::string_view prefix, const AnsiString &tableName);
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
    // Answers what the repair changed, one CRLF-ended line each (empty when the table was sound).
    AnsiString ValidateAndRepairMostUpdatedAndRecordPageIndex();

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

    // --- copy, import, export, restructure -------------------------------------------------------
    // Copies this table (structure and records) into NewTableName of this database (empty file
    // name), of "MEMORY" or of another database file. True when everything was copied.
    bool CopyTable(const AnsiString &newTableName, AnsiString &log, bool &continueFlag,
                   const AnsiString &destDatabaseFileName, const AnsiString &destDatabasePassword,
                   bool ignoreErrors, bool overwriteExistingTable, bool copyIndexes, Integer minProgress,
                   Integer maxProgress);
    void CopyTable(const AnsiString &newTableName, const AnsiString &destDatabaseFileName = {},
                   const AnsiString &destDatabasePassword = {});
    // Replaces this (closed) table's structure and records by those of Source.
    bool ImportTable(TDataSet *source, AnsiString &log, const TIndexDefs *indexDefs = nullptr);
    bool ImportTable(TDataSet *source);
    // Copies the records into Destination, whose table CreateTableProc creates.
    bool ExportTable(TDataSet *destination, const std::function<void()> &createTableProc, AnsiString &log);
    bool ExportTable(TDataSet *destination, const std::function<void()> &createTableProc);
    // Rebuilds the (closed) table from RestructureFieldDefs and RestructureIndexDefs, keeping its rows.
    // Refused (MRVErrorDefinitionsChanged) when the table's definitions are no longer the ones this
    // component last read (another change landed since): never applied over that change.
    bool RestructureTable(AnsiString &log);
    bool RestructureTable();
    // The same, with the definitions read afresh under the restructure's hold: editDefinitions then
    // changes RestructureFieldDefs and RestructureIndexDefs as read there (ALTER TABLE's way).
    bool RestructureTable(AnsiString &log, const std::function<void()> &editDefinitions);
    // Brings this table in line with Source record by record. Failed inserts are counted and logged.
    void BatchMove(TMRVDataSet *source, TMRVBatchMoveType mode, const AnsiString &indexName = {});
    Integer BatchMoveFailedCount() const { return FBatchMoveFailedCount; }
    const AnsiString &BatchMoveLog() const { return FBatchMoveLog; }
    // The table as an SQL script, chosen by ExportToSqlOptions.
    void ExportToSQL(TStream &stream);
    void ExportToSQL(const AnsiString &fileName);
    AnsiString ExportToSQL();
    TMRVExportToSqlOptions ExportToSqlOptions;

    TMRVDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeExport, AfterExport;
    TMRVDataSetNotifyEvent BeforeRestructure, AfterRestructure, BeforeBatchMove, AfterBatchMove;
    TMRVProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress,
        OnBatchMoveProgress;

    // --- master-detail ---------------------------------------------------------------------------
    TDataSource *MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(TDataSource *value);
    const AnsiString &MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const AnsiString &value) { FMasterLink.SetFieldNames(value); }
    TDataSource *GetDataSource() override { return FMasterLink.DataSource(); }

protected:
    TMRVCursorHandle CreateHandle() override;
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
    // The batch move's search for the source's current record by the key fields: false when not
    // found, also when a key field refuses the source's value.
    bool FindSourceKey(TDataSet *source);
    // Fills a key buffer from the values; true when a value lies beyond what its field holds (a number
    // past its range, a date, time or text it cannot hold), which then ends the key at the field's edge.
    bool SetKeyFields(TMRVKeyIndex keyIndex, const std::vector<Variant> &values);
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

    // The default steps of a long operation: its own handler, or the wait dialog unless quiet.
    bool QuietOperations();
    void InternalBefore(const TMRVDataSetNotifyEvent &handler, const AnsiString &waitText, TDataSet *sender);
    void InternalProgress(const TMRVProgressEvent &handler, TObject *sender, Integer percentDone,
                          bool &continueFlag);
    void InternalAfter(const TMRVDataSetNotifyEvent &handler, TDataSet *sender);
    bool RestructureCopy(TMRVTable &newTable, AnsiString &log, bool &continueFlag);
    // The record copy of an import or export: errors ignored, its own log folded into one line.
    void CopyIntoLog(TDataSet *source, TDataSet *destination, const TMRVProgressEvent &handler,
                     const char *lineFormat, AnsiString &log);
    // Writes the SQL script piece by piece.
    void WriteSQLScript(const std::function<void(const AnsiString &)> &write);
    // Raises 30560, naming the record and field, when a record holds a value that a write refuses
    // (one an earlier version stored), so that the script's INSERT could not store it again.
    void CheckScriptCarriesEveryValue();

    TMRVWaitSteps FWait;
    Integer FBatchMoveFailedCount = 0;
    AnsiString FBatchMoveLog;
    AnsiString FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    // The table whose name CreateTable gives the constraints it names itself, when it is not this
    // table's own: SetBuildName gave the table another name to be built under.
    AnsiString FConstraintsTableName;
    bool FRepairOnOpen = false;
    // The name is one SetBuildName gave: the one kind of table that may bear a reserved name.
    bool FBuildsUnderEngineName = false;
    AnsiString FIndexText;
    bool FFieldsIndex = false;
    bool FInfoOnly = false; // an information-only open without a cursor is running
    // The open made the table read-only (its database was read-only) although its own setting was
    // not: the close gives the setting back, so that a later open on a writable database writes.
    bool FReadOnlyForOpen = false;
    TMasterDataLink FMasterLink;
};
