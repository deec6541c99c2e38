// The typed field classes: how each one reads and writes its native buffer and converts its value
// to and from text, numbers, dates and variants; and the factory that picks the class for a type.
#include "Fields.h"

#include <cmath>
#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Datetime.h"
#include "Numtext.h"
#include "Streams.h"

namespace {

// Rounds half to even, as the platform's Round does.
Int64 RoundToInt64(double value) {
    // nearbyint follows the current floating-point rounding mode; in the default mode 2.5 gives 2
    // and 3.5 gives 4. The cast is defined only for results that fit Int64, so callers check the
    // range and exclude NaN before they call.
    return static_cast<Int64>(std::nearbyint(value));
}

} // namespace

// --- TStringField -------------------------------------------------------------------------------

TStringField::TStringField(TComponent *owner) : TField(owner, ftString, 20) {}

// For derived classes, which pass their own type code and size to the same text handling.
TStringField::TStringField(TComponent *owner, TFieldType dataType, Integer size)
    : TField(owner, dataType, size) {}

void TStringField::SetFixedChar(bool value) {
    // Only the type code changes; Size and the zero-terminated buffer form stay as they were, so
    // reading and writing need no second path.
    SetDataType(value ? ftFixedChar : ftString);
}

void TStringField::CheckTypeSize(Integer size) const {
    if (size < 0)
        DatabaseError("Invalid field size", DataSet());
}

// Reads Size + 1 native bytes and takes the text up to the first zero. When the field is null it
// returns false and leaves the caller's value untouched, which is how the getters below tell null
// from an empty text.
bool TStringField::GetValue(AnsiString &value) const {
    // Field widths of the program's tables fit the stack buffer.
    char local[256] = {};
    std::vector<char> heap;
    auto size = static_cast<std::size_t>(Size());
    char *buffer = local;
    // The terminator needs a byte too, so sizes up to 255 use the stack buffer and a size of 256
    // (257 bytes) is the first to go to the heap.
    if (size + 1 > sizeof local) {
        heap.assign(size + 1, '\0');
        buffer = heap.data();
    }
    if (!GetData(buffer))
        return false;
    // The scan stops at Size even when no zero is found, so a value that fills the field
    // completely is read whole without running past the buffer.
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0')
        ++length;
    value.assign(buffer, length);
    return true;
}

// A null field gives an empty text here; use IsNull or the variant to tell it from a stored empty
// text.
AnsiString TStringField::GetAsString() const {
    AnsiString value;
    GetValue(value);
    return value;
}

void TStringField::SetAsStringValue(const AnsiString &value) {
    // A longer text is cut to the field's size without a message.
    std::vector<char> buffer(static_cast<std::size_t>(Size()) + 1, '\0');
    // The buffer starts out zeroed and has one byte more than can be copied, so the terminator is
    // there whatever the length: with Size 5, "abcdefg" is stored as "abcde" and a zero.
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), static_cast<std::size_t>(Size())));
    // An empty text is passed on as a buffer holding just the terminator, not as a null pointer.
    // This differs from the number and date fields, where an empty text clears the field.
    SetData(buffer.data());
}

namespace {

// The field's text in every conversion: for a wide text field the narrowed text, not its UTF-16
// buffer read as 8-bit characters.
bool ReadText(const TStringField &field, AnsiString &value) {
    // Null is tested separately because AsString returns an empty text both for null and for an
    // empty value. AsString is virtual, which is what brings in the wide field's narrowed text.
    if (field.IsNull())
        return false;
    value = field.AsString();
    return true;
}

} // namespace

// Null counts as 0 without any parsing. A stored empty text is not null and does go to StrToInt,
// like any other content.
Integer TStringField::GetAsInteger() const {
    AnsiString value;
    return ReadText(*this, value) ? StrToInt(value) : 0;
}

void TStringField::SetAsIntegerValue(Integer value) {
    // The number setters go through the virtual SetAsStringValue, so a wide text field inherits
    // them unchanged and still stores UTF-16. The cut to Size applies to the digits as well: 12345
    // in a field of Size 3 is kept as "123".
    SetAsStringValue(IntToStr(value));
}

Int64 TStringField::GetAsLargeInt() const {
    AnsiString value;
    return ReadText(*this, value) ? StrToInt64(value) : 0;
}

void TStringField::SetAsLargeIntValue(Int64 value) {
    SetAsStringValue(IntToStr(value));
}

double TStringField::GetAsFloat() const {
    AnsiString value;
    return ReadText(*this, value) ? StrToFloat(value) : 0.0;
}

void TStringField::SetAsFloatValue(double value) {
    SetAsStringValue(FloatToStr(value));
}

