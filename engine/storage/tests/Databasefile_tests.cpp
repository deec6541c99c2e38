// The database file: signature search, byte locks between handles and processes, and locks taken
// back after a lost handle.
#include "Storagetestutil.h"

#include "Filelocks.h"

namespace {
std::string Signature(Word headerSize = 76) {
    std::string s = "MORVINTADATABASE";
    s += static_cast<char>(headerSize & 0xFF);
    s += static_cast<char>(headerSize >> 8);
    return s;
}
} // namespace

TEST_F(StorageTest, FindSignatureInsideLargerFiles) {
    struct Case {
        const char *name;
        std::string content;
        bool found;
        Int64 offset;
    };
    const std::string header = Signature() + std::string(200, '\0');
    const Case cases[] = {
        {"at start", header, true, 0},
        {"after 20000 bytes", std::string(20000, 'x') + header, true, 20000},
        {"straddling windows", std::string(9992, 'y') + header, true, 9992},
        {"wrong header size", std::string(300, 'z') + Signature(75) + std::string(100, '\0'), false, 0},
        {"empty file", std::string(), false, 0},
    };
    for (const Case &c : cases) {
        WriteFileBytes(Path("sig.bin"), c.content);
        TMRVDatabaseFile file;
        file.OpenFile(Path("sig.bin"), amReadOnly, smShareDenyNone);
        Int64 offset = -1;
        EXPECT_EQ(file.FindSignature(offset), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << c.name;
        }
        file.CloseFile();
    }
}

TEST_F(StorageTest, ReadsAndWritesAreExact) {
    TMRVDatabaseFile file;
    file.CreateAndOpenFile(Path("f.bin"));
    const char data[] = "0123456789";
    file.WriteBuffer(data, 0, 10, 1);
    char back[10] = {};
    EXPECT_TRUE(file.ReadBuffer(back, 0, 10));
    EXPECT_EQ(std::string(back, 10), "0123456789");
    // A read that reaches past the end is a failure, not a partly filled buffer.
    EXPECT_FALSE(file.ReadBuffer(back, 5, 10));
    EXPECT_MRV_ERROR(file.ReadBuffer(back, 5, 10, 12345), 12345);
    EXPECT_MRV_ERROR(file.OpenFile(Path("f.bin"), amReadOnly, smShareDenyNone), 30377);
    file.CloseFile();
    EXPECT_MRV_ERROR(file.GetSize(), 30376);
    EXPECT_MRV_ERROR(file.CreateAndOpenFile(""), 30374);
}

// Writes through the write view are the file's bytes for another handle, across size changes of the
// file, and in gathered form; the view goes with the closed file.
TEST_F(StorageTest, WritesThroughTheWriteViewAreTheFilesBytes) {
    WriteFileBytes(Path("v.bin"), std::string(4 * 4096, '\0'));
    TMRVDatabaseFile file, reader;
    file.OpenFile(Path("v.bin"), amReadWrite, smShareDenyNone);
    file.SetWriteView(true);
    ASSERT_TRUE(file.HasWriteView());
    reader.OpenFile(Path("v.bin"), amReadOnly, smShareDenyNone);
    const auto readBack = [&](Int64 position, Integer count) {
        std::string back(static_cast<std::size_t>(count), '\0');
        EXPECT_TRUE(reader.ReadBuffer(back.data(), position, count));
        return back;
    };
    // Page-sized writes that straddle the system's pages, as the database's pages do.
    for (int i = 0; i < 3 * int(TFileWriteView::HotWrites); ++i) {
        const std::string page(4096, static_cast<char>('a' + i % 26));
        file.WriteBuffer(page.data(), 380, 4096, 1);
        ASSERT_EQ(readBack(380, 4096), page) << i;
        const void *pages[] = {page.data(), page.data()};
        ASSERT_TRUE(file.WriteGathered(pages, 2, 4096, 380 + 4096));
        ASSERT_EQ(readBack(380 + 4096, 8192), page + page) << i;
    }
    // Cut below the written pages and grown again: the bytes written after that are the file's.
    file.SetSize(1000);
    file.SetSize(6 * 4096);
    EXPECT_EQ(readBack(1000, 100), std::string(100, '\0'));
    for (int i = 0; i < 3 * int(TFileWriteView::HotWrites); ++i) {
        const std::string bytes(500, static_cast<char>('A' + i % 26));
        file.WriteBuffer(bytes.data(), 5 * 4096, 500, 1);
        ASSERT_EQ(readBack(5 * 4096, 500), bytes) << i;
    }
    file.CloseFile();
    EXPECT_FALSE(file.HasWriteView());
    reader.CloseFile();
}

