// The database file: Win32-style handle operations with one retry after a reopened handle, byte
// locks that are never reported as granted when they are not, and the signature search.
#include "Mrvdiskengine_file.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "Cp1250.h"

#include "Filelocks.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {

// Whether the name still leads to the file the handle has open: a maintenance copy renames its new
// file over the database while other processes may be opening it.
bool NameLeadsToHandle(THandle handle, const AnsiString &fileName) {
    struct stat opened {
    }, named{};
    if (::fstat(handle, &opened) != 0 || ::stat(AnsiToUtf8(fileName).c_str(), &named) != 0)
        return true; // nothing to compare with: the open stands as it is
    // Device and inode number together name one file, so a rename that puts another file under the
    // same name changes the answer even though the path text is equal.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The throw after the switch catches values outside the enumeration, such as an integer cast to
// the type, so a bad mode ends in an exception and not in a handle with arbitrary rights.
Cardinal AccessFlags(TMRVAccessMode mode) {
    switch (mode) {
    case amReadOnly:
        return GENERIC_READ;
    case amReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    }
    throw EMRVException(30366, "Unknown Access mode: '%d'", Integer(mode));
}

// The flags name what other openers are still allowed to do: 0 shuts them all out, and
// FILE_SHARE_READ alone lets them read but not write.
Cardinal ShareFlags(TMRVShareMode mode) {
    switch (mode) {
    case smExclusive:
        return 0;
    case smShareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case smShareDenyWrite:
        return FILE_SHARE_READ;
    }
    throw EMRVException(30367, "Unknown Share mode: '%d'", Integer(mode));
}

} // namespace

// Closes the handle directly and ignores the result, because CloseFile can throw and an exception
// leaving a destructor would end the program.
TMRVDatabaseFile::~TMRVDatabaseFile() {
    if (Opened && Handle != INVALID_HANDLE_VALUE)
        CloseHandle(Handle);
}

void TMRVDatabaseFile::CheckOpened(const char *operation) const {
    if (!Opened)
        throw EMRVException(30376, "Cannot perform this operation (%s) on a closed file", operation);
}

void TMRVDatabaseFile::CheckClosed(const char *operation) const {
    if (Opened)
        throw EMRVException(30377, "Cannot perform this operation (%s) on a opened file", operation);
}

// Builds the handle from the stored name and modes, which is why the open methods fill those
// fields in: ReopenDatabaseFile calls this later with no arguments of its own. OPEN_EXISTING makes
// a missing file an error, so reopening a vanished database cannot leave an empty one in its
// place.
THandle TMRVDatabaseFile::OpenHandle() {
    return CreateFileA(FileName, AccessFlags(AccessMode), ShareFlags(ShareMode), OPEN_EXISTING,
                       FlagsAndAttributes);
}

// A reserved file has exactly the length offset plus mark size and carries the mark in its last
// bytes. The size is tested first, so a file of another length is turned down without being read.
// A file that cannot be opened, a missing one included, counts as not reserved.
bool TMRVDatabaseFile::IsReservedFile(const AnsiString &fileName) {
    THandle handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    char found[MRVReservedFileMarkSize + 1] = {};
    Cardinal got = 0;
    Int64 size = -1;
    const bool reserved =
        GetFileSizeEx(handle, &size) && size == MRVReservedFileMarkOffset + MRVReservedFileMarkSize &&
        ReadFileAt(handle, MRVReservedFileMarkOffset, found, MRVReservedFileMarkSize, &got) &&
        got == Cardinal(MRVReservedFileMarkSize) &&
        std::memcmp(found, MRVReservedFileMark, MRVReservedFileMarkSize) == 0;
    CloseHandle(handle);
    return reserved;
}

