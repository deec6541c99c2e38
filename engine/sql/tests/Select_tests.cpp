// Queries from SQL text to rows: SELECT parsing, query expressions and plan building, run through
// the cursor command over a small fixture database.

#include "Selecttest.h"

namespace {

using Select = SelectTest;

// --- one table ------------------------------------------------------------------------------------------

TEST_F(Select, OneTableQueriesRunFromText) {
    // TOP takes a row count and then an optional first row counted from 1. Over a = 1, 2, 3, 4,
    // "TOP 2, 2" skips one row and gives 2 and 3, while "TOP 0" gives no rows at all. ORDER BY 1
    // sorts by the first select column, which is how a computed column is ordered here.
    struct TCase {
        const char *Sql;
        TRows Expected;
    } cases[] = {
        {"SELECT a FROM t WHERE a > 2 ORDER BY a", Numbers({3, 4})},
        {"SELECT a, b FROM t WHERE b = 'x' ORDER BY a DESC", {{"4", "x"}, {"3", "x"}}},
        {"SELECT a + 10 AS c FROM t WHERE a < 3 ORDER BY 1", Numbers({11, 12})},
        {"SELECT DISTINCT b FROM t WHERE b <> 'w' ORDER BY b", {{"x"}, {"y"}, {"z"}}},
        {"SELECT TOP 2 a FROM t WHERE a IS NOT NULL ORDER BY a", Numbers({1, 2})},
        {"SELECT TOP 2, 2 a FROM t WHERE a IS NOT NULL ORDER BY a", Numbers({2, 3})},
        {"SELECT TOP 2, 2 a + 0 AS c FROM t WHERE a IS NOT NULL ORDER BY 1", Numbers({2, 3})},
        {"SELECT TOP 0 a FROM t", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Rows(c.Sql), c.Expected) << c.Sql;
    // An alias of the select list stands for its field in WHERE.
    EXPECT_EQ(Rows("SELECT a AS n FROM t WHERE n >= 3 ORDER BY a"), Numbers({3, 4}));
    // Without ORDER BY the row order is not part of the contract, so both sides are sorted before
    // they are compared.
    EXPECT_EQ(Sorted(Rows("SELECT * FROM t WHERE a <= 2")), Sorted({{"1", "z"}, {"2", "y"}}));
    EXPECT_EQ(Sorted(Rows("SELECT t.* FROM t WHERE a = 1")), TRows({{"1", "z"}}));
}

// The second argument false asks for a read-only result. DISTINCT and renamed columns then have to
// survive on the projection at the root of the operator tree, above the table.
TEST_F(Select, ReadOnlyQueriesCarryDistinctAndNamesOnTheirRootProjection) {
    EXPECT_EQ(Rows("SELECT DISTINCT b FROM t WHERE b <> 'w' ORDER BY b", false),
              TRows({{"x"}, {"y"}, {"z"}}));
    EXPECT_EQ(Rows("SELECT a AS n FROM t WHERE a = 2", false), Numbers({2}));
    EXPECT_EQ(Columns(), std::vector<AnsiString>{"n"});
    // A live query this simple can be the bare table operator, as ShapesOfTheBuiltTrees shows for
    // "SELECT a FROM t WHERE a = 1". Here the root must be something above the table.
    EXPECT_FALSE(Query->RootAO->IsTable);
}

// The first use of a field keeps its name and each later unaliased use gets the next number.
// Columns() describes the query run last, so each check must directly follow its own Rows call.
TEST_F(Select, RepeatedFieldsAreNumberedOn) {
    EXPECT_EQ(Rows("SELECT a, a, a FROM t WHERE a = 1"), TRows({{"1", "1", "1"}}));
    EXPECT_EQ(Columns(), (std::vector<AnsiString>{"a", "a_1", "a_2"}));
    Rows("SELECT t.a, t.a, t.a FROM t WHERE a = 1");
    EXPECT_EQ(Columns(), (std::vector<AnsiString>{"a", "a_1", "a_2"}));
    // A use under an alias takes no number: the third column is the second one that needs the name
    // "a", so it becomes a_1 and not a_2.
    Rows("SELECT a, a AS b, a FROM t WHERE a = 1");
    EXPECT_EQ(Columns(), (std::vector<AnsiString>{"a", "b", "a_1"}));
    // A qualified and an unqualified reference to one field repeat each other too.
    EXPECT_EQ(Rows("SELECT t.a, a AS b, a FROM t WHERE a = 1"), TRows({{"1", "1", "1"}}));
    EXPECT_EQ(Columns(), (std::vector<AnsiString>{"a", "b", "a_1"}));
    EXPECT_EQ(Rows("SELECT a, t.a FROM t WHERE a = 2"), TRows({{"2", "2"}}));
    EXPECT_EQ(Columns(), (std::vector<AnsiString>{"a", "a_1"}));
}

TEST_F(Select, ParsesEveryClauseOfASelectBlock) {
    // One statement covers the three ways to write an alias: a bare word, a quoted string and AS.
    // TOP gives its count first, so "10, 5" means ten rows from the fifth on.
    auto query = Parse("SELECT DISTINCT TOP 10, 5 a x, b 'y', a + 1 AS z INTO MEMORY IMMEDIATE r FROM t");
    TMRVSQLSelect &select = Leaf(*query);
    EXPECT_TRUE(select.Distinct);
    EXPECT_EQ(select.TopRowCount, 10);
    EXPECT_EQ(select.TopFirstRow, 5);
    // An ASSERT, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(select.SelectList.size(), 3u);
    EXPECT_EQ(select.SelectList[0].Pseudonym, "x");
    EXPECT_EQ(select.SelectList[1].Pseudonym, "y");
    EXPECT_TRUE(select.SelectList[2].IsExpression);
    EXPECT_EQ(select.SelectList[2].Pseudonym, "z");
    // The INTO target is kept on the whole query expression, not on the SELECT block that Leaf
    // returns.
    EXPECT_TRUE(query->InMemory);
    EXPECT_TRUE(query->Immediate);
    EXPECT_EQ(query->IntoTableName, "r");

    auto star = Parse("SELECT * FROM t");
    EXPECT_TRUE(Leaf(*star).SelectAll);
    // A star sets a flag and adds no entries, so code that walks SelectList must test SelectAll
    // too.
    EXPECT_TRUE(Leaf(*star).SelectList.empty());
    // -1 stands for no TOP clause, which keeps it apart from TOP 0, a valid request for no rows.
    EXPECT_EQ(Leaf(*star).TopRowCount, -1);

    auto into = Parse("SELECT a INTO db1.r FROM t GROUP BY a HAVING a > 1");
    EXPECT_EQ(into->IntoDatabaseName, "db1");
    EXPECT_EQ(into->IntoTableName, "r");
    EXPECT_EQ(Leaf(*into).GroupBy.Count(), 1);
    EXPECT_TRUE(Leaf(*into).Having);
}

// Columns count from 1: in "SELECT TOP x" the x is the twelfth character. When the text ends too
// early the token is empty and the place is that of the last character: in "SELECT a t" the t is
// read as an alias, and the missing FROM is reported at column 10.
TEST_F(Select, ParseErrorsNameTheTokenAndItsPlace) {
    struct TCase {
        const char *Sql;
        // The native error number is part of the expected text because several places share the
        // same words. "Table name expected" alone comes with 30165, 30166, 30176, 30180 and 30181,
        // depending on the clause.
        const char *Text;
    } cases[] = {
        {"SELECT TOP x a FROM t",
         "Integer expected, but 'x' found at line 1, column 12 - Native error: 30158"},
        {"SELECT TOP 1, y a FROM t",
         "Integer expected, but 'y' found at line 1, column 15 - Native error: 30159"},
        {"SELECT , FROM t", "Expression expected, but ',' found at line 1, column 8 - Native error: 30160"},
        {"SELECT a AS FROM t",
         "Field pseudonym expected, but 'FROM' found at line 1, column 13 - Native error: 30162"},
        {"SELECT a INTO , FROM t",
         "Table name expected, but ',' found at line 1, column 15 - Native error: 30165"},
        {"SELECT a INTO d., FROM t",
         "Table name expected, but ',' found at line 1, column 17 - Native error: 30166"},
        {"SELECT a t", "Token 'FROM' expected, but '' found at line 1, column 10 - Native error: 30184"},
        {"SELECT a FROM ,", "Table name expected, but ',' found at line 1, column 15 - Native error: 30180"},
        {"SELECT a FROM t, ,",
         "Table name expected, but ',' found at line 1, column 18 - Native error: 30181"},
        {"SELECT a FROM t GROUP a",
         "Token 'BY' expected, but 'a' found at line 1, column 23 - Native error: 30185"},
        {"SELECT a FROM t PASSWORD x",
         "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at "
         "line 1, column 26 - Native error: 30178"},
        {"SELECT a FROM (,)",
         "Field name expected, but ',' found at line 1, column 16 - Native error: 30179"},
        {"SELECT a FROM t LEFT u", "Unexpected token 'u' found at line 1, column 22 - Native error: 30171"},
        {"SELECT a FROM t LEFT WHERE a = 1",
         "Token 'JOIN' expected, but 'WHERE' found at line 1, column 22 - Native error: 30175"},
        {"SELECT a FROM t JOIN ,",
         "Table name expected, but ',' found at line 1, column 22 - Native error: 30176"},
        {"SELECT a FROM t JOIN u USING k",
         "Token '(' expected, but 'k' found at line 1, column 30 - Native error: 30167"},
        {"SELECT a FROM t CROSS u", "Unexpected token 'u' found at line 1, column 23 - Native error: 30168"},
        {"SELECT a FROM t NATURAL u",
         "Unexpected token 'u' found at line 1, column 25 - Native error: 30169"},
        {"SELECT a FROM t LEFT OUTER u",
         "Unexpected token 'u' found at line 1, column 28 - Native error: 30174"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ErrorTextOf([&] { Parse(c.Sql); }), c.Text) << c.Sql;
    // A whole query refuses a wrong first word with 30194. The bare SELECT block below has its own
    // check and reports 30156 for the same text.
    EXPECT_EQ(ErrorTextOf([&] { Parse("UPDATE t"); }),
              "Token 'SELECT' expected, but 'UPDATE' found at line 1, column 1 - Native error: 30194");
    // A SELECT block made directly (as INSERT and UPDATE make their queries).
    auto selectBlock = [&](const AnsiString &text) {
        // The lexer goes into the fixture's list so that it outlives this lambda; the command is
        // created from a reference to it.
        Lexers.push_back(std::make_unique<TMRVLexer>(text, &Params));
        // The lexer must be moved to its command before Create reads it. This call stands outside
        // ErrorTextOf, so blank text has to pass here and fail only in Create.
        Lexers.back()->GetNextCommand();
        return ErrorTextOf([&] { TMRVSQLCommand::Create<TMRVSQLSelect>(*Lexers.back(), &Owner); });
    };
    EXPECT_EQ(selectBlock(""), "Blank SQL command - Native error: 30155");
    EXPECT_EQ(selectBlock("UPDATE t"),
              "SQL token expected, but 'UPDATE' found at line 1, column 1 - Native error: 30156");
}

TEST_F(Select, PlanErrorsForConditionsWithoutAPlace) {
    // A statement of its own has no query around: a name its table lacks names nothing.
    EXPECT_EQ(Error("SELECT a FROM t WHERE nosuchfield = 1"),
              "Field 'nosuchfield' not found - Native error: 30197");
    // HAVING without GROUP BY filters the single group.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM t HAVING COUNT(*) > 3"), Numbers({5}));
    // The single group counts 5 rows, and 5 > 9 is false, so the group itself is dropped and no
    // row is left, not even one with a zero.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM t HAVING COUNT(*) > 9"), TRows{});
    // A condition that needs an outer row is left over while a subquery is tested alone (the queries
    // around it not known yet).
    auto query = Parse("SELECT a FROM t WHERE nosuchfield = 1");
    // Run as a statement of its own, this text fails with 30197 as above. With the outer names set
    // this way and the last argument of BuildAOTree true, the tree is built and the condition is
    // only recorded as not applied.
    query->SetOuterNames({{}, true, {}});
    auto tree = query->BuildAOTree(&Owner, true, nullptr, nullptr, true);
    EXPECT_TRUE(tree);
    EXPECT_FALSE(query->AllConditionsApplied());
    tree.reset();
    auto applied = Parse("SELECT a FROM t WHERE a = 1");
    tree = applied->BuildAOTree(&Owner, true, nullptr, nullptr, true);
    EXPECT_TRUE(applied->AllConditionsApplied());
}

// Parameters are stored without the colon and given as text, yet they can stand for a TOP count, a
// table name or a compared value.
TEST_F(Select, ParametersBindValuesAndPlainNamesOnly) {
    auto param = [&](const AnsiString &name, const AnsiString &value) {
        TMRVSQLParam &p = Params.AddCreated();
        p.Name = name;
        p.SetDataAsString(value);
    };
    param("n", "2");
    param("tn", "t");
    param("low", "1");
    param("path", "\"../other.mrv\".t");
    // With the values put in, this reads TOP 2 over a > 1: the rows 2, 3 and 4 qualify and the
    // first two remain.
    EXPECT_EQ(Rows("SELECT TOP :n a FROM :tn WHERE a > :low ORDER BY a"), Numbers({2, 3}));
    // A value never names a database file: a quoted file name in a table parameter is refused.
    EXPECT_EQ(ErrorCodeOf([&] { Parse("SELECT a FROM :path"); }), 30163);
}

TEST_F(Select, GroupingWithHavingAndComputedGroupColumns) {
    CreateTable("g", {{"v", ftString, 5}, {"n", ftInteger}},
                {{"a", "1"}, {"a", "2"}, {"b", "5"}, {"c", "1"}});
    // Groups cover rows with equal v, so "a" counts 2 while "b" and "c" count 1 each.
    EXPECT_EQ(Rows("SELECT v, COUNT(*) AS c FROM g GROUP BY v ORDER BY v"),
              TRows({{"a", "2"}, {"b", "1"}, {"c", "1"}}));
    // HAVING tests the finished sums, 3 for "a", 5 for "b" and 1 for "c", so only "c" is dropped.
    EXPECT_EQ(Rows("SELECT v, SUM(n) AS s FROM g GROUP BY v HAVING SUM(n) > 1 ORDER BY v"),
              TRows({{"a", "3"}, {"b", "5"}}));
    // GROUP BY may name the alias of a computed column. The n values 1, 2, 5, 1 become 2, 4, 10,
    // 2, so key 2 counts two rows. The keys sort as numbers; as text, 10 would come first.
    EXPECT_EQ(Rows("SELECT n * 2 AS k, COUNT(*) AS c FROM g GROUP BY k ORDER BY k"),
              TRows({{"2", "2"}, {"4", "1"}, {"10", "1"}}));
    // Group "a" holds n = 1 and n = 2, so a column that is neither grouped nor aggregated has no
    // single value to show, and the query is refused.
    EXPECT_EQ(ErrorCodeOf([&] { Rows("SELECT v, n, COUNT(*) FROM g GROUP BY v"); }), 10342);
}

} // namespace
