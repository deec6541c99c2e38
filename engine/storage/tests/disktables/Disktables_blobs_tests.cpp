// BLOBs of disk tables: the small/large boundary, the large BLOB's page list, small-BLOB IDs and
// compaction, emptied BLOBs, every compression algorithm, and reading back after a reopen.
#include "Disktablestestutil.h"

#include <cstring>
#include <random>

#include "Mrvbtree_keys.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_blobs_pages.h"
#include "Mrvmemory.h"

namespace {
// These tests store BLOBs through a cursor and check the result from two sides: what the cursor
// reads back, and the raw page bytes in the database file. A test makes the table with MakeTable,
// writes content from Bytes, posts, and reloads the current record so that BlobID can take the
// page and item number from the record buffer. PageData then shows that page as it stands in the
// file, and the free-space manager tells whether a deleted or replaced BLOB gave its pages back.
// Bytes repeats its output for the same size and seed, so expected content is generated again
// instead of being kept.
class BlobsTest : public DiskTableTest {
protected:
    void MakeTable(TDiskTestSession &session, Byte algorithm = 0, Byte mode = 0) {
        TMRVFieldDefs fields;
        AddTextField(fields, "nev", 10);
        AddBlobField(fields, "adat", algorithm, mode);
        CreateTestTable(session, "T", fields);
    }
    static std::string Bytes(std::size_t n, unsigned seed) {
        std::mt19937 random(seed);
        std::string s(n, '\0');
        for (char &c : s)
            c = static_cast<char>(random() % 7 + 'a'); // compressible, so every coder has work
        return s;
    }
    // The stored identity of the BLOB field of the cursor's record.
    static TMRVPageItemID BlobID(TDiskTestCursor &cursor) {
        // The ID lies in the field's own slot of the record buffer, so the buffer must hold the
        // posted record: callers run GetRecordBuffer(grmCurrent) after Post and before this.
        const TMRVFieldDef *def = cursor.TableFieldDefs.GetFieldDefByName("adat");
        return MRVReadPageItemID(cursor.CurrentRecordBuffer + def->MemoryOffset);
    }
    std::string PageData(TMRVDiskDatabaseData *data, Integer pageNo) {
        // Reads the file and not a cached page, so a change shows here once it has been written.
        // The 40 bytes skipped are the page header; offsets in the returned copy count from the
        // start of the page's data area, which is 4056 bytes for a 4096-byte page.
        TMRVDiskPageManager *pm = data->GetDiskPageManager();
        return ReadFileBytes(data->DatabaseName)
            .substr(static_cast<std::size_t>(pm->GetPageOffset(pageNo)) + 40, pm->PageDataSize);
    }
};
} // namespace

TEST_F(BlobsTest, SmallLargeBoundaryAndPageList) {
    auto data = NewDatabase("a.mrv");
    // A small-BLOB page has a 2-byte count, then entries with 22 bytes before their content. 4031
    // bytes make 2 + 22 + 4031 = 4055 of the 4056 available and stay small; 4032 would fill the
    // page to its last byte and is already stored as large.
    const std::size_t sizes[] = {4031, 4032, 10000};
    std::vector<TMRVPageItemID> ids;
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (std::size_t i = 0; i < 3; ++i) {
            cursor.NewRecord();
            cursor.SetText("nev", std::to_string(sizes[i]));
            cursor.WriteBlob("adat", Bytes(sizes[i], static_cast<unsigned>(i)));
            ASSERT_TRUE(cursor.Post(true));
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            ids.push_back(BlobID(cursor));
        }
        EXPECT_NE(ids[0].ItemNo, LargeBlobItemNo);
        EXPECT_EQ(ids[1].ItemNo, LargeBlobItemNo);
        EXPECT_EQ(ids[2].ItemNo, LargeBlobItemNo);
        // The small one: a type-11 page with one entry of S = 4031.
        const std::string small = PageData(data.get(), ids[0].PageNo);
        // The count takes bytes 0 and 1, so the first entry starts at offset 2; its stored size is
        // 6 bytes into the entry.
        EXPECT_EQ(DiskGetU16(small.data()), 1);
        EXPECT_EQ(DiskGetI32(small.data() + 2 + 6), 4031);
        // 10,000 bytes: header page 4024, a full page, 1,920 on the third; the list of 3 entries
        // right after the data of the third page.
        const std::string header = PageData(data.get(), ids[2].PageNo);
        // The header page names the place of the page list after its first 22 bytes: page number
        // at 22, offset in that page at 26, entry count at 28. These end at byte 32, which leaves
        // 4056 - 32 = 4024 bytes for content, and 10,000 - 4024 - 4056 = 1920.
        const Integer third = DiskGetI32(header.data() + 22);
        EXPECT_EQ(DiskGetU16(header.data() + 26), 1920);
        EXPECT_EQ(DiskGetI32(header.data() + 28), 3);
        const std::string list = PageData(data.get(), third);
        // List entries are 4-byte page numbers in BLOB order: the first, at 1920, is the header
        // page itself, and the third, at 1920 + 2 * 4 = 1928, is the page that also holds the
        // list.
        EXPECT_EQ(DiskGetI32(list.data() + 1920), ids[2].PageNo);
        EXPECT_EQ(DiskGetI32(list.data() + 1928), third);
    }
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    cursor.First();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(cursor.Next());
        EXPECT_EQ(cursor.ReadBlob("adat"), Bytes(sizes[i], static_cast<unsigned>(i))) << sizes[i];
    }
}

