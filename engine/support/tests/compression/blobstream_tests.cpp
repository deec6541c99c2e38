// The compressed BLOB stream: the block chain as stored (headers read back byte by byte), appends that
// rewrite only the last block, SetSize, gaps, damaged and short chains, block sizes, uncompressed
// BLOBs, and a randomized run of writes, seeks and resizes against a plain buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "CompressionTestData.h"
#include "Errorcodeof.h"
#include "Mrvcompression.h"
#include "Mrvexcept.h"
#include "Mrvstreams.h"

namespace {

// One block header as it lies in the stream: C, U and Crc take 4 bytes each and Distance takes 8,
// little-endian, 20 bytes in all, with C bytes of packed data right behind. Position is not
// stored; it is the offset at which the header was found.
struct TStoredBlock {
    Int64 Position;
    // C counts the packed bytes after the header, U the content bytes they unpack to.
    Integer C, U;
    Cardinal Crc;
    // Step from this header to the next one, 20 + C in a sound chain.
    Int64 Distance;
};

// Builds the value from its lowest byte up, so it does not depend on the machine's byte order. A
// 4-byte value goes through Integer to keep its sign: FF FF FF FF gives -1, not 4294967295.
Int64 GetLE(const Byte *p, int n) {
    UInt64 v = 0;
    for (int i = 0; i < n; i++)
        v |= static_cast<UInt64>(p[i]) << (8 * i);
    return n == 4 ? static_cast<Int64>(static_cast<Integer>(v)) : static_cast<Int64>(v);
}

// Returns a copy, so a snapshot taken before a write can be compared with the stream after it.
std::vector<Byte> Raw(TMRVMemoryStream &stream) {
    return std::vector<Byte>(stream.GetMemory(), stream.GetMemory() + stream.Size());
}

// The chain as the bytes of the stream hold it, read without the stream class.
std::vector<TStoredBlock> StoredChain(TMRVMemoryStream &stream, Int64 start, Int64 count) {
    std::vector<Byte> raw = Raw(stream);
    std::vector<TStoredBlock> chain;
    Int64 at = start;
    // Nothing here checks bounds: start must be the offset of a header and count must not exceed
    // the blocks really stored, or the reads leave the buffer.
    for (Int64 i = 0; i < count; i++) {
        const Byte *p = raw.data() + at;
        // GetLE sign-extends 4-byte values, so the mask brings a CRC with its top bit set back to
        // 32 bits.
        TStoredBlock b{at, static_cast<Integer>(GetLE(p, 4)), static_cast<Integer>(GetLE(p + 4, 4)),
                       static_cast<Cardinal>(GetLE(p + 8, 4) & 0xFFFFFFFF), GetLE(p + 12, 8)};
        chain.push_back(b);
        at += b.Distance;
    }
    return chain;
}

// Sets only what a new BLOB needs. The block count and content size are filled in by the stream,
// so tests that reopen a BLOB take the descriptor back from the stream that wrote it.
TMRVBLOBDescriptor Descriptor(TMRVCompressionAlgorithm algorithm, Byte mode, Integer blockSize,
                              Int64 start = 0) {
    TMRVBLOBDescriptor d;
    d.BlockSize = blockSize;
    d.StartPosition = start;
    d.CompressionAlgorithm = algorithm;
    d.CompressionMode = mode;
    return d;
}

// Reads from the start in calls of at most piece bytes, which lets a caller choose whether single
// reads cross block borders. A read that gives nothing ends the loop, and the count check then
// reports the shortfall instead of looping forever.
std::vector<Byte> ReadAll(TMRVCompressedBLOBStream &blob, Integer piece = 4096) {
    std::vector<Byte> out(static_cast<std::size_t>(blob.Size()));
    blob.Seek(0, soFromBeginning);
    Integer done = 0;
    while (done < static_cast<Integer>(out.size())) {
        // The last request is trimmed to what is left: 250,000 bytes in pieces of 4,096 make 61
        // full reads (249,856) and one of 144.
        Integer n =
            blob.Read(out.data() + done, std::min<Integer>(piece, static_cast<Integer>(out.size()) - done));
        if (n <= 0)
            break;
        done += n;
    }
    EXPECT_EQ(done, static_cast<Integer>(out.size()));
    return out;
}

// A zlib BLOB of 250,000 bytes in blocks of 102,400.
class BlobChainTest : public ::testing::Test {
protected:
    // Only Under and the descriptor outlive this method, so each test opens the chain from what
    // was really stored. SetSizeCutsTheChain also calls it directly to get a full chain back.
    void SetUp() override {
        Data = TextSample(250000);
        TMRVCompressedBLOBStream blob(&Under, Descriptor(acaZLIB, 6, 102400), true);
        ASSERT_EQ(blob.Write(Data.data(), 250000), 250000);
        // Taken after the write, when the descriptor already holds the final block count and size.
        Stored = blob.Descriptor;
    }

