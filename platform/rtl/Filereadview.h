// TFileReadView: a shared, read-only mapping of a small region of a file, through which bytes that
// are read very often (a database header that every writer moves) are read without a system call
// each. A copy from it reads what a positioned read would: the mapping and the positioned writes of
// every process share the page cache.
//
// A page the file system refuses (a file cut short by another process, an I/O error) raises SIGBUS
// on access: the copy runs under a guard that turns it into a refused read, which the caller then
// makes with a positioned read.
#pragma once

#include <cstddef>

#include "Files.h"
#include "Rtltypes.h"

class TFileReadView {
public:
    TFileReadView() = default;
    ~TFileReadView() { Close(); }
    TFileReadView(const TFileReadView &) = delete;
    TFileReadView &operator=(const TFileReadView &) = delete;

    // Maps count bytes from offset of the handle's file. False, with the view closed, when the file
    // does not reach that far or cannot be mapped.
    bool Open(THandle handle, Int64 offset, Int64 count);
    void Close();
    bool IsOpen() const { return Base != nullptr; }

    // Copies count bytes at offset when they lie inside the region and the file system gives them;
    // false otherwise (the caller reads them).
    bool Read(Int64 offset, void *buffer, std::size_t count) const;

private:
    char *Base = nullptr;        // the mapping, from the page that holds Offset
    std::size_t Length = 0;      // bytes mapped
    Int64 MappedFrom = 0;        // the file offset of Base
    Int64 Offset = 0, Count = 0; // the region served
};
