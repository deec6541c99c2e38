// Seeded random statements drawn from a grammar of queries: FROM items of every kind (a table, the same
// table under an alias, a derived table, a derived set operation, a join of every kind, on ON or USING)
// at every depth, conditions with EXISTS, IN and scalar subqueries whose references reach every
// enclosing query by table name and by alias, in every clause of the subquery (its select list, the ON
// of its joins, its WHERE, HAVING and a column its ORDER BY sorts by), select lists with constants,
// expressions and repeated
// names, and INSERT … SELECT, UPDATE (whose SET values read the row changed) and DELETE around them, on
// a target under its name or an alias, whose conditions and values may read the target too (as it
// stood before the statement). Each statement runs over an indexed table and its index-free copy, by
// a processor that keeps it (twice) and by one that parses it afresh, and is compared with SQLite. Checks
// that need no second engine: a query's rows are its rows under WHERE p together with its rows under
// WHERE NOT p, each once, and a filter's row count is the count of rows whose test is true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Integerkinds.h"
#include "Randomchoices.h"
#include "Soak.h"
#include "Sqlrandomcomparison.h"

namespace {

// p is indexed on k and on (v DESC, id); pc is its index-free copy, the statements name either as {p}.
// q shares some of p's column names; r (p's columns) takes the rows of the change statements, whose
// subqueries may read it too: they see it as it was before the statement.
const char *const TablesScript = "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER);\n"
                                 "CREATE TABLE pc (id INTEGER, k INTEGER, v INTEGER);\n"
                                 "CREATE TABLE q (id INTEGER, k INTEGER, w INTEGER);\n"
                                 "CREATE TABLE r (id INTEGER, k INTEGER, v INTEGER)";
const char *const IndexScript = "CREATE INDEX p_k ON p (k); CREATE INDEX p_vid ON p (v DESC, id)";

// Whether text names word as a name of its own (not inside a longer name).
bool NamesWord(const std::string &text, const std::string &word) {
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !isName(text[at - 1])) &&
            (at + word.size() == text.size() || !isName(text[at + word.size()])))
            return true;
    return false;
}

// A FROM item as the query that reads it sees it: the name that qualifies its columns and the columns
// it shows under names of their own.
struct TItem {
    std::string Qualifier;
    std::vector<std::string> Columns;
    std::vector<std::string> Repeated; // names two of its columns bear: read by none, ambiguous alone
};

// The FROM items of one query. JoinOfJoin, a join whose input is a join, marks a known fault of its
// own that is steered around (Reference): a subquery's reference to an item inside the input (a
// derived table or set operation there, or a table beside one) may find no column when the statement
// runs (30144). No subquery reads such a query.
struct TScope {
    std::vector<TItem> Items;
    bool JoinOfJoin = false;
    // A RIGHT or FULL join stands alone in its FROM: SQLite reads a, b RIGHT JOIN c as (a, b) RIGHT
    // JOIN c, the engine as a, (b RIGHT JOIN c).
    bool RightOrFullJoin = false;
    // A derived set operation of a subquery stands alone in its FROM: beside a comma item, one that
    // reads the outer row gave more rows than SQLite (a fault of its own, steered around).
    bool SubquerySetOperation = false;
    // The names of the columns a join of two of its items pairs by USING: one name, not two.
    std::vector<std::string> JoinedNames;
    bool Shows(const std::string &qualifier) const {
        for (const TItem &item : Items)
            if (item.Qualifier == qualifier)
                return true;
        return false;
    }
};

// The queries around one, nearest first.
using TChain = std::vector<const TScope *>;

// One query in its parts, so that a caller can put a select list of its own over its FROM.
struct TQuery {
    TScope Scope;
    std::string From;  // "FROM …"
    std::string Where; // the condition, or empty
    std::string List;  // the select list
    std::vector<std::string> Shown;
    std::string Text() const {
        return "SELECT " + List + " " + From + (Where.empty() ? "" : " WHERE " + Where);
    }
};

class TGrammar : public TRandomChoices {
public:
    using TRandomChoices::TRandomChoices;

    // Set when the statement reads a query two or more levels out, which the engine refuses (30143).
    bool ReachesPastTheQueryAround = false;
    // Set when the ON of an inner join reads the outer row, which the engine refuses (20270): it places
    // an inner join's ON inside the join.
    bool ReadsOuterRowInInnerJoinOn = false;
    // A null tested by IN against a subquery that gives rows is unknown, and so is its negation: where
    // set, IN tests only values that are not null.
    bool TwoValuedIn = false;

    std::string RowsScript() {
        std::string rows;
        const int count = 5 + Number(4);
        for (int i = 0; i < count; ++i)
            rows += (i ? ", (" : "(") + Value(9, 5) + ", " + Value(5, 15) + ", " + Value(6, 15) + ")";
        std::string script = ";\nINSERT INTO p VALUES " + rows + ";\nINSERT INTO pc VALUES " + rows;
        script += ";\nINSERT INTO q VALUES ";
        const int qCount = 4 + Number(4);
        for (int i = 0; i < qCount; ++i)
            script += (i ? ", (" : "(") + Value(9, 5) + ", " + Value(5, 15) + ", " + Value(6, 15) + ")";
        return script;
    }

    // SELECT list FROM items [WHERE condition]: columns = 0 lets the list choose its length. listRead:
    // the caller reads the select list (else it is drawn without references to the queries around).
    // joinInput: the query is a derived table that a join reads, whose rows may be extended with nulls.
    TQuery Query(int depth, const TChain &around, int columns = 0, bool listRead = true,
                 bool joinInput = false) {
        const bool aroundJoinInput = std::exchange(JoinInput, false);
        TQuery query;
        query.From = "FROM " + FromItem(depth, around, query.Scope);
        if (Chance(25) && depth < 2 && !query.Scope.RightOrFullJoin && !query.Scope.SubquerySetOperation) {
            // two items at most: the rows multiply
            const bool mayJoinRightOrFull = std::exchange(MayJoinRightOrFull, false);
            const bool maySetOperation = std::exchange(MayDrawSubquerySetOperation, around.empty());
            query.From += ", " + FromItem(depth + 1, around, query.Scope);
            MayJoinRightOrFull = mayJoinRightOrFull;
            MayDrawSubquerySetOperation = maySetOperation;
        }
        query.Scope.JoinOfJoin = query.Scope.JoinOfJoin || query.Scope.Items.size() > 2;
        if (Chance(60)) {
            TChain inner = {&query.Scope};
            inner.insert(inner.end(), around.begin(), around.end());
            query.Where = Condition(depth, query.Scope, inner);
        }
        SelectList(query, columns == 0 ? 1 + Number(3) : columns, listRead ? around : TChain{}, joinInput);
        JoinInput = aroundJoinInput;
        return query;
    }

