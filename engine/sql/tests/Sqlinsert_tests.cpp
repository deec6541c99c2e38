// INSERT run through the script processor: VALUES rows, the query forms, the errors of its grammar,
// and rows posted before an error staying.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Mrvsqlinsert.h"
#include "Scripttest.h"

namespace {

class InsertTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}}, {{"3", "x"}, {"1", "z"}, {"2", "y"}});
        CreateTable("n", {{"a", ftInteger}, {"b", ftString, 5}}, {});
    }
};

TEST_F(InsertTest, ValuesRowsFillTheNamedOrTheLeadingColumns) {
    TMRVSQLParam &p = Processor.Params.AddCreated();
    p.Name = "p";
    p.SetDataAsString("par");
    EXPECT_EQ(Run("INSERT INTO n VALUES (1, 'one'), (2 * 3, :p);\n"
                  "INSERT INTO n (b, a) VALUES ('rev', 7), (NULL, NULL);\n"
                  "INSERT INTO n (a) VALUES (9)"),
              5);
    EXPECT_EQ(Sorted(Rows("n")), Sorted({{"1", "one"}, {"6", "par"}, {"7", "rev"}, {N(), N()}, {"9", N()}}));
}

TEST_F(InsertTest, AQueryResultIsCopiedAlsoFromTheTargetItself) {
    EXPECT_EQ(Run("INSERT INTO n SELECT a, b FROM t WHERE a > 1"), 2);
    EXPECT_EQ(Run("INSERT INTO n (b, a) (SELECT b, a + 10 FROM t WHERE a = 1)"), 1);
    EXPECT_EQ(Run("INSERT INTO n SELECT * FROM n"), 3);
    EXPECT_EQ(Sorted(Rows("n")),
              Sorted({{"2", "y"}, {"3", "x"}, {"11", "z"}, {"2", "y"}, {"3", "x"}, {"11", "z"}}));
}

// Columns of one type and size are copied as they are stored; any other pair (another order, size or
// type) is converted as a value, nulls included.
TEST_F(InsertTest, AQueryOfAnotherLayoutIsConvertedColumnByColumn) {
    CreateTable(
        "w", {{"k", ftSmallint}, {"s", ftString, 8}, {"i", ftInteger}, {"f", ftFloat}},
        {{"1", "ab", "10", "2"}, {N(), N(), N(), N()}, {"3", "abcde", "30", "7"}, {"1", "ab", "10", "2"}});
    struct TCase {
        const char *Sql;
        TRows Expected;
    };
    for (const TCase &c : std::vector<TCase>{
             {"INSERT INTO n SELECT i, s FROM w", {{"10", "ab"}, {N(), N()}, {"30", "abcde"}, {"10", "ab"}}},
             {"INSERT INTO n (b, a) SELECT DISTINCT s, k FROM w", {{"1", "ab"}, {N(), N()}, {"3", "abcde"}}},
             {"INSERT INTO n SELECT f, i FROM w WHERE i > 10", {{"7", "30"}}},
             {"INSERT INTO n (b, a) SELECT b, a FROM t", {{"3", "x"}, {"1", "z"}, {"2", "y"}}}}) {
        Run("DELETE FROM n");
        EXPECT_EQ(Run(c.Sql), static_cast<Int64>(c.Expected.size())) << c.Sql;
        EXPECT_EQ(Sorted(Rows("n")), Sorted(c.Expected)) << c.Sql;
    }
}

// MIMETOBIN stores exactly its bytes in every BLOB kind; a text given to a BLOB column keeps its
// terminator, as stored files already hold such values.
TEST_F(InsertTest, MimeToBinStoresExactlyItsBytes) {
    Run("CREATE TABLE x (k INTEGER, b BLOB, g GRAPHIC, f FORMATTEDMEMO, w WIDEMEMO)");
    Run("INSERT INTO x VALUES (1, MimeToBin('YWJj'), MimeToBin('YQBi'), MimeToBin('YWJj'), "
        "MimeToBin('YQBiAA=='))");
    Run("INSERT INTO x (k, b) VALUES (2, 'abc')");
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("x");
    table.Open();
    auto bytes = [&](const char *name) {
        std::vector<Byte> stored = dynamic_cast<TBlobField *>(table.FieldByName(name))->GetBytes();
        return std::string(stored.begin(), stored.end());
    };
    table.First();
    EXPECT_EQ(bytes("b"), "abc");
    EXPECT_EQ(bytes("g"), std::string("a\0b", 3));
    EXPECT_EQ(bytes("f"), "abc");
    EXPECT_EQ(bytes("w"), std::string("a\0b\0", 4));
    table.Next();
    EXPECT_EQ(bytes("b"), std::string("abc\0", 4));
}

