// The operator trees that queries build: which operator sits where, where the parts of WHERE go, and
// what a subquery test learns about conditions that need an outer row.

#include "Selecttest.h"

namespace {

class SelectPlan : public SelectTest {
protected:
    std::unique_ptr<TMRVAO> Build(const AnsiString &text, bool requestLive = true,
                                  bool allowUnapplied = false) {
        Query = Parse(text);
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

} // namespace
