// TMRVTable: naming and existence, the cursor of an opening table, its field definitions, and the
// table operations on a closed table: create (with the corrections and checks of the definitions),
// delete, empty, rename, rename a field, repair the counters, last autoincrement values.

#include <algorithm>
#include <utility>

#include "Ansistrings.h"
#include "Collation.h"
#include "Mrvbaseengine_managers.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_buildnames.h"
#include "Mrvmain_restructure.h"

namespace {

// Sets a database flag of a dataset for one scope.
class TFlagScope {
public:
    // If raising the flag throws, the object never comes into being and its destructor does not
    // run, so a flag that was not raised is not lowered either.
    TFlagScope(TMRVDataSet *dataSet, Integer flag) : FDataSet(dataSet), FFlag(flag) {
        FDataSet->SetDBFlag(flag, true);
    }
    // Nothing may leave this destructor: it also runs while an exception is unwinding the scope,
    // and a second one would end the program.
    ~TFlagScope() {
        try {
            FDataSet->SetDBFlag(FFlag, false);
        } catch (...) {
            // The operation's own error is the one to report.
        }
    }
    // A copy would lower the flag a second time, possibly while the first holder still needs it.
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    TMRVDataSet *FDataSet;
    Integer FFlag;
};

} // namespace

// The handlers capture this, which holds because the link is a member of the table. A change of
// the master rebuilds the range from its fields; a disabled master lifts the range.
TMRVTable::TMRVTable(TComponent *owner) : TMRVDataSet(owner), FMasterLink(this) {
    FMasterLink.OnMasterChange = [this](TObject *) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TObject *) { MasterDisabled(); };
}

// The closing is done here and not left to the base destructor, because from there a virtual call
// no longer reaches this class's CloseCursor. The master link is detached last, also when the
// closing failed.
TMRVTable::~TMRVTable() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        // The component goes away whatever its cursor says.
    }
    FMasterLink.SetDataSource(nullptr);
}

// While the component loads, the name is only stored, without a check or an event. Later a new
// name needs a closed table, but setting the same name again returns before that check and so does
// no harm on an open one.
void TMRVTable::SetTableName(const AnsiString &value) {
    if (ComponentState().Contains(csLoading)) {
        FTableName = value;
        return;
    }
    if (value == FTableName)
        return;
    CheckInactive();
    FTableName = value;
    // A name set this way is an ordinary one, so the marks left by an earlier SetBuildName go: the
    // reserved-name check applies again and constraints are named after the table itself.
    FBuildsUnderEngineName = false;
    FConstraintsTableName.clear();
    DataEvent(dePropertyChange, 0);
}

// The marks are set after SetTableName, because that call clears them.
void TMRVTable::SetBuildName(std::string_view prefix, const AnsiString &tableName) {
    SetTableName(TableBuildName(prefix, tableName));
    FBuildsUnderEngineName = true;
    FConstraintsTableName = tableName; // its refusals, and later ones, name the table it becomes
}

void TMRVTable::CheckBlankTableName() const {
    if (Trim(FTableName).empty())
        DatabaseError("Missing TableName property", this);
}

// Setting true also moves the table to the TEMP database. Setting false leaves the database name
// as it is, so the caller has to set another one.
void TMRVTable::SetTemporary(bool value) {
    CheckInactive();
    FTemporary = value;
    if (value)
        SetDatabaseNameDirect("TEMP");
}

bool TMRVTable::Exists() {
    if (DatabaseName().empty())
        return false;
    // Remembers whether the dataset already had its database. Only a database opened for this call
    // is closed again, on success and on failure alike.
    bool held = FDatabase != nullptr;
    if (!held) {
        // A database file that is not there holds no table: that is the one "absent" answer
        // that needs no open. Every other failure below is raised, so that no caller takes a
        // damaged or locked file for a missing table and creates it anew.
        TMRVSession *session = Sessions->FindSession(SessionName());
        TMRVDatabase *named = session != nullptr ? session->DoFindDatabase(DatabaseName(), Owner()) : nullptr;
        if (named != nullptr && !named->Temporary && !named->Connected() && !named->Exists())
            return false;
    }
    TMRVDatabase *database = held ? FDatabase : OpenDatabase();
    bool result;
    try {
        result = database->TableExists(FTableName);
    } catch (...) {
        if (!held)
            CloseDatabase(database);
        throw;
    }
    if (!held)
        CloseDatabase(database);
    return result;
}

