// Internal files: transacted access through the page cache (with optional compression) and direct
// access in the file with byte locks. Every chain walk is checked: page numbers must be valid and a
// page met twice means a damaged, cyclic chain.
#include "Mrvdiskengine_internalfiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_set>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_codecs.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvexcept.h"

namespace {

// Guards one walk along a page chain.
class TChainWalk {
public:
    // The start page serves only the error text, so that a broken link deep in a chain is reported
    // together with the file it belongs to.
    explicit TChainWalk(Integer startPageNo) : Start(startPageNo) {}
    // Call it before a page is fetched. It throws 30369 for a page already met and for a negative
    // number, and that includes the -1 that ends a chain: callers either test for -1 first or
    // count on this throw when a chain ends too early.
    void Visit(Integer pageNo) {
        if (pageNo < 0 || !FirstVisit(pageNo))
            throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", Start,
                                pageNo);
    }

private:
    // Most files are a page or two long: their pages are searched in place, a longer chain's in a set.
    static constexpr std::size_t ShortChain = 16;
    // True when pageNo was not met before. Up to 16 pages are remembered in First and need no
    // allocation; from the 17th on the set answers.
    bool FirstVisit(Integer pageNo) {
        if (Count < ShortChain) {
            if (std::find(First.begin(), First.begin() + Count, pageNo) != First.begin() + Count)
                return false;
            // Count stops at 16, so First is full by the time it is copied into the set.
            First[Count++] = pageNo;
            return true;
        }
        // Holds only at the 17th page: the 16 earlier ones move over first, otherwise a link back
        // to one of them would pass as new.
        if (Visited.empty())
            Visited.insert(First.begin(), First.end());
        return Visited.insert(pageNo).second;
    }

    Integer Start;
    std::array<Integer, ShortChain> First{};
    std::size_t Count = 0;
    std::unordered_set<Integer> Visited;
};

// The sizes of a stored header must fit the file: the stored bytes within the database's pages, an
// uncompressed file as long as its stored bytes, a compressed one within zlib's largest ratio.
void CheckHeader(const TMRVInternalFileHeader &header, Integer startPageNo, TMRVDiskPageManager &pm) {
    // Multiplied in 64 bits, because the page count times the data size can exceed a 32-bit
    // Integer.
    Int64 room = Int64(pm.DBHeader.PageCount) * pm.PageDataSize;
    if (header.DataSize > room && pm.GetIsOpened()) {
        // The header copy may be older than the file that another process extended.
        const Int64 pages = (pm.GetDatabaseFile()->GetSize() - pm.PagesOffset) / pm.PageSize;
        // The file's length can only raise the limit, never lower it below what the header copy
        // allows.
        room = std::max(room, pages * pm.PageDataSize);
    }
    const bool plain = header.CompressionAlgorithm == 0;
    // Worked limit for a compressed file: 10 stored bytes may claim up to 10 * 1100 + 1024 = 12024
    // uncompressed bytes. The product is taken in 64 bits. This check keeps ReadFile from sizing
    // its buffers by a damaged header.
    if (header.HeaderSize != TMRVInternalFileHeader::Size || header.DataSize < 0 ||
        header.UncompressedSize < 0 || header.CompressionAlgorithm > 3 || header.DataSize > room ||
        (plain && header.UncompressedSize != header.DataSize) ||
        (!plain && header.UncompressedSize > Int64(header.DataSize) * 1100 + 1024))
        throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", startPageNo,
                            startPageNo);
}

} // namespace

// Layout: byte 0 the header size, 1 to 4 the stored size, 5 to 8 the uncompressed size, 9 the
// algorithm. The direct access class reads the stored size by its offset 1 alone, so a change here
// must be made in its GetSize too.
void TMRVInternalFileHeader::Encode(Byte *out) const {
    out[0] = HeaderSize;
    DiskSetI32(out + 1, DataSize);
    DiskSetI32(out + 5, UncompressedSize);
    out[9] = CompressionAlgorithm;
}

// Takes the bytes as they are and checks nothing. GetFileSize runs CheckHeader afterwards;
// SetFileSize uses only the stored size and handles a negative one itself.
void TMRVInternalFileHeader::Decode(const Byte *in) {
    HeaderSize = in[0];
    DataSize = DiskGetI32(in + 1);
    UncompressedSize = DiskGetI32(in + 5);
    CompressionAlgorithm = in[9];
}

// ---------------------------------------------------------------------------------------------
// Transacted access

