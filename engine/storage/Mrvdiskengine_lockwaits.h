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
// session takes and gives up nothing, so what it holds stays so while it waits.
struct TMRVLockWait {
    Integer Slot = -1;
    Integer Key = -1; // the table's lock file, as the lock list keys it
    TMRVLockType Kind = ltIS;
    bool AllowSIRW = false;
    bool Record = false; // a record lock on RecordID, not a table lock of Kind
    TMRVPageItemID RecordID;
    std::vector<TMRVTableLock> Holds;
};

// Notes the session's wait on the file of the page manager for its scope. Refused() is true, with
// nothing noted, when the sessions of this process already waiting would, through one another, wait
// for this session: the caller then gives the lock up at once.
class TMRVLockWaitScope {
public:
    TMRVLockWaitScope(TMRVDiskPageManager *pageManager, TMRVLockWait wait);
    ~TMRVLockWaitScope();
    TMRVLockWaitScope(const TMRVLockWaitScope &) = delete;
    TMRVLockWaitScope &operator=(const TMRVLockWaitScope &) = delete;

    bool Refused() const { return FRefused; }

private:
    bool FRefused = false;
    bool FNoted = false;
    unsigned long long FDevice = 0, FInode = 0;
    Integer FSlot = -1;
};