    TMRVMemoryStream Under;
    std::vector<Byte> Data;
    TMRVBLOBDescriptor Stored;
};

} // namespace

TEST_F(BlobChainTest, WritingMakesTheStoredChain) {
    EXPECT_EQ(Stored.BlockCount, 3);
    EXPECT_EQ(Stored.UncompressedSize, 250000);
    std::vector<TStoredBlock> chain = StoredChain(Under, 0, 3);
    // Two full blocks hold 204,800 bytes, which leaves 45,200 for the third.
    const Integer sizes[] = {102400, 102400, 45200};
    Int64 from = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(chain[i].U, sizes[i]);
        EXPECT_EQ(chain[i].Distance, 20 + chain[i].C);
        // The CRC covers the uncompressed content and starts from 0 in every block; it is not
        // carried along the chain.
        EXPECT_EQ(chain[i].Crc, CRC32(0, Data.data() + from, sizes[i]));
        from += sizes[i];
    }
    // The stream ends exactly where the last block does, with nothing behind it.
    EXPECT_EQ(Under.Size(), chain[2].Position + chain[2].Distance);

    TMRVCompressedBLOBStream blob(&Under, Stored, false);
    EXPECT_EQ(blob.Size(), 250000);
    EXPECT_EQ(ReadAll(blob, 4096), Data);
    // ReadAll trims this to one call of 250,000 bytes, which must cross both block borders. Pieces
    // of 4,096 never cross one, since 25 of them fill a block exactly.
    EXPECT_EQ(ReadAll(blob, 300000), Data);
    EXPECT_GT(blob.GetCompressionRate(), 50.0);
    // The compressed size includes the 20-byte headers, so for a BLOB that starts at 0 it equals
    // the length of the whole stream.
    EXPECT_EQ(blob.GetCompressedSize(), Under.Size());
}

TEST_F(BlobChainTest, AppendingRewritesOnlyTheLastBlock) {
    std::vector<TStoredBlock> before = StoredChain(Under, 0, 3);
    std::vector<Byte> rawBefore = Raw(Under);
    TMRVCompressedBLOBStream blob(&Under, Stored, false);
    // The third block holds 45,200 of 102,400 bytes, so the new byte must go into it rather than
    // open a fourth.
    blob.Seek(0, soFromEnd);
    Byte extra = 'Z';
    ASSERT_EQ(blob.Write(&extra, 1), 1);
    Data.push_back(extra);

    // Read while blob is still open: the rewritten block must reach Under within Write itself, not
    // at some later flush.
    std::vector<TStoredBlock> after = StoredChain(Under, 0, 3);
    EXPECT_EQ(after[2].U, 45201);
    EXPECT_EQ(after[2].Position, before[2].Position);
    std::vector<Byte> rawAfter = Raw(Under);
    // Keeps the comparison below from running past the end of rawAfter.
    ASSERT_GE(rawAfter.size(), static_cast<std::size_t>(before[2].Position));
    EXPECT_TRUE(std::equal(rawBefore.begin(), rawBefore.begin() + before[2].Position, rawAfter.begin()));
    EXPECT_EQ(blob.Descriptor.UncompressedSize, 250001);
    EXPECT_EQ(ReadAll(blob), Data);
    // Needs the updated descriptor; Stored still says 250,000 bytes.
    TMRVCompressedBLOBStream reopened(&Under, blob.Descriptor, false);
    EXPECT_EQ(ReadAll(reopened), Data);
}

