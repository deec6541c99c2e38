// Free-space maps: allocation (reuse search over EAM and PFS pages, then growth), release with the
// search for the last used page and the cut of a long free tail. Every step holds the header lock.
#include "Mrvdiskengine_freespace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Format.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {

// Releases the header lock and writes the count variables back on every path out of a map change.
class THeaderLockScope {
public:
    // The header lock must already be held when a scope is made: the constructor takes no lock,
    // yet the destructor gives one up. The count lets map pages be kept while a scope is open.
    explicit THeaderLockScope(TMRVDatabaseFreeSpaceManager &manager) : Manager(manager) {
        ++Manager.LockScopes;
    }
    // A destructor is noexcept by default, so a failed header write thrown from here would end the
    // process; noexcept(false) lets it reach the caller of the map change.
    ~THeaderLockScope() noexcept(false) {
        // Once the lock is given up, another process may change the maps.
        if (--Manager.LockScopes == 0 && Manager.PageManager->MultiUser)
            Manager.ForgetMapPages();
        // A second exception leaving a destructor while the stack unwinds calls std::terminate.
        // During unwinding the header write's own error is therefore swallowed and the first error
        // goes on.
        bool unwinding = std::uncaught_exceptions() > 0;
        try {
            Manager.ReWritePageCountVariables();
        } catch (...) {
            // The lock is given up on the failing path too, or the header would stay locked after
            // the error.
            Manager.PageManager->UnlockDBHeader();
            if (!unwinding)
                throw;
            return;
        }
        Manager.PageManager->UnlockDBHeader();
    }

private:
    TMRVDatabaseFreeSpaceManager &Manager;
};

// The first byte of data[0, size) that is not 0xFF, or size. A growing file's maps start with long
// runs of full bytes: they are passed over eight at a time.
Integer FirstByteNotFull(const Byte *data, Integer size) {
    Integer i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // memcpy reads the eight bytes without an alignment demand on data. Byte order does not
        // matter, since the word is compared with all ones alone.
        std::memcpy(&word, data + i, sizeof word);
        if (word != ~std::uint64_t(0))
            break;
    }
    // Finds the exact byte inside the word that stopped the loop above, and also covers the last
    // size % 8 bytes.
    while (i < size && data[i] == 0xFF)
        ++i;
    return i;
}

} // namespace

TMRVDatabaseFreeSpaceManager::TMRVDatabaseFreeSpaceManager(TMRVDiskPageManager *pageManager)
    : PageManager(pageManager) {
    // The intervals follow from the data bytes of a page, d. A PFS page holds one bit per page, an
    // EAM page two bits per extent. With d = 4000 and 8 pages per extent, a PFS page covers 32000
    // pages, and an EAM page covers 16000 extents or 128000 pages.
    const TMRVDBHeader &header = *pageManager->GetDbHeader();
    PagesPerExtent = header.PagesPerExtent;
    const Integer d = header.PageSize - TMRVDiskPageHeader::Size;
    PagesPerPfsPage = 8 * d;
    ExtentsPerEamPage = 4 * d;
    PagesPerEamPage = Int64(ExtentsPerEamPage) * PagesPerExtent;
    PfsInterval = TMultipleTest(static_cast<UInt64>(PagesPerPfsPage));
    // The multiple test is set up just for an interval that fits a 32-bit page number;
    // IsPagePfsOrEam makes the same comparison before it uses EamInterval.
    if (PagesPerEamPage <= INT32_MAX)
        EamInterval = TMultipleTest(static_cast<UInt64>(PagesPerEamPage));
    LastUsedPageNo = header.LastUsedPageNo;
    TotalPageCount = header.PageCount;
}

Integer TMRVDatabaseFreeSpaceManager::DataSize() const {
    return PageManager->PageDataSize;
}

bool TMRVDatabaseFreeSpaceManager::IsPagePfsOrEam(Integer pageNo) const {
    // Asked on every page access: each test stops as soon as its answer is known, and multiples are
    // found without dividing (an EAM interval past 32 bits holds only page 0 among page numbers).
    if (pageNo < 0)
        return false;
    const bool eamFits = PagesPerEamPage <= INT32_MAX;
    const auto onEamInterval = [&](Integer x) {
        return eamFits ? EamInterval.Divides(static_cast<Cardinal>(x)) : x == 0;
    };
    // Continuing the numbers of the constructor, pages 0, 32000 and 64000 are PFS pages, while
    // pages 1 and 128001 are EAM pages.
    if (PfsInterval.Divides(static_cast<Cardinal>(pageNo)) || onEamInterval(pageNo))
        return true;
    // Where both intervals meet, the PFS page takes the number itself and the EAM page moves one
    // up, so the page before this one is tested on both intervals. This must agree with
    // CorrectEamPageNo.
    return pageNo > 0 && PfsInterval.Divides(static_cast<Cardinal>(pageNo - 1)) && onEamInterval(pageNo - 1);
}

