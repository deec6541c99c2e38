// Each thread's list of the ordered locks it holds, the order check and the waits outside them.

#include "Mrvlockorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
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

// The thread's held locks in the order it first took them: the session lock, the list and the
// database data of a statement's files. Trivially destructible, so that a lock taken by a static
// object's destructor at the end of the process still finds it.
struct THeldLocks {
    static constexpr Integer Capacity = 32;
    THeldLock Entries[Capacity];
    Integer Count;

    THeldLock *begin() { return Entries; }
    THeldLock *end() { return Entries + Count; }
    // From the newest: locks are mostly entered again and left in the reverse order of their taking.
    THeldLock *Find(const TMRVOrderedLock *lock) {
        for (Integer i = Count - 1; i >= 0; --i)
            if (Entries[i].Lock == lock)
                return &Entries[i];
        return nullptr;
    }
    void Add(TMRVOrderedLock *lock) {
        if (Count == Capacity) {
            std::fprintf(stderr, "lock order: a thread holds more than %d ordered locks\n", Capacity);
            std::abort();
        }
        Entries[Count++] = {lock, 1};
    }
    void Remove(THeldLock *entry) {
        for (THeldLock *next = entry + 1; next != end(); ++next)
            next[-1] = *next;
        --Count;
    }
};

thread_local THeldLocks Held{};

std::atomic<bool> ViolationsRaise{false};

[[noreturn]] void ReportOrderViolation(const TMRVOrderedLock &held, const TMRVOrderedLock &asked) {
    const AnsiString text = "lock order violated: a thread that holds " + held.Describe() + " asks for " +
                            asked.Describe() +
                            "; the order is the session lock, then the list of open databases, then one "
                            "database data's lock (a file's, then the in-memory database's, then the "
                            "temporary database's), a second one only under the session lock";
    if (ViolationsRaise.load())
        throw EMRVException(MRVErrorLockOrderViolated, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

TMRVOrderedLock::TMRVOrderedLock(TMRVLockRank rank, const char *what, const AnsiString *name)
    : FRank(rank), FWhat(what), FName(name) {}

namespace {

bool IsDataRank(TMRVLockRank rank) {
    return rank >= TMRVLockRank::DatabaseData;
}

} // namespace

// The one place of the order's rule. A thread that holds one database data's lock (a file's, MEMORY's
// or TEMP's) takes a second one in rank order, or in any order only while it holds the session lock:
// only one thread at a time can, so no two threads take data locks crosswise. Answers whether the lock
// is asked against the rank of a data lock the thread holds: it is then taken by TakeMutex.
bool TMRVOrderedLock::CheckOrder() const {
    bool holdsSessionLock = false;
    for (const THeldLock &entry : Held)
        if (entry.Lock->FRank == TMRVLockRank::Session)
            holdsSessionLock = true;
    bool againstRank = false;
    for (const THeldLock &entry : Held) {
        if (entry.Lock->FRank < FRank)
            continue;
        if (IsDataRank(entry.Lock->FRank) && IsDataRank(FRank) && holdsSessionLock) {
            againstRank = againstRank || entry.Lock->FRank > FRank;
            continue;
        }
        if (MRV_LOCK_ORDER_CHECK)
            ReportOrderViolation(*entry.Lock, *this);
    }
    return againstRank;
}

// A data lock asked against its rank (a file's under MEMORY's or TEMP's, MEMORY's under TEMP's) may be
// held by a thread that takes them in rank order without the session lock and now waits for one this
// thread holds: waiting for it with them held would wait for good. So it is tried, and between tries
// the thread leaves its locks for a moment (MRVPauseOutsideLocks) and takes them again in their order.
void TMRVOrderedLock::TakeMutex() {
    constexpr Integer TriesBeforeLeaving = 64;
    for (Integer tries = 1; !FMutex.try_lock(); ++tries) {
        if (tries % TriesBeforeLeaving != 0)
            std::this_thread::yield();
        else
            MRVPauseOutsideLocks(1);
    }
}

void TMRVOrderedLock::Enter() {
    if (THeldLock *mine = Held.Find(this)) {
        // Entered again by its holder, who has the mutex already: no wait, so no order to keep.
        ++mine->Depth;
        return;
    }
    if (Held.Count > 0 && CheckOrder())
        TakeMutex();
    else
        FMutex.lock();
    NoteTaken();
    Held.Add(this);
}

void TMRVOrderedLock::Leave() {
    THeldLock *mine = Held.Find(this);
    if (mine == nullptr) {
        // Giving the mutex back would end another thread's hold under it: the call is a fault of its
        // caller, stopped where the order check runs, and otherwise leaves the lock as it is.
        if (MRV_LOCK_ORDER_CHECK) {
            std::fprintf(stderr, "lock order: a thread that does not hold %s leaves it\n",
                         Describe().c_str());
            std::fflush(stderr);
            std::abort();
        }
        return;
    }
    if (--mine->Depth > 0)
        return;
    Held.Remove(mine);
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

void MRVLockOrderViolationsRaise() {
    ViolationsRaise = true;
}

bool MRVHoldsLock(const TMRVOrderedLock &lock) {
    return Held.Find(&lock) != nullptr;
}

// Leaves the thread's ordered locks for one scope and enters them again at its end.
class TMRVLocksLeftForWait {
public:
    TMRVLocksLeftForWait() : FLeft(Held) {
        Held.Count = 0;
        for (Integer i = FLeft.Count - 1; i >= 0; --i)
            FLeft.Entries[i].Lock->FMutex.unlock();
    }
    ~TMRVLocksLeftForWait() {
        // In rank order, each rank's in the order first taken: a data lock the thread took against the
        // rank under the session lock (TakeMutex) is waited for only after the lower ranks, as every
        // other thread takes them, so taking them back meets no thread that waits for one of them.
        Integer order[THeldLocks::Capacity];
        for (Integer i = 0; i < FLeft.Count; ++i)
            order[i] = i;
        std::stable_sort(order, order + FLeft.Count, [this](Integer a, Integer b) {
            return FLeft.Entries[a].Lock->FRank < FLeft.Entries[b].Lock->FRank;
        });
        for (Integer i = 0; i < FLeft.Count; ++i) {
            TMRVOrderedLock *lock = FLeft.Entries[order[i]].Lock;
            lock->FMutex.lock();
            lock->NoteTaken();
        }
        Held = FLeft;
    }
    TMRVLocksLeftForWait(const TMRVLocksLeftForWait &) = delete;
    TMRVLocksLeftForWait &operator=(const TMRVLocksLeftForWait &) = delete;

private:
    THeldLocks FLeft;
};

void MRVWaitOutsideLocks(const std::function<void()> &wait) {
    TMRVLocksLeftForWait left;
    wait();
}

void MRVPauseOutsideLocks(Cardinal milliseconds) {
    MRVWaitOutsideLocks([milliseconds] { Sleep(milliseconds); });
}
