// The temporary page manager: page numbers below MaxPagesInMemory (all of them with KeepInMemory)
// live in an in-memory page store, the others at page number x 4096 in a spill file.
#include "Mrvtempengine_pages.h"

#include <algorithm>
#include <climits>

#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Syncobjs.h"

namespace {
// Routes each page by its number alone, so a page stays in the store where it began and no table
// of locations is needed. AllocatedPages covers both stores, and reads and writes check it before
// going to either. The spill file is created when the first page needs it.
constexpr Integer SpillWriteError = 10125;
} // namespace

std::unique_ptr<TMRVFileStream> MRVCreateSpillFile() {
    const THandle handle = CreateTempFile("MRV");
    if (handle == INVALID_HANDLE_VALUE)
        throw EMRVException(10104, "Cannot create file. FileName = %s", GetTempPathA() + "MRV");
    return std::make_unique<TMRVFileStream>(handle, GetTempPathA() + "MRV");
}

Integer TMRVTemporaryPageManager::CalcMaxPagesInMemory(Int64 freeMemory) {
    // With 1 GiB free, a tenth is 107374182 bytes, which gives 26214 pages. With 1 MiB free the
    // division gives 25, which is raised to MinPagesInMemory, 50.
    const Int64 pages = std::max<Int64>(freeMemory, 0) / 10 / TemporaryPageSize;
    return static_cast<Integer>(std::clamp<Int64>(pages, MinPagesInMemory, INT32_MAX));
}

TMRVTemporaryPageManager::TMRVTemporaryPageManager(bool keepInMemory)
    : MaxPagesInMemory(CalcMaxPagesInMemory(MemoryManager->GetFreeMemorySize())),
      MemoryPages(std::make_unique<TMRVMemoryPageManager>()), KeepInMemory(keepInMemory) {
    PageSize = TemporaryPageSize;
    PageHeaderSize = 0;
    PageDataSize = TemporaryPageSize;
}

TMRVTemporaryPageManager::~TMRVTemporaryPageManager() = default;

void TMRVTemporaryPageManager::CreateSpillFile() {
    if (!SpillFile)
        SpillFile = MRVCreateSpillFile();
}

void TMRVTemporaryPageManager::InternalAddPage(TMRVPage *page) {
    // The test looks at the highest number handed out, not at the pages in use: once the limit is
    // reached, new pages spill even if memory pages have been removed.
    if (!KeepInMemory && NextPageNo >= MaxPagesInMemory) {
        CreateSpillFile();
        const Integer pageNo = NextPageNo;
        ++NextPageNo;
        AllocatedPages.SetSize(NextPageNo);
        AllocatedPages.SetBit(pageNo, true);
        ++PageCount;
        // Growing by half as much again saves extending the file for each page. With a limit of
        // 50, the first spilled page is number 50: 51 pages need 208896 bytes, the file is set to
        // 313344, and pages up to number 75 fit without growing it.
        const Int64 needed = static_cast<Int64>(TemporaryPageSize) * NextPageNo;
        if (SpillFile->Size() < needed)
            SpillFile->SetSize(needed * 3 / 2);
        page->PageNo = pageNo;
        if (!page->PageBuffer || !page->OwnBuffer)
            page->AllocPageBuffer();
        return;
    }
    MemoryPages->InternalAddPage(page);
    const Integer pageNo = page->PageNo;
    // The memory store chooses the number. One below NextPageNo is a number used before, so the
    // bit array is already long enough.
    if (pageNo >= NextPageNo) {
        NextPageNo = pageNo + 1;
        AllocatedPages.SetSize(NextPageNo);
    }
    AllocatedPages.SetBit(pageNo, true);
    ++PageCount;
}

void TMRVTemporaryPageManager::InternalRemovePage(Integer pageNo) {
    AllocatedPages.SetBit(pageNo, false);
    --PageCount;
    if (IsMemoryPage(pageNo))
        MemoryPages->InternalRemovePage(pageNo);
}

bool TMRVTemporaryPageManager::InternalReadPage(TMRVPage *page) {
    const Integer pageNo = page->PageNo;
    // The range is tested before the bit, so GetBit is not asked about a number outside the array.
    if (pageNo < 0 || pageNo >= AllocatedPages.GetSize() || !AllocatedPages.GetBit(pageNo))
        throw EMRVException(10396, "Page allocation not released");
    if (IsMemoryPage(pageNo))
        return MemoryPages->InternalReadPage(page);
    // The read below overwrites the buffer, so the page must have one of its own.
    if (!page->PageBuffer || !page->OwnBuffer)
        page->AllocPageBuffer();
    if (!SpillFile)
        throw EMRVException(30482, "Invalid pointer");
    const Int64 offset = static_cast<Int64>(pageNo) * TemporaryPageSize;
    if (SpillFile->Seek(offset, soFromBeginning) != offset)
        return false;
    // A short read answers false rather than raising.
    return SpillFile->Read(page->PageBuffer, TemporaryPageSize) == TemporaryPageSize;
}

void TMRVTemporaryPageManager::InternalWritePage(TMRVPage *page) {
    const Integer pageNo = page->PageNo;
    if (pageNo < 0 || pageNo >= AllocatedPages.GetSize() || !AllocatedPages.GetBit(pageNo))
        throw EMRVException(10397, "Page allocation not released");
    if (IsMemoryPage(pageNo)) {
        MemoryPages->InternalWritePage(page);
        return;
    }
    CreateSpillFile();
    SetStreamPosition(SpillFile.get(), static_cast<Int64>(pageNo) * TemporaryPageSize, SpillWriteError);
    SaveDataToStream(page->PageBuffer, TemporaryPageSize, SpillFile.get(), SpillWriteError);
}
