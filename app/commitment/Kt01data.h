// The database side of the KT-01 window: its four database and table components (notifications,
// budget organisations, social organisations, officers) and their field lists. No window-layer
// header comes in here: a few enumerator names of the engine and of the window layer are the same.
#pragma once

#include <memory>
#include <vector>

#include "Organisationlists.h"
#include "Rtltypes.h"

class TFieldDefs;
class TMRVDatabase;
class TMRVTable;

// The 88 text fields of the notification table "kiadasi", in stored order.
void AddNotificationFieldDefs(TFieldDefs &defs);
void AddOfficerFieldDefs(TFieldDefs &defs); // eloado 23, telefon 23

// The window's components, owned for its whole life. Tables are freed before their databases.
class TKt01Components {
public:
    TKt01Components();
    ~TKt01Components();
    TKt01Components(const TKt01Components &) = delete;
    TKt01Components &operator=(const TKt01Components &) = delete;

    TMRVDatabase *Database1; // "DBKiadasi", "KT01.mrv"
    TMRVDatabase *Database2; // "DBKT01Szerv", "KT01Szerv.mrv"
    TMRVDatabase *Database3; // "DBKT01TSzerv", "KT01TSzerv.mrv"
    TMRVDatabase *Database4; // "DBKT01Eloado", "KT01Eloado.mrv"
    TMRVTable *Table1;       // "kiadasi"
    TMRVTable *Table2;       // "DBKT01Szerv"
    TMRVTable *Table3;       // "DBKT01TSzerv"
    TMRVTable *Table4;       // "DBKT01Eloado"

    // Opens the four pairs in order, creating a missing file or table from its field list.
    void OpenAll();
    // Closes Table1, Database1, ... Table4, Database4 in that order.
    void CloseAll();

private:
    std::vector<std::unique_ptr<TMRVDatabase>> FDatabases;
    std::vector<std::unique_ptr<TMRVTable>> FTables; // declared after: freed first
};
