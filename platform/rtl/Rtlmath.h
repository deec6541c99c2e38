// Checked floating-point and integer helpers: the math functions raise the platform's errors
// (EInvalidOp for a domain error, EZeroDivide for a pole, EOverflow for an overflow) instead of
// returning NaN or infinity, and the integer helpers raise EIntOverflow instead of wrapping.
#pragma once

#include "Rtltypes.h"

long double Ln(long double x); // x <= 0: EInvalidOp (0: EZeroDivide)
long double Log10(long double x);
long double Sqrt(long double x); // x < 0: EInvalidOp
long double Exp(long double x);  // overflow: EOverflow
long double Power(long double base, long double exponent);
long double ArcCos(long double x); // |x| > 1: EInvalidOp
long double ArcSin(long double x);
long double ArcTan(long double x);
long double Sin(long double x);
long double Cos(long double x);
// Rounded towards +inf / -inf into 32 bits; outside Integer: EInvalidOp.
Integer Ceil(long double x);
Integer Floor(long double x);
// Truncation and rounding (half to even) into 64 bits; outside Int64 or NaN: EInvalidOp.
Int64 Trunc(long double x);
Int64 Round(long double x);
// Raises EInvalidOp for NaN and EOverflow for an infinity (a result check after arithmetic).
long double CheckFloat(long double x);

// 32/64-bit arithmetic that raises EIntOverflow "Integer overflow".
Integer CheckedAdd(Integer a, Integer b);
Integer CheckedSub(Integer a, Integer b);
Integer CheckedMul(Integer a, Integer b);
Int64 CheckedAdd64(Int64 a, Int64 b);
Int64 CheckedSub64(Int64 a, Int64 b);
Int64 CheckedMul64(Int64 a, Int64 b);
// Integer division: EDivByZero "Division by zero" for 0, EIntOverflow for MinInt div -1.
Integer CheckedDiv(Integer a, Integer b);
Int64 CheckedDiv64(Int64 a, Int64 b);
