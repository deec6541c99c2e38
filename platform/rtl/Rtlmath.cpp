// Checked math: domain errors, poles and overflows raise the platform's errors.
#include "Rtlmath.h"

#include <cmath>

#include "Rtlexcept.h"

namespace {
// Being [[noreturn]], these helpers let a caller go straight on after its check without a dummy
// return.
[[noreturn]] void InvalidOp() {
    throw EInvalidOp(RtlTexts::SInvalidOp);
}
[[noreturn]] void Overflow() {
    throw EOverflow(RtlTexts::SOverflow);
}
[[noreturn]] void IntOverflow() {
    throw EIntOverflow(RtlTexts::SIntOverflow);
}

// Sorts a finished result: NaN becomes EInvalidOp, an infinity of either sign EOverflow. An
// infinite argument can end here too, as Ln of +infinity does.
long double Checked(long double result) {
    if (std::isnan(result))
        InvalidOp();
    if (std::isinf(result))
        Overflow();
    return result;
}
} // namespace

long double CheckFloat(long double x) {
    return Checked(x);
}

long double Ln(long double x) {
    if (std::isnan(x) || x < 0)
        InvalidOp();
    // Negative zero also lands here, since it is not below 0 but equals 0.
    if (x == 0)
        throw EZeroDivide(RtlTexts::SZeroDivide);
    return Checked(std::log(x));
}

long double Log10(long double x) {
    if (std::isnan(x) || x < 0)
        InvalidOp();
    if (x == 0)
        throw EZeroDivide(RtlTexts::SZeroDivide);
    return Checked(std::log10(x));
}

long double Sqrt(long double x) {
    if (std::isnan(x) || x < 0)
        InvalidOp();
    return Checked(std::sqrt(x));
}

long double Exp(long double x) {
    if (std::isnan(x))
        InvalidOp();
    // Only overflow raises; a result too small to represent comes back as 0.
    return Checked(std::exp(x));
}

long double Power(long double base, long double exponent) {
    // Tested before the call because pow(0, -1) gives infinity, which Checked would report as
    // EOverflow. Power(-8, 0.5) has no real result, so its NaN becomes EInvalidOp.
    if (base == 0 && exponent < 0)
        throw EZeroDivide(RtlTexts::SZeroDivide);
    return Checked(std::pow(base, exponent));
}

long double ArcCos(long double x) {
    // The negated range test also rejects NaN, for which both comparisons are false.
    if (!(x >= -1 && x <= 1))
        InvalidOp();
    return std::acos(x);
}

long double ArcSin(long double x) {
    if (!(x >= -1 && x <= 1))
        InvalidOp();
    return std::asin(x);
}

long double ArcTan(long double x) {
    // Infinities are allowed: the result is then plus or minus pi/2.
    if (std::isnan(x))
        InvalidOp();
    return std::atan(x);
}

long double Sin(long double x) {
    if (!std::isfinite(x))
        InvalidOp();
    return std::sin(x);
}

long double Cos(long double x) {
    if (!std::isfinite(x))
        InvalidOp();
    return std::cos(x);
}

Integer Ceil(long double x) {
    long double r = std::ceil(x);
    // The rounded value is tested, before a cast that would be undefined out of range.
    // Ceil(2147483647.5) raises, while Floor of the same value gives MaxInt.
    if (!(r >= MinInt && r <= MaxInt))
        InvalidOp();
    return static_cast<Integer>(r);
}

Integer Floor(long double x) {
    long double r = std::floor(x);
    if (!(r >= MinInt && r <= MaxInt))
        InvalidOp();
    return static_cast<Integer>(r);
}

Int64 Trunc(long double x) {
    long double r = std::trunc(x);
    // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        InvalidOp();
    return static_cast<Int64>(r);
}

Int64 Round(long double x) {
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
    // gives 4.
    long double r = std::nearbyint(x);
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        InvalidOp();
    return static_cast<Int64>(r);
}

Integer CheckedAdd(Integer a, Integer b) {
    Integer r;
    // The builtin reports whether the exact sum fits; testing after a plain signed addition would
    // be too late, as its overflow is undefined.
    if (__builtin_add_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Integer CheckedSub(Integer a, Integer b) {
    Integer r;
    if (__builtin_sub_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Integer CheckedMul(Integer a, Integer b) {
    Integer r;
    // 65536 * 32768 is 2147483648, one above MaxInt, and raises; -65536 * 32768 is exactly MinInt
    // and passes.
    if (__builtin_mul_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Int64 CheckedAdd64(Int64 a, Int64 b) {
    Int64 r;
    if (__builtin_add_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Int64 CheckedSub64(Int64 a, Int64 b) {
    Int64 r;
    if (__builtin_sub_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Int64 CheckedMul64(Int64 a, Int64 b) {
    Int64 r;
    if (__builtin_mul_overflow(a, b, &r))
        IntOverflow();
    return r;
}

Integer CheckedDiv(Integer a, Integer b) {
    if (b == 0)
        throw EDivByZero(RtlTexts::SDivByZero);
    // The one quotient that does not fit: 2147483648 is above MaxInt. Other results truncate
    // towards zero, so -7 / 2 gives -3.
    if (a == MinInt && b == -1)
        IntOverflow();
    return a / b;
}

Int64 CheckedDiv64(Int64 a, Int64 b) {
    if (b == 0)
        throw EDivByZero(RtlTexts::SDivByZero);
    if (a == INT64_MIN && b == -1)
        IntOverflow();
    return a / b;
}
