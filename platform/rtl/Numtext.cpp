// Text and numbers: integer parsing and printing, floating-point text in the platform's formats
// with the separators of a format-settings record, and money text.
#include "Numtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Format.h"
#include "Rtlexcept.h"

namespace {

// Converts between text and integers, floats and Currency. Parsing rests on two workers,
// ParseInteger and ParseFloat, which report failure as false; the Try functions wrap them, and the
// Def and raising forms build on the Try functions. Printing a float goes through TDecimal:
// ToDecimal or FixedDecimal produces rounded digits and an exponent, then PlainText or
// ExponentText lays them out and CurrencyText adds the money pattern. Overloads without settings
// use the process-wide FormatSettings.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Parses an integer as the platform does; Max is the largest magnitude of a positive value, the
// negative side allows Max + 1. Hexadecimal accepts up to HexMax and wraps into the signed type.
bool ParseInteger(std::string_view s, UInt64 max, UInt64 hexMax, Int64 &value) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text, a lone sign and a bare prefix such as "$".
    if (i >= s.size())
        return false;
    UInt64 v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        UInt64 base = hex ? 16 : 10;
        UInt64 limit = hex ? hexMax : max + (negative ? 1 : 0);
        // Tests before multiplying, so v never overflows. For 32 bits, "2147483648" reaches v =
        // 214748364 with digit 8: (2147483647 - 8) / 10 is 214748363, so it is refused. With a
        // minus the limit is one higher, the quotient is 214748364 and it passes.
        if (v > (limit - digit) / base)
            return false;
        v = v * base + digit;
    }
    if (hex) {
        // Hex text is a bit pattern of the target width: $FFFFFFFF is -1 for 32 bits.
        Int64 signedValue = (hexMax == 0xFFFFFFFFull)
                                ? static_cast<Int64>(static_cast<Integer>(static_cast<Cardinal>(v)))
                                : static_cast<Int64>(v);
        // The sign applies after the bit pattern is read, so "-$FFFFFFFF" is 1 for 32 bits.
        // Negating as unsigned avoids signed overflow.
        value = negative ? static_cast<Int64>(0ull - static_cast<UInt64>(signedValue)) : signedValue;
        return true;
    }
    // A magnitude of 2^63 is possible only with a minus, and the unsigned negation turns it into
    // the lowest Int64.
    value = negative ? static_cast<Int64>(0ull - v) : static_cast<Int64>(v);
    return true;
}

// The offending text goes in as an argument, not as part of the pattern, so a '%' typed by a user
// is copied and not read as a specifier.
AnsiString QuoteArg(std::string_view pattern, std::string_view text) {
    return Format(pattern, {text});
}

// The decimal digits of |value| rounded to Precision significant digits: Digits holds them (no
// trailing zeros stripped) and the value is 0.Digits x 10^Exponent. Zero gives "0" and exponent 0.
struct TDecimal {
    // ToDecimal writes at most 18 digits and FixedDecimal stops at 23. The array is not meant to
    // be read as a C string; Count gives the length.
    char Digits[24] = {};
    // FixedDecimal returns 0 here as its signal that the number does not fit the precision.
    int Count = 0;
    int Exponent = 0;
    bool Negative = false;
};

// Lets snprintf do the rounding, then picks the digits out of its exponent form. 1234.5 with
// precision 6 prints as "1.23450e+03" and yields digits "123450" and exponent 4. The value must be
// finite, because "inf" or "nan" holds no digits; FloatToStrF filters those out first.
TDecimal ToDecimal(long double value, int precision) {
    TDecimal d;
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    d.Negative = std::signbit(value) && value != 0;
    long double a = std::fabs(value);
    // Zero leaves early with its sign dropped, so negative zero prints as "0".
    if (a == 0) {
        d.Digits[0] = '0';
        d.Count = 1;
        d.Exponent = 0;
        d.Negative = false;
        return d;
    }
    char buf[64];
    // One digit stands before the point, hence precision - 1 after it. A carry is handled here
    // too: 9.99 with precision 2 becomes "1.0e+01", giving digits "10" and exponent 2.
    std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, a);
    // buf: d.ddddde[+-]xx
    const char *p = buf;
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.Digits[n++] = *p;
    d.Count = n;
    int exp10 = 0;
    if (*p == 'e')
        exp10 = std::atoi(p + 1);
    // The stored form is 0.Digits, with the point one place further left than in printf's d.ddd.
    d.Exponent = exp10 + 1;
    return d;
}

