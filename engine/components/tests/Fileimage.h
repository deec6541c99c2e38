// A database file's bytes seen page by page, for tests that damage a file by hand the way a kill or
// a torn write would.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Componentstestutil.h"
#include "Mrvdiskbytes.h"

constexpr std::size_t PagesStart = 380; // the pages follow the file's headers
constexpr std::size_t PageHeader = 40;  // each page's own header
constexpr std::size_t StateByte = 42;   // the database header's clean / writing mark
constexpr Word RecordPageType = 10;     // pages of a table's records
constexpr Word IndexPageType = 12;      // B-tree pages
constexpr Integer RemovedState = 0x7FFFFFFF;

// A database file's bytes, seen page by page.
struct TFileImage {
    TFileImage(const std::string &file, std::size_t pageSize) : Bytes(ReadAll(file)), PageSize(pageSize) {}
    std::size_t PageCount() const { return (Bytes.size() - PagesStart) / PageSize; }
    Byte *Page(std::size_t pageNo) {
        return reinterpret_cast<Byte *>(Bytes.data() + PagesStart + pageNo * PageSize);
    }
    Word TypeOf(std::size_t pageNo) { return DiskGetU16(Page(pageNo) + 8); }
    bool IsLive(std::size_t pageNo) {
        return std::memcmp(Page(pageNo), "MRVP", 4) == 0 && DiskGetI32(Page(pageNo) + 4) != RemovedState;
    }
    // The live pages of one type, in page order.
    std::vector<std::size_t> PagesOfType(Word type) {
        std::vector<std::size_t> found;
        for (std::size_t p = 2; p < PageCount(); ++p)
            if (IsLive(p) && TypeOf(p) == type)
                found.push_back(p);
        return found;
    }
    // The first map page calls pageNo free, and the extent that holds it "not full".
    void CallFree(std::size_t pageNo, std::size_t pagesPerExtent = 8) {
        Byte *pfs = Page(0) + PageHeader;
        pfs[pageNo / 8] = static_cast<Byte>(pfs[pageNo / 8] & ~(1u << (pageNo % 8)));
        const std::size_t extent = pageNo / pagesPerExtent;
        Byte *eam = Page(1) + PageHeader;
        eam[extent / 4] = static_cast<Byte>(eam[extent / 4] & ~(2u << (2 * (extent % 4))));
    }
    void Save(const std::string &file) { WriteAll(file, Bytes); }

    std::string Bytes;
    std::size_t PageSize;
};
