// The table data base class: managers, attached cursors, visibility of a cursor's records, record
// numbers and counts under restricted views, Locate and FindKey, and the per-cursor record bitmap.
#include "Mrvbaseengine_tabledata.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Ansistrings.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbtree_keys.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvmemory.h"
#include "Mrvpage.h"
#include "Mrvplanner.h"
#include "Mrvscanconditions.h"

namespace {

using TScopedBuffer = TMRVScopedBuffer;

// The cursor's position (edges and record ID), put back on every path unless kept.
class TSavedPosition {
public:
    // Copies the two edge flags and the record ID alone. The content of the cursor's record buffer
    // is not part of it, so code that reads into that buffer gets its position back but not its
    // old bytes.
    explicit TSavedPosition(TMRVCursor *cursor)
        : FCursor(cursor), FBOF(cursor->IsBOF), FEOF(cursor->IsEOF), FRecordID(cursor->CurrentRecordID) {}
    ~TSavedPosition() {
        if (!FKeep)
            Restore();
    }
    TSavedPosition(const TSavedPosition &) = delete;
    TSavedPosition &operator=(const TSavedPosition &) = delete;
    void Restore() {
        FCursor->IsBOF = FBOF;
        FCursor->IsEOF = FEOF;
        FCursor->CurrentRecordID = FRecordID;
    }
    // Called once the new position is the wanted result. Locate and FindKey do so as their last
    // step, so that an exception before it still puts the old position back.
    void Keep() { FKeep = true; }

private:
    TMRVCursor *FCursor;
    bool FBOF, FEOF;
    TMRVPageItemID FRecordID;
    bool FKeep = false;
};

// The bits are numbered with Integer, so a 64-bit number is checked before it is narrowed. The
// upper limit is one below INT32_MAX because SetBitGrowing asks for a size of n + 1, which then
// still fits.
Integer CheckedBitNo(Int64 bitNo) {
    if (bitNo < 0 || bitNo > INT32_MAX - 1)
        throw EMRVException(10394, "Record bitmap number out of range: %d", bitNo);
    return static_cast<Integer>(bitNo);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Record bitmap

TMRVRecordBitmap::TMRVRecordBitmap(TMRVTableData *tableData) : TableData(tableData) {
    // The lookups below follow TableData without a check of their own, so a bitmap without a table
    // is refused here.
    if (!tableData)
        throw EMRVException(10425, "Nil pointer occured");
}

void TMRVRecordBitmap::SetSize(Int64 size) {
    Bits.SetSize(size <= 0 ? 0 : CheckedBitNo(size));
}

// TableState was noted by InitRecordBitmap when the build began; a different state in the record
// manager means the bits may describe older records. A table without a record manager counts as
// outdated as well.
bool TMRVRecordBitmap::GetOutdated() const {
    return !TableData->RecordManager || TableState != TableData->RecordManager->TableState;
}

// TableState and IsIndexOrdered keep their values; InitRecordBitmap sets both again. With IsValid
// off, NoteRecordInBitmap passes the bitmap over and RefreshCursorRecordBitmap builds it anew
// while the view is restricted.
void TMRVRecordBitmap::Clear() {
    IsValid = false;
    ReadsHinted = false;
    Bits.SetSize(0);
}

// A record's number in the view is its place among the set bits, counted from 1. With bits 0, 3
// and 7 set, the record that maps to bit 7 has two set bits before it and gets number 3. A record
// whose bit lies outside the bitmap gets -1.
Int64 TMRVRecordBitmap::GetRecNoByRecordID(const TMRVPageItemID &recordID) const {
    const Int64 n = TableData->GetBitmapRecNoByRecordID(recordID);
    if (n < 0 || n >= GetSize())
        return -1;
    return 1 + Bits.GetBitPositionByBitNo(static_cast<Integer>(n));
}

Int64 TMRVRecordBitmap::GetRecNoByIndexPos(Integer indexID, const TMRVKeyPath &position) const {
    const Int64 n = TableData->GetBitmapRecNoByIndexPosition(indexID, position);
    if (n < 0 || n >= GetSize())
        return -1;
    return 1 + Bits.GetBitPositionByBitNo(static_cast<Integer>(n));
}

// The way back from GetRecNoByRecordID: record number 1 is bit position 0. A recNo of 0 or less
// raises 10394 in CheckedBitNo, so callers bring the number into range first, as SetRecNo does
// with its clamp.
TMRVPageItemID TMRVRecordBitmap::GetRecordIDByRecNo(Int64 recNo) const {
    return TableData->GetRecordIDByBitmapRecNo(Bits.GetBitNoByBitPosition(CheckedBitNo(recNo - 1)));
}

void TMRVRecordBitmap::GetIndexPosByRecNo(Integer indexID, TMRVKeyPath &position, Int64 recNo) const {
    TableData->GetIndexPositionByBitmapRecNo(indexID, position,
                                             Bits.GetBitNoByBitPosition(CheckedBitNo(recNo - 1)));
}

// A record whose bit number lies beyond the bitmap's size counts as hidden; the size test also
// keeps GetBit inside the bits.
bool TMRVRecordBitmap::IsRecordVisible(const TMRVPageItemID &recordID) const {
    const Int64 n = TableData->GetBitmapRecNoByRecordID(recordID);
    return n >= 0 && n < GetSize() && Bits.GetBit(static_cast<Integer>(n));
}

bool TMRVRecordBitmap::IsRecordVisible(Integer indexID, const TMRVKeyPath &position) const {
    const Int64 n = TableData->GetBitmapRecNoByIndexPosition(indexID, position);
    return n >= 0 && n < GetSize() && Bits.GetBit(static_cast<Integer>(n));
}

// Bits are added on demand, since a record may get a number past the size the bitmap was built
// with. With 10 bits and bitNo 12 the size becomes 13 before the bit is written.
void TMRVRecordBitmap::SetBitGrowing(Int64 bitNo, bool value) {
    const Integer n = CheckedBitNo(bitNo);
    if (n >= Bits.GetSize())
        Bits.SetSize(n + 1);
    Bits.SetBit(n, value);
}

// After the Clear, IsValid is off, so the next RefreshCursorRecordBitmap of a restricted view
// scans again. In record order the record's number comes from its ID and one bit is enough.
void TMRVRecordBitmap::ShowRecord(const TMRVPageItemID &recordID) {
    // Index positions move with every insert: an index-ordered bitmap is rebuilt instead.
    if (IsIndexOrdered)
        Clear();
    else
        SetBitGrowing(TableData->GetBitmapRecNoByRecordID(recordID), true);
}

// Hiding goes through SetBitGrowing too, so a hidden record past the end still extends the bitmap
// up to its number.
void TMRVRecordBitmap::HideRecord(const TMRVPageItemID &recordID) {
    if (IsIndexOrdered)
        Clear();
    else
        SetBitGrowing(TableData->GetBitmapRecNoByRecordID(recordID), false);
}

// Unlike the variant that takes a record ID, this one writes the bit of an index-ordered bitmap
// directly. The path must therefore belong to the same state of the index as the other bits, or
// the bit lands on another record's number.
void TMRVRecordBitmap::ShowRecord(Integer indexID, const TMRVKeyPath &position) {
    SetBitGrowing(TableData->GetBitmapRecNoByIndexPosition(indexID, position), true);
}

void TMRVRecordBitmap::HideRecord(Integer indexID, const TMRVKeyPath &position) {
    SetBitGrowing(TableData->GetBitmapRecNoByIndexPosition(indexID, position), false);
}

void TMRVRecordBitmap::CloseLeafGap(Integer indexID, const TMRVKeyPath &position) {
    // Entry j of the leaf has number leafBase + j + 1: the gone entry's number and the ones after
    // it up to the leaf's last take the bit of the number above; the last number is left clear.
    const TMRVKeyPathItem &leaf = position.Last();
    const Int64 gone = TableData->GetBitmapRecNoByIndexPosition(indexID, position);
    // EntryCount still counts the gone entry here. With gone = 20, EntryNo 2 and EntryCount 5,
    // last is 20 + (5 - 1 - 2) = 22: bit 20 takes bit 21, bit 21 takes bit 22, and bit 22 is
    // cleared.
    const Int64 last = gone + (leaf.EntryCount - 1 - leaf.EntryNo);
    const Int64 size = GetSize();
    // The loop has to run upwards, as each bit is read from its upper neighbour before that
    // neighbour is overwritten. A neighbour beyond the bitmap's size counts as clear.
    for (Int64 n = gone; n < last && n < size; ++n)
        Bits.SetBit(static_cast<Integer>(n), n + 1 < size && Bits.GetBit(static_cast<Integer>(n + 1)));
    if (last < size)
        Bits.SetBit(static_cast<Integer>(last), false);
}

namespace {

// The next set bit after / before start; start may lie outside the bits.
bool FindBitFrom(const TMRVBitsArray &bits, bool fromEdge, bool forward, Int64 start, Integer &index) {
    // From an edge the start number is not used: the direction alone decides which end the search
    // begins at.
    if (fromEdge)
        return bits.Find(true, forward, 0, index);
    // A start before the first bit has nothing behind it, so a backward search fails, while a
    // forward one begins at the first bit.
    if (start < 0)
        return forward && bits.Find(true, true, 0, index);
    // The mirror case: with 10 bits and start 12, a backward search begins at the last bit and a
    // forward one finds nothing.
    if (start >= bits.GetSize())
        return !forward && bits.Find(true, false, 0, index);
    return bits.Find(false, forward, static_cast<Integer>(start), index);
}

} // namespace

// Works from bit numbers alone and reads no record. From an edge currentRecordID is not looked at,
// and recordID is written only when a bit was found.
bool TMRVRecordBitmap::FindRecord(bool fromEdge, bool forward, const TMRVPageItemID &currentRecordID,
                                  TMRVPageItemID &recordID) const {
    const Int64 start = fromEdge ? 0 : TableData->GetBitmapRecNoByRecordID(currentRecordID);
    Integer index = 0;
    if (!FindBitFrom(Bits, fromEdge, forward, start, index))
        return false;
    recordID = TableData->GetRecordIDByBitmapRecNo(index);
    return true;
}

// Collects up to limit visible records in one pass. With bits 2, 5 and 9 set, a forward call from
// the edge with limit 2 gives the records of bits 2 and 5; a further call from the second of them
// gives that of bit 9. The list comes back empty when nothing is found or limit is 0.
void TMRVRecordBitmap::FindRecords(bool fromEdge, bool forward, const TMRVPageItemID &currentRecordID,
                                   std::size_t limit, std::vector<TMRVPageItemID> &recordIDs) const {
    // Before recordIDs is emptied: currentRecordID may be one of them.
    const Int64 start = fromEdge ? 0 : TableData->GetBitmapRecNoByRecordID(currentRecordID);
    recordIDs.clear();
    if (limit == 0)
        return;
    Integer index = 0;
    if (!FindBitFrom(Bits, fromEdge, forward, start, index))
        return;
    // A record's bit number is the one its record ID maps to: each next find goes on from the bit.
    do
        recordIDs.push_back(TableData->GetRecordIDByBitmapRecNo(index));
    while (recordIDs.size() < limit && Bits.Find(false, forward, index, index));
}

// The same search in the order of an index: the current path is turned into its number, and the
// bit found is turned back into a path. The path is written only on success.
bool TMRVRecordBitmap::FindRecord(bool fromEdge, bool forward, const TMRVKeyPath &currentPosition,
                                  TMRVKeyPath &position, Integer indexID) const {
    const Int64 start = fromEdge ? 0 : TableData->GetBitmapRecNoByIndexPosition(indexID, currentPosition);
    Integer index = 0;
    if (!FindBitFrom(Bits, fromEdge, forward, start, index))
        return false;
    TableData->GetIndexPositionByBitmapRecNo(indexID, position, index);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Table data: construction, managers, structure

namespace {
// Each table data gets the next number, from 1 on, so a record batch's stamp can tell it from a
// later one built at the same address. The atomic increment keeps the numbers distinct when two
// threads construct tables at once.
std::atomic<Int64> TableDataSerials{0};
} // namespace

TMRVTableData::TMRVTableData(TMRVDatabaseData *databaseData)
    : Serial(++TableDataSerials), DatabaseData(databaseData) {}

// Resetting by hand fixes the order in which the managers go, whatever the order of the members in
// the class; the record manager goes last.
TMRVTableData::~TMRVTableData() {
    FieldManager.reset();
    IndexManager.reset();
    ConstraintManager.reset();
    RecordManager.reset();
}

// A table has no lock of its own: holding one table's lock holds up the other tables of the same
// database too. The lock is taken again by a thread that already has it, for instance when
// SetRecNo calls GetRecordCount, so it has to be re-entrant.
void TMRVTableData::Lock() {
    DatabaseData->Lock();
}
void TMRVTableData::Unlock() {
    DatabaseData->Unlock();
}

// Writes the new IDs into the caller's list. The Create methods do this before they hand the list
// to the manager, so the caller's definitions and the manager's carry the same IDs.
void TMRVTableData::FillDefsByObjectId(TMRVMetaObjectDefs &defs) {
    for (Integer i = 0; i < defs.GetCount(); ++i)
        defs.GetDef(i)->ObjectID = DatabaseData->GetNewObjectId();
}

void TMRVTableData::CreateFieldManager(TMRVFieldDefs &fieldDefs) {
    if (!FieldManager)
        FieldManager = std::make_unique<TMRVBaseFieldManager>(this);
    // The order matters: settings are checked before IDs are used up or the manager's definitions
    // change, and the offsets and autoincrement values are worked out from the definitions just
    // assigned. An existing manager is kept and only refilled.
    MRVCheckFieldSettings(fieldDefs);
    FillDefsByObjectId(fieldDefs);
    FieldManager->FieldDefs->Assign(fieldDefs);
    FieldManager->RecalcFieldOffsets();
    FieldManager->InitLastAutoIncValues();
}

void TMRVTableData::CreateIndexManager(TMRVIndexDefs &indexDefs) {
    if (!IndexManager)
        IndexManager = std::make_unique<TMRVBaseIndexManager>(this, PageManager);
    FillDefsByObjectId(indexDefs);
    IndexManager->CreateIndexDefs(indexDefs);
}

void TMRVTableData::CreateConstraintManager(TMRVConstraintDefs &constraintDefs) {
    if (!ConstraintManager)
        ConstraintManager = std::make_unique<TMRVBaseConstraintManager>(this);
    FillDefsByObjectId(constraintDefs);
    for (Integer i = 0; i < constraintDefs.GetCount(); ++i) {
        TMRVConstraintDef *def = constraintDefs.GetConstraintDef(i);
        // Foreign keys and the kinds numbered after ctCheck are refused before the Assign below,
        // so the manager's own list stays as it was when one of them turns up. The caller's
        // definitions may already carry new IDs and the table name by then.
        if (def->ConstraintType == ctFK || def->ConstraintType > ctCheck)
            throw EMRVException(30058, "Not implemented yet");
        def->TableName = TableName;
    }
    ConstraintManager->ConstraintDefs->Assign(constraintDefs);
    ConstraintManager->LinkObjectIds();
    ConstraintManager->FillConstraintAutoNames();
}

void TMRVTableData::InitCursor(TMRVCursor *cursor) {
    const TMRVFieldDefs &fields = *FieldManager->FieldDefs;
    cursor->FirstFieldOffset = fields.GetCount() > 0 ? fields.GetFieldDef(0)->MemoryOffset : 0;
    cursor->RecordCompareSize = GetRecordBufferSize();
}

// Both ApplyChanges and CancelChanges call this first, so that the pages the open indexes hold on
// to are back before the page manager deals with the session's changes.
void TMRVTableData::GiveBackKeptIndexPages() {
    if (IndexManager)
        for (const auto &index : IndexManager->OpenIndexes)
            index->GiveBackKeptPages();
}

// Inside a transaction only the kept index pages are given back; the page manager's changes stay
// pending until a call made outside one.
void TMRVTableData::ApplyChanges(Integer sessionID, bool inTransaction) {
    TMRVTableDataLock lock(this);
    GiveBackKeptIndexPages();
    if (!inTransaction && PageManager)
        PageManager->ApplyChanges(sessionID);
}

// Differs from ApplyChanges in dropping the cursors' scan walks too, since what they remember may
// rest on the changes being taken back. In a transaction the page changes themselves are left
// alone here.
void TMRVTableData::CancelChanges(Integer sessionID, bool inTransaction) {
    TMRVTableDataLock lock(this);
    GiveBackKeptIndexPages();
    ForgetScanWalks();
    if (!inTransaction && PageManager)
        PageManager->CancelChanges(sessionID);
}

// Idle cursors are let go first, so that only cursors really in use can block the deletion. With
// force the check is skipped, but the idle cursors are released all the same.
void TMRVTableData::DeleteTable(TMRVCursor * /*cursor*/, bool force) {
    ReleaseIdleCursors();
    if (!force && !Cursors.empty())
        throw EMRVException(20017, "Cannot delete table '%s'. Table is open by another dataset", TableName);
}

void TMRVTableData::EmptyTable(TMRVCursor *cursor) {
    ForgetScanWalks();
    FieldManager->InitLastAutoIncValues();
    EmptyAllIndexes(SessionOf(cursor));
}

// The cursor passed in gets no exception: while it is still attached itself, the rename fails with
// 10150.
void TMRVTableData::RenameTable(const AnsiString &newName, TMRVCursor * /*cursor*/) {
    ReleaseIdleCursors();
    if (!Cursors.empty())
        throw EMRVException(10150, "Cannot rename table '%s'. Table is open by another dataset", TableName);
    TableName = newName;
}

void TMRVTableData::CheckReplaceable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    ReleaseIdleCursors();
    // Exactly one attached cursor is accepted, and it must be the caller's. A cursor that is not
    // attached to this table fails as well, even when the list is empty.
    if (Cursors.size() != 1 || Cursors.front() != cursor)
        throw EMRVException(20017, "Cannot delete table '%s'. Table is open by another dataset", TableName);
}

void TMRVTableData::ReplaceBy(TMRVCursor *cursor, const AnsiString &replacementName) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // The class name in the call picks this class's check, whatever a derived class does in its
    // own. It is repeated here under the lock that stays held until the exchange is done.
    TMRVTableData::CheckReplaceable(cursor);
    TMRVTableData *replacement = DatabaseData->FindTableDataNamed(replacementName);
    if (replacement == nullptr || replacement == this)
        throw EMRVException(20134, "Table '%s' not found", replacementName);
    replacement->ReleaseIdleCursors();
    if (!replacement->Cursors.empty())
        throw EMRVException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                            replacementName);
    // Both happen under the database's lock, which every other session's use of a table takes.
    CloseTable(cursor);
    replacement->TableName = TableName;
    // This has to come last: the name has been handed over and the cursor detached, and after the
    // call the object must not be touched, as it may be gone.
    DatabaseData->FreeTableData(this);
}

