// TMRVDatabaseFile: the engine's only path to the operating-system file of a database: positioned
// reads and writes, size changes, flushing, byte-range locks that survive a reopened handle, and the
// search for the database signature inside a larger file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Fileregionview.h"
#include "Files.h"
#include "Filewriteview.h"
#include "Rtltypes.h"

enum TMRVAccessMode : Byte { amReadOnly = 0, amReadWrite = 1 };
enum TMRVShareMode : Byte { smExclusive = 0, smShareDenyNone = 1, smShareDenyWrite = 2 };

constexpr char MRVDatabaseSignature[] = "MORVINTADATABASE";
constexpr Integer MRVDatabaseSignatureSize = 16;
constexpr Integer MRVDBHeaderSize = 76;
// A maintenance copy reserves the name of its new file with a file that holds only this mark, at
// MRVReservedFileMarkOffset (the unused rest of a database's lock area): an open of the database
// removes such files that a killed copy left. Creating a database in a reserved file writes it in
// place, the mark kept, so that the file carries the mark from before its first byte.
constexpr char MRVReservedFileMark[] = "MRV WORKING COPY";
constexpr Integer MRVReservedFileMarkSize = 16;
constexpr Integer MRVReservedFileMarkOffset = MRVDBHeaderSize + 280 + 2;

// The byte-range locks a file object holds, by offset, each with its count. A handful at a time,
// taken and released at every lock call: one sorted array, no allocation per lock.
class TMRVHeldLocks {
public:
    using TLock = std::pair<Int64, Int64>;
    using const_iterator = std::vector<TLock>::const_iterator;

    const_iterator begin() const { return Locks.begin(); }
    const_iterator end() const { return Locks.end(); }
    // The first lock at or after offset.
    const_iterator lower_bound(Int64 offset) const {
        return std::lower_bound(Locks.begin(), Locks.end(), offset,
                                [](const TLock &lock, Int64 value) { return lock.first < value; });
    }
    const_iterator find(Int64 offset) const {
        const auto it = lower_bound(offset);
        return it != end() && it->first == offset ? it : end();
    }
    std::size_t count(Int64 offset) const { return find(offset) != end() ? 1 : 0; }
    std::size_t size() const { return Locks.size(); }
    bool empty() const { return Locks.empty(); }
    void Set(Int64 offset, Int64 count) {
        const auto it = Locks.begin() + (lower_bound(offset) - begin());
        if (it != Locks.end() && it->first == offset)
            it->second = count;
        else
            Locks.insert(it, {offset, count});
    }
    void Erase(Int64 offset) {
        const auto it = find(offset);
        if (it != end())
            Locks.erase(it);
    }
    void clear() { Locks.clear(); }

private:
    std::vector<TLock> Locks;
};

class TMRVDatabaseFile {
public:
    TMRVDatabaseFile() = default;
    ~TMRVDatabaseFile();
    TMRVDatabaseFile(const TMRVDatabaseFile &) = delete;
    TMRVDatabaseFile &operator=(const TMRVDatabaseFile &) = delete;

    // Deletes an existing file first, unless it is a maintenance copy's reserved file (written in place).
    void CreateAndOpenFile(const AnsiString &fileName);
    // Whether the file holds a maintenance copy's mark alone.
    static bool IsReservedFile(const AnsiString &fileName);
    void OpenFile(const AnsiString &fileName, TMRVAccessMode accessMode, TMRVShareMode shareMode);
    void CloseFile();
    void OpenFileForDesignTime();
    void CloseFileForDesignTime();
    void DeleteFile();
    void RenameFile(const AnsiString &oldName, const AnsiString &newName);

    bool InternalSeek(Int64 position);
    bool Seek(Int64 position, Integer errorCode);
    void SetPosition(Int64 position) { Seek(position, 0); }
    Int64 GetPosition();
    void SetSize(Int64 size);
    Int64 GetSize();

    // The plain read: exactly count bytes at position, or false (a short read is a failure).
    bool ReadBuffer(void *buffer, Int64 position, Integer count);
    // The raising read: retried, then errorCode with the file details.
    void ReadBuffer(void *buffer, Int64 position, Integer count, Integer errorCode);
    void WriteBuffer(const void *buffer, Int64 position, Integer count, Integer errorCode);
    // Count buffers of size bytes, one after the other from position, in one go (one retry after a
    // reopened handle). False when that failed: the caller then writes them one by one with
    // WriteBuffer, which raises with the details.
    bool WriteGathered(const void *const *buffers, Integer count, Integer size, Int64 position);
    void FlushFileBuffers();

