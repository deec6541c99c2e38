// Internal to the ciphers and hashes: 32-bit words read from and written to byte blocks in the
// little-endian order the algorithms use, through memcpy.
#pragma once

#include <bit>
#include <cstring>

#include "Rtltypes.h"

// The words are copied as they lie in memory, which is little-endian here.
static_assert(std::endian::native == std::endian::little, "the cipher words assume a little-endian machine");

inline Cardinal LoadLE32(const Byte *p) {
    Cardinal v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreLE32(Byte *p, Cardinal v) {
    std::memcpy(p, &v, 4);
}
