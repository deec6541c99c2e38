// The SQL processor beside SQLite on the same rows in a database file: 100,000 orders (oid, cust,
// amount, price) and 10,000 customers (cid, name), with a unique index on each key and an index on
// orders.cust; price is a permutation of 0..99,999 that no index covers. Every statement is prepared
// once on each side and run through the processor as text:
//   a point query by key with a new parameter per run, a 5 % range by the indexed cust, a join with a
//   1 % WHERE on cust and without one, GROUP BY cust with COUNT and SUM, TOP 30 ordered by price,
//   INSERT … SELECT of 100,000 rows, and UPDATE and DELETE of 1 %, 10 % and 50 % by cust.
// Each side's result is checked on every run (row counts and checksums from the row rules; the
// changed tables against a model of their rows). SQLite runs with synchronous=OFF, journal_mode=MEMORY
// and locking_mode=EXCLUSIVE (no fsync, as the engine), and with a page cache as large as the engine's
// largest (every page of the bench's databases stays in memory on both sides); each SQLite statement is
// prepared once and reset and bound per run, and both sides read the same columns of each result
// row. After the run one line per workload gives
// the engine's time divided by SQLite's (below 1.0: the engine is faster).
// The Keyed workloads run on a second database laid out as a program keeps its tables, made by the
// same CREATE statements on both sides: customers (cid, name, city, credit, PRIMARY KEY (cid)) and
// orders (oid, cid, odate, amount, status, note, PRIMARY KEY (oid)) with indexes on cid and odate,
// and orders2 of the same layout and indexes. Every statement there takes its values as parameters:
// a point query by oid, the join of orders and customers over 1 % of the orders by an odate range
// (a new range per run) and over every order, and INSERT INTO orders2 SELECT * FROM orders; and
// INSERT INTO entries2 SELECT * FROM entries, whose same columns hold dates, a time stamp, amounts, a
// rate, a note and a flag (KindsInsertSelect: no conversion is due where the columns are stored alike).
// The JoinChain workload joins 64 small tables (id, v) one to the next on id (as many as SQLite
// joins in one statement) and selects every column: the cost of planning and running a long chain.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Benchratio.h"
#include "Mrvmain.h"
#include "Mrvsqlcursorcommand.h"
#include "Mrvsqlprocessor.h"

namespace {

constexpr int OrderCount = 100000;
constexpr int CustomerCount = 10000;
constexpr int PointRuns = 10000;
constexpr int TopCount = 30;

std::filesystem::path BenchDir() {
    static std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("mrv_bench_sql_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// Order i: customer (i * 7) % 10,000 (each customer ten times, so cust < k * 100 is k % of the
// orders), amount i % 100, price (i * 7919) % 100,000 (every price once). Customer c: "Ugyfel c".
int CustomerOf(int i) {
    return (i * 7) % CustomerCount;
}
int AmountOf(int i) {
    return i % 100;
}
int PriceOf(int i) {
    return static_cast<int>((static_cast<long long>(i) * 7919) % OrderCount);
}
// The key the n-th point query asks for: every row in turn, in a scattered order.
int PointId(long long n) {
    return static_cast<int>((n * 7919 + 13) % OrderCount);
}
// The customer bound below which a statement touches percent % of the orders.
int CustomerBound(int percent) {
    return percent * CustomerCount / 100;
}

// The keyed database. Order i: customer (i * 7) % 10,000 as above, date FirstDate + a scattered day
// of DayCount, each day ten times, so DayCount / 100 days hold 1 % of the orders. Customer c: credit
// (c * 13) % 1,000.
constexpr int FirstDate = 40000;
constexpr int DayCount = 10000;
constexpr int RangeDays = DayCount / 100;
int DateOf(int i) {
    return FirstDate +
           static_cast<int>((static_cast<long long>(i) * 37) % OrderCount) / (OrderCount / DayCount);
}
int CreditOf(int c) {
    return (c * 13) % 1000;
}
std::string StatusOf(int i) {
    return std::string(1, "NKT"[i % 3]);
}
std::string NoteOf(int i) {
    return "Megjegyzes " + std::to_string(i);
}
std::string CustomerName(int c) {
    return "Ugyfel " + std::to_string(c);
}
// The first day of the n-th run's 1 % range: the ranges in a scattered order.
int RangeStart(long long n) {
    return FirstDate + static_cast<int>((n * 37) % (DayCount / RangeDays)) * RangeDays;
}

const char *const KeyedTables[] = {
    "CREATE TABLE customers (cid INTEGER, name VARCHAR(30), city INTEGER, credit INTEGER, PRIMARY KEY (cid))",
    "CREATE TABLE orders (oid INTEGER, cid INTEGER, odate INTEGER, amount INTEGER, status VARCHAR(1), "
    "note VARCHAR(40), PRIMARY KEY (oid))",
    "CREATE INDEX orders_cid ON orders (cid)",
    "CREATE INDEX orders_odate ON orders (odate)",
    "CREATE TABLE orders2 (oid INTEGER, cid INTEGER, odate INTEGER, amount INTEGER, status VARCHAR(1), "
    "note VARCHAR(40), PRIMARY KEY (oid))",
    "CREATE INDEX orders2_cid ON orders2 (cid)",
    "CREATE INDEX orders2_odate ON orders2 (odate)",
};
// The entries of a form in the kinds a program keeps them (dates, a time stamp, amounts, a rate, a
// note, a flag), and entries2 of the same columns: INSERT INTO entries2 SELECT * FROM entries copies
// columns stored alike, which go over as their bytes, whatever their kind.
const char *const KindsTables[] = {
    "CREATE TABLE entries (eid INTEGER, day DATE, at DATETIME, amount CURRENCY, rate FLOAT, "
    "note VARCHAR(40), done BOOLEAN)",
    "CREATE TABLE entries2 (eid INTEGER, day DATE, at DATETIME, amount CURRENCY, rate FLOAT, "
    "note VARCHAR(40), done BOOLEAN)",
};
constexpr const char *KindsInsertText = "INSERT INTO entries2 SELECT * FROM entries";
constexpr const char *KindsCopyText = "SELECT eid, amount FROM entries2";
constexpr const char *KeyedPointText = "SELECT * FROM orders WHERE oid = :id";
constexpr const char *KeyedJoinText =
    "SELECT o.oid, o.amount, c.name, c.credit FROM orders o JOIN customers c "
    "ON o.cid = c.cid WHERE o.odate >= :lo AND o.odate <= :hi";
constexpr const char *KeyedInsertText = "INSERT INTO orders2 SELECT * FROM orders";
constexpr const char *KeyedCopyText = "SELECT oid, odate FROM orders2";

// The join chain: ChainTables tables chain0 .. chain63 (id, v), each with the ids 0..ChainRows-1 but
// one, v = id * 100 + its number, joined one to the next on id; SQLite joins at most 64 tables.
constexpr int ChainTables = 64;
constexpr int ChainRows = 100;
bool ChainHolds(int table, int id) {
    return id != (table * 7) % ChainRows;
}
std::string ChainTableText(int table) {
    return "CREATE TABLE chain" + std::to_string(table) + " (id INTEGER, v INTEGER)";
}
std::string ChainText() {
    std::string text = "SELECT * FROM chain0";
    for (int i = 1; i < ChainTables; ++i)
        text += " JOIN chain" + std::to_string(i) + " ON chain" + std::to_string(i) + ".id = chain" +
                std::to_string(i - 1) + ".id";
    return text;
}

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "wrong result: %s\n", what);
        std::abort();
    }
}