// Only the first letter decides, in either case: "yes" and "T" are true, "No" and "false" are
// false. Null and empty text count as false, and any other first letter ends in the invalid-value
// error.
bool TStringField::GetAsBoolean() const {
    AnsiString value;
    if (!ReadText(*this, value) || value.empty())
        return false;
    char first = UpCase(value[0]);
    if (first == 'T' || first == 'Y')
        return true;
    if (first == 'F' || first == 'N')
        return false;
    DatabaseErrorFmt(DbTexts::SInvalidBoolValue, {value, DisplayName()});
}

void TStringField::SetAsBooleanValue(bool value) {
    // One letter fits even a field of Size 1, and GetAsBoolean reads both letters back.
    SetAsStringValue(value ? "T" : "F");
}

TDateTime TStringField::GetAsDateTime() const {
    AnsiString value;
    return ReadText(*this, value) ? StrToDateTime(value) : 0.0;
}

void TStringField::SetAsDateTimeValue(TDateTime value) {
    SetAsStringValue(DateTimeToStr(value));
}

// Null and an empty text stay distinct here, unlike in AsString, because the result of GetValue is
// checked.
Variant TStringField::GetAsVariant() const {
    AnsiString value;
    if (!GetValue(value))
        return Variant::Null();
    return Variant(value);
}

void TStringField::SetVarValue(const Variant &value) {
    SetAsStringValue(value.AsString());
}

// --- TGuidField ---------------------------------------------------------------------------------

TGuidField::TGuidField(TComponent *owner) : TStringField(owner, ftGuid, 38) {}

// A GUID text has one possible length: 32 hexadecimal digits, 4 hyphens and 2 braces make 38.
void TGuidField::CheckTypeSize(Integer size) const {
    if (size != 38)
        DatabaseError("Invalid field size", DataSet());
}

// --- TWideStringField ---------------------------------------------------------------------------

TWideStringField::TWideStringField(TComponent *owner) : TStringField(owner, ftWideString, 20) {}

// With nativeFormat false the buffer is a WideString object rather than raw UTF-16 bytes, so a
// pointer to any other type must not be passed here. It hides the 8-bit GetValue of the base
// class, whose buffer of Size + 1 bytes is too small for this field's native form.
bool TWideStringField::GetValue(WideString &value) const {
    return GetData(&value, false);
}

// The 8-bit text is derived from the wide one, so the code page limits what AsString can show
// while the stored value keeps its characters. The inherited number, Boolean and date getters
// parse this narrowed text.
AnsiString TWideStringField::GetAsString() const {
    return WideToAnsi(GetAsWideString());
}

void TWideStringField::SetAsStringValue(const AnsiString &value) {
    SetAsWideStringValue(AnsiToWide(value));
}

WideString TWideStringField::GetAsWideString() const {
    WideString value;
    GetValue(value);
    return value;
}

void TWideStringField::SetAsWideStringValue(const WideString &value) {
    SetData(&value, false);
}

// Returns a wide variant, so a value copied from field to field through Value does not pass
// through the code page.
Variant TWideStringField::GetAsVariant() const {
    WideString value;
    if (!GetValue(value))
        return Variant::Null();
    return Variant(value);
}

void TWideStringField::SetVarValue(const Variant &value) {
    SetAsWideStringValue(value.AsWideString());
}

// --- numbers ------------------------------------------------------------------------------------

TNumericField::TNumericField(TComponent *owner, TFieldType dataType) : TField(owner, dataType, 0) {
    // Set in the constructor as a starting value; SetAlignment can still change it for a single
    // field.
    SetAlignment(taRightJustify);
}

TIntegerField::TIntegerField(TComponent *owner) : TNumericField(owner, ftInteger) {}

TIntegerField::TIntegerField(TComponent *owner, TFieldType dataType) : TNumericField(owner, dataType) {}

TSmallintField::TSmallintField(TComponent *owner) : TIntegerField(owner, ftSmallint) {}
TWordField::TWordField(TComponent *owner) : TIntegerField(owner, ftWord) {}
TAutoIncField::TAutoIncField(TComponent *owner) : TIntegerField(owner, ftAutoInc) {}

