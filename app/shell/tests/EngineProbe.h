// Test helpers on the engine's components, kept in a source of their own that includes no
// window-layer header (some enumerator names of the two are the same).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TMRVDatabase;
class TMRVTable;

// A database file with one table of text fields, created when missing and opened.
class TProbeTable {
public:
    TProbeTable(const AnsiString &fileName, const AnsiString &tableName,
                const std::vector<std::pair<AnsiString, Integer>> &fields);
    ~TProbeTable();
    TProbeTable(const TProbeTable &) = delete;
    TProbeTable &operator=(const TProbeTable &) = delete;

    TMRVTable *Table() const;
    TDataSet *DataSet() const;
    void AppendRow(const std::vector<AnsiString> &values);

private:
    std::unique_ptr<TMRVDatabase> FDatabase;
    std::unique_ptr<TMRVTable> FTable;
};

// What a table in a database file holds, read through fresh components without stored definitions.
std::vector<std::pair<AnsiString, Integer>> StoredFields(const AnsiString &fileName,
                                                         const AnsiString &tableName);
std::vector<AnsiString> StoredIndexNames(const AnsiString &fileName, const AnsiString &tableName);
Integer StoredRecordCount(const AnsiString &fileName, const AnsiString &tableName);
