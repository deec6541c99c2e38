// Seeded random statements compared with SQLite: UPDATE, DELETE and INSERT whose subqueries
// read their own target, directly and through derived tables and derived set operations, over a table
// with indexes and over its index-free copy, on a single-user file, a multi-user one and in a
// transaction; set operations, CASE and COALESCE over every pair of column kinds; and select lists
// without a column of the derived set operation they read.
//
// SQLite lets an UPDATE's subquery see the rows the statement already changed, so a change is judged by
// the query that reads the table as it was: UPDATE by the SELECT of every row's new values, DELETE by
// the SELECT of the rows it keeps; INSERT … SELECT and INSERT … VALUES, which SQLite runs on the table
// as it was, by the statement itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Changemodes.h"
#include "Cp1250.h"
#include "Mrvsqlcursorcommand.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

namespace {

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A cell as both languages show it: a number by its value (the engine writes a decimal comma and drops
// ".0"), "True" and "False" as SQLite's 1 and 0, anything else as it stands.
TRows Canonical(TRows rows) {
    for (TRow &row : rows)
        for (TCell &cell : row) {
            if (!cell)
                continue;
            std::string text = *cell;
            if (text == "True" || text == "False") {
                cell = AnsiString(text == "True" ? "1" : "0");
                continue;
            }
            if (text.find_first_not_of("-+0123456789,.eE") != std::string::npos || text.empty())
                continue;
            std::replace(text.begin(), text.end(), ',', '.');
            char *end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (end && *end == '\0') {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.15g", value);
                cell = AnsiString(buffer);
            }
        }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// --- change statements that read their own target ------------------------------------------------------

// p has indexes on k and v, pc none: the statements name either as {p}.
const char *const ChangeTables = "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER);\n"
                                 "CREATE TABLE pc (id INTEGER, k INTEGER, v INTEGER)";
const char *const ChangeIndexes = "CREATE INDEX p_k ON p (k); CREATE INDEX p_v ON p (v)";

// One change: the engine's text, SQLite's text of the same change (empty: the same), and SQLite's query
// of the rows the table must hold afterwards (empty: the table's rows after SQLite's own change).
struct TChange {
    std::string Ours, Theirs, Oracle;
};

class TChangeGenerator : public TRandomChoices {
public:
    using TRandomChoices::TRandomChoices;

    std::string Rows() {
        std::string rows;
        const int count = 5 + Number(6);
        for (int i = 0; i < count; ++i)
            rows += (i ? ", (" : "(") + std::to_string(i + 1) + ", " + std::to_string(Number(3)) + ", " +
                    Value(10, 15) + ")";
        return rows;
    }
    std::string Constant() { return std::to_string(Number(10)); }

    // A subquery of one value that reads the target again, the outer row being o. Directly (under an
    // alias of its own; only when o is an alias, as the table's own name would there mean the subquery's
    // table), through a derived table, or through a derived set operation.
    std::string SelfValue(const std::string &o, bool direct = true) {
        static const std::vector<std::string> aggregates = {"SUM", "MAX", "MIN", "COUNT"};
        const std::string aggregate = Pick(aggregates);
        const std::string column = aggregate == "COUNT" ? "*" : "Z.v";
        std::string from;
        switch (Number(direct ? 4 : 3) + (direct ? 0 : 1)) {
        case 0:
            from = "{p} Z";
            break;
        case 1:
            from = "(SELECT k, v FROM {p} X WHERE X.v > " + Constant() + ") Z";
            break;
        case 2:
            from = "(SELECT k, v FROM {p} X " + Pick(SetOperations()) + " SELECT k, v FROM {p} Y) Z";
            break;
        default:
            from = "(SELECT k, v FROM {p} X UNION ALL SELECT k, v + 1 FROM {p} Y WHERE Y.k = " +
                   std::to_string(Number(3)) + ") Z";
        }
        // No outer row (a VALUES row): a constant key.
        std::string where = "Z.k = " + (o.empty() ? std::to_string(Number(3)) : o + ".k");
        if (!o.empty() && Chance(40))
            where += " AND Z.v " + std::string(Chance(50) ? "<= " : "> ") + o + ".v";
        return "(SELECT " + aggregate + "(" + column + ") FROM " + from + " WHERE " + where + ")";
    }
    static const std::vector<std::string> &SetOperations() {
        static const std::vector<std::string> operations = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
        return operations;
    }

    // A condition on the outer row o that holds or not, never unknown in SQLite where the engine says
    // false (no NOT over a comparison that meets a null).
    std::string Condition(const std::string &o) {
        switch (Number(5)) {
        case 0:
            return o + ".k > " + std::to_string(Number(2));
        case 1:
            return o + ".v < " + SelfValue(o, o == "o");
        case 2:
            return SelfValue(o, o == "o") + " > " + Constant();
        case 3:
            return "EXISTS (SELECT 1 FROM (SELECT id, k, v FROM {p} X " + Pick(SetOperations()) +
                   " SELECT id, k, v FROM {p} Y WHERE Y.v > " + Constant() + ") Z WHERE Z.k = " + o +
                   ".k AND Z.id <> " + o + ".id)";
        default:
            return o + ".id IN (SELECT Z.id FROM (SELECT id, v FROM {p} X WHERE X.v > " + Constant() + ") Z)";
        }
    }

    TChange Make() {
        // The outer row is named by an alias, or through derived tables by the table's own name.
        const bool aliased = Chance(60);
        const std::string o = aliased ? "o" : "{p}";
        const std::string target = aliased ? "{p} AS o" : "{p}";
        TChange c;
        switch (Number(4)) {
        case 0: {
            std::string value = SelfValue(o, aliased);
            if (Chance(30))
                value = "COALESCE(" + value + ", -1)";
            const std::string condition = Chance(40) ? Condition(o) : std::string();
            c.Ours =
                "UPDATE " + target + " SET v = " + value + (condition.empty() ? "" : " WHERE " + condition);
            c.Oracle =
                "SELECT " + o + ".id, " + o + ".k, " +
                (condition.empty() ? value
                                   : "CASE WHEN " + condition + " THEN " + value + " ELSE " + o + ".v END") +
                " FROM " + target;
            break;
        }
        case 1: {
            const std::string condition = Condition(o);
            c.Ours = "DELETE FROM " + target + " WHERE " + condition;
            c.Oracle = "SELECT " + o + ".id, " + o + ".k, " + o + ".v FROM " + target +
                       " WHERE NOT COALESCE(" + condition + ", 0)";
            break;
        }
        case 2:
            c.Ours = "INSERT INTO {p} VALUES (100, 0, " + SelfValue("") + "), (101, 1, " + SelfValue("") +
                     "), (102, 2, " + SelfValue("") + ")";
            break;
        default: {
            const std::string source =
                Chance(50)
                    ? "{p} S WHERE S.v > " + Constant()
                    : "(SELECT id, k, v FROM {p} X " + Pick(SetOperations()) +
                          " SELECT id, k, v + 1 FROM {p} Y) S WHERE S.k = " + std::to_string(Number(3));
            c.Ours = "INSERT INTO {p} SELECT S.id + 100, S.k, " + SelfValue("S") + " FROM " + source;
        }
        }
        c.Theirs = c.Ours;
        return c;
    }
};

class RandomChangeTest : public ScriptTest, public ::testing::WithParamInterface<TChangeMode> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (GetParam() == TChangeMode::MultiUser)
            ReopenMultiUser();
        Run(AnsiString(std::string(ChangeTables) + ";\n" + ChangeIndexes));
        Sqlite.Run("CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER)");
    }
    // Both tables and SQLite's p hold the rows.
    void Reset(const std::string &rows) {
        Run(AnsiString("DELETE FROM p; DELETE FROM pc; INSERT INTO p VALUES " + rows +
                       "; INSERT INTO pc VALUES " + rows));
        Sqlite.Run("DELETE FROM p; INSERT INTO p VALUES " + rows);
    }
    TRows TableRows(const char *table) {
        Open(AnsiString("SELECT id, k, v FROM ") + table);
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()));
    }
    TSqliteDb Sqlite;
};

