// Evaluation of value expressions and conditions without a table: arithmetic, math and ROUND,
// string functions, three-valued logic, IN/BETWEEN/LIKE, CAST, CASE, COALESCE, EXTRACT, ROWNUM.
#include <gtest/gtest.h>

#include "Cp1250.h"
#include "Datetime.h"
#include "Mrvexcept.h"
#include "Testcursor.h"

namespace {

// Returns the result's text by value, so nothing of the parsed expression has to outlive the call.
// A null comes back as "<null>", which keeps it apart from an empty string in the comparisons
// below.
AnsiString Text(const char *expr) {
    TParsed p(expr);
    TMRVVariant *v = p.Value();
    return v->GetIsNull() ? AnsiString("<null>") : v->GetDataAsString();
}

// "true", "false" or "null" for a condition evaluated with nulls kept.
AnsiString Truth(const char *condition) {
    // The second argument makes TParsed read the text as a condition; without it the same text
    // would be parsed as a value expression.
    TParsed p(condition, true);
    TMRVVariant *v = p.E.GetValue(true);
    return v->GetIsNull() ? "null" : v->GetDataAsBoolean() ? "true" : "false";
}

// Parsing and evaluation both run inside the try, so a code can come from either stage and a test
// using this does not pin down which. Zero means neither raised an engine error; an exception of
// another type is not caught here and reaches the caller.
Integer CodeOf(const char *expr) {
    try {
        TParsed p(expr);
        p.Value();
    } catch (const EMRVException &e) {
        return e.NativeError;
    }
    return 0;
}

} // namespace

// Each row fixes both the value and its type. Integer operands stay integer and work from the
// left: 2 * 3 / 4 is 6 / 4, so 1, where 2 * (3 / 4) would give 0. ROUND without a digit count
// sends halves to the even neighbour (2.5 to 2, 3.5 to 4) as a 32-bit integer; with a count it
// gives a double. 2.675 has no exact binary form, yet HALFUP must still treat it as a tie and give
// 2.68.
TEST(ExprEvaluation, ArithmeticAndNumberTypes) {
    const double null = -1e300; // stands for a null result
    struct {
        const char *Expr;
        double Value;
        TMRVBaseFieldType Type;
    } cases[] = {
        {"1 - 2 - 3", -4, bftSignedInt32},
        {"2 * 3 / 4", 1, bftSignedInt32},
        {"7 / 2", 3, bftSignedInt32},
        {"7.0 / 2", 3.5, bftDouble},
        {"-(2 + 3) * 2", -10, bftSignedInt32},
        {"ROUND(2.5)", 2, bftSignedInt32},
        {"ROUND(3.5)", 4, bftSignedInt32},
        {"ROUND(2.5, 0)", 2, bftDouble},
        {"ROUND(2.675, 2, HALFUP)", 2.68, bftDouble},
        {"ROUND(2.675, 2, HALFDOWN)", 2.67, bftDouble},
        {"ROUND(-2.5, 0, RNDUP)", -3, bftDouble},
        {"CEIL(-1.5)", -1, bftSignedInt32},
        {"FLOOR(-1.5)", -2, bftSignedInt32},
        {"SIGN(-0.1)", -1, bftSignedInt32},
        {"ABS(-7)", 7, bftSignedInt32},
        {"SQR(3)", 9, bftSignedInt32},
        {"POWER(2, 10)", 1024, bftDouble},
        {"SQRT(NULL)", null, bftDouble},
        {"SQR(NULL)", null, bftSignedInt32},
        {"2147483646", 2147483646, bftSignedInt32},
        {"2147483647", 2147483647, bftSignedInt64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expr);
        TParsed p(c.Expr);
        TMRVVariant *v = p.Value();
        // A null result is swapped for the marker, so a row passes only if the result is null
        // exactly where the table says so. The type is checked for nulls too: SQR(NULL) is still a
        // 32-bit integer.
        EXPECT_DOUBLE_EQ(v->GetIsNull() ? null : v->GetDataAsDouble(), c.Value);
        EXPECT_EQ(v->GetDataType(), c.Type);
    }
}

