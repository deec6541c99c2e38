// The page manager of temporary tables and of disk tables' session-local indexes: pages stay in an
// in-memory page store up to a share of the free memory, later ones go to a spill file (a 0600
// temporary file whose name is removed at once). With KeepInMemory nothing ever goes to a file.
#pragma once

#include <memory>

#include "Mrvmemengine_pages.h"
#include "Mrvpage.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"
#include "Rtltypes.h"

// A new spill file: a 0600 temporary file whose name is removed at once (10104 when none can be made).
std::unique_ptr<TMRVFileStream> MRVCreateSpillFile();

class TMRVTemporaryPageManager : public TMRVPageManager {
public:
    static constexpr Integer TemporaryPageSize = 4096;
    // The least number of pages kept in memory, whatever the free memory.
    static constexpr Integer MinPagesInMemory = 50;

    explicit TMRVTemporaryPageManager(bool keepInMemory);
    ~TMRVTemporaryPageManager() override;

    void InternalAddPage(TMRVPage *page) override;
    // The file space of a removed spilled page is not reused.
    void InternalRemovePage(Integer pageNo) override;
    // 10396 for a number not allocated; 30482 for a spilled page before the spill file exists.
    bool InternalReadPage(TMRVPage *page) override;
    // 10397 for a number not allocated.
    void InternalWritePage(TMRVPage *page) override;

    // Free memory / 10 / page size in 64 bits, clamped to [MinPagesInMemory, INT32_MAX].
    static Integer CalcMaxPagesInMemory(Int64 freeMemory);

    // Whether the page lives in MemoryPages (else in the spill file).
    bool IsMemoryPage(Integer pageNo) const { return KeepInMemory || pageNo < MaxPagesInMemory; }

    TMRVBitsArray AllocatedPages; // bit n set = page n in use
    Integer NextPageNo = 0;       // one past the highest page number handed out
    std::unique_ptr<TMRVFileStream> SpillFile;
    Integer MaxPagesInMemory; // measured once, at construction
    std::unique_ptr<TMRVMemoryPageManager> MemoryPages;
    bool KeepInMemory;

private:
    void CreateSpillFile();
};
