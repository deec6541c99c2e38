// The engine's streams and the exact-size stream routines.
#include "Mrvstreams.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "Filemodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Syncobjs.h"

namespace {

// Every bulk copy here runs through one block loop: the save and load methods of the base stream
// set up positions and progress, then CopyBlocks moves the bytes using the virtual Read and Write
// of the two streams. The memory stream keeps its data in one MemoryManager block, the file stream
// passes calls on to a platform handle, and the temporary stream delegates to one or the other. It
// starts in memory and, during a write, can switch once to a file by loading its own memory stream
// into it. Streams report a short transfer by their return value; the copy loop and the exact-size
// routines turn that into an exception.
constexpr const char *ReadText =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char *WriteText =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

// The name of an open file, also after it was removed (for reporting only).
AnsiString NameOfHandle(THandle handle) {
    // The link text needs at most 26 characters, so 64 cannot be exceeded by any handle number.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return AnsiString();
    // readlink does not terminate its result, so the name is built from the returned length.
    AnsiString name(target, static_cast<std::size_t>(n));
    // Linux appends this mark to the link target once the file's name is gone, which is already
    // the case for a spill file when its name is asked for.
    const std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name;
}

} // namespace

// TMRVStream

void TMRVStream::DoOnProgress(double percent) {
    if (OnProgress)
        OnProgress(this, percent);
}

namespace {

// The copy buffer of a stream's block size (a negative size counts as its magnitude); block size 0 raises
// Code.
std::vector<Byte> BlockBuffer(Integer blockSize, Integer code) {
    if (blockSize == 0)
        throw EMRVException(code, "Stream block size = 0 is not allowed");
    // A block size of -4096 gives the same 4096-byte buffer as 4096.
    return std::vector<Byte>(
        static_cast<std::size_t>(blockSize > 0 ? blockSize : -static_cast<Int64>(blockSize)));
}

// Copies Count bytes from Source's position to Destination's position through Buffer; a short read
// raises ReadCode, a short write WriteCode. Progress(copied) follows each block.
template <class TProgress>
void CopyBlocks(TMRVStream &source, TMRVStream &destination, Int64 count, std::vector<Byte> &buffer,
                Integer readCode, Integer writeCode, TProgress progress) {
    const Integer block = static_cast<Integer>(buffer.size());
    Int64 copied = 0;
    while (copied < count) {
        // The last block is cut to what remains: 250,000 bytes with a block of 102,400 go as
        // 102,400, 102,400 and 45,200.
        const Integer n = static_cast<Integer>(count - copied < block ? count - copied : block);
        // Both positions are taken before their transfer, so an error names the place where the
        // failing block began, not where it stopped.
        const Int64 readPosition = source.Position();
        const Integer read = source.Read(buffer.data(), n);
        if (read < n)
            throw EMRVException(readCode, ReadText, readPosition, source.Size(), n, read);
        const Int64 writePosition = destination.Position();
        const Integer written = destination.Write(buffer.data(), n);
        if (written < n)
            throw EMRVException(writeCode, WriteText, writePosition, destination.Size(), n, written);
        copied += n;
        progress(copied);
    }
}

} // namespace

void TMRVStream::SaveToStream(TMRVStream *destination) {
    // The buffer comes first, so a block size of 0 raises before either stream has been moved.
    std::vector<Byte> buffer = BlockBuffer(BlockSize, 10418);
    const Int64 ownPosition = Position();
    const Int64 destinationPosition = destination->Position();
    SetPosition(0);
    DoOnProgress(0);
    const Int64 size = Size();
    // The division by size cannot meet zero: an empty stream copies no block, so the callback is
    // not run. With 250,000 bytes and the default block it reports 40.96, 81.92 and 100.
    CopyBlocks(*this, *destination, size, buffer, 10146, 10147, [&](Int64 copied) {
        DoOnProgress(static_cast<double>(copied) / static_cast<double>(size) * 100.0);
    });
    // Positions are put back only after a complete copy; an exception leaves both streams where
    // the failing block left them. After success the destination stands at the start of the copied
    // data, so a caller that wants to append must move it forward.
    SetPosition(ownPosition);
    destination->SetPosition(destinationPosition);
    DoOnProgress(100);
}

