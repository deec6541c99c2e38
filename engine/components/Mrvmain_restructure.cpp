// RestructureTable: the table is rebuilt with the edited definitions under a name of its own while
// the table itself stays whole under its name (held open, other writers kept out), and the built
// table takes the name in one step; tables an interrupted restructure left are dropped when the file
// is opened by its only user.
#include "Mrvmain_restructure.h"

#include <utility>

#include "Ansistrings.h"
#include "Classes.h"
#include "Format.h"
#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_internal.h"
#include "Mrvmain_openholding.h"
#include "Mrvtypesroutines.h"

namespace {

void CloseQuietly(TDataSet *dataSet) {
    try {
        dataSet->Close();
    } catch (...) {
        // The operation's own error is the one to report.
    }
}

// Closes a table on every way out of a restructure.
class TCloseAtExit {
public:
    explicit TCloseAtExit(TDataSet &table) : FTable(table) {}
    ~TCloseAtExit() { CloseQuietly(&FTable); }
    TCloseAtExit(const TCloseAtExit &) = delete;
    TCloseAtExit &operator=(const TCloseAtExit &) = delete;

private:
    TDataSet &FTable;
};

// Other writers kept out of the table a cursor holds open (KeepOtherWritersOut) for one scope: the
// shared table lock of a multi-user file is given back on every way out while the cursor still
// holds the table, whether the restructure ends done, refused or raised; the switch to the built
// table gives it up with the table.
class TOtherWritersKeptOut {
public:
    explicit TOtherWritersKeptOut(TMRVLocalCursor &cursor) : FCursor(cursor) {
        FCursor.KeepOtherWritersOut();
    }
    ~TOtherWritersKeptOut() {
        try {
            if (FCursor.TableData != nullptr)
                FCursor.UnlockTable(ltS, true);
        } catch (...) {
            // The lock goes with the session at the latest; the operation's own error counts.
        }
    }
    TOtherWritersKeptOut(const TOtherWritersKeptOut &) = delete;
    TOtherWritersKeptOut &operator=(const TOtherWritersKeptOut &) = delete;

private:
    TMRVLocalCursor &FCursor;
};

// The table a restructure builds, closed and dropped on every way out but the switch that gave it
// the table's name.
class TDropUnlessSwitched {
public:
    explicit TDropUnlessSwitched(TMRVTable &built) : FBuilt(built) {}
    ~TDropUnlessSwitched() {
        CloseQuietly(&FBuilt);
        if (FSwitched)
            return;
        try {
            if (FBuilt.Exists())
                FBuilt.DeleteTable();
        } catch (...) {
            // What stays is a copy only, which the next open by the file's only user drops.
        }
    }
    TDropUnlessSwitched(const TDropUnlessSwitched &) = delete;
    TDropUnlessSwitched &operator=(const TDropUnlessSwitched &) = delete;
    void Switched() { FSwitched = true; }

private:
    TMRVTable &FBuilt;
    bool FSwitched = false;
};

// The table's exclusive lock that began a restructure's hold on a multi-user file, given back once
// other writers are kept out (Release), or on any way out before.
class TExclusiveUntilWritersKeptOut {
public:
    explicit TExclusiveUntilWritersKeptOut(TMRVLocalCursor &cursor) : FCursor(cursor) {}
    ~TExclusiveUntilWritersKeptOut() {
        try {
            Release();
        } catch (...) {
            // The lock goes with the session at the latest; the operation's own error counts.
        }
    }
    TExclusiveUntilWritersKeptOut(const TExclusiveUntilWritersKeptOut &) = delete;
    TExclusiveUntilWritersKeptOut &operator=(const TExclusiveUntilWritersKeptOut &) = delete;

    void Release() {
        if (std::exchange(FHeld, false) && FCursor.TableData != nullptr)
            FCursor.UnlockTable(ltX, true);
    }

private:
    TMRVLocalCursor &FCursor;
    bool FHeld = true;
};

} // namespace

AnsiString RestructureBuildName(const AnsiString &tableName) {
    return TableBuildName(RestructureBuildPrefix, tableName);
}

