// UPDATE run through the script processor: the rows its condition selects, values computed from the
// row as it was, a qualified column, the row form with its correlated subquery, the errors of its
// grammar, and a rollback.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Mrvmemory.h"
#include "Scripttest.h"

namespace {

// The memory manager's limit for one scope.
class TMemoryLimit {
public:
    explicit TMemoryLimit(Int64 limit) : Saved(MemoryManager->GetMemoryLimit()) {
        MemoryManager->SetMemoryLimit(limit);
    }
    ~TMemoryLimit() { MemoryManager->SetMemoryLimit(Saved); }
    TMemoryLimit(const TMemoryLimit &) = delete;
    TMemoryLimit &operator=(const TMemoryLimit &) = delete;

private:
    Int64 Saved;
};

class UpdateTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 5}},
                    {{"1", "10", "x"}, {"2", "20", "y"}, {"3", "30", "x"}});
        CreateTable("u", {{"k", ftInteger}}, {{"2"}});
        CreateTable("v", {{"k", ftInteger}, {"n", ftInteger}, {"s", ftString, 5}},
                    {{"1", "100", "p"}, {"3", "300", "q"}});
    }
    TRows Unchanged() { return Sorted({{"1", "10", "x"}, {"2", "20", "y"}, {"3", "30", "x"}}); }
};

TEST_F(UpdateTest, ChangesTheSelectedRowsFromTheRowAsItWas) {
    EXPECT_EQ(Run("UPDATE t SET a = b, b = a WHERE c = 'x'"), 2);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"10", "1", "x"}, {"2", "20", "y"}, {"30", "3", "x"}}));
    EXPECT_EQ(Run("UPDATE t x SET t.c = NULL, a = a + 1 WHERE a IN (SELECT k FROM u)"), 1);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"10", "1", "x"}, {"3", "20", N()}, {"30", "3", "x"}}));
    EXPECT_EQ(Run("UPDATE t SET c = 'all'"), 3);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"10", "1", "all"}, {"3", "20", "all"}, {"30", "3", "all"}}));
}

TEST_F(UpdateTest, TheRowFormStoresTheSubquerysRowRunAgainForEachRow) {
    // Correlated: a row without a match gets nulls.
    EXPECT_EQ(Run("UPDATE t SET (b, c) = (SELECT n, s FROM v WHERE v.k = t.a)"), 3);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"1", "100", "p"}, {"2", N(), N()}, {"3", "300", "q"}}));
    // Run once, with a qualified column, only where the condition holds.
    EXPECT_EQ(Run("UPDATE t SET (t.a, c) = (SELECT MAX(k), 'm' FROM v) WHERE b > 150"), 1);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"1", "100", "p"}, {"2", N(), N()}, {"3", "300", "m"}}));
    // The subquery may read the table being changed.
    EXPECT_EQ(Run("UPDATE t SET (a, b) = (SELECT b, a FROM t x WHERE x.a = 1) WHERE a = 1"), 1);
    EXPECT_EQ(Sorted(Rows("t")), Sorted({{"100", "1", "p"}, {"2", N(), N()}, {"3", "300", "m"}}));
}

TEST_F(UpdateTest, ARowSubqueryOfTwoRowsOrOtherFieldsChangesNothing) {
    // Inside a transaction the failed statement is not tried again.
    Run("START TRANSACTION");
    ExpectErrors({
        {"UPDATE t SET (b, c) = (SELECT n, s FROM v)", 20247,
         "Subquery must have only one row - Native error: 20247"},
        {"UPDATE t SET (b, c) = (SELECT n FROM v WHERE k = 1)", 20259,
         "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, "
         "column 23 - Native error: 20259"},
    });
    Run("ROLLBACK");
    EXPECT_EQ(Sorted(Rows("t")), Unchanged());
}

