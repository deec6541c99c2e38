// Statement ages: the one order in which statements of all sessions and processes of a multi-user file
// meet (docs/threads.md, "Who waits"). A statement takes its age once, when it first starts, and keeps
// it across its runs again; at a lock wait the younger statement gives way and the older waits.
//
// Sessions and processes see each other's ages and waits through byte locks of their handles on the
// database file, far beyond its pages (no page lies there, so nothing reads or writes those bytes; a
// process that ends takes its locks with it). Where each lies is fixed by the file format, never by the
// build, so programs of different builds on one file see each other:
// - the age of the statement a session slot runs: one byte, AgeByte(slot, age);
// - a statement that waits for a table lock of a kind: one byte, WaitMarkByte(row, kind, slot), where
//   row is fixed by the table's name (MRVWaitMarkRow), so that a wait stays the same table's across
//   the restructures that give the table new lock files.
#pragma once

#include <vector>

#include "Mrvdiskengine_locks.h"
#include "Rtltypes.h"

class TMRVDatabaseFile;

// The real-time clock in milliseconds, modulo 2^32, when the statement first started: comparable
// between every process of a file (on one machine or several whose clocks agree), and in serial order
// for 24 days.
using TMRVStatementAge = Cardinal;
TMRVStatementAge MRVNewStatementAge();
// Whether the statement of slot A, of age A, is older than that of slot B: the earlier age, and of two
// equal ages the lower slot. One strict order of all statements that meet on a file.
bool MRVIsOlder(TMRVStatementAge ageA, Integer slotA, TMRVStatementAge ageB, Integer slotB);

// Where the bytes lie (fixed by the file format).
constexpr Int64 MRVAgesStart = Int64(1) << 47;
constexpr Integer MRVAgedSlots = 1 << 14; // slots beyond publish no age: their statements count as ageless
constexpr Int64 MRVWaitMarksStart = Int64(1) << 48;
constexpr Integer MRVWaitMarkSlots = 1 << 16;
constexpr Integer MRVWaitMarkRows = 1 << 16;
Int64 MRVAgeByte(Integer slot, TMRVStatementAge age);
// Beside its age, a firm statement (TMRVAgedWaitsScope) shows that it is: 2^47 - 2^14 + slot.
Int64 MRVFirmByte(Integer slot);
// FNV-1a (32 bits) of the lower-case name's bytes, modulo MRVWaitMarkRows. Two tables whose names
// share a row only make a wait for one look like a wait for the other.
Integer MRVWaitMarkRow(const AnsiString &tableName);
Int64 MRVWaitMarkByte(Integer row, TMRVLockType kind, Integer slot);

// The statement of the thread, for its scope: its age, taken at the outermost scope and kept by nested
// ones (a statement's runs again, the statements a statement runs inside). Everything it published
// goes at the outermost scope's end.
class TMRVStatementAgeScope {
public:
    TMRVStatementAgeScope();
    ~TMRVStatementAgeScope();
    TMRVStatementAgeScope(const TMRVStatementAgeScope &) = delete;
    TMRVStatementAgeScope &operator=(const TMRVStatementAgeScope &) = delete;
};

// The part of a statement whose lock waits take part in the order, for its scope: waits that hold
// nothing another statement may wait for (its parse, which holds only its tables open; its wait for
// its target's write lock, with the table closed between tries), the waits of a run that may give
// way (TMRVGiveWayScope), a change of definitions' hold, and a component's Post. Only there does the
// thread publish its age and its waits: a wait elsewhere (in a transaction, of a query's walk) counts
// as ageless. Firm: what the statement holds meanwhile it cannot give back and a run that may give
// way can wait for (a Post's edit holds its record), so a run that meets it gives way, whatever its
// age (MRVFirmByte). What the scope published goes at its end. Off, or outside a
// TMRVStatementAgeScope, it does nothing.
class TMRVAgedWaitsScope {
public:
    explicit TMRVAgedWaitsScope(bool on = true, bool firm = false);
    ~TMRVAgedWaitsScope();
    TMRVAgedWaitsScope(const TMRVAgedWaitsScope &) = delete;
    TMRVAgedWaitsScope &operator=(const TMRVAgedWaitsScope &) = delete;

private:
    bool FOn;
    bool FWasFirm = false;
};

// Whether the thread's lock waits take part in the order now, and its age then.
bool MRVAgedWaitsHere(TMRVStatementAge &age);

// For the lock manager of a multi-user file (Owner: the manager, so that its entries go with it).
// Publishes the thread's age for the slot (once per slot and scope), and whether it is firm.
void MRVPublishAge(const void *owner, TMRVDatabaseFile &file, Integer slot);
// Publishes that the slot waits for a table lock of the kind, until granted (MRVClearWaitMark) or the
// scope's end.
void MRVPublishWaitMark(const void *owner, TMRVDatabaseFile &file, Integer slot, Integer row,
                        TMRVLockType kind);
void MRVClearWaitMark(const void *owner, TMRVDatabaseFile &file, Integer slot, Integer row,
                      TMRVLockType kind);
// Forgets what the owner published (its file's handle goes with its locks).
void MRVForgetAgesOf(const void *owner);

// The age another slot's statement publishes on the file; false when it publishes none.
bool MRVAgeOf(TMRVDatabaseFile &file, Integer slot, TMRVStatementAge &age);

// A statement met at a lock wait: the slot, its age when it has one, and whether it is firm.
struct TMRVMetStatement {
    Integer Slot = -1;
    bool Aged = false;
    TMRVStatementAge Age = 0;
    bool Firm = false;
};
// The statement another slot runs on the file, as it shows itself.
TMRVMetStatement MRVStatementOf(TMRVDatabaseFile &file, Integer slot);

// The other slots whose statements wait on the file for a lock of the table that a lock of Kind
// would keep waiting, older than the thread's statement (age, slot): first come, they go first. Not
// those whose wait a lock of Held (what the slot already holds on the table) keeps out anyway.
std::vector<TMRVMetStatement> MRVOlderWaitersFor(TMRVDatabaseFile &file, Integer slot, TMRVStatementAge age,
                                                 Integer row, TMRVLockType kind,
                                                 const std::vector<TMRVLockType> &held);

// Whether Waiter publishes on the file a wait for a lock of the table that a lock of Held keeps out: it
// waits for the holder of Held.
bool MRVWaitsForWhatHeldKeepsOut(TMRVDatabaseFile &file, Integer waiter, Integer row,
                                 const std::vector<TMRVLockType> &held);

// What the thread's wait of age Age (slot Slot) does on meeting the holders: give way (true) when one
// of them is older, has no age or is firm (it cannot give way), and wait otherwise. The met statement is kept
// for MRVWaitForTheMetStatement.
bool MRVMeetingGivesWay(const void *owner, TMRVDatabaseFile &file, Integer slot, TMRVStatementAge age,
                        const std::vector<TMRVMetStatement> &holders);

// After a run that gave way, holding nothing: waits, outside the ordered locks, until the older
// statement it gave way to has ended (its slot publishes another age or none), up to the deadline on
// the monotonic clock; one pause of pauseMs when it gave way to a holder without an age.
void MRVWaitForTheMetStatement(UInt64 deadline, Cardinal pauseMs);
