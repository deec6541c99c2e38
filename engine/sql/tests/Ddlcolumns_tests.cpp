// The column, key and index definitions of CREATE TABLE: parsed attributes, their transfer to the
// table and the generated index names, defaults as the stored rows see them, and the exact errors.

#include "Ddltestutil.h"

namespace {

class DdlColumns : public DdlTest {
protected:
    // The statement is parsed but not run, so a test can look at ColumnDefs before any table
    // exists. The fixed prefix is 15 characters long, so the first character of elements is column
    // 16 in the error messages.
    std::unique_ptr<TMRVDDLCreateTable> Create(const AnsiString &elements) {
        return Parsed<TMRVDDLCreateTable>("CREATE TABLE s " + elements);
    }
};

TEST_F(DdlColumns, KeyedAutoincTableIsCreatedWithItsAttributes) {
    auto create = Create("(id AUTOINC (INTEGER, INCREMENT 2, STARTVALUE 100, NOCYCLED), "
                         "name VARCHAR(40) NOT NULL DEFAULT 'x', PRIMARY KEY (id))");
    ASSERT_EQ(create->ColumnDefs.GetCount(), 2);
    const TSQLFieldDef &id = create->ColumnDefs.GetDef(0);
    EXPECT_EQ(id.FieldType, aftAutoInc);
    // The Given flags tell an option that was written from one left at its default. CycleGiven is
    // therefore true for NOCYCLED, although Cycled itself is false.
    EXPECT_TRUE(id.IncrementGiven && id.InitialGiven && id.CycleGiven);
    EXPECT_EQ(id.Increment, 2);
    EXPECT_EQ(id.InitialValue, 100);
    EXPECT_FALSE(id.Cycled);
    const TSQLFieldDef &name = create->ColumnDefs.GetDef(1);
    EXPECT_EQ(name.FieldType, aftString);
    EXPECT_EQ(name.Size, 40);
    EXPECT_TRUE(name.Required);
    // A string default is held in double quotes, which keeps it apart from a keyword default such
    // as NOW, held as the bare word.
    EXPECT_EQ(name.DefaultValue->GetDataAsString(), "\"x\"");

    bool readOnly = false;
    create->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
    auto table = Opened("s");
    ASSERT_NE(table->AdvIndexDefs.Find("C_PK$id"), nullptr);
    // The name of the key's index is made from C_PK$ and the field, since the statement gives
    // none.
    EXPECT_TRUE(table->AdvIndexDefs.Find("C_PK$id")->Options.Contains(ixPrimary));
    TMRVAdvFieldDef *idDef = table->AdvFieldDefs.Find("id");
    ASSERT_NE(idDef, nullptr);
    EXPECT_EQ(idDef->AutoincIncrement, 2);
    EXPECT_EQ(idDef->AutoincInitialValue, 100);
    EXPECT_EQ(table->AdvFieldDefs.Find("name")->Size, 40);
    EXPECT_TRUE(table->AdvFieldDefs.Find("name")->Required);
    // No field is set before Post, so id can come only from the counter and name only from its
    // default. The default also satisfies NOT NULL.
    for (int i = 0; i < 2; ++i) {
        table->Append();
        table->Post();
    }
    table.reset();
    const TRows rows = Rows("s");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], TCell("x")); // the default reached the stored row
    // the storage layer's counter starts at the start value: the first row takes one step past it
    EXPECT_EQ(rows[0][0], TCell("102"));
    EXPECT_EQ(rows[1][0], TCell("104"));
}

// The options may be separated by commas or by spaces alone. AUTOINC takes its width from a type
// in the parentheses, while AUTOINCLARGEINT already fixes it and has only options there.
TEST_F(DdlColumns, AutoincWidthsAndBounds) {
    auto create = Create("(a AUTOINC (SMALLINT NOMAXVALUE NOMINVALUE CYCLED), "
                         "b AUTOINCLARGEINT (MINVALUE 5, MAXVALUE 50, INITIALVALUE 7))");
    const TSQLFieldDef &a = create->ColumnDefs.GetDef(0);
    EXPECT_EQ(a.FieldType, aftAutoIncSmallint);
    // NOMAXVALUE stands for the largest 64-bit integer even on a SMALLINT column, while NOMINVALUE
    // gives 0 and not the most negative number.
    EXPECT_EQ(a.Maximum, INT64_MAX);
    EXPECT_EQ(a.Minimum, 0);
    EXPECT_TRUE(a.Cycled);
    const TSQLFieldDef &b = create->ColumnDefs.GetDef(1);
    EXPECT_EQ(b.FieldType, aftAutoIncLargeint);
    EXPECT_EQ(b.Minimum, 5);
    EXPECT_EQ(b.Maximum, 50);
    EXPECT_EQ(b.InitialValue, 7);
}

