// Arithmetic (+ - * / and the math functions with ROUND's nine methods), string functions
// (concatenation, case, trimming, LENGTH, POS, SUBSTRING) and the MIMETOBIN BLOB function.
// Math functions answer null for a null argument; a floating-point failure raises the platform's
// error (EInvalidOp, EZeroDivide, EOverflow) and an integer result out of range EIntOverflow.
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "Ansistrings.h"
#include "Mrvdecimalrounding.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {

// A math result that is not a finite number becomes the platform's floating-point error.
double CheckFloat(double result, bool zeroDivide) {
    // A NaN stands for an argument outside the function's domain: acos(2) and sqrt(-1) both end
    // here as EInvalidOp.
    if (std::isnan(result))
        throw EInvalidOp("Invalid floating point operation");
    if (std::isinf(result)) {
        // The caller tells the two kinds of infinity apart. LOG passes x == 0 and POWER passes
        // base == 0, so log(0) is a division by zero, while exp(1000) is an overflow.
        if (zeroDivide)
            throw EZeroDivide("Floating point division by zero");
        throw EOverflow("Floating point overflow");
    }
    return result;
}

// The cast cuts off any fraction, so callers pass a value already made whole by ceil, floor or
// rounding.
Integer ToInt32(double value) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
    // The test has to come before the cast, because converting an out-of-range double to an
    // integer is undefined in C++.
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        throw EIntOverflow("Integer overflow");
    return static_cast<Integer>(value);
}

// Result variants are reused from one evaluation to the next, so the type is reset only when the
// previous value had another one.
void SetInt32(TMRVVariant &v, Integer value) {
    if (v.GetDataType() != bftSignedInt32)
        v.Clear(bftSignedInt32);
    v.SetDataAsSignedInt32(value);
}

void SetDouble(TMRVVariant &v, double value) {
    if (v.GetDataType() != bftDouble)
        v.Clear(bftDouble);
    v.SetDataAsDouble(value);
}

// Turns the reserved word that the parser stored as ROUND's third child into the rounding mode.
// HALFEVEN has no case of its own and is served by the default.
tDecimalRoundingCtrl RoundingMethod(Integer reservedWord) {
    switch (reservedWord) {
    case rwHALFPOS:
        return drHalfPos;
    case rwHALFNEG:
        return drHalfNeg;
    case rwHALFDOWN:
        return drHalfDown;
    case rwHALFUP:
        return drHalfUp;
    case rwRNDNEG:
        return drRndNeg;
    case rwRNDPOS:
        return drRndPos;
    case rwRNDDOWN:
        return drRndDown;
    case rwRNDUP:
        return drRndUp;
    default:
        return drHalfEven;
    }
}

// The next number below n of the generator that RAND of every session shares (under its lock).
Integer NextRandom(unsigned n) {
    // Function-local statics are initialised once even when several threads arrive together. The
    // generator is default-constructed, so each process starts from the same seed.
    static std::mutex lock;
    static std::minstd_rand generator;
    std::lock_guard guard(lock);
    // The remainder lies between 0 and n - 1, so n = 10 gives 0 to 9. n must not be zero; the RAND
    // case checks that before calling.
    return static_cast<Integer>(generator() % n);
}

// The value converted to an 8-bit string when it is not a string type (a null stays null).
void CopyAsString(TMRVVariant &target, const TMRVVariant &source) {
    target.Assign(source, true);
    // String types are left as they are, so a wide string stays wide and callers can still branch
    // on IsWideStringDataType.
    if (!target.IsStringDataType())
        target.Cast(bftVarchar);
}

