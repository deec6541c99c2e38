// The database data base class (sessions, open tables, the re-entrant lock) and the free routines
// between record buffers and dataset field buffers.
#include "Mrvbaseengine_database.h"

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Classes.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvpage.h"
#include "Mrvtypesroutines.h"

// Keeps the shared state of one open database and moves field values between packed record buffers
// and the buffers of dataset fields. Sessions and Tables are guarded by the object's own
// re-entrant lock, so a method holding it may call another that takes it again. Table data are
// found by name, made on demand by the variant's CreateTableData, and owned by Tables until freed.
// A change of many rows runs inside scope objects, which take the whole-statement right first and
// the table lock second. The field routines use no database object: they work from the field
// definitions and the record's null flags.
bool IsDesignMode = false;

namespace {

// Borrowed. While it is null, FreeIfNoSessionsConnected answers false and the destructor reports
// to nobody.
TMRVDatabaseDataList *DatabaseDataList = nullptr;
TMRVMessageBoxHandler MessageBoxHandler;

} // namespace

// A plain store without a lock, so the list has to be installed before other threads open
// databases. It must outlive the database data, whose destructors call Remove through this
// pointer, unless null is set first.
void SetMRVDatabaseDataList(TMRVDatabaseDataList *list) {
    DatabaseDataList = list;
}
TMRVDatabaseDataList *GetMRVDatabaseDataList() {
    return DatabaseDataList;
}

// ---------------------------------------------------------------------------------------------
// Database data

TMRVDatabaseData::TMRVDatabaseData() = default;

// Takes no lock, so no other thread may still be using the object. A derived variant's part is
// already gone here, so a virtual call that a table data's destructor makes on this object no
// longer reaches the variant.
TMRVDatabaseData::~TMRVDatabaseData() {
    // Newest first, each table data destroyed while the others are still listed.
    while (!Tables.empty())
        Tables.pop_back();
    // When Release started this destruction the object has already left the list, so Remove must
    // accept one that is no longer listed.
    if (DatabaseDataList)
        DatabaseDataList->Remove(this);
}

void TMRVDatabaseData::ConnectSession(TMRVBaseSession *session) {
    TMRVDatabaseDataLock lock(this);
    // The pointer is borrowed, so a session has to be disconnected before it dies. Duplicates are
    // not looked for: a session connected twice is listed twice, and one DisconnectSession takes
    // out both entries.
    Sessions.push_back(session);
    // The base gives each session the number 0, so here two sessions of one database look the same
    // to Commit and Rollback.
    session->SessionID = 0;
}

void TMRVDatabaseData::DisconnectSession(TMRVBaseSession *session) {
    TMRVDatabaseDataLock lock(this);
    std::erase(Sessions, session);
}

bool TMRVDatabaseData::FreeIfNoSessionsConnected() {
    if (!Sessions.empty() || !DatabaseDataList)
        return false;
    // This destroys the object, so nothing after it may touch a member. A scoped lock in this
    // method would be released on an object that no longer exists.
    DatabaseDataList->Release(this);
    return true;
}

// Appends to the list without clearing it. The base knows just the table data that are open at the
// moment.
void TMRVDatabaseData::GetTablesList(TStringList &list) {
    TMRVDatabaseDataLock lock(this);
    for (const auto &table : Tables)
        list.Add(table->TableName);
}

void TMRVDatabaseData::CreateDatabase() {}

TMRVTableData *TMRVDatabaseData::FindTableData(TMRVCursor *cursor) {
    return FindTableDataNamed(cursor->TableName);
}

// Both names are compared in upper case, so "orders" finds "Orders". The lock ends with the call:
// a caller that needs the pointer to stay valid while other threads may free tables has to hold
// the lock itself.
TMRVTableData *TMRVDatabaseData::FindTableDataNamed(const AnsiString &tableName) {
    TMRVDatabaseDataLock lock(this);
    const AnsiString wanted = AnsiUpperCase(tableName);
    for (const auto &table : Tables)
        if (AnsiUpperCase(table->TableName) == wanted)
            return table.get();
    return nullptr;
}

// One lock spans the search and the creation. Without it two threads could both miss the name and
// append two table data for one table.
TMRVTableData *TMRVDatabaseData::FindOrCreateTableData(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(this);
    TMRVTableData *table = FindTableData(cursor);
    return table ? table : CreateTableData(cursor);
}

void TMRVDatabaseData::Commit(Integer sessionID, bool /*flush*/) {
    TMRVDatabaseDataLock lock(this);
    // Without a page manager there is nothing to apply, and the commit succeeds silently.
    if (PageManager)
        PageManager->ApplyChanges(sessionID);
}

