// Dates: encoding, the clock, text by the Hungarian short date format and with per-call settings.
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Datetime.h"
#include "Rtlexcept.h"

TEST(Datetime, EncodeDecodeAndCalendarRules) {
    // Day 0 is 1899-12-30, and whole numbers count days from there.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2009, 6, 15), 39979.0);
    TDateTime d;
    EXPECT_TRUE(TryEncodeDate(2004, 2, 29, d));
    EXPECT_FALSE(TryEncodeDate(2003, 2, 29, d));
    // A century year is a leap year only when 400 divides it, so 1900 has no 29 February and 2000
    // has one.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, d));
    // The year must lie between 1 and 9999.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, d));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, d));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, d));
    EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
    // The round trip covers both ends of the year range and a day before day 0, where the value is
    // negative.
    for (TDateTime v :
         {EncodeDate(1, 1, 1), EncodeDate(1600, 3, 1), EncodeDate(9999, 12, 31), -1.0, 40000.0}) {
        Word y, m, dd;
        DecodeDate(v, y, m, dd);
        EXPECT_EQ(EncodeDate(y, m, dd), v);
    }
    TDateTime t = EncodeDateTime(2014, 1, 31, 13, 45, 10, 999);
    Word y, mo, da, h, mi, s, ms;
    DecodeDateTime(t, y, mo, da, h, mi, s, ms);
    // The time is a binary fraction of a day, so decoding has to round to the nearest millisecond;
    // cutting off could turn 999 into 998.
    EXPECT_EQ((std::vector<int>{y, mo, da, h, mi, s, ms}), (std::vector<int>{2014, 1, 31, 13, 45, 10, 999}));
    // Days are numbered from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2014, 1, 31)), 6);  // a Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // a Saturday
    EXPECT_EQ(DayOfTheYear(EncodeDate(2012, 12, 31)), 366);
    // Before 1899-12-30 the fraction still counts forward in the day.
    TDateTime early = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    // The whole part -1 selects 29 December and the fraction 0.25 adds six hours, so the value is
    // -1.25 and not -0.75.
    EXPECT_EQ(early, -1.25);
    DecodeDateTime(early, y, mo, da, h, mi, s, ms);
    EXPECT_EQ(da, 29);
    EXPECT_EQ(h, 6);
}

// A value within half a millisecond before midnight rounds to the next day's midnight, on both sides
// of 1899-12-30: the fraction counts forward in the day there too.
TEST(Datetime, RoundingUpToMidnightGivesTheNextDay) {
    struct TCase {
        TDateTime Value;
        int Year, Month, Day;
    };
    // The missing 0.0000000001 of a day is about 9 microseconds, well under half a millisecond.
    // For -1.9999999999 the whole part is 29 December and the fraction rounds up to a full day,
    // which gives 30 December at midnight.
    for (const TCase &c : {TCase{-1.9999999999, 1899, 12, 30}, TCase{-0.9999999999, 1899, 12, 31},
                           TCase{0.9999999999, 1899, 12, 31}, TCase{-2.9999999999, 1899, 12, 29},
                           TCase{EncodeDate(1800, 6, 1) - 0.9999999999, 1800, 6, 2}}) {
        Word y, mo, da, h, mi, s, ms;
        DecodeDateTime(c.Value, y, mo, da, h, mi, s, ms);
        EXPECT_EQ((std::vector<int>{y, mo, da, h, mi, s, ms}),
                  (std::vector<int>{c.Year, c.Month, c.Day, 0, 0, 0, 0}))
            << c.Value;
        // DateOf has to round in the same way as the decoder, or the two would name different days
        // for one value.
        EXPECT_EQ(DateOf(c.Value),
                  EncodeDate(static_cast<Word>(c.Year), static_cast<Word>(c.Month), static_cast<Word>(c.Day)))
            << c.Value;
    }
}

