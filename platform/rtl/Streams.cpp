// The stream classes: the base's buffer and copy helpers, the memory stream and the file stream.
#include "Streams.h"

#include <algorithm>
#include <cstring>

#include "Filemodes.h"
#include "Format.h"
#include "Rtlexcept.h"

// TStream

void TStream::SetSize(Int64 newSize) {
    Seek(newSize, soFromBeginning);
}

Int64 TStream::Position() {
    return Seek(0, soFromCurrent);
}

Int64 TStream::Size() {
    // The position is saved, moved to the end and put back, so the caller's next read or write
    // carries on where it was.
    Int64 pos = Seek(0, soFromCurrent);
    Int64 size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void *buffer, Integer count) {
    // Read is called once, without a retry, so a short count raises even though the bytes that did
    // arrive are already in the buffer and the position has moved.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(RtlTexts::SReadError);
}

void TStream::WriteBuffer(const void *buffer, Integer count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(RtlTexts::SWriteError);
}

Int64 TStream::CopyFrom(TStream &source, Int64 count) {
    // Zero means the whole source, so count is replaced by its size before the result is saved.
    // For an empty source it stays 0 and the loop does not run.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    Int64 result = count;
    std::vector<Byte> buffer(static_cast<std::size_t>(std::min<Int64>(count, 0xF000)));
    while (count > 0) {
        // Copies in pieces of at most 61440 bytes: 100000 bytes go as 61440 and then 38560. If the
        // source ends early, ReadBuffer raises and the pieces already written stay in this stream.
        Integer n = static_cast<Integer>(std::min<Int64>(count, static_cast<Int64>(buffer.size())));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

// TMemoryStream

Integer TMemoryStream::Read(void *buffer, Integer count) {
    // Seek may leave the position beyond the end, so this test keeps the subtraction below from
    // going negative.
    if (count <= 0 || FPosition >= Size())
        return 0;
    // With 10 bytes held and position 7, a request for 5 moves 3, and the next one answers 0.
    Int64 n = std::min<Int64>(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return static_cast<Integer>(n);
}

Integer TMemoryStream::Write(const void *buffer, Integer count) {
    if (count <= 0)
        return 0;
    Int64 end = FPosition + count;
    // Grows only when the write passes the end; a write inside the data overwrites it and leaves
    // the size alone.
    if (end > Size())
        FData.resize(static_cast<std::size_t>(end)); // a gap after a seek past the end reads as zeros
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

Int64 TMemoryStream::Seek(Int64 offset, Word origin) {
    Int64 base = origin == soFromCurrent ? FPosition : origin == soFromEnd ? Size() : 0;
    Int64 pos = base + offset;
    // Only the lower end is clamped. A position past the end is kept, and the size stays as it is
    // until something is written there.
    if (pos < 0)
        pos = 0;
    FPosition = pos;
    return FPosition;
}

void TMemoryStream::SetSize(Int64 newSize) {
    if (newSize < 0)
        newSize = 0;
    // Growing adds zero bytes, shrinking drops the tail; the position is then pulled back if it
    // lies past the new end.
    FData.resize(static_cast<std::size_t>(newSize));
    if (FPosition > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &source) {
    source.SetPosition(0);
    Int64 size = source.Size();
    // The old content is replaced and the room made before reading, so if ReadBuffer raises, the
    // stream already has the new size.
    SetSize(size);
    if (size > 0)
        source.ReadBuffer(FData.data(), static_cast<Integer>(size));
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream &dest) {
    // Writes at the destination's current position without rewinding it, and leaves this stream's
    // own position alone.
    if (!FData.empty())
        dest.WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
}

void TMemoryStream::LoadFromFile(const AnsiString &fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const AnsiString &fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// TFileStream

TFileStream::TFileStream(const AnsiString &fileName, Word mode) : FFileName(fileName) {
    // Must come before the access bits are looked at, since the low bits of fmCreate equal
    // fmOpenRead. Comparing the high byte lets fmCreate combined with a share mode still create;
    // the share mode is then ignored and the file opened unshared.
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        FHandle =
            CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        if (FHandle == INVALID_HANDLE_VALUE)
            throw EFCreateError(
                Format(RtlTexts::SFCreateErrorEx, {fileName, SysErrorMessage(GetLastError())}));
        return;
    }
    // The low two bits choose the access: fmOpenRead | fmShareDenyWrite is 0x0020, whose low bits
    // are 0, so it reads only.
    Cardinal access = (mode & 3) == fmOpenRead    ? GENERIC_READ
                      : (mode & 3) == fmOpenWrite ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
    FHandle = CreateFileA(fileName, access, ShareFlagsOfMode(mode), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (FHandle == INVALID_HANDLE_VALUE)
        throw EFOpenError(Format(RtlTexts::SFOpenErrorEx, {fileName, SysErrorMessage(GetLastError())}));
}

TFileStream::~TFileStream() {
    if (FHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FHandle);
}

Integer TFileStream::Read(void *buffer, Integer count) {
    if (count <= 0)
        return 0;
    Cardinal done = 0;
    // A failed read answers 0, just like the end of the file; through ReadBuffer both become
    // EReadError.
    if (!ReadFile(FHandle, buffer, static_cast<Cardinal>(count), &done))
        return 0;
    return static_cast<Integer>(done);
}

Integer TFileStream::Write(const void *buffer, Integer count) {
    if (count <= 0)
        return 0;
    Cardinal done = 0;
    WriteFile(FHandle, buffer, static_cast<Cardinal>(count), &done);
    return static_cast<Integer>(done);
}

Int64 TFileStream::Seek(Int64 offset, Word origin) {
    Int64 pos = -1;
    // The origin passes straight through because the soFrom values match the Win32 move methods 0,
    // 1 and 2.
    if (!SetFilePointerEx(FHandle, offset, &pos, origin))
        return -1;
    return pos;
}

void TFileStream::SetSize(Int64 newSize) {
    Int64 pos = Position();
    // SetEndOfFile cuts or extends the file at the current position, so the seek has to come
    // first.
    if (Seek(newSize, soFromBeginning) != newSize || !SetEndOfFile(FHandle))
        RaiseLastOSError();
    // Restored only if still inside the file: from position 80, a resize to 50 leaves the position
    // at 50.
    if (pos < newSize)
        Seek(pos, soFromBeginning);
}
