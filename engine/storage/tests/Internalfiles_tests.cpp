// Internal files, the system directory and the table list.
#include "Storagetestutil.h"

#include <numeric>

#include "Cp1250.h"
#include "Mrvdiskbytes.h"

namespace {
// Checks how files kept inside a database spread over linked pages, and how the system directory
// and the table list are stored on top of them. Every test starts from the database that SetUp
// creates and sends its changes to disk by applying those of session -2. Chain follows a file's
// next-page numbers, which shows how many pages a write took or gave up. SetNext rewrites one of
// those numbers, so that later reads and deletes meet a damaged chain.
class InternalFileTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        Pm = CreateDatabase("i.mrv");
    }
    // The next number is read while the page is still borrowed, before PutPage gives it back. Only
    // -1 ends the walk and repeated pages are not noticed, so use it on intact chains: a cycle
    // would never end.
    std::vector<Integer> Chain(TMRVInternalDBTransactedAccessFile &file) {
        std::vector<Integer> pages;
        for (Integer p = file.StartPageNo; p != -1;) {
            pages.push_back(p);
            TMRVPage *page = Pm->GetPage(-2, p, true, file.PageType);
            p = page->GetNextPageNo();
            Pm->PutPage(page);
        }
        return pages;
    }
    // Passes 255 in place of the file's own page type, since the tests use it on files of two
    // types. ApplyChanges also writes whatever else session -2 has pending.
    void SetNext(Integer pageNo, Integer next) {
        TMRVPage *page = Pm->GetPage(-2, pageNo, true, 255);
        page->SetNextPageNo(next);
        page->IsDirty = true;
        Pm->PutPage(page);
        Pm->ApplyChanges(-2);
    }
    std::unique_ptr<TMRVDiskPageManager> Pm;
};
} // namespace

TEST_F(InternalFileTest, ContentPlacementAcrossPages) {
    TMRVInternalDBTransactedAccessFile file(Pm.get(), ptTableMostUpdated);
    file.CreateFile(-2);
    // A 4096-byte page has a 40-byte header, and the first page of a file gives up 10 more bytes:
    // 4096 - 40 - 10 = 4046 for content, so byte 4047 needs a second page.
    EXPECT_EQ(file.GetPageCountForDataSize(4046), 1);
    EXPECT_EQ(file.GetPageCountForDataSize(4047), 2);

    std::vector<Byte> content(4047);
    std::iota(content.begin(), content.end(), 0);
    file.WriteFile(-2, content.data(), 4046, 0, 0);
    EXPECT_EQ(Chain(file).size(), 1u);
    file.WriteFile(-2, content.data(), 4047, 0, 0);
    const std::vector<Integer> pages = Chain(file);
    ASSERT_EQ(pages.size(), 2u);
    Pm->ApplyChanges(-2);
    const std::string b = ReadFileBytes(Path("i.mrv"));
    // Pages start after 380 bytes of database headers. The second page holds content directly
    // behind its 40-byte page header, here byte 4046 with the value 4046 mod 256 = 206; the cast
    // keeps a signed char from making it negative.
    EXPECT_EQ(static_cast<Byte>(b[380 + std::size_t(pages[1]) * 4096 + 40]), content[4046]);

    std::vector<Byte> back(4047);
    file.ReadFile(-2, back.data(), 4047, true);
    EXPECT_EQ(back, content);
    // One byte more than is stored. The buffer is 4047 bytes long too, so the refusal has to come
    // before the extra byte is copied.
    EXPECT_MRV_ERROR(file.ReadFile(-2, back.data(), 4048, true), 30387);
}

TEST_F(InternalFileTest, CompressedContentReadsBackIdentical) {
    TMRVInternalDBTransactedAccessFile file(Pm.get(), ptTableMetaData);
    file.CreateFile(-2);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "FIELD_" + std::to_string(i % 37) + ";";
    // The text repeats every 37 entries, or 10 * 8 + 27 * 9 = 323 bytes, so its 17458 bytes
    // compress well.
    file.WriteFile(-2, text.data(), static_cast<Integer>(text.size()), 1, 1);
    Pm->ApplyChanges(-2);
    Integer dataSize, uncompressed;
    Byte algorithm;
    bool justRead;
    file.GetFileSize(-2, dataSize, uncompressed, algorithm, justRead, true);
    EXPECT_EQ(algorithm, 1);
    EXPECT_EQ(uncompressed, static_cast<Integer>(text.size()));
    EXPECT_LT(dataSize, uncompressed);
    std::string back(text.size(), '\0');
    file.ReadFile(-2, back.data(), static_cast<Integer>(back.size()), true);
    EXPECT_EQ(back, text);
}

