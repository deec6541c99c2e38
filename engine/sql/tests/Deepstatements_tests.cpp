// Statements nested far deeper than any written by hand (derived tables, subqueries in expressions,
// chains of set operations and joins) end in the nesting error 30515 or an answer, never in a stack
// overflow; statements nested as deep as real ones still run; nested subqueries that do not depend
// on the outer row run once per level, not once per level per level above.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "Mrvexcept.h"
#include "Mrvsqlcursorcommand.h"
#include "Scripttest.h"

namespace {

std::string Repeat(const std::string &text, int times) {
    std::string r;
    r.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        r += text;
    return r;
}

// The statement shapes, each nested `depth` levels deep over customers (id 1, 2) and orders.
struct TShape {
    const char *Name;
    std::function<std::string(int)> Text;
    TRows Answer;     // the rows every depth gives
    int OverflowDepth; // a depth that overflowed the stack before the budget, in one build or both
};

const TShape Shapes[] = {
    {"derived tables",
     [](int n) { return "SELECT id FROM " + Repeat("(SELECT * FROM ", n) + "customers" + Repeat(") s", n); },
     {{"1"}, {"2"}}, 20000},
    {"IN subqueries",
     [](int n) {
         return "SELECT id FROM customers WHERE id IN " +
                Repeat("(SELECT customer FROM orders WHERE customer IN ", n) + "(SELECT id FROM customers)" +
                Repeat(")", n);
     },
     {{"1"}, {"2"}}, 5000},
    {"scalar subqueries",
     [](int n) {
         return "SELECT id FROM customers WHERE id = " +
                Repeat("(SELECT MIN(customer) FROM orders WHERE customer = ", n) + "1" + Repeat(")", n);
     },
     {{"1"}}, 5000},
    {"EXISTS subqueries",
     [](int n) {
         return "SELECT id FROM customers WHERE " + Repeat("EXISTS (SELECT 1 FROM orders WHERE ", n) + "1 = 1" +
                Repeat(")", n);
     },
     {{"1"}, {"2"}}, 30000},
    {"UNION members",
     [](int n) { return "SELECT id FROM customers" + Repeat(" UNION SELECT id FROM customers", n); },
     {{"1"}, {"2"}}, 30000},
    {"parenthesised queries",
     [](int n) { return Repeat("(", n) + "SELECT id FROM customers" + Repeat(")", n); },
     {{"1"}, {"2"}}, 20000},
    {"parenthesised table references",
     [](int n) { return "SELECT id FROM " + Repeat("(", n) + "customers" + Repeat(")", n); },
     {{"1"}, {"2"}}, 20000},
};

// Runs the call on a thread of its own with an 8 MB stack, the default of a process's first thread:
// the result does not hang on the stack the test runner happens to have.
void OnEightMegabyteStack(const std::function<void()> &call) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 << 20);
    pthread_t thread;
    auto run = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&call)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class DeepStatementTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run("CREATE TABLE customers (id INTEGER, name VARCHAR(10));"
            "INSERT INTO customers VALUES (1, 'ann'), (2, 'bob');"
            "CREATE TABLE orders (id INTEGER, customer INTEGER);"
            "INSERT INTO orders VALUES (1, 1), (2, 2), (3, 1)");
    }
    TRows Query(const std::string &text) {
        EXPECT_NE(Open(text), nullptr);
        auto *query = dynamic_cast<TMRVSQLCursorCommand *>(Processor.LastCommand());
        return query ? Sorted(Read(*query->GetResultTable())) : TRows{};
    }
};

TEST_F(DeepStatementTest, NestingPastTheBudgetIsRefusedWithTheNestingError) {
    OnEightMegabyteStack([&] {
        for (const TShape &shape : Shapes) {
            SCOPED_TRACE(shape.Name);
            try {
                Run(shape.Text(shape.OverflowDepth));
                ADD_FAILURE() << "answered";
            } catch (const EMRVException &e) {
                EXPECT_EQ(e.NativeError, 30515);
                EXPECT_NE(e.Message().find("Expression too deeply nested at line 1, column "), AnsiString::npos)
                    << e.Message();
            }
        }
        // A chain of joins deepens the plan as set operations do; refused while parsed, before the
        // joins would multiply their rows.
        EXPECT_EQ(ErrorCodeOf([&] { Run("SELECT * FROM customers" + Repeat(" JOIN customers", 30000)); }),
                  30515);
        // The budget is the statement's: 30 subquery levels leave too little for 300 parentheses
        // inside them, which alone are answered.
        EXPECT_EQ(Query("SELECT id FROM customers WHERE " + Repeat("(", 300) + "id = 1" + Repeat(")", 300)),
                  (TRows{{"1"}}));
        EXPECT_EQ(ErrorCodeOf([&] {
                      Run("SELECT id FROM customers WHERE " + Repeat("EXISTS (SELECT 1 FROM orders WHERE ", 30) +
                          Repeat("(", 300) + "1 = 1" + Repeat(")", 300) + Repeat(")", 30));
                  }),
                  30515);
        // The refusal left nothing held: the next statement has the whole budget again.
        EXPECT_EQ(Query(Shapes[0].Text(30)), Shapes[0].Answer);
    });
}

