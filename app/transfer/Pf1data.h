// The database side of the transfer-order windows: the database and table components each window
// owns, their field lists, opening with creation of what is missing, and the copy of version-1.0
// templates. No window-layer header comes in here: a few enumerator names of the engine and of the
// window layer are the same, so the two never meet in one translation unit.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Rtltypes.h"

class TDataSet;
class TFieldDefs;
class TMRVDatabase;
class TMRVTable;

// Field lists of the tables (fixed-size text but for the integer id that nothing writes).
void AddOrderFieldDefs(TFieldDefs &defs, bool oldData);
void AddTemplateFieldDefs(TFieldDefs &defs, bool oldData);
void AddPayerFieldDefs(TFieldDefs &defs);
void AddBeneficiaryFieldDefs(TFieldDefs &defs);

// The components of one transfer-order window: orders, templates, payers, beneficiaries and the
// bank list that nothing opens. Tables are freed before their databases.
class TPf1Components {
public:
    explicit TPf1Components(bool oldData);
    ~TPf1Components();
    TPf1Components(const TPf1Components &) = delete;
    TPf1Components &operator=(const TPf1Components &) = delete;

    TMRVDatabase *OrdersDatabase;
    TMRVDatabase *TemplatesDatabase;
    TMRVDatabase *PayersDatabase;
    TMRVDatabase *BeneficiariesDatabase;
    TMRVDatabase *Database5;
    TMRVTable *PF1Table;
    TMRVTable *Table2;
    TMRVTable *Table3;
    TMRVTable *Table4;
    TMRVTable *Table5;

private:
    std::vector<std::unique_ptr<TMRVDatabase>> FDatabases;
    std::vector<std::unique_ptr<TMRVTable>> FTables; // declared after: freed first
};

// A table component seen as the dataset the windows work on.
TDataSet *TableDataSet(TMRVTable *table);

// Sets the database and table names, creates a missing file (a file of the same name in another
// letter case is used instead) and a missing table from fieldDefs, then opens both. Answers whether
// the file had to be created.
bool OpenOrCreateTable(TMRVDatabase &database, TMRVTable &table, const AnsiString &databaseName,
                       const AnsiString &fileName, const AnsiString &tableName,
                       const std::function<void(TFieldDefs &)> &fieldDefs);
void CloseTable(TMRVTable &table, TMRVDatabase &database);

// Appends every template of the version-1.0 file (table "sablon") to target, first to last, with
// the fields both schemas share. Works through components of its own, so the version-1.0 window is
// never touched. Nothing happens when the file or its table is missing.
void CopyVersion1Templates(const AnsiString &fileName, TDataSet &target);
