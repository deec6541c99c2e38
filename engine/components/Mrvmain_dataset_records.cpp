// TMRVDataSet: record buffers (record data, 6-byte record ID, bookmark flag byte, calculated-field
// area), reading records through the cursor, record numbers and bookmarks.

#include <cstring>
#include <utility>

#include "Mrvbaseengine.h"
#include "Mrvbaseengine_recordbatch.h"
#include "Mrvbaseengine_viewreader.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_internal.h"
#include "Mrvmemory.h"
#include "Mrvtypesroutines.h"

namespace {

// Saves the cursor's position and record buffer; both come back on every way out.
class TCursorPositionGuard {
public:
    // Only the buffer pointer is kept, not the bytes it points to, so code that runs under the
    // guard must read into a buffer of its own.
    explicit TCursorPositionGuard(TMRVCursor *cursor)
        : FCursor(cursor), FPosition(cursor->SavePosition()), FBuffer(cursor->CurrentRecordBuffer) {}
    ~TCursorPositionGuard() {
        // The saved position is freed only after it has been restored. The buffer pointer goes
        // back last, so it holds whatever the restoring did to it.
        FCursor->RestorePosition(FPosition);
        FCursor->FreePosition(FPosition);
        FCursor->CurrentRecordBuffer = FBuffer;
    }
    // A copy would restore and free the same saved position a second time.
    TCursorPositionGuard(const TCursorPositionGuard &) = delete;
    TCursorPositionGuard &operator=(const TCursorPositionGuard &) = delete;

private:
    TMRVCursor *FCursor;
    Byte *FPosition;
    Byte *FBuffer;
};

using TScanVisit = std::function<bool(const Byte *record, const TMRVPageItemID &id)>;

// ScanRecords' steps read a batch at a time (TMRVRecordBatch) from the cursor's position, with buffer
// the cursor's buffer; true when the records that are left are to be stepped through one by one
// (the cursor does not read in batches), with the cursor where the last step left it. A record is
// handed out only while the batch still holds; else the next batch is read from the last record
// handed out (or wherever visit moved the cursor).
bool ScanInBatches(TMRVCursor &cursor, Byte *buffer, const TScanVisit &visit) {
    // Nothing has been read yet at this point, so the caller's loop takes over from where the
    // cursor already stands.
    if (!TMRVRecordBatch::Suits(cursor))
        return true;
    TMRVRecordBatch batch;
    for (;;) {
        // The next batch steps from the record the cursor stands on, with it in the cursor's buffer
        // (as stepping leaves it): a step from a record that went away goes on by its key.
        if (cursor.CurrentRecordBuffer != buffer) {
            // After a visit the cursor's buffer points into the batch, and the same batch object
            // is about to be filled again. The record is therefore copied out to the caller's
            // buffer first.
            std::memcpy(buffer, cursor.CurrentRecordBuffer,
                        static_cast<std::size_t>(cursor.RecordBufferSize));
            cursor.CurrentRecordBuffer = buffer;
        }
        if (!cursor.GetRecordBatch(grmNext, batch))
            return true;
        bool holds = true;
        for (std::size_t i = 0; holds && i < batch.Count(); ++i) {
            cursor.CurrentRecordBuffer = batch.Record(i);
            // The cursor is put on record i before visit runs, so visit finds it there and may
            // move it.
            batch.PlaceCursor(cursor, i);
            if (!visit(batch.Record(i), batch.RecordID(i)))
                return false;
            // After a full batch's last record the next batch reads from wherever the cursor is.
            const bool last = i + 1 == batch.Count() && batch.EndResult() == grrOK;
            // In a full batch of 50, record 49 (counted from 0) is not checked, because the next
            // batch starts from the cursor anyway. When the batch ended at grrEOF its last record
            // is checked too: if it no longer holds, another batch is read instead of ending the
            // scan.
            holds = last || batch.StillHolds(cursor, i);
        }
        if (!holds || batch.EndResult() == grrOK) {
            // An empty batch that reports grrOK makes no progress, and asking again could loop
            // forever, so single steps take over.
            if (batch.Count() == 0)
                return true;
            continue;
        }
        // Reached only when the whole batch was visited and still held, so a failed read is raised
        // after the records before it were handed out.
        switch (batch.EndResult()) {
        case grrBOF:
        case grrEOF:
            return false;
        default:
            throw EMRVException(10026, "Cannot retrieve record");
        }
    }
}

} // namespace

