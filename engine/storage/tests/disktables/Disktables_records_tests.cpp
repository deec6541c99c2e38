// Disk tables against real files: create, insert, navigate, update, delete, close and reopen; the
// record page layout byte by byte; slot reuse, page removal and free-space reuse.
#include "Disktablestestutil.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Mrvbtree_recordindex.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_records_page.h"

namespace {
// An index on one field, keeping 4 bytes of its key.
std::unique_ptr<TMRVIndexDef> IndexOn(const AnsiString &name, const AnsiString &field, bool unique) {
    auto def = std::make_unique<TMRVIndexDef>();
    def->Name = name;
    def->Unique = unique;
    def->SetColumnCount(1);
    def->GetIndexColumn(0)->FieldName = field;
    def->GetIndexColumn(0)->MaxIndexedSize = 4;
    return def;
}

class RecordsTest : public DiskTableTest {
protected:
    // Three text fields and one integer, as the program's tables are made.
    void MakeTable(TDiskTestSession &session, const AnsiString &name = "T") {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 30);
        AddTextField(fields, "cim", 60);
        AddTextField(fields, "nyomtatva", 1);
        AddIntField(fields, "sorszam");
        CreateTestTable(session, name, fields);
    }
    // A table whose disk record is exactly 100 bytes (one char(98) field: null byte + 99).
    void MakeHundredByteTable(TDiskTestSession &session) {
        TMRVFieldDefs fields;
        AddField(fields, "A", aftChar, 98);
        CreateTestTable(session, "T", fields);
    }
    std::string PageBytes(const std::string &file, Integer pageNo, TMRVDiskPageManager *pm) {
        const std::string bytes = ReadFileBytes(file);
        return bytes.substr(static_cast<std::size_t>(pm->GetPageOffset(pageNo)), pm->PageSize);
    }
};
} // namespace

TEST_F(RecordsTest, CreateInsertNavigateAndReopenIntact) {
    auto data = NewDatabase("a.mrv");
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (Integer i = 0; i < 150; ++i) {
            cursor.NewRecord();
            cursor.SetText("nev", "Név " + std::to_string(i));
            cursor.SetText("cim", "Cím");
            cursor.SetInt("sorszam", i);
            ASSERT_TRUE(cursor.Post(true)) << i;
        }
        EXPECT_EQ(cursor.GetRecordCount(), 150);
        // Backward from the end.
        cursor.InternalLast();
        Integer expected = 149;
        while (cursor.Prior())
            EXPECT_EQ(cursor.GetInt("sorszam"), expected--);
        EXPECT_EQ(expected, -1);
    }
    EXPECT_FALSE(data->IsOpen()) << "the last session closes the file";
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 150);
    std::vector<AnsiString> names = cursor.Column("nev");
    ASSERT_EQ(names.size(), 150u);
    for (Integer i = 0; i < 150; ++i)
        EXPECT_EQ(names[static_cast<std::size_t>(i)], "Név " + std::to_string(i));
    EXPECT_TRUE(cursor.IsNull("nyomtatva"));
    // Record numbers in physical order.
    cursor.SetRecNo(41);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.GetInt("sorszam"), 40);
    EXPECT_EQ(cursor.GetRecNo(), 41);
    cursor.SetRecNo(1000);
    EXPECT_EQ(cursor.GetRecNo(), 150) << "beyond the count: the last record";
}

