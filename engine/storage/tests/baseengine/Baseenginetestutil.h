// Test doubles over memory for the table engine core: a session, a database data, a record manager
// over a slot array (record ID = (slot, 0)), a table data that keeps indexes and bitmaps as every
// engine variant must, a sorted-array index (positions are entry numbers) and a cursor.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvbaseengine.h"
#include "Mrvexcept.h"

// Runs the statement and checks the NativeError of the EMRVException it throws. If nothing is
// thrown, a failure is recorded and the test goes on; an exception of another type is not caught
// here and leaves the macro. The do/while wrapper makes the whole thing one statement, so it can
// stand under an if and take a semicolon. Commas in the statement must sit inside parentheses, as
// in a call's argument list, or the preprocessor splits it.
#define EXPECT_MRV_ERROR(statement, code)                                                                    \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no exception, expected " << (code);                                            \
        } catch (const EMRVException &e) {                                                                   \
            EXPECT_EQ(e.NativeError, (code)) << e.Message();                                                 \
        }                                                                                                    \
    } while (0)

// Marks engine calls that these tests must not reach. It throws std::logic_error, which
// EXPECT_MRV_ERROR does not catch, so a stray call can't pass for an expected engine error. The
// noreturn attribute lets overrides with a return type consist of this call alone.
[[noreturn]] inline void NotUsedHere() {
    throw std::logic_error("not used by these tests");
}

// A session that is connected at all times and has no storage behind it: setters ignore their
// argument, and database operations do nothing.
class TTestSession : public TMRVBaseSession {
public:
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const AnsiString &) override {}
    void GetTablesList(TStringList &) override { NotUsedHere(); }
    bool TableExists(const AnsiString &) override { NotUsedHere(); }
    // The three transaction calls only switch the InTransaction flag. Rollback restores no records
    // here; undoing changes is the business of the table data, whose Rollback takes a session ID.
    void StartTransaction() override { InTransaction = true; }
    void Commit(bool) override { InTransaction = false; }
    void Rollback() override { InTransaction = false; }
    void FlushBuffers() override {}
};

class TTestDatabaseData : public TMRVDatabaseData {
public:
    TMRVTableData *CreateTableData(TMRVCursor *cursor) override;
    // Increments first, so the first ID is 1 and 0 is not handed out. Every new database data
    // starts counting from 1 again.
    Integer GetNewObjectId() override { return ++LastObjectId; }
    Integer LastObjectId = 0;
};

// Keeps each record as a byte vector in a numbered slot. The slot number is the PageNo of the
// record ID, so the second part carries no information.
class TTestRecordManager : public TMRVBaseRecordManager {
public:
    void Empty(Integer) override;
    bool AddRecord(Integer, Byte *record, TMRVPageItemID &recordID) override;
    bool UpdateRecord(Integer, Byte *record, const TMRVPageItemID &recordID) override;
    bool DeleteRecord(Integer, TMRVPageItemID &recordID) override;
    void GetRecordBuffer(Integer, TMRVNavigationInfo &info) override;
    Integer CompareRecordID(const TMRVPageItemID &a, const TMRVPageItemID &b) override {
        // Orders by slot alone: slot 3 against slot 5 gives -1, equal slots give 0 whatever the
        // second part holds.
        return a.PageNo < b.PageNo ? -1 : (a.PageNo > b.PageNo ? 1 : 0);
    }
    Int64 GetApproximateRecNo(Integer, const TMRVPageItemID &recordID) override {
        // Turns the zero-based slot into a one-based record number, so slot 0 gives 1. Unused
        // slots are not subtracted: with slot 0 free, the record in slot 1 still gives 2, hence
        // only approximate.
        return recordID.PageNo + 1;
    }

    bool IsUsed(Integer slot) const {
        // The range tests come first and short-circuit, so a negative slot or one past the end
        // answers false instead of indexing the vector.
        return slot >= 0 && slot < static_cast<Integer>(Used.size()) && Used[slot];
    }

