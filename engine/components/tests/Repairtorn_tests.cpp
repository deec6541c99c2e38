// Files a kill left torn, built by hand: an index that still reaches a page its release gave back, a
// deleted row's slot whose bit a torn insert set again, a small-BLOB page that lost an entry, a table
// the repair cannot copy whole. The repair keeps every row that reads, brings back no deleted row,
// reports a lost BLOB instead of reading it as empty, and never replaces the database with a copy
// that lost a table.

#include "Fileimage.h"

#include <fstream>
#include <set>
#include <sys/stat.h>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain_filereplace.h"

namespace {

constexpr Word TableMetaDataPageType = 8;
constexpr Word SmallBlobPageType = 11;

AnsiString NameOf(Integer id) {
    return Format("Name %d", {id});
}
AnsiString MemoOf(Integer id) {
    return Format("Memo of row %d", {id});
}

// Where a row's slot lies on its record page.
struct TSlot {
    std::size_t PageNo = 0;
    Integer Slot = 0;
    std::size_t RecordSize = 0;
    std::size_t BitmapSize = 0;
};

class RepairTornTest : public ComponentsTest {
protected:
    void TearDown() override {
        SetMRVMessageDialog(nullptr);
        SetFreeSpaceQuery(nullptr);
        ComponentsTest::TearDown();
    }
    std::string File() const { return Dir.Path("orders.mrv"); }
    void MakeItemsFile(Integer rows) {
        Db->Open();
        MakeItems("orders_db", rows, NameOf, MemoOf);
        Db->Close();
    }
    void MarkWriting() {
        std::fstream(File(), std::ios::in | std::ios::out | std::ios::binary).seekp(StateByte).put(1);
    }
    void ExpectEveryItem(Integer rows, const AnsiString &indexName) {
        TMRVTable items;
        items.SetDatabaseName("orders_db");
        items.SetTableName("items");
        items.SetIndexName(indexName);
        items.Open();
        ::ExpectEveryItem(items, rows, NameOf, MemoOf);
        items.Close();
    }
    // The slot of the row whose name field holds Name, found by its bytes and those of the next row
    // (the one after it in the table, in the next slot).
    TSlot SlotOf(TFileImage &image, const std::string &name, const std::string &nextName) {
        const auto at = image.Bytes.find(name + std::string(2, '\0'));
        const auto next = image.Bytes.find(nextName + std::string(2, '\0'));
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(next, std::string::npos);
        TSlot slot;
        slot.RecordSize = next - at;
        slot.PageNo = (at - PagesStart) / image.PageSize;
        const std::size_t data = image.PageSize - PageHeader;
        const std::size_t slots = 8 * (data - 1) / (8 * slot.RecordSize + 1);
        slot.BitmapSize = (slots + 7) / 8;
        const std::size_t inPage = at - PagesStart - slot.PageNo * image.PageSize - PageHeader;
        slot.Slot = static_cast<Integer>((inPage - slot.BitmapSize) / slot.RecordSize);
        return slot;
    }
};

// A delete killed part-way: the row's record page reached the file, and an index page that the
// delete released (its removed mark written, its map bit cleared), but not the index pages that
// still lead to it and to the row. The row is the first of the first record page (id 0).
void TearADelete(TFileImage &image, std::size_t releasedIndexPage) {
    const auto recordPages = image.PagesOfType(RecordPageType);
    ASSERT_FALSE(recordPages.empty());
    Byte *bitmap = image.Page(recordPages[0]) + PageHeader;
    ASSERT_EQ(bitmap[0] & 1, 1);
    bitmap[0] = static_cast<Byte>(bitmap[0] & ~1u);
    DiskSetI32(image.Page(releasedIndexPage) + 4, RemovedState);
    image.CallFree(releasedIndexPage);
    image.Bytes[StateByte] = 1;
}

// Every row but the torn delete's (ids 1 .. rows - 1) in the index's order, with its name and memo.
void ExpectEveryItemButTheFirst(Integer rows, const AnsiString &indexName) {
    TMRVTable items;
    items.SetDatabaseName("orders_db");
    items.SetTableName("items");
    items.SetIndexName(indexName);
    items.Open();
    std::set<Integer> seen;
    for (items.First(); !items.Eof(); items.Next()) {
        const Integer id = items.FieldByName("id")->AsInteger();
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_EQ(items.FieldByName("name")->AsString(), NameOf(id));
        EXPECT_EQ(items.FieldByName("memo")->AsString(), MemoOf(id));
    }
    items.Close();
    EXPECT_EQ(seen.size(), std::size_t(rows - 1)) << indexName;
    EXPECT_EQ(seen.count(0), 0u) << indexName;
}

} // namespace

