// Test doubles of the table engine core tests (see the header).
#include "Baseenginetestutil.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Mrvconverts.h"
#include "Mrvmemory.h"
#include "Mrvtypesroutines.h"

// ---------------------------------------------------------------------------------------------
// Database, records, table

TMRVTableData *TTestDatabaseData::CreateTableData(TMRVCursor *cursor) {
    return AddTableData(std::make_unique<TTestTableData>(this, cursor->TableName));
}

// Dropping the slots as well restarts the numbering at 0, so record ids handed out earlier no
// longer name the same rows.
void TTestRecordManager::Empty(Integer) {
    Slots.clear();
    Used.clear();
    RecordCount = 0;
    TableState = 0;
}

// A record's id is its slot index: with three slots present, the new record gets {3, 0}. Slots are
// only appended and a deleted one is not reused, so ids stay stable until Empty. RecordBufferSize
// must be set beforehand, since that many bytes are copied from the caller's buffer.
bool TTestRecordManager::AddRecord(Integer, Byte *record, TMRVPageItemID &recordID) {
    Slots.emplace_back(record, record + RecordBufferSize);
    Used.push_back(true);
    recordID = {static_cast<Integer>(Slots.size() - 1), 0};
    ++RecordCount;
    ++TableState;
    return true;
}

bool TTestRecordManager::UpdateRecord(Integer, Byte *record, const TMRVPageItemID &recordID) {
    if (!IsUsed(recordID.PageNo))
        return false;
    Slots[recordID.PageNo].assign(record, record + RecordBufferSize);
    ++TableState;
    return true;
}

bool TTestRecordManager::DeleteRecord(Integer, TMRVPageItemID &recordID) {
    if (!IsUsed(recordID.PageNo))
        return false;
    // Only the flag is cleared. Erasing the slot would shift the later ones and change the ids
    // that indexes and cursors hold.
    Used[recordID.PageNo] = false;
    --RecordCount;
    ++TableState;
    return true;
}

// Finds a slot by mode, skipping deleted ones when it moves, then fills in the buffer, id and
// flags together. On reaching either end it sets the flags but leaves RecordID alone, so the flags
// take precedence over the id when the next move picks its starting point.
void TTestRecordManager::GetRecordBuffer(Integer, TMRVNavigationInfo &info) {
    const auto count = static_cast<Integer>(Slots.size());
    Integer slot = -1;
    if (info.GetRecordMode == grmCurrent) {
        if (!IsUsed(info.RecordID.PageNo)) {
            info.GetRecordResult = grrError;
            return;
        }
        slot = info.RecordID.PageNo;
    } else if (info.GetRecordMode == grmNext) {
        // With slots 0, 1, 2 and slot 1 deleted, a move from 0 tries 1, skips it and lands on 2;
        // the next move reaches 3, equal to count, and reports the end. The starting slot itself
        // may be deleted, because only its number is used.
        slot = info.IsBOF ? 0 : (info.IsEOF ? count : info.RecordID.PageNo + 1);
        while (slot < count && !Used[slot])
            ++slot;
        if (slot >= count) {
            info.IsBOF = false;
            info.IsEOF = true;
            info.GetRecordResult = grrEOF;
            return;
        }
    } else {
        // The remaining modes all move backwards. From the end the search starts at the last slot;
        // from the beginning it starts at -1 and reports the beginning again.
        slot = info.IsEOF ? count - 1 : (info.IsBOF ? -1 : info.RecordID.PageNo - 1);
        while (slot >= 0 && !Used[slot])
            --slot;
        if (slot < 0) {
            info.IsBOF = true;
            info.IsEOF = false;
            info.GetRecordResult = grrBOF;
            return;
        }
    }
    if (info.RecordBuffer)
        std::memcpy(info.RecordBuffer, Slots[slot].data(), Slots[slot].size());
    info.RecordID = {slot, 0};
    info.IsBOF = false;
    info.IsEOF = false;
    info.GetRecordResult = grrOK;
}

TTestTableData::TTestTableData(TMRVDatabaseData *databaseData, const AnsiString &name)
    : TMRVTableData(databaseData) {
    TableName = name;
}

