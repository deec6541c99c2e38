// The configuration database and table, the private sheet look-up and the sort-index operations.
#include "Shelldatabase.h"

#include <atomic>
#include <unistd.h>

#include "Fields.h"
#include "Mrvmain.h"
#include "Numtext.h"
#include "Shellconfig.h"
#include "Shellfiles.h"
#include "Variants.h"

// Only sets the components up; no file is touched before Open. The field definitions must be in
// place by then, because CreateTable builds a missing table from them.
TShellDatabase::TShellDatabase()
    : FDatabase(std::make_unique<TMRVDatabase>()), FTable(std::make_unique<TMRVTable>()) {
    FDatabase->SetName("DBConfig");
    FDatabase->Exclusive = false;
    FDatabase->MultiUser = false;
    FDatabase->SetMaxConnections(500);
    FDatabase->SetSessionName("Default");
    FTable->SetName("Table1");
    FTable->SetExclusive(false);
    FTable->StoreDefs = true;
    AddConfigFieldDefs(FTable->FieldDefs());
}

TShellDatabase::~TShellDatabase() {
    FTable.reset();
    FDatabase.reset();
}

TMRVDatabase *TShellDatabase::Database() const {
    return FDatabase.get();
}

TMRVTable *TShellDatabase::Table() const {
    return FTable.get();
}

TDataSet *TShellDatabase::TableDataSet() const {
    return FTable.get();
}

void TShellDatabase::Open(const AnsiString &fileName) {
    AnsiString file = ResolveDataFileName(fileName);
    // A configuration the user may not write is still read (the program then stores nothing).
    bool readOnly = access(file.c_str(), F_OK) == 0 && access(file.c_str(), W_OK) != 0;
    // A file that does not exist yet gives false, since the F_OK test fails first, and so can
    // still be created below. Both components get the mode before they are opened.
    FDatabase->SetReadOnly(readOnly);
    FTable->SetReadOnly(readOnly);
    FDatabase->SetDatabaseName("DBConfig");
    FDatabase->SetDatabaseFileName(file);
    // The file has to exist before a table can be looked for or created in it, so the database
    // step comes first.
    if (!FDatabase->Exists())
        FDatabase->CreateDatabase();
    FTable->SetDatabaseName("DBConfig");
    FTable->SetTableName("config");
    if (!FTable->Exists())
        FTable->CreateTable();
    FDatabase->Open();
    FTable->Open();
}

void TShellDatabase::Close() {
    FTable->Close();
    FDatabase->Close();
}

TSheetLookupResult LookUpSheet(const AnsiString &fileName, const AnsiString &tableName,
                               const AnsiString &bsorszam) {
    TSheetLookupResult result;
    // A name of its own in the session, so that it never meets the sheet window's components.
    static std::atomic<int> counter{0};
    // The first call gets DBShellSheetCheck1, the next DBShellSheetCheck2; the atomic counter
    // keeps the names distinct even for simultaneous calls.
    AnsiString alias = "DBShellSheetCheck" + IntToStr(static_cast<Integer>(++counter));
    TMRVDatabase database;
    database.SetDatabaseName(alias);
    database.SetDatabaseFileName(ResolveDataFileName(fileName));
    if (!database.Exists()) {
        result.NoDatabase = true;
        return result;
    }
    // Declared after the database, so it is destroyed first, also when an exception skips the
    // Close calls below.
    TMRVTable table;
    table.SetDatabaseName(alias);
    table.SetTableName(tableName);
    // A missing table sets the same flag as a missing file, so the caller cannot tell the two
    // apart. Neither is created here.
    if (!table.Exists()) {
        result.NoDatabase = true;
        return result;
    }
    database.Open();
    table.Open();
    // The empty option set asks for a whole, case-sensitive match. On a miss Found and both texts
    // keep their initial values.
    if (table.Locate("bsorszam", Variant(bsorszam), {})) {
        result.Found = true;
        result.kbszam = table.FieldByName("kbszam")->AsString();
        result.uosszegossz = table.FieldByName("uosszegossz")->AsString();
    }
    table.Close();
    database.Close();
    return result;
}

// The conversion to the base class needs the complete TMRVTable, which the header only declares;
// callers can thus do without the engine's headers.
TDataSet *AsDataSet(TMRVTable *table) {
    return table;
}

AnsiString TTableSortAccess::IndexName() const {
    return FTable.IndexName();
}

bool TTableSortAccess::HasIndex(const AnsiString &name) const {
    // Refreshes the definitions before the search, so that an index added since the last reading
    // is found.
    FTable.IndexDefs().Update();
    return FTable.IndexDefs().FindIndex(name) != nullptr;
}

void TTableSortAccess::AddSortIndex(const AnsiString &name, const AnsiString &fieldName, bool descending) {
    TIndexOptions options{ixCaseInsensitive};
    if (descending)
        options.Include(ixDescending);
    // The field is passed as the indexed and the case-insensitive field, and as the descending
    // field only when asked, in step with the options above.
    FTable.AddIndex(name, fieldName, options, descending ? fieldName : AnsiString(), fieldName);
}

void TTableSortAccess::SetIndexName(const AnsiString &name) {
    FTable.SetIndexName(name);
}
