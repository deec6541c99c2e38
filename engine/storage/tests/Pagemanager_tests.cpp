// The disk page manager: byte-exact layout of a new file, damaged headers, encryption, object
// numbers, state numbers, a crash in the middle of applying changes, and a bounded fuzz run.
#include "Storagetestutil.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "Mrvdiskbytes.h"
#include "Syncobjs.h"

namespace {
Word U16(const std::string &b, std::size_t at) {
    return DiskGetU16(b.data() + at);
}
Integer I32(const std::string &b, std::size_t at) {
    return DiskGetI32(b.data() + at);
}
} // namespace

TEST_F(StorageTest, NewDatabaseIsByteExact) {
    CreateDatabase("new.mrv").reset();
    const std::string b = ReadFileBytes(Path("new.mrv"));
    ASSERT_GE(b.size(), 380u + 6 * 4096);
    EXPECT_EQ(b.substr(0, 16), "MORVINTADATABASE");
    EXPECT_EQ(U16(b, 16), 76);
    EXPECT_DOUBLE_EQ(DiskGetDouble(b.data() + 18), 5.17);
    EXPECT_EQ(U16(b, 26), 4096);
    EXPECT_EQ(U16(b, 28), 8);
    EXPECT_EQ(b[42], 2);
    EXPECT_EQ(b[43], 0);
    EXPECT_EQ(U16(b, 76), 280);
    EXPECT_EQ(b.substr(78, 278), std::string(278, '\0')) << "a plain database has an empty crypto header";
    EXPECT_EQ(U16(b, 356), 20);
    const std::size_t page2 = 380 + 2 * 4096;
    EXPECT_EQ(b.substr(page2, 4), "MRVP");
    EXPECT_EQ(U16(b, page2 + 8), 4);
    EXPECT_EQ(I32(b, page2 + 14), 0) << "no CRC in a plain database";
    EXPECT_EQ(I32(b, page2 + 22), -1);
    EXPECT_EQ(I32(b, page2 + 26), -1);
    // The directory holds two 5-byte entries.
    EXPECT_EQ(b[page2 + 40], 10);
    EXPECT_EQ(I32(b, page2 + 41), 10);
    EXPECT_EQ(I32(b, 38), 1) << "one applied set of changes";
}

TEST_F(StorageTest, DamagedHeadersAreReported) {
    CreateDatabase("d.mrv").reset();
    const std::string good = ReadFileBytes(Path("d.mrv"));

    struct Case {
        const char *name;
        std::size_t at;
        std::string bytes;
        bool repairNeeded;
    };
    std::string version25(8, '\0');
    DiskSetDouble(version25.data(), 2.5);
    auto i32 = [](Integer v) {
        std::string s(4, '\0');
        DiskSetI32(s.data(), v);
        return s;
    };
    const Integer pagesInFile = static_cast<Integer>((good.size() - 380) / 4096);
    // Page numbers that cannot be right ask for the repair; the open takes the file's own page count
    // and counts every page in use.
    const Case repairs[] = {{"state writing", 42, std::string(1, '\1'), true},
                            {"old version", 18, version25, true},
                            {"clean", 42, std::string(1, '\2'), false},
                            {"negative page count", 30, i32(-5), true},
                            {"page count below the last used page", 30, i32(1), true},
                            {"last used beyond the file", 34, i32(1000), true},
                            {"last used below -1", 34, i32(-7), true}};
    for (const Case &c : repairs) {
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        WriteFileBytes(Path("d.mrv"), bad);
        TMRVDiskPageManager pm;
        bool readOnly = false, repairNeeded = false, multiUser = false;
        pm.OpenDatabase(Path("d.mrv"), {}, readOnly, repairNeeded, false, multiUser);
        EXPECT_EQ(repairNeeded, c.repairNeeded) << c.name;
        if (c.at == 30 || c.at == 34) {
            EXPECT_EQ(pm.GetDbHeader()->PageCount, pagesInFile) << c.name;
            EXPECT_EQ(pm.GetDbHeader()->LastUsedPageNo, pagesInFile - 1) << c.name;
            EXPECT_EQ(pm.GetPageCount(), pagesInFile) << c.name << ": a reload takes the same numbers";
        }
    }

    std::string noSignature = good;
    noSignature.replace(0, 16, std::string(16, '\0'));
    WriteFileBytes(Path("d.mrv"), noSignature);
    try {
        OpenDatabase("d.mrv", false);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10470);
        EXPECT_EQ(e.Message(), "Invalid file format. Found signature: '" + std::string(16, '\0') +
                                   "', expected: 'MORVINTADATABASE' - Native error: 10470");
    }

    auto patch16 = [&](std::size_t at, Word v) {
        std::string s = good;
        DiskSetU16(s.data() + at, v);
        return s;
    };
    const std::pair<const char *, std::string> invalid[] = {
        {"page size 40", patch16(26, 40)},
        {"page size 0", patch16(26, 0)},
        {"no pages per extent", patch16(28, 0)},
    };
    const Word goodPagesPerExtent = DiskGetU16(reinterpret_cast<const Byte *>(good.data()) + 28);
    for (const auto &[name, bytes] : invalid) {
        SCOPED_TRACE(name);
        // The pages show the values: the open takes them and asks for the repair.
        WriteFileBytes(Path("d.mrv"), bytes);
        {
            TMRVDiskPageManager pm;
            bool readOnly = false, repairNeeded = false, multiUser = false;
            pm.OpenDatabase(Path("d.mrv"), {}, readOnly, repairNeeded, false, multiUser);
            EXPECT_TRUE(repairNeeded);
            EXPECT_TRUE(pm.LayoutDamaged);
            EXPECT_EQ(pm.GetDbHeader()->PageSize, 4096);
            EXPECT_EQ(pm.GetDbHeader()->PagesPerExtent, goodPagesPerExtent);
        }
        // Without the first EAM page nothing shows them: the header's values refuse the file.
        std::string noEam = bytes;
        noEam.replace(380 + 4096, 4, std::string(4, '\0'));
        WriteFileBytes(Path("d.mrv"), noEam);
        EXPECT_MRV_ERROR(OpenDatabase("d.mrv", false), 30368);
    }
    std::string badCrypto = patch16(76, 300);
    WriteFileBytes(Path("d.mrv"), badCrypto);
    EXPECT_MRV_ERROR(OpenDatabase("d.mrv", false), 20237);
}

