// Coding of streams and files through a protection chain, and digests of streams and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "CipherTestHelpers.h"
#include "Mrvcipher.h"
#include "Streams.h"

namespace {

namespace fs = std::filesystem;

// Codes and digests a fixed pattern of 10000 bytes through memory streams and files. SetUp creates
// the pattern and a directory of its own for each test, and TearDown deletes that directory with
// its contents. Stream and file results are compared with the same data handled in one buffer
// call, so the way a stream is split into chunks must not show in the output.
class CipherStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run in parallel out of each other's
        // files.
        Dir = fs::temp_directory_path() / ("mrv_cipher_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
        // i * 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each stretch by one, so
        // byte 256 is 1 where byte 0 is 0, and a chunk that is misplaced or coded twice shows up.
        for (int i = 0; i < 10000; ++i)
            Plain += static_cast<char>(i * 7 + (i >> 8));
    }
    void TearDown() override { fs::remove_all(Dir); }

    static std::string ReadFile(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const fs::path &p, const std::string &s) {
        // The temporary stream is closed at the end of the statement, so the data is written out
        // before a test opens the file.
        std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    // The whole text through one keyed Rijndael in one call (4096 is a multiple of its block).
    static std::string EncodedInOneCall(const std::string &plain) {
        TRef<TCipher> c = TCipher::Create(&TCipher_Rijndael::ClassInfo, "stream key");
        std::string out = plain;
        c->EncodeBuffer(out.data(), out.data(), static_cast<Integer>(out.size()));
        return out;
    }

    fs::path Dir;
    std::string Plain;
};

TEST_F(CipherStreams, InPlaceWholeStreamFromItsStart) {
    TMemoryStream stream;
    stream.WriteBuffer(Plain.data(), static_cast<Integer>(Plain.size()));
    // Position at the end: a negative size codes the whole stream from its start.
    std::vector<std::pair<Integer, Integer>> progress;
    // The callback is global and refers to a local vector, so it has to be cleared before the test
    // returns.
    Progress = [&](const void *, Integer current, Integer maximal) {
        progress.emplace_back(current, maximal);
    };
    TRef<TCipher> c = TCipher::Create(&TCipher_Rijndael::ClassInfo, "stream key");
    // A null target means that the source stream is coded in place.
    c->CodeStream(&stream, nullptr, -1, paEncode);
    Progress = nullptr;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stream.Memory()), Plain.size()),
              EncodedInOneCall(Plain));
    // Stops here if nothing was reported, since front and back need an element. The first report
    // is 0 of 10000, and the pair of zeros marks the end.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), std::make_pair(0, 10000));
    EXPECT_EQ(progress.back(), std::make_pair(0, 0));
}

TEST_F(CipherStreams, FilesToAnotherFileAndInPlace) {
    const fs::path source = Dir / "plain.bin", coded = Dir / "coded.bin";
    WriteFile(source, Plain);
    // The old content is twice as long as the new, so any bytes left over would show.
    WriteFile(coded, std::string(20000, 'x')); // replaced, not merged
    TRef<TCipher> c = TCipher::Create(&TCipher_Rijndael::ClassInfo, "stream key");
    c->CodeFile(source.string(), coded.string(), paEncode);
    EXPECT_EQ(ReadFile(coded), EncodedInOneCall(Plain));
    // The same object decodes right after encoding, with no new key set up in between.
    c->CodeFile(coded.string(), "", paDecode); // blank destination: in place
    EXPECT_EQ(ReadFile(coded), Plain);
    EXPECT_EQ(ReadFile(source), Plain);
    EXPECT_THROW(c->CodeFile((Dir / "missing.bin").string(), coded.string(), paEncode), EStreamError);
}

TEST_F(CipherStreams, DigestsOfStreamsAndFiles) {
    const fs::path file = Dir / "data.bin";
    WriteFile(file, Plain);
    const AnsiString expected = THash::CalcBuffer(&THash_RipeMD256::ClassInfo, Plain.data(),
                                                  static_cast<Integer>(Plain.size()), nullptr, 16);
    EXPECT_EQ(THash::CalcFile(&THash_RipeMD256::ClassInfo, file.string(), nullptr, 16), expected);
    TMemoryStream stream;
    stream.WriteBuffer(Plain.data(), static_cast<Integer>(Plain.size()));
    // Writing left the position at the end. With a size given, the digest covers that many bytes
    // from the current position, here bytes 100 to 149.
    stream.SetPosition(100);
    EXPECT_EQ(THash::CalcStream(&THash_RipeMD256::ClassInfo, &stream, 50, nullptr, 16),
              THash::CalcBuffer(&THash_RipeMD256::ClassInfo, Plain.data() + 100, 50, nullptr, 16));
}

} // namespace