namespace {

// Copies Count bytes between a transacted file's data (which starts after the header in the first
// page) and ReadTo or WriteFrom, page by page along the chain; written pages are marked dirty.
// Returns the bytes copied: fewer when the chain ends first.
Integer CopyAlongChain(TMRVInternalDBTransactedAccessFile &file, Integer sessionID, bool synchronize,
                       Byte *readTo, const Byte *writeFrom, Integer count) {
    // Example with a data part of 4000 bytes and a file header of 10: 5000 bytes are moved as 3990
    // from the first page and 1010 from the second.
    const Integer dataPart = file.PageManager->PageDataSize;
    TChainWalk walk(file.StartPageNo);
    Integer pageNo = file.StartPageNo;
    Integer offset = TMRVInternalFileHeader::Size;
    Integer done = 0;
    // Running out of chain is no error here; the callers compare the returned count with what they
    // wanted and throw their own error.
    while (done < count && pageNo != -1) {
        walk.Visit(pageNo);
        TMRVBorrowedPage page(file.PageManager,
                              file.PageManager->GetPage(sessionID, pageNo, synchronize, file.PageType));
        const Integer piece = std::min(dataPart - offset, count - done);
        // A non-null readTo selects reading; writeFrom is used only when readTo is null, so a
        // caller passes exactly one of them.
        if (readTo) {
            std::memcpy(readTo + done, page->GetPageData() + offset, piece);
        } else {
            std::memcpy(page->GetPageData() + offset, writeFrom + done, piece);
            page->IsDirty = true;
        }
        done += piece;
        // Only the first page carries the file header; later pages hold data from their first data
        // byte.
        offset = 0;
        // The link is taken while the page is still borrowed, for the borrow ends with this round
        // of the loop.
        pageNo = page->GetNextPageNo();
    }
    return done;
}

} // namespace

TMRVInternalDBTransactedAccessFile::TMRVInternalDBTransactedAccessFile(TMRVDiskPageManager *pageManager,
                                                                       Word pageType)
    : PageManager(pageManager), PageType(pageType) {}

Integer TMRVInternalDBTransactedAccessFile::DataPartSize() const {
    return PageManager->PageDataSize;
}

// A StartPageNo of -1 means that no file is attached; CreateFile and SetStartPageNo attach one,
// DeleteFile detaches it.
void TMRVInternalDBTransactedAccessFile::CheckAttached(const char *operation) const {
    if (StartPageNo == -1)
        throw EMRVException(30389, "Cannot perform this operation (%s) on closed internal file", operation);
}

// Rounds up with the file header counted in, so an empty file still has one page. With a data part
// of 4000 and a header of 10, 3990 bytes give 7999 / 4000 = 1 page and 3991 bytes give 8000 / 4000
// = 2. The 64-bit sum keeps sizes near the Integer limit from overflowing.
Integer TMRVInternalDBTransactedAccessFile::GetPageCountForDataSize(Integer size) const {
    return static_cast<Integer>((Int64(size) + TMRVInternalFileHeader::Size + DataPartSize() - 1) /
                                DataPartSize());
}

void TMRVInternalDBTransactedAccessFile::GetPageNoAndOffsetForPosition(Integer position, Integer &index,
                                                                       Integer &offset) const {
    // The header shifts every position: with a data part of 4000 and a header of 10, position 0 is
    // page index 0, offset 10, and position 3990 is index 1, offset 0.
    const Int64 p = Int64(position) + TMRVInternalFileHeader::Size;
    index = static_cast<Integer>(p / DataPartSize());
    offset = static_cast<Integer>(p % DataPartSize());
}

void TMRVInternalDBTransactedAccessFile::CreateFile(Integer sessionID) {
    if (StartPageNo != -1)
        throw EMRVException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
                            StartPageNo);
    TMRVBorrowedPage page(PageManager, PageManager->AddPage(sessionID, PageType));
    TMRVInternalFileHeader().Encode(page->GetPageData());
    // Set last, so the object stays unattached when adding the page throws.
    StartPageNo = page->PageNo;
}

// A -1 leaves the attached file as it is, which lets DeleteFile be called with -1 for the current
// one.
void TMRVInternalDBTransactedAccessFile::SetStartPageNo(Integer startPageNo) {
    if (startPageNo != -1)
        StartPageNo = startPageNo;
}