TEST_F(BlobChainTest, SetSizeCutsTheChain) {
    struct TCase {
        Int64 NewSize;
        Integer LastU;
        bool StreamCut;
    };
    // 150,000 ends 47,600 bytes into the second block, which has to be packed again, and the
    // stream is cut behind it. 204,800 falls on a block border, so the second block stays as it is
    // and Under keeps its length. 0 leaves no block at all.
    for (TCase c : {TCase{150000, 47600, true}, TCase{204800, 102400, false}, TCase{0, 0, false}}) {
        // The case before has shortened the chain, so each one starts from a newly written BLOB.
        SetUp();
        Int64 lengthBefore = Under.Size();
        TMRVCompressedBLOBStream blob(&Under, Stored, false);
        blob.SetSize(c.NewSize);
        EXPECT_EQ(blob.Size(), c.NewSize);
        // Division rounded up: 150,000 gives 252,399 / 102,400 = 2, 204,800 gives 307,199 /
        // 102,400 = 2, and 0 gives 0.
        Int64 blocks = (c.NewSize + 102399) / 102400;
        EXPECT_EQ(blob.Descriptor.BlockCount, blocks) << c.NewSize;
        if (blocks > 0) {
            std::vector<TStoredBlock> chain = StoredChain(Under, 0, blocks);
            EXPECT_EQ(chain.back().U, c.LastU);
            // After a cut on a border the bytes of the dropped third block are still in Under; the
            // descriptor's block count is what ends the chain.
            EXPECT_EQ(Under.Size(),
                      c.StreamCut ? chain.back().Position + chain.back().Distance : lengthBefore);
        }
        TMRVCompressedBLOBStream reopened(&Under, blob.Descriptor, false);
        EXPECT_EQ(ReadAll(reopened), std::vector<Byte>(Data.begin(), Data.begin() + c.NewSize));
    }
}

TEST_F(BlobChainTest, WriteInsideTheContentRaisesAndChangesNothing) {
    std::vector<Byte> raw = Raw(Under);
    TMRVCompressedBLOBStream blob(&Under, Stored, false);
    blob.Seek(1000, soFromBeginning);
    Byte b = 1;
    // Position 1000 lies inside a packed block, and a compressed BLOB takes new bytes only at or
    // after its end.
    EXPECT_EQ(ErrorCodeOf([&] { blob.Write(&b, 1); }), 10109);
    // An empty write at the same position is no error, since it would change nothing.
    EXPECT_EQ(blob.Write(&b, 0), 0);
    EXPECT_EQ(Raw(Under), raw);
    EXPECT_EQ(blob.Size(), 250000);
}

TEST_F(BlobChainTest, DamagedBlockDataFailsWhenRead) {
    std::vector<TStoredBlock> chain = StoredChain(Under, 0, 3);
    std::vector<Byte> raw = Raw(Under);
    // The first, the middle and the last byte of the second block's packed data.
    for (Int64 offset : {Int64{0}, Int64{chain[1].C / 2}, Int64{chain[1].C - 1}}) {
        // Puts the undamaged bytes back, so that each round has a single flipped bit.
        Under.SetSize(0);
        Under.Write(raw.data(), static_cast<Integer>(raw.size()));
        // Adding 20 skips the header. The chain therefore still loads, and the damage can show
        // only when the block is unpacked.
        Under.GetMemory()[chain[1].Position + 20 + offset] ^= 0x40;
        TMRVCompressedBLOBStream blob(&Under, Stored, false);
        std::vector<Byte> buffer(1000);
        EXPECT_EQ(blob.Read(buffer.data(), 1000), 1000); // block 1 is untouched
        // First content byte of the damaged second block.
        blob.Seek(102400, soFromBeginning);
        Integer code = ErrorCodeOf([&] { blob.Read(buffer.data(), 1000); });
        EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << offset << ": " << code;
    }
}

