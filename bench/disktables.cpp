// Disk tables against SQLite on the same work, in one run: 100,000 inserts of transfer-order rows
// (23 short text fields) each in its own auto-committed post; a filtered scan (empty print mark and
// a date range); 100,000 point lookups through an index; building a sort index on one text field;
// opening the file cold. SQLite runs with synchronous=OFF (no fsync per statement, as the engine).
// Each pair is printed at the end as engine time / SQLite time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Disktablescursor.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvmemory.h"
#include "Mrvscanconditions.h"

namespace {

// Times an embedded table engine and SQLite on the same generated rows, so that the two can be
// compared as ratios. Value produces the text of each row and field for both sides, and Folder
// gives them one shared directory for their database files. The insert benchmarks create those
// files and the later ones open what they left, so registration order matters. Each benchmark
// reports its own clock reading to the library and also stores it in GSeconds under the work's
// name plus the side. main pairs those entries, prints the ratios and removes the directory unless
// it is to be kept.
constexpr int RowCount = 100000;
constexpr int LookupCount = 100000;

// Size is the field's text limit in characters; it defines the column on both sides and is the
// length at which Value cuts its filler text.
struct TField {
    const char *Name;
    int Size;
};
// The shape of the program's transfer-order table: 23 short text fields.
const TField Fields[] = {
    {"azonosito", 10}, {"megbizonev", 32},  {"megbizoszla", 26}, {"jogosultnev", 32}, {"jogosultszla", 26},
    {"osszeg", 15},    {"kozlemeny1", 34},  {"kozlemeny2", 34},  {"kozlemeny3", 34},  {"datum", 11},
    {"nyomtatva", 1},  {"hely", 20},        {"ertekNap", 11},    {"terhelesNap", 11}, {"devizanem", 3},
    {"sorszam", 8},    {"megbizoAdo", 13},  {"jogosultAdo", 13}, {"ugyintezo", 20},   {"telefon", 15},
    {"bankkod", 8},    {"szamlaszam2", 26}, {"megjegyzes", 30},
};
constexpr int FieldCount = sizeof(Fields) / sizeof(Fields[0]);
// Both filters must pick the same rows. The dates are zero-padded year.month.day, so comparing
// them as text orders them by time. The range is days 59 to 119 of the year, 16,714 rows, of which
// 11,143 have an empty print mark by the rules in Value.
const char *const EngineFilter = "nyomtatva='' and datum>='2014.03.01.' and datum<='2014.04.30.'";
const char *const SQLiteWhere = "nyomtatva IS NULL AND datum>='2014.03.01.' AND datum<='2014.04.30.'";

// Row i's text for field f; the print mark is empty (null) on two rows of three.
std::string Value(int i, int f) {
    const TField &field = Fields[f];
    if (std::strcmp(field.Name, "nyomtatva") == 0)
        return i % 3 == 0 ? "Y" : "";
    if (std::strcmp(field.Name, "datum") == 0) {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Day number within the year, 0 to 364. The month lengths add up to 365, so the loop ends
        // before month can pass 11. For i = 59: 59 - 31 = 28, 28 - 28 = 0, month = 2, which gives
        // "2014.03.01.".
        int day = i % 365, month = 0;
        while (day >= days[month])
            day -= days[month++];
        char text[32];
        // The values are at most 12 and 31, so % 100 changes nothing and only bounds each number
        // to two digits.
        std::snprintf(text, sizeof text, "2014.%02d.%02d.", (month + 1) % 100, (day + 1) % 100);
        return text;
    }
    if (std::strcmp(field.Name, "azonosito") == 0) {
        char text[16];
        // 7919 shares no factor with 100,000, so every number from 0 to 99,999 comes up exactly
        // once, in scattered order; the unique indexes on this field depend on that. Row 1 gets
        // "A00007919" and row 13 gets "A00002947".
        std::snprintf(text, sizeof text, "A%08d", (i * 7919) % RowCount);
        return text;
    }
    // Filler with up to 9,973 different numbers per field, so about ten rows share each megbizonev
    // value. Row 1, field 1 gives (31 + 17) % 9973 = 48, hence "megbizonev 48". Short fields lose
    // the number in the cut: devizanem is "dev" on every row.
    std::string text = std::string(field.Name) + " " + std::to_string((i * 31 + f * 17) % 9973);
    return text.substr(0, static_cast<std::size_t>(field.Size));
}

// MRVBENCH_DIR names a folder that is used and kept, so that one step can be profiled on its own on
// the files an earlier run left there; otherwise a fresh temporary folder is removed at the end.
const char *KeptFolder() {
    const char *kept = std::getenv("MRVBENCH_DIR");
    // A variable that is set but empty counts as not set.
    return kept && *kept ? kept : nullptr;
}

std::string Folder() {
    static std::string folder;
    // The path is settled on the first call and then kept, so every benchmark and the final
    // removal use the same folder.
    if (folder.empty()) {
        if (const char *kept = KeptFolder()) {
            folder = kept;
            // The result is not looked at, because the folder normally exists already when an
            // earlier run's files are reused.
            mkdir(folder.c_str(), 0700);
        } else {
            // mkdtemp writes the chosen name over the X characters, so this has to be a writable
            // array and not a pointer to a literal.
            char pattern[] = "/tmp/mrvbenchXXXXXX";
            folder = mkdtemp(pattern);
        }
    }
    return folder;
}

// Keys are the work, a space, and "engine" or "SQLite", for example "cold open engine". main
// builds the same strings, so a key spelled differently here drops its ratio from the output.
std::map<std::string, double> GSeconds;

// Uses the steady clock, so a change of the system time during a run cannot distort a measurement.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- engine -------------------------------------------------------------------------------------

struct TEngine {
    // Only names the database file. This leaves room for CreateDatabase and the table definition
    // before Connect, which opens a cursor on a table that must already exist.
    TEngine() {
        Data = std::make_unique<TMRVDiskDatabaseData>();
        Data->DatabaseName = Folder() + "/bench.mrv";
    }
    void Connect() {
        Session = std::make_unique<TDiskTestSession>(Data.get());
        Session->SetConnected(true);
        Cursor = std::make_unique<TDiskTestCursor>(Session.get(), "atutalas");
        Cursor->Open();
    }
    ~TEngine() {
        // The session was built on Data's pointer and the cursor on the session's, so they go in
        // reverse order: cursor, session, and Data last as a member.
        Cursor.reset();
        Session.reset();
    }
    std::unique_ptr<TMRVDiskDatabaseData> Data;
    std::unique_ptr<TDiskTestSession> Session;
    std::unique_ptr<TDiskTestCursor> Cursor;
};

void BM_EngineInsert(benchmark::State &state) {
    for (auto _ : state) {
        InstallMRVBTreeRecordIndexFactory();
        TEngine engine;
        engine.Data->CreateDatabase();
        {
            // A session of its own defines the table and ends with this block, before Connect
            // starts the one that does the inserts.
            TDiskTestSession session(engine.Data.get());
            session.SetConnected(true);
            TMRVFieldDefs defs;
            for (const TField &field : Fields)
                AddTextField(defs, field.Name, static_cast<Cardinal>(field.Size));
            CreateTestTable(session, "atutalas", defs);
        }
        engine.Connect();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < RowCount; ++i) {
            engine.Cursor->NewRecord();
            for (int f = 0; f < FieldCount; ++f) {
                // Value runs inside the timed loop here and in BM_SQLiteInsert, so both times
                // carry the same cost of making the text.
                const std::string v = Value(i, f);
                // An empty text is never set, which leaves the field as NewRecord made it; this is
                // the counterpart of the null bound on the SQLite side.
                if (!v.empty())
                    engine.Cursor->SetTextAt(f, v);
            }
            if (!engine.Cursor->Post(true))
                state.SkipWithError("insert failed");
        }
        GSeconds["insert engine"] = Seconds(start);
        // The benchmarks are registered with UseManualTime, so this value is what the library
        // reports; creating the file and table stays out of it.
        state.SetIterationTime(GSeconds["insert engine"]);
    }
}

