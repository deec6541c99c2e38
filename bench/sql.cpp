// The query executor beside SQLite on the same rows in a database file: a join of 100,000 orders
// with 1,000 customers on the customer number, and a GROUP BY of the orders by customer with COUNT(*)
// and SUM. Each side's result is checked (row count and a checksum) on every run. After the run one
// line per workload gives the engine's time divided by SQLite's (below 1.0: the engine is faster).
// The engine's operator trees are built by hand, as the statement layer will build them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "Benchratio.h"
#include "Mrvmain.h"
#include "Mrvrelationalalgebra.h"

namespace {

constexpr int OrderCount = 100000;
constexpr int CustomerCount = 1000;

std::filesystem::path BenchDir() {
    static std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("mrv_bench_sql_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// Order i: customer (i * 7) % 1000, amount i % 100. Customer c: name "Ugyfel c".
int CustomerOf(int i) {
    return (i * 7) % CustomerCount;
}
int AmountOf(int i) {
    return i % 100;
}

// The expected results, computed from the row rules.
long long ExpectedJoinChecksum() {
    long long sum = 0;
    for (int i = 0; i < OrderCount; ++i)
        sum += CustomerOf(i);
    return sum;
}
long long ExpectedAmountTotal() {
    long long sum = 0;
    for (int i = 0; i < OrderCount; ++i)
        sum += AmountOf(i);
    return sum;
}

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "wrong result: %s\n", what);
        std::abort();
    }
}

// --- engine -------------------------------------------------------------------------------------

TMRVDatabase &EngineDatabase() {
    static std::unique_ptr<TMRVDatabase> db = [] {
        MRVComponentsStartup();
        auto made = std::make_unique<TMRVDatabase>();
        made->SetDatabaseName("benchsql");
        made->SetDatabaseFileName((BenchDir() / "bench.mrv").string());
        made->CreateDatabase();
        made->Open();
        TMRVTable customers;
        customers.SetDatabaseName("benchsql");
        customers.SetTableName("customers");
        customers.FieldDefs().Add("cid", ftInteger);
        customers.FieldDefs().Add("name", ftString, 20);
        customers.CreateTable();
        customers.Open();
        for (int c = 0; c < CustomerCount; ++c) {
            customers.Append();
            customers.Fields().Fields(0)->SetAsInteger(c);
            customers.Fields().Fields(1)->SetAsString("Ugyfel " + std::to_string(c));
            customers.Post();
        }
        customers.Close();
        TMRVTable orders;
        orders.SetDatabaseName("benchsql");
        orders.SetTableName("orders");
        orders.FieldDefs().Add("oid", ftInteger);
        orders.FieldDefs().Add("cust", ftInteger);
        orders.FieldDefs().Add("amount", ftInteger);
        orders.CreateTable();
        orders.Open();
        for (int i = 0; i < OrderCount; ++i) {
            orders.Append();
            orders.Fields().Fields(0)->SetAsInteger(i);
            orders.Fields().Fields(1)->SetAsInteger(CustomerOf(i));
            orders.Fields().Fields(2)->SetAsInteger(AmountOf(i));
            orders.Post();
        }
        orders.Close();
        return made;
    }();
    return *db;
}

std::unique_ptr<TMRVAO> EngineTableAO(const char *name) {
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName("benchsql");
    table->SetTableName(name);
    return std::make_unique<TMRVAOTable>(name, "", &EngineDatabase(), std::move(table));
}

TMRVSelectListItem Item(const char *field, const char *table = "") {
    TMRVSelectListItem item;
    item.FieldName = field;
    item.TableName = table;
    return item;
}

std::shared_ptr<TMRVExpression> Aggregate(const char *text, std::vector<std::unique_ptr<TMRVLexer>> &lexers) {
    lexers.push_back(std::make_unique<TMRVLexer>(text));
    lexers.back()->GetNextCommand();
    auto expression = std::make_shared<TMRVExpression>();
    expression->ParseForValueExpression(nullptr, lexers.back().get());
    return expression;
}

