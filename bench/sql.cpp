// The query executor beside SQLite on the same rows in a database file: a join of 100,000 orders
// with 1,000 customers on the customer number, and a GROUP BY of the orders by customer with COUNT(*)
// and SUM, over operator trees built by hand; then statements through the script processor: a point
// query by an indexed key with a parameter (the text prepared once, the value changed per run, as
// against a statement prepared once and bound per run) and INSERT INTO t2 SELECT * FROM t of
// 100,000 rows. Each side's result is checked (row count and a checksum) on every run. SQLite runs
// with synchronous=OFF, journal_mode=MEMORY and locking_mode=EXCLUSIVE (no fsync, as the engine).
// After the run one line per workload gives the engine's time divided by SQLite's (below 1.0: the
// engine is faster).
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
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"

namespace {

constexpr int OrderCount = 100000;
constexpr int CustomerCount = 1000;
constexpr int RowCount = 100000; // rows of t: id i, name "Nev i", amount i % 100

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
// The key the n-th point query asks for: every row in turn, in a scattered order.
int PointId(long long n) {
    return static_cast<int>((n * 7919) % RowCount);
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
// Of the rows of t (and of t2 after the copy): the sum of id * 100 + amount.
long long ExpectedRowsChecksum() {
    long long sum = 0;
    for (int i = 0; i < RowCount; ++i)
        sum += static_cast<long long>(i) * 100 + AmountOf(i);
    return sum;
}

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "wrong result: %s\n", what);
        std::abort();
    }
}

// --- engine -------------------------------------------------------------------------------------

// t and t2: id, name, amount.
void CreateRowsTable(TMRVTable &table, const char *name) {
    table.SetDatabaseName("benchsql");
    table.SetTableName(name);
    table.FieldDefs().Add("id", ftInteger);
    table.FieldDefs().Add("name", ftString, 20);
    table.FieldDefs().Add("amount", ftInteger);
    table.CreateTable();
}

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
        TMRVTable t;
        CreateRowsTable(t, "t");
        t.Open();
        for (int i = 0; i < RowCount; ++i) {
            t.Append();
            t.Fields().Fields(0)->SetAsInteger(i);
            t.Fields().Fields(1)->SetAsString("Nev " + std::to_string(i));
            t.Fields().Fields(2)->SetAsInteger(AmountOf(i));
            t.Post();
        }
        t.Close();
        t.AddIndex("t_id", "id", {ixUnique});
        TMRVTable t2;
        CreateRowsTable(t2, "t2");
        return made;
    }();
    return *db;
}

// The owner dataset of the script processors: a table component of the bench database.
TMRVTable &EngineOwner() {
    static std::unique_ptr<TMRVTable> owner = [] {
        EngineDatabase();
        auto made = std::make_unique<TMRVTable>();
        made->SetDatabaseName("benchsql");
        return made;
    }();
    return *owner;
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

// SELECT * FROM t WHERE id = :id, the text prepared once and the parameter changed per run.
void BM_Engine_PointQuery(benchmark::State &state) {
    TMRVLocalSQLProcessor processor(&EngineOwner());
    processor.PrepareStatement("SELECT * FROM t WHERE id = :id");
    TMRVSQLParam &id = processor.Params.AddCreated();
    id.Name = "id";
    long long n = 0;
    for (auto _ : state) {
        const int wanted = PointId(n++);
        id.SetDataAsSignedInt32(wanted);
        processor.OpenQuery();
        TMRVTable &result = *dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable();
        int rows = 0;
        for (result.First(); !result.Eof(); result.Next()) {
            ++rows;
            Check(result.Fields().Fields(0)->AsInteger() == wanted &&
                      result.Fields().Fields(2)->AsInteger() == AmountOf(wanted),
                  "engine point query row");
        }
        Check(rows == 1, "engine point query count");
    }
}

// The rows of t2 and their checksum, read through a table component.
void CheckEngineCopy() {
    TMRVTable t2;
    t2.SetDatabaseName("benchsql");
    t2.SetTableName("t2");
    t2.Open();
    long long rows = 0, checksum = 0;
    for (t2.First(); !t2.Eof(); t2.Next()) {
        ++rows;
        checksum += static_cast<long long>(t2.Fields().Fields(0)->AsInteger()) * 100 +
                    t2.Fields().Fields(2)->AsInteger();
    }
    t2.Close();
    Check(rows == RowCount && checksum == ExpectedRowsChecksum(), "engine insert select");
}

// INSERT INTO t2 SELECT * FROM t into an emptied t2; emptying and checking are not timed.
void BM_Engine_InsertSelect(benchmark::State &state) {
    TMRVLocalSQLProcessor empty(&EngineOwner());
    empty.PrepareStatement("TRUNCATE TABLE t2");
    TMRVLocalSQLProcessor insert(&EngineOwner());
    insert.PrepareStatement("INSERT INTO t2 SELECT * FROM t");
    for (auto _ : state) {
        state.PauseTiming();
        empty.ExecuteQuery();
        state.ResumeTiming();
        insert.ExecuteQuery();
        state.PauseTiming();
        Check(insert.RowsAffected == RowCount, "engine insert select count");
        CheckEngineCopy();
        state.ResumeTiming();
    }
}

// --- SQLite -------------------------------------------------------------------------------------

sqlite3 *SQLiteDatabase() {
    static sqlite3 *db = [] {
        sqlite3 *made = nullptr;
        sqlite3_open((BenchDir() / "bench.sqlite").string().c_str(), &made);
        sqlite3_exec(made,
                     "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; PRAGMA locking_mode=EXCLUSIVE",
                     nullptr, nullptr, nullptr);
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
        sqlite3_exec(made, "CREATE TABLE t(id INTEGER, name VARCHAR(20), amount INTEGER)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(made, "CREATE TABLE t2(id INTEGER, name VARCHAR(20), amount INTEGER)", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(made, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < RowCount; ++i) {
            std::string name = "Nev " + std::to_string(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, AmountOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(made, "CREATE UNIQUE INDEX t_id ON t(id)", nullptr, nullptr, nullptr);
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

void BM_SQLite_PointQuery(benchmark::State &state) {
    sqlite3 *db = SQLiteDatabase();
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE id = :id", -1, &query, nullptr);
    long long n = 0;
    for (auto _ : state) {
        const int wanted = PointId(n++);
        sqlite3_bind_int(query, 1, wanted);
        int rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            ++rows;
            Check(sqlite3_column_int(query, 0) == wanted && sqlite3_column_int(query, 2) == AmountOf(wanted),
                  "SQLite point query row");
        }
        sqlite3_reset(query);
        Check(rows == 1, "SQLite point query count");
    }
    sqlite3_finalize(query);
}

void BM_SQLite_InsertSelect(benchmark::State &state) {
    sqlite3 *db = SQLiteDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM t2", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        Check(sqlite3_exec(db, "INSERT INTO t2 SELECT * FROM t", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_changes(db) == RowCount,
              "SQLite insert select count");
        state.PauseTiming();
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(id * 100 + amount) FROM t2", -1, &query, nullptr);
        Check(sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int64(query, 0) == RowCount &&
                  sqlite3_column_int64(query, 1) == ExpectedRowsChecksum(),
              "SQLite insert select");
        sqlite3_finalize(query);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Engine_Join)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_Join)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine_GroupBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_GroupBy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine_PointQuery)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_PointQuery)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Engine_InsertSelect)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLite_InsertSelect)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