// What a result must give: rows, and the sums of two of its integer columns.
struct TSums {
    long long Rows = 0, First = 0, Second = 0;
    bool operator==(const TSums &) const = default;
};

TSums ExpectedRange(int bound) {
    TSums sums;
    for (int i = 0; i < OrderCount; ++i)
        if (CustomerOf(i) < bound) {
            ++sums.Rows;
            sums.First += i;
            sums.Second += AmountOf(i);
        }
    return sums;
}
// The join's oid and cid sums.
TSums ExpectedJoin(int bound) {
    TSums sums;
    for (int i = 0; i < OrderCount; ++i)
        if (CustomerOf(i) < bound) {
            ++sums.Rows;
            sums.First += i;
            sums.Second += CustomerOf(i);
        }
    return sums;
}
// Groups, the sum of the counts and the sum of the amount sums.
TSums ExpectedGroups() {
    TSums sums{CustomerCount, OrderCount, 0};
    for (int i = 0; i < OrderCount; ++i)
        sums.Second += AmountOf(i);
    return sums;
}
// The oids of the orders with the highest prices, highest first.
std::vector<int> ExpectedTop() {
    std::vector<int> byPrice(OrderCount);
    for (int i = 0; i < OrderCount; ++i)
        byPrice[static_cast<std::size_t>(PriceOf(i))] = i;
    return {byPrice.rbegin(), byPrice.rbegin() + TopCount};
}
// The keyed join's rows, oid sum and credit sum for the dates lo..hi.
TSums ExpectedKeyedJoin(int lo, int hi) {
    TSums sums;
    for (int i = 0; i < OrderCount; ++i)
        if (DateOf(i) >= lo && DateOf(i) <= hi) {
            ++sums.Rows;
            sums.First += i;
            sums.Second += CreditOf(CustomerOf(i));
        }
    return sums;
}
// The date ranges a keyed join benchmark runs in turn (every order: one range) and their results.
struct TKeyedRanges {
    std::vector<std::pair<int, int>> Bounds;
    std::vector<TSums> Expected;
    explicit TKeyedRanges(int percent) {
        const int runs = percent < 100 ? DayCount / RangeDays : 1;
        for (int n = 0; n < runs; ++n) {
            const int lo = percent < 100 ? RangeStart(n) : FirstDate;
            const int hi = percent < 100 ? lo + RangeDays - 1 : FirstDate + DayCount - 1;
            Bounds.emplace_back(lo, hi);
            Expected.push_back(ExpectedKeyedJoin(lo, hi));
        }
    }
};
// orders2's rows, oid sum and date sum after the copy.
TSums ExpectedKeyedCopy() {
    TSums sums{OrderCount, 0, 0};
    for (int i = 0; i < OrderCount; ++i) {
        sums.First += i;
        sums.Second += DateOf(i);
    }
    return sums;
}

// entries2's rows, eid sum and amount sum after the copy (the amounts are whole).
TSums ExpectedKindsCopy() {
    TSums sums{OrderCount, 0, 0};
    for (int i = 0; i < OrderCount; ++i) {
        sums.First += i;
        sums.Second += AmountOf(i);
    }
    return sums;
}

// The chain's rows, the sum of its first id and of the last table's v.
TSums ExpectedChain() {
    TSums sums;
    for (int id = 0; id < ChainRows; ++id) {
        bool everywhere = true;
        for (int table = 0; table < ChainTables; ++table)
            everywhere = everywhere && ChainHolds(table, id);
        if (everywhere) {
            ++sums.Rows;
            sums.First += id;
            sums.Second += id * 100 + ChainTables - 1;
        }
    }
    return sums;
}

