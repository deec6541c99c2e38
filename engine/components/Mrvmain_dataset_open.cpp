// TMRVDataSet: binding to a session and a database component, the database flags, opening and
// closing the cursor, reading the field definitions and narrowing the fields by a projection.

#include <algorithm>

#include "Ansistrings.h"
#include "Classes.h"
#include "Collation.h"
#include "Mrvbaseengine.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_valueranges.h"

namespace {

// The database flag that keeps the database open while a projection closes and reopens the dataset.
constexpr Integer ProjectionFlag = 12;

} // namespace

TMRVDataSet::TMRVDataSet(TComponent *owner)
    : TDataSet(owner), AdvIndexDefs(this), RestructureIndexDefs(this), FIndexDefs(this) {
    MRVComponentsStartup();
    if (!IsDesignMode && owner != nullptr && owner->ComponentState().Contains(csDesigning))
        IsDesignMode = true;
}

TMRVDataSet::~TMRVDataSet() {
    Destroying();
    try {
        FreeOldBuffer();
        SetActive(false);
    } catch (...) {
        // The dataset goes away whatever its cursor says.
    }
    for (Integer flag = 0; flag < 16; ++flag)
        if (DBFlag(flag)) {
            try {
                SetDBFlag(flag, false);
            } catch (...) {
            }
        }
    FKeptCursorHolder.reset();
}

TMRVCursor *TMRVDataSet::NeedCursor(Integer code) const {
    if (!FCursor)
        throw EMRVException(code, "Nil pointer occured");
    return FCursor.get();
}

Integer TMRVDataSet::RecordDataSize() const {
    return FCursor ? FCursor->RecordDataSize : 0;
}

AnsiString TMRVDataSet::CurrentVersion() const {
    return MRVCurrentVersion();
}

// --- binding ------------------------------------------------------------------------------------

void TMRVDataSet::CheckInMemoryDatabaseName() {
    // Exact, as the session decides: "memory" in lower case is a database file's name.
    FInMemory = FDatabaseName == "MEMORY";
}

void TMRVDataSet::SetDatabaseName(const AnsiString &value) {
    if (ComponentState().Contains(csLoading)) {
        FDatabaseName = value;
        CheckInMemoryDatabaseName();
        return;
    }
    if (value == FDatabaseName)
        return;
    CheckInactive();
    if (FDatabase != nullptr)
        DatabaseError("Cannot perform this operation on an open database", this);
    FDatabaseName = value;
    CheckInMemoryDatabaseName();
    DataEvent(dePropertyChange, 0);
}

void TMRVDataSet::SetSessionName(const AnsiString &value) {
    CheckInactive();
    FSessionName = value;
    DataEvent(dePropertyChange, 0);
}

void TMRVDataSet::SetInMemory(bool value) {
    CheckInactive();
    FInMemory = value;
    if (value)
        FDatabaseName = "MEMORY";
}

void TMRVDataSet::CheckDBSessionName() {
    if (FSessionName.empty() || FDatabaseName.empty())
        return;
    TMRVSession *session = Sessions->FindSession(FSessionName);
    if (session == nullptr || session->DoFindDatabase(FDatabaseName, Owner()) != nullptr)
        return;
    if (TMRVDatabase *database = Session->DoFindDatabase(FDatabaseName, Owner()))
        database->CheckSessionName(true);
}

TMRVDatabase *TMRVDataSet::OpenDatabase() {
    return Sessions->GetSessionByName(FSessionName)->DoOpenDatabase(FDatabaseName, Owner());
}

void TMRVDataSet::CloseDatabase(TMRVDatabase *database) {
    if (database != nullptr && database->OwnerSession() != nullptr)
        database->OwnerSession()->CloseDatabase(database);
}

TMRVLocalSession *TMRVDataSet::GetDBHandle() const {
    return FDatabase != nullptr ? FDatabase->Handle() : nullptr;
}

TMRVSession *TMRVDataSet::GetDBSession() const {
    if (FDatabase != nullptr && FDatabase->OwnerSession() != nullptr)
        return FDatabase->OwnerSession();
    TMRVSession *session = Sessions->FindSession(FSessionName);
    return session != nullptr ? session : Session;
}

void TMRVDataSet::GetDatabaseNameList(TStringList &strings) {
    strings.Clear();
    TMRVSession *session = GetDBSession();
    for (Integer i = 0; i < session->GetDatabaseCount(); ++i)
        strings.Add(session->GetDatabase(i)->DatabaseName());
}

void TMRVDataSet::SetDBFlag(Integer flag, bool value) {
    if (flag < 0 || flag > 15)
        return;
    auto bit = static_cast<std::size_t>(flag);
    if (value) {
        if (FDBFlags.test(bit))
            return;
        if (FDBFlags.none()) {
            CheckDBSessionName();
            FDatabase = OpenDatabase();
            FDatabase->AddDataSet(this);
        }
        FDBFlags.set(bit);
        return;
    }
    if (!FDBFlags.test(bit))
        return;
    FDBFlags.reset(bit);
    if (FDBFlags.any() || FDatabase == nullptr)
        return;
    TMRVDatabase *database = FDatabase;
    TMRVSession *session = database->OwnerSession();
    FDatabase = nullptr;
    database->RemoveDataSet(this);
    if (session == nullptr)
        return;
    TMRVSessionLock lock(session);
    session->CloseDatabase(database);
}

// --- opening and closing ------------------------------------------------------------------------

void TMRVDataSet::SetKeptCursor(TMRVCursorHandle cursor) {
    FKeptCursorHolder = std::move(cursor);
}

TMRVCursorHandle TMRVDataSet::TakeKeptCursor() {
    return std::move(FKeptCursorHolder);
}