// The digits of 2^63 exceed the largest LARGEINT, but after a minus they are the smallest one.
TEST(ExprEvaluation, SmallestLargeintLiteral) {
    // The same value bare, in parentheses and with leading zeros. The zeros make the text longer
    // without making the number larger, so the range cannot be judged by counting digits.
    for (const char *expr : {"-9223372036854775808", "(-9223372036854775808)", "-009223372036854775808"}) {
        SCOPED_TRACE(expr);
        TParsed p(expr);
        TMRVVariant *v = p.Value();
        EXPECT_EQ(v->GetDataType(), bftSignedInt64);
        EXPECT_EQ(v->GetDataAsSignedInt64(), INT64_MIN);
    }
    // Compared as text because a double cannot tell these neighbours apart: just below 2^63
    // adjacent doubles are 1024 apart, so both numbers would round to the same one.
    EXPECT_EQ(Text("-9223372036854775808 + 1"), "-9223372036854775807");
    EXPECT_EQ(Text("-9223372036854775807 - 1"), "-9223372036854775808");
    // Digits beyond the largest LARGEINT are a floating number, compared by value.
    for (const char *expr : {"9223372036854775808", "1 - 9223372036854775808"}) {
        TParsed p(expr);
        // In "1 - 9223372036854775808" the minus is a subtraction, not a sign, so the literal
        // stands alone and does not become the smallest LARGEINT.
        EXPECT_EQ(p.Value()->GetDataType(), bftExtended) << expr;
    }
    // The two sides differ by one. Compared as doubles both would be 2^63, turning this answer to
    // false and the next one to true.
    EXPECT_EQ(Truth("9223372036854775807 < 9223372036854775808"), "true");
    EXPECT_EQ(Truth("9223372036854775807 = 9223372036854775808"), "false");
}

// Past either end of LARGEINT a literal stays past it, also after a minus, through CAST and arithmetic.
TEST(ExprEvaluation, LiteralsBeyondLargeintStayBeyondIt) {
    // The first four all round to exactly -2^63 as doubles, so they catch a loss of precision. The
    // last is -2^64, whose low 64 bits are all zero, so it catches wraparound instead.
    for (const char *below : {"-9223372036854775809", "-9223372036854775810", "-9223372036854775900",
                              "-9223372036854776000", "(-9223372036854775809)", "-9223372036854775809 + 0",
                              "0 - 9223372036854775809", "-18446744073709551616"}) {
        SCOPED_TRACE(below);
        EXPECT_EQ(Truth((std::string(below) + " < -9223372036854775808").c_str()), "true");
        EXPECT_EQ(Truth((std::string(below) + " = -9223372036854775808").c_str()), "false");
        // CAST has to refuse the value with an error; clamping it to the smallest LARGEINT or
        // wrapping it would return 0 from CodeOf.
        EXPECT_EQ(CodeOf(("CAST(" + std::string(below) + " AS LARGEINT)").c_str()), 30051);
    }
    // The last value is 2^64 - 1. Its 64 bits read as a signed number are -1, which would make the
    // comparison below false.
    for (const char *above : {"9223372036854775808", "9223372036854775809", "18446744073709551615"}) {
        SCOPED_TRACE(above);
        EXPECT_EQ(Truth((std::string(above) + " > 9223372036854775807").c_str()), "true");
        EXPECT_EQ(CodeOf(("CAST(" + std::string(above) + " AS LARGEINT)").c_str()), 30051);
    }
    // The end of the range itself still converts, so the range check must not refuse its own
    // limit.
    EXPECT_EQ(Text("CAST(-9223372036854775808 AS LARGEINT)"), "-9223372036854775808");
}

