// The query component over the fixture database: parameters parsed from its text, preparing and its
// errors, browsing a result, ExecSQL's affected rows, the master-detail link, live and read-only
// results, and errors of the processor passing through.
#include <gtest/gtest.h>

#include "Datasource.h"
#include "Datetime.h"
#include "Mrvsqlquery.h"
#include "Sqltestutil.h"

namespace {

// Drives one TMRVQuery through its states and checks what each call leaves behind: whether it is
// active, whether it is prepared, which database it holds and what count it reports. SetUp builds
// table t and points Query at the database. A test then sets the text, fills parameters by name
// and calls Open or ExecSQL, with or without a Prepare before it. Changes to the data are checked
// through TableRows, which reads with a table component of its own. MasterDetailTest adds a master
// table and a data source, so that parameters take their values from the master's record.
class QueryTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // The rows go in with a out of order (3, 1, 2). An ascending result therefore comes from
        // an ORDER BY or from Sorted, and the master-detail tests rely on 3 being the first
        // record.
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 5}}, {{"3", "x"}, {"1", "z"}, {"2", "y"}});
        Query.SetDatabaseName("sqldb");
    }
    void TearDown() override {
        // Query is a member and outlives this body, so it has to let go of the database before the
        // base class takes the fixture down.
        Query.Disconnect();
        SqlTest::TearDown();
    }
    // Replaces the whole text. This closes and unprepares the query and, while ParamCheck is on,
    // rebuilds the parameter list.
    void SetSQL(const AnsiString &text) { Query.SQL().SetText(text); }
    // Rows come back sorted, so expected lists are written in ascending order whatever order the
    // table stores them in.
    TRows TableRows(const AnsiString &name) {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName(name);
        table.Open();
        return Sorted(Read(table));
    }
    // Keeps the order of the list, so comparisons also check that parameters stand in the order
    // the text names them.
    static std::vector<AnsiString> Names(const TParams &params) {
        std::vector<AnsiString> names;
        for (const auto &param : params)
            names.push_back(param->Name);
        return names;
    }

    TMRVQuery Query;
};

// --- parameters ----------------------------------------------------------------------------------

TEST_F(QueryTest, ParametersAreReadFromTheTextOutsideQuotes) {
    // Of the four colons only two start a parameter: the one in 'x:y' is inside a string and the
    // one in ":z" inside a quoted name.
    SetSQL("SELECT a FROM t WHERE a > :low AND b <> 'x:y' AND b <> \":z\"\n  AND a < :high");
    EXPECT_EQ(Names(Query.Params()), (std::vector<AnsiString>{"low", "high"}));
    EXPECT_EQ(Query.GetParamsCount(), 2);
    // Each parameter becomes a question mark while quoted parts stay untouched. Line ends come
    // back as CR LF, with one added after the last line.
    EXPECT_EQ(Query.Text(), "SELECT a FROM t WHERE a > ? AND b <> 'x:y' AND b <> \":z\"\r\n  AND a < ?\r\n");
}

// The values follow the names, not the positions: high moves from second to first place and still
// holds 9, low is dropped, and name arrives null and unbound.
TEST_F(QueryTest, ChangingTheTextKeepsTheValuesOfNamesThatSurvive) {
    SetSQL("SELECT a FROM t WHERE a > :low AND a < :high");
    Query.ParamByName("low")->SetAsInteger(1);
    Query.ParamByName("high")->SetAsInteger(9);
    SetSQL("SELECT a FROM t WHERE a < :high AND b = :name");
    EXPECT_EQ(Names(Query.Params()), (std::vector<AnsiString>{"high", "name"}));
    EXPECT_EQ(Query.ParamByName("high")->AsInteger(), 9);
    EXPECT_TRUE(Query.ParamByName("high")->Bound);
    EXPECT_TRUE(Query.ParamByName("name")->IsNull());
    EXPECT_FALSE(Query.ParamByName("name")->Bound);
    // Asking for a name that is not in the list raises an error; it does not return a null
    // pointer.
    EXPECT_THROW(Query.ParamByName("low"), EDatabaseError);

    // Without ParamCheck the list stays and the text is taken as it is.
    Query.ParamCheck = false;
    SetSQL("SELECT a FROM t WHERE a = :other");
    EXPECT_EQ(Names(Query.Params()), (std::vector<AnsiString>{"high", "name"}));
    EXPECT_EQ(Query.Text(), "SELECT a FROM t WHERE a = :other\r\n");
}

