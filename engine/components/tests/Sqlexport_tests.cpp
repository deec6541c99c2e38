// The SQL script export: the exact script of a small table, names and literals that cannot break out
// of their statement, INSERT values, and the options.

#include "Componentstestutil.h"

#include "Datetime.h"
#include "Formatsettings.h"
#include "Mrvlexer.h"
#include "Streams.h"

namespace {

// Each test starts with orders_db open and makes its own table in it through NewTable.
class SqlExportTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
    }
    // Gives back only a component tied to orders_db. The caller adds the field and index
    // definitions and then calls CreateTable, and nothing is in the database before that.
    std::unique_ptr<TMRVTable> NewTable(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("orders_db");
        table->SetTableName(name);
        return table;
    }
};

} // namespace

TEST_F(SqlExportTest, TheShopTableGivesExactlyItsScript) {
    auto shop = NewTable("shop");
    shop->AdvFieldDefs.Add("city", aftString, 20, true);
    TMRVAdvFieldDef *qty = shop->AdvFieldDefs.Add("qty", aftInteger);
    qty->DefaultValue->SetDataAsString("5"); // cast to the column's type when the table is made
    shop->AdvIndexDefs.Add("pk", "city", TIndexOptions{ixPrimary});
    shop->CreateTable();
    // The comparison is exact to the byte, including CRLF line ends and the blank after the comma
    // that stands before the PRIMARY KEY line. The column lines before it are parted by a comma
    // without a blank.
    EXPECT_EQ(shop->ExportToSQL(), "DROP TABLE shop;\r\n"
                                   "CREATE TABLE shop (\r\n"
                                   "  city VARCHAR(20) NOT NULL,\r\n"
                                   "  qty INTEGER DEFAULT 5, \r\n"
                                   "  PRIMARY KEY pk (city)\r\n"
                                   ");\r\n"
                                   "\r\n");
}

TEST_F(SqlExportTest, NamesAndLiteralsNeverLeaveTheirStatement) {
    // Each name tries another way out of its place: a semicolon here, a keyword as a column name,
    // and a closing bracket that has to be doubled inside brackets. plain_name needs no brackets
    // and must get none.
    auto table = NewTable("t;x");
    table->AdvFieldDefs.Add("DATE", aftDate);
    TMRVAdvFieldDef *note = table->AdvFieldDefs.Add("we]ird", aftString, 40);
    // The quote after x would end the literal early if it were written as it is. Doubled to x'',
    // it leaves the rest, with its semicolons and comment dashes, as plain text.
    note->DefaultValue->SetDataAsString("x'); DROP TABLE t; --");
    table->AdvFieldDefs.Add("plain_name", aftInteger);
    table->CreateTable();
    table->Open();
    table->Append();
    table->Fields().Fields(0)->SetAsDateTime(EncodeDate(2014, 1, 2));
    table->Fields().Fields(1)->SetAsString("it's");
    // plain_name was never set, so the INSERT has to say NULL for it.
    table->Post();
    table->Close();
    table->ExportToSqlOptions.Data = true;
    table->ExportToSqlOptions.FieldNamesInInserts = true;
    const AnsiString script = table->ExportToSQL();
    EXPECT_EQ(script,
              "DROP TABLE [t;x];\r\n"
              "CREATE TABLE [t;x] (\r\n"
              "  [DATE] DATE,\r\n"
              "  [we]]ird] VARCHAR(40) DEFAULT 'x''); DROP TABLE t; --',\r\n"
              "  plain_name INTEGER\r\n"
              ");\r\n"
              "INSERT INTO [t;x] ([DATE], [we]]ird], plain_name) values ('2014-01-02', 'it''s', NULL);\r\n"
              "\r\n");
    // The engine's own lexer sees exactly the three statements.
    TMRVLexer lexer(script);
    // A semicolon inside brackets or quotes must not count as an end. Only those after DROP,
    // CREATE and INSERT do.
    EXPECT_EQ(lexer.CommandCount, 3);
}

TEST_F(SqlExportTest, DataOnlyWritesInsertsWithTypedValues) {
    auto table = NewTable("values");
    table->AdvFieldDefs.Add("stamp", aftDateTime);
    table->AdvFieldDefs.Add("at", aftTime);
    table->AdvFieldDefs.Add("flag", aftBoolean);
    table->AdvFieldDefs.Add("amount", aftDouble);
    table->AdvFieldDefs.Add("data", aftBlob);
    table->CreateTable();
    table->Open();
    table->Append();
    // 2014-01-02 is day 735235 when 0001-01-01 is day 1. The time is 47045678 ms, and half a
    // millisecond more gives 47045678.5 / 86400000 = 0.5445101678, the fraction expected below.
    table->Fields().Fields(0)->SetAsDateTime(EncodeDate(2014, 1, 2) + EncodeTime(13, 4, 5, 678));
    table->Fields().Fields(1)->SetAsDateTime(EncodeTime(23, 59, 58, 0));
    table->Fields().Fields(2)->SetAsBoolean(true);
    table->Fields().Fields(3)->SetAsFloat(2.5);
    table->Fields().Fields(4)->SetAsString("hello");
    table->Post();
    table->Close();
    // With Structure off, the script has no DROP or CREATE. FieldNamesInInserts is not set here,
    // so the INSERT goes straight from the table name to its values.
    table->ExportToSqlOptions.Structure = false;
    table->ExportToSqlOptions.Data = true;
    // A moment with milliseconds is its day number, the fraction in the middle of the millisecond.
    EXPECT_EQ(table->ExportToSQL(), "INSERT INTO [values] values (CAST(735235.54451016779 AS DATETIME), "
                                    "'23:59:58', True, 2.5, MimeToBin('aGVsbG8='));\r\n"
                                    "\r\n");
    // The script needs a decimal point, as in 2.5, while the setting is a comma. The export must
    // leave that shared setting as it found it.
    EXPECT_EQ(FormatSettings.DecimalSeparator, ','); // given back

    // The same script into a file.
    table->ExportToSQL(AnsiString(Dir.Path("values.sql")));
    TFileStream file(Dir.Path("values.sql"), fmOpenRead);
    // This compares lengths only: the file must hold as many bytes as the script returned as a
    // string.
    EXPECT_EQ(file.Size(), static_cast<Int64>(table->ExportToSQL().size()));
}
