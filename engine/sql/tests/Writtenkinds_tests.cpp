// Values of the time, date and number kinds, from their edges and seeded random draws, written into a
// column of every kind by INSERT … VALUES, INSERT … SELECT and UPDATE: each statement refuses the value
// or stores the same bytes as the others. The long form (Soak) draws new values until its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Mrvcolumnkind.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlquery.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Soak.h"
#include "Storedvalues.h"

namespace {

std::string Between(TRandomChoices &g, long long low, long long high) {
    const double share = g.Number(1000001) / 1000000.0;
    return std::to_string(low + static_cast<long long>(share * static_cast<double>(high - low)));
}

std::string Fraction(TRandomChoices &g, long long low, long long high) {
    return Between(g, low, high) + "." + std::to_string(g.Number(100000));
}

std::string Moment(TRandomChoices &g, bool withDay, bool withTime) {
    char text[64] = "";
    if (withDay && withTime)
        std::snprintf(text, sizeof text, "TIMESTAMP '%04d-%02d-%02d %02d:%02d:%02d.%03d'", 1 + g.Number(9999),
                      1 + g.Number(12), 1 + g.Number(28), g.Number(24), g.Number(60), g.Number(60),
                      g.Number(1000));
    else if (withDay)
        std::snprintf(text, sizeof text, "DATE '%04d-%02d-%02d'", 1 + g.Number(9999), 1 + g.Number(12),
                      1 + g.Number(28));
    else
        std::snprintf(text, sizeof text, "CAST(%d AS TIME)", g.Number(86400000));
    return text;
}

struct TSourceKind {
    const char *Type;
    std::vector<std::string> Edges;
    std::function<std::string(TRandomChoices &)> Random;
};

const std::vector<TSourceKind> &SourceKinds() {
    static const std::vector<TSourceKind> kinds = {
        {"SHORTINT", {"-128", "127", "0"}, [](TRandomChoices &g) { return Between(g, -128, 127); }},
        {"INTEGER",
         {"-2147483648", "2147483647"},
         [](TRandomChoices &g) { return Between(g, -2147483647, 2147483647); }},
        {"LARGEINT",
         {"-9223372036854775808", "9223372036854775807", "12345678901234567"},
         [](TRandomChoices &g) { return Between(g, -4000000000000000000LL, 4000000000000000000LL); }},
        {"TOLVANOR", {"0", "4294967295"}, [](TRandomChoices &g) { return Between(g, 0, 4294967295LL); }},
        {"SINGLE",
         {"0.1", "-3.4e38", "1.5e-45"},
         [](TRandomChoices &g) { return Fraction(g, -70000, 70000); }},
        {"FLOAT",
         {"0.30000000000000004", "12345678901234567890", "-2.75", "1e300", "4.9406564584124654e-324"},
         [](TRandomChoices &g) {
             return Fraction(g, -3000000000LL, 3000000000LL) + "e" + Between(g, -20, 20);
         }},
        {"EXTENDED",
         {"1.7976931348623157e308", "9223372036854775809"},
         [](TRandomChoices &g) { return Fraction(g, -100000, 100000) + "e" + Between(g, -300, 300); }},
        {"CURRENCY",
         {"0.00005", "-922337203685477.5", "6.1724999999999994"},
         [](TRandomChoices &g) { return Fraction(g, -99999999, 99999999); }},
        {"DATE",
         {"DATE '0001-01-01'", "DATE '9999-12-31'", "DATE '1899-12-29'"},
         [](TRandomChoices &g) { return Moment(g, true, false); }},
        {"TIME",
         {"CAST(0 AS TIME)", "CAST(86399999 AS TIME)", "CAST(45296789 AS TIME)"},
         [](TRandomChoices &g) { return Moment(g, false, true); }},
        {"DATETIME",
         {"TIMESTAMP '0001-01-01 00:00:00.001'", "TIMESTAMP '9999-12-31 23:59:59.999'",
          "TIMESTAMP '1899-12-29 06:00:00.5'"},
         [](TRandomChoices &g) { return Moment(g, true, true); }},
    };
    return kinds;
}

// Byte kinds take values by the rules of bytes, checked with those. The memos follow the text that
// takes each value first: they hold what it holds.
const char *const TextTarget = "VARCHAR(60)";
const char *const TargetKinds[] = {
    "SHORTINT", "SMALLINT", "INTEGER",  "LARGEINT",       "BYTE",    "WORD",     "TOLVANOR",
    "SINGLE",   "FLOAT",    "EXTENDED", "CURRENCY",       "BOOLEAN", "DATE",     "TIME",
    "DATETIME", TextTarget, "CHAR(60)", "WIDESTRING(60)", "MEMO",    "WIDEMEMO", "FORMATTEDMEMO"};

// The kind a column type names (its size aside).
TMRVAdvancedFieldType KindNamed(const std::string &type) {
    const std::string name = type.substr(0, type.find('('));
    for (const TSQLFieldType &t : SQLFieldTypes)
        if (name == t.SQLName)
            return t.AdvancedType;
    return aftUnknown;
}

bool IsMemoKind(TMRVAdvancedFieldType kind) {
    return kind == aftMemo || kind == aftFormattedMemo || kind == aftWideMemo;
}

// Writes the value of a field of the source kind by the setter a program would use for that kind:
// into a query parameter or a field.
template <class TTarget> void SetLike(TTarget &target, TField *source) {
    switch (source->DataType()) {
    case ftDate:
        target.SetAsDate(source->AsDateTime());
        break;
    case ftTime:
        target.SetAsTime(source->AsDateTime());
        break;
    case ftDateTime:
        target.SetAsDateTime(source->AsDateTime());
        break;
    case ftFloat:
    case ftCurrency:
        target.SetAsFloat(source->AsFloat());
        break;
    default:
        target.SetAsLargeInt(source->AsLargeInt());
        break;
    }
}

// A field has one date-time setter; its kind says what it keeps of it.
struct TFieldSetter {
    TField *Field;
    void SetAsDate(TDateTime v) { Field->SetAsDateTime(v); }
    void SetAsTime(TDateTime v) { Field->SetAsDateTime(v); }
    void SetAsDateTime(TDateTime v) { Field->SetAsDateTime(v); }
    void SetAsFloat(double v) { Field->SetAsFloat(v); }
    void SetAsLargeInt(Int64 v) { Field->SetAsLargeInt(v); }
};

class WrittenKindsTest : public ScriptTest {
protected:
    // Each row of src written into byparam by a query parameter and into byfield by the field's
    // setter, as a program would write the value it read.
    void WriteByParameterAndField(const char *target) {
        Run(AnsiString(std::string("CREATE TABLE byparam (id INTEGER, x ") + target + ");" +
                       "CREATE TABLE byfield (id INTEGER, x " + target + ")"));
        TMRVTable src, byfield;
        for (auto [table, name] : {std::pair{&src, "src"}, std::pair{&byfield, "byfield"}}) {
            table->SetDatabaseName("sqldb");
            table->SetTableName(name);
            table->Open();
        }
        TMRVQuery query;
        query.SetDatabaseName("sqldb");
        query.SQL().SetText("INSERT INTO byparam VALUES (:id, :p)");
        for (src.First(); !src.Eof(); src.Next()) {
            query.ParamByName("id")->SetAsInteger(src.Fields()[0]->AsInteger());
            SetLike(*query.ParamByName("p"), src.Fields()[1]);
            try {
                query.ExecSQL();
            } catch (const Exception &) {
                // refused: no row, as VALUES refuses it
            }
            byfield.Append();
            byfield.Fields()[0]->SetAsInteger(src.Fields()[0]->AsInteger());
            try {
                TFieldSetter setter{byfield.Fields()[1]};
                SetLike(setter, src.Fields()[1]);
                byfield.Post();
            } catch (const Exception &) {
                byfield.Cancel();
            }
        }
        query.Disconnect();
    }
    std::string Count(const std::string &text) {
        Open(AnsiString(text));
        return Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable())
            .at(0)
            .at(0)
            .value_or("null");
    }
    static std::map<Integer, std::string> Stored(const std::string &table) { return StoredValues(table); }
    // Each row's id and the text its column holds, read by its characters.
    std::map<std::string, std::string> Texts(const std::string &table) {
        Open(AnsiString("SELECT id, CAST(x AS VARCHAR(60)) FROM " + table));
        std::map<std::string, std::string> texts;
        for (const auto &row :
             Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()))
            texts[row.at(0).value_or("null")] = row.at(1).value_or("null");
        return texts;
    }
    // The text the text target took of each value, for the memos after it.
    std::map<std::string, std::string> TextTaken;
    // A memo refuses the values the text refused and holds the texts it holds: read back by its
    // characters and found by SQL = with that text.
    int CheckMemoHoldsText(const TSourceKind &source, const char *target, int &checked) {
        int failures = 0;
        if (Texts("byvalues") != TextTaken && failures++ < 20)
            ADD_FAILURE() << source.Type << " into " << target << " holds other texts than " << TextTarget;
        for (const auto &[id, text] : TextTaken) {
            ++checked;
            if (Count("SELECT COUNT(*) FROM byvalues WHERE id = " + id + " AND x = '" + text + "'") != "1" &&
                failures++ < 20)
                ADD_FAILURE() << source.Type << " row " << id << " into " << target << ": '" << text
                              << "' not found by =";
        }
        return failures;
    }
    // The statement's refusal ("" when it wrote), the transaction it opened rolled back.
    AnsiString Outcome(const std::string &text) {
        return ErrorTextOf([&] {
            try {
                Run(AnsiString("START TRANSACTION; " + text + "; COMMIT"));
            } catch (...) {
                Run("ROLLBACK");
                throw;
            }
        });
    }
    // Every value of src into a column of the target kind by each statement, row by row; failures.
    int CheckKind(const TSourceKind &source, int rows, int &checked) {
        int failures = 0;
        for (const char *target : TargetKinds) {
            Run(AnsiString(std::string("CREATE TABLE byvalues (id INTEGER, x ") + target + ");" +
                           "CREATE TABLE byselect (id INTEGER, x " + target + ");" +
                           "CREATE TABLE byupdate (id INTEGER, x " + target + ")"));
            for (int r = 0; r < rows; ++r) {
                const std::string id = std::to_string(r), one = "(SELECT v FROM src WHERE id = " + id + ")";
                const AnsiString values = Outcome("INSERT INTO byvalues VALUES (" + id + ", " + one + ")");
                const AnsiString select =
                    Outcome("INSERT INTO byselect SELECT id, v FROM src WHERE id = " + id);
                Run(AnsiString("INSERT INTO byupdate VALUES (" + id + ", NULL)"));
                const AnsiString update = Outcome("UPDATE byupdate SET x = " + one + " WHERE id = " + id);
                if (!values.empty())
                    Run(AnsiString("DELETE FROM byupdate WHERE id = " + id));
                ++checked;
                if ((values.empty() != select.empty() || values.empty() != update.empty()) && failures++ < 20)
                    ADD_FAILURE() << source.Type << " row " << r << " into " << target
                                  << "\n VALUES: " << values << "\n SELECT: " << select
                                  << "\n UPDATE: " << update;
            }
            const auto byValues = Stored("byvalues"), bySelect = Stored("byselect"),
                       byUpdate = Stored("byupdate");
            for (const auto &[id, value] : byValues) {
                const auto s = bySelect.find(id), u = byUpdate.find(id);
                const std::string viaSelect = s == bySelect.end() ? "missing" : s->second;
                const std::string viaUpdate = u == byUpdate.end() ? "missing" : u->second;
                if ((viaSelect != value || viaUpdate != value) && failures++ < 20)
                    ADD_FAILURE() << source.Type << " row " << id << " into " << target
                                  << "\n VALUES: " << value << "\n SELECT: " << viaSelect
                                  << "\n UPDATE: " << viaUpdate;
            }
            if (std::string(target) == TextTarget)
                TextTaken = Texts("byvalues");
            if (IsMemoKind(KindNamed(target))) {
                failures += CheckMemoHoldsText(source, target, checked);
                // A parameter of the source's own kind stores what VALUES stored (a SINGLE or CURRENCY
                // is given as a FLOAT, whose text is its own).
                if (KindNamed(source.Type) != aftSingle && KindNamed(source.Type) != aftCurrency) {
                    WriteByParameterAndField(target);
                    if (Stored("byparam") != byValues && failures++ < 20)
                        ADD_FAILURE()
                            << source.Type << " into " << target << " by byparam differs from VALUES";
                    Run("DROP TABLE byparam; DROP TABLE byfield");
                }
            }
            // A kind that holds every value of the source's finds each by SQL = against the source. (A
            // stored EXTENDED is written through a double field: it holds what a FLOAT holds. A text
            // takes a value as the SQL shows it, which may drop digits and milliseconds.)
            TMRVAdvancedFieldType both;
            Integer size;
            const TMRVAdvancedFieldType to = KindNamed(target) == aftExtended ? aftDouble : KindNamed(target);
            if (!IsStringFieldType(to) &&
                GetColumnKindHoldingBoth(to, 60, KindNamed(source.Type), 60, both, size) && both == to) {
                ++checked;
                const std::string found =
                    Count("SELECT COUNT(*) FROM byvalues b JOIN src ON src.id = b.id WHERE b.x = src.v");
                if (found != std::to_string(byValues.size()) && failures++ < 20)
                    ADD_FAILURE() << source.Type << " into " << target << ": " << found << " of "
                                  << byValues.size() << " found by =";
                // A parameter and a field's setter given the value store what VALUES stored.
                WriteByParameterAndField(target);
                for (const char *table : {"byparam", "byfield"})
                    if (Stored(table) != byValues && failures++ < 20)
                        ADD_FAILURE()
                            << source.Type << " into " << target << " by " << table << " differs from VALUES";
                Run("DROP TABLE byparam; DROP TABLE byfield");
            }
            Run("DROP TABLE byvalues; DROP TABLE byselect; DROP TABLE byupdate");
        }
        return failures;
    }
};

