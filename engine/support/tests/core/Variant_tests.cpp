// TMRVVariant: typed access, null rules, stream form, arithmetic and platform variants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Coretesthelpers.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvvariant.h"

namespace {

// The bytes are copied out because the stream's memory goes away with the local stream on return.
std::vector<Byte> StreamBytes(const TMRVVariant &v) {
    TMRVMemoryStream stream;
    v.SaveToStream(&stream);
    return std::vector<Byte>(stream.GetMemory(), stream.GetMemory() + stream.Size());
}

} // namespace

// An untyped value takes the type of the first setter, while a typed one keeps its type and
// converts what it is given.
TEST(Variant, SettersTakeOrKeepTheType) {
    TMRVVariant untyped;
    untyped.SetDataAsSignedInt32(5);
    EXPECT_EQ(untyped.GetDataType(), bftSignedInt32);
    EXPECT_EQ(untyped.GetDataAsSignedInt32(), 5);

    TMRVVariant text(bftVarchar);
    text.SetDataAsSignedInt32(5);
    EXPECT_EQ(text.GetDataType(), bftVarchar);
    // The text "5" and its terminator.
    EXPECT_EQ(text.GetDataSize(), 2);
    EXPECT_EQ(text.GetDataAsString(), "5");

    // An empty string is stored as null. Null reads back as an empty string, but reading it as an
    // integer raises 30016.
    text.SetDataAsString("");
    EXPECT_TRUE(text.GetIsNull());
    EXPECT_EQ(text.GetDataAsString(), "");
    EXPECT_EQ(ErrorCodeOf([&] { text.GetDataAsSignedInt32(); }), 30016);

    TMRVVariant logical;
    // SetNull does not give an untyped value a type, unlike Clear, which the stream tests below
    // use to make a typed null.
    logical.SetNull(bftLogical);
    EXPECT_EQ(logical.GetDataType(), bftUnknown);

    TMRVVariant wide(bftWideVarchar);
    wide.SetDataAsWideString(u"abc");
    // Three characters and a terminator of two bytes each; StrLen counts the characters only.
    EXPECT_EQ(wide.GetDataSize(), 8);
    EXPECT_EQ(wide.StrLen(), 3);
}

TEST(Variant, FailedConversionKeepsTheOldValue) {
    TMRVVariant v(bftSignedInt32);
    v.SetDataAsSignedInt32(42);
    // The leading digits are not enough: the whole text has to convert. The new value must be
    // ready before the old one is given up, or 42 would be lost here.
    EXPECT_EQ(ErrorCodeOf([&] { v.SetDataAsString("12abc"); }), 30051);
    EXPECT_FALSE(v.GetIsNull());
    EXPECT_EQ(v.GetDataAsSignedInt32(), 42);

    TMRVVariant text(bftVarchar);
    text.SetDataAsString("abc");
    // Cast raises and changes neither type nor value, in contrast to SetDataType below.
    EXPECT_EQ(ErrorCodeOf([&] { text.Cast(bftSignedInt32); }), 30051);
    EXPECT_EQ(text.GetDataType(), bftVarchar);
    EXPECT_EQ(text.GetDataAsString(), "abc");
    // SetDataType keeps its rule: a value that does not convert becomes null of the new type.
    text.SetDataType(bftSignedInt32);
    EXPECT_TRUE(text.GetIsNull());
    EXPECT_EQ(text.GetDataType(), bftSignedInt32);
}

TEST(Variant, MemoCastsToATerminatedString) {
    TMRVVariant memo;
    // A memo has its length but no terminator, so the cast has to add one, and 5 bytes become 6.
    memo.SetData("hello", 5, bftClob, true);
    memo.Cast(bftVarchar);
    EXPECT_EQ(memo.GetDataSize(), 6);
    EXPECT_EQ(memo.GetDataAsString(), "hello");
}

