// Fixture of the search planner tests: a "MEMORY", "TEMP" or disk database (in a private temporary
// folder) with one connected session, a table of four integer fields (ID, A, B, C) with B-tree
// indexes, and a minimal cursor that drives the table data the way the dataset does (open, insert,
// delete, filter, current index, range, callback).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvbaseengine.h"
#include "Mrvexcept.h"
#include "Mrvplanner.h"

#define EXPECT_MRV_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception, expected " << (code);                                            \
        } catch (const EMRVException &e) {                                                                   \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                 \
        }                                                                                                    \
    } while (0)

class TPlannerSession : public TMRVBaseSession {
public:
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const AnsiString &) override {}
    void GetTablesList(TStringList &) override { Unused(); }
    bool TableExists(const AnsiString &) override { Unused(); }
    void StartTransaction() override { Unused(); }
    void Commit(bool) override { Unused(); }
    void Rollback() override { Unused(); }
    void FlushBuffers() override {}

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the planner tests"); }
};

class TPlannerCursor : public TMRVCursor {
public:
    TPlannerCursor(TMRVBaseSession *session, TMRVDatabaseData *database, const AnsiString &tableName);
    ~TPlannerCursor() override;

    void CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    void Open();
    void CloseTable() override;
    void InternalInitFieldDefs() override;
    void InternalInitRecord(Byte *buffer, bool applyDefaults) override;
    void FreeRecordBuffer(Byte *&buffer) override;
    void AddIndex(TMRVIndexDef &def) override;
    void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) override;
    void DeactivateFilters() override;
    Int64 GetRecordCount() override { return TableData->GetRecordCount(this); }
    TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) override {
        return TableData->GetRecordBuffer(this, mode);
    }
    void LockTableData() override { TableData->Lock(); }
    void UnlockTableData() override { TableData->Unlock(); }
    AnsiString ReadBlobFieldAsString(Byte *, Integer) override { return AnsiString(); }

    // The dataset's insert of (ID, A, B, C); a missing value is null.
    void Insert(const std::vector<std::optional<Integer>> &values);
    // The dataset's delete of that record.
    void Delete(const TMRVPageItemID &recordID);
    // Integer field of a record buffer (nullopt for null).
    std::optional<Integer> Field(const Byte *buffer, Integer fieldNo) const;

    // Not used by these tests.
    void DeleteTable() override { Unused(); }
    void EmptyTable() override { Unused(); }
    void RenameTable(const AnsiString &) override { Unused(); }
    void OpenTableByFieldDefs(TMRVFieldDefs &, TMRVIndexDefs &, TMRVConstraintDefs &) override { Unused(); }
    bool LockTable(TMRVLockType, Integer, Integer, bool) override { return true; }
    bool UnlockTable(TMRVLockType, bool) override { return true; }
    void DeleteIndex(const AnsiString &) override { Unused(); }
    void DeleteAllIndexes() override { Unused(); }
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                                 const std::vector<AnsiString> &, bool &) override {
        Unused();
    }
    bool IndexExists(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                     const std::vector<AnsiString> &) override {
        Unused();
    }
    void CopyFieldValue(Integer, bool, Integer, TMRVCursor *) override { Unused(); }
    void SetRecNo(Int64 recNo) override { TableData->SetRecNo(this, recNo); }
    Int64 GetRecNo() override { return TableData->GetRecNo(this); }
    void InternalFirst() override { IsBOF = true, IsEOF = false; }
    void InternalLast() override { IsBOF = false, IsEOF = true; }
    void InternalInsert() override {}
    void InternalEdit() override {}
    void InternalCancel(bool) override {}
    void InternalPost(bool) override { Unused(); }
    void InternalDelete() override { Unused(); }
    void ApplyDistinct(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                       const std::vector<AnsiString> &) override {
        Unused();
    }
    bool Locate(const AnsiString &, const Variant &, bool, bool) override { Unused(); }
    bool FindKey(TMRVSearchCondition) override { Unused(); }
    bool IsAnyRecordMatchCondition(const AnsiString &, TMRVDataOperator, const TMRVVariant &) override {
        Unused();
    }
    TMRVStream *InternalCreateBlobStream(bool, bool, Integer, TMRVBLOBOpenMode, bool) override { Unused(); }
    void InternalCloseBLOB(Integer) override { Unused(); }
    void ClearBLOBStreams(bool) override {}
    Int64 LastAutoincValue(Integer) override { Unused(); }
    void BeginBatchUpdate() override {}
    void EndBatchUpdate() override {}
    void CancelBatchUpdate() override {}
    bool CheckConstraints(bool) override { return true; }

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the planner tests"); }
    TMRVDatabaseData *Database; // borrowed
};

enum TPlannerEngine { peMemory, peTemporary, peDisk };
std::string EngineName(const ::testing::TestParamInfo<TPlannerEngine> &info);

// A table T (ID, A, B, C: int32) of the engine in Engine (MEMORY unless set before SetUp) and a
// cursor on it.
class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The table's fields: ID, A, B, C (int32) unless a fixture defines others.
    virtual void DefineFields(TMRVFieldDefs &fields);

    // Adds an index over the columns (a "-" before a name: descending) and answers its object ID.
    Integer AddIndex(const AnsiString &name, const std::vector<AnsiString> &columns, bool unique = false);
    // A record buffer of the cursor holding the values (null for nullopt), owned by the fixture.
    Byte *Key(const std::vector<std::optional<Integer>> &values);
    TMRVSearchPlanner Planner() { return TMRVSearchPlanner(Cursor->TableData); }

    TPlannerEngine Engine = peMemory;
    std::string Folder; // the disk database's temporary folder
    std::unique_ptr<TMRVDatabaseData> Database;
    std::unique_ptr<TPlannerSession> Session;
    std::unique_ptr<TPlannerCursor> Cursor;

private:
    std::vector<Byte *> FKeys;
};