TEST_F(StorageTest, EmbeddedDatabaseIsFoundAndLockedAtItsOffset) {
    CreateDatabase("e.mrv").reset();
    WriteFileBytes(Path("e.mrv"), std::string(20000, 'j') + ReadFileBytes(Path("e.mrv")));
    auto pm = OpenDatabase("e.mrv", true);
    EXPECT_EQ(pm->DBHeaderOffset, 20000);
    EXPECT_EQ(pm->PagesOffset, 20380);
    TMRVSystemDirectory directory(pm.get());
    directory.LoadDirectory();
    EXPECT_EQ(directory.Items.size(), 2u);
    ASSERT_TRUE(pm->LockDBHeader());
    EXPECT_EQ(pm->GetDatabaseFile()->GetHeldLocks().count(20360), 1u);
    EXPECT_TRUE(pm->UnlockDBHeader());
    EXPECT_TRUE(pm->GetDatabaseFile()->GetHeldLocks().empty());
}

TEST_F(StorageTest, PageRegionsAndStateNumbers) {
    auto pm = CreateDatabase("r.mrv");
    Byte buffer[100];
    try {
        pm->ReadPageRegion(buffer, 2, 4000, 100);
        ADD_FAILURE();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Error - invalid page offset = 4100, page size = 4096 - Native error: 10476");
    }
    EXPECT_MRV_ERROR(pm->GetPageOffset(-1), 10471);

    TMRVPage *page = pm->GetPage(-2, 2, false, 4);
    page->SetStateNumber(0x7FFFFFFC);
    page->IsDirty = true;
    pm->PutPage(page);
    pm->ApplyChanges(-2);
    EXPECT_EQ(pm->InternalReadPageState(2), 0) << "state numbers wrap to 0";

    page = pm->GetPage(-2, 2, false, 4);
    page->SetStateNumber(PageStateRemoved);
    page->IsDirty = true;
    pm->PutPage(page);
    EXPECT_MRV_ERROR(pm->ApplyChanges(-2), 30380);
    pm->CancelChanges(-2);
}

