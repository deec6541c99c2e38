// The query command base: ORDER BY parsing and application, running a tree with its locks, the
// read-only decision and the INTO targets (copy and IMMEDIATE).

#include "Sqltestutil.h"

#include "Mrvbaseengine_cursor.h"
#include "Mrverrorcodes.h"
#include "Mrvsqlcursorcommand.h"

namespace {

// A query whose tree is made by a function of the test; Parse reads an optional ORDER BY.
class TTestQuery : public TMRVSQLCursorCommand {
public:
    // The base class reads its text from the lexer passed here, while Build is only stored and
    // does not run until BuildAOTree asks for the tree.
    TTestQuery(TMRVLexer &lexer, TDataSet *dataset, std::function<std::unique_ptr<TMRVAO>()> build)
        : TMRVSQLCursorCommand(lexer, dataset), Build(std::move(build)) {}
    // GetCurrentToken loads the first token before ParseOrderByClause looks at it. Empty text is
    // accepted as well: the tests that need no ordering pass "" and get a query without sort
    // specifications.
    void Parse() override {
        GetCurrentToken();
        ParseOrderByClause();
    }
    // BuildAOTree takes no notice of the condition arguments it is given, so this query has no
    // condition that could be left over.
    bool AllConditionsApplied() override { return true; }
    // The arguments left unnamed are ignored, so the tree depends only on Build and the parsed
    // ORDER BY. SortRoot is applied to the finished root because a sort item may name an output
    // column, such as the alias big, which exists only once the root has its result fields.
    std::unique_ptr<TMRVAO> BuildAOTree(TDataSet *dataset, bool, TMRVExprAO *, TMRVExprCursor *,
                                        bool) override {
        TreeDataSet = dataset;
        std::unique_ptr<TMRVAO> root = Build();
        SortRoot(*root, OutputSortColumns());
        return root;
    }
    // The tests pass lambdas that capture their locals by reference, so a query must not be run
    // after the test body that made it has ended.
    std::function<std::unique_ptr<TMRVAO>()> Build;
};

class CursorCommand : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // The rows go in as 2, 1, 3, in order of neither a nor descending b, so a sort that does
        // nothing cannot pass the ordering tests.
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}}, {{"2", "x"}, {"1", "z"}, {"3", "y"}});
        Owner.SetDatabaseName("sqldb");
    }

    // Parsing happens inside Create, so a syntax error is thrown from here and a returned query
    // has already been parsed. GetNextCommand has to come first, as it moves the lexer to the
    // command that Parse then reads token by token.
    std::unique_ptr<TTestQuery> Query(const AnsiString &text,
                                      std::function<std::unique_ptr<TMRVAO>()> build) {
        // The query takes its lexer by reference, so the lexer is stored in Lexers, where it stays
        // alive after this function returns, rather than in a local.
        Lexers.push_back(std::make_unique<TMRVLexer>(text, &Params));
        Lexers.back()->GetNextCommand();
        return TMRVSQLCommand::Create<TTestQuery>(*Lexers.back(), &Owner, std::move(build));
    }
    // SELECT a, b, a * 10 AS big FROM t
    std::unique_ptr<TMRVAO> Projection() {
        // The table node is moved into the projection, which then owns it. Its output columns are
        // numbered from 1 in the order of the items: a is 1, b is 2, big is 3.
        auto projection = std::make_unique<TMRVAOTableExpr>(TableAO("t"));
        std::vector<TMRVSelectListItem> items{Field("a"), Field("b"), Computed("a * 10", "big")};
        projection->SetResultFields(items, false);
        return projection;
    }
    // readOnly is an output: ExecSQL sets it to tell whether the result can be edited, whereas
    // requestLive only states what the caller would like. The rows are read back from the query's
    // own result table.
    TRows Run(TTestQuery &query, bool requestLive, bool &readOnly) {
        query.ExecSQL(&Owner, true, requestLive, readOnly, nullptr, nullptr);
        return Read(*query.GetResultTable());
    }

    TMRVTable Owner;
    // Every lexer made by Query points at this one collection, so a parameter added in the middle
    // of a test is seen by the queries made after it.
    TMRVSQLParams Params;
};

