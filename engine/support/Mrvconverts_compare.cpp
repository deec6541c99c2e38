// CompareValueBuffers: the order of typed values (index keys, filters), and the LIKE matchers.
// Values of one type are compared in place; strings go through the run-time layer's collation tables.
#include <array>
#include <cmath>
#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Mrvconverts.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

namespace {

// Only the sign counts, because memcmp and similar functions may return any nonzero number.
TMRVCompareResult FromOrder(int order) {
    return order < 0 ? cmprLower : (order > 0 ? cmprGreater : cmprEqual);
}

// Compares with < and not by subtraction, which could overflow: -2147483648 minus 1 does not fit
// an Integer.
template <class T> TMRVCompareResult CompareNumbers(const void *a, const void *b) {
    const T x = MRVLoad<T>(a);
    const T y = MRVLoad<T>(b);
    return x < y ? cmprLower : (y < x ? cmprGreater : cmprEqual);
}

// A total order: NaN after every number and equal only to NaN, so index order stays transitive.
TMRVCompareResult CompareReals(long double x, long double y) {
    // NaN must be settled first. Every < with a NaN is false, so the last line would call it equal
    // to any number.
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny)
        return nx && ny ? cmprEqual : (nx ? cmprGreater : cmprLower);
    return x < y ? cmprLower : (y < x ? cmprGreater : cmprEqual);
}

// A negative limit means the text must end with a zero byte. With a limit, reading stops there at
// the latest, so a full fixed-width field needs no terminator.
std::size_t BoundedLength(const char *p, Integer limit) {
    return limit < 0 ? std::strlen(p) : strnlen(p, static_cast<std::size_t>(limit));
}

// Limit and result count 16-bit units, not bytes. The text ends where both bytes of a unit are
// zero; a unit with the bytes 0x41 0x00 has one zero byte and is still counted. Reading bytes
// avoids any need for alignment.
std::size_t BoundedWideLength(const void *p, Integer limit) {
    const Byte *b = static_cast<const Byte *>(p);
    std::size_t n = 0;
    while ((limit < 0 || n < static_cast<std::size_t>(limit)) && (b[2 * n] != 0 || b[2 * n + 1] != 0))
        ++n;
    return n;
}

// Lengths are fixed before copying, so the copies carry no terminator and the views passed on hold
// the exact lengths. Up to 128 units fit the stack array; from 129 on a WideString is used, each
// side deciding for itself.
TMRVCompareResult CompareWide(const void *a, const void *b, Integer compareLength, bool caseInsensitive) {
    const std::size_t na = BoundedWideLength(a, compareLength), nb = BoundedWideLength(b, compareLength);
    // Buffers need not be aligned for char16_t; short texts are copied to the stack.
    std::array<char16_t, 128> sa, sb;
    WideString ha, hb;
    const char16_t *pa = sa.data(), *pb = sb.data();
    if (na <= sa.size())
        std::memcpy(sa.data(), a, 2 * na);
    else {
        ha.resize(na);
        std::memcpy(ha.data(), a, 2 * na);
        // Taken after resize, which may move the string's storage.
        pa = ha.data();
    }
    if (nb <= sb.size())
        std::memcpy(sb.data(), b, 2 * nb);
    else {
        hb.resize(nb);
        std::memcpy(hb.data(), b, 2 * nb);
        pb = hb.data();
    }
    return FromOrder(
        CollateCompareW(std::u16string_view(pa, na), std::u16string_view(pb, nb), caseInsensitive));
}

// Compares the shared prefix as unsigned bytes, then lets the shorter value sort first: {1, 2}
// comes before {1, 2, 0}, and 0x80 after 0x7F.
TMRVCompareResult CompareBytes(const void *a, Integer sizeA, const void *b, Integer sizeB,
                               Integer compareLength) {
    const auto length = [&](const void *p, Integer size) -> std::size_t {
        // The length comes from size if known, else from compareLength, else from the first zero
        // byte. Size 10 with compareLength 4 gives 4. Size -1 with compareLength 4 also gives 4,
        // so the buffer must really have 4 bytes. With both negative, the value must be
        // zero-terminated.
        std::size_t n = size >= 0 ? static_cast<std::size_t>(size)
                                  : (compareLength >= 0 ? static_cast<std::size_t>(compareLength)
                                                        : std::strlen(static_cast<const char *>(p)));
        if (compareLength >= 0 && n > static_cast<std::size_t>(compareLength))
            n = static_cast<std::size_t>(compareLength);
        return n;
    };
    const std::size_t na = length(a, sizeA), nb = length(b, sizeB);
    const int c = std::memcmp(a, b, na < nb ? na : nb);
    if (c != 0)
        return FromOrder(c);
    return na < nb ? cmprLower : (nb < na ? cmprGreater : cmprEqual);
}

