// A run of records that a cursor's steps read under one hold of the table's lock (and, for a shared
// file, one shared table lock), handed out one by one afterwards: the locks, the session view and
// the page checks are paid once per batch instead of once per record. Each record is handed out
// only while the table is as the batch found it (StillHolds), so that it is the record a step would
// read at that moment; the rule is written in docs/threads.md ("Reading records in batches").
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
    Int64 TableSerial = 0; // tells a table data from a later one at the same address
    const TMRVBaseRecordManager *Records = nullptr;
    const TMRVBaseIndexManager *Indexes = nullptr;
    const TMRVBaseFieldManager *Fields = nullptr;
    Integer TableState = 0;
    Int64 RecordCount = 0;
    Int64 PageChanges = 0;  // the page manager's count of applied and cancelled changes
    Int64 OtherChanges = 0; // the table's count of changes TableState does not show
    Integer IndexID = -1;
    Int64 ViewChanges = 0; // the cursor's
    const TMRVRecordBitmap *Bitmap = nullptr;
    const TMRVExpression *Filter = nullptr;
    const TMRVExpression *SQLFilter = nullptr;
    bool operator==(const TMRVRecordBatchStamp &) const = default;
};

class TMRVRecordBatch {
public:
    // Records read at a time: the first batch of a walk reads FirstLimit, each next one twice as
    // many up to Capacity (a walk that stops after a few records pays for few).
    static constexpr std::size_t FirstLimit = 8;
    static constexpr std::size_t Capacity = 64;
    // Wide records grow a batch only up to about this many bytes (FirstLimit records at least).
    static constexpr std::size_t MaxBytes = 64 * 1024;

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
    // The next batch reads FirstLimit records again.
    void Restart() { FLimit = FirstLimit; }

    // Puts the cursor on record i as the step that read it left it; its buffer stays.
    void PlaceCursor(TMRVCursor &cursor, std::size_t i) const;
    // Puts the cursor on record i with the record copied into its buffer, as a step reads it.
    void StepCursorTo(TMRVCursor &cursor, std::size_t i) const;
    // Whether the records after record i are the ones the next steps would read now: the cursor
    // stands on record i and the table and the view are as the batch found them.
    bool StillHolds(const TMRVCursor &cursor, std::size_t i) const { return HoldsAt(cursor, FRecordIDs[i]); }
    // The same for the records from the first on, the cursor standing on recordID.
    bool HoldsAt(const TMRVCursor &cursor, const TMRVPageItemID &recordID) const;

    // For the table data's read. REQUIRES: the table's lock held. Begin takes the size of the
    // cursor's buffers and of what a read writes into them.
    void Begin(std::size_t slotSize, std::size_t recordSize);
    std::size_t Limit() const { return FLimit; }
    // A slot for the next record, holding what the cursor's buffer would hold before the step that
    // reads it: a copy of previous (the buffer's content before the first step, the slot before it
    // after that; a step from a record that went away finds its neighbour by that record's key).
    // Keep makes it one of the batch's records.
    Byte *NextSlot(const Byte *previous);
    void Keep(const TMRVPageItemID &recordID);
    void End(TMRVGetRecordResult result) { FEndResult = result; }
    TMRVRecordBatchStamp Stamp;
    // The database data lock's count of takes (TMRVOrderedLock::Takes) read under the lock at the
    // batch's read, where the reading thread took the lock for it from outside; -1 otherwise. While
    // the count stands and the checking thread does not hold the lock, no thread has held it since,
    // and the table's part of the stamp stands without taking the lock to compare it. A check that
    // takes the lock from outside notes the count again.
    mutable Int64 LockTakes = -1;

private:
    std::vector<Byte> FRecords; // FSlotSize bytes each
    std::vector<TMRVPageItemID> FRecordIDs;
    std::size_t FSlotSize = 0;
    std::size_t FRecordSize = 0;
    std::size_t FLimit = FirstLimit;
    TMRVGetRecordResult FEndResult = grrOK;
};

// A cursor's steps with grmNext answered from records read ahead a batch at a time, once the cursor
// has shown that it walks (a few such steps in a row from the edge), on a table no other process may
// change; a table or view that changed or a cursor moved elsewhere leaves the steps to the caller
// again.
class TMRVReadAhead {
public:
    // Answers a step of mode in result when it can (true); false: the caller steps.
    bool Step(TMRVCursor &cursor, TMRVGetRecordMode mode, TMRVGetRecordResult &result);
    // Steps with grmNext in a row before the records are read ahead.
    static constexpr int StepsBeforeReading = 3;

private:
    // The record the cursor next stands on from the batch: the one after the record it stands on,
    // which is one of the batch's or the one the batch's steps started from; Count() for none.
    std::size_t NextFromBatch(const TMRVCursor &cursor) const;

    TMRVRecordBatch FBatch;
    TMRVPageItemID FStartID; // the record the batch's steps started from
    bool FStartedOnRecord = false;
    std::size_t FAt = 0; // the record of FBatch the cursor was last put on
    bool FHeld = false;  // FBatch is being handed out
    int FStepsInARow = 0;
};
