// The slab pool of page buffers. A slot holds the buffer, the memory manager's trailer signature right
// after it (an overrun shows on release as with a memory manager block) and padding up to the next
// cache line. Slabs grow from a few slots to MaxSlabBytes, so that small temporary page managers stay
// small and a large cache needs few slabs.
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
constexpr Int64 MaxSlabBytes = 2 * 1024 * 1024;

Byte *AlignUp(void *p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<Byte *>((address + SlotAlignment - 1) & ~std::uintptr_t(SlotAlignment - 1));
}
} // namespace

TMRVPagePool::~TMRVPagePool() {
    FreeSlabs();
}

void TMRVPagePool::FreeSlabs() {
    for (void *slab : Slabs) {
        MRV_POOL_UNPOISON(slab, MemoryManager->GetMemoryBufferSize(slab));
        // An overrun of a slot is reported when that slot goes back; the slab's own guard has
        // nothing more to say, and a destructor may not raise.
        try {
            MemoryManager->FreeMem(slab);
        } catch (...) {
        }
    }
    Slabs.clear();
    FreeSlots.clear();
    SlotCount = 0;
}

void TMRVPagePool::AddSlab() {
    const Integer slots = static_cast<Integer>(std::clamp<Int64>(
        std::max<Int64>(FirstSlabSlots, SlotCount), 1, std::max<Int64>(1, MaxSlabBytes / SlotStride)));
    const Int64 bytes = Int64(slots) * SlotStride + SlotAlignment - 1;
    void *slab = MemoryManager->GetMem(bytes);
    Slabs.push_back(slab);
    MRV_POOL_POISON(slab, bytes);
    // Handed out from the lowest address up.
    Byte *first = AlignUp(slab);
    FreeSlots.reserve(FreeSlots.size() + static_cast<std::size_t>(slots));
    for (Integer i = slots - 1; i >= 0; --i)
        FreeSlots.push_back(first + Int64(i) * SlotStride);
    SlotCount += slots;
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
    if (trailer != MRVMemoryTrailerSignature)
        throw EMRVException(30137, "Memory overrun detected");
}
