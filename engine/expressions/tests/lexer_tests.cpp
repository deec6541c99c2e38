// The SQL lexer: token kinds, commands, line and column, errors and parameters.
#include <gtest/gtest.h>

#include "Mrvexcept.h"
#include "Mrvlexer.h"

namespace {

// One expected token. Text is compared with the token's text after the lexer has stripped quotes
// and brackets, so 'It''s' is expected as It's.
struct TTok {
    TTokenType Type;
    const char *Text;
};

// Checks one command token by token. The ASSERT on the count leaves only this helper, which keeps
// the loop from indexing past cmd.Tokens; the calling test carries on with its next statement.
void ExpectTokens(const TMRVLexer &lexer, int command, const std::vector<TTok> &expected) {
    const TSQLCommand &cmd = lexer.Commands[static_cast<std::size_t>(command)];
    ASSERT_EQ(cmd.TokenCount, static_cast<Integer>(expected.size())) << lexer.Test();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cmd.Tokens[i].TokenType, expected[i].Type) << "token " << i << " " << cmd.Tokens[i].Text;
        EXPECT_EQ(cmd.Tokens[i].Text, expected[i].Text) << "token " << i;
    }
}

// The lexer does all its work in the constructor, so building one is enough to raise an error.
// Only EMRVException is turned into text; another exception type escapes and fails the test.
AnsiString ErrorOf(const AnsiString &text, const TMRVSQLParams *params = nullptr) {
    try {
        TMRVLexer lexer(text, params);
    } catch (const EMRVException &e) {
        return e.Message();
    }
    return "no error";
}

} // namespace

TEST(ExprLexer, CommandsAndTokenKinds) {
    TMRVLexer lexer("SELECT t.5, 'It''s', [a]]b], 1e+5, 2.5E-3, a<>b, a!=b, a/*c*/b; ;x");
    // The piece between the two semicolons holds only a blank and makes no command, so x is
    // command 1 and not 2.
    ASSERT_EQ(lexer.CommandCount, 2);
    ExpectTokens(lexer, 0,
                 {{tktReservedWord, "SELECT"},
                  {tktString, "t"},
                  {tktFloat, ".5"},
                  {tktComma, ","},
                  {tktQuotedString, "It's"},
                  {tktComma, ","},
                  {tktBracketedString, "a]b"},
                  {tktComma, ","},
                  {tktFloat, "1e+5"},
                  {tktComma, ","},
                  {tktFloat, "2.5E-3"},
                  {tktComma, ","},
                  {tktString, "a"},
                  {tktString, "<>"},
                  {tktString, "b"},
                  {tktComma, ","},
                  {tktString, "a!"},
                  {tktString, "="},
                  {tktString, "b"},
                  {tktComma, ","},
                  {tktString, "ab"}});
    EXPECT_EQ(lexer.Commands[0].Tokens[0].ReservedWord, rwSELECT);
    // A plain name has rwNone, so callers can test ReservedWord without looking at the token type
    // first.
    EXPECT_EQ(lexer.Commands[0].Tokens[1].ReservedWord, rwNone);
    ExpectTokens(lexer, 1, {{tktString, "x"}});
}

