// Fuzz target: a damaged database file repaired through the database component, then every table
// of the repaired file read with its BLOBs.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Classes.h"
#include "Fuzztargets.h"
#include "Mrvmain.h"

namespace {
// Rows read per table: enough for every page of a small file, bounded for a looping chain.
constexpr int MaxRows = 2000;

void ReadEveryTable(TMRVDatabase &database) {
    TStringList names;
    database.GetTablesList(names);
    for (Integer i = 0; i < names.Count(); ++i) {
        try {
            TMRVTable table;
            table.SetDatabaseName(database.DatabaseName());
            table.SetTableName(names.Strings(i));
            table.Open();
            int row = 0;
            for (table.First(); !table.Eof() && row < MaxRows; table.Next(), ++row)
                for (Integer f = 0; f < table.FieldCount(); ++f)
                    (void)table.Fields()[f]->AsString();
            table.Close();
        } catch (const std::exception &) {
            // One table that cannot be read: the others still are.
        }
    }
}
} // namespace

int MRVFuzzRepair(const std::uint8_t *data, std::size_t size) {
    MRVComponentsStartup();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mrvfuzz-repair-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "fuzz.mrv").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        TMRVDatabase database;
        database.SetDatabaseName("fuzz_repair_db");
        database.SetDatabaseFileName(file.c_str());
        database.SilentMode = true;
        database.OnNeedRepair = [](TObject *, bool &doRepair) { doRepair = false; };
        database.RepairDatabase();
        database.Open();
        ReadEveryTable(database);
        database.Close();
    } catch (const std::exception &) {
        // Refused with an error: the expected answer for many inputs.
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
