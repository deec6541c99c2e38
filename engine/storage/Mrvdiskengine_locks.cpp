// Table lock files and the table-lock manager. Test-and-lock steps of all processes on one table are
// serialised by the lock file's mutex byte; the manager never waits while holding either its
// critical section (unless the caller holds it) or a mutex, and always releases a mutex before an
// error leaves.
#include "Mrvdiskengine_locks.h"

#include <algorithm>
#include <optional>

#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_lockwaits.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"

const bool LocksCompatible[7][7] = {
    // ltIS   ltS    ltSIRW ltXIRW ltRW   ltU    ltX
    {true, true, true, true, true, true, false},       // ltIS
    {true, true, true, true, false, true, false},      // ltS
    {true, true, true, false, true, true, false},      // ltSIRW
    {true, true, false, false, false, true, false},    // ltXIRW
    {true, false, true, false, false, true, false},    // ltRW
    {true, true, true, true, true, true, false},       // ltU
    {false, false, false, false, false, false, false}, // ltX
};

namespace {

// The kinds of table lock the slot's list holds on the table.
std::vector<TMRVLockType> HeldKinds(const TMRVTableLockList &list, Integer key) {
    std::vector<TMRVLockType> kinds;
    for (const TMRVTableLock &lock : list.Locks)
        if (lock.TableKey == key && lock.LockType != ltU)
            kinds.push_back(lock.LockType);
    return kinds;
}

} // namespace