// A reserved file is kept and opened in place; another existing file of that name is deleted and
// made anew. The object ends up open for reading and writing with no sharing. On failure Opened
// stays false, so the call can be repeated.
void TMRVDatabaseFile::CreateAndOpenFile(const AnsiString &fileName) {
    CheckClosed("CreateFile");
    if (fileName.empty())
        throw EMRVException(30374, "Cannot create file with blank FileName");
    // Asked before anything is deleted, since the answer decides both whether the existing file
    // survives and which creation mode is used below.
    const bool reserved = IsReservedFile(fileName);
    if (!reserved && FileExists(fileName)) {
        // Clears attributes such as read-only first, which would otherwise make the deletion fail.
        SetFileAttributesA(fileName, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(fileName);
    }
    FileName = fileName;
    // The same modes as the literal flags in the call below, stored so that a later OpenHandle
    // asks for the same access.
    AccessMode = amReadWrite;
    ShareMode = smExclusive;
    Handle = CreateFileA(FileName, GENERIC_READ | GENERIC_WRITE, 0, reserved ? OPEN_EXISTING : CREATE_ALWAYS,
                         FlagsAndAttributes);
    if (Handle == INVALID_HANDLE_VALUE) {
        // The error code is fetched before the message is built, because later system calls may
        // overwrite it.
        Cardinal err = GetLastError();
        throw EMRVException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", FileName, err,
                            SysErrorMessage(err));
    }
    Opened = true;
    CriticalErrorSeen = false;
    HeldLocks.clear();
}

void TMRVDatabaseFile::OpenFile(const AnsiString &fileName, TMRVAccessMode accessMode,
                                TMRVShareMode shareMode) {
    CheckClosed("OpenFile");
    FileName = fileName;
    AccessMode = accessMode;
    ShareMode = shareMode;
    Handle = OpenHandle();
    // A file replaced while it was being opened is opened again under its name: the old one, kept
    // out of reach until its replacement was in place, is no longer the database.
    for (int reopened = 0;
         Handle != INVALID_HANDLE_VALUE && reopened < 8 && !NameLeadsToHandle(Handle, FileName); ++reopened) {
        // The loop allows eight reopenings. If the name still leads elsewhere after the eighth,
        // that last handle is kept; if a reopening fails, the loop ends with an invalid handle and
        // the error below is raised.
        CloseHandle(Handle);
        Handle = OpenHandle();
    }
    if (Handle == INVALID_HANDLE_VALUE) {
        Cardinal err = GetLastError();
        throw EMRVException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", FileName, err,
                            SysErrorMessage(err));
    }
    Opened = true;
    CriticalErrorSeen = false;
    // A fresh handle owns no byte locks, so the record of held locks has to start empty; a
    // leftover entry would be taken again by the next reopen.
    HeldLocks.clear();
}

// Drops the views first, while the handle they were made from is still open, then the handle
// itself. Header range, region list and the wish for a write view are forgotten too, so they have
// to be set up again after the next open.
void TMRVDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    WriteView.Close();
    SetHeaderView(0, 0);
    RegionViews.clear();
    WriteViewWanted = false;
    THandle handle = Handle;
    // The object is marked closed before CloseHandle runs. If that call fails, the exception
    // leaves a closed object behind, and a later close or the destructor does not try the same
    // handle again.
    Handle = INVALID_HANDLE_VALUE;
    Opened = false;
    HeldLocks.clear();
    CriticalErrorSeen = false;
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) {
        Cardinal err = GetLastError();
        throw EMRVException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", FileName, err,
                            SysErrorMessage(err));
    }
}

// Opens are counted, so nested users share one handle: two opens followed by one close leave the
// count at 1 and the file open, and the second close really closes it. It uses the name and modes
// already stored in the object.
void TMRVDatabaseFile::OpenFileForDesignTime() {
    if (DesignTimeOpenCount == 0)
        OpenFile(FileName, AccessMode, ShareMode);
    // Counted after OpenFile has returned: if that throws, the count stays 0 and the next call
    // tries to open again.
    ++DesignTimeOpenCount;
}

void TMRVDatabaseFile::CloseFileForDesignTime() {
    // A surplus close is ignored, which keeps the count from falling below zero.
    if (DesignTimeOpenCount == 0)
        return;
    if (--DesignTimeOpenCount == 0)
        CloseFile();
}

// Requires the file to be closed, and works on the stored name, which CloseFile leaves in place.
void TMRVDatabaseFile::DeleteFile() {
    CheckClosed("DeleteFile");
    if (!DeleteFileA(FileName)) {
        Cardinal err = GetLastError();
        throw EMRVException(30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", FileName, err,
                            SysErrorMessage(err));
    }
}

void TMRVDatabaseFile::RenameFile(const AnsiString &oldName, const AnsiString &newName) {
    if (!MoveFileA(oldName, newName)) {
        Cardinal err = GetLastError();
        throw EMRVException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s", oldName,
                            newName, err, SysErrorMessage(err));
    }
}

