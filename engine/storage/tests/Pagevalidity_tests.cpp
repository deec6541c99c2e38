// Validity of cached pages between processes: state-number synchronisation and the table-state
// book that lets a session trust a page it validated under the same table state.
#include "Storagetestutil.h"

namespace {

// The first data byte of a page, read by session 0 under a shared lock of the table, whose counters
// show the table state given.
Byte ReadUnderTableLock(TMRVDiskPageManager &pm, Integer no, Integer tableID, Integer state) {
    TMRVDiskTablePagesCacheManager &book = *pm.TablePagesCacheManager;
    book.TableIsSLocked(0, tableID);
    book.SetIsMostUpdatedLoaded(0, tableID, state);
    book.BeginWorkWithTable(0, tableID);
    TMRVPage *page = pm.GetPage(0, no, true, ptTableRecord);
    const Byte b = page->GetPageData()[0];
    pm.PutPage(page);
    book.EndWorkWithTable(0, tableID);
    book.TableIsSUnlocked(0, tableID);
    return b;
}

// The same for table 77, whose state moves with every apply to it: here the counter stands in for it.
Byte ReadUnderTableLock(TMRVDiskPageManager &pm, Integer no) {
    return ReadUnderTableLock(pm, no, 77, pm.ReadChangeCounter());
}

// Another process writes value as the first data byte of the page: as a change it applies (the
// header's change counter moves), or else straight into the file with a new state number, as no
// writer does (the counter stands), to show whether the page is compared with the file.
int WriteInChild(const std::string &path, Integer pageNo, Byte value, bool apply) {
    return RunInChild([&] {
        TMRVDiskPageManager other;
        bool readOnly = false, repair = false, multiUser = true;
        other.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
        if (!apply) {
            const Byte state[4] = {0x66, 0x66, 0, 0};
            other.DatabaseFile->WriteBuffer(state, other.GetPageOffset(pageNo) + 4, 4, 0);
            other.DatabaseFile->WriteBuffer(&value, other.GetPageOffset(pageNo) + TMRVDiskPageHeader::Size, 1,
                                            0);
            return 0;
        }
        TMRVPage *page = other.GetPage(0, pageNo, true, ptTableRecord);
        page->GetPageData()[0] = value;
        page->IsDirty = true;
        other.PutPage(page);
        other.ApplyChanges(0);
        return 0;
    });
}

} // namespace

TEST(PageValidity, TableStateBook) {
    TMRVDiskTablePagesCacheManager book;
    book.TableIsSLocked(1, 10);
    book.TableIsSLocked(1, 10);
    book.SetIsMostUpdatedLoaded(1, 10, 5);
    book.SetIsMostUpdatedLoaded(1, 10, 6);
    book.TableIsSUnlocked(1, 10);
    TMRVDTPCTableInfo *info = book.GetSessionInfo(1)->GetTableInfo(10);
    EXPECT_TRUE(info->IsTableLockedFromModification());
    EXPECT_EQ(info->TableState, 5) << "a loaded state is kept";
    book.TableIsSUnlocked(1, 10);
    EXPECT_FALSE(info->IsTableLockedFromModification());
    EXPECT_FALSE(info->GetIsMostUpdatedLoaded());
    EXPECT_EQ(info->TableState, -1);

    EXPECT_EQ(book.GetLockedWorkTable(1), nullptr) << "no table worked on";
    book.TableIsRWLocked(1, 10);
    book.SetIsMostUpdatedLoaded(1, 10, 8);
    book.BeginWorkWithTable(1, 11);
    book.BeginWorkWithTable(1, 10);
    TMRVDTPCTableInfo *worked = book.GetLockedWorkTable(1);
    ASSERT_NE(worked, nullptr);
    EXPECT_TRUE(worked->GetIsMostUpdatedLoaded());
    EXPECT_EQ(worked->TableState, 8);
    book.EndWorkWithTable(1, 10);
    EXPECT_EQ(book.GetLockedWorkTable(1), nullptr) << "table 11 is not locked";
    book.BeginWorkWithTable(1, 10);
    book.BeginWorkWithTable(1, 11);
    book.BeginWorkWithTable(1, 10);
    book.EndWorkWithTable(1, 10);
    EXPECT_EQ(book.GetSessionInfo(1)->WorkTables, (std::vector<Integer>{11, 10, 11}))
        << "the latest work with a table ends";
    EXPECT_EQ(book.GetSessionInfo(-2), book.Sessions[0].get()) << "session -2 is entry 0";
    EXPECT_EQ(book.GetSessionInfo(1), book.Sessions[3].get());
}