TEST(Variant, AssignCopiesOrBorrows) {
    TMRVVariant source;
    source.SetDataAsSignedInt64(1234567890123LL);
    TMRVVariant copy, borrowed;
    copy.Assign(source, true);
    // With false the value only points at the source's buffer, so the source must outlive it and
    // must not replace that buffer meanwhile.
    borrowed.Assign(source, false);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(borrowed.GetData(), source.GetData());
    EXPECT_TRUE(borrowed.GetIsBorrowed());
    EXPECT_EQ(copy.GetDataAsSignedInt64(), 1234567890123LL);
    Byte target[8];
    // The second argument is the room at the target. Eight bytes do not fit into four, and the
    // copy is refused, not cut short.
    EXPECT_EQ(ErrorCodeOf([&] { copy.CopyDataToAddress(target, 4); }), 20056);
    EXPECT_TRUE(copy.CopyDataToAddress(target, 8));
    EXPECT_EQ(MRVLoad<Int64>(target), 1234567890123LL);
    // A copy of the same size into a value that owns its buffer reuses it, takes the source's type
    // and stays apart from the source; one into a borrowed value leaves the lender alone.
    TMRVVariant other;
    other.SetDataAsDouble(2.5);
    // Both values are 8 bytes long, so the assignment below can keep this buffer, although the
    // type changes from integer to double.
    void *const owned = copy.GetData();
    copy.Assign(other, true);
    EXPECT_EQ(copy.GetData(), owned);
    EXPECT_EQ(copy.GetDataType(), bftDouble);
    other.SetDataAsDouble(7.0);
    EXPECT_EQ(copy.GetDataAsDouble(), 2.5);
    // Writing through the borrowed pointer would overwrite the source. The value must take a
    // buffer of its own first, and the last check on the source proves that it did.
    borrowed.Assign(other, true);
    EXPECT_FALSE(borrowed.GetIsBorrowed());
    EXPECT_EQ(borrowed.GetDataAsDouble(), 7.0);
    EXPECT_EQ(source.GetDataAsSignedInt64(), 1234567890123LL);
    TMRVVariant null;
    null.SetNull(bftDouble);
    copy.Assign(null, true);
    EXPECT_TRUE(copy.GetIsNull());
}

