// EMRVException: the one exception class of the engine. Every raise site has its own five-digit
// native error code, carried in the object and appended to the text (" - Native error: 30004").
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "Format.h"
#include "Rtlexcept.h"
#include "Rtltypes.h"

class EMRVException : public Exception {
public:
    // The text is the message, then " - Native error: " and the code in five digits.
    EMRVException(Integer nativeError, const AnsiString &message);
    EMRVException(Integer nativeError, const char *message)
        : EMRVException(nativeError, AnsiString(message)) {}
    EMRVException(Integer nativeError, std::string_view message)
        : EMRVException(nativeError, AnsiString(message)) {}

    // The text is the platform's Format of the format and the arguments; when they do not fit, the
    // format itself followed by " Arguments are invalid!". Then " - Native error: " and the code.
    EMRVException(Integer nativeError, std::string_view format, std::span<const TVarRec> args);
    EMRVException(Integer nativeError, std::string_view format, std::initializer_list<TVarRec> args)
        : EMRVException(nativeError, format, std::span<const TVarRec>(args.begin(), args.size())) {}

    // The same with the arguments listed directly: EMRVException(30004, "... %d ...", limit).
    template <class TFirst, class... TRest>
    EMRVException(Integer nativeError, std::string_view format, const TFirst &first, const TRest &...rest)
        : EMRVException(nativeError, format, {TVarRec(first), TVarRec(rest)...}) {}

    Integer NativeError;
};
