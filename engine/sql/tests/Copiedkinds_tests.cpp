// Values copied into another kind by the copies that ignore errors (a batch move, a record copy, an
// export into a table of its own kinds) store what INSERT … SELECT stores, between
// every pair of text, memo, number and date kinds; a value INSERT … SELECT refuses is logged by each
// copy (a batch move leaves the record out, the others keep it with the field null). Texts include
// characters the code page lacks, written through a wide field. Values from each kind's edges and
// seeded random draws; the long form (Soak) draws new values until its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Cp1250.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Soak.h"
#include "Storedvalues.h"

namespace {

struct TCopyKind {
    const char *Type;
    TMRVAdvancedFieldType Advanced;
    Integer Size;
    bool Wide; // takes a text the code page lacks whole
};

const std::vector<TCopyKind> CopyKinds = {
    {"CHAR(8)", aftChar, 8, false},
    {"VARCHAR(16)", aftString, 16, false},
    {"WIDESTRING(16)", aftWideString, 16, true},
    {"MEMO", aftMemo, 0, false},
    {"WIDEMEMO", aftWideMemo, 0, true},
    {"SHORTINT", aftShortint, 0, false},
    {"INTEGER", aftInteger, 0, false},
    {"LARGEINT", aftLargeint, 0, false},
    {"SINGLE", aftSingle, 0, false},
    {"FLOAT", aftDouble, 0, false},
    {"CURRENCY", aftCurrency, 0, false},
    {"DATE", aftDate, 0, false},
    {"TIME", aftTime, 0, false},
    {"DATETIME", aftDateTime, 0, false},
    {"LOGICAL", aftBoolean, 0, false},
};

// Literals that each kind's readers treat specially; each source column keeps those it takes.
const std::vector<std::string> Edges = {
    "'12'",       "'2.5'",       "'TRUE'", "'2024-02-29'", "'12:34:56'",   "'Kovács Ödön'",
    "'a b '",     "'árvíztűrő'", "0",      "-5",           "300",          "70000",
    "5000000000", "2.75",        "0.1",    "1e10",         "'0001-01-01'", "'2024-02-29 12:34:56.789'"};

// Texts the code page lacks a character of, written through the field's wide setter.
const std::vector<std::u16string> WideEdges = {u"Ωmega", u"∑ 12", u"Ödön"};

std::string RandomLiteral(TRandomChoices &g) {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyzABC0123456789.,-: "_a + "áéíóöőúüűÁÉŐŰ"_a;
    switch (g.Number(4)) {
    case 0: {
        std::string text;
        for (int n = 1 + g.Number(20); n > 0; --n)
            text += letters[static_cast<std::size_t>(g.Number(static_cast<int>(letters.size())))];
        return "'" + text + "'";
    }
    case 1:
        return std::to_string(g.Number(200000) - 100000);
    case 2:
        return std::to_string(g.Number(20000) - 10000) + "." + std::to_string(g.Number(1000));
    default:
        return "'" + std::to_string(1900 + g.Number(200)) + "-0" + std::to_string(1 + g.Number(9)) + "-1" +
               std::to_string(g.Number(9)) + "'";
    }
}

class CopiedKindsTest : public ScriptTest {
protected:
    using TOutcome = std::map<Integer, std::string>; // each row's stored value, or "refused"

    // src<k>: the rows of kind k (a literal its column refuses leaves no row).
    void Fill(TRandomChoices &g, int randomRows) {
        std::vector<std::string> literals = Edges;
        for (int r = 0; r < randomRows; ++r)
            literals.push_back(RandomLiteral(g));
        for (std::size_t k = 0; k < CopyKinds.size(); ++k) {
            const std::string table = "src" + std::to_string(k);
            Run(AnsiString("CREATE TABLE " + table + " (id INTEGER, x " + CopyKinds[k].Type + ")"));
            for (std::size_t r = 0; r < literals.size(); ++r)
                ErrorTextOf([&] {
                    Run(AnsiString("INSERT INTO " + table + " VALUES (" + std::to_string(r) + ", " +
                                   literals[r] + ")"));
                });
            if (!CopyKinds[k].Wide)
                continue;
            auto t = Opened(AnsiString(table));
            for (std::size_t w = 0; w < WideEdges.size(); ++w) {
                t->Append();
                t->Fields()[0]->SetAsInteger(static_cast<Integer>(1000 + w));
                t->Fields()[1]->SetAsWideString(WideEdges[w]);
                t->Post();
            }
        }
    }

    TOutcome BySelect(const std::string &source, const std::string &target) {
        Run(AnsiString("DELETE FROM " + target));
        TOutcome outcome;
        for (const auto &[id, value] : StoredValues(source)) {
            const AnsiString error = ErrorTextOf([&] {
                Run(AnsiString("INSERT INTO " + target + " SELECT id, x FROM " + source +
                               " WHERE id = " + std::to_string(id)));
            });
            if (!error.empty())
                outcome[id] = "refused";
        }
        for (const auto &[id, value] : StoredValues(target))
            outcome[id] = value;
        return outcome;
    }

