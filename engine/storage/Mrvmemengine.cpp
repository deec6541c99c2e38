// The "MEMORY" database data and the in-memory table data: table life cycle, record changes with
// their indexes and the cursor's bitmap, and record numbers in slot order; and the database and table
// data that the temporary engine shares (managers, table building, inserts with their keys, release).
#include "Mrvmemengine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

namespace {

// Carries out table and record operations under the database data's lock. Record and BLOB changes
// act in place, while page changes are applied at once outside a transaction and wait for Commit
// inside one. BuildTable sets up the managers; inserts, updates and deletes then keep records,
// index keys, BLOB blocks and the cursor's bitmap in step and end in ChangeDone, whose note lets
// Rollback refuse what it could not undo. On destruction a table empties itself first, then drops
// its managers, and its pages go last.
constexpr Integer MemoryTableGrowthStep = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Database data

void TMRVInProcessDatabaseData::DeleteAllTables() {
    // A table that refuses (cursors still attached) is freed all the same: the database goes.
    while (!Tables.empty()) {
        TMRVTableData *first = Tables.front().get();
        try {
            first->DeleteTable(nullptr, false);
        } catch (...) {
        }
        // After a successful DeleteTable the object is already freed, so its address is only
        // compared here. If it still stands at the front, the call refused or failed, and freeing
        // it directly keeps the loop from meeting it again.
        if (!Tables.empty() && Tables.front().get() == first)
            FreeTableData(first);
    }
}

Integer TMRVInProcessDatabaseData::GetNewObjectId() {
    TMRVDatabaseDataLock lock(this);
    // Counted up before it is returned: with LastObjectId at 0 the first id is 1. The lock keeps
    // two callers from getting the same number.
    return ++LastObjectId;
}

void TMRVInProcessDatabaseData::Commit(Integer sessionID, bool flush) {
    TMRVDatabaseDataLock lock(this);
    TMRVDatabaseData::Commit(sessionID, flush);
    for (const auto &table : Tables)
        if (table->PageManager)
            table->PageManager->ApplyChanges(sessionID);
    // Comes last on purpose: if applying a table's pages throws, the session stays noted and a
    // later rollback is still refused.
    InPlaceChanges.Forget(sessionID);
}

void TMRVInProcessDatabaseData::Rollback(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    // Raises before the base is called, so a refused rollback does not run the base's part at all.
    InPlaceChanges.CheckRollback(sessionID, DatabaseName);
    TMRVDatabaseData::Rollback(sessionID);
}

TMRVMemoryDatabaseData::TMRVMemoryDatabaseData() {
    DatabaseName = "MEMORY";
    SetLockRank(TMRVLockRank::MemoryData);
    // Tables of this database index their records with B-trees.
    InstallMRVBTreeRecordIndexFactory();
}

TMRVMemoryDatabaseData::~TMRVMemoryDatabaseData() {
    DeleteAllTables();
}

void TMRVMemoryDatabaseData::ConnectSession(TMRVBaseSession *session) {
    session->SessionID = 0;
    TMRVDatabaseData::ConnectSession(session);
}

TMRVTableData *TMRVMemoryDatabaseData::CreateTableData(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(this);
    return AddTableData(
        std::make_unique<TMRVMemoryTableData>(this, MemoryTableGrowthStep, cursor->TableName));
}

// ---------------------------------------------------------------------------------------------
// Table data shared with the temporary engine

Integer TMRVInProcessTableData::SessionIDOf(const TMRVCursor *cursor) {
    return SessionOf(cursor);
}

// A null cursor, or one without a session, counts as outside a transaction, so its changes are not
// held back for a Commit.
bool TMRVInProcessTableData::InTransactionOf(const TMRVCursor *cursor) {
    return cursor && cursor->Session && cursor->Session->InTransaction;
}

void TMRVInProcessTableData::NoteChange(TMRVCursor *cursor) {
    // The cast is repeated only when DatabaseData differs from the remembered pointer. A cast that
    // fails is remembered as null, and the change is then not noted.
    if (DatabaseData != NotedDatabaseData) {
        NotedDatabaseData = DatabaseData;
        NotedInProcessDatabase = dynamic_cast<TMRVInProcessDatabaseData *>(DatabaseData);
    }
    if (NotedInProcessDatabase)
        NotedInProcessDatabase->InPlaceChanges.Note(cursor);
}

void TMRVInProcessTableData::OpenTable(TMRVCursor *cursor) {
    TableName = cursor->TableName;
    TMRVTableData::OpenTable(cursor);
}

void TMRVInProcessTableData::AddIndex(TMRVIndexDef &def, TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    try {
        TMRVTableData::AddIndex(def, cursor);
    } catch (...) {
        // A refused build leaves no pages of its half-made tree behind.
        if (!InTransactionOf(cursor)) {
            // CancelChanges is told only the session, not which build failed, so it is called just
            // where no open transaction can hold earlier page changes of that session.
            try {
                PageManager->CancelChanges(SessionIDOf(cursor));
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
    NoteChange(cursor);
    if (!InTransactionOf(cursor))
        PageManager->ApplyChanges(SessionIDOf(cursor));
}

void TMRVInProcessTableData::DeleteIndex(Integer indexID, TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTableData::DeleteIndex(indexID, cursor);
    NoteChange(cursor);
    // Without a cursor the pages are applied at once as the engine's own session; with a cursor in
    // a transaction they wait for Commit.
    if (!cursor)
        PageManager->ApplyChanges(SystemSessionID);
    else if (!InTransactionOf(cursor))
        PageManager->ApplyChanges(SessionIDOf(cursor));
}

void TMRVInProcessTableData::CreateFieldManager(TMRVFieldDefs &fieldDefs) {
    // Assignment alone would construct the new manager while the old one still stands. The reset
    // makes the old one go first, and leaves the member null if the construction throws.
    FieldManager.reset();
    FieldManager = std::make_unique<TMRVBaseFieldManager>(this);
    TMRVTableData::CreateFieldManager(fieldDefs);
}

void TMRVInProcessTableData::CreateIndexManager(TMRVIndexDefs &indexDefs) {
    IndexManager.reset();
    // The index manager is given the page manager here, so PageManager must be set before;
    // TMRVMemoryTableData does that in its constructor.
    IndexManager = std::make_unique<TMRVBaseIndexManager>(this, PageManager);
    TMRVTableData::CreateIndexManager(indexDefs);
}

void TMRVInProcessTableData::CreateConstraintManager(TMRVConstraintDefs &constraintDefs) {
    ConstraintManager.reset();
    ConstraintManager = std::make_unique<TMRVBaseConstraintManager>(this);
    TMRVTableData::CreateConstraintManager(constraintDefs);
}

void TMRVInProcessTableData::BuildTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs,
                                        TMRVIndexDefs &indexDefs, TMRVConstraintDefs &constraintDefs) {
    // The order matters: the record manager is made for the record buffer size, and the indexes
    // are created through the index manager with a cursor already bound to the table.
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateRecordManager();
    InitCursor(cursor);
    IndexManager->CreateIndexesByIndexDefs(cursor);
    if (!InTransactionOf(cursor))
        PageManager->ApplyChanges(SessionIDOf(cursor));
}

void TMRVInProcessTableData::DeleteTable(TMRVCursor *cursor, bool force) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTableData::DeleteTable(cursor, force);
    // With force set and cursors attached the object stays alive, so that those cursors do not
    // point at a freed table.
    if (force && !Cursors.empty())
        return;
    // The object is destroyed here; nothing of it may be touched afterwards.
    DatabaseData->FreeTableData(this);
}

void TMRVInProcessTableData::ReleaseContents() {
    // Nothing may escape a destructor.
    try {
        // EmptyTable is virtual. Called while the variant's destructor runs, it still reaches the
        // variant's override; from this class's own destructor it would not.
        if (RecordManager)
            EmptyTable(nullptr);
        if (IndexManager)
            DeleteAllIndexes(nullptr);
        if (PageManager)
            PageManager->ApplyChanges(SystemSessionID);
    } catch (...) {
    }
    // Reached even when a step above threw. PageManager is only a borrowed pointer and is just
    // cleared; the variant destroys the page manager itself after this returns.
    IndexManager.reset();
    RecordManager.reset();
    PageManager = nullptr;
}

bool TMRVInProcessTableData::InsertWithKeys(TMRVCursor *cursor, Integer noRecordManagerCode,
                                            Integer noRecordBufferCode) {
    if (!RecordManager)
        throw EMRVException(noRecordManagerCode, "Nil pointer occured");
    if (!cursor->CurrentRecordBuffer)
        throw EMRVException(noRecordBufferCode, "Nil pointer occured");
    const Integer sessionID = SessionIDOf(cursor);
    try {
        // A local id, so that a refused add leaves the cursor's CurrentRecordID as it was.
        TMRVPageItemID id;
        if (!RecordManager->AddRecord(sessionID, cursor->CurrentRecordBuffer, id))
            return false;
        cursor->CurrentRecordID = id;
    } catch (...) {
        // An exception from AddRecord is reported like a refusal: the caller gets false, not the
        // exception.
        return false;
    }
    NoteRecordInBitmap(cursor, cursor->CurrentRecordID);
    try {
        IndexManager->InsertRecord(cursor);
    } catch (...) {
        // The record must not stay behind without its keys: it is taken out again, best effort.
        try {
            // Some keys may be in and others not, so this call may fail itself. Its failure is
            // swallowed so that TakeBackInsert still runs and the first exception is the one
            // passed on.
            IndexManager->DeleteRecord(cursor);
        } catch (...) {
        }
        TakeBackInsert(sessionID, cursor->CurrentRecordID);
        throw;
    }
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    return true;
}

void TMRVInProcessTableData::ChangeDone(TMRVCursor *cursor) {
    // Noted before it is applied: if applying throws, the rollback check already knows of the
    // change.
    NoteChange(cursor);
    ApplyChanges(SessionIDOf(cursor), InTransactionOf(cursor));
}

bool TMRVInProcessTableData::IsBLOBField(Integer fieldNo) const {
    // Field numbers start at 0: in a table of 3 fields, 0 to 2 are looked up, while -1 and 3
    // answer false, as does a table without a field manager.
    if (!FieldManager || fieldNo < 0 || fieldNo >= FieldManager->FieldDefs->GetCount())
        return false;
    return IsBLOBFieldType(FieldManager->FieldDefs->GetFieldDef(fieldNo)->BaseFieldType);
}

bool TMRVInProcessTableData::HoldsBLOBValue(const Byte *record, Integer fieldNo) const {
    // The order of the tests counts: IsBLOBField checks the range of fieldNo before CheckNullFlag
    // looks for that field's flag in the record.
    return record && IsBLOBField(fieldNo) && !CheckNullFlag(fieldNo, record);
}

void TMRVInProcessTableData::FreeDirectBlobData(TMRVCursor *, Integer, Byte *, TMRVBLOBDescriptor &,
                                                Byte *&data) {
    if (data)
        MemoryManager->FreeAndNillMem(data);
}

// ---------------------------------------------------------------------------------------------
// Table data: life cycle

TMRVMemoryTableData::TMRVMemoryTableData(TMRVDatabaseData *databaseData, Integer growthStep,
                                         const AnsiString &tableName)
    : TMRVInProcessTableData(databaseData), MemoryPageManager(std::make_unique<TMRVMemoryPageManager>()),
      GrowthStep(growthStep) {
    PageManager = MemoryPageManager.get();
    TableName = tableName;
    TempDataInMemory = true;
}

TMRVMemoryTableData::~TMRVMemoryTableData() {
    ReleaseContents();
    // EmptyTable normally frees the blocks already, but ReleaseContents skips it when there is no
    // record manager and swallows a failure part way, so what is left is freed here.
    FreeAllBLOBBlocks();
    MemoryPageManager.reset();
}

TMRVMemoryRecordManager *TMRVMemoryTableData::Records() const {
    // The unchecked cast holds because this class's CreateRecordManager makes a
    // TMRVMemoryRecordManager. A null manager stays null, which GetBitmapRecordCount relies on.
    return static_cast<TMRVMemoryRecordManager *>(RecordManager.get());
}

void TMRVMemoryTableData::CreateRecordManager() {
    RecordManager.reset();
    RecordManager = std::make_unique<TMRVMemoryRecordManager>(GetRecordBufferSize(), GrowthStep);
}

void TMRVMemoryTableData::CreateConstraintManager(TMRVConstraintDefs &constraintDefs) {
    // Every definition is checked before the base is called, so a refusal leaves the present
    // constraint manager in place.
    for (Integer i = 0; i < constraintDefs.GetCount(); ++i) {
        const TMRVConstraintType type = constraintDefs.GetConstraintDef(i)->ConstraintType;
        if (type == ctFK || type > ctCheck)
            throw EMRVException(30040, "Not implemented yet");
    }
    TMRVInProcessTableData::CreateConstraintManager(constraintDefs);
}

void TMRVMemoryTableData::CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                      TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (fieldDefs.GetCount() == 0 && !IsDesignMode)
        throw EMRVException(10025, "Error creating table - no fields were specified");
    TableName = cursor->TableName;
    BuildTable(cursor, fieldDefs, indexDefs, constraintDefs);
}

void TMRVMemoryTableData::EmptyTable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // Autoincrement values reset and indexes emptied as the engine's own session.
    TMRVTableData::EmptyTable(nullptr);
    // Every block of the table goes, also those of records being edited (their handles then name
    // nothing and read as missing).
    FreeAllBLOBBlocks();
    if (RecordManager)
        RecordManager->Empty(SystemSessionID);
    // Applied at once even when the cursor is in a transaction; the note that follows is what
    // makes a later rollback refuse.
    PageManager->ApplyChanges(SystemSessionID);
    NoteChange(cursor);
}

