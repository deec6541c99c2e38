#include "Filereadview.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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
    // Mapped from a description of its own: a mapping holds the description it was made from, and
    // with the handle's it would keep the handle's byte-range locks after the handle closed.
    const std::string path = "/proc/self/fd/" + std::to_string(handle);
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    void *base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
    close(fd);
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
