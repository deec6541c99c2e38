// The pool of page buffers: reuse of given-back slots, idle slabs going back, the overrun guard, the
// memory limit, enlarged pages leaving the pool, and a cache that evicts and re-reads pages through it.
#include <cstring>
#include <set>
#include <vector>

#include "Mrvmemory.h"
#include "Mrvpagepool.h"
#include "Storagetestutil.h"
#include "memtemp/Memtemptestutil.h"

namespace {
// Exercises the page buffer pool directly and then through the disk page manager. The direct tests
// acquire and release raw buffers and set the pool's slab and free counts against the memory
// manager's byte count. The later tests reach the pool through a page manager, by enlarging a page
// or by keeping a cache far smaller than the file. For the latter, the fixture fills pages with a
// byte derived from their number, so a read that leaves another page's bytes in a reused slot
// shows up as a mismatch.
class PagePoolTest : public StorageTest {
protected:
    // Pages 2 .. count + 1, each filled with a byte of its own number.
    void AddNumberedPages(TMRVDiskPageManager &pm, Integer count) {
        for (Integer i = 0; i < count; ++i) {
            TMRVPage *page = pm.AddPage(-2, ptTableRecord);
            std::memset(page->GetPageData(), Fill(page->PageNo), page->GetPageDataSize());
            pm.PutPage(page);
        }
        pm.ApplyChanges(-2);
    }
    // The product wraps to a byte: page 2 gives 15, and page 61 gives 428, stored as 172. As 7 is
    // odd, any 256 consecutive page numbers get different fills.
    static Byte Fill(Integer pageNo) { return static_cast<Byte>(pageNo * 7 + 1); }
    // Whether every data byte of the page holds its number's fill.
    static bool HoldsItsFill(TMRVDiskPageManager &pm, Integer pageNo) {
        TMRVPage *page = pm.GetPage(1, pageNo, true, ptTableRecord);
        bool same = true;
        // A mismatch doesn't return early, because the page must still be put back below.
        for (Integer i = 0; i < page->GetPageDataSize(); ++i)
            same = same && page->GetPageData()[i] == Fill(pageNo);
        pm.PutPage(page);
        return same;
    }
};
} // namespace

TEST_F(PagePoolTest, GivenBackSlotsAreHandedOutAgainAndSlabsAreCountedAsMemory) {
    const Int64 before = MemoryManager->GetBytesInUse();
    {
        TMRVPagePool pool;
        Byte *first = pool.Acquire(4096);
        Byte *second = pool.Acquire(4096);
        EXPECT_NE(first, second);
        EXPECT_EQ(pool.GetSlabCount(), 1);
        // The slab's size is measured, not assumed; both buffers came from one slab, so it must
        // cover at least 8192 bytes.
        const Int64 slab = MemoryManager->GetBytesInUse() - before;
        EXPECT_GE(slab, 2 * 4096);
        pool.Release(first);
        EXPECT_EQ(pool.Acquire(4096), first);
        EXPECT_EQ(MemoryManager->GetBytesInUse() - before, slab) << "a slot costs no memory of its own";
        // Another size is refused while buffers of this one are out.
        EXPECT_EQ(pool.Acquire(8192), nullptr);
        // The reuse check above acquired this slot again, so both buffers are out and both must
        // return before the pool accepts another size.
        pool.Release(first);
        pool.Release(second);
        Byte *larger = pool.Acquire(8192);
        ASSERT_NE(larger, nullptr);
        EXPECT_EQ(pool.GetBufferSize(), 8192);
        pool.Release(larger);
    }
    EXPECT_EQ(MemoryManager->GetBytesInUse(), before) << "the slabs go with the pool";
}

TEST_F(PagePoolTest, SlabsLeftIdleAfterTheCacheShrankGoBack) {
    const Int64 before = MemoryManager->GetBytesInUse();
    TMRVPagePool pool;
    std::vector<Byte *> buffers;
    // This takes about 20 MB of buffers, enough to need several slabs; with a single slab the drop
    // checked below could not show.
    for (int i = 0; i < 20000; ++i)
        buffers.push_back(pool.Acquire(1024));
    const Integer slabs = pool.GetSlabCount();
    const Int64 peak = MemoryManager->GetBytesInUse() - before;
    for (Byte *buffer : buffers)
        pool.Release(buffer);
    EXPECT_LT(pool.GetSlabCount(), slabs);
    EXPECT_LT(MemoryManager->GetBytesInUse() - before, peak / 2);
    // What is left serves again, and new slabs come when it runs out.
    buffers.clear();
    for (int i = 0; i < 20000; ++i)
        buffers.push_back(pool.Acquire(1024));
    // The set drops duplicates, so equal sizes prove that no slot was handed out twice.
    EXPECT_EQ(std::set<Byte *>(buffers.begin(), buffers.end()).size(), buffers.size());
    for (Byte *buffer : buffers)
        pool.Release(buffer);
}

