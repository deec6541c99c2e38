// Date and time text: FormatDateTime with the platform's patterns and the parsing of dates and times
// by the format settings.
#include <cctype>
#include <cmath>

#include "Datetime.h"
#include "Format.h"
#include "Rtlexcept.h"

namespace {

// Turns a value into text by walking a pattern, and text into a value by scanning forward with a
// shared position. Formatting decodes the value once into TParts, and patterns that stand for
// other patterns expand by recursion with those same parts. The scanners take the index by
// reference and on success leave it after what they read, so a caller can chain date and time and
// then require AtEnd. The Try functions write their output only on success, and the raising ones
// wrap them.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool StartsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (Lower(s[i + k]) != Lower(word[k]))
            return false;
    return true;
}

AnsiString Pad(unsigned v, int width) {
    AnsiString s = std::to_string(v);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

// Whether the pattern asks for 12-hour time (an am/pm, a/p or ampm outside quotes).
bool UsesAmPm(std::string_view f) {
    char quote = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
            StartsWithNoCase(f, i, "ampm"))
            return true;
    }
    return false;
}

struct TParts {
    Word Year, Month, Day, Dow, Hour, Min, Sec, MSec;
};

void AppendFormatted(AnsiString &out, std::string_view f, const TParts &p, TDateTime value,
                     const TFormatSettings &fs, int depth) {
    // The caller's pattern runs at depth 0 and nested ones at 1 and 2; a ShortDateFormat that
    // itself contains ddddd ends here, adding nothing at depth 3.
    if (depth > 2)
        return; // nested c/t/ddddd patterns cannot loop
    // The whole pattern is searched up front because the hour usually comes before its marker: in
    // "h:nn am/pm" the h must already print in 12-hour form. A nested pattern is searched on its
    // own, so its hours follow its own marker.
    bool twelve = UsesAmPm(f);
    // As on the platform, m and mm mean minutes when the last letter token was an hour; literal
    // characters (':' and blanks) do not break that.
    char lastLetter = 0;
    std::size_t i = 0;
    auto count = [&](char letter) {
        std::size_t n = 0;
        while (i + n < f.size() && Lower(f[i + n]) == letter)
            ++n;
        return n;
    };
    while (i < f.size()) {
        char c = f[i];
        char lc = Lower(c);
        if (c == '"' || c == '\'') {
            // An unclosed quote takes the rest of the pattern as literal text. Quoted text leaves
            // lastLetter alone, so minutes are still recognized after it.
            std::size_t end = f.find(c, i + 1);
            if (end == std::string_view::npos)
                end = f.size();
            out.append(f.substr(i + 1, end - i - 1));
            i = end < f.size() ? end + 1 : end;
            continue;
        }
        bool lastWasHour = lastLetter == 'h';
        // Minutes are recorded as 'n', so only one m group after an hour means minutes: in "hh:mm
        // mm" the second mm is the month.
        if (lc >= 'a' && lc <= 'z')
            lastLetter = (lc == 'm' && lastWasHour) ? 'n' : lc;
        // The markers must be matched before the switch, where their m would print as a month. The
        // case of the first letter sets the case of the output: "AM/PM" gives AM or PM, "am/pm"
        // gives am or pm.
        if (StartsWithNoCase(f, i, "am/pm")) {
            out += p.Hour < 12 ? "am" : "pm";
            if (c == 'A') {
                out[out.size() - 2] = p.Hour < 12 ? 'A' : 'P';
                out[out.size() - 1] = 'M';
            }
            i += 5;
            continue;
        }
        if (StartsWithNoCase(f, i, "a/p")) {
            out += c == 'A' ? (p.Hour < 12 ? 'A' : 'P') : (p.Hour < 12 ? 'a' : 'p');
            i += 3;
            continue;
        }
        if (StartsWithNoCase(f, i, "ampm")) {
            out += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        switch (lc) {
        case 'y': {
            std::size_t n = count('y');
            // 2007 prints as 07 for y or yy and as 2007 for three or more.
            out += n <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
            i += n;
            break;
        }
        case 'm': {
            std::size_t n = count('m');
            // Three or more m are a month name even after an hour. With Month 0, from a date out
            // of range, no name is added, which keeps the index from going below the array.
            if (lastWasHour && n <= 2)
                out += Pad(p.Min, n == 2 ? 2 : 1);
            else if (n == 1)
                out += std::to_string(p.Month);
            else if (n == 2)
                out += Pad(p.Month, 2);
            else if (p.Month >= 1 && n == 3)
                out += fs.ShortMonthNames[p.Month - 1];
            else if (p.Month >= 1)
                out += fs.LongMonthNames[p.Month - 1];
            i += n;
            break;
        }
        case 'd': {
            // More than six d count as six, and a day name is left out when Dow is 0.
            std::size_t n = count('d');
            if (n == 1)
                out += std::to_string(p.Day);
            else if (n == 2)
                out += Pad(p.Day, 2);
            else if (n == 3 && p.Dow >= 1)
                out += fs.ShortDayNames[p.Dow - 1];
            else if (n == 4 && p.Dow >= 1)
                out += fs.LongDayNames[p.Dow - 1];
            else if (n == 5)
                AppendFormatted(out, fs.ShortDateFormat, p, value, fs, depth + 1);
            else if (n >= 6)
                AppendFormatted(out, fs.LongDateFormat, p, value, fs, depth + 1);
            i += n;
            break;
        }
        case 'h': {
            std::size_t n = count('h');
            unsigned h = p.Hour;
            if (twelve) {
                // In 12-hour form 0 and 12 print as 12, and 13 prints as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += Pad(h, n >= 2 ? 2 : 1);
            i += n;
            break;
        }
        case 'n': {
            std::size_t n = count('n');
            out += Pad(p.Min, n >= 2 ? 2 : 1);
            i += n;
            break;
        }
        case 's': {
            std::size_t n = count('s');
            out += Pad(p.Sec, n >= 2 ? 2 : 1);
            i += n;
            break;
        }
        case 'z': {
            std::size_t n = count('z');
            // Padding starts at three letters: 7 ms is 7 for z or zz and 007 for zzz.
            out += Pad(p.MSec, n >= 3 ? 3 : 1);
            i += n;
            break;
        }
        case 't': {
            std::size_t n = count('t');
            AppendFormatted(out, n >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, p, value, fs, depth + 1);
            i += n;
            break;
        }
        case 'c': {
            AppendFormatted(out, fs.ShortDateFormat, p, value, fs, depth + 1);
            // Milliseconds count too, so half a second past midnight still prints a time; exactly
            // midnight prints the date alone.
            if (p.Hour != 0 || p.Min != 0 || p.Sec != 0 || p.MSec != 0) {
                out += ' ';
                AppendFormatted(out, fs.LongTimeFormat, p, value, fs, depth + 1);
            }
            ++i;
            break;
        }
        case '/':
            out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            break;
        default:
            out += c;
            ++i;
            break;
        }
    }
}

// Reads an unsigned number of up to MaxDigits digits; Digits gets the count read.
bool ScanNumber(std::string_view s, std::size_t &i, int maxDigits, unsigned &value, int &digits) {
    value = 0;
    digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // A digit beyond the limit fails the scan rather than splitting the number, and the limit
        // keeps value from overflowing. On failure i may already have moved, so callers give up or
        // start over from their own index.
        if (digits >= maxDigits)
            return false;
        value = value * 10 + (s[i] - '0');
        ++digits;
        ++i;
    }
    return digits > 0;
}

void SkipBlanks(std::string_view s, std::size_t &i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

enum TDateOrder { doMDY, doDMY, doYMD };

// The first e, y, m or d in the format decides and the rest is not looked at: yyyy-mm-dd is year
// first, dd/mm/yyyy day first. A format with none of them reads as month first.
TDateOrder GetDateOrder(std::string_view f) {
    for (char c : f) {
        char l = Lower(c);
        if (l == 'e' || l == 'y')
            return doYMD;
        if (l == 'm')
            return doMDY;
        if (l == 'd')
            return doDMY;
    }
    return doMDY;
}

// Reads a date at s[i]; leaves i after it (and after a trailing separator).
bool ScanDate(std::string_view s, std::size_t &i, TDateTime &date, const TFormatSettings &fs) {
    SkipBlanks(s, i);
    unsigned n[3];
    int len[3];
    int count = 0;
    while (count < 3) {
        if (!ScanNumber(s, i, 4, n[count], len[count]))
            return false;
        ++count;
        SkipBlanks(s, i);
        if (i < s.size() && s[i] == fs.DateSeparator) {
            ++i;
            SkipBlanks(s, i);
            // "12/31/" stops here with two numbers. After the third number a separator is simply
            // skipped and the loop ends.
            if (count < 3 && (i >= s.size() || s[i] < '0' || s[i] > '9'))
                break; // a trailing separator ends the date
        } else {
            break;
        }
    }
    if (count < 2)
        return false;
    Word currentYear, cm, cd;
    // Now() goes through the installed clock, so the default year and the century window follow a
    // clock set by SetClock.
    DecodeDate(Now(), currentYear, cm, cd);
    unsigned y, m, d;
    int yearLen = 4;
    TDateOrder order = GetDateOrder(fs.ShortDateFormat);
    if (count == 2) {
        y = currentYear;
        if (order == doDMY)
            d = n[0], m = n[1];
        else
            m = n[0], d = n[1];
    } else {
        switch (order) {
        case doMDY:
            m = n[0], d = n[1], y = n[2], yearLen = len[2];
            break;
        case doDMY:
            d = n[0], m = n[1], y = n[2], yearLen = len[2];
            break;
        default:
            y = n[0], m = n[1], d = n[2], yearLen = len[0];
            break;
        }
        // Only a year typed with one or two digits is moved into a century; 0024 stays year 24. In
        // 2024 with a window of 50 the lowest year is 1974: 80 becomes 1980, while 24 first
        // becomes 1924 and then 2024. A window of 0 gives the current century.
        if (y <= 99 && yearLen <= 2) {
            int window = currentYear - fs.TwoDigitYearCenturyWindow;
            y += window / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && static_cast<int>(y) < window)
                y += 100;
        }
    }
    // Zero and days the month lacks, such as 30 February, are left to TryEncodeDate.
    if (y > 9999 || m > 12 || d > 31)
        return false;
    return TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date);
}

