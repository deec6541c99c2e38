// The exception base of the whole system and the run-time layer's own error classes.
// Every error the engine or the platform raises derives from Exception and carries a Message.
#pragma once

#include <exception>
#include <utility>

#include "Rtltypes.h"

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    ~Exception() override = default;

    const AnsiString &Message() const noexcept { return FMessage; }
    void SetMessage(AnsiString message) { FMessage = std::move(message); }
    const char *what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

// Declares a platform error class that only adds its own type.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                                               \
    class Name : public Base {                                                                          \
    public:                                                                                             \
        using Base::Base;                                                                               \
    }

RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidCast, Exception);
RTL_DECLARE_EXCEPTION(EInvalidPointer, Exception);
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);
RTL_DECLARE_EXCEPTION(EExternal, Exception);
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
    EOSError(AnsiString message, Cardinal errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    Cardinal ErrorCode;
};