void TMRVDatabaseData::Rollback(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    // Refused before anything is undone, so a half rollback never happens either.
    for (const auto &table : Tables)
        if (table->HasChangesWithoutUndo(sessionID))
            throw EMRVException(MRVErrorRollbackCannotUndoTable,
                                "Cannot rollback changes of table '%s'. Changes of in-memory and temporary "
                                "tables cannot be undone",
                                table->TableName);
    if (PageManager)
        PageManager->CancelChanges(sessionID);
    // Walked by index with the size read anew on each turn, so a table's Rollback that changes the
    // Tables vector leaves no dangling iterator here.
    for (std::size_t i = 0; i < Tables.size(); ++i)
        Tables[i]->Rollback(sessionID);
}

void TMRVDatabaseData::FlushBuffers() {}

void TMRVDatabaseData::BeginWholeStatement(Integer /*sessionID*/, const AnsiString & /*tableName*/) {}

void TMRVDatabaseData::EndWholeStatement(Integer /*sessionID*/) {}

TMRVWholeStatementScope::TMRVWholeStatementScope(TMRVCursor *cursor) {
    if (!cursor || !cursor->Session || !cursor->TableData)
        return;
    TMRVDatabaseData *data = cursor->TableData->DatabaseData;
    data->BeginWholeStatement(cursor->Session->SessionID, cursor->TableName);
    // Noted after BeginWholeStatement has returned: if it throws, no right is recorded. The
    // session number is kept as well, so that the matching End does not depend on the cursor still
    // being there.
    FData = data;
    FSessionID = cursor->Session->SessionID;
}

TMRVWholeStatementScope::~TMRVWholeStatementScope() {
    if (FData)
        FData->EndWholeStatement(FSessionID);
}

TMRVWholeChangeScope::TMRVWholeChangeScope(TMRVCursor *cursor, Integer tries, Integer delayMs)
    : FWhole(cursor) {
    if (!cursor || !cursor->TableData)
        return;
    // A cursor without a session counts as outside a transaction and takes ltRW.
    FKind = cursor->Session && cursor->Session->InTransaction ? ltXIRW : ltRW;
    // With the default arguments, 1125 tries 80 ms apart wait about 90 seconds before the refusal.
    // FWhole is complete by then, so the exception destroys it and the whole-statement right is
    // given back.
    if (!cursor->LockTable(FKind, tries, delayMs, true))
        throw EMRVException(20224, "Table is locked");
    FLocked = cursor;
}

// The table lock goes first: this body runs before the member FWhole is destroyed, which is the
// reverse of the order of taking.
TMRVWholeChangeScope::~TMRVWholeChangeScope() {
    if (FLocked)
        FLocked->UnlockTable(FKind, true);
}

bool TMRVDatabaseData::TableExists(const AnsiString &name) {
    TMRVDatabaseDataLock lock(this);
    TStringList list;
    // Asks the virtual GetTablesList rather than Tables, so a variant that lists more than the
    // open tables is answered from its own list.
    GetTablesList(list);
    for (Integer i = 0; i < list.Count(); ++i)
        if (AnsiSameUpperCase(list[i], name))
            return true;
    return false;
}

TMRVTableData *TMRVDatabaseData::AddTableData(std::unique_ptr<TMRVTableData> tableData) {
    TMRVDatabaseDataLock lock(this);
    // The name is not checked for duplicates. With two table data of one name, FindTableDataNamed
    // answers the one added first.
    Tables.push_back(std::move(tableData));
    return Tables.back().get();
}

