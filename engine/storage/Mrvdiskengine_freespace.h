// TMRVDatabaseFreeSpaceManager: the free-space maps of a database file. PFS pages hold one bit per
// page, EAM pages two bits per extent; both repeat at fixed distances. Allocation and release run
// under the database header lock, write the maps straight to the file (keeping the pages read while
// no other process can change them), grow the file in steps and cut its free tail in whole steps.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "Rtltypes.h"

class TMRVDiskPageManager;
class TMRVPage;

class TMRVDatabaseFreeSpaceManager {
public:
    explicit TMRVDatabaseFreeSpaceManager(TMRVDiskPageManager *pageManager);

    Integer GetPage(Integer hint);
    void FreePage(Integer pageNo);

    void CheckPageNoForSystemPages(Integer pageNo) const; // 30434 for a map page
    bool IsPagePfsOrEam(Integer pageNo) const;
    bool GetPageUsageFromPFS(Integer pageNo);
    // claimStale: the page lies beyond the last used page of the header, so a "used" bit found set
    // was left by a writer killed inside its allocation and is taken over (else 30425).
    void SetPageUsage(Integer pageNo, bool used, bool claimStale = false);
    void SetPageUsageToPFS(Integer pageNo, bool used, bool claimStale = false);
    void SetPageUsageToEAM(Integer pageNo);

    // Position arithmetic.
    Integer PfsPageNoForPfsPagePosition(Integer k) const;
    Integer PfsPageNoForPageNo(Integer pageNo) const;
    Integer EamPageNoForEamPagePosition(Integer k) const;
    Integer CorrectEamPageNo(Int64 x) const;
    Integer UncorrectEamPageNo(Integer x) const;
    Integer EamPageNoToEamPagePosition(Integer x) const;
    Integer EamPageNoForPageNo(Integer pageNo) const;
    Integer GetLastPfsPagePosition() const;
    Integer GetLastEamPagePosition() const;
    Integer GetLastEamPageNo() const;
    bool PfsPositionsForExtentPosition(Integer extent, Integer &first, Integer &last) const;
    Integer GetAddPagesStep() const;
    Integer GetDelPagesStep() const;

    // A map page as ReadPage hands it out: kept by the manager, or owned here when it may not be kept.
    struct TMapPage {
        TMRVPage *Page = nullptr;
        std::unique_ptr<TMRVPage> Owned;
        TMRVPage *operator->() const { return Page; }
    };
    // Private map pages, outside the page cache: every change is written straight to the file, and
    // the pages are kept in MapPages between reads where nobody else can change them (see there).
    std::unique_ptr<TMRVPage> NewPage(Integer pageNo, Word pageType);
    TMapPage ReadPage(Integer pageNo, Word expectedType, Integer errorCode);
    void WriteAndFreePage(std::unique_ptr<TMRVPage> &page);
    void WriteAndFreePage(TMapPage &page);
    // Forgets every kept map page (the file was cut, or the header lock is given up).
    void ForgetMapPages() { MapPages.clear(); }

    // While this process is the file's only writer (a single-user connection holding every session
    // slot), nobody else looks at the maps or the page counts: their writes are owed instead of made,
    // and made before an apply marks the file "writing", after a cancelled change gives its pages back,
    // or when the deferring ends (each owed page once, its state number counted up once for every
    // write it owes, so the file ends up with the bytes of the writes one by one).
    void BeginDeferredWrites() { ++DeferScopes; }
    // Makes the owed writes and leaves the deferring scope; a failure is not raised (the pages not
    // written are read again from the file).
    void EndDeferredWrites() noexcept;
    // Makes the owed map writes; the owed header write too unless headerFollows (the caller saves
    // the header next).
    void FlushDeferredWrites(bool headerFollows);
    bool OwesHeaderWrite() const { return DeferredHeaderWrite; }

