// Memory, file and temporary streams and the exact-size stream routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "Coretesthelpers.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"

namespace {

// A private temporary folder, made the process's TMPDIR while the test runs.
class TTempDir {
public:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    TTempDir() {
        char pattern[] = "/tmp/mrvstreamsXXXXXX";
        FPath = ::mkdtemp(pattern);
        const char *old = std::getenv("TMPDIR");
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        FOld = old ? old : "";
        // An empty TMPDIR and an unset one both give an empty FOld; this flag lets the destructor
        // tell them apart.
        FHadOld = old != nullptr;
        ::setenv("TMPDIR", FPath.c_str(), 1);
    }
    // Puts TMPDIR back as it was, then unlinks what Files() lists before rmdir, which removes only
    // an empty folder. Subfolders are not handled, so tests should create plain files only.
    ~TTempDir() {
        if (FHadOld)
            ::setenv("TMPDIR", FOld.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        for (const std::string &name : Files())
            ::unlink((FPath + "/" + name).c_str());
        ::rmdir(FPath.c_str());
    }
    // Returns bare names without the folder. A set makes comparisons independent of readdir's
    // order, and a folder that cannot be opened gives an empty set too.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        if (DIR *dir = ::opendir(FPath.c_str())) {
            while (dirent *e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.insert(e->d_name);
            ::closedir(dir);
        }
        return names;
    }
    const std::string &Path() const { return FPath; }

private:
    std::string FPath, FOld;
    bool FHadOld = false;
};

// Bytes 7, 38, 69 and so on, modulo 256. As 31 is odd, a value comes back only after 256 bytes, so
// a shifted or misplaced block shows up in a comparison.
std::vector<Byte> Pattern(std::size_t n) {
    std::vector<Byte> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<Byte>(i * 31 + 7);
    return v;
}

// Rewinds and reads the whole stream, which leaves the position at the end; a test that needs its
// position must set it again.
std::vector<Byte> ReadAll(TMRVStream &s) {
    std::vector<Byte> v(static_cast<std::size_t>(s.Size()));
    s.SetPosition(0);
    // An empty vector's data() may be null, so no read is made for it.
    if (!v.empty()) {
        EXPECT_EQ(s.Read(v.data(), static_cast<Integer>(v.size())), static_cast<Integer>(v.size()));
    }
    return v;
}

} // namespace

// The first write gets exactly its size. Later, a write that does not fit makes the capacity twice
// the new size: size 2 gives 4, size 5 gives 10, size 11 gives 22, and the sizes between fit
// without growth.
TEST(MemoryStream, CapacityDoublesPastTheNewSize) {
    TMRVMemoryStream s;
    std::vector<std::pair<Integer, Integer>> capacities;
    for (Integer i = 1; i <= 11; ++i) {
        const Byte b = static_cast<Byte>(i);
        ASSERT_EQ(s.Write(&b, 1), 1);
        // Size i is stored at index i - 1, so capacities[4] below belongs to size 5.
        capacities.push_back({i, s.GetCapacity()});
        EXPECT_EQ(s.Size(), i);
    }
    EXPECT_EQ(capacities[0].second, 1);
    EXPECT_EQ(capacities[1].second, 4);
    EXPECT_EQ(capacities[4].second, 10);
    EXPECT_EQ(capacities[10].second, 22);
    // Capacity beyond the data is zero: nothing stale can reach a file.
    for (Integer i = 11; i < 22; ++i)
        EXPECT_EQ(s.GetMemory()[i], 0);
}

