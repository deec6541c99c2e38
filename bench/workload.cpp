// The program's own workload, the engine through TMRVDatabase / TMRVTable as the windows drive it
// and SQLite through SQL, in one process on the same generated documents (40 text fields, a key and
// three indexes). SQLite runs as the single-user match of the engine: synchronous=OFF,
// journal_mode=MEMORY, locking_mode=EXCLUSIVE. Every phase's result is checked on both sides, the
// side that goes first alternates between rounds, and the best time of each side is kept. One line
// per phase gives engine time / SQLite time (below 1.0: the engine is faster), then the file sizes.
// Usage: bench_workload [documents, default 10000] [rounds, default 2]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "Mrvmain.h"

namespace {

constexpr int FieldCount = 40;
constexpr int FieldSize = 20;
constexpr int ScreenRows = 30;

int Documents = 10000;

std::string FieldName(int f) {
    return "f" + std::to_string(f);
}
// Field f of document d. Field 5 holds "x" on every 20th document: the selective (5 %) filter.
std::string ValueOf(int d, int f) {
    if (f == 5)
        return d % 20 == 0 ? "x" : "y" + std::to_string(d % 7);
    return "v" + std::to_string((d * 7919 + f * 104729) % 1000003);
}

void Check(bool ok, const std::string &what) {
    if (!ok)
        throw std::runtime_error("results differ: " + what);
}

// --- engine -------------------------------------------------------------------------------------

class TEngineSide {
public:
    explicit TEngineSide(const std::filesystem::path &file) : File(file) {}
    ~TEngineSide() { Close(); }

    void Create() {
        std::filesystem::remove(File);
        Open(true);
    }
    void Open(bool create = false) {
        Database = std::make_unique<TMRVDatabase>();
        Database->SetDatabaseName("workload");
        Database->SetDatabaseFileName(File.string().c_str());
        if (create)
            Database->CreateDatabase();
        Database->Open();
        Table = std::make_unique<TMRVTable>();
        Table->SetDatabaseName("workload");
        Table->SetTableName("doc");
        Table->FieldDefs().Add("kulcs", ftInteger);
        for (int f = 0; f < FieldCount; ++f)
            Table->FieldDefs().Add(FieldName(f).c_str(), ftString, FieldSize);
        if (create) {
            Table->CreateTable();
            Table->AddIndex("kulcs_idx", "kulcs", TIndexOptions{ixPrimary, ixUnique});
            for (int f = 1; f <= 3; ++f)
                Table->AddIndex((FieldName(f) + "_idx").c_str(), FieldName(f).c_str());
        }
        Table->Open();
        for (int f = 0; f < FieldCount; ++f)
            Fields[f] = Table->FieldByName(FieldName(f).c_str());
        Key = Table->FieldByName("kulcs");
    }
    void Close() {
        if (Table)
            Table->Close();
        Table.reset();
        if (Database)
            Database->Close();
        Database.reset();
    }
    void Insert(int d) {
        Table->Append();
        Key->SetAsInteger(d);
        for (int f = 0; f < FieldCount; ++f)
            Fields[f]->SetAsString(ValueOf(d, f).c_str());
        Table->Post();
    }
    void InsertEach(int from, int to) {
        for (int d = from; d < to; ++d)
            Insert(d);
    }
    void InsertInOneTransaction(int from, int to) {
        Database->StartTransaction();
        InsertEach(from, to);
        Database->Commit(false);
    }
    long Count() { return Table->RecordCount(); }
    // The window's filter: count and first screen.
    long FilterCountAndScreen(const char *filter, long &screen) {
        Table->SetFilter(filter);
        Table->SetFiltered(true);
        const long count = Table->RecordCount();
        screen = 0;
        Table->First();
        for (int i = 0; i < ScreenRows && !Table->Eof(); ++i, Table->Next())
            screen += static_cast<long>(Fields[5]->AsString().size());
        Table->SetFiltered(false);
        return count;
    }
    void UpdateOneField(int d) {
        Check(Table->Locate("kulcs", Variant(d), {}), "update locate");
        Table->Edit();
        Fields[7]->SetAsString("changed");
        Table->Post();
    }
    void Delete(int d) {
        Check(Table->Locate("kulcs", Variant(d), {}), "delete locate");
        Table->Delete();
    }

private:
    std::filesystem::path File;
    std::unique_ptr<TMRVDatabase> Database;
    std::unique_ptr<TMRVTable> Table;
    TField *Fields[FieldCount] = {};
    TField *Key = nullptr;
};

// --- SQLite -------------------------------------------------------------------------------------

class TSQLiteSide {
public:
    explicit TSQLiteSide(const std::filesystem::path &file) : File(file) {}
    ~TSQLiteSide() { Close(); }

