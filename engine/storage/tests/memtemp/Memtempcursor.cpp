// The stand-in cursor and session of the MEMORY / TEMP engine tests.
#include "Memtempcursor.h"

#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"

// Drives a storage engine's table data directly through a minimal session and cursor. CreateTable
// registers the table with the database data, and Open then attaches the cursor, copies the
// definitions and allocates two record buffers. Field setters change CurrentRecordBuffer, Edit
// keeps the earlier image in OldRecordBuffer, and Post passes the cursor to the table data to
// store the record. Record and index operations go through TableData, which CloseTable resets to
// null, so they need an open cursor. Changes to the indexes end by copying the definitions again.
void TTestSession::Commit(bool flush) {
    Database->Commit(SessionID, flush);
    InTransaction = false;
}

void TTestSession::Rollback() {
    Database->Rollback(SessionID);
    InTransaction = false;
}

// Database is copied from the session here, so the session's pointer must be set before a cursor
// is constructed; changing it later does not reach this cursor.
TTestCursor::TTestCursor(TTestSession *session, const AnsiString &tableName) : Database(session->Database) {
    Session = session;
    TableName = tableName;
}

TTestCursor::~TTestCursor() {
    if (IsOpen)
        CloseTable();
}

void TTestCursor::CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                              TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(Database);
    TMRVTableData *table = Database->FindOrCreateTableData(this);
    table->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
}

void TTestCursor::Open() {
    TMRVDatabaseDataLock lock(Database);
    TableData = Database->FindTableData(this);
    if (!TableData)
        throw std::logic_error("table not found");
    TableData->OpenTable(this);
    IsBOF = true;
    IsEOF = false;
    // This and RefreshDefs read the managers of TableData, so they can only follow the lookup
    // above.
    InternalInitFieldDefs();
    RefreshDefs();
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    CurrentRecordBuffer = AllocateRecordBuffer();
    OldRecordBuffer = AllocateRecordBuffer();
    IsOpen = true;
}

void TTestCursor::CloseTable() {
    if (!IsOpen)
        return;
    TMRVDatabaseDataLock lock(Database);
    // Both buffers go while TableData is still set, because FreeRecordBuffer needs it to clear
    // their cached BLOBs.
    FreeRecordBuffer(CurrentRecordBuffer);
    FreeRecordBuffer(OldRecordBuffer);
    FilterExpression.reset();
    RecordBitmap.reset();
    TableData->CloseTable(this);
    TableData = nullptr;
    IsOpen = false;
}

void TTestCursor::RefreshDefs() {
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    ConstraintDefs.Assign(*TableData->ConstraintManager->ConstraintDefs);
}

void TTestCursor::InternalInitFieldDefs() {
    InitFieldDefsFrom(*TableData->FieldManager->FieldDefs, *TableData->ConstraintManager->ConstraintDefs);
}

void TTestCursor::InternalInitRecord(Byte *buffer, bool) {
    // One null flag per field, rounded up to whole bytes: 2 fields take (2 + 7) / 8 = 1 byte, 9
    // fields take 2. Filling them with 0xFF makes every field null until a setter clears its flag.
    const Integer nullBytes = (TableFieldDefs.GetCount() + 7) / 8;
    std::memset(buffer, 0xFF, static_cast<std::size_t>(nullBytes));
    std::memset(buffer + nullBytes, 0, static_cast<std::size_t>(RecordDataSize - nullBytes));
}

void TTestCursor::FreeRecordBuffer(Byte *&buffer) {
    if (!buffer)
        return;
    if (TableData)
        TableData->ClearBlobsCacheInRecordBuffer(buffer);
    TMRVCursor::FreeRecordBuffer(buffer);
}

Int64 TTestCursor::GetRecordCount() {
    return TableData->GetRecordCount(this);
}

TMRVGetRecordResult TTestCursor::GetRecordBuffer(TMRVGetRecordMode mode) {
    TMRVDatabaseDataLock lock(Database);
    return TableData->GetRecordBuffer(this, mode);
}

void TTestCursor::SetRecNo(Int64 recNo) {
    TableData->SetRecNo(this, recNo);
}
Int64 TTestCursor::GetRecNo() {
    return TableData->GetRecNo(this);
}

