// Validity of cached pages between processes: per session and table, the table locks held and the
// table state under which the session works, so that a page validated under the same state while
// the table is locked need not be compared with the disk again, nor a page compared with it once
// since the session locked the table against changes. The notes outlive the lock while the
// database header's change counter shows that no change was applied since: every writer of the
// file moves it at the end of each apply, so the same counter at the next lock means that nobody
// changed the pages the notes vouch for meanwhile. A page's stamp names the table and the period of
// the notes it was made under, and counts in no other: the table state alone cannot tell an
// emptied and refilled table, or one dropped and made anew, from the one the page was read from.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "Rtltypes.h"

class TMRVDTPCTableInfo {
public:
    explicit TMRVDTPCTableInfo(Integer tableID) : TableID(tableID), Period(NewPeriod()) {}

    // The notes end: a new period begins, in which no stamp of an earlier one counts.
    void Clear() {
        MostUpdatedLoaded = false;
        TableState = -1;
        PagesSyncedUnderLock.clear();
        Period = NewPeriod();
    }
    // changeCounter: the header's change counter read once the lock is held (-1: unknown). The
    // first lock keeps the notes of the last locked period only when the counter is the one they
    // were made under.
    void TableIsSLocked(Integer changeCounter);
    void TableIsRWLocked(Integer changeCounter);
    void TableIsSUnlocked();
    void TableIsRWUnlocked();
    bool IsTableLockedFromModification() const { return SLockCount + RWLockCount > 0; }
    bool GetIsMostUpdatedLoaded() const { return MostUpdatedLoaded; }
    void SetIsMostUpdatedLoaded(Integer state);
    // Whether the page was compared with the file since the table was locked against changes: no
    // other process can change it before the lock goes.
    bool WasPageSyncedUnderLock(Integer pageNo) const;
    void NotePageSyncedUnderLock(Integer pageNo);

    Integer TableID;
    Integer SLockCount = 0;
    Integer RWLockCount = 0;
    bool MostUpdatedLoaded = false;
    Integer TableState = -1;
    // The pages read before the counters were loaded (the counters' own file): the table state
    // cannot vouch for them yet.
    std::vector<Integer> PagesSyncedUnderLock;
    // The header's change counter under which the notes hold; -1 when they hold no longer than the
    // lock.
    Integer ChangeCounter = -1;
    // The period of these notes, unique in the process (never 0): from the notes' start to the next
    // Clear, while the change counter stands or moves only by this session's own applies.
    UInt64 Period;

private:
    void FirstLock(Integer changeCounter);
    static UInt64 NewPeriod();
};

class TMRVDTPCSessionInfo {
public:
    TMRVDTPCTableInfo *GetTableInfo(Integer tableID);
    void BeginWorkWithTable(Integer tableID) { WorkTables.push_back(tableID); }
    void EndWorkWithTable(Integer tableID);
    // The table worked on now while this session locks it against changes, else nullptr (also while
    // the reads of no table's work are on top: TMRVReadsOfNoWorkTable).
    TMRVDTPCTableInfo *GetLockedWorkTable();
    // The entry of WorkTables that stands for reads no table's lock vouches for.
    static constexpr Integer NoWorkTable = INT32_MIN;

    std::vector<std::unique_ptr<TMRVDTPCTableInfo>> Tables;
    std::vector<Integer> WorkTables; // a stack: the last one is the table worked on now
    // The tables whose counters the session saved since its last apply (every change of a table
    // saves them), a cancelled change's included until the next apply.
    std::vector<Integer> ChangedTables;
};

class TMRVDiskTablePagesCacheManager {
public:
    // The entry of a session (index SessionID + 2), created on first use.
    TMRVDTPCSessionInfo *GetSessionInfo(Integer sessionID);

    void TableIsSLocked(Integer sessionID, Integer tableID);
    void TableIsSUnlocked(Integer sessionID, Integer tableID);
    // works: the table is worked on for as long as this write lock is held (a post or delete: what it
    // reads and writes are the table's own pages), so that its pages are validated once under it.
    void TableIsRWLocked(Integer sessionID, Integer tableID, bool works = false);
    void TableIsRWUnlocked(Integer sessionID, Integer tableID, bool works = false);
    bool GetIsMostUpdatedLoaded(Integer sessionID, Integer tableID);
    void SetIsMostUpdatedLoaded(Integer sessionID, Integer tableID, Integer state);
    void BeginWorkWithTable(Integer sessionID, Integer tableID);
    void EndWorkWithTable(Integer sessionID, Integer tableID);
    TMRVDTPCTableInfo *GetLockedWorkTable(Integer sessionID);
    // Around an apply of the session's own changes, made under the header lock with the counter at
    // `before`: the notes made under that counter are withdrawn while the pages are written, and
    // take the counter the apply leaves (`after`) once it succeeded.
    void BeginOwnApply(Integer sessionID, Integer before);
    void OwnApplyDone(Integer sessionID, Integer after);
    // The session saved the table's counters: its pages are among those the next apply writes.
    void NoteTableChanged(Integer sessionID, Integer tableID);
    // After OwnApplyDone: the notes the pages that apply wrote are current under, when they are one
    // table's: the session locks exactly one table for writing, changed no other table (a table
    // emptied in a transaction takes no write lock) and that table's notes outlived the apply (no
    // other writer came between). The written pages need no comparison with the file until the notes
    // go. Nullptr when they cannot be vouched for. Either way the changed tables are forgotten.
    TMRVDTPCTableInfo *OwnWrittenPagesTable(Integer sessionID);

    std::vector<std::unique_ptr<TMRVDTPCSessionInfo>> Sessions;
    // Reads the header's change counter from the file (-1 when it cannot); empty: notes end with
    // their lock.
    std::function<Integer()> ReadChangeCounter;

private:
    Integer ChangeCounterNow() { return ReadChangeCounter ? ReadChangeCounter() : -1; }
    // The notes withdrawn by BeginOwnApply: session, table.
    std::vector<std::pair<Integer, Integer>> ApplyingNotes;
};

// Works with a table for one scope when the session locks it against changes (else does nothing), so
// that the table's pages read meanwhile are compared with the file once under the lock.
class TMRVLockedTableWork {
public:
    TMRVLockedTableWork(TMRVDiskTablePagesCacheManager *cache, Integer sessionID, Integer tableID);
    ~TMRVLockedTableWork() { End(); }
    // The work ends before the scope does (before the changes go to the file).
    void End();
    TMRVLockedTableWork(const TMRVLockedTableWork &) = delete;
    TMRVLockedTableWork &operator=(const TMRVLockedTableWork &) = delete;

private:
    TMRVDTPCSessionInfo *Session = nullptr;
    Integer TableID;
};

// Reads that no table's lock may vouch for, for one scope: an open's reads of a table's definitions
// (the table list, the table's files, its stored definitions) made while the session works on
// another table. That table's lock keeps other writers out of its own pages only: under it another
// session may have changed the definitions of the table being opened, so every page read meanwhile
// is compared with the file, and none is stamped with that table's notes. A table worked on inside
// the scope (the opened table's own locked reads) vouches for its own pages as before.
class TMRVReadsOfNoWorkTable {
public:
    TMRVReadsOfNoWorkTable(TMRVDiskTablePagesCacheManager *cache, Integer sessionID);
    ~TMRVReadsOfNoWorkTable();
    TMRVReadsOfNoWorkTable(const TMRVReadsOfNoWorkTable &) = delete;
    TMRVReadsOfNoWorkTable &operator=(const TMRVReadsOfNoWorkTable &) = delete;

private:
    TMRVDTPCSessionInfo *Session = nullptr;
};