    void Create() {
        std::filesystem::remove(File);
        Open();
        std::string sql = "CREATE TABLE doc(kulcs INTEGER PRIMARY KEY";
        for (int f = 0; f < FieldCount; ++f)
            sql += ", " + FieldName(f) + " VARCHAR(" + std::to_string(FieldSize) + ")";
        Exec(sql + ")");
        for (int f = 1; f <= 3; ++f)
            Exec("CREATE INDEX " + FieldName(f) + "_idx ON doc(" + FieldName(f) + ")");
    }
    void Open() {
        sqlite3_open(File.string().c_str(), &Db);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        Exec("PRAGMA locking_mode=EXCLUSIVE");
    }
    void Close() {
        for (auto &[sql, statement] : Statements)
            sqlite3_finalize(statement);
        Statements.clear();
        if (Db)
            sqlite3_close(Db);
        Db = nullptr;
    }
    void Exec(const std::string &sql) {
        if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
    }
    sqlite3_stmt *Prepared(const std::string &sql) {
        sqlite3_stmt *&statement = Statements[sql];
        if (!statement)
            sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr);
        sqlite3_reset(statement);
        return statement;
    }
    void Insert(int d) {
        static const std::string sql = [] {
            std::string s = "INSERT INTO doc VALUES (?";
            for (int f = 0; f < FieldCount; ++f)
                s += ", ?";
            return s + ")";
        }();
        sqlite3_stmt *insert = Prepared(sql);
        sqlite3_bind_int(insert, 1, d);
        for (int f = 0; f < FieldCount; ++f)
            sqlite3_bind_text(insert, f + 2, ValueOf(d, f).c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
    }
    void InsertEach(int from, int to) {
        for (int d = from; d < to; ++d)
            Insert(d);
    }
    void InsertInOneTransaction(int from, int to) {
        Exec("BEGIN");
        InsertEach(from, to);
        Exec("COMMIT");
    }
    long Count() {
        sqlite3_stmt *count = Prepared("SELECT COUNT(*) FROM doc");
        return sqlite3_step(count) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(count, 0)) : -1;
    }
    long FilterCountAndScreen(const char *filter, long &screen) {
        const std::string where = std::string(" FROM doc WHERE ") + filter;
        sqlite3_stmt *count = Prepared("SELECT COUNT(*)" + where);
        const long total =
            sqlite3_step(count) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(count, 0)) : -1;
        sqlite3_stmt *rows = Prepared("SELECT f5" + where + " LIMIT " + std::to_string(ScreenRows));
        screen = 0;
        while (sqlite3_step(rows) == SQLITE_ROW)
            screen += static_cast<long>(sqlite3_column_bytes(rows, 0));
        return total;
    }
    void UpdateOneField(int d) {
        sqlite3_stmt *update = Prepared("UPDATE doc SET f7 = 'changed' WHERE kulcs = ?");
        sqlite3_bind_int(update, 1, d);
        Check(sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(Db) == 1, "sqlite update");
    }
    void Delete(int d) {
        sqlite3_stmt *remove = Prepared("DELETE FROM doc WHERE kulcs = ?");
        sqlite3_bind_int(remove, 1, d);
        Check(sqlite3_step(remove) == SQLITE_DONE && sqlite3_changes(Db) == 1, "sqlite delete");
    }

private:
    std::filesystem::path File;
    sqlite3 *Db = nullptr;
    std::map<std::string, sqlite3_stmt *> Statements;
};

// --- the phases ---------------------------------------------------------------------------------

