// Database maintenance: repair, compaction, password and settings changes all copy every table
// into a new file beside the database (through table components) and let it replace the old file
// only when the copy is complete; truncation; the stub-plus-database file.
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "Classes.h"
#include "Files.h"
#include "Format.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_filereplace.h"
#include "Mrvmain_internal.h"
#include "Mrvmain_buildnames.h"
#include "Mrvtypesroutines.h"
#include "Streams.h"

namespace {

void WipeText(AnsiString &text) {
    std::memset(text.data(), 0, text.size());
    text.clear();
}

// Runs Action when the scope is left without Now (by a raise); Now runs it at once and lets it raise.
class TOnLeave {
public:
    explicit TOnLeave(std::function<void()> action) : FAction(std::move(action)) {}
    ~TOnLeave() {
        if (!FAction)
            return;
        try {
            FAction();
        } catch (...) {
        }
    }
    TOnLeave(const TOnLeave &) = delete;
    TOnLeave &operator=(const TOnLeave &) = delete;
    void Now() { std::exchange(FAction, nullptr)(); }

private:
    std::function<void()> FAction;
};

// Sets a pointer for the length of a scope.
template <class T> class TScopedPointer {
public:
    TScopedPointer(T *&slot, T *value) : FSlot(slot) { FSlot = value; }
    ~TScopedPointer() { FSlot = nullptr; }
    TScopedPointer(const TScopedPointer &) = delete;
    TScopedPointer &operator=(const TScopedPointer &) = delete;

private:
    T *&FSlot;
};

} // namespace

bool TMRVDatabase::InternalCopyDatabase(const AnsiString &newFileName, AnsiString &log, bool ignoreErrors,
                                        const AnsiString &newPassword, TMRVCryptoAlgorithm algorithm,
                                        Integer pageSize, Integer pagesPerExtent, Integer maxConnections,
                                        const TNotifyEvent &before, const TMRVProgressEvent &onProgress,
                                        const TNotifyEvent &after, const AnsiString &waitText) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    // Called by a program, the copy goes the way of every named copy: never onto its own source,
    // written beside the name and put there only when whole.
    return CopyIntoNamedFile(newFileName, [&](const AnsiString &fileName) {
        return CopyDatabaseInto(fileName, log, ignoreErrors, newPassword, algorithm, pageSize, pagesPerExtent,
                                maxConnections, before, onProgress, after, waitText);
    });
}

