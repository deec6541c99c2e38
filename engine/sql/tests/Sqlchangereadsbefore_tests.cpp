// UPDATE and DELETE decide every row, and compute every new value, from the table as it stood before
// the statement, also where a condition or a value reads the target through a subquery: a row changed
// or deleted earlier in the statement is never seen by a later row's test. Each case on a single-user
// and a multi-user file, in a transaction, with and without indexes on the columns read, and against
// SQLite.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "Changemodes.h"
#include "Sqliteanswertest.h"

namespace {

// The largest v stands in the middle, so that a row changed before the later rows are tested would
// move the answer of their subqueries.
const char *const FixtureScript = "CREATE TABLE r (id INTEGER, v INTEGER);\n"
                                  "INSERT INTO r VALUES (1, 1), (2, 5), (3, 3), (4, 4);\n"
                                  "CREATE TABLE s (id INTEGER, v INTEGER);\n"
                                  "INSERT INTO s VALUES (1, 2), (2, 4)";

// A change of r, and r's rows after it. Its subqueries read r as r2 or r3.
struct TChangeCase {
    const char *Name;
    const char *Change;
    TRows Expected;
};

const TChangeCase Cases[] = {
    {"UpdateWhereCorrelatedExists",
     "UPDATE r SET v = v + 10 WHERE EXISTS (SELECT 1 FROM r r2 WHERE r2.v > r.v)",
     {{"1", "11"}, {"2", "5"}, {"3", "13"}, {"4", "14"}}},
    {"UpdateWhereGroupedHaving",
     "UPDATE r SET v = v + 10 WHERE EXISTS (SELECT r2.id FROM r r2 GROUP BY r2.id HAVING MAX(r2.v) > r.v)",
     {{"1", "11"}, {"2", "5"}, {"3", "13"}, {"4", "14"}}},
    {"UpdateWhereCount",
     "UPDATE r SET v = 0 WHERE (SELECT COUNT(*) FROM r r2 WHERE r2.v >= r.v) >= 2",
     {{"1", "0"}, {"2", "5"}, {"3", "0"}, {"4", "0"}}},
    {"UpdateWhereInTarget",
     "UPDATE r SET v = v * 2 WHERE v + 1 IN (SELECT r2.v FROM r r2 WHERE r2.id <> r.id)",
     {{"1", "1"}, {"2", "5"}, {"3", "6"}, {"4", "8"}}},
    {"UpdateValueReadsTarget",
     "UPDATE r SET v = (SELECT MAX(r2.v) FROM r r2 WHERE r2.id <> r.id)",
     {{"1", "5"}, {"2", "4"}, {"3", "5"}, {"4", "5"}}},
    {"UpdateRowFormReadsTarget",
     "UPDATE r SET (v, id) = (SELECT MAX(r2.v), r.id * 10 FROM r r2 WHERE r2.id <> r.id)",
     {{"10", "5"}, {"20", "4"}, {"30", "5"}, {"40", "5"}}},
    {"UpdateValueAndWhereReadTarget",
     "UPDATE r SET v = (SELECT SUM(r2.v) FROM r r2 WHERE r2.v < r.v) WHERE EXISTS (SELECT 1 FROM r r3 WHERE "
     "r3.v < r.v)",
     {{"1", "1"}, {"2", "8"}, {"3", "1"}, {"4", "4"}}},
    {"UpdateUncorrelatedReadsTarget",
     "UPDATE r SET v = v + 1 WHERE v < (SELECT MAX(v) FROM r)",
     {{"1", "2"}, {"2", "5"}, {"3", "4"}, {"4", "5"}}},
    {"DeleteWhereCorrelatedNotExists",
     "DELETE FROM r WHERE NOT EXISTS (SELECT 1 FROM r r2 WHERE r2.v > r.v)",
     {{"1", "1"}, {"3", "3"}, {"4", "4"}}},
    {"DeleteWhereCount",
     "DELETE FROM r WHERE (SELECT COUNT(*) FROM r r2 WHERE r2.v < r.v) < 3",
     {{"2", "5"}}},
    {"DeleteWhereGroupedHaving",
     "DELETE FROM r WHERE NOT EXISTS (SELECT r2.id FROM r r2 GROUP BY r2.id HAVING MAX(r2.v) > r.v)",
     {{"1", "1"}, {"3", "3"}, {"4", "4"}}},
    // A statement that reads another table only keeps its one walk.
    {"UpdateWhereReadsOtherTable",
     "UPDATE r SET v = v + 10 WHERE EXISTS (SELECT 1 FROM s WHERE s.v > r.v)",
     {{"1", "11"}, {"2", "5"}, {"3", "13"}, {"4", "4"}}},
    {"DeleteWhereReadsOtherTable",
     "DELETE FROM r WHERE EXISTS (SELECT 1 FROM s WHERE s.v > r.v)",
     {{"2", "5"}, {"4", "4"}}},
};

// SQLite changes a row at a time where a subquery reads its target (a row changed earlier is seen by
// the later rows' subqueries), so its text reads a copy of r as it stood before the statement.
std::string ReadingTheTableAsItStood(const std::string &change) {
    std::string text = change;
    for (std::size_t at = text.find("FROM r r"); at != std::string::npos; at = text.find("FROM r r", at))
        text.replace(at, 6, "FROM r_before");
    return "CREATE TABLE r_before AS SELECT * FROM r; " + text + "; DROP TABLE r_before";
}

class ChangeReadsBeforeTest
    : public SqliteAnswerTest,
      public ::testing::WithParamInterface<std::tuple<TChangeCase, TChangeMode, bool>> {
protected:
    void SetUp() override {
        SqliteAnswerTest::SetUp();
        RunFixture(FixtureScript);
        if (std::get<2>(GetParam()))
            Run("CREATE INDEX r_v ON r (v); CREATE INDEX r_id ON r (id)");
        if (std::get<1>(GetParam()) != TChangeMode::SingleUser)
            ReopenMultiUser();
    }
};

TEST_P(ChangeReadsBeforeTest, ChangesRowsAsTheyStoodBefore) {
    const TChangeCase &c = std::get<0>(GetParam());
    Run(InChangeMode(std::get<1>(GetParam()), c.Change).c_str());
    const std::string rows = "SELECT id, v FROM r";
    EXPECT_EQ(Sorted(Query(rows.c_str())), Sorted(c.Expected)) << c.Change;
    Sqlite.Run(ReadingTheTableAsItStood(c.Change));
    EXPECT_EQ(Sorted(Sqlite.Run(rows)), Sorted(c.Expected)) << c.Change;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeReadsBeforeTest,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values(TChangeMode::SingleUser, TChangeMode::MultiUser,
                                                              TChangeMode::InTransaction),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    ChangeModeName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_Indexed" : "");
                         });

} // namespace
