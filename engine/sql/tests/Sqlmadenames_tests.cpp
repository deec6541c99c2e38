// Columns the engine makes: the name it gives a column shown twice fits the longest name a table
// stores (a 255-character column selected twice, alone, over a join and through a derived table), and
// UPPER, LOWER and TRIM of a MEMO's text make a column of a size (selected and stored by INSERT …
// SELECT).
#include <gtest/gtest.h>

#include <string>

#include "Sqliteanswertest.h"

namespace {

const std::string LongName(255, 'n');

class MadeNameTest : public SqliteAnswerTest {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        Run(AnsiString("CREATE TABLE wide (id INTEGER, " + LongName +
                       " INTEGER); INSERT INTO wide VALUES (1, 10), (2, 20)"));
        Run("CREATE TABLE notes (id INTEGER, m MEMO); INSERT INTO notes VALUES (1, ' ab '), (2, 'Cd')");
        Run("CREATE TABLE texts (t VARCHAR(20))");
    }
};

TEST_F(MadeNameTest, AColumnOfTheLongestNameShownTwiceFits) {
    const std::string &n = LongName;
    const std::string statements[] = {
        "SELECT " + n + ", " + n + " FROM wide",
        "SELECT a." + n + ", b." + n + " FROM wide a JOIN wide b ON a.id = b.id",
        "SELECT * FROM (SELECT a." + n + ", b." + n + " FROM wide a JOIN wide b ON a.id = b.id) d",
    };
    for (const std::string &text : statements) {
        TRows rows;
        EXPECT_NO_THROW(rows = Query(AnsiString(text))) << text.substr(0, 40);
        EXPECT_EQ(Sorted(rows), (TRows{{"10", "10"}, {"20", "20"}})) << text.substr(0, 40);
    }
}

TEST_F(MadeNameTest, CaseAndTrimOfAMemoMakeAColumnOfASize) {
    const TAnswerCase cases[] = {
        {"",
         "SELECT id, UPPER(m), LOWER(m), TRIM(m) FROM notes",
         {{"1", " AB ", " ab ", "ab"}, {"2", "CD", "cd", "Cd"}},
         nullptr},
        {"",
         "INSERT INTO texts SELECT UPPER(m) FROM notes; INSERT INTO texts SELECT TRIM(m) FROM notes; SELECT "
         "t FROM texts",
         {{" AB "}, {"CD"}, {"ab"}, {"Cd"}},
         nullptr},
    };
    for (const TAnswerCase &c : cases)
        ExpectAnswer(c);
}

} // namespace