// ---------------------------------------------------------------------------------------------
// Bitmap numbers: the slot number

Int64 TMRVMemoryTableData::GetBitmapRecordCount(Integer) {
    // Slot numbers run up to LastSlot, beyond the record count once records were deleted.
    TMRVMemoryRecordManager *records = Records();
    if (!records || records->RecordCount == 0)
        return 0;
    // With slots 0, 1 and 2 filled and slot 1 then deleted, RecordCount is 2 but LastSlot is 2, so
    // the answer is 3 and slot 2 still has its place in the bitmap.
    return static_cast<Int64>(records->LastSlot) + 1;
}

Int64 TMRVMemoryTableData::GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) {
    // PageNo carries the slot number in this engine: slot 7 is bitmap number 7, and
    // GetRecordIDByBitmapRecNo turns it back into {7, 0}.
    return recordID.PageNo;
}

TMRVPageItemID TMRVMemoryTableData::GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) {
    return TMRVPageItemID{static_cast<Integer>(bitmapRecNo), 0};
}

// ---------------------------------------------------------------------------------------------
// Records

bool TMRVMemoryTableData::InsertRecord(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!InsertWithKeys(cursor, 10010, 10018))
        return false;
    // Only after the insert has succeeded does a stored record name these blocks; after a refused
    // one they still belong to the buffer being edited.
    MarkBLOBsStored(cursor->CurrentRecordBuffer);
    ChangeDone(cursor);
    return true;
}