TEST(MemoryStream, SeekBeyondTheEndAndShrink) {
    TMRVMemoryStream s;
    const std::vector<Byte> data = Pattern(8);
    s.Write(data.data(), 8);
    // Cutting 8 bytes to 3 and then writing one at offset 6 gives size 7, with offsets 3 to 5
    // never written since the cut.
    s.SetSize(3);
    s.Seek(6, soFromBeginning);
    const Byte x = 0xEE;
    s.Write(&x, 1);
    EXPECT_EQ(s.Size(), 7);
    // The gap is zero, not the bytes that were there before the shrink.
    EXPECT_EQ(ReadAll(s), (std::vector<Byte>{data[0], data[1], data[2], 0, 0, 0, 0xEE}));
    Byte buffer[4];
    s.Seek(0, soFromEnd);
    EXPECT_EQ(s.Read(buffer, 4), 0);
    // The seek to -2 is accepted, but at a negative position both reading and writing move 0
    // bytes.
    s.Seek(-2, soFromBeginning);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    EXPECT_EQ(s.Write(buffer, 1), 0);
    s.Seek(5, soFromBeginning);
    // Position 5 lies past the new size, so shrinking pulls it back to 2.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    // Taken while the stream still holds its block, so that the drop after SetSize(0) proves the
    // block was given back.
    const Int64 before = MemoryManager->GetBytesInUse();
    s.SetSize(0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    EXPECT_LT(MemoryManager->GetBytesInUse(), before);
    // With no block left the stream grows as a new one does: capacity 3, not twice the size.
    s.Write(buffer, 3);
    EXPECT_EQ(s.GetCapacity(), 3);
}

TEST(MemoryStream, AdoptsAMemoryManagerBlock) {
    void *block = MemoryManager->AllocMem(12);
    // Only the pointer is passed, so the size of 12 has to come from the memory manager; a block
    // from elsewhere would not do. The stream takes the block over, so the test does not free it.
    TMRVMemoryStream s(block);
    EXPECT_EQ(s.Size(), 12);
    EXPECT_EQ(s.GetCapacity(), 12);
    // A null block with a size reserves room only: capacity 50, but no data.
    TMRVMemoryStream reserved(nullptr, 50);
    EXPECT_EQ(reserved.Size(), 0);
    EXPECT_EQ(reserved.GetCapacity(), 50);
}

TEST(Stream, LoadFromStreamWithPositionCopiesARange) {
    TMRVMemoryStream source, target;
    const std::vector<Byte> data = Pattern(20);
    source.Write(data.data(), 20);
    source.SetPosition(3);
    target.Write(data.data(), 7);
    target.SetPosition(2);
    std::vector<double> progress;
    target.OnProgress = [&](TMRVStream *, double percent) { progress.push_back(percent); };
    // Copies 5 bytes from offset 10. They replace all 7 bytes of the target whatever its position,
    // and the source gets its own position 3 back.
    target.LoadFromStreamWithPosition(&source, 10, 5);
    EXPECT_EQ(ReadAll(target), std::vector<Byte>(data.begin() + 10, data.begin() + 15));
    EXPECT_EQ(source.Position(), 3);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    TMRVMemoryStream copy;
    // 20 is no multiple of 7, so a copy in such blocks ends with a short one of 6 bytes.
    copy.BlockSize = 7;
    source.BlockSize = 7;
    source.SaveToStream(&copy);
    EXPECT_EQ(ReadAll(copy), data);
    // A block size of 0 is refused instead of copying nothing, with separate codes for saving and
    // loading.
    source.BlockSize = 0;
    EXPECT_EQ(ErrorCodeOf([&] { source.SaveToStream(&copy); }), 10418);
    copy.BlockSize = 0;
    EXPECT_EQ(ErrorCodeOf([&] { copy.LoadFromStream(&source); }), 10419);
}

TEST(Stream, ExactRoutinesRaiseTheCallersCode) {
    TMRVMemoryStream s;
    const std::vector<Byte> data = Pattern(4);
    EXPECT_EQ(SaveDataToStream(data.data(), 4, &s, 12345), 4);
    s.SetPosition(2);
    Byte buffer[4];
    try {
        // Two bytes remain after position 2 and four are asked for. The last argument becomes the
        // exception's NativeError, and the message gives the position before the read.
        LoadDataFromStream(buffer, 4, &s, 23456);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 23456);
        EXPECT_NE(e.Message().find("Position = 2, Stream size = 4, Block size = 4, Bytes Read = 2"),
                  AnsiString::npos);
    }
    EXPECT_EQ(SetStreamPosition(&s, 1, 11111), 1);
}

