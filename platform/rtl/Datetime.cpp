// Dates and times: calendar arithmetic on the TDateTime scale, the clock, and date/time text.
#include "Datetime.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "Format.h"
#include "Rtlexcept.h"

namespace {

// Converts between TDateTime values and calendar fields by way of two integers, a day number and
// the milliseconds of the day. Encoding checks the fields, turns the date into a day number
// counted from year 1 and shifts it by DateDelta; decoding splits the value first and then walks
// the day number back to year, month and day. The current time comes from a replaceable function
// kept under a mutex, with the system clock as the fallback. Values below zero need care, as their
// fraction still counts forward from midnight.
constexpr Word MonthLengths[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// The day number counted from 1 January of year 1 (day 1).
Int64 DaysFromCivil(int y, int m, int d) {
    // The month must already be 1..12, as it bounds the table index below; TryEncodeDate checks it
    // first.
    int leap = IsLeapYear(static_cast<Word>(y)) ? 1 : 0;
    Int64 days = d;
    for (int i = 0; i < m - 1; ++i)
        days += MonthLengths[leap][i];
    Int64 py = y - 1;
    // Whole earlier years give 365 days each plus their leap days. For 2000-03-01 that is 61 +
    // 1999 * 365 + 499 - 19 + 4 = 730180, and less DateDelta the TDateTime 36586.
    return days + py * 365 + py / 4 - py / 100 + py / 400;
}

// Splits a TDateTime into its whole day (counted from 1899-12-30) and the milliseconds of the day,
// rounding to the millisecond with carry into the day.
void SplitDateTime(TDateTime value, Int64 &day, Int64 &msec) {
    if (!std::isfinite(value) || std::fabs(value) > 3e6) {
        day = 0x7FFFFFFF; // far outside years 1..9999: decodes to zeros
        msec = 0;
        return;
    }
    if (value >= 0) {
        // Rounding the whole value, not the fraction alone, carries 23:59:59.9996 into the next
        // day instead of yielding 24:00.
        Int64 total = std::llround(value * MSecsPerDay);
        day = total / MSecsPerDay;
        msec = total % MSecsPerDay;
    } else {
        // Truncation goes toward zero, so -1.25 gives day -1 and a quarter day, which is 06:00 on
        // 1899-12-29.
        day = static_cast<Int64>(std::trunc(value));
        msec = std::llround((static_cast<double>(day) - value) * MSecsPerDay);
        if (msec >= MSecsPerDay) { // the time counts forward from the day's midnight: the next day
            day += 1;
            msec -= MSecsPerDay;
        }
    }
}

bool CivilFromDays(Int64 dayNumber, Word &year, Word &month, Word &day) {
    // dayNumber counts from 0001-01-01 = 1.
    if (dayNumber < 1 || dayNumber > DaysFromCivil(9999, 12, 31))
        return false;
    Int64 n = dayNumber - 1;
    Int64 y400 = n / 146097;
    n %= 146097;
    Int64 y100 = n / 36524;
    // The last day of a 400-year cycle would start a fifth century: day 146097 leaves n = 146096,
    // and 146096 / 36524 is 4. Held at 3, it comes out as 31 December of year 400. The y1 step
    // below has the same limit for the last day of a leap year.
    if (y100 == 4)
        y100 = 3;
    n -= y100 * 36524;
    Int64 y4 = n / 1461;
    n %= 1461;
    Int64 y1 = n / 365;
    if (y1 == 4)
        y1 = 3;
    n -= y1 * 365;
    int y = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    int leap = IsLeapYear(static_cast<Word>(y)) ? 1 : 0;
    int m = 0;
    while (n >= MonthLengths[leap][m]) {
        n -= MonthLengths[leap][m];
        ++m;
    }
    year = static_cast<Word>(y);
    month = static_cast<Word>(m + 1);
    day = static_cast<Word>(n + 1);
    return true;
}

std::mutex ClockLock;
TClockFunction &InstalledClock() {
    // A function-local static is built on first use, so the clock can be set or read during static
    // initialization elsewhere. Callers hold ClockLock while they use the reference.
    static TClockFunction clock;
    return clock;
}

TDateTime SystemLocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &tm);
    TDateTime d = 0, t = 0;
    TryEncodeDate(static_cast<Word>(tm.tm_year + 1900), static_cast<Word>(tm.tm_mon + 1),
                  static_cast<Word>(tm.tm_mday), d);
    // A leap second, tm_sec 60, becomes 59; TryEncodeTime would refuse it and leave t at 0, which
    // is midnight.
    TryEncodeTime(static_cast<Word>(tm.tm_hour), static_cast<Word>(tm.tm_min),
                  static_cast<Word>(tm.tm_sec > 59 ? 59 : tm.tm_sec), static_cast<Word>(ts.tv_nsec / 1000000),
                  t);
    return d + t;
}

[[noreturn]] void RaiseConvert(const char *pattern, std::string_view text) {
    throw EConvertError(Format(pattern, {text}));
}

} // namespace