// A generated name joins a prefix and the field names with $, so an index on a and b becomes
// i$a$b; a written name such as u is used as it is. DESC and NOCASE belong to the one field they
// follow, so only b appears in those lists, and ASC and CASE leave them empty.
TEST_F(DdlColumns, IndexesGetTheirDefaultOrWrittenNames) {
    Exec("CREATE TABLE s (a INTEGER UNIQUE, b VARCHAR(10), c INTEGER PRIMARY KEY, "
         "INDEX (a, b DESC NOCASE), UNIQUE INDEX u (b), INDEX named (c ASC CASE))");
    auto table = Opened("s");
    struct TCase {
        const char *Name, *Fields, *Desc, *CaseIns;
        bool Unique, Primary;
    };
    const TCase cases[] = {
        {"C_Unique$a", "a", "", "", true, false}, {"C_PK$c", "c", "", "", false, true},
        {"i$a$b", "a;b", "b", "b", false, false}, {"u", "b", "", "", true, false},
        {"named", "c", "", "", false, false},
    };
    for (const TCase &c : cases) {
        // The definitions are looked up by name, so the order in which the table stores them does
        // not matter.
        TMRVAdvIndexDef *def = table->AdvIndexDefs.Find(c.Name);
        ASSERT_NE(def, nullptr) << c.Name;
        EXPECT_EQ(GetNamesList(def->Fields), GetNamesList(c.Fields)) << c.Name;
        EXPECT_EQ(GetNamesList(def->DescFields), GetNamesList(c.Desc)) << c.Name;
        EXPECT_EQ(GetNamesList(def->CaseInsFields), GetNamesList(c.CaseIns)) << c.Name;
        // Either option is enough here, because a primary key need not also carry ixUnique. The
        // next check then tells the two kinds apart.
        EXPECT_EQ(def->Options.Contains(ixUnique) || def->Options.Contains(ixPrimary), c.Unique || c.Primary)
            << c.Name;
        EXPECT_EQ(def->Options.Contains(ixPrimary), c.Primary) << c.Name;
    }
}

TEST_F(DdlColumns, DefaultsAreKeptAsTheStatementWroteThem) {
    struct TCase {
        const char *Column;
        const char *Stored; // nullptr: a null default
        TMRVBaseFieldType Type;
    };
    // Constant expressions are worked out while parsing, so 2 + 3 is held as the integer 5. Date
    // keywords stay as words, even when written in quotes, and a keyword may follow a constant and
    // replace it, as SYSDATE does here. In a quoted string the inner quotes are doubled.
    const TCase cases[] = {
        {"a INTEGER DEFAULT 2 + 3", "5", bftSignedInt64},
        {"a DOUBLE DEFAULT 1.5 * 2", "3", bftDouble},
        {"a DATETIME DEFAULT NOW", "NOW", bftVarchar},
        {"a DATE DEFAULT 'CURRENT_DATE'", "CURRENT_DATE", bftVarchar},
        {"a INTEGER DEFAULT 1 DEFAULT SYSDATE", "SYSDATE", bftVarchar},
        {"a VARCHAR(9) DEFAULT 'say \"hi\"'", "\"say \"\"hi\"\"\"", bftVarchar},
        {"a VARCHAR(9) DEFAULT UPPER('ab')", "AB", bftVarchar},
        {"a INTEGER DEFAULT NULL", nullptr, bftUnknown},
    };
    for (const TCase &c : cases) {
        auto create = Create(AnsiString("(") + c.Column + ")");
        const TSQLFieldDef &a = create->ColumnDefs.GetDef(0);
        // DEFAULT NULL counts as given although its value is null, so it can be told from a column
        // with no DEFAULT at all.
        EXPECT_TRUE(a.DefaultGiven) << c.Column;
        if (c.Stored == nullptr) {
            EXPECT_TRUE(a.DefaultValue->GetIsNull()) << c.Column;
            continue;
        }
        EXPECT_EQ(a.DefaultValue->GetDataType(), c.Type) << c.Column;
        EXPECT_EQ(a.DefaultValue->GetDataAsString(), c.Stored) << c.Column;
    }
    // The quoting seen above belongs only to the held definition: the stored row gets say "hi"
    // without the outer or doubled quotes, and 40 + 2 arrives as 42.
    Exec("CREATE TABLE d (k INTEGER, q VARCHAR(12) DEFAULT 'say \"hi\"', n INTEGER DEFAULT 40 + 2)");
    auto table = Opened("d");
    table->Append();
    // Only k is set, so q and n have to be filled from their defaults when the row is posted.
    table->FieldByName("k")->SetAsInteger(1);
    table->Post();
    table.reset();
    EXPECT_EQ(Rows("d"), (TRows{{"1", "say \"hi\"", "42"}}));
}