// The managers are built in the order they depend on each other: records, fields, indexes,
// constraints. The indexes themselves are created last, through the cursor, when the definitions
// are in place.
void TTestTableData::CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                 TMRVConstraintDefs &constraintDefs) {
    CreateRecordManager();
    FieldManager = std::make_unique<TMRVBaseFieldManager>(this);
    CreateFieldManager(fieldDefs);
    // Must be set before the indexes are created: AddRecord copies this many bytes, and
    // TTestIndex::RecordSize derives its scratch buffers from it.
    RecordManager->RecordBufferSize = GetRecordBufferSize();
    IndexManager = std::make_unique<TMRVBaseIndexManager>(this, nullptr);
    CreateIndexManager(indexDefs);
    ConstraintManager = std::make_unique<TMRVBaseConstraintManager>(this);
    CreateConstraintManager(constraintDefs);
    IndexManager->CreateIndexesByIndexDefs(cursor);
}

void TTestTableData::UpdateBitmaps(TMRVCursor *cursor, bool visible) {
    TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get();
    if (!bitmap || !bitmap->IsValid)
        return;
    if (visible)
        bitmap->ShowRecord(cursor->CurrentRecordID);
    else
        bitmap->HideRecord(cursor->CurrentRecordID);
}

bool TTestTableData::InsertRecord(TMRVCursor *cursor) {
    const Integer session = cursor->Session->SessionID;
    TMRVPageItemID id;
    if (!RecordManager->AddRecord(session, cursor->CurrentRecordBuffer, id))
        return false;
    // The id exists only after the record is stored. It goes into both the cursor and the buffer
    // before the index is touched, because InsertEntry files the record under CurrentRecordID and
    // breaks ties with it.
    cursor->CurrentRecordID = id;
    MRVWritePageItemID(cursor->CurrentRecordBuffer + cursor->RecordIDOffset, id);
    IndexManager->InsertRecord(cursor);
    UpdateBitmaps(cursor, IsRecordVisible(cursor));
    return true;
}

bool TTestTableData::UpdateRecord(TMRVCursor *cursor) {
    const Integer session = cursor->Session->SessionID;
    // Old keys out; the new ones only once the record manager has stored the record.
    IndexManager->UpdateRecord(cursor, true);
    if (!RecordManager->UpdateRecord(session, cursor->CurrentRecordBuffer, cursor->CurrentRecordID))
        return false;
    IndexManager->UpdateRecord(cursor, false);
    UpdateBitmaps(cursor, IsRecordVisible(cursor));
    return true;
}

bool TTestTableData::DeleteRecord(TMRVCursor *cursor) {
    IndexManager->DeleteRecord(cursor);
    // The record manager takes the id by non-const reference, so it gets a copy and the cursor's
    // own id stays as it was for UpdateBitmaps.
    TMRVPageItemID id = cursor->CurrentRecordID;
    if (!RecordManager->DeleteRecord(cursor->Session->SessionID, id))
        return false;
    UpdateBitmaps(cursor, false);
    return true;
}

// Record numbers count from 1 over the used slots only. With slots 0, 1, 2 and slot 1 deleted,
// number 2 selects slot 2. A number below 1 or above the count of used slots leaves the cursor
// where it was.
void TTestTableData::InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) {
    Int64 seen = 0;
    for (std::size_t slot = 0; slot < Records().Slots.size(); ++slot)
        if (Records().Used[slot] && ++seen == recNo) {
            cursor->CurrentRecordID = {static_cast<Integer>(slot), 0};
            return;
        }
}