    // Slots[i] and Used[i] describe the same slot. IsUsed checks the range against Used only, so
    // the two vectors must keep the same length for its answer to hold for Slots.
    std::vector<std::vector<Byte>> Slots;
    std::vector<bool> Used;
};

class TTestTableData : public TMRVTableData {
public:
    TTestTableData(TMRVDatabaseData *databaseData, const AnsiString &name);

    // Records() casts to this concrete type without a check, so a different manager created here
    // would break every user of it.
    void CreateRecordManager() override { RecordManager = std::make_unique<TTestRecordManager>(); }
    void CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                     TMRVConstraintDefs &constraintDefs) override;
    // Counts all slots, used or not, because a record's bitmap number is its slot. With five slots
    // of which two are free this gives 5, while InternalGetRecordCount answers from the manager's
    // RecordCount.
    Int64 GetBitmapRecordCount(Integer) override { return static_cast<Int64>(Records().Slots.size()); }
    // This and GetRecordIDByBitmapRecNo are inverses: slot 4 becomes number 4 and comes back as
    // (4, 0). Bitmap numbers start at 0, unlike the record numbers, which start at 1.
    Int64 GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) override { return recordID.PageNo; }
    TMRVPageItemID GetRecordIDByBitmapRecNo(Int64 n) override { return {static_cast<Integer>(n), 0}; }
    // The blob calls from here to FreeDirectBlobData throw, so tables in these tests must not lead
    // the engine into blob access.
    void WriteBLOBFieldToRecordBuffer(TMRVCursor *, Integer, TMRVStream *) override { NotUsedHere(); }
    std::unique_ptr<TMRVStream> InternalCreateBlobStream(TMRVCursor *, bool, Integer,
                                                         TMRVBLOBOpenMode) override {
        NotUsedHere();
    }
    void GetDirectBlobData(TMRVCursor *, Integer, Byte *, TMRVBLOBDescriptor &, Byte *&) override {
        NotUsedHere();
    }
    void SetDirectBlobData(TMRVCursor *, Integer, Byte *, TMRVBLOBDescriptor &, Byte *&) override {
        NotUsedHere();
    }
    void FreeDirectBlobData(TMRVCursor *, Integer, Byte *, TMRVBLOBDescriptor &, Byte *&) override {
        NotUsedHere();
    }
    bool InsertRecord(TMRVCursor *cursor) override;
    bool DeleteRecord(TMRVCursor *cursor) override;
    bool UpdateRecord(TMRVCursor *cursor) override;
    void InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) override;
    Int64 InternalGetRecNo(TMRVCursor *cursor) override;
    Int64 InternalGetRecordCount(TMRVCursor *) override { return RecordManager->RecordCount; }
    // Counts the call before handing it to the base class, so a test sees the attempt even if the
    // base rollback throws.
    void Rollback(Integer sessionID) override {
        ++Rollbacks;
        TMRVTableData::Rollback(sessionID);
    }

    // Answers with the flag whatever the session ID, so a test picks the engine's path by setting
    // NoUndo beforehand.
    bool HasChangesWithoutUndo(Integer) override { return NoUndo; }
    bool NoUndo = false;

    // Needs CreateRecordManager to have run, since it dereferences RecordManager directly. The
    // reference is good only as long as that manager object lives.
    TTestRecordManager &Records() const { return static_cast<TTestRecordManager &>(*RecordManager); }
    Integer Rollbacks = 0;

private:
    void UpdateBitmaps(TMRVCursor *cursor, bool visible);
};

// A sorted array of record IDs in the order of the definition's columns.
class TTestIndex : public TMRVIndex {
public:
    explicit TTestIndex(TMRVBaseIndexManager *manager) : TMRVIndex(manager) {}