// An open's reads of another table's definitions while the session works on a locked table: that
// table vouches for none of them inside the scope; a table locked and worked on inside it vouches for
// its own reads again; after the scope the outer work goes on.
TEST(PageValidity, ReadsOfNoWorkTableAreVouchedForByNoTable) {
    TMRVDiskTablePagesCacheManager book;
    book.TableIsRWLocked(1, 10, true);
    ASSERT_NE(book.GetLockedWorkTable(1), nullptr);
    {
        TMRVReadsOfNoWorkTable reads(&book, 1);
        EXPECT_EQ(book.GetLockedWorkTable(1), nullptr) << "table 10's lock vouched for another table's read";
        book.TableIsSLocked(1, 12);
        {
            TMRVLockedTableWork own(&book, 1, 12);
            ASSERT_NE(book.GetLockedWorkTable(1), nullptr);
            EXPECT_EQ(book.GetLockedWorkTable(1)->TableID, 12);
        }
        EXPECT_EQ(book.GetLockedWorkTable(1), nullptr);
        book.TableIsSUnlocked(1, 12);
    }
    ASSERT_NE(book.GetLockedWorkTable(1), nullptr);
    EXPECT_EQ(book.GetLockedWorkTable(1)->TableID, 10);
    TMRVReadsOfNoWorkTable noCache(nullptr, 1);
    EXPECT_NE(book.GetLockedWorkTable(1), nullptr) << "a single-user file has no notes to set aside";
    book.TableIsRWUnlocked(1, 10, true);
}

TEST(PageValidity, PagesComparedUnderALockAreForgottenWithIt) {
    TMRVDiskTablePagesCacheManager book;
    TMRVDTPCTableInfo *info = book.GetSessionInfo(1)->GetTableInfo(10);
    info->NotePageSyncedUnderLock(4);
    EXPECT_FALSE(info->WasPageSyncedUnderLock(4)) << "nothing is noted without a lock";
    book.TableIsSLocked(1, 10);
    info->NotePageSyncedUnderLock(4);
    EXPECT_TRUE(info->WasPageSyncedUnderLock(4));
    EXPECT_FALSE(info->WasPageSyncedUnderLock(5));
    book.TableIsRWLocked(1, 10);
    book.TableIsSUnlocked(1, 10);
    EXPECT_TRUE(info->WasPageSyncedUnderLock(4)) << "the write lock still keeps other writers out";
    book.TableIsRWUnlocked(1, 10);
    book.TableIsSLocked(1, 10);
    EXPECT_FALSE(info->WasPageSyncedUnderLock(4)) << "a new lock compares the page again";
    book.TableIsSUnlocked(1, 10);
}

