// CREATE and DROP INDEX, and transactions on the query component's database.

#include "Ddltestutil.h"

namespace {

// Executes index and transaction statements against a small table and checks what they leave
// behind by opening the table again, while the grammar tests inspect the parsed statement object
// or the full error text. Each test starts from table t with the rows (1, x) and (2, y), so the
// expected row counts build on two. Several tests add rows that either fit or break a unique key,
// so the data matters as much as the statement.
class IndexStatements : public DdlTest {
protected:
    void SetUp() override {
        DdlTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 10}}, {{"1", "x"}, {"2", "y"}});
    }
    // Opens the table anew for each row and lets it go on return, so it also works between
    // statements that change the table. An error raised on the way reaches the caller, which the
    // uniqueness test relies on.
    void Insert(const AnsiString &table, int a, const AnsiString &b) {
        auto opened = Opened(table);
        opened->Append();
        opened->FieldByName("a")->SetAsInteger(a);
        opened->FieldByName("b")->SetAsString(b);
        opened->Post();
    }
};

TEST_F(IndexStatements, CreateUniqueIndexWithDirectionsAndCases) {
    Exec("CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE)");
    auto table = Opened("t");
    TMRVAdvIndexDef *def = table->AdvIndexDefs.Find("ix");
    ASSERT_NE(def, nullptr);
    // Fields lists both key columns, while the other two lists name only the columns that carry
    // the flag: a for DESC, b for NOCASE.
    EXPECT_EQ(GetNamesList(def->Fields), (std::vector<AnsiString>{"a", "b"}));
    EXPECT_EQ(GetNamesList(def->DescFields), (std::vector<AnsiString>{"a"}));
    EXPECT_EQ(GetNamesList(def->CaseInsFields), (std::vector<AnsiString>{"b"}));
    EXPECT_TRUE(def->Options.Contains(ixUnique));
    // def came from this table's AdvIndexDefs, so it must not be used after the reset.
    table.reset();
    // (3, x) shares b with the first row but differs in a, so it is accepted. (1, X) then collides
    // with (1, x), which leaves 2 + 1 = 3 rows.
    Insert("t", 3, "x");
    EXPECT_NE(ErrorTextOf([&] { Insert("t", 1, "X"); }), ""); // b compared ignoring case
    EXPECT_EQ(Rows("t").size(), 3u);
}

TEST_F(IndexStatements, DropIndexNamesItsTable) {
    Exec("CREATE INDEX ix ON t (b)");
    EXPECT_EQ(ErrorOf("DROP INDEX ix"),
              "Table name expected, but 'ix' found at line 1, column 12 - Native error: 30498");
    Exec("DROP INDEX t.ix");
    EXPECT_EQ(Opened("t")->AdvIndexDefs.Find("ix"), nullptr);
    // The three parts of the name fill the database file, table and index in that order. Only the
    // parsed object is examined, and the test creates no database d.
    auto drop = Parsed<TMRVDDLDropIndex>("DROP INDEX d.t.i PASSWORD 'p'");
    EXPECT_EQ(drop->DatabaseFileName, "d");
    EXPECT_EQ(drop->TableName, "t");
    EXPECT_EQ(drop->IndexName, "i");
    EXPECT_EQ(drop->Password, "p");
}

TEST_F(IndexStatements, PasswordAmongTheColumns) {
    // The PASSWORD clause may stand between columns without counting as one: two index fields
    // remain, and b is at position 1.
    auto create = Parsed<TMRVDDLCreateIndex>("CREATE INDEX ix ON t (a, PASSWORD 'secret', b)");
    EXPECT_EQ(create->Password, "secret");
    ASSERT_EQ(create->IndexFields.size(), 2u);
    EXPECT_EQ(create->IndexFields[1].ColumnName, "b");
}

