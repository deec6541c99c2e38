// The protection chain (order of transforms, circular chains, reference counts), the small helpers
// and the cipher and hash registries.
#include <gtest/gtest.h>

#include "CipherTestHelpers.h"
#include "Mrvcipher.h"

namespace {

// Checks how protection objects are chained, kept alive and refused when they would form a loop,
// then the bit and buffer helpers and the class registries. Keyed returns a cipher ready for use
// and can link it to an inner one; CodeBuffer then runs the whole chain, while EncodeBuffer
// applies a single cipher. The registries and default classes are process-wide, so the registry
// tests unregister what they add and restore the defaults with null, as the start-up test expects
// one cipher and no hash.
TRef<TCipher> Keyed(TCipherClass cls, const AnsiString &password, TProtection *protection = nullptr) {
    TRef<TCipher> cipher = cls->Create(protection);
    cipher->InitKey(password, nullptr);
    return cipher;
}

TEST(CipherProtection, ChainEncodesInnerFirstAndDecodesInReverse) {
    TRef<TCipher> inner = Keyed(&TCipher_Blowfish::ClassInfo, "inner");
    TRef<TCipher> outer = Keyed(&TCipher_Square::ClassInfo, "outer", inner.Get());
    const std::string plain = "chained protection over thirty-three";
    std::string data = plain;
    outer->CodeBuffer(data.data(), static_cast<Integer>(data.size()), paEncode);

    // Builds the expected result from two unlinked ciphers with the same passwords, Blowfish first
    // and Square second. Swapping the two calls would give different bytes. The 36 bytes end in a
    // partial block for both ciphers.
    std::string manual = plain;
    TRef<TCipher> a = Keyed(&TCipher_Blowfish::ClassInfo, "inner");
    TRef<TCipher> b = Keyed(&TCipher_Square::ClassInfo, "outer");
    a->EncodeBuffer(manual.data(), manual.data(), static_cast<Integer>(manual.size()));
    b->EncodeBuffer(manual.data(), manual.data(), static_cast<Integer>(manual.size()));
    EXPECT_EQ(data, manual);

    // Decoding has to take off Square before Blowfish, the reverse of the order above.
    outer->CodeBuffer(data.data(), static_cast<Integer>(data.size()), paDecode);
    EXPECT_EQ(data, plain);

    // Format 16 makes the encoded result hexadecimal text; on decoding, the same number says how
    // to read that text.
    AnsiString text = outer->CodeString("hello", paEncode, 16);
    EXPECT_EQ(outer->CodeString(text, paDecode, 16), "hello");
    EXPECT_EQ(outer->CodeString("", paEncode, 16), "");
}

TEST(CipherProtection, CircularChainIsRefused) {
    TRef<TCipher> a = Keyed(&TCipher_Rijndael::ClassInfo, "a");
    TRef<TCipher> b = Keyed(&TCipher_Rijndael::ClassInfo, "b", a.Get());
    try {
        // b already leads to a, so this link would close the loop, and walking the chain would not
        // end.
        a->SetProtection(b.Get());
        ADD_FAILURE() << "circular chain accepted";
    } catch (const EProtection &e) {
        EXPECT_EQ(e.Message(), "Circular Protection detected, Protection Object is invalid.");
    }
    // The refusal must leave the object as it was, with no half-made link.
    EXPECT_EQ(a->GetProtection(), nullptr);
    // An object protecting itself is the shortest loop.
    EXPECT_THROW(a->SetProtection(a.Get()), EProtection);
}

TEST(CipherProtection, ReferenceCountsAndLiveObjects) {
    // A plain pointer adds no reference, so it can observe the object without keeping it alive.
    const TProtection *raw = nullptr;
    {
        TRef<TCipher> outer = Keyed(&TCipher_Rijndael::ClassInfo, "x");
        {
            TRef<TCipher> inner = Keyed(&TCipher_Rijndael::ClassInfo, "y");
            raw = inner.Get();
            outer->SetProtection(inner.Get());
            // One reference is held by the local TRef and one by the link from outer.
            EXPECT_EQ(inner->RefCount(), 2);
        }
        EXPECT_TRUE(IsObject(raw, &TCipher::ClassInfo)); // kept alive by the chain
        // Being alive is not enough; the object must also belong to the class asked for.
        EXPECT_FALSE(IsObject(raw, &THash::ClassInfo));
        // Removes the last reference, which destroys the inner cipher. IsObject must then answer
        // false for an address whose object is gone.
        outer->SetProtection(nullptr);
        EXPECT_FALSE(IsObject(raw, &TProtection::ClassInfo));
    }
    EXPECT_FALSE(IsObject(nullptr, &TProtection::ClassInfo));
}

TEST(CipherHelpers, BitsBuffersAndChecksums) {
    // The top bit wraps round to bit 0: 2 from the shift plus 1 from the wrap gives 3.
    EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
    // Counts are taken modulo 32, so 33 rotates by one.
    EXPECT_EQ(ROR(0x00000003u, 33), 0x80000001u);
    EXPECT_EQ(SwapBits(0x00000001u), 0x80000000u);
    EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
    // 0x50 has bits 4 and 6 set, which gives the lowest and highest index here. OneBit gives an
    // index only for a single set bit, and 0 when there are several.
    EXPECT_EQ(LSBit(0x50u), 4);
    EXPECT_EQ(MSBit(0x50u), 6);
    EXPECT_EQ(OneBit(0x40u), 6);
    EXPECT_EQ(OneBit(0x50u), 0);
    EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D); // CRC-16/ARC check value
    EXPECT_LT(MemCompare("abc", "abd", 3), 0);
    EXPECT_EQ(MemCompare("abc", "abd", 2), 0);

