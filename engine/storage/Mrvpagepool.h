// Page buffers of one page manager, cut from larger slabs. A page read or a new page takes a free slot
// instead of a heap block of its own, the buffers of evicted and dropped pages are used again, and
// the manager's end gives the slabs back whole.
#pragma once

#include <vector>

#include "Rtltypes.h"

// Each page manager owns one pool, declared before its page lists so that it outlives every page it
// serves (stale, borrowed and free-space map pages included). The pool is touched only where the
// manager's lists are, under the same locking, so it needs no lock of its own; a process-wide pool
// would need one on every page read and could not give a closed database's memory back at once.
class TMRVPagePool {
public:
    TMRVPagePool() = default;
    ~TMRVPagePool();
    TMRVPagePool(const TMRVPagePool &) = delete;
    TMRVPagePool &operator=(const TMRVPagePool &) = delete;

    // An uninitialised buffer of size bytes, or nil when size is not the size of the buffers the
    // pool has out (the caller then takes a memory manager block). The slabs come from the memory
    // manager and count against its limit: 30004 when a new slab would pass it.
    Byte *Acquire(Integer size);
    // Takes a buffer of Acquire back. 30137 when the bytes just past its end were overwritten; the
    // buffer is taken back all the same.
    void Release(Byte *buffer);

    Integer GetBufferSize() const { return BufferSize; }
    Integer GetSlabCount() const { return static_cast<Integer>(Slabs.size()); }
    Integer GetFreeCount() const { return static_cast<Integer>(FreeSlots.size()); }

private:
    void AddSlab();
    void FreeSlabs();

    Integer BufferSize = 0;
    Integer SlotStride = 0;    // buffer, trailer signature and padding to the next aligned slot
    Integer SlotCount = 0;     // slots in all slabs
    std::vector<void *> Slabs; // memory manager blocks
    std::vector<Byte *> FreeSlots;
};
