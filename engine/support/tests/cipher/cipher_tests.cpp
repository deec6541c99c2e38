// Block ciphers against published vectors and this library's own variants, the feedback modes, keys
// from passwords, key-size rules and the errors of an unkeyed cipher.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestHelpers.h"
#include "Mrvcipher.h"

namespace {

// One block through Encode (ECB), and back through Decode.
std::string EncodeBlock(TCipherClass cls, const std::string &key, const std::string &plain) {
    TRef<TCipher> cipher = TCipher::Create(cls, AnsiString());
    cipher->Mode = cmECB;
    // The key is passed by pointer and length, so it may hold zero bytes. ECB chains nothing,
    // which is why a null vector does here and why the same object can decode below without a
    // Done() in between.
    cipher->Init(key.data(), static_cast<Integer>(key.size()), nullptr);
    std::string block = plain;
    cipher->EncodeBuffer(block.data(), block.data(), static_cast<Integer>(block.size()));
    std::string back = block;
    cipher->DecodeBuffer(back.data(), back.data(), static_cast<Integer>(back.size()));
    // A failed round trip is recorded without stopping the test, and the block is still returned.
    // Every test that calls this helper therefore checks decoding as well.
    EXPECT_EQ(back, plain) << cls->ClassName << ": Decode is not the inverse of Encode";
    return block;
}

// Key, Plain and Cipher hold hex text, not bytes. Key and Plain go through FromHex before use, and
// the result is turned into hex to compare with Cipher.
struct TBlockVector {
    TCipherClass Class;
    std::string Key, Plain, Cipher;
};

TEST(Cipher, PublishedAndLibraryBlockVectors) {
    const std::string seq16 = "000102030405060708090a0b0c0d0e0f";
    const TBlockVector vectors[] = {
        // AES-128 and AES-192 (FIPS-197 C.1, C.2)
        {&TCipher_Rijndael::ClassInfo, seq16, "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {&TCipher_Rijndael::ClassInfo, seq16 + "1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        // The library's 32-byte Rijndael schedule (standard AES-256 gives 8ea2b7ca...)
        {&TCipher_Rijndael::ClassInfo, seq16 + "101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "7db8ca4ebc1555cd9b4e8c321b572299"},
        // DES (FIPS 46 worked example and the classic "Now is t")
        {&TCipher_1DES::ClassInfo, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {&TCipher_1DES::ClassInfo, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        // Blowfish (published set: 8-byte keys and the 1-byte key of the key-length series)
        {&TCipher_Blowfish::ClassInfo, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {&TCipher_Blowfish::ClassInfo, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {&TCipher_Blowfish::ClassInfo, "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {&TCipher_Blowfish::ClassInfo, "f0", "fedcba9876543210", "f9ad597c49db005e"},
        // Square (published reference vector)
        {&TCipher_Square::ClassInfo, seq16, seq16, "7c3491d94994e70f0ec2e7a5ccb5a14f"},
        // The library's Twofish subkeys (the published cipher gives 9f589f5c...)
        {&TCipher_Twofish::ClassInfo, std::string(32, '0'), std::string(32, '0'),
         "9ccca731b3d900d85d912173155ba26d"},
    };
    // Key and block lengths come from the hex text itself, so "f0" is a one-byte key. The class
    // name and key in the message tell which row failed, as several rows share a class.
    for (const TBlockVector &v : vectors)
        EXPECT_EQ(ToHex(EncodeBlock(v.Class, FromHex(v.Key), FromHex(v.Plain))), v.Cipher)
            << v.Class->ClassName << " key " << v.Key;
}

// Short keys are zero-padded (Blowfish cycles its key instead).
TEST(Cipher, KeyPaddingRules) {
    // Sixteen bytes fill one Rijndael, Twofish or Square block. The ciphers with 8-byte blocks
    // take only the first half, through substr(0, 8).
    const std::string block = FromHex("00112233445566778899aabbccddeeff");
    const std::string key20 = FromHex("000102030405060708090a0b0c0d0e0f10111213");
    // A 20-byte key lies between the 16- and 24-byte Rijndael sizes. It must act as the 24-byte
    // key made by adding four zero bytes, not be cut to 16.
    EXPECT_EQ(EncodeBlock(&TCipher_Rijndael::ClassInfo, key20, block),
              EncodeBlock(&TCipher_Rijndael::ClassInfo, key20 + std::string(4, '\0'), block));
    const std::string key10 = FromHex("0123456789abcdeffedc");
    EXPECT_EQ(EncodeBlock(&TCipher_Twofish::ClassInfo, key10, block),
              EncodeBlock(&TCipher_Twofish::ClassInfo, key10 + std::string(6, '\0'), block));
    EXPECT_EQ(EncodeBlock(&TCipher_Square::ClassInfo, key10, block),
              EncodeBlock(&TCipher_Square::ClassInfo, key10 + std::string(6, '\0'), block));
    EXPECT_EQ(
        EncodeBlock(&TCipher_1DES::ClassInfo, "abc", block.substr(0, 8)),
        EncodeBlock(&TCipher_1DES::ClassInfo, std::string("abc") + std::string(5, '\0'), block.substr(0, 8)));
    // Cycling makes 01 02 03 04 the same key as 01 02 03 04 01 02 03 04, so the four bytes and
    // their doubled form must encrypt alike.
    const std::string bf4 = FromHex("01020304");
    EXPECT_EQ(EncodeBlock(&TCipher_Blowfish::ClassInfo, bf4, block.substr(0, 8)),
              EncodeBlock(&TCipher_Blowfish::ClassInfo, bf4 + bf4, block.substr(0, 8)));
    // The counterpart of the check above: four zero bytes added to the key must change the result,
    // which rules out zero padding for this cipher.
    EXPECT_NE(EncodeBlock(&TCipher_Blowfish::ClassInfo, bf4, block.substr(0, 8)),
              EncodeBlock(&TCipher_Blowfish::ClassInfo, bf4 + std::string(4, '\0'), block.substr(0, 8)));
}

// Rebuilds triple DES from single DES: encrypt with k1, decrypt with k2, encrypt with k3. The
// common two-key form uses k1 again as the third key; here the third key is eight zero bytes, so
// data from the two forms does not match.
TEST(Cipher, TripleDesWithSixteenByteKeyUsesZeroThirdKey) {
    const std::string k1 = FromHex("0123456789abcdef"), k2 = FromHex("fedcba9876543210");
    const std::string k3(8, '\0');
    const std::string plain = FromHex("4e6f772069732074");
    std::string expected = EncodeBlock(&TCipher_1DES::ClassInfo, k1, plain);
    {
        // The middle step is a decryption, which EncodeBlock cannot return, so a separate cipher
        // is keyed with k2 and decodes the intermediate block in place.
        TRef<TCipher> d2 = TCipher::Create(&TCipher_1DES::ClassInfo, AnsiString());
        d2->Mode = cmECB;
        d2->Init(k2.data(), 8, nullptr);
        d2->DecodeBuffer(expected.data(), expected.data(), 8);
    }
    expected = EncodeBlock(&TCipher_1DES::ClassInfo, k3, expected);
    EXPECT_EQ(ToHex(EncodeBlock(&TCipher_3DES::ClassInfo, k1 + k2, plain)), ToHex(expected));
    EXPECT_EQ(EncodeBlock(&TCipher_3DES::ClassInfo, k1 + k2, plain),
              EncodeBlock(&TCipher_3DES::ClassInfo, k1 + k2 + k3, plain));
}

TEST(Cipher, TripleTdesMixesOnlyTheMiddleWords) {
    const std::string key = FromHex("0123456789abcdeffedcba9876543210");
    const std::string third = FromHex("0011223344556677");
    // The 24-byte block repeats one 8-byte value three times. Encrypted independently under one
    // key, the three parts would come out equal, so a difference between them can only come from
    // the exchange of words.
    const std::string block = third + third + third;
    std::string out = EncodeBlock(&TCipher_3TDES::ClassInfo, key, block); // also checks Decode
    EXPECT_FALSE(out.substr(0, 8) == out.substr(8, 8) && out.substr(8, 8) == out.substr(16, 8));
    // Without the exchange every third would be single 3DES of the third.
    const std::string single = EncodeBlock(&TCipher_3DES::ClassInfo, key, third);
    EXPECT_NE(out.substr(0, 8), single);
    // The third block (w4, w5) never takes part in an exchange: it is plain 3DES of its bytes.
    EXPECT_EQ(out.substr(16, 8), single);
}

// Keyed from a password with the pairings the page encryption uses, right after InitKey.
TRef<TCipher> PasswordCipher(TCipherClass cls, const AnsiString &password, bool ownVector = true) {
    TRef<TCipher> cipher = TCipher::Create(cls, AnsiString());
    // The hash class must be set before InitKey, which derives the key from the password's digest.
    // Mode is left as Create made it, and the tests named Cts that set no mode rely on that being
    // cmCTS.
    cipher->SetHashClass(&THash_RipeMD128::ClassInfo);
    // Passing the cipher's own vector leaves it at sixteen FF bytes for Rijndael. Passing null
    // makes the vector the encryption of those bytes instead, as InitialVectorAfterInitKey checks.
    cipher->InitKey(password, ownVector ? cipher->Vector() : nullptr);
    return cipher;
}

TEST(CipherModes, CtsTailIsInputXorEncryptedVector) {
    TRef<TCipher> cipher = PasswordCipher(&TCipher_Rijndael::ClassInfo, "secret");
    Byte w[16];
    // The same sixteen FF bytes that the cipher starts with as its feedback. Encrypting them in
    // ECB under the same password gives the keystream for a tail shorter than a block.
    std::memset(w, 0xFF, 16);
    TRef<TCipher> ecb = PasswordCipher(&TCipher_Rijndael::ClassInfo, "secret");
    ecb->Mode = cmECB;
    ecb->EncodeBuffer(w, w, 16);
    Byte data[5] = {1, 2, 3, 4, 5}, expected[5];
    // The expected bytes must be worked out first, because the next call overwrites data in place.
    // Only the first 5 of the 16 keystream bytes are used.
    XORBuffers(data, w, 5, expected);
    cipher->EncodeBuffer(data, data, 5);
    EXPECT_EQ(ToHex(data, 5), ToHex(expected, 5));
    // A new object starts again from the initial feedback, so this decoding does not depend on
    // what the encoding call left in the first one.
    TRef<TCipher> other = PasswordCipher(&TCipher_Rijndael::ClassInfo, "secret");
    other->DecodeBuffer(data, data, 5);
    EXPECT_EQ(ToHex(data, 5), "0102030405");
}

// The first two blocks of each chained mode, rebuilt from single-block encryptions.
TEST(CipherModes, ChainingFollowsTheModeDefinitions) {
    // Each text is exactly 16 bytes, so together they make two full Rijndael blocks and no tail
    // handling takes part.
    const std::string p1 = "first block 16 b", p2 = "second block 16b";
    auto e = [](const std::string &block) { // E under the same key
        TRef<TCipher> ecb = PasswordCipher(&TCipher_Rijndael::ClassInfo, "chain");
        ecb->Mode = cmECB;
        std::string out = block;
        ecb->EncodeBuffer(out.data(), out.data(), 16);
        return out;
    };
    auto x = [](const std::string &a, const std::string &b) {
        std::string out(a.size(), '\0');
        XORBuffers(a.data(), b.data(), static_cast<Integer>(a.size()), out.data());
        return out;
    };
    const std::string iv(16, '\xFF');
    // Both blocks go through one EncodeBuffer call on a newly keyed cipher, so each mode starts
    // from the same vector and no feedback carries over between modes.
    auto run = [&](TCipherMode mode) {
        TRef<TCipher> c = PasswordCipher(&TCipher_Rijndael::ClassInfo, "chain");
        c->Mode = mode;
        std::string data = p1 + p2;
        c->EncodeBuffer(data.data(), data.data(), 32);
        return data;
    };
    // The first block is the same in CTS and CBC, since both start from the vector. They part at
    // the second block: CBC mixes in c1 alone, while CTS mixes in c1 xor the vector.
    const std::string c1 = e(x(p1, iv));
    EXPECT_EQ(run(cmCTS), c1 + e(x(p2, x(c1, iv)))); // F := C xor F
    EXPECT_EQ(run(cmCBC), c1 + e(x(p2, c1)));        // F := C
    // These modes work byte by byte, with one block encryption for each byte, so the first two
    // bytes are enough to show how the feedback moves.
    const std::string cfb = run(cmCFB), ofb = run(cmOFB);
    EXPECT_EQ(cfb[0], static_cast<char>(p1[0] ^ e(iv)[0]));
    // The first byte depends only on the starting vector, so the two modes agree here and can
    // differ only from the second byte on.
    EXPECT_EQ(ofb[0], cfb[0]);
    // Second byte: F shifted by one byte, then the cipher byte (CFB) or the keystream byte (OFB).
    EXPECT_EQ(cfb[1], static_cast<char>(p1[1] ^ e(iv.substr(1) + cfb[0])[0]));
    EXPECT_EQ(ofb[1], static_cast<char>(p1[1] ^ e(iv.substr(1) + e(iv)[0])[0]));
}

TEST(CipherModes, CtsOneCallDiffersFromTwoCalls) {
    std::string data(32, 'x');
    std::string once = data, twice = data;
    TRef<TCipher> a = PasswordCipher(&TCipher_Rijndael::ClassInfo, "pw");
    a->EncodeBuffer(once.data(), once.data(), 32);
    TRef<TCipher> b = PasswordCipher(&TCipher_Rijndael::ClassInfo, "pw");
    // The 20 bytes split into one full block and a 4-byte tail, and the next 12 bytes are a tail
    // of their own. In the single call, bytes 16 to 31 form a full block instead. The sizes of the
    // calls thus shape the ciphertext, and data must be decoded with the same split.
    b->EncodeBuffer(twice.data(), twice.data(), 20);
    b->EncodeBuffer(twice.data() + 20, twice.data() + 20, 12);
    EXPECT_EQ(once.substr(0, 16), twice.substr(0, 16));
    EXPECT_NE(once.substr(16), twice.substr(16));
}

TEST(CipherModes, EncodeDoneDecodeRestoresInput) {
    struct TCase {
        TCipherMode Mode;
        std::vector<Integer> Sizes;
    };
    // The sizes cover less than a block, whole blocks and a block with a tail. 4056 is 253
    // Rijndael blocks plus 8 bytes, but an exact number of 8- and 24-byte blocks. ECB gets only 48
    // and 96, which are multiples of all three block sizes.
    const TCase cases[] = {{cmCTS, {1, 5, 16, 17, 40, 4056}},
                           {cmCBC, {1, 5, 16, 17, 40, 4056}},
                           {cmCFB, {1, 5, 16, 17, 40}},
                           {cmOFB, {1, 5, 16, 17, 40}},
                           {cmECB, {48, 96}}};
    for (TCipherClass cls :
         {&TCipher_Rijndael::ClassInfo, &TCipher_Blowfish::ClassInfo, &TCipher_3TDES::ClassInfo})
        for (const TCase &c : cases)
            for (Integer size : c.Sizes) {
                std::string plain;
                // The bytes run 7, 38, 69 and so on, wrapping at 256. Neighbouring blocks
                // therefore differ, and blocks written in the wrong order would show up.
                for (Integer i = 0; i < size; ++i)
                    plain += static_cast<char>(i * 31 + 7);
                TRef<TCipher> cipher = PasswordCipher(cls, "mode test");
                cipher->Mode = c.Mode;
                std::string coded(plain.size(), '\0');
                cipher->EncodeBuffer(plain.data(), coded.data(), size); // separate destination
                EXPECT_NE(coded, plain);
                // Encoding has moved the feedback on. Done() puts it back to the starting vector,
                // and without that the same object would decode the first bytes against the wrong
                // feedback.
                cipher->Done();
                cipher->DecodeBuffer(coded.data(), coded.data(), size); // in place
                EXPECT_EQ(coded, plain) << cls->ClassName << " mode " << int(c.Mode) << " size " << size;
            }
}

TEST(CipherModes, MacModesOnlyAdvanceTheFeedback) {
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        TRef<TCipher> cipher = PasswordCipher(&TCipher_Rijndael::ClassInfo, "mac");
        cipher->Mode = mode;
        // Twenty bytes make one full Rijndael block and a 4-byte tail, so both paths must leave
        // the data alone.
        std::string data = "twenty bytes of data";
        const std::string original = data;
        // Feedback() points into the cipher, whose contents change with the next call, so the 16
        // bytes are copied to keep the earlier state.
        std::string before(reinterpret_cast<char *>(cipher->Feedback()), 16);
        cipher->EncodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
        EXPECT_EQ(data, original);
        std::string mac(reinterpret_cast<char *>(cipher->Feedback()), 16);
        EXPECT_NE(mac, before);
        // After the reset, decoding the same unchanged data must reach the same feedback. A MAC
        // can so be checked in either direction.
        cipher->Done();
        cipher->DecodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(cipher->Feedback()), 16), mac) << int(mode);
    }
}

TEST(CipherModes, ZeroOrNegativeSizeChangesNothing) {
    TRef<TCipher> cipher = PasswordCipher(&TCipher_Rijndael::ClassInfo, "pw");
    Byte data[4] = {1, 2, 3, 4};
    // The feedback is compared as well as the data: an empty call that moved it would leave the
    // data intact but spoil every later chained call.
    std::string feedback(reinterpret_cast<char *>(cipher->Feedback()), 16);
    cipher->EncodeBuffer(data, data, 0);
    cipher->DecodeBuffer(data, data, -3);
    EXPECT_EQ(ToHex(data, 4), "01020304");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(cipher->Feedback()), 16), feedback);
}

TEST(CipherKeys, InitialVectorAfterInitKey) {
    TRef<TCipher> own = PasswordCipher(&TCipher_Rijndael::ClassInfo, "pw", true);
    EXPECT_EQ(ToHex(own->Vector(), 16), std::string(32, 'f'));
    TRef<TCipher> none = PasswordCipher(&TCipher_Rijndael::ClassInfo, "pw", false);
    Byte expected[16];
    std::memset(expected, 0xFF, 16);
    // Both objects have the same key, so one can compute the other's expected vector. Its own
    // vector was compared above, before the mode change and the encryption.
    own->Mode = cmECB;
    own->EncodeBuffer(expected, expected, 16);
    EXPECT_EQ(ToHex(none->Vector(), 16), ToHex(expected, 16));
    EXPECT_TRUE(none->GetFlag(0));
    EXPECT_TRUE(none->Initialized());
}

TEST(CipherKeys, EmptyPasswordIsTheDigestOfNoBytes) {
    TRef<TCipher> cipher = PasswordCipher(&TCipher_Rijndael::ClassInfo, "");
    std::string digest = FromHex("cdf26213a150dc3ecb610f18f6b38b46");
    std::string a = "0123456789abcdef", b = a;
    cipher->EncodeBuffer(a.data(), a.data(), 16);
    TRef<TCipher> direct = TCipher::Create(&TCipher_Rijndael::ClassInfo, AnsiString());
    // The 16-byte digest is given directly as the key, with the cipher's own vector as in
    // PasswordCipher. Equal output shows that InitKey uses the digest as it is, with no salt or
    // further step.
    direct->Init(digest.data(), 16, direct->Vector());
    direct->EncodeBuffer(b.data(), b.data(), 16);
    EXPECT_EQ(a, b);
}

TEST(CipherKeys, OverlongKeyIsCutOrRefused) {
    const std::string key40(40, 'k');
    const std::string block(16, 'b');
    // While CheckCipherKeySize is off, only the first 32 of the 40 bytes count, so the cut key
    // must encrypt alike.
    EXPECT_EQ(EncodeBlock(&TCipher_Rijndael::ClassInfo, key40, block),
              EncodeBlock(&TCipher_Rijndael::ClassInfo, key40.substr(0, 32), block));
    // The switch is global to the library, not a setting of one cipher. It turns the silent cut
    // into an exception and stays on until it is reset.
    CheckCipherKeySize = true;
    TRef<TCipher> cipher = TCipher::Create(&TCipher_Rijndael::ClassInfo, AnsiString());
    try {
        cipher->Init(key40.data(), 40, nullptr);
        ADD_FAILURE() << "a 40-byte key was accepted";
    } catch (const ECipherException &e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_EQ(
            e.Message(),
            "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
    }
    // It must be off again for the tests that follow, as ClassSizesAndSelfTests expects. The
    // refused Init must also leave the cipher without a key.
    CheckCipherKeySize = false;
    EXPECT_FALSE(cipher->Initialized());
}

TEST(CipherKeys, UnkeyedCipherRaisesCodeThreeNamingTheClass) {
    // Two classes are tried so that the message is seen to carry the name of the actual class and
    // not a fixed text.
    for (TCipherClass cls : {&TCipher_Rijndael::ClassInfo, &TCipher_Square::ClassInfo}) {
        TRef<TCipher> cipher = TCipher::Create(cls, AnsiString());
        Byte data[16] = {};
        try {
            cipher->EncodeBuffer(data, data, 16);
            ADD_FAILURE() << "no error";
        } catch (const ECipherException &e) {
            EXPECT_EQ(e.ErrorCode, 3);
            EXPECT_EQ(e.Message(),
                      AnsiString(cls->ClassName) + " is not initialized call Init() or InitKey() before.");
        }
        // Decoding and CodeBuffer must refuse an unkeyed cipher too, not just the encoding path.
        EXPECT_THROW(cipher->DecodeBuffer(data, data, 16), ECipherException);
        EXPECT_THROW(cipher->CodeBuffer(data, 16, paEncode), ECipherException);
    }
}

TEST(CipherKeys, BlowfishRefusesAnEmptyKey) {
    TRef<TCipher> cipher = TCipher::Create(&TCipher_Blowfish::ClassInfo, AnsiString());
    // A key that is cycled needs at least one byte to repeat. Ciphers that pad with zeros have no
    // such need: the Rijndael message above gives its range as 0-32 bytes.
    EXPECT_THROW(cipher->Init("", 0, nullptr), ECipherException);
    EXPECT_FALSE(cipher->Initialized());
}

TEST(Cipher, ClassSizesAndSelfTests) {
    struct TSizes {
        TCipherClass Class;
        Integer Block, Key, Context;
    };
    // The columns are block, longest key and context size in bytes. 3TDES has the key and context
    // sizes of 3DES and differs only in its block, 24 bytes instead of 8.
    const TSizes sizes[] = {
        {&TCipher_Rijndael::ClassInfo, 16, 32, 480}, {&TCipher_Blowfish::ClassInfo, 8, 56, 4168},
        {&TCipher_1DES::ClassInfo, 8, 8, 256},       {&TCipher_3DES::ClassInfo, 8, 24, 768},
        {&TCipher_3TDES::ClassInfo, 24, 24, 768},    {&TCipher_Twofish::ClassInfo, 16, 32, 4256},
        {&TCipher_Square::ClassInfo, 16, 16, 288}};
    for (const TSizes &s : sizes) {
        Integer block, key, context;
        s.Class->GetContext(block, key, context);
        EXPECT_EQ(block, s.Block) << s.Class->ClassName;
        EXPECT_EQ(key, s.Key) << s.Class->ClassName;
        EXPECT_EQ(context, s.Context) << s.Class->ClassName;
        // MaxKeySize must agree with the key size from GetContext, since callers may ask either
        // one for the limit.
        EXPECT_EQ(TCipher::MaxKeySize(s.Class), s.Key);
        EXPECT_TRUE(TCipher::SelfTest(s.Class)) << s.Class->ClassName;
    }
    // The key-size check must be off by default, and still off if the test that turns it on has
    // run earlier in the same process.
    EXPECT_FALSE(CheckCipherKeySize);
}

} // namespace