// The index of a torn delete still reaches a page the delete released: the repair rebuilds the index
// without giving that page back a second time, and keeps the table with every row.
TEST_F(RepairTornTest, AnIndexThatReachesAReleasedPageIsRebuiltAndTheTableKept) {
    constexpr Integer Rows = 600;
    MakeItemsFile(Rows);
    const std::string made = ReadAll(File());
    const auto indexPages = TFileImage(File(), 4096).PagesOfType(IndexPageType);
    ASSERT_GE(indexPages.size(), 6u);
    for (std::size_t released : {indexPages[1], indexPages[indexPages.size() / 2], indexPages.back()}) {
        SCOPED_TRACE(testing::Message() << "released page " << released);
        WriteAll(File(), made);
        TFileImage image(File(), 4096);
        TearADelete(image, released);
        image.Save(File());

        const AnsiString log = Db->RepairDatabase();
        EXPECT_EQ(log.find("Problem occured"), std::string::npos) << log;
        EXPECT_NE(log.find("index 'pk' rebuilt"), std::string::npos) << log;
        EXPECT_EQ(ReadAll(File())[StateByte], 2);
        Db->Open();
        for (const char *index : {"", "pk", "byName"})
            ExpectEveryItemButTheFirst(Rows, index);
        Db->Close();
        std::filesystem::remove(File() + ".bak");
    }
}

// A delete, then an insert into the slot it left, torn between the page's bitmap and the row's bytes
// (the slot's bit set again, its bytes not written): the deleted row does not come back, whether a
// single-user or a multi-user connection deleted it.
TEST_F(RepairTornTest, ADeletedRowDoesNotComeBackFromATornInsertIntoItsSlot) {
    for (bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
        std::filesystem::remove(File());
        Db->CreateDatabase();
        Db->Open();
        auto orders = MakeOrders("orders_db");
        orders->CreateTable();
        orders->Open();
        for (Integer i = 1; i <= 40; ++i)
            AppendOrder(*orders, Format("Partner %d", {i}), "N", 1000 + i);
        orders->Close();
        Db->Close();
        TSlot slot;
        {
            TFileImage image(File(), 4096);
            slot = SlotOf(image, "Partner 17", "Partner 18");
        }
        auto db = MakeDatabase("delete_db", File(), false);
        db->MultiUser = multiUser;
        db->Open();
        auto deleting = MakeOrders("delete_db");
        deleting->Open();
        ASSERT_TRUE(deleting->Locate("sorszam", 1017, {}));
        deleting->Delete();
        deleting->Close();
        db->Close();

        TFileImage image(File(), 4096);
        Byte *bitmap = image.Page(slot.PageNo) + PageHeader;
        ASSERT_EQ(bitmap[slot.Slot / 8] & (1u << (slot.Slot % 8)), 0u) << "the delete cleared the bit";
        bitmap[slot.Slot / 8] = static_cast<Byte>(bitmap[slot.Slot / 8] | (1u << (slot.Slot % 8)));
        image.Bytes[StateByte] = 1;
        image.Save(File());

        Db->RepairDatabase();
        Db->Open();
        orders = MakeOrders("orders_db");
        orders->Open();
        for (orders->First(); !orders->Eof(); orders->Next()) {
            EXPECT_NE(orders->FieldByName("sorszam")->AsInteger(), 1017);
            EXPECT_NE(orders->FieldByName("nev")->AsString(), "Partner 17");
        }
        orders->Close();
        Db->Close();
        std::filesystem::remove(File() + ".bak");
    }
}

