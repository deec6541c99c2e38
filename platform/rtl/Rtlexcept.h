// The exception base of the whole system and the run-time layer's own error classes.
// Every error the engine or the platform raises derives from Exception and carries a Message.
#pragma once

#include <exception>
#include <utility>

#include "Rtltypes.h"

// Gives the platform's errors one root, so a handler for Exception catches each class declared
// here, while the branches below let a handler pick out one kind of failure. Throwing code builds
// an object from a text in RtlTexts, first filled in by Format where the text has placeholders.
// The text is kept in FMessage, which Message and what both read. Because the branches nest, a
// handler for a derived class must stand before the handler for its base, or the base one takes
// the error first.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    ~Exception() override = default;

    const AnsiString &Message() const noexcept { return FMessage; }
    // Lets a handler add context to a caught error and rethrow the same object with its type
    // intact.
    void SetMessage(AnsiString message) { FMessage = std::move(message); }
    // The pointer leads into FMessage, so it is valid only until SetMessage is called or the
    // exception is destroyed. The bytes are Windows-1250, not UTF-8.
    const char *what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

// Declares a platform error class that only adds its own type.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                                                    \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    }

// The macro inherits the base's constructors, so each class it declares is built from a message
// just as Exception is.
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidCast, Exception);
RTL_DECLARE_EXCEPTION(EInvalidPointer, Exception);
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
// File open and create failures share EStreamError with read and write failures, so one handler
// covers them. A failed resize of a file stream raises EOSError instead, which is outside this
// branch.
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);
RTL_DECLARE_EXCEPTION(EExternal, Exception);
// Integer and floating-point faults part here. CheckedDiv by 0 raises EDivByZero under EIntError,
// while Ln(0) raises EZeroDivide under EMathError; only a handler for EExternal or Exception
// catches both.
RTL_DECLARE_EXCEPTION(EIntError, EExternal);
RTL_DECLARE_EXCEPTION(EIntOverflow, EIntError);
RTL_DECLARE_EXCEPTION(EDivByZero, EIntError);
RTL_DECLARE_EXCEPTION(ERangeError, EIntError);
RTL_DECLARE_EXCEPTION(EMathError, EExternal);
RTL_DECLARE_EXCEPTION(EInvalidOp, EMathError);
RTL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
RTL_DECLARE_EXCEPTION(EOverflow, EMathError);
RTL_DECLARE_EXCEPTION(EUnderflow, EMathError);

// An operating-system error with its Win32-style error code.
class EOSError : public Exception {
public:
    // Written out instead of using the macro because it needs a second constructor argument. The
    // message goes to the base and the number stays readable apart from the text.
    EOSError(AnsiString message, Cardinal errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    Cardinal ErrorCode;
};

RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
RTL_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
RTL_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);
RTL_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError);
RTL_DECLARE_EXCEPTION(EBitsError, Exception);
// Derives from EListError, so code that handles list errors also catches those of string lists.
RTL_DECLARE_EXCEPTION(EStringListError, EListError);

// The standard English texts of the platform errors (Format patterns where they take an argument).
namespace RtlTexts {
// Texts without a placeholder can be thrown as they stand. Those with %s or %d must go through
// Format first, with arguments of the right type in the order of the placeholders.
inline constexpr const char *SIntOverflow = "Integer overflow";
inline constexpr const char *SDivByZero = "Division by zero";
inline constexpr const char *SRangeError = "Range check error";
inline constexpr const char *SInvalidOp = "Invalid floating point operation";
inline constexpr const char *SZeroDivide = "Floating point division by zero";
inline constexpr const char *SOverflow = "Floating point overflow";
inline constexpr const char *SUnderflow = "Floating point underflow";
inline constexpr const char *SInvalidCast = "Invalid class typecast";
inline constexpr const char *SAssertionFailed = "Assertion failure";
inline constexpr const char *SOutOfMemory = "Out of memory";
inline constexpr const char *SInvalidPointer = "Invalid pointer operation";
// With index 5 this reads "List index out of bounds (5)".
inline constexpr const char *SListIndexError = "List index out of bounds (%d)";
inline constexpr const char *SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char *SListCountError = "List count out of bounds (%d)";
inline constexpr const char *SDuplicateString = "String list does not allow duplicates";
inline constexpr const char *SSortedListError = "Operation not allowed on sorted list";
inline constexpr const char *SBitsIndexError = "Bits index out of range";
// The rejected input goes in unchanged between the quotes: "12abc" gives "'12abc' is not a valid
// integer value".
inline constexpr const char *SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char *SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char *SInvalidCurrency = "'%s' is not a valid currency value";
inline constexpr const char *SInvalidDate = "'%s' is not a valid date";
inline constexpr const char *SInvalidTime = "'%s' is not a valid time";
inline constexpr const char *SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr const char *SDateEncodeError = "Invalid argument to date encode";
inline constexpr const char *STimeEncodeError = "Invalid argument to time encode";
inline constexpr const char *SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr const char *SArgumentMissing = "No argument for format '%s'";
// Takes the file name first and the system's message second, the order in which the TFileStream
// constructor passes them.
inline constexpr const char *SFCreateErrorEx = "Cannot create file \"%s\". %s";
inline constexpr const char *SFOpenErrorEx = "Cannot open file \"%s\". %s";
inline constexpr const char *SReadError = "Stream read error";
inline constexpr const char *SWriteError = "Stream write error";
inline constexpr const char *SMemoryStreamError = "Out of memory while expanding memory stream";
// The numeric code comes first, then the system's message on a line of its own.
inline constexpr const char *SOSError = "System Error.  Code: %d.\n%s";
inline constexpr const char *SUnkOSError = "A call to an OS function failed";
inline constexpr const char *SVarTypeCouldNotConvert =
    "Could not convert variant of type (%s) into type (%s)";
inline constexpr const char *SVarArrayBounds = "Variant or safe array index out of bounds";
inline constexpr const char *SVarArrayCreate = "Error creating variant or safe array";
inline constexpr const char *SVarNotArray = "Variant is not an array";
inline constexpr const char *SVarInvalidOp = "Invalid variant operation";
} // namespace RtlTexts