TRecordBuffer TMRVDataSet::AllocRecordBuffer() {
    return NeedCursor(10052)->AllocateRecordBuffer();
}

void TMRVDataSet::FreeRecordBuffer(TRecordBuffer &buffer) {
    NeedCursor(10053)->FreeRecordBuffer(buffer);
}

// Frees both the old-value buffer and the spare. With a cursor the old buffer is released through
// it; without one only its plain memory can be returned.
void TMRVDataSet::FreeOldBuffer() {
    if (FOldBuffer != nullptr) {
        if (FCursor)
            FCursor->FreeRecordBuffer(FOldBuffer);
        else
            MemoryManager->FreeAndNillMem(FOldBuffer);
    }
    // The kept buffer holds no BLOB cache any more.
    if (FKeptOldBuffer != nullptr)
        MemoryManager->FreeAndNillMem(FKeptOldBuffer);
}

// Retires the old-value buffer into a single spare slot, so that TakeKeptOldBuffer can hand its
// memory out again. When there is nothing to retire, no cursor, or the slot is taken, everything
// is freed instead, the spare included.
void TMRVDataSet::KeepOldBuffer() {
    if (FOldBuffer == nullptr || !FCursor || FKeptOldBuffer != nullptr) {
        FreeOldBuffer();
        return;
    }
    // A layout without BLOB fields leaves no cache in the buffer (settled once for a statement).
    if (!FStatementChanges || FStatementBLOBFields)
        FCursor->ReleaseRecordBufferContent(FOldBuffer);
    // Ownership moves to the spare slot. FOldBuffer becomes null, so GetActiveRecordBuffer answers
    // null in dsOldValue until a new one is set.
    FKeptOldBuffer = std::exchange(FOldBuffer, nullptr);
    FKeptOldBufferSize = FCursor->RecordBufferSize;
}

// Passes the spare to the caller, who then owns it. Null means there is no spare of this cursor's
// record size; one of another size stays in its slot until FreeOldBuffer.
TRecordBuffer TMRVDataSet::TakeKeptOldBuffer(const TMRVCursor &cursor) {
    if (FKeptOldBuffer == nullptr || FKeptOldBufferSize != cursor.RecordBufferSize)
        return nullptr;
    // Zeroed so that no bytes of the earlier record show up in the next one.
    std::memset(FKeptOldBuffer, 0, static_cast<std::size_t>(FKeptOldBufferSize));
    return std::exchange(FKeptOldBuffer, nullptr);
}

Word TMRVDataSet::GetRecordSize() {
    return static_cast<Word>(NeedCursor(10055)->RecordDataSize);
}

void TMRVDataSet::InternalInitRecord(TRecordBuffer buffer) {
    NeedCursor(10054)->InternalInitRecord(buffer, true);
}

// A new record has no stored place yet, so its ID is filled with 0xFF and its flag is 3, which
// GetBookmarkFlag reads as bfInserted. With 100 bytes of record data, the ID takes bytes 100 to
// 105 and the flag byte 106.
void TMRVDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    Integer offset = RecordDataSize();
    std::memset(buffer + offset, 0xFF, 6);
    buffer[offset + 6] = 3;
}

void TMRVDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (buffer == nullptr)
        throw EMRVException(10039, "Nil pointer occured");
    NeedCursor(10040);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Picks the buffer that field access works on in the present state. Null is a normal answer, for