// A term of a sum added to the sum so far. a - b is parsed as a + (-b), but an integer b is
// subtracted as it is: its negation may not exist in its own type (-5 as a WORD), while the
// difference is exact in the common type or refused there. Each term is evaluated once.
void AddTerm(TMRVVariant &sum, TMRVExprNode &term) {
    // A unary minus is a doSUB node with exactly one child, which is how the parser writes the b
    // of a - b. Any other term, and any term added to a string, is evaluated whole and added.
    const auto *negation = dynamic_cast<const TMRVExprNodeArithmetic *>(&term);
    if (negation == nullptr || negation->Operator != doSUB || negation->ChildCount() != 1 ||
        sum.IsStringDataType()) {
        sum.Add(*term.GetDataValue());
        return;
    }
    // The operand is read from beneath the negation node. Evaluating the node itself would run the
    // operand a second time, and a RAND inside it would draw another number.
    const TMRVVariant &operand = *negation->Child(0)->GetDataValue();
    if (IsIntegerFieldType(operand.GetDataType())) {
        sum.Sub(operand);
        return;
    }
    // Other types are negated in a local variant and then added, so a - 1.5 is computed as a +
    // (-1.5).
    TMRVVariant negated;
    negated.Assign(operand, true);
    negated.InvertValue();
    sum.Add(negated);
}

} // namespace

// ---- TMRVExprNodeArithmetic ----

