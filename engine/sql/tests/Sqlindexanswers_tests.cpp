// An index only ever makes a condition faster: the same statements and filters over a table with
// ascending, descending, unique, case-insensitive and multi-column indexes and over an index-free
// copy give the same rows, counts and changes. A seeded random run over every field kind, and the
// shapes that once differed as statements that change rows.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Datetime.h"
#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

// The indexed table, its index-free copy, and a table of outer rows for correlated subqueries.
const char *const Columns = "(id INTEGER, c INTEGER, b SMALLINT, a SHORTINT, f BYTE, h TOLVANOR, l LARGEINT, "
                            "s VARCHAR(4), n VARCHAR(4), d DATE)";
// Wider than the inner fields: outer values beyond their range.
const char *const OuterColumns =
    "(oid INTEGER, c INTEGER, b INTEGER, f INTEGER, l LARGEINT, s VARCHAR(6), d DATE)";
const char *const Indexes[] = {
    "CREATE UNIQUE INDEX k_id ON {k} (id)", "CREATE INDEX k_c ON {k} (c)",
    "CREATE INDEX k_b ON {k} (b DESC)",     "CREATE INDEX k_a ON {k} (a)",
    "CREATE INDEX k_f ON {k} (f)",          "CREATE INDEX k_h ON {k} (h DESC)",
    "CREATE INDEX k_l ON {k} (l)",          "CREATE INDEX k_s ON {k} (s)",
    "CREATE INDEX k_n ON {k} (n NOCASE)",   "CREATE INDEX k_d ON {k} (d DESC)",
    "CREATE INDEX k_cb ON {k} (c, b)",      "CREATE INDEX k_as ON {k} (a DESC, s)",
};

// A column with the values its rows take and the constants conditions compare it with: the values
// themselves, and some at and beyond the type's range, with fractions, or of another kind.
struct TColumnValues {
    const char *Name;
    std::vector<const char *> Values;
    std::vector<const char *> Constants;
};

const std::vector<TColumnValues> ColumnValues = {
    {"id", {}, {"0", "10", "10.5", "2147483648", "-1"}},
    {"c",
     {"-2147483648", "-5", "0", "1", "5", "9", "2147483647"},
     {"-2147483649", "2147483648", "4.5", "-0.5", "2147483647.5", "'5'", "5"}},
    {"b", {"-32768", "-1", "0", "100", "101", "32767"}, {"32768", "-32769", "100.5", "65536", "-1", "101"}},
    {"a", {"-128", "-1", "0", "5", "127"}, {"128", "-129", "5000000000", "4.5", "256", "0"}},
    {"f", {"0", "5", "200", "255"}, {"256", "-1", "255.5", "5.5", "511", "200"}},
    {"h",
     {"0", "5", "2147483648", "4294967295"},
     {"4294967296", "-1", "2147483648.5", "4294967295", "5", "-4294967291"}},
    {"l",
     {"-9223372036854775807", "-1", "0", "9007199254740993", "9223372036854775807"},
     {"9223372036854775807", "9007199254740992.0", "0.5", "-1", "9007199254740993"}},
    {"s",
     {"", "a", "alma", "b", "B", "zab", "zs"},
     {"''", "'a'", "'alm'", "'alma'", "'almaf'", "'b'", "'zz'", "5"}},
    {"n", {"", "a", "alma", "b", "B", "zab", "zs"}, {"'A'", "'ALMA'", "'b'", "'Zs'", "'almafa'", "'zab'"}},
    {"d",
     {"DATE '1999-12-31'", "DATE '2020-01-01'", "DATE '2020-01-10'", "DATE '2020-03-01'"},
     {"DATE '2020-01-10'", "DATE '2020-01-05'", "DATE '1999-12-31'", "DATE '2021-01-01'"}},
};

