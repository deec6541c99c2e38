// Text normalisation and the account and amount rules of the validator.
#include "Validator.h"

#include <cstdint>

#include "Amountentry.h"
#include "Ansistrings.h"
#include "Numtext.h"

namespace {

AnsiString Without(const AnsiString &text, char removed) {
    AnsiString result;
    for (char c : text)
        if (c != removed)
            result += c;
    return result;
}

// A whole number made of an optional sign and digits only.
bool WholeNumber(const AnsiString &text, Int64 &value) {
    // At most 18 digits are accepted, so the value always fits Int64; a longer text, an empty one
    // or a lone sign gives false and leaves value untouched.
    std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size() || text.size() - start > 18)
        return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    value = StrToInt64(text);
    return true;
}

} // namespace

AnsiString TrimmedText(const AnsiString &text) {
    return Trim(text);
}

// Dashes go before the trim, so blanks that stood next to an outer dash are trimmed too.
AnsiString AccountText(const AnsiString &text) {
    return Trim(Without(text, '-'));
}

AnsiString AmountText(const AnsiString &text) {
    return Trim(Without(text, '.'));
}

// Dots are dropped before converting, so "1.250" gives 1250; an empty or blank text counts as 0
// and never reaches StrToFloat.
double AmountValue(const AnsiString &text) {
    AnsiString amount = AmountText(text);
    return amount.empty() ? 0.0 : StrToFloat(amount);
}

Integer PageValue(const AnsiString &text) {
    AnsiString page = AmountText(text);
    return page.empty() ? 0 : StrToInt(page);
}

bool SameAmount(const AnsiString &a, const AnsiString &b) {
    AnsiString left = Without(a, ' ');
    AnsiString right = Without(b, ' ');
    Int64 leftValue = 0, rightValue = 0;
    // Both sides must be whole numbers to be compared here, so "+5" equals "5" and "007" equals
    // "7".
    if (WholeNumber(left, leftValue) && WholeNumber(right, rightValue))
        return leftValue == rightValue;
    // Amounts with decimals by their value: "1234.5" is "1234.50".
    if (AmountHundredths(left, leftValue) && AmountHundredths(right, rightValue))
        return leftValue == rightValue;
    // Texts that are not both readable as amounts are equal only when identical apart from spaces.
    return left == right;
}

// Needs the text with its dashes, so not the result of AccountText. "12345678-12345678-" passes
// with an empty third part; "12345678-12345678" fails because its middle length is 0.
bool AccountFormatValid(const AnsiString &text) {
    AnsiString account = Trim(Without(text, ' '));
    std::size_t first = account.find('-');
    std::size_t last = account.rfind('-');
    if (first == AnsiString::npos)
        return false;
    // With a single dash the middle part is empty.
    std::size_t firstPart = first;
    std::size_t secondPart = last > first ? last - first - 1 : 0;
    std::size_t thirdPart = account.size() - last - 1;
    return firstPart == 8 && secondPart == 8 && (thirdPart == 0 || thirdPart == 8);
}