// The first rule that fits decides: an in-memory table answers true, a table of a temporary
// database follows its own DisableTempFiles, and any other follows the setting of its database, or
// false when it has none.
bool TMRVTable::ChooseDisableTempFiles() const {
    if (InMemory())
        return true;
    if (FDatabase != nullptr && FDatabase->Temporary)
        return DisableTempFiles;
    return FDatabase != nullptr && FDatabase->DisableTempFiles;
}

// The cursor is exclusive and writable whatever the table's own properties say, and it is returned
// unopened. Its session is the one FDatabase has at this moment, or null without a database, so
// the database has to be attached before the call.
std::unique_ptr<TMRVLocalCursor> TMRVTable::NewOperationCursor(bool forCreate) {
    auto cursor = std::make_unique<TMRVLocalCursor>();
    cursor->Session = FDatabase != nullptr ? FDatabase->Handle() : nullptr;
    cursor->TableName = FTableName;
    cursor->InMemory = InMemory();
    cursor->Temporary = FTemporary;
    cursor->ReadOnly = false;
    cursor->Exclusive = true;
    if (forCreate)
        cursor->TempDataInMemory = ChooseDisableTempFiles();
    return cursor;
}

// Adds a definition for each persistent data field that has none yet. Fields of other kinds are
// passed over, and a name already defined is left alone, so a repeated call adds nothing twice.
void TMRVTable::AppendPersistentFields() {
    for (const auto &field : Fields())
        if (field->FieldKind() == fkData && !FindFieldInFieldDefs(FieldDefs(), field->FieldName()))
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
}

std::unique_ptr<TMRVLocalCursor> TMRVTable::GetHandle() {
    auto cursor = std::make_unique<TMRVLocalCursor>();
    cursor->Session = FDatabase != nullptr ? FDatabase->Handle() : nullptr;
    cursor->TableName = FTableName;
    cursor->Exclusive = FExclusive;
    // A read-only database makes the cursor read-only even when the table's own property is false.
    cursor->ReadOnly = ReadOnly() || (FDatabase != nullptr && FDatabase->ReadOnly());
    cursor->InMemory = InMemory();
    cursor->Temporary = FTemporary;
    cursor->TempDataInMemory = ChooseDisableTempFiles();
    cursor->CreateIfMissing = IsDesignMode;
    cursor->RepairMode = FRepairOnOpen;
    AppendPersistentFields();
    // Only temporary and in-memory tables have their engine definitions prepared from the
    // component's definitions here. Any other table is opened with the engine lists as they stand.
    if (FTemporary || InMemory()) {
        if (FieldDefs().Count() == 0) {
            ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs, FieldDefs());
        } else {
            EngineFieldDefs.Clear();
            ConvertFieldDefsToMRVFieldDefs(FieldDefs(), EngineFieldDefs);
        }
        if (IndexDefs().Count() > 0) {
            EngineIndexDefs.Clear();
            ConvertIndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs);
            ConvertAdvIndexDefsToMRVIndexDefs(AdvIndexDefs, EngineIndexDefs, FieldDefs());
        }
    }
    cursor->OpenTableByFieldDefs(EngineFieldDefs, EngineIndexDefs, EngineConstraintDefs);
    // Has to be worked out before the next line makes both sides equal. Example: with ReadOnly
    // false on a read-only database, the cursor is read-only, the mark becomes true, and
    // CloseCursor later sets the property back to false.
    FReadOnlyForOpen = cursor->ReadOnly && !ReadOnly();
    SetReadOnly(cursor->ReadOnly);
    return cursor;
}

// Uses the kept cursor if there is one and otherwise opens a new one. The index list is marked
// stale first, so that UpdateIndexDefs below really reads it from this cursor.
TMRVCursorHandle TMRVTable::CreateHandle() {
    CheckBlankTableName();
    IndexDefs().SetUpdated(false);
    TMRVCursorHandle cursor = HasKeptCursor() ? TakeKeptCursor() : TMRVCursorHandle(GetHandle());
    // The cursor is the dataset's while the index list is read from it.
    FCursor = std::move(cursor);
    try {
        UpdateIndexDefs();
        // FIndexText is an index name or a field list, depending on FFieldsIndex. An empty result
        // leaves the cursor on the index it already has.
        AnsiString indexName = GetIndexParams(FIndexText, FFieldsIndex);
        if (!indexName.empty())
            FCursor->SetIndexName(indexName);
    } catch (...) {
        // A failed open must not leave a cursor behind, or the dataset would look as if it had
        // one.
        FCursor.reset();
        throw;
    }
    // Ownership passes to the caller; a member is not moved by a plain return, so the move is
    // spelled out.
    return std::move(FCursor);
}

