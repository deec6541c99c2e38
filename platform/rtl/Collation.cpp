// The fixed Windows-1250 collation. Each byte has three weights: primary (its letter, digit or
// symbol), secondary (its accent within the letter) and tertiary (0 lower case or no case, 1 upper
// case). Strings compare by primary weights first, then secondary, then tertiary, then bytes. The
// tables are computed while compiling and must never change: they order every key on disk.
#include "Collation.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Cp1250.h"
#include "Files.h"
#include "Rtlcase.h"

namespace {

// The letter groups in alphabet order; inside a group the accent order. Lower-case forms: the upper
// case of each letter shares its weights except the tertiary one. 'ß' has no upper case.
constexpr std::string_view LetterGroups[] = {
    "aáâäăą"_av, "b"_av,   "cçćč"_av, "dďđ"_av, "eéëęě"_av, "f"_av,     "g"_av,
    "h"_av,      "iíî"_av, "j"_av,    "k"_av,   "lĺľł"_av,  "m"_av,     "nńň"_av,
    "oóô"_av,    "öő"_av,  "p"_av,    "q"_av,   "rŕř"_av,   "sśšşß"_av, "tťţ"_av,
    "uúů"_av,    "üű"_av,  "v"_av,    "w"_av,   "x"_av,     "yý"_av,    "zźżž"_av,
};

struct TWeights {
    std::array<unsigned short, 256> Primary{};
    std::array<unsigned char, 256> Secondary{};
    std::array<unsigned char, 256> Tertiary{};
};

// Classes of primary weights, so that control < blank < symbol < digit < letter.
constexpr unsigned short ControlBase = 0x000;
constexpr unsigned short BlankWeight = 0x100;
constexpr unsigned short SymbolBase = 0x200; // + rank of the symbol by Unicode value
constexpr unsigned short DigitBase = 0x400;
constexpr unsigned short LetterBase = 0x500; // + group index

constexpr TWeights MakeWeights() {
    TWeights w{};
    std::array<bool, 256> done{};
    // Letters.
    unsigned short group = 0;
    for (std::string_view letters : LetterGroups) {
        unsigned char accent = 0;
        for (char ch : letters) {
            unsigned char lower = static_cast<unsigned char>(ch);
            unsigned char upper = rtl_case::AnsiUpperMap[lower];
            w.Primary[lower] = LetterBase + group;
            w.Secondary[lower] = accent;
            w.Tertiary[lower] = 0;
            done[lower] = true;
            if (upper != lower) {
                w.Primary[upper] = LetterBase + group;
                w.Secondary[upper] = accent;
                w.Tertiary[upper] = 1;
                done[upper] = true;
            }
            ++accent;
        }
        ++group;
    }
    // Digits.
    for (int d = 0; d < 10; ++d) {
        w.Primary['0' + d] = DigitBase + d;
        done['0' + d] = true;
    }
    // Blanks: space, then the no-break space.
    w.Primary[' '] = BlankWeight;
    w.Primary[0xA0] = BlankWeight;
    w.Secondary[0xA0] = 1;
    done[' '] = done[0xA0] = true;
    // Control characters (and NUL) by byte.
    for (int b = 0; b < 0x20; ++b) {
        w.Primary[b] = ControlBase + b;
        done[b] = true;
    }
    w.Primary[0x7F] = ControlBase + 0x20;
    done[0x7F] = true;
    // Every other byte is a symbol, ranked by its Unicode value.
    for (int b = 0; b < 256; ++b) {
        if (done[b])
            continue;
        char16_t u = rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(b));
        unsigned short rank = 0;
        for (int k = 0; k < 256; ++k)
            if (!done[k] && rtl_cp1250::ByteToUnicode(static_cast<unsigned char>(k)) < u)
                ++rank;
        w.Primary[b] = SymbolBase + rank;
    }
    return w;
}

constexpr TWeights Weights = MakeWeights();

// No two bytes share all three weights, so equality under the collation is byte equality.
constexpr bool WeightsAreUnique() {
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            if (Weights.Primary[a] == Weights.Primary[b] && Weights.Secondary[a] == Weights.Secondary[b] &&
                Weights.Tertiary[a] == Weights.Tertiary[b])
                return false;
    return true;
}
static_assert(WeightsAreUnique());

// For each byte the lowest byte that shares its primary and secondary weights: two texts of equal
// length compare equal ignoring case exactly when their bytes fold to the same bytes.
constexpr std::array<unsigned char, 256> MakeCaseFold() {
    std::array<unsigned char, 256> fold{};
    for (int b = 0; b < 256; ++b) {
        int first = b;
        for (int c = 0; c < b; ++c)
            if (Weights.Primary[c] == Weights.Primary[b] && Weights.Secondary[c] == Weights.Secondary[b]) {
                first = c;
                break;
            }
        fold[b] = static_cast<unsigned char>(first);
    }
    return fold;
}

constexpr std::array<unsigned char, 256> CaseFold = MakeCaseFold();

