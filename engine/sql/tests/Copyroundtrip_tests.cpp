// Every operation that moves a table's rows keeps every value and every index order: a copy, the
// compaction, password and settings changes of the database, a restructure to the same definitions,
// a batch move, and the SQL script read back. One table holds every field kind, nulls, Hungarian
// texts, dates with milliseconds, the limits of each number kind and BLOBs in each compression.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "Cp1250.h"
#include "Datetime.h"
#include "Mrvmain_table.h"
#include "Scripttest.h"

namespace {

struct TColumnKind {
    const char *Name;
    TMRVAdvancedFieldType Type;
    Integer Size = 0;
    TCompressionAlgorithm Algorithm = caNone;
};

// One column of each kind a table can hold; the four plain BLOBs differ in their compression.
// (A TIMESTAMP column has no field object of its own in the dataset layer, so no copy reads it.)
const TColumnKind Columns[] = {
    {"f_id", aftInteger},
    {"f_char", aftChar, 12},
    {"f_string", aftString, 40},
    {"f_widechar", aftWideChar, 12},
    {"f_widestring", aftWideString, 40},
    {"f_shortint", aftShortint},
    {"f_smallint", aftSmallint},
    {"f_largeint", aftLargeint},
    {"f_byte", aftByte},
    {"f_word", aftWord},
    {"f_tolvanor", aftTolvanor},
    {"f_autoinc", aftAutoInc},
    {"f_single", aftSingle},
    {"f_double", aftDouble},
    {"f_extended", aftExtended},
    {"f_boolean", aftBoolean},
    {"f_currency", aftCurrency},
    {"f_date", aftDate},
    {"f_time", aftTime},
    {"f_datetime", aftDateTime},
    {"f_bytes", aftBytes, 6},
    {"f_varbytes", aftVarBytes, 8},
    {"f_blob", aftBlob, 0, caNone},
    {"f_blob_zlib", aftBlob, 0, caZLIB},
    {"f_blob_bzip", aftBlob, 0, caBZIP},
    {"f_blob_ppm", aftBlob, 0, caPPM},
    {"f_graphic", aftGraphic},
    {"f_memo", aftMemo},
    {"f_formattedmemo", aftFormattedMemo},
    {"f_widememo", aftWideMemo},
    {"f_guid", aftGuid},
};

const char *const IndexNames[] = {"pk", "ix_string", "ix_datetime", "ix_mixed"};

// What a walk over the table finds: each row's fields in a comparable form, keyed by f_id, and the
// f_id sequence along each index.
struct TSnapshot {
    std::map<Integer, std::vector<std::string>> Rows;
    std::vector<std::vector<Integer>> Walks;
};

std::string Bits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The field's value exactly: floating values and dates as their bits.
std::string Canonical(TField *field) {
    if (field->IsNull())
        return "<null>";
    if (auto *blob = dynamic_cast<TBlobField *>(field)) {
        std::vector<Byte> bytes = blob->GetBytes();
        return "blob:" + std::string(bytes.begin(), bytes.end());
    }
    if (dynamic_cast<TBytesField *>(field) != nullptr)
        return "bytes:" + field->AsString();
    switch (field->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return Bits(field->AsFloat());
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Bits(field->AsDateTime());
    case ftWideString: {
        WideString text = field->AsWideString();
        return "wide:" + std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    }
    default:
        return field->AsString();
    }
}

void SetBlob(TField *field, const std::string &bytes) {
    dynamic_cast<TBlobField *>(field)->SetBytes(reinterpret_cast<const Byte *>(bytes.data()), bytes.size());
}

std::string RandomBytes(std::mt19937 &random, std::size_t count) {
    std::string bytes(count, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random() % 4 == 0 ? 0 : random() & 0xFF); // zero bytes inside too
    return bytes;
}

// A text of Hungarian words, Count bytes long (Windows-1250).
AnsiString HungarianText(std::size_t count) {
    const AnsiString words = "Árvíztűrő tükörfúrógép, őszi szélben ülő öreg kőműves. "_a;
    AnsiString text;
    while (text.size() < count)
        text += words;
    text.resize(count);
    return text;
}

std::string WideBytes(const WideString &text) {
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

class CopyRoundTripTest : public ScriptTest {
protected:
    // A table of every column kind and the four indexes, created in the fixture database.
    std::unique_ptr<TMRVTable> MakeTable(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("sqldb");
        table->SetTableName(name);
        for (const TColumnKind &column : Columns)
            table->AdvFieldDefs.Add(column.Name, column.Type, column.Size, false, column.Algorithm,
                                    column.Algorithm == caNone ? 0 : 5);
        table->AdvIndexDefs.Add("pk", "f_id", TIndexOptions{ixPrimary});
        table->AdvIndexDefs.Add("ix_string", "f_string", TIndexOptions{ixCaseInsensitive}, false, "",
                                "f_string");
        table->AdvIndexDefs.Add("ix_datetime", "f_datetime", TIndexOptions{ixDescending}, false,
                                "f_datetime");
        table->AdvIndexDefs.Add("ix_mixed", "f_smallint;f_currency");
        table->CreateTable();
        return table;
    }

    // Row 1 is null but for its key; rows 2 and 3 hold extremes, long texts and large BLOBs; the
    // others ordinary values of every kind.
    void Fill(TMRVTable &table) {
        std::mt19937 random(52);
        table.Open();
        for (Integer id = 1; id <= 8; ++id) {
            table.Append();
            auto f = [&](const char *name) { return table.FieldByName(name); };
            f("f_id")->SetAsInteger(id);
            if (id == 1) {
                table.Post();
                continue;
            }
            const bool extreme = id == 2, large = id == 3;
            f("f_char")->SetAsString(extreme ? "Tűz"_a : HungarianText(static_cast<std::size_t>(id)));
            f("f_string")->SetAsString(extreme ? "Árvíztűrő tükörfúrógép"_a : HungarianText(5 + id % 7));
            f("f_widechar")->SetAsWideString(u"őű" + WideString(static_cast<std::size_t>(id % 5), u'Ő'));
            f("f_widestring")
                ->SetAsWideString(u"Árvíztűrő tükörfúrógép " + WideString(1, char16_t(u'a' + id)));
            f("f_shortint")->SetAsInteger(extreme ? -128 : large ? 127 : id);
            f("f_smallint")->SetAsInteger(extreme ? -32768 : id % 3);
            f("f_largeint")->SetAsLargeInt(extreme ? INT64_MIN + 1 : Int64(id) * 1000000007LL);
            f("f_byte")->SetAsInteger(extreme ? 255 : large ? 0 : id);
            f("f_word")->SetAsInteger(extreme ? 65535 : id * 100);
            f("f_tolvanor")->SetAsLargeInt(extreme ? 4294967295LL : large ? 0 : id);
            f("f_autoinc")->SetAsInteger(100 + id);
            f("f_single")->SetAsFloat(extreme ? -1.5 : id / 4.0);
            f("f_double")->SetAsFloat(extreme ? 0.1 + 0.2 : id / 3.0);
            f("f_extended")->SetAsFloat(extreme ? -2.5e300 : id * 1.25);
            f("f_boolean")->SetAsBoolean(id % 2 == 0);
            f("f_currency")->SetAsFloat(extreme ? std::nextafter(6.1725, 0.0) : id * 1.1 + 0.0001);
            f("f_date")->SetAsDateTime(extreme ? EncodeDate(9999, 12, 31)
                                       : large ? EncodeDate(1, 1, 1)
                                               : EncodeDate(2014, 1, static_cast<Word>(id)));
            f("f_time")->SetAsDateTime(EncodeTime(13, 45, static_cast<Word>(id), static_cast<Word>(id * 37)));
            f("f_datetime")
                ->SetAsDateTime(EncodeDateTime(2013, 12, 31, 23, 59, static_cast<Word>(id),
                                               static_cast<Word>(extreme ? 999 : id * 71)));
            f("f_bytes")->SetAsString(AnsiString{'\1', '\0', char(id), '\0', '\0', '\xFF'});
            // The extreme row fills the whole record field (one byte less than the declared length).
            f("f_varbytes")
                ->SetAsString(extreme ? AnsiString{'\xFF', '\0', 'A', 'B', 'C', 'D', '\x7F'}
                                      : AnsiString{'\0', char(id), '\2'});
            // The compressed BLOBs stay smaller than the plain one, which keeps the test quick.
            const std::size_t blobSize = large     ? 70000
                                         : extreme ? 4095
                                                   : 1 + static_cast<std::size_t>(id) * 13;
            for (const char *name : {"f_blob", "f_graphic"})
                SetBlob(f(name), RandomBytes(random, blobSize));
            for (const char *name : {"f_blob_zlib", "f_blob_bzip", "f_blob_ppm"})
                SetBlob(f(name), RandomBytes(random, std::min<std::size_t>(blobSize, 5000)));
            f("f_memo")->SetAsString(HungarianText(blobSize));
            SetBlob(f("f_formattedmemo"), std::string("{\\rtf1 ") + HungarianText(blobSize) + "}");
            SetBlob(f("f_widememo"),
                    WideBytes(u"Árvíztűrő tükörfúrógép\r\n" + WideString(blobSize % 50, u'ű')));
            f("f_guid")->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964F" +
                                     AnsiString(1, char('0' + id % 10)) + "}");
            table.Post();
        }
        // The limits a script must still carry: the smallest LARGEINT, the largest doubles (15
        // digits would round them past the largest), a currency amount of 16 digits, a memo with a
        // zero byte and midnight.
        table.Append();
        table.FieldByName("f_id")->SetAsInteger(9);
        table.FieldByName("f_largeint")->SetAsLargeInt(INT64_MIN);
        table.FieldByName("f_double")->SetAsFloat(DBL_MAX);
        table.FieldByName("f_extended")->SetAsFloat(-DBL_MAX);
        table.FieldByName("f_single")->SetAsFloat(FLT_MAX);
        table.FieldByName("f_currency")->SetAsFloat(922337203685477.5);
        table.FieldByName("f_memo")->SetAsString(AnsiString("eleje\0vege", 10));
        table.FieldByName("f_time")->SetAsDateTime(0);
        table.FieldByName("f_datetime")->SetAsDateTime(EncodeDateTime(1850, 6, 1, 12, 0, 0, 0));
        table.Post();
        table.Close();
    }

    TSnapshot Snapshot(const AnsiString &name) {
        TSnapshot snapshot;
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName(name);
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            std::vector<std::string> &row = snapshot.Rows[table.FieldByName("f_id")->AsInteger()];
            for (const TColumnKind &column : Columns)
                row.push_back(std::string(column.Name) + "=" + Canonical(table.FieldByName(column.Name)));
        }
        for (const char *index : IndexNames) {
            table.SetIndexName(index);
            std::vector<Integer> &walk = snapshot.Walks.emplace_back();
            for (table.First(); !table.Eof(); table.Next())
                walk.push_back(table.FieldByName("f_id")->AsInteger());
        }
        return snapshot;
    }