TEST_F(StorageTest, SharedPagesFollowOtherProcessesChanges) {
    Integer pageNo;
    {
        auto pm = CreateDatabase("v.mrv");
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        pageNo = page->PageNo;
        pm->PutPage(page);
        pm->ApplyChanges(-2);
    }
    auto pm = OpenDatabase("v.mrv", true);
    auto readByte = [&](bool synchronize) {
        TMRVPage *page = pm->GetPage(0, pageNo, synchronize, ptTableRecord);
        const Byte b = page->GetPageData()[0];
        pm->PutPage(page);
        return b;
    };
    const std::string path = Path("v.mrv");
    auto writeInChild = [&](Byte value) {
        return RunInChild([&] {
            TMRVDiskPageManager other;
            bool readOnly = false, repair = false, multiUser = true;
            other.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
            TMRVPage *page = other.GetPage(0, pageNo, true, ptTableRecord);
            page->GetPageData()[0] = value;
            page->IsDirty = true;
            other.PutPage(page);
            other.ApplyChanges(0);
            return 0;
        });
    };
    EXPECT_EQ(readByte(true), 0);
    ASSERT_EQ(writeInChild(0x21), 0);
    EXPECT_EQ(readByte(false), 0) << "without synchronisation the cached copy is used";
    EXPECT_EQ(readByte(true), 0x21);

    // Validated under a locked table state, the page is trusted without a disk check.
    TMRVDiskTablePagesCacheManager &book = *pm->TablePagesCacheManager;
    book.TableIsSLocked(0, 77);
    book.SetIsMostUpdatedLoaded(0, 77, 3);
    book.BeginWorkWithTable(0, 77);
    pm->SharedPages.Delete(pageNo);
    EXPECT_EQ(readByte(true), 0x21);
    ASSERT_EQ(writeInChild(0x22), 0);
    EXPECT_EQ(readByte(true), 0x21) << "trusted under the same table state";
    book.EndWorkWithTable(0, 77);
    EXPECT_EQ(readByte(true), 0x22);
    book.TableIsSUnlocked(0, 77);

    // Locked but before the counters are loaded: the page is compared with the file once under the
    // lock (the child stands for a writer the lock would keep out), and again under the next lock.
    book.TableIsSLocked(0, 77);
    book.BeginWorkWithTable(0, 77);
    EXPECT_EQ(readByte(true), 0x22);
    ASSERT_EQ(writeInChild(0x23), 0);
    EXPECT_EQ(readByte(true), 0x22) << "compared once under the lock";
    book.EndWorkWithTable(0, 77);
    book.TableIsSUnlocked(0, 77);
    book.TableIsSLocked(0, 77);
    book.BeginWorkWithTable(0, 77);
    EXPECT_EQ(readByte(true), 0x23) << "the next lock compares it again";
    book.EndWorkWithTable(0, 77);
    book.TableIsSUnlocked(0, 77);
}

// The notes of a locked period outlive the lock while the header's change counter stands: another
// process's apply moves it (the page is compared again), bytes written elsewhere in the file without
// an apply do not (the notes and the cached page are kept), and the session's own apply carries the
// notes over to the counter it leaves.
TEST_F(StorageTest, PageNotesOutliveTheLockWhileTheChangeCounterStands) {
    Integer pageNo, otherPageNo;
    {
        auto pm = CreateDatabase("c.mrv");
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        pageNo = page->PageNo;
        pm->PutPage(page);
        TMRVPage *other = pm->AddPage(-2, ptTableRecord);
        otherPageNo = other->PageNo;
        pm->PutPage(other);
        pm->ApplyChanges(-2);
    }
    auto pm = OpenDatabase("c.mrv", true);
    TMRVDiskTablePagesCacheManager &book = *pm->TablePagesCacheManager;
    TMRVDTPCTableInfo *info = book.GetSessionInfo(0)->GetTableInfo(77);
    auto readUnderLock = [&](Integer no) { return ReadUnderTableLock(*pm, no); };
    const std::string path = Path("c.mrv");
    auto applyInChild = [&](Integer no, Byte value) {
        return RunInChild([&] {
            TMRVDiskPageManager other;
            bool readOnly = false, repair = false, multiUser = true;
            other.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
            TMRVPage *page = other.GetPage(0, no, true, ptTableRecord);
            page->GetPageData()[0] = value;
            page->IsDirty = true;
            other.PutPage(page);
            other.ApplyChanges(0);
            return 0;
        });
    };

    EXPECT_EQ(readUnderLock(pageNo), 0);
    const Integer counter = pm->ReadChangeCounter();
    ASSERT_GE(counter, 0);
    EXPECT_EQ(info->ChangeCounter, counter);
    EXPECT_TRUE(info->GetIsMostUpdatedLoaded()) << "the notes stay after the lock";

    ASSERT_EQ(applyInChild(pageNo, 0x31), 0);
    EXPECT_NE(pm->ReadChangeCounter(), counter);
    EXPECT_EQ(readUnderLock(pageNo), 0x31) << "another process applied: the page is compared again";

    // Bytes written elsewhere without an apply (the state number of another page) leave the counter.
    ASSERT_EQ(RunInChild([&] {
                  TMRVDiskPageManager other;
                  bool readOnly = false, repair = false, multiUser = true;
                  other.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
                  const Byte state[4] = {0x55, 0, 0, 0};
                  other.DatabaseFile->WriteBuffer(state, other.GetPageOffset(otherPageNo) + 4, 4, 0);
                  return 0;
              }),
              0);
    const Integer noted = info->ChangeCounter;
    EXPECT_EQ(pm->ReadChangeCounter(), noted);
    book.TableIsSLocked(0, 77);
    EXPECT_TRUE(info->GetIsMostUpdatedLoaded()) << "the counter stands: the notes hold";
    book.TableIsSUnlocked(0, 77);
    EXPECT_EQ(readUnderLock(pageNo), 0x31);

    // The session's own apply under the lock: the notes follow the counter it leaves.
    book.TableIsRWLocked(0, 77);
    book.BeginWorkWithTable(0, 77);
    TMRVPage *page = pm->GetPage(0, pageNo, true, ptTableRecord);
    page->GetPageData()[0] = 0x32;
    page->IsDirty = true;
    pm->PutPage(page);
    pm->ApplyChanges(0);
    book.EndWorkWithTable(0, 77);
    book.TableIsRWUnlocked(0, 77);
    EXPECT_EQ(info->ChangeCounter, pm->ReadChangeCounter());
    EXPECT_NE(info->ChangeCounter, noted);
    EXPECT_EQ(readUnderLock(pageNo), 0x32);
    ASSERT_EQ(applyInChild(pageNo, 0x33), 0);
    EXPECT_EQ(readUnderLock(pageNo), 0x33) << "and another process's apply after it still shows";
}

