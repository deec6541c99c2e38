// Hexadecimal helpers shared by the cipher library's tests.
#pragma once

#include <string>

#include "Rtltypes.h"

// Turns hex literals into raw byte strings and bytes back into lowercase hex, so tests can compare
// readable text. Decoding takes whole digit pairs, so an odd last digit is dropped: "abc" gives
// one byte, AB.
inline std::string FromHex(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string ToHex(const void *data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const Byte *p = static_cast<const Byte *>(data);
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string ToHex(const std::string &s) {
    return ToHex(s.data(), s.size());
}
