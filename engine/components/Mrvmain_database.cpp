// TMRVDatabase: naming a database inside its session, opening it (shared handle, missing file,
// repair or convert question, password retry), creating, deleting and renaming its file, its
// table list and its transactions.

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Classes.h"
#include "Collation.h"
#include "Files.h"
#include "Format.h"
#include "Formatsettings.h"
#include "Mrvbaseengine_database.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_filereplace.h"
#include "Mrvmain_buildnames.h"

namespace {

// Shared by every database in the program. Each hook may be unset, so it is tested before it is
// called.
TMRVMessageDialogFunc MessageDialog;
TMRVPasswordDialogFunc PasswordDialog;
TMRVRepairDatabaseFunc RepairDatabaseFunc;

// With no dialog installed the answer is No, so a program without a user interface gets no repair
// or conversion by way of a question.
bool AskDialog(TMRVDialogKind kind, const AnsiString &text) {
    return MessageDialog ? MessageDialog(kind, text) : false;
}

// The characters are overwritten before clear(): afterwards the size is zero and memset would
// cover nothing.
void Wipe(AnsiString &text) {
    std::memset(text.data(), 0, text.size());
    text.clear();
}

} // namespace

void SetMRVMessageDialog(TMRVMessageDialogFunc dialog) {
    MessageDialog = std::move(dialog);
}

void SetMRVPasswordDialog(TMRVPasswordDialogFunc dialog) {
    PasswordDialog = std::move(dialog);
}

void SetMRVRepairDatabase(TMRVRepairDatabaseFunc repair) {
    RepairDatabaseFunc = std::move(repair);
}

AnsiString MRVCurrentVersion() {
    // Fixed "5.17 ": the decimal separator never enters the text.
    return "5.17 ";
}

TMRVDatabase::TMRVDatabase(TComponent *owner) : TComponent(owner) {
    MRVComponentsStartup();
    auto *session = dynamic_cast<TMRVSession *>(owner);
    // An owner that is not a session (a form, or none) leaves the database in the default session.
    FSession = session != nullptr ? session : Session;
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
    if (owner != nullptr && owner->ComponentState().Contains(csDesigning))
        IsDesignMode = true;
}

// Close comes first because it notifies the session, so the database leaves the session's list
// only at the end. An error from Close must not escape a destructor.
TMRVDatabase::~TMRVDatabase() {
    Destroying();
    try {
        Close();
    } catch (...) {
        // Destruction goes on; the handle is released below in any case.
    }
    FHandle.reset();
    WipePassword();
    if (FSession != nullptr)
        FSession->RemoveDatabase(this);
}

void TMRVDatabase::WipePassword() {
    Wipe(FPassword);
}

void TMRVDatabase::SetOwnerSession(TMRVSession *session) {
    if (session == FSession)
        return;
    // Taken off the old session's list while FSession still points to it. A null session leaves
    // the database in no list.
    if (FSession != nullptr)
        FSession->RemoveDatabase(this);
    FSession = session;
    if (FSession != nullptr)
        FSession->AddDatabase(this);
}

void TMRVDatabase::AddDataSet(TMRVDataSet *dataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
        FDataSets.push_back(dataSet);
}

void TMRVDatabase::RemoveDataSet(TMRVDataSet *dataSet) {
    std::erase(FDataSets, dataSet);
}

// --- guards and names ---------------------------------------------------------------------------

void TMRVDatabase::CheckDatabaseName() const {
    // A temporary database may go without a name; any other is found in its session by that name.
    if (FDatabaseName.empty() && !Temporary)
        DatabaseError("Database name missing", this);
}

void TMRVDatabase::CheckActive() const {
    if (!FHandle)
        DatabaseError("Cannot perform this operation on a closed database", this);
}

// In the designer a property change closes the database quietly; at run time it is refused until
// the program closes the database itself.
void TMRVDatabase::CheckInactive() {
    if (!FHandle)
        return;
    if (ComponentState().Contains(csDesigning))
        Close();
    else
        DatabaseError("Cannot perform this operation on an open database", this);
}

// Unlike CheckInactive this never closes anything, in the designer either: creating, deleting or
// renaming the file needs a database that is already closed.
void TMRVDatabase::CheckConnected() const {
    if (FHandle)
        DatabaseError("Cannot perform this operation on an open database", this);
}

