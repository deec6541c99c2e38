// Internal to the run-time layer: the registry of open file handles (the access a handle was opened
// with and the byte ranges it holds locked). Files.cpp, Filelocks.cpp and the temporary files use it.
#pragma once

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

// Sets the last error from errno (Win32 number) and answers false.
bool FailErrno(int err);
bool Fail(Cardinal code);

} // namespace rtl_handles
