// Rijndael with a 16-byte block: the AES round function over four little-endian column words, with
// this library's key schedule for 32-byte keys (encrypted databases depend on it).
#include <array>
#include <cstring>

#include "Mrvcipher.h"
#include "Mrvcipher_words.h"

namespace {

// Encrypts and decrypts single 16-byte blocks in place, using lookup tables that are computed from
// field arithmetic on first use and then shared. Init expands the key into two sets of round keys
// in the cipher's user memory, one for each direction, and sets the round count. Encode and Decode
// read both, so Init must have run first. The decryption keys are transformed in advance, which
// lets Decode use the same round shape as Encode.
Byte GMul(Byte a, Byte b) {
    Byte p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = static_cast<Byte>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return p;
}

struct TRijndaelTables {
    std::array<Byte, 256> S{}, IS{};
    std::array<Cardinal, 256> Te0{}, Te1{}, Te2{}, Te3{}, Td0{}, Td1{}, Td2{}, Td3{};

    TRijndaelTables() {
        // S-box: multiplicative inverse in GF(2^8) followed by the AES affine map.
        for (int x = 0; x < 256; ++x) {
            Byte inv = 0;
            if (x)
                for (int y = 1; y < 256; ++y)
                    if (GMul(static_cast<Byte>(x), static_cast<Byte>(y)) == 1) {
                        inv = static_cast<Byte>(y);
                        break;
                    }
            Byte s = inv;
            Byte r = inv;
            // XORs the inverse with its rotations by 1 to 4 bits. For x = 1 the values 01, 02, 04,
            // 08 and 10 combine to 1F, and 1F ^ 63 makes S[1] 7C.
            for (int k = 0; k < 4; ++k) {
                r = static_cast<Byte>((r << 1) | (r >> 7));
                s ^= r;
            }
            S[x] = static_cast<Byte>(s ^ 0x63);
        }
        for (int x = 0; x < 256; ++x)
            IS[S[x]] = static_cast<Byte>(x);
        // Needs the finished IS, which is filled in the order of S and not of x.
        for (int x = 0; x < 256; ++x) {
            Byte s = S[x], i = IS[x];
            // An entry is the S-box output multiplied by a MixColumns column, lowest byte first:
            // 2, 1, 1, 3. For x = 0, s is 63 and the word is A56363C6.
            Te0[x] = GMul(s, 2) | (Cardinal(s) << 8) | (Cardinal(s) << 16) | (Cardinal(GMul(s, 3)) << 24);
            Td0[x] = GMul(i, 14) | (Cardinal(GMul(i, 9)) << 8) | (Cardinal(GMul(i, 13)) << 16) |
                     (Cardinal(GMul(i, 11)) << 24);
            Te1[x] = ROL(Te0[x], 8);
            Te2[x] = ROL(Te0[x], 16);
            Te3[x] = ROL(Te0[x], 24);
            Td1[x] = ROL(Td0[x], 8);
            Td2[x] = ROL(Td0[x], 16);
            Td3[x] = ROL(Td0[x], 24);
        }
    }
};

const TRijndaelTables &Tables() {
    static const TRijndaelTables tables;
    return tables;
}

Cardinal SubWord(Cardinal w) {
    const auto &S = Tables().S;
    return S[w & 0xFF] | (Cardinal(S[(w >> 8) & 0xFF]) << 8) | (Cardinal(S[(w >> 16) & 0xFF]) << 16) |
           (Cardinal(S[w >> 24]) << 24);
}

// Four words for each of the 15 keys that 14 rounds need. It is also the fixed offset of the
// decryption keys, whatever the key size.
const Integer MaxRoundWords = 60;

} // namespace

const TCipherClassInfo TCipher_Rijndael::ClassInfo = {{"TCipher_Rijndael", &TCipher::ClassInfo},
                                                      &CreateCipherOf<TCipher_Rijndael>,
                                                      &TCipher_Rijndael::GetContext,
                                                      &TCipher_Rijndael::TestVector};

void TCipher_Rijndael::GetContext(Integer &bufSize, Integer &keySize, Integer &userSize) {
    bufSize = 16;
    keySize = 32;
    userSize = 480;
}

