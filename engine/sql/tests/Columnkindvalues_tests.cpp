// Values through a result column of two kinds (UNION ALL, UNION, CASE, COALESCE) and back into a
// column of their own kind by INSERT … SELECT arrive as the value's straight copy does, byte for byte:
// values of every kind from its edges and seeded random draws, beside every kind a column can share
// with it. The long form (Soak) draws new values until its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Cp1250.h"
#include "Mrvcolumnkind.h"
#include "Mrvsqlcursorcommand.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Soak.h"
#include "Storedvalues.h"

namespace {

// The buffer is ample for the two formats used here: the longest %.17g output, such as
// -4.9406564584124654e-324, has 24 characters.
std::string Printed(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A value kind: its column type, the literals of its edges, and a seeded random literal.
struct TValueKind {
    // The column type as it stands in CREATE TABLE, also the kind's name in a failure message.
    const char *Type;
    // The same type as the engine's enum value, for asking which kind a shared column gets; it
    // must agree with Type, or pairs are kept or skipped wrongly.
    TMRVAdvancedFieldType Kind;
    // Row r takes the edge at index r, so the longest list here decides how many rows are needed
    // before the purely random ones.
    std::vector<std::string> Edges;
    // Gives the literal for the rows after the edges run out, as SQL text ready to stand in
    // VALUES.
    std::function<std::string(TRandomChoices &)> Random;
};

// Scales one draw of a millionth part onto the range and cuts the fraction off: for -128 to 127 a
// share of 0.5 gives -128 + 127 = -1. Both ends can come up. A wide range is hit in steps only,
// about 4295 apart for INTEGER. The difference high - low must itself fit a long long.
std::string Between(TRandomChoices &g, long long low, long long high) {
    const double share = g.Number(1000001) / 1000000.0;
    return std::to_string(low + static_cast<long long>(share * static_cast<double>(high - low)));
}

// Draws bit patterns rather than numbers, so that all exponents, tiny denormals and both signs
// come up. A pattern that is an infinity or a NaN has no literal and is drawn again. Nine
// significant digits for a float and seventeen for a double are enough to read the very same value
// back.
std::string RandomBits(TRandomChoices &g, bool single) {
    for (;;) {
        std::uint64_t bits = 0;
        // Each pass moves the earlier bits up by 16 and fills the low 16, so four passes set all
        // 64.
        for (int i = 0; i < 4; ++i)
            bits = bits << 16 | static_cast<std::uint64_t>(g.Number(65536));
        if (single) {
            float f;
            // A float needs 32 bits only; the upper half of the draw is dropped.
            const auto low = static_cast<std::uint32_t>(bits);
            std::memcpy(&f, &low, sizeof f);
            if (std::isfinite(f))
                return Printed("%.9g", f);
        } else {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (std::isfinite(d))
                return Printed("%.17g", d);
        }
    }
}

// The day stops at 28 so that the date exists in every month of every year, with no leap year rule
// needed.
std::string RandomDate(TRandomChoices &g) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1 + g.Number(9999), 1 + g.Number(12),
                  1 + g.Number(28));
    return text;
}

// Zero padding matters in the fraction: 7 milliseconds must print as .007, since .7 would be 700.
std::string RandomTimeOfDay(TRandomChoices &g) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", g.Number(24), g.Number(60), g.Number(60),
                  g.Number(1000));
    return text;
}

// Gives a quoted literal of 1 to longest letters, never an empty text. The letters are picked char
// by char, so the list must hold one byte for each letter. It holds no quote, which is why nothing
// is escaped; adding one would break the literal.
std::string RandomText(TRandomChoices &g, int longest) {
    // Letters beyond ASCII too: an 8-bit text and a wide one differ in more than their width there.
    static const std::string letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-"_a + "áéőűÁŐŰ"_a;
    std::string text;
    for (int n = 1 + g.Number(longest); n > 0; --n)
        text += letters[static_cast<std::size_t>(g.Number(static_cast<int>(letters.size())))];
    return "'" + text + "'";
}

// Gives 3 to longest bytes in steps of three, so longest must be at least 3. A limit that is no
// multiple of three is rounded down: 7 allows two groups, which is 6 bytes written as 8 letters.
std::string RandomBytes(TRandomChoices &g, int longest) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Whole groups of three bytes: four Base64 letters each, no padding.
    std::string text;
    for (int n = 1 + g.Number(longest / 3); n > 0; --n)
        for (int i = 0; i < 4; ++i)
            text += alphabet[g.Number(64)];
    return "MIMETOBIN('" + text + "')";
}

