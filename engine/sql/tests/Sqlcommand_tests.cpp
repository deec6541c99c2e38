// The command base: the token cursor, the table-name clause, aliases, column and field lists with
// their exact errors, and the per-statement database and table components.

#include "Sqltestutil.h"

#include "Mrvexcept.h"
#include "Mrvsqlcommand.h"

namespace {

// A command that only reads its first token; the tests call the shared grammar directly.
class TTestCommand : public TMRVSQLCommand {
public:
    // The nullptr data set passed on by the fixture's Command is enough here, since the tests call
    // parsing and component helpers and never ExecSQL.
    TTestCommand(TMRVLexer &lexer, TDataSet *dataset) : TMRVSQLCommand(lexer, dataset) {}
    void Parse() override { GetCurrentToken(); }
    void ExecSQL(TDataSet *, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) override {}
};

// Works on one text at a time: a test adds its parameters, calls Command to get a command standing
// on the first token, and then calls a grammar method on it directly. Errors are caught as text or
// as a code.
class SqlCommand : public SqlTest {
protected:
    TTestCommand &Command(const AnsiString &text) {
        // The lexer gets the address of Params, not its content, so Params has to outlive it;
        // being declared first, it is destroyed last.
        FLexer = std::make_unique<TMRVLexer>(text, &Params);
        FLexer->GetNextCommand();
        FCommand = TMRVSQLCommand::Create<TTestCommand>(*FLexer, nullptr);
        // The reference stays valid only until the next Command call, which replaces the object
        // behind it. Don't hold two commands at once.
        return *FCommand;
    }
    void AddParam(const AnsiString &name, const AnsiString &value) {
        TMRVSQLParam &param = Params.AddCreated();
        param.Name = name;
        param.SetDataAsString(value);
    }

    TMRVSQLParams Params;
    std::unique_ptr<TMRVLexer> FLexer;
    // Declared after FLexer because it is built on that lexer: members are destroyed in reverse
    // order, so the command goes first.
    std::unique_ptr<TTestCommand> FCommand;
};

TEST_F(SqlCommand, TableNameClause) {
    struct TCase {
        const char *Text;
        const char *Database, *Table, *Alias, *Password;
        bool InMemory;
    };
    // The pairs differ in one detail each. After "t", a bare x is an alias, but a quoted 'x' is
    // one only behind AS. Brackets let a name hold a space, and a dot splits db.t into database
    // and table.
    const TCase cases[] = {
        {"MEMORY t", "", "t", "", "", true},
        {"db.t AS x PASSWORD 'secret'", "db", "t", "x", "secret", false},
        {"t x", "", "t", "x", "", false},
        {"t 'x'", "", "t", "", "", false},
        {"t AS 'x'", "", "t", "x", "", false},
        {"[my table] [a b]", "", "my table", "a b", "", false},
    };
    for (const TCase &c : cases) {
        TTestCommand &command = Command(c.Text);
        TMRVTableNameClause clause;
        command.ParseTableNameToken(clause);
        EXPECT_EQ(clause.DatabaseFileName, c.Database) << c.Text;
        EXPECT_EQ(clause.TableName, c.Table) << c.Text;
        EXPECT_EQ(clause.Alias, c.Alias) << c.Text;
        EXPECT_EQ(clause.Password, c.Password) << c.Text;
        EXPECT_EQ(clause.InMemory, c.InMemory) << c.Text;
    }
    // Parsed once more outside the loop to look at the token where the clause stopped: whoever
    // parses next must still find 'x' there.
    TTestCommand &quoted = Command("t 'x'");
    TMRVTableNameClause clause;
    quoted.ParseTableNameToken(clause);
    EXPECT_EQ(quoted.CurrentToken.TokenType, tktQuotedString); // no alias without AS: left current
}

TEST_F(SqlCommand, TableNameClauseErrors) {
    // Returns the message of the error thrown while the clause is parsed. Each text breaks one
    // rule, and the reported column is that of the offending token: in "t PASSWORD secret" the
    // unquoted word starts at column 12.
    auto parse = [&](const char *text) {
        return ErrorTextOf([&] {
            TMRVTableNameClause clause;
            Command(text).ParseTableNameToken(clause);
        });
    };
    // With nothing left to point at, the position is that of the last token read, MEMORY at column
    // 1.
    EXPECT_EQ(parse("MEMORY"),
              "Unexpected end of SQL command found at line 1, column 1 - Native error: 30161");
    EXPECT_EQ(parse("t PASSWORD secret"),
              "Quoted password expected (for PASSWORD \"passwordData\"), but 'secret' "
              "found at line 1, column 12 - Native error: 30238");
    EXPECT_EQ(parse(", t"), "Table name expected, but ',' found at line 1, column 1 - Native error: 30230");
    // The wording equals that of the case before, but the code is 30231 instead of 30230 once
    // MEMORY has been read.
    EXPECT_EQ(parse("MEMORY ,"),
              "Table name expected, but ',' found at line 1, column 8 - Native error: 30231");
    EXPECT_EQ(parse("t AS 1"),
              "Field pseudonym expected, but '1' found at line 1, column 6 - Native error: 30177");
}

TEST_F(SqlCommand, ParametersGiveNamesOnlyAsPlainIdentifiers) {
    AddParam("tab", "orders");
    AddParam("pw", "s3 cr'et");
    AddParam("evil", "orders; DROP");
    TMRVTableNameClause clause;
    // One parameter may be used twice, here as table name and as alias. The password takes any
    // text, so its space and apostrophe come through unchanged.
    Command(":tab :tab PASSWORD :pw").ParseTableNameToken(clause);
    EXPECT_EQ(clause.TableName, "orders");
    EXPECT_EQ(clause.Alias, "orders");
    EXPECT_EQ(clause.Password, "s3 cr'et");
    EXPECT_EQ(ErrorCodeOf([&] {
                  TMRVTableNameClause other;
                  // The value would be two statements if it were pasted into the text; as a name
                  // it is refused with 30163.
                  Command(":evil").ParseTableNameToken(other);
              }),
              30163);
}

TEST_F(SqlCommand, ColumnAndFieldLists) {
    std::vector<AnsiString> names;
    Command("a, b, c").ParseColumnList(names);
    EXPECT_EQ(names, (std::vector<AnsiString>{"a", "b", "c"}));
    std::vector<AnsiString> more;
    // The first item and the later ones fail differently: a number in second place gives 10406, in
    // first place 10408.
    EXPECT_EQ(ErrorTextOf([&] { Command("a, 1").ParseColumnList(more); }),
              "Unexpected token '1' found at line 1, column 4 - Native error: 10406");
    // A trailing comma promises another name, so the end of the text is an error and not the end
    // of the list.
    EXPECT_EQ(ErrorCodeOf([&] { Command("a,").ParseColumnList(more); }), 30161);
    EXPECT_EQ(ErrorTextOf([&] { Command("1, a").ParseColumnList(more); }),
              "Field name expected, but expression '1...' found at line 1, column 1 - Native error: 10408");

    TMRVFields fields;
    Command("a, t.b").ParseFieldList(fields);
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields.Items[0].FieldName, "a");
    EXPECT_EQ(fields.Items[0].TableName, "");
    EXPECT_EQ(fields.Items[1].FieldName, "b");
    EXPECT_EQ(fields.Items[1].TableName, "t");
    TMRVFields bad;
    // The expression starts with a valid field name, so only the "+" behind it shows that it is no
    // field; the message quotes its first token. A bad later item has its own code, 10410.
    EXPECT_EQ(ErrorTextOf([&] { Command("a + 1").ParseFieldList(bad); }),
              "Field name expected, but expression 'a...' found at line 1, column 1 - Native error: 10409");
    EXPECT_EQ(ErrorCodeOf([&] { Command("a, 1").ParseFieldList(bad); }), 10410);
}

