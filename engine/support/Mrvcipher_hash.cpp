// The hash classes: the THash base with its protection-chain actions, and MD4, RIPEMD-128 and
// RIPEMD-256 (the published compression functions over a shared 64-byte block buffer).
#include <bit>
#include <cstring>

#include "Mrvcipher.h"
#include "Mrvcipher_words.h"

// Gives hashes one life cycle: Init sets the starting state, Calc takes data in pieces of varying
// size, Done pads and closes, and DigestKey exposes the result. THash builds one-shot helpers and
// the protection-chain hooks on top of it, where a hash can take a checksum, overwrite a buffer or
// XOR it with a keystream. THash_MD4 owns the block buffer, byte count and state words; the RIPEMD
// classes replace its block function and reuse the rest. The class records supply the factory,
// digest size and expected self-test digest, so code holding just a THashClass can work with any
// of them.
static_assert(std::endian::native == std::endian::little,
              "digests are handed out as the little-endian bytes of the state words");

namespace {

// Its address goes into the class records, which is how CalcBuffer can create the right hash from
// a THashClass value.
template <class T> TRef<THash> CreateHash(TProtection *protection) {
    return TProtection::Create<T>(protection);
}

Integer NoDigest() {
    return 0;
}
Integer Digest16() {
    return 16;
}
Integer Digest32() {
    return 32;
}

// Expected self-test digests of the library test input (the first DigestKeySize bytes count).
const Byte *LibraryTestVector() {
    return GetTestVector();
}
const Byte *MD4TestVector();
const Byte *RipeMD128TestVector();
const Byte *RipeMD256TestVector();

} // namespace

const THashClassInfo THash::ClassInfo = {
    {"THash", &TProtection::ClassInfo}, &CreateHash<THash>, &NoDigest, &LibraryTestVector};
const THashClassInfo THash_MD4::ClassInfo = {
    {"THash_MD4", &THash::ClassInfo}, &CreateHash<THash_MD4>, &Digest16, &MD4TestVector};
const THashClassInfo THash_RipeMD128::ClassInfo = {{"THash_RipeMD128", &THash_MD4::ClassInfo},
                                                   &CreateHash<THash_RipeMD128>,
                                                   &Digest16,
                                                   &RipeMD128TestVector};
const THashClassInfo THash_RipeMD256::ClassInfo = {{"THash_RipeMD256", &THash_MD4::ClassInfo},
                                                   &CreateHash<THash_RipeMD256>,
                                                   &Digest32,
                                                   &RipeMD256TestVector};
const THashClassInfo TChecksum::ClassInfo = {
    {"TChecksum", &THash::ClassInfo}, &CreateHash<TChecksum>, &NoDigest, &LibraryTestVector};

// ---------------------------------------------------------------------------------------------------
// THash

THash::~THash() = default;

AnsiString THash::DigestStr(Integer format) {
    return StrToFormat(reinterpret_cast<const char *>(DigestKey()), DigestKeySize(), format);
}

AnsiString THash::CalcBuffer(THashClass cls, const void *buffer, Integer size, TProtection *protection,
                             Integer format) {
    // A new instance for each call, so no state from an earlier digest can leak into this one.
    TRef<THash> hash = cls->Create(protection);
    hash->Init();
    hash->Calc(buffer, size);
    hash->Done();
    return hash->DigestStr(format);
}

AnsiString THash::CalcString(THashClass cls, const AnsiString &value, TProtection *protection,
                             Integer format) {
    return CalcBuffer(cls, value.data(), static_cast<Integer>(value.size()), protection, format);
}

bool THash::SelfTest(THashClass cls) {
    AnsiString digest = CalcBuffer(cls, GetTestVector(), 32, nullptr, 1);
    // The comparison runs over digest.size() bytes, so for a raw 16-byte digest the zero filler in
    // the second half of the 32-byte vectors is not looked at.
    return InitTestIsOk && std::memcmp(digest.data(), cls->TestVector(), digest.size()) == 0;
}

void THash::CodeInit(TPAction action) {
    Init();
    // This changes the bytes DigestKey points to, which in THash_MD4 are the state words
    // themselves. It has to follow Init, which would set them back.
    if (action == paWipe)
        RndXORBuffer(RndTimeSeed(), const_cast<Byte *>(DigestKey()), DigestKeySize());
    TProtection::CodeInit(action);
}

void THash::CodeDone(TPAction action) {
    TProtection::CodeDone(action);
    // A checksum run ends with a finished digest ready to be read; after the other actions the
    // hash returns to its starting state instead.
    if (action == paCalc)
        Done();
    else
        Init();
}