void TMRVDatabaseFreeSpaceManager::CheckPageNoForSystemPages(Integer pageNo) const {
    if (IsPagePfsOrEam(pageNo))
        throw EMRVException(30434, "Cannot delete PFS or EAM page. PageNo=%d", pageNo);
}

Integer TMRVDatabaseFreeSpaceManager::PfsPageNoForPfsPagePosition(Integer k) const {
    return static_cast<Integer>(Int64(k) * PagesPerPfsPage);
}
Integer TMRVDatabaseFreeSpaceManager::PfsPageNoForPageNo(Integer pageNo) const {
    // Integer division rounds down to the start of the interval: with 32000 pages per PFS page,
    // page 32013 belongs to PFS page 32000.
    return (pageNo / PagesPerPfsPage) * PagesPerPfsPage;
}
Integer TMRVDatabaseFreeSpaceManager::CorrectEamPageNo(Int64 x) const {
    // An EAM page whose place is taken by a PFS page sits one page later: 0 becomes 1, and 128000
    // becomes 128001 when PFS pages come every 32000 pages.
    return static_cast<Integer>(x % PagesPerPfsPage == 0 ? x + 1 : x);
}
Integer TMRVDatabaseFreeSpaceManager::EamPageNoForEamPagePosition(Integer k) const {
    return CorrectEamPageNo(Int64(k) * PagesPerEamPage);
}
Integer TMRVDatabaseFreeSpaceManager::UncorrectEamPageNo(Integer x) const {
    // Undoes the shift of CorrectEamPageNo by rounding down to the interval's start, so 128001
    // gives 128000 again.
    return static_cast<Integer>((x / PagesPerEamPage) * PagesPerEamPage);
}
Integer TMRVDatabaseFreeSpaceManager::EamPageNoToEamPagePosition(Integer x) const {
    return static_cast<Integer>(UncorrectEamPageNo(x) / PagesPerEamPage);
}
Integer TMRVDatabaseFreeSpaceManager::EamPageNoForPageNo(Integer pageNo) const {
    return EamPageNoForEamPagePosition(static_cast<Integer>(pageNo / PagesPerEamPage));
}
Integer TMRVDatabaseFreeSpaceManager::GetLastPfsPagePosition() const {
    // An empty file answers position 0, the same as a file with one map page.
    // AddNewPageAndExtentFile therefore uses -1 for a new file instead of asking here.
    return std::max(TotalPageCount - 1, 0) / PagesPerPfsPage;
}
Integer TMRVDatabaseFreeSpaceManager::GetLastEamPagePosition() const {
    return static_cast<Integer>(std::max(TotalPageCount - 1, 0) / PagesPerEamPage);
}
Integer TMRVDatabaseFreeSpaceManager::GetLastEamPageNo() const {
    return EamPageNoForEamPagePosition(GetLastEamPagePosition());
}

bool TMRVDatabaseFreeSpaceManager::PfsPositionsForExtentPosition(Integer extent, Integer &first,
                                                                 Integer &last) const {
    // An extent can reach over two PFS pages when the extent size does not divide the PFS
    // interval, so a range of positions is returned.
    const Int64 firstPage = Int64(extent) * PagesPerExtent;
    first = static_cast<Integer>(firstPage / PagesPerPfsPage);
    last = static_cast<Integer>((firstPage + PagesPerExtent - 1) / PagesPerPfsPage);
    if (Int64(first) * PagesPerPfsPage >= TotalPageCount)
        return false;
    // PFS pages that would begin past the end of the file are dropped from the range, so the
    // caller reads none that do not exist.
    while (last >= first && Int64(last) * PagesPerPfsPage >= TotalPageCount)
        --last;
    return last >= first;
}

Integer TMRVDatabaseFreeSpaceManager::GetAddPagesStep() const {
    // An empty file starts with 6 pages. Later growth is a tenth of the file but at least one
    // extent: 1000 pages grow by 100, while 50 pages with extents of 8 grow by 8.
    if (TotalPageCount == 0)
        return 6;
    return std::max(TotalPageCount / 10, PagesPerExtent);
}
Integer TMRVDatabaseFreeSpaceManager::GetDelPagesStep() const {
    return GetAddPagesStep();
}