TEST_F(InsertTest, TheCountOfAScriptAddsTheInsertToTheQueryThatFollows) {
    Processor.PrepareStatement("INSERT INTO n VALUES (5, 'five'); SELECT a FROM n");
    TMRVCursor *cursor = Processor.OpenQuery();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Processor.RowsAffected, 1);
    auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(Read(*query->GetResultTable()), Numbers({5}));
}

TEST_F(InsertTest, RowsPostedBeforeAFailingRowStay) {
    EXPECT_EQ(ErrorTextOf([&] { Run("INSERT INTO n (a, c) VALUES (1, 'x')"); }), "Field 'c' not found");
    EXPECT_ANY_THROW(Run("INSERT INTO n VALUES (1, 'ok'), (2, 'ok'), ('x', 'bad')"));
    EXPECT_EQ(Processor.RowsAffected, 0); // the failing statement added nothing to the total
    EXPECT_EQ(Sorted(Rows("n")), Sorted({{"1", "ok"}, {"2", "ok"}}));
    EXPECT_EQ(Run("INSERT INTO n VALUES (4, 'next')"), 1); // the table was left out of its insert state
}

TEST_F(InsertTest, AFailingQueryCopyOutsideATransactionAppliesNone) {
    CreateTable("s", {{"a", ftString, 5}}, {{"1"}, {"2"}, {"x"}});
    EXPECT_ANY_THROW(Run("INSERT INTO n (a) SELECT a FROM s ORDER BY a"));
    EXPECT_EQ(Rows("n"), TRows{});
    EXPECT_EQ(Run("INSERT INTO n (a) SELECT a FROM s WHERE a < 'x'"), 2);
    EXPECT_EQ(Sorted(Rows("n")), Sorted({{"1", N()}, {"2", N()}}));
}

// A copy whose columns are all stored alike still numbers and fills each row as a single insert does,
// and a row that breaks a unique index stops the copy with the index's error.
TEST_F(InsertTest, ACopyNumbersFillsAndChecksEveryRow) {
    Run("CREATE TABLE k (id AUTOINC, a INTEGER, b VARCHAR(5) DEFAULT 'd')");
    Run("CREATE UNIQUE INDEX ka ON k (a)");
    CreateTable("src", {{"a", ftInteger}}, {{"1"}, {"2"}, {N()}, {"2"}, {"3"}});
    const AnsiString broken = ErrorTextOf([&] { Run("INSERT INTO k (a) SELECT a FROM src"); });
    EXPECT_NE(broken.find("Constraint unique 'C_Unique$a' violated"), std::string::npos) << broken;
    EXPECT_EQ(Rows("k"), TRows{}); // outside a transaction the copy is undone whole
    EXPECT_EQ(Run("INSERT INTO k (a) SELECT a FROM src WHERE a <> 2 OR a IS NULL"), 3);
    EXPECT_EQ(Run("INSERT INTO k (a) SELECT a + 10 FROM k WHERE a IS NOT NULL"), 2);
    EXPECT_EQ(Rows("k"),
              TRows({{"1", "1", "d"}, {"2", N(), "d"}, {"3", "3", "d"}, {"4", "11", "d"}, {"5", "13", "d"}}));
    Run("START TRANSACTION");
    EXPECT_EQ(ErrorTextOf([&] { Run("INSERT INTO k (a) SELECT a + 20 FROM src"); }), broken);
    // In a transaction the rows before the broken one (a second null) stay.
    EXPECT_EQ(Rows("k").size(), 7u);
    Run("ROLLBACK");
    EXPECT_EQ(Rows("k").size(), 5u);
}