void THash::CodeBuf(void *buffer, Integer size, TPAction action) {
    // The base call comes first for all actions but paDecode, where it comes last, so layers are
    // taken off in the reverse of the order in which they were put on.
    if (action != paDecode)
        TProtection::CodeBuf(buffer, size, action);
    if (Actions.Contains(action)) {
        if (!buffer)
            return;
        Byte *data = static_cast<Byte *>(buffer);
        const Integer n = DigestKeySize();
        switch (action) {
        case paCalc:
            Calc(buffer, size);
            break;
        case paScramble:
        case paWipe:
            // Each piece is replaced by a digest that also depends on the pieces before it,
            // because no Init happens in between. With n = 16, 40 bytes are handled as 16, 16 and
            // 8. The n > 0 test matters for hashes without a digest: done would otherwise never
            // advance.
            for (Integer done = 0; n > 0 && done < size; done += n) {
                Integer chunk = std::min(n, size - done);
                Calc(data + done, chunk);
                Done();
                std::memcpy(data + done, DigestKey(), static_cast<std::size_t>(chunk));
            }
            break;
        case paEncode:
        case paDecode:
            // A keystream from the digest chain: the same steps on a hash in the same state undo it.
            for (Integer done = 0; n > 0 && done < size; done += n) {
                // The buffer's own bytes do not enter the hash, so encoding and decoding produce
                // the same keystream and the XOR cancels. A short last chunk still uses up a whole
                // digest, so data must be decoded in calls of the same sizes: with n = 16, one
                // call of 20 bytes and two of 10 give different streams.
                Integer chunk = std::min(n, size - done);
                // A copy is taken because DigestKey may point into the state that Calc and Done
                // are about to change. Its 64 bytes are the upper limit for a digest size here.
                Byte digest[64];
                std::memcpy(digest, DigestKey(), static_cast<std::size_t>(n));
                Calc(digest, n);
                Done();
                XORBuffers(data + done, DigestKey(), chunk, data + done);
            }
            break;
        }
    }
    if (action == paDecode)
        TProtection::CodeBuf(buffer, size, action);
}

// ---------------------------------------------------------------------------------------------------
// THash_MD4: block buffer, count and padding shared by the three digests.

THash_MD4::~THash_MD4() {
    std::memset(FDigest, 0, sizeof(FDigest));
}

void THash_MD4::Init() {
    std::memset(FBuffer, 0, sizeof(FBuffer));
    FCount = 0;
    FDigest[0] = 0x67452301;
    FDigest[1] = 0xEFCDAB89;
    FDigest[2] = 0x98BADCFE;
    FDigest[3] = 0x10325476;
    // The 16-byte digests use only words 0 to 3; THash_RipeMD256::Init replaces words 4 to 7 after
    // this method has run.
    FDigest[4] = 0xC3D2E1F0;
    for (int i = 5; i < 10; ++i)
        FDigest[i] = 0;
    Protect(true);
}

void THash_MD4::Calc(const void *data, Integer size) {
    if (size <= 0 || !data)
        return;
    const Byte *p = static_cast<const Byte *>(data);
    // The byte count modulo 64 is the fill level of FBuffer, so it must be read before the count
    // moves on. After 70 bytes it is 6; a call with 60 more copies 58 to complete the block and
    // leaves 2. The count wraps at 2^32, a multiple of 64, so the fill level stays right.
    Cardinal used = FCount % 64;
    FCount += static_cast<Cardinal>(size);
    Cardinal left = static_cast<Cardinal>(size);
    if (used > 0) {
        if (left < 64 - used) {
            std::memcpy(FBuffer + used, p, left);
            return;
        }
        std::memcpy(FBuffer + used, p, 64 - used);
        Transform(FBuffer);
        p += 64 - used;
        left -= 64 - used;
    }
    // Whole blocks are hashed straight from the caller's memory without passing through FBuffer.
    while (left >= 64) {
        Transform(p);
        p += 64;
        left -= 64;
    }
    // Fewer than 64 bytes remain; they wait here for the next Calc or for Done.
    std::memcpy(FBuffer, p, left);
}

