#include "Mrvmain_buildnames.h"

#include <algorithm>
#include <cctype>

#include "Ansistrings.h"
#include "Classes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvtypesroutines.h"

namespace {

// GetTemporaryName's suffix: a braced GUID, "{8-4-4-4-12}".
constexpr std::size_t GuidTextLength = 38;

bool IsGuidText(std::string_view text) {
    if (text.size() != GuidTextLength || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

AnsiString TableBuildName(std::string_view prefix, const AnsiString &tableName) {
    // Long names are cut so that the whole stays within a table name's 255 bytes.
    return GetTemporaryName((AnsiString(prefix) + tableName + "_").substr(0, 200));
}

bool IsTableBuildName(const AnsiString &name, std::string_view prefix) {
    return name.size() > prefix.size() + GuidTextLength &&
           SameText(name.substr(0, prefix.size()), AnsiString(prefix)) &&
           IsGuidText(std::string_view(name).substr(name.size() - GuidTextLength));
}

bool IsTableBuildName(const AnsiString &name) {
    return std::any_of(EngineBuildPrefixes.begin(), EngineBuildPrefixes.end(),
                       [&name](std::string_view prefix) { return IsTableBuildName(name, prefix); });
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
