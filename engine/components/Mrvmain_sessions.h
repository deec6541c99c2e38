// Sessions and database components: the process-wide session list with the default session
// "Default", the session lock, the database components a session finds or makes for datasets,
// and TMRVDatabase, through which a program names, creates, opens and closes one database file.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Components.h"
#include "Dbcommon.h"
#include "Mrvlockorder.h"
#include "Mrvmain_dialogs.h"
#include "Mrvmain_progress.h"
#include "Mrvscopedlock.h"
#include "Mrvsecurity.h"
#include "Rtltypes.h"
#include "Syncobjs.h"

class TMRVDatabase;
class TMRVDataSet;
class TMRVLocalSession;
class TMaintenanceHold;
class TReplacementFile;
class TMRVSession;
class TStringList;

// The handle of a started session (a plain token).
class TMRVSessionComponentManager : public TObject {};

void InitSessionComponentManager();
void DoneSessionComponentManager();
// 20007 "Database Engine is not initialized" before InitSessionComponentManager.
TMRVSessionComponentManager *GetSessionComponentManager();
void SetSessionComponentManager(TMRVSessionComponentManager *manager);

enum TMRVDatabaseEvent : Byte { dbOpen, dbClose, dbAdd, dbRemove };
using TMRVDatabaseNotifyEvent = std::function<void(TMRVDatabaseEvent event, TMRVDatabase *database)>;

class TMRVSessionList {
public:
    TMRVSessionList();
    ~TMRVSessionList();
    TMRVSessionList(const TMRVSessionList &) = delete;
    TMRVSessionList &operator=(const TMRVSessionList &) = delete;

    void AddSession(TMRVSession *session);
    void RemoveSession(TMRVSession *session);
    // Frees every session, last to first.
    void CloseAll();
    Integer GetCount();
    TMRVSession *GetSession(Integer index);
    // Empty name: the default session; else the first session of that name, ignoring case.
    TMRVSession *FindSession(const AnsiString &name);
    // 20002 "Invalid session name '%s'" when FindSession finds none.
    TMRVSession *GetSessionByName(const AnsiString &name);
    void GetSessionNames(TStringList &strings);
    // FindSession, or a new session of that name (owned by the list); then started.
    TMRVSession *OpenSession(const AnsiString &name);
    TMRVSession *GetCurrentSession();
    void SetCurrentSession(TMRVSession *session);

    // Bit n set: number n is taken by a session with an automatic name.
    std::vector<bool> SessionNumbers;

private:
    friend class TMRVSession;
    friend void MRVComponentsStartup();
    TCriticalSection FListLock;
    std::vector<TMRVSession *> FSessions;             // creation order (borrowed)
    std::vector<std::unique_ptr<TMRVSession>> FOwned; // the sessions the list made itself
};

