// Page indexes: entering, counting and removing pages, where new records and BLOBs go (last and
// first leaf only), record numbers over the record pages, neighbours, and validation.
#include "Btreetestutil.h"
#include "Mrvbtree_pageindex.h"

namespace {

// Pages is declared before Index because the index is built with a pointer to it; members are
// constructed in declaration order and destroyed in reverse, so the manager is there for the
// index's whole life.
struct TRecordPages {
    TTestPageManager Pages;
    TMRVBTreeRecordPageIndex Index{&Pages};
    TRecordPages() {
        // The limit is what "full" means in these tests: a page entered with 10 records takes no
        // more, and one with 9 takes exactly one.
        Index.MaxRecordsPerPage = 10;
        Index.CreateIndex(0);
    }
};

} // namespace

TEST(BTreePageIndex, PagesEnterCountAndLeave) {
    TRecordPages t;
    t.Index.AddRecord(0, 100, 3);
    // A second AddRecord for a page already in the index adds to its count instead of making
    // another entry: 3 + 2 = 5.
    t.Index.AddRecord(0, 100, 2);
    TMRVKeyPath path;
    ASSERT_TRUE(t.Index.GetPosition(0, 100, path));
    EXPECT_EQ(t.Index.GetPageRecordCount(0, path), 5);
    // The last argument is the number of records left on the page, not the number removed. Passing
    // 4 therefore leaves a count of 4, and passing 0 below takes the page's entry out altogether.
    t.Index.DeleteRecord(0, 100, 4);
    ASSERT_TRUE(t.Index.GetPosition(0, 100, path));
    EXPECT_EQ(t.Index.GetPageRecordCount(0, path), 4);
    t.Index.DeleteRecord(0, 100, 0);
    EXPECT_FALSE(t.Index.GetPosition(0, 100, path));
    Integer page = -1;
    EXPECT_FALSE(t.Index.GetFirstRecordPage(0, page));

    EXPECT_MRV_CODE(t.Index.DeleteRecord(0, 100, 1), 20111);
    t.Index.AddRecord(0, 7, 10);
    EXPECT_MRV_CODE(t.Index.AddRecord(0, 7, 1), 20106);  // the page is full
    // This index never had CreateIndex called, so it has no tree; each operation refuses with a
    // code of its own.
    TMRVBTreeRecordPageIndex none(&t.Pages);
    EXPECT_MRV_CODE(none.AddRecord(0, 1, 1), 20118);
    EXPECT_MRV_CODE(none.DeleteRecord(0, 1, 0), 20110);
    EXPECT_MRV_CODE(none.GetFirstRecordPage(0, page), 20115);
    // A path without items names no entry. Every position-based call must refuse it instead of
    // reading a page.
    TMRVKeyPath empty;
    EXPECT_MRV_CODE(t.Index.GetPageNo(0, empty), 20103);
    EXPECT_MRV_CODE(t.Index.GetPageValue(0, empty), 20107);
    EXPECT_MRV_CODE(t.Index.SetPageValue(0, empty, 1), 20108);
    EXPECT_MRV_CODE(t.Index.GetNextPosition(0, empty), 20099);
    EXPECT_MRV_CODE(t.Index.GetPriorPosition(0, empty), 20101);
    t.Pages.ApplyChanges(0);
}

TEST(BTreePageIndex, NewRecordsGoToAPageWithRoomOnTheLastOrFirstLeaf) {
    TRecordPages t;
    Integer page = -1;
    EXPECT_FALSE(t.Index.FindPageForNewRecord(0, page));
    t.Index.AddRecord(0, 5, 10);
    t.Index.AddRecord(0, 6, 9);
    t.Index.AddRecord(0, 8, 10);
    TMRVKeyPath middle;
    ASSERT_TRUE(t.Index.FindPageForNewRecord(0, page, &middle));
    EXPECT_EQ(page, 6);
    EXPECT_EQ(t.Index.GetPageNo(0, middle), 6);
    t.Index.AddRecord(0, 6, 1);
    EXPECT_FALSE(t.Index.FindPageForNewRecord(0, page));

    // Hundreds of pages over several leaves: room only on a middle leaf is not offered.
    TRecordPages many;
    for (Integer p = 1; p <= 2000; ++p)
        many.Index.AddRecord(0, p, 10);
    // This leaves 9 records on page 1000, so it has room for one more, yet its entry lies on a
    // middle leaf and the search below passes it by.
    many.Index.DeleteRecord(0, 1000, 9);
    EXPECT_FALSE(many.Index.FindPageForNewRecord(0, page));
    many.Index.DeleteRecord(0, 2000, 9);
    many.Index.DeleteRecord(0, 1, 9);
    // The position found is the page's own entry, on the last leaf and on the first.
    TMRVKeyPath at;
    ASSERT_TRUE(many.Index.FindPageForNewRecord(0, page, &at));
    EXPECT_EQ(page, 2000);  // the newest page first
    EXPECT_EQ(many.Index.GetPageNo(0, at), 2000);
    // AddRecordAt adds one record at the position just found, without a new search: page 2000 goes
    // from 9 to 10 and is full, so the next search falls back to the first leaf and page 1.
    many.Index.AddRecordAt(0, at);
    EXPECT_EQ(many.Index.GetPageRecordCount(0, at), 10);
    ASSERT_TRUE(many.Index.FindPageForNewRecord(0, page, &at));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(many.Index.GetPageNo(0, at), 1);
    many.Index.AddRecordAt(0, at);
    EXPECT_FALSE(many.Index.FindPageForNewRecord(0, page));
    // The path still stands on page 1, which the previous call filled, so the limit holds for
    // position-based adds too.
    EXPECT_MRV_CODE(many.Index.AddRecordAt(0, at), 20106);
    many.Index.CheckIntegrity(0);
}

