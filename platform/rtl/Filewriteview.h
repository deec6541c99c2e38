// TFileWriteView: a shared, writable mapping of a file, through which the file's only writer copies
// the writes of its most often written pages into the page cache without a system call each. What a
// copy writes is what a positioned write would have written: seen at once by every reader of the file,
// flushed by the same fsync, no more durable and no less.
//
// The first store into a page of a new mapping costs a page fault, which is several positioned writes'
// worth. So a page is copied through the view only once it has proved hot: after HotWrites writes to
// it through the caller's positioned writes. The pages written once or twice (a record updated here
// and there, a BLOB, a transaction's new pages) keep going through the positioned write.
//
// A store into the mapping is answered by the file system in a page fault: where a positioned write
// would fail (a full disk, an I/O error, a file cut short by another process) the store raises
// SIGBUS instead. The copy runs under a guard that turns that signal into a refused write; the page
// then stays with the positioned write, which reports the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/types.h>

#include "Files.h"
#include "Rtltypes.h"

class TFileWriteView {
public:
    // Writes a page takes through the positioned write before the view copies it.
    static constexpr std::uint8_t HotWrites = 16;

    TFileWriteView() = default;
    ~TFileWriteView() { Close(); }
    TFileWriteView(const TFileWriteView &) = delete;
    TFileWriteView &operator=(const TFileWriteView &) = delete;

    // Maps the handle's file, which is open for reading and writing, or takes back the mapping and
    // the counts this process kept of it since its view closed. False, with the view closed, when the
    // file cannot be mapped.
    bool Open(THandle handle);
    // Keeps the mapping for the file's next open in this process (the last two files' are kept).
    void Close();
    bool IsOpen() const { return Base != nullptr; }

    // The file's size was changed through the handle.
    void Resized(Int64 newSize);

    // Copies count bytes to offset when every page they touch is hot and inside the file. False
    // otherwise, with the write counted: the caller then writes the bytes with a positioned write.
    bool Write(Int64 offset, const void *buffer, std::size_t count);
    // The same for count buffers of size bytes each, one after the other from offset: all of them
    // copied, or none.
    bool WriteGathered(Int64 offset, const void *const *buffers, std::size_t count, std::size_t size);

private:
    // Whether the pages of [offset, offset + count) are all hot, counting one write to each when not.
    bool TakeRange(Int64 offset, std::size_t count);
    // The pages of a refused copy go back to the positioned write for good.
    void MarkCold(Int64 offset, std::size_t count);
    bool MapAtLeast(Int64 size);
    void Unmap();

    // A page's writes so far; Hot once it is copied through the view, Cold when a copy into it was
    // refused by the file system (it stays with the positioned write).
    static constexpr std::uint8_t Hot = UINT8_MAX;
    static constexpr std::uint8_t Cold = UINT8_MAX - 1;

    THandle Handle = INVALID_HANDLE_VALUE;
    char *Base = nullptr;
    std::size_t Reserved = 0; // bytes of address space mapped, beyond the file's end too
    Int64 FileSize = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    Int64 PageSize = 4096;
    std::vector<std::uint8_t> Writes; // per page of the file: its writes, Hot or Cold
};