// REQUIRES: both buffers hold values of type.
TMRVCompareResult CompareSameType(const void *a, Integer sizeA, const void *b, Integer sizeB,
                                  TMRVBaseFieldType type, Integer compareLength, bool caseInsensitive) {
    // The case decides how the raw bytes are read, so a wrong type misreads the buffer. Sizes
    // matter only to bftBytes; compareLength matters to strings and bytes, and caseInsensitive to
    // strings alone.
    switch (type) {
    case bftChar:
    case bftVarchar: {
        const char *pa = static_cast<const char *>(a), *pb = static_cast<const char *>(b);
        return FromOrder(CollateCompare(std::string_view(pa, BoundedLength(pa, compareLength)),
                                        std::string_view(pb, BoundedLength(pb, compareLength)),
                                        caseInsensitive));
    }
    case bftBytes:
        return CompareBytes(a, sizeA, b, sizeB, compareLength);
    case bftWideChar:
    case bftWideVarchar:
        return CompareWide(a, b, compareLength, caseInsensitive);
    case bftSignedInt8:
        return CompareNumbers<Shortint>(a, b);
    case bftSignedInt16:
        return CompareNumbers<Smallint>(a, b);
    case bftSignedInt32:
    // Dates and times are read as plain 32-bit integers here, so their order is the numeric one.
    case bftDate:
    case bftTime:
        return CompareNumbers<Integer>(a, b);
    case bftSignedInt64:
        return CompareNumbers<Int64>(a, b);
    case bftUnsignedInt8:
        return CompareNumbers<Byte>(a, b);
    case bftUnsignedInt16:
        return CompareNumbers<Word>(a, b);
    case bftUnsignedInt32:
        return CompareNumbers<Cardinal>(a, b);
    case bftSingle:
        return CompareReals(MRVLoad<float>(a), MRVLoad<float>(b));
    case bftDouble:
    // Currency values in these buffers are read as doubles, not as scaled integers.
    case bftCurrency:
        return CompareReals(MRVLoad<double>(a), MRVLoad<double>(b));
    case bftExtended:
        return CompareReals(MRVLoadExtended(a), MRVLoadExtended(b));
    case bftDateTime: {
        const TMRVDateTime x = MRVLoad<TMRVDateTime>(a), y = MRVLoad<TMRVDateTime>(b);
        // The date decides and the time only breaks a tie, so a late time on an earlier day still
        // sorts lower.
        if (x.Date != y.Date)
            return x.Date < y.Date ? cmprLower : cmprGreater;
        return x.Time < y.Time ? cmprLower : (y.Time < x.Time ? cmprGreater : cmprEqual);
    }
    // Any nonzero 16-bit value is true, so 1 and -1 are equal. False sorts before true.
    case bftLogical: {
        const bool x = MRVLoad<Smallint>(a) != 0, y = MRVLoad<Smallint>(b) != 0;
        return x == y ? cmprEqual : (x ? cmprGreater : cmprLower);
    }
    // Types without a case, bftClob and bftWideClob among them, end here. Callers must convert
    // those first.
    default:
        throw EMRVException(30047, "Unknown DataType: '%s'", BftToStr(type));
    }
}

// bftCurrency is not included, so a 64-bit integer beside a currency value takes the common-type
// route in CompareValueBuffersSized.
bool IsRealType(TMRVBaseFieldType type) {
    return type == bftSingle || type == bftDouble || type == bftExtended;
}

// A 64-bit integer or a floating value as a long double, which holds either exactly.
long double ExactNumber(const void *buffer, TMRVBaseFieldType type) {
    // The default case reads an extended value, so the caller may pass only bftSignedInt64 or a
    // type that IsRealType accepts.
    switch (type) {
    case bftSignedInt64:
        return static_cast<long double>(MRVLoad<Int64>(buffer));
    case bftSingle:
        return MRVLoad<float>(buffer);
    case bftDouble:
        return MRVLoad<double>(buffer);
    default:
        return MRVLoadExtended(buffer);
    }
}