    void CreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def) override;
    // Dropping and emptying come to the same thing here: the entry list is cleared. Both find the
    // list through Definition, which must therefore be set.
    void DropIndex(Integer) override { Entries().clear(); }
    void EmptyIndex(Integer) override { Entries().clear(); }
    void RebuildTemporaryIndex(TMRVCursor *) override;
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, TMRVIndexPositionCacheHolder &,
                         Integer) override;
    void GetClosestRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, TMRVIndexPositionCacheHolder &,
                                Integer) override;
    TMRVKeyPath *CreateIndexPosition() override;
    void FreeIndexPosition(TMRVKeyPath *&position) override;
    bool GetIndexPosition(Integer, const TMRVPageItemID &recordID, Byte *, TMRVKeyPath &position) override;
    Integer CompareRecordPositionsInIndex(const TMRVKeyPath &a, const TMRVKeyPath &b) override {
        // Compares entry numbers, so both positions must belong to the same index. They also go
        // stale: an entry inserted at 2 moves the one that stood at 2 to 3, while a position saved
        // earlier still says 2.
        return Pos(a) < Pos(b) ? -1 : (Pos(a) > Pos(b) ? 1 : 0);
    }
    Int64 GetRecNoByRecordID(Integer, const TMRVPageItemID &recordID, Byte *) override {
        const Integer i = Find(recordID);
        // Find gives a zero-based entry number, or a negative one if the record has no entry.
        // Entry 0 becomes record number 1, and a missing record stays -1 instead of turning into
        // 0.
        return i < 0 ? -1 : i + 1;
    }
    TMRVPageItemID GetRecordIDByRecNo(Integer, Int64 recNo) override;
    void ApplyDistinctToRecordBitmap(Integer sessionID, TMRVRecordBitmap *bitmap,
                                     Integer fieldCount) override;
    // FindRecord goes on from the record ID alone, so there is no search state to create, and a
    // null pointer leaves FreeSearchInfo nothing to release.
    TMRVBTreeSearchInfo *CreateSearchInfo() override { return nullptr; }
    void FreeSearchInfo(TMRVBTreeSearchInfo *&) override {}
    // A scan of the entries that meet both conditions (the end defaults to the start); it keeps no
    // state, going on from the position of recordID.
    bool FindRecord(Integer sessionID, bool restart, bool forward, TMRVScanSearchCondition *startCondition,
                    TMRVScanSearchCondition *endCondition, Byte *recordBuffer, TMRVPageItemID &recordID,
                    TMRVBTreeSearchInfo *searchInfo) override;
    Integer CompareRecordBuffersByIndex(const Byte *a, const Byte *b, Integer fieldCount) override;
    // A lower bound comes before an upper bound; an equality bounds both sides.
    Integer CompareConditions(const TMRVScanSearchCondition &condition1,
                              const TMRVScanSearchCondition &condition2) override;
    // Ignores both conditions and hands back the count it was given, so a range is estimated to be
    // as large as the whole.
    Int64 GetApproxRangeRecordCount(Integer, Int64 count, TMRVScanSearchCondition *,
                                    TMRVScanSearchCondition *) override {
        return count;
    }
    bool CanInsertRecord(Integer sessionID, const Byte *record) override;
    bool CanUpdateRecord(Integer sessionID, const Byte *oldRecord, const Byte *newRecord) override;
    void InsertRecord(TMRVCursor *cursor) override;
    void DeleteRecord(TMRVCursor *cursor) override;
    void UpdateRecord(TMRVCursor *cursor, bool removeOld) override;
    Integer GetMaxEntriesPerPage() override { return 100; }
    void GetRecordIDByIndexPosition(Integer, const TMRVKeyPath &position, TMRVPageItemID &recordID) override {
        // The checked at() throws std::out_of_range for a position past the last entry. A negative
        // position is caught too, as the cast to an unsigned type makes it huge.
        recordID = Entries().at(static_cast<std::size_t>(Pos(position)));
    }
    // With an index the bitmap number is the entry number, not the slot as in the table data. A
    // record in slot 4 that sorts first has number 0 here and 4 there, so a bitmap built for one
    // order can't be read with the other.
    Int64 GetBitmapRecNoByIndexPosition(const TMRVKeyPath &position) override { return Pos(position); }
    void GetIndexPositionByBitmapRecNo(TMRVKeyPath &position, Int64 n) override { Pos(position) = n; }

    // The index's entries live in the manager's index object only while open; they are kept per
    // definition in a registry so that reopening finds them (as pages would).
    std::vector<TMRVPageItemID> &Entries() const { return EntriesOf(Definition->ObjectID); }
    static std::vector<TMRVPageItemID> &EntriesOf(Integer objectID);
    // The registry is static and outlives the indexes and their database. Object IDs start again
    // at 1 with each TTestDatabaseData, so entries left behind could turn up under the same ID in
    // a later test.
    static void ResetRegistry();
    // Shared by all indexes of the program, so a test should compare it with a known starting
    // value.
    static Integer Rebuilds;

