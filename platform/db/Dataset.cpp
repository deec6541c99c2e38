// TDataSet: construction, opening and closing, states, the buffer ring and the data events that
// reach the data sources. Navigation and editing are in Dataset_nav.cpp and Dataset_edit.cpp.
#include "Dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Datasource.h"
#include "Datetime.h"
#include "Streams.h"

// The TComponent base is built first, so the owner has already been notified when the field lists
// receive their pointer to this data set.
TDataSet::TDataSet(TComponent *owner) : TComponent(owner), FFieldDefs(this), FFields(this) {}

TDataSet::~TDataSet() {
    Destroying();
    // A descendant closes itself in its own destructor; the buffers can only be freed through it.
    // No virtual call may happen here any more: the sources are detached directly.
    std::vector<TDataSource *> sources;
    sources.swap(FDataSources);
    for (TDataSource *source : sources) {
        // The pointer is cleared first, so UpdateState runs on a source that no longer has a data
        // set.
        source->FDataSet = nullptr;
        source->UpdateState();
    }
    FFields.Clear();
}

// Any state other than dsInactive counts as open, including dsOpening while the first records are
// fetched.
void TDataSet::CheckActive() const {
    if (FState == dsInactive)
        DatabaseError(DbTexts::SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (FState != dsInactive)
        DatabaseError(DbTexts::SDataSetOpen, this);
}

// --- opening and closing ------------------------------------------------------------------------

void TDataSet::SetActive(bool value) {
    // While loading, the wish is only noted; Loaded carries it out once the other properties are
    // set.
    if (ComponentState().Contains(csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (Active() == value)
        return;
    if (value) {
        // Called outside the try block: an exception from this event leaves the data set closed,
        // with nothing to undo.
        DoBeforeOpen();
        try {
            OpenCursor(false);
            SetState(dsBrowse);
        } catch (...) {
            // Set directly and not through SetState, which would send the sources an update event
            // for an open that failed.
            FState = dsInactive;
            try {
                CloseCursor();
            } catch (...) {
                // The open's own error is the one to report.
            }
            throw;
        }
        DoAfterOpen();
        if (!IsEmpty())
            DoAfterScroll();
    } else {
        bool destroying = ComponentState().Contains(csDestroying);
        if (!destroying)
            DoBeforeClose();
        // The sources learn of the closing while the record buffers still exist; CloseCursor frees
        // them afterwards.
        SetState(dsInactive);
        CloseCursor();
        if (!destroying)
            DoAfterClose();
    }
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    // The base call has cleared csLoading, without which SetActive would merely store the wish
    // again. The flag is reset before opening, so an open that fails is not repeated by a later
    // Loaded.
    if (FStreamedActive) {
        FStreamedActive = false;
        SetActive(true);
    }
}

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Read before InternalOpen, because fields created there would make the count nonzero and hide
    // that none had been defined beforehand.
    FDefaultFields = FFields.Count() == 0;
    InternalOpen();
    FInternalOpenComplete = true;
    FState = dsOpening; // buffers are fetched with the data sources still silent
    UpdateBufferCount();
    ClearBuffers();
    InternalFirst();
    GetNextRecords();
    // The first successful fetch went through ActivateBuffers, which clears FBOF, yet the window
    // does start at the first record. If nothing was fetched, both FBOF and FEOF are still true
    // from ClearBuffers.
    FBOF = true;
}

// Also runs after a failed open, so a descendant's InternalClose must cope with a cursor that is
// only partly open. The buffers are released before InternalClose, while whatever the cursor holds
// is still there for FreeRecordBuffer.
void TDataSet::CloseCursor() {
    FInternalOpenComplete = false;
    ClearBuffers();
    SetBufListSize(0);
    FBufferCount = 0;
    InternalClose();
    FDefaultFields = false;
}

// A closed data set is opened for its definitions alone, without fetching records, and closed
// again on success and on failure. The definitions are marked as updated only if reading them
// succeeded.
void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
    } else {
        try {
            OpenCursor(true);
        } catch (...) {
            CloseCursor();
            throw;
        }
        CloseCursor();
    }
    FFieldDefs.SetUpdated(true);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoBeforeRefresh();
    // Puts the cursor on the active record, so that Resync rereads around that record. The empty
    // mode lets it settle on a neighbour if the record has gone.
    UpdateCursorPos();
    InternalRefresh();
    Resync(TResyncMode{});
    DoAfterRefresh();
}

