// The transfer-order windows' database components, field lists and the version-1.0 template copy.
#include "Pf1data.h"

#include <atomic>
#include <unistd.h>

#include "Fielddefs.h"
#include "Fields.h"
#include "Mrvmain.h"
#include "Numtext.h"
#include "Shellfiles.h"

namespace {

// The order of the list is the order in which the definitions are added, so a table created from
// them gets its columns in that order.
void AddTextFields(TFieldDefs &defs, std::initializer_list<std::pair<const char *, Integer>> fields) {
    for (const auto &[name, size] : fields)
        defs.Add(name, ftString, size);
}

} // namespace

// Only appends to defs, so the caller must hand in an empty list. The two schemas share every
// field down to AHT2.
void AddOrderFieldDefs(TFieldDefs &defs, bool oldData) {
    defs.Add("megbizasid", ftInteger);
    AddTextFields(defs, {{"megbizaskelte", 20},
                         {"megbizonev", 27},
                         {"megbizoszamlaszam", 26},
                         {"jogosultnev", 32},
                         {"jogosultszamlaszam", 26},
                         {"osszeg", 12},
                         {"terhelesinap", 20},
                         {"viber", 1},
                         {"bizonylat", 6},
                         {"megbizoorszagkod", 2},
                         {"jogcimkod", 3},
                         {"jogosultorszagkod", 2},
                         {"jel", 1},
                         {"kozlemeny1", 25},
                         {"kozlemeny2", 27},
                         {"megbizobank", 30},
                         {"kozlemeny", 52},
                         {"nyomtatva", 1},
                         {"kiegszam", 10},
                         {"AHT1", 6},
                         {"AHT2", 6}});
    // An order stores either the two ZUB codes of 3 characters or one ERA code of 8, never both.
    if (oldData)
        AddTextFields(defs, {{"ZUB1", 3}, {"ZUB2", 3}});
    else
        AddTextFields(defs, {{"ERA", 8}});
}

// Only appends, as the order list does. ZUB1 and ZUB2 stand in both schemas here, unlike in the
// orders, so the codes of a version-1.0 template find a field when it is copied into the current
// table.
void AddTemplateFieldDefs(TFieldDefs &defs, bool oldData) {
    defs.Add("sablonid", ftInteger);
    AddTextFields(defs, {{"sablon", 50},      {"megjegyzes", 50},
                         {"megbizonev", 27},  {"megbizoszamlaszam", 26},
                         {"jogosultnev", 32}, {"jogosultszamlaszam", 26},
                         {"osszeg", 20},      {"viber", 20},
                         {"bizonylat", 20},   {"megbizoorszagkod", 20},
                         {"jogcimkod", 20},   {"jogosultorszagkod", 20},
                         {"jel", 20},         {"kozlemeny1", 25},
                         {"kozlemeny2", 27},  {"megbizobank", 30},
                         {"kozlemeny", 52},   {"AHT1", 6},
                         {"AHT2", 6},         {"ZUB1", 3},
                         {"ZUB2", 3}});
    // ERA is an extra field of the current schema. CopyVersion1Templates does not name it, so it
    // sets no ERA in the rows it appends.
    if (!oldData)
        AddTextFields(defs, {{"ERA", 8}});
}

// The name, the account number and the notes have the widths of the matching order fields (27, 26,
// 25, 27 and 52), so these values fit into an order uncut.
void AddPayerFieldDefs(TFieldDefs &defs) {
    AddTextFields(defs, {{"nev", 27},
                         {"szamlaszam", 26},
                         {"orszagkod", 2},
                         {"megbizobank", 40},
                         {"adoszam", 10},
                         {"tbszam", 10},
                         {"kozlemeny1", 25},
                         {"kozlemeny2", 27},
                         {"kozlemeny", 52}});
}

// A name stored here has at most 27 characters and so fits the 32 of an order's jogosultnev.
void AddBeneficiaryFieldDefs(TFieldDefs &defs) {
    AddTextFields(defs, {{"nev", 27},
                         {"szamlaszam", 26},
                         {"orszagkod", 2},
                         {"kozlemeny1", 25},
                         {"kozlemeny2", 27},
                         {"kozlemeny", 52}});
}

// Names the components and fills their field lists, but opens nothing and knows no file;
// OpenOrCreateTable does that. The public pointers are borrowed from the two vectors. They stay
// valid while the vectors grow, because growing moves the unique_ptrs and not the components they
// hold.
TPf1Components::TPf1Components(bool oldData) {
    auto database = [this](const char *name) {
        FDatabases.push_back(std::make_unique<TMRVDatabase>());
        TMRVDatabase *db = FDatabases.back().get();
        db->SetName(name);
        db->Exclusive = false;
        db->MultiUser = false;
        db->SetMaxConnections(500);
        db->SetSessionName("Default");
        return db;
    };
    auto table = [this](const char *name) {
        FTables.push_back(std::make_unique<TMRVTable>());
        TMRVTable *t = FTables.back().get();
        t->SetName(name);
        t->SetExclusive(false);
        t->StoreDefs = true;
        return t;
    };
    // Only orders and templates have a name for each version. The payer and beneficiary databases
    // are named alike in both windows.
    OrdersDatabase = database(oldData ? "DBMegbizas" : "DBMegbizas_V2");
    TemplatesDatabase = database(oldData ? "DBSablon" : "DBSablon_V2");
    PayersDatabase = database("DBMegbizo");
    BeneficiariesDatabase = database("DBJogosult");
    Database5 = database("Database5");
    PF1Table = table("PF1Table");
    Table2 = table("Table2");
    Table3 = table("Table3");
    Table4 = table("Table4");
    Table5 = table("Table5");
    AddOrderFieldDefs(PF1Table->FieldDefs(), oldData);
    AddTemplateFieldDefs(Table2->FieldDefs(), oldData);
    AddPayerFieldDefs(Table3->FieldDefs());
    AddBeneficiaryFieldDefs(Table4->FieldDefs());
    Table5->FieldDefs().Add("nev", ftString, 30);
}

