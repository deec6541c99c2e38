// Decimal rounding of binary floating-point values under ten explicit rules. A value within a
// relative error bound of a halfway point counts as lying on it, so 2.675 rounds up to 2.68 under
// HalfUp although the double lies just below 2.675.
#pragma once

#include <array>
#include <string_view>

#include "Rtltypes.h"

class TStringList;

enum tDecimalRoundingCtrl : Byte {
    drNone,
    drHalfEven,
    drHalfPos,
    drHalfNeg,
    drHalfDown,
    drHalfUp,
    drRndNeg,
    drRndPos,
    drRndDown,
    drRndUp,
};

struct TDecimalRoundingCtrlStr {
    std::string_view Abbr;        // at most 8 characters
    std::string_view Description; // at most 60 characters
};

inline constexpr std::array<TDecimalRoundingCtrlStr, 10> DecimalRoundingCtrlStrs = {{
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even whole number (a.k.a Bankers) "},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor) "},
    {"RndPos", "Round toward positive. (a.k.a. Ceil ) "},
    {"RndDown", "Round toward zero. (a.k.a. Trunc) "},
    {"RndUp", "Round away from zero."},
}};

// Relative error bounds of the three precisions.
constexpr double SglEps = 2.942979335765625e-7;
constexpr double DblEps = 5.481726184209375e-16;
constexpr double ExtEps = 2.676624113359375e-19;

// value rounded to digits decimal fraction digits (negative: tens, hundreds, ...). NaN, infinities,
// drNone and values too large to have fraction digits (scaled above 2^63) come back unchanged.
long double DecimalRound(long double value, Integer digits, double maxRelErr, tDecimalRoundingCtrl ctrl);
float DecimalRoundSgl(float value, Integer digits, tDecimalRoundingCtrl ctrl = drHalfEven);
double DecimalRoundDbl(double value, Integer digits, tDecimalRoundingCtrl ctrl = drHalfEven);
long double DecimalRoundExt(long double value, Integer digits, tDecimalRoundingCtrl ctrl = drHalfEven);

// True when the exponent bits are all ones (infinities count too).
bool IsNAN(float value);
bool IsNAN(double value);
bool IsNAN(long double value);

// The smallest power of two e for which 1 + e/2 still rounds to 1, per precision.
void CalcEpsValues(float &sgl, double &dbl, long double &ext);
// The x87 control word is not read on this platform: the fixed word of extended precision,
// round-to-nearest and masked exceptions that the program runs with (0x1372).
Word GetX87CW();
// True when the control word selects extended precision, round-to-nearest and a masked precision
// exception.
bool IsFpuCwOkForRounding();
// Clears the list and adds the ten abbreviations, each with its rule as the item's object.
void LoadDecimalRoundingCtrlAbbrs(TStringList *list);