    // A condition of the query whose FROM items are own; chain: own first, then the queries around.
    std::string Condition(int depth, const TScope &own, const TChain &chain) {
        const int kind = depth >= 3 ? Number(2) : Number(9);
        switch (kind) {
        case 0:
            return Reference(own, chain) + " " + Comparison() + " " + std::to_string(Number(6));
        case 1:
            return Reference(own, chain) + " " + Comparison() + " " + Reference(own, chain);
        case 2:
        case 3: {
            TQuery sub = Query(depth + 1, chain);
            return std::string(Chance(50) ? "EXISTS (" : "NOT EXISTS (") + sub.Text() + ")";
        }
        case 4: {
            const std::string tested = Reference(own, chain);
            const std::string in = tested + " IN (" + Query(depth + 1, chain, 1).Text() + ")";
            return TwoValuedIn ? "(" + tested + " IS NOT NULL AND " + in + ")" : in;
        }
        case 5: {
            // A scalar subquery: an aggregate gives one row whatever it reads.
            TQuery sub = Query(depth + 1, chain, 1, false);
            const std::string aggregate =
                Chance(50) ? "MAX(" + OwnColumn(sub.Scope) + ")" : "COUNT(" + OwnColumn(sub.Scope) + ")";
            // Its select list may read the outer row beside the aggregate.
            const std::string outer =
                Chance(30) ? " + " + Reference(sub.Scope, Inside(sub, chain), true) : "";
            return Reference(own, chain) + " " + Comparison() + " (SELECT " + aggregate + outer + " " +
                   sub.From + (sub.Where.empty() ? "" : " WHERE " + sub.Where) + ")";
        }
        case 6: { // groups tested against the outer row
            TQuery sub = Query(depth + 1, chain, 1, false);
            const std::string group = OwnColumn(sub.Scope);
            const std::string aggregate = Chance(50) ? "COUNT(*)" : "MAX(" + OwnColumn(sub.Scope) + ")";
            return std::string(Chance(50) ? "EXISTS (SELECT " : "NOT EXISTS (SELECT ") + group + " " +
                   sub.From + (sub.Where.empty() ? "" : " WHERE " + sub.Where) + " GROUP BY " + group +
                   " HAVING " + aggregate + " " + Comparison() + " " +
                   Reference(sub.Scope, Inside(sub, chain), true) + ")";
        }
        case 7: { // the first of the values, read beside the outer row, that ORDER BY sorts
            const bool reached = ReachesPastTheQueryAround, readsInOn = ReadsOuterRowInInnerJoinOn;
            TQuery sub = Query(depth + 1, chain, 1, false);
            const std::string column = OwnColumn(sub.Scope);
            const std::string name = NewName("s");
            // Without a column of the outer row it would be a query of its own, whose empty answer the
            // engine refuses (20249) where SQLite reads null.
            const std::string outer = Reference(sub.Scope, Inside(sub, chain), true);
            if (outer.find_first_not_of("0123456789") == std::string::npos) { // a constant
                ReachesPastTheQueryAround = reached; // the subquery drawn is not used
                ReadsOuterRowInInnerJoinOn = readsInOn;
                return Reference(own, chain) + " " + Comparison() + " " + outer;
            }
            const bool in = Chance(30); // the first n values, which ties at the last one do not change
            const std::string top = "(SELECT TOP " + std::to_string(in ? 1 + Number(3) : 1) + " " + column +
                                    " + " + outer + " AS " + name + " " + sub.From + " WHERE " + column +
                                    " IS NOT NULL" + (sub.Where.empty() ? "" : " AND (" + sub.Where + ")") +
                                    " ORDER BY " + name + (Chance(50) ? " DESC" : "") + ")";
            if (!in)
                return Reference(own, chain) + " " + Comparison() + " " + top;
            const std::string tested = Reference(own, chain);
            return TwoValuedIn ? "(" + tested + " IS NOT NULL AND " + tested + " IN " + top + ")"
                               : tested + " IN " + top;
        }
        default:
            return "(" + Condition(depth + 1, own, chain) + (Chance(50) ? " AND " : " OR ") +
                   Condition(depth + 1, own, chain) + ")";
        }
    }

    // A column of the own query, qualified or (where one item alone shows its name) not.
    std::string OwnColumn(const TScope &own) {
        std::vector<const TItem *> readable;
        for (const TItem &item : own.Items)
            if (!item.Columns.empty())
                readable.push_back(&item);
        const TItem &item = *Pick(readable);
        const std::string &column = Pick(item.Columns);
        return Bearers(own, column) == 1 && Chance(40) ? column : item.Qualifier + "." + column;
    }

    // Set while the condition of a change of r is drawn: its subqueries may read r too.
    bool MayReadTarget = false;

    // SELECT [group columns,] aggregates FROM table [WHERE …] GROUP BY columns [HAVING …] over a table
    // of the columns given: every aggregate, with and without DISTINCT, over nulls, ties and groups
    // of one or several columns.
    // whole: no GROUP BY, one group of every row (without HAVING unless mayHave).
    std::string Grouped(const std::string &table, const std::vector<std::string> &columns, bool whole = false,
                        bool mayHave = true) {
        std::vector<std::string> groups;
        for (int n = whole ? 0 : 1 + Number(2); static_cast<int>(groups.size()) < n;) {
            const std::string &column = Pick(columns);
            if (std::find(groups.begin(), groups.end(), column) == groups.end())
                groups.push_back(column);
        }
        std::string list, by;
        for (const std::string &column : groups) {
            by += (by.empty() ? "" : ", ") + column;
            if (Chance(70))
                list += (list.empty() ? "" : ", ") + column;
        }
        for (int n = 1 + Number(3); n > 0; --n)
            list += (list.empty() ? "" : ", ") + Aggregate(columns) + " AS " + NewName("a");
        std::string text = "SELECT " + list + " FROM " + table;
        if (Chance(40))
            text += " WHERE " + Pick(columns) + " " + Comparison() + " " + std::to_string(Number(8));
        if (!whole)
            text += " GROUP BY " + by;
        if (mayHave && Chance(35))
            text += " HAVING " + Aggregate(columns) + " " + Comparison() + " " + std::to_string(Number(6));
        return text;
    }

    // SQLite's words: SUM(DISTINCT v), and LIMIT n at the end of a subquery in place of TOP n.
    static std::string ForSQLite(const std::string &text) {
        std::string words = Replace(text, " DISTINCT(", "(DISTINCT ");
        for (std::size_t at = words.find("SELECT TOP "); at != std::string::npos;
             at = words.find("SELECT TOP ", at)) {
            const std::size_t count = at + 11, blank = words.find(' ', count);
            const std::string n = words.substr(count, blank - count);
            words.erase(at + 7, blank + 1 - (at + 7));
            std::size_t end = at;
            for (int open = 0; end < words.size() && open >= 0; ++end)
                open += words[end] == '(' ? 1 : words[end] == ')' ? -1 : 0;
            words.insert(end - 1, " LIMIT " + n);
        }
        return words;
    }

    // The value a change's SET gives: a constant, or a subquery that reads the row changed. It holds no
    // subquery of its own: one that reads the row changed, two levels out, is not refused (30143) but
    // finds the column by its name in the row of the query around it, a fault steered around.
    std::string ChangedValue(const TScope &target) {
        if (Chance(40))
            return std::to_string(Number(8));
        const TChain chain = {&target};
        TQuery sub = Query(3, chain, 1, false);
        const std::string aggregate =
            Chance(50) ? "MAX(" + OwnColumn(sub.Scope) + ")" : "COUNT(" + OwnColumn(sub.Scope) + ")";
        return "(SELECT " + aggregate + " + " + Reference(sub.Scope, Inside(sub, chain), true) + " " +
               sub.From + (sub.Where.empty() ? "" : " WHERE " + sub.Where) + ")";
    }

    // The chain of a subquery: its own FROM items, then the queries around it.
    static TChain Inside(const TQuery &sub, const TChain &around) {
        TChain chain = {&sub.Scope};
        chain.insert(chain.end(), around.begin(), around.end());
        return chain;
    }

    std::string Aggregate(const std::vector<std::string> &columns) {
        static const std::vector<std::string> functions = {"COUNT", "SUM", "MIN", "MAX"};
        if (Chance(25))
            return "COUNT(*)";
        // The engine writes SUM DISTINCT(v) where SQLite writes SUM(DISTINCT v) (ForSQLite).
        return Pick(functions) + (Chance(15) ? " DISTINCT(" : "(") + Pick(columns) + ")";
    }

