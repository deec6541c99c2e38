// Subquery nodes and LASTAUTOINC against fakes of the SQL processor and the component layer.
#include <gtest/gtest.h>

#include <map>

#include "Mrvexcept.h"
#include "Testcursor.h"

namespace {

// A result of one column of integers (or two columns for "PAIRS").
class TFakeResult : public TMRVSubqueryResult {
public:
    std::vector<std::vector<Integer>> Rows;
    Integer Fields = 1;
    // Counts the lookups, so a test can tell a cached IN answer from a fresh one.
    int Locates = 0;
    std::size_t Position = 0;

    Integer GetFieldCount() override { return Fields; }
    Integer GetRecordCount() override { return static_cast<Integer>(Rows.size()); }
    // Returns false on an empty result; GetFieldValue must not be called then, as there is no row
    // at Position.
    bool First() override {
        Position = 0;
        return !Rows.empty();
    }
    // Position moves even when the answer is false: with two rows it goes 0, 1 (true), 2 (false),
    // and it then stands past the last row until First is called.
    bool Next() override { return ++Position < Rows.size(); }
    void GetFieldValue(TMRVVariant &value, Integer fieldNo) override {
        value.Clear(bftSignedInt32);
        value.SetDataAsSignedInt32(Rows[Position][static_cast<std::size_t>(fieldNo)]);
    }
    // Only counts and answers; unlike a real lookup it leaves Position where it was.
    bool Locate(const TMRVVariant &value) override {
        ++Locates;
        return IsAnyRecordMatchCondition(doEQ, value);
    }
    // The row's value is the left operand: doGT asks whether some row is greater than the value.
    // With no rows the answer is false for each operator.
    bool IsAnyRecordMatchCondition(int op, const TMRVVariant &value) override {
        for (auto &row : Rows) {
            TMRVVariant v(bftSignedInt32);
            v.SetDataAsSignedInt32(row[0]);
            TMRVCompareResult r = v.Compare(value, false, false, false);
            bool hit = (op == doEQ && r == cmprEqual) || (op == doNE && r != cmprEqual) ||
                       (op == doGT && r == cmprGreater) || (op == doLT && r == cmprLower) ||
                       (op == doGE && r != cmprLower) || (op == doLE && r != cmprGreater);
            if (hit)
                return true;
        }
        return false;
    }
};

// Tables by name: EMPTY, ONE {5}, TWO {1, 2}, PAIRS {(1, 2)}. A query naming OUTER is correlated.
class TFakeSQL : public TMRVSQLServices {
public:
    // Parses counts the calls of CreateUnion and Executions those of ExecSQL, so the tests can
    // tell reading a query again from running it again.
    int Parses = 0, Executions = 0;
    std::map<AnsiString, TFakeResult> Tables;

    class TQuery : public TMRVSubquery {
    public:
        void SetOuterNames(const TMRVOuterNames &) override {}
        AnsiString UnplacedReference() override { return {}; }
        // Not owned; the processor must outlive the queries it creates.
        TFakeSQL *Owner;
        AnsiString Table;
        bool Correlated = false;
        // False for a correlated query, which tells the subquery node that the query depends on
        // the outer record.
        bool AllConditionsApplied(TMRVExprAO *) override { return !Correlated; }
        TPlanAlone PlanAlone() override { return {!Correlated, true, aftInteger, 0}; }
        TMRVAdvancedFieldType GetFirstColumnType(TMRVExprAO *, TMRVExprCursor *) override {
            return aftInteger;
        }
        Integer GetFirstColumnSize(TMRVExprAO *, TMRVExprCursor *) override { return 0; }
        // The rows are fixed in Tables, so running a query does no more than count.
        void ExecSQL(TMRVExprAO *, TMRVExprCursor *, bool) override { ++Owner->Executions; }
        // The map creates a missing entry, so a name that was not set up reads as a table with no
        // rows.
        TMRVSubqueryResult &GetResultDataset() override { return Owner->Tables[Table]; }
    };

