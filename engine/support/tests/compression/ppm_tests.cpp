// The PPM coder on its own: stream header per mode, round trips of every mode, output capacity never
// passed in either direction, model restarts when memory runs out, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "CompressionTestData.h"
#include "Mrvppm.h"

namespace {

// Filler placed behind output buffers; a byte there that no longer holds this value reveals a
// write past the end.
constexpr Byte Guard = 0xA5;

// Compresses into a buffer of capacity bytes followed by guard bytes; the guard must stay intact.
std::vector<Byte> Pack(const std::vector<Byte> &input, int mode, Integer capacity, Integer &written) {
    // The coder is told of capacity bytes only; the 64 behind them are there to be checked.
    std::vector<Byte> out(static_cast<std::size_t>(capacity) + 64, Guard);
    written = PPMCompressBuf(input.data(), static_cast<Integer>(input.size()), out.data(), capacity,
                             PPM_MO[mode], PPM_SA[mode]);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < out.size(); i++)
        EXPECT_EQ(out[i], Guard) << "written past the capacity at " << i;
    // A refused compression returns 0 and so leaves an empty vector.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The input length plus a twentieth plus 50, room for data that grows when packed: 1 byte gives
// 51, 1,000 give 1,100 and 40,000 give 42,050.
Integer DefaultCapacity(const std::vector<Byte> &input) {
    Integer n = static_cast<Integer>(input.size());
    return n + n / 20 + 50;
}

} // namespace

