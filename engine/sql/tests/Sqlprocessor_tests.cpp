// The script processor: dispatch by the first words, statements run in turn, the last result cursor,
// and the errors of text that starts no statement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "Childprocess.h"
#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// Runs SQL text through the script processor and looks at what it leaves: the returned cursor, the
// last command, the tables and the error raised. Tests that change a table between the runs of a
// prepared query use further processors, so that the query keeps its statement meanwhile. Changes
// from a second process go through RunInAnotherProcess at the end, which starts the ProcessorChild
// test with the database file and the SQL in environment variables; that test opens the file
// multi-user, runs the text and fails when an error is raised.
class ProcessorTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The rows go in as 3, 1, 2, out of the order of a, so an answer in the order 1, 2, 3
        // shows that ORDER BY was applied.
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}}, {{"3", "x"}, {"1", "z"}, {"2", "y"}});
    }
    TRows Result() { return Result(Processor); }
    // A last command that is missing or is no query is recorded as a failure and gives no rows, so
    // the calling test goes on to its own comparison.
    static TRows Result(TMRVSQLProcessor &processor) {
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(processor.LastCommand());
        EXPECT_NE(query, nullptr);
        return query ? Read(*query->GetResultTable()) : TRows{};
    }
};

TEST_F(ProcessorTest, RunsStatementsInTurnAndReturnsTheLastQueryOnItsFirstRow) {
    TMRVCursor *cursor = Open("CREATE TABLE n (a INTEGER, b CHAR(5)); CREATE INDEX i ON n (a);\n"
                              "SELECT a, b FROM t WHERE a > 1 ORDER BY a");
    ASSERT_NE(cursor, nullptr);
    // The cursor handed out is the last command's own, so it belongs to the SELECT and not to the
    // two statements before it.
    EXPECT_EQ(cursor, Processor.LastCommand()->GetResultCursor());
    EXPECT_TRUE(TableExists("n"));
    EXPECT_EQ(Result(), (TRows{{"2", "y"}, {"3", "x"}}));
    EXPECT_EQ(Processor.RowsAffected, 0);
}

TEST_F(ProcessorTest, AStatementAfterTheQueryReleasesItsResult) {
    // The returned cursor stands for the last statement alone: the SELECT did run, but CREATE
    // TABLE has no result, so the script gives nullptr.
    EXPECT_EQ(Open("SELECT a FROM t; CREATE TABLE n (a INTEGER)"), nullptr);
    EXPECT_TRUE(TableExists("n"));
}

