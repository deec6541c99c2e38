// Byte-range locks with Win32 LockFile/UnlockFile semantics over open-file-description locks
// (F_OFD_SETLK): exclusive, non-blocking, per handle (two handles of one file exclude each other, also
// in one process), allowed beyond the end of the file, gone when the handle closes or the process
// dies. A registry per handle refuses a second lock of the same handle on a range it holds and an
// unlock of a range that is not held exactly, as Win32 does.
#pragma once

#include <cstddef>

#include "Files.h"
#include "Rtltypes.h"

// Failure codes (GetLastError): ERROR_LOCK_VIOLATION (33) for a conflict with another handle or an
// overlap with a range this handle holds; ERROR_NOT_LOCKED (158) for an unlock that matches no held
// range; ERROR_INVALID_HANDLE (6) for a handle that is not open; ERROR_INVALID_PARAMETER for a zero
// count or a range past the largest offset; ERROR_SHARING_BUFFER_EXCEEDED (36) when the system is out
// of lock resources. Never ERROR_ACCESS_DENIED for a conflict.
bool LockFile(THandle handle, Cardinal offsetLow, Cardinal offsetHigh, Cardinal countLow, Cardinal countHigh);
bool UnlockFile(THandle handle, Cardinal offsetLow, Cardinal offsetHigh, Cardinal countLow,
                Cardinal countHigh);
// The same with 64-bit offset and count (count > 0; offset + count <= 2^62: the share-mode bytes of
// Files.h lie beyond).
bool LockFileRange(THandle handle, UInt64 offset, UInt64 count);
bool UnlockFileRange(THandle handle, UInt64 offset, UInt64 count);
// Whether LockFileRange(handle, offset, count) would be granted now, asked without taking the range
// (so no other handle ever sees it locked): true with the answer in lockable, or false with the
// failure code for a handle that is not open, invalid parameters or a failed query.
bool ProbeFileRange(THandle handle, UInt64 offset, UInt64 count, bool &lockable);
// The same query, passing over the single bytes in ownBytes that this handle holds: the answer is
// whether another handle's lock lies in the range, in one query whatever the caller holds among
// ownBytes. Any other range this handle holds inside answers "not lockable", as ProbeFileRange does.
bool ProbeFileRangePassing(THandle handle, UInt64 offset, UInt64 count, const UInt64 *ownBytes,
                           std::size_t ownCount, bool &lockable);
// Where another handle's lock lies in the range, asked without taking anything: true with found set
// and, when found, lockOffset the first byte of that lock inside the range (one of them when several
// lie there); false with the failure code for a handle that is not open, invalid parameters or a
// failed query. The handle's own locks are never found.
bool FindOtherFileRangeLock(THandle handle, UInt64 offset, UInt64 count, bool &found, UInt64 &lockOffset);
// Releases several ranges the handle holds (each exactly, as UnlockFileRange asks; offsets
// ascending). Neighbours with no other range of this handle between them go in one system call: the
// bytes between belong to other handles or to nobody, and an unlock touches only this handle's locks.
// False at the first failure, with done telling how many leading ranges were released (on success all
// of them); a range that is not held releases nothing (ERROR_NOT_LOCKED, done 0).
bool UnlockFileRanges(THandle handle, const UInt64 *offsets, const UInt64 *counts, std::size_t rangeCount,
                      std::size_t &done);
