// Internal files inside a database: byte streams stored in a chain of pages of one type, linked by
// the page header's next-page field, with a 10-byte header at the start of the first page's data.
// The transacted variant works through the page cache per session (and may compress its content);
// the direct variant is read, written and byte-locked in the file itself, visible to all at once.
#pragma once

#include <vector>

#include "Rtltypes.h"

class TMRVDiskPageManager;

// The 10-byte header at the start of an internal file's first data part.
struct TMRVInternalFileHeader {
    static constexpr Integer Size = 10;
    Byte HeaderSize = Size;
    Integer DataSize = 0;
    Integer UncompressedSize = 0;
    Byte CompressionAlgorithm = 0;

    void Encode(Byte *out) const;
    void Decode(const Byte *in);
};

class TMRVInternalDBTransactedAccessFile {
public:
    TMRVInternalDBTransactedAccessFile(TMRVDiskPageManager *pageManager, Word pageType);

    void CreateFile(Integer sessionID);
    void OpenFile(Integer startPageNo) { SetStartPageNo(startPageNo); }
    void SetStartPageNo(Integer startPageNo);
    void DeleteFile(Integer sessionID, Integer startPageNo);
    void GetFileSize(Integer sessionID, Integer &dataSize, Integer &uncompressedSize,
                     Byte &compressionAlgorithm, bool &justRead, bool synchronize);
    Integer GetSize(Integer sessionID);
    void SetFileSize(Integer sessionID, Integer newDataSize, Integer uncompressedSize,
                     Byte compressionAlgorithm);
    void ReadFile(Integer sessionID, void *buffer, Integer count, bool synchronize);
    void WriteFile(Integer sessionID, const void *buffer, Integer count, Byte compressionAlgorithm,
                   Byte compressionMode);
    Integer GoToPage(Integer sessionID, Integer index);
    Integer GetPageCountForDataSize(Integer size) const;
    void GetPageNoAndOffsetForPosition(Integer position, Integer &index, Integer &offset) const;
    bool LockFile();
    bool UnlockFile();

    TMRVDiskPageManager *PageManager;
    Integer StartPageNo = -1;
    Word PageType;

private:
    void CheckAttached(const char *operation) const;
    Integer DataPartSize() const;
};

class TMRVInternalDBDirectAccessFile {
public:
    TMRVInternalDBDirectAccessFile(TMRVDiskPageManager *pageManager, Word pageType);

    // Builds the chain in the page cache as session -2; the next application of that session's
    // changes writes it. Returns the start page.
    Integer CreateFile(Integer size);
    void OpenFile(Integer startPageNo);
    void ReadPageList();
    void DeleteFile(Integer startPageNo);
    Integer GetSize();
    Integer GoToPage(Integer index) const;
    void ReadPageHeader(Integer pageNo, Byte *header, bool skipFirstByte);
    void InternalSeek(Integer position, Integer &pageNo, Integer &offset);
    Integer ReadBuffer(void *buffer, Integer count, Integer position);
    Integer WriteBuffer(const void *buffer, Integer count, Integer position);
    bool LockFile();
    bool UnlockFile();
    bool LockByte(Integer position);
    bool UnlockByte(Integer position);
    bool IsByteLocked(Integer position);
    bool IsRegionLocked(Integer position, Integer count, bool withoutTestLock = false);
    // The system's answer for the region, passing over the listed bytes (positions in this file)
    // that this handle holds: one query per page the region crosses.
    bool IsRegionLockedPassing(Integer position, Integer count, const std::vector<Integer> &ownPositions);
    // The position of a byte in the region that another handle locks (the first of that lock there),
    // or -1: what keeps a lock of this region from being granted.
    Integer FindOtherLock(Integer position, Integer count);
    // Releases the byte locks at the listed positions together (TMRVDatabaseFile::UnlockBytes).
    bool UnlockBytes(const std::vector<Integer> &positions);
    // Locks count bytes from position with one lock per page they cross: all of them or, when one is
    // refused, none (what was taken is given back). UnlockRegion gives back every lock of this handle
    // that lies inside the region, however it was taken.
    bool LockRegion(Integer position, Integer count);
    bool UnlockRegion(Integer position, Integer count);

    TMRVDiskPageManager *PageManager;
    Integer StartPageNo = -1;
    Word PageType;
    Integer FileSize = 0;
    std::vector<Integer> PageList;

private:
    void CheckAttached(const char *operation) const;
    Integer DataPartSize() const;
    Integer MoveBytes(void *readTo, const void *writeFrom, Integer count, Integer position);
    struct TPageRun {
        Integer PageNo, Offset, Count;
    };
    // The page runs that bytes position .. position + count - 1 occupy, in file order.
    std::vector<TPageRun> PageRuns(Integer position, Integer count);
};
