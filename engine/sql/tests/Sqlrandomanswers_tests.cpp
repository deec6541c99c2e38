// Seeded random statements run here and in SQLite over the same random rows: conditions over derived
// set operations and derived joins (qualified and not), ORDER BY by name, qualifier, alias and position
// over joins of tables with same-named columns, with and without TOP, and self-joins with one side
// aliased. Without ORDER BY the rows are compared as multisets; with it the key is completed by every
// result column, so rows that tie on it are equal and the order, and a TOP's prefix, is determined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Integerkinds.h"
#include "Mrvsqlcursorcommand.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

namespace {

// Two tables sharing the names id, k and v; pn and qn belong to one table each.
const char *const TablesScript = "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER, pn INTEGER);\n"
                                 "CREATE TABLE q (id INTEGER, k INTEGER, v INTEGER, qn INTEGER)";

const std::vector<std::string> PColumns = {"id", "k", "v", "pn"};
const std::vector<std::string> QColumns = {"id", "k", "v", "qn"};

class TGenerator : public TRandomChoices {
public:
    using TRandomChoices::TRandomChoices;

    // Random rows for both tables: small value ranges (repeats, ties), some NULLs.
    std::string RowsScript() {
        std::string script;
        for (const char *table : {"p", "q"}) {
            const int count = 4 + Number(6);
            script += std::string(";\nINSERT INTO ") + table + " VALUES ";
            for (int i = 0; i < count; ++i)
                script += (i ? ", (" : "(") + Value(8, 10) + ", " + Value(4, 20) + ", " + Value(6, 25) +
                          ", " + Value(5, 15) + ")";
        }
        return script;
    }