void THash_MD4::Done() {
    Cardinal r = FCount % 64;
    FBuffer[r] = 0x80;
    // Bytes 56-63 are reserved for the length. With r = 55 the marker is the last byte before them
    // and one block is enough. With r = 56 it sits where the length should go, so bytes 57-63 are
    // cleared, that block is hashed and the length goes into a second one.
    if (r + 1 > 56) {
        std::memset(FBuffer + r + 1, 0, 63 - r);
        Transform(FBuffer);
        std::memset(FBuffer, 0, 64);
    } else {
        std::memset(FBuffer + r + 1, 0, 56 - (r + 1));
    }
    // The length in bits: low word from the 32-bit byte count, high word zero.
    Cardinal bits = FCount * 8;
    std::memcpy(FBuffer + 56, &bits, 4);
    std::memset(FBuffer + 60, 0, 4);
    Transform(FBuffer);
    // The buffer is cleared, but the count and state words stay, so a Calc after Done continues
    // from this digest. The loops in CodeBuf depend on that.
    std::memset(FBuffer, 0, sizeof(FBuffer));
    Protect(false);
}

const Byte *THash_MD4::DigestKey() {
    // A pointer into the live state, not a copy: it lasts as long as the object, and the next Init
    // or Calc can change what it shows.
    return reinterpret_cast<const Byte *>(FDigest);
}