// Reads an AM/PM word at s[i]: 0 none, 1 am, 2 pm.
int ScanAmPm(std::string_view s, std::size_t &i, const TFormatSettings &fs) {
    SkipBlanks(s, i);
    // The order matters: even entries are morning words and odd ones afternoon words, from which k
    // % 2 gives the result. An empty word would match anywhere and is skipped.
    const std::string_view words[] = {"AM", "PM", fs.TimeAMString, fs.TimePMString};
    for (int k = 0; k < 4; ++k) {
        if (!words[k].empty() && StartsWithNoCase(s, i, words[k])) {
            i += words[k].size();
            return (k % 2) + 1;
        }
    }
    return 0;
}

bool ScanTime(std::string_view s, std::size_t &i, TDateTime &time, const TFormatSettings &fs) {
    SkipBlanks(s, i);
    unsigned h, mi = 0, se = 0, ms = 0;
    int len;
    if (!ScanNumber(s, i, 2, h, len))
        return false;
    bool haveMinutes = false;
    if (i < s.size() && s[i] == fs.TimeSeparator) {
        ++i;
        if (!ScanNumber(s, i, 2, mi, len))
            return false;
        haveMinutes = true;
        if (i < s.size() && s[i] == fs.TimeSeparator) {
            ++i;
            if (!ScanNumber(s, i, 2, se, len))
                return false;
            if (i < s.size() && (s[i] == fs.DecimalSeparator || s[i] == '.')) {
                ++i;
                if (!ScanNumber(s, i, 3, ms, len))
                    return false;
                // The digits are a fraction, so short ones are scaled up: .5 has len 1 and goes 5,
                // 50, 500 ms.
                while (len++ < 3)
                    ms *= 10;
            }
        }
    }
    int ampm = ScanAmPm(s, i, fs);
    // A bare number is not a time: 10 is refused, 10 PM is accepted.
    if (!haveMinutes && ampm == 0)
        return false;
    if (ampm != 0) {
        // With a marker the hour must be 1..12; 12 AM becomes 0 and 12 PM stays 12.
        if (h == 0 || h > 12)
            return false;
        if (ampm == 1 && h == 12)
            h = 0;
        else if (ampm == 2 && h < 12)
            h += 12;
    }
    return TryEncodeTime(static_cast<Word>(h), static_cast<Word>(mi), static_cast<Word>(se),
                         static_cast<Word>(ms), time);
}