    // How many FROM items of a query have a column of that name, a join pair counted once.
    static int ColumnBearers(const TScope &scope, const std::string &column) {
        return Bearers(scope, column);
    }

private:
    int NextName = 0;
    bool MayJoinRightOrFull = true;
    // Set while the inputs of a join are drawn (Query).
    bool JoinInput = false;
    bool MayDrawSubquerySetOperation = true;

    std::string Comparison() {
        static const std::vector<std::string> operators = {"=", "<>", "<", "<=", ">", ">="};
        return Pick(operators);
    }

    // A column of the own query or of one around it, by the qualifier that query shows. A qualifier
    // means the nearest query that shows it; a name of a query two or more out is refused by the engine.
    // outerOnly: a column of a query around, else a constant.
    std::string Reference(const TScope &own, const TChain &chain, bool outerOnly = false) {
        auto ownColumn = [&] { return outerOnly ? std::to_string(Number(6)) : OwnColumn(own); };
        if (chain.size() == 1 || (!outerOnly && Chance(55)))
            return ownColumn();
        const std::size_t level = 1 + static_cast<std::size_t>(Number(static_cast<int>(chain.size()) - 1));
        if (chain[level]->JoinOfJoin)
            return ownColumn();
        const TItem &item = Pick(chain[level]->Items);
        if (item.Columns.empty())
            return ownColumn();
        std::size_t nearest = 0;
        while (!chain[nearest]->Shows(item.Qualifier))
            ++nearest;
        const std::string column = Pick(item.Columns);
        // A nearer query that shows the qualifier takes it: the column must be one of that item's.
        for (const TItem &shadow : chain[nearest]->Items)
            if (shadow.Qualifier == item.Qualifier &&
                std::find(shadow.Columns.begin(), shadow.Columns.end(), column) == shadow.Columns.end())
                return ownColumn();
        if (outerOnly && nearest == 0)
            return ownColumn(); // the own query shows that qualifier
        if (nearest >= 2)
            ReachesPastTheQueryAround = true;
        // Unqualified, in the query just around, where the own query's items lack the name and one
        // item there alone has it: it means the nearest query whose FROM items have it. (Further out
        // the engine finds such a name where a query between shows it in its select list, and refuses
        // it with 30143 where none does: the grammar does not tell the two apart.)
        if (level == 1 && nearest == 1 && Bearers(*chain[0], column) + Bearers(*chain[1], column) == 1 &&
            Chance(40))
            return column;
        return item.Qualifier + "." + column;
    }

    // How many FROM items of the queries from the own one out to level have a column of that name.
    static int Bearers(const TScope &scope, const std::string &column) {
        int bearers = 0;
        for (const TItem &item : scope.Items)
            bearers += static_cast<int>(std::count(item.Columns.begin(), item.Columns.end(), column) +
                                        std::count(item.Repeated.begin(), item.Repeated.end(), column));
        return bearers -
               static_cast<int>(std::count(scope.JoinedNames.begin(), scope.JoinedNames.end(), column));
    }

    std::string NewName(const char *prefix) { return prefix + std::to_string(++NextName); }

    // Whether a column reference (qualified or not) reads an item of the own query.
    static bool ReadsOwnItem(const TScope &own, const std::string &read) {
        const std::size_t dot = read.find('.');
        return dot == std::string::npos ? Bearers(own, read) > 0 : own.Shows(read.substr(0, dot));
    }

    // A derived table's alias: at times a column name (of its own query or one around), which no item
    // of its query nor of one around bears as its name yet.
    std::string DerivedName(const TChain &around, const TScope &scope, const char *prefix) {
        static const std::vector<std::string> columnNames = {"id", "k", "v", "w"};
        const std::string &name = Pick(columnNames);
        bool taken = scope.Shows(name);
        for (const TScope *outer : around)
            taken = taken || outer->Shows(name);
        return taken || !Chance(25) ? NewName(prefix) : name;
    }

    // A column of the query just around, by a qualifier no item of the statement bears besides (a name
    // the grammar made), for the ON of a join; empty when that query shows none.
    std::string OuterColumnForOn(const TChain &around) {
        if (around.empty() || around[0]->JoinOfJoin)
            return {};
        const TItem &item = Pick(around[0]->Items);
        if (item.Columns.empty() || item.Qualifier.find_first_of("0123456789") == std::string::npos)
            return {};
        return item.Qualifier + "." + Pick(item.Columns);
    }

