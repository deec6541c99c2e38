// CastToNewBuffer: conversion of one value buffer into a new buffer of another base type.
#include <cmath>
#include <cstring>
#include <limits>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Datetime.h"
#include "Format.h"
#include "Mrvcolumnkind.h"
#include "Mrvconverts.h"
#include "Mrvd4routines.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Numtext.h"

namespace {

// The kinds of source value, after decoding.
enum class TKind { Text, Wide, Signed, Unsigned, Real, Date, Time, DateTime, Logical, Currency, None };

// Kind tells which field holds the value; the others keep their defaults. Currency travels in
// Real, and dates, times and logicals in Signed.
struct TDecoded {
    TKind Kind = TKind::None;
    AnsiString Text;  // Text (8-bit sources and memos)
    WideString Wide;  // Wide (wide sources and wide memos)
    Int64 Signed = 0; // Signed integers (also Date, Time, Logical)
    UInt64 Unsigned = 0;
    long double Real = 0; // floats and currency
    TMRVDateTime DateTime;
    bool FromMemo = false;
};

// Bytes up to the first zero, never past size when size is known.
std::string_view TextOf(const void *source, Integer size) {
    const char *p = static_cast<const char *>(source);
    // A negative size means the length is unknown, so the text must end with a zero byte. With a
    // known size a missing zero is allowed, and the whole size is then the text.
    if (size < 0)
        return std::string_view(p);
    const void *zero = std::memchr(p, 0, static_cast<std::size_t>(size));
    return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char *>(zero) - p)
                                    : static_cast<std::size_t>(size));
}

// Characters of a zero-terminated UTF-16 text, never past size bytes when size is known.
std::size_t WideLengthOf(const void *source, Integer size) {
    const Byte *p = static_cast<const Byte *>(source);
    // An odd size loses its last byte: 5 bytes hold at most 2 characters. Reading single bytes in
    // the loop below lets the source sit at any address.
    const std::size_t maxChars =
        size < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(size) / 2;
    std::size_t n = 0;
    while (n < maxChars && (p[2 * n] != 0 || p[2 * n + 1] != 0))
        ++n;
    return n;
}

WideString WideCopy(const void *source, std::size_t chars) {
    WideString w(chars, u'\0');
    if (chars)
        std::memcpy(w.data(), source, chars * 2);
    return w;
}

// Reads the storage form into a value that no longer depends on the source buffer. The caller must
// pass a source at least as wide as its type, since the fixed-width cases ignore size.
TDecoded Decode(const void *source, Integer size, TMRVBaseFieldType type) {
    TDecoded d;
    switch (type) {
    case bftChar:
    case bftVarchar:
        d.Kind = TKind::Text;
        d.Text = AnsiString(TextOf(source, size));
        break;
    case bftClob:
        d.Kind = TKind::Text;
        d.FromMemo = true;
        // For a memo a size of 0 counts as unknown, just like -1, so the text then runs to its
        // terminator. For CHAR and VARCHAR a size of 0 means empty text.
        d.Text = AnsiString(TextOf(source, size <= 0 ? -1 : size));
        break;
    case bftWideChar:
    case bftWideVarchar:
        d.Kind = TKind::Wide;
        d.Wide = WideCopy(source, WideLengthOf(source, size));
        break;
    case bftWideClob:
        d.Kind = TKind::Wide;
        d.FromMemo = true;
        d.Wide = WideCopy(source, WideLengthOf(source, size <= 0 ? -1 : size));
        break;
    case bftSignedInt8:
        d.Kind = TKind::Signed;
        d.Signed = MRVLoad<Shortint>(source);
        break;
    case bftSignedInt16:
        d.Kind = TKind::Signed;
        d.Signed = MRVLoad<Smallint>(source);
        break;
    case bftSignedInt32:
        d.Kind = TKind::Signed;
        d.Signed = MRVLoad<Integer>(source);
        break;
    case bftSignedInt64:
        d.Kind = TKind::Signed;
        d.Signed = MRVLoad<Int64>(source);
        break;
    case bftUnsignedInt8:
        d.Kind = TKind::Unsigned;
        d.Unsigned = MRVLoad<Byte>(source);
        break;
    case bftUnsignedInt16:
        d.Kind = TKind::Unsigned;
        d.Unsigned = MRVLoad<Word>(source);
        break;
    case bftUnsignedInt32:
        d.Kind = TKind::Unsigned;
        d.Unsigned = MRVLoad<Cardinal>(source);
        break;
    case bftSingle:
        d.Kind = TKind::Real;
        d.Real = MRVLoad<float>(source);
        break;
    case bftDouble:
        d.Kind = TKind::Real;
        d.Real = MRVLoad<double>(source);
        break;
    case bftExtended:
        d.Kind = TKind::Real;
        d.Real = MRVLoadExtended(source);
        break;
    case bftCurrency:
        // Stored as a double, yet kept apart from Real: CastCurrency writes its text differently
        // and refuses date and time targets.
        d.Kind = TKind::Currency;
        d.Real = MRVLoad<double>(source);
        break;
    case bftDate:
        d.Kind = TKind::Date;
        d.Signed = MRVLoad<Integer>(source);
        break;
    case bftTime:
        d.Kind = TKind::Time;
        d.Signed = MRVLoad<Integer>(source);
        break;
    case bftDateTime:
        d.Kind = TKind::DateTime;
        d.DateTime = MRVLoad<TMRVDateTime>(source);
        break;
    case bftLogical:
        d.Kind = TKind::Logical;
        // Any nonzero 16-bit value is true, which includes the -1 that PutLogical writes. Reducing
        // it to 1 here keeps the stored form out of later conversions.
        d.Signed = MRVLoad<Smallint>(source) != 0 ? 1 : 0;
        break;
    default:
        break;
    }
    return d;
}