TEST_F(BlobChainTest, ShortOrDamagedChainIsRefusedWhenLoaded) {
    std::vector<TStoredBlock> chain = StoredChain(Under, 0, 3);
    std::vector<Byte> raw = Raw(Under);
    auto restore = [&] {
        Under.SetSize(0);
        Under.Write(raw.data(), static_cast<Integer>(raw.size()));
    };
    // Cut inside the third header.
    Under.SetSize(chain[2].Position + 10);
    EXPECT_EQ(ErrorCodeOf([&] { TMRVCompressedBLOBStream blob(&Under, Stored, false); }), 10082);
    {
        // With the fourth argument true the same short chain is accepted: the two whole blocks, 2
        // * 102,400 = 204,800 bytes, remain readable and the torn third is left out.
        TMRVCompressedBLOBStream blob(&Under, Stored, false, true);
        EXPECT_EQ(blob.Descriptor.BlockCount, 2);
        EXPECT_EQ(blob.Size(), 204800);
        EXPECT_EQ(ReadAll(blob), std::vector<Byte>(Data.begin(), Data.begin() + 204800));
    }
    // Header fields that no chain can hold are refused before anything is read or allocated.
    struct TCase {
        int Field; // byte offset in the header
        Int64 Value;
        int Width;
        Integer Code;
        bool OnRead;
    };
    const TCase cases[] = {
        {4, 0x7FFFFFFF, 4, 10088, false}, // U of a middle block above the block size
        {12, 5, 8, 10083, false},         // distance that is not 20 + C
        {0, -1, 4, 10083, false},         // negative C
    };
    for (const TCase &c : cases) {
        restore();
        // The second block is patched because it has a successor: a middle block must be full and
        // its Distance must lead to the next header.
        Byte *p = Under.GetMemory() + chain[1].Position + c.Field;
        // Stores the value lowest byte first, the order GetLE reads, so -1 in 4 bytes becomes FF
        // FF FF FF.
        for (int i = 0; i < c.Width; i++)
            p[i] = static_cast<Byte>(static_cast<UInt64>(c.Value) >> (8 * i));
        EXPECT_EQ(ErrorCodeOf([&] { TMRVCompressedBLOBStream blob(&Under, Stored, false); }), c.Code)
            << c.Field;
    }
    // A last block whose C runs past the stream's end: 10086 when read, nothing that size taken.
    restore();
    // Takes away just the last packed byte. All three headers are still whole, so opening succeeds
    // and only a read that needs the third block fails.
    Under.SetSize(chain[2].Position + 20 + chain[2].C - 1);
    TMRVCompressedBLOBStream blob(&Under, Stored, false);
    // The third block starts after 2 * 102,400 bytes of content.
    blob.Seek(204800, soFromBeginning);
    Byte b;
    EXPECT_EQ(ErrorCodeOf([&] { blob.Read(&b, 1); }), 10086);
}