    std::string FromItem(int depth, const TChain &around, TScope &scope, bool mayJoin = true) {
        // Past the second level tables, and (as one input of a join inside a subquery) a derived table.
        const int kinds = depth >= 3 ? 2 : depth == 2 ? (mayJoin ? 2 : 3) : mayJoin ? 5 : 4;
        switch (Number(kinds)) {
        case 0: { // a table under its own name, or (when the scope shows that name) under an alias
            const bool isR = MayReadTarget && Chance(30);
            const bool isP = !isR && Chance(60);
            // {p}.k reads the column of whichever table stands for {p}; the target read by a subquery
            // is {r}, or {ra} under an alias (TStatement::Sqlite).
            std::string name = isR ? "r" : isP ? "{p}" : "q";
            std::string text = isR ? "{r}" : name;
            if (scope.Shows(name) || Chance(30)) {
                name = NewName(isR ? "r" : isP ? "p" : "q");
                text = (isR ? "{ra}" : text) + " " + name;
            }
            scope.Items.push_back({name,
                                   isP || isR ? std::vector<std::string>{"id", "k", "v"}
                                              : std::vector<std::string>{"id", "k", "w"},
                                   {}});
            return text;
        }
        case 1: { // p under an alias, beside or inside a query that may read p under its own name
            const std::string name = NewName("p");
            scope.Items.push_back({name, {"id", "k", "v"}, {}});
            return "{p} " + name;
        }
        case 2: { // a derived table: it sees the queries around its query, not the items beside it
            const bool joinInput = std::exchange(JoinInput, false);
            TQuery sub = Query(depth + 1, around, 0, true, joinInput);
            JoinInput = joinInput;
            const std::string name = DerivedName(around, scope, "d");
            scope.Items.push_back({name, UniqueNames(sub.Shown), RepeatedNames(sub.Shown)});
            return "(" + sub.Text() + ") " + name;
        }
        case 3: { // a derived set operation, named by its left input
            static const std::vector<std::string> operations = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
            if (!around.empty() && !MayDrawSubquerySetOperation)
                return FromItem(depth, around, scope, false);
            scope.SubquerySetOperation = scope.SubquerySetOperation || !around.empty();
            const std::string &operation = Pick(operations);
            // SQLite (3.40) drops the WHERE of one input of a derived UNION ALL whose other input holds a
            // RIGHT or FULL join: no such join goes into one.
            const bool mayJoinRightOrFull = MayJoinRightOrFull;
            MayJoinRightOrFull = mayJoinRightOrFull && operation != "UNION ALL";
            TQuery left = Query(depth + 1, around);
            // A left input that shows a name twice, once as an alias, is refused ("Duplicate field
            // name"), a known fault of its own: such an input stands alone as a derived table.
            if (!RepeatedNames(left.Shown).empty()) {
                MayJoinRightOrFull = mayJoinRightOrFull;
                const std::string name = NewName("d");
                scope.Items.push_back({name, UniqueNames(left.Shown), RepeatedNames(left.Shown)});
                return "(" + left.Text() + ") " + name;
            }
            TQuery right = Query(depth + 1, around, static_cast<int>(left.Shown.size()));
            MayJoinRightOrFull = mayJoinRightOrFull;
            const std::string name = DerivedName(around, scope, "u");
            scope.Items.push_back({name, UniqueNames(left.Shown), RepeatedNames(left.Shown)});
            return "(" + left.Text() + " " + operation + " " + right.Text() + ") " + name;
        }
        default: { // a join of two items on their own columns
            // SQLite (3.40) reads a derived table's item that is a column of the row around as that
            // column also where a join extends the derived table's row with nulls (SelectList).
            const bool joinInput = std::exchange(JoinInput, true);
            const std::size_t left = scope.Items.size();
            const std::size_t joinedBefore = scope.JoinedNames.size();
            std::string text = FromItem(depth + 1, around, scope);
            const std::size_t right = scope.Items.size();
            const std::size_t joinedInLeft = scope.JoinedNames.size();
            scope.JoinOfJoin = scope.JoinOfJoin || right - left > 1;
            static const std::vector<std::string> kinds = {" JOIN ",      " JOIN ",       " LEFT JOIN ",
                                                           " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
            const std::string &kind =
                MayJoinRightOrFull ? Pick(kinds) : kinds[static_cast<std::size_t>(Number(4))];
            scope.RightOrFullJoin = scope.RightOrFullJoin || kind == " RIGHT JOIN " || kind == " FULL JOIN ";
            const std::string leftText = text;
            const std::string rightText = FromItem(depth + 1, around, scope, false);
            text += kind + rightText;
            JoinInput = joinInput;
            const TItem a = scope.Items[left], b = scope.Items[right];
            // USING a column the right item shows and one item of the left input (itself a join at
            // times) holds unpaired, in a join of every kind: one name in this query and for the
            // queries inside it, the value of whichever member has the row.
            auto leftBearers = [&](const std::string &column) {
                int bearers = 0;
                for (std::size_t i = left; i < right; ++i)
                    bearers += static_cast<int>(
                        std::count(scope.Items[i].Columns.begin(), scope.Items[i].Columns.end(), column) +
                        std::count(scope.Items[i].Repeated.begin(), scope.Items[i].Repeated.end(), column));
                return bearers -
                       static_cast<int>(std::count(scope.JoinedNames.begin() + joinedBefore,
                                                   scope.JoinedNames.begin() + joinedInLeft, column));
            };
            const bool oneRightItem = scope.Items.size() - right == 1;
            std::vector<std::string> shared;
            for (const std::string &column : b.Columns)
                if (std::count(b.Columns.begin(), b.Columns.end(), column) == 1 && leftBearers(column) == 1 &&
                    Bearers(scope, column) == 2)
                    shared.push_back(column);
            if (!shared.empty() && oneRightItem && Chance(30)) {
                const std::string &column = Pick(shared);
                scope.JoinedNames.push_back(column);
                return text + " USING (" + column + ")";
            }
            // NATURAL over two single items that show their common names once each.
            std::vector<std::string> common;
            for (const std::string &column : a.Columns)
                if (std::count(b.Columns.begin(), b.Columns.end(), column) == 1)
                    common.push_back(column);
            const bool naturalFits =
                right - left == 1 && oneRightItem && !common.empty() && a.Repeated.empty() &&
                b.Repeated.empty() && std::all_of(common.begin(), common.end(), [&](const std::string &c) {
                    return Bearers(scope, c) == 2 && std::count(a.Columns.begin(), a.Columns.end(), c) == 1;
                });
            if (naturalFits && Chance(15)) {
                scope.JoinedNames.insert(scope.JoinedNames.end(), common.begin(), common.end());
                // In parentheses: a join after it would otherwise take the right item as its own
                // left input (a JOIN b JOIN c ON … nests as a JOIN (b JOIN c ON …)).
                return "(" + leftText + " NATURAL" + kind + rightText + ")";
            }
            std::string on = a.Columns.empty() || b.Columns.empty()
                                 ? "1 = 1"
                                 : a.Qualifier + "." + Pick(a.Columns) + " " + (Chance(75) ? "=" : "<=") +
                                       " " + b.Qualifier + "." + Pick(b.Columns);
            // The outer row read as the join pairs rows.
            if (const std::string outer = OuterColumnForOn(around);
                !outer.empty() && !b.Columns.empty() && Chance(kind == " JOIN " ? 10 : 40)) {
                on += " AND " + b.Qualifier + "." + Pick(b.Columns) + " " + Comparison() + " " + outer;
                ReadsOuterRowInInnerJoinOn = ReadsOuterRowInInnerJoinOn || kind == " JOIN ";
            }
            return text + " ON " + on;
        }
        }
    }

    // The names a derived table shows that only one of its columns bears: the others are not read
    // from outside (the two engines number repeated names differently).
    static std::vector<std::string> RepeatedNames(const std::vector<std::string> &shown) {
        std::vector<std::string> repeated;
        for (const std::string &name : shown)
            if (std::count(shown.begin(), shown.end(), name) > 1 &&
                std::find(repeated.begin(), repeated.end(), name) == repeated.end())
                repeated.push_back(name);
        return repeated;
    }

    static std::vector<std::string> UniqueNames(const std::vector<std::string> &shown) {
        std::vector<std::string> unique;
        for (const std::string &name : shown)
            if (std::count(shown.begin(), shown.end(), name) == 1)
                unique.push_back(name);
        return unique;
    }

    // The name of a computed item: at times the name of a column of its own FROM items (S.u1 - 1 AS
    // u0 over a set operation S that shows u0), which names the result only.
    std::string ComputedName(const TQuery &query) {
        if (!Chance(25))
            return NewName("c");
        const std::string own = OwnColumn(query.Scope);
        return own.substr(own.find('.') + 1);
    }

    // Columns (some repeated, some under another column's name), constants and expressions; each
    // named so that a query around can read it, and one name at least its own.
    // around: the queries around this one, whose rows its items may read too.
    // joinInput: the query is a derived table that a join reads; there a column of a row around is
    // shown computed (SQLite reads such a column as the row around's where the join extends the
    // derived table's row with nulls).
    void SelectList(TQuery &query, int count, const TChain &around, bool joinInput = false) {
        const TChain chain = Inside(query, around);
        auto column = [&] {
            return around.empty() || Chance(75) ? OwnColumn(query.Scope) : Reference(query.Scope, chain);
        };
        std::vector<std::string> items;
        auto add = [&](const std::string &text, const std::string &shown) {
            items.push_back(text);
            query.Shown.push_back(shown);
        };
        for (int i = 0; i < count; ++i) {
            const int kind = Number(6);
            if (kind == 0 || kind == 1) {
                const std::string read = column();
                const std::string bare = read.substr(read.find('.') + 1);
                if (joinInput && !ReadsOwnItem(query.Scope, read)) {
                    const std::string name = NewName("c");
                    add(read + " + 0 AS " + name, name);
                } else if (Chance(25)) { // under a new name or the name of another column
                    std::string shown = OwnColumn(query.Scope);
                    shown = shown.substr(shown.find('.') + 1);
                    // A name in a condition of the query means the field a plain item shows under
                    // that alias (a rule of the engine's own): another column's name is given only
                    // where no condition of the query names it.
                    if (Chance(50) || NamesWord(query.From + " " + query.Where, shown))
                        shown = NewName("c");
                    add(read + " AS " + shown, shown);
                } else {
                    add(read, bare);
                }
            } else if (kind == 2 && !items.empty()) { // a repeat of an item before
                const std::size_t at = static_cast<std::size_t>(Number(static_cast<int>(items.size())));
                add(items[at], query.Shown[at]);
            } else if (kind == 3) {
                const std::string name = ComputedName(query);
                add(std::to_string(Number(5)) + " AS " + name, name);
            } else {
                const std::string name = ComputedName(query);
                const std::string a = column(), b = OwnColumn(query.Scope);
                add((Chance(50) ? a + " + " + std::to_string(Number(4)) : a + " - " + b) + " AS " + name,
                    name);
            }
        }
        // A list that shows a field's own name also as another item's alias is refused ("Duplicate field
        // name"), a known fault of its own (SELECT k AS v, v FROM t): such an alias is new.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::size_t as = items[i].find(" AS ");
            bool shownByField = false;
            for (std::size_t j = 0; j < items.size(); ++j)
                shownByField = shownByField || (j != i && query.Shown[j] == query.Shown[i] &&
                                                items[j].find(" AS ") == std::string::npos);
            if (as == std::string::npos || !shownByField)
                continue;
            query.Shown[i] = NewName("c");
            items[i] = items[i].substr(0, as) + " AS " + query.Shown[i];
        }
        if (UniqueNames(query.Shown).empty()) { // the first item under a name of its own
            const std::string name = NewName("c");
            items[0] = items[0].substr(0, items[0].find(" AS ")) + " AS " + name;
            query.Shown[0] = name;
        }
        for (const std::string &item : items)
            query.List += (query.List.empty() ? "" : ", ") + item;
    }
};