template <class TSide> double Seconds(TSide &side, const std::function<void(TSide &)> &work) {
    const auto start = std::chrono::steady_clock::now();
    work(side);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TPhaseTimes {
    double Engine = 1e30, SQLite = 1e30;
};

// One round of every phase on fresh files; answers each phase's time per side.
std::map<std::string, std::pair<double, double>> RunRound(const std::filesystem::path &dir, bool engineFirst,
                                                          std::uintmax_t &engineBytes,
                                                          std::uintmax_t &sqliteBytes) {
    TEngineSide engine(dir / "workload.mrv");
    TSQLiteSide sqlite(dir / "workload.sqlite");
    std::map<std::string, std::pair<double, double>> times;
    std::map<std::string, long> results;
    auto phase = [&](const std::string &name, const std::function<long(TEngineSide &)> &onEngine,
                     const std::function<long(TSQLiteSide &)> &onSQLite) {
        long engineResult = 0, sqliteResult = 0;
        auto runEngine = [&] {
            times[name].first =
                Seconds<TEngineSide>(engine, [&](TEngineSide &e) { engineResult = onEngine(e); });
        };
        auto runSQLite = [&] {
            times[name].second =
                Seconds<TSQLiteSide>(sqlite, [&](TSQLiteSide &s) { sqliteResult = onSQLite(s); });
        };
        if (engineFirst) {
            runEngine();
            runSQLite();
        } else {
            runSQLite();
            runEngine();
        }
        Check(engineResult == sqliteResult,
              name + ": " + std::to_string(engineResult) + " against " + std::to_string(sqliteResult));
    };
    const int half = Documents / 2;
    phase(
        "insert, one post each",
        [&](TEngineSide &e) {
            e.Create();
            e.InsertEach(0, half);
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            s.Create();
            s.InsertEach(0, half);
            return s.Count();
        });
    phase(
        "insert, one transaction",
        [&](TEngineSide &e) {
            e.InsertInOneTransaction(half, Documents);
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            s.InsertInOneTransaction(half, Documents);
            return s.Count();
        });
    phase(
        "cold open + count",
        [&](TEngineSide &e) {
            e.Close();
            e.Open();
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            s.Close();
            s.Open();
            return s.Count();
        });
    phase(
        "unindexed filter (5 %): count + first screen",
        [&](TEngineSide &e) {
            long screen = 0;
            const long n = e.FilterCountAndScreen("f5 = 'x'", screen);
            return n * 1000 + screen;
        },
        [&](TSQLiteSide &s) {
            long screen = 0;
            const long n = s.FilterCountAndScreen("f5 = 'x'", screen);
            return n * 1000 + screen;
        });
    phase(
        "update one field (every 10th)",
        [&](TEngineSide &e) {
            for (int d = 0; d < Documents; d += 10)
                e.UpdateOneField(d);
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            for (int d = 0; d < Documents; d += 10)
                s.UpdateOneField(d);
            return s.Count();
        });
    phase(
        "delete (every 10th)",
        [&](TEngineSide &e) {
            for (int d = 5; d < Documents; d += 10)
                e.Delete(d);
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            for (int d = 5; d < Documents; d += 10)
                s.Delete(d);
            return s.Count();
        });
    engine.Close();
    sqlite.Close();
    engineBytes = std::filesystem::file_size(dir / "workload.mrv");
    sqliteBytes = std::filesystem::file_size(dir / "workload.sqlite");
    return times;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1)
        Documents = std::max(20, std::stoi(argv[1]));
    const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 2;
    const auto dir =
        std::filesystem::temp_directory_path() / ("mrv_bench_workload_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::map<std::string, TPhaseTimes> best;
    std::vector<std::string> order;
    std::uintmax_t engineBytes = 0, sqliteBytes = 0;
    try {
        for (int round = 0; round < rounds; ++round)
            for (const auto &[name, t] : RunRound(dir, round % 2 == 0, engineBytes, sqliteBytes)) {
                if (!best.count(name))
                    order.push_back(name);
                best[name].Engine = std::min(best[name].Engine, t.first);
                best[name].SQLite = std::min(best[name].SQLite, t.second);
            }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf("%d documents, best of %d rounds; engine / SQLite (exclusive locking, synchronous=OFF, "
                "journal in memory)\n",
                Documents, rounds);
    for (const auto &[name, t] : best)
        std::printf("%-48s %8.1f ms %8.1f ms  ratio %5.2f\n", name.c_str(), t.Engine * 1e3, t.SQLite * 1e3,
                    t.Engine / t.SQLite);
    std::printf("%-48s %8ju kB %8ju kB  ratio %5.2f\n", "file size", engineBytes / 1024, sqliteBytes / 1024,
                double(engineBytes) / double(sqliteBytes));
    std::filesystem::remove_all(dir);
    return 0;
}
