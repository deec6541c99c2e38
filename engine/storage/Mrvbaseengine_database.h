// TMRVDatabaseData: one open database shared by every session of the process (its sessions, its
// open tables, its page manager and the re-entrant critical section that serialises all work on
// its tables), and the free routines that copy a field between a record buffer and a dataset field
// buffer and compare whole record buffers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Mrvbase.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvlockorder.h"
#include "Mrvscopedlock.h"
#include "Rtltypes.h"

class TMRVBaseSession;
class TMRVCursor;
class TMRVPageManager;
class TMRVTableData;
class TStringList;

// Set by the component layer while components are edited at design time; always false here.
extern bool IsDesignMode;

class TMRVDatabaseData;

// The component layer's list of open database data (DBDataList). The destructor of a database data
// tells it to forget the object; FreeIfNoSessionsConnected asks it to release (destroy) the object.
class TMRVDatabaseDataList {
public:
    virtual ~TMRVDatabaseDataList() = default;
    // Called with the list's lock held by the list itself; must not destroy the object.
    virtual void Remove(TMRVDatabaseData *data) = 0;
    // Takes the object out of the list and destroys it.
    virtual void Release(TMRVDatabaseData *data) = 0;
};
void SetMRVDatabaseDataList(TMRVDatabaseDataList *list);
TMRVDatabaseDataList *GetMRVDatabaseDataList();

class TMRVDatabaseData {
public:
    TMRVDatabaseData();
    virtual ~TMRVDatabaseData();
    TMRVDatabaseData(const TMRVDatabaseData &) = delete;
    TMRVDatabaseData &operator=(const TMRVDatabaseData &) = delete;

    // Slots 0..11.
    virtual void ConnectSession(TMRVBaseSession *session);
    virtual void DisconnectSession(TMRVBaseSession *session);
    // With no session left, the database data list releases (destroys) this object; without an
    // installed list nothing happens. REQUIRES: the caller does not use the object afterwards
    // when it answers true.
    virtual bool FreeIfNoSessionsConnected();
    virtual void GetTablesList(TStringList &list);
    virtual void CreateDatabase();
    // Makes the variant's table data for the cursor's TableName and appends it to Tables.
    virtual TMRVTableData *CreateTableData(TMRVCursor *cursor) = 0;
    virtual TMRVTableData *FindTableData(TMRVCursor *cursor);
    // The table data of that name (ignoring case), or null.
    TMRVTableData *FindTableDataNamed(const AnsiString &tableName);
    virtual TMRVTableData *FindOrCreateTableData(TMRVCursor *cursor);
    virtual Integer GetNewObjectId() = 0;
    virtual void Commit(Integer sessionID, bool flush);
    // 20300 when a table has changes of the session that cannot be undone (nothing is undone then).
    virtual void Rollback(Integer sessionID);
    virtual void FlushBuffers();
    // Beyond the slots above: a statement that changes rows holds the right to write to the database
    // for its whole run, its reads included, so that it runs to its end or is refused before it reads
    // or changes anything; every Begin that returns is matched by an End of the same session. Nothing
    // in the base.
    virtual void BeginWholeStatement(Integer sessionID, const AnsiString &tableName);
    virtual void EndWholeStatement(Integer sessionID);

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }
    // TMRVOrderedLock::Takes of Lock, and whether the calling thread holds it.
    Int64 LockTakes() const { return FLock.Takes(); }
    bool LockHeldHere() const { return MRVHoldsLock(FLock); }
    bool TableExists(const AnsiString &name);
    // Appends a new table data object (owned from now on) and answers it.
    TMRVTableData *AddTableData(std::unique_ptr<TMRVTableData> tableData);
    // Removes the table data from Tables and destroys it.
    void FreeTableData(TMRVTableData *tableData);

    std::vector<TMRVBaseSession *> Sessions; // borrowed
    std::vector<std::unique_ptr<TMRVTableData>> Tables;
    AnsiString DatabaseName;                // file name, "MEMORY" or "TEMP"
    TMRVPageManager *PageManager = nullptr; // the disk variant's (borrowed here)
    bool ReadOnly = false;
    bool MultiUser = false;

protected:
    // The in-memory and the temporary database take their place after the files, as they are made.
    void SetLockRank(TMRVLockRank rank) { FLock.SetRank(rank); }

private:
    // Taken after the session lock and the list of open databases (Mrvlockorder.h).
    TMRVOrderedLock FLock{TMRVLockRank::DatabaseData, "the lock of database data", &DatabaseName};
};

// Holds a database data's Lock for one scope.
using TMRVDatabaseDataLock = TMRVScopedLock<TMRVDatabaseData>;

// The whole-statement right (TMRVDatabaseData::BeginWholeStatement) of the session on the cursor's
// database for one scope; nothing for a cursor of no table data.
class TMRVWholeStatementScope {
public:
    explicit TMRVWholeStatementScope(TMRVCursor *cursor);
    ~TMRVWholeStatementScope();
    TMRVWholeStatementScope(const TMRVWholeStatementScope &) = delete;
    TMRVWholeStatementScope &operator=(const TMRVWholeStatementScope &) = delete;

private:
    TMRVDatabaseData *FData = nullptr;
    Integer FSessionID = -1;
};

// A change of many rows whole beside other sessions and processes for one scope, its reads included:
// the whole-statement right of the session's database (TMRVWholeStatementScope), then the target
// table's write lock (ltRW, in a transaction ltXIRW), which only a table shared through table locks
// asks for (tries and the pause between them as LockTable takes them; 20224 "Table is locked" when
// refused; by default as a statement waits for it). Nothing for a cursor of no table data. The cursor
// must outlive the scope.
class TMRVWholeChangeScope {
public:
    explicit TMRVWholeChangeScope(TMRVCursor *cursor, Integer tries = 1125, Integer delayMs = 80);
    ~TMRVWholeChangeScope();
    TMRVWholeChangeScope(const TMRVWholeChangeScope &) = delete;
    TMRVWholeChangeScope &operator=(const TMRVWholeChangeScope &) = delete;

private:
    TMRVWholeStatementScope FWhole;
    TMRVCursor *FLocked = nullptr;
    TMRVLockType FKind = ltRW;
};

// Field buffers of the platform's dataset fields: aftShortint as a signed 16-bit integer, the narrow
// autoincrements (AUTOINCSHORTINT, AUTOINCSMALLINT, AUTOINCBYTE, AUTOINCWORD) as a 32-bit integer,
// aftTolvanor and aftAutoIncTolvanor as a 64-bit integer, aftSingle and aftExtended as a double, other types
// as their memory bytes; BLOB fields are not copied. GetFieldData: false for a null field (nothing copied),
// true for a nil destination; 10000 for a bad field number, 10002 when copying fails.
bool GetFieldData(Integer fieldNo, const TMRVFieldDefs &fieldDefs, void *dest, const Byte *recordBuffer);
// Nil source or an empty text sets the null flag only; 10004 for a bad field number.
void SetFieldData(Integer fieldNo, const TMRVFieldDefs &fieldDefs, const void *source, Byte *recordBuffer);
// The first size bytes equal; 10122 / 10123 for a nil buffer.
bool CompareRecordBuffers(const Byte *buffer1, const Byte *buffer2, Integer size);

// Message boxes, through a replaceable function (the GUI layer installs one; the engine never
// calls them). Without one they do nothing.
using TMRVMessageBoxHandler = std::function<void(const AnsiString &text, bool isError)>;
void SetMRVMessageBoxHandler(TMRVMessageBoxHandler handler);
void ShowErrorMessage(const AnsiString &text);
void ShowWarningMessage(const AnsiString &text);
