// CRC32 of the engine: the reflected CRC-32 table of 0xEDB88320 without any inversion, so the
// register starts at the caller's value and results chain. Eight bytes a step with eight tables.
#include <array>
#include <cstring>

#include "Mrvcompression.h"

namespace {

using TCRCTables = std::array<std::array<Cardinal, 256>, 8>;

constexpr TCRCTables MakeCRCTables() {
    TCRCTables t{};
    for (Cardinal i = 0; i < 256; i++) {
        Cardinal c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (Cardinal i = 0; i < 256; i++)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TCRCTables CRCTables = MakeCRCTables();

} // namespace

Cardinal CRC32(Cardinal initial, const void *buffer, Integer length) {
    if (buffer == nullptr || length <= 0)
        return initial;
    const auto *p = static_cast<const Byte *>(buffer);
    Cardinal crc = initial;
    const auto &t = CRCTables;
    while (length >= 8) {
        Cardinal lo = static_cast<Cardinal>(p[0]) | static_cast<Cardinal>(p[1]) << 8 |
                      static_cast<Cardinal>(p[2]) << 16 | static_cast<Cardinal>(p[3]) << 24;
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][lo >> 8 & 0xFF] ^ t[5][lo >> 16 & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}
