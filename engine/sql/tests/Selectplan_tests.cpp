// The operator trees that queries build: which operator sits where, where the parts of WHERE go, and
// what a subquery test learns about conditions that need an outer row.

#include <functional>
#include <random>

#include "Mrvexcept.h"
#include "Selecttest.h"

namespace {

class SelectPlan : public SelectTest {
protected:
    // allowUnapplied: planned as a subquery is alone, before the queries around it are known.
    std::unique_ptr<TMRVAO> Build(const AnsiString &text, bool requestLive = true,
                                  bool allowUnapplied = false) {
        Query = Parse(text);
        if (allowUnapplied)
            Query->SetOuterNames({{}, true, {}});
        return Query->BuildAOTree(&Owner, requestLive, nullptr, nullptr, allowUnapplied);
    }
    // The operator kinds from the root down the left inputs, e.g. "top/projection/table".
    static std::string Shape(TMRVAO *op) {
        std::string shape;
        for (; op; op = op->LeftAO.get()) {
            if (!shape.empty())
                shape += "/";
            if (dynamic_cast<TMRVAOSQLTopRowCount *>(op))
                shape += "top";
            else if (dynamic_cast<TMRVAOTableExpr *>(op))
                shape += "projection";
            else if (dynamic_cast<TMRVAOGroupBy *>(op))
                shape += "group";
            else if (auto *join = dynamic_cast<TMRVAOJoin *>(op))
                shape += join->JoinType == ajtCross ? "cross" : "join";
            else if (dynamic_cast<TMRVAOUnion *>(op))
                shape += "union";
            else if (op->IsTable)
                shape += "table";
        }
        return shape;
    }
};

TEST_F(SelectPlan, ShapesOfTheBuiltTrees) {
    struct TCase {
        const char *Sql;
        bool Live;
        const char *Shape;
    } cases[] = {
        {"SELECT a FROM t WHERE a = 1", true, "table"},
        {"SELECT a + 1 FROM t", true, "projection/table"},
        {"SELECT b, COUNT(a) FROM t GROUP BY b", true, "group/table"},
        {"SELECT a + 1 AS k, COUNT(b) FROM t GROUP BY k", true, "group/projection/table"},
        {"SELECT x FROM (SELECT a AS x FROM t) s", true, "projection/table"},
        {"SELECT TOP 2 a FROM t ORDER BY a", true, "top/table"},
        {"SELECT DISTINCT a FROM t", false, "projection/table"},
        {"SELECT a FROM t, u", true, "cross/table"},
        {"SELECT a FROM t, u WHERE t.a = u.k", true, "join/table"},
        {"SELECT a FROM t UNION SELECT k FROM u", true, "union/table"},
    };
    for (const TCase &c : cases) {
        auto tree = Build(c.Sql, c.Live);
        EXPECT_EQ(Shape(tree.get()), c.Shape) << c.Sql;
    }
}

TEST_F(SelectPlan, WherePartsGoToTheLowestOperatorThatHasTheirFields) {
    // The equality becomes the join fields; the rest lands on the tables; nothing stays in WHERE.
    auto tree = Build("SELECT a FROM t, u WHERE t.a = u.k AND b = 'x' AND c = 'three'");
    auto *join = dynamic_cast<TMRVAOJoin *>(tree.get());
    ASSERT_TRUE(join);
    EXPECT_EQ(join->JoinType, ajtInner);
    EXPECT_EQ(join->LeftJoinFields.size(), 1u);
    EXPECT_TRUE(join->LeftAO->Filter);
    EXPECT_TRUE(join->RightAO->Filter);
    EXPECT_FALSE(join->Filter);
    EXPECT_TRUE(Leaf(*Query).Where->IsEmpty());
    // A distinct read-only bare table query carries DISTINCT on the root projection only.
    auto bare = Build("SELECT DISTINCT b FROM t", false);
    EXPECT_TRUE(bare->DistinctFlag);
    EXPECT_FALSE(bare->LeftAO->DistinctFlag);
}

TEST_F(SelectPlan, ASubqueryTestLearnsWhetherConditionsNeedTheOuterRow) {
    // Inside a FROM subquery a condition without a place marks the outer query as well.
    auto tree = Build("SELECT z FROM (SELECT a AS z FROM t WHERE outerfield = 1) s", true, true);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(Leaf(*Query).SubqueryConditionsLeft);
    EXPECT_FALSE(Query->AllConditionsApplied());
    tree.reset(); // before the query whose references hold the tree's components
    tree = Build("SELECT z FROM (SELECT a AS z FROM t WHERE a = 1) s", true, true);
    EXPECT_TRUE(Query->AllConditionsApplied());
}

TEST_F(SelectPlan, IntoTargetsReceiveTheResult) {
    Rows("SELECT a, b INTO t2 FROM t WHERE a >= 3");
    EXPECT_EQ(Sorted(Rows("SELECT a, b FROM t2")), Sorted({{"3", "x"}, {"4", "x"}}));
    Rows("SELECT a + 1 AS c INTO MEMORY IMMEDIATE t3 FROM t WHERE a = 1");
    EXPECT_EQ(Rows("SELECT c FROM MEMORY t3"), Numbers({2}));
    EXPECT_EQ(Columns(), std::vector<AnsiString>{"c"});
}

// Joins name their links from the names the links below kept when they were named. Over random FROM
// lists (repeated tables and column names, aliases, derived tables, "*" and qualified names) every
// link of the built tree must give the name a walk down the links gives.
TEST_F(SelectPlan, KeptLinkNamesAreTheNamesTheWalkDownFinds) {
    std::mt19937 random(20261216);
    auto pick = [&](std::initializer_list<const char *> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    // Each FROM item: its text and the name of an integer column it shows.
    struct TItem {
        std::string Text, Alias, Key;
    };
    auto item = [&](int n) {
        TItem made;
        made.Alias = "p" + std::to_string(n);
        switch (random() % 4) {
        case 0:
            made.Text = "t " + made.Alias;
            made.Key = "a";
            break;
        case 1:
            made.Text = "u " + made.Alias;
            made.Key = "k";
            break;
        case 2: {
            made.Key = pick({"a", "k", "id"});
            const std::string other = pick({"b", "c AS b", "c AS a", "c"});
            const bool fromT = random() % 2 == 0;
            const std::string key =
                std::string(fromT ? "a" : "k") + (made.Key == (fromT ? "a" : "k") ? "" : " AS " + made.Key);
            made.Text = "(SELECT " + key + ", " + (fromT ? "b" : other) + " FROM " + (fromT ? "t" : "u") +
                        ") " + made.Alias;
            break;
        }
        default:
            made.Key = pick({"a", "k"});
            made.Text = std::string("(SELECT * FROM ") + (made.Key == "a" ? "t" : "u") + ") " + made.Alias;
            break;
        }
        return made;
    };
    int built = 0;
    for (int round = 0; round < 300; ++round) {
        const int count = 2 + static_cast<int>(random() % 6);
        std::vector<TItem> items;
        std::string from;
        for (int n = 0; n < count; ++n) {
            items.push_back(item(n));
            const TItem &added = items.back();
            if (n == 0) {
                from = added.Text;
            } else {
                const TItem &earlier = items[random() % n];
                from += random() % 4 == 0
                            ? ", " + added.Text
                            : pick({" JOIN ", " LEFT JOIN ", " INNER JOIN "}) + added.Text + " ON " +
                                  added.Alias + "." + added.Key + " = " + earlier.Alias + "." + earlier.Key;
            }
        }
        std::string list;
        for (const TItem &shown : items) {
            const std::string column = pick({"*", "key", "key AS a", "key AS k"});
            if (column == "*")
                list += (list.empty() ? "" : ", ") + shown.Alias + ".*";
            else
                list += (list.empty() ? "" : ", ") + shown.Alias + "." + shown.Key + column.substr(3);
        }
        const std::string text = "SELECT " + (random() % 3 == 0 ? std::string("*") : list) + " FROM " + from;
        std::unique_ptr<TMRVAO> tree;
        try {
            tree = Build(text.c_str());
        } catch (const EMRVException &) {
            continue;
        }
        ++built;
        std::function<void(TMRVAO &)> check = [&](TMRVAO &op) {
            for (Integer i = 0; i < op.GetFieldLinkCount(); ++i)
                ASSERT_EQ(op.GetFieldName(i, false), op.GetFieldNameByWalk(i)) << text << " link " << i;
            for (TMRVAO *input : {op.LeftAO.get(), op.RightAO.get()})
                if (input)
                    check(*input);
        };
        check(*tree);
    }
    EXPECT_GT(built, 200) << "most random statements must build";
}

} // namespace
