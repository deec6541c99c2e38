// Table and record locks. TMRVTableLocksFile maps lock kinds and record locks of each session slot to
// bytes of a table's lock file; TMRVDatabaseTableLockManager keeps the process's book of the locks
// its sessions hold, takes physical byte locks only when no stronger lock of the session covers them,
// and retries with randomised sleeps, leaving its critical section around every sleep.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Mrvdiskengine_internalfiles.h"
#include "Mrvtypes.h"
#include "Rtltypes.h"
#include "Syncobjs.h"

struct TMRVMetStatement;

class TMRVDiskPageManager;

enum TMRVLockType : Byte { ltIS = 0, ltS = 1, ltSIRW = 2, ltXIRW = 3, ltRW = 4, ltU = 5, ltX = 6 };

// Row: the kind another session holds; column: the kind asked for.
extern const bool LocksCompatible[7][7];
// Whether a is at least as strong as b: everything compatible with a is compatible with b.
bool IsLockStronger(TMRVLockType a, TMRVLockType b);

class TMRVTableLocksFile {
public:
    explicit TMRVTableLocksFile(TMRVDiskPageManager *pageManager);

    Integer CreateFile(Integer slotCount);
    void OpenFile(Integer startPageNo);
    void CloseFile() { File.reset(); }
    void DeleteFile();
    Integer GetStartPageNo() const;

    Integer GetTableLockByteNo(Integer slot, TMRVLockType kind) const { return kind * SlotCount + slot; }
    Integer GetRecordLockByteNo(Integer slot) const { return 5 * SlotCount + slot; }
    Integer GetRecordLockRecordIDByteNo(Integer slot) const { return 6 * SlotCount + 6 * slot; }

    bool LockFile();
    bool UnlockFile();
    bool LockTable(Integer slot, TMRVLockType kind);
    bool UnlockTable(Integer slot, TMRVLockType kind);
    bool IsTableLockedByAnyOtherSession(Integer slot, TMRVLockType kind);
    bool IsTableLockAllowed(Integer slot, TMRVLockType kind, bool allowSIRW);
    bool LockRecord(Integer slot, const TMRVPageItemID &recordID);
    bool UnlockRecord(Integer slot, const TMRVPageItemID &recordID);
    // Releases the byte locks at the listed positions together.
    bool ReleaseBytes(const std::vector<Integer> &positions);
    // Stores the identity of the record the slot locks (its own bytes; no lock needed).
    void WriteRecordID(Integer slot, const TMRVPageItemID &recordID);
    bool IsRecordLockedByAnyOtherSession(Integer slot, const TMRVPageItemID &recordID);
    // The other slot that locks the record, or -1.
    Integer RecordHolder(Integer slot, const TMRVPageItemID &recordID);
    // The other slots whose bytes keep a lock of Kind from the slot now (asked of the system, so only
    // a moment's answer): the statements a refused lock meets.
    std::vector<Integer> SlotsInTheWay(Integer slot, TMRVLockType kind, bool allowSIRW);

    TMRVDiskPageManager *PageManager;
    std::unique_ptr<TMRVInternalDBDirectAccessFile> File;
    Integer SlotCount = 0;

private:
    void CheckAttached(Integer errorCode) const;
    bool IsRowLockedByOthers(Integer row, Integer slot);
    // Reads or writes the 6 identity bytes of a slot's record lock.
    void MoveRecordID(Byte *readTo, const Byte *writeFrom, Integer slot);
};

struct TMRVTableLock {
    TMRVLockType LockType = ltIS;
    Integer TableKey = -1; // start page of the table's lock file
    Integer Count = 0;
    bool Physical = false;
    bool AllowSIRW = false;
    TMRVPageItemID RecordID{}; // of a record lock (ltU)
};

class TMRVTableLockList {
public:
    bool FindLock(TMRVLockType kind, Integer key, Integer &index) const;
    bool FindLock(TMRVLockType kind, Integer key, bool allowSIRW, Integer &index) const;
    bool LockExists(TMRVLockType kind, Integer key) const;
    bool LockExists(TMRVLockType kind, Integer key, bool allowSIRW) const;
    void AddLock(TMRVLockType kind, Integer key, bool physical, bool allowSIRW);
    // A record lock (ltU) on the record, noted with its identity.
    void AddRecordLock(Integer key, bool physical, bool allowSIRW, const TMRVPageItemID &recordID);
    void RemoveLock(TMRVLockType kind, Integer key, bool &wasPhysical, bool force);
    bool StrongerLockExists(TMRVLockType kind, Integer key) const;
    // Whether the list holds nothing on the table but its open (ltIS).
    bool HoldsOnlyOpen(Integer key) const;
    void SetPhysicalLock(Integer index) { Locks[index].Physical = true; }
    bool IsWeakerNonPhysicalLock(Integer index, TMRVLockType kind) const;
    // 20201 while the list still holds locks.
    void CheckEmpty() const;

    std::vector<TMRVTableLock> Locks;
};

class TMRVDatabaseTableLockManager {
public:
    TMRVDatabaseTableLockManager(Integer slotCount, TMRVDiskPageManager *pageManager);
    ~TMRVDatabaseTableLockManager();
    TMRVDatabaseTableLockManager(const TMRVDatabaseTableLockManager &) = delete;
    TMRVDatabaseTableLockManager &operator=(const TMRVDatabaseTableLockManager &) = delete;

