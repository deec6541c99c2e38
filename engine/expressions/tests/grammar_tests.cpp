// The expression grammar: every error of its table with its line and column, the tree shapes it
// builds, and the entry points' own errors.
#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Testcursor.h"

namespace {

// Message holds the text without its ending; the native error suffix is added from Code when the
// two are compared, so each number is written only once.
struct TErrorCase {
    const char *Text;
    bool Condition; // parsed as a filter condition, else as a value expression
    Integer Code;
    const char *Message;
};

// Returns the message and gives the code through the reference. If the text parses after all, the
// result is "no error" with code 0, so a case that wrongly succeeds fails on both comparisons with
// a readable text.
AnsiString ParseError(const TErrorCase &c, Integer &code) {
    try {
        if (c.Condition) {
            TMRVExpression e;
            // With no cursor there is nothing to bind field names to, so names such as A and B
            // pass and only the grammar can object. The same "A = 1" against a cursor without that
            // field fails with 30115.
            e.ParseForFilter(nullptr, c.Text, false, false);
        } else {
            // The constructor does the parsing; the value is not asked for, so errors that belong
            // to evaluation cannot mix in.
            TParsed parsed(c.Text);
        }
    } catch (const EMRVException &e) {
        code = e.NativeError;
        return e.Message();
    }
    code = 0;
    return "no error";
}

} // namespace