// Failures inside the math functions surface as the runtime library's own exception classes, while
// an integer division by zero and arithmetic on a string are engine errors with a native code.
// Callers therefore have to expect both kinds.
TEST(ExprEvaluation, FloatingPointFailuresRaisePlatformErrors) {
    EXPECT_THROW(TParsed("LOG(0)").Value(), EZeroDivide);
    EXPECT_THROW(TParsed("SQRT(-1)").Value(), EInvalidOp);
    EXPECT_THROW(TParsed("ACOS(2)").Value(), EInvalidOp);
    EXPECT_THROW(TParsed("EXP(1000)").Value(), EOverflow);
    // CEIL answers with a 32-bit integer, and 1e12 does not fit in one, so it raises instead of
    // cutting the value down.
    EXPECT_THROW(TParsed("CEIL(1e12)").Value(), EIntOverflow);
    EXPECT_EQ(CodeOf("7 / 0"), 30128);
    EXPECT_EQ(CodeOf("CAST('a' AS VARCHAR) * 2"), 30126);
}

TEST(ExprEvaluation, ExtremeArgumentsAnswerOrRaiseAtOnce) {
    // Rounding to 2147483648 places left of the point leaves 0. The count is the smallest 32-bit
    // integer, whose negation does not fit in 32 bits, and a loop over its size would take two
    // billion steps.
    EXPECT_EQ(TParsed("ROUND(2.5, -2147483648)").Value()->GetDataAsExtended(), 0.0);
    EXPECT_EQ(TParsed("ROUND(1.5, 2147483647)").Value()->GetDataAsExtended(), 1.5);
    // Taken as day counts these lie thousands of years outside the years 1 to 9999 that a
    // TDateTime covers, so formatting has to stop with a conversion error.
    for (const char *date : {"TOSTRING(-10000000, 'DD MON YYYY')", "TOSTRING(1e9, 'MONTH DAY')"})
        EXPECT_THROW(TParsed(date).Value(), EConvertError) << date;
}

