// DELETE run through the script processor: the rows its condition selects, the count, a tail that
// is not read, a query that is not one table's, and a rollback that brings the rows back.
#include <gtest/gtest.h>

#include "Scripttest.h"

namespace {

class DeleteTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}},
                    {{"3", "x"}, {"1", "z"}, {"2", "y"}, {"4", "x"}, {"5", "x"}, {N(), "w"}});
        CreateTable("u", {{"k", ftInteger}}, {{"2"}, {"3"}});
    }
};

TEST_F(DeleteTest, DeletesTheRowsTheConditionSelectsAndCountsThem) {
    EXPECT_EQ(Run("DELETE FROM t WHERE b = 'x' AND a > 3"), 2);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"3", "x"}, {"1", "z"}, {"2", "y"}, {N(), "w"}}));
    EXPECT_EQ(Run("DELETE FROM t WHERE a IN (SELECT k FROM u)"), 2);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"1", "z"}, {N(), "w"}}));
    EXPECT_EQ(Run("DELETE FROM t"), 2);
    EXPECT_EQ(Rows("t"), TRows{});
}

TEST_F(DeleteTest, AMistypedTailRaisesAndDeletesNothing) {
    EXPECT_EQ(ErrorTextOf([&] { Run("DELETE FROM t WHERE a = 1 AMD b = 'z'"); }),
              "End of SQL command expected, but 'AMD' found at line 1, column 27 - Native error: 20260");
    EXPECT_EQ(Rows("t").size(), 6u);
}

TEST_F(DeleteTest, OnlyAPlainOneTableQueryIsDeletedFrom) {
    for (const char *text : {"DELETE FROM t, u WHERE a = k", "DELETE FROM (SELECT a FROM t) s",
                             "DELETE FROM t INNER JOIN u ON a = k"})
        EXPECT_EQ(ErrorCodeOf([&] { Run(text); }), 30225) << text;
    EXPECT_EQ(Rows("t").size(), 6u);
    EXPECT_EQ(Rows("u").size(), 2u);
}

// Through an index on the condition's column or by a scan, every matching row goes and no other;
// then every row, after which the table takes and deletes rows again.
TEST_F(DeleteTest, DeletesEveryRowItsIndexedConditionSelects) {
    for (bool indexed : {false, true}) {
        Run("CREATE TABLE w (a INTEGER, b INTEGER)");
        if (indexed)
            Run("CREATE INDEX wa ON w (a)");
        TRows kept;
        for (int i = 0; i < 40; ++i) {
            const std::string a = std::to_string((i * 7) % 10), b = std::to_string(i);
            Run(AnsiString("INSERT INTO w VALUES (" + a + ", " + b + ")"));
            if (a < "2" || a >= "8")
                kept.push_back({a, b});
        }
        EXPECT_EQ(Run("DELETE FROM w WHERE a >= 2 AND a < 8"), 24) << indexed;
        EXPECT_EQ(Sorted(Rows("w")), Sorted(kept)) << indexed;
        EXPECT_EQ(Run("DELETE FROM w"), 16) << indexed;
        EXPECT_EQ(Rows("w"), TRows{}) << indexed;
        Run("INSERT INTO w VALUES (1, 1)");
        EXPECT_EQ(Run("DELETE FROM w WHERE a = 1"), 1) << indexed;
        Run("DROP TABLE w");
    }
}

// One bound on an indexed column: the index range also holds the nulls, which the condition does not
// select; a later statement and the count see the table as the deletes left it.
TEST_F(DeleteTest, AnIndexRangeTowardTheNullsDeletesNoNull) {
    Run("CREATE TABLE w (a INTEGER, b INTEGER)");
    Run("CREATE INDEX wa ON w (a)");
    TRows kept;
    for (int i = 0; i < 300; ++i) {
        const bool null = i % 7 == 0;
        const std::string a = null ? std::string() : std::to_string(i % 50), b = std::to_string(i);
        Run(AnsiString("INSERT INTO w VALUES (" + (null ? std::string("NULL") : a) + ", " + b + ")"));
        if (null || i % 50 >= 3)
            kept.push_back({null ? N() : AnsiString(a), AnsiString(b)});
    }
    EXPECT_EQ(Run("DELETE FROM w WHERE a < 3"), 16);
    EXPECT_EQ(Sorted(Rows("w")), Sorted(kept));
    EXPECT_EQ(Run("DELETE FROM w WHERE a < 3"), 0);
    EXPECT_EQ(Run("DELETE FROM w WHERE a IS NULL"), 43);
    EXPECT_EQ(Rows("w").size(), kept.size() - 43);
}

TEST_F(DeleteTest, ARollbackBringsTheDeletedRowsBack) {
    EXPECT_EQ(Run("START TRANSACTION; DELETE FROM t WHERE a < 3"), 2);
    EXPECT_EQ(Rows("t").size(), 4u);
    Run("ROLLBACK");
    EXPECT_EQ(Rows("t").size(), 6u);
}

} // namespace