// The database is noted in the cursor itself, so that StaleGuardOf still finds the right lock once
// the cursor's TableData pointer can no longer be followed.
void TMRVTableData::OpenTable(TMRVCursor *cursor) {
    cursor->TableDatabaseData = DatabaseData;
    cursor->Stale = false;
    Cursors.push_back(cursor);
}

// The cursor may stand in the idle list as well as in Cursors, so it is taken out of both;
// otherwise ReleaseIdleCursors would later write to a closed cursor.
void TMRVTableData::CloseTable(TMRVCursor *cursor) {
    SetCursorInUse(cursor);
    std::erase(Cursors, cursor);
}

void TMRVTableData::DetachCursor(TMRVCursor *cursor) {
    std::erase(Cursors, cursor);
}

// An idle cursor stays in Cursors and so still counts as attached until ReleaseIdleCursors lets it
// go. Removing it first keeps it in the idle list once when it is set idle twice.
void TMRVTableData::SetCursorIdle(TMRVCursor *cursor) {
    SetCursorInUse(cursor);
    IdleCursors.push_back(cursor);
}

void TMRVTableData::SetCursorInUse(TMRVCursor *cursor) {
    std::erase(IdleCursors, cursor);
}

// The cursor's own note comes first, because the table data of a stale cursor may no longer exist.
// TableData is followed only for a cursor without such a note.
TMRVDatabaseData *TMRVTableData::StaleGuardOf(const TMRVCursor *cursor) {
    if (cursor->TableDatabaseData)
        return cursor->TableDatabaseData;
    return cursor->TableData ? cursor->TableData->DatabaseData : nullptr;
}