// After a property change the index list may describe another table, so the next UpdateIndexDefs
// has to read it again.
void TMRVTable::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == dePropertyChange)
        IndexDefs().SetUpdated(false);
    TMRVDataSet::DataEvent(event, info);
}

void TMRVTable::OpenCursor(bool infoQuery) {
    // When only the definitions are wanted, they are read through a short-lived cursor and the
    // base open is skipped. FInfoOnly tells CloseCursor that there is nothing to close.
    if (infoQuery && !FCursor) {
        FInfoOnly = true;
        InternalInitFieldDefs();
        return;
    }
    TMRVDataSet::OpenCursor(infoQuery);
}

void TMRVTable::CloseCursor() {
    if (FInfoOnly) {
        FInfoOnly = false;
        return;
    }
    TMRVDataSet::CloseCursor();
    // The exchange clears the mark as it reads it, so the setting is given back once for each open
    // that changed it.
    if (std::exchange(FReadOnlyForOpen, false))
        SetReadOnly(false);
}

// With an open cursor the base class reads the definitions. Without one, a cursor is opened for
// this call and the component's field lists are filled from it.
void TMRVTable::InternalInitFieldDefs() {
    if (FCursor) {
        TMRVDataSet::InternalInitFieldDefs();
        return;
    }
    // Declared before the cursor and therefore destroyed after it: the flag is still raised while
    // the cursor goes away.
    TFlagScope flag(this, 4);
    CheckBlankTableName();
    std::unique_ptr<TMRVLocalCursor> cursor = GetHandle();
    cursor->InternalInitFieldDefs();
    EngineFieldDefs.Assign(cursor->FieldDefs);
    ConvertMRVFieldDefsToFieldDefs(cursor->FieldDefs, cursor->ConstraintDefs, FieldDefs());
    ConvertMRVFieldDefsToAdvFieldDefs(cursor->FieldDefs, cursor->TableFieldDefs, cursor->ConstraintDefs,
                                      AdvFieldDefs);
    RestructureFieldDefs.Assign(AdvFieldDefs);
    // The stamp comes from the same read that filled RestructureFieldDefs, so that a restructure
    // can tell whether the table's definitions have changed since.
    FDefinitionsRead.Fields = MRVFieldDefinitionsStamp(cursor->TableFieldDefs);
}

// Passes when there is no database or no session, since then no transaction can be running. The
// caller supplies the error code and the operation's name for the message.
void TMRVTable::CheckNotInTransaction(Integer code, const char *operation) {
    TMRVLocalSession *session = FDatabase != nullptr ? FDatabase->Handle() : nullptr;
    if (session != nullptr && session->InTransaction)
        throw EMRVException(code, "Cannot perform '%s' operation on a database in transaction",
                            AnsiString(operation));
}

// --- create -------------------------------------------------------------------------------------

void TMRVTable::AutoCorrectFieldDefs() {
    // The size of a GUID field is fixed, so whatever the definition carries is overwritten.
    for (const auto &def : FieldDefs())
        if (def->DataType() == ftGuid)
            def->SetSize(38);
}

// Brings default, minimum and maximum to the field's base type and drops sizes that mean nothing.
// It changes AdvFieldDefs in place and raises when a value does not fit its field.
void TMRVTable::AutoCorrectAdvFieldDefs() {
    for (Integer i = 0; i < AdvFieldDefs.GetCount(); ++i) {
        TMRVAdvFieldDef *def = AdvFieldDefs.GetDef(i);
        TMRVBaseFieldType base = AdvancedFieldTypeToBaseFieldType(def->FieldType);
        TMRVVariant &defaultValue = *def->DefaultValue;
        // An empty text stands for no default and becomes null, so it is not cast to, say, a
        // number.
        if (!defaultValue.GetIsNull() && defaultValue.GetDataAsString().empty()) {
            defaultValue.SetNull();
        } else {
            MRVCheckValueFitsField("Default", def->Name, base, defaultValue);
            // A constant default is cast to the field's type, while a non-constant expression
            // stays as written. If the test itself raises, the value is taken for a constant. A
            // cast that fails here is tried again in the handler, and that second error reaches
            // the caller.
            try {
                if (!IsNonConstantExpression(defaultValue))
                    defaultValue.Cast(base);
            } catch (const Exception &) {
                defaultValue.Cast(base);
            }
        }
        // Both bounds are plain constants: unlike the default, they are cast without a test for
        // expressions.
        for (TMRVVariant *bound : {def->MinValue.get(), def->MaxValue.get()}) {
            if (!bound->GetIsNull() && bound->GetDataAsString().empty()) {
                bound->SetNull();
            } else {
                MRVCheckValueFitsField(bound == def->MinValue.get() ? "Minimum" : "Maximum", def->Name, base,
                                       *bound);
                bound->Cast(base);
            }
        }
        // A size counts only for string and byte fields; a number field declared with size 10 ends
        // up with 0.
        if (def->Size != 0 && !IsStringFieldType(base) && base != bftBytes && base != bftVarBytes)
            def->Size = 0;
        if (def->FieldType == aftGuid)
            def->Size = 38;
    }
}