TEST_F(StorageTest, ObjectNumbers) {
    auto pm = CreateDatabase("o.mrv");
    EXPECT_EQ(pm->GetNextObjectID(), 1);
    EXPECT_EQ(pm->GetNextObjectID(), 2);
    pm.reset();

    auto ro = std::make_unique<TMRVDiskPageManager>();
    bool readOnly = true, repairNeeded = false, multiUser = false;
    ro->OpenDatabase(Path("o.mrv"), {}, readOnly, repairNeeded, false, multiUser);
    const Integer first = ro->GetNextObjectID();
    const Integer second = ro->GetNextObjectID();
    EXPECT_GT(first, 2);
    EXPECT_GT(second, first) << "numbers on a read-only file never repeat";
    ro.reset();
    EXPECT_EQ(OpenDatabase("o.mrv", false)->GetNextObjectID(), 3) << "a read-only file stores nothing";
}

TEST_F(StorageTest, CrashBetweenWritingAndCleanLeavesRepairNeeded) {
    CreateDatabase("c.mrv").reset();
    const std::string before = ReadFileBytes(Path("c.mrv"));
    const Integer counter = I32(before, 38);
    const std::string path = Path("c.mrv");
    const int result = RunInChild([path] {
        TMRVDiskPageManager pm;
        bool readOnly = false, repairNeeded = false, multiUser = false;
        pm.OpenDatabase(path, {}, readOnly, repairNeeded, false, multiUser);
        TMRVTableListFile tables(&pm);
        TMRVSystemDirectory directory(&pm);
        directory.LoadDirectory();
        tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
        tables.Load();
        tables.AddTable(7, "Orders", 10, 11, 12);
        tables.Save();
        pm.OnChangesWritten = [] { kill(getpid(), SIGKILL); };
        pm.ApplyChanges(-2);
        return 0;
    });
    EXPECT_EQ(result, 128 + SIGKILL);
    const std::string after = ReadFileBytes(Path("c.mrv"));
    EXPECT_EQ(after[42], 1);
    EXPECT_EQ(I32(after, 38), counter);

    TMRVDiskPageManager pm;
    bool readOnly = false, repairNeeded = false, multiUser = false;
    pm.OpenDatabase(Path("c.mrv"), {}, readOnly, repairNeeded, false, multiUser);
    EXPECT_TRUE(repairNeeded);
    // Nothing else is damaged: the catalogue still reads (with the change written before the kill).
    TMRVSystemDirectory directory(&pm);
    directory.LoadDirectory();
    TMRVTableListFile tables(&pm);
    tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    tables.Load();
    ASSERT_EQ(tables.Items.size(), 1u);
    EXPECT_EQ(tables.Items[0].GetTableName(), "Orders");
}

TEST_F(StorageTest, EncryptedDatabase) {
    TMRVPassword password{"titok", craRijndael_128};
    CreateDatabase("x.mrv", 500, password).reset();
    const std::string b = ReadFileBytes(Path("x.mrv"));
    EXPECT_EQ(static_cast<Byte>(b[43]), 0xFF);
    EXPECT_EQ(b[78], 0);

    EXPECT_MRV_ERROR(OpenDatabase("x.mrv", false, false, {"wrong", craRijndael_128}), 30445);
    auto pm = OpenDatabase("x.mrv", false, false, {"titok", craBlowfish});
    EXPECT_EQ(pm->GetPassword()->CryptoAlgorithm, craRijndael_128) << "the file's algorithm wins";
    TMRVSystemDirectory directory(pm.get());
    directory.LoadDirectory();
    EXPECT_EQ(directory.Items.size(), 2u);
    // Direct-access files stay plain and work in an encrypted database.
    TMRVActiveSessionsFile sessions(pm.get());
    sessions.OpenFile(directory.GetFileFirstPageNo(dbftActiveSessionsList));
    EXPECT_TRUE(sessions.SingleUserConnect());
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 500);
    sessions.SingleUserDisconnect();

    // On disk the directory's data differs from the plain data, and the header holds its CRC.
    TMRVPage *page = pm->GetPage(-2, 2, false, 4);
    const std::string plain(reinterpret_cast<const char *>(page->GetPageData()), 4056);
    pm->PutPage(page);
    const std::size_t at = 380 + 2 * 4096;
    EXPECT_NE(b.substr(at + 40, 4056), plain);
    EXPECT_EQ(DiskGetU32(b.data() + at + 14), MRVPageCRC32(plain.data(), 4056));

    // An algorithm the engine does not know never silently means "no encryption".
    TMRVDiskPageManager unknown;
    EXPECT_MRV_ERROR(
        unknown.CreateAndOpenDatabase(Path("u.mrv"), {"titok", static_cast<TMRVCryptoAlgorithm>(8)}, 4096, 8),
        30386);
}