// A conversion that does not exist for the pair.
struct TNoConversion {};

// Output buffer under construction; freed unless released.
class TOutput {
public:
    // Frees the buffer when an exception leaves the conversion after Allocate but before Release.
    ~TOutput() {
        if (FBuffer)
            MemoryManager->FreeMem(FBuffer);
    }
    // Call this once per object: a second call would overwrite the pointer and leak the first
    // buffer. Each Put routine allocates exactly one buffer.
    void *Allocate(Integer size) {
        FBuffer = MemoryManager->GetMem(size);
        FSize = size;
        return FBuffer;
    }
    // Hands ownership to the caller. Clearing FBuffer keeps the destructor from freeing a buffer
    // that is already given away.
    void *Release(Integer &size) {
        size = FSize;
        void *b = FBuffer;
        FBuffer = nullptr;
        return b;
    }

private:
    void *FBuffer = nullptr;
    Integer FSize = 0;
};

// The terminator is part of the allocated size, so "abc" gives 4 bytes and an empty text gives 1.
void PutText(TOutput &out, std::string_view text) {
    Byte *p = static_cast<Byte *>(out.Allocate(static_cast<Integer>(text.size()) + 1));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
}

// Sizes are in bytes here: two for each character and two for the terminator, so "ab" gives 6.
void PutWide(TOutput &out, const WideString &text) {
    Byte *p = static_cast<Byte *>(out.Allocate(static_cast<Integer>(2 * (text.size() + 1))));
    std::memcpy(p, text.data(), 2 * text.size());
    p[2 * text.size()] = 0;
    p[2 * text.size() + 1] = 0;
}

// The type of the value alone decides the size of the result, so callers cast to the exact storage
// type before calling.
template <class T> void PutFixed(TOutput &out, const T &value) {
    MRVStore(out.Allocate(static_cast<Integer>(sizeof(T))), value);
}

// An integer value into any integer type: the low bits for the target's width.
void PutInteger(TOutput &out, TMRVBaseFieldType target, UInt64 bits) {
    // Signed and unsigned targets of one width share a case because their bits are the same. There
    // is no range check: 300 into an 8-bit target leaves 44, and 65535 into a signed 16-bit one
    // reads back as -1.
    switch (target) {
    case bftSignedInt8:
    case bftUnsignedInt8:
        PutFixed(out, static_cast<Byte>(bits));
        break;
    case bftSignedInt16:
    case bftUnsignedInt16:
        PutFixed(out, static_cast<Word>(bits));
        break;
    case bftSignedInt32:
    case bftUnsignedInt32:
        PutFixed(out, static_cast<Cardinal>(bits));
        break;
    case bftSignedInt64:
        PutFixed(out, bits);
        break;
    default:
        // The Cast routines send their remaining targets here by default, so a target that is not
        // an integer ends as error 30052 rather than as a wrong value.
        throw TNoConversion{};
    }
}