bool IsLockStronger(TMRVLockType a, TMRVLockType b) {
    for (int k = 0; k < 7; ++k)
        if (LocksCompatible[a][k] && !LocksCompatible[b][k])
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TMRVTableLocksFile

TMRVTableLocksFile::TMRVTableLocksFile(TMRVDiskPageManager *pageManager) : PageManager(pageManager) {}

void TMRVTableLocksFile::CheckAttached(Integer errorCode) const {
    if (!File)
        throw EMRVException(errorCode, "Nil pointer occured");
}

Integer TMRVTableLocksFile::CreateFile(Integer slotCount) {
    SlotCount = slotCount;
    File = std::make_unique<TMRVInternalDBDirectAccessFile>(PageManager, ptTableLocks);
    return File->CreateFile(12 * slotCount);
}

void TMRVTableLocksFile::OpenFile(Integer startPageNo) {
    auto file = std::make_unique<TMRVInternalDBDirectAccessFile>(PageManager, ptTableLocks);
    file->OpenFile(startPageNo);
    SlotCount = file->GetSize() / 12;
    File = std::move(file);
}

void TMRVTableLocksFile::DeleteFile() {
    CheckAttached(10483);
    File->DeleteFile(-1);
    File.reset();
}

Integer TMRVTableLocksFile::GetStartPageNo() const {
    CheckAttached(10483);
    return File->StartPageNo;
}

bool TMRVTableLocksFile::LockFile() {
    CheckAttached(10489);
    return File->LockFile();
}

bool TMRVTableLocksFile::UnlockFile() {
    CheckAttached(10494);
    return File->UnlockFile();
}

bool TMRVTableLocksFile::LockTable(Integer slot, TMRVLockType kind) {
    CheckAttached(10489);
    if (slot < 0 || slot >= SlotCount)
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    if (kind == ltX)
        return false;
    return File->LockByte(GetTableLockByteNo(slot, kind));
}

bool TMRVTableLocksFile::UnlockTable(Integer slot, TMRVLockType kind) {
    CheckAttached(10494);
    if (kind == ltX || slot < 0 || slot >= SlotCount)
        return false;
    return File->UnlockByte(GetTableLockByteNo(slot, kind));
}

bool TMRVTableLocksFile::IsRowLockedByOthers(Integer row, Integer slot) {
    // Every process tests and takes these bytes only while it holds the file's mutex: a test lock
    // could never be seen, so the system is asked instead.
    const Integer base = row * SlotCount;
    return File->IsRegionLocked(base, slot, true) ||
           File->IsRegionLocked(base + slot + 1, SlotCount - slot - 1, true);
}

bool TMRVTableLocksFile::IsTableLockedByAnyOtherSession(Integer slot, TMRVLockType kind) {
    CheckAttached(10490);
    if (kind == ltX)
        return false;
    if (slot < 0 || slot >= SlotCount)
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    return IsRowLockedByOthers(kind, slot);
}

bool TMRVTableLocksFile::IsTableLockAllowed(Integer slot, TMRVLockType kind, bool allowSIRW) {
    CheckAttached(10490);
    // The other slots' bytes of every refusing kind, as ranges in file order. The slots after this one
    // in a row and the slots before it in the next row are neighbours, so two refusing kinds of
    // neighbouring rows are asked in one test: the same bytes, fewer system calls. The session's own
    // byte of the kind it asks for may join two ranges: nobody holds it (the session does not, or it
    // would only count its lock up, and no other session has its slot).
    struct TRange {
        Integer Position, Count;
    };
    TRange ranges[2 * ltX];
    Integer count = 0;
    const Integer ownByte = GetTableLockByteNo(slot, kind);
    const auto add = [&](Integer position, Integer length) {
        if (length <= 0)
            return;
        if (count > 0) {
            TRange &last = ranges[count - 1];
            const Integer end = last.Position + last.Count;
            if (end == position || (end == ownByte && position == ownByte + 1)) {
                last.Count = position + length - last.Position;
                return;
            }
        }
        ranges[count++] = {position, length};
    };
    // ltX has no byte of its own: its holder keeps the mutex, which the caller holds now.
    for (int held = ltIS; held < ltX; ++held) {
        if (LocksCompatible[held][kind])
            continue;
        if (allowSIRW && kind == ltXIRW && held == ltSIRW)
            continue;
        if (slot < 0 || slot >= SlotCount)
            throw EMRVException(20200, "Cannot set table lock. Try to repair database or to increase number "
                                       "of allowed connections");
        const Integer base = held * SlotCount;
        add(base, slot);
        add(base + slot + 1, SlotCount - slot - 1);
    }
    // Every process tests and takes these bytes only while it holds the file's mutex: a test lock
    // could never be seen, so the system is asked instead. Ranges apart are first asked in one test
    // of the bytes from the first to the last: mostly nobody holds any of them, and a lock found
    // there may lie between the ranges, so only then is each range asked on its own. This slot's own
    // bytes there (an edit's write intent among the rows of a write lock) are no obstacle to it and
    // are passed over; any other lock of this process counts.
    if (count > 1) {
        const TRange &last = ranges[count - 1];
        // The slot's bytes of every row, its record lock's (the row of ltU) included.
        std::vector<Integer> own;
        for (Integer row = ltIS; row <= ltU; ++row)
            own.push_back(GetTableLockByteNo(slot, TMRVLockType(row)));
        if (!File->IsRegionLockedPassing(ranges[0].Position, last.Position + last.Count - ranges[0].Position,
                                         own))
            return true;
    }
    for (Integer i = 0; i < count; ++i)
        if (File->IsRegionLocked(ranges[i].Position, ranges[i].Count, true))
            return false;
    return true;
}

bool TMRVTableLocksFile::LockRecord(Integer slot, const TMRVPageItemID &recordID) {
    CheckAttached(10491);
    if (slot < 0 || slot >= SlotCount)
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    if (!File->LockByte(GetRecordLockByteNo(slot)))
        return false;
    try {
        WriteRecordID(slot, recordID);
    } catch (...) {
        File->UnlockByte(GetRecordLockByteNo(slot));
        throw;
    }
    return true;
}

void TMRVTableLocksFile::WriteRecordID(Integer slot, const TMRVPageItemID &recordID) {
    CheckAttached(10491);
    if (slot < 0 || slot >= SlotCount)
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    Byte id[MRVPageItemIDSize];
    MRVWritePageItemID(id, recordID);
    MoveRecordID(nullptr, id, slot);
}

// The identity bytes lie where the file's page list, read when it was attached, puts them: the file
// keeps its pages while its table is open (dropping the table needs its exclusive lock), so neither
// its size nor its chain is read again for each record lock.
void TMRVTableLocksFile::MoveRecordID(Byte *readTo, const Byte *writeFrom, Integer slot) {
    Integer position = GetRecordLockRecordIDByteNo(slot);
    Integer done = 0;
    while (done < static_cast<Integer>(MRVPageItemIDSize)) {
        Integer pageNo, offset;
        File->InternalSeek(position, pageNo, offset);
        const Integer piece =
            std::min<Integer>(PageManager->PageSize - offset, static_cast<Integer>(MRVPageItemIDSize) - done);
        if (readTo) {
            PageManager->ReadPageRegion(readTo + done, pageNo, offset, piece);
        } else {
            // A multi-user session writes its record lock's identity at every edit and delete: the
            // bytes go through a mapping of their own, as the header's do.
            if (PageManager->MultiUser)
                PageManager->GetDatabaseFile()->AddRegionView(PageManager->GetPageOffset(pageNo) + offset,
                                                              piece);
            PageManager->WritePageRegion(writeFrom + done, pageNo, offset, piece);
        }
        done += piece;
        position += piece;
    }
}

bool TMRVTableLocksFile::ReleaseBytes(const std::vector<Integer> &positions) {
    CheckAttached(10494);
    return File->UnlockBytes(positions);
}

bool TMRVTableLocksFile::UnlockRecord(Integer slot, const TMRVPageItemID &) {
    CheckAttached(10492);
    if (slot < 0 || slot >= SlotCount)
        return false;
    return File->UnlockByte(GetRecordLockByteNo(slot));
}

bool TMRVTableLocksFile::IsRecordLockedByAnyOtherSession(Integer slot, const TMRVPageItemID &recordID) {
    return RecordHolder(slot, recordID) >= 0;
}

Integer TMRVTableLocksFile::RecordHolder(Integer slot, const TMRVPageItemID &recordID) {
    CheckAttached(10493);
    if (slot < 0 || slot >= SlotCount)
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    if (!IsRowLockedByOthers(5, slot))
        return -1;
    for (Integer other = 0; other < SlotCount; ++other) {
        if (other == slot || !File->IsByteLocked(GetRecordLockByteNo(other)))
            continue;
        Byte id[MRVPageItemIDSize];
        MoveRecordID(id, nullptr, other);
        if (MRVReadPageItemID(id) == recordID)
            return other;
    }
    return -1;
}

std::vector<Integer> TMRVTableLocksFile::SlotsInTheWay(Integer slot, TMRVLockType kind, bool allowSIRW) {
    CheckAttached(10490);
    std::vector<Integer> slots;
    for (int held = ltIS; held < ltX; ++held) {
        if (LocksCompatible[held][kind] || (allowSIRW && kind == ltXIRW && held == ltSIRW))
            continue;
        const Integer base = held * SlotCount;
        const Integer end = base + SlotCount;
        for (Integer from = base; from < end;) {
            const Integer found = File->FindOtherLock(from, end - from);
            if (found < 0 || found >= end)
                break;
            if (found - base != slot && std::find(slots.begin(), slots.end(), found - base) == slots.end())
                slots.push_back(found - base);
            from = found + 1;
        }
    }
    return slots;
}

// ---------------------------------------------------------------------------------------------
// TMRVTableLockList

bool TMRVTableLockList::FindLock(TMRVLockType kind, Integer key, Integer &index) const {
    for (std::size_t i = 0; i < Locks.size(); ++i)
        if (Locks[i].LockType == kind && Locks[i].TableKey == key) {
            index = static_cast<Integer>(i);
            return true;
        }
    return false;
}

bool TMRVTableLockList::FindLock(TMRVLockType kind, Integer key, bool allowSIRW, Integer &index) const {
    for (std::size_t i = 0; i < Locks.size(); ++i)
        if (Locks[i].LockType == kind && Locks[i].TableKey == key && Locks[i].AllowSIRW == allowSIRW) {
            index = static_cast<Integer>(i);
            return true;
        }
    return false;
}

bool TMRVTableLockList::LockExists(TMRVLockType kind, Integer key) const {
    Integer index;
    return FindLock(kind, key, index);
}

bool TMRVTableLockList::LockExists(TMRVLockType kind, Integer key, bool allowSIRW) const {
    Integer index;
    return FindLock(kind, key, allowSIRW, index);
}

void TMRVTableLockList::AddLock(TMRVLockType kind, Integer key, bool physical, bool allowSIRW) {
    Integer index;
    if (FindLock(kind, key, index)) {
        ++Locks[index].Count;
        return;
    }
    Locks.push_back({kind, key, 1, physical, allowSIRW});
}

void TMRVTableLockList::AddRecordLock(Integer key, bool physical, bool allowSIRW,
                                      const TMRVPageItemID &recordID) {
    AddLock(ltU, key, physical, allowSIRW);
    Integer index;
    if (FindLock(ltU, key, index))
        Locks[index].RecordID = recordID;
}

void TMRVTableLockList::RemoveLock(TMRVLockType kind, Integer key, bool &wasPhysical, bool force) {
    Integer index;
    if (!FindLock(kind, key, index))
        throw EMRVException(20202, "Cannot remove table lock. Lock not found");
    wasPhysical = false;
    if (--Locks[index].Count <= 0 || force) {
        wasPhysical = Locks[index].Physical;
        Locks.erase(Locks.begin() + index);
    }
}

bool TMRVTableLockList::StrongerLockExists(TMRVLockType kind, Integer key) const {
    for (const auto &lock : Locks)
        if (lock.TableKey == key && lock.LockType != kind && IsLockStronger(lock.LockType, kind))
            return true;
    return false;
}

bool TMRVTableLockList::HoldsOnlyOpen(Integer key) const {
    for (const auto &lock : Locks)
        if (lock.TableKey == key && lock.LockType != ltIS)
            return false;
    return true;
}

bool TMRVTableLockList::IsWeakerNonPhysicalLock(Integer index, TMRVLockType kind) const {
    return IsLockStronger(kind, Locks[index].LockType) && !Locks[index].Physical;
}

void TMRVTableLockList::CheckEmpty() const {
    if (!Locks.empty())
        throw EMRVException(20201, "Some table locks still exist");
}

// ---------------------------------------------------------------------------------------------
// TMRVDatabaseTableLockManager

namespace {

// How often the thread holds a manager's critical section through the scopes below.
thread_local Integer SectionHolds = 0;

// Holds the manager's critical section for one operation (unless the caller already holds it) and
// leaves it around every sleep. A wait of the outermost scope sleeps outside the engine's ordered
// locks too (the session lock, the list of open databases, the database data's lock): the session it
// waits for may need them to end its work. A wait nested in a longer hold of the section (a commit's
// upgrades) keeps them, since they go before the section.
class TSectionScope {
public:
    TSectionScope(TCriticalSection &section, bool enter) : Section(section), Held(enter) {
        if (Held) {
            Section.Enter();
            ++SectionHolds;
        }
    }
    ~TSectionScope() {
        if (Held) {
            --SectionHolds;
            Section.Leave();
        }
    }
    void SleepOutside(Integer milliseconds) {
        const auto sleep = [milliseconds] {
            MRVStorageSleep(static_cast<Cardinal>(milliseconds < 0 ? 0 : milliseconds));
        };
        if (!Held) {
            sleep();
            return;
        }
        --SectionHolds;
        Section.Leave();
        if (SectionHolds == 0)
            MRVWaitOutsideLocks(sleep);
        else
            sleep();
        Section.Enter();
        ++SectionHolds;
    }

private:
    TCriticalSection &Section;
    bool Held;
};

Integer RandomisedDelay(Integer delay) {
    const Integer half = delay / 2;
    return half + MRVStorageRandom(half);
}

} // namespace

TMRVDatabaseTableLockManager::TMRVDatabaseTableLockManager(Integer slotCount,
                                                           TMRVDiskPageManager *pageManager)
    : SlotCount(slotCount), PageManager(pageManager) {
    // A slot's list is made when the slot first locks something: most slots of a file never do.
    LockLists.resize(static_cast<std::size_t>(std::max<Integer>(slotCount, 0)));
}

TMRVDatabaseTableLockManager::~TMRVDatabaseTableLockManager() {
    MRVForgetLockManager(this);
    MRVForgetAgesOf(this);
}

void TMRVDatabaseTableLockManager::NoteUser(const AnsiString &sessionName) {
    MRVNoteLockManagerUser(this, sessionName);
}

bool TMRVDatabaseTableLockManager::TryCopyLocks(std::vector<TMRVTableLock> &into) {
    if (!FSection.TryEnter())
        return false;
    for (const auto &list : LockLists)
        if (list)
            into.insert(into.end(), list->Locks.begin(), list->Locks.end());
    FSection.Leave();
    return true;
}

TMRVTableLockList &TMRVDatabaseTableLockManager::GetLockList(Integer slot) {
    if (slot < 0 || slot >= static_cast<Integer>(LockLists.size()))
        throw EMRVException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed "
                            "connections");
    std::unique_ptr<TMRVTableLockList> &list = LockLists[static_cast<std::size_t>(slot)];
    if (!list)
        list = std::make_unique<TMRVTableLockList>();
    return *list;
}