const char *const Operators[] = {"=", "<>", "<", "<=", ">", ">="};

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class IndexAnswerTest : public ScriptTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        if (InMemory())
            for (const char *name : {"k", "p", "o", "x", "y"})
                if (Made(name))
                    Run(AnsiString("DROP TABLE MEMORY ") + name);
        ScriptTest::TearDown();
    }

    bool InMemory() const { return GetParam(); }
    // The table's name as the statements write it.
    std::string T(const std::string &name) const { return InMemory() ? "MEMORY " + name : name; }
    bool Made(const char *name) const { return std::find(FMade.begin(), FMade.end(), name) != FMade.end(); }
    void Create(const std::string &name, const std::string &columns) {
        Run(AnsiString("CREATE TABLE " + T(name) + " " + columns));
        FMade.push_back(name);
    }
    // Runs the text with {k} standing for the indexed table and then with {k} standing for the copy.
    Int64 RunOn(const std::string &text, const std::string &table) {
        return Run(AnsiString(Replace(text, "{k}", T(table))));
    }
    TRows Query(const std::string &text) {
        Open(AnsiString(text));
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        EXPECT_NE(query, nullptr) << text;
        return query ? Sorted(Read(*query->GetResultTable())) : TRows{};
    }
    // The rows of the SELECT over the indexed table and over its copy.
    void ExpectSameRows(const std::string &select) {
        EXPECT_EQ(Query(Replace(select, "{k}", T("k"))), Query(Replace(select, "{k}", T("p")))) << select;
    }

    std::unique_ptr<TMRVTable> OpenTable(const char *name) {
        auto table = std::make_unique<TMRVTable>();
        if (InMemory())
            table->SetInMemory(true);
        else
            table->SetDatabaseName("sqldb");
        table->SetTableName(name);
        table->Open();
        return table;
    }
    // The IDs of the filtered view by its walk, then its record count.
    static std::vector<AnsiString> Walk(TMRVTable &table, const std::string &filter, Int64 &count) {
        table.SetFiltered(false);
        table.SetFilter(AnsiString(filter));
        table.SetFiltered(true);
        std::vector<AnsiString> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids.push_back(table.FieldByName("id")->AsString());
        count = table.RecordCount();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::string> FMade;
};

// ---- a seeded random run ----

class RandomConditions {
public:
    explicit RandomConditions(unsigned seed) : FRandom(seed) {}

    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(FRandom); }
    template <class T> const T &Pick(const std::vector<T> &items) { return items[Below(items.size())]; }
    const char *Operator() { return Operators[Below(std::size(Operators))]; }

    // One value of the column for a row, or NULL.
    std::string RowValue(const TColumnValues &column) {
        if (Below(6) == 0)
            return "NULL";
        return Literal(column, Pick(column.Values));
    }
    static std::string Literal(const TColumnValues &column, const std::string &value) {
        const std::string name = column.Name;
        return name == "s" || name == "n" ? "'" + value + "'" : value;
    }
    std::string Constant(const TColumnValues &column) {
        if (Below(3) == 0 && !column.Values.empty())
            return Literal(column, Pick(column.Values));
        return Pick(column.Constants);
    }
    // A comparison in either operand order, a null test, BETWEEN or IN on one column.
    std::string Atom() {
        const TColumnValues &column = Pick(ColumnValues);
        std::string field = column.Name;
        if (field == "n" && Below(3) == 0)
            field = Below(2) ? "UPPER(n)" : "LOWER(n)";
        switch (Below(8)) {
        case 0:
            return field + (Below(2) ? " IS NULL" : " IS NOT NULL");
        case 1:
            return field + (Below(4) ? " BETWEEN " : " NOT BETWEEN ") + Constant(column) + " AND " +
                   Constant(column);
        case 2:
            return field + (Below(4) ? " IN (" : " NOT IN (") + Constant(column) + ", " + Constant(column) +
                   ", " + Constant(column) + ")";
        default:
            if (Below(2))
                return Constant(column) + " " + Operator() + " " + field;
            return field + " " + Operator() + " " + Constant(column);
        }
    }
    // Up to three atoms under AND (the part an index can take), now and then OR or NOT.
    std::string Condition() {
        std::string text = Atom();
        for (std::size_t more = Below(3); more > 0; --more)
            text += Below(5) ? " AND " + Atom() : " OR " + Atom();
        if (Below(8) == 0)
            text = "NOT (" + text + ")";
        if (Below(6) == 0)
            text = "(" + text + ") AND " + Atom();
        return text;
    }

private:
    std::mt19937 FRandom;
};

