// BLOB page layouts: small-BLOB pages (entries with IDs, compaction on delete) and large BLOBs
// (header page, data pages, chained page list). Every size, offset and count read from a page is
// checked against the page before use; a mismatch is reported as a damaged page.
#include "Mrvdiskengine_blobs_pages.h"

#include <cstring>
#include <memory>
#include <set>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvpage.h"

namespace {
Int64 DiskGetI64(const Byte *p) {
    Int64 v = 0;
    // The shift is done on an unsigned value, since shifting a negative signed one is not
    // portable. The sign returns with the final cast.
    for (int i = 7; i >= 0; --i)
        v = static_cast<Int64>((static_cast<std::uint64_t>(v) << 8) | p[i]);
    return v;
}
void DiskSetI64(Byte *p, Int64 v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<Byte>(u >> (8 * i));
}

// Offset of the stored bytes in a large BLOB's header page.
constexpr Integer LargeBlobDataOffset = TMRVDiskBLOBHeader::Size + TMRVPageListLink::Size;

// Number of data pages a large BLOB of storedSize bytes fills.
Int64 LargeBlobDataPageCount(Int64 storedSize, Integer pageDataSize) {
    // The header page takes pageDataSize - 32 bytes, further pages are used in full. With 4096
    // data bytes and 10000 stored, rest is 10000 - 4064 = 5936, which rounds up to 2 more pages, 3
    // in all.
    const Int64 rest = storedSize - (pageDataSize - LargeBlobDataOffset);
    if (rest <= 0)
        return 1;
    return 1 + (rest + pageDataSize - 1) / pageDataSize;
}

// Owns an engine memory buffer until it is handed over.
struct TEngineBuffer {
    Byte *Data = nullptr;
    ~TEngineBuffer() {
        if (Data)
            MemoryManager->FreeAndNillMem(Data);
    }
    Byte *Release() {
        Byte *d = Data;
        Data = nullptr;
        return d;
    }
};
} // namespace

// The fields are packed without padding at offsets 0, 2, 6 and 14, 22 bytes in all. Decode must
// use the same offsets, as this is the disk format.
void TMRVDiskBLOBHeader::Encode(Byte *out) const {
    DiskSetU16(out, ID);
    DiskSetI32(out + 2, BlockCount);
    DiskSetI64(out + 6, StoredSize);
    DiskSetI64(out + 14, UncompressedSize);
}

void TMRVDiskBLOBHeader::Decode(const Byte *in) {
    ID = DiskGetU16(in);
    BlockCount = DiskGetI32(in + 2);
    StoredSize = DiskGetI64(in + 6);
    UncompressedSize = DiskGetI64(in + 14);
}

// Packed into 10 bytes: page number, offset in that page, number of entries. It directly follows
// the BLOB header on a large BLOB's header page.
void TMRVPageListLink::Encode(Byte *out) const {
    DiskSetI32(out, PageNo);
    DiskSetU16(out + 4, Offset);
    DiskSetI32(out + 6, EntryCount);
}

void TMRVPageListLink::Decode(const Byte *in) {
    PageNo = DiskGetI32(in);
    Offset = DiskGetU16(in + 4);
    EntryCount = DiskGetI32(in + 6);
}

// The 24 bytes are the page's 2-byte count and one 22-byte entry header. With 4096 data bytes a
// stored form of 4071 bytes is small and one of 4072 is large. ReadLargeBlobPageList uses the same
// test, so a change here affects existing files.
bool IsSmallBlob(Int64 storedSize, Integer pageDataSize) {
    return storedSize + 24 < pageDataSize;
}

void RaiseDamagedBlobPage(Integer pageNo) {
    throw EMRVException(MRVErrorDamagedBlobPage, "Invalid blob page. Possible data corruption. PageNo=%d",
                        pageNo);
}

// ---- small-BLOB pages ----------------------------------------------------------------------------

Word TMRVSmallBlobPage::GetBlobCount() const {
    // The count fills the first 2 bytes of the page data; the entries follow from offset 2 without
    // gaps.
    return DiskGetU16(Page->GetPageData());
}

void TMRVSmallBlobPage::SetBlobCount(Word count) {
    DiskSetU16(Page->GetPageData(), count);
}

// The one place where an entry header is read. It checks that the header lies within the page
// before decoding it, then that the stored bytes do too, so callers can add StoredSize to an
// offset and narrow it to Integer.
void TMRVSmallBlobPage::ReadHeaderAt(Integer offset, TMRVDiskBLOBHeader &header) const {
    const Integer size = Page->GetPageDataSize();
    if (offset < 2 || offset + TMRVDiskBLOBHeader::Size > size)
        RaiseDamagedBlobPage(Page->PageNo);
    header.Decode(Page->GetPageData() + offset);
    if (header.StoredSize < 0 || header.StoredSize > size - offset - TMRVDiskBLOBHeader::Size)
        RaiseDamagedBlobPage(Page->PageNo);
}

