// A run of records that a cursor's steps read under one hold of the table's lock (and, for a shared
// file, one shared table lock), handed out one by one afterwards: the locks, the session view and
// the page checks are paid once per batch instead of once per record. Each record is handed out
// only while the table is as the batch found it (Holds), so that it is the record a step would read
// at that moment; the rule is written in docs/threads.md ("Reading records in batches").
#pragma once

#include <cstddef>
#include <vector>

#include "Mrvbaseengine_types.h"
#include "Rtltypes.h"

class TMRVBaseFieldManager;
class TMRVBaseIndexManager;
class TMRVBaseRecordManager;
class TMRVCursor;
class TMRVExpression;
class TMRVRecordBitmap;
class TMRVTableData;

// Whether a filter's answer for a record depends on that record alone, so that testing the records
// ahead of the steps gives what each step would: no clock, random value or row number, no subquery
// (another table the caller may change meanwhile), no field of another cursor or outer query.
bool MRVFilterAnswersByTheRecordAlone(const TMRVExpression *filter, const TMRVCursor *cursor);

// What a batch's records depend on, taken under the table's lock when the batch is read.
struct TMRVRecordBatchStamp {
    const TMRVTableData *Table = nullptr;
    const TMRVBaseRecordManager *Records = nullptr;
    const TMRVBaseIndexManager *Indexes = nullptr;
    const TMRVBaseFieldManager *Fields = nullptr;
    Integer TableState = 0;
    Int64 RecordCount = 0;
    Int64 PageChanges = 0;  // the page manager's count of applied and cancelled changes
    Int64 OtherChanges = 0; // the table's count of changes TableState does not show
    Integer IndexID = -1;
    const TMRVRecordBitmap *Bitmap = nullptr;
    const TMRVExpression *Filter = nullptr;
    const TMRVExpression *SQLFilter = nullptr;
    bool operator==(const TMRVRecordBatchStamp &) const = default;
};

class TMRVRecordBatch {
public:
    // Records read at a time.
    static constexpr std::size_t Capacity = 64;

    // Whether a cursor's steps may be read in batches: no distinct setting, no record filter callback,
    // no filter whose answer may depend on more than the record (the clock, a subquery, another
    // cursor's field), no BLOB fields (their caches live in the record buffers).
    static bool Suits(TMRVCursor &cursor);

    std::size_t Count() const { return FRecordIDs.size(); }
    const Byte *Record(std::size_t i) const { return FRecords.data() + i * FSlotSize; }
    Byte *Record(std::size_t i) { return FRecords.data() + i * FSlotSize; }
    const TMRVPageItemID &RecordID(std::size_t i) const { return FRecordIDs[i]; }
    // What the step after the last record answered (grrEOF, grrBOF, grrError), or grrOK when the
    // batch is full and the steps go on with the next batch.
    TMRVGetRecordResult EndResult() const { return FEndResult; }

    // Puts the cursor on record i as the step that read it left it (its buffer the batch's copy).
    void PlaceCursor(TMRVCursor &cursor, std::size_t i);

    // For the table data's read. REQUIRES: the table's lock held.
    void Begin(std::size_t slotSize);
    // A slot for the next record, holding what the cursor's buffer would hold before the step that
    // reads it: a copy of previous (the buffer's content before the first step, the slot before it
    // after that; a step from a record that went away finds its neighbour by that record's key).
    // Keep makes it one of the batch's records.
    Byte *NextSlot(const Byte *previous);
    void Keep(const TMRVPageItemID &recordID);
    void End(TMRVGetRecordResult result) { FEndResult = result; }
    TMRVRecordBatchStamp Stamp;

private:
    std::vector<Byte> FRecords; // FSlotSize bytes each
    std::vector<TMRVPageItemID> FRecordIDs;
    std::size_t FSlotSize = 0;
    TMRVGetRecordResult FEndResult = grrOK;
};