TEST(ExprLexer, MoreTokenRules) {
    struct TCase {
        const char *Text;
        // The cases pair up with each other: a sign is a token of its own in "1+5 -5", though it
        // belongs to the exponent in 1e+5; the point in x.y is tktDot because no digit follows; a
        // comment with blanks around it leaves a and b apart; a quoted or bracketed select is not
        // a reserved word.
        std::vector<TTok> Tokens;
    } cases[] = {
        {"absolute", {{tktString, "absolute"}}},
        {"`select` [select] select",
         {{tktString, "select"}, {tktBracketedString, "select"}, {tktReservedWord, "select"}}},
        {"1+5 -5", {{tktInt, "1"}, {tktString, "+"}, {tktInt, "5"}, {tktString, "-"}, {tktInt, "5"}}},
        {"x.y .5", {{tktString, "x"}, {tktDot, "."}, {tktString, "y"}, {tktFloat, ".5"}}},
        {"a<=b a>=b a||b",
         {{tktString, "a"},
          {tktString, "<="},
          {tktString, "b"},
          {tktString, "a"},
          {tktString, ">="},
          {tktString, "b"},
          {tktString, "a"},
          {tktString, "||"},
          {tktString, "b"}}},
        {"a-b a--b\n c",
         {{tktString, "a"}, {tktString, "-"}, {tktString, "b"}, {tktString, "a"}, {tktString, "c"}}},
        {"a /*c*/ b", {{tktString, "a"}, {tktString, "b"}}},
        {"\"say \"\"hi\"\"\" f(x)",
         {{tktQuotedString, "say \"hi\""},
          {tktString, "f"},
          {tktLeftParenthesis, "("},
          {tktString, "x"},
          {tktRightParenthesis, ")"}}},
        {"`a\\`b` `c``d`", {{tktString, "a"}, {tktString, "b`"}, {tktString, "c`d"}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        TMRVLexer lexer(c.Text);
        ASSERT_EQ(lexer.CommandCount, 1);
        ExpectTokens(lexer, 0, c.Tokens);
    }
}

TEST(ExprLexer, EmptyCommandsAreNotKept) {
    EXPECT_EQ(TMRVLexer("").CommandCount, 0);
    // Comments count as nothing, so both semicolons here end pieces that have no tokens.
    EXPECT_EQ(TMRVLexer("  -- only a comment\n ; /* x */ ;").CommandCount, 0);
    EXPECT_EQ(TMRVLexer("a;;b;").CommandCount, 2);
}

TEST(ExprLexer, LineAndColumn) {
    TMRVLexer lexer("x;\ny\r\n\t'z'");
    ASSERT_EQ(lexer.CommandCount, 2);
    const TToken &y = lexer.Commands[1].Tokens[0];
    EXPECT_EQ(y.Line, 2);
    EXPECT_EQ(y.Column, 1);
    const TToken &z = lexer.Commands[1].Tokens[1];
    EXPECT_EQ(z.Line, 3);
    EXPECT_EQ(z.Column, 2); // tab counts one column, CR none
}

TEST(ExprLexer, ErrorTexts) {
    // The position is that of the second '(', not of the end of the text where the lack is
    // noticed.
    EXPECT_EQ(ErrorOf("((a)"), "Missing symbol ')' at line 1, column 2 - Native error: 30059");
    EXPECT_EQ(ErrorOf("a)"), "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060");
    // An unterminated string is reported where its opening quote stands.
    EXPECT_EQ(ErrorOf("'abc"), "Unterminated string at line 1, column 1 - Native error: 30061");
    EXPECT_EQ(ErrorOf("1a"), "Invalid numeric symbol 'a' at line 1, column 2 - Native error: 30062");
    EXPECT_EQ(ErrorOf(":p"), "Value for parameter 'p' not found - Native error: 30358");
    // A '?' has no name of its own, so the message uses the generated one, Param1 for the first.
    EXPECT_EQ(ErrorOf("x = ?"), "Value for parameter 'Param1' not found - Native error: 30358");
    // A ')' that a later '(' makes up for passes: the count is judged at the end of the command.
    EXPECT_EQ(ErrorOf(")("), "no error");
    // Parentheses nested past the nesting budget, which no parse of the text could follow, are refused
    // at the first one too many, before the rest of the text is read.
    auto nested = [](std::size_t depth) {
        // A depth of 3 gives (((a))), so the text is balanced and only its depth can be refused.
        AnsiString text(depth, '(');
        text += 'a';
        text.append(depth, ')');
        return text;
    };
    EXPECT_EQ(ErrorOf(nested(1000)), "no error");
    // The first 1000 opening parentheses pass and the one at column 1001 is refused, which agrees
    // with a depth of 1000 being accepted above.
    EXPECT_EQ(ErrorOf(nested(30000)),
              "Expression too deeply nested at line 1, column 1001 - Native error: 30515");
}

TEST(ExprLexer, Parameters) {
    TMRVSQLParams params;
    // p0 is written again after p1 has been added, so the test needs AddCreated to leave earlier
    // references valid.
    TMRVSQLParam &p0 = params.AddCreated();
    p0.Name = "x y";
    p0.SetDataAsSignedInt32(7);
    TMRVSQLParam &p1 = params.AddCreated();
    p1.Name = "name";
    p1.SetDataAsString("O'Brien");

    // Each '?' takes the next parameter by position, and the numbering runs on across commands:
    // the second '?' is Param2 though it is the first in its command. Named parameters are found
    // by name without regard to case, so :NAME finds "name".
    TMRVLexer lexer("select ?x ; select ? ; :[x y] :NAME :'name'", &params);
    ASSERT_EQ(lexer.CommandCount, 3);
    const TToken &a = lexer.Commands[0].Tokens[1];
    EXPECT_EQ(a.TokenType, tktParameter);
    EXPECT_EQ(a.Text, "Param1");
    EXPECT_EQ(a.ParamValue->GetDataAsSignedInt32(), 7);
    const TToken &b = lexer.Commands[1].Tokens[1];
    EXPECT_EQ(b.Text, "Param2");
    EXPECT_EQ(b.ParamValue->GetDataAsString(), "O'Brien");
    const auto &named = lexer.Commands[2].Tokens;
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0].Text, "x y");
    EXPECT_EQ(named[0].ParamValue->GetDataAsSignedInt32(), 7);
    EXPECT_EQ(named[1].ParamValue->GetDataAsString(), "O'Brien");
    EXPECT_EQ(named[2].Text, "name");
    // Each token holds its own copy of the value.
    p0.SetDataAsSignedInt32(8);
    EXPECT_EQ(a.ParamValue->GetDataAsSignedInt32(), 7);

    TMRVSQLParams one;
    one.AddCreated().SetDataAsSignedInt32(1);
    // A list that is too short throws EListError at the second '?'; with no list at all the error
    // is native error 30358.
    EXPECT_THROW(TMRVLexer("? ?", &one), EListError);
}

TEST(ExprLexer, TokenCursor) {
    TMRVLexer lexer("a b");
    TToken t;
    // GetNextCommand comes first: it selects command 0 and puts the cursor on its first token.
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "a");
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, "b");
    // Reading past the last token returns false and also resets t to tktNone, so a loop may test
    // either one.
    EXPECT_FALSE(lexer.GetNextToken(t));
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 2); // the cursor moves on past the end
    EXPECT_TRUE(lexer.SetCurrentTokenNo(0, t));
    EXPECT_EQ(t.Text, "a");
    EXPECT_FALSE(lexer.GetNextCommand());
    EXPECT_EQ(TMRVLexer("x").Test(true),
              "Number of commands: 1\r\nCommand #0:\r\nx\r\nType = tktString\r\nReservedWord = None\r\n"
              "Line = 1\r\nColumn = 1\r\n\r\n");
}
