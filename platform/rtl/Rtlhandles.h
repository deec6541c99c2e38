// Internal to the run-time layer: the registry of open file handles (the access a handle was opened
// with and the byte ranges it holds locked). Files.cpp, Filelocks.cpp and the temporary files use it.
#pragma once

#include <fcntl.h>

#include <mutex>
#include <utility>
#include <vector>

#include "Files.h"

namespace rtl_handles {

struct THandleState {
    bool CanRead = false;
    bool CanWrite = false;
    bool OsWritable = false;                      // the descriptor itself was opened for writing
    std::vector<std::pair<UInt64, UInt64>> Locks; // (offset, count) held by this handle
};

// Guards every THandleState and the registry itself.
std::mutex &RegistryLock();
// REQUIRES: RegistryLock() held. Null when the handle is not open.
THandleState *Find(THandle handle);
void Register(THandle handle, const THandleState &state);
void Unregister(THandle handle);

// An open-file-description lock command (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK) on count bytes from
// offset, repeated when a signal interrupts it; fl holds the answer of a query. The fcntl result.
int LockCommand(int fd, int command, struct flock &fl, short type, UInt64 offset, UInt64 count);

// A descriptor of the handle's file with an open file description of its own, opened with flags
// (O_CLOEXEC added), or -1. A mapping holds the description it was made from, and with it every
// byte-range lock taken through that description: a mapping made from the handle's own would keep
// the handle's locks after the handle closed.
int OwnDescriptor(THandle handle, int flags);

// Sets the last error from errno (Win32 number) and answers false.
bool FailErrno(int err);
bool Fail(Cardinal code);

} // namespace rtl_handles
