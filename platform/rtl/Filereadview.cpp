#include "Filereadview.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Guardedcopy.h"

bool TFileReadView::Open(THandle handle, Int64 offset, Int64 count) {
    Close();
    struct stat st {};
    if (handle == INVALID_HANDLE_VALUE || offset < 0 || count <= 0 || fstat(handle, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size < offset + count)
        return false;
    const Int64 pageSize = sysconf(_SC_PAGESIZE);
    const Int64 from = offset / pageSize * pageSize;
    const std::size_t length = static_cast<std::size_t>(offset + count - from);
    void *base = mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, static_cast<off_t>(from));
    if (base == MAP_FAILED)
        return false;
    Base = static_cast<char *>(base);
    Length = length;
    MappedFrom = from;
    Offset = offset;
    Count = count;
    return true;
}

void TFileReadView::Close() {
    if (Base)
        munmap(Base, Length);
    Base = nullptr;
    Length = 0;
}

bool TFileReadView::Read(Int64 offset, void *buffer, std::size_t count) const {
    if (!Base || offset < Offset || offset + static_cast<Int64>(count) > Offset + Count)
        return false;
    return GuardedCopy(buffer, Base + (offset - MappedFrom), count);
}
