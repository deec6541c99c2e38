// The session list, sessions and the components unit's start-up and shut-down: the session lock,
// finding or making the database components that datasets name, and counting their users.

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Ansistrings.h"
#include "Classes.h"
#include "Collation.h"
#include "Format.h"
#include "Mrvbaseengine_database.h"
#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_autoinc.h"
#include "Mrvmain_buildnames.h"

// Keeps the process-wide list of sessions and the databases registered with each, and sets up and
// tears down the components unit around a default session. DoOpenDatabase finds or makes a
// database component by name and counts the user; CloseDatabase takes the count back and closes or
// frees the database once nothing holds it. An active session keeps a component manager in
// FHandle, and MakeCurrent and StartSession switch which manager is current. FDatabases is changed
// under the session lock and the list of sessions under FListLock; code that needs both takes the
// session lock first.
TMRVSessionList *Sessions = nullptr;
TMRVSession *Session = nullptr;

// The lock must be re-enterable by its own thread: LockSession holds it while MakeCurrent may run
// StartSession, which takes it again.
TMRVOrderedLock &MRVSessionLock() {
    static TMRVOrderedLock lock(TMRVLockRank::Session, "the session lock");
    return lock;
}

namespace {

TMRVOrderedLock &SessionLock() {
    return MRVSessionLock();
}

// Set under the session lock; read by any thread.
std::atomic<TMRVSessionComponentManager *> CurrentSessionComponentManager = nullptr;
// The default session's manager. Other sessions own theirs in FPrivateHandle, and
// CurrentSessionComponentManager points at either kind without owning it.
std::unique_ptr<TMRVSessionComponentManager> SharedSessionComponentManager;
bool SessionComponentManagerCreated = false;
// Every component's constructor asks for the start-up, on any thread: the flag is read without the
// lock, the start-up and shut-down run under it.
std::atomic<bool> UnitStarted = false;
std::recursive_mutex UnitStartLock;

// Closes the sessions and databases a program left open when main returns.
class TUnitGuard {
public:
    ~TUnitGuard() { MRVComponentsShutdown(); }
};

} // namespace

void InitSessionComponentManager() {
    if (SessionComponentManagerCreated)
        return;
    SharedSessionComponentManager = std::make_unique<TMRVSessionComponentManager>();
    CurrentSessionComponentManager = SharedSessionComponentManager.get();
    SessionComponentManagerCreated = true;
}

// Clears the current pointer only if it still points at the shared manager, so a private manager
// that is current at that moment stays current.
void DoneSessionComponentManager() {
    if (!SessionComponentManagerCreated)
        return;
    SessionComponentManagerCreated = false;
    if (CurrentSessionComponentManager == SharedSessionComponentManager.get())
        CurrentSessionComponentManager = nullptr;
    SharedSessionComponentManager.reset();
}

// Gives the shared manager, not the current one, and raises error 20007 until
// InitSessionComponentManager has run.
TMRVSessionComponentManager *GetSessionComponentManager() {
    if (!SessionComponentManagerCreated)
        throw EMRVException(20007, "Database Engine is not initialized");
    return SharedSessionComponentManager.get();
}

void SetSessionComponentManager(TMRVSessionComponentManager *manager) {
    CurrentSessionComponentManager = manager;
}

void MRVComponentsStartup() {
    if (UnitStarted)
        return;
    std::lock_guard startGuard(UnitStartLock);
    if (UnitStarted)
        return;
    // Set before the default session is made, so that its constructor does not ask for the
    // start-up again.
    UnitStarted = true;
    DBDataList = new TMRVDBDataList(); // freed by MRVComponentsShutdown
    SetMRVDatabaseDataList(DBDataList);
    SetMRVAddConstraintForIndex(ComponentsAddConstraintForIndex);
    InstallMRVComponentServices();
    InstallEngineVariants();
    auto &variants = MRVEngineVariants();
    // Either factory may be unset; the list then starts without that kind of database data.
    if (variants.NewMemoryDatabaseData)
        DBDataList->Add(variants.NewMemoryDatabaseData());
    if (variants.NewTemporaryDatabaseData)
        DBDataList->Add(variants.NewTemporaryDatabaseData());
    IsDesignMode = false;
    // The list must exist before the default session: the constructor adds the session to it, and
    // the first one added is marked FIsDefault.
    Sessions = new TMRVSessionList();
    auto defaultSession = std::make_unique<TMRVSession>();
    Session = defaultSession.get();
    Sessions->FOwned.push_back(std::move(defaultSession));
    Session->SetSessionName("Default");
    // Made last, so that the statics made above (the variants, the services, the session lock that
    // the shutdown takes) end after it at exit; what the shutdown reaches that is made later (the file
    // handle table) is never destroyed.
    SessionLock();
    static TUnitGuard guard;
}

