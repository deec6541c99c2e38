// Text and numbers: integers, floating point (with the decimal separator of the format settings or
// one given per call), money (Currency, four decimals) and float-to-text in the platform's formats.
#pragma once

#include <string_view>

#include "Formatsettings.h"
#include "Rtltypes.h"

AnsiString IntToStr(Integer value);
AnsiString IntToStr(Int64 value);
AnsiString UIntToStr(UInt64 value);

// Optional blanks, an optional sign, then decimal digits or hexadecimal after '$' or "0x"; nothing
// else ("12abc", "", "1 2" fail). Out of range fails. The plain forms raise EConvertError with
// "'<text>' is not a valid integer value".
bool TryStrToInt(std::string_view s, Integer &value);
Integer StrToInt(std::string_view s);
Integer StrToIntDef(std::string_view s, Integer defaultValue);
bool TryStrToInt64(std::string_view s, Int64 &value);
Int64 StrToInt64(std::string_view s);
Int64 StrToInt64Def(std::string_view s, Int64 defaultValue);

// Blanks around the number are allowed; the decimal separator is the record's (only that one);
// an exponent "E+12" is allowed; no thousand separators, no "inf"/"nan". Overflow fails.
bool TryStrToFloat(std::string_view s, long double &value, const TFormatSettings &settings);
bool TryStrToFloat(std::string_view s, double &value, const TFormatSettings &settings);
bool TryStrToFloat(std::string_view s, double &value);
// Same with an explicit decimal separator.
bool TryStrToFloat(std::string_view s, double &value, char decimalSeparator);
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings &settings);
long double StrToFloatExt(std::string_view s, const TFormatSettings &settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// General format, 15 significant digits, trailing zeros dropped: fixed notation when the value has
// at most 15 integer digits and is at least 0.0001 in size ("1234", "0,0001", "-2,5"), otherwise
// exponent notation without '+' or leading exponent zeros ("1E20", "1,5E-5"). NaN and the
// infinities print "NAN", "INF", "-INF"; zero (also negative zero) prints "0".
AnsiString FloatToStr(long double value);
AnsiString FloatToStr(long double value, const TFormatSettings &settings);
// ffExponent "d,dddE+dd" (Precision significant digits, at least Digits exponent digits); ffFixed
// and ffNumber Digits decimals (ffNumber with thousand separators); ffCurrency by the money format.
AnsiString FloatToStrF(long double value, TFloatFormat format, Integer precision, Integer digits);
AnsiString FloatToStrF(long double value, TFloatFormat format, Integer precision, Integer digits,
                       const TFormatSettings &settings);

// Money: at most four decimals, no currency sign, the record's decimal separator. The range is
// symmetric: the most negative Int64 is not a valid amount.
inline constexpr Int64 MaxCurrencyScaled = 9223372036854775807LL;
inline constexpr Int64 MinCurrencyScaled = -9223372036854775807LL;
AnsiString CurrToStr(Currency value);
AnsiString CurrToStr(Currency value, const TFormatSettings &settings);
bool TryStrToCurr(std::string_view s, Currency &value, const TFormatSettings &settings);
bool TryStrToCurr(std::string_view s, Currency &value);
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings &settings);
// Rounds half to even to four decimals. Outside the Currency range, or NaN, the Try form answers
// false and FloatToCurr raises EConvertError "'<value>' is not a valid currency value".
bool TryFloatToCurr(long double value, Currency &result);
Currency FloatToCurr(long double value);
inline double CurrToFloat(Currency value) {
    return value.ToDouble();
}