TEST_F(ProcessorTest, TheSameTextRunsAgainWithTheParametersInForce) {
    TMRVSQLParam &low = Processor.Params.AddCreated();
    low.Name = "low";
    low.SetDataAsSignedInt32(2);
    // Prepared once for the whole test; each OpenQuery below runs this text again with what the
    // parameter holds at that moment.
    Processor.PrepareStatement("SELECT a FROM t WHERE a >= :low ORDER BY a");
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({2, 3}));
    low.SetDataAsSignedInt32(3);
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({3}));
    // A string value is compared with the integer column by its number: "2" gives rows 2 and 3, as
    // the integer 2 did.
    low.SetDataAsString("2");
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({2, 3}));
    // Parameters are looked up by name at each run, so renaming one after the statement was
    // prepared makes :low unknown. The lookup ignores case, which is why LOW serves again below.
    low.Name = "high";
    EXPECT_EQ(ErrorTextOf([&] { Processor.OpenQuery(); }),
              "Value for parameter 'low' not found - Native error: 30358");
    low.Name = "LOW";
    low.SetDataAsSignedInt32(1);
    ASSERT_NE(Processor.OpenQuery(), nullptr);
    EXPECT_EQ(Result(), Numbers({1, 2, 3}));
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
    // The reference low stays bound to the query's parameter, so a run only sets its value and
    // opens; the statement is not prepared again. Rows are sorted because the query has no ORDER
    // BY.
    auto run = [&](int value) {
        low.SetDataAsSignedInt32(value);
        EXPECT_NE(query.OpenQuery(), nullptr);
        auto *command = dynamic_cast<TMRVSQLCursorCommand *>(query.LastCommand());
        return command ? Sorted(Read(*command->GetResultTable())) : TRows{};
    };
    // Changes go through the other processor, as preparing them on query would replace the
    // statement under test.
    auto change = [&](const char *sql) {
        other.PrepareStatement(sql);
        other.ExecuteQuery();
    };
    EXPECT_EQ(run(2), Sorted({{"2", "y"}, {"3", "x"}}));
    EXPECT_EQ(run(3), (TRows{{"3", "x"}}));
    // The row with NULL must appear in none of the answers that follow, because NULL >= :low is
    // not true for any value.
    change("INSERT INTO t VALUES (4, 'w'), (NULL, 'n')");
    EXPECT_EQ(run(3), Sorted({{"3", "x"}, {"4", "w"}}));
    change("CREATE INDEX ta ON t (a)");
    EXPECT_EQ(run(1), Sorted({{"1", "z"}, {"2", "y"}, {"3", "x"}, {"4", "w"}}));
    change("DROP INDEX t.ta; DELETE FROM t WHERE a = 2");
    EXPECT_EQ(run(2), Sorted({{"3", "x"}, {"4", "w"}}));
    // The new table has three columns with c in the middle, so SELECT * must widen its result: 5,
    // 7, q. The row with a = 1 is below 2. The change after this one goes back to two columns, so
    // a result table kept with three must not be reused.
    change("DROP TABLE t; CREATE TABLE t (a INTEGER, c INTEGER, b CHAR(5)); "
           "INSERT INTO t VALUES (5, 7, 'q'), (1, 1, 'r')");
    EXPECT_EQ(run(2), (TRows{{"5", "7", "q"}}));
    change("DROP TABLE t; CREATE TABLE t (a INTEGER, b CHAR(5)); INSERT INTO t VALUES (6, 'p')");
    EXPECT_EQ(run(0), (TRows{{"6", "p"}}));
}