// --- states -------------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
    // Setting the same state again sends no event and keeps FModified; a real change clears it
    // before the sources are told.
    if (FState == value)
        return;
    FState = value;
    FModified = false;
    DataEvent(deUpdateState, 0);
}

// Switches state without an event and raises the same counter as DisableControls, which keeps the
// sources silent. The caller must hand the returned state to RestoreState, on an exception too, or
// the counter stays raised.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    TDataSetState old = FState;
    FState = value;
    ++FDisableCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    FState = value;
    if (FDisableCount > 0)
        --FDisableCount;
}

void TDataSet::DisableControls() {
    // Only the outermost call records the state and resets the pending event; nested calls just
    // count. After two calls the first EnableControls takes the counter from 2 to 1 and sends
    // nothing, the second reaches 0 and reports.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    if (FDisableCount == 0)
        return;
    if (--FDisableCount > 0)
        return;
    // Events missed in between are not replayed: one state event is sent if the state differs,
    // then one FEnableEvent if the data set was open at both ends.
    if (FDisableState != FState)
        DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive)
        DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    switch (event) {
    case deFieldChange: {
        // For this event info carries a TField pointer, which may be null. Changes to calculated
        // and lookup fields do not mark the record as modified.
        auto *field = reinterpret_cast<TField *>(info);
        if (field != nullptr && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
            FModified = true;
        // Calculated fields are brought up to date before Change, so code reacting to the change
        // reads values that match the new data.
        UpdateCalcFields(field);
        if (field != nullptr)
            field->Change();
        break;
    }
    case dePropertyChange:
        FFieldDefs.SetUpdated(false);
        break;
    default:
        break;
    }
    if (!ControlsDisabled() && FState != dsOpening) {
        // A copy is walked because a source may be attached or detached while it handles the
        // event.
        std::vector<TDataSource *> sources = FDataSources;
        for (TDataSource *source : sources)
            source->DataEvent(event, info);
    } else if ((event == deUpdateState && FState == dsInactive) || event == deLayoutChange) {
        // A close or layout change that goes unreported raises the pending event, so
        // EnableControls later announces a new layout and not just new data.
        FEnableEvent = deLayoutChange;
    }
}

void TDataSet::UpdateCalcFields(TField *field) {
    if (FState == dsSetKey || FCalcFieldsSize == 0 || !AutoCalcFields)
        return;
    // A change to a calculated field must not trigger a recalculation, or CalculateFields could
    // set itself off again through the values it stores. A null field names no particular one and
    // does recalculate.
    if (field != nullptr && field->FieldKind() != fkData)
        return;
    if (FState == dsEdit || FState == dsInsert)
        CalculateFields(ActiveBuffer());
}

// --- data sources -------------------------------------------------------------------------------

void TDataSet::AddDataSource(TDataSource *dataSource) {
    // The source has to be listed before UpdateBufferCount, which sizes the window from the listed
    // sources. UpdateState comes last, when the buffers its links need are there.
    FDataSources.push_back(dataSource);
    dataSource->FDataSet = this;
    UpdateBufferCount();
    dataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource *dataSource) {
    dataSource->FDataSet = nullptr;
    // Removed from the list before UpdateBufferCount, so the window can shrink to what the
    // remaining sources ask for.
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), dataSource), FDataSources.end());
    dataSource->UpdateState();
    UpdateBufferCount();
}

