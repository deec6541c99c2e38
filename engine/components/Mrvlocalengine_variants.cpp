// Connects the local binding to the engine variants: the disk database and table data (file,
// password, header, locks), the in-memory and temporary database data, and the B-tree record index.

#include <typeinfo>

#include "Mrvbtree_recordindex.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvlocalengine.h"
#include "Mrvmemengine.h"
#include "Mrvtempengine.h"

namespace {

// Fills the function table that MRVEngineVariants returns with small lambdas, which either create
// concrete database data objects or pass a call on a base pointer to the concrete class. The two
// cast helpers narrow that pointer with dynamic_cast and give null for data of another kind. Only
// the disk kind tests and the session name entry check for that null; the other disk entries use
// the result at once, so their callers must already know that the data is on disk.
// InstallEngineVariants assigns the entries, so it has to run before one of them is called.
TMRVDiskDatabaseData *Disk(TMRVDatabaseData *data) {
    return dynamic_cast<TMRVDiskDatabaseData *>(data);
}

// Gives null for a table that is not disk table data, and also for a null pointer, since
// dynamic_cast of null is null.
TMRVDiskTableData *DiskTable(TMRVTableData *table) {
    return dynamic_cast<TMRVDiskTableData *>(table);
}

} // namespace

void InstallEngineVariants() {
    InstallMRVBTreeRecordIndexFactory();
    // The reference matters: the assignments below must land in the shared table and not in a
    // local copy.
    TMRVEngineVariants &v = MRVEngineVariants();
    v.NewDiskDatabaseData = [](const AnsiString &fileName, bool readOnly, Cardinal maxConnections,
                               const TMRVPassword &password, Integer pageSize, Integer pagesPerExtent,
                               const AnsiString &sessionName) -> std::unique_ptr<TMRVDatabaseData> {
        // This only creates the object and stores the settings in it. No open call is made here,
        // so that step is left to the caller.
        auto data = std::make_unique<TMRVDiskDatabaseData>();
        data->DatabaseName = fileName;
        data->ReadOnly = readOnly;
        data->MaxSessionCount = maxConnections;
        data->Password = password;
        // The casts to an unsigned type check no range, and -1 would turn into the largest
        // Cardinal, so both sizes must arrive as non-negative numbers.
        data->PageSize = static_cast<Cardinal>(pageSize);
        data->PagesPerExtent = static_cast<Cardinal>(pagesPerExtent);
        data->SessionName = sessionName;
        // The declared return type of the lambda turns the pointer to the disk class into one to
        // the base class, and ownership passes to the caller.
        return data;
    };
    v.NewMemoryDatabaseData = [] { return std::make_unique<TMRVMemoryDatabaseData>(); };
    v.NewTemporaryDatabaseData = [] { return std::make_unique<TMRVTemporaryDatabaseData>(); };
    v.IsDiskDatabaseData = [](TMRVDatabaseData *data) { return Disk(data) != nullptr; };
    v.GetSessionName = [](TMRVDatabaseData *data) {
        // Data that is not on disk is a valid argument here and yields an empty name.
        return Disk(data) ? Disk(data)->SessionName : AnsiString();
    };
    // Without a declared return type the lambda returns by value, so the caller gets its own copy
    // of the password.
    v.GetPassword = [](TMRVDatabaseData *data) { return *Disk(data)->GetPassword(); };
    v.GetEncrypted = [](TMRVDatabaseData *data) { return Disk(data)->GetEncrypted(); };
    v.GetNeedsAttention = [](TMRVDatabaseData *data) { return Disk(data)->RepairNeeded; };
    v.GetReadOnlyBecauseInUse = [](TMRVDatabaseData *data) { return Disk(data)->ReadOnlyBecauseInUse; };
    v.ChangedByOtherProcess = [](TMRVDatabaseData *data) { return Disk(data)->ChangedByOtherProcess(); };
    v.GetHeaderVersion = [](TMRVDatabaseData *data) {
        TMRVDiskPageManager *pages = Disk(data)->GetDiskPageManager();
        // Without a page manager there is no header to read, and the engine's own version constant
        // is reported instead.
        return pages != nullptr ? pages->GetDbHeader()->Version : MRVDatabaseVersion;
    };
    v.GetSettings = [](TMRVDatabaseData *data, Integer &pageSize, Integer &pagesPerExtent,
                       Cardinal &maxConnections) {
        TMRVDiskDatabaseData *disk = Disk(data);
        // These casts reverse the ones made when the disk data was created, so the sizes come back
        // as they were passed in.
        pageSize = static_cast<Integer>(disk->PageSize);
        pagesPerExtent = static_cast<Integer>(disk->PagesPerExtent);
        maxConnections = disk->MaxSessionCount;
    };
    v.GetSuppressDBHeaderErrors = [](TMRVDatabaseData *data) {
        return Disk(data)->GetSuppressDBHeaderErrors();
    };
    v.SetSuppressDBHeaderErrors = [](TMRVDatabaseData *data, bool value) {
        Disk(data)->SetSuppressDBHeaderErrors(value);
    };
    v.DescribeHeaderDamage = [](TMRVDatabaseData *data) { return Disk(data)->DescribeHeaderDamage(); };
    v.RebuildFreeSpaceMaps = [](TMRVDatabaseData *data) { return Disk(data)->RebuildFreeSpaceMaps(); };
    v.GetWriteFailed = [](TMRVDatabaseData *data) {
        TMRVDiskPageManager *pages = Disk(data)->GetDiskPageManager();
        // The null test comes first because the file is reached through the page manager; without
        // one the answer is false. One failed write in the counter is enough for true.
        return pages != nullptr && pages->GetDatabaseFile()->FailedWrites > 0;
    };
    v.TruncateDatabase = [](TMRVDatabaseData *data) { Disk(data)->TruncateDatabase(); };
    v.GetDBFileConnectionsCount = [](TMRVDatabaseData *data) {
        return Disk(data)->GetDBFileConnectionsCount();
    };
    v.KeepOtherSessionsOut = [](TMRVDatabaseData *data) { return Disk(data)->KeepOtherSessionsOut(); };
    v.MayWrite = [](TMRVDatabaseData *data, Integer sessionID) { return Disk(data)->MayWrite(sessionID); };
    v.RunAsSoleWritingConnection = [](TMRVDatabaseData *data, const std::function<void()> &work) {
        return Disk(data)->RunAsSoleWritingConnection(work);
    };
    // Asked on every edit, post and delete, and on every row a result adds to its table: the three
    // common types are answered by the address of their exact type's information, before the cast
    // walks the hierarchy (a failed cast, or unequal types, compare type names). Another address
    // only means the cast decides.
    v.IsDiskTableData = [](TMRVTableData *table) {
        // Applied to a dereferenced pointer of a polymorphic class, typeid gives the type of the
        // actual object. A null table would raise std::bad_typeid here, so the caller must pass a
        // real one.
        const std::type_info &type = typeid(*table);
        if (&type == &typeid(TMRVDiskTableData))
            return true;
        if (&type == &typeid(TMRVTemporaryTableData) || &type == &typeid(TMRVMemoryTableData))
            return false;
        // A class derived from TMRVDiskTableData has its own type information, matches none of the
        // addresses above, and is recognised by this cast.
        return DiskTable(table) != nullptr;
    };
    // Follows the same scheme as the disk test: exact types are settled by address, and the cast
    // is left for derived classes or for type information found at another address.
    v.IsTemporaryTableData = [](TMRVTableData *table) {
        const std::type_info &type = typeid(*table);
        if (&type == &typeid(TMRVDiskTableData) || &type == &typeid(TMRVMemoryTableData))
            return false;
        if (&type == &typeid(TMRVTemporaryTableData))
            return true;
        return dynamic_cast<TMRVTemporaryTableData *>(table) != nullptr;
    };
    v.LockTable = [](TMRVTableData *table, Integer sessionID, TMRVLockType lockType, Integer tries,
                     Integer delayMs, bool flag) {
        return DiskTable(table)->LockTable(sessionID, lockType, tries, delayMs, flag);
    };
    v.LockTableForShortRead = [](TMRVTableData *table, Integer sessionID) {
        // Asks for ltS with a single try and no delay, so there is no series of retries when the
        // lock is not granted. The sixth argument is one that the LockTable entry above leaves
        // out.
        return DiskTable(table)->LockTable(sessionID, ltS, 1, 0, true, true);
    };
    v.UnlockTable = [](TMRVTableData *table, Integer sessionID, TMRVLockType lockType, bool onlyIfHeld) {
        return DiskTable(table)->UnlockTable(sessionID, lockType, onlyIfHeld);
    };
    v.LockRecord = [](TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID, Integer tries,
                      Integer delayMs) {
        return DiskTable(table)->LockRecord(sessionID, recordID, tries, delayMs);
    };
    v.UnlockRecord = [](TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID) {
        DiskTable(table)->UnlockRecord(sessionID, recordID);
    };
    v.TryLockForEdit = [](TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID) {
        return DiskTable(table)->TryLockForEdit(sessionID, recordID);
    };
    v.TryLockForDelete = [](TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID) {
        return DiskTable(table)->TryLockForDelete(sessionID, recordID);
    };
    v.ReleaseAfterChange = [](TMRVTableData *table, Integer sessionID, const TMRVPageItemID &recordID,
                              bool withWriteIntent) {
        return DiskTable(table)->ReleaseAfterChange(sessionID, recordID, withWriteIntent);
    };
    v.LoadMostUpdated = [](TMRVTableData *table, Integer sessionID) {
        DiskTable(table)->LoadMostUpdated(sessionID);
    };
    v.FreeIfNoCursorsConnected = [](TMRVTableData *table) {
        return DiskTable(table)->FreeIfNoCursorsConnected();
    };
}