Integer TIntegerField::DataSize() const {
    // Must agree with the widths GetValue and SetAsLargeIntValue copy, since the dataset exchanges
    // exactly this many bytes.
    return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

// Reads the 2 or 4 native bytes and widens them by type. The same two bytes FF FF become -1 in an
// ftSmallint field and 65535 in an ftWord field. On null the caller's variable is not written.
bool TIntegerField::GetValue(Integer &value) const {
    // The buffer has room for the widest form; 16-bit types fill just its first two bytes. Copying
    // with memcpy avoids reading a byte array through a pointer of another type.
    Byte buffer[4] = {};
    if (!GetData(buffer))
        return false;
    if (DataType() == ftSmallint) {
        Smallint v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
    } else if (DataType() == ftWord) {
        Word v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
    } else {
        std::memcpy(&value, buffer, sizeof value);
    }
    return true;
}

// Takes an Int64 so that a value too large for the field is still seen whole and can be reported,
// instead of being cut down before the check.
void TIntegerField::CheckRange(Int64 value) const {
    Int64 low = MinInt, high = MaxInt;
    if (DataType() == ftSmallint) {
        low = -32768;
        high = 32767;
    } else if (DataType() == ftWord) {
        low = 0;
        high = 65535;
    }
    // Both limits take part as soon as one is not 0, so MaxValue 100 alone means 0..100. They can
    // only narrow the range of the type: an ftSmallint field with MinValue 10 and MaxValue 100000
    // accepts 10..32767, and 40000 raises the range error.
    if (MinValue != 0 || MaxValue != 0) {
        low = std::max<Int64>(low, MinValue);
        high = std::min<Int64>(high, MaxValue);
    }
    if (value < low || value > high)
        RangeError(IntToStr(value), IntToStr(low), IntToStr(high));
}

void TIntegerField::SetAsIntegerValue(Integer value) {
    SetAsLargeIntValue(value);
}

// Every setter of this class that stores a number ends here, so the range check stands in one
// place. It must come before the casts below: after it the value is known to fit, and narrowing
// loses nothing.
void TIntegerField::SetAsLargeIntValue(Int64 value) {
    CheckRange(value);
    Byte buffer[4] = {};
    if (DataType() == ftSmallint) {
        auto v = static_cast<Smallint>(value);
        std::memcpy(buffer, &v, sizeof v);
    } else if (DataType() == ftWord) {
        auto v = static_cast<Word>(value);
        std::memcpy(buffer, &v, sizeof v);
    } else {
        auto v = static_cast<Integer>(value);
        std::memcpy(buffer, &v, sizeof v);
    }
    SetData(buffer);
}

// Null gives 0, and the 64-bit and floating-point getters build on this one; only the text and the
// variant show that there is no value.
Integer TIntegerField::GetAsInteger() const {
    Integer value = 0;
    GetValue(value);
    return value;
}

Int64 TIntegerField::GetAsLargeInt() const {
    return GetAsInteger();
}

double TIntegerField::GetAsFloat() const {
    return GetAsInteger();
}

void TIntegerField::SetAsFloatValue(double value) {
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    // The bound 9.2e18 lies just below the Int64 limit of about 9.223e18, which keeps the
    // conversion defined; CheckRange then applies the field's real limits.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        RangeError(FloatToStr(value), IntToStr(MinInt), IntToStr(MaxInt));
    SetAsLargeIntValue(RoundToInt64(value));
}

AnsiString TIntegerField::GetAsString() const {
    Integer value;
    return GetValue(value) ? IntToStr(value) : AnsiString();
}

// Blank text means no value, so it clears the field. Parsing to 64 bits lets a number such as
// 3000000000 reach CheckRange, which names the allowed limits in its message.
void TIntegerField::SetAsStringValue(const AnsiString &value) {
    AnsiString text = Trim(value);
    if (text.empty())
        Clear();
    else
        SetAsLargeIntValue(StrToInt64(text));
}

void TIntegerField::GetText(AnsiString &text, bool /*displayText*/) const {
    // The qualified call fixes the plain decimal text of this class for display and editing alike,
    // even if a derived class overrides GetAsString.
    text = TIntegerField::GetAsString();
}

Variant TIntegerField::GetAsVariant() const {
    Integer value;
    if (!GetValue(value))
        return Variant::Null();
    return Variant(value);
}

void TIntegerField::SetVarValue(const Variant &value) {
    SetAsLargeIntValue(value.AsInt64());
}

TLargeintField::TLargeintField(TComponent *owner) : TNumericField(owner, ftLargeint) {}

bool TLargeintField::GetValue(Int64 &value) const {
    Byte buffer[8] = {};
    if (!GetData(buffer))
        return false;
    std::memcpy(&value, buffer, sizeof value);
    return true;
}

void TLargeintField::CheckRange(Int64 value) const {
    // With both limits 0 the whole Int64 range is allowed. Otherwise both apply, so MaxValue 100
    // alone means 0..100.
    if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
        RangeError(IntToStr(value), IntToStr(MinValue), IntToStr(MaxValue));
}

Int64 TLargeintField::GetAsLargeInt() const {
    Int64 value = 0;
    GetValue(value);
    return value;
}

void TLargeintField::SetAsLargeIntValue(Int64 value) {
    CheckRange(value);
    Byte buffer[8];
    std::memcpy(buffer, &value, sizeof value);
    SetData(buffer);
}

// A value outside 32 bits raises an access error instead of losing its high bits: 3000000000 is
// refused, 2000000000 is returned.
Integer TLargeintField::GetAsInteger() const {
    Int64 value = GetAsLargeInt();
    if (value < MinInt || value > MaxInt)
        AccessError("Integer");
    return static_cast<Integer>(value);
}

void TLargeintField::SetAsIntegerValue(Integer value) {
    SetAsLargeIntValue(value);
}

double TLargeintField::GetAsFloat() const {
    // A double holds integers exactly only up to 2^53, so large values may change here:
    // 9007199254740993 becomes 9007199254740992. Use AsLargeInt or the text where each digit
    // counts.
    return static_cast<double>(GetAsLargeInt());
}

void TLargeintField::SetAsFloatValue(double value) {
    // The negated form also refuses NaN, and the bound keeps the rounded value inside Int64 before
    // it is converted.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        AccessError("Float");
    SetAsLargeIntValue(RoundToInt64(value));
}

AnsiString TLargeintField::GetAsString() const {
    Int64 value;
    return GetValue(value) ? IntToStr(value) : AnsiString();
}

void TLargeintField::SetAsStringValue(const AnsiString &value) {
    AnsiString text = Trim(value);
    if (text.empty())
        Clear();
    else
        SetAsLargeIntValue(StrToInt64(text));
}

void TLargeintField::GetText(AnsiString &text, bool /*displayText*/) const {
    text = TLargeintField::GetAsString();
}

Variant TLargeintField::GetAsVariant() const {
    Int64 value;
    if (!GetValue(value))
        return Variant::Null();
    return Variant(value);
}

void TLargeintField::SetVarValue(const Variant &value) {
    SetAsLargeIntValue(value.AsInt64());
}

TFloatField::TFloatField(TComponent *owner) : TNumericField(owner, ftFloat) {}

TFloatField::TFloatField(TComponent *owner, TFieldType dataType) : TNumericField(owner, dataType) {}

TCurrencyField::TCurrencyField(TComponent *owner) : TFloatField(owner, ftCurrency) {
    ShowAsCurrency = true;
}

TBCDField::TBCDField(TComponent *owner) : TFloatField(owner, ftBCD) {
    // Four decimals is the starting Size. It does not affect the buffer, which stays an 8-byte
    // double whatever Size says.
    SetSize(4);
}

void TBCDField::CheckTypeSize(Integer size) const {
    if (size < 0 || size > 32)
        DatabaseError("Invalid field size", DataSet());
}

double TFloatField::GetAsFloat() const {
    double value = 0;
    if (!GetData(&value))
        return 0;
    return value;
}

// Integers, currency, text and variants all arrive here to be stored, so the limits hold for each
// way of setting the value. Both limits apply once either is not 0.
void TFloatField::SetAsFloatValue(double value) {
    if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
        RangeError(FloatToStr(value), FloatToStr(MinValue), FloatToStr(MaxValue));
    SetData(&value);
}

// Rounds through GetAsLargeInt first and then checks the 32-bit range: 2.5 gives 2, while 3e9
// passes the 64-bit step and raises the access error here.
Integer TFloatField::GetAsInteger() const {
    Int64 value = GetAsLargeInt();
    if (value < MinInt || value > MaxInt)
        AccessError("Integer");
    return static_cast<Integer>(value);
}

void TFloatField::SetAsIntegerValue(Integer value) {
    SetAsFloatValue(value);
}

Int64 TFloatField::GetAsLargeInt() const {
    double value = GetAsFloat();
    // Refuses NaN, infinities and values too large for Int64 before rounding, since converting
    // them would be undefined.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        AccessError("LargeInt");
    return RoundToInt64(value);
}

void TFloatField::SetAsLargeIntValue(Int64 value) {
    SetAsFloatValue(static_cast<double>(value));
}

Currency TFloatField::GetAsCurrency() const {
    double value = 0;
    if (!GetData(&value))
        return Currency{};
    return FloatToCurr(value);
}

void TFloatField::SetAsCurrencyValue(Currency value) {
    SetAsFloatValue(value.ToDouble());
}

// Gives the plain number, without the currency format or the Precision setting; those belong to
// GetText.
AnsiString TFloatField::GetAsString() const {
    double value;
    return GetData(&value) ? FloatToStr(value) : AnsiString();
}

void TFloatField::SetAsStringValue(const AnsiString &value) {
    AnsiString text = Trim(value);
    if (text.empty())
        Clear();
    else
        SetAsFloatValue(StrToFloat(text));
}

void TFloatField::GetText(AnsiString &text, bool displayText) const {
    double value;
    if (!GetData(&value)) {
        text.clear();
        return;
    }
    // Money formatting is for display only. The edit text stays a general number, so that what the
    // user edits carries no currency sign and can be parsed again by SetAsStringValue.
    if (displayText && ShowAsCurrency)
        text = FloatToStrF(value, ffCurrency, Precision, FormatSettings.CurrencyDecimals);
    else
        text = FloatToStrF(value, ffGeneral, Precision, 0);
}

Variant TFloatField::GetAsVariant() const {
    double value;
    if (!GetData(&value))
        return Variant::Null();
    return Variant(value);
}

void TFloatField::SetVarValue(const Variant &value) {
    SetAsFloatValue(value.AsDouble());
}

// The stored value is still a double; only the variant handed out is of currency type, so code
// that takes Value gets fixed-point money.
Variant TCurrencyField::GetAsVariant() const {
    double value;
    if (!GetData(&value))
        return Variant::Null();
    return Variant(FloatToCurr(value));
}

// --- TBooleanField ------------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent *owner) : TField(owner, ftBoolean, 0) {
    SetDisplayValues("True;False");
}

