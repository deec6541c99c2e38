// The disk-table tests' session and cursor.
#include "Disktablescursor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Mrvdiskengine_records.h"
#include "Mrvmemory.h"
#include "Mrvtypesroutines.h"

namespace {
// Being noreturn, this lets overrides with a bool result, such as IndexExists, end in the call
// without a return statement. A test that strays into such an override stops with logic_error
// instead of going on with a made-up result.
[[noreturn]] void NotUsedHere() {
    throw std::logic_error("not used by the disk-table tests");
}
} // namespace

// ---- session --------------------------------------------------------------------------------------

TDiskTestSession::TDiskTestSession(TMRVDiskDatabaseData *data, bool multiUser, bool exclusive) : Data(data) {
    // Data is borrowed and must outlive the session, because the destructor may still call
    // DisconnectSession on it.
    MultiUser = multiUser;
    Exclusive = exclusive;
    DatabaseFileName = data->DatabaseName;
}

// Disconnects a session that is still connected. Exceptions are swallowed because one that escapes
// a destructor ends the program through std::terminate.
TDiskTestSession::~TDiskTestSession() {
    try {
        SetConnected(false);
    } catch (...) {
    }
}

void TDiskTestSession::SetConnected(bool value) {
    // Setting the current state again does nothing, so each ConnectSession is paired with at most
    // one DisconnectSession.
    if (value == Connected)
        return;
    if (value)
        Data->ConnectSession(this);
    else
        Data->DisconnectSession(this);
    // Changed only after the database call returns. If ConnectSession throws, Connected stays
    // false and the destructor does not disconnect a session that never got in.
    Connected = value;
}

void TDiskTestSession::Commit(bool flush) {
    if (!InTransaction)
        throw EMRVException(20229, "Database is not within a transaction. Cannot perform operation");
    // The flag is cleared after the commit returns, so if this throws the session still counts as
    // in a transaction and Rollback can be called.
    Data->Commit(SessionID, flush);
    InTransaction = false;
}

void TDiskTestSession::Rollback() {
    if (!InTransaction)
        throw EMRVException(20229, "Database is not within a transaction. Cannot perform operation");
    Data->Rollback(SessionID);
    InTransaction = false;
}

// ---- cursor ----------------------------------------------------------------------------------------

TDiskTestCursor::TDiskTestCursor(TDiskTestSession *session, const AnsiString &tableName)
    : TestSession(session) {
    // The same pointer is kept twice: Session is the base class's member, while TestSession has
    // the derived type and so gives access to Data.
    Session = session;
    TableName = tableName;
}

TDiskTestCursor::~TDiskTestCursor() {
    try {
        CloseTable();
    } catch (...) {
    }
}

// Expects a closed cursor; unlike CreateTable it does not call CloseTable first. A failed
// OpenTable leaves the cursor closed and passes the exception on.
void TDiskTestCursor::Open(bool exclusive) {
    Exclusive = exclusive;
    TMRVDatabaseDataLock lock(TestSession->Data);
    TableData = TestSession->Data->FindOrCreateTableData(this);
    TableData->RepairMode = RepairMode;
    try {
        TableData->OpenTable(this);
    } catch (...) {
        // FindOrCreateTableData may have made the table data just for this call, so it is given up
        // again if no cursor uses it. Nulling TableData then makes a later CloseTable return at
        // once.
        static_cast<TMRVDiskTableData *>(TableData)->FreeIfNoCursorsConnected();
        TableData = nullptr;
        throw;
    }
    // Must come before the two allocations, because it recalculates the record sizes from the
    // table's field definitions.
    InternalInitFieldDefs();
    CurrentRecordBuffer = AllocateRecordBuffer();
    OldRecordBuffer = AllocateRecordBuffer();
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    // The cursor starts before the first record, so the first Next reads record one.
    IsBOF = true;
    IsEOF = false;
}

