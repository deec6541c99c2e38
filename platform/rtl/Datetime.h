// Dates and times on the TDateTime scale (days since 1899-12-30, the fraction is the time of day):
// encoding and decoding, the clock (injectable for tests), and date/time text by the format settings.
#pragma once

#include <functional>
#include <string_view>

#include "Formatsettings.h"
#include "Rtltypes.h"

inline constexpr Integer HoursPerDay = 24;
inline constexpr Integer MinsPerDay = 24 * 60;
inline constexpr Integer SecsPerDay = MinsPerDay * 60;
inline constexpr Integer MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 (day 1) to 1899-12-30: TDateTime + DateDelta counts days from 1 January 1.
inline constexpr Integer DateDelta = 693594;

bool IsLeapYear(Word year);
Word DaysInAMonth(Word year, Word month); // 0 for a month outside 1..12

// Years 1..9999, months 1..12, real days; hours 0..23, minutes and seconds 0..59, ms 0..999.
// The Try forms answer false; the others raise EConvertError with the platform text.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime &date);
TDateTime EncodeDate(Word year, Word month, Word day);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime &time);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime &value);
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// A value outside years 1..9999 decodes to all zeros (DecodeDateFully answers false then).
void DecodeDate(TDateTime date, Word &year, Word &month, Word &day);
bool DecodeDateFully(TDateTime date, Word &year, Word &month, Word &day, Word &dow);
void DecodeTime(TDateTime time, Word &hour, Word &min, Word &sec, Word &msec);
void DecodeDateTime(TDateTime value, Word &year, Word &month, Word &day, Word &hour, Word &min, Word &sec,
                    Word &msec);
Word DayOfWeek(TDateTime date);    // 1 = Sunday .. 7 = Saturday
Word DayOfTheYear(TDateTime date); // 1 .. 366
TDateTime DateOf(TDateTime value); // the date part (time 00:00)
TDateTime TimeOf(TDateTime value); // the time part (date 1899-12-30)

// The clock. Now/Date/Time read local time through the installed clock function; a test installs its
// own and restores the system clock with SetClock(nullptr).
using TClockFunction = std::function<TDateTime()>;
void SetClock(TClockFunction clock);
TDateTime Now();
TDateTime Date();
TDateTime Time();

struct TSystemTime {
    Word wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void GetSystemTime(TSystemTime &st); // UTC, from the real clock
void GetLocalTime(TSystemTime &st);  // local, from the installed clock
void DateTimeToSystemTime(TDateTime value, TSystemTime &st);
TDateTime SystemTimeToDateTime(const TSystemTime &st);

// Format patterns (letters in either case): d dd ddd dddd ddddd dddddd, m mm mmm mmmm (m and mm
// right after an h or hh are minutes), yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm (they
// turn the hours to 12-hour form), c, '/' (date separator), ':' (time separator), "..." and '...'
// literal text; other characters stand for themselves. An empty pattern formats as "c".
AnsiString FormatDateTime(std::string_view format, TDateTime value);
AnsiString FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings &settings);
AnsiString DateToStr(TDateTime date);
AnsiString DateToStr(TDateTime date, const TFormatSettings &settings);
AnsiString TimeToStr(TDateTime time);
AnsiString TimeToStr(TDateTime time, const TFormatSettings &settings);
AnsiString DateTimeToStr(TDateTime value); // date, and the time when it is not 00:00:00
AnsiString DateTimeToStr(TDateTime value, const TFormatSettings &settings);

// Parsing: a date is read in the order of ShortDateFormat's y, m and d fields, separated by
// DateSeparator (a trailing separator is accepted); two numbers are month and day (day and month for
// a d-first format) of the current year; a two-digit year goes through TwoDigitYearCenturyWindow. Time is
// h[:n[:s[.zzz]]] with an optional AM/PM word. A date and time are separated by blanks. A bad text raises
// EConvertError with
// "'<text>' is not a valid date" / "... time" / "... date and time".
bool TryStrToDate(std::string_view s, TDateTime &value, const TFormatSettings &settings);
bool TryStrToDate(std::string_view s, TDateTime &value);
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings &settings);
bool TryStrToTime(std::string_view s, TDateTime &value, const TFormatSettings &settings);
bool TryStrToTime(std::string_view s, TDateTime &value);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings &settings);
bool TryStrToDateTime(std::string_view s, TDateTime &value, const TFormatSettings &settings);
bool TryStrToDateTime(std::string_view s, TDateTime &value);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings &settings);
