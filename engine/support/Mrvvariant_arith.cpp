// The arithmetic of TMRVVariant for expression operators. An integer result is exact or refused with
// 30543 when the type it is computed in cannot hold it: two integers compute in 128 bits, dates and
// times in unsigned 64-bit arithmetic, so no operation is undefined.
#include <cmath>
#include <cstring>

#include "Mrvconverts.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvvariant.h"

namespace {

enum class TOp { Add, Sub, Mul, Div };

[[noreturn]] void RaiseNotNumeric(TOp op) {
    switch (op) {
    case TOp::Add:
        throw EMRVException(30124, "Not numeric argument in numeric operator '%s'", "+");
    case TOp::Sub:
        throw EMRVException(30125, "Not numeric argument in numeric operator '%s'", "-");
    case TOp::Mul:
        throw EMRVException(30126, "Not numeric argument in numeric operator '%s'", "*");
    case TOp::Div:
    default:
        throw EMRVException(30127, "Not numeric argument in numeric operator '%s'", "/");
    }
}

[[noreturn]] void RaiseIntegerOverflow(TMRVBaseFieldType type) {
    throw EMRVException(MRVErrorIntegerOverflow, "Integer overflow: the result does not fit %s",
                        BftToStr(type));
}

[[noreturn]] void RaiseDivision(const char *what) {
    throw EMRVException(30128, "Division error: %s", what);
}

bool IsSignedWidth(TMRVBaseFieldType t) {
    return t == bftSignedInt8 || t == bftSignedInt16 || t == bftSignedInt32 || t == bftSignedInt64 ||
           t == bftDate || t == bftTime;
}

int WidthBits(TMRVBaseFieldType t) {
    switch (t) {
    case bftSignedInt8:
    case bftUnsignedInt8:
        return 8;
    case bftSignedInt16:
    case bftUnsignedInt16:
        return 16;
    case bftSignedInt64:
        return 64;
    default:
        return 32;
    }
}

// The value of the low `bits` bits as a signed or unsigned number.
Int64 SignExtend(UInt64 v, int bits) {
    if (bits == 64)
        return static_cast<Int64>(v);
    const UInt64 mask = (UInt64{1} << bits) - 1;
    v &= mask;
    const UInt64 sign = UInt64{1} << (bits - 1);
    return (v & sign) ? static_cast<Int64>(v | ~mask) : static_cast<Int64>(v);
}

// One integer operation in the width of type; a and b hold the operands' bits.
UInt64 IntegerOp(TOp op, UInt64 a, UInt64 b, TMRVBaseFieldType type) {
    const int bits = WidthBits(type);
    const bool isSigned = IsSignedWidth(type);
    switch (op) {
    case TOp::Add:
        return a + b;
    case TOp::Sub:
        return a - b;
    case TOp::Mul:
        return a * b;
    case TOp::Div:
    default:
        break;
    }
    const UInt64 mask = bits == 64 ? ~UInt64{0} : (UInt64{1} << bits) - 1;
    if ((b & mask) == 0)
        RaiseDivision("Division by zero");
    if (!isSigned)
        return (a & mask) / (b & mask);
    const Int64 x = SignExtend(a, bits), y = SignExtend(b, bits);
    // The 32- and 64-bit divisions trap on MIN / -1; the narrower ones are computed wider and wrap.
    if (y == -1 && bits >= 32 && x == SignExtend(UInt64{1} << (bits - 1), bits))
        RaiseDivision("Integer overflow");
    if (y == -1)
        return static_cast<UInt64>(0) - static_cast<UInt64>(x);
    return static_cast<UInt64>(x / y);
}

void StoreBits(void *p, TMRVBaseFieldType type, UInt64 bits) {
    switch (WidthBits(type)) {
    case 8:
        MRVStore(p, static_cast<Byte>(bits));
        break;
    case 16:
        MRVStore(p, static_cast<Word>(bits));
        break;
    case 64:
        MRVStore(p, bits);
        break;
    default:
        MRVStore(p, static_cast<Cardinal>(bits));
        break;
    }
}

bool IsIntegerLike(TMRVBaseFieldType t) {
    return IsIntegerFieldType(t) || t == bftSignedInt64 || t == bftDate || t == bftTime;
}

} // namespace