TEST_F(CursorCommand, OrderByParsesItemsWithQualifiersAndDirections) {
    auto query = Query("ORDER BY t.a DESC, b ASC, 2", [&] { return Projection(); });
    ASSERT_EQ(query->SortSpecifications.size(), 3u);
    EXPECT_EQ(query->SortSpecifications[0].Qualifier, "t");
    EXPECT_EQ(query->SortSpecifications[0].Column, "a");
    EXPECT_TRUE(query->SortSpecifications[0].Descending);
    EXPECT_FALSE(query->SortSpecifications[1].Descending);
    // An output position is kept as text, just like a name. It cannot be checked against the
    // number of columns yet, because the tree has not been built when the clause is parsed.
    EXPECT_EQ(query->SortSpecifications[2].Column, "2");

    // Making the query is enough to raise these errors, so nothing is executed here.
    auto error = [&](const char *text) {
        return ErrorTextOf([&] { Query(text, [&] { return Projection(); }); });
    };
    EXPECT_EQ(error("ORDER a"),
              "Token 'BY' expected, but 'a' found at line 1, column 7 - Native error: 30188");
    // Text that stops too early is reported at its last character: the comma is character 11, and
    // the position given is 11, not 12.
    EXPECT_EQ(error("ORDER BY a,"),
              "Unexpected end of SQL command found at line 1, column 11 - Native error: 30161");
    EXPECT_EQ(error("ORDER BY ,"),
              "Field name expected, but ',' found at line 1, column 10 - Native error: 30187");
    EXPECT_EQ(error("ORDER BY t. ,"),
              "Unexpected token ',' found at line 1, column 13 - Native error: 30186");
    // The parameter's string value stands in for the column name, so :p with the value b sorts as
    // if b had been written.
    TMRVSQLParam &param = Params.AddCreated();
    param.Name = "p";
    param.SetDataAsString("b");
    EXPECT_EQ(Query("ORDER BY :p", [&] { return Projection(); })->SortSpecifications[0].Column, "b");
    // A parameter is accepted as the first item but not after a comma. p still has its value here,
    // so the refusal is about its place; column 13 is where the colon stands.
    EXPECT_EQ(error("ORDER BY a, :p"),
              "Unexpected token 'p' found at line 1, column 13 - Native error: 30189");
}

TEST_F(CursorCommand, OrderByOrdersTheResult) {
    bool readOnly = false;
    // Column 2 is b, so descending order gives z, y, x, which are the rows with a = 1, 3, 2.
    auto byNumber = Query("ORDER BY 2 DESC", [&] { return Projection(); });
    EXPECT_EQ(Run(*byNumber, false, readOnly), (TRows{{"1", "z", "10"}, {"3", "y", "30"}, {"2", "x", "20"}}));
    auto byAlias = Query("ORDER BY big", [&] { return Projection(); });
    EXPECT_EQ(Run(*byAlias, false, readOnly), (TRows{{"1", "z", "10"}, {"2", "x", "20"}, {"3", "y", "30"}}));
    // The projection has three columns, so 9 lies outside the range. The number is checked when
    // the tree is sorted, which is why the lambda has to execute the query and not just parse it.
    EXPECT_EQ(ErrorTextOf([&] {
                  Query("ORDER BY 9", [&] {
                      return Projection();
                  })->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
              }),
              "Invalid field number in ORDER BY clause: 9 - Native error: 20243");
    // x is a value in column b but not the name of any output column, so the lookup fails.
    EXPECT_EQ(ErrorTextOf([&] {
                  Query("ORDER BY x", [&] {
                      return Projection();
                  })->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
              }),
              "Field 'x' not found - Native error: 30197");
}

