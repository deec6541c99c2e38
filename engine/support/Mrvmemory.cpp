// The guarded allocator. Blocks are obtained with the C heap (the method byte records which of the
// three kinds the design knows; every block here is of kind 2, released with free like kind 0).
#include "Mrvmemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Mrvexcept.h"
#include "Syncobjs.h"

namespace {

constexpr Byte MethodGlobalHeap = 2;

struct TBlockHeader {
    Integer Size;
    Byte Method;
    Cardinal Signature;
};

// Reads the header of the block whose data starts at p. REQUIRES: p is not nil.
TBlockHeader ReadHeader(const void *p) {
    const Byte *start = static_cast<const Byte *>(p) - MRVMemoryHeaderSize;
    TBlockHeader h;
    std::memcpy(&h.Size, start, 4);
    h.Method = start[4];
    std::memcpy(&h.Signature, start + 5, 4);
    return h;
}

Cardinal ReadTrailer(const void *p, Integer size) {
    Cardinal t;
    std::memcpy(&t, static_cast<const Byte *>(p) + size, 4);
    return t;
}

void ReleaseBlock(void *p, Byte method) {
    void *start = static_cast<Byte *>(p) - MRVMemoryHeaderSize;
    switch (method) {
    case 0:
    case 1:
    case MethodGlobalHeap:
        std::free(start);
        break;
    default:
        break; // an unknown kind is not released
    }
}

TMRVMemoryManager TheMemoryManager;

} // namespace

TMRVMemoryManager *const MemoryManager = &TheMemoryManager;

void TMRVMemoryManager::Reserve(Int64 size) {
    Int64 inUse = FBytesInUse.load(std::memory_order_relaxed);
    for (;;) {
        const Int64 limit = FMemoryLimit;
        if (limit != 0 && inUse + size > limit)
            throw EMRVException(30004, "Memory limit exceeded (Limit = %d bytes)", limit);
        if (FBytesInUse.compare_exchange_weak(inUse, inUse + size, std::memory_order_relaxed))
            return;
    }
}

void TMRVMemoryManager::ReserveBlock(Int64 size) {
    if (size == 0)
        throw EMRVException(30286, "Cannot allocate 0 bytes");
    if (size < 0 || size > MRVMaxMemoryBlockSize)
        throw EMRVException(30015, "GetMem error: %s",
                            AnsiString("Invalid block size ") + std::to_string(size));
    Reserve(size);
}

Byte *TMRVMemoryManager::FramedBlock(Byte *start, Int64 size) {
    if (!start) {
        Release(size);
        throw EMRVException(30015, "GetMem error: %s", "Out of memory");
    }
    const Integer size32 = static_cast<Integer>(size);
    std::memcpy(start, &size32, 4);
    start[4] = MethodGlobalHeap;
    std::memcpy(start + 5, &MRVMemoryHeaderSignature, 4);
    std::memcpy(start + MRVMemoryHeaderSize + size, &MRVMemoryTrailerSignature, 4);
    return start + MRVMemoryHeaderSize;
}

void *TMRVMemoryManager::GetMem(Int64 size) {
    ReserveBlock(size);
    return FramedBlock(static_cast<Byte *>(std::malloc(static_cast<std::size_t>(size) + MRVMemoryHeaderSize +
                                                       MRVMemoryTrailerSize)),
                       size);
}

void *TMRVMemoryManager::AllocMem(Int64 size) {
    void *p = GetMem(size);
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void TMRVMemoryManager::FreeAndNillMem(void *&p) {
    if (!p)
        throw EMRVException(30001, "Invalid pointer");
    const TBlockHeader h = ReadHeader(p);
    if (h.Signature != MRVMemoryHeaderSignature)
        throw EMRVException(30001, "Invalid pointer");
    const bool overrun = ReadTrailer(p, h.Size) != MRVMemoryTrailerSignature;
    Release(h.Size);
    ReleaseBlock(p, h.Method);
    p = nullptr;
    if (overrun)
        throw EMRVException(30137, "Memory overrun detected");
}

void TMRVMemoryManager::FreeMem(void *p) {
    FreeAndNillMem(p);
}

void TMRVMemoryManager::ReallocMem(void *&p, Int64 newSize, bool clearTail) {
    void *fresh = nullptr;
    try {
        if (!p || ReadHeader(p).Signature != MRVMemoryHeaderSignature)
            throw EMRVException(30002, "Invalid pointer");
        const TBlockHeader h = ReadHeader(p);
        if (h.Method <= MethodGlobalHeap) {
            // A block of the C heap is resized by it: a large one moves by remapping its pages instead
            // of being copied into pages that fault in afresh (a result table grows through many
            // sizes). The old block's overrun is reported as its release would, the new block in p.
            const bool overrun = ReadTrailer(p, h.Size) != MRVMemoryTrailerSignature;
            ReserveBlock(newSize);
            Byte *start = static_cast<Byte *>(
                std::realloc(static_cast<Byte *>(p) - MRVMemoryHeaderSize,
                             static_cast<std::size_t>(newSize) + MRVMemoryHeaderSize + MRVMemoryTrailerSize));
            p = FramedBlock(start, newSize);
            Release(h.Size);
            if (clearTail && h.Size < newSize)
                std::memset(static_cast<Byte *>(p) + h.Size, 0, static_cast<std::size_t>(newSize - h.Size));
            if (overrun)
                throw EMRVException(30137, "Memory overrun detected");
            return;
        }
        const Int64 oldSize = h.Size;
        fresh = GetMem(newSize);
        std::memcpy(fresh, p, static_cast<std::size_t>(oldSize < newSize ? oldSize : newSize));
        if (clearTail && oldSize < newSize)
            std::memset(static_cast<Byte *>(fresh) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
        FreeAndNillMem(p);
        p = fresh;
    } catch (const Exception &e) {
        // The old block is gone when its overrun was found: the caller gets the new one, which
        // holds the copied data, instead of a leak.
        if (fresh && !p)
            p = fresh;
        else if (fresh)
            FreeMem(fresh);
        throw EMRVException(30014, "ReallocMem error: %s", e.Message());
    }
}

Int64 TMRVMemoryManager::GetMemoryBufferSize(const void *p) const {
    if (!p)
        return 0;
    const TBlockHeader h = ReadHeader(p);
    if (h.Signature != MRVMemoryHeaderSignature)
        throw EMRVException(30005, "Invalid pointer");
    return h.Size;
}

Int64 TMRVMemoryManager::GetFreeMemorySize() {
    const Int64 available = static_cast<Int64>(GetFreePhysicalMemory());
    const Int64 limit = FMemoryLimit;
    if (limit != 0 && limit < available)
        return limit;
    return available;
}

void MRVMove(const void *source, void *destination, Integer count) {
    if (count <= 0)
        return;
    // memmove is correct for every overlap, including the short distances the design singles out.
    std::memmove(destination, source, static_cast<std::size_t>(count));
}
