// TMRVTargetWriteRight: the right of a change statement (INSERT, UPDATE, DELETE) to write to its target
// table, waited for before the statement opens the table for its work, so that a waiting statement
// never holds the table open: a restructure, whose last step needs the table alone, goes through and
// the statement follows it, instead of the restructure failing after its whole copy.
#pragma once

#include <memory>

#include "Mrvdiskengine_statementage.h"
#include "Rtltypes.h"

class TDataSet;
class TMRVSQLSelect;
class TMRVDatabase;
class TMRVDatabaseData;
class TMRVTable;

// - A single-user file: the database's whole-statement right (TMRVDatabaseData::BeginWholeStatement),
//   taken with no table open, in or out of a transaction, with that right's waits and refusals.
// - A multi-user file outside a transaction: the table's write lock (ltRW), tried once with the table
//   open; when refused the table is closed, the ordered locks are left for a pause, and it is opened
//   again, up to Tries times ("Table is locked" with refusedCode then, the code of the statement's
//   own wait). The table stays open while it is held.
// - Otherwise nothing: an in-memory table has no other writer, and in a transaction the write intent,
//   which the statement takes itself, does not wait for a restructure's shared lock.
// The statement's own scopes take the same right again, which is then granted at once. The right is
// given back at the scope's end, the table's write lock earlier at Release, which must come while the
// table is still open: a statement that closes its table itself releases, closes, and ends the scope,
// so that on a single-user file no other session's change of structure finds its table open. The
// database component that reached the right is kept open until the scope's end.
class TMRVTargetWriteRight {
public:
    // Table: a closed component bound to the target table (session, database and table name).
    TMRVTargetWriteRight(TMRVTable &table, Integer tries, Cardinal pauseMs, Integer refusedCode);
    // The single-user file's right alone (nothing on a multi-user file): a change of definitions waits
    // in line for it as a change of rows does.
    static TMRVTargetWriteRight OfSingleUserFile(TMRVTable &table) { return TMRVTargetWriteRight(table); }
    ~TMRVTargetWriteRight();
    TMRVTargetWriteRight(const TMRVTargetWriteRight &) = delete;
    TMRVTargetWriteRight &operator=(const TMRVTargetWriteRight &) = delete;

    // Gives the table's write lock up before the scope ends (the statement's own locks hold it then);
    // takes no ordered lock, so it may be called under a table data's lock.
    void Release();
    // Whether the statement may give everything back and run again when a wait of its run gives way
    // (TMRVGiveWayRuns): it took the table's write lock, on a multi-user file outside a transaction.
    bool MayGiveWay() const { return FMayGiveWay; }

private:
    explicit TMRVTargetWriteRight(TMRVTable &table);
    // Takes the right on a single-user file; false on any other.
    bool TakeSingleUserRight();

    TMRVTable &FTable;
    TMRVDatabase *FDatabase = nullptr; // kept open while the right is held
    bool FMayGiveWay = false;
    TMRVDatabaseData *FStatementData = nullptr;
    Integer FSessionID = -1;
    bool FLocked = false;
};

// The target table open for one run of a statement that opened it itself: on every way out the
// right's write lock is given up and then the table closed, while the right still stands.
class TMRVTargetOpen {
public:
    TMRVTargetOpen(TMRVTable &table, TMRVTargetWriteRight &right) : FTable(table), FRight(right) {}
    ~TMRVTargetOpen();
    TMRVTargetOpen(const TMRVTargetOpen &) = delete;
    TMRVTargetOpen &operator=(const TMRVTargetOpen &) = delete;

private:
    TMRVTable &FTable;
    TMRVTargetWriteRight &FRight;
};

// The table alone for a change of its definitions (CREATE and DROP INDEX): the table is opened and its
// exclusive lock taken, tried once with the table open and, when refused, with the table closed during
// each pause, up to the tries of a table's open; then 20228. A change that waits thus holds nothing
// that another change of the table needs (a restructure's switch, which needs the table alone, goes
// through and the waiting change follows on the new table), and it comes second: it waits or is
// refused, the change that began first is not. The lock is given back and the table closed at the
// scope's end. Where no other session can hold the table (a single-user file, MEMORY) the lock is
// granted at once and the table data's own checks keep other sessions out; on a single-user file the
// change first waits in line for the file's right to write (TMRVTargetWriteRight::OfSingleUserFile),
// so that other sessions' short statements one after another cannot keep it out for good.
class TMRVTableHeldAlone {
public:
    // Table: a closed component bound to the table.
    explicit TMRVTableHeldAlone(TMRVTable &table);
    ~TMRVTableHeldAlone();
    TMRVTableHeldAlone(const TMRVTableHeldAlone &) = delete;
    TMRVTableHeldAlone &operator=(const TMRVTableHeldAlone &) = delete;

private:
    TMRVTargetWriteRight FRight; // taken first, given back last
    // Its waits and its hold take part in the order of statement ages: older statements that wait for
    // the table go first, younger ones wait behind it.
    TMRVAgedWaitsScope FAged;
    TMRVTable &FTable;
};

// A closed component on the one table that the query of an UPDATE or DELETE reads, for the right; null
// when the query reads no one table of a file. A table named by its database file gets the database
// component the query then opens it through (the reference's), so that the right and the statement's
// own locks are one session's.
std::unique_ptr<TMRVTable> TargetOfStatement(TMRVSQLSelect &query, TDataSet *owner);