// Success needs the reported position to equal the wanted one, not just a call that went through.
// After the first failure ReopenDatabaseFile is consulted; it also answers true when the handle
// still works, so the second try takes place in that case as well.
bool TMRVDatabaseFile::InternalSeek(Int64 position) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Int64 result = -1;
        if (SetFilePointerEx(Handle, position, &result, FILE_BEGIN) && result == position)
            return true;
        if (attempt == 0 && !ReopenDatabaseFile())
            return false;
    }
    return false;
}

// Either returns true or throws, so callers need not test the result. An errorCode of 0 selects
// 30372.
bool TMRVDatabaseFile::Seek(Int64 position, Integer errorCode) {
    CheckOpened("Seek");
    if (InternalSeek(position))
        return true;
    // Position and size are gathered for the message alone; a query that fails leaves its -1 to be
    // seen there.
    Int64 current = -1, size = -1;
    SetFilePointerEx(Handle, 0, &current, FILE_CURRENT);
    GetFileSizeEx(Handle, &size);
    throw EMRVException(errorCode == 0 ? 30372 : errorCode,
                        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                        position, FileName, current, size);
}

Int64 TMRVDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    for (int attempt = 0; attempt < 2; ++attempt) {
        Int64 current = -1;
        if (SetFilePointerEx(Handle, 0, &current, FILE_CURRENT))
            return current;
        if (attempt == 0 && !ReopenDatabaseFile())
            break;
    }
    Cardinal err = GetLastError();
    throw EMRVException(30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                        FileName, err, SysErrorMessage(err));
}

void TMRVDatabaseFile::SetSize(Int64 size) {
    CheckOpened("SetSize");
    for (int attempt = 0; attempt < 2; ++attempt) {
        // SetEndOfFile cuts or extends the file at the current position, so the seek belongs
        // inside the loop: a reopened handle starts at position 0, and without a new seek the
        // second try would truncate the file to nothing.
        Seek(size, 0);
        if (SetEndOfFile(Handle)) {
            // Tells the write view the new length, as it was opened for the file before the
            // change.
            WriteView.Resized(size);
            return;
        }
        if (attempt == 0 && !ReopenDatabaseFile())
            break;
    }
    Cardinal err = GetLastError();
    ++FailedWrites;
    throw EMRVException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        FileName, size, err, SysErrorMessage(err));
}

Int64 TMRVDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    for (int attempt = 0; attempt < 2; ++attempt) {
        Int64 size = -1;
        if (GetFileSizeEx(Handle, &size))
            return size;
        if (attempt == 0 && !ReopenDatabaseFile())
            break;
    }
    Cardinal err = GetLastError();
    throw EMRVException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        FileName, err, SysErrorMessage(err));
}

