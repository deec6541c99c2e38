// The page cache: per-session isolation, cancelling, LRU eviction, and the cases where a page must
// not be cached (a failed read, a replaced copy).
#include "Storagetestutil.h"

#include <algorithm>
#include <vector>

namespace {
class PageCacheTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        Pm = std::make_unique<TMRVDiskPageManager>();
        Pm->CreateAndOpenDatabase(Path("p.mrv"), {}, 4096, 8);
        for (int i = 0; i < 6; ++i)
            Pm->PutPage(Pm->AddPage(-2, ptTableRecord)); // pages 2 to 7
        Pm->ApplyChanges(-2);
    }
    Byte FirstDataByte(Integer session, Integer pageNo) {
        TMRVPage *page = Pm->GetPage(session, pageNo, true, ptTableRecord);
        const Byte b = page->GetPageData()[0];
        Pm->PutPage(page);
        return b;
    }
    // Session -2's changes applied, then a cache of three pages that holds pages 2, 3 and 4, read in
    // that order.
    void FillThreePageCache() {
        Pm->ApplyChanges(-2);
        while (Pm->SharedPages.GetCount() > 0)
            Pm->SharedPages.Delete(Pm->SharedPages.GetPageAt(0)->PageNo);
        Pm->MaxPageCount = 3;
        for (Integer p : {2, 3, 4})
            FirstDataByte(1, p);
    }
    std::unique_ptr<TMRVDiskPageManager> Pm;
};
} // namespace

TEST_F(PageCacheTest, ChangesAreInvisibleToOtherSessionsUntilApplied) {
    TMRVPage *page = Pm->GetPage(1, 7, true, ptTableRecord);
    page->GetPageData()[0] = 0xAB;
    page->IsDirty = true;
    Pm->PutPage(page);
    EXPECT_EQ(FirstDataByte(1, 7), 0xAB);
    EXPECT_EQ(FirstDataByte(2, 7), 0x00);
    Pm->ApplyChanges(1);
    EXPECT_EQ(FirstDataByte(2, 7), 0xAB);

    // A page borrowed by one session is refused to another.
    TMRVPage *held = Pm->GetPage(1, 6, true, ptTableRecord);
    EXPECT_MRV_ERROR(Pm->GetPage(2, 6, true, ptTableRecord), 20090);
    Pm->PutPage(held);
    EXPECT_MRV_ERROR(Pm->GetPage(-1, 6, true, ptTableRecord), 20186);
    Pm->SharedPages.Delete(5);
    EXPECT_MRV_ERROR(Pm->GetPage(2, 5, true, ptTableIndex), 20153);
    EXPECT_EQ(Pm->SharedPages.Find(5), nullptr) << "a page of the wrong type is not kept";
}

TEST_F(PageCacheTest, CancelGivesAddedPagesBack) {
    TMRVPage *page = Pm->AddPage(3, ptTableRecord);
    const Integer added = page->PageNo;
    Pm->PutPage(page);
    EXPECT_EQ(Pm->GetDbHeader()->LastUsedPageNo, added);
    Pm->CancelChanges(3);
    EXPECT_EQ(Pm->GetDbHeader()->LastUsedPageNo, 7);
    page = Pm->AddPage(3, ptTableRecord);
    EXPECT_EQ(page->PageNo, added) << "the cancelled page number is free again";
    Pm->PutPage(page);
    Pm->CancelChanges(3);
}

TEST_F(PageCacheTest, EvictionFollowsLeastRecentUseAndSkipsBorrowedPages) {
    EXPECT_EQ(TMRVPageManager::CalcMaxPageCount(2000000), 2000);
    EXPECT_EQ(TMRVPageManager::CalcMaxPageCount(100000000), 65536);
    FillThreePageCache();
    TMRVPage *oldest = Pm->GetPage(1, 2, false, ptTableRecord);
    FirstDataByte(1, 5);
    EXPECT_EQ(Pm->SharedPages.GetCount(), 3);
    EXPECT_NE(Pm->SharedPages.Find(2), nullptr) << "a borrowed page stays";
    EXPECT_EQ(Pm->SharedPages.Find(3), nullptr) << "the next least recently used page goes";
    EXPECT_NE(Pm->SharedPages.Find(4), nullptr);
    EXPECT_NE(Pm->SharedPages.Find(5), nullptr);
    Pm->PutPage(oldest);
}