// The condition reads the column being changed: each row that matched is changed once, whether the
// rows are found through an index on that column or by a scan, and wherever the new value sorts.
TEST_F(UpdateTest, ChangingTheColumnTheConditionReadsChangesEachMatchingRowOnce) {
    struct TCase {
        const char *Text;
        Int64 Changed;
        TRows After;
    };
    const TCase cases[] = {
        {"UPDATE w SET a = a + 10 WHERE a > 3",
         5,
         {{"1"}, {"2"}, {"3"}, {"14"}, {"15"}, {"16"}, {"17"}, {"18"}}},
        {"UPDATE w SET a = a - 10 WHERE a < 6",
         5,
         {{"-9"}, {"-8"}, {"-7"}, {"-6"}, {"-5"}, {"6"}, {"7"}, {"8"}}},
        {"UPDATE w SET a = 9 - a WHERE a BETWEEN 2 AND 7",
         6,
         {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}}},
    };
    for (bool indexed : {false, true})
        for (const TCase &c : cases) {
            Run("CREATE TABLE w (a INTEGER)");
            if (indexed)
                Run("CREATE INDEX wa ON w (a)");
            for (const char *a : {"5", "1", "8", "3", "6", "2", "7", "4"})
                Run(AnsiString("INSERT INTO w VALUES (") + a + ")");
            EXPECT_EQ(Run(c.Text), c.Changed) << c.Text << (indexed ? " indexed" : "");
            EXPECT_EQ(Sorted(Rows("w")), Sorted(c.After)) << c.Text << (indexed ? " indexed" : "");
            Run("DROP TABLE w");
        }
}

// One bound on an indexed column of a larger table, whose index range also holds the nulls: the
// nulls stay as they are, and each matching row is changed once, also where its new value falls in
// the range again.
TEST_F(UpdateTest, AnIndexRangeTowardTheNullsChangesEachNonNullRowOnce) {
    Run("CREATE TABLE w (a INTEGER, b INTEGER)");
    Run("CREATE INDEX wa ON w (a)");
    std::vector<std::optional<int>> values;
    for (int i = 0; i < 300; ++i) {
        values.push_back(i % 7 == 0 ? std::nullopt : std::optional<int>(i % 50));
        Run(AnsiString("INSERT INTO w VALUES (" + (values.back() ? std::to_string(*values.back()) : "NULL") +
                       ", " + std::to_string(i) + ")"));
    }
    const auto expected = [&] {
        TRows rows;
        for (std::size_t i = 0; i < values.size(); ++i)
            rows.push_back(
                {values[i] ? AnsiString(std::to_string(*values[i])) : N(), AnsiString(std::to_string(i))});
        return Sorted(rows);
    };
    for (const auto &[text, change] : {std::pair<const char *, int>{"UPDATE w SET a = a - 1 WHERE a < 3", -1},
                                       {"UPDATE w SET a = a + 100 WHERE a < 2", 100}}) {
        Int64 changed = 0;
        for (auto &value : values)
            if (value && *value < (change < 0 ? 3 : 2)) {
                *value += change;
                ++changed;
            }
        EXPECT_EQ(Run(text), changed) << text;
        EXPECT_EQ(Sorted(Rows("w")), expected()) << text;
    }
}

// k = k * 10 turns 1 into 10 and then 2 into the 20 that another row holds: the unique index refuses
// the second row. Outside a transaction the statement is tried again and leaves the table as it was;
// inside one the first row's change stays until the rollback.
TEST_F(UpdateTest, AUniqueIndexRefusingARowPartWayKeepsTheRowsAsBefore) {
    Run("CREATE TABLE q (k INTEGER, n INTEGER)");
    Run("CREATE UNIQUE INDEX qk ON q (k)");
    for (const char *row : {"1, 1", "2, 2", "3, 3", "20, 4"})
        Run(AnsiString("INSERT INTO q VALUES (") + row + ")");
    const TRows before = Sorted({{"1", "1"}, {"2", "2"}, {"3", "3"}, {"20", "4"}});
    const AnsiString refused = "Morvinta Engine Error # -8 Constraint unique 'C_Unique$k' violated. "
                               "Duplicate found. - Native error: 30320";
    EXPECT_EQ(ErrorTextOf([&] { Run("UPDATE q SET k = k * 10"); }), refused);
    EXPECT_EQ(Sorted(Rows("q")), before);
    Run("START TRANSACTION");
    EXPECT_EQ(ErrorTextOf([&] { Run("UPDATE q SET k = k * 10"); }), refused);
    EXPECT_EQ(Sorted(Rows("q")), Sorted({{"10", "1"}, {"2", "2"}, {"3", "3"}, {"20", "4"}}));
    Run("ROLLBACK");
    EXPECT_EQ(Sorted(Rows("q")), before);
}

