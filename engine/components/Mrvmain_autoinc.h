// The component layer's services to the expression engine: LASTAUTOINC opens its table as a table
// component of this layer.
#pragma once

#include "Rtltypes.h"

// Installs them (the components' start-up does; idempotent).
void InstallMRVComponentServices();

// A column default that reads LASTAUTOINC names no database: the storage layer parses it and knows
// none. While a table component fills a new row's defaults, such a default opens its table in that
// component's database (among the in-memory tables for an in-memory component). Scopes nest; each
// thread has its own.
class TMRVAutoincDatabaseScope {
public:
    TMRVAutoincDatabaseScope(const AnsiString &databaseName, bool inMemory);
    ~TMRVAutoincDatabaseScope();
    TMRVAutoincDatabaseScope(const TMRVAutoincDatabaseScope &) = delete;
    TMRVAutoincDatabaseScope &operator=(const TMRVAutoincDatabaseScope &) = delete;

private:
    AnsiString FPreviousName;
    bool FPreviousInMemory;
};
