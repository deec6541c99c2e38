// TMRVDataSet: the write path (insert, edit, post, cancel, delete and the cursor's result codes),
// field data between the field objects and the engine record buffer (calculated-field slots and
// their wide-string cells, date and time conversions), engine field values and BLOB access.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Mrvbaseengine.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_valueranges.h"
#include "Mrvmemory.h"

namespace {

// The wide-string cells of calculated fields: a slot holds the 1-based index of its cell (0: none).
// Cells live until the process ends. Datasets of every session share the list, so it is read and
// grown under its lock.
std::vector<std::unique_ptr<std::u16string>> &WideCells() {
    static std::vector<std::unique_ptr<std::u16string>> cells;
    return cells;
}

std::mutex &WideCellsLock() {
    static std::mutex lock;
    return lock;
}

// A Post or Delete of a multi-user table outside a transaction is a writer in the order of statement
// ages (Mrvdiskengine_statementage.h): its lock waits show its age and what it waits for, so that a
// younger SQL writer or change of definitions lets it go first, and a change that it waits for while
// its dataset keeps the table open sees that each waits for the other. It is firm: its edit's record
// lock stays while it waits. Every other Post takes no part.
bool WaitsInTheOrderOfAges(const TMRVCursor &cursor) {
    return cursor.Session != nullptr && cursor.Session->MultiUser && !cursor.Session->InTransaction;
}

Cardinal ReadCellIndex(const Byte *slot) {
    Cardinal index;
    std::memcpy(&index, slot, sizeof index);
    return index;
}

bool IsDateKind(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// Engine date forms in a value buffer of at least 8 bytes, replaced in place by the native form:
// date int32 day number, time int32 milliseconds, date-time double milliseconds (day number based).
void EngineToNative(TFieldType type, void *buffer) {
    switch (type) {
    case ftDate:
    case ftTime:
        // The engine's day number and milliseconds are the native numbering already.
        break;
    case ftDateTime: {
        TMRVDateTime value;
        std::memcpy(&value, buffer, sizeof value);
        double ms = static_cast<double>(value.Date) * MRVMSecsPerDay + static_cast<double>(value.Time);
        std::memcpy(buffer, &ms, sizeof ms);
        break;
    }
    default:
        break;
    }
}

void NativeToEngine(TFieldType type, void *buffer) {
    if (type != ftDateTime)
        return;
    double ms;
    std::memcpy(&ms, buffer, sizeof ms);
    auto total = static_cast<Int64>(std::llround(ms));
    TMRVDateTime value;
    value.Date = static_cast<Integer>(total / MRVMSecsPerDay);
    value.Time = static_cast<Integer>(total % MRVMSecsPerDay);
    std::memcpy(buffer, &value, sizeof value);
}

} // namespace

// --- record changes -----------------------------------------------------------------------------

void TMRVDataSet::InternalInsert() {
    if (!FReadOnly && FCursor)
        FCursor->InternalInsert();
}

void TMRVDataSet::InternalEdit() {
    if (FReadOnly)
        return;
    // The edit reads the record again, and the post and delete below test it against the filter.
    TMRVCursor *cursor = NeedCursor(10065);
    TRecordBuffer active = GetActiveRecordBuffer();
    if (active == nullptr)
        throw EMRVException(10067, "Nil pointer occured");
    TRecordBuffer kept = TakeKeptOldBuffer(*cursor);
    FreeOldBuffer();
    FOldBuffer = kept != nullptr ? kept : AllocRecordBuffer();
    std::memcpy(FOldBuffer, active, static_cast<std::size_t>(cursor->RecordDataSize + MRVBookmarkSize));
    cursor->CurrentRecordBuffer = active;
    cursor->InternalEdit();
    try {
        Check(cursor->ResultCode, cursor->ResultMessage);
    } catch (...) {
        FreeOldBuffer();
        throw;
    }
}

void TMRVDataSet::InternalPost() {
    if (!Active())
        throw EMRVException(10029, "Dataset is not opened");
    if (State() != dsInsert && State() != dsEdit)
        throw EMRVException(10030, "Dataset is not in insert or edit mode");
    if (FReadOnly)
        throw EMRVException(10032, "Dataset is in read only mode");
    TMRVCursor *cursor = NeedCursor(10048);
    TDataSet::InternalPost(); // the required fields
    bool inserting = State() == dsInsert;
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    if (!inserting)
        cursor->OldRecordBuffer = FOldBuffer;
    TMRVStatementAgeScope age;
    TMRVAgedWaitsScope aged(WaitsInTheOrderOfAges(*cursor), true);
    HoldWriteLock();
    try {
        cursor->InternalPost(inserting);
        if (!inserting && cursor->ResultCode == 0)
            KeepOldBuffer();
        Check(cursor->ResultCode, cursor->ResultMessage);
    } catch (...) {
        ReleaseWriteLock();
        throw;
    }
}

void TMRVDataSet::Post() {
    try {
        TDataSet::Post();
    } catch (...) {
        ReleaseWriteLock();
        throw;
    }
    ReleaseWriteLock();
}

void TMRVDataSet::DoAfterPost() {
    ReleaseWriteLock();
    TDataSet::DoAfterPost();
}

void TMRVDataSet::DoAfterDelete() {
    ReleaseWriteLock();
    TDataSet::DoAfterDelete();
}

void TMRVDataSet::HoldWriteLock(bool forDelete) {
    TMRVCursor *cursor = FCursor.get();
    if (FWriteLockHeld || !cursor || !cursor->Session || cursor->Session->InTransaction ||
        !cursor->Session->MultiUser)
        return;
    if (auto *local = dynamic_cast<TMRVLocalCursor *>(cursor)) {
        FWriteLockHeld = local->HoldWriteLock(forDelete);
        return;
    }
    cursor->LockTableData();
    try {
        FWriteLockHeld = cursor->LockTable(ltRW, 1, 0, true);
    } catch (...) {
        cursor->UnlockTableData();
        throw;
    }
    cursor->UnlockTableData();
}

void TMRVDataSet::ReleaseWriteLock() {
    if (!FWriteLockHeld)
        return;
    FWriteLockHeld = false;
    TMRVCursor *cursor = FCursor.get();
    if (!cursor)
        return;
    if (auto *local = dynamic_cast<TMRVLocalCursor *>(cursor)) {
        local->ReleaseWriteLock();
        return;
    }
    cursor->LockTableData();
    try {
        cursor->UnlockTable(ltRW, false);
    } catch (...) {
        cursor->UnlockTableData();
        throw;
    }
    cursor->UnlockTableData();
}

void TMRVDataSet::InternalCancel() {
    TMRVCursor *cursor = NeedCursor(10066);
    FreeOldBuffer();
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor->InternalCancel(State() == dsInsert);
    Check(cursor->ResultCode, cursor->ResultMessage);
}

void TMRVDataSet::InternalDelete() {
    if (!Active())
        throw EMRVException(10068, "Dataset is not opened");
    if (FReadOnly)
        throw EMRVException(10069, "Dataset is in read only mode");
    TMRVCursor *cursor = NeedCursor(10070);
    TRecordBuffer active = GetActiveRecordBuffer();
    if (active == nullptr)
        throw EMRVException(10071, "Nil pointer occured");
    cursor->CurrentRecordBuffer = active;
    TMRVStatementAgeScope age;
    TMRVAgedWaitsScope aged(WaitsInTheOrderOfAges(*cursor), true);
    HoldWriteLock(true);
    try {
        cursor->InternalDelete();
        Check(cursor->ResultCode, cursor->ResultMessage);
    } catch (...) {
        ReleaseWriteLock();
        throw;
    }
}

void TMRVDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
    if (!Active())
        throw EMRVException(10075, "Dataset is not opened");
    if (State() != dsInsert)
        throw EMRVException(10076, "Dataset is not in insert or edit mode");
    if (FReadOnly)
        throw EMRVException(10077, "Dataset is in read only mode");
    TMRVCursor *cursor = NeedCursor(10078);
    cursor->CurrentRecordBuffer = buffer;
    cursor->InternalPost(true);
    // Every refusal is reported: a row that was not stored must never look stored.
    if (cursor->ResultCode == -1)
        DatabaseError("Error adding record");
    Check(cursor->ResultCode, cursor->ResultMessage);
}

