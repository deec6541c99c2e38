// The script processor: dispatch by the first words, statements run in turn, the last result cursor,
// and the errors of text that starts no statement.
#include <gtest/gtest.h>

#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

class ProcessorTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}}, {{"3", "x"}, {"1", "z"}, {"2", "y"}});
    }
    TRows Result() {
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        EXPECT_NE(query, nullptr);
        return query ? Read(*query->GetResultTable()) : TRows{};
    }
};

TEST_F(ProcessorTest, RunsStatementsInTurnAndReturnsTheLastQueryOnItsFirstRow) {
    TMRVCursor *cursor = Open("CREATE TABLE n (a INTEGER, b CHAR(5)); CREATE INDEX i ON n (a);\n"
                              "SELECT a, b FROM t WHERE a > 1 ORDER BY a");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor, Processor.LastCommand()->GetResultCursor());
    EXPECT_TRUE(TableExists("n"));
    EXPECT_EQ(Result(), (TRows{{"2", "y"}, {"3", "x"}}));
    EXPECT_EQ(Processor.RowsAffected, 0);
}

TEST_F(ProcessorTest, AStatementAfterTheQueryReleasesItsResult) {
    EXPECT_EQ(Open("SELECT a FROM t; CREATE TABLE n (a INTEGER)"), nullptr);
    EXPECT_TRUE(TableExists("n"));
}

TEST_F(ProcessorTest, TheSameTextRunsAgainWithTheParametersInForce) {
    TMRVSQLParam &low = Processor.Params.AddCreated();
    low.Name = "low";
    low.SetDataAsSignedInt32(2);
    Processor.PrepareStatement("SELECT a FROM t WHERE a >= :low ORDER BY a");
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({2, 3}));
    low.SetDataAsSignedInt32(3);
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({3}));
}

// A statement prepared once and run after its table changed (rows, an index, the table itself made
// anew with other columns) reads the table as it is now; a small result's table kept from the last
// run is reused only for a result of the same columns.
TEST_F(ProcessorTest, APreparedQueryRunAfterItsTableChangedReadsItAnew) {
    TMRVLocalSQLProcessor other{&Owner};
    TMRVLocalSQLProcessor query{&Owner};
    TMRVSQLParam &low = query.Params.AddCreated();
    low.Name = "low";
    query.PrepareStatement("SELECT * FROM t WHERE a >= :low");
    auto run = [&](int value) {
        low.SetDataAsSignedInt32(value);
        EXPECT_NE(query.OpenQuery(), nullptr);
        auto *command = dynamic_cast<TMRVSQLCursorCommand *>(query.LastCommand());
        return command ? Sorted(Read(*command->GetResultTable())) : TRows{};
    };
    auto change = [&](const char *sql) {
        other.PrepareStatement(sql);
        other.ExecuteQuery();
    };
    EXPECT_EQ(run(2), Sorted({{"2", "y"}, {"3", "x"}}));
    EXPECT_EQ(run(3), (TRows{{"3", "x"}}));
    change("INSERT INTO t VALUES (4, 'w'), (NULL, 'n')");
    EXPECT_EQ(run(3), Sorted({{"3", "x"}, {"4", "w"}}));
    change("CREATE INDEX ta ON t (a)");
    EXPECT_EQ(run(1), Sorted({{"1", "z"}, {"2", "y"}, {"3", "x"}, {"4", "w"}}));
    change("DROP INDEX t.ta; DELETE FROM t WHERE a = 2");
    EXPECT_EQ(run(2), Sorted({{"3", "x"}, {"4", "w"}}));
    change("DROP TABLE t; CREATE TABLE t (a INTEGER, c INTEGER, b CHAR(5)); "
           "INSERT INTO t VALUES (5, 7, 'q'), (1, 1, 'r')");
    EXPECT_EQ(run(2), (TRows{{"5", "7", "q"}}));
    change("DROP TABLE t; CREATE TABLE t (a INTEGER, b CHAR(5)); INSERT INTO t VALUES (6, 'p')");
    EXPECT_EQ(run(0), (TRows{{"6", "p"}}));
}

TEST_F(ProcessorTest, AQueryMayStartWithAParenthesis) {
    ASSERT_NE(Open("(SELECT a FROM t WHERE a = 1) UNION (SELECT a FROM t WHERE a = 3) ORDER BY 1"), nullptr);
    EXPECT_EQ(Result(), Numbers({1, 3}));
}

TEST_F(ProcessorTest, RenameWithOrWithoutTableReachesTheRenameStatement) {
    Open("RENAME TABLE t TO t2");
    EXPECT_TRUE(TableExists("t2"));
    Open("RENAME t2 TO t3");
    EXPECT_TRUE(TableExists("t3"));
    EXPECT_FALSE(TableExists("t2"));
}

TEST_F(ProcessorTest, TransactionStatementsAreDispatched) {
    Open("START TRANSACTION");
    EXPECT_NE(dynamic_cast<TMRVSQLStartTransaction *>(Processor.LastCommand()), nullptr);
    Open("ROLLBACK");
    EXPECT_NE(dynamic_cast<TMRVSQLRollback *>(Processor.LastCommand()), nullptr);
    Open("START TRANSACTION; COMMIT FLUSH");
    EXPECT_NE(dynamic_cast<TMRVSQLCommit *>(Processor.LastCommand()), nullptr);
    Open("TRUNCATE TABLE t");
    EXPECT_EQ(Rows("t"), TRows{});
}

TEST_F(ProcessorTest, StatementsBeforeAnErrorKeepTheirEffects) {
    EXPECT_EQ(ErrorCodeOf([&] { Open("CREATE TABLE n (a INTEGER); CREATE VIEW v"); }), 30147);
    EXPECT_TRUE(TableExists("n"));
    EXPECT_EQ(Processor.LastCommand(), nullptr);
}

TEST_F(ProcessorTest, TextThatStartsNoStatementRaisesWithItsPlace) {
    ExpectErrors({
        {"", 30145, "Blank SQL command - Native error: 30145"},
        {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30148"},
        {"CREATE VIEW v", 30147,
         "Object type keyword expected, but 'VIEW' found at line 1, column 8 - Native error: 30147"},
        {"DROP", 30150, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30150"},
        {"DROP VIEW v", 30149,
         "Object type keyword expected, but 'VIEW' found at line 1, column 6 - Native error: 30149"},
        {" ALTER", 30152, "Unexpected end of SQL command found at line 1, column 2 - Native error: 30152"},
        {"ALTER INDEX i", 30151,
         "Object type keyword expected, but 'INDEX' found at line 1, column 7 - Native error: 30151"},
        {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30353"},
        {"GRANT x", 30153, "SQL token expected, but 'GRANT' found at line 1, column 1 - Native error: 30153"},
        {"hello t", 30154, "SQL token expected, but 'hello' found at line 1, column 1 - Native error: 30154"},
        {"SELECT a FROM t x\n  y", 20260,
         "End of SQL command expected, but 'y' found at line 2, column 3 - Native error: 20260"},
    });
}

} // namespace