// A prepared query's FROM tables stay open between its runs in a database this process holds; what
// needs such a table alone (from a statement, a component or another connection of the process) still
// works, and the next run answers as a statement prepared afresh does: rows or error alike.
TEST_F(ProcessorTest, WhatNeedsTheTableAloneWorksAfterAPreparedQueryReadIt) {
    // A second connection of this process to the same file, under a database name of its own; the
    // last two cases change the table through it.
    auto db2 = std::make_unique<TMRVDatabase>();
    db2->SetDatabaseName("sqldb2");
    db2->SetDatabaseFileName(Db->DatabaseFileName());
    db2->Open();
    // Gives a table component that is named but not open, so each case decides how it is opened or
    // which table operation it calls.
    auto component = [](const char *database, const char *table) {
        auto made = std::make_unique<TMRVTable>();
        made->SetDatabaseName(database);
        made->SetTableName(table);
        return made;
    };
    auto sql = [&](const AnsiString &text) {
        TMRVLocalSQLProcessor other{&Owner};
        other.PrepareStatement(text);
        other.ExecuteQuery();
    };
    struct TCase {
        const char *What;
        std::function<void(const AnsiString &table)> Change;
    };
    const std::vector<TCase> cases = {
        {"DROP TABLE", [&](const AnsiString &t) { sql("DROP TABLE " + t); }},
        {"RENAME TABLE", [&](const AnsiString &t) { sql("RENAME TABLE " + t + " TO " + t + "_r"); }},
        {"ALTER TABLE", [&](const AnsiString &t) { sql("ALTER TABLE " + t + " ADD (c INTEGER DEFAULT 7)"); }},
        {"ALTER TABLE DROP", [&](const AnsiString &t) { sql("ALTER TABLE " + t + " DROP (b)"); }},
        {"TRUNCATE", [&](const AnsiString &t) { sql("TRUNCATE TABLE " + t); }},
        {"CREATE INDEX",
         [&](const AnsiString &t) { sql("CREATE UNIQUE INDEX " + t + "_a ON " + t + " (a)"); }},
        {"exclusive open",
         [&](const AnsiString &t) {
             // The added row has a = 9 and no b. It passes a >= 2, so the next run must show three
             // rows. The table is closed again before that run, since an exclusive open keeps
             // others out.
             auto table = component("sqldb", t.c_str());
             table->SetExclusive(true);
             table->Open();
             table->Append();
             table->Fields().Fields(0)->SetAsInteger(9);
             table->Post();
             table->Close();
         }},
        {"rename field", [&](const AnsiString &t) { component("sqldb", t.c_str())->RenameField("b", "bb"); }},
        {"delete by another connection",
         [&](const AnsiString &t) { component("sqldb2", t.c_str())->DeleteTable(); }},
        {"rename by another connection",
         [&](const AnsiString &t) { component("sqldb2", t.c_str())->RenameTable(t + "_r"); }},
    };
    // Gives the error code, 0 for none, together with the rows. When opening raises, rows stays
    // empty, so two runs that fail alike compare equal.
    auto outcome = [](TMRVLocalSQLProcessor &processor) {
        TRows rows;
        const Integer code = ErrorCodeOf([&] {
            processor.OpenQuery();
            rows = Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
        });
        return std::make_pair(code, Sorted(rows));
    };
    int number = 0;
    for (const TCase &c : cases) {
        // Each case has a table of its own, p1, p2 and so on, so one that drops or renames its
        // table leaves nothing behind for the next.
        const AnsiString table = "p" + std::to_string(++number);
        CreateTable(table, {{"a", ftInteger}, {"b", ftString, 5}}, {{"3", "x"}, {"1", "z"}, {"2", "y"}});
        const AnsiString text = "SELECT * FROM " + table + " WHERE a >= :low";
        // Both processors prepare the same text, but only query runs before the change. fresh must
        // not be opened until afterwards: it would then have read the old table too and could no
        // longer serve as the measure.
        TMRVLocalSQLProcessor query{&Owner}, fresh{&Owner};
        for (TMRVLocalSQLProcessor *processor : {&query, &fresh}) {
            TMRVSQLParam &low = processor->Params.AddCreated();
            low.Name = "low";
            low.SetDataAsSignedInt32(2);
            processor->PrepareStatement(text);
        }
        ASSERT_EQ(outcome(query), std::make_pair(0, Sorted({{"2", "y"}, {"3", "x"}}))) << c.What;
        EXPECT_EQ(ErrorCodeOf([&] { c.Change(table); }), 0) << c.What;
        // The expected outcome is taken from fresh instead of written out, because it differs by
        // case: TRUNCATE leaves no rows, ADD gives a third column of 7, and a dropped or renamed
        // table gives an error code.
        const auto expected = outcome(fresh);
        EXPECT_EQ(outcome(query), expected) << c.What;
        // The second run starts from what the first one after the change left behind, and must
        // answer the same.
        EXPECT_EQ(outcome(query), expected) << c.What;
    }
}

// The second process of the multi-user tests below: it runs the statements it is given on the file.
TEST(ProcessorChild, RunsTheStatementsItIsGiven) {
    const char *file = std::getenv("MRV_SQL_PROCESSOR_CHILD_FILE");
    const char *text = std::getenv("MRV_SQL_PROCESSOR_CHILD_SQL");
    // In an ordinary run of the tests the variables are not set, and the test is skipped rather
    // than failed.
    if (file == nullptr || text == nullptr)
        GTEST_SKIP() << "runs only as the second process of the multi-user tests";
    // This test has no fixture, so it starts the components and opens the database by itself.
    // MultiUser is set before Open, as the parent process has the same file open.
    MRVComponentsStartup();
    TMRVDatabase db;
    db.SetDatabaseName("childdb");
    db.SetDatabaseFileName(file);
    db.MultiUser = true;
    db.Open();
    {
        // The inner block ends the processor and then its owner table before the database is
        // closed.
        TMRVTable owner;
        owner.SetDatabaseName("childdb");
        TMRVLocalSQLProcessor processor{&owner};
        processor.PrepareStatement(text);
        processor.ExecuteQuery();
    }
    db.Close();
}