bool TMRVTableData::TakeBack(TMRVCursor *cursor) {
    if (!cursor || !cursor->TableData)
        return false;
    TMRVDatabaseDataLock lock(StaleGuardOf(cursor));
    // ReleaseIdleCursors sets Stale under the same database lock, so the flag is read only after
    // the lock is taken. For a stale cursor the pointer is cleared without being followed, and
    // false tells the caller that the cursor has no table any more.
    if (cursor->Stale) {
        cursor->TableData = nullptr;
        return false;
    }
    cursor->TableData->SetCursorInUse(cursor);
    return true;
}

// Idle cursors must not block a change of the table's structure, so they are detached here and
// marked Stale. Their owners learn of it from TakeBack. The mark also matters because the table
// data may go away afterwards while these cursors still point at it.
void TMRVTableData::ReleaseIdleCursors() {
    TMRVTableDataLock lock(this);
    const std::vector<TMRVCursor *> idle = std::move(IdleCursors);
    IdleCursors.clear();
    for (TMRVCursor *cursor : idle) {
        DetachCursor(cursor);
        cursor->Stale = true;
    }
}

void TMRVTableData::RenameField(const AnsiString &oldName, const AnsiString &newName) {
    ReleaseIdleCursors();
    TMRVFieldDefs &fields = *FieldManager->FieldDefs;
    TMRVMetaObjectDef *def = fields.GetDefByName(oldName);
    if (!def)
        throw EMRVException(30343, "Field '%s' not found", oldName);
    // Both names are checked before anything changes. Renaming a field to its own name is refused
    // too, since the lookup then finds the field itself.
    if (fields.GetDefByName(newName))
        throw EMRVException(30344, "Cannot rename field '%s'. Field '%s' already exists", oldName, newName);
    def->Name = newName;
    // The index definitions are renamed along with the field, as they would otherwise go on naming
    // a field that no longer exists.
    IndexManager->RenameField(oldName, newName);
}