void TMRVMemoryTableData::TakeBackInsert(Integer sessionID, const TMRVPageItemID &recordID) {
    // The copy keeps the cursor's own CurrentRecordID, which InsertWithKeys passes in, out of
    // DeleteRecord's reach.
    TMRVPageItemID id = recordID;
    RecordManager->DeleteRecord(sessionID, id);
}

bool TMRVMemoryTableData::UpdateRecord(TMRVCursor *cursor) {
    // A statement that holds the lock over its rows is not made to take it again.
    TMRVDatabaseDataLock lock(cursor->StatementHoldsLock ? nullptr : DatabaseData);
    if (!RecordManager)
        throw EMRVException(10014, "Nil pointer occured");
    if (!cursor->CurrentRecordBuffer)
        throw EMRVException(10017, "Nil pointer occured");
    TMRVMemoryRecordManager *records = Records();
    const Integer slot = cursor->CurrentRecordID.PageNo;
    // A record that is gone (a free slot) is not updated, and its indexes are left alone.
    if (!records->IsSlotUsed(slot))
        return false;
    const Integer sessionID = SessionIDOf(cursor);
    // The old keys are taken from the stored record itself, whatever the cursor last read; a record
    // of a few hundred bytes is copied on the stack rather than into a heap block of its own.
    const auto size = static_cast<std::size_t>(std::max(cursor->RecordBufferSize, records->RecordBufferSize));
    Byte local[512];
    std::vector<Byte> heap;
    Byte *old = local;
    // A record of 512 bytes still fits the stack buffer; one of 513 goes to the heap.
    if (size > sizeof local) {
        heap.resize(size);
        old = heap.data();
    }
    // The cursor's buffer may be longer than the stored record: with 136 against 120 bytes, bytes
    // 120 to 135 would otherwise be uninitialised.
    std::memset(old, 0, size);
    std::memcpy(old, records->GetSlot(slot), static_cast<std::size_t>(records->RecordBufferSize));
    {
        // The cursor's own old buffer comes back however the update ends.
        struct TOldBuffer {
            TMRVCursor *Cursor;
            Byte *Saved;
            ~TOldBuffer() { Cursor->OldRecordBuffer = Saved; }
        } restore{cursor, cursor->OldRecordBuffer};
        // old points into memory of this call, so the cursor must not keep it after the return.
        cursor->OldRecordBuffer = old;
        // The index manager is called on both sides of the store: with true while the record still
        // has its old values, with false once the new ones are in place.
        IndexManager->UpdateRecord(cursor, true);
        if (!RecordManager->UpdateRecord(sessionID, cursor->CurrentRecordBuffer, cursor->CurrentRecordID))
            return false;
        IndexManager->UpdateRecord(cursor, false);
    }
    // The stored record is overwritten by now, so old is what still names the former blocks. If it
    // names blocks 4 and 5 and the new record 4 and 9, block 5 is freed and 4 stays.
    FreeReplacedBLOBs(old, cursor->CurrentRecordBuffer);
    MarkBLOBsStored(cursor->CurrentRecordBuffer);
    NoteRecordInBitmap(cursor, cursor->CurrentRecordID);
    ChangeDone(cursor);
    return true;
}

