// TMRVTable: choosing the current index by name or by fields, reading, adding and deleting indexes,
// distinct views, the key buffers with key search, ranges, and the master-detail link.

#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_searchbounds.h"

namespace {

// Holds a database flag of a dataset until the end of the scope, on return and on exception alike.
// UpdateIndexDefs and WithIndexCursor keep flag 5 raised through it while they read or change
// indexes. The unnamed namespace makes it a type of this source file alone.
class TFlagScope {
public:
    TFlagScope(TMRVDataSet *dataSet, Integer flag) : FDataSet(dataSet), FFlag(flag) {
        FDataSet->SetDBFlag(flag, true);
    }
    // An error here is dropped, since a throw during unwinding would end the program.
    ~TFlagScope() {
        try {
            FDataSet->SetDBFlag(FFlag, false);
        } catch (...) {
        }
    }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    TMRVDataSet *FDataSet;
    Integer FFlag;
};

// A lasting index is made or dropped with the table alone: on a multi-user file the exclusive table
// lock, which every other session's open (ltIS) and every write intent of an unfinished transaction
// (ltXIRW) refuses, so no session reads or changes the table through definitions the change makes
// stale. Elsewhere the lock is granted at once and the table data's own checks keep others out.
class TTableAlone {
public:
    // A refused lock raises from the constructor, so the destructor does not run and a lock that
    // was not granted is not released.
    TTableAlone(TMRVCursor *cursor, const AnsiString &tableName) : FCursor(cursor) {
        if (!FCursor->LockTable(ltX, 50, 100, true))
            throw EMRVException(20228,
                                "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                tableName);
    }
    ~TTableAlone() {
        try {
            FCursor->UnlockTable(ltX, false);
        } catch (...) {
            // The lock goes with the session at the latest; the change's own outcome counts.
        }
    }
    // A copy would release the lock twice, the first time while the change may still be running.
    TTableAlone(const TTableAlone &) = delete;
    TTableAlone &operator=(const TTableAlone &) = delete;

private:
    TMRVCursor *FCursor;
};

} // namespace

// --- key information bytes ----------------------------------------------------------------------

Byte &TMRVTable::KeyModified(TRecordBuffer key) const {
    // A key buffer holds the record data, then this byte, the exclusive byte, and the field count.
    // With 100 bytes of record data they lie at offsets 100, 101 and from 102 on.
    return key[RecordDataSize()];
}

Byte &TMRVTable::KeyExclusiveByte(TRecordBuffer key) const {
    return key[RecordDataSize() + 1];
}

// Copied bytewise because the offset need not be aligned for an Integer. A count of 0 is read by
// the searches and ranges as all fields of the index.
Integer TMRVTable::KeyFieldCountOf(TRecordBuffer key) const {
    Integer value;
    std::memcpy(&value, key + RecordDataSize() + 2, sizeof value);
    return value;
}

// Has to use the same offset as KeyFieldCountOf.
void TMRVTable::SetKeyFieldCountOf(TRecordBuffer key, Integer value) const {
    std::memcpy(key + RecordDataSize() + 2, &value, sizeof value);
}

// --- index selection ----------------------------------------------------------------------------

// Callers hand over names that live in IndexDefs (IndexDefs()[k]->Name) or in the cursor; choosing
// the index refreshes both. So the text is copied before anything else happens.
void TMRVTable::SetIndex(const AnsiString &name, bool fieldsIndex) {
    const AnsiString value = name;
    if (Active())
        CheckBrowseMode();
    // Choosing the selection already in force does nothing more, though on an open table the check
    // for a pending edit has already run.
    if (value == FIndexText && fieldsIndex == FFieldsIndex)
        return;
    if (Active()) {
        // The index is resolved and switched to before the new text is stored, so an index that
        // cannot be used leaves the old selection in the properties.
        AnsiString indexName = GetIndexParams(value, fieldsIndex);
        SwitchToIndex(indexName);
        // The range of the master link is made of values for the fields of the index, so a new
        // index needs it built anew.
        CheckMasterRange();
    }
    FIndexText = value;
    FFieldsIndex = fieldsIndex;
    // The cursor now runs in another order, so the dataset's records are fetched again.
    if (Active())
        Resync(TResyncMode{});
}

AnsiString TMRVTable::GetIndexParams(const AnsiString &name, bool fieldsIndex) {
    if (name.empty())
        return AnsiString();
    const AnsiString indexName = name; // the refresh below frees a name that lives in IndexDefs
    // The list is always read afresh, so that the choice rests on the indexes the table has now.
    IndexDefs().SetUpdated(false);
    IndexDefs().Update();
    if (!fieldsIndex)
        return indexName;
    // A field list is turned into the name of the index that covers it; the cursor is only ever
    // given names.
    return IndexDefs().FindIndexForFields(indexName)->Name;
}

// Does nothing while the list is marked up to date. Otherwise it reads the indexes from the
// dataset's cursor, or from one opened for this call when the table is closed.
void TMRVTable::UpdateIndexDefs() {
    if (IndexDefs().Updated())
        return;
    TFlagScope flag(this, 5);
    FieldDefs().Update();
    // Declared outside the branch because the definitions read below are a reference into the
    // cursor, which has to live until they are converted.
    std::unique_ptr<TMRVLocalCursor> own;
    TMRVCursor *cursor = Cursor();
    if (cursor == nullptr) {
        CheckBlankTableName();
        own = GetHandle();
        cursor = own.get();
    }
    const TMRVIndexDefs &read = cursor->GetIndexDefs();
    ConvertMRVIndexDefsToAdvIndexDefs(read, AdvIndexDefs);
    ConvertAdvIndexDefsToIndexDefs(AdvIndexDefs, IndexDefs());
    RestructureIndexDefs.Assign(AdvIndexDefs, false);
    // Taken from the same read as RestructureIndexDefs, so that a restructure can notice index
    // changes made since.
    FDefinitionsRead.Indexes = MRVIndexDefinitionsStamp(read);
    // Set last: a read that fails halfway leaves the list marked stale, and the next call tries
    // again.
    IndexDefs().SetUpdated(true);
}

template <class F> void TMRVTable::WithIndexCursor(F work) {
    TFlagScope flag(this, 5);
    std::unique_ptr<TMRVLocalCursor> own;
    TMRVCursor *cursor = Cursor();
    // With an open table the work runs on the live cursor, so a pending edit is settled first and
    // the dataset is told that the cursor's position may no longer be its own.
    if (cursor != nullptr) {
        CheckBrowseMode();
        CursorPosChanged();
    } else {
        CheckBlankTableName();
        own = GetHandle();
        cursor = own.get();
    }
    work(cursor);
}

void TMRVTable::AddIndex(const AnsiString &nameArg, const AnsiString &fieldsArg, TIndexOptions options,
                         const AnsiString &descFieldsArg, const AnsiString &caseInsFieldsArg) {
    // Copies first: the texts may live in FieldDefs or IndexDefs, which the refresh below rebuilds.
    const AnsiString name = nameArg, fields = fieldsArg, descFields = descFieldsArg,
                     caseInsFields = caseInsFieldsArg;
    FieldDefs().Update();
    WithIndexCursor([&](TMRVCursor *cursor) {
        // An empty name or field list is refused before the table is locked.
        if (name.empty())
            throw EMRVException(20046, "Invalid index name '%s'", AnsiString());
        if (fields.empty())
            throw EMRVException(20047, "Cannot find index field '%s'", AnsiString());
        CheckNotInTransaction(20175, "AddIndex");
        TMRVIndexDef def;
        FillMRVIndexDef(def, name, fields, options, false, descFields, caseInsFields, AnsiString(),
                        FieldDefs());
        cursor->InternalInitFieldDefs();
        // Declared last in the work, so the lock is released first, while the cursor it points to
        // still exists, also when AddIndex throws.
        TTableAlone alone(cursor, FTableName);
        cursor->AddIndex(def);
    });
    // The dataset's list lacks the new index, so it is marked to be read again at its next use.
    IndexDefs().SetUpdated(false);
}

// Goes the same way as AddIndex: no transaction, the field definitions read, the table locked for
// the change, and the index list marked stale afterwards.
void TMRVTable::DeleteIndex(const AnsiString &name) {
    WithIndexCursor([&](TMRVCursor *cursor) {
        CheckNotInTransaction(20177, "DeleteIndex");
        cursor->InternalInitFieldDefs();
        TTableAlone alone(cursor, FTableName);
        cursor->DeleteIndex(name);
    });
    IndexDefs().SetUpdated(false);
}

void TMRVTable::DeleteAllIndexes() {
    WithIndexCursor([&](TMRVCursor *cursor) {
        CheckNotInTransaction(20178, "DeleteAllIndexes");
        cursor->InternalInitFieldDefs();
        TTableAlone alone(cursor, FTableName);
        // Runs under one lock, so other sessions see either all the indexes or the result of the
        // whole deletion.
        cursor->DeleteAllIndexes();
    });
    IndexDefs().SetUpdated(false);
}

// Works on the open cursor; created tells the caller whether the index was made by this call.
AnsiString TMRVTable::FindOrCreateIndex(const std::vector<AnsiString> &fieldNames,
                                        const std::vector<AnsiString> &sortOrders,
                                        const std::vector<AnsiString> &caseModes, bool &created) {
    return NeedCursor(10311)->FindOrCreateIndex(fieldNames, sortOrders, caseModes, created);
}

bool TMRVTable::IndexExists(const std::vector<AnsiString> &fieldNames,
                            const std::vector<AnsiString> &sortOrders,
                            const std::vector<AnsiString> &caseModes) {
    return NeedCursor(10514)->IndexExists(fieldNames, sortOrders, caseModes);
}

void TMRVTable::ApplyDistinct(const std::vector<AnsiString> &fieldNames,
                              const std::vector<AnsiString> &sortOrders,
                              const std::vector<AnsiString> &caseModes) {
    TMRVCursor *cursor = NeedCursor(10319);
    cursor->ApplyDistinct(fieldNames, sortOrders, caseModes);
    // The cursor has chosen an index for the distinct view; the component's own selection has to
    // follow it, or IndexName would name another one.
    SetIndexName(cursor->IndexName);
}

// Gives this table the distinct view of the source: its index first, then the number of fields
// that count as distinct.
void TMRVTable::ApplyDistinct(TMRVDataSet *source) {
    TMRVCursor *cursor = NeedCursor(10319);
    TMRVCursor *sourceCursor = source->NeedCursor(10319);
    SetIndexName(sourceCursor->IndexName);
    cursor->DistinctFieldCount = sourceCursor->DistinctFieldCount;
    cursor->DisableRecordBitmap();
}

// --- key search ---------------------------------------------------------------------------------

void TMRVTable::SetKeyBuffer(TMRVKeyIndex keyIndex, bool clear) {
    NeedCursor(10286);
    CheckBrowseMode();
    TRecordBuffer key = KeyBuffer(keyIndex);
    SetCurrentKeyBuffer(key);
    // Saved before the clearing, so that Cancel can bring back the key as it was, for SetKey as
    // well as for EditKey.
    std::memcpy(KeyBuffer(kiSave), key, static_cast<std::size_t>(Cursor()->KeyBufferSize));
    if (clear)
        InitKeyBuffer(key);
    SetState(dsSetKey);
    // The dataset's modified mark takes over the key's own, so an EditKey posted without changes
    // keeps what the key had.
    SetModified(KeyModified(key) != 0);
    DataEvent(deDataSetChange, 0);
}

// Ends the key editing that SetKeyBuffer began. A commit keeps the buffer and records whether it
// was changed; otherwise the saved copy goes back over it, together with its information bytes.
void TMRVTable::PostKeyBuffer(bool commit) {
    NeedCursor(10288);
    DataEvent(deCheckBrowseMode, 0);
    TRecordBuffer key = CurrentKeyBuffer();
    if (commit)
        KeyModified(key) = Modified() ? 1 : 0;
    else
        std::memcpy(key, KeyBuffer(kiSave), static_cast<std::size_t>(Cursor()->KeyBufferSize));
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TMRVTable::Post() {
    TMRVDataSet::Post();
    // In the dsSetKey state there is no record to write; posting keeps the edited key and returns
    // to browsing.
    if (State() == dsSetKey)
        PostKeyBuffer(true);
}

void TMRVTable::Cancel() {
    TMRVDataSet::Cancel();
    // Cancelling a key edit restores the key and leaves the records alone.
    if (State() == dsSetKey)
        PostKeyBuffer(false);
}

bool TMRVTable::KeyExclusive() {
    // The current key buffer has a meaning only while a key is being edited, so the key properties
    // are refused in any other state.
    if (State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    NeedCursor(10282);
    return KeyExclusiveByte(CurrentKeyBuffer()) != 0;
}

void TMRVTable::SetKeyExclusive(bool value) {
    if (State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    NeedCursor(10283);
    KeyExclusiveByte(CurrentKeyBuffer()) = value ? 1 : 0;
}

Integer TMRVTable::KeyFieldCount() {
    if (State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    NeedCursor(10284);
    return KeyFieldCountOf(CurrentKeyBuffer());
}

void TMRVTable::SetKeyFieldCount(Integer value) {
    if (State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    NeedCursor(10285);
    SetKeyFieldCountOf(CurrentKeyBuffer(), value);
}

// The index counts from 0, while the field numbers count from 1. Without a field object for the
// column it raises, naming the field when its number lies within FieldDefs and leaving the name
// empty otherwise.
TField *TMRVTable::GetIndexField(Integer index) {
    if (index < 0 || index >= IndexFieldCount())
        DatabaseError("Field index out of range", this);
    Integer fieldNo = IndexFieldNumbers()[static_cast<std::size_t>(index)];
    TField *field = FieldByNumber(fieldNo);
    if (field == nullptr) {
        AnsiString name =
            fieldNo >= 1 && fieldNo <= FieldDefs().Count() ? FieldDefs()[fieldNo - 1]->Name() : AnsiString();
        DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
    }
    return field;
}

void TMRVTable::SetIndexField(Integer index, const Variant &value) {
    GetIndexField(index)->SetValue(value);
}

bool TMRVTable::SetKeyFields(TMRVKeyIndex keyIndex, const std::vector<Variant> &values) {
    if (IndexFieldCount() == 0)
        DatabaseError("No index currently active", this);
    NeedCursor(10289);
    // In this state a value set on a field goes into the current key buffer and not into a record.
    // The old state is restored on both ways out.
    TDataSetState saved = SetTempState(dsSetKey);
    bool beyond = false;
    try {
        TRecordBuffer key = InitKeyBuffer(KeyBuffer(keyIndex));
        SetCurrentKeyBuffer(key);
        SetModified(false);
        std::size_t count = values.size();
        TMRVCursor *cursor = Cursor();
        for (std::size_t i = 0; i < count; ++i) {
            TField *field = GetIndexField(static_cast<Integer>(i));
            // The visible field leads to the table's own definition, so the value is judged by the
            // type that is stored as well as by the field shown.
            const TMRVFieldDef *visible = cursor->FieldDefs.GetFieldDef(field->FieldNo() - 1);
            const TMRVBaseFieldType storedType =
                cursor->TableFieldDefs.GetFieldDef(visible->TableFieldNo)->BaseFieldType;
            const TSearchBoundPlace place = PlaceSearchBound(*field, storedType, values[i]);
            if (place != TSearchBoundPlace::Within) {
                // No record holds a value beyond its field: the bound is the field's edge, past it
                // (a lookup, a range's start) or up to it (a range's end), and the fields after it
                // no longer count.
                const bool above = place == TSearchBoundPlace::Above;
                // For a value above the field, a lookup or range start gets 1 and begins past the
                // edge, while a range end gets 0 and includes it. For a value below, the start
                // gets 0 and the end gets 1.
                KeyExclusiveByte(key) = (keyIndex == kiRangeEnd) != above ? 1 : 0;
                // With three values of which the second lies beyond its field, the key ends up
                // with a count of 2.
                count = i + 1;
                beyond = true;
                break;
            }
            field->SetValue(values[i]);
        }
        SetKeyFieldCountOf(key, static_cast<Integer>(count));
        // Without values nothing was set, so the mark stays 0 and SetCursorRange leaves that end
        // of the range open.
        KeyModified(key) = Modified() ? 1 : 0;
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return beyond;
}

bool TMRVTable::FindKey(const std::vector<Variant> &values) {
    CheckBrowseMode();
    // A value beyond its field's range is held by no record.
    if (SetKeyFields(kiLookup, values))
        return false;
    return GotoKey();
}

void TMRVTable::FindNearest(const std::vector<Variant> &values) {
    CheckBrowseMode();
    // The result can be ignored: for a value beyond its field the exclusive byte is already set so
    // that GotoNearest starts on the right side of the edge.
    SetKeyFields(kiLookup, values);
    GotoNearest();
}

bool TMRVTable::GotoKey() {
    TMRVCursor *cursor = NeedCursor(10290);
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    TRecordBuffer key = KeyBuffer(kiLookup);
    cursor->KeyBuffer = key;
    Integer count = KeyFieldCountOf(key);
    // A count of 0 means that the whole key is compared; a smaller count finds a record by the
    // leading fields alone.
    cursor->KeyFieldCount = count != 0 ? count : IndexFieldCount();
    // A miss returns before the resync and the after-scroll step, so the dataset keeps the records
    // it shows.
    if (!cursor->FindKey(scEqual))
        return false;
    // The shared lock covers the fetching of records. If it is refused, the fetch goes on without
    // it, and only a lock that was granted is released.
    bool locked = cursor->LockTable(ltS, 900, 100, true);
    try {
        Resync(TResyncMode{rmExact, rmCenter});
    } catch (...) {
        if (locked)
            cursor->UnlockTable(ltS, false);
        throw;
    }
    if (locked)
        cursor->UnlockTable(ltS, false);
    DoAfterScroll();
    return true;
}

void TMRVTable::GotoNearest() {
    TMRVCursor *cursor = NeedCursor(10291);
    CheckBrowseMode();
    CursorPosChanged();
    TRecordBuffer key = KeyBuffer(kiLookup);
    cursor->KeyBuffer = key;
    Integer count = KeyFieldCountOf(key);
    cursor->KeyFieldCount = count != 0 ? count : IndexFieldCount();
    // For a key of 5 the exclusive search lands on the first record above 5, the other one on 5
    // itself if it is there.
    bool found = cursor->FindKey(KeyExclusiveByte(key) != 0 ? scGreater : scGreaterEqual);
    bool locked = cursor->LockTable(ltS, 900, 100, true);
    try {
        if (found)
            Resync(TResyncMode{rmCenter});
        else
            Last(); // beyond the last key: the last record
    } catch (...) {
        if (locked)
            cursor->UnlockTable(ltS, false);
        throw;
    }
    if (locked)
        cursor->UnlockTable(ltS, false);
}

// --- ranges -------------------------------------------------------------------------------------

bool TMRVTable::SetCursorRange() {
    TMRVCursor *cursor = NeedCursor(10296);
    // The buffers are compared byte by byte below, so leftovers in string fields would make equal
    // bounds look different.
    for (TMRVKeyIndex index : {kiRangeStart, kiCurRangeStart, kiRangeEnd, kiCurRangeEnd})
        cursor->ClearStringFieldsGarbage(KeyBuffer(index));
    auto size = static_cast<std::size_t>(cursor->KeyBufferSize);
    // Unchanged bounds answer false, and ApplyRange then leaves the position alone.
    if (std::memcmp(KeyBuffer(kiRangeStart), KeyBuffer(kiCurRangeStart), size) == 0 &&
        std::memcmp(KeyBuffer(kiRangeEnd), KeyBuffer(kiCurRangeEnd), size) == 0)
        return false;
    TRecordBuffer start = KeyBuffer(kiRangeStart);
    TRecordBuffer end = KeyBuffer(kiRangeEnd);
    Integer startCount = KeyFieldCountOf(start);
    Integer endCount = KeyFieldCountOf(end);
    std::memcpy(KeyBuffer(kiCurRangeStart), start, size);
    std::memcpy(KeyBuffer(kiCurRangeEnd), end, size);
    // The range in force is the current copy, which stays put while the edited bounds change.
    cursor->ApplyRange(KeyModified(start) != 0 ? KeyBuffer(kiCurRangeStart) : nullptr,
                       KeyModified(end) != 0 ? KeyBuffer(kiCurRangeEnd) : nullptr,
                       startCount != 0 ? startCount : IndexFieldCount(),
                       endCount != 0 ? endCount : IndexFieldCount(), KeyExclusiveByte(start) != 0,
                       KeyExclusiveByte(end) != 0);
    return true;
}

// Both ends are filled before the range is applied. An empty list of values leaves its end open,
// so an empty start with an end of 5 gives all keys up to 5.
void TMRVTable::SetRange(const std::vector<Variant> &startValues, const std::vector<Variant> &endValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    ApplyRange();
}

void TMRVTable::ApplyRange() {
    CheckBrowseMode();
    // The dataset moves to the first record only when the range really changed.
    if (!SetCursorRange())
        return;
    TMRVCursor *cursor = Cursor();
    bool locked = cursor->LockTable(ltS, 900, 100, true);
    try {
        First();
    } catch (...) {
        if (locked)
            cursor->UnlockTable(ltS, false);
        throw;
    }
    if (locked)
        cursor->UnlockTable(ltS, false);
}

void TMRVTable::CancelRange() {
    CheckBrowseMode();
    // Puts the cursor on the current record before the range is lifted, so that the resync below
    // finds its place there.
    UpdateCursorPos();
    if (!ResetCursorRange())
        return;
    TMRVCursor *cursor = Cursor();
    bool locked = cursor->LockTable(ltS, 900, 100, true);
    try {
        Resync(TResyncMode{});
    } catch (...) {
        if (locked)
            cursor->UnlockTable(ltS, false);
        throw;
    }
    if (locked)
        cursor->UnlockTable(ltS, false);
}

// --- master-detail ------------------------------------------------------------------------------

void TMRVTable::SetMasterSource(TDataSource *value) {
    // A table that follows itself through its master would set off its own range changes without
    // end.
    if (value != nullptr && IsLinkedTo(value))
        DatabaseError("Circular datalinks are not allowed", this);
    FMasterLink.SetDataSource(value);
}

// Makes the range of the records whose leading index fields equal the master's values: master
// field i goes to index field i. A list longer than the index raises in GetIndexField.
void TMRVTable::SetLinkRanges(const std::vector<TField *> &masterFields) {
    NeedCursor(10299);
    TDataSetState saved = SetTempState(dsSetKey);
    try {
        TRecordBuffer start = InitKeyBuffer(KeyBuffer(kiRangeStart));
        SetCurrentKeyBuffer(start);
        // Set by hand because a bound whose mark is 0 is passed on as absent, which would show the
        // records of every master.
        KeyModified(start) = 1;
        for (std::size_t i = 0; i < masterFields.size(); ++i)
            SetIndexField(static_cast<Integer>(i), masterFields[i]->Value());
        SetKeyFieldCountOf(start, static_cast<Integer>(masterFields.size()));
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // The end is a copy of the start with its mark and count, so a master value of 7 gives the
    // range from 7 to 7.
    std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart),
                static_cast<std::size_t>(Cursor()->KeyBufferSize));
}

// Sets the range without moving to a record, which is left to the callers: SetIndex resyncs, and
// an opening table positions itself afterwards.
void TMRVTable::CheckMasterRange() {
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        SetLinkRanges(FMasterLink.Fields());
        SetCursorRange();
    }
}

void TMRVTable::UpdateRange() {
    SetLinkRanges(FMasterLink.Fields());
}

void TMRVTable::MasterChanged() {
    // Settles a pending edit while its record still lies within the old range.
    CheckBrowseMode();
    UpdateRange();
    ApplyRange();
}

void TMRVTable::MasterDisabled() {
    // Without an active master the table shows all its records again.
    CancelRange();
}

void TMRVTable::PrepareCursor() {
    CheckMasterRange();
}

void TMRVTable::DoOnNewRecord() {
    // A new record takes the master's values in its linked fields, so it falls within the range on
    // show. This precedes the base step, which therefore finds the fields filled.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        const auto &fields = FMasterLink.Fields();
        for (std::size_t i = 0; i < fields.size(); ++i)
            SetIndexField(static_cast<Integer>(i), fields[i]->Value());
    }
    TMRVDataSet::DoOnNewRecord();
}