// A single-user post takes the header lock once for its page allocations and its apply together;
// after every post nothing stays locked and the file is clean, also when the post allocated pages.
TEST_F(RecordsTest, PostsLeaveTheHeaderUnlockedAndClean) {
    auto data = NewDatabase("h.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    const Integer pagesBefore = pm->GetDbHeader()->PageCount;
    for (Integer i = 0; i < 200; ++i) {
        cursor.NewRecord();
        cursor.SetText("A", "sor " + std::to_string(i));
        ASSERT_TRUE(cursor.Post(true)) << i;
        ASSERT_EQ(pm->GetHeaderLockCount(), 0) << i;
        ASSERT_EQ(pm->GetDatabaseFile()->GetHeldLocks().count(pm->LockedBytesOffset +
                                                              TMRVLockedBytes::DBHeaderByte),
                  0u)
            << i;
    }
    EXPECT_GT(pm->GetDbHeader()->PageCount, pagesBefore) << "the posts allocated pages";
    const std::string bytes = ReadFileBytes(Path("h.mrv"));
    EXPECT_EQ(bytes[42], DBStateClean);
    EXPECT_EQ(DiskGetI32(bytes.data() + 30), pm->GetDbHeader()->PageCount);
    EXPECT_EQ(cursor.GetRecordCount(), 200);
}

TEST_F(RecordsTest, UpdateAndDeleteKeepTheRest) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (const char *name : {"a", "b", "c", "d"})
        ASSERT_TRUE(cursor.Append({name}));
    cursor.First();
    ASSERT_TRUE(cursor.Next());
    ASSERT_TRUE(cursor.Next());
    cursor.InternalEdit();
    cursor.SetText("nev", "B2");
    ASSERT_TRUE(cursor.Post(false));
    EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"a", "B2", "c", "d"}));
    cursor.SetRecNo(3);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_TRUE(cursor.Remove());
    EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"a", "B2", "d"}));
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    // A record that is gone: update and delete answer false and change nothing.
    cursor.SetRecNo(1);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    const TMRVPageItemID first = cursor.CurrentRecordID;
    ASSERT_TRUE(cursor.Remove());
    const Integer state = cursor.Disk()->RecordManager->TableState;
    cursor.CurrentRecordID = first;
    EXPECT_FALSE(cursor.Post(false));
    EXPECT_FALSE(cursor.Remove());
    EXPECT_EQ(cursor.Disk()->RecordManager->TableState, state);
    EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"B2", "d"}));
}

// A batch of updates and deletes saves the table's counters with its changes: a reopen finds the
// count and the state the batch left; a cancelled batch leaves them as they were before it.
TEST_F(RecordsTest, ABatchOfUpdatesAndDeletesKeepsTheCountersOfItsEnd) {
    auto data = NewDatabase("b.mrv");
    Integer state = -1;
    for (bool cancel : {false, true}) {
        {
            TDiskTestSession session(data.get());
            session.SetConnected(true);
            if (!cancel)
                MakeTable(session);
            TDiskTestCursor cursor(&session);
            cursor.Open();
            for (Integer i = 0; !cancel && i < 10; ++i)
                ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
            cursor.BeginBatchUpdate();
            for (Integer recNo : {2, 4, 6}) {
                cursor.SetRecNo(recNo);
                ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
                cursor.InternalEdit();
                cursor.SetText("cim", "changed");
                ASSERT_TRUE(cursor.Post(false)) << recNo;
            }
            for (Integer removed = 0; removed < 4; ++removed) {
                cursor.SetRecNo(1);
                ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
                ASSERT_TRUE(cursor.Remove()) << removed;
            }
            if (cancel) {
                cursor.CancelBatchUpdate();
                continue;
            }
            cursor.EndBatchUpdate();
            state = cursor.Disk()->RecordManager->TableState;
        }
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        EXPECT_EQ(cursor.GetRecordCount(), 6) << cancel;
        EXPECT_EQ(cursor.Disk()->RecordManager->TableState, state) << cancel;
        EXPECT_EQ(cursor.Column("nev"), (std::vector<AnsiString>{"r4", "r5", "r6", "r7", "r8", "r9"}))
            << cancel;
        EXPECT_EQ(cursor.Column("cim")[1], "changed") << cancel;
        cursor.Disk()->ValidateRecordPageIndex(&cursor);
    }
}

