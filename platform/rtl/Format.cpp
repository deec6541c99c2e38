// Format: a type-checked reading of the platform's format strings. Every specifier checks the kind
// of its argument; a mismatch, a missing argument or a malformed specifier raises EConvertError.
#include "Format.h"

#include "Cp1250.h"
#include "Numtext.h"
#include "Rtlexcept.h"

namespace {

// Expands a format string in one left-to-right pass, copying plain characters and replacing each
// '%' specifier with text made from an argument. A TFormatter lives for one call: Run hands each
// specifier to Specifier, which reads index, width and precision, lets Convert build the text and
// then pads it. The position of the next argument is shared state that '*' fields, an explicit
// index and each conversion move, so the order of reads matters. A bad specifier ends the whole
// call with EConvertError, which TryFormat turns into false.
[[noreturn]] void InvalidFormat(std::string_view fmt) {
    AnsiString text = RtlTexts::SInvalidFormat;
    text.replace(text.find("%s"), 2, fmt);
    throw EConvertError(text);
}

// The text must contain "%s": without it find gives npos and replace throws std::out_of_range
// instead of EConvertError.
[[noreturn]] void ArgumentMissing(std::string_view fmt) {
    AnsiString text = RtlTexts::SArgumentMissing;
    text.replace(text.find("%s"), 2, fmt);
    throw EConvertError(text);
}

// Digits come out lowest first and are then reversed. The do-while makes 0 give "0", and 32
// characters are enough for the 20 decimal digits of the largest 64-bit value. Digits has 16
// entries, so base must not exceed 16.
AnsiString UnsignedText(UInt64 v, unsigned base) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    char buf[32];
    int n = 0;
    do {
        buf[n++] = Digits[v % base];
        v /= base;
    } while (v != 0);
    AnsiString out;
    while (n > 0)
        out += buf[--n];
    return out;
}

// Holds only views and a reference, so the format string, arguments and settings must outlive it;
// Format uses it as a temporary within one expression.
class TFormatter {
public:
    TFormatter(std::string_view fmt, std::span<const TVarRec> args, const TFormatSettings &settings)
        : FFmt(fmt), FArgs(args), FSettings(settings) {}