// Splits at the first semicolon: "Yes;No" gives "Yes" for true and "No" for false. Without a
// semicolon the whole text stands for true and false has an empty text. The two parts are cached
// because GetAsString and SetAsStringValue use them on each call.
void TBooleanField::SetDisplayValues(const AnsiString &value) {
    FDisplayValues = value;
    auto semi = value.find(';');
    if (semi == AnsiString::npos) {
        FTrueText = value;
        FFalseText.clear();
    } else {
        FTrueText = value.substr(0, semi);
        FFalseText = value.substr(semi + 1);
    }
    PropertyChanged(true);
}

bool TBooleanField::GetAsBoolean() const {
    Smallint value = 0;
    if (!GetData(&value))
        return false;
    return value != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
    Smallint native = value ? -1 : 0;
    SetData(&native);
}

// Null gives an empty text, and so does false when DisplayValues has no second part; the variant
// keeps the two apart.
AnsiString TBooleanField::GetAsString() const {
    Smallint value = 0;
    if (!GetData(&value))
        return AnsiString();
    return value != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringValue(const AnsiString &value) {
    if (value.empty()) {
        Clear();
        return;
    }
    // Accepts any beginning of a display text, ignoring case, so "t" or "Tr" is enough for "True".
    // An input longer than the display text cannot match, and an empty display text is excluded
    // because it names no value.
    auto matches = [&](const AnsiString &text) {
        return !text.empty() && AnsiSameText(value, text.substr(0, value.size()));
    };
    // False is tried first, so a beginning shared by both texts means false: with "On;Off", "o"
    // stores false and "on" stores true.
    if (matches(FFalseText))
        SetAsBooleanValue(false);
    else if (matches(FTrueText))
        SetAsBooleanValue(true);
    else
        DatabaseErrorFmt(DbTexts::SInvalidBoolValue, {value, DisplayName()});
}

void TBooleanField::GetText(AnsiString &text, bool /*displayText*/) const {
    text = GetAsString();
}

Integer TBooleanField::GetAsInteger() const {
    // True is -1, the same number the native buffer holds, so callers should test for non-zero and
    // not for 1.
    return GetAsBoolean() ? -1 : 0;
}

void TBooleanField::SetAsIntegerValue(Integer value) {
    SetAsBooleanValue(value != 0);
}

Variant TBooleanField::GetAsVariant() const {
    Smallint value = 0;
    if (!GetData(&value))
        return Variant::Null();
    return Variant(value != 0);
}

void TBooleanField::SetVarValue(const Variant &value) {
    // A string is matched against DisplayValues, so it follows the field's own words; going
    // through AsBoolean would leave them out.
    if (VarIsStr(value))
        SetAsStringValue(value.AsString());
    else
        SetAsBooleanValue(value.AsBoolean());
}

// --- dates and times ----------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent *owner) : TField(owner, ftDateTime, 0) {}

// For the date-only and time-only classes, which share all conversions and differ in type code and
// native width.
TDateTimeField::TDateTimeField(TComponent *owner, TFieldType dataType) : TField(owner, dataType, 0) {}

TDateField::TDateField(TComponent *owner) : TDateTimeField(owner, ftDate) {}

TTimeField::TTimeField(TComponent *owner) : TDateTimeField(owner, ftTime) {}

TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime value = 0;
    // With nativeFormat false the buffer is a TDateTime for all three types, so this class needs
    // no knowledge of the 4-byte date and time forms. DataSize describes the native form, not this
    // variable.
    if (!GetData(&value, false))
        return 0;
    return value;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
    // Days from 1 January of year 1 to 31 December 9999: the native forms count days from year 1
    // and the texts have four year digits. Outside them (or NaN) no native value is the same date.
    constexpr double firstDay = 1 - DateDelta, afterLastDay = 3652060 - DateDelta;
    // The lower bound is one day below firstDay because the fraction of a negative TDateTime
    // counts away from zero: with DateDelta 693594 the first day is -693593, and 18:00 on it is
    // -693593.75, which must pass. The negated test also refuses NaN.
    if (!(value > firstDay - 1 && value < afterLastDay))
        RangeError(FloatToStr(value), DateToStr(firstDay), DateToStr(afterLastDay - 1));
    SetData(&value, false);
}