// A finite value outside the target's range is a conversion failure, not an infinity.
template <class T> T NarrowReal(long double value) {
    // Infinities and NaN pass through unchanged. A finite 1e39 is beyond the largest float, so it
    // raises for bftSingle but still fits a double.
    if (std::isfinite(value) && std::fabs(value) > static_cast<long double>(std::numeric_limits<T>::max()))
        throw EConvertError("Floating point overflow");
    return static_cast<T>(value);
}

void PutReal(TOutput &out, TMRVBaseFieldType target, long double value) {
    switch (target) {
    case bftSingle:
        PutFixed(out, NarrowReal<float>(value));
        break;
    case bftDouble:
    case bftCurrency:
        PutFixed(out, NarrowReal<double>(value));
        break;
    case bftExtended:
        // Extended has its own stored size and store routine, because the size of long double
        // differs between platforms. It needs no range check, as nothing is narrowed.
        MRVStoreExtended(out.Allocate(static_cast<Integer>(MRVExtendedSize)), value);
        break;
    default:
        throw TNoConversion{};
    }
}

void PutLogical(TOutput &out, bool value) {
    // True is stored as -1, all bits set. Code that reads the value back should test for nonzero,
    // as Decode does, and not compare with 1.
    PutFixed(out, static_cast<Smallint>(value ? -1 : 0));
}

bool IsRealTarget(TMRVBaseFieldType t) {
    return t == bftSingle || t == bftDouble || t == bftExtended;
}

// A whole number of a real value, truncated toward zero; raises when it has no 64-bit form.
Int64 TruncToInt64(long double value) {
    const long double t = std::trunc(value);
    // The test is written as a negated range so that NaN, for which both comparisons are false,
    // raises too. The upper bound is exclusive because 2^63 itself does not fit. Truncation comes
    // first, so -3.9 gives -3.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L))
        throw EConvertError("Floating point value out of the 64-bit range");
    return static_cast<Int64>(t);
}

Integer TruncToInt32(long double value) {
    const Int64 v = TruncToInt64(value);
    // The range is checked after truncation, so 2147483647.9 is accepted as 2147483647 while
    // 2147483648 raises.
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("Floating point value out of the 32-bit range");
    return static_cast<Integer>(v);
}

// Text to an integer target: read as 64 bits; the narrower targets take values of the signed 32-bit
// range and keep the low bits, and the unsigned 32-bit one those of its own range as well, so the
// unsigned values the engine wrote read back.
void PutTextAsInteger(TOutput &out, TMRVBaseFieldType target, std::string_view text) {
    const Int64 v = StrToInt64(text);
    const Int64 high = target == bftUnsignedInt32 ? Int64{UINT32_MAX} : Int64{INT32_MAX};
    // For a 16-bit target 70000 passes this check and is stored as 4464, its low 16 bits.
    // 4294967295 passes for the unsigned 32-bit target but raises for the signed one.
    if (target != bftSignedInt64 && (v < INT32_MIN || v > high))
        throw EConvertError(Format("'%s' is out of the integer range", {text}));
    PutInteger(out, target, static_cast<UInt64>(v));
}

// Text to a real number: '.' always, and the format settings' decimal separator as well.
long double TextToReal(std::string_view text) {
    // Built once, on the first call, and then shared by all later ones.
    static const TFormatSettings dotSettings = [] {
        TFormatSettings s = InvariantFormatSettings();
        s.DecimalSeparator = '.';
        return s;
    }();
    long double value = 0;
    if (TryStrToFloat(text, value, dotSettings))
        return value;
    // The second attempt is made only when the configured separator differs from '.', since
    // otherwise it would repeat the first. The dot has priority, so "1.5" reads the same under
    // every setting.
    if (FormatSettings.DecimalSeparator != '.' && TryStrToFloat(text, value, FormatSettings))
        return value;
    throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
}

