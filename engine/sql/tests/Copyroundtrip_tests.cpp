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
            f("f_shortint")->SetAsInteger(extreme ? -128 : id);
            f("f_smallint")->SetAsInteger(extreme ? -32768 : id % 3);
            f("f_largeint")->SetAsLargeInt(extreme ? INT64_MIN + 1 : Int64(id) * 1000000007LL);
            f("f_byte")->SetAsInteger(extreme ? 255 : id);
            f("f_word")->SetAsInteger(extreme ? 65535 : id * 100);
            f("f_tolvanor")->SetAsLargeInt(extreme ? 4294967295LL : id);
            f("f_autoinc")->SetAsInteger(100 + id);
            f("f_single")->SetAsFloat(extreme ? -1.5 : id / 4.0);
            f("f_double")->SetAsFloat(extreme ? 0.1 + 0.2 : id / 3.0);
            f("f_extended")->SetAsFloat(extreme ? -2.5e300 : id * 1.25);
            f("f_boolean")->SetAsBoolean(id % 2 == 0);
            f("f_currency")->SetAsFloat(extreme ? std::nextafter(6.1725, 0.0) : id * 1.1 + 0.0001);
            f("f_date")->SetAsDateTime(EncodeDate(2014, 1, static_cast<Word>(id)));
            f("f_time")->SetAsDateTime(EncodeTime(13, 45, static_cast<Word>(id), static_cast<Word>(id * 37)));
            f("f_datetime")
                ->SetAsDateTime(EncodeDateTime(2013, 12, 31, 23, 59, static_cast<Word>(id),
                                               static_cast<Word>(extreme ? 999 : id * 71)));
            f("f_bytes")->SetAsString(AnsiString{'\1', '\0', char(id), '\0', '\0', '\xFF'});
            f("f_varbytes")->SetAsString(AnsiString{'\0', char(id), '\2'});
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

} // namespace
