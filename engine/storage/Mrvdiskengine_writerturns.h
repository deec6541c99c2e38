// Writers' turns between changes of a multi-user table's definitions. A change statement that waits
// for the table's write lock closes the table between its tries, so that a change of definitions
// that copies meanwhile can end; but a run of such changes, one begun as soon as the last ended,
// would take the table before every try of the writer. So the writer marks itself as waiting, and a
// change of definitions lets marked writers have their turn before it keeps writers out.
//
// The mark is a byte lock of the writer's session on the database file, beyond its pages (no page
// lies there, so nothing reads or writes those bytes), in a row chosen by the table's name: every
// session of every process that has the file open sees it, and a process that ends takes its marks
// with it. Two tables whose names fall in one row only make a change wait for the other's writers.
#pragma once

#include "Rtltypes.h"

class TMRVDatabaseData;
class TMRVDiskDatabaseData;

// The mark of a writer that waits for a multi-user table's write lock, for its scope: taken by Mark
// (at the writer's first refused try) and given up on every way out. Nothing on any other file.
class TMRVWaitingWriterMark {
public:
    TMRVWaitingWriterMark(TMRVDatabaseData *data, Integer sessionID, const AnsiString &tableName);
    ~TMRVWaitingWriterMark();
    TMRVWaitingWriterMark(const TMRVWaitingWriterMark &) = delete;
    TMRVWaitingWriterMark &operator=(const TMRVWaitingWriterMark &) = delete;

    void Mark();

private:
    TMRVDiskDatabaseData *FData = nullptr;
    Int64 FByte = -1;
    bool FMarked = false;
};

// The longest a change of definitions leaves the table to marked writers: several of a writer's
// tries, so that a writer that waits only for the changes gets its turn, while a writer that waits
// for something else (another writer's long statement) keeps the change back no longer.
constexpr Cardinal MRVWriterTurnWaitMs = 3000;

// Called by a change of a multi-user table's definitions before it keeps writers out: waits, outside
// the ordered locks, while another session or process marks itself waiting to write to the table, up
// to MRVWriterTurnWaitMs. Nothing on any other file.
void MRVGiveWaitingWritersTheirTurn(TMRVDatabaseData *data, Integer sessionID, const AnsiString &tableName);

// The row of the table's marks: a byte offset fixed by the file format (a row per name bucket of
// 65,536 bytes from 2^46, a byte per session slot), never by the build.
Int64 MRVWriterMarksRow(const AnsiString &tableName);

// Whether another session or process marks itself waiting to write to the table (always false on a
// file that is not multi-user).
bool MRVOtherWritersWaitFor(TMRVDatabaseData *data, Integer sessionID, const AnsiString &tableName);
