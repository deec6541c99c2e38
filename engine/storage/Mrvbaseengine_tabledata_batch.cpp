// The table data's batch reads: a cursor's next steps read under one hold of the table's lock, and
// the stamp that tells whether they still stand (see docs/threads.md, "Reading records in batches").
#include <cstring>
#include <utility>
#include <vector>

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_recordbatch.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvpage.h"
#include "Mrvplanner.h"

namespace {

// The cursor's buffer and position as a batch read found them, put back on every way out unless the
// read settles a new position.
class TCursorStepGuard {
public:
    explicit TCursorStepGuard(TMRVCursor *cursor)
        : FCursor(cursor), FBuffer(cursor->CurrentRecordBuffer), FRecordID(cursor->CurrentRecordID),
          FIsBOF(cursor->IsBOF), FIsEOF(cursor->IsEOF) {}
    ~TCursorStepGuard() { FCursor->CurrentRecordBuffer = FBuffer; }
    Byte *Buffer() const { return FBuffer; }
    TCursorStepGuard(const TCursorStepGuard &) = delete;
    TCursorStepGuard &operator=(const TCursorStepGuard &) = delete;
    // The position a later step may fall back to.
    void Settle() {
        FRecordID = FCursor->CurrentRecordID;
        FIsBOF = FCursor->IsBOF;
        FIsEOF = FCursor->IsEOF;
    }
    void Restore() {
        FCursor->CurrentRecordID = FRecordID;
        FCursor->IsBOF = FIsBOF;
        FCursor->IsEOF = FIsEOF;
    }

private:
    TMRVCursor *FCursor;
    Byte *FBuffer;
    TMRVPageItemID FRecordID;
    bool FIsBOF;
    bool FIsEOF;
};

} // namespace

void TMRVTableData::GetRecordBatch(TMRVCursor *cursor, TMRVGetRecordMode mode, TMRVRecordBatch &batch) {
    TMRVTableDataLock lock(this);
    TCursorStepGuard guard(cursor);
    const auto slotSize = static_cast<std::size_t>(cursor->RecordBufferSize);
    batch.Begin(slotSize,
                RecordManager ? static_cast<std::size_t>(RecordManager->RecordBufferSize) : slotSize);
    // The slot the last step read into: the cursor's buffer afterwards holds what it holds, as the
    // buffer of the steps would.
    const Byte *lastSlot = nullptr;
    if (cursor->IndexID == -1 && !cursor->IsViewRestricted())
        lastSlot = ReadRecordBatchInTableOrder(cursor, mode, batch);
    else
        lastSlot = ReadRecordBatchByStepping(cursor, mode, batch);
    batch.Stamp = RecordBatchStampOf(cursor);
    if (lastSlot && guard.Buffer())
        std::memcpy(guard.Buffer(), lastSlot, slotSize);
}

const Byte *TMRVTableData::ReadRecordBatchInTableOrder(TMRVCursor *cursor, TMRVGetRecordMode mode,
                                                       TMRVRecordBatch &batch) {
    // As ReadCursorRecord and InternalFindOrGetRecordBuffer step in the table's own order.
    TakeSessionView(cursor);
    if (RecordManager->RecordCount == 0) {
        batch.End(grrEOF);
        return nullptr;
    }
    TMRVNavigationInfo info;
    info.GetRecordMode = mode;
    info.RecordID = cursor->CurrentRecordID;
    info.IsBOF = cursor->IsBOF;
    info.IsEOF = cursor->IsEOF;
    info.RecordBuffer = batch.NextSlot(cursor->CurrentRecordBuffer);
    const std::size_t limit = batch.Limit();
    RecordManager->ScanRecords(SessionOf(cursor), info, [&] {
        batch.Keep(info.RecordID);
        if (batch.Count() == limit)
            return true;
        info.RecordBuffer = batch.NextSlot(info.RecordBuffer);
        return false;
    });
    cursor->CurrentRecordID = info.RecordID;
    cursor->IsBOF = info.IsBOF;
    cursor->IsEOF = info.IsEOF;
    if (batch.Count() < limit)
        batch.End(info.GetRecordResult);
    return info.RecordBuffer;
}

const Byte *TMRVTableData::ReadRecordBatchByStepping(TMRVCursor *cursor, TMRVGetRecordMode mode,
                                                     TMRVRecordBatch &batch) {
    TCursorStepGuard position(cursor);
    const std::size_t limit = batch.Limit();
    while (batch.Count() < limit) {
        if (const Byte *lastSlot = nullptr;
            mode == grmNext && ReadRecordBatchFromBitmap(cursor, batch, limit, lastSlot))
            return lastSlot;
        Byte *slot = batch.NextSlot(cursor->CurrentRecordBuffer);
        cursor->CurrentRecordBuffer = slot;
        TMRVGetRecordResult result = grrError;
        try {
            result = StepCursor(cursor, mode);
        } catch (...) {
            // The records before it are handed out first, as stepping would have; the next batch
            // starts with this step again.
            if (batch.Count() == 0)
                throw;
            position.Restore();
            return batch.Record(batch.Count() - 1);
        }
        if (result != grrOK) {
            batch.End(result);
            return slot;
        }
        batch.Keep(cursor->CurrentRecordID);
        position.Settle();
    }
    return batch.Record(batch.Count() - 1);
}