// Follows the chain from a source to its data set, then to the source that data set itself depends
// on, and so on. True means that linking this data set to the given source would close a circle.
bool TDataSet::IsLinkedTo(TDataSource *dataSource) {
    // Bounded walk: a chain longer than the number of objects involved means a loop elsewhere.
    for (int guard = 0; dataSource != nullptr && guard < 10000; ++guard) {
        TDataSet *dataSet = dataSource->DataSet();
        if (dataSet == nullptr)
            return false;
        if (dataSet == this)
            return true;
        dataSource = dataSet->GetDataSource();
    }
    return false;
}

// --- the buffer ring ----------------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
    // Null means there are no buffers. In an open but empty data set FActiveRecord is 0, so this
    // returns the first buffer although it holds no record.
    if (FBuffers.empty())
        return nullptr;
    return FBuffers[static_cast<std::size_t>(FActiveRecord)];
}

// The list has one buffer more than the window, so the place after the last valid record is free:
// with 3 records in a window of 5 it is index 3, with 5 it is the extra buffer at index 5.
TRecordBuffer TDataSet::TempBuffer() const {
    if (FBuffers.empty())
        return nullptr;
    return FBuffers[static_cast<std::size_t>(FRecordCount)];
}

TRecordBuffer TDataSet::Buffers(Integer index) const {
    if (index < 0 || index >= static_cast<Integer>(FBuffers.size()))
        return nullptr;
    return FBuffers[static_cast<std::size_t>(index)];
}

// Shrinks from the back, so the caller must first move the records worth keeping to the front. A
// buffer leaves the list before it is freed, so the list holds no dangling pointer if freeing
// raises.
void TDataSet::SetBufListSize(Integer value) {
    auto wanted = static_cast<std::size_t>(value < 0 ? 0 : value);
    while (FBuffers.size() < wanted)
        FBuffers.push_back(AllocRecordBuffer());
    while (FBuffers.size() > wanted) {
        TRecordBuffer buffer = FBuffers.back();
        FBuffers.pop_back();
        FreeRecordBuffer(buffer);
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen())
        return;
    // The window is as large as the neediest link asks, and at least 1: links wanting 1, 10 and 4
    // give 10.
    Integer wanted = 1;
    for (TDataSource *source : FDataSources)
        for (TDataLink *link : source->FDataLinks)
            wanted = std::max(wanted, link->BufferCount());
    SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(Integer value) {
    // The list size is compared too, since the window needs its one spare buffer besides the
    // counted ones.
    if (value == FBufferCount && static_cast<Integer>(FBuffers.size()) == value + 1)
        return;
    if (value < FBufferCount && FRecordCount > value) {
        // Keep the active record inside the smaller window: drop records from the front first.
        Integer drop = std::max(0, FActiveRecord - (value - 1));
        // With 10 records, the active one at 7 and a new size of 5, drop is 7 - 4 = 3. Three
        // buffers go from the front to the back, the active record becomes 4, and min(10 - 3, 5) =
        // 5 records stay.
        for (Integer i = 0; i < drop; ++i)
            MoveBuffer(0, static_cast<Integer>(FBuffers.size()) - 1);
        FActiveRecord -= drop;
        FRecordCount = std::min(FRecordCount - drop, value);
        if (FCurrentRecord >= 0)
            FCurrentRecord -= drop;
        // The record under the cursor fell outside the window; -1 makes the next SetCurrentRecord
        // position the cursor afresh.
        if (FCurrentRecord < 0 || FCurrentRecord >= FRecordCount)
            FCurrentRecord = -1;
    }
    SetBufListSize(value + 1);
    Integer old = FBufferCount;
    FBufferCount = value;
    // A larger window is filled with following records first, then with preceding ones if the end
    // came too soon. During opening DoInternalOpen does the fetching itself.
    if (value > old && FRecordCount > 0 && FState != dsOpening) {
        GetNextRecords();
        GetPriorRecords();
    }
}

// Only pointers move, not record contents, and newIndex counts after the removal: moving 0 to 3
// turns A B C D into B C D A. FActiveRecord and FCurrentRecord are left to the caller.
void TDataSet::MoveBuffer(Integer curIndex, Integer newIndex) {
    if (curIndex == newIndex)
        return;
    TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(curIndex)];
    FBuffers.erase(FBuffers.begin() + curIndex);
    FBuffers.insert(FBuffers.begin() + newIndex, buffer);
}