void TMRVStream::LoadFromStream(TMRVStream *source) {
    LoadFromStreamWithPosition(source, 0, source->Size());
}

// The source has to be a different stream, because this one is emptied before the first block is
// read. A failed copy therefore leaves the blocks copied so far, not the former content.
void TMRVStream::LoadFromStreamWithPosition(TMRVStream *source, Int64 start, Int64 count) {
    std::vector<Byte> buffer = BlockBuffer(BlockSize, 10419);
    const Int64 ownPosition = Position();
    const Int64 sourcePosition = source->Position();
    source->SetPosition(start);
    SetSize(0);
    SetPosition(0);
    DoOnProgress(0);
    const Int64 sourceSize = source->Size();
    // Progress is the source's position against its size.
    CopyBlocks(*source, *this, start + count - source->Position(), buffer, 10148, 10149, [&](Int64) {
        // The percentage is measured against the whole source, not against count: loading 50,000
        // bytes from position 100,000 of a 200,000-byte source reports 75, then the final 100.
        DoOnProgress(sourceSize > 0
                         ? static_cast<double>(source->Position()) / static_cast<double>(sourceSize) * 100.0
                         : 100.0);
    });
    SetPosition(ownPosition);
    source->SetPosition(sourcePosition);
    DoOnProgress(100);
}

void TMRVStream::SaveToFile(const AnsiString &fileName) {
    // The create mode discards an existing file of that name before the first byte is copied. The
    // local stream closes the handle on return and also when the copy raises.
    TMRVFileStream file(fileName, MRVFileModeCreate, false);
    SaveToStream(&file);
}

void TMRVStream::LoadFromFile(const AnsiString &fileName) {
    // Other processes may read the file during the load but are denied writing, so the size taken
    // at the start holds for the copy.
    TMRVFileStream file(fileName, fmOpenRead | fmShareDenyWrite, false);
    LoadFromStream(&file);
}

// TMRVMemoryStream

TMRVMemoryStream::TMRVMemoryStream(void *buffer, Integer capacity) {
    if (buffer) {
        FMemory = static_cast<Byte *>(buffer);
        // An adopted block counts as fully used, so the first write overwrites from position 0 and
        // does not append. The stream owns the block from here on and releases it in its
        // destructor.
        FSize = FCapacity = static_cast<Integer>(MemoryManager->GetMemoryBufferSize(buffer));
    } else if (capacity > 0) {
        FMemory = static_cast<Byte *>(MemoryManager->AllocMem(capacity));
        FCapacity = capacity;
    }
}

TMRVMemoryStream::~TMRVMemoryStream() {
    try {
        InternalSetSize(0);
    } catch (const Exception &) {
        // An overrun found at the end cannot be reported from a destructor; the block is released.
    }
}

// All size changes end here. It keeps FSize within FCapacity and the bytes between them zero, and
// a size of 0 gives the block back instead of keeping the capacity.
void TMRVMemoryStream::InternalSetSize(Integer newSize) {
    if (newSize > 0 && FMemory) {
        if (FCapacity < newSize) {
            // Doubling keeps a run of small appends from reallocating each time: needing 150 bytes
            // with a capacity of 100 allocates 300. The product is formed in Int64 so it can be
            // compared with the limit before narrowing; above the limit the exact size is used.
            Int64 capacity = 2 * static_cast<Int64>(newSize);
            if (capacity > MRVMaxMemoryBlockSize)
                capacity = newSize;
            // Grown capacity is zeroed: bytes past the data are never stale.
            MemoryManager->ReallocMemAndClearTail(FMemory, capacity);
            FCapacity = static_cast<Integer>(capacity);
        } else if (newSize < FSize) {
            // The dropped bytes are cleared now, because a later growth within the capacity only
            // moves FSize and would expose them again.
            std::memset(FMemory + newSize, 0, static_cast<std::size_t>(FSize - newSize));
        }
        FSize = newSize;
    } else if (newSize > 0) {
        FMemory = static_cast<Byte *>(MemoryManager->AllocMem(newSize));
        FSize = FCapacity = newSize;
    } else {
        // The sizes are reset before the block is freed, so the stream already counts as empty if
        // freeing raises.
        FSize = FCapacity = 0;
        if (FMemory)
            MemoryManager->FreeAndNillMem(FMemory);
    }
    // Shrinking pulls the position back to the new end; a size of 100 cut to 40 moves position 70
    // to 40.
    if (FPosition > FSize)
        FPosition = FSize;
}