TEST_F(RecordsTest, CursorPositionAfterDelete) {
    struct Case {
        Integer Table;   // records in the table (named 1..n)
        Integer Deleted; // record number deleted
        const char *On;  // where the cursor stands afterwards ("" = before the first)
    };
    const Case cases[] = {{3, 2, "3"}, {3, 3, "2"}, {1, 1, ""}};
    Integer n = 0;
    for (const Case &c : cases) {
        auto data = NewDatabase("d" + std::to_string(n++) + ".mrv");
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (Integer i = 1; i <= c.Table; ++i)
            ASSERT_TRUE(cursor.Append({std::to_string(i)}));
        cursor.SetRecNo(c.Deleted);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_TRUE(cursor.Remove());
        if (*c.On == '\0') {
            EXPECT_TRUE(cursor.IsBOF);
            EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
        } else {
            EXPECT_FALSE(cursor.IsBOF || cursor.IsEOF);
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            EXPECT_EQ(cursor.GetText("nev"), c.On) << "deleted " << c.Deleted;
        }
    }
}

// A delete by record ID, as a statement deletes the rows it found, and the hints a statement turns on
// (index leaves, the record page index's entry) leave the file byte for byte as the cursor's delete
// of the same rows in the same order from the same file without them: rows of a key many rows share
// in that key's order, a unique key scattered over them, BLOBs or none, record pages and index leaves
// that empty and merge. A record that is gone is refused.
TEST_F(RecordsTest, DeleteByIDChangesTheFileAsTheCursorsDelete) {
    constexpr Integer Rows = 2000, Groups = 40, DeletedGroups = 25;
    for (bool blobs : {false, true}) {
        const std::string name = blobs ? "b" : "p";
        {
            auto data = NewDatabase(name + ".mrv");
            TDiskTestSession session(data.get());
            session.SetConnected(true);
            TMRVFieldDefs fields;
            TMRVIndexDefs indexes;
            AddIntField(fields, "kulcs");
            AddIntField(fields, "csoport");
            AddTextField(fields, "nev", 20);
            if (blobs)
                AddBlobField(fields, "adat");
            indexes.Add(IndexOn("kulcs_idx", "kulcs", true));
            indexes.Add(IndexOn("csoport_idx", "csoport", false));
            CreateTestTable(session, "T", fields, &indexes);
            TDiskTestCursor cursor(&session);
            cursor.Open();
            cursor.BeginBatchUpdate();
            for (Integer i = 0; i < Rows; ++i) {
                cursor.NewRecord();
                cursor.SetInt("kulcs", i * 7919 % Rows);
                cursor.SetInt("csoport", i % Groups);
                cursor.SetText("nev", "n" + std::to_string(i));
                if (blobs && i % 3 == 0)
                    cursor.WriteBlob("adat", std::string(static_cast<std::size_t>(50 + i % 700),
                                                         static_cast<char>('a' + i % 26)));
                ASSERT_TRUE(cursor.Post(true)) << i;
            }
            cursor.EndBatchUpdate();
        }
        const std::string start = ReadFileBytes(Path(name + ".mrv"));
        ASSERT_FALSE(start.empty());
        std::string after[3];
        for (int way = 0; way < 3; ++way) {
            const bool hints = way > 0, byID = way == 2;
            const std::string file = name + std::to_string(way) + ".mrv";
            std::filesystem::copy_file(Path(name + ".mrv"), Path(file));
            auto data = NewDatabase(file, false);
            {
                TDiskTestSession session(data.get());
                session.SetConnected(true);
                TDiskTestCursor cursor(&session);
                cursor.Open();
                // The rows of the first groups, group by group, as a range of the group index gives them.
                std::vector<std::pair<Integer, TMRVPageItemID>> doomed;
                cursor.InternalFirst();
                while (cursor.GetRecordBuffer(grmNext) == grrOK)
                    if (cursor.GetInt("csoport") < DeletedGroups)
                        doomed.push_back({cursor.GetInt("csoport"), cursor.CurrentRecordID});
                std::stable_sort(doomed.begin(), doomed.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                ASSERT_EQ(doomed.size(), static_cast<std::size_t>(Rows / Groups * DeletedGroups));
                cursor.BeginBatchUpdate();
                cursor.Disk()->SetIndexLeafHints(hints);
                for (const auto &[group, id] : doomed) {
                    if (byID) {
                        ASSERT_TRUE(cursor.Disk()->DeleteRecordByID(&cursor, id)) << group;
                    } else {
                        cursor.CurrentRecordID = id;
                        cursor.IsBOF = cursor.IsEOF = false;
                        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
                        ASSERT_TRUE(cursor.Remove()) << group;
                    }
                }
                if (byID) {
                    EXPECT_FALSE(cursor.Disk()->DeleteRecordByID(&cursor, doomed.front().second));
                }
                cursor.Disk()->SetIndexLeafHints(false);
                cursor.EndBatchUpdate();
                EXPECT_EQ(cursor.GetRecordCount(), Rows / Groups * (Groups - DeletedGroups));
                cursor.InternalFirst();
                while (cursor.GetRecordBuffer(grmNext) == grrOK)
                    ASSERT_GE(cursor.GetInt("csoport"), DeletedGroups);
            }
            after[way] = ReadFileBytes(Path(file));
        }
        EXPECT_TRUE(after[1] == after[0]) << "with BLOBs: " << blobs;
        EXPECT_TRUE(after[2] == after[0]) << "with BLOBs: " << blobs;
        EXPECT_FALSE(after[0] == start);
    }
}

TEST_F(RecordsTest, EmptyTableNavigation) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (TMRVGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
        EXPECT_EQ(cursor.GetRecordBuffer(mode), grrEOF);
    EXPECT_EQ(cursor.GetRecNo(), -1);
}

TEST(RecordPageLayout, SlotsPerPage) {
    const struct {
        Integer RecordSize;
        Integer Slots;
    } cases[] = {{100, 40}, {4054, 1}, {4055, 0}, {2027, 2}, {2028, 1}, {1, 3604}};
    for (const auto &c : cases)
        EXPECT_EQ(TMRVSmallRecordPage::CalcSlotsPerPage(4056, c.RecordSize), c.Slots) << c.RecordSize;
}

TEST_F(RecordsTest, RecordTooLargeForAPage) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TMRVFieldDefs fields;
    AddField(fields, "A", aftChar, 4053); // null byte + 4054 = 4055 bytes
    EXPECT_MRV_ERROR(CreateTestTable(session, "T", fields), 20174);
    TStringList tables;
    session.GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 0) << "a failed create leaves no trace";
}