TEST_F(DdlColumns, RangeNullAndBlobOptions) {
    auto create =
        Create("(a INTEGER NULL MINVALUE 1 MAXVALUE 9, b BLOB BLOBBLOCKSIZE 512 BLOBCOMPRESSIONMODE 5 "
               "BLOBCOMPRESSIONALGORITHM zlib NOT NULL, c INTEGER NOMINVALUE)");
    const TSQLFieldDef &a = create->ColumnDefs.GetDef(0);
    // NULL is an explicit choice and is recorded as such: RequiredGiven is set while Required
    // stays false. A MODIFY can then tell it from a column whose definition says nothing about
    // nulls.
    EXPECT_TRUE(a.RequiredGiven);
    EXPECT_FALSE(a.Required);
    EXPECT_EQ(a.MinValue->GetDataAsSignedInt64(), 1);
    EXPECT_EQ(a.MaxValue->GetDataAsSignedInt64(), 9);
    const TSQLFieldDef &b = create->ColumnDefs.GetDef(1);
    EXPECT_EQ(b.BLOBBlockSize, 512);
    EXPECT_EQ(b.CompressionMode, 5);
    EXPECT_EQ(b.CompressionAlgorithm, acaZLIB);
    EXPECT_TRUE(b.Required);
    const TSQLFieldDef &c = create->ColumnDefs.GetDef(2);
    // NOMINVALUE is held as a bound that was given but is null, which means no limit. The upper
    // bound is never mentioned, so its flag stays false.
    EXPECT_TRUE(c.MinValueGiven);
    EXPECT_TRUE(c.MinValue->GetIsNull());
    EXPECT_FALSE(c.MaxValueGiven);
}