void TMRVDataSet::InternalHandleException() {
    HandleApplicationException(this);
}

// --- changes of a statement ---------------------------------------------------------------------

// As GotoBookmark finds the record (the cursor set to the ID, the record read exactly), into the
// active buffer alone.
void TMRVDataSet::LoadRecordByID(const TMRVPageItemID &recordID, Byte *copy) {
    CheckBrowseMode();
    TMRVCursor *cursor = NeedCursor(10038);
    TRecordBuffer active = ActiveBuffer();
    if (active == nullptr)
        throw EMRVException(10037, "Nil pointer occured");
    cursor->CurrentRecordID = recordID;
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    cursor->CurrentRecordBuffer = active;
    // The statement holds the table data's lock over its rows: its read does not take it again.
    const TMRVGetRecordResult read = FStatementLocalCursor
                                         ? FStatementLocalCursor->ReadCurrentRecordOfStatement()
                                         : cursor->GetRecordBuffer(grmCurrent);
    if (TakeCursorRead(active, read, false) != grOK)
        DatabaseError(DbTexts::SRecordNotFound, this);
    // A component opened while the table was empty holds the record now: its change must not take
    // it for an empty one.
    if (IsEmpty())
        ActivateBuffers();
    if (copy != nullptr)
        std::memcpy(copy, active, static_cast<std::size_t>(cursor->RecordBufferSize));
    FStatementRowLoaded = FStatementChanges;
}

