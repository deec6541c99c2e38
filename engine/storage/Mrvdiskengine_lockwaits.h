// The waits of this process's sessions for table and record locks of multi-user files. Each session
// on such a file has a lock manager of its own and sees the others only through the file's byte
// locks, which tell it that it waits but not for whom; the book below lets a session that begins to
// wait see whether a session it waits for already waits for it in turn. Of two such sessions the
// later gives way at once, as a single-user file's writers do (docs/threads.md), instead of both
// waiting out the whole lock wait.
#pragma once

#include <vector>

#include "Mrvdiskengine_locks.h"
#include "Mrvdiskengine_statementage.h"

// What one session waits for on a file, and what it holds there as it begins to wait: a waiting
// session takes and gives up nothing, so what it holds stays so while it waits. What it holds on the
// process's other files is added by the book from the lock managers that serve the same session.
struct TMRVLockWait {
    const TMRVDatabaseTableLockManager *Manager = nullptr; // that keeps the session's locks on the file
    Integer Slot = -1;
    Integer Key = -1; // the table's lock file, as the lock list keys it
    TMRVLockType Kind = ltIS;
    bool AllowSIRW = false;
    bool Record = false; // a record lock on RecordID, not a table lock of Kind
    TMRVPageItemID RecordID;
    std::vector<TMRVTableLock> Holds;
};

// Notes the session's wait on the file of the page manager for its scope. When the sessions of this
// process already waiting would, through one another, wait for this session, the later to wait gives
// way: this one (Refused() is true, with nothing noted), or, when it may not give way (a commit's
// upgrade of its locks, which keeps its transaction's changes), the session it waits for, whose next
// look at Refused() answers true. The caller then gives the lock up at once.
class TMRVLockWaitScope {
public:
    TMRVLockWaitScope(TMRVDiskPageManager *pageManager, TMRVLockWait wait, bool mayGiveWay = true);
    ~TMRVLockWaitScope();
    TMRVLockWaitScope(const TMRVLockWaitScope &) = delete;
    TMRVLockWaitScope &operator=(const TMRVLockWaitScope &) = delete;

    bool Refused() const;

private:
    bool FRefused = false;
    bool FNoted = false;
    unsigned long long FDevice = 0, FInode = 0;
    Integer FSlot = -1;
};

// A run of a statement outside a transaction that can give back every lock it holds and run again (a
// change statement on a multi-user file that holds its target's write lock while it reads other
// tables) runs inside this scope. Its lock waits then take part in the order of statement ages
// (Mrvdiskengine_statementage.h): a wait that meets an older statement, or a holder that has no age
// and so cannot give way, gives way, refused, and GaveWay() says so; the run gives everything back and
// runs again once that statement has ended. A wait that meets only younger statements waits: they give
// way to it. A wait cycle the book of the process finds gives way too.
class TMRVGiveWayScope {
public:
    explicit TMRVGiveWayScope(bool on);
    ~TMRVGiveWayScope();
    TMRVGiveWayScope(const TMRVGiveWayScope &) = delete;
    TMRVGiveWayScope &operator=(const TMRVGiveWayScope &) = delete;

    bool GaveWay() const;

private:
    bool FOn;
    TMRVAgedWaitsScope FAged;
};

// The lock managers of multi-user files that serve one session component of this process (a
// multi-user file's database data serves one), by that session's name, so that a wait sees what its
// session holds on every file: two sessions that each hold one file's table and wait for the other's
// form a cycle the book finds. Noted when the file is open, forgotten when the manager goes.
void MRVNoteLockManagerUser(TMRVDatabaseTableLockManager *manager, const AnsiString &sessionName);
void MRVForgetLockManager(const TMRVDatabaseTableLockManager *manager);

// For the lock manager's waits: whether the calling thread's wait may give way (inside a
// TMRVGiveWayScope), and noting that it gave way.
bool MRVWaitMayGiveWay();
void MRVNoteGaveWay();
// Whether a wait of the thread's run has given way: a loop of the run that tries again after a refusal
// (its lock passes, its attempts) stops then, so that the run gives everything back at once.
bool MRVRunGaveWay();