TEST_P(RandomChangeTest, ChangesReadTheirTargetAsItWas) {
    TChangeGenerator g(1009u + 7u * static_cast<unsigned>(GetParam()));
    int failures = 0;
    for (int i = 0; i < 40 && failures < 5; ++i) {
        const std::string rows = g.Rows();
        const TChange c = g.Make();
        Reset(rows);
        const std::string theirs = Replace(c.Theirs, "{p}", "p");
        TRows expected;
        if (c.Oracle.empty()) {
            Sqlite.Run(theirs);
            expected = Sorted(Sqlite.Run("SELECT id, k, v FROM p"));
        } else {
            expected = Sorted(Sqlite.Run(Replace(c.Oracle, "{p}", "p")));
        }
        for (const char *table : {"p", "pc"}) {
            const std::string text = InChangeMode(GetParam(), Replace(c.Ours, "{p}", table));
            TRows ours;
            const AnsiString error = ErrorTextOf([&] {
                Run(AnsiString(text));
                ours = TableRows(table);
            });
            if (!error.empty() || ours != expected) {
                ADD_FAILURE() << text << " over " << rows << "\n ours:   "
                              << (error.empty() ? ::testing::PrintToString(ours) : std::string(error))
                              << "\n SQLite: " << ::testing::PrintToString(expected);
                ++failures;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomChangeTest,
                         ::testing::Values(TChangeMode::SingleUser, TChangeMode::MultiUser,
                                           TChangeMode::InTransaction),
                         [](const ::testing::TestParamInfo<TChangeMode> &info) {
                             return ChangeModeName(info.param);
                         });

// --- result columns of two kinds -------------------------------------------------------------------

// A column kind, two values of it and null as both languages write them, and the class of values it
// holds: a set operation, CASE or COALESCE of a number and a date is refused, any other pair answers.
struct TKind {
    const char *Type;
    const char *Ours[2];
    const char *Theirs[2];
    bool Number, Date;
};

const std::vector<TKind> Kinds = {
    {"SHORTINT", {"-7", "100"}, {"-7", "100"}, true, false},
    {"SMALLINT", {"-300", "2"}, {"-300", "2"}, true, false},
    {"INTEGER", {"2", "70000"}, {"2", "70000"}, true, false},
    {"LARGEINT", {"5000000000", "-3"}, {"5000000000", "-3"}, true, false},
    {"BYTE", {"7", "255"}, {"7", "255"}, true, false},
    {"WORD", {"65535", "3"}, {"65535", "3"}, true, false},
    {"TOLVANOR", {"4000000000", "2"}, {"4000000000", "2"}, true, false},
    {"SINGLE", {"1.5", "-0.25"}, {"1.5", "-0.25"}, true, false},
    {"FLOAT", {"2.5", "1e10"}, {"2.5", "1e10"}, true, false},
    {"CURRENCY", {"3.25", "-1.5"}, {"3.25", "-1.5"}, true, false},
    {"BOOLEAN", {"1", "0"}, {"1", "0"}, true, false},
    {"DATE", {"DATE '2024-01-15'", "DATE '1999-12-31'"}, {"'2024.01.15.'", "'1999.12.31.'"}, false, true},
    {"DATETIME",
     {"TIMESTAMP '2024-01-15 10:20:30'", "TIMESTAMP '1999-12-31 00:00:00'"},
     {"'2024.01.15. 10:20:30'", "'1999.12.31.'"},
     false,
     true},
    {"VARCHAR(3)", {"'abc'", "'x'"}, {"'abc'", "'x'"}, false, false},
    {"VARCHAR(12)", {"'abcdefghijkl'", "'x'"}, {"'abcdefghijkl'", "'x'"}, false, false},
    {"CHAR(5)", {"'hello'", "'ab'"}, {"'hello'", "'ab'"}, false, false},
};

bool IsText(const TKind &kind) {
    return !kind.Number && !kind.Date;
}

class KindPairTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // kinds: id and one column of every kind (c0 …), the two values of each and a null, in random rows.
    void SetUp() override {
        ScriptTest::SetUp();
        TRandomChoices g(GetParam());
        std::string create = "CREATE TABLE kinds (id INTEGER",
                    createTheirs = "CREATE TABLE kinds (id INTEGER";
        for (std::size_t c = 0; c < Kinds.size(); ++c) {
            create += ", c" + std::to_string(c) + " " + Kinds[c].Type;
            createTheirs += ", c" + std::to_string(c);
        }
        std::string ours = ");\nINSERT INTO kinds VALUES ", theirs = ours;
        for (int r = 0; r < 6; ++r) {
            ours += (r ? ", (" : "(") + std::to_string(r);
            theirs += (r ? ", (" : "(") + std::to_string(r);
            for (const TKind &kind : Kinds) {
                const int pick = g.Number(3);
                ours += std::string(", ") + (pick == 2 ? "NULL" : kind.Ours[pick]);
                theirs += std::string(", ") + (pick == 2 ? "NULL" : kind.Theirs[pick]);
            }
            ours += ")";
            theirs += ")";
        }
        Run(AnsiString(create + ours + ";\nCREATE TABLE sink (x VARCHAR(40))"));
        Sqlite.Run(createTheirs + theirs + ";\nCREATE TABLE sink (x TEXT)");
    }
    // The rows of the text as Canonical gives them, or its error code (and message).
    Integer Answer(const std::string &text, TRows &rows, AnsiString &message) {
        return ErrorCodeOf([&] {
            try {
                Open(AnsiString(text));
                rows = Canonical(
                    Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()));
            } catch (const Exception &e) {
                message = e.Message();
                throw;
            }
        });
    }
    TSqliteDb Sqlite;
};

TEST_P(KindPairTest, AColumnOfTwoKindsHoldsBothOrIsRefused) {
    TRandomChoices g(GetParam() * 31337u + 1u);
    int failures = 0, answered = 0, refused = 0;
    for (int i = 0; i < 80 && failures < 5; ++i) {
        const int l = g.Number(static_cast<int>(Kinds.size())), r = g.Number(static_cast<int>(Kinds.size()));
        const std::string a = "c" + std::to_string(l), b = "c" + std::to_string(r);
        const TKind &left = Kinds[static_cast<std::size_t>(l)], &right = Kinds[static_cast<std::size_t>(r)];
        const std::string set = "SELECT " + a + " AS x FROM kinds " +
                                g.Pick(TChangeGenerator::SetOperations()) + " SELECT " + b + " FROM kinds";
        std::string text;
        bool overSet = true;
        switch (g.Number(5)) {
        case 0:
            text = set;
            break;
        case 1:
            text = "SELECT id, CASE WHEN id < " + std::to_string(g.Number(6)) + " THEN " + a + " ELSE " + b +
                   " END FROM kinds";
            overSet = false;
            break;
        case 2:
            text = "SELECT id, COALESCE(" + a + ", " + b + ") FROM kinds";
            overSet = false;
            break;
        case 3:
            // Read through a derived table, by a condition when both are numbers.
            text = "SELECT x FROM (" + set + ") D" +
                   (left.Number && right.Number ? " WHERE x > " + std::to_string(g.Number(5)) : "");
            break;
        default:
            text = "INSERT INTO sink SELECT x FROM (" + set + ") D; SELECT x FROM sink";
        }
        // INTERSECT and EXCEPT also refuse a text beside another kind, whose order differs from the text's.
        const bool merges = overSet && (set.find("INTERSECT") != std::string::npos ||
                                        set.find("EXCEPT") != std::string::npos);
        const bool refuses = (left.Number && right.Date) || (left.Date && right.Number) ||
                             (merges && IsText(left) != IsText(right));
        TRows ours;
        AnsiString message;
        Run("DELETE FROM sink");
        const Integer code = Answer(text, ours, message);
        bool correct;
        TRows theirs;
        if (refuses) {
            correct = code == 10343 || code == 30552;
            refused += correct ? 1 : 0;
        } else {
            Sqlite.Run("DELETE FROM sink");
            theirs = Canonical(Sqlite.Run(text));
            correct = code == 0 && ours == theirs;
            answered += correct ? 1 : 0;
        }
        if (!correct) {
            ADD_FAILURE() << text << " (" << left.Type << ", " << right.Type << ")\n ours:   "
                          << (code ? "error " + std::to_string(code) + " " + std::string(message)
                                   : ::testing::PrintToString(ours))
                          << "\n SQLite: "
                          << (refuses ? std::string("refused") : ::testing::PrintToString(theirs));
            ++failures;
        }
    }
    EXPECT_GT(answered, 40);
    EXPECT_GT(refused, 0);
}

// GROUP BY a column of any kind with every aggregate over nulls and ties, and HAVING; TOP n ordered by
// several columns of any kind, ascending and descending, the key completed by id: SQLite's rows.
TEST_P(KindPairTest, GroupsAndTopRowsOfEveryKindAsSQLiteDoes) {
    TRandomChoices g(GetParam() * 7907u + 3u);
    const int count = static_cast<int>(Kinds.size());
    auto column = [&](int c) { return "c" + std::to_string(c); };
    // SUM and AVG read numbers; a boolean is shown as a word by the engine, as a number by SQLite.
    auto summable = [&](int c) {
        return Kinds[static_cast<std::size_t>(c)].Number &&
               std::string(Kinds[static_cast<std::size_t>(c)].Type) != "BOOLEAN";
    };
    int failures = 0;
    for (int i = 0; i < 60 && failures < 5; ++i) {
        std::string ours, theirs;
        if (g.Chance(60)) {
            const int by = g.Number(count), second = g.Number(count);
            std::string list = column(by) + ", COUNT(*)";
            for (int n = 1 + g.Number(3); n > 0; --n) {
                const int c = g.Number(count);
                static const std::vector<std::string> any = {"COUNT", "MIN", "MAX"}, numeric = {"SUM", "AVG"};
                list += ", " + (summable(c) && g.Chance(50) ? g.Pick(numeric) : g.Pick(any)) + "(" +
                        column(c) + ")";
            }
            ours = "SELECT " + list + " FROM kinds GROUP BY " + column(by) +
                   (g.Chance(30) && second != by ? ", " + column(second) : "");
            if (g.Chance(30))
                ours += " HAVING COUNT(*) > " + std::to_string(g.Number(3));
            theirs = ours;
        } else {
            std::string key;
            std::vector<int> keyed;
            for (int n = 1 + g.Number(3); n > 0; --n) {
                const int c = g.Number(count);
                if (std::find(keyed.begin(), keyed.end(), c) != keyed.end())
                    continue; // a column named again in ORDER BY orders nothing more
                keyed.push_back(c);
                key += column(c) + (g.Chance(40) ? " DESC" : "") + ", ";
            }
            key += "id";
            const std::string top = std::to_string(1 + g.Number(5));
            const std::string shown = "id, " + column(g.Number(count));
            ours = "SELECT TOP " + top + " " + shown + " FROM kinds ORDER BY " + key;
            theirs = "SELECT " + shown + " FROM kinds ORDER BY " + key + " LIMIT " + top;
        }
        TRows answer;
        AnsiString message;
        const Integer code = Answer(ours, answer, message);
        const TRows expected = Canonical(Sqlite.Run(theirs));
        if ((code != 0 || answer != expected) && failures++ < 5)
            ADD_FAILURE() << ours << "\n ours:   "
                          << (code ? "error " + std::to_string(code) + " " + std::string(message)
                                   : ::testing::PrintToString(answer))
                          << "\n SQLite: " << ::testing::PrintToString(expected);
    }
}

// Texts that differ in case or accent only are groups of their own, as SQLite keeps them.
TEST_P(KindPairTest, TextsOfOtherCaseOrAccentAreGroupsOfTheirOwn) {
    TRandomChoices g(GetParam() * 5501u + 9u);
    const std::vector<AnsiString> words = {"alma"_a, "Alma"_a,  "ALMA"_a, "álma"_a,
                                           "Álma"_a, "körte"_a, "Körte"_a};
    std::string rows;
    for (int r = 0; r < 14; ++r)
        rows += std::string(r ? ", (" : "(") + std::to_string(r) + ", " +
                (g.Chance(15) ? std::string("NULL") : "'" + std::string(g.Pick(words)) + "'") + ", " +
                std::to_string(g.Number(4)) + ")";
    Run(AnsiString("CREATE TABLE words (id INTEGER, t VARCHAR(8), n INTEGER); INSERT INTO words VALUES " +
                   rows));
    Sqlite.Run("CREATE TABLE words (id INTEGER, t TEXT, n INTEGER); INSERT INTO words VALUES " + rows);
    for (const char *text : {"SELECT t, COUNT(*), SUM(n), MIN(n), MAX(id) FROM words GROUP BY t",
                             "SELECT t, n, COUNT(id) FROM words GROUP BY t, n HAVING COUNT(*) > 1"}) {
        TRows rows;
        AnsiString message;
        EXPECT_EQ(Answer(text, rows, message), 0) << text << ": " << message;
        EXPECT_EQ(rows, Canonical(Sqlite.Run(text))) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, KindPairTest, ::testing::Values(1u, 2u, 3u));

// --- select lists without a column of the derived set operation ---------------------------------------

class ComputedListTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TChangeGenerator g(GetParam());
        const std::string script = "CREATE TABLE a (id INTEGER, k INTEGER, v INTEGER);\n"
                                   "CREATE TABLE b (id INTEGER, k INTEGER, v INTEGER);\n"
                                   "CREATE TABLE r (c1 INTEGER, c2 INTEGER);\n"
                                   "INSERT INTO a VALUES " +
                                   g.Rows() + ";\nINSERT INTO b VALUES " + g.Rows();
        Run(AnsiString(script));
        Sqlite.Run(script);
    }
    TSqliteDb Sqlite;
};