// An editable result needs both a plain table as the root and a caller that asks for it; the three
// runs take away one condition at a time. The flag returned by ExecSQL and the cursor's own
// ReadOnly must agree.
TEST_F(CursorCommand, OnlyATableResultAskedForLiveIsEditable) {
    bool readOnly = false;
    auto table = Query("", [&] { return TableAO("t"); });
    Run(*table, true, readOnly);
    EXPECT_FALSE(readOnly);
    EXPECT_FALSE(table->GetResultCursor()->ReadOnly);
    EXPECT_EQ(table->GetResultDataset(), table->GetResultTable());
    // The same query object is run a second time, so the outcome has to follow this call's request
    // and not keep the editable state of the run before.
    Run(*table, false, readOnly);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(table->GetResultCursor()->ReadOnly);
    // The projection holds the computed column big, so it stays read-only even though a live
    // result is asked for.
    auto computed = Query("", [&] { return Projection(); });
    Run(*computed, true, readOnly);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(computed->RowsAffected, 0);
}

TEST_F(CursorCommand, IntoCopiesTheResultOrFillsTheTargetDirectly) {
    bool readOnly = false;
    auto copy = Query("", [&] { return TableAO("t"); });
    copy->IntoTableName = "t2";
    Run(*copy, false, readOnly);
    TMRVTable t2;
    t2.SetDatabaseName("sqldb");
    t2.SetTableName("t2");
    t2.Open();
    // The rows are sorted before the comparison because the order in which the copy stores them is
    // not part of what is checked.
    EXPECT_EQ(Sorted(Read(t2)), (TRows{{"1", "z"}, {"2", "x"}, {"3", "y"}}));
    t2.Close();

    auto computed = Query("", [&] { return Projection(); });
    computed->IntoTableName = "t3";
    Run(*computed, true, readOnly);
    EXPECT_FALSE(readOnly); // the INTO table is the live result
    TMRVTable t3;
    t3.SetDatabaseName("sqldb");
    t3.SetTableName("t3");
    t3.Open();
    // The target takes its columns from the query's output, so the computed column is stored under
    // its alias big.
    EXPECT_EQ(ColumnNames(t3), (std::vector<AnsiString>{"a", "b", "big"}));
    EXPECT_EQ(Read(t3).size(), 3u);
    t3.Close();

    // With Immediate the result table is the target itself and not a table copied into it
    // afterwards, so the result already bears the name m3. InMemory places it in the database
    // named MEMORY.
    auto immediate = Query("", [&] { return Projection(); });
    immediate->IntoTableName = "m3";
    immediate->InMemory = true;
    immediate->Immediate = true;
    Run(*immediate, false, readOnly);
    EXPECT_EQ(immediate->GetResultTable()->TableName(), "m3");
    EXPECT_EQ(immediate->GetResultTable()->DatabaseName(), "MEMORY");

    // The INTO database is honoured on the copy path; a database that is no component of the session
    // is named in one 10403, before the query runs.
    TMRVDatabase other;
    other.SetDatabaseName("otherdb");
    other.SetDatabaseFileName((Dir / "other.mrv").string());
    other.CreateDatabase();
    other.Open();
    auto elsewhere = Query("", [&] { return TableAO("t"); });
    elsewhere->IntoTableName = "t4";
    elsewhere->IntoDatabaseName = "otherdb";
    Run(*elsewhere, false, readOnly);
    TMRVTable t4;
    t4.SetDatabaseName("otherdb");
    t4.SetTableName("t4");
    EXPECT_TRUE(t4.Exists());
    auto nowhere = Query("", [&] { return TableAO("t"); });
    nowhere->IntoTableName = "t5";
    nowhere->IntoDatabaseName = "nosuchdb";
    EXPECT_EQ(ErrorTextOf([&] { Run(*nowhere, false, readOnly); }),
              "Error importing table. Cannot copy data due to error: Database 'nosuchdb' not found\r\n"
              " - Native error: 10403");

    // A database file, named as INSERT INTO names its target's, holds the INTO table too, whether the
    // result is copied into it or fills it directly.
    const std::string file = (Dir / "b.mrv").string();
    {
        // The component lives only in this block, so the file exists afterwards but no database
        // named makeb does. The queries below must therefore reach the database through its path.
        TMRVDatabase made;
        made.SetDatabaseName("makeb");
        made.SetDatabaseFileName(file);
        made.CreateDatabase();
    }
    // The table root goes through the copy into s1 and the projection fills s2 directly, so both
    // ways of reaching a database file are covered.
    for (const bool tableRoot : {true, false}) {
        auto intoFile = Query("", [&]() -> std::unique_ptr<TMRVAO> {
            if (tableRoot)
                return TableAO("t");
            return Projection();
        });
        intoFile->IntoTableName = tableRoot ? "s1" : "s2";
        intoFile->IntoDatabaseName = file;
        // A path outside the working directory is refused until AllowAnyDatabaseFile is set. The
        // same query object then runs again, so the refusal must leave it usable.
        EXPECT_EQ(ErrorCodeOf([&] { Run(*intoFile, false, readOnly); }), MRVErrorDatabaseFileOutsideWorkDir);
        intoFile->AllowAnyDatabaseFile = true;
        Run(*intoFile, false, readOnly);
    }
    // This component is only named and pointed at the file; the tables below find it by the name
    // bdb.
    TMRVDatabase b;
    b.SetDatabaseName("bdb");
    b.SetDatabaseFileName(file);
    for (const AnsiString name : {"s1", "s2"}) {
        TMRVTable s;
        s.SetDatabaseName("bdb");
        s.SetTableName(name);
        s.Open();
        EXPECT_EQ(Read(s).size(), 3u) << name;
    }
}