// The amounts the orders table holds on one side (-1: the row is deleted), kept up to date with what
// the UPDATE and DELETE benchmarks do, so that each run is checked against it.
struct TOrdersModel {
    std::vector<int> Amounts;
    TOrdersModel() : Amounts(OrderCount) {
        for (int i = 0; i < OrderCount; ++i)
            Amounts[static_cast<std::size_t>(i)] = AmountOf(i);
    }
    // UPDATE orders SET amount = 100 - amount WHERE cust < bound
    long long Update(int bound) {
        long long changed = 0;
        for (int i = 0; i < OrderCount; ++i)
            if (CustomerOf(i) < bound && Amounts[static_cast<std::size_t>(i)] >= 0) {
                Amounts[static_cast<std::size_t>(i)] = 100 - Amounts[static_cast<std::size_t>(i)];
                ++changed;
            }
        return changed;
    }
    // The rows and the amount total that remain.
    TSums Totals() const {
        TSums sums;
        for (int amount : Amounts)
            if (amount >= 0) {
                ++sums.Rows;
                sums.First += amount;
            }
        return sums;
    }
};

std::string Percent(int bound) {
    return std::to_string(bound);
}

// --- engine -------------------------------------------------------------------------------------

void CreateOrdersTable(const char *name) {
    TMRVTable orders;
    orders.SetDatabaseName("benchsql");
    orders.SetTableName(name);
    orders.FieldDefs().Add("oid", ftInteger);
    orders.FieldDefs().Add("cust", ftInteger);
    orders.FieldDefs().Add("amount", ftInteger);
    orders.FieldDefs().Add("price", ftInteger);
    orders.CreateTable();
}

void FillOrders(const char *name) {
    TMRVTable orders;
    orders.SetDatabaseName("benchsql");
    orders.SetTableName(name);
    orders.Open();
    for (int i = 0; i < OrderCount; ++i) {
        orders.Append();
        orders.Fields().Fields(0)->SetAsInteger(i);
        orders.Fields().Fields(1)->SetAsInteger(CustomerOf(i));
        orders.Fields().Fields(2)->SetAsInteger(AmountOf(i));
        orders.Fields().Fields(3)->SetAsInteger(PriceOf(i));
        orders.Post();
    }
    orders.Close();
}

// orders and customers with their indexes; orders_saved, a copy of orders from which DELETE's rows
// are put back; orders2, the empty target of INSERT … SELECT.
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
        customers.AddIndex("customers_cid", "cid", {ixUnique});
        for (const char *name : {"orders", "orders_saved"}) {
            CreateOrdersTable(name);
            FillOrders(name);
        }
        TMRVTable orders;
        orders.SetDatabaseName("benchsql");
        orders.SetTableName("orders");
        orders.AddIndex("orders_oid", "oid", {ixUnique});
        orders.AddIndex("orders_cust", "cust");
        CreateOrdersTable("orders2");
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

TOrdersModel &EngineModel() {
    static TOrdersModel model;
    return model;
}

// The keyed database, made and filled through SQL statements and table components.
TMRVTable &KeyedOwner() {
    static std::unique_ptr<TMRVDatabase> db;
    static std::unique_ptr<TMRVTable> owner = [] {
        MRVComponentsStartup();
        db = std::make_unique<TMRVDatabase>();
        db->SetDatabaseName("benchkeyed");
        db->SetDatabaseFileName((BenchDir() / "keyed.mrv").string());
        db->CreateDatabase();
        db->Open();
        auto made = std::make_unique<TMRVTable>();
        made->SetDatabaseName("benchkeyed");
        for (const char *text : KeyedTables) {
            TMRVLocalSQLProcessor processor(made.get());
            processor.PrepareStatement(text);
            processor.ExecuteQuery();
        }
        TMRVTable customers;
        customers.SetDatabaseName("benchkeyed");
        customers.SetTableName("customers");
        customers.Open();
        for (int c = 0; c < CustomerCount; ++c) {
            customers.Append();
            customers.Fields().Fields(0)->SetAsInteger(c);
            customers.Fields().Fields(1)->SetAsString(CustomerName(c));
            customers.Fields().Fields(2)->SetAsInteger(c % 100);
            customers.Fields().Fields(3)->SetAsInteger(CreditOf(c));
            customers.Post();
        }
        customers.Close();
        TMRVTable orders;
        orders.SetDatabaseName("benchkeyed");
        orders.SetTableName("orders");
        orders.Open();
        for (int i = 0; i < OrderCount; ++i) {
            orders.Append();
            orders.Fields().Fields(0)->SetAsInteger(i);
            orders.Fields().Fields(1)->SetAsInteger(CustomerOf(i));
            orders.Fields().Fields(2)->SetAsInteger(DateOf(i));
            orders.Fields().Fields(3)->SetAsInteger(AmountOf(i));
            orders.Fields().Fields(4)->SetAsString(StatusOf(i));
            orders.Fields().Fields(5)->SetAsString(NoteOf(i));
            orders.Post();
        }
        orders.Close();
        for (const char *text : KindsTables) {
            TMRVLocalSQLProcessor processor(made.get());
            processor.PrepareStatement(text);
            processor.ExecuteQuery();
        }
        TMRVTable entries;
        entries.SetDatabaseName("benchkeyed");
        entries.SetTableName("entries");
        entries.Open();
        for (int i = 0; i < OrderCount; ++i) {
            entries.Append();
            entries.Fields().Fields(0)->SetAsInteger(i);
            entries.Fields().Fields(1)->SetAsDateTime(DateOf(i));
            entries.Fields().Fields(2)->SetAsDateTime(DateOf(i) + (i % 86400) / 86400.0);
            entries.Fields().Fields(3)->SetAsFloat(AmountOf(i));
            entries.Fields().Fields(4)->SetAsFloat(i / 7.0);
            entries.Fields().Fields(5)->SetAsString(NoteOf(i));
            entries.Fields().Fields(6)->SetAsBoolean(i % 2 == 0);
            entries.Post();
        }
        entries.Close();
        return made;
    }();
    return *owner;
}