    // The session component of this process whose locks the manager keeps (a multi-user file's
    // database data serves one): the process's book of lock waits then counts them as that session's
    // when one of its waits on another file looks for a cycle (Mrvdiskengine_lockwaits.h).
    void NoteUser(const AnsiString &sessionName);
    // A copy of every slot's locks, when the manager's lock can be had at once (it is never waited
    // for: the caller may hold another manager's); false, with nothing copied, otherwise.
    bool TryCopyLocks(std::vector<TMRVTableLock> &into);

    void Lock() { FSection.Enter(); }
    void Unlock() { FSection.Leave(); }

    // shortRead: a read lock (ltS) for a read that fetches few pages and runs no long work meanwhile.
    // Such a lock of a slot that holds nothing else on the table but its open is the lock file's
    // mutex kept after the test, not a byte: every process tests and takes table bytes only while it
    // holds the mutex, so none can tell the two apart, and the read costs one system call to end
    // instead of three. It takes its byte and gives the mutex up at the next lock call of this process
    // (on any table: a process never waits on a lock while it keeps a mutex) or once the read has
    // fetched TMRVDiskPageManager::MutexReadPages pages.
    // MarkRow: the row of the table's wait marks (MRVWaitMarkRow of its name) when the session is in no
    // transaction, so that a statement of its thread takes part in the order of statement ages
    // (Mrvdiskengine_statementage.h) when it waits; -1 for none.
    bool LockTable(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file, Integer tries, Integer delay,
                   bool inLock, bool allowSIRW, bool shortRead = false, Integer markRow = -1);
    bool UnlockTable(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file, bool ignoreMissing,
                     bool force);
    // The other slots that hold a lock of the table in the way of Kind and wait, as their wait marks
    // show (Mrvdiskengine_statementage.h), for a lock that the slot's own locks there keep out: each
    // waits for the other.
    std::vector<Integer> HoldersWaitingForSlot(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file,
                                               Integer markRow);
    // Aged: the session is in no transaction, so that a statement of its thread takes part in the order
    // of statement ages when it waits.
    bool LockRecord(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID &recordID, Integer tries,
                    Integer delay, bool aged = false);
    bool UnlockRecord(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID &recordID);
    // An edit's locks in one step: ltSIRW (allowing other write intents), ltS and the record lock,
    // taken under one hold of the lock file's mutex after one test of the other slots' bytes. One try,
    // all or nothing: false, with nothing taken, when the slot holds any lock on the table but ltIS or
    // when another slot holds a write intent, a write lock or any record lock there (the caller then
    // takes the locks one by one, with their retries). The read lock, for the edit's re-read of the
    // record, is kept as the mutex, as LockTable keeps a read lock.
    bool TryLockForEdit(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID &recordID);
    // A delete's locks in one step, as TryLockForEdit takes an edit's: ltRW and the record lock; false,
    // with nothing taken, when the slot holds any lock on the table but ltIS or when another slot
    // holds a read lock, a write intent, a write lock or any record lock there.
    bool TryLockForDelete(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID &recordID);
    // The end of a change: the record lock (when recordID is given) and the table locks of kinds go
    // in as few system calls as the process's other locks allow, when each of them gives up its own
    // byte and no weaker lock of the session has to take one; else false, with nothing released (the
    // caller then releases them one by one).
    bool ReleaseAfterChange(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID *recordID,
                            std::initializer_list<TMRVLockType> kinds);
    bool AddRWLocksBeforeCommit(Integer slot);
    bool ClearTransactionLocks(Integer slot);
    bool AddSIRWLocksToULocks(Integer slot);

    TMRVTableLockList &GetLockList(Integer slot);
    // 20201 when any slot still holds locks.
    void CheckNoLocks() const;

    std::vector<std::unique_ptr<TMRVTableLockList>> LockLists; // per slot; none until the slot locks
    Integer SlotCount;
    TMRVDiskPageManager *PageManager;

private:
    // A refused lock of a run that may give way: whether it gives way to a statement it meets (the
    // slots in the way, and Met: older statements that wait for the table, or a holder of the table
    // alone).
    bool MeetingGivesWay(Integer slot, Cardinal age, TMRVTableLocksFile *file, TMRVLockType kind,
                         bool allowSIRW, std::vector<TMRVMetStatement> met);
    bool HoldsMutex(Integer slot, Integer key);
    // Keeps the lock file's mutex, which the caller holds after its test, as the slot's read lock.
    void KeepMutexRead(Integer slot, TMRVTableLocksFile *file);
    // Gives up the slot's read lock when it is kept as the mutex: true then, with released telling
    // whether the unlock succeeded; else false, with nothing done.
    bool ReleaseMutexRead(Integer slot, TMRVTableLocksFile *file, bool force, bool &released);
    // Table locks of kinds and the record lock under one hold of the lock file's mutex after tests of
    // the other slots' bytes in the row runs given (first and last kind of each).
    bool TryLockWithRecord(Integer slot, TMRVTableLocksFile *file, const TMRVPageItemID &recordID,
                           std::initializer_list<TMRVLockType> kinds,
                           std::initializer_list<std::pair<Integer, Integer>> rows, bool readViaMutex);
    bool ReleaseByte(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file);
    bool SetPhysicalLockForWeakerLocks(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file);
    // Whether a lock of the session on the table, weaker than kind, has no byte of its own yet.
    bool CoversWeakerNonPhysicalLock(Integer slot, TMRVLockType kind, Integer key);
    TCriticalSection FSection;
};
