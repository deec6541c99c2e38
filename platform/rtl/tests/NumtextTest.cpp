// Number text with the Hungarian settings and with a '.' separator per call.
#include <gtest/gtest.h>

#include <cmath>

#include "Numtext.h"
#include "Rtlexcept.h"

// Checks the conversions between numbers and text in both directions, for integers, floats and
// currency. The separators come from the settings or the character passed with each call, so the
// same text may be valid in one call and refused in the next. The Try functions report bad text by
// their result, and the StrTo functions raise EConvertError.
TEST(Numtext, IntegersParseStrictly) {
    // Leading spaces are accepted and trailing ones refused. Hexadecimal text may fill all 32
    // bits, so $FFFFFFFF is -1, while decimal 2147483648 is one above MaxInt and fails.
    struct Case {
        const char *Text;
        bool Ok;
        Integer Value;
    } cases[] = {{"12", true, 12},
                 {"  -7", true, -7},
                 {"+3", true, 3},
                 {"$FF", true, 255},
                 {"0x10", true, 16},
                 {"$FFFFFFFF", true, -1},
                 {"2147483647", true, MaxInt},
                 {"-2147483648", true, MinInt},
                 {"2147483648", false, 0},
                 {"12abc", false, 0},
                 {"", false, 0},
                 {"1 2", false, 0},
                 {"12 ", false, 0},
                 {"-", false, 0},
                 {"$", false, 0}};
    for (const auto &c : cases) {
        Integer v = 0;
        EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    try {
        StrToInt("12abc");
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'12abc' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToIntDef("x", 5), 5);
    EXPECT_EQ(IntToStr(Int64(-12345678901LL)), "-12345678901");
}

TEST(Numtext, FloatTextWithHungarianAndPerCallSeparators) {
    TFormatSettings hu = HungarianFormatSettings();
    TFormatSettings dot = hu;
    dot.DecimalSeparator = '.';
    EXPECT_EQ(FloatToStr(1200.0 + 34.0, hu), "1234");
    EXPECT_EQ(FloatToStr(2.5, hu), "2,5");
    EXPECT_EQ(FloatToStr(-2.5, dot), "-2.5");
    // The sum is slightly above 0.3 in binary; rounding to 15 significant digits hides that.
    EXPECT_EQ(FloatToStr(0.1 + 0.2, dot), "0.3");
    EXPECT_EQ(FloatToStr(1.0 / 3.0, dot), "0.333333333333333");
    EXPECT_EQ(FloatToStr(0.0001, dot), "0.0001");
    EXPECT_EQ(FloatToStr(0.00001, dot), "1E-5");
    EXPECT_EQ(FloatToStr(1.5e-7, hu), "1,5E-7");
    EXPECT_EQ(FloatToStr(999999999999999.0, dot), "999999999999999");
    // One more than the value above needs a sixteenth digit, so the text changes to exponent form.
    EXPECT_EQ(FloatToStr(1e15, dot), "1E15");
    EXPECT_EQ(FloatToStr(-0.0, dot), "0");
    EXPECT_EQ(FloatToStr(NAN, dot), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, dot), "-INF");

    double v = 0;
    EXPECT_TRUE(TryStrToFloat("1,5", v, hu));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(TryStrToFloat("1.5", v, hu));
    // Spaces on both sides are accepted here, unlike the integer parser, which refuses "12 ".
    EXPECT_TRUE(TryStrToFloat(" 1.5E+2 ", v, '.'));
    EXPECT_EQ(v, 150.0);
    EXPECT_TRUE(TryStrToFloat("-.5", v, '.'));
    EXPECT_EQ(v, -0.5);
    for (const char *bad : {"", ".", "1e", "1,5", "1.5x", "inf", "nan", "1e999", "1 000"})
        EXPECT_FALSE(TryStrToFloat(bad, v, '.')) << bad;
    // Too small a number becomes zero, whereas the too large 1e999 above is refused.
    EXPECT_TRUE(TryStrToFloat("1e-999", v, '.'));
    EXPECT_EQ(v, 0.0);
    EXPECT_THROW(StrToFloat("abc", hu), EConvertError);
}

TEST(Numtext, FloatToStrFFormats) {
    TFormatSettings dot = HungarianFormatSettings();
    dot.DecimalSeparator = '.';
    dot.ThousandSeparator = ',';
    EXPECT_EQ(FloatToStrF(2.675, ffFixed, 15, 2, dot), "2.67"); // the binary value lies below .675
    // Rounding to two decimals leaves zero, and the minus sign goes with it.
    EXPECT_EQ(FloatToStrF(-0.004, ffFixed, 15, 2, dot), "0.00");
    EXPECT_EQ(FloatToStrF(1234567.5, ffNumber, 15, 1, dot), "1,234,567.5");
    EXPECT_EQ(FloatToStrF(0.5, ffExponent, 4, 2, dot), "5.000E-01");
    // The 21 digits before the separator exceed the precision of 15, so fixed form gives way to an
    // exponent.
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, dot), "1E+20");
}

TEST(Numtext, Currency) {
    TFormatSettings hu = HungarianFormatSettings();
    // Value holds ten-thousandths: 15000 stands for 1.5.
    EXPECT_EQ(CurrToStr(Currency{15000}, hu), "1,5");
    EXPECT_EQ(CurrToStr(Currency{-1}, hu), "-0,0001");
    EXPECT_EQ(CurrToStr(Currency{120000}, hu), "12");
    Currency c;
    EXPECT_TRUE(TryStrToCurr("12,34", c, hu));
    EXPECT_EQ(c.Value, 123400);
    EXPECT_TRUE(TryStrToCurr("0,00005", c, hu));
    // 0.00005 is half of the smallest unit, halfway between 0 and 1.
    EXPECT_EQ(c.Value, 0); // ties to even
    EXPECT_FALSE(TryStrToCurr("12.34", c, hu));
    // Scaled by 10000 this still fits in 64 bits, whose limit is 9223372036854775807; 1e15 would
    // become 1e19 and does not.
    EXPECT_EQ(FloatToCurr(922337203685477.0L).Value, 9223372036854770000LL);
    try {
        FloatToCurr(1e15L);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'1E15' is not a valid currency value");
    }
    EXPECT_FALSE(TryFloatToCurr(NAN, c));
}