// Stops at the first definition that breaks a rule. It runs before anything is created, so a
// refusal leaves no table behind.
void TMRVTable::CheckAdvFieldDefs() {
    for (Integer i = 0; i < AdvFieldDefs.GetCount(); ++i) {
        const TMRVAdvFieldDef *def = AdvFieldDefs.GetDef(i);
        if (def->Name.empty())
            throw EMRVException(30499, "Missing field name. FieldNo=%d, table '%s'", i, FTableName);
        if (def->Size <= 0 && (IsStringFieldType(def->FieldType) || def->FieldType == aftBytes ||
                               def->FieldType == aftVarBytes))
            throw EMRVException(30453, "Cannot create table '%s' with field: %s %s(%d)", FTableName,
                                def->Name, BftToStr(AdvancedFieldTypeToBaseFieldType(def->FieldType)),
                                def->Size);
        // The mode matters only when an algorithm is chosen: with caNone a mode of 0 passes, with
        // any other algorithm 0 and 10 are refused.
        if (IsBLOBFieldType(def->FieldType) && def->BLOBCompressionAlgorithm != caNone &&
            (def->BLOBCompressionMode == 0 || def->BLOBCompressionMode > 9))
            throw EMRVException(
                20257,
                "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot "
                "create table '%s'",
                def->Name, FTableName);
    }
}

void TMRVTable::AutoCorrectAdvIndexDefs() {
    for (Integer i = 0; i < AdvIndexDefs.GetCount(); ++i) {
        TMRVAdvIndexDef *adv = AdvIndexDefs.GetDef(i);
        // The columns are examined in the engine's form of the index, and the result is written
        // back only if a column changed.
        TMRVIndexDef scratch;
        ConvertAdvIndexDefToMRVIndexDef(*adv, scratch, FieldDefs());
        bool changed = false;
        for (Integer c = 0; c < scratch.GetColumnCount(); ++c) {
            TMRVIndexColumn *column = scratch.GetIndexColumn(c);
            const TMRVAdvFieldDef *field = AdvFieldDefs.Find(column->FieldName);
            // A positive length is kept for a sizable field, and also for a field that
            // AdvFieldDefs does not know. With a length of 20, a string column keeps it and a
            // number column gets the default; a length of 0 becomes the default for both.
            if (column->MaxIndexedSize > 0 && (field == nullptr || IsSizebleFieldType(field->FieldType)))
                continue;
            if (column->MaxIndexedSize != DefaultMaxIndexedSize) {
                column->MaxIndexedSize = DefaultMaxIndexedSize;
                changed = true;
            }
        }
        if (changed)
            ConvertMRVIndexDefToAdvIndexDef(scratch, *adv);
    }
}

