// Each thread's list of the ordered locks it holds, the order check and the waits outside them.

#include "Mrvlockorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Syncobjs.h"

#if !defined(MRV_LOCK_ORDER_CHECK)
#if defined(NDEBUG)
#define MRV_LOCK_ORDER_CHECK 0
#else
#define MRV_LOCK_ORDER_CHECK 1
#endif
#endif

namespace {

struct THeldLock {
    TMRVOrderedLock *Lock;
    Integer Depth; // how often the thread entered it
};

// The thread's held locks in the order it first took them; a handful at most.
std::vector<THeldLock> &HeldLocks() {
    thread_local std::vector<THeldLock> held;
    return held;
}

THeldLock *FindHeld(const TMRVOrderedLock *lock) {
    std::vector<THeldLock> &held = HeldLocks();
    const auto found =
        std::find_if(held.begin(), held.end(), [lock](const THeldLock &entry) { return entry.Lock == lock; });
    return found == held.end() ? nullptr : &*found;
}

[[noreturn]] void ReportOrderViolation(const TMRVOrderedLock &held, const TMRVOrderedLock &asked) {
    std::fprintf(stderr,
                 "lock order violated: a thread that holds %s asks for %s; the order is the session lock, "
                 "then the list of open databases, then a database data's lock\n",
                 held.Describe().c_str(), asked.Describe().c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

TMRVOrderedLock::TMRVOrderedLock(TMRVLockRank rank, const char *what, const AnsiString *name)
    : FRank(rank), FWhat(what), FName(name) {}

void TMRVOrderedLock::Enter() {
    if (THeldLock *mine = FindHeld(this)) {
        // Entered again by its holder: no wait, so no order to keep.
        FMutex.lock();
        ++mine->Depth;
        return;
    }
    if (MRV_LOCK_ORDER_CHECK)
        for (const THeldLock &entry : HeldLocks())
            if (entry.Lock->FRank > FRank)
                ReportOrderViolation(*entry.Lock, *this);
    FMutex.lock();
    HeldLocks().push_back({this, 1});
}

void TMRVOrderedLock::Leave() {
    std::vector<THeldLock> &held = HeldLocks();
    const auto mine =
        std::find_if(held.begin(), held.end(), [this](const THeldLock &entry) { return entry.Lock == this; });
    if (mine != held.end() && --mine->Depth == 0)
        held.erase(mine);
    FMutex.unlock();
}

AnsiString TMRVOrderedLock::Describe() const {
    AnsiString text = FWhat;
    if (FName != nullptr)
        text += " '" + *FName + "'";
    return text;
}

bool MRVLockOrderCheckOn() {
    return MRV_LOCK_ORDER_CHECK != 0;
}

bool MRVHoldsLock(const TMRVOrderedLock &lock) {
    return FindHeld(&lock) != nullptr;
}

// Leaves the thread's ordered locks for one scope and enters them again at its end.
class TMRVLocksLeftForWait {
public:
    TMRVLocksLeftForWait() : FLeft(std::exchange(HeldLocks(), {})) {
        for (auto entry = FLeft.rbegin(); entry != FLeft.rend(); ++entry)
            for (Integer i = 0; i < entry->Depth; ++i)
                entry->Lock->FMutex.unlock();
    }
    ~TMRVLocksLeftForWait() {
        // In the order they were first taken, which kept the order then.
        for (const THeldLock &entry : FLeft)
            for (Integer i = 0; i < entry.Depth; ++i)
                entry.Lock->FMutex.lock();
        std::vector<THeldLock> &held = HeldLocks();
        held.insert(held.begin(), FLeft.begin(), FLeft.end());
    }
    TMRVLocksLeftForWait(const TMRVLocksLeftForWait &) = delete;
    TMRVLocksLeftForWait &operator=(const TMRVLocksLeftForWait &) = delete;

private:
    std::vector<THeldLock> FLeft;
};

void MRVWaitOutsideLocks(const std::function<void()> &wait) {
    TMRVLocksLeftForWait left;
    wait();
}

void MRVPauseOutsideLocks(Cardinal milliseconds) {
    MRVWaitOutsideLocks([milliseconds] { Sleep(milliseconds); });
}