void TMRVDatabaseTableLockManager::CheckNoLocks() const {
    for (const auto &list : LockLists)
        if (list)
            list->CheckEmpty();
}

bool TMRVDatabaseTableLockManager::HoldsMutex(Integer slot, Integer key) {
    Integer index;
    return GetLockList(slot).FindLock(ltX, key, index) && GetLockList(slot).Locks[index].Physical;
}

void TMRVDatabaseTableLockManager::KeepMutexRead(Integer slot, TMRVTableLocksFile *file) {
    Integer pageNo, offset;
    file->File->InternalSeek(file->GetTableLockByteNo(slot, ltS), pageNo, offset);
    PageManager->MutexReads.push_back({slot, file->GetStartPageNo(), pageNo, offset});
    PageManager->MutexReadPageBudget = TMRVDiskPageManager::MutexReadPages;
}

bool TMRVDatabaseTableLockManager::ReleaseMutexRead(Integer slot, TMRVTableLocksFile *file, bool force,
                                                    bool &released) {
    std::vector<TMRVDiskPageManager::TMutexRead> &reads = PageManager->MutexReads;
    const Integer key = file->GetStartPageNo();
    const auto read = std::find_if(reads.begin(), reads.end(), [&](const TMRVDiskPageManager::TMutexRead &r) {
        return r.Slot == slot && r.MutexPageNo == key;
    });
    if (read == reads.end())
        return false;
    TMRVTableLockList &list = GetLockList(slot);
    bool wasPhysical = false;
    list.RemoveLock(ltS, key, wasPhysical, force);
    released = true;
    if (list.LockExists(ltS, key))
        return true;
    const TMRVDiskPageManager::TMutexRead kept = *read;
    reads.erase(read);
    if (reads.empty())
        PageManager->MutexReadPageBudget = 0;
    if (file->UnlockFile())
        return true;
    reads.push_back(kept);
    list.AddLock(ltS, key, true, true);
    released = false;
    return true;
}