// On a multi-user database a prepared query holds nothing on its tables between runs: another process
// may drop one, and the next run answers as a statement prepared afresh.
TEST_F(ProcessorTest, AnotherProcessMayDropATableAPreparedQueryRead) {
    // The fixture's database is closed while the mode is changed and then opened again, so that a
    // second process can open the file beside it.
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    TMRVLocalSQLProcessor query{&Owner}, fresh{&Owner};
    query.PrepareStatement("SELECT * FROM t WHERE a > 1");
    // fresh is prepared along with query but first opened after the drop, so its error is that of
    // a statement that never read the table.
    fresh.PrepareStatement("SELECT * FROM t WHERE a > 1");
    ASSERT_NE(query.OpenQuery(), nullptr);
    EXPECT_EQ(Sorted(Result(query)), Sorted({{"2", "y"}, {"3", "x"}}));
    EXPECT_TRUE(RunInAnotherProcess(Db->DatabaseFileName(), "DROP TABLE t"));
    EXPECT_FALSE(TableExists("t"));
    // The code is taken from fresh and must differ from 0; otherwise two runs that both succeed
    // would pass the comparison below.
    const Integer expected = ErrorCodeOf([&] { fresh.OpenQuery(); });
    EXPECT_NE(expected, 0);
    EXPECT_EQ(ErrorCodeOf([&] { query.OpenQuery(); }), expected);
}

// A multi-user table keeps its definitions between the runs of a prepared query while nothing is
// written to the file; rows, indexes and the table itself changed by another connection of the
// process or by another process are read anew, live or copied, by an index or by a scan.
TEST_F(ProcessorTest, APreparedQueryReadsAnewWhatAnotherConnectionOrProcessChanged) {
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    TMRVDatabase other;
    other.SetDatabaseName("sqldb2");
    other.SetDatabaseFileName(Db->DatabaseFileName());
    other.MultiUser = true;
    other.Open();
    TMRVTable otherOwner;
    otherOwner.SetDatabaseName("sqldb2");
    // Returns true so that it fits the same signature as the call to another process; a failure
    // here shows as an exception instead.
    auto inThisProcess = [&](const AnsiString &text) {
        TMRVLocalSQLProcessor processor{&otherOwner};
        processor.PrepareStatement(text);
        processor.ExecuteQuery();
        return true;
    };
    auto inAnotherProcess = [&](const AnsiString &text) {
        return RunInAnotherProcess(Db->DatabaseFileName(), text);
    };
    struct TStep {
        const char *Change;
        int Low;
        TRows Expected;
    };
    // The steps build on each other and their order matters. After the first, t holds 1 .. 4 and a
    // NULL that no answer shows. The second row with a = 3 can be inserted only because the same
    // change drops the unique index first, and the answer for 3 then has 3 d, 3 x and 4 v.
    const std::vector<TStep> steps = {
        {"INSERT INTO t VALUES (4, 'w'), (NULL, 'n')", 3, {{"3", "x"}, {"4", "w"}}},
        {"UPDATE t SET b = 'v' WHERE a = 4", 4, {{"4", "v"}}},
        {"CREATE UNIQUE INDEX ta ON t (a)", 1, {{"1", "z"}, {"2", "y"}, {"3", "x"}, {"4", "v"}}},
        {"DELETE FROM t WHERE a = 2", 2, {{"3", "x"}, {"4", "v"}}},
        {"DROP INDEX t.ta; INSERT INTO t VALUES (3, 'd')", 3, {{"3", "d"}, {"3", "x"}, {"4", "v"}}},
        {"ALTER TABLE t ADD (c INTEGER DEFAULT 7)", 4, {{"4", "v", "7"}}},
        {"DROP TABLE t; CREATE TABLE t (a INTEGER, c INTEGER, b CHAR(5)); CREATE INDEX ta ON t (a); "
         "INSERT INTO t VALUES (5, 7, 'q'), (1, 1, 'r')",
         2, {{"5", "7", "q"}}},
        {"RENAME TABLE t TO t_old; CREATE TABLE t (a INTEGER, b CHAR(5)); INSERT INTO t VALUES (6, 'p')", 0,
         {{"6", "p"}}},
    };
    const std::vector<std::pair<const char *, std::function<bool(const AnsiString &)>>> changers = {
        {"another connection", inThisProcess}, {"another process", inAnotherProcess}};
    for (bool live : {false, true}) {
        for (const auto &[who, change] : changers) {
            // Each of the four rounds starts from the same three rows. The last step leaves a
            // t_old behind, which is removed as well, so that its name is free when the next round
            // renames t again.
            inThisProcess("DROP TABLE t; CREATE TABLE t (a INTEGER, b CHAR(5)); "
                          "INSERT INTO t VALUES (3, 'x'), (1, 'z'), (2, 'y')");
            if (TableExists("t_old"))
                inThisProcess("DROP TABLE t_old");
            TMRVLocalSQLProcessor query{&Owner};
            // Set before the statement is prepared, and kept for all steps of the round.
            query.RequestLive = live;
            TMRVSQLParam &low = query.Params.AddCreated();
            low.Name = "low";
            query.PrepareStatement("SELECT * FROM t WHERE a >= :low");
            auto run = [&](int value) {
                low.SetDataAsSignedInt32(value);
                EXPECT_NE(query.OpenQuery(), nullptr);
                auto *command = dynamic_cast<TMRVSQLCursorCommand *>(query.LastCommand());
                if (!command)
                    return TRows{};
                const TRows rows = Sorted(Read(*command->GetResultTable()));
                // A live result is the table itself: closed, it no longer keeps others out.
                if (live)
                    command->GetResultTable()->Close();
                return rows;
            };
            const std::string where = std::string(live ? "live, " : "copied, ") + who + ": ";
            EXPECT_EQ(run(2), Sorted({{"2", "y"}, {"3", "x"}})) << where;
            for (const TStep &step : steps) {
                // ASSERT ends the test when a change fails, since the later steps count on the
                // table it would have left.
                ASSERT_TRUE(change(step.Change)) << where << step.Change;
                EXPECT_EQ(run(step.Low), Sorted(step.Expected)) << where << step.Change;
                // Nothing is written between these two runs, so the second one may work from the
                // definitions the first one kept.
                EXPECT_EQ(run(step.Low), Sorted(step.Expected)) << where << step.Change << " (again)";
            }
        }
    }
}