// The reverse of InternalSetRecNo: with slot 1 deleted, slot 2 is record number 2. A deleted or
// unknown slot gives -1.
Int64 TTestTableData::InternalGetRecNo(TMRVCursor *cursor) {
    Int64 seen = 0;
    for (std::size_t slot = 0; slot < Records().Slots.size(); ++slot) {
        if (Records().Used[slot])
            ++seen;
        if (static_cast<Integer>(slot) == cursor->CurrentRecordID.PageNo)
            return Records().Used[slot] ? seen : -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Index

Integer TTestIndex::Rebuilds = 0;

namespace {
// The entry lists live outside the index objects, keyed by object id, so they last until
// ResetRegistry and two index objects asking for the same id share one list. Looking up an unknown
// id creates an empty list.
std::map<Integer, std::vector<TMRVPageItemID>> &Registry() {
    static std::map<Integer, std::vector<TMRVPageItemID>> registry;
    return registry;
}
} // namespace

std::vector<TMRVPageItemID> &TTestIndex::EntriesOf(Integer objectID) {
    return Registry()[objectID];
}

void TTestIndex::ResetRegistry() {
    Registry().clear();
    Rebuilds = 0;
}

Integer TTestIndex::RecordSize() const {
    return IndexManager->TableData->RecordManager->RecordBufferSize + 7;
}

bool TTestIndex::ReadRecord(const TMRVPageItemID &recordID, Byte *buffer) const {
    return IndexManager->TableData->ReadRecord(0, recordID, buffer);
}

// Returns the entry's position in index order, or -1 when the record is not in the index. An
// insert or delete further forward shifts it, so the result holds only until the list changes.
Integer TTestIndex::Find(const TMRVPageItemID &recordID) const {
    const auto &entries = Entries();
    const auto it = std::find(entries.begin(), entries.end(), recordID);
    return it == entries.end() ? -1 : static_cast<Integer>(it - entries.begin());
}

// Compares two records over the first fieldCount columns; a prefix comparison compares texts over
// the length of b's text.
Integer TTestIndex::Compare(const Byte *a, const Byte *b, Integer fieldCount, bool prefix) const {
    const TMRVFieldDefs &fields = *IndexManager->TableData->FieldManager->FieldDefs;
    // Asking for more columns than the index has compares just the existing ones: 3 on a
    // two-column index compares 2.
    const Integer count = std::min(fieldCount, Definition->GetColumnCount());
    for (Integer i = 0; i < count; ++i) {
        const TMRVIndexColumn *column = Definition->GetIndexColumn(i);
        const Integer fieldNo = fields.GetDefNumberByName(column->FieldName);
        const TMRVFieldDef *field = fields.GetFieldDef(fieldNo);
        const Byte *valueB = b + field->MemoryOffset;
        // Stays -1 unless this is a prefix comparison and b holds a non-null text in this column;
        // numbers and nulls are compared whole even in a prefix search.
        Integer length = -1;
        if (prefix && IsStringFieldType(field->BaseFieldType) && !CheckNullFlag(fieldNo, b)) {
            const bool wide = IsWideStringFieldType(field->BaseFieldType);
            // The length counts characters, not bytes: a wide field of 20 bytes holds at most 10,
            // and only a pair of zero bytes ends its text. For b = "ab" the length is 2, so a
            // record with "abc" compares as equal. The bound also stops the scan when a text fills
            // the field without a terminator.
            const Integer chars = wide ? field->MemorySize / 2 : field->MemorySize;
            length = 0;
            while (length < chars &&
                   (wide ? valueB[2 * length] != 0 || valueB[2 * length + 1] != 0 : valueB[length] != 0))
                ++length;
        }
        Integer result = CompareValueBuffersForOrder(
            a + field->MemoryOffset, valueB, field->BaseFieldType, field->BaseFieldType,
            CheckNullFlag(fieldNo, a), CheckNullFlag(fieldNo, b), length, column->CaseInsensitive);
        // The flip makes a negative result mean "earlier in the index", whatever the column's
        // direction. Insertion, range search and distinct handling all build on that.
        if (column->Descending)
            result = -result;
        if (result != 0)
            return result;
    }
    return 0;
}

Integer TTestIndex::CompareRecordBuffersByIndex(const Byte *a, const Byte *b, Integer fieldCount) {
    return Compare(a, b, fieldCount, false);
}

// Conditions are judged in index order, not by plain value: on a descending column a record with 9
// counts as lower than a key of 5. That keeps the matching entries next to each other, which
// FindRecord relies on.
bool TTestIndex::Meets(const Byte *record, const TMRVScanSearchCondition &condition) const {
    const Integer c =
        Compare(record, condition.KeyRecordBuffer, condition.KeyFieldCount, condition.PartialCompare);
    switch (condition.SearchCondition) {
    case scEqual:
        return c == 0;
    case scLower:
        return c < 0;
    case scLowerEqual:
        return c <= 0;
    case scGreater:
        return c > 0;
    case scGreaterEqual:
        return c >= 0;
    default:
        return true;
    }
}

// Reads the whole index to find the range, then picks one entry from it. A restart takes the first
// or last entry of the range and ignores the incoming recordID; otherwise recordID is the place to
// go on from, and must still be in the index. When false is returned, recordID is unchanged.
bool TTestIndex::FindRecord(Integer, bool restart, bool forward, TMRVScanSearchCondition *startCondition,
                            TMRVScanSearchCondition *endCondition, Byte *, TMRVPageItemID &recordID,
                            TMRVBTreeSearchInfo *) {
    // The entries meeting a bound lie together in the index order, so the range is [low, high].
    const auto &entries = Entries();
    const auto count = static_cast<Integer>(entries.size());
    // A single condition serves as both bounds, so an equality search yields just the run of equal
    // keys.
    const TMRVScanSearchCondition *end = endCondition ? endCondition : startCondition;
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    Integer low = -1, high = -1;
    for (Integer i = 0; i < count; ++i) {
        ReadRecord(entries[i], record.data());
        if (startCondition && (!Meets(record.data(), *startCondition) || !Meets(record.data(), *end)))
            continue;
        if (low < 0)
            low = i;
        high = i;
    }
    if (low < 0)
        return false;
    Integer next;
    if (restart) {
        next = forward ? low : high;
    } else {
        // Take a range of 2 to 5. Going forward from 0 gives max(1, 2) = 2, and from 5 gives 6,
        // which the check below rejects. Going backward from 7 gives min(6, 5) = 5.
        const Integer own = Find(recordID);
        if (own < 0)
            return false;
        // A record before the range goes on at the range's start.
        next = forward ? std::max(own + 1, low) : std::min(own - 1, high);
    }
    if (next < low || next > high)
        return false;
    recordID = entries[next];
    return true;
}

// Only the first condition is looked at: a lower bound gives -1, an upper bound 1, and other
// conditions 0.
Integer TTestIndex::CompareConditions(const TMRVScanSearchCondition &condition1,
                                      const TMRVScanSearchCondition &) {
    switch (condition1.SearchCondition) {
    case scGreater:
    case scGreaterEqual:
        return -1;
    case scLower:
    case scLowerEqual:
        return 1;
    default:
        return 0;
    }
}

// Inserts in key order by comparing the given buffer with the stored record of each entry, so the
// entries already listed must be readable through the table. If no entry sorts after the new one,
// it goes to the end.
void TTestIndex::InsertEntry(const TMRVPageItemID &recordID, const Byte *record) {
    auto &entries = Entries();
    std::vector<Byte> other(static_cast<std::size_t>(RecordSize()));
    std::size_t at = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ReadRecord(entries[i], other.data());
        const Integer c = CompareRecordBuffersByIndex(record, other.data(), Definition->GetColumnCount());
        // Equal keys are ordered by slot number, so the order does not depend on when a record was
        // inserted: slot 3 goes between entries for slots 1 and 4 that share its key.
        if (c < 0 || (c == 0 && recordID.PageNo < entries[i].PageNo)) {
            at = i;
            break;
        }
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), recordID);
}