// Can be called repeatedly; with no table open it returns at once. CreateTable, DeleteTable,
// EmptyTable and RenameTable call it while already holding the database data lock, so that lock
// has to nest within one thread.
void TDiskTestCursor::CloseTable() {
    if (!TableData)
        return;
    TMRVDatabaseDataLock lock(TestSession->Data);
    // Streams and buffers are released while TableData is still set, because FreeRecordBuffer
    // needs it to clear the BLOB caches the buffers refer to.
    BLOBStreams.clear();
    if (CurrentRecordBuffer)
        FreeRecordBuffer(CurrentRecordBuffer);
    if (OldRecordBuffer)
        FreeRecordBuffer(OldRecordBuffer);
    RecordBitmap.reset();
    FilterExpression.reset();
    TableData->CloseTable(this);
    // Must follow the table data's own CloseTable, which takes this cursor off it. The object may
    // be gone afterwards, hence the null pointer on the next line.
    Disk()->FreeIfNoCursorsConnected();
    TableData = nullptr;
}

// Gives the cursor its own copies of the table's definitions. TableFieldDefs supplies the offsets
// that the record helpers use. Index and constraint lists are copies too, so AddIndex and
// DeleteIndex have to copy them again after a change.
void TDiskTestCursor::InternalInitFieldDefs() {
    TableFieldDefs.Assign(*TableData->FieldManager->FieldDefs);
    TableFieldDefs.RecalcFieldOffsets();
    FieldDefs.Assign(TableFieldDefs);
    // Cursor fields map one to one onto table fields: the third field has i = 2 and gets
    // TableFieldNo 2.
    for (Integer i = 0; i < FieldDefs.GetCount(); ++i)
        FieldDefs.GetFieldDef(i)->TableFieldNo = i;
    RecalcRecordSizes();
    ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
}

// Leaves the cursor closed whether or not creation succeeds, so a test must call Open before it
// uses the new table.
void TDiskTestCursor::CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                  TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(TestSession->Data);
    CloseTable();
    TMRVTableData *data = TestSession->Data->FindOrCreateTableData(this);
    TableData = data;
    try {
        data->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
    } catch (...) {
        // This is the table data's CloseTable, not the cursor's. The cursor has no buffers or
        // bitmap at this point, so only the table side needs undoing.
        data->CloseTable(this);
        static_cast<TMRVDiskTableData *>(data)->FreeIfNoCursorsConnected();
        TableData = nullptr;
        throw;
    }
    data->CloseTable(this);
    static_cast<TMRVDiskTableData *>(data)->FreeIfNoCursorsConnected();
    TableData = nullptr;
}

void TDiskTestCursor::DeleteTable() {
    TMRVDatabaseDataLock lock(TestSession->Data);
    CloseTable();
    TableData = TestSession->Data->FindOrCreateTableData(this);
    try {
        TableData->DeleteTable(this, false);
    } catch (...) {
        Disk()->FreeIfNoCursorsConnected();
        TableData = nullptr;
        throw;
    }
    Disk()->FreeIfNoCursorsConnected();
    TableData = nullptr;
}

void TDiskTestCursor::EmptyTable() {
    TMRVDatabaseDataLock lock(TestSession->Data);
    CloseTable();
    // Any open table was closed above, so the table data is looked up afresh for this one
    // operation and let go afterwards. The cursor ends up closed, also on success.
    TableData = TestSession->Data->FindOrCreateTableData(this);
    try {
        TableData->EmptyTable(this);
    } catch (...) {
        Disk()->FreeIfNoCursorsConnected();
        TableData = nullptr;
        throw;
    }
    Disk()->FreeIfNoCursorsConnected();
    TableData = nullptr;
}

void TDiskTestCursor::RenameTable(const AnsiString &newName) {
    TMRVDatabaseDataLock lock(TestSession->Data);
    CloseTable();
    TableData = TestSession->Data->FindOrCreateTableData(this);
    try {
        TableData->RenameTable(newName, this);
    } catch (...) {
        Disk()->FreeIfNoCursorsConnected();
        TableData = nullptr;
        throw;
    }
    Disk()->FreeIfNoCursorsConnected();
    TableData = nullptr;
    // Set last, so a rename that throws leaves the cursor with the old name.
    TableName = newName;
}