// A small-BLOB page written short lost an entry that a row still names: the row's memo reads as
// damaged, never as an empty value, and the repair empties it with a line in its log.
TEST_F(RepairTornTest, ASmallBlobEntryThePageNoLongerHoldsReadsAsDamagedAndTheRepairSaysSo) {
    constexpr Integer Rows = 20;
    MakeItemsFile(Rows);
    TFileImage image(File(), 4096);
    const auto blobPages = image.PagesOfType(SmallBlobPageType);
    ASSERT_FALSE(blobPages.empty());
    Byte *count = image.Page(blobPages[0]) + PageHeader;
    ASSERT_GE(DiskGetU16(count), 2);
    DiskSetU16(count, static_cast<Word>(DiskGetU16(count) - 1)); // the last entry is not held
    image.Save(File());

    Db->Open();
    TMRVTable items;
    items.SetDatabaseName("orders_db");
    items.SetTableName("items");
    items.Open();
    Integer damaged = 0;
    for (items.First(); !items.Eof(); items.Next()) {
        const Integer id = items.FieldByName("id")->AsInteger();
        try {
            EXPECT_EQ(items.FieldByName("memo")->AsString(), MemoOf(id)) << id;
        } catch (const EMRVException &e) {
            EXPECT_EQ(e.NativeError, MRVErrorDamagedBlobPage);
            ++damaged;
        }
    }
    items.Close();
    Db->Close();
    EXPECT_EQ(damaged, 1);

    MarkWriting();
    const AnsiString log = Db->RepairDatabase();
    EXPECT_NE(log.find("BLOB field 'memo' could not be read and is now empty"), std::string::npos) << log;
}

// A table that cannot be copied whole (its definitions' page is damaged, so it does not open): the
// repair names the table and asks whether to go on without it. After a No it keeps the database as it
// was (still asking for the repair, no backup made) and reports a failed repair, not a failed
// conversion; after a Yes the file is made whole from every other table, the original kept as the
// backup.
TEST_F(RepairTornTest, ATableTheRepairCannotCopyWholeIsDroppedOnlyAfterTheUsersYes) {
    MakeItemsFile(40);
    const auto definitions = TFileImage(File(), 4096).PagesOfType(TableMetaDataPageType);
    ASSERT_EQ(definitions.size(), 1u);
    Db->Open();
    auto orders = MakeOrders("orders_db");
    orders->CreateTable();
    orders->Open();
    for (Integer i = 1; i <= 25; ++i)
        AppendOrder(*orders, "Kovács", "N", i);
    orders->Close();
    Db->Close();
    TFileImage image(File(), 4096);
    std::memset(image.Page(definitions[0]) + PageHeader, 0xFF, image.PageSize - PageHeader);
    image.Bytes[StateByte] = 1;
    image.Save(File());
    const std::string before = ReadAll(File());

    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "yes" : "no");
        AnsiString question;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
            if (kind == mdkRepairLossQuestion) {
                question = text;
                return goOn;
            }
            return true;
        });
        AnsiString message;
        try {
            Db->Open();
            EXPECT_TRUE(goOn) << "the database opened";
        } catch (const EMRVException &e) {
            EXPECT_FALSE(goOn) << e.Message();
            EXPECT_EQ(e.NativeError, MRVErrorRepairFailed);
            message = e.Message();
        }
        EXPECT_NE(question.find("cannot save table 'items' with all its rows"), std::string::npos) << question;
        EXPECT_EQ(question.find("'orders'"), std::string::npos) << question;
        for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        if (!goOn) {
            EXPECT_NE(message.find("table 'items'"), std::string::npos) << message;
            EXPECT_EQ(ReadAll(File()), before);
            EXPECT_FALSE(std::filesystem::exists(File() + ".bak"));
            continue;
        }
        EXPECT_EQ(TableNames(*Db), std::vector<AnsiString>{"orders"});
        orders = MakeOrders("orders_db");
        orders->Open();
        EXPECT_EQ(orders->RecordCount(), 25);
        orders->Close();
        Db->Close();
        EXPECT_EQ(ReadAll(File() + ".bak"), before);
        EXPECT_EQ(ReadAll(File())[StateByte], 2);
    }
}

