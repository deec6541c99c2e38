// Whether a value arrived whole: the destination field read back and compared with the source, in
// the terms of the destination's kind (number, logical, date, text, bytes, BLOB).
#include "Mrvmain_wholevalue.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Datetime.h"
#include "Dbcommon.h"
#include "Formatsettings.h"
#include "Mrvcolumnkind.h"
#include "Mrvfieldaccess.h"
#include "Mrvmain.h"
#include "Mrvmain_fieldaccess.h"
#include "Mrvmain_valueranges.h"

namespace {

// The largest amount a CURRENCY holds (2^63 - 1 ten-thousandths).
constexpr long double MaxCurrencyAmount = 922337203685477.5807L;

enum class TKind { Text, Wide, Integer, Float, Logical, Date, Bytes, Blob, Other };

TKind KindOf(const TField *field) {
    if (field->IsBlob())
        return TKind::Blob;
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        return TKind::Text;
    case ftWideString:
        return TKind::Wide;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return TKind::Integer;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return TKind::Float;
    case ftBoolean:
        return TKind::Logical;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return TKind::Date;
    case ftBytes:
    case ftVarBytes:
        return TKind::Bytes;
    default:
        return TKind::Other;
    }
}

AnsiString WideBytes(const WideString &text) {
    AnsiString bytes(text.size() * 2, '\0');
    if (!text.empty())
        std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

std::vector<Byte> BlobBytes(TField *field) {
    auto *blob = dynamic_cast<TBlobField *>(field);
    return blob != nullptr ? blob->GetBytes() : std::vector<Byte>{};
}

// A wide memo's field has the BLOB class, marked as holding UTF-16 text.
bool HoldsWideText(const TField *field) {
    const auto *blob = dynamic_cast<const TBlobField *>(field);
    return blob != nullptr && blob->HoldsWideText();
}

// A memo of the code page or a wide memo: a BLOB field whose bytes are text.
bool HoldsText(const TField *field) {
    return field->DataType() == ftMemo || field->DataType() == ftFmtMemo || HoldsWideText(field);
}

bool IsTextOrMemo(const TField *field) {
    const TFieldType type = field->DataType();
    return type == ftString || type == ftFixedChar || type == ftGuid || type == ftWideString ||
           HoldsText(field);
}

// A value that goes into a text as characters: every one but bytes (byte strings, BLOBs, pictures).
bool HasCharacters(const TField *field) {
    switch (KindOf(field)) {
    case TKind::Text:
    case TKind::Wide:
    case TKind::Integer:
    case TKind::Float:
    case TKind::Logical:
    case TKind::Date:
        return true;
    case TKind::Blob:
        return HoldsText(field);
    default:
        return false;
    }
}

bool HasExactText(const TField *field) {
    const TFieldType type = field->DataType();
    return type == ftFloat || type == ftCurrency || type == ftTime || type == ftDateTime;
}

// The text a value goes into a text with: a floating value, a time or a date-time its exact text.
AnsiString TextOf(TField *field) {
    if (!HasExactText(field))
        return field->AsString();
    TMRVVariant value;
    switch (field->DataType()) {
    case ftCurrency:
        value.SetDataAsCurrency(field->AsFloat()); // the stored double, not the rounded amount
        break;
    case ftTime:
        value.SetDataAsTTime(field->AsDateTime());
        break;
    case ftDateTime:
        value.SetDataAsTDateTime(field->AsDateTime());
        break;
    default:
        value.SetDataAsDouble(field->AsFloat());
        break;
    }
    CastToColumnKind(value, bftVarchar);
    return value.GetDataAsString();
}

// The characters a value goes into a text or memo with: a text's or memo's own (a wide one's UTF-16,
// an 8-bit one's through the code page), any other value's text.
WideString CharactersOf(TField *field) {
    return HasExactText(field) ? AnsiToWide(TextOf(field)) : field->AsWideString();
}

// The bytes a value gives to a byte string or a BLOB: a wide text its UTF-16 bytes, any other value
// that is not bytes already its text.
AnsiString BytesOf(TField *field, TKind kind) {
    switch (kind) {
    case TKind::Wide:
        return WideBytes(field->AsWideString());
    case TKind::Blob: {
        std::vector<Byte> bytes = BlobBytes(field);
        return AnsiString(bytes.begin(), bytes.end());
    }
    default:
        return TextOf(field);
    }
}

// A GUID's text: {8-4-4-4-12 hexadecimal digits}.
bool IsGuidText(const AnsiString &text) {
    static const char form[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != sizeof form - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (form[i] == 'x' ? !std::isxdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
            return false;
    return true;
}

template <class T> T WithoutTrailingBlanks(T text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A text that is a plain decimal number (sign, digits, the locale's decimal separator, exponent;
// blanks around it), as a text field reads one.
std::optional<long double> NumberInText(const AnsiString &text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == AnsiString::npos)
        return std::nullopt;
    AnsiString number = WithoutTrailingBlanks(text.substr(first));
    for (char &c : number) {
        if (c == FormatSettings.DecimalSeparator)
            c = '.';
        else if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == 'e' ||
                   c == 'E'))
            return std::nullopt;
    }
    char *end = nullptr;
    const long double value = std::strtold(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

// The number a value stands for: a logical value 1 or 0, a date or time its day count and fraction.
std::optional<long double> NumberOf(TField *field, TKind kind) {
    switch (kind) {
    case TKind::Integer:
        return static_cast<long double>(field->AsLargeInt());
    case TKind::Float:
    case TKind::Date:
        return field->AsFloat();
    case TKind::Logical:
        return field->AsBoolean() ? 1 : 0;
    case TKind::Text:
    case TKind::Wide:
        return NumberInText(field->AsString());
    default:
        return std::nullopt;
    }
}

bool SameNumber(TField *destination, TKind to, TMRVAdvancedFieldType destinationType, long double expected,
                bool fromFloat) {
    if (to == TKind::Integer)
        return static_cast<long double>(destination->AsLargeInt()) == expected;
    const long double actual = destination->AsFloat();
    if (!std::isfinite(expected) || !std::isfinite(actual))
        return false;
    // A floating value may become the nearest value of the field's own precision; an integer, a
    // date or a text must arrive exactly. A value beyond the field's range is never one it holds.
    if (!fromFloat && actual != expected)
        return false;
    if (destinationType == aftCurrency)
        return std::fabs(expected) <= MaxCurrencyAmount && actual == static_cast<double>(expected);
    if (destinationType == aftSingle)
        return std::fabs(expected) < SingleRoundingLimit && actual == static_cast<float>(expected);
    return std::fabs(expected) <= DBL_MAX && actual == static_cast<double>(expected);
}

bool SameLogical(TField *source, TKind from, TField *destination) {
    // A date or time is no logical value, not even the one whose number is 0 (00:00:00).
    if (from == TKind::Date)
        return false;
    std::optional<bool> expected;
    if (from == TKind::Text || from == TKind::Wide) {
        const AnsiString word = AnsiUpperCase(WithoutTrailingBlanks(source->AsString()));
        if (word == "TRUE")
            expected = true;
        else if (word == "FALSE")
            expected = false;
    }
    if (!expected) {
        std::optional<long double> number = NumberOf(source, from);
        if (number && (*number == 0 || *number == 1))
            expected = *number != 0;
    }
    return expected && destination->AsBoolean() == *expected;
}

bool SameDate(TField *source, TKind from, TField *destination) {
    if (from == TKind::Text || from == TKind::Wide)
        return true; // read by the date field's own rules, which refuse a text they cannot read
    if (from == TKind::Date)
        return destination->AsDateTime() == source->AsDateTime();
    // A logical value is no date: false would become 30 December 1899.
    if (from == TKind::Logical)
        return false;
    std::optional<long double> number = NumberOf(source, from);
    // A date-time keeps whole milliseconds.
    return number && std::fabs(destination->AsDateTime() - *number) < 0.5L / MSecsPerDay;
}

bool SameText(TField *source, TKind from, TField *destination, TKind to) {
    WideString expected;
    if (HasCharacters(source)) {
        expected = CharactersOf(source);
    } else if (from == TKind::Blob) {
        const AnsiString bytes = BytesOf(source, from);
        if (to == TKind::Wide) {
            if (bytes.size() % 2 != 0)
                return false;
            expected.resize(bytes.size() / 2);
            std::memcpy(expected.data(), bytes.data(), bytes.size());
        } else {
            if (bytes.find('\0') != AnsiString::npos)
                return false;
            expected = AnsiToWide(bytes);
        }
    } else {
        expected = AnsiToWide(TextOf(source));
    }
    // A GUID field keeps any text it is given: only a GUID's text is a GUID.
    if (destination->DataType() == ftGuid && !IsGuidText(WideToAnsi(WithoutTrailingBlanks(expected))))
        return false;
    return WithoutTrailingBlanks(destination->AsWideString()) == WithoutTrailingBlanks(expected);
}

bool SameBytes(TField *source, TKind from, TField *destination) {
    const AnsiString actual = destination->AsString();
    // A wide text goes into bytes as its 8-bit text, so only when every character has one.
    if (from == TKind::Wide && AnsiToWide(source->AsString()) != source->AsWideString())
        return false;
    const AnsiString expected = from == TKind::Wide ? source->AsString() : BytesOf(source, from);
    if (actual == expected)
        return true;
    // Fixed-length bytes fill up with zero bytes.
    return destination->DataType() == ftBytes && actual.size() > expected.size() &&
           actual.compare(0, expected.size(), expected) == 0 &&
           actual.find_first_not_of('\0', expected.size()) == AnsiString::npos;
}

bool SameBlob(TField *source, TKind from, TField *destination, TMRVAdvancedFieldType destinationType) {
    // A memo holds a value's characters in its own width (an 8-bit memo reads one byte a character).
    if (HoldsText(destination) && HasCharacters(source))
        return destination->AsWideString() == CharactersOf(source);
    std::vector<Byte> stored = BlobBytes(destination);
    const AnsiString actual(stored.begin(), stored.end());
    const AnsiString expected = BytesOf(source, from);
    if (actual == expected)
        return true;
    if (from == TKind::Blob)
        return destinationType == aftGraphic && HasGraphicHeader(expected) && actual == expected.substr(8);
    // A text written into a BLOB keeps its terminator.
    return from != TKind::Wide && from != TKind::Bytes && actual == expected + '\0';
}

AnsiString Shown(TField *field) {
    if (field->IsBlob())
        return "(BLOB)";
    AnsiString text = field->AsString();
    if (text.size() > 40) {
        text.resize(40);
        text += "...";
    }
    // Appended in place: GCC 12 warns falsely of the temporaries of "'" + text + "'" once inlined.
    text.insert(text.begin(), '\'');
    text += '\'';
    return text;
}

// The kind of the value a field holds: a memo's is a text of its width.
TKind ValueKindOf(const TField *field) {
    if (HoldsWideText(field))
        return TKind::Wide;
    return HoldsText(field) ? TKind::Text : KindOf(field);
}

} // namespace

void CheckValueArrivedWhole(TField *source, TField *destination, TMRVAdvancedFieldType destinationType) {
    if (source->IsNull())
        return;
    const TKind from = KindOf(source), to = KindOf(destination), value = ValueKindOf(source);
    bool whole = false;
    if (destination->IsNull()) {
        // An empty text or byte string is stored as null.
        whole = (from == TKind::Text || from == TKind::Wide || from == TKind::Bytes || from == TKind::Blob) &&
                BytesOf(source, from).empty();
    } else {
        switch (to) {
        case TKind::Integer:
        case TKind::Float: {
            // A text's number is kept to the precision of a floating field, as a floating value is.
            std::optional<long double> number = NumberOf(source, value);
            whole =
                number && SameNumber(destination, to, destinationType, *number,
                                     value == TKind::Float || value == TKind::Text || value == TKind::Wide);
            break;
        }
        case TKind::Logical:
            whole = SameLogical(source, value, destination);
            break;
        case TKind::Date:
            whole = SameDate(source, value, destination);
            break;
        case TKind::Text:
        case TKind::Wide:
            whole = SameText(source, from, destination, to);
            break;
        case TKind::Bytes:
            whole = SameBytes(source, from, destination);
            break;
        case TKind::Blob:
            whole = SameBlob(source, from, destination, destinationType);
            break;
        default:
            whole = destination->AsString() == source->AsString();
            break;
        }
    }
    if (!whole)
        DatabaseErrorFmt(
            "The value %s of field '%s' cannot be stored whole in field '%s' of type %s",
            {Shown(source), source->FieldName(), destination->FieldName(), AftToStr(destinationType)});
}

bool WritesCharacters(const TField *source, const TField *destination) {
    return HasCharacters(source) && IsTextOrMemo(destination);
}

bool WritesExactText(const TField *source, const TField *destination) {
    // A TIME goes into no BLOB.
    return HasExactText(source) && source->DataType() != ftTime && destination->IsBlob() &&
           !HoldsText(destination);
}

void AssignExactText(TField *source, TField *destination) {
    if (source->IsNull()) {
        destination->Clear();
        return;
    }
    if (auto *dataSet = dynamic_cast<TMRVDataSet *>(source->DataSet()))
        dataSet->CheckStoredValueWritable(source);
    const AnsiString text = TextOf(source);
    static_cast<TBlobField *>(destination)
        ->SetBytes(reinterpret_cast<const Byte *>(text.data()), text.size());
}

void AssignCharacters(TField *source, TField *destination) {
    if (source->IsNull()) {
        destination->Clear();
        return;
    }
    // A date or time stored out of its kind's range has no text: refused as every copy refuses it.
    if (KindOf(source) == TKind::Date)
        if (auto *dataSet = dynamic_cast<TMRVDataSet *>(source->DataSet()))
            dataSet->CheckStoredValueWritable(source);
    const WideString text = CharactersOf(source);
    if (dynamic_cast<TStringField *>(destination) != nullptr)
        CheckLengthFits(destination, LengthWithoutTrailingBlanks(text));
    // An 8-bit field takes them through the code page; the check of the value written refuses a
    // character the code page lacks, which the field would replace.
    destination->SetAsWideString(text);
}