    // Reports the first difference by row and field, which a whole-snapshot comparison would bury.
    static void ExpectSame(const TSnapshot &actual, const TSnapshot &expected, const char *leg) {
        SCOPED_TRACE(leg);
        ASSERT_EQ(actual.Rows.size(), expected.Rows.size());
        for (const auto &[id, fields] : expected.Rows) {
            auto found = actual.Rows.find(id);
            ASSERT_NE(found, actual.Rows.end()) << "row " << id;
            for (std::size_t i = 0; i < fields.size(); ++i)
                EXPECT_EQ(found->second[i], fields[i]) << "row " << id;
        }
        EXPECT_EQ(actual.Walks, expected.Walks);
    }
};

TEST_F(CopyRoundTripTest, EveryMoveKeepsEveryValueAndIndexOrder) {
    auto table = MakeTable("adat");
    Fill(*table);
    const TSnapshot original = Snapshot("adat");
    ASSERT_EQ(original.Rows.size(), 9u);

    table->CopyTable("masolat");
    ExpectSame(Snapshot("masolat"), original, "CopyTable");
    Run("DROP TABLE masolat"); // the database-wide copies below need only the one table

    AnsiString log;
    table->Open();
    table->Close();
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    ExpectSame(Snapshot("adat"), original, "RestructureTable to the same definitions");

    auto target = MakeTable("cel");
    target->Open();
    table->Open();
    target->BatchMove(table.get(), bmtAppend);
    EXPECT_EQ(target->BatchMoveFailedCount(), 0) << target->BatchMoveLog();
    table->Close();
    target->Close();
    ExpectSame(Snapshot("cel"), original, "BatchMove");
    target->DeleteTable();

    Db->Close();
    ASSERT_TRUE(Db->CompactDatabase());
    Db->Open();
    ExpectSame(Snapshot("adat"), original, "CompactDatabase");

    Db->Close();
    EXPECT_EQ(Db->ChangePassword("titkos", craBlowfish), "");
    Db->Open();
    ExpectSame(Snapshot("adat"), original, "ChangePassword");
    Db->Close();
    Db->SetPassword("titkos"); // closing forgets it
    ASSERT_TRUE(Db->ChangeDatabaseSettings(log, false, "titkos", craBlowfish, 8192, 4, 50)) << log;
    Db->Open();
    ExpectSame(Snapshot("adat"), original, "ChangeDatabaseSettings");

    // The script drops and re-creates the table from its own text; every value reads back to the
    // same stored bits.
    table->ExportToSqlOptions.BlobSettings = true;
    table->ExportToSqlOptions.Data = true;
    const AnsiString script = table->ExportToSQL();
    Run(script);
    ExpectSame(Snapshot("adat"), original, "ExportToSQL and the script run");
}