TEST_F(RecordsTest, RecordPageBytes) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (Integer i = 0; i < 41; ++i)
        ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
    TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
    ASSERT_EQ(records->SlotsPerPage, 40);
    std::vector<Integer> pages;
    Integer p = -1;
    ASSERT_TRUE(records->RecordPageIndex->GetFirstRecordPage(session.SessionID, p));
    do
        pages.push_back(p);
    while (records->RecordPageIndex->GetNextRecordPage(session.SessionID, p, p));
    ASSERT_EQ(pages.size(), 2u);
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    const std::string first = PageBytes(data->DatabaseName, pages[0], pm);
    const std::string second = PageBytes(data->DatabaseName, pages[1], pm);
    for (const std::string *page : {&first, &second}) {
        EXPECT_EQ(DiskGetU16(page->data() + 8), ptTableRecord);
        EXPECT_EQ(DiskGetI32(page->data() + 22), cursor.Disk()->TableObjectID);
    }
    EXPECT_EQ(first.substr(40, 5), std::string(5, '\xFF'));
    EXPECT_EQ(second.substr(40, 1), std::string(1, '\x01'));
    // Slot 3 of the first page holds record r3: its null flag clear, then the text.
    EXPECT_EQ(first[45 + 3 * 100] & 1, 0);
    EXPECT_EQ(first.substr(45 + 3 * 100 + 1, 3), std::string("r3\0", 3));
}

