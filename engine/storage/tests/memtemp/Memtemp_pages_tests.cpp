// The in-memory page store (number reuse, blocks shared with the cache, stream form) and the
// temporary page manager (memory share, spill file placement and permissions, KeepInMemory).
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "Memtemptestutil.h"
#include "Mrvmemengine_pages.h"
#include "Mrvtempengine_pages.h"

namespace {

// Adds count pages in session 0, page n filled with the byte n + 1, and applies them.
std::vector<Integer> AddFilledPages(TMRVPageManager &manager, Integer count) {
    std::vector<Integer> numbers;
    for (Integer i = 0; i < count; ++i) {
        TMRVPage *page = manager.AddPage(0, 0);
        std::memset(page->PageBuffer, (page->PageNo + 1) & 0xFF, manager.PageSize);
        numbers.push_back(page->PageNo);
        manager.PutPage(page);
    }
    manager.ApplyChanges(0);
    return numbers;
}

// Reads page pageNo in session 0 and answers its first byte; every byte must be equal.
int PageFill(TMRVPageManager &manager, Integer pageNo) {
    TMRVBorrowedPage page(&manager, manager.GetPage(0, pageNo, false, 255));
    const Byte first = page->PageBuffer[0];
    for (Integer i = 1; i < manager.PageSize; ++i)
        if (page->PageBuffer[i] != first)
            return -1;
    return first;
}

} // namespace

TEST(MemoryPageManager, RemovedNumberIsReusedLowestFirstWithAZeroedBlock) {
    TMRVMemoryPageManager manager;
    EXPECT_EQ(AddFilledPages(manager, 6), (std::vector<Integer>{0, 1, 2, 3, 4, 5}));
    manager.RemovePage(0, 3);
    manager.ApplyChanges(0);
    EXPECT_EQ(manager.GetPageCount(), 5);

    TMRVPage *page = manager.AddPage(0, 0);
    EXPECT_EQ(page->PageNo, 3);
    // The page works on the stored block itself, which starts clean.
    EXPECT_FALSE(page->OwnBuffer);
    EXPECT_EQ(page->PageBuffer, manager.GetPageBlock(3));
    EXPECT_EQ(page->PageBuffer[0], 0);
    EXPECT_EQ(page->PageBuffer[4095], 0);
    manager.PutPage(page);
    manager.ApplyChanges(0);
    EXPECT_EQ(manager.GetPageCount(), 6);
    EXPECT_EQ(PageFill(manager, 5), 6);

    // Past the first 50 numbers the store grows by another 50.
    AddFilledPages(manager, 45);
    EXPECT_EQ(manager.Capacity, 100);
    EXPECT_EQ(manager.LastPageNo, 50);
}

TEST(MemoryPageManager, UnallocatedPagesAreRefused) {
    TMRVMemoryPageManager manager;
    AddFilledPages(manager, 2);
    EXPECT_MRV_ERROR(manager.GetPage(0, 7, false, 255), 10392);
    TMRVPage page(&manager);
    page.PageNo = 9;
    EXPECT_MRV_ERROR(manager.InternalReadPage(&page), 10392);
    EXPECT_MRV_ERROR(manager.InternalWritePage(&page), 10393);
}

TEST(MemoryPageManager, EnlargedPageIsCopiedBackOnApply) {
    TMRVMemoryPageManager manager;
    AddFilledPages(manager, 1);
    TMRVPage *page = manager.GetPage(0, 0, false, 255);
    page->EnlargePageBuffer(manager.PageSize + 10);
    ASSERT_TRUE(page->OwnBuffer);
    std::memset(page->PageBuffer, 0x5A, manager.PageSize);
    page->IsDirty = true;
    manager.PutPage(page);
    manager.ApplyChanges(0);
    EXPECT_EQ(manager.GetPageBlock(0)[0], 0x5A);
    EXPECT_EQ(manager.GetPageBlock(0)[4095], 0x5A);
}

TEST(MemoryPageManager, StreamFormRoundTripsPagesAndAllocation) {
    TMRVMemoryPageManager source;
    AddFilledPages(source, 4);
    source.RemovePage(0, 1);
    source.ApplyChanges(0);
    TMRVMemoryStream stream;
    source.SaveToStream(&stream);
    // Six int32/uint16 items, the bit array (8 + 7 bytes), then 50 blocks.
    EXPECT_EQ(stream.Size(), 20 + 15 + 50 * 4096);
    Byte head[20];
    std::memcpy(head, stream.GetMemory(), 20);
    EXPECT_EQ(MRVLoad<Integer>(head), 50);     // Capacity
    EXPECT_EQ(MRVLoad<Integer>(head + 4), 3);  // LastPageNo
    EXPECT_EQ(MRVLoad<Integer>(head + 8), 50); // GrowthStep
    EXPECT_EQ(MRVLoad<Word>(head + 12), 4096);
    EXPECT_EQ(MRVLoad<Word>(head + 14), 0);
    EXPECT_EQ(MRVLoad<Integer>(head + 16), 3); // PageCount

    TMRVMemoryPageManager loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(loaded.GetPageCount(), 3);
    EXPECT_EQ(PageFill(loaded, 0), 1);
    EXPECT_EQ(PageFill(loaded, 3), 4);
    EXPECT_EQ(loaded.GetPageBlock(1), nullptr);
    TMRVPage *page = loaded.AddPage(0, 0);
    EXPECT_EQ(page->PageNo, 1);
    loaded.PutPage(page);
    loaded.ApplyChanges(0);
}