UInt64 MRVLoadIntegerBits(const void *p, TMRVBaseFieldType type) {
    switch (type) {
    case bftSignedInt8:
        return static_cast<UInt64>(static_cast<Int64>(MRVLoad<Shortint>(p)));
    case bftSignedInt16:
        return static_cast<UInt64>(static_cast<Int64>(MRVLoad<Smallint>(p)));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
        return static_cast<UInt64>(static_cast<Int64>(MRVLoad<Integer>(p)));
    case bftSignedInt64:
        return static_cast<UInt64>(MRVLoad<Int64>(p));
    case bftUnsignedInt8:
        return MRVLoad<Byte>(p);
    case bftUnsignedInt16:
        return MRVLoad<Word>(p);
    default:
        return MRVLoad<Cardinal>(p);
    }
}

void TMRVVariant::InvertValue() {
    if (GetIsNull())
        return;
    const TMRVBaseFieldType type = GetDataType();
    if (IsIntegerLike(type) && type != bftTime) {
        const UInt64 bits = MRVLoadIntegerBits(GetData(), type);
        // Only zero negates within an unsigned type, and a signed type's minimum has no negation in it.
        const bool fits =
            IsUnsignedIntegerFieldType(type) ? bits == 0 : bits != (~UInt64{0} << (WidthBits(type) - 1));
        if (!fits)
            RaiseIntegerOverflow(type);
        Byte bytes[8];
        StoreBits(bytes, type, UInt64{0} - bits);
        SetDataValue(bytes, type);
        return;
    }
    switch (type) {
    case bftSingle:
        SetDataAsSingle(-GetDataAsSingle());
        return;
    case bftDouble:
        SetDataAsDouble(-GetDataAsDouble());
        return;
    case bftExtended:
        SetDataAsExtended(-GetDataAsExtended());
        return;
    case bftCurrency:
        SetDataAsCurrency(-GetDataAsCurrency());
        return;
    case bftLogical:
        SetDataAsBoolean(GetDataAsBoolean() != 0 ? 0 : 0xFFFF);
        return;
    default:
        throw EMRVException(30123, "Cannot invert value with not numeric type '%s'", BftToStr(type));
    }
}

namespace {

// REQUIRES: both values are not null and left has the common type.
void Compute(TMRVVariant &left, const TMRVVariant &right, TOp op) {
    const TMRVBaseFieldType type = left.GetDataType();
    switch (type) {
    case bftChar:
    case bftVarchar:
        if (op != TOp::Add)
            RaiseNotNumeric(op);
        left.SetDataAsString(left.GetDataAsString() + right.GetDataAsString());
        return;
    case bftWideChar:
    case bftWideVarchar:
        if (op != TOp::Add)
            RaiseNotNumeric(op);
        left.SetDataAsWideString(left.GetDataAsWideString() + right.GetDataAsWideString());
        return;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
        const long double a = left.GetDataAsExtended(), b = right.GetDataAsExtended();
        long double r = 0;
        switch (op) {
        case TOp::Add:
            r = a + b;
            break;
        case TOp::Sub:
            r = a - b;
            break;
        case TOp::Mul:
            r = a * b;
            break;
        case TOp::Div:
            if (b == 0)
                RaiseDivision(a == 0 || std::isnan(a) ? "Invalid floating point operation"
                                                      : "Floating point division by zero");
            r = a / b;
            break;
        }
        if (type == bftSingle)
            left.SetDataAsSingle(static_cast<float>(r));
        else if (type == bftExtended)
            left.SetDataAsExtended(r);
        else if (type == bftCurrency)
            left.SetDataAsCurrency(static_cast<double>(r));
        else
            left.SetDataAsDouble(static_cast<double>(r));
        return;
    }
    case bftDateTime: {
        const TMRVDateTime a = left.GetDataAsMRVDateTime(), b = right.GetDataAsMRVDateTime();
        const auto part = [op](Integer x, Integer y) {
            return static_cast<Integer>(
                static_cast<Cardinal>(IntegerOp(op, static_cast<UInt64>(static_cast<Int64>(x)),
                                                static_cast<UInt64>(static_cast<Int64>(y)), bftSignedInt32)));
        };
        TMRVDateTime r{part(a.Date, b.Date), part(a.Time, b.Time)};
        if (r.Time >= MRVMSecsPerDay) {
            r.Date = static_cast<Integer>(static_cast<Cardinal>(r.Date) +
                                          static_cast<Cardinal>(r.Time / MRVMSecsPerDay));
            r.Time %= MRVMSecsPerDay;
        }
        left.SetDataAsMRVDateTime(r);
        return;
    }
    case bftLogical:
        left.SetDataAsBoolean(left.GetDataAsBoolean() != 0 || right.GetDataAsBoolean() != 0 ? 0xFFFF : 0);
        return;
    default:
        break;
    }
    if (!IsIntegerLike(type))
        RaiseNotNumeric(op);
    Byte other[8] = {};
    right.GetDataValue(other, type);
    Byte result[8];
    StoreBits(result, type,
              IntegerOp(op, MRVLoadIntegerBits(left.GetData(), type), MRVLoadIntegerBits(other, type), type));
    left.SetDataValue(result, type);
}