TEST_F(InternalFileTest, ShrinkReleasesSurplusPagesAndDamagedChainsRaise) {
    TMRVInternalDBTransactedAccessFile file(Pm.get(), ptTableMostUpdated);
    file.CreateFile(-2);
    std::vector<Byte> content(9000, 7);
    file.WriteFile(-2, content.data(), 9000, 0, 0);
    Pm->ApplyChanges(-2);
    const std::vector<Integer> pages = Chain(file);
    ASSERT_EQ(pages.size(), 3u);
    const Integer lastUsed = Pm->GetDbHeader()->LastUsedPageNo;
    file.WriteFile(-2, content.data(), 100, 0, 0);
    Pm->ApplyChanges(-2);
    EXPECT_EQ(Chain(file).size(), 1u);
    EXPECT_LT(Pm->GetDbHeader()->LastUsedPageNo, lastUsed) << "the surplus pages went back to the maps";

    file.WriteFile(-2, content.data(), 5000, 0, 0);
    Pm->ApplyChanges(-2);
    // 5000 bytes need two pages. With the link cut, the recorded size still allows the read but
    // the chain ends after 4046 bytes, which gives 30388 and not the 30387 of a count beyond the
    // file size.
    SetNext(file.StartPageNo, -1);
    std::vector<Byte> back(5000);
    try {
        file.ReadFile(-2, back.data(), 5000, true);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d "
                               "Arguments are invalid! - Native error: 30388");
    }
    SetNext(file.StartPageNo, file.StartPageNo); // a cycle
    EXPECT_MRV_ERROR(file.DeleteFile(-2, -1), 30369);
}

TEST_F(InternalFileTest, LongChainsReadBackAndTheirCyclesRaise) {
    TMRVInternalDBTransactedAccessFile file(Pm.get(), ptTableMetaData);
    file.CreateFile(-2);
    std::vector<Byte> content(25 * 4046);
    std::iota(content.begin(), content.end(), 0);
    file.WriteFile(-2, content.data(), static_cast<Integer>(content.size()), 0, 0);
    Pm->ApplyChanges(-2);
    const std::vector<Integer> pages = Chain(file);
    ASSERT_EQ(pages.size(), 25u);
    std::vector<Byte> back(content.size());
    file.ReadFile(-2, back.data(), static_cast<Integer>(back.size()), true);
    EXPECT_EQ(back, content);
    // A page met again, early in the walk or after many pages.
    for (const auto &[from, to] : {std::pair{5, 2}, std::pair{20, 3}}) {
        SetNext(pages[from], pages[to]);
        // For {5, 2} the walk passes indexes 0 to 5 and then meets 2 again. The count itself is
        // valid, so without the cycle check the loop could fill the buffer with repeated data.
        EXPECT_MRV_ERROR(file.ReadFile(-2, back.data(), static_cast<Integer>(back.size()), true), 30369);
        // Mends the link before the next pair: with index 5 still leading back to 2, the walk
        // would never reach index 20.
        SetNext(pages[from], pages[from + 1]);
    }
    file.ReadFile(-2, back.data(), static_cast<Integer>(back.size()), true);
    EXPECT_EQ(back, content);
}