std::unique_ptr<TMRVPage> TMRVDatabaseFreeSpaceManager::NewPage(Integer pageNo, Word pageType) {
    auto page = std::make_unique<TMRVPage>(PageManager);
    page->PageNo = pageNo;
    page->SessionID = -2;
    page->AllocPageBuffer();
    page->SetPageType(pageType);
    page->SetStateNumber(MRVStorageRandom(PageStateRandomLimit));
    page->Encrypt = false;
    return page;
}

bool TMRVDatabaseFreeSpaceManager::MayKeepMapPages() const {
    // A kept copy is current as long as no other process can write the maps: in single-user mode,
    // or while a scope holds the header lock.
    return !PageManager->MultiUser || LockScopes > 0;
}

TMRVDatabaseFreeSpaceManager::TMapPage
TMRVDatabaseFreeSpaceManager::ReadPage(Integer pageNo, Word expectedType, Integer errorCode) {
    TMapPage result;
    // The result either borrows the copy in MapPages (Owned empty) or owns its page. A borrowed
    // pointer is valid until that entry is erased or the map pages are forgotten. The type is
    // checked on both paths, with the caller's error code.
    if (auto kept = MapPages.find(pageNo); kept != MapPages.end()) {
        CheckPageType(kept->second->GetPageType(), expectedType, errorCode);
        result.Page = kept->second.get();
        return result;
    }
    auto page = std::make_unique<TMRVPage>(PageManager);
    page->PageNo = pageNo;
    page->SessionID = -2;
    page->Encrypt = false;
    if (!PageManager->InternalReadPage(page.get()))
        throw EMRVException(MRVErrorCannotReadPage, "Cannot read page %d", pageNo);
    CheckPageType(page->GetPageType(), expectedType, errorCode);
    result.Page = page.get();
    // The page is stored after the read and the type check have succeeded, so a page that failed
    // either is not kept.
    if (MayKeepMapPages())
        MapPages[pageNo] = std::move(page);
    else
        result.Owned = std::move(page);
    return result;
}

void TMRVDatabaseFreeSpaceManager::WriteAndFreePage(std::unique_ptr<TMRVPage> &page) {
    // A newly made map page is written at once, even in a deferring scope, and is kept after the
    // write has succeeded.
    PageManager->InternalWritePage(page.get());
    if (MayKeepMapPages())
        MapPages[page->PageNo] = std::move(page);
    page.reset();
}

void TMRVDatabaseFreeSpaceManager::WriteAndFreePage(TMapPage &page) {
    // Deferral needs the changed copy to stay in MapPages until the flush, so a page the caller
    // owns is written now. The count records how many writes were saved up for the page.
    if (IsDeferring() && !page.Owned) {
        ++DeferredMapWrites[page.Page->PageNo];
        page.Page = nullptr;
        return;
    }
    try {
        PageManager->InternalWritePage(page.Page);
    } catch (...) {
        // The kept copy holds a change the file did not take.
        MapPages.erase(page.Page->PageNo);
        throw;
    }
    page.Owned.reset();
    page.Page = nullptr;
}

bool TMRVDatabaseFreeSpaceManager::IsDeferring() const {
    // In multi-user mode writes are not deferred: other processes read the maps and the header
    // once the lock is given up, so the changes must be in the file by then.
    return DeferScopes > 0 && !PageManager->MultiUser;
}

void TMRVDatabaseFreeSpaceManager::FlushDeferredWrites(bool headerFollows) {
    while (!DeferredMapWrites.empty()) {
        // The pair is copied, not referenced, because the entry is erased at the end of the pass.
        const auto [pageNo, writes] = *DeferredMapWrites.begin();
        auto kept = MapPages.find(pageNo);
        try {
            if (kept == MapPages.end())
                throw EMRVException(MRVErrorCannotReadPage, "Cannot read page %d", pageNo);
            TMRVPage *page = kept->second.get();
            // Every owed write but the last counts the state number up as the write would have.
            for (Integer i = 1; i < writes; ++i) {
                const Integer state = page->GetStateNumber();
                // The state number must not step onto or past the value that marks a removed page,
                // so a page at that value or just below it is refused. Otherwise the number wraps
                // to 0 at PageStateWrap.
                if (state == PageStateRemoved || state == PageStateRemoved - 1)
                    throw EMRVException(MRVErrorPageRemoved, "Page %d was removed or could not be read",
                                        pageNo);
                page->SetStateNumber(state + 1 >= PageStateWrap ? 0 : state + 1);
            }
            PageManager->InternalWritePage(page);
        } catch (...) {
            // The kept copies hold changes the file did not take: they are read again.
            for (const auto &owed : DeferredMapWrites)
                MapPages.erase(owed.first);
            DeferredMapWrites.clear();
            throw;
        }
        DeferredMapWrites.erase(DeferredMapWrites.begin());
    }
    // The header goes out after the map pages. With headerFollows the save is left to the caller,
    // and the owed mark is cleared either way.
    if (DeferredHeaderWrite && !headerFollows)
        PageManager->SaveDBHeader(true);
    DeferredHeaderWrite = false;
}

