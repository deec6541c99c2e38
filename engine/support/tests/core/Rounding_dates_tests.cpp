// Decimal rounding, date-format templates, run-time routines and the case maps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Classes.h"
#include "Coretesthelpers.h"
#include "Datetime.h"
#include "Formatsettings.h"
#include "Mrvd4routines.h"
#include "Mrvdateformat.h"
#include "Mrvdecimalrounding.h"
#include "Mrvexcept.h"
#include "Mrvstrutils.h"
#include "Rtlexcept.h"

namespace {

// English names and '.' for the length of one test.
class TEnglishSettings {
public:
    // The copy is taken in the initializer, before the body overwrites the global settings. The
    // destructor puts them back even when a failed ASSERT leaves the test early.
    TEnglishSettings() : FSaved(FormatSettings) { FormatSettings = InvariantFormatSettings(); }
    ~TEnglishSettings() { FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

} // namespace

TEST(DecimalRound, RulesTable) {
    // 2.675 is stored slightly below its decimal value, yet it has to count as a tie: half up
    // gives 2.68, half down 2.67, and half even 2.68 because 267 is odd. HalfPos and HalfNeg send
    // a tie towards plus or minus infinity, RndDown goes towards zero and RndUp away from it.
    // Negative digits round left of the point: 1250 at -2 is 12.5 hundreds, so half even gives
    // 1200, while 1350 gives 1400.
    const struct {
        double value;
        Integer digits;
        tDecimalRoundingCtrl rule;
        double expected;
    } cases[] = {
        {2.675, 2, drHalfUp, 2.68},   {2.675, 2, drHalfDown, 2.67}, {2.675, 2, drHalfEven, 2.68},
        {-2.5, 0, drHalfEven, -2},    {-2.5, 0, drHalfPos, -2},     {-2.5, 0, drHalfNeg, -3},
        {-2.5, 0, drHalfDown, -2},    {-2.5, 0, drHalfUp, -3},      {1.23, 1, drRndPos, 1.3},
        {1.23, 1, drRndNeg, 1.2},     {-1.23, 1, drRndDown, -1.2},  {-1.23, 1, drRndUp, -1.3},
        {1250, -2, drHalfEven, 1200}, {1350, -2, drHalfEven, 1400}, {1.25, 1, drNone, 1.25},
        {3.5, 0, drHalfEven, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecimalRoundDbl(c.value, c.digits, c.rule), c.expected)
            << c.value << " " << c.digits << " rule " << int(c.rule);
}

TEST(DecimalRound, SpecialValuesComeBackUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(DecimalRoundDbl(std::numeric_limits<double>::quiet_NaN(), 2, drHalfUp)));
    EXPECT_EQ(DecimalRoundDbl(inf, 2, drHalfUp), inf);
    EXPECT_EQ(DecimalRoundDbl(-inf, 2, drRndDown), -inf);
    // Above 2^63 after scaling there is no fraction left to round.
    EXPECT_EQ(DecimalRoundDbl(1e300, 2, drHalfEven), 1e300);
    // The magnitude is past 2^63, about 9.22e18, without any scaling, so the limit has to hold for
    // negative values as well.
    EXPECT_EQ(DecimalRoundDbl(-9.5e18, 0, drHalfUp), -9.5e18);
    // IsNAN answers true for infinities too, not only for NaN; a caller cannot use it to tell them
    // apart.
    EXPECT_TRUE(IsNAN(inf));
    EXPECT_FALSE(IsNAN(1.0));
    EXPECT_TRUE(IsNAN(std::numeric_limits<long double>::infinity()));
    EXPECT_TRUE(IsNAN(std::numeric_limits<float>::quiet_NaN()));
}

TEST(DecimalRound, ExtremeDigitCountsAnswerAtOnce) {
    // 10 to these powers is infinite: no fraction digit is left to round, or nothing is left at all.
    EXPECT_EQ(DecimalRoundDbl(1.5, 2147483647, drHalfEven), 1.5);
    // The smallest 32-bit integer is written as a difference because 2147483648 does not fit the
    // type. For the same reason the digit count cannot simply be negated inside the rounding.
    EXPECT_EQ(DecimalRoundDbl(1.5, -2147483647 - 1, drHalfEven), 0.0);
    EXPECT_EQ(DecimalRoundDbl(-7.25, -5000, drHalfUp), 0.0);
    // 10 to the 300th is still finite, so this value is really rounded: it scales to about 1 and
    // must come back as the same double.
    EXPECT_EQ(DecimalRoundDbl(1e300, -300, drHalfEven), 1e300);
}

TEST(DecimalRound, NamesAndHelpers) {
    EXPECT_EQ(DecimalRoundingCtrlStrs[drHalfEven].Description,
              "Round to nearest or to even whole number (a.k.a Bankers) ");
    TStringList list;
    // An entry put in beforehand shows that loading replaces the list's content: ten entries are
    // expected afterwards, not eleven.
    list.Add("old");
    LoadDecimalRoundingCtrlAbbrs(&list);
    ASSERT_EQ(list.Count(), 10);
    EXPECT_EQ(list[9], "RndUp");
    // Each entry carries its rule's number in the object slot, cast to a pointer, so a chosen line
    // leads back to the rule without reading its text.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.Objects(5)), drHalfUp);
    EXPECT_THROW(LoadDecimalRoundingCtrlAbbrs(nullptr), EAssertionFailed);
    float s;
    double d;
    long double e;
    CalcEpsValues(s, d, e);
    EXPECT_EQ(d, std::numeric_limits<double>::epsilon());
    EXPECT_EQ(s, std::numeric_limits<float>::epsilon());
    EXPECT_TRUE(IsFpuCwOkForRounding());
}

TEST(DateFormat, TokensAndFormatting) {
    TEnglishSettings english;
    TDateFormater f("DD.MM.YYYY");
    // The template is split into DD, a dot, MM, a dot and YYYY; text between the fields becomes
    // tokens as well.
    ASSERT_EQ(f.GetTokens().size(), 5u);
    EXPECT_EQ(f.GetTokens()[1].FormatType, dfText);
    EXPECT_EQ(f.GetTokens()[1].Text, ".");
    EXPECT_EQ(f.ToString(EncodeDate(2004, 3, 5)), "05.03.2004");
    EXPECT_EQ(f.ToDate("05.03.2004"), EncodeDate(2004, 3, 5));
    EXPECT_EQ(f.GetDataType(), aftDate);
    // The quoted Q is literal text and the bare one is the quarter, which is 1 for February.
    EXPECT_EQ(TDateFormater("YYYY 'Q'Q").ToString(EncodeDate(2004, 2, 10)), "2004 Q1");
    EXPECT_EQ(TDateFormater("DDDD").GetTokens().size(), 2u);
    // MM means the month even straight after HH; minutes are written NN. Likewise "months" below
    // is MONTH followed by the seconds field S, in any letter case.
    EXPECT_EQ(TDateFormater("HHMM").GetTokens()[1].FormatType, dfMM);
    EXPECT_EQ(TDateFormater("months").GetTokens()[1].FormatType, dfS);
    // Either quote mark may enclose text, which lets the other kind stand inside it, and a quote
    // left open runs to the end of the template.
    EXPECT_EQ(TDateFormater("YY \"it's\" 'open").ToString(EncodeDate(2004, 1, 1)), "04 it's open");
    EXPECT_EQ(TDateFormater("DAY, DD MONTH YYYY").GetStringMaxSize(), 31);
    EXPECT_EQ(TDateFormater("DD.MM").DebugGetTotenList(),
              "1 <dfDD> = 'DD'\r\n2 <dfText> = '.'\r\n3 <dfMM> = 'MM'\r\n");
    // 5 March 2004 is day 31 + 29 + 5 = 65 of its year and a Friday, the fifth day counted from
    // Monday; RM writes the month in Roman numerals.
    EXPECT_EQ(TDateFormater("DY DW RM").ToString(EncodeDate(2004, 3, 5)), "65 5 III");
}

TEST(DateFormat, DatesOutsideYearsOneTo9999AreRefused) {
    TEnglishSettings english;
    for (const char *format : {"DD MON YYYY", "MONTH", "DAY DDD", "RM Q"}) {
        TDateFormater f(format);
        // -693594 and 2958466 lie one day outside the accepted range. 1e300 fits no integer day
        // number, and NaN makes every ordering comparison false, so a check that only asks whether
        // a value is too small or too large would let it through.
        for (double value :
             {-10000000.0, -693594.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
            EXPECT_THROW(f.ToString(value), EConvertError) << format << " " << value;
        EXPECT_NO_THROW(f.ToString(-693593.0)) << format; // 0001-01-01
        EXPECT_NO_THROW(f.ToString(2958465.5)) << format; // 9999-12-31 noon
    }
}

TEST(DateFormat, TwelveHourClock) {
    TEnglishSettings english;
    TDateFormater f("HH12:NN AMPM");
    const struct {
        Word hour;
        const char *text;
    } cases[] = {{0, "12:30 AM"}, {1, "01:30 AM"}, {11, "11:30 AM"}, {12, "12:30 PM"}, {23, "11:30 PM"}};
    // Hours 0 and 12 both show as 12 and differ only in the AM or PM mark. Reading each text back
    // must give the same time, so both directions need that special case.
    for (const auto &c : cases) {
        const TDateTime t = EncodeTime(c.hour, 30, 0, 0);
        EXPECT_EQ(f.ToString(t), c.text);
        EXPECT_EQ(f.ToDate(c.text), t) << c.text;
    }
    EXPECT_EQ(ErrorCodeOf([&] { f.ToDate("12:30 XX"); }), 30129);
    EXPECT_EQ(f.GetDataType(), aftTime);
}

TEST(DateFormat, Reading) {
    TEnglishSettings english;
    // A quarter without a month stands for its first month: quarter 3 gives (3 - 1) * 3 + 1 = 7,
    // July. In the next line no day is given, and the result is 0 although year and quarter were
    // read.
    EXPECT_EQ(TDateFormater("YYYY Q DD").ToDate("2004 3 01"), EncodeDate(2004, 7, 1));
    EXPECT_EQ(TDateFormater("YYYY Q").ToDate("2004 3"), 0);
    const TDateFormater time("HH24:NN");
    EXPECT_EQ(time.ToDate("13:45"), EncodeTime(13, 45, 0, 0));
    EXPECT_EQ(TDateFormater("YY").ToDate("29"), 0); // no month or day: 1899-12-30
    // The two cases stand on either side of the change of century: 29 is read as 2029 and 30 as
    // 1930.
    EXPECT_EQ(TDateFormater("DD.MM.YY").ToDate("01.01.29"), EncodeDate(2029, 1, 1));
    EXPECT_EQ(TDateFormater("DD.MM.YY").ToDate("01.01.30"), EncodeDate(1930, 1, 1));
    EXPECT_EQ(TDateFormater("DD-MON-YYYY").ToDate("05-MAR-2004"), EncodeDate(2004, 3, 5));
    EXPECT_EQ(TDateFormater("MONTH D, YYYY").ToDate("March 5, 2004"), EncodeDate(2004, 3, 5));
    EXPECT_EQ(TDateFormater("DAY DD.MM.YYYY").ToDate("Friday 05.03.2004"), EncodeDate(2004, 3, 5));
    EXPECT_THROW(TDateFormater("DD-MON-YYYY").ToDate("05-XYZ-2004"), EConvertError);
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("05.13.2004"), EConvertError);
    // A field takes decimal digits only, so "0x" is neither read as hexadecimal nor cut to 0.
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("0x.03.2004"), EConvertError);
    EXPECT_EQ(TDateFormater("D.M.YYYY").ToDate("5.3.2004"), EncodeDate(2004, 3, 5));
}

TEST(RuntimeRoutines, CurrencyAndBooleans) {
    // Currency holds ten-thousandths in 64 bits, so the whole amount 922337203685477 is near its
    // upper end. 1e15 would need 1e19 units, more than the 9.22e18 available, and is refused.
    EXPECT_EQ(Mrvd4routines::FloatToCurr(922337203685477.0L).Value, 9223372036854770000LL);
    try {
        Mrvd4routines::FloatToCurr(1e15L);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10439);
        EXPECT_NE(e.Message().find("1E15"), AnsiString::npos) << e.Message();
    }
    Currency c;
    EXPECT_TRUE(Mrvd4routines::TryFloatToCurr(0.00005L, c));
    EXPECT_EQ(c.Value, 0); // half to even
    bool b = false;
    // Numbers count as true unless they are zero, negative ones included; words are matched in any
    // letter case.
    for (const char *yes : {"1", "-2", "TRUE", "true"}) {
        EXPECT_TRUE(TryStrToBool(yes, b)) << yes;
        EXPECT_TRUE(b) << yes;
    }
    for (const char *no : {"0", "FALSE"}) {
        EXPECT_TRUE(TryStrToBool(no, b)) << no;
        EXPECT_FALSE(b) << no;
    }
    EXPECT_FALSE(TryStrToBool("yes", b));
    EXPECT_EQ(ErrorCodeOf([&] { StrToBool("yes"); }), 10440);
    EXPECT_TRUE(StrToBoolDef("yes", true));
    EXPECT_EQ(BoolToStr(true, false), "-1");
    EXPECT_EQ(BoolToStr(false, false), "0");
    EXPECT_EQ(BoolToStr(true, true), "True");
    EXPECT_EQ(Sign(-0.0), 0);
    EXPECT_EQ(Sign(-1e-300), -1);
    EXPECT_EQ(Sign(Int64{5}), 1);
    EXPECT_EQ(ErrorCodeOf([] { Error(16); }), 10437);
}

TEST(RuntimeRoutines, InvalidDateTimeText) {
    const TFormatSettings saved = FormatSettings;
    // The expected texts take their separators from these settings: dots in the date, and a comma
    // before the milliseconds.
    FormatSettings = HungarianFormatSettings();
    try {
        Mrvd4routines::EncodeDateTime(2003, 2, 29, 10, 0, 0, 0);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'2003.2.29 10:0:0,0' is not a valid date and time");
    }
    try {
        InvalidDateTimeError(2003, MRVDateTimePartNotGiven, 29, 10, 0, 0, 0);
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'2003.?.29 10:0:0,0' is not a valid date and time");
    }
    try {
        // The extra date fills only the part not given: the month comes from 2004-05-01, while the
        // year 2003 and the day 29 stay as passed. Without such a date a question mark stands in
        // its place.
        InvalidDateTimeError(2003, MRVDateTimePartNotGiven, 29, 10, 0, 0, 0, EncodeDate(2004, 5, 1));
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'2003.5.29 10:0:0,0' is not a valid date and time");
    }
    TDateTime v;
    EXPECT_TRUE(TryEncodeDate(2004, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2003, 2, 29, v));
    FormatSettings = saved;
}

TEST(RuntimeRoutines, VariantArrays) {
    const Variant simple(Integer{1});
    const Integer one[] = {1};
    EXPECT_EQ(ErrorCodeOf([&] { Mrvd4routines::VarArrayGet(simple, one); }), 10433);
    // The bounds come in pairs of low and high: 0 to 1 for the first dimension and 0 to 2 for the
    // second, so a read needs two indexes.
    const Variant matrix = VarArrayCreate({0, 1, 0, 2}, varInteger);
    try {
        Mrvd4routines::VarArrayGet(matrix, one);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 10435);
        EXPECT_NE(e.Message().find("DimCount = 2, IndexCount = 1"), AnsiString::npos);
    }
    // Out of range in an array of several dimensions is 10438; the one-dimensional list below
    // reports 10436 for the same mistake.
    const Integer outside[] = {5, 0};
    EXPECT_EQ(ErrorCodeOf([&] { Mrvd4routines::VarArrayGet(matrix, outside); }), 10438);
    const Variant list = VarArrayOf({Variant(Integer{4}), Variant(AnsiString("x"))});
    const Integer second[] = {1};
    EXPECT_EQ(Mrvd4routines::VarArrayGet(list, second).AsString(), "x");
    const Integer beyond[] = {2};
    EXPECT_EQ(ErrorCodeOf([&] { Mrvd4routines::VarArrayGet(list, beyond); }), 10436);
}

TEST(CaseMaps, Windows1250) {
    EXPECT_EQ(ToUpperChars[0xF5], 0xD5);
    EXPECT_EQ(ToUpperChars['a'], 'A');
    EXPECT_EQ(ToUpperChars['5'], '5');
    EXPECT_EQ(ToLowerChars[0xD5], 0xF5);
    char text[] = "abc\xF5";
    // The text is changed in place and the result points at its terminating zero, here four
    // characters on. The last letter is negative where char is signed, so the map has to be
    // indexed by the unsigned byte.
    EXPECT_EQ(ToUpperCase(text), text + 4);
    EXPECT_STREQ(text, "ABC\xD5");
    EXPECT_EQ(ToLowerCase(nullptr), nullptr);
    EXPECT_LT(OrderedChars()['a'], OrderedChars()['b']);
    EXPECT_LT(OrderedChars()['1'], OrderedChars()['a']);
}
