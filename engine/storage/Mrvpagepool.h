// Page buffers of one page manager, cut from larger slabs. A page read or a new page takes a free slot
// instead of a heap block of its own, the buffers of evicted and dropped pages are used again, slabs
// left idle after the cache shrank go back to the memory manager, and the manager's end gives the
// slabs back whole.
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

    // Idle slabs are kept from now on (the owner is being taken apart: its slabs go all at once).
    void KeepIdleSlabs() { KeepIdle = true; }

    Integer GetBufferSize() const { return BufferSize; }
    Integer GetSlabCount() const { return static_cast<Integer>(Slabs.size()); }
    Integer GetFreeCount() const { return static_cast<Integer>(FreeSlots.size()); }

private:
    struct TSlab {
        void *Block; // the memory manager block
        Byte *First; // the first slot
        Integer Slots;
    };

    void AddSlab();
    void FreeSlab(const TSlab &slab);
    void FreeSlabs();
    // Gives back the slabs whose slots are all free.
    void Trim();
    Integer IdleSlotsKept() const;

    Integer BufferSize = 0;
    Integer SlotStride = 0; // buffer, trailer signature and padding to the next aligned slot
    Integer SlotCount = 0;  // slots in all slabs
    // Trim runs when more than this many slots and more than half of all are free; it moves up when
    // a trim leaves many free slots behind (slabs still partly in use), so it does not run in vain.
    Integer TrimFloor = 0;
    bool KeepIdle = false;
    std::vector<TSlab> Slabs;
    std::vector<Byte *> FreeSlots;
};
