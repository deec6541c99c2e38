// TFileRegionView: a shared mapping of a small region of a file, through which bytes that are read
// and written very often (a database header that every writer moves and every process reads) are
// copied without a system call each. A copy reads or writes what a positioned read or write would:
// the mapping and the positioned reads and writes of every process share the page cache, and the
// same fsync flushes them.
//
// A page the file system refuses (a file cut short by another process, a full disk, an I/O error)
// raises SIGBUS on access: the copy runs under a guard that turns it into a refused read or write,
// which the caller then makes with a positioned one, and that reports the error.
#pragma once

#include <cstddef>

#include "Files.h"
#include "Rtltypes.h"

class TFileRegionView {
public:
    TFileRegionView() = default;
    ~TFileRegionView() { Close(); }
    TFileRegionView(const TFileRegionView &) = delete;
    TFileRegionView &operator=(const TFileRegionView &) = delete;

    // Maps count bytes from offset of the handle's file, writable when the handle's file can be
    // opened for writing. False, with the view closed, when the file does not reach that far or
    // cannot be mapped.
    bool Open(THandle handle, Int64 offset, Int64 count);
    void Close();
    bool IsOpen() const { return Base != nullptr; }

    // Copy count bytes at offset from or into the file when they lie inside the region and the file
    // system takes the copy; false otherwise (the caller reads or writes them itself).
    bool Read(Int64 offset, void *buffer, std::size_t count) const;
    bool Write(Int64 offset, const void *buffer, std::size_t count);

private:
    bool Inside(Int64 offset, std::size_t count) const;

    char *Base = nullptr;        // the mapping, from the page that holds Offset
    std::size_t Length = 0;      // bytes mapped
    Int64 MappedFrom = 0;        // the file offset of Base
    Int64 Offset = 0, Count = 0; // the region served
    bool Writable = false;
};