// A copy between two tables that keep their records alike goes to the storage record by record; it
// must leave the target as the component's row-by-row copy (forced here by naming the columns in
// another order) does: the same rows in the same places, holes filled first, whole or filtered or
// ordered, in and outside a transaction, and later rows going where they would.
TEST_F(InsertTest, ACopyOfAlikeTablesPlacesTheRowsAsARowByRowCopy) {
    TRows source;
    for (int i = 0; i < 2000; ++i)
        source.push_back({i % 97 == 5 ? N() : TCell(std::to_string(i)), "s" + std::to_string(i % 900)});
    CreateTable("src", {{"a", ftInteger}, {"b", ftString, 5}}, source);
    Run("DELETE FROM src WHERE a > 100 AND a < 130 OR a = 1500");
    const std::size_t sourceRows = Rows("src").size();
    // Runs the statement on the first target and the row-by-row one on the second (% names the target).
    const auto both = [&](const std::string &sql, std::string rowwise = {}) {
        const auto on = [&](std::string text, const char *target) {
            return AnsiString(text.replace(text.find('%'), 1, target));
        };
        if (rowwise.empty())
            rowwise = sql;
        const Int64 stored = Run(on(sql, "stored"));
        EXPECT_EQ(stored, Run(on(rowwise, "rowwise"))) << sql;
        EXPECT_EQ(Rows("stored"), Rows("rowwise")) << sql;
    };
    for (const char *name : {"stored", "rowwise"})
        CreateTable(name, {{"a", ftInteger}, {"b", ftString, 5}}, {{"-1", "x"}, {"-2", "y"}, {"-3", "z"}});
    both("DELETE FROM % WHERE a = -2");
    both("INSERT INTO % SELECT * FROM src", "INSERT INTO % (b, a) SELECT b, a FROM src");
    EXPECT_EQ(Rows("stored").size(), 2 + sourceRows);
    Run("START TRANSACTION");
    both("INSERT INTO % SELECT * FROM src", "INSERT INTO % (b, a) SELECT b, a FROM src");
    Run("ROLLBACK");
    both("INSERT INTO % VALUES (7, 'after')");
    both("DELETE FROM % WHERE a < 50");
    Run("START TRANSACTION");
    both("INSERT INTO % (a, b) SELECT * FROM src WHERE a > 1200 OR a IS NULL",
         "INSERT INTO % (b, a) SELECT b, a FROM src WHERE a > 1200 OR a IS NULL");
    Run("COMMIT");
    both("INSERT INTO % SELECT * FROM src WHERE b > 's5' ORDER BY b DESC",
         "INSERT INTO % (b, a) SELECT b, a FROM src WHERE b > 's5' ORDER BY b DESC");
    both("INSERT INTO % VALUES (8, 'last')");
}

// Tables alike in layout whose target checks every row (a required column, a bound, a unique index)
// refuse the failing row as the component's row-by-row copy does, with the same error; the rows before
// it stay only in a transaction, and the target takes rows as before afterwards.
TEST_F(InsertTest, ACopyOfAlikeTablesStillChecksWhatTheTargetDemands) {
    Run("CREATE TABLE dup (a INTEGER, b VARCHAR(5))");
    Run("INSERT INTO dup VALUES (1, 'a'), (2, 'b'), (NULL, 'c'), (2, 'd'), (9, 'e')");
    Run("CREATE TABLE req (a INTEGER NOT NULL, b VARCHAR(5))");
    Run("CREATE TABLE bound (a INTEGER MAXVALUE 8, b VARCHAR(5))");
    Run("CREATE TABLE uni (a INTEGER, b VARCHAR(5))");
    Run("CREATE UNIQUE INDEX unia ON uni (a)");
    for (const auto &targetAndKept :
         std::vector<std::pair<std::string, std::size_t>>{{"req", 2}, {"bound", 4}, {"uni", 3}}) {
        // Named copies, not a structured binding: clang 14 refuses to capture one in a lambda.
        const std::string &target = targetAndKept.first;
        const std::size_t kept = targetAndKept.second;
        for (const char *filter : {"", " WHERE a < 100 OR a IS NULL"}) {
            const AnsiString copy = "INSERT INTO " + target + " SELECT * FROM dup" + filter;
            const AnsiString rowwise =
                ErrorTextOf([&] { Run("INSERT INTO " + target + " (b, a) SELECT b, a FROM dup" + filter); });
            EXPECT_FALSE(rowwise.empty()) << target;
            EXPECT_EQ(ErrorTextOf([&] { Run(copy); }), rowwise) << copy;
            EXPECT_EQ(Rows(target), TRows{}) << copy;
            Run("START TRANSACTION");
            EXPECT_EQ(ErrorTextOf([&] { Run(copy); }), rowwise) << copy;
            EXPECT_EQ(Rows(target).size(), kept) << copy;
            EXPECT_EQ(Opened(target)->RecordCount(), static_cast<Integer>(kept)) << copy; // the counters
            Run("ROLLBACK");
        }
        Run("START TRANSACTION");
        EXPECT_ANY_THROW(Run("INSERT INTO " + target + " SELECT * FROM dup"));
        Run("COMMIT");
        EXPECT_EQ(Run("INSERT INTO " + target + " VALUES (5, 'z')"), 1) << target;
        EXPECT_EQ(Rows(target).size(), kept + 1) << target;
        EXPECT_EQ(Opened(target)->RecordCount(), static_cast<Integer>(kept + 1)) << target;
    }
}