    // A condition over two columns, each written as given (qualified or not).
    std::string Condition(const std::string &a, const std::string &b) {
        const std::string c = std::to_string(Number(6)), d = std::to_string(Number(6));
        switch (Number(8)) {
        case 0:
            return a + " > " + c;
        case 1:
            return b + " <= " + c;
        case 2:
            return a + " IS NULL";
        case 3:
            return b + " IS NOT NULL";
        case 4:
            return a + " = " + b;
        case 5:
            return a + " > " + c + " AND " + b + " < " + d;
        case 6:
            return a + " < " + c + " OR " + b + " > " + d;
        default:
            return a + " <> " + c;
        }
    }
};

// One statement in the engine's words and in SQLite's.
struct TStatement {
    std::string Ours;
    std::string Theirs;
    bool Ordered = false;
};

// SELECT ... FROM (a set operation of p and q) U WHERE ...; the right input may pair other columns,
// under other names, with the left input's.
TStatement DerivedSetOperation(TGenerator &g) {
    static const std::vector<std::string> operations = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
    std::string l1 = g.Pick(PColumns), l2 = g.Pick(PColumns);
    while (l2 == l1)
        l2 = g.Pick(PColumns);
    std::string r1 = g.Pick(QColumns), r2 = g.Pick(QColumns);
    while (r2 == r1)
        r2 = g.Pick(QColumns);
    const bool aliased = g.Chance(40);
    const std::string n1 = aliased ? "x" : l1, n2 = aliased ? "y" : l2;
    std::string left =
        "SELECT " + l1 + (aliased ? " AS x, " : ", ") + l2 + (aliased ? " AS y" : "") + " FROM p";
    if (g.Chance(25))
        left += " WHERE " + g.Condition(l1, l2);
    std::string right = "SELECT " + r1 + ", " + r2 + " FROM q";
    if (g.Chance(25))
        right += " WHERE " + g.Condition(r1, r2);
    const bool swap = g.Chance(30); // q first: the names are then q's
    const std::string first = swap ? right : left, second = swap ? left : right;
    const std::string a = swap ? r1 : n1, b = swap ? r2 : n2;
    const std::string qualifier = g.Chance(50) ? "U." : "";
    std::string select;
    switch (g.Number(3)) {
    case 0:
        select = "*";
        break;
    case 1:
        select = b + ", " + a;
        break;
    default:
        select = "COUNT(*)";
    }
    const std::string text = "SELECT " + select + " FROM (" + first + " " + g.Pick(operations) + " " +
                             second + ") U WHERE " + g.Condition(qualifier + a, qualifier + b);
    return {text, text};
}

// SELECT ... FROM (a join of p and q) D WHERE ...: the derived table's columns come from either side.
TStatement DerivedJoin(TGenerator &g) {
    const std::string c1 = g.Pick(PColumns);
    std::string c2 = g.Pick(QColumns);
    while (c2 == c1)
        c2 = g.Pick(QColumns);
    const std::string join = g.Chance(50) ? " JOIN q Q ON P.k = Q.k" : ", q Q";
    const std::string qualifier = g.Chance(50) ? "D." : "";
    const std::string text = "SELECT " + c2 + ", " + c1 + " FROM (SELECT P." + c1 + ", Q." + c2 +
                             " FROM p P" + join + ") D WHERE " + g.Condition(qualifier + c1, qualifier + c2);
    return {text, text};
}

// SELECT ... FROM (SELECT TOP n [, m] ... ORDER BY a complete key) Z WHERE ...: the condition holds
// for the rows the TOP keeps. The inner query reads p alone or a join of p and q; the key names every
// column of its tables, so the rows the TOP keeps are determined.
TStatement DerivedTop(TGenerator &g) {
    const bool join = g.Chance(40);
    const std::string c1 = g.Pick(PColumns);
    std::string c2 = g.Pick(join ? QColumns : PColumns);
    while (c2 == c1)
        c2 = g.Pick(join ? QColumns : PColumns);
    std::string key;
    for (const char *table : join ? std::vector<const char *>{"P", "Q"} : std::vector<const char *>{"P"})
        for (const std::string &column : std::string(table) == "P" ? PColumns : QColumns)
            key +=
                (key.empty() ? "" : ", ") + std::string(table) + "." + column + (g.Chance(30) ? " DESC" : "");
    const std::string from =
        join ? (g.Chance(50) ? "p P JOIN q Q ON P.k = Q.k" : "p P, q Q WHERE P.k = Q.k") : std::string("p P");
    const std::string list = "P." + c1 + ", " + (join ? "Q." : "P.") + c2;
    const int count = 1 + g.Number(5);
    const int first = g.Chance(30) ? 2 + g.Number(3) : 0;
    const std::string qualifier = g.Chance(50) ? "Z." : "";
    std::string select;
    switch (g.Number(3)) {
    case 0:
        select = "*";
        break;
    case 1:
        select = qualifier + c2 + ", " + qualifier + c1;
        break;
    default:
        select = "COUNT(*)";
    }
    const std::string condition = g.Condition(qualifier + c1, qualifier + c2);
    const std::string top = "TOP " + std::to_string(count) + (first ? ", " + std::to_string(first) : "");
    const std::string limit =
        " LIMIT " + std::to_string(count) + (first ? " OFFSET " + std::to_string(first - 1) : "");
    TStatement statement;
    statement.Ours = "SELECT " + select + " FROM (SELECT " + top + " " + list + " FROM " + from +
                     " ORDER BY " + key + ") Z WHERE " + condition;
    statement.Theirs = "SELECT " + select + " FROM (SELECT " + list + " FROM " + from + " ORDER BY " + key +
                       limit + ") Z WHERE " + condition;
    return statement;
}

// SELECT ... FROM p WHERE x [NOT] IN (SELECT y FROM q WHERE ...): the subquery is often empty. Its
// rows hold no null: over a null among them the engine answers by the rows it finds (a value not
// found is not in them), where SQL's answer is unknown.
TStatement InSubquery(TGenerator &g) {
    const std::string x = g.Pick(PColumns), y = g.Pick(QColumns);
    const std::string bound = std::to_string(3 + g.Number(5)); // q.v < 6: often nothing passes
    const std::string text = "SELECT id, " + x + " FROM p WHERE " + x + (g.Chance(70) ? " NOT IN" : " IN") +
                             " (SELECT " + y + " FROM q WHERE " + y + " IS NOT NULL AND v >= " + bound + ")";
    return {text, text};
}

// One column of a join's select list: how it is written and how ORDER BY may name it.
struct TSelected {
    std::string Table; // P or Q, or the table name and alias of a self-join
    std::string Column;
    std::string Alias; // empty when none
};

// SELECT [TOP n] ... FROM two tables joined on k ORDER BY ..., the key completed by every column.
TStatement OrderedJoin(TGenerator &g, bool selfJoin) {
    const std::string left = selfJoin ? "p" : "P", right = selfJoin ? "x" : "Q";
    const std::vector<std::string> &rightColumns = selfJoin ? PColumns : QColumns;
    std::string from;
    if (selfJoin) {
        from = g.Chance(50) ? "p JOIN p x ON p.k = x.k" : "p, p x WHERE p.k = x.k";
    } else {
        static const std::vector<std::string> joins = {"JOIN", "LEFT JOIN", "RIGHT JOIN", ","};
        const std::string &kind = g.Pick(joins);
        from = kind == "," ? "p P, q Q WHERE P.k = Q.k" : "p P " + kind + " q Q ON P.k = Q.k";
    }
    std::vector<TSelected> selected;
    const int count = 2 + g.Number(2);
    while (static_cast<int>(selected.size()) < count) {
        const bool fromLeft = g.Chance(50);
        TSelected item{fromLeft ? left : right, fromLeft ? g.Pick(PColumns) : g.Pick(rightColumns), ""};
        bool repeated = false;
        for (const TSelected &s : selected)
            repeated = repeated || (s.Table == item.Table && s.Column == item.Column);
        if (repeated)
            continue;
        if (g.Chance(25))
            item.Alias = "a" + std::to_string(selected.size());
        selected.push_back(item);
    }
    std::string list;
    for (const TSelected &s : selected)
        list +=
            (list.empty() ? "" : ", ") + s.Table + "." + s.Column + (s.Alias.empty() ? "" : " AS " + s.Alias);

    // Random key items, then every result column not yet in the key, by position.
    std::vector<bool> covered(selected.size(), false);
    std::string key;
    auto add = [&key](const std::string &item) { key += (key.empty() ? "" : ", ") + item; };
    const int items = 1 + g.Number(2);
    std::vector<std::string> hiddenUsed;
    for (int i = 0; i < items; ++i) {
        const std::string direction = g.Chance(40) ? " DESC" : "";
        const std::size_t n = static_cast<std::size_t>(g.Number(static_cast<int>(selected.size())));
        switch (g.Number(4)) {
        case 0: { // a column that may not be selected, by qualifier
            const bool fromLeft = g.Chance(50);
            const std::string item =
                (fromLeft ? left : right) + "." + (fromLeft ? g.Pick(PColumns) : g.Pick(rightColumns));
            bool taken = false;
            for (std::size_t s = 0; s < selected.size(); ++s)
                taken = taken || item == selected[s].Table + "." + selected[s].Column;
            for (const std::string &h : hiddenUsed)
                taken = taken || h == item;
            if (!taken) {
                hiddenUsed.push_back(item);
                add(item + direction);
            }
            break;
        }
        case 1: // a selected column by qualifier
            if (!covered[n]) {
                add(selected[n].Table + "." + selected[n].Column + direction);
                covered[n] = true;
            }
            break;
        case 2: // by alias, or by a name only one table has
            if (!covered[n] && !selected[n].Alias.empty()) {
                add(selected[n].Alias + direction);
                covered[n] = true;
            } else if (!covered[n] && !selfJoin &&
                       (selected[n].Column == "pn" || selected[n].Column == "qn")) {
                add(selected[n].Column + direction);
                covered[n] = true;
            }
            break;
        default: // by position
            if (!covered[n]) {
                add(std::to_string(n + 1) + direction);
                covered[n] = true;
            }
        }
    }
    for (std::size_t n = 0; n < selected.size(); ++n)
        if (!covered[n])
            add(std::to_string(n + 1) + (g.Chance(30) ? " DESC" : ""));
    const int top = g.Chance(40) ? 1 + g.Number(4) : 0;
    const std::string tail = " FROM " + from + " ORDER BY " + key;
    TStatement statement;
    statement.Ours = "SELECT " + (top ? "TOP " + std::to_string(top) + " " : std::string()) + list + tail;
    statement.Theirs = "SELECT " + list + tail + (top ? " LIMIT " + std::to_string(top) : std::string());
    statement.Ordered = true;
    return statement;
}

class RandomAnswerTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TGenerator rows(GetParam());
        const std::string script = TablesScript + rows.RowsScript();
        Run(AnsiString(script));
        Sqlite.Run(script);
    }
    TRows Query(const std::string &text) {
        Open(AnsiString(text));
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query != nullptr ? Read(*query->GetResultTable()) : TRows{};
    }
    // Runs the statements of the generator in both; stops after a few differences.
    void Compare(TStatement (*make)(TGenerator &), int count) {
        TGenerator g(GetParam() * 7919u + 1u);
        int failures = 0;
        for (int i = 0; i < count && failures < 5; ++i) {
            const TStatement s = make(g);
            TRows ours;
            try {
                ours = Query(s.Ours);
            } catch (const Exception &e) {
                ADD_FAILURE() << s.Ours << "\n raised: " << e.Message();
                ++failures;
                continue;
            }
            TRows theirs = Sqlite.Run(s.Theirs);
            if (!s.Ordered) {
                ours = Sorted(std::move(ours));
                theirs = Sorted(std::move(theirs));
            }
            if (ours != theirs) {
                ADD_FAILURE() << s.Ours << "\n ours:   " << ::testing::PrintToString(ours)
                              << "\n SQLite: " << ::testing::PrintToString(theirs);
                ++failures;
            }
        }
    }
    TSqliteDb Sqlite;
};