// The statement has held the table data's lock since it loaded the record: the cursor may trust
// the buffer's old image instead of reading the record again.
void TMRVDataSet::MarkRecordJustRead() {
    auto *cursor = FStatementChanges ? FStatementLocalCursor : dynamic_cast<TMRVLocalCursor *>(FCursor.get());
    if (cursor)
        cursor->RecordJustRead = true;
}

// The table data's lock is taken once more for the statement's life (the caller holds it already),
// so that each row's load may read under it without taking it again.
TMRVDataSet::TStatementChanges::TStatementChanges(TMRVDataSet &dataSet)
    : DataSet(dataSet), Local(dynamic_cast<TMRVLocalCursor *>(dataSet.NeedCursor(10038))), DataLock(Local) {
    DataSet.FStatementBLOBFields = DataSet.HasBLOBFields();
    DataSet.FStatementLocalCursor = Local;
    if (Local) {
        Local->SettleTableKindForStatement(true);
        Local->TrustStatementHold(true);
    }
    DataSet.SettleRequiredFields(true);
    DataSet.FStatementChanges = true;
}

TMRVDataSet::TStatementChanges::~TStatementChanges() {
    if (Local) {
        Local->TrustStatementHold(false);
        Local->SettleTableKindForStatement(false);
    }
    DataSet.SettleRequiredFields(false);
    DataSet.FStatementChanges = false;
    DataSet.FStatementRowLoaded = false;
    DataSet.FStatementBLOBFields = true;
    DataSet.FStatementLocalCursor = nullptr;
}

void TMRVDataSet::ChangeLoadedRecord(const std::function<void()> &assign) {
    // A row the statement has just loaded was loaded in browse mode, and nothing has edited it since.
    if (!std::exchange(FStatementRowLoaded, false))
        CheckBrowseMode();
    CheckCanModify();
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    SetState(dsEdit);
    try {
        assign();
        CheckOperation(
            [this] {
                MarkRecordJustRead();
                InternalPost();
            },
            OnPostError);
    } catch (...) {
        // As Cancel: the edit's BLOB streams, BLOB changes and locks go; the error that ended the
        // edit is the one reported unless the cancel itself fails.
        UpdateCursorPos();
        InternalCancel();
        SetState(dsBrowse);
        throw;
    }
    SetState(dsBrowse);
    // As a Post's After step: the write lock held over the post goes, and with it the row's record
    // lock and write intent kept for it. The statement's next row asks for them again, and a session
    // holds one record lock per table at most. (A post that fails gives its write lock up itself.)
    ReleaseWriteLock();
}

