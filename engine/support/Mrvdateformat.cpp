// Date-format templates: tokenizing, formatting and reading back.
#include "Mrvdateformat.h"

#include <cstdio>

#include "Collation.h"
#include "Datetime.h"
#include "Format.h"
#include "Formatsettings.h"
#include "Mrvexcept.h"
#include "Numtext.h"

namespace {

// Turns a date template into a list of word and literal tokens, then walks that list to write a
// date as text or to read a text back. The constructor fills FTokens through ParseDateFormat, and
// the const methods step through it in template order, with month and day names taken from
// FormatSettings. ToDate moves a TReader along the input token by token, collects the numeric
// parts and encodes them after the last token. A token's enum value is also its index, so
// TDateFormatType, DateFormatReservedWords and TokenWidths must keep the same order.
constexpr std::array<Integer, 27> TokenWidths = {4, 2, 4, 1, 9, 3, 2, 2, 4, 3, 2, 12, 3, 2,
                                                 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0};
// Indexed by month - 1. The longest entry, VIII, has the four characters that TokenWidths reserves
// for RM.
constexpr std::array<std::string_view, 12> RomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX",  "X",  "XI", "XII"};

// The precision pads with a zero to at least two digits: 7 gives "07", 12 stays "12".
AnsiString TwoDigits(Integer v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2d", static_cast<int>(v));
    return buffer;
}

[[noreturn]] void RaiseUnknownType() {
    throw Exception("Unknown DateFormatType");
}

// Compares with the ASCII digits directly, so the locale plays no part and a negative char is
// simply no digit.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reading position over the input of ToDate.
class TReader {
public:
    // Keeps a view of the text, not a copy, so the text must outlive the reader.
    explicit TReader(std::string_view text) : FText(text) {}

    // count characters (fewer at the end) read as an integer.
    Integer Fixed(std::size_t count) { return StrToInt(Take(count)); }
    // Two characters when the one after the current is a digit, else one.
    Integer OneOrTwo() {
        // Looks at the character after the current one and leaves the current one to StrToInt:
        // "7." takes one character, "12" takes two.
        const bool two = FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]);
        return StrToInt(Take(two ? 2 : 1));
    }
    // Up to count digits (at least one) read as an integer.
    Integer Digits(std::size_t count) {
        // With no digit at the position n stays 0, and StrToInt gets an empty text, which is a
        // conversion error and not a zero.
        std::size_t n = 0;
        while (n < count && FPos + n < FText.size() && IsDigit(FText[FPos + n]))
            ++n;
        return StrToInt(Take(n));
    }
    // The other reading methods pass through here or advance by a length they have checked, which
    // keeps FPos at or below the text size. At the end of the text the result is empty and not an
    // error.
    std::string_view Take(std::size_t count) {
        const std::size_t n = FPos + count <= FText.size() ? count : FText.size() - FPos;
        const std::string_view s = FText.substr(FPos, n);
        FPos += n;
        return s;
    }
    // The index of the longest name that the text continues with (ignoring case); -1 if none.
    template <std::size_t N> Integer Name(const std::array<AnsiString, N> &names) {
        // The longest match must win because one name may begin with another. Of two equally long
        // matches the first stays, as the second is skipped by n <= bestLength.
        Integer best = -1;
        std::size_t bestLength = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t n = names[i].size();
            // An empty name would match everywhere, and a name longer than the rest of the text
            // cannot match.
            if (n == 0 || n <= bestLength || FPos + n > FText.size())
                continue;
            if (AnsiSameText(FText.substr(FPos, n), names[i])) {
                best = static_cast<Integer>(i);
                bestLength = n;
            }
        }
        if (best < 0)
            throw EConvertError(Format("'%s' does not begin with a known name", {FText.substr(FPos)}));
        // Moves on by the length of the matched name, so the next token starts right behind it.
        FPos += bestLength;
        return best;
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

} // namespace

TDateFormater::TDateFormater(std::string_view format) {
    ParseDateFormat(format);
}