TEST_P(IndexAnswerTest, RandomConditionsGiveTheRowsOfTheIndexFreeCopy) {
    RandomConditions random(20261215);
    Create("k", Columns);
    Create("p", Columns);
    for (const char *index : Indexes)
        RunOn(index, "k");
    for (int id = 1; id <= 60; ++id) {
        std::string values = std::to_string(id);
        for (std::size_t i = 1; i < ColumnValues.size(); ++i)
            values += ", " + random.RowValue(ColumnValues[i]);
        for (const char *table : {"k", "p"})
            RunOn("INSERT INTO {k} VALUES (" + values + ")", table);
    }
    std::unique_ptr<TMRVTable> indexed = OpenTable("k"), copy = OpenTable("p");
    for (int i = 0; i < 250; ++i) {
        const std::string condition = random.Condition();
        SCOPED_TRACE(condition);
        ExpectSameRows("SELECT id FROM {k} WHERE " + condition);
        Int64 indexedCount = 0, copyCount = 0;
        EXPECT_EQ(Walk(*indexed, condition, indexedCount), Walk(*copy, condition, copyCount));
        EXPECT_EQ(indexedCount, copyCount);
    }
    indexed->Close();
    copy->Close();

    // Correlated subqueries and joins whose outer rows hold nulls and values beyond the inner field's
    // range.
    Create("o", OuterColumns);
    for (const char *row :
         {"1, 5, 100, 5, 0, 'alma', DATE '2020-01-10'", "2, NULL, NULL, NULL, NULL, NULL, NULL",
          "3, 40000, 70000, 300, 9007199254740993, 'almafa', DATE '2020-03-01'",
          "4, -5, -1, 255, -1, 'B', DATE '1999-12-31'"})
        Run(AnsiString("INSERT INTO " + T("o") + " VALUES (" + row + ")"));
    const char *const pairs[][2] = {{"c", "c"}, {"b", "c"}, {"b", "b"}, {"f", "b"}, {"f", "f"}, {"a", "f"},
                                    {"l", "l"}, {"c", "l"}, {"s", "s"}, {"n", "s"}, {"d", "d"}, {"h", "c"}};
    for (const auto &pair : pairs)
        for (const char *op : Operators) {
            const std::string inner = std::string("X.") + pair[0], outer = std::string("O.") + pair[1];
            const std::string test =
                random.Below(2) ? inner + " " + op + " " + outer : outer + " " + op + " " + inner;
            SCOPED_TRACE(test);
            ExpectSameRows("SELECT O.oid FROM " + T("o") + " O WHERE EXISTS (SELECT * FROM {k} X WHERE " +
                           test + ")");
            ExpectSameRows("SELECT O.oid FROM " + T("o") + " O WHERE NOT EXISTS (SELECT * FROM {k} X WHERE " +
                           test + ")");
            ExpectSameRows("SELECT O.oid, (SELECT COUNT(*) FROM {k} X WHERE " + test + ") FROM " + T("o") +
                           " O");
            ExpectSameRows("SELECT O.oid, X.id FROM " + T("o") + " O, {k} X WHERE " + test);
        }

    // Parameters, bound to null or to values beyond the field's range, in prepared statements run again.
    TMRVSQLParam &value = Processor.Params.AddCreated();
    value.Name = "v";
    for (const TColumnValues &column : ColumnValues)
        for (const char *op : Operators) {
            const std::string name = column.Name;
            const std::string condition =
                random.Below(2) ? name + " " + op + " :v" : ":v " + std::string(op) + " " + name;
            SCOPED_TRACE(condition);
            const bool text = name == "s" || name == "n", date = name == "d";
            value.Clear(text ? bftVarchar : (date ? bftDate : bftSignedInt32));
            ExpectSameRows("SELECT id FROM {k} WHERE " + condition);
            value.Clear(bftUnknown);
            if (text)
                value.SetDataAsString("almaf");
            else if (date)
                value.SetDataAsTDate(EncodeDate(2020, 1, 10));
            else
                value.SetDataAsSignedInt64(4294967296);
            ExpectSameRows("SELECT id FROM {k} WHERE " + condition);
            if (!text && !date) {
                value.Clear(bftUnknown);
                value.SetDataAsDouble(100.5);
                ExpectSameRows("SELECT id FROM {k} WHERE " + condition);
            }
        }
}

// ---- a view by a unique key, stepped both ways while its rows change ----