TDateTime TextToDate(std::string_view text, bool isoForms) {
    TDateTime v;
    // A full ISO timestamp is accepted for a date as well. Text that neither ISO form matches
    // falls through to StrToDate, so ISO support adds forms without taking away the usual ones.
    if (isoForms && (ISOTimeStampStrToDateTime(text, v) || ISODateStrToDate(text, v)))
        return v;
    return StrToDate(text);
}

TDateTime TextToTime(std::string_view text, bool isoForms) {
    TDateTime v;
    // Just the ISO time form is tried here, so a full ISO timestamp that it does not match is left
    // to StrToTime.
    if (isoForms && ISOTimeStrToTime(text, v))
        return v;
    return StrToTime(text);
}

TDateTime TextToDateTime(std::string_view text, bool isoForms) {
    TDateTime v;
    if (isoForms && (ISOTimeStampStrToDateTime(text, v) || ISODateStrToDate(text, v)))
        return v;
    return StrToDateTime(text);
}

// Never raises: "1" and "true" in any letter case are true, and any other text, such as "yes",
// "-1" or an empty one, is false.
bool TextToLogical(std::string_view text) {
    if (text == "1")
        return true;
    // The length check also keeps the index in the loop below within both texts.
    if (text.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (UpCase(text[i]) != "TRUE"[i])
            return false;
    return true;
}

// Receives the 8-bit form in text and, for a wide source, the original characters in d.Wide.
// Targets that are parsed use text; targets that keep characters take d.Wide when the source was
// wide.
void CastText(TOutput &out, const TDecoded &d, std::string_view text, TMRVBaseFieldType target,
              bool wideSource) {
    // ISO date and time forms are tried for CHAR and VARCHAR sources alone. Wide texts and memos
    // go straight to StrToDate, StrToTime and StrToDateTime.
    const bool iso = !wideSource && !d.FromMemo;
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, text);
        break;
    case bftWideChar:
    case bftWideVarchar:
        // A wide source is copied from d.Wide, because characters without an 8-bit equivalent
        // would not survive the trip through text.
        PutWide(out, wideSource ? d.Wide : AnsiToWide(text));
        break;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        PutTextAsInteger(out, target, text);
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
        PutReal(out, target, TextToReal(text));
        break;
    case bftCurrency:
        PutFixed(out, StrToCurr(text).ToDouble());
        break;
    case bftDate:
        PutFixed(out, DateToMRVDate(TextToDate(text, iso)));
        break;
    case bftTime:
        PutFixed(out, TimeToMRVTime(TextToTime(text, iso)));
        break;
    case bftDateTime:
        PutFixed(out, DateTimeToMRVDateTime(TextToDateTime(text, iso)));
        break;
    case bftLogical:
        PutLogical(out, TextToLogical(text));
        break;
    case bftBlob:
        // A BLOB keeps the encoding of its source and includes the terminator in its size: "abc"
        // gives 4 bytes from an 8-bit text and 8 bytes from a wide one.
        if (wideSource)
            PutWide(out, d.Wide);
        else
            PutText(out, text);
        break;
    default:
        throw TNoConversion{};
    }
}

// Integer sources (value as signed when isSigned, else as unsigned bits).
void CastInteger(TOutput &out, Int64 signedValue, UInt64 unsignedValue, bool isSigned,
                 TMRVBaseFieldType target) {
    // Converting a negative value to UInt64 keeps its two's complement bits, so PutInteger can cut
    // any width from it: -1 becomes FFFF in 16 bits. Real targets need the separate value below,
    // where the sign still counts.
    const UInt64 bits = isSigned ? static_cast<UInt64>(signedValue) : unsignedValue;
    const long double real =
        isSigned ? static_cast<long double>(signedValue) : static_cast<long double>(unsignedValue);
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, isSigned ? IntToStr(signedValue) : UIntToStr(unsignedValue));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(isSigned ? IntToStr(signedValue) : UIntToStr(unsignedValue)));
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
        PutReal(out, target, real);
        break;
    case bftDate:
    case bftTime:
        // The number is taken as the stored form itself, a day number for a date or milliseconds
        // for a time, and its low 32 bits are kept.
        PutFixed(out, static_cast<Integer>(static_cast<Cardinal>(bits)));
        break;
    case bftDateTime:
        // An integer is a day number here, with the time at midnight.
        PutFixed(out, TMRVDateTime{static_cast<Integer>(static_cast<Cardinal>(bits)), 0});
        break;
    case bftLogical:
        PutLogical(out, bits != 0);
        break;
    default:
        PutInteger(out, target, bits);
        break;
    }
}