TEST(PPMTest, HeaderCarriesOrderMemoryAndVariant) {
    // Indexed by mode; entry 0 is a placeholder because modes start at 1. The top hex digit is the
    // variant, 6 in each mode.
    const Cardinal expected[10] = {0, 0x6011, 0x6022, 0x6063, 0x60F4, 0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
    std::vector<Byte> input{'x'};
    for (int mode = 1; mode <= 9; mode++) {
        Integer written = 0;
        std::vector<Byte> packed = Pack(input, mode, DefaultCapacity(input), written);
        // Even one byte of input needs more than the 4-byte header; this also makes the four reads
        // below valid.
        ASSERT_GT(written, 4);
        // The top byte is widened before its shift, since shifting it by 24 as an int could reach
        // the sign bit.
        Cardinal header =
            packed[0] | packed[1] << 8 | packed[2] << 16 | static_cast<Cardinal>(packed[3]) << 24;
        EXPECT_EQ(header, expected[mode]) << mode;
    }
    Integer written = 0;
    std::vector<Byte> packed = Pack(TextSample(1000), 4, 2000, written);
    // States the byte order outright: 0x60F4 is stored lowest byte first.
    EXPECT_EQ((std::vector<Byte>(packed.begin(), packed.begin() + 4)),
              (std::vector<Byte>{0xF4, 0x60, 0x00, 0x00}));
}

TEST(PPMTest, EveryModeRoundTripsTextRandomDataAndOneByte) {
    // Besides text and noise, inputs of a single byte with the lowest and the highest value.
    const std::vector<Byte> inputs[] = {TextSample(40000), RandomBytes(1000), {0x00}, {0xFF}};
    for (int mode = 1; mode <= 9; mode++) {
        for (const std::vector<Byte> &input : inputs) {
            Integer written = 0;
            std::vector<Byte> packed = Pack(input, mode, DefaultCapacity(input), written);
            ASSERT_GT(written, 4) << mode << "/" << input.size();
            std::vector<Byte> back(input.size() + 16, Guard);
            // The decoder is given the exact content length as its capacity, so the guard right
            // behind must survive.
            Integer produced =
                PPMDecompressBuf(packed.data(), written, back.data(), static_cast<Integer>(input.size()));
            ASSERT_EQ(produced, static_cast<Integer>(input.size())) << mode;
            EXPECT_TRUE(std::equal(input.begin(), input.end(), back.begin())) << mode << "/" << input.size();
            EXPECT_EQ(back[input.size()], Guard);
        }
    }
}

TEST(PPMTest, CapacityIsNeverPassed) {
    // 1,000 random bytes in mode 1 fit the dispatcher's buffer of 1,100 bytes.
    std::vector<Byte> random = RandomBytes(1000, 9);
    Integer written = 0;
    Pack(random, 1, 1100, written);
    // Random bytes cannot be packed smaller, so the output is longer than the input.
    EXPECT_GT(written, 1000);
    EXPECT_LE(written, 1100);
    // Too small an output buffer: failure, nothing past it.
    Pack(random, 1, 500, written);
    EXPECT_EQ(written, 0);
    // Three bytes cannot even hold the header.
    Pack(random, 1, 3, written);
    EXPECT_EQ(written, 0);

    // Decoding into one byte less than the content fails without writing past the buffer.
    std::vector<Byte> text = TextSample(5000);
    std::vector<Byte> packed = Pack(text, 3, DefaultCapacity(text), written);
    std::vector<Byte> back(text.size() + 16, Guard);
    // A full buffer with content still to come counts as failure and returns 0, not the number of
    // bytes decoded so far.
    EXPECT_EQ(PPMDecompressBuf(packed.data(), written, back.data(), 4999), 0);
    EXPECT_EQ(back[4999], Guard);
}

TEST(PPMTest, OtherVariantOrMissingHeaderIsRefused) {
    std::vector<Byte> text = TextSample(2000);
    Integer written = 0;
    std::vector<Byte> packed = Pack(text, 1, DefaultCapacity(text), written);
    std::vector<Byte> back(text.size());
    packed[1] = 0x80; // 0x8011: variant 8
    EXPECT_EQ(PPMDecompressBuf(packed.data(), written, back.data(), 2000), 0);
    // One byte less than the 4-byte header.
    EXPECT_EQ(PPMDecompressBuf(packed.data(), 3, back.data(), 2000), 0);
    // The last two arguments are order and memory; zero in either is refused.
    EXPECT_EQ(PPMCompressBuf(text.data(), 2000, back.data(), 2000, 0, 2), 0); // no order 0
    EXPECT_EQ(PPMCompressBuf(text.data(), 2000, back.data(), 2000, 2, 0), 0); // no memory
}

TEST(PPMTest, FullModelMemoryRestartsTheModelOnBothSides) {
    // A 4 MB block in mode 1 (2 MB of model memory): its stretch of random bytes fills the memory.
    std::vector<Byte> input = TextSample(4 << 20);
    std::vector<Byte> random = RandomBytes(256 << 10, 5);
    // The noise lies from 1 MB to 1.25 MB with text on both sides, so coding must carry on
    // correctly after a restart.
    std::copy(random.begin(), random.end(), input.begin() + (1 << 20));
    std::vector<Byte> packed(static_cast<std::size_t>(DefaultCapacity(input)));
    Integer written = PPMCompressBuf(input.data(), static_cast<Integer>(input.size()), packed.data(),
                                     static_cast<Integer>(packed.size()), PPM_MO[1], PPM_SA[1]);
    ASSERT_GT(written, 0);
    // Must be read before decoding, because the count belongs to the latest call.
    Integer restarts = PPMLastRestartCount();
    EXPECT_GT(restarts, 0);
    std::vector<Byte> back(input.size());
    ASSERT_EQ(PPMDecompressBuf(packed.data(), written, back.data(), static_cast<Integer>(back.size())),
              static_cast<Integer>(input.size()));
    // The decoder rebuilds the same model from the bytes it produces, so it has to run out of
    // memory, and restart, exactly as often as the coder did.
    EXPECT_EQ(PPMLastRestartCount(), restarts);
    EXPECT_TRUE(back == input);
}

TEST(PPMTest, DamagedStreamsNeverOverrunOrHang) {
    std::vector<Byte> text = TextSample(20000);
    Integer written = 0;
    std::vector<Byte> packed = Pack(text, 5, DefaultCapacity(text), written);
    std::mt19937 random(11);
    for (int i = 0; i < 40; i++) {
        std::vector<Byte> damaged = packed;
        // Starting at byte 4 keeps the header valid, and a mask from 1 to 255 always changes the
        // byte.
        damaged[4 + random() % (damaged.size() - 4)] ^= static_cast<Byte>(1 + random() % 255);
        std::vector<Byte> back(text.size() + 16, Guard);
        Integer produced = PPMDecompressBuf(damaged.data(), written, back.data(), 20000);
        // Wrong content is allowed here, since the coder carries no checksum of its own in this
        // test; only the bounds count.
        EXPECT_LE(produced, 20000);
        EXPECT_EQ(back[20000], Guard);
    }
    // Garbage after a valid header.
    std::vector<Byte> garbage = RandomBytes(3000, 4);
    // Bytes 11 60 00 00 form the header of mode 1, so the decoder gets past its header check and
    // works on noise.
    garbage[0] = 0x11;
    garbage[1] = 0x60;
    garbage[2] = garbage[3] = 0;
    std::vector<Byte> back(1000);
    EXPECT_LE(PPMDecompressBuf(garbage.data(), 3000, back.data(), 1000), 1000);
}
