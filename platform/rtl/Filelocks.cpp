// LockFile/UnlockFile over open-file-description locks, with the per-handle registry that gives the
// Win32 rules OFD locks lack: a handle cannot lock a range overlapping one it holds, and an unlock
// must name a held range exactly.
#include "Filelocks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "Rtlhandles.h"

int rtl_handles::LockCommand(int fd, int command, struct flock &fl, short type, UInt64 offset, UInt64 count) {
    fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(count);
    int r;
    do {
        r = fcntl(fd, command, &fl);
    } while (r < 0 && errno == EINTR);
    return r;
}

namespace {

constexpr UInt64 LockLimit = UInt64(1) << 62; // the share-mode bytes lie at and above this

Cardinal LockErrno(int err) {
    // A conflict is never an access error: fcntl reports it as EAGAIN or EACCES.
    if (err == EAGAIN || err == EACCES)
        return ERROR_LOCK_VIOLATION;
    return ErrnoToWin32(err);
}

int SetLock(int fd, short type, UInt64 offset, UInt64 count) {
    struct flock fl {};
    return rtl_handles::LockCommand(fd, F_OFD_SETLK, fl, type, offset, count);
}

bool Overlaps(UInt64 a, UInt64 an, UInt64 b, UInt64 bn) {
    return a < b + bn && b < a + an;
}

// The registry entry of a handle asked to lock the range (the caller holds the registry lock), or
// nullptr with the failure code set; ownOverlap tells whether the handle holds part of the range.
rtl_handles::THandleState *LockRequestState(THandle handle, UInt64 offset, UInt64 count, bool &ownOverlap) {
    if (count == 0 || offset >= LockLimit || count > LockLimit - offset) {
        rtl_handles::Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    rtl_handles::THandleState *state = rtl_handles::Find(handle);
    if (!state) {
        rtl_handles::Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ownOverlap = false;
    for (auto [o, n] : state->Locks)
        ownOverlap = ownOverlap || Overlaps(o, n, offset, count);
    return state;
}

// The kind of lock a handle takes: a descriptor that the file system let us open only for reading
// can hold read locks only.
short LockKind(const rtl_handles::THandleState &state) {
    return state.OsWritable ? F_WRLCK : F_RDLCK;
}

// Whether another handle's lock conflicts with the kind LockFileRange takes. An open-file-description
// query never finds the description's own locks in its way.
bool ProbeOtherHandles(THandle handle, const rtl_handles::THandleState &state, UInt64 offset, UInt64 count,
                       bool &lockable) {
    struct flock fl {};
    if (rtl_handles::LockCommand(handle, F_OFD_GETLK, fl, LockKind(state), offset, count) != 0)
        return rtl_handles::Fail(LockErrno(errno));
    lockable = fl.l_type == F_UNLCK;
    return true;
}

} // namespace

bool LockFileRange(THandle handle, UInt64 offset, UInt64 count) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    bool ownOverlap = false;
    rtl_handles::THandleState *state = LockRequestState(handle, offset, count, ownOverlap);
    if (!state)
        return false;
    if (ownOverlap)
        return rtl_handles::Fail(ERROR_LOCK_VIOLATION);
    if (SetLock(handle, LockKind(*state), offset, count) != 0)
        return rtl_handles::Fail(LockErrno(errno));
    state->Locks.emplace_back(offset, count);
    return true;
}

bool ProbeFileRange(THandle handle, UInt64 offset, UInt64 count, bool &lockable) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    bool ownOverlap = false;
    rtl_handles::THandleState *state = LockRequestState(handle, offset, count, ownOverlap);
    if (!state)
        return false;
    if (ownOverlap) {
        lockable = false;
        return true;
    }
    return ProbeOtherHandles(handle, *state, offset, count, lockable);
}

bool FindOtherFileRangeLock(THandle handle, UInt64 offset, UInt64 count, bool &found, UInt64 &lockOffset) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    bool ownOverlap = false;
    rtl_handles::THandleState *state = LockRequestState(handle, offset, count, ownOverlap);
    if (!state)
        return false;
    struct flock fl {};
    // A write lock's query finds every other lock; an open-file-description query never finds the
    // description's own.
    if (rtl_handles::LockCommand(handle, F_OFD_GETLK, fl, F_WRLCK, offset, count) != 0)
        return rtl_handles::Fail(LockErrno(errno));
    found = fl.l_type != F_UNLCK;
    lockOffset = found ? std::max<UInt64>(static_cast<UInt64>(fl.l_start), offset) : 0;
    return true;
}