void TMRVTable::CreateTable() {
    CheckInactive();
    CheckBlankTableName();
    if (!FBuildsUnderEngineName)
        CheckNotReservedTableName(FTableName);
    TFlagScope flag(this, 3);
    std::unique_ptr<TMRVLocalCursor> cursor = NewOperationCursor(true);
    AppendPersistentFields();
    // AdvFieldDefs leads when it has entries and FieldDefs is then rebuilt from it; otherwise it
    // is derived from FieldDefs. Both lists agree afterwards, and both ways pass
    // CheckAdvFieldDefs.
    if (AdvFieldDefs.GetCount() == 0) {
        AutoCorrectFieldDefs();
        ConvertFieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs);
        CheckAdvFieldDefs();
    } else {
        AutoCorrectAdvFieldDefs();
        CheckAdvFieldDefs();
        ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs, FieldDefs());
    }
    if (AdvIndexDefs.GetCount() > 0) {
        ConvertAdvIndexDefsToIndexDefs(AdvIndexDefs, IndexDefs());
    } else {
        AdvIndexDefs.Clear();
        ConvertIndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs);
    }
    // Has to wait until the field definitions are settled, because it looks up each column's type
    // in AdvFieldDefs, and has to precede the conversion to the engine's index definitions.
    AutoCorrectAdvIndexDefs();
    ConvertAdvIndexDefsToMRVIndexDefs(AdvIndexDefs, EngineIndexDefs, FieldDefs());
    ConvertAdvFieldDefsToMRVFieldDefs(AdvFieldDefs, EngineFieldDefs, EngineIndexDefs, EngineConstraintDefs,
                                      FTemporary);
    CheckNotInTransaction(20182, "CreateTable");
    // A table built under a temporary name gets its constraints named after its final one. The
    // table name must be in each constraint before FillConstraintAutoNames runs.
    if (!FConstraintsTableName.empty()) {
        for (Integer i = 0; i < EngineConstraintDefs.GetCount(); ++i)
            EngineConstraintDefs.GetConstraintDef(i)->TableName = FConstraintsTableName;
        FillConstraintAutoNames(EngineConstraintDefs);
    }
    cursor->CreateTable(EngineFieldDefs, EngineIndexDefs, EngineConstraintDefs);
}

// --- other table operations ---------------------------------------------------------------------

void TMRVTable::DeleteTable() {
    // Closes an open table itself, where the other operations here refuse one or open it on their
    // own.
    if (Active())
        Close();
    CheckBlankTableName();
    TFlagScope flag(this, 3);
    std::unique_ptr<TMRVLocalCursor> cursor = NewOperationCursor(false);
    CheckNotInTransaction(20183, "DeleteTable");
    cursor->DeleteTable();
}

void TMRVTable::EmptyTable() {
    CheckInactive();
    TFlagScope flag(this, 3);
    std::unique_ptr<TMRVLocalCursor> cursor = NewOperationCursor(false);
    cursor->EmptyTable();
}

void TMRVTable::RenameTable(const AnsiString &newTableName) {
    CheckInactive();
    CheckBlankTableName();
    TFlagScope flag(this, 3);
    std::unique_ptr<TMRVLocalCursor> cursor = NewOperationCursor(false);
    CheckNotInTransaction(20181, "RenameTable");
    CheckNotReservedTableName(newTableName);
    cursor->RenameTable(newTableName);
    // Follows the engine's rename, so that after a failure the component still names the table
    // that exists.
    FTableName = newTableName;
}

// Opens the closed table exclusively for the rename, whatever its own setting, and puts that
// setting back afterwards.
void TMRVTable::RenameField(const AnsiString &fieldName, const AnsiString &newFieldName) {
    CheckInactive();
    bool savedExclusive = FExclusive;
    FExclusive = true;
    try {
        Open();
        CheckNotInTransaction(20179, "RenameField");
        Cursor()->RenameField(fieldName, newFieldName);
    } catch (...) {
        // An error of this Close is dropped, so that the rethrow below passes on the one that
        // stopped the rename.
        try {
            Close();
        } catch (...) {
        }
        FExclusive = savedExclusive;
        throw;
    }
    Close();
    FExclusive = savedExclusive;
}

// Needs an open table, because the value is asked of the live cursor.
Int64 TMRVTable::LastAutoincValue(Integer fieldNo) {
    CheckActive();
    return Cursor()->LastAutoincValue(fieldNo);
}

Int64 TMRVTable::LastAutoincValue(const AnsiString &fieldName) {
    return LastAutoincValue(FieldByName(fieldName)->Index());
}

// The repair happens within the open: GetHandle hands FRepairOnOpen to the cursor as its repair
// mode. The log is copied out before the cursor goes, and a table without disk data gives an empty
// one.
AnsiString TMRVTable::ValidateAndRepairMostUpdatedAndRecordPageIndex() {
    TFlagScope flag(this, 11);
    FRepairOnOpen = true;
    AnsiString log;
    try {
        std::unique_ptr<TMRVLocalCursor> cursor = GetHandle();
        if (auto *disk = dynamic_cast<TMRVDiskTableData *>(cursor->TableData))
            log = disk->RepairLog;
    } catch (...) {
        // Left set, the mark would turn the next ordinary open into a repair.
        FRepairOnOpen = false;
        throw;
    }
    FRepairOnOpen = false;
    return log;
}
