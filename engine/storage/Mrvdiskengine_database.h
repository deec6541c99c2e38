// TMRVDiskDatabaseData: the open state of one database file, shared by every session of the process
// that connects to it. It owns the disk page manager, the system directory, the session slots file,
// the table list and the table-lock manager; it connects sessions in single-user or multi-user
// mode, keeps the table list, hands out object numbers, and commits and rolls back a session.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_writeright.h"
#include "Mrvsecurity.h"
#include "Rtltypes.h"

class TMRVActiveSessionsFile;
class TMRVDatabaseTableLockManager;
class TMRVDiskTableData;
class TMRVDiskPageManager;
class TMRVSystemDirectory;
class TMRVTableListFile;

class TMRVDiskDatabaseData : public TMRVDatabaseData {
public:
    TMRVDiskDatabaseData();
    ~TMRVDiskDatabaseData() override;

    void ConnectSession(TMRVBaseSession *session) override;
    void DisconnectSession(TMRVBaseSession *session) override;
    void GetTablesList(TStringList &list) override;
    // Writes a new file from DatabaseName, Password, PageSize, PagesPerExtent and MaxSessionCount
    // and closes it again.
    void CreateDatabase() override;
    TMRVTableData *CreateTableData(TMRVCursor *cursor) override;
    // A table data that keeps definitions no longer to be trusted is freed here, so that the
    // caller meets the table as if it had never been open.
    TMRVTableData *FindTableData(TMRVCursor *cursor) override;
    Integer GetNewObjectId() override;
    void Commit(Integer sessionID, bool flush) override;
    void Rollback(Integer sessionID) override;
    void FlushBuffers() override;
    // Single user: the statement takes the right before it reads (refused with 20311 while another
    // session's statement holds it or another session has a transaction open); the session's own
    // statements nest.
    void BeginWholeStatement(Integer sessionID, const AnsiString &tableName) override;
    void EndWholeStatement(Integer sessionID) override;

    // Called by the first connection; a failure leaves the object closed.
    void OpenDatabase(TMRVBaseSession *session, bool exclusive, bool &repairNeeded);
    // Safe on a half-opened object.
    void CloseDatabase();
    bool IsOpen() const { return DiskPageManager != nullptr; }

    // The table list (20129, 20130, 20131 without a table list file).
    void AddTable(Integer tableObjectID, const AnsiString &tableName, Integer metadataPageNo,
                  Integer mostUpdatedPageNo, Integer locksPageNo);
    void OpenTable(const AnsiString &tableName, Integer &tableObjectID, Integer &metadataPageNo,
                   Integer &mostUpdatedPageNo, Integer &locksPageNo);
    void RemoveTable(const AnsiString &tableName);
    void RenameTable(const AnsiString &oldName, const AnsiString &newName);
    // The repair's new counters and locks files of a table whose own could not be read (the caller
    // applies the engine's session).
    void SetTableFiles(const AnsiString &tableName, Integer mostUpdatedPageNo, Integer locksPageNo);
    // Removes tableName's entry and gives its name to replacementName's, in one write of the list.
    void ReplaceTable(const AnsiString &tableName, const AnsiString &replacementName);
    bool TableInList(const AnsiString &tableName);
    // The table-structure lock (20210 / 20211); it guards the table list. Counted: a nested take
    // neither takes the byte again nor gives it up at its end.
    void LockTables();
    void UnlockTables();

    TMRVPassword *GetPassword() { return &Password; }
    bool GetEncrypted() const;
    void TruncateDatabase();
    Integer GetDBFileConnectionsCount();
    // Runs work when one session of this process is the only user of the file (and may write it),
    // and answers whether it ran: nothing another session or process began can be under way. A
    // multi-user connection holds the table-structure lock from its count of the file's connections
    // to the end of work, so a process that connects meanwhile adds no table before work ends: every
    // table work finds was made by a connection that is gone, or by this one.
    bool RunAsSoleWritingConnection(const std::function<void()> &work);
    // A maintenance copy that is to replace the file: when its session is the only one and may write,
    // every further session is refused (10462) until it leaves; false (nothing changed) otherwise.
    bool KeepOtherSessionsOut();
    bool GetSuppressDBHeaderErrors() const;
    void SetSuppressDBHeaderErrors(bool value);
    // What the file's header says wrong of the file, one line each (empty when nothing): a page count
    // beyond the pages the file holds, a page size or pages per extent taken from the pages. For the
    // log of a repair, whose copy writes a sound header.
    AnsiString DescribeHeaderDamage();
    // What was wrong with the file's head when it was opened (its system directory), for the log.
    AnsiString HeadDamage;
    // The start pages of the session slots and the table list found by their own pages (one already
    // known is kept); -1 for one that cannot be found.
    void FindSystemFilesFromPages(Integer &sessionsPageNo, Integer &tablesPageNo);
    // Whether the file is a maintenance copy's working copy (it carries the working copy's mark).
    bool IsWorkingCopy();
    // The repair's working copy: new, empty session slots in place of a file that cannot be read.
    void MakeSessionSlotsAnew(Integer lostPageNo, const AnsiString &why);
    // The pages of the file's system pages and tables that start a chain of the given kind.
    std::vector<Integer> ChainStartsOfKind(Word pageType);
    // The repair's working copy: a new table list of the tables found by their definitions' pages,
    // each named after its object number.
    void MakeTableListFromPages(Integer lostPageNo, const AnsiString &why);
    // REQUIRES: the database data lock is held.
    AnsiString DescribePageNumberDamage();
    // The repair's remaking of the free-space maps from the pages (TMRVDatabaseFreeSpaceManager::
    // RebuildFromPages): the lines it answers for the repair log.
    AnsiString RebuildFreeSpaceMaps();
    TMRVDiskPageManager *GetDiskPageManager() const { return DiskPageManager.get(); }
    // Whether another connected session of this object has a transaction open (single-user
    // sessions of one process share the file without table locks).
    bool OtherSessionInTransaction(Integer sessionID);
    // The same for a caller that holds Lock already (LockHeldHere): it is not taken again.
    bool OtherSessionInTransactionHeld(Integer sessionID) const;
    // Whether the session itself has a transaction open.
    bool SessionInTransaction(Integer sessionID) const;
    // Single user: whether the session may write now. Another session's statement that holds the
    // right to write, else another session's open transaction, keeps it out. A statement of the
    // session outside a transaction takes the right as it begins (BeginWholeStatement), before it
    // reads, and keeps it to its end, whatever transaction begins meanwhile: it runs whole or is
    // refused before it reads or changes anything.
    bool MayWrite(Integer sessionID);
    // MayWrite for a caller that holds Lock already (LockHeldHere): it is not taken again.
    bool MayWriteHeld(Integer sessionID) const;
    // How many sessions wait for the right to write now.
    Integer WritersWaiting() const { return WriteRightQueue.Waiting(); }
    // How long a statement waits for the right to write before it is refused (20311).
    static constexpr Integer WholeStatementTries = 15;
    static constexpr Cardinal WholeStatementPauseMs = 100;