private:
    // Treats the memory behind a key path as one Int64, the entry number. Only positions made by
    // this class may be passed in. The const is cast away so that one helper serves both the
    // readers and GetIndexPositionByBitmapRecNo, which writes through the reference.
    static Int64 &Pos(const TMRVKeyPath &position) {
        return *reinterpret_cast<Int64 *>(const_cast<TMRVKeyPath *>(&position));
    }
    Integer Find(const TMRVPageItemID &recordID) const;
    Integer Compare(const Byte *a, const Byte *b, Integer fieldCount, bool prefix) const;
    bool Meets(const Byte *record, const TMRVScanSearchCondition &condition) const;
    void Build(Integer sessionID);
    void InsertEntry(const TMRVPageItemID &recordID, const Byte *record);
    bool ReadRecord(const TMRVPageItemID &recordID, Byte *buffer) const;
    Integer RecordSize() const;
    // Each number has its own allocation, so its address stays the same when the vector grows. In
    // a plain vector of Int64, growth could move a number that a key path still refers to.
    std::vector<std::unique_ptr<Int64>> Positions;
};

// Joins the doubles: most calls go on to TableData, which must be set before they are made, and
// the rest either change cursor flags or throw through NotUsedHere.
class TTestCursor : public TMRVCursor {
public:
    TTestCursor(TTestDatabaseData *database, TTestSession *session, const AnsiString &tableName);
    ~TTestCursor() override;