// The index is a copy, so the caller's position stays put while trailing blanks are accepted.
bool AtEnd(std::string_view s, std::size_t i) {
    SkipBlanks(s, i);
    return i == s.size();
}

} // namespace

AnsiString FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings);
}

AnsiString FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings &settings) {
    TParts p{};
    DecodeDateFully(value, p.Year, p.Month, p.Day, p.Dow);
    DecodeTime(value, p.Hour, p.Min, p.Sec, p.MSec);
    AnsiString out;
    AppendFormatted(out, format.empty() ? std::string_view("c") : format, p, value, settings, 0);
    return out;
}

AnsiString DateToStr(TDateTime date) {
    return DateToStr(date, FormatSettings);
}
AnsiString DateToStr(TDateTime date, const TFormatSettings &settings) {
    return FormatDateTime("ddddd", date, settings);
}
AnsiString TimeToStr(TDateTime time) {
    return TimeToStr(time, FormatSettings);
}
AnsiString TimeToStr(TDateTime time, const TFormatSettings &settings) {
    return FormatDateTime("tt", time, settings);
}
AnsiString DateTimeToStr(TDateTime value) {
    return DateTimeToStr(value, FormatSettings);
}
AnsiString DateTimeToStr(TDateTime value, const TFormatSettings &settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view s, TDateTime &value, const TFormatSettings &settings) {
    std::size_t i = 0;
    TDateTime d;
    if (!ScanDate(s, i, d, settings) || !AtEnd(s, i))
        return false;
    value = d;
    return true;
}
bool TryStrToDate(std::string_view s, TDateTime &value) {
    return TryStrToDate(s, value, FormatSettings);
}
TDateTime StrToDate(std::string_view s) {
    return StrToDate(s, FormatSettings);
}
TDateTime StrToDate(std::string_view s, const TFormatSettings &settings) {
    TDateTime v;
    if (!TryStrToDate(s, v, settings))
        throw EConvertError(Format(RtlTexts::SInvalidDate, {s}));
    return v;
}

