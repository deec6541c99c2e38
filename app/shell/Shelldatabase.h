// The launcher's database side on the engine's components: the configuration database and table,
// the private look-up of a linked supplementary sheet, and the index operations of grid sorting.
// This header and its source include no window-layer header: a few enumerator names of the engine
// and of the window layer are the same, so the two never meet in one translation unit.
#pragma once

#include <memory>

#include "Rtltypes.h"
#include "Validator.h"

class TDataSet;
class TMRVDatabase;
class TMRVTable;

// DBConfig ("DBConfig", not exclusive, 500 connections, multi-user off, session "Default") and
// Table1 (table "config" with its 36 fields stored with the component).
class TShellDatabase {
public:
    TShellDatabase();
    ~TShellDatabase();
    TShellDatabase(const TShellDatabase &) = delete;
    TShellDatabase &operator=(const TShellDatabase &) = delete;

    TMRVDatabase *Database() const;
    TMRVTable *Table() const;
    TDataSet *TableDataSet() const;
    // Creates the database file and the table when missing and opens both; a file of the same name
    // in another letter case is used. Engine errors propagate.
    void Open(const AnsiString &fileName);
    void Close();

private:
    std::unique_ptr<TMRVDatabase> FDatabase;
    std::unique_ptr<TMRVTable> FTable; // declared after the database: freed before it
};

// Looks up the first sheet whose bsorszam equals the text, through database and table components of
// its own (no window's filter applies, and no window's table moves or closes).
TSheetLookupResult LookUpSheet(const AnsiString &fileName, const AnsiString &tableName,
                               const AnsiString &bsorszam);

// A table component seen as a dataset.
TDataSet *AsDataSet(TMRVTable *table);

// The index side of grid sorting on a table component.
class TTableSortAccess {
public:
    explicit TTableSortAccess(TMRVTable &table) : FTable(table) {}
    AnsiString IndexName() const;
    bool HasIndex(const AnsiString &name) const;
    // One field, case-insensitive, descending when asked; kept in the table file.
    void AddSortIndex(const AnsiString &name, const AnsiString &fieldName, bool descending);
    void SetIndexName(const AnsiString &name);

private:
    TMRVTable &FTable;
};
