// A restructure between every two field kinds: a value either arrives exactly (and changing the
// kind back gives the value it started as) or the restructure is refused and the table keeps its
// kind and its value.

#include "Componentstestutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Cp1250.h"
#include "Datetime.h"

namespace {

struct TKindRow {
    const char *Name;
    TMRVAdvancedFieldType Type;
};

// Every kind a field can be changed to or from (one autoincrement kind stands for them all).
const TKindRow Kinds[] = {
    {"CHAR", aftChar},         {"VARCHAR", aftString},
    {"WIDECHAR", aftWideChar}, {"WIDESTRING", aftWideString},
    {"SHORTINT", aftShortint}, {"SMALLINT", aftSmallint},
    {"INTEGER", aftInteger},   {"LARGEINT", aftLargeint},
    {"BYTE", aftByte},         {"WORD", aftWord},
    {"TOLVANOR", aftTolvanor}, {"AUTOINC", aftAutoInc},
    {"SINGLE", aftSingle},     {"FLOAT", aftDouble},
    {"EXTENDED", aftExtended}, {"LOGICAL", aftBoolean},
    {"CURRENCY", aftCurrency}, {"DATE", aftDate},
    {"TIME", aftTime},         {"DATETIME", aftDateTime},
    {"BYTES", aftBytes},       {"VARBYTES", aftVarBytes},
    {"BLOB", aftBlob},         {"GRAPHIC", aftGraphic},
    {"MEMO", aftMemo},         {"FORMATTEDMEMO", aftFormattedMemo},
    {"WIDEMEMO", aftWideMemo}, {"GUID", aftGuid},
};
constexpr std::size_t KindCount = std::size(Kinds);
constexpr Integer TextSize = 40;

std::string Bits(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The stored value exactly: numbers and dates as their bits, texts without blanks at the end.
std::string Stored(TField *field) {
    if (field->IsNull())
        return "<null>";
    if (auto *blob = dynamic_cast<TBlobField *>(field)) {
        std::vector<Byte> bytes = blob->GetBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    switch (field->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Bits(field->AsFloat());
    case ftWideString: {
        WideString text = field->AsWideString();
        while (!text.empty() && text.back() == u' ')
            text.pop_back();
        return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    }
    default: {
        std::string text = field->AsString();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    }
}

void SetBytes(TField *field, const std::string &bytes) {
    if (auto *blob = dynamic_cast<TBlobField *>(field))
        blob->SetBytes(reinterpret_cast<const Byte *>(bytes.data()), bytes.size());
    else
        field->SetAsString(bytes);
}

std::string Utf16(const WideString &text) {
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A text without the blanks or zero bytes that fill a fixed-length field.
template <class T> T WithoutFilling(T text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool IsTextOrMemoKind(TMRVAdvancedFieldType kind) {
    return kind == aftChar || kind == aftString || kind == aftWideChar || kind == aftWideString ||
           kind == aftMemo || kind == aftFormattedMemo || kind == aftWideMemo;
}

// Byte strings and BLOBs hold bytes, not characters.
bool IsByteKind(TMRVAdvancedFieldType kind) {
    return kind == aftBytes || kind == aftVarBytes || kind == aftBlob || kind == aftGraphic;
}

// One source value and, per destination kind in the order of Kinds, what a restructure does with
// it: 'k' keeps it exactly (changing the kind back gives it again), 'o' keeps it one way (the new
// field shows the same text; byte strings fill up with zero bytes), 'p' keeps the nearest value of
// a SINGLE, 'r' refuses; '-' marks the source's own kind.
struct TCase {
    TMRVAdvancedFieldType Source;
    const char *Value; // shown in messages
    std::function<void(TField *)> Set;
    const char *Outcomes;
};

std::vector<TCase> Cases() {
    auto text = [](const char *value) { return [=](TField *f) { f->SetAsString(value); }; };
    auto wide = [](std::u16string_view value) {
        return [text = WideString(value)](TField *f) { f->SetAsWideString(text); };
    };
    auto integer = [](Int64 value) { return [=](TField *f) { f->SetAsLargeInt(value); }; };
    auto real = [](double value) { return [=](TField *f) { f->SetAsFloat(value); }; };
    auto moment = [](TDateTime value) { return [=](TField *f) { f->SetAsDateTime(value); }; };
    auto bytes = [](std::string value) { return [=](TField *f) { SetBytes(f, value); }; };
    const std::string binary("\x01\x00\xFF", 3);
    // The outcome columns follow Kinds: 4 texts, 8 integers, 3 floats, LOGICAL, CURRENCY, 3 dates and
    // times, 2 byte strings, 5 BLOBs, GUID.
    return {
        {aftChar, "12", text("12"), "-kkkkkkkkkkkkkkrkrrrookkkkkr"},
        {aftChar, "-2,75", text("-2,75"), "-kkkrrrrrrrrkkkrkrrrookkkkkr"},
        {aftString, "12", text("12"), "k-kkkkkkkkkkkkkrkrrrookkkkkr"},
        {aftString, "Tűz", text("T\xFBz"), "k-kkrrrrrrrrrrrrrrrrookkkkkr"},
        {aftWideChar, "12", wide(u"12"), "kk-kkkkkkkkkkkkrkrrrookkkkkr"},
        {aftWideString, "12", wide(u"12"), "kkk-kkkkkkkkkkkrkrrrookkkkkr"},
        {aftWideString, "ő∑", wide(u"\u0151\u2211"), "rrk-rrrrrrrrrrrrrrrrrrkkrrkr"},
        {aftShortint, "-1", integer(-1), "kkkk-kkkrrrkkkkrkkrkooookkor"},
        {aftSmallint, "300", integer(300), "kkkkr-kkrkkkkkkrkkrkooookkor"},
        {aftInteger, "12", integer(12), "kkkkkk-kkkkkkkkrkkrkooookkor"},
        {aftInteger, "-70000", integer(-70000), "kkkkrr-krrrkkkkrkkrkooookkor"},
        {aftLargeint, "5000000000", integer(5000000000LL), "oooorrr-rrrrooororrrrrrrooor"},
        {aftByte, "200", integer(200), "kkkkrkkk-kkkkkkrkkrkooookkor"},
        {aftWord, "65535", integer(65535), "kkkkrrkkr-kkkkkrkkrkooookkor"},
        {aftTolvanor, "4294967295", integer(4294967295LL), "oooorrrkrr-rroororrrrrrrooor"},
        {aftAutoInc, "12", integer(12), "kkkkkkkkkkk-kkkrkkrkooookkor"},
        {aftSingle, "-2.75", real(-2.75), "kkkkrrrrrrrr-kkrkrrkooookkor"},
        {aftDouble, "12", real(12), "kkkkkkkkkkkkk-krkkrkooookkor"},
        {aftDouble, "-2.75", real(-2.75), "kkkkrrrrrrrrk-krkrrkooookkor"},
        {aftDouble, "1e300", real(1e300), "oooorrrrrrrrr-krrrrrooooooor"},
        {aftDouble, "0.1", real(0.1), "oooorrrrrrrrp-krkrkkooooooor"},
        {aftExtended, "3e9", real(3e9), "kkkkrrrrrrrrkk-rkrrrooookkor"},
        {aftBoolean, "True", [](TField *f) { f->SetAsBoolean(true); }, "kkkkkkkkkkkkkkk-krrrooooooor"},
        {aftCurrency, "-2.75", real(-2.75), "kkkkrrrrrrrrkkkr-rrkooookkor"},
        {aftDate, "2014-01-05", moment(EncodeDate(2014, 1, 5)), "kkkkrrkrrkrkkkkrk-rkooooooor"},
        {aftTime, "23:59:59", moment(EncodeTime(23, 59, 59, 0)), "kkkkrrrrrrrrrkkror-krrrrooor"},
        {aftDateTime, "2014-01-05 12:34", moment(EncodeDateTime(2014, 1, 5, 12, 34, 0, 0)),
         "kkkkrrrrrrrrrkkrorr-ooooooor"},
        {aftDateTime, "2014-01-05", moment(EncodeDate(2014, 1, 5)), "kkkkrrkrrkrkkkkrkkr-ooooooor"},
        {aftBytes, "01 00 FF", bytes(binary), "rrrrrrrrrrrrrrrrrrrr-rkkkkkr"},
        {aftVarBytes, "12", bytes("12"), "rrrrrrrrrrrrrrrrrrrro-kkkkkr"},
        {aftBlob, "01 00 FF", bytes(binary), "rrrrrrrrrrrrrrrrrrrrok-kkkkr"},
        {aftBlob, "12", bytes("12"), "kkkkrrrrrrrrrrrrrrrrok-kkkkr"},
        {aftGraphic, "01 00 FF", bytes(binary), "rrrrrrrrrrrrrrrrrrrrokk-kkkr"},
        {aftMemo, "12", bytes("12"), "kkkkkkkrkkrkkkkrkrrrokkk-kkr"},
        {aftMemo, "őűáé12", bytes("őűáé12"_a), "kkkkrrrrrrrrrrrrrrrrokkk-kkr"},
        {aftFormattedMemo, "Tűz", bytes("T\xFBz"), "kkkkrrrrrrrrrrrrrrrrokkkk-kr"},
        {aftWideMemo, "12", bytes(Utf16(u"12")), "kkkkkkkrkkrkkkkrkrrrokkkkk-r"},
        {aftWideMemo, "ő∑", wide(u"\u0151\u2211"), "rrkkrrrrrrrrrrrrrrrrokkkrr-r"},
        {aftString, "0,1", text("0,1"), "k-kkrrrrrrrrpkkrkrrrookkkkkr"},
        {aftString, "12,34", text("12,34"), "k-kkrrrrrrrrpkkrkrrrookkkkkr"},
        {aftMemo, "True", bytes("True"), "kkkkrrrrrrrrrrrkrrrrokkk-kkr"},
        {aftMemo, "2014.01.05.", bytes("2014.01.05."), "kkkkrrrrrrrrrrrrrkrkokkk-kkr"},
        {aftWideMemo, "True", wide(u"True"), "kkkkrrrrrrrrrrrkrrrrokkkkk-r"},
        {aftBlob, "26 UTF-16 characters", bytes(Utf16(u"Kovács Ödön és ∑ Tűz 12345")),
         "rrkkrrrrrrrrrrrrrrrrrr-kkkkr"},
        {aftGuid, "{6F9619FF-...}", text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
         "kkkkrrrrrrrrrrrrrrrrookkkkk-"},
    };
}

class RestructureMatrixTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        Db->Open();
    }

    // A table "m" of one column per destination kind, each of the source kind and holding the value.
    std::unique_ptr<TMRVTable> MakeSourceTable(const TCase &c) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("orders_db");
        table->SetTableName("m");
        for (std::size_t i = 0; i < KindCount; ++i)
            table->AdvFieldDefs.Add("c" + std::to_string(i), c.Source,
                                    IsSizebleFieldType(c.Source) ? TextSize : 0);
        table->CreateTable();
        table->Open();
        table->Append();
        for (std::size_t i = 0; i < KindCount; ++i)
            c.Set(table->FieldByName("c" + std::to_string(i)));
        table->Post();
        table->Close();
        return table;
    }

    static void ChangeKind(TMRVTable &table, std::size_t column, TMRVAdvancedFieldType type) {
        TMRVAdvFieldDef *def = table.RestructureFieldDefs.Find("c" + std::to_string(column));
        def->FieldType = type;
        def->Size = IsSizebleFieldType(type) ? TextSize : 0;
    }

    static std::vector<std::string> Values(TMRVTable &table) {
        std::vector<std::string> values;
        table.Open();
        table.First();
        for (std::size_t i = 0; i < KindCount; ++i)
            values.push_back(Stored(table.FieldByName("c" + std::to_string(i))));
        table.Close();
        return values;
    }
};

} // namespace

TEST_F(RestructureMatrixTest, EveryKindPairKeepsTheValueOrRefuses) {
    for (const TCase &c : Cases()) {
        SCOPED_TRACE(AftToStr(c.Source) + " " + c.Value);
        ASSERT_EQ(std::strlen(c.Outcomes), KindCount);
        auto table = MakeSourceTable(c);
        const std::vector<std::string> original = Values(*table);
        table->Open();
        // A BLOB or memo goes into a byte string as its bytes (a wide memo's text is its characters).
        TField *c0 = table->FieldByName("c0");
        const AnsiString sourceText = [&] {
            auto *blob = dynamic_cast<TBlobField *>(c0);
            if (blob == nullptr)
                return c0->AsString();
            const std::vector<Byte> bytes = blob->GetBytes();
            return AnsiString(bytes.begin(), bytes.end());
        }();
        const WideString sourceCharacters = table->FieldByName("c0")->AsWideString();
        const bool floating = table->FieldByName("c0")->DataType() == ftFloat;
        double sourceNumber = NAN; // the number the value stands for, where it stands for one
        try {
            sourceNumber = table->FieldByName("c0")->AsFloat();
        } catch (const Exception &) {
        }
        table->Close();

        // Each refusal alone: the table keeps its kinds and its value.
        for (std::size_t i = 0; i < KindCount; ++i) {
            if (c.Outcomes[i] != 'r')
                continue;
            SCOPED_TRACE(std::string("into ") + Kinds[i].Name);
            table->Open();
            table->Close();
            ChangeKind(*table, i, Kinds[i].Type);
            AnsiString log;
            EXPECT_ANY_THROW(table->RestructureTable(log));
            EXPECT_NE(log.find("Error copying table \"m\". Record #1, field 'c" + std::to_string(i) + "'"),
                      AnsiString::npos)
                << log;
            EXPECT_EQ(Values(*table), original);
            EXPECT_EQ(TableNames(*Db), std::vector<AnsiString>{"m"});
            table->Open();
            EXPECT_EQ(table->AdvFieldDefs.Find("c" + std::to_string(i))->FieldType, c.Source);
            table->Close();
        }

        // Every other conversion at once.
        table->Open();
        table->Close();
        for (std::size_t i = 0; i < KindCount; ++i)
            if (c.Outcomes[i] != 'r' && c.Outcomes[i] != '-')
                ChangeKind(*table, i, Kinds[i].Type);
        AnsiString log;
        ASSERT_NO_THROW(table->RestructureTable(log)) << log;
        EXPECT_EQ(log, "");
        table->Open();
        for (std::size_t i = 0; i < KindCount; ++i) {
            SCOPED_TRACE(std::string("into ") + Kinds[i].Name);
            TField *field = table->FieldByName("c" + std::to_string(i));
            // A text or memo holds the characters the value shows, in its own width.
            const bool characters = IsTextOrMemoKind(Kinds[i].Type) && !IsByteKind(c.Source);
            if ((c.Outcomes[i] == 'k' || c.Outcomes[i] == 'o') && characters) {
                EXPECT_EQ(WithoutFilling(field->AsWideString()), WithoutFilling(sourceCharacters));
            }
            if (c.Outcomes[i] == 'o' && !characters) {
                // The same number, or the bytes of the text the value shows (byte strings without their
                // filling).
                if (dynamic_cast<TNumericField *>(field) != nullptr)
                    EXPECT_EQ(field->AsFloat(), sourceNumber);
                else
                    EXPECT_EQ(WithoutFilling(field->AsString()), WithoutFilling(sourceText));
            }
            if (c.Outcomes[i] == 'p') { // the nearest single
                ASSERT_TRUE(floating || IsTextOrMemoKind(c.Source));
                EXPECT_EQ(field->AsFloat(), static_cast<double>(static_cast<float>(sourceNumber)));
            }
        }
        table->Close();

        // The exact ones come back as they were.
        for (std::size_t i = 0; i < KindCount; ++i)
            if (c.Outcomes[i] == 'k')
                ChangeKind(*table, i, c.Source);
        ASSERT_NO_THROW(table->RestructureTable(log)) << log;
        const std::vector<std::string> back = Values(*table);
        for (std::size_t i = 0; i < KindCount; ++i) {
            if (c.Outcomes[i] == 'k') {
                EXPECT_EQ(back[i], original[i]) << "through " << Kinds[i].Name;
            }
        }
        table->DeleteTable();
    }
}

double NumberInText(AnsiString text) {
    std::replace(text.begin(), text.end(), ',', '.');
    return std::strtod(text.c_str(), nullptr);
}

// A restructure keeps a value whose target holds the value its source denotes, and the value goes
// back into its own kind unchanged where that kind takes it back: a text's number to the precision of a
// floating kind, a floating value or a date-time with milliseconds through its exact text, a BLOB of UTF-16
// bytes into a wide text by its characters, a memo's text like a VARCHAR's.
TEST_F(RestructureMatrixTest, ValuesTheTargetHoldsAreKeptAndComeBack) {
    const struct {
        TMRVAdvancedFieldType From;
        Integer FromSize;
        std::function<void(TField *)> Set;
        TMRVAdvancedFieldType Into;
        Integer IntoSize;
        std::function<bool(TField *)> Holds; // the value in its new kind
        bool Back;                           // changing the kind back gives the stored value again
    } cases[] = {
        {aftString, 20, [](TField *f) { f->SetAsString("12,34"); }, aftCurrency, 0,
         [](TField *f) { return f->AsFloat() == 12.34; }, true},
        {aftString, 20, [](TField *f) { f->SetAsString("0,1"); }, aftDouble, 0,
         [](TField *f) { return f->AsFloat() == 0.1; }, true},
        {aftString, 20, [](TField *f) { f->SetAsString("0,1"); }, aftSingle, 0,
         [](TField *f) { return f->AsFloat() == static_cast<double>(0.1f); }, false},
        {aftDouble, 0, [](TField *f) { f->SetAsFloat(0.1 + 0.2); }, aftString, 30,
         [](TField *f) { return f->AsString() == "0,30000000000000004"; }, true},
        {aftDouble, 0, [](TField *f) { f->SetAsFloat(1.0 / 3); }, aftBlob, 0,
         [](TField *f) { return NumberInText(f->AsString()) == 1.0 / 3; }, false},
        {aftExtended, 0, [](TField *f) { f->SetAsFloat(2.0 / 3); }, aftBlob, 0,
         [](TField *f) { return NumberInText(f->AsString()) == 2.0 / 3; }, false},
        {aftSingle, 0, [](TField *f) { f->SetAsFloat(0.1f); }, aftBlob, 0,
         [](TField *f) { return NumberInText(f->AsString()) == static_cast<double>(0.1f); }, false},
        {aftDateTime, 0, [](TField *f) { f->SetAsDateTime(EncodeDateTime(2014, 1, 5, 12, 34, 56, 789)); },
         aftBlob, 0, [](TField *f) { return f->AsString() == "2014.01.05. 12:34:56,789"; }, false},
        {aftWideString, 20, [](TField *f) { f->SetAsWideString(u"Kovács Ödön ∑ 123456"); }, aftBlob, 0,
         [](TField *f) { return f->AsString().size() == 40; }, true},
        {aftBlob, 0, [](TField *f) { SetBytes(f, Utf16(u"Kovács Ödön ∑ 123456")); }, aftWideString, 20,
         [](TField *f) { return f->AsWideString() == u"Kovács Ödön ∑ 123456"; }, true},
        {aftMemo, 0, [](TField *f) { f->SetAsString("TRUE"); }, aftBoolean, 0,
         [](TField *f) { return f->AsBoolean(); }, false},
        {aftWideMemo, 0, [](TField *f) { f->SetAsWideString(u"TRUE"); }, aftBoolean, 0,
         [](TField *f) { return f->AsBoolean(); }, false},
        {aftWideMemo, 0, [](TField *f) { f->SetAsWideString(u"12"); }, aftInteger, 0,
         [](TField *f) { return f->AsInteger() == 12; }, true},
        {aftWideMemo, 0, [](TField *f) { f->SetAsWideString(u"2014.01.05."); }, aftDate, 0,
         [](TField *f) { return f->AsDateTime() == EncodeDate(2014, 1, 5); }, true},
        {aftMemo, 0, [](TField *f) { f->SetAsString("2014.01.05."); }, aftDate, 0,
         [](TField *f) { return f->AsDateTime() == EncodeDate(2014, 1, 5); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(AftToStr(c.From) + " into " + AftToStr(c.Into));
        TMRVTable table;
        table.SetDatabaseName("orders_db");
        table.SetTableName("v");
        table.AdvFieldDefs.Add("c", c.From, c.FromSize);
        table.CreateTable();
        table.Open();
        table.Append();
        c.Set(table.FieldByName("c"));
        table.Post();
        const std::string original = Stored(table.FieldByName("c"));
        table.Close();
        auto change = [&](TMRVAdvancedFieldType type, Integer size) {
            table.Open();
            table.Close();
            TMRVAdvFieldDef *def = table.RestructureFieldDefs.Find("c");
            def->FieldType = type;
            def->Size = size;
            AnsiString log;
            EXPECT_NO_THROW(table.RestructureTable(log)) << log;
        };
        change(c.Into, c.IntoSize);
        table.Open();
        EXPECT_TRUE(c.Holds(table.FieldByName("c"))) << table.FieldByName("c")->AsString();
        table.Close();
        if (c.Back) {
            change(c.From, c.FromSize);
            table.Open();
            EXPECT_EQ(Stored(table.FieldByName("c")), original);
            table.Close();
        }
        table.DeleteTable();
    }
}

// A value the target cannot hold is refused with a message that never quotes a wide memo's UTF-16
// bytes.
TEST_F(RestructureMatrixTest, ARefusalNeverQuotesAWideMemosBytes) {
    TMRVTable table;
    table.SetDatabaseName("orders_db");
    table.SetTableName("v");
    table.AdvFieldDefs.Add("c", aftWideMemo, 0);
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("c")->SetAsWideString(u"Ödön 12");
    table.Post();
    table.Close();
    table.Open();
    table.Close();
    table.RestructureFieldDefs.Find("c")->FieldType = aftInteger;
    AnsiString log;
    EXPECT_ANY_THROW(table.RestructureTable(log));
    EXPECT_NE(log.find("Record #1, field 'c'"), AnsiString::npos) << log;
    EXPECT_EQ(log.find('\0'), AnsiString::npos) << log;
}
