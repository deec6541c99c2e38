// The long operations of a table that move its records into another table: copy (into this
// database, another file or "MEMORY"), import from any dataset and export into any dataset; their
// progress goes to the table's events or the wait dialog (the restructure is in Mrvmain_restructure.cpp).
#include "Ansistrings.h"
#include "Collation.h"
#include "Files.h"
#include "Format.h"
#include "Mrvbaseengine_database.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_buildnames.h"
#include "Mrvmain_internal.h"
#include "Mrvtypesroutines.h"

namespace {

// The text of an exception for a log line.
AnsiString MessageOf(const std::exception &e) {
    if (const auto *error = dynamic_cast<const Exception *>(&e))
        return error->Message();
    return e.what();
}

void CloseQuietly(TDataSet *dataSet) {
    try {
        dataSet->Close();
    } catch (...) {
        // The operation's own error is the one to report.
    }
}

} // namespace

// --- default progress steps ---------------------------------------------------------------------

bool TMRVTable::QuietOperations() {
    if (FTemporary)
        return true;
    TMRVDatabase *database = FDatabase;
    if (database == nullptr) {
        TMRVSession *session = Sessions->FindSession(SessionName());
        database = session != nullptr ? session->DoFindDatabase(DatabaseName(), Owner()) : nullptr;
    }
    return database != nullptr && database->SilentMode;
}

void TMRVTable::InternalBefore(const TMRVDataSetNotifyEvent &handler, const AnsiString &waitText,
                               TDataSet *sender) {
    if (handler)
        handler(sender);
    else
        FWait.Before(waitText, QuietOperations());
}

void TMRVTable::InternalProgress(const TMRVProgressEvent &handler, TObject *sender, Integer percentDone,
                                 bool &continueFlag) {
    if (handler)
        handler(sender, percentDone, continueFlag);
    else
        FWait.Progress(percentDone, continueFlag);
}

void TMRVTable::InternalAfter(const TMRVDataSetNotifyEvent &handler, TDataSet *sender) {
    if (handler)
        handler(sender);
    else
        FWait.After();
}

// Import and export hold no database data's lock around the record copy: each read of the source
// and each post into the destination takes its own, as every call into a cursor does. Code that
// either side runs meanwhile (a filter whose subquery depends on the outer row, a record-filter event,
// calculated fields, scroll and progress events) may so open components, and a copy from one file
// into another never holds one file's lock while it waits for the other's (docs/threads.md).
void TMRVTable::CopyIntoLog(TDataSet *source, TDataSet *destination, const TMRVProgressEvent &handler,
                            const char *lineFormat, AnsiString &log) {
    bool continueFlag = true;
    AnsiString copyLog;
    InternalCopyRecords(
        source, destination, copyLog, continueFlag, true, false,
        [this, &handler](TObject *sender, Integer percent, bool &go) {
            InternalProgress(handler, sender, percent, go);
        },
        0, 100);
    if (!copyLog.empty())
        log += Format(lineFormat, {copyLog});
}

// --- copy ---------------------------------------------------------------------------------------

void TMRVTable::CopyTable(const AnsiString &newTableName, const AnsiString &destDatabaseFileName,
                          const AnsiString &destDatabasePassword) {
    AnsiString log;
    bool continueFlag = true;
    CopyTable(newTableName, log, continueFlag, destDatabaseFileName, destDatabasePassword, false, false, true,
              0, 100);
}