// A block torn or damaged on disk ends every read of it in the BLOB's read error, in every
// compression, and never hangs or gives other bytes: a tail left as zeros or as older bytes, a whole
// block overwritten, flipped bits.
TEST(BlobStreamTest, DamagedBlockOfEveryCompressionEndsInAReadError) {
    // Apply gets the first packed byte of a block, behind its header, and the block's C; it must
    // stay within those C bytes.
    struct TDamage {
        const char *Name;
        std::function<void(Byte *, Integer)> Apply;
    };
    // Longer than any packed block of 102,400 bytes here, so the copies below, even the one that
    // starts at byte 7, stay inside it.
    const std::vector<Byte> old = RandomBytes(1 << 20, 91);
    const TDamage damages[] = {
        {"tail zeroed",
         [](Byte *p, Integer c) { std::memset(p + c / 2, 0, static_cast<std::size_t>(c - c / 2)); }},
        {"tail of older bytes",
         [&](Byte *p, Integer c) {
             std::memcpy(p + c / 3, old.data(), static_cast<std::size_t>(c - c / 3));
         }},
        {"all zeros", [](Byte *p, Integer c) { std::memset(p, 0, static_cast<std::size_t>(c)); }},
        {"all ones", [](Byte *p, Integer c) { std::memset(p, 0xFF, static_cast<std::size_t>(c)); }},
        {"random bytes",
         [&](Byte *p, Integer c) { std::memcpy(p, old.data() + 7, static_cast<std::size_t>(c)); }},
        {"first byte flipped", [](Byte *p, Integer) { p[0] ^= 0x01; }},
        {"middle byte flipped", [](Byte *p, Integer c) { p[c / 2] ^= 0x80; }},
        {"last byte flipped", [](Byte *p, Integer c) { p[c - 1] ^= 0x10; }},
    };
    struct TCase {
        TMRVCompressionAlgorithm Algorithm;
        Byte Mode;
    };
    const std::vector<Byte> data = TextSample(300000);
    for (TCase c : {TCase{acaZLIB, 1}, TCase{acaZLIB, 9}, TCase{acaBZIP, 1}, TCase{acaBZIP, 9},
                    TCase{acaPPM, 1}, TCase{acaPPM, 9}}) {
        TMRVMemoryStream under;
        TMRVBLOBDescriptor stored;
        {
            TMRVCompressedBLOBStream blob(&under, Descriptor(c.Algorithm, c.Mode, 102400), true);
            ASSERT_EQ(blob.Write(data.data(), 300000), 300000);
            stored = blob.Descriptor;
        }
        const std::vector<Byte> raw = Raw(under);
        const std::vector<TStoredBlock> chain = StoredChain(under, 0, stored.BlockCount);
        // The content makes blocks of 102,400, 102,400 and 95,200 bytes; the damage below relies
        // on chain[1] being a middle one.
        ASSERT_EQ(chain.size(), 3u);
        for (const TDamage &damage : damages) {
            SCOPED_TRACE(std::to_string(int(c.Algorithm)) + "/" + std::to_string(int(c.Mode)) + ": " +
                         damage.Name);
            under.SetSize(0);
            under.Write(raw.data(), static_cast<Integer>(raw.size()));
            damage.Apply(under.GetMemory() + chain[1].Position + 20, chain[1].C);
            TMRVCompressedBLOBStream blob(&under, stored, false);
            // Starts as zeros, so a read that stopped early without raising would not compare
            // equal to data.
            std::vector<Byte> whole(300000);
            // One call spans all three blocks, so it cannot miss the damaged one. The code is 0
            // when nothing was raised.
            Integer code = ErrorCodeOf([&] { blob.Read(whole.data(), 300000); });
            // A flip in a coder's closing padding bits leaves the content whole; then it reads whole.
            if (code == 0)
                EXPECT_TRUE(whole == data);
            else
                EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << code;
        }
    }
}

TEST(BlobStreamTest, SeekBeyondTheEndThenWriteFillsZeros) {
    for (TMRVCompressionAlgorithm a : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
        TMRVMemoryStream under;
        // The small block size makes the gap run over a block border: the final 1,011 bytes are
        // 512 + 499.
        TMRVCompressedBLOBStream blob(&under, Descriptor(a, a == acaZLIB ? 0 : 1, 512), true);
        std::vector<Byte> data = TextSample(10);
        ASSERT_EQ(blob.Write(data.data(), 10), 10);
        // Seeking past the end is allowed and returns the new position, 10 + 1000; the zeros come
        // only with the next write.
        EXPECT_EQ(blob.Seek(1000, soFromEnd), 1010);
        Byte last = 'X';
        ASSERT_EQ(blob.Write(&last, 1), 1);
        EXPECT_EQ(blob.Size(), 1011) << int(a);
        // Bytes 10 to 1009 are the gap and the X lands at 1010.
        data.resize(1010, 0);
        data.push_back('X');
        EXPECT_EQ(ReadAll(blob), data) << int(a);
        TMRVCompressedBLOBStream reopened(&under, blob.Descriptor, false);
        EXPECT_EQ(ReadAll(reopened), data) << int(a);
    }
}