// The copy fills only parameters the text already has. B reaches :b because case is ignored, a has
// no counterpart and stays null, and c is not added, so the count stays 2.
TEST_F(QueryTest, ParameterValuesOfAnotherListAreCopiedByName) {
    SetSQL("SELECT a FROM t WHERE a = :a AND b = :b");
    TParams values;
    values.CreateParam(ftString, "B", ptInput)->SetAsString("y");
    values.CreateParam(ftInteger, "c", ptInput)->SetAsInteger(7);
    Query.SetParamsList(values);
    EXPECT_EQ(Query.ParamByName("b")->AsString(), "y");
    EXPECT_TRUE(Query.ParamByName("a")->IsNull());
    EXPECT_EQ(Query.GetParamsCount(), 2);
}

// --- preparing -----------------------------------------------------------------------------------

TEST_F(QueryTest, PrepareHoldsTheDatabaseUntilUnPrepare) {
    SetSQL("SELECT a FROM t");
    Query.Prepare();
    EXPECT_TRUE(Query.Prepared());
    EXPECT_NE(Query.Database(), nullptr);
    EXPECT_EQ(Query.GetRowsAffected(), 0);
    Query.Open(); // the open runs the prepared statement and leaves it prepared
    EXPECT_EQ(Query.RecordCount(), 3);
    Query.Close();
    // An explicit Prepare outlasts Close; the database is given back only by UnPrepare below.
    EXPECT_TRUE(Query.Prepared());
    Query.Open(); // the prepared statement runs again; its earlier result is released
    EXPECT_EQ(Query.RecordCount(), 3);
    Query.Close();
    Query.UnPrepare();
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.Database(), nullptr);
}

// Open prepares by itself when nobody did, and Close then undoes that preparation. Compare the
// test above, where the caller's Prepare survives.
TEST_F(QueryTest, OpeningWithoutPrepareUnpreparesOnClose) {
    SetSQL("SELECT a FROM t");
    Query.Open();
    EXPECT_TRUE(Query.Prepared());
    Query.Close();
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.Database(), nullptr);
    EXPECT_EQ(Query.GetRowsAffected(), -1); // the run gave a result: no count is kept
}

TEST_F(QueryTest, PreparingAndRunningWithoutTextOrOnAnOpenQueryIsRefused) {
    // SetUp gives Query no text. Prepare reports this with a code of its own, while Open and
    // ExecSQL share another.
    EXPECT_EQ(ErrorCodeOf([&] { Query.Prepare(); }), 30142);
    // The call is made a second time to get its text, so the refusal must also be repeatable.
    EXPECT_EQ(ErrorTextOf([&] { Query.Prepare(); }), "No SQL statement available - Native error: 30142");
    EXPECT_EQ(Query.Database(), nullptr); // a refused preparation holds nothing
    EXPECT_EQ(ErrorCodeOf([&] { Query.Open(); }), 20034);
    EXPECT_EQ(ErrorCodeOf([&] { Query.ExecSQL(); }), 20034);
    EXPECT_FALSE(Query.Active());

    SetSQL("SELECT a FROM t");
    Query.Open();
    EXPECT_EQ(ErrorCodeOf([&] { Query.Prepare(); }), 30141);
    EXPECT_EQ(ErrorTextOf([&] { Query.Prepare(); }),
              "Cannot perform this operation on an open dataset - Native error: 30141");
    // The refused Prepare leaves the open result as it was, with all its rows.
    EXPECT_TRUE(Query.Active());
    EXPECT_EQ(Query.RecordCount(), 3);
}

TEST_F(QueryTest, UnPrepareOfAnOpenQueryClosesItBeforeItsResultGoes) {
    SetSQL("SELECT a FROM t");
    Query.Prepare();
    Query.Open();
    Query.UnPrepare();
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.Cursor(), nullptr);
    EXPECT_EQ(Query.Database(), nullptr);
}

