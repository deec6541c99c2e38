#include "Mrvmain_buildnames.h"

#include "Ansistrings.h"
#include "Classes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvtypesroutines.h"

AnsiString TableBuildName(std::string_view prefix, const AnsiString &tableName) {
    // Long names are cut so that the whole stays within a table name's 255 bytes; the "_" before the
    // GUID stays, so that ShownTableName finds where the name ends.
    const std::size_t room = BuildNameStemLength - prefix.size() - 1;
    return GetTemporaryName(AnsiString(prefix) + tableName.substr(0, room) + "_");
}

void CheckNotReservedTableName(const AnsiString &name) {
    if (IsTableBuildName(name))
        throw EMRVException(MRVErrorReservedTableName,
                            "Table name '%s' is reserved for the tables the engine builds", name);
}

void RemoveTableBuildNames(TStringList &names) {
    for (Integer i = names.Count() - 1; i >= 0; --i)
        if (IsTableBuildName(names.Strings(i)))
            names.Delete(i);
}

std::function<void()> BeforeUnfinishedBuildsSought;

void DropUnfinishedBuilds(TMRVDatabase &database) {
    TMRVLocalSession *handle = database.Handle();
    if (handle == nullptr)
        return;
    // Sought and dropped while no other connection can make a table: one that connected after the
    // count could otherwise lose the table it is building.
    handle->RunAsSoleWritingConnection([&database, handle] {
        if (BeforeUnfinishedBuildsSought)
            BeforeUnfinishedBuildsSought();
        TStringList names;
        handle->GetTablesList(names); // the component's list leaves built tables out
        for (Integer i = 0; i < names.Count(); ++i) {
            if (!IsTableBuildName(names.Strings(i)))
                continue;
            TMRVTable table;
            table.SetSessionName(database.SessionName());
            table.SetDatabaseName(database.DatabaseName());
            table.SetTableName(names.Strings(i));
            table.DeleteTable();
        }
    });
}

void DropBuiltTableQuietly(TMRVTable &table) noexcept {
    try {
        table.Close();
    } catch (...) {
        // Deleting it below closes what is left.
    }
    try {
        if (table.Exists())
            table.DeleteTable();
    } catch (...) {
        // A leftover goes at the next open of the file by its only user.
    }
}