// Further cursors of the same session are accepted; one cursor of another session is enough to
// raise 20228. Without a cursor there is no session to compare with, and the check is passed over.
void TMRVTableData::CheckNoOtherSessionHoldsOpen(const TMRVCursor *cursor) const {
    if (cursor == nullptr)
        return;
    for (const TMRVCursor *other : Cursors)
        if (other != cursor && other->Session != cursor->Session)
            throw EMRVException(20228,
                                "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                TableName);
}

void TMRVTableData::AddIndex(TMRVIndexDef &def, TMRVCursor *cursor) {
    // A temporary index changes nothing for other sessions' definitions, so it can be made while
    // they have the table open. A persistent one needs the table free of them.
    if (!def.Temporary) {
        ReleaseIdleCursors();
        CheckNoOtherSessionHoldsOpen(cursor);
    }
    // Building the index may move the cursor. The saved position lives until the method returns
    // and so is put back on success and on an exception; it is optional because the cursor may be
    // null.
    std::unique_ptr<TSavedPosition> position;
    if (cursor)
        position = std::make_unique<TSavedPosition>(cursor);
    IndexManager->CreateIndex(cursor, def);
    if (!def.Temporary && !(cursor && cursor->Temporary))
        ConstraintManager->AddConstraintFromIndex(def);
}

void TMRVTableData::DeleteIndex(Integer indexID, TMRVCursor *cursor) {
    const auto *def = static_cast<const TMRVIndexDef *>(IndexManager->IndexDefs->GetDefByObjectId(indexID));
    // An ID that is not found is handled like a persistent index, with the stricter check. The
    // definition is used only before DropIndex, which may take it out of the list.
    if (!def || !def->Temporary) {
        ReleaseIdleCursors();
        CheckNoOtherSessionHoldsOpen(cursor);
    }
    if (cursor) {
        if (def && !def->Temporary && !cursor->Temporary)
            ConstraintManager->DeleteConstraintForIndexID(indexID);
    }
    IndexManager->DropIndex(SessionOf(cursor), indexID);
}

void TMRVTableData::ClearBlobsCacheInRecordBuffer(Byte * /*recordBuffer*/) {}

void TMRVTableData::ClearBLOBFieldInRecordBuffer(Byte * /*recordBuffer*/, Integer /*fieldNo*/) {}

void TMRVTableData::ClearBLOBFieldsInRecordBuffer(Byte *recordBuffer) {
    if (!FieldManager->BlobFieldsPresent())
        return;
    const TMRVFieldDefs &fields = *FieldManager->FieldDefs;
    for (Integer i = 0; i < fields.GetCount(); ++i)
        if (IsBLOBFieldType(fields.GetFieldDef(i)->BaseFieldType))
            ClearBLOBFieldInRecordBuffer(recordBuffer, i);
}

Int64 TMRVTableData::LastAutoincValue(Integer /*fieldNo*/, TMRVBaseSession * /*session*/) {
    return 0;
}

void TMRVTableData::Rollback(Integer sessionID) {
    ForgetScanWalks();
    RebuildTemporaryIndexes(sessionID);
}

bool TMRVTableData::HasChangesWithoutUndo(Integer /*sessionID*/) {
    return false;
}

Integer TMRVTableData::GetRecordBufferSize() const {
    const TMRVFieldDefs &fields = *FieldManager->FieldDefs;
    // A table without fields is accepted only in design mode. InitCursor calls this method too, so
    // elsewhere setting up a cursor on such a table raises 10131.
    if (fields.GetCount() == 0 && !IsDesignMode)
        throw EMRVException(10131, "Error creating table - no fields were specified");
    return fields.GetMemoryRecordBufferSize();
}

void TMRVTableData::DeleteAllIndexes(TMRVCursor *cursor) {
    // The first definition is taken each time because the list closes up behind a dropped one. The
    // loop ends only because each DeleteIndex takes its definition out of the list.
    while (IndexManager->IndexDefs->GetCount() > 0)
        DeleteIndex(IndexManager->IndexDefs->GetIndexDef(0)->ObjectID, cursor);
}

void TMRVTableData::EmptyAllIndexes(Integer sessionID) {
    IndexManager->EmptyAllIndexes(sessionID);
}

AnsiString TMRVTableData::FindOrCreateIndex(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                                            const std::vector<AnsiString> &directions,
                                            const std::vector<AnsiString> &cases, bool &created) {
    TMRVTableDataLock lock(this);
    TSavedPosition position(cursor);
    const Integer sessionID = SessionOf(cursor);
    // A cursor without a session counts as not in a transaction. The value is fixed before the
    // work starts, so success and failure below settle the changes by the same rule.
    const bool inTransaction = cursor->Session && cursor->Session->InTransaction;
    try {
        const Integer id = IndexManager->FindOrCreateIndex(cursor, fieldNames, created, directions, cases);
        const TMRVMetaObjectDef *def = IndexManager->IndexDefs->GetDefByObjectId(id);
        if (!def)
            throw EMRVException(10324, "Cannot find index by ID = %d", id);
        // The name is copied while the definition is known to be there, so the result does not
        // depend on the pointer after ApplyChanges.
        const AnsiString name = def->Name;
        ApplyChanges(sessionID, inTransaction);
        return name;
    } catch (...) {
        CancelChanges(sessionID, inTransaction);
        throw;
    }
}

bool TMRVTableData::IndexExists(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                                const std::vector<AnsiString> &directions,
                                const std::vector<AnsiString> &cases) {
    TMRVTableDataLock lock(this);
    return IndexManager->IsIndexExists(fieldNames, cases, &cursor->TableFieldDefs, SessionOf(cursor),
                                       directions);
}

bool TMRVTableData::IsUniqueConstraintFailed(Integer sessionID, Integer indexID, const Byte *newRecord,
                                             const Byte *oldRecord, bool isInsert,
                                             const TMRVPageItemID & /*recordID*/) {
    // An empty table holds no key that a new one could repeat, so the index is not even opened.
    // Otherwise the index says whether the record may go in, and the answer is turned round. An
    // update passes the old record as well, so the index can compare the two.
    if (RecordManager->RecordCount == 0)
        return false;
    TMRVIndex *index = IndexManager->OpenIndex(indexID);
    return isInsert ? !index->CanInsertRecord(sessionID, newRecord)
                    : !index->CanUpdateRecord(sessionID, oldRecord, newRecord);
}

TMRVIndex *TMRVTableData::GetIndex(Integer indexID) {
    return IndexManager->OpenIndex(indexID);
}

Int64 TMRVTableData::GetBitmapRecNoByIndexPosition(Integer indexID, const TMRVKeyPath &position) {
    return GetIndex(indexID)->GetBitmapRecNoByIndexPosition(position);
}

void TMRVTableData::GetIndexPositionByBitmapRecNo(Integer indexID, TMRVKeyPath &position, Int64 bitmapRecNo) {
    GetIndex(indexID)->GetIndexPositionByBitmapRecNo(position, bitmapRecNo);
}

// Reads by record ID alone, without the cursor's filters, range or position. False means that the
// record could not be read, for instance because it is gone.
bool TMRVTableData::ReadRecord(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer) {
    TMRVNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = recordID;
    info.RecordBuffer = buffer;
    RecordManager->GetRecordBuffer(sessionID, info);
    return info.GetRecordResult == grrOK;
}

// The index is searched by key, so the record has to be read first. A record that cannot be read
// gives false, while one that is there but missing from the index raises 20253, as the two then
// disagree.
bool TMRVTableData::GetIndexPositionByRecordID(Integer sessionID, Integer indexID, TMRVKeyPath &position,
                                               const TMRVPageItemID &recordID) {
    TScopedBuffer buffer(RecordManager->RecordBufferSize);
    if (!ReadRecord(sessionID, recordID, buffer.Get()))
        return false;
    if (!GetIndex(indexID)->GetIndexPosition(sessionID, recordID, buffer.Get(), position))
        throw EMRVException(20253, "Cannot retrieve record for index");
    return true;
}

void TMRVTableData::GetRecordIDByIndexPosition(Integer sessionID, Integer indexID,
                                               const TMRVKeyPath &position, TMRVPageItemID &recordID) {
    GetIndex(indexID)->GetRecordIDByIndexPosition(sessionID, position, recordID);
}

// ---------------------------------------------------------------------------------------------
// Visibility and bitmaps

bool TMRVTableData::IsRecordInRange(TMRVCursor *cursor) {
    // A range is kept in the order of the current index; without one nothing is compared.
    if (!cursor->IsRangeApplied() || cursor->IndexID == -1)
        return true;
    TMRVIndex *index = GetIndex(cursor->IndexID);
    if (cursor->RangeStartKey) {
        // The comparison is negative for a record before the start key. With start key 10, a
        // record with 9 is always out, and one with 10 compares as 0 and is out only when the
        // start is exclusive.
        const Integer compare = index->CompareRecordBuffersByIndex(
            cursor->CurrentRecordBuffer, cursor->RangeStartKey, cursor->RangeStartKeyFieldCount);
        if (cursor->RangeStartExclusive ? compare <= 0 : compare < 0)
            return false;
    }
    if (cursor->RangeEndKey) {
        // The end works the other way round: with end key 20, a record with 21 is out, and one
        // with 20 is out only when the end is exclusive.
        const Integer compare = index->CompareRecordBuffersByIndex(
            cursor->CurrentRecordBuffer, cursor->RangeEndKey, cursor->RangeEndKeyFieldCount);
        if (cursor->RangeEndExclusive ? compare >= 0 : compare > 0)
            return false;
    }
    return true;
}

// Judges the bytes in CurrentRecordBuffer, not the record CurrentRecordID names, so the caller
// must have read the record first. The tests run one after another and stop at the first refusal;
// the callback sees only records that passed the range and both filters.
bool TMRVTableData::IsRecordVisible(TMRVCursor *cursor) {
    if (!IsRecordInRange(cursor))
        return false;
    for (TMRVExpression *filter : {cursor->FilterExpression.get(), cursor->SQLFilterExpression}) {
        if (!filter)
            continue;
        filter->AssignCursorBuffer(cursor->CurrentRecordBuffer, false);
        if (!filter->GetResult())
            return false;
    }
    if (cursor->RecordFilterCallback)
        return cursor->RecordFilterCallback(cursor->CurrentRecordBuffer, cursor->FilterDataSet);
    return true;
}

// The cursor's buffer must hold the very record that recordID names, because visibility is judged
// by the buffer and the bit is chosen by the ID. A bitmap that is not valid is left to its next
// build.
void TMRVTableData::NoteRecordInBitmap(TMRVCursor *cursor, const TMRVPageItemID &recordID) {
    if (!cursor->RecordBitmap || !cursor->RecordBitmap->IsValid)
        return;
    if (IsRecordVisible(cursor))
        cursor->RecordBitmap->ShowRecord(recordID);
    else
        cursor->RecordBitmap->HideRecord(recordID);
}

void TMRVTableData::InitRecordBitmap(TMRVRecordBitmap *bitmap, Integer indexID) {
    bitmap->Clear();
    // The state is noted before the scan starts, so a change made after this point shows up as
    // outdated.
    bitmap->TableState = RecordManager->TableState;
    bitmap->IsIndexOrdered = indexID != -1;
}

void TMRVTableData::RefreshCursorRecordBitmap(TMRVCursor *cursor) {
    if (!cursor->RecordBitmap)
        cursor->RecordBitmap = std::make_unique<TMRVRecordBitmap>(this);
    TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get();
    // A valid bitmap is rebuilt only when the table has changed since. One that is not valid is
    // built only for a restricted view; otherwise it stays empty, and callers must not count on
    // its bits.
    if (bitmap->IsValid) {
        if (bitmap->GetOutdated())
            BuildCursorRecordBitmap(cursor);
    } else if (cursor->IsViewRestricted()) {
        BuildCursorRecordBitmap(cursor);
    }
}

void TMRVTableData::BuildCursorRecordBitmap(TMRVCursor *cursor) {
    TMRVTableDataLock lock(this);
    if (!cursor->RecordBitmap)
        cursor->RecordBitmap = std::make_unique<TMRVRecordBitmap>(this);
    TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get();
    InitRecordBitmap(bitmap, cursor->IndexID);
    // In record order the size is known beforehand, so the bits get room at once. An index-ordered
    // bitmap starts with none and grows as bits are set.
    if (!bitmap->IsIndexOrdered)
        bitmap->SetSize(GetBitmapRecordCount(SessionOf(cursor)));
    // For an empty table the bitmap is complete without a scan, so it is marked valid at once.
    if (RecordManager->RecordCount == 0) {
        bitmap->IsValid = true;
        return;
    }
    Byte *savedBuffer = cursor->CurrentRecordBuffer;
    TSavedPosition position(cursor);
    // The scan must not overwrite the record the user of the cursor is looking at, so the buffer
    // is taken away meanwhile and put back on both ways out. The position is restored by the
    // object above.
    cursor->CurrentRecordBuffer = nullptr;
    cursor->IsBOF = true;
    cursor->IsEOF = false;
    try {
        FindRecord(cursor, nullptr, nullptr, true, true, nullptr, bitmap, true);
    } catch (...) {
        cursor->CurrentRecordBuffer = savedBuffer;
        throw;
    }
    cursor->CurrentRecordBuffer = savedBuffer;
}

void TMRVTableData::SetIndexLeafHints(bool /*on*/) {}

bool TMRVTableData::DeleteRecordByID(TMRVCursor * /*cursor*/, const TMRVPageItemID & /*recordID*/) {
    return false;
}

void TMRVTableData::TakeSessionView(TMRVCursor * /*cursor*/) {}

// Appends the view's record IDs in record order without emptying the list. False means that the
// view does not suit and nothing was added, so the caller has to step through it itself. An empty
// table with a suitable view answers true and adds nothing.
bool TMRVTableData::CollectViewRecordIDs(TMRVCursor *cursor, std::vector<TMRVPageItemID> &ids) {
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    if (!cursor->IsViewRestricted() || cursor->IndexID != -1 || cursor->IsDistinctApplied())
        return false;
    if (RecordManager->RecordCount == 0)
        return true;
    RefreshCursorRecordBitmap(cursor);
    const TMRVRecordBitmap &bitmap = *cursor->RecordBitmap;
    if (!bitmap.IsValid || bitmap.IsIndexOrdered)
        return false;
    ids.reserve(ids.size() + static_cast<std::size_t>(bitmap.GetRecordCount()));
    Integer bit = 0;
    // Only the first find starts from the edge; after it each one goes on from the bit just found.
    // With bits 1 and 4 set it finds 1, then 4, then nothing.
    for (bool fromEdge = true; bitmap.Bits.Find(fromEdge, true, bit, bit); fromEdge = false)
        ids.push_back(GetRecordIDByBitmapRecNo(bit));
    return true;
}

Int64 TMRVTableData::GetRecordCount(TMRVCursor *cursor) {
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    if (cursor->IsViewRestricted()) {
        RefreshCursorRecordBitmap(cursor);
        return cursor->RecordBitmap->GetRecordCount();
    }
    return InternalGetRecordCount(cursor);
}

void TMRVTableData::RebuildTemporaryIndexes(Integer sessionID) {
    if (!IndexManager)
        return;
    // The loop runs over a copy, so it stays valid should the work on the indexes attach or detach
    // a cursor.
    const std::vector<TMRVCursor *> cursors = Cursors;
    for (TMRVCursor *cursor : cursors)
        if (cursor->Session && cursor->Session->SessionID == sessionID) {
            bool rebuilt = false;
            IndexManager->SynchronizeTemporaryIndexes(cursor, rebuilt);
        }
}

// ---------------------------------------------------------------------------------------------
// Navigation

TMRVGetRecordResult TMRVTableData::GetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode) {
    TMRVTableDataLock lock(this);
    return StepCursor(cursor, mode);
}