void TTestIndex::Build(Integer) {
    // Build starts from an empty list, so repeating it does not duplicate entries.
    Entries().clear();
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    TMRVNavigationInfo info;
    info.IsBOF = true;
    info.RecordBuffer = record.data();
    for (;;) {
        info.GetRecordMode = grmNext;
        // The same info is passed on each round: the record manager clears IsBOF and moves
        // RecordID, which makes the next call continue from there. Deleted slots are skipped on
        // the way.
        IndexManager->TableData->RecordManager->GetRecordBuffer(0, info);
        if (info.GetRecordResult != grrOK)
            break;
        InsertEntry(info.RecordID, record.data());
    }
}

void TTestIndex::CreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def) {
    TMRVIndex::CreateIndex(cursor, def);
    // Takes in the records already stored, so an index added to a filled table is complete at
    // once.
    Build(0);
}

void TTestIndex::RebuildTemporaryIndex(TMRVCursor *) {
    // Counted only here: the build done by CreateIndex leaves the number alone.
    ++Rebuilds;
    Build(0);
}

void TTestIndex::GetRecordBuffer(Integer, TMRVNavigationInfo &info, TMRVIndexPositionCacheHolder &, Integer) {
    const auto &entries = Entries();
    const auto count = static_cast<Integer>(entries.size());
    // The position runs from -1 (before the first entry) to count (after the last), and the mode
    // then moves it by one or not at all. With three entries, a prior move from the end goes from
    // 3 to 2, the last entry. Reading the current record at either end reports that end.
    Integer pos;
    if (info.IsBOF)
        pos = -1;
    else if (info.IsEOF)
        pos = count;
    else {
        // A record that has left the index has no position to move from. The caller gets grrError
        // and can use GetClosestRecordBuffer instead.
        pos = Find(info.RecordID);
        if (pos < 0) {
            info.GetRecordResult = grrError;
            return;
        }
    }
    if (info.GetRecordMode == grmNext)
        ++pos;
    else if (info.GetRecordMode == grmPrior)
        --pos;
    if (pos >= count) {
        info.IsBOF = false;
        info.IsEOF = true;
        info.GetRecordResult = grrEOF;
        return;
    }
    if (pos < 0) {
        info.IsBOF = true;
        info.IsEOF = false;
        info.GetRecordResult = grrBOF;
        return;
    }
    info.RecordID = entries[pos];
    ReadRecord(info.RecordID, info.RecordBuffer);
    info.IsBOF = info.IsEOF = false;
    info.GetRecordResult = grrOK;
}