// The exponent needs no change because the digits stand after the point: "1000" with exponent 4
// becomes "1" with exponent 4, and PlainText puts the zeros back. One digit is kept so that zero
// still has text.
void StripTrailingZeros(TDecimal &d) {
    while (d.Count > 1 && d.Digits[d.Count - 1] == '0')
        --d.Count;
}

AnsiString SpecialText(long double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Exponent form: d[.ddd]E<sign><exp>; MinExpDigits pads the exponent; ForcePlus prints '+'.
AnsiString ExponentText(const TDecimal &d, char decimalSeparator, int minExpDigits, bool forcePlus) {
    AnsiString out;
    if (d.Negative)
        out += '-';
    out += d.Digits[0];
    if (d.Count > 1) {
        out += decimalSeparator;
        out.append(d.Digits + 1, d.Count - 1);
    }
    out += 'E';
    // Undoes the shift of the 0.Digits form. Zero is stored with exponent 0 and would otherwise
    // print as "0E-1".
    int e = d.Digits[0] == '0' ? 0 : d.Exponent - 1;
    if (e < 0)
        out += '-';
    else if (forcePlus)
        out += '+';
    AnsiString digits = std::to_string(e < 0 ? -e : e);
    while (static_cast<int>(digits.size()) < minExpDigits)
        digits.insert(digits.begin(), '0');
    out += digits;
    return out;
}

// Fixed form of the digits with exactly Decimals decimals (-1: as many as the digits have).
AnsiString PlainText(const TDecimal &d, int decimals, char decimalSeparator, char thousandSeparator) {
    AnsiString intPart;
    AnsiString fracPart;
    // Value below 1: 0.05 is "5" with exponent -1, so one zero goes before the digits.
    if (d.Exponent <= 0) {
        intPart = "0";
        fracPart.assign(static_cast<std::size_t>(-d.Exponent), '0');
        // Value with no fraction: "1" with exponent 4 is filled up with three zeros to "1000".
        fracPart.append(d.Digits, d.Count);
    } else if (d.Exponent >= d.Count) {
        intPart.assign(d.Digits, d.Count);
        intPart.append(static_cast<std::size_t>(d.Exponent - d.Count), '0');
    } else {
        // The point falls inside the digits: "12345" with exponent 4 splits into "1234" and "5".
        intPart.assign(d.Digits, d.Exponent);
        fracPart.assign(d.Digits + d.Exponent, d.Count - d.Exponent);
    }
    if (decimals >= 0) {
        // This cuts and does not round, so the digits must already be rounded to this many places,
        // as FixedDecimal does.
        if (static_cast<int>(fracPart.size()) > decimals)
            fracPart.resize(decimals);
        else
            fracPart.append(decimals - fracPart.size(), '0');
    }
    if (thousandSeparator != 0 && intPart.size() > 3) {
        AnsiString grouped;
        // Length of the short first group. For "1234567" it is 1, so separators go before
        // positions 1 and 4; for six digits it is 0, and the i != 0 test prevents a separator at
        // the front.
        int lead = static_cast<int>(intPart.size() % 3);
        for (std::size_t i = 0; i < intPart.size(); ++i) {
            if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0)
                grouped += thousandSeparator;
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    AnsiString out;
    bool allZero = true;
    for (char c : intPart + fracPart)
        if (c >= '1' && c <= '9')
            allZero = false;
    // The sign depends on the digits left after rounding, so -0.001 with two decimals prints as
    // zero without a minus.
    if (d.Negative && !allZero)
        out += '-';
    out += intPart;
    if (!fracPart.empty()) {
        out += decimalSeparator;
        out += fracPart;
    }
    return out;
}

// Rounds |value| to Decimals places and returns its digits, provided the integer digits fit in
// Precision; otherwise Count is 0.
TDecimal FixedDecimal(long double value, int precision, int decimals) {
    if (precision > 18)
        precision = 18;
    TDecimal d = ToDecimal(value, precision);
    if (d.Exponent > precision)
        return TDecimal{}; // too many integer digits
    // Number of significant digits the requested decimals would need. If precision runs out first,
    // its digits are the answer and PlainText pads with zeros: 12.345 with precision 3 and two
    // decimals gives "123", printed as 12,30.
    int keep = d.Exponent + decimals;
    if (keep >= precision)
        return d;
    // Round at the decimal place with the C library (exact binary value, ties to even).
    char buf[96];
    // Prints from the original value and not from d, which avoids rounding twice. At most 18
    // integer digits remain after the check above, and FloatToStrF caps decimals at 18, so the
    // text fits the buffer.
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, std::fabs(value));
    TDecimal r;
    r.Negative = d.Negative;
    const char *p = buf;
    int intDigits = 0;
    bool seenPoint = false;
    bool leading = true;
    int leadingFracZeros = 0;
    for (; *p; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        // Leading zeros are not digits of the result, but those after the point must be counted to
        // place it: "0.05" gives "5", one zero and exponent -1.
        if (leading && *p == '0') {
            if (seenPoint)
                ++leadingFracZeros;
            continue;
        }
        leading = false;
        r.Digits[r.Count++] = *p;
        if (!seenPoint)
            ++intDigits;
        if (r.Count >= 23)
            break;
    }
    // Everything rounded away, as for 0.001 with two decimals. Count must not stay 0, since that
    // would mean the number does not fit.
    if (r.Count == 0) {
        r.Digits[0] = '0';
        r.Count = 1;
        r.Exponent = 0;
        return r;
    }
    r.Exponent = intDigits > 0 ? intDigits : -leadingFracZeros;
    return r;
}

// Expects the number without a sign, because the patterns put the minus or brackets in different
// places. Values outside the listed cases use the default branch, which serves pattern 3 for
// positive amounts and 15 for negative ones.
AnsiString CurrencyText(const AnsiString &number, bool negative, const TFormatSettings &fs) {
    const AnsiString &c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 0:
            return c + number;
        case 1:
            return number + c;
        case 2:
            return c + " " + number;
        default:
            return number + " " + c;
        }
    }
    switch (fs.NegCurrFormat) {
    case 0:
        return "(" + c + number + ")";
    case 1:
        return "-" + c + number;
    case 2:
        return c + "-" + number;
    case 3:
        return c + number + "-";
    case 4:
        return "(" + number + c + ")";
    case 5:
        return "-" + number + c;
    case 6:
        return number + "-" + c;
    case 7:
        return number + c + "-";
    case 8:
        return "-" + number + " " + c;
    case 9:
        return "-" + c + " " + number;
    case 10:
        return number + " " + c + "-";
    case 11:
        return c + " " + number + "-";
    case 12:
        return c + " -" + number;
    case 13:
        return number + "- " + c;
    case 14:
        return "(" + c + " " + number + ")";
    default:
        return "(" + number + " " + c + ")";
    }
}