// Takes no lock itself: the caller must hold the table's lock for the whole call, which spares
// taking it once per record.
TMRVGetRecordResult TMRVTableData::ReadCurrentRecordHeld(TMRVCursor *cursor) {
    return StepCursor(cursor, grmCurrent);
}

TMRVGetRecordResult TMRVTableData::StepCursor(TMRVCursor *cursor, TMRVGetRecordMode mode) {
    const TMRVGetRecordResult result = ReadCursorRecord(cursor, mode);
    // What an ordered, restricted view reads is its position should another session delete the
    // record: the step from it goes on from this copy's key (the planner's scans).
    if (result == grrOK && cursor->IndexID != -1 && cursor->IsViewRestricted() && cursor->CurrentRecordBuffer)
        cursor->StepRecord.Note(cursor->CurrentRecordBuffer, cursor->RecordDataSize, cursor->CurrentRecordID);
    return result;
}

TMRVGetRecordResult TMRVTableData::ReadCursorRecord(TMRVCursor *cursor, TMRVGetRecordMode mode) {
    TakeSessionView(cursor);
    // An empty table answers grrEOF for each mode, even a backward step, and leaves the cursor as
    // it is.
    if (RecordManager->RecordCount == 0)
        return grrEOF;
    // Stepping to a different value needs a current record to compare with. At an edge there is
    // none, and grmCurrent does not move, so both take the plain path.
    const bool distinct =
        cursor->IsDistinctApplied() && mode != grmCurrent && !cursor->IsBOF && !cursor->IsEOF;
    if (!distinct)
        return InternalFindOrGetRecordBuffer(cursor, mode, false);
    cursor->DistinctRecordBuffer = cursor->AllocateRecordBuffer();
    try {
        // Stays grrError when the record the cursor stands on can no longer be read, as there is
        // then nothing to compare the next ones with. The extra buffer is freed on both ways out.
        TMRVGetRecordResult result = grrError;
        if (ReadRecord(SessionOf(cursor), cursor->CurrentRecordID, cursor->DistinctRecordBuffer))
            result = InternalFindOrGetRecordBuffer(cursor, mode, false);
        cursor->FreeRecordBuffer(cursor->DistinctRecordBuffer);
        return result;
    } catch (...) {
        cursor->FreeRecordBuffer(cursor->DistinctRecordBuffer);
        throw;
    }
}