TEST_F(BlobsTest, LargeBlobEndingAtAPageEndStartsItsListOnANewPage) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    // 8080 bytes fill both pages exactly, so no room is left behind the data for the list. The
    // list page carries no content and is not counted in the list, hence 2 entries for a BLOB that
    // takes three pages.
    const std::string bytes = Bytes(4024 + 4056, 5); // header page and one full data page
    cursor.NewRecord();
    cursor.WriteBlob("adat", bytes);
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    const TMRVPageItemID id = BlobID(cursor);
    const std::string header = PageData(data.get(), id.PageNo);
    EXPECT_EQ(DiskGetU16(header.data() + 26), 0) << "the list starts at offset 0 of a page of its own";
    EXPECT_EQ(DiskGetI32(header.data() + 28), 2);
    EXPECT_EQ(cursor.ReadBlob("adat"), bytes);
    // Deleting it gives back all three pages.
    const Integer listPage = DiskGetI32(header.data() + 22);
    ASSERT_TRUE(cursor.Remove());
    TMRVDatabaseFreeSpaceManager *fsm = data->GetDiskPageManager()->GetFreeSpaceManager();
    EXPECT_FALSE(fsm->GetPageUsageFromPFS(id.PageNo));
    EXPECT_FALSE(fsm->GetPageUsageFromPFS(listPage));
}

TEST_F(BlobsTest, SmallBlobIDsAndCompaction) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    for (unsigned i = 0; i < 3; ++i) {
        cursor.NewRecord();
        cursor.SetText("nev", std::to_string(i));
        cursor.WriteBlob("adat", Bytes(100 + i, i));
        ASSERT_TRUE(cursor.Post(true));
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        // The three BLOBs take 100 to 102 bytes and share one page, so their item numbers run 0,
        // 1, 2.
        EXPECT_EQ(BlobID(cursor).ItemNo, i);
    }
    const Integer page = BlobID(cursor).PageNo;
    cursor.SetRecNo(1);
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_TRUE(cursor.Remove());
    cursor.First();
    // With BLOB 0 gone the other two must still be found by their old IDs, 1 and 2, wherever their
    // bytes now lie in the page: the records keep those IDs and are not rewritten.
    for (unsigned i = 1; i < 3; ++i) {
        ASSERT_TRUE(cursor.Next());
        EXPECT_EQ(cursor.ReadBlob("adat"), Bytes(100 + i, i));
    }
    cursor.NewRecord();
    cursor.WriteBlob("adat", Bytes(50, 9));
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(BlobID(cursor).PageNo, page);
    // IDs 1 and 2 are left, so the count of 2 is tried as the new ID first; it is in use, and 3 is
    // the next free one. Reusing 2 would make two records name the same BLOB.
    EXPECT_EQ(BlobID(cursor).ItemNo, 3) << "count 2, but 2 is taken";
}

