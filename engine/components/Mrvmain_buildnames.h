// Names under which the engine builds a table before it takes its own name (a restructure's new
// table, a copy being filled), and the removal of those that an interrupted build left behind.
#pragma once

#include <functional>
#include <string_view>

#include "Mrvbuildnames.h"
#include "Rtltypes.h"

class TMRVDatabase;
class TStringList;
class TMRVTable;

// The prefixes, IsTableBuildName and ShownTableName are in Mrvbuildnames.h, where the storage
// layer's refusals find them too.

// A new name under which a table that will be called tableName is built.
AnsiString TableBuildName(std::string_view prefix, const AnsiString &tableName);
// Refuses (MRVErrorReservedTableName) a name reserved for the tables the engine builds: a user's
// table of such a name would be taken for one an interrupted build left.
void CheckNotReservedTableName(const AnsiString &name);
// Takes out of names those of tables the engine builds: no table of a user's.
void RemoveTableBuildNames(TStringList &names);
// Deletes every table that an unfinished build left, when the database's session is the only user
// of its file (no build of another session or process can be under way). A restructure's table kept
// its name and records; a copy that did not end never took the name it was asked for.
void DropUnfinishedBuilds(TMRVDatabase &database);
// Called, when set, by DropUnfinishedBuilds once the session is found the only user of its file and
// before the built tables are sought: a test lets another process connect and build there.
extern std::function<void()> BeforeUnfinishedBuildsSought;
// Closes the table being built and deletes it, after a failure that ends the build: that failure is
// the one to report, so nothing here raises.
void DropBuiltTableQuietly(TMRVTable &table) noexcept;