// Works in two passes: the whole chain is read and checked before the first page is removed, so a
// damaged or cyclic chain throws with nothing released.
void TMRVInternalDBTransactedAccessFile::DeleteFile(Integer sessionID, Integer startPageNo) {
    SetStartPageNo(startPageNo);
    CheckAttached("DeleteFile");
    TChainWalk walk(StartPageNo);
    std::vector<Integer> pages;
    for (Integer pageNo = StartPageNo; pageNo != -1;) {
        walk.Visit(pageNo);
        TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, pageNo, true, PageType));
        pages.push_back(pageNo);
        pageNo = page->GetNextPageNo();
    }
    for (Integer pageNo : pages)
        PageManager->RemovePage(sessionID, pageNo);
    // Reached only when every removal went through; after a throw the object still points at the
    // file.
    StartPageNo = -1;
}

void TMRVInternalDBTransactedAccessFile::GetFileSize(Integer sessionID, Integer &dataSize,
                                                     Integer &uncompressedSize, Byte &compressionAlgorithm,
                                                     bool &justRead, bool synchronize) {
    CheckAttached("GetSize");
    TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, StartPageNo, synchronize, PageType));
    TMRVInternalFileHeader header;
    header.Decode(page->GetPageData());
    // The check comes before any output is set, so callers never get sizes from a header that
    // failed it.
    CheckHeader(header, StartPageNo, *PageManager);
    dataSize = header.DataSize;
    uncompressedSize = header.UncompressedSize;
    compressionAlgorithm = header.CompressionAlgorithm;
    justRead = page->JustRead;
}

// Gives the length of the content as the caller wrote it, not the stored length, which differs for
// a compressed file.
Integer TMRVInternalDBTransactedAccessFile::GetSize(Integer sessionID) {
    Integer dataSize, uncompressedSize;
    Byte algorithm;
    bool justRead;
    GetFileSize(sessionID, dataSize, uncompressedSize, algorithm, justRead, true);
    return uncompressedSize;
}

// Follows index links from the start page. Index 0 returns the start page without reading it; a
// chain that ends before the index raises 30369. The page returned is itself not read.
Integer TMRVInternalDBTransactedAccessFile::GoToPage(Integer sessionID, Integer index) {
    CheckAttached("GoToPage");
    TChainWalk walk(StartPageNo);
    Integer pageNo = StartPageNo;
    for (Integer i = 0; i < index; ++i) {
        walk.Visit(pageNo);
        TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, pageNo, true, PageType));
        pageNo = page->GetNextPageNo();
        if (pageNo == -1)
            throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", StartPageNo,
                                pageNo);
    }
    return pageNo;
}

// Fits the chain to the new stored size and then rewrites the header; the data bytes are left to
// the caller. The start page stays borrowed throughout because its header is written last.
void TMRVInternalDBTransactedAccessFile::SetFileSize(Integer sessionID, Integer newDataSize,
                                                     Integer uncompressedSize, Byte compressionAlgorithm) {
    CheckAttached("SetSize");
    if (newDataSize < 0 || uncompressedSize < 0)
        throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", StartPageNo,
                            StartPageNo);
    TMRVBorrowedPage start(PageManager, PageManager->GetPage(sessionID, StartPageNo, true, PageType));
    TMRVInternalFileHeader header;
    header.Decode(start->GetPageData());
    // The old page count comes from the stored header, not from walking the chain. With a negative
    // stored size the new size stands in for it, which makes both counts equal: the chain is left
    // alone and only the header is replaced.
    const Integer oldPages = GetPageCountForDataSize(header.DataSize >= 0 ? header.DataSize : newDataSize);
    const Integer newPages = GetPageCountForDataSize(newDataSize);

    if (newPages != oldPages) {
        // The page that stays last: the old last page when growing, the new last page when shrinking.
        const Integer keepIndex = std::min(oldPages, newPages) - 1;
        // Going from 2 pages to 5 or from 5 to 2, keepIndex is 1 either way: one link is followed,
        // then three pages are added or released.
        TChainWalk walk(StartPageNo);
        walk.Visit(StartPageNo);
        TMRVBorrowedPage last(PageManager, nullptr);
        Integer lastNo = StartPageNo;
        for (Integer i = 0; i < keepIndex; ++i) {
            TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, lastNo, true, PageType));
            lastNo = page->GetNextPageNo();
            // A chain shorter than its header says yields -1 here, which Visit rejects, so no page
            // is fetched with that number.
            walk.Visit(lastNo);
        }
        // When the start page is itself the page that stays last, the borrow already held is used
        // and last stays empty.
        TMRVPage *lastPage = start.Get();
        if (lastNo != StartPageNo) {
            last.Reset(PageManager->GetPage(sessionID, lastNo, true, PageType));
            lastPage = last.Get();
        }
        if (newPages > oldPages) {
            for (Integer i = oldPages; i < newPages; ++i) {
                TMRVPage *added = PageManager->AddPage(sessionID, PageType);
                // The old last page is linked and marked dirty before last.Reset replaces its
                // borrow; after that the old pointer must not be used.
                lastPage->SetNextPageNo(added->PageNo);
                lastPage->IsDirty = true;
                last.Reset(added);
                lastPage = added;
            }
        } else {
            // The surplus pages of a shrink are released with this session's changes.
            Integer surplus = lastPage->GetNextPageNo();
            // The link is cut only after the first surplus page number has been read from it, or
            // the rest of the chain could no longer be reached.
            lastPage->SetNextPageNo(-1);
            lastPage->IsDirty = true;
            last.Reset();
            while (surplus != -1) {
                // The same walk goes on from the kept pages, so a surplus link leading back into
                // them throws instead of releasing a page that is still in use.
                walk.Visit(surplus);
                TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, surplus, true, PageType));
                // The next number is read before the page is removed, since the removal may not
                // leave the link readable.
                const Integer next = page->GetNextPageNo();
                PageManager->RemovePage(sessionID, surplus);
                surplus = next;
            }
        }
    }
    // Starting from a fresh header restores its size field too, whatever was stored. It is written
    // only after the chain fits, so the header never announces pages that could not be added.
    header = TMRVInternalFileHeader();
    header.DataSize = newDataSize;
    header.UncompressedSize = uncompressedSize;
    header.CompressionAlgorithm = compressionAlgorithm;
    header.Encode(start->GetPageData());
    start->IsDirty = true;
}