    std::unique_ptr<TMRVSystemDirectory> SystemDirectory;
    std::unique_ptr<TMRVActiveSessionsFile> ActiveSessionsFile;
    std::unique_ptr<TMRVTableListFile> TableListFile;
    TMRVPassword Password;
    // The name of the session component that made the object (sessions of another name open the
    // file through a database data of their own).
    AnsiString SessionName;
    Cardinal MaxSessionCount = 500;
    Cardinal PageSize = 4096;
    Cardinal PagesPerExtent = 8;
    std::unique_ptr<TMRVDatabaseTableLockManager> TableLockManager;
    bool SingleUserConnected = false;
    std::unique_ptr<TMRVDiskPageManager> DiskPageManager; // the base's PageManager borrows it
    // The last open found the header not clean or the format old: the file wants a repair.
    bool RepairNeeded = false;
    // A single-user connection found the file held by another process: the database is read-only.
    bool ReadOnlyBecauseInUse = false;
    // Whether the file may hold changes that this read-only connection's cached pages and table
    // counters lack: another process applied a change (or is applying one) since the file was opened.
    // A connection that is not ReadOnlyBecauseInUse answers false (it follows other writers itself or
    // has none).
    bool ChangedByOtherProcess();
    // Set by KeepOtherSessionsOut; cleared when the last session leaves.
    bool OtherSessionsKeptOut = false;

private:
    // Reads the table list whole: where another process may change it, under the table-structure
    // lock, so that its size and its bytes are read from the same version.
    void LoadTableList();

    // How many takes of the table-structure lock are open (the byte is held while above 0).
    Integer TablesLockDepth = 0;
    // The header's change count as the open first read it, and whether no change was under way then:
    // everything the connection read since (pages, table list, counters) is at least that old.
    Integer OpenedChangeCounter = 0;
    bool OpenedClean = false;
    // The session whose statement holds the right to write (-1: none), and each session running
    // statements outside a transaction with how deep they nest.
    Integer StatementWriter = -1;
    std::vector<std::pair<Integer, Integer>> StatementDepths;
    // The sessions whose transaction waits for the right to write, in the order they began to wait.
    std::vector<Integer> WaitingTransactions;
    // The sessions whose statement waits for the right, in the order they asked: it goes to the first.
    TMRVWriteRightQueue WriteRightQueue;
    // Whether the session has a transaction open and another session's transaction began to wait
    // for the right before it: each then waits for the other's transaction to end.
    bool WaitsForAWaitingTransaction(Integer sessionID) const;
    Integer NewSingleUserSessionID() const;
    // The one table the session's transaction holds a write intent on, or nullptr (none or several).
    TMRVDiskTableData *SoleWriteIntentTable(Integer sessionID) const;
};

// Holds the table-structure lock of a database for one scope (unless take is false).
class TMRVTablesLockScope {
public:
    TMRVTablesLockScope(TMRVDiskDatabaseData *data, bool take) : FData(take ? data : nullptr) {
        if (FData)
            FData->LockTables();
    }
    ~TMRVTablesLockScope() {
        if (FData) {
            try {
                FData->UnlockTables();
            } catch (...) {
                // A release that fails leaves the byte to the process's end; the work is done.
            }
        }
    }
    TMRVTablesLockScope(const TMRVTablesLockScope &) = delete;
    TMRVTablesLockScope &operator=(const TMRVTablesLockScope &) = delete;

private:
    TMRVDiskDatabaseData *FData;
};
