// Decimal rounding under explicit rules, with a relative error bound around halfway points.
#include "Mrvdecimalrounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Classes.h"
#include "Extended80.h"
#include "Rtlexcept.h"

namespace {

constexpr long double Two63 = 9223372036854775808.0L;

// x rounded to the nearest integer, ties to even; false when x has no 64-bit integer form.
bool RoundToInt64(long double x, long double &result) {
    if (!(std::fabs(x) < Two63))
        return false;
    result = static_cast<long double>(static_cast<Int64>(std::nearbyint(x)));
    return true;
}

} // namespace

long double DecimalRound(long double value, Integer digits, double maxRelErr, tDecimalRoundingCtrl ctrl) {
    if (IsNAN(value) || ctrl == drNone)
        return value;
    // m = 10^|digits| by repeated multiplication; past 10^4932 it is infinite, so the loop stops
    // there instead of running up to 2^31 times (and -digits never overflows).
    constexpr Int64 InfinitePower = 5000;
    long double m = 1;
    for (Int64 i = 0, n = std::min<Int64>(digits < 0 ? -Int64(digits) : digits, InfinitePower); i < n; ++i)
        m *= 10;
    const long double err = std::fabs(static_cast<long double>(maxRelErr) * value);
    const long double s = digits >= 0 ? value * m : value / m;
    const long double d = digits >= 0 ? err * m : err / m;
    const long double as = std::fabs(s);
    long double x = 0;
    switch (ctrl) {
    case drHalfEven:
        x = s - d;
        break;
    case drHalfPos:
        x = s + d;
        break;
    case drHalfNeg:
        x = s - d;
        break;
    case drHalfDown:
        x = as - d;
        break;
    case drHalfUp:
        x = as + d;
        break;
    case drRndNeg:
        x = s + (d - 0.5L);
        break;
    case drRndPos:
        x = s - (d - 0.5L);
        break;
    case drRndDown:
        x = as + (d - 0.5L);
        break;
    case drRndUp:
        x = as - (d - 0.5L);
        break;
    default:
        x = s;
        break;
    }
    // Scaled values beyond 2^63 have no fraction digits left to round.
    long double i = 0;
    if (!RoundToInt64(x, i))
        return value;
    if (ctrl == drHalfEven && std::fmod(i, 2.0L) != 0 && !RoundToInt64(s + d, i))
        return value;
    // Rounding to an infinite power of ten leaves nothing: 0, not 0 * infinity.
    long double result = digits >= 0 ? i / m : (i == 0 ? 0.0L : i * m);
    if ((ctrl == drHalfDown || ctrl == drHalfUp || ctrl == drRndDown || ctrl == drRndUp) && !(value >= 0))
        result = -result;
    return result;
}

float DecimalRoundSgl(float value, Integer digits, tDecimalRoundingCtrl ctrl) {
    return static_cast<float>(DecimalRound(value, digits, SglEps, ctrl));
}

double DecimalRoundDbl(double value, Integer digits, tDecimalRoundingCtrl ctrl) {
    return static_cast<double>(DecimalRound(value, digits, DblEps, ctrl));
}

long double DecimalRoundExt(long double value, Integer digits, tDecimalRoundingCtrl ctrl) {
    return DecimalRound(value, digits, ExtEps, ctrl);
}

bool IsNAN(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

bool IsNAN(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool IsNAN(long double value) {
    Byte bytes[10];
    ExtendedToBytes10(value, bytes);
    std::uint64_t significand;
    std::uint16_t exponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&exponent, bytes + 8, 2);
    return (exponent & 0x7FFF) == 0x7FFF && significand != 0;
}

void CalcEpsValues(float &sgl, double &dbl, long double &ext) {
    // volatile keeps the sums in the precision of their type.
    volatile float f = 1;
    while (static_cast<float>(1.0f + f / 2) != 1.0f)
        f = f / 2;
    sgl = f;
    volatile double d = 1;
    while (static_cast<double>(1.0 + d / 2) != 1.0)
        d = d / 2;
    dbl = d;
    volatile long double e = 1;
    while (static_cast<long double>(1.0L + e / 2) != 1.0L)
        e = e / 2;
    ext = e;
}

Word GetX87CW() {
    return 0x1372;
}

bool IsFpuCwOkForRounding() {
    return (GetX87CW() & 0xF20) == 0x320;
}

void LoadDecimalRoundingCtrlAbbrs(TStringList *list) {
    if (!list)
        throw EAssertionFailed("Assertion failure");
    list->Clear();
    for (std::size_t rule = 0; rule < DecimalRoundingCtrlStrs.size(); ++rule)
        // The rule rides in the object slot as a small number, as the list's callers expect.
        list->AddObject(AnsiString(DecimalRoundingCtrlStrs[rule].Abbr),
                        reinterpret_cast<TObject *>(static_cast<std::uintptr_t>(rule)));
}