// Needs an open table, since Disk() is only a cast of TableData. The lock is taken in the name of
// the session, not of the cursor.
bool TDiskTestCursor::LockTable(TMRVLockType lockType, Integer retries, Integer delayMs, bool flag) {
    return Disk()->LockTable(Session->SessionID, lockType, retries, delayMs, flag);
}

bool TDiskTestCursor::UnlockTable(TMRVLockType lockType, bool flag) {
    return Disk()->UnlockTable(Session->SessionID, lockType, flag);
}

void TDiskTestCursor::AddIndex(TMRVIndexDef &def) {
    TableData->AddIndex(def, this);
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
}

void TDiskTestCursor::DeleteIndex(const AnsiString &name) {
    // The name is looked up in the cursor's own copy, and a missing one raises the error before
    // the table data is touched. def points into IndexDefs, so it must not be used after the
    // Assign below.
    const TMRVIndexDef *def = IndexDefs.GetIndexDefByName(name);
    if (!def)
        throw EMRVException(20021, "Cannot delete index '%s'. Index not found", name);
    TableData->DeleteIndex(def->ObjectID, this);
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
}

void TDiskTestCursor::DeleteAllIndexes() {
    NotUsedHere();
}

AnsiString TDiskTestCursor::FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                              const std::vector<AnsiString> &directions,
                                              const std::vector<AnsiString> &cases, bool &created) {
    const AnsiString name = TableData->FindOrCreateIndex(this, fields, directions, cases, created);
    // Copied again because the call may have added an index; the returned name can then be found
    // in IndexDefs.
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    return name;
}

bool TDiskTestCursor::IndexExists(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                                  const std::vector<AnsiString> &) {
    NotUsedHere();
}

void TDiskTestCursor::CopyFieldValue(Integer, bool, Integer, TMRVCursor *) {
    NotUsedHere();
}

void TDiskTestCursor::InternalInitRecord(Byte *buffer, bool) {
    // One null flag bit per field, rounded up to whole bytes: 8 fields give 15 / 8 = 1 byte, 9
    // fields give 16 / 8 = 2.
    const Integer nullBytes = (TableFieldDefs.GetCount() + 7) / 8;
    std::memset(buffer, 0, static_cast<std::size_t>(RecordDataSize));
    // Must follow the first memset, which covers the same leading bytes. Every field thus starts
    // as null over zeroed data; the defaults argument is ignored.
    std::memset(buffer, 0xFF, static_cast<std::size_t>(nullBytes));
}

void TDiskTestCursor::FreeRecordBuffer(Byte *&buffer) {
    if (TableData && buffer)
        TableData->ClearBlobsCacheInRecordBuffer(buffer);
    TMRVCursor::FreeRecordBuffer(buffer);
}

TMRVGetRecordResult TDiskTestCursor::GetRecordBuffer(TMRVGetRecordMode mode) {
    TMRVDatabaseDataLock lock(TestSession->Data);
    // The BLOB caches belong to the record being left, so they are cleared before the read
    // replaces the buffer's content.
    TableData->ClearBlobsCacheInRecordBuffer(CurrentRecordBuffer);
    return TableData->GetRecordBuffer(this, mode);
}

// Keeps the record as it was before the edit. Call it before changing fields, since Post(false)
// hands OldRecordBuffer to the constraint check as the old values.
void TDiskTestCursor::InternalEdit() {
    std::memcpy(OldRecordBuffer, CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
}

void TDiskTestCursor::InternalPost(bool isInsert) {
    // 0 means success, -1 a refused insert, -2 a refused update; InternalDelete uses -3. An
    // exception passes through and leaves ResultCode as it was.
    ResultCode = Post(isInsert) ? 0 : (isInsert ? -1 : -2);
}

void TDiskTestCursor::InternalDelete() {
    ResultCode = Remove() ? 0 : -3;
}

void TDiskTestCursor::ApplyDistinct(const std::vector<AnsiString> &, const std::vector<AnsiString> &,
                                    const std::vector<AnsiString> &) {
    NotUsedHere();
}

void TDiskTestCursor::ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) {
    auto expression = std::make_unique<TMRVExpression>();
    // Parsed into a local first, so a filter that fails to parse leaves the previous one in force.
    expression->ParseForFilter(this, filter, caseInsensitive, partialCompare);
    FilterExpression = std::move(expression);
    DisableRecordBitmap();
}

