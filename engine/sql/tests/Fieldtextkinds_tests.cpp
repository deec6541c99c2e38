// The field API of every text and memo kind, wide memos included: each setter (SetAsString,
// SetAsWideString, SetAsVariant of an 8-bit and of a wide string) stores what SQL stores for a
// parameter of the same value, and each getter (AsString, AsWideString, AsVariant) gives the stored
// characters: a wide field's own, an 8-bit string through the code page with '?' for a character it
// lacks. Only the BLOB stream (GetBytes) gives a wide memo's bytes. Seeded random texts; the long form
// (Soak) draws new ones until its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Cp1250.h"
#include "Mrvsqlquery.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Soak.h"
#include "Storedvalues.h"

namespace {

struct TTextKind {
    const char *Type;
    bool Wide;
    std::size_t Holds; // characters; 0 for no bound
};

const std::vector<TTextKind> TextKinds = {
    {"CHAR(12)", false, 12},      {"VARCHAR(24)", false, 24}, {"WIDECHAR(12)", true, 12},
    {"WIDESTRING(24)", true, 24}, {"MEMO", false, 0},         {"FORMATTEDMEMO", false, 0},
    {"WIDEMEMO", true, 0},
};

enum class TSetter { String, WideString, VariantOfString, VariantOfWideString };
const TSetter Setters[] = {TSetter::String, TSetter::WideString, TSetter::VariantOfString,
                           TSetter::VariantOfWideString};

const char *NameOf(TSetter setter) {
    switch (setter) {
    case TSetter::String:
        return "SetAsString";
    case TSetter::WideString:
        return "SetAsWideString";
    case TSetter::VariantOfString:
        return "SetAsVariant of a string";
    default:
        return "SetAsVariant of a wide string";
    }
}

// A text of Hungarian letters, digits and characters the code page lacks.
std::u16string RandomText(TRandomChoices &g, int longest) {
    static const std::u16string letters = u"abcdefghijklmnopqrstuvwxyzABCDEF0123456789.,- áéíóöőúüűÁÉŐŰΩ∑€中";
    std::u16string text;
    for (int n = 1 + g.Number(longest); n > 0; --n)
        text += letters[static_cast<std::size_t>(g.Number(static_cast<int>(letters.size())))];
    // Blanks at the end may go, and a blank text is null: neither is a character to compare.
    if (text.back() == u' ')
        text.back() = u'x';
    return text;
}

template <class T> T WithoutTrailingBlanks(T text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class FieldTextKindsTest : public ScriptTest {
protected:
    // The text as the setter is given it: an 8-bit setter takes it through the code page.
    static bool IsWideSetter(TSetter setter) {
        return setter == TSetter::WideString || setter == TSetter::VariantOfWideString;
    }
    static void Set(TField *field, TSetter setter, const WideString &text) {
        switch (setter) {
        case TSetter::String:
            field->SetAsString(WideToAnsi(text));
            break;
        case TSetter::WideString:
            field->SetAsWideString(text);
            break;
        case TSetter::VariantOfString:
            field->SetAsVariant(Variant(WideToAnsi(text)));
            break;
        default:
            field->SetAsVariant(Variant(text));
            break;
        }
    }
    void InsertByParameter(const std::string &table, Integer id, TSetter setter, const WideString &text) {
        TMRVQuery query;
        query.SetDatabaseName("sqldb");
        query.SQL().SetText(AnsiString("INSERT INTO " + table + " VALUES (:i, :p)"));
        query.ParamByName("i")->SetAsInteger(id);
        if (IsWideSetter(setter))
            query.ParamByName("p")->SetValue(Variant(text));
        else
            query.ParamByName("p")->SetAsString(WideToAnsi(text));
        query.ExecSQL();
    }

    int CheckKind(const TTextKind &kind, TRandomChoices &g, int texts, int &checked) {
        int failures = 0;
        Run(AnsiString(std::string("CREATE TABLE f (id INTEGER, x ") + kind.Type + ")"));
        Run(AnsiString(std::string("CREATE TABLE s (id INTEGER, x ") + kind.Type + ")"));
        std::vector<WideString> values;
        for (int i = 0; i < texts; ++i)
            values.push_back(RandomText(g, kind.Holds > 0 ? static_cast<int>(kind.Holds) : 40));
        values.push_back(u"Kovács Ödön");
        Integer id = 0;
        for (TSetter setter : Setters) {
            auto f = Opened("f");
            for (const WideString &value : values) {
                if (kind.Holds > 0 && value.size() > kind.Holds)
                    continue; // SetAsString cuts a longer text to the field, as the windows rely on
                ++id;
                ++checked;
                f->Append();
                f->Fields()[0]->SetAsInteger(id);
                Set(f->Fields()[1], setter, value);
                f->Post();
                InsertByParameter("s", id, setter, value);
                // What the field holds: a wide field the characters, an 8-bit one its code page's.
                const WideString given = IsWideSetter(setter) ? value : AnsiToWide(WideToAnsi(value));
                const WideString held = kind.Wide ? given : AnsiToWide(WideToAnsi(given));
                TField *x = f->Fields()[1];
                const WideString wide = WithoutTrailingBlanks(x->AsWideString());
                const AnsiString narrow = WithoutTrailingBlanks(x->AsString());
                const Variant variant = x->AsVariant();
                const bool gettersRight = wide == held && narrow == WideToAnsi(held) &&
                                          WithoutTrailingBlanks(variant.AsWideString()) ==
                                              (kind.Wide ? held : AnsiToWide(WideToAnsi(held)));
                if (!gettersRight && failures++ < 10)
                    ADD_FAILURE() << kind.Type << " by " << NameOf(setter) << ": the getters give '"
                                  << WideToUtf8(wide) << "', '" << AnsiToUtf8(narrow) << "' for '"
                                  << WideToUtf8(held) << "'";
            }
            f->Close();
        }
        const auto byField = StoredValues("f"), bySql = StoredValues("s");
        for (const auto &[row, value] : bySql) {
            const auto found = byField.find(row);
            if ((found == byField.end() || found->second != value) && failures++ < 10)
                ADD_FAILURE() << kind.Type << " row " << row << "\n SQL: " << value
                              << "\n field: " << (found == byField.end() ? "missing" : found->second);
        }
        // SQL's = finds each value beside the one SQL wrote.
        Open("SELECT COUNT(*) FROM f, s WHERE f.id = s.id AND RTRIM(f.x) = RTRIM(s.x)");
        const TRows same =
            Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
        if (same != TRows{{AnsiString(std::to_string(bySql.size()))}} && failures++ < 10)
            ADD_FAILURE() << kind.Type << ": " << *same[0][0] << " of " << bySql.size() << " rows equal by =";
        Run("DROP TABLE f; DROP TABLE s");
        return failures;
    }
};

// A wide memo holding 'Ödön' gives its characters through every getter; only its stream gives the
// UTF-16 bytes.
TEST_F(FieldTextKindsTest, AWideMemoGivesAndTakesCharacters) {
    Run("CREATE TABLE w (id INTEGER, m WIDEMEMO)");
    Run("INSERT INTO w VALUES (1, 'Ödön')"_a);
    auto w = Opened("w");
    auto *m = dynamic_cast<TBlobField *>(w->Fields()[1]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->AsString(), "Ödön"_a);
    EXPECT_EQ(m->AsWideString(), u"Ödön");
    EXPECT_EQ(m->AsVariant().VType(), varOleStr);
    EXPECT_EQ(m->AsVariant().AsWideString(), u"Ödön");
    EXPECT_EQ(m->GetBytes(), (std::vector<Byte>{0xD6, 0, 'd', 0, 0xF6, 0, 'n', 0}));

    const struct {
        Integer Id;
        std::function<void(TField *)> Set;
        std::u16string Held;
    } cases[] = {
        {2, [](TField *f) { f->SetAsString("Kovács Ödön"_a); }, u"Kovács Ödön"},
        {3, [](TField *f) { f->SetAsVariant(Variant("Kovács Ödön"_a)); }, u"Kovács Ödön"},
        {4, [](TField *f) { f->SetAsVariant(Variant(WideString(u"Ωmega"))); }, u"Ωmega"},
        {5, [](TField *f) { f->SetAsWideString(u"Ωmega"); }, u"Ωmega"},
    };
    for (const auto &c : cases) {
        w->Append();
        w->Fields()[0]->SetAsInteger(c.Id);
        c.Set(w->Fields()[1]);
        w->Post();
        EXPECT_EQ(w->Fields()[1]->AsWideString(), c.Held) << c.Id;
    }
    EXPECT_EQ(w->Fields()[1]->AsString(), "?mega"); // a character the code page lacks
    w->Close();
    EXPECT_EQ(Rows("w").size(), 5u);
    Open("SELECT id FROM w WHERE m = 'Kovács Ödön' ORDER BY id"_a);
    EXPECT_EQ(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()),
              (TRows{{"2"}, {"3"}}));
}

TEST_F(FieldTextKindsTest, EverySetterStoresWhatSqlStoresAndEveryGetterGivesTheCharactersSoak) {
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(0));
    std::uint64_t seed = IveldaSoak::Seed("FieldTextKinds", 10412);
    int rounds = 0, checked = 0;
    do {
        TRandomChoices g(static_cast<unsigned>(seed++));
        int failures = 0;
        for (const TTextKind &kind : TextKinds)
            failures += CheckKind(kind, g, 12, checked);
        ++rounds;
        ASSERT_EQ(failures, 0) << "seed " << seed - 1;
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_GT(checked, 150 * rounds);
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] FieldTextKinds: " << rounds << " rounds, " << checked << " values\n";
}

} // namespace