// One positioned read, all or nothing. The error code it leaves behind steers ReadBuffer, which
// does not reopen the file for a bad argument or a read past the end.
bool TMRVDatabaseFile::PlainRead(void *buffer, Int64 position, Integer count) {
    // A negative count would turn into a huge unsigned one in the cast below.
    if (count < 0 || position < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Cardinal got = 0;
    if (!ReadFileAt(Handle, position, buffer, static_cast<Cardinal>(count), &got))
        return false;
    // A short read counts as a failure: asking for 4096 bytes with 1000 left before the end gives
    // got = 1000, false and ERROR_HANDLE_EOF. The buffer may then be partly filled.
    if (got != static_cast<Cardinal>(count)) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

// The range has to lie wholly inside the header view. With offset 100 and count 50, a request for
// 10 bytes at 140 ends at 150 and fits, while 11 bytes do not. The mapping is made on the first
// request that fits.
bool TMRVDatabaseFile::InHeaderView(Int64 position, Integer count) {
    if (HeaderViewCount <= 0 || count <= 0 || position < HeaderViewOffset ||
        position + count > HeaderViewOffset + HeaderViewCount)
        return false;
    // A failed mapping is remembered, so that later requests do not repeat the attempt;
    // SetHeaderView clears the mark.
    if (!HeaderView.IsOpen() && !HeaderViewFailed)
        HeaderViewFailed = !HeaderView.Open(Handle, HeaderViewOffset, HeaderViewCount);
    return HeaderView.IsOpen();
}

// Records the range and drops the old mapping; InHeaderView maps it later. A count of 0 switches
// the header view off.
void TMRVDatabaseFile::SetHeaderView(Int64 offset, Int64 count) {
    HeaderView.Close();
    HeaderViewOffset = offset;
    HeaderViewCount = count;
    HeaderViewFailed = false;
}

// Registers a range without mapping it. Bad ranges, exact duplicates and ranges beyond
// MaxRegionViews are ignored without an error, which costs speed and not correctness, since such
// requests go through the handle. Overlapping ranges that are not identical are both kept.
void TMRVDatabaseFile::AddRegionView(Int64 offset, Int64 count) {
    if (count <= 0 || offset < 0 || RegionViews.size() >= MaxRegionViews)
        return;
    for (const auto &region : RegionViews)
        if (region->Offset == offset && region->Count == count)
            return;
    auto region = std::make_unique<TRegionView>();
    region->Offset = offset;
    region->Count = count;
    RegionViews.push_back(std::move(region));
}

// The first region that holds the whole request decides. If its mapping failed the answer is null,
// even when a later region would cover the request too. The pointer belongs to RegionViews and is
// good until that list is cleared.
TFileRegionView *TMRVDatabaseFile::RegionViewFor(Int64 position, Integer count) {
    for (const auto &region : RegionViews) {
        if (position < region->Offset || position + count > region->Offset + region->Count)
            continue;
        if (!region->View.IsOpen() && !region->Failed)
            region->Failed = !region->View.Open(Handle, region->Offset, region->Count);
        return region->View.IsOpen() ? &region->View : nullptr;
    }
    return nullptr;
}

// Tries the header view, then a region view, then the handle; a view that cannot serve the request
// just passes it on. Failure is answered with false and the reason left in the last error, but a
// reopen that cannot take back the held locks throws from here.
bool TMRVDatabaseFile::ReadBuffer(void *buffer, Int64 position, Integer count) {
    CheckOpened("ReadBuffer");
    if (InHeaderView(position, count) && HeaderView.Read(position, buffer, static_cast<std::size_t>(count)))
        return true;
    if (count > 0 && !RegionViews.empty())
        if (TFileRegionView *view = RegionViewFor(position, count);
            view && view->Read(position, buffer, static_cast<std::size_t>(count)))
            return true;
    if (PlainRead(buffer, position, count))
        return true;
    Cardinal err = GetLastError();
    // A read past the end or with bad arguments does not mean a lost handle.
    if (err == ERROR_HANDLE_EOF || err == ERROR_INVALID_PARAMETER)
        return false;
    // The second try goes straight to the new handle, because the reopen has closed the views.
    return ReopenDatabaseFile() && PlainRead(buffer, position, count);
}

// The throwing form. Errors other than end of file or a bad argument get another full round of the
// method above, with its own reopen, before the exception is raised.
void TMRVDatabaseFile::ReadBuffer(void *buffer, Int64 position, Integer count, Integer errorCode) {
    if (ReadBuffer(buffer, position, count))
        return;
    Cardinal err = GetLastError();
    if (err != ERROR_HANDLE_EOF && err != ERROR_INVALID_PARAMETER) {
        if (ReadBuffer(buffer, position, count))
            return;
        err = GetLastError();
    }
    // These queries come after the error code has been saved, since they may replace it.
    Int64 current = -1, size = -1;
    SetFilePointerEx(Handle, 0, &current, FILE_CURRENT);
    GetFileSizeEx(Handle, &size);
    throw EMRVException(
        errorCode,
        "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
        "ErrorCode:%d. ErrorMessage: %s",
        FileName, position, count, current, size, err, SysErrorMessage(err));
}

// Offers the data to the header view, a region view and the write view in that order, and writes
// through the handle when none of them takes it. A final failure is counted in FailedWrites and
// thrown with the caller's errorCode.
void TMRVDatabaseFile::WriteBuffer(const void *buffer, Int64 position, Integer count, Integer errorCode) {
    CheckOpened("WriteBuffer");
    // A positioned write needs no seek first (one system call per page instead of two); a
    // negative position, which the positioned write would take as "here", is refused.
    const bool valid = count >= 0 && position >= 0;
    if (!valid)
        SetLastError(ERROR_INVALID_PARAMETER);
    if (valid && InHeaderView(position, count) &&
        HeaderView.Write(position, buffer, static_cast<std::size_t>(count)))
        return;
    if (valid && count > 0 && !RegionViews.empty())
        if (TFileRegionView *view = RegionViewFor(position, count);
            view && view->Write(position, buffer, static_cast<std::size_t>(count)))
            return;
    if (valid && WriteView.Write(position, buffer, static_cast<std::size_t>(count)))
        return;
    bool ok = valid && WriteFileAt(Handle, position, buffer, static_cast<Cardinal>(count));
    // The reopen is skipped for invalid arguments, which a new handle would not cure.
    if (!ok && valid && ReopenDatabaseFile())
        ok = WriteFileAt(Handle, position, buffer, static_cast<Cardinal>(count));
    if (ok)
        return;
    Cardinal err = GetLastError();
    ++FailedWrites;
    Int64 current = -1, size = -1;
    SetFilePointerEx(Handle, 0, &current, FILE_CURRENT);
    GetFileSizeEx(Handle, &size);
    throw EMRVException(
        errorCode,
        "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
        "ErrorCode:%d. ErrorMessage: %s",
        FileName, position, count, current, size, err, SysErrorMessage(err));
}

// Unlike WriteBuffer this answers a failed write with false and leaves FailedWrites alone, so the
// caller has to test the result. The header and region views are not consulted.
bool TMRVDatabaseFile::WriteGathered(const void *const *buffers, Integer count, Integer size,
                                     Int64 position) {
    CheckOpened("WriteBuffer");
    if (count < 0 || size < 0 || position < 0)
        return false;
    if (WriteView.WriteGathered(position, buffers, static_cast<std::size_t>(count),
                                static_cast<std::size_t>(size)))
        return true;
    // The lambda reads Handle at the moment it is called, so its second call uses the handle that
    // the reopen has put there.
    const auto write = [&] {
        return WriteFileGatherAt(Handle, position, buffers, static_cast<Cardinal>(count),
                                 static_cast<Cardinal>(size));
    };
    return write() || (ReopenDatabaseFile() && write());
}

void TMRVDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    // The leading :: is needed: inside the class the bare name means this method, which hides the
    // system function.
    if (::FlushFileBuffers(Handle))
        return;
    if (ReopenDatabaseFile() && ::FlushFileBuffers(Handle))
        return;
    Cardinal err = GetLastError();
    ++FailedWrites;
    throw EMRVException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        FileName, err, SysErrorMessage(err));
}