void TMRVDatabaseFreeSpaceManager::EndDeferredWrites() noexcept {
    try {
        FlushDeferredWrites(false);
    } catch (...) {
        // Reported by the next use of the maps or the file; the scope ends all the same.
        DeferredHeaderWrite = false;
    }
    // The scope is closed after the flush, and also after a failed one, so that a failure does not
    // leave deferring on. The test keeps the count from falling below zero.
    if (DeferScopes > 0)
        --DeferScopes;
}

void TMRVDatabaseFreeSpaceManager::ReReadPageCountVariables() {
    // In single-user mode only this process writes the file: the header copy is current.
    if (PageManager->MultiUser)
        PageManager->LoadDBHeader();
    // Needs the header lock: the counts are the basis of the following map change and are written
    // back when the scope ends.
    LastUsedPageNo = PageManager->GetDbHeader()->LastUsedPageNo;
    TotalPageCount = PageManager->GetDbHeader()->PageCount;
}

void TMRVDatabaseFreeSpaceManager::ReWritePageCountVariables() {
    TMRVDBHeader &header = *PageManager->GetDbHeader();
    // A scope that changed neither count costs no header write.
    if (header.LastUsedPageNo == LastUsedPageNo && header.PageCount == TotalPageCount)
        return;
    // The header copy is updated before the deferral test, so ReReadPageCountVariables finds the
    // new counts in it even while the write is still owed.
    header.LastUsedPageNo = LastUsedPageNo;
    header.PageCount = TotalPageCount;
    if (IsDeferring()) {
        DeferredHeaderWrite = true;
        return;
    }
    PageManager->SaveDBHeader(true);
}

bool TMRVDatabaseFreeSpaceManager::GetPageUsageFromPFS(Integer pageNo) {
    const Integer pfsPageNo = PfsPageNoForPageNo(pageNo);
    // A PFS page after the last used page is not read; its pages count as free. RebuildFromPages
    // raises LastUsedPageNo first for this reason.
    if (pfsPageNo > LastUsedPageNo)
        return false;
    auto pfs = ReadPage(pfsPageNo, ptPFS, 30430);
    // For page 32013 on PFS page 32000 the bit is 13, which is bit 5 of byte 1.
    const Integer bit = pageNo - pfsPageNo;
    return (pfs->GetPageData()[bit / 8] >> (bit % 8)) & 1;
}

void TMRVDatabaseFreeSpaceManager::SetPageUsage(Integer pageNo, bool used, bool claimStale) {
    // The order matters: the EAM pair is worked out from the PFS bits, so the bit must be changed
    // first.
    SetPageUsageToPFS(pageNo, used, claimStale);
    SetPageUsageToEAM(pageNo);
}

void TMRVDatabaseFreeSpaceManager::SetPageUsageToPFS(Integer pageNo, bool used, bool claimStale) {
    if (pageNo < 0 || pageNo >= TotalPageCount)
        throw EMRVException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, TotalPageCount);
    const Integer pfsPageNo = PfsPageNoForPageNo(pageNo);
    auto pfs = ReadPage(pfsPageNo, ptPFS, 30424);
    const Integer bit = pageNo - pfsPageNo;
    Byte &b = pfs->GetPageData()[bit / 8];
    const Byte mask = static_cast<Byte>(1u << (bit % 8));
    // Claiming a used page or freeing a free one raises an error, as it means the map and the
    // caller disagree. With claimStale, a bit already set is accepted and nothing is written.
    if (used && (b & mask)) {
        if (claimStale)
            return;
        throw EMRVException(30425, "Page: %d already used", pageNo);
    }
    if (!used && !(b & mask))
        throw EMRVException(30427, "Page: %d already free", pageNo);
    b = static_cast<Byte>(used ? (b | mask) : (b & ~mask));
    WriteAndFreePage(pfs);
}

void TMRVDatabaseFreeSpaceManager::SetPageUsageToEAM(Integer pageNo) {
    if (pageNo < 0 || pageNo >= TotalPageCount)
        throw EMRVException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, TotalPageCount);
    auto eam = ReadPage(EamPageNoForPageNo(pageNo), ptEAM, 30428);
    // One page's change often leaves its extent's pair as it was, and then the EAM page is not
    // written.
    if (SetExtentPair(eam->GetPageData(), pageNo / PagesPerExtent))
        WriteAndFreePage(eam);
}

