// Free-space maps: the first allocation, map-page protection, reuse, and shrinking in steps.
#include "Storagetestutil.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "Mrvdiskbytes.h"
#include "Mrverrorcodes.h"

namespace {
std::unique_ptr<TMRVDiskPageManager> HeaderOnly(const std::string &path) {
    auto pm = std::make_unique<TMRVDiskPageManager>();
    pm->CreateAndOpenDatabase(path, {}, 4096, 8);
    return pm;
}
Integer Allocate(TMRVDiskPageManager &pm) {
    TMRVPage *page = pm.AddPage(-2, ptTableRecord);
    const Integer no = page->PageNo;
    pm.PutPage(page);
    pm.ApplyChanges(-2);
    return no;
}
} // namespace

TEST_F(StorageTest, FirstAllocationBuildsTheMaps) {
    auto pm = HeaderOnly(Path("f.mrv"));
    TMRVDatabaseFreeSpaceManager &fsm = *pm->GetFreeSpaceManager();
    EXPECT_EQ(fsm.PagesPerPfsPage, 32448);
    EXPECT_EQ(fsm.PagesPerEamPage, 129792);
    EXPECT_TRUE(fsm.IsPagePfsOrEam(0));
    EXPECT_TRUE(fsm.IsPagePfsOrEam(1));
    EXPECT_TRUE(fsm.IsPagePfsOrEam(32448));
    EXPECT_TRUE(fsm.IsPagePfsOrEam(129793));
    EXPECT_FALSE(fsm.IsPagePfsOrEam(129794));

    EXPECT_EQ(Allocate(*pm), 2);
    EXPECT_EQ(pm->GetDbHeader()->PageCount, 6);
    EXPECT_EQ(pm->GetDatabaseFile()->GetSize(), 380 + 6 * 4096);
    const std::string b = ReadFileBytes(Path("f.mrv"));
    EXPECT_EQ(DiskGetU16(b.data() + 380 + 8), ptPFS);
    EXPECT_EQ(static_cast<Byte>(b[380 + 40]), 0x07);
    EXPECT_EQ(DiskGetU16(b.data() + 380 + 4096 + 8), ptEAM);
    EXPECT_EQ(b[380 + 4096 + 40] & 3, 1);

    EXPECT_MRV_ERROR(pm->GetPage(-2, 0, false, 255), 30434);
    EXPECT_MRV_ERROR(pm->GetPage(-2, 1, false, 255), 30434);
    try {
        fsm.SetPageUsage(2, true);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Page: 2 already used - Native error: 30425");
    }
    EXPECT_EQ(static_cast<Byte>(ReadFileBytes(Path("f.mrv"))[380 + 40]), 0x07) << "maps unchanged";
}

// The map pages are found by multiplying, not dividing: the same answers as the remainder gives, for
// the intervals of every page size and extent and for numbers at and around their multiples.
TEST(MultipleTest, AnswersAsTheRemainderDoes) {
    std::mt19937 random(20261217);
    std::vector<UInt64> divisors{
        1, 2, 3, 7, 8 * 984, 8 * 32728, 4 * 4056 * 8, UInt64(4) * 32728 * 65535, INT32_MAX};
    for (int i = 0; i < 200; ++i)
        divisors.push_back(1 + random() % INT32_MAX);
    for (UInt64 d : divisors) {
        const TMRVDatabaseFreeSpaceManager::TMultipleTest test(d);
        std::vector<Cardinal> numbers{0, 1, INT32_MAX, static_cast<Cardinal>(INT32_MAX - 1)};
        for (UInt64 k : {UInt64(1), UInt64(2), UInt64(3), INT32_MAX / d})
            for (Int64 near = -1; near <= 1; ++near)
                if (const Int64 n = Int64(k * d) + near; n >= 0 && n <= INT32_MAX)
                    numbers.push_back(static_cast<Cardinal>(n));
        for (int i = 0; i < 200; ++i)
            numbers.push_back(static_cast<Cardinal>(random() % (UInt64(INT32_MAX) + 1)));
        for (Cardinal n : numbers)
            ASSERT_EQ(test.Divides(n), n % d == 0) << n << " by " << d;
    }
}