std::unique_ptr<TMRVLocalSQLProcessor> EnginePrepared(const std::string &text,
                                                      TMRVTable &owner = EngineOwner()) {
    auto processor = std::make_unique<TMRVLocalSQLProcessor>(&owner);
    processor->PrepareStatement(text);
    return processor;
}

// Runs a prepared query and hands every row of its result to visit.
void EngineRows(TMRVLocalSQLProcessor &processor, const std::function<void(TMRVTable &)> &visit) {
    processor.OpenQuery();
    TMRVTable &result = *dynamic_cast<TMRVSQLCursorCommand &>(*processor.LastCommand()).GetResultTable();
    for (result.First(); !result.Eof(); result.Next())
        visit(result);
}

Integer Column(TMRVTable &result, int column) {
    return result.Fields().Fields(column)->AsInteger();
}

// The sums of two columns of a prepared query's result.
TSums EngineSums(TMRVLocalSQLProcessor &processor, int first, int second) {
    TSums sums;
    EngineRows(processor, [&](TMRVTable &row) {
        ++sums.Rows;
        sums.First += Column(row, first);
        sums.Second += Column(row, second);
    });
    return sums;
}

// The rows and amount total of orders, against the model.
void CheckEngineOrders(const char *what) {
    static auto totals = EnginePrepared("SELECT COUNT(*), SUM(amount) FROM orders");
    TSums found;
    EngineRows(*totals, [&](TMRVTable &row) {
        found.Rows = Column(row, 0);
        found.First = Column(row, 1);
    });
    Check(found == EngineModel().Totals(), what);
}

// Runs a prepared point query for a new oid each run; rowIsRight checks the one row it must give.
void EnginePointQueries(benchmark::State &state, TMRVLocalSQLProcessor &query,
                        const std::function<bool(TMRVTable &, int)> &rowIsRight, const std::string &what) {
    TMRVSQLParam &id = query.Params.AddCreated();
    id.Name = "id";
    const std::string rowText = what + " row", countText = what + " count";
    long long n = 0;
    for (auto _ : state) {
        const int wanted = PointId(n++);
        id.SetDataAsSignedInt32(wanted);
        int rows = 0;
        EngineRows(query, [&](TMRVTable &row) {
            ++rows;
            Check(rowIsRight(row, wanted), rowText.c_str());
        });
        Check(rows == 1, countText.c_str());
    }
}

// SELECT * FROM orders WHERE oid = :id, prepared once, a new value per run.
void BM_Engine_PointQuery(benchmark::State &state) {
    EngineDatabase();
    auto query = EnginePrepared("SELECT * FROM orders WHERE oid = :id");
    EnginePointQueries(
        state, *query,
        [](TMRVTable &row, int wanted) {
            return Column(row, 0) == wanted && Column(row, 3) == PriceOf(wanted);
        },
        "engine point query");
}

void BM_Engine_Range(benchmark::State &state) {
    auto query = EnginePrepared("SELECT oid, amount FROM orders WHERE cust < " + Percent(CustomerBound(5)));
    const TSums expected = ExpectedRange(CustomerBound(5));
    for (auto _ : state)
        Check(EngineSums(*query, 0, 1) == expected, "engine range");
}

// The join of orders and customers, with percent % of the orders by a WHERE on cust.
void BM_Engine_Join(benchmark::State &state, int percent) {
    std::string text = "SELECT o.oid, c.name, c.cid FROM orders o JOIN customers c ON o.cust = c.cid";
    if (percent < 100)
        text += " WHERE o.cust < " + Percent(CustomerBound(percent));
    auto query = EnginePrepared(text);
    const TSums expected = ExpectedJoin(CustomerBound(percent));
    for (auto _ : state)
        Check(EngineSums(*query, 0, 2) == expected, "engine join");
}

void BM_Engine_GroupBy(benchmark::State &state) {
    auto query = EnginePrepared("SELECT cust, COUNT(*), SUM(amount) FROM orders GROUP BY cust");
    const TSums expected = ExpectedGroups();
    for (auto _ : state)
        Check(EngineSums(*query, 1, 2) == expected, "engine group by");
}

void BM_Engine_TopOrdered(benchmark::State &state) {
    auto query = EnginePrepared("SELECT TOP 30 oid, price FROM orders ORDER BY price DESC");
    const std::vector<int> expected = ExpectedTop();
    for (auto _ : state) {
        std::vector<int> found;
        EngineRows(*query, [&](TMRVTable &row) { found.push_back(Column(row, 0)); });
        Check(found == expected, "engine top ordered");
    }
}

// INSERT INTO orders2 SELECT * FROM orders_saved into an emptied orders2; emptying and checking are
// not timed.
void BM_Engine_InsertSelect(benchmark::State &state) {
    auto empty = EnginePrepared("TRUNCATE TABLE orders2");
    auto insert = EnginePrepared("INSERT INTO orders2 SELECT * FROM orders_saved");
    auto check = EnginePrepared("SELECT oid, price FROM orders2");
    TSums expected{OrderCount, 0, 0};
    for (int i = 0; i < OrderCount; ++i) {
        expected.First += i;
        expected.Second += PriceOf(i);
    }
    for (auto _ : state) {
        state.PauseTiming();
        empty->ExecuteQuery();
        state.ResumeTiming();
        insert->ExecuteQuery();
        state.PauseTiming();
        Check(insert->RowsAffected == OrderCount, "engine insert select count");
        Check(EngineSums(*check, 0, 1) == expected, "engine insert select");
        state.ResumeTiming();
    }
}

