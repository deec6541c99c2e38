// LASTAUTOINC's table: the expression engine asks the component layer to open a table read-only and
// to read the last autoincrement value of one of its fields. Installed by the components' start-up.

#include "Mrvmain_autoinc.h"
#include "Mrvmain.h"

namespace {

// A request for a table resolves its database here, opens a table component on it and answers
// field type and last value lookups from that component. A request that names no database takes
// the calling thread's two scope variables, which a scope object sets and later puts back. The
// scope must therefore be alive, on the same thread, when the request comes.
thread_local AnsiString ScopeDatabaseName;
thread_local bool ScopeInMemory = false;

class TComponentAutoincTable : public TMRVAutoincTable {
public:
    TComponentAutoincTable(const AnsiString &databaseName, const AnsiString &tableName, bool inMemory) {
        // With inMemory set, databaseName is ignored.
        if (inMemory)
            FTable.SetInMemory(true);
        else
            FTable.SetDatabaseName(databaseName);
        FTable.SetTableName(tableName);
        FTable.SetReadOnly(true);
        FTable.Open();
    }
    // When the field is not found, dataType keeps the caller's value.
    bool FindField(const AnsiString &fieldName, TMRVAdvancedFieldType &dataType) override {
        const TMRVAdvFieldDef *def = FTable.AdvFieldDefs.Find(fieldName);
        if (def == nullptr)
            return false;
        dataType = def->FieldType;
        return true;
    }
    Int64 LastAutoincValue(const AnsiString &fieldName) override {
        return FTable.LastAutoincValue(fieldName);
    }

private:
    TMRVTable FTable;
};

class TComponentServices : public TMRVComponentServices {
public:
    std::unique_ptr<TMRVAutoincTable> OpenAutoincTable(const AnsiString &databaseName,
                                                       const AnsiString &tableName, bool inMemory) override {
        // Both values come from the scope together: inside a scope of ("A", false), a request of
        // ("", false) opens in A, while ("B", false) stays in B.
        if (databaseName.empty() && !inMemory)
            return std::make_unique<TComponentAutoincTable>(ScopeDatabaseName, tableName, ScopeInMemory);
        return std::make_unique<TComponentAutoincTable>(databaseName, tableName, inMemory);
    }
    AnsiString GetDatabaseName(TDataSet *dataset) override {
        // The cast gives null for a null dataset or one of another class, and the name is then
        // empty.
        auto *owner = dynamic_cast<TMRVDataSet *>(dataset);
        return owner != nullptr ? owner->DatabaseName() : AnsiString();
    }
};

} // namespace

TMRVAutoincDatabaseScope::TMRVAutoincDatabaseScope(const AnsiString &databaseName, bool inMemory)
    : FPreviousName(ScopeDatabaseName), FPreviousInMemory(ScopeInMemory) {
    ScopeDatabaseName = databaseName;
    ScopeInMemory = inMemory;
}

TMRVAutoincDatabaseScope::~TMRVAutoincDatabaseScope() {
    // Scopes must end in reverse order of creation, so that an inner one hands back the outer
    // one's values.
    ScopeDatabaseName = FPreviousName;
    ScopeInMemory = FPreviousInMemory;
}

void InstallMRVComponentServices() {
    // Static, because the registered pointer outlives this call.
    static TComponentServices services;
    SetMRVComponentServices(&services);
}
