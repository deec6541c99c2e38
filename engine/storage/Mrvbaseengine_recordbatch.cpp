// A cursor's records read a batch at a time: which cursors may be read so, the batch's storage, and
// the steps answered from records read ahead.
#include "Mrvbaseengine_recordbatch.h"

#include <algorithm>
#include <cstring>

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvexpressions.h"

bool MRVFilterAnswersByTheRecordAlone(const TMRVExpression *filter, const TMRVCursor *cursor) {
    std::vector<Integer> fieldNos;
    return !filter || (!filter->HasVolatileNodes() && filter->GetRecordFieldNumbers(cursor, fieldNos));
}

bool TMRVRecordBatch::Suits(TMRVCursor &cursor) {
    TMRVTableData *table = cursor.TableData;
    if (!table || cursor.IsDistinctApplied() || cursor.RecordFilterCallback ||
        !MRVFilterAnswersByTheRecordAlone(cursor.FilterExpression.get(), &cursor) ||
        !MRVFilterAnswersByTheRecordAlone(cursor.SQLFilterExpression, &cursor))
        return false;
    TMRVTableDataLock lock(table);
    return table->RecordManager && table->FieldManager && !table->FieldManager->BlobFieldsPresent();
}

void TMRVRecordBatch::PlaceCursor(TMRVCursor &cursor, std::size_t i) const {
    cursor.CurrentRecordID = FRecordIDs[i];
    cursor.IsBOF = false;
    cursor.IsEOF = false;
    // As the step that read it noted it (TMRVTableData::GetRecordBuffer): the next step from an
    // ordered, restricted view goes on from this record's key should it be deleted.
    if (cursor.IndexID != -1 && cursor.IsViewRestricted())
        cursor.StepRecord.Note(Record(i), cursor.RecordDataSize, FRecordIDs[i]);
}

void TMRVRecordBatch::StepCursorTo(TMRVCursor &cursor, std::size_t i) const {
    std::memcpy(cursor.CurrentRecordBuffer, Record(i), FRecordSize);
    PlaceCursor(cursor, i);
}

bool TMRVRecordBatch::HoldsAt(const TMRVCursor &cursor, const TMRVPageItemID &recordID) const {
    return !cursor.IsBOF && !cursor.IsEOF && cursor.CurrentRecordID == recordID &&
           cursor.TableData == Stamp.Table && cursor.TableData->RecordBatchHolds(&cursor, *this);
}

void TMRVRecordBatch::Begin(std::size_t slotSize, std::size_t recordSize) {
    FSlotSize = slotSize;
    FRecordSize = std::min(recordSize, slotSize);
    FRecordIDs.clear();
    // Room for this batch's records alone: a scan of a few rows allocates little.
    if (FRecords.size() < FLimit * FSlotSize)
        FRecords.resize(FLimit * FSlotSize);
    FEndResult = grrOK;
}

Byte *TMRVRecordBatch::NextSlot(const Byte *previous) {
    Byte *slot = Record(FRecordIDs.size());
    if (!previous)
        std::memset(slot, 0, FSlotSize);
    else if (previous != slot)
        std::memcpy(slot, previous, FSlotSize);
    return slot;
}

void TMRVRecordBatch::Keep(const TMRVPageItemID &recordID) {
    FRecordIDs.push_back(recordID);
    if (FRecordIDs.size() == FLimit)
        FLimit = std::max(FirstLimit, std::min({FLimit * 2, Capacity, MaxBytes / FSlotSize}));
}

std::size_t TMRVReadAhead::NextFromBatch(const TMRVCursor &cursor) const {
    // Where a walk stands: on the record last handed out, or one back after a step back.
    if (FAt + 1 < FBatch.Count() && FBatch.StillHolds(cursor, FAt))
        return FAt + 1;
    if (FAt > 0 && FBatch.StillHolds(cursor, FAt - 1))
        return FAt;
    if (FAt == 0 && FStartedOnRecord && FBatch.HoldsAt(cursor, FStartID))
        return 0;
    return FBatch.Count();
}

bool TMRVReadAhead::Step(TMRVCursor &cursor, TMRVGetRecordMode mode, TMRVGetRecordResult &result) {
    // Other steps go their way; a step with grmNext looks where they left the cursor.
    if (mode != grmNext || !cursor.CurrentRecordBuffer)
        return false;
    if (FHeld) {
        const std::size_t next = NextFromBatch(cursor);
        if (next < FBatch.Count()) {
            FAt = next;
            FBatch.StepCursorTo(cursor, FAt);
            result = grrOK;
            return true;
        }
        // A batch that ran out goes on with a larger one; one broken off starts small again.
        if (FAt + 1 < FBatch.Count())
            FBatch.Restart();
        FHeld = false;
    }
    FStepsInARow = cursor.IsBOF ? 1 : FStepsInARow + 1;
    // Another process's change shows from a batch's next read bracket on: a cursor that may stand
    // still between its steps for any time (a window refreshed) reads only step by step there.
    if (FStepsInARow < StepsBeforeReading || !TMRVRecordBatch::Suits(cursor) ||
        cursor.TableData->DatabaseData->MultiUser)
        return false;
    FStartedOnRecord = !cursor.IsBOF && !cursor.IsEOF;
    FStartID = cursor.CurrentRecordID;
    if (!cursor.GetRecordBatch(grmNext, FBatch))
        return false;
    // The batch's steps are made: the first of them is this one.
    result = FBatch.EndResult();
    if (FBatch.Count() == 0)
        return true;
    FAt = 0;
    FHeld = true;
    FBatch.StepCursorTo(cursor, 0);
    result = grrOK;
    return true;
}
