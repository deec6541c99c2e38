// The printout control code: SHA-1 of a text's bytes, each word in upper-case hex of 7 or 8 digits.
#include <gtest/gtest.h>

#include "Controlcode.h"

TEST(ControlCode, KnownDigestsInTheirWrittenForm) {
    struct Case {
        AnsiString Text;
        const char *Code;
    };
    const Case cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        // The fourth word is below 10000000 hex: seven digits, 39 characters in all.
        {"8", "FE5DBBCEA5CE7E2988B8C69BCFDFDE894AABC1F"},
        // 55 bytes leave room for the padding in one final block, 56 need a second one.
        {AnsiString(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
        {AnsiString(56, 'a'), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
        // Input ends at a zero character.
        {AnsiString("abc\0def", 7), "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ControlCodeOf(c.Text), c.Code) << c.Text.size() << " bytes";
}

TEST(ControlCode, StateIsReusableAfterDigestAndFeedsMayBeSplit) {
    Sha1Context context;
    sha1Reset(context);
    AnsiString text(130, 'x'); // more than two blocks, fed in uneven pieces
    sha1Feed(context, reinterpret_cast<const uint8_t *>(text.data()), 7);
    sha1Feed(context, reinterpret_cast<const uint8_t *>(text.data()) + 7, 123);
    const std::array<uint32_t, 5> expected = {0xD140171Cu, 0xE524E232u, 0xCC2A6BF0u, 0x7CCA693Cu,
                                              0x533D73A1u};
    EXPECT_EQ(sha1Digest(context), expected);
    // sha1Digest reset the state: the same context now digests the whole text at once.
    sha1Feed(context, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    EXPECT_EQ(sha1Digest(context), expected);
    EXPECT_EQ(context.ByteCount, 0u);
    EXPECT_EQ(swapBytes32(0x11223344u), 0x44332211u);
}