TMRVGetRecordResult TMRVTableData::InternalFindOrGetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode,
                                                                 bool findAll) {
    const Integer sessionID = SessionOf(cursor);
    // In a restricted view a step is a search for the next visible record, which is then read by
    // its ID. The cursor moves only after that read succeeded; a search without a result leaves
    // its position alone.
    if (mode != grmCurrent && cursor->IsViewRestricted()) {
        const bool forward = mode == grmNext;
        const bool fromEdge = cursor->IsBOF || cursor->IsEOF;
        // A forward step under an SQL filter may keep its plan (the planner decides whether it does).
        std::unique_ptr<TMRVLookupPlan> *keptPlan = nullptr;
        // The first step and the later ones keep separate plans, since one starts at an edge and
        // the other from a record. Backward steps and searches for all records keep none.
        if (forward && !findAll && cursor->SQLFilterExpression)
            keptPlan = fromEdge ? &cursor->FirstStepPlan : &cursor->NextStepPlan;
        // True only for a forward step from a record under an SQL filter. When the match noted
        // there is the only one possible, the end is known without a search.
        if (keptPlan == &cursor->NextStepPlan && cursor->UniqueStepMatch.StepsPast(*cursor, *this))
            return grrEOF;
        TMRVPageItemID recordID;
        if (!FindRecord(cursor, nullptr, nullptr, fromEdge, forward, &recordID, cursor->RecordBitmap.get(),
                        findAll, keptPlan, &cursor->ScanWalk))
            return forward ? grrEOF : grrBOF;
        TMRVNavigationInfo info;
        info.GetRecordMode = grmCurrent;
        info.RecordID = recordID;
        info.RecordBuffer = cursor->CurrentRecordBuffer;
        InternalGetRecordBuffer(sessionID, info, RecordManager->TableState, cursor->IndexPositionCache);
        if (info.GetRecordResult == grrOK) {
            cursor->CurrentRecordID = recordID;
            cursor->IsBOF = false;
            cursor->IsEOF = false;
        }
        return info.GetRecordResult;
    }
    TMRVNavigationInfo info;
    info.GetRecordMode = mode;
    info.IndexID = cursor->IndexID;
    info.RecordBuffer = cursor->CurrentRecordBuffer;
    info.RecordID = cursor->CurrentRecordID;
    info.IsBOF = cursor->IsBOF;
    info.IsEOF = cursor->IsEOF;
    InternalGetRecordBuffer(sessionID, info, RecordManager->TableState, cursor->IndexPositionCache);
    // With a restricted view only grmCurrent gets here. A record that the view no longer shows
    // gives grrError and leaves the position alone, though the buffer already holds its bytes.
    if (info.GetRecordResult == grrOK && cursor->IsViewRestricted() && !IsRecordVisible(cursor))
        return grrError;
    cursor->CurrentRecordID = info.RecordID;
    cursor->IsBOF = info.IsBOF;
    cursor->IsEOF = info.IsEOF;
    return info.GetRecordResult;
}

