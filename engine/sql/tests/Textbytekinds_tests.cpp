// Texts and byte strings written into a column of every kind, by every way a value is written: INSERT …
// VALUES, UPDATE, INSERT … SELECT and a query parameter store the same value or refuse it alike; a value
// stored in a text, memo, byte or BLOB kind reads back as the source's characters or bytes, also through
// the fields' own setters, and SQL `=` finds a text beside its source. Values from each kind's edges and
// seeded random draws; the long form (Soak) draws new values until its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Cp1250.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlquery.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Soak.h"
#include "Storedvalues.h"

namespace {

// The class decides how a value is read, measured and compared. Text is 8-bit and Wide is wide
// characters, both compared without blanks at the end; Binary is compared without zero bytes at
// the end. For Other the ways of writing need only agree with each other, with no read back
// against the source.
enum class TClass { Text, Wide, Binary, Other };

// Type is pasted as it stands into CREATE TABLE, while Holds is what the checks go by. The two may
// differ: VARBYTES(8) is listed with 7 bytes, so a refused value of 8 bytes counts as too long.
struct TKind {
    const char *Type;
    TClass Class;
    int Holds; // the characters or bytes a value may have; 0 for no bound
};

// The kinds whose values are written.
const std::vector<TKind> SourceKinds = {
    {"CHAR(10)", TClass::Text, 10},     {"VARCHAR(24)", TClass::Text, 24},
    {"MEMO", TClass::Text, 0},          {"FORMATTEDMEMO", TClass::Text, 0},
    {"WIDECHAR(10)", TClass::Wide, 10}, {"WIDESTRING(24)", TClass::Wide, 24},
    {"WIDEMEMO", TClass::Wide, 0},      {"BYTES(6)", TClass::Binary, 6},
    {"VARBYTES(8)", TClass::Binary, 7}, {"BLOB", TClass::Binary, 0},
};

// The kinds they are written into.
const std::vector<TKind> TargetKinds = {
    {"SHORTINT", TClass::Other, 0},       {"SMALLINT", TClass::Other, 0},
    {"INTEGER", TClass::Other, 0},        {"LARGEINT", TClass::Other, 0},
    {"BYTE", TClass::Other, 0},           {"WORD", TClass::Other, 0},
    {"TOLVANOR", TClass::Other, 0},       {"AUTOINC", TClass::Other, 0},
    {"SINGLE", TClass::Other, 0},         {"FLOAT", TClass::Other, 0},
    {"EXTENDED", TClass::Other, 0},       {"CURRENCY", TClass::Other, 0},
    {"BOOLEAN", TClass::Other, 0},        {"DATE", TClass::Other, 0},
    {"TIME", TClass::Other, 0},           {"DATETIME", TClass::Other, 0},
    {"GUID", TClass::Other, 0},           {"CHAR(8)", TClass::Text, 8},
    {"VARCHAR(16)", TClass::Text, 16},    {"MEMO", TClass::Text, 0},
    {"FORMATTEDMEMO", TClass::Text, 0},   {"WIDECHAR(8)", TClass::Wide, 8},
    {"WIDESTRING(16)", TClass::Wide, 16}, {"WIDEMEMO", TClass::Wide, 0},
    {"BYTES(8)", TClass::Binary, 8},      {"VARBYTES(8)", TClass::Binary, 7},
    {"BLOB", TClass::Binary, 0},          {"GRAPHIC", TClass::Binary, 0},
};

bool IsTextual(TClass c) {
    return c == TClass::Text || c == TClass::Wide;
}

// Texts a reader of each kind treats specially: numbers, a date, a time, a logical word, blanks.
const std::vector<std::string> TextEdges = {"'12'",       "'2.5'",  "'true'",     "'2024-02-29'",
                                            "'12:34:56'", "'a b '", "'árvíztűrő'"};

// Packs three bytes into 24 bits and writes them as four digits of six bits, with '=' for the
// places of absent bytes. The single byte 0xff gives the digits 63 and 48, thus "/w==". The casts
// to unsigned char matter, since a negative char would set bits above its own place.
std::string Base64(const std::string &bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

// The strings with zero bytes are built with their length, because a plain literal would end at
// its first zero. The last one also ends in a zero, the byte the comparisons strip.
const std::vector<std::string> ByteEdges = {std::string("\x00\x01\x02", 3), "\xff", "abc",
                                            std::string("a\0b\0", 4)};

// Gives a quoted SQL literal of at least one character. The letters hold no quote, so nothing
// needs escaping; they do hold a blank, so a text may end in one. Picks are made char by char,
// which needs each accented letter to be a single byte.
std::string RandomText(TRandomChoices &g, int longest) {
    static const std::string letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,- "_a + "áéíóöőúüűÁÉŐŰ"_a;
    std::string text;
    for (int n = 1 + g.Number(longest); n > 0; --n)
        text += letters[static_cast<std::size_t>(g.Number(static_cast<int>(letters.size())))];
    return "'" + text + "'";
}

// Any byte value may be drawn, zero and the quote included, so the bytes travel as Base64 inside
// MIMETOBIN instead of standing in the literal themselves.
std::string RandomBytes(TRandomChoices &g, int longest) {
    std::string bytes;
    for (int n = 1 + g.Number(longest); n > 0; --n)
        bytes += static_cast<char>(g.Number(256));
    return "MIMETOBIN('" + Base64(bytes) + "')";
}

// Cuts at the end alone: the bytes a, 0, b, 0 become a, 0, b, and the inner zero stays. It works
// on its own copy, for narrow and wide strings alike.
template <class T> T WithoutTrailing(T text, typename T::value_type c) {
    while (!text.empty() && text.back() == c)
        text.pop_back();
    return text;
}

// Fill builds the source tables, and CheckEveryPair then writes each of them into each target kind
// by every way. The ways yield outcomes keyed by row id, which are compared with those of VALUES;
// the VALUES table is then read back against the source. The src tables must stay until
// CheckEveryPair is done, and the test drops them afterwards.
class TextByteKindsTest : public ScriptTest {
protected:
    // src<k>: the rows of source kind k (a literal its column refuses leaves no row).
    void Fill(TRandomChoices &g, int randomRows) {
        for (std::size_t k = 0; k < SourceKinds.size(); ++k) {
            const TKind &kind = SourceKinds[k];
            const std::string table = "src" + std::to_string(k);
            Run(AnsiString("CREATE TABLE " + table + " (id INTEGER, x " + kind.Type + ")"));
            std::vector<std::string> literals;
            if (kind.Class == TClass::Binary)
                for (const std::string &bytes : ByteEdges)
                    literals.push_back("MIMETOBIN('" + Base64(bytes) + "')");
            else
                literals = TextEdges;
            // Draws may run two past the bound, so CHAR(10) is offered up to 12 characters and its
            // edge is met from both sides. Kinds with no bound get up to 40.
            const int longest = kind.Holds > 0 ? kind.Holds + 2 : 40;
            for (int r = 0; r < randomRows; ++r)
                literals.push_back(kind.Class == TClass::Binary ? RandomBytes(g, longest)
                                                                : RandomText(g, longest));
            // The id is the literal's place in the list, so a refused literal leaves a gap in the
            // ids. ErrorTextOf catches the error and its text is dropped on purpose.
            for (std::size_t r = 0; r < literals.size(); ++r)
                ErrorTextOf([&] {
                    Run(AnsiString("INSERT INTO " + table + " VALUES (" + std::to_string(r) + ", " +
                                   literals[r] + ")"));
                });
        }
    }

    // Each row's stored value, or "refused".
    using TOutcome = std::map<Integer, std::string>;

    // The ids come from what was stored, as counting up from 0 would name rows the column had
    // refused.
    static std::vector<Integer> Ids(const std::string &table) {
        std::vector<Integer> ids;
        for (const auto &[id, value] : StoredValues(table))
            ids.push_back(id);
        return ids;
    }

    // Runs the statement in a transaction (a refused change outside one is tried again after a pause);
    // false when it was refused.
    bool Accepted(const std::string &statement) {
        const AnsiString error =
            ErrorTextOf([&] { Run(AnsiString("START TRANSACTION; " + statement + "; COMMIT")); });
        // After an error the transaction must be ended here, before the next statement starts one
        // of its own.
        if (!error.empty())
            Run("ROLLBACK");
        return error.empty();
    }

    // Runs the statement for every row at once; when it is refused, the reset and then the statement row
    // by row (each refused row noted).
    TOutcome Write(const std::string &target, const std::vector<Integer> &ids, const std::string &all,
                   const std::string &reset, const std::function<std::string(Integer id)> &one) {
        TOutcome outcome;
        // One bad value refuses the whole statement, so the rows are then tried singly to learn
        // which of them it was.
        if (!Accepted(all)) {
            // The row by row attempts need the target as it was before the first statement: empty
            // for the inserts, or holding ids with no x for the update.
            Run(AnsiString(reset));
            for (Integer id : ids)
                if (!Accepted(one(id)))
                    outcome[id] = "refused";
        }
        // A refused UPDATE leaves its row in the table without a value. The check on count keeps
        // that row's "refused" from being replaced by the empty value.
        for (const auto &[id, value] : StoredValues(target))
            if (!outcome.count(id))
                outcome[id] = value;
        return outcome;
    }

    // Runs one query object again for each source row with both parameters set anew. The setter
    // follows the source kind, so the value arrives as a wide text, BLOB, memo or plain string. A
    // refused row is noted and the loop goes on.
    TOutcome WriteByParameter(const std::string &source, const TKind &kind, const std::string &target) {
        TOutcome outcome;
        auto from = Opened(AnsiString(source));
        TMRVQuery query;
        query.SetDatabaseName("sqldb");
        query.SQL().SetText(AnsiString("INSERT INTO " + target + " VALUES (:i, :p)"));
        for (from->First(); !from->Eof(); from->Next()) {
            const Integer id = from->Fields()[0]->AsInteger();
            TField *x = from->Fields()[1];
            query.ParamByName("i")->SetAsInteger(id);
            TParam *p = query.ParamByName("p");
            if (kind.Class == TClass::Wide)
                p->SetValue(Variant(x->AsWideString()));
            else if (kind.Class == TClass::Binary)
                p->SetAsBlob(x->AsString());
            else if (x->IsBlob())
                p->SetAsMemo(x->AsString());
            else
                p->SetAsString(x->AsString());
            if (!ErrorTextOf([&] { query.ExecSQL(); }).empty())
                outcome[id] = "refused";
        }
        from->Close();
        for (const auto &[id, value] : StoredValues(target))
            if (!outcome.count(id))
                outcome[id] = value;
        return outcome;
    }

    // A source value in the terms of a target class: its characters, or the bytes a byte or BLOB kind
    // takes of it.
    static WideString Characters(TField *field, TClass c) {
        // Both classes end up as wide text, so an 8-bit field can be compared with a wide one; 'a
        // b ' and 'a b' count as equal.
        return WithoutTrailing(c == TClass::Wide ? field->AsWideString() : AnsiToWide(field->AsString()),
                               u' ');
    }
    // A wide text goes into a BLOB as its raw two-byte characters, but into a byte column as
    // converted 8-bit text. For '12' that is four bytes against two.
    static std::string Bytes(TField *field, TClass from, bool blob) {
        if (from == TClass::Wide)
            return blob ? [&] {
                const WideString text = field->AsWideString();
                return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
            }()
                        : std::string(WideToAnsi(field->AsWideString()));
        return field->AsString();
    }

    // Each stored value of the target reads back as its source's characters or bytes; a refused one
    // was longer than the target holds. Texts are found by `=` beside their source.
    int CheckReadBack(const std::string &what, const std::string &source, const TKind &from,
                      const std::string &target, const TKind &to, const TOutcome &outcome) {
        int failures = 0;
        auto src = Opened(AnsiString(source));
        auto dst = Opened(AnsiString(target));
        for (src->First(); !src->Eof(); src->Next()) {
            const Integer id = src->Fields()[0]->AsInteger();
            const auto found = outcome.find(id);
            if (found == outcome.end())
                continue;
            const bool refused = found->second == "refused";
            bool fits = true, same = true;
            TField *x = src->Fields()[1];
            // A refused row is not looked up, and a stored one that cannot be found counts as
            // different.
            if (refused || !dst->Locate("id", Variant(id), {})) {
                same = false;
            } else if (IsTextual(to.Class)) {
                const WideString expected = Characters(x, from.Class);
                fits = to.Holds == 0 || expected.size() <= static_cast<std::size_t>(to.Holds);
                same = Characters(dst->Fields()[1], to.Class) == expected;
            } else {
                // The target field settles which form of a wide source to expect, since BYTES and
                // VARBYTES take other bytes than the BLOB kinds.
                const bool blob = dst->Fields()[1]->IsBlob();
                // An 8-bit text keeps its terminator in a BLOB; a BYTES value is filled with zero bytes.
                const std::string expected = WithoutTrailing(Bytes(x, from.Class, blob), '\0');
                fits = to.Holds == 0 || expected.size() <= static_cast<std::size_t>(to.Holds);
                same = WithoutTrailing(std::string(dst->Fields()[1]->AsString()), '\0') == expected;
            }
            if (refused) {
                // Only a value longer than the target is refused: measure it.
                const std::size_t length = IsTextual(to.Class) ? Characters(x, from.Class).size()
                                                               : Bytes(x, from.Class, false).size();
                // The ten characters of '2024-02-29' may be refused by CHAR(8), but the eight of
                // '12:34:56' may not. Texts are measured without blanks at the end, so a text too
                // long merely by such blanks must be accepted.
                fits = to.Holds == 0 || length <= static_cast<std::size_t>(to.Holds);
            }
            // Two things fail: refusing a value that fits, and storing one that reads back
            // otherwise. A value that is too long and silently cut therefore fails as well, unless
            // just the stripped ending was lost.
            if ((refused && fits) || (!refused && !same)) {
                // Each bad row is counted, but only the first ten are printed.
                if (failures++ < 10)
                    ADD_FAILURE() << what << " row " << id << ": "
                                  << (refused ? "refused" : "read back differs: " + found->second);
            }
        }
        if (IsTextual(to.Class)) {
            // Blanks at the end of a text longer than the target may go.
            Open(AnsiString("SELECT COUNT(*) FROM " + target + " d, " + source +
                            " s WHERE d.id = s.id AND d.x IS NOT NULL AND RTRIM(d.x) <> RTRIM(s.x)"));
            const TRows differ =
                Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable());
            // The query counts the unequal rows, so a good result is the single row 0. However
            // many rows differ, this adds one failure.
            if (differ != TRows{{"0"}}) {
                ++failures;
                ADD_FAILURE() << what << ": rows not equal by = to their source: " << *differ[0][0];
            }
        }
        return failures;
    }

    // The fields' own setters: a wide text by SetAsWideString, bytes by SetAsString; what fits reads back.
    int CheckFieldSetters(const std::string &what, const std::string &source, const TKind &from,
                          const std::string &target, const TKind &to) {
        // Texts go only into text kinds here, and bytes only into byte kinds.
        if (IsTextual(from.Class) != IsTextual(to.Class) || to.Class == TClass::Other)
            return 0;
        int failures = 0;
        Run(AnsiString("DELETE FROM " + target));
        auto src = Opened(AnsiString(source));
        auto dst = Opened(AnsiString(target));
        for (src->First(); !src->Eof(); src->Next()) {
            TField *x = src->Fields()[1];
            const bool textual = IsTextual(to.Class);
            const std::size_t length = textual ? Characters(x, from.Class).size()
                                               : WithoutTrailing(std::string(x->AsString()), '\0').size();
            // Values longer than the target are left out, so each remaining one must be stored and
            // read back whole.
            if (to.Holds > 0 && length > static_cast<std::size_t>(to.Holds))
                continue;
            dst->Append();
            dst->Fields()[0]->SetAsInteger(src->Fields()[0]->AsInteger());
            if (textual)
                dst->Fields()[1]->SetAsWideString(x->AsWideString());
            else
                dst->Fields()[1]->SetAsString(x->AsString());
            dst->Post();
            // The values are compared right after Post, while both tables still stand on the row.
            // Both texts are read as wide, matching the setter used, even where a column is 8-bit.
            const bool same = textual
                                  ? Characters(dst->Fields()[1], TClass::Wide) == Characters(x, TClass::Wide)
                                  : WithoutTrailing(std::string(dst->Fields()[1]->AsString()), '\0') ==
                                        WithoutTrailing(std::string(x->AsString()), '\0');
            if (!same && failures++ < 10)
                ADD_FAILURE() << what << " by the field's setter: row " << src->Fields()[0]->AsInteger()
                              << " reads back otherwise";
        }
        return failures;
    }

    // A stored value as the ways compare it: an 8-bit text keeps its terminator in a BLOB, a memo
    // value does not, and a memo parameter is a text.
    static std::string Comparable(std::string stored, const TKind &from, const TKind &to) {
        const bool blob = std::string(to.Type) == "BLOB" || std::string(to.Type) == "GRAPHIC";
        // Two characters of the stored form stand for one byte, so "313200" becomes "3132". The
        // size check keeps a lone "00" from turning into nothing, and byte sources keep their
        // final zero because there it is part of the value.
        if (blob && from.Class == TClass::Text && stored.size() > 2 && stored.ends_with("00"))
            stored.resize(stored.size() - 2);
        return stored;
    }

    // Returns the number of failures and adds the rows of each pair to checked. The five target
    // tables are made once per target kind, emptied for each source kind and dropped at the end,
    // so the next kind can use the same names.
    int CheckEveryPair(int &checked) {
        int failures = 0;
        for (const TKind &to : TargetKinds) {
            const std::vector<std::string> ways = {"w_values", "w_update", "w_select", "w_param", "w_field"};
            for (const std::string &way : ways)
                Run(AnsiString("CREATE TABLE " + way + " (id INTEGER, x " + to.Type + ")"));
            for (std::size_t k = 0; k < SourceKinds.size(); ++k) {
                const TKind &from = SourceKinds[k];
                const std::string source = "src" + std::to_string(k);
                const std::string what = std::string(from.Type) + " into " + to.Type;
                const std::vector<Integer> ids = Ids(source);
                for (const std::string &way : ways)
                    Run(AnsiString("DELETE FROM " + way));
                // The value is taken from the source table by a subquery, so the target receives a
                // value of the source's kind and not a literal.
                const auto value = [&](Integer id) {
                    return "(SELECT x FROM " + source + " WHERE id = " + std::to_string(id) + ")";
                };
                std::string rows;
                // Builds one list for a single INSERT, such as (0, (SELECT x FROM src0 WHERE id =
                // 0)), (1, …).
                for (Integer id : ids)
                    rows += (rows.empty() ? "(" : ", (") + std::to_string(id) + ", " + value(id) + ")";
                std::string updates;
                // An UPDATE needs rows to change, so each id is first inserted without x. The same
                // text is part of the reset, which has to bring these rows back after emptying the
                // table.
                for (Integer id : ids)
                    updates += "INSERT INTO w_update (id) VALUES (" + std::to_string(id) + ");";
                Run(AnsiString(updates));
                const TOutcome byValues = Write("w_values", ids, "INSERT INTO w_values VALUES " + rows,
                                                "DELETE FROM w_values", [&](Integer id) {
                                                    return "INSERT INTO w_values VALUES (" +
                                                           std::to_string(id) + ", " + value(id) + ")";
                                                });
                const TOutcome byUpdate = Write(
                    "w_update", ids,
                    "UPDATE w_update SET x = (SELECT x FROM " + source + " s WHERE s.id = w_update.id)",
                    "DELETE FROM w_update; " + updates, [&](Integer id) {
                        return "UPDATE w_update SET x = " + value(id) + " WHERE id = " + std::to_string(id);
                    });
                const TOutcome bySelect =
                    Write("w_select", ids, "INSERT INTO w_select SELECT id, x FROM " + source,
                          "DELETE FROM w_select", [&](Integer id) {
                              return "INSERT INTO w_select SELECT id, x FROM " + source +
                                     " WHERE id = " + std::to_string(id);
                          });
                const TOutcome byParameter = WriteByParameter(source, from, "w_param");
                checked += static_cast<int>(ids.size());
                const std::vector<std::pair<const char *, const TOutcome *>> others = {
                    {"UPDATE", &byUpdate}, {"INSERT … SELECT", &bySelect}, {"a parameter", &byParameter}};
                // VALUES is the yardstick the other three ways are held against. A refusal must
                // match a refusal, and a row that was neither stored nor refused shows up as
                // "missing".
                for (const auto &[name, other] : others)
                    for (Integer id : ids) {
                        const auto a = byValues.find(id), b = other->find(id);
                        const std::string left = Comparable(a == byValues.end() ? "missing" : a->second, from,
                                                            to),
                                          right =
                                              Comparable(b == other->end() ? "missing" : b->second, from, to);
                        // The count is shared by all pairs and includes read-back failures, so the
                        // cap of 20 messages holds for the whole call and not for one pair.
                        if (left != right && failures++ < 20)
                            ADD_FAILURE() << what << " row " << id << "\n VALUES: " << left << "\n " << name
                                          << ": " << right;
                    }
                // Bytes written into a text kind have no characters to compare with, so that
                // pairing is left to the comparison above; texts into byte kinds are read back.
                // Looking at w_values is enough, as the other ways have just been compared with
                // it.
                if (to.Class != TClass::Other &&
                    (IsTextual(to.Class) == IsTextual(from.Class) || to.Class == TClass::Binary))
                    failures += CheckReadBack(what, source, from, "w_values", to, byValues);
                failures += CheckFieldSetters(what, source, from, "w_field", to);
            }
            for (const std::string &way : ways)
                Run(AnsiString("DROP TABLE " + way));
        }
        return failures;
    }
};

TEST_F(TextByteKindsTest, TextsAndBytesGoIntoEveryKindAlikeByEveryWayAndKeepTheirCharactersSoak) {
    // The time is tested after the round, so even a duration of zero gives one full round.
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(0));
    std::uint64_t seed = IveldaSoak::Seed("TextByteKinds", 9703);
    int rounds = 0, checked = 0;
    do {
        // The seed grows with each round, so every round draws other values; the message names
        // seed - 1, the one this round used.
        TRandomChoices g(static_cast<unsigned>(seed++));
        Fill(g, 3);
        const int failures = CheckEveryPair(checked);
        // The tables go before the assertion, and the next Fill needs their names free.
        for (std::size_t k = 0; k < SourceKinds.size(); ++k)
            Run(AnsiString("DROP TABLE src" + std::to_string(k)));
        ++rounds;
        ASSERT_EQ(failures, 0) << "seed " << seed - 1;
    } while (std::chrono::steady_clock::now() < end);
    // This guards against a run that passes because hardly any source row was stored. A round
    // offers at most 7 text kinds with 10 rows and 3 byte kinds with 7, thus 91 rows, met by 28
    // target kinds for 2548 checks; passing 1000 takes at least 36 stored rows on average.
    EXPECT_GT(checked, 1000 * rounds); // every source row met every target kind
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] TextByteKinds: " << rounds << " rounds, " << checked << " values\n";
}

} // namespace
