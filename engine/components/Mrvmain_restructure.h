// Names of the tables a restructure builds, and the removal of those an interrupted restructure
// left behind.
#pragma once

#include "Rtltypes.h"

class TMRVDatabase;

// A new name under which a restructure of tableName builds the new table.
AnsiString RestructureBuildName(const AnsiString &tableName);
// Whether name is one RestructureBuildName gives.
bool IsRestructureBuildName(const AnsiString &name);
// Deletes every table that an unfinished restructure was building, when the database's session is
// the only user of its file (no restructure of another session or process can be under way); the
// table each was built for kept its name and records.
void DropUnfinishedRestructures(TMRVDatabase &database);