TEST_F(SqlCommand, DatabaseAndTableComponentsForOneTable) {
    TMRVTable owner;
    owner.SetDatabaseName("sqldb");
    TTestCommand &command = Command("t");
    std::unique_ptr<TMRVTable> table;
    std::unique_ptr<TMRVDatabase> database;
    // Without a database file the table joins its owner's database, "sqldb", yet a database
    // component with a generated name is still made.
    command.CreateDbAndTableComponents(&owner, "", "t", "", false, table, database);
    // rfind with position 0 can match only at the start, so this tests the prefix; the rest of the
    // name is generated.
    EXPECT_EQ(database->DatabaseName().rfind("TEMP_DB{", 0), 0u);
    EXPECT_TRUE(database->SilentMode);
    EXPECT_EQ(table->DatabaseName(), "sqldb");
    EXPECT_EQ(table->TableName(), "t");
    TMRVSQLCommand::FreeDbAndTableComponents(table, database);
    EXPECT_FALSE(table || database);

    // InMemory wins over a given file name: the table goes to MEMORY although other.mrv is named.
    command.CreateDbAndTableComponents(&owner, "other.mrv", "t", "pw", true, table, database);
    EXPECT_EQ(table->DatabaseName(), "MEMORY");
    // The same arguments without InMemory tie the table to the new database component by name, and
    // the password lands on that component.
    command.CreateDbAndTableComponents(&owner, "other.mrv", "t", "pw", false, table, database);
    EXPECT_EQ(table->DatabaseName(), database->DatabaseName());
    EXPECT_EQ(database->Password(), "pw");

    // Three ways out of the directory: a parent step, an absolute path, and a path that enters a,
    // steps back and then climbs one level further.
    for (const char *outside : {"../x.mrv", "/tmp/x.mrv", "a/../../x.mrv"})
        EXPECT_EQ(ErrorCodeOf([&] {
                      command.CreateDbAndTableComponents(&owner, outside, "t", "", false, table, database);
                  }),
                  30164)
            << outside;
    // With the flag set, the first of the refused paths is accepted. There is no expectation to
    // check: a thrown error would fail the test.
    command.AllowAnyDatabaseFile = true;
    command.CreateDbAndTableComponents(&owner, "../x.mrv", "t", "", false, table, database);
}

} // namespace