    // The repair's remaking of the maps of its working copy from the pages themselves, for a damaged
    // map must not decide which pages the repair reads: a page is in use when it is a map page or the
    // file holds a live page there (TMRVDiskPageManager::HoldsLivePage), free otherwise; a map page
    // that cannot be read is made anew; the page count is the file's. From then on this manager only
    // grows the file (GrowOnly). Answers the repair log's lines: each map page made anew and each
    // page in use that the map called free.
    AnsiString RebuildFromPages();
    // The repair's working copy gives no page back: a page it releases keeps what it holds and stays
    // in use (a torn index may still reach a page that its map already called free, and a page is
    // never handed out twice there). The copy is thrown away when the repair ends.
    bool KeepsReleasedPages() const { return GrowOnly; }

    void ReReadPageCountVariables();
    void ReWritePageCountVariables();
    Integer FindAndReusePage();
    Integer AddNewPageAndExtentFile();
    Integer FindLastUsedPageNo();
    // The release's cut of a free tail of at least one step, in whole steps.
    void TruncateFile();
    // Cuts every page after the last used one, under the header lock (the database's truncation).
    void TruncateFreeTail();

    TMRVDiskPageManager *PageManager;
    Integer PagesPerExtent;    // E
    Integer PagesPerPfsPage;   // P = 8 x data size
    Integer ExtentsPerEamPage; // X = 4 x data size
    Int64 PagesPerEamPage;     // Q = X x E
    // Whether a page number is a multiple of P, and of Q (while Q fits 32 bits), by one multiplication
    // instead of a division: asked on every page access.
    class TMultipleTest {
    public:
        // divisor > 0
        explicit TMultipleTest(UInt64 divisor = 1) : Magic(UINT64_MAX / divisor + 1) {}
        bool Divides(Cardinal n) const { return n * Magic <= Magic - 1; }

    private:
        UInt64 Magic;
    };
    TMultipleTest PfsInterval;
    TMultipleTest EamInterval;
    Integer LastUsedPageNo;
    Integer TotalPageCount;
    bool SuppressDBHeaderErrors = false;
    // New pages come from the file's growth only, none is reused (the repair's working copy).
    bool GrowOnly = false;
    // In GrowOnly mode, the highest page the working copy held when its maps were made anew or has
    // handed out since: every new page lies beyond it, inside the file's last growth while that
    // lasts, so the file grows by a tenth only when those pages are used up.
    Integer GrowOnlyLastPage = -1;
    // The header lock scopes open in this manager (allocation and release run inside one).
    Integer LockScopes = 0;

private:
    // Map pages as last read or written. In single-user mode only this process changes the maps, so
    // they stay valid; in multi-user mode only while this manager holds the header lock.
    std::unordered_map<Integer, std::unique_ptr<TMRVPage>> MapPages;
    Integer DeferScopes = 0;
    // Kept map pages with owed writes: page number -> number of writes owed.
    std::map<Integer, Integer> DeferredMapWrites;
    bool DeferredHeaderWrite = false;
    bool IsDeferring() const;
    bool MayKeepMapPages() const;
    Integer SearchEamPage(Integer eamPosition);
    // Sets the pair of extent in its EAM page's data from the PFS bits of its pages; false when the
    // pair was right already.
    bool SetExtentPair(Byte *eamData, Int64 extent);
    Integer DataSize() const;
    // Takes the header lock with the lock's retries; failureCode when it cannot be had.
    void LockHeader(Integer failureCode);
    // Cuts the last cut pages off the file, unless one of them holds a live page (a damaged map or
    // header called it free): the file then keeps its length and asks for the repair.
    void CutTail(Integer cut);
    // Whether the file holds a live page at pageNo that the maps or the header's numbers call unused;
    // when it does, the file is marked so that it asks for the repair.
    bool MarksLivePage(Integer pageNo);
    // The first page of [first, end), map pages passed over, for which MarksLivePage holds; -1 for none.
    Integer FirstLivePageMarked(Integer first, Integer end);
};