TEST_F(QueryTest, ChangingTheTextClosesAndUnprepares) {
    SetSQL("SELECT a FROM t");
    Query.Prepare();
    Query.Open();
    // A new text drops even an explicit preparation, so the Open below prepares for itself.
    SetSQL("SELECT b FROM t WHERE a = 2");
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.Database(), nullptr);
    Query.Open();
    EXPECT_EQ(Read(Query), (TRows{{"y"}}));

    // The same text again changes nothing; another one disconnects.
    TStringList same;
    same.SetText("SELECT b FROM t WHERE a = 2");
    // The texts are compared first: an equal one leaves the query open, while the different one
    // below closes it and rebuilds the parameters.
    Query.SetQuery(same);
    EXPECT_TRUE(Query.Active());
    TStringList other;
    other.SetText("SELECT b FROM t WHERE a = :a");
    Query.SetQuery(other);
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(Names(Query.Params()), (std::vector<AnsiString>{"a"}));
}

// --- running -------------------------------------------------------------------------------------

TEST_F(QueryTest, AnOpenQueryBrowsesItsRowsWithTheParametersInForce) {
    SetSQL("SELECT a, b FROM t WHERE a >= :low ORDER BY a");
    Query.ParamByName("low")->SetAsInteger(2);
    Query.Open();
    EXPECT_EQ(Query.FieldCount(), 2);
    EXPECT_EQ(Query.Fields().Fields(1)->FieldName(), "b");
    EXPECT_EQ(Read(Query), (TRows{{"2", "y"}, {"3", "x"}}));
    // Last stands on a = 3, so Prior moves to a = 2, whose b is y.
    Query.Last();
    EXPECT_EQ(Query.FieldByName("a")->AsInteger(), 3);
    Query.Prior();
    EXPECT_EQ(Query.FieldByName("b")->AsString(), "y");
    EXPECT_TRUE(Query.ReadOnly());

    Query.Close();
    // The new value counts from the next Open. With low = 3 only the row 3, x passes.
    Query.ParamByName("low")->SetAsInteger(3);
    Query.Open();
    EXPECT_EQ(Read(Query), (TRows{{"3", "x"}}));
}

TEST_F(QueryTest, ParametersOfEachKindReachTheProcessor) {
    CreateTable("k", {{"s", ftString, 10}, {"f", ftFloat}}, {{"abc", "1"}, {"abd", "2"}, {"abe", "3"}});
    // Both parameters are needed for the answer: f > 1.5 drops abc, s <> 'abe' drops abe, and abd
    // remains.
    SetSQL("SELECT s FROM k WHERE f > :f AND s <> :s");
    Query.ParamByName("f")->SetAsFloat(1.5);
    Query.ParamByName("s")->SetAsString("abe");
    Query.Open();
    EXPECT_EQ(Read(Query), (TRows{{"abd"}}));
    Query.Close();

    SetSQL("SELECT s FROM k WHERE s = :s");
    // The name s survives the change of text, and its value abe with it, so the parameter has to
    // be cleared to become null.
    Query.ParamByName("s")->SetDataType(ftString);
    Query.ParamByName("s")->Clear(); // a null value equals no stored text
    Query.Open();
    EXPECT_TRUE(Query.IsEmpty());
}

// The same number 2 is passed in seven integer types, and each must match the integer column. The
// variant's type is printed on failure to tell which one broke.
TEST_F(QueryTest, ParametersTakeEveryIntegerKindOfVariant) {
    SetSQL("SELECT a FROM t WHERE a = :p");
    for (const Variant &value : {Variant(Shortint{2}), Variant(Byte{2}), Variant(Smallint{2}), Variant(Word{2}),
                                 Variant(Integer{2}), Variant(Cardinal{2}), Variant(Int64{2})}) {
        Query.ParamByName("p")->SetValue(value);
        EXPECT_NO_THROW(Query.Open()) << value.VType();
        EXPECT_EQ(Read(Query), (TRows{{"2"}})) << value.VType();
        Query.Close();
    }
}