TEST_F(StorageTest, ByteLocksArePerHandleAndSurviveOtherDescriptors) {
    WriteFileBytes(Path("l.bin"), std::string(100, '\0'));
    TMRVDatabaseFile a, b;
    a.OpenFile(Path("l.bin"), amReadWrite, smShareDenyNone);
    b.OpenFile(Path("l.bin"), amReadWrite, smShareDenyNone);
    ASSERT_TRUE(a.LockByte(360, 1));
    EXPECT_FALSE(b.LockByte(360, 1));
    EXPECT_FALSE(b.CriticalErrorSeen);
    // Testing its own byte answers "locked" and keeps the lock.
    EXPECT_TRUE(a.IsByteLocked(360));
    EXPECT_FALSE(b.LockByte(360, 1));
    EXPECT_TRUE(b.IsByteLocked(360));
    EXPECT_FALSE(b.IsByteLocked(361));
    // Opening and closing a third descriptor does not drop a's lock.
    {
        TMRVDatabaseFile c;
        c.OpenFile(Path("l.bin"), amReadOnly, smShareDenyNone);
        c.CloseFile();
    }
    EXPECT_FALSE(b.LockByte(360, 1));
    // Another process is refused until a closes.
    const std::string path = Path("l.bin");
    auto otherProcessLocks = [path] {
        TMRVDatabaseFile f;
        f.OpenFile(path, amReadWrite, smShareDenyNone);
        return f.LockByte(360, 1) ? 1 : 0;
    };
    EXPECT_EQ(RunInChild(otherProcessLocks), 0);
    a.CloseFile();
    EXPECT_EQ(RunInChild(otherProcessLocks), 1);
    EXPECT_FALSE(a.Opened);
    b.CloseFile();
}

TEST_F(StorageTest, LostHandleTakesItsLocksBack) {
    WriteFileBytes(Path("r.bin"), std::string(100, '\0'));
    TMRVDatabaseFile a, b;
    a.OpenFile(Path("r.bin"), amReadWrite, smShareDenyNone);
    b.OpenFile(Path("r.bin"), amReadWrite, smShareDenyNone);
    ASSERT_TRUE(a.LockByte(360, 1));
    // The handle goes away under the object (as a dropped network share would).
    CloseHandle(a.Handle);
    EXPECT_TRUE(a.LockByte(361, 1));
    EXPECT_FALSE(b.LockByte(360, 1)) << "the lock held before the loss was not taken back";
    EXPECT_FALSE(b.LockByte(361, 1));

    // When another handle took a held byte meanwhile, the session fails loudly.
    CloseHandle(a.Handle);
    ASSERT_TRUE(b.LockByte(360, 1)); // the system dropped a's locks with its handle
    EXPECT_MRV_ERROR(a.LockByte(370, 1), 30363);
    b.CloseFile();
}

// Reads of the header region through its view give another process's writes at once and its writes
// are what another process reads; a read beyond the region or the file's end keeps its answer, and a
// lost handle's view is mapped anew.
TEST_F(StorageTest, HeaderViewReadsWhatAnotherProcessWrote) {
    WriteFileBytes(Path("h.bin"), std::string(300, 'a'));
    TMRVDatabaseFile file;
    file.OpenFile(Path("h.bin"), amReadWrite, smShareDenyNone);
    file.SetHeaderView(100, 76);
    char back[76] = {};
    ASSERT_TRUE(file.ReadBuffer(back, 100, 76));
    EXPECT_EQ(std::string(back, 76), std::string(76, 'a'));
    auto writeInChild = [this](const std::string &text) {
        return RunInChild([this, text] {
            TMRVDatabaseFile other;
            other.OpenFile(Path("h.bin"), amReadWrite, smShareDenyNone);
            other.WriteBuffer(text.data(), 138, static_cast<Integer>(text.size()), 1);
            other.CloseFile();
            return 0;
        });
    };
    ASSERT_EQ(writeInChild("1234"), 0);
    ASSERT_TRUE(file.ReadBuffer(back, 138, 4));
    EXPECT_EQ(std::string(back, 4), "1234");
    EXPECT_FALSE(file.ReadBuffer(back, 290, 20)) << "past the end, outside the region";
    CloseHandle(file.Handle); // lost under the object
    ASSERT_TRUE(file.ReopenDatabaseFile());
    ASSERT_EQ(writeInChild("5678"), 0);
    ASSERT_TRUE(file.ReadBuffer(back, 136, 8));
    EXPECT_EQ(std::string(back, 8), "aa5678aa");
    // A write into the region is what another process reads.
    file.WriteBuffer("9", 175, 1, 1);
    EXPECT_EQ(RunInChild([this] { return ReadFileBytes(Path("h.bin")).substr(174, 3) == "a9a" ? 0 : 1; }), 0);
    file.CloseFile();
}

