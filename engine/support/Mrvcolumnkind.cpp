// The kind of a column that shows the values of two others.
#include "Mrvcolumnkind.h"

#include <algorithm>

#include "Cp1250.h"
#include "Datetime.h"
#include "Formatsettings.h"
#include "Mrvconverts.h"
#include "Mrvd4routines.h"
#include "Mrvvaluebytes.h"
#include "Mrvvariant.h"
#include "Numtext.h"

namespace {

enum class TClass { None, Integer, Boolean, Real, Currency, Temporal, Text, Memo, Binary, Guid };

TClass ClassOf(TMRVAdvancedFieldType t) {
    if (t == aftGuid)
        return TClass::Guid; // stored as text, but not a text of any length
    const TMRVBaseFieldType base = AdvancedFieldTypeToBaseFieldType(t);
    if (IsIntegerFieldType(base))
        return TClass::Integer;
    if (IsStringFieldType(base))
        return TClass::Text;
    if (IsDateTimeFieldType(base))
        return TClass::Temporal;
    switch (base) {
    case bftLogical:
        return TClass::Boolean;
    case bftSingle:
    case bftDouble:
    case bftExtended:
        return TClass::Real;
    case bftCurrency:
        return TClass::Currency;
    case bftClob:
    case bftWideClob:
        return TClass::Memo;
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
        return TClass::Binary;
    default:
        return TClass::None;
    }
}

// The significant bits of a kind's values: an integer kind's width, a floating kind's mantissa.
// CURRENCY is stored as a FLOAT.
int BitsOf(TMRVAdvancedFieldType t) {
    switch (t) {
    case aftBoolean:
    case aftShortint:
    case aftByte:
        return 8;
    case aftSmallint:
    case aftWord:
        return 16;
    case aftSingle:
        return 24;
    case aftInteger:
    case aftTolvanor:
        return 32;
    case aftDouble:
    case aftCurrency:
        return 53;
    default: // LARGEINT, EXTENDED
        return 64;
    }
}

// The floating kind that holds every value of a kind of the given bits.
TMRVAdvancedFieldType RealHolding(int bits) {
    return bits <= 24 ? aftSingle : bits <= 53 ? aftDouble : aftExtended;
}

TMRVAdvancedFieldType Numeric(TMRVAdvancedFieldType l, TClass lc, TMRVAdvancedFieldType r, TClass rc) {
    // BOOLEAN has no conversion into CURRENCY: beside it, it goes into FLOAT.
    if (lc == TClass::Boolean || rc == TClass::Boolean) {
        const TMRVAdvancedFieldType other = lc == TClass::Boolean ? r : l;
        return other == aftCurrency ? aftDouble : other;
    }
    if (lc == TClass::Integer && rc == TClass::Integer)
        return GetIntegerKindHoldingBoth(l, r);
    if (lc == TClass::Currency || rc == TClass::Currency) {
        const TMRVAdvancedFieldType other = lc == TClass::Currency ? r : l;
        const TClass oc = lc == TClass::Currency ? rc : lc;
        if (oc == TClass::Currency || (oc == TClass::Integer && BitsOf(other) <= 32))
            return aftCurrency; // a FLOAT that shows four decimals: exact for 32-bit integers
        return RealHolding(std::max(BitsOf(other), BitsOf(aftCurrency)));
    }
    return RealHolding(std::max(BitsOf(l), BitsOf(r)));
}

// Two texts: wide when either is, varying when either is.
TMRVAdvancedFieldType Texts(TMRVAdvancedFieldType l, TMRVAdvancedFieldType r) {
    const bool wide = IsWideStringFieldType(l) || IsWideStringFieldType(r);
    const bool fixed = (l == aftChar || l == aftWideChar) && (r == aftChar || r == aftWideChar);
    return wide ? (fixed ? aftWideChar : aftWideString) : (fixed ? aftChar : aftString);
}

bool IsNumberLike(TClass c) {
    return c == TClass::Integer || c == TClass::Boolean || c == TClass::Real || c == TClass::Currency;
}

} // namespace

TMRVAdvancedFieldType PlainFieldType(TMRVAdvancedFieldType type) {
    return IsAutoincFieldType(type) ? BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type))
                                    : type;
}