TEST_F(QueryTest, TimeAndBlobParametersAreStoredByTheirKind) {
    CreateTable("v", {{"tm", ftTime}, {"bl", ftBlob}}, {});
    SetSQL("INSERT INTO v VALUES (:tm, :bl)");
    Query.ParamByName("tm")->SetAsTime(EncodeTime(13, 45, 30, 0));
    // The length 5 is given because the data holds a zero byte, where a plain C string would end.
    // The colon inside the value must not be taken for a parameter.
    Query.ParamByName("bl")->SetAsBlob(AnsiString("a\0b:c", 5));
    Query.ExecSQL();
    EXPECT_EQ(Query.GetRowsAffected(), 1);
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("v");
    table.Open();
    EXPECT_EQ(table.FieldByName("tm")->AsDateTime(), EncodeTime(13, 45, 30, 0));
    EXPECT_EQ(table.FieldByName("bl")->AsString(), AnsiString("a\0b:c", 5));
}

TEST_F(QueryTest, ExecSQLCountsTheRowsTheStatementsChanged) {
    SetSQL("INSERT INTO t VALUES (4, 'w'), (5, 'v')");
    Query.ExecSQL();
    // ExecSQL prepared the statement itself, so it also unprepares it; the count outlives that.
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.GetRowsAffected(), 2);

    SetSQL("UPDATE t SET b = 'q' WHERE a > :n");
    EXPECT_EQ(Query.GetRowsAffected(), 2); // the count is kept until the next preparation
    // With n = 2 the update reaches the rows 3, 4 and 5, hence the count of 3 below.
    Query.ParamByName("n")->SetAsInteger(2);
    Query.Prepare();
    EXPECT_EQ(Query.GetRowsAffected(), 0);
    Query.ExecSQL();
    EXPECT_TRUE(Query.Prepared());
    EXPECT_EQ(Query.GetRowsAffected(), 3);
    Query.UnPrepare();
    EXPECT_EQ(Query.GetRowsAffected(), 3);
    EXPECT_EQ(TableRows("t"), (TRows{{"1", "z"}, {"2", "y"}, {"3", "q"}, {"4", "q"}, {"5", "q"}}));

    SetSQL("SELECT a FROM t");
    Query.Open();
    EXPECT_THROW(Query.ExecSQL(), EDatabaseError); // only on a closed query
}

// The statement does run before Open fails: one row is deleted and counted. The error only says
// that there is no result to browse.
TEST_F(QueryTest, OpeningAStatementWithoutResultGivesNoHandle) {
    SetSQL("DELETE FROM t WHERE a = 1");
    EXPECT_EQ(ErrorCodeOf([&] { Query.Open(); }), 20001);
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.GetRowsAffected(), 1);
}

TEST_F(QueryTest, RefreshRunsAReadOnlyQueryAgain) {
    SetSQL("SELECT a FROM t ORDER BY a");
    Query.Open();
    TMRVQuery insert;
    insert.SetDatabaseName("sqldb");
    insert.SQL().SetText("INSERT INTO t VALUES (0, 'n')");
    insert.ExecSQL();
    // The open result was built before the insert and does not see the new row; Refresh runs the
    // statement again and finds four.
    EXPECT_EQ(Query.RecordCount(), 3);
    Query.Refresh();
    EXPECT_EQ(Read(Query), Numbers({0, 1, 2, 3}));
}

// --- live and read-only results ---------------------------------------------------------------------

TEST_F(QueryTest, ALiveResultIsEditedIntoItsTable) {
    SetSQL("SELECT * FROM t");
    Query.RequestLive = true;
    Query.Open();
    EXPECT_FALSE(Query.ReadOnly());
    EXPECT_TRUE(Query.CanModify());
    // An assertion that ends the test, since after a failed search the edit would go to the wrong
    // record.
    ASSERT_TRUE(Query.Locate("a", Variant(2), {}));
    Query.Edit();
    Query.FieldByName("b")->SetAsString("edit");
    Query.Post();
    Query.Close();
    EXPECT_EQ(TableRows("t"), (TRows{{"1", "z"}, {"2", "edit"}, {"3", "x"}}));
}