bool TMRVTable::CopyTable(const AnsiString &newTableName, AnsiString &log, bool &continueFlag,
                          const AnsiString &destDatabaseFileName, const AnsiString &destDatabasePassword,
                          bool ignoreErrors, bool overwriteExistingTable, bool copyIndexes,
                          Integer minProgress, Integer maxProgress) {
    const bool wasOpen = Active();
    TBookmark bookmark;
    if (wasOpen) {
        bookmark = GetBookmark();
        Close();
    }
    Open();
    std::unique_ptr<TMRVDatabase> ownDatabase;
    auto finish = [&] {
        InternalAfter(AfterCopy, this);
        ReturnToBookmark(this, wasOpen, bookmark);
        ownDatabase.reset();
    };
    return RunThenFinish(
        [&] {
            // Either raises the error or, when errors are ignored, logs it and ends the copy with false.
            auto fail = [&](Integer code, const AnsiString &text) {
                if (!ignoreErrors)
                    throw EMRVException(code, text);
                log += text + "\r\n";
            };
            TMRVDatabase *destination = nullptr;
            AnsiString destinationFile;
            bool sameDatabase = false;
            if (destDatabaseFileName.empty()) {
                destination = FDatabase;
                destinationFile = InMemory() || destination == nullptr ? AnsiString("MEMORY")
                                                                       : destination->DatabaseFileName();
                sameDatabase = true;
            } else if (destDatabaseFileName == "MEMORY") {
                destinationFile = "MEMORY";
                sameDatabase = InMemory();
            } else {
                destinationFile = destDatabaseFileName;
                sameDatabase =
                    !InMemory() && FDatabase != nullptr &&
                    ExpandFileName(destDatabaseFileName) == ExpandFileName(FDatabase->DatabaseFileName());
                ownDatabase = std::make_unique<TMRVDatabase>();
                ownDatabase->SetDatabaseName(GetTemporaryName("TempDb"));
                ownDatabase->SetDatabaseFileName(destDatabaseFileName);
                ownDatabase->SetPassword(destDatabasePassword);
                // The mode in which the process holds the file open, if it does: never both modes.
                ownDatabase->MultiUser = MRVFileOpenMultiUser(destDatabaseFileName);
                try {
                    ownDatabase->Open();
                } catch (const Exception &e) {
                    if (!ignoreErrors)
                        throw;
                    log += Format("Cannot open database '%s': %s\r\n", {destDatabaseFileName, e.Message()});
                    return false;
                }
                destination = ownDatabase.get();
            }
            if (sameDatabase && AnsiSameText(newTableName, FTableName)) {
                // Never delete or overwrite the source.
                fail(30447, Format("Cannot copy table '%s.%s' into it self", {destinationFile, FTableName}));
                return false;
            }
            for (const auto &def : FieldDefs())
                if (FindField(def->Name()) == nullptr)
                    throw EMRVException(
                        20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                        FTableName, def->Name());
            InternalBefore(BeforeCopy, "Copy Table...", this);

            auto copy = std::make_unique<TMRVTable>();
            copy->SetTableName(newTableName);
            if (destDatabaseFileName.empty()) {
                copy->SetSessionName(SessionName());
                if (FTemporary)
                    copy->SetTemporary(true);
                else if (InMemory())
                    copy->SetInMemory(true);
            }
            if (destination != nullptr && !copy->Temporary() && !copy->InMemory()) {
                copy->SetSessionName(destination->SessionName());
                copy->SetDatabaseName(destination->DatabaseName());
            } else if (destination == nullptr) {
                copy->SetDatabaseName("MEMORY");
            }
            copy->AdvFieldDefs.Assign(RestructureFieldDefs);
            if (copyIndexes)
                copy->AdvIndexDefs.Assign(RestructureIndexDefs, true);
            if (copy->Exists()) {
                if (!overwriteExistingTable) {
                    fail(destinationFile == "MEMORY" ? 10515 : 30448,
                         Format("Table '%s.%s' already exists", {destinationFile, newTableName}));
                    return false;
                }
                copy->DeleteTable();
            }
            // A copy into a file is made and filled under a name of its own and takes the asked name
            // in one step at its end: one killed or refused part-way leaves no table under that name.
            const bool build = destinationFile != "MEMORY" && !copy->Temporary();
            if (build)
                copy->SetBuildName(CopyBuildPrefix, newTableName);
            try {
                copy->CreateTable();
            } catch (const Exception &e) {
                fail(30450, Format("Create table '%s.%s' error: '%s'",
                                   {destinationFile, newTableName, e.Message()}));
                return false;
            }
            bool result;
            try {
                copy->Open();
                // No other session or process writes to the copy while it is filled.
                TMRVWholeChangeScope whole(copy->Cursor());
                result = InternalCopyRecords(
                    this, copy.get(), log, continueFlag, ignoreErrors, false,
                    [this](TObject *sender, Integer percent, bool &go) {
                        InternalProgress(OnCopyProgress, sender, percent, go);
                    },
                    minProgress, maxProgress);
            } catch (...) {
                if (build)
                    DropBuiltTableQuietly(*copy);
                else
                    CloseQuietly(copy.get());
                throw;
            }
            copy->Close();
            if (build) {
                try {
                    copy->RenameTable(newTableName);
                } catch (const Exception &e) {
                    // Another session took the name meanwhile, or the file refuses the change.
                    DropBuiltTableQuietly(*copy);
                    fail(30450, Format("Create table '%s.%s' error: '%s'",
                                       {destinationFile, newTableName, e.Message()}));
                    return false;
                }
            }
            // An abort or a record that failed is no success.
            return result && continueFlag;
        },
        finish);
}