TEST(BlobStreamTest, BlockSizeFromModeOrRefused) {
    // With a block size of 0 a new BLOB takes its size from the compression mode, and the
    // descriptor must then carry the chosen value.
    const std::pair<Byte, Integer> defaults[] = {{0, 102400}, {2, 524288}, {5, 1048576}, {8, 1572864}};
    for (auto [mode, size] : defaults) {
        TMRVMemoryStream under;
        TMRVCompressedBLOBStream blob(&under, Descriptor(acaZLIB, mode, 0), true);
        EXPECT_EQ(blob.Descriptor.BlockSize, size) << int(mode);
        EXPECT_EQ(blob.BlockSize, size);
    }
    TMRVMemoryStream under;
    // Zero is accepted only when creating. An existing chain was cut with a definite size, so
    // opening one without it is refused.
    EXPECT_EQ(ErrorCodeOf([&] { TMRVCompressedBLOBStream b(&under, Descriptor(acaZLIB, 1, 0), false); }),
              10084);
    EXPECT_EQ(ErrorCodeOf([&] { TMRVCompressedBLOBStream b(&under, Descriptor(acaPPM, 1, -5), true); }),
              10084);
}

TEST(BlobStreamTest, UncompressedBlobPassesStraightThrough) {
    TMRVMemoryStream under;
    under.Write("PREFIX!", 7);
    // Starts behind the 7-byte prefix; all positions of the BLOB count from there.
    TMRVCompressedBLOBStream blob(&under, Descriptor(acaNone, 0, 4096, 7), true);
    EXPECT_EQ(blob.Size(), 0);
    ASSERT_EQ(blob.Write("hello", 5), 5);
    // The content follows the prefix directly, with no block header in between.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(under.GetMemory()), 12), "PREFIX!hello");
    EXPECT_EQ(blob.Size(), 5);
    EXPECT_EQ(blob.Descriptor.UncompressedSize, 5);
    EXPECT_EQ(blob.Seek(2, soFromBeginning), 2);
    char text[4] = {};
    EXPECT_EQ(blob.Read(text, 3), 3);
    EXPECT_STREQ(text, "llo");
    blob.SetSize(2);
    // 7 bytes of prefix and the 2 that are left.
    EXPECT_EQ(under.Size(), 9);
    EXPECT_EQ(blob.GetCompressionRate(), 0.0);

    TMRVBLOBDescriptor longer = Descriptor(acaNone, 0, 4096, 7);
    // Claims 100 bytes where only 2 follow the start position. Opening refuses that unless the
    // fourth argument is true, and then the size is taken from the descriptor as it stands.
    longer.UncompressedSize = 100;
    EXPECT_EQ(ErrorCodeOf([&] { TMRVCompressedBLOBStream b(&under, longer, false); }), 10081);
    TMRVCompressedBLOBStream accepted(&under, longer, false, true);
    EXPECT_EQ(accepted.Size(), 100);
}