// A value is stored as a type byte, a null byte (0xFF for null, 0 otherwise), a four-byte size
// with the low byte first, and the data. A null ends after two bytes. "AB" has size 3, as its
// terminator is stored too.
TEST(Variant, StreamForms) {
    const struct {
        std::function<void(TMRVVariant &)> set;
        std::vector<Byte> bytes;
    } cases[] = {
        {[](TMRVVariant &v) { v.Clear(bftSignedInt32); }, {0x07, 0xFF}},
        {[](TMRVVariant &v) { v.SetDataAsSignedInt32(1); },
         {0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {[](TMRVVariant &v) {
             // Fixes the type first, so that the setter keeps it and the type byte is the one
             // expected.
             v.Clear(bftVarchar);
             v.SetDataAsString("AB");
         },
         {0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x41, 0x42, 0x00}},
    };
    for (const auto &c : cases) {
        TMRVVariant v;
        c.set(v);
        EXPECT_EQ(StreamBytes(v), c.bytes);
        TMRVMemoryStream stream;
        v.SaveToStream(&stream);
        // Saving leaves the position at the end, and loading starts at the current position.
        stream.SetPosition(0);
        TMRVVariant back;
        back.LoadFromStream(&stream);
        EXPECT_EQ(back.GetDataType(), v.GetDataType());
        EXPECT_EQ(back.GetIsNull(), v.GetIsNull());
        // Two nulls compare as cmprBothNull and not as equal, so the expected result depends on
        // the case.
        EXPECT_EQ(back.Compare(v, true, false, false), v.GetIsNull() ? cmprBothNull : cmprEqual);
    }
}

// The first cases cut the stream one part later each time, and each part has its own code: type
// 10183, null byte 10184, size 10185, data 10186. A complete stream whose size does not suit its
// type also gives 10186.
TEST(Variant, DamagedStreamsRaiseTheirCodes) {
    const struct {
        std::vector<Byte> bytes;
        Integer code;
    } cases[] = {
        {{}, 10183},
        {{0x07}, 10184},
        {{0x07, 0x00, 0x04}, 10185},
        {{0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}, 10186},
        {{0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x41}, 10186}, // a size far beyond the stream
        // Bytes that are no value of their type.
        {{0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41, 0x42}, 10186},             // text without terminator
        {{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, 10186},                         // text of size 0
        {{0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 10186},                   // one-byte wide text
        {{0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00}, 10186},       // odd wide text
        {{0x13, 0x00, 0x00, 0x00, 0x00, 0x00}, 10186},                         // memo of size 0
        {{0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}, 10186},             // short integer
        {{0x0D, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10186}, // short double
        {{0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 10186},                   // no such type
    };
    for (const auto &c : cases) {
        TMRVMemoryStream stream;
        // The empty case writes nothing, since the vector's data() may be null.
        if (!c.bytes.empty())
            stream.Write(c.bytes.data(), static_cast<Integer>(c.bytes.size()));
        // Without the rewind every load would start at the end and fail with 10183.
        stream.SetPosition(0);
        TMRVVariant v;
        EXPECT_EQ(ErrorCodeOf([&] { v.LoadFromStream(&stream); }), c.code);
    }
}

// A result that the operands' type cannot hold is refused; its low bits would be another number.
TEST(Variant, IntegerArithmeticRefusesAResultOutsideItsType) {
    struct TCase {
        TMRVBaseFieldType Type;
        // Int64 holds the operands and results of every type tested, including the largest
        // unsigned 32-bit value.
        Int64 A, B;
        char Op;
        Int64 Result; // 0 with Refused
        bool Refused;
    };
    // Most cases come in pairs around a limit: 200 * 163 = 32600 fits a signed 16-bit integer, 200
    // * 164 = 32800 does not. The last one is a division that overflows, as -128 / -1 is 128.
    const TCase cases[] = {
        {bftSignedInt8, 100, 27, '+', 127, false},
        {bftSignedInt8, 100, 100, '+', 0, true},
        {bftSignedInt8, -100, 28, '-', -128, false},
        {bftSignedInt8, -100, 29, '-', 0, true},
        {bftSignedInt16, 200, 163, '*', 32600, false},
        {bftSignedInt16, 200, 164, '*', 0, true},
        {bftSignedInt32, INT32_MAX, 0, '+', INT32_MAX, false},
        {bftSignedInt32, INT32_MAX, 1, '+', 0, true},
        {bftSignedInt32, INT32_MAX, 2, '*', 0, true},
        {bftSignedInt64, INT64_MAX, 1, '+', 0, true},
        {bftSignedInt64, INT64_MIN, 1, '-', 0, true},
        {bftSignedInt64, INT64_MIN + 1, 1, '-', INT64_MIN, false},
        {bftUnsignedInt8, 200, 55, '+', 255, false},
        {bftUnsignedInt8, 200, 56, '+', 0, true},
        {bftUnsignedInt8, 1, 2, '-', 0, true},
        {bftUnsignedInt16, 65535, 1, '*', 65535, false},
        {bftUnsignedInt32, 4294967295LL, 1, '+', 0, true},
        {bftSignedInt8, -128, -1, '/', 0, true},
    };
    for (const TCase &c : cases) {
        TMRVVariant a, b;
        // The setter makes an untyped value a 64-bit integer, so the casts below are what put both
        // operands into the type under test.
        a.SetDataAsSignedInt64(c.A);
        b.SetDataAsSignedInt64(c.B);
        a.Cast(c.Type);
        b.Cast(c.Type);
        // ErrorCodeOf gives 0 when nothing is raised, which the check after the refused cases
        // relies on. The operation stores its result in a.
        const Integer code = ErrorCodeOf([&] {
            switch (c.Op) {
            case '+':
                a.Add(b);
                break;
            case '-':
                a.Sub(b);
                break;
            case '*':
                a.Mul(b);
                break;
            default:
                a.Division(b);
                break;
            }
        });
        // Names the failing case in the messages; it holds until the end of this pass of the loop.
        SCOPED_TRACE(std::to_string(c.A) + " " + c.Op + " " + std::to_string(c.B) + " in " +
                     BftToStr(c.Type));
        if (c.Refused) {
            EXPECT_EQ(code, 30543);
            // A refused operation has no result to compare.
            continue;
        }
        ASSERT_EQ(code, 0);
        // The result stays in the operands' type and is not widened.
        EXPECT_EQ(a.GetDataType(), c.Type);
        EXPECT_EQ(a.GetDataAsSignedInt64(), c.Result);
    }
}

TEST(Variant, Division) {
    const auto divide = [](Integer x, Integer y) {
        TMRVVariant a, b;
        a.SetDataAsSignedInt32(x);
        b.SetDataAsSignedInt32(y);
        a.Division(b);
        return a.GetDataAsSignedInt32();
    };
    // Integer division drops the fraction towards zero: -3.5 becomes -3, not -4.
    EXPECT_EQ(divide(-7, 2), -3);
    EXPECT_EQ(ErrorCodeOf([&] { divide(7, 0); }), 30128);
    EXPECT_EQ(ErrorCodeOf([&] { divide(INT32_MIN, -1); }), 30543); // 2^31 is no INTEGER
    TMRVVariant d, e;
    d.SetDataAsDouble(7);
    e.SetDataAsDouble(2);
    d.Division(e);
    EXPECT_EQ(d.GetDataAsDouble(), 3.5);
    // A zero divisor is refused for doubles too, so no infinity is ever stored.
    e.SetDataAsDouble(0);
    EXPECT_EQ(ErrorCodeOf([&] { d.Division(e); }), 30128);
}

TEST(Variant, DateTimeAndMixedArithmetic) {
    TMRVVariant a, b;
    a.SetDataAsMRVDateTime({10, 80000000});
    b.SetDataAsMRVDateTime({1, 10000000});
    a.Add(b);
    // The times add up to 90000000 ms, which is 3600000 more than a day of 86400000. The day is
    // carried: 10 + 1 + 1 = 12.
    EXPECT_EQ(a.GetDataAsMRVDateTime(), (TMRVDateTime{12, 3600000}));

    // SignedInt8 with UnsignedInt16 computes in UnsignedInt16: an exact result it holds is kept, even
    // from a negative operand; one it cannot hold is refused.
    TMRVVariant x, y;
    x.SetDataAsSignedInt8(-5);
    y.SetDataAsUnsignedInt16(10);
    x.Add(y);
    EXPECT_EQ(x.GetDataType(), bftUnsignedInt16);
    EXPECT_EQ(x.GetDataAsUnsignedInt16(), 5);
    // x became bftUnsignedInt16 through the addition and keeps that type here. 1 - 2 is -1, which
    // it cannot hold.
    x.SetDataAsSignedInt8(1);
    y.SetDataAsUnsignedInt16(2);
    EXPECT_EQ(ErrorCodeOf([&] { x.Sub(y); }), 30543);

    TMRVVariant blob, number;
    blob.SetData("x", 1, bftBlob, true);
    number.SetDataAsSignedInt32(1);
    // A blob takes no part in arithmetic, whatever the other operand is.
    EXPECT_EQ(ErrorCodeOf([&] { blob.Add(number); }), 30052);
}

TEST(Variant, NullsAndStringsInArithmetic) {
    TMRVVariant text, null;
    text.SetDataAsString("AB");
    // Adding null leaves a text as it is, but subtracting null makes the result null.
    text.Add(null);
    EXPECT_EQ(text.GetDataAsString(), "AB");
    text.Sub(null);
    EXPECT_TRUE(text.GetIsNull());

    // A null text on the left acts as an empty one, so the first addition gives just the right
    // operand and the second joins to it.
    TMRVVariant left(bftVarchar), right;
    right.SetDataAsString("CD");
    left.Add(right);
    EXPECT_EQ(left.GetDataAsString(), "CD");
    left.Add(right);
    EXPECT_EQ(left.GetDataAsString(), "CDCD");
    // Of the arithmetic operations, text is joined by Add, while Mul refuses it with 30126.
    EXPECT_EQ(ErrorCodeOf([&] { left.Mul(right); }), 30126);
}

TEST(Variant, InvertValue) {
    TMRVVariant logical, text;
    // Any nonzero logical value counts as true, so its inverse is 0.
    logical.SetDataAsBoolean(0xFFFF);
    logical.InvertValue();
    EXPECT_EQ(logical.GetDataAsBoolean(), 0);
    text.SetDataAsString("x");
    EXPECT_EQ(ErrorCodeOf([&] { text.InvertValue(); }), 30123);
    // An integer's negation in its own type, or 30543 where that type has none: a signed minimum,
    // and every unsigned value but 0.
    const struct {
        TMRVBaseFieldType Type;
        Int64 Value, Negation;
        bool Refused;
    } cases[] = {
        {bftSignedInt8, -127, 127, false},
        {bftSignedInt8, -128, 0, true},
        {bftSignedInt16, 32767, -32767, false},
        {bftSignedInt16, -32768, 0, true},
        {bftSignedInt32, INT32_MIN, 0, true},
        {bftSignedInt64, INT64_MIN + 1, INT64_MAX, false},
        {bftSignedInt64, INT64_MIN, 0, true},
        {bftUnsignedInt8, 0, 0, false},
        {bftUnsignedInt8, 1, 0, true},
        {bftUnsignedInt16, 5, 0, true},
        {bftUnsignedInt32, 4294967295LL, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Value) + " in " + BftToStr(c.Type));
        TMRVVariant v;
        v.SetDataAsSignedInt64(c.Value);
        // The 64-bit value is cast first, so the negation is computed in the narrow type, where
        // the limit applies.
        v.Cast(c.Type);
        const Integer code = ErrorCodeOf([&] { v.InvertValue(); });
        EXPECT_EQ(code, c.Refused ? 30543 : 0);
        EXPECT_EQ(v.GetDataType(), c.Type);
        // A refused negation must leave the value as it was.
        EXPECT_EQ(v.GetDataAsSignedInt64(), c.Refused ? c.Value : c.Negation);
    }
}

TEST(Variant, PlatformVariants) {
    TMRVVariant v;
    v.SetDataAsVariant(Variant(Integer{7}));
    EXPECT_EQ(v.GetDataType(), bftSignedInt32);
    EXPECT_EQ(v.GetDataAsVariant().AsInteger(), 7);
    TMRVVariant text;
    text.SetDataAsVariant(Variant(AnsiString("abc")));
    EXPECT_EQ(text.GetDataAsString(), "abc");
    // Null passes in both directions: a platform null makes the value null, and a null value gives
    // a platform null.
    text.SetDataAsVariant(Variant::Null());
    EXPECT_TRUE(text.GetIsNull());
    EXPECT_TRUE(VarIsNull(text.GetDataAsVariant()));
    TMRVVariant large;
    // 5000000000 needs more than 32 bits, so the platform variant has to be a 64-bit one.
    large.SetDataAsSignedInt64(Int64{5000000000});
    EXPECT_EQ(large.GetDataAsVariant().VType(), varInt64);
    EXPECT_EQ(large.GetDataAsVariant().AsInt64(), Int64{5000000000});
    // Every integer kind with a type of its own here becomes a value of that type.
    const struct {
        Variant Value;
        TMRVBaseFieldType Type;
    } kinds[] = {{Variant(Shortint{-5}), bftSignedInt8},
                 {Variant(Byte{5}), bftUnsignedInt8},
                 {Variant(Smallint{-5}), bftSignedInt16},
                 {Variant(Word{65535}), bftUnsignedInt16},
                 {Variant(Cardinal{4294967295u}), bftUnsignedInt32},
                 {Variant(Int64{-5000000000}), bftSignedInt64}};
    for (const auto &kind : kinds) {
        TMRVVariant value;
        value.SetDataAsVariant(kind.Value);
        EXPECT_EQ(value.GetDataType(), kind.Type) << kind.Value.VType();
        EXPECT_EQ(value.GetDataAsSignedInt64(), kind.Value.AsInt64()) << kind.Value.VType();
    }
    // The engine has no unsigned 64-bit type: a UInt64 variant is taken by its value, as a LARGEINT.
    TMRVVariant wide;
    // 2^63 - 1 is the largest value a signed 64-bit integer holds. The next one, 2^63, is refused
    // with 30543 and not turned into a negative number.
    wide.SetDataAsVariant(Variant(UInt64{9223372036854775807ull}));
    EXPECT_EQ(wide.GetDataType(), bftSignedInt64);
    EXPECT_EQ(wide.GetDataAsSignedInt64(), INT64_MAX);
    EXPECT_EQ(ErrorCodeOf([&] { wide.SetDataAsVariant(Variant(UInt64{9223372036854775808ull})); }), 30543);
    TMRVVariant unsigned32;
    unsigned32.SetDataAsUnsignedInt32(0x80000000u);
    // The same 32 bits read as a signed integer: 2147483648 comes out as -2147483648.
    EXPECT_EQ(unsigned32.GetDataAsVariant().AsInteger(), INT32_MIN);
}

// Each step replaces a buffer by another of a different size or type. The count can return to its
// start only if every replaced buffer is freed as well as the last ones.
TEST(Variant, OwnedBuffersReturnToTheMemoryManager) {
    const Int64 before = MemoryManager->GetBytesInUse();
    {
        TMRVVariant a, b;
        a.SetDataAsString("some text");
        b.SetDataAsSignedInt32(3);
        a.Add(b);
        b.Cast(bftVarchar);
        a.Assign(b, true);
    }
    // Checked after the inner scope, when the destructors of a and b have run.
    EXPECT_EQ(MemoryManager->GetBytesInUse(), before);
}
