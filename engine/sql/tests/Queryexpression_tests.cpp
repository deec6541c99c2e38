// Query expressions: UNION, EXCEPT / MINUS and INTERSECT with ALL and CORRESPONDING, their grouping,
// the ORDER BY of the whole and the INTO rules.

#include "Selecttest.h"

namespace {

// Runs set operations as SQL text and checks both their rows and their parsed trees. SetUp creates
// small overlapping tables whose combinations can be worked out by hand. Tests of results execute
// the text, tests of structure only parse it and look at the nodes, and the last one drives the
// lexer and the command itself to parse the same tokens twice.
class QueryExpression : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        // The value 1 occurs twice in p and once in q, while 2 is shared by p and s. That
        // separates the ALL forms from the plain ones.
        CreateTable("p", {{"a", ftInteger}}, Numbers({1, 1, 2}));
        CreateTable("q", {{"a", ftInteger}}, Numbers({1}));
        CreateTable("s", {{"a", ftInteger}}, Numbers({2, 3}));
        CreateTable("n1", {{"a", ftInteger}}, {{N()}});
        CreateTable("n2", {{"a", ftInteger}}, {{N()}});
        // These two tables have the same columns in opposite order, so CORRESPONDING must match by
        // name: 8 lands under a and y under b.
        CreateTable("two", {{"a", ftInteger}, {"b", ftString, 5}}, {{"7", "x"}});
        CreateTable("owt", {{"b", ftString, 5}, {"a", ftInteger}}, {{"y", "8"}});
    }
};

TEST_F(QueryExpression, SetOperationsCombineTheirOperands) {
    // In the EXCEPT ALL case of p and q, both 1s of p disappear although q holds a single 1, since
    // one equal right row is enough. With s on the right, 2 goes and both 1s stay. The two null
    // tables show that nulls count as equal: INTERSECT keeps the row and EXCEPT removes it.
    struct TCase {
        const char *Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT a FROM q UNION ALL SELECT a FROM s", Numbers({1, 2, 3})},
        {"SELECT a FROM p UNION ALL SELECT a FROM s", Numbers({1, 1, 2, 2, 3})},
        {"SELECT a FROM p UNION SELECT a FROM s", Numbers({1, 2, 3})},
        {"SELECT a FROM p INTERSECT ALL SELECT a FROM p", Numbers({1, 1, 2})},
        {"SELECT a FROM p INTERSECT SELECT a FROM q", Numbers({1})},
        // EXCEPT ALL keeps every left row that equals no right row.
        {"SELECT a FROM p EXCEPT ALL SELECT a FROM q", Numbers({2})},
        {"SELECT a FROM p EXCEPT ALL SELECT a FROM s", Numbers({1, 1})},
        {"SELECT a FROM p EXCEPT SELECT a FROM q", Numbers({2})},
        {"SELECT a FROM p MINUS SELECT a FROM q", Numbers({2})},
        {"SELECT a FROM n1 INTERSECT SELECT a FROM n2", {{N()}}},
        {"SELECT a FROM n1 EXCEPT SELECT a FROM n2", {}},
        // INTERSECT binds tighter: (p INTERSECT s) UNION q, not p INTERSECT (s UNION q).
        {"SELECT a FROM p INTERSECT SELECT a FROM s UNION SELECT a FROM q", Numbers({1, 2})},
        {"SELECT a FROM q UNION SELECT a FROM s EXCEPT SELECT a FROM s", Numbers({1})},
        {"SELECT a FROM q UNION (SELECT a FROM s EXCEPT SELECT a FROM s)", Numbers({1})},
        {"(SELECT a FROM p EXCEPT SELECT a FROM q)", Numbers({2})},
        {"SELECT a, b FROM two UNION CORRESPONDING SELECT b, a FROM owt", {{"7", "x"}, {"8", "y"}}},
        {"SELECT a, b FROM two UNION CORRESPONDING BY (b) SELECT b, a FROM owt", {{"x"}, {"y"}}},
    };
    // Without ORDER BY the row order is not part of the expectation, so both sides are sorted. The
    // SQL text is printed on failure to identify the case.
    for (const TCase &c : cases)
        EXPECT_EQ(Sorted(Rows(c.Sql)), Sorted(c.Expected)) << c.Sql;
}