bool TMRVDatabase::CopyDatabaseInto(const AnsiString &newFileName, AnsiString &log, bool ignoreErrors,
                                    const AnsiString &newPassword, TMRVCryptoAlgorithm algorithm,
                                    Integer pageSize, Integer pagesPerExtent, Integer maxConnections,
                                    const TNotifyEvent &before, const TMRVProgressEvent &onProgress,
                                    const TNotifyEvent &after, const AnsiString &waitText) {
    FCopyAborted = false;
    FTablesNotCopied.clear();
    // Closing this database wipes its password (which NewPassword may be): the copy keeps both.
    AnsiString ownPassword = FPassword;
    AnsiString password = newPassword;
    if (before)
        before(this);
    else
        FWait.Before(waitText, SilentMode);
    log.clear();
    auto target = std::make_unique<TMRVDatabase>();
    target->SetSessionName(FSessionName);
    target->SetDatabaseFileName(newFileName);
    target->SetDatabaseName(GetTemporaryName("TempDatabase"));
    target->SetPassword(password);
    target->CryptoAlgorithm = algorithm;
    target->PageSize = pageSize;
    target->PagesPerExtent = pagesPerExtent;
    target->SetMaxConnections(maxConnections);
    const bool savedExclusive = Exclusive;
    const bool savedSilent = SilentMode;
    auto progressStep = [&](TObject *sender, Integer percent, bool &continueFlag) {
        if (onProgress)
            onProgress(sender, percent, continueFlag);
        else
            FWait.Progress(percent, continueFlag);
    };
    auto finish = [&] {
        target.reset();
        Exclusive = savedExclusive;
        SilentMode = savedSilent;
        FPassword = ownPassword;
        WipeText(ownPassword);
        WipeText(password);
        if (after)
            after(this);
        else
            FWait.After();
    };
    return RunThenFinish(
        [&] {
            try {
                target->CreateDatabase();
                target->Open();
            } catch (const Exception &e) {
                log += Format("Create database error: '%s'", {e.Message()});
                if (!ignoreErrors)
                    throw EMRVException(30449, "Create database error: '%s'", e.Message());
                return false;
            }
            if (FPlacement)
                FPlacement->File.MarkAsWorkingCopy();
            Exclusive = true;
            SilentMode = true;
            try {
                Open();
            } catch (...) {
                SilentMode = savedSilent;
                throw;
            }
            SilentMode = savedSilent;
            // An exclusive open that finds another process on the file opens it read-only instead,
            // and one that finds another session of this process joins it: a copy that is to replace
            // the file must keep every other process and session out until then, or what they wrote
            // would go with the old file.
            if (FPlacement && FPlacement->ReplacesSource && !FHandle->KeepOtherSessionsOut()) {
                Close();
                throw EMRVException(10462, "Error - database file %s is in use.", FDatabaseFileName);
            }
            FHandle->SetSuppressDBHeaderErrors(true);
            // The copy writes a sound header: what was wrong with the old one is said in the log. The
            // tables repair themselves in this file before they are copied: first its maps are made
            // anew from its pages, so that a damaged map neither hides a page of rows from the repair
            // nor lets it write over one.
            if (ignoreErrors) {
                log += FHandle->DescribeHeaderDamage();
                log += FHandle->RebuildFreeSpaceMaps();
            }
            // The source stays open (exclusively: every other process is refused) until the new file
            // is in place, so none opens the old file and writes what the new one would lose.
            TOnLeave closeSource([&] {
                if (FHandle)
                    FHandle->SetSuppressDBHeaderErrors(false);
                Close();
            });
            bool continueFlag = true;
            TStringList names;
            // A list that cannot be read fails the copy: no table may vanish without a word.
            FHandle->GetTablesList(names);
            const Integer count = names.Count();
            for (Integer i = 0; i < count && continueFlag; ++i) {
                const AnsiString name = names.Strings(i);
                // A restructure that did not end left its table whole under its own name; a
                // copy that did not end left a part of what its source still holds.
                if (IsTableBuildName(name))
                    continue;
                try {
                    TMRVTable table;
                    table.SetSessionName(FSessionName);
                    table.SetDatabaseName(FDatabaseName);
                    table.SetTableName(name);
                    // What the table's own repair changed (rows on unreadable pages, rebuilt
                    // indexes) goes into the log, so nothing is lost without a word.
                    if (ignoreErrors)
                        log += table.ValidateAndRepairMostUpdatedAndRecordPageIndex();
                    table.Open();
                    table.Close();
                    table.OnCopyProgress = progressStep;
                    table.BeforeCopy = [](TDataSet *) {};
                    table.AfterCopy = [](TDataSet *) {};
                    table.CopyTable(name, log, continueFlag, newFileName, password, ignoreErrors, false, true,
                                    i * 100 / count, (i + 1) * 100 / count);
                } catch (const Exception &e) {
                    AnsiString text =
                        Format("Problem occured while copying table '%s': '%s'", {name, e.Message()});
                    log += text;
                    FTablesNotCopied.push_back(name);
                    if (!ignoreErrors)
                        throw EMRVException(20199, text);
                }
            }
            if (!continueFlag) {
                closeSource.Now();
                FCopyAborted = true;
                return false;
            }
            bool ignored = true;
            progressStep(this, 100, ignored);
            // A copy that met an error writing its own file (a full disk) is not whole, whatever a
            // repair may skip of its source and log.
            const bool writtenWhole = !(target->Handle() && target->Handle()->WriteFailed());
            target->Close();
            if (!writtenWhole)
                log +=
                    Format("The new database file '%s' could not be written whole; it replaces nothing\r\n",
                           {newFileName});
            target->SetPassword(password); // closing wiped it
            if (writtenWhole)
                target->TruncateDatabase();
            const bool completed = writtenWhole && (ignoreErrors || log.empty());
            // A copy that lost a table never takes the database's place.
            if (completed && FPlacement && FTablesNotCopied.empty()) {
                if (FPlacement->BeforePlacing)
                    FPlacement->BeforePlacing();
                FPlacement->File.PutInPlace(false);
            }
            closeSource.Now();
            return completed;
        },
        finish);
}

bool TMRVDatabase::ReplaceByCopy(AnsiString &log, bool ignoreErrors, const AnsiString &password,
                                 TMRVCryptoAlgorithm algorithm, Integer pageSize, Integer pagesPerExtent,
                                 Integer maxConnections, const TNotifyEvent &before,
                                 const TMRVProgressEvent &onProgress, const TNotifyEvent &after,
                                 const AnsiString &waitText) {
    // Told before any copy starts, rather than a full disk midway.
    log = MissingRoomForReplacement(FDatabaseFileName);
    if (!log.empty())
        return false;
    TMaintenanceHold hold(FDatabaseFileName, false);
    TReplacementFile newFile(FDatabaseFileName);
    TCopyPlacement placement{newFile, nullptr};
    TScopedPointer<TCopyPlacement> placing(FPlacement, &placement);
    return InternalCopyDatabase(newFile.Name(), log, ignoreErrors, password, algorithm, pageSize,
                                pagesPerExtent, maxConnections, before, onProgress, after, waitText) &&
           FTablesNotCopied.empty();
}