// Two integer operands: the exact result, stored in the common type, or refused when that type
// cannot hold it (its low bits would be another number). The operands are not cast first: the common
// type may be unsigned beside a negative operand (-5 + a WORD 10 gives the WORD 5, SHORTINT -1 / a
// WORD 2 gives 0), and a quotient of the cast operand would be another number.
void ComputeInteger(TMRVVariant &left, const TMRVVariant &right, TOp op, TMRVBaseFieldType type) {
    const auto valueOf = [](const TMRVVariant &v) {
        return static_cast<__int128>(static_cast<Int64>(MRVLoadIntegerBits(v.GetData(), v.GetDataType())));
    };
    const __int128 x = valueOf(left), y = valueOf(right);
    __int128 r = 0;
    switch (op) {
    case TOp::Add:
        r = x + y;
        break;
    case TOp::Sub:
        r = x - y;
        break;
    case TOp::Mul:
        r = x * y;
        break;
    case TOp::Div:
        if (y == 0)
            RaiseDivision("Division by zero");
        r = x / y; // toward zero
        break;
    }
    const int bits = WidthBits(type);
    const bool isSigned = !IsUnsignedIntegerFieldType(type);
    const __int128 low = isSigned ? -(static_cast<__int128>(1) << (bits - 1)) : 0;
    const __int128 high =
        isSigned ? (static_cast<__int128>(1) << (bits - 1)) - 1 : (static_cast<__int128>(1) << bits) - 1;
    if (r < low || r > high)
        RaiseIntegerOverflow(type);
    Byte bytes[8];
    StoreBits(bytes, type, static_cast<UInt64>(static_cast<Int64>(r)));
    if (left.GetDataType() != type)
        left.Clear(type); // a setter converts into the value's own type: it takes the result's first
    left.SetDataValue(bytes, type);
}

void Arithmetic(TMRVVariant &left, const TMRVVariant &right, TOp op) {
    // Whole days added to or taken from a date-time whose time of day is 24:00 keep that time of day.
    const bool pastDay = left.GetTimePastDay() != right.GetTimePastDay() &&
                         (op == TOp::Add || (op == TOp::Sub && left.GetTimePastDay()));
    if (right.GetIsNull()) {
        if (!(op == TOp::Add && left.IsStringDataType()))
            left.SetNull();
        return;
    }
    if (left.GetIsNull()) {
        if (op == TOp::Add && left.IsStringDataType())
            left.Assign(right, true);
        return;
    }
    const TMRVBaseFieldType type = GetCommonDataType(left.GetDataType(), right.GetDataType(), false);
    if (IsIntegerFieldType(left.GetDataType()) && IsIntegerFieldType(right.GetDataType())) {
        ComputeInteger(left, right, op, type);
        return;
    }
    left.Cast(type);
    Compute(left, right, op);
    if (pastDay && left.GetDataType() == bftDateTime && left.GetDataAsMRVDateTime().Time == 0)
        left.MarkTimePastDay();
}

} // namespace

void TMRVVariant::Add(const TMRVVariant &other) {
    Arithmetic(*this, other, TOp::Add);
}
void TMRVVariant::Sub(const TMRVVariant &other) {
    Arithmetic(*this, other, TOp::Sub);
}
void TMRVVariant::Mul(const TMRVVariant &other) {
    Arithmetic(*this, other, TOp::Mul);
}
void TMRVVariant::Division(const TMRVVariant &other) {
    Arithmetic(*this, other, TOp::Div);
}