TEST(FileStream, CreateReadWriteAndFailures) {
    TTempDir dir;
    const AnsiString name = dir.Path() + "/data.bin";
    const std::vector<Byte> data = Pattern(300);
    {
        // The inner scope closes the file before it is opened again by name below.
        TMRVFileStream s(name, MRVFileModeCreate, false);
        EXPECT_EQ(s.Write(data.data(), 300), 300);
        // The position stood at 300 after the write and is pulled back to the new end.
        s.SetSize(100);
        EXPECT_EQ(s.Size(), 100);
        EXPECT_EQ(s.Position(), 100);
    }
    {
        TMRVMemoryStream m;
        m.LoadFromFile(name);
        EXPECT_EQ(ReadAll(m), std::vector<Byte>(data.begin(), data.begin() + 100));
    }
    // Opening a missing file and failing to create one have different codes.
    EXPECT_EQ(ErrorCodeOf([&] { TMRVFileStream s(dir.Path() + "/missing.bin", fmOpenRead, false); }), 10105);
    EXPECT_EQ(ErrorCodeOf([&] { TMRVFileStream s(dir.Path() + "/no/such/dir.bin", MRVFileModeCreate, false); }),
              10104);
    {
        // The last argument makes the file temporary: it is deleted with the stream, so only
        // data.bin is left at the end.
        TMRVFileStream temporary(dir.Path() + "/temp.bin", MRVFileModeCreate, true);
        temporary.Write(data.data(), 10);
    }
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"data.bin"}));
}

TEST(TemporaryStream, SpillsPastTheLimitAndLeavesNothing) {
    TTempDir dir;
    const std::vector<Byte> data = Pattern(300);
    {
        TMRVTemporaryStream s;
        s.Limit = 256;
        s.Write(data.data(), 200);
        // 200 + 56 is exactly the limit, which still counts as within it.
        s.Write(data.data() + 200, 56);
        EXPECT_TRUE(s.GetInMemory());
        s.Seek(100, soFromBeginning);
        s.Write(data.data() + 100, 10); // inside, no growth
        // The overwrite ended at position 110, so the stream must return to its end before the
        // next byte can make it grow.
        s.Seek(0, soFromEnd);
        s.Write(data.data() + 256, 1); // passes the limit
        EXPECT_FALSE(s.GetInMemory());
        // Moving the data to a file keeps the position: 256 bytes and the one just written.
        EXPECT_EQ(s.Position(), 257);
        const AnsiString fileName = s.GetFileName();
        EXPECT_NE(fileName.find("/MRV"), AnsiString::npos) << fileName;
        s.Write(data.data() + 257, 43);
        EXPECT_EQ(ReadAll(s), data);
        // The stream is still open and readable here, yet the folder already lists no file.
        EXPECT_TRUE(dir.Files().empty());
    }
    EXPECT_TRUE(dir.Files().empty());
}

TEST(TemporaryStream, ExactlyTheDefaultLimitStaysInMemory) {
    TTempDir dir;
    TMRVTemporaryStream s;
    EXPECT_EQ(s.Limit, 1048576);
    const std::vector<Byte> block(1048576, 0x5A);
    s.Write(block.data(), static_cast<Integer>(block.size()));
    EXPECT_TRUE(s.GetInMemory());
    s.Write(block.data(), 1);
    EXPECT_FALSE(s.GetInMemory());
    EXPECT_EQ(s.Size(), 1048577);

    // With true passed to the constructor the data stays in memory even past the limit, here
    // 1048586 bytes.
    TMRVTemporaryStream kept(true);
    kept.Write(block.data(), static_cast<Integer>(block.size()));
    kept.Write(block.data(), 10);
    EXPECT_TRUE(kept.GetInMemory());
}

TEST(GetTempFileName, MakesAnEmptyMRVFile) {
    TTempDir dir;
    const AnsiString name = GetTempFileName();
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(name.rfind(dir.Path() + "/MRV", 0), 0u) << name;
    // The file exists when the call returns, so the name is already taken and the caller has to
    // remove it; here TTempDir does.
    EXPECT_EQ(dir.Files().size(), 1u);
}
