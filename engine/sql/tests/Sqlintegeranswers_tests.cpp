// Seeded random statements over the seven integer kinds, run here and in SQLite: arithmetic over every
// pair of kinds with columns, literals and parameters on either side; result columns that mix two
// kinds (set operations, CASE, COALESCE); and the query component's parameters given variants of
// every kind, re-bound across the runs of a kept statement and compared run by run with a fresh one.
// The engine answers as SQLite does, or refuses a result its type cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Integerkinds.h"
#include "Mrvconverts.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlquery.h"
#include "Randomchoices.h"
#include "Scripttest.h"
#include "Sqlitetestdb.h"

namespace {

class TGenerator : public TRandomChoices {
public:
    using TRandomChoices::TRandomChoices;
    const TIntegerKind &Kind() { return Pick(IntegerKinds); }
};

constexpr int RowCount = 12;

// A number as both languages read it: a negative one in parentheses, so that it stays one operand.
std::string Literal(Int64 v) {
    return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
}

// The kind the engine gives an integer literal: INTEGER, LARGEINT from 2147483647 in magnitude up.
TMRVBaseFieldType LiteralKind(Int64 v) {
    return v > -2147483647LL && v < 2147483647LL ? bftSignedInt32 : bftSignedInt64;
}

bool Holds(TMRVBaseFieldType kind, const std::string &text) {
    for (const TIntegerKind &k : IntegerKinds)
        if (k.Base == kind) {
            if (text.find_first_not_of("-0123456789") != std::string::npos)
                return false; // SQLite's 64-bit arithmetic overflowed into a real
            const Int64 v = std::stoll(text);
            return kind == bftSignedInt64 || (v >= k.Low && v <= k.High);
        }
    return true;
}

// w: id and one column of every kind (c0 .. c6), values near the edges, one null in each column.
class IntegerAnswerTest : public ScriptTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TGenerator g(GetParam());
        std::string script = "CREATE TABLE w (id INTEGER";
        for (std::size_t c = 0; c < IntegerKinds.size(); ++c)
            script += ", c" + std::to_string(c) + " " + IntegerKinds[c].Name;
        script += ");\nINSERT INTO w VALUES ";
        for (int r = 0; r < RowCount; ++r) {
            script += (r ? ", (" : "(") + std::to_string(r);
            for (std::size_t c = 0; c < IntegerKinds.size(); ++c)
                script +=
                    ", " + (r == 2 + static_cast<int>(c) ? std::string("NULL")
                                                         : std::to_string(EdgeValue(g, IntegerKinds[c])));
            script += ")";
        }
        Run(AnsiString(script));
        Sqlite.Run(script);
    }
    TRows Rows(TMRVLocalSQLProcessor &processor) {
        processor.OpenQuery();
        return Sorted(Read(*dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable()));
    }
    TSqliteDb Sqlite;
};

// One operand: a column, a literal or a parameter, with its kind.
struct TOperand {
    std::string Ours, Theirs; // a parameter's text in SQLite's statement is filled in per run
    TMRVBaseFieldType Kind;
    int Param = -1; // the parameter's number, -1 for none
    const TIntegerKind *ParamKind = nullptr;
};

TOperand MakeOperand(TGenerator &g, int &params) {
    switch (g.Number(3)) {
    case 0: {
        const int c = g.Number(static_cast<int>(IntegerKinds.size()));
        const std::string name = "c" + std::to_string(c);
        return {name, name, IntegerKinds[static_cast<std::size_t>(c)].Base};
    }
    case 1: {
        const Int64 v = EdgeValue(g, g.Kind());
        return {Literal(v), Literal(v), LiteralKind(v)};
    }
    default: {
        const int n = params++;
        const TIntegerKind &kind = g.Kind();
        return {":p" + std::to_string(n), "%" + std::to_string(n), kind.Base, n, &kind};
    }
    }
}