TEST_F(RecordsTest, FreedSlotIsTakenAgain) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (Integer i = 0; i < 40; ++i)
        ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
    const Integer page = cursor.CurrentRecordID.PageNo;
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    const std::string full = PageBytes(data->DatabaseName, page, pm);
    cursor.SetRecNo(1);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(cursor.CurrentRecordID.ItemNo, 0);
    ASSERT_TRUE(cursor.Remove());
    // The bit is cleared and so are the slot's bytes (an insert there that a kill cuts short after the
    // bitmap must not bring the row back); the other slots stay.
    const std::string afterDelete = PageBytes(data->DatabaseName, page, pm);
    EXPECT_EQ(static_cast<Byte>(afterDelete[40]), 0xFE);
    EXPECT_NE(full.substr(45, 100), std::string(100, '\0'));
    EXPECT_EQ(afterDelete.substr(45, 100), std::string(100, '\0'));
    EXPECT_EQ(afterDelete.substr(145), full.substr(145));
    ASSERT_TRUE(cursor.Append({"again"}));
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, page);
    EXPECT_EQ(cursor.CurrentRecordID.ItemNo, 0);
}

// Once every page is full, a session's records go to new pages one after another; a slot that a
// delete frees, in this session or another, is taken again by the next record all the same.
TEST_F(RecordsTest, FullPagesAreFollowedByNewOnesUntilADeleteFreesASlot) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    const Integer perPage = cursor.Disk()->GetDiskRecordManager()->SlotsPerPage;
    std::vector<Integer> pages;
    const auto append = [&](Integer count) {
        for (Integer i = 0; i < count; ++i) {
            ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
            if (std::find(pages.begin(), pages.end(), cursor.CurrentRecordID.PageNo) == pages.end())
                pages.push_back(cursor.CurrentRecordID.PageNo);
        }
    };
    const auto removeRecNo = [](TDiskTestCursor &from, Integer recNo) {
        from.SetRecNo(recNo);
        EXPECT_EQ(from.GetRecordBuffer(grmCurrent), grrOK);
        const TMRVPageItemID id = from.CurrentRecordID;
        EXPECT_TRUE(from.Remove());
        return id;
    };
    cursor.BeginBatchUpdate();
    append(4 * perPage);
    ASSERT_EQ(pages.size(), 4u);
    const TMRVPageItemID freed = removeRecNo(cursor, 2);
    append(1);
    EXPECT_EQ(cursor.CurrentRecordID, freed);
    append(perPage);
    EXPECT_EQ(pages.size(), 5u) << "all full again: a new page, filled";
    cursor.EndBatchUpdate();
    TDiskTestSession other(data.get());
    other.SetConnected(true);
    TDiskTestCursor otherCursor(&other);
    otherCursor.Open();
    const TMRVPageItemID freedByOther = removeRecNo(otherCursor, perPage + 1);
    append(1);
    EXPECT_EQ(cursor.CurrentRecordID, freedByOther);
    append(1);
    EXPECT_EQ(pages.size(), 6u);
    EXPECT_EQ(cursor.GetRecordCount(), 5 * perPage + 1);
    cursor.Disk()->ValidateRecordPageIndex(&cursor);
}