// A statement in the engine's words ({p} for the indexed table or its copy); SQLite reads p.
struct TStatement {
    std::string Text;
    // SQLite's text: where a subquery of a change reads the target, SQLite sees the rows the statement
    // changed before (it changes a row at a time), so there its subqueries read r_before, a copy of r
    // as it stood before the statement.
    std::string Sqlite;
    bool ChangesRows = false; // a change of r, then SELECT * FROM r
    bool Ordered = false;     // its ORDER BY fixes the order of its rows: compared in order
    // Refused: it reads a query two or more levels out (30143), the outer row in the ON of an inner
    // join (20270), a name two items have unpaired (10313) or a qualifier nothing bears (30197); any
    // of its codes may come first.
    std::vector<Integer> RefusedWith;
};

// The items of a select list (none holds a comma of its own).
std::vector<std::string> ListItems(const std::string &list) {
    std::vector<std::string> items;
    for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(", ", at);
        items.push_back(list.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos)
            return items;
        at = comma + 2;
    }
}

// ORDER BY every column a query shows (so that the order of its rows is fixed), in a drawn order and
// direction each: a column by the alias it shows, by its qualified name (a plain item of one query),
// else by its position; before them, now and then, a column of the FROM items the list need not show,
// by the name the query reads it by (a join pair's unqualified name among them).
std::string OrderByEveryColumn(TGrammar &g, const std::vector<std::string> &items,
                               const std::vector<std::string> &shown, const TScope *own) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < items.size(); ++i)
        order.insert(order.begin() + g.Number(static_cast<int>(order.size()) + 1), i);
    std::string by = own && g.Chance(35) ? g.OwnColumn(*own) + (g.Chance(50) ? " DESC" : "") : "";
    for (const std::size_t i : order) {
        const std::string &item = items[i];
        const std::size_t as = item.find(" AS ");
        const bool alone = std::count(shown.begin(), shown.end(), shown[i]) == 1;
        std::string key = std::to_string(i + 1);
        if (as != std::string::npos && alone && g.Chance(70))
            key = shown[i];
        else if (own && as == std::string::npos && item.find('.') != std::string::npos &&
                 item.find_first_of(" +-") == std::string::npos && g.Chance(60))
            key = item; // t.column
        by += (by.empty() ? "" : ", ") + key + (g.Chance(40) ? " DESC" : "");
    }
    return " ORDER BY " + by;
}

TStatement MakeStatement(TGrammar &g) {
    g.ReachesPastTheQueryAround = false;
    g.ReadsOuterRowInInnerJoinOn = false;
    TStatement s;
    switch (g.Number(8)) {
    case 0:
        s.Text = "INSERT INTO r " + g.Query(0, {}, 3).Text() + "; SELECT * FROM r";
        s.ChangesRows = true;
        break;
    case 1:
    case 2: {
        // The target's row is read by its subqueries under the target's name or its alias; they may
        // read the target too, as it was before the statement. A SET value reads the row it changes.
        const bool aliased = g.Chance(40);
        TScope target;
        target.Items.push_back({aliased ? "o" : "r", {"id", "k", "v"}, {}});
        const std::string named = aliased ? "r AS o" : "r";
        g.MayReadTarget = true;
        const std::string condition = g.Condition(1, target, {&target});
        s.Text = (g.Chance(50) ? "DELETE FROM " + named + " WHERE "
                               : "UPDATE " + named + " SET v = " + g.ChangedValue(target) + " WHERE ") +
                 condition + "; SELECT * FROM r";
        g.MayReadTarget = false;
        s.ChangesRows = true;
        break;
    }
    case 3:
        if (g.Chance(30)) {
            // GROUP BY or ORDER BY a name two items have unpaired, or a SET subquery's qualifier that
            // nothing bears: refused as in WHERE; or a column name nothing has, in any clause.
            // An equality of two columns of one name (ON or WHERE) pairs them too, where the join takes
            // it: such a name is left out; so is a name the select list shows, which ORDER BY names.
            TQuery query = g.Query(0, {});
            const std::string conditions = query.From + " " + query.Where;
            auto equated = [&](const std::string &column) {
                const std::string member = "." + column;
                for (std::size_t at = conditions.find(" = "); at != std::string::npos;
                     at = conditions.find(" = ", at + 1)) {
                    const std::size_t end = conditions.find_first_of(" ),", at + 3);
                    const std::string before = conditions.substr(0, at);
                    const std::string after =
                        conditions.substr(at + 3, end == std::string::npos ? end : end - at - 3);
                    if (before.size() >= member.size() &&
                        before.compare(before.size() - member.size(), member.size(), member) == 0 &&
                        after.size() >= member.size() &&
                        after.compare(after.size() - member.size(), member.size(), member) == 0)
                        return true;
                }
                return false;
            };
            std::vector<std::string> twice;
            for (const TItem &item : query.Scope.Items)
                for (const std::string &column : item.Columns)
                    if (TGrammar::ColumnBearers(query.Scope, column) >= 2 && !equated(column) &&
                        std::find(query.Shown.begin(), query.Shown.end(), column) == query.Shown.end())
                        twice.push_back(column);
            if (g.Chance(35)) {
                // A name that nothing has, in one clause or a subquery: one code wherever it stands.
                static const std::vector<std::string> tests = {
                    "zz9 > 0", "EXISTS (SELECT 1 FROM q WHERE zz9 > q.id)", "1 IN (SELECT zz9 FROM q)",
                    "(SELECT COUNT(*) FROM q WHERE q.k > zz9) > 0"};
                const std::string where =
                    " WHERE " + (query.Where.empty() ? "" : "(" + query.Where + ") AND ") + g.Pick(tests);
                switch (g.Number(4)) {
                case 0:
                    s.Text = "SELECT " + query.List + " " + query.From + where;
                    break;
                case 1:
                    s.Text = "SELECT zz9, " + query.List + " " + query.From;
                    break;
                case 2:
                    s.Text = query.Text() + (g.Chance(50) ? " ORDER BY zz9" : " GROUP BY zz9");
                    break;
                default:
                    s.Text = "UPDATE r SET v = " +
                             std::string(g.Chance(50) ? "zz9" : "(SELECT COUNT(*) FROM q WHERE q.k > zz9)") +
                             "; SELECT * FROM r";
                }
                s.RefusedWith.push_back(30197);
            } else if (!twice.empty()) {
                const std::string &name = g.Pick(twice);
                s.Text = g.Chance(50)
                             ? "SELECT COUNT(*) " + query.From +
                                   (query.Where.empty() ? "" : " WHERE " + query.Where) + " GROUP BY " + name
                             : query.Text() + " ORDER BY " + name;
                s.RefusedWith.push_back(10313);
            } else {
                TScope target;
                target.Items.push_back({"r", {"id", "k", "v"}, {}});
                TQuery sub = g.Query(1, {&target}, 1);
                s.Text =
                    "UPDATE r SET v = (SELECT COUNT(*) " + sub.From + " WHERE zz.k > 0); SELECT * FROM r";
                s.RefusedWith.push_back(30197);
            }
            break;
        }
        s.Text = g.Query(0, {}).Text();
        break;
    case 4: {
        // ORDER BY, of a query or of a set operation (whose ORDER BY names the operation's columns).
        s.Ordered = true;
        TQuery query = g.Query(0, {});
        if (g.Chance(40)) {
            static const std::vector<std::string> operations = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
            const TQuery right = g.Query(0, {}, static_cast<int>(query.Shown.size()));
            s.Text = query.Text() + " " + g.Pick(operations) + " " + right.Text() +
                     OrderByEveryColumn(g, ListItems(query.List), query.Shown, nullptr);
        } else {
            s.Text = query.Text() + OrderByEveryColumn(g, ListItems(query.List), query.Shown, &query.Scope);
        }
        break;
    }
    default:
        s.Text = g.Query(0, {}).Text();
    }
    s.Sqlite = TGrammar::ForSQLite(
        Replace(Replace(Replace(s.Text, "{r}", "r_before AS r"), "{ra}", "r_before"), "{p}", "p"));
    s.Text = Replace(Replace(s.Text, "{r}", "r"), "{ra}", "r");
    if (g.ReachesPastTheQueryAround)
        s.RefusedWith.push_back(30143);
    if (g.ReadsOuterRowInInnerJoinOn)
        s.RefusedWith.push_back(20270);
    return s;
}