TEST_F(WrittenKindsTest, TimesDatesAndNumbersGoIntoEveryKindAlikeByEveryStatementSoak) {
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(0));
    std::uint64_t seed = IveldaSoak::Seed("WrittenKinds", 9701);
    int rounds = 0, checked = 0;
    do {
        TRandomChoices g(static_cast<unsigned>(seed++));
        for (const TSourceKind &source : SourceKinds()) {
            Run(AnsiString(std::string("CREATE TABLE src (id INTEGER, v ") + source.Type + ")"));
            const int rows = static_cast<int>(source.Edges.size()) + 3;
            for (int r = 0; r < rows; ++r)
                Run(AnsiString("INSERT INTO src VALUES (" + std::to_string(r) + ", " +
                               (r < static_cast<int>(source.Edges.size())
                                    ? source.Edges[static_cast<std::size_t>(r)]
                                    : source.Random(g)) +
                               ")"));
            const int failures = CheckKind(source, rows, checked);
            Run("DROP TABLE src");
            ASSERT_EQ(failures, 0) << source.Type << ", seed " << seed - 1;
        }
        ++rounds;
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_GT(checked, 500 * rounds); // every source kind met every target kind
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] WrittenKinds: " << rounds << " rounds, " << checked << " values\n";
}

} // namespace