void TMRVDatabaseData::FreeTableData(TMRVTableData *tableData) {
    TMRVDatabaseDataLock lock(this);
    auto it = std::find_if(Tables.begin(), Tables.end(),
                           [tableData](const auto &t) { return t.get() == tableData; });
    // A pointer that is not in Tables is ignored.
    if (it == Tables.end())
        return;
    // Taken out of the list before it is destroyed, so its destructor sees a consistent list.
    std::unique_ptr<TMRVTableData> doomed = std::move(*it);
    // Erases the emptied slot. The table data itself dies at the end of the method, still under
    // the lock, because doomed is declared after lock and so destroyed before it.
    Tables.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Field buffers

namespace {

constexpr const char *InvalidFieldNumberText = "Invalid field number - FieldNo = %d, FieldCount = %d";

bool IsBlobAdvancedType(TMRVAdvancedFieldType type) {
    return type == aftBlob || type == aftGraphic || type == aftMemo || type == aftFormattedMemo ||
           type == aftWideMemo;
}

} // namespace

bool GetFieldData(Integer fieldNo, const TMRVFieldDefs &fieldDefs, void *dest, const Byte *recordBuffer) {
    // The number is checked first: a bad one must not read a null flag outside the buffer.
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
        throw EMRVException(10000, InvalidFieldNumberText, fieldNo, fieldDefs.GetCount());
    // Needs the field's number alone, so a nil destination turns the call into a test for null.
    if (CheckNullFlag(fieldNo, recordBuffer))
        return false;
    if (!dest)
        return true;
    const TMRVFieldDef *def = fieldDefs.GetFieldDef(fieldNo);
    if (IsBlobAdvancedType(def->AdvancedFieldType))
        return true;
    const Byte *field = recordBuffer + def->MemoryOffset;
    switch (def->AdvancedFieldType) {
    case aftShortint:
        // Widened with its sign: a stored -2 in one byte becomes -2 in two bytes, so dest needs
        // room for the wider form.
        MRVStore<Smallint>(dest, static_cast<Smallint>(MRVLoad<Shortint>(field)));
        break;
    // The narrow autoincrements have a 32-bit field: a signed one is widened with its sign.
    case aftAutoIncShortint:
        MRVStore<Integer>(dest, static_cast<Integer>(MRVLoad<Shortint>(field)));
        break;
    case aftAutoIncSmallint:
        MRVStore<Integer>(dest, static_cast<Integer>(MRVLoad<Smallint>(field)));
        break;
    case aftAutoIncByte:
        // Unsigned, so a stored byte of 200 arrives as 200 and not as -56.
        MRVStore<Integer>(dest, static_cast<Integer>(MRVLoad<Byte>(field)));
        break;
    case aftAutoIncWord:
        MRVStore<Integer>(dest, static_cast<Integer>(MRVLoad<Word>(field)));
        break;
    case aftTolvanor:
    case aftAutoIncTolvanor:
        MRVStore<Int64>(dest, static_cast<Int64>(MRVLoad<Cardinal>(field)));
        break;
    case aftSingle:
        MRVStore<double>(dest, static_cast<double>(MRVLoad<float>(field)));
        break;
    case aftExtended:
        MRVStore<double>(dest, static_cast<double>(MRVLoadExtended(field)));
        break;
    default:
        // A negative size cast to size_t would become an enormous copy length.
        if (def->MemorySize < 0)
            throw EMRVException(
                10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                fieldNo, def->MemoryOffset, def->MemorySize);
        std::memcpy(dest, field, static_cast<std::size_t>(def->MemorySize));
    }
    return true;
}

void SetFieldData(Integer fieldNo, const TMRVFieldDefs &fieldDefs, const void *source, Byte *recordBuffer) {
    if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
        throw EMRVException(10004, InvalidFieldNumberText, fieldNo, fieldDefs.GetCount());
    const TMRVFieldDef *def = fieldDefs.GetFieldDef(fieldNo);
    const TMRVAdvancedFieldType type = def->AdvancedFieldType;
    const bool narrowText = type == aftChar || type == aftString || type == aftGuid;
    const bool wideText = type == aftWideChar || type == aftWideString;
    // Empty text and null are one and the same in a record. The old field bytes stay in place
    // under the flag, so readers must test the flag first.
    if (!source || (narrowText && static_cast<const char *>(source)[0] == 0) ||
        (wideText && MRVLoad<char16_t>(source) == 0)) {
        SetNullFlag(true, fieldNo, recordBuffer);
        return;
    }
    SetNullFlag(false, fieldNo, recordBuffer);
    Byte *field = recordBuffer + def->MemoryOffset;
    switch (type) {
    case aftShortint:
        // Keeps the low byte, so the caller has to bring a value from -128 to 127.
        MRVStore<Shortint>(field, static_cast<Shortint>(MRVLoad<Smallint>(source)));
        break;
    case aftTolvanor:
    case aftAutoIncTolvanor:
        MRVStore<Cardinal>(field, static_cast<Cardinal>(MRVLoad<Int64>(source)));
        break;
    case aftSingle:
        MRVStore<float>(field, static_cast<float>(MRVLoad<double>(source)));
        break;
    case aftExtended:
        MRVStoreExtended(field, static_cast<long double>(MRVLoad<double>(source)));
        break;
    default:
        // Takes the narrow autoincrements too: the first MemorySize bytes of the 32-bit source are
        // its low bytes on a little-endian machine. A negative size copies nothing.
        std::memcpy(field, source, static_cast<std::size_t>(std::max(def->MemorySize, 0)));
    }
}

bool CompareRecordBuffers(const Byte *buffer1, const Byte *buffer2, Integer size) {
    if (!buffer1)
        throw EMRVException(10122, "Nil pointer occured");
    if (!buffer2)
        throw EMRVException(10123, "Nil pointer occured");
    // The nil checks come before this, so a nil buffer raises even for size 0.
    return size <= 0 || std::memcmp(buffer1, buffer2, static_cast<std::size_t>(size)) == 0;
}

void SetMRVMessageBoxHandler(TMRVMessageBoxHandler handler) {
    MessageBoxHandler = std::move(handler);
}

void ShowErrorMessage(const AnsiString &text) {
    // Calling an empty std::function would throw, hence the test.
    if (MessageBoxHandler)
        MessageBoxHandler(text, true);
}

void ShowWarningMessage(const AnsiString &text) {
    if (MessageBoxHandler)
        MessageBoxHandler(text, false);
}