TEST_F(QueryExpression, TheTrailingOrderByOrdersTheWhole) {
    EXPECT_EQ(Rows("SELECT a FROM s UNION SELECT a FROM q ORDER BY a DESC"), Numbers({3, 2, 1}));
    // The 1 is a column position, not a constant. UNION ALL joins 2, 3 with 1, 1, 2 and keeps the
    // repeats, which the sort then brings together.
    EXPECT_EQ(Rows("SELECT a FROM s UNION ALL SELECT a FROM p ORDER BY 1"), Numbers({1, 1, 2, 2, 3}));
    // The way to keep a set operation's rows: a FROM subquery under SELECT … INTO.
    Rows("SELECT * INTO r FROM (SELECT a FROM s UNION SELECT a FROM q) x");
    EXPECT_EQ(Sorted(Rows("SELECT a FROM r")), Numbers({1, 2, 3}));
    auto query = Parse("SELECT a FROM s UNION SELECT a FROM q ORDER BY a");
    EXPECT_EQ(query->SortSpecifications.size(), 1u);
    // The trailing ORDER BY is written after the last SELECT but belongs to the whole query, so
    // that block must not keep a copy of it.
    EXPECT_TRUE(query->Root->Right->Select->SortSpecifications.empty());
    // A single SELECT block keeps its own ORDER BY and hands its INTO target to the statement.
    auto single = Parse("SELECT a INTO MEMORY r FROM s ORDER BY a");
    // Without a set operation it is the other way round: the block holds the sort, and the
    // statement's own list stays empty.
    EXPECT_TRUE(single->SortSpecifications.empty());
    EXPECT_EQ(single->Root->Select->SortSpecifications.size(), 1u);
    EXPECT_EQ(single->IntoTableName, "r");
    EXPECT_TRUE(single->InMemory);
}

TEST_F(QueryExpression, ParsesTheTreeWithItsFlags) {
    auto query =
        Parse("SELECT a FROM p UNION ALL SELECT a FROM q INTERSECT CORRESPONDING BY (a) SELECT a FROM s");
    // The node is owned by query, so this reference is valid only as long as query lives.
    const TMRVQueryExprNode &root = *query->Root;
    EXPECT_EQ(root.NodeType, qetUnion);
    EXPECT_TRUE(root.All);
    EXPECT_EQ(root.Left->NodeType, qetSelect);
    // INTERSECT is grouped first, so it forms the right branch, and its BY list stays on that node
    // instead of moving to the root.
    EXPECT_EQ(root.Right->NodeType, qetIntersect);
    EXPECT_TRUE(root.Right->Corresponding);
    EXPECT_EQ(*root.Right->CorrespondingColumns, TMRVColumnNames{"a"});
}

TEST_F(QueryExpression, ErrorsOfQueryExpressions) {
    // INTO inside an operand is already rejected by the parser, before any table is touched.
    EXPECT_EQ(
        ErrorTextOf([&] { Parse("SELECT a INTO r FROM p UNION SELECT a FROM q"); }),
        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select "
        "...) instead - Native error: 20272");
    // Columns count from one: the a in place of the parenthesis is the fortieth character of the
    // text.
    EXPECT_EQ(ErrorTextOf([&] { Parse("SELECT a FROM p UNION CORRESPONDING BY a SELECT a FROM q"); }),
              "Token '(' expected, but 'a' found at line 1, column 40 - Native error: 30193");
    // Both operands have one column, so position 2 is out of range for the combined result.
    EXPECT_EQ(Error("SELECT a FROM p UNION SELECT a FROM q ORDER BY 2"),
              "Invalid field number in ORDER BY clause: 2 - Native error: 20243");
    EXPECT_EQ(ErrorTextOf([&] { Parse("SELECT a FROM p UNION UNION SELECT a FROM q"); }),
              "Token 'SELECT' expected, but 'UNION' found at line 1, column 23 - Native error: 30194");
}

TEST_F(QueryExpression, ParsingAgainFromASavedPositionGivesTheSameQuery) {
    Lexers.push_back(
        std::make_unique<TMRVLexer>("SELECT a FROM p UNION SELECT a FROM s ORDER BY a", &Params));
    TMRVLexer &lexer = *Lexers.back();
    lexer.GetNextCommand();
    // The position is saved after GetNextCommand, so going back to it restarts at the first token
    // of this command.
    const Integer start = lexer.GetCurrentTokenNo();
    for (int pass = 0; pass < 2; ++pass) {
        // Parsing advances the lexer, so each pass has to return to the start before it creates a
        // new query.
        lexer.SetCurrentTokenNo(start);
        auto query = TMRVSQLCommand::Create<TMRVSQLUnion>(lexer, &Owner);
        bool readOnly = false;
        query->ExecSQL(&Owner, true, true, readOnly, nullptr, nullptr);
        // ORDER BY fixes the sequence, so the rows are compared unsorted; the pass number tells
        // which parse failed.
        EXPECT_EQ(Read(*query->GetResultTable()), Numbers({1, 2, 3})) << pass;
    }
}

} // namespace