// Each case breaks one rule of the column or index syntax, and the whole message is compared, with
// its position and code. Nothing is executed, so no table is created.
TEST_F(DdlColumns, ParseErrors) {
    struct TCase {
        const char *Elements, *Message;
    };
    // Positions include the 15 characters before the elements: in "(1 INTEGER)" the 1 is the
    // second character, which gives column 17. Text that is no number and a number too large for
    // 64 bits get separate codes, 30292 and 30291. Codes are printed five characters wide, so 2011
    // has two spaces before it. A second DEFAULT is refused even when the first was a keyword, as
    // with NOW and then 1.
    const TCase cases[] = {
        {"a INTEGER", "Token '(' expected, but 'INTEGER' found at line 1, column 18 - Native error: 30226"},
        {"(1 INTEGER)", "Field name expected, but '1' found at line 1, column 17 - Native error: 30227"},
        {"(a 'x')", "Field type expected, but 'x' found at line 1, column 19 - Native error: 30228"},
        {"(a INTEGER 5)",
         "')' or ',' symbol expected, but '5' found at line 1, column 27 - Native error: 30229"},
        {"(a INTEGER UNIQE)",
         "')' or ',' symbol expected, but 'UNIQE' found at line 1, column 27 - Native error: 30229"},
        {"(a FOO)", "Unknown field type 'FOO' at line 1, column 19 - Native error: 30232"},
        {"(c CHAR)", "'(' symbol expected, but ')' found at line 1, column 23 - Native error: 30233"},
        {"(c CHAR(x))",
         "Decimal constant expected, but 'x' found at line 1, column 24 - Native error: 30235"},
        {"(c CHAR(10, d INTEGER))",
         "')' or ',' symbol expected, but ',' found at line 1, column 26 - Native error: 30236"},
        {"(a AUTOINCSMALLINT (INTEGER))",
         "Unexpected token 'INTEGER' found at line 1, column 36 - Native error: 30294"},
        {"(a AUTOINC (FOO))",
         "Unsupported Autoinc DataType (FOO) found at line 1, column 28 - Native error: 30295"},
        {"(a AUTOINC (INCREMENT x))",
         "Integer expected, but 'x' found at line 1, column 38 - Native error: 30292"},
        {"(a AUTOINC (INCREMENT 99999999999999999999))",
         "Integer expected, but '99999999999999999999' found at line 1, column 38 - Native error: 30291"},
        {"(a INTEGER NOT 'x')",
         "Unexpected end of SQL command found at line 1, column 31 - Native error: 30237"},
        {"(a INTEGER NOT DEFAULT 1)",
         "'NULL' expected (for NOT NULL), but 'DEFAULT' found at line 1, column 31 - Native error:  2011"},
        {"(a INTEGER DEFAULT 1 DEFAULT 2)",
         "default value for column 'a' declared twice - Native error: 30299"},
        {"(a INTEGER DEFAULT NOW DEFAULT 1)",
         "default value for column 'a' declared twice - Native error: 30299"},
        {"(IF a INTEGER)", "Token 'NOT' expected, but 'a' found at line 1, column 20 - Native error: 30488"},
        {"(IF NOT a INTEGER)",
         "Token 'EXISTS' expected, but 'a' found at line 1, column 24 - Native error: 30489"},
        {"(a INTEGER, UNIQUE KEY (a))",
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 35 - Native error: 30268"},
        {"(a INTEGER, UNIQUE x (a))",
         "'INDEX' keyword expected, but 'x' found at line 1, column 35 - Native error: 30267"},
        {"(a INTEGER, INDEX 5 (a))",
         "index name expected, but '5' found at line 1, column 34 - Native error: 30269"},
        {"(a INTEGER, INDEX (5))",
         "Field name expected, but '5' found at line 1, column 35 - Native error: 30274"},
        {"(a INTEGER, INDEX (a b))",
         "')' or ',' symbol expected, but 'b' found at line 1, column 37 - Native error: 30243"},
        {"(b BLOB BLOBCOMPRESSIONALGORITHM ZIP)",
         "Unknown compression algorithm 'ZIP' found at line 1, column 49 - Native error: 30244"},
        {"(a INTEGER) x", "Unexpected token 'x' found at line 1, column 28 - Native error: 30246"},
        {"(a INTEGER DEFAULT)", "Error parsing parameter ')' at line 1, column 34 - Native error: 30297"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ErrorTextOf([&] { Create(c.Elements); }), c.Message) << c.Elements;
}

TEST_F(DdlColumns, TableInAnotherDatabaseFile) {
    const std::string other = (Dir / "other.mrv").string();
    {
        // The block ends the component's life, so the file is left behind without a database
        // component and the statement can reach it only by its path.
        TMRVDatabase database;
        database.SetDatabaseName("makeother");
        database.SetDatabaseFileName(other);
        database.CreateDatabase();
    }
    // The path is written in single quotes before the dot, so its own dots and separators are not
    // read as part of the SQL. Parsing only records it in DatabaseFileName; whether it may be used
    // is decided at execution.
    auto create = Parsed<TMRVDDLCreateTable>(AnsiString("CREATE TABLE '") + other + "'.t (a INTEGER)");
    EXPECT_EQ(create->DatabaseFileName, other);
    bool readOnly = false;
    EXPECT_EQ(ErrorCodeOf([&] { create->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr); }), 30164);
    // The permission is a property of the statement object, set by the caller and not by the SQL
    // text. The parsed statement is then run again without being parsed anew.
    create->AllowAnyDatabaseFile = true;
    create->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
    // The table must not appear in the fixture's own database, which is where it would go if the
    // path were ignored.
    EXPECT_FALSE(TableExists("t"));
    TMRVDatabase database;
    database.SetDatabaseName("otherdb");
    database.SetDatabaseFileName(other);
    database.Open();
    EXPECT_TRUE(database.TableExists("t"));
}

TEST_F(DdlColumns, TableInAnEncryptedDatabaseFileNeedsItsPassword) {
    const std::string other = (Dir / "secret.mrv").string();
    {
        TMRVDatabase database;
        database.SetDatabaseName("makesecret");
        database.SetDatabaseFileName(other);
        database.SetPassword("pw");
        database.CreateDatabase();
    }
    // The password clause stands between the table name and the column list. Each call parses a
    // new statement, so the failed attempt leaves nothing behind in the one that follows.
    auto run = [&](const AnsiString &passwordClause) {
        auto create = Parsed<TMRVDDLCreateTable>(AnsiString("CREATE TABLE '") + other + "'.t " +
                                                 passwordClause + " (a INTEGER)");
        // The path is allowed from the start, so the only thing left that can fail is the
        // password.
        create->AllowAnyDatabaseFile = true;
        bool readOnly = false;
        create->ExecSQL(&Owner, true, false, readOnly, nullptr, nullptr);
    };
    EXPECT_EQ(ErrorCodeOf([&] { run(""); }), 30445); // incorrect password
    // ErrorTextOf gives an empty text when nothing is thrown, so this line expects the statement
    // to succeed.
    EXPECT_EQ(ErrorTextOf([&] { run("PASSWORD 'pw'"); }), "");
    TMRVDatabase database;
    database.SetDatabaseName("opensecret");
    database.SetDatabaseFileName(other);
    // This component needs the password as well before it can open the file and look for the
    // table.
    database.SetPassword("pw");
    database.Open();
    EXPECT_TRUE(database.TableExists("t"));
}

} // namespace
