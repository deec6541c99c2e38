// Parsing of edit masks and the rules by which a masked edit's content turns into Text.
#include "Editmask.h"

#include <QChar>
#include <algorithm>

#include "Vcltext.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (static_cast<unsigned char>(c) < 0x80)
        return false;
    return ToQString(AnsiString(1, c))[0].isLetter();
}

} // namespace

TEditMask::TEditMask(const AnsiString &mask) {
    // The body ends at the first unescaped ';'; then the save flag, then the blank character.
    AnsiString body;
    size_t i = 0;
    for (; i < mask.size(); ++i) {
        if (mask[i] == '\\' && i + 1 < mask.size()) {
            body += mask.substr(i, 2);
            ++i;
        } else if (mask[i] == ';') {
            break;
        } else {
            body += mask[i];
        }
    }
    if (i < mask.size()) {
        AnsiString rest = mask.substr(i + 1);
        size_t semi = rest.find(';');
        AnsiString save = rest.substr(0, semi);
        FSaveLiterals = save != "0";
        if (semi != AnsiString::npos && semi + 1 < rest.size())
            FBlank = rest[semi + 1];
    }
    for (size_t k = 0; k < body.size(); ++k) {
        char c = body[k];
        switch (c) {
        case '!':
            FReverse = true;
            continue;
        case '\\':
            if (k + 1 < body.size())
                FCells.push_back({ckLiteral, body[++k]});
            continue;
        case '0':
            FCells.push_back({ckDigit, 0});
            break;
        case '9':
            FCells.push_back({ckDigitOpt, 0});
            break;
        case '#':
            FCells.push_back({ckDigitSign, 0});
            break;
        case 'L':
            FCells.push_back({ckLetter, 0});
            break;
        case 'l':
            FCells.push_back({ckLetterOpt, 0});
            break;
        case 'A':
            FCells.push_back({ckAlnum, 0});
            break;
        case 'a':
            FCells.push_back({ckAlnumOpt, 0});
            break;
        case 'C':
            FCells.push_back({ckAny, 0});
            break;
        case 'c':
            FCells.push_back({ckAnyOpt, 0});
            break;
        default:
            FCells.push_back({ckLiteral, c});
            break;
        }
    }
}

bool TEditMask::Accepts(size_t cell, char c) const {
    switch (FCells[cell].Kind) {
    case ckLiteral:
        return false;
    case ckDigit:
        return IsDigit(c);
    case ckDigitOpt:
        return IsDigit(c) || c == ' ';
    case ckDigitSign:
        return IsDigit(c) || c == ' ' || c == '+' || c == '-';
    case ckLetter:
        return IsLetter(c);
    case ckLetterOpt:
        return IsLetter(c) || c == ' ';
    case ckAlnum:
        return IsLetter(c) || IsDigit(c);
    case ckAlnumOpt:
        return IsLetter(c) || IsDigit(c) || c == ' ';
    case ckAny:
        return static_cast<unsigned char>(c) >= 0x20 && c != ' ';
    case ckAnyOpt:
        return static_cast<unsigned char>(c) >= 0x20;
    }
    return false;
}

TMaskContent::TMaskContent(TEditMask mask) : FMask(std::move(mask)), FValues(FMask.Width(), -1) {}

void TMaskContent::Clear() {
    FValues.assign(FMask.Width(), -1);
}

AnsiString TMaskContent::Text() const {
    const auto &cells = FMask.Cells();
    // Characters of the data cells in order; with '!' the unfilled ones move to the front.
    std::vector<int> data;
    size_t unfilled = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        if (!FMask.IsLiteral(i)) {
            if (FValues[i] < 0)
                ++unfilled;
            if (!FMask.Reverse() || FValues[i] >= 0)
                data.push_back(FValues[i]);
        }
    if (FMask.Reverse())
        data.insert(data.begin(), unfilled, -1);
    AnsiString text;
    size_t next = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (FMask.IsLiteral(i)) {
            if (FMask.SaveLiterals())
                text += cells[i].Literal;
        } else {
            int v = data[next++];
            text += v < 0 ? ' ' : static_cast<char>(v);
        }
    }
    return text;
}

AnsiString TMaskContent::EditText() const {
    AnsiString text;
    for (size_t i = 0; i < FValues.size(); ++i)
        text += FMask.IsLiteral(i) ? FMask.Cells()[i].Literal
                : FValues[i] < 0   ? FMask.Blank()
                                   : static_cast<char>(FValues[i]);
    return text;
}

void TMaskContent::SetText(const AnsiString &value) {
    Clear();
    const size_t n = FValues.size();
    // One step of the walk: a mask literal takes the value's character only when it is that literal
    // (and literals are part of the text); a data cell takes the next character if it fits.
    auto place = [&](size_t cell, size_t &k, bool forward) {
        if (k >= value.size())
            return;
        char c = value[forward ? k : value.size() - 1 - k];
        if (FMask.IsLiteral(cell)) {
            if (FMask.SaveLiterals() && c == FMask.Cells()[cell].Literal)
                ++k;
            return;
        }
        ++k;
        // The program's value is not checked against the place kind, as on the platform: an
        // offset of "-1" keeps its sign in a "#99" mask.
        FValues[cell] = static_cast<unsigned char>(c);
    };
    size_t k = 0;
    if (FMask.Reverse()) {
        for (size_t i = n; i-- > 0;)
            place(i, k, false);
    } else {
        for (size_t i = 0; i < n; ++i)
            place(i, k, true);
    }
    // Nothing but blanks (an empty box's text, as stored) reads as an empty box does: show it as one.
    if (std::all_of(FValues.begin(), FValues.end(), [](int v) { return v < 0 || v == ' '; }))
        Clear();
}

size_t TMaskContent::NextDataCell(size_t pos) const {
    while (pos < FValues.size() && FMask.IsLiteral(pos))
        ++pos;
    return pos;
}

long TMaskContent::PrevDataCell(size_t pos) const {
    long i = static_cast<long>(pos) - 1;
    while (i >= 0 && FMask.IsLiteral(static_cast<size_t>(i)))
        --i;
    return i;
}

int TMaskContent::Type(size_t cursor, char c) {
    if (cursor < FValues.size() && FMask.IsLiteral(cursor) && FMask.Cells()[cursor].Literal == c)
        return static_cast<int>(NextDataCell(cursor + 1)); // typing the literal steps over it
    size_t cell = NextDataCell(cursor);
    if (cell >= FValues.size() || !FMask.Accepts(cell, c))
        return -1;
    FValues[cell] = static_cast<unsigned char>(c);
    return static_cast<int>(NextDataCell(cell + 1));
}

int TMaskContent::Place(size_t cell, char c) {
    FValues[cell] = static_cast<unsigned char>(c);
    return static_cast<int>(NextDataCell(cell + 1));
}

void TMaskContent::ClearRange(size_t from, size_t to) {
    for (size_t i = from; i < to && i < FValues.size(); ++i)
        if (!FMask.IsLiteral(i))
            FValues[i] = -1;
}

size_t TMaskContent::Backspace(size_t cursor) {
    long cell = PrevDataCell(cursor);
    if (cell < 0)
        return cursor;
    FValues[static_cast<size_t>(cell)] = -1;
    return static_cast<size_t>(cell);
}