class TMRVSession : public TComponent {
    friend class TMRVSessionList;
    friend void MRVComponentsStartup();

public:
    explicit TMRVSession(TComponent *owner = nullptr);
    ~TMRVSession() override;

    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool value);
    const AnsiString &SessionName() const { return FSessionName; }
    void SetSessionName(const AnsiString &name);
    bool IsDefault() const { return FIsDefault; }
    void SetName(const AnsiString &name) override;
    void Loaded() override;

    // "Cannot perform this operation on an active session" when active.
    void CheckInactive() const;
    // The process-wide session lock (re-entrant), then MakeCurrent.
    void LockSession();
    void UnlockSession();
    void MakeCurrent();
    TMRVSessionComponentManager *GetHandle();

    void AddDatabase(TMRVDatabase *database);
    void RemoveDatabase(TMRVDatabase *database);
    void DBNotification(TMRVDatabaseEvent event, TMRVDatabase *database);
    TMRVDatabase *FindDatabase(const AnsiString &name);
    TMRVDatabase *DoFindDatabase(const AnsiString &name, TComponent *owner);
    // The engine session of an open database component of that name with HandleShared set.
    std::shared_ptr<TMRVLocalSession> FindDatabaseHandle(const AnsiString &name);
    TMRVDatabase *OpenDatabase(const AnsiString &name) { return DoOpenDatabase(name, nullptr); }
    // Finds (or makes a temporary) database component, opens it and counts the use.
    TMRVDatabase *DoOpenDatabase(const AnsiString &name, TComponent *owner);
    void CloseDatabase(TMRVDatabase *database);
    // Frees every unused temporary database component.
    void DropConnections();
    TMRVDatabase *GetDatabase(Integer index) const { return FDatabases.at(static_cast<std::size_t>(index)); }
    Integer GetDatabaseCount() const { return static_cast<Integer>(FDatabases.size()); }
    void GetDatabaseNames(TStringList &strings);
    void GetTableNames(const AnsiString &databaseName, TStringList &strings);
    // True while the database component is one this session made and owns.
    bool OwnsTemporary(const TMRVDatabase *database) const;
    // Frees a temporary database component of this session.
    void FreeTemporary(TMRVDatabase *database);

    bool KeepConnections = true;
    TNotifyEvent OnStartup;
    TMRVDatabaseNotifyEvent OnDBNotify;

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    void StartSession(bool value);
    void UpdateAutoSessionName();
    void SetSessionNames();
    void ValidateAutoSession(TComponent *owner, bool allSessions);

    TMRVSessionComponentManager *FHandle = nullptr;
    std::unique_ptr<TMRVSessionComponentManager> FPrivateHandle;
    std::vector<TMRVDatabase *> FDatabases;                  // registration order (borrowed)
    std::vector<std::unique_ptr<TMRVDatabase>> FTemporaries; // the temporary components it made
    bool FStreamedActive = false;
    bool FIsDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoName = false;
    AnsiString FSessionName;
    Integer FAutoSessionNumber = -1;
};

// The process-wide session lock (re-entrant for its owner thread); first in the order of the engine's
// locks (Mrvlockorder.h).
TMRVOrderedLock &MRVSessionLock();

// Holds the process-wide session lock for one scope (and makes the session current).
using TMRVSessionLock = TMRVScopedLock<TMRVSession, &TMRVSession::LockSession, &TMRVSession::UnlockSession>;

// The process-wide list and the default session; made on first use of the components unit.
extern TMRVSessionList *Sessions;
extern TMRVSession *Session;
// Starts the components unit once (the shared database list with "MEMORY" and "TEMP", the session
// list and the default session); every component constructor calls it.
void MRVComponentsStartup();
// Frees the sessions, then the remaining database data; idempotent.
void MRVComponentsShutdown();

using TMRVPasswordEvent = std::function<void(TObject *sender, bool &continueAsking)>;
using TMRVOnNeedRepairEvent = std::function<void(TObject *sender, bool &doRepair)>;

// "5.17 " whatever the decimal separator.
AnsiString MRVCurrentVersion();

class TMRVDatabase : public TComponent {
public:
    explicit TMRVDatabase(TComponent *owner = nullptr);
    ~TMRVDatabase() override;