    // Reads the query up to the ')' that closes it (or the end), leaving the lexer there.
    std::unique_ptr<TMRVSubquery> CreateUnion(TMRVLexer &lexer, TDataSet *) override {
        ++Parses;
        auto q = std::make_unique<TQuery>();
        q->Owner = this;
        TToken t;
        int depth = 0;
        bool fromNext = false;
        // Starts at the current token without moving first, as the caller has already stepped past
        // the opening parenthesis.
        for (lexer.GetCurrentToken(t); t.TokenType != tktNone; lexer.GetNextToken(t)) {
            if (t.TokenType == tktLeftParenthesis)
                ++depth;
            // A ')' met at depth 0 is the caller's own. The break comes before the loop's
            // GetNextToken, so the lexer stays on it; an inner ')' only lowers the depth.
            if (t.TokenType == tktRightParenthesis && depth-- == 0)
                break;
            if (fromNext)
                q->Table = t.Text;
            // Remembered for the next round, where the token after FROM is taken as the table
            // name.
            fromNext = IsReservedWord(t, rwFROM);
            if (t.Text == "OUTER")
                q->Correlated = true;
        }
        return q;
    }
};

class ExprSubqueryTest : public ::testing::Test {
protected:
    // N holds 1, 2, 2 and null. Matching gives record numbers from 1, so {2, 3} means both records
    // with N = 2, and 4 is the null record.
    void SetUp() override {
        // The lookup alone creates the entry, with no rows.
        Fake.Tables["EMPTY"];
        Fake.Tables["ONE"].Rows = {{5}};
        Fake.Tables["TWO"].Rows = {{1}, {2}};
        Fake.Tables["PAIRS"].Rows = {{1, 2}};
        Fake.Tables["PAIRS"].Fields = 2;
        SetMRVSQLServices(&Fake);
        Cursor.AddRow({"1"});
        Cursor.AddRow({"2"});
        Cursor.AddRow({"2"});
        Cursor.AddRow({nullptr});
    }
    // The services pointer is global and Fake dies with the fixture, so it is cleared after each
    // test, a failed one included.
    void TearDown() override { SetMRVSQLServices(nullptr); }

    std::vector<int> Filter(const char *text) {
        TMRVExpression e;
        e.ParseForFilter(&Cursor, text, false, false);
        return Cursor.Matching(e);
    }
    // Covers errors raised by parsing as well as those that come only when a record is tested,
    // since Filter does both.
    AnsiString ErrorOf(const char *text) {
        try {
            Filter(text);
        } catch (const EMRVException &e) {
            return e.Message();
        }
        return "no error";
    }

    TFakeSQL Fake;
    TTestCursor Cursor{{{"N", aftInteger}}};
};

} // namespace

TEST_F(ExprSubqueryTest, RowAndFieldChecks) {
    EXPECT_EQ(ErrorOf("N = (SELECT X FROM EMPTY)"),
              "Subquery must have one row, but it contains 0 rows - Native error: 20249");
    EXPECT_EQ(ErrorOf("N = (SELECT X FROM TWO)"), "Subquery must have only one row - Native error: 20247");
    EXPECT_EQ(ErrorOf("N = (SELECT X, Y FROM PAIRS)"),
              "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246");
    // N + 3 = 5 holds for N = 2, that is for records 2 and 3.
    EXPECT_EQ(Filter("N + 3 = (SELECT X FROM ONE)"), std::vector<int>({2, 3}));
    EXPECT_EQ(Filter("N < (SELECT X FROM TWO) + 1"), std::vector<int>({1})); // the value form takes row 1
}