// SELECT o.oid, c.name, c.cid FROM orders o JOIN customers c ON o.cust = c.cid
void BM_Engine_Join(benchmark::State &state) {
    EngineDatabase();
    for (auto _ : state) {
        TMRVFields left, right;
        left.Append(Item("cust", "orders"));
        right.Append(Item("cid", "customers"));
        TMRVAOTableExpr root(std::make_unique<TMRVAOJoin>(EngineTableAO("orders"), EngineTableAO("customers"),
                                                          ajtInner, false, &left, &right, nullptr));
        std::vector<TMRVSelectListItem> items{Item("oid"), Item("name"), Item("cid")};
        root.SetResultFields(items, false);
        root.Execute(true, nullptr, nullptr);
        TMRVTable &result = *root.ResultTable;
        long long rows = 0, checksum = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            ++rows;
            checksum += result.Fields().Fields(2)->AsInteger();
        }
        Check(rows == OrderCount && checksum == ExpectedJoinChecksum(), "engine join");
    }
}

// SELECT cust, COUNT(*), SUM(amount) FROM orders GROUP BY cust
void BM_Engine_GroupBy(benchmark::State &state) {
    EngineDatabase();
    for (auto _ : state) {
        std::vector<std::unique_ptr<TMRVLexer>> lexers;
        TMRVFields groups;
        groups.Append(Item("cust"));
        std::vector<TMRVSelectListItem> items{Item("cust"), Item(""), Item("")};
        items[1].IsExpression = true;
        items[1].Expression = Aggregate("COUNT(*)", lexers);
        items[2].IsExpression = true;
        items[2].Expression = Aggregate("SUM(amount)", lexers);
        TMRVAOGroupBy root(EngineTableAO("orders"), &groups, items);
        root.SetResultFields(items, false);
        root.Execute(true, nullptr, nullptr);
        TMRVTable &result = *root.ResultTable;
        long long rows = 0, counted = 0, total = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            ++rows;
            counted += result.Fields().Fields(1)->AsInteger();
            total += result.Fields().Fields(2)->AsInteger();
        }
        Check(rows == CustomerCount && counted == OrderCount && total == ExpectedAmountTotal(),
              "engine group by");
    }
}

// --- SQLite -------------------------------------------------------------------------------------

sqlite3 *SQLiteDatabase() {
    static sqlite3 *db = [] {
        sqlite3 *made = nullptr;
        sqlite3_open((BenchDir() / "bench.sqlite").string().c_str(), &made);
        sqlite3_exec(made, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(made, "CREATE TABLE customers(cid INTEGER, name VARCHAR(20))", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(made, "CREATE TABLE orders(oid INTEGER, cust INTEGER, amount INTEGER)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(made, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(made, "INSERT INTO customers VALUES(?, ?)", -1, &insert, nullptr);
        for (int c = 0; c < CustomerCount; ++c) {
            std::string name = "Ugyfel " + std::to_string(c);
            sqlite3_bind_int(insert, 1, c);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(made, "INSERT INTO orders VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < OrderCount; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, CustomerOf(i));
            sqlite3_bind_int(insert, 3, AmountOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(made, "COMMIT", nullptr, nullptr, nullptr);
        return made;
    }();
    return db;
}

void BM_SQLite_Join(benchmark::State &state) {
    sqlite3 *db = SQLiteDatabase();
    for (auto _ : state) {
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT o.oid, c.name, c.cid FROM orders o JOIN customers c ON o.cust = c.cid",
                           -1, &query, nullptr);
        long long rows = 0, checksum = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            ++rows;
            checksum += sqlite3_column_int(query, 2);
        }
        sqlite3_finalize(query);
        Check(rows == OrderCount && checksum == ExpectedJoinChecksum(), "SQLite join");
    }
}

void BM_SQLite_GroupBy(benchmark::State &state) {
    sqlite3 *db = SQLiteDatabase();
    for (auto _ : state) {
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT cust, COUNT(*), SUM(amount) FROM orders GROUP BY cust", -1, &query,
                           nullptr);
        long long rows = 0, counted = 0, total = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            ++rows;
            counted += sqlite3_column_int64(query, 1);
            total += sqlite3_column_int64(query, 2);
        }
        sqlite3_finalize(query);
        Check(rows == CustomerCount && counted == OrderCount && total == ExpectedAmountTotal(),
              "SQLite group by");
    }
}

BENCHMARK(BM_Engine_Join)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_Join)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine_GroupBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_GroupBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (sqlite3 *db = SQLiteDatabase())
        sqlite3_close(db);
    std::error_code error;
    std::filesystem::remove_all(BenchDir(), error);
    return 0;
}