// Reads a float with the given decimal separator into a '.'-form buffer for from_chars.
bool ParseFloat(std::string_view s, char decimalSeparator, long double &value) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    s = s.substr(b, e - b);
    if (s.empty() || s.size() > 400)
        return false;
    std::string buf;
    buf.reserve(s.size());
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') {
        // A leading plus is dropped because from_chars does not accept one; the exponent may keep
        // its plus.
        if (s[i] == '-')
            buf += '-';
        ++i;
    }
    int mantissaDigits = 0;
    int intDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        buf += s[i++];
        ++mantissaDigits;
        ++intDigits;
    }
    if (i < s.size() && s[i] == decimalSeparator) {
        buf += '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            buf += s[i++];
            ++mantissaDigits;
        }
    }
    // Digits on one side of the separator are enough, so ",5" passes while a lone separator fails.
    if (mantissaDigits == 0)
        return false;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        buf += 'e';
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negExp = s[i] == '-';
            buf += s[i++];
        }
        int expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Stops growing after six digits, so a very long exponent cannot overflow; only its
            // sign and rough size matter below.
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i] - '0');
            buf += s[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
        if (negExp)
            exponent = -exponent;
    }
    if (i != s.size())
        return false;
    long double v = 0;
    auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        if (intDigits + exponent < 0) {
            value = 0;
            return true;
        }
        return false;
    }
    if (ec != std::errc() || ptr != buf.data() + buf.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

AnsiString IntToStr(Integer value) {
    return std::to_string(value);
}
AnsiString IntToStr(Int64 value) {
    return std::to_string(value);
}
AnsiString UIntToStr(UInt64 value) {
    return std::to_string(value);
}

// Parses into a 64-bit local first and narrows after success, so value stays unchanged on failure.
// Decimal text is held to the signed range, while hex may use all 32 bits.
bool TryStrToInt(std::string_view s, Integer &value) {
    Int64 v;
    if (!ParseInteger(s, 0x7FFFFFFFull, 0xFFFFFFFFull, v))
        return false;
    value = static_cast<Integer>(v);
    return true;
}

Integer StrToInt(std::string_view s) {
    Integer v;
    if (!TryStrToInt(s, v))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidInteger, s));
    return v;
}