void MRVComponentsShutdown() {
    std::lock_guard guard(UnitStartLock);
    if (!UnitStarted)
        return;
    UnitStarted = false;
    // Sessions go before the database data list, so the list is still installed while they close
    // their databases. The global pointer stays set during the delete because each session's
    // destructor uses it to take itself out of FSessions, which is what lets CloseAll's loop end.
    delete Sessions;
    Sessions = nullptr;
    Session = nullptr;
    if (DBDataList != nullptr) {
        DBDataList->FreeAll();
        SetMRVDatabaseDataList(nullptr);
        delete DBDataList;
        DBDataList = nullptr;
    }
}

// --- session list -------------------------------------------------------------------------------

TMRVSessionList::TMRVSessionList() = default;

TMRVSessionList::~TMRVSessionList() {
    CloseAll();
}

void TMRVSessionList::AddSession(TMRVSession *session) {
    std::lock_guard guard(FListLock);
    if (FSessions.empty())
        session->FIsDefault = true;
    FSessions.push_back(session);
}

void TMRVSessionList::RemoveSession(TMRVSession *session) {
    std::lock_guard guard(FListLock);
    std::erase(FSessions, session);
}

// Works from the newest session to the oldest, so the default session, added first by the
// start-up, goes last. The others fall back to its manager as they stop. FListLock is held
// throughout and taken again by RemoveSession, so it too must be re-enterable.
void TMRVSessionList::CloseAll() {
    // The session lock before the list's own: closing a session takes the session lock.
    std::lock_guard sessionGuard(SessionLock());
    std::lock_guard guard(FListLock);
    while (!FSessions.empty()) {
        TMRVSession *last = FSessions.back();
        auto owned =
            std::find_if(FOwned.begin(), FOwned.end(), [last](const auto &s) { return s.get() == last; });
        if (owned != FOwned.end()) {
            // Moved out of FOwned before it is destroyed, so the vector is already consistent
            // while the destructor runs.
            std::unique_ptr<TMRVSession> doomed = std::move(*owned);
            FOwned.erase(owned);
            doomed.reset(); // takes itself out of FSessions
        } else {
            // A session the program owns: stopped and forgotten; the program frees it.
            last->SetActive(false);
            std::erase(FSessions, last);
        }
    }
}

Integer TMRVSessionList::GetCount() {
    std::lock_guard guard(FListLock);
    return static_cast<Integer>(FSessions.size());
}

// Valid indexes run from 0 to the count less one: with two sessions, index 2 raises "List index
// out of bounds (2)".
TMRVSession *TMRVSessionList::GetSession(Integer index) {
    std::lock_guard guard(FListLock);
    if (index < 0 || index >= static_cast<Integer>(FSessions.size()))
        throw EListError("List index out of bounds (" + Format("%d", {index}) + ")");
    return FSessions[static_cast<std::size_t>(index)];
}

// An empty name means the default session, which is null outside start-up and shut-down. Other
// names are compared ignoring case, and an unknown one gives null; GetSessionByName turns that
// null into error 20002.
TMRVSession *TMRVSessionList::FindSession(const AnsiString &name) {
    if (name.empty())
        return Session;
    std::lock_guard guard(FListLock);
    for (TMRVSession *session : FSessions)
        if (AnsiSameText(session->SessionName(), name))
            return session;
    return nullptr;
}

TMRVSession *TMRVSessionList::GetSessionByName(const AnsiString &name) {
    TMRVSession *session = FindSession(name);
    if (session == nullptr)
        throw EMRVException(20002, "Invalid session name '%s'", name);
    return session;
}

void TMRVSessionList::GetSessionNames(TStringList &strings) {
    strings.Clear();
    std::lock_guard guard(FListLock);
    for (TMRVSession *session : FSessions)
        strings.Add(session->SessionName());
}

