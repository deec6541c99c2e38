// TDataSet editing: insert, append, edit, post, cancel, delete, records with values, the browse-mode
// check and the operation wrapper that lets the error events retry.
#include "Dataset.h"

#include <algorithm>

// Carries a dataset from browsing into editing or inserting and back. Public calls first settle
// any pending edit, fire their before events, run an Internal step, switch the state,
// resynchronise the buffers and fire the after events. Insert and Append prepare a buffer between
// BeginInsertAppend and EndInsertAppend, while AddRecord goes from new record to stored record in
// one call. Edit, Post and Delete run their Internal step through CheckOperation, where an error
// event can ask for another attempt. FState decides which calls apply, and FModified decides
// whether leaving a record posts or cancels it.
void TDataSet::CheckCanModify() {
    if (!GetCanModify())
        DatabaseError(DbTexts::SDataSetReadOnly, this);
}

// Raises for the first null field found. The settled list spares a MustBeFilled call per field on
// each post; otherwise the fields are scanned afresh.
void TDataSet::CheckRequiredFields() {
    if (FRequiredFieldsSettled) {
        for (TField *field : FSettledRequiredFields)
            if (field->IsNull())
                DatabaseErrorFmt(DbTexts::SFieldRequired, {field->DisplayName()}, this);
        return;
    }
    for (const auto &field : FFields)
        if (MustBeFilled(*field) && field->IsNull())
            DatabaseErrorFmt(DbTexts::SFieldRequired, {field->DisplayName()}, this);
}

// Takes a snapshot of borrowed field pointers, so it has to be called again once the fields or
// their MustBeFilled answers change. Passing false drops the list and returns CheckRequiredFields
// to scanning.
void TDataSet::SettleRequiredFields(bool on) {
    FSettledRequiredFields.clear();
    FRequiredFieldsSettled = on;
    if (on)
        for (const auto &field : FFields)
            if (MustBeFilled(*field))
                FSettledRequiredFields.push_back(field.get());
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // Callers that want bfBOF or bfEOF must set it after InitRecord, because this line overwrites
    // the flag.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() {
    if (OnNewRecord)
        OnNewRecord(this);
}

// Repeats the operation for as long as the handler answers daRetry. Any other answer, or no
// handler, rethrows the original error. Exceptions other than EDatabaseError pass straight through
// without reaching the handler.
void TDataSet::CheckOperation(const std::function<void()> &operation, const TDataSetErrorEvent &errorEvent) {
    for (;;) {
        try {
            // Inside the loop, so a retry starts from the active record even if the failed attempt
            // or the handler moved the cursor.
            UpdateCursorPos();
            operation();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = daFail;
            if (errorEvent)
                errorEvent(this, e, action);
            if (action != daRetry)
                throw;
        }
    }
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    // Set before OnNewRecord so that its handler already runs in dsInsert; if it throws, the
    // insert is backed out to dsBrowse.
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync(TResyncMode{});
        throw;
    }
    // Values given by OnNewRecord do not count as changes: CheckBrowseMode cancels an insert that
    // nobody touched afterwards.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Must be read before MoveBuffer, which puts another buffer in the active position.
    TBookmark oldCurrent = GetBookmark();
    // With 3 records and row 1 active, buffer 3 moves to index 1 and the old rows 1 and 2 become 2
    // and 3.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // The new record borrows the bookmark of the one it displaces to mark its place; in an empty
    // dataset bfBOF does that.
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty())
        SetBookmarkData(buffer, oldCurrent.data());
    // A full window keeps its count, so its last row drops out of view.
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    if (FCurrentRecord >= FActiveRecord)
        CursorPosChanged(); // the buffers below the new one moved
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    // The new record has to count as row 0 before GetPriorRecords fetches the records that go
    // ahead of it.
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    // Fetching the prior records moved the cursor away from the end, so it is put back before
    // InternalInsert.
    InternalLast();
    CursorPosChanged();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FRecordCount == 0) {
        Append();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::UpdateRecord() {
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        DatabaseError(DbTexts::SNotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

// If a before-post handler or InternalPost throws, the state is still dsEdit or dsInsert, so the
// values can be corrected and posted again.
void TDataSet::Post() {
    UpdateRecord(); // raises outside the edit states
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Read before SetState changes FState. Only cancelling an insert moves to another record, so
    // only then do the scroll events fire.
    bool scrollEvents = FState == dsInsert;
    if (scrollEvents)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterCancel();
    if (scrollEvents)
        DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // An unposted record has nothing stored to delete, so in dsInsert cancelling is enough.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0)
        DatabaseError(DbTexts::SDataSetEmpty, this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        // Data links write their pending values first, since that can set FModified and turn a
        // cancel into a post.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::ClearFields() {
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(DbTexts::SNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    for (const auto &field : FFields)
        if (field->FieldKind() == fkData && !field->ReadOnly())
            field->Clear();
    DataEvent(deRecordChange, 0);
}

// Surplus values are ignored and missing ones leave their fields alone. An Empty variant also
// skips its field: {1, Empty, 5} on two fields sets only the first.
void TDataSet::SetFields(const std::vector<Variant> &values) {
    Integer count = std::min(static_cast<Integer>(values.size()), FFields.Count());
    for (Integer i = 0; i < count; ++i) {
        const Variant &value = values[static_cast<std::size_t>(i)];
        if (VarIsEmpty(value))
            continue;
        FFields[i]->SetValue(value);
    }
}

void TDataSet::AddRecord(const std::vector<Variant> &values, bool append) {
    BeginInsertAppend();
    TRecordBuffer buffer;
    if (append) {
        ClearBuffers();
        buffer = FBuffers[0];
        InitRecord(buffer);
        SetBookmarkFlag(buffer, bfEOF);
        FRecordCount = 1;
        FBOF = false;
        InternalLast();
    } else {
        TBookmark oldCurrent = GetBookmark();
        MoveBuffer(FRecordCount, FActiveRecord);
        buffer = ActiveBuffer();
        InitRecord(buffer);
        if (FRecordCount == 0)
            SetBookmarkFlag(buffer, bfBOF);
        else if (!oldCurrent.empty())
            SetBookmarkData(buffer, oldCurrent.data());
        if (FRecordCount < FBufferCount)
            ++FRecordCount;
    }
    CursorPosChanged();
    InternalInsert();
    SetState(dsInsert);
    try {
        DoOnNewRecord();
        // Comes after OnNewRecord so that the caller's values replace the handler's defaults.
        SetFields(values);
        DoBeforePost();
        InternalAddRecord(buffer, append);
    } catch (...) {
        // Unlike Post, a failure here discards the record and returns to browsing.
        SetState(dsBrowse);
        Resync(TResyncMode{});
        throw;
    }
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterPost();
}

void TDataSet::InsertRecord(const std::vector<Variant> &values) {
    AddRecord(values, false);
}

void TDataSet::AppendRecord(const std::vector<Variant> &values) {
    AddRecord(values, true);
}