TEST_F(StorageTest, ReleasedPagesAreReusedAndMapsRebuilt) {
    auto pm = HeaderOnly(Path("u.mrv"));
    EXPECT_EQ(Allocate(*pm), 2);
    EXPECT_EQ(Allocate(*pm), 3);
    EXPECT_EQ(Allocate(*pm), 4);
    pm->RemovePage(-2, 3);
    pm->ApplyChanges(-2);
    EXPECT_EQ(Allocate(*pm), 3) << "the lowest free page is reused";
    EXPECT_EQ(Allocate(*pm), 5);

    // Freeing everything leaves -1 and keeps the short file; the next allocation starts again at 2.
    for (Integer p : {2, 3, 4, 5})
        pm->RemovePage(-2, p);
    pm->ApplyChanges(-2);
    EXPECT_EQ(pm->GetDbHeader()->LastUsedPageNo, -1);
    EXPECT_EQ(pm->GetDbHeader()->PageCount, 6);
    EXPECT_EQ(Allocate(*pm), 2);
}

TEST_F(StorageTest, ReleaseShrinksTheFileInSteps) {
    auto pm = HeaderOnly(Path("s.mrv"));
    ASSERT_EQ(Allocate(*pm), 2);
    TMRVDatabaseFreeSpaceManager &fsm = *pm->GetFreeSpaceManager();
    ASSERT_TRUE(pm->LockDBHeader());
    fsm.ReReadPageCountVariables();
    pm->ExtendFile(994);
    fsm.TotalPageCount = pm->GetDbHeader()->PageCount;
    for (Integer p = 3; p <= 750; ++p)
        fsm.SetPageUsage(p, true);
    fsm.LastUsedPageNo = 750;
    fsm.ReWritePageCountVariables();
    ASSERT_TRUE(pm->UnlockDBHeader());
    ASSERT_EQ(pm->GetDbHeader()->PageCount, 1000);

    fsm.FreePage(750);
    EXPECT_EQ(pm->GetDbHeader()->LastUsedPageNo, 749);
    EXPECT_EQ(pm->GetDbHeader()->PageCount, 800) << "a tail of 250 loses two steps of 100";
    EXPECT_EQ(pm->GetDatabaseFile()->GetSize(), 380 + 800 * 4096);
    EXPECT_EQ(pm->GetHeaderLockCount(), 0);
}

// Freeing the last used page finds the one before it wherever the file ends inside a map byte: the
// page just below the freed one, in the same byte or bytes further down, and never a page past the
// file's end.
TEST_F(StorageTest, ReleaseOfTheLastUsedPageFindsTheOneBelowIt) {
    struct TCase {
        Integer Pages; // pages in the file
        Integer LastUsed;
        Integer Below; // the used page below it
    };
    for (const TCase c : {TCase{1000, 999, 998},
                          {1001, 1000, 999},
                          {1003, 1001, 1000},
                          {1008, 1007, 990},
                          {1009, 1000, 3},
                          {1016, 1015, 1008}}) {
        SCOPED_TRACE(c.Pages);
        auto pm = HeaderOnly(Path("t" + std::to_string(c.Pages) + ".mrv"));
        ASSERT_EQ(Allocate(*pm), 2);
        TMRVDatabaseFreeSpaceManager &fsm = *pm->GetFreeSpaceManager();
        ASSERT_TRUE(pm->LockDBHeader());
        fsm.ReReadPageCountVariables();
        pm->ExtendFile(c.Pages - pm->GetDbHeader()->PageCount);
        fsm.TotalPageCount = pm->GetDbHeader()->PageCount;
        ASSERT_EQ(fsm.TotalPageCount, c.Pages);
        for (Integer p = 3; p <= c.Below; ++p)
            fsm.SetPageUsage(p, true);
        fsm.SetPageUsage(c.LastUsed, true);
        fsm.LastUsedPageNo = c.LastUsed;
        fsm.ReWritePageCountVariables();
        ASSERT_TRUE(pm->UnlockDBHeader());

        fsm.FreePage(c.LastUsed);
        EXPECT_EQ(pm->GetDbHeader()->LastUsedPageNo, c.Below);
        fsm.FreePage(c.Below);
        EXPECT_EQ(pm->GetDbHeader()->LastUsedPageNo, c.Below == 3 ? 2 : c.Below - 1);
    }
}