// Resets the counters without freeing memory. Both end flags true stands for an empty set, and
// FCurrentRecord -1 says that the cursor is on no buffered record.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Makes buffer 0 the sole valid record, so the record must already be there. FCurrentRecord is
// left for the caller to set.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FBOF = false;
    FEOF = false;
}

void TDataSet::SetCurrentRecord(Integer index) {
    // FCurrentRecord remembers which buffer the cursor stands on and saves a move when it is the
    // wanted one. It is updated last, so a move that raises leaves the old value.
    if (FCurrentRecord == index)
        return;
    TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(buffer);
        break;
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

void TDataSet::SetActiveRecord(Integer value) {
    // Index 0 is accepted even with no records; other values outside the window are ignored. The
    // cursor stays where it is until UpdateCursorPos.
    if (value < 0 || value >= std::max(FRecordCount, 1) || FBuffers.empty())
        return;
    // Each buffer already holds its calculated fields (computed when it was read).
    FActiveRecord = value;
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // The record being inserted is last in the window and its bookmark belongs to an existing
        // record. That record is itself the next one to show, so it is read with gmCurrent; gmNext
        // would skip it.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    // The read goes into the spare buffer, so a failed one damages no record in the window.
    bool result = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], mode, true) == grOK;
    if (result) {
        // In a full window the oldest record makes room: A B C with D in the spare becomes B C D,
        // and A's buffer is the new spare. FActiveRecord keeps its index and so names the
        // following record.
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        // The failed read may have moved the cursor, so its noted position can no longer be relied
        // on.
        CursorPosChanged();
    }
    return result;
}

bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0)
        SetCurrentRecord(0);
    bool result = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmPrior, true) == grOK;
    if (result) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            // The spare buffer with the new record becomes the first. In a full window the last
            // record thereby turns into the spare; otherwise the window grows, and FActiveRecord
            // rises by one to stay on the same record.
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return result;
}

// Fills free places only, so no record is pushed out of the window. Stops at the first failed read
// and returns how many were added.
Integer TDataSet::GetNextRecords() {
    Integer count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++count;
    return count;
}

Integer TDataSet::GetPriorRecords() {
    Integer count = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++count;
    return count;
}

