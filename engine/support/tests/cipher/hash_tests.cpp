// MD4, RIPEMD-128 and RIPEMD-256 against their published vectors, incremental hashing, padding
// boundaries and the digest as text.
#include <gtest/gtest.h>

#include "CipherTestHelpers.h"
#include "Mrvcipher.h"

namespace {

// Checks three digest classes against known answers, and against themselves when the same message
// arrives in pieces. Digest runs the full sequence of Init, Calc, Done and DigestKey on a new
// object, so no state carries over between calls, and returns lowercase hex. The piecewise test
// repeats that sequence with split input and uses Digest as its reference. The other tests cover
// Calc after Done, the class-level functions and the use of a hash as a keystream through
// CodeBuffer.
std::string Digest(THashClass cls, const std::string &message) {
    TRef<THash> hash = cls->Create(nullptr);
    hash->Init();
    hash->Calc(message.data(), static_cast<Integer>(message.size()));
    hash->Done();
    return ToHex(hash->DigestKey(), static_cast<std::size_t>(hash->DigestKeySize()));
}

// Expected must be lowercase, because it is compared as text with the output of ToHex.
struct THashVector {
    THashClass Class;
    std::string Message;
    std::string Expected;
};

// At 80 bytes the message fills one 64-byte block and leaves 16 bytes for a second, so the vectors
// also cover the carry of state from block to block.
const std::string Digits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

TEST(CipherHash, PublishedVectors) {
    const THashVector vectors[] = {
        {&THash_MD4::ClassInfo, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {&THash_MD4::ClassInfo, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {&THash_MD4::ClassInfo, Digits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {&THash_RipeMD128::ClassInfo, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {&THash_RipeMD128::ClassInfo, "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {&THash_RipeMD128::ClassInfo, Digits80, "3f45ef194732c2dbb2c4a2c769795fa3"},
        {&THash_RipeMD128::ClassInfo, "password", "c985b184113350d8ff4b17b732fee8dd"},
        {&THash_RipeMD256::ClassInfo, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {&THash_RipeMD256::ClassInfo, "abc",
         "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {&THash_RipeMD256::ClassInfo, Digits80,
         "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
        {&THash_RipeMD256::ClassInfo, "password",
         "f94cf96c79103c3ccad10d308c02a1db73b986e2c48962e96ecd305e0b80ef1b"},
    };
    for (const THashVector &v : vectors)
        EXPECT_EQ(Digest(v.Class, v.Message), v.Expected)
            << v.Class->ClassName << " of '" << v.Message << "'";
}

// Pieces of 1, 63, 64 and 65 bytes, over messages whose lengths straddle the padding boundary.
TEST(CipherHash, PiecewiseCalcMatchesOneCall) {
    // The casts give the braced list one element type. Padding adds one marker byte and an
    // eight-byte length: 55 + 1 + 8 = 64 just fits one block, while 56 needs another. 119 and 120
    // repeat that edge one block later.
    for (THashClass cls : {(THashClass)&THash_MD4::ClassInfo, (THashClass)&THash_RipeMD128::ClassInfo,
                           (THashClass)&THash_RipeMD256::ClassInfo})
        for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
            std::string message;
            for (std::size_t i = 0; i < length; ++i)
                message += static_cast<char>(i * 7 + 3);
            // A piece of 1 fills the block buffer byte by byte, 64 matches a block, and 63 and 65
            // make later pieces straddle a block end. With length 120 and piece 63, the second
            // call brings 57 bytes: one completes the first block and 56 stay buffered, too many
            // for the length field to fit behind them.
            for (Integer piece : {1, 63, 64, 65}) {
                TRef<THash> hash = cls->Create(nullptr);
                hash->Init();
                for (std::size_t at = 0; at < message.size(); at += static_cast<std::size_t>(piece)) {
                    // Shortens the last piece so that Calc does not read past the end of the
                    // message.
                    Integer n = std::min<Integer>(piece, static_cast<Integer>(message.size() - at));
                    hash->Calc(message.data() + at, n);
                }
                // A zero or negative size must leave the state untouched; otherwise the digest
                // below would differ from the one-call result.
                hash->Calc(message.data(), 0);
                hash->Calc(message.data(), -5);
                hash->Done();
                EXPECT_EQ(ToHex(hash->DigestKey(), static_cast<std::size_t>(hash->DigestKeySize())),
                          Digest(cls, message))
                    << cls->ClassName << " length " << length << " piece " << piece;
            }
        }
}

TEST(CipherHash, CalcAfterDoneContinuesTheMessage) {
    TRef<THash> hash = TProtection::Create<THash_RipeMD128>();
    hash->Init();
    hash->Calc("abc", 3);
    hash->Done();
    // Done has already worked the padding of "abc" into the state, and no Init follows. The second
    // digest therefore matches neither "def" alone nor "abcdef"; a new message needs Init first.
    hash->Calc("def", 3);
    hash->Done();
    EXPECT_NE(ToHex(hash->DigestKey(), 16), Digest(&THash_RipeMD128::ClassInfo, "def"));
    EXPECT_NE(ToHex(hash->DigestKey(), 16), Digest(&THash_RipeMD128::ClassInfo, "abcdef"));
}

TEST(CipherHash, DigestAsTextAndClassConveniences) {
    // The last argument is a string format number: 16 gives uppercase hex and 1016 lowercase.
    AnsiString text = THash::CalcString(&THash_RipeMD128::ClassInfo, "abc", nullptr, 16);
    EXPECT_EQ(text, "C14A12199C66E4BA84636B0F69144C77");
    EXPECT_EQ(THash::CalcString(&THash_MD4::ClassInfo, "abc", nullptr, 1016),
              "a448017aaf21d8525fc10ae87aa6729d");
    // The size can be asked of the class without creating an object; TChecksum, which has no
    // digest of its own, reports 0.
    EXPECT_EQ(THash_RipeMD256::ClassInfo.DigestKeySize(), 32);
    EXPECT_EQ(TChecksum::ClassInfo.DigestKeySize(), 0);
}

TEST(CipherHash, SelfTests) {
    for (THashClass cls : {(THashClass)&THash_MD4::ClassInfo, (THashClass)&THash_RipeMD128::ClassInfo,
                           (THashClass)&THash_RipeMD256::ClassInfo})
        EXPECT_TRUE(THash::SelfTest(cls)) << cls->ClassName;
}

// Encoding through a hash is a keystream of chained digests: a hash in the same state undoes it.
TEST(CipherHash, KeystreamEncodeIsUndoneByDecode) {
    // These 49 bytes use three digests of 16 bytes and one byte of a fourth, so the chaining from
    // digest to digest is covered as well as a partly used one.
    std::string data = "a message longer than one digest of sixteen bytes";
    std::string buffer = data;
    TRef<THash> hash = TProtection::Create<THash_RipeMD128>();
    hash->CodeBuffer(buffer.data(), static_cast<Integer>(buffer.size()), paEncode);
    EXPECT_NE(buffer, data);
    // A new object starts from the state in which the first one began to encode; the first has
    // moved on since.
    TRef<THash> other = TProtection::Create<THash_RipeMD128>();
    other->CodeBuffer(buffer.data(), static_cast<Integer>(buffer.size()), paDecode);
    EXPECT_EQ(buffer, data);
}

} // namespace
