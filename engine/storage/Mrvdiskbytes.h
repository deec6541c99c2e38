// Little-endian field access for the on-disk structures of the database file (headers, page headers,
// internal-file entries). Every read and write goes through memcpy, never through a cast.
#pragma once

#include <cstdint>
#include <cstring>

#include "Rtltypes.h"

// Bytes are combined by shifts, so the result does not depend on the host's byte order or on the
// alignment of p: the bytes 34 12 read as 0x1234.
inline Word DiskGetU16(const void *p) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    return static_cast<Word>(b[0] | (b[1] << 8));
}
inline void DiskSetU16(void *p, Word v) {
    auto *b = static_cast<std::uint8_t *>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline Cardinal DiskGetU32(const void *p) {
    const auto *b = static_cast<const std::uint8_t *>(p);
    // The casts come before the shifts: b[3] << 24 on a promoted int would run into the sign bit
    // for bytes of 0x80 and above.
    return static_cast<Cardinal>(b[0]) | (static_cast<Cardinal>(b[1]) << 8) |
           (static_cast<Cardinal>(b[2]) << 16) | (static_cast<Cardinal>(b[3]) << 24);
}
inline void DiskSetU32(void *p, Cardinal v) {
    auto *b = static_cast<std::uint8_t *>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Signed values share the unsigned byte layout, so the bytes FF FF FF FF read as -1.
inline Integer DiskGetI32(const void *p) {
    return static_cast<Integer>(DiskGetU32(p));
}
inline void DiskSetI32(void *p, Integer v) {
    DiskSetU32(p, static_cast<Cardinal>(v));
}
inline double DiskGetDouble(const void *p) {
    std::uint64_t bits = 0;
    const auto *b = static_cast<const std::uint8_t *>(p);
    // Runs from the highest byte down, the mirror of DiskSetDouble, so the bit pattern survives
    // unchanged.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void DiskSetDouble(void *p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    auto *b = static_cast<std::uint8_t *>(p);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
