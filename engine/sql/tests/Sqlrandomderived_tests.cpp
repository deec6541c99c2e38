// Seeded random statements over derived tables, each run by the engine over a table with indexes and
// over its index-free copy, by a processor that keeps the text (twice) and by one that parses it
// afresh, and compared with SQLite's rows: TOP n [, m] ordered with and without an index inside joins,
// INSERT … SELECT and DELETE … IN; `*` over joins of derived set operations; renamed derived columns
// read by unqualified names under IN and EXISTS subqueries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Randomchoices.h"
#include "Sqlrandomcomparison.h"

namespace {

// p is indexed on its unique column s and on (k, s) and (v DESC, s); pc is its index-free copy, the
// statements name either as {p}. q is read beside them; r (q's columns) and w (six columns) take the
// rows of INSERT and DELETE.
const char *const TablesScript =
    "CREATE TABLE p (id INTEGER, k INTEGER, v INTEGER, s INTEGER);\n"
    "CREATE TABLE pc (id INTEGER, k INTEGER, v INTEGER, s INTEGER);\n"
    "CREATE TABLE q (id INTEGER, k INTEGER, v INTEGER, qn INTEGER);\n"
    "CREATE TABLE r (id INTEGER, k INTEGER, v INTEGER, qn INTEGER);\n"
    "CREATE TABLE w (c1 INTEGER, c2 INTEGER, c3 INTEGER, c4 INTEGER, c5 INTEGER, "
    "c6 INTEGER)";
const char *const IndexScript = "CREATE UNIQUE INDEX p_s ON p (s); CREATE INDEX p_ks ON p (k, s); "
                                "CREATE INDEX p_vs ON p (v DESC, s)";

const std::vector<std::string> PColumns = {"id", "k", "v", "s"};
const std::vector<std::string> QColumns = {"id", "k", "v", "qn"};

class TDerivedGenerator : public TRandomChoices {
public:
    using TRandomChoices::TRandomChoices;

