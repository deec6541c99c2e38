// The one scope guard of the engine's locks: the database data's and the table data's lock, a
// cursor's hold of its table data, and the process-wide session lock are each held through it.
#pragma once

#include "Rtltypes.h"

// Holds Owner's lock from construction to the end of the scope, on every exit (a nil owner: no
// lock). Leave and Enter let work in the middle of the scope run without it; a wait for another
// session leaves every lock of the thread instead (MRVWaitOutsideLocks).
template <class T, void (T::*EnterLock)() = &T::Lock, void (T::*LeaveLock)() = &T::Unlock>
class TMRVScopedLock {
public:
    explicit TMRVScopedLock(T *owner) : FOwner(owner) { Enter(); }
    ~TMRVScopedLock() {
        if (FHeld)
            (FOwner->*LeaveLock)();
    }
    void Leave() {
        if (FHeld)
            (FOwner->*LeaveLock)();
        FHeld = false;
    }
    void Enter() {
        if (FOwner != nullptr && !FHeld) {
            (FOwner->*EnterLock)();
            FHeld = true;
        }
    }
    TMRVScopedLock(const TMRVScopedLock &) = delete;
    TMRVScopedLock &operator=(const TMRVScopedLock &) = delete;

private:
    T *FOwner;
    bool FHeld = false;
};