// The limit is tested on the Int64 value, before the cast could lose high bits. A negative size
// counts as 0.
void TMRVMemoryStream::SetSize(Int64 newSize) {
    if (newSize > MRVMaxMemoryBlockSize)
        throw EMRVException(30015, "GetMem error: %s", "Memory stream size above 2 GB");
    InternalSetSize(static_cast<Integer>(newSize < 0 ? 0 : newSize));
}

Integer TMRVMemoryStream::Read(void *buffer, Integer count) {
    if (FPosition < 0 || FPosition >= FSize || count < 1)
        return 0;
    const Int64 available = FSize - FPosition;
    const Integer n = static_cast<Integer>(count < available ? count : available);
    std::memcpy(buffer, FMemory + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

Integer TMRVMemoryStream::Write(const void *buffer, Integer count) {
    if (FPosition < 0 || count < 1)
        return 0;
    // Writing past the end grows the stream over the gap: with size 4 and position 10, writing 3
    // bytes gives size 13, and bytes 4 to 9 read as zero.
    if (FPosition + count > FSize)
        SetSize(FPosition + count);
    std::memcpy(FMemory + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

// The result is not checked against the data. A position beyond the end reads nothing but may be
// written to, a negative one makes Read and Write return 0, and an unknown origin leaves the
// position as it was.
Int64 TMRVMemoryStream::Seek(Int64 offset, Word origin) {
    switch (origin) {
    case soFromBeginning:
        FPosition = offset;
        break;
    case soFromCurrent:
        FPosition += offset;
        break;
    case soFromEnd:
        FPosition = FSize + offset;
        break;
    default:
        break;
    }
    return FPosition;
}

// TMRVFileStream

TMRVFileStream::TMRVFileStream(const AnsiString &fileName, Word mode, bool temporary)
    : FFileName(fileName), FMode(mode), FTemporary(temporary) {
    BlockSize = DefaultFileBlockSize;
    if (mode == MRVFileModeCreate) {
        FHandle = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                              temporary ? FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY
                                        : FILE_ATTRIBUTE_NORMAL);
        if (FHandle == INVALID_HANDLE_VALUE)
            throw EMRVException(10104, "Cannot create file. FileName = %s", fileName);
        return;
    }
    Cardinal access = GENERIC_READ;
    // The low four bits select the access, with reading as the default; the remaining mode bits go
    // to ShareFlagsOfMode.
    switch (mode & 0x0F) {
    case fmOpenWrite:
        access = GENERIC_WRITE;
        break;
    case fmOpenReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        break;
    }
    FHandle = CreateFileA(fileName, access, ShareFlagsOfMode(mode), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (FHandle == INVALID_HANDLE_VALUE)
        throw EMRVException(10105, "Cannot open file. FileName = %s, Mode = %d", fileName, mode);
}

// Ownership of the handle passes to the stream, whose destructor closes it. The file name is kept
// for reporting only.
TMRVFileStream::TMRVFileStream(THandle handle, const AnsiString &fileName)
    : FHandle(handle), FFileName(fileName), FMode(MRVFileModeCreate), FTemporary(true) {
    BlockSize = DefaultFileBlockSize;
}

TMRVFileStream::~TMRVFileStream() {
    if (FHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FHandle);
}

Integer TMRVFileStream::Read(void *buffer, Integer count) {
    if (count <= 0)
        return 0;
    Cardinal n = 0;
    // A failed read looks like the end of the file: both return 0, and callers that need all the
    // bytes must compare the count.
    if (!ReadFile(FHandle, buffer, static_cast<Cardinal>(count), &n))
        return 0;
    return static_cast<Integer>(n);
}

Integer TMRVFileStream::Write(const void *buffer, Integer count) {
    if (count <= 0)
        return 0;
    Cardinal n = 0;
    if (!WriteFile(FHandle, buffer, static_cast<Cardinal>(count), &n))
        return 0;
    return static_cast<Integer>(n);
}

Int64 TMRVFileStream::Seek(Int64 offset, Word origin) {
    Int64 position = -1;
    if (!SetFilePointerEx(FHandle, offset, &position, origin))
        return -1;
    return position;
}

void TMRVFileStream::SetSize(Int64 newSize) {
    // SetEndOfFile cuts or extends at the current file position, so the position is moved to the
    // new end and afterwards restored, or set to the new end if it lay beyond it.
    const Int64 position = Seek(0, soFromCurrent);
    Seek(newSize, soFromBeginning);
    if (!SetEndOfFile(FHandle))
        RaiseLastOSError();
    Seek(position > newSize ? newSize : position, soFromBeginning);
}

// TMRVTemporaryStream

TMRVTemporaryStream::TMRVTemporaryStream(bool keepInMemory)
    : FMemoryStream(std::make_unique<TMRVMemoryStream>()), FKeepInMemory(keepInMemory) {
    BlockSize = DefaultTemporaryBlockSize;
}

TMRVTemporaryStream::~TMRVTemporaryStream() = default;

// FInMemory tells which of the two pointers is set; the spill in Write changes them together.
TMRVStream &TMRVTemporaryStream::Current() {
    if (FInMemory)
        return *FMemoryStream;
    return *FFileStream;
}

Integer TMRVTemporaryStream::Read(void *buffer, Integer count) {
    return Current().Read(buffer, count);
}
Int64 TMRVTemporaryStream::Seek(Int64 offset, Word origin) {
    return Current().Seek(offset, origin);
}
void TMRVTemporaryStream::SetSize(Int64 newSize) {
    Current().SetSize(newSize);
}
Int64 TMRVTemporaryStream::Size() {
    return Current().Size();
}

Integer TMRVTemporaryStream::Write(const void *buffer, Integer count) {
    // Reaching the limit exactly stays in memory: with the default limit, 1,048,000 bytes plus 576
    // do not spill, plus 577 do.
    if (FInMemory && !FKeepInMemory && FMemoryStream->Size() + count > Limit) {
        // Spill: the file's name is removed at once, so it vanishes with the handle.
        const THandle handle = CreateTempFile("MRV");
        if (handle == INVALID_HANDLE_VALUE)
            throw EMRVException(10104, "Cannot create file. FileName = %s", GetTempPathA() + "MRV");
        auto file = std::make_unique<TMRVFileStream>(handle, NameOfHandle(handle));
        // The memory stream is given up only after the file holds all its data and the same
        // position. If creating or loading the file raises, the stream goes on in memory with its
        // content intact.
        file->LoadFromStream(FMemoryStream.get());
        file->SetPosition(FMemoryStream->Position());
        FFileName = file->GetFileName();
        FFileStream = std::move(file);
        FMemoryStream.reset();
        FInMemory = false;
    }
    return Current().Write(buffer, count);
}

// Free routines

AnsiString GetTempFileName() {
    AnsiString name = GetTempPathA() + "MRVXXXXXX";
    // mkstemp replaces the six X characters in place and creates the file, which reserves the
    // name. Only the handle is closed, so the empty file stays and the caller has to remove it.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EMRVException(10104, "Cannot create file. FileName = %s", name);
    ::close(fd);
    return name;
}

Integer SaveDataToStream(const void *buffer, Integer count, TStream *stream, Integer errorCode) {
    const Int64 position = stream->Position();
    // A count of 0 or below does not touch the stream and returns 0 without an error.
    const Integer written = count > 0 ? stream->Write(buffer, count) : 0;
    if (written < count)
        throw EMRVException(errorCode, WriteText, position, stream->Size(), count, written);
    return written;
}

Integer LoadDataFromStream(void *buffer, Integer count, TStream *stream, Integer errorCode) {
    const Int64 position = stream->Position();
    const Integer read = count > 0 ? stream->Read(buffer, count) : 0;
    if (read < count)
        throw EMRVException(errorCode, ReadText, position, stream->Size(), count, read);
    return read;
}

Int64 SetStreamPosition(TStream *stream, Int64 position, Integer errorCode) {
    const Int64 before = stream->Position();
    stream->SetPosition(position);
    // The position is read back because a file stream's Seek reports failure by returning -1 and
    // does not raise.
    const Int64 now = stream->Position();
    if (now != position)
        throw EMRVException(errorCode, "Cannot set stream position to %d. Position = %d, Size = %d", position,
                            before, stream->Size());
    return now;
}
