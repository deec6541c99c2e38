// The program's own workload, the engine through TMRVDatabase / TMRVTable as the windows drive it
// and SQLite through SQL, in one process on the same generated documents (40 text fields, a key and
// three indexes). SQLite runs as the single-user match of the engine: synchronous=OFF,
// journal_mode=MEMORY, locking_mode=EXCLUSIVE; the multi-user phases open the engine's database
// MultiUser and SQLite with locking_mode=NORMAL. Both page caches hold the same bytes (SQLite's
// cache_size is set to the engine's page count times its page size), and the heap keeps fixed
// thresholds for both. For the compressed BLOB phases SQLite's side compresses and uncompresses with
// zlib at the engine's level. Every phase's result is checked on both sides, the side that goes first
// alternates between rounds, and the best time of each side is kept. One line per phase gives engine
// time / SQLite time (below 1.0: the engine is faster), then the file sizes.
// Three of the fields are the windows' own: the document's date ("datum", indexed, spread over two
// years independently of the key), whether it was printed ("nyomtatva", empty on half) and its
// amount ("osszeg", an integer); the windows' filters on them are phases of their own.
// Usage: bench_workload [documents, default 10000] [rounds, default 2] [read repeats per round, default 1]
//                       [single | multi] [sqlite-normal]
//   single / multi: only the single-user or only the multi-user phases (default: both);
//   sqlite-normal: SQLite's single-user side with locking_mode=NORMAL (as at 1,000,000 documents);
//   kept=<directory>: the single-user read phases alone, on tables kept in that directory (built
//   there by the insert phases' work when missing, opened as they are afterwards), so that a large
//   table is built once for many runs.
// Peak memory: every document loaded in one transaction into a fresh table, each side in a new process
// of its own (bench_workload <documents> peak <engine|sqlite>, so no side reuses heap that an earlier
// phase freed), as the growth of the peak resident set over what the process held before the load;
// printed below the time of "insert, one transaction".
// System calls per operation: bench_workload <documents> probe <engine|sqlite> <single|multi>
// <insert|update|delete> <operations> builds the table, then runs the operations between two
// getppid() calls; count the calls between them, e.g.
//   strace -f -o trace bench_workload 10000 probe engine multi update 1000
//   awk '/getppid/{n++; next} n==1 && !/resumed>/' trace | wc -l
// insert-batch inserts <operations> documents in one transaction (after as many in a database closed
// again, so that the heap is warm as in the workload's second round).
// A read in place of the write (see ProbeRead, e.g. screen-amount) runs that read as often, for a
// profile: perf record -g bench_workload 100000 probe engine single screen-amount 2000
// A directory after the operations keeps the table there for reads: built once, then opened.
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "Mrvbaseengine_database.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvpage.h"

namespace {

constexpr int FieldCount = 40;
constexpr int FieldSize = 20;
constexpr int ScreenRows = 30;
constexpr int BlobBytes = 32768;

// The selective (about 5 %) filters: one on an unindexed field, one that the index on f1 answers.
constexpr const char *UnindexedFilter = "f5 = 'x'";
constexpr const char *IndexedFilter = "f1 >= 'v50' AND f1 < 'v55'";
// The windows' filters that the index on the date answers in part: the unprinted documents of a
// month (about 2 % of the table, 4 % in the date range), and the documents of the last half year
// above an amount (about 12 %, 25 % in the date range).
constexpr const char *MonthFilter = "nyomtatva='' and datum>='2014.03.01.' and datum<='2014.03.31.'";
constexpr const char *AmountFilter = "datum >= '2015.07.01.' and osszeg > 500000";
constexpr int DateField = 3, PrintedField = 4, AmountField = 6;

int Documents = 10000;
bool SQLiteNormalLocking = false;
// How often each round runs the read phases (cold open to look-ups) on the same files.
int ReadRepeats = 1;
// The engine's page cache in bytes; SQLite's cache_size is set to match.
long long EngineCacheBytes = 0;

std::string FieldName(int f) {
    switch (f) {
    case DateField:
        return "datum";
    case PrintedField:
        return "nyomtatva";
    case AmountField:
        return "osszeg";
    default:
        return "f" + std::to_string(f);
    }
}
unsigned Mixed(int d, unsigned salt) {
    unsigned x = static_cast<unsigned>(d) * 2654435761u ^ salt;
    x ^= x >> 15;
    x *= 2246822519u;
    return x ^ (x >> 13);
}
int AmountOf(int d) {
    return static_cast<int>(Mixed(d, 0x5bd1e995u) % 1000000);
}
// Field f of document d. Field 5 holds "x" on every 20th document: the selective (5 %) filter.
std::string ValueOf(int d, int f) {
    if (f == 5)
        return d % 20 == 0 ? "x" : "y" + std::to_string(d % 7);
    if (f == DateField) {
        // A day of 2014 or 2015 (days 1 to 28 of each month).
        const unsigned day = Mixed(d, 0x9e3779b9u) % (2 * 12 * 28);
        char date[16];
        std::snprintf(date, sizeof date, "%04u.%02u.%02u.", 2014 + day / (12 * 28), day / 28 % 12 + 1,
                      day % 28 + 1);
        return date;
    }
    if (f == PrintedField)
        return Mixed(d, 0x7f4a7c15u) % 2 == 0 ? "" : "Y";
    if (f == AmountField)
        return std::to_string(AmountOf(d));
    return "v" + std::to_string((d * 7919 + f * 104729) % 1000003);
}

void Check(bool ok, const std::string &what) {
    if (!ok)
        throw std::runtime_error("results differ: " + what);
}

// Order-sensitive checksum of the values a phase reads (FNV-1a, folded into a long).
struct TDigest {
    unsigned long long Hash = 1469598103934665603ull;
    void Add(const void *data, std::size_t size) {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < size; ++i)
            Hash = (Hash ^ bytes[i]) * 1099511628211ull;
        Hash = (Hash ^ 0xff) * 1099511628211ull; // value separator
    }
    void Add(const std::string &text) { Add(text.data(), text.size()); }
    long Value() const { return static_cast<long>(Hash & 0x7fffffffffffll); }
};