bool TMRVTableData::ReadRecordBatchFromBitmap(TMRVCursor *cursor, TMRVRecordBatch &batch, std::size_t limit,
                                              const Byte *&lastSlot) {
    // A cursor that does not walk a bitmap pays no more than these tests before each step.
    if (cursor->IsBOF || cursor->IsEOF || cursor->IndexID != -1 || !cursor->RecordBitmap ||
        !cursor->RecordBitmap->IsValid)
        return false;
    bool failed = false;
    try {
        // The step's own start (ReadCursorRecord): the session's view of the table, then the walk.
        TakeSessionView(cursor);
        std::vector<TMRVPageItemID> recordIDs;
        if (!TMRVSearchPlanner(this).NextBitmapWalkRecords(cursor, limit - batch.Count(), recordIDs))
            return false;
        TMRVNavigationInfo info;
        info.RecordBuffer = batch.NextSlot(cursor->CurrentRecordBuffer);
        lastSlot = info.RecordBuffer;
        std::size_t read = 0;
        RecordManager->ReadRecords(SessionOf(cursor), recordIDs.data(), recordIDs.size(), info, [&] {
            lastSlot = info.RecordBuffer;
            // A record the bitmap shows that cannot be read answers as its step does: the cursor
            // stays where it was.
            if (info.GetRecordResult != grrOK) {
                batch.End(info.GetRecordResult);
                failed = true;
                return false;
            }
            batch.Keep(info.RecordID);
            cursor->CurrentRecordID = info.RecordID;
            cursor->IsBOF = false;
            cursor->IsEOF = false;
            if (++read < recordIDs.size())
                info.RecordBuffer = batch.NextSlot(info.RecordBuffer);
            return true;
        });
    } catch (...) {
        // As a step that raises: the records before it are handed out first, and the next batch
        // meets the failure again.
        if (batch.Count() == 0)
            throw;
        lastSlot = batch.Record(batch.Count() - 1);
        return true;
    }
    // The step after the bitmap's last record finds none.
    if (!failed && batch.Count() < limit)
        batch.End(grrEOF);
    return true;
}

namespace {

// The cursor's part of a batch's stamp: its view, which only its own thread changes.
void NoteCursorView(TMRVRecordBatchStamp &stamp, const TMRVCursor *cursor) {
    stamp.IndexID = cursor->IndexID;
    stamp.ViewChanges = cursor->ViewChanges;
    stamp.Bitmap = cursor->RecordBitmap.get();
    stamp.Filter = cursor->FilterExpression.get();
    stamp.SQLFilter = cursor->SQLFilterExpression;
}

} // namespace

TMRVRecordBatchStamp TMRVTableData::RecordBatchStampOf(const TMRVCursor *cursor) const {
    TMRVRecordBatchStamp stamp;
    stamp.Table = this;
    stamp.TableSerial = Serial;
    stamp.Records = RecordManager.get();
    stamp.Indexes = IndexManager.get();
    stamp.Fields = FieldManager.get();
    stamp.TableState = RecordManager ? RecordManager->TableState : 0;
    stamp.RecordCount = RecordManager ? RecordManager->RecordCount : 0;
    stamp.PageChanges = PageManager ? PageManager->GetChangeCount() : 0;
    stamp.OtherChanges = ChangesBeyondTableState;
    NoteCursorView(stamp, cursor);
    return stamp;
}

bool TMRVTableData::RecordBatchHolds(const TMRVCursor *cursor, const TMRVRecordBatch &batch) {
    if (cursor->IsDistinctApplied() || cursor->RecordFilterCallback)
        return false;
    // No thread has held the lock since the read or the last check under it (the caller's own
    // changes included): the table's part stands, the cursor's is compared.
    const bool fromOutside = !DatabaseData->LockHeldHere();
    if (fromOutside && batch.LockTakes >= 0 && batch.LockTakes == DatabaseData->LockTakes()) {
        TMRVRecordBatchStamp now = batch.Stamp;
        NoteCursorView(now, cursor);
        return now == batch.Stamp;
    }
    TMRVTableDataLock lock(this);
    if (!(RecordBatchStampOf(cursor) == batch.Stamp))
        return false;
    if (fromOutside)
        batch.LockTakes = DatabaseData->LockTakes();
    return true;
}