// --- import -------------------------------------------------------------------------------------

bool TMRVTable::ImportTable(TDataSet *source) {
    AnsiString log;
    return ImportTable(source, log, nullptr);
}

bool TMRVTable::ImportTable(TDataSet *source, AnsiString &log, const TIndexDefs *indexDefs) {
    const AnsiString before = log;
    CheckInactive();
    TDataSet::SetFiltered(false);
    IndexDefs().Clear();
    AdvIndexDefs.Clear();
    FieldDefs().Clear();
    AdvFieldDefs.Clear();
    if (auto *engineSource = dynamic_cast<TMRVDataSet *>(source)) {
        AdvFieldDefs.Assign(engineSource->AdvFieldDefs);
        AdvIndexDefs.Assign(engineSource->AdvIndexDefs, true);
    } else {
        FieldDefs().Assign(&source->FieldDefs());
        if (indexDefs != nullptr) {
            for (const auto &def : *indexDefs) {
                if (def->Fields.empty()) {
                    log += Format("Cannot import index '%s'. Index type is not supported, index skipped",
                                  {def->Name});
                    continue;
                }
                TIndexDef *added = IndexDefs().AddIndexDef();
                added->Name = def->Name;
                added->Fields = def->Fields;
                added->DescFields = def->DescFields;
                added->CaseInsFields = def->CaseInsFields;
                added->Options = def->Options;
            }
            for (const auto &def : IndexDefs())
                if (def->Name.empty()) {
                    def->Name = "idxPrimaryKey";
                    break;
                }
        }
    }
    try {
        CreateTable();
    } catch (const Exception &e) {
        log += Format("Error importing table. Cannot create table due to error: %s\r\n", {e.Message()});
        return false;
    }
    Open();
    if (Cursor() == nullptr)
        throw EMRVException(10259, "Nil pointer occured");
    // Closed on every way out; a failure of the close after the copy's own error is dropped.
    const bool copied = RunThenFinish(
        [&] {
            // No other session or process writes to the table while it is filled. The copy holds no
            // database data's lock around the source's code (see CopyIntoLog).
            TMRVWholeChangeScope whole(Cursor());
            InternalBefore(BeforeImport, "Import Table...", this);
            return RunThenFinish(
                [&] {
                    CopyIntoLog(source, this, OnImportProgress,
                                "Error importing table. Cannot copy data due to error: %s\r\n", log);
                    return log == before;
                },
                [&] { InternalAfter(AfterImport, this); });
        },
        [&] { Close(); });
    return copied;
}

// --- export -------------------------------------------------------------------------------------

bool TMRVTable::ExportTable(TDataSet *destination, const std::function<void()> &createTableProc) {
    AnsiString log;
    return ExportTable(destination, createTableProc, log);
}

bool TMRVTable::ExportTable(TDataSet *destination, const std::function<void()> &createTableProc,
                            AnsiString &log) {
    const AnsiString before = log;
    const bool wasOpen = Active();
    destination->Close();
    TBookmark bookmark;
    if (wasOpen)
        bookmark = GetBookmark();
    Close();
    Open();
    if (Cursor() == nullptr)
        throw EMRVException(10262, "Nil pointer occured");
    if (auto *engineDestination = dynamic_cast<TMRVDataSet *>(destination))
        engineDestination->AdvFieldDefs.Assign(AdvFieldDefs);
    else
        destination->FieldDefs().Assign(&FieldDefs());
    try {
        if (createTableProc)
            createTableProc();
    } catch (const std::exception &e) {
        log += Format("Error exporting table. Cannot create table due to error: %s\r\n", {MessageOf(e)});
        return false;
    }
    try {
        destination->Open();
        for (const auto &def : destination->FieldDefs())
            def->SetRequired(false);
        for (const auto &field : destination->Fields())
            field->SetRequired(false);
    } catch (const std::exception &e) {
        log += Format("Error exporting table. Cannot open destination table due to error: %s\r\n",
                      {MessageOf(e)});
        return false;
    }
    auto finish = [&] {
        InternalAfter(AfterExport, this);
        ReturnToBookmark(this, wasOpen, bookmark);
    };
    return RunThenFinish(
        [&] {
            InternalBefore(BeforeExport, "Export Table...", this);
            CopyIntoLog(this, destination, OnExportProgress,
                        "Error exporting table. Cannot copy data due to error: %s\r\n", log);
            return log == before;
        },
        finish);
}