bool TMRVDatabaseFreeSpaceManager::SetExtentPair(Byte *eamData, Int64 extent) {
    const Int64 firstPage = extent * PagesPerExtent;
    Integer usedCount = 0, freeCount = 0;
    // Pages past the end of the file are left out, so an extent cut off by the file's end counts
    // as full when its existing pages are used. The loop stops once both kinds are seen, as the
    // pair is then settled.
    for (Int64 p = firstPage; p < firstPage + PagesPerExtent && p < TotalPageCount; ++p) {
        if (GetPageUsageFromPFS(static_cast<Integer>(p)))
            ++usedCount;
        else
            ++freeCount;
        if (usedCount > 0 && freeCount > 0)
            break;
    }
    // The high bit says that the extent is full, the low bit that it has pages in the file: 3 is
    // full, 1 has at least one free page (even when all are free), 0 lies past the end.
    Byte pair = freeCount == 0 && usedCount > 0 ? 3 : (usedCount == 0 && freeCount == 0 ? 0 : 1);
    const Int64 inPage = extent % ExtentsPerEamPage;
    Byte &b = eamData[inPage / 4];
    // Four pairs share a byte, the lowest extent in the lowest bits: extent 6 of the page is in
    // byte 1 at shift 4.
    const Integer shift = static_cast<Integer>(2 * (inPage % 4));
    const Byte updated = static_cast<Byte>((b & ~(3u << shift)) | (pair << shift));
    if (updated == b)
        return false;
    b = updated;
    return true;
}

Integer TMRVDatabaseFreeSpaceManager::SearchEamPage(Integer eamPosition) {
    auto eam = ReadPage(EamPageNoForEamPagePosition(eamPosition), ptEAM, 30423);
    const Byte *data = eam->GetPageData();
    const Integer j = FirstByteNotFull(data, DataSize());
    if (j >= DataSize())
        return -1;
    Integer pairIndex = -1;
    // Looks for the first pair with a clear high bit. In 0x1F, pairs 0 and 1 are full (binary 11)
    // and pair 2 is 01, so index 2 is taken.
    for (Integer pair = 0; pair < 4; ++pair)
        if (!((data[j] >> (2 * pair + 1)) & 1)) {
            pairIndex = pair;
            break;
        }
    if (pairIndex < 0)
        return -1;
    const Int64 extent = Int64(eamPosition) * ExtentsPerEamPage + Int64(j) * 4 + pairIndex;
    if (extent > INT32_MAX)
        return -1;
    Integer first, last;
    // A pair of 0 has a clear high bit too; when its extent lies past the end of the file, the
    // search finds nothing on this EAM page.
    if (!PfsPositionsForExtentPosition(static_cast<Integer>(extent), first, last))
        return -1;
    for (Integer k = first; k <= last; ++k) {
        auto pfs = ReadPage(PfsPageNoForPfsPagePosition(k), ptPFS, 30423);
        const Byte *bits = pfs->GetPageData();
        // The extent merely picks the PFS page. The search starts at that page's first bit, so the
        // lowest free page it covers is returned, which may belong to another extent.
        const Integer i = FirstByteNotFull(bits, DataSize());
        if (i >= DataSize())
            continue;
        Integer b = 0;
        // The byte is not 0xFF, so the loop ends within its 8 bits: 0x17 gives b = 3.
        while ((bits[i] >> b) & 1)
            ++b;
        const Int64 found = Int64(k) * PagesPerPfsPage + 8 * i + b;
        // Clear bits beyond the last page stand for no page in the file, and the file must grow
        // instead.
        return found < TotalPageCount ? static_cast<Integer>(found) : -1;
    }
    return -1;
}

Integer TMRVDatabaseFreeSpaceManager::FindAndReusePage() {
    if (LastUsedPageNo == -1)
        return -1;
    const Integer lastPosition = GetLastEamPagePosition();
    // The last EAM page, which covers the end of the file, is tried first; the earlier ones follow
    // from the front.
    Integer page = SearchEamPage(lastPosition);
    for (Integer k = 0; page < 0 && k < lastPosition; ++k)
        page = SearchEamPage(k);
    if (page < 0)
        return page;
    // A damaged map may call a live page free: it is not written over, and the file asks for the
    // repair, which makes the maps anew from the pages.
    if (MarksLivePage(page))
        throw EMRVException(MRVErrorLivePageCalledFree,
                            "The free-space map calls page %d free, but it is in use. The database must "
                            "be repaired",
                            page);
    SetPageUsage(page, true);
    return page;
}

