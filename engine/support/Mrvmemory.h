// The engine's guarded allocator. Every engine buffer (records, keys, values, bitmaps, pages, stream
// blocks) comes from MemoryManager with a 9-byte header {int32 size, uint8 method, uint32 0xACCACCAC}
// and a 4-byte trailer 0xACCEACCE, so foreign pointers and overruns are caught on resize and release.
#pragma once

#include <atomic>
#include <cstddef>

#include "Rtltypes.h"

constexpr std::size_t MRVMemoryHeaderSize = 9;
constexpr std::size_t MRVMemoryTrailerSize = 4;
constexpr Cardinal MRVMemoryHeaderSignature = 0xACCACCACu;
constexpr Cardinal MRVMemoryTrailerSignature = 0xACCEACCEu;
// The largest user size whose header and trailer still fit a signed 32-bit gross size.
constexpr Int64 MRVMaxMemoryBlockSize = INT32_MAX - 13;

class TMRVMemoryManager {
public:
    constexpr TMRVMemoryManager() = default;
    // limit: the most user bytes that may be in use at once; 0 = no limit.
    explicit constexpr TMRVMemoryManager(Int64 limit) : FMemoryLimit(limit) {}
    TMRVMemoryManager(const TMRVMemoryManager &) = delete;
    TMRVMemoryManager &operator=(const TMRVMemoryManager &) = delete;

    // size uninitialised bytes. 30286 for 0, 30004 when the limit would be passed, 30015 for a
    // negative or too large size or a refused allocation; the counter is unchanged after a failure.
    void *GetMem(Int64 size);
    // GetMem, then the bytes zeroed.
    void *AllocMem(Int64 size);
    // Moves the block to a new one of newSize bytes (the common prefix kept; with clearTail the
    // bytes past the old size zeroed) and updates p. Every failure is 30014. When the old block
    // turns out to be overrun, the new block is handed back in p before 30014 is raised, so
    // nothing leaks; for a foreign or nil pointer p is left as it was.
    void ReallocMem(void *&p, Int64 newSize, bool clearTail = false);
    void ReallocMemAndClearTail(void *&p, Int64 newSize) { ReallocMem(p, newSize, true); }
    // Frees the block and sets p to nil. 30001 for nil or a foreign pointer (nothing freed);
    // 30137 for an overrun, raised after the block is released and p set to nil.
    void FreeAndNillMem(void *&p);
    // FreeAndNillMem on a copy: the caller's variable keeps its value.
    void FreeMem(void *p);
    // The user size of a block; 0 for nil; 30005 for a foreign pointer.
    Int64 GetMemoryBufferSize(const void *p) const;
    // The available physical memory, capped by the limit when one is set.
    Int64 GetFreeMemorySize();

    // Typed forms, so that callers keep their pointer types.
    template <class T> void ReallocMem(T *&p, Int64 newSize, bool clearTail = false) {
        void *v = p;
        try {
            ReallocMem(v, newSize, clearTail);
        } catch (...) {
            p = static_cast<T *>(v);
            throw;
        }
        p = static_cast<T *>(v);
    }
    template <class T> void ReallocMemAndClearTail(T *&p, Int64 newSize) { ReallocMem(p, newSize, true); }
    template <class T> void FreeAndNillMem(T *&p) {
        void *v = const_cast<void *>(static_cast<const void *>(p));
        try {
            FreeAndNillMem(v);
        } catch (...) {
            p = static_cast<T *>(v);
            throw;
        }
        p = nullptr;
    }

    Int64 GetMemoryLimit() const { return FMemoryLimit; }
    void SetMemoryLimit(Int64 limit) { FMemoryLimit = limit; }
    Int64 GetBytesInUse() const { return FBytesInUse.load(std::memory_order_relaxed); }

private:
    // Adds size to the counter unless that passes the limit (one atomic step).
    void Reserve(Int64 size);
    // Reserve for a block of size user bytes, after GetMem's checks of the size.
    void ReserveBlock(Int64 size);
    // Writes the header and trailer of a block of size user bytes at start and answers its user
    // bytes; nil start (a refused allocation) takes back the reserved size and raises 30015.
    Byte *FramedBlock(Byte *start, Int64 size);
    void Release(Int64 size) { FBytesInUse.fetch_sub(size, std::memory_order_relaxed); }

    // Engine objects of several sessions allocate at once: the counters are atomic.
    std::atomic<Int64> FMemoryLimit{0};
    std::atomic<Int64> FBytesInUse{0};
};

// The engine's one allocator; exists for the whole life of the process.
extern TMRVMemoryManager *const MemoryManager;

// A zero-filled buffer of the engine memory manager, returned at the end of its scope.
class TMRVScopedBuffer {
public:
    explicit TMRVScopedBuffer(Integer size)
        : FData(static_cast<Byte *>(MemoryManager->AllocMem(size > 0 ? size : 1))) {}
    ~TMRVScopedBuffer() { MemoryManager->FreeAndNillMem(FData); }
    TMRVScopedBuffer(const TMRVScopedBuffer &) = delete;
    TMRVScopedBuffer &operator=(const TMRVScopedBuffer &) = delete;
    Byte *Get() const { return FData; }

private:
    Byte *FData;
};

// Moves count bytes between areas that may overlap (also by fewer than 4 bytes). Nothing for
// count <= 0.
void MRVMove(const void *source, void *destination, Integer count);
