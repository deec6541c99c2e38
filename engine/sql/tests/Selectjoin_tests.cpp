// Queries over several FROM items: explicit joins of every kind, comma lists joined on WHERE
// equalities, parenthesised references and subqueries in FROM.

#include "Selecttest.h"

namespace {

class SelectJoin : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        CreateTable("l", {{"k", ftInteger}, {"p", ftString, 5}},
                    {{"1", "a"}, {"2", "b"}, {"2", "c"}, {"4", "d"}});
        CreateTable("r", {{"k", ftInteger}, {"x", ftInteger}},
                    {{"2", "0"}, {"2", "1"}, {"3", "0"}, {"4", "1"}, {"5", "0"}});
        CreateTable("v", {{"m", ftInteger}, {"w", ftString, 5}}, {{"0", "zero"}, {"1", "one"}});
    }
    size_t Count(const AnsiString &text) { return Rows(text).size(); }
};

TEST_F(SelectJoin, EveryJoinKindGivesItsRowCount) {
    struct TCase {
        const char *Sql;
        size_t Rows;
    } cases[] = {
        {"SELECT * FROM l JOIN r ON l.k = r.k", 5},
        {"SELECT * FROM l INNER JOIN r ON l.k = r.k", 5},
        {"SELECT * FROM l LEFT JOIN r ON l.k = r.k", 6},
        {"SELECT * FROM l LEFT OUTER JOIN r ON l.k = r.k", 6},
        {"SELECT * FROM l RIGHT JOIN r ON l.k = r.k", 7},
        {"SELECT * FROM l FULL OUTER JOIN r ON l.k = r.k", 8},
        {"SELECT * FROM l CROSS JOIN r", 20},
        {"SELECT * FROM l JOIN r USING (k)", 5},
        {"SELECT * FROM l NATURAL JOIN r", 5},
        {"SELECT * FROM l, r WHERE l.k = r.k", 5},
        {"SELECT * FROM l, r", 20},
        {"SELECT * FROM (l JOIN r ON l.k = r.k)", 5},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Count(c.Sql), c.Rows) << c.Sql;
}

TEST_F(SelectJoin, JoinsReturnTheirPairedRows) {
    EXPECT_EQ(Rows("SELECT p, x FROM l JOIN r ON l.k = r.k WHERE x = 1 ORDER BY p"),
              TRows({{"b", "1"}, {"c", "1"}, {"d", "1"}}));
    // An outer join keeps the remaining ON condition as its own: unmatched rows get nulls.
    EXPECT_EQ(Rows("SELECT p, x FROM l LEFT JOIN r ON l.k = r.k AND r.x = 1 ORDER BY p"),
              TRows({{"a", N()}, {"b", "1"}, {"c", "1"}, {"d", "1"}}));
    // The same condition of an inner join is pushed into its input.
    EXPECT_EQ(Rows("SELECT p FROM l JOIN r ON l.k = r.k AND r.x = 0 ORDER BY p"), TRows({{"b"}, {"c"}}));
    // Three comma-separated items joined on WHERE equalities, left to right.
    EXPECT_EQ(Rows("SELECT p, w FROM l, r, v WHERE l.k = r.k AND r.x = v.m AND p <> 'b' ORDER BY p, w"),
              TRows({{"c", "one"}, {"c", "zero"}, {"d", "one"}}));
    // Joins written one after another: (l JOIN r) JOIN v.
    EXPECT_EQ(Rows("SELECT p, w FROM l JOIN r ON l.k = r.k JOIN v ON r.x = v.m WHERE l.k = 4"),
              TRows({{"d", "one"}}));
    EXPECT_EQ(Rows("SELECT x.p FROM l x JOIN r y ON x.k = y.k WHERE y.x = 1 AND x.p = 'd'"), TRows({{"d"}}));
}

