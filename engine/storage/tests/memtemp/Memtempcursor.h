// A small stand-in for the component layer's cursor and session, enough to drive the MEMORY and
// TEMP table data the way the dataset does: open on a table data, post inserts and changes,
// delete, navigate, filter, create indexes and open BLOB streams. Operations these tests do not
// use raise std::logic_error.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "Mrvbaseengine.h"

class TTestSession : public TMRVBaseSession {
public:
    bool GetConnected() override { return SessionID >= 0; }
    void SetConnected(bool) override { Unused(); }
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override { Unused(); }
    void DeleteDatabase() override {}
    void RenameDatabase(const AnsiString &) override {}
    void GetTablesList(TStringList &) override { Unused(); }
    bool TableExists(const AnsiString &) override { return Unused(), false; }
    void StartTransaction() override { InTransaction = true; }
    // The database data's Commit / Rollback; the flag is cleared only when they succeed.
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override {}

    TMRVDatabaseData *Database = nullptr; // borrowed

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }
};

class TTestCursor : public TMRVCursor {
public:
    // Connected to the session (which must be connected to its database).
    explicit TTestCursor(TTestSession *session, const AnsiString &tableName);
    ~TTestCursor() override;

    // Makes the table through the database data (as the local cursor's CreateTable does).
    void CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    // Attaches to the table data, before the first record, with a fresh record buffer.
    void Open();
    void CloseTable() override;
    void InternalInitFieldDefs() override;
    void InternalInitRecord(Byte *buffer, bool applyDefaults) override;
    void FreeRecordBuffer(Byte *&buffer) override;
    Int64 GetRecordCount() override;
    TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) override;
    void SetRecNo(Int64 recNo) override;
    Int64 GetRecNo() override;
    void InternalFirst() override;
    void InternalLast() override;
    void AddIndex(TMRVIndexDef &def) override;
    void DeleteIndex(const AnsiString &name) override;
    void DeleteAllIndexes() override;
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases, bool &created) override;
    bool IndexExists(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                     const std::vector<AnsiString> &cases) override;
    void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) override;
    void DeactivateFilters() override;
    bool CheckConstraints(bool isInsert) override;
    void LockTableData() override { TableData->Lock(); }
    void UnlockTableData() override { TableData->Unlock(); }
    bool LockTable(TMRVLockType, Integer, Integer, bool) override { return true; }
    bool UnlockTable(TMRVLockType, bool) override { return true; }
    Int64 LastAutoincValue(Integer fieldNo) override { return TableData->LastAutoincValue(fieldNo, Session); }
    AnsiString ReadBlobFieldAsString(Byte *, Integer) override { return AnsiString(); }

    // The dataset's post: autoincrements and constraints (raising) for an insert, then the table
    // data's InsertRecord; for a change, the table data's UpdateRecord (OldRecordBuffer holds the
    // record as read). Answers the table data's result.
    bool Post(bool isInsert);
    // Starts editing the current record: OldRecordBuffer becomes a copy of it.
    void Edit();
    bool Delete() { return TableData->DeleteRecord(this); }
    // Integer field i of the current record, -1 for null.
    Integer IntField(Integer fieldNo) const;
    void SetIntField(Integer fieldNo, Integer value);
    void SetNull(Integer fieldNo);
    // The integer field's values of every visible record in the cursor's order, from the start.
    std::vector<Integer> Column(Integer fieldNo);

    void DeleteTable() override { Unused(); }
    void EmptyTable() override { TableData->EmptyTable(this); }
    void RenameTable(const AnsiString &) override { Unused(); }
    void OpenTableByFieldDefs(TMRVFieldDefs &, TMRVIndexDefs &, TMRVConstraintDefs &) override { Unused(); }
    void CopyFieldValue(Integer, bool, Integer, TMRVCursor *) override { Unused(); }
    void InternalInsert() override {}
    void InternalEdit() override {}
    void InternalCancel(bool) override {}
    void InternalPost(bool) override { Unused(); }
    void InternalDelete() override { Unused(); }
    void ApplyDistinct(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                       const std::vector<AnsiString> &) override {
        Unused();
    }
    bool Locate(const AnsiString &, const Variant &, bool, bool) override { return Unused(), false; }
    bool FindKey(TMRVSearchCondition) override { return Unused(), false; }
    bool IsAnyRecordMatchCondition(const AnsiString &, TMRVDataOperator, const TMRVVariant &) override {
        return Unused(), false;
    }
    TMRVStream *InternalCreateBlobStream(bool, bool, Integer, TMRVBLOBOpenMode, bool) override {
        return Unused(), nullptr;
    }
    void InternalCloseBLOB(Integer) override { Unused(); }
    void ClearBLOBStreams(bool) override {}
    void BeginBatchUpdate() override {}
    void EndBatchUpdate() override {}
    void CancelBatchUpdate() override {}

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }
    void RefreshDefs();
    TMRVDatabaseData *Database;
};