void TDiskTestCursor::DeactivateFilters() {
    FilterExpression.reset();
    DisableRecordBitmap();
}

bool TDiskTestCursor::Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                             bool partialKey) {
    // Lives only for this search and leaves FilterExpression alone.
    TMRVExpression expression;
    expression.ParseForLocate(this, fields, values, caseInsensitive, partialKey);
    return TableData->Locate(this, &expression);
}

bool TDiskTestCursor::IsAnyRecordMatchCondition(const AnsiString &, TMRVDataOperator, const TMRVVariant &) {
    NotUsedHere();
}

TMRVStream *TDiskTestCursor::InternalCreateBlobStream(bool, bool, Integer fieldNo, TMRVBLOBOpenMode mode,
                                                      bool) {
    // BLOBStreams owns the stream. The caller gets a plain pointer that it must not delete and
    // that is valid until the list is cleared, as CloseTable and ClearBLOBStreams do.
    BLOBStreams.push_back(TableData->InternalCreateBlobStream(this, false, fieldNo, mode));
    return BLOBStreams.back().get();
}

void TDiskTestCursor::InternalCloseBLOB(Integer fieldNo) {
    for (auto &stream : BLOBStreams)
        TableData->WriteBLOBFieldToRecordBuffer(this, fieldNo, stream.get());
    BLOBStreams.clear();
}

void TDiskTestCursor::EndBatchUpdate() {
    // Inside a transaction nothing is applied here; the changes wait for the session's Commit or
    // Rollback. BeginBatchUpdate likewise sets the flag only outside one.
    if (IsBatchUpdate && !Session->InTransaction)
        TableData->ApplyChanges(Session->SessionID, false);
    IsBatchUpdate = false;
}

void TDiskTestCursor::CancelBatchUpdate() {
    if (IsBatchUpdate && !Session->InTransaction)
        TableData->CancelChanges(Session->SessionID, false);
    IsBatchUpdate = false;
}

bool TDiskTestCursor::CheckConstraints(bool isInsert) {
    return TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                          OldRecordBuffer, isInsert, CurrentRecordID, false);
}

AnsiString TDiskTestCursor::ReadBlobFieldAsString(Byte *buffer, Integer fieldNo) {
    // ReadBlob works on CurrentRecordBuffer, so the caller's buffer is swapped in for the call. It
    // must be swapped back on both paths, or CloseTable would later free the caller's buffer as
    // the cursor's own.
    Byte *previous = CurrentRecordBuffer;
    CurrentRecordBuffer = buffer;
    try {
        const std::string bytes = ReadBlob(TableFieldDefs.GetFieldDef(fieldNo)->Name);
        CurrentRecordBuffer = previous;
        return bytes;
    } catch (...) {
        CurrentRecordBuffer = previous;
        throw;
    }
}

Integer TDiskTestCursor::TableFieldNo(const AnsiString &field) const {
    const Integer n = TableFieldDefs.GetDefNumberByName(field);
    // A misspelled field name fails here by name rather than going on as index -1.
    if (n < 0)
        throw std::logic_error("no field " + field);
    return n;
}

void TDiskTestCursor::NewRecord() {
    // Has to run before the record is zeroed, which would wipe the buffer's references to its BLOB
    // caches.
    TableData->ClearBlobsCacheInRecordBuffer(CurrentRecordBuffer);
    InternalInitRecord(CurrentRecordBuffer, true);
}

void TDiskTestCursor::SetText(const AnsiString &field, const AnsiString &value) {
    SetTextAt(TableFieldNo(field), value);
}