// The wish is kept apart from the view itself, so that ReopenDatabaseFile knows to open the view
// again on a new handle. With the file closed, switching on merely records the wish.
void TMRVDatabaseFile::SetWriteView(bool on) {
    WriteViewWanted = on;
    if (!on)
        WriteView.Close();
    else if (Opened && !WriteView.IsOpen())
        WriteView.Open(Handle);
}

void TMRVDatabaseFile::RaiseConnectionLost() {
    throw EMRVException(MRVErrorConnectionLost,
                        "Connection to database file '%s' lost. Held locks cannot be restored", FileName);
}

// The lock rule: granted means granted. A conflict answers false. A critical error (lost handle,
// network failure) reopens the file, takes back the locks held so far and tries once more; when that
// is impossible the connection counts as lost and 30363 is raised.
bool TMRVDatabaseFile::ApplyLock(bool lock, Int64 offset, Int64 count) {
    // A range that makes no sense is answered like a refusal, without asking the system.
    if (count <= 0 || offset < 0)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool ok = lock ? LockFileRange(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(count))
                       : UnlockFileRange(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(count));
        if (ok) {
            // HeldLocks mirrors what the system has granted, keyed by offset. It changes only
            // after the system call has succeeded, because a reopen takes back exactly what is
            // listed here.
            if (lock)
                HeldLocks.Set(offset, count);
            else
                HeldLocks.Erase(offset);
            return true;
        }
        // An ordinary conflict stops here: false, with no reopening and no second try.
        if (!IsOSCriticalError())
            return false;
        CriticalErrorSeen = true;
        // A second critical error comes after a reopen that had reported success, so there is no
        // further try.
        if (attempt == 1)
            RaiseConnectionLost();
        if (!lock) {
            // A lock held through a lost handle is gone with it: do not take it back.
            const auto it = HeldLocks.find(offset);
            // The count has to match as well: an entry at the same offset with another length is a
            // different lock and stays in the list.
            const bool held = it != HeldLocks.end() && it->second == count;
            if (held)
                HeldLocks.Erase(offset);
            if (!ReopenDatabaseFile())
                RaiseConnectionLost();
            if (held)
                return true;
        } else if (!ReopenDatabaseFile()) {
            RaiseConnectionLost();
        }
    }
    return false;
}