// A NOT NULL column refuses the null that the second of three rows would get, with the required
// field's error: outside a transaction the statement leaves the table as it was, inside one the first
// row's change stays until the rollback. The rows before and after the refusal change as any do.
TEST_F(UpdateTest, ANotNullColumnRefusingANullPartWayKeepsTheRowsAsBefore) {
    Run("CREATE TABLE r (k INTEGER, n INTEGER NOT NULL, s VARCHAR(3))");
    Run("INSERT INTO r VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c')");
    const TRows before = Sorted({{"1", "1", "a"}, {"2", "2", "b"}, {"3", "3", "c"}});
    const AnsiString nullForTwo = "UPDATE r SET n = CASE WHEN k = 2 THEN NULL ELSE n + 10 END, s = 'z'";
    // The component's own check of a required field, before the engine's.
    const AnsiString refused = "Field 'n' must have a value";
    EXPECT_EQ(ErrorTextOf([&] { Run(nullForTwo); }), refused);
    EXPECT_EQ(Sorted(Rows("r")), before);
    Run("START TRANSACTION");
    EXPECT_EQ(ErrorTextOf([&] { Run(nullForTwo); }), refused);
    EXPECT_EQ(Sorted(Rows("r")), Sorted({{"1", "11", "z"}, {"2", "2", "b"}, {"3", "3", "c"}}));
    Run("ROLLBACK");
    EXPECT_EQ(Sorted(Rows("r")), before);
    EXPECT_EQ(Run("UPDATE r SET n = n + 10 WHERE k <> 2"), 2);
    EXPECT_EQ(Sorted(Rows("r")), Sorted({{"1", "11", "a"}, {"2", "2", "b"}, {"3", "13", "c"}}));
}