bool TryStrToTime(std::string_view s, TDateTime &value, const TFormatSettings &settings) {
    std::size_t i = 0;
    TDateTime t;
    if (!ScanTime(s, i, t, settings) || !AtEnd(s, i))
        return false;
    value = t;
    return true;
}
bool TryStrToTime(std::string_view s, TDateTime &value) {
    return TryStrToTime(s, value, FormatSettings);
}
TDateTime StrToTime(std::string_view s) {
    return StrToTime(s, FormatSettings);
}
TDateTime StrToTime(std::string_view s, const TFormatSettings &settings) {
    TDateTime v;
    if (!TryStrToTime(s, v, settings))
        throw EConvertError(Format(RtlTexts::SInvalidTime, {s}));
    return v;
}

bool TryStrToDateTime(std::string_view s, TDateTime &value, const TFormatSettings &settings) {
    std::size_t i = 0;
    TDateTime d;
    // The date is tried first. With '/' between date fields, "10:30" fails as a date because one
    // number is not enough, and the text is then read again from the start as a time alone.
    if (ScanDate(s, i, d, settings)) {
        if (AtEnd(s, i)) {
            value = d;
            return true;
        }
        TDateTime t;
        if (ScanTime(s, i, t, settings) && AtEnd(s, i)) {
            // Before 1899-12-30 the time is subtracted, as in TryEncodeDateTime, so that the value
            // decodes back to the same time.
            value = d < 0 ? d - t : d + t;
            return true;
        }
    }
    return TryStrToTime(s, value, settings);
}
bool TryStrToDateTime(std::string_view s, TDateTime &value) {
    return TryStrToDateTime(s, value, FormatSettings);
}
TDateTime StrToDateTime(std::string_view s) {
    return StrToDateTime(s, FormatSettings);
}
TDateTime StrToDateTime(std::string_view s, const TFormatSettings &settings) {
    TDateTime v;
    if (!TryStrToDateTime(s, v, settings))
        throw EConvertError(Format(RtlTexts::SInvalidDateTime, {s}));
    return v;
}