// Records are read in place from the page: a used slot gives its stored bytes, a freed one none.
TEST_F(RecordsTest, StoredBytesAreReadInPlace) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (Integer i = 0; i < 3; ++i)
        ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
    const Integer pageNo = cursor.CurrentRecordID.PageNo;
    cursor.SetRecNo(2);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(cursor.CurrentRecordID.ItemNo, 1);
    ASSERT_TRUE(cursor.Remove());
    TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    TMRVBorrowedPage page(pm, pm->GetPage(session.SessionID, pageNo, false, ptTableRecord));
    TMRVSmallRecordPage view(page.Get(), records->SlotsPerPage, records->DiskRecordSize);
    std::vector<Byte> copy(static_cast<std::size_t>(records->DiskRecordSize));
    for (const Word slot : {Word(0), Word(2)}) {
        const TMRVPageItemID id{pageNo, slot};
        const Byte *stored = view.GetRecordBytes(id);
        ASSERT_NE(stored, nullptr) << slot;
        ASSERT_TRUE(view.GetRecordBuffer(id, copy.data()));
        EXPECT_EQ(std::memcmp(stored, copy.data(), copy.size()), 0) << slot;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(stored) + 1, 3),
                  std::string(slot == 0 ? "r0\0" : "r2\0", 3));
    }
    EXPECT_EQ(view.GetRecordBytes(TMRVPageItemID{pageNo, 1}), nullptr);
    EXPECT_EQ(view.GetRecordBytes(TMRVPageItemID{pageNo, 3}), nullptr);
}

TEST_F(RecordsTest, EmptiedPageLeavesIndexAndFile) {
    auto data = NewDatabase("a.mrv");
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeHundredByteTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (Integer i = 0; i < 41; ++i)
            ASSERT_TRUE(cursor.Append({"r" + std::to_string(i)}));
        const Integer lastPage = cursor.CurrentRecordID.PageNo;
        ASSERT_TRUE(cursor.Remove()); // the only record of the second page
        TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
        EXPECT_EQ(records->GetLastRecordPageNo(session.SessionID), cursor.CurrentRecordID.PageNo);
        EXPECT_NE(records->GetLastRecordPageNo(session.SessionID), lastPage);
        EXPECT_FALSE(data->GetDiskPageManager()->GetFreeSpaceManager()->GetPageUsageFromPFS(lastPage))
            << "the page went back to the file";
    }
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 40);
    cursor.Disk()->ValidateRecordPageIndex(&cursor);
}

TEST_F(RecordsTest, MiddlePagesAreReusedUnderChurn) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    // 1500 full pages: the record page index has three leaves (673 entries each at most), so
    // most freed slots below lie on pages of the middle leaf.
    const Integer total = 40 * 1500;
    cursor.BeginBatchUpdate();
    for (Integer i = 0; i < total; ++i)
        ASSERT_TRUE(cursor.Append({"x"}));
    cursor.EndBatchUpdate();
    TMRVDiskRecordManager *records = cursor.Disk()->GetDiskRecordManager();
    auto pageCount = [&] {
        Integer count = 0, p = -1;
        if (records->RecordPageIndex->GetFirstRecordPage(session.SessionID, p))
            do
                ++count;
            while (records->RecordPageIndex->GetNextRecordPage(session.SessionID, p, p));
        return count;
    };
    ASSERT_EQ(pageCount(), 1500);
    Integer freed = 0;
    for (Integer recNo = 52000; recNo > 28000; recNo -= 40) {
        cursor.SetRecNo(recNo);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_TRUE(cursor.Remove());
        ++freed;
    }
    const Integer lastPage = records->GetLastRecordPageNo(session.SessionID);
    for (Integer i = 0; i < freed; ++i)
        ASSERT_TRUE(cursor.Append({"y"}));
    EXPECT_EQ(pageCount(), 1500) << "every freed slot was used again";
    EXPECT_EQ(records->GetLastRecordPageNo(session.SessionID), lastPage);
    EXPECT_EQ(cursor.GetRecordCount(), total);
}