// Bytes of an added region, one straddling the system's pages, are copied through a mapping and are
// what another handle reads and wrote; a write only partly inside a region, a region that the file
// does not reach and a lost handle leave every byte what positioned writes give.
TEST_F(StorageTest, RegionViewsGiveTheFilesBytes) {
    WriteFileBytes(Path("r.bin"), std::string(9000, 'a'));
    TMRVDatabaseFile file, other;
    file.OpenFile(Path("r.bin"), amReadWrite, smShareDenyNone);
    other.OpenFile(Path("r.bin"), amReadWrite, smShareDenyNone);
    file.AddRegionView(4090, 12);
    file.AddRegionView(8990, 20); // past the end: never mapped
    const auto readBy = [](TMRVDatabaseFile &f, Int64 position, Integer count) {
        std::string back(static_cast<std::size_t>(count), '?');
        EXPECT_TRUE(f.ReadBuffer(back.data(), position, count));
        return back;
    };
    struct TCase {
        Int64 Position;
        std::string Bytes;
    };
    for (const TCase &c :
         {TCase{4090, "0123456789ab"}, TCase{4093, "XY"}, TCase{4100, "pqrs"}, TCase{8995, "END"}}) {
        file.WriteBuffer(c.Bytes.data(), c.Position, static_cast<Integer>(c.Bytes.size()), 1);
        EXPECT_EQ(readBy(other, c.Position, static_cast<Integer>(c.Bytes.size())), c.Bytes) << c.Position;
    }
    EXPECT_EQ(readBy(other, 4088, 18), "aa012XY56789pqrsaa");
    other.WriteBuffer("zz", 4095, 2, 1);
    EXPECT_EQ(readBy(file, 4090, 12), "012XYzz789pq");
    CloseHandle(file.Handle); // lost under the object: mapped anew from the new handle
    ASSERT_TRUE(file.ReopenDatabaseFile());
    file.WriteBuffer("7", 4096, 1, 1);
    EXPECT_EQ(readBy(other, 4094, 4), "Yz77");
    file.CloseFile();
    other.CloseFile();
}

// The lowest of other handles' locks in a region, whichever the system answers first: scans of wait
// and lock bytes go on from the byte found, so one found above another would hide the lower one.
// Locks far beyond the file's end, as the engine's marks lie.
TEST_F(StorageTest, FindOtherLockAnswersTheLowestOfOtherHandlesLocks) {
    WriteFileBytes(Path("l.bin"), std::string(100, 'a'));
    TMRVDatabaseFile file, first, second;
    for (TMRVDatabaseFile *f : {&file, &first, &second})
        f->OpenFile(Path("l.bin"), amReadWrite, smShareDenyNone);
    constexpr Int64 base = Int64(1) << 46;
    EXPECT_EQ(file.FindOtherLock(base, 1000), -1);
    // Taken high first, by two handles, so that the system's lists hold the higher lock first.
    ASSERT_TRUE(first.LockByte(base + 500, 1));
    ASSERT_TRUE(second.LockByte(base + 20, 1));
    ASSERT_TRUE(first.LockByte(base + 7, 1));
    ASSERT_TRUE(file.LockByte(base + 3, 1)); // its own: never found
    EXPECT_EQ(file.FindOtherLock(base, 1000), base + 7);
    EXPECT_EQ(file.FindOtherLock(base + 8, 1000), base + 20);
    EXPECT_EQ(file.FindOtherLock(base + 21, 1000), base + 500);
    EXPECT_EQ(file.FindOtherLock(base + 501, 1000), -1);
    EXPECT_EQ(file.FindOtherLock(base, 3), -1);
    for (TMRVDatabaseFile *f : {&file, &first, &second})
        f->CloseFile();
}