// Damaged files must end in EMRVException, never in a crash or an endless loop.
TEST_F(StorageTest, FuzzedHeadersAndChainsRaiseCleanly) {
    {
        auto pm = CreateDatabase("z.mrv", 3000);
        TMRVSystemDirectory directory(pm.get());
        directory.LoadDirectory();
        TMRVTableListFile tables(pm.get());
        tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
        for (int i = 0; i < 40; ++i)
            tables.AddTable(i, "Table" + std::to_string(i), i, i, i);
        tables.Save();
        pm->ApplyChanges(-2);
    }
    const std::string good = ReadFileBytes(Path("z.mrv"));
    std::mt19937 random(12345);
    const Int64 deadline = static_cast<Int64>(GetTickCount64()) + 1500;
    int runs = 0, failures = 0;
    while (runs < 400 && static_cast<Int64>(GetTickCount64()) < deadline) {
        ++runs;
        std::string bad = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Header fields, or the chain fields of the system pages (next page, internal-file header).
            static const std::size_t targets[] = {16, 26, 28, 30, 34, 76, 356};
            std::size_t at;
            if (random() % 2)
                at = targets[random() % 7] + random() % 4;
            else
                at =
                    380 + (2 + random() % 6) * 4096 + (random() % 2 ? 10 + random() % 4 : 40 + random() % 10);
            if (at < bad.size())
                bad[at] = static_cast<char>(random() % 2 ? 0xFF : random());
        }
        WriteFileBytes(Path("z.mrv"), bad);
        try {
            auto pm = OpenDatabase("z.mrv", false);
            TMRVSystemDirectory directory(pm.get());
            directory.LoadDirectory();
            TMRVTableListFile tables(pm.get());
            tables.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
            tables.Load();
            TMRVActiveSessionsFile sessions(pm.get());
            sessions.OpenFile(directory.GetFileFirstPageNo(dbftActiveSessionsList));
            sessions.GetDBFileConnectionsCount();
        } catch (const EMRVException &) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
}

namespace {
// Writes every changed page on its own: the reference for the gathered writes of neighbouring pages.
class TPageByPageManager : public TMRVDiskPageManager {
public:
    void InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written) override {
        TMRVPageManager::InternalWritePages(pages, count, written);
    }
};

void ChangePage(TMRVPageManager &pm, Integer pageNo, Byte value) {
    TMRVPage *page = pm.GetPage(-2, pageNo, false, ptTableRecord);
    std::memset(page->GetPageData(), value, 100);
    page->IsDirty = true;
    pm.PutPage(page);
}
} // namespace

// Runs of neighbouring pages (one longer than a single gathered write takes), lone pages and gaps
// leave the file byte for byte as page-by-page writes do, plain and encrypted.
TEST_F(StorageTest, GatheredWritesGiveTheBytesOfPageByPageWrites) {
    for (const TMRVPassword &password : {TMRVPassword{}, TMRVPassword{"titok", craRijndael_128}}) {
        {
            TMRVDiskPageManager pm;
            pm.CreateAndOpenDatabase(Path("g.mrv"), password, 4096, 8);
            for (int i = 0; i < 400; ++i)
                pm.PutPage(pm.AddPage(-2, ptTableRecord)); // pages 2 to 401
            pm.ApplyChanges(-2);
        }
        const std::string original = ReadFileBytes(Path("g.mrv"));
        std::filesystem::copy_file(Path("g.mrv"), Path("p.mrv"),
                                   std::filesystem::copy_options::overwrite_existing);
        TMRVDiskPageManager gathered;
        TPageByPageManager pageByPage;
        for (TMRVDiskPageManager *pm : {&gathered, static_cast<TMRVDiskPageManager *>(&pageByPage)}) {
            bool readOnly = false, repairNeeded = false, multiUser = false;
            pm->OpenDatabase(Path(pm == &gathered ? "g.mrv" : "p.mrv"), password, readOnly, repairNeeded,
                             false, multiUser);
            for (Integer pageNo : {2, 5, 6, 7, 40})
                ChangePage(*pm, pageNo, 0x11);
            for (Integer pageNo = 42; pageNo <= 401; ++pageNo)
                if (pageNo != 50 && pageNo != 51)
                    ChangePage(*pm, pageNo, static_cast<Byte>(pageNo));
            pm->ApplyChanges(-2);
            pm->CloseDatabase();
        }
        const std::string written = ReadFileBytes(Path("g.mrv"));
        EXPECT_NE(written, original);
        EXPECT_EQ(written, ReadFileBytes(Path("p.mrv"))) << "encrypted: " << !password.Password.empty();
    }
}

