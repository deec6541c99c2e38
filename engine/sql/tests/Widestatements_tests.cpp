// Statements far wider than any written by hand (a chain of hundreds of joins, a select list of a
// thousand columns) are answered with columns of unique names; keys too wide for the pages of an
// index are refused before anything is written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

class WideStatementTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run("CREATE TABLE customers (id INTEGER, name VARCHAR(10));"
            "INSERT INTO customers VALUES (1, 'ann'), (2, 'bob')");
    }
    TMRVTable &Result(const std::string &text) {
        Open(text);
        return *dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable();
    }
};

// Every join makes the names of its columns unique by a number after the name: the names grew by
// every number before (id_1, id_12, id_123 ...) until two of them, cut to the longest name a
// result table takes, were the same, and a chain of 200 joins failed with 10424.
TEST_F(WideStatementTest, AChainOfTwoHundredJoinsNamesItsColumnsByCount) {
    std::string text = "SELECT * FROM customers c0";
    for (int i = 1; i <= 200; ++i)
        text += " JOIN customers c" + std::to_string(i) + " ON c" + std::to_string(i) + ".id = c0.id";
    TMRVTable &result = Result(text + " WHERE c0.id = 2");
    ASSERT_EQ(result.FieldCount(), 402);
    std::set<AnsiString> names;
    for (const AnsiString &name : ColumnNames(result))
        names.insert(name);
    EXPECT_EQ(names.size(), 402u);
    EXPECT_TRUE(names.count("id") && names.count("id_1") && names.count("id_200") && names.count("name_200"));
    TRow bob;
    for (int i = 0; i <= 200; ++i) {
        bob.push_back(TCell("2"));
        bob.push_back(TCell("bob"));
    }
    EXPECT_EQ(Read(result), TRows{bob});
}

// A field repeated in the select list is numbered on from the last number it took.
TEST_F(WideStatementTest, AThousandRepeatsOfAFieldAreNumberedOn) {
    std::string text = "SELECT id, id AS id_2";
    for (int i = 2; i < 1000; ++i)
        text += ", id";
    TMRVTable &result = Result(text + " FROM customers WHERE id = 1");
    std::vector<AnsiString> expected = {"id", "id_2", "id_1"};
    for (int i = 3; i < 1000; ++i)
        expected.push_back("id_" + std::to_string(i));
    EXPECT_EQ(ColumnNames(result), expected);
    EXPECT_EQ(Read(result), (TRows{TRow(1000, TCell("1"))}));
}

std::string List(const std::string &item, int count, bool numbered, const std::string &suffix = {}) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? ", " : "") + item + (numbered ? std::to_string(i) : std::string()) + suffix;
    return text;
}

// A key must leave room for three entries on a page. A wider one made every page split into pages
// that still did not hold it: the process overran a page buffer, aborted, recursed until its stack
// ended, or built a tree a level deeper for every row.
// (ORDER BY sorts by a column once: its keys are as many columns of a wide table.)
TEST_F(WideStatementTest, SortAndGroupKeysTooWideForAPageAreRefused) {
    Run("INSERT INTO customers VALUES (3, 'cid')");
    Run("CREATE TABLE w (" + List("c", 600, true, " INTEGER") +
        ", name VARCHAR(10)); INSERT INTO w (c0, name) VALUES (1, 'ann'), (2, 'bob'), (3, 'cid')");
    EXPECT_EQ(ErrorCodeOf([&] { Run("SELECT id FROM customers GROUP BY " + List("id", 1000, false)); }),
              30530);
    EXPECT_EQ(ErrorTextOf([&] { Run("SELECT * FROM w ORDER BY " + List("c", 600, true)); }),
              "Index key is too large to fit in current database page: 3000 bytes, at most 1353. Please "
              "increase page size of database file or decrease key size - Native error: 30530");
    // 268 keys of 5 bytes and one of 12 still fit three to a page.
    EXPECT_EQ(Read(Result("SELECT c0 FROM w ORDER BY " + List("c", 268, true) + ", name DESC")),
              (TRows{{"1"}, {"2"}, {"3"}}));
}

TEST_F(WideStatementTest, AnIndexTooWideForAPageIsRefusedBeforeTheFileChanges) {
    Run("CREATE TABLE w (" + List("c", 800, true, " INTEGER") +
        "); INSERT INTO w (c0, c1) VALUES (1, 2), (3, 4)");
    auto fileBytes = [&] {
        std::ifstream file(Dir / "sql.mrv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string before = fileBytes();
    EXPECT_EQ(ErrorCodeOf([&] { Run("CREATE INDEX ixw ON w (" + List("c", 800, true) + ")"); }), 30530);
    EXPECT_TRUE(fileBytes() == before) << "the file changed";
    // The name was not taken, and the table reads and changes as before.
    Run("CREATE INDEX ixw ON w (c1, c0)");
    Run("INSERT INTO w (c0, c1) VALUES (5, 0)");
    EXPECT_EQ(Read(Result("SELECT c0 FROM w ORDER BY c1")), (TRows{{"5"}, {"1"}, {"3"}}));
    // A table whose primary key is too wide is not made.
    const AnsiString refused = ErrorTextOf([&] {
        Run("CREATE TABLE w2 (" + List("c", 800, true, " INTEGER") + ", PRIMARY KEY (" +
            List("c", 800, true) + "))");
    });
    EXPECT_NE(refused.find("Native error: 30530"), AnsiString::npos) << refused;
    EXPECT_NE(ErrorCodeOf([&] { Run("SELECT * FROM w2"); }), 0);
}

} // namespace