bool TMRVDatabaseFile::LockByte(Int64 offset, Int64 count) {
    CheckOpened("LockByte");
    return ApplyLock(true, offset, count);
}

bool TMRVDatabaseFile::UnlockByte(Int64 offset, Int64 count) {
    CheckOpened("UnlockByte");
    return ApplyLock(false, offset, count);
}

bool TMRVDatabaseFile::IsByteLocked(Int64 offset) {
    CheckOpened("IsByteLocked");
    return IsRegionLocked(offset, 1);
}

// Answers true for locked. The query leaves the locks as they are; the fallback takes the lock for
// a moment and gives it back, so others may meet a conflict in between. A bad range comes out as
// locked, because ApplyLock refuses it.
bool TMRVDatabaseFile::IsRegionLocked(Int64 offset, Int64 count, bool withoutTestLock) {
    CheckOpened("IsRegionLocked");
    bool lockable = false;
    // A failed query (a lost handle among others) takes the test lock's way, which deals with it.
    if (withoutTestLock && count > 0 && offset >= 0 &&
        ProbeFileRange(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(count), lockable))
        return !lockable;
    if (!ApplyLock(true, offset, count))
        return true;
    ApplyLock(false, offset, count);
    return false;
}

// Locks on ownBytes are passed over by the query. There is no test lock to fall back on here, so a
// failed query or a bad range is reported as locked, the cautious answer.
bool TMRVDatabaseFile::IsRegionLockedPassing(Int64 offset, Int64 count, const std::vector<Int64> &ownBytes) {
    CheckOpened("IsRegionLocked");
    if (count <= 0 || offset < 0)
        return true;
    std::vector<UInt64> own(ownBytes.begin(), ownBytes.end());
    bool lockable = false;
    if (!ProbeFileRangePassing(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(count), own.data(),
                               own.size(), lockable))
        return true;
    return !lockable;
}

// Returns the offset of a lock held by another, or -1 when none is found, the range is bad or the
// first query fails.
Int64 TMRVDatabaseFile::FindOtherLock(Int64 offset, Int64 count) {
    CheckOpened("FindOtherLock");
    if (count <= 0 || offset < 0)
        return -1;
    // The system answers one of the locks in the range, not always the lowest: the part below the
    // answer is asked again until it holds none, so that a scan that goes on past the answer misses
    // nothing.
    Int64 lowest = -1;
    // For offset 100 and count 50 the first query covers 100 to 149. If it answers 130, the next
    // covers 100 to 129; if that answers 110, the next covers 100 to 109, finds none, and 110 is
    // returned. An answer equal to offset leaves nothing below it and ends the loop.
    for (Int64 end = offset + count; end > offset;) {
        bool found = false;
        UInt64 at = 0;
        if (!FindOtherFileRangeLock(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(end - offset),
                                    found, at) ||
            !found)
            break;
        lowest = static_cast<Int64>(at);
        end = lowest;
    }
    return lowest;
}

// Releases many ranges in one call and falls back to single unlocks for what is left over. The
// list is taken by value because it is sorted here, and the two arrays are built from the sorted
// order so that their indexes match it.
bool TMRVDatabaseFile::UnlockBytes(std::vector<std::pair<Int64, Int64>> ranges) {
    CheckOpened("UnlockByte");
    std::sort(ranges.begin(), ranges.end());
    std::vector<UInt64> offsets, counts;
    for (const auto &[offset, count] : ranges) {
        offsets.push_back(static_cast<UInt64>(offset));
        counts.push_back(static_cast<UInt64>(count));
    }
    std::size_t done = 0;
    const bool all = UnlockFileRanges(Handle, offsets.data(), counts.data(), ranges.size(), done);
    // The first done ranges are already free. They have to leave HeldLocks before ApplyLock runs
    // below, as a reopen there would lock them again.
    for (std::size_t i = 0; i < done; ++i)
        HeldLocks.Erase(ranges[i].first);
    if (all)
        return true;
    bool released = true;
    // With five ranges and done = 2, the ranges at index 2, 3 and 4 are released one by one.
    // ApplyLock stands to the left of && so that it still runs after an earlier range has failed;
    // the other way round, the first failure would leave the rest locked.
    for (std::size_t i = done; i < ranges.size(); ++i)
        released = ApplyLock(false, ranges[i].first, ranges[i].second) && released;
    return released;
}