TEST_F(PagePoolTest, AnOverrunIsReportedWhenTheBufferGoesBack) {
    TMRVPagePool pool;
    Byte *buffer = pool.Acquire(1024);
    // Filling the buffer to its last byte is legal, so the release that follows must not raise an
    // error.
    std::memset(buffer, 0xEE, 1024);
    pool.Release(buffer);
    buffer = pool.Acquire(1024);
    buffer[1024] = 0; // one byte past the end
    // Counted while the buffer is still out, so the failed release must raise it by exactly one.
    const Integer free = pool.GetFreeCount();
    EXPECT_MRV_ERROR(pool.Release(buffer), 30137);
    EXPECT_EQ(pool.GetFreeCount(), free + 1) << "the slot is taken back all the same";
    buffer = pool.Acquire(1024);
    pool.Release(buffer); // its guard is whole again
}

TEST_F(PagePoolTest, TheMemoryLimitRefusesANewSlab) {
    TMRVPagePool pool;
    {
        // There is room for 4096 more bytes, yet the acquire fails because the pool asks for a
        // whole slab. The limit ends with this scope, which lets the acquire after it succeed.
        MemoryAllowance limit(MemoryManager->GetBytesInUse() + 4096);
        EXPECT_MRV_ERROR(pool.Acquire(4096), 30004);
        EXPECT_EQ(pool.GetSlabCount(), 0);
    }
    Byte *buffer = pool.Acquire(4096);
    EXPECT_EQ(pool.GetSlabCount(), 1);
    pool.Release(buffer);
}

TEST_F(PagePoolTest, AnEnlargedPageLeavesThePoolWithItsBytes) {
    auto pm = CreateDatabase("e.mrv");
    TMRVPage *page = pm->AddPage(3, ptTableIndex);
    ASSERT_TRUE(page->PooledBuffer);
    std::memset(page->GetPageData(), 0x5A, page->GetPageDataSize());
    // Kept only to compare addresses; the slot returns to the pool on enlargement, so it must not
    // be read through afterwards.
    const Byte *pooled = page->PageBuffer;
    const Integer free = pm->BufferPool.GetFreeCount();
    page->EnlargePageBuffer(pm->PageSize + 100);
    EXPECT_FALSE(page->PooledBuffer);
    EXPECT_TRUE(page->OwnBuffer);
    EXPECT_NE(page->PageBuffer, pooled);
    EXPECT_EQ(pm->BufferPool.GetFreeCount(), free + 1);
    EXPECT_EQ(MemoryManager->GetMemoryBufferSize(page->PageBuffer), pm->PageSize + 100);
    EXPECT_EQ(page->GetPageData()[0], 0x5A);
    EXPECT_EQ(page->GetPageData()[page->GetPageDataSize() - 1], 0x5A);
    EXPECT_EQ(page->PageBuffer[pm->PageSize + 99], 0) << "the new tail is zeroed";
    page->EnlargePageBuffer(pm->PageSize + 200); // a memory manager block grows in place of itself
    EXPECT_EQ(page->GetPageData()[0], 0x5A);
    pm->PutPage(page);
    pm->CancelChanges(3); // the enlarged block goes back to the memory manager
}

TEST_F(PagePoolTest, EvictedPagesAreReadBackIntoReusedSlotsBeforeAndAfterReopening) {
    const Int64 before = MemoryManager->GetBytesInUse();
    constexpr Integer count = 60;
    {
        auto pm = std::make_unique<TMRVDiskPageManager>();
        pm->CreateAndOpenDatabase(Path("r.mrv"), {}, 4096, 8);
        // With 60 pages and room for 4, nearly every read below has to evict a page and load
        // another.
        pm->MaxPageCount = 4;
        AddNumberedPages(*pm, count);
        // Taken after the pages were written, so the two read passes must manage without any
        // further slab.
        const Integer slabs = pm->BufferPool.GetSlabCount();
        for (int pass = 0; pass < 2; ++pass)
            for (Integer p = 2; p < count + 2; ++p)
                EXPECT_TRUE(HoldsItsFill(*pm, p)) << p;
        EXPECT_LE(pm->SharedPages.GetCount(), 4);
        EXPECT_EQ(pm->BufferPool.GetSlabCount(), slabs) << "evicted pages' slots serve the reads";
    }
    EXPECT_EQ(MemoryManager->GetBytesInUse(), before);
    auto pm = OpenDatabase("r.mrv", false);
    pm->MaxPageCount = 4;
    // Reading downwards through a newly opened manager shows that the contents come from the file
    // and don't depend on the order of access.
    for (Integer p = count + 1; p >= 2; --p)
        EXPECT_TRUE(HoldsItsFill(*pm, p)) << p;
    EXPECT_EQ(pm->BufferPool.GetSlabCount(), 1);
}
