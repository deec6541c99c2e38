// CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE against the fixture database: what each does to the
// table and its rows, and the statement errors that wrap the component's refusals.

#include "Ddltestutil.h"

#include "Ansistrings.h"
#include "Classes.h"
#include "Mrverrorcodes.h"
#include "Mrvlocalengine.h"

namespace {

class DdlTables : public DdlTest {
protected:
    void SetUp() override {
        DdlTest::SetUp();
        CreateTable("t", {{"a", ftInteger}, {"b", ftString, 10}}, {{"1", "x"}, {"2", "y"}});
    }
    // Opened returns an owning pointer that is destroyed when this expression ends, so the table
    // is closed again before the next statement of the test runs.
    std::vector<AnsiString> Columns(const AnsiString &name) { return ColumnNames(*Opened(name)); }
};

TEST_F(DdlTables, CreateRefusesAnExistingTableUnlessIfNotExists) {
    EXPECT_EQ(ErrorOf("CREATE TABLE t (a INTEGER)"),
              "Cannot create table. Table 't' already exists - Native error: 30247");
    // The existing table is left as it is: no error is raised, and the different column z in the
    // statement is not merged into it.
    Exec("CREATE TABLE IF NOT EXISTS t (z INTEGER)");
    EXPECT_EQ(Columns("t"), (std::vector<AnsiString>{"a", "b"}));
    Exec("CREATE TABLE u (k INTEGER, v VARCHAR(5))");
    EXPECT_EQ(Columns("u"), (std::vector<AnsiString>{"k", "v"}));
}

// The message of the component is kept whole, with its own code 20182, inside the statement's
// message with code 30248, so a caller can see both the failed statement and its cause.
TEST_F(DdlTables, CreateWrapsTheComponentsRefusal) {
    Owner.OpenDatabase()->StartTransaction();
    EXPECT_EQ(ErrorOf("CREATE TABLE u (k INTEGER)"),
              "Error creating table: 'Cannot perform 'CreateTable' operation on a database in transaction - "
              "Native error: 20182' - Native error: 30248");
    // Ending the transaction leaves the database in its normal state for the fixture's clean-up.
    Owner.OpenDatabase()->Rollback();
}

TEST_F(DdlTables, DropRemovesTheTableAndPassesOverAMissingOne) {
    // A missing table is passed over even without IF EXISTS, so the two forms behave alike here.
    // TRUNCATE differs: it raises 30491 for a missing table.
    Exec("DROP TABLE nosuch");
    Exec("DROP TABLE IF EXISTS nosuch");
    Exec("DROP TABLE t");
    EXPECT_FALSE(TableExists("t"));
    auto held = std::make_unique<TMRVTable>();
    CreateTable("u", {{"a", ftInteger}}, {});
    // held keeps u open through a second component while the DROP runs, and that is what makes it
    // fail with 30250.
    held = Opened("u");
    EXPECT_EQ(ErrorCodeOf([&] { Exec("DROP TABLE u"); }), 30250);
}

// The MEMORY keyword decides which database the statement works on. Both CREATE and DROP need it,
// since m exists only in memory and the fixture's database file never lists it.
TEST_F(DdlTables, MemoryTables) {
    Exec("CREATE TABLE MEMORY m (a INTEGER)");
    TMRVTable table;
    table.SetInMemory(true);
    table.SetTableName("m");
    EXPECT_TRUE(table.Exists());
    EXPECT_FALSE(TableExists("m"));
    Exec("DROP TABLE MEMORY m");
    // The component was never opened, so it does not hold the table, and Exists looks again on
    // each call.
    EXPECT_FALSE(table.Exists());
}

// The word TABLE is optional, so each spelling empties a table of its own.
TEST_F(DdlTables, TruncateEmptiesAndKeepsTheTable) {
    Exec("TRUNCATE t");
    EXPECT_TRUE(Rows("t").empty());
    CreateTable("u", {{"a", ftInteger}}, {{"1"}});
    Exec("TRUNCATE TABLE u");
    EXPECT_TRUE(Rows("u").empty());
    EXPECT_EQ(Columns("t"), (std::vector<AnsiString>{"a", "b"}));
    EXPECT_EQ(ErrorCodeOf([&] { Exec("TRUNCATE nosuch"); }), 30491);
}

TEST_F(DdlTables, AlterAddKeepsTheRows) {
    // The index names a column added by the same statement, so the column has to be defined before
    // the index is resolved. An index written without a name gets i$ followed by its field, here
    // i$c.
    Exec("ALTER TABLE t ADD (c INTEGER DEFAULT 7, INDEX (c))");
    EXPECT_EQ(Columns("t"), (std::vector<AnsiString>{"a", "b", "c"}));
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x", "7"}, {"2", "y", "7"}})); // the new column takes its default
    EXPECT_NE(Opened("t")->AdvIndexDefs.Find("i$c"), nullptr);
    // The column exists already, so its definition is skipped, and c stays an integer instead of
    // becoming VARCHAR(3).
    Exec("ALTER TABLE t ADD (IF NOT EXISTS c VARCHAR(3))");
    EXPECT_EQ(Opened("t")->AdvFieldDefs.Find("c")->FieldType, aftInteger);
    EXPECT_EQ(ErrorOf("ALTER TABLE t ADD (c INTEGER)"),
              "Error altering table: 'Field by name 'c' already exists - Native error: 30351' - Native "
              "error: 30265");
}

// The word after DROP must be COLUMN or an opening parenthesis. Each successful form is run on
// what the one before has left: a and b go first, then c, so only d with the value 4 remains.
TEST_F(DdlTables, AlterDropReadsItsWord) {
    CreateTable("w", {{"a", ftInteger}, {"b", ftInteger}, {"c", ftInteger}, {"d", ftInteger}},
                {{"1", "2", "3", "4"}});
    Exec("ALTER TABLE w DROP (a, b)");
    EXPECT_EQ(Columns("w"), (std::vector<AnsiString>{"c", "d"}));
    Exec("ALTER TABLE w DROP COLUMN c");
    EXPECT_EQ(Rows("w"), (TRows{{"4"}}));
    // d is a real column, so reading past the wrong word would drop it. The parser stops at
    // CONSTRAINT instead.
    EXPECT_EQ(ErrorOf("ALTER TABLE w DROP CONSTRAINT d"),
              "Token 'COLUMN' expected, but 'CONSTRAINT' found at line 1, column 20 - Native error: 30239");
    EXPECT_EQ(ErrorOf("ALTER TABLE w DROP (d x)"),
              "Token ')' expected, but 'x' found at line 1, column 23 - Native error: 30240");
    EXPECT_EQ(ErrorOf("ALTER TABLE w DROP COLUMN x"),
              "Error altering table: 'Field 'x' not found - Native error: 30349' - Native error: 30265");
    // Three statements have failed by now, two while parsing and one while running, and none of
    // them has touched the remaining column.
    EXPECT_EQ(Columns("w"), (std::vector<AnsiString>{"d"}));
}

TEST_F(DdlTables, AlterModifyChangesOnlyWhatItNames) {
    Exec("CREATE UNIQUE INDEX ib ON t (b)");
    // The index made just before is unique, and x and y differ, so it can be built again over the
    // restructured rows.
    Exec("ALTER TABLE t MODIFY (b VARCHAR(80))");
    EXPECT_NE(Opened("t")->AdvIndexDefs.Find("ib"), nullptr); // the table's indexes survive the rebuild
    auto table = Opened("t");
    EXPECT_EQ(table->AdvFieldDefs.Find("b")->Size, 80);
    EXPECT_EQ(table->AdvFieldDefs.Find("b")->FieldType, aftString);
    // The component is released before the next ALTER, since a table still open elsewhere gets in
    // the way of a statement that replaces it.
    table.reset();
    Exec("ALTER TABLE t MODIFY (b VARCHAR(80) DEFAULT 'q')");
    // This statement leaves out DEFAULT while the one before has set it, which shows whether an
    // attribute that is not named is kept or reset.
    Exec("ALTER TABLE t MODIFY (b VARCHAR(80) NOT NULL)");
    table = Opened("t");
    EXPECT_EQ(table->AdvFieldDefs.Find("b")->Size, 80);
    EXPECT_TRUE(table->AdvFieldDefs.Find("b")->Required);
    EXPECT_FALSE(table->AdvFieldDefs.Find("b")->DefaultValue->GetIsNull()); // not named, so kept
    table.reset();
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(ErrorOf("ALTER TABLE t MODIFY (z INTEGER)"),
              "Error altering table: 'Field 'z' not found - Native error: 30259' - Native error: 30265");
}

// Whether the ALTER fails on a row or is refused at the start, the original table must keep its
// columns and rows. The row a = 2 meets the new bound, so it is one bad row that makes the whole
// statement fail.
TEST_F(DdlTables, AlterThatCannotCopyTheRowsLeavesTheTableAsItWas) {
    // the row a = 1 breaks the new lower bound: the copy fails and the table stays whole
    const AnsiString error = ErrorOf("ALTER TABLE t MODIFY (a INTEGER MINVALUE 2)");
    EXPECT_NE(error.find("Native error: 30265"), AnsiString::npos) << error;
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x"}, {"2", "y"}}));
    TStringList tables;
    Db->Handle()->GetTablesList(tables); // the engine's own list, built tables included
    EXPECT_EQ(tables.Count(), 1);        // no table built aside is left behind
    // Inside a transaction the rebuild is refused before anything changes.
    Owner.OpenDatabase()->StartTransaction();
    const AnsiString refused = ErrorOf("ALTER TABLE t ADD (c INTEGER)");
    Owner.OpenDatabase()->Rollback();
    // The quote after 20181 closes the component's message, so this one piece of text checks both
    // the inner cause and the code that wraps it.
    EXPECT_NE(refused.find("Native error: 20181' - Native error: 30265"), AnsiString::npos) << refused;
    EXPECT_EQ(Columns("t"), (std::vector<AnsiString>{"a", "b"}));
}

// TO directly after RENAME means that the table is renamed; otherwise the next word is a column,
// with or without COLUMN before it. The chain of names ends at t again, so the last row check
// covers all the renames.
TEST_F(DdlTables, RenameColumnsAndTables) {
    Exec("ALTER TABLE t RENAME a TO k");
    Exec("ALTER TABLE t RENAME COLUMN b TO v");
    EXPECT_EQ(Columns("t"), (std::vector<AnsiString>{"k", "v"}));
    Exec("ALTER TABLE t RENAME TO u");
    EXPECT_FALSE(TableExists("t"));
    Exec("RENAME TABLE u TO w");
    Exec("RENAME w TO t");
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x"}, {"2", "y"}}));
    Owner.OpenDatabase()->StartTransaction();
    const AnsiString error = ErrorOf("RENAME TABLE t TO u");
    Owner.OpenDatabase()->Rollback();
    // Renaming a table reports its failure as an ALTER, with code 30265, also when it is written
    // as RENAME TABLE.
    EXPECT_EQ(error,
              "Error altering table: 'Cannot perform 'RenameTable' operation on a database in transaction - "
              "Native error: 20181' - Native error: 30265");
}

// The names of the tables a restructure or a copy builds are the engine's: a user's table of such a
// name would be dropped as a leftover at the next open by the file's only user. CREATE and RENAME, in
// SQL and through the table component, refuse them in any letter case; a name that only looks alike
// is a user's.
TEST_F(DdlTables, TheNamesOfTheTablesTheEngineBuildsAreRefused) {
    // The refused form is a prefix, a table name and a GUID in braces. The SQL below puts such
    // names in square brackets because braces and hyphens could not stand in a bare name.
    const AnsiString reserved = "RESTRUCTURING_pay_{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    const AnsiString copying = "COPYING_pay_{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    for (const AnsiString &name : {reserved, AnsiLowerCase(reserved), copying}) {
        const AnsiString created = ErrorOf("CREATE TABLE [" + name + "] (a INTEGER)");
        EXPECT_NE(created.find("Native error: 30561' - Native error: 30248"), AnsiString::npos) << created;
        const AnsiString renamed = ErrorOf("RENAME TABLE t TO [" + name + "]");
        EXPECT_NE(renamed.find("Native error: 30561' - Native error: 30265"), AnsiString::npos) << renamed;
        // Through the component the refusal arrives with its own code, as no statement wraps it.
        // The field is added so that the definition is complete and the name is the only reason to
        // refuse.
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName(name);
        table.AdvFieldDefs.Add("a", aftInteger);
        EXPECT_EQ(ErrorCodeOf([&] { table.CreateTable(); }), MRVErrorReservedTableName);
        TMRVTable t;
        t.SetDatabaseName("sqldb");
        t.SetTableName("t");
        EXPECT_EQ(ErrorCodeOf([&] { t.RenameTable(name); }), MRVErrorReservedTableName);
    }
    // Several renames of t have been refused by now, and it still has its name and its rows.
    EXPECT_EQ(Rows("t"), (TRows{{"1", "x"}, {"2", "y"}}));
    // Each of these misses one part of the pattern: the first has no GUID, the second has no table
    // name between prefix and GUID, and the third has another prefix.
    for (const char *alike : {"RESTRUCTURING_pay", "RESTRUCTURING_{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
                              "OLD_pay_{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"}) {
        Exec(AnsiString("CREATE TABLE [") + alike + "] (a INTEGER)");
        EXPECT_TRUE(TableExists(alike)) << alike;
    }
}

TEST_F(DdlTables, ParseErrors) {
    struct TCase {
        const char *Text, *Message;
    };
    // One extra word after a table name is passed over, which explains some positions. In "DROP
    // TABLE t x y" it is y, at column 16, that is refused. In "RENAME TABLE t u" the u is taken as
    // that word, so TO is missed only at the end of the text, and the end is reported at the last
    // character, column 16.
    const TCase cases[] = {
        {"CREATE TABLE", "Blank SQL command - Native error: 30249"},
        {"CREATE TABLE IF x t (a INTEGER)",
         "Token 'NOT' expected, but 'x' found at line 1, column 17 - Native error: 30486"},
        {"CREATE TABLE IF NOT x t (a INTEGER)",
         "Token 'EXISTS' expected, but 'x' found at line 1, column 21 - Native error: 30487"},
        {"CREATE TABLE t9 (a INTEGER) x",
         "Unexpected token 'x' found at line 1, column 29 - Native error: 30246"},
        {"DROP TABLE", "Blank SQL command - Native error: 30251"},
        {"DROP TABLE IF nosuch",
         "Token 'EXISTS' expected, but 'nosuch' found at line 1, column 15 - Native error: 30485"},
        {"DROP TABLE t x y", "Unexpected token 'y' found at line 1, column 16 - Native error: 30246"},
        {"TRUNCATE", "Blank SQL command - Native error: 30490"},
        {"ALTER TABLE", "Blank SQL command - Native error: 30261"},
        {"ALTER TABLE t x FOO",
         "ADD, DROP or MODIFY keyword expected, but 'FOO' found at line 1, column 17 - Native error: 30253"},
        {"ALTER TABLE t SELECT", "ADD, DROP or MODIFY keyword expected, but 'SELECT' found at line 1, column "
                                 "15 - Native error: 30252"},
        {"ALTER TABLE t RENAME a b",
         "Token 'TO' expected, but 'b' found at line 1, column 24 - Native error: 30352"},
        {"ALTER TABLE t RENAME TO u v",
         "Unexpected token 'v' found at line 1, column 27 - Native error: 30246"},
        {"ALTER TABLE t ADD (c INTEGER) d",
         "Unexpected token 'd' found at line 1, column 31 - Native error: 30246"},
        {"RENAME TABLE t u", "Token 'TO' expected, but '' found at line 1, column 16 - Native error: 30355"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ErrorTextOf([&] { Statement(c.Text); }), c.Message) << c.Text;
}

} // namespace
