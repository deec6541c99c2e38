// The document windows' workload through TMRVTable beside SQLite doing the same work on the same
// rows in a database file: appending orders one post each, opening a table of 100,000 orders and
// reading the first screen, the grid filter on the print mark, Locate by name, the first title-click
// sort (an index added and selected), and RecordCount and RecNo under a filter. After the run one
// line per workload gives the engine's time divided by SQLite's (below 1.0: the engine is faster).
// SQLite runs with synchronous=OFF: the engine does not flush the file on every post either.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "Benchratio.h"
#include "Mrvmain.h"

namespace {

// Times the same table work in the engine and in SQLite, on rows made by the shared NameOf and
// MarkOf so that both sides hold equal data. The read workloads share one big database per side,
// built on first use and kept open, while the append workloads create their own files. Each
// BM_Engine_ function has a BM_SQLite_ partner, and the reporter matches the two by name after the
// run. All files lie under BenchDir, which main removes last.
constexpr int BigRowCount = 100000;
constexpr int AppendCount = 10000;
constexpr int ScreenRows = 30;

std::filesystem::path BenchDir() {
    // The static initialiser runs once, so every caller gets the same directory. The process id
    // keeps parallel runs apart, and leftovers under a reused id are cleared first.
    static std::filesystem::path dir = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("mrv_bench_components_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// Row i of the big table: a name that repeats every 1,000 rows, the print mark on every third row.
std::string NameOf(int i) {
    // Row 990 and row 1990 share a name, so each name occurs 100 times in 100,000 rows.
    return "Megrendelo " + std::to_string(i % 1000);
}
const char *MarkOf(int i) {
    // Rows 0, 3, 6 and so on get Y, which makes 33,334 of the 100,000 rows.
    return i % 3 == 0 ? "Y" : "N";
}

// --- engine -------------------------------------------------------------------------------------

std::unique_ptr<TMRVDatabase> OpenEngineDatabase(const std::string &name, const std::string &file) {
    auto db = std::make_unique<TMRVDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    // Creates the file only when it is missing; opening follows in both cases.
    if (!db->Exists())
        db->CreateDatabase();
    db->Open();
    return db;
}

// Gives back a table that is described but neither created nor opened; the caller does that. The
// database is found by its name, so one must be open under databaseName before the table is used.
// The field sizes match the columns in OpenSQLite and have to change together with them.
std::unique_ptr<TMRVTable> EngineTable(const std::string &databaseName, const std::string &tableName) {
    auto table = std::make_unique<TMRVTable>();
    table->SetDatabaseName(databaseName);
    table->SetTableName(tableName);
    table->FieldDefs().Add("nev", ftString, 40);
    table->FieldDefs().Add("szamla", ftString, 29);
    table->FieldDefs().Add("osszeg", ftString, 19);
    table->FieldDefs().Add("nyomtatva", ftString, 1);
    table->FieldDefs().Add("sorszam", ftInteger);
    return table;
}

// Stores one row with one Post. The field lookups by name are part of the measured cost.
void EngineAppend(TMRVTable &table, int i) {
    table.Append();
    table.FieldByName("nev")->SetAsString(NameOf(i));
    table.FieldByName("szamla")->SetAsString("11111111-22222222-33333333");
    table.FieldByName("osszeg")->SetAsString(std::to_string(1000 + i));
    table.FieldByName("nyomtatva")->SetAsString(MarkOf(i));
    table.FieldByName("sorszam")->SetAsInteger(i);
    table.Post();
}

// The database with the big table, built once.
TMRVDatabase &BigEngineDatabase() {
    // The static pointer keeps the database open after the first call, so the workloads can reach
    // it as bench_big without holding the reference.
    static std::unique_ptr<TMRVDatabase> db = [] {
        auto made = OpenEngineDatabase("bench_big", (BenchDir() / "big.mrv").string());
        auto table = EngineTable("bench_big", "orders");
        if (!table->Exists()) {
            table->CreateTable();
            table->Open();
            for (int i = 0; i < BigRowCount; ++i)
                EngineAppend(*table, i);
            table->Close();
        }
        return made;
    }();
    return *db;
}

// Reads the name of up to 30 rows from the first one on. The summed lengths give the caller a
// result to keep, so the reads cannot be dropped as unused; an empty table gives 0.
long ReadScreen(TMRVTable &table) {
    long sum = 0;
    table.First();
    for (int i = 0; i < ScreenRows && !table.Eof(); ++i, table.Next())
        sum += static_cast<long>(table.FieldByName("nev")->AsString().size());
    return sum;
}

// --- SQLite -------------------------------------------------------------------------------------

sqlite3 *OpenSQLite(const std::string &file) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // This setting belongs to the connection, so it is made at every open.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS orders(nev VARCHAR(40), szamla VARCHAR(29), osszeg VARCHAR(19), "
                 "nyomtatva VARCHAR(1), sorszam INTEGER)",
                 nullptr, nullptr, nullptr);
    return db;
}

// Binds, runs and resets a statement the caller prepared and will finalize. SQLITE_TRANSIENT makes
// SQLite copy the local strings, while SQLITE_STATIC is enough for literals, which live as long as
// the program.
void SQLiteAppend(sqlite3_stmt *insert, int i) {
    std::string name = NameOf(i), amount = std::to_string(1000 + i);
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, "11111111-22222222-33333333", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, amount.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, MarkOf(i), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 5, i);
    sqlite3_step(insert);
    // Without the reset, the next row's binds would be refused, as the statement would still count
    // as running.
    sqlite3_reset(insert);
}