// A damaged page size or pages per extent in the header, every page intact: the open asks for the
// repair instead of refusing the file, the repair takes the values the pages show (page 1 is the
// first EAM page, so it starts one page in), says so in its log, and keeps every row; the new file's
// header holds them.
TEST_F(RepairTornTest, ADamagedPageSizeOrExtentSizeIsTakenFromThePages) {
    constexpr std::size_t PageSizeAt = 26, PagesPerExtentAt = 28;
    struct TCase {
        Word PageSize;
        Word PagesPerExtent;
        bool Encrypted; // an encrypted file's page headers are not encrypted: they show the same
    };
    const TCase cases[] = {{0, 8, false},    {511, 8, false},   {2048, 8, false}, {4095, 8, false},
                           {8192, 8, false}, {65535, 8, false}, {4096, 0, false}, {0, 0, false},
                           {8192, 0, false}, {0, 0, true},      {8192, 8, true}};
    MakeItemsFile(300);
    const std::string made = ReadAll(File());
    Db->ChangePassword("titok");
    const std::string madeEncrypted = ReadAll(File());
    ASSERT_EQ(Byte(madeEncrypted[43]), 0xFF); // the header's encrypted mark
    for (const TCase &c : cases) {
        SCOPED_TRACE(Format("page size %d, pages per extent %d, encrypted %d",
                            {Integer(c.PageSize), Integer(c.PagesPerExtent), Integer(c.Encrypted)}));
        std::string bytes = c.Encrypted ? madeEncrypted : made;
        DiskSetU16(reinterpret_cast<Byte *>(bytes.data()) + PageSizeAt, c.PageSize);
        DiskSetU16(reinterpret_cast<Byte *>(bytes.data()) + PagesPerExtentAt, c.PagesPerExtent);
        WriteAll(File(), bytes);
        Db->SetPassword(c.Encrypted ? "titok" : "");
        std::filesystem::remove(File() + ".bak");
        AnsiString repairLog;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
            if (kind == mdkRepairLog)
                repairLog += text;
            return true;
        });
        Db->Open();
        ExpectEveryItem(300, "pk");
        ExpectEveryItem(300, "byName");
        Db->Close();
        EXPECT_NE(repairLog.find(Format("page size %d and pages per extent %d cannot be right; the pages "
                                        "show 4096 and 8",
                                        {Integer(c.PageSize), Integer(c.PagesPerExtent)})),
                  std::string::npos)
            << repairLog;
        const std::string repaired = ReadAll(File());
        EXPECT_EQ(DiskGetU16(reinterpret_cast<const Byte *>(repaired.data()) + PageSizeAt), 4096);
        EXPECT_EQ(DiskGetU16(reinterpret_cast<const Byte *>(repaired.data()) + PagesPerExtentAt), 8);
        EXPECT_EQ(ReadAll(File() + ".bak"), bytes);
    }
}