// The lowest free page is found wherever its map bytes lie behind full ones: at the start, inside
// and at the end of a run of eight bytes of either map.
TEST_F(StorageTest, TheLowestFreePageIsFoundBehindFullMapBytes) {
    for (Integer free : {5, 67, 130, 263, 1000, 2047}) {
        SCOPED_TRACE(free);
        auto pm = HeaderOnly(Path("l" + std::to_string(free) + ".mrv"));
        ASSERT_EQ(Allocate(*pm), 2);
        TMRVDatabaseFreeSpaceManager &fsm = *pm->GetFreeSpaceManager();
        ASSERT_TRUE(pm->LockDBHeader());
        fsm.ReReadPageCountVariables();
        pm->ExtendFile(2100);
        fsm.TotalPageCount = pm->GetDbHeader()->PageCount;
        for (Integer p = 3; p < 2050; ++p)
            if (p != free)
                fsm.SetPageUsage(p, true);
        fsm.LastUsedPageNo = 2049;
        fsm.ReWritePageCountVariables();
        ASSERT_TRUE(pm->UnlockDBHeader());
        EXPECT_EQ(Allocate(*pm), free);
        EXPECT_EQ(Allocate(*pm), 2050) << "then the first page past the used ones";
    }
}

namespace {
void RealShortSleep(Cardinal) {
    usleep(200);
}
} // namespace

// Two processes allocating at once never hand out the same page: every allocation holds the
// header lock from reading the maps to writing them back.
TEST_F(StorageTest, ConcurrentAllocationsAcrossProcesses) {
    CreateDatabase("a.mrv").reset();
    MRVStorageSleep = RealShortSleep;
    MRVRetrySettings().LockTries = 20000;
    const std::string path = Path("a.mrv");
    auto allocateMany = [path](std::vector<Integer> &pages) {
        TMRVDiskPageManager pm;
        bool readOnly = false, repair = false, multiUser = true;
        pm.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
        for (int i = 0; i < 200; ++i) {
            TMRVPage *page = pm.AddPage(0, ptTableRecord);
            pages.push_back(page->PageNo);
            pm.PutPage(page);
            pm.ApplyChanges(0);
        }
    };
    const std::string listPath = Path("child.txt");
    ChildProcess child([&] {
        std::vector<Integer> pages;
        allocateMany(pages);
        std::string text;
        for (Integer p : pages)
            text += std::to_string(p) + "\n";
        WriteFileBytes(listPath, text);
        ChildSignalReadyAndWait();
        return 0;
    });
    std::vector<Integer> mine;
    allocateMany(mine);
    ASSERT_TRUE(child.WaitReady());
    EXPECT_EQ(child.Finish(), 0);
    std::set<Integer> all(mine.begin(), mine.end());
    std::istringstream in(ReadFileBytes(listPath));
    Integer p;
    int childCount = 0;
    while (in >> p) {
        EXPECT_TRUE(all.insert(p).second) << "page " << p << " handed out twice";
        ++childCount;
    }
    EXPECT_EQ(childCount, 200);
    auto pm = OpenDatabase("a.mrv", false);
    EXPECT_EQ(pm->GetDbHeader()->LastUsedPageNo, *all.rbegin());
    EXPECT_EQ(pm->GetDbHeader()->State, 2);
}

