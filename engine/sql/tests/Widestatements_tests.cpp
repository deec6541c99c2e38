// Statements far wider than any written by hand (a chain of hundreds of joins, a select list of a
// thousand columns) are answered with columns of unique names.
#include <gtest/gtest.h>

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

} // namespace