void TMRVDataSet::DeleteLoadedRecord() {
    FStatementRowLoaded = false;
    CheckActive();
    CheckOperation(
        [this] {
            MarkRecordJustRead();
            InternalDelete();
        },
        OnDeleteError);
    // As a Delete's After step, for the same reason as in ChangeLoadedRecord.
    ReleaseWriteLock();
}

// --- field data ---------------------------------------------------------------------------------

namespace {

// A BYTES field's value is Size bytes in the dataset layer's buffer but Size + 1 in the record: it
// passes through a zeroed buffer of the larger size, so that neither side reads or writes past the
// other's end.
const TMRVFieldDef &StoredFieldDef(const TMRVCursor &cursor, const TField *field) {
    const TMRVFieldDef *visible = cursor.FieldDefs.GetFieldDef(field->FieldNo() - 1);
    return *cursor.TableFieldDefs.GetFieldDef(visible->TableFieldNo);
}

std::vector<Byte> StoredBytesBuffer(const TMRVCursor &cursor, TField *field) {
    const Integer stored = StoredFieldDef(cursor, field).MemorySize;
    return std::vector<Byte>(static_cast<std::size_t>(std::max(stored, field->DataSize())), 0);
}

} // namespace

void TMRVDataSet::StoreWideCell(Byte *slot, const void *text, Integer size) {
    std::lock_guard guard(WideCellsLock());
    auto &cells = WideCells();
    Cardinal index = ReadCellIndex(slot);
    if (index == 0 || index > cells.size()) {
        cells.push_back(std::make_unique<std::u16string>());
        index = static_cast<Cardinal>(cells.size());
        std::memcpy(slot, &index, sizeof index);
    }
    // At most Size characters are taken, whatever the buffer holds.
    const auto *in = static_cast<const char16_t *>(text);
    std::size_t count = 0;
    while (count < static_cast<std::size_t>(std::max(size, 0)) && in[count] != u'\0')
        ++count;
    cells[index - 1]->assign(in, count);
}

bool TMRVDataSet::GetFieldData(TField *field, void *buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (!Active() || record == nullptr)
        return false;
    TMRVCursor *cursor = NeedCursor(10050);
    if (field->Calculated() || field->Lookup()) {
        const Byte *slot = record + CalcFieldsOffset() + field->Offset();
        if (slot[0] == 0)
            return false;
        if (buffer == nullptr)
            return true;
        if (field->DataType() == ftWideString) {
            Cardinal index = ReadCellIndex(slot + 1);
            std::lock_guard guard(WideCellsLock());
            auto &cells = WideCells();
            const std::u16string empty;
            const std::u16string &text = index >= 1 && index <= cells.size() ? *cells[index - 1] : empty;
            std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(field->Size(), 0)));
            auto *out = static_cast<char16_t *>(buffer);
            std::memcpy(out, text.data(), count * sizeof(char16_t));
            out[count] = u'\0';
        } else {
            std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        }
        return true;
    }
    if (buffer != nullptr && field->DataType() == ftBytes) {
        std::vector<Byte> stored = StoredBytesBuffer(*cursor, field);
        bool found = cursor->GetFieldData(field->FieldNo() - 1, stored.data(), record);
        if (found)
            std::memcpy(buffer, stored.data(), static_cast<std::size_t>(field->DataSize()));
        return found;
    }
    bool result = cursor->GetFieldData(field->FieldNo() - 1, buffer, record);
    if (result && buffer != nullptr && IsDateKind(field->DataType()))
        EngineToNative(field->DataType(), buffer);
    return result;
}

