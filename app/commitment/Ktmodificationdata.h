// The database side of the KT-02 and KT-03 windows: their field lists and the database and table
// components each window owns. No window-layer header comes in here: a few enumerator names of the
// engine and of the window layer are the same, so the two never meet in one translation unit.
#pragma once

#include <memory>
#include <vector>

#include "Organisationlists.h"
#include "Rtltypes.h"

class TFieldDefs;
class TMRVDatabase;
class TMRVTable;

// "kiadasimodositas": the 84 text fields of a KT-02 document.
void AddKT02FieldDefs(TFieldDefs &defs);
// "kothivmodositas": the 69 text fields of a KT-03 document.
void AddKT03FieldDefs(TFieldDefs &defs);

// Database1 .. DatabaseN with Table1 .. TableN of one window (not exclusive, 500 connections,
// multi-user off, session "Default"; field lists stored with the tables). Tables die first.
class TKtComponents {
public:
    // One database and one table per field list, the table's field list stored with it.
    explicit TKtComponents(const std::vector<void (*)(TFieldDefs &)> &fieldLists);
    ~TKtComponents();
    TKtComponents(const TKtComponents &) = delete;
    TKtComponents &operator=(const TKtComponents &) = delete;

    TMRVDatabase *Database(int number) const { return FDatabases.at(number - 1).get(); }
    TMRVTable *Table(int number) const { return FTables.at(number - 1).get(); }

private:
    std::vector<std::unique_ptr<TMRVDatabase>> FDatabases;
    std::vector<std::unique_ptr<TMRVTable>> FTables; // declared after: freed first
};