// Replaces the whole content. Compression runs before SetFileSize, so when it fails neither the
// chain nor the header has been touched. The header records both lengths: the stored one sizes the
// chain, and count is what GetSize reports later.
void TMRVInternalDBTransactedAccessFile::WriteFile(Integer sessionID, const void *buffer, Integer count,
                                                   Byte compressionAlgorithm, Byte compressionMode) {
    CheckAttached("WriteFile");
    if (count < 0)
        throw EMRVException(20187, "Table file compression error");
    std::vector<Byte> compressed;
    const Byte *bytes = static_cast<const Byte *>(buffer);
    Integer stored = count;
    if (compressionAlgorithm != 0) {
        if (!MRVStorageCompress(compressionAlgorithm, compressionMode, buffer, count, compressed))
            throw EMRVException(20187, "Table file compression error");
        // From here bytes points into compressed, so that vector must stay unchanged until the
        // copy below is done.
        bytes = compressed.data();
        stored = static_cast<Integer>(compressed.size());
    }
    SetFileSize(sessionID, stored, count, compressionAlgorithm);
    // The chain was sized from the old header's page count; if it was really shorter than that,
    // the shortfall shows here.
    if (CopyAlongChain(*this, sessionID, true, nullptr, bytes, stored) < stored)
        throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", StartPageNo, -1);
}

// Reads the first count bytes of the content; asking for fewer than the file holds is allowed,
// asking for more raises 30387.
void TMRVInternalDBTransactedAccessFile::ReadFile(Integer sessionID, void *buffer, Integer count,
                                                  bool synchronize) {
    CheckAttached("ReadFile");
    Integer dataSize, uncompressedSize;
    Byte algorithm;
    bool justRead;
    GetFileSize(sessionID, dataSize, uncompressedSize, algorithm, justRead, synchronize);
    if (count < 0 || uncompressedSize < count)
        throw EMRVException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", uncompressedSize,
                            count);
    std::vector<Byte> work;
    Byte *target = static_cast<Byte *>(buffer);
    Integer wanted = count;
    if (algorithm != 0) {
        // A compressed file cannot be read in part: all stored bytes go to a work buffer and are
        // decompressed in full, even when count is small.
        work.resize(static_cast<std::size_t>(dataSize));
        target = work.data();
        wanted = dataSize;
    }
    const Integer done = CopyAlongChain(*this, sessionID, synchronize, target, nullptr, wanted);
    if (done < wanted)
        throw EMRVException(30388,
                            "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                            dataSize, done, count);
    if (algorithm != 0) {
        std::vector<Byte> plain;
        if (!MRVStorageDecompress(algorithm, work.data(), dataSize, uncompressedSize, plain))
            throw EMRVException(20189, "Table file decompression error. Possible table corruption");
        // Only the part asked for is handed over; count was checked against the uncompressed size
        // above.
        std::memcpy(buffer, plain.data(), static_cast<std::size_t>(count));
    }
}

// Locks byte 0 of the start page, which belongs to the page header and not to the file's data. The
// direct access class locks the same byte, so both exclude each other on one file.
bool TMRVInternalDBTransactedAccessFile::LockFile() {
    CheckAttached("LockFile");
    return PageManager->LockPageByte(StartPageNo, 0);
}