Integer TMRVDatabaseFreeSpaceManager::AddNewPageAndExtentFile() {
    const bool isNew = LastUsedPageNo == -1;
    // These are the last map pages that exist before the growth. The loops after ExtendFile make
    // the ones that follow, and -1 makes a new file start with position 0.
    const Integer lastPfs = isNew ? -1 : GetLastPfsPagePosition();
    const Integer lastEam = isNew ? -1 : GetLastEamPagePosition();
    do {
        if (LastUsedPageNo == INT32_MAX)
            throw EMRVException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", LastUsedPageNo,
                                TotalPageCount);
        // Steps over map pages: in a new file pages 0 (PFS) and 1 (EAM) are passed and page 2 is
        // the first one handed out.
        ++LastUsedPageNo;
    } while (IsPagePfsOrEam(LastUsedPageNo));
    const Integer page = LastUsedPageNo;
    // A damaged header may put its last used page (or its page count) below pages in use: growth
    // hands out no live page and cuts none off, and the file asks for the repair.
    if (MarksLivePage(page))
        throw EMRVException(MRVErrorLivePageCalledFree,
                            "The database header calls page %d unused, but it is in use. The database must "
                            "be repaired",
                            page);

    // The repair's working copy hands out the pages of its last growth before it grows again.
    if (GrowOnly && page < TotalPageCount) {
        SetPageUsage(page, true, true);
        return page;
    }
    Int64 count = GetAddPagesStep();
    // The step may be too small to reach the page when the last used page lies past the page
    // count; the file then grows just far enough to hold it.
    if (page >= Int64(TotalPageCount) + count)
        count = Int64(page) - TotalPageCount + 1;
    // The file must not end in a map page. If it ended in a PFS page where both intervals meet,
    // the EAM page that belongs one later would be counted but missing. A file due to end at page
    // 128000 gets two more pages, 128001 being the EAM page.
    while (
        IsPagePfsOrEam(static_cast<Integer>(std::min<Int64>(Int64(TotalPageCount) + count - 1, INT32_MAX))))
        ++count;
    if (Int64(TotalPageCount) + count > INT32_MAX)
        throw EMRVException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", page, TotalPageCount);
    const Integer newPageCount = static_cast<Integer>(TotalPageCount + count);
    // Asked before ExtendFile, while the file is still unchanged: the file may hold more pages
    // than the header counts.
    if (const Integer live = FirstLivePageMarked(newPageCount, PageManager->GetPagesInFile()); live >= 0)
        throw EMRVException(MRVErrorLivePageCalledFree,
                            "The database header calls page %d unused, but it is in use. The database must "
                            "be repaired",
                            live);
    PageManager->ExtendFile(static_cast<Integer>(count));
    TotalPageCount = PageManager->GetDbHeader()->PageCount;

    const Integer newLastPfs = GetLastPfsPagePosition();
    const Integer newLastEam = GetLastEamPagePosition();
    // All new map pages must be in place before the bits are set below, because SetPageUsageToPFS
    // and SetPageUsageToEAM read them and check their types.
    for (Integer k = lastPfs + 1; k <= newLastPfs; ++k) {
        auto pfs = NewPage(PfsPageNoForPfsPagePosition(k), ptPFS);
        // A PFS page is the first page it covers, so bit 0 marks the page itself as used.
        pfs->GetPageData()[0] = 1;
        WriteAndFreePage(pfs);
    }
    for (Integer k = lastEam + 1; k <= newLastEam; ++k) {
        auto eam = NewPage(EamPageNoForEamPagePosition(k), ptEAM);
        // The first pair becomes 1: the extent exists and is not full.
        eam->GetPageData()[0] = 1;
        WriteAndFreePage(eam);
    }
    // In a new file the first PFS byte goes from 1 to 3 here for EAM page 1, and to 7 when page 2
    // is claimed at the end. An older PFS page may already have the bit set, hence claimStale.
    for (Integer k = lastEam + 1; k <= newLastEam; ++k)
        SetPageUsageToPFS(EamPageNoForEamPagePosition(k), true, true);
    for (Integer k = lastPfs + 1; k <= newLastPfs; ++k)
        SetPageUsageToEAM(PfsPageNoForPfsPagePosition(k));
    SetPageUsage(page, true, true);
    return page;
}

void TMRVDatabaseFreeSpaceManager::LockHeader(Integer failureCode) {
    const TMRVRetrySettings &retry = MRVRetrySettings();
    // On success the caller must make a THeaderLockScope next, since that is what releases the
    // lock.
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return PageManager->LockDBHeader(); }))
        throw EMRVException(failureCode, "Database is locked");
}