// Records added one after another go to the next free slot of the page the last one went to, without
// the search for a page with room, only while nothing else changed the table: after a cancelled batch,
// a delete or another session's record, the next one goes where the search leads.
TEST_F(RecordsTest, TheNextRecordGoesWhereTheSearchLeads) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeHundredByteTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    const auto appended = [&](TDiskTestCursor &into) {
        EXPECT_TRUE(into.Append({"r"}));
        return std::pair<Integer, Integer>(into.CurrentRecordID.PageNo, into.CurrentRecordID.ItemNo);
    };
    const Integer first = appended(cursor).first;
    appended(cursor);
    appended(cursor);
    // 37 records fill the first page, 8 go to a new one; the batch is taken back whole.
    cursor.BeginBatchUpdate();
    for (Integer i = 0; i < 45; ++i)
        appended(cursor);
    cursor.CancelBatchUpdate();
    cursor.Disk()->LoadMostUpdated(session.SessionID); // as the component does before an insert
    EXPECT_EQ(appended(cursor), std::make_pair(first, 3));
    EXPECT_EQ(cursor.GetRecordCount(), 4);
    cursor.BeginBatchUpdate();
    EXPECT_EQ(appended(cursor), std::make_pair(first, 4));
    cursor.SetRecNo(2);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_TRUE(cursor.Remove());
    EXPECT_EQ(appended(cursor), std::make_pair(first, 1));
    EXPECT_EQ(appended(cursor), std::make_pair(first, 5));
    cursor.EndBatchUpdate();
    TDiskTestSession other(data.get());
    other.SetConnected(true);
    TDiskTestCursor otherCursor(&other);
    otherCursor.Open();
    cursor.BeginBatchUpdate();
    EXPECT_EQ(appended(cursor), std::make_pair(first, 6));
    cursor.EndBatchUpdate();
    EXPECT_EQ(appended(otherCursor), std::make_pair(first, 7));
    cursor.SetRecNo(1);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_TRUE(cursor.Remove());
    EXPECT_EQ(appended(otherCursor), std::make_pair(first, 0));
    EXPECT_EQ(appended(cursor), std::make_pair(first, 8));
    EXPECT_EQ(cursor.GetRecordCount(), 9);
    cursor.Disk()->ValidateRecordPageIndex(&cursor);
}

// The pages with free slots come back lowest first, whatever order they were noted and dropped in.
TEST(PageNumberSetTest, GivesTheLowestNumberAcrossInsertsAndErasures) {
    TMRVPageNumberSet pages;
    EXPECT_TRUE(pages.Empty());
    pages.Insert(-1);
    pages.Insert(TMRVPageNumberSet::MaxPageNo + 1);
    EXPECT_TRUE(pages.Empty()) << "numbers no file can hold are not kept";
    for (Integer pageNo : {700, 5, 64, 63, 5})
        pages.Insert(pageNo);
    EXPECT_EQ(pages.Lowest(), 5);
    pages.Erase(5);
    EXPECT_EQ(pages.Lowest(), 63) << "a number inserted twice is held once";
    pages.Erase(63);
    EXPECT_EQ(pages.Lowest(), 64);
    pages.Insert(1);
    EXPECT_EQ(pages.Lowest(), 1) << "below the lowest seen so far";
    for (Integer pageNo : {1, 64, 9999})
        pages.Erase(pageNo);
    EXPECT_EQ(pages.Lowest(), 700);
    pages.Erase(700);
    EXPECT_TRUE(pages.Empty());
    pages.Insert(3);
    pages.Clear();
    EXPECT_TRUE(pages.Empty());
}