// Entries vary in length, so their offsets are found by walking from the first. With stored sizes
// of 100 and 50, entry 0 starts at 2, entry 1 at 124, and i = 2 gives the end, 196. That is why i
// may equal the count.
Integer TMRVSmallBlobPage::BlobHeaderOffset(Integer i) const {
    if (i < 0 || i > GetBlobCount())
        RaiseDamagedBlobPage(Page->PageNo);
    Integer offset = 2;
    TMRVDiskBLOBHeader header;
    for (Integer k = 0; k < i; ++k) {
        ReadHeaderAt(offset, header);
        offset += TMRVDiskBLOBHeader::Size + static_cast<Integer>(header.StoredSize);
    }
    return offset;
}

Integer TMRVSmallBlobPage::GetEndOffset() const {
    return BlobHeaderOffset(GetBlobCount());
}

// Returns the entry's position, or -1. A position is valid only until the next delete, while the
// ID stays with the entry for its whole life.
Integer TMRVSmallBlobPage::FindBlob(Word id) const {
    const Integer count = GetBlobCount();
    Integer offset = 2;
    TMRVDiskBLOBHeader header;
    for (Integer k = 0; k < count; ++k) {
        ReadHeaderAt(offset, header);
        if (header.ID == id)
            return k;
        offset += TMRVDiskBLOBHeader::Size + static_cast<Integer>(header.StoredSize);
    }
    return -1;
}

// Finds an ID that no entry on the page uses. The number of entries is the first guess, since a
// page without deletions holds 0 to count - 1. With IDs 0, 1 and 3 the guess 3 is taken and 4 is
// returned.
Word TMRVSmallBlobPage::GetNewBlobID() const {
    const Integer count = GetBlobCount();
    std::vector<bool> taken(65536, false);
    Integer offset = 2;
    TMRVDiskBLOBHeader header;
    for (Integer k = 0; k < count; ++k) {
        ReadHeaderAt(offset, header);
        taken[header.ID] = true;
        offset += TMRVDiskBLOBHeader::Size + static_cast<Integer>(header.StoredSize);
    }
    Integer candidate = count;
    for (Integer tries = 0; tries <= 65536; ++tries) {
        // 65535 is never given to a small BLOB; reaching it ends the search with the error below.
        if (candidate == 65535)
            break;
        if (!taken[static_cast<std::size_t>(candidate)])
            return static_cast<Word>(candidate);
        // Wraps to 0 to reach IDs freed by earlier deletes.
        candidate = candidate == MaxSmallBlobID ? 0 : candidate + 1;
    }
    throw EMRVException(20172, "Invalid blob field ID");
}

// Appends one entry behind the last. The caller must have chosen a page with room; too little of
// it raises before the page is changed.
void TMRVSmallBlobPage::AddBlob(const TMRVStoredBlob &blob, TMRVPageItemID &id) {
    const Integer end = GetEndOffset();
    if (blob.StoredSize < 0 || end + TMRVDiskBLOBHeader::Size + blob.StoredSize > Page->GetPageDataSize())
        RaiseDamagedBlobPage(Page->PageNo);
    TMRVDiskBLOBHeader header;
    // The ID is chosen before the count grows, because the search walks as many entries as the
    // count says, and the new one is not written yet.
    header.ID = GetNewBlobID();
    header.BlockCount = blob.BlockCount;
    header.StoredSize = blob.StoredSize;
    header.UncompressedSize = blob.UncompressedSize;
    Byte *at = Page->GetPageData() + end;
    header.Encode(at);
    if (blob.StoredSize > 0)
        std::memcpy(at + TMRVDiskBLOBHeader::Size, blob.Data, static_cast<std::size_t>(blob.StoredSize));
    SetBlobCount(static_cast<Word>(GetBlobCount() + 1));
    Page->IsDirty = true;
    id.PageNo = Page->PageNo;
    id.ItemNo = header.ID;
}

// Closes the gap by moving the rest of the page down. The other entries keep their IDs, so records
// pointing at them stay valid although their offsets change. With stored sizes of 100 and 50,
// deleting the first frees 122 bytes and moves the second from 124 to 2.
void TMRVSmallBlobPage::DeleteBlob(const TMRVPageItemID &id, Integer &freedBytes) {
    const Integer index = FindBlob(id.ItemNo);
    if (index < 0)
        throw EMRVException(20171, "Cannot find blob field");
    const Integer offset = BlobHeaderOffset(index);
    TMRVDiskBLOBHeader header;
    ReadHeaderAt(offset, header);
    freedBytes = TMRVDiskBLOBHeader::Size + static_cast<Integer>(header.StoredSize);
    Byte *data = Page->GetPageData();
    const Integer size = Page->GetPageDataSize();
    // Source and target overlap, which memcpy does not allow.
    std::memmove(data + offset, data + offset + freedBytes,
                 static_cast<std::size_t>(size - offset - freedBytes));
    SetBlobCount(static_cast<Word>(GetBlobCount() - 1));
    Page->IsDirty = true;
}

