// The amount's key rules and its spelling in words.
#include "Amountwords.h"

#include "Ansistrings.h"
#include "Cp1250.h"
#include "Numtext.h"
#include "Rtlexcept.h"

namespace {

// Spells a digit string in Hungarian words and keeps the text of an amount box within its format.
// AmountToWords cuts the digits into groups of three from the right, has DigitGroupToWords spell
// each one, adds the scale word and puts the result in front of what it has so far.
// AmountKeyAccepted judges a key by the text before it and AmountAfterKey the text that came out
// of it, while AmountExitTexts checks the finished text and adds the decimals. The functions keep
// no state between calls; the word tables are indexed by digit or by group number.
constexpr std::string_view HundredsWords[10] = {
    "",          "száz"_av,    "kettőszáz"_av, "háromszáz"_av, "négyszáz"_av,
    "ötszáz"_av, "hatszáz"_av, "hétszáz"_av,   "nyolcszáz"_av, "kilencszáz"_av};
constexpr std::string_view TensWords[10] = {"",         "tízen"_av, "huszon", "harminc",  "negyven",
                                            "ötven"_av, "hatvan",   "hetven", "nyolcvan", "kilencven"};
constexpr std::string_view UnitsWords[10] = {"",      "egy", "kettő"_av, "három"_av, "négy"_av,
                                             "öt"_av, "hat", "hét"_av,   "nyolc",    "kilenc"};
// By group number counted from the right, 1 .. 6.
constexpr std::string_view ScaleWords[7] = {"",          "",           "ezer", "millió"_av, "milliárd"_av,
                                            "billió"_av, "billiárd"_av};

constexpr std::size_t MaxIntegerDigits = 18;

AnsiString Words(std::string_view word) {
    return AnsiString(word);
}

int DigitOf(char ch) {
    if (ch < '0' || ch > '9')
        throw EConvertError("'" + AnsiString(1, ch) + "' is not a valid integer value");
    return ch - '0';
}

// An empty text counts as all digits: AmountToWords has returned before it asks, and
// AmountExitTexts accepts an empty box and gives empty words for it.
bool AllDigits(const AnsiString &text) {
    for (char ch : text)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

} // namespace

AnsiString DigitGroupToWords(const AnsiString &group) {
    if (group.empty() || group.size() > 3)
        throw EConvertError("'" + group + "' is not a group of one to three digits");
    AnsiString result;
    int tens = 0;
    int units = DigitOf(group.back());
    if (group.size() == 3)
        result = Words(HundredsWords[DigitOf(group[0])]);
    if (group.size() >= 2) {
        tens = DigitOf(group[group.size() - 2]);
        // The table holds the forms used in front of a unit, so 21 is simply "huszon" + "egy".
        // Only 10 and 20 have another form when they stand alone, which the zero-unit branch below
        // restores.
        result += Words(TensWords[tens]);
    }
    if (units > 0)
        result += Words(UnitsWords[units]);
    else if ((tens == 1 || tens == 2) && result.size() > 2)
        result.resize(result.size() - 2); // "tízen" -> "tíz", "huszon" -> "husz"
    return result;
}

AnsiString AmountToWords(const AnsiString &digits) {
    AnsiString t = Trim(digits);
    if (t.empty())
        return "";
    if (!AllDigits(t) || t.size() > MaxIntegerDigits)
        throw EConvertError("'" + t + "' is not an amount of at most 18 digits");
    // Eighteen digits fit into Int64, so the length test above also keeps this conversion from
    // overflowing. The value serves only to choose between joined and spaced groups.
    const Int64 value = StrToInt64(t);
    const std::size_t length = t.size();
    // "1234567" gives 2 groups and a rest of 1: "567" is group 1, "234" group 2 and "1" group 3,
    // the "millió" one. Eighteen digits give group 6, the last index of ScaleWords.
    const std::size_t groups = length / 3;
    const std::size_t rest = length % 3;
    AnsiString result;
    auto join = [&](const AnsiString &group, std::size_t number) {
        AnsiString words = DigitGroupToWords(group);
        if (words.empty())
            return; // "000" adds nothing, not even its scale word
        AnsiString scaled = words + Words(ScaleWords[number]);
        // 1234 becomes "egyezerkettőszázharmincnégy", 2500 becomes "kettőezer ötszáz " with a
        // blank after the last group too.
        result = value <= 2000 ? scaled + result : scaled + " " + result;
    };
    for (std::size_t i = 1; i <= groups; ++i)
        join(t.substr(length - 3 * i, 3), i);
    if (rest > 0)
        join(t.substr(0, rest), groups + 1);
    return AnsiUpperCase(result);
}

bool AmountExitTexts(const AnsiString &fieldText, AnsiString &fieldAfter, AnsiString &words) {
    AnsiString t = fieldText;
    AnsiString decimals;
    AnsiString after = fieldText;
    std::size_t point = t.find('.');
    if (point != AnsiString::npos) {
        // The search stops at the first point, so a second one stays in the decimals and fails the
        // test below. "12.5" gives "5", padded to "50" for the words, while the box keeps "12.5".
        decimals = t.substr(point + 1);
        t = point == 0 ? AnsiString("0") : t.substr(0, point);
        if (decimals.size() > 2 || !AllDigits(decimals))
            return false;
        if (decimals.empty())
            after = t; // a trailing point is dropped, a lone point becomes "0"
        else if (decimals.size() == 1)
            decimals += "0";
        if (!decimals.empty())
            decimals = " " + decimals + "/100";
    }
    AnsiString integer = Trim(t);
    if (!AllDigits(integer) || integer.size() > MaxIntegerDigits)
        return false;
    // The tests above cover what AmountToWords would throw for, so a bad text ends in false and
    // not in an exception. "0.5" gives only " 50/100", as a zero has no word.
    words = AmountToWords(integer) + decimals;
    fieldAfter = after;
    return true;
}

AnsiString AmountFieldText(const AnsiString &text) {
    return StringReplace(text, "\r\n", "", rfReplaceAll);
}

bool AmountKeyAccepted(const AnsiString &before, char key) {
    const bool hasPoint = before.find('.') != AnsiString::npos;
    const bool backspace = key == 8;
    // With 16 characters and no point, only a point or a backspace still passes. Once there is a
    // point, digits pass here and AmountAfterKey limits the decimals.
    if (!hasPoint && before.size() > 15 && key != '.' && !backspace)
        return false;
    if (key == '.')
        return !hasPoint;
    return backspace || (key >= '0' && key <= '9');
}

AnsiString AmountAfterKey(const AnsiString &before, const AnsiString &after) {
    std::size_t point = after.find('.');
    // The difference is the number of decimals: "12.345" has 6 - 3 = 3 and falls back to the
    // earlier text, "12.34" has 2 and stays.
    if (point != AnsiString::npos && after.size() - (point + 1) > 2)
        return before;
    return after;
}

AnsiString ForeignAmountRefused() {
    return "Az összeg csak számjegyekből és egy tizedespontból állhat, legfeljebb 18 egész "
           "és 2 tizedes jeggyel!"_a;
}
