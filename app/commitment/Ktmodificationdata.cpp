// Field lists and components of the KT-02 and KT-03 windows.
#include "Ktmodificationdata.h"

#include "Fielddefs.h"
#include "Mrvmain.h"
#include "Numtext.h"

namespace {

// Describes the stored fields of KT-02 and KT-03 documents and builds the database and table
// components that hold them. A window hands TKtComponents a vector of field list functions; the
// constructor makes one database and one table per entry and lets the function fill that table's
// definitions. The position in the vector decides the component's number, counted from 1. Nothing
// is opened here.
void AddText(TFieldDefs &defs, const AnsiString &name, Integer size) {
    defs.Add(name, ftString, size);
}

// name1 .. nameN, each of the given size.
void AddFamily(TFieldDefs &defs, const char *name, int count, Integer size) {
    // A count of 6 with the name "AHT" gives AHT1 to AHT6; a count of 0 adds nothing.
    for (int n = 1; n <= count; ++n)
        AddText(defs, name + IntToStr(n), size);
}

} // namespace

// Field order follows the order of the calls. The 15 single fields, 66 in eleven families of six,
// two totals and the closing mark make 84.
void AddKT02FieldDefs(TFieldDefs &defs) {
    for (const auto &[name, size] :
         std::initializer_list<std::pair<const char *, Integer>>{{"bsorszam", 8},
                                                                 {"osszesoldal", 2},
                                                                 {"oldalszam", 2},
                                                                 {"szervnev", 27},
                                                                 {"szervszamlaszam", 26},
                                                                 {"kvszam", 50},
                                                                 {"targy", 100},
                                                                 {"hivatkozasiszam", 4},
                                                                 {"ev", 2},
                                                                 {"eosszeg", 12},
                                                                 {"mosszeg", 12},
                                                                 {"szervjel", 1},
                                                                 {"szervmegnev", 32},
                                                                 {"hely", 25},
                                                                 {"datum", 20}})
        AddText(defs, name, size);
    AddFamily(defs, "alszam", 6, 2);
    AddFamily(defs, "AHT", 6, 6);
    AddFamily(defs, "ZUB", 6, 3);
    // From here the item fields come in two parallel sets, one beginning with e and one with m,
    // with equal sizes in both. The three code families above are stored once and serve both sets.
    AddFamily(defs, "ehatarido", 6, 15);
    // The single field eosszeg already exists above; the numbers keep eosszeg1 to eosszeg6 apart
    // from it, and the same holds for mosszeg.
    AddFamily(defs, "eosszeg", 6, 12);
    AddText(defs, "eosszegossz", 12);
    AddFamily(defs, "etargyevi", 6, 10);
    AddFamily(defs, "emaradvany", 6, 10);
    AddFamily(defs, "mhatarido", 6, 15);
    AddFamily(defs, "mosszeg", 6, 12);
    AddText(defs, "mosszegossz", 12);
    AddFamily(defs, "mtargyevi", 6, 10);
    AddFamily(defs, "mmaradvany", 6, 10);
    AddText(defs, "nyomtatva", 1);
}

// 8 single fields, 60 in six families of ten and the closing mark make 69. Unlike KT-02, an item
// row here has one amount and two one-character marks.
void AddKT03FieldDefs(TFieldDefs &defs) {
    for (const auto &[name, size] :
         std::initializer_list<std::pair<const char *, Integer>>{{"bsorszam", 8},
                                                                 {"szervnev", 27},
                                                                 {"szervszamlaszam", 26},
                                                                 {"hivatkozasiszam", 4},
                                                                 {"ev", 2},
                                                                 {"megjegyzes", 96},
                                                                 {"hely", 30},
                                                                 {"datum", 15}})
        AddText(defs, name, size);
    AddFamily(defs, "alszam", 10, 2);
    AddFamily(defs, "AHT", 10, 6);
    AddFamily(defs, "ZUB", 10, 3);
    AddFamily(defs, "osszeg", 10, 12);
    AddFamily(defs, "zaras", 10, 1);
    AddFamily(defs, "nyitas", 10, 1);
    AddText(defs, "nyomtatva", 1);
}

// The functions are called during construction and not kept, so the vector may be a temporary, but
// none of its entries may be null. An empty vector builds nothing, and Database(1) or Table(1)
// would then throw std::out_of_range.
TKtComponents::TKtComponents(const std::vector<void (*)(TFieldDefs &)> &fieldLists) {
    for (int n = 1; n <= static_cast<int>(fieldLists.size()); ++n) {
        auto database = std::make_unique<TMRVDatabase>();
        database->SetName("Database" + IntToStr(n));
        database->Exclusive = false;
        database->MultiUser = false;
        database->SetMaxConnections(500);
        database->SetSessionName("Default");
        FDatabases.push_back(std::move(database));
        auto table = std::make_unique<TMRVTable>();
        table->SetName("Table" + IntToStr(n));
        table->SetExclusive(false);
        table->StoreDefs = true;
        // Has to run before the table is moved into the vector, since the local pointer is null
        // afterwards.
        fieldLists[n - 1](table->FieldDefs());
        FTables.push_back(std::move(table));
    }
}

// Stands in this file because deleting through unique_ptr needs the complete component classes.
// Clearing in this order keeps each table's database alive until the table is gone.
TKtComponents::~TKtComponents() {
    FTables.clear();
    FDatabases.clear();
}