// A whole number past LARGEINT within 64 bits (an integer literal beyond LARGEINT) shows all its
// digits, as a LARGEINT shows its own; any other number the locale's text of 15 digits.
AnsiString RealText(long double value) {
    const long double magnitude = std::fabs(value);
    // The lower bound is 2^63, the first value past a signed 64-bit integer, and the exclusive
    // upper bound of 2^64 keeps the cast below defined. So 9223372036854775808 prints all 19
    // digits, while 1e18 goes to FloatToStr.
    if (magnitude >= 0x1p63L && magnitude < 0x1p64L && std::trunc(value) == value) {
        const AnsiString digits = UIntToStr(static_cast<UInt64>(magnitude));
        // The digits come from the magnitude because UIntToStr takes no negative value, so the
        // sign is put back here.
        return value < 0 ? "-" + digits : digits;
    }
    return FloatToStr(value);
}

void CastReal(TOutput &out, long double value, TMRVBaseFieldType target) {
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, RealText(value));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(RealText(value)));
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
        PutReal(out, target, value);
        break;
    case bftDate:
        PutFixed(out, TruncToInt32(value));
        break;
    case bftTime:
        // The number counts milliseconds, and the remainder drops whole days, so the result stays
        // under one day in size. This is also why it fits an Integer after the 64-bit truncation.
        PutFixed(out, static_cast<Integer>(TruncToInt64(value) % MRVMSecsPerDay));
        break;
    case bftDateTime: {
        // The whole part is the day and the fraction a share of the day: 2.5 gives day 2 and half
        // of MRVMSecsPerDay. CastDateTime does the reverse for real targets.
        const long double whole = std::trunc(value);
        PutFixed(out, TMRVDateTime{TruncToInt32(whole),
                                   static_cast<Integer>(TruncToInt64((value - whole) * MRVMSecsPerDay))});
        break;
    }
    case bftLogical:
        PutLogical(out, value != 0);
        break;
    default:
        // Raises when the whole part does not fit 64 bits; within them PutInteger keeps the low
        // bits for narrower targets.
        PutInteger(out, target, static_cast<UInt64>(TruncToInt64(value)));
        break;
    }
}

void CastDate(TOutput &out, Integer day, TMRVBaseFieldType target) {
    switch (target) {
    case bftChar:
    case bftVarchar:
        // DATE_IS_NULL is a day value that stands for an absent date. It must be tested before
        // MRVDateToDate, or it would be shown as if it were a real day.
        PutText(out, day == DATE_IS_NULL ? AnsiString() : DateToStr(MRVDateToDate(day)));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, day == DATE_IS_NULL ? WideString() : AnsiToWide(DateToStr(MRVDateToDate(day))));
        break;
    case bftDate:
        PutFixed(out, day);
        break;
    case bftTime:
        PutFixed(out, Integer{0}); // a date is its midnight
        break;
    case bftDateTime:
        PutFixed(out, TMRVDateTime{day, 0});
        break;
    case bftLogical:
        PutLogical(out, day != DATE_IS_NULL);
        break;
    case bftBlob:
        throw TNoConversion{};
    default:
        // Numeric targets receive the day number itself. Real and currency targets are picked out
        // first because PutInteger would refuse them.
        if (IsRealTarget(target) || target == bftCurrency)
            PutReal(out, target, day);
        else
            PutInteger(out, target, static_cast<UInt64>(static_cast<Int64>(day)));
        break;
    }
}

// Midnight is a time like any other ("0:00:00"); only an absent date gives empty text.
void CastTime(TOutput &out, Integer ms, TMRVBaseFieldType target) {
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, TimeToStr(MRVTimeToTime(ms)));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(TimeToStr(MRVTimeToTime(ms))));
        break;
    case bftDate:
    case bftTime:
        PutFixed(out, ms);
        break;
    case bftDateTime: // a time of day on 30 December 1899, as a date-time's fraction alone
        PutFixed(out, TMRVDateTime{DateToMRVDate(0), ms});
        break;
    case bftLogical:
        // Midnight is stored as 0 and so converts to false, although its text form is not empty.
        PutLogical(out, ms != 0);
        break;
    case bftBlob:
        throw TNoConversion{};
    default:
        // Numeric targets receive the count of milliseconds, not a fraction of a day as
        // CastDateTime gives.
        if (IsRealTarget(target) || target == bftCurrency)
            PutReal(out, target, ms);
        else
            PutInteger(out, target, static_cast<UInt64>(static_cast<Int64>(ms)));
        break;
    }
}

