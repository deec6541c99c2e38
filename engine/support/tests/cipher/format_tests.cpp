// String formats: hexadecimal decoding rules, Base64 padding, UU and XX lines, the registry and its
// errors, and the line and block helpers.
#include <gtest/gtest.h>

#include "CipherTestHelpers.h"
#include "Mrvdecutil.h"

namespace {

// Converts between raw bytes and their text forms, with a format number selecting the codec.
// Decode and Encode hand an AnsiString's data and size to the conversion functions, so the tests
// can compare results with fixed text, with round trips and with exception messages. The default
// format is process-wide state: the registry test changes it and ends with an unregistered number,
// which brings back 4196, the value that the Mime64 test expects behind -1.
AnsiString Decode(const AnsiString &text, Integer format) {
    return FormatToStr(text.data(), static_cast<Integer>(text.size()), format);
}

AnsiString Encode(const AnsiString &bytes, Integer format) {
    return StrToFormat(bytes.data(), static_cast<Integer>(bytes.size()), format);
}

TEST(CipherStringFormat, HexadecimalDecoding) {
    // A $ discards the digits read before it, so "12$34" gives only 34. An odd last digit is
    // dropped, so "ABC" gives the single byte ab. Spaces, brackets and hyphens are skipped, and
    // both letter cases are read under either format number.
    const std::pair<const char *, const char *> cases[] = {
        {"0x1F", "1f"},  {"$1f", "1f"},       {"1 F", "1f"}, {"ABC", "ab"},
        {"12$34", "34"}, {"(de-ad)", "dead"}, {"h", ""}};
    for (const auto &[text, bytes] : cases) {
        EXPECT_EQ(ToHex(Decode(text, 16)), bytes) << text;
        EXPECT_EQ(ToHex(Decode(text, 1016)), bytes) << text;
    }
    EXPECT_EQ(Encode("\x1f\xab", 16), "1FAB");
    EXPECT_EQ(Encode("\x1f\xab", 1016), "1fab");
    // G is neither a digit nor a skipped character. The validity check reports that as false,
    // whereas decoding the same text throws.
    EXPECT_FALSE(IsValidFormat("12G4", 4, 16));
    try {
        Decode("12G4", 16);
        ADD_FAILURE() << "invalid hexadecimal accepted";
    } catch (const EStringFormat &e) {
        EXPECT_EQ(e.Message(), "Input is not an valid Hexadecimal Format.");
    }
}

TEST(CipherStringFormat, Mime64) {
    EXPECT_EQ(Encode("M", 4196), "TQ==");
    EXPECT_EQ(Encode("Ma", 4196), "TWE=");
    EXPECT_EQ(Encode("Man", 4196), "TWFu");
    // Line breaks and spaces may fall inside a group of four: "TW E=" still decodes to "Ma".
    EXPECT_EQ(Decode("TWFu\r\nTW E=", 4196), "ManMa");
    // Padding is optional on input; two characters are enough for one byte.
    EXPECT_EQ(Decode("TQ", 4196), "M");
    AnsiString all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // 256 bytes are 85 groups of three and one byte over, so this covers each byte value and also
    // a padded end.
    EXPECT_EQ(Decode(Encode(all, 4196), 4196), all);
    EXPECT_EQ(Encode(all, -1), Encode(all, 4196)); // -1 is the default format
}

TEST(CipherStringFormat, UUAndXX) {
    AnsiString one = Encode("\x41", 21845);
    // One byte is padded to a group of three, which becomes four characters after the count
    // character. The count is 32 plus the number of bytes, so 1 gives '!', and it lets the decoder
    // drop the padding again.
    ASSERT_EQ(one.size(), 5u);
    EXPECT_EQ(one[0], '!');
    EXPECT_EQ(Decode(one, 21845), "\x41");
    AnsiString long100;
    for (int i = 0; i < 100; ++i)
        long100 += static_cast<char>(i * 3);
    for (Integer format : {21845, 22616}) {
        AnsiString text = Encode(long100, format);
        // Each 45 bytes make 60 characters, and the last 10 bytes are filled up to 12 and make 16.
        // With three count characters that is 139, with no line breaks between the lines.
        EXPECT_EQ(text.size(), 1u + 60 + 1 + 60 + 1 + 16); // lines of 45, 45 and 10 bytes
        EXPECT_TRUE(IsValidFormat(text.data(), static_cast<Integer>(text.size()), format));
        EXPECT_EQ(Decode(text, format), long100);
    }
    try {
        Decode("N", 21845); // count character of value 46
        ADD_FAILURE() << "count above 45 accepted";
    } catch (const EStringFormat &e) {
        EXPECT_EQ(e.Message(), "Input is not an valid UU Coding Format.");
    }
    // Calls the codec object directly, without FormatToStr, so the limit must hold in the decoder
    // itself.
    try {
        StringFormatUU()->ToStr("N", 1);
        ADD_FAILURE() << "count above 45 accepted by the decoder";
    } catch (const EStringFormat &e) {
        EXPECT_NE(e.Message().find("UU Coding"), AnsiString::npos);
    }
    EXPECT_FALSE(IsValidFormat("!AB", 3, 21845)); // announces four characters, two follow
}

TEST(CipherStringFormat, RegistryDefaultsAndErrors) {
    const std::pair<Integer, const char *> names[] = {
        {1, "copy Input to Output"}, {16, "Hexadecimal"},  {1016, "Hexadecimal lowercase"},
        {4196, "MIME Base 64"},      {21845, "UU Coding"}, {22616, "XX Coding"}};
    // Entries are compared by index, so the order of the list, ascending by format number, is part
    // of what is checked.
    auto list = GetStringFormats();
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].first, names[i].second);
        EXPECT_EQ(list[i].second->Format(), names[i].first);
        // Lookup by number must give the very object that the list holds.
        EXPECT_EQ(StringFormat(names[i].first), list[i].second);
    }
    SetDefaultStringFormat(16);
    EXPECT_EQ(DefaultStringFormat(), 16);
    SetDefaultStringFormat(12345);
    EXPECT_EQ(DefaultStringFormat(), 4196);
    try {
        Encode("x", 77);
        ADD_FAILURE() << "unknown format accepted";
    } catch (const EStringFormat &e) {
        EXPECT_EQ(e.Message(), "String Format \"77\" not exists.");
    }
    EXPECT_EQ(StrToFormat("abc", 3, 0), "");
    EXPECT_EQ(StrToFormat(nullptr, 3, 16), "");
    // A length of -1 measures the text up to its first NUL, so only "ab" is converted.
    EXPECT_EQ(StrToFormat("ab\0cd", -1, 16), "6162");
    EXPECT_EQ(ConvertFormat("1F", 2, 16, 4196), "Hw==");
    // Equal source and target formats give the input back.
    EXPECT_EQ(ConvertFormat("1F", 2, 16, 16), "1F");
    // Null data counts as valid even for an unregistered format; real data under that format does
    // not.
    EXPECT_TRUE(IsValidFormat(nullptr, 5, 999));
    EXPECT_FALSE(IsValidFormat("x", 1, 999));
    EXPECT_TRUE(IsValidString("anything", 8, 16));
}

TEST(CipherStringFormat, LineAndBlockHelpers) {
    EXPECT_EQ(InsertCR("abcdefg", 3), "abc\r\ndef\r\ng");
    // A break follows each full block once the text is longer than one block, even at the very
    // end; a text of exactly one block gets none.
    EXPECT_EQ(InsertCR("abcdef", 3), "abc\r\ndef\r\n");
    EXPECT_EQ(InsertCR("abc", 3), "abc");
    EXPECT_EQ(DeleteCR("ab\r\ncd\n"), "abcd");
    EXPECT_EQ(InsertBlocks("abcdefg", "[", "]", 3), "[abc][def][g]");
    // Text outside the marks is dropped, and a last block without its end mark is kept up to the
    // end of the input.
    EXPECT_EQ(RemoveBlocks("x[abc]y[def]z[g", "[", "]"), "abcdefg");
    EXPECT_EQ(RemoveBlocks("abc]def]", "", "]"), "abcdef");
}

} // namespace
