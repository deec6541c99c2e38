// DES (FIPS 46) and the two triple forms of this library: TCipher_3DES (encrypt-decrypt-encrypt with
// three zero-padded keys) and TCipher_3TDES (the same keys over a 24-byte block with a word exchange).
#include <array>
#include <cstring>

#include "Mrvcipher.h"

namespace {

// Runs 8-byte blocks through DES with tables computed once: byte-indexed ones for the initial and
// final permutation, and 64-entry ones that join each S-box with the permutation after it. Init
// expands the key into sets of 128 subkey bytes in User(), each stored in the order its direction
// needs, so DESFunc works the same for encryption and decryption. The triple forms keep six sets,
// the first three for Encode and the last three for Decode. Init must therefore come before
// either.
const Byte IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                     14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                     27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// Bit numbers here and in the other permutation tables count from 1 at the most significant end,
// as Bit expects: P32[0] = 16 moves bit 16 to bit 1.
const Byte P32[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits. Bits 8, 16 and so on to 64, the lowest of each key byte, do not
// occur, so keys that differ only there give the same subkeys.
const Byte PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                      35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                      46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 bits of c and d, six for each S-box. The first 24 entries lie in 1-28 and
// come from c, the others from d.
const Byte PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                      26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                      51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of c and d, so both halves are back at their starting value
// after the last round.
const Byte Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box holds four rows of 16 outputs, read as row * 16 + column.
const Byte SBox[8][64] = {{14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
                           13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
                           3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
                          {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
                           8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
                           9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
                          {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
                           6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
                           5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
                          {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
                           0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
                           5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
                          {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
                           13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
                           6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
                          {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
                           9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
                           1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
                          {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
                           1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
                           0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
                          {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
                           7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
                           15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit i (1 = most significant) of an n-bit value.
inline UInt64 Bit(UInt64 v, int i, int n) {
    return (v >> (n - i)) & 1;
}

struct TDESTables {
    std::array<std::array<UInt64, 256>, 8> IPTable{}, FPTable{};
    std::array<std::array<Cardinal, 64>, 8> SP{};

    TDESTables() {
        Byte fp[64];
        // Inverts IP: bit IP[i] went to place i + 1, so the final permutation fetches it from
        // there. IP[0] = 58 sets fp[57] = 1.
        for (int i = 0; i < 64; ++i)
            fp[IP[i] - 1] = static_cast<Byte>(i + 1);
        // A 64-bit permutation as eight byte-indexed tables whose entries are OR-ed together.
        auto build = [](const Byte *perm, std::array<std::array<UInt64, 256>, 8> &table) {
            for (int bytePos = 0; bytePos < 8; ++bytePos)
                for (int v = 0; v < 256; ++v) {
                    // v stands alone in its byte with all other bits zero, so the entry holds just
                    // that byte's share of the result. bytePos 0 shifts by 56, bytePos 7 by 0.
                    UInt64 in = UInt64(v) << (56 - 8 * bytePos);
                    UInt64 out = 0;
                    for (int i = 1; i <= 64; ++i)
                        out |= Bit(in, perm[i - 1], 64) << (64 - i);
                    table[bytePos][v] = out;
                }
        };
        build(IP, IPTable);
        build(fp, FPTable);
        for (int j = 0; j < 8; ++j)
            for (int v = 0; v < 64; ++v) {
                // The outer two of the six bits choose the row and the inner four the column: v =
                // 45 (binary 101101) gives row 3 and column 6, which in the first box holds 1.
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                // Box j fills the j-th nibble from the top before P32 scatters it. P32 is a
                // permutation, so entries of different boxes have no bit in common and DESFunc can
                // join them with OR.
                UInt64 pre = UInt64(SBox[j][row * 16 + col]) << (28 - 4 * j);
                Cardinal out = 0;
                for (int i = 1; i <= 32; ++i)
                    out |= static_cast<Cardinal>(Bit(pre, P32[i - 1], 32) << (32 - i));
                SP[j][v] = out;
            }
    }

    static UInt64 Apply(const std::array<std::array<UInt64, 256>, 8> &table, UInt64 v) {
        UInt64 out = 0;
        for (int b = 0; b < 8; ++b)
            out |= table[b][(v >> (56 - 8 * b)) & 0xFF];
        return out;
    }
};

const TDESTables &Tables() {
    // Built on the first call; the language guarantees a single initialisation even if several
    // threads arrive together.
    static const TDESTables tables;
    return tables;
}

inline UInt64 LoadBE64(const Byte *p) {
    UInt64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void StoreBE64(Byte *p, UInt64 v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<Byte>(v);
        v >>= 8;
    }
}

const Integer SubkeySetSize = 128; // 16 rounds of eight 6-bit groups, one byte each

} // namespace

const TCipherClassInfo TCipher_1DES::ClassInfo = {{"TCipher_1DES", &TCipher::ClassInfo},
                                                  &CreateCipherOf<TCipher_1DES>,
                                                  &TCipher_1DES::GetContext,
                                                  &TCipher_1DES::TestVector};
const TCipherClassInfo TCipher_3DES::ClassInfo = {{"TCipher_3DES", &TCipher_1DES::ClassInfo},
                                                  &CreateCipherOf<TCipher_3DES>,
                                                  &TCipher_3DES::GetContext,
                                                  &TCipher_3DES::TestVector};
const TCipherClassInfo TCipher_3TDES::ClassInfo = {{"TCipher_3TDES", &TCipher_3DES::ClassInfo},
                                                   &CreateCipherOf<TCipher_3TDES>,
                                                   &TCipher_3TDES::GetContext,
                                                   &TCipher_3TDES::TestVector};

void TCipher_1DES::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 8;
    keySize = 8;
    // Two sets of SubkeySetSize bytes: encryption first, then decryption.
    userSize = 256;
}

void TCipher_3DES::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 8;
    keySize = 24;
    // Six sets of 128 bytes, in the order in which Init lays them out.
    userSize = 768;
}

void TCipher_3TDES::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    TCipher_3DES::GetContext(bufSize, keySize, userSize);
    // Only the block grows, to three DES blocks handled as one; Encode and Decode use the same six
    // subkey sets.
    bufSize = 24;
}

// Fills 128 bytes at subkeys. The reverse flag changes only where a round is stored, not its
// value: round 0 then lands in bytes 120-127. DESFunc so meets the rounds last to first, which is
// what turns encryption into decryption.
void TCipher_1DES::MakeKey(const Byte *key, Byte *subkeys, bool reverse) {
    UInt64 k = LoadBE64(key);
    Cardinal c = 0, d = 0;
    // i starts at 1, so PC1[i + 27] covers entries 28 to 55, the half that belongs to d.
    for (int i = 1; i <= 28; ++i) {
        c = (c << 1) | static_cast<Cardinal>(Bit(k, PC1[i - 1], 64));
        d = (d << 1) | static_cast<Cardinal>(Bit(k, PC1[i + 27], 64));
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < Shifts[round]; ++s) {
            // A rotation within 28 bits: the top bit returns as bit 0, and the mask drops what
            // moved above bit 27.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        // c goes on top so that the pair reads as bits 1-56, the numbering PC2 uses.
        UInt64 cd = (UInt64(c) << 28) | d;
        Byte *out = subkeys + 8 * (reverse ? 15 - round : round);
        for (int g = 0; g < 8; ++g) {
            Byte v = 0;
            for (int b = 0; b < 6; ++b)
                v = static_cast<Byte>((v << 1) | Bit(cd, PC2[6 * g + b], 56));
            out[g] = v;
        }
    }
    SecureZero(&k, sizeof(k));
}

// Transforms one block in place. Nothing in here knows the direction; it lies wholly in the order
// of the 128 subkey bytes passed in.
void TCipher_1DES::DESFunc(const Byte *subkeys, Byte *block) {
    const TDESTables &t = Tables();
    UInt64 v = TDESTables::Apply(t.IPTable, LoadBE64(block));
    Cardinal l = static_cast<Cardinal>(v >> 32), r = static_cast<Cardinal>(v);
    for (int round = 0; round < 16; ++round) {
        const Byte *k = subkeys + 8 * round;
        Cardinal f = 0;
        // Box j takes six neighbouring bits of r that overlap with those of its neighbours: the
        // rotation brings them to the top and >> 26 down to the bottom. j = 1 rotates by 3 and
        // gets bits 4-9. j = 0 rotates by -1, which ROL has to take as one place to the right, and
        // gets bit 32 followed by bits 1-5.
        for (int j = 0; j < 8; ++j)
            f |= t.SP[j][((ROL(r, 4 * j - 1) >> 26) & 63) ^ k[j]];
        l ^= f;
        std::swap(l, r);
    }
    v = (UInt64(r) << 32) | l; // the last exchange is undone
    StoreBE64(block, TDESTables::Apply(t.FPTable, v));
}

void TCipher_1DES::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    // Zero-filled first, so a key shorter than 8 bytes is padded at its end. The copy relies on
    // size being within 0-8 at this point.
    Byte k[8] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    Byte *user = static_cast<Byte *>(User());
    MakeKey(k, user, false);
    MakeKey(k, user + SubkeySetSize, true);
    SecureZero(k, sizeof(k));
    InitEnd(iVector);
}

void TCipher_1DES::Encode(void *data) {
    DESFunc(static_cast<const Byte *>(User()), static_cast<Byte *>(data));
}

void TCipher_1DES::Decode(void *data) {
    DESFunc(static_cast<const Byte *>(User()) + SubkeySetSize, static_cast<Byte *>(data));
}

void TCipher_3DES::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    // A short key is padded here as well: with 10 bytes, K2 consists of two key bytes and six
    // zeros. The copy relies on size being within 0-24.
    Byte k[24] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    Byte *user = static_cast<Byte *>(User());
    // E(K1), D(K2), E(K3), D(K3), E(K2), D(K1)
    MakeKey(k, user, false);
    // The middle step of Encode is a decryption, hence the reversed order. Sets 3 to 5 are the
    // inverses of sets 2, 1 and 0, so that Decode peels off the last step first. If K1 equals K2,
    // the first two steps of TCipher_3DES cancel out and single DES under K3 remains.
    MakeKey(k + 8, user + SubkeySetSize, true);
    MakeKey(k + 16, user + 2 * SubkeySetSize, false);
    MakeKey(k + 16, user + 3 * SubkeySetSize, true);
    MakeKey(k + 8, user + 4 * SubkeySetSize, false);
    MakeKey(k, user + 5 * SubkeySetSize, true);
    SecureZero(k, sizeof(k));
    InitEnd(iVector);
}

void TCipher_3DES::Encode(void *data) {
    const Byte *user = static_cast<const Byte *>(User());
    for (int i = 0; i < 3; ++i)
        DESFunc(user + i * SubkeySetSize, static_cast<Byte *>(data));
}

void TCipher_3DES::Decode(void *data) {
    const Byte *user = static_cast<const Byte *>(User());
    for (int i = 3; i < 6; ++i)
        DESFunc(user + i * SubkeySetSize, static_cast<Byte *>(data));
}

namespace {

// Exchanges the words at bytes 4-7 and 8-11 of a 24-byte block; w3 and w4 stay where they are.
void ExchangeW1W2(Byte *b) {
    // The exchange undoes itself when repeated, which is why Encode and Decode can share it.
    Byte t[4];
    std::memcpy(t, b + 4, 4);
    std::memcpy(b + 4, b + 8, 4);
    std::memcpy(b + 8, t, 4);
}

} // namespace

// Each step runs all three 8-byte parts under one subkey set before the next set is used. The
// exchange between steps swaps half of the first part with half of the second, so these two come
// to depend on each other, while bytes 16-23 pass through the three steps by themselves.
void TCipher_3TDES::Encode(void *data) {
    const Byte *user = static_cast<const Byte *>(User());
    Byte *b = static_cast<Byte *>(data);
    for (int step = 0; step < 3; ++step) {
        if (step > 0)
            ExchangeW1W2(b);
        for (int i = 0; i < 3; ++i)
            DESFunc(user + step * SubkeySetSize, b + 8 * i);
    }
}

void TCipher_3TDES::Decode(void *data) {
    const Byte *user = static_cast<const Byte *>(User());
    Byte *b = static_cast<Byte *>(data);
    for (int step = 3; step < 6; ++step) {
        // Encode exchanges words between its steps but not after the last one, so there is nothing
        // to undo before set 3; the exchanges before sets 4 and 5 match the two in Encode.
        if (step > 3)
            ExchangeW1W2(b);
        for (int i = 0; i < 3; ++i)
            DESFunc(user + step * SubkeySetSize, b + 8 * i);
    }
}
