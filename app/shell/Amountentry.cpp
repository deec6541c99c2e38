// Reading typed and pasted amounts, and the handlers that put the rules on an amount box.
#include "Amountentry.h"

#include <string>

#include "Cp1250.h"
#include "Editmask.h"
#include "Vcl.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The integer digits an amount may have to be counted in hundredths: 16 digits and 2 decimals stay
// below 10^18, so even the nine amounts of a sheet block add up within 64 bits (below 9.2 * 10^18).
constexpr std::size_t HundredthsIntegerDigits = 16;

AnsiString WithoutSurroundingSpace(const AnsiString &text) {
    const char *space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == AnsiString::npos)
        return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Says why a paste was refused.
TNotifyEvent RefusedPasteMessage(const AnsiString &message) {
    return [message](TObject *) { MessageBox(message, "Figyelmeztetés"_a, MB_OK | MB_TASKMODAL); };
}

} // namespace

bool ReadAmount(const AnsiString &text, const TAmountLimits &limits, AnsiString &amount) {
    AnsiString t = WithoutSurroundingSpace(text);
    std::size_t point = AnsiString::npos;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',' || t[i] == '.') {
            if (point != AnsiString::npos)
                return false;
            point = i;
            t[i] = '.';
        } else if (!IsDigit(t[i])) {
            return false;
        }
    }
    const std::size_t integer = point == AnsiString::npos ? t.size() : point;
    const std::size_t decimals = point == AnsiString::npos ? 0 : t.size() - point - 1;
    if (t == "." || decimals > 2 || integer > limits.IntegerDigits || t.size() > limits.Width)
        return false;
    amount = t;
    return true;
}

namespace {
// Either kind of amount box takes a pasted amount read with its comma, and refuses anything else.
TPasteEvent AmountPaste(const TAmountLimits &limits) {
    return [limits](TObject *, AnsiString &text, bool &accept) {
        AnsiString amount;
        accept = ReadAmount(text, limits, amount);
        if (accept)
            text = amount;
    };
}
} // namespace

bool IsAmountInProgress(const AnsiString &text) {
    std::size_t i = text.find_first_not_of(' ');
    std::size_t point = AnsiString::npos;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (point != AnsiString::npos)
                return false;
            point = i;
        } else if (!IsDigit(text[i])) {
            return false;
        }
    }
    return point == AnsiString::npos || text.size() - point - 1 <= 2;
}

bool AmountHundredths(const AnsiString &text, Int64 &value) {
    // A stored or shown amount has its point: a comma here is no amount.
    AnsiString amount;
    const TAmountLimits counted{HundredthsIntegerDigits + 3, HundredthsIntegerDigits};
    if (text.find(',') != AnsiString::npos || !ReadAmount(text, counted, amount) || amount.empty())
        return false;
    std::size_t point = amount.find('.');
    AnsiString digits = amount.substr(0, point);
    AnsiString decimals = point == AnsiString::npos ? AnsiString() : amount.substr(point + 1);
    decimals.resize(2, '0');
    value = 0;
    for (char c : digits + decimals)
        value = value * 10 + (c - '0');
    return true;
}

AnsiString HundredthsText(Int64 value) {
    AnsiString whole = std::to_string(value / 100);
    Int64 cents = value % 100;
    if (cents == 0)
        return whole;
    return whole + "." + static_cast<char>('0' + cents / 10) + static_cast<char>('0' + cents % 10);
}

AnsiString LeftAmountText(const AnsiString &text) {
    AnsiString result;
    for (char c : text)
        if (c != ' ')
            result += c;
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    return result;
}

void AttachAmountEntry(TMaskEdit *box) {
    const std::size_t width = TEditMask(box->EditMask()).Width();
    const TAmountLimits limits{width, width};
    const AnsiString message =
        "Az összeg csak számjegyekből és egy tizedesvesszőből állhat, legfeljebb 2 tizedes "_a
        "jeggyel és összesen "_a +
        std::to_string(width) + " karakterrel!"_a;
    box->SetDecimalPoint('.');
    box->OnKeyPress = [](TObject *, char &key) {
        if (key == ',')
            key = '.';
    };
    box->OnTypedText = [](TObject *, const AnsiString &text, bool &accept) {
        accept = IsAmountInProgress(text);
    };
    box->SetJoinPastedDigitGroups(true);
    box->OnPaste = AmountPaste(limits);
    box->OnPasteRefused = RefusedPasteMessage(message);
}

void AttachAmountPaste(TMemo *box, const TAmountLimits &limits, const AnsiString &refusedMessage) {
    box->SetJoinPastedDigitGroups(true);
    box->OnPaste = AmountPaste(limits);
    box->OnPasteRefused = RefusedPasteMessage(refusedMessage);
}