    // p and pc get the same rows, s a permutation (the key that decides every order); q its own rows.
    std::string RowsScript() {
        const int count = 6 + Number(6);
        std::vector<int> places(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            places[static_cast<std::size_t>(i)] = i;
        std::shuffle(places.begin(), places.end(), Random);
        std::string rows;
        for (int i = 0; i < count; ++i)
            rows += (i ? ", (" : "(") + Value(8, 10) + ", " + Value(5, 20) + ", " + Value(6, 20) + ", " +
                    std::to_string(places[static_cast<std::size_t>(i)]) + ")";
        std::string script = ";\nINSERT INTO p VALUES " + rows + ";\nINSERT INTO pc VALUES " + rows;
        const int qCount = 4 + Number(6);
        script += ";\nINSERT INTO q VALUES ";
        for (int i = 0; i < qCount; ++i)
            script += (i ? ", (" : "(") + Value(8, 10) + ", " + Value(5, 20) + ", " + Value(6, 20) + ", " +
                      Value(5, 15) + ")";
        return script;
    }

    std::string Condition(const std::string &a, const std::string &b) {
        const std::string c = std::to_string(Number(6));
        switch (Number(5)) {
        case 0:
            return a + " > " + c;
        case 1:
            return b + " <= " + c;
        case 2:
            return a + " IS NOT NULL";
        case 3:
            return a + " = " + b;
        default:
            return a + " <> " + c;
        }
    }

    // An ORDER BY that decides the order of p's rows (s is unique), served by an index of p or not,
    // and naming no column whose name the select list gives to another (ORDER BY then means the
    // field here and the shown column in SQLite).
    std::string TopKey(const std::vector<std::string> &renamed) {
        static const std::vector<std::string> keys = {"s",         "s DESC",    "k, s", "v DESC, s",
                                                      "k DESC, s", "v, s DESC", "id, s"};
        for (;;) {
            const std::string &key = Pick(keys);
            bool clear = true;
            for (const std::string &name : renamed)
                clear = clear && key.compare(0, name.size() + 1, name + " ") != 0 &&
                        key.compare(0, name.size() + 1, name + ",") != 0;
            if (clear)
                return key;
        }
    }
};

// One statement in the engine's words ({p} for the indexed table or its copy) and in SQLite's.
struct TStatement {
    std::string Ours;
    std::string Theirs;
    bool ChangesRows = false; // a script that changes r or w and then reads it
};

struct TDerivedTop {
    std::string Ours, Theirs;       // "(SELECT ...) Z"
    std::vector<std::string> Shown; // the names it shows
};

// SELECT TOP n [, m] over p ordered by a key, showing some of p's columns, renamed or not.
TDerivedTop DerivedTop(TDerivedGenerator &g) {
    std::vector<std::string> columns = {"id", "k", "v"};
    std::vector<std::string> names = columns, renamed;
    if (g.Chance(50)) { // the names of p's columns given to others
        const std::size_t other = static_cast<std::size_t>(g.Number(2));
        std::swap(names[other], names[2]);
        renamed = {names[other], names[2]};
    }
    TDerivedTop made;
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (i == 0 || g.Chance(70) || (i == 2 && made.Shown.size() < 2)) { // two at least
            list +=
                (list.empty() ? "" : ", ") + columns[i] + (names[i] == columns[i] ? "" : " AS " + names[i]);
            made.Shown.push_back(names[i]);
        }
    const int count = 1 + g.Number(5);
    const int first = g.Chance(30) ? 2 + g.Number(3) : 0;
    const std::string key = g.TopKey(renamed);
    made.Ours = "(SELECT TOP " + std::to_string(count) + (first ? ", " + std::to_string(first) : "") + " " +
                list + " FROM {p} ORDER BY " + key + ") Z";
    made.Theirs = "(SELECT " + list + " FROM p ORDER BY " + key + " LIMIT " + std::to_string(count) +
                  (first ? " OFFSET " + std::to_string(first - 1) : "") + ") Z";
    return made;
}

// A derived TOP inside a join with q, read by SELECT, INSERT … SELECT or DELETE … IN.
TStatement TopInJoin(TDerivedGenerator &g) {
    const TDerivedTop top = DerivedTop(g);
    const std::string joined = "Z." + g.Pick(top.Shown);
    std::string ours, theirs;
    switch (g.Number(4)) {
    case 0:
        ours = top.Ours + " JOIN q Q ON Q.k = " + joined;
        theirs = top.Theirs + " JOIN q Q ON Q.k = " + joined;
        break;
    case 1:
        ours = "q Q JOIN " + top.Ours + " ON " + joined + " = Q.k";
        theirs = "q Q JOIN " + top.Theirs + " ON " + joined + " = Q.k";
        break;
    case 2:
        ours = top.Ours + ", q Q WHERE Q.k = " + joined;
        theirs = top.Theirs + ", q Q WHERE Q.k = " + joined;
        break;
    default:
        ours = top.Ours + " LEFT JOIN q Q ON Q.k = " + joined;
        theirs = top.Theirs + " LEFT JOIN q Q ON Q.k = " + joined;
    }
    // a and b may be one column, shown twice beside Q's column of its name (Z.v, Q.v, Z.v).
    const std::string a = "Z." + g.Pick(top.Shown), b = "Z." + g.Pick(top.Shown);
    TStatement s;
    switch (g.Number(5)) {
    case 0:
        s.Ours = "SELECT * FROM " + ours;
        s.Theirs = "SELECT * FROM " + theirs;
        break;
    case 1:
        s.Ours = "SELECT COUNT(*) FROM " + ours;
        s.Theirs = "SELECT COUNT(*) FROM " + theirs;
        break;
    case 2: {
        const std::string list = " SELECT " + a + ", " + b + ", Q.id, Q.qn FROM ";
        s.Ours = "INSERT INTO r" + list + ours + "; SELECT * FROM r";
        s.Theirs = "INSERT INTO r" + list + theirs + "; SELECT * FROM r";
        s.ChangesRows = true;
        break;
    }
    case 3: {
        const std::string head = "DELETE FROM r WHERE id IN (SELECT " + a + " FROM ";
        s.Ours = head + ours + "); SELECT * FROM r";
        s.Theirs = head + theirs + "); SELECT * FROM r";
        s.ChangesRows = true;
        break;
    }
    default:
        s.Ours = "SELECT " + a + ", Q.v, " + b + " FROM " + ours;
        s.Theirs = "SELECT " + a + ", Q.v, " + b + " FROM " + theirs;
    }
    return s;
}

// `*` (or U.*) over a join of q and a derived set operation of p and q, read or inserted.
TStatement StarOverDerivedSetOperation(TDerivedGenerator &g) {
    static const std::vector<std::string> operations = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
    std::string l1 = g.Pick(PColumns), l2 = g.Pick(PColumns);
    while (l2 == l1)
        l2 = g.Pick(PColumns);
    std::string r1 = g.Pick(QColumns), r2 = g.Pick(QColumns);
    const bool aliased = g.Chance(30);
    std::string left =
        "SELECT " + l1 + (aliased ? " AS x, " : ", ") + l2 + (aliased ? " AS y" : "") + " FROM {p}";
    if (g.Chance(30))
        left += " WHERE " + g.Condition(l1, l2);
    const std::string right = "SELECT " + r1 + ", " + r2 + " FROM q";
    const std::string set = "(" + left + " " + g.Pick(operations) + " " + right + ") U";
    const std::string first = aliased ? "x" : l1;
    std::string from;
    switch (g.Number(3)) {
    case 0:
        from = "q Q JOIN " + set + " ON U." + first + " = Q.k";
        break;
    case 1:
        from = set + " JOIN q Q ON Q.k = U." + first;
        break;
    default:
        from = "q Q, " + set + " WHERE Q.k = U." + first;
    }
    TStatement s;
    switch (g.Number(3)) {
    case 0:
        s.Ours = "SELECT * FROM " + from;
        break;
    case 1:
        s.Ours = "SELECT U.*, Q.qn FROM " + from;
        break;
    default:
        s.Ours = "INSERT INTO w SELECT * FROM " + from + "; SELECT * FROM w";
        s.ChangesRows = true;
    }
    s.Theirs = Replace(s.Ours, "{p}", "p");
    return s;
}

// A derived table whose columns bear each other's names, read by unqualified names inside an IN or
// EXISTS subquery of a query on q (or a DELETE on r) that has columns of the same names.
TStatement RenamedUnderSubquery(TDerivedGenerator &g) {
    const bool top = g.Chance(60);
    TDerivedTop derived;
    if (top) {
        derived = DerivedTop(g);
    } else {
        derived.Ours = "(SELECT id, v AS k, k AS v FROM {p}) Z";
        derived.Theirs = "(SELECT id, v AS k, k AS v FROM p) Z";
        derived.Shown = {"id", "k", "v"};
    }
    const std::string a = g.Pick(derived.Shown), b = g.Pick(derived.Shown);
    const std::string condition = g.Condition(a, b);
    // The outer query reads q, or r (a DELETE), or the derived table's own table under its own name:
    // that name in the subquery then means the outer row, not the table inside the derived table.
    const int outer = g.Number(4);
    const std::string outerTable = outer == 0 ? "r" : outer == 1 ? "{p}" : "q";
    const std::vector<std::string> &outerColumns = outer == 1 ? PColumns : QColumns;
    std::string ours, theirs;
    if (g.Chance(50)) {
        const std::string column = g.Pick(outerColumns);
        const std::string head = " WHERE " + column + " IN (SELECT " + a + " FROM ";
        const std::string tail = " WHERE " + a + " IS NOT NULL AND " + condition + ")";
        ours = head + derived.Ours + tail;
        theirs = head + derived.Theirs + tail;
    } else {
        const std::string head = " WHERE EXISTS (SELECT 1 FROM ";
        const std::string tail =
            " WHERE Z." + a + " = " + outerTable + "." + g.Pick(outerColumns) + " AND " + condition + ")";
        ours = head + derived.Ours + tail;
        theirs = head + derived.Theirs + Replace(tail, "{p}", "p");
    }
    TStatement s;
    if (outer == 0) {
        s.Ours = "DELETE FROM r" + ours + "; SELECT * FROM r";
        s.Theirs = "DELETE FROM r" + theirs + "; SELECT * FROM r";
        s.ChangesRows = true;
    } else {
        const std::string head = outer == 1 ? "SELECT id, s FROM " : "SELECT id, qn FROM ";
        s.Ours = head + outerTable + ours;
        s.Theirs = head + Replace(outerTable, "{p}", "p") + theirs;
    }
    return s;
}

class RandomDerivedTest : public RandomComparisonTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TDerivedGenerator rows(GetParam());
        const std::string script = TablesScript + rows.RowsScript();
        Run(AnsiString(script + ";\n" + IndexScript));
        Sqlite.Run(script);
    }
    // r holds q's rows and w none before each statement, in both databases.
    void ResetTargets() override {
        const char *reset = "DELETE FROM r; INSERT INTO r SELECT * FROM q; DELETE FROM w";
        Run(reset);
        Sqlite.Run(reset);
    }
    // Runs the statements of the generator every way and in SQLite; stops after a few differences.
    void Compare(TStatement (*make)(TDerivedGenerator &), int count) {
        TDerivedGenerator g(GetParam() * 104723u + 3u);
        int failures = 0;
        for (int i = 0; i < count && failures < 5; ++i) {
            const TStatement s = make(g);
            if (s.ChangesRows)
                ResetTargets();
            const TRows theirs = Sorted(Sqlite.Run(s.Theirs));
            try {
                RunEveryWay(s.Ours, s.ChangesRows, [&](const TRows &ours, const std::string &how) {
                    if (ours != theirs && failures++ < 5)
                        ADD_FAILURE() << s.Ours << how << "\n ours:   " << ::testing::PrintToString(ours)
                                      << "\n SQLite: " << ::testing::PrintToString(theirs);
                });
            } catch (const Exception &e) {
                ADD_FAILURE() << s.Ours << "\n raised: " << e.Message();
                ++failures;
            }
        }
    }
};

TEST_P(RandomDerivedTest, TopWithAndWithoutAnIndexInsideJoins) {
    Compare(TopInJoin, 60);
}

TEST_P(RandomDerivedTest, StarOverJoinsOfDerivedSetOperations) {
    Compare(StarOverDerivedSetOperation, 40);
}

TEST_P(RandomDerivedTest, RenamedDerivedColumnsUnderSubqueries) {
    Compare(RenamedUnderSubquery, 40);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDerivedTest, ::testing::Values(1u, 2u, 3u));

} // namespace
