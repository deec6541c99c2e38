// The page-encryption dispatch: vectors for the password "password", round trips for all eight
// algorithms, the refusal of unknown algorithm values and the equality of cached and fresh keys.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestHelpers.h"
#include "Mrvcipher.h"
#include "Mrvsecurity.h"

namespace {

// Checks the in-place encryption calls that choose a cipher and a hash by algorithm value and keep
// the length of the buffer. Sequence supplies repeatable plain text for round trips and for a
// comparison with ciphers built by hand, while a few fixed vectors pin the exact output. Keys
// derived from passwords are cached between calls, so a result could depend on earlier ones; one
// test mixes passwords and algorithms to show that it does not.
std::string Sequence(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i)
        s += static_cast<char>(i * 13 + 5);
    return s;
}

TEST(CipherPageEncryption, VectorsForPassword) {
    struct TCase {
        TMRVCryptoAlgorithm Algorithm;
        std::string Plain, Expected;
    };
    // Twenty bytes are one 16-byte block and four bytes over, and five bytes are less than a
    // block, so the vectors also fix how a short tail is coded without growing the data.
    const TCase cases[] = {
        {craRijndael_128, FromHex("000102030405060708090a0b0c0d0e0f10111213"),
         "c435a96ef345a4c5ae6e9bb040cd587c4847ff3c"},
        {craRijndael_256, FromHex("000102030405060708090a0b0c0d0e0f10111213"),
         "306c92ae2361d66357e934d1cf34ed900aecf147"},
        {craRijndael_128, std::string(5, '\0'), "e8cb5331d0"},
    };
    for (const TCase &c : cases) {
        std::string buffer = c.Plain;
        ASSERT_TRUE(MRVInternalEncryptBuffer(c.Algorithm, buffer.data(), static_cast<Integer>(buffer.size()),
                                             "password"));
        EXPECT_EQ(ToHex(buffer), c.Expected) << CryptoAlgorithmNames[c.Algorithm];
        // Decrypts the buffer that has just been compared, so decoding starts from known cipher
        // text.
        ASSERT_TRUE(MRVInternalDecryptBuffer(c.Algorithm, buffer.data(), static_cast<Integer>(buffer.size()),
                                             "password"));
        EXPECT_EQ(buffer, c.Plain);
    }
}

TEST(CipherPageEncryption, RoundTripsForEveryAlgorithm) {
    // The cast relies on the algorithm values running without gaps from 0 to CryptoAlgorithmCount
    // - 1.
    for (int a = 0; a < CryptoAlgorithmCount; ++a) {
        const auto algorithm = static_cast<TMRVCryptoAlgorithm>(a);
        // 4056 is a multiple of 8 but not of 16 (253 * 16 + 8), 5 is shorter than any block used
        // here, and 8 is a whole block for DES and Blowfish but half a block for the 16-byte
        // ciphers.
        for (std::size_t size : {4056u, 5u, 8u}) {
            const std::string plain = Sequence(size);
            std::string buffer = plain;
            ASSERT_TRUE(
                MRVInternalEncryptBuffer(algorithm, buffer.data(), static_cast<Integer>(size), "pässwörd"));
            EXPECT_NE(buffer, plain) << CryptoAlgorithmNames[a] << " size " << size;
            // Works on a copy, since the cipher text is needed again below. A wrong password still
            // returns true and merely yields other bytes, so the return value does not tell a
            // caller whether the password was right.
            std::string wrong = buffer;
            ASSERT_TRUE(
                MRVInternalDecryptBuffer(algorithm, wrong.data(), static_cast<Integer>(size), "other"));
            EXPECT_NE(wrong, plain) << CryptoAlgorithmNames[a];
            ASSERT_TRUE(
                MRVInternalDecryptBuffer(algorithm, buffer.data(), static_cast<Integer>(size), "pässwörd"));
            EXPECT_EQ(buffer, plain) << CryptoAlgorithmNames[a] << " size " << size;
        }
    }
}

// The dispatch with its key cache must equal a fresh cipher per call, whatever came before.
TEST(CipherPageEncryption, CachedKeysGiveTheOutputOfAFreshCipher) {
    struct TPairing {
        TCipherClass Cipher;
        THashClass Hash;
    };
    // Indexed by algorithm value, so the rows must stay in the order of the enumeration.
    const TPairing pairings[CryptoAlgorithmCount] = {
        {&TCipher_Rijndael::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Rijndael::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_1DES::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_3TDES::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Blowfish::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_Twofish::ClassInfo, &THash_RipeMD128::ClassInfo},
        {&TCipher_Twofish::ClassInfo, &THash_RipeMD256::ClassInfo},
        {&TCipher_Square::ClassInfo, &THash_RipeMD128::ClassInfo}};
    // "alpha" returns after four other passwords, and the second round repeats them all, so keys
    // are asked for again after others were in use. With five different passwords and eight
    // algorithms, 40 distinct keys are in play; a cache that matched on the password or the
    // algorithm alone would give wrong output here.
    const char *passwords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "alpha"};
    for (int round = 0; round < 2; ++round)
        for (const char *password : passwords)
            for (int a = 0; a < CryptoAlgorithmCount; ++a) {
                // 100 leaves a tail of four bytes for blocks of 8 and of 16 alike.
                const std::string plain = Sequence(100);
                std::string viaDispatch = plain;
                ASSERT_TRUE(MRVInternalEncryptBuffer(static_cast<TMRVCryptoAlgorithm>(a), viaDispatch.data(),
                                                     100, password));
                TRef<TCipher> fresh = TCipher::Create(pairings[a].Cipher, AnsiString());
                // The hash class has to be set before InitKey, which turns the password into the
                // key.
                fresh->SetHashClass(pairings[a].Hash);
                fresh->InitKey(password, fresh->Vector());
                std::string direct = plain;
                fresh->EncodeBuffer(direct.data(), direct.data(), 100);
                EXPECT_EQ(ToHex(viaDispatch), ToHex(direct)) << CryptoAlgorithmNames[a] << " " << password;
            }
}

TEST(CipherPageEncryption, UnknownAlgorithmOrMissingBufferIsRefused) {
    std::string buffer = Sequence(64);
    const std::string plain = buffer;
    // 8 is the first value past the valid range of 0 to 7. The one buffer serves all calls, so a
    // refusal that had changed any byte would show in the comparison.
    for (int value : {8, 200, 255}) {
        EXPECT_FALSE(
            MRVInternalEncryptBuffer(static_cast<TMRVCryptoAlgorithm>(value), buffer.data(), 64, "pw"));
        EXPECT_FALSE(
            MRVInternalDecryptBuffer(static_cast<TMRVCryptoAlgorithm>(value), buffer.data(), 64, "pw"));
        EXPECT_EQ(buffer, plain);
    }
    // A null buffer is refused even though the algorithm is valid.
    EXPECT_FALSE(MRVInternalEncryptBuffer(craRijndael_128, nullptr, 16, "pw"));
    EXPECT_FALSE(MRVInternalDecryptBuffer(craRijndael_128, nullptr, 16, "pw"));
}

TEST(CipherPageEncryption, EmptyBufferAndNames) {
    std::string empty;
    // Zero length succeeds, unlike the null buffer above: data() of an empty std::string is not a
    // null pointer.
    EXPECT_TRUE(MRVInternalEncryptBuffer(craSquare, empty.data(), 0, "pw"));
    const char *names[] = {"Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
                           "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
    for (int a = 0; a < CryptoAlgorithmCount; ++a)
        EXPECT_STREQ(CryptoAlgorithmNames[a], names[a]);
}

} // namespace