TEST_F(CursorCommand, AnOpenFailureIsReportedAsItself) {
    bool readOnly = false;
    // The node's table is renamed to one that does not exist after the tree is made, so the
    // failure comes when the query opens its tables. It is closed first so that the name can be
    // changed.
    auto query = Query("", [&] {
        auto root = TableAO("t");
        root->ResultTable->Close();
        root->ResultTable->SetTableName("gone");
        return root;
    });
    AnsiString text = ErrorTextOf([&] { Run(*query, false, readOnly); });
    EXPECT_FALSE(text.empty());
    // A table that cannot be opened must not be reported as one that somebody has locked, which
    // would send the user after the wrong cause.
    EXPECT_EQ(text.find("Table is locked"), AnsiString::npos) << text;
}

} // namespace
TEST_F(CursorCommand, TheIntoCopyKeepsTheValuesButNotTheSequencesOrIndexes) {
    // The ids are left null so that the sequence numbers the rows 1, 2 and 3.
    CreateTable("ai", {{"id", ftAutoInc}, {"b", ftInteger}}, {{N(), "10"}, {N(), "20"}, {N(), "30"}});
    TMRVTable source;
    source.SetDatabaseName("sqldb");
    source.SetTableName("ai");
    source.Open();
    // Open stands on the first row, so one Next reaches id 2 and the delete leaves a gap. Without
    // the gap, a copy that numbered its rows afresh would give the same ids and go unnoticed.
    source.Next();
    source.Delete(); // numbers 1 and 3 are left
    source.Close();
    source.AddIndex("ib", "b");
    bool readOnly = false;
    auto copy = Query("", [&] { return TableAO("ai"); });
    copy->IntoTableName = "ai2";
    Run(*copy, false, readOnly);
    // The live result is the source table's component: its definitions are as they were.
    EXPECT_EQ(copy->GetResultTable()->AdvFieldDefs.Find("id")->FieldType, aftAutoInc);
    EXPECT_NE(copy->GetResultTable()->AdvIndexDefs.Find("ib"), nullptr);
    TMRVTable target;
    target.SetDatabaseName("sqldb");
    target.SetTableName("ai2");
    target.Open();
    // As a plain integer, id takes the values it is given, so the target holds 1 and 3 and not a
    // new 1 and 2.
    EXPECT_EQ(target.AdvFieldDefs.Find("id")->FieldType, aftInteger);
    EXPECT_EQ(target.AdvIndexDefs.Find("ib"), nullptr);
    EXPECT_EQ(Sorted(Read(target)), (TRows{{"1", "10"}, {"3", "30"}}));
}