void BM_EngineFilteredScan(benchmark::State &state) {
    for (auto _ : state) {
        TEngine engine;
        engine.Connect();
        const auto start = std::chrono::steady_clock::now();
        // The timer already runs, so parsing the filter is counted, just as preparing the
        // statement is in BM_SQLiteFilteredScan.
        engine.Cursor->ActivateFilters(EngineFilter, false, false);
        Int64 rows = 0;
        // First only positions the cursor ahead of the rows; the first Next reaches row one, so
        // the loop counts every match.
        engine.Cursor->First();
        while (engine.Cursor->Next())
            ++rows;
        GSeconds["filtered scan engine"] = Seconds(start);
        state.SetIterationTime(GSeconds["filtered scan engine"]);
        state.counters["rows"] = static_cast<double>(rows);
    }
}

void BM_EngineSortIndex(benchmark::State &state) {
    for (auto _ : state) {
        TEngine engine;
        engine.Connect();
        TMRVIndexDef def;
        def.Name = "nev_ASC";
        def.SetColumnCount(1);
        def.GetIndexColumn(0)->FieldName = "megbizonev";
        // The longest megbizonev value has 15 characters ("megbizonev" , a space and four digits),
        // so 20 covers the whole text.
        def.GetIndexColumn(0)->MaxIndexedSize = 20;
        const auto start = std::chrono::steady_clock::now();
        engine.Cursor->AddIndex(def);
        GSeconds["sort index engine"] = Seconds(start);
        state.SetIterationTime(GSeconds["sort index engine"]);
    }
}