void TMRVDataSet::SetFieldData(TField *field, const void *buffer) {
    TDataSetState state = State();
    if (!(state == dsEdit || state == dsInsert || state == dsSetKey || state == dsCalcFields ||
          state == dsFilter || state == dsNewValue || state == dsInternalCalc))
        throw EMRVException(10007, "Dataset not in edit or insert mode");
    if (state == dsSetKey && (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(field))))
        throw EMRVException(20019, "Field %s is not in the current index", field->DisplayName());
    TRecordBuffer record = GetActiveRecordBuffer();
    TMRVCursor *cursor = NeedCursor(10051);
    if (record == nullptr)
        throw EMRVException(10051, "Nil pointer occured");
    if (field->Calculated() || field->Lookup()) {
        Byte *slot = record + CalcFieldsOffset() + field->Offset();
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) {
            if (field->DataType() == ftWideString)
                StoreWideCell(slot + 1, buffer, field->Size());
            else
                std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
        }
    } else {
        field->Validate(buffer);
        if (buffer != nullptr)
            CheckValueFitsStoredField(*field, StoredFieldDef(*cursor, field), buffer);
        if (buffer != nullptr && IsDateKind(field->DataType())) {
            Byte engine[16] = {};
            std::memcpy(engine, buffer, static_cast<std::size_t>(std::min(field->DataSize(), 16)));
            NativeToEngine(field->DataType(), engine);
            cursor->SetFieldData(field->FieldNo() - 1, engine, record);
        } else if (buffer != nullptr && field->DataType() == ftBytes) {
            std::vector<Byte> stored = StoredBytesBuffer(*cursor, field);
            std::memcpy(stored.data(), buffer, static_cast<std::size_t>(field->DataSize()));
            cursor->SetFieldData(field->FieldNo() - 1, stored.data(), record);
        } else {
            cursor->SetFieldData(field->FieldNo() - 1, buffer, record);
        }
    }
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TMRVDataSet::CheckStoredValueWritable(TField *field) {
    if (field->FieldKind() != fkData || field->IsBlob() || field->FieldNo() <= 0)
        return;
    const TMRVFieldDef &def = StoredFieldDef(*NeedCursor(10050), field);
    std::vector<Byte> buffer(static_cast<std::size_t>(std::max(def.MemorySize, field->DataSize()) + 16), 0);
    if (GetFieldData(field, buffer.data()))
        CheckValueFitsStoredField(*field, def, buffer.data());
}

void TMRVDataSet::DataConvert(TField *field, const void *source, void *dest, bool toNative) {
    // The base cuts a wide text to exactly Size characters, as the stored column holds.
    TDataSet::DataConvert(field, source, dest, toNative);
}

// --- engine field values ------------------------------------------------------------------------

void TMRVDataSet::GetFieldValue(TMRVVariant &value, Integer fieldNo, bool byTableField) {
    TMRVCursor *cursor = NeedCursor(10315);
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    const TMRVFieldDefs &defs = byTableField ? cursor->TableFieldDefs : cursor->FieldDefs;
    if (fieldNo < 0 || fieldNo >= defs.GetCount()) {
        cursor->GetFieldValue(value, fieldNo, byTableField); // raises the cursor's own error
        return;
    }
    const TMRVFieldDef *def = defs.GetFieldDef(fieldNo);
    if (!IsBLOBFieldType(def->BaseFieldType)) {
        cursor->GetFieldValue(value, fieldNo, byTableField);
        return;
    }
    value.SetNull(def->BaseFieldType);
    value.SetDataType(def->BaseFieldType);
    Integer visible = fieldNo;
    if (byTableField) {
        visible = -1;
        for (Integer i = 0; i < cursor->FieldDefs.GetCount(); ++i)
            if (cursor->FieldDefs.GetFieldDef(i)->TableFieldNo == fieldNo) {
                visible = i;
                break;
            }
    }
    if (visible < 0 || visible >= FieldCount())
        return;
    TMRVBLOBStream stream(Fields().Fields(visible), bmRead);
    Int64 size = stream.Size();
    if (size <= 0)
        return;
    void *block = MemoryManager->AllocMem(size);
    try {
        stream.SetPosition(0);
        stream.ReadBuffer(block, static_cast<Integer>(size));
        value.SetData(block, static_cast<Integer>(size), def->BaseFieldType, true);
    } catch (...) {
        MemoryManager->FreeAndNillMem(block);
        throw;
    }
    MemoryManager->FreeAndNillMem(block);
}