inline int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Equal bytes carry equal weights on every level, so the comparison starts at the first byte that
// differs. From there one pass finds the first primary difference and remembers the first secondary
// and tertiary ones, which decide only when the primary weights (and lengths) are all equal.
int CompareAnsi(std::string_view a, std::string_view b, bool ignoreCase) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    std::size_t i = 0;
    // Eight bytes at a time while they agree; the first differing byte is the lowest differing one
    // of a little-endian word.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, pa + i, 8);
        std::memcpy(&wb, pb + i, 8);
        if (wa != wb) {
            const std::uint64_t diff = wa ^ wb;
            i += static_cast<std::size_t>(std::endian::native == std::endian::little
                                              ? std::countr_zero(diff)
                                              : std::countl_zero(diff)) /
                 8;
            break;
        }
    }
    while (i < n && pa[i] == pb[i])
        ++i;
    int secondary = 0;
    int tertiary = 0;
    for (; i < n; ++i) {
        const unsigned ca = pa[i];
        const unsigned cb = pb[i];
        if (ca == cb)
            continue;
        const int d = static_cast<int>(Weights.Primary[ca]) - static_cast<int>(Weights.Primary[cb]);
        if (d != 0)
            return Sign(d);
        if (secondary == 0)
            secondary = static_cast<int>(Weights.Secondary[ca]) - static_cast<int>(Weights.Secondary[cb]);
        if (tertiary == 0)
            tertiary = static_cast<int>(Weights.Tertiary[ca]) - static_cast<int>(Weights.Tertiary[cb]);
    }
    // A proper prefix sorts first on every level; the primary level decides it.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (secondary != 0)
        return Sign(secondary);
    if (ignoreCase)
        return 0;
    return Sign(tertiary);
}

int WideToByte(char16_t c) {
    return rtl_cp1250::UnicodeToByte(c);
}

// One weight level of a wide text. Units outside the code page sort after every byte by code unit
// (primary), and carry no accent or case weight.
int WideWeight(int level, char16_t c) {
    int b = WideToByte(c);
    if (b < 0)
        return level == 0 ? 0x10000 + c : 0;
    return level == 0 ? Weights.Primary[b] : level == 1 ? Weights.Secondary[b] : Weights.Tertiary[b];
}

int CompareWideLevel(int level, std::u16string_view a, std::u16string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int d = WideWeight(level, a[i]) - WideWeight(level, b[i]);
        if (d != 0)
            return Sign(d);
    }
    return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

} // namespace

int CollateCompare(std::string_view a, std::string_view b, bool ignoreCase) {
    return CompareAnsi(a, b, ignoreCase);
}

int CollateCompareW(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    for (int level = 0; level < (ignoreCase ? 2 : 3); ++level)
        if (int r = CompareWideLevel(level, a, b))
            return r;
    if (ignoreCase)
        return 0;
    // Units outside the code page with equal weights differ only by value.
    return Sign(a.compare(b));
}

namespace {
template <class TChar> std::size_t TerminatedLength(const TChar *s) {
    std::size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

bool CheckCompareArgs(Cardinal flags, const void *s1, int n1, const void *s2, int n2) {
    if ((flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    if ((s1 == nullptr && n1 != 0) || (s2 == nullptr && n2 != 0) || n1 < -1 || n2 < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}
} // namespace

int CompareStringA(Cardinal, Cardinal flags, const char *s1, int n1, const char *s2, int n2) {
    if (!CheckCompareArgs(flags, s1, n1, s2, n2))
        return 0;
    std::string_view a = s1 ? std::string_view(s1, n1 < 0 ? TerminatedLength(s1) : n1) : std::string_view();
    std::string_view b = s2 ? std::string_view(s2, n2 < 0 ? TerminatedLength(s2) : n2) : std::string_view();
    return CompareAnsi(a, b, (flags & NORM_IGNORECASE) != 0) + 2;
}

int CompareStringW(Cardinal, Cardinal flags, const char16_t *s1, int n1, const char16_t *s2, int n2) {
    if (!CheckCompareArgs(flags, s1, n1, s2, n2))
        return 0;
    std::u16string_view a =
        s1 ? std::u16string_view(s1, n1 < 0 ? TerminatedLength(s1) : n1) : std::u16string_view();
    std::u16string_view b =
        s2 ? std::u16string_view(s2, n2 < 0 ? TerminatedLength(s2) : n2) : std::u16string_view();
    return CollateCompareW(a, b, (flags & NORM_IGNORECASE) != 0) + 2;
}

Integer AnsiCompareStr(std::string_view a, std::string_view b) {
    return CompareAnsi(a, b, false);
}
Integer AnsiCompareText(std::string_view a, std::string_view b) {
    return CompareAnsi(a, b, true);
}
bool AnsiSameText(std::string_view a, std::string_view b) {
    return CompareAnsi(a, b, true) == 0;
}
std::string AnsiTextKey(std::string_view text) {
    std::string key(text);
    for (char &ch : key)
        ch = static_cast<char>(CaseFold[static_cast<unsigned char>(ch)]);
    return key;
}
bool AnsiSameStr(std::string_view a, std::string_view b) {
    return a == b;
}

static std::string_view LimitedView(const char *s, Cardinal maxLen) {
    if (!s)
        return {};
    std::size_t n = 0;
    while (n < maxLen && s[n] != 0)
        ++n;
    return std::string_view(s, n);
}

Integer AnsiStrLComp(const char *s1, const char *s2, Cardinal maxLen) {
    return CompareAnsi(LimitedView(s1, maxLen), LimitedView(s2, maxLen), false);
}
Integer AnsiStrLIComp(const char *s1, const char *s2, Cardinal maxLen) {
    return CompareAnsi(LimitedView(s1, maxLen), LimitedView(s2, maxLen), true);
}
Integer AnsiStrComp(const char *s1, const char *s2) {
    return CompareAnsi(s1 ? s1 : "", s2 ? s2 : "", false);
}
Integer AnsiStrIComp(const char *s1, const char *s2) {
    return CompareAnsi(s1 ? s1 : "", s2 ? s2 : "", true);
}
Integer WideCompareStr(std::u16string_view a, std::u16string_view b) {
    return CollateCompareW(a, b, false);
}
Integer WideCompareText(std::u16string_view a, std::u16string_view b) {
    return CollateCompareW(a, b, true);
}