void TMRVDataSet::OpenCursor(bool infoQuery) {
    if (FDatabaseName.empty())
        DatabaseError("DatabaseName property is blank", this);
    SetDBFlag(0, true);
    if (!FCursor)
        FCursor = CreateHandle();
    if (!FCursor)
        throw EMRVException(20001, "Error creating table handle");
    TDataSet::OpenCursor(infoQuery);
}

// A borrowed cursor is only forgotten: its owner frees it, as it is.
void TMRVDataSet::DestroyHandle() {
    if (FCursor) {
        if (FCursor.get_deleter().Owned)
            FCursor->IsProjected = false;
        FCursor.reset();
    }
}

void TMRVDataSet::CloseCursor() {
    // A cursor left idle may have been made stale by another session: from here on it is this
    // thread's alone, and a stale one looks at nothing of its table.
    if (FCursor)
        TMRVTableData::TakeBack(FCursor.get());
    TDataSet::CloseCursor();
    if (FCursor) {
        if (DBFlag(ProjectionFlag) && FCursor->IsProjected)
            FKeptCursorHolder = std::move(FCursor); // a projection keeps its cursor for the reopen
        else
            DestroyHandle();
    }
    SetDBFlag(0, false);
}

void TMRVDataSet::SetActive(bool value) {
    if (!value && (State() == dsEdit || State() == dsInsert) && FCursor)
        InternalCancel();
    TDataSet::SetActive(value);
}

void TMRVDataSet::InternalOpen() {
    if (!FCursor)
        return;
    SetBookmarkSize(MRVBookmarkSize);
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    GetIndexInfo();
    FreeOldBuffer();
    for (const auto &def : FieldDefs())
        if (def->DataType() == ftGuid)
            def->SetSize(38);
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    for (const auto &field : Fields())
        if (field->FieldNo() > 0 && field->FieldNo() <= FCursor->FieldDefs.GetCount()) {
            const TMRVFieldDef &def = *FCursor->TableFieldDefs.GetFieldDef(
                FCursor->FieldDefs.GetFieldDef(field->FieldNo() - 1)->TableFieldNo);
            SetStoredRange(*field, def);
            // A wide memo's field has the BLOB class: it learns that its bytes are UTF-16 text.
            if (auto *blob = dynamic_cast<TBlobField *>(field.get()))
                blob->SetHoldsWideText(def.BaseFieldType == bftWideClob);
        }
    FCursor->FilterDataSet = this;
    if (CalcFieldsSize() > 0)
        FCursor->RecordBufferSize += CalcFieldsSize();
    if (Filtered())
        ActivateFilters();
    else
        DeactivateFilters();
    AllocKeyBuffers();
    ResetCursorRange();
    PrepareCursor();
}

void TMRVDataSet::InternalClose() {
    ReleaseWriteLock();
    if (FCursor) {
        FreeOldBuffer();
        FreeKeyBuffers();
    }
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    AdvFieldDefs.Clear();
    EngineFieldDefs.Clear();
    AdvIndexDefs.Clear();
    EngineIndexDefs.Clear();
    FIndexFieldCount = 0;
    FIndexFieldNumbers.clear();
    FKeySize = 0;
}

void TMRVDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (!FCursor)
        return;
    FCursor->CreateIfMissing = IsDesignMode;
    FCursor->InternalInitFieldDefs();
    EngineFieldDefs.Assign(FCursor->FieldDefs);
    ConvertMRVFieldDefsToFieldDefs(FCursor->FieldDefs, FCursor->ConstraintDefs, FieldDefs());
    ConvertMRVFieldDefsToAdvFieldDefs(FCursor->FieldDefs, FCursor->TableFieldDefs, FCursor->ConstraintDefs,
                                      AdvFieldDefs);
    RestructureFieldDefs.Assign(AdvFieldDefs);
    FDefinitionsRead.Fields = MRVFieldDefinitionsStamp(FCursor->TableFieldDefs);
}

bool TMRVDataSet::GetCanModify() {
    return TDataSet::GetCanModify() && !FReadOnly;
}

void TMRVDataSet::ApplyProjection(const std::vector<AnsiString> &fieldNames,
                                  const std::vector<AnsiString> &aliases) {
    TMRVCursor *cursor = NeedCursor(10320);
    // A refused projection (an unknown field) must leave the visible fields the dataset is bound to.
    TMRVFieldDefs previous;
    previous.Assign(cursor->FieldDefs);
    try {
        cursor->ApplyProjection(fieldNames, aliases);
    } catch (...) {
        cursor->FieldDefs.Assign(previous);
        throw;
    }
    cursor->IsProjected = true;
    cursor->IsBOF = true;
    // The extra flag keeps the database (and with it the cursor's table) open across the reopen.
    SetDBFlag(ProjectionFlag, true);
    try {
        Close();
        Open();
        if (FDatabase != nullptr && FCursor) {
            // Under the table's lock: another session's rollback reads the sessions of its cursors.
            TMRVTableDataLock lock(FCursor->TableData);
            FCursor->Session = FDatabase->Handle();
        }
    } catch (...) {
        try {
            if (FKeptCursorHolder)
                FKeptCursorHolder->IsProjected = false;
            FKeptCursorHolder.reset(); // a kept cursor that could not be reused is freed
            SetDBFlag(ProjectionFlag, false);
            Close();
            Open();
        } catch (...) {
        }
        if (FCursor)
            FCursor->IsProjected = false;
        throw;
    }
    if (FCursor)
        FCursor->IsProjected = false;
    FKeptCursorHolder.reset();
    SetDBFlag(ProjectionFlag, false);
}