void TCipher_Rijndael::Init(const void *key, Integer size, const void *iVector) {
    InitBegin(size);
    Byte padded[32] = {};
    std::memcpy(padded, key, static_cast<std::size_t>(size));
    // Lengths between the standard ones are rounded up and the missing bytes stay zero: 20 bytes
    // give nk = 6, 12 rounds and 52 words.
    const Integer nk = size <= 16 ? 4 : (size <= 24 ? 6 : 8);
    FRounds = nk + 6;
    Cardinal *ek = static_cast<Cardinal *>(User());
    Cardinal *dk = ek + MaxRoundWords;
    const Integer total = 4 * (FRounds + 1);
    // The expansion writes whole groups of nk words and can pass total: with nk = 8 the last group
    // is w[56..63], though only 60 words are used. The spare words take the excess.
    Cardinal w[MaxRoundWords + 8] = {};
    for (Integer i = 0; i < nk; ++i)
        w[i] = LoadLE32(padded + 4 * i);
    Byte rcon = 1;
    for (Integer g = nk; g < total; g += nk) {
        Cardinal *prev = w + g - nk;
        Cardinal *cur = w + g;
        // In a little-endian word, rotating right by 8 brings byte 1 to the front, as RotWord
        // does, and rcon then falls on that first byte.
        cur[0] = prev[0] ^ SubWord(ROR(prev[nk - 1], 8)) ^ rcon;
        rcon = static_cast<Byte>((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
        for (Integer i = 1; i < nk; ++i)
            cur[i] = prev[i] ^ cur[i - 1];
        // cur[4] already contains cur[3] from the chain above, where standard AES-256 mixes in
        // only SubWord(cur[3]). From w[12] on the words differ, so a stock AES cannot replace this
        // for keys over 24 bytes.
        if (nk == 8) {
            // The library's 32-byte schedule: an extra SubWord step on top of the chained words.
            cur[4] ^= SubWord(cur[3]);
            for (Integer i = 5; i < 8; ++i)
                cur[i] ^= cur[i - 1];
        }
    }
    std::memcpy(ek, w, static_cast<std::size_t>(total) * 4);
    // Decryption keys of the equivalent inverse cipher: reversed, InvMixColumns on the inner ones.
    const TRijndaelTables &t = Tables();
    for (Integer r = 0; r <= FRounds; ++r)
        for (Integer c = 0; c < 4; ++c) {
            // The Td tables undo the S-box before they multiply, so looking up S first cancels
            // that and leaves InvMixColumns alone. The outermost keys stay as they are.
            Cardinal v = ek[4 * (FRounds - r) + c];
            if (r > 0 && r < FRounds)
                v = t.Td0[t.S[v & 0xFF]] ^ t.Td1[t.S[(v >> 8) & 0xFF]] ^ t.Td2[t.S[(v >> 16) & 0xFF]] ^
                    t.Td3[t.S[v >> 24]];
            dk[4 * r + c] = v;
        }
    SecureZero(padded, sizeof(padded));
    SecureZero(w, sizeof(w));
    InitEnd(iVector);
}

// Each s word is a column. Taking byte 1, 2 or 3 from the column that many places further on
// performs ShiftRows within the lookups.
void TCipher_Rijndael::Encode(void *data) {
    const TRijndaelTables &t = Tables();
    const Cardinal *rk = static_cast<const Cardinal *>(User());
    Byte *b = static_cast<Byte *>(data);
    Cardinal s0 = LoadLE32(b) ^ rk[0], s1 = LoadLE32(b + 4) ^ rk[1], s2 = LoadLE32(b + 8) ^ rk[2],
             s3 = LoadLE32(b + 12) ^ rk[3];
    for (Integer r = 1; r < FRounds; ++r) {
        rk += 4;
        Cardinal t0 =
            t.Te0[s0 & 0xFF] ^ t.Te1[(s1 >> 8) & 0xFF] ^ t.Te2[(s2 >> 16) & 0xFF] ^ t.Te3[s3 >> 24] ^ rk[0];
        Cardinal t1 =
            t.Te0[s1 & 0xFF] ^ t.Te1[(s2 >> 8) & 0xFF] ^ t.Te2[(s3 >> 16) & 0xFF] ^ t.Te3[s0 >> 24] ^ rk[1];
        Cardinal t2 =
            t.Te0[s2 & 0xFF] ^ t.Te1[(s3 >> 8) & 0xFF] ^ t.Te2[(s0 >> 16) & 0xFF] ^ t.Te3[s1 >> 24] ^ rk[2];
        Cardinal t3 =
            t.Te0[s3 & 0xFF] ^ t.Te1[(s0 >> 8) & 0xFF] ^ t.Te2[(s1 >> 16) & 0xFF] ^ t.Te3[s2 >> 24] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The loop ends after FRounds - 1 rounds (9 for a 16-byte key), because the last round has no
    // MixColumns and needs the bare S-box.
    rk += 4;
    const auto &S = t.S;
    auto last = [&](Cardinal a, Cardinal b1, Cardinal c, Cardinal d) {
        return Cardinal(S[a & 0xFF]) | (Cardinal(S[(b1 >> 8) & 0xFF]) << 8) |
               (Cardinal(S[(c >> 16) & 0xFF]) << 16) | (Cardinal(S[d >> 24]) << 24);
    };
    StoreLE32(b, last(s0, s1, s2, s3) ^ rk[0]);
    StoreLE32(b + 4, last(s1, s2, s3, s0) ^ rk[1]);
    StoreLE32(b + 8, last(s2, s3, s0, s1) ^ rk[2]);
    StoreLE32(b + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

void TCipher_Rijndael::Decode(void *data) {
    const TRijndaelTables &t = Tables();
    // These keys already lie in the order of use, so rk moves forward here too. Bytes now come
    // from the preceding columns, which reverses ShiftRows.
    const Cardinal *rk = static_cast<const Cardinal *>(User()) + MaxRoundWords;
    Byte *b = static_cast<Byte *>(data);
    Cardinal s0 = LoadLE32(b) ^ rk[0], s1 = LoadLE32(b + 4) ^ rk[1], s2 = LoadLE32(b + 8) ^ rk[2],
             s3 = LoadLE32(b + 12) ^ rk[3];
    for (Integer r = 1; r < FRounds; ++r) {
        rk += 4;
        Cardinal t0 =
            t.Td0[s0 & 0xFF] ^ t.Td1[(s3 >> 8) & 0xFF] ^ t.Td2[(s2 >> 16) & 0xFF] ^ t.Td3[s1 >> 24] ^ rk[0];
        Cardinal t1 =
            t.Td0[s1 & 0xFF] ^ t.Td1[(s0 >> 8) & 0xFF] ^ t.Td2[(s3 >> 16) & 0xFF] ^ t.Td3[s2 >> 24] ^ rk[1];
        Cardinal t2 =
            t.Td0[s2 & 0xFF] ^ t.Td1[(s1 >> 8) & 0xFF] ^ t.Td2[(s0 >> 16) & 0xFF] ^ t.Td3[s3 >> 24] ^ rk[2];
        Cardinal t3 =
            t.Td0[s3 & 0xFF] ^ t.Td1[(s2 >> 8) & 0xFF] ^ t.Td2[(s1 >> 16) & 0xFF] ^ t.Td3[s0 >> 24] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto &IS = t.IS;
    auto last = [&](Cardinal a, Cardinal b1, Cardinal c, Cardinal d) {
        return Cardinal(IS[a & 0xFF]) | (Cardinal(IS[(b1 >> 8) & 0xFF]) << 8) |
               (Cardinal(IS[(c >> 16) & 0xFF]) << 16) | (Cardinal(IS[d >> 24]) << 24);
    };
    StoreLE32(b, last(s0, s3, s2, s1) ^ rk[0]);
    StoreLE32(b + 4, last(s1, s0, s3, s2) ^ rk[1]);
    StoreLE32(b + 8, last(s2, s1, s0, s3) ^ rk[2]);
    StoreLE32(b + 12, last(s3, s2, s1, s0) ^ rk[3]);
}