// instance when browsing an empty set, so callers must check for it. Edit and insert do not ask
// IsEmpty, since a row may be inserted into an empty table.
TRecordBuffer TMRVDataSet::GetActiveRecordBuffer() {
    switch (State()) {
    case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return ActiveBuffer();
    case dsSetKey:
        return FCurrentKeyBuffer;
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer;
    case dsOldValue:
        return FOldBuffer;
    default:
        return nullptr;
    }
}

// The cursor reads straight into the caller's buffer and keeps pointing at it afterwards, unlike
// in GetCurrentRecord. Any mode other than gmNext and gmPrior rereads the current record.
TGetResult TMRVDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    TMRVCursor *cursor = NeedCursor(10041);
    TMRVGetRecordMode mode = getMode == gmNext ? grmNext : getMode == gmPrior ? grmPrior : grmCurrent;
    cursor->CurrentRecordBuffer = buffer;
    return TakeCursorRead(buffer, cursor->GetRecordBuffer(mode), doCheck);
}

// Completes a buffer the cursor has just filled and translates the result. At either end, or on an
// error, the ID, flag and calculated area are left untouched. Other failures raise when doCheck is
// set and otherwise come back as grError.
TGetResult TMRVDataSet::TakeCursorRead(TRecordBuffer buffer, TMRVGetRecordResult read, bool doCheck) {
    const TMRVCursor *cursor = FCursor.get();
    switch (read) {
    case grrOK: {
        Integer offset = cursor->RecordDataSize;
        MRVWritePageItemID(buffer + offset, cursor->CurrentRecordID);
        buffer[offset + 6] = bfCurrent;
        // The calculated area is cleared before the fields are computed, or values of the record
        // that used this buffer earlier could remain.
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
        return grOK;
    }
    case grrBOF:
        return grBOF;
    case grrEOF:
        return grEOF;
    default:
        if (doCheck)
            throw EMRVException(10026, "Cannot retrieve record");
        return grError;
    }
}

// Rereads the active record into the caller's buffer. A row whose flag is not bfCurrent, such as
// one being inserted, has no stored record to read and gives false.
bool TMRVDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    if (!FCursor || IsEmpty())
        return false;
    if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    // Brings the cursor to the active record first, since grmCurrent reads wherever the cursor
    // stands.
    UpdateCursorPos();
    Byte *previous = FCursor->CurrentRecordBuffer;
    FCursor->CurrentRecordBuffer = buffer;
    TMRVGetRecordResult result;
    try {
        result = FCursor->GetRecordBuffer(grmCurrent);
    } catch (...) {
        FCursor->CurrentRecordBuffer = previous;
        throw;
    }
    FCursor->CurrentRecordBuffer = previous;
    return result == grrOK;
}

void TMRVDataSet::InternalFirst() {
    NeedCursor(10044)->InternalFirst();
}

void TMRVDataSet::InternalLast() {
    NeedCursor(10045)->InternalLast();
}

void TMRVDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    NeedCursor(10046);
    if (buffer == nullptr)
        throw EMRVException(10047, "Nil pointer occured");
    // The ID behind the record data has the same form as a bookmark, so the buffer itself serves
    // as one.
    InternalGotoBookmark(buffer + RecordDataSize());
}

// Only sets the position and reads nothing. If the record is gone, that shows at the next read,
// not here.
void TMRVDataSet::InternalGotoBookmark(const void *bookmark) {
    if (bookmark == nullptr)
        throw EMRVException(10037, "Nil pointer occured");
    TMRVCursor *cursor = NeedCursor(10038);
    cursor->CurrentRecordID = MRVReadPageItemID(bookmark);
    cursor->IsBOF = false;
    cursor->IsEOF = false;
}

Integer TMRVDataSet::GetRecordCount() {
    if (!Active())
        return 0;
    return static_cast<Integer>(NeedCursor(10056)->GetRecordCount());
}