void TDataSet::Resync(TResyncMode mode) {
    CheckActive();
    // The record is read into the spare buffer, so the old window stays intact until one has been
    // found.
    TRecordBuffer spare = FBuffers[static_cast<std::size_t>(FRecordCount)];
    if (mode.Contains(rmExact)) {
        // Asked without the descendant's own check, so that a record that is gone (a stale
        // bookmark) always ends in this database error.
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, false) != grOK)
            DatabaseError(DbTexts::SRecordNotFound, this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        // Neither the current record nor a neighbour could be read, so the set is treated as
        // empty.
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of records wanted above the one just read. rmCenter puts it in the middle, (10 -
    // 1) / 2 = 4 for a window of 10; otherwise it returns to the row the active record had. It
    // must be taken before ActivateBuffers sets FActiveRecord to 0.
    Integer count = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    FCurrentRecord = 0; // the cursor stands on the record just read
    try {
        while (count > 0 && GetPriorRecord())
            --count;
        // The rows below are filled next; if the data ends early, further preceding records fill
        // what is left.
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        // The old window is already gone, so the sources must be told even though the refill
        // failed.
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// --- field data ---------------------------------------------------------------------------------

namespace {

// A zeroed native value buffer of at least Size bytes (never less than 8, for the date kinds).
class TScratch {
public:
    explicit TScratch(Integer size) {
        // Two bytes beyond the size leave room for a char16_t terminator. A size of 4 needs 8 + 2
        // = 10 bytes and one of 126 exactly fills the local 128; 127 goes to the heap.
        auto needed = static_cast<std::size_t>(std::max(size, 8)) + 2;
        if (needed > sizeof FLocal)
            FHeap.assign(needed, 0);
    }
    Byte *Data() { return FHeap.empty() ? FLocal : FHeap.data(); }

private:
    Byte FLocal[128] = {};
    std::vector<Byte> FHeap;
};

} // namespace

bool TDataSet::GetFieldData(TField * /*field*/, void * /*buffer*/) {
    return false;
}

bool TDataSet::GetFieldData(TField *field, void *buffer, bool nativeFormat) {
    // Without a target buffer there is nothing to convert, and the caller gets just the true or
    // false answer.
    if (nativeFormat || buffer == nullptr)
        return GetFieldData(field, buffer);
    // Dates and short texts fit the stack buffer: no allocation on the grid's hot path.
    TScratch native(field->DataSize());
    bool result = GetFieldData(field, native.Data());
    // When there is no value the caller's buffer is left untouched.
    if (result)
        DataConvert(field, native.Data(), buffer, false);
    return result;
}

void TDataSet::SetFieldData(TField *field, const void *buffer, bool nativeFormat) {
    if (nativeFormat || buffer == nullptr) {
        SetFieldData(field, buffer);
        return;
    }
    TScratch native(field->DataSize());
    // The value is converted completely before it is stored, so a conversion that raises leaves
    // the record as it was.
    DataConvert(field, buffer, native.Data(), true);
    SetFieldData(field, native.Data());
}

namespace {

// The time of day of a TDateTime in whole milliseconds (the fraction taken without its sign).
Integer TimeOfDayMs(TDateTime value) {
    // The sign belongs to the day, not to the time: -1.25 is day -1 at 06:00, and its fraction
    // counts as 0.25, or 21600000 ms.
    double frac = std::fabs(value - std::trunc(value));
    auto ms = static_cast<Integer>(std::llround(frac * MSecsPerDay));
    // A time within half a millisecond of midnight rounds up to a whole day; the limit keeps it at
    // 23:59:59.999 of its own day.
    return std::min(ms, MSecsPerDay - 1);
}

TDateTime FromDayAndMs(Int64 day, Int64 ms) {
    double date = static_cast<double>(day - DateDelta);
    double time = static_cast<double>(ms) / MSecsPerDay;
    // For days before day 0 the time is subtracted, the counterpart of TimeOfDayMs: day -1 with
    // 21600000 ms gives -1.25, where adding would give -0.75.
    return date >= 0 ? date + time : date - time;
}

} // namespace

// toNative turns the caller's value into the record's form, false does the reverse. Dates and
// times are copied with memcpy because the untyped buffers need not be aligned for them.
void TDataSet::DataConvert(TField *field, const void *source, void *dest, bool toNative) {
    switch (field->DataType()) {
    case ftDate:
        if (toNative) {
            TDateTime value;
            std::memcpy(&value, source, sizeof value);
            // Truncation drops the time of day, so 2.75 is stored as 2 + DateDelta, the same as
            // 2.0.
            auto day = static_cast<Integer>(std::trunc(value) + DateDelta);
            std::memcpy(dest, &day, sizeof day);
        } else {
            Integer day;
            std::memcpy(&day, source, sizeof day);
            TDateTime value = FromDayAndMs(day, 0);
            std::memcpy(dest, &value, sizeof value);
        }
        break;
    case ftTime:
        if (toNative) {
            TDateTime value;
            std::memcpy(&value, source, sizeof value);
            Integer ms = TimeOfDayMs(value);
            std::memcpy(dest, &ms, sizeof ms);
        } else {
            Integer ms;
            std::memcpy(&ms, source, sizeof ms);
            // The date part was not stored, so the time comes back on day 0: 21600000 ms gives
            // 0.25.
            TDateTime value = static_cast<double>(ms) / MSecsPerDay;
            std::memcpy(dest, &value, sizeof value);
        }
        break;
    case ftDateTime:
        if (toNative) {
            TDateTime value;
            std::memcpy(&value, source, sizeof value);
            // Days and time are joined into one count of milliseconds. It is too large for an
            // Integer, but a double holds it exactly.
            double ms =
                (std::trunc(value) + DateDelta) * static_cast<double>(MSecsPerDay) + TimeOfDayMs(value);
            std::memcpy(dest, &ms, sizeof ms);
        } else {
            double ms;
            std::memcpy(&ms, source, sizeof ms);
            auto total = static_cast<Int64>(std::llround(ms));
            // Division and remainder undo the joining: for -1.25 the quotient is DateDelta - 1 and
            // the remainder 21600000, which FromDayAndMs turns back into -1.25.
            TDateTime value = FromDayAndMs(total / MSecsPerDay, total % MSecsPerDay);
            std::memcpy(dest, &value, sizeof value);
        }
        break;
    case ftWideString:
        if (toNative) {
            const auto &text = *static_cast<const WideString *>(source);
            // The caller's side is a WideString object, not characters. Text longer than the
            // field's Size is cut: "abcd" in a field of 3 is stored as "abc". The target needs
            // room for Size + 1 characters because of the terminator.
            std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(field->Size(), 0)));
            auto *out = static_cast<char16_t *>(dest);
            std::memcpy(out, text.data(), count * sizeof(char16_t));
            out[count] = u'\0';
        } else {
            auto &text = *static_cast<WideString *>(dest);
            const auto *in = static_cast<const char16_t *>(source);
            std::size_t limit = static_cast<std::size_t>(std::max(field->Size(), 0));
            std::size_t count = 0;
            // The length is bounded by Size, so text that fills the field is read correctly even
            // without a terminator.
            while (count < limit && in[count] != u'\0')
                ++count;
            text.assign(in, count);
        }
        break;
    default:
        // The remaining types have the same form on both sides, so the caller's buffer must
        // provide DataSize bytes.
        std::memcpy(dest, source, static_cast<std::size_t>(std::max(field->DataSize(), 0)));
        break;
    }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField * /*field*/, TBlobStreamMode /*mode*/) {
    // DatabaseError raises and does not return, which is why no stream is returned here. A
    // descendant with blob fields has to override this.
    DatabaseError(DbTexts::SNotSupported, this);
}

void TDataSet::CloseBlob(TField * /*field*/) {}

bool TDataSet::GetCurrentRecord(TRecordBuffer /*buffer*/) {
    return false;
}

bool TDataSet::GetIsIndexField(TField * /*field*/) {
    return false;
}

// --- fields -------------------------------------------------------------------------------------

void TDataSet::CreateFields() {
    // Fields that exist already are kept, so this only adds those the definitions name and the
    // list lacks.
    for (const auto &def : FFieldDefs)
        if (FindField(def->Name()) == nullptr)
            def->CreateField(this);
}

void TDataSet::BindFields(bool binding) {
    // Counted anew on each binding. After unbinding it stays 0, which makes GetCalcFields and
    // UpdateCalcFields do nothing.
    FCalcFieldsSize = 0;
    for (const auto &field : FFields) {
        if (!binding) {
            if (field->FieldKind() == fkData)
                field->FFieldNo = 0;
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            field->FFieldNo = -1;
            // Calculated and lookup fields lie one after another in an area of their own, each
            // taking its data size plus one byte: sizes 4 and 8 get offsets 0 and 5 and a total of
            // 14.
            field->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += field->DataSize() + 1;
            continue;
        }
        TFieldDef *def = FFieldDefs.Find(field->FieldName());
        // The types must agree, with two exceptions: a blob field accepts a definition of another
        // blob type, and ftString and ftFixedChar may stand for each other.
        if (def->DataType() != field->DataType() && !(IsBlobFieldType(def->DataType()) && field->IsBlob()) &&
            !((def->DataType() == ftString || def->DataType() == ftFixedChar) &&
              (field->DataType() == ftString || field->DataType() == ftFixedChar)))
            DatabaseErrorFmt(
                DbTexts::SFieldTypeMismatch,
                {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def->DataType())},
                this);
        field->FFieldNo = def->FieldNo();
    }
}