// With keys 10, 20, 30, losing the record with 20 leads to 30, and losing the one with 30 leads to
// the end. The buffer must still hold the old record on entry, as its key is all that is left to
// search by.
void TTestIndex::GetClosestRecordBuffer(Integer sessionID, TMRVNavigationInfo &info,
                                        TMRVIndexPositionCacheHolder &cache, Integer state) {
    // The first entry whose key is not below the vanished record's key (still in the buffer).
    std::vector<Byte> other(static_cast<std::size_t>(RecordSize()));
    const auto &entries = Entries();
    for (const TMRVPageItemID &id : entries) {
        ReadRecord(id, other.data());
        if (CompareRecordBuffersByIndex(other.data(), info.RecordBuffer, Definition->GetColumnCount()) >= 0) {
            info.RecordID = id;
            // The copy shares the RecordBuffer pointer, so the read replaces the vanished record
            // in the caller's buffer. Copying it back also leaves the caller's mode at grmCurrent.
            TMRVNavigationInfo here = info;
            here.GetRecordMode = grmCurrent;
            GetRecordBuffer(sessionID, here, cache, state);
            info = here;
            return;
        }
    }
    info.IsEOF = true;
    info.IsBOF = false;
    info.GetRecordResult = grrEOF;
}

// The returned pointer is really the address of an Int64 and must not be used as a key path;
// GetIndexPosition stores the entry number there through Pos. Positions owns the numbers, and
// since each is allocated separately, its address holds while the vector grows.
TMRVKeyPath *TTestIndex::CreateIndexPosition() {
    Positions.push_back(std::make_unique<Int64>(0));
    return reinterpret_cast<TMRVKeyPath *>(Positions.back().get());
}

void TTestIndex::FreeIndexPosition(TMRVKeyPath *&position) {
    auto *raw = reinterpret_cast<Int64 *>(position);
    // Destroys the number along with its owner. A null position matches none of them, so freeing
    // it is harmless.
    std::erase_if(Positions, [raw](const auto &p) { return p.get() == raw; });
    position = nullptr;
}

bool TTestIndex::GetIndexPosition(Integer, const TMRVPageItemID &recordID, Byte *, TMRVKeyPath &position) {
    const Integer i = Find(recordID);
    if (i < 0)
        return false;
    // Counts from 0, unlike the record numbers in GetRecordIDByRecNo, and is a snapshot that later
    // inserts or deletes do not update.
    Pos(position) = i;
    return true;
}

TMRVPageItemID TTestIndex::GetRecordIDByRecNo(Integer, Int64 recNo) {
    // Record number 1 is entry 0, so both 0 and one past the entry count are refused.
    if (recNo < 1 || recNo > static_cast<Int64>(Entries().size()))
        throw EMRVException(20075, "Record not found");
    return Entries()[static_cast<std::size_t>(recNo - 1)];
}

void TTestIndex::ApplyDistinctToRecordBitmap(Integer, TMRVRecordBitmap *bitmap, Integer fieldCount) {
    // The bits stand for index positions only in an index-ordered bitmap; the loop uses them to
    // look up Entries.
    if (!bitmap->IsIndexOrdered)
        return;
    std::vector<Byte> kept(static_cast<std::size_t>(RecordSize())), other(kept.size());
    bool haveKept = false;
    for (Integer bit = 0; bit < bitmap->Bits.GetSize(); ++bit) {
        if (!bitmap->Bits.GetBit(bit))
            continue;
        ReadRecord(Entries()[bit], other.data());
        // Comparing with the last kept record is enough, because records equal in the leading
        // fieldCount columns are neighbours in the index. Keys A, A, B with bits 1, 1, 1 become 1,
        // 0, 1: the first of each run stays.
        if (haveKept && CompareRecordBuffersByIndex(kept.data(), other.data(), fieldCount) == 0) {
            bitmap->Bits.SetBit(bit, false);
            continue;
        }
        kept = other;
        haveKept = true;
    }
}