// The repair holds its working copy, the repaired file and the backup at once, the copies with room
// to grow (3.5 times the file): with a byte less it says before any copy how much it needs and how
// much is free, and leaves the file as it was, still asking; with just that much it repairs.
TEST_F(RepairTornTest, ARepairWithTooLittleRoomSaysSoBeforeAnyCopy) {
    MakeItemsFile(40);
    MarkWriting();
    const std::string before = ReadAll(File());
    const std::uint64_t needed = (before.size() * 7 + 1) / 2;
    std::uint64_t free = needed - 1;
    std::string askedFolder;
    SetFreeSpaceQuery([&](const AnsiString &folder, std::uint64_t &bytes) {
        askedFolder = folder;
        bytes = free;
        return true;
    });
    SetMRVMessageDialog([](TMRVDialogKind, const AnsiString &) { return true; });
    AnsiString message;
    try {
        Db->Open();
        ADD_FAILURE() << "the database opened";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, MRVErrorRepairFailed);
        message = e.Message();
    }
    EXPECT_EQ(askedFolder, std::filesystem::path(File()).parent_path().string());
    EXPECT_NE(message.find(std::to_string(needed) + " bytes free"), std::string::npos) << message;
    EXPECT_NE(message.find("only " + std::to_string(free) + " bytes"), std::string::npos) << message;
    EXPECT_EQ(ReadAll(File()), before);
    EXPECT_FALSE(std::filesystem::exists(File() + ".bak"));
    for (const auto &entry : std::filesystem::directory_iterator(Dir.Path("")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    free = needed;
    Db->Open();
    ExpectEveryItem(40, "pk");
    Db->Close();
    EXPECT_TRUE(std::filesystem::exists(File() + ".bak"));
}

// A compaction, password change or settings change holds its new file beside the database, with room
// to grow (1.5 times the file): with a byte less each says so before any copy and changes nothing;
// with just that much it runs.
TEST_F(RepairTornTest, AReplacingCopyWithTooLittleRoomSaysSoBeforeAnyCopy) {
    MakeItemsFile(40);
    std::uint64_t free = 0;
    SetFreeSpaceQuery([&](const AnsiString &, std::uint64_t &bytes) {
        bytes = free;
        return true;
    });
    const std::pair<const char *, std::function<AnsiString()>> operations[] = {
        {"compaction",
         [&] {
             try {
                 Db->CompactDatabase();
             } catch (const EMRVException &e) {
                 EXPECT_EQ(e.NativeError, 30456);
                 return e.Message();
             }
             return AnsiString();
         }},
        {"password change", [&] { return Db->ChangePassword("titok"); }},
        {"settings change",
         [&] {
             AnsiString log;
             const bool changed = Db->ChangeDatabaseSettings(log, false, "", TMRVCryptoAlgorithm(0), 2048, 8, 10);
             EXPECT_EQ(changed, log.empty());
             return log;
         }},
    };
    for (const auto &[operation, run] : operations) {
        SCOPED_TRACE(operation);
        const std::string before = ReadAll(File());
        const std::uint64_t needed = (before.size() * 3 + 1) / 2;
        free = needed - 1;
        const AnsiString message = run();
        EXPECT_NE(message.find(std::to_string(needed) + " bytes free"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(File()), before);
        free = needed;
        EXPECT_EQ(run(), "");
        EXPECT_NE(ReadAll(File()), before);
    }
    Db->Open();
    ExpectEveryItem(40, "pk");
    Db->Close();
}

// Each maintenance copy gives the database the permission bits it had: a file shared by a group
// keeps the group's right to write.
TEST_F(RepairTornTest, TheNewFileKeepsTheDatabasesPermissionBits) {
    MakeItemsFile(10);
    for (const char *operation : {"compaction", "repair", "password change"}) {
        SCOPED_TRACE(operation);
        ASSERT_EQ(::chmod(File().c_str(), 0664), 0);
        if (operation == std::string("compaction")) {
            EXPECT_TRUE(Db->CompactDatabase());
        } else if (operation == std::string("repair")) {
            MarkWriting();
            Db->RepairDatabase();
        } else {
            Db->ChangePassword("titok");
        }
        struct stat st {};
        ASSERT_EQ(::stat(File().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
    }
}

// An open removes only the working copies this engine made (they carry its mark), never a file of
// the same name shape that someone else made, a copy of the database among them.
TEST_F(RepairTornTest, AnOpenLeavesAUsersFilesOfAWorkingCopysNameShape) {
    MakeItemsFile(10);
    const std::string note = Dir.Path("orders.mrv.backup.tmp");
    const std::string copy = Dir.Path("orders.mrv.kopia1.tmp");
    WriteAll(note, "the user's own notes");
    std::filesystem::copy_file(File(), copy);
    const std::string copyBytes = ReadAll(copy);
    Db->Open();
    Db->Close();
    EXPECT_EQ(ReadAll(note), "the user's own notes");
    EXPECT_EQ(ReadAll(copy), copyBytes);
}

namespace {

// The tear a kill leaves in a page whose write spans two of the file system's 4096-byte pages: the
// bytes up to the boundary new, the rest as they were before.
void TearPage(std::string &after, const std::string &before, std::size_t pageNo, std::size_t pageSize) {
    const std::size_t start = PagesStart + pageNo * pageSize;
    const std::size_t boundary = (start / 4096 + 1) * 4096;
    after.replace(boundary, start + pageSize - boundary, before, boundary, start + pageSize - boundary);
}

} // namespace

// An encrypted table's structure page (its definitions, or its counters) torn by a kill: the program's
// open repairs the file after a Yes, reads the page as an unencrypted file would be read, rebuilds the
// table from its record pages with every row, and says which page it found torn. A torn record page
// is dropped: the log names it and the rows it held, exactly those the table lost.
TEST_F(RepairTornTest, AnEncryptedTablesTornPagesAreRebuiltOrNamedWithTheRowsDropped) {
    constexpr Integer Rows = 300, Added = 20;
    Db->SetPassword("titok");
    std::filesystem::remove(File());
    Db->CreateDatabase();
    Db->SetPassword("titok");
    MakeItemsFile(Rows);
    const std::string before = ReadAll(File());
    Db->SetPassword("titok");
    Db->Open();
    {
        TMRVTable items;
        items.SetDatabaseName("orders_db");
        items.SetTableName("items");
        items.Open();
        for (Integer id = Rows; id < Rows + Added; ++id)
            items.AppendRecord({id, NameOf(id), MemoOf(id)});
        items.Close();
    }
    Db->Close();
    const std::string after = ReadAll(File());
    TFileImage image(File(), 4096);
    const auto changed = [&](Word type) {
        std::vector<std::size_t> found;
        for (std::size_t page : image.PagesOfType(type))
            if (before.compare(PagesStart + page * 4096, 4096, after, PagesStart + page * 4096, 4096) != 0)
                found.push_back(page);
        return found;
    };
    std::vector<std::size_t> torn = changed(TableMetaDataPageType);
    for (std::size_t page : changed(9))
        torn.push_back(page);
    ASSERT_FALSE(torn.empty());
    const std::vector<std::size_t> tornRecords = changed(RecordPageType);
    ASSERT_FALSE(tornRecords.empty());
    for (std::size_t page : tornRecords) {
        SCOPED_TRACE(testing::Message() << "torn record page " << page);
        std::string bytes = after;
        TearPage(bytes, before, page, 4096);
        bytes[StateByte] = 1;
        WriteAll(File(), bytes);
        std::filesystem::remove(File() + ".bak");
        Db->SetPassword("titok");
        const AnsiString log = Db->RepairDatabase();
        Db->SetPassword("titok");
        Db->Open();
        TMRVTable items;
        items.SetDatabaseName("orders_db");
        items.SetTableName("items");
        items.Open();
        const Integer lost = Rows + Added - items.RecordCount();
        items.Close();
        Db->Close();
        EXPECT_GT(lost, 0);
        EXPECT_NE(log.find(Format("record page %d could not be decrypted (written part-way) and was dropped with "
                                  "its %d rows",
                                  {Integer(page), lost})),
                  std::string::npos)
            << log;
    }
    for (std::size_t page : torn) {
        SCOPED_TRACE(testing::Message() << "torn page " << page);
        std::string bytes = after;
        TearPage(bytes, before, page, 4096);
        bytes[StateByte] = 1;
        WriteAll(File(), bytes);
        std::filesystem::remove(File() + ".bak");
        AnsiString repairLog;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
            if (kind == mdkRepairLog)
                repairLog += text;
            return kind == mdkRepairQuestion || kind == mdkRepairLog;
        });
        Db->SetPassword("titok");
        ASSERT_NO_THROW(Db->Open());
        ExpectEveryItem(Rows + Added, "pk");
        ExpectEveryItem(Rows + Added, "byName");
        Db->Close();
        EXPECT_NE(repairLog.find(Format("page %d", {Integer(page)})), std::string::npos) << repairLog;
        EXPECT_EQ(ReadAll(File() + ".bak"), bytes);
    }
}

// A record page of a table without a password whose header is damaged (zeroed, or another table's
// mark): the repair cannot read it as the table's, and its log names the page and the rows it held,
// as it does for a page that does not decrypt.
TEST_F(RepairTornTest, ARecordPageThatNoLongerReadsAsTheTablesIsNamedWithItsRows) {
    constexpr Integer Rows = 300;
    MakeItemsFile(Rows);
    const std::string healthy = ReadAll(File());
    const auto recordPages = TFileImage(File(), 4096).PagesOfType(RecordPageType);
    ASSERT_GE(recordPages.size(), 3u);
    for (bool zeroed : {true, false}) {
        const std::size_t page = recordPages[1];
        SCOPED_TRACE(testing::Message() << "page " << page << (zeroed ? " zeroed" : " of another table"));
        TFileImage image(File(), 4096);
        image.Bytes = healthy;
        if (zeroed)
            std::memset(image.Page(page), 0, PageHeader);
        else
            DiskSetI32(image.Page(page) + 22, 0x7654321);
        image.Bytes[StateByte] = 1;
        image.Save(File());
        std::filesystem::remove(File() + ".bak");
        const AnsiString log = Db->RepairDatabase();
        Db->Open();
        TMRVTable items;
        items.SetDatabaseName("orders_db");
        items.SetTableName("items");
        items.Open();
        const Integer lost = Rows - items.RecordCount();
        items.Close();
        Db->Close();
        EXPECT_GT(lost, 0);
        EXPECT_NE(
            log.find(Format("record page %d no longer reads as one of the table's (its header is damaged) "
                            "and was dropped with its %d rows",
                            {Integer(page), lost})),
            std::string::npos)
            << log;
    }
}

// A table's locks page or counters page read as zeros (a page the file lost), its definitions and
// every record page whole: the repair makes the file anew (the counters from the record pages, the
// locks empty), says so, and keeps every row; the original stays as "<file>.bak".
TEST_F(RepairTornTest, AZeroedLocksOrCountersPageIsRebuiltWithEveryRow) {
    constexpr Integer Rows = 2000;
    MakeItemsFile(Rows);
    const std::string healthy = ReadAll(File());
    for (Word type : {Word(7), Word(9)}) {
        const auto pages = TFileImage(File(), 4096).PagesOfType(type);
        ASSERT_FALSE(pages.empty()) << type;
        for (std::size_t page : pages)
            for (bool whole : {true, false}) {
                SCOPED_TRACE(testing::Message() << "page " << page << " of type " << type
                                                << (whole ? ", whole page" : ", data only"));
                TFileImage image(File(), 4096);
                image.Bytes = healthy;
                if (whole)
                    std::memset(image.Page(page), 0, image.PageSize);
                else
                    std::memset(image.Page(page) + PageHeader, 0, image.PageSize - PageHeader);
                image.Bytes[StateByte] = 1;
                image.Save(File());
                std::filesystem::remove(File() + ".bak");
                AnsiString repairLog, question;
                SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
                    if (kind == mdkRepairLog)
                        repairLog += text;
                    if (kind == mdkRepairLossQuestion)
                        question = text;
                    return kind == mdkRepairQuestion || kind == mdkRepairLog;
                });
                ASSERT_NO_THROW(Db->Open());
                EXPECT_EQ(question, "");
                ExpectEveryItem(Rows, "pk");
                ExpectEveryItem(Rows, "byName");
                // The table takes new rows, with numbers of its own.
                TMRVTable items;
                items.SetDatabaseName("orders_db");
                items.SetTableName("items");
                items.Open();
                items.AppendRecord({Rows, NameOf(Rows), MemoOf(Rows)});
                EXPECT_EQ(items.RecordCount(), Rows + 1);
                items.Close();
                Db->Close();
                // A file whose first page lost its size, or whose chain meets a page of another kind, is
                // made anew; zeros in a later page of the locks are what the locks hold anyway.
                if (whole || page == pages[0])
                    EXPECT_NE(repairLog.find(
                                  Format("its %s file (page %d) could not be read and was made anew",
                                         {AnsiString(type == 7 ? "locks" : "counters"), Integer(pages[0])})),
                              std::string::npos)
                        << repairLog;
                EXPECT_TRUE(std::filesystem::exists(File() + ".bak"));
                WriteAll(File(), healthy);
            }
    }
}