// Lines and columns count from 1 and point at the token that was found: in "(A=1 B)" the B is the
// sixth character, so column 6. Each place in a rule has its own code; for SUM a missing bracket,
// a missing argument and a missing closing bracket give 30074, 30102 and 30075. The texts are
// compared whole, so the wording and the function names shown in them, "unknown" included, are
// fixed as well.
TEST(ExprGrammar, EveryErrorWithLineAndColumn) {
    const TErrorCase cases[] = {
        {"(A=1 B)", true, 30064, "Unexpected token 'B' found at line 1, column 6"},
        {"TRUE = A", true, 30064, "Unexpected token '=' found at line 1, column 6"},
        {"= 1", true, 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
        {"A IS MAYBE", true, 30067,
         "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
        {"A=1 AND =", true, 30069, "Boolean expression expected, but '=' found at line 1, column 9"},
        {"A=1 OR =", true, 30070, "Boolean expression expected, but '=' found at line 1, column 8"},
        {"A LIKE 'x' ESCAPE 'ab'", true, 20294,
         "Invalid escape character length (should be a single character) at line 1, column 19"},
        {"COUNT(* 1)", false, 30073, "Token ')' expected, but '1' found at line 1, column 9"},
        {"SUM 1", false, 30074, "Token '(' expected, but '1' found at line 1, column 5"},
        {"SUM(1 2)", false, 30075, "Token ')' expected, but '2' found at line 1, column 7"},
        {"SUM()", false, 30102, "Argument expected for function 'SUM' at line 1, column 5"},
        {"CAST(1 AS FOO)", false, 30077, "Cannot convert an expression to specified type: 'Unknown'"},
        {"CAST('a' AS VARCHAR(3 4))", false, 30465, "Token ')' expected, but '4' found at line 1, column 23"},
        {"CAST('a' AS VARCHAR x)", false, 30076, "Token ')' expected, but 'x' found at line 1, column 21"},
        {"POS 1", false, 30078, "Token '(' expected, but '1' found at line 1, column 5"},
        {"POS(,'a')", false, 30079, "Argument expected for function 'POS' at line 1, column 5"},
        {"POS('a' 'b')", false, 30080, "Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
        {"POS('a',)", false, 30081, "Argument expected for function 'POS' at line 1, column 9"},
        {"POS('a','b' 'c')", false, 30082, "Token ')' expected, but 'c' found at line 1, column 13"},
        {"EXTRACT YEAR", false, 20277, "Token '(' expected, but 'YEAR' found at line 1, column 9"},
        {"EXTRACT(WEEK FROM D)", false, 20278,
         "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found at line 1, "
         "column 9"},
        {"EXTRACT(DATE FROM D)", false, 20279,
         "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'DATE' found at line 1, "
         "column 9"},
        {"EXTRACT(YEAR OF D)", false, 20280, "Token 'FROM' expected, but 'OF' found at line 1, column 14"},
        {"EXTRACT(YEAR FROM )", false, 20281,
         "Argument expected for function 'EXTRACT (... FROM ...)' at line 1, column 19"},
        {"EXTRACT(YEAR FROM D E)", false, 20282, "Token ')' expected, but 'E' found at line 1, column 21"},
        {"LENGTH 'a'", false, 30083, "Token '(' expected, but 'a' found at line 1, column 8"},
        {"LENGTH('a' 'b')", false, 30084, "Token ')' expected, but 'b' found at line 1, column 12"},
        {"LENGTH()", false, 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
        {"LASTAUTOINC T", false, 30086, "Token '(' expected, but 'T' found at line 1, column 13"},
        {"LASTAUTOINC(T F)", false, 30334, "Token ',' expected, but 'F' found at line 1, column 15"},
        {"LASTAUTOINC(T, F G)", false, 30089, "Token ')' expected, but 'G' found at line 1, column 18"},
        {"ABS 1", false, 20261, "Token '(' expected, but '1' found at line 1, column 5"},
        {"ABS()", false, 20262, "Argument expected for function 'ABS' at line 1, column 5"},
        {"ABS(1 2)", false, 20263, "Token ')' expected, but '2' found at line 1, column 7"},
        {"POWER 1", false, 20264, "Token '(' expected, but '1' found at line 1, column 7"},
        {"POWER(,1)", false, 20265, "Argument expected for function 'POWER' at line 1, column 7"},
        {"POWER(1,2 3)", false, 20266, "Token ')' expected, but '3' found at line 1, column 11"},
        {"POWER(1 2)", false, 20267, "comma (\",\") expected but not found at line 1, column 9"},
        {"POWER(1,)", false, 20268, "Argument expected for function 'POWER' at line 1, column 9"},
        {"ROUND 1", false, 30502, "Token '(' expected, but '1' found at line 1, column 7"},
        {"ROUND()", false, 30503, "Argument expected for function 'ROUND' at line 1, column 7"},
        {"ROUND(1,)", false, 30504, "Argument expected for function 'ROUND' at line 1, column 9"},
        {"ROUND(1,2,X)", false, 30505, "Argument expected for function 'ROUND' at line 1, column 11"},
        {"ROUND(1 2)", false, 30506, "Token ')' expected, but '2' found at line 1, column 9"},
        {"UPPER 'a'", false, 30090, "Token '(' expected, but 'a' found at line 1, column 7"},
        {"UPPER('a' 'b')", false, 30091, "Token ')' expected, but 'b' found at line 1, column 11"},
        {"UPPER()", false, 30092,
         "String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
        {"TOSTRING 1", false, 30093, "Token '(' expected, but '1' found at line 1, column 10"},
        {"TOSTRING()", false, 30094, "Argument expected for function 'unknown' at line 1, column 10"},
        {"TOSTRING(1 'x')", false, 30095, "Token ',' expected, but 'x' found at line 1, column 12"},
        {"TOSTRING(1, 2)", false, 30096,
         "Const DateFormat string expected, but '2' found at line 1, column 13"},
        {"TOSTRING(1, 'x' 3)", false, 30097, "Token ')' expected, but '3' found at line 1, column 17"},
        {"SUBSTRING 'a'", false, 30098, "Token '(' expected, but 'a' found at line 1, column 11"},
        {"SUBSTRING()", false, 30099, "Argument expected for function 'unknown' at line 1, column 11"},
        {"SUBSTRING('a' 1)", false, 30100,
         "Token ',' or 'from' expected, but '1' found at line 1, column 15"},
        {"SUBSTRING('a',)", false, 30101, "Argument expected for function 'unknown' at line 1, column 15"},
        {"SUBSTRING('a',1 2)", false, 30103,
         "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 17"},
        {"SUBSTRING('a',1,2 3)", false, 30104, "Token ')' expected, but '3' found at line 1, column 19"},
        {"TODATE 'a'", false, 30105, "Token '(' expected, but 'a' found at line 1, column 8"},
        {"TODATE('a', 'b' 1)", false, 30106, "Token ')' expected, but '1' found at line 1, column 17"},
        {"TODATE()", false, 30107, "Argument expected for function 'ToDate' at line 1, column 8"},
        {"TODATE('a' 'b')", false, 30108, "Token ',' expected, but 'b' found at line 1, column 12"},
        {"TODATE('a', 1)", false, 30109,
         "Const DateFormat string expected, but '1' found at line 1, column 13"},
        {"(SYSDATE + 1 2)", false, 30501, "Token ')' expected, but '2' found at line 1, column 14"},
        {"COALESCE 1", false, 20275, "Token '(' expected, but '1' found at line 1, column 10"},
        {"COALESCE()", false, 20276, "COALESCE arguments are missing at line 1, column 10"},
        {"CASE END", false, 30467,
         "Input expression for CASE function expected, but 'END' found at line 1, column 6"},
        {"CASE 1 THEN", false, 30468, "Token 'WHEN' expected, but 'THEN' found at line 1, column 8"},
        {"CASE 1 WHEN THEN", false, 30469,
         "When Expression for CASE function expected, but 'THEN' found at line 1, column 13"},
        {"CASE 1 WHEN 1 ELSE", false, 30470, "Token 'THEN' expected, but 'ELSE' found at line 1, column 15"},
        {"CASE 1 WHEN 1 THEN 2 ELSE END", false, 30471,
         "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 27"},
        {"CASE 1 WHEN 1 THEN 2 X", false, 30472, "Token 'END' expected, but 'X' found at line 1, column 22"},
        {"CASE WHEN THEN 1 END", false, 30474,
         "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
        {"CASE WHEN A=1 1 END", false, 30475, "Token 'THEN' expected, but '1' found at line 1, column 15"},
        {"CASE WHEN A=1 THEN END", false, 30476,
         "When Expression for CASE function expected, but 'END' found at line 1, column 20"},
        {"CASE WHEN A=1 THEN 1 ELSE END", false, 30477,
         "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 27"},
        {"CASE WHEN A=1 THEN 1 X", false, 30478, "Token 'END' expected, but 'X' found at line 1, column 22"},
        {"DATE 5", false, 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
        {"DATE '2014'", false, 20284, "Token 'YYYY-MM-DD' expected, but '2014' found at line 1, column 6"},
        {"TIME 5", false, 20285, "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 6"},
        {"TIME 'x'", false, 20286, "Token 'HH:MM:SS' expected, but 'x' found at line 1, column 6"},
        {"TIMESTAMP 5", false, 20287,
         "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 11"},
        {"TIMESTAMP 'x'", false, 20288, "Token 'YYYY-MM-DD' expected, but 'x' found at line 1, column 11"},
        {"MIMETOBIN 'a'", false, 30479, "Token '(' expected, but 'a' found at line 1, column 11"},
        {"MIMETOBIN(1)", false, 30480,
         "String argument expected for function 'MimeToBin()', but '1' found at line 1, column 11"},
        {"MIMETOBIN('a' 'b')", false, 30481, "Token ')' expected, but 'b' found at line 1, column 15"},
    };
    for (const TErrorCase &c : cases) {
        // Adds the case's text to a failure report, since the loop's lines are the same for all
        // cases.
        SCOPED_TRACE(c.Text);
        Integer code = 0;
        AnsiString message = ParseError(c, code);
        EXPECT_EQ(code, c.Code);
        // The number is checked twice, as the exception's own field above and as the ending of its
        // message here, so the two cannot drift apart.
        EXPECT_EQ(message, AnsiString(c.Message) + " - Native error: " + std::to_string(c.Code));
    }
}

TEST(ExprGrammar, EntryPointErrors) {
    TMRVExpression e;
    try {
        // A separator, blanks and a comment contain no command, which is reported as a blank
        // command and not as a missing expression.
        e.ParseForFilter(nullptr, " ;  -- nothing", false, false);
        FAIL();
    } catch (const EMRVException &ex) {
        EXPECT_EQ(ex.Message(), "Blank SQL command - Native error: 30119");
    }
    TMRVLexer lexer("a");
    lexer.GetNextCommand();
    // The text has a single token at position 0, so position 1 is already past the end. Each entry
    // point called in this state must report its own code for finding nothing to parse.
    lexer.SetCurrentTokenNo(1);
    // Runs a piece of code and returns its native error, or 0 if nothing was thrown. Other
    // exception types pass through.
    auto codeOf = [&](auto &&f) {
        try {
            f();
        } catch (const EMRVException &ex) {
            return ex.NativeError;
        }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { e.ParseForBooleanExpression(nullptr, &lexer); }), 30118);
    EXPECT_EQ(codeOf([&] { e.ParseForValueExpression(nullptr, &lexer); }), 30136);
    EXPECT_EQ(codeOf([&] { e.ParseForRowSubqueryExpression(nullptr, &lexer, "DB"); }), 30497);
    lexer.SetCurrentTokenNo(0);
    e.Lexer = &lexer;
    // GetNextToken moves forward first. From position 0 it steps past the only token, which gives
    // the error for a missing token.
    EXPECT_EQ(codeOf([&] { e.GetNextToken(0, true); }), 30063);
    lexer.SetCurrentTokenNo(-1);
    // From position -1 the step lands on the token "a". It exists but is not an integer, so this
    // time the error is the one for an unexpected token.
    EXPECT_EQ(codeOf([&] { e.GetNextToken(TokenTypeBit(tktInt), true); }), 30064);
    // An expression that was never parsed has no tree to evaluate; GetResult answers with an
    // engine error instead of following an empty root.
    EXPECT_EQ(codeOf([&] {
                  TMRVExpression empty;
                  empty.GetResult();
              }),
              30110);
    // Field information exists only for an expression that is a field. "1 + 2" parses without
    // trouble, so the error comes from the question, not from the text.
    EXPECT_EQ(codeOf([&] {
                  TParsed p("1 + 2");
                  AnsiString t, f;
                  p.E.GetFieldInfo(t, f);
              }),
              30198);
}

TEST(ExprGrammar, TreeShapes) {
    {
        TParsed p("A OR B OR C", true);
        // A plain pointer into a tree that p.E owns; it is valid only as long as p is in scope.
        auto *root = p.E.Root.get();
        ASSERT_EQ(root->Operator, doOR);
        // Three children under one node, not a pair nested in a pair. A chain therefore adds no
        // depth however long it grows, which the test of 100,000 terms further down relies on.
        EXPECT_EQ(root->ChildCount(), 3u); // one node for the chain, as AND
    }
    {
        TParsed p("A AND B AND C", true);
        ASSERT_EQ(p.E.Root->Operator, doAND);
        EXPECT_EQ(p.E.Root->ChildCount(), 3u);
    }
    {
        TParsed p("[SELECT] = T.NAME", true);
        auto *left = dynamic_cast<TMRVExprNodeField *>(p.E.Root->Child(0));
        auto *right = dynamic_cast<TMRVExprNodeField *>(p.E.Root->Child(1));
        // Both casts have to succeed before the names are read. The brackets let a reserved word
        // such as SELECT serve as a field name, and they are not part of the stored name.
        ASSERT_TRUE(left && right);
        EXPECT_EQ(left->FieldName, "SELECT");
        EXPECT_EQ(right->TableName, "T");
        EXPECT_EQ(right->FieldName, "NAME");
    }
    {
        // A prefix LIKE becomes a partial equality; other patterns stay LIKE.
        TParsed a("NAME LIKE 'Sm%'", true);
        EXPECT_NE(dynamic_cast<TMRVExprNodeComparison *>(a.E.Root.get()), nullptr);
        // Partial is what keeps the prefix meaning after the rewrite; without it the node would
        // demand that the whole text equal 'Sm'.
        EXPECT_TRUE(a.E.Root->Partial);
        TParsed b("NAME LIKE 'S_m%'", true);
        // The underscore stands for a single character, which a prefix comparison cannot express,
        // so this pattern has to stay a LIKE.
        EXPECT_EQ(b.E.Root->Operator, doLIKE);
        TParsed c("NAME LIKE 'Sm%' ESCAPE '!'", true);
        // An ESCAPE clause keeps the LIKE even though the escape character does not occur in this
        // pattern.
        EXPECT_EQ(c.E.Root->Operator, doLIKE);
    }
    {
        TParsed p("A IS NOT UNKNOWN", true);
        // Unknown is the null of a condition, so the test for "not unknown" uses the same node as
        // IS NOT NULL.
        EXPECT_EQ(p.E.Root->Operator, doISNOTNULL);
    }
}

// A failure here shows up as a test that does not finish. An opening bracket may start a condition
// or a value, so trying two rules at each of 60 levels without remembering the outcome would take
// about 2^60 attempts.
TEST(ExprGrammar, NestingIsLinearAndBounded) {
    auto repeat = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    // Ordered choice re-tries rules at one position; these would take exponential time without the
    // parser's memo.
    TParsed values(repeat("(", 60) + "'x'" + repeat(")", 60));
    EXPECT_EQ(values.Value()->GetDataAsString(), "x");
    TParsed conditions(repeat("(", 60) + "1 = 1" + repeat(")", 60), true);
    EXPECT_TRUE(conditions.E.GetResult());
    TParsed cases(repeat("CASE WHEN ", 25) + "1 = 1" + repeat(" THEN 1 END = 1", 25), true);
    // Each layer turns the condition inside it into CASE WHEN ... THEN 1 END = 1, which is again a
    // condition. The innermost 1 = 1 holds, so every layer yields 1 and compares equal to 1, up to
    // the outermost.
    EXPECT_TRUE(cases.E.GetResult());
}

// Texts of any length or nesting are answered or refused with an engine error, never with a stack
// overflow (the sanitizer build runs these too).
TEST(ExprGrammar, LongAndDeepTextsAreAnsweredOrRefused) {
    // Joins n terms: the first, then n - 1 copies of the next, which carries its own operator. For
    // n = 1 only the first term is returned.
    auto chain = [](const std::string &first, const std::string &next, int n) {
        std::string r = first;
        for (int i = 1; i < n; ++i)
            r += next;
        return r;
    };
    // Only constructs the parsed expression, so a code returned here was raised while parsing,
    // before any evaluation. Zero means the text was accepted.
    auto refusal = [](const std::string &text, bool condition) -> Integer {
        try {
            TParsed p(text, condition);
            return 0;
        } catch (const EMRVException &e) {
            return e.NativeError;
        }
    };
    // 100,000 OR terms and 100,000 AND terms: one node each, answered.
    TParsed ors(chain("1 = 2", " OR 1 = 2", 99999) + " OR 1 = 1", true);
    // Just the last of the 100,000 terms is true, so the answer comes out right only if evaluation
    // gets through the whole chain.
    EXPECT_TRUE(ors.E.GetResult());
    TParsed ands(chain("1 = 1", " AND 1 = 1", 100000), true);
    // All terms are true, so here too no term can decide the answer early.
    EXPECT_TRUE(ands.E.GetResult());
    // 100,000 factors make a tree that deep: refused, and says why.
    EXPECT_EQ(refusal(chain("1", " * 1", 100000), false), 30515);
    // The long product sits inside the last of eleven AND terms. The root has few children and
    // looks shallow, so the depth has to be measured down every branch and not just at the top.
    EXPECT_EQ(refusal(chain("1 = 1", " AND 1 = 1", 10) + " AND " + chain("1", " * 1", 5000) + " = 1", true),
              30515);
    // 10,000 nested parentheses: refused while parsing.
    EXPECT_EQ(refusal(std::string(10000, '(') + "1 = 1" + std::string(10000, ')'), true), 30515);
    TMRVExpression e;
    try {
        // The same nesting through the filter entry point, which must be guarded as well. 5,000
        // levels are refused here, where the test above accepts 60.
        e.ParseForFilter(nullptr, std::string(5000, '(') + "A = 1" + std::string(5000, ')'), false, false);
        // Records the failure and goes on; nothing was thrown at this point, so the handler below
        // is not entered.
        ADD_FAILURE() << "deep nesting accepted";
    } catch (const EMRVException &x) {
        // Looks for part of the message only, so the rest of its wording may change without
        // breaking this test.
        EXPECT_NE(x.Message().find("too deeply nested"), AnsiString::npos) << x.Message();
    }
    // Just under the tree limit still works.
    TParsed deep(chain("1", " * 1", 900), false);
    // The product is evaluated as well as parsed, because evaluation has to cope with a tree that
    // the parser let through. The depth limit must therefore stay above what 900 factors need and
    // below what 5,000 do.
    EXPECT_EQ(deep.Value()->GetDataAsExtended(), 1.0);
}