Integer TMRVDataSet::GetRecNo() {
    TMRVCursor *cursor = NeedCursor(10043);
    if (State() == dsInsert)
        return -1;
    // While calculated fields are computed, the record in question is in CalcBuffer and may differ
    // from the active one.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
    if (buffer == nullptr)
        return -1;
    cursor->CurrentRecordBuffer = buffer;
    Byte *position = cursor->SavePosition();
    Int64 result;
    try {
        // The cursor is moved to the record whose ID is in the buffer just to ask its number, then
        // put back on both ways out.
        cursor->IsBOF = false;
        cursor->IsEOF = false;
        cursor->CurrentRecordID = MRVReadPageItemID(buffer + cursor->RecordDataSize);
        result = cursor->GetRecNo();
    } catch (...) {
        cursor->RestorePosition(position);
        cursor->FreePosition(position);
        throw;
    }
    cursor->RestorePosition(position);
    cursor->FreePosition(position);
    return static_cast<Integer>(result);
}

void TMRVDataSet::SetRecNo(Integer value) {
    TMRVCursor *cursor = NeedCursor(10042);
    CheckBrowseMode();
    DoBeforeScroll();
    cursor->SetRecNo(value);
    // The cursor alone has moved so far; Resync refills the dataset's buffers around the new
    // record before the after-scroll event runs.
    Resync(TResyncMode{rmCenter});
    DoAfterScroll();
}

// --- bookmarks ----------------------------------------------------------------------------------

TBookmarkFlag TMRVDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    if (buffer == nullptr)
        throw EMRVException(10059, "Nil pointer occured");
    NeedCursor(10060);
    // The case numbers must match the TBookmarkFlag values that SetBookmarkFlag stores as a byte.
    // Any other byte, 0 included, counts as bfCurrent.
    switch (buffer[RecordDataSize() + 6]) {
    case 1:
        return bfBOF;
    case 2:
        return bfEOF;
    case 3:
        return bfInserted;
    default:
        return bfCurrent;
    }
}

void TMRVDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    NeedCursor(10057);
    buffer[RecordDataSize() + 6] = static_cast<Byte>(flag);
}

// The caller's memory must have room for MRVPageItemIDSize bytes. InternalGotoBookmark reads the
// same form back.
void TMRVDataSet::GetBookmarkData(TRecordBuffer buffer, void *data) {
    if (buffer == nullptr)
        throw EMRVException(10034, "Nil pointer occured");
    if (data == nullptr)
        throw EMRVException(10035, "Nil pointer occured");
    NeedCursor(10036);
    std::memcpy(data, buffer + RecordDataSize(), MRVPageItemIDSize);
}

void TMRVDataSet::SetBookmarkData(TRecordBuffer buffer, const void *data) {
    NeedCursor(10058);
    if (buffer == nullptr)
        throw EMRVException(10061, "Nil pointer occured");
    // Null data is accepted and leaves the ID in the buffer as it was.
    if (data != nullptr)
        std::memcpy(buffer + RecordDataSize(), data, MRVPageItemIDSize);
}

// --- rows inserted in a run --------------------------------------------------------------------

bool TMRVDataSet::HasBLOBFields() const {
    const TMRVFieldDefs &defs = FCursor->TableFieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            return true;
    return false;
}

// Starts a row of a run: BeginRunRow and PostRunRow for each row, then EndInsertRun. Without BLOB
// fields the dataset stays in dsInsert between rows, and later rows reuse the active buffer
// instead of going through Insert again.
void TMRVDataSet::BeginRunRow() {
    if (State() != dsInsert) { // the run's first row
        RunHasBLOBFields = HasBLOBFields();
        Insert();
        return;
    }
    // A row's BLOB caches live in its buffer: such a table begins every row afresh.
    if (RunHasBLOBFields) {
        Insert();
        return;
    }
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    InternalInsert();
    DoOnNewRecord();
    // Values set by the new-record event alone are not to count as a change to the row.
    SetModified(false);
}

