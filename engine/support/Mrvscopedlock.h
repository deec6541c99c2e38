// The one scope guard of the engine's locks: the database data's and the table data's lock, a
// cursor's hold of its table data, and the process-wide session lock are each held through it.
#pragma once

#include "Rtltypes.h"
#include "Syncobjs.h"

// Holds Owner's lock from construction to the end of the scope, on every exit (a nil owner: no
// lock). Leave and Enter let a wait in the middle of the scope run without it.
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
    // Calls tryLock up to tries times until it answers true, sleeping pauseMs between tries with the
    // lock left, so that other sessions of the process can finish meanwhile.
    template <class TryLock> bool Retry(Integer tries, Cardinal pauseMs, TryLock tryLock) {
        for (Integer attempt = 0; attempt < tries; ++attempt) {
            if (tryLock())
                return true;
            if (attempt + 1 < tries) {
                Leave();
                Sleep(pauseMs);
                Enter();
            }
        }
        return false;
    }
    TMRVScopedLock(const TMRVScopedLock &) = delete;
    TMRVScopedLock &operator=(const TMRVScopedLock &) = delete;

private:
    T *FOwner;
    bool FHeld = false;
};