// Restores a working handle together with what depends on it: views and byte locks. True means the
// handle can be used; false means no handle could be opened; locks that cannot be taken back raise
// the connection-lost error.
bool TMRVDatabaseFile::ReopenDatabaseFile() {
    Int64 size = 0;
    // The size query serves as a test of life: a handle that still answers is kept, along with its
    // views and locks.
    if (Handle != INVALID_HANDLE_VALUE && GetFileSizeEx(Handle, &size))
        return true;
    const TMRVRetrySettings &retry = MRVRetrySettings();
    for (Integer attempt = 0; attempt < retry.ReopenTries; ++attempt) {
        if (Handle != INVALID_HANDLE_VALUE)
            CloseHandle(Handle);
        Handle = OpenHandle();
        if (Handle != INVALID_HANDLE_VALUE)
            break;
        // Waits between tries but not after the last one: three tries mean two pauses.
        if (attempt + 1 < retry.ReopenTries)
            MRVStorageSleep(static_cast<Cardinal>(retry.ReopenDelay));
    }
    // The views were made from the old handle, so they are closed even when no new one could be
    // opened. The ranges stay registered and the failure marks are cleared, so header and regions
    // are mapped again on their next use.
    WriteView.Close();
    SetHeaderView(HeaderViewOffset, HeaderViewCount); // mapped anew from the new handle
    for (auto &region : RegionViews) {
        region->View.Close();
        region->Failed = false;
    }
    if (Handle == INVALID_HANDLE_VALUE)
        return false;
    CriticalErrorSeen = false;
    if (WriteViewWanted)
        WriteView.Open(Handle);
    // The new handle holds nothing yet: take back every lock the engine believes it holds.
    for (const auto &[offset, count] : HeldLocks)
        if (!LockFileRange(Handle, static_cast<UInt64>(offset), static_cast<UInt64>(count)))
            RaiseConnectionLost();
    return true;
}

// Finds where the database header begins when other data may stand before it. The offset is set
// only when true is returned.
bool TMRVDatabaseFile::FindSignature(Int64 &offset) {
    // The signature alone could turn up by chance in other data, so the two bytes after it must
    // also hold the header size.
    const auto matches = [](const Byte *p) {
        return std::memcmp(p, MRVDatabaseSignature, MRVDatabaseSignatureSize) == 0 &&
               DiskGetU16(p + MRVDatabaseSignatureSize) == MRVDBHeaderSize;
    };
    Byte probe[MRVDatabaseSignatureSize + MRVDBHeaderSize];
    Cardinal got = 0;
    // The usual case, a header at the very start, is settled with one small read before any scan.
    if (ReadFileAt(Handle, 0, probe, sizeof probe, &got) && got >= MRVDatabaseSignatureSize + 2 &&
        matches(probe)) {
        offset = 0;
        return true;
    }
    Int64 size = 0;
    if (!GetFileSizeEx(Handle, &size))
        return false;
    constexpr Integer windowSize = 10000;
    // Consecutive windows overlap by the length of the signature, so one that straddles a window's
    // end is found whole. With a signature of 8 bytes, the step would be 9992 and the second
    // window would start 8 bytes before the first 10000 are used up.
    constexpr Integer step = windowSize - MRVDatabaseSignatureSize;
    // Two bytes more than the window, so that the header size after a signature at the window's end
    // is inside the buffer.
    std::vector<Byte> window(windowSize + 2);
    for (Int64 start = 0; start < size; start += step) {
        got = 0;
        if (!ReadFileAt(Handle, start, window.data(), static_cast<Cardinal>(window.size()), &got))
            return false;
        // The bound on got keeps the comparison within the bytes really read, which matters in the
        // last, shorter window; a tail too short for signature and size is not examined.
        for (Int64 i = 0; i + MRVDatabaseSignatureSize + 2 <= got && i < windowSize; ++i)
            if (matches(window.data() + i)) {
                // The index counts from the window's start, so that start is added to give the
                // position in the file.
                offset = start + i;
                return true;
            }
    }
    return false;
}