// Random appends, gaps, resizes, reads and reopenings against a plain buffer, for every algorithm.
TEST(BlobStreamTest, RandomizedAgainstAPlainBuffer) {
    struct TCase {
        TMRVCompressionAlgorithm Algorithm;
        Byte Mode;
    };
    for (TCase c : {TCase{acaNone, 0}, TCase{acaZLIB, 6}, TCase{acaBZIP, 1}, TCase{acaPPM, 1}}) {
        SCOPED_TRACE(int(c.Algorithm));
        // A fixed seed per algorithm, so a failing step number can be reproduced.
        std::mt19937 random(100 + c.Algorithm);
        // An odd start behind foreign bytes shows up any position that forgets the start offset;
        // the prefix is compared again at the end.
        const Int64 start = 13;
        TMRVMemoryStream under;
        std::vector<Byte> prefix = RandomBytes(start, 77);
        under.Write(prefix.data(), static_cast<Integer>(start));
        auto blob = std::make_unique<TMRVCompressedBLOBStream>(
            &under, Descriptor(c.Algorithm, c.Mode, 1000, start), true);
        std::vector<Byte> model;
        std::vector<Byte> text = TextSample(5000);
        // Noise hardly compresses while text does, so the packed block lengths vary widely.
        std::vector<Byte> noise = RandomBytes(5000, 78);
        for (int step = 0; step < 250; step++) {
            int op = static_cast<int>(random() % 6);
            // Up to 2,500 bytes against blocks of 1,000, so one call may touch several blocks.
            Integer length = 1 + static_cast<Integer>(random() % 2500);
            const std::vector<Byte> &source = random() % 2 ? text : noise;
            // The modulus is at least 5000 - 2500, never zero, and offset plus length stays inside
            // the source.
            const Byte *bytes = source.data() + random() % (source.size() - length);
            Int64 size = static_cast<Int64>(model.size());
            if (op == 0 || op == 1) { // append, possibly after a gap
                // A gap of up to 1,499 bytes, which the model fills with zeros before the new
                // bytes.
                Int64 at = size + (op == 1 ? static_cast<Int64>(random() % 1500) : 0);
                blob->Seek(at, soFromBeginning);
                ASSERT_EQ(blob->Write(bytes, length), length) << step;
                model.resize(static_cast<std::size_t>(at), 0);
                model.insert(model.end(), bytes, bytes + length);
            } else if (op == 2) { // resize
                // Shrinks or grows by up to about half; the + 10 keeps the modulus above zero for
                // an empty BLOB.
                Int64 newSize = static_cast<Int64>(random() % (size * 3 / 2 + 10));
                blob->SetSize(newSize);
                model.resize(static_cast<std::size_t>(newSize), 0);
            } else if (op == 3 && size > 0) { // read a range
                Int64 at = static_cast<Int64>(random() % size);
                std::vector<Byte> got(static_cast<std::size_t>(length));
                blob->Seek(at, soFromBeginning);
                Integer n = blob->Read(got.data(), length);
                // A read near the end comes back short: at 900 of 1,000 bytes, a request for 300
                // gives 100.
                ASSERT_EQ(n, static_cast<Integer>(std::min<Int64>(length, size - at))) << step;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + at)) << step;
            } else if (op == 4) { // reopen from the descriptor
                TMRVBLOBDescriptor d = blob->Descriptor;
                // The new stream is built before the assignment destroys the old one, so
                // everything it needs must already be in under and in the descriptor copy.
                blob = std::make_unique<TMRVCompressedBLOBStream>(&under, d, false);
                ASSERT_EQ(blob->Size(), size) << step;
            } else if (op == 5 && size > 0) { // write inside the content
                Int64 at = static_cast<Int64>(random() % size);
                blob->Seek(at, soFromBeginning);
                // Only an uncompressed BLOB can be overwritten in place, and such a write may also
                // run past the end and lengthen it.
                if (c.Algorithm == acaNone) {
                    ASSERT_EQ(blob->Write(bytes, length), length);
                    // The model has to grow first, or the copy would run past its end.
                    if (at + length > size)
                        model.resize(static_cast<std::size_t>(at + length));
                    std::memcpy(model.data() + at, bytes, static_cast<std::size_t>(length));
                } else {
                    ASSERT_EQ(ErrorCodeOf([&] { blob->Write(bytes, length); }), 10109) << step;
                }
            }
            // Checked after every step, so a wrong size is reported where it arose.
            ASSERT_EQ(blob->Size(), static_cast<Int64>(model.size())) << step;
        }
        // 777 does not divide the block size of 1,000, so pieces straddle block borders.
        EXPECT_EQ(ReadAll(*blob, 777), model);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), under.GetMemory()));
    }
}