// A kind's position in this list names its column and tables: the third, INTEGER, is v2 in src and
// has the tables s2 and d2. Rows are drawn in list order too, so inserting or moving a kind
// changes the values that a given seed produces.
const std::vector<TValueKind> &ValueKinds() {
    static const std::vector<TValueKind> kinds = {
        {"SHORTINT",
         aftShortint,
         {"-128", "127", "0"},
         [](TRandomChoices &g) { return Between(g, -128, 127); }},
        {"SMALLINT",
         aftSmallint,
         {"-32768", "32767"},
         [](TRandomChoices &g) { return Between(g, -32768, 32767); }},
        {"INTEGER",
         aftInteger,
         {"-2147483648", "2147483647"},
         [](TRandomChoices &g) { return Between(g, -2147483647LL - 1, 2147483647); }},
        {"LARGEINT",
         aftLargeint,
         {"-9223372036854775808", "9223372036854775807", "4294967296", "-9007199254740993"},
         [](TRandomChoices &g) {
             // Two draws of 30 bits, the upper one moved up by 33, keep the value below 2 to the
             // power of 63, so it is never negative; the negative values of this kind come from
             // its edges.
             return std::to_string(
                 static_cast<long long>(static_cast<std::uint64_t>(g.Number(1 << 30)) << 33 |
                                        static_cast<std::uint64_t>(g.Number(1 << 30))));
         }},
        {"BYTE", aftByte, {"0", "255"}, [](TRandomChoices &g) { return Between(g, 0, 255); }},
        {"WORD", aftWord, {"0", "65535"}, [](TRandomChoices &g) { return Between(g, 0, 65535); }},
        {"TOLVANOR",
         aftTolvanor,
         {"0", "4294967295", "2147483648"},
         [](TRandomChoices &g) { return Between(g, 0, 4294967295LL); }},
        {"SINGLE",
         aftSingle,
         {"3.40282347e38", "-1.40129846e-45", "0.1"},
         [](TRandomChoices &g) { return RandomBits(g, true); }},
        {"FLOAT",
         aftDouble,
         {"0.30000000000000004", "123456789.12345678", "1.7976931348623157e308", "-4.9406564584124654e-324",
          "2.2250738585072014e-308"},
         [](TRandomChoices &g) { return RandomBits(g, false); }},
        {"CURRENCY",
         aftCurrency,
         {"0.00005", "922337203685477.5", "-922337203685477.5", "0.1", "6.1724999999999994"},
         [](TRandomChoices &g) {
             // Adding 10000 keeps the fraction at exactly five digits without padding: a draw of
             // 2345 gives .12345.
             return Between(g, -999999999, 999999999) + "." + std::to_string(10000 + g.Number(90000));
         }},
        {"BOOLEAN",
         aftBoolean,
         {"TRUE", "FALSE"},
         [](TRandomChoices &g) { return std::string(g.Chance(50) ? "TRUE" : "FALSE"); }},
        {"DATE",
         aftDate,
         {"DATE '0001-01-01'", "DATE '9999-12-31'", "DATE '1899-12-29'", "DATE '1899-12-30'"},
         [](TRandomChoices &g) { return "DATE '" + RandomDate(g) + "'"; }},
        {"TIME",
         aftTime,
         {"CAST(0 AS TIME)", "CAST(86399999 AS TIME)", "CAST(1 AS TIME)", "CAST(43200000 AS TIME)"},
         [](TRandomChoices &g) { return "CAST(" + Between(g, 0, 86399999) + " AS TIME)"; }},
        {"DATETIME",
         aftDateTime,
         {"TIMESTAMP '0001-01-01 00:00:00.001'", "TIMESTAMP '9999-12-31 23:59:59.999'",
          "TIMESTAMP '1800-06-01 10:00:00'", "TIMESTAMP '1899-12-29 06:00:00.5'"},
         [](TRandomChoices &g) { return "TIMESTAMP '" + RandomDate(g) + " " + RandomTimeOfDay(g) + "'"; }},
        {"VARCHAR(20)", aftString, {"'x'", "'0.3'"}, [](TRandomChoices &g) { return RandomText(g, 20); }},
        {"CHAR(5)", aftChar, {"'abcde'"}, [](TRandomChoices &g) { return RandomText(g, 5); }},
        {"WIDESTRING(20)", aftWideString, {"'w'"}, [](TRandomChoices &g) { return RandomText(g, 20); }},
        {"MEMO", aftMemo, {"'abc'"}, [](TRandomChoices &g) { return RandomText(g, 300); }},
        {"WIDEMEMO", aftWideMemo, {"'abcde'"}, [](TRandomChoices &g) { return RandomText(g, 300); }},
        {"WIDECHAR(5)", aftWideChar, {"'wxyz'"}, [](TRandomChoices &g) { return RandomText(g, 5); }},
        {"FORMATTEDMEMO", aftFormattedMemo, {"'f'"}, [](TRandomChoices &g) { return RandomText(g, 300); }},
        {"BYTES(6)", aftBytes, {"MIMETOBIN('AAEC')"}, [](TRandomChoices &g) { return RandomBytes(g, 6); }},
        {"VARBYTES(8)",
         aftVarBytes,
         {"MIMETOBIN('/w==')"},
         [](TRandomChoices &g) { return RandomBytes(g, 7); }},
        {"BLOB", aftBlob, {"MIMETOBIN('YWJj')"}, [](TRandomChoices &g) { return RandomBytes(g, 30); }},
    };
    return kinds;
}