double TDateTimeField::GetAsFloat() const {
    return GetAsDateTime();
}

void TDateTimeField::SetAsFloatValue(double value) {
    SetAsDateTimeValue(value);
}

// The type picks the format: date only, time only or both. Display and edit text are the same, and
// GetAsString uses this too, so a change here also changes AsString.
void TDateTimeField::GetText(AnsiString &text, bool /*displayText*/) const {
    TDateTime value = 0;
    if (!GetData(&value, false)) {
        text.clear();
        return;
    }
    if (DataType() == ftDate)
        text = DateToStr(value);
    else if (DataType() == ftTime)
        text = TimeToStr(value);
    else
        text = DateTimeToStr(value);
}

AnsiString TDateTimeField::GetAsString() const {
    AnsiString text;
    GetText(text, false);
    return text;
}

void TDateTimeField::SetAsStringValue(const AnsiString &value) {
    AnsiString text = Trim(value);
    if (text.empty()) {
        Clear();
        return;
    }
    // Parses with the counterpart of the format GetText uses, so text taken from a field of the
    // same type can be put back.
    if (DataType() == ftDate)
        SetAsDateTimeValue(StrToDate(text));
    else if (DataType() == ftTime)
        SetAsDateTimeValue(StrToTime(text));
    else
        SetAsDateTimeValue(StrToDateTime(text));
}

