// Run-time support routines with the engine's error codes and conventions.
#include "Mrvd4routines.h"

#include <cmath>
#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Datetime.h"
#include "Format.h"
#include "Mrvexcept.h"
#include "Numtext.h"

// Global word lists for reading and writing booleans. The first entry is the one BoolToStr writes;
// later entries are only accepted on input.
std::vector<AnsiString> TrueBoolStrs;
std::vector<AnsiString> FalseBoolStrs;

namespace {

// Called before each use and not once at start, so a list that was emptied gets its default back.
// BoolToStr depends on this, since front() on an empty vector is undefined.
void VerifyBoolStrArray() {
    if (TrueBoolStrs.empty())
        TrueBoolStrs = {"True"};
    if (FalseBoolStrs.empty())
        FalseBoolStrs = {"False"};
}

} // namespace

// Checks the number of indices before the lookup: two indices for a one-dimensional array raise
// 10435 with DimCount = 1 and IndexCount = 2.
Variant Mrvd4routines::VarArrayGet(const Variant &array, std::span<const Integer> indices) {
    if (!VarIsArray(array))
        throw EMRVException(10433, "Not a variant array");
    const Integer dimCount = VarArrayDimCount(array);
    const Integer indexCount = static_cast<Integer>(indices.size());
    const char *boundsText = "Invalid variant array bounds. DimCount = %d, IndexCount = %d";
    if (dimCount != indexCount)
        throw EMRVException(10435, boundsText, dimCount, indexCount);
    try {
        return ::VarArrayGet(array, indices);
    } catch (const Exception &) {
        // The counts matched, so the failure lies elsewhere and -1 stands in for both. The mask
        // removes the array flag, leaving the element type that selects the code.
        const bool ofVariants = (VarType(array) & varTypeMask) == varVariant;
        throw EMRVException(ofVariants ? 10436 : 10438, boundsText, -1, -1);
    }
}

bool Mrvd4routines::TryFloatToCurr(long double value, Currency &result) {
    // Currency is kept as a whole number of ten-thousandths. 0.03125 becomes 312.5, which rounds
    // to the even 312, that is 0.0312.
    const long double scaled = value * 10000.0L;
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // check must come before the cast to Int64, which is undefined for values out of range. On
    // failure result stays untouched.
    if (!(scaled >= -9223372036854775807.0L && scaled <= 9223372036854775807.0L))
        return false;
    // nearbyint rounds half to even in the default rounding mode.
    result = Currency::FromScaled(static_cast<Int64>(std::nearbyint(scaled)));
    return true;
}

Currency Mrvd4routines::FloatToCurr(long double value) {
    Currency result;
    if (!Mrvd4routines::TryFloatToCurr(value, result))
        throw EMRVException(10439, "'%s' is not a valid currency value", FloatToStr(value));
    return result;
}

TDateTime Mrvd4routines::EncodeDateTime(Word year, Word month, Word day, Word hour, Word minute, Word second,
                                        Word msec) {
    TDateTime value = 0;
    // InvalidDateTimeError throws on every path, so the return below is reached only with an
    // encoded value.
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, msec, value))
        InvalidDateTimeError(year, month, day, hour, minute, second, msec);
    return value;
}

// Rebuilds the rejected input for the message. A part marked as not given is taken from
// baseDateTime, or shown as '?' when that is 0, which here means no base. Numbers are not padded:
// with the separators '-', ':' and '.', month 13 may read "2024-13-5 0:0:0.0".
void InvalidDateTimeError(Word year, Word month, Word day, Word hour, Word minute, Word second, Word msec,
                          TDateTime baseDateTime) {
    Word base[7] = {};
    if (baseDateTime != 0)
        DecodeDateTime(baseDateTime, base[0], base[1], base[2], base[3], base[4], base[5], base[6]);
    const Word parts[7] = {year, month, day, hour, minute, second, msec};
    // Entry i follows part i; the final '\0' means nothing comes after the milliseconds.
    const char separators[7] = {
        FormatSettings.DateSeparator, FormatSettings.DateSeparator,    ' ', FormatSettings.TimeSeparator,
        FormatSettings.TimeSeparator, FormatSettings.DecimalSeparator, '\0'};
    AnsiString text;
    for (int i = 0; i < 7; ++i) {
        if (parts[i] != MRVDateTimePartNotGiven)
            text += IntToStr(static_cast<Integer>(parts[i]));
        else if (baseDateTime != 0)
            text += IntToStr(static_cast<Integer>(base[i]));
        else
            text += '?';
        if (separators[i] != '\0')
            text += separators[i];
    }
    throw EConvertError(Format("'%s' is not a valid date and time", {text}));
}

// Numbers are tried before words: "0" is false, while "-1" and "0.5" are true. The true list is
// searched first, so a word in both lists reads as true. When nothing matches, value is left
// alone.
bool TryStrToBool(std::string_view text, bool &value) {
    long double number = 0;
    if (TryStrToFloat(text, number, FormatSettings)) {
        value = number != 0;
        return true;
    }
    VerifyBoolStrArray();
    for (const AnsiString &word : TrueBoolStrs)
        if (AnsiSameText(text, word)) {
            value = true;
            return true;
        }
    for (const AnsiString &word : FalseBoolStrs)
        if (AnsiSameText(text, word)) {
            value = false;
            return true;
        }
    return false;
}

bool StrToBool(std::string_view text) {
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EMRVException(10440, "'%s' is not a valid boolean value", text);
    return value;
}

bool StrToBoolDef(std::string_view text, bool defaultValue) {
    bool value = false;
    return TryStrToBool(text, value) ? value : defaultValue;
}

// Without the words it gives "-1" or "0", which TryStrToBool reads back through its number branch.
AnsiString BoolToStr(bool value, bool useBoolStrs) {
    if (!useBoolStrs)
        return value ? "-1" : "0";
    VerifyBoolStrArray();
    return value ? TrueBoolStrs.front() : FalseBoolStrs.front();
}

TValueSign Sign(Integer value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}
TValueSign Sign(Int64 value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Works on the bits: with the sign bit masked off, both 0.0 and -0.0 give 0. Anything else follows
// bit 63, so a NaN yields 1 or -1 and not 0.
TValueSign Sign(double value) {
    UInt64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0)
        return 0;
    return (bits >> 63) ? -1 : 1;
}

// Does not return; it always throws 10437 with the given code in the text.
void Error(Integer code) {
    throw EMRVException(10437, "System error. Error code = %d", code);
}