    void CreateTable(TMRVFieldDefs &f, TMRVIndexDefs &i, TMRVConstraintDefs &c) override;
    void DeleteTable() override;
    void EmptyTable() override { NotUsedHere(); }
    void RenameTable(const AnsiString &newName) override;
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(TMRVFieldDefs &, TMRVIndexDefs &, TMRVConstraintDefs &) override;
    void CloseTable() override;
    void LockTableData() override { TableData->Lock(); }
    void UnlockTableData() override { TableData->Unlock(); }
    // Table locks are granted at once and not recorded, so lock conflicts between cursors can't be
    // seen through this double.
    bool LockTable(TMRVLockType, Integer, Integer, bool) override { return true; }
    bool UnlockTable(TMRVLockType, bool) override { return true; }
    void AddIndex(TMRVIndexDef &def) override;
    void DeleteIndex(const AnsiString &name) override;
    void DeleteAllIndexes() override { NotUsedHere(); }
    AnsiString FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                 const std::vector<AnsiString> &directions,
                                 const std::vector<AnsiString> &cases, bool &created) override;
    bool IndexExists(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                     const std::vector<AnsiString> &cases) override {
        return TableData->IndexExists(this, fields, directions, cases);
    }
    void CopyFieldValue(Integer, bool, Integer, TMRVCursor *) override { NotUsedHere(); }
    void InternalInitRecord(Byte *buffer, bool applyDefaults) override;
    Int64 GetRecordCount() override { return TableData->GetRecordCount(this); }
    TMRVGetRecordResult GetRecordBuffer(TMRVGetRecordMode mode) override;
    void SetRecNo(Int64 recNo) override { TableData->SetRecNo(this, recNo); }
    Int64 GetRecNo() override { return TableData->GetRecNo(this); }
    // Only sets the flags and reads nothing: the cursor stands before the first record, and
    // CurrentRecordID keeps its old value until something else changes it. InternalLast is the
    // mirror image.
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
    void InternalCancel(bool) override { ResultCode = 0; }
    void InternalPost(bool isInsert) override;
    void InternalDelete() override;
    void ApplyDistinct(const std::vector<AnsiString> &fields, const std::vector<AnsiString> &directions,
                       const std::vector<AnsiString> &cases) override;
    void ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) override;
    // The filter's state lies in two places, the parsed expression and the record bitmap, and both
    // are dropped together.
    void DeactivateFilters() override {
        FilterExpression.reset();
        DisableRecordBitmap();
    }
    bool Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                bool partialKey) override;
    bool FindKey(TMRVSearchCondition condition) override { return TableData->FindKey(this, condition); }
    bool IsAnyRecordMatchCondition(const AnsiString &, TMRVDataOperator, const TMRVVariant &) override {
        NotUsedHere();
    }
    TMRVStream *InternalCreateBlobStream(bool, bool, Integer, TMRVBLOBOpenMode, bool) override {
        NotUsedHere();
    }
    void InternalCloseBLOB(Integer) override { NotUsedHere(); }
    // Does nothing instead of throwing, so code that clears blob streams as a matter of course
    // still runs on tables without blobs.
    void ClearBLOBStreams(bool) override {}
    Int64 LastAutoincValue(Integer fieldNo) override { return TableData->LastAutoincValue(fieldNo, Session); }
    void BeginBatchUpdate() override { IsBatchUpdate = true; }
    void EndBatchUpdate() override { IsBatchUpdate = false; }
    // Cancelling acts just like ending: the flag is cleared and changes made during the batch are
    // not undone here.
    void CancelBatchUpdate() override { IsBatchUpdate = false; }
    bool CheckConstraints(bool isInsert) override;
    AnsiString ReadBlobFieldAsString(Byte *, Integer) override { NotUsedHere(); }

    // Helpers: open the table; insert a record from values (nullptr = null) by table field order.
    void Open();
    void InsertValues(const std::vector<const TMRVVariant *> &values);
    void RefreshDefs();
    // The current record's int32 field.
    Integer IntField(Integer tableFieldNo) const;

    // A plain pointer that does not own the database data; in the fixture the object is a member
    // of BaseEngineTest.
    TTestDatabaseData *Database;
};

// Definitions.
TMRVFieldDef *AddField(TMRVFieldDefs &defs, const AnsiString &name, TMRVAdvancedFieldType type,
                       Cardinal size = 0);
TMRVIndexDef *AddIndexDef(TMRVIndexDefs &defs, const AnsiString &name, const std::vector<AnsiString> &fields,
                          bool unique = false, bool primary = false);
TMRVVariant IntValue(Integer value);
TMRVVariant TextValue(const AnsiString &value);

// Installs the test index factory for the lifetime of a test.
class BaseEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A table "T" with the given fields / indexes / constraints, opened through a new cursor.
    TTestCursor *CreateAndOpen(TMRVFieldDefs &fields, TMRVIndexDefs *indexes = nullptr,
                               TMRVConstraintDefs *constraints = nullptr, const AnsiString &name = "T");
    TTestCursor *NewCursor(const AnsiString &name = "T");

    // Declared before Cursors on purpose of order: members are destroyed in reverse, so any
    // cursors still held go first, while the database and session they point to exist.
    TTestDatabaseData Database;
    TTestSession Session;
    // Owns the cursors. As the elements are unique_ptr, raw pointers to earlier cursors stay good
    // when another is added, but not once their element is removed.
    std::vector<std::unique_ptr<TTestCursor>> Cursors;
};