// The rows a phase reads where each side has its own order: the engine walks a table in the order
// of its record pages, which stops following the keys once pages are reused or placed between
// others, while SQLite reads by key. Both sides must read the same rows, in any order; the keys
// are kept to name the rows that differ.
struct TRowSet {
    std::vector<std::pair<long, unsigned long long>> Rows; // key, checksum of what was read
    void Add(long key, const void *data, std::size_t size) {
        TDigest row;
        row.Add(data, size);
        Rows.emplace_back(key, row.Hash);
    }
    void Add(long key) { Add(key, &key, sizeof key); }
    // A checksum that does not depend on the order of the rows.
    long Value() const {
        unsigned long long sum = Rows.size();
        for (const auto &[key, hash] : Rows)
            sum += hash * 0x9e3779b97f4a7c15ull ^ static_cast<unsigned long long>(key);
        return static_cast<long>(sum & 0x7fffffffffffll);
    }
};
// The last unordered row phase on each side, kept until the phase's results are compared.
TRowSet EngineRows, SQLiteRows;

// Names the first row that one side read and the other did not, or read with different contents.
std::string RowSetDifference(TRowSet engine, TRowSet sqlite) {
    std::sort(engine.Rows.begin(), engine.Rows.end());
    std::sort(sqlite.Rows.begin(), sqlite.Rows.end());
    std::string text = "engine " + std::to_string(engine.Rows.size()) + " rows, SQLite " +
                       std::to_string(sqlite.Rows.size()) + " rows";
    const auto [e, s] =
        std::mismatch(engine.Rows.begin(), engine.Rows.end(), sqlite.Rows.begin(), sqlite.Rows.end());
    if (e == engine.Rows.end() && s == sqlite.Rows.end())
        return text;
    if (e != engine.Rows.end() && s != sqlite.Rows.end() && e->first == s->first)
        return text + "; key " + std::to_string(e->first) + " read differently";
    if (s == sqlite.Rows.end() || (e != engine.Rows.end() && e->first < s->first))
        return text + "; key " + std::to_string(e->first) + " only on the engine";
    return text + "; key " + std::to_string(s->first) + " only on SQLite";
}

// The BLOB of attachment a: text-like bytes that compress, different per attachment.
std::string BlobOf(int a) {
    std::string bytes;
    bytes.reserve(BlobBytes);
    unsigned seed = static_cast<unsigned>(a) * 2654435761u + 1;
    while (bytes.size() < BlobBytes) {
        seed = seed * 1103515245u + 12345u;
        bytes += "line " + std::to_string(seed % 1000) + " of attachment " + std::to_string(a) + ";\n";
    }
    bytes.resize(BlobBytes);
    return bytes;
}

// The SQLite side compresses its BLOBs itself with the same zlib level the engine's compressed field
// uses, so both sides do the same work.
std::string Deflated(const std::string &bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                  reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uLong>(bytes.size()), 6) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    packed.resize(size);
    return packed;
}
std::string Inflated(const char *packed, std::size_t packedSize) {
    std::string bytes(BlobBytes, '\0');
    uLongf size = BlobBytes;
    if (uncompress(reinterpret_cast<Bytef *>(bytes.data()), &size, reinterpret_cast<const Bytef *>(packed),
                   static_cast<uLong>(packedSize)) != Z_OK)
        throw std::runtime_error("zlib uncompress failed");
    bytes.resize(size);
    return bytes;
}
// Every hundredth document has an attachment (at least ten).
int AttachmentCount() {
    return std::max(10, Documents / 100);
}

// --- engine -------------------------------------------------------------------------------------

class TEngineSide {
public:
    TEngineSide(const std::filesystem::path &file, bool multiUser) : File(file), MultiUser(multiUser) {}
    ~TEngineSide() { Close(); }
    bool Exists() const { return std::filesystem::exists(File); }