TEST_P(IntegerAnswerTest, ArithmeticIsExactOrRefusedBeyondItsType) {
    static const std::vector<std::string> operators = {"+", "-", "*", "/", "negate", "ABS"};
    TGenerator g(GetParam() * 7919u + 3u);
    int failures = 0, answered = 0, refused = 0;
    for (int text = 0; text < 150 && failures < 5; ++text) {
        int params = 0;
        const std::string &op = g.Pick(operators);
        const bool unary = op == "negate" || op == "ABS";
        TOperand a = MakeOperand(g, params);
        if (unary && a.Param < 0 && a.Ours[0] != 'c')
            a = {"c0", "c0", bftSignedInt8}; // a negative literal is one operand already
        const TOperand b = unary ? TOperand{} : MakeOperand(g, params);
        std::string ours, theirs;
        TMRVBaseFieldType kind;
        if (op == "negate") {
            ours = "-" + a.Ours, theirs = "-" + a.Theirs, kind = a.Kind;
        } else if (op == "ABS") {
            ours = "ABS(" + a.Ours + ")", theirs = "ABS(" + a.Theirs + ")", kind = a.Kind;
        } else {
            ours = a.Ours + " " + op + " " + b.Ours, theirs = a.Theirs + " " + op + " " + b.Theirs;
            kind = GetCommonDataType(a.Kind, b.Kind, false);
        }
        // Nothing is divided by zero: the engine refuses it, SQLite answers null.
        const std::string where = op == "/" ? " WHERE " + b.Ours + " <> 0" : "";
        const std::string sqliteWhere = op == "/" ? " WHERE " + b.Theirs + " <> 0" : "";
        const AnsiString statement = AnsiString("SELECT id, " + ours + " FROM w" + where);
        TMRVLocalSQLProcessor kept{&Owner}, fresh{&Owner};
        fresh.KeptQuery.Enabled = false;
        for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
            for (int n = 0; n < params; ++n)
                processor->Params.AddCreated().Name = "p" + std::to_string(n);
            processor->PrepareStatement(statement);
        }
        for (int run = 0; run < 2 && failures < 5; ++run) {
            std::string sqliteText = "SELECT id, " + theirs + " FROM w" + sqliteWhere, values;
            for (const TOperand *operand : {static_cast<const TOperand *>(&a), &b}) {
                if (operand->Param < 0)
                    continue;
                Int64 v = EdgeValue(g, *operand->ParamKind);
                if (op == "/" && operand == &b && v == 0)
                    v = 1;
                for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
                    TMRVSQLParam &param = processor->Params.GetValue(operand->Param);
                    param.Clear(bftUnknown);
                    operand->ParamKind->Set(param, v);
                }
                const std::string mark = "%" + std::to_string(operand->Param);
                for (std::size_t at; (at = sqliteText.find(mark)) != std::string::npos;)
                    sqliteText.replace(at, mark.size(), Literal(v));
                values += " " + std::string(operand->ParamKind->Name) + " " + std::to_string(v);
            }
            const TRows expected = Sorted(Sqlite.Run(sqliteText));
            bool fits = true;
            for (const TRow &row : expected)
                fits = fits && (!row[1] || Holds(kind, *row[1]));
            for (TMRVLocalSQLProcessor *processor : {&kept, &fresh}) {
                TRows rows;
                const Integer code = ErrorCodeOf([&] { rows = Rows(*processor); });
                const bool right = code == 0 ? rows == expected : code == 30543 && !fits;
                answered += code == 0 ? 1 : 0;
                refused += code == 30543 ? 1 : 0;
                if (!right) {
                    ADD_FAILURE() << statement << " with" << values
                                  << (processor == &kept ? ", kept" : ", fresh") << ", run " << run + 1
                                  << "\n ours:   "
                                  << (code ? "error " + std::to_string(code) : ::testing::PrintToString(rows))
                                  << "\n SQLite: " << ::testing::PrintToString(expected);
                    ++failures;
                }
            }
        }
    }
    // Both outcomes were met, so the comparison judged answers and refusals alike.
    EXPECT_GT(answered, 100);
    EXPECT_GT(refused, 5);
}

TEST_P(IntegerAnswerTest, AResultColumnOfTwoKindsShowsEveryValue) {
    static const std::vector<std::string> operations = {"UNION", "UNION ALL", "EXCEPT", "INTERSECT"};
    TGenerator g(GetParam() * 104729u + 11u);
    int failures = 0;
    for (int text = 0; text < 60 && failures < 5; ++text) {
        const std::string a = "c" + std::to_string(g.Number(7)), b = "c" + std::to_string(g.Number(7));
        std::string statement;
        switch (g.Number(4)) {
        case 0:
        case 1:
            statement = "SELECT " + a + " FROM w " + g.Pick(operations) + " SELECT " + b + " FROM w";
            break;
        case 2:
            statement = "SELECT id, CASE WHEN id < " + std::to_string(g.Number(RowCount)) + " THEN " + a +
                        " ELSE " + b + " END FROM w";
            break;
        default:
            statement = "SELECT id, COALESCE(" + a + ", " + b + ") FROM w";
        }
        const TRows expected = Sorted(Sqlite.Run(statement));
        TRows ours;
        const Integer code = ErrorCodeOf([&] {
            Open(AnsiString(statement));
            ours = Sorted(
                Read(*dynamic_cast<TMRVSQLCursorCommand &>(*Processor.LastCommand()).GetResultTable()));
        });
        if (code != 0 || ours != expected) {
            ADD_FAILURE() << statement << "\n ours:   "
                          << (code ? "error " + std::to_string(code) : ::testing::PrintToString(ours))
                          << "\n SQLite: " << ::testing::PrintToString(expected);
            ++failures;
        }
    }
}