TEST(BTreePageIndex, RecordNumbersMapToPagesAndBack) {
    TRecordPages t;
    // Pages 10, 20, ... with 1..7 records: enough entries for a tree of several levels.
    Int64 total = 0;
    std::vector<std::pair<Integer, Integer>> pages;
    for (Integer i = 1; i <= 1500; ++i) {
        const Integer count = 1 + i % 7;
        t.Index.AddRecord(0, i * 10, count);
        pages.emplace_back(i * 10, count);
        total += count;
    }
    Integer page = -1, index = -1;
    // Record numbers start at 0 here, so the valid range is 0 to total - 1 and total itself is
    // refused with 20113.
    t.Index.GetRecordByRecNo(0, 0, page, index);
    EXPECT_EQ(page, 10);
    EXPECT_EQ(index, 0);
    EXPECT_MRV_CODE(t.Index.GetRecordByRecNo(0, total, page, index), 20113);
    // The first and the last record of every page, both ways.
    Int64 n = 0;
    for (const auto &[p, count] : pages) {
        // With n records on the pages before, record k of this page has number n + k. Page 10
        // holds 2 records, numbers 0 and 1; page 20 holds 3, so its first and last are 2 and 4.
        // For a page of one record both values of k are 0.
        for (Integer k : {0, count - 1}) {
            Integer gotPage, gotIndex;
            t.Index.GetRecordByRecNo(0, n + k, gotPage, gotIndex);
            ASSERT_EQ(gotPage, p);
            ASSERT_EQ(gotIndex, k);
            Int64 back = -1;
            t.Index.GetRecNoByRecord(0, p, k, back);
            ASSERT_EQ(back, n + k);
        }
        n += count;
    }
    Int64 dummy;
    // Page 15 falls between the entries 10 and 20; a page without an entry is an error, not a
    // number derived from its neighbour.
    EXPECT_MRV_CODE(t.Index.GetRecNoByRecord(0, 15, 0, dummy), 20114);

    t.Index.Validate(0, total);
    try {
        t.Index.Validate(0, total + 1);
        ADD_FAILURE() << "no exception";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20292);
        EXPECT_NE(e.Message().find("RecordPageIndex.RecordCount=" + std::to_string(total) +
                                   ", MostUpdated.RecordCount=" + std::to_string(total + 1)),
                  std::string::npos)
            << e.Message();
    }

    Integer next = -1, prior = -1;
    ASSERT_TRUE(t.Index.GetNextRecordPage(0, 10, next));
    EXPECT_EQ(next, 20);
    EXPECT_FALSE(t.Index.GetPriorRecordPage(0, 10, prior));
    ASSERT_TRUE(t.Index.GetPriorRecordPage(0, 15000, prior));
    EXPECT_EQ(prior, 14990);
    EXPECT_FALSE(t.Index.GetNextRecordPage(0, 15000, next));
    // Reaching either end gives false, but asking from a page that is not in the index raises an
    // error.
    EXPECT_MRV_CODE(t.Index.GetNextRecordPage(0, 11, next), 20104);
    EXPECT_MRV_CODE(t.Index.GetPriorRecordPage(0, 11, prior), 20105);
    t.Index.CheckIntegrity(0);
    t.Pages.ApplyChanges(0);
}

TEST(BTreePageIndex, BlobPagesCountAllocatedBytes) {
    TTestPageManager pages(4096);
    TMRVBTreeBlobPageIndex index(&pages);
    index.CreateIndex(0);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 3), -1);
    index.AddBlob(0, 1000, 3);
    index.AddBlob(0, 2000, 3);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 3), 3000);
    Integer page = -1;
    // 3000 + size must stay below the data size - 2 = 4094.
    EXPECT_TRUE(index.FindPageForNewBlob(0, 1093, page));
    EXPECT_EQ(page, 3);
    // 3000 + 1093 = 4093 is below 4094, while 3000 + 1094 = 4094 only equals it and is refused.
    // AddBlob keeps to the same limit as the search.
    EXPECT_FALSE(index.FindPageForNewBlob(0, 1094, page));
    EXPECT_MRV_CODE(index.AddBlob(0, 1094, 3), 20106);
    index.DeleteBlob(0, 1000, 3);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 3), 2000);
    // When the last allocated bytes go, the entry goes with them, so the answer is -1 (no entry)
    // and not 0.
    index.DeleteBlob(0, 2000, 3);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 3), -1);

    index.AddBlob(0, 10, 4);
    index.EmptyIndex(0);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 4), -1);
    // EmptyIndex removed the entries but left an index that can still be asked; DropIndex also
    // gives up the root, after which applying the changes leaves no stored page.
    index.DropIndex(0);
    EXPECT_EQ(index.GetRootPageNo(), -1);
    pages.ApplyChanges(0);
    EXPECT_TRUE(pages.Stored.empty());
}