// Answers false for an ID not on the page and leaves the error to the caller. On success the
// caller owns data, which is nil when nothing is stored.
bool TMRVSmallBlobPage::ReadBlob(const TMRVPageItemID &id, TMRVDiskBLOBHeader &header, Byte *&data) const {
    const Integer index = FindBlob(id.ItemNo);
    if (index < 0)
        return false;
    const Integer offset = BlobHeaderOffset(index);
    ReadHeaderAt(offset, header);
    data = nullptr;
    if (header.StoredSize > 0) {
        data = static_cast<Byte *>(MemoryManager->GetMem(header.StoredSize));
        std::memcpy(data, Page->GetPageData() + offset + TMRVDiskBLOBHeader::Size,
                    static_cast<std::size_t>(header.StoredSize));
    }
    return true;
}

// ---- large BLOBs --------------------------------------------------------------------------------

Integer WriteLargeBlob(TMRVPageManager *pageManager, Integer sessionID, const TMRVStoredBlob &blob) {
    const Integer p = pageManager->PageDataSize;
    std::vector<Integer> dataPages;

    // Every page is new to this change and written before the records that will point at it.
    TMRVBorrowedPage headerPage(pageManager, pageManager->AddPage(sessionID, ptTableBlob));
    headerPage->WriteBeforeRecords();
    const Integer headerPageNo = headerPage->PageNo;
    TMRVDiskBLOBHeader header;
    header.ID = LargeBlobItemNo;
    header.BlockCount = blob.BlockCount;
    header.StoredSize = blob.StoredSize;
    header.UncompressedSize = blob.UncompressedSize;
    header.Encode(headerPage->GetPageData());
    // The header page is also the first data page; the reader checks that the list begins with it.
    dataPages.push_back(headerPageNo);

    // Data: the header page from offset 32, then whole pages; the last takes the rest.
    Int64 written = std::min<Int64>(blob.StoredSize, p - LargeBlobDataOffset);
    if (written > 0)
        std::memcpy(headerPage->GetPageData() + LargeBlobDataOffset, blob.Data,
                    static_cast<std::size_t>(written));
    headerPage->IsDirty = true;
    TMRVBorrowedPage last(pageManager, nullptr);
    Integer dataEnd = LargeBlobDataOffset + static_cast<Integer>(written);
    while (written < blob.StoredSize) {
        // Reset gives back the previous data page, so no more than the header page and the latest
        // data page are held, however long the BLOB is.
        last.Reset(pageManager->AddPage(sessionID, ptTableBlob));
        last->WriteBeforeRecords();
        const Int64 chunk = std::min<Int64>(blob.StoredSize - written, p);
        std::memcpy(last->GetPageData(), blob.Data + written, static_cast<std::size_t>(chunk));
        last->IsDirty = true;
        dataPages.push_back(last->PageNo);
        written += chunk;
        dataEnd = static_cast<Integer>(chunk);
    }
    TMRVPage *current = last.Get() ? last.Get() : headerPage.Get();

    // The page list: after the data of the last page unless that page is full, else on a new page.
    TMRVBorrowedPage listPage(pageManager, nullptr);
    // With 10000 bytes stored on pages of 4096, the last page ends its data at 1840, and the three
    // list entries follow there.
    Integer offset = dataEnd;
    if (dataEnd >= p) {
        listPage.Reset(pageManager->AddPage(sessionID, ptTableBlob));
        listPage->WriteBeforeRecords();
        current = listPage.Get();
        offset = 0;
    }
    // Names where the list begins and is not changed afterwards; later list pages are reached
    // through the next page numbers.
    TMRVPageListLink link;
    link.PageNo = current->PageNo;
    link.Offset = static_cast<Word>(offset);
    link.EntryCount = static_cast<Integer>(dataPages.size());
    std::size_t next = 0;
    while (true) {
        // May be 0 when fewer than 4 bytes are left behind the data. This page then holds no
        // entry, only the link to the next one; the reader computes the same 0 and moves on.
        const Integer fit = (p - offset) / 4;
        for (Integer k = 0; k < fit && next < dataPages.size(); ++k, ++next, offset += 4)
            DiskSetI32(current->GetPageData() + offset, dataPages[next]);
        current->IsDirty = true;
        if (next >= dataPages.size())
            break;
        TMRVPage *added = pageManager->AddPage(sessionID, ptTableBlob);
        added->WriteBeforeRecords();
        // The link is set while the current page is still held; the Reset below may give that page
        // back.
        current->SetNextPageNo(added->PageNo);
        listPage.Reset(added);
        current = added;
        offset = 0;
    }
    // Encoded last into the header page, which has been held since the start.
    link.Encode(headerPage->GetPageData() + TMRVDiskBLOBHeader::Size);
    headerPage->IsDirty = true;
    return headerPageNo;
}

