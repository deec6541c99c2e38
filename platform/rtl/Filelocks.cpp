// LockFile/UnlockFile over open-file-description locks, with the per-handle registry that gives the
// Win32 rules OFD locks lack: a handle cannot lock a range overlapping one it holds, and an unlock
// must name a held range exactly.
#include "Filelocks.h"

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
    // The query answers whether another handle's lock conflicts with the kind LockFileRange takes.
    struct flock fl {};
    if (rtl_handles::LockCommand(handle, F_OFD_GETLK, fl, LockKind(*state), offset, count) != 0)
        return rtl_handles::Fail(LockErrno(errno));
    lockable = fl.l_type == F_UNLCK;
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