TDateFormatType TDateFormater::GetReservedWord(std::string_view text) {
    // The length limit of 5 also keeps the copy below within the 8 characters of upper.
    if (text.empty() || text.size() > static_cast<std::size_t>(DateFormatReservedWordsMaxLength))
        return dfText;
    char upper[8];
    for (std::size_t i = 0; i < text.size(); ++i)
        upper[i] = (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    const std::string_view key(upper, text.size());
    // The position in the word list is returned as the enum value, so a new word has to go into
    // both at the same place.
    for (std::size_t i = 0; i < DateFormatReservedWords.size(); ++i)
        if (DateFormatReservedWords[i] == key)
            return static_cast<TDateFormatType>(i);
    return dfText;
}

void TDateFormater::ParseDateFormat(std::string_view format) {
    // Collects neighbouring characters that belong to no word, so that they become one literal
    // token; flush must run before another token is added, or the literal would land behind it.
    AnsiString pending;
    const auto flush = [&] {
        if (!pending.empty()) {
            FTokens.push_back({dfText, pending});
            pending.clear();
        }
    };
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            flush();
            // A literal ends at the same kind of quote that opened it, so the other kind may stand
            // inside. A doubled quote is no escape: 'a''b' gives the two literals a and b.
            const std::size_t close = format.find(c, i + 1);
            if (close == std::string_view::npos) {
                // A quote that is never closed makes the rest of the template literal.
                pending = AnsiString(format.substr(i + 1));
                break;
            }
            FTokens.push_back({dfText, AnsiString(format.substr(i + 1, close - i - 1))});
            i = close + 1;
            continue;
        }
        // Tries the longest piece first, at most 5 characters, so that MONTH is not cut into MON
        // and the rest. DDDD is no word and becomes DDD followed by D. Letters outside quotes are
        // matched too, so literal text that contains a word must be quoted.
        std::size_t length = format.size() - i;
        if (length > static_cast<std::size_t>(DateFormatReservedWordsMaxLength))
            length = static_cast<std::size_t>(DateFormatReservedWordsMaxLength);
        bool found = false;
        for (; length >= 1; --length) {
            const std::string_view word = format.substr(i, length);
            const TDateFormatType type = GetReservedWord(word);
            if (type != dfText) {
                flush();
                FTokens.push_back({type, AnsiString(word)});
                i += length;
                found = true;
                break;
            }
        }
        // Moves on by a single character, as a word may start at the next one.
        if (!found)
            pending.push_back(format[i++]);
    }
    // Stores a literal that ends the template, including the rest after an unclosed quote.
    flush();
}