bool TMRVDatabase::CopyIntoNamedFile(const AnsiString &target,
                                     const std::function<bool(const AnsiString &)> &copy) {
    // The database's own replacement is under way.
    if (FPlacement)
        return copy(target);
    // A new database made there would empty the source before its rows are copied.
    if (IsSameFile(target, FDatabaseFileName))
        throw EMRVException(30456, "Operation %s failed: %s", AnsiString("CopyDatabase"),
                            Format("'%s' is the database's own file", {target}));
    // What earlier copies into this name left when they were killed goes first.
    RemoveLeftoverCopies(target);
    // Replaced as the database itself is: only while no one has it open, and by a rename of a
    // complete copy, so another process's or session's rows are never thrown away under it. A name
    // no file has is given in the same way, so that a copy killed part-way leaves nothing there.
    std::optional<TExclusiveTarget> heldTarget;
    if (FileExists(target))
        heldTarget.emplace(target);
    TReplacementFile newFile(target);
    TCopyPlacement placement{newFile, nullptr, false};
    TScopedPointer<TCopyPlacement> placing(FPlacement, &placement);
    return copy(newFile.Name());
}

// --- repair -------------------------------------------------------------------------------------

// The tables repair themselves in a working copy of the file taken under the hold, never in the file
// itself: a repair that fails or is killed leaves the file as it was found, still asking for the
// repair.
bool TMRVDatabase::RepairFromWorkingCopy(const TMaintenanceHold &hold, const AnsiString &newFileName,
                                         AnsiString &log) {
    TReplacementFile work(FDatabaseFileName);
    hold.CopyTo(work.Name());
    work.MarkAsWorkingCopy();
    AnsiString password = FPassword;
    const AnsiString original = FDatabaseFileName;
    FDatabaseFileName = work.Name();
    return RunThenFinish(
        [&] {
            return InternalCopyDatabase(newFileName, log, true, password, CryptoAlgorithm, PageSize,
                                        PagesPerExtent, FMaxConnections, BeforeRepair, OnRepairProgress,
                                        AfterRepair, "Repairing Database...");
        },
        [&] {
            FDatabaseFileName = original;
            WipeText(password);
        });
}

bool TMRVDatabase::RepairDatabase(const AnsiString &newFileName, AnsiString &log) {
    CheckDatabaseName();
    CheckConnected();
    return CopyIntoNamedFile(newFileName, [&](const AnsiString &fileName) {
        const TMaintenanceHold hold(FDatabaseFileName, true);
        const bool completed = RepairFromWorkingCopy(hold, fileName, log);
        // A table that could not be copied is no success, even though the others were.
        return completed && log.empty();
    });
}

bool TMRVDatabase::RunRepair(AnsiString &log, const std::function<bool(const AnsiString &)> &mayDropTables) {
    CheckDatabaseName();
    CheckConnected();
    // Told before any copy starts, rather than a full disk midway.
    const AnsiString noRoom = MissingRoomForRepair(FDatabaseFileName);
    if (!noRoom.empty()) {
        log += noRoom;
        return false;
    }
    // No other writer changes the file while it is repaired, or the repaired file would lose the
    // change when it takes the file's place.
    const TMaintenanceHold hold(FDatabaseFileName, true);
    TReplacementFile newFile(FDatabaseFileName);
    // The original, never written by the repair, stays beside the repaired file: what the repair
    // could not read is not lost.
    TCopyPlacement placement{newFile, [&] { hold.CopyToBackup(); }};
    TScopedPointer<TCopyPlacement> placing(FPlacement, &placement);
    if (!RepairFromWorkingCopy(hold, newFile.Name(), log)) {
        if (log.empty())
            log = "Unknown error";
        return false;
    }
    // A table the copy lost is only in the original: it stays as it is, still asking for the repair,
    // unless the user, told exactly what cannot be saved, would rather go on with everything else.
    if (!FTablesNotCopied.empty() && mayDropTables) {
        AnsiString lost;
        for (const AnsiString &name : FTablesNotCopied)
            lost += Format("%stable '%s' with all its rows", {AnsiString(lost.empty() ? "" : ", "), name});
        const AnsiString backup = FDatabaseFileName + ".bak";
        if (mayDropTables(Format("The repair cannot save %s: %s\r\nMake the database whole from everything "
                                 "else it can read? The original file is kept as '%s' (or the next free "
                                 "'.bak' name).",
                                 {lost, log, backup}))) {
            const AnsiString kept = hold.CopyToBackup();
            newFile.PutInPlace(false);
            log += Format("The database was made whole without %s; the original file is kept as '%s'\r\n",
                          {lost, kept});
            return true;
        }
    }
    if (!FTablesNotCopied.empty()) {
        for (const AnsiString &name : FTablesNotCopied)
            log += Format("The database was not replaced: table '%s' could not be repaired whole\r\n", {name});
        return false;
    }
    return true;
}