TEST_P(RandomAnswerTest, ConditionsOverDerivedSetOperations) {
    Compare(DerivedSetOperation, 60);
}

TEST_P(RandomAnswerTest, ConditionsOverDerivedJoins) {
    Compare(DerivedJoin, 30);
}

TEST_P(RandomAnswerTest, OrderAndTopOverJoinsOfSameNamedColumns) {
    Compare([](TGenerator &g) { return OrderedJoin(g, false); }, 60);
}

TEST_P(RandomAnswerTest, OrderAndTopOverSelfJoins) {
    Compare([](TGenerator &g) { return OrderedJoin(g, true); }, 30);
}

TEST_P(RandomAnswerTest, ConditionsOverDerivedTablesWithTop) {
    Compare(DerivedTop, 60);
}

TEST_P(RandomAnswerTest, InAndNotInOverSubqueriesThatMayBeEmpty) {
    Compare(InSubquery, 30);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomAnswerTest, ::testing::Values(1u, 2u, 3u));

// Parameters of every integer kind on either side of comparisons with columns of every integer
// kind: the values near each type's edges, where a wrap into the other type would change the answer.
// Each text runs several times in a processor that keeps it and in one that parses it afresh, and
// both answer as SQLite does with the value written in the text. Odd seeds run inside a transaction.
class IntegerParameterTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // w: a column of every integer kind (c0 .. c6), values near the edges, one null at most in each;
    // unique indexes on every other column (the even ones or the odd ones, by the seed), so that a kept
    // look-up by key answers for some texts.
    void SetUp() override {
        ScriptTest::SetUp();
        TGenerator g(GetParam());
        std::string create = "CREATE TABLE w (id INTEGER";
        for (std::size_t c = 0; c < IntegerKinds.size(); ++c)
            create += ", c" + std::to_string(c) + " " + IntegerKinds[c].Name;
        std::string script = create + ")";
        std::vector<std::vector<std::string>> columns(IntegerKinds.size());
        for (std::size_t c = 0; c < IntegerKinds.size(); ++c) {
            std::vector<Int64> taken;
            while (columns[c].size() < 12) {
                const Int64 v = EdgeValue(g, IntegerKinds[c]);
                if (std::find(taken.begin(), taken.end(), v) != taken.end())
                    continue;
                taken.push_back(v);
                columns[c].push_back(columns[c].size() == 3 + c % 5 ? "NULL" : std::to_string(v));
            }
        }
        std::string rows;
        for (std::size_t r = 0; r < 12; ++r) {
            rows += std::string(r ? ", (" : "(") + std::to_string(r);
            for (std::size_t c = 0; c < IntegerKinds.size(); ++c)
                rows += ", " + columns[c][r];
            rows += ")";
        }
        script += ";\nINSERT INTO w VALUES " + rows;
        Sqlite.Run(script);
        for (std::size_t c = GetParam() / 2 % 2; c < IntegerKinds.size(); c += 2)
            script += ";\nCREATE UNIQUE INDEX w_c" + std::to_string(c) + " ON w (c" + std::to_string(c) + ")";
        Run(AnsiString(script));
        if (GetParam() % 2 == 1)
            Run("START TRANSACTION");
    }
    void TearDown() override {
        if (GetParam() % 2 == 1)
            Run("ROLLBACK");
        ScriptTest::TearDown();
    }
    static TRows Rows(TMRVLocalSQLProcessor &processor) {
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }
    TSqliteDb Sqlite;
};