AnsiString DateTimeText(const TMRVDateTime &dt) {
    // Without a date, a nonzero time is shown alone. A zero time then gives empty text, as the
    // value holds nothing at all; this differs from CastTime, where midnight is shown.
    if (dt.Date == DATE_IS_NULL)
        return dt.Time == 0 ? AnsiString() : TimeToStr(MRVTimeToTime(dt.Time));
    return DateTimeToStr(MRVDateTimeToDateTime(dt));
}

void CastDateTime(TOutput &out, const TMRVDateTime &dt, TMRVBaseFieldType target) {
    // The value as days with a fraction: day 2 with half of MRVMSecsPerDay gives 2.5. An absent
    // date counts as 0 so that its marker value does not enter the sum.
    const long double days = (dt.Date == DATE_IS_NULL ? 0.0L : static_cast<long double>(dt.Date)) +
                             static_cast<long double>(dt.Time) / MRVMSecsPerDay;
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, DateTimeText(dt));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(DateTimeText(dt)));
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
        PutReal(out, target, days);
        break;
    case bftCurrency:
        // Goes through the currency type before it is stored as a double, whereas the float
        // targets above take the day count directly.
        PutFixed(out, Mrvd4routines::FloatToCurr(days).ToDouble());
        break;
    case bftDate:
        PutFixed(out, dt.Date);
        break;
    case bftTime:
        PutFixed(out, dt.Time);
        break;
    case bftDateTime:
        PutFixed(out, dt);
        break;
    case bftLogical:
        // False requires both an absent date and a zero time, the same case that DateTimeText
        // shows as empty text.
        PutLogical(out, dt.Date != DATE_IS_NULL || dt.Time != 0);
        break;
    case bftBlob:
        throw TNoConversion{};
    default:
        // An integer target takes the day number alone and drops the time of day.
        PutInteger(out, target, static_cast<UInt64>(static_cast<Int64>(dt.Date)));
        break;
    }
}

void CastLogical(TOutput &out, bool value, TMRVBaseFieldType target) {
    switch (target) {
    case bftChar:
    case bftVarchar:
        PutText(out, value ? "True" : "False");
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(BoolToStr(value, true)));
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
        // Numbers get 1 for true, not the -1 of the stored form.
        PutReal(out, target, value ? 1 : 0);
        break;
    case bftLogical:
        PutLogical(out, value);
        break;
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftBlob:
    case bftCurrency:
        throw TNoConversion{};
    default:
        PutInteger(out, target, value ? 1 : 0);
        break;
    }
}

void CastCurrency(TOutput &out, double amount, TMRVBaseFieldType target) {
    switch (target) {
    case bftChar:
    case bftVarchar:
        // Currency has its own text routine, so its amounts do not pass through RealText as other
        // reals do.
        PutText(out, ExactCurrencyText(amount));
        break;
    case bftWideChar:
    case bftWideVarchar:
        PutWide(out, AnsiToWide(ExactCurrencyText(amount)));
        break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
        PutReal(out, target, amount);
        break;
    case bftLogical:
        PutLogical(out, amount != 0);
        break;
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftBlob:
        throw TNoConversion{};
    default:
        // The fraction is cut off, not rounded: 12.99 gives 12 and -12.99 gives -12.
        PutInteger(out, target, static_cast<UInt64>(TruncToInt64(amount)));
        break;
    }
}

bool SourceHasNoConversion(TMRVBaseFieldType s) {
    // The last test relies on the order of the enumeration: bftBFile and every type after it are
    // refused. A new type placed there is refused as well until this test changes.
    return s == bftUnknown || s == bftBlob || s == bftBytes || s == bftVarBytes || s >= bftBFile;
}