Integer TMRVDatabaseFreeSpaceManager::GetPage(Integer) {
    LockHeader(20231);
    THeaderLockScope scope(*this);
    ReReadPageCountVariables();
    // Before the maps or the file change: a refused change leaves the file as it was.
    PageManager->CheckChangesAllowed();
    Integer page = -1;
    if (GrowOnly) {
        // Growth starts after the last page handed out, even if the header reread above names a
        // lower one, so the repair does not give out a page twice.
        LastUsedPageNo = std::max(LastUsedPageNo, GrowOnlyLastPage);
        page = GrowOnlyLastPage = AddNewPageAndExtentFile();
    } else {
        page = FindAndReusePage();
        if (page == -1)
            page = AddNewPageAndExtentFile();
    }
    // A reused page can lie in the free tail, beyond the last used page. The scope's destructor
    // writes the raised number to the header.
    if (LastUsedPageNo < page)
        LastUsedPageNo = page;
    return page;
}

void TMRVDatabaseFreeSpaceManager::FreePage(Integer pageNo) {
    if (KeepsReleasedPages())
        return;
    LockHeader(20232);
    THeaderLockScope scope(*this);
    ReReadPageCountVariables();
    CheckPageNoForSystemPages(pageNo);
    // The bit is cleared before the search, so that the released page is not found as the last
    // used one; the cut then relies on the number found.
    SetPageUsage(pageNo, false);
    LastUsedPageNo = FindLastUsedPageNo();
    TruncateFile();
}

Integer TMRVDatabaseFreeSpaceManager::FindLastUsedPageNo() {
    if (LastUsedPageNo == -1)
        return -1;
    for (Integer k = GetLastPfsPagePosition(); k >= 0; --k) {
        auto pfs = ReadPage(PfsPageNoForPfsPagePosition(k), ptPFS, 30432);
        const Byte *bits = pfs->GetPageData();
        // Bits past the file's last page answer nothing: the walk starts at that page's byte (a
        // free page's call walked the whole map page down to it before, a tenth of a small DELETE).
        const Int64 lastBit = std::min<Int64>(Int64(TotalPageCount) - 1 - Int64(k) * PagesPerPfsPage,
                                              Int64(DataSize()) * 8 - 1);
        for (Integer j = static_cast<Integer>(lastBit / 8); j >= 0; --j) {
            if (bits[j] == 0)
                continue;
            for (Integer b = 7; b >= 0; --b) {
                if (!((bits[j] >> b) & 1))
                    continue;
                const Int64 page = Int64(k) * PagesPerPfsPage + 8 * j + b;
                // Map pages are marked used but do not count here, so a file with nothing but map
                // pages answers -1.
                if (page < TotalPageCount && !IsPagePfsOrEam(static_cast<Integer>(page)))
                    return static_cast<Integer>(page);
            }
        }
    }
    return -1;
}

void TMRVDatabaseFreeSpaceManager::TruncateFile() {
    // Whole steps are cut: with 1000 pages, the last used one 749, the tail is 250 and the step
    // 100, so 200 pages go. Because growth uses the same step, a file grown from 1000 to 1100
    // pages keeps its tail of about 100, as the step is now 110, and does not shrink and grow in
    // turn.
    const Integer step = GetDelPagesStep();
    const Integer tail = TotalPageCount - LastUsedPageNo - 1;
    if (tail < step)
        return;
    CutTail((tail / step) * step);
}

void TMRVDatabaseFreeSpaceManager::TruncateFreeTail() {
    LockHeader(20232);
    THeaderLockScope scope(*this);
    ReReadPageCountVariables();
    // Cuts the whole tail, without rounding to steps, and trusts the last used page from the
    // header.
    CutTail(TotalPageCount - 1 - LastUsedPageNo);
}

void TMRVDatabaseFreeSpaceManager::CutTail(Integer cut) {
    if (cut <= 0 || cut > TotalPageCount)
        return;
    // A damaged map (or header) may call live pages at the file's end free: the file keeps them and
    // asks for the repair.
    if (FirstLivePageMarked(TotalPageCount - cut, TotalPageCount) >= 0)
        return;
    // The owed writes need the kept copies, so they are flushed before the copies are forgotten.
    // The copies must go because some may be of map pages behind the new end.
    FlushDeferredWrites(false);
    ForgetMapPages();
    PageManager->TruncateFile(cut);
    TotalPageCount = PageManager->GetDbHeader()->PageCount;
}

bool TMRVDatabaseFreeSpaceManager::MarksLivePage(Integer pageNo) {
    // More than a test: a live page found here also marks the database for repair, so this is
    // called for pages the maps or the header call free.
    if (!PageManager->HoldsLivePage(pageNo))
        return false;
    PageManager->MarkForRepair();
    return true;
}

Integer TMRVDatabaseFreeSpaceManager::FirstLivePageMarked(Integer first, Integer end) {
    // Map pages are skipped, as they are in use by design. An empty range answers -1, and the
    // search ends at the first live page.
    for (Integer p = std::max(first, 0); p < end; ++p)
        if (!IsPagePfsOrEam(p) && MarksLivePage(p))
            return p;
    return -1;
}