// The file's only writer owes the writes of the maps and page counts until a change is applied or
// cancelled: the file ends up with the bytes of the writes one by one (the state numbers of the map
// pages counted up once per owed write), releases and given-back pages included.
TEST_F(StorageTest, DeferredMapWritesLeaveTheBytesOfWritesOneByOne) {
    CreateDatabase("d.mrv").reset();
    std::filesystem::copy_file(Path("d.mrv"), Path("e.mrv"));
    Integer released = -1;
    for (const char *name : {"d.mrv", "e.mrv"}) {
        auto pm = OpenDatabase(name, false);
        const bool deferred = std::string(name) == "d.mrv";
        pm->SetSoleWriter(deferred);
        auto addPages = [&](int count, int fill) {
            for (int i = 0; i < count; ++i) {
                TMRVPage *page = pm->AddPage(-2, ptTableRecord);
                std::memset(page->GetPageData(), fill + i, 64);
                if (i == 3 && released < 0)
                    released = page->PageNo;
                pm->PutPage(page);
            }
        };
        addPages(30, 1);
        EXPECT_EQ(pm->GetFreeSpaceManager()->OwesHeaderWrite(), deferred);
        pm->ApplyChanges(-2);
        EXPECT_FALSE(pm->GetFreeSpaceManager()->OwesHeaderWrite()) << "nothing is owed after an apply";
        pm->RemovePage(-2, released);
        pm->ApplyChanges(-2);
        // A cancelled change gives its new pages back: what it owes is written at once.
        addPages(12, 100);
        pm->CancelChanges(-2);
        EXPECT_FALSE(pm->GetFreeSpaceManager()->OwesHeaderWrite());
        EXPECT_EQ(pm->GetHeaderLockCount(), 0);
        pm->SetSoleWriter(false);
    }
    std::string d = ReadFileBytes(Path("d.mrv")), e = ReadFileBytes(Path("e.mrv"));
    ASSERT_EQ(d.size(), e.size());
    // New pages get random state numbers: compare all but those of the pages after the maps.
    for (std::size_t at = 380 + 2 * 4096; at + 8 <= d.size(); at += 4096)
        for (std::size_t i = 4; i < 8; ++i)
            d[at + i] = e[at + i] = 0;
    EXPECT_EQ(d, e);
    EXPECT_EQ(d[42], DBStateClean);
}