// The variant kinds a parameter of the query component is given, and the parameter type each one
// gives a parameter that has none yet.
struct TVariantKind {
    const char *Name;
    Int64 Low, High;
    Variant (*Make)(Int64);
    Int64 TypeLow, TypeHigh; // the range of that parameter type
};

const std::vector<TVariantKind> VariantKinds = {
    {"Shortint", -128, 127, [](Int64 v) { return Variant(static_cast<Shortint>(v)); }, -32768, 32767},
    {"Byte", 0, 255, [](Int64 v) { return Variant(static_cast<Byte>(v)); }, -32768, 32767},
    {"Smallint", -32768, 32767, [](Int64 v) { return Variant(static_cast<Smallint>(v)); }, -32768, 32767},
    {"Word", 0, 65535, [](Int64 v) { return Variant(static_cast<Word>(v)); }, 0, 65535},
    {"Integer", INT32_MIN, INT32_MAX, [](Int64 v) { return Variant(static_cast<Integer>(v)); }, INT32_MIN,
     INT32_MAX},
    {"Cardinal", 0, UINT32_MAX, [](Int64 v) { return Variant(static_cast<Cardinal>(v)); }, INT64_MIN,
     INT64_MAX},
    {"Int64", -9000000000000000000, 9000000000000000000, [](Int64 v) { return Variant(v); }, INT64_MIN,
     INT64_MAX},
    {"UInt64", 0, 9000000000000000000, [](Int64 v) { return Variant(static_cast<UInt64>(v)); }, INT64_MIN,
     INT64_MAX},
};

TEST_P(IntegerAnswerTest, ParametersOfEveryVariantKindKeptAndFresh) {
    static const std::vector<std::string> operators = {"=", "=", "<>", "<", ">=", "<="};
    TGenerator g(GetParam() * 15485863u + 5u);
    int failures = 0, refused = 0;
    TMRVQuery kept, fresh;
    for (TMRVQuery *query : {&kept, &fresh})
        query->SetDatabaseName("sqldb");
    for (int text = 0; text < 40 && failures < 5; ++text) {
        const std::string column = "c" + std::to_string(g.Number(7)), op = g.Pick(operators);
        const bool before = g.Chance(50);
        const std::string condition = before ? ":p " + op + " " + column : column + " " + op + " :p";
        for (TMRVQuery *query : {&kept, &fresh}) {
            query->Disconnect();
            query->SQL().SetText(AnsiString("SELECT id FROM w WHERE " + condition));
            query->ParamByName("p")->SetDataType(ftUnknown); // the first value gives the type
        }
        kept.Prepare();
        const TVariantKind *first = nullptr;
        for (int run = 0; run < 4 && failures < 5; ++run) {
            const TVariantKind &kind = g.Pick(VariantKinds);
            first = first ? first : &kind;
            // Mostly a value near some kind's edge, of the variant's own range.
            Int64 v = 0;
            do
                v = EdgeValue(g, IntegerKinds[static_cast<std::size_t>(g.Number(7))]);
            while (v < kind.Low || v > kind.High);
            std::string sqliteCondition = condition;
            sqliteCondition.replace(sqliteCondition.find(":p"), 2, Literal(v));
            const TRows expected = Sorted(Sqlite.Run("SELECT id FROM w WHERE " + sqliteCondition));
            TRows rows[2];
            Integer codes[2];
            for (int q = 0; q < 2; ++q) {
                TMRVQuery &query = q == 0 ? kept : fresh;
                query.ParamByName("p")->SetValue(kind.Make(v));
                if (&query == &fresh)
                    query.UnPrepare();
                codes[q] = ErrorCodeOf([&] {
                    query.Open();
                    rows[q] = Sorted(Read(query));
                });
                query.Close();
            }
            // A value the parameter's first type cannot hold is refused; every other one answers.
            const bool fits = v >= first->TypeLow && v <= first->TypeHigh;
            const bool right = codes[0] == codes[1] && rows[0] == rows[1] &&
                               (fits ? codes[0] == 0 && rows[0] == expected : codes[0] == 30549);
            refused += codes[0] == 30549 ? 1 : 0;
            if (!right) {
                ADD_FAILURE() << condition << " with " << kind.Name << " " << v << " (first " << first->Name
                              << "), run " << run + 1 << "\n kept:   " << codes[0] << " "
                              << ::testing::PrintToString(rows[0]) << "\n fresh:  " << codes[1] << " "
                              << ::testing::PrintToString(rows[1])
                              << "\n SQLite: " << ::testing::PrintToString(expected);
                ++failures;
            }
        }
    }
    kept.Disconnect();
    fresh.Disconnect();
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, IntegerAnswerTest, ::testing::Values(1u, 2u, 3u));

} // namespace