// A unique index refuses a record whose columns all equal those of an existing entry; matching
// only some of them is allowed.
bool TTestIndex::CanInsertRecord(Integer, const Byte *record) {
    if (!Definition->Unique)
        return true;
    std::vector<Byte> other(static_cast<std::size_t>(RecordSize()));
    for (const TMRVPageItemID &id : Entries()) {
        ReadRecord(id, other.data());
        if (CompareRecordBuffersByIndex(record, other.data(), Definition->GetColumnCount()) == 0)
            return false;
    }
    return true;
}

bool TTestIndex::CanUpdateRecord(Integer sessionID, const Byte *oldRecord, const Byte *newRecord) {
    // An unchanged key must pass before the uniqueness check, which would otherwise find the
    // record's own entry and refuse the update.
    if (CompareRecordBuffersByIndex(oldRecord, newRecord, Definition->GetColumnCount()) == 0)
        return true;
    return CanInsertRecord(sessionID, newRecord);
}

void TTestIndex::InsertRecord(TMRVCursor *cursor) {
    InsertEntry(cursor->CurrentRecordID, cursor->CurrentRecordBuffer);
}

void TTestIndex::DeleteRecord(TMRVCursor *cursor) {
    std::erase(Entries(), cursor->CurrentRecordID);
}

// Called twice around the store by TTestTableData::UpdateRecord. Removal goes by record id and so
// needs no old key; the second call files the id under the key now in the buffer.
void TTestIndex::UpdateRecord(TMRVCursor *cursor, bool removeOld) {
    if (removeOld)
        std::erase(Entries(), cursor->CurrentRecordID);
    else
        InsertEntry(cursor->CurrentRecordID, cursor->CurrentRecordBuffer);
}

// ---------------------------------------------------------------------------------------------
// Cursor

TTestCursor::TTestCursor(TTestDatabaseData *database, TTestSession *session, const AnsiString &tableName)
    : Database(database) {
    Session = session;
    TableName = tableName;
}

TTestCursor::~TTestCursor() {
    if (IsOpen)
        CloseTable();
}

void TTestCursor::CreateTable(TMRVFieldDefs &f, TMRVIndexDefs &i, TMRVConstraintDefs &c) {
    TMRVDatabaseDataLock lock(Database);
    TMRVTableData *table = Database->FindOrCreateTableData(this);
    // The cursor points at the table only while it is being created, since index creation receives
    // this cursor. It is left closed, so Open must follow before records can be used.
    TableData = table;
    table->CreateTable(this, f, i, c);
    TableData = nullptr;
}

void TTestCursor::DeleteTable() {
    TMRVTableData *table = Database->FindTableData(this);
    table->DeleteTable(this, false);
    Database->FreeTableData(table);
}

void TTestCursor::RenameTable(const AnsiString &newName) {
    // The lookup runs while the cursor still carries the old name; TableName changes only
    // afterwards.
    Database->FindTableData(this)->RenameTable(newName, this);
    TableName = newName;
}

void TTestCursor::InternalInitFieldDefs() {
    InitFieldDefsFrom(*TableData->FieldManager->FieldDefs, *TableData->ConstraintManager->ConstraintDefs);
}

// The cursor keeps its own definitions, so the methods that add, delete or find an index call this
// afterwards; otherwise their name checks would use an outdated list.
void TTestCursor::RefreshDefs() {
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
}

void TTestCursor::OpenTableByFieldDefs(TMRVFieldDefs &, TMRVIndexDefs &, TMRVConstraintDefs &) {
    Open();
}

void TTestCursor::Open() {
    TMRVDatabaseDataLock lock(Database);
    TableData = Database->FindTableData(this);
    if (!TableData)
        throw EMRVException(10028, "Table not found, table name = %s", TableName);
    TableData->OpenTable(this);
    // The field definitions come from the opened table and must be in place before the buffers
    // below are allocated for its records.
    InternalInitFieldDefs();
    TableData->InitCursor(this);
    // Standing before the first record makes the first grmNext read return it.
    IsBOF = true;
    IsEOF = false;
    RefreshDefs();
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    CurrentRecordBuffer = AllocateRecordBuffer();
    OldRecordBuffer = AllocateRecordBuffer();
    KeyBuffer = AllocateKeyRecordBuffer();
    InternalInitKeyBuffer(KeyBuffer);
    IsOpen = true;
}