TEST_P(ComputedListTest, ComputedColumnsOverDerivedSetOperations) {
    static const std::vector<std::string> items = {"1", "x + 0",    "-x",         "y * 2",         "x - y",
                                                   "7", "x + 0, 1", "DISTINCT 1", "DISTINCT y - 1"};
    TChangeGenerator g(GetParam() * 7919u + 5u);
    int failures = 0;
    for (int i = 0; i < 60 && failures < 5; ++i) {
        const std::string set = "(SELECT k AS x, v AS y FROM a " + g.Pick(TChangeGenerator::SetOperations()) +
                                " SELECT " + (g.Chance(50) ? "k, v" : "v, id") + " FROM b) D";
        const std::string where = g.Chance(40) ? " WHERE D.x > " + std::to_string(g.Number(3)) : "";
        std::string text, list = g.Pick(items);
        switch (g.Number(4)) {
        case 0:
        case 1:
            text = "SELECT " + list + " FROM " + set + where;
            break;
        case 2:
            text = "SELECT id FROM b WHERE EXISTS (SELECT 1 FROM " + set + " WHERE D.x = b.k)";
            break;
        default:
            text = "INSERT INTO r SELECT 0, " + std::string(g.Chance(50) ? "x" : "-y") + " FROM " + set +
                   where + "; SELECT c1, c2 FROM r";
        }
        Run("DELETE FROM r");
        Sqlite.Run("DELETE FROM r");
        const TRows theirs = Sorted(Sqlite.Run(text));
        TRows ours;
        const AnsiString error = ErrorTextOf([&] {
            Open(AnsiString(text));
            ours = Sorted(
                Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()));
        });
        if (!error.empty() || ours != theirs) {
            ADD_FAILURE() << text << "\n ours:   "
                          << (error.empty() ? ::testing::PrintToString(ours) : std::string(error))
                          << "\n SQLite: " << ::testing::PrintToString(theirs);
            ++failures;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ComputedListTest, ::testing::Values(1u, 2u, 3u));

} // namespace
