// AnsiString helpers: trimming, copying, searching, replacing and the case maps.
#include "Ansistrings.h"

#include <algorithm>

#include "Rtlcase.h"

namespace {

// The view returned points into the caller's characters and owns nothing; the public wrappers
// below copy it into a string.
template <class TView> TView TrimLeftView(TView s) {
    std::size_t i = 0;
    // The unsigned cast matters where char is signed: bytes from 0x80 up would be negative there,
    // pass the <= 0x20 test, and accented letters would be trimmed away.
    while (i < s.size() && static_cast<std::make_unsigned_t<typename TView::value_type>>(s[i]) <= 0x20)
        ++i;
    return s.substr(i);
}

template <class TView> TView TrimRightView(TView s) {
    std::size_t n = s.size();
    // n is one past the last kept character. Testing n > 0 before reading s[n - 1] lets an
    // all-blank string end as "".
    while (n > 0 && static_cast<std::make_unsigned_t<typename TView::value_type>>(s[n - 1]) <= 0x20)
        --n;
    return s.substr(0, n);
}

template <class TView> TView CopyView(TView s, Integer index, Integer count) {
    // An index below 1 moves the start to the first character without shortening count: index -2
    // with count 3 on "abcd" gives "abc".
    Int64 start = index < 1 ? 0 : static_cast<Int64>(index) - 1;
    // This must come before substr, which throws for a start beyond the end and would take a
    // negative count, cast to unsigned, as "the rest of the text".
    if (count <= 0 || start >= static_cast<Int64>(s.size()))
        return TView();
    // substr stops at the end by itself: "abc" with index 2 and count 10 gives "bc".
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

// from is 0-based while the result is 1-based, which leaves 0 free to mean "not found".
template <class TView> Integer PosView(TView substr, TView s, std::size_t from) {
    // find reports an empty substring as a match at from, so that case is answered here.
    if (substr.empty() || from > s.size())
        return 0;
    std::size_t p = s.find(substr, from);
    // The position counts from the start of s, not from the search offset: PosEx("a", "banana", 3)
    // searches from 2, finds 3 and returns 4.
    return p == TView::npos ? 0 : static_cast<Integer>(p + 1);
}

inline unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}

} // namespace

AnsiString Trim(std::string_view s) {
    return AnsiString(TrimRightView(TrimLeftView(s)));
}
AnsiString TrimLeft(std::string_view s) {
    return AnsiString(TrimLeftView(s));
}
AnsiString TrimRight(std::string_view s) {
    return AnsiString(TrimRightView(s));
}
WideString Trim(std::u16string_view s) {
    return WideString(TrimRightView(TrimLeftView(s)));
}
WideString TrimLeft(std::u16string_view s) {
    return WideString(TrimLeftView(s));
}
WideString TrimRight(std::u16string_view s) {
    return WideString(TrimRightView(s));
}

AnsiString Copy(std::string_view s, Integer index, Integer count) {
    return AnsiString(CopyView(s, index, count));
}
WideString Copy(std::u16string_view s, Integer index, Integer count) {
    return WideString(CopyView(s, index, count));
}

Integer Pos(std::string_view substr, std::string_view s) {
    return PosView(substr, s, 0);
}
Integer Pos(std::u16string_view substr, std::u16string_view s) {
    return PosView(substr, s, 0);
}
Integer PosEx(std::string_view substr, std::string_view s, Integer offset) {
    if (offset < 1)
        return 0;
    return PosView(substr, s, static_cast<std::size_t>(offset) - 1);
}

AnsiString StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                         TReplaceFlags flags) {
    // An empty pattern matches everywhere with length 0, so from would not advance and
    // rfReplaceAll would loop without end.
    if (oldPattern.empty())
        return AnsiString(s);
    AnsiString searchIn;
    AnsiString pattern;
    std::string_view hay = s;
    std::string_view needle = oldPattern;
    // Only the search runs on the upper-cased copies. The output is cut from s, so untouched text
    // keeps its case; this relies on AnsiUpperCase mapping byte for byte, which keeps the offsets
    // equal.
    if (flags & rfIgnoreCase) {
        searchIn = AnsiUpperCase(s);
        pattern = AnsiUpperCase(oldPattern);
        hay = searchIn;
        needle = pattern;
    }
    AnsiString out;
    std::size_t from = 0;
    while (from <= s.size()) {
        std::size_t p = hay.find(needle, from);
        if (p == std::string_view::npos)
            break;
        out.append(s.substr(from, p - from));
        out.append(newPattern);
        // Searching resumes after the match, so inserted text is not scanned again: replacing all
        // "aa" by "a" in "aaa" gives "aa".
        from = p + needle.size();
        if (!(flags & rfReplaceAll))
            break;
    }
    // Adds what follows the last replaced match, or the whole text when nothing matched.
    if (from <= s.size())
        out.append(s.substr(from));
    return out;
}