TEST_F(InternalFileTest, DirectFileAddressingAndLocks) {
    TMRVInternalDBDirectAccessFile created(Pm.get(), ptTableLocks);
    const Integer start = created.CreateFile(500);
    Pm->ApplyChanges(-2);
    TMRVInternalDBDirectAccessFile file(Pm.get(), ptTableLocks);
    file.OpenFile(start);
    EXPECT_EQ(file.GetSize(), 500);
    EXPECT_EQ(file.FileSize, 4046) << "a one-page file uses its whole page";
    const char data[] = "abc";
    EXPECT_EQ(file.WriteBuffer(data, 3, 497), 3);
    // 497 + 3 ends exactly at the size of 500, while 498 + 3 = 501 passes it. Locks reach further
    // than writes: byte 4045 can be locked below.
    EXPECT_MRV_ERROR(file.WriteBuffer(data, 3, 498), 20158);
    char back[3];
    EXPECT_EQ(file.ReadBuffer(back, 3, 497), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_TRUE(file.LockByte(4045));
    EXPECT_TRUE(file.IsByteLocked(4045));
    EXPECT_TRUE(file.IsRegionLocked(4000, 46));
    // Covers bytes 4000 to 4044, one short of the locked byte.
    EXPECT_FALSE(file.IsRegionLocked(4000, 45));
    EXPECT_TRUE(file.UnlockByte(4045));
    EXPECT_MRV_ERROR(file.LockByte(4047), 20159);

    TMRVInternalDBDirectAccessFile wrongType(Pm.get(), ptActiveSessionList);
    EXPECT_MRV_ERROR(wrongType.OpenFile(start), 20155);
    TMRVInternalDBDirectAccessFile closed(Pm.get(), ptTableLocks);
    EXPECT_MRV_ERROR(closed.GetSize(), 20156);
}

TEST_F(InternalFileTest, SystemDirectoryAndTableList) {
    TMRVSystemDirectory directory(Pm.get());
    directory.LoadDirectory();
    ASSERT_EQ(directory.Items.size(), 2u);
    EXPECT_EQ(directory.File->GetSize(-2), 10);
    EXPECT_EQ(directory.Items[0].FileType, dbftTablesList);
    EXPECT_EQ(directory.Items[1].FileType, dbftActiveSessionsList);
    EXPECT_EQ(directory.GetFileFirstPageNo(dbftUnknown), -1);

    TMRVTableListFile tables(Pm.get());
    tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    EXPECT_MRV_ERROR(tables.OpenFile(3), 30393);
    EXPECT_TRUE(tables.GetTablesList().empty());

    tables.AddTable(1, "Orders", 10, 11, 12);
    tables.AddTable(2, "Ö"_a + "rders", 20, 21, 22);
    // A longer name would be cut and then never found by its own name again: it is refused.
    EXPECT_MRV_ERROR(tables.AddTable(3, std::string(256, 'n'), 30, 31, 32), 30510);
    // The refused call left no entry behind: the size after Save counts three.
    tables.AddTable(3, std::string(255, 'n'), 30, 31, 32);
    EXPECT_EQ(tables.GetTableIndex("ORDERS"), 0);
    EXPECT_EQ(tables.GetTableIndex("ö"_a + "rders"), -1) << "only ASCII letters ignore case";
    EXPECT_EQ(tables.Items[2].GetTableName(), std::string(255, 'n'));
    try {
        tables.AddTable(4, "Orders", 0, 0, 0);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Cannot create table. Table 'Orders' already exists - Native error: 30395");
    }
    tables.Save();
    EXPECT_EQ(tables.File->GetSize(-2), 3 * 272);
    tables.RemoveTable("orders");
    EXPECT_MRV_ERROR(tables.RenameTable(std::string(255, 'n'), std::string(256, 'x')), 30511);
    tables.RenameTable(std::string(255, 'n'), "x");
    tables.Save();
    Pm->ApplyChanges(-2);
    tables.Load();
    const std::vector<AnsiString> names = tables.GetTablesList();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Ö"_a + "rders");
    EXPECT_EQ(names[1], "x");
    EXPECT_EQ(tables.File->GetSize(-2), 2 * 272);
    // The name "x" is followed by what is left of the 255 n's, so names must be read by their
    // length and not compared as raw bytes.
    EXPECT_EQ(tables.Items[1].NameBytes[1], 'n') << "a shorter new name keeps the old bytes";
    Integer id, meta, most, locks;
    tables.OpenTable("x", id, meta, most, locks);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(locks, 32);
    EXPECT_MRV_ERROR(tables.OpenTable("nope", id, meta, most, locks), 30396);
    EXPECT_MRV_ERROR(tables.RemoveTable("nope"), 30405);
}