bool IsRestructureBuildName(const AnsiString &name) {
    return IsTableBuildName(name, RestructureBuildPrefix);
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

// The caller's definitions are those it read before the restructure holds the table: another
// session's change may have landed in between, and applying them would drop what it made (an index,
// a column) or bring back what it dropped. So they are applied only when the table's definitions
// under the hold are the ones they were read from; otherwise the restructure is refused.
bool TMRVTable::RestructureTable(AnsiString &log) {
    CheckInactive();
    const TMRVDefinitionsStamp read = FDefinitionsRead;
    TMRVAdvFieldDefs fields;
    fields.Assign(RestructureFieldDefs);
    TMRVAdvIndexDefs indexes(this);
    indexes.Assign(RestructureIndexDefs);
    return RestructureTable(log, [&] {
        if (FDefinitionsRead != read)
            throw EMRVException(MRVErrorDefinitionsChanged,
                                "Cannot restructure table '%s'. Its definitions changed since they were read",
                                FTableName);
        RestructureFieldDefs.Assign(fields);
        RestructureIndexDefs.Assign(indexes);
    });
}

bool TMRVTable::RestructureTable(AnsiString &log, const std::function<void()> &editDefinitions) {
    CheckInactive();
    bool continueFlag = true;
    const AnsiString old = FTableName;

    // The table stays whole under its name until the switch: other sessions and processes read it
    // meanwhile, and their changes wait or are refused, so the copy misses none. The open is the hold:
    // from it on no other change of the table's definitions lands (on a multi-user file its open lock
    // keeps every exclusive lock out, elsewhere the open cursor refuses other sessions' changes), so
    // the definitions it reads are the ones the restructure changes. What is taken here is given back
    // on every way out, in the reverse order: the writers' lock, the right to write, the table's open.
    //
    // The restructure is a statement in the order of statement ages (Mrvdiskengine_statementage.h),
    // ALTER's own or one of its own: on a multi-user file its hold begins with the table alone, waited
    // for with the table closed between tries, each of which lets older statements that wait for the
    // table go first; younger ones wait behind it, and so first come, first served, changes of
    // definitions and writers alike. A table open elsewhere refuses it there, before the copy.
    TMRVStatementAgeScope age;
    TMRVAgedWaitsScope aged;
    // The switch's refusal, before the copy or at the switch itself.
    auto switchRefused = [&log](const Exception &e) {
        log += Format("Error restructuring table. Cannot delete table due to error: %s\r\n", {e.Message()});
        return false;
    };
    const bool shared = !FTemporary && !InMemory();
    constexpr Integer AloneTries = 50; // those of a table's open
    const auto alonePauseMs = static_cast<Cardinal>(100 * TMRVLocalCursor::LockDelayScalePercent / 100);
    if (!shared)
        Open(); // reads the definitions afresh into RestructureFieldDefs and RestructureIndexDefs
    else if (!MRVOpenHoldingLock(*this, ltX, AloneTries, alonePauseMs))
        return switchRefused(EMRVException(
            20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", old));
    TCloseAtExit closeAtExit(*this);
    auto *cursor = static_cast<TMRVLocalCursor *>(Cursor());
    TExclusiveUntilWritersKeptOut alone(*cursor);
    TMRVWholeStatementScope statement(Cursor());
    // Refused before anything changes, as the rename that began a restructure refused.
    CheckNotInTransaction(20181, "RenameTable");
    editDefinitions();

    auto newTable = std::make_unique<TMRVTable>();
    newTable->SetSessionName(SessionName());
    if (FTemporary)
        newTable->SetTemporary(true);
    else if (InMemory())
        newTable->SetInMemory(true);
    else
        newTable->SetDatabaseName(DatabaseName());
    newTable->SetBuildName(RestructureBuildPrefix, old);
    newTable->AdvFieldDefs.Assign(RestructureFieldDefs);
    newTable->AdvIndexDefs.Assign(RestructureIndexDefs);

    // A table open elsewhere would refuse the switch after the whole copy: it refuses now (in this
    // process; on a multi-user file the table alone above said so for every other).
    try {
        cursor->CheckReplaceable();
    } catch (const Exception &e) {
        return switchRefused(e);
    }
    TOtherWritersKeptOut writersOut(*cursor);
    alone.Release();
    // Drops the table being built unless it took the name: the table keeps its name, structure and
    // records.
    TDropUnlessSwitched dropBuilt(*newTable);
    try {
        newTable->CreateTable();
    } catch (const Exception &e) {
        log += Format("Error restructuring table. Cannot create table due to error: %s\r\n", {e.Message()});
        return false;
    }
    newTable->Open();
    const bool copied = RestructureCopy(*newTable, log, continueFlag) && continueFlag;
    newTable->Close();
    if (!copied)
        return false;
    try {
        cursor->ReplaceTableBy(newTable->TableName());
    } catch (const Exception &e) {
        return switchRefused(e);
    }
    dropBuilt.Switched();
    return true;
}