// A page that may not be written ends the gathered run: the pages before it are written and clean,
// the pages after it wait for the next apply.
TEST_F(StorageTest, PageInUseStopsTheRunAfterThePagesBeforeIt) {
    auto pm = CreateDatabase("u.mrv");
    Integer first = -1;
    for (int i = 0; i < 6; ++i) {
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        if (i == 0)
            first = page->PageNo;
        ASSERT_EQ(page->PageNo, first + i);
        pm->PutPage(page);
    }
    pm->ApplyChanges(-2);
    for (Integer pageNo = first; pageNo < first + 6; ++pageNo)
        ChangePage(*pm, pageNo, 0x5A);
    TMRVPage *held = pm->GetPage(-2, first + 3, false, ptTableRecord);
    EXPECT_MRV_ERROR(pm->ApplyChanges(-2), 20086);
    const auto onDisk = [&](Integer pageNo) {
        return static_cast<Byte>(ReadFileBytes(Path("u.mrv"))[380 + std::size_t(pageNo) * 4096 + 40]);
    };
    for (Integer pageNo = first; pageNo < first + 6; ++pageNo)
        EXPECT_EQ(onDisk(pageNo), pageNo < first + 3 ? 0x5A : 0) << pageNo;
    pm->PutPage(held);
    pm->ApplyChanges(-2);
    for (Integer pageNo = first; pageNo < first + 6; ++pageNo)
        EXPECT_EQ(onDisk(pageNo), 0x5A) << pageNo;
    EXPECT_EQ(ReadFileBytes(Path("u.mrv"))[42], DBStateClean);
}

// A change holding a page that may not be written (removed by another process) writes nothing: the
// pages before it stay as they were, and the file is left clean with its change counter unmoved.
TEST_F(StorageTest, AChangeWithARemovedPageWritesNoneOfItsPages) {
    auto pm = CreateDatabase("x.mrv");
    Integer first = -1;
    for (int i = 0; i < 6; ++i) {
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        if (i == 0)
            first = page->PageNo;
        pm->PutPage(page);
    }
    pm->ApplyChanges(-2);
    const std::string before = ReadFileBytes(Path("x.mrv"));
    for (Integer pageNo = first; pageNo < first + 6; ++pageNo)
        ChangePage(*pm, pageNo, 0x5A);
    TMRVPage *removed = pm->GetPage(-2, first + 3, false, ptTableRecord);
    removed->SetStateNumber(PageStateRemoved);
    pm->PutPage(removed);
    EXPECT_MRV_ERROR(pm->ApplyChanges(-2), 30380);
    EXPECT_EQ(ReadFileBytes(Path("x.mrv")), before);
    pm->CancelChanges(-2);
}

// While a change is written the header's byte is locked, so that another process never reads the
// "writing" state; only a file opened exclusively, which no other handle can open, goes without it.
TEST_F(StorageTest, HeaderByteIsLockedWhileWritingUnlessTheFileIsOpenedExclusively) {
    CreateDatabase("h.mrv").reset();
    for (bool exclusive : {false, true}) {
        auto pm = OpenDatabase("h.mrv", false, exclusive);
        const Int64 headerByte = pm->LockedBytesOffset + TMRVLockedBytes::DBHeaderByte;
        bool lockedWhileWriting = false;
        pm->OnChangesWritten = [&] {
            lockedWhileWriting = pm->GetDatabaseFile()->GetHeldLocks().count(headerByte) > 0;
        };
        TMRVPage *page = pm->AddPage(-2, ptTableRecord);
        page->GetPageData()[0] = 1;
        pm->PutPage(page);
        pm->ApplyChanges(-2);
        EXPECT_EQ(lockedWhileWriting, !exclusive);
        EXPECT_EQ(pm->GetHeaderLockCount(), 0);
        EXPECT_TRUE(pm->GetDatabaseFile()->GetHeldLocks().empty());
        EXPECT_EQ(ReadFileBytes(Path("h.mrv"))[42], DBStateClean);
    }
}