bool TMRVDatabaseTableLockManager::LockTable(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file,
                                             Integer tries, Integer delay, bool inLock, bool allowSIRW,
                                             bool shortRead, Integer markRow) {
    if (PageManager->Exclusive)
        return true;
    TSectionScope scope(FSection, !inLock);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    Integer index;
    if (list.FindLock(kind, key, index)) {
        if (kind == ltSIRW)
            return false;
        ++list.Locks[index].Count;
        return true;
    }
    PageManager->SettleMutexReads();
    if (list.StrongerLockExists(kind, key)) {
        list.AddLock(kind, key, false, true);
        return true;
    }
    const bool viaMutex = shortRead && kind == ltS && list.HoldsOnlyOpen(key);
    // Noted from the first refused try on, so that a session this one waits for sees it.
    std::optional<TMRVLockWaitScope> waitNoted;
    TMRVStatementAge age = 0;
    // A commit's upgrade (inLock) keeps its transaction's changes: it takes no part in the order. Nor
    // does a single try of a run that may give way: its caller goes on without the lock.
    const bool aged =
        markRow >= 0 && !inLock && MRVAgedWaitsHere(age) && !(tries == 1 && MRVWaitMayGiveWay());
    TMRVDatabaseFile &dbFile = *PageManager->GetDatabaseFile();
    for (Integer round = 0; round < tries; ++round) {
        // First come, first served: an older statement that waits for the table goes first; a run
        // that may give way gives way to it, and a single try refuses itself (its caller lets go of
        // the table before it tries again: the wait for a target's write lock). A longer wait that
        // cannot give way does not stand back: it holds the table open, which may keep out a change
        // of definitions that the older statement waits behind. Nor does any wait for one that the
        // slot's own locks on the table keep out: standing back would not let it through.
        std::vector<TMRVMetStatement> olderWaiters;
        if (aged && (MRVWaitMayGiveWay() || tries == 1))
            olderWaiters = MRVOlderWaitersFor(dbFile, slot, age, markRow, kind, HeldKinds(list, key));
        const bool mutexHad = olderWaiters.empty() && file->LockFile();
        if (mutexHad) {
            bool granted = false;
            bool mutexHeld = true;
            try {
                if (file->IsTableLockAllowed(slot, kind, allowSIRW)) {
                    if (kind == ltX) {
                        granted = true;
                    } else if (viaMutex) {
                        KeepMutexRead(slot, file);
                        granted = true;
                    } else if (file->LockTable(slot, kind)) {
                        granted = true;
                    } else {
                        mutexHeld = false;
                        file->UnlockFile();
                        throw EMRVException(20203, "Cannot set table lock");
                    }
                }
            } catch (...) {
                if (mutexHeld)
                    file->UnlockFile();
                throw;
            }
            if (!(granted && (kind == ltX || viaMutex)))
                file->UnlockFile();
            if (granted) {
                list.AddLock(kind, key, true, allowSIRW);
                if (aged) {
                    MRVClearWaitMark(this, dbFile, slot, markRow, kind);
                    MRVPublishAge(this, dbFile, slot);
                }
                return true;
            }
        }
        // A commit's upgrade (inLock) keeps its transaction's changes: it never gives way.
        if (!waitNoted && round + 1 < tries)
            waitNoted.emplace(PageManager,
                              TMRVLockWait{this, slot, key, kind, allowSIRW, false, {}, list.Locks}, !inLock);
        if (waitNoted && waitNoted->Refused())
            return false;
        if (aged) {
            MRVPublishAge(this, dbFile, slot);
            MRVPublishWaitMark(this, dbFile, slot, markRow, kind);
            // An open is kept out only by the table held alone, whose holder keeps the lock file's
            // mutex: a holder without an age.
            if (kind == ltIS && olderWaiters.empty() && !mutexHad)
                olderWaiters.push_back(TMRVMetStatement{});
            if (MRVWaitMayGiveWay() && MeetingGivesWay(slot, age, file, kind, allowSIRW, olderWaiters))
                return false;
        }
        scope.SleepOutside(RandomisedDelay(delay));
    }
    return false;
}