void THash_MD4::Transform(const Byte *block) {
    Cardinal x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    Cardinal a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    // f takes each bit from y or z as x1 decides, g is the majority of the three bits, and h is
    // their parity.
    auto f = [](Cardinal x1, Cardinal y, Cardinal z) { return (x1 & y) | (~x1 & z); };
    auto g = [](Cardinal x1, Cardinal y, Cardinal z) { return (x1 & y) | (x1 & z) | (y & z); };
    auto h = [](Cardinal x1, Cardinal y, Cardinal z) { return x1 ^ y ^ z; };
    static const int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    static const int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Indexing through v lets one loop body update a, d, c, b in turn while the other three words
    // follow in cyclic order. For i = 1, t is d and p, q, r are a, b, c. t is a reference because
    // it is written; the others are copies.
    Cardinal *v[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 16; ++i) {
        Cardinal &t = *v[(4 - i % 4) % 4];
        Cardinal p = *v[(5 - i % 4) % 4], q = *v[(6 - i % 4) % 4], r = *v[(7 - i % 4) % 4];
        t = ROL(t + f(p, q, r) + x[i], s1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        Cardinal &t = *v[(4 - i % 4) % 4];
        Cardinal p = *v[(5 - i % 4) % 4], q = *v[(6 - i % 4) % 4], r = *v[(7 - i % 4) % 4];
        t = ROL(t + g(p, q, r) + x[o2[i]] + 0x5A827999u, s2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        Cardinal &t = *v[(4 - i % 4) % 4];
        Cardinal p = *v[(5 - i % 4) % 4], q = *v[(6 - i % 4) % 4], r = *v[(7 - i % 4) % 4];
        t = ROL(t + h(p, q, r) + x[o3[i]] + 0x6ED9EBA1u, s3[i % 4]);
    }
    // Adding the old state, rather than replacing it, keeps the steps above from simply being run
    // backwards from the result.
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
}

// ---------------------------------------------------------------------------------------------------
// RIPEMD-128 and RIPEMD-256: two parallel lines of four rounds.

namespace {

// Message word order of the left line; RmdRR is that of the right line, and RmdS and RmdSS hold
// the matching shifts. Step j reads entry j of all four tables, so they must stay aligned. Each
// group of 16 belongs to one round and names every message word once.
const int RmdR[64] = {0,  1,  2,  3,  4, 5, 6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 7,  4, 13, 1, 10, 6,
                      15, 3,  12, 0,  9, 5, 2,  14, 11, 8, 3,  10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,
                      13, 11, 5,  12, 1, 9, 11, 10, 0,  8, 12, 4,  13, 3,  7,  15, 14, 5, 6,  2};
const int RmdRR[64] = {5,  14, 7,  0,  9, 2,  11, 4, 13, 6,  15, 8, 1, 10, 3, 12, 6, 11, 3,  7, 0,  13,
                       5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5, 1, 3,  7, 14, 6, 9,  11, 8, 12, 2,
                       10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5, 12, 2, 13, 9, 7,  10, 14};
const int RmdS[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6, 7,  9,  8, 7,  6,  8,  13, 11, 9,
                      7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9, 13, 15, 14, 8,  13, 6,
                      5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9, 14, 5,  6, 8,  6,  5,  12};
const int RmdSS[64] = {8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,
                       9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9, 7,  15, 11, 8,  6, 6,  14, 12, 13, 5,  14,
                       13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6, 14, 6,  9,  12, 9, 12, 5,  15, 8};
const Cardinal RmdK[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
const Cardinal RmdKK[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

inline Cardinal RmdF(int round, Cardinal x, Cardinal y, Cardinal z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    default:
        return (x & z) | (y & ~z);
    }
}

// One step of a line: a := ROL(a + f(b, c, d) + x + k, s); the four words then turn one place.
inline void RmdStep(Cardinal h[4], Cardinal f, Cardinal x, Cardinal k, int s) {
    // Computed before the words move, because h[0] is overwritten next. After four steps each word
    // is back in its own place, so a round of 16 steps ends with A to D at indexes 0 to 3, as the
    // callers of RmdRound expect.
    Cardinal t = ROL(h[0] + f + x + k, s);
    h[0] = h[3];
    h[3] = h[2];
    h[2] = h[1];
    h[1] = t;
}

// Runs round r (0-3) of both lines over the 16 message words.
void RmdRound(int r, const Cardinal x[16], Cardinal left[4], Cardinal right[4]) {
    // Round r owns entries 16 * r to 16 * r + 15, so r = 2 covers 32-47. The right line takes the
    // round functions in opposite order, hence 3 - r.
    for (int j = 16 * r; j < 16 * r + 16; ++j) {
        RmdStep(left, RmdF(r, left[1], left[2], left[3]), x[RmdR[j]], RmdK[r], RmdS[j]);
        RmdStep(right, RmdF(3 - r, right[1], right[2], right[3]), x[RmdRR[j]], RmdKK[r], RmdSS[j]);
    }
}

} // namespace

void THash_RipeMD128::Transform(const Byte *block) {
    Cardinal x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    Cardinal left[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    Cardinal right[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    for (int r = 0; r < 4; ++r)
        RmdRound(r, x, left, right);
    // t keeps the new word 0 aside because the last of these sums still needs the old FDigest[0].
    // Each new word mixes differently placed words of the old state and both lines.
    Cardinal t = FDigest[1] + left[2] + right[3];
    FDigest[1] = FDigest[2] + left[3] + right[0];
    FDigest[2] = FDigest[3] + left[0] + right[1];
    FDigest[3] = FDigest[0] + left[1] + right[2];
    FDigest[0] = t;
}

void THash_RipeMD256::Init() {
    // The base call must come first: it resets the buffer, count and words 0-3, but also writes
    // its own values to the words set below.
    THash_MD4::Init();
    FDigest[4] = 0x76543210;
    FDigest[5] = 0xFEDCBA98;
    FDigest[6] = 0x89ABCDEF;
    FDigest[7] = 0x01234567;
}

void THash_RipeMD256::Transform(const Byte *block) {
    Cardinal x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    // The lines start from separate halves of an eight-word state, which yields 32 bytes, whereas
    // RIPEMD-128 starts both from the same four words and merges them.
    Cardinal left[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    Cardinal right[4] = {FDigest[4], FDigest[5], FDigest[6], FDigest[7]};
    // After round r the chaining word r of the two lines changes places (A, then B, C, D).
    for (int r = 0; r < 4; ++r) {
        RmdRound(r, x, left, right);
        // Without this exchange the two halves of the digest would be computed independently of
        // each other.
        std::swap(left[r], right[r]);
    }
    for (int i = 0; i < 4; ++i) {
        FDigest[i] += left[i];
        FDigest[4 + i] += right[i];
    }
}

namespace {

const Byte *MD4TestVector() {
    static const Byte v[32] = {0x25, 0xEA, 0xBF, 0xCC, 0x8C, 0xC9, 0x6F, 0xD9, 0x2D, 0xCF, 0x7E,
                               0xBD, 0x7F, 0x87, 0x7C, 0x7C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return v;
}
const Byte *RipeMD128TestVector() {
    static const Byte v[32] = {0xCF, 0xA0, 0x32, 0xCF, 0xD0, 0x8F, 0x87, 0x3A, 0x78, 0xDF, 0x13,
                               0xE7, 0xEB, 0xCD, 0x98, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return v;
}
const Byte *RipeMD256TestVector() {
    static const Byte v[32] = {0xC3, 0xB1, 0xD7, 0xAC, 0xA8, 0x9A, 0x47, 0x7A, 0x38, 0xD3, 0x6D,
                               0x39, 0xEF, 0x00, 0xFB, 0x45, 0xFC, 0x4E, 0xC3, 0x1A, 0x71, 0x21,
                               0xDB, 0x9E, 0x1C, 0x76, 0xC5, 0xDE, 0x99, 0x88, 0x18, 0xC2};
    return v;
}

} // namespace