bool TargetHasNoConversion(TMRVBaseFieldType t) {
    // Memos can be read but not produced, so both CLOB types are refused here and not for sources.
    // bftBlob is let through, and the caller then limits it to text sources.
    return t == bftUnknown || t == bftClob || t == bftWideClob || t == bftBytes || t == bftVarBytes ||
           t >= bftBFile;
}

} // namespace

void *CastToNewBuffer(const void *source, Integer sourceSize, TMRVBaseFieldType sourceType,
                      TMRVBaseFieldType targetType, Integer &newSize) {
    // Builds the exception without throwing it, so the early checks and the handler below report
    // the same error with the same type names.
    const auto noConversion = [&] {
        return EMRVException(30052, "Cannot cast from '%s' to '%s'", BftToStr(sourceType),
                             BftToStr(targetType));
    };
    // Checked before anything is read or allocated. A null source also reports 30052, so callers
    // must deal with null values before calling.
    if (SourceHasNoConversion(sourceType) || TargetHasNoConversion(targetType) || !source)
        throw noConversion();
    // Only texts become BLOBs.
    if (targetType == bftBlob && !IsStringFieldType(sourceType) && !IsBLOBFieldType(sourceType))
        throw noConversion();
    // Declared outside the try block so that the buffer lives until Release. When a handler throws
    // instead, unwinding destroys this object and frees whatever was allocated.
    TOutput out;
    try {
        // The work has two halves: Decode reduces the source types to a few kinds, then one Cast
        // routine per kind writes the target. A new source type that fits an existing kind needs
        // just a case in Decode.
        const TDecoded d = Decode(source, sourceSize, sourceType);
        switch (d.Kind) {
        case TKind::Text:
            CastText(out, d, d.Text, targetType, false);
            break;
        case TKind::Wide: {
            // Made for every wide source, because numbers, dates and logicals are parsed from
            // 8-bit text. CastText still gets the wide original through d.
            const AnsiString narrow = WideToAnsi(d.Wide);
            CastText(out, d, narrow, targetType, true);
            break;
        }
        case TKind::Signed:
            CastInteger(out, d.Signed, 0, true, targetType);
            break;
        case TKind::Unsigned:
            CastInteger(out, 0, d.Unsigned, false, targetType);
            break;
        case TKind::Real:
            CastReal(out, d.Real, targetType);
            break;
        case TKind::Currency:
            // Loses nothing, since Decode loaded this value from a double.
            CastCurrency(out, static_cast<double>(d.Real), targetType);
            break;
        case TKind::Date:
            CastDate(out, static_cast<Integer>(d.Signed), targetType);
            break;
        case TKind::Time:
            CastTime(out, static_cast<Integer>(d.Signed), targetType);
            break;
        case TKind::DateTime:
            CastDateTime(out, d.DateTime, targetType);
            break;
        case TKind::Logical:
            CastLogical(out, d.Signed != 0, targetType);
            break;
        case TKind::None:
            throw TNoConversion{};
        }
    } catch (const TNoConversion &) {
        // Turns the internal marker, which carries no data, into the public error with both type
        // names.
        throw noConversion();
    } catch (const EMRVException &e) {
        // Memory-manager failures keep their own code.
        if (e.NativeError == 30004 || e.NativeError == 30015)
            throw;
        // Other engine errors raised during the conversion are reported as 30051, so their own
        // code does not reach the caller.
        throw EMRVException(30051, "Cannot cast from '%s' to '%s'", BftToStr(sourceType),
                            BftToStr(targetType));
    } catch (const Exception &) {
        // Failures of the text parsers and range checks, such as "abc" or 1e30 to an integer,
        // arrive here.
        throw EMRVException(30051, "Cannot cast from '%s' to '%s'", BftToStr(sourceType),
                            BftToStr(targetType));
    }
    // Reached on success alone. newSize is first written here, so after an exception it still
    // holds the caller's value.
    return out.Release(newSize);
}

// For callers that do not need the size. Ownership of the buffer and the errors are the same as
// above.
void *CastToNewBuffer(const void *source, Integer sourceSize, TMRVBaseFieldType sourceType,
                      TMRVBaseFieldType targetType) {
    Integer size = 0;
    return CastToNewBuffer(source, sourceSize, sourceType, targetType, size);
}