bool TMRVDatabaseTableLockManager::MeetingGivesWay(Integer slot, TMRVStatementAge age,
                                                   TMRVTableLocksFile *file, TMRVLockType kind,
                                                   bool allowSIRW, std::vector<TMRVMetStatement> met) {
    TMRVDatabaseFile &dbFile = *PageManager->GetDatabaseFile();
    for (const Integer holder : file->SlotsInTheWay(slot, kind, allowSIRW))
        met.push_back(MRVStatementOf(dbFile, holder));
    if (!MRVMeetingGivesWay(this, dbFile, slot, age, met))
        return false;
    MRVNoteGaveWay();
    return true;
}

std::vector<Integer> TMRVDatabaseTableLockManager::HoldersWaitingForSlot(Integer slot, TMRVLockType kind,
                                                                         TMRVTableLocksFile *file,
                                                                         Integer markRow) {
    TSectionScope scope(FSection, true);
    const Integer key = file->GetStartPageNo();
    const std::vector<TMRVLockType> held = HeldKinds(GetLockList(slot), key);
    TMRVDatabaseFile &dbFile = *PageManager->GetDatabaseFile();
    std::vector<Integer> waiting;
    for (const Integer holder : file->SlotsInTheWay(slot, kind, false))
        if (MRVWaitsForWhatHeldKeepsOut(dbFile, holder, markRow, held))
            waiting.push_back(holder);
    return waiting;
}