TEST_F(BlobsTest, NewBlobIDSkipsTakenOnes) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    const Byte content[4] = {1, 2, 3, 4};
    TMRVStoredBlob blob;
    blob.Data = content;
    blob.StoredSize = 4;
    blob.UncompressedSize = 4;
    // {IDs present after deletes, expected new ID}
    const struct {
        // The IDs deleted from a page that starts with 0 to 3. Deleting 1 (and then 3, below)
        // leaves {0, 2}: count 2 is taken, so 3 is expected. Deleting 0 and 2 leaves {1, 3}: count
        // 2 is free and is expected itself.
        std::vector<Word> Delete;
        Word Expected;
    } cases[] = {{{1}, 3}, {{0, 2}, 2}};
    for (const auto &c : cases) {
        TMRVBorrowedPage page(pm, pm->AddPage(session.SessionID, ptTableBlob));
        TMRVSmallBlobPage view(page.Get());
        TMRVPageItemID id;
        for (Integer i = 0; i < 4; ++i)
            view.AddBlob(blob, id);
        for (Word del : c.Delete) {
            Integer freed = 0;
            view.DeleteBlob({page->PageNo, del}, freed);
            // The 4 content bytes and the 22 bytes that stand before them in the entry.
            EXPECT_EQ(freed, 26);
        }
        if (c.Delete.size() == 1) { // {0, 2, 3} minus the last: leave {0, 2}
            Integer freed = 0;
            view.DeleteBlob({page->PageNo, 3}, freed);
        }
        EXPECT_EQ(view.GetNewBlobID(), c.Expected);
        Integer freed = 0;
        // An ID that is not on the page has to raise an error and not remove some other entry.
        EXPECT_MRV_ERROR(view.DeleteBlob({page->PageNo, 77}, freed), 20171);
    }
    // The pages were added straight through the page manager and belong to no table, so they are
    // dropped here instead of being written. The borrowed pages have gone out of scope by now, one
    // at the end of each loop pass.
    pm->CancelChanges(session.SessionID);
}

TEST_F(BlobsTest, EmptiedBlobBecomesNullAndFreesItsPage) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    cursor.NewRecord();
    cursor.WriteBlob("adat", Bytes(300, 1));
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    const Integer page = BlobID(cursor).PageNo;
    cursor.InternalEdit();
    cursor.WriteBlob("adat", "");
    ASSERT_TRUE(cursor.Post(false));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_TRUE(cursor.IsNull("adat"));
    const Byte *slot =
        cursor.CurrentRecordBuffer + cursor.TableFieldDefs.GetFieldDefByName("adat")->MemoryOffset;
    // A null BLOB field has all 6 bytes of its ID (4 for the page, 2 for the item) set to 0xFF, so
    // no old page number remains in the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(slot), 6), std::string(6, '\xFF'));
    // The BLOB was the sole entry of its page, so emptying it must release the whole page and not
    // just the entry.
    EXPECT_FALSE(data->GetDiskPageManager()->GetFreeSpaceManager()->GetPageUsageFromPFS(page));
    EXPECT_EQ(cursor.ReadBlob("adat"), "");
}

TEST_F(BlobsTest, EveryCompressionReadsBackAfterReopen) {
    const struct {
        Byte Algorithm;
        Byte Mode;
    } coders[] = {{acaNone, 0}, {acaZLIB, 6}, {acaBZIP, 9}, {acaPPM, 4}};
    // Nothing at all, which must come back as null; a BLOB that fits a small page even
    // uncompressed; and one of many pages when stored uncompressed.
    const std::size_t sizes[] = {0, 700, 150000};
    for (const auto &coder : coders) {
        const std::string file = "c" + std::to_string(coder.Algorithm) + ".mrv";
        auto data = NewDatabase(file);
        {
            TDiskTestSession session(data.get());
            session.SetConnected(true);
            MakeTable(session, coder.Algorithm, coder.Mode);
            TDiskTestCursor cursor(&session);
            cursor.Open();
            for (std::size_t size : sizes) {
                cursor.NewRecord();
                cursor.WriteBlob("adat", Bytes(size, static_cast<unsigned>(size)));
                ASSERT_TRUE(cursor.Post(true));
            }
        }
        // A new session and cursor on the same database object, after those of the writer were
        // closed, so the content cannot come from the writing cursor.
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        cursor.First();
        for (std::size_t size : sizes) {
            ASSERT_TRUE(cursor.Next());
            EXPECT_EQ(cursor.IsNull("adat"), size == 0);
            EXPECT_EQ(cursor.ReadBlob("adat"), Bytes(size, static_cast<unsigned>(size)))
                << "algorithm " << static_cast<int>(coder.Algorithm) << ", " << size << " bytes";
        }
    }
}