AnsiString TMRVDatabase::RepairDatabase() {
    AnsiString log;
    RunRepair(log);
    return log;
}

// --- compaction ---------------------------------------------------------------------------------

bool TMRVDatabase::CompactDatabase(const AnsiString &newFileName) {
    CheckInactive();
    return CopyIntoNamedFile(newFileName, [&](const AnsiString &fileName) { return CompactInto(fileName); });
}

bool TMRVDatabase::CompactInto(const AnsiString &newFileName) {
    AnsiString log;
    bool result;
    try {
        result = InternalCopyDatabase(newFileName, log, false, FPassword, CryptoAlgorithm, PageSize,
                                      PagesPerExtent, FMaxConnections, BeforeCompact, OnCompactProgress,
                                      AfterCompact, "Compacting Database...");
    } catch (...) {
        DeleteFileA(newFileName);
        throw;
    }
    if (result)
        return true;
    DeleteFileA(newFileName);
    if (FCopyAborted)
        return false;
    throw EMRVException(30456, "Operation %s failed: %s", AnsiString("CompactDatabase"), log);
}

bool TMRVDatabase::CompactDatabase() {
    CheckInactive();
    // Told before any copy starts, rather than a full disk midway.
    const AnsiString noRoom = MissingRoomForReplacement(FDatabaseFileName);
    if (!noRoom.empty())
        throw EMRVException(30456, "Operation %s failed: %s", AnsiString("CompactDatabase"), noRoom);
    TMaintenanceHold hold(FDatabaseFileName, false);
    TReplacementFile newFile(FDatabaseFileName);
    TCopyPlacement placement{newFile, nullptr};
    TScopedPointer<TCopyPlacement> placing(FPlacement, &placement);
    return CompactInto(newFile.Name());
}

// --- password and settings ----------------------------------------------------------------------

AnsiString TMRVDatabase::ChangePassword(const AnsiString &newPassword) {
    return ChangePassword(newPassword, CryptoAlgorithm);
}

AnsiString TMRVDatabase::ChangePassword(const AnsiString &newPassword, TMRVCryptoAlgorithm algorithm) {
    AnsiString log;
    if (ReplaceByCopy(log, false, newPassword, algorithm, PageSize, PagesPerExtent, FMaxConnections,
                      BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword,
                      "Changing Database Password...")) {
        FPassword = newPassword;
        CryptoAlgorithm = algorithm;
    }
    return log;
}

bool TMRVDatabase::ChangeDatabaseSettings(AnsiString &log, bool ignoreErrors, const AnsiString &password,
                                          TMRVCryptoAlgorithm algorithm, Integer pageSize,
                                          Integer pagesPerExtent, Integer maxConnections) {
    // The text is the engine's own; 0 is refused as well.
    if (maxConnections <= 0)
        throw EMRVException(20274, "MaxConnections value must be positive ( >= 0)");
    if (!ReplaceByCopy(log, ignoreErrors, password, algorithm, pageSize, pagesPerExtent, maxConnections,
                       BeforeChangeDatabaseSettings, OnChangeDatabaseSettingsProgress,
                       AfterChangeDatabaseSettings, "Changing Database Settings..."))
        return false;
    FPassword = password;
    CryptoAlgorithm = algorithm;
    return true;
}

// --- truncation and the stub-plus-database file ---------------------------------------------------

void TMRVDatabase::TruncateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    const bool savedExclusive = Exclusive;
    AnsiString password = FPassword;
    Exclusive = true;
    try {
        Open();
        FHandle->TruncateDatabase();
    } catch (...) {
        try {
            Close();
        } catch (...) {
        }
        Exclusive = savedExclusive;
        FPassword = password;
        WipeText(password);
        throw;
    }
    Close();
    Exclusive = savedExclusive;
    FPassword = password;
    WipeText(password);
}

void TMRVDatabase::MakeExecutableDatabase(const AnsiString &stubFileName, const AnsiString &outputFileName) {
    // The database is opened first and shuts writers out: while a session has it open for writing the
    // copy fails before the output exists, and while it is read no session can open it for writing and
    // tear the copy.
    TFileStream database(FDatabaseFileName, fmOpenRead | fmShareDenyWrite);
    TFileStream stub(stubFileName, fmOpenRead | fmShareDenyNone);
    // Created without execute permission: nothing on this system runs it.
    TFileStream output(outputFileName, fmCreate);
    output.CopyFrom(stub, 0);
    output.CopyFrom(database, 0);
    if (!FlushFileBuffers(output.Handle()))
        RaiseLastOSError();
}