    void Create() {
        std::filesystem::remove(File);
        Open(true);
    }
    void Open(bool create = false) {
        Database = std::make_unique<TMRVDatabase>();
        Database->SetDatabaseName("workload");
        Database->SetDatabaseFileName(File.string().c_str());
        Database->MultiUser = MultiUser;
        if (create)
            Database->CreateDatabase();
        Database->Open();
        if (create)
            CreateAttachmentTables();
        Table = std::make_unique<TMRVTable>();
        Table->SetDatabaseName("workload");
        Table->SetTableName("doc");
        Table->FieldDefs().Add("kulcs", ftInteger);
        for (int f = 0; f < FieldCount; ++f)
            if (f == AmountField)
                Table->FieldDefs().Add(FieldName(f).c_str(), ftInteger);
            else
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
        for (auto &table : Attachments)
            if (table)
                table->Close();
        for (auto &table : Attachments)
            table.reset();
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
            if (f == AmountField)
                Fields[f]->SetAsInteger(AmountOf(d));
            else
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
    // The bytes the database's page cache may hold.
    long long CacheBytes() {
        const TMRVPageManager *pages = Database->Handle()->FindDatabaseData()->PageManager;
        return static_cast<long long>(pages->MaxPageCount) * pages->PageSize;
    }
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
    void SetFilter(const char *filter) {
        Table->SetFilter(filter);
        Table->SetFiltered(true);
    }
    long FilteredCount() { return Table->RecordCount(); }
    // The first screen of the filtered table, as the grid shows it.
    long Screen() {
        TDigest digest;
        Table->First();
        for (int i = 0; i < ScreenRows && !Table->Eof(); ++i, Table->Next())
            digest.Add(Key->AsString());
        return digest.Value();
    }
    // Every row of the filtered table, in the table's order.
    long AllRows() {
        EngineRows.Rows.clear();
        for (Table->First(); !Table->Eof(); Table->Next())
            EngineRows.Add(Key->AsInteger());
        return EngineRows.Value();
    }
    void Unfilter() { Table->SetFiltered(false); }
    // Work on the table under a filter, which is taken off afterwards.
    long UnderFilter(const char *filter, const std::function<long()> &work) {
        SetFilter(filter);
        const long result = work();
        Unfilter();
        return result;
    }
    // The whole table in the order of the index on f2: the checksum of the values read (the
    // indexed field and one the index does not hold).
    long SortedTraversal() {
        Table->SetIndexName("f2_idx");
        TDigest digest;
        for (Table->First(); !Table->Eof(); Table->Next()) {
            digest.Add(Fields[2]->AsString());
            digest.Add(Fields[9]->AsString());
        }
        Table->SetIndexName("");
        return digest.Value();
    }
    // Every tenth document through the primary index's FindKey: field 9 of each, checksummed.
    long LookUpByFindKey() {
        Table->SetIndexName("kulcs_idx");
        TDigest digest;
        for (int d = 0; d < Documents; d += 10)
            if (Table->FindKey({Variant(d)}))
                digest.Add(Fields[9]->AsString());
        Table->SetIndexName("");
        return digest.Value();
    }
    long LookUpByLocate() {
        TDigest digest;
        for (int d = 3; d < Documents; d += 10)
            if (Table->Locate("kulcs", Variant(d), {}))
                digest.Add(Fields[9]->AsString());
        return digest.Value();
    }
    // Writes every attachment into the table's BLOB field (plain or compressed), one post each.
    long WriteBlobs(bool compressed) {
        TMRVTable &table = AttachmentTable(compressed);
        for (int a = 0; a < AttachmentCount(); ++a) {
            const std::string bytes = BlobOf(a);
            table.Append();
            table.Fields().Fields(0)->SetAsInteger(a);
            static_cast<TBlobField *>(table.Fields().Fields(1))
                ->SetBytes(reinterpret_cast<const Byte *>(bytes.data()), bytes.size());
            table.Post();
        }
        return table.RecordCount();
    }
    long ReadBlobs(bool compressed) {
        TMRVTable &table = AttachmentTable(compressed);
        EngineRows.Rows.clear();
        for (table.First(); !table.Eof(); table.Next()) {
            const std::vector<Byte> bytes = static_cast<TBlobField *>(table.Fields().Fields(1))->GetBytes();
            EngineRows.Add(table.Fields().Fields(0)->AsInteger(), bytes.data(), bytes.size());
        }
        return EngineRows.Value();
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
    static const char *AttachmentTableName(bool compressed) { return compressed ? "attpacked" : "attplain"; }
    std::unique_ptr<TMRVTable> NewAttachmentTable(bool compressed) {
        auto table = std::make_unique<TMRVTable>();
        table->SetDatabaseName("workload");
        table->SetTableName(AttachmentTableName(compressed));
        return table;
    }
    void CreateAttachmentTables() {
        for (bool compressed : {false, true}) {
            auto table = NewAttachmentTable(compressed);
            table->AdvFieldDefs.Add("kulcs", aftInteger);
            table->AdvFieldDefs.Add("data", aftBlob, 0, false, compressed ? caZLIB : caNone,
                                    compressed ? 6 : 0);
            table->CreateTable();
        }
    }
    TMRVTable &AttachmentTable(bool compressed) {
        std::unique_ptr<TMRVTable> &table = Attachments[compressed ? 1 : 0];
        if (!table) {
            table = NewAttachmentTable(compressed);
            table->Open();
        }
        return *table;
    }

    std::filesystem::path File;
    bool MultiUser;
    std::unique_ptr<TMRVDatabase> Database;
    std::unique_ptr<TMRVTable> Table;
    std::unique_ptr<TMRVTable> Attachments[2];
    TField *Fields[FieldCount] = {};
    TField *Key = nullptr;
};

// --- SQLite -------------------------------------------------------------------------------------

class TSQLiteSide {
public:
    TSQLiteSide(const std::filesystem::path &file, bool multiUser) : File(file), MultiUser(multiUser) {}
    ~TSQLiteSide() { Close(); }
    bool Exists() const { return std::filesystem::exists(File); }
    // The page cache in bytes, as the engine's.
    long long CacheBytes = 0;

    void Create() {
        std::filesystem::remove(File);
        Open();
        std::string sql = "CREATE TABLE doc(kulcs INTEGER PRIMARY KEY";
        for (int f = 0; f < FieldCount; ++f)
            sql += ", " + FieldName(f) +
                   (f == AmountField ? " INTEGER" : " VARCHAR(" + std::to_string(FieldSize) + ")");
        Exec(sql + ")");
        for (int f = 1; f <= 3; ++f)
            Exec("CREATE INDEX " + FieldName(f) + "_idx ON doc(" + FieldName(f) + ")");
        Exec("CREATE TABLE attplain(kulcs INTEGER PRIMARY KEY, data BLOB)");
        Exec("CREATE TABLE attpacked(kulcs INTEGER PRIMARY KEY, data BLOB)");
    }
    void Open() {
        sqlite3_open(File.string().c_str(), &Db);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        Exec(MultiUser || SQLiteNormalLocking ? "PRAGMA locking_mode=NORMAL"
                                              : "PRAGMA locking_mode=EXCLUSIVE");
        if (CacheBytes > 0)
            Exec("PRAGMA cache_size=-" + std::to_string(CacheBytes / 1024));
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
            if (f == AmountField)
                sqlite3_bind_int(insert, f + 2, AmountOf(d));
            else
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
    std::string Where(const char *filter) { return std::string(" FROM doc WHERE ") + filter; }
    long FilteredCount(const char *filter) {
        sqlite3_stmt *count = Prepared("SELECT COUNT(*)" + Where(filter));
        return sqlite3_step(count) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(count, 0)) : -1;
    }
    // The keys of the filtered rows' first screen in key order, which is the engine's table order at
    // the start of the table (its first record pages hold the first keys).
    long Rows(const char *filter, int limit) {
        sqlite3_stmt *rows =
            Prepared("SELECT kulcs" + Where(filter) + " ORDER BY kulcs LIMIT " + std::to_string(limit));
        TDigest digest;
        while (sqlite3_step(rows) == SQLITE_ROW)
            digest.Add(std::to_string(sqlite3_column_int(rows, 0)));
        return digest.Value();
    }
    // Every filtered row, as the engine's AllRows.
    long AllRows(const char *filter) {
        sqlite3_stmt *rows = Prepared("SELECT kulcs" + Where(filter) + " ORDER BY kulcs");
        SQLiteRows.Rows.clear();
        while (sqlite3_step(rows) == SQLITE_ROW)
            SQLiteRows.Add(sqlite3_column_int(rows, 0));
        return SQLiteRows.Value();
    }
    long SortedTraversal() {
        sqlite3_stmt *rows = Prepared("SELECT f2, f9 FROM doc ORDER BY f2");
        TDigest digest;
        while (sqlite3_step(rows) == SQLITE_ROW)
            for (int column = 0; column < 2; ++column)
                digest.Add(reinterpret_cast<const char *>(sqlite3_column_text(rows, column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(rows, column)));
        return digest.Value();
    }
    long LookUp(int first) {
        TDigest digest;
        for (int d = first; d < Documents; d += 10) {
            sqlite3_stmt *row = Prepared("SELECT f9 FROM doc WHERE kulcs = ?");
            sqlite3_bind_int(row, 1, d);
            if (sqlite3_step(row) == SQLITE_ROW)
                digest.Add(reinterpret_cast<const char *>(sqlite3_column_text(row, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
        }
        return digest.Value();
    }
    long WriteBlobs(bool compressed) {
        const std::string table = compressed ? "attpacked" : "attplain";
        for (int a = 0; a < AttachmentCount(); ++a) {
            const std::string bytes = compressed ? Deflated(BlobOf(a)) : BlobOf(a);
            sqlite3_stmt *insert = Prepared("INSERT INTO " + table + " VALUES (?, ?)");
            sqlite3_bind_int(insert, 1, a);
            sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite BLOB insert");
        }
        sqlite3_stmt *count = Prepared("SELECT COUNT(*) FROM " + table);
        return sqlite3_step(count) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(count, 0)) : -1;
    }
    long ReadBlobs(bool compressed) {
        sqlite3_stmt *rows = Prepared(std::string("SELECT kulcs, data FROM ") +
                                      (compressed ? "attpacked" : "attplain") + " ORDER BY kulcs");
        SQLiteRows.Rows.clear();
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const long key = sqlite3_column_int(rows, 0);
            const auto *stored = static_cast<const char *>(sqlite3_column_blob(rows, 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows, 1));
            if (!compressed) {
                SQLiteRows.Add(key, stored, size);
                continue;
            }
            const std::string bytes = Inflated(stored, size);
            SQLiteRows.Add(key, bytes.data(), bytes.size());
        }
        return SQLiteRows.Value();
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
    bool MultiUser;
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

using TTimes = std::map<std::string, std::pair<double, double>>;
// The phases whose results differed between the sides in any round.
std::set<std::string> Differing;

// Runs phases on one pair of sides: each phase runs on both, in the round's order, and both
// results must agree.
class TPhaseRunner {
public:
    TPhaseRunner(TEngineSide &engine, TSQLiteSide &sqlite, bool engineFirst, TTimes &times,
                 std::vector<std::string> &order)
        : Engine(engine), SQLite(sqlite), EngineFirst(engineFirst), Times(times), Order(order) {}

    void operator()(const std::string &name, const std::function<long(TEngineSide &)> &onEngine,
                    const std::function<long(TSQLiteSide &)> &onSQLite) {
        long engineResult = 0, sqliteResult = 0;
        auto runEngine = [&] {
            Times[name].first =
                Seconds<TEngineSide>(Engine, [&](TEngineSide &e) { engineResult = onEngine(e); });
        };
        auto runSQLite = [&] {
            Times[name].second =
                Seconds<TSQLiteSide>(SQLite, [&](TSQLiteSide &s) { sqliteResult = onSQLite(s); });
        };
        if (EngineFirst) {
            runEngine();
            runSQLite();
        } else {
            runSQLite();
            runEngine();
        }
        // A phase whose results differ is marked in the output and the run goes on with the others.
        if (engineResult != sqliteResult) {
            Differing.insert(name);
            if (!EngineRows.Rows.empty() || !SQLiteRows.Rows.empty())
                std::fprintf(stderr, "%s: %s\n", name.c_str(),
                             RowSetDifference(EngineRows, SQLiteRows).c_str());
        }
        EngineRows.Rows.clear();
        SQLiteRows.Rows.clear();
        if (std::find(Order.begin(), Order.end(), name) == Order.end())
            Order.push_back(name);
        // A phase run again in the round keeps its best time per side.
        TBest &best = Best[name];
        auto &[engineTime, sqliteTime] = Times[name];
        best.Engine = engineTime = std::min(engineTime, best.Engine);
        best.SQLite = sqliteTime = std::min(sqliteTime, best.SQLite);
    }

private:
    TEngineSide &Engine;
    TSQLiteSide &SQLite;
    bool EngineFirst;
    TTimes &Times;
    std::vector<std::string> &Order;
    struct TBest {
        double Engine = 1e30, SQLite = 1e30;
    };
    std::map<std::string, TBest> Best;
};

// The two insert phases: the first half one post each, the second half in one transaction.
void InsertPhases(TPhaseRunner &phase, const std::string &prefix) {
    const int half = Documents / 2;
    phase(
        prefix + "insert, one post each",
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
        prefix + "insert, one transaction",
        [&](TEngineSide &e) {
            e.InsertInOneTransaction(half, Documents);
            return e.Count();
        },
        [&](TSQLiteSide &s) {
            s.InsertInOneTransaction(half, Documents);
            return s.Count();
        });
}

void UpdateAndDeletePhases(TPhaseRunner &phase, const std::string &prefix) {
    phase(
        prefix + "update one field (every 10th)",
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
        prefix + "delete (every 10th)",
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
}

void ReadPhases(TPhaseRunner &phase) {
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
            const long n = e.FilterCountAndScreen(UnindexedFilter, screen);
            return n * 1000 + screen;
        },
        [&](TSQLiteSide &s) {
            long screen = 0;
            const long n = s.FilterCountAndScreen(UnindexedFilter, screen);
            return n * 1000 + screen;
        });
    phase(
        "unindexed filter (5 %): all rows",
        [&](TEngineSide &e) { return e.UnderFilter(UnindexedFilter, [&] { return e.AllRows(); }); },
        [&](TSQLiteSide &s) { return s.AllRows(UnindexedFilter); });
    phase(
        "indexed filter (5 %): first screen",
        [&](TEngineSide &e) { return e.UnderFilter(IndexedFilter, [&] { return e.Screen(); }); },
        [&](TSQLiteSide &s) { return s.Rows(IndexedFilter, ScreenRows); });
    phase(
        "indexed filter (5 %): all rows",
        [&](TEngineSide &e) { return e.UnderFilter(IndexedFilter, [&] { return e.AllRows(); }); },
        [&](TSQLiteSide &s) { return s.AllRows(IndexedFilter); });
    phase(
        "indexed filter (5 %): count",
        [&](TEngineSide &e) { return e.UnderFilter(IndexedFilter, [&] { return e.FilteredCount(); }); },
        [&](TSQLiteSide &s) { return s.FilteredCount(IndexedFilter); });
    for (const auto &[label, filter] :
         {std::pair{"month's unprinted", MonthFilter}, std::pair{"half year above amount", AmountFilter}}) {
        const std::string name = std::string("window filter, ") + label;
        phase(
            name + ": first screen",
            [&](TEngineSide &e) { return e.UnderFilter(filter, [&] { return e.Screen(); }); },
            [&](TSQLiteSide &s) { return s.Rows(filter, ScreenRows); });
        phase(
            name + ": count",
            [&](TEngineSide &e) { return e.UnderFilter(filter, [&] { return e.FilteredCount(); }); },
            [&](TSQLiteSide &s) { return s.FilteredCount(filter); });
        phase(
            name + ": all rows",
            [&](TEngineSide &e) { return e.UnderFilter(filter, [&] { return e.AllRows(); }); },
            [&](TSQLiteSide &s) { return s.AllRows(filter); });
    }
    phase(
        "sorted traversal (index on f2)", [&](TEngineSide &e) { return e.SortedTraversal(); },
        [&](TSQLiteSide &s) { return s.SortedTraversal(); });
    phase(
        "point look-ups, FindKey (every 10th)", [&](TEngineSide &e) { return e.LookUpByFindKey(); },
        [&](TSQLiteSide &s) { return s.LookUp(0); });
    phase(
        "point look-ups, Locate (every 10th)", [&](TEngineSide &e) { return e.LookUpByLocate(); },
        [&](TSQLiteSide &s) { return s.LookUp(3); });
}

void BlobPhases(TPhaseRunner &phase) {
    for (bool compressed : {false, true}) {
        const std::string kind = compressed ? ", compressed" : "";
        phase(
            "BLOB write (32 kB, 1 per 100 documents)" + kind,
            [&](TEngineSide &e) { return e.WriteBlobs(compressed); },
            [&](TSQLiteSide &s) { return s.WriteBlobs(compressed); });
        phase(
            "BLOB read" + kind, [&](TEngineSide &e) { return e.ReadBlobs(compressed); },
            [&](TSQLiteSide &s) { return s.ReadBlobs(compressed); });
    }
}

// --- peak memory --------------------------------------------------------------------------------

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 when missing.
long long StatusKB(const char *field) {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    long long value = -1;
    char line[256];
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atoll(line + length + 1);
            break;
        }
    std::fclose(status);
    return value;
}

struct TPeak {
    long long GrowthKB = -1; // peak resident set during the load less the resident set before it
    long Rows = -1;          // the rows the side counts afterwards
};

// In a process of its own: a fresh table on one side, then every document in one transaction.
int RunPeak(const std::filesystem::path &dir, const std::string &side) {
    std::unique_ptr<TEngineSide> engine;
    std::unique_ptr<TSQLiteSide> sqlite;
    if (side == "engine") {
        engine = std::make_unique<TEngineSide>(dir / "peak.mrv", false);
        engine->Create();
    } else {
        sqlite = std::make_unique<TSQLiteSide>(dir / "peak.sqlite", false);
        sqlite->CacheBytes = EngineCacheBytes;
        sqlite->Create();
    }
    // The peak so far becomes the resident set now, so the growth is the load's own.
    if (FILE *reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);
        std::fclose(reset);
    }
    TPeak peak;
    const long long before = StatusKB("VmRSS");
    if (engine) {
        engine->InsertInOneTransaction(0, Documents);
        peak.Rows = engine->Count();
    } else {
        sqlite->InsertInOneTransaction(0, Documents);
        peak.Rows = sqlite->Count();
    }
    peak.GrowthKB = StatusKB("VmHWM") - before;
    std::printf("%lld %ld\n", peak.GrowthKB, peak.Rows);
    return 0;
}

// Runs RunPeak in a new process of this program, so that no heap of an earlier phase serves the load.
TPeak PeakOfLoad(const std::string &side) {
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                                std::to_string(Documents) + " peak " + side;
    FILE *child = popen(command.c_str(), "r");
    if (!child)
        throw std::runtime_error("cannot run " + command);
    TPeak peak;
    if (std::fscanf(child, "%lld %ld", &peak.GrowthKB, &peak.Rows) != 2)
        peak.GrowthKB = -1;
    if (pclose(child) != 0 || peak.GrowthKB < 0)
        throw std::runtime_error("peak memory not measured on " + side);
    return peak;
}

// Every document in one transaction into a fresh table, on each side alone.
std::pair<TPeak, TPeak> PeakOfOneTransaction() {
    const TPeak onEngine = PeakOfLoad("engine");
    const TPeak onSQLite = PeakOfLoad("sqlite");
    Check(onEngine.Rows == Documents && onSQLite.Rows == Documents, "rows after the one-transaction load");
    return {onEngine, onSQLite};
}

bool RunSingleUser = true, RunMultiUser = true;

// One round of every phase on fresh files: the single-user run, then the multi-user one.
TTimes RunRound(const std::filesystem::path &dir, bool engineFirst, std::vector<std::string> &order,
                std::uintmax_t &engineBytes, std::uintmax_t &sqliteBytes) {
    TTimes times;
    if (RunSingleUser) {
        TEngineSide engine(dir / "workload.mrv", false);
        TSQLiteSide sqlite(dir / "workload.sqlite", false);
        sqlite.CacheBytes = EngineCacheBytes;
        TPhaseRunner phase(engine, sqlite, engineFirst, times, order);
        InsertPhases(phase, "");
        for (int repeat = 0; repeat < ReadRepeats; ++repeat)
            ReadPhases(phase);
        BlobPhases(phase);
        UpdateAndDeletePhases(phase, "");
        engine.Close();
        sqlite.Close();
        engineBytes = std::filesystem::file_size(dir / "workload.mrv");
        sqliteBytes = std::filesystem::file_size(dir / "workload.sqlite");
    }
    if (!RunMultiUser)
        return times;
    TEngineSide engine(dir / "shared.mrv", true);
    TSQLiteSide sqlite(dir / "shared.sqlite", true);
    sqlite.CacheBytes = EngineCacheBytes;
    TPhaseRunner phase(engine, sqlite, engineFirst, times, order);
    InsertPhases(phase, "multi-user: ");
    UpdateAndDeletePhases(phase, "multi-user: ");
    if (!RunSingleUser) {
        engine.Close();
        sqlite.Close();
        engineBytes = std::filesystem::file_size(dir / "shared.mrv");
        sqliteBytes = std::filesystem::file_size(dir / "shared.sqlite");
    }
    return times;
}

// A read of the read phases on the engine's side, by name, for a profile of that read alone:
// <screen|count|rows>-<unindexed|indexed|month|amount>, sorted, findkey or locate, or several of them
// joined by '+'; false for another name.
bool ProbeRead(TEngineSide &side, const std::string &kind) {
    // Reads joined by '+' run one after the other, so that each finds the cache as the others left it.
    if (const auto plus = kind.find('+'); plus != std::string::npos)
        return ProbeRead(side, kind.substr(0, plus)) && ProbeRead(side, kind.substr(plus + 1));
    const std::map<std::string, const char *> filters = {{"unindexed", UnindexedFilter},
                                                         {"indexed", IndexedFilter},
                                                         {"month", MonthFilter},
                                                         {"amount", AmountFilter}};
    const auto dash = kind.find('-');
    const auto filter = dash == std::string::npos ? filters.end() : filters.find(kind.substr(dash + 1));
    const std::string read = kind.substr(0, dash);
    if (filter != filters.end() && read == "screen")
        side.UnderFilter(filter->second, [&] { return side.Screen(); });
    else if (filter != filters.end() && read == "count")
        side.UnderFilter(filter->second, [&] { return side.FilteredCount(); });
    else if (filter != filters.end() && read == "rows")
        side.UnderFilter(filter->second, [&] { return side.AllRows(); });
    else if (kind == "findkey")
        side.LookUpByFindKey();
    else if (kind == "locate")
        side.LookUpByLocate();
    else if (kind == "sorted")
        side.SortedTraversal();
    else
        return false;
    return true;
}
bool ProbeRead(TSQLiteSide &, const std::string &) {
    return false;
}

// The table as the insert phases leave it: half one post each, half in one transaction.
template <class TSide> void Build(TSide &side) {
    side.Create();
    side.InsertEach(0, Documents / 2);
    side.InsertInOneTransaction(Documents / 2, Documents);
}

// A kept table of the documents' count in dir, one file per side.
std::filesystem::path KeptFile(const std::filesystem::path &dir, const char *extension) {
    std::filesystem::create_directories(dir);
    return dir / ("kept" + std::to_string(Documents) + extension);
}

// Opens a kept table, or builds it when the file is missing or holds another count (a build cut
// short is built again).
template <class TSide> void OpenOrBuild(TSide &side) {
    if (side.Exists()) {
        side.Open();
        if (side.Count() == Documents)
            return;
        side.Close();
    }
    Build(side);
}

bool ProbeReadName(const std::string &kind) {
    return kind == "findkey" || kind == "locate" || kind == "sorted" || kind.find('-') != std::string::npos ||
           kind.find('+') != std::string::npos;
}

// Builds the table on one side (half one post each, half in one transaction), then runs the
// operations between two getppid() calls that mark them for a system-call trace (or a read of
// ProbeRead as often, for a profile).
template <class TSide> void Probe(TSide &side, const std::string &kind, int operations, bool kept) {
    if (kind == "insert-batch") {
        // As in the workload's second round: the heap holds the memory of a database closed before.
        side.Create();
        side.InsertInOneTransaction(0, Documents + operations);
        side.Close();
    }
    if (kept)
        OpenOrBuild(side);
    else
        Build(side);
    getppid();
    if (kind == "insert-batch") {
        side.InsertInOneTransaction(Documents, Documents + operations);
        operations = 0;
    }
    for (int i = 0; i < operations; ++i) {
        if (ProbeRead(side, kind))
            continue;
        const int d = i * 10 % Documents + i * 10 / Documents;
        if (kind == "insert")
            side.Insert(Documents + i);
        else if (kind == "update")
            side.UpdateOneField(d);
        else if (kind == "delete")
            side.Delete(d);
        else
            throw std::runtime_error("unknown operation " + kind);
    }
    getppid();
    side.Close();
}

int RunProbe(const std::filesystem::path &dir, int argc, char **argv) {
    if (argc < 7) {
        std::fprintf(
            stderr,
            "probe <engine|sqlite> <single|multi> <insert|insert-batch|update|delete|read> <operations> "
            "[kept directory]\n");
        return 2;
    }
    const std::string side = argv[3], kind = argv[5];
    const bool multiUser = std::string(argv[4]) == "multi";
    const int operations = std::stoi(argv[6]);
    // A kept table serves reads only: a write would change it for the next run.
    const bool kept = argc > 7;
    if (kept && !ProbeReadName(kind))
        throw std::runtime_error("a kept table serves reads only");
    const std::filesystem::path where = kept ? KeptFile(argv[7], side == "engine" ? ".mrv" : ".sqlite")
                                             : dir / (side == "engine" ? "probe.mrv" : "probe.sqlite");
    if (side == "engine") {
        TEngineSide engine(where, multiUser);
        Probe(engine, kind, operations, kept);
    } else {
        TSQLiteSide sqlite(where, multiUser);
        sqlite.CacheBytes = EngineCacheBytes;
        Probe(sqlite, kind, operations, kept);
    }
    return 0;
}

// Keeps each phase's best time of each side.
void KeepBest(std::map<std::string, TPhaseTimes> &best, const TTimes &times) {
    for (const auto &[name, t] : times) {
        best[name].Engine = std::min(best[name].Engine, t.first);
        best[name].SQLite = std::min(best[name].SQLite, t.second);
    }
}

void PrintPhase(const std::string &name, const TPhaseTimes &t) {
    std::printf("%-54s %8.1f ms %8.1f ms  ratio %5.2f%s\n", name.c_str(), t.Engine * 1e3, t.SQLite * 1e3,
                t.Engine / t.SQLite, Differing.count(name) ? "  RESULTS DIFFER" : "");
}

void PrintFileSizes(std::uintmax_t engineBytes, std::uintmax_t sqliteBytes) {
    std::printf("%-54s %8ju kB %8ju kB  ratio %5.2f\n", "file size", engineBytes / 1024, sqliteBytes / 1024,
                double(engineBytes) / double(sqliteBytes));
}

// The single-user read phases alone, on a table of each side kept in a directory of its own: built
// there by the insert phases' work the first time, opened as it is afterwards.
int RunKeptReads(const std::filesystem::path &keptDir, int rounds) {
    std::map<std::string, TPhaseTimes> best;
    std::vector<std::string> order;
    {
        TEngineSide engine(KeptFile(keptDir, ".mrv"), false);
        TSQLiteSide sqlite(KeptFile(keptDir, ".sqlite"), false);
        sqlite.CacheBytes = EngineCacheBytes;
        OpenOrBuild(engine);
        OpenOrBuild(sqlite);
        Check(engine.Count() == Documents && sqlite.Count() == Documents, "rows of the kept tables");
        for (int round = 0; round < rounds; ++round) {
            TTimes times;
            TPhaseRunner phase(engine, sqlite, round % 2 == 0, times, order);
            ReadPhases(phase);
            KeepBest(best, times);
        }
    }
    std::printf("%d documents (kept tables), best of %d rounds of the read phases; engine / SQLite "
                "(%s locking; page caches of %lld kB each)\n",
                Documents, rounds, SQLiteNormalLocking ? "normal" : "exclusive", EngineCacheBytes / 1024);
    for (const std::string &name : order) {
        PrintPhase(name, best[name]);
    }
    PrintFileSizes(std::filesystem::file_size(KeptFile(keptDir, ".mrv")),
                   std::filesystem::file_size(KeptFile(keptDir, ".sqlite")));
    return Differing.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Both sides share the process's heap. With the C library's moving thresholds, how often it gives
    // memory back and maps blocks of their own depends on what the other side allocated before, which
    // moved SQLite's times by up to 50 % between builds of the engine. Fixed thresholds, the same for
    // both sides, take that out of the comparison.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (argc > 1)
        Documents = std::max(20, std::stoi(argv[1]));
    const bool probe = argc > 2 && std::string(argv[2]) == "probe";
    const bool peakOnly = argc > 3 && std::string(argv[2]) == "peak";
    int rounds = 2;
    std::vector<std::string> numbers;
    std::filesystem::path keptDir;
    for (int a = 2; a < argc && !probe && !peakOnly; ++a) {
        const std::string word = argv[a];
        if (word.rfind("kept=", 0) == 0)
            keptDir = word.substr(5);
        else if (word == "single")
            RunMultiUser = false;
        else if (word == "multi")
            RunSingleUser = false;
        else if (word == "sqlite-normal")
            SQLiteNormalLocking = true;
        else
            numbers.push_back(word);
    }
    if (!numbers.empty())
        rounds = std::max(1, std::stoi(numbers[0]));
    if (numbers.size() > 1)
        ReadRepeats = std::max(1, std::stoi(numbers[1]));
    const auto dir =
        std::filesystem::temp_directory_path() / ("mrv_bench_workload_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (probe || peakOnly || !keptDir.empty()) {
        int result = 2;
        try {
            {
                TEngineSide sizing(dir / "sizing.mrv", false);
                sizing.Create();
                EngineCacheBytes = sizing.CacheBytes();
            }
            if (!keptDir.empty())
                result = RunKeptReads(keptDir, rounds);
            else
                result = probe ? RunProbe(dir, argc, argv) : RunPeak(dir, argv[3]);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        std::filesystem::remove_all(dir);
        return result;
    }
    std::map<std::string, TPhaseTimes> best;
    std::vector<std::string> order;
    std::uintmax_t engineBytes = 0, sqliteBytes = 0;
    std::pair<TPeak, TPeak> peak;
    try {
        {
            TEngineSide probe(dir / "probe.mrv", false);
            probe.Create();
            EngineCacheBytes = probe.CacheBytes();
        }
        for (int round = 0; round < rounds; ++round)
            KeepBest(best, RunRound(dir, round % 2 == 0, order, engineBytes, sqliteBytes));
        if (RunSingleUser)
            peak = PeakOfOneTransaction();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf("%d documents, best of %d rounds; engine / SQLite (single user: %s locking, "
                "synchronous=OFF, journal in memory; page caches of %lld kB each)\n",
                Documents, rounds, SQLiteNormalLocking ? "normal" : "exclusive", EngineCacheBytes / 1024);
    for (const std::string &name : order) {
        PrintPhase(name, best[name]);
        if (name == "insert, one transaction" && peak.first.GrowthKB >= 0)
            std::printf("%-54s %+8lld MB %+8lld MB  ratio %5.2f\n",
                        "  peak memory, all documents in one transaction", peak.first.GrowthKB / 1024,
                        peak.second.GrowthKB / 1024,
                        double(peak.first.GrowthKB) / double(std::max(1LL, peak.second.GrowthKB)));
    }
    PrintFileSizes(engineBytes, sqliteBytes);
    std::filesystem::remove_all(dir);
    return Differing.empty() ? 0 : 1;
}
