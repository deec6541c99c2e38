// A database held by another running copy: whether it is, whether that copy changed it, and the
// reopen that reads it afresh (and writes it once that copy has let it go).
#include "Heldfiles.h"

#include <filesystem>
#include <vector>

#include "Cp1250.h"
#include "Mrvmain.h"

bool HeldByOtherCopy(const TMRVDatabase &database) {
    return database.Connected() && database.ReadOnlyBecauseInUse();
}

bool ChangedByOtherCopy(const TMRVDatabase &database) {
    return HeldByOtherCopy(database) && database.ChangedByOtherProcess();
}

AnsiString HeldFileProblem(const TMRVDatabase &database) {
    const AnsiString file = std::filesystem::path(database.DatabaseFileName()).filename().string();
    return "Az adatfájlt ("_a + file + ") a program egy másik futó példánya használja."_a;
}

AnsiString HeldFilesProblem() {
    std::vector<AnsiString> files;
    for (Integer i = 0; Session != nullptr && i < Session->GetDatabaseCount(); ++i)
        if (const TMRVDatabase *database = Session->GetDatabase(i); database && HeldByOtherCopy(*database))
            files.push_back(std::filesystem::path(database->DatabaseFileName()).filename().string());
    if (files.empty())
        return "";
    if (files.size() == 1)
        return "Az adatfájlt ("_a + files[0] + ") a program egy másik futó példánya használja."_a;
    AnsiString list;
    for (const AnsiString &file : files)
        list += (list.empty() ? "" : ", ") + file;
    return "Az adatfájlokat ("_a + list + ") a program egy másik futó példánya használja."_a;
}

AnsiString HeldTableProblem(const TMRVTable &table) {
    const TMRVDatabase *database = table.Database();
    return database && HeldByOtherCopy(*database) ? HeldFileProblem(*database) : AnsiString();
}

bool ReopenHeldTable(TMRVDatabase &database, TMRVTable &table, bool forWriting) {
    if (!HeldByOtherCopy(database) || (!forWriting && !database.ChangedByOtherProcess()))
        return false;
    const bool active = table.Active();
    const AnsiString filter = table.Filter();
    const bool filtered = table.Filtered();
    const AnsiString index = table.IndexName();
    // The close drops every page and counter this copy kept of the file; the open reads them anew.
    table.Close();
    database.Close();
    database.Open();
    table.SetFilter(filter);
    table.SetFiltered(filtered);
    table.SetIndexName(index);
    if (active)
        table.Open();
    return true;
}
