// Values that a file already holds and today's write checks refuse (stored by earlier versions) never
// block its maintenance; values from outside are checked whole at every write, and nothing legal is
// cut, changed or refused.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <tuple>

#include "Datetime.h"
#include "Mrvbaseengine.h"
#include "Mrvmain_table.h"
#include "Scripttest.h"

namespace {

// One kind of value per row that an earlier version stored and a write refuses today, written as its
// record bytes below the dataset layer's checks.
struct TOldValue {
    const char *Column;
    std::vector<Byte> Bytes; // the engine's form of the field
};

template <class T> std::vector<Byte> BytesOf(const T &value) {
    std::vector<Byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<Byte> DateTimeBytes(Integer day, Integer ms) {
    TMRVDateTime value;
    value.Date = day;
    value.Time = ms;
    return BytesOf(value);
}

// A VARBYTES(4) record field holds the length and 3 bytes: earlier versions stored length 4 there.
std::vector<Byte> FullLengthVarBytes() {
    return {4, 0, 'A', 'B', 'C'};
}

const TOldValue OldValues[] = {
    {"f_double", BytesOf(std::numeric_limits<double>::quiet_NaN())},
    {"f_double", BytesOf(-HUGE_VAL)},
    {"f_single", BytesOf(HUGE_VAL)}, // the engine's form of a SINGLE is a double
    {"f_extended", BytesOf(std::numeric_limits<double>::quiet_NaN())},
    {"f_currency", BytesOf(HUGE_VAL)},
    {"f_date", BytesOf(Integer{0})},
    {"f_date", BytesOf(Integer{3652060})},
    {"f_time", BytesOf(Integer{86400000})},
    {"f_datetime", DateTimeBytes(-5, 1000)},
    {"f_varbytes", FullLengthVarBytes()},
};

const char *const CreateOld = "CREATE TABLE regi (id INTEGER, f_double FLOAT, f_single SINGLE, f_extended "
                              "EXTENDED, f_currency CURRENCY, f_date DATE, f_time TIME, f_datetime DATETIME, "
                              "f_varbytes VARBYTES(4), f_text VARCHAR(10), PRIMARY KEY (id))";

class StoredValuesTest : public ScriptTest {
protected:
    std::unique_ptr<TMRVTable> Table(const AnsiString &name) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("sqldb");
        table->SetTableName(name);
        return table;
    }

    // The fixture: row 0 holds ordinary values, row k the k-th old value beside ordinary ones.
    void MakeOldTable() {
        Run(CreateOld);
        for (Integer id = 0; id <= static_cast<Integer>(std::size(OldValues)); ++id)
            Run("INSERT INTO regi VALUES (" + std::to_string(id) +
                ", 1.5, 2.5, 3.5, 4.5, '2024-02-29', '12:34:56', '2024-02-29 12:34:56', "
                "MIMETOBIN('AQI='), 'sor')");
        auto table = Table("regi");
        table->Open();
        for (Integer id = 1; id <= static_cast<Integer>(std::size(OldValues)); ++id) {
            const TOldValue &old = OldValues[id - 1];
            ASSERT_TRUE(table->Locate("id", Variant(id), {}));
            table->Edit();
            std::vector<Byte> bytes = old.Bytes;
            bytes.resize(16);
            table->Cursor()->SetFieldData(table->FieldByName(old.Column)->FieldNo() - 1, bytes.data(),
                                          table->ActiveRecordData());
            table->Post();
        }
    }

    // Every record of the table as its stored bytes, field by field, in key order.
    std::vector<std::string> StoredBytes(const AnsiString &name) {
        auto table = Table(name);
        table->Open();
        table->SetIndexName("");
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (Integer i = 0; i < table->FieldCount(); ++i) {
                Byte buffer[64] = {};
                if (!table->Cursor()->GetFieldData(i, buffer, table->ActiveRecordData())) {
                    row += "null|";
                    continue;
                }
                const TMRVFieldDef *def = table->Cursor()->TableFieldDefs.GetFieldDef(
                    table->Cursor()->FieldDefs.GetFieldDef(i)->TableFieldNo);
                for (Integer b = 0; b < def->MemorySize && b < 64; ++b) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x", buffer[b]);
                    row += hex;
                }
                row += "|";
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// Each old value reads, and every maintenance path carries its stored bytes as they are: a copy, a
// restructure that keeps the field's kind, compaction, password and settings changes, the repair.
TEST_F(StoredValuesTest, OldValuesPassThroughEveryMaintenancePathAsTheyAre) {
    MakeOldTable();
    std::vector<std::string> original = StoredBytes("regi");
    ASSERT_EQ(original.size(), std::size(OldValues) + 1);
    {
        auto table = Table("regi");
        table->Open();
        ASSERT_TRUE(table->Locate("id", Variant(8), {}));
        EXPECT_EQ(table->FieldByName("f_time")->AsString(), "0:00:00"); // it reads
        ASSERT_TRUE(table->Locate("id", Variant(10), {}));
        EXPECT_EQ(table->FieldByName("f_varbytes")->AsString().substr(0, 3), "ABC");
    }

    auto table = Table("regi");
    table->CopyTable("masolat");
    EXPECT_EQ(StoredBytes("masolat"), original) << "CopyTable";
    Run("DROP TABLE masolat");

    AnsiString log;
    table->Open();
    table->Close();
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(StoredBytes("regi"), original) << "RestructureTable";
    // A restructure of another field (the last) keeps the old values of the fields it does not change.
    const auto withoutText = [](std::vector<std::string> rows) {
        for (std::string &row : rows)
            row.erase(row.rfind('|', row.size() - 2));
        return rows;
    };
    table->Open();
    table->Close();
    table->RestructureFieldDefs.Find("f_text")->Size = 20;
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(withoutText(StoredBytes("regi")), withoutText(original)) << "RestructureTable of f_text";
    original = StoredBytes("regi");

    Db->Close();
    ASSERT_TRUE(Db->CompactDatabase());
    Db->Open();
    EXPECT_EQ(StoredBytes("regi"), original) << "CompactDatabase";
    Db->Close();
    EXPECT_EQ(Db->ChangePassword("titkos", craBlowfish), "");
    Db->Open();
    EXPECT_EQ(StoredBytes("regi"), original) << "ChangePassword";
    Db->Close();
    Db->SetPassword("titkos");
    ASSERT_TRUE(Db->ChangeDatabaseSettings(log, false, "titkos", craBlowfish, 8192, 4, 50)) << log;
    Db->Open();
    EXPECT_EQ(StoredBytes("regi"), original) << "ChangeDatabaseSettings";
    Db->Close();
    Db->SetPassword("titkos");
    EXPECT_EQ(Db->RepairDatabase(), "");
    Db->SetPassword("titkos");
    Db->Open();
    EXPECT_EQ(StoredBytes("regi"), original) << "RepairDatabase keeps the values, not null";
}

// The same in a multi-user file: a copy and a restructure carry the old values as they are.
TEST_F(StoredValuesTest, OldValuesPassThroughACopyAndARestructureOfAMultiUserFile) {
    Db->Close();
    Db->MultiUser = true;
    Db->Open();
    MakeOldTable();
    const std::vector<std::string> original = StoredBytes("regi");
    auto table = Table("regi");
    table->CopyTable("masolat");
    EXPECT_EQ(StoredBytes("masolat"), original) << "CopyTable";
    AnsiString log;
    table->Open();
    table->Close();
    ASSERT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(StoredBytes("regi"), original) << "RestructureTable";
}

// A value that changes kind is checked: NaN does not become a SINGLE, a date of day 0 does not become
// a DATETIME; the restructure is refused whole with the record and field named.
TEST_F(StoredValuesTest, AnOldValueThatChangesKindIsRefusedWithItsRecord) {
    MakeOldTable();
    const std::vector<std::string> original = StoredBytes("regi");
    const std::tuple<const char *, TMRVAdvancedFieldType, const char *> cases[] = {
        {"f_double", aftSingle, "Record #2, field 'f_double'"},
        {"f_date", aftDateTime, "Record #7, field 'f_date'"},
    };
    for (const auto &[column, kind, named] : cases) {
        auto table = Table("regi");
        table->Open();
        table->Close();
        table->RestructureFieldDefs.Find(column)->FieldType = kind;
        AnsiString log;
        EXPECT_NE(ErrorTextOf([&] { table->RestructureTable(log); }), "") << column;
        EXPECT_NE(log.find(named), AnsiString::npos) << log;
        EXPECT_EQ(StoredBytes("regi"), original) << column;
    }
}

// The script of a table holding an old value could not store it again: the export refuses before it
// writes anything (no DROP TABLE, an earlier file left as it was), naming the record and field. The
// table's other values still make a script that reads back.
TEST_F(StoredValuesTest, TheScriptExportRefusesAnOldValueBeforeItWritesAnything) {
    MakeOldTable();
    auto table = Table("regi");
    table->ExportToSqlOptions.Data = true;
    EXPECT_EQ(ErrorCodeOf([&] { table->ExportToSQL(); }), 30560);
    const AnsiString message = ErrorTextOf([&] { table->ExportToSQL(); });
    EXPECT_NE(message.find("record #2, field 'f_double'"), AnsiString::npos) << message;
    const std::string file = (Dir / "regi.sql").string();
    std::ofstream(file) << "earlier";
    EXPECT_EQ(ErrorCodeOf([&] { table->ExportToSQL(AnsiString(file)); }), 30560);
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "earlier");

    // Each old value alone is refused; without them the script reads back.
    for (std::size_t k = 0; k < std::size(OldValues); ++k) {
        const AnsiString message = ErrorTextOf([&] { table->ExportToSQL(); });
        EXPECT_NE(message.find(AnsiString("field '") + OldValues[k].Column + "'"), AnsiString::npos)
            << k << ": " << message;
        Run("DELETE FROM regi WHERE id = " + std::to_string(k + 1));
    }
    const TRows rows = Rows("regi");
    Run(table->ExportToSQL());
    EXPECT_EQ(Rows("regi"), rows);
}

} // namespace

namespace {

class WriteChecksTest : public StoredValuesTest {
protected:
    void AddParam(const char *name, const std::function<void(TMRVSQLParam &)> &set) {
        TMRVSQLParam &p = Processor.Params.AddCreated();
        p.Name = name;
        set(p);
    }
    // The text of what the statement raises.
    AnsiString Refusal(const AnsiString &text) {
        return ErrorTextOf([&] { Run(text); });
    }
};

// CURRENCY holds a 64-bit count of ten-thousandths: an amount beyond it (or whose double lies just
// past it) is refused at every write, so that no copy, compaction or password change finds it later.
TEST_F(WriteChecksTest, CurrencyIsCheckedAgainstItsExactRangeAtEveryWrite) {
    Run("CREATE TABLE penz (id INTEGER, c CURRENCY)");
    Run("CREATE TABLE forras (id INTEGER, c FLOAT)");
    Run("INSERT INTO forras VALUES (1, 1e20), (2, 922337203685477.5807), (3, -922337203685477.5), (4, 12.5)");
    const AnsiString range = "The allowed range is -922337203685477,5808 to 922337203685477,5807";
    auto table = Table("penz");
    table->Open();
    table->Append();
    for (double amount : {1e20, 922337203685477.5807, -1e19}) {
        const AnsiString message = ErrorTextOf([&] { table->FieldByName("c")->SetAsFloat(amount); });
        EXPECT_NE(message.find("is not a valid value for field 'c'. " + range), AnsiString::npos) << message;
    }
    table->FieldByName("c")->SetAsFloat(922337203685477.5);
    table->Cancel();
    table->Close();

    AddParam("big", [](TMRVSQLParam &p) { p.SetDataAsDouble(1e20); });
    for (const char *text : {"INSERT INTO penz VALUES (1, 1e20)", "INSERT INTO penz VALUES (1, :big)",
                             "INSERT INTO penz VALUES (1, 922337203685477.5807)",
                             "INSERT INTO penz SELECT id, c FROM forras WHERE id = 1"})
        EXPECT_NE(Refusal(text).find(range), AnsiString::npos) << text;
    EXPECT_TRUE(Rows("penz").empty());

    auto source = Table("forras");
    source->Open();
    table->Open();
    table->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(table->BatchMoveFailedCount(), 2);
    EXPECT_NE(table->BatchMoveLog().find("Record #1 was not moved"), AnsiString::npos)
        << table->BatchMoveLog();
    EXPECT_NE(table->BatchMoveLog().find("Record #2 was not moved"), AnsiString::npos)
        << table->BatchMoveLog();
    table->Close();
    table->Open();
    ASSERT_EQ(table->RecordCount(), 2);
    ASSERT_TRUE(table->Locate("id", Variant(3), {}));
    EXPECT_EQ(table->FieldByName("c")->AsFloat(), -922337203685477.5);
}

// An AUTOINCTOLVANOR field reads and writes its whole unsigned 32-bit range, through the field and SQL,
// and the file compacts with such values.
TEST_F(WriteChecksTest, AutoincTolvanorTakesItsWholeUnsignedRange) {
    Run("CREATE TABLE szamlalo (id INTEGER, n AUTOINCTOLVANOR)");
    Run("INSERT INTO szamlalo VALUES (1, 2147483648)");
    auto table = Table("szamlalo");
    table->Open();
    table->Append();
    table->FieldByName("id")->SetAsInteger(2);
    table->FieldByName("n")->SetAsLargeInt(4294967295LL);
    table->Post();
    table->Append();
    table->FieldByName("id")->SetAsInteger(3);
    EXPECT_NE(ErrorTextOf([&] {
                  table->FieldByName("n")->SetAsLargeInt(4294967296LL);
              }).find("The allowed range is 0 to 4294967295"),
              AnsiString::npos);
    table->Cancel();
    table->Close();
    Db->Close();
    ASSERT_TRUE(Db->CompactDatabase());
    Db->Open();
    EXPECT_EQ(Sorted(Rows("szamlalo")), Sorted({{"1", "2147483648"}, {"2", "4294967295"}}));
}

// A LOGICAL value is no date: a restructure into DATE, TIME or DATETIME refuses false as well as true.
TEST_F(WriteChecksTest, LogicalIntoADateKindIsRefusedByARestructure) {
    for (TMRVAdvancedFieldType kind : {aftDate, aftTime, aftDateTime}) {
        Run("CREATE TABLE logikai (id INTEGER, l LOGICAL)");
        Run("INSERT INTO logikai VALUES (1, False)");
        auto table = Table("logikai");
        table->Open();
        table->Close();
        table->RestructureFieldDefs.Find("l")->FieldType = kind;
        AnsiString log;
        EXPECT_NE(ErrorTextOf([&] { table->RestructureTable(log); }), "") << AftToStr(kind);
        EXPECT_NE(log.find("Record #1, field 'l'"), AnsiString::npos) << log;
        EXPECT_EQ(Rows("logikai"), (TRows{{"1", "False"}}));
        Run("DROP TABLE logikai");
    }
}

// A date turned into a time of day is its midnight: ToDate of a time of 00:00:00 (which gives a date)
// stores 00:00:00 exactly into a TIME column.
TEST_F(WriteChecksTest, ADateIntoATimeIsItsMidnight) {
    Run("CREATE TABLE m3 (t TIME)");
    Run("INSERT INTO m3 VALUES (ToDate('00:00:00', 'HH24:NN:SS'))");
    Run("INSERT INTO m3 VALUES (ToDate('00:00:01', 'HH24:NN:SS'))");
    Run("INSERT INTO m3 VALUES (CAST(CAST('2024-02-29' AS DATE) AS TIME))");
    auto table = Table("m3");
    table->Open();
    std::vector<Integer> ms;
    for (table->First(); !table->Eof(); table->Next()) {
        Integer value = -1;
        table->Cursor()->GetFieldData(0, &value, table->ActiveRecordData());
        ms.push_back(value);
    }
    EXPECT_EQ(ms, (std::vector<Integer>{0, 1000, 0}));
}

// A text or byte string longer than its column is refused with the column's name by every SQL write
// and by a batch move (which logs it and goes on); blanks at the end may go. The field's own
// SetAsString still cuts.
TEST_F(WriteChecksTest, TextsLongerThanTheColumnAreRefusedWithItsName) {
    Run("CREATE TABLE rovid (id INTEGER, s VARCHAR(3), w WIDESTRING(3), b BYTES(2))");
    Run("CREATE TABLE hosszu (id INTEGER, s VARCHAR(10))");
    Run("INSERT INTO rovid VALUES (1, 'abc', 'xyz', MIMETOBIN('AQI='))");
    Run("INSERT INTO hosszu VALUES (2, 'ab'), (3, 'abcdef'), (4, 'de  ')");
    AddParam("p", [](TMRVSQLParam &p) { p.SetDataAsString("abcd"); });
    const std::pair<const char *, const char *> refused[] = {
        {"INSERT INTO rovid (id, s) VALUES (9, 'abcd')", "field 's' of 3 characters"},
        {"INSERT INTO rovid (id, s) VALUES (9, :p)", "field 's' of 3 characters"},
        {"INSERT INTO rovid (id, w) VALUES (9, 'abcd')", "field 'w' of 3 characters"},
        {"INSERT INTO rovid (id, b) VALUES (9, MIMETOBIN('AQID'))", "field 'b' of 2 bytes"},
        {"UPDATE rovid SET s = s || 'xy'", "field 's' of 3 characters"},
        {"INSERT INTO rovid (id, s) SELECT id, s FROM hosszu", "field 's' of 3 characters"},
    };
    for (const auto &[text, message] : refused)
        EXPECT_NE(Refusal(text).find(message), AnsiString::npos) << text << ": " << Refusal(text);
    EXPECT_EQ(Rows("rovid"), (TRows{{"1", "abc", "xyz", "\1\2"}}));
    Run("INSERT INTO rovid (id, s) VALUES (5, 'de   ')"); // blanks at the end may go

    auto table = Table("rovid");
    auto source = Table("hosszu");
    source->Open();
    table->Open();
    table->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(table->BatchMoveFailedCount(), 1);
    EXPECT_NE(table->BatchMoveLog().find("Record #2 was not moved due to error: The value does not fit into "
                                         "field 's' of 3 characters"),
              AnsiString::npos)
        << table->BatchMoveLog();
    table->Append();
    table->FieldByName("s")->SetAsString("hosszú"); // the field's own write keeps its cut
    EXPECT_EQ(table->FieldByName("s")->AsString(), "hos");
    table->Cancel();
    table->Close();
    EXPECT_EQ(Sorted(Rows("rovid")), Sorted({{"1", "abc", "xyz", "\1\2"},
                                             {"5", "de ", N(), N()},
                                             {"2", "ab", N(), N()},
                                             {"4", "de ", N(), N()}}));
}

// A batch move of a LOGICAL column into BYTE, WORD and TOLVANOR gives 1 and 0, also as the key it
// searches by; a value the destination refuses is logged and the move goes on.
TEST_F(WriteChecksTest, BatchMoveGivesLogicalAsNumbersAndLogsWhatItRefuses) {
    Run("CREATE TABLE jelzo (b LOGICAL, w LOGICAL, t LOGICAL)");
    Run("INSERT INTO jelzo VALUES (True, False, True), (False, True, False)");
    Run("CREATE TABLE szam (b BYTE, w WORD, t TOLVANOR)");
    auto source = Table("jelzo");
    auto target = Table("szam");
    source->Open();
    target->Open();
    target->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(target->BatchMoveFailedCount(), 0) << target->BatchMoveLog();
    target->Close();
    EXPECT_EQ(Sorted(Rows("szam")), Sorted({{"1", "0", "1"}, {"0", "1", "0"}}));

    Run("CREATE TABLE kicsi (id INTEGER, b BYTE, PRIMARY KEY (id))");
    Run("CREATE TABLE nagy (id INTEGER, b INTEGER)");
    Run("INSERT INTO nagy VALUES (1, 5), (2, 300), (3, 7), (4, -1)");
    auto small = Table("kicsi");
    auto large = Table("nagy");
    large->Open();
    small->Open();
    small->BatchMove(large.get(), bmtAppend);
    EXPECT_EQ(small->BatchMoveFailedCount(), 2);
    EXPECT_NE(small->BatchMoveLog().find("Record #2 was not moved due to error: 300 is not a valid value for "
                                         "field 'b'"),
              AnsiString::npos)
        << small->BatchMoveLog();
    EXPECT_NE(small->BatchMoveLog().find("Record #4 was not moved"), AnsiString::npos)
        << small->BatchMoveLog();
    small->Close();
    EXPECT_EQ(Sorted(Rows("kicsi")), Sorted({{"1", "5"}, {"3", "7"}}));
}

// Legal values are taken: a date-time text with a fraction of a second, as a time's text is, and the
// largest SINGLE written as 3.4028235E38, which rounds to it.
TEST_F(WriteChecksTest, LegalValuesAreTaken) {
    Run("CREATE TABLE jo (d DATETIME, t TIME, s SINGLE)");
    Run("INSERT INTO jo VALUES ('2024-02-29 12:34:56.789', '12:34:56.789', 3.4028235E38)");
    Run("INSERT INTO jo VALUES ('2024-02-29 12:34:56.7', NULL, -3.4028235E38)");
    auto table = Table("jo");
    table->Open();
    EXPECT_EQ(table->FieldByName("d")->AsDateTime(), EncodeDateTime(2024, 2, 29, 12, 34, 56, 789));
    EXPECT_EQ(table->FieldByName("t")->AsDateTime(), EncodeTime(12, 34, 56, 789));
    EXPECT_EQ(table->FieldByName("s")->AsFloat(), static_cast<double>(FLT_MAX));
    table->Next();
    EXPECT_EQ(table->FieldByName("d")->AsDateTime(), EncodeDateTime(2024, 2, 29, 12, 34, 56, 700));
    EXPECT_EQ(table->FieldByName("s")->AsFloat(), -static_cast<double>(FLT_MAX));
    table->Append();
    table->FieldByName("s")->SetAsFloat(3.4028235E38);
    EXPECT_EQ(table->FieldByName("s")->AsFloat(), static_cast<double>(FLT_MAX));
    EXPECT_NE(ErrorTextOf([&] { table->FieldByName("s")->SetAsFloat(3.4028236E38); }), "");
    table->Cancel();
}

// A search bound beyond a BYTE, SHORTINT or TOLVANOR key field answers as a search does: FindKey
// finds nothing, FindNearest stands where such a key would be, SetRange gives the range's rows.
TEST_F(WriteChecksTest, SearchesWithABoundBeyondTheKeyFieldAnswer) {
    struct TCase {
        const char *Type;
        double Below, Low, High, Above;
    };
    const TCase cases[] = {
        {"BYTE", -1, 0, 255, 256},
        {"SHORTINT", -129, -128, 127, 128},
        {"TOLVANOR", -1, 0, 4294967295.0, 4294967296.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Type);
        Run(AnsiString("CREATE TABLE kulcs (k ") + c.Type + ", PRIMARY KEY (k))");
        auto number = [](double v) { return std::to_string(static_cast<long long>(v)); };
        Run("INSERT INTO kulcs VALUES (" + number(c.Low) + "), (" + number(c.High) + "), (" +
            number(c.Low + 1) + ")");
        auto table = Table("kulcs");
        table->Open();
        table->SetIndexFieldNames("k");
        auto key = [&] { return table->FieldByName("k")->AsFloat(); };
        auto rows = [&] {
            std::vector<double> keys;
            for (table->First(); !table->Eof(); table->Next())
                keys.push_back(key());
            return keys;
        };
        EXPECT_FALSE(table->FindKey({Variant(c.Above)}));
        EXPECT_FALSE(table->FindKey({Variant(c.Below)}));
        EXPECT_TRUE(table->FindKey({Variant(c.High)}));
        table->FindNearest({Variant(c.Below)});
        EXPECT_EQ(key(), c.Low);
        table->FindNearest({Variant(c.Above)});
        EXPECT_EQ(key(), c.High); // beyond the last key: the last record
        table->SetRange({Variant(c.Below)}, {Variant(c.Above)});
        EXPECT_EQ(rows(), (std::vector<double>{c.Low, c.Low + 1, c.High}));
        table->SetRange({Variant(c.Low + 1)}, {Variant(c.Above)});
        EXPECT_EQ(rows(), (std::vector<double>{c.Low + 1, c.High}));
        table->SetRange({Variant(c.Above)}, {Variant(c.Above)});
        EXPECT_EQ(rows(), std::vector<double>{});
        table->SetRange({Variant(c.Below)}, {Variant(c.Below)});
        EXPECT_EQ(rows(), std::vector<double>{});
        table->CancelRange();
        table->Close();
        Run("DROP TABLE kulcs");
    }
}

} // namespace

namespace {

// An old date or time that changes kind is refused with its record: a text would show another date
// ('0000.00.00.') or time ('0:00:00'). A batch move into the same kinds keeps it as it is stored.
TEST_F(StoredValuesTest, OldDatesAndTimesKeepTheirValueOrAreRefusedWithTheirRecord) {
    MakeOldTable();
    const std::vector<std::string> original = StoredBytes("regi");
    const std::tuple<const char *, TMRVAdvancedFieldType, const char *> cases[] = {
        {"f_date", aftString, "Record #7, field 'f_date'"},
        {"f_time", aftString, "Record #9, field 'f_time'"},
        {"f_datetime", aftString, "Record #10, field 'f_datetime'"},
    };
    for (const auto &[column, kind, named] : cases) {
        SCOPED_TRACE(column);
        auto table = Table("regi");
        table->Open();
        table->Close();
        table->RestructureFieldDefs.Find(column)->FieldType = kind;
        table->RestructureFieldDefs.Find(column)->Size = kind == aftString ? 30 : 0;
        AnsiString log;
        EXPECT_NE(ErrorTextOf([&] { table->RestructureTable(log); }), "");
        EXPECT_NE(log.find(named), AnsiString::npos) << log;
        EXPECT_EQ(StoredBytes("regi"), original);
    }

    // A batch move keeps every old value as it is stored where the field keeps its kind: into a table
    // of the same kinds, and the dates and times of a copy (whose FLOAT, SINGLE and EXTENDED columns all
    // become FLOAT, refusing the SINGLE infinity and the EXTENDED NaN).
    auto source = Table("regi");
    source->Open();
    Run(AnsiString(CreateOld).replace(13, 4, "masolat"));
    auto target = Table("masolat");
    target->Open();
    target->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(target->BatchMoveFailedCount(), 0) << target->BatchMoveLog();
    target->Close();
    EXPECT_EQ(StoredBytes("masolat"), original);
    const auto dates = [](const std::vector<std::string> &rows) {
        std::vector<std::string> columns;
        for (const std::string &row : rows) {
            std::size_t at = 0;
            for (int k = 0; k < 5; ++k)
                at = row.find('|', at) + 1;
            std::size_t end = at;
            for (int k = 0; k < 3; ++k)
                end = row.find('|', end) + 1;
            columns.push_back(row.substr(0, row.find('|')) + ":" + row.substr(at, end - at));
        }
        return columns;
    };
    target->BatchMove(source.get(), bmtCopy);
    EXPECT_EQ(target->BatchMoveFailedCount(), 2) << target->BatchMoveLog();
    target->Close();
    std::vector<std::string> kept = dates(original);
    kept.erase(kept.begin() + 3, kept.begin() + 5);
    EXPECT_EQ(dates(StoredBytes("masolat")), kept);

    // Into other kinds, the old dates and times are refused and logged with their record.
    Run("CREATE TABLE szoveg (id INTEGER, f_date VARCHAR(30), f_time DATETIME, f_datetime VARCHAR(30))");
    auto text = Table("szoveg");
    text->Open();
    text->BatchMove(source.get(), bmtAppend);
    EXPECT_EQ(text->BatchMoveFailedCount(), 4) << text->BatchMoveLog();
    for (const char *record : {"Record #7 ", "Record #8 ", "Record #9 ", "Record #10 "})
        EXPECT_NE(text->BatchMoveLog().find(record), AnsiString::npos) << text->BatchMoveLog();
    EXPECT_EQ(text->RecordCount(), 7);
}

// A TIME is no logical value: 00:00:00 is refused as every other time is.
TEST_F(StoredValuesTest, ATimeIntoALogicalIsRefused) {
    Run("CREATE TABLE ido (id INTEGER, t TIME)");
    Run("INSERT INTO ido VALUES (1, '00:00:00')");
    auto table = Table("ido");
    table->Open();
    table->Close();
    table->RestructureFieldDefs.Find("t")->FieldType = aftBoolean;
    AnsiString log;
    EXPECT_NE(ErrorTextOf([&] { table->RestructureTable(log); }), "");
    EXPECT_NE(log.find("Record #1, field 't'"), AnsiString::npos) << log;
    EXPECT_EQ(Rows("ido"), (TRows{{"1", "0:00:00"}}));
}

// The bounds a restructure gives a field are named after the table, not after the table being built:
// in the refusal of a restructure and in later refusals.
TEST_F(StoredValuesTest, ARestructuresBoundsAreNamedAfterTheTable) {
    Run("CREATE TABLE hatar (id INTEGER, x INTEGER)");
    Run("INSERT INTO hatar VALUES (1, 1), (2, 10)");
    auto restructure = [&](Integer low) {
        auto table = Table("hatar");
        table->Open();
        table->Close();
        auto bound = std::make_unique<TMRVVariant>();
        bound->SetDataAsSignedInt32(low);
        table->RestructureFieldDefs.Find("x")->MinValue = std::move(bound);
        AnsiString log;
        AnsiString error = ErrorTextOf([&] { table->RestructureTable(log); });
        return error + log;
    };
    const AnsiString refused = restructure(5);
    EXPECT_NE(refused.find("Constraint '$C_Check$hatar$x' violated"), AnsiString::npos) << refused;
    EXPECT_EQ(refused.find("RESTRUCTURING"), AnsiString::npos) << refused;
    EXPECT_EQ(restructure(0), "");
    const AnsiString later = ErrorTextOf([&] { Run("INSERT INTO hatar VALUES (3, -1)"); });
    EXPECT_NE(later.find("Constraint '$C_Check$hatar$x' violated"), AnsiString::npos) << later;
}

} // namespace
