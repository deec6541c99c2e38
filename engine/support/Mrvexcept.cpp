// The text rules of EMRVException: message, " - Native error: ", five-digit code.
#include "Mrvexcept.h"

#include <cstdio>

namespace {

AnsiString NativeErrorSuffix(Integer code) {
    char digits[32];
    std::snprintf(digits, sizeof digits, " - Native error: %.5d", static_cast<int>(code));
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
    : Exception(message + NativeErrorSuffix(nativeError)), NativeError(nativeError) {}

EMRVException::EMRVException(Integer nativeError, std::string_view format, std::span<const TVarRec> args)
    : Exception(FormatOrFallback(format, args) + NativeErrorSuffix(nativeError)), NativeError(nativeError) {}
