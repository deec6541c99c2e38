// Reading a cursor's filtered view from its first record to its last in one pass, as stepping with
// grmNext from before the first record hands the records out: the view's record IDs are taken once
// from the cursor's record bitmap (which the planner builds as stepping builds it) and the records
// are read a batch at a time in the table's order, each record page fetched once for the records
// of the batch that it holds, instead of one planner search and one page fetch for every record.
// Only views whose answer the bitmap fixes are read so (see Start); the caller steps otherwise.
#pragma once

#include <cstddef>
#include <vector>

#include "Mrvbaseengine.h"
#include "Rtltypes.h"

class TMRVViewReader {
public:
    explicit TMRVViewReader(TMRVCursor *cursor);
    TMRVViewReader(const TMRVViewReader &) = delete;
    TMRVViewReader &operator=(const TMRVViewReader &) = delete;

    // Takes the view's record IDs; false (nothing taken) where the view is not read in one pass: no
    // filter, an index order, a range or distinct setting, a record filter callback, a filter whose
    // answer may depend on more than the record (the clock, a subquery, another cursor's field),
    // BLOB fields (their caches live in the record buffers), or a table whose engine does not hand
    // the bitmap over (a multi-user disk table: other processes may change it between two steps).
    bool Start();
    // What Next met.
    enum class TStep {
        Record,  // a record of the view: its ID, and its memory form or nil
        End,     // no record is left
        Changed, // the table or the view is no longer as Start found it: nothing handed out
    };
    // The next record of the view: its ID, and its memory form (RecordSize bytes), or nil when it
    // cannot be read (stepping answers grrError there). The record stays valid until the next call.
    // Before each record it checks, under the same hold of the table's lock as the batch read, that
    // the table and the cursor's view are as Start found them, so that the record is the one stepping
    // would read now: a change of the table by any session (the caller's own included, made while it
    // looked at a record) or of the view answers Changed, and the record IDs taken by Start are not
    // used again.
    TStep Next(TMRVPageItemID &recordID, const Byte *&record);
    Integer RecordSize() const { return FRecordSize; }

    // Records read from the table at a time.
    static constexpr std::size_t BatchRecords = 256;

private:
    // Whether the cursor's view is as Start found it (the cursor is the caller's own).
    bool ViewHolds() const;
    // Whether the table is as Start found it. REQUIRES: the table's lock held.
    bool TableHolds() const;
    // REQUIRES: the table's lock held and TableHolds.
    void ReadBatch();

    TMRVCursor *FCursor;   // borrowed
    TMRVTableData *FTable; // borrowed
    std::vector<TMRVPageItemID> FRecordIDs;
    std::size_t FNext = 0; // the next record ID to hand out
    std::size_t FBatchStart = 0;
    std::vector<Byte> FBatch; // the batch's records, FRecordSize bytes each
    std::vector<bool> FBatchRead;
    Integer FRecordSize = 0;
    // What the records read ahead depend on.
    const TMRVBaseRecordManager *FRecordManager = nullptr;
    Integer FTableState = 0;
    const TMRVRecordBitmap *FBitmap = nullptr;
    const TMRVExpression *FFilter = nullptr;
    const TMRVExpression *FSQLFilter = nullptr;
};