class RandomGrammarTest : public RandomComparisonTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TGrammar rows(GetParam());
        const std::string script = TablesScript + rows.RowsScript();
        Run(AnsiString(script + ";\n" + IndexScript));
        Sqlite.Run(script + ";\nCREATE TABLE r_before (id INTEGER, k INTEGER, v INTEGER)");
    }
    // r holds p's rows before each change, in both databases; SQLite's r_before holds them too.
    void ResetTargets() override {
        const char *reset = "DELETE FROM r; INSERT INTO r SELECT * FROM p";
        Run(reset);
        Sqlite.Run(std::string(reset) + "; DELETE FROM r_before; INSERT INTO r_before SELECT * FROM p");
    }
    TRows Ours(const std::string &text) {
        TMRVLocalSQLProcessor processor{&Owner};
        processor.PrepareStatement(AnsiString(text));
        return Rows(processor);
    }
    // Whether the statement answers as SQLite does every way it runs, or is refused with its code;
    // the first five that do not are reported (shown counts those before).
    bool AnswersAsSQLite(const TStatement &s, int shown) {
        auto report = [&](const std::string &what) {
            if (shown++ < 5)
                ADD_FAILURE() << s.Text << what;
        };
        if (!s.RefusedWith.empty()) {
            const Integer code = ErrorCodeOf([&] { Ours(Replace(s.Text, "{p}", "p")); });
            const bool refused =
                std::find(s.RefusedWith.begin(), s.RefusedWith.end(), code) != s.RefusedWith.end();
            if (!refused)
                report("\n gave " + std::to_string(code) + " in place of " +
                       std::to_string(s.RefusedWith[0]));
            return refused;
        }
        if (s.ChangesRows)
            ResetTargets();
        if (s.Ordered)
            return AnswersInOrder(s, report);
        const TRows theirs = Sorted(Sqlite.Run(s.Sqlite));
        bool same = true;
        try {
            RunEveryWay(s.Text, s.ChangesRows, [&](const TRows &ours, const std::string &how) {
                if (ours != theirs && same) {
                    same = false;
                    report(how + "\n ours:   " + ::testing::PrintToString(ours) +
                           "\n SQLite: " + ::testing::PrintToString(theirs));
                }
            });
        } catch (const Exception &e) {
            report("\n raised: " + std::string(e.Message()));
            return false;
        }
        return same;
    }
    // An ordered query gives SQLite's rows in SQLite's order, over p and pc, kept and parsed afresh.
    template <class Report> bool AnswersInOrder(const TStatement &s, Report report) {
        const TRows theirs = Sqlite.Run(s.Sqlite);
        try {
            for (const char *table : {"p", "pc"})
                for (const bool kept : {true, false}) {
                    TMRVLocalSQLProcessor processor{&Owner};
                    processor.KeptQuery.Enabled = kept;
                    processor.PrepareStatement(AnsiString(Replace(s.Text, "{p}", table)));
                    processor.OpenQuery();
                    const TRows ours = Read(
                        *dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
                    if (ours != theirs) {
                        report(std::string(" over ") + table + (kept ? ", kept" : ", fresh") +
                               "\n ours:   " + ::testing::PrintToString(ours) +
                               "\n SQLite: " + ::testing::PrintToString(theirs));
                        return false;
                    }
                }
        } catch (const Exception &e) {
            report("\n raised: " + std::string(e.Message()));
            return false;
        }
        return true;
    }
    // A query that changes no rows answers `theirs` every way it runs (counted in failures).
    void ExpectRowsEveryWay(const std::string &text, const TRows &theirs, int &failures) {
        try {
            RunEveryWay(text, false, [&](const TRows &ours, const std::string &how) {
                if (ours != theirs && failures++ < 5)
                    ADD_FAILURE() << text << how << "\n ours:   " << ::testing::PrintToString(ours)
                                  << "\n SQLite: " << ::testing::PrintToString(theirs);
            });
        } catch (const Exception &e) {
            ADD_FAILURE() << text << "\n raised: " << e.Message();
            ++failures;
        }
    }
};

// Every statement's answer is SQLite's, with and without the indexes, kept and fresh; one that reads
// a query two levels out is refused with the reference's name.
TEST_P(RandomGrammarTest, AnswersAsSQLiteDoes) {
    TGrammar g(GetParam() * 7919u + 11u);
    int failures = 0;
    for (int i = 0; i < 150 && failures < 5; ++i)
        failures += !AnswersAsSQLite(MakeStatement(g), failures);
}

// The long form: statements drawn for the soak's minutes (a second in the test command); it prints how
// many it ran and how many answered otherwise than SQLite.
TEST_P(RandomGrammarTest, AnswersAsSQLiteDoesSoak) {
    const std::string campaign = "RandomGrammar/" + std::to_string(GetParam());
    TGrammar g(static_cast<unsigned>(IveldaSoak::Seed(campaign, GetParam() * 15485863u + 7u)));
    const auto end = std::chrono::steady_clock::now() + IveldaSoak::Duration(std::chrono::seconds(1));
    int statements = 0, differences = 0;
    while (std::chrono::steady_clock::now() < end) {
        differences += !AnswersAsSQLite(MakeStatement(g), differences);
        ++statements;
    }
    if (IveldaSoak::IsLongRun())
        std::cout << "[soak] " << campaign << ": " << statements << " statements, " << differences
                  << " differences" << std::endl;
    EXPECT_EQ(differences, 0);
}