// The default covers each kind of failure alike: empty text, stray characters and numbers out of
// range.
Integer StrToIntDef(std::string_view s, Integer defaultValue) {
    Integer v;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view s, Int64 &value) {
    // The all-ones hexMax differs from the 32-bit mask and so selects the 64-bit reading of hex
    // text, where sixteen F digits mean -1.
    return ParseInteger(s, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, value);
}

Int64 StrToInt64(std::string_view s) {
    Int64 v;
    if (!TryStrToInt64(s, v))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidInteger, s));
    return v;
}

Int64 StrToInt64Def(std::string_view s, Int64 defaultValue) {
    Int64 v;
    return TryStrToInt64(s, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view s, long double &value, const TFormatSettings &settings) {
    return ParseFloat(s, settings.DecimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, double &value, const TFormatSettings &settings) {
    return TryStrToFloat(s, value, settings.DecimalSeparator);
}

bool TryStrToFloat(std::string_view s, double &value) {
    return TryStrToFloat(s, value, FormatSettings);
}

bool TryStrToFloat(std::string_view s, double &value, char decimalSeparator) {
    long double v;
    if (!ParseFloat(s, decimalSeparator, v))
        return false;
    // Checked before narrowing, because converting a long double beyond the range of double is
    // undefined in C++.
    if (std::fabs(v) > static_cast<long double>(std::numeric_limits<double>::max()))
        return false;
    value = static_cast<double>(v);
    return true;
}

double StrToFloat(std::string_view s) {
    return StrToFloat(s, FormatSettings);
}

double StrToFloat(std::string_view s, const TFormatSettings &settings) {
    double v;
    if (!TryStrToFloat(s, v, settings))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidFloat, s));
    return v;
}

// Keeps the long double result, so numbers beyond the range of double that StrToFloat refuses can
// pass here.
long double StrToFloatExt(std::string_view s, const TFormatSettings &settings) {
    long double v;
    if (!TryStrToFloat(s, v, settings))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidFloat, s));
    return v;
}

AnsiString FloatToStr(long double value) {
    return FloatToStr(value, FormatSettings);
}

AnsiString FloatToStr(long double value, const TFormatSettings &settings) {
    // Fifteen digits hide binary noise: 0.1 + 0.2 in double prints as 0,3 with the Hungarian
    // settings.
    return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

AnsiString FloatToStrF(long double value, TFloatFormat format, Integer precision, Integer digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings);
}

