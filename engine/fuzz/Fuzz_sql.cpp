// Fuzz target over whole SQL statements: the input is run as a script through the script processor
// over a small fixture database, made afresh for every input so that no input sees what an earlier
// one changed. An engine error is an answer like any other.
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Classes.h"
#include "Fuzztargets.h"
#include "Mrvmain.h"
#include "Mrvsqlprocessor.h"

namespace {

// Three small tables with nulls and repeated keys, and one with an index and a BLOB column; the seeds
// are written over these names.
const char *const FixtureScript =
    "CREATE TABLE emp (id INTEGER, name VARCHAR(10), dept INTEGER, sal INTEGER);"
    "INSERT INTO emp VALUES (1, 'ann', 10, 300), (2, 'bob', 20, 200), (3, 'cid', 20, 200),"
    "  (4, 'dan', NULL, 100), (5, 'eve', 30, NULL), (6, 'fay', 10, 250);"
    "CREATE TABLE depts (dept INTEGER, dname VARCHAR(10));"
    "INSERT INTO depts VALUES (10, 'sales'), (20, 'dev'), (20, 'ops'), (40, 'hr'), (NULL, 'none');"
    "CREATE TABLE nums (n INTEGER);"
    "INSERT INTO nums VALUES (1), (2), (2), (3), (NULL);"
    "CREATE TABLE docs (id INTEGER, title VARCHAR(20), body BLOB);"
    "CREATE INDEX docs_id ON docs (id);"
    "INSERT INTO docs VALUES (1, 'first', 'a short body'), (2, 'second', NULL), (3, NULL, 'x')";

const char *const DatabaseName = "fuzzsql";

// The fixture file, built once per process; each input runs on a copy of it.
const std::filesystem::path &FixtureFile() {
    static const std::filesystem::path file = [] {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("mrvfuzzsql-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::path path = dir / "fixture.mrv";
        std::filesystem::remove(path);
        TMRVDatabase database;
        database.SetDatabaseName("fuzzsqlfixture");
        database.SetDatabaseFileName(path.string());
        database.CreateDatabase();
        database.Open();
        TMRVTable owner;
        owner.SetDatabaseName("fuzzsqlfixture");
        TMRVLocalSQLProcessor processor(&owner);
        processor.PrepareStatement(FixtureScript);
        processor.ExecuteQuery();
        return path;
    }();
    return file;
}

// In-memory tables belong to the process, not to the file: an input's are dropped after it.
void DropMemoryTables() {
    TStringList names;
    Session->GetTableNames("MEMORY", names);
    for (Integer i = 0; i < names.Count(); ++i) {
        TMRVTable table;
        table.SetInMemory(true);
        table.SetTableName(names[i]);
        table.DeleteTable();
    }
}

} // namespace

int MRVFuzzSQL(const std::uint8_t *data, std::size_t size) {
    MRVComponentsStartup();
    const std::filesystem::path &fixture = FixtureFile();
    const std::filesystem::path copy = fixture.parent_path() / "input.mrv";
    std::filesystem::copy_file(fixture, copy, std::filesystem::copy_options::overwrite_existing);
    {
        TMRVDatabase database;
        database.SetDatabaseName(DatabaseName);
        database.SetDatabaseFileName(copy.string());
        database.Open();
        TMRVTable owner;
        owner.SetDatabaseName(DatabaseName);
        TMRVLocalSQLProcessor processor(&owner);
        try {
            processor.PrepareStatement(AnsiString(reinterpret_cast<const char *>(data), size));
            processor.OpenQuery();
        } catch (const std::exception &) {
            // Refused with an error: the expected answer for most inputs.
        }
    }
    try {
        Session->DropConnections();
        DropMemoryTables();
    } catch (const std::exception &) {
    }
    std::filesystem::remove(copy);
    return 0;
}