Variant TDateTimeField::GetAsVariant() const {
    TDateTime value = 0;
    if (!GetData(&value, false))
        return Variant::Null();
    return Variant::FromDate(value);
}

void TDateTimeField::SetVarValue(const Variant &value) {
    // Strings go through the field's own parser, so a time field reads its text as a time and
    // blank text clears the field.
    if (VarIsStr(value))
        SetAsStringValue(value.AsString());
    else
        SetAsDateTimeValue(value.AsDateTime());
}

// --- bytes --------------------------------------------------------------------------------------

TBytesField::TBytesField(TComponent *owner) : TField(owner, ftBytes, 16) {}

TBytesField::TBytesField(TComponent *owner, TFieldType dataType, Integer size)
    : TField(owner, dataType, size) {}

TVarBytesField::TVarBytesField(TComponent *owner) : TBytesField(owner, ftVarBytes, 16) {}

void TBytesField::CheckTypeSize(Integer size) const {
    if (size < 0)
        DatabaseError("Invalid field size", DataSet());
}

// Returns all DataSize bytes, including trailing zeros, because the fixed form keeps no length of
// its own. Null gives an empty vector.
std::vector<Byte> TBytesField::GetBytes() const {
    std::vector<Byte> buffer(static_cast<std::size_t>(DataSize()), 0);
    if (!GetData(buffer.data()))
        return {};
    return buffer;
}

// Shorter input is filled up with zeros and longer input is cut: with Size 4, the bytes 1 2 are
// stored as 1 2 0 0.
void TBytesField::SetBytes(const std::vector<Byte> &bytes) {
    std::vector<Byte> buffer(static_cast<std::size_t>(DataSize()), 0);
    if (!bytes.empty() && !buffer.empty()) // an empty vector's data may be a null pointer
        std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    SetData(buffer.data());
}

// Returns just the bytes that the length prefix counts, so unlike the fixed form it gives back the
// length that was stored.
std::vector<Byte> TVarBytesField::GetBytes() const {
    std::vector<Byte> buffer(static_cast<std::size_t>(DataSize()), 0);
    if (!GetData(buffer.data()))
        return {};
    Word length;
    std::memcpy(&length, buffer.data(), sizeof length);
    // The stored length is limited to Size, so a prefix larger than the column cannot make the
    // copy run past the buffer. With Size 16 the buffer has 18 bytes, and a prefix of 3 returns
    // bytes 2 to 4.
    std::size_t count = std::min<std::size_t>(length, static_cast<std::size_t>(Size()));
    return std::vector<Byte>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(count));
}

void TVarBytesField::SetBytes(const std::vector<Byte> &bytes) {
    std::vector<Byte> buffer(static_cast<std::size_t>(DataSize()), 0);
    auto length = static_cast<Word>(std::min(bytes.size(), static_cast<std::size_t>(Size())));
    std::memcpy(buffer.data(), &length, sizeof length);
    // The data starts after the 2-byte prefix; the rest of the buffer stays zero. Empty input
    // still stores a value, with length 0, and does not clear the field.
    if (length > 0) // an empty vector's data may be a null pointer
        std::memcpy(buffer.data() + 2, bytes.data(), length);
    SetData(buffer.data());
}

// Each byte becomes one character, zeros included, with no code page or hexadecimal conversion.
// GetBytes is virtual, so for variable-length fields only the counted bytes appear.
AnsiString TBytesField::GetAsString() const {
    std::vector<Byte> bytes = GetBytes();
    return AnsiString(bytes.begin(), bytes.end());
}