TMRVVariant *TMRVExprNodeArithmetic::GetDataValue() {
    // Works in two stages. The first switch leaves arithmetic, nulls included, to the variant's
    // own operations; the second computes the math functions on doubles after one common null
    // test. The pointer returned refers to this node's Result, which the next evaluation
    // overwrites.
    switch (Operator) {
    case doADD:
        // A chain of + and - is one node whose terms are folded from left to right. 10 - 3 + 2 has
        // the children 10, SUB(3) and 2, and Result goes 10, 7, 9.
        Result.Assign(*Children[0]->GetDataValue(), true);
        for (std::size_t i = 1; i < Children.size(); ++i)
            AddTerm(Result, *Children[i]);
        return &Result;
    case doSUB:
        // The unary minus: the parser writes a subtraction as an addition of this node, so there
        // is no second child to read.
        Result.Assign(*Children[0]->GetDataValue(), true);
        Result.InvertValue();
        return &Result;
    case doMUL:
        Result.Assign(*Children[0]->GetDataValue(), true);
        Result.Mul(*Children[1]->GetDataValue());
        return &Result;
    case doDIV:
        Result.Assign(*Children[0]->GetDataValue(), true);
        Result.Division(*Children[1]->GetDataValue());
        return &Result;
    case doSQR: {
        // The argument is evaluated once and serves as both factors, so SQR(RAND(10)) squares a
        // single draw.
        TMRVVariant *arg = Children[0]->GetDataValue();
        Result.Assign(*arg, true);
        Result.Mul(*arg);
        return &Result;
    }
    case doABS: {
        TMRVVariant *arg = Children[0]->GetDataValue();
        Result.Assign(*arg, true);
        // Only the sign test goes through a double. The value is negated by the variant itself, so
        // the digits of a large integer are not rounded on the way.
        if (!Result.GetIsNull() && Result.GetDataAsDouble() < 0)
            Result.InvertValue();
        return &Result;
    }
    default:
        break;
    }
    // Relies on the order of the operator enumeration: the math functions handled below must not
    // be placed before doABS, or they would be refused here.
    if (Operator < doABS)
        throw EMRVException(30121, "Unknown operator: '%s'", GetOperatorName(Operator));

    // Math functions: a null argument gives null.
    TMRVVariant *arg = Children[0]->GetDataValue();
    // POWER's exponent is looked at only when the base is not null. ROUND's digits are not covered
    // here and have their own test in the ROUND case.
    if (arg->GetIsNull() || (Operator == doPOWER && Children[1]->GetDataValue()->GetIsNull())) {
        // The null carries the type that GetDataType announces for the operator, so a column built
        // from the expression has one type whether or not its values are null.
        TMRVBaseFieldType t = (Operator == doCEIL || Operator == doFLOOR || Operator == doRAND ||
                               Operator == doSIGN || (Operator == doROUND && Children.size() == 1))
                                  ? bftSignedInt32
                                  : bftDouble;
        Result.Clear(t);
        return &Result;
    }
    switch (Operator) {
    case doACOS:
        SetDouble(Result, CheckFloat(std::acos(arg->GetDataAsDouble()), false));
        break;
    case doASIN:
        SetDouble(Result, CheckFloat(std::asin(arg->GetDataAsDouble()), false));
        break;
    case doATAN:
        SetDouble(Result, CheckFloat(std::atan(arg->GetDataAsDouble()), false));
        break;
    case doCOS:
        SetDouble(Result, CheckFloat(std::cos(arg->GetDataAsDouble()), false));
        break;
    case doSIN:
        SetDouble(Result, CheckFloat(std::sin(arg->GetDataAsDouble()), false));
        break;
    case doEXP:
        SetDouble(Result, CheckFloat(std::exp(arg->GetDataAsDouble()), false));
        break;
    case doLOG: {
        double x = arg->GetDataAsDouble();
        // log(0) is minus infinity and becomes EZeroDivide; log(-1) is a NaN and becomes
        // EInvalidOp.
        SetDouble(Result, CheckFloat(std::log(x), x == 0));
        break;
    }
    case doSQRT:
        SetDouble(Result, CheckFloat(std::sqrt(arg->GetDataAsDouble()), false));
        break;
    case doCEIL:
        // CEIL(2.1) is 3 and CEIL(-2.1) is -2. A result outside 32 bits raises EIntOverflow
        // instead of wrapping.
        SetInt32(Result, ToInt32(std::ceil(arg->GetDataAsDouble())));
        break;
    case doFLOOR:
        SetInt32(Result, ToInt32(std::floor(arg->GetDataAsDouble())));
        break;
    case doSIGN: {
        double x = arg->GetDataAsDouble();
        SetInt32(Result, x < 0 ? -1 : x > 0 ? 1 : 0);
        break;
    }
    case doPOWER: {
        double base = arg->GetDataAsDouble();
        double exponent = Children[1]->GetDataValue()->GetDataAsDouble();
        // POWER(0, -1) is infinite with a zero base and raises EZeroDivide, POWER(10, 400) raises
        // EOverflow, and POWER(-8, 0.5) has no real result and raises EInvalidOp.
        SetDouble(Result, CheckFloat(std::pow(base, exponent), base == 0));
        break;
    }
    case doRAND: {
        Integer n = arg->GetDataAsSignedInt32();
        Integer r = 0;
        // Zero and negative limits give 0 without calling the generator, where a limit of zero
        // would be a division by zero.
        if (n > 0)
            r = NextRandom(static_cast<unsigned>(n));
        SetInt32(Result, r);
        break;
    }
    case doROUND: {
        double value = arg->GetDataAsDouble();
        // Without a digits argument the result is a 32-bit integer, so ROUND(3000000000.2) raises
        // EIntOverflow, while the forms with digits return a double.
        if (Children.size() == 1) {
            SetInt32(Result, ToInt32(CheckFloat(DecimalRoundDbl(value, 0, drHalfEven), false)));
            break;
        }
        TMRVVariant *digits = Children[1]->GetDataValue();
        if (digits->GetIsNull()) {
            Result.Clear(bftDouble);
            break;
        }
        tDecimalRoundingCtrl method = drHalfEven;
        if (Children.size() > 2)
            method = RoundingMethod(Children[2]->GetDataValue()->GetDataAsSignedInt32());
        SetDouble(Result, CheckFloat(DecimalRoundDbl(value, digits->GetDataAsSignedInt32(), method), false));
        break;
    }
    default:
        throw EMRVException(30121, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
    return &Result;
}

// Must agree with the types GetDataValue stores: a function moved from SetDouble to SetInt32 has
// to move here as well, and in the null branch.
TMRVAdvancedFieldType TMRVExprNodeArithmetic::GetDataType() {
    switch (Operator) {
    case doABS:
    case doSQR:
        return Children[0]->GetDataType();
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doSIN:
    case doEXP:
    case doLOG:
    case doPOWER:
    case doSQRT:
        return aftDouble;
    case doCEIL:
    case doFLOOR:
    case doRAND:
    case doSIGN:
        return aftInteger;
    case doROUND:
        return Children.size() == 1 ? aftInteger : aftDouble;
    default:
        return TMRVExprNode::GetDataType();
    }
}

// ---- TMRVExprNodeStringFunction ----

TMRVVariant *TMRVExprNodeStringFunction::GetDataValue() {
    switch (Operator) {
    case doCONCAT:
        // The first term is made a string before anything is added to it, so that 1 || 2 joins two
        // texts instead of adding two numbers.
        CopyAsString(Result, *Children[0]->GetDataValue());
        for (std::size_t i = 1; i < Children.size(); ++i)
            Result.Add(*Children[i]->GetDataValue());
        return &Result;
    case doUPPER:
    case doLOWER: {
        CopyAsString(Result, *Children[0]->GetDataValue());
        if (Result.GetIsNull())
            return &Result;
        // The type is remembered before Result is cleared, so a wide argument gives a wide result
        // and an 8-bit one an 8-bit result.
        TMRVBaseFieldType t = Result.GetDataType();
        if (Result.IsWideStringDataType()) {
            WideString s = Result.GetDataAsWideString();
            s = Operator == doUPPER ? WideUpperCase(s) : WideLowerCase(s);
            Result.Clear(t);
            Result.SetDataAsWideString(s);
        } else {
            AnsiString s = Result.GetDataAsString();
            s = Operator == doUPPER ? AnsiUpperCase(s) : AnsiLowerCase(s);
            Result.Clear(t);
            Result.SetDataAsString(s);
        }
        return &Result;
    }
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
        CopyAsString(Result, *Children[0]->GetDataValue());
        if (Result.GetIsNull())
            return &Result;
        TMRVBaseFieldType t = Result.GetDataType();
        AnsiString s = Result.GetDataAsString();
        s = Operator == doTRIM ? Trim(s) : Operator == doLTRIM ? TrimLeft(s) : TrimRight(s);
        Result.Clear(t);
        Result.SetDataAsString(s);
        return &Result;
    }
    case doLENGTH: {
        // The text goes to a local variant because Result has to become an integer.
        TMRVVariant arg(bftUnknown);
        CopyAsString(arg, *Children[0]->GetDataValue());
        // The length of a null is 0, not null.
        SetInt32(Result, arg.GetIsNull() ? 0 : arg.StrLen());
        return &Result;
    }
    case doPOS: {
        TMRVVariant needle(bftUnknown), text(bftUnknown);
        CopyAsString(needle, *Children[0]->GetDataValue());
        CopyAsString(text, *Children[1]->GetDataValue());
        // A null needle or a null text leaves the position at 0, so POS does not return null.
        Integer position = 0;
        if (!needle.GetIsNull() && !text.GetIsNull()) {
            // The type of the searched text decides: in a wide text the needle is read as wide
            // too, even when it is an 8-bit string.
            if (text.IsWideStringDataType())
                position = Pos(needle.GetDataAsWideString(), text.GetDataAsWideString());
            else
                position = Pos(needle.GetDataAsString(), text.GetDataAsString());
        }
        SetInt32(Result, position);
        return &Result;
    }
    case doSUBSTRING: {
        Integer start = Children[1]->GetDataValue()->GetDataAsSignedInt32();
        CopyAsString(Result, *Children[0]->GetDataValue());
        // Without a count the whole length is used and Copy stops at the end of the text:
        // SUBSTRING('abcdef', 3) asks for 6 characters from the third and gets 'cdef'.
        Integer count = Children.size() > 2 ? Children[2]->GetDataValue()->GetDataAsSignedInt32()
                                            : (Result.GetIsNull() ? 0 : Result.StrLen());
        if (Result.GetIsNull())
            return &Result;
        TMRVBaseFieldType t = Result.GetDataType();
        if (Result.IsWideStringDataType()) {
            WideString s = Copy(Result.GetDataAsWideString(), start, count);
            Result.Clear(t);
            Result.SetDataAsWideString(s);
        } else {
            AnsiString s = Copy(Result.GetDataAsString(), start, count);
            Result.Clear(t);
            Result.SetDataAsString(s);
        }
        return &Result;
    }
    default:
        throw EMRVException(30131, "Unknown operator: '%s'", GetOperatorName(Operator));
    }
}

TMRVAdvancedFieldType TMRVExprNodeStringFunction::GetDataType() {
    switch (Operator) {
    case doLENGTH:
    case doPOS:
        return aftInteger;
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING: {
        TMRVAdvancedFieldType t = Children[0]->GetDataType();
        if (IsStringFieldType(t))
            return t;
        TMRVBaseFieldType b = AdvancedFieldTypeToBaseFieldType(t);
        if (b == bftClob)
            return aftString;
        if (b == bftWideClob)
            return aftWideString;
        return t;
    }
    default:
        return TMRVExprNode::GetDataType();
    }
}

namespace {
// The size of a string made from a MEMO's text, which has no size of its own.
constexpr Integer MemoTextColumnSize = 4096;
} // namespace

// For a concatenation this is more than a query, since it may replace children of the node.
Integer TMRVExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
    case doCONCAT: {
        TMRVAdvancedFieldType type = GetDataType();
        Integer size = 0;
        for (std::size_t i = 0; i < Children.size(); ++i) {
            // A term of another type is wrapped in a cast to the common type, so that its size is
            // counted as it will appear in the result. A term that is already a cast is left
            // alone, so repeated calls do not stack casts.
            if (Children[i]->GetDataType() != type && !dynamic_cast<TMRVExprNodeCast *>(Children[i].get())) {
                TMRVExprNodePtr old = std::move(Children[i]);
                Children[i] = std::make_unique<TMRVExprNodeCast>(std::move(old), nullptr, type);
            }
            // The joined text can be as long as its terms together: sizes 10 and 20 give 30.
            size += Children[i]->GetDataSize();
        }
        return size;
    }
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
        const Integer size = Children[0]->GetDataSize();
        return size == 0 && IsStringFieldType(GetDataType()) ? MemoTextColumnSize : size;
    }
    case doSUBSTRING: {
        Integer size = Children[0]->GetDataSize();
        // A memo has size 0, so the count gives the width: SUBSTRING(memo, 1, 20) is 20 wide. The
        // count is evaluated when the size is asked for, and a null count gives 0.
        if (size == 0 && IsStringFieldType(GetDataType())) {
            if (Children.size() > 2) {
                TMRVVariant *count = Children[2]->GetDataValue();
                return count->GetIsNull() ? 0 : count->GetDataAsSignedInt32();
            }
            return MemoTextColumnSize;
        }
        return size;
    }
    default:
        return 0;
    }
}