// Brings FSession in line with FSessionName. With required set, as for opening and the file
// operations, the session is also activated; without it the database only moves if the session is
// found.
void TMRVDatabase::CheckSessionName(bool required) {
    TMRVSession *session =
        required ? Sessions->GetSessionByName(FSessionName) : Sessions->FindSession(FSessionName);
    if (session != nullptr && session != FSession) {
        SetOwnerSession(session);
        FreeNotification(session);
        try {
            // The name was unique in the old session only. If the new one already has it, the name
            // is cleared before the error goes on, so two databases there do not share it.
            ValidateName(FDatabaseName);
        } catch (...) {
            FDatabaseName.clear();
            throw;
        }
    }
    if (required && FSession != nullptr)
        FSession->SetActive(true);
}

// Names are compared without regard to case, so "Sales" clashes with "SALES" in the same session.
// The clash is allowed when both databases share handles. It is resolved by freeing the other one
// when that is temporary and has a UseCount of 0; otherwise it is an error.
void TMRVDatabase::ValidateName(const AnsiString &name) {
    if (name.empty() || FSession == nullptr)
        return;
    TMRVSessionLock lock(FSession);
    TMRVDatabase *other = nullptr;
    for (Integer i = 0; i < FSession->GetDatabaseCount(); ++i) {
        TMRVDatabase *candidate = FSession->GetDatabase(i);
        if (candidate != this && AnsiSameText(candidate->DatabaseName(), name)) {
            other = candidate;
            break;
        }
    }
    if (other == nullptr || (other->HandleShared && HandleShared))
        return;
    if (!other->Temporary || other->UseCount > 0)
        DatabaseErrorFmt("Duplicate database name '%s'", {name}, this);
    FSession->FreeTemporary(other);
}

void TMRVDatabase::SetDatabaseName(const AnsiString &value) {
    // While the component is being loaded its other properties may not be set yet, so the value is
    // stored without checks.
    if (ComponentState().Contains(csLoading)) {
        FDatabaseName = value;
        return;
    }
    if (value == FDatabaseName)
        return;
    CheckInactive();
    ValidateName(value);
    FDatabaseName = value;
}

void TMRVDatabase::SetDatabaseFileName(const AnsiString &value) {
    if (ComponentState().Contains(csLoading)) {
        FDatabaseFileName = value;
        return;
    }
    if (value == FDatabaseFileName)
        return;
    // A new file name closes an open database instead of refusing the change, as SetDatabaseName
    // does at run time.
    SetConnected(false);
    FDatabaseFileName = value;
}

void TMRVDatabase::SetSessionName(const AnsiString &value) {
    if (ComponentState().Contains(csLoading)) {
        FSessionName = value;
        return;
    }
    CheckInactive();
    if (value == FSessionName)
        return;
    FSessionName = value;
    if (!ComponentState().Contains(csDestroying))
        CheckSessionName(false);
}

void TMRVDatabase::SetKeepConnection(bool value) {
    FKeepConnection = value;
    // Closes at once only when nothing uses the connection: no use counted, no dataset attached.
    if (!value && UseCount == 0 && FDataSets.empty() && FHandle)
        Close();
}

void TMRVDatabase::SetConnected(bool value) {
    if (ComponentState().Contains(csLoading)) {
        // Only remembered here: opening now could use a file name or session not yet read. Loaded
        // opens the database once all properties are in.
        FConnectAfterLoad = value;
        return;
    }
    if (value == Connected())
        return;
    if (value)
        Open();
    else
        Close();
}

void TMRVDatabase::Loaded() {
    TComponent::Loaded();
    // Open checks the session name itself through DoOpen, so only a database that stays closed
    // needs the check here.
    if (FConnectAfterLoad)
        Open();
    else
        CheckSessionName(false);
}

bool TMRVDatabase::ReadOnly() const {
    return FReadOnly || (FHandle && FHandle->ReadOnly);
}

bool TMRVDatabase::ReadOnlyBecauseInUse() const {
    return FHandle && FHandle->ReadOnlyBecauseInUse;
}

bool TMRVDatabase::ChangedByOtherProcess() const {
    return FHandle && FHandle->ChangedByOtherProcess();
}

bool TMRVDatabase::Exists() const {
    return !FDatabaseFileName.empty() && FileExists(FDatabaseFileName);
}

bool TMRVDatabase::InTransaction() const {
    return FHandle && FHandle->InTransaction;
}

// --- handle -------------------------------------------------------------------------------------

