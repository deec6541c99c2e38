// The database side of the foreign-currency order window: its five database and table components
// (orders, payers, beneficiaries, clerks, banks), their field lists and opening them with creation of
// what is missing. No window-layer header comes in here: a few enumerator names of the engine and of
// the window layer are the same, so the two never meet in one translation unit.
#pragma once

#include <memory>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TFieldDefs;
class TMRVDatabase;
class TMRVTable;

// One of the window's five lists: its file, logical database name and table name.
struct TForeignFile {
    const char *FileName;
    const char *DatabaseName;
    const char *TableName;
};
enum TForeignList : int { flOrders, flPayers, flBeneficiaries, flClerks, flBanks, flCount };
const TForeignFile &ForeignFile(TForeignList list);
// The field list of a table, all fixed-size text, in creation order.
void AddForeignFieldDefs(TForeignList list, TFieldDefs &defs);

// The components of the window, created with the engine's defaults (single-user, 500 connections,
// session "Default", not exclusive). Tables are freed before their databases.
class TForeignComponents {
public:
    TForeignComponents();
    ~TForeignComponents();
    TForeignComponents(const TForeignComponents &) = delete;
    TForeignComponents &operator=(const TForeignComponents &) = delete;

    TMRVDatabase *Database(TForeignList list) const { return FDatabases[list].get(); }
    TMRVTable *Table(TForeignList list) const { return FTables[list].get(); }
    TDataSet *DataSet(TForeignList list) const;

    // Creates a missing file or table, then opens database and table.
    void Open(TForeignList list);
    void Close(TForeignList list);

private:
    std::vector<std::unique_ptr<TMRVDatabase>> FDatabases;
    std::vector<std::unique_ptr<TMRVTable>> FTables; // declared after: freed first
};