bool TMRVInternalDBTransactedAccessFile::UnlockFile() {
    CheckAttached("UnlockFile");
    return PageManager->UnlockPageByte(StartPageNo, 0);
}

// ---------------------------------------------------------------------------------------------
// Direct access

TMRVInternalDBDirectAccessFile::TMRVInternalDBDirectAccessFile(TMRVDiskPageManager *pageManager,
                                                               Word pageType)
    : PageManager(pageManager), PageType(pageType) {}

Integer TMRVInternalDBDirectAccessFile::DataPartSize() const {
    return PageManager->PageDataSize;
}

void TMRVInternalDBDirectAccessFile::CheckAttached(const char *operation) const {
    if (StartPageNo == -1)
        throw EMRVException(20156, "Cannot perform this operation (%s) on closed internal file", operation);
}

// Builds the whole chain at once, since WriteBuffer never lengthens a file. PageList is left
// empty, so reads, writes and byte locks need an OpenFile first; until then InternalSeek throws
// 20159.
Integer TMRVInternalDBDirectAccessFile::CreateFile(Integer size) {
    if (StartPageNo != -1)
        throw EMRVException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
                            StartPageNo);
    if (size < 0)
        throw EMRVException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", size,
                            0, 0);
    // The header counts as data here as well, so size 0 still gives one page.
    const Integer pages = static_cast<Integer>(
        (Int64(size) + TMRVInternalFileHeader::Size + DataPartSize() - 1) / DataPartSize());
    TMRVBorrowedPage start(PageManager, PageManager->AddPage(-2, PageType));
    TMRVInternalFileHeader header;
    header.DataSize = size;
    header.Encode(start->GetPageData());
    // These pages stay unencrypted because their bytes are later read and written in the file
    // piece by piece, at any offset, without going through a whole page.
    start->Encrypt = false;
    TMRVBorrowedPage last(PageManager, nullptr);
    TMRVPage *lastPage = start.Get();
    for (Integer i = 1; i < pages; ++i) {
        TMRVPage *added = PageManager->AddPage(-2, PageType);
        added->Encrypt = false;
        // The link is set while the previous page is still borrowed; last.Reset then swaps the
        // borrow to the new page.
        lastPage->SetNextPageNo(added->PageNo);
        last.Reset(added);
        lastPage = added;
    }
    StartPageNo = start->PageNo;
    FileSize = size;
    PageList.clear();
    return StartPageNo;
}

// Either the page list is read completely or the object is left closed and empty, so no later call
// works on half a list.
void TMRVInternalDBDirectAccessFile::OpenFile(Integer startPageNo) {
    StartPageNo = startPageNo;
    try {
        ReadPageList();
    } catch (...) {
        StartPageNo = -1;
        PageList.clear();
        FileSize = 0;
        throw;
    }
}

void TMRVInternalDBDirectAccessFile::ReadPageHeader(Integer pageNo, Byte *header, bool skipFirstByte) {
    // Another process may hold the first byte of a page as its mutex; it is never needed here.
    const Integer from = skipFirstByte ? 1 : 0;
    // Zeroed first, so that a skipped byte 0 has a defined value.
    std::memset(header, 0, TMRVDiskPageHeader::Size);
    PageManager->ReadPageRegion(header + from, pageNo, from, TMRVDiskPageHeader::Size - from);
    const Word found = DiskGetU16(header + TMRVDiskPageHeader::PageTypeOffset);
    // The type check catches a link into a page of another kind before its content is used.
    if (found != PageType)
        throw EMRVException(20155, "Invalid PageType found: %d but expecting: %d", Integer(found),
                            Integer(PageType));
}

// Reads the stored size from the file on each call instead of using FileSize. The offset is the
// page header plus 1, where Encode puts the stored size.
Integer TMRVInternalDBDirectAccessFile::GetSize() {
    CheckAttached("GetSize");
    Byte buffer[4];
    PageManager->ReadPageRegion(buffer, StartPageNo, TMRVDiskPageHeader::Size + 1, 4);
    return DiskGetI32(buffer);
}