// Positions count from 1, and 0 means not found. A start of 0 is taken as the first character
// without shortening the count, so FROM 0 FOR 2 gives 'ab'. Nulls differ by function: LENGTH makes
// 0 of one, UPPER passes it on, and || treats it as no text.
TEST(ExprEvaluation, StringFunctions) {
    struct {
        const char *Expr;
        const char *Value;
    } cases[] = {
        {"SUBSTRING('abcdef' FROM 3)", "cdef"},
        {"SUBSTRING('abcdef', 2, 3)", "bcd"},
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
        {"POS('c', 'abcdef')", "3"},
        {"POSITION('x' IN 'abc')", "0"},
        {"LENGTH(NULL)", "0"},
        {"LENGTH('abc')", "3"},
        {"UPPER(NULL)", "<null>"},
        {"LOWER('ABC')", "abc"},
        {"TRIM('  a b  ')", "a b"},
        {"LTRIM('  a ')", "a "},
        {"RTRIM('  a ')", "  a"},
        {"'a' || 'b'", "ab"},
        {"'a' + 'b' || 'c'", "abc"},
        {"'x' || CAST(NULL AS VARCHAR)", "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expr);
        EXPECT_EQ(Text(c.Expr), c.Value);
    }
    TParsed upper("UPPER('árvíz')"_a);
    // The accented letters must change case as well; a mapping limited to A to Z would leave Á and
    // Í in lower case.
    EXPECT_EQ(upper.Value()->GetDataAsString(), "ÁRVÍZ"_a);
    // A null start position is an error, unlike a null text argument, which UPPER answers with
    // null.
    EXPECT_EQ(CodeOf("SUBSTRING('abc' FROM NULL)"), 30016);
}

// MIMETOBIN gives exactly the decoded bytes as a BLOB value: no terminator is added, and zero bytes
// inside stay.
TEST(ExprEvaluation, MimeToBinGivesTheDecodedBytesAsABlob) {
    const struct {
        const char *Expr;
        // Held as std::string with explicit lengths, since building one from a plain literal stops
        // at the first zero byte: "a\0b" would become just "a".
        std::string Bytes;
    } cases[] = {
        {"MIMETOBIN('SGVs\r\nbG8=')", "Hello"},
        {"MIMETOBIN('YWJj')", "abc"},
        {"MIMETOBIN('AA==')", std::string(1, '\0')},
        {"MIMETOBIN('YQBi')", std::string("a\0b", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expr);
        TParsed p(c.Expr);
        // Asked before Value(), so the expression must know its type without having been
        // evaluated.
        EXPECT_EQ(p.E.GetDataType(), aftBlob);
        TMRVVariant *v = p.Value();
        // An assertion, not an expectation: with a null value the test must stop before the data
        // pointer is read.
        ASSERT_FALSE(v->GetIsNull());
        EXPECT_EQ(v->GetDataType(), bftBlob);
        EXPECT_EQ(
            std::string(static_cast<const char *>(v->GetData()), static_cast<std::size_t>(v->GetDataSize())),
            c.Bytes);
    }
    EXPECT_EQ(Text("MIMETOBIN('')"), "<null>");
}

// Several answers differ from standard SQL and must stay as they are: 'y' IN ('x', NULL) and 5 <>
// NULL are false instead of unknown, NULL LIKE '%' is true, and IN and BETWEEN compare texts
// without regard to case. Elsewhere unknown carries on: 1 BETWEEN 1 AND NULL is unknown, and NOT
// leaves it so.
TEST(ExprEvaluation, ThreeValuedLogicAndPredicates) {
    struct {
        const char *Condition;
        const char *Truth;
    } cases[] = {
        {"TRUE AND NULL", "null"},
        {"FALSE AND NULL", "false"},
        {"TRUE OR NULL", "true"},
        {"FALSE OR NULL", "null"},
        {"NOT (1 BETWEEN 1 AND NULL)", "null"},
        {"'abc' IN ('ABC')", "true"},
        {"'y' IN ('x', NULL)", "false"},
        {"NULL IN (1, 2)", "null"},
        {"3 NOT IN (1, 2)", "true"},
        {"'b' BETWEEN 'A' AND 'C'", "true"},
        {"5 NOT BETWEEN 1 AND 3", "true"},
        {"NULL LIKE '%'", "true"},
        {"'abc' LIKE 'a_c'", "true"},
        {"'abc' LIKE '%b%'", "true"},
        {"'abc' NOT LIKE 'b%'", "true"},
        {"'a%' LIKE 'a!%' ESCAPE '!'", "true"},
        {"'ab' LIKE 'a!%' ESCAPE '!'", "false"},
        {"NULL IS NULL", "true"},
        {"1 IS NOT NULL", "true"},
        {"(1 = 1) IS FALSE", "false"},
        {"1 < 2 AND 2 <= 2 AND 3 > 2 AND 3 >= 3 AND 1 <> 2", "true"},
        {"5 <> NULL", "false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Condition);
        EXPECT_EQ(Truth(c.Condition), c.Truth);
    }
    // GetValue(false) and GetResult turn unknown into false.
    TParsed p("NULL IN (1, 2)", true);
    EXPECT_FALSE(p.E.GetResult());
    // LIKE on two numbers is refused. Truth has no catch, so the exception reaches this check.
    EXPECT_THROW(Truth("5 LIKE 5"), EMRVException);
}

TEST(ExprEvaluation, CastCaseCoalesce) {
    {
        TParsed p("CAST(12 AS VARCHAR)");
        // No length is given, so the size comes from the source type: 11 characters hold the
        // longest 32-bit integer, -2147483648.
        EXPECT_EQ(p.E.GetDataSize(), 11);
        EXPECT_EQ(p.Value()->GetDataAsString(), "12");
    }
    EXPECT_EQ(Text("CAST('abcdef' AS VARCHAR(3))"), "abc");
    EXPECT_EQ(Text("CAST('42' AS INTEGER) + 1"), "43");
    EXPECT_EQ(Text("CAST(NULL AS INTEGER)"), "<null>");
    EXPECT_EQ(Text("CASE 'a' WHEN 'A' THEN 1 END"), "1");
    // The simple CASE matches a null against a null, which an ordinary SQL equality would not do.
    // With no match and no ELSE the result is null, as the next line shows.
    EXPECT_EQ(Text("CASE NULL WHEN NULL THEN 1 ELSE 2 END"), "1");
    EXPECT_EQ(Text("CASE 3 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END"), "<null>");
    EXPECT_EQ(Text("CASE 3 WHEN 1 THEN 'x' ELSE 'z' END"), "z");
    // A WHEN that is unknown is not true: evaluation goes on to the next WHEN.
    EXPECT_EQ(Text("CASE WHEN NULL IN (1) THEN 1 WHEN 1 = 1 THEN 2 END"), "2");
    EXPECT_EQ(Text("COALESCE(NULL, NULL, 3)"), "3");
    EXPECT_EQ(Text("COALESCE(NULL)"), "<null>");
    {
        // Asked for its size, a concatenation casts its non-string operands to its own type.
        TParsed p("'ab' || 12");
        EXPECT_EQ(p.E.GetDataSize(), 2 + 11);
        // The cast node is looked for after GetDataSize and before Value, because it is the size
        // request that puts it into the tree.
        EXPECT_NE(dynamic_cast<TMRVExprNodeCast *>(p.E.Root->Child(1)), nullptr);
        EXPECT_EQ(p.Value()->GetDataAsString(), "ab12");
    }
    {
        TParsed p("CASE 1 WHEN 1 THEN 'abc' ELSE 12345 END");
        EXPECT_EQ(p.E.GetDataType(), aftString);
        // The size has to hold either branch, and 'abc' alone would need only 3.
        EXPECT_EQ(p.E.GetDataSize(), 11); // the integer ELSE is cast to a string of 11
    }
}

TEST(ExprEvaluation, DatesAndSystemValues) {
    {
        TParsed p("EXTRACT(YEAR FROM DATE '2014-01-15')");
        EXPECT_EQ(p.Value()->GetDataAsString(), "2014");
        EXPECT_EQ(p.E.GetDataType(), aftWord);
    }
    EXPECT_EQ(Text("EXTRACT(MONTH FROM DATE '2014-01-15')"), "1");
    EXPECT_EQ(Text("EXTRACT(HOUR FROM TIMESTAMP '2014-01-15 13:45:10')"), "13");
    EXPECT_EQ(Text("EXTRACT(SECOND FROM TIME '13:45:10')"), "10");
    EXPECT_EQ(Text("EXTRACT(DAY FROM NULL)"), "<null>");
    EXPECT_EQ(Text("TOSTRING(DATE '2014-01-15', 'YYYY.MM.DD')"), "2014.01.15");
    {
        TParsed p("TODATE('15.01.2014', 'DD.MM.YYYY')");
        EXPECT_EQ(p.Value()->GetDataType(), bftDate);
        EXPECT_EQ(p.Value()->GetDataAsTDate(), EncodeDate(2014, 1, 15));
    }
    {
        TParsed p("ROWNUM");
        // Reading is not repeatable here: each evaluation of ROWNUM moves the counter on, so an
        // extra Value() call would shift the numbers that follow.
        EXPECT_EQ(p.Value()->GetDataAsSignedInt32(), 1);
        EXPECT_EQ(p.Value()->GetDataAsSignedInt32(), 2);
        EXPECT_EQ(p.Value()->GetDataAsSignedInt32(), 3);
    }
    {
        TParsed p("CURRENT_DATE");
        // Only the types are checked, since the value depends on the day the test runs.
        EXPECT_EQ(p.Value()->GetDataType(), bftDate);
        EXPECT_EQ(p.E.GetDataType(), aftDate);
    }
}