TEST_F(BlobsTest, ReplacingAndDeletingBlobsLeavesNoPages) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    TMRVDiskPageManager *pm = data->GetDiskPageManager();
    auto usedPages = [pm] {
        TMRVDatabaseFreeSpaceManager *fsm = pm->GetFreeSpaceManager();
        Integer used = 0;
        const Integer count = pm->GetPageCount();
        for (Integer p = 1; p < count; ++p)
            if (!fsm->IsPagePfsOrEam(p) && fsm->GetPageUsageFromPFS(p))
                ++used;
        return used;
    };
    // Taken with the table created and open, so the pages the empty table needs are in both
    // counts.
    const Integer usedAtStart = usedPages();
    for (unsigned round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < 20; ++i) {
            cursor.NewRecord();
            // Small and large BLOBs alternate: 500 bytes share pages, while 9000 take three (4024
            // + 4056 + 920). The replacement of about 2000 bytes is small, so the edits cover
            // large to small as well as small to small.
            cursor.WriteBlob("adat", Bytes(i % 2 ? 9000 : 500, i));
            ASSERT_TRUE(cursor.Post(true));
        }
        // Replace every BLOB once, then delete every record.
        cursor.First();
        while (cursor.Next()) {
            cursor.InternalEdit();
            cursor.WriteBlob("adat", Bytes(2000 + round, 77));
            ASSERT_TRUE(cursor.Post(false));
        }
        EXPECT_EQ(cursor.Disk()->BlobManager->GetCacheCount(), 0);
        while (cursor.GetRecordCount() > 0) {
            // Removing record 1 moves the next one up to number 1, so the loop empties the table
            // from the front.
            cursor.SetRecNo(1);
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            ASSERT_TRUE(cursor.Remove());
        }
    }
    EXPECT_EQ(usedPages(), usedAtStart) << "every record and BLOB page went back";
}

TEST_F(BlobsTest, SmallBlobSpaceOnMiddlePagesIsReused) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    // Three BLOBs of 1000 bytes to a page: 1500 BLOB pages, three leaves of the BLOB page index.
    const Integer total = 4500;
    cursor.BeginBatchUpdate();
    for (Integer i = 0; i < total; ++i) {
        cursor.NewRecord();
        cursor.WriteBlob("adat", Bytes(1000, static_cast<unsigned>(i)));
        ASSERT_TRUE(cursor.Post(true));
    }
    cursor.EndBatchUpdate();
    TMRVBTreeBlobPageIndex *index = cursor.Disk()->BlobManager->BlobPageIndex.get();
    auto blobPages = [&] {
        Integer count = 0;
        TMRVKeyPath path;
        // The loop counts before it moves on, so the first position is included; an empty index
        // skips the loop and gives 0.
        if (index->GetFirstPosition(session.SessionID, path))
            do
                ++count;
            while (index->GetNextPosition(session.SessionID, path));
        return count;
    };
    const Integer pagesBefore = blobPages();
    Integer freed = 0;
    // Going downwards keeps the numbers of the records still to be removed unchanged. A step of 9
    // records is three pages, so a page loses at most one BLOB and none becomes empty. 3000 down
    // to 1506 makes 167 removals.
    for (Integer recNo = 3000; recNo > 1500; recNo -= 9) {
        cursor.SetRecNo(recNo);
        ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
        ASSERT_TRUE(cursor.Remove());
        ++freed;
    }
    for (Integer i = 0; i < freed; ++i) {
        cursor.NewRecord();
        cursor.WriteBlob("adat", Bytes(1000, 99));
        ASSERT_TRUE(cursor.Post(true));
    }
    // 167 new BLOBs of the same size fit the 167 gaps. If the gaps were not found, they would need
    // 56 new pages, as the last page is full too.
    EXPECT_EQ(blobPages(), pagesBefore) << "the freed space on middle pages took the new BLOBs";
}