// The key a step looks for (-1: null), its row moved away and another given it between the steps:
// the view on the unique index goes where the view on the index-free copy goes.
TEST_P(IndexAnswerTest, UniqueKeyViewStepsWithTheCopyWhileRowsChange) {
    std::mt19937 random(20261216);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Create("k", "(id INTEGER, v INTEGER)");
    Create("p", "(id INTEGER, v INTEGER)");
    RunOn("CREATE UNIQUE INDEX k_v ON {k} (v)", "k");
    const int keys = 6;
    auto literal = [](int key) { return key < 0 ? std::string("NULL") : std::to_string(key); };
    std::set<int> used; // the keys rows hold, -1 for null; the unique index allows each once
    int nextID = 1;
    auto freeKey = [&] {
        std::vector<int> free;
        for (int key = -1; key < keys; ++key)
            if (!used.count(key))
                free.push_back(key);
        return free.empty() ? keys + nextID : free[static_cast<std::size_t>(below(static_cast<int>(free.size())))];
    };
    auto both = [&](const std::string &text) {
        for (const char *table : {"k", "p"})
            RunOn(text, table);
    };
    for (int i = 0; i < 4; ++i) {
        const int key = freeKey();
        used.insert(key);
        both("INSERT INTO {k} VALUES (" + std::to_string(nextID++) + ", " + literal(key) + ")");
    }
    std::unique_ptr<TMRVTable> indexed = OpenTable("k"), copy = OpenTable("p");
    auto where = [](TMRVTable &table) {
        return table.Eof() && table.Bof() ? AnsiString("empty")
               : table.Eof()              ? AnsiString("eof")
               : table.Bof()              ? "bof " + table.FieldByName("id")->AsString()
                                          : table.FieldByName("id")->AsString();
    };
    for (int round = 0; round < 60; ++round) {
        const int key = below(keys + 1) - 1;
        const std::string filter = key < 0 ? "v IS NULL" : "v = " + std::to_string(key);
        for (TMRVTable *table : {indexed.get(), copy.get()}) {
            table->SetFiltered(false);
            table->SetFilter(AnsiString(filter));
            table->SetFiltered(true);
        }
        for (int step = 0; step < 8; ++step) {
            std::string what;
            switch (below(6)) {
            case 0: // the row with the key takes a free key
                if (used.count(key)) {
                    const int to = freeKey();
                    used.erase(key);
                    used.insert(to);
                    both("UPDATE {k} SET v = " + literal(to) + " WHERE " + filter);
                    what = "moved to " + literal(to);
                    break;
                }
                [[fallthrough]];
            case 1: // a new row takes the key when it is free
                if (!used.count(key)) {
                    used.insert(key);
                    both("INSERT INTO {k} VALUES (" + std::to_string(nextID++) + ", " + literal(key) + ")");
                    what = "inserted";
                }
                break;
            default:
                break;
            }
            const int move = below(4);
            for (TMRVTable *table : {indexed.get(), copy.get()}) {
                if (move == 0)
                    table->First();
                else if (move == 1)
                    table->Last();
                else if (move == 2)
                    table->Next();
                else
                    table->Prior();
            }
            SCOPED_TRACE(filter + ", round " + std::to_string(round) + " step " + std::to_string(step) + " " +
                         what + " move " + std::to_string(move));
            ASSERT_EQ(where(*indexed), where(*copy));
        }
    }
    indexed->Close();
    copy->Close();
}

// ---- a look-up's kept plan, filled again with each new value ----

// Locate keeps its plan for the next value and fills the keys afresh: a value that cannot stand in
// the key (beyond the field's range, with a fraction, a time of day on a date) is tested per record,
// as on the copy, and the next value that fits uses the index again.
TEST_P(IndexAnswerTest, LocateAgainFindsWhatTheCopyFinds) {
    Create("k", Columns);
    Create("p", Columns);
    for (const char *index : Indexes)
        RunOn(index, "k");
    for (const char *row : {"1, 1, 100, 5, 5, 5, 1, 'alma', 'alma', DATE '2020-01-01'",
                            "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
                            "3, 9, -25536, 0, 255, 4294967295, 4294967297, 'zab', 'Zab', DATE '2020-03-01'",
                            "4, 5, 101, -1, 0, 0, 0, 'b', 'c', DATE '2020-01-10'"})
        for (const char *table : {"k", "p"})
            RunOn(std::string("INSERT INTO {k} VALUES (") + row + ")", table);
    const double newYear = 43831; // 2020-01-01 as a day count
    const struct {
        const char *Field;
        const char *Index;
        std::vector<Variant> Values;
        std::vector<const char *> Found; // "": none
    } cases[] = {
        {"id", "k_id", {Variant(1), Variant(4294967297.0), Variant(1.5), Variant(4)}, {"1", "", "", "4"}},
        {"b",
         "k_b",
         {Variant(100), Variant(40000), Variant(100.5), Variant(), Variant(101)},
         {"1", "", "", "2", "4"}},
        {"f", "k_f", {Variant(5), Variant(261), Variant(5.5), Variant(0)}, {"1", "", "", "4"}},
        {"h", "k_h", {Variant(5), Variant(4294967301.0), Variant(-1), Variant(0)}, {"1", "", "", "4"}},
        {"c", "k_c", {Variant(1), Variant(4294967297.0), Variant(1.5), Variant(9)}, {"1", "", "", "3"}},
        {"d", "k_d", {Variant(newYear), Variant(newYear + 0.5), Variant(newYear + 9)}, {"1", "", "4"}},
    };
    std::unique_ptr<TMRVTable> indexed = OpenTable("k"), copy = OpenTable("p");
    for (const auto &c : cases) {
        indexed->SetIndexName(c.Index);
        for (std::size_t i = 0; i < c.Values.size(); ++i) {
            SCOPED_TRACE(std::string(c.Field) + " #" + std::to_string(i));
            const bool found = indexed->Locate(c.Field, c.Values[i], {});
            EXPECT_EQ(found ? indexed->FieldByName("id")->AsString() : AnsiString(), c.Found[i]);
            EXPECT_EQ(copy->Locate(c.Field, c.Values[i], {}), found);
        }
    }
    indexed->Close();
    copy->Close();
}