// Gives up the byte of a lock the session no longer holds. Under one hold of the lock file's mutex
// the weaker locks the released one covered take their own bytes first and the byte goes then, so no
// other process sees the table less locked than the session's remaining locks say. A release that
// leaves no weaker lock to take a byte is one unlock, which another process sees whole with or
// without the mutex: it goes without it.
bool TMRVDatabaseTableLockManager::ReleaseByte(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file) {
    TSectionScope scope(FSection, true);
    const Integer key = file->GetStartPageNo();
    // The holder of the exclusive lock owns the mutex already; releasing that lock releases the mutex.
    const bool takeMutex =
        kind != ltX && !HoldsMutex(slot, key) && CoversWeakerNonPhysicalLock(slot, kind, key);
    if (takeMutex) {
        const TMRVRetrySettings &retry = MRVRetrySettings();
        bool taken = false;
        for (Integer round = 0; round < retry.ReleaseTries && !taken; ++round) {
            taken = file->LockFile();
            if (!taken)
                scope.SleepOutside(retry.ReleaseDelay);
        }
        if (!taken)
            return false;
    }
    bool released = false;
    try {
        if (SetPhysicalLockForWeakerLocks(slot, kind, file)) {
            if (kind == ltX) {
                released = file->UnlockFile();
            } else {
                if (!file->UnlockTable(slot, kind))
                    throw EMRVException(20204, "Cannot unlock table");
                released = true;
            }
        }
    } catch (...) {
        if (takeMutex)
            file->UnlockFile();
        throw;
    }
    if (takeMutex)
        file->UnlockFile();
    return released;
}

bool TMRVDatabaseTableLockManager::UnlockTable(Integer slot, TMRVLockType kind, TMRVTableLocksFile *file,
                                               bool ignoreMissing, bool force) {
    if (PageManager->Exclusive)
        return true;
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    if (ignoreMissing && !list.LockExists(kind, key))
        return true;
    bool released = false;
    if (kind == ltS && ReleaseMutexRead(slot, file, force, released))
        return released;
    PageManager->SettleMutexReads();
    bool wasPhysical = false;
    list.RemoveLock(kind, key, wasPhysical, force);
    if (!wasPhysical || list.LockExists(kind, key))
        return true;
    try {
        released = ReleaseByte(slot, kind, file);
    } catch (...) {
        list.AddLock(kind, key, true, true);
        throw;
    }
    if (!released) {
        list.AddLock(kind, key, true, true);
        return false;
    }
    return true;
}

bool TMRVDatabaseTableLockManager::CoversWeakerNonPhysicalLock(Integer slot, TMRVLockType kind, Integer key) {
    TMRVTableLockList &list = GetLockList(slot);
    for (Integer i = 0; i < static_cast<Integer>(list.Locks.size()); ++i)
        if (list.Locks[i].TableKey == key && list.IsWeakerNonPhysicalLock(i, kind))
            return true;
    return false;
}

// The caller holds the lock file's mutex (or the exclusive lock that owns it).
bool TMRVDatabaseTableLockManager::SetPhysicalLockForWeakerLocks(Integer slot, TMRVLockType kind,
                                                                 TMRVTableLocksFile *file) {
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    bool result = true;
    for (Integer i = 0; i < static_cast<Integer>(list.Locks.size()); ++i) {
        if (list.Locks[i].TableKey != key || !list.IsWeakerNonPhysicalLock(i, kind))
            continue;
        result = file->LockTable(slot, list.Locks[i].LockType);
        if (result)
            list.SetPhysicalLock(i);
    }
    return result;
}

bool TMRVDatabaseTableLockManager::LockRecord(Integer slot, TMRVTableLocksFile *file,
                                              const TMRVPageItemID &recordID, Integer tries, Integer delay,
                                              bool aged) {
    if (PageManager->Exclusive)
        return true;
    // The deadline runs on the monotonic clock.
    const UInt64 deadline = GetTickCount64() + static_cast<UInt64>(std::max<Int64>(Int64(delay) * tries, 0));
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    PageManager->SettleMutexReads();
    if (list.LockExists(ltU, key))
        return false;
    if (list.LockExists(ltX, key) || list.LockExists(ltXIRW, key, false)) {
        // The identity is stored already, so that the record byte shows the right record once the
        // covering lock goes and this record lock takes its byte.
        file->WriteRecordID(slot, recordID);
        list.AddRecordLock(key, false, true, recordID);
        return true;
    }
    // Noted from the first refused try on, so that a session this one waits for sees it.
    std::optional<TMRVLockWaitScope> waitNoted;
    TMRVStatementAge age = 0;
    aged = aged && MRVAgedWaitsHere(age) && !(tries == 1 && MRVWaitMayGiveWay());
    TMRVDatabaseFile &dbFile = *PageManager->GetDatabaseFile();
    for (Integer round = 0; round < tries; ++round) {
        Integer holder = -1;
        if (file->LockFile()) {
            bool granted = false;
            bool mutexHeld = true;
            try {
                holder = file->RecordHolder(slot, recordID);
                if (holder < 0) {
                    if (!file->LockRecord(slot, recordID)) {
                        mutexHeld = false;
                        file->UnlockFile();
                        throw EMRVException(20205, "Cannot lock record");
                    }
                    granted = true;
                }
            } catch (...) {
                if (mutexHeld)
                    file->UnlockFile();
                throw;
            }
            file->UnlockFile();
            if (granted) {
                list.AddRecordLock(key, true, false, recordID);
                return true;
            }
        }
        if (!waitNoted && round + 1 < tries)
            waitNoted.emplace(PageManager,
                              TMRVLockWait{this, slot, key, ltU, false, true, recordID, list.Locks});
        if (waitNoted && waitNoted->Refused())
            return false;
        if (aged && holder >= 0) {
            MRVPublishAge(this, dbFile, slot);
            if (MRVWaitMayGiveWay() &&
                MRVMeetingGivesWay(this, dbFile, slot, age, {MRVStatementOf(dbFile, holder)})) {
                MRVNoteGaveWay();
                return false;
            }
        }
        scope.SleepOutside(delay);
        if (GetTickCount64() >= deadline)
            break;
    }
    return false;
}