void BM_EngineLookups(benchmark::State &state) {
    for (auto _ : state) {
        TEngine engine;
        engine.Connect();
        TDiskTestCursor &cursor = *engine.Cursor;
        TMRVIndexDef def;
        def.Name = "azon";
        def.Unique = true;
        def.SetColumnCount(1);
        def.GetIndexColumn(0)->FieldName = "azonosito";
        def.GetIndexColumn(0)->MaxIndexedSize = 20;
        // Built before the clock starts: only the lookups are measured, on both sides.
        cursor.AddIndex(def);
        // Makes azon the cursor's current index, so that IndexID below, used for both the index
        // object and the condition, refers to it.
        cursor.SetIndexName("azon");
        TMRVTableData *table = cursor.TableData;
        TMRVIndex *index = table->GetIndex(cursor.IndexID);
        Byte *key = cursor.AllocateKeyRecordBuffer();
        TMRVScanSearchCondition condition(true);
        condition.SearchCondition = scEqual;
        // The condition holds a pointer to this buffer, so rewriting the key in the loop is enough
        // to search for the next value; the buffer must outlive the loop and is freed after it.
        condition.KeyRecordBuffer = key;
        condition.KeyRecordBufferSize = cursor.KeyBufferSize;
        condition.KeyFieldCount = 1;
        condition.IndexObjectID = cursor.IndexID;
        const TMRVFieldDef *field = cursor.TableFieldDefs.GetFieldDefByName("azonosito");
        const Integer sessionID = engine.Session->SessionID;
        // The same fixed seed as in BM_SQLiteLookups gives both sides the same keys in the same
        // order. Each number is below RowCount, so each key belongs to an inserted row and found
        // should reach 100,000.
        std::mt19937 random(7);
        Int64 found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < LookupCount; ++n) {
            cursor.InternalInitKeyBuffer(key);
            char text[16];
            std::snprintf(text, sizeof text, "A%08d", static_cast<int>(random() % RowCount));
            // Ten bytes are the letter, eight digits and the terminating zero.
            std::memcpy(key + field->MemoryOffset, text, 10);
            key[0] &= static_cast<Byte>(~1u); // azonosito is field 0: not null
            // Taken anew for each lookup and held until the end of the pass, so it covers the
            // search, the read and the release of info, and its cost is part of the time.
            TMRVDatabaseDataLock lock(engine.Data.get());
            TMRVBTreeSearchInfo *info = index->CreateSearchInfo();
            TMRVPageItemID id;
            // The same condition serves as both ends of the search, which narrows it to one key.
            // ReadRecord runs only after a hit and uses the id that FindRecord filled in, so the
            // row itself is fetched, as SELECT * does.
            if (index->FindRecord(sessionID, true, true, &condition, &condition, cursor.CurrentRecordBuffer,
                                  id, info) &&
                table->ReadRecord(sessionID, id, cursor.CurrentRecordBuffer))
                ++found;
            index->FreeSearchInfo(info);
        }
        GSeconds["point lookups engine"] = Seconds(start);
        state.SetIterationTime(GSeconds["point lookups engine"]);
        state.counters["found"] = static_cast<double>(found);
        ::MemoryManager->FreeMem(key);
    }
}

void BM_EngineColdOpen(benchmark::State &state) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            TEngine engine;
            engine.Connect();
            engine.Cursor->First();
            if (!engine.Cursor->Next())
                state.SkipWithError("empty table");
        }
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    // The mean of all runs, unlike the other entries, which hold a single measurement.
    GSeconds["cold open engine"] = total / runs;
}

// ---- SQLite -------------------------------------------------------------------------------------

sqlite3 *OpenSQLite() {
    sqlite3 *db = nullptr;
    sqlite3_open((Folder() + "/bench.sqlite").c_str(), &db);
    // synchronous belongs to the connection and not to the file, so it has to be set at every
    // open.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    return db;
}