AnsiString TDateFormater::ToString(TDateTime value) const {
    // Only dates of years 1 to 9999 have a month and a weekday to name (the day numbers of
    // 0001-01-01 and 10000-01-01); anything else, NaN included, is no date.
    if (!(value >= -693593.0 && value < 2958466.0))
        throw EConvertError(Format(RtlTexts::SInvalidDate, {FloatToStr(value)}));
    Word year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    // Midnight and noon both show as 12: hour 0 and hour 12 give 12, hour 13 gives 1.
    const Integer hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const Integer dayOfWeek = DayOfWeek(value); // 1 = Sunday
    AnsiString result;
    for (const TDateFormatToken &token : FTokens) {
        switch (token.FormatType) {
        case dfYYYY:
        case dfYEAR: {
            char buffer[16];
            // Pads the year to four digits, so year 33 is written "0033" and Fixed(4) can read it
            // back.
            std::snprintf(buffer, sizeof buffer, "%.4d", static_cast<int>(year));
            result += buffer;
            break;
        }
        case dfYY:
            result += TwoDigits(year % 100);
            break;
        case dfQ:
            // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
            result += IntToStr((month - 1) / 3 + 1);
            break;
        case dfMONTH:
            // The range check at the top guarantees a month of 1 to 12, so the index stays within
            // 0 to 11.
            result += FormatSettings.LongMonthNames[month - 1u];
            break;
        case dfMON:
            result += FormatSettings.ShortMonthNames[month - 1u];
            break;
        case dfMM:
            result += TwoDigits(month);
            break;
        case dfM:
            result += IntToStr(static_cast<Integer>(month));
            break;
        case dfRM:
            result += RomanMonths[month - 1u];
            break;
        case dfDDD:
            result += FormatSettings.ShortDayNames[static_cast<std::size_t>(dayOfWeek - 1)];
            break;
        case dfDD:
            result += TwoDigits(day);
            break;
        case dfDAY:
            result += FormatSettings.LongDayNames[static_cast<std::size_t>(dayOfWeek - 1)];
            break;
        case dfDY:
            result += IntToStr(static_cast<Integer>(DayOfTheYear(value)));
            break;
        case dfDW:
            // Shifts the Sunday-based number: Sunday, 1, gives 6 % 7 + 1 = 7 and Monday, 2, gives
            // 7 % 7 + 1 = 1.
            result += IntToStr((dayOfWeek + 5) % 7 + 1); // Monday 1 .. Sunday 7
            break;
        case dfD:
            result += IntToStr(static_cast<Integer>(day));
            break;
        case dfHH12:
        case dfHH:
            result += TwoDigits(hour12);
            break;
        case dfHH24:
            result += TwoDigits(hour);
            break;
        case dfH12:
        case dfH:
            result += IntToStr(hour12);
            break;
        case dfH24:
            result += IntToStr(static_cast<Integer>(hour));
            break;
        case dfNN:
            result += TwoDigits(minute);
            break;
        case dfN:
            result += IntToStr(static_cast<Integer>(minute));
            break;
        case dfSS:
            result += TwoDigits(second);
            break;
        case dfS:
            result += IntToStr(static_cast<Integer>(second));
            break;
        case dfAMPM:
            // Tests the 24-hour value, not hour12: hour 0 is AM and hour 12 is PM, although both
            // show as 12.
            result += hour > 11 ? "PM" : "AM";
            break;
        case dfText:
            result += token.Text;
            break;
        default:
            RaiseUnknownType();
        }
    }
    return result;
}

TDateTime TDateFormater::ToDate(std::string_view text) const {
    TReader in(text);
    // Zero stands for a part that was not read. When two tokens set the same part, such as Q and
    // MM, the later one in the template wins.
    Integer year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Only remembered in the loop and applied after it, because AMPM may stand before the hour in
    // the template.
    enum { NoMeridiem, Am, Pm } meridiem = NoMeridiem;
    for (const TDateFormatToken &token : FTokens) {
        switch (token.FormatType) {
        case dfYYYY:
        case dfYEAR:
            year = in.Fixed(4);
            break;
        case dfYY: {
            const Integer n = in.Fixed(2);
            // Two-digit years fall into 1930 to 2029: 29 gives 2029, 30 gives 1930.
            year = n < 30 ? 2000 + n : 1900 + n;
            break;
        }
        case dfQ:
            // Gives the first month of the quarter: 2 becomes (2 - 1) * 3 + 1 = 4. A quarter of 0
            // or 5 gives -2 or 13, which is left for the final encoding to refuse.
            month = (in.Fixed(1) - 1) * 3 + 1;
            break;
        case dfMONTH:
            month = in.Name(FormatSettings.LongMonthNames) + 1;
            break;
        case dfMON:
            month = in.Name(FormatSettings.ShortMonthNames) + 1;
            break;
        case dfMM:
            month = in.Fixed(2);
            break;
        case dfM:
            month = in.OneOrTwo();
            break;
        case dfDDD:
            // The index is dropped: the name must be a known one, but it is not compared with the
            // weekday of the date.
            in.Name(FormatSettings.ShortDayNames);
            break;
        case dfDAY:
            in.Name(FormatSettings.LongDayNames);
            break;
        case dfDY: {
            // Takes up to three digits, checks the range and drops the number; it does not set the
            // month or day.
            const Integer n = in.Digits(3);
            if (n < 1 || n > 366)
                throw EConvertError(Format("'%d' is not a valid day of the year", {n}));
            break;
        }
        case dfDW: {
            const Integer n = in.Digits(1);
            if (n < 1 || n > 7)
                throw EConvertError(Format("'%d' is not a valid day of the week", {n}));
            break;
        }
        case dfDD:
            day = in.Fixed(2);
            break;
        case dfD:
            day = in.OneOrTwo();
            break;
        case dfHH12:
        case dfHH:
        case dfH24:
            // Accepts one or two digits, so both "7" and "07" are read.
            hour = in.OneOrTwo();
            break;
        case dfHH24:
            hour = in.Fixed(2);
            break;
        case dfNN:
            minute = in.Fixed(2);
            break;
        case dfN:
            minute = in.OneOrTwo();
            break;
        case dfSS:
            second = in.Fixed(2);
            break;
        case dfS:
            second = in.OneOrTwo();
            break;
        case dfAMPM: {
            // At the end of the text Take may return fewer than two characters; the size tests
            // keep word[0] and word[1] from being read then.
            const std::string_view word = in.Take(2);
            if (word.size() == 2 && (word[0] == 'P' || word[0] == 'p') && (word[1] == 'M' || word[1] == 'm'))
                meridiem = Pm;
            else if (word.size() == 2 && (word[0] == 'A' || word[0] == 'a') &&
                     (word[1] == 'M' || word[1] == 'm'))
                meridiem = Am;
            else
                throw EMRVException(30129, "AM/PM word expected, but '%s' found", word);
            break;
        }
        case dfRM:
        case dfH12:
        case dfH:
        case dfText:
            // These read no value: they pass over as many characters as they have.
            in.Take(token.Text.size());
            break;
        default:
            RaiseUnknownType();
        }
    }
    // 12 AM is the first hour of the day, 12 PM noon.
    if (meridiem == Pm && hour < 12)
        hour += 12;
    else if (meridiem == Am && hour == 12)
        hour = 0;
    // A plain cast would wrap modulo 65536 and could turn a bad number into another one. Values
    // outside the Word range become 65535 instead, which is no valid date or time part, so the
    // encoding raises its error.
    const auto word = [](Integer v) { return static_cast<Word>(v < 0 || v > 0xFFFF ? 0xFFFF : v); };
    // A zero that was read counts as missing too: day "00" leaves just the time of day, and a year
    // and month already read are dropped.
    if (year == 0 || month == 0 || day == 0)
        return EncodeTime(word(hour), word(minute), word(second), 0);
    return EncodeDateTime(word(year), word(month), word(day), word(hour), word(minute), word(second), 0);
}