bool TMRVDatabaseTableLockManager::TryLockForEdit(Integer slot, TMRVTableLocksFile *file,
                                                  const TMRVPageItemID &recordID) {
    // The kinds that refuse the write intent and the read lock (another slot's ltXIRW and ltRW) and
    // the record locks lie in three neighbouring rows: one test of all of them.
    return TryLockWithRecord(slot, file, recordID, {ltSIRW}, {{ltXIRW, ltU}}, true);
}

bool TMRVDatabaseTableLockManager::TryLockForDelete(Integer slot, TMRVTableLocksFile *file,
                                                    const TMRVPageItemID &recordID) {
    // The kinds that refuse the write lock (ltS, ltXIRW, ltRW) and the record locks.
    return TryLockWithRecord(slot, file, recordID, {ltRW}, {{ltS, ltS}, {ltXIRW, ltU}}, false);
}

bool TMRVDatabaseTableLockManager::TryLockWithRecord(Integer slot, TMRVTableLocksFile *file,
                                                     const TMRVPageItemID &recordID,
                                                     std::initializer_list<TMRVLockType> kinds,
                                                     std::initializer_list<std::pair<Integer, Integer>> rows,
                                                     bool readViaMutex) {
    if (PageManager->Exclusive)
        return false;
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    PageManager->SettleMutexReads();
    if (!list.HoldsOnlyOpen(key))
        return false;
    if (!file->LockFile())
        return false;
    // This slot's own bytes in the tested rows are free (it holds nothing on the table but its shared
    // open), and any other slot's byte there, a record lock on another record included, sends the
    // caller the usual way. Rows apart are first tested in one span: mostly nobody holds any of it.
    const Integer slots = file->SlotCount;
    const auto anyHeld = [&](Integer firstRow, Integer lastRow) {
        return file->File->IsRegionLocked(firstRow * slots, (lastRow - firstRow + 1) * slots, true);
    };
    std::vector<Integer> taken;
    try {
        bool held = false;
        if (rows.size() == 1 || anyHeld(rows.begin()->first, (rows.end() - 1)->second))
            for (const auto &[firstRow, lastRow] : rows)
                held = held || anyHeld(firstRow, lastRow);
        if (held) {
            file->UnlockFile();
            return false;
        }
        for (TMRVLockType kind : kinds) {
            if (!file->LockTable(slot, kind))
                throw EMRVException(20203, "Cannot set table lock");
            taken.push_back(kind);
        }
        if (!file->LockRecord(slot, recordID))
            throw EMRVException(20205, "Cannot lock record");
        if (readViaMutex)
            KeepMutexRead(slot, file);
    } catch (...) {
        for (Integer kind : taken)
            file->UnlockTable(slot, static_cast<TMRVLockType>(kind));
        file->UnlockFile();
        throw;
    }
    for (TMRVLockType kind : kinds)
        list.AddLock(kind, key, true, true);
    list.AddRecordLock(key, true, false, recordID);
    if (readViaMutex)
        list.AddLock(ltS, key, true, true);
    else
        file->UnlockFile();
    return true;
}