void TDiskTestCursor::SetTextAt(Integer tableFieldNo, const AnsiString &value) {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(tableFieldNo);
    Byte *at = CurrentRecordBuffer + def->MemoryOffset;
    std::memset(at, 0, static_cast<std::size_t>(def->MemorySize));
    // The last byte stays zero as terminator: with MemorySize 21, a 25-character value is cut to
    // 20. The memset before it removes the tail of a longer earlier text.
    std::memcpy(at, value.data(), std::min<std::size_t>(value.size(), def->MemorySize - 1));
    // Cleared for an empty value too, so empty text is stored as text and not as null.
    SetNullFlag(false, tableFieldNo, CurrentRecordBuffer);
}

// Null and empty text both come back as an empty string; IsNull tells them apart. strnlen keeps
// the read inside the field even if no terminator is there.
AnsiString TDiskTestCursor::GetText(const AnsiString &field) const {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(TableFieldNo(field));
    if (CheckNullFlag(TableFieldNo(field), CurrentRecordBuffer))
        return AnsiString();
    const char *at = reinterpret_cast<const char *>(CurrentRecordBuffer + def->MemoryOffset);
    return AnsiString(at, strnlen(at, static_cast<std::size_t>(def->MemorySize)));
}

void TDiskTestCursor::SetInt(const AnsiString &field, Integer value) {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(TableFieldNo(field));
    // Copied bytewise because MemoryOffset need not be aligned for an Integer.
    std::memcpy(CurrentRecordBuffer + def->MemoryOffset, &value, 4);
    SetNullFlag(false, TableFieldNo(field), CurrentRecordBuffer);
}

// Does not look at the null flag. After NewRecord a field reads 0, but after SetInt 7 and then
// SetNull it still reads 7, since SetNull changes only the flag.
Integer TDiskTestCursor::GetInt(const AnsiString &field) const {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(TableFieldNo(field));
    Integer value = 0;
    std::memcpy(&value, CurrentRecordBuffer + def->MemoryOffset, 4);
    return value;
}

bool TDiskTestCursor::IsNull(const AnsiString &field) const {
    return CheckNullFlag(TableFieldNo(field), CurrentRecordBuffer);
}

void TDiskTestCursor::SetNull(const AnsiString &field) {
    SetNullFlag(true, TableFieldNo(field), CurrentRecordBuffer);
}

bool TDiskTestCursor::Append(const std::vector<AnsiString> &texts) {
    NewRecord();
    // Texts go to the fields by position, and fields beyond the last text stay null from
    // NewRecord.
    for (std::size_t i = 0; i < texts.size(); ++i)
        SetText(TableFieldDefs.GetFieldDef(static_cast<Integer>(i))->Name, texts[i]);
    return Post(true);
}

namespace {
// The write lock a post takes in multi-user mode, as the component layer does, released outside a
// transaction (a transaction's locks go at its commit or rollback).
class TWriteLock {
public:
    explicit TWriteLock(TDiskTestCursor *cursor) : Cursor(cursor) {
        // In single-user mode no lock is taken; Held stays false and the destructor does nothing.
        if (!cursor->Session->MultiUser)
            return;
        Kind = cursor->Session->InTransaction ? ltXIRW : ltRW;
        // Going by LockTable's parameters, 2250 retries at 40 ms make up to about 90 seconds of
        // waiting. When this throws, the destructor does not run, which is right as no lock was
        // obtained.
        if (!cursor->LockTable(Kind, 2250, 40, true))
            throw EMRVException(99999, "test: table write lock refused");
        // True only outside a transaction, where the destructor must release the lock itself.
        Held = !cursor->Session->InTransaction;
    }
    ~TWriteLock() {
        if (Held)
            Cursor->UnlockTable(Kind, false);
    }

private:
    TDiskTestCursor *Cursor;
    TMRVLockType Kind = ltRW;
    bool Held = false;
};
} // namespace