void BM_SQLiteInsert(benchmark::State &state) {
    for (auto _ : state) {
        // Starts from no table, so CREATE TABLE cannot meet one from an earlier run; a missing
        // file is no problem.
        std::remove((Folder() + "/bench.sqlite").c_str());
        sqlite3 *db = OpenSQLite();
        std::string create = "CREATE TABLE atutalas(", insert = "INSERT INTO atutalas VALUES(";
        for (int f = 0; f < FieldCount; ++f) {
            create += std::string(f ? "," : "") + Fields[f].Name + " VARCHAR(" +
                      std::to_string(Fields[f].Size) + ")";
            insert += f ? ",?" : "?";
        }
        sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr);
        const auto start = std::chrono::steady_clock::now();
        // There is no BEGIN, so each step commits by itself, matching the engine's Post per row.
        for (int i = 0; i < RowCount; ++i) {
            for (int f = 0; f < FieldCount; ++f) {
                const std::string v = Value(i, f);
                // SQLite numbers its parameters from 1, hence f + 1. Null is bound so that IS NULL
                // in the filter finds these rows. SQLITE_TRANSIENT makes SQLite copy the text,
                // since v is gone before the step runs.
                if (v.empty())
                    sqlite3_bind_null(statement, f + 1);
                else
                    sqlite3_bind_text(statement, f + 1, v.c_str(), static_cast<int>(v.size()),
                                      SQLITE_TRANSIENT);
            }
            if (sqlite3_step(statement) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            // A stepped statement must be reset before it can take new values. Old bindings
            // survive a reset, but each row binds all the fields again.
            sqlite3_reset(statement);
        }
        GSeconds["insert SQLite"] = Seconds(start);
        state.SetIterationTime(GSeconds["insert SQLite"]);
        // Statements are finalized first, because sqlite3_close refuses to close a connection that
        // still has one.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
}

void BM_SQLiteFilteredScan(benchmark::State &state) {
    for (auto _ : state) {
        sqlite3 *db = OpenSQLite();
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT * FROM atutalas WHERE ") + SQLiteWhere).c_str(), -1,
                           &statement, nullptr);
        Int64 rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        GSeconds["filtered scan SQLite"] = Seconds(start);
        state.SetIterationTime(GSeconds["filtered scan SQLite"]);
        state.counters["rows"] = static_cast<double>(rows);
        sqlite3_close(db);
    }
}

void BM_SQLiteSortIndex(benchmark::State &state) {
    for (auto _ : state) {
        sqlite3 *db = OpenSQLite();
        const auto start = std::chrono::steady_clock::now();
        sqlite3_exec(db, "CREATE INDEX nev_ASC ON atutalas(megbizonev)", nullptr, nullptr, nullptr);
        GSeconds["sort index SQLite"] = Seconds(start);
        state.SetIterationTime(GSeconds["sort index SQLite"]);
        sqlite3_close(db);
    }
}

void BM_SQLiteLookups(benchmark::State &state) {
    for (auto _ : state) {
        sqlite3 *db = OpenSQLite();
        sqlite3_exec(db, "CREATE UNIQUE INDEX azon ON atutalas(azonosito)", nullptr, nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM atutalas WHERE azonosito=?", -1, &statement, nullptr);
        std::mt19937 random(7);
        Int64 found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < LookupCount; ++n) {
            char text[16];
            std::snprintf(text, sizeof text, "A%08d", static_cast<int>(random() % RowCount));
            sqlite3_bind_text(statement, 1, text, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                ++found;
            sqlite3_reset(statement);
        }
        GSeconds["point lookups SQLite"] = Seconds(start);
        state.SetIterationTime(GSeconds["point lookups SQLite"]);
        state.counters["found"] = static_cast<double>(found);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
}

void BM_SQLiteColdOpen(benchmark::State &state) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3 *db = OpenSQLite();
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM atutalas LIMIT 1", -1, &statement, nullptr);
        if (sqlite3_step(statement) != SQLITE_ROW)
            state.SkipWithError("empty table");
        sqlite3_finalize(statement);
        sqlite3_close(db);
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    GSeconds["cold open SQLite"] = total / runs;
}

} // namespace

// The inserts come first because everything below reads their files. One iteration is fixed for
// the index builders in particular, as a second pass would find the index already there.
BENCHMARK(BM_EngineInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFilteredScan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFilteredScan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSortIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteSortIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLookups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteLookups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Cold opens leave the tables unchanged, so they can be repeated, and 20 runs even out such a
// short measurement.
BENCHMARK(BM_EngineColdOpen)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteColdOpen)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char *work : {"insert", "filtered scan", "point lookups", "sort index", "cold open"}) {
        const auto engine = GSeconds.find(std::string(work) + " engine");
        const auto sqlite = GSeconds.find(std::string(work) + " SQLite");
        // A work is printed only if both sides ran, which a benchmark filter on the command line
        // may prevent. 2 s against 4 s prints 0.50; below 1 the engine was faster.
        if (engine != GSeconds.end() && sqlite != GSeconds.end() && sqlite->second > 0)
            std::printf("%-14s engine / SQLite time: %.2f\n", work, engine->second / sqlite->second);
    }
    const std::string command = "rm -rf '" + Folder() + "'";
    // The kept-folder test comes first, so the removal command never runs on a folder named by
    // MRVBENCH_DIR.
    if (!KeptFolder() && std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", Folder().c_str());
    benchmark::Shutdown();
    return 0;
}