// Clearing by hand states the order, tables first, whatever the order of the members. The public
// pointers dangle from here on, so whoever still refers to a table must let go of it before.
TPf1Components::~TPf1Components() {
    FTables.clear();
    FDatabases.clear();
}

// The conversion needs the complete table class, which the header only declares. Window code,
// which must not include the engine's header, gets its dataset through this call.
TDataSet *TableDataSet(TMRVTable *table) {
    return table;
}

// Names are set before anything is asked or created, and the file is created before its table. An
// existing table keeps the schema it has, since fieldDefs runs only for a missing one. The answer
// is about the file alone: a table added to an existing file still gives false.
bool OpenOrCreateTable(TMRVDatabase &database, TMRVTable &table, const AnsiString &databaseName,
                       const AnsiString &fileName, const AnsiString &tableName,
                       const std::function<void(TFieldDefs &)> &fieldDefs) {
    // Resolved once, so that the permission test below and the database look at the same file.
    AnsiString file = ResolveDataFileName(fileName);
    // A file the user may not write is still shown; saving into it then fails with the data folder's
    // message (the launcher has said at start that the folder cannot be written).
    bool readOnly = access(file.c_str(), F_OK) == 0 && access(file.c_str(), W_OK) != 0;
    // A missing file does not count as read-only, or it could not be created below. The flag is
    // set on each open, also back to false, so a component opened again does not keep an old
    // state.
    database.SetReadOnly(readOnly);
    table.SetReadOnly(readOnly);
    database.SetDatabaseName(databaseName);
    database.SetDatabaseFileName(file);
    bool created = false;
    if (!database.Exists()) {
        database.CreateDatabase();
        created = true;
    }
    table.SetDatabaseName(databaseName);
    table.SetTableName(tableName);
    if (!table.Exists()) {
        // The design-time field list, whatever an earlier open read into the definitions.
        table.FieldDefs().Clear();
        // The field list functions only append, so without the emptied list a second creation
        // through the same component would add each name twice.
        fieldDefs(table.FieldDefs());
        table.CreateTable();
    }
    database.Open();
    table.Open();
    return created;
}

// Closes in the reverse order of opening, the table before the database it lives in.
void CloseTable(TMRVTable &table, TMRVDatabase &database) {
    table.Close();
    database.Close();
}

void CopyVersion1Templates(const AnsiString &fileName, TDataSet &target) {
    // A name of its own in the session: the version-1.0 window's "DBSablon" may be open.
    static std::atomic<int> counter{0};
    // The counter is raised before use, so the first copy works under "DBSablonCopy1" and the next
    // under "DBSablonCopy2". Being atomic, it gives each call a different name even from two
    // threads.
    AnsiString alias = "DBSablonCopy" + IntToStr(static_cast<Integer>(++counter));
    TMRVDatabase database;
    database.SetDatabaseName(alias);
    database.SetDatabaseFileName(ResolveDataFileName(fileName));
    // Checked before any opening, so leaving here needs no closing and target has not been
    // touched.
    if (!database.Exists())
        return;
    TMRVTable table;
    table.SetDatabaseName(alias);
    table.SetTableName("sablon");
    if (!table.Exists())
        return;
    // Values travel by field name and as text, so the column order of the two tables does not
    // matter. The integer sablonid is left out.
    static const char *const copied[] = {
        "sablon", "megjegyzes", "megbizonev", "megbizoszamlaszam", "jogosultnev", "jogosultszamlaszam",
        "osszeg", "viber",      "bizonylat",  "megbizoorszagkod",  "jogcimkod",   "jogosultorszagkod",
        "jel",    "kozlemeny1", "kozlemeny2", "kozlemeny",         "ZUB1",        "ZUB2",
        "AHT1",   "AHT2"};
    database.Open();
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
        target.Append();
        try {
            for (const char *field : copied)
                target.FieldByName(field)->SetAsString(table.FieldByName(field)->AsString());
            target.Post();
        } catch (...) {
            // A failed row is dropped, so target is not left in the middle of an append, and the
            // error goes on to the caller. Rows posted before it stay in target: a failure at the
            // third template leaves the first two copied.
            target.Cancel();
            throw;
        }
    }
    table.Close();
    database.Close();
}
