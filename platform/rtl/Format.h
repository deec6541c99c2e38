// Format: the platform's type-checked text formatting. Arguments are tagged (TVarRec), so a
// placeholder that does not fit its argument, a missing argument or a malformed specifier raises
// EConvertError instead of reading garbage. Specifiers: %[index:][-][width][.precision]type with
// type d u x X e f g n m p s and %%; width and precision may be '*' (taken from an integer argument).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "Formatsettings.h"
#include "Rtltypes.h"

// One argument of Format. It borrows strings and pointers: build it in the call's argument list.
struct TVarRec {
    enum TKind : Byte {
        vtInteger,    // any signed integer up to 32 bits
        vtInt64,      // signed 64-bit, and unsigned 32-bit
        vtUInt64,     // unsigned 64-bit
        vtBoolean,    // accepted by no specifier (as on the platform)
        vtChar,       // %s prints it
        vtExtended,   // float, double, long double
        vtCurrency,   // the float specifiers (%f %g %e %n %m)
        vtAnsiString, // AnsiString / string_view / const char*
        vtWideString, // printed through WideToAnsi
        vtPointer,    // %p
    };

    TKind Kind;
    union {
        Int64 VInt64;
        UInt64 VUInt64;
        bool VBoolean;
        char VChar;
        long double VExtended;
        const void *VPointer;
    };
    std::string_view VAnsi;
    std::u16string_view VWide;

    TVarRec(signed char v) : Kind(vtInteger), VInt64(v) {}
    TVarRec(short v) : Kind(vtInteger), VInt64(v) {}
    TVarRec(int v) : Kind(vtInteger), VInt64(v) {}
    TVarRec(unsigned char v) : Kind(vtInteger), VInt64(v) {}
    TVarRec(unsigned short v) : Kind(vtInteger), VInt64(v) {}
    TVarRec(unsigned int v) : Kind(vtInt64), VInt64(v) {}
    TVarRec(long v) : Kind(vtInt64), VInt64(v) {}
    TVarRec(long long v) : Kind(vtInt64), VInt64(v) {}
    TVarRec(unsigned long v) : Kind(vtUInt64), VUInt64(v) {}
    TVarRec(unsigned long long v) : Kind(vtUInt64), VUInt64(v) {}
    TVarRec(bool v) : Kind(vtBoolean), VBoolean(v) {}
    TVarRec(char v) : Kind(vtChar), VChar(v) {}
    TVarRec(float v) : Kind(vtExtended), VExtended(v) {}
    TVarRec(double v) : Kind(vtExtended), VExtended(v) {}
    TVarRec(long double v) : Kind(vtExtended), VExtended(v) {}
    TVarRec(Currency v) : Kind(vtCurrency), VInt64(v.Value) {}
    TVarRec(const char *v)
        : Kind(vtAnsiString), VInt64(0), VAnsi(v ? std::string_view(v) : std::string_view()) {}
    TVarRec(std::string_view v) : Kind(vtAnsiString), VInt64(0), VAnsi(v) {}
    TVarRec(const AnsiString &v) : Kind(vtAnsiString), VInt64(0), VAnsi(v) {}
    TVarRec(std::u16string_view v) : Kind(vtWideString), VInt64(0), VWide(v) {}
    TVarRec(const WideString &v) : Kind(vtWideString), VInt64(0), VWide(v) {}
    TVarRec(const void *v) : Kind(vtPointer), VPointer(v) {}
    TVarRec(std::nullptr_t) : Kind(vtPointer), VPointer(nullptr) {}
};

// Raises EConvertError: "Format '<fmt>' invalid or incompatible with argument" for a malformed
// specifier or a mismatched argument, "No argument for format '<fmt>'" for a missing one.
// Surplus arguments are ignored. The float specifiers use the record's decimal and thousand
// separators; %m uses its money format.
AnsiString Format(std::string_view fmt, std::span<const TVarRec> args);
AnsiString Format(std::string_view fmt, std::span<const TVarRec> args, const TFormatSettings &settings);
inline AnsiString Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
    return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()));
}
inline AnsiString Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                         const TFormatSettings &settings) {
    return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()), settings);
}

// Format without raising: false (and Result untouched) when Format would raise EConvertError.
bool TryFormat(std::string_view fmt, std::span<const TVarRec> args, AnsiString &result);
inline bool TryFormat(std::string_view fmt, std::initializer_list<TVarRec> args, AnsiString &result) {
    return TryFormat(fmt, std::span<const TVarRec>(args.begin(), args.size()), result);
}