void TMRVTableData::InternalGetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, Integer tableState,
                                            TMRVIndexPositionCacheHolder &cache) {
    if (!RecordManager)
        throw EMRVException(10015, "Nil pointer occured");
    if (!IndexManager)
        throw EMRVException(10380, "Nil pointer occured");
    if (!info.RecordBuffer)
        throw EMRVException(10016, "Nil pointer occured");
    // Rereading the current record needs nothing but its ID, so it goes to the record manager even
    // when an index is set. Only a move in index order needs the index.
    if (info.IndexID == -1 || info.GetRecordMode == grmCurrent)
        RecordManager->GetRecordBuffer(sessionID, info);
    else
        IndexManager->GetRecordBuffer(sessionID, info, tableState, cache);
}

void TMRVTableData::SetRecNo(TMRVCursor *cursor, Int64 recNo) {
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    // Besides the count, this call brings the bitmap of a restricted view up to date; the lookups
    // below rely on it.
    const Int64 count = GetRecordCount(cursor);
    if (count == 0)
        return;
    // Numbers outside the view go to its nearest end: with 5 records, 0 becomes 1 and 9 becomes 5.
    recNo = std::clamp<Int64>(recNo, 1, count);
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    const bool restricted = cursor->IsViewRestricted();
    if (cursor->IndexID != -1) {
        TMRVIndex *index = GetIndex(cursor->IndexID);
        // The bitmap's own order decides how a number is read. In index order it leads to a path
        // in the index and from there to a record ID; in record order it gives the ID directly.
        if (restricted && cursor->RecordBitmap->IsIndexOrdered) {
            TMRVIndexPositionHolder position(index);
            cursor->RecordBitmap->GetIndexPosByRecNo(cursor->IndexID, *position, recNo);
            GetRecordIDByIndexPosition(SessionOf(cursor), cursor->IndexID, *position,
                                       cursor->CurrentRecordID);
        } else if (restricted) {
            cursor->CurrentRecordID = cursor->RecordBitmap->GetRecordIDByRecNo(recNo);
        } else {
            cursor->CurrentRecordID = index->GetRecordIDByRecNo(SessionOf(cursor), recNo);
        }
    } else if (restricted) {
        cursor->CurrentRecordID = cursor->RecordBitmap->GetRecordIDByRecNo(recNo);
    } else {
        InternalSetRecNo(cursor, recNo);
    }
}

