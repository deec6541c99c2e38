// CRC32 and the compression dispatch: names, round trips of every algorithm and mode, refusals,
// damaged and truncated input, output bounded by the expected length, and output that the stock
// libraries read.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <utility>

#include "CompressionTestData.h"
#include "Mrvcompression.h"

namespace {

// Bit by bit, as an independent reference for the table-driven code.
Cardinal ReferenceCRC(Cardinal crc, const Byte *p, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

bool Decompress(TMRVCompressionAlgorithm algorithm, const std::vector<Byte> &input, Integer expected,
                std::vector<Byte> &output) {
    Integer size = expected;
    bool ok = MRVInternalDecompressBuffer(algorithm, input.data(), static_cast<Integer>(input.size()), output,
                                          size);
    EXPECT_EQ(static_cast<std::size_t>(size), output.size());
    return ok;
}

std::vector<Byte> Compress(TMRVCompressionAlgorithm algorithm, Byte mode, const std::vector<Byte> &input) {
    std::vector<Byte> output;
    Integer size = -1;
    EXPECT_TRUE(MRVInternalCompressBuffer(algorithm, mode, input.data(), static_cast<Integer>(input.size()),
                                          output, size));
    EXPECT_EQ(static_cast<std::size_t>(size), output.size());
    return output;
}

} // namespace

TEST(CRC32Test, KnownValuesAndChaining) {
    EXPECT_EQ(CRC32(0, "abc", 3), 0xCA6598D0u); // no inversion: not the usual check value
    EXPECT_EQ(CRC32(0, "", 0), 0u);
    EXPECT_EQ(CRC32(1234, nullptr, 10), 1234u);
    EXPECT_EQ(CRC32(1234, "abc", -1), 1234u);
    EXPECT_EQ(CRC32(CRC32(0, "ab", 2), "c", 1), CRC32(0, "abc", 3));

    std::vector<Byte> data = RandomBytes(1000);
    Cardinal whole = CRC32(0, data.data(), 1000);
    EXPECT_EQ(whole, ReferenceCRC(0, data.data(), 1000));
    for (Integer cut : {1, 7, 8, 9, 63, 500, 999})
        EXPECT_EQ(CRC32(CRC32(0, data.data(), cut), data.data() + cut, 1000 - cut), whole) << cut;
}

TEST(CompressionDispatchTest, AlgorithmNames) {
    const std::pair<const char *, TMRVCompressionAlgorithm> cases[] = {
        {"ppm", acaPPM},   {"Ppm", acaPPM},  {"PPM", acaPPM}, {"zlib", acaZLIB}, {"BZip", acaBZIP},
        {"NONE", acaNone}, {"LZW", acaNone}, {"", acaNone},   {"ZLIB ", acaNone}};
    for (const auto &[name, algorithm] : cases)
        EXPECT_EQ(GetCompressionAlgorithm(name), algorithm) << name;
    EXPECT_STREQ(MRVCompressionAlgorithmNames[acaBZIP], "BZIP");
}

TEST(CompressionDispatchTest, EveryAlgorithmAndModeRoundTrips) {
    std::vector<Byte> text = TextSample(30000);
    struct TCase {
        TMRVCompressionAlgorithm Algorithm;
        int FirstMode;
    };
    for (TCase c : {TCase{acaZLIB, 0}, TCase{acaBZIP, 1}, TCase{acaPPM, 1}}) {
        for (int mode = c.FirstMode; mode <= 9; mode++) {
            std::vector<Byte> packed = Compress(c.Algorithm, static_cast<Byte>(mode), text);
            std::vector<Byte> back;
            ASSERT_TRUE(Decompress(c.Algorithm, packed, static_cast<Integer>(text.size()), back))
                << int(c.Algorithm) << "/" << mode;
            EXPECT_EQ(back, text) << int(c.Algorithm) << "/" << mode;
            if (mode > 0) {
                EXPECT_LT(packed.size(), text.size() / 2);
            }
        }
    }
}

TEST(CompressionDispatchTest, RefusalsGiveFalseWithoutRaising) {
    std::vector<Byte> data = TextSample(100);
    std::vector<Byte> out{1, 2, 3};
    Integer size = 99;
    struct TCase {
        TMRVCompressionAlgorithm Algorithm;
        Byte Mode;
        Integer Size;
    };
    const TCase cases[] = {{acaZLIB, 6, 0},
                           {acaBZIP, 6, 0},
                           {acaPPM, 6, 0},    // nothing to compress
                           {acaNone, 6, 100}, // no coder
                           {acaBZIP, 0, 100},
                           {acaBZIP, 10, 100}, // block sizes bzip2 refuses
                           {acaZLIB, 10, 100}, // level zlib refuses
                           {acaPPM, 0, 100},
                           {acaPPM, 10, 100}, // no order and memory for these modes
                           {static_cast<TMRVCompressionAlgorithm>(7), 1, 100}}; // unknown algorithm
    for (const TCase &c : cases) {
        EXPECT_FALSE(MRVInternalCompressBuffer(c.Algorithm, c.Mode, data.data(), c.Size, out, size))
            << int(c.Algorithm) << "/" << int(c.Mode) << "/" << c.Size;
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(out.empty());
    }
    std::vector<Byte> packed = Compress(acaZLIB, 6, data);
    for (TMRVCompressionAlgorithm a : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
        size = 100;
        EXPECT_FALSE(MRVInternalDecompressBuffer(a, packed.data(), a == acaNone ? 5 : 0, out, size));
        EXPECT_EQ(size, 0);
    }
}

// One deflate state serves buffer after buffer: each output is byte for byte what a fresh stream
// of that level gives, also after a level change and a refused level.
TEST(CompressionDispatchTest, ZlibOutputEqualsAFreshStreamBufferAfterBuffer) {
    std::vector<Byte> out;
    Integer size = 0;
    const std::pair<Byte, std::size_t> runs[] = {{6, 30000}, {6, 7000},  {1, 30000}, {6, 30000},
                                                 {10, 100},  {9, 20000}, {6, 5}};
    for (const auto &[level, length] : runs) {
        std::vector<Byte> text = TextSample(length);
        text[length / 2] = static_cast<Byte>(level); // a different buffer on every run
        if (level > 9) {
            EXPECT_FALSE(MRVInternalCompressBuffer(acaZLIB, level, text.data(), static_cast<Integer>(length),
                                                   out, size));
            continue;
        }
        std::vector<Byte> fresh(compressBound(text.size()));
        uLongf freshSize = fresh.size();
        ASSERT_EQ(compress2(fresh.data(), &freshSize, text.data(), text.size(), level), Z_OK);
        fresh.resize(freshSize);
        EXPECT_EQ(Compress(acaZLIB, level, text), fresh) << int(level) << "/" << length;
    }
}

TEST(CompressionDispatchTest, ZlibModeZeroStoresAndStockLibrariesReadTheOutput) {
    std::vector<Byte> text = TextSample(20000);
    std::vector<Byte> stored = Compress(acaZLIB, 0, text);
    EXPECT_GT(stored.size(), text.size());

    for (Byte mode : {0, 1, 9}) {
        std::vector<Byte> packed = Compress(acaZLIB, mode, text);
        std::vector<Byte> back(text.size());
        uLongf length = back.size();
        ASSERT_EQ(uncompress(back.data(), &length, packed.data(), packed.size()), Z_OK);
        EXPECT_EQ(length, text.size());
        EXPECT_EQ(back, text);
    }
    std::vector<Byte> packed = Compress(acaBZIP, 9, text);
    std::vector<Byte> back(text.size());
    unsigned length = static_cast<unsigned>(back.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(back.data()), &length,
                                         reinterpret_cast<char *>(packed.data()),
                                         static_cast<unsigned>(packed.size()), 0, 0),
              BZ_OK);
    EXPECT_EQ(back, text);
}