void TBytesField::SetAsStringValue(const AnsiString &value) {
    SetBytes(std::vector<Byte>(value.begin(), value.end()));
}

Variant TBytesField::GetAsVariant() const {
    // Asks IsNull because GetBytes returns an empty vector both for null and for a stored value of
    // length 0.
    if (IsNull())
        return Variant::Null();
    return BytesToVarArray(GetBytes());
}

void TBytesField::SetVarValue(const Variant &value) {
    if (VarIsArray(value))
        SetBytes(VarArrayToBytes(value));
    else
        SetAsStringValue(value.AsString());
}

// --- BLOBs --------------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent *owner) : TField(owner, ftBlob, 0) {}

TBlobField::TBlobField(TComponent *owner, TFieldType dataType) : TField(owner, dataType, 0) {}

TMemoField::TMemoField(TComponent *owner) : TBlobField(owner, ftMemo) {}

TGraphicField::TGraphicField(TComponent *owner) : TBlobField(owner, ftGraphic) {}

void TBlobField::CheckTypeSize(Integer size) const {
    if (size < 0)
        DatabaseError("Invalid field size", DataSet());
}

bool TBlobField::IsNull() const {
    return TField::IsNull();
}

namespace {

// BLOB access needs a dataset to supply the stream; a field outside one raises an error that names
// it, before a null pointer could be used.
TDataSet &BlobDataSet(const TField &field) {
    if (field.DataSet() == nullptr)
        DatabaseErrorFmt(DbTexts::SNoDataSet, {field.DisplayName()});
    return *field.DataSet();
}

} // namespace

// Reads the whole value through a read stream. No stream and an empty value both give an empty
// vector, so callers that care about null ask IsNull first.
std::vector<Byte> TBlobField::GetBytes() const {
    std::unique_ptr<TStream> stream =
        BlobDataSet(*this).CreateBlobStream(const_cast<TBlobField *>(this), bmRead);
    std::vector<Byte> bytes;
    if (!stream)
        return bytes;
    Int64 size = stream->Size();
    // ReadBuffer takes a 32-bit count, so a larger value is refused as a whole and not read in
    // part.
    if (size > MaxInt)
        DatabaseErrorFmt(DbTexts::SBlobNotAvailable, {DisplayName()});
    bytes.resize(static_cast<std::size_t>(size));
    stream->SetPosition(0);
    if (size > 0)
        stream->ReadBuffer(bytes.data(), static_cast<Integer>(size));
    return bytes;
}

void TBlobField::SetBytes(const Byte *data, std::size_t count) {
    // Checked before the write stream is opened, so a refused value does not begin a write.
    if (count > static_cast<std::size_t>(MaxInt))
        DatabaseErrorFmt(DbTexts::SBlobNotAvailable, {DisplayName()});
    std::unique_ptr<TStream> stream = BlobDataSet(*this).CreateBlobStream(this, bmWrite);
    if (stream && count > 0)
        stream->WriteBuffer(data, static_cast<Integer>(count));
}

Integer TBlobField::BlobSize() const {
    std::unique_ptr<TStream> stream =
        BlobDataSet(*this).CreateBlobStream(const_cast<TBlobField *>(this), bmRead);
    // A size beyond MaxInt is reported as MaxInt, whereas GetBytes raises an error for such a
    // value.
    return stream ? static_cast<Integer>(std::min<Int64>(stream->Size(), MaxInt)) : 0;
}

void TBlobField::LoadFromStream(TStream &stream) {
    std::unique_ptr<TStream> blob = BlobDataSet(*this).CreateBlobStream(this, bmWrite);
    if (blob)
        blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream &stream) const {
    std::unique_ptr<TStream> blob =
        BlobDataSet(*this).CreateBlobStream(const_cast<TBlobField *>(this), bmRead);
    if (blob && blob->Size() > 0)
        stream.CopyFrom(*blob, 0);
}

// A wide memo's text is its characters, through the code page for an 8-bit string (a character the
// code page lacks is '?'); every other BLOB's text is its bytes.
AnsiString TBlobField::GetAsString() const {
    if (FHoldsWideText)
        return WideToAnsi(GetAsWideString());
    std::vector<Byte> bytes = GetBytes();
    return AnsiString(bytes.begin(), bytes.end());
}

void TBlobField::SetAsStringValue(const AnsiString &value) {
    if (FHoldsWideText) {
        SetAsWideStringValue(AnsiToWide(value));
        return;
    }
    SetBytes(reinterpret_cast<const Byte *>(value.data()), value.size());
}