void TTestCursor::CloseTable() {
    // The buffers are already freed when the cursor is closed, so a repeated call must stop here.
    if (!IsOpen)
        return;
    TableData->CloseTable(this);
    FreeRecordBuffer(CurrentRecordBuffer);
    FreeRecordBuffer(OldRecordBuffer);
    FreeRecordBuffer(KeyBuffer);
    RecordBitmap.reset();
    FilterExpression.reset();
    IsOpen = false;
    TableData = nullptr;
}

void TTestCursor::AddIndex(TMRVIndexDef &def) {
    if (IndexDefs.GetDefByName(def.Name))
        throw EMRVException(20022, "Cannot create index '%s'. Index already exists", def.Name);
    TableData->AddIndex(def, this);
    RefreshDefs();
}

void TTestCursor::DeleteIndex(const AnsiString &name) {
    const TMRVMetaObjectDef *def = IndexDefs.GetDefByName(name);
    if (!def)
        throw EMRVException(20021, "Cannot delete index '%s'. Index not found", name);
    // def points into the cursor's own list, which RefreshDefs replaces, so it must not be used
    // after that call.
    TableData->DeleteIndex(def->ObjectID, this);
    RefreshDefs();
}

AnsiString TTestCursor::FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                          const std::vector<AnsiString> &directions,
                                          const std::vector<AnsiString> &cases, bool &created) {
    const AnsiString name = TableData->FindOrCreateIndex(this, fields, directions, cases, created);
    RefreshDefs();
    return name;
}

// The buffer begins with one null bit per field, rounded up to whole bytes: 10 fields take (10 +
// 7) / 8 = 2 bytes. Setting them all makes each field null until a default or value is written,
// and the data after them is zeroed.
void TTestCursor::InternalInitRecord(Byte *buffer, bool applyDefaults) {
    const Integer nullBytes = (TableFieldDefs.GetCount() + 7) / 8;
    std::memset(buffer, 255, static_cast<std::size_t>(nullBytes));
    std::memset(buffer + nullBytes, 0, static_cast<std::size_t>(std::max(RecordDataSize - nullBytes, 0)));
    if (applyDefaults && !Temporary)
        TableData->FieldManager->ApplyDefaultValuesToRecordBuffer(Session, buffer);
}

TMRVGetRecordResult TTestCursor::GetRecordBuffer(TMRVGetRecordMode mode) {
    TableData->Lock();
    try {
        const TMRVGetRecordResult result = TableData->GetRecordBuffer(this, mode);
        TableData->Unlock();
        return result;
    } catch (...) {
        // The table must be unlocked on the exception path too, or later calls would find it still
        // locked.
        TableData->Unlock();
        throw;
    }
}

void TTestCursor::InternalEdit() {
    // Must run before the caller changes any field: InternalPost passes this copy to the
    // constraint check as the old record.
    std::memcpy(OldRecordBuffer, CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
    ResultCode = 0;
}

// A failed post is mostly reported through ResultCode: a constraint or autoincrement error sets
// the code and message and stores nothing, a refused insert gives -1 and a refused update -2.
// Exceptions raised while storing still reach the caller.
void TTestCursor::InternalPost(bool isInsert) {
    ResultCode = 0;
    try {
        // Generated values go in before the constraint check, so that it sees the record as it
        // will be stored.
        if (isInsert)
            TableData->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
        TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                       OldRecordBuffer, isInsert, CurrentRecordID, true);
    } catch (const EMRVException &e) {
        ResultCode = MRVResultConstraintFailed;
        ResultMessage = e.Message();
        return;
    }
    const bool ok = isInsert ? TableData->InsertRecord(this) : TableData->UpdateRecord(this);
    ResultCode = ok ? 0 : (isInsert ? -1 : -2);
}

void TTestCursor::InternalDelete() {
    ResultCode = TableData->DeleteRecord(this) ? 0 : -3;
}

// An index on the distinct fields puts equal rows next to each other, and DistinctFieldCount says
// how many leading columns decide equality. The bitmap is disabled because it was made for the
// earlier order.
void TTestCursor::ApplyDistinct(const std::vector<AnsiString> &fields,
                                const std::vector<AnsiString> &directions,
                                const std::vector<AnsiString> &cases) {
    bool created = false;
    SetIndexName(FindOrCreateIndex(fields, directions, cases, created));
    DistinctFieldCount = static_cast<Integer>(fields.size());
    DisableRecordBitmap();
}

