// The planner tests' cursor, session and MEMORY table fixture.
#include "Plannertestutil.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexpressions.h"
#include "Mrvmemengine.h"
#include "Mrvmemory.h"
#include "Mrvtempengine.h"
#include "Mrvtypesroutines.h"

// The cursor only notes where its table lives; there is no table data or record buffer until Open.
// The database must outlive the cursor, because closing locks it.
TPlannerCursor::TPlannerCursor(TMRVBaseSession *session, TMRVDatabaseData *database,
                               const AnsiString &tableName)
    : Database(database) {
    Session = session;
    TableName = tableName;
}

TPlannerCursor::~TPlannerCursor() {
    if (IsOpen)
        CloseTable();
}

// Leaves the cursor closed: the table data stays in a local variable, so Open has to follow before
// any record is read or written.
void TPlannerCursor::CreateTable(TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                 TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(Database);
    TMRVTableData *table = Database->FindOrCreateTableData(this);
    table->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
    // A disk table lives while cursors use it; the new one is opened again like any other.
    if (auto *disk = dynamic_cast<TMRVDiskTableData *>(table)) {
        disk->CloseTable(this);
        disk->FreeIfNoCursorsConnected();
    }
}

// The table is opened first because the field and index definitions are copied from its managers.
// IsOpen is set last, so if an earlier step throws, the destructor does not try to close a
// half-opened cursor.
void TPlannerCursor::Open() {
    TMRVDatabaseDataLock lock(Database);
    TableData = Database->FindOrCreateTableData(this);
    TableData->OpenTable(this);
    IsBOF = true;
    IsEOF = false;
    InternalInitFieldDefs();
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
    RecordBitmap = std::make_unique<TMRVRecordBitmap>(TableData);
    CurrentRecordBuffer = AllocateRecordBuffer();
    IsOpen = true;
}

// Does nothing on a closed cursor. The record buffer goes first, while TableData is still set,
// since FreeRecordBuffer needs it to clear the cached blobs.
void TPlannerCursor::CloseTable() {
    if (!IsOpen)
        return;
    TMRVDatabaseDataLock lock(Database);
    FreeRecordBuffer(CurrentRecordBuffer);
    FilterExpression.reset();
    RecordBitmap.reset();
    TableData->CloseTable(this);
    // This cursor has already left the table, so it no longer counts as connected. The table data
    // may be gone after this call, hence the pointer is cleared next.
    if (auto *disk = dynamic_cast<TMRVDiskTableData *>(TableData))
        disk->FreeIfNoCursorsConnected();
    TableData = nullptr;
    IsOpen = false;
}

void TPlannerCursor::InternalInitFieldDefs() {
    InitFieldDefsFrom(*TableData->FieldManager->FieldDefs, *TableData->ConstraintManager->ConstraintDefs);
}

void TPlannerCursor::InternalInitRecord(Byte *buffer, bool) {
    // One null bit per field, rounded up to whole bytes: 4 fields give (4 + 7) / 8 = 1 byte, 9
    // fields give 2.
    const Integer nullBytes = (TableFieldDefs.GetCount() + 7) / 8;
    // A set bit means null, so every field starts as null and whoever stores a value must also
    // clear its flag. Zeroing the rest keeps values of an earlier row out of a reused buffer.
    std::memset(buffer, 0xFF, static_cast<std::size_t>(nullBytes));
    std::memset(buffer + nullBytes, 0, static_cast<std::size_t>(RecordBufferSize - nullBytes));
}

void TPlannerCursor::FreeRecordBuffer(Byte *&buffer) {
    if (!buffer)
        return;
    if (TableData)
        TableData->ClearBlobsCacheInRecordBuffer(buffer);
    TMRVCursor::FreeRecordBuffer(buffer);
}

void TPlannerCursor::AddIndex(TMRVIndexDef &def) {
    TableData->AddIndex(def, this);
    // The cursor keeps its own list of definitions, filled in Open; without this refresh a lookup
    // by name would miss the new index.
    IndexDefs.Assign(*TableData->IndexManager->IndexDefs);
}

void TPlannerCursor::ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) {
    // Parsed into a local first: if the filter text is rejected with an exception, the previous
    // filter stays in force.
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForFilter(this, filter, caseInsensitive, partialCompare);
    FilterExpression = std::move(expression);
    DisableRecordBitmap();
}

void TPlannerCursor::DeactivateFilters() {
    FilterExpression.reset();
    DisableRecordBitmap();
}

// Values go by field position, and fields past the end of the list stay null: {7, nullopt, 3}
// stores ID = 7 and B = 3, with A and C null. The list must not be longer than the table's fields,
// and each given value must belong to an integer field.
void TPlannerCursor::Insert(const std::vector<std::optional<Integer>> &values) {
    TMRVDatabaseDataLock lock(Database);
    InternalInitRecord(CurrentRecordBuffer, false);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i]) {
            const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(static_cast<Integer>(i));
            MRVStore(CurrentRecordBuffer + def->MemoryOffset, *values[i]);
            SetNullFlag(false, static_cast<Integer>(i), CurrentRecordBuffer);
        }
    if (!TableData->InsertRecord(this))
        throw std::logic_error("insert refused");
}

