// Fuzz target: a damaged database file, opened read-only, every table read with its BLOBs.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "Disktablescursor.h"
#include "Fuzztargets.h"
#include "Mrvbtree_recordindex.h"

namespace {
// Rows read per table: enough to reach every page of a small file, bounded for a looping chain.
constexpr int MaxRows = 2000;

void ReadTable(TDiskTestSession &session, const AnsiString &name) {
    TDiskTestCursor cursor(&session, name);
    cursor.Open();
    cursor.First();
    for (int row = 0; row < MaxRows && cursor.Next(); ++row)
        for (Integer i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
            const TMRVFieldDef *field = cursor.TableFieldDefs.GetFieldDef(i);
            if (IsBLOBFieldType(field->BaseFieldType))
                cursor.ReadBlob(field->Name);
            else if (IsStringFieldType(field->BaseFieldType))
                cursor.GetText(field->Name);
        }
}
} // namespace

int MRVFuzzDatabaseFile(const std::uint8_t *data, std::size_t size) {
    InstallMRVBTreeRecordIndexFactory();
    const std::string path = "/tmp/mrvfuzz-" + std::to_string(getpid()) + ".mrv";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        TMRVDiskDatabaseData database;
        database.DatabaseName = path;
        database.ReadOnly = true;
        TDiskTestSession session(&database);
        session.SetConnected(true);
        TStringList tables;
        session.GetTablesList(tables);
        for (Integer i = 0; i < tables.Count(); ++i) {
            try {
                ReadTable(session, tables[i]);
            } catch (const std::exception &) {
                // One damaged table: the others are still read.
            }
        }
    } catch (const std::exception &) {
        // Refused with an error: the expected answer for most inputs.
    }
    std::remove(path.c_str());
    return 0;
}