// UPDATE of percent % of the orders by cust; applied twice, it gives the amounts back.
void BM_Engine_Update(benchmark::State &state, int percent) {
    const int bound = CustomerBound(percent);
    auto update = EnginePrepared("UPDATE orders SET amount = 100 - amount WHERE cust < " + Percent(bound));
    for (auto _ : state) {
        update->ExecuteQuery();
        state.PauseTiming();
        Check(update->RowsAffected == EngineModel().Update(bound), "engine update count");
        CheckEngineOrders("engine update");
        state.ResumeTiming();
    }
}

// DELETE of percent % of the orders by cust; the rows are put back from orders_saved, not timed.
void BM_Engine_Delete(benchmark::State &state, int percent) {
    const int bound = CustomerBound(percent);
    auto remove = EnginePrepared("DELETE FROM orders WHERE cust < " + Percent(bound));
    auto restore =
        EnginePrepared("INSERT INTO orders SELECT * FROM orders_saved WHERE cust < " + Percent(bound));
    TOrdersModel &model = EngineModel();
    for (auto _ : state) {
        remove->ExecuteQuery();
        state.PauseTiming();
        Check(remove->RowsAffected == bound * OrderCount / CustomerCount, "engine delete count");
        for (int i = 0; i < OrderCount; ++i)
            if (CustomerOf(i) < bound)
                model.Amounts[static_cast<std::size_t>(i)] = -1;
        CheckEngineOrders("engine delete");
        restore->ExecuteQuery();
        for (int i = 0; i < OrderCount; ++i)
            if (CustomerOf(i) < bound)
                model.Amounts[static_cast<std::size_t>(i)] = AmountOf(i);
        CheckEngineOrders("engine delete restored");
        state.ResumeTiming();
    }
}

// SELECT * FROM orders WHERE oid = :id on the keyed orders, a new value per run.
void BM_Engine_KeyedPointQuery(benchmark::State &state) {
    auto query = EnginePrepared(KeyedPointText, KeyedOwner());
    EnginePointQueries(
        state, *query,
        [](TMRVTable &row, int wanted) {
            return Column(row, 0) == wanted && Column(row, 2) == DateOf(wanted) &&
                   row.Fields().Fields(5)->AsString() == NoteOf(wanted);
        },
        "engine keyed point query");
}

// The keyed join over percent % of the orders by an odate range, a new range per run.
void BM_Engine_KeyedJoin(benchmark::State &state, int percent) {
    auto query = EnginePrepared(KeyedJoinText, KeyedOwner());
    TMRVSQLParam &lo = query->Params.AddCreated();
    lo.Name = "lo";
    TMRVSQLParam &hi = query->Params.AddCreated();
    hi.Name = "hi";
    const TKeyedRanges ranges(percent);
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t run = n++ % ranges.Bounds.size();
        lo.SetDataAsSignedInt32(ranges.Bounds[run].first);
        hi.SetDataAsSignedInt32(ranges.Bounds[run].second);
        Check(EngineSums(*query, 0, 3) == ranges.Expected[run], "engine keyed join");
    }
}

// Runs of INSERT … SELECT on the keyed database into the table the empty statement empties, each
// checked by the sums of the check query's two columns; emptying and checking are not timed.
void EngineCopyRuns(benchmark::State &state, const std::string &emptyText, const char *insertText,
                    const char *checkText, const TSums &expected, const char *what) {
    auto empty = EnginePrepared(emptyText, KeyedOwner());
    auto insert = EnginePrepared(insertText, KeyedOwner());
    auto check = EnginePrepared(checkText, KeyedOwner());
    for (auto _ : state) {
        state.PauseTiming();
        empty->ExecuteQuery();
        state.ResumeTiming();
        insert->ExecuteQuery();
        state.PauseTiming();
        Check(insert->RowsAffected == OrderCount, what);
        Check(EngineSums(*check, 0, 1) == expected, what);
        state.ResumeTiming();
    }
}

// INSERT INTO orders2 SELECT * FROM orders into the emptied, indexed orders2.
void BM_Engine_KeyedInsertSelect(benchmark::State &state) {
    EngineCopyRuns(state, "TRUNCATE TABLE orders2", KeyedInsertText, KeyedCopyText, ExpectedKeyedCopy(),
                   "engine keyed insert select");
}

// INSERT INTO entries2 SELECT * FROM entries (dates, a time stamp, amounts, a rate, a note, a flag).
void BM_Engine_KindsInsertSelect(benchmark::State &state) {
    EngineCopyRuns(state, "TRUNCATE TABLE entries2", KindsInsertText, KindsCopyText, ExpectedKindsCopy(),
                   "engine kinds insert select");
}

// The chain's tables in the bench database, made once through SQL.
void EngineChainTables() {
    static bool made = [] {
        for (int table = 0; table < ChainTables; ++table) {
            std::string text =
                ChainTableText(table) + "; INSERT INTO chain" + std::to_string(table) + " VALUES ";
            bool first = true;
            for (int id = 0; id < ChainRows; ++id)
                if (ChainHolds(table, id)) {
                    text += (first ? "(" : ", (") + std::to_string(id) + ", " +
                            std::to_string(id * 100 + table) + ")";
                    first = false;
                }
            EnginePrepared(text)->ExecuteQuery();
        }
        return true;
    }();
    (void)made;
}

// SELECT * over the chain of 64 tables; the statement is planned and its joins run on every run.
void BM_Engine_JoinChain(benchmark::State &state) {
    EngineChainTables();
    auto query = EnginePrepared(ChainText());
    const TSums expected = ExpectedChain();
    for (auto _ : state)
        Check(EngineSums(*query, 0, 2 * ChainTables - 1) == expected, "engine join chain");
}

// --- SQLite -------------------------------------------------------------------------------------

void Exec(sqlite3 *db, const char *text) {
    Check(sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK, text);
}