// Each index of a table with two follows the changes of its own key alone: a change outside every
// key, a change of one key, of both, and of the key the condition reads. Walked in its order, each
// index then leads to every row once, under the row's new key.
TEST_F(UpdateTest, EachIndexFollowsTheChangesOfItsOwnKey) {
    Run("CREATE TABLE w (a INTEGER, b INTEGER, c INTEGER)");
    Run("CREATE INDEX wa ON w (a)");
    Run("CREATE UNIQUE INDEX wb ON w (b)");
    struct TRowValues {
        int A, B, C;
    };
    std::vector<TRowValues> rows;
    for (int i = 0; i < 60; ++i) {
        rows.push_back({i % 10, i, 0});
        Run(AnsiString("INSERT INTO w VALUES (" + std::to_string(i % 10) + ", " + std::to_string(i) +
                       ", 0)"));
    }
    struct TCase {
        const char *Text;
        std::function<bool(const TRowValues &)> Selects;
        std::function<void(TRowValues &)> Change;
    };
    const TCase cases[] = {
        {"UPDATE w SET c = c + 1 WHERE a < 5", [](const TRowValues &r) { return r.A < 5; },
         [](TRowValues &r) { ++r.C; }},
        {"UPDATE w SET b = b + 100 WHERE a < 5", [](const TRowValues &r) { return r.A < 5; },
         [](TRowValues &r) { r.B += 100; }},
        {"UPDATE w SET a = a + 50, b = 0 - b WHERE b >= 100", [](const TRowValues &r) { return r.B >= 100; },
         [](TRowValues &r) {
             r.A += 50;
             r.B = -r.B;
         }},
        {"UPDATE w SET a = a - 1, c = 7 WHERE a BETWEEN 5 AND 52",
         [](const TRowValues &r) { return r.A >= 5 && r.A <= 52; },
         [](TRowValues &r) {
             --r.A;
             r.C = 7;
         }},
    };
    for (const TCase &c : cases) {
        Int64 changed = 0;
        for (TRowValues &row : rows)
            if (c.Selects(row)) {
                c.Change(row);
                ++changed;
            }
        ASSERT_EQ(Run(c.Text), changed) << c.Text;
        TRows expected;
        for (const TRowValues &row : rows)
            expected.push_back({AnsiString(std::to_string(row.A)), AnsiString(std::to_string(row.B)),
                                AnsiString(std::to_string(row.C))});
        for (const auto &[index, column] : {std::pair<const char *, std::size_t>{"wa", 0}, {"wb", 1}}) {
            std::unique_ptr<TMRVTable> table = Opened("w");
            table->SetIndexName(index);
            const TRows walked = Read(*table);
            EXPECT_EQ(Sorted(walked), Sorted(expected)) << c.Text << " through " << index;
            for (std::size_t i = 1; i < walked.size(); ++i)
                EXPECT_LE(std::stoi(std::string(*walked[i - 1][column])),
                          std::stoi(std::string(*walked[i][column])))
                    << c.Text << " through " << index;
        }
    }
}

// A memo takes its new text, long or short or null, and keeps its text when another column changes.
TEST_F(UpdateTest, AMemoColumnTakesItsNewTextAndKeepsItWhenNotSet) {
    const std::string longText(6000, 'm');
    Run("CREATE TABLE m (a INTEGER, t MEMO)");
    Run("INSERT INTO m VALUES (1, 'one')");
    Run("INSERT INTO m VALUES (2, NULL)");
    Run(AnsiString("INSERT INTO m VALUES (3, '" + longText + "')"));
    EXPECT_EQ(Run("UPDATE m SET a = a + 10"), 3);
    EXPECT_EQ(Sorted(Rows("m")), Sorted({{"11", "one"}, {"12", N()}, {"13", AnsiString(longText)}}));
    EXPECT_EQ(Run(AnsiString("UPDATE m SET t = '" + longText + "x' WHERE a = 11")), 1);
    EXPECT_EQ(Run("UPDATE m SET t = 'two', a = 2 WHERE a = 12"), 1);
    EXPECT_EQ(Run("UPDATE m SET t = NULL WHERE a = 13"), 1);
    EXPECT_EQ(Sorted(Rows("m")), Sorted({{"11", AnsiString(longText + "x")}, {"2", "two"}, {"13", N()}}));
}

TEST_F(UpdateTest, ARollbackUndoesTheChange) {
    EXPECT_EQ(Run("START TRANSACTION; UPDATE t SET b = 0 WHERE a < 3"), 2);
    Run("ROLLBACK");
    EXPECT_EQ(Sorted(Rows("t")), Unchanged());
}

// Each row is read again as the session sees it: in a transaction, with its own changes and
// deletions not yet committed.
TEST_F(UpdateTest, InATransactionEachRowIsReadAsTheSessionLeftIt) {
    const TRows after = Sorted({{"2", "42", "z"}, {"3", "60", "z"}});
    EXPECT_EQ(Run("START TRANSACTION; UPDATE t SET b = b + 1 WHERE a < 3"), 2);
    EXPECT_EQ(Run("DELETE FROM t WHERE a = 1"), 1);
    EXPECT_EQ(Run("UPDATE t SET b = b * 2, c = 'z'"), 2);
    EXPECT_EQ(Sorted(Rows("t")), after);
    Run("COMMIT");
    EXPECT_EQ(Sorted(Rows("t")), after);
}