    // For the file's only writer: writes of its often written pages go into a shared mapping of the
    // file (no system call each), the others through positioned writes. Kept across a reopened
    // handle; closed with the file (the mapping itself is kept for the file's next open).
    void SetWriteView(bool on);
    bool HasWriteView() const { return WriteView.IsOpen(); }

    // Reads and writes of count bytes from offset (a header that every writer moves and every
    // process reads before it trusts its cache) go through a shared mapping of the file, no system
    // call each, from the first such read or write on; one the mapping cannot make is made as before.
    // Kept across a reopened handle (mapped anew), dropped when the file closes.
    void SetHeaderView(Int64 offset, Int64 count);
    // Further small regions served the same way: bytes this process writes at nearly every operation
    // and other processes read (the identity of a session's record lock). Mapped at their first read
    // or write, mapped anew after a reopened handle, dropped when the file closes. Past a few
    // regions the reads and writes stay positioned ones.
    void AddRegionView(Int64 offset, Int64 count);

    // Byte-range locks. A lock that is not granted answers false; a lost connection that cannot be
    // restored (with every lock this object holds) raises 30363.
    bool LockByte(Int64 offset, Int64 count);
    bool UnlockByte(Int64 offset, Int64 count);
    bool IsByteLocked(Int64 offset);
    // A test lock taken and released at once, unless withoutTestLock asks the system instead: for
    // bytes that every process tests and takes only under one mutex, where the test lock could never
    // be seen, so the answer is the same with one call in place of two.
    bool IsRegionLocked(Int64 offset, Int64 count, bool withoutTestLock = false);
    // The system's answer for the region, passing over the listed single bytes this object holds
    // (the caller's own, which it knows to be no obstacle): one query. Any other lock of this object
    // inside counts as taken, and so does a failed query.
    bool IsRegionLockedPassing(Int64 offset, Int64 count, const std::vector<Int64> &ownBytes);
    // The lowest byte of another handle's locks in the region, or -1 when there is none or the first
    // query fails: this object's own locks are never found.
    Int64 FindOtherLock(Int64 offset, Int64 count);
    // Releases several locks this object holds, each given as it was taken (offset, count), in as
    // few system calls as its other locks allow; what the system refuses goes one by one as
    // UnlockByte would. False when any of them was not released.
    bool UnlockBytes(std::vector<std::pair<Int64, Int64>> ranges);

    bool FindSignature(Int64 &offset);
    // Checks the handle; reopens a lost one (retries from MRVRetrySettings) and takes back every
    // lock this object held. Raises 30363 when the locks cannot be restored.
    bool ReopenDatabaseFile();

    AnsiString FileName;
    TMRVAccessMode AccessMode = amReadWrite;
    TMRVShareMode ShareMode = smExclusive;
    Cardinal FlagsAndAttributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    THandle Handle = INVALID_HANDLE_VALUE;
    bool Opened = false;
    Integer DesignTimeOpenCount = 0;
    bool CriticalErrorSeen = false;
    // Writes, flushes and size changes of this file that failed since it was opened or created (a
    // full disk among them): a copy written here is not whole when any failed.
    Integer FailedWrites = 0;

    // Locks this object holds: offset -> count.
    const TMRVHeldLocks &GetHeldLocks() const { return HeldLocks; }

private:
    void CheckOpened(const char *operation) const;
    void CheckClosed(const char *operation) const;
    THandle OpenHandle();
    bool PlainRead(void *buffer, Int64 position, Integer count);
    // Whether the bytes lie in the header view's region, with the view mapped.
    bool InHeaderView(Int64 position, Integer count);
    // The region view that holds the bytes, mapped, or nullptr.
    TFileRegionView *RegionViewFor(Int64 position, Integer count);
    bool ApplyLock(bool lock, Int64 offset, Int64 count);
    [[noreturn]] void RaiseConnectionLost();

    TMRVHeldLocks HeldLocks;
    TFileWriteView WriteView;
    TFileRegionView HeaderView;
    Int64 HeaderViewOffset = 0, HeaderViewCount = 0; // none when the count is 0
    bool HeaderViewFailed = false;
    struct TRegionView {
        Int64 Offset = 0, Count = 0;
        TFileRegionView View;
        bool Failed = false;
    };
    static constexpr std::size_t MaxRegionViews = 16;
    std::vector<std::unique_ptr<TRegionView>> RegionViews;
    bool WriteViewWanted = false;
};
