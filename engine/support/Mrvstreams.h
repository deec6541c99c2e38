// The engine's streams: the abstract TMRVStream with block copies and progress reporting, a memory
// stream over a MemoryManager block, a file stream (optionally a delete-on-close temporary file) and
// a temporary stream that moves itself into a file once it grows past 1,048,576 bytes. The exact-size
// routines SaveDataToStream / LoadDataFromStream / SetStreamPosition raise the caller's error code.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "Files.h"
#include "Rtltypes.h"
#include "Streams.h"

constexpr Integer DefaultMemoryBlockSize = 102400;
constexpr Integer DefaultFileBlockSize = 102400;
constexpr Integer DefaultTemporaryBlockSize = 102400;
constexpr Integer DefaultTemporaryLimit = 1048576;

// TMRVFileStream mode that creates the file anew (read and write, no sharing).
constexpr Word MRVFileModeCreate = 0xFFFF;

class TMRVStream;
// Progress of a block copy in percent; a handler cannot cancel it.
using TMRVNoCancelProgressEvent = std::function<void(TMRVStream *sender, double percentDone)>;

class TMRVStream : public TStream {
public:
    TMRVStream() = default;
    ~TMRVStream() override = default;
    TMRVStream(const TMRVStream &) = delete;
    TMRVStream &operator=(const TMRVStream &) = delete;

    // For callers that share one stream between threads; the engine itself never does.
    virtual void Lock() { FLock.lock(); }
    virtual void Unlock() { FLock.unlock(); }

    void DoOnProgress(double percent);
    // Copies this whole stream, from position 0, to the destination at its position; both positions
    // are restored. 10418 for block size 0, 10146 / 10147 when a block cannot be read / written.
    void SaveToStream(TMRVStream *destination);
    // LoadFromStreamWithPosition(source, 0, source size).
    void LoadFromStream(TMRVStream *source);
    // Replaces the content by count bytes of the source from start; both positions are restored.
    // 10419 for block size 0, 10148 / 10149 when a block cannot be read / written.
    void LoadFromStreamWithPosition(TMRVStream *source, Int64 start, Int64 count);
    void SaveToFile(const AnsiString &fileName);
    void LoadFromFile(const AnsiString &fileName);

    Integer BlockSize = DefaultMemoryBlockSize;
    TMRVNoCancelProgressEvent OnProgress;
    // Set by the dataset's BLOB stream when written or resized; the streams here never set it.
    bool Modified = false;

private:
    std::recursive_mutex FLock;
};

// A growable buffer from MemoryManager. Capacity grows to twice the new size; bytes past the data
// (grown capacity, gaps left by a write beyond the end) are always zero.
class TMRVMemoryStream : public TMRVStream {
public:
    // buffer: a MemoryManager block to adopt (size and capacity = its size); else capacity > 0
    // allocates that much with size 0.
    explicit TMRVMemoryStream(void *buffer = nullptr, Integer capacity = 0);
    ~TMRVMemoryStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    Int64 Size() override { return FSize; }

    Byte *GetMemory() const { return FMemory; }
    Integer GetCapacity() const { return FCapacity; }

private:
    void InternalSetSize(Integer newSize);

    Byte *FMemory = nullptr;
    Integer FSize = 0;
    Integer FCapacity = 0;
    Int64 FPosition = 0;
};

// A stream over a file handle. Mode MRVFileModeCreate creates the file anew (10104 on failure),
// with the temporary flag as a delete-on-close file; any other mode opens the existing file with the
// platform's open-mode bits (10105 on failure).
class TMRVFileStream : public TMRVStream {
public:
    TMRVFileStream(const AnsiString &fileName, Word mode, bool temporary = false);
    // Adopts an open handle of a temporary file whose name is already removed.
    TMRVFileStream(THandle handle, const AnsiString &fileName);
    ~TMRVFileStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    // The platform's OS error when the file cannot be resized.
    void SetSize(Int64 newSize) override;

    const AnsiString &GetFileName() const { return FFileName; }
    THandle GetHandle() const { return FHandle; }
    Word GetMode() const { return FMode; }
    bool GetTemporary() const { return FTemporary; }

private:
    THandle FHandle = INVALID_HANDLE_VALUE;
    AnsiString FFileName;
    Word FMode;
    bool FTemporary;
};

// Memory that moves into a temporary file when a write would pass the limit; keepInMemory: never.
// The spill file is made with the prefix "MRV" in the temporary folder and its name removed at
// once, so nothing is left behind whatever happens to the process.
class TMRVTemporaryStream : public TMRVStream {
public:
    explicit TMRVTemporaryStream(bool keepInMemory = false);
    ~TMRVTemporaryStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    Int64 Size() override;

    bool GetInMemory() const { return FInMemory; }
    const AnsiString &GetFileName() const { return FFileName; }
    // The spill limit; tests and callers with other needs may lower it.
    Integer Limit = DefaultTemporaryLimit;

private:
    TMRVStream &Current();

    std::unique_ptr<TMRVMemoryStream> FMemoryStream;
    std::unique_ptr<TMRVFileStream> FFileStream;
    AnsiString FFileName;
    bool FInMemory = true;
    bool FKeepInMemory;
};

// A new empty file "MRV..." in the system's temporary folder ($TMPDIR or /tmp); its full name.
AnsiString GetTempFileName();

// Exact transfers: fewer bytes than count raise errorCode with the read / write text; the return
// value is count.
Integer SaveDataToStream(const void *buffer, Integer count, TStream *stream, Integer errorCode);
Integer LoadDataFromStream(void *buffer, Integer count, TStream *stream, Integer errorCode);
// Sets the position and reads it back; a different answer raises errorCode.
Int64 SetStreamPosition(TStream *stream, Int64 position, Integer errorCode);