TEST(MemoryPageManager, DamagedStreamIsRefusedAndChangesNothing) {
    TMRVMemoryPageManager source;
    AddFilledPages(source, 2);
    TMRVMemoryStream good;
    source.SaveToStream(&good);

    struct Case {
        const char *what;
        Integer offset; // byte to patch with value (int32), -1: truncate instead
        Integer value;
        Integer code;
    };
    const Case cases[] = {
        {"negative capacity", 0, -5, 10369},
        {"capacity beyond the stream", 0, 1000000, 10375},
        {"last page beyond capacity", 4, 50, 10370},
        {"page count above the set bits", 16, 7, 10374},
        {"truncated blocks", -1, 20 + 15 + 4096 * 3, 10375},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMRVMemoryStream damaged;
        good.SetPosition(0);
        damaged.LoadFromStream(&good);
        if (c.offset >= 0) {
            damaged.SetPosition(c.offset);
            damaged.Write(&c.value, 4);
        } else {
            damaged.SetSize(c.value);
        }
        TMRVMemoryPageManager target;
        AddFilledPages(target, 1);
        damaged.SetPosition(0);
        EXPECT_MRV_ERROR(target.LoadFromStream(&damaged), c.code);
        EXPECT_EQ(target.GetPageCount(), 1);
        EXPECT_EQ(PageFill(target, 0), 1);
    }
}

TEST(TemporaryPageManager, MemoryShareIsClampedIn64Bits) {
    struct Case {
        Int64 freeMemory;
        Integer expected;
    };
    const Case cases[] = {
        {0, TMRVTemporaryPageManager::MinPagesInMemory},
        {-1, TMRVTemporaryPageManager::MinPagesInMemory},
        {Int64(4096) * 10 * 100, 100},
        {Int64(4096) * 10 * 100 + 40959, 100},
        {Int64(1) << 50, INT32_MAX}, // a machine with a petabyte free does not overflow
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMRVTemporaryPageManager::CalcMaxPagesInMemory(c.freeMemory), c.expected) << c.freeMemory;
}

class TemporaryPageManagerTest : public TempFolderTest {};

TEST_F(TemporaryPageManagerTest, PagesBeyondASmallAllowanceSpillToAnUnlinkedPrivateFile) {
    std::unique_ptr<TMRVTemporaryPageManager> manager;
    {
        MemoryAllowance allowance(MemoryManager->GetBytesInUse() + 1024 * 1024);
        manager = std::make_unique<TMRVTemporaryPageManager>(false);
    }
    ASSERT_EQ(manager->MaxPagesInMemory, TMRVTemporaryPageManager::MinPagesInMemory);
    // Keep the cache small, so that pages are really read back from their store.
    manager->MaxPageCount = 4;

    AddFilledPages(*manager, 50);
    EXPECT_EQ(manager->SpillFile, nullptr);
    AddFilledPages(*manager, 10);
    ASSERT_NE(manager->SpillFile, nullptr);
    EXPECT_EQ(manager->NextPageNo, 60);
    EXPECT_EQ(manager->MemoryPages->GetPageCount(), 50);

    struct stat st {};
    ASSERT_EQ(::fstat(manager->SpillFile->GetHandle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    // Grown to one and a half times what the last page needs.
    EXPECT_GE(st.st_size, 4096 * 60);
    EXPECT_TRUE(FolderEntries().empty());

    // Page 55 lives at 55 x 4096 in the file.
    Byte raw[4096];
    ASSERT_EQ(::pread(manager->SpillFile->GetHandle(), raw, sizeof raw, 55 * 4096), 4096);
    EXPECT_EQ(raw[0], 56);
    for (Integer pageNo : {0, 49, 50, 59})
        EXPECT_EQ(PageFill(*manager, pageNo), pageNo + 1) << pageNo;

    // A freed in-memory number is not used again once the file is in use.
    manager->RemovePage(0, 10);
    manager->ApplyChanges(0);
    TMRVPage *page = manager->AddPage(0, 0);
    EXPECT_EQ(page->PageNo, 60);
    manager->PutPage(page);
    manager->ApplyChanges(0);
    EXPECT_MRV_ERROR(manager->GetPage(0, 10, false, 255), 10396);
}

TEST_F(TemporaryPageManagerTest, KeepInMemoryNeverWritesAFile) {
    std::unique_ptr<TMRVTemporaryPageManager> manager;
    {
        MemoryAllowance allowance(MemoryManager->GetBytesInUse() + 1024 * 1024);
        manager = std::make_unique<TMRVTemporaryPageManager>(true);
    }
    manager->MaxPageCount = 4;
    AddFilledPages(*manager, 120);
    EXPECT_EQ(manager->SpillFile, nullptr);
    EXPECT_EQ(manager->MemoryPages->GetPageCount(), 120);
    EXPECT_EQ(PageFill(*manager, 119), 120);
    EXPECT_TRUE(FolderEntries().empty());
}
