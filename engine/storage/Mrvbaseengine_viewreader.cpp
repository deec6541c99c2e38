// The one-pass read of a cursor's filtered view: its record IDs from the bitmap, its records a
// batch at a time.
#include "Mrvbaseengine_viewreader.h"

#include <algorithm>
#include <cstring>

#include "Mrvbaseengine_recordbatch.h"
#include "Mrvexpressions.h"

namespace {

// The hint of a batch's reads, withdrawn on every path out.
class TBatchReadsHint {
public:
    TBatchReadsHint(TMRVBaseRecordManager *records, const std::vector<TMRVPageItemID> &recordIDs)
        : FRecords(records) {
        FRecords->HintRecordReads(recordIDs);
    }
    ~TBatchReadsHint() { FRecords->EndRecordReadsHint(); }
    TBatchReadsHint(const TBatchReadsHint &) = delete;
    TBatchReadsHint &operator=(const TBatchReadsHint &) = delete;

private:
    TMRVBaseRecordManager *FRecords;
};

} // namespace

TMRVViewReader::TMRVViewReader(TMRVCursor *cursor) : FCursor(cursor), FTable(cursor->TableData) {}

bool TMRVViewReader::Start() {
    const TMRVCursor &cursor = *FCursor;
    if (!FTable || !cursor.IsFilterApplied() || cursor.IndexID != -1 || cursor.IsRangeApplied() ||
        cursor.IsDistinctApplied() || cursor.RecordFilterCallback ||
        !MRVFilterAnswersByTheRecordAlone(cursor.FilterExpression.get(), FCursor) ||
        !MRVFilterAnswersByTheRecordAlone(cursor.SQLFilterExpression, FCursor))
        return false;
    TMRVTableDataLock lock(FTable);
    if (!FTable->RecordManager || !FTable->FieldManager || FTable->FieldManager->BlobFieldsPresent())
        return false;
    // The bitmap is built (or refreshed) as the first step builds it: through the planner.
    if (!FTable->CollectViewRecordIDs(FCursor, FRecordIDs))
        return false;
    FRecordManager = FTable->RecordManager.get();
    FTableState = FRecordManager->TableState;
    FBitmap = cursor.RecordBitmap.get();
    FFilter = cursor.FilterExpression.get();
    FSQLFilter = cursor.SQLFilterExpression;
    FRecordSize = FRecordManager->RecordBufferSize;
    return true;
}

bool TMRVViewReader::ViewHolds() const {
    const TMRVCursor &cursor = *FCursor;
    return cursor.TableData == FTable && cursor.IndexID == -1 && !cursor.IsRangeApplied() &&
           !cursor.IsDistinctApplied() && !cursor.RecordFilterCallback &&
           cursor.RecordBitmap.get() == FBitmap && cursor.FilterExpression.get() == FFilter &&
           cursor.SQLFilterExpression == FSQLFilter;
}

bool TMRVViewReader::TableHolds() const {
    return FTable->RecordManager.get() == FRecordManager && FRecordManager->TableState == FTableState &&
           (FRecordIDs.empty() || (FBitmap && FBitmap->IsValid));
}

TMRVViewReader::TStep TMRVViewReader::Next(TMRVPageItemID &recordID, const Byte *&record) {
    if (!ViewHolds())
        return TStep::Changed;
    // The check and the batch read under one hold: no other session changes the table between
    // them, and a batch read under the state Start found stays valid while that state stands.
    TMRVTableDataLock lock(FTable);
    if (!TableHolds())
        return TStep::Changed;
    if (FNext >= FRecordIDs.size())
        return TStep::End;
    if (FNext >= FBatchStart + FBatchRead.size())
        ReadBatch();
    const std::size_t i = FNext - FBatchStart;
    recordID = FRecordIDs[FNext++];
    record = FBatchRead[i] ? FBatch.data() + i * static_cast<std::size_t>(FRecordSize) : nullptr;
    return TStep::Record;
}

void TMRVViewReader::ReadBatch() {
    TMRVBaseRecordManager *records = FTable->RecordManager.get();
    const std::size_t count = std::min(BatchRecords, FRecordIDs.size() - FNext);
    const auto size = static_cast<std::size_t>(FRecordSize);
    const std::vector<TMRVPageItemID> batchIDs(FRecordIDs.begin() + static_cast<std::ptrdiff_t>(FNext),
                                               FRecordIDs.begin() +
                                                   static_cast<std::ptrdiff_t>(FNext + count));
    FBatchStart = FNext;
    FBatch.assign(count * size, 0);
    FBatchRead.assign(count, false);
    // The record is read where stepping reads it, into a buffer of the record manager's size.
    std::vector<Byte> work(size + 8, 0);
    TMRVNavigationInfo info;
    info.RecordBuffer = work.data();
    TBatchReadsHint hint(records, batchIDs);
    std::size_t i = 0;
    records->ReadRecords(SessionOf(FCursor), batchIDs.data(), count, info, [&] {
        if (info.GetRecordResult == grrOK) {
            std::memcpy(FBatch.data() + i * size, work.data(), size);
            FBatchRead[i] = true;
        }
        ++i;
        return true;
    });
}
