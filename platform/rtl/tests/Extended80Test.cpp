// The 10-byte extended form.
#include <gtest/gtest.h>

#include <cmath>

#include "Extended80.h"

TEST(Extended80, KnownBytesAndRoundTrips) {
    Byte b[10];
    ExtendedToBytes10(1.0L, b);
    // The low byte comes first: eight mantissa bytes whose top bit is the explicit leading 1, then
    // sign and exponent, 0x3FFF for 1.0.
    const Byte one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(std::vector<Byte>(b, b + 10), std::vector<Byte>(one, one + 10));
    ExtendedToBytes10(-2.0L, b);
    EXPECT_EQ(b[9], 0xC0);
    EXPECT_EQ(b[8], 0x00);
    // 1e-4940 is subnormal in this format, and 1e4000 would overflow a double on the way.
    for (long double v : {0.0L, 1.0L / 3.0L, -123456.789L, 1e-4940L, 1e4000L, 0.1L}) {
        ExtendedToBytes10(v, b);
        EXPECT_EQ(Bytes10ToExtended(b), v);
    }
    ExtendedToBytes10(INFINITY, b);
    EXPECT_TRUE(std::isinf(Bytes10ToExtended(b)));
    ExtendedToBytes10(NAN, b);
    EXPECT_TRUE(std::isnan(Bytes10ToExtended(b)));
}