// A damaged head of the file, every table's pages whole: one bit flipped in the signature, the
// system directory (page 2) or the session slots (page 3) read as zeros. The open asks for the repair instead
// of refusing the file; the repair finds what the head no longer says, writes a sound head, says what it
// assumed, and keeps every row.
TEST_F(RepairTornTest, ADamagedSignatureOrSystemDirectoryAsksForTheRepairWhichKeepsEveryRow) {
    constexpr Integer Rows = 200;
    MakeItemsFile(Rows);
    const std::string healthy = ReadAll(File());
    const std::pair<const char *, std::function<void(TFileImage &)>> damages[] = {
        {"signature bit",
         [](TFileImage &image) { image.Bytes[5] = static_cast<char>(image.Bytes[5] ^ 0x08); }},
        {"zeroed system directory", [](TFileImage &image) { std::memset(image.Page(2), 0, image.PageSize); }},
        {"system directory of another kind", [](TFileImage &image) { DiskSetU16(image.Page(2) + 8, 6); }},
        {"zeroed session slots", [](TFileImage &image) { std::memset(image.Page(3), 0, image.PageSize); }},
    };
    for (const auto &[name, damage] : damages) {
        SCOPED_TRACE(name);
        TFileImage image(File(), 4096);
        image.Bytes = healthy;
        damage(image);
        image.Save(File());
        std::filesystem::remove(File() + ".bak");
        AnsiString repairLog;
        bool asked = false;
        SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
            asked = asked || kind == mdkRepairQuestion;
            if (kind == mdkRepairLog)
                repairLog += text;
            return kind == mdkRepairQuestion || kind == mdkRepairLog;
        });
        ASSERT_NO_THROW(Db->Open());
        EXPECT_TRUE(asked);
        ExpectEveryItem(Rows, "pk");
        Db->Close();
        const std::string said = std::string(name).find("signature") != std::string::npos ? "signature"
                                 : std::string(name).find("session") != std::string::npos
                                     ? "Session slots"
                                     : "System directory";
        EXPECT_NE(repairLog.find(said), std::string::npos) << repairLog;
        // The repaired head opens without a question.
        asked = false;
        Db->Open();
        Db->Close();
        EXPECT_FALSE(asked);
        EXPECT_EQ(ReadAll(File()).compare(0, 16, "MORVINTADATABASE"), 0);
    }
}