TEST_F(IndexStatements, ParseErrors) {
    struct TCase {
        const char *Text, *Message;
    };
    // Positions count from 1. When the command ends too early, the position is that of its last
    // token: 6 for INDEX in DROP INDEX, 15 for the final dot in "DROP INDEX d.t.". In "CREATE
    // INDEX ON t (a)" the word ON is taken as the index name, so the error falls on t at column
    // 17.
    const TCase cases[] = {
        {"CREATE UNIQUE KEY k ON t (a)",
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 15 - Native error: 30268"},
        {"CREATE UNIQUE 'k' ON t (a)",
         "'INDEX' keyword expected, but 'k' found at line 1, column 15 - Native error: 30267"},
        {"CREATE INDEX 5 ON t (a)",
         "index name expected, but '5' found at line 1, column 14 - Native error: 30269"},
        {"CREATE INDEX ON t (a)",
         "'ON' keyword expected, but 't' found at line 1, column 17 - Native error: 30270"},
        {"CREATE INDEX ix AT t (a)",
         "'ON' keyword expected, but 'AT' found at line 1, column 17 - Native error: 30271"},
        {"CREATE INDEX ix ON t x a",
         "'(' symbol expected, but 'a' found at line 1, column 24 - Native error: 30273"},
        {"CREATE INDEX ix ON t (5)",
         "Field name expected, but '5' found at line 1, column 23 - Native error: 30274"},
        {"CREATE INDEX ix ON t (a b)",
         "')' or ',' symbol expected, but 'b' found at line 1, column 25 - Native error: 30272"},
        {"CREATE INDEX ix ON t (PASSWORD x)", "Quoted password expected (for PASSWORD \"passwordData\"), but "
                                              "'***' found at line 1, column 32 - Native error: 30275"},
        {"CREATE INDEX ix ON t (PASSWORD 'p' a)",
         "')' or ',' symbol expected, but 'a' found at line 1, column 36 - Native error: 30276"},
        {"CREATE INDEX ix ON t (a) b",
         "Unexpected token 'b' found at line 1, column 26 - Native error: 30277"},
        {"DROP INDEX", "Unexpected end of SQL command found at line 1, column 6 - Native error: 30278"},
        {"DROP INDEX d.t.", "Unexpected end of SQL command found at line 1, column 15 - Native error: 30281"},
        {"DROP INDEX t.i PASSWORD x", "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' "
                                      "found at line 1, column 25 - Native error: 30238"},
        {"DROP INDEX d.t.i PASSWORD x", "Quoted password expected (for PASSWORD \"passwordData\"), but '***' "
                                        "found at line 1, column 27 - Native error: 30282"},
        {"DROP INDEX t.i x y", "Unexpected token 'y' found at line 1, column 18 - Native error: 30279"},
        {"START", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30459"},
        {"START WORK",
         "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7 - Native error: 30460"},
        {"START TRANSACTION now", "Unexpected token 'now' found at line 1, column 19 - Native error: 30280"},
        {"ROLLBACK WORK", "Unexpected token 'WORK' found at line 1, column 10 - Native error: 30462"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ErrorTextOf([&] { Statement(c.Text); }), c.Message) << c.Text;
    // WORK is optional after COMMIT and has no effect on Flush, whereas the table above has
    // ROLLBACK WORK refused.
    EXPECT_TRUE(Parsed<TMRVSQLCommit>("COMMIT WORK FLUSH")->Flush);
    EXPECT_FALSE(Parsed<TMRVSQLCommit>("COMMIT")->Flush);
}

TEST_F(IndexStatements, CreateUniqueIndexOverDuplicatesIsRefusedAndChangesNothing) {
    Exec("CREATE INDEX by_b ON t (b)");
    // Gives a the values 1, 2, 1, so a unique index on a alone cannot be built, while the pairs
    // (a, b) stay distinct.
    Insert("t", 1, "z");
    const TRows rows = Rows("t");
    EXPECT_EQ(ErrorOf("CREATE UNIQUE INDEX ix ON t (a)"),
              "Constraint unique 'C_Unique$a' violated. Duplicate found. - Native error: 30320");
    EXPECT_EQ(Rows("t"), rows);
    auto table = Opened("t");
    EXPECT_EQ(table->AdvIndexDefs.Find("ix"), nullptr);
    ASSERT_NE(table->AdvIndexDefs.Find("by_b"), nullptr);
    // Going through the older index shows that the refused statement left it usable and still
    // covering all three rows.
    table->SetIndexName("by_b");
    EXPECT_EQ(table->RecordCount(), 3);
    table->Close();
    EXPECT_EQ(table->ValidateAndRepairMostUpdatedAndRecordPageIndex(), "");
    table.reset();
    // Over distinct keys the same statement builds the index.
    Exec("CREATE UNIQUE INDEX ix ON t (a, b)");
    EXPECT_NE(Opened("t")->AdvIndexDefs.Find("ix"), nullptr);
}

TEST_F(IndexStatements, RollbackUndoesAndCommitKeeps) {
    Exec("START TRANSACTION");
    Insert("t", 3, "z");
    // Both calls are made while the first transaction is open and must fail alike. Neither may end
    // it, since the ROLLBACK below still has to undo the inserted row.
    EXPECT_EQ(ErrorOf("START TRANSACTION"), ErrorTextOf([&] { Db->StartTransaction(); }));
    Exec("ROLLBACK");
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x"}, {"2", "y"}}));
    Exec("START TRANSACTION");
    Insert("t", 3, "z");
    Exec("COMMIT FLUSH");
    // Two original rows plus the committed one; the row from the rolled back transaction does not
    // return.
    EXPECT_EQ(Rows("t").size(), 3u);
    EXPECT_FALSE(Db->InTransaction());
}

TEST_F(IndexStatements, TransactionsWithoutAnOpenDatabaseAreRefused) {
    // Closes the fixture's own database, so all three statements must report the same error,
    // whichever of them is run.
    Db->Close();
    for (const char *text : {"START TRANSACTION", "COMMIT", "ROLLBACK"})
        EXPECT_EQ(ErrorOf(text), "Database is not open - Native error: 30458") << text;
}

} // namespace