// Builds the list that turns positions into pages, so later seeks need no chain walk. It gathers
// just the pages the stored size calls for: with a data part of 4000 and a header of 10, size 5000
// gives 9009 / 4000 = 2.
void TMRVInternalDBDirectAccessFile::ReadPageList() {
    CheckAttached("ReadPageList");
    FileSize = GetSize();
    if (FileSize < 0)
        throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", StartPageNo,
                            StartPageNo);
    const Integer wanted = static_cast<Integer>(
        (Int64(FileSize) + TMRVInternalFileHeader::Size + DataPartSize() - 1) / DataPartSize());
    PageList.clear();
    TChainWalk walk(StartPageNo);
    Byte header[TMRVDiskPageHeader::Size];
    Integer pageNo = StartPageNo;
    while (static_cast<Integer>(PageList.size()) < wanted) {
        walk.Visit(pageNo);
        ReadPageHeader(pageNo, header, true);
        PageList.push_back(pageNo);
        pageNo = DiskGetI32(header + TMRVDiskPageHeader::NextPageNoOffset);
        if (PageList.size() == 1 && pageNo == -1) {
            // A one-page file may use the whole room of its page.
            FileSize = DataPartSize() - TMRVInternalFileHeader::Size;
            break;
        }
        if (static_cast<Integer>(PageList.size()) < wanted && pageNo == -1)
            throw EMRVException(30369, "Invalid internal file chain. StartPageNo=%d, PageNo=%d", StartPageNo,
                                pageNo);
    }
}

// Follows the links in the file rather than PageList, so the file need not be opened first. As in
// the transacted class, the chain is checked to its end before any page is removed.
void TMRVInternalDBDirectAccessFile::DeleteFile(Integer startPageNo) {
    if (startPageNo != -1)
        StartPageNo = startPageNo;
    CheckAttached("DeleteFile");
    TChainWalk walk(StartPageNo);
    Byte header[TMRVDiskPageHeader::Size];
    std::vector<Integer> pages;
    for (Integer pageNo = StartPageNo; pageNo != -1;) {
        walk.Visit(pageNo);
        ReadPageHeader(pageNo, header, true);
        pages.push_back(pageNo);
        pageNo = DiskGetI32(header + TMRVDiskPageHeader::NextPageNoOffset);
    }
    for (Integer pageNo : pages)
        PageManager->RemovePage(-2, pageNo);
    StartPageNo = -1;
    PageList.clear();
    FileSize = 0;
}

// An index outside the list throws std::out_of_range.
Integer TMRVInternalDBDirectAccessFile::GoToPage(Integer index) const {
    return PageList.at(index);
}

// Turns a position into a page and an offset from the start of that page, page header included,
// which is what the region and lock calls take. The end of the file is accepted as a position only
// while it still falls into a listed page: with 3990 data bytes in a single page of 4000, position
// 3990 needs page index 1 and throws.
void TMRVInternalDBDirectAccessFile::InternalSeek(Integer position, Integer &pageNo, Integer &offset) {
    const Int64 p = Int64(position) + TMRVInternalFileHeader::Size;
    const Int64 index = p / DataPartSize();
    if (position < 0 || position > FileSize || index >= static_cast<Int64>(PageList.size()))
        throw EMRVException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", FileSize,
                            position);
    pageNo = PageList[static_cast<std::size_t>(index)];
    offset = static_cast<Integer>(TMRVDiskPageHeader::Size + p % DataPartSize());
}

Integer TMRVInternalDBDirectAccessFile::MoveBytes(void *readTo, const void *writeFrom, Integer count,
                                                  Integer position) {
    Integer pageNo, offset;
    InternalSeek(position, pageNo, offset);
    // The list index is worked out again because InternalSeek returns only the page number, and
    // the loop needs the index to move on.
    std::size_t index =
        static_cast<std::size_t>((Int64(position) + TMRVInternalFileHeader::Size) / DataPartSize());
    Byte header[TMRVDiskPageHeader::Size];
    Integer done = 0;
    while (done < count) {
        // Each page's type is checked before its data is read or overwritten, and the same header
        // supplies the link tested at the end of the round.
        ReadPageHeader(pageNo, header, true);
        // The limit is the full page size, as offset already counts the page header.
        const Integer piece = std::min<Integer>(PageManager->PageSize - offset, count - done);
        if (readTo)
            PageManager->ReadPageRegion(static_cast<Byte *>(readTo) + done, pageNo, offset, piece);
        else
            PageManager->WritePageRegion(static_cast<const Byte *>(writeFrom) + done, pageNo, offset, piece);
        done += piece;
        offset = TMRVDiskPageHeader::Size;
        // Stops at the end of the list and also where the link in the file ends, so the result can
        // be less than count.
        if (++index >= PageList.size() || DiskGetI32(header + TMRVDiskPageHeader::NextPageNoOffset) == -1)
            break;
        pageNo = PageList[index];
    }
    return done;
}