void TMRVDataSet::SetFieldValue(const TMRVVariant &value, Integer fieldIndex, bool byTableField) {
    TMRVCursor *cursor = NeedCursor(10316);
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    TField *field = fieldIndex >= 0 && fieldIndex < FieldCount() ? Fields().Fields(fieldIndex) : nullptr;
    // A computed time of day outside one day (midnight - 1 ms) has no TIME value: it is refused, not
    // kept to be shown wrapped.
    if (field && field->DataType() == ftTime && !value.GetIsNull() && value.GetDataType() == bftTime)
        CheckTimeOfDayFits(*field, value.GetDataAsMRVTime());
    if (field == nullptr || !field->IsBlob() || value.GetIsNull()) {
        cursor->SetFieldValue(value, fieldIndex, byTableField, cursor->CurrentRecordBuffer);
        return;
    }
    TMRVBLOBStream stream(field, bmWrite);
    auto size = static_cast<Integer>(MemoryManager->GetMemoryBufferSize(value.GetData()));
    if (size > 0)
        stream.WriteBuffer(value.GetData(), size);
}

void TMRVDataSet::CopyFieldValue(Integer fieldNo, bool byTableField, Integer sourceFieldNo,
                                 TMRVDataSet *source) {
    TMRVCursor *cursor = NeedCursor(10500);
    if (source == nullptr)
        throw EMRVException(10503, "Nil pointer occured");
    TMRVCursor *sourceCursor = source->NeedCursor(10504);
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    sourceCursor->CurrentRecordBuffer = source->GetActiveRecordBuffer();
    sourceCursor->CopyFieldValue(sourceFieldNo, byTableField, fieldNo, cursor);
}

// --- BLOB streams -------------------------------------------------------------------------------

std::unique_ptr<TStream> TMRVDataSet::CreateBlobStream(TField *field, TBlobStreamMode mode) {
    if (mode != bmRead && FReadOnly)
        throw EMRVException(10107, "Dataset is in read only mode");
    auto stream = std::make_unique<TMRVBLOBStream>(field, mode);
    if (!stream->HasEngineStream() && !FBlobRefreshing) {
        FBlobRefreshing = true;
        try {
            Refresh();
        } catch (...) {
            FBlobRefreshing = false;
            throw;
        }
        FBlobRefreshing = false;
    }
    return stream;
}

TMRVStream *TMRVDataSet::InternalCreateBlobStream(TField *field, TBlobStreamMode mode) {
    TMRVCursor *cursor = NeedCursor(10108);
    TDataSetState state = State();
    if (mode != bmRead && state != dsInsert && state != dsEdit)
        throw EMRVException(10111, "Dataset not in edit or insert mode");
    TMRVBLOBOpenMode openMode = mode == bmRead ? bomRead : mode == bmWrite ? bomWrite : bomReadWrite;
    Byte *previous = cursor->CurrentRecordBuffer;
    TRecordBuffer record = GetActiveRecordBuffer();
    cursor->CurrentRecordBuffer = record;
    TMRVStream *result = nullptr;
    try {
        if (record != nullptr) {
            Byte *position = cursor->SavePosition();
            try {
                cursor->CurrentRecordID = MRVReadPageItemID(record + cursor->RecordDataSize);
                result = cursor->InternalCreateBlobStream(state == dsInsert, state == dsEdit,
                                                          field->FieldNo() - 1, openMode, state == dsBrowse);
            } catch (...) {
                cursor->RestorePosition(position);
                cursor->FreePosition(position);
                throw;
            }
            cursor->RestorePosition(position);
            cursor->FreePosition(position);
        } else {
            result = cursor->InternalCreateBlobStream(true, false, field->FieldNo() - 1, openMode, false);
        }
    } catch (...) {
        cursor->CurrentRecordBuffer = previous;
        throw;
    }
    cursor->CurrentRecordBuffer = previous;
    return result;
}

void TMRVDataSet::CloseBlob(TField *field) {
    TMRVCursor *cursor = NeedCursor(10108);
    Byte *previous = cursor->CurrentRecordBuffer;
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    try {
        cursor->InternalCloseBLOB(field->FieldNo() - 1);
    } catch (...) {
        cursor->CurrentRecordBuffer = previous;
        throw;
    }
    cursor->CurrentRecordBuffer = previous;
}