// The pages a session writes under a post's write lock are what the file holds: after its own apply
// they are trusted like pages it compared with the file, new pages included, until another process
// applies a change. The child's raw write of a page (state number and data, no apply) shows that
// the trusted page is not looked at; its apply afterwards shows that it is looked at again.
TEST_F(StorageTest, PagesWrittenByTheSessionAreTrustedUntilAnotherProcessApplies) {
    Integer oldPageNo;
    {
        auto pm = CreateDatabase("w.mrv");
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        oldPageNo = page->PageNo;
        pm->PutPage(page);
        pm->ApplyChanges(-2);
    }
    auto pm = OpenDatabase("w.mrv", true);
    TMRVDiskTablePagesCacheManager &book = *pm->TablePagesCacheManager;
    auto readUnderLock = [&](Integer no) { return ReadUnderTableLock(*pm, no); };
    // A post: the write lock makes the table the one worked on; one page changed, one added.
    book.TableIsRWLocked(0, 77, true);
    book.SetIsMostUpdatedLoaded(0, 77, pm->ReadChangeCounter());
    TMRVPage *changed = pm->GetPage(0, oldPageNo, true, ptTableRecord);
    changed->GetPageData()[0] = 0x41;
    changed->IsDirty = true;
    pm->PutPage(changed);
    TMRVPage *added = pm->AddPage(0, ptTableRecord);
    const Integer newPageNo = added->PageNo;
    added->GetPageData()[0] = 0x42;
    pm->PutPage(added);
    pm->ApplyChanges(0);
    book.TableIsRWUnlocked(0, 77, true);
    EXPECT_TRUE(book.GetSessionInfo(0)->WorkTables.empty()) << "the work ends with the write lock";

    const std::string path = Path("w.mrv");
    auto inChild = [&](bool apply, Byte value) {
        return RunInChild([&] {
            TMRVDiskPageManager other;
            bool readOnly = false, repair = false, multiUser = true;
            other.OpenDatabase(path, {}, readOnly, repair, false, multiUser);
            for (Integer no : {oldPageNo, newPageNo}) {
                if (!apply) {
                    Byte bytes[4] = {0x66, 0x66, 0, 0};
                    other.DatabaseFile->WriteBuffer(bytes, other.GetPageOffset(no) + 4, 4, 0);
                    other.DatabaseFile->WriteBuffer(&value,
                                                    other.GetPageOffset(no) + TMRVDiskPageHeader::Size, 1, 0);
                    continue;
                }
                TMRVPage *page = other.GetPage(0, no, true, ptTableRecord);
                page->GetPageData()[0] = value;
                page->IsDirty = true;
                other.PutPage(page);
            }
            if (apply)
                other.ApplyChanges(0);
            return 0;
        });
    };
    ASSERT_EQ(inChild(false, 0x50), 0);
    EXPECT_EQ(readUnderLock(oldPageNo), 0x41) << "the changed page is trusted";
    EXPECT_EQ(readUnderLock(newPageNo), 0x42) << "the added page is trusted";
    ASSERT_EQ(inChild(true, 0x51), 0);
    EXPECT_EQ(readUnderLock(oldPageNo), 0x51) << "another process applied: the page is read again";
    EXPECT_EQ(readUnderLock(newPageNo), 0x51);
}

