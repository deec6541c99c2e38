#include "Filewriteview.h"

#include "Guardedcopy.h"
#include "Rtlhandles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The address space mapped past the file's end, so that a growing file seldom needs a new mapping.
// Pages past the end are never touched; they cost no memory.
constexpr Int64 MinimumReserve = Int64(256) << 20;

// Closed views, kept mapped for the next open of their file: tearing down a mapping costs about a
// microsecond per page it wrote, and the next open would fault its hot pages in again. A kept mapping
// holds its file's inode, so no other file can take that inode number while it is kept.
struct TKeptView {
    dev_t Device;
    ino_t Inode;
    char *Base;
    std::size_t Reserved;
    std::vector<std::uint8_t> Writes;
};
constexpr std::size_t MaxKeptViews = 2;
std::mutex KeptGuard;
std::vector<TKeptView> &KeptViews() {
    static auto *kept = new std::vector<TKeptView>; // never destroyed: the process's end unmaps them
    return *kept;
}

} // namespace

bool TFileWriteView::Open(THandle handle) {
    Close();
    struct stat st {};
    if (handle == INVALID_HANDLE_VALUE || fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Handle = handle;
    PageSize = sysconf(_SC_PAGESIZE);
    Device = st.st_dev;
    Inode = st.st_ino;
    {
        std::lock_guard<std::mutex> lock(KeptGuard);
        auto &kept = KeptViews();
        auto found = std::find_if(kept.begin(), kept.end(),
                                  [&](const TKeptView &k) { return k.Device == Device && k.Inode == Inode; });
        if (found != kept.end()) {
            Base = found->Base;
            Reserved = found->Reserved;
            Writes = std::move(found->Writes);
            kept.erase(found);
        }
    }
    // Another process may have written the file since: a kept page's count still stands, as a copy
    // into a page that went away is a refused write at worst.
    FileSize = st.st_size;
    Writes.resize(static_cast<std::size_t>((FileSize + PageSize - 1) / PageSize), 0);
    if (!MapAtLeast(FileSize)) {
        Unmap();
        return false;
    }
    return true;
}

void TFileWriteView::Close() {
    if (Base) {
        std::lock_guard<std::mutex> lock(KeptGuard);
        auto &kept = KeptViews();
        kept.push_back({Device, Inode, Base, Reserved, std::move(Writes)});
        if (kept.size() > MaxKeptViews) {
            munmap(kept.front().Base, kept.front().Reserved);
            kept.erase(kept.begin());
        }
        Base = nullptr;
    }
    Unmap();
}

void TFileWriteView::Unmap() {
    if (Base)
        munmap(Base, Reserved);
    Base = nullptr;
    Reserved = 0;
    FileSize = 0;
    Writes.clear();
    Writes.shrink_to_fit();
    Handle = INVALID_HANDLE_VALUE;
}

bool TFileWriteView::MapAtLeast(Int64 size) {
    if (Base && static_cast<std::size_t>(size) <= Reserved)
        return true;
    Int64 reserve = std::max(size * 2, MinimumReserve);
    reserve = (reserve + PageSize - 1) / PageSize * PageSize;
    const int fd = rtl_handles::OwnDescriptor(Handle, O_RDWR);
    if (fd < 0)
        return false;
    void *base = mmap(nullptr, static_cast<std::size_t>(reserve), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED)
        return false;
    if (Base)
        munmap(Base, Reserved);
    Base = static_cast<char *>(base);
    Reserved = static_cast<std::size_t>(reserve);
    return true;
}

void TFileWriteView::Resized(Int64 newSize) {
    if (!Base)
        return;
    // Pages cut off lose their count: grown again, they have to prove hot anew.
    Writes.resize(static_cast<std::size_t>((newSize + PageSize - 1) / PageSize), 0);
    FileSize = newSize;
    if (!MapAtLeast(newSize))
        Unmap();
}

bool TFileWriteView::TakeRange(Int64 offset, std::size_t count) {
    if (!Base || offset < 0 || count == 0 || static_cast<Int64>(count) > FileSize - offset)
        return false;
    const Int64 first = offset / PageSize;
    const Int64 last = (offset + static_cast<Int64>(count) - 1) / PageSize;
    bool hot = true;
    for (Int64 page = first; page <= last; ++page) {
        std::uint8_t &writes = Writes[static_cast<std::size_t>(page)];
        if (writes == Hot)
            continue;
        hot = false;
        if (writes == Cold)
            continue;
        if (++writes >= HotWrites)
            writes = Hot;
    }
    return hot;
}

void TFileWriteView::MarkCold(Int64 offset, std::size_t count) {
    for (Int64 page = offset / PageSize; page <= (offset + static_cast<Int64>(count) - 1) / PageSize; ++page)
        Writes[static_cast<std::size_t>(page)] = Cold;
}

bool TFileWriteView::Write(Int64 offset, const void *buffer, std::size_t count) {
    if (!TakeRange(offset, count))
        return false;
    if (GuardedCopy(Base + offset, buffer, count))
        return true;
    MarkCold(offset, count);
    return false;
}

bool TFileWriteView::WriteGathered(Int64 offset, const void *const *buffers, std::size_t count,
                                   std::size_t size) {
    if (!TakeRange(offset, count * size))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!GuardedCopy(Base + offset + static_cast<Int64>(i * size), buffers[i], size)) {
            MarkCold(offset, count * size);
            return false;
        }
    return true;
}