void TMRVDatabase::CreateHandle() {
    // Only fills in a new handle from the component's properties; the file is touched when the
    // caller calls SetConnected or CreateDatabase on it. A property changed later does not reach
    // this handle through here.
    auto handle = std::make_shared<TMRVLocalSession>();
    handle->DatabaseName = FDatabaseName;
    handle->DatabaseFileName = FDatabaseFileName;
    handle->Password.Password = FPassword;
    handle->Password.CryptoAlgorithm = CryptoAlgorithm;
    handle->PageSize = PageSize;
    handle->PagesPerExtent = PagesPerExtent;
    // A negative value becomes 0. Cast directly, -1 would turn into the largest Cardinal.
    handle->MaxConnections = static_cast<Cardinal>(std::max(FMaxConnections, 0));
    handle->ReadOnly = FReadOnly;
    handle->Exclusive = Exclusive;
    handle->MultiUser = MultiUser;
    if (MultiUser)
        handle->SessionName = FSessionName;
    FHandle = std::move(handle);
    FBorrowed = false;
}

void TMRVDatabase::DestroyHandle() {
    // Moved into a local first, so the component already counts as closed while the handle
    // disconnects, and use_count is 1 exactly when nobody else holds it. With one borrower the
    // count is 2 and the connection stays up.
    std::shared_ptr<TMRVLocalSession> handle = std::move(FHandle);
    FHandle.reset();
    // The last user of a shared handle disconnects it; borrowers keep it alive until they close.
    if (handle && handle.use_count() == 1)
        handle->SetConnected(false);
}

bool TMRVDatabase::OpenFromExistingDB() {
    if (FSession == nullptr)
        return false;
    std::shared_ptr<TMRVLocalSession> handle = FSession->FindDatabaseHandle(FDatabaseName);
    if (!handle)
        return false;
    FHandle = std::move(handle);
    // Tells Close to drop just this reference and leave the disconnecting to others.
    FBorrowed = true;
    return true;
}

bool TMRVDatabase::DoOnNeedRepair() {
    // A handler decides alone: its answer is final, No unless it sets the flag, and no dialog
    // follows.
    if (OnNeedRepair) {
        bool doRepair = false;
        OnNeedRepair(this, doRepair);
        return doRepair;
    }
    // The repair may open the database itself; that open must not ask about a repair again.
    if (FInRepair)
        return false;
    return AskDialog(mdkRepairQuestion,
                     "Database file was not correctly closed last time. Do you want to repair it?");
}

bool TMRVDatabase::DoOnNeedConvert() {
    if (FInRepair)
        return false;
    // The user's only copy is rewritten: converted only after a Yes (the original stays as a backup).
    return AskDialog(
        mdkConvertNotice,
        "Database file you are opening is of old format. It will be converted to the current "
        "Morvinta Database format now. It is recommended to make a backup of the database before "
        "continuing. Do you want to convert it?");
}

void TMRVDatabase::RepairAndReconnect(bool converting) {
    // The copy uses the file's own settings (the component's, when the file's head could not be read).
    if (FHandle) {
        PageSize = FHandle->PageSize;
        PagesPerExtent = FHandle->PagesPerExtent;
        FMaxConnections = static_cast<Integer>(FHandle->MaxConnections);
        CryptoAlgorithm = FHandle->Password.CryptoAlgorithm;
    }
    // The repair needs the file let go. Close would not do here: it also wipes FPassword, which
    // CreateHandle reads again below, and disconnects the datasets.
    DestroyHandle();
    bool oldInRepair = FInRepair;
    FInRepair = true;
    AnsiString log;
    try {
        // An installed function replaces the built-in repair and reports failure by raising.
        // RunRepair returns false instead, which is turned into an exception so that both failures
        // are reported in one place.
        if (RepairDatabaseFunc) {
            log = RepairDatabaseFunc(this);
        } else if (!RunRepair(log, [](const AnsiString &text) { return AskDialog(mdkRepairLossQuestion, text); })) {
            throw Exception(log);
        }
    } catch (const std::exception &e) {
        // Put back to its earlier value, not to false, so that a nested call does not end the
        // outer repair's state.
        FInRepair = oldInRepair;
        // The code stays; the reason is told beside it.
        if (converting)
            throw EMRVException(20238, "Cannot convert database to the new format. %s", AnsiString(e.what()));
        throw EMRVException(MRVErrorRepairFailed,
                            "The database could not be repaired and is left as it was. %s", AnsiString(e.what()));
    }
    FInRepair = oldInRepair;
    if (!log.empty())
        AskDialog(mdkRepairLog, log);
    CreateHandle();
    FHandle->SetConnected(true);
}