// The settings of both SQLite databases: no fsync and no shared locking, as the engine in a
// single-user database, and a page cache of the size the engine's cache grows to (65,536 pages of
// 4 KiB; a negative cache_size is in KiB), which holds every page of the bench's data. SQLite's default
// cache holds 2 MiB, so its point query would otherwise read most pages from the file system.
void ConfigureSQLite(sqlite3 *db) {
    Exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; PRAGMA locking_mode=EXCLUSIVE; "
             "PRAGMA cache_size=-262144");
}

sqlite3 *SQLiteDatabase() {
    static sqlite3 *db = [] {
        sqlite3 *made = nullptr;
        sqlite3_open((BenchDir() / "bench.sqlite").string().c_str(), &made);
        ConfigureSQLite(made);
        Exec(made, "CREATE TABLE customers(cid INTEGER, name VARCHAR(20))");
        for (const char *name : {"orders", "orders_saved", "orders2"})
            Exec(made, ("CREATE TABLE " + std::string(name) +
                        "(oid INTEGER, cust INTEGER, amount INTEGER, price INTEGER)")
                           .c_str());
        Exec(made, "BEGIN");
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
        for (const char *name : {"orders", "orders_saved"}) {
            sqlite3_prepare_v2(made, ("INSERT INTO " + std::string(name) + " VALUES(?, ?, ?, ?)").c_str(), -1,
                               &insert, nullptr);
            for (int i = 0; i < OrderCount; ++i) {
                sqlite3_bind_int(insert, 1, i);
                sqlite3_bind_int(insert, 2, CustomerOf(i));
                sqlite3_bind_int(insert, 3, AmountOf(i));
                sqlite3_bind_int(insert, 4, PriceOf(i));
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        Exec(made, "CREATE UNIQUE INDEX customers_cid ON customers(cid)");
        Exec(made, "CREATE UNIQUE INDEX orders_oid ON orders(oid)");
        Exec(made, "CREATE INDEX orders_cust ON orders(cust)");
        Exec(made, "COMMIT");
        return made;
    }();
    return db;
}

// The keyed database, made by the same CREATE statements as the engine's.
sqlite3 *SQLiteKeyedDatabase() {
    static sqlite3 *db = [] {
        sqlite3 *made = nullptr;
        sqlite3_open((BenchDir() / "keyed.sqlite").string().c_str(), &made);
        ConfigureSQLite(made);
        for (const char *text : KeyedTables)
            Exec(made, text);
        Exec(made, "BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(made, "INSERT INTO customers VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        for (int c = 0; c < CustomerCount; ++c) {
            const std::string name = CustomerName(c);
            sqlite3_bind_int(insert, 1, c);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, c % 100);
            sqlite3_bind_int(insert, 4, CreditOf(c));
            Check(sqlite3_step(insert) == SQLITE_DONE, "SQLite keyed customers");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(made, "INSERT INTO orders VALUES(?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < OrderCount; ++i) {
            const std::string status = StatusOf(i), note = NoteOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, CustomerOf(i));
            sqlite3_bind_int(insert, 3, DateOf(i));
            sqlite3_bind_int(insert, 4, AmountOf(i));
            sqlite3_bind_text(insert, 5, status.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, note.c_str(), -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "SQLite keyed orders");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        for (const char *text : KindsTables)
            Exec(made, text);
        sqlite3_prepare_v2(made, "INSERT INTO entries VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < OrderCount; ++i) {
            const std::string note = NoteOf(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, DateOf(i));
            sqlite3_bind_double(insert, 3, DateOf(i) + (i % 86400) / 86400.0);
            sqlite3_bind_int(insert, 4, AmountOf(i));
            sqlite3_bind_double(insert, 5, i / 7.0);
            sqlite3_bind_text(insert, 6, note.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 7, i % 2 == 0);
            Check(sqlite3_step(insert) == SQLITE_DONE, "SQLite entries");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(made, "COMMIT");
        return made;
    }();
    return db;
}

TOrdersModel &SQLiteModel() {
    static TOrdersModel model;
    return model;
}

struct TStatement {
    sqlite3_stmt *Handle = nullptr;
    explicit TStatement(const std::string &text, sqlite3 *db = SQLiteDatabase()) {
        Check(sqlite3_prepare_v2(db, text.c_str(), -1, &Handle, nullptr) == SQLITE_OK, text.c_str());
    }
    ~TStatement() { sqlite3_finalize(Handle); }
    // Runs the statement to its end, handing every row to visit.
    void Rows(const std::function<void(sqlite3_stmt *)> &visit = {}) {
        int step;
        while ((step = sqlite3_step(Handle)) == SQLITE_ROW)
            if (visit)
                visit(Handle);
        Check(step == SQLITE_DONE, "SQLite step");
        sqlite3_reset(Handle);
    }
    TSums Sums(int first, int second) {
        TSums sums;
        Rows([&](sqlite3_stmt *row) {
            ++sums.Rows;
            sums.First += sqlite3_column_int64(row, first);
            sums.Second += sqlite3_column_int64(row, second);
        });
        return sums;
    }
};

void CheckSQLiteOrders(const char *what) {
    static TStatement totals("SELECT COUNT(*), SUM(amount) FROM orders");
    TSums found;
    totals.Rows([&](sqlite3_stmt *row) {
        found.Rows = sqlite3_column_int64(row, 0);
        found.First = sqlite3_column_int64(row, 1);
    });
    Check(found == SQLiteModel().Totals(), what);
}

// The SQLite side of EnginePointQueries.
void SQLitePointQueries(benchmark::State &state, TStatement &query,
                        const std::function<bool(sqlite3_stmt *, int)> &rowIsRight, const std::string &what) {
    const std::string rowText = what + " row", countText = what + " count";
    long long n = 0;
    for (auto _ : state) {
        const int wanted = PointId(n++);
        sqlite3_bind_int(query.Handle, 1, wanted);
        int rows = 0;
        query.Rows([&](sqlite3_stmt *row) {
            ++rows;
            Check(rowIsRight(row, wanted), rowText.c_str());
        });
        Check(rows == 1, countText.c_str());
    }
}

void BM_SQLite_PointQuery(benchmark::State &state) {
    TStatement query("SELECT * FROM orders WHERE oid = :id");
    SQLitePointQueries(
        state, query,
        [](sqlite3_stmt *row, int wanted) {
            return sqlite3_column_int(row, 0) == wanted && sqlite3_column_int(row, 3) == PriceOf(wanted);
        },
        "SQLite point query");
}

void BM_SQLite_Range(benchmark::State &state) {
    TStatement query("SELECT oid, amount FROM orders WHERE cust < " + Percent(CustomerBound(5)));
    const TSums expected = ExpectedRange(CustomerBound(5));
    for (auto _ : state)
        Check(query.Sums(0, 1) == expected, "SQLite range");
}

void BM_SQLite_Join(benchmark::State &state, int percent) {
    std::string text = "SELECT o.oid, c.name, c.cid FROM orders o JOIN customers c ON o.cust = c.cid";
    if (percent < 100)
        text += " WHERE o.cust < " + Percent(CustomerBound(percent));
    TStatement query(text);
    const TSums expected = ExpectedJoin(CustomerBound(percent));
    for (auto _ : state)
        Check(query.Sums(0, 2) == expected, "SQLite join");
}

void BM_SQLite_GroupBy(benchmark::State &state) {
    TStatement query("SELECT cust, COUNT(*), SUM(amount) FROM orders GROUP BY cust");
    const TSums expected = ExpectedGroups();
    for (auto _ : state)
        Check(query.Sums(1, 2) == expected, "SQLite group by");
}

void BM_SQLite_TopOrdered(benchmark::State &state) {
    TStatement query("SELECT oid, price FROM orders ORDER BY price DESC LIMIT 30");
    const std::vector<int> expected = ExpectedTop();
    for (auto _ : state) {
        std::vector<int> found;
        query.Rows([&](sqlite3_stmt *row) { found.push_back(sqlite3_column_int(row, 0)); });
        Check(found == expected, "SQLite top ordered");
    }
}

void BM_SQLite_InsertSelect(benchmark::State &state) {
    TStatement empty("DELETE FROM orders2");
    TStatement insert("INSERT INTO orders2 SELECT * FROM orders_saved");
    TStatement check("SELECT oid, price FROM orders2");
    TSums expected{OrderCount, 0, 0};
    for (int i = 0; i < OrderCount; ++i) {
        expected.First += i;
        expected.Second += PriceOf(i);
    }
    for (auto _ : state) {
        state.PauseTiming();
        empty.Rows();
        state.ResumeTiming();
        insert.Rows();
        state.PauseTiming();
        Check(sqlite3_changes(SQLiteDatabase()) == OrderCount, "SQLite insert select count");
        Check(check.Sums(0, 1) == expected, "SQLite insert select");
        state.ResumeTiming();
    }
}

void BM_SQLite_Update(benchmark::State &state, int percent) {
    const int bound = CustomerBound(percent);
    TStatement update("UPDATE orders SET amount = 100 - amount WHERE cust < " + Percent(bound));
    for (auto _ : state) {
        update.Rows();
        state.PauseTiming();
        Check(sqlite3_changes(SQLiteDatabase()) == SQLiteModel().Update(bound), "SQLite update count");
        CheckSQLiteOrders("SQLite update");
        state.ResumeTiming();
    }
}

void BM_SQLite_Delete(benchmark::State &state, int percent) {
    const int bound = CustomerBound(percent);
    TStatement remove("DELETE FROM orders WHERE cust < " + Percent(bound));
    TStatement restore("INSERT INTO orders SELECT * FROM orders_saved WHERE cust < " + Percent(bound));
    TOrdersModel &model = SQLiteModel();
    for (auto _ : state) {
        remove.Rows();
        state.PauseTiming();
        Check(sqlite3_changes(SQLiteDatabase()) == bound * OrderCount / CustomerCount, "SQLite delete count");
        for (int i = 0; i < OrderCount; ++i)
            if (CustomerOf(i) < bound)
                model.Amounts[static_cast<std::size_t>(i)] = -1;
        CheckSQLiteOrders("SQLite delete");
        restore.Rows();
        for (int i = 0; i < OrderCount; ++i)
            if (CustomerOf(i) < bound)
                model.Amounts[static_cast<std::size_t>(i)] = AmountOf(i);
        CheckSQLiteOrders("SQLite delete restored");
        state.ResumeTiming();
    }
}

void BM_SQLite_KeyedPointQuery(benchmark::State &state) {
    TStatement query(KeyedPointText, SQLiteKeyedDatabase());
    SQLitePointQueries(
        state, query,
        [](sqlite3_stmt *row, int wanted) {
            return sqlite3_column_int(row, 0) == wanted && sqlite3_column_int(row, 2) == DateOf(wanted) &&
                   reinterpret_cast<const char *>(sqlite3_column_text(row, 5)) == NoteOf(wanted);
        },
        "SQLite keyed point query");
}

void BM_SQLite_KeyedJoin(benchmark::State &state, int percent) {
    TStatement query(KeyedJoinText, SQLiteKeyedDatabase());
    const TKeyedRanges ranges(percent);
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t run = n++ % ranges.Bounds.size();
        sqlite3_bind_int(query.Handle, 1, ranges.Bounds[run].first);
        sqlite3_bind_int(query.Handle, 2, ranges.Bounds[run].second);
        Check(query.Sums(0, 3) == ranges.Expected[run], "SQLite keyed join");
    }
}

void SQLiteCopyRuns(benchmark::State &state, const std::string &emptyText, const char *insertText,
                    const char *checkText, const TSums &expected, const char *what) {
    TStatement empty(emptyText, SQLiteKeyedDatabase());
    TStatement insert(insertText, SQLiteKeyedDatabase());
    TStatement check(checkText, SQLiteKeyedDatabase());
    for (auto _ : state) {
        state.PauseTiming();
        empty.Rows();
        state.ResumeTiming();
        insert.Rows();
        state.PauseTiming();
        Check(sqlite3_changes(SQLiteKeyedDatabase()) == OrderCount, what);
        Check(check.Sums(0, 1) == expected, what);
        state.ResumeTiming();
    }
}

void BM_SQLite_KindsInsertSelect(benchmark::State &state) {
    SQLiteCopyRuns(state, "DELETE FROM entries2", KindsInsertText, KindsCopyText, ExpectedKindsCopy(),
                   "SQLite kinds insert select");
}

void BM_SQLite_KeyedInsertSelect(benchmark::State &state) {
    SQLiteCopyRuns(state, "DELETE FROM orders2", KeyedInsertText, KeyedCopyText, ExpectedKeyedCopy(),
                   "SQLite keyed insert select");
}

void SQLiteChainTables() {
    static bool made = [] {
        sqlite3 *db = SQLiteDatabase();
        Exec(db, "BEGIN");
        for (int table = 0; table < ChainTables; ++table) {
            Exec(db, ChainTableText(table).c_str());
            TStatement insert("INSERT INTO chain" + std::to_string(table) + " VALUES (?, ?)");
            for (int id = 0; id < ChainRows; ++id)
                if (ChainHolds(table, id)) {
                    sqlite3_bind_int(insert.Handle, 1, id);
                    sqlite3_bind_int(insert.Handle, 2, id * 100 + table);
                    insert.Rows();
                }
        }
        Exec(db, "COMMIT");
        return true;
    }();
    (void)made;
}

void BM_SQLite_JoinChain(benchmark::State &state) {
    SQLiteChainTables();
    TStatement query(ChainText());
    const TSums expected = ExpectedChain();
    for (auto _ : state)
        Check(query.Sums(0, 2 * ChainTables - 1) == expected, "SQLite join chain");
}

// The databases are built before the first benchmark, so that no run times their building.
void Setup(const benchmark::State &) {
    EngineDatabase();
    KeyedOwner();
    SQLiteDatabase();
    SQLiteKeyedDatabase();
    EngineChainTables();
    SQLiteChainTables();
}

// BM_Engine_<work> and BM_SQLite_<work>, each at the given percent of the orders when one is given.
template <class... Percent>
void SideBySide(const std::string &work, void (*engine)(benchmark::State &, Percent...),
                void (*sqlite)(benchmark::State &, Percent...),
                const std::function<void(benchmark::internal::Benchmark *)> &configure, Percent... percent) {
    std::string suffix;
    ((suffix = "_" + std::to_string(percent) + "pct"), ...);
    for (auto [side, run] : {std::pair{"BM_Engine_", engine}, std::pair{"BM_SQLite_", sqlite}}) {
        benchmark::internal::Benchmark *made =
            benchmark::RegisterBenchmark((side + work + suffix).c_str(), run, percent...);
        made->Setup(Setup)->Unit(benchmark::kMillisecond);
        configure(made);
    }
}

void RegisterAll() {
    auto minTime = [](double seconds) {
        return [seconds](benchmark::internal::Benchmark *made) { made->MinTime(seconds); };
    };
    SideBySide("PointQuery", BM_Engine_PointQuery, BM_SQLite_PointQuery,
               [](benchmark::internal::Benchmark *made) {
                   made->Unit(benchmark::kMicrosecond)->Iterations(PointRuns);
               });
    SideBySide("Range", BM_Engine_Range, BM_SQLite_Range, minTime(0.5));
    for (int percent : {1, 100})
        SideBySide("Join", BM_Engine_Join, BM_SQLite_Join, minTime(0.5), percent);
    SideBySide("GroupBy", BM_Engine_GroupBy, BM_SQLite_GroupBy, minTime(0.5));
    SideBySide("TopOrdered", BM_Engine_TopOrdered, BM_SQLite_TopOrdered, minTime(0.5));
    SideBySide("InsertSelect", BM_Engine_InsertSelect, BM_SQLite_InsertSelect, minTime(0.5));
    for (int percent : {1, 10, 50})
        SideBySide("Update", BM_Engine_Update, BM_SQLite_Update, minTime(0.3), percent);
    for (int percent : {1, 10, 50})
        SideBySide("Delete", BM_Engine_Delete, BM_SQLite_Delete, minTime(0.3), percent);
    SideBySide("KeyedPointQuery", BM_Engine_KeyedPointQuery, BM_SQLite_KeyedPointQuery,
               [](benchmark::internal::Benchmark *made) {
                   made->Unit(benchmark::kMicrosecond)->Iterations(PointRuns);
               });
    for (int percent : {1, 100})
        SideBySide("KeyedJoin", BM_Engine_KeyedJoin, BM_SQLite_KeyedJoin, minTime(0.5), percent);
    SideBySide("KeyedInsertSelect", BM_Engine_KeyedInsertSelect, BM_SQLite_KeyedInsertSelect, minTime(0.5));
    SideBySide("KindsInsertSelect", BM_Engine_KindsInsertSelect, BM_SQLite_KindsInsertSelect, minTime(0.5));
    SideBySide("JoinChain", BM_Engine_JoinChain, BM_SQLite_JoinChain, minTime(0.5));
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    for (sqlite3 *db : {SQLiteDatabase(), SQLiteKeyedDatabase()})
        sqlite3_close(db);
    std::error_code error;
    std::filesystem::remove_all(BenchDir(), error);
    return 0;
}