// A read into a full cache takes the place of the least recently used page that nobody holds: the
// page shows its own bytes, number and type, nothing of the page before it (its table states
// included), and the cache stays within its bound; a page changed after it left is read anew.
TEST_F(PageCacheTest, FullCacheReadsReuseTheLeastRecentlyUsedPage) {
    for (Integer pageNo = 2; pageNo <= 7; ++pageNo) {
        TMRVPage *page = Pm->GetPage(-2, pageNo, false, ptTableRecord);
        std::memset(page->GetPageData(), pageNo, 100);
        page->IsDirty = true;
        Pm->PutPage(page);
    }
    FillThreePageCache();
    TMRVPage *held = Pm->GetPage(1, 2, false, ptTableRecord);
    TMRVPage *leastRecent = Pm->SharedPages.Find(3);
    leastRecent->SetTableState(1, {10, 9, 1});
    TMRVPage *page = Pm->GetPage(1, 5, false, ptTableRecord);
    EXPECT_EQ(page, leastRecent) << "the page object of page 3 serves page 5";
    TMRVPageTableState stamp;
    EXPECT_FALSE(page->GetTableState(1, stamp));
    EXPECT_EQ(page->PageNo, 5);
    EXPECT_EQ(page->GetPageType(), ptTableRecord);
    EXPECT_EQ(page->GetPageData()[0], 5);
    EXPECT_EQ(page->GetPageData()[99], 5);
    Pm->PutPage(page);
    Pm->PutPage(held);
    EXPECT_EQ(Pm->SharedPages.GetCount(), 3);
    EXPECT_EQ(Pm->SharedPages.Find(3), nullptr);

    // A failed read into a full cache leaves nothing behind, and the next read is whole.
    EXPECT_MRV_ERROR(Pm->GetPage(1, 500, true, ptTableRecord), 30384);
    EXPECT_EQ(Pm->SharedPages.Find(500), nullptr);
    EXPECT_LE(Pm->SharedPages.GetCount(), 3);
    for (Integer round = 0; round < 2; ++round)
        for (Integer p = 2; p <= 7; ++p) {
            EXPECT_EQ(FirstDataByte(1, p), p);
            EXPECT_LE(Pm->SharedPages.GetCount(), 3);
        }

    // Page 6 changes while it is out of the cache, then is read again.
    for (Integer p : {2, 3, 4})
        FirstDataByte(1, p);
    ASSERT_EQ(Pm->SharedPages.Find(6), nullptr);
    TMRVPage *changed = Pm->GetPage(2, 6, false, ptTableRecord);
    std::memset(changed->GetPageData(), 0x66, 100);
    changed->IsDirty = true;
    Pm->PutPage(changed);
    Pm->ApplyChanges(2);
    for (Integer p : {2, 3, 4, 5})
        FirstDataByte(1, p);
    EXPECT_EQ(Pm->SharedPages.Find(6), nullptr);
    EXPECT_EQ(FirstDataByte(1, 6), 0x66);
}

TEST_F(PageCacheTest, FailedReadsAreNotCached) {
    EXPECT_MRV_ERROR(Pm->GetPage(1, 500, true, ptTableRecord), 30384);
    EXPECT_EQ(Pm->SharedPages.Find(500), nullptr);
}

TEST_F(PageCacheTest, OneSharedCopyPerPageNumber) {
    TMRVPage *mine = Pm->GetPage(1, 7, true, ptTableRecord);
    mine->GetPageData()[0] = 0x11;
    mine->IsDirty = true;
    Pm->PutPage(mine);
    TMRVPage *theirs = Pm->GetPage(2, 7, true, ptTableRecord); // the applied copy, borrowed meanwhile
    Pm->ApplyChanges(1);
    TMRVPage *shared = Pm->SharedPages.Find(7);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, theirs);
    EXPECT_EQ(shared->GetPageData()[0], 0x11);
    Pm->PutPage(theirs); // the replaced copy is freed
    EXPECT_EQ(FirstDataByte(2, 7), 0x11);
}

TEST(SortedPageListTest, RepeatedNumbersAndMovesBetweenLists) {
    auto page = [](Integer pageNo) {
        auto p = std::make_unique<TMRVPage>(nullptr);
        p->PageNo = pageNo;
        return p;
    };
    TMRVSortedPageList shared, dirty;
    shared.Insert(page(3));
    shared.Insert(page(9));
    auto older = page(5), newer = page(5);
    TMRVPage *olderRaw = older.get(), *newerRaw = newer.get();
    shared.Insert(std::move(older));
    shared.Insert(std::move(newer)); // lookups see the newest copy of a number first
    EXPECT_EQ(shared.Find(5), newerRaw);
    // A move keeps the page and its element; the copy left behind becomes the one lookups see.
    const TMRVPageElement *element = newerRaw->ListElement;
    dirty.Attach(shared.Detach(5));
    EXPECT_EQ(dirty.Find(5), newerRaw);
    EXPECT_EQ(newerRaw->ListElement, element);
    EXPECT_EQ(element->Owner, &dirty);
    EXPECT_EQ(shared.Find(5), olderRaw);
    EXPECT_EQ(shared.GetCount(), 3);
    EXPECT_EQ(shared.Delete(5).get(), olderRaw);
    EXPECT_EQ(shared.Find(5), nullptr);
    EXPECT_MRV_ERROR(shared.Detach(5), 20166);
    EXPECT_EQ(shared.GetCount(), 2);
    // Moved back, the page is filed by its number among the others.
    shared.Attach(dirty.Detach(5));
    EXPECT_EQ(shared.GetPageAt(1), newerRaw);
    EXPECT_EQ(shared.Find(5), newerRaw);
    EXPECT_EQ(dirty.GetCount(), 0);
    EXPECT_MRV_ERROR(dirty.Detach(5), 20165);
}

TEST(SortedPageListTest, TouchMovesOnlyPagesOutsideTheNewestQuarterOfALargeList) {
    const auto useOrder = [](TMRVSortedPageList &list) {
        std::vector<Integer> order;
        for (TMRVPage *p = list.FirstByLRU(); p; p = list.NextByLRU())
            order.push_back(p->PageNo);
        return order;
    };
    for (const Integer count : {8, 2048}) {
        SCOPED_TRACE(count);
        TMRVSortedPageList list;
        for (Integer n = 0; n < count; ++n) {
            auto p = std::make_unique<TMRVPage>(nullptr);
            p->PageNo = n;
            list.Insert(std::move(p));
        }
        std::vector<Integer> expected = useOrder(list);
        // A page used a little while ago: a large list leaves it, a small one makes it the newest.
        list.TouchLRU(list.Find(count - 2));
        if (count < 1024) {
            expected.erase(expected.end() - 2);
            expected.push_back(count - 2);
        }
        EXPECT_EQ(useOrder(list), expected);
        // A page used long ago becomes the newest in any list.
        list.TouchLRU(list.Find(1));
        expected.erase(std::find(expected.begin(), expected.end(), 1));
        expected.push_back(1);
        EXPECT_EQ(useOrder(list), expected);
    }
}