// ---- the shapes that once differed, through statements that change rows ----

struct TChangeCase {
    const char *Statement; // {t}: the table changed ({n}: its name alone), {x}: a subquery's table
    Int64 Rows;
};

TEST_P(IndexAnswerTest, ChangesReachTheRowsTheConditionNames) {
    const TChangeCase cases[] = {
        // A constant on the left.
        {"DELETE FROM {t} WHERE 5 > c", 1},
        {"UPDATE {t} SET c = 0 WHERE 'b' > s", 2},
        // Integers beyond the field's range.
        {"UPDATE {t} SET c = 200 WHERE f > 256", 0},
        {"DELETE FROM {t} WHERE b = 32768", 0},
        {"DELETE FROM {t} WHERE h < 4294967296", 3},
        // Fractions.
        {"DELETE FROM {t} WHERE b >= 100.5", 1},
        {"UPDATE {t} SET c = 0 WHERE f < 5.5", 2},
        // A null is the smallest text or date.
        {"DELETE FROM {t} WHERE d <= DATE '2020-01-10'", 3},
        {"UPDATE {t} SET c = 0 WHERE s < 'b'", 2},
        // A null outer value is no key.
        {"UPDATE {t} SET c = 0 WHERE EXISTS (SELECT * FROM {x} X WHERE X.a = {n}.c)", 1},
        {"DELETE FROM {t} WHERE EXISTS (SELECT * FROM {x} X WHERE X.a > {n}.c)", 1},
        {"DELETE FROM {t} WHERE NOT EXISTS (SELECT * FROM {x} X WHERE X.a >= {n}.c)", 2},
    };
    const char *const rows[] = {
        "1, 1, 100, 5, 5, 'alma', DATE '2020-01-01'", "2, NULL, NULL, NULL, NULL, NULL, NULL",
        "3, 9, -32768, 255, 4294967295, 'zab', DATE '2020-03-01'", "4, 5, 101, 0, 0, 'b', DATE '2020-01-10'"};
    for (const TChangeCase &c : cases) {
        SCOPED_TRACE(c.Statement);
        TRows indexedRows, plainRows;
        // The indexed table and inner table, then the index-free ones, made afresh for each statement.
        for (bool indexed : {true, false}) {
            const std::string t = indexed ? "x1" : "p1", x = indexed ? "x" : "y";
            Create(t, "(id INTEGER, c INTEGER, b SMALLINT, f BYTE, h TOLVANOR, s VARCHAR(4), d DATE)");
            Create(x, "(id INTEGER, a INTEGER)");
            for (const char *row : rows)
                Run(AnsiString("INSERT INTO " + T(t) + " VALUES (" + row + ")"));
            Run(AnsiString("INSERT INTO " + T(x) + " VALUES (10, 5)"));
            Run(AnsiString("INSERT INTO " + T(x) + " VALUES (20, NULL)"));
            if (indexed) {
                for (const char *column : {"c", "b", "f", "h DESC", "s DESC", "d"})
                    Run(AnsiString("CREATE INDEX " + t + "_" + std::string(column, 1) + " ON " + T(t) + " (" +
                                   column + ")"));
                Run(AnsiString("CREATE INDEX x_a ON " + T(x) + " (a)"));
            }
            const std::string statement =
                Replace(Replace(Replace(c.Statement, "{t}", T(t)), "{n}", t), "{x}", T(x));
            EXPECT_EQ(Run(AnsiString(statement)), c.Rows) << (indexed ? "indexed" : "index-free");
            (indexed ? indexedRows : plainRows) = Query("SELECT * FROM " + T(t));
            Run(AnsiString("DROP TABLE " + T(t)));
            Run(AnsiString("DROP TABLE " + T(x)));
            FMade.clear();
        }
        EXPECT_EQ(indexedRows, plainRows);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexAnswerTest, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "InMemory" : "Disk"); });

} // namespace
