// The waits of this process's sessions for table and record locks of multi-user files. Each session
// on such a file has a lock manager of its own and sees the others only through the file's byte
// locks, which tell it that it waits but not for whom; the book below lets a session that begins to
// wait see whether a session it waits for already waits for it in turn. Of two such sessions the
// later gives way at once, as a single-user file's writers do (docs/threads.md), instead of both
// waiting out the whole lock wait.
#pragma once

#include <vector>

#include "Mrvdiskengine_locks.h"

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

// A statement outside a transaction that can give back every lock it holds and run again (an
// INSERT … SELECT on a multi-user file, which holds its target's write lock while it reads other
// tables) runs inside this scope. A lock wait of its thread then gives way, refused, once it has
// been refused GiveWayTries times or once the book finds a wait cycle, and GaveWay() says so: the
// statement gives everything back and runs again after a pause, so that two statements of two
// processes that hold what the other reads never wait for each other for good. A senior statement
// (one that gave way often, and holds its file's senior turn: Mrvdiskengine_writerturns.h) gives way
// only after SeniorGiveWayTries refusals, and a wait cycle the book finds makes the other give way
// when it may, so it wins its next meeting with statements that still give way.
class TMRVGiveWayScope {
public:
    static constexpr Integer GiveWayTries = 10;
    // A senior statement's waits give way too, but only after these: the statement it waits for may
    // be in a wait that cannot give way (its open of a source before it knows it may), and the two
    // would otherwise hold each other for their whole lock waits.
    static constexpr Integer SeniorGiveWayTries = 4 * GiveWayTries;

    explicit TMRVGiveWayScope(bool on, bool senior = false);
    ~TMRVGiveWayScope();
    TMRVGiveWayScope(const TMRVGiveWayScope &) = delete;
    TMRVGiveWayScope &operator=(const TMRVGiveWayScope &) = delete;

    bool GaveWay() const;

private:
    bool FOn;
};

// The lock managers of multi-user files that serve one session component of this process (a
// multi-user file's database data serves one), by that session's name, so that a wait sees what its
// session holds on every file: two sessions that each hold one file's table and wait for the other's
// form a cycle the book finds. Noted when the file is open, forgotten when the manager goes.
void MRVNoteLockManagerUser(TMRVDatabaseTableLockManager *manager, const AnsiString &sessionName);
void MRVForgetLockManager(const TMRVDatabaseTableLockManager *manager);

// For the lock manager's waits: whether the calling thread's wait, refused Tries times so far, gives
// way now (noted for the scope).
bool MRVWaitGivesWay(Integer refusedTries);
