// The arithmetic of TMRVVariant for expression operators. Integer results wrap in the width of the
// common type; the wrap is computed in unsigned 64-bit arithmetic, so no operation is undefined.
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
        Byte bytes[8];
        StoreBits(bytes, type, UInt64{0} - MRVLoadIntegerBits(GetData(), type));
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

// Refuses an integer result that the type it is computed in cannot hold: its low bits, which the
// computation keeps, would be another number. The exact result counts, so operands of mixed signs
// that wrap when cast to an unsigned common type (-5 + a WORD 10 gives 5) still compute as before.
void CheckIntegerResultFits(const TMRVVariant &left, const TMRVVariant &right, TOp op,
                            TMRVBaseFieldType type) {
    if (!IsIntegerFieldType(type) || !IsIntegerFieldType(left.GetDataType()) ||
        !IsIntegerFieldType(right.GetDataType()))
        return;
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
        r = y == 0 ? 0 : x / y; // a division by zero is refused by the division itself
        break;
    }
    const int bits = WidthBits(type);
    const bool isSigned = !IsUnsignedIntegerFieldType(type);
    if (op == TOp::Div && isSigned && bits >= 32)
        return; // MIN / -1, the one quotient that does not fit, has the division's own error
    const __int128 low = isSigned ? -(static_cast<__int128>(1) << (bits - 1)) : 0;
    const __int128 high =
        isSigned ? (static_cast<__int128>(1) << (bits - 1)) - 1 : (static_cast<__int128>(1) << bits) - 1;
    if (r < low || r > high)
        throw EMRVException(MRVErrorIntegerOverflow, "Integer overflow: the result does not fit %s",
                            BftToStr(type));
}

void Arithmetic(TMRVVariant &left, const TMRVVariant &right, TOp op) {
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
    CheckIntegerResultFits(left, right, op, type);
    left.Cast(type);
    Compute(left, right, op);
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
