// Filter evaluation: the program's own grid filter (empty print mark and a date range over date
// texts) parsed once and evaluated over an in-memory set of record buffers, beside SQLite running
// the same WHERE over the same rows of an in-memory table. Reports rows per second for both, their
// ratio, and the heap allocations (malloc calls) per evaluated row of the engine (expected: 0).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Mrvexpressions.h"

namespace {

std::atomic<long> GAllocations{0};

constexpr int RowCount = 100000;

// Row i: the print mark is set on every third row; the dates run through 2014 day by day.
void RowValues(int i, char *mark, char *date) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = i % 365, month = 0;
    while (day >= days[month])
        day -= days[month++];
    char text[32];
    std::snprintf(text, sizeof text, "2014.%02d.%02d.", month + 1, day + 1);
    std::memcpy(date, text, 12);
    std::strcpy(mark, i % 3 == 0 ? "Y" : "");
}

// nyomtatva CHAR(1), datum CHAR(11): one null byte, then 2 and 12 bytes.
class TBenchCursor : public TMRVExprCursor {
public:
    static constexpr Integer MarkOffset = 1, DateOffset = 3, RecordSize = 15;

    bool FindExprField(const AnsiString &name, TMRVExprFieldInfo &info) const override {
        if (name == "nyomtatva") {
            info = {0, MarkOffset, 2, 1, aftChar};
            return true;
        }
        if (name == "datum") {
            info = {1, DateOffset, 12, 11, aftChar};
            return true;
        }
        return false;
    }
    Byte *GetCurrentRecordBuffer() const override { return nullptr; }
    void SetCurrentRecordBuffer(Byte *) override {}
    AnsiString ReadBlobFieldAsString(Byte *, Integer) override { return {}; }
    Integer GetRecordBufferSize() const override { return RecordSize + 7; }
    void SetExprFieldValue(const TMRVVariant &, Integer, Byte *) override {}

    std::vector<Byte> Rows = std::vector<Byte>(static_cast<std::size_t>(RowCount) * RecordSize);

    TBenchCursor() {
        for (int i = 0; i < RowCount; ++i) {
            Byte *row = &Rows[static_cast<std::size_t>(i) * RecordSize];
            char mark[2], date[12];
            RowValues(i, mark, date);
            if (mark[0] == 0)
                row[0] |= 1; // the empty text is stored as null
            std::memcpy(row + MarkOffset, mark, 2);
            std::memcpy(row + DateOffset, date, 12);
        }
    }
};

const char *const Filter = "nyomtatva='' and datum>='2014.01.01.' and datum<='2014.01.31.'";
const char *const Where = "nyomtatva IS NULL AND datum>='2014.01.01.' AND datum<='2014.01.31.'";

double GEngineRate = 0, GSQLiteRate = 0;

void BM_EngineFilter(benchmark::State &state) {
    TBenchCursor cursor;
    TMRVExpression e;
    e.ParseForFilter(&cursor, Filter, false, false);
    long matched = 0;
    long allocations = 0;
    // One pass first: each node takes its result buffer once, on its first evaluation.
    for (int i = 0; i < RowCount; ++i) {
        e.AssignCursorBuffer(&cursor.Rows[static_cast<std::size_t>(i) * TBenchCursor::RecordSize], false);
        matched += e.GetResult();
    }
    for (auto _ : state) {
        matched = 0;
        long before = GAllocations.load();
        for (int i = 0; i < RowCount; ++i) {
            e.AssignCursorBuffer(&cursor.Rows[static_cast<std::size_t>(i) * TBenchCursor::RecordSize], false);
            matched += e.GetResult();
        }
        allocations += GAllocations.load() - before;
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RowCount, benchmark::Counter::kIsRate);
    state.counters["allocs_per_row"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * RowCount);
    state.counters["matched"] = static_cast<double>(matched);
}

void BM_SQLiteFilter(benchmark::State &state) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(nyomtatva TEXT, datum TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < RowCount; ++i) {
        char mark[2], date[12];
        RowValues(i, mark, date);
        if (mark[0])
            sqlite3_bind_text(insert, 1, mark, -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, 1);
        sqlite3_bind_text(insert, 2, date, -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::string sql = std::string("SELECT count(*) FROM t WHERE ") + Where;
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
    long matched = 0;
    for (auto _ : state) {
        sqlite3_step(query);
        matched = sqlite3_column_int(query, 0);
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * RowCount, benchmark::Counter::kIsRate);
    state.counters["matched"] = static_cast<double>(matched);
}

BENCHMARK(BM_EngineFilter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SQLiteFilter)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Collects the two rates to print their ratio after the run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto it = run.counters.find("rows_per_s");
            if (it == run.counters.end())
                continue;
            double rate = it->second.value;
            if (it->second.flags & benchmark::Counter::kIsRate)
                rate /= run.real_accumulated_time;
            if (run.benchmark_name().find("Engine") != std::string::npos)
                GEngineRate = rate;
            else
                GSQLiteRate = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Counts heap allocations: every allocation of the program (operator new and the engine's memory
// manager alike) ends in malloc, which is interposed here over the C library's own.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void *malloc(std::size_t size) {
    ++GAllocations;
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    ++GAllocations;
    return __libc_calloc(count, size);
}
void *realloc(void *p, std::size_t size) {
    ++GAllocations;
    return __libc_realloc(p, size);
}
}

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (GEngineRate > 0 && GSQLiteRate > 0)
        std::printf("engine / SQLite filter rows per second: %.2f\n", GEngineRate / GSQLiteRate);
    benchmark::Shutdown();
    return 0;
}