    AnsiString Run() {
        AnsiString out;
        std::size_t i = 0;
        while (i < FFmt.size()) {
            char c = FFmt[i];
            if (c != '%') {
                out += c;
                ++i;
                continue;
            }
            ++i;
            // A lone '%' at the very end is not caught here; Specifier then finds no type letter
            // and raises.
            if (i < FFmt.size() && FFmt[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            out += Specifier(i);
        }
        return out;
    }

private:
    std::string_view FFmt;
    std::span<const TVarRec> FArgs;
    const TFormatSettings &FSettings;
    // Index of the argument the next read takes. An explicit index moves it for good: after
    // "%0:s", a plain "%s" takes argument 1.
    std::size_t FNextArg = 0;

    const TVarRec &NextArg() {
        if (FNextArg >= FArgs.size())
            ArgumentMissing(FFmt);
        return FArgs[FNextArg++];
    }

    // Reads digits or '*' (an integer argument); -1 when neither is there.
    int ReadNumber(std::size_t &i) {
        if (i < FFmt.size() && FFmt[i] == '*') {
            ++i;
            const TVarRec &a = NextArg();
            if (a.Kind != TVarRec::vtInteger)
                InvalidFormat(FFmt);
            // A negative '*' value counts as 0, so as a width it adds no padding and does not
            // switch to left alignment.
            return a.VInt64 < 0 ? 0 : static_cast<int>(a.VInt64);
        }
        if (i >= FFmt.size() || FFmt[i] < '0' || FFmt[i] > '9')
            return -1;
        long v = 0;
        while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
            v = v * 10 + (FFmt[i] - '0');
            if (v > 1000000)
                InvalidFormat(FFmt); // no sane width; refuse instead of allocating it
            ++i;
        }
        return static_cast<int>(v);
    }

    // Parses one specifier with i just after the '%' and leaves i after the type letter. The
    // leading number is ambiguous until a ':' is seen, so it is read first as an index and,
    // failing that, read again as a width.
    AnsiString Specifier(std::size_t &i) {
        // [index:]
        std::size_t save = i;
        int index = ReadNumber(i);
        if (i < FFmt.size() && FFmt[i] == ':') {
            // "%:d" has no number before the colon and means argument 0.
            if (index < 0)
                index = 0;
            FNextArg = static_cast<std::size_t>(index);
            ++i;
        } else {
            // For "%*d" the first read took the width argument; going back lets the second
            // ReadNumber take the same one, and the value to print follows it.
            i = save;
            // A '*' consumed an argument for a width that turned out not to be an index: undo.
            FNextArg -= (save < FFmt.size() && FFmt[save] == '*') ? 1 : 0;
        }
        bool left = false;
        if (i < FFmt.size() && FFmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = ReadNumber(i);
        int precision = -1;
        if (i < FFmt.size() && FFmt[i] == '.') {
            ++i;
            precision = ReadNumber(i);
            // A '.' needs a number after it, so "%.f" is refused.
            if (precision < 0)
                InvalidFormat(FFmt);
        }
        if (i >= FFmt.size())
            InvalidFormat(FFmt);
        char type = FFmt[i++];
        if (type >= 'A' && type <= 'Z')
            type = static_cast<char>(type + 32);
        AnsiString text = Convert(type, precision);
        if (width > 0 && static_cast<int>(text.size()) < width) {
            // Padding only widens; text longer than the width is kept whole.
            AnsiString pad(width - text.size(), ' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    // Takes one argument and checks its kind before reading the union, since only the member
    // matching Kind holds a value. A precision of -1 means none was given, and each type then
    // picks its own default.
    AnsiString Convert(char type, int precision) {
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            const TVarRec &a = NextArg();
            bool negative = false;
            UInt64 magnitude;
            if (a.Kind == TVarRec::vtInteger || a.Kind == TVarRec::vtInt64) {
                Int64 v = a.VInt64;
                if (type == 'd') {
                    negative = v < 0;
                    // Subtracting in unsigned arithmetic also handles the lowest Int64, whose
                    // magnitude does not fit in Int64.
                    magnitude = negative ? 0ull - static_cast<UInt64>(v) : static_cast<UInt64>(v);
                } else if (a.Kind == TVarRec::vtInteger) {
                    // Without the cut to 32 bits, -1 passed as an int would print under %x as
                    // sixteen F digits instead of FFFFFFFF.
                    magnitude = static_cast<Cardinal>(static_cast<Integer>(v)); // 32-bit pattern
                } else {
                    magnitude = static_cast<UInt64>(v);
                }
            } else if (a.Kind == TVarRec::vtUInt64) {
                magnitude = a.VUInt64;
            } else {
                InvalidFormat(FFmt);
            }
            AnsiString digits = UnsignedText(magnitude, type == 'x' ? 16 : 10);
            // Precision is a minimum digit count and the sign comes on top: -42 with "%.5d" gives
            // "-00042".
            if (precision > 0 && static_cast<int>(digits.size()) < precision)
                digits.insert(0, precision - digits.size(), '0');
            return negative ? "-" + digits : digits;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            const TVarRec &a = NextArg();
            long double v;
            if (a.Kind == TVarRec::vtExtended)
                v = a.VExtended;
            else if (a.Kind == TVarRec::vtCurrency)
                v = static_cast<long double>(a.VInt64) / 10000.0L;
            else
                InvalidFormat(FFmt);
            switch (type) {
            case 'e':
                // The 3 is the minimum number of exponent digits, so 1234.5 ends in "E+003".
                return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, FSettings);
            case 'f':
                return FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, FSettings);
            case 'g':
                return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 0, FSettings);
            case 'n':
                return FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, FSettings);
            default:
                return FloatToStrF(v, ffCurrency, 18, precision < 0 ? FSettings.CurrencyDecimals : precision,
                                   FSettings);
            }
        }
        case 's': {
            const TVarRec &a = NextArg();
            AnsiString s;
            if (a.Kind == TVarRec::vtAnsiString)
                s = AnsiString(a.VAnsi);
            else if (a.Kind == TVarRec::vtWideString)
                s = WideToAnsi(a.VWide);
            else if (a.Kind == TVarRec::vtChar)
                s = AnsiString(1, a.VChar);
            else
                InvalidFormat(FFmt);
            // For strings, precision is a maximum length in chars of the converted text.
            if (precision >= 0 && static_cast<int>(s.size()) > precision)
                s.resize(precision);
            return s;
        }
        case 'p': {
            const TVarRec &a = NextArg();
            if (a.Kind != TVarRec::vtPointer)
                InvalidFormat(FFmt);
            AnsiString digits = UnsignedText(reinterpret_cast<std::uintptr_t>(a.VPointer), 16);
            // Two hex digits per pointer byte, so the width is fixed and a null pointer prints as
            // all zeros.
            digits.insert(0, sizeof(void *) * 2 - digits.size(), '0');
            return digits;
        }
        default:
            InvalidFormat(FFmt);
        }
    }
};

} // namespace

AnsiString Format(std::string_view fmt, std::span<const TVarRec> args) {
    return Format(fmt, args, FormatSettings);
}

AnsiString Format(std::string_view fmt, std::span<const TVarRec> args, const TFormatSettings &settings) {
    return TFormatter(fmt, args, settings).Run();
}

bool TryFormat(std::string_view fmt, std::span<const TVarRec> args, AnsiString &result) {
    try {
        // The assignment happens only after Format has returned, which keeps result unchanged on
        // failure. Other exceptions, such as a failed allocation, still pass through.
        result = Format(fmt, args);
        return true;
    } catch (const EConvertError &) {
        return false;
    }
}