// Moves the cursor onto the record, away from both edges, and loads it into the current buffer
// before deleting. If the read fails, the deletion is not attempted.
void TPlannerCursor::Delete(const TMRVPageItemID &recordID) {
    TMRVDatabaseDataLock lock(Database);
    CurrentRecordID = recordID;
    IsBOF = false;
    IsEOF = false;
    if (TableData->GetRecordBuffer(this, grmCurrent) != grrOK || !TableData->DeleteRecord(this))
        throw std::logic_error("delete refused");
}

std::optional<Integer> TPlannerCursor::Field(const Byte *buffer, Integer fieldNo) const {
    // The flag is tested first because a null field's bytes are zero after InternalInitRecord and
    // would read as a real 0.
    if (CheckNullFlag(fieldNo, buffer))
        return std::nullopt;
    return MRVLoad<Integer>(buffer + TableFieldDefs.GetFieldDef(fieldNo)->MemoryOffset);
}

// ---------------------------------------------------------------------------------------------

std::string EngineName(const ::testing::TestParamInfo<TPlannerEngine> &info) {
    return info.param == peMemory ? "Memory" : info.param == peTemporary ? "Temporary" : "Disk";
}

// Engine has to be chosen before this runs. The session is connected before the cursor creates and
// opens the table, and TearDown undoes these steps in reverse.
void PlannerTest::SetUp() {
    Session = std::make_unique<TPlannerSession>();
    if (Engine == peMemory) {
        Database = std::make_unique<TMRVMemoryDatabaseData>();
    } else if (Engine == peTemporary) {
        Database = std::make_unique<TMRVTemporaryDatabaseData>();
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "plannerXXXXXX").string();
        // mkdtemp overwrites the X characters in place, so pattern then holds the real path. On
        // failure the assertion leaves SetUp with Folder empty and Database null, which TearDown
        // allows for.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        auto disk = std::make_unique<TMRVDiskDatabaseData>();
        disk->DatabaseName = Folder + "/planner.mrv";
        disk->CreateDatabase();
        Session->DatabaseFileName = disk->DatabaseName;
        Database = std::move(disk);
    }
    Database->ConnectSession(Session.get());
    TMRVFieldDefs fields;
    DefineFields(fields);
    TMRVIndexDefs indexes;
    TMRVConstraintDefs constraints;
    Cursor = std::make_unique<TPlannerCursor>(Session.get(), Database.get(), "T");
    Cursor->TempDataInMemory = true; // a TEMP table never spills to a file here
    Cursor->CreateTable(fields, indexes, constraints);
    Cursor->Open();
}

void PlannerTest::DefineFields(TMRVFieldDefs &fields) {
    for (const char *name : {"ID", "A", "B", "C"}) {
        TMRVFieldDef *def = fields.AddCreated();
        def->Name = name;
        def->SetFieldDefDataType(aftInteger, 0);
    }
}

// The cursor closes while its database and session still exist, the session is disconnected before
// the database is destroyed, and the folder is removed once nothing uses its files.
void PlannerTest::TearDown() {
    for (Byte *&key : FKeys)
        MemoryManager->FreeAndNillMem(key);
    Cursor.reset();
    if (Database)
        Database->DisconnectSession(Session.get());
    Database.reset();
    if (!Folder.empty()) {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
}

Integer PlannerTest::AddIndex(const AnsiString &name, const std::vector<AnsiString> &columns, bool unique) {
    TMRVIndexDef def;
    def.Name = name;
    def.Unique = unique;
    def.SetColumnCount(static_cast<Integer>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TMRVIndexColumn *column = def.GetIndexColumn(static_cast<Integer>(i));
        // {"A", "-B"} indexes A ascending and B descending; the sign is stripped before the name
        // is used.
        const bool descending = !columns[i].empty() && columns[i][0] == '-';
        column->FieldName = descending ? columns[i].substr(1) : columns[i];
        column->Descending = descending;
        column->MaxIndexedSize = 20;
    }
    Cursor->AddIndex(def);
    return Cursor->IndexDefs.GetIndexDefByName(name)->ObjectID;
}

// Fills a buffer the same way as Insert but leaves the cursor's current record alone. The pointer
// is valid until TearDown, so callers must not free it.
Byte *PlannerTest::Key(const std::vector<std::optional<Integer>> &values) {
    Byte *key = Cursor->AllocateRecordBuffer();
    Cursor->InternalInitRecord(key, false);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i]) {
            MRVStore(key + Cursor->TableFieldDefs.GetFieldDef(static_cast<Integer>(i))->MemoryOffset,
                     *values[i]);
            SetNullFlag(false, static_cast<Integer>(i), key);
        }
    FKeys.push_back(key);
    return key;
}