// A converted side of a mixed comparison, returned to the memory manager at the end.
class TConverted {
public:
    // Runs on exceptions too, so a left buffer is released when converting the right side throws.
    // FBuffer is still null if the object's own conversion failed or was not needed.
    ~TConverted() {
        if (FBuffer)
            MemoryManager->FreeMem(FBuffer);
    }
    // Call it once per object: a second call would overwrite FBuffer and lose the first block. The
    // result lives as long as the object.
    const void *Convert(const void *source, Integer size, TMRVBaseFieldType from, TMRVBaseFieldType to,
                        Integer &newSize) {
        FBuffer = CastToNewBuffer(source, size, from, to, newSize);
        return FBuffer;
    }

private:
    void *FBuffer = nullptr;
};

} // namespace

// Works in stages: null flags, same type in place, then conversion to a common type. Each stage
// relies on the one before having returned or thrown. The last parameter is unnamed and has no
// effect on the order.
TMRVCompareResult CompareValueBuffersSized(const void *buffer1, Integer size1, const void *buffer2,
                                           Integer size2, TMRVBaseFieldType type1, TMRVBaseFieldType type2,
                                           bool null1, bool null2, Integer compareLength,
                                           bool caseInsensitive, Cardinal) {
    // The flags are checked before the pointers, so a value flagged as null may come with a null
    // buffer.
    if (null1 || null2)
        return null1 && null2 ? cmprBothNull : (null1 ? cmprLeftNull : cmprRightNull);
    // Two CLOBs of one type skip this shortcut because CompareSameType has no case for them; they
    // go on to the common type.
    if (type1 == type2 && type1 != bftClob && type1 != bftWideClob) {
        if (!buffer1 || !buffer2)
            throw EMRVException(30140, "Value is Null");
        return CompareSameType(buffer1, size1, buffer2, size2, type1, compareLength, caseInsensitive);
    }
    // The types are checked before the pointers, so an incompatible pair reports 30044 even when a
    // buffer is missing.
    const TMRVBaseFieldType common = GetComparisonDataType(type1, type2);
    if (common == bftUnknown)
        throw EMRVException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", BftToStr(type1),
                            BftToStr(type2));
    if (!buffer1 || !buffer2)
        throw EMRVException(30140, "Value is Null");
    // A 64-bit integer beside a floating value compares by value: its double may be another number
    // (9223372036854775807 would equal 2^63).
    if ((type1 == bftSignedInt64 && IsRealType(type2)) || (IsRealType(type1) && type2 == bftSignedInt64))
        return CompareReals(ExactNumber(buffer1, type1), ExactNumber(buffer2, type2));
    // Declared in the function's own scope because a and b may point into their buffers, which
    // must outlive the comparison in the return statement.
    TConverted left, right;
    const void *a = buffer1;
    const void *b = buffer2;
    // Only a side that differs from the common type is converted. bftSignedInt16 beside
    // bftSignedInt32 converts both, as their common type is bftSignedInt64. size1 goes in by value
    // and again by reference to receive the new size.
    if (type1 != common)
        a = left.Convert(buffer1, size1, type1, common, size1);
    if (type2 != common)
        b = right.Convert(buffer2, size2, type2, common, size2);
    return CompareSameType(a, size1, b, size2, common, compareLength, caseInsensitive);
}

// Size -1 means unknown. For bftBytes the length then comes from compareLength or, if that is
// negative too, from the first zero byte.
TMRVCompareResult CompareValueBuffers(const void *buffer1, const void *buffer2, TMRVBaseFieldType type1,
                                      TMRVBaseFieldType type2, bool null1, bool null2, Integer compareLength,
                                      bool caseInsensitive, Cardinal locale) {
    return CompareValueBuffersSized(buffer1, -1, buffer2, -1, type1, type2, null1, null2, compareLength,
                                    caseInsensitive, locale);
}

// Reduces the result to -1, 0 or 1 with nulls first: a null sorts before every value, and two
// nulls fall into the default case as equal.
Integer CompareValueBuffersForOrder(const void *buffer1, const void *buffer2, TMRVBaseFieldType type1,
                                    TMRVBaseFieldType type2, bool null1, bool null2, Integer compareLength,
                                    bool caseInsensitive, Cardinal locale) {
    switch (CompareValueBuffers(buffer1, buffer2, type1, type2, null1, null2, compareLength, caseInsensitive,
                                locale)) {
    case cmprLower:
    case cmprLeftNull:
        return -1;
    case cmprGreater:
    case cmprRightNull:
        return 1;
    default:
        return 0;
    }
}

