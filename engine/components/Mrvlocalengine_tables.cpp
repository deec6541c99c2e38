// The local cursor's life and table-level work: creating, deleting, emptying and renaming tables,
// opening and closing, field and index definitions, table locks, field copies and new records.

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Mrvbuildnames.h"
#include "Mrvcompression_types.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_autoinc.h"
#include "Mrvmain_componentlocks.h"
#include "Mrvmemory.h"

// Ties a cursor to table data shared with other cursors and runs table-level work through it.
// Creating, deleting, emptying and renaming take the database data's lock, close the cursor, fetch
// the table data, do the work and close again on every way out. Opening instead leaves the cursor
// attached, with its own copies of the definitions, which are taken again around index changes
// because other sessions can alter the shared ones. Table locks go to the engine only for
// multi-user disk tables, with waits scaled by this percentage. Field copies and new records work
// on raw record buffers.
Integer TMRVLocalCursor::LockDelayScalePercent = 100;

namespace {

// Runs the cursor's CloseTable on every way out of a table-level operation.
class TCloseAtEnd {
public:
    // Declare it after the database data's lock: locals are destroyed in reverse order, so
    // CloseTable still runs under that lock.
    explicit TCloseAtEnd(TMRVLocalCursor *cursor) : FCursor(cursor) {}
    ~TCloseAtEnd() {
        // An exception that left this destructor while another was on its way would end the
        // program.
        try {
            FCursor->CloseTable();
        } catch (...) {
            // The operation's own error is the one to report.
        }
    }
    TCloseAtEnd(const TCloseAtEnd &) = delete;
    TCloseAtEnd &operator=(const TCloseAtEnd &) = delete;

private:
    TMRVLocalCursor *FCursor;
};

} // namespace

TMRVLocalCursor::TMRVLocalCursor() = default;

TMRVLocalCursor::~TMRVLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
        // Destruction goes on: the table data forgets the cursor in any case.
    }
}

TMRVDatabaseData *TMRVLocalCursor::SessionDatabaseData() {
    // The cast gives null for a missing session and for one of another kind, so these and an
    // unconnected session end in the same error. On success DatabaseData is set as well, which the
    // table operations use right after taking the lock.
    auto *session = dynamic_cast<TMRVLocalSession *>(Session);
    if (session == nullptr || session->DatabaseData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    DatabaseData = session->DatabaseData;
    return DatabaseData;
}

bool TMRVLocalCursor::IsDiskTable() const {
    auto &variants = MRVEngineVariants();
    return TableData != nullptr && variants.IsDiskTableData && variants.IsDiskTableData(TableData);
}

void TMRVLocalCursor::SettleTableKindForStatement(bool on) {
    // Cleared first because IsTemporaryTable answers from this flag while it is set; the next line
    // has to ask the engine afresh.
    StatementTableNotTemporary = false;
    StatementTableNotTemporary = on && !IsTemporaryTable();
}

void TMRVLocalCursor::TrustStatementHold(bool on) {
    // Asking for it is not enough: the flag stays false for a multi-user disk table and when the
    // records' tests run component code.
    StatementHoldsLock = on && !IsMultiUserDiskTable() && !TestsRunComponentCode();
}

bool TMRVLocalCursor::IsTemporaryTable() const {
    // Only the answer no is remembered. A temporary table is still asked about through the hook on
    // each call.
    if (StatementTableNotTemporary)
        return false;
    auto &variants = MRVEngineVariants();
    return TableData != nullptr && variants.IsTemporaryTableData && variants.IsTemporaryTableData(TableData);
}

bool TMRVLocalCursor::IsMultiUserDiskTable() const {
    // A memory table in a multi-user session gives false, so LockTable grants its locks without
    // asking the engine.
    return Session != nullptr && Session->MultiUser && IsDiskTable();
}

Integer TMRVLocalCursor::Delay(Integer delayMs) const {
    // Multiplied in 64 bits, since 30,000,000 ms at 100 percent is 3,000,000,000 before the
    // division, too much for 32 bits. The division rounds down: 3 ms at 50 percent gives 1 ms.
    return static_cast<Integer>(static_cast<Int64>(delayMs) * LockDelayScalePercent / 100);
}

// --- table-level operations ---------------------------------------------------------------------

void TMRVLocalCursor::CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                  TMRVConstraintDefs &constraintDefs) {
    ForgetLocateExpression();
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    TCloseAtEnd closeAtEnd(this);
    // The cursor may still be attached to a table; it has to let go before that table can be
    // replaced.
    CloseTable();
    // A table of the same name is replaced, not refused. DeleteTable takes the database data's
    // lock again inside this hold and leaves the cursor detached, so the table data is fetched
    // anew below.
    if (DatabaseData->TableExists(TableName))
        DeleteTable();
    TableData = DatabaseData->FindOrCreateTableData(this);
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    // Set before CreateTable so that the choice is already in place when the table is built.
    TableData->TempDataInMemory = TempDataInMemory;
    TableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
}