// Reads the header and collects the numbers of the data pages and of the pages holding the list.
// Reading and deleting both go through here, so both get the same checks before they use a page
// number.
void ReadLargeBlobPageList(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo,
                           TMRVDiskBLOBHeader &header, std::vector<Integer> &dataPages,
                           std::vector<Integer> &listPages) {
    const Integer p = pageManager->PageDataSize;
    TMRVPageListLink link;
    {
        TMRVBorrowedPage page(pageManager, pageManager->GetPage(sessionID, headerPageNo, true, ptTableBlob));
        header.Decode(page->GetPageData());
        link.Decode(page->GetPageData() + TMRVDiskBLOBHeader::Size);
    }
    // A size that would be small cannot belong to a large BLOB. The entry count must match the one
    // computed from the size, which also bounds the loop below and the copying in ReadLargeBlob.
    if (header.StoredSize < 0 || IsSmallBlob(header.StoredSize, p) || link.PageNo < 0 || link.Offset > p ||
        link.EntryCount != LargeBlobDataPageCount(header.StoredSize, p))
        RaiseDamagedBlobPage(headerPageNo);
    dataPages.clear();
    listPages.clear();
    Integer pageNo = link.PageNo;
    Integer offset = link.Offset;
    while (static_cast<Integer>(dataPages.size()) < link.EntryCount) {
        // A chain that ends before all entries are read is damaged; the limit on list pages keeps
        // the walk finite.
        if (pageNo < 0 || static_cast<Integer>(listPages.size()) > link.EntryCount)
            RaiseDamagedBlobPage(headerPageNo);
        TMRVBorrowedPage page(pageManager, pageManager->GetPage(sessionID, pageNo, true, ptTableBlob));
        listPages.push_back(pageNo);
        const Integer fit = (p - offset) / 4;
        for (Integer k = 0; k < fit && static_cast<Integer>(dataPages.size()) < link.EntryCount; ++k)
            dataPages.push_back(DiskGetI32(page->GetPageData() + offset + 4 * k));
        pageNo = page->GetNextPageNo();
        // Only the first list page shares its space with data; the others start with entries at
        // once.
        offset = 0;
    }
    if (dataPages.empty() || dataPages.front() != headerPageNo)
        RaiseDamagedBlobPage(headerPageNo);
}

// Gathers the stored form into one engine buffer, which then belongs to the caller. Data is
// assigned only once every page has been read.
void ReadLargeBlob(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo,
                   TMRVDiskBLOBHeader &header, Byte *&data) {
    const Integer p = pageManager->PageDataSize;
    std::vector<Integer> dataPages, listPages;
    ReadLargeBlobPageList(pageManager, sessionID, headerPageNo, header, dataPages, listPages);
    TEngineBuffer buffer;
    buffer.Data = static_cast<Byte *>(MemoryManager->GetMem(header.StoredSize));
    Int64 copied = 0;
    for (std::size_t k = 0; k < dataPages.size(); ++k) {
        const Integer from = k == 0 ? LargeBlobDataOffset : 0;
        // For 10000 bytes on pages of 4096 the chunks are 4064, 4096 and 1840. The checked entry
        // count ensures that they add up to the stored size.
        const Int64 chunk = std::min<Int64>(header.StoredSize - copied, p - from);
        TMRVBorrowedPage page(pageManager, pageManager->GetPage(sessionID, dataPages[k], true, ptTableBlob));
        std::memcpy(buffer.Data + copied, page->GetPageData() + from, static_cast<std::size_t>(chunk));
        copied += chunk;
    }
    data = buffer.Release();
}

void DeleteLargeBlob(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo) {
    TMRVDiskBLOBHeader header;
    std::vector<Integer> dataPages, listPages;
    // The whole list is read before the first page is removed, because it lies on the pages being
    // released. A damaged list raises here with nothing removed yet.
    ReadLargeBlobPageList(pageManager, sessionID, headerPageNo, header, dataPages, listPages);
    // The first list page may be the last data page: every page is released once.
    std::set<Integer> pages(dataPages.begin(), dataPages.end());
    pages.insert(listPages.begin(), listPages.end());
    for (Integer pageNo : pages)
        pageManager->RemovePage(sessionID, pageNo);
}