    bool Connected() const { return FHandle != nullptr; }
    void SetConnected(bool value);
    AnsiString CurrentVersion() const { return MRVCurrentVersion(); }
    const AnsiString &DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const AnsiString &value);
    const AnsiString &DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const AnsiString &value);
    const AnsiString &SessionName() const { return FSessionName; }
    void SetSessionName(const AnsiString &value);
    // Kept in memory only; overwritten when the database closes.
    const AnsiString &Password() const { return FPassword; }
    void SetPassword(const AnsiString &value) { FPassword = value; }
    // Read-only as set, or for the current open alone (the file or its folder takes no writes, or
    // another process holds the file); the setting itself is not changed by an open.
    bool ReadOnly() const;
    void SetReadOnly(bool value) { FReadOnly = value; }
    // The current open fell back to read-only because another process holds the file.
    bool ReadOnlyBecauseInUse() const;
    // For such an open: whether the other process changed the file since it was opened, so that
    // rows read through it may be old (a close and a new open read them afresh). False otherwise.
    bool ChangedByOtherProcess() const;
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool value);
    bool Exists() const;
    bool InTransaction() const;
    Integer MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(Integer value) { FMaxConnections = value; }
    void Loaded() override;

    bool Exclusive = false;
    bool HandleShared = false;
    bool MultiUser = false;
    bool SilentMode = false;
    bool DisableTempFiles = false;
    Integer PageSize = 4096;
    Integer PagesPerExtent = 8;
    TMRVCryptoAlgorithm CryptoAlgorithm = craRijndael_128; // 0: no encryption chosen
    TMRVPasswordEvent OnPassword;
    TMRVOnNeedRepairEvent OnNeedRepair;

    void Open();
    void Close();
    void CreateDatabase();
    void DeleteDatabase();
    void RenameDatabase(const AnsiString &newFileName);
    // Any failure is swallowed: the list holds what was read.
    void GetTablesList(TStringList &list);
    bool TableExists(const AnsiString &name);
    void StartTransaction();
    void Commit(bool flush = true);
    void Rollback();
    Integer GetDBFileConnectionsCount();
    void FlushBuffers();
    void CloseDataSets();
    TMRVDataSet *GetDataSet(Integer index) const { return FDataSets.at(static_cast<std::size_t>(index)); }
    Integer GetDataSetCount() const { return static_cast<Integer>(FDataSets.size()); }
    void SetHandle(std::shared_ptr<TMRVLocalSession> handle);
    TMRVLocalSession *Handle() const { return FHandle.get(); }
    std::shared_ptr<TMRVLocalSession> SharedHandle() const { return FHandle; }
    bool GetPassword();

    // --- maintenance: each copies every table into a new file that then replaces the database ------
    // Repairs the (closed) database; the original stays as "<file>.bak". Answers the log of the
    // problems met ("Unknown error" when the repair could not complete and nothing was replaced).
    AnsiString RepairDatabase();
    // Copies every readable table into NewFileName; true only when every table was copied.
    bool RepairDatabase(const AnsiString &newFileName, AnsiString &log);
    // False when the user aborted; a table that cannot be copied raises (20199), a copy that ends
    // without success 30456 with its log; the old file stays in every such case.
    bool CompactDatabase();
    bool CompactDatabase(const AnsiString &newFileName);
    AnsiString ChangePassword(const AnsiString &newPassword);
    AnsiString ChangePassword(const AnsiString &newPassword, TMRVCryptoAlgorithm algorithm);
    // 20274 for MaxConnections below 1.
    bool ChangeDatabaseSettings(AnsiString &log, bool ignoreErrors, const AnsiString &password,
                                TMRVCryptoAlgorithm algorithm, Integer pageSize, Integer pagesPerExtent,
                                Integer maxConnections);
    // Cuts the free pages off the end of the (closed) database file.
    void TruncateDatabase();
    // Writes the stub file followed by the database file (not executable on this system).
    void MakeExecutableDatabase(const AnsiString &stubFileName, const AnsiString &outputFileName);
    // The copy all of them share; true when the copy completed (with IgnoreErrors even when tables
    // were lost: the log names them), false after an abort or a failed create.
    bool InternalCopyDatabase(const AnsiString &newFileName, AnsiString &log, bool ignoreErrors,
                              const AnsiString &password, TMRVCryptoAlgorithm algorithm, Integer pageSize,
                              Integer pagesPerExtent, Integer maxConnections, const TNotifyEvent &before,
                              const TMRVProgressEvent &onProgress, const TNotifyEvent &after,
                              const AnsiString &waitText);

    TNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact, BeforeChangePassword,
        AfterChangePassword, BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
    TMRVProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress,
        OnChangeDatabaseSettingsProgress;

    void CheckDatabaseName() const;
    void CheckActive() const;
    void CheckInactive();
    void CheckConnected() const;
    // Moves the component to the session named SessionName (20002 for a missing one when required).
    void CheckSessionName(bool required);

    // Set by the session for the components it makes for datasets.
    bool Temporary = false;
    // True while Close runs (its datasets release the database without freeing it).
    bool Closing = false;
    // Datasets that opened the database through the session and have not released it.
    Integer UseCount = 0;
    TMRVSession *OwnerSession() const { return FSession; }
    void SetOwnerSession(TMRVSession *session);
    void AddDataSet(TMRVDataSet *dataSet);
    void RemoveDataSet(TMRVDataSet *dataSet);