TEST_F(QueryTest, AComputedOrUnrequestedResultIsReadOnly) {
    struct TCase {
        const char *Text;
        bool Live;
    };
    // The first two ask for a live result but compute or group their columns; the third could be
    // live but does not ask.
    for (const TCase &c : {TCase{"SELECT a, a + 1 AS c FROM t", true},
                           TCase{"SELECT b FROM t GROUP BY b", true}, TCase{"SELECT * FROM t", false}}) {
        SetSQL(c.Text);
        Query.RequestLive = c.Live;
        Query.Open();
        EXPECT_TRUE(Query.ReadOnly()) << c.Text;
        EXPECT_FALSE(Query.CanModify()) << c.Text;
        EXPECT_THROW(Query.Edit(), EDatabaseError) << c.Text;
        Query.Close();
    }
    EXPECT_EQ(TableRows("t"), (TRows{{"1", "z"}, {"2", "y"}, {"3", "x"}}));
}

// --- master-detail -------------------------------------------------------------------------------

class MasterDetailTest : public QueryTest {
protected:
    // The link is made by name: parameter a takes its value from the master's field a. Master
    // record 1 has the details p and q, 2 has r and 3 has s.
    void SetUp() override {
        QueryTest::SetUp();
        CreateTable("d", {{"mid", ftInteger}, {"n", ftString, 5}},
                    {{"1", "p"}, {"2", "r"}, {"1", "q"}, {"3", "s"}});
        Master.SetDatabaseName("sqldb");
        Master.SetTableName("t"); // a = 3, 1, 2
        Source.SetDataSet(&Master);
        SetSQL("SELECT n FROM d WHERE mid = :a ORDER BY n");
        Query.SetDataSource(&Source);
    }
    void TearDown() override {
        Query.Disconnect();
        // Query belongs to the base class and is destroyed after Source and Master, so it must
        // drop its pointer to Source here. Doing so before Master closes also keeps that close
        // from reaching the detail.
        Query.SetDataSource(nullptr);
        Master.Close();
        QueryTest::TearDown();
    }

    TMRVTable Master;
    TDataSource Source;
};

// Only the master is moved; the detail runs again by itself. The master goes 3, 1, 2, which gives
// s, then p and q, then r.
TEST_F(MasterDetailTest, TheDetailFollowsTheMastersCurrentRecord) {
    Master.Open();
    Query.Open();
    EXPECT_EQ(Read(Query), (TRows{{"s"}}));
    Master.Next();
    EXPECT_EQ(Read(Query), (TRows{{"p"}, {"q"}}));
    Master.Last();
    EXPECT_EQ(Read(Query), (TRows{{"r"}}));
    EXPECT_FALSE(Query.ParamByName("a")->Bound); // taken again from every master record
    EXPECT_EQ(Query.ParamByName("a")->DataType(), ftInteger);

    // A value bound by the program is not replaced by the master's.
    Query.ParamByName("a")->SetAsInteger(1);
    // The master is back on 3, which would give s; p and q show that the bound 1 is used.
    Master.First();
    EXPECT_EQ(Read(Query), (TRows{{"p"}, {"q"}}));
}

TEST_F(MasterDetailTest, MovingTheMasterPostsTheEditOfALiveDetail) {
    SetSQL("SELECT * FROM d WHERE mid = :a");
    Query.RequestLive = true;
    Master.Open();
    Query.Open();
    Query.Edit();
    Query.FieldByName("n")->SetAsString("s2");
    // The pending edit is posted before the detail is run for the next master record; otherwise s2
    // would be lost with the old result.
    Master.Next();
    EXPECT_EQ(Query.State(), dsBrowse);
    EXPECT_EQ(Query.FieldByName("mid")->AsInteger(), 1);
    EXPECT_EQ(TableRows("d"), (TRows{{"1", "p"}, {"1", "q"}, {"2", "r"}, {"3", "s2"}}));
}

TEST_F(MasterDetailTest, ANullMasterValueFindsNothing) {
    // The master's only record holds a null. The parameter still takes the field's type, and
    // comparing mid with null matches no row.
    CreateTable("e", {{"a", ftInteger}}, {{N()}});
    Master.SetTableName("e");
    Master.Open();
    Query.Open();
    EXPECT_TRUE(Query.IsEmpty());
    EXPECT_TRUE(Query.ParamByName("a")->IsNull());
    EXPECT_EQ(Query.ParamByName("a")->DataType(), ftInteger);
}