TEST_P(IntegerParameterTest, ComparisonsAnswerByTheValuesKeptOrNot) {
    static const std::vector<std::string> operators = {"=", "=", "<>", "<", ">", "<=", ">="};
    TGenerator g(GetParam() * 104729u + 7u);
    int failures = 0, keptRuns = 0;
    for (int text = 0; text < 60 && failures < 5; ++text) {
        // One or two comparisons, each of a column and a parameter in either order.
        const int terms = g.Chance(30) ? 2 : 1;
        std::vector<std::string> ours, theirs;
        std::vector<const TIntegerKind *> kinds;
        for (int t = 0; t < terms; ++t) {
            const std::string column = "c" + std::to_string(g.Number(static_cast<int>(IntegerKinds.size())));
            const std::string op = g.Pick(operators), name = ":p" + std::to_string(t);
            const bool before = g.Chance(50);
            ours.push_back(before ? name + " " + op + " " + column : column + " " + op + " " + name);
            theirs.push_back(before ? "%" + std::to_string(t) + " " + op + " " + column
                                    : column + " " + op + " %" + std::to_string(t));
            kinds.push_back(&g.Pick(IntegerKinds));
        }
        std::string where = ours[0], sqliteWhere = theirs[0];
        if (terms == 2) {
            where += " AND " + ours[1];
            sqliteWhere += " AND " + theirs[1];
        }
        const AnsiString statement = AnsiString("SELECT id FROM w WHERE " + where);
        TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
        fresh.KeptQuery.Enabled = false;
        for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
            for (int t = 0; t < terms; ++t)
                processor->Params.AddCreated().Name = "p" + std::to_string(t);
            processor->PrepareStatement(statement);
        }
        for (int run = 0; run < 4 && failures < 5; ++run) {
            std::string sqliteText = "SELECT id FROM w WHERE " + sqliteWhere;
            std::string values;
            for (int t = 0; t < terms; ++t) {
                if (run == 3 && g.Chance(50))
                    kinds[static_cast<std::size_t>(t)] = &g.Pick(IntegerKinds); // another kind: parsed again
                const TIntegerKind &kind = *kinds[static_cast<std::size_t>(t)];
                const Int64 v = EdgeValue(g, kind);
                for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
                    TMRVSQLParam &param = processor->Params.GetValue(t);
                    param.Clear(bftUnknown);
                    kind.Set(param, v);
                }
                const std::string mark = "%" + std::to_string(t);
                sqliteText.replace(sqliteText.find(mark), mark.size(), std::to_string(v));
                values += " " + std::string(kind.Name) + " " + std::to_string(v);
            }
            const TRows expected = Sorted(Sqlite.Run(sqliteText));
            keptRuns += kept.KeptQuery.Holds() ? 1 : 0;
            const TRows keptRows = Rows(kept), freshRows = Rows(fresh);
            if (keptRows != expected || freshRows != expected) {
                ADD_FAILURE() << statement << " with" << values << ", run " << run + 1
                              << "\n kept:   " << ::testing::PrintToString(keptRows)
                              << "\n fresh:  " << ::testing::PrintToString(freshRows)
                              << "\n SQLite: " << ::testing::PrintToString(expected);
                ++failures;
            }
        }
    }
    EXPECT_GT(keptRuns, 60); // the kept statements ran again, not only afresh
}

INSTANTIATE_TEST_SUITE_P(Seeds, IntegerParameterTest, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