// Relies on the enum order: date words up to dfD, then time words up to dfAMPM, then dfText.
// Literals count for neither side, and a template with both kinds or with no word at all is a
// date-time.
TMRVAdvancedFieldType TDateFormater::GetDataType() const {
    bool hasDate = false, hasTime = false;
    for (const TDateFormatToken &token : FTokens) {
        if (token.FormatType <= dfD)
            hasDate = true;
        else if (token.FormatType <= dfAMPM)
            hasTime = true;
    }
    if (hasDate && !hasTime)
        return aftDate;
    if (hasTime && !hasDate)
        return aftTime;
    return aftDateTime;
}

// Adds the fixed width of each word and the length of each literal. DD.MM.YYYY HH24:NN gives 2 + 1
// + 2 + 1 + 4 + 1 + 2 + 1 + 2 = 16. HH24 counts 2, the digits it writes, not the 4 letters of the
// word.
Integer TDateFormater::GetStringMaxSize() const {
    Integer size = 0;
    for (const TDateFormatToken &token : FTokens) {
        // Must come before the table access, as a type above dfText would index past the end of
        // TokenWidths.
        if (token.FormatType > dfText)
            RaiseUnknownType();
        size += token.FormatType == dfText ? static_cast<Integer>(token.Text.size())
                                           : TokenWidths[token.FormatType];
    }
    return size;
}

AnsiString TDateFormater::DebugGetTotenList() const {
    AnsiString result;
    Integer number = 0;
    for (const TDateFormatToken &token : FTokens) {
        // dfText has no entry in the reserved words, so its name is supplied here. The template
        // DD. lists as 1 <dfDD> = 'DD' and 2 <dfText> = '.'.
        const std::string_view word =
            token.FormatType == dfText ? std::string_view("Text") : DateFormatReservedWords[token.FormatType];
        result += Format("%d <df%s> = '%s'\r\n", {++number, word, token.Text});
    }
    return result;
}