void TMRVDatabase::DoOpen() {
    CheckDatabaseName();
    // Comes before the search for a shared handle and before the lock, because it may move the
    // database to another session and both use FSession.
    CheckSessionName(true);
    if (HandleShared && OpenFromExistingDB())
        return;
    TMRVSessionLock lock(FSession);
    if (!Temporary && !Exists())
        DatabaseErrorFmt("Database file '%s' does not exist", {FDatabaseFileName}, this);
    // Each pass makes a new handle, because CreateHandle copies FPassword and a newly typed
    // password would not reach an old one. The loop ends on success, after a repair, or by an
    // error.
    for (;;) {
        try {
            CreateHandle();
            if (!FHandle)
                DatabaseError("Database open error", this);
            FHandle->SetConnected(true);
            // In silent or design mode nobody is asked and the file stays open as it is. A No has
            // the same effect.
            if (FHandle->NeedsAttention && !SilentMode && !IsDesignMode) {
                auto &variants = MRVEngineVariants();
                double version =
                    variants.GetHeaderVersion ? variants.GetHeaderVersion(FHandle->DatabaseData) : 3.0;
                // Version 2.5 is converted; 3.0 goes to the repair question, as does a file whose
                // version cannot be asked for. The limit just under 3.0 keeps a value like 2.9999
                // from counting as old.
                const bool converting = version < 2.99;
                if (converting ? DoOnNeedConvert() : DoOnNeedRepair())
                    RepairAndReconnect(converting);
            }
            break;
        } catch (const EMRVException &e) {
            // Released before any question, so the file is not held open while a password is typed
            // or a repair runs.
            DestroyHandle();
            if (e.NativeError == 30445 && GetPassword())
                continue;
            // A head of the file that cannot be read (its signature, session slots or table list): the
            // repair may still find the tables by their own pages.
            const bool headDamaged = e.NativeError == 10470 || e.NativeError == 20153 ||
                                     e.NativeError == 20155 || e.NativeError == 30369;
            if (headDamaged && !SilentMode && !IsDesignMode && DoOnNeedRepair()) {
                RepairAndReconnect(false);
                // Leaves the loop instead of trying again, as RepairAndReconnect has already
                // connected a new handle.
                break;
            }
            throw;
        } catch (...) {
            DestroyHandle();
            throw;
        }
    }
    // What maintenance copies killed part-way left beside the file goes (a running one keeps its own).
    if (!FHandle->ReadOnly)
        RemoveLeftoverCopies(FDatabaseFileName);
    // Tables are not dropped from a file still marked as needing attention, for example after a
    // declined repair, nor during a repair.
    if (!FHandle->NeedsAttention && !FInRepair) {
        try {
            DropUnfinishedBuilds(*this);
        } catch (...) {
            // A leftover that cannot go now is harmless (it holds a copy only) and goes at a later open.
        }
    }
    // The component takes over the values the open file really has. In the designer the values set
    // there are kept.
    if (!ComponentState().Contains(csDesigning)) {
        CryptoAlgorithm = FHandle->Password.CryptoAlgorithm;
        PageSize = FHandle->PageSize;
        PagesPerExtent = FHandle->PagesPerExtent;
        FMaxConnections = static_cast<Integer>(FHandle->MaxConnections);
    }
    FSession->DBNotification(dbOpen, this);
}

void TMRVDatabase::Open() {
    if (FHandle)
        return;
    if (!ComponentState().Contains(csDesigning)) {
        DoOpen();
        return;
    }
    // At design time an error is shown instead of raised, so the database may still be closed
    // after Open returns.
    try {
        DoOpen();
    } catch (const Exception &e) {
        MessageDialog ? (void)MessageDialog(mdkError, e.Message()) : (void)0;
    }
}

void TMRVDatabase::Close() {
    if (!FHandle)
        return;
    // Sent while the handle and the datasets are still there for whoever is notified.
    if (FSession != nullptr)
        FSession->DBNotification(dbClose, this);
    Closing = true;
    try {
        CloseDataSets();
    } catch (...) {
        // A dataset that fails to disconnect stops the closing: the handle stays, and the flag
        // must not remain set on an open database.
        Closing = false;
        throw;
    }
    Closing = false;
    if (FBorrowed) {
        FHandle.reset();
        FBorrowed = false;
    } else {
        DestroyHandle();
    }
    FHandle.reset();
    UseCount = 0;
    WipePassword();
}