// ---- TMRVExprNodeBlob ----

namespace {
// Gives the six-bit value of a character, for example 0 for 'A', 26 for 'a' and 52 for '0', or -1
// for a character the decoder skips.
int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// MIME Base64; characters outside the alphabet (line breaks, '=') are skipped.
AnsiString DecodeBase64(std::string_view text) {
    AnsiString out;
    unsigned accumulator = 0;
    int bits = 0;
    for (char ch : text) {
        int d = Base64Digit(static_cast<unsigned char>(ch));
        if (d < 0)
            continue;
        accumulator = (accumulator << 6) | static_cast<unsigned>(d);
        bits += 6;
        // A byte is taken as soon as eight bits are there. For "TWFu", T is 19 and W is 22, which
        // makes 12 bits with the value 1238; shifted right by 4 that is 77, 'M', and 4 bits wait
        // for the next digit. Fewer than eight bits left at the end are dropped, as in "TQ==",
        // which yields the single byte 'M'.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}
} // namespace

TMRVVariant *TMRVExprNodeBlob::GetDataValue() {
    if (Operator != doMIMETOBIN)
        throw EMRVException(30131, "Unknown operator: '%s'", GetOperatorName(Operator));
    AnsiString decoded = DecodeBase64(Children[0]->GetDataValue()->GetDataAsString());
    // Exactly the decoded bytes: a text value would carry its terminator into a BLOB column, so an
    // exported table read back would grow by a byte per BLOB.
    Result.Clear(bftBlob);
    // When nothing was decoded, Result stays as Clear left it.
    if (!decoded.empty())
        Result.SetData(decoded.data(), static_cast<Integer>(decoded.size()), bftBlob, true);
    return &Result;
}
