// The KT-01 window's database components and field lists.
#include "Kt01data.h"

#include "Fielddefs.h"
#include "Mrvmain.h"
#include "Numtext.h"
#include "Pf1data.h"

namespace {

// Fixes the stored shape of the KT-01 data and runs the life of its four database and table pairs.
// The constructor builds the components and fills their field lists, OpenAll connects them to
// their files, and CloseAll disconnects them again. The Pairs table drives both the building and
// the opening: entry i belongs to FDatabases[i] and FTables[i], so the three must keep the same
// order and length.
void AddTextFields(TFieldDefs &defs, std::initializer_list<std::pair<const char *, Integer>> fields) {
    for (const auto &[name, size] : fields)
        defs.Add(name, ftString, size);
}

// A family of ten fields, prefix1 .. prefix10.
void AddFamily(TFieldDefs &defs, const char *prefix, Integer size) {
    // Numbering starts at 1, so the prefix "AHT" gives AHT1 to AHT10, the names StoredDocument
    // builds again when it reads a row.
    for (Integer n = 1; n <= 10; ++n)
        defs.Add(AnsiString(prefix) + IntToStr(n), ftString, size);
}

struct TPair {
    const char *DatabaseName;
    const char *FileName;
    const char *TableName;
    void (*FieldDefs)(TFieldDefs &);
};

const TPair Pairs[4] = {
    {"DBKiadasi", "KT01.mrv", "kiadasi", AddNotificationFieldDefs},
    {"DBKT01Szerv", "KT01Szerv.mrv", "DBKT01Szerv", AddOrganisationFieldDefs},
    {"DBKT01TSzerv", "KT01TSzerv.mrv", "DBKT01TSzerv", AddSocialOrganisationFieldDefs},
    {"DBKT01Eloado", "KT01Eloado.mrv", "DBKT01Eloado", AddOfficerFieldDefs},
};

} // namespace

// The order of the calls is the order of the fields. 16 single fields, 50 in five families, the
// total, 20 in two more families and the closing mark make 88.
void AddNotificationFieldDefs(TFieldDefs &defs) {
    AddTextFields(defs, {{"bsorszam", 8},
                         {"osszesoldal", 2},
                         {"oldalszam", 2},
                         {"szervnev", 27},
                         {"szervszamlaszam", 26},
                         {"kvszam", 14},
                         {"szerzodesszam", 50},
                         {"kelt", 15},
                         {"eloado", 23},
                         {"telefon", 23},
                         {"targy", 93},
                         {"osszege", 12},
                         {"szervjel", 1},
                         {"szervmegnev", 32},
                         {"hely", 25},
                         {"datum", 15}});
    AddFamily(defs, "alszam", 2);
    AddFamily(defs, "AHT", 6);
    AddFamily(defs, "ZUB", 3);
    AddFamily(defs, "hatarido", 15);
    AddFamily(defs, "osszeg", 12);
    defs.Add("osszegossz", ftString, 12);
    AddFamily(defs, "targyevi", 12);
    AddFamily(defs, "maradvany", 12);
    defs.Add("nyomtatva", ftString, 1);
}

void AddOfficerFieldDefs(TFieldDefs &defs) {
    AddTextFields(defs, {{"eloado", 23}, {"telefon", 23}});
}

TKt01Components::TKt01Components() {
    for (int i = 0; i < 4; ++i) {
        FDatabases.push_back(std::make_unique<TMRVDatabase>());
        // This pointer stays good while the vector grows: growth moves the unique_ptr, not the
        // component it owns. Database1 to Table4 rely on the same.
        TMRVDatabase *db = FDatabases.back().get();
        db->SetName("Database" + IntToStr(i + 1));
        db->Exclusive = false;
        db->MultiUser = false;
        db->SetMaxConnections(500);
        db->SetSessionName("Default");
        FTables.push_back(std::make_unique<TMRVTable>());
        TMRVTable *table = FTables.back().get();
        table->SetName("Table" + IntToStr(i + 1));
        table->SetExclusive(false);
        table->StoreDefs = true;
        Pairs[i].FieldDefs(table->FieldDefs());
    }
    Database1 = FDatabases[0].get();
    Database2 = FDatabases[1].get();
    Database3 = FDatabases[2].get();
    Database4 = FDatabases[3].get();
    Table1 = FTables[0].get();
    Table2 = FTables[1].get();
    Table3 = FTables[2].get();
    Table4 = FTables[3].get();
}

// Defined here because unique_ptr needs the complete component classes to delete them, and the
// header only forward declares them.
TKt01Components::~TKt01Components() {
    FTables.clear();
    FDatabases.clear();
}

// Nothing catches an exception here, so one thrown for the second pair would leave the third and
// fourth untouched.
void TKt01Components::OpenAll() {
    for (int i = 0; i < 4; ++i)
        OpenOrCreateTable(*FDatabases[i], *FTables[i], Pairs[i].DatabaseName, Pairs[i].FileName,
                          Pairs[i].TableName, Pairs[i].FieldDefs);
}

// A table is closed before the database it belongs to. CloseTable takes the table first, the
// reverse of OpenOrCreateTable.
void TKt01Components::CloseAll() {
    for (int i = 0; i < 4; ++i)
        CloseTable(*FTables[i], *FDatabases[i]);
}