void TMRVLocalCursor::DeleteTable() {
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    TCloseAtEnd closeAtEnd(this);
    CloseTable();
    if (!DatabaseData->TableExists(TableName))
        throw EMRVException(20132, "Table '%s' not found", TableName);
    TableData = DatabaseData->FindOrCreateTableData(this);
    if (TableData == nullptr)
        throw EMRVException(10027, "Table not found, table name = %s", TableName);
    // The object numbers are read from the table's own field definitions, so this has to come
    // before the table is deleted.
    if (TableData->FieldManager)
        for (const auto &def : TableData->FieldManager->FieldDefs->Items)
            Session->DeleteObject(def->ObjectID);
    TableData->DeleteTable(this, false);
    // A memory or temporary table data goes away with its table: forget it at once.
    if (DatabaseData->FindTableData(this) == nullptr)
        TableData = nullptr;
}

void TMRVLocalCursor::EmptyTable() {
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    TCloseAtEnd closeAtEnd(this);
    CloseTable();
    if (!DatabaseData->TableExists(TableName))
        throw EMRVException(20133, "Table '%s' not found", TableName);
    TableData = DatabaseData->FindOrCreateTableData(this);
    if (TableData == nullptr)
        throw EMRVException(10073, "Table not found, table name = %s", TableName);
    TableData->EmptyTable(this);
}

void TMRVLocalCursor::RenameTable(const AnsiString &newName) {
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    {
        // The inner block makes the cursor close under the old name, before TableName changes. If
        // anything in it throws, TableName keeps its old value.
        TCloseAtEnd closeAtEnd(this);
        CloseTable();
        if (!DatabaseData->TableExists(TableName))
            throw EMRVException(20134, "Table '%s' not found", TableName);
        // This comparison ignores case, so changing orders to Orders is not stopped by the table
        // finding itself. An exactly equal name also gets past here and is refused by the next
        // test.
        if (!AnsiSameText(newName, TableName) && DatabaseData->TableExists(newName))
            throw EMRVException(30451, "Table %s already exists", newName);
        if (newName == TableName)
            throw EMRVException(30452, "Cannot rename table '%s' into itself", TableName);
        TableData = DatabaseData->FindOrCreateTableData(this);
        if (TableData == nullptr)
            throw EMRVException(10151, "Table not found, table name = %s", TableName);
        TableData->RenameTable(newName, this);
    }
    TableName = newName;
}

void TMRVLocalCursor::KeepOtherWritersOut() {
    if (TableData == nullptr)
        throw EMRVException(20221, "Pointer is nil");
    // Two ways to the same end. A multi-user table takes a table lock, which is still held on
    // return and is the caller's to give back; a single-user disk table takes no lock and only
    // asks whether this session may write now. Memory tables pass without a check.
    if (IsMultiUserDiskTable()) {
        if (!TableLock(ltS, 50, 100)) // the tries of a table's open
            throw EMRVException(20209, "Cannot open table '%s'. Table is locked", TableName);
        return;
    }
    auto &variants = MRVEngineVariants();
    if (IsDiskTable() && variants.MayWrite && !variants.MayWrite(TableData->DatabaseData, Session->SessionID))
        throw EMRVException(MRVErrorOtherSessionInTransaction,
                            "Table '%s' cannot be changed while another session has a transaction open or "
                            "a statement running",
                            ShownTableName(TableName));
}