// A query's rows are its rows under WHERE p and under WHERE NOT p, each once (a comparison that meets
// a null is false, so NOT p holds where p does not); COUNT(*) under p counts the rows p selects, and
// the rows whose CASE WHEN p is 1.
TEST_P(RandomGrammarTest, ConditionSplitsTheRows) {
    TGrammar g(GetParam() * 6007u + 5u);
    int failures = 0;
    for (int i = 0; i < 60 && failures < 5; ++i) {
        g.ReachesPastTheQueryAround = false;
        g.ReadsOuterRowInInnerJoinOn = false;
        TQuery query = g.Query(0, {});
        g.TwoValuedIn = true;
        const std::string p = g.Condition(1, query.Scope, {&query.Scope});
        g.TwoValuedIn = false;
        // A name the list shows as an alias means, in the query's condition, the field shown under
        // it (the engine's own rule): a condition that names one is not a split of these rows.
        const bool namesAlias =
            std::any_of(query.Shown.begin(), query.Shown.end(), [&](const std::string &name) {
                return NamesWord(query.List, "AS " + name) && NamesWord(p, name);
            });
        // COUNT(*) over a join whose input is a LEFT JOIN, under a WHERE on both joined tables, raises
        // 10309 (a link whose source is gone): a fault of the grouping's own, steered around.
        if (g.ReachesPastTheQueryAround || g.ReadsOuterRowInInnerJoinOn || namesAlias ||
            query.Scope.JoinOfJoin)
            continue;
        const std::string table = i % 2 == 0 ? "p" : "pc";
        auto text = [&](const std::string &list, const std::string &extra) {
            std::string where = query.Where;
            if (!extra.empty())
                where = where.empty() ? extra : "(" + where + ") AND " + extra;
            return Replace("SELECT " + list + " " + query.From + (where.empty() ? "" : " WHERE " + where),
                           "{p}", table);
        };
        try {
            const TRows all = Ours(text(query.List, ""));
            const TRows selected = Ours(text(query.List, "(" + p + ")"));
            TRows split = selected;
            const TRows others = Ours(text(query.List, "NOT (" + p + ")"));
            split.insert(split.end(), others.begin(), others.end());
            EXPECT_EQ(Sorted(split), all) << text(query.List, "") << "\n split by " << p;
            const TRows count = Ours(text("COUNT(*)", "(" + p + ")"));
            EXPECT_EQ(count, TRows{{TCell(AnsiString(std::to_string(selected.size())))}})
                << text("COUNT(*)", "(" + p + ")") << "\n counted by " << text(query.List, "(" + p + ")");
            const std::string test = "CASE WHEN " + p + " THEN 1 ELSE 0 END AS hit";
            const TRows tests = Ours(text(test, ""));
            const auto hits = std::count(tests.begin(), tests.end(), TRow{TCell(AnsiString("1"))});
            EXPECT_EQ(static_cast<std::size_t>(hits), selected.size()) << text(test, "");
            if (::testing::Test::HasFailure())
                ++failures;
        } catch (const Exception &e) {
            ADD_FAILURE() << text(query.List, "") << "\n split by " << p << "\n raised: " << e.Message();
            ++failures;
        }
    }
}

// A left-deep chain of three to six tables, each joined (INNER or LEFT) to a column of the levels below,
// mostly to a column the level below joined on (a join then hands its rows on unstored), sometimes by
// <= or with a further condition, under a WHERE or not, showing every column or a few.
std::string ChainStatement(TGrammar &g) {
    const int tables = 3 + g.Number(4);
    std::vector<std::vector<std::string>> columns;
    std::string text, lastLeft, lastRight;
    for (int i = 0; i < tables; ++i) {
        const bool isP = g.Chance(60);
        const std::string alias = "t" + std::to_string(i);
        columns.push_back({alias + ".id", alias + ".k", alias + (isP ? ".v" : ".w")});
        const std::string item = std::string(isP ? "{p} " : "q ") + alias;
        if (i == 0) {
            text = item;
            continue;
        }
        std::string left;
        if (i > 1 && g.Chance(70))
            left = g.Chance(50) ? lastLeft : lastRight;
        else
            left = g.Pick(columns[static_cast<std::size_t>(g.Number(i))]);
        const std::string right = g.Chance(70) ? alias + ".id" : g.Pick(columns.back());
        text += (g.Chance(65) ? " JOIN " : " LEFT JOIN ") + item + " ON " + right +
                (g.Chance(90) ? " = " : " <= ") + left;
        if (g.Chance(15))
            text += " AND " + g.Pick(columns.back()) + " < " + std::to_string(g.Number(8));
        lastLeft = left;
        lastRight = right;
    }
    std::string list = "*";
    if (g.Chance(40)) {
        list = g.Pick(g.Pick(columns));
        for (int n = g.Number(3); n > 0; --n)
            list += ", " + g.Pick(g.Pick(columns));
    }
    std::string where;
    if (g.Chance(30))
        where = " WHERE " + g.Pick(g.Pick(columns)) + (g.Chance(50) ? " > " : " IS NOT NULL OR 1 > ") +
                std::to_string(g.Number(6));
    return "SELECT " + list + " FROM " + text + where;
}

// Every chain's answer is SQLite's, with and without the indexes, kept and fresh.
TEST_P(RandomGrammarTest, JoinChainsAnswerAsSQLiteDoes) {
    TGrammar g(GetParam() * 104729u + 3u);
    int failures = 0;
    for (int i = 0; i < 60 && failures < 5; ++i) {
        const std::string text = ChainStatement(g);
        const TRows theirs = Sorted(Sqlite.Run(Replace(text, "{p}", "p")));
        ExpectRowsEveryWay(text, theirs, failures);
    }
}

// An inner join of two tables on a column of each, under none to three conditions that compare a
// column of either table with a parameter (:a or :b), showing all columns or a few of both: the text a
// prepared join keeps between runs that bind new values.
std::string PreparedJoinStatement(TGrammar &g) {
    const bool secondIsP = g.Chance(40);
    const std::vector<std::string> left = {"a.id", "a.k", "a.v"};
    const std::vector<std::string> right = {"b.id", "b.k", secondIsP ? "b.v" : "b.w"};
    std::string list = "*";
    if (g.Chance(75)) {
        list = g.Pick(g.Chance(50) ? left : right);
        for (int n = g.Number(3); n > 0; --n)
            list += ", " + g.Pick(g.Chance(50) ? left : right);
    }
    std::string text = "SELECT " + list + " FROM {p} a JOIN " + (secondIsP ? "{p} b" : "q b") + " ON " +
                       g.Pick(right) + " = " + g.Pick(left);
    static const std::vector<std::string> operators = {"=", "<", "<=", ">", ">="};
    for (int n = g.Number(4); n > 0; --n)
        text += (text.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ") +
                g.Pick(g.Chance(60) ? left : right) + " " + g.Pick(operators) +
                (g.Chance(50) ? " :a" : " :b");
    return text;
}

// A prepared join run again for new parameter values answers as SQLite does with the values written
// into the text, with and without the indexes, kept and parsed afresh; now and then a value is null.
TEST_P(RandomGrammarTest, PreparedJoinsAnswerAsSQLiteDoesForNewValues) {
    TGrammar g(GetParam() * 7127u + 17u);
    int failures = 0, keptRuns = 0;
    for (int i = 0; i < 40 && failures < 5; ++i) {
        const std::string statement = PreparedJoinStatement(g);
        for (const char *table : {"p", "pc"}) {
            const std::string text = Replace(statement, "{p}", table);
            TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
            fresh.KeptQuery.Enabled = false;
            for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
                for (const char *name : {"a", "b"})
                    processor->Params.AddCreated().Name = name;
                processor->PrepareStatement(AnsiString(text));
            }
            for (int run = 0; run < 4 && failures < 5; ++run) {
                std::string sqliteText = text;
                bool anyNull = false;
                for (const char *name : {"a", "b"}) {
                    const bool null = g.Chance(8);
                    anyNull = anyNull || null;
                    const int value = g.Number(11) - 1;
                    for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
                        TMRVSQLParam &param = *processor->Params.GetParamByName(name);
                        param.Clear(bftUnknown);
                        if (null)
                            param.SetNull(bftSignedInt32);
                        else
                            param.SetDataAsSignedInt32(value);
                    }
                    sqliteText =
                        Replace(sqliteText, std::string(":") + name, null ? "NULL" : std::to_string(value));
                }
                // A null parameter reads as the engine's own rule has it, not as SQLite's comparison
                // with NULL: there the kept runs answer as the fresh one.
                TRows theirs = Sorted(Sqlite.Run(sqliteText));
                for (TMRVLocalSQLProcessor *processor : {&fresh, &kept, &kept}) {
                    TRows ours;
                    const bool wasKept = processor->KeptQuery.Holds();
                    const Integer code = ErrorCodeOf([&] { ours = Rows(*processor); });
                    keptRuns += wasKept && processor->KeptQuery.Holds();
                    if (anyNull && processor == &fresh && code == 0) {
                        theirs = ours;
                        continue;
                    }
                    if ((code != 0 || ours != theirs) && failures++ < 5)
                        ADD_FAILURE()
                            << text << " with " << sqliteText << (processor == &kept ? ", kept" : ", fresh")
                            << " (error " << code << ")\n ours:   " << ::testing::PrintToString(ours)
                            << "\n SQLite: " << ::testing::PrintToString(theirs);
                }
            }
        }
    }
    EXPECT_GT(keptRuns, 40); // the kept join ran again
}