AnsiString StringOfChar(char ch, Integer count) {
    // A negative count would turn into a huge unsigned length, so it is raised to 0 and gives "".
    return AnsiString(count > 0 ? count : 0, ch);
}

AnsiString QuotedStr(std::string_view s) {
    AnsiString out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

AnsiString IntToHex(Int64 value, Integer digits) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    // Shifting an unsigned value brings in zeros, so the loop ends for negative input too, after
    // at most 16 digits.
    UInt64 v = static_cast<UInt64>(value);
    AnsiString out;
    // The body runs before the test so that zero still yields one digit.
    do {
        out += Hex[v & 15];
        v >>= 4;
    } while (v != 0);
    // Digits come out lowest first, so padding goes at the end and the reversal puts it in front:
    // 255 with 4 digits goes "FF", "FF00", "00FF". digits is a minimum; longer numbers are not
    // cut.
    while (static_cast<Integer>(out.size()) < digits)
        out += '0';
    std::reverse(out.begin(), out.end());
    return out;
}

char UpCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
static char LoCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

AnsiString UpperCase(std::string_view s) {
    AnsiString out(s);
    for (char &c : out)
        c = UpCase(c);
    return out;
}

AnsiString LowerCase(std::string_view s) {
    AnsiString out(s);
    for (char &c : out)
        c = LoCase(c);
    return out;
}

Integer CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // U makes bytes compare as 0 to 255, so those from 0x80 up sort after ASCII even where
        // char is signed.
        int d = U(UpCase(a[i])) - U(UpCase(b[i]));
        if (d != 0)
            return d;
    }
    // When the common part is equal, the shorter text sorts first: "ab" against "ABC" gives -1.
    return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

Integer CompareStr(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int d = U(a[i]) - U(b[i]);
        if (d != 0)
            return d;
    }
    return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

char AnsiUpperChar(char c) {
    return static_cast<char>(rtl_case::AnsiUpperMap[U(c)]);
}
char AnsiLowerChar(char c) {
    return static_cast<char>(rtl_case::AnsiLowerMap[U(c)]);
}
bool IsCharUpperA(char c) {
    // A letter counts as upper case when the lower-case map changes it.
    return rtl_case::AnsiLowerMap[U(c)] != U(c);
}
bool IsCharLowerA(char c) {
    // 0xDF ('ß') has no upper-case partner in the code page, so the map test alone would miss it.
    return rtl_case::AnsiUpperMap[U(c)] != U(c) || U(c) == 0xDF;
}
bool IsCharAlphaA(char c) {
    return IsCharUpperA(c) || IsCharLowerA(c);
}

AnsiString AnsiUpperCase(std::string_view s) {
    AnsiString out(s);
    CharUpperBuffA(out.data(), static_cast<Cardinal>(out.size()));
    return out;
}

bool AnsiSameUpperCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && AnsiUpperChar(a[i]) != AnsiUpperChar(b[i]))
            return false;
    return true;
}

AnsiString AnsiLowerCase(std::string_view s) {
    AnsiString out(s);
    CharLowerBuffA(out.data(), static_cast<Cardinal>(out.size()));
    return out;
}

Cardinal CharUpperBuffA(char *buffer, Cardinal length) {
    for (Cardinal i = 0; i < length; ++i)
        buffer[i] = AnsiUpperChar(buffer[i]);
    return length;
}

Cardinal CharLowerBuffA(char *buffer, Cardinal length) {
    for (Cardinal i = 0; i < length; ++i)
        buffer[i] = AnsiLowerChar(buffer[i]);
    return length;
}

char16_t WideUpperChar(char16_t c) {
    return rtl_case::WideUpper(c);
}
char16_t WideLowerChar(char16_t c) {
    return rtl_case::WideLower(c);
}

WideString WideUpperCase(std::u16string_view s) {
    WideString out(s);
    CharUpperBuffW(out.data(), static_cast<Cardinal>(out.size()));
    return out;
}

WideString WideLowerCase(std::u16string_view s) {
    WideString out(s);
    CharLowerBuffW(out.data(), static_cast<Cardinal>(out.size()));
    return out;
}

Cardinal CharUpperBuffW(char16_t *buffer, Cardinal length) {
    // Each UTF-16 unit is mapped alone to one unit, so the text keeps its length and can be
    // changed in place.
    for (Cardinal i = 0; i < length; ++i)
        buffer[i] = rtl_case::WideUpper(buffer[i]);
    return length;
}

Cardinal CharLowerBuffW(char16_t *buffer, Cardinal length) {
    for (Cardinal i = 0; i < length; ++i)
        buffer[i] = rtl_case::WideLower(buffer[i]);
    return length;
}