TEST_F(DeepStatementTest, StatementsNestedAsDeepAsRealOnesAreAnswered) {
    OnEightMegabyteStack([&] {
        for (const TShape &shape : Shapes) {
            SCOPED_TRACE(shape.Name);
            EXPECT_EQ(Query(shape.Text(30)), shape.Answer);
        }
        EXPECT_EQ(Query(Shapes[4].Text(150)), Shapes[4].Answer); // 151 UNION members
    });
}

// Each level of uncorrelated subqueries runs once: 18 EXISTS and 16 IN levels took many minutes when
// every level parsed and built the levels below it twice (each level multiplied the time by 2.5).
TEST_F(DeepStatementTest, NestedUncorrelatedSubqueriesRunOncePerLevel) {
    EXPECT_EQ(Query(Shapes[3].Text(18)), (TRows{{"1"}, {"2"}}));
    EXPECT_EQ(Query("SELECT id FROM customers WHERE " + Repeat("EXISTS (SELECT 1 FROM orders WHERE ", 18) +
                    "1 = 0" + Repeat(")", 18)),
              TRows{});
    EXPECT_EQ(Query("SELECT id FROM customers WHERE id IN " +
                    Repeat("(SELECT customer FROM orders WHERE customer IN ", 16) +
                    "(SELECT id FROM customers WHERE name = 'bob')" + Repeat(")", 16)),
              (TRows{{"2"}}));
}

// A scalar subquery of a select list learns the type of the one inside it from that one's parse:
// building every level again to ask it made each level cost two to four times the one inside it, and
// 12 levels took most of a minute.
TEST_F(DeepStatementTest, NestedScalarSubqueriesInTheSelectListAreAnswered) {
    const std::string counts = Repeat("(SELECT 1 + ", 12) + "MAX(id)" + Repeat(" FROM customers)", 12);
    EXPECT_EQ(Query("SELECT id, " + counts + " FROM customers"), (TRows{{"1", "14"}, {"2", "14"}}));
    const std::string names = Repeat("(SELECT ", 12) + "name FROM customers WHERE id = 2" +
                              Repeat(") || name FROM customers WHERE id = 1", 11) + ")";
    EXPECT_EQ(Query("SELECT " + names + " AS n FROM customers WHERE id = 1"),
              (TRows{{"bob" + Repeat("ann", 11)}}));
    // A correlated level around the uncorrelated ones: run once per outer row, the levels inside it
    // give the same value each time.
    EXPECT_EQ(Query("SELECT c.id, (SELECT COUNT(*) + " + Repeat("(SELECT 1 + ", 10) + "MAX(id)" +
                    Repeat(" FROM customers)", 10) +
                    " FROM orders o WHERE o.customer = c.id) FROM customers c"),
              (TRows{{"1", "14"}, {"2", "13"}}));
}

// Correlated levels inside and around uncorrelated ones still see their outer rows.
TEST_F(DeepStatementTest, CorrelatedLevelsAmongUncorrelatedOnesSeeTheirOuterRows) {
    Run("INSERT INTO customers VALUES (3, 'cid')");
    // The middle level depends on the outer customer; the innermost one on nothing.
    EXPECT_EQ(Query("SELECT id FROM customers c WHERE EXISTS (SELECT 1 FROM orders o WHERE o.customer = c.id "
                    "AND o.id IN (SELECT id FROM orders WHERE customer = 1))"),
              (TRows{{"1"}}));
    // The innermost level depends on the middle one's order, under an outer level that depends on
    // nothing.
    EXPECT_EQ(Query("SELECT id FROM customers WHERE id IN (SELECT customer FROM orders o WHERE EXISTS "
                    "(SELECT 1 FROM customers k WHERE k.id = o.customer AND k.name = 'bob'))"),
              (TRows{{"2"}}));
}

} // namespace