TEST(CompressionDispatchTest, ExpectedLengthBoundsTheOutput) {
    std::vector<Byte> text = TextSample(200000);
    for (TMRVCompressionAlgorithm a : {acaZLIB, acaBZIP, acaPPM}) {
        std::vector<Byte> packed = Compress(a, 1, text);
        std::vector<Byte> back;
        // One byte short of the content: more output than expected is a failure.
        EXPECT_FALSE(Decompress(a, packed, 199999, back)) << int(a);
        EXPECT_TRUE(back.empty());
        // The exact length, from a small first buffer: the same bytes.
        ASSERT_TRUE(Decompress(a, packed, 200000, back)) << int(a);
        EXPECT_EQ(back, text);
        // A damaged, huge expected length: the real length comes back and no buffer of that size is
        // taken.
        ASSERT_TRUE(Decompress(a, packed, 2000000000, back)) << int(a);
        EXPECT_EQ(back, text);
        EXPECT_LE(back.capacity(), std::size_t{8} << 20) << int(a);
    }
}

TEST(CompressionDispatchTest, TruncatedAndDamagedInputIsRefused) {
    std::vector<Byte> text = TextSample(50000);
    for (TMRVCompressionAlgorithm a : {acaZLIB, acaBZIP, acaPPM}) {
        std::vector<Byte> packed = Compress(a, 5, text);
        std::vector<Byte> back;
        // zlib and bzip2 need their last byte; a range coder's last flushed byte may not be needed.
        std::vector<std::size_t> cuts{packed.size() / 2, std::size_t{3}};
        if (a != acaPPM)
            cuts.push_back(packed.size() - 1);
        for (std::size_t keep : cuts) {
            std::vector<Byte> cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep));
            bool ok = Decompress(a, cut, 50000, back);
            // zlib and bzip2 see the missing end; the PPM decoder may produce bytes that the BLOB
            // stream's length and CRC checks refuse, but never the full content.
            if (a == acaPPM) {
                EXPECT_TRUE(!ok || back != text) << keep;
            } else {
                EXPECT_FALSE(ok) << int(a) << "/" << keep;
            }
        }
        std::mt19937 random(3);
        for (int i = 0; i < 20; i++) {
            std::vector<Byte> damaged = packed;
            damaged[8 + random() % (damaged.size() - 8)] ^= static_cast<Byte>(1 + random() % 255);
            bool ok = Decompress(a, damaged, 50000, back);
            EXPECT_TRUE(!ok || back.size() <= 50000u) << int(a);
        }
    }
}