// The meaning of digits depends on the format: minimum exponent digits for ffGeneral and
// ffExponent, decimal places for ffFixed, ffNumber and ffCurrency. Precision is the number of
// significant digits, held to 1 to 18, the range ToDecimal supports.
AnsiString FloatToStrF(long double value, TFloatFormat format, Integer precision, Integer digits,
                       const TFormatSettings &settings) {
    if (!std::isfinite(value))
        return SpecialText(value);
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    if (digits < 0)
        digits = 0;
    const char ds = settings.DecimalSeparator;
    switch (format) {
    case ffGeneral: {
        TDecimal d = ToDecimal(value, precision);
        StripTrailingZeros(d);
        if (d.Digits[0] == '0')
            return "0";
        // Chooses the shorter style by size. 0.0001 has exponent -3 and stays plain, while 0.00001
        // has -4 and becomes "1E-5". At precision 15, 1e15 has exponent 16 and prints as "1E15".
        if (d.Exponent > precision || d.Exponent < -3)
            return ExponentText(d, ds, digits, false);
        return PlainText(d, -1, ds, 0);
    }
    case ffExponent: {
        TDecimal d = ToDecimal(value, precision);
        if (digits > 4)
            digits = 4;
        return ExponentText(d, ds, digits, true);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        if (digits > 18)
            digits = 18;
        TDecimal d = FixedDecimal(value, precision, digits);
        // For example 1e20 with ffFixed gives "1E+20". This applies to money as well, which then
        // carries no currency sign.
        if (d.Count == 0) {
            // More integer digits than the precision: general exponent form, as the platform does.
            TDecimal g = ToDecimal(value, precision);
            StripTrailingZeros(g);
            return ExponentText(g, ds, 0, true);
        }
        if (format == ffFixed)
            return PlainText(d, digits, ds, 0);
        if (format == ffNumber)
            return PlainText(d, digits, ds, settings.ThousandSeparator);
        // The sign is taken off before layout so that CurrencyText can place it. The zero test
        // repeats the rule of PlainText, which no longer sees the sign: -0.001 must not come out
        // as "-0,00 Ft".
        bool negative = d.Negative;
        d.Negative = false;
        AnsiString number = PlainText(d, digits, ds, settings.ThousandSeparator);
        bool zero = number.find_first_of("123456789") == AnsiString::npos;
        return CurrencyText(number, negative && !zero, settings);
    }
    }
    return "0";
}

AnsiString CurrToStr(Currency value) {
    return CurrToStr(value, FormatSettings);
}

// Works on the stored ten-thousandths in integers, so no digit is lost to floating point. Negating
// as unsigned also covers the lowest Int64. There is no grouping or currency sign.
AnsiString CurrToStr(Currency value, const TFormatSettings &settings) {
    UInt64 magnitude =
        value.Value < 0 ? 0ull - static_cast<UInt64>(value.Value) : static_cast<UInt64>(value.Value);
    UInt64 whole = magnitude / 10000;
    unsigned frac = static_cast<unsigned>(magnitude % 10000);
    AnsiString out = value.Value < 0 ? "-" : "";
    out += std::to_string(whole);
    if (frac != 0) {
        char digits[5];
        // The leading zeros carry place value: a remainder of 50 becomes "0050" and, once trimmed,
        // ",005".
        std::snprintf(digits, sizeof digits, "%04u", frac);
        int n = 4;
        // Needs no lower bound because frac is not zero, so some digit stops the loop.
        while (digits[n - 1] == '0')
            --n;
        out += settings.DecimalSeparator;
        out.append(digits, n);
    }
    return out;
}

// Text with more than four decimals is accepted and rounded by TryFloatToCurr.
bool TryStrToCurr(std::string_view s, Currency &value, const TFormatSettings &settings) {
    long double v;
    if (!ParseFloat(s, settings.DecimalSeparator, v))
        return false;
    return TryFloatToCurr(v, value);
}

bool TryStrToCurr(std::string_view s, Currency &value) {
    return TryStrToCurr(s, value, FormatSettings);
}

Currency StrToCurr(std::string_view s) {
    return StrToCurr(s, FormatSettings);
}

Currency StrToCurr(std::string_view s, const TFormatSettings &settings) {
    Currency c;
    if (!TryStrToCurr(s, c, settings))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidFloat, s));
    return c;
}

bool TryFloatToCurr(long double value, Currency &result) {
    // NaN needs its own test, since it compares false with both limits and would reach the integer
    // cast. Infinities fail the limit test.
    if (std::isnan(value))
        return false;
    long double scaled = value * 10000.0L;
    constexpr long double Limit = 9223372036854775807.0L;
    if (scaled > Limit || scaled < -Limit)
        return false;
    // Currency keeps four decimals, so 0.03125 scales to 312.5, rounds to the even 312 and is
    // stored as 0.0312.
    long double rounded = std::nearbyint(scaled); // ties to even in the default rounding mode
    if (rounded > Limit || rounded < -Limit)
        return false;
    result.Value = static_cast<Int64>(rounded);
    return true;
}

Currency FloatToCurr(long double value) {
    Currency c;
    // The message shows the value through FloatToStr, thus with the process-wide separators and at
    // most 15 digits.
    if (!TryFloatToCurr(value, c))
        throw EConvertError(QuoteArg(RtlTexts::SInvalidCurrency, FloatToStr(value)));
    return c;
}
