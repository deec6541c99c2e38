// Square as published: 8 rounds on a 4 x 4 byte state (bytes 4i..4i+3 are row i), theta, gamma, pi
// and sigma, an initial inverse theta, and the key evolution with round constants 1, 2, 4, ... 128.
#include <array>
#include <cstring>

#include "Mrvcipher.h"
#include "Mrvcipher_words.h"

namespace {

// The published Square S-box (gamma).
const Byte SquareS[256] = {
    177, 206, 195, 149, 90,  173, 231, 2,   77,  68,  251, 145, 12,  135, 161, 80,  203, 103, 84,  221,
    70,  143, 225, 78,  240, 253, 252, 235, 249, 196, 26,  110, 94,  245, 204, 141, 28,  86,  67,  254,
    7,   97,  248, 117, 89,  255, 3,   34,  138, 209, 19,  238, 136, 0,   14,  52,  21,  128, 148, 227,
    237, 181, 83,  35,  75,  71,  23,  167, 144, 53,  171, 216, 184, 223, 79,  87,  154, 146, 219, 27,
    60,  200, 153, 4,   142, 224, 215, 125, 133, 187, 64,  44,  58,  69,  241, 66,  101, 32,  65,  24,
    114, 37,  147, 112, 54,  5,   242, 11,  163, 121, 236, 8,   39,  49,  50,  182, 124, 176, 10,  115,
    91,  123, 183, 129, 210, 13,  106, 38,  158, 88,  156, 131, 116, 179, 172, 48,  122, 105, 119, 15,
    174, 33,  222, 208, 46,  151, 16,  164, 152, 168, 212, 104, 45,  98,  41,  109, 22,  73,  118, 199,
    232, 193, 150, 55,  229, 202, 244, 233, 99,  18,  194, 166, 20,  188, 211, 40,  175, 47,  230, 36,
    82,  198, 160, 9,   189, 140, 207, 93,  17,  95,  1,   197, 159, 61,  162, 155, 201, 59,  190, 81,
    25,  31,  63,  92,  178, 239, 74,  205, 191, 186, 111, 100, 217, 243, 62,  180, 170, 220, 213, 6,
    192, 126, 246, 102, 108, 132, 113, 56,  185, 29,  127, 157, 72,  139, 42,  218, 165, 51,  130, 57,
    214, 120, 134, 250, 228, 43,  169, 30,  137, 96,  107, 234, 85,  76,  247, 226};

Byte GfMul(Byte a, Byte b) {
    unsigned p = 0, x = a;
    while (b) {
        if (b & 1)
            p ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x1F5; // Square's field polynomial
        b >>= 1;
    }
    return static_cast<Byte>(p);
}

// Round tables: gamma, pi and theta folded into four word tables per direction. Byte j of
// E[k][x] is c(j - k) * S[x] with c = (2, 1, 1, 3); D[k][x] likewise with the inverse coefficients
// (E, 9, D, B) and the inverse S-box.
struct TSquareTables {
    std::array<Byte, 256> IS{};
    std::array<std::array<Cardinal, 256>, 4> E{}, D{};
    std::array<std::array<Byte, 256>, 4> ThetaMul{}; // x * c(k)

    TSquareTables() {
        static const Byte c[4] = {2, 1, 1, 3}, d[4] = {0x0E, 0x09, 0x0D, 0x0B};
        for (int x = 0; x < 256; ++x) {
            IS[SquareS[x]] = static_cast<Byte>(x);
            for (int k = 0; k < 4; ++k)
                ThetaMul[k][x] = GfMul(static_cast<Byte>(x), c[k]);
        }
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < 256; ++x)
                for (int j = 0; j < 4; ++j) {
                    E[k][x] |= Cardinal(GfMul(SquareS[x], c[(j - k) & 3])) << (8 * j);
                    D[k][x] |= Cardinal(GfMul(IS[x], d[(j - k) & 3])) << (8 * j);
                }
    }
};

const TSquareTables &Tables() {
    static const TSquareTables tables;
    return tables;
}

// theta on a 16-byte state: each row times the polynomial 2 + x + x^2 + 3x^3 modulo x^4 + 1.
void Theta(Byte *s) {
    const auto &m = Tables().ThetaMul;
    for (int i = 0; i < 4; ++i) {
        Byte *row = s + 4 * i;
        Byte out[4];
        for (int j = 0; j < 4; ++j)
            out[j] = static_cast<Byte>(m[j & 3][row[0]] ^ m[(j - 1) & 3][row[1]] ^ m[(j - 2) & 3][row[2]] ^
                                       m[(j - 3) & 3][row[3]]);
        std::memcpy(row, out, 4);
    }
}

