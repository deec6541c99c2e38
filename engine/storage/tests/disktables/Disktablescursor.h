// A small session and cursor over the engine's abstract interface for the disk-table tests and
// the benchmark (the component layer's own classes are tested with that layer), and helpers that
// make field definitions and tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Mrvbaseengine.h"
#include "Mrvbtree_pageindex.h"
#include "Mrvdiskengine.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvstreams.h"

// A session that connects to one disk database data.
class TDiskTestSession : public TMRVBaseSession {
public:
    explicit TDiskTestSession(TMRVDiskDatabaseData *data, bool multiUser = false, bool exclusive = false);
    ~TDiskTestSession() override;

    bool GetConnected() override { return Connected; }
    void SetConnected(bool value) override;
    bool GetSuppressDBHeaderErrors() override { return Data->GetSuppressDBHeaderErrors(); }
    void SetSuppressDBHeaderErrors(bool value) override { Data->SetSuppressDBHeaderErrors(value); }
    void CreateDatabase() override { Data->CreateDatabase(); }
    void DeleteDatabase() override {}
    void RenameDatabase(const AnsiString &) override {}
    void GetTablesList(TStringList &list) override { Data->GetTablesList(list); }
    bool TableExists(const AnsiString &name) override { return Data->TableExists(name); }
    void StartTransaction() override { InTransaction = true; }
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override { Data->FlushBuffers(); }

    TMRVDiskDatabaseData *Data; // borrowed
    bool Connected = false;
};

// A cursor with the few record operations the tests drive; the rest is the component layer's.
class TDiskTestCursor : public TMRVCursor {
public:
    explicit TDiskTestCursor(TDiskTestSession *session, const AnsiString &tableName = "T");
    ~TDiskTestCursor() override;

    void CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const AnsiString &newName) override;
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(TMRVFieldDefs &, TMRVIndexDefs &, TMRVConstraintDefs &) override { Open(); }
    void CloseTable() override;
    void LockTableData() override { TableData->Lock(); }
    void UnlockTableData() override { TableData->Unlock(); }
    bool LockTable(TMRVLockType lockType, Integer retries, Integer delayMs, bool flag) override;
    bool UnlockTable(TMRVLockType lockType, bool flag) override;
    void AddIndex(TMRVIndexDef &def) override;
    void DeleteIndex(const AnsiString &name) override;
    void DeleteAllIndexes() override;
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases, bool &created) override;
    bool IndexExists(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                     const std::vector<AnsiString> &) override;
    void CopyFieldValue(Integer, bool, Integer, TMRVCursor *) override;
    void InternalInitRecord(Byte *buffer, bool applyDefaults) override;
    void FreeRecordBuffer(Byte *&buffer) override;
    Int64 GetRecordCount() override { return TableData->GetRecordCount(this); }
    TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) override;
    void SetRecNo(Int64 recNo) override { TableData->SetRecNo(this, recNo); }
    Int64 GetRecNo() override { return TableData->GetRecNo(this); }
    void InternalFirst() override {
        IsBOF = true;
        IsEOF = false;
    }
    void InternalLast() override {
        IsBOF = false;
        IsEOF = true;
    }
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool) override {}
    void InternalPost(bool isInsert) override;
    void InternalDelete() override;
    void ApplyDistinct(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                       const std::vector<AnsiString> &) override;
    void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) override;
    void DeactivateFilters() override;
    bool Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                bool partialKey) override;
    bool FindKey(TMRVSearchCondition searchCondition) override {
        return TableData->FindKey(this, searchCondition);
    }
    bool IsAnyRecordMatchCondition(const AnsiString &, TMRVDataOperator, const TMRVVariant &) override;
    TMRVStream *InternalCreateBlobStream(bool, bool, Integer fieldNo, TMRVBLOBOpenMode mode, bool) override;
    void InternalCloseBLOB(Integer fieldNo) override;
    void ClearBLOBStreams(bool) override { BLOBStreams.clear(); }
    Int64 LastAutoincValue(Integer fieldNo) override { return TableData->LastAutoincValue(fieldNo, Session); }
    void BeginBatchUpdate() override { IsBatchUpdate = !Session->InTransaction; }
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    bool CheckConstraints(bool isInsert) override;
    AnsiString ReadBlobFieldAsString(Byte *buffer, Integer fieldNo) override;

    // Opens the table through the database data (creates the table data when needed).
    void Open(bool exclusive = false);
    TMRVDiskTableData *Disk() const { return static_cast<TMRVDiskTableData *>(TableData); }

    // Record helpers on CurrentRecordBuffer.
    void NewRecord();
    void SetText(const AnsiString &field, const AnsiString &value);
    void SetTextAt(Integer tableFieldNo, const AnsiString &value);
    AnsiString GetText(const AnsiString &field) const;
    void SetInt(const AnsiString &field, Integer value);
    Integer GetInt(const AnsiString &field) const;
    bool IsNull(const AnsiString &field) const;
    void SetNull(const AnsiString &field);
    // Inserts a new record holding the texts (field order) and returns whether it was added.
    bool Append(const std::vector<AnsiString> &texts);
    bool Post(bool isInsert);
    bool Remove();
    void WriteBlob(const AnsiString &field, const std::string &bytes);
    std::string ReadBlob(const AnsiString &field);
    // Every record of the table in the cursor's order, as the text of one field.
    std::vector<AnsiString> Column(const AnsiString &field);
    void First() { InternalFirst(); }
    bool Next() { return GetRecordBuffer(grmNext) == grrOK; }
    bool Prior() { return GetRecordBuffer(grmPrior) == grrOK; }

    TDiskTestSession *TestSession;

private:
    Integer TableFieldNo(const AnsiString &field) const;
};

// Field definitions: text fields of the given sizes, then optional integer and BLOB fields.
void AddTextField(TMRVFieldDefs &defs, const AnsiString &name, Cardinal size);
void AddIntField(TMRVFieldDefs &defs, const AnsiString &name);
void AddBlobField(TMRVFieldDefs &defs, const AnsiString &name, Byte algorithm = 0, Byte mode = 0);
void AddField(TMRVFieldDefs &defs, const AnsiString &name, TMRVAdvancedFieldType type, Cardinal size);

// Creates table name in the database through a cursor of the session.
void CreateTestTable(TDiskTestSession &session, const AnsiString &name, TMRVFieldDefs &fields,
                     TMRVIndexDefs *indexes = nullptr, TMRVConstraintDefs *constraints = nullptr);