bool IsLeapYear(Word year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

Word DaysInAMonth(Word year, Word month) {
    if (month < 1 || month > 12)
        return 0;
    return MonthLengths[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime &date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // Dates before 1899-12-30 come out negative. On failure the output is left untouched.
    date = static_cast<TDateTime>(DaysFromCivil(year, month, day) - DateDelta);
    return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError(RtlTexts::SDateEncodeError);
    return d;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime &time) {
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000)
        return false;
    // 06:00 gives 21600000 / 86400000 = 0.25.
    time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
    TDateTime t;
    if (!TryEncodeTime(hour, min, sec, msec, t))
        throw EConvertError(RtlTexts::STimeEncodeError);
    return t;
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime &value) {
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    // 1899-12-29 06:00 is -1 - 0.25 = -1.25; adding would give -0.75, which decodes as 18:00 on
    // 1899-12-30.
    value = d < 0 ? d - t : d + t; // before 1899-12-30 the fraction still counts forward in the day
    return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
    TDateTime v;
    if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, v)) {
        AnsiString text = Format("%d-%d-%d %d:%d:%d.%d", {year, month, day, hour, min, sec, msec});
        RaiseConvert(RtlTexts::SInvalidDateTime, text);
    }
    return v;
}

bool DecodeDateFully(TDateTime date, Word &year, Word &month, Word &day, Word &dow) {
    Int64 d, ms;
    SplitDateTime(date, d, ms);
    if (!CivilFromDays(d + DateDelta, year, month, day)) {
        year = month = day = dow = 0;
        return false;
    }
    // 1899-12-30 has d = 0 and 693594 % 7 = 6, so dow is 7, a Saturday.
    Int64 w = (d + DateDelta) % 7;  // day 1 (0001-01-01) was a Monday
    dow = static_cast<Word>(w + 1); // 1 = Sunday
    return true;
}

void DecodeDate(TDateTime date, Word &year, Word &month, Word &day) {
    Word dow;
    DecodeDateFully(date, year, month, day, dow);
}

void DecodeTime(TDateTime time, Word &hour, Word &min, Word &sec, Word &msec) {
    Int64 d, ms;
    SplitDateTime(time, d, ms);
    hour = static_cast<Word>(ms / 3600000);
    min = static_cast<Word>(ms / 60000 % 60);
    sec = static_cast<Word>(ms / 1000 % 60);
    msec = static_cast<Word>(ms % 1000);
}

void DecodeDateTime(TDateTime value, Word &year, Word &month, Word &day, Word &hour, Word &min, Word &sec,
                    Word &msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

Word DayOfWeek(TDateTime date) {
    Word y, m, d, dow;
    DecodeDateFully(date, y, m, d, dow);
    return dow;
}

Word DayOfTheYear(TDateTime date) {
    Word y, m, d;
    DecodeDate(date, y, m, d);
    if (y == 0)
        return 0;
    return static_cast<Word>(DaysFromCivil(y, m, d) - DaysFromCivil(y, 1, 1) + 1);
}

TDateTime DateOf(TDateTime value) {
    Int64 d, ms;
    SplitDateTime(value, d, ms);
    return static_cast<TDateTime>(d);
}

TDateTime TimeOf(TDateTime value) {
    Int64 d, ms;
    SplitDateTime(value, d, ms);
    // The result is not negative even for a negative value: -1.25 gives 0.25, so DateOf plus
    // TimeOf does not restore it.
    return static_cast<TDateTime>(ms) / MSecsPerDay;
}

void SetClock(TClockFunction clock) {
    std::lock_guard<std::mutex> guard(ClockLock);
    InstalledClock() = std::move(clock);
}

TDateTime Now() {
    TClockFunction clock;
    {
        std::lock_guard<std::mutex> guard(ClockLock);
        // The function is copied under the lock and called after its release, so a clock may
        // itself call SetClock without deadlock.
        clock = InstalledClock();
    }
    return clock ? clock() : SystemLocalNow();
}

TDateTime Date() {
    // Date and Time each read the clock; code that needs both parts of one moment should split a
    // single Now(), or midnight may fall between the calls.
    return DateOf(Now());
}
TDateTime Time() {
    return TimeOf(Now());
}

void DateTimeToSystemTime(TDateTime value, TSystemTime &st) {
    DecodeDateFully(value, st.wYear, st.wMonth, st.wDay, st.wDayOfWeek);
    st.wDayOfWeek = st.wDayOfWeek > 0 ? st.wDayOfWeek - 1 : 0; // 0 = Sunday here
    DecodeTime(value, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime SystemTimeToDateTime(const TSystemTime &st) {
    // wDayOfWeek is ignored; fields that form no real date or time raise EConvertError.
    return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

void GetSystemTime(TSystemTime &st) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t secs = ts.tv_sec;
    gmtime_r(&secs, &tm);
    st.wYear = static_cast<Word>(tm.tm_year + 1900);
    st.wMonth = static_cast<Word>(tm.tm_mon + 1);
    // tm_wday already counts from 0 = Sunday, as wDayOfWeek does.
    st.wDayOfWeek = static_cast<Word>(tm.tm_wday);
    st.wDay = static_cast<Word>(tm.tm_mday);
    st.wHour = static_cast<Word>(tm.tm_hour);
    st.wMinute = static_cast<Word>(tm.tm_min);
    st.wSecond = static_cast<Word>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st.wMilliseconds = static_cast<Word>(ts.tv_nsec / 1000000);
}

void GetLocalTime(TSystemTime &st) {
    DateTimeToSystemTime(Now(), st);
}