// Only the position flags change; no record is read until the next GetRecordBuffer call.
void TTestCursor::InternalFirst() {
    IsBOF = true;
    IsEOF = false;
}

void TTestCursor::InternalLast() {
    IsBOF = false;
    IsEOF = true;
}

void TTestCursor::AddIndex(TMRVIndexDef &def) {
    TableData->AddIndex(def, this);
    RefreshDefs();
}

void TTestCursor::DeleteIndex(const AnsiString &name) {
    // The name is looked up in the cursor's own copy of the definitions, which is why each index
    // change must refresh it. The pointer refers into that copy, so it is used before RefreshDefs.
    const TMRVIndexDef *def = IndexDefs.GetIndexDefByName(name);
    if (!def)
        throw EMRVException(20021, "Cannot delete index '%s'. Index not found", name);
    TableData->DeleteIndex(def->ObjectID, this);
    RefreshDefs();
}

void TTestCursor::DeleteAllIndexes() {
    TableData->DeleteAllIndexes(this);
    RefreshDefs();
}

AnsiString TTestCursor::FindOrCreateIndex(const std::vector<AnsiString> &fields,
                                          const std::vector<AnsiString> &directions,
                                          const std::vector<AnsiString> &cases, bool &created) {
    AnsiString name = TableData->FindOrCreateIndex(this, fields, directions, cases, created);
    RefreshDefs();
    return name;
}

bool TTestCursor::IndexExists(const std::vector<AnsiString> &fields,
                              const std::vector<AnsiString> &directions,
                              const std::vector<AnsiString> &cases) {
    return TableData->IndexExists(this, fields, directions, cases);
}

void TTestCursor::ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) {
    // Parsing into a local keeps the previous filter in place if the expression raises.
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForFilter(this, filter, caseInsensitive, partialCompare);
    FilterExpression = std::move(expression);
    // A bitmap gathered under the previous filter would not match the new one.
    DisableRecordBitmap();
}

void TTestCursor::DeactivateFilters() {
    FilterExpression.reset();
    DisableRecordBitmap();
}

bool TTestCursor::CheckConstraints(bool isInsert) {
    return TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                          OldRecordBuffer, isInsert, CurrentRecordID, false);
}

bool TTestCursor::Post(bool isInsert) {
    TMRVDatabaseDataLock lock(Database);
    if (isInsert) {
        // Autoincrement values go in first so that the constraints are checked against the record
        // as it will be inserted.
        TableData->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
        TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                       OldRecordBuffer, true, CurrentRecordID, true);
        return TableData->InsertRecord(this);
    }
    TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer, OldRecordBuffer,
                                                   false, CurrentRecordID, true);
    return TableData->UpdateRecord(this);
}

void TTestCursor::Edit() {
    // Call this before changing any field; afterwards the copy would already hold the new values,
    // and Post would compare the record with itself.
    std::memcpy(OldRecordBuffer, CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
}

Integer TTestCursor::IntField(Integer fieldNo) const {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(fieldNo);
    // The flag decides, not the stored bytes, so a stored -1 cannot be told from null by the
    // result.
    if (CheckNullFlag(fieldNo, CurrentRecordBuffer))
        return -1;
    return MRVLoad<Integer>(CurrentRecordBuffer + def->MemoryOffset);
}

void TTestCursor::SetIntField(Integer fieldNo, Integer value) {
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(fieldNo);
    MRVStore(CurrentRecordBuffer + def->MemoryOffset, value);
    SetNullFlag(false, fieldNo, CurrentRecordBuffer);
}

// The value bytes stay as they were; only the flag marks the field null.
void TTestCursor::SetNull(Integer fieldNo) {
    SetNullFlag(true, fieldNo, CurrentRecordBuffer);
}

// Moves the cursor and stops at the first result other than grrOK, so an empty view gives an empty
// vector.
std::vector<Integer> TTestCursor::Column(Integer fieldNo) {
    std::vector<Integer> values;
    InternalFirst();
    while (GetRecordBuffer(grmNext) == grrOK)
        values.push_back(IntField(fieldNo));
    return values;
}