WideString TBlobField::GetAsWideString() const {
    if (!FHoldsWideText)
        return TField::GetAsWideString();
    // Two bytes make one character, copied in memory order; an odd last byte is dropped, so 5
    // bytes give 2 characters.
    std::vector<Byte> bytes = GetBytes();
    WideString text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

void TBlobField::SetAsWideStringValue(const WideString &value) {
    if (!FHoldsWideText) {
        TField::SetAsWideStringValue(value);
        return;
    }
    // The count is in bytes, two for each UTF-16 unit, and no terminating zero is stored.
    SetBytes(reinterpret_cast<const Byte *>(value.data()), value.size() * 2);
}

void TBlobField::GetText(AnsiString &text, bool displayText) const {
    if (!displayText) {
        text = GetAsString();
        return;
    }
    AnsiString kind = DataType() == ftGraphic ? "GRAPHIC" : "BLOB";
    // Display shows a mark in place of the content, and its case tells whether there is a value:
    // "(blob)" for null, "(BLOB)" otherwise. The IsNull test avoids loading the value for display.
    text = "(" + (IsNull() ? LowerCase(kind) : kind) + ")";
}

// Same marks by case as the other BLOB fields; a control that should show the memo itself has to
// ask for the edit text or AsString.
void TMemoField::GetText(AnsiString &text, bool displayText) const {
    if (!displayText) {
        text = GetAsString();
        return;
    }
    text = IsNull() ? "(memo)" : "(MEMO)";
}

Variant TBlobField::GetAsVariant() const {
    if (IsNull())
        return Variant::Null();
    // A wide memo hands out wide text, so its characters reach the variant without passing through
    // the code page.
    if (FHoldsWideText)
        return Variant(GetAsWideString());
    return Variant(GetAsString());
}

// An array of bytes is the BLOB's bytes; a wide memo takes any other value as its characters.
void TBlobField::SetVarValue(const Variant &value) {
    if (VarIsArray(value)) {
        std::vector<Byte> bytes = VarArrayToBytes(value);
        SetBytes(bytes.data(), bytes.size());
    } else if (FHoldsWideText) {
        SetAsWideStringValue(value.AsWideString());
    } else {
        SetAsStringValue(value.AsString());
    }
}

// Between BLOB fields the bytes are copied as they are, with no text conversion, even if the two
// fields differ in HoldsWideText. Other sources are left to the general rule of TField.
void TBlobField::Assign(const TPersistent *source) {
    if (const auto *blob = dynamic_cast<const TBlobField *>(source)) {
        // Null must be handled first: GetBytes would return an empty vector for it, and SetBytes
        // would then write an empty value instead of clearing.
        if (blob->IsNull()) {
            Clear();
            return;
        }
        // The source is read completely into memory before the write stream is opened, so no read
        // stream is open on it while the target is written.
        std::vector<Byte> bytes = blob->GetBytes();
        SetBytes(bytes.data(), bytes.size());
        return;
    }
    TField::Assign(source);
}

// --- factory ------------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, TComponent *owner) {
    // Each class sets its own type code in its constructor; the cases that share a class set the
    // requested code afterwards. A caller must check for null before using the result.
    switch (type) {
    case ftString:
        return std::make_unique<TStringField>(owner);
    case ftFixedChar: {
        auto field = std::make_unique<TStringField>(owner);
        field->SetFixedChar(true);
        return field;
    }
    case ftGuid:
        return std::make_unique<TGuidField>(owner);
    case ftWideString:
        return std::make_unique<TWideStringField>(owner);
    case ftSmallint:
        return std::make_unique<TSmallintField>(owner);
    case ftInteger:
        return std::make_unique<TIntegerField>(owner);
    case ftWord:
        return std::make_unique<TWordField>(owner);
    case ftAutoInc:
        return std::make_unique<TAutoIncField>(owner);
    case ftLargeint:
        return std::make_unique<TLargeintField>(owner);
    case ftFloat:
        return std::make_unique<TFloatField>(owner);
    case ftCurrency:
        return std::make_unique<TCurrencyField>(owner);
    case ftBCD:
        return std::make_unique<TBCDField>(owner);
    case ftBoolean:
        return std::make_unique<TBooleanField>(owner);
    case ftDate:
        return std::make_unique<TDateField>(owner);
    case ftTime:
        return std::make_unique<TTimeField>(owner);
    case ftDateTime:
        return std::make_unique<TDateTimeField>(owner);
    case ftBytes:
        return std::make_unique<TBytesField>(owner);
    case ftVarBytes:
        return std::make_unique<TVarBytesField>(owner);
    case ftMemo:
    case ftFmtMemo: {
        auto field = std::make_unique<TMemoField>(owner);
        // The constructor sets ftMemo, so the requested type is put back to keep DataType equal to
        // what the caller asked for.
        field->SetDataType(type);
        return field;
    }
    case ftGraphic:
        return std::make_unique<TGraphicField>(owner);
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: {
        auto field = std::make_unique<TBlobField>(owner);
        // These kinds behave alike and differ only in the type code, which is kept so that
        // DataType still tells them apart.
        field->SetDataType(type);
        return field;
    }
    default:
        return nullptr;
    }
}