// Kinds that only stand beside a value (their column stays null).
const std::vector<std::pair<const char *, TMRVAdvancedFieldType>> OtherKinds = {{"GRAPHIC", aftGraphic}};

// The forms that show a column beside another, x being the value's column and p the other's.
const std::vector<std::string> Forms = {
    "SELECT id, x FROM (SELECT id, {v} AS x FROM src UNION ALL SELECT id, {p} FROM src WHERE id < 0) D",
    "SELECT id, x FROM (SELECT id, {v} AS x FROM src UNION SELECT id, {p} FROM src WHERE id < 0) D",
    "SELECT id, x FROM (SELECT id, {p} AS x FROM src WHERE id < 0 UNION ALL SELECT id, {v} FROM src) D",
    "SELECT id, CASE WHEN id > -1 THEN {v} ELSE {p} END FROM src",
    "SELECT id, COALESCE({v}, {p}) FROM src",
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One round is Fill, CheckEveryPair, DropAll, in this order. They share nothing but the tables in
// the database: src with all values, s tables with the straight copies to compare against, and d
// tables that each checked statement empties and fills again.
class ColumnKindValuesTest : public ScriptTest {
protected:
    // src: id and a column of every kind (v0 …, then o0 … for the other kinds, always null).
    void Fill(TRandomChoices &g, int randomRows) {
        const auto &kinds = ValueKinds();
        std::size_t edges = 0;
        for (const TValueKind &kind : kinds)
            edges = std::max(edges, kind.Edges.size());
        std::string create = "CREATE TABLE src (id INTEGER";
        for (std::size_t k = 0; k < kinds.size(); ++k)
            create += ", v" + std::to_string(k) + " " + kinds[k].Type;
        for (std::size_t k = 0; k < OtherKinds.size(); ++k)
            create += ", o" + std::to_string(k) + " " + OtherKinds[k].first;
        Run(AnsiString(create + ")"));
        // With at most five edges for a kind and 4 random rows there are 9 rows, ids 0 to 8. The
        // ids are never negative, which the query forms depend on.
        const int rows = static_cast<int>(edges) + randomRows;
        for (int r = 0; r < rows; ++r) {
            // The column list and the value list grow in the same loop, so their orders match. The
            // o columns are left out of both and thus stay null.
            std::string insert = "INSERT INTO src (id";
            std::string values = ") VALUES (" + std::to_string(r);
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                insert += ", v" + std::to_string(k);
                // A kind with fewer edges than the longest list goes over to random values
                // earlier: BOOLEAN has two, so its rows from 2 on are drawn.
                const auto &e = kinds[k].Edges;
                // No nulls: COALESCE would show the other column's value in their place.
                values += ", " + (static_cast<std::size_t>(r) < e.size() ? e[static_cast<std::size_t>(r)]
                                                                         : kinds[k].Random(g));
            }
            Run(AnsiString(insert + values + ")"));
        }
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // The expected values are read from this copy, not from the literals. Whatever
            // rounding or padding the column applies to a literal has then happened already in
            // src, and a difference found later comes from the way through the mixed column.
            Run(AnsiString("CREATE TABLE s" + std::to_string(k) + " (id INTEGER, x " + kinds[k].Type + ")"));
            Run(AnsiString("CREATE TABLE d" + std::to_string(k) + " (id INTEGER, x " + kinds[k].Type + ")"));
            Run(AnsiString("INSERT INTO s" + std::to_string(k) + " SELECT id, v" + std::to_string(k) +
                           " FROM src"));
        }
    }
    // The next round creates tables of the same names, so all of them must be gone by then.
    void DropAll() {
        for (std::size_t k = 0; k < ValueKinds().size(); ++k)
            Run(AnsiString("DROP TABLE s" + std::to_string(k) + "; DROP TABLE d" + std::to_string(k)));
        Run("DROP TABLE src");
    }
    // Each row's stored value: its kind and bytes, and the text it shows.
    static std::map<Integer, std::string> Stored(const std::string &table) {
        return StoredValues(table, true);
    }
    // Every value kind beside every kind a column holds with it, in every form; failures reported.
    int CheckEveryPair(int &checked) {
        // The returned count is this round's alone, while checked keeps growing over all rounds.
        const auto &kinds = ValueKinds();
        int failures = 0;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::string v = "v" + std::to_string(k), target = "d" + std::to_string(k);
            // Read once for each kind, since no statement below changes the s tables.
            const auto straight = Stored("s" + std::to_string(k));
            std::vector<std::pair<std::string, TMRVAdvancedFieldType>> partners;
            // A kind is not paired with itself: such a column would have one kind only.
            for (std::size_t p = 0; p < kinds.size(); ++p)
                if (p != k)
                    partners.emplace_back("v" + std::to_string(p), kinds[p].Kind);
            for (std::size_t p = 0; p < OtherKinds.size(); ++p)
                partners.emplace_back("o" + std::to_string(p), OtherKinds[p].second);
            for (const auto &[p, partnerKind] : partners) {
                TMRVAdvancedFieldType both;
                Integer size;
                // Both orders are asked because the forms differ in which column comes first, and
                // one order that has an answer is enough to keep the pair. The kind found is then
                // in both, for the UNION test below. Pairs without a common kind are skipped, not
                // counted as failures.
                if (!GetColumnKindHoldingBoth(kinds[k].Kind, 20, partnerKind, 20, both, size) &&
                    !GetColumnKindHoldingBoth(partnerKind, 20, kinds[k].Kind, 20, both, size))
                    continue;
                for (const std::string &form : Forms) {
                    // No index holds a BLOB or a memo, which UNION's duplicates are found by, and
                    // UNION compares no byte strings.
                    if ((IsBLOBFieldType(both) || IsBytesFieldType(both)) &&
                        form.find("UNION SELECT") != std::string::npos)
                        continue;
                    // For INTEGER beside SHORTINT the CASE form becomes SELECT id, CASE WHEN id >
                    // -1 THEN v2 ELSE v0 END FROM src. As no id is negative, the partner never
                    // supplies a row or a value in any form; it only takes part in choosing the
                    // result column's kind.
                    const std::string query = Replace(Replace(form, "{v}", v), "{p}", p);
                    // The target is emptied in the same script, so rows that an earlier form left
                    // there cannot pass for this one's.
                    const std::string text =
                        "DELETE FROM " + target + "; INSERT INTO " + target + " " + query;
                    // The error is caught as text so that one refused statement does not end the
                    // round; the remaining pairs are still tried.
                    const AnsiString error = ErrorTextOf([&] { Run(AnsiString(text)); });
                    // Refused statements count as checked too.
                    ++checked;
                    if (!error.empty()) {
                        // Some forms refuse a pair (a text beside a number in INTERSECT): none of these.
                        ADD_FAILURE() << kinds[k].Type << ": " << query << "\n refused: " << error;
                        ++failures;
                        continue;
                    }
                    const auto arrived = Stored(target);
                    // Rows are matched by id, since a UNION may deliver them in another order. A
                    // row that did not arrive gets the text "missing" and so counts as a
                    // difference.
                    for (const auto &[id, value] : straight) {
                        const auto found = arrived.find(id);
                        const std::string got = found == arrived.end() ? "missing" : found->second;
                        // The count goes up only when the values differ, because the right side is
                        // not evaluated otherwise. Once 20 failures are counted, further differing
                        // rows are still counted but no longer printed, which keeps a broad
                        // breakage readable.
                        if (got != value && failures++ < 20)
                            ADD_FAILURE() << kinds[k].Type << ": " << query << "\n row " << id
                                          << "\n straight: " << value << "\n through:  " << got;
                    }
                }
            }
        }
        return failures;
    }
};

TEST_F(ColumnKindValuesTest, ValuesBesideAnotherKindArriveAsTheirStraightCopySoak) {
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(0));
    std::uint64_t seed = IveldaSoak::Seed("ColumnKindValues", 8701);
    int rounds = 0, checked = 0;
    // The time is looked at after a round, so even a duration of zero runs one whole round.
    do {
        // Every round has the next seed, so a failing round can be repeated alone from the seed it
        // reports.
        TRandomChoices g(static_cast<unsigned>(seed++));
        Fill(g, 4);
        const int failures = CheckEveryPair(checked);
        // This must come before the assertion, which leaves the test at once when it fails and
        // would leave the tables behind.
        DropAll();
        ++rounds;
        // The seed was already moved on when the generator was made, hence the minus one.
        ASSERT_EQ(failures, 0) << "seed " << seed - 1;
    } while (std::chrono::steady_clock::now() < end);
    // Guards against a pass that tested nothing: if the kind lookup refused nearly all pairs, no
    // failure would be seen either. Three rounds must have run more than 1500 statements.
    EXPECT_GT(checked, 500 * rounds); // every kind met others in every form
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] ColumnKindValues: " << rounds << " rounds, " << checked << " statements\n";
}

} // namespace