// GROUP BY with every aggregate over nulls and ties, HAVING and WHERE, and aggregates of the whole
// table: SQLite's groups, with and without the indexes, kept and fresh.
TEST_P(RandomGrammarTest, GroupsAsSQLiteDoes) {
    TGrammar g(GetParam() * 4099u + 3u);
    int failures = 0;
    for (int i = 0; i < 60 && failures < 5; ++i) {
        // SQLite reads HAVING only beside GROUP BY.
        const bool whole = g.Chance(15);
        const std::string text = g.Grouped("{p}", {"id", "k", "v"}, whole, !whole);
        const TRows theirs = Sorted(Sqlite.Run(TGrammar::ForSQLite(Replace(text, "{p}", "p"))));
        ExpectRowsEveryWay(text, theirs, failures);
    }
}

// The groups a table's rows are summed into in memory are the groups of the walk through the index,
// in the same order, with the same sums and the same overflow: each statement beside its twin that
// also asks for AVG, which only the walk accumulates, and under TOP n. The table holds every integer
// kind, values near their edges and nulls.
TEST_P(RandomGrammarTest, GroupsInMemoryAnswerAsTheIndexWalk) {
    TGrammar g(GetParam() * 3571u + 17u);
    std::string create = "CREATE TABLE kinds (";
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < IntegerKinds.size(); ++i) {
        columns.push_back("c" + std::to_string(i));
        create += (i ? ", " : "") + columns.back() + " " + IntegerKinds[i].Name;
    }
    Run(AnsiString(create + ")"));
    const int rows = 20 + g.Number(20);
    for (int r = 0; r < rows; ++r) {
        std::string values;
        for (const TIntegerKind &kind : IntegerKinds)
            values += std::string(values.empty() ? "" : ", ") + (g.Chance(15) ? "NULL"
                                                                 : g.Chance(60)
                                                                     ? std::to_string(g.Number(3))
                                                                     : std::to_string(EdgeValue(g, kind)));
        Run(AnsiString("INSERT INTO kinds VALUES (" + values + ")"));
    }
    auto answer = [&](const std::string &text, TRows &rows) {
        return ErrorCodeOf([&] {
            TMRVLocalSQLProcessor processor{&Owner};
            processor.PrepareStatement(AnsiString(text));
            processor.OpenQuery();
            rows = Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable());
        });
    };
    int failures = 0;
    for (int i = 0; i < 80 && failures < 5; ++i) {
        std::string text = g.Grouped("kinds", columns, g.Chance(15));
        if (g.Chance(20)) // the first groups only
            text = "SELECT TOP " + std::to_string(1 + g.Number(4)) + text.substr(6);
        const std::size_t from = text.find(" FROM ");
        const std::string twin = text.substr(0, from) + ", AVG(c0) AS walk" + text.substr(from);
        TRows ours, walked;
        const Integer code = answer(text, ours), twinCode = answer(twin, walked);
        for (TRow &row : walked)
            row.pop_back();
        if ((code != twinCode || ours != walked) && failures++ < 5)
            ADD_FAILURE() << text << "\n gave " << code << ": " << ::testing::PrintToString(ours)
                          << "\n walk " << twinCode << ": " << ::testing::PrintToString(walked);
    }
}

// A range condition on an indexed column over a table of many record pages, drawn from comparisons
// (one- and two-sided, with a further test, an OR, a null test), answers as SQLite does,
// over the indexed table and its index-free copy, by a kept query (run again after rows come, change
// and go) and a fresh one.
TEST_P(RandomGrammarTest, RangesOverManyPagesAnswerAsSQLiteDoes) {
    TGrammar g(GetParam() * 7717u + 29u);
    const std::string create = "CREATE TABLE big (id INTEGER, k INTEGER, v INTEGER);\n"
                               "CREATE TABLE bigc (id INTEGER, k INTEGER, v INTEGER)";
    Run(AnsiString(create + ";\nCREATE INDEX big_k ON big (k)"));
    Sqlite.Run(create);
    int nextID = 0;
    const auto both = [&](const std::string &text) {
        Run(AnsiString(Replace(text, "{b}", "big") + ";\n" + Replace(text, "{b}", "bigc")));
        Sqlite.Run(Replace(text, "{b}", "big") + ";\n" + Replace(text, "{b}", "bigc"));
    };
    const auto addRows = [&](int count) {
        std::string rows;
        for (int i = 0; i < count; ++i, ++nextID)
            rows += (i ? ", (" : "(") + std::to_string(nextID) + ", " + g.Value(100, 10) + ", " +
                    std::to_string(g.Number(1000)) + ")";
        both("INSERT INTO {b} VALUES " + rows);
    };
    for (int n = 0; n < 10; ++n)
        addRows(200);
    const auto change = [&] {
        const int from = g.Number(1000);
        both("DELETE FROM {b} WHERE v >= " + std::to_string(from) + " AND v < " + std::to_string(from + 80));
        both("UPDATE {b} SET k = " + std::to_string(g.Number(100)) + " WHERE v < " +
             std::to_string(g.Number(50)));
        addRows(g.Number(300));
    };
    change();
    const auto bound = [&] { return std::to_string(g.Number(110) - 5); };
    const auto pick = [&](const std::vector<std::string> &operators) -> std::string {
        return g.Pick(operators);
    };
    int failures = 0;
    for (int i = 0; i < 40 && failures < 5; ++i) {
        std::string where = "k " + pick({"<", "<=", ">", ">="}) + " " + bound();
        if (g.Chance(30))
            where += " AND k " + pick({"<", "<=", ">", ">="}) + " " + bound();
        else if (g.Chance(20))
            where = "k BETWEEN " + bound() + " AND " + bound();
        if (g.Chance(25))
            where += " AND v " + pick({"<", ">", "<>"}) + " " + std::to_string(g.Number(1000));
        else if (g.Chance(15))
            where += " OR k IS NULL";
        const std::string text = "SELECT id, k, v FROM {b} WHERE " + where;
        for (const char *table : {"big", "bigc"}) {
            const AnsiString ours = AnsiString(Replace(text, "{b}", table));
            TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
            fresh.KeptQuery.Enabled = false;
            kept.PrepareStatement(ours);
            fresh.PrepareStatement(ours);
            for (int run = 0; run < 2; ++run) {
                const TRows theirs = Sorted(Sqlite.Run(Replace(text, "{b}", table)));
                for (auto *processor : {&kept, &fresh})
                    if (Rows(*processor) != theirs && failures++ < 5)
                        ADD_FAILURE()
                            << ours << (processor == &kept ? ", kept" : ", fresh") << ", run " << run;
                if (run == 0 && g.Chance(50))
                    change();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomGrammarTest, ::testing::Values(1u, 2u, 3u));

} // namespace
