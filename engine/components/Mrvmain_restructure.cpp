// RestructureTable: the table is rebuilt with the edited definitions under a name of its own while
// the table itself stays whole under its name (held open, other writers kept out), and the built
// table takes the name in one step; tables an interrupted restructure left are dropped when the file
// is opened by its only user.
#include "Mrvmain_restructure.h"

#include <cctype>

#include "Ansistrings.h"
#include "Classes.h"
#include "Format.h"
#include "Mrvbaseengine_database.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_internal.h"
#include "Mrvtypesroutines.h"

namespace {

constexpr std::string_view BuildPrefix = "RESTRUCTURING_";
// GetTemporaryName's suffix: a braced GUID, "{8-4-4-4-12}".
constexpr std::size_t GuidTextLength = 38;

void CloseQuietly(TDataSet *dataSet) {
    try {
        dataSet->Close();
    } catch (...) {
        // The operation's own error is the one to report.
    }
}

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

AnsiString RestructureBuildName(const AnsiString &tableName) {
    // Long names are cut so that the whole stays within a table name's 255 bytes.
    return GetTemporaryName((AnsiString(BuildPrefix) + tableName + "_").substr(0, 200));
}

bool IsRestructureBuildName(const AnsiString &name) {
    return name.size() > BuildPrefix.size() + GuidTextLength &&
           SameText(name.substr(0, BuildPrefix.size()), AnsiString(BuildPrefix)) &&
           IsGuidText(std::string_view(name).substr(name.size() - GuidTextLength));
}

void DropUnfinishedRestructures(TMRVDatabase &database) {
    TMRVLocalSession *handle = database.Handle();
    if (handle == nullptr || !handle->IsSoleWritingConnection())
        return;
    TStringList names;
    database.GetTablesList(names);
    for (Integer i = 0; i < names.Count(); ++i) {
        if (!IsRestructureBuildName(names.Strings(i)))
            continue;
        TMRVTable table;
        table.SetSessionName(database.SessionName());
        table.SetDatabaseName(database.DatabaseName());
        table.SetTableName(names.Strings(i));
        table.DeleteTable();
    }
}

// --- restructure --------------------------------------------------------------------------------

bool TMRVTable::RestructureTable() {
    AnsiString log;
    return RestructureTable(log);
}

bool TMRVTable::RestructureCopy(TMRVTable &newTable, AnsiString &log, bool &continueFlag) {
    InternalBefore(BeforeRestructure, "Restructure Table...", this);
    bool result = false;
    const bool filtered = Filtered();
    try {
        if (filtered)
            SetFiltered(false);
        result = InternalCopyRecords(
            this, &newTable, log, continueFlag, false, true,
            [this](TObject *sender, Integer percent, bool &go) {
                InternalProgress(OnRestructureProgress, sender, percent, go);
            },
            0, 99);
    } catch (...) {
        try {
            if (filtered)
                SetFiltered(true);
        } catch (...) {
        }
        InternalAfter(AfterRestructure, this);
        throw;
    }
    if (filtered)
        SetFiltered(true);
    InternalAfter(AfterRestructure, this);
    return result;
}

bool TMRVTable::RestructureTable(AnsiString &log) {
    CheckInactive();
    bool continueFlag = true;
    const AnsiString old = FTableName;
    TMRVAdvFieldDefs restructure;
    restructure.Assign(RestructureFieldDefs);

    auto newTable = std::make_unique<TMRVTable>();
    newTable->SetSessionName(SessionName());
    if (FTemporary)
        newTable->SetTemporary(true);
    else if (InMemory())
        newTable->SetInMemory(true);
    else
        newTable->SetDatabaseName(DatabaseName());
    newTable->SetTableName(RestructureBuildName(old));
    newTable->FConstraintsTableName = old; // its refusals and later ones name the table
    newTable->AdvFieldDefs.Assign(RestructureFieldDefs);
    newTable->AdvIndexDefs.Assign(RestructureIndexDefs);

    // The table stays whole under its name until the switch: other sessions and processes read it
    // meanwhile, and their changes wait or are refused, so the copy misses none.
    Open(); // reads the definitions afresh
    auto local = [this] { return static_cast<TMRVLocalCursor *>(Cursor()); };
    // Gives up what KeepOtherWritersOut took while the table is still open (a switched table took it along).
    auto closeTable = [&] {
        if (Active() && local()->TableData != nullptr)
            local()->UnlockTable(ltS, true);
        CloseQuietly(this);
    };
    TMRVWholeStatementScope statement(Cursor());
    try {
        // Refused before anything changes, as the rename that began a restructure refused.
        CheckNotInTransaction(20181, "RenameTable");
        local()->KeepOtherWritersOut();
    } catch (...) {
        closeTable();
        throw;
    }
    RestructureFieldDefs.Assign(restructure);

    // Drops the table being built: the table keeps its name, structure and records.
    auto dropBuilt = [&] {
        CloseQuietly(newTable.get());
        closeTable();
        if (newTable->Exists())
            newTable->DeleteTable();
    };
    try {
        try {
            newTable->CreateTable();
        } catch (const Exception &e) {
            log +=
                Format("Error restructuring table. Cannot create table due to error: %s\r\n", {e.Message()});
            dropBuilt();
            return false;
        }
        newTable->Open();
        const bool copied = RestructureCopy(*newTable, log, continueFlag) && continueFlag;
        newTable->Close();
        if (!copied) {
            dropBuilt();
            return false;
        }
        try {
            static_cast<TMRVLocalCursor *>(Cursor())->ReplaceTableBy(newTable->TableName());
        } catch (const Exception &e) {
            log +=
                Format("Error restructuring table. Cannot delete table due to error: %s\r\n", {e.Message()});
            dropBuilt();
            return false;
        }
    } catch (...) {
        try {
            dropBuilt();
        } catch (...) {
            // The error that stopped the restructure is the one to report.
        }
        throw;
    }
    Close();
    return true;
}
