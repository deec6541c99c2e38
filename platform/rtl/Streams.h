// The stream classes: the abstract TStream (Read, Write, Seek, Position, Size, SetSize), a stream in
// memory and a stream over a file handle. Positions are 64-bit; Read and Write answer the byte count
// moved, ReadBuffer and WriteBuffer raise when it falls short.
#pragma once

#include <vector>

#include "Files.h"
#include "Rtltypes.h"

// Seek origins.
inline constexpr Word soFromBeginning = 0;
inline constexpr Word soFromCurrent = 1;
inline constexpr Word soFromEnd = 2;

// TFileStream modes: an open mode combined with a share mode, or fmCreate.
inline constexpr Word fmCreate = 0xFF00;
inline constexpr Word fmOpenRead = 0x0000;
inline constexpr Word fmOpenWrite = 0x0001;
inline constexpr Word fmOpenReadWrite = 0x0002;
inline constexpr Word fmShareCompat = 0x0000; // treated as fmShareExclusive
inline constexpr Word fmShareExclusive = 0x0010;
inline constexpr Word fmShareDenyWrite = 0x0020;
inline constexpr Word fmShareDenyRead = 0x0030;
inline constexpr Word fmShareDenyNone = 0x0040;

class TStream {
public:
    virtual ~TStream() = default;

    virtual Integer Read(void *buffer, Integer count) = 0;
    virtual Integer Write(const void *buffer, Integer count) = 0;
    // Origin is soFromBeginning, soFromCurrent or soFromEnd; returns the new position.
    virtual Int64 Seek(Int64 offset, Word origin) = 0;
    // Default: seeks to NewSize (subclasses that can resize override it).
    virtual void SetSize(Int64 newSize);

    Int64 Position();
    void SetPosition(Int64 pos) { Seek(pos, soFromBeginning); }
    // Size by seeking to the end and back.
    virtual Int64 Size();

    // EReadError "Stream read error" / EWriteError "Stream write error" when fewer bytes moved.
    void ReadBuffer(void *buffer, Integer count);
    void WriteBuffer(const void *buffer, Integer count);
    // Copies Count bytes from Source's position (Count 0: all of Source from its start); returns Count.
    Int64 CopyFrom(TStream &source, Int64 count);
};

class TMemoryStream : public TStream {
public:
    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    Int64 Size() override { return static_cast<Int64>(FData.size()); }

    // The bytes; valid until the next write or resize.
    Byte *Memory() { return FData.data(); }
    const Byte *Memory() const { return FData.data(); }
    void Clear();
    void LoadFromStream(TStream &source);
    void SaveToStream(TStream &dest);
    void LoadFromFile(const AnsiString &fileName);
    void SaveToFile(const AnsiString &fileName);

private:
    std::vector<Byte> FData;
    Int64 FPosition = 0;
};

// A stream over a file handle of Files.h; owns and closes it.
class TFileStream : public TStream {
public:
    // Raises EFCreateError (fmCreate) or EFOpenError with the file name and the system's message.
    TFileStream(const AnsiString &fileName, Word mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override; // raises EOSError when the file cannot be resized

    THandle Handle() const { return FHandle; }
    const AnsiString &FileName() const { return FFileName; }

private:
    THandle FHandle = INVALID_HANDLE_VALUE;
    AnsiString FFileName;
};
