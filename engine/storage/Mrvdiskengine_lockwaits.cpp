// The process's book of its sessions' lock waits on multi-user files, and the test for a wait cycle.

#include "Mrvdiskengine_lockwaits.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_pagemanager.h"

namespace {

struct TNotedWait {
    unsigned long long Device, Inode;
    TMRVLockWait Wait;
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

// Whether a lock Holder holds keeps Waiter waiting, as the lock manager tests the bytes.
bool Blocks(const TMRVTableLock &held, const TMRVLockWait &waiter) {
    if (held.TableKey != waiter.Key)
        return false;
    if (waiter.Record)
        return held.LockType == ltU && held.Physical && held.RecordID == waiter.RecordID;
    if (waiter.AllowSIRW && waiter.Kind == ltXIRW && held.LockType == ltSIRW)
        return false;
    return !LocksCompatible[held.LockType][waiter.Kind];
}

bool WaitsFor(const TMRVLockWait &waiter, const TMRVLockWait &holder) {
    return std::any_of(holder.Holds.begin(), holder.Holds.end(),
                       [&](const TMRVTableLock &held) { return Blocks(held, waiter); });
}

// Whether, from the sessions that wait on the file, one that From waits for leads back to To.
bool LeadsTo(const std::vector<const TMRVLockWait *> &waits, const TMRVLockWait &from, const TMRVLockWait &to,
             std::vector<const TMRVLockWait *> &seen) {
    if (WaitsFor(from, to))
        return true;
    for (const TMRVLockWait *next : waits) {
        if (std::find(seen.begin(), seen.end(), next) != seen.end() || !WaitsFor(from, *next))
            continue;
        seen.push_back(next);
        if (LeadsTo(waits, *next, to, seen))
            return true;
    }
    return false;
}

} // namespace

TMRVLockWaitScope::TMRVLockWaitScope(TMRVDiskPageManager *pageManager, TMRVLockWait wait, bool mayGiveWay)
    : FSlot(wait.Slot) {
    TMRVDatabaseFile *file = pageManager->GetDatabaseFile();
    struct stat st {};
    if (file == nullptr || fstat(file->Handle, &st) != 0)
        return; // unknown file: the wait is not noted, and ends as every wait does
    FDevice = st.st_dev;
    FInode = st.st_ino;
    std::lock_guard guard(BookLock);
    std::vector<const TMRVLockWait *> others;
    std::vector<TNotedWait *> othersNoted;
    for (TNotedWait &noted : Book())
        if (noted.Device == FDevice && noted.Inode == FInode && noted.Wait.Slot != FSlot) {
            others.push_back(&noted.Wait);
            othersNoted.push_back(&noted);
        }
    std::vector<const TMRVLockWait *> seen;
    for (std::size_t i = 0; i < others.size(); ++i) {
        // This session would wait for Other, and Other already waits, through the others, for this one.
        if (!WaitsFor(wait, *others[i]))
            continue;
        seen.clear();
        if (!LeadsTo(others, *others[i], wait, seen))
            continue;
        if (mayGiveWay) {
            FRefused = true;
            GaveWayInScope = GiveWayDepth > 0;
            return;
        }
        if (othersNoted[i]->MayGiveWay)
            othersNoted[i]->GiveWay = true;
    }
    Book().push_back({FDevice, FInode, std::move(wait), mayGiveWay, false});
    FNoted = true;
}

bool TMRVLockWaitScope::Refused() const {
    if (FRefused)
        return true;
    if (!FNoted)
        return false;
    std::lock_guard guard(BookLock);
    for (const TNotedWait &noted : Book())
        if (noted.Device == FDevice && noted.Inode == FInode && noted.Wait.Slot == FSlot) {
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
        return noted.Device == FDevice && noted.Inode == FInode && noted.Wait.Slot == FSlot;
    });
    if (mine != book.end())
        book.erase(mine);
}

TMRVGiveWayScope::TMRVGiveWayScope(bool on) : FOn(on && GiveWayDepth == 0) {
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

bool MRVWaitGivesWay(Integer refusedTries) {
    if (GiveWayDepth == 0 || refusedTries < TMRVGiveWayScope::GiveWayTries)
        return false;
    GaveWayInScope = true;
    return true;
}