TEST_F(MasterDetailTest, LinkFieldsPairTheParametersWithFieldsOfBothSides) {
    SetSQL("SELECT mid AS a, n FROM d WHERE mid = :a AND n <> :missing");
    Master.Open();
    // Table t has no field of this name, so the value must be bound before Open, which would
    // otherwise look for the field and fail.
    Query.ParamByName("missing")->SetAsString("-");
    Query.Open();
    std::vector<TField *> masterFields, detailFields;
    // A parameter yields a pair when both sides have a field of its name. The detail's a is mid
    // under its alias, and missing yields nothing.
    Query.GetDetailLinkFields(masterFields, detailFields);
    EXPECT_EQ(masterFields, (std::vector<TField *>{Master.FieldByName("a")}));
    EXPECT_EQ(detailFields, (std::vector<TField *>{Query.FieldByName("a")}));
}

TEST_F(MasterDetailTest, AMasterFieldThatIsMissingIsReported) {
    SetSQL("SELECT n FROM d WHERE mid = :nosuch");
    Master.Open();
    // An unbound parameter must find its field in the master. The failure comes while opening, and
    // the query ends closed and unprepared.
    EXPECT_EQ(ErrorTextOf([&] { Query.Open(); }), "Field 'nosuch' not found");
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Query.Prepared());
}

TEST_F(MasterDetailTest, ALinkBackToTheQueryIsRefused) {
    TDataSource own;
    own.SetDataSet(&Query);
    EXPECT_EQ(ErrorTextOf([&] { Query.SetDataSource(&own); }), "Circular datalinks are not allowed");

    TMRVQuery second;
    second.SetDatabaseName("sqldb");
    second.SetDataSource(&own); // second follows the query ...
    TDataSource secondSource;
    // This closes a longer circle: Query would follow second, which already follows Query through
    // own. The check must therefore walk the whole chain, not just the nearest source.
    secondSource.SetDataSet(&second);
    // ... so the query cannot follow second.
    EXPECT_EQ(ErrorTextOf([&] { Query.SetDataSource(&secondSource); }), "Circular datalinks are not allowed");
    // The refused assignments leave the earlier link in place.
    EXPECT_EQ(Query.DataSource(), &Source);
    second.SetDataSource(nullptr);
}

// --- errors of the processor ------------------------------------------------------------------------

TEST_F(QueryTest, ErrorsOfTheProcessorPassThroughAndReleaseTheStatement) {
    SetSQL("SELECT a FROM nosuch");
    // The missing table is noticed on opening. Open had prepared the statement itself, so the
    // failure releases both it and the database.
    EXPECT_NE(ErrorCodeOf([&] { Query.Open(); }), 0);
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.Database(), nullptr);

    SetSQL("SELECT a FROM t WHERE");
    Query.Prepare(); // the text is parsed when it runs
    EXPECT_NE(ErrorCodeOf([&] { Query.Open(); }), 0);
    EXPECT_TRUE(Query.Prepared()); // Prepare still holds it
    Query.UnPrepare();

    // Statements before the failing one keep their effects and their count.
    SetSQL("INSERT INTO t VALUES (7, 'k'); INSERT INTO nosuch VALUES (1)");
    EXPECT_NE(ErrorCodeOf([&] { Query.ExecSQL(); }), 0);
    EXPECT_FALSE(Query.Prepared());
    EXPECT_EQ(Query.GetRowsAffected(), 1);
    // The three rows of SetUp and the row 7, which was inserted before the second statement
    // failed.
    EXPECT_EQ(TableRows("t").size(), 4u);

    SetSQL("SELECT a FROM t WHERE a = 7");
    // The same query object works again after its errors.
    Query.Open();
    EXPECT_EQ(Read(Query), Numbers({7}));
}

TEST_F(QueryTest, AParameterOfAnUnknownTypeIsRefused) {
    SetSQL("SELECT a FROM t WHERE a = :a");
    Query.ParamByName("a")->SetDataType(ftCursor);
    Query.ParamByName("a")->SetValue(Variant(1));
    // The value itself is an ordinary 1; the type is what is refused, and only on opening, not
    // when it is set.
    EXPECT_EQ(ErrorCodeOf([&] { Query.Open(); }), 30289);
    EXPECT_FALSE(Query.Prepared());
}

} // namespace