// ---- the repair's remaking of the maps -----------------------------------------------------------

AnsiString TMRVDatabaseFreeSpaceManager::RebuildFromPages() {
    LockHeader(20231);
    THeaderLockScope scope(*this);
    ReReadPageCountVariables();
    // Owed changes reach the file first, then the copies are dropped, so that the maps are read
    // again from the file.
    FlushDeferredWrites(false);
    ForgetMapPages();
    AnsiString log;
    // The page numbers come from the file's length and the pages, not from the header (what the
    // header said wrong is the repair log's first line). The repair's own writes never reuse a page
    // of this file: a page it calls free may still be reached by something that reads.
    const Integer pagesInFile = PageManager->GetPagesInFile();
    TotalPageCount = pagesInFile;
    GrowOnly = true;
    // New pages are handed out from behind the file's present end, and GrowOnly stays on after
    // this method returns.
    GrowOnlyLastPage = pagesInFile - 1;
    if (TotalPageCount <= 0)
        return log;
    // Every map page is read (GetPageUsageFromPFS reads none after the last used page).
    LastUsedPageNo = TotalPageCount - 1;
    // Reads a map page, or makes it anew (noted in the log) when it cannot be read.
    const auto takeMapPage = [&](Integer pageNo, Word type, bool &made) {
        made = false;
        TMapPage page;
        try {
            page = ReadPage(pageNo, type, 30424);
        } catch (const EMRVException &) {
            // The page made anew is owned by the result, not kept in MapPages, so WriteAndFreePage
            // writes it directly even while deferring.
            page.Owned = NewPage(pageNo, type);
            page.Page = page.Owned.get();
            made = true;
            log +=
                Format("Free-space map: map page %d could not be read and was made anew from the pages\r\n",
                       {pageNo});
        }
        return page;
    };
    // The PFS pass must be finished before the EAM pass, which derives its pairs from the
    // corrected bits.
    for (Integer k = 0; k <= GetLastPfsPagePosition(); ++k) {
        const Integer pfsPageNo = PfsPageNoForPfsPagePosition(k);
        if (pfsPageNo >= pagesInFile)
            break;
        bool made = false;
        TMapPage pfs = takeMapPage(pfsPageNo, ptPFS, made);
        Byte *bits = pfs->GetPageData();
        // A page made anew has to be written even if no bit differs from its initial content.
        bool changed = made;
        for (Int64 p = pfsPageNo; p < Int64(pfsPageNo) + PagesPerPfsPage && p < TotalPageCount; ++p) {
            const Integer pageNo = static_cast<Integer>(p);
            const bool used =
                IsPagePfsOrEam(pageNo) || (pageNo < pagesInFile && PageManager->HoldsLivePage(pageNo));
            Byte &b = bits[(pageNo - pfsPageNo) / 8];
            const Byte mask = static_cast<Byte>(1u << ((pageNo - pfsPageNo) % 8));
            if (used == ((b & mask) != 0))
                continue;
            // The dangerous case, a live page called free, is logged. A dead page called used is
            // corrected without a line, and a page made anew has its own line already.
            if (used && !made)
                log += Format("Free-space map: page %d is in use but was called free\r\n", {pageNo});
            b = static_cast<Byte>(used ? (b | mask) : (b & ~mask));
            changed = true;
        }
        if (changed)
            WriteAndFreePage(pfs);
    }
    for (Integer k = 0; k <= GetLastEamPagePosition(); ++k) {
        const Integer eamPageNo = EamPageNoForEamPagePosition(k);
        // If the file ends exactly at a page where both intervals meet, the EAM page would be the
        // next one, past the end, and there is nothing to correct.
        if (eamPageNo >= pagesInFile)
            break;
        bool made = false;
        TMapPage eam = takeMapPage(eamPageNo, ptEAM, made);
        bool changed = made;
        // SetExtentPair stands before the || so that it runs for each extent; the other way round,
        // the first change would stop the rest from being corrected.
        for (Int64 e = Int64(k) * ExtentsPerEamPage;
             e < Int64(k + 1) * ExtentsPerEamPage && e * PagesPerExtent < TotalPageCount; ++e)
            changed = SetExtentPair(eam->GetPageData(), e) || changed;
        if (changed)
            WriteAndFreePage(eam);
    }
    // The number set above served for reading every map page; the true one is now found from the
    // corrected bits and saved with the page count.
    LastUsedPageNo = FindLastUsedPageNo();
    ReWritePageCountVariables();
    FlushDeferredWrites(false);
    return log;
}
