// BLOB pages of a disk table (page type 11). Small BLOBs share a page as a count followed by entries
// of a 22-byte header and the stored bytes; a large BLOB has a header page, data pages and a page
// list reached through a 10-byte link. These routines read and write the bytes; the BLOB manager
// decides which kind to use and keeps the BLOB page index.
#pragma once

#include <vector>

#include "Mrvtypes.h"
#include "Rtltypes.h"

class TMRVPage;
class TMRVPageManager;

// The item number of a large BLOB's identity, and the identity of a deleted BLOB.
constexpr Word LargeBlobItemNo = 0xFFFF;
constexpr Word MaxSmallBlobID = 65534;

// The 22-byte header in front of every stored BLOB.
struct TMRVDiskBLOBHeader {
    static constexpr Integer Size = 22;
    Word ID = 0;
    Integer BlockCount = 0;
    Int64 StoredSize = 0;
    Int64 UncompressedSize = 0;

    void Encode(Byte *out) const;
    void Decode(const Byte *in);
};

// Where a large BLOB's page list begins: {int32 page, uint16 offset, int32 entries}.
struct TMRVPageListLink {
    static constexpr Integer Size = 10;
    Integer PageNo = -1;
    Word Offset = 0;
    Integer EntryCount = 0;

    void Encode(Byte *out) const;
    void Decode(const Byte *in);
};

// The stored form of one BLOB as the managers hand it around.
struct TMRVStoredBlob {
    Integer BlockCount = 0;
    Int64 UncompressedSize = 0;
    const Byte *Data = nullptr; // borrowed
    Int64 StoredSize = 0;
};

// A stored form of S bytes is small when S + 24 < P (the page data size).
bool IsSmallBlob(Int64 storedSize, Integer pageDataSize);

// Raised for a BLOB page whose counts, sizes or links do not fit the page (a damaged file).
[[noreturn]] void RaiseDamagedBlobPage(Integer pageNo);

class TMRVSmallBlobPage {
public:
    explicit TMRVSmallBlobPage(TMRVPage *page) : Page(page) {}

    Word GetBlobCount() const;
    void SetBlobCount(Word count);
    // Data offset of entry i's header, found by walking the entries; every entry is checked against
    // the page data size.
    Integer BlobHeaderOffset(Integer i) const;
    // The data offset just after the last entry.
    Integer GetEndOffset() const;
    // Index of the entry with that ID, or -1.
    Integer FindBlob(Word id) const;
    // 20172 when no usable ID is left.
    Word GetNewBlobID() const;
    void AddBlob(const TMRVStoredBlob &blob, TMRVPageItemID &id);
    // 20171 when the ID is not on the page.
    void DeleteBlob(const TMRVPageItemID &id, Integer &freedBytes);
    // False when the ID is not on the page; otherwise the header and a copy of the stored bytes in a
    // new engine memory buffer (nil for 0 bytes) that the caller owns.
    bool ReadBlob(const TMRVPageItemID &id, TMRVDiskBLOBHeader &header, Byte *&data) const;

    TMRVPage *Page;

private:
    void ReadHeaderAt(Integer offset, TMRVDiskBLOBHeader &header) const;
};

// Large BLOBs. Every page taken is given back on every path; new pages belong to the session.
Integer WriteLargeBlob(TMRVPageManager *pageManager, Integer sessionID, const TMRVStoredBlob &blob);
// Reads header, link and page list and copies the stored bytes into a new engine memory buffer (nil
// for 0 bytes) that the caller owns.
void ReadLargeBlob(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo,
                   TMRVDiskBLOBHeader &header, Byte *&data);
// Releases the data pages and the page-list pages.
void DeleteLargeBlob(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo);
// The data pages in order (header page first) and the pages that hold the list.
void ReadLargeBlobPageList(TMRVPageManager *pageManager, Integer sessionID, Integer headerPageNo,
                           TMRVDiskBLOBHeader &header, std::vector<Integer> &dataPages,
                           std::vector<Integer> &listPages);