private:
    void ValidateName(const AnsiString &name);
    void CreateHandle();
    void DestroyHandle();
    bool OpenFromExistingDB();
    bool DoOnNeedRepair();
    bool DoOnNeedConvert();
    void RepairAndReconnect(bool converting);
    // The repair of RepairDatabase (): true when the repaired file is in place. When a table cannot
    // be copied whole, mayDropTables (when set) is asked with the text that names what would be lost;
    // its yes puts the copy of everything else in place, the original kept as "<file>.bak".
    bool RunRepair(AnsiString &log, const std::function<bool(const AnsiString &)> &mayDropTables = nullptr);
    bool RepairFromWorkingCopy(const TMaintenanceHold &hold, const AnsiString &newFileName, AnsiString &log);
    bool ReplaceByCopy(AnsiString &log, bool ignoreErrors, const AnsiString &password,
                       TMRVCryptoAlgorithm algorithm, Integer pageSize, Integer pagesPerExtent,
                       Integer maxConnections, const TNotifyEvent &before,
                       const TMRVProgressEvent &onProgress, const TNotifyEvent &after,
                       const AnsiString &waitText);
    // Runs copy with the name it is to write when the caller names the file: refused (30456) when that
    // is the database's own file; an existing file is written beside and replaced once complete.
    bool CompactInto(const AnsiString &newFileName);
    bool CopyIntoNamedFile(const AnsiString &target, const std::function<bool(const AnsiString &)> &copy);
    // The copy itself: every table into NewFileName, which the running placement (if any) puts in
    // place when the copy is whole.
    bool CopyDatabaseInto(const AnsiString &newFileName, AnsiString &log, bool ignoreErrors,
                          const AnsiString &password, TMRVCryptoAlgorithm algorithm, Integer pageSize,
                          Integer pagesPerExtent, Integer maxConnections, const TNotifyEvent &before,
                          const TMRVProgressEvent &onProgress, const TNotifyEvent &after,
                          const AnsiString &waitText);
    void DoOpen();
    void WipePassword();

    AnsiString FDatabaseFileName;
    AnsiString FDatabaseName;
    AnsiString FSessionName;
    AnsiString FPassword;
    bool FReadOnly = false;
    bool FKeepConnection = true;
    Integer FMaxConnections = 500;
    // A handle shared by several components lives while one of them uses it.
    std::shared_ptr<TMRVLocalSession> FHandle;
    bool FBorrowed = false;
    bool FConnectAfterLoad = false;
    bool FInRepair = false;
    bool FCopyAborted = false; // the last InternalCopyDatabase was stopped by the user
    // Tables the last InternalCopyDatabase could not copy (the log says why): such a copy never takes
    // the database's place.
    std::vector<AnsiString> FTablesNotCopied;
    // The file that takes the database's place when the running copy completes (null: the copy only
    // writes its file). It is marked as a working copy when created, and put in place while the
    // copy's source is still open, so that no other process opens the old file in between.
    struct TCopyPlacement {
        TReplacementFile &File;
        std::function<void()> BeforePlacing; // the repair keeps the original as "<file>.bak" first
        bool ReplacesSource = true;          // false: it replaces a file the caller named
    };
    TCopyPlacement *FPlacement = nullptr;
    TMRVWaitSteps FWait;
    TMRVSession *FSession = nullptr;      // borrowed
    std::vector<TMRVDataSet *> FDataSets; // borrowed
};