// A page's stamp counts for the table and the period of notes it was made under only. The same table
// state does not vouch for it under another table (one dropped and made anew takes the old one's
// pages) nor after another process applied a change (a table emptied and filled again to as many
// changes as before).
TEST_F(StorageTest, APageStampCountsOnlyForItsTableAndNotesPeriod) {
    Integer pageNo;
    {
        auto pm = CreateDatabase("p.mrv");
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        pageNo = page->PageNo;
        pm->PutPage(page);
        pm->ApplyChanges(-2);
    }
    auto pm = OpenDatabase("p.mrv", true);
    const std::string path = Path("p.mrv");
    EXPECT_EQ(ReadUnderTableLock(*pm, pageNo, 77, 3), 0);
    ASSERT_EQ(WriteInChild(path, pageNo, 0x61, false), 0);
    EXPECT_EQ(ReadUnderTableLock(*pm, pageNo, 77, 3), 0) << "trusted for its table in the same period";
    EXPECT_EQ(ReadUnderTableLock(*pm, pageNo, 78, 3), 0x61) << "another table at the same state";
    EXPECT_EQ(ReadUnderTableLock(*pm, pageNo, 77, 3), 0x61);
    ASSERT_EQ(WriteInChild(path, pageNo, 0x62, true), 0);
    EXPECT_EQ(ReadUnderTableLock(*pm, pageNo, 77, 3), 0x62) << "the same state after another process applied";
}

// A session's apply vouches for the pages it wrote only when they are the one table's it holds the
// write lock on: a table the session also changed without that lock (emptied in a transaction) has
// its pages among them, so none is trusted and the next read compares the new page with the file.
TEST_F(StorageTest, OwnWrittenPagesAreTrustedOnlyWhenOneTableChanged) {
    const struct {
        std::vector<Integer> Changed;
        bool Trusted;
    } cases[] = {{{77}, true}, {{77, 78}, false}, {{78}, false}};
    Integer fileNo = 0;
    for (const auto &c : cases) {
        const std::string name = "o" + std::to_string(fileNo++) + ".mrv";
        CreateDatabase(name).reset();
        auto pm = OpenDatabase(name, true);
        TMRVDiskTablePagesCacheManager &book = *pm->TablePagesCacheManager;
        book.TableIsRWLocked(0, 77, true);
        book.SetIsMostUpdatedLoaded(0, 77, pm->ReadChangeCounter());
        for (Integer tableID : c.Changed)
            book.NoteTableChanged(0, tableID);
        TMRVPage *added = pm->AddPage(0, ptTableRecord);
        const Integer pageNo = added->PageNo;
        added->GetPageData()[0] = 0x42;
        pm->PutPage(added);
        pm->ApplyChanges(0);
        book.TableIsRWUnlocked(0, 77, true);
        EXPECT_TRUE(book.GetSessionInfo(0)->ChangedTables.empty()) << "an apply forgets them";
        ASSERT_EQ(WriteInChild(Path(name), pageNo, 0x50, false), 0);
        EXPECT_EQ(ReadUnderTableLock(*pm, pageNo), c.Trusted ? 0x42 : 0x50) << c.Changed.size();
    }
}