// A session made here belongs to the list through FOwned, so the caller must not free it. Its
// constructor has already added it to FSessions, still unnamed; SetSessionName then checks the
// name for duplicates before the session is activated.
TMRVSession *TMRVSessionList::OpenSession(const AnsiString &name) {
    TMRVSession *session = FindSession(name);
    if (session == nullptr) {
        auto made = std::make_unique<TMRVSession>();
        session = made.get();
        {
            std::lock_guard guard(FListLock);
            FOwned.push_back(std::move(made));
        }
        session->SetSessionName(name);
    }
    session->SetActive(true);
    return session;
}

TMRVSession *TMRVSessionList::GetCurrentSession() {
    std::lock_guard guard(FListLock);
    // The null test matters: with no current manager, a stopped session's null handle would
    // otherwise match.
    for (TMRVSession *session : FSessions)
        if (session->FHandle != nullptr && session->FHandle == CurrentSessionComponentManager)
            return session;
    return nullptr;
}

// Passing a stopped session, whose handle is null, leaves no session current.
void TMRVSessionList::SetCurrentSession(TMRVSession *session) {
    SetSessionComponentManager(session->FHandle);
}

// --- session ------------------------------------------------------------------------------------

TMRVSession::TMRVSession(TComponent *owner) : TComponent(nullptr) {
    // The base gets a null owner and the session joins the real one only after this check, which
    // raises if another session there has AutoSessionName on. A refused session is thus never
    // inserted.
    ValidateAutoSession(owner, false);
    if (owner != nullptr)
        owner->InsertComponent(this);
    // The first component a program makes may be a session of its own. Starting the unit here puts
    // the default session in the list ahead of it, so this one is not marked as the default.
    if (Sessions == nullptr && Session == nullptr && !UnitStarted)
        MRVComponentsStartup(); // the default session is made by the start-up itself
    if (Sessions != nullptr)
        Sessions->AddSession(this);
}

TMRVSession::~TMRVSession() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) {
        // A database that fails to close must not keep the session alive.
    }
    if (Sessions != nullptr)
        Sessions->RemoveSession(this);
    // Database components still registered lose their session.
    std::lock_guard guard(SessionLock());
    // Walks a copy, so a database that leaves FDatabases when it loses its session does not
    // disturb the loop.
    for (TMRVDatabase *database : std::vector<TMRVDatabase *>(FDatabases))
        database->SetOwnerSession(nullptr);
    FTemporaries.clear();
}