// Every number and date kind keeps its limits and refuses the values just past them, with the field
// named, through the field API and through SQL; a refused value changes no record.
TEST_F(CopyRoundTripTest, EveryKindKeepsItsLimitsAndRefusesValuesPastThem) {
    auto table = MakeTable("hatar");
    enum TSetter { AsLargeInt, AsFloat, AsDate };
    struct TCase {
        const char *Column;
        TSetter Setter;
        std::vector<double> Kept;
        std::vector<double> Refused;
        const char *Range; // the allowed range as the message gives it
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    const double firstDay = EncodeDate(1, 1, 1), lastDay = EncodeDate(9999, 12, 31);
    const TCase cases[] = {
        {"f_shortint", AsLargeInt, {-128, 127}, {-129, 128, 200}, "-128 to 127"},
        {"f_smallint", AsLargeInt, {-32768, 32767}, {-32769, 32768}, "-32768 to 32767"},
        // (Its largest value is not kept here: every later row takes the next autoincrement value.)
        {"f_autoinc",
         AsLargeInt,
         {-2147483648.0, 100000},
         {2147483648.0, -2147483649.0},
         "-2147483648 to 2147483647"},
        {"f_byte", AsLargeInt, {0, 255}, {-1, 256}, "0 to 255"},
        {"f_word", AsLargeInt, {0, 65535}, {-1, 65536}, "0 to 65535"},
        {"f_tolvanor", AsLargeInt, {0, 4294967295.0}, {-1, 4294967296.0}, "0 to 4294967295"},
        {"f_single",
         AsFloat,
         {-FLT_MAX, FLT_MAX, FLT_MIN},
         {1e39, -1e39, nan, inf},
         "to 3,40282346638529E38"},
        {"f_double", AsFloat, {-DBL_MAX, DBL_MAX}, {nan, inf, -inf}, "to 1,79769313486232E308"},
        {"f_extended", AsFloat, {-DBL_MAX, DBL_MAX}, {nan, inf}, "to 1,79769313486232E308"},
        {"f_currency",
         AsFloat,
         {-922337203685477.5, 922337203685477.5},
         {nan, -inf, 1e15, -1e15, 922337203685477.5807},
         "-922337203685477,5808 to 922337203685477,5807"},
        {"f_date",
         AsDate,
         {firstDay, lastDay},
         {firstDay - 1, lastDay + 1, -700000, 3000000, nan},
         "0001.01.01. to 9999.12.31."},
        {"f_time", AsDate, {EncodeTime(23, 59, 59, 999)}, {nan, inf}, "0001.01.01. to 9999.12.31."},
        {"f_datetime",
         AsDate,
         {firstDay, lastDay + EncodeTime(23, 59, 59, 999)},
         {-700000, 3000000, nan},
         "0001.01.01. to 9999.12.31."},
    };
    const auto set = [](TField *field, TSetter setter, double value) {
        if (setter == AsLargeInt)
            field->SetAsLargeInt(static_cast<Int64>(value));
        else if (setter == AsFloat)
            field->SetAsFloat(value);
        else
            field->SetAsDateTime(value);
    };
    const auto read = [](TField *field, TSetter setter) {
        return setter == AsLargeInt ? static_cast<double>(field->AsLargeInt())
               : setter == AsFloat  ? field->AsFloat()
                                    : field->AsDateTime();
    };
    table->Open();
    Integer id = 0;
    for (const TCase &c : cases) {
        for (double value : c.Kept) {
            SCOPED_TRACE(std::string(c.Column) + " keeps " + std::to_string(value));
            table->Append();
            table->FieldByName("f_id")->SetAsInteger(++id);
            set(table->FieldByName(c.Column), c.Setter, value);
            table->Post();
            ASSERT_TRUE(table->Locate("f_id", Variant(id), {}));
            EXPECT_EQ(read(table->FieldByName(c.Column), c.Setter), value);
        }
        for (double value : c.Refused) {
            SCOPED_TRACE(std::string(c.Column) + " refuses " + std::to_string(value));
            table->Append();
            const AnsiString message =
                ErrorTextOf([&] { set(table->FieldByName(c.Column), c.Setter, value); });
            EXPECT_NE(message.find("is not a valid value for field '" + AnsiString(c.Column) +
                                   "'. The allowed range is "),
                      AnsiString::npos)
                << message;
            EXPECT_NE(message.find(c.Range), AnsiString::npos) << message;
            table->Cancel();
        }
    }
    table->Close();

    // SQL: the same values refused in INSERT and UPDATE, and integer arithmetic that overflows.
    Run("INSERT INTO hatar (f_id, f_shortint, f_byte) VALUES (1000, 100, 200)");
    const TScriptError refused[] = {
        {"INSERT INTO hatar (f_id) VALUES (5000000000)", 0,
         "5000000000 is not a valid value for field 'f_id'. The allowed range is -2147483648 to 2147483647"},
        {"INSERT INTO hatar (f_id, f_shortint) VALUES (1001, 200)", 0,
         "200 is not a valid value for field 'f_shortint'. The allowed range is -128 to 127"},
        {"INSERT INTO hatar (f_id, f_byte) VALUES (1001, 256)", 0,
         "256 is not a valid value for field 'f_byte'. The allowed range is 0 to 255"},
        {"INSERT INTO hatar (f_id, f_tolvanor) VALUES (1001, -1)", 0,
         "-1 is not a valid value for field 'f_tolvanor'. The allowed range is 0 to 4294967295"},
        {"INSERT INTO hatar (f_id, f_tolvanor) VALUES (1001, 4294967296)", 0,
         "4294967296 is not a valid value for field 'f_tolvanor'. The allowed range is 0 to 4294967295"},
        {"INSERT INTO hatar (f_id, f_single) VALUES (1001, 1e39)", 0,
         "1E39 is not a valid value for field 'f_single'. The allowed range is -3,40282346638529E38 to "
         "3,40282346638529E38"},
        {"UPDATE hatar SET f_shortint = f_shortint + 100 WHERE f_id = 1000", 0,
         "200 is not a valid value for field 'f_shortint'. The allowed range is -128 to 127"},
        {"UPDATE hatar SET f_byte = f_byte + 56 WHERE f_id = 1000", 0,
         "256 is not a valid value for field 'f_byte'. The allowed range is 0 to 255"},
        {"UPDATE hatar SET f_id = 2147483647 + 1 WHERE f_id = 1000", 0,
         "2147483648 is not a valid value for field 'f_id'. The allowed range is -2147483648 to 2147483647"},
        {"UPDATE hatar SET f_shortint = CAST(100 AS SHORTINT) * CAST(2 AS SHORTINT) WHERE f_id = 1000", 30543,
         "Integer overflow: the result does not fit SHORTINT"},
    };
    for (const TScriptError &c : refused) {
        const AnsiString message = ErrorTextOf([&] { Run(c.Text); });
        EXPECT_EQ(message.substr(0, std::string(c.Message).size()), c.Message) << c.Text;
        if (c.Code != 0) {
            EXPECT_EQ(ErrorCodeOf([&] { Run(c.Text); }), c.Code) << c.Text;
        }
    }
    // A default or a bound the column cannot hold is refused when the table is made.
    for (const char *text : {"CREATE TABLE alap (id INTEGER, v SHORTINT DEFAULT 200)",
                             "CREATE TABLE alap (id INTEGER, v BYTE DEFAULT -1)",
                             "CREATE TABLE alap (id INTEGER, v TOLVANOR MAXVALUE 4294967296)"}) {
        EXPECT_NE(ErrorTextOf([&] { Run(text); }).find("is not a valid value for field 'v'"),
                  AnsiString::npos)
            << text;
        EXPECT_FALSE(Db->TableExists("alap"));
    }
    Run("CREATE TABLE alap (id INTEGER, v SHORTINT DEFAULT -128, w BYTE DEFAULT 255)");
    Run("INSERT INTO alap (id) VALUES (2)");
    EXPECT_EQ(Rows("alap"), (TRows{{"2", "-128", "255"}}));

    table->Open();
    EXPECT_FALSE(table->Locate("f_id", Variant(1001), {}));
    ASSERT_TRUE(table->Locate("f_id", Variant(1000), {}));
    EXPECT_EQ(table->FieldByName("f_shortint")->AsInteger(), 100);
    EXPECT_EQ(table->FieldByName("f_byte")->AsInteger(), 200);
    table->Close();
}

// A VARBYTES record field holds one byte less than its declared length (the file's layout): the
// longest value that fits keeps every byte, a longer one is refused with the record unchanged, and an
// empty one is stored as null.
TEST_F(CopyRoundTripTest, VarBytesKeepWhatFitsAndRefuseTheRest) {
    Run("CREATE TABLE vb (id INTEGER, v VARBYTES(4))");
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("vb");
    table.Open();
    table.Append();
    table.FieldByName("id")->SetAsInteger(1);
    table.FieldByName("v")->SetAsString("ABC");
    EXPECT_EQ(ErrorCodeOf([&] { table.FieldByName("v")->SetAsString("ABCD"); }), 30545);
    EXPECT_EQ(table.FieldByName("v")->AsString(), "ABC");
    table.Post();
    table.Append();
    table.FieldByName("id")->SetAsInteger(2);
    table.FieldByName("v")->SetAsString("");
    table.Post();
    table.Close();
    EXPECT_EQ(ErrorCodeOf([&] { Run("INSERT INTO vb VALUES (3, MIMETOBIN('QUJDRA=='))"); }), 30545);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
    ASSERT_TRUE(table.Locate("id", Variant(1), {}));
    EXPECT_EQ(table.FieldByName("v")->AsString(), "ABC");
    ASSERT_TRUE(table.Locate("id", Variant(2), {}));
    EXPECT_EQ(table.FieldByName("v")->AsString(), "");
}

// What no table could hold is refused when the table is made: a TIMESTAMP column (no field object
// reads it back), a name longer than 255 characters, a BLOB block size of 0 or below.
TEST_F(CopyRoundTripTest, DefinitionsThatCannotBeStoredAreRefused) {
    const AnsiString longName(256, 'n'), longestName(255, 'n');
    const TScriptError errors[] = {
        {"CREATE TABLE ts (id INTEGER, t TIMESTAMP)", 30248,
         "Field 't': type TIMESTAMP cannot be stored in a table, use DATETIME"},
        {"CREATE TABLE bs (id INTEGER, b BLOB BLOBBlockSize 0)", 30248,
         "Field 'b': BLOB block size 0 is not from 1 to 16777216"},
    };
    for (const TScriptError &c : errors) {
        EXPECT_EQ(ErrorCodeOf([&] { Run(c.Text); }), c.Code) << c.Text;
        EXPECT_NE(ErrorTextOf([&] { Run(c.Text); }).find(c.Message), AnsiString::npos) << c.Text;
    }
    EXPECT_FALSE(Db->TableExists("ts"));
    EXPECT_FALSE(Db->TableExists("bs"));

    const auto create = [&](const AnsiString &field, const AnsiString &index, TMRVAdvancedFieldType type,
                            Integer blockSize) {
        TMRVTable table;
        table.SetDatabaseName("sqldb");
        table.SetTableName("nevek");
        table.AdvFieldDefs.Add(field, type)->BLOBBlockSize = blockSize;
        if (!index.empty())
            table.AdvIndexDefs.Add(index, field);
        table.CreateTable();
    };
    EXPECT_EQ(ErrorCodeOf([&] { create(longName, "", aftInteger, 1); }), 30541);
    EXPECT_EQ(ErrorCodeOf([&] { create("a", longName, aftInteger, 1); }), 30512);
    EXPECT_EQ(ErrorCodeOf([&] { create("a", "", aftTimeStamp, 1); }), 30542);
    EXPECT_EQ(ErrorCodeOf([&] { create("a", "", aftBlob, 0); }), 30509);
    EXPECT_EQ(ErrorCodeOf([&] { create("a", "", aftMemo, -5); }), 30509);
    EXPECT_FALSE(Db->TableExists("nevek"));
    create(longestName, longestName, aftInteger, -5); // no BLOB: the setting is not used
    TMRVTable table;
    table.SetDatabaseName("sqldb");
    table.SetTableName("nevek");
    table.Open();
    EXPECT_EQ(table.Fields()[0]->FieldName(), longestName);
}

} // namespace
