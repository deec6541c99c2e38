// The slab pool of page buffers. A slot holds the buffer, the memory manager's trailer signature right
// after it (an overrun shows on release as with a memory manager block) and padding up to the next
// cache line. Slabs grow from a few slots to MaxSlabBytes, so that small temporary page managers stay
// small and a large cache needs few slabs. MaxSlabBytes stays below the size from which the C heap
// maps blocks of their own: a freed slab then stays in the heap, and memory touched once serves the
// next cache filled in the process (a database closed and opened again, another page manager) instead
// of every page faulting in afresh.
#include "Mrvpagepool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRV_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MRV_POOL_ASAN 1
#endif

#ifdef MRV_POOL_ASAN
#include <sanitizer/asan_interface.h>
// Free slots are poisoned, so that the sanitizer still sees a page buffer used after it went back.
#define MRV_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MRV_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MRV_POOL_POISON(p, n) ((void)(p), (void)(n))
#define MRV_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
constexpr Integer SlotAlignment = 64;
constexpr Integer FirstSlabSlots = 8;
constexpr Int64 MaxSlabBytes = 64 * 1024; // below the heap's 128 KiB mapping threshold
// Idle buffers up to this many bytes are kept without a look for idle slabs.
constexpr Int64 IdleBytesKept = 4 * 1024 * 1024;

Byte *AlignUp(void *p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<Byte *>((address + SlotAlignment - 1) & ~std::uintptr_t(SlotAlignment - 1));
}
} // namespace

TMRVPagePool::~TMRVPagePool() {
    FreeSlabs();
}

void TMRVPagePool::FreeSlab(const TSlab &slab) {
    MRV_POOL_UNPOISON(slab.Block, MemoryManager->GetMemoryBufferSize(slab.Block));
    // An overrun of a slot is reported when that slot goes back; the slab's own guard has nothing
    // more to say, and this runs in destructors.
    try {
        MemoryManager->FreeMem(slab.Block);
    } catch (...) {
    }
    SlotCount -= slab.Slots;
}

void TMRVPagePool::FreeSlabs() {
    for (const TSlab &slab : Slabs)
        FreeSlab(slab);
    Slabs.clear();
    FreeSlots.clear();
}

void TMRVPagePool::AddSlab() {
    const Integer slots = static_cast<Integer>(std::clamp<Int64>(
        std::max<Int64>(FirstSlabSlots, SlotCount), 1, std::max<Int64>(1, MaxSlabBytes / SlotStride)));
    const Int64 bytes = Int64(slots) * SlotStride + SlotAlignment - 1;
    void *block = MemoryManager->GetMem(bytes);
    MRV_POOL_POISON(block, bytes);
    const TSlab slab{block, AlignUp(block), slots};
    Slabs.push_back(slab);
    // Handed out from the lowest address up.
    FreeSlots.reserve(FreeSlots.size() + static_cast<std::size_t>(slots));
    for (Integer i = slots - 1; i >= 0; --i)
        FreeSlots.push_back(slab.First + Int64(i) * SlotStride);
    SlotCount += slots;
}

Integer TMRVPagePool::IdleSlotsKept() const {
    return static_cast<Integer>(std::max<Int64>(1, IdleBytesKept / SlotStride));
}

void TMRVPagePool::Trim() {
    std::sort(FreeSlots.begin(), FreeSlots.end());
    std::sort(Slabs.begin(), Slabs.end(), [](const TSlab &a, const TSlab &b) { return a.First < b.First; });
    // Both in address order: each slab's free slots are the next run of FreeSlots.
    std::vector<Byte *> kept;
    std::vector<TSlab> busy;
    std::size_t next = 0;
    Integer spare = 0; // slots of the idle slabs kept
    for (const TSlab &slab : Slabs) {
        const Byte *end = slab.First + Int64(slab.Slots) * SlotStride;
        std::size_t last = next;
        while (last < FreeSlots.size() && FreeSlots[last] < end)
            ++last;
        const bool idle = static_cast<Integer>(last - next) == slab.Slots;
        // A few idle slabs stay, so that a cache that grows again soon finds its memory touched.
        if (idle && spare + slab.Slots > IdleSlotsKept()) {
            FreeSlab(slab);
        } else {
            if (idle)
                spare += slab.Slots;
            busy.push_back(slab);
            kept.insert(kept.end(), FreeSlots.begin() + static_cast<std::ptrdiff_t>(next),
                        FreeSlots.begin() + static_cast<std::ptrdiff_t>(last));
        }
        next = last;
    }
    // The lowest addresses are handed out first, so that the upper slabs can run empty.
    std::reverse(kept.begin(), kept.end());
    FreeSlots = std::move(kept);
    Slabs = std::move(busy);
    TrimFloor = std::max(IdleSlotsKept(), 2 * static_cast<Integer>(FreeSlots.size()));
}

Byte *TMRVPagePool::Acquire(Integer size) {
    if (size <= 0)
        throw EMRVException(30286, "Cannot allocate 0 bytes");
    if (size != BufferSize) {
        // A new size is taken only while no buffer of the old one is out.
        if (static_cast<Integer>(FreeSlots.size()) != SlotCount)
            return nullptr;
        FreeSlabs();
        BufferSize = size;
        const Int64 stride = Int64(size) + MRVMemoryTrailerSize + SlotAlignment - 1;
        SlotStride = static_cast<Integer>(stride & ~Int64(SlotAlignment - 1));
        TrimFloor = IdleSlotsKept();
    }
    if (FreeSlots.empty())
        AddSlab();
    Byte *buffer = FreeSlots.back();
    FreeSlots.pop_back();
    MRV_POOL_UNPOISON(buffer, BufferSize + MRVMemoryTrailerSize);
    std::memcpy(buffer + BufferSize, &MRVMemoryTrailerSignature, MRVMemoryTrailerSize);
    return buffer;
}

void TMRVPagePool::Release(Byte *buffer) {
    Cardinal trailer;
    std::memcpy(&trailer, buffer + BufferSize, MRVMemoryTrailerSize);
    FreeSlots.push_back(buffer);
    MRV_POOL_POISON(buffer, SlotStride);
    const auto idle = static_cast<Integer>(FreeSlots.size());
    if (!KeepIdle && idle > TrimFloor && idle > SlotCount / 2)
        Trim();
    if (trailer != MRVMemoryTrailerSignature)
        throw EMRVException(30137, "Memory overrun detected");
}