Integer TextWidthOfKind(TMRVAdvancedFieldType kind) {
    switch (PlainFieldType(kind)) {
    case aftShortint:
        return 4;
    case aftSmallint:
        return 6;
    case aftInteger:
        return 11;
    case aftLargeint:
        return 20;
    case aftByte:
        return 3;
    case aftWord:
        return 5;
    case aftTolvanor:
        return 10;
    case aftSingle:
    case aftDouble:
        return 26;
    case aftExtended:
        return 29; // 21 digits, as its exact text may need them
    case aftCurrency:
        return 26; // an amount's exact text has the digits of its double
    case aftBoolean:
        return 5;
    case aftDate:
    case aftTime:
    case aftDateTime:
    case aftTimeStamp:
        return 26;
    case aftGuid:
        return 38;
    default:
        return -1;
    }
}

bool GetColumnKindHoldingBoth(TMRVAdvancedFieldType left, Integer leftSize, TMRVAdvancedFieldType right,
                              Integer rightSize, TMRVAdvancedFieldType &kind, Integer &size) {
    const TMRVAdvancedFieldType l = PlainFieldType(left), r = PlainFieldType(right);
    if (r == aftUnknown || l == r) {
        kind = l == aftUnknown ? r : left;
        size = std::max(leftSize, rightSize);
        return true;
    }
    if (l == aftUnknown) {
        kind = right;
        size = rightSize;
        return true;
    }
    const TClass lc = ClassOf(l), rc = ClassOf(r);
    size = 0;
    if (IsNumberLike(lc) && IsNumberLike(rc)) {
        kind = Numeric(l, lc, r, rc);
        return true;
    }
    if (lc == TClass::Temporal && rc == TClass::Temporal) {
        kind = aftDateTime; // DATE and TIME meet there too: a date at midnight, a time of day 0
        return true;
    }
    if (lc == TClass::Text && rc == TClass::Text) {
        kind = Texts(l, r);
        size = std::max(leftSize, rightSize);
        return true;
    }
    if ((lc == TClass::Memo && rc == TClass::Text) || (lc == TClass::Text && rc == TClass::Memo)) {
        const bool wide =
            l == aftWideMemo || r == aftWideMemo || IsWideStringFieldType(l) || IsWideStringFieldType(r);
        kind = wide ? aftWideMemo : aftMemo;
        size = lc == TClass::Memo ? leftSize : rightSize;
        return true;
    }
    if (lc == TClass::Text || rc == TClass::Text) {
        // A number, BOOLEAN, date or GUID goes in as its text.
        const bool textLeft = lc == TClass::Text;
        const Integer width = TextWidthOfKind(textLeft ? r : l);
        if (width < 0)
            return false;
        kind = textLeft ? left : right;
        size = std::max(textLeft ? leftSize : rightSize, width);
        return true;
    }
    if (lc == TClass::Memo && rc == TClass::Memo) {
        kind = l == aftWideMemo || r == aftWideMemo ? aftWideMemo : aftMemo;
        size = std::max(leftSize, rightSize);
        return true;
    }
    if ((lc == TClass::Binary || lc == TClass::Memo) && (rc == TClass::Binary || rc == TClass::Memo)) {
        // Bytes of two sizes vary; a BLOB holds any of them, and a memo's bytes.
        const bool blob = l == aftBlob || l == aftGraphic || r == aftBlob || r == aftGraphic ||
                          lc == TClass::Memo || rc == TClass::Memo;
        kind = blob ? aftBlob : aftVarBytes;
        // A VARBYTES column holds one byte less than its size: a BYTES value's bytes need one more.
        size = std::max(l == aftBytes ? leftSize + 1 : leftSize, r == aftBytes ? rightSize + 1 : rightSize);
        return true;
    }
    return false;
}

