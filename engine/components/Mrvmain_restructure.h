// Names of the tables a restructure builds, and the removal of those an interrupted restructure
// left behind.
#pragma once

#include "Rtltypes.h"

class TStringList;

class TMRVDatabase;

// A new name under which a restructure of tableName builds the new table.
AnsiString RestructureBuildName(const AnsiString &tableName);
// Whether name is one RestructureBuildName gives (ignoring case): a name reserved for the engine.
bool IsRestructureBuildName(const AnsiString &name);
// Refuses (MRVErrorReservedTableName) a name reserved for the tables a restructure builds: a user's
// table of such a name would be taken for one an interrupted restructure left.
void CheckNotReservedTableName(const AnsiString &name);
// Takes out of names those of tables a restructure builds: no table of a user's.
void RemoveRestructureBuildNames(TStringList &names);
// Deletes every table that an unfinished restructure was building, when the database's session is
// the only user of its file (no restructure of another session or process can be under way); the
// table each was built for kept its name and records.
void DropUnfinishedRestructures(TMRVDatabase &database);