// Without BLOB fields this takes the steps of Post but neither returns to browsing nor refills the
// buffers, which is what lets BeginRunRow reuse the active one.
void TMRVDataSet::PostRunRow() {
    if (RunHasBLOBFields) {
        Post();
        return;
    }
    UpdateRecord(); // raises outside the edit states
    if (State() != dsInsert) {
        Post();
        return;
    }
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    DoAfterPost();
}

// Setting the flag sends later calls of BeginRunRow and PostRunRow down the ordinary Insert and
// Post path until a new run settles it. Cancel then leaves the insert state that the last
// PostRunRow kept; rows already posted stay.
void TMRVDataSet::EndInsertRun() {
    RunHasBLOBFields = true;
    Cancel();
}

// Visits the records from the first on until visit answers false. Three ways are tried in turn:
// one pass over the view, batches, then single steps. Each of the first two returns true to pass
// on what is left, with the cursor marking where to continue, so no way starts over.
void TMRVDataSet::ScanRecords(
    const std::function<bool(const Byte *record, const TMRVPageItemID &id)> &visit) {
    TMRVCursor *cursor = NeedCursor(10041);
    TCursorPositionGuard guard(cursor);
    TScratchBuffer scratch(cursor);
    cursor->CurrentRecordBuffer = scratch.Get();
    cursor->InternalFirst();
    if (!ScanViewInOnePass(*cursor, scratch.Get(), visit))
        return;
    if (!ScanInBatches(*cursor, scratch.Get(), visit))
        return;
    for (;;) {
        switch (cursor->GetRecordBuffer(grmNext)) {
        case grrOK:
            if (!visit(scratch.Get(), cursor->CurrentRecordID))
                return;
            break;
        case grrBOF:
        case grrEOF:
            return;
        default:
            throw EMRVException(10026, "Cannot retrieve record");
        }
    }
}

bool TMRVDataSet::ScanViewInOnePass(
    TMRVCursor &cursor, Byte *buffer,
    const std::function<bool(const Byte *record, const TMRVPageItemID &id)> &visit) {
    TMRVViewReader reader(&cursor);
    // Nothing has been handed out here, so the next way still begins before the first record.
    if (!reader.Start())
        return true;
    bool handedOut = false;
    // Declared outside the loop because, after a change, it must still name the last record given
    // to visit.
    TMRVPageItemID recordID;
    const Byte *record = nullptr;
    for (;;) {
        switch (reader.Next(recordID, record)) {
        case TMRVViewReader::TStep::End:
            return false;
        case TMRVViewReader::TStep::Changed:
            // The table or the view changed (visit's own change included): stepping goes on from
            // the record last handed out, or from before the first one.
            if (handedOut) {
                cursor.CurrentRecordID = recordID;
                cursor.IsBOF = false;
                cursor.IsEOF = false;
            }
            return true;
        case TMRVViewReader::TStep::Record:
            break;
        }
        if (!record)
            throw EMRVException(10026, "Cannot retrieve record");
        // The copy goes into the buffer ScanRecords made the cursor's own, so the cursor sees the
        // same bytes as visit. Its CurrentRecordID is not moved along with each record.
        std::memcpy(buffer, record, static_cast<std::size_t>(reader.RecordSize()));
        handedOut = true;
        if (!visit(buffer, recordID))
            return false;
    }
}

