// Blowfish as published: 16 rounds on an 8-byte block of two big-endian halves. The key is taken
// cyclically, never padded; an empty key cannot be cycled and raises.
#include <cstring>

#include "Mrvcipher.h"
#include "Mrvcipher_blowfishtables.h"

namespace {

// Expands a key into the P and S words kept in the cipher's User() buffer, then runs single 8-byte
// blocks through them in place. Init has to run before Encode or Decode, because both read the
// schedule it leaves there. The schedule is made by the cipher itself: Init encrypts a running
// pair of halves and overwrites the tables with the results. Decryption walks the same P words
// backwards, so one schedule serves both directions.
struct TBlowfishContext {
    Cardinal S[4][256];
    Cardinal P[18];
};
// 18 P words and 1024 S words of four bytes give 72 + 4096 = 4168, the userSize set in GetContext.
// User() is cast to this struct, so the two must stay equal.
static_assert(sizeof(TBlowfishContext) == 4168);

inline Cardinal LoadBE(const Byte *p) {
    return (Cardinal(p[0]) << 24) | (Cardinal(p[1]) << 16) | (Cardinal(p[2]) << 8) | p[3];
}

inline void StoreBE(Byte *p, Cardinal v) {
    p[0] = static_cast<Byte>(v >> 24);
    p[1] = static_cast<Byte>(v >> 16);
    p[2] = static_cast<Byte>(v >> 8);
    p[3] = static_cast<Byte>(v);
}

inline Cardinal F(const TBlowfishContext &c, Cardinal x) {
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

void EncryptHalves(const TBlowfishContext &c, Cardinal &l, Cardinal &r) {
    // Each pass does two rounds with l and r trading roles, which spares a swap per round; the
    // single swap at the end puts the halves in output order.
    for (int i = 0; i < 16; i += 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i + 1];
        l ^= F(c, r);
    }
    l ^= c.P[16];
    r ^= c.P[17];
    std::swap(l, r);
}

void DecryptHalves(const TBlowfishContext &c, Cardinal &l, Cardinal &r) {
    for (int i = 17; i > 1; i -= 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i - 1];
        l ^= F(c, r);
    }
    l ^= c.P[1];
    r ^= c.P[0];
    std::swap(l, r);
}

} // namespace

const TCipherClassInfo TCipher_Blowfish::ClassInfo = {{"TCipher_Blowfish", &TCipher::ClassInfo},
                                                      &CreateCipherOf<TCipher_Blowfish>,
                                                      &TCipher_Blowfish::GetContext,
                                                      &TCipher_Blowfish::TestVector};

void TCipher_Blowfish::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 8;
    keySize = 56;
    userSize = 4168;
}

void TCipher_Blowfish::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    // This must stay ahead of the key loop, where at % size would divide by zero.
    if (size <= 0)
        RaiseCipherException(2, "Length from Encryptionkey is invalid.\r\nKeysize for " + ClassName() +
                                    " must be to 1-" + std::to_string(KeySize()) + " bytes");
    TBlowfishContext &c = *static_cast<TBlowfishContext *>(User());
    std::memcpy(c.S, BlowfishInitialS, sizeof(c.S));
    std::memcpy(c.P, BlowfishInitialP, sizeof(c.P));
    const Byte *k = static_cast<const Byte *>(key);
    Integer at = 0;
    // The key wraps at size: the 3-byte key 01 02 03 gives the words 01020301, then 02030102.
    for (Cardinal &p : c.P) {
        Cardinal w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | k[at];
            at = (at + 1) % size;
        }
        p ^= w;
    }
    // l and r carry over from call to call and on into the S loop, and each call already uses the
    // entries replaced before it, so the order of both loops is fixed.
    Cardinal l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(c, l, r);
        c.P[i] = l;
        c.P[i + 1] = r;
    }
    for (auto &box : c.S)
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(c, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    l = r = 0;
    InitEnd(iVector);
}

void TCipher_Blowfish::Encode(void *data) {
    Byte *b = static_cast<Byte *>(data);
    Cardinal l = LoadBE(b), r = LoadBE(b + 4);
    EncryptHalves(*static_cast<const TBlowfishContext *>(User()), l, r);
    StoreBE(b, l);
    StoreBE(b + 4, r);
}

void TCipher_Blowfish::Decode(void *data) {
    Byte *b = static_cast<Byte *>(data);
    Cardinal l = LoadBE(b), r = LoadBE(b + 4);
    DecryptHalves(*static_cast<const TBlowfishContext *>(User()), l, r);
    StoreBE(b, l);
    StoreBE(b + 4, r);
}
