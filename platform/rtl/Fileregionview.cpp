/*
 * Maps a region of a regular file and copies bytes between it and the caller's buffers. Open picks
 * the access from the handle's registry entry and leaves the region and Writable behind, which
 * Inside, Read and Write check before each guarded copy. Close drops the mapping, after which both
 * copies are refused until Open succeeds again.
 */
#include "Fileregionview.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Guardedcopy.h"
#include "Rtlhandles.h"

bool TFileRegionView::Open(THandle handle, Int64 offset, Int64 count) {
    Close();
    struct stat st {};
    if (handle == INVALID_HANDLE_VALUE || offset < 0 || count <= 0 || fstat(handle, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size < offset + count)
        return false;
    const Int64 pageSize = sysconf(_SC_PAGESIZE);
    // mmap takes only page-aligned offsets, so the mapping starts at the page below: with
    // 4096-byte pages, offset 5000 and count 100 give from 4096 and length 1004.
    const Int64 from = offset / pageSize * pageSize;
    const std::size_t length = static_cast<std::size_t>(offset + count - from);
    // Writable only where the handle itself may write (its descriptor may have been opened for
    // writing when the handle asked for reading only).
    bool writable = false;
    {
        std::lock_guard<std::mutex> guard(rtl_handles::RegistryLock());
        const rtl_handles::THandleState *state = rtl_handles::Find(handle);
        writable = state && state->CanWrite && state->OsWritable;
    }
    // A separate open file description is needed, since the mapping outlives close(fd) and would
    // otherwise keep the handle's byte-range locks.
    int fd = writable ? rtl_handles::OwnDescriptor(handle, O_RDWR) : -1;
    if (fd < 0) {
        writable = false;
        fd = rtl_handles::OwnDescriptor(handle, O_RDONLY);
    }
    if (fd < 0)
        return false;
    void *base = mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                      static_cast<off_t>(from));
    close(fd);
    if (base == MAP_FAILED)
        return false;
    Base = static_cast<char *>(base);
    Length = length;
    MappedFrom = from;
    Offset = offset;
    Count = count;
    Writable = writable;
    return true;
}

void TFileRegionView::Close() {
    if (Base)
        munmap(Base, Length);
    Base = nullptr;
    Length = 0;
    Writable = false;
}

bool TFileRegionView::Inside(Int64 offset, std::size_t count) const {
    return Base && offset >= Offset && offset + static_cast<Int64>(count) <= Offset + Count;
}

bool TFileRegionView::Read(Int64 offset, void *buffer, std::size_t count) const {
    return Inside(offset, count) && GuardedCopy(buffer, Base + (offset - MappedFrom), count);
}

bool TFileRegionView::Write(Int64 offset, const void *buffer, std::size_t count) {
    return Writable && Inside(offset, count) && GuardedCopy(Base + (offset - MappedFrom), buffer, count);
}