// Copies one field from a raw record of source, such as one ScanRecords hands out, into this
// dataset's active record.
void TMRVDataSet::CopyFieldFromRecord(Integer fieldNo, TMRVDataSet &source, Integer sourceFieldNo,
                                      const Byte *record) {
    TMRVCursor *cursor = NeedCursor(10500);
    TMRVCursor *sourceCursor = source.NeedCursor(10504);
    cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
    Byte *sourceBuffer = sourceCursor->CurrentRecordBuffer;
    // The record is lent to the source cursor only for the copy; its own buffer pointer comes back
    // even when the copy raises.
    sourceCursor->CurrentRecordBuffer = const_cast<Byte *>(record);
    try {
        sourceCursor->CopyFieldValue(sourceFieldNo, false, fieldNo, cursor);
    } catch (...) {
        sourceCursor->CurrentRecordBuffer = sourceBuffer;
        throw;
    }
    sourceCursor->CurrentRecordBuffer = sourceBuffer;
}

// Settles once how a field is to be copied; CopyDirect can then apply the result row by row.
bool TMRVDataSet::PrepareDirectCopy(Integer fieldNo, TMRVDataSet &source, Integer sourceFieldNo,
                                    TMRVDirectFieldCopy &copy) {
    const TMRVCursor *cursor = NeedCursor(10500);
    return source.NeedCursor(10504)->PrepareDirectFieldCopy(sourceFieldNo, false, fieldNo, *cursor, copy);
}

void TMRVDataSet::CopyDirect(const TMRVDirectFieldCopy &copy, TMRVDataSet &source, TField *field) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert)
        throw EMRVException(10007, "Dataset not in edit or insert mode");
    const Byte *from = source.GetActiveRecordBuffer();
    Byte *to = GetActiveRecordBuffer();
    if (from == nullptr || to == nullptr)
        throw EMRVException(10051, "Nil pointer occured");
    copy.Apply(from, to);
    // The bytes were written without going through the field, so the dataset has to be told of the
    // change here.
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// The record number of a record ID among the visible records, or -1 when it cannot be read.
// REQUIRES: the cursor's position and buffer are saved by the caller.
Integer TMRVDataSet::RecNoOfID(const Byte *recordID) {
    FCursor->IsBOF = false;
    FCursor->IsEOF = false;
    FCursor->CurrentRecordID = MRVReadPageItemID(recordID);
    // The record is read first, so its number is asked only for one that can be reached.
    if (FCursor->GetRecordBuffer(grmCurrent) != grrOK)
        return -1;
    return static_cast<Integer>(FCursor->GetRecNo());
}

// Orders bookmarks by record number in the present view, not by ID. An empty one sorts after any
// other: empty against set gives 1. An unreadable record counts as -1, so it comes before record
// 5.
Integer TMRVDataSet::CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2) {
    if (bookmark1.empty() && bookmark2.empty())
        return 0;
    if (bookmark1.empty())
        return 1;
    if (bookmark2.empty())
        return -1;
    TMRVCursor *cursor = NeedCursor(10063);
    TCursorPositionGuard guard(cursor);
    TScratchBuffer scratch(cursor);
    cursor->CurrentRecordBuffer = scratch.Get();
    Integer n1 = RecNoOfID(bookmark1.data());
    cursor->CurrentRecordBuffer = scratch.Get();
    Integer n2 = RecNoOfID(bookmark2.data());
    return n1 == n2 ? 0 : (n1 > n2 ? 1 : -1);
}

bool TMRVDataSet::BookmarkValid(const TBookmark &bookmark) {
    if (!FCursor || bookmark.empty())
        return false;
    // Tells the dataset not to rely on where it last left the cursor, so that it positions it anew
    // when needed.
    CursorPosChanged();
    TCursorPositionGuard guard(FCursor.get());
    TScratchBuffer scratch(FCursor.get());
    FCursor->CurrentRecordBuffer = scratch.Get();
    FCursor->IsBOF = false;
    FCursor->IsEOF = false;
    // Validity is settled by really reading the record, so the answer holds only for this moment.
    FCursor->CurrentRecordID = MRVReadPageItemID(bookmark.data());
    return FCursor->GetRecordBuffer(grmCurrent) == grrOK;
}