TEST_F(ExprSubqueryTest, ExistsInAndQuantified) {
    EXPECT_EQ(Filter("EXISTS (SELECT X FROM EMPTY)"), std::vector<int>({}));
    // EXISTS does not look at N, so the null record passes as well.
    EXPECT_EQ(Filter("NOT EXISTS (SELECT X FROM EMPTY)"), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(Filter("N IN (SELECT X FROM ONE) OR N IN (SELECT X FROM TWO)"), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(Filter("N NOT IN (SELECT X FROM TWO)"), std::vector<int>({})); // the null N is unknown
    // Over no rows ALL is true and ANY false. Over {1, 2}, 2 > ALL fails on 2 > 2, while 2 > ANY
    // holds because of the 1. SOME means the same as ANY.
    struct {
        const char *Condition;
        bool Truth;
    } cases[] = {
        {"5 > ALL (SELECT X FROM EMPTY)", true}, {"5 > ANY (SELECT X FROM EMPTY)", false},
        {"2 > ALL (SELECT X FROM TWO)", false},  {"3 > ALL (SELECT X FROM TWO)", true},
        {"2 > ANY (SELECT X FROM TWO)", true},   {"1 > SOME (SELECT X FROM TWO)", false},
        {"1 = ANY (SELECT X FROM TWO)", true},   {"2 <= ALL (SELECT X FROM TWO)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Condition);
        TParsed p(c.Condition, true);
        EXPECT_EQ(p.E.GetResult(), c.Truth);
    }
    try {
        // EXISTS takes one query and then its ')'. The stray X after the inner parentheses stands
        // at column 29, which is the position reported.
        TParsed p("EXISTS ((SELECT X FROM TWO) X)", true);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Missing symbol ')' at line 1, column 29 - Native error: 30492");
    }
}

TEST_F(ExprSubqueryTest, UncorrelatedRunsOnceAndCachesIn) {
    TMRVExpression e;
    e.ParseForFilter(&Cursor, "N IN (SELECT X FROM TWO)", false, false);
    // Taken after parsing, so that only what testing the records adds is counted.
    int executions = Fake.Executions;
    EXPECT_EQ(Cursor.Matching(e), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(Fake.Executions, executions + 1);
    // Rows 2 and 3 test the same value one after the other: one Locate; the null row none.
    EXPECT_EQ(Fake.Tables["TWO"].Locates, 2);
}

TEST_F(ExprSubqueryTest, CorrelatedQueryKeepsItsLexerAlive) {
    TMRVExpression e;
    e.ParseForFilter(&Cursor, "EXISTS (SELECT X FROM ONE WHERE OUTER)", false, false);
    int parses = Fake.Parses;
    // The filter's own lexer is gone from the caller's view; the tree still re-reads it per record.
    EXPECT_EQ(Cursor.Matching(e), std::vector<int>({1, 2, 3, 4}));
    // A correlated query is read again from the lexer for each of the four records.
    EXPECT_EQ(Fake.Parses, parses + 4);
    // Compared with 4 itself and not with a difference, so parsing the filter must not run the
    // query.
    EXPECT_EQ(Fake.Executions, 4);
}

TEST_F(ExprSubqueryTest, RowSubqueryFieldValues) {
    TMRVLexer lexer("(SELECT X, Y FROM PAIRS)");
    // A command must be selected before the expression can read tokens from the lexer.
    lexer.GetNextCommand();
    TMRVExpression e;
    e.ParseForRowSubqueryExpression(nullptr, &lexer, "DB");
    // Runs the query and fetches its row; the field values are read after this call.
    e.ResetSubqueryFieldValues();
    ASSERT_NE(e.GetSubqueryFieldValue(1), nullptr);
    EXPECT_EQ(e.GetSubqueryFieldValue(0)->GetDataAsSignedInt32(), 1);
    EXPECT_EQ(e.GetSubqueryFieldValue(1)->GetDataAsSignedInt32(), 2);
    // A field number past the last column gives a null pointer, while a column without a row gives
    // a null value, as the next test shows.
    EXPECT_EQ(e.GetSubqueryFieldValue(2), nullptr);
}

TEST_F(ExprSubqueryTest, RowSubqueryOfNoRowIsNullAndOfTwoRowsFails) {
    TMRVLexer lexer("(SELECT X FROM EMPTY); (SELECT X FROM TWO)");
    lexer.GetNextCommand();
    TMRVExpression empty;
    empty.ParseForRowSubqueryExpression(nullptr, &lexer, "DB");
    empty.ResetSubqueryFieldValues();
    ASSERT_NE(empty.GetSubqueryFieldValue(0), nullptr);
    EXPECT_TRUE(empty.GetSubqueryFieldValue(0)->GetIsNull());
    // The two queries are separate commands of one lexer, and the second is parsed only after
    // moving on to it.
    lexer.GetNextCommand();
    TMRVExpression two;
    two.ParseForRowSubqueryExpression(nullptr, &lexer, "DB");
    try {
        // Parsing stands outside the try block: a second row is found only when the values are
        // fetched.
        two.ResetSubqueryFieldValues();
        ADD_FAILURE() << "a second row was accepted";
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.NativeError, 20247);
    }
}

TEST_F(ExprSubqueryTest, TypeQuestionsPutTheLexerBack) {
    TMRVLexer lexer("(SELECT X FROM ONE) + N");
    lexer.GetNextCommand();
    // Token 0 is the opening parenthesis, and the node expects the lexer on the SELECT after it.
    lexer.SetCurrentTokenNo(1);
    TMRVExprNodeSubquery node(true, false, nullptr, &lexer);
    Integer after = lexer.GetCurrentTokenNo();
    // The tokens are ( SELECT X FROM ONE ), numbered 0 to 5.
    EXPECT_EQ(after, 5); // left at the ')'
    // To answer about type or size the node may read its query again, which moves the shared
    // lexer. It must put the position back, or the parser would go on from the wrong token.
    EXPECT_EQ(node.GetDataType(), aftInteger);
    node.GetDataSize();
    EXPECT_EQ(lexer.GetCurrentTokenNo(), after);
    EXPECT_FALSE(node.Correlated);
}

namespace {
class TFakeTable : public TMRVAutoincTable {
public:
    // Knows the single field ID, in any case, so "id" is found and NOPE is not. The type is set
    // even when the answer is false.
    bool FindField(const AnsiString &name, TMRVAdvancedFieldType &type) override {
        type = aftAutoInc;
        return SameText(name, "ID");
    }
    Int64 LastAutoincValue(const AnsiString &) override { return 41; }
};
class TFakeComponents : public TMRVComponentServices {
public:
    AnsiString Database, Table;
    bool InMemory = false;
    // Records what was asked for, so a test can tell whether and how the table was opened, and
    // hands the caller a table of its own.
    std::unique_ptr<TMRVAutoincTable> OpenAutoincTable(const AnsiString &db, const AnsiString &table,
                                                       bool inMemory) override {
        Database = db;
        Table = table;
        InMemory = inMemory;
        return std::make_unique<TFakeTable>();
    }
};
} // namespace

TEST(ExprLastAutoinc, OpensTheTableWhenParsed) {
    TFakeComponents fake;
    SetMRVComponentServices(&fake);
    {
        // The block ends the expression's life before the services are cleared below.
        TMRVLexer lexer("LASTAUTOINC(ORDERS MEMORY, id) + 1");
        lexer.GetNextCommand();
        TMRVExpression e;
        AnsiString db = "DBMAIN";
        // With a database name given, the table is opened during parsing, so the checks on the
        // fake come before any value is read. The word MEMORY after the table name asks for an
        // in-memory table.
        e.ParseForValueExpression(nullptr, &lexer, &db);
        EXPECT_EQ(fake.Database, "DBMAIN");
        EXPECT_EQ(fake.Table, "ORDERS");
        EXPECT_TRUE(fake.InMemory);
        // The fake's last value is 41, and 41 + 1 = 42.
        EXPECT_EQ(e.GetValue(true)->GetDataAsSignedInt32(), 42);
    }
    try {
        TMRVLexer lexer("LASTAUTOINC(ORDERS, NOPE)");
        lexer.GetNextCommand();
        TMRVExpression e;
        AnsiString db = "DBMAIN";
        // The unknown field is already refused here, while parsing, because the table is open by
        // then.
        e.ParseForValueExpression(nullptr, &lexer, &db);
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Field 'NOPE' not found - Native error: 30337");
    }
    SetMRVComponentServices(nullptr);
}

TEST(ExprLastAutoinc, WithoutADatabaseTheTableIsOpenedAtEachReading) {
    TFakeComponents fake;
    SetMRVComponentServices(&fake);
    // A column default: parsed where no database is known, and not read to decide that it is one.
    TMRVVariant text(bftVarchar);
    text.SetDataAsString("LASTAUTOINC(ORDERS, id) + 1");
    // The text is judged by its form alone; the check on the fake below shows that no table was
    // opened for it.
    EXPECT_TRUE(IsNonConstantExpression(text));
    EXPECT_EQ(fake.Table, "");
    TParsed p("LASTAUTOINC(ORDERS, id) + 1");
    EXPECT_EQ(fake.Table, "");
    // Without a database the opening waits until the value is read.
    EXPECT_EQ(p.Value()->GetDataAsSignedInt32(), 42);
    EXPECT_EQ(fake.Table, "ORDERS");
    EXPECT_EQ(fake.Database, "");
    // Outside the try block on purpose: with no table opened, parsing cannot know that the field
    // is unknown, and the error comes from Value.
    TParsed missing("LASTAUTOINC(ORDERS, NOPE)");
    try {
        missing.Value();
        FAIL();
    } catch (const EMRVException &e) {
        EXPECT_EQ(e.Message(), "Field 'NOPE' not found - Native error: 30337");
    }
    SetMRVComponentServices(nullptr);
}

TEST_F(ExprSubqueryTest, MovedNodesKeepTheirLexer) {
    TMRVExpression target;
    {
        TMRVExpression source;
        // OUTER makes the query correlated, the kind that is read again for each record, so the
        // moved node still needs the lexer after the source is destroyed.
        source.ParseForFilter(&Cursor, "EXISTS (SELECT X FROM ONE WHERE OUTER)", false, false);
        target.AddAndMoveNodesFromExpression(source);
    } // the source and its own lexer handle are gone; the correlated node re-reads the lexer
    // The record must be assigned before GetResult is called. The answer is true because table ONE
    // has a row.
    target.AssignCursorBuffer(Cursor.Row(0), false);
    EXPECT_TRUE(target.GetResult());
}
