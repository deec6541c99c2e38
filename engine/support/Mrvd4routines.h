// Run-time support routines beside the platform's run-time layer: one element of a variant array
// with the engine's error codes, float-to-currency with code 10439, text-to-boolean, the sign of a
// number, the engine's system error and freeing an object through its variable. Date encoding
// (TryEncodeDate, TryEncodeTime, TryEncodeDateTime, EncodeDateTime) and TryStrToFloat are the
// platform's own (Datetime.h, Numtext.h).
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Rtltypes.h"
#include "Variants.h"

// The forms with the engine's error codes; the platform's own forms of the same names raise its
// errors, so these live in their own namespace.
namespace Mrvd4routines {
// The element at the indices (one per dimension). 10433 for a simple value, 10435 when the index
// count differs from the dimension count, 10436 (array of variants) / 10438 (typed array) for an
// element that cannot be reached.
Variant VarArrayGet(const Variant &array, std::span<const Integer> indices);
// value x 10000 within the currency range (both ends included), rounded half to even.
bool TryFloatToCurr(long double value, Currency &result);
// 10439 "'%s' is not a valid currency value".
Currency FloatToCurr(long double value);
// The date and time of the seven parts; an impossible one raises InvalidDateTimeError.
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word minute, Word second, Word msec);
} // namespace Mrvd4routines

// A part that was not given (InvalidDateTimeError).
constexpr Word MRVDateTimePartNotGiven = 65535;
// Raises the platform's conversion error "'<text>' is not a valid date and time", the text being
// year.month.day hour:minute:second,msec with the format settings' separators; a part that was not
// given shows that part of baseDateTime when it is not 0, else "?".
[[noreturn]] void InvalidDateTimeError(Word year, Word month, Word day, Word hour, Word minute, Word second,
                                       Word msec, TDateTime baseDateTime = 0);

// The words of the boolean texts; each list starts as the single text "True" / "False".
extern std::vector<AnsiString> TrueBoolStrs;
extern std::vector<AnsiString> FalseBoolStrs;

// A number is true when not 0; else a text equal (ignoring case) to a word of TrueBoolStrs or
// FalseBoolStrs.
bool TryStrToBool(std::string_view text, bool &value);
// 10440 "'%s' is not a valid boolean value".
bool StrToBool(std::string_view text);
bool StrToBoolDef(std::string_view text, bool defaultValue);
// useBoolStrs: the first word of TrueBoolStrs / FalseBoolStrs; else "-1" / "0".
AnsiString BoolToStr(bool value, bool useBoolStrs = false);

using TValueSign = Integer; // -1, 0, 1
TValueSign Sign(Integer value);
TValueSign Sign(Int64 value);
// -0.0 gives 0.
TValueSign Sign(double value);

// Raises 10437 "System error. Error code = %d".
[[noreturn]] void Error(Integer code);

// Sets the variable to none, then frees the object it held.
template <class T> void FreeAndNil(std::unique_ptr<T> &object) {
    std::unique_ptr<T> held = std::move(object);
    held.reset();
}