// A page seen free is answered without a read only while the file is the manager's own: after
// seeded runs of allocations, writes, releases and given-back pages, every page answers as its header
// in the file says, on a file of the sole writer, one opened exclusively and a multi-user one (which
// notes nothing). A page the map calls free but that the file holds live is still refused at reuse.
TEST_F(StorageTest, PagesSeenFreeAnswerAsTheirHeadersInTheFile) {
    CreateDatabase("seen.mrv").reset();
    for (const char *mode : {"sole", "exclusive", "multi"}) {
        SCOPED_TRACE(mode);
        const std::string name = std::string(mode) + ".mrv";
        std::filesystem::copy_file(Path("seen.mrv"), Path(name));
        auto pm = OpenDatabase(name, std::string(mode) == "multi", std::string(mode) == "exclusive");
        if (std::string(mode) == "sole")
            pm->SetSoleWriter(true);
        const Integer s = pm->MultiUser ? 0 : -2;
        std::mt19937 random(20261217);
        std::vector<Integer> live;
        const auto everyPageAnswersAsTheFile = [&](int step) {
            const Integer end = pm->GetPagesInFile() + 3;
            for (Integer p = 0; p < end; ++p) {
                const bool fast = pm->HoldsLivePage(p);
                ASSERT_EQ(fast, pm->ReadsLivePage(p)) << "page " << p << " after step " << step;
            }
        };
        for (int step = 0; step < 120; ++step) {
            const unsigned what = random() % 4;
            if (what == 0 || live.empty()) {
                for (unsigned i = 0, n = 1 + random() % 12; i < n; ++i) {
                    TMRVPage *page = pm->AddPage(s, ptTableRecord);
                    std::memset(page->GetPageData(), static_cast<int>(random() % 255 + 1), 64);
                    live.push_back(page->PageNo);
                    pm->PutPage(page);
                }
                pm->ApplyChanges(s);
            } else if (what == 1) {
                for (unsigned i = 0, n = 1 + random() % 6; i < n; ++i)
                    pm->PutPage(pm->AddPage(s, ptTableRecord));
                pm->CancelChanges(s);
            } else if (what == 2) {
                for (unsigned i = 0, n = 1 + random() % 8; i < n && !live.empty(); ++i) {
                    const std::size_t at = random() % live.size();
                    pm->RemovePage(s, live[at]);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                }
                pm->ApplyChanges(s);
            } else {
                // A live page rewritten in place.
                TMRVPage *page = pm->GetPage(s, live[random() % live.size()], false, ptTableRecord);
                page->GetPageData()[0] ^= 0x5a;
                page->IsDirty = true;
                pm->PutPage(page);
                pm->ApplyChanges(s);
            }
            everyPageAnswersAsTheFile(step);
            if (HasFatalFailure())
                return;
        }
        // A free page that something wrote behind the maps' back is live in the file: its reuse is
        // refused though it was seen free.
        const Integer lastUsed = pm->GetDbHeader()->LastUsedPageNo;
        Integer freePage = -1;
        for (Integer p = 2; p < lastUsed && freePage < 0; ++p)
            if (!pm->GetFreeSpaceManager()->IsPagePfsOrEam(p) && !pm->HoldsLivePage(p) &&
                std::find(live.begin(), live.end(), p) == live.end())
                freePage = p;
        ASSERT_GE(freePage, 0);
        pm->WriteEmptyPage(freePage);
        EXPECT_TRUE(pm->HoldsLivePage(freePage));
        EXPECT_MRV_ERROR(pm->AddPage(s, ptTableRecord), MRVErrorLivePageCalledFree);
        pm->CancelChanges(s);
        if (std::string(mode) == "sole")
            pm->SetSoleWriter(false);
    }
}

// The repair's working copy (its maps made anew from the pages) hands out only pages beyond those it
// held, the pages of its last growth first, so it grows by a tenth only when they are used up; a page
// it releases stays in use and is never handed out again, and releasing a page its map calls free
// (a torn index may still lead there) changes nothing.
TEST_F(StorageTest, TheRepairsWorkingCopyGrowsInStepsAndGivesNothingBack) {
    auto pm = HeaderOnly(Path("f.mrv"));
    std::vector<Integer> held;
    for (int i = 0; i < 120; ++i)
        held.push_back(Allocate(*pm));
    for (int i = 0; i < 120; i += 3) {
        pm->RemovePage(-2, held[i]);
        pm->ApplyChanges(-2);
    }
    TMRVDatabaseFreeSpaceManager &fsm = *pm->GetFreeSpaceManager();
    const Integer pagesBefore = pm->GetDbHeader()->PageCount;
    fsm.RebuildFromPages();

    std::set<Integer> handedOut;
    for (int i = 0; i < 400; ++i) {
        const Integer page = Allocate(*pm);
        EXPECT_GE(page, pagesBefore) << "a page the working copy held is handed out again";
        EXPECT_TRUE(handedOut.insert(page).second) << page;
        if (i % 5 == 0) {
            pm->RemovePage(-2, page);
            pm->ApplyChanges(-2);
            EXPECT_TRUE(fsm.GetPageUsageFromPFS(page)) << "a released page stays in use";
        }
    }
    EXPECT_LE(pm->GetDbHeader()->PageCount, (pagesBefore + 400) * 11 / 10 + 8);
    EXPECT_EQ(pm->GetDatabaseFile()->GetSize(), 380 + Int64(pm->GetDbHeader()->PageCount) * 4096);

    pm->RemovePage(-2, held[0]); // free since before the rebuild
    EXPECT_NO_THROW(pm->ApplyChanges(-2));
}
