// The 10-byte extended format, built from sign, exponent and mantissa so that it does not depend on
// the width of long double.
#include "Extended80.h"

#include <cmath>
#include <cstring>

// Packs a floating-point number into ten bytes and unpacks it again, working on its value through
// frexp and ldexp rather than on its memory layout. Bytes 0..7 hold the mantissa, low byte first,
// and bytes 8 and 9 the exponent with the sign on top.
void ExtendedToBytes10(long double value, Byte out[10]) {
    UInt64 mantissa = 0;
    unsigned exponent = 0;
    unsigned sign = std::signbit(value) ? 1 : 0;
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e;
        long double m = std::frexp(std::fabs(value), &e); // m in [0.5, 1)
        // 1.0 gives m = 0.5 and e = 1, so the exponent is 16383 and the mantissa 0.5 * 2^64 =
        // 2^63, the integer bit alone.
        int biased = e - 1 + 16383;
        if (biased <= 0) {
            // Denormal: shift the mantissa right; the integer bit is 0.
            m = std::ldexp(m, 64 + biased - 1);
            mantissa = static_cast<UInt64>(m);
            biased = 0;
        } else if (biased >= 0x7FFF) {
            biased = 0x7FFF;
            mantissa = 0x8000000000000000ull; // too large: infinity
        } else {
            mantissa = static_cast<UInt64>(std::ldexp(m, 64));
        }
        exponent = static_cast<unsigned>(biased);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<Byte>(mantissa >> (8 * i));
    unsigned top = (sign << 15) | exponent;
    out[8] = static_cast<Byte>(top & 0xFF);
    out[9] = static_cast<Byte>(top >> 8);
}

long double Bytes10ToExtended(const Byte in[10]) {
    UInt64 mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<UInt64>(in[i]) << (8 * i);
    unsigned top = in[8] | (static_cast<unsigned>(in[9]) << 8);
    bool negative = (top & 0x8000) != 0;
    int exponent = static_cast<int>(top & 0x7FFF);
    long double value;
    if (exponent == 0x7FFF) {
        // Shifting out the integer bit leaves the fraction, which is zero for infinity and nonzero
        // for NaN.
        value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
    } else if (exponent == 0) {
        // Exponent 0 scales like exponent 1, matching the shift done when writing denormals.
        value = std::ldexp(static_cast<long double>(mantissa), 1 - 16383 - 63);
    } else {
        value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}