void TMRVSession::SetActive(bool value) {
    // While the component is being loaded its properties may not all be set yet, so the wish is
    // only stored; Loaded acts on it.
    if (ComponentState().Contains(csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (value != Active())
        StartSession(value);
}

void TMRVSession::Loaded() {
    TComponent::Loaded();
    // Names are handed to the owner's datasets and databases before the session is activated.
    if (FAutoSessionName)
        SetSessionNames();
    if (FStreamedActive)
        SetActive(true);
}

void TMRVSession::CheckInactive() const {
    if (Active())
        DatabaseError("Cannot perform this operation on an active session", this);
}

// Returns with the session lock held and this session current; each successful call needs one
// UnlockSession. If starting the session raises, the lock is given back here, and the caller must
// not unlock.
void TMRVSession::LockSession() {
    SessionLock().Enter();
    try {
        MakeCurrent();
    } catch (...) {
        SessionLock().Leave();
        throw;
    }
}

void TMRVSession::UnlockSession() {
    SessionLock().Leave();
}

// A stopped session is started instead, and StartSession makes it current as its last step.
void TMRVSession::MakeCurrent() {
    if (Active())
        SetSessionComponentManager(FHandle);
    else
        SetActive(true);
}

TMRVSessionComponentManager *TMRVSession::GetHandle() {
    MakeCurrent();
    return FHandle;
}

// Starting picks the manager and makes it current; stopping closes the databases first and drops
// the manager after. FHandle is cleared last, so an exception from a closing database leaves the
// session with its handle.
void TMRVSession::StartSession(bool value) {
    std::lock_guard guard(SessionLock());
    if (value) {
        // Runs before the name is checked, so a handler can still supply the name.
        if (OnStartup)
            OnStartup(this);
        if (FSessionName.empty())
            DatabaseError("Session name missing", this);
        // The default session is started before any other, since a stopping session makes the
        // default's manager current again.
        if (this != Session && Session != nullptr && !Session->Active())
            Session->SetActive(true);
        if (FIsDefault) {
            InitSessionComponentManager();
            FHandle = GetSessionComponentManager();
        } else {
            FPrivateHandle = std::make_unique<TMRVSessionComponentManager>();
            FHandle = FPrivateHandle.get();
        }
        SetSessionComponentManager(FHandle);
    } else {
        // The databases below must close under this session's manager, whichever was current
        // before.
        SetSessionComponentManager(FHandle);
        for (auto i = static_cast<Integer>(FDatabases.size()) - 1; i >= 0; --i) {
            // Closing one database can take others off the list. With five databases, if closing
            // index 4 leaves two, indexes 3 and 2 are skipped and the loop goes on at 1.
            if (i >= static_cast<Integer>(FDatabases.size()))
                continue;
            TMRVDatabase *database = FDatabases[static_cast<std::size_t>(i)];
            // A temporary this session made is destroyed; a database of the program's own is just
            // closed and its component lives on.
            if (database->Temporary && OwnsTemporary(database))
                FreeTemporary(database);
            else
                database->Close();
        }
        if (FIsDefault) {
            DoneSessionComponentManager();
        } else {
            FPrivateHandle.reset();
            // The private manager is gone, so the current pointer must move off it: to the default
            // session's manager, or to null if that session is missing or stopped.
            SetSessionComponentManager(Session != nullptr ? Session->FHandle : nullptr);
        }
        FHandle = nullptr;
    }
}

void TMRVSession::AddDatabase(TMRVDatabase *database) {
    {
        std::lock_guard guard(SessionLock());
        FDatabases.push_back(database);
    }
    // Sent after the guard's scope ends, so this method does not itself hold the session lock
    // while the program's handler runs. RemoveDatabase does the same.
    DBNotification(dbAdd, database);
}

void TMRVSession::RemoveDatabase(TMRVDatabase *database) {
    {
        std::lock_guard guard(SessionLock());
        std::erase(FDatabases, database);
    }
    DBNotification(dbRemove, database);
}

void TMRVSession::DBNotification(TMRVDatabaseEvent event, TMRVDatabase *database) {
    if (OnDBNotify)
        OnDBNotify(event, database);
}

TMRVDatabase *TMRVSession::FindDatabase(const AnsiString &name) {
    std::lock_guard guard(SessionLock());
    // An unnamed database is passed over unless it is temporary, so an empty name cannot pick up a
    // program's component that has no name yet. The first match in order of registration wins.
    for (TMRVDatabase *database : FDatabases)
        if ((!database->DatabaseName().empty() || database->Temporary) &&
            AnsiSameText(database->DatabaseName(), name))
            return database;
    return nullptr;
}

// Prefers a database with the same owner as the caller, such as one on the same form, provided it
// shares its handle. Failing that, any database FindDatabase gives will do, shared or not.
TMRVDatabase *TMRVSession::DoFindDatabase(const AnsiString &name, TComponent *owner) {
    if (owner != nullptr) {
        std::lock_guard guard(SessionLock());
        for (TMRVDatabase *database : FDatabases)
            if (database->Owner() == owner && database->HandleShared &&
                AnsiSameText(database->DatabaseName(), name))
                return database;
    }
    return FindDatabase(name);
}

// Considers only open databases that share their handle. The result is a shared pointer, so the
// caller takes part in keeping the handle alive.
std::shared_ptr<TMRVLocalSession> TMRVSession::FindDatabaseHandle(const AnsiString &name) {
    std::lock_guard guard(SessionLock());
    for (TMRVDatabase *database : FDatabases)
        if (database->Handle() != nullptr && AnsiSameText(database->DatabaseName(), name) &&
            database->HandleShared)
            return database->SharedHandle();
    return nullptr;
}

// Compares addresses without touching the database.
bool TMRVSession::OwnsTemporary(const TMRVDatabase *database) const {
    std::lock_guard guard(SessionLock());
    return std::any_of(FTemporaries.begin(), FTemporaries.end(),
                       [database](const auto &d) { return d.get() == database; });
}

void TMRVSession::FreeTemporary(TMRVDatabase *database) {
    std::lock_guard guard(SessionLock());
    auto it = std::find_if(FTemporaries.begin(), FTemporaries.end(),
                           [database](const auto &d) { return d.get() == database; });
    if (it == FTemporaries.end())
        return;
    // Taken out of FTemporaries before it is destroyed, so calls back into the session from its
    // destructor no longer find it there. A database not in the list is left alone.
    std::unique_ptr<TMRVDatabase> doomed = std::move(*it);
    FTemporaries.erase(it);
    doomed.reset();
}

// Each successful call adds one user and needs one CloseDatabase: two opens of the same name bring
// UseCount to 2, and the database stays in use until the second close.
TMRVDatabase *TMRVSession::DoOpenDatabase(const AnsiString &name, TComponent *owner) {
    TMRVSessionLock lock(this);
    TMRVDatabase *database = DoFindDatabase(name, owner);
    bool made = false;
    if (database == nullptr) {
        auto temporary = std::make_unique<TMRVDatabase>(this);
        database = temporary.get();
        FTemporaries.push_back(std::move(temporary));
        made = true;
        database->SetDatabaseName(name);
        database->SetKeepConnection(KeepConnections);
        database->Temporary = true;
        database->SilentMode = true;
    }
    try {
        database->Open();
        // Counted only once Open has succeeded. On failure a temporary made by this call is freed,
        // while a database that existed before is kept with its count unchanged.
        ++database->UseCount;
    } catch (...) {
        if (made)
            FreeTemporary(database);
        throw;
    }
    return database;
}

// A count of 2 drops to 1 and the database stays open; a count of 1 drops to 0 and it is closed,
// unless KeepConnection holds it or it is already closing. The count stops at zero.
void TMRVSession::CloseDatabase(TMRVDatabase *database) {
    std::lock_guard guard(SessionLock());
    if (database->UseCount > 0)
        --database->UseCount;
    if (database->UseCount > 0 || database->KeepConnection() || database->Closing)
        return;
    if (!database->Temporary)
        database->Close();
    else if (!database->ComponentState().Contains(csDestroying))
        FreeTemporary(database);
}

// Frees the temporaries that stayed open without users, as KeepConnection allows. It runs
// backwards because FreeTemporary erases the entry, which shifts only entries already visited.
void TMRVSession::DropConnections() {
    std::lock_guard guard(SessionLock());
    for (auto i = static_cast<Integer>(FTemporaries.size()) - 1; i >= 0; --i) {
        TMRVDatabase *database = FTemporaries[static_cast<std::size_t>(i)].get();
        if (database->UseCount == 0)
            FreeTemporary(database);
    }
}

void TMRVSession::GetDatabaseNames(TStringList &strings) {
    // Gathered in a sorted list that ignores duplicates, so a name shared by several databases
    // appears once.
    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetDuplicates(dupIgnore);
    std::lock_guard guard(SessionLock());
    for (TMRVDatabase *database : FDatabases)
        sorted.Add(database->DatabaseName());
    strings.Assign(sorted);
}

// An empty database name gives an empty list. The database is opened as a counted user, so it must
// be closed on the error path too, or its count would stay one too high.
void TMRVSession::GetTableNames(const AnsiString &databaseName, TStringList &strings) {
    strings.Clear();
    if (databaseName.empty())
        return;
    TMRVDatabase *database = OpenDatabase(databaseName);
    try {
        if (database->Handle() != nullptr)
            database->Handle()->GetTablesList(strings);
    } catch (...) {
        CloseDatabase(database);
        throw;
    }
    CloseDatabase(database);
    RemoveTableBuildNames(strings);
}

// --- session names ------------------------------------------------------------------------------

void TMRVSession::SetSessionName(const AnsiString &name) {
    // FUpdatingAutoName lets UpdateAutoSessionName through while every other caller is refused.
    if (FAutoSessionName && !FUpdatingAutoName)
        DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
    CheckInactive();
    if (Sessions == nullptr) {
        FSessionName = name;
        return;
    }
    // Under the list's lock: other threads' look-ups read the names of its sessions.
    std::lock_guard guard(Sessions->FListLock);
    // An empty name skips the duplicate check: FindSession would answer it with the default
    // session, and clearing another session's name would be reported as a duplicate.
    if (!name.empty()) {
        TMRVSession *other = Sessions->FindSession(name);
        if (other != nullptr && other != this)
            DatabaseErrorFmt("Duplicate session name '%s'", {name}, this);
    }
    FSessionName = name;
}

// Turning it on needs an inactive session that is the only one on its owner. Turning it off gives
// the number back but leaves the current name in place.
void TMRVSession::SetAutoSessionName(bool value) {
    if (value == FAutoSessionName)
        return;
    if (value) {
        CheckInactive();
        ValidateAutoSession(Owner(), true);
        FAutoSessionNumber = -1;
        {
            std::lock_guard guard(SessionLock());
            auto &numbers = Sessions->SessionNumbers;
            std::size_t n = 0;
            // Takes the lowest free number. With flags {true, false, true}, n stops at 1 and the
            // name ends in _2; with {true, true}, the list grows and n is 2. Numbers freed by
            // other sessions are thus used again.
            while (n < numbers.size() && numbers[n])
                ++n;
            if (n == numbers.size())
                numbers.push_back(false);
            numbers[n] = true;
            FAutoSessionNumber = static_cast<Integer>(n);
        }
        FAutoSessionName = true;
        UpdateAutoSessionName();
    } else {
        if (FAutoSessionNumber >= 0) {
            std::lock_guard guard(SessionLock());
            Sessions->SessionNumbers[static_cast<std::size_t>(FAutoSessionNumber)] = false;
        }
        FAutoSessionName = false;
    }
}

void TMRVSession::UpdateAutoSessionName() {
    FUpdatingAutoName = true;
    try {
        // The number counts from zero but is shown from one: component Session1 with number 0
        // becomes Session1_1. The flag is reset on the error path too, or later manual renames
        // would slip past the check.
        SetSessionName(Format("%s_%d", {Name(), FAutoSessionNumber + 1}));
    } catch (...) {
        FUpdatingAutoName = false;
        throw;
    }
    FUpdatingAutoName = false;
    SetSessionNames();
}

void TMRVSession::SetName(const AnsiString &name) {
    TComponent::SetName(name);
    // The automatic name is built from the component's name, so it has to follow a rename.
    if (FAutoSessionName)
        UpdateAutoSessionName();
}

// Gives this session's name to the datasets and databases on the same owner. Those whose name
// differs at most in case are left alone, which avoids needless property changes.
void TMRVSession::SetSessionNames() {
    TComponent *owner = Owner();
    if (owner == nullptr)
        return;
    for (Integer i = 0; i < owner->ComponentCount(); ++i) {
        TComponent *component = owner->Components(i);
        if (auto *dataSet = dynamic_cast<TMRVDataSet *>(component)) {
            if (!AnsiSameText(dataSet->SessionName(), FSessionName))
                dataSet->SetSessionName(FSessionName);
        } else if (auto *database = dynamic_cast<TMRVDatabase *>(component)) {
            if (!AnsiSameText(database->SessionName(), FSessionName))
                database->SetSessionName(FSessionName);
        }
    }
}

// With allSessions, any other session on the owner is refused, as SetAutoSessionName needs;
// without it, only one that has AutoSessionName on, as the constructor needs. No owner means
// nothing to check.
void TMRVSession::ValidateAutoSession(TComponent *owner, bool allSessions) {
    if (owner == nullptr)
        return;
    for (Integer i = 0; i < owner->ComponentCount(); ++i) {
        auto *other = dynamic_cast<TMRVSession *>(owner->Components(i));
        if (other == nullptr || other == this)
            continue;
        if (allSessions)
            DatabaseError(
                "Cannot enable AutoSessionName property with more than one session on a form or data-module",
                this);
        if (other->FAutoSessionName)
            DatabaseErrorFmt(
                "Cannot add a session to the form or data-module while session '%s' has AutoSessionName "
                "enabled",
                {other->Name()}, this);
    }
}

// Covers components added after SetSessionNames has run: a new dataset takes the session's name,
// and a new database is attached to the session itself.
void TMRVSession::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (!FAutoSessionName || operation != opInsert)
        return;
    if (auto *dataSet = dynamic_cast<TMRVDataSet *>(component))
        dataSet->SetSessionNameDirect(FSessionName);
    else if (auto *database = dynamic_cast<TMRVDatabase *>(component))
        database->SetOwnerSession(this);
}
