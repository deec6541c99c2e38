// TMRVDatabaseFreeSpaceManager: the free-space maps of a database file. PFS pages hold one bit per
// page, EAM pages two bits per extent; both repeat at fixed distances. Allocation and release run
// under the database header lock, read the maps directly from the file, grow the file in steps and
// cut its free tail in whole steps.
#pragma once

#include <memory>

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

    // Private map pages: read, changed and written directly in the file, never through the cache.
    std::unique_ptr<TMRVPage> NewPage(Integer pageNo, Word pageType);
    std::unique_ptr<TMRVPage> ReadPage(Integer pageNo, Word expectedType, Integer errorCode);
    void WriteAndFreePage(std::unique_ptr<TMRVPage> &page);

    void ReReadPageCountVariables();
    void ReWritePageCountVariables();
    Integer FindAndReusePage();
    Integer AddNewPageAndExtentFile();
    Integer FindLastUsedPageNo();
    void TruncateFile();

    TMRVDiskPageManager *PageManager;
    Integer PagesPerExtent;    // E
    Integer PagesPerPfsPage;   // P = 8 x data size
    Integer ExtentsPerEamPage; // X = 4 x data size
    Int64 PagesPerEamPage;     // Q = X x E
    Integer LastUsedPageNo;
    Integer TotalPageCount;
    bool SuppressDBHeaderErrors = false;

private:
    Integer SearchEamPage(Integer eamPosition);
    Integer DataSize() const;
};