namespace {

// The fewest significant digits, never under 15, whose text reads back (as a field reads a text) to
// the same number; 15 digits give the text the value showed before.
template <class TReal> AnsiString ExactRealText(TReal value, int mostDigits) {
    AnsiString text;
    for (int digits = 15; digits <= mostDigits; ++digits) {
        text = FloatToStrF(value, ffGeneral, digits, 0);
        long double back = 0;
        if (TryStrToFloat(text, back, FormatSettings) && static_cast<TReal>(back) == value)
            break;
    }
    return text;
}

// A date-time's text with its milliseconds when it has any: the locale's texts stop at the second.
AnsiString WithMilliseconds(AnsiString text, Integer ms) {
    const Integer part = ms % 1000;
    if (part == 0)
        return text;
    const char digits[] = {FormatSettings.DecimalSeparator, static_cast<char>('0' + part / 100),
                           static_cast<char>('0' + part / 10 % 10), static_cast<char>('0' + part % 10)};
    return text + AnsiString(digits, sizeof digits);
}

// The exact text of a number, date or time; false for any other kind.
bool ExactText(const TMRVVariant &value, AnsiString &text) {
    switch (value.GetDataType()) {
    case bftSingle:
    case bftDouble:
        text = ExactRealText(value.GetDataAsDouble(), 17);
        return true;
    case bftExtended: {
        // An EXTENDED column holds doubles, and its field reads a text as one: a double's text, whose
        // 21 digits could lie past the largest double, has the digits the double needs.
        const long double number = value.GetDataAsExtended();
        const double nearest = static_cast<double>(number);
        text = static_cast<long double>(nearest) == number ? ExactRealText(nearest, 17)
                                                           : ExactRealText(number, 21);
        return true;
    }
    case bftCurrency:
        text = ExactCurrencyText(value.GetDataAsCurrency());
        return true;
    case bftTime:
        text = WithMilliseconds(value.GetDataAsString(), value.GetDataAsMRVTime());
        return true;
    case bftDateTime:
        text = WithMilliseconds(value.GetDataAsString(), value.GetDataAsMRVDateTime().Time);
        return true;
    default:
        return false;
    }
}

AnsiString BytesOf(const TMRVVariant &value) {
    return AnsiString(static_cast<const char *>(value.GetData()),
                      static_cast<std::size_t>(value.GetDataSize()));
}

// A text's bytes without its terminator (a wide text's UTF-16 bytes).
AnsiString BytesOfText(const TMRVVariant &text) {
    const Integer length = text.StrLen();
    return BytesOf(text).substr(0,
                                static_cast<std::size_t>(text.IsWideStringDataType() ? 2 * length : length));
}

void SetBytes(TMRVVariant &value, const AnsiString &bytes, TMRVBaseFieldType kind) {
    value.SetData(bytes.data(), static_cast<Integer>(bytes.size()), kind, true);
}

} // namespace

AnsiString ExactCurrencyText(double amount) {
    AnsiString text = CurrToStr(Mrvd4routines::FloatToCurr(amount));
    double back = 0;
    if (!TryStrToFloat(text, back, FormatSettings) || back != amount)
        text = ExactRealText(amount, 17);
    return text;
}

void CastToColumnKind(TMRVVariant &value, TMRVBaseFieldType kind) {
    const TMRVBaseFieldType from = value.GetDataType();
    if (value.GetIsNull() || from == kind)
        return value.Cast(kind);
    AnsiString text;
    if (IsStringFieldType(kind) && ExactText(value, text)) {
        value.Clear(kind);
        if (IsWideStringFieldType(kind))
            value.SetDataAsWideString(AnsiToWide(text));
        else
            value.SetDataAsString(text);
        return;
    }
    const bool memo = from == bftClob || from == bftWideClob;
    // A text or a memo of the other width beside a memo: the memo value of its characters.
    if ((kind == bftClob || kind == bftWideClob) && (memo || IsStringFieldType(from))) {
        value.Cast(kind == bftWideClob ? bftWideVarchar : bftVarchar);
        SetBytes(value, BytesOfText(value), kind);
        return;
    }
    // Only a memo (a memo's text in an expression) meets a BLOB: its bytes.
    if (kind == bftBlob && (memo || IsStringFieldType(from))) {
        SetBytes(value, memo ? BytesOf(value) : BytesOfText(value), kind);
        return;
    }
    // A byte string beside bytes of another size or a BLOB: its bytes.
    if (IsBytesFieldType(from) && (kind == bftBlob || kind == bftVarBytes)) {
        const AnsiString bytes = BytesOfByteString(value);
        if (kind == bftBlob)
            SetBytes(value, bytes, kind);
        else
            SetVarBytesValue(value, bytes);
        return;
    }
    value.Cast(kind);
}