namespace {

// Case-insensitive equality of single Windows-1250 characters under the collation: equal when they
// fold to the same representative byte (built once, 256 x 256 comparisons at most).
const std::array<Byte, 256> &CaseFold() {
    // Built on the first call, and C++ guarantees that concurrent first callers wait for one
    // initialization.
    static const std::array<Byte, 256> fold = [] {
        std::array<Byte, 256> f{};
        for (int c = 0; c < 256; ++c) {
            f[c] = static_cast<Byte>(c);
            const char cc = static_cast<char>(c);
            for (int k = 0; k < c; ++k) {
                const char kk = static_cast<char>(k);
                if (CollateCompare(std::string_view(&cc, 1), std::string_view(&kk, 1), true) == 0) {
                    // Takes f[k], not k, so a whole group shares one byte. k is below c, so f[k]
                    // is already final. If the collation equates 'A' (65) and 'a' (97), f[97]
                    // becomes f[65].
                    f[c] = f[k];
                    break;
                }
            }
        }
        return f;
    }();
    return fold;
}

// Equal characters return before the table is touched, so a case-sensitive match does not build
// it.
struct TAnsiEqual {
    bool CaseInsensitive;
    bool operator()(char a, char b) const {
        if (a == b)
            return true;
        if (!CaseInsensitive)
            return false;
        const auto &f = CaseFold();
        // The cast to Byte is needed because char may be signed, and a character above 127 would
        // give a negative index.
        return f[static_cast<Byte>(a)] == f[static_cast<Byte>(b)];
    }
};

// Asks the collation for each differing pair and keeps no table. Units are compared singly, so the
// two halves of a surrogate pair are matched one after the other.
struct TWideEqual {
    bool CaseInsensitive;
    bool operator()(char16_t a, char16_t b) const {
        if (a == b)
            return true;
        if (!CaseInsensitive)
            return false;
        return CollateCompareW(std::u16string_view(&a, 1), std::u16string_view(&b, 1), true) == 0;
    }
};

// Whole-text match with one backtrack point: the last '%' seen and the text position it started
// at. A '%' run matches like one '%'. An escape at the very end of the pattern can match nothing.
template <class TChar, class TEqual>
bool MatchPattern(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern, bool useEscape,
                  TChar escapeChar, TEqual equal) {
    const std::size_t n = text.size(), m = pattern.size();
    std::size_t t = 0, p = 0;
    std::size_t starP = m + 1, starT = 0; // starP > m: no '%' seen yet
    while (t < n) {
        if (p < m) {
            const TChar pc = pattern[p];
            // '%' and '_' are wildcards even when they are the escape character.
            if (pc == TChar('%')) {
                // The '%' first matches nothing: the pattern moves on while the text stays. starP
                // and starT record where to resume if that proves too short.
                starP = p++;
                starT = t;
                continue;
            }
            if (pc == TChar('_')) {
                ++t;
                ++p;
                continue;
            }
            if (useEscape && pc == escapeChar) {
                if (p + 1 >= m)
                    return false;
                // The character after the escape is taken literally, so both pattern positions are
                // consumed for one text position. On a mismatch control drops to the backtracking
                // below.
                if (equal(text[t], pattern[p + 1])) {
                    ++t;
                    p += 2;
                    continue;
                }
            } else if (equal(text[t], pc)) {
                ++t;
                ++p;
                continue;
            }
        }
        // Reached on a mismatch or when the pattern is used up before the text. Without a '%'
        // there is nothing to retry.
        if (starP > m)
            return false;
        // Lets the last '%' take one more character and retries behind it. Text "aab" with pattern
        // "%ab": 'a' matches, then 'b' fails against the second 'a'; starT becomes 1 and "ab"
        // matches to the end. Earlier '%' need no retry, since their shortest match leaves the
        // most text for the rest.
        p = starP + 1;
        t = ++starT;
    }
    // With the text used up, only '%' can still match. Empty text therefore matches "" and "%",
    // but not "_".
    while (p < m && pattern[p] == TChar('%'))
        ++p;
    return p == m;
}

} // namespace

bool IsStrMatchPattern(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar,
                       bool caseInsensitive) {
    return MatchPattern<char>(text, pattern, useEscape, escapeChar, TAnsiEqual{caseInsensitive});
}

bool IsWideStrMatchPattern(std::u16string_view text, std::u16string_view pattern, bool useEscape,
                           char16_t escapeChar, bool caseInsensitive) {
    return MatchPattern<char16_t>(text, pattern, useEscape, escapeChar, TWideEqual{caseInsensitive});
}
