// Twofish (16 rounds, whitening, q0/q1, MDS matrix, Reed-Solomon key code) on four little-endian
// words, with this library's odd subkeys ROL(A + (B shr 1), 9); encrypted databases depend on them.
#include <array>
#include <cstring>

#include "Mrvcipher.h"
#include "Mrvcipher_words.h"

namespace {

// Encrypts and decrypts 16-byte blocks in place with a 16-round Feistel network whose
// key-dependent work is done in advance. Init turns the key into 40 subkeys and four 256-entry
// tables in the cipher's user memory; the tables hold the keyed S-boxes already multiplied by the
// MDS matrix. Encode and Decode, which need Init to have run, then spend four lookups on each call
// of G. Decode walks the same rounds backwards with the same subkeys.
Byte GfMul(Byte a, Byte b, unsigned poly) {
    unsigned p = 0, x = a;
    while (b) {
        if (b & 1)
            p ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
        b >>= 1;
    }
    return static_cast<Byte>(p);
}

// q0 and q1 from their published 4-bit tables.
struct TTwofishTables {
    std::array<std::array<Byte, 256>, 2> Q{};

    TTwofishTables() {
        static const Byte t[2][4][16] = {
            {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
             {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
             {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
             {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
            {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
             {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
             {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
             {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};
        auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 0xF; };
        for (int q = 0; q < 2; ++q)
            for (unsigned x = 0; x < 256; ++x) {
                // Two passes of nibble mixing, each followed by two 4-bit tables. For q = 0 and x
                // = 0, a2 = 8 and b2 = E, then a3 = 6 and b3 = F, which give a4 = 9 and b4 = A, so
                // Q[0][0] is A9.
                unsigned a = x >> 4, b = x & 0xF;
                unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 0xF;
                unsigned a2 = t[q][0][a1], b2 = t[q][1][b1];
                unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 0xF;
                unsigned a4 = t[q][2][a3], b4 = t[q][3][b3];
                Q[q][x] = static_cast<Byte>(16 * b4 + a4);
            }
    }
};

const TTwofishTables &Tables() {
    static const TTwofishTables tables;
    return tables;
}

const Byte MDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
const Byte RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                       {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                       {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                       {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Column b of the MDS matrix times the byte y, as a little-endian word.
Cardinal MdsColumn(int b, Byte y) {
    Cardinal w = 0;
    for (int i = 0; i < 4; ++i)
        w |= Cardinal(GfMul(MDS[i][b], y, 0x169)) << (8 * i);
    return w;
}

inline Byte B(Cardinal w, int i) {
    return static_cast<Byte>(w >> (8 * i));
}

// The keyed permutation of byte position j: the q layers of h with the key words l[0..k).
Byte KeyedQ(int j, Byte y, const Cardinal *l, int k) {
    const auto &q = Tables().Q;
    // Layer order per byte position, outermost last: (k=4 layer, k=3 layer, inner, middle, outer).
    static const int order[4][5] = {{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {1, 0, 1, 1, 0}};
    // A longer key only adds layers in front. The layers below run for every key size, so l must
    // hold at least two words.
    if (k == 4)
        y = q[order[j][0]][y] ^ B(l[3], j);
    if (k >= 3)
        y = q[order[j][1]][y] ^ B(l[2], j);
    y = q[order[j][2]][y] ^ B(l[1], j);
    y = q[order[j][3]][y] ^ B(l[0], j);
    return q[order[j][4]][y];
}

// XORing the four columns completes the matrix product. Init calls this for the subkeys, while the
// S tables keep the same columns separate for G to combine.
Cardinal H(Cardinal x, const Cardinal *l, int k) {
    Cardinal r = 0;
    for (int j = 0; j < 4; ++j)
        r ^= MdsColumn(j, KeyedQ(j, B(x, j), l, k));
    return r;
}

// Laid directly over the user memory. K[0..3] belong to the plaintext side, K[4..7] to the
// ciphertext side, and K[8..39] serve the rounds in pairs.
struct TTwofishContext {
    Cardinal K[40];
    Cardinal S[4][256]; // g with the MDS column folded in, one table per byte position
};
// GetContext asks for 4256 bytes: 160 for K and 4096 for S. A larger struct would run past them.
static_assert(sizeof(TTwofishContext) <= 4256);

inline Cardinal G(const TTwofishContext &c, Cardinal x) {
    return c.S[0][x & 0xFF] ^ c.S[1][(x >> 8) & 0xFF] ^ c.S[2][(x >> 16) & 0xFF] ^ c.S[3][x >> 24];
}

} // namespace

const TCipherClassInfo TCipher_Twofish::ClassInfo = {{"TCipher_Twofish", &TCipher::ClassInfo},
                                                     &CreateCipherOf<TCipher_Twofish>,
                                                     &TCipher_Twofish::GetContext,
                                                     &TCipher_Twofish::TestVector};

void TCipher_Twofish::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 16;
    keySize = 32;
    userSize = 4256;
}

void TCipher_Twofish::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    Byte padded[32] = {};
    std::memcpy(padded, key, static_cast<std::size_t>(size));
    // A 20-byte key gives k = 3, and the last four of its 24 bytes stay zero.
    const int k = size <= 16 ? 2 : (size <= 24 ? 3 : 4);
    Cardinal even[4], odd[4], s[4];
    for (int i = 0; i < k; ++i) {
        even[i] = LoadLE32(padded + 8 * i);
        odd[i] = LoadLE32(padded + 8 * i + 4);
        // S_i from the Reed-Solomon code of key bytes 8i..8i+7; g takes them in reverse order.
        Cardinal w = 0;
        for (int r = 0; r < 4; ++r) {
            Byte v = 0;
            for (int c = 0; c < 8; ++c)
                v ^= GfMul(RS[r][c], padded[8 * i + c], 0x14D);
            w |= Cardinal(v) << (8 * r);
        }
        s[k - 1 - i] = w;
    }
    TTwofishContext &ctx = *static_cast<TTwofishContext *>(User());
    const Cardinal rho = 0x01010101;
    // Multiplying by rho repeats the index in all four bytes: for i = 3, H receives 06060606 and
    // 07070707.
    for (Cardinal i = 0; i < 20; ++i) {
        Cardinal a = H(2 * i * rho, even, k);
        Cardinal b = ROL(H((2 * i + 1) * rho, odd, k), 8);
        ctx.K[2 * i] = a + b;
        // Published Twofish adds 2 * b here. With a = 1 and b = 2 this gives ROL(2, 9) = 400
        // instead of ROL(5, 9) = A00, so the output does not match a standard Twofish.
        ctx.K[2 * i + 1] = ROL(a + (b >> 1), 9); // the library's odd subkeys
    }
    // Runs the q layers once for each byte value and position, so that encoding a block needs only
    // lookups. The entries depend on the key through s.
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            ctx.S[j][x] = MdsColumn(j, KeyedQ(j, static_cast<Byte>(x), s, k));
    SecureZero(padded, sizeof(padded));
    SecureZero(even, sizeof(even));
    SecureZero(odd, sizeof(odd));
    SecureZero(s, sizeof(s));
    InitEnd(iVector);
}

void TCipher_Twofish::Encode(void *data) {
    const TTwofishContext &c = *static_cast<const TTwofishContext *>(User());
    Byte *b = static_cast<Byte *>(data);
    Cardinal r0 = LoadLE32(b) ^ c.K[0], r1 = LoadLE32(b + 4) ^ c.K[1], r2 = LoadLE32(b + 8) ^ c.K[2],
             r3 = LoadLE32(b + 12) ^ c.K[3];
    for (int r = 0; r < 16; ++r) {
        Cardinal t0 = G(c, r0), t1 = G(c, ROL(r1, 8));
        // The sums wrap modulo 2^32, as the cipher requires. r2 is rotated after its XOR but r3
        // before it, and Decode has to mirror exactly that.
        r2 = ROR(r2 ^ (t0 + t1 + c.K[2 * r + 8]), 1);
        r3 = ROL(r3, 1) ^ (t0 + 2 * t1 + c.K[2 * r + 9]);
        std::swap(r0, r2);
        std::swap(r1, r3);
    }
    // The loop also swaps after the 16th round; storing r2 and r3 first takes that swap back.
    StoreLE32(b, r2 ^ c.K[4]);
    StoreLE32(b + 4, r3 ^ c.K[5]);
    StoreLE32(b + 8, r0 ^ c.K[6]);
    StoreLE32(b + 12, r1 ^ c.K[7]);
}

void TCipher_Twofish::Decode(void *data) {
    const TTwofishContext &c = *static_cast<const TTwofishContext *>(User());
    Byte *b = static_cast<Byte *>(data);
    Cardinal r2 = LoadLE32(b) ^ c.K[4], r3 = LoadLE32(b + 4) ^ c.K[5], r0 = LoadLE32(b + 8) ^ c.K[6],
             r1 = LoadLE32(b + 12) ^ c.K[7];
    for (int r = 15; r >= 0; --r) {
        // Swapping first restores the words that fed G in round r, so t0 and t1 come out as in
        // Encode and the XORs below cancel them.
        std::swap(r0, r2);
        std::swap(r1, r3);
        Cardinal t0 = G(c, r0), t1 = G(c, ROL(r1, 8));
        r2 = ROL(r2, 1) ^ (t0 + t1 + c.K[2 * r + 8]);
        r3 = ROR(r3 ^ (t0 + 2 * t1 + c.K[2 * r + 9]), 1);
    }
    StoreLE32(b, r0 ^ c.K[0]);
    StoreLE32(b + 4, r1 ^ c.K[1]);
    StoreLE32(b + 8, r2 ^ c.K[2]);
    StoreLE32(b + 12, r3 ^ c.K[3]);
}