// A value that runs a subquery for each row makes every row's values be held before the first row
// changes: they are held through the memory manager, whose limit then applies to them. Under a limit
// a little above what is in use, 20 rows' values fit and give the right rows, while 20,000 rows'
// values do not (nulls, which hold no buffer of their own, still take room) and change nothing.
TEST_F(UpdateTest, ValuesHeldBeforeTheRowsChangeCountAgainstTheMemoryLimit) {
    Run("CREATE TABLE d (k INTEGER)");
    Run("INSERT INTO d VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    Run("CREATE TABLE big (a INTEGER, b INTEGER)");
    constexpr int count = 20000;
    EXPECT_EQ(Run("INSERT INTO big (a) SELECT 1 + d1.k + 10 * d2.k + 100 * d3.k + 1000 * d4.k + "
                  "10000 * d5.k FROM d d1, d d2, d d3, d d4, d d5 WHERE d5.k < 2"),
              count);
    const AnsiString nulls = "UPDATE big SET b = (SELECT k FROM d WHERE k = big.a + 10)";
    const AnsiString next = "UPDATE big SET b = (SELECT x.a FROM big x WHERE x.a = big.a + 1) WHERE a <= 20";
    // Run once without a limit, so that the pages the statements read are in memory already.
    EXPECT_EQ(Run(nulls), count);
    const TRows before = Sorted(Rows("big"));
    TRows after = before;
    for (TRow &row : after)
        if (const int a = std::stoi(*row[0]); a <= 20)
            row[1] = AnsiString(std::to_string(a + 1));
    // In a transaction the refused statement is not tried again.
    Run("START TRANSACTION");
    {
        const TMemoryLimit limit(MemoryManager->GetBytesInUse() + 64 * 1024);
        EXPECT_EQ(ErrorCodeOf([&] { Run(nulls); }), 30004);
        EXPECT_EQ(Sorted(Rows("big")), before);
        EXPECT_EQ(Run(next), 20);
    }
    EXPECT_EQ(Sorted(Rows("big")), Sorted(after));
    Run("ROLLBACK");
    EXPECT_EQ(Sorted(Rows("big")), before);
}

TEST_F(UpdateTest, GrammarErrorsNameTheTokenAndItsPlace) {
    ExpectErrors({
        {"UPDATE t a = 1", 30220,
         "Token 'SET' expected, but '=' found at line 1, column 12 - Native error: 30220"},
        {"UPDATE t x SET x.a = 1", 30221,
         "Token '=' expected, but '.' found at line 1, column 17 - Native error: 30221"},
        {"UPDATE t SET a = 1 b = 2", 30222,
         "Token ',' expected, but 'b' found at line 1, column 20 - Native error: 30222"},
        {"UPDATE t SET a = 1,", 30223,
         "Unexpected end of SQL command found at line 1, column 19 - Native error: 30223"},
        {"UPDATE t SET a = 1 WHERE a = 1 AMD b = 2", 20260,
         "End of SQL command expected, but 'AMD' found at line 1, column 32 - Native error: 20260"},
        {"UPDATE t SET (a b) = (SELECT k, n FROM v)", 30494,
         "Token ')' expected, but 'b' found at line 1, column 17 - Native error: 30494"},
        {"UPDATE t SET (a, b) (SELECT k, n FROM v)", 30495,
         "Token '=' expected, but '(' found at line 1, column 21 - Native error: 30495"},
        {"UPDATE t SET (a, b) = 5", 30495,
         "Token 'SELECT' expected, but '5' found at line 1, column 23 - Native error: 30495"},
        {"UPDATE t SET (a, b) = (SELECT k, n FROM v) ORDER BY k", 20260,
         "End of SQL command expected, but 'ORDER' found at line 1, column 44 - Native error: 20260"},
    });
    EXPECT_EQ(Sorted(Rows("t")), Unchanged());
}

} // namespace