TEST_F(ProcessorTest, AQueryMayStartWithAParenthesis) {
    // ORDER BY stands outside the parentheses and sorts the whole union, so the rows are compared
    // in order, unsorted by the test.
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
    // The transaction stays open when this script ends, and the ROLLBACK of the next call finishes
    // it: it spans calls on the same processor.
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
    // The script is not checked as a whole before it starts: n is created first, and only then
    // does CREATE VIEW raise. The processor is left without a last command.
    EXPECT_EQ(ErrorCodeOf([&] { Open("CREATE TABLE n (a INTEGER); CREATE VIEW v"); }), 30147);
    EXPECT_TRUE(TableExists("n"));
    EXPECT_EQ(Processor.LastCommand(), nullptr);
}

TEST_F(ProcessorTest, TextThatStartsNoStatementRaisesWithItsPlace) {
    // Lines and columns count from 1. A command that ends too early is placed at its last word, so
    // a blank before ALTER gives column 2. In the last text x is taken as the alias of t, and y,
    // after two blanks on the second line, is the word too many.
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

// Stands outside the unnamed namespace so that other test sources can call it. The variable names
// must equal those ProcessorChild reads: with others it would skip, and the SQL would not run
// although no test failed.
bool RunInAnotherProcess(const AnsiString &file, const AnsiString &text) {
    return RunChildTests("ProcessorChild.*",
                         {{"MRV_SQL_PROCESSOR_CHILD_FILE", file}, {"MRV_SQL_PROCESSOR_CHILD_SQL", text}}) == 0;
}