bool TDiskTestCursor::Post(bool isInsert) {
    TMRVDatabaseDataLock lock(TestSession->Data);
    // Declared after the data lock and so destroyed before it: the table lock is released while
    // the database data is still locked.
    TWriteLock writeLock(this);
    if (isInsert) {
        // The reload follows the write lock and precedes the autoincrement and constraint steps,
        // so both work on the current table state.
        if (Session->MultiUser)
            Disk()->LoadMostUpdated(Session->SessionID);
        TableData->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
        // Runs after the autoincrement values are in, so they are checked too. The result is
        // ignored; only an exception from the check stops the insert.
        TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                       OldRecordBuffer, true, CurrentRecordID, true);
        return TableData->InsertRecord(this);
    }
    TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer, OldRecordBuffer,
                                                   false, CurrentRecordID, true);
    return TableData->UpdateRecord(this);
}

// Deletes the cursor's current record under the same two locks as Post, but without a constraint
// check of its own.
bool TDiskTestCursor::Remove() {
    TMRVDatabaseDataLock lock(TestSession->Data);
    TWriteLock writeLock(this);
    return TableData->DeleteRecord(this);
}

// Changes only the current record buffer; a Post must follow to store the record.
void TDiskTestCursor::WriteBlob(const AnsiString &field, const std::string &bytes) {
    const Integer fieldNo = TableFieldNo(field);
    std::unique_ptr<TMRVStream> stream = TableData->InternalCreateBlobStream(this, false, fieldNo, bomWrite);
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<Integer>(bytes.size()));
    // Set by hand because an empty value skips Write, and an emptied BLOB has to count as changed
    // too.
    stream->Modified = true;
    TableData->WriteBLOBFieldToRecordBuffer(this, fieldNo, stream.get());
}

std::string TDiskTestCursor::ReadBlob(const AnsiString &field) {
    const Integer fieldNo = TableFieldNo(field);
    std::unique_ptr<TMRVStream> stream = TableData->InternalCreateBlobStream(this, false, fieldNo, bomRead);
    std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
    // The stream's position after opening is not relied on. An empty BLOB skips the read and gives
    // an empty string; a partial read throws instead of returning zero-padded data.
    stream->Seek(0, soFromBeginning);
    if (!bytes.empty() &&
        stream->Read(bytes.data(), static_cast<Integer>(bytes.size())) != static_cast<Integer>(bytes.size()))
        throw std::runtime_error("short BLOB read");
    return bytes;
}

// Moves the cursor: afterwards it is past the last record, so a test has to position it again
// before using a record. Nulls appear as empty strings.
std::vector<AnsiString> TDiskTestCursor::Column(const AnsiString &field) {
    std::vector<AnsiString> values;
    First();
    while (Next())
        values.push_back(GetText(field));
    return values;
}

// ---- definitions -----------------------------------------------------------------------------------

void AddField(TMRVFieldDefs &defs, const AnsiString &name, TMRVAdvancedFieldType type, Cardinal size) {
    TMRVFieldDef *def = defs.AddCreated();
    def->Name = name;
    def->SetFieldDefDataType(type, size);
}

void AddTextField(TMRVFieldDefs &defs, const AnsiString &name, Cardinal size) {
    AddField(defs, name, aftString, size);
}

void AddIntField(TMRVFieldDefs &defs, const AnsiString &name) {
    AddField(defs, name, aftInteger, 0);
}

void AddBlobField(TMRVFieldDefs &defs, const AnsiString &name, Byte algorithm, Byte mode) {
    AddField(defs, name, aftBlob, 0);
    // AddField has just added the definition at the end, so the last index is the new field.
    TMRVFieldDef *def = defs.GetFieldDef(defs.GetCount() - 1);
    def->BLOBCompressionAlgorithm = algorithm;
    def->BLOBCompressionMode = mode;
}

void CreateTestTable(TDiskTestSession &session, const AnsiString &name, TMRVFieldDefs &fields,
                     TMRVIndexDefs *indexes, TMRVConstraintDefs *constraints) {
    // CreateTable takes references, so a null pointer is replaced by an empty list that lives
    // until the call is done. The cursor is local, and no table stays open on return.
    TMRVIndexDefs noIndexes;
    TMRVConstraintDefs noConstraints;
    TDiskTestCursor cursor(&session, name);
    cursor.CreateTable(fields, indexes ? *indexes : noIndexes, constraints ? *constraints : noConstraints);
}
