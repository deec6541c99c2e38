// The process's book of its sessions' lock waits on multi-user files, and the test for a wait cycle.

#include "Mrvdiskengine_lockwaits.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_pagemanager.h"

namespace {

struct TFileID {
    unsigned long long Device = 0, Inode = 0;
    bool operator==(const TFileID &other) const { return Device == other.Device && Inode == other.Inode; }
};

// A lock a waiting session holds, on the file it holds it on.
struct THeld {
    TFileID File;
    TMRVTableLock Lock;
};

struct TNotedWait {
    TFileID File;    // waited on
    AnsiString User; // the session component's name; empty when unknown
    TMRVLockWait Wait;
    std::vector<THeld> Holds; // on every file of the session
    bool MayGiveWay;
    bool GiveWay; // a later wait that may not give way asks this one to
};

// The give-way scopes of the thread: how deep, and whether a wait inside gave way.
thread_local Integer GiveWayDepth = 0;
thread_local bool GaveWayInScope = false;

std::mutex BookLock;
std::vector<TNotedWait> &Book() {
    static auto *book = new std::vector<TNotedWait>; // never destroyed: a static's end may still wait
    return *book;
}

struct TManagerUser {
    TMRVDatabaseTableLockManager *Manager;
    AnsiString User;
    TFileID File;
};

// Taken while a manager's own lock may be held; under it only other managers' locks are tried, never
// waited for, so no thread waits here for a thread that waits for it.
std::mutex ManagersLock;
std::vector<TManagerUser> &Managers() {
    static auto *managers = new std::vector<TManagerUser>; // never destroyed, as the book
    return *managers;
}

bool FileOf(TMRVDiskPageManager *pageManager, TFileID &id) {
    TMRVDatabaseFile *file = pageManager->GetDatabaseFile();
    struct stat st {};
    if (file == nullptr || fstat(file->Handle, &st) != 0)
        return false;
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

// The session that Manager serves, and what it holds on its other files now: each other manager of
// the session is read only when its lock is free to this thread (the session works on one thread, so
// it is, unless that manager is being opened or closed; then its locks are left out).
AnsiString UserAndOtherHolds(const TMRVDatabaseTableLockManager *manager, std::vector<THeld> &holds) {
    std::lock_guard guard(ManagersLock);
    AnsiString user;
    for (const TManagerUser &entry : Managers())
        if (entry.Manager == manager)
            user = entry.User;
    if (user.empty())
        return user;
    std::vector<TMRVTableLock> locks;
    for (const TManagerUser &entry : Managers()) {
        if (entry.Manager == manager || entry.User != user)
            continue;
        locks.clear();
        if (entry.Manager->TryCopyLocks(locks))
            for (const TMRVTableLock &lock : locks)
                holds.push_back({entry.File, lock});
    }
    return user;
}

// Whether a lock Holder holds keeps Waiter waiting, as the lock manager tests the bytes.
bool Blocks(const THeld &held, const TNotedWait &waiter) {
    const TMRVLockWait &wait = waiter.Wait;
    if (!(held.File == waiter.File) || held.Lock.TableKey != wait.Key)
        return false;
    if (wait.Record)
        return held.Lock.LockType == ltU && held.Lock.Physical && held.Lock.RecordID == wait.RecordID;
    if (wait.AllowSIRW && wait.Kind == ltXIRW && held.Lock.LockType == ltSIRW)
        return false;
    return !LocksCompatible[held.Lock.LockType][wait.Kind];
}

bool WaitsFor(const TNotedWait &waiter, const TNotedWait &holder) {
    return std::any_of(holder.Holds.begin(), holder.Holds.end(),
                       [&](const THeld &held) { return Blocks(held, waiter); });
}

// Whether, from the sessions that wait, one that From waits for leads back to To.
bool LeadsTo(const std::vector<const TNotedWait *> &waits, const TNotedWait &from, const TNotedWait &to,
             std::vector<const TNotedWait *> &seen) {
    if (WaitsFor(from, to))
        return true;
    for (const TNotedWait *next : waits) {
        if (std::find(seen.begin(), seen.end(), next) != seen.end() || !WaitsFor(from, *next))
            continue;
        seen.push_back(next);
        if (LeadsTo(waits, *next, to, seen))
            return true;
    }
    return false;
}

// Whether two noted waits are one session's: the same slot of one file, or the same session component.
bool SameSession(const TNotedWait &a, const TNotedWait &b) {
    return (a.File == b.File && a.Wait.Slot == b.Wait.Slot) || (!a.User.empty() && a.User == b.User);
}

bool IsWaitOf(const TNotedWait &noted, unsigned long long device, unsigned long long inode, Integer slot) {
    return noted.File.Device == device && noted.File.Inode == inode && noted.Wait.Slot == slot;
}

} // namespace

void MRVNoteLockManagerUser(TMRVDatabaseTableLockManager *manager, const AnsiString &sessionName) {
    TFileID file;
    if (sessionName.empty() || !FileOf(manager->PageManager, file))
        return;
    std::lock_guard guard(ManagersLock);
    Managers().push_back({manager, sessionName, file});
}

void MRVForgetLockManager(const TMRVDatabaseTableLockManager *manager) {
    std::lock_guard guard(ManagersLock);
    auto &managers = Managers();
    managers.erase(std::remove_if(managers.begin(), managers.end(),
                                  [&](const TManagerUser &entry) { return entry.Manager == manager; }),
                   managers.end());
}

TMRVLockWaitScope::TMRVLockWaitScope(TMRVDiskPageManager *pageManager, TMRVLockWait wait, bool mayGiveWay)
    : FSlot(wait.Slot) {
    TFileID file;
    if (!FileOf(pageManager, file))
        return; // unknown file: the wait is not noted, and ends as every wait does
    FDevice = file.Device;
    FInode = file.Inode;
    TNotedWait mine{file, AnsiString(), std::move(wait), {}, mayGiveWay, false};
    for (const TMRVTableLock &lock : mine.Wait.Holds)
        mine.Holds.push_back({file, lock});
    mine.Wait.Holds.clear();
    mine.User = UserAndOtherHolds(mine.Wait.Manager, mine.Holds);
    std::lock_guard guard(BookLock);
    std::vector<const TNotedWait *> others;
    std::vector<TNotedWait *> othersNoted;
    for (TNotedWait &noted : Book())
        if (!SameSession(noted, mine)) {
            others.push_back(&noted);
            othersNoted.push_back(&noted);
        }
    std::vector<const TNotedWait *> seen;
    for (std::size_t i = 0; i < others.size(); ++i) {
        // This session would wait for Other, and Other already waits, through the others, for this one.
        if (!WaitsFor(mine, *others[i]))
            continue;
        seen.clear();
        if (!LeadsTo(others, *others[i], mine, seen))
            continue;
        if (mayGiveWay) {
            FRefused = true;
            GaveWayInScope = GiveWayDepth > 0;
            return;
        }
        if (othersNoted[i]->MayGiveWay)
            othersNoted[i]->GiveWay = true;
    }
    Book().push_back(std::move(mine));
    FNoted = true;
}

bool TMRVLockWaitScope::Refused() const {
    if (FRefused)
        return true;
    if (!FNoted)
        return false;
    std::lock_guard guard(BookLock);
    for (const TNotedWait &noted : Book())
        if (IsWaitOf(noted, FDevice, FInode, FSlot)) {
            if (noted.GiveWay)
                GaveWayInScope = GiveWayDepth > 0;
            return noted.GiveWay;
        }
    return false;
}

TMRVLockWaitScope::~TMRVLockWaitScope() {
    if (!FNoted)
        return;
    std::lock_guard guard(BookLock);
    auto &book = Book();
    const auto mine = std::find_if(book.begin(), book.end(), [this](const TNotedWait &noted) {
        return IsWaitOf(noted, FDevice, FInode, FSlot);
    });
    if (mine != book.end())
        book.erase(mine);
}

TMRVGiveWayScope::TMRVGiveWayScope(bool on) : FOn(on && GiveWayDepth == 0), FAged(FOn) {
    if (!FOn)
        return;
    ++GiveWayDepth;
    GaveWayInScope = false;
}

TMRVGiveWayScope::~TMRVGiveWayScope() {
    if (!FOn)
        return;
    --GiveWayDepth;
    GaveWayInScope = false;
}

bool TMRVGiveWayScope::GaveWay() const {
    return FOn && GaveWayInScope;
}

bool MRVWaitMayGiveWay() {
    return GiveWayDepth > 0;
}

void MRVNoteGaveWay() {
    GaveWayInScope = GiveWayDepth > 0;
}

bool MRVRunGaveWay() {
    return GiveWayDepth > 0 && GaveWayInScope;
}