void TDataSet::DestroyFields() {
    FFields.Clear();
}

std::vector<TField *> TDataSet::GetFieldList(const AnsiString &fieldNames) const {
    std::vector<TField *> list;
    for (const AnsiString &name : SplitFieldNames(fieldNames))
        list.push_back(FieldByName(name));
    return list;
}

std::vector<AnsiString> TDataSet::GetFieldNames() {
    std::vector<AnsiString> names;
    // Existing fields take precedence; without them the definitions are brought up to date first,
    // so names can be had from a closed data set too.
    if (FFields.Count() > 0) {
        for (const auto &field : FFields)
            names.push_back(field->FieldName());
    } else {
        FFieldDefs.Update();
        for (const auto &def : FFieldDefs)
            names.push_back(def->Name());
    }
    return names;
}

Variant TDataSet::FieldValues(const AnsiString &fieldNames) const {
    std::vector<TField *> fields = GetFieldList(fieldNames);
    // One name gives the plain value, several give a variant array from 0 in the order of the
    // names. CalcLookupValue passes either form on as the key.
    if (fields.size() == 1)
        return fields[0]->Value();
    Variant result = VarArrayCreate({0, static_cast<Integer>(fields.size()) - 1}, varVariant);
    for (std::size_t i = 0; i < fields.size(); ++i)
        result.PutElement(static_cast<Integer>(i), fields[i]->Value());
    return result;
}