void TMRVDatabase::CloseDataSets() {
    // Queries first (they may hold cursors on the tables), then the rest from the last.
    for (;;) {
        // Searched afresh on each pass, since Disconnect may change FDataSets and make an iterator
        // invalid. The erase after it makes sure the list shrinks even if Disconnect left the
        // dataset in.
        auto query = std::find_if(FDataSets.begin(), FDataSets.end(),
                                  [](TMRVDataSet *d) { return dynamic_cast<TMRVTable *>(d) == nullptr; });
        if (query == FDataSets.end())
            break;
        TMRVDataSet *dataSet = *query;
        dataSet->Disconnect();
        std::erase(FDataSets, dataSet);
    }
    while (!FDataSets.empty()) {
        TMRVDataSet *dataSet = FDataSets.back();
        dataSet->Disconnect();
        std::erase(FDataSets, dataSet);
    }
}

bool TMRVDatabase::GetPassword() {
    if (OnPassword) {
        bool continueAsking = false;
        // The handler says only whether to try again; no password comes back through this call.
        OnPassword(this, continueAsking);
        return continueAsking;
    }
    if (SilentMode || !PasswordDialog)
        return false;
    AnsiString typed;
    bool ok = PasswordDialog(typed);
    if (ok)
        FPassword = typed;
    // The local copy is overwritten whether the user confirmed or cancelled.
    Wipe(typed);
    return ok;
}

void TMRVDatabase::SetHandle(std::shared_ptr<TMRVLocalSession> handle) {
    if (FHandle)
        Close();
    if (!handle)
        return;
    CheckDatabaseName();
    CheckSessionName(true);
    // Compared only after CheckSessionName, which may switch FSession and activates it. A handle
    // with no owner token is refused too.
    if (handle->OwnerToken == nullptr || handle->OwnerToken != FSession->GetHandle())
        DatabaseError("Database handle owned by a different session", this);
    FHandle = std::move(handle);
    FSession->DBNotification(dbOpen, this);
    FBorrowed = true;
}

// --- file operations ----------------------------------------------------------------------------

void TMRVDatabase::CreateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    TMRVSessionLock lock(FSession);
    // This handle serves only to create the file and is dropped either way, so the database is
    // still closed afterwards and must be opened to be used.
    CreateHandle();
    if (!FHandle)
        DatabaseError("Cannot create database", this);
    try {
        FHandle->CreateDatabase();
    } catch (...) {
        FHandle.reset();
        throw;
    }
    FHandle.reset();
}

void TMRVDatabase::DeleteDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    DeleteFileA(FDatabaseFileName);
}

void TMRVDatabase::RenameDatabase(const AnsiString &newFileName) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckConnected();
    // The property follows the file only if the move succeeded; otherwise it still names the old
    // file.
    if (MoveFileA(FDatabaseFileName, newFileName))
        FDatabaseFileName = newFileName;
}

void TMRVDatabase::GetTablesList(TStringList &list) {
    try {
        // A closed database is opened for the reading and closed again after it; one that was open
        // stays open.
        bool wasClosed = !FHandle;
        if (wasClosed)
            SetConnected(true);
        FHandle->GetTablesList(list);
        if (wasClosed)
            SetConnected(false);
    } catch (...) {
        // The list keeps what was read.
    }
    // A table the engine builds (a restructure, a copy), here or in another process, is none of the
    // user's.
    RemoveTableBuildNames(list);
}

bool TMRVDatabase::TableExists(const AnsiString &name) {
    // Opens a closed database and leaves it open. The handle is tested again below because Open
    // can return without one at design time.
    if (!FHandle)
        Open();
    return FHandle && FHandle->TableExists(name);
}

void TMRVDatabase::StartTransaction() {
    CheckActive();
    // Transactions do not nest: a second start is an error and leaves the running one as it was.
    if (FHandle->InTransaction)
        DatabaseError("Database is already within a transaction", this);
    FHandle->StartTransaction();
}

void TMRVDatabase::Commit(bool flush) {
    CheckActive();
    FHandle->Commit(flush);
}

void TMRVDatabase::Rollback() {
    CheckActive();
    FHandle->Rollback();
}

Integer TMRVDatabase::GetDBFileConnectionsCount() {
    CheckDatabaseName();
    CheckSessionName(true);
    // A closed database is an error here; it is not opened just to be counted.
    CheckActive();
    return FHandle->GetDBFileConnectionsCount();
}

void TMRVDatabase::FlushBuffers() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    FHandle->FlushBuffers();
}
