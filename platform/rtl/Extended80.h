// The 10-byte x87 extended-precision number as stored in records: 64-bit mantissa with explicit
// integer bit, 15-bit exponent and sign, little-endian. Conversions go through long double, whatever
// its width on the machine.
#pragma once

#include "Rtltypes.h"

void ExtendedToBytes10(long double value, Byte out[10]);
long double Bytes10ToExtended(const Byte in[10]);