// Only the start position is checked; a read that runs past the last page returns the number of
// bytes it got, so callers must look at the result.
Integer TMRVInternalDBDirectAccessFile::ReadBuffer(void *buffer, Integer count, Integer position) {
    CheckAttached("DirectReadBuffer");
    if (count <= 0)
        return 0;
    return MoveBytes(buffer, nullptr, count, position);
}

Integer TMRVInternalDBDirectAccessFile::WriteBuffer(const void *buffer, Integer count, Integer position) {
    CheckAttached("DirectWriteBuffer");
    // Checked against the size in the file, not the FileSize copy. The sum is taken in 64 bits so
    // that a large position plus count cannot wrap round and pass.
    const Integer size = GetSize();
    if (count < 0 || position < 0 || Int64(position) + count > size)
        throw EMRVException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", size,
                            position, count);
    // Comes after the range check, so an empty write at a bad position still throws.
    if (count == 0)
        return 0;
    return MoveBytes(nullptr, buffer, count, position);
}

bool TMRVInternalDBDirectAccessFile::LockFile() {
    CheckAttached("LockFile");
    return PageManager->LockPageByte(StartPageNo, 0);
}

bool TMRVInternalDBDirectAccessFile::UnlockFile() {
    CheckAttached("UnlockFile");
    return PageManager->UnlockPageByte(StartPageNo, 0);
}

// Locks a data byte where it lies in the file. InternalSeek never gives an offset inside the page
// header, so this cannot meet the byte that LockFile takes. A bad position throws; false comes
// only from the lock call.
bool TMRVInternalDBDirectAccessFile::LockByte(Integer position) {
    CheckAttached("LockByte");
    Integer pageNo, offset;
    InternalSeek(position, pageNo, offset);
    return PageManager->LockPageByte(pageNo, offset);
}

bool TMRVInternalDBDirectAccessFile::UnlockByte(Integer position) {
    CheckAttached("UnlockByte");
    Integer pageNo, offset;
    InternalSeek(position, pageNo, offset);
    return PageManager->UnlockPageByte(pageNo, offset);
}

bool TMRVInternalDBDirectAccessFile::IsByteLocked(Integer position) {
    CheckAttached("IsByteLocked");
    Integer pageNo, offset;
    InternalSeek(position, pageNo, offset);
    return PageManager->IsPageByteLocked(pageNo, offset);
}

// Splits a region into one run per page, because page headers lie between the data parts in the
// file. It needs count > 0, which the callers ensure. With a data part of 4000 and a header of 10,
// 30 bytes from position 3980 become 10 bytes at the end of the first page and 20 at the start of
// the second.
std::vector<TMRVInternalDBDirectAccessFile::TPageRun>
TMRVInternalDBDirectAccessFile::PageRuns(Integer position, Integer count) {
    Integer firstPage, firstOffset, lastPage, lastOffset;
    InternalSeek(position, firstPage, firstOffset);
    // Seeking the last byte, not the one after it, lets a region end exactly at the end of a page;
    // a region past the end of the file throws before any run is made.
    InternalSeek(position + count - 1, lastPage, lastOffset);
    if (firstPage == lastPage)
        return {{firstPage, firstOffset, lastOffset - firstOffset + 1}};
    std::vector<TPageRun> runs;
    std::size_t index =
        static_cast<std::size_t>((Int64(position) + TMRVInternalFileHeader::Size) / DataPartSize());
    Integer offset = firstOffset;
    // The loop has no bound of its own: it ends because lastPage lies at or after firstPage in the
    // list and the chain walk let no page in twice.
    for (Integer pageNo = firstPage;; pageNo = PageList[++index]) {
        const Integer end = pageNo == lastPage ? lastOffset + 1 : PageManager->PageSize;
        runs.push_back({pageNo, offset, end - offset});
        if (pageNo == lastPage)
            return runs;
        offset = TMRVDiskPageHeader::Size;
    }
}

// One locked run is enough for true; an empty region counts as not locked.
bool TMRVInternalDBDirectAccessFile::IsRegionLocked(Integer position, Integer count, bool withoutTestLock) {
    CheckAttached("IsRegionLocked");
    if (count <= 0)
        return false;
    for (const TPageRun &run : PageRuns(position, count))
        if (PageManager->IsPageRegionLocked(run.PageNo, run.Offset, run.Count, withoutTestLock))
            return true;
    return false;
}