inline Byte B(Cardinal w, int j) {
    return static_cast<Byte>(w >> (8 * j));
}

// One folded round: row i of the result from column i of the state (pi), looked up per row k.
inline void TableRound(const std::array<std::array<Cardinal, 256>, 4> &t, Cardinal r[4]) {
    Cardinal out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = t[0][B(r[0], i)] ^ t[1][B(r[1], i)] ^ t[2][B(r[2], i)] ^ t[3][B(r[3], i)];
    for (int i = 0; i < 4; ++i)
        r[i] = out[i];
}

const int Rounds = 8;

} // namespace

const TCipherClassInfo TCipher_Square::ClassInfo = {{"TCipher_Square", &TCipher::ClassInfo},
                                                    &CreateCipherOf<TCipher_Square>,
                                                    &TCipher_Square::GetContext,
                                                    &TCipher_Square::TestVector};

void TCipher_Square::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 16;
    keySize = 16;
    userSize = 288;
}

void TCipher_Square::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    // The key evolution gives k0..k8 (rows of 4 bytes, row 0 first).
    Byte k[(Rounds + 1) * 16] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    Byte constant = 1;
    for (int t = 1; t <= Rounds; ++t) {
        const Byte *prev = k + 16 * (t - 1);
        Byte *cur = k + 16 * t;
        // Row 0: previous row 0, the previous row 3 rotated by one byte, the round constant.
        for (int j = 0; j < 4; ++j)
            cur[j] = static_cast<Byte>(prev[j] ^ prev[12 + ((j + 1) & 3)]);
        cur[0] ^= constant;
        constant = GfMul(constant, 2);
        for (int i = 1; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                cur[4 * i + j] = static_cast<Byte>(prev[4 * i + j] ^ cur[4 * (i - 1) + j]);
    }
    // Encryption keys theta(k0) .. theta(k7), k8; decryption keys k8, k7 .. k0.
    Byte *user = static_cast<Byte *>(User());
    for (int t = 0; t <= Rounds; ++t) {
        std::memcpy(user + 16 * t, k + 16 * t, 16);
        if (t < Rounds)
            Theta(user + 16 * t);
        std::memcpy(user + 16 * (Rounds + 1) + 16 * t, k + 16 * (Rounds - t), 16);
    }
    SecureZero(k, sizeof(k));
    InitEnd(iVector);
}

void TCipher_Square::Encode(void *data) {
    const TSquareTables &t = Tables();
    const Byte *k = static_cast<const Byte *>(User());
    Byte *b = static_cast<Byte *>(data);
    Cardinal r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = LoadLE32(b + 4 * i) ^ LoadLE32(k + 4 * i);
    for (int round = 1; round < Rounds; ++round) {
        TableRound(t.E, r);
        for (int i = 0; i < 4; ++i)
            r[i] ^= LoadLE32(k + 16 * round + 4 * i);
    }
    // Last round: gamma and pi only, then the plain k8.
    for (int i = 0; i < 4; ++i) {
        Cardinal w = Cardinal(SquareS[B(r[0], i)]) | (Cardinal(SquareS[B(r[1], i)]) << 8) |
                     (Cardinal(SquareS[B(r[2], i)]) << 16) | (Cardinal(SquareS[B(r[3], i)]) << 24);
        StoreLE32(b + 4 * i, w ^ LoadLE32(k + 16 * Rounds + 4 * i));
    }
}

void TCipher_Square::Decode(void *data) {
    const TSquareTables &t = Tables();
    const Byte *k = static_cast<const Byte *>(User()) + 16 * (Rounds + 1); // k8, k7 .. k0
    Byte *b = static_cast<Byte *>(data);
    Cardinal r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = LoadLE32(b + 4 * i);
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < 4; ++i)
            r[i] ^= LoadLE32(k + 16 * round + 4 * i);
        TableRound(t.D, r);
    }
    for (int i = 0; i < 4; ++i)
        StoreLE32(b + 4 * i, r[i] ^ LoadLE32(k + 16 * Rounds + 4 * i));
    Theta(b);
}