// A counters page lost by a table with an autoincrement field: the repair takes the last value again
// from the records, so the next row gets a number no row has.
TEST_F(RepairTornTest, CountersMadeAnewContinueTheAutoincrementAfterTheLargestValue) {
    constexpr Integer Rows = 120;
    Db->Open();
    {
        TMRVTable numbered;
        numbered.SetDatabaseName("orders_db");
        numbered.SetTableName("numbered");
        numbered.AdvFieldDefs.Add("id", aftAutoInc);
        numbered.AdvFieldDefs.Add("name", aftString, 20);
        numbered.CreateTable();
        numbered.Open();
        for (Integer i = 0; i < Rows; ++i) {
            numbered.Append();
            numbered.FieldByName("name")->SetAsString(NameOf(i));
            numbered.Post();
        }
        numbered.Close();
    }
    Db->Close();
    TFileImage image(File(), 4096);
    const auto counters = image.PagesOfType(9);
    ASSERT_EQ(counters.size(), 1u);
    std::memset(image.Page(counters[0]), 0, image.PageSize);
    image.Bytes[StateByte] = 1;
    image.Save(File());
    SetMRVMessageDialog([](TMRVDialogKind kind, const AnsiString &) {
        return kind == mdkRepairQuestion || kind == mdkRepairLog;
    });
    Db->Open();
    TMRVTable numbered;
    numbered.SetDatabaseName("orders_db");
    numbered.SetTableName("numbered");
    numbered.Open();
    EXPECT_EQ(numbered.RecordCount(), Rows);
    Integer largest = 0;
    for (numbered.First(); !numbered.Eof(); numbered.Next())
        largest = std::max(largest, numbered.FieldByName("id")->AsInteger());
    numbered.Append();
    numbered.FieldByName("name")->SetAsString("new");
    numbered.Post();
    numbered.Last();
    EXPECT_GT(numbered.FieldByName("id")->AsInteger(), largest);
    numbered.Close();
    Db->Close();
}