bool TMRVMemoryTableData::DeleteRecord(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!RecordManager)
        throw EMRVException(10013, "Nil pointer occured");
    TMRVMemoryRecordManager *records = Records();
    const Integer sessionID = SessionIDOf(cursor);
    const TMRVPageItemID target = cursor->CurrentRecordID;

    // The neighbour in the cursor's own view: the next record, else the prior one.
    bool hasNeighbour = false;
    TMRVPageItemID neighbour;
    {
        Byte *savedBuffer = cursor->CurrentRecordBuffer;
        Byte *position = cursor->SavePosition();
        Byte *work = cursor->AllocateRecordBuffer();
        // Neighbours are read into a scratch buffer, so the caller's record is not overwritten by
        // the search.
        cursor->CurrentRecordBuffer = work;
        try {
            TMRVGetRecordResult result = GetRecordBuffer(cursor, grmNext);
            if (result != grrOK) {
                // The failed step forward may have moved the cursor, so it returns to the record
                // before looking backward.
                cursor->RestorePosition(position);
                result = GetRecordBuffer(cursor, grmPrior);
            }
            hasNeighbour = result == grrOK;
            neighbour = cursor->CurrentRecordID;
        } catch (...) {
            cursor->RestorePosition(position);
            cursor->CurrentRecordBuffer = savedBuffer;
            cursor->FreeRecordBuffer(work);
            cursor->FreePosition(position);
            throw;
        }
        // The cursor must stand on the doomed record again, with its own buffer, because the index
        // manager is handed this cursor to delete the keys.
        cursor->RestorePosition(position);
        cursor->CurrentRecordBuffer = savedBuffer;
        cursor->FreeRecordBuffer(work);
        cursor->FreePosition(position);
    }

    // The stored record names the BLOB blocks to free once it is gone.
    std::vector<Byte> stored;
    if (records->IsSlotUsed(target.PageNo))
        stored.assign(records->GetSlot(target.PageNo),
                      records->GetSlot(target.PageNo) + records->RecordBufferSize);

    IndexManager->DeleteRecord(cursor);
    const Integer stateBefore = RecordManager->TableState;
    TMRVPageItemID id = target;
    if (!RecordManager->DeleteRecord(sessionID, id))
        return false;
    if (TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get(); bitmap && bitmap->IsValid) {
        bitmap->HideRecord(target);
        // If the delete takes TableState from 7 to 8, a bitmap at 7 matched the table and moves on
        // to 8, as hiding one record keeps it right. A bitmap at 5 was stale and keeps its 5, so
        // it still differs.
        if (bitmap->TableState == stateBefore && !cursor->IsDistinctApplied())
            bitmap->TableState = RecordManager->TableState;
    }
    // With no new record no handle is kept, so each block the deleted record named is freed.
    if (!stored.empty())
        FreeReplacedBLOBs(stored.data(), nullptr);
    // In a view of A, B and C, deleting B puts the cursor on C, and deleting C puts it on B. When
    // nothing is left, IsBOF is set.
    cursor->IsBOF = !hasNeighbour;
    cursor->IsEOF = false;
    if (hasNeighbour)
        cursor->CurrentRecordID = neighbour;
    ChangeDone(cursor);
    return true;
}