    // The outcome of INSERT … SELECT against a copy's: a refused row is missing from a batch move
    // and null in the other copies, and each refusal has a line in the copy's log.
    int Compare(const std::string &what, const TOutcome &expected, const TOutcome &copied, bool refusedIsNull,
                const AnsiString &log) {
        int failures = 0, refusals = 0;
        for (const auto &[id, value] : expected) {
            const auto found = copied.find(id);
            std::string want = value;
            if (value == "refused") {
                ++refusals;
                want = refusedIsNull ? "null" : "missing";
            }
            const std::string got = found == copied.end() ? "missing" : found->second;
            if (got != want && failures++ < 10)
                ADD_FAILURE() << what << " row " << id << "\n INSERT … SELECT: " << value
                              << "\n copy: " << got;
        }
        std::size_t lines = 0;
        for (std::size_t at = log.find("Record #"); at != AnsiString::npos; at = log.find("Record #", at + 1))
            ++lines;
        if (lines != static_cast<std::size_t>(refusals) && failures++ < 10)
            ADD_FAILURE() << what << ": " << refusals << " refusals, " << lines << " log lines:\n" << log;
        return failures;
    }

    int CheckEveryPair(int &checked) {
        int failures = 0;
        for (std::size_t t = 0; t < CopyKinds.size(); ++t) {
            const TCopyKind &to = CopyKinds[t];
            for (const char *name : {"w_select", "w_batch", "w_records", "w_export"})
                Run(AnsiString(std::string("CREATE TABLE ") + name + " (id INTEGER, x " + to.Type + ")"));
            for (std::size_t k = 0; k < CopyKinds.size(); ++k) {
                const std::string source = "src" + std::to_string(k);
                const std::string what = std::string(CopyKinds[k].Type) + " into " + to.Type;
                const TOutcome expected = BySelect(source, "w_select");
                checked += static_cast<int>(expected.size());
                auto src = Opened(AnsiString(source));

                Run("DELETE FROM w_batch");
                auto batch = Opened("w_batch");
                batch->BatchMove(src.get(), bmtAppend);
                const AnsiString batchLog = batch->BatchMoveLog();
                EXPECT_EQ(static_cast<std::size_t>(batch->BatchMoveFailedCount()),
                          static_cast<std::size_t>(
                              std::count_if(expected.begin(), expected.end(),
                                            [](const auto &row) { return row.second == "refused"; })))
                    << what;
                batch->Close();
                TOutcome moved;
                for (const auto &[id, value] : StoredValues("w_batch"))
                    moved[id] = value;
                failures += Compare(what + " by a batch move", expected, moved, false, batchLog);

                Run("DELETE FROM w_records");
                auto records = Opened("w_records");
                const AnsiString recordsLog = src->CopyRecords(records.get());
                records->Close();
                failures += Compare(what + " by a record copy", expected, StoredValues("w_records"), true,
                                    recordsLog);

                // An export into a table that is there already, of its own kinds.
                Run("DELETE FROM w_export");
                auto exported = Opened("w_export");
                AnsiString exportLog;
                src->ExportTable(
                    exported.get(), [] {}, exportLog);
                exported->Close();
                failures +=
                    Compare(what + " by an export", expected, StoredValues("w_export"), true, exportLog);
                src->Close();
            }
            for (const char *name : {"w_select", "w_batch", "w_records", "w_export"})
                Run(AnsiString(std::string("DROP TABLE ") + name));
        }
        return failures;
    }
};

TEST_F(CopiedKindsTest, CopiesIntoAnotherKindStoreWhatInsertSelectStoresSoak) {
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(0));
    std::uint64_t seed = IveldaSoak::Seed("CopiedKinds", 10411);
    int rounds = 0, checked = 0;
    do {
        TRandomChoices g(static_cast<unsigned>(seed++));
        Fill(g, 4);
        const int failures = CheckEveryPair(checked);
        for (std::size_t k = 0; k < CopyKinds.size(); ++k)
            Run(AnsiString("DROP TABLE src" + std::to_string(k)));
        ++rounds;
        ASSERT_EQ(failures, 0) << "seed " << seed - 1;
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_GT(checked, 1000 * rounds); // every source row met every target kind
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] CopiedKinds: " << rounds << " rounds, " << checked << " values\n";
}

// A logical value goes into every number kind as 1 or 0 by every write, as CAST gives it; a CURRENCY
// has no conversion from it.
TEST_F(CopiedKindsTest, ALogicalValueIsOneOrZeroInEveryNumberKind) {
    Run("CREATE TABLE jelzo (id INTEGER, b LOGICAL)");
    Run("INSERT INTO jelzo VALUES (1, TRUE), (2, FALSE)");
    for (const char *kind : {"SHORTINT", "BYTE", "SMALLINT", "WORD", "INTEGER", "TOLVANOR", "LARGEINT",
                             "SINGLE", "FLOAT", "EXTENDED"}) {
        SCOPED_TRACE(kind);
        Run(AnsiString(std::string("CREATE TABLE szam (id INTEGER, b ") + kind + ")"));
        Run("INSERT INTO szam SELECT id, b FROM jelzo");
        Run("INSERT INTO szam SELECT id + 10, CAST(b AS INTEGER) FROM jelzo");
        Run("INSERT INTO szam (id) VALUES (21), (22)");
        Run("UPDATE szam SET b = (SELECT b FROM jelzo WHERE jelzo.id = szam.id - 20) WHERE id > 20");
        EXPECT_EQ(Rows("szam"),
                  (TRows{{"1", "1"}, {"2", "0"}, {"11", "1"}, {"12", "0"}, {"21", "1"}, {"22", "0"}}));
        Run("DROP TABLE szam");
    }
    Run("CREATE TABLE penz (id INTEGER, b CURRENCY)");
    EXPECT_EQ(ErrorCodeOf([&] { Run("INSERT INTO penz SELECT id, b FROM jelzo"); }), 30052);
}

} // namespace