// Filtered inputs whose join column holds nulls and repeated keys, in a table whose order is not the
// keys' order: the rows are paired in the order of the keys, equal keys by their place in the table.
TEST_F(SelectJoin, FilteredInputsPairNullsAndRepeatedKeysAsTheKeysOrderThem) {
    CreateTable("a", {{"id", ftInteger}, {"k", ftInteger}},
                {{"1", "3"}, {"2", N()}, {"3", "1"}, {"4", "3"}, {"5", "2"}, {"6", N()}, {"7", "1"}});
    CreateTable("b", {{"k", ftInteger}, {"y", ftInteger}},
                {{"1", "10"}, {N(), "20"}, {"3", "30"}, {"3", "31"}, {"5", "50"}, {"1", "11"}});
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("a");
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
        if (table.Fields().Fields(0)->AsInteger() == 3) {
            table.Delete();
            break;
        }
    table.Append();
    table.Fields().Fields(0)->SetAsInteger(8);
    table.Fields().Fields(1)->SetAsInteger(1);
    table.Post();
    table.Close();
    const TRows expected{{"8", "1", "10"}, {"7", "1", "10"}, {"8", "1", "11"}, {"7", "1", "11"},
                         {"1", "3", "30"}, {"4", "3", "30"}, {"1", "3", "31"}, {"4", "3", "31"}};
    for (const char *where : {"a.id <> 99 AND b.y <> 99", "a.id <> 99", "b.y <> 99"}) {
        const AnsiString text = AnsiString("SELECT a.id, a.k, b.y FROM a JOIN b ON a.k = b.k WHERE ") + where;
        EXPECT_EQ(Rows(text), expected) << text;
    }
    // An outer join keeps the unpaired rows of its filtered input, nulls first.
    EXPECT_EQ(Rows("SELECT a.id, b.y FROM a LEFT JOIN b ON a.k = b.k WHERE a.id <> 99"),
              TRows({{"2", N()},
                     {"6", N()},
                     {"8", "10"},
                     {"8", "11"},
                     {"7", "10"},
                     {"7", "11"},
                     {"5", N()},
                     {"1", "30"},
                     {"1", "31"},
                     {"4", "30"},
                     {"4", "31"}}));
}

TEST_F(SelectJoin, SubqueriesInFromAreNamedByTheirAlias) {
    EXPECT_EQ(Rows("SELECT n FROM (SELECT a + 1 AS n FROM t WHERE a > 2) s ORDER BY n"), Numbers({4, 5}));
    EXPECT_EQ(Rows("SELECT s.z FROM (SELECT a AS z FROM t) AS s WHERE s.z < 3 ORDER BY z"), Numbers({1, 2}));
    EXPECT_EQ(Rows("SELECT c FROM (SELECT a FROM t) s JOIN u ON s.a = u.k ORDER BY c"),
              TRows({{"three"}, {"two"}}));
    auto query = Parse("SELECT z FROM (SELECT a AS z FROM t) s");
    ASSERT_EQ(Leaf(*query).FromList.size(), 1u);
    EXPECT_EQ(Leaf(*query).FromList[0]->TableType, attSubQuery);
    EXPECT_EQ(Leaf(*query).FromList[0]->Alias, "s");
    // An alias written inside the parentheses is replaced by the one after them (none here).
    auto plain = Parse("SELECT a FROM (t AS x)");
    EXPECT_EQ(Leaf(*plain).FromList[0]->Alias, "");
}

TEST_F(SelectJoin, JoinNestingFollowsTheGrammar) {
    auto chained = Parse("SELECT * FROM l JOIN r ON l.k = r.k JOIN v ON r.x = v.m");
    const TMRVTableReference &outer = *Leaf(*chained).FromList[0];
    ASSERT_EQ(outer.TableType, attJoinedTable);
    EXPECT_EQ(outer.Left->TableType, attJoinedTable);
    EXPECT_EQ(outer.Right->TableName, "v");
    auto nested = Parse("SELECT * FROM l JOIN r JOIN v ON r.x = v.m ON l.k = r.k");
    const TMRVTableReference &top = *Leaf(*nested).FromList[0];
    EXPECT_EQ(top.Left->TableName, "l");
    EXPECT_EQ(top.Right->TableType, attJoinedTable);
    auto usingJoin = Parse("SELECT * FROM l LEFT JOIN r USING (k)");
    const TMRVTableReference &left = *Leaf(*usingJoin).FromList[0];
    EXPECT_EQ(left.JoinType, ajtLeftOuter);
    EXPECT_EQ(*left.UsingColumns, TMRVColumnNames{"k"});
}

// A qualifier that no FROM item bears names nothing, in the ON as in every clause.
TEST_F(SelectJoin, AnOnConditionNamingNoItemIsRefused) {
    EXPECT_EQ(Error("SELECT p FROM l JOIN r ON l.k = v.m"), "Field 'v.m' not found - Native error: 30197");
}

} // namespace