// A run of deletes by record ID, the hints on and index leaves kept between rows, that one row's
// delete refuses part-way (its entry is missing from the second index, after the first index gave up
// its entry): the statement's changes are taken back whole, the kept leaves with them, so the file is
// as before the run, as it is without the hints; the first index still names every record. Refused at
// the first row, the second (the first from a kept leaf), inside the run and at the last row.
TEST_F(RecordsTest, ARunOfDeletesRefusedPartWayLeavesEveryIndexWhole) {
    constexpr Integer Rows = 900, Groups = 30;
    {
        auto data = NewDatabase("r.mrv");
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        TMRVFieldDefs fields;
        TMRVIndexDefs indexes;
        AddIntField(fields, "kulcs");
        AddIntField(fields, "csoport");
        indexes.Add(IndexOn("kulcs_idx", "kulcs", true));
        indexes.Add(IndexOn("csoport_idx", "csoport", false));
        CreateTestTable(session, "T", fields, &indexes);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        cursor.BeginBatchUpdate();
        for (Integer i = 0; i < Rows; ++i) {
            cursor.NewRecord();
            cursor.SetInt("kulcs", i);
            cursor.SetInt("csoport", i * 7 % Groups);
            ASSERT_TRUE(cursor.Post(true)) << i;
        }
        cursor.EndBatchUpdate();
    }
    // The rows of every third key, in table order.
    const auto doomedOf = [](TDiskTestCursor &cursor) {
        std::vector<TMRVPageItemID> doomed;
        cursor.InternalFirst();
        while (cursor.GetRecordBuffer(grmNext) == grrOK)
            if (cursor.GetInt("kulcs") % 3 == 0)
                doomed.push_back(cursor.CurrentRecordID);
        return doomed;
    };
    for (const std::size_t refusedAt :
         {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{Rows / 3 - 1}}) {
        SCOPED_TRACE("refused at row " + std::to_string(refusedAt));
        const std::string damaged = "d" + std::to_string(refusedAt) + ".mrv";
        std::filesystem::copy_file(Path("r.mrv"), Path(damaged));
        {
            auto data = NewDatabase(damaged, false);
            TDiskTestSession session(data.get());
            session.SetConnected(true);
            TDiskTestCursor cursor(&session);
            cursor.Open();
            cursor.CurrentRecordID = doomedOf(cursor).at(refusedAt);
            cursor.IsBOF = cursor.IsEOF = false;
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            TMRVDiskTableData &table = *cursor.Disk();
            table.IndexManager->OpenIndex(table.IndexManager->IndexDefs->GetIndexDef(1)->ObjectID)
                ->DeleteRecord(&cursor);
            table.ApplyChanges(session.SessionID, false);
        }
        const std::string start = ReadFileBytes(Path(damaged));
        std::string after[2];
        for (const bool hints : {false, true}) {
            const std::string file = std::to_string(hints) + damaged;
            std::filesystem::copy_file(Path(damaged), Path(file));
            auto data = NewDatabase(file, false);
            {
                TDiskTestSession session(data.get());
                session.SetConnected(true);
                TDiskTestCursor cursor(&session);
                cursor.Open();
                const std::vector<TMRVPageItemID> doomed = doomedOf(cursor);
                cursor.BeginBatchUpdate();
                cursor.Disk()->SetIndexLeafHints(hints);
                for (std::size_t row = 0; row < refusedAt; ++row)
                    ASSERT_TRUE(cursor.Disk()->DeleteRecordByID(&cursor, doomed[row])) << row;
                EXPECT_MRV_ERROR(cursor.Disk()->DeleteRecordByID(&cursor, doomed[refusedAt]), 20027);
                cursor.Disk()->SetIndexLeafHints(false);
                cursor.EndBatchUpdate();
                EXPECT_EQ(cursor.GetRecordCount(), Rows);
                auto *byKey = dynamic_cast<TMRVBTreeRecordIndex *>(cursor.Disk()->IndexManager->OpenIndex(
                    cursor.Disk()->IndexManager->IndexDefs->GetIndexDef(0)->ObjectID));
                ASSERT_NE(byKey, nullptr);
                Int64 entries = 0;
                EXPECT_TRUE(byKey->EntriesMatchRecords(session.SessionID, Rows, entries));
                EXPECT_EQ(entries, Rows);
            }
            after[hints] = ReadFileBytes(Path(file));
        }
        EXPECT_TRUE(after[0] == start);
        EXPECT_TRUE(after[1] == start);
    }
}