// The rows of a join whose outer keys are looked up in the inner table's primary key, copied into a
// table whose primary key they break (a key it holds, or one the join gives twice), are refused with
// the key's error and add nothing; rows that break nothing are added.
TEST_F(InsertTest, AJoinWhoseRowsBreakAPrimaryKeyAddsNone) {
    Run("CREATE TABLE pk (a INTEGER, b INTEGER, PRIMARY KEY (a))");
    Run("INSERT INTO pk VALUES (3, 0)");
    Run("CREATE TABLE ji (k INTEGER, y INTEGER, PRIMARY KEY (k))");
    TRows outer; // keys three apart, so that a few of them are looked up one by one
    for (int id = 0; id < 40; ++id)
        outer.push_back({std::to_string(id), std::to_string(id % 20 * 3)});
    CreateTable("jo", {{"id", ftInteger}, {"k", ftInteger}}, outer);
    for (int k = 0; k < 60; ++k)
        Run(("INSERT INTO ji VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10) + ")").c_str());
    const AnsiString copy = "INSERT INTO pk SELECT j.k, j.y FROM jo o JOIN ji j ON o.k = j.k WHERE ";
    for (const char *where : {"o.id BETWEEN 20 AND 22", "o.id = 5 OR o.id = 25 OR o.id = 9"}) {
        const AnsiString broken = ErrorTextOf([&] { Run(copy + where); });
        EXPECT_NE(broken.find("violated"), std::string::npos) << where << ": " << broken;
        EXPECT_EQ(Rows("pk"), TRows({{"3", "0"}})) << where;
    }
    EXPECT_EQ(Run(copy + "o.id BETWEEN 24 AND 26"), 3);
    EXPECT_EQ(Sorted(Rows("pk")), Sorted({{"3", "0"}, {"12", "120"}, {"15", "150"}, {"18", "180"}}));
}

// Copies into a table with a primary key and a second index, their keys seeded in ascending runs and
// in random order: every row lands and both indexes walk in order; a copy that brings a key the table
// holds (or one key twice), wherever it falls among the others, is refused with the key's error and
// adds nothing.
TEST_F(InsertTest, ACopyIntoAnIndexedTableAddsItsRowsOrRefusesABrokenKeyWhole) {
    Run("CREATE TABLE d (k INTEGER, g INTEGER, PRIMARY KEY (k))");
    Run("CREATE INDEX d_g ON d (g)");
    std::mt19937 random(4242);
    std::set<int> used;
    TRows expected;
    const auto freshKey = [&](int wanted) {
        while (used.count(wanted))
            wanted = static_cast<int>(random() % 1000000);
        used.insert(wanted);
        return wanted;
    };
    const auto row = [](int k, int g) {
        return TRow{AnsiString(std::to_string(k)), AnsiString(std::to_string(g))};
    };
    for (int copy = 0; copy < 4; ++copy) {
        TRows rows;
        int next = static_cast<int>(random() % 1000000);
        for (int i = 0; i < 1500; ++i) {
            // Runs of ascending keys (the table's order) broken by random ones.
            next = random() % 4 == 0 ? static_cast<int>(random() % 1000000) : next + 1;
            const int k = freshKey(next);
            next = k;
            rows.push_back(row(k, static_cast<int>(random() % 40)));
        }
        const AnsiString name = AnsiString(("s" + std::to_string(copy)).c_str());
        CreateTable(name, {{"k", ftInteger}, {"g", ftInteger}}, rows);
        ASSERT_EQ(Run("INSERT INTO d SELECT * FROM " + name), 1500);
        expected.insert(expected.end(), rows.begin(), rows.end());

        // The same rows again with one key broken: a key of the table, or a key of the copy itself.
        TRows broken;
        for (int i = 0; i < 600; ++i)
            broken.push_back(row(freshKey(static_cast<int>(random() % 1000000)), 1));
        const std::size_t at = 1 + random() % (broken.size() - 1);
        broken[at][0] = copy % 2 == 0 ? expected[random() % expected.size()][0] : broken[random() % at][0];
        CreateTable(name + "x", {{"k", ftInteger}, {"g", ftInteger}}, broken);
        const AnsiString refused = ErrorTextOf([&] { Run("INSERT INTO d SELECT * FROM " + name + "x"); });
        EXPECT_NE(refused.find("violated"), std::string::npos) << copy << ": " << refused;

        ASSERT_EQ(Sorted(Rows("d")), Sorted(expected)) << copy;
        std::unique_ptr<TMRVTable> table = Opened("d");
        table->SetIndexName("d_g");
        const TRows walked = Read(*table);
        EXPECT_EQ(Sorted(walked), Sorted(expected)) << copy;
        for (std::size_t i = 1; i < walked.size(); ++i)
            ASSERT_LE(std::stoi(std::string(*walked[i - 1][1])), std::stoi(std::string(*walked[i][1])))
                << copy;
    }
}

TEST_F(InsertTest, AQueryWithMoreColumnsThanTargetsIsRefusedBeforeAnyRow) {
    for (const auto &sqlAndCounts : std::vector<std::pair<std::string, std::string>>{
             {"INSERT INTO n (a) SELECT a, b FROM t", "1 <> 2"},
             {"INSERT INTO n (a, b) SELECT a FROM t", "2 <> 1"},
             {"INSERT INTO n SELECT a, b, a FROM t", "2 <> 3"}}) {
        const std::string &sql = sqlAndCounts.first;
        const std::string &counts = sqlAndCounts.second;
        const std::string text = ErrorTextOf([&] { Run(sql.c_str()); });
        EXPECT_NE(text.find("Number of field names does not equal the number of field values: " + counts),
                  std::string::npos)
            << sql << ": " << text;
        EXPECT_NE(text.find("Native error: 20259"), std::string::npos) << sql;
    }
    EXPECT_EQ(Rows("n"), TRows{});
}

TEST_F(InsertTest, GrammarErrorsNameTheTokenAndItsPlace) {
    ExpectErrors({
        {"INSERT", 30205, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30205"},
        {"INSERT n VALUES (1)", 30206,
         "Token 'INTO' expected, but 'n' found at line 1, column 8 - Native error: 30206"},
        {"INSERT INTO ,", 30207,
         "Table name expected, but ',' found at line 1, column 13 - Native error: 30207"},
        {"INSERT INTO n", 30209,
         "Unexpected end of SQL command found at line 1, column 13 - Native error: 30209"},
        {"INSERT INTO n PASSWORD x VALUES (1)", 30210,
         "Quoted password expected (for PASSWORD \"passwordData\"), but '***' found at line 1, column 24 - "
         "Native error: 30210"},
        {"INSERT INTO n (1) VALUES (1)", 2156,
         "Field name expected, but '1' found at line 1, column 16 - Native error:  2156"},
        {"INSERT INTO n (a b) VALUES (1)", 30212,
         "')' or ',' symbol expected, but 'b' found at line 1, column 18 - Native error: 30212"},
        {"INSERT INTO n VALUES 1", 30214,
         "'(' symbol expected, but '1' found at line 1, column 22 - Native error: 30214"},
        {"INSERT INTO n VALUES (1, )", 30357,
         "Error parsing parameter ')' at line 1, column 26 - Native error: 30357"},
        {"INSERT INTO n (SELECT a FROM t x y)", 20256,
         "Missing symbol ')' at line 1, column 34 - Native error: 20256"},
        {"INSERT INTO n (a, b) VALUES (1, 'x'), (2)", 20259,
         "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column "
         "41 "
         "- Native error: 20259"},
        {"INSERT INTO n (a) VALUES (1, 2)", 20259,
         "Number of field names does not equal the number of field values: 1 <> 2. Found at line 1, column "
         "31 "
         "- Native error: 20259"},
        {"INSERT INTO n VALUES (1) (2)", 20260,
         "End of SQL command expected, but '(' found at line 1, column 26 - Native error: 20260"},
        {"INSERT INTO n WHERE", 30213,
         "Unexpected end of SQL command found at line 1, column 15 - Native error: 30213"},
    });
    EXPECT_EQ(Rows("n"), TRows{});
}

} // namespace