Int64 TMRVTableData::GetRecNo(TMRVCursor *cursor) {
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    if (cursor->IsBOF || cursor->IsEOF || RecordManager->RecordCount == 0)
        return -1;
    RefreshCursorRecordBitmap(cursor);
    const bool restricted = cursor->IsViewRestricted();
    const Integer sessionID = SessionOf(cursor);
    if (cursor->IndexID != -1) {
        TScopedBuffer buffer(GetRecordBufferSize());
        // Finding the place in the index takes the record's key, so the record is read into a
        // buffer of its own and the cursor's stays untouched. A record that cannot be read has no
        // number, hence -1.
        if (!ReadRecord(sessionID, cursor->CurrentRecordID, buffer.Get()))
            return -1;
        TMRVIndex *index = GetIndex(cursor->IndexID);
        if (restricted && cursor->RecordBitmap->IsIndexOrdered) {
            TMRVIndexPositionHolder position(index);
            if (!GetIndexPositionByRecordID(sessionID, cursor->IndexID, *position, cursor->CurrentRecordID))
                return -1;
            return cursor->RecordBitmap->GetRecNoByIndexPos(cursor->IndexID, *position);
        }
        if (restricted)
            return cursor->RecordBitmap->GetRecNoByRecordID(cursor->CurrentRecordID);
        return index->GetRecNoByRecordID(sessionID, cursor->CurrentRecordID, buffer.Get());
    }
    if (restricted)
        return cursor->RecordBitmap->GetRecNoByRecordID(cursor->CurrentRecordID);
    return InternalGetRecNo(cursor);
}

bool TMRVTableData::Locate(TMRVCursor *cursor, TMRVExpression *expression) {
    if (!expression)
        throw EMRVException(10272, "Nil pointer occured");
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    TSavedPosition position(cursor);
    TMRVPageItemID recordID;
    // Only the cursor's own Locate expression lives on to use a kept plan.
    std::unique_ptr<TMRVLookupPlan> *keptPlan =
        expression == cursor->LookupExpression ? &cursor->LocatePlan : nullptr;
    // The search starts from the beginning wherever the cursor stands, so the first match in the
    // view's order is found. Without a match, or on an exception, the saved position comes back.
    if (!FindRecord(cursor, expression, nullptr, true, true, &recordID, nullptr, false, keptPlan))
        return false;
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    // Set before the read below, because grmCurrent reads the record that this ID names.
    cursor->CurrentRecordID = recordID;
    if (cursor->LocateCopiesRecord)
        GetRecordBuffer(cursor, grmCurrent);
    position.Keep();
    return true;
}

// Searches by the cursor's key buffer from the beginning, in the order of its current index.
// Success moves the position only; unlike Locate, it reads no record into the cursor's buffer
// here.
bool TMRVTableData::FindKey(TMRVCursor *cursor, TMRVSearchCondition searchCondition) {
    TMRVTableDataLock lock(this);
    TakeSessionView(cursor);
    TSavedPosition position(cursor);
    TMRVScanSearchCondition condition(true);
    condition.SearchCondition = searchCondition;
    condition.KeyRecordBuffer = cursor->KeyBuffer;
    condition.KeyRecordBufferSize = cursor->KeyBufferSize;
    condition.KeyFieldCount = cursor->KeyFieldCount;
    condition.IndexObjectID = cursor->IndexID;
    TMRVPageItemID recordID;
    if (!FindRecord(cursor, nullptr, &condition, true, true, &recordID, nullptr, false, &cursor->FindKeyPlan))
        return false;
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    cursor->CurrentRecordID = recordID;
    position.Keep();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The search

bool TMRVTableData::FindRecord(TMRVCursor *cursor, TMRVExpression *expression,
                               TMRVScanSearchCondition *condition, bool fromEdge, bool forward,
                               TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap, bool findAll,
                               std::unique_ptr<TMRVLookupPlan> *keptPlan,
                               std::unique_ptr<TMRVScanWalk> *walk) {
    // The planner lives for this one call. What is to last from one step to the next is held by
    // the caller through keptPlan and walk, either of which may be null.
    return TMRVSearchPlanner(this).FindRecord(cursor, expression, condition, fromEdge, forward, recordID,
                                              bitmap, findAll, keptPlan, walk);
}

// Called for changes that TableState does not show, such as a cancel or a rollback. Raising the
// count makes the stamp of a record batch read earlier differ, so its remaining records are not
// handed out; the reset makes each attached cursor's next scan start without what it remembered.
void TMRVTableData::ForgetScanWalks() {
    ++ChangesBeyondTableState;
    for (TMRVCursor *cursor : Cursors)
        cursor->ScanWalk.reset();
}