TEST(Datetime, InjectedClock) {
    TDateTime fixed = EncodeDateTime(2013, 5, 6, 7, 8, 9, 10);
    // The clock is shared state: until SetClock(nullptr) restores the real one, later code in the
    // process sees the fixed time.
    SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2013, 5, 6));
    // Taking the day number, about 41400, off the value can cost the lowest bits of the fraction,
    // hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(Time(), EncodeTime(7, 8, 9, 10));
    SetClock(nullptr);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(Datetime, FormatDateTimePatterns) {
    TFormatSettings hu = HungarianFormatSettings();
    TDateTime t = EncodeDateTime(2014, 1, 31, 13, 5, 9, 7);
    // The slash stands for the date separator of the settings, so it prints as a dot here and as a
    // slash with the invariant settings.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd/", t, hu), "2014.01.31.");
    EXPECT_EQ(DateToStr(t, hu), "2014.01.31.");
    // Right after the hour, "mm" means minutes; elsewhere it is the month.
    EXPECT_EQ(FormatDateTime("hh:mm:ss.zzz", t, hu), "13:05:09.007");
    EXPECT_EQ(FormatDateTime("h:m", t, hu), "13:5");
    EXPECT_EQ(FormatDateTime("d mmmm yyyy, dddd", t, hu), "31 január 2014, péntek"_a);
    // Text in either kind of quotes is copied as it is, so "mm" and 'dd' are not replaced.
    EXPECT_EQ(FormatDateTime("yy-m-d \"mm\" 'dd'", t, hu), "14-1-31 mm dd");
    // An am/pm mark switches the hour to the 12-hour form, 13 becoming 1. The "am/pm" form prints
    // its own letters, while AMPM prints the text from the settings.
    EXPECT_EQ(FormatDateTime("h:nn am/pm AMPM", t, hu), "1:05 pm du.");
    EXPECT_EQ(FormatDateTime("c", t, hu), "2014.01.31. 13:05:09");
    // At exactly midnight the time part is left out.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2014, 1, 31), hu), "2014.01.31.");
    TFormatSettings us = InvariantFormatSettings();
    EXPECT_EQ(DateToStr(t, us), "01/31/2014");
}

TEST(Datetime, StrToDateByTheShortDateFormat) {
    TFormatSettings hu = HungarianFormatSettings();
    // A date without a year takes it from the clock, so the clock is pinned to 2013 for "01.31" to
    // have a fixed answer.
    SetClock([] { return EncodeDate(2013, 6, 1); });
    // The trailing dot, leading zeros and blanks around the parts are optional. A foreign
    // separator, trailing text, an empty part or a single number makes the whole text invalid.
    struct Case {
        const char *Text;
        int Y, M, D; // 0: invalid
    } cases[] = {{"2014.01.31.", 2014, 1, 31},
                 {"2014.01.31", 2014, 1, 31},
                 {"2014.1.5", 2014, 1, 5},
                 {" 2014. 01. 31. ", 2014, 1, 31},
                 {"01.31", 2013, 1, 31},
                 {"14.01.31", 2014, 1, 31},
                 {"99.12.31", 1999, 12, 31},
                 {"2014.02.30.", 0, 0, 0},
                 {"2014/01/31", 0, 0, 0},
                 {"2014.01.31.x", 0, 0, 0},
                 {"", 0, 0, 0},
                 {"2014", 0, 0, 0},
                 {"2014..31", 0, 0, 0}};
    for (const Case &c : cases) {
        TDateTime v;
        bool ok = TryStrToDate(c.Text, v, hu);
        EXPECT_EQ(ok, c.Y != 0) << c.Text;
        if (ok && c.Y != 0) {
            EXPECT_EQ(v, EncodeDate(c.Y, c.M, c.D)) << c.Text;
        }
    }
    SetClock(nullptr);
    try {
        StrToDate("2014.13.01.", hu);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'2014.13.01.' is not a valid date");
    }
    TFormatSettings us = InvariantFormatSettings();
    // The order of the parts follows the short date format, so the month comes first here.
    EXPECT_EQ(StrToDate("1/31/2014", us), EncodeDate(2014, 1, 31));
}

TEST(Datetime, StrToTimeAndDateTime) {
    TFormatSettings hu = HungarianFormatSettings();
    EXPECT_DOUBLE_EQ(StrToTime("13:45", hu), EncodeTime(13, 45, 0, 0));
    // The digits after the decimal separator are a fraction of a second: ",5" is 500 milliseconds,
    // not 5.
    EXPECT_DOUBLE_EQ(StrToTime("13:45:10,5", hu), EncodeTime(13, 45, 10, 500));
    // "du." adds twelve hours to 1:05. The English marks work with the Hungarian settings too, and
    // 12 AM is hour 0.
    EXPECT_DOUBLE_EQ(StrToTime("1:05 du.", hu), EncodeTime(13, 5, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTime("12:00 AM", hu), 0.0);
    EXPECT_THROW(StrToTime("25:00", hu), EConvertError);
    // An hour alone is refused; at least the minutes must follow.
    EXPECT_THROW(StrToTime("13", hu), EConvertError);
    EXPECT_DOUBLE_EQ(StrToDateTime("2014.01.31. 13:45:10", hu), EncodeDateTime(2014, 1, 31, 13, 45, 10, 0));
    // A missing time part means midnight.
    EXPECT_EQ(StrToDateTime("2014.01.31.", hu), EncodeDate(2014, 1, 31));
    try {
        StrToDateTime("x", hu);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid date and time");
    }
}
