// Variant: the platform's tagged value (empty, null, integers, floating point, money, date, strings,
// boolean) with one-dimensional variant arrays that carry their own bounds. Type numbers follow the
// OLE numbering, so texts that print a type number are stable.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "Rtltypes.h"

using TVarType = Word;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008; // UTF-16 text
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C; // element type of an array of variants
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100; // Windows-1250 text
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

class Variant;

struct TVarArrayBound {
    Integer LowBound = 0;
    Integer ElementCount = 0;
};

// The body of a variant array: its dimensions with their bounds and its elements in row-major order
// (the last index varies fastest), each stored as a Variant of the element type (any type for an
// array of varVariant).
struct TVarArrayData {
    TVarType ElementType = varVariant;
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Items;
};

class Variant {
public:
    Variant() = default; // empty
    Variant(const Variant &other);
    Variant(Variant &&other) noexcept = default;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept = default;
    ~Variant();

    Variant(bool v);
    Variant(Shortint v);
    Variant(Byte v);
    Variant(Smallint v);
    Variant(Word v);
    Variant(Integer v);
    Variant(Cardinal v);
    Variant(Int64 v);
    Variant(UInt64 v);
    // long long where it is not Int64's type (so 1LL is not ambiguous).
    template <class T>
    requires(std::is_same_v<T, long long> && !std::is_same_v<long long, Int64>) Variant(T v)
        : Variant(static_cast<Int64>(v)) {}
    template <class T>
    requires(std::is_same_v<T, unsigned long long> && !std::is_same_v<unsigned long long, UInt64>)
        Variant(T v)
        : Variant(static_cast<UInt64>(v)) {}
    Variant(float v);
    Variant(double v);
    Variant(Currency v);
    Variant(const char *v);       // varString
    Variant(const AnsiString &v); // varString
    Variant(const WideString &v); // varOleStr
    Variant(const char16_t *v);   // varOleStr

    static Variant Null();
    static Variant FromDate(TDateTime value); // varDate
    // A value of the given simple type converted from Source (EVariantTypeCastError when impossible).
    static Variant AsType(const Variant &source, TVarType varType);

    TVarType VType() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsArray() const { return (FType & varArray) != 0; }

    // Conversions with the platform's rules: numbers between each other (range-checked, floats round
    // half to even), strings through the process-wide format settings, booleans as 0/-1 and
    // "True"/"False". Empty converts to 0 / "" / false; null raises EVariantTypeCastError for every
    // target (VarToStr gives "" for it).
    bool AsBoolean() const;
    Integer AsInteger() const;
    Int64 AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    AnsiString AsString() const;
    WideString AsWideString() const;

    // Array access, one index per dimension (EVariantError "Variant is not an array" on a simple
    // value, EVariantBadIndexError for a wrong index count or an index out of bounds). Put converts the
    // value to the element type of a typed array.
    const Variant &GetElement(std::span<const Integer> indices) const;
    void PutElement(std::span<const Integer> indices, const Variant &value);
    const Variant &GetElement(Integer index) const { return GetElement(std::span<const Integer>(&index, 1)); }
    void PutElement(Integer index, const Variant &value) {
        PutElement(std::span<const Integer>(&index, 1), value);
    }

    // Equality and order as the platform compares variants: numbers numerically, strings by the
    // collation (case-sensitive), dates as numbers; null/empty equal only themselves and sort first.
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator<(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }
    friend bool operator>(const Variant &a, const Variant &b) { return b < a; }
    friend bool operator<=(const Variant &a, const Variant &b) { return !(b < a); }
    friend bool operator>=(const Variant &a, const Variant &b) { return !(a < b); }
    // Negation keeps the kind (integers widen to Int64 when -MinInt would overflow); null stays null.
    Variant operator-() const;

    // The array body, or null for a simple value.
    const TVarArrayData *ArrayData() const { return FArray.get(); }

private:
    friend Variant VarArrayCreate(std::span<const Integer> bounds, TVarType elementType);

    TVarType FType = varEmpty;
    union {
        Int64 FInt = 0; // every integer kind, boolean (0 / -1) and currency (scaled)
        UInt64 FUInt;   // varUInt64
        double FDouble; // varSingle, varDouble, varDate
    };
    AnsiString FAnsi;                      // varString
    WideString FWide;                      // varOleStr
    std::unique_ptr<TVarArrayData> FArray; // varArray | element type
};

TVarType VarType(const Variant &v);
bool VarIsEmpty(const Variant &v);
bool VarIsNull(const Variant &v);
bool VarIsClear(const Variant &v); // empty
bool VarIsArray(const Variant &v);
bool VarIsOrdinal(const Variant &v); // the integer kinds and boolean
bool VarIsFloat(const Variant &v);   // single, double, currency, date
bool VarIsNumeric(const Variant &v); // ordinal or float
bool VarIsStr(const Variant &v);     // varString or varOleStr
Variant VarAsType(const Variant &v, TVarType varType);
AnsiString VarToStr(const Variant &v); // "" for null
// The type name used in conversion errors ("Integer", "String", "OleStr", ...).
AnsiString VarTypeAsText(TVarType varType);

// Arrays. Bounds holds low and high bound pairs, one pair per dimension ({0, 3} or {1, 2, 0, 4});
// ElementType is a simple type or varVariant; elements start empty (typed arrays at that type's zero).
// An odd or empty bounds list, or a high bound below low bound - 1, raises EVariantArrayCreateError.
Variant VarArrayCreate(std::span<const Integer> bounds, TVarType elementType);
inline Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType) {
    return VarArrayCreate(std::span<const Integer>(bounds.begin(), bounds.size()), elementType);
}
Variant VarArrayOf(std::initializer_list<Variant> values); // one dimension of varVariant from 0
Integer VarArrayDimCount(const Variant &v);                // 0 for a simple value
// Dim counts from 1; a bad dimension raises EVariantBadIndexError, a simple value EVariantError.
Integer VarArrayLowBound(const Variant &v, Integer dim);
Integer VarArrayHighBound(const Variant &v, Integer dim);
Variant VarArrayGet(const Variant &v, std::span<const Integer> indices);
inline Variant VarArrayGet(const Variant &v, Integer index) {
    return VarArrayGet(v, std::span<const Integer>(&index, 1));
}
void VarArrayPut(Variant &v, const Variant &value, std::span<const Integer> indices);
inline void VarArrayPut(Variant &v, const Variant &value, Integer index) {
    VarArrayPut(v, value, std::span<const Integer>(&index, 1));
}
// A byte array (varArray | varByte) from 0 holding Data, and its bytes back.
Variant BytesToVarArray(std::span<const Byte> data);
std::vector<Byte> VarArrayToBytes(const Variant &v);