void TDataSet::SetFieldValues(const AnsiString &fieldNames, const Variant &values) {
    std::vector<TField *> fields = GetFieldList(fieldNames);
    // A single field given an array does not end here: it takes the array's first element below.
    if (fields.size() == 1 && !VarIsArray(values)) {
        fields[0]->SetValue(values);
        return;
    }
    // The array need not start at 0: with a lower bound of 1, two fields take elements 1 and 2.
    // Fields are set in order, so if one raises, the earlier ones keep their new values.
    Integer low = VarArrayLowBound(values, 1);
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetValue(values.GetElement(low + static_cast<Integer>(i)));
}

// --- calculated fields --------------------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (FCalcFieldsSize == 0)
        return;
    TDataSetState saved = FState;
    // Set directly, since SetState would clear FModified and send the sources an event for each
    // record read. The old state is put back on both ways out.
    FState = dsCalcFields;
    try {
        CalculateFields(buffer);
    } catch (...) {
        FState = saved;
        throw;
    }
    FState = saved;
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    FCalcBuffer = buffer;
    // Cleared first, so a field that nothing sets does not keep a value from the record the buffer
    // held before. Lookup fields come next, so the OnCalcFields handler can use their values.
    ClearCalcFields(buffer);
    for (const auto &field : FFields)
        if (field->FieldKind() == fkLookup)
            CalcLookupValue(field.get());
    DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField *field) {
    // With no open lookup data set the field keeps the cleared state CalculateFields gave it.
    if (field->LookupDataSet == nullptr || !field->LookupDataSet->Active())
        return;
    Variant keys = FieldValues(field->KeyFields);
    field->SetValue(field->LookupDataSet->Lookup(field->LookupKeyFields, keys, field->LookupResultField));
}

// --- filter and search defaults -----------------------------------------------------------------

void TDataSet::SetFilterText(const AnsiString &value) {
    // This and the setters below only store the value; applying it to records is left to
    // descendants.
    FFilterText = value;
}
void TDataSet::SetFiltered(bool value) {
    FFiltered = value;
}
void TDataSet::SetFilterOptions(TFilterOptions value) {
    FFilterOptions = value;
}
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent &value) {
    FOnFilterRecord = value;
}

bool TDataSet::Locate(const AnsiString & /*keyFields*/, const Variant & /*keyValues*/,
                      TLocateOptions /*options*/) {
    DatabaseError(DbTexts::SNotSupported, this);
}

Variant TDataSet::Lookup(const AnsiString & /*keyFields*/, const Variant & /*keyValues*/,
                         const AnsiString & /*resultFields*/) {
    // CalcLookupValue calls this on the lookup data set, so a class serving as one must override
    // it, or calculating the fields raises.
    DatabaseError(DbTexts::SNotSupported, this);
}
