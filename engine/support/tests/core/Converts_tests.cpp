// Promotion matrix, the kind of a column of two kinds, casts between base types, comparison and LIKE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Coretesthelpers.h"
#include "Datetime.h"
#include "Formatsettings.h"
#include "Mrvcolumnkind.h"
#include "Mrvconverts.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvvariant.h"

namespace {

// Sets the process-wide format settings for one test.
class TSettingsGuard {
public:
    // Keeps the whole settings record, though only the decimal separator is changed.
    explicit TSettingsGuard(char decimalSeparator) : FSaved(FormatSettings) {
        FormatSettings.DecimalSeparator = decimalSeparator;
    }
    // Restoring in the destructor also covers a test left early by a fatal check or an exception.
    // Guards must end in reverse order of their making, or an older state would overwrite the
    // right one.
    ~TSettingsGuard() { FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

// The type is fixed as bftVarchar up front, so a Cast that follows starts from text.
TMRVVariant Text(const AnsiString &s) {
    TMRVVariant v(bftVarchar);
    v.SetDataAsString(s);
    return v;
}

} // namespace

TEST(CommonDataType, MatrixCases) {
    // The order of the two sides matters: signed 8 with unsigned 16 gives unsigned 16, but the
    // other way round gives signed 32, and Double with Currency takes the right-hand kind either
    // way. The flag matters where text meets a date: it picks the date instead of the text.
    // bftUnknown means the pair has no common type.
    const struct {
        TMRVBaseFieldType left, right;
        bool preferDate;
        TMRVBaseFieldType common;
    } cases[] = {
        {bftSignedInt8, bftUnsignedInt16, false, bftUnsignedInt16},
        {bftUnsignedInt16, bftSignedInt8, false, bftSignedInt32},
        {bftSignedInt16, bftUnsignedInt32, false, bftUnsignedInt32},
        {bftUnsignedInt32, bftSignedInt16, false, bftSignedInt64},
        {bftDouble, bftCurrency, false, bftCurrency},
        {bftCurrency, bftDouble, false, bftDouble},
        {bftVarchar, bftDate, false, bftVarchar},
        {bftVarchar, bftDate, true, bftDate},
        {bftDateTime, bftWideChar, true, bftDateTime},
        {bftWideChar, bftVarchar, false, bftWideChar},
        {bftVarchar, bftWideChar, false, bftWideChar},
        {bftClob, bftClob, false, bftChar},
        {bftClob, bftWideClob, false, bftWideChar},
        {bftBlob, bftBlob, false, bftUnknown},
        {bftDate, bftTime, false, bftDateTime},
        {bftLogical, bftDouble, false, bftDouble},
        {bftLogical, bftDate, false, bftUnknown},
        {bftBytes, bftBytes, false, bftUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommonDataType(c.left, c.right, c.preferDate), c.common)
            << int(c.left) << " " << int(c.right) << " " << c.preferDate;
    // The overload for advanced types keeps the left side's own type where it can: an AutoInc
    // stays one instead of turning into a plain integer.
    EXPECT_EQ(GetCommonDataType(aftAutoInc, aftSmallint, false), aftAutoInc);
    EXPECT_EQ(GetCommonDataType(aftSmallint, aftWord, false), aftWord);
    EXPECT_EQ(GetCommonDataType(aftWord, aftSmallint, false), aftInteger);
}

TEST(CommonDataType, IntegerKindHoldingBoth) {
    // Here, unlike in GetCommonDataType, swapping the sides does not change the integer kind.
    // Signed 16 ends at 32767 and unsigned 16 has no negatives, so neither can hold the other and
    // signed 32 is chosen. Where one side already holds the other's values, that side is the
    // answer. A side that is no integer gives bftUnknown.
    const struct {
        TMRVBaseFieldType left, right, kind;
    } cases[] = {
        {bftSignedInt16, bftUnsignedInt16, bftSignedInt32},
        {bftUnsignedInt16, bftSignedInt16, bftSignedInt32},
        {bftSignedInt8, bftUnsignedInt8, bftSignedInt16},
        {bftSignedInt8, bftUnsignedInt32, bftSignedInt64},
        {bftUnsignedInt16, bftUnsignedInt8, bftUnsignedInt16},
        {bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt16},
        {bftSignedInt32, bftSignedInt8, bftSignedInt32},
        {bftSignedInt8, bftSignedInt32, bftSignedInt32},
        {bftSignedInt64, bftUnsignedInt32, bftSignedInt64},
        {bftSignedInt16, bftDouble, bftUnknown},
        {bftVarchar, bftSignedInt8, bftUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetIntegerKindHoldingBoth(c.left, c.right), c.kind) << int(c.left) << " " << int(c.right);
    // The left advanced type stays where it holds the right one's values.
    EXPECT_EQ(GetIntegerKindHoldingBoth(aftAutoInc, aftSmallint), aftAutoInc);
    // GetCommonDataType answers aftWord for this same pair, which would lose the negative values;
    // the two functions cannot stand in for each other.
    EXPECT_EQ(GetIntegerKindHoldingBoth(aftSmallint, aftWord), aftInteger);
    EXPECT_EQ(GetIntegerKindHoldingBoth(aftSmallint, aftCurrency), aftUnknown);
}

// The pairs the SQL comparisons with SQLite do not meet: wide texts, memos, bytes, GUIDs, TIMESTAMP.
TEST(CommonDataType, ColumnKindHoldingBoth) {
    // Sizes follow the longer side: CHAR 4 with a wide char of 2 gives a wide char of 4. For BYTES
    // 4 with VARBYTES 2 the result needs 5, as four bytes of data must still fit. A memo or BLOB
    // has size 0 here, and an unknown left side takes over the kind of the right.
    const struct {
        TMRVAdvancedFieldType left;
        Integer leftSize;
        TMRVAdvancedFieldType right;
        Integer rightSize;
        bool held;
        TMRVAdvancedFieldType kind;
        Integer size;
    } cases[] = {
        {aftChar, 4, aftWideString, 9, true, aftWideString, 9},
        {aftChar, 4, aftWideChar, 2, true, aftWideChar, 4},
        {aftString, 3, aftMemo, 0, true, aftMemo, 0},
        {aftWideChar, 3, aftMemo, 0, true, aftWideMemo, 0},
        {aftMemo, 0, aftBlob, 0, true, aftBlob, 0},
        {aftBytes, 4, aftBytes, 8, true, aftBytes, 8},
        {aftBytes, 4, aftVarBytes, 2, true, aftVarBytes, 5}, // a VARBYTES holds one byte less than its size
        {aftGuid, 38, aftString, 5, true, aftString, 38},
        {aftTimeStamp, 0, aftDate, 0, true, aftDateTime, 0},
        {aftAutoInc, 0, aftDouble, 0, true, aftDouble, 0},
        {aftLargeint, 0, aftCurrency, 0, true, aftExtended, 0},
        {aftBoolean, 0, aftCurrency, 0, true, aftDouble, 0},
        {aftUnknown, 0, aftDate, 0, true, aftDate, 0},
        {aftBlob, 0, aftString, 5, false, aftUnknown, 0},
        {aftGuid, 38, aftInteger, 0, false, aftUnknown, 0},
        {aftTime, 0, aftSmallint, 0, false, aftUnknown, 0},
    };
    for (const auto &c : cases) {
        // Set afresh for each row, so an answer left from the row before cannot pass for this one.
        TMRVAdvancedFieldType kind = aftUnknown;
        Integer size = 0;
        const bool held = GetColumnKindHoldingBoth(c.left, c.leftSize, c.right, c.rightSize, kind, size);
        EXPECT_EQ(held, c.held) << AftToStr(c.left) << " " << AftToStr(c.right);
        // Kind and size are compared only for pairs that are held; for a refused pair what the
        // function leaves in them is not checked.
        if (held && c.held) {
            EXPECT_EQ(kind, c.kind) << AftToStr(c.left) << " " << AftToStr(c.right);
            EXPECT_EQ(size, c.size) << AftToStr(c.left) << " " << AftToStr(c.right);
        }
    }
}

TEST(Cast, IntegerTargetsKeepTheLowBits) {
    TMRVVariant v;
    // 300 is 256 + 44, and the low eight bits keep the 44. No error is raised, unlike for text or
    // a real number that does not fit.
    v.SetDataAsSignedInt32(300);
    v.Cast(bftUnsignedInt8);
    EXPECT_EQ(v.GetDataAsUnsignedInt8(), 44);
    // The first cast left an unsigned 8-bit value here, so the variant is cleared before the next
    // number goes in. The low 16 bits of -1 are all ones, hence 65535.
    v.Clear(bftUnknown);
    v.SetDataAsSignedInt32(-1);
    v.Cast(bftUnsignedInt16);
    EXPECT_EQ(v.GetDataAsUnsignedInt16(), 65535);
}

TEST(Cast, TextToNumbers) {
    TMRVVariant bad = Text("12abc");
    // Written as try and catch because the message is checked along with the code. FAIL ends the
    // test if the cast goes through.
    try {
        bad.Cast(bftSignedInt32);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30051);
        EXPECT_NE(e.Message().find("'STRING' to 'INTEGER'"), AnsiString::npos);
    }
    // Unsigned 32-bit values written as text read back; values beyond 32 bits do not.
    TMRVVariant large = Text("4294967295");
    large.Cast(bftUnsignedInt32);
    EXPECT_EQ(large.GetDataAsUnsignedInt32(), 4294967295u);
    // This is 2^32, one more than 32 bits can hold. Text out of range is refused, while a number
    // cast keeps the low bits, which would be 0 here.
    TMRVVariant tooLarge = Text("4294967296");
    EXPECT_EQ(ErrorCodeOf([&] { tooLarge.Cast(bftSignedInt32); }), 30051);
    // The lowest 64-bit value has no positive counterpart, so a reader that parses the digits
    // first and then changes the sign would overflow.
    TMRVVariant int64Text = Text("-9223372036854775808");
    int64Text.Cast(bftSignedInt64);
    EXPECT_EQ(int64Text.GetDataAsSignedInt64(), INT64_MIN);
}

TEST(Cast, TextToRealAcceptsThePointAndTheSettingsSeparator) {
    {
        // The inner block ends this guard before the next one is made, so the second half starts
        // from the original settings.
        TSettingsGuard comma(',');
        TMRVVariant point = Text("3.5"), local = Text("3,5");
        point.Cast(bftDouble);
        local.Cast(bftDouble);
        EXPECT_EQ(point.GetDataAsDouble(), 3.5);
        EXPECT_EQ(local.GetDataAsDouble(), 3.5);
        // What the engine writes as text reads back.
        TMRVVariant value;
        // Writing uses the separator of the settings, so the text is 2,5 and has to read back as
        // the same number.
        value.SetDataAsDouble(2.5);
        value.Cast(bftVarchar);
        EXPECT_EQ(value.GetDataAsString(), "2,5");
        value.Cast(bftDouble);
        EXPECT_EQ(value.GetDataAsDouble(), 2.5);
    }
    // With a point in the settings the comma is no longer a separator: the other form is accepted
    // only while the settings name it.
    TSettingsGuard point('.');
    TMRVVariant local = Text("3,5");
    EXPECT_EQ(ErrorCodeOf([&] { local.Cast(bftDouble); }), 30051);
}

TEST(Cast, LogicalTexts) {
    for (const char *yes : {"true", "True", "TRUE", "1"}) {
        TMRVVariant v = Text(yes);
        v.Cast(bftLogical);
        EXPECT_NE(v.GetDataAsBoolean(), 0) << yes;
        // True is stored as a Smallint with all bits set, not as 1, so code that reads the raw
        // data must not test for 1.
        EXPECT_EQ(MRVLoad<Smallint>(v.GetData()), -1) << yes;
    }
    // Other text gives false and no error, unlike text cast to a number. The last one shows that
    // the whole text must match, not just its beginning.
    for (const char *no : {"yes", "0", "truex"}) {
        TMRVVariant v = Text(no);
        v.Cast(bftLogical);
        EXPECT_EQ(v.GetDataAsBoolean(), 0) << no;
    }
    TMRVVariant t;
    t.SetDataAsBoolean(0xFFFF);
    EXPECT_EQ(t.GetDataAsString(), "True");
    // 30052 says that there is no conversion between the two types at all; 30051 says that there
    // is one but this value does not fit it.
    EXPECT_EQ(ErrorCodeOf([&] { t.Cast(bftCurrency); }), 30052);
}

TEST(Cast, ConversionsThatDoNotExist) {
    TMRVVariant blob;
    blob.SetData("ab", 3, bftBlob, true);
    try {
        blob.Cast(bftVarchar);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30052);
        EXPECT_NE(e.Message().find("'BLOB' to 'STRING'"), AnsiString::npos);
    }
    TMRVVariant number;
    number.SetDataAsSignedInt32(1);
    EXPECT_EQ(ErrorCodeOf([&] { number.Cast(bftBlob); }), 30052);
    EXPECT_EQ(ErrorCodeOf([&] { number.Cast(bftClob); }), 30052);
    TMRVVariant huge;
    // The conversions exist, but 1e300 is beyond both a single, which ends near 3.4e38, and a
    // 64-bit integer. The second cast uses the same variant, so the failed first one has to leave
    // the value in place.
    huge.SetDataAsDouble(1e300);
    EXPECT_EQ(ErrorCodeOf([&] { huge.Cast(bftSingle); }), 30051);
    EXPECT_EQ(ErrorCodeOf([&] { huge.Cast(bftSignedInt64); }), 30051);
}

TEST(Cast, DatesAndTimes) {
    TMRVVariant v;
    v.SetDataAsDouble(2.75);
    v.Cast(bftDateTime);
    // The whole part is the day and the fraction the milliseconds of the day: 0.75 * 86400000 =
    // 64800000.
    EXPECT_EQ(v.GetDataAsMRVDateTime(), (TMRVDateTime{2, 64800000}));
    // 2.75 has an exact binary form even in a single, so the exact comparison holds for all three
    // real kinds.
    for (TMRVBaseFieldType t : {bftDouble, bftSingle, bftExtended}) {
        TMRVVariant dt;
        dt.SetDataAsMRVDateTime({2, 64800000});
        dt.Cast(t);
        EXPECT_EQ(dt.GetDataAsDouble(), 2.75) << int(t);
    }
    TMRVVariant nullDate;
    // An absent date gives an empty text, while a time of 0 below gives a real one.
    nullDate.SetDataAsMRVDate(DATE_IS_NULL);
    EXPECT_EQ(nullDate.GetDataAsString(), "");
    // Midnight is a time, not an absent value.
    TMRVVariant midnight;
    midnight.SetDataAsMRVTime(0);
    EXPECT_EQ(midnight.GetDataAsString(), TimeToStr(0));
    EXPECT_FALSE(midnight.GetDataAsString().empty());
    TMRVVariant iso = Text("2014-01-05 13:45:10");
    iso.Cast(bftDateTime);
    EXPECT_EQ(iso.GetDataAsTDateTime(), EncodeDateTime(2014, 1, 5, 13, 45, 10, 0));
    // There is no month 13, and the date is refused instead of being carried over into the next
    // year.
    TMRVVariant impossible = Text("2014-13-05");
    EXPECT_EQ(ErrorCodeOf([&] { impossible.Cast(bftDate); }), 30051);
    TMRVVariant negative;
    negative.SetDataAsDouble(-1.5);
    negative.Cast(bftTime);
    // A negative real gives -1 and no error; 0 would not do, as that is midnight.
    EXPECT_EQ(negative.GetDataAsMRVTime(), -1);
}

TEST(Cast, TextsTheEngineWritesReadBack) {
    // Saved by hand because the whole record is replaced here; TSettingsGuard sets only the
    // decimal separator.
    const TFormatSettings saved = FormatSettings;
    FormatSettings = HungarianFormatSettings();
    const TDateTime when = EncodeDateTime(2004, 3, 5, 13, 45, 10, 0);
    TMRVVariant date, stamp, money, real;
    date.SetDataAsTDate(when);
    stamp.SetDataAsTDateTime(when);
    // This amount and the real below have exact binary forms, and the time above has no
    // milliseconds, so the trip through text need not round anything.
    money.SetDataAsCurrency(1234.5);
    real.SetDataAsDouble(-0.125);
    for (TMRVVariant *v : {&date, &stamp, &money, &real}) {
        // Read before the first cast, because Cast changes the variant in place and the type would
        // be bftVarchar afterwards.
        const TMRVBaseFieldType type = v->GetDataType();
        TMRVVariant copy;
        copy.Assign(*v, true);
        v->Cast(bftVarchar);
        v->Cast(type);
        EXPECT_EQ(v->Compare(copy, true, false, false), cmprEqual) << int(type);
    }
    FormatSettings = saved;
}

TEST(Cast, NoBufferIsLeftBehind) {
    // Taken before any buffer of this test exists and compared once they are all gone, so a buffer
    // kept by the failed cast would show up as a difference.
    const Int64 before = MemoryManager->GetBytesInUse();
    const char text[] = "12abc";
    EXPECT_EQ(ErrorCodeOf([&] { CastToNewBuffer(text, 6, bftVarchar, bftSignedInt32); }), 30051);
    Integer size = 0;
    void *p = CastToNewBuffer(text, 6, bftVarchar, bftWideVarchar, size);
    // The six bytes, five characters and the closing zero, become six wide characters of two bytes
    // each.
    EXPECT_EQ(size, 12);
    // The new buffer belongs to the caller and goes back to the manager that counts it.
    MemoryManager->FreeMem(p);
    EXPECT_EQ(MemoryManager->GetBytesInUse(), before);
}

TEST(Compare, NullsAndPartialStrings) {
    TMRVVariant null, five;
    five.SetDataAsSignedInt32(5);
    // The first flag decides how nulls are reported. When it is off, a null sorts below a value
    // and two nulls are equal; when it is on, the result tells which side is null.
    EXPECT_EQ(null.Compare(five, false, false, false), cmprLower);
    EXPECT_EQ(null.Compare(five, true, false, false), cmprLeftNull);
    EXPECT_EQ(five.Compare(null, true, false, false), cmprRightNull);
    TMRVVariant other;
    EXPECT_EQ(null.Compare(other, false, false, false), cmprEqual);
    EXPECT_EQ(null.Compare(other, true, false, false), cmprBothNull);

    // The second flag ignores letter case.
    EXPECT_EQ(Text("abc").Compare(Text("ABC"), true, true, false), cmprEqual);
    EXPECT_NE(Text("abc").Compare(Text("ABC"), true, false, false), cmprEqual);
    // A number and a text can be compared directly; here 5 and the text 5 count as equal.
    EXPECT_EQ(five.Compare(Text("5"), true, false, false), cmprEqual);
    // The third flag asks only that the left text begin with the right one: abcdef passes for abc,
    // but ab is too short and comes out lower.
    EXPECT_EQ(Text("abcdef").Compare(Text("abc"), true, false, true), cmprEqual);
    EXPECT_EQ(Text("ab").Compare(Text("abc"), true, false, true), cmprLower);
}

TEST(Compare, TypesWithoutOrder) {
    TMRVVariant a, b;
    a.SetData("x", 1, bftBlob, true);
    b.SetData("x", 1, bftBlob, true);
    // Two BLOBs have no order and fail with a different code from a BLOB against a text, whose
    // message names both types.
    EXPECT_EQ(ErrorCodeOf([&] { a.Compare(b, true, false, false); }), 30047);
    try {
        a.Compare(Text("x"), true, false, false);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 30044);
        EXPECT_NE(e.Message().find("'BLOB' and 'STRING'"), AnsiString::npos);
    }
    const Integer x = 1;
    // The right pointer is null although neither null flag is set; that is reported as an error
    // and not taken for a null value.
    EXPECT_EQ(ErrorCodeOf([&] {
                  CompareValueBuffers(&x, nullptr, bftSignedInt32, bftSignedInt32, false, false, -1, false);
              }),
              30140);
}

TEST(Compare, OrderOfNumbersDatesAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one = 1, inf = std::numeric_limits<double>::infinity();
    const auto cmp = [](const void *a, const void *b, TMRVBaseFieldType t) {
        return CompareValueBuffers(a, b, t, t, false, false, -1, false);
    };
    // Ordinary comparisons with NaN are all false, which would leave a sort without a consistent
    // order. Here NaN stands above everything, infinity included, and equals itself.
    EXPECT_EQ(cmp(&nan, &one, bftDouble), cmprGreater);
    EXPECT_EQ(cmp(&one, &nan, bftDouble), cmprLower);
    EXPECT_EQ(cmp(&nan, &inf, bftDouble), cmprGreater);
    EXPECT_EQ(cmp(&nan, &nan, bftDouble), cmprEqual);
    // Read as a signed number this value would be negative and sort below 1.
    const Cardinal big = 0x80000000u, small = 1;
    EXPECT_EQ(cmp(&big, &small, bftUnsignedInt32), cmprGreater);
    // The days are equal, so the milliseconds decide.
    const TMRVDateTime d1{10, 5}, d2{10, 6};
    EXPECT_EQ(cmp(&d1, &d2, bftDateTime), cmprLower);
    // True is stored as -1, so comparing the raw numbers would put it before false; the order is
    // false first.
    const Smallint t = -1, f = 0;
    EXPECT_EQ(cmp(&f, &t, bftLogical), cmprLower);
    // The form for ordering gives plain -1 and 1. With its null flag set a side may pass a null
    // pointer, and null sorts first.
    EXPECT_EQ(CompareValueBuffersForOrder(nullptr, &one, bftDouble, bftDouble, true, false, -1, false), -1);
    EXPECT_EQ(CompareValueBuffersForOrder(&one, nullptr, bftDouble, bftDouble, false, true, -1, false), 1);
}

TEST(Compare, BytesCompareByteWise) {
    // The zero in second place would end a text comparison with both sides equal; the difference
    // comes only in the third byte.
    const Byte a[4] = {0x01, 0x00, 0x05, 0x00}, b[4] = {0x01, 0x00, 0x06, 0x00};
    EXPECT_EQ(CompareValueBuffersSized(a, 4, b, 4, bftBytes, bftBytes, false, false, -1, false), cmprLower);
    // This form takes one length for both sides, while the sized one takes a length for each and
    // is given -1 in that place.
    EXPECT_EQ(CompareValueBuffers(a, b, bftBytes, bftBytes, false, false, 4, false), cmprLower);
    const Byte c[2] = {'a', 0}, d[2] = {'B', 0};
    // Byte order, not the collation: 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_EQ(CompareValueBuffersSized(c, 2, d, 2, bftBytes, bftBytes, false, false, -1, false), cmprGreater);
}

TEST(Compare, SameTypeComparisonAllocatesNothing) {
    const Int64 before = MemoryManager->GetBytesInUse();
    const char a[] = "alma", b[] = "Alma";
    // Both sides are already bftVarchar, so no cast buffer is needed. The length is -1, so the
    // closing zeros mark the ends.
    EXPECT_EQ(CompareValueBuffers(a, b, bftVarchar, bftVarchar, false, false, -1, true), cmprEqual);
    EXPECT_EQ(MemoryManager->GetBytesInUse(), before);
}

TEST(Like, Patterns) {
    // A percent sign stands for any run of characters, the empty one included, and an underscore
    // for exactly one. The pattern has to cover the whole text, so ab and a lone underscore both
    // fail on abc.
    const struct {
        const char *text, *pattern;
        bool matches;
    } cases[] = {
        {"abc", "a%", true},    {"abc", "a_c", true}, {"abc", "%c", true},      {"abc", "%b%", true},
        {"abc", "%", true},     {"", "%", true},      {"abc", "ab", false},     {"abc", "b%", false},
        {"abc", "abc%%", true}, {"", "%%", true},     {"abc", "a%%c", true},    {"abc", "abcd", false},
        {"abc", "_", false},    {"", "", true},       {"abc", "%a%b%c%", true}, {"aXbXc", "a%b%d", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsStrMatchPattern(c.text, c.pattern, false, '\\', false), c.matches)
            << c.text << " LIKE " << c.pattern;
    // With the escape turned on, the pattern is a, backslash, percent, and matches only a literal
    // percent sign after the a.
    EXPECT_TRUE(IsStrMatchPattern("a%", "a\\%", true, '\\', false));
    EXPECT_FALSE(IsStrMatchPattern("ab", "a\\%", true, '\\', false));
    // An escape as the last character has nothing to escape; such a pattern matches nothing.
    EXPECT_FALSE(IsStrMatchPattern("a", "a\\", true, '\\', false));
    EXPECT_FALSE(IsStrMatchPattern("ab", "%\\", true, '\\', false));
    EXPECT_TRUE(IsStrMatchPattern("ABC", "a%c", false, '\\', true));
    EXPECT_FALSE(IsStrMatchPattern("ABC", "a%c", false, '\\', false));
    // Ignoring case has to work beyond ASCII: U+0151 and U+0150 are the small and capital forms of
    // one letter.
    EXPECT_TRUE(IsWideStrMatchPattern(u"\u0151r\u00FCl", u"\u0150R%", false, u'\\', true));
    EXPECT_FALSE(IsWideStrMatchPattern(u"abc", u"abc_", false, u'\\', false));
}

TEST(Like, PathologicalPatternEnds) {
    // A recursive matcher needs about 5000^5 steps here and would never finish.
    const AnsiString text(5000, 'a');
    // The text has no b, so each way of placing the five a's fails. The leftmost place for each a
    // is as good as a later one, so only the last percent sign needs to be tried again.
    EXPECT_FALSE(IsStrMatchPattern(text, "%a%a%a%a%a%b", false, '\\', false));
    EXPECT_TRUE(IsStrMatchPattern(text, "%a%a%a%a%a%", false, '\\', false));
    // Here the last percent sign must stretch over all the remaining a's to reach the single b at
    // the end.
    EXPECT_TRUE(IsStrMatchPattern(text + "b", "%a%a%a%a%a%b", false, '\\', false));
}
