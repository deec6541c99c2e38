// The text rules of EMRVException: message, " - Native error: ", five-digit code.
#include "Mrvexcept.h"

#include <cstdio>

namespace {

// The plain constructor prints the code zero-padded ("%.5d"), the formatting one space-padded
// ("%5d"); every code has five digits, so the two agree but for codes outside that range.
AnsiString NativeErrorSuffix(Integer code, bool formatted) {
    char digits[32];
    std::snprintf(digits, sizeof digits, formatted ? " - Native error: %5d" : " - Native error: %.5d",
                  static_cast<int>(code));
    return digits;
}

AnsiString FormatOrFallback(std::string_view format, std::span<const TVarRec> args) {
    AnsiString text;
    if (TryFormat(format, args, text))
        return text;
    // A format that cannot be applied never stops the error from being raised.
    return AnsiString(format) + " Arguments are invalid!";
}

} // namespace

EMRVException::EMRVException(Integer nativeError, const AnsiString &message)
    : Exception(message + NativeErrorSuffix(nativeError, false)), NativeError(nativeError) {}

EMRVException::EMRVException(Integer nativeError, std::string_view format, std::span<const TVarRec> args)
    : Exception(FormatOrFallback(format, args) + NativeErrorSuffix(nativeError, true)),
      NativeError(nativeError) {}