// The table list read as zeros, every table's own pages whole: the repair finds each table by its
// definitions' pages and keeps it with every row under a name made of its object number (the list
// held the names), and its log says so.
TEST_F(RepairTornTest, ALostTableListIsFoundAgainFromTheTablesOwnPages) {
    constexpr Integer Rows = 150;
    MakeItemsFile(Rows);
    TFileImage image(File(), 4096);
    const auto lists = image.PagesOfType(6);
    ASSERT_EQ(lists.size(), 1u);
    std::memset(image.Page(lists[0]), 0, image.PageSize);
    image.Save(File());
    AnsiString repairLog;
    SetMRVMessageDialog([&](TMRVDialogKind kind, const AnsiString &text) {
        if (kind == mdkRepairLog)
            repairLog += text;
        return kind == mdkRepairQuestion || kind == mdkRepairLog;
    });
    ASSERT_NO_THROW(Db->Open());
    const std::vector<AnsiString> names = TableNames(*Db);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].compare(0, 10, "RECOVERED_"), 0) << names[0];
    TMRVTable items;
    items.SetDatabaseName("orders_db");
    items.SetTableName(names[0]);
    items.SetIndexName("byName");
    items.Open();
    ::ExpectEveryItem(items, Rows, NameOf, MemoOf);
    items.Close();
    Db->Close();
    EXPECT_NE(repairLog.find(Format("Table list (page %d) could not be read", {Integer(lists[0])})),
              std::string::npos)
        << repairLog;
    EXPECT_NE(repairLog.find(names[0]), std::string::npos) << repairLog;
}