bool ProbeFileRangePassing(THandle handle, UInt64 offset, UInt64 count, const UInt64 *ownBytes,
                           std::size_t ownCount, bool &lockable) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    bool ownOverlap = false;
    rtl_handles::THandleState *state = LockRequestState(handle, offset, count, ownOverlap);
    if (!state)
        return false;
    for (auto [o, n] : state->Locks) {
        if (!Overlaps(o, n, offset, count))
            continue;
        bool passed = false;
        for (std::size_t i = 0; i < ownCount && !passed; ++i)
            passed = n == 1 && o == ownBytes[i];
        if (!passed) {
            lockable = false;
            return true;
        }
    }
    return ProbeOtherHandles(handle, *state, offset, count, lockable);
}

namespace {

std::ptrdiff_t HeldIndex(const rtl_handles::THandleState &state, UInt64 offset, UInt64 count) {
    for (std::size_t i = 0; i < state.Locks.size(); ++i)
        if (state.Locks[i].first == offset && state.Locks[i].second == count)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Whether the handle holds a range in [from, to) other than the ranges being released.
bool HoldsOtherBetween(const rtl_handles::THandleState &state, UInt64 from, UInt64 to, const UInt64 *offsets,
                       const UInt64 *counts, std::size_t rangeCount) {
    for (auto [o, n] : state.Locks) {
        if (!Overlaps(o, n, from, to - from))
            continue;
        bool released = false;
        for (std::size_t i = 0; i < rangeCount && !released; ++i)
            released = offsets[i] == o && counts[i] == n;
        if (!released)
            return true;
    }
    return false;
}

} // namespace

bool UnlockFileRanges(THandle handle, const UInt64 *offsets, const UInt64 *counts, std::size_t rangeCount,
                      std::size_t &done) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    done = 0;
    rtl_handles::THandleState *state = rtl_handles::Find(handle);
    if (!state)
        return rtl_handles::Fail(ERROR_INVALID_HANDLE);
    for (std::size_t i = 0; i < rangeCount; ++i)
        if (HeldIndex(*state, offsets[i], counts[i]) < 0 ||
            (i > 0 && offsets[i] < offsets[i - 1] + counts[i - 1]))
            return rtl_handles::Fail(ERROR_NOT_LOCKED);
    while (done < rangeCount) {
        std::size_t last = done;
        while (last + 1 < rangeCount && !HoldsOtherBetween(*state, offsets[last] + counts[last],
                                                           offsets[last + 1], offsets, counts, rangeCount))
            ++last;
        const UInt64 end = offsets[last] + counts[last];
        if (SetLock(handle, F_UNLCK, offsets[done], end - offsets[done]) != 0)
            return rtl_handles::Fail(LockErrno(errno));
        for (; done <= last; ++done)
            state->Locks.erase(state->Locks.begin() + HeldIndex(*state, offsets[done], counts[done]));
    }
    return true;
}

bool UnlockFileRange(THandle handle, UInt64 offset, UInt64 count) {
    std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
    rtl_handles::THandleState *state = rtl_handles::Find(handle);
    if (!state)
        return rtl_handles::Fail(ERROR_INVALID_HANDLE);
    for (std::size_t i = 0; i < state->Locks.size(); ++i) {
        if (state->Locks[i].first == offset && state->Locks[i].second == count) {
            if (SetLock(handle, F_UNLCK, offset, count) != 0)
                return rtl_handles::Fail(LockErrno(errno));
            state->Locks.erase(state->Locks.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return rtl_handles::Fail(ERROR_NOT_LOCKED);
}

static UInt64 Join(Cardinal low, Cardinal high) {
    return (static_cast<UInt64>(high) << 32) | low;
}

bool LockFile(THandle handle, Cardinal offsetLow, Cardinal offsetHigh, Cardinal countLow,
              Cardinal countHigh) {
    return LockFileRange(handle, Join(offsetLow, offsetHigh), Join(countLow, countHigh));
}

bool UnlockFile(THandle handle, Cardinal offsetLow, Cardinal offsetHigh, Cardinal countLow,
                Cardinal countHigh) {
    return UnlockFileRange(handle, Join(offsetLow, offsetHigh), Join(countLow, countHigh));
}