Int64 TMRVMemoryTableData::InternalGetRecordCount(TMRVCursor *) {
    if (!RecordManager)
        throw EMRVException(10009, "Nil pointer occured");
    // Counts the stored records of the whole table; the cursor is not consulted.
    return RecordManager->RecordCount;
}

void TMRVMemoryTableData::InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) {
    if (!RecordManager)
        throw EMRVException(10074, "Nil pointer occured");
    // Record numbers start at 1, positions at 0: with slots 0, 2 and 5 in use, record number 3
    // asks for position 2 and gets slot 5. A result of -1 leaves the cursor where it was.
    const Integer slot = Records()->FindRecord(recNo - 1);
    if (slot != -1)
        cursor->CurrentRecordID = TMRVPageItemID{slot, 0};
}

Int64 TMRVMemoryTableData::InternalGetRecNo(TMRVCursor *cursor) {
    if (!RecordManager)
        throw EMRVException(10033, "Nil pointer occured");
    // Slot numbers have gaps after deletes, so the slot in PageNo is not itself the record number
    // and the record manager has to work out its position.
    return Records()->GetTablePositionByRecordID(cursor->CurrentRecordID.PageNo);
}

Int64 TMRVMemoryTableData::LastAutoincValue(Integer fieldNo, TMRVBaseSession *session) {
    return FieldManager->GetLastAutoinc(session, fieldNo);
}
