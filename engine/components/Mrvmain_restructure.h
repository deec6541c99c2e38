// Names of the tables a restructure builds (one of the engine's build names, Mrvmain_buildnames.h).
#pragma once

#include "Mrvmain_buildnames.h"

// A new name under which a restructure of tableName builds the new table.
AnsiString RestructureBuildName(const AnsiString &tableName);
// Whether name is one RestructureBuildName gives (ignoring case): a name reserved for the engine.
bool IsRestructureBuildName(const AnsiString &name);