    // The target may be a separate buffer, the first source or the second. XORing with b a second
    // time brings back the original bytes of a.
    Byte a[4] = {1, 2, 3, 4}, b[4] = {0xF0, 0x0F, 0xFF, 0x00}, separate[4];
    XORBuffers(a, b, 4, separate);
    XORBuffers(a, b, 4, a);
    EXPECT_EQ(ToHex(a, 4), ToHex(separate, 4));
    XORBuffers(separate, b, 4, b);
    EXPECT_EQ(ToHex(b, 4), "01020304");

    Byte data[3] = {9, 9, 9};
    // With no bytes to code, the seed comes back unchanged and the buffer is not touched.
    EXPECT_EQ(RndXORBuffer(1234, data, 0), 1234);
    EXPECT_EQ(ToHex(data, 3), "090909");
    Byte x[2] = {0, 0};
    // seed 0: low byte 0 ^ 0, then 0 * 134775813 + 1 = 1 -> byte 0; then 1 * 134775813 + 1 -> 0x08
    EXPECT_EQ(RndXORBuffer(0, x, 2), static_cast<Integer>(134775814u));
    EXPECT_EQ(ToHex(x, 2), "0008");

    // The short name is what follows the underscore; a name without one stays whole.
    EXPECT_EQ(GetShortClassName(&TCipher_Twofish::ClassInfo), "Twofish");
    EXPECT_EQ(GetShortClassName(&TProtection::ClassInfo), "TProtection");
    EXPECT_EQ(GetShortClassName(nullptr), "");
}

TEST(CipherRegistry, StartUpStateAndLookups) {
    auto ciphers = CipherNames();
    ASSERT_EQ(ciphers.size(), 1u);
    EXPECT_EQ(ciphers[0].first, "Rijndael");
    EXPECT_EQ(ciphers[0].second, &TCipher_Rijndael::ClassInfo);
    EXPECT_EQ(CipherList()[0].Text, "Rijndael=");
    EXPECT_TRUE(HashNames().empty());
    // Lookup ignores case and accepts the full class name too.
    for (const char *name : {"Rijndael", "rijndael", "TCipher_Rijndael"})
        EXPECT_EQ(GetCipherClass(name), &TCipher_Rijndael::ClassInfo) << name;
    // A class that is not registered cannot be found by name, yet the hash below can still be
    // named from its class.
    EXPECT_EQ(GetCipherClass("Twofish"), nullptr);
    EXPECT_EQ(GetHashName(&THash_RipeMD128::ClassInfo), "RipeMD128");
    EXPECT_EQ(DefaultCipherClass(), &TCipher_Rijndael::ClassInfo);
    EXPECT_EQ(DefaultHashClass(), &THash_RipeMD256::ClassInfo);
}

TEST(CipherRegistry, RegisterReplaceAndUnregister) {
    EXPECT_FALSE(RegisterCipher(nullptr, "x", "y"));
    EXPECT_TRUE(RegisterCipher(&TCipher_Twofish::ClassInfo, "  ", "first"));
    // Registering a class again replaces its entry, so the list grows by one and not by two. The
    // name is trimmed before it is stored.
    EXPECT_TRUE(RegisterCipher(&TCipher_Twofish::ClassInfo, " TF ", "second"));
    ASSERT_EQ(CipherList().size(), 2u);
    EXPECT_EQ(CipherList()[1].Text, "TF=second");
    // The short class name keeps working although the entry is now called TF.
    EXPECT_EQ(GetCipherClass("Twofish"), &TCipher_Twofish::ClassInfo);
    EXPECT_EQ(GetCipherClass("tf"), &TCipher_Twofish::ClassInfo);
    EXPECT_EQ(GetCipherName(&TCipher_Twofish::ClassInfo), "TF");
    EXPECT_TRUE(UnregisterCipher(&TCipher_Twofish::ClassInfo));
    EXPECT_FALSE(UnregisterCipher(&TCipher_Twofish::ClassInfo));
    EXPECT_EQ(CipherNames().size(), 1u);

    // With a blank name, the short class name is used for the entry.
    EXPECT_TRUE(RegisterHash(&THash_MD4::ClassInfo, "", "MD4 digest"));
    EXPECT_EQ(HashList()[0].Text, "MD4=MD4 digest");
    EXPECT_TRUE(UnregisterHash(&THash_MD4::ClassInfo));

    // A default class need not be registered: MD4 was removed just above. Null brings back the
    // built-in default, which other tests in the process rely on.
    SetDefaultHashClass(&THash_MD4::ClassInfo);
    EXPECT_EQ(DefaultHashClass(), &THash_MD4::ClassInfo);
    SetDefaultHashClass(nullptr);
    EXPECT_EQ(DefaultHashClass(), &THash_RipeMD256::ClassInfo);
    SetDefaultCipherClass(nullptr);
    EXPECT_EQ(DefaultCipherClass(), &TCipher_Rijndael::ClassInfo);
}

} // namespace