void TMRVLocalCursor::CheckReplaceable() {
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    if (!IsOpen || TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    TableData->CheckReplaceable(this);
}

void TMRVLocalCursor::ReplaceTableBy(const AnsiString &replacementName) {
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    if (!IsOpen || TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    // Open BLOB streams belong to the table as it was, so they go before its contents are
    // replaced.
    ClearBLOBStreams(false);
    try {
        TableData->ReplaceBy(this, replacementName);
    } catch (...) {
        // A refusal leaves the cursor on the table as it was, with the locks its caller gives back; a
        // failure part-way detached it from the table, which it then forgets.
        if (!IsOpen)
            CloseTable();
        throw;
    }
    // Done: the table data detached this cursor and may have freed itself.
    TableData = nullptr;
    // With TableData already null, this skips the part that works on the table data and resets
    // only the cursor's own lists and flags.
    CloseTable();
}

// Needs a table data that has already been opened, as its index definitions are read without a
// null test. IsOpen is set last, so a failure on the way does not leave a cursor that claims to be
// open.
void TMRVLocalCursor::SetOpenState() {
    IsBOF = true;
    IsEOF = false;
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    BLOBStreams.clear();
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    IsOpen = true;
}

void TMRVLocalCursor::OpenTableByFieldDefs(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                           TMRVConstraintDefs &constraintDefs) {
    ForgetLocateExpression();
    // An open cursor stays as it is, and the definitions passed in are ignored.
    if (IsOpen)
        return;
    TMRVDatabaseDataLock lock(SessionDatabaseData());
    TableData = DatabaseData->FindTableData(this);
    if (TableData == nullptr) {
        // Disk tables must already exist. A memory or temporary table may be made by the open
        // itself, but only when CreateIfMissing is set.
        bool variantDatabase = DatabaseData->DatabaseName == "MEMORY" || DatabaseData->DatabaseName == "TEMP";
        if (!variantDatabase) {
            if (!DatabaseData->TableExists(TableName))
                throw EMRVException(10028, "Table not found, table name = %s", TableName);
            TableData = DatabaseData->CreateTableData(this);
        } else {
            if (!CreateIfMissing)
                throw EMRVException(10028, "Table not found, table name = %s", TableName);
            TableData = DatabaseData->CreateTableData(this);
            TableData->TempDataInMemory = TempDataInMemory;
            // The three definition arguments are used only here; a table that exists brings its
            // own definitions.
            TableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
        }
    }
    // Set before OpenTable, so that it is in force while the table is being opened.
    TableData->RepairMode = RepairMode;
    TableData->OpenTable(this);
    SetOpenState();
}

// Attaches to table data the caller already has, without a search by name. DatabaseData is taken
// from it and not from the session, so the session is not checked here.
void TMRVLocalCursor::OpenTable(TMRVTableData *tableData) {
    ForgetLocateExpression();
    TMRVDatabaseDataLock lock(tableData->DatabaseData);
    DatabaseData = tableData->DatabaseData;
    TableData = tableData;
    TableData->OpenTable(this);
    IsBOF = true;
    IsEOF = false;
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    BLOBStreams.clear();
    // Fills the field definitions and record sizes before IsOpen tells others that the cursor is
    // ready.
    InternalInitFieldDefs();
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    IsOpen = true;
}

void TMRVLocalCursor::InternalInitFieldDefs() {
    ForgetLocateExpression();
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    // Another session may add an index (and its constraint) to the table meanwhile.
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    if (!TableData->FieldManager)
        throw EMRVException(20151, "Pointer is nil");
    TableFieldDefs.Assign(*TableData->FieldManager->FieldDefs);
    TableFieldDefs.RecalcFieldOffsets();
    RecalcRecordSizes();
    // CalcFieldsOffset starts where the record ends, so the two must change together: with a
    // RecordDataSize of 33 both become 40.
    RecordSize = RecordDataSize + 7;
    CalcFieldsOffset = RecordDataSize + 7;
    // A projected cursor keeps its own choice of fields. Otherwise the visible fields are the
    // table's fields, and each one points to the table field with the same number, the link
    // TranslateAliases follows.
    if (!IsProjected) {
        FieldDefs.Assign(TableFieldDefs);
        for (Integer i = 0; i < FieldDefs.GetCount(); ++i)
            FieldDefs.GetFieldDef(i)->TableFieldNo = i;
    }
    if (TableData->ConstraintManager)
        ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
    else
        ConstraintDefs.Clear();
}

// May be called on a closed cursor, as the destructor and TCloseAtEnd do: without table data only
// the cursor's own state is reset.
void TMRVLocalCursor::CloseTable() {
    ForgetLocateExpression();
    TMRVTableData::TakeBack(this);
    if (TableData != nullptr) {
        TMRVTableData *table = TableData;
        TMRVDatabaseData *data = table->DatabaseData;
        // The lock belongs to the database data and not to the table data, because the table data
        // can be freed before this block ends and the lock is given back.
        TMRVDatabaseDataLock lock(data);
        // Asked now because IsDiskTable needs TableData, which is null by the time the answer is
        // used.
        bool disk = IsDiskTable();
        ClearBLOBStreams(false);
        table->CloseTable(this);
        TableData = nullptr;
        // A memory or temporary table that this cursor would create on opening is deleted when the
        // cursor closes. Disk table data is only given up, and only if no other cursor uses it.
        if (CreateIfMissing && (InMemory || Temporary)) {
            table->DeleteTable(this, true);
        } else if (disk) {
            auto &variants = MRVEngineVariants();
            if (variants.FreeIfNoCursorsConnected)
                variants.FreeIfNoCursorsConnected(table);
        }
    }
    // Nothing of the table data is looked at again: the next table data sets both anew.
    TableDatabaseData = nullptr;
    Stale = false;
    RecordBitmap.reset();
    SetFilterExpression(nullptr);
    TableFieldDefs.Clear();
    // The field choice of a projected cursor outlives the close, so the next open can use it
    // again.
    if (!IsProjected)
        FieldDefs.Clear();
    IndexDefs.Clear();
    BLOBStreams.clear();
    ConstraintDefs.Clear();
    IsOpen = false;
}

// Every call from a dataset into its cursor that reads or tests records holds the table data's lock
// through here: the one place where the session lock and the list of open databases go before it
// when the records' tests may open components.
void TMRVLocalCursor::LockTableData() {
    if (TableData == nullptr)
        throw EMRVException(10260, "Nil pointer occured");
    // Asked once and remembered, since the answer could be different by the time of the unlock,
    // which must undo exactly what was done here.
    const bool componentLocks = TestsRunComponentCode();
    if (componentLocks)
        MRVEnterComponentLocks();
    // A stack, because holds can nest. If the outer call stores false and the inner one true, the
    // inner unlock pops true and leaves the component locks, and the outer one pops false and does
    // not touch them.
    FComponentLockHolds.push_back(componentLocks);
    TableData->Lock();
}

void TMRVLocalCursor::UnlockTableData() {
    if (TableData == nullptr)
        throw EMRVException(10261, "Nil pointer occured");
    // Given back in the reverse order of LockTableData: the table data first, then the component
    // locks.
    TableData->Unlock();
    if (FComponentLockHolds.empty())
        return;
    const bool componentLocks = FComponentLockHolds.back();
    FComponentLockHolds.pop_back();
    if (componentLocks)
        MRVLeaveComponentLocks();
}

bool TMRVLocalCursor::LockTable(TMRVLockType lockType, Integer retries, Integer delayMs, bool flag) {
    if (TableData == nullptr)
        throw EMRVException(20221, "Pointer is nil");
    // A single-user database has no lock manager to ask: the lock is granted at once.
    if (!IsMultiUserDiskTable())
        return true;
    return MRVEngineVariants().LockTable(TableData, Session->SessionID, lockType, retries, Delay(delayMs),
                                         flag);
}

// Skips the engine in the same cases as LockTable, so that a lock granted without asking is not
// given back to a lock manager that never had it.
bool TMRVLocalCursor::UnlockTable(TMRVLockType lockType, bool onlyIfHeld) {
    if (TableData == nullptr)
        throw EMRVException(20222, "Pointer is nil");
    if (!IsMultiUserDiskTable())
        return true;
    return MRVEngineVariants().UnlockTable(TableData, Session->SessionID, lockType, onlyIfHeld);
}

bool TMRVLocalCursor::LockTableForShortRead() {
    if (TableData == nullptr)
        throw EMRVException(20221, "Pointer is nil");
    if (!IsMultiUserDiskTable())
        return true;
    // Unlike LockTable, no tries or delay are passed on.
    return MRVEngineVariants().LockTableForShortRead(TableData, Session->SessionID);
}

// Goes straight to the engine, without the tests LockTable makes. The caller must already know
// that this is a multi-user disk table with its table data set, as KeepOtherWritersOut does.
// TableUnlock, RecordLock and RecordUnlock expect the same.
bool TMRVLocalCursor::TableLock(TMRVLockType lockType, Integer tries, Integer delayMs) {
    return MRVEngineVariants().LockTable(TableData, Session->SessionID, lockType, tries, Delay(delayMs),
                                         true);
}

void TMRVLocalCursor::TableUnlock(TMRVLockType lockType, bool onlyIfHeld) {
    MRVEngineVariants().UnlockTable(TableData, Session->SessionID, lockType, onlyIfHeld);
}

bool TMRVLocalCursor::RecordLock(const TMRVPageItemID &recordID, Integer tries, Integer delayMs) {
    return MRVEngineVariants().LockRecord(TableData, Session->SessionID, recordID, tries, Delay(delayMs));
}

void TMRVLocalCursor::RecordUnlock(const TMRVPageItemID &recordID) {
    MRVEngineVariants().UnlockRecord(TableData, Session->SessionID, recordID);
}

void TMRVLocalCursor::RenameField(const AnsiString &oldName, const AnsiString &newName) {
    ForgetLocateExpression();
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    // Only the table data is told of the new name; the cursor's own field lists are taken again by
    // InternalInitFieldDefs.
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    TableData->RenameField(oldName, newName);
}

// --- indexes ------------------------------------------------------------------------------------

TMRVIndexDefs &TMRVLocalCursor::GetIndexDefs() {
    if (TableData == nullptr)
        return IndexDefs;
    // Another session of the table may add or drop a (temporary) index meanwhile, under this lock.
    TMRVCursorDataLock lock(this);
    // The caller gets a reference to the cursor's own copy, which other sessions do not touch once
    // the lock is gone. Each call refills it, so pointers to single definitions should not be kept
    // across calls.
    if (TableData->IndexManager)
        IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    return IndexDefs;
}

// Expects an attached cursor and the database data's lock held by the caller, so that the lists
// cannot change while they are copied.
void TMRVLocalCursor::RefreshIndexAndConstraintDefs() {
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    if (TableData->ConstraintManager)
        ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
}

void TMRVLocalCursor::AddIndex(TMRVIndexDef &def) {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    // The lists are taken again before the name is tested; an index that another session added
    // meanwhile would otherwise be missed.
    FollowDefinitionsBeforeChange();
    if (IndexDefs.GetIndexDefByName(def.Name) != nullptr)
        throw EMRVException(20022, "Cannot create index '%s'. Index already exists", def.Name);
    TableData->AddIndex(def, this);
    RefreshIndexAndConstraintDefs();
}

void TMRVLocalCursor::DeleteIndex(const AnsiString &name) {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    FollowDefinitionsBeforeChange();
    // Points into the cursor's own list, which the refresh at the end refills, so it must not be
    // used after that.
    TMRVIndexDef *def = IndexDefs.GetIndexDefByName(name);
    if (def == nullptr)
        throw EMRVException(20021, "Cannot delete index '%s'. Index not found", name);
    TableData->DeleteIndex(def->ObjectID, this);
    RefreshIndexAndConstraintDefs();
}

void TMRVLocalCursor::DeleteAllIndexes() {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    FollowDefinitionsBeforeChange();
    TableData->DeleteAllIndexes(this);
    RefreshIndexAndConstraintDefs();
}

// The caller holds the table alone (TMRVTable's index changes): what was read of the definitions
// before that hold may be stale, so the cursor's lists are taken again from those stored now.
void TMRVLocalCursor::FollowDefinitionsBeforeChange() {
    // The table data has to follow the stored definitions first, since the cursor's lists are
    // copied from it.
    TableData->FollowDefinitionsBeforeChange(SessionOf(this));
    RefreshIndexAndConstraintDefs();
}

namespace {

// Visible names that are projection aliases become the names of the table fields they show.
std::vector<AnsiString> TranslateAliases(const std::vector<AnsiString> &fields,
                                         const TMRVFieldDefs &tableFieldDefs,
                                         const TMRVFieldDefs &visibleFieldDefs) {
    // Works on a copy, so the caller's list keeps the visible names.
    std::vector<AnsiString> result = fields;
    for (auto &name : result) {
        // A real field name wins over an alias of the same spelling. If the visible field Total
        // shows table field 3, named Amount, then Total becomes Amount. A name found in neither
        // list, or one whose table field number is out of range, stays as it is for the table data
        // to judge.
        if (tableFieldDefs.GetDefByName(name) != nullptr)
            continue;
        const TMRVFieldDef *visible = visibleFieldDefs.GetFieldDefByName(name);
        if (visible != nullptr && visible->TableFieldNo >= 0 &&
            visible->TableFieldNo < tableFieldDefs.GetCount())
            name = tableFieldDefs.GetDef(visible->TableFieldNo)->Name;
    }
    return result;
}

} // namespace

AnsiString TMRVLocalCursor::FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                              const std::vector<AnsiString> &directions,
                                              const std::vector<AnsiString> &cases, bool &created) {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    AnsiString name = TableData->FindOrCreateIndex(this, TranslateAliases(fields, TableFieldDefs, FieldDefs),
                                                   directions, cases, created);
    // The call may have added an index, so the cursor's list is taken again even when an existing
    // one was found.
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    return name;
}

bool TMRVLocalCursor::IndexExists(const std::vector<AnsiString> &fields,
                                  const std::vector<AnsiString> &directions,
                                  const std::vector<AnsiString> &cases) {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    // Changes nothing, so unlike FindOrCreateIndex the cursor's index list is not taken again.
    TMRVDatabaseDataLock lock(TableData->DatabaseData);
    return TableData->IndexExists(this, TranslateAliases(fields, TableFieldDefs, FieldDefs), directions,
                                  cases);
}

// --- records ------------------------------------------------------------------------------------

void TMRVLocalCursor::CopyFieldValue(Integer fieldNo, bool isTableField, Integer destFieldNo,
                                     TMRVCursor *dest) {
    TMRVDirectFieldCopy copy;
    // Tries the cheapest way first: a direct copy between the record buffers. Even when it answers
    // false, it has filled in the two table field numbers that the slower ways below rely on.
    if (PrepareDirectFieldCopy(fieldNo, isTableField, destFieldNo, *dest, copy)) {
        copy.Apply(CurrentRecordBuffer, dest->CurrentRecordBuffer);
        return;
    }
    const Integer sourceTableNo = copy.SourceTableNo;
    // A null source only sets the flag in the destination. This comes before the BLOB way, which
    // therefore only meets fields that have a value.
    if (CheckNullFlag(sourceTableNo, CurrentRecordBuffer)) {
        SetNullFlag(true, copy.DestTableNo, dest->CurrentRecordBuffer);
        return;
    }
    const TMRVFieldDef *sourceTable = TableFieldDefs.GetFieldDef(sourceTableNo);
    const TMRVFieldDef *destTable = dest->TableFieldDefs.GetFieldDef(copy.DestTableNo);
    // Between two BLOB fields the stored data and its descriptor are handed over as they are,
    // without going through a variant.
    if (IsBLOBFieldType(sourceTable->BaseFieldType) && IsBLOBFieldType(destTable->BaseFieldType) &&
        dest->TableData != nullptr) {
        TMRVBLOBDescriptor descriptor;
        Byte *data = nullptr;
        TableData->GetDirectBlobData(this, sourceTableNo, CurrentRecordBuffer, descriptor, data);
        // The source's BLOB data is given back however the copy ends.
        struct TSourceBlobRelease {
            // References and not copies, so the release sees the descriptor and data pointer as
            // they are at the end. The object is made only after the data was fetched: if the
            // fetch throws, this release does not run.
            TMRVLocalCursor &Cursor;
            Integer FieldNo;
            TMRVBLOBDescriptor &Descriptor;
            Byte *&Data;
            ~TSourceBlobRelease() {
                Cursor.TableData->FreeDirectBlobData(&Cursor, FieldNo, Cursor.CurrentRecordBuffer, Descriptor,
                                                     Data);
            }
        } release{*this, sourceTableNo, descriptor, data};
        dest->TableData->SetDirectBlobData(dest, copy.DestTableNo, dest->CurrentRecordBuffer, descriptor,
                                           data);
        return;
    }
    TMRVVariant value;
    // The general way, for all other pairs of types. It reads by the source's table field number
    // but writes by the caller's destFieldNo, not by the table number found above.
    GetFieldValue(value, sourceTableNo, true);
    dest->SetFieldValue(value, destFieldNo, false, dest->CurrentRecordBuffer);
}

void TMRVLocalCursor::InternalInitRecord(Byte *buffer, bool applyDefaults) {
    Integer fieldCount = TableFieldDefs.GetCount();
    // One bit for each field, rounded up to whole bytes: 8 fields take 1 byte, 9 fields take 2.
    Integer nullBytes = (fieldCount + 7) / 8;
    // Never less than the flag bytes, so the count for the second fill cannot become negative. The
    // buffer must have room for this many bytes.
    Integer size = std::max(TableFieldDefs.GetMemoryRecordBufferSize(), nullBytes);
    // Setting all flag bits makes every field of the new record null, and the rest is zeroed so
    // that no bytes of an earlier record remain. Defaults are applied after this and replace the
    // nulls where a field has one.
    std::memset(buffer, 0xFF, static_cast<std::size_t>(nullBytes));
    std::memset(buffer + nullBytes, 0, static_cast<std::size_t>(size - nullBytes));
    // The question to the engine whether the table is temporary comes last, so it is asked only
    // when there are defaults to apply.
    if (applyDefaults && !Temporary && TableData != nullptr && TableData->FieldManager &&
        TableData->FieldManager->HasDefaultValues() && !IsTemporaryTable()) {
        auto *owner = dynamic_cast<TMRVDataSet *>(FilterDataSet);
        // Stays alive while the defaults are applied, so the owner's database name and memory
        // setting are in place during that call. Without an owning dataset it gets an empty name
        // and false.
        TMRVAutoincDatabaseScope scope(owner != nullptr ? owner->DatabaseName() : AnsiString(),
                                       owner != nullptr && owner->InMemory());
        TableData->FieldManager->ApplyDefaultValuesToRecordBuffer(Session, buffer);
    }
}