TEST_F(BlobsTest, DirectBlobDataCopiesTheStoredForm) {
    auto data = NewDatabase("a.mrv");
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    MakeTable(session, acaZLIB, 6);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    const std::string content = Bytes(20000, 3);
    cursor.NewRecord();
    cursor.WriteBlob("adat", content);
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    const Integer field = cursor.TableFieldDefs.GetDefNumberByName("adat");
    TMRVBLOBDescriptor descriptor;
    Byte *stored = nullptr;
    cursor.TableData->GetDirectBlobData(&cursor, field, cursor.CurrentRecordBuffer, descriptor, stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(descriptor.UncompressedSize, 20000);
    EXPECT_LT(MemoryManager->GetMemoryBufferSize(stored), 20000) << "the compressed stored form";
    // A copy of the stored form goes into a new record without recompressing.
    Byte *copy = static_cast<Byte *>(MemoryManager->GetMem(MemoryManager->GetMemoryBufferSize(stored)));
    std::memcpy(copy, stored, static_cast<std::size_t>(MemoryManager->GetMemoryBufferSize(stored)));
    // Uses the same record buffer as the call that fetched the data, so it comes before NewRecord
    // sets up another record. The copy made above stays valid.
    cursor.TableData->FreeDirectBlobData(&cursor, field, cursor.CurrentRecordBuffer, descriptor, stored);
    cursor.NewRecord();
    cursor.TableData->SetDirectBlobData(&cursor, field, cursor.CurrentRecordBuffer, descriptor, copy);
    // Freed before Post, so the post has to work from what SetDirectBlobData took over, not from
    // this buffer.
    MemoryManager->FreeMem(copy);
    ASSERT_TRUE(cursor.Post(true));
    ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.ReadBlob("adat"), content);
    EXPECT_EQ(cursor.GetRecordCount(), 2);
}

TEST_F(BlobsTest, DamagedBlobPagesAreReportedNotOverrun) {
    auto data = NewDatabase("a.mrv");
    TMRVPageItemID small, large;
    {
        TDiskTestSession session(data.get());
        session.SetConnected(true);
        MakeTable(session);
        TDiskTestCursor cursor(&session);
        cursor.Open();
        for (std::size_t size : {300u, 9000u}) {
            cursor.NewRecord();
            cursor.WriteBlob("adat", Bytes(size, 1));
            ASSERT_TRUE(cursor.Post(true));
            ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
            (size == 300 ? small : large) = BlobID(cursor);
        }
    }
    // The small entry's stored size and the large BLOB's page-list entry count, both impossible.
    std::string bytes = ReadFileBytes(data->DatabaseName);
    // Position in the file of a byte of a page's data area: page 0 starts at byte 380, pages are
    // 4096 bytes, and the first 40 of each are its header.
    auto at = [](Integer pageNo, Integer offset) {
        return static_cast<std::size_t>(380 + pageNo * 4096 + 40 + offset);
    };
    // The session that wrote the file is closed by now, and the next one connects after the file
    // is rewritten, so it meets the damaged numbers. A million bytes cannot lie in a 4056-byte
    // data area.
    DiskSetI32(bytes.data() + at(small.PageNo, 2 + 6), 1000000);
    // Offset 28 is the entry count of the page list; the 9000-byte BLOB has 3 entries.
    DiskSetI32(bytes.data() + at(large.PageNo, 22 + 6), 70000);
    WriteFileBytes(data->DatabaseName, bytes);
    TDiskTestSession session(data.get());
    session.SetConnected(true);
    TDiskTestCursor cursor(&session);
    cursor.Open();
    cursor.First();
    for (int i = 0; i < 2; ++i) {
        // The record pages are untouched, so moving through the table still works and the error
        // comes from ReadBlob, once for the small and once for the large BLOB.
        ASSERT_TRUE(cursor.Next());
        EXPECT_MRV_ERROR(cursor.ReadBlob("adat"), 20310);
    }
}