bool TMRVInternalDBDirectAccessFile::IsRegionLockedPassing(Integer position, Integer count,
                                                           const std::vector<Integer> &ownPositions) {
    CheckAttached("IsRegionLocked");
    if (count <= 0)
        return false;
    std::vector<Int64> own;
    for (Integer ownPosition : ownPositions) {
        Integer pageNo, offset;
        InternalSeek(ownPosition, pageNo, offset);
        // The caller's own positions become absolute file offsets, the same terms as the ranges
        // passed below, so that the two can be compared.
        own.push_back(PageManager->GetPageOffset(pageNo) + offset);
    }
    for (const TPageRun &run : PageRuns(position, count))
        if (PageManager->GetDatabaseFile()->IsRegionLockedPassing(
                PageManager->GetPageOffset(run.PageNo) + run.Offset, run.Count, own))
            return true;
    return false;
}

// Returns the position within this internal file of a lock found by the search, or -1 when there
// is none.
Integer TMRVInternalDBDirectAccessFile::FindOtherLock(Integer position, Integer count) {
    CheckAttached("FindOtherLock");
    if (count <= 0)
        return -1;
    Integer runPosition = position;
    for (const TPageRun &run : PageRuns(position, count)) {
        const Int64 start = PageManager->GetPageOffset(run.PageNo) + run.Offset;
        const Int64 found = PageManager->GetDatabaseFile()->FindOtherLock(start, run.Count);
        // Offsets in the file and positions in the data differ by the headers between pages, so
        // the distance within the run is added to the run's own position: a run starting at
        // position 3990 with a lock found 5 bytes in gives 3995.
        if (found >= 0)
            return runPosition + static_cast<Integer>(found - start);
        runPosition += run.Count;
    }
    return -1;
}

// All positions are converted before anything is unlocked, so a bad one throws while every lock is
// still held.
bool TMRVInternalDBDirectAccessFile::UnlockBytes(const std::vector<Integer> &positions) {
    CheckAttached("UnlockByte");
    std::vector<std::pair<Int64, Int64>> ranges;
    for (Integer position : positions) {
        Integer pageNo, offset;
        InternalSeek(position, pageNo, offset);
        ranges.emplace_back(PageManager->GetPageOffset(pageNo) + offset, 1);
    }
    return PageManager->GetDatabaseFile()->UnlockBytes(std::move(ranges));
}

// All or nothing over the pages of the region: when one run cannot be locked, those already taken
// are given back and the result is false. An empty region gives false too.
bool TMRVInternalDBDirectAccessFile::LockRegion(Integer position, Integer count) {
    CheckAttached("LockRegion");
    if (count <= 0)
        return false;
    const std::vector<TPageRun> runs = PageRuns(position, count);
    // Counts the runs really locked; the run that failed or threw is not among them and is not
    // unlocked.
    std::size_t taken = 0;
    try {
        while (taken < runs.size() &&
               PageManager->LockPageRegion(runs[taken].PageNo, runs[taken].Offset, runs[taken].Count))
            ++taken;
    } catch (...) {
        for (std::size_t i = 0; i < taken; ++i)
            PageManager->UnlockPageRegion(runs[i].PageNo, runs[i].Offset, runs[i].Count);
        throw;
    }
    if (taken == runs.size())
        return true;
    for (std::size_t i = 0; i < taken; ++i)
        PageManager->UnlockPageRegion(runs[i].PageNo, runs[i].Offset, runs[i].Count);
    return false;
}

// Works from the locks this handle holds, not from the runs as such, so it does not matter in what
// pieces the region was locked. It returns true when nothing was held.
bool TMRVInternalDBDirectAccessFile::UnlockRegion(Integer position, Integer count) {
    CheckAttached("UnlockRegion");
    if (count <= 0)
        return false;
    // Whatever this handle holds inside the region goes: the run locks of LockRegion as well as
    // bytes locked one by one.
    std::vector<std::pair<Int64, Int64>> held;
    // The matching locks are copied to held first and released afterwards, so the walk does not
    // depend on what unlocking does to this map.
    const TMRVHeldLocks &locks = PageManager->GetDatabaseFile()->GetHeldLocks();
    for (const TPageRun &run : PageRuns(position, count)) {
        const Int64 start = PageManager->GetPageOffset(run.PageNo) + run.Offset;
        const Int64 end = start + run.Count;
        // Only locks lying wholly inside the run are taken: for a run from 100 to 120, a lock at
        // 110 of 5 bytes goes, while one starting at 95 or one at 118 of 5 bytes stays.
        for (auto it = locks.lower_bound(start); it != locks.end() && it->first < end; ++it)
            if (it->first + it->second <= end)
                held.emplace_back(*it);
    }
    bool all = true;
    for (const auto &[offset, size] : held)
        all = PageManager->GetDatabaseFile()->UnlockByte(offset, size) && all;
    return all;
}
