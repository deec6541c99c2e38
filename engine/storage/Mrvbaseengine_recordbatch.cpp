// A cursor's records read a batch at a time: which cursors may be read so, and the batch's storage.
#include "Mrvbaseengine_recordbatch.h"

#include <cstring>

#include "Mrvbaseengine_cursor.h"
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

void TMRVRecordBatch::PlaceCursor(TMRVCursor &cursor, std::size_t i) {
    cursor.CurrentRecordBuffer = Record(i);
    cursor.CurrentRecordID = FRecordIDs[i];
    cursor.IsBOF = false;
    cursor.IsEOF = false;
    // As the step that read it noted it (TMRVTableData::GetRecordBuffer): the next step from an
    // ordered, restricted view goes on from this record's key should it be deleted.
    if (cursor.IndexID != -1 && cursor.IsViewRestricted())
        cursor.StepRecord.Note(Record(i), cursor.RecordDataSize, FRecordIDs[i]);
}

void TMRVRecordBatch::Begin(std::size_t slotSize) {
    FSlotSize = slotSize;
    FRecordIDs.clear();
    FRecords.resize(Capacity * FSlotSize);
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
}
