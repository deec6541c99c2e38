// Variant: construction, conversion between the kinds, comparison, negation and variant arrays.
#include "Variants.h"

#include <cmath>

#include "Ansistrings.h"
#include "Collation.h"
#include "Cp1250.h"
#include "Datetime.h"
#include "Format.h"
#include "Numtext.h"
#include "Rtlexcept.h"

namespace {

// Implements a tagged value whose type number decides which storage member is valid: the shared
// 8-byte number, one of two strings, or an owned array body. The As... methods convert from the
// stored kind, and AsType builds on them to produce a value of a requested type, adding range
// checks for the narrower integers. Comparison, negation and typed array elements go through the
// same conversions, so they share their rules and their EVariantTypeCastError. Null and arrays
// match none of the convertible kinds and so end in that error. Arrays are created by
// VarArrayCreate, and FlatIndex turns their indices into a position in one flat list.
bool IsOrdinalType(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

// Currency counts as a float here although it is stored in FInt, so code that reads FDouble must
// handle varCurrency before it asks this.
bool IsFloatType(TVarType t) {
    return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}
bool IsStringType(TVarType t) {
    return t == varString || t == varOleStr;
}

// Does not return, which lets the conversion methods end with it instead of a return value.
[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError(
        Format(RtlTexts::SVarTypeCouldNotConvert, {VarTypeAsText(from), VarTypeAsText(to)}));
}

// Rounds half to even into Int64; false when out of range or not a number.
bool RoundToInt64(long double v, Int64 &out) {
    if (!std::isfinite(v))
        return false;
    // Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives
    // 4.
    long double r = std::nearbyint(v);
    // The limits are -2^63, which fits Int64, and 2^63, which is one too many; hence < on one side
    // and >= on the other. Checking before the cast matters because an out-of-range cast is
    // undefined.
    if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
        return false;
    out = static_cast<Int64>(r);
    return true;
}

// Empty, null, dispatch, error and unknown are refused as element types, as is a number that
// already carries the array bit.
bool IsSimpleElementType(TVarType t) {
    return t == varVariant || IsOrdinalType(t) || IsFloatType(t) || IsStringType(t);
}

} // namespace

Variant::~Variant() = default;

// Copying FUInt carries the 8 bytes of the union, whichever member is in use. The array body is
// cloned, so two variants never share elements and a change to one copy does not show in the
// other.
Variant::Variant(const Variant &other)
    : FType(other.FType), FUInt(other.FUInt), FAnsi(other.FAnsi), FWide(other.FWide),
      FArray(other.FArray ? std::make_unique<TVarArrayData>(*other.FArray) : nullptr) {}

Variant &Variant::operator=(const Variant &other) {
    if (this != &other) {
        // The full copy is made before anything in this object changes. If it throws, the old
        // value stays, and assigning an element of the variant's own array to the variant works
        // because the element is copied before the array is released.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// True is stored as -1, so converting it to an integer gives -1, not 1.
Variant::Variant(bool v) : FType(varBoolean), FInt(v ? -1 : 0) {}
Variant::Variant(Shortint v) : FType(varShortInt), FInt(v) {}
Variant::Variant(Byte v) : FType(varByte), FInt(v) {}
Variant::Variant(Smallint v) : FType(varSmallint), FInt(v) {}
Variant::Variant(Word v) : FType(varWord), FInt(v) {}
Variant::Variant(Integer v) : FType(varInteger), FInt(v) {}
Variant::Variant(Cardinal v) : FType(varLongWord), FInt(v) {}
Variant::Variant(Int64 v) : FType(varInt64), FInt(v) {}
Variant::Variant(UInt64 v) : FType(varUInt64), FUInt(v) {}
Variant::Variant(float v) : FType(varSingle), FDouble(v) {}
Variant::Variant(double v) : FType(varDouble), FDouble(v) {}
// Keeps the scaled integer, ten thousandths of a unit: 1.5 is stored as 15000.
Variant::Variant(Currency v) : FType(varCurrency), FInt(v.Value) {}
// A null pointer becomes an empty string, not a null variant.
Variant::Variant(const char *v) : FType(varString), FInt(0), FAnsi(v ? v : "") {}
Variant::Variant(const AnsiString &v) : FType(varString), FInt(0), FAnsi(v) {}
Variant::Variant(const WideString &v) : FType(varOleStr), FInt(0), FWide(v) {}
Variant::Variant(const char16_t *v) : FType(varOleStr), FInt(0), FWide(v ? v : u"") {}

Variant Variant::Null() {
    Variant v;
    v.FType = varNull;
    return v;
}

Variant Variant::FromDate(TDateTime value) {
    // Goes through the double constructor and then changes the tag, as a date shares FDouble with
    // varDouble.
    Variant v(value);
    v.FType = varDate;
    return v;
}

// Narrow integer targets are converted to a wider integer first and then range-checked, so 300 to
// varByte raises an error instead of being cut to 44. Null converts only to varNull, varEmpty and
// varVariant.
Variant Variant::AsType(const Variant &source, TVarType varType) {
    // Tested before the equal-type shortcut, so an array is refused even when its own type number
    // is requested.
    if (source.IsArray())
        CastError(source.FType, varType);
    if (source.FType == varType)
        return source;
    switch (varType) {
    case varEmpty:
        return Variant();
    case varNull:
        return Null();
    case varSmallint: {
        Integer i = source.AsInteger();
        if (i < -32768 || i > 32767)
            CastError(source.FType, varType);
        return Variant(static_cast<Smallint>(i));
    }
    case varShortInt: {
        Integer i = source.AsInteger();
        if (i < -128 || i > 127)
            CastError(source.FType, varType);
        return Variant(static_cast<Shortint>(i));
    }
    case varByte: {
        Integer i = source.AsInteger();
        if (i < 0 || i > 255)
            CastError(source.FType, varType);
        return Variant(static_cast<Byte>(i));
    }
    case varWord: {
        Integer i = source.AsInteger();
        if (i < 0 || i > 65535)
            CastError(source.FType, varType);
        return Variant(static_cast<Word>(i));
    }
    case varInteger:
        return Variant(source.AsInteger());
    case varLongWord: {
        Int64 i = source.AsInt64();
        if (i < 0 || i > 0xFFFFFFFFll)
            CastError(source.FType, varType);
        return Variant(static_cast<Cardinal>(i));
    }
    case varInt64:
        return Variant(source.AsInt64());
    case varUInt64: {
        if (source.FType == varUInt64)
            return source;
        // Text and floats reach varUInt64 by way of Int64, so from those sources the largest
        // accepted value is 2^63 - 1.
        Int64 i = source.AsInt64();
        if (i < 0)
            CastError(source.FType, varType);
        return Variant(static_cast<UInt64>(i));
    }
    case varSingle:
        return Variant(static_cast<float>(source.AsDouble()));
    case varDouble:
        return Variant(source.AsDouble());
    case varCurrency:
        return Variant(source.AsCurrency());
    case varDate:
        return FromDate(source.AsDateTime());
    case varBoolean:
        return Variant(source.AsBoolean());
    case varString:
        return Variant(source.AsString());
    case varOleStr:
        return Variant(source.AsWideString());
    case varVariant:
        // varVariant means any type, so the value keeps its own type number.
        return source;
    default:
        CastError(source.FType, varType);
    }
}

bool Variant::AsBoolean() const {
    if (FType == varEmpty)
        return false;
    // Each kind is tested against the union member it is stored in; varCurrency comes before the
    // float test because its value is in FInt.
    if (IsOrdinalType(FType))
        return FType == varUInt64 ? FUInt != 0 : FInt != 0;
    if (FType == varCurrency)
        return FInt != 0;
    if (IsFloatType(FType))
        return FDouble != 0;
    if (IsStringType(FType)) {
        // The words are tried first, in any letter case, then a number: "0" is false and "2.5" is
        // true. Other text raises the cast error.
        AnsiString s = AsString();
        if (SameText(s, "True"))
            return true;
        if (SameText(s, "False"))
            return false;
        double d;
        if (TryStrToFloat(s, d, FormatSettings))
            return d != 0;
    }
    CastError(FType, varBoolean);
}

Int64 Variant::AsInt64() const {
    if (FType == varEmpty)
        return 0;
    if (FType == varUInt64) {
        // Values above 2^63 - 1 would turn negative in Int64, so they are refused.
        if (FUInt > 0x7FFFFFFFFFFFFFFFull)
            CastError(FType, varInt64);
        return static_cast<Int64>(FUInt);
    }
    if (IsOrdinalType(FType))
        return FInt;
    Int64 out;
    if (FType == varCurrency) {
        // Divides the scale away before rounding: 25000 stands for 2.5 and gives 2.
        if (RoundToInt64(static_cast<long double>(FInt) / 10000.0L, out))
            return out;
    } else if (IsFloatType(FType)) {
        if (RoundToInt64(FDouble, out))
            return out;
    } else if (IsStringType(FType)) {
        AnsiString s = AsString();
        // The integer parser goes first so that long whole numbers keep every digit; text such as
        // "2.5" falls to the float parser and is rounded to 2.
        if (TryStrToInt64(s, out))
            return out;
        long double d;
        if (TryStrToFloat(s, d, FormatSettings) && RoundToInt64(d, out))
            return out;
    }
    CastError(FType, varInt64);
}

Integer Variant::AsInteger() const {
    Int64 v;
    try {
        // The error is caught and raised again so that its text names Integer, the type the caller
        // asked for, rather than Int64.
        v = AsInt64();
    } catch (const EVariantTypeCastError &) {
        CastError(FType, varInteger);
    }
    if (v < MinInt || v > MaxInt)
        CastError(FType, varInteger);
    return static_cast<Integer>(v);
}

double Variant::AsDouble() const {
    if (FType == varEmpty)
        return 0;
    if (FType == varUInt64)
        return static_cast<double>(FUInt);
    if (IsOrdinalType(FType))
        return static_cast<double>(FInt);
    if (FType == varCurrency)
        return static_cast<double>(static_cast<long double>(FInt) / 10000.0L);
    if (IsFloatType(FType))
        return FDouble;
    if (IsStringType(FType)) {
        double d;
        if (TryStrToFloat(AsString(), d, FormatSettings))
            return d;
    }
    CastError(FType, varDouble);
}

Currency Variant::AsCurrency() const {
    // Returns the scaled integer unchanged, which avoids rounding through floating point.
    if (FType == varCurrency)
        return Currency{FInt};
    Currency c;
    if (FType == varEmpty)
        return c;
    if (IsOrdinalType(FType) || IsFloatType(FType)) {
        // UInt64 is read through FUInt, since FInt would show values from 2^63 up as negative. A
        // result that does not fit Currency falls through to the cast error.
        long double v = FType == varUInt64     ? static_cast<long double>(FUInt)
                        : IsOrdinalType(FType) ? static_cast<long double>(FInt)
                                               : static_cast<long double>(FDouble);
        if (TryFloatToCurr(v, c))
            return c;
    } else if (IsStringType(FType)) {
        if (TryStrToCurr(AsString(), c, FormatSettings))
            return c;
    }
    CastError(FType, varCurrency);
}

TDateTime Variant::AsDateTime() const {
    if (FType == varDate)
        return FDouble;
    // Text is parsed as a date only; a string such as "45000" is not taken as a day number here,
    // whereas a numeric variant is used directly as the date value.
    if (IsStringType(FType)) {
        TDateTime d;
        if (TryStrToDateTime(AsString(), d, FormatSettings))
            return d;
        CastError(FType, varDate);
    }
    try {
        return AsDouble();
    } catch (const EVariantTypeCastError &) {
        CastError(FType, varDate);
    }
}

AnsiString Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return AnsiString();
    case varString:
        return FAnsi;
    case varOleStr:
        return WideToAnsi(FWide);
    case varBoolean:
        return FInt != 0 ? "True" : "False";
    case varUInt64:
        return UIntToStr(FUInt);
    case varCurrency:
        return CurrToStr(Currency{FInt});
    case varDate:
        return DateTimeToStr(FDouble);
    case varSingle:
    case varDouble:
        return FloatToStr(FDouble);
    default:
        // The remaining integer kinds all sit in FInt. Null and arrays get past this test and
        // raise the cast error.
        if (IsOrdinalType(FType))
            return IntToStr(FInt);
        CastError(FType, varString);
    }
}

WideString Variant::AsWideString() const {
    if (FType == varOleStr)
        return FWide;
    try {
        // Every kind but varOleStr goes through the ANSI text, so numbers and dates read the same
        // in both string types. The catch makes the error name OleStr as the target.
        return AnsiToWide(AsString());
    } catch (const EVariantTypeCastError &) {
        CastError(FType, varOleStr);
    }
}

namespace {
// Computes the row-major position, with one index required per dimension. For bounds 1..2 and
// 0..4, indices (2, 3) give offsets 1 and 3, so flat goes 0, 1, then 1 * 5 + 3 = 8.
std::size_t FlatIndex(const TVarArrayData &data, std::span<const Integer> indices) {
    if (indices.size() != data.Bounds.size())
        throw EVariantBadIndexError(RtlTexts::SVarArrayBounds);
    std::size_t flat = 0;
    for (std::size_t d = 0; d < indices.size(); ++d) {
        const TVarArrayBound &b = data.Bounds[d];
        // Subtracted in Int64 because an index and a low bound of opposite sign can differ by more
        // than Integer holds.
        Int64 offset = static_cast<Int64>(indices[d]) - b.LowBound;
        if (offset < 0 || offset >= b.ElementCount)
            throw EVariantBadIndexError(RtlTexts::SVarArrayBounds);
        flat = flat * static_cast<std::size_t>(b.ElementCount) + static_cast<std::size_t>(offset);
    }
    return flat;
}
} // namespace

const Variant &Variant::GetElement(std::span<const Integer> indices) const {
    if (!FArray)
        throw EVariantError(RtlTexts::SVarNotArray);
    // The reference points into this variant's array, so it must not be used after the variant is
    // reassigned or destroyed.
    return FArray->Items[FlatIndex(*FArray, indices)];
}

void Variant::PutElement(std::span<const Integer> indices, const Variant &value) {
    if (!FArray)
        throw EVariantError(RtlTexts::SVarNotArray);
    // The index is checked and the value converted before the element is assigned, so a failure in
    // either leaves the array as it was.
    std::size_t i = FlatIndex(*FArray, indices);
    FArray->Items[i] = FArray->ElementType == varVariant ? value : AsType(value, FArray->ElementType);
}

namespace {
// -1, 0, 1 for two non-array values that are neither null nor empty.
int CompareValues(const Variant &a, const Variant &b) {
    TVarType ta = a.VType(), tb = b.VType();
    if (IsStringType(ta) && IsStringType(tb)) {
        // Compares as UTF-16 only when both sides are wide; a mixed pair is compared as ANSI text,
        // which converts the wide side.
        if (ta == varOleStr && tb == varOleStr)
            return CollateCompareW(a.AsWideString(), b.AsWideString(), false);
        return CollateCompare(a.AsString(), b.AsString(), false);
    }
    if (ta == varCurrency && tb == varCurrency) {
        // The scaled integers have the same scale, so comparing them is exact and needs no
        // division.
        Int64 x = a.AsCurrency().Value, y = b.AsCurrency().Value;
        return (x > y) - (x < y);
    }
    // Int64 comparison tells apart neighbours that a double cannot, such as 2^53 and 2^53 + 1.
    // UInt64 is left out because its upper half does not fit Int64.
    if (IsOrdinalType(ta) && IsOrdinalType(tb) && ta != varUInt64 && tb != varUInt64) {
        Int64 x = a.AsInt64(), y = b.AsInt64();
        return (x > y) - (x < y);
    }
    // Mixed kinds meet as doubles, so the text "10" equals the integer 10, and comparing a number
    // with text that is not a number raises the cast error.
    double x = a.AsDouble(), y = b.AsDouble();
    return (x > y) - (x < y);
}
} // namespace

bool operator==(const Variant &a, const Variant &b) {
    if (a.IsArray() || b.IsArray())
        throw EVariantError(RtlTexts::SVarInvalidOp);
    bool aClear = a.IsNull() || a.IsEmpty(), bClear = b.IsNull() || b.IsEmpty();
    // With one side empty or null only the tags count: null equals null, but null and empty
    // differ, and neither equals 0 or "".
    if (aClear || bClear)
        return a.VType() == b.VType();
    return CompareValues(a, b) == 0;
}

bool operator<(const Variant &a, const Variant &b) {
    if (a.IsArray() || b.IsArray())
        throw EVariantError(RtlTexts::SVarInvalidOp);
    // Empty sorts before null, null before every value.
    auto rank = [](const Variant &v) { return v.IsEmpty() ? 0 : v.IsNull() ? 1 : 2; };
    // Equal ranks below 2 give false, so null is not less than null and CompareValues sees real
    // values only.
    if (rank(a) != 2 || rank(b) != 2)
        return rank(a) < rank(b);
    return CompareValues(a, b) < 0;
}

Variant Variant::operator-() const {
    switch (FType) {
    case varNull:
        return *this;
    case varEmpty:
        return Variant(Integer(0));
    case varSingle:
        return Variant(static_cast<float>(-FDouble));
    case varDouble:
        return Variant(-FDouble);
    case varDate:
        return FromDate(-FDouble);
    case varCurrency:
        return Variant(Currency{-FInt});
    case varString:
    case varOleStr:
        // Text is negated as a number and the result is a Double: "1.5" gives -1.5.
        return Variant(-AsDouble());
    case varInt64:
    case varUInt64:
    case varLongWord: {
        // LongWord is handled here because -4294967295 does not fit Integer. A UInt64 above 2^63 -
        // 1 already fails in AsInt64.
        Int64 v = AsInt64();
        // -2^63 has no positive counterpart in Int64, so it raises instead of overflowing.
        if (v == INT64_MIN)
            throw EIntOverflow(RtlTexts::SIntOverflow);
        return Variant(static_cast<Int64>(-v));
    }
    default:
        if (IsOrdinalType(FType)) {
            // The smaller kinds come back as Integer, so Smallint -32768 gives 32768 and True
            // gives 1. Only -2147483648 needs the wider Int64 result.
            if (FInt == MinInt)
                return Variant(static_cast<Int64>(-FInt));
            return Variant(static_cast<Integer>(-FInt));
        }
        throw EVariantError(RtlTexts::SVarInvalidOp);
    }
}

TVarType VarType(const Variant &v) {
    return v.VType();
}
bool VarIsEmpty(const Variant &v) {
    return v.IsEmpty();
}
bool VarIsNull(const Variant &v) {
    return v.IsNull();
}
// Null does not count as clear; VarIsNull tests for that.
bool VarIsClear(const Variant &v) {
    return v.IsEmpty();
}
bool VarIsArray(const Variant &v) {
    return v.IsArray();
}
bool VarIsOrdinal(const Variant &v) {
    return IsOrdinalType(v.VType());
}
bool VarIsFloat(const Variant &v) {
    return IsFloatType(v.VType());
}
bool VarIsNumeric(const Variant &v) {
    return VarIsOrdinal(v) || VarIsFloat(v);
}
bool VarIsStr(const Variant &v) {
    return IsStringType(v.VType());
}
Variant VarAsType(const Variant &v, TVarType varType) {
    return Variant::AsType(v, varType);
}
AnsiString VarToStr(const Variant &v) {
    // Only null is special here; an array still raises the cast error from AsString.
    return v.IsNull() ? AnsiString() : v.AsString();
}

AnsiString VarTypeAsText(TVarType varType) {
    AnsiString name;
    // The mask removes the array and by-reference bits, so the element type is what gets named.
    switch (varType & varTypeMask) {
    case varEmpty:
        name = "Empty";
        break;
    case varNull:
        name = "Null";
        break;
    case varSmallint:
        name = "Smallint";
        break;
    case varInteger:
        name = "Integer";
        break;
    case varSingle:
        name = "Single";
        break;
    case varDouble:
        name = "Double";
        break;
    case varCurrency:
        name = "Currency";
        break;
    case varDate:
        name = "Date";
        break;
    case varOleStr:
        name = "OleStr";
        break;
    case varDispatch:
        name = "Dispatch";
        break;
    case varError:
        name = "Error";
        break;
    case varBoolean:
        name = "Boolean";
        break;
    case varVariant:
        name = "Variant";
        break;
    case varUnknown:
        name = "Unknown";
        break;
    case varShortInt:
        name = "ShortInt";
        break;
    case varByte:
        name = "Byte";
        break;
    case varWord:
        name = "Word";
        break;
    case varLongWord:
        name = "LongWord";
        break;
    case varInt64:
        name = "Int64";
        break;
    case varUInt64:
        name = "UInt64";
        break;
    case varString:
        name = "String";
        break;
    default:
        // Unlisted numbers appear in hex: 0x000E becomes "$000E".
        name = "$" + IntToHex(varType & varTypeMask, 4);
        break;
    }
    // An array of bytes, 0x2011, reads "Array Byte".
    return (varType & varArray) ? "Array " + name : name;
}

Variant VarArrayCreate(std::span<const Integer> bounds, TVarType elementType) {
    if (bounds.empty() || bounds.size() % 2 != 0 || !IsSimpleElementType(elementType))
        throw EVariantArrayCreateError(RtlTexts::SVarArrayCreate);
    auto data = std::make_unique<TVarArrayData>();
    data->ElementType = elementType;
    UInt64 total = 1;
    for (std::size_t i = 0; i < bounds.size(); i += 2) {
        // Counted in Int64 so that extreme bounds cannot overflow. A high bound one below the low
        // bound gives 0, a valid dimension without elements.
        Int64 count = static_cast<Int64>(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0 || count > MaxInt)
            throw EVariantArrayCreateError(RtlTexts::SVarArrayCreate);
        data->Bounds.push_back(TVarArrayBound{bounds[i], static_cast<Integer>(count)});
        total *= static_cast<UInt64>(count);
        // Checked after each dimension: total is at most 2^26 beforehand and count is below 2^31,
        // so the product cannot overflow UInt64.
        if (total > (UInt64(1) << 26)) // 64 M elements: a larger request is a bad argument
            throw EVariantArrayCreateError(RtlTexts::SVarArrayCreate);
    }
    // Converting an empty variant gives the type's zero, such as 0, "" or False, so typed elements
    // carry their element type from the start.
    Variant zero = elementType == varVariant ? Variant() : Variant::AsType(Variant(), elementType);
    data->Items.assign(static_cast<std::size_t>(total), zero);
    Variant v;
    v.FType = static_cast<TVarType>(varArray | elementType);
    v.FArray = std::move(data);
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    // An empty list gives the bounds 0 and -1, which VarArrayCreate accepts as an array of no
    // elements.
    Integer bounds[] = {0, static_cast<Integer>(values.size()) - 1};
    Variant v = VarArrayCreate(bounds, varVariant);
    Integer i = 0;
    for (const Variant &value : values)
        v.PutElement(i++, value);
    return v;
}

Integer VarArrayDimCount(const Variant &v) {
    return v.ArrayData() ? static_cast<Integer>(v.ArrayData()->Bounds.size()) : 0;
}

namespace {
const TVarArrayBound &Bound(const Variant &v, Integer dim) {
    if (!v.ArrayData())
        throw EVariantError(RtlTexts::SVarNotArray);
    if (dim < 1 || dim > VarArrayDimCount(v))
        throw EVariantBadIndexError(RtlTexts::SVarArrayBounds);
    // Callers count dimensions from 1, while the list starts at 0.
    return v.ArrayData()->Bounds[dim - 1];
}
} // namespace

Integer VarArrayLowBound(const Variant &v, Integer dim) {
    return Bound(v, dim).LowBound;
}
Integer VarArrayHighBound(const Variant &v, Integer dim) {
    const TVarArrayBound &b = Bound(v, dim);
    // For an empty dimension this is one below the low bound: low 0 and count 0 give -1, so a loop
    // from low to high does not run.
    return b.LowBound + b.ElementCount - 1;
}

Variant VarArrayGet(const Variant &v, std::span<const Integer> indices) {
    return v.GetElement(indices);
}
void VarArrayPut(Variant &v, const Variant &value, std::span<const Integer> indices) {
    v.PutElement(indices, value);
}

Variant BytesToVarArray(std::span<const Byte> data) {
    Integer bounds[] = {0, static_cast<Integer>(data.size()) - 1};
    Variant v = VarArrayCreate(bounds, varByte);
    // Each byte goes through PutElement, whose conversion returns it unchanged because it already
    // has the element type.
    for (std::size_t i = 0; i < data.size(); ++i)
        v.PutElement(static_cast<Integer>(i), Variant(data[i]));
    return v;
}

std::vector<Byte> VarArrayToBytes(const Variant &v) {
    if (!v.ArrayData())
        throw EVariantError(RtlTexts::SVarNotArray);
    // Only one dimension is accepted, but its low bound does not matter, as Items is read from the
    // first element on.
    if (v.ArrayData()->Bounds.size() != 1)
        throw EVariantBadIndexError(RtlTexts::SVarArrayBounds);
    std::vector<Byte> out;
    out.reserve(v.ArrayData()->Items.size());
    for (const Variant &item : v.ArrayData()->Items)
        out.push_back(static_cast<Byte>(Variant::AsType(item, varByte).AsInteger()));
    return out;
}
