// The printout control code: SHA-1 (the published algorithm with its standard initial words and round
// constants, for inputs under 4 GiB) over a text's bytes, written as five upper-case hexadecimal words
// of at least 7 digits each.
#pragma once

#include <array>
#include <cstdint>

#include "Rtltypes.h"

struct Sha1Context {
    std::array<uint32_t, 5> H{};  // chaining words
    std::array<uint32_t, 80> W{}; // message schedule; W[0..15] hold the current block
    uint32_t ByteCount = 0;       // input bytes so far
    uint8_t Fill = 0;             // bytes in the current block (0..63)
};

uint32_t swapBytes32(uint32_t value);
void sha1Reset(Sha1Context &context);
void sha1Feed(Sha1Context &context, const uint8_t *data, std::size_t count);
void sha1Block(Sha1Context &context);
void sha1Finish(Sha1Context &context);
// Finishes, copies out the five words and resets the state for reuse.
std::array<uint32_t, 5> sha1Digest(Sha1Context &context);

// The control code of a text: its bytes up to the end or to a zero byte.
AnsiString ControlCodeOf(const AnsiString &text);