// Pages hinted ahead come with the read of an earlier hinted page: each still reads as the file holds
// it, in plain and encrypted databases, and a page the manager wrote after that read reads as written.
TEST_F(StorageTest, HintedReadsGiveEachPageAsTheFileHoldsIt) {
    for (const TMRVPassword &password : {TMRVPassword{}, TMRVPassword{"titok", craRijndael_128}}) {
        {
            TMRVDiskPageManager pm;
            pm.CreateAndOpenDatabase(Path("h.mrv"), password, 4096, 8);
            for (int i = 0; i < 80; ++i)
                pm.PutPage(pm.AddPage(-2, ptTableRecord)); // pages 2 to 81
            for (Integer pageNo = 2; pageNo <= 81; ++pageNo)
                ChangePage(pm, pageNo, static_cast<Byte>(pageNo));
            pm.ApplyChanges(-2);
        }
        auto pm = OpenDatabase("h.mrv", false, false, password);
        // Every third page, in runs that one read may bring together, and pages far apart.
        std::vector<Integer> hinted;
        for (Integer pageNo = 2; pageNo <= 60; pageNo += 3)
            hinted.push_back(pageNo);
        hinted.push_back(81);
        pm->HintPageReads(hinted);
        const auto dataOf = [&](Integer pageNo) {
            TMRVPage *page = pm->GetPage(-2, pageNo, false, ptTableRecord);
            const Byte first = page->GetPageData()[0], last = page->GetPageData()[99];
            pm->PutPage(page);
            return first == last ? Integer(first) : -1;
        };
        ASSERT_EQ(dataOf(2), 2);
        if (password.Password.empty()) {
            // Written behind the cache: the bytes brought with page 2 are stale and must not serve.
            const std::vector<Byte> changed(100, 0x5a);
            pm->WritePageRegion(changed.data(), 8, TMRVDiskPageHeader::Size, 100);
            EXPECT_EQ(dataOf(8), 0x5a);
        }
        for (Integer pageNo : hinted)
            if (pageNo != 8 || !password.Password.empty()) {
                EXPECT_EQ(dataOf(pageNo), pageNo)
                    << "page " << pageNo << ", encrypted " << !password.Password.empty();
            }
        pm->EndPageReadsHint();
        EXPECT_EQ(dataOf(3), 3) << "a page that was not hinted";
        pm->CloseDatabase();
    }
}

// Reads that climb through the file by small steps bring the next pages along: each page still
// reads as the file holds it, in plain and encrypted databases, also a page changed and applied after
// the read that brought it, and a read that turns back or jumps.
TEST_F(StorageTest, ClimbingReadsGiveEachPageAsTheFileHoldsIt) {
    for (const TMRVPassword &password : {TMRVPassword{}, TMRVPassword{"titok", craRijndael_128}}) {
        {
            TMRVDiskPageManager pm;
            pm.CreateAndOpenDatabase(Path("c.mrv"), password, 4096, 8);
            for (int i = 0; i < 100; ++i)
                pm.PutPage(pm.AddPage(-2, ptTableRecord)); // pages 2 to 101
            for (Integer pageNo = 2; pageNo <= 101; ++pageNo)
                ChangePage(pm, pageNo, static_cast<Byte>(pageNo));
            pm.ApplyChanges(-2);
        }
        auto pm = OpenDatabase("c.mrv", false, false, password);
        pm->MaxPageCount = 16; // the pages read first are gone from the cache when read again
        const auto dataOf = [&](Integer pageNo) {
            TMRVPage *page = pm->GetPage(-2, pageNo, false, ptTableRecord);
            const Byte first = page->GetPageData()[0], last = page->GetPageData()[99];
            pm->PutPage(page);
            return first == last ? Integer(first) : -1;
        };
        const std::string encrypted = password.Password.empty() ? "plain" : "encrypted";
        for (Integer pageNo = 2; pageNo <= 40; pageNo += 2)
            ASSERT_EQ(dataOf(pageNo), pageNo) << encrypted;
        // Pages 42 to 72 came with the last reads; page 50 changes in the file meanwhile.
        ChangePage(*pm, 50, 0x77);
        pm->ApplyChanges(-2);
        pm->SharedPages.Delete(50);
        for (Integer pageNo = 42; pageNo <= 60; pageNo += 2)
            EXPECT_EQ(dataOf(pageNo), pageNo == 50 ? 0x77 : pageNo) << encrypted << ", page " << pageNo;
        for (Integer pageNo : {3, 99, 5, 61, 63, 65, 67, 69, 100, 101, 7})
            EXPECT_EQ(dataOf(pageNo), pageNo) << encrypted << ", page " << pageNo;
        pm->CloseDatabase();
    }
}