sqlite3 *BigSQLiteDatabase() {
    static sqlite3 *db = [] {
        sqlite3 *made = OpenSQLite((BenchDir() / "big.sqlite").string());
        // One transaction holds all 100,000 inserts; outside it, each would be a commit of its
        // own. This filling is preparation and is not timed.
        sqlite3_exec(made, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(made, "INSERT INTO orders VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < BigRowCount; ++i)
            SQLiteAppend(insert, i);
        sqlite3_finalize(insert);
        sqlite3_exec(made, "COMMIT", nullptr, nullptr, nullptr);
        return made;
    }();
    return db;
}

// Runs a query and reads up to limit rows; answers the number of rows read.
long SQLiteRows(sqlite3 *db, const char *sql, int limit) {
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
    long rows = 0;
    // The limit is tested before the step, so SQLite is not asked for a row beyond it. With limit
    // 30 the query stops after the thirtieth row.
    while (rows < limit && sqlite3_step(query) == SQLITE_ROW) {
        // Reading the column makes SQLite hand over a value, as ReadScreen does with the name
        // field.
        benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
        ++rows;
    }
    sqlite3_finalize(query);
    return rows;
}

long SQLiteCount(sqlite3 *db, const char *sql) {
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
    // A query that yields no row counts as 0.
    long count = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : 0;
    sqlite3_finalize(query);
    return count;
}

// --- the workloads ------------------------------------------------------------------------------

void BM_Engine_Append(benchmark::State &state) {
    int run = 0;
    for (auto _ : state) {
        // The running number gives each iteration a new database name and file, so CreateTable
        // meets no earlier table. Creating, opening and closing are timed along with the 10,000
        // posts.
        std::string name = "append" + std::to_string(run++);
        auto db = OpenEngineDatabase(name, (BenchDir() / (name + ".mrv")).string());
        auto table = EngineTable(name, "orders");
        table->CreateTable();
        table->Open();
        for (int i = 0; i < AppendCount; ++i)
            EngineAppend(*table, i);
        table->Close();
        db->Close();
    }
}

void BM_SQLite_Append(benchmark::State &state) {
    int run = 0;
    for (auto _ : state) {
        sqlite3 *db = OpenSQLite((BenchDir() / ("append" + std::to_string(run++) + ".sqlite")).string());
        sqlite3_stmt *insert = nullptr;
        // Prepared once per file and reused for each row, with no BEGIN around the loop, so SQLite
        // commits after each insert.
        sqlite3_prepare_v2(db, "INSERT INTO orders VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < AppendCount; ++i)
            SQLiteAppend(insert, i); // one commit each, as one post each
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
}

void BM_Engine_OpenFirstScreen(benchmark::State &state) {
    // Called before the loop so that building the big table stays out of the timing.
    BigEngineDatabase();
    for (auto _ : state) {
        // A new table object each time makes the opening itself part of the measurement; the
        // database stays open throughout.
        auto table = EngineTable("bench_big", "orders");
        table->Open();
        benchmark::DoNotOptimize(ReadScreen(*table));
        table->Close();
    }
}

void BM_SQLite_OpenFirstScreen(benchmark::State &state) {
    sqlite3 *db = BigSQLiteDatabase();
    // Sorting by rowid gives the rows in the order they were inserted, and the query is prepared
    // anew each time, as the engine's table is opened anew.
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLiteRows(db, "SELECT * FROM orders ORDER BY rowid", ScreenRows));
}

void BM_Engine_Filter(benchmark::State &state) {
    BigEngineDatabase();
    auto table = EngineTable("bench_big", "orders");
    table->Open();
    for (auto _ : state) {
        // Switched off first, so each iteration applies the filter again instead of finding it
        // already active.
        table->SetFiltered(false);
        table->SetFilter("nyomtatva = 'Y'");
        table->SetFiltered(true);
        // The screen fills with rows 0, 3, 6 up to 87, the first 30 that carry Y.
        benchmark::DoNotOptimize(ReadScreen(*table));
    }
}

void BM_SQLite_Filter(benchmark::State &state) {
    sqlite3 *db = BigSQLiteDatabase();
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLiteRows(db, "SELECT * FROM orders WHERE nyomtatva = 'Y'", ScreenRows));
}

void BM_Engine_Locate(benchmark::State &state) {
    BigEngineDatabase();
    auto table = EngineTable("bench_big", "orders");
    table->Open();
    for (auto _ : state) {
        // A name that first appears near the end of the first thousand rows.
        benchmark::DoNotOptimize(table->Locate("nev", Variant(AnsiString(NameOf(990))), {}));
        // Returns to the first row, so each search begins from the same position. This move is
        // timed too.
        table->First();
    }
}

void BM_SQLite_Locate(benchmark::State &state) {
    sqlite3 *db = BigSQLiteDatabase();
    // The first match is row 990, the 991st inserted. The text is built outside the loop, so only
    // preparing and running the query is timed.
    std::string sql = "SELECT * FROM orders WHERE nev = '" + NameOf(990) + "' LIMIT 1";
    for (auto _ : state)
        benchmark::DoNotOptimize(SQLiteRows(db, sql.c_str(), 1));
}

void BM_Engine_TitleClickSort(benchmark::State &state) {
    BigEngineDatabase();
    auto table = EngineTable("bench_big", "orders");
    table->Open();
    for (auto _ : state) {
        table->AddIndex("nev_ASC", "nev", TIndexOptions{ixCaseInsensitive}, "", "nev");
        table->SetIndexName("nev_ASC");
        benchmark::DoNotOptimize(ReadScreen(*table));
        // Removing the index is not part of a title click, so the clock stands still. The index is
        // deselected before it is deleted, and its name is then free for the next iteration.
        state.PauseTiming();
        table->SetIndexName("");
        table->DeleteIndex("nev_ASC");
        state.ResumeTiming();
    }
}

void BM_SQLite_TitleClickSort(benchmark::State &state) {
    sqlite3 *db = BigSQLiteDatabase();
    for (auto _ : state) {
        sqlite3_exec(db, "CREATE INDEX nev_ASC ON orders(nev COLLATE NOCASE)", nullptr, nullptr, nullptr);
        // The NOCASE here must match the index's collation, or SQLite could not take the order
        // from the index.
        benchmark::DoNotOptimize(
            SQLiteRows(db, "SELECT * FROM orders ORDER BY nev COLLATE NOCASE", ScreenRows));
        state.PauseTiming();
        sqlite3_exec(db, "DROP INDEX nev_ASC", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}

void BM_Engine_CountAndRecNoFiltered(benchmark::State &state) {
    BigEngineDatabase();
    auto table = EngineTable("bench_big", "orders");
    table->Open();
    table->SetFilter("nyomtatva = 'Y'");
    table->SetFiltered(true);
    table->First();
    // From the first match, 1,000 matches on is row 3000, the 1,001st row with Y. RecNo is
    // therefore asked for deep inside the filtered set.
    table->MoveBy(1000);
    for (auto _ : state) {
        // The grid asks both on every scroll-bar update.
        for (int i = 0; i < 100; ++i) {
            benchmark::DoNotOptimize(table->RecordCount());
            benchmark::DoNotOptimize(table->RecNo());
        }
    }
}

void BM_SQLite_CountAndRecNoFiltered(benchmark::State &state) {
    sqlite3 *db = BigSQLiteDatabase();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            benchmark::DoNotOptimize(SQLiteCount(db, "SELECT count(*) FROM orders WHERE nyomtatva = 'Y'"));
            // Rowids start at 1, so row 3000 has rowid 3001, and the count up to it is 1,001: the
            // same position as the engine's cursor. Change this number together with the MoveBy
            // above.
            benchmark::DoNotOptimize(
                SQLiteCount(db, "SELECT count(*) FROM orders WHERE nyomtatva = 'Y' AND rowid <= 3001"));
        }
    }
}

// The library adds settings such as the iteration count to the benchmark's name, and the reporter
// looks up the partner by the whole rest of the name. Both halves of a pair therefore need the
// same settings, or their ratio line is missing.
BENCHMARK(BM_Engine_Append)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SQLite_Append)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Engine_OpenFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SQLite_OpenFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Engine_Filter)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SQLite_Filter)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Engine_Locate)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SQLite_Locate)->Unit(benchmark::kMillisecond)->MinTime(0.5);
// A fixed count of three index builds, whatever time they take.
BENCHMARK(BM_Engine_TitleClickSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLite_TitleClickSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Engine_CountAndRecNoFiltered)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SQLite_CountAndRecNoFiltered)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // A main of its own is needed because the ratios can be printed only after all runs have been
    // collected.
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    std::error_code error;
    // The overload with an error code does not throw, so a failed clean-up leaves the exit code at
    // 0.
    std::filesystem::remove_all(BenchDir(), error);
    return 0;
}