bool TMRVDatabaseTableLockManager::ReleaseAfterChange(Integer slot, TMRVTableLocksFile *file,
                                                      const TMRVPageItemID *recordID,
                                                      std::initializer_list<TMRVLockType> kinds) {
    if (PageManager->Exclusive)
        return false;
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    PageManager->SettleMutexReads();
    // Only locks that go with their own byte and leave no weaker lock to take one: each of those
    // releases is one unlock that another process sees whole, and so are they together.
    const auto releasesItsByte = [&](TMRVLockType kind) {
        Integer index;
        return list.FindLock(kind, key, index) && list.Locks[index].Physical && list.Locks[index].Count == 1;
    };
    if (HoldsMutex(slot, key) || (recordID && !releasesItsByte(ltU)))
        return false;
    for (TMRVLockType kind : kinds)
        if (kind == ltX || kind == ltU || !releasesItsByte(kind) ||
            CoversWeakerNonPhysicalLock(slot, kind, key))
            return false;
    std::vector<Integer> positions;
    std::vector<TMRVTableLock> removed;
    const auto remove = [&](TMRVLockType kind, Integer position) {
        Integer index = 0;
        list.FindLock(kind, key, index);
        removed.push_back(list.Locks[index]);
        list.Locks.erase(list.Locks.begin() + index);
        positions.push_back(position);
    };
    if (recordID)
        remove(ltU, file->GetRecordLockByteNo(slot));
    for (TMRVLockType kind : kinds)
        remove(kind, file->GetTableLockByteNo(slot, kind));
    bool released = false;
    try {
        released = file->ReleaseBytes(positions);
    } catch (...) {
        list.Locks.insert(list.Locks.end(), removed.begin(), removed.end());
        throw;
    }
    if (!released) {
        list.Locks.insert(list.Locks.end(), removed.begin(), removed.end());
        throw EMRVException(recordID ? 20206 : 20204,
                            recordID ? "Cannot unlock record" : "Cannot unlock table");
    }
    return true;
}

bool TMRVDatabaseTableLockManager::UnlockRecord(Integer slot, TMRVTableLocksFile *file,
                                                const TMRVPageItemID &recordID) {
    if (PageManager->Exclusive)
        return true;
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    const Integer key = file->GetStartPageNo();
    PageManager->SettleMutexReads();
    if (!list.LockExists(ltU, key))
        return false;
    bool wasPhysical = false;
    list.RemoveLock(ltU, key, wasPhysical, false);
    if (!wasPhysical)
        return true;
    // One unlock, which another process sees whole: a test under the mutex that still found the
    // byte taken is the same as one made just before the release.
    if (!file->UnlockRecord(slot, recordID)) {
        list.AddRecordLock(key, true, false, recordID);
        throw EMRVException(20206, "Cannot unlock record");
    }
    return true;
}

bool TMRVDatabaseTableLockManager::AddRWLocksBeforeCommit(Integer slot) {
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    if (list.Locks.empty())
        return true;
    std::vector<Integer> keys;
    for (const auto &lock : list.Locks)
        if (lock.LockType == ltXIRW && !list.StrongerLockExists(ltRW, lock.TableKey))
            keys.push_back(lock.TableKey);
    const TMRVRetrySettings &retry = MRVRetrySettings();
    Integer failedKey = -1;
    for (Integer key : keys) {
        TMRVTableLocksFile file(PageManager);
        file.OpenFile(key);
        if (!LockTable(slot, ltRW, &file, retry.UpgradeTries, retry.UpgradeDelay, true, true)) {
            failedKey = key;
            break;
        }
    }
    if (failedKey == -1)
        return true;
    std::vector<Integer> rwKeys;
    for (const auto &lock : list.Locks)
        if (lock.LockType == ltRW)
            rwKeys.push_back(lock.TableKey);
    for (Integer key : rwKeys) {
        TMRVTableLocksFile file(PageManager);
        file.OpenFile(key);
        UnlockTable(slot, ltRW, &file, false, false);
    }
    if (list.LockExists(ltRW, failedKey))
        throw EMRVException(20234, "Some table locks still exist");
    return false;
}

bool TMRVDatabaseTableLockManager::ClearTransactionLocks(Integer slot) {
    TSectionScope scope(FSection, true);
    if (!AddSIRWLocksToULocks(slot))
        return false;
    TMRVTableLockList &list = GetLockList(slot);
    std::vector<TMRVTableLock> release;
    for (const auto &lock : list.Locks)
        if (lock.LockType == ltXIRW || lock.LockType == ltRW)
            release.push_back(lock);
    for (const auto &lock : release) {
        TMRVTableLocksFile file(PageManager);
        file.OpenFile(lock.TableKey);
        UnlockTable(slot, lock.LockType, &file, false, true);
    }
    return true;
}

bool TMRVDatabaseTableLockManager::AddSIRWLocksToULocks(Integer slot) {
    TSectionScope scope(FSection, true);
    TMRVTableLockList &list = GetLockList(slot);
    if (list.Locks.empty())
        return true;
    std::vector<Integer> keys;
    for (const auto &lock : list.Locks)
        if (lock.LockType == ltU && !list.LockExists(ltSIRW, lock.TableKey))
            keys.push_back(lock.TableKey);
    const TMRVRetrySettings &retry = MRVRetrySettings();
    for (Integer key : keys) {
        TMRVTableLocksFile file(PageManager);
        file.OpenFile(key);
        if (!LockTable(slot, ltSIRW, &file, retry.UpgradeTries, retry.UpgradeDelay, true, true))
            return false;
    }
    return true;
}
