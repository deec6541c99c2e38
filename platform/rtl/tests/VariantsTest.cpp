// Variants: kinds, conversions, comparison and arrays with bounds.
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Datetime.h"
#include "Rtlexcept.h"
#include "Variants.h"

// Fixes the rules of the variant type: which kind each C++ value gets, how kinds convert and
// compare, and how arrays keep their bounds and element kind. The first test sets the global
// FormatSettings to the Hungarian ones, on which its decimal commas and date text depend.
// Conversions that would lose the value must raise instead of giving a wrong one.
TEST(Variants, KindsAndConversions) {
    FormatSettings = HungarianFormatSettings();
    EXPECT_EQ(VarType(Variant()), varEmpty);
    EXPECT_EQ(VarType(Variant::Null()), varNull);
    EXPECT_EQ(VarType(Variant(Smallint(1))), varSmallint);
    EXPECT_EQ(VarType(Variant(5)), varInteger);
    EXPECT_EQ(VarType(Variant(Int64(5))), varInt64);
    EXPECT_EQ(VarType(Variant(2.5)), varDouble);
    EXPECT_EQ(VarType(Variant(Currency{10000})), varCurrency);
    EXPECT_EQ(VarType(Variant::FromDate(40000)), varDate);
    EXPECT_EQ(VarType(Variant("x"_a)), varString);
    EXPECT_EQ(VarType(Variant(WideString(u"x"))), varOleStr);
    EXPECT_EQ(VarType(Variant(true)), varBoolean);

    EXPECT_EQ(Variant("12"_a).AsInteger(), 12);
    EXPECT_EQ(Variant("2,5"_a).AsDouble(), 2.5);
    EXPECT_EQ(Variant(2.5).AsInteger(), 2); // ties to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant(2.5).AsString(), "2,5");
    // Currency counts ten-thousandths, so 15000 is 1.5.
    EXPECT_EQ(Variant(Currency{15000}).AsDouble(), 1.5);
    // True converts to -1, all bits set, and not to the 1 of C++.
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_TRUE(Variant("TRUE"_a).AsBoolean());
    // The wide character U+0151 becomes the single byte F5 of Windows-1250.
    EXPECT_EQ(Variant(WideString(u"\u0151")).AsString(), "\xF5");
    EXPECT_EQ(Variant::FromDate(EncodeDate(2014, 1, 31)).AsString(), "2014.01.31.");
    // An empty variant converts as zero, while Null refuses the same conversion below.
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    try {
        Variant::Null().AsInteger();
        ADD_FAILURE();
    } catch (const EVariantTypeCastError &e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Integer)");
    }
    EXPECT_THROW(Variant("abc"_a).AsDouble(), EVariantTypeCastError);
    // 2 to the 40th does not fit 32 bits; it must raise, not lose its high bits.
    EXPECT_THROW(Variant(Int64(1) << 40).AsInteger(), EVariantTypeCastError);
    // A byte ends at 255, so 300 is out of range.
    EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantTypeCastError);
    EXPECT_EQ(VarType(VarAsType(Variant("7"_a), varSmallint)), varSmallint);
}

TEST(Variants, CompareAndNegate) {
    // Numbers of different kinds compare by value, so an integer 2 equals a double 2.0.
    EXPECT_TRUE(Variant(2) == Variant(2.0));
    EXPECT_TRUE(Variant(Int64(3)) < Variant(3.5));
    EXPECT_TRUE(Variant("o"_a) < Variant("ö"_a));
    EXPECT_FALSE(Variant("a"_a) == Variant("A"_a));
    // Null takes part in comparison like a value: equal to itself, different from 0 and below even
    // -100.
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant(0));
    EXPECT_TRUE(Variant::Null() < Variant(-100));
    EXPECT_EQ((-Variant(5)).AsInteger(), -5);
    // Negating MinInt gives 2147483648, one more than an Integer holds, so the result widens to
    // Int64. The smallest Int64 has no wider kind to go to and raises below.
    Variant minNeg = -Variant(MinInt);
    EXPECT_EQ(VarType(minNeg), varInt64);
    EXPECT_EQ(minNeg.AsInt64(), 2147483648LL);
    EXPECT_EQ((-Variant(Currency{15000})).AsCurrency().Value, -15000);
    EXPECT_TRUE(VarIsNull(-Variant::Null()));
    EXPECT_THROW(-Variant(INT64_MIN), EIntOverflow);
}

TEST(Variants, ArraysWithBounds) {
    // Bounds come in low and high pairs: {1, 3} is one dimension with the elements 1, 2 and 3.
    // Dimensions are themselves counted from 1.
    Variant a = VarArrayCreate({1, 3}, varVariant);
    EXPECT_TRUE(VarIsArray(a));
    EXPECT_EQ(VarType(a), varArray | varVariant);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    VarArrayPut(a, Variant("x"_a), 1);
    VarArrayPut(a, Variant(40000), 3);
    EXPECT_EQ(VarArrayGet(a, 1).AsString(), "x");
    // Element 2 was never put, so it is still empty.
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, 2)));
    EXPECT_EQ(VarArrayGet(a, 3).AsInteger(), 40000);
    EXPECT_THROW(VarArrayGet(a, 0), EVariantBadIndexError);
    EXPECT_THROW(VarArrayGet(a, 4), EVariantBadIndexError);
    EXPECT_THROW(VarArrayGet(Variant(1), 0), EVariantError);

    Variant copy = a; // arrays copy by value
    // Writing to the copy must leave "x" in the original.
    VarArrayPut(copy, Variant(1), 1);
    EXPECT_EQ(VarArrayGet(a, 1).AsString(), "x");

    Variant typed = VarArrayCreate({0, 1}, varInteger);
    EXPECT_EQ(VarType(VarArrayGet(typed, 0)), varInteger);
    // A typed array converts what is put into it: the text "42" is stored as an integer.
    VarArrayPut(typed, Variant("42"_a), 1);
    EXPECT_EQ(VarType(VarArrayGet(typed, 1)), varInteger);

    // Two pairs make two dimensions, 0 to 1 and 5 to 6, so the index {1, 6} below is the last
    // cell.
    Variant grid = VarArrayCreate({0, 1, 5, 6}, varVariant);
    EXPECT_EQ(VarArrayDimCount(grid), 2);
    EXPECT_EQ(VarArrayHighBound(grid, 2), 6);
    Integer ij[] = {1, 6};
    VarArrayPut(grid, Variant(9), ij);
    EXPECT_EQ(VarArrayGet(grid, ij).AsInteger(), 9);
    EXPECT_THROW(VarArrayGet(grid, 1), EVariantBadIndexError); // one index for two dimensions

    // An array without elements has the high bound -1, so a loop from 0 up to it does nothing.
    EXPECT_EQ(VarArrayHighBound(VarArrayOf({}), 1), -1);
    // A high bound below the low one is refused, and so is a low bound without its partner.
    EXPECT_THROW(VarArrayCreate({3, 1}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantArrayCreateError);

    // The values take in both ends of the byte range and 200, which a signed byte would turn
    // negative.
    const Byte bytes[] = {0, 200, 255};
    EXPECT_EQ(VarArrayToBytes(BytesToVarArray(bytes)), std::vector<Byte>(std::begin(bytes), std::end(bytes)));
}