void TTestCursor::ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) {
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForFilter(this, filter, caseInsensitive, partialCompare);
    // Replaced only after parsing, so a filter text that fails to parse leaves the previous filter
    // in force.
    FilterExpression = std::move(expression);
    DisableRecordBitmap();
}

bool TTestCursor::Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                         bool partialKey) {
    TMRVExpression expression;
    expression.ParseForLocate(this, fields, values, caseInsensitive, partialKey);
    return TableData->Locate(this, &expression);
}

bool TTestCursor::CheckConstraints(bool isInsert) {
    return TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                          OldRecordBuffer, isInsert, CurrentRecordID, false);
}

// Values are matched to fields by position, and a null pointer leaves that field as
// InternalInitRecord set it: {&a, nullptr, &c} writes fields 0 and 2. Check ResultCode for the
// outcome of the post.
void TTestCursor::InsertValues(const std::vector<const TMRVVariant *> &values) {
    InternalInitRecord(CurrentRecordBuffer, true);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i])
            SetFieldValue(*values[i], static_cast<Integer>(i), true);
    InternalPost(true);
}

Integer TTestCursor::IntField(Integer tableFieldNo) const {
    TMRVVariant value;
    GetFieldValue(value, tableFieldNo, true);
    // Null is reported as -999, so a test cannot tell it from a stored -999.
    return value.GetIsNull() ? -999 : value.GetDataAsSignedInt32();
}

// ---------------------------------------------------------------------------------------------
// Definitions and fixture

TMRVFieldDef *AddField(TMRVFieldDefs &defs, const AnsiString &name, TMRVAdvancedFieldType type,
                       Cardinal size) {
    TMRVFieldDef *def = defs.AddCreated();
    def->Name = name;
    def->SetFieldDefDataType(type, size);
    // Needs the type set first, as the default value is created with the resulting BaseFieldType.
    def->DefaultValue = std::make_unique<TMRVVariant>(def->BaseFieldType);
    return def;
}

TMRVIndexDef *AddIndexDef(TMRVIndexDefs &defs, const AnsiString &name, const std::vector<AnsiString> &fields,
                          bool unique, bool primary) {
    TMRVIndexDef *def = defs.AddCreated();
    def->Name = name;
    // Directions and cases must be as long as the field list: two fields get two "ASC" and two
    // "CASE" entries.
    def->AssignByNames(fields, std::vector<AnsiString>(fields.size(), "ASC"),
                       std::vector<AnsiString>(fields.size(), "CASE"));
    def->Unique = unique;
    def->Primary = primary;
    return def;
}

TMRVVariant IntValue(Integer value) {
    TMRVVariant v(bftSignedInt32);
    v.SetDataAsSignedInt32(value);
    return v;
}

TMRVVariant TextValue(const AnsiString &value) {
    TMRVVariant v(bftVarchar);
    v.SetDataAsString(value);
    return v;
}

void BaseEngineTest::SetUp() {
    // The registry is static and outlasts a test, so entries left under an object id that comes up
    // again would show in the next test.
    TTestIndex::ResetRegistry();
    // Must be in place before a test creates a table, so that its indexes are TTestIndex objects.
    SetMRVRecordIndexFactory(
        [](TMRVBaseIndexManager *manager) { return std::make_unique<TTestIndex>(manager); });
    Database.ConnectSession(&Session);
}

void BaseEngineTest::TearDown() {
    // Cursors go first: their destructors close tables that belong to Database, while the session
    // is still connected.
    Cursors.clear();
    Database.DisconnectSession(&Session);
    SetMRVRecordIndexFactory(nullptr);
}

TTestCursor *BaseEngineTest::NewCursor(const AnsiString &name) {
    // The fixture owns the cursor; the returned pointer stays valid until TearDown, even when more
    // cursors are added.
    Cursors.push_back(std::make_unique<TTestCursor>(&Database, &Session, name));
    return Cursors.back().get();
}

TTestCursor *BaseEngineTest::CreateAndOpen(TMRVFieldDefs &fields, TMRVIndexDefs *indexes,
                                           TMRVConstraintDefs *constraints, const AnsiString &name) {
    // CreateTable takes references, so empty lists stand in for null arguments.
    TMRVIndexDefs noIndexes;
    TMRVConstraintDefs noConstraints;
    TTestCursor *cursor = NewCursor(name);
    cursor->CreateTable(fields, indexes ? *indexes : noIndexes, constraints ? *constraints : noConstraints);
    cursor->Open();
    return cursor;
}
