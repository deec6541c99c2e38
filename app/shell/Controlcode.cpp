// SHA-1 over one working state, and the control code made from its five words.
#include "Controlcode.h"

#include <cstring>

namespace {

// Turns a text into a code by hashing it and spelling the five result words in hexadecimal. Bytes
// are collected in W, and each time 64 are there they are folded into H, so one context serves
// input fed in pieces. The calls must come in the order reset, feed as often as needed, then
// digest, which pads the last block, copies H out and resets.
constexpr std::array<uint32_t, 5> InitialWords = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                                  0xC3D2E1F0u};

uint32_t RotateLeft(uint32_t value, int bits) {
    // bits must be 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and 30.
    return (value << bits) | (value >> (32 - bits));
}

// The buffered block's bytes live in W[0..15] in input order; this stores byte i of the block.
void PutBlockByte(Sha1Context &context, unsigned index, uint8_t byte) {
    uint8_t bytes[4];
    std::memcpy(bytes, &context.W[index / 4], 4);
    bytes[index % 4] = byte;
    std::memcpy(&context.W[index / 4], bytes, 4);
}

} // namespace

uint32_t swapBytes32(uint32_t value) {
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

void sha1Reset(Sha1Context &context) {
    context.H = InitialWords;
    context.W.fill(0);
    context.ByteCount = 0;
    context.Fill = 0;
}

void sha1Block(Sha1Context &context) {
    auto &w = context.W;
    // The block was copied in as bytes; each word is read big-endian.
    for (int t = 0; t < 16; ++t) {
        uint8_t b[4];
        std::memcpy(b, &w[t], 4);
        w[t] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    }
    // Each new word is built from earlier ones in big-endian form, so the conversion above must be
    // finished first. That conversion overwrites W[0..15], so a filled block can be run only once.
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context.H[0], b = context.H[1], c = context.H[2], d = context.H[3], e = context.H[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context.H[0] += a;
    context.H[1] += b;
    context.H[2] += c;
    context.H[3] += d;
    context.H[4] += e;
    context.Fill = 0;
}

void sha1Feed(Sha1Context &context, const uint8_t *data, std::size_t count) {
    context.ByteCount += static_cast<uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        PutBlockByte(context, context.Fill, data[i]);
        if (++context.Fill == 64)
            sha1Block(context);
    }
}

void sha1Finish(Sha1Context &context) {
    // Widened before the multiplication: 536870912 bytes already make 4294967296 bits, one more
    // than 32 bits can hold.
    uint64_t bitLength = uint64_t(context.ByteCount) * 8;
    PutBlockByte(context, context.Fill++, 0x80);
    // The length takes the last 8 bytes of a block. 55 input bytes leave Fill at 56 after the 0x80
    // and fit in one block; 56 leave it at 57, so this block is filled with zeros and a second one
    // carries the length.
    if (context.Fill > 56) {
        while (context.Fill < 64)
            PutBlockByte(context, context.Fill++, 0);
        sha1Block(context);
    }
    while (context.Fill < 56)
        PutBlockByte(context, context.Fill++, 0);
    for (int i = 7; i >= 0; --i)
        PutBlockByte(context, context.Fill++, static_cast<uint8_t>(bitLength >> (8 * i)));
    sha1Block(context);
}

std::array<uint32_t, 5> sha1Digest(Sha1Context &context) {
    sha1Finish(context);
    std::array<uint32_t, 5> words = context.H;
    sha1Reset(context);
    return words;
}

AnsiString ControlCodeOf(const AnsiString &text) {
    std::size_t length = text.find('\0');
    if (length == AnsiString::npos)
        length = text.size();
    Sha1Context context;
    sha1Reset(context);
    sha1Feed(context, reinterpret_cast<const uint8_t *>(text.data()), length);
    static const char Hex[] = "0123456789ABCDEF";
    AnsiString code;
    for (uint32_t word : sha1Digest(context)) {
        AnsiString digits;
        // Stops after the highest non-zero digit: 0x00012345 yields only 12345, and a zero word
        // yields nothing.
        for (uint32_t v = word; v != 0; v >>= 4)
            digits.insert(digits.begin(), Hex[v & 0xF]);
        // Pads to 7 digits, not 8: 12345 becomes 0012345, while a word with 8 digits keeps them,
        // so the code is 35 to 40 characters long.
        while (digits.size() < 7)
            digits.insert(digits.begin(), '0');
        code += digits;
    }
    return code;
}
