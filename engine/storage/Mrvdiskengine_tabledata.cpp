// The disk table data: managers and internal files, the metadata and most-updated files, creating,
// opening, closing, deleting, emptying and renaming tables, indexes, table and record locks, and
// the repair of the record page index.
#include "Mrvdiskengine_tabledata.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "Format.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_metastream.h"
#include "Mrvbuildnames.h"
#include "Mrvcompression_types.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_catalog.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_internalfiles.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagescache.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtempengine_pages.h"

namespace {
// Restores a flag of the caller's when the scope ends.
class TFlagScope {
public:
    TFlagScope(bool &flag, bool value) : FFlag(flag), FSaved(flag) { flag = value; }
    ~TFlagScope() { FFlag = FSaved; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
    bool FSaved;
};

// Open retries of the table-open lock: 50 tries, 100 ms apart.
constexpr Integer OpenLockTries = 50;
constexpr Integer OpenLockDelay = 100;
// The tries of a restructure's switch in a row at which one holder in its way waits for it.
constexpr Integer SwitchTriesFindingAWaitCycle = 5;
// Retries of the write lock an index's drop holds: those of a delete, 900 tries, 100 ms apart.
constexpr Integer DropLockTries = 900;
constexpr Integer DropLockDelay = 100;
} // namespace

TMRVDiskTableData::TMRVDiskTableData(TMRVDiskDatabaseData *databaseData) : TMRVTableData(databaseData) {
    PageManager = databaseData->PageManager;
}

TMRVDiskTableData::~TMRVDiskTableData() {
    FreeManagers();
    FreeTableFiles();
}

TMRVDiskDatabaseData *TMRVDiskTableData::GetDiskDatabaseData() const {
    return static_cast<TMRVDiskDatabaseData *>(DatabaseData);
}

TMRVDiskPageManager *TMRVDiskTableData::GetDiskPageManager() const {
    return static_cast<TMRVDiskPageManager *>(PageManager);
}

TMRVDiskRecordManager *TMRVDiskTableData::GetDiskRecordManager() const {
    return static_cast<TMRVDiskRecordManager *>(RecordManager.get());
}

bool TMRVDiskTableData::IsMultiUser() const {
    return DatabaseData->MultiUser;
}

// Only while no other process can change the file: a single-user database this process holds.
bool TMRVDiskTableData::MayKeepIdleCursors() const {
    const TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    return !IsMultiUser() && data->SingleUserConnected && !data->ReadOnlyBecauseInUse &&
           !StructureChangeInProgress && !RepairMode;
}

Integer TMRVDiskTableData::SessionOf(const TMRVCursor *cursor) const {
    return ::SessionOf(cursor);
}

bool TMRVDiskTableData::InTransaction(const TMRVCursor *cursor) const {
    return cursor && cursor->Session && cursor->Session->InTransaction;
}

void TMRVDiskTableData::FreeManagers() {
    RecordManager.reset();
    ConstraintManager.reset();
    // The index manager works on the temporary page manager's pages: it goes first.
    IndexManager.reset();
    if (TemporaryPageManager) {
        for (const auto &info : TemporaryPageManager->Sessions) {
            try {
                TemporaryPageManager->CancelChanges(info->SessionID);
            } catch (...) {
                // Nothing of a temporary index outlives the table data.
            }
        }
    }
    TemporaryPageManager.reset();
    FieldManager.reset();
    // Caches still attached to record buffers die with the manager (the destructor never raises).
    BlobManager.reset();
}

bool TMRVDiskTableData::FreeIfNoCursorsConnected() {
    if (!Cursors.empty() || KeptStamp.Valid)
        return false;
    DatabaseData->FreeTableData(this);
    return true;
}

// ---- managers -------------------------------------------------------------------------------------

void TMRVDiskTableData::CreateRecordManager() {
    RecordManager.reset();
    auto manager =
        std::make_unique<TMRVDiskRecordManager>(GetDiskPageManager(), FieldManager.get(), TableObjectID);
    manager->TableName = &TableName;
    manager->Init(GetRecordBufferSize(), GetDiskRecordBufferSize(), FieldManager->FieldDefs->GetCount());
    RecordManager = std::move(manager);
}

void TMRVDiskTableData::CreateFieldManager(TMRVFieldDefs &fieldDefs) {
    FieldManager = std::make_unique<TMRVBaseFieldManager>(this);
    TMRVTableData::CreateFieldManager(fieldDefs);
}

void TMRVDiskTableData::CreateIndexManager(TMRVIndexDefs &indexDefs) {
    IndexManager.reset();
    TemporaryPageManager = std::make_unique<TMRVTemporaryPageManager>(TempDataInMemory);
    IndexManager = std::make_unique<TMRVBaseIndexManager>(this, TemporaryPageManager.get());
    TMRVTableData::CreateIndexManager(indexDefs);
}

void TMRVDiskTableData::CreateConstraintManager(TMRVConstraintDefs &constraintDefs) {
    FillDefsByObjectId(constraintDefs);
    for (Integer i = 0; i < constraintDefs.GetCount(); ++i) {
        TMRVConstraintDef *def = constraintDefs.GetConstraintDef(i);
        if (def->ConstraintType == ctFK || def->ConstraintType > ctCheck)
            throw EMRVException(30040, "Not implemented yet");
        def->TableName = TableName;
    }
    ConstraintManager = std::make_unique<TMRVBaseConstraintManager>(this);
    ConstraintManager->ConstraintDefs->Assign(constraintDefs);
    ConstraintManager->LinkObjectIds();
    ConstraintManager->FillConstraintAutoNames();
}

void TMRVDiskTableData::CreateBlobManager() {
    BlobManager.reset();
    BlobManager = std::make_unique<TMRVDiskBlobManager>(GetDiskPageManager(), GetDiskRecordManager(),
                                                        FieldManager.get());
}

Integer TMRVDiskTableData::GetDiskRecordBufferSize() const {
    if (!FieldManager || FieldManager->FieldDefs->GetCount() == 0)
        throw EMRVException(20142, "Error creating table - no fields were specified");
    return FieldManager->FieldDefs->GetDiskRecordBufferSize();
}

void TMRVDiskTableData::ApplyChanges(Integer sessionID, bool inTransaction) {
    TMRVTableDataLock lock(this);
    const bool pending = CountersPendingSession == sessionID;
    if (pending) {
        SaveMostUpdated(sessionID);
        CountersPendingSession = -1;
    }
    const bool ownView = CountersView.SessionID == sessionID;
    TMRVTableData::ApplyChanges(sessionID, inTransaction);
    if (TemporaryPageManager)
        TemporaryPageManager->ApplyChanges(sessionID);
    if (pending)
        NoteCountersKnown(sessionID, MostUpdatedBuffer);
    else if (ownView)
        NoteCountersView(sessionID);
}

bool TMRVDiskTableData::SaveCountersOfChange(TMRVCursor *cursor, Integer sessionID) {
    if (cursor->IsBatchUpdate && !InTransaction(cursor) && !IsMultiUser() &&
        (CountersPendingSession == -1 || CountersPendingSession == sessionID)) {
        CountersPendingSession = sessionID;
        KnownCounters.SessionID = -1;
        return false;
    }
    SaveMostUpdated(sessionID);
    return true;
}

void TMRVDiskTableData::CancelChanges(Integer sessionID, bool inTransaction) {
    TMRVTableDataLock lock(this);
    if (CountersPendingSession == sessionID)
        CountersPendingSession = -1;
    TMRVTableData::CancelChanges(sessionID, inTransaction);
    if (TemporaryPageManager)
        TemporaryPageManager->CancelChanges(sessionID);
}

// ---- internal files ----------------------------------------------------------------------------

void TMRVDiskTableData::CreateTableFiles() {
    KnownCounters.SessionID = -1;
    TMRVDiskPageManager *manager = GetDiskPageManager();
    LocksFile = std::make_unique<TMRVTableLocksFile>(manager);
    LocksFile->CreateFile(static_cast<Integer>(GetDiskDatabaseData()->MaxSessionCount));
    MetadataFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMetaData);
    MetadataFile->CreateFile(SystemSessionID);
    MostUpdatedFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMostUpdated);
    MostUpdatedFile->CreateFile(SystemSessionID);
}

void TMRVDiskTableData::OpenTableFiles(Integer metadataPageNo, Integer mostUpdatedPageNo,
                                       Integer locksPageNo) {
    KnownCounters.SessionID = -1;
    TMRVDiskPageManager *manager = GetDiskPageManager();
    LocksFile = std::make_unique<TMRVTableLocksFile>(manager);
    LocksFile->OpenFile(locksPageNo);
    MetadataFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMetaData);
    MetadataFile->OpenFile(metadataPageNo);
    MostUpdatedFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMostUpdated);
    MostUpdatedFile->OpenFile(mostUpdatedPageNo);
}

void TMRVDiskTableData::OpenTableFilesForRepair(Integer metadataPageNo, Integer mostUpdatedPageNo,
                                                Integer locksPageNo) {
    KnownCounters.SessionID = -1;
    FilesRepairLog.clear();
    TMRVDiskPageManager *manager = GetDiskPageManager();
    const Integer slots = static_cast<Integer>(GetDiskDatabaseData()->MaxSessionCount);
    bool madeAnew = false;
    LocksFile = std::make_unique<TMRVTableLocksFile>(manager);
    try {
        LocksFile->OpenFile(locksPageNo);
        // Its size says how many slots it has: a file that lost it has none.
        if (LocksFile->SlotCount != slots)
            throw EMRVException(20155, "Invalid table locks file");
    } catch (const EMRVException &) {
        // Locks only live while their processes do: the repair has the file alone, so none is held.
        LocksFile = std::make_unique<TMRVTableLocksFile>(manager);
        LocksFile->CreateFile(slots);
        FilesRepairLog += Format("Table '%s': its locks file (page %d) could not be read and was made anew, "
                                 "empty\r\n",
                                 {TableName, locksPageNo});
        madeAnew = true;
    }
    MetadataFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMetaData);
    MetadataFile->OpenFile(metadataPageNo);
    MostUpdatedFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMostUpdated);
    try {
        MostUpdatedFile->OpenFile(mostUpdatedPageNo);
        MostUpdatedFile->GetSize(SystemSessionID);
    } catch (const EMRVException &) {
        MostUpdatedFile = std::make_unique<TMRVInternalDBTransactedAccessFile>(manager, ptTableMostUpdated);
        MostUpdatedFile->CreateFile(SystemSessionID);
        FilesRepairLog +=
            Format("Table '%s': its counters file (page %d) could not be read and was made anew "
                   "from its record pages\r\n",
                   {TableName, mostUpdatedPageNo});
        madeAnew = true;
    }
    if (!madeAnew)
        return;
    try {
        GetDiskDatabaseData()->SetTableFiles(TableName, MostUpdatedFile->StartPageNo,
                                             LocksFile->GetStartPageNo());
        manager->ApplyChanges(SystemSessionID);
    } catch (...) {
        manager->CancelChanges(SystemSessionID);
        throw;
    }
}

void TMRVDiskTableData::DeleteTableFiles() {
    if (LocksFile)
        LocksFile->DeleteFile();
    if (MetadataFile)
        MetadataFile->DeleteFile(SystemSessionID, MetadataFile->StartPageNo);
    if (MostUpdatedFile)
        MostUpdatedFile->DeleteFile(SystemSessionID, MostUpdatedFile->StartPageNo);
}

void TMRVDiskTableData::FreeTableFiles() {
    LocksFile.reset();
    MetadataFile.reset();
    MostUpdatedFile.reset();
}

void TMRVDiskTableData::SaveMetadataFile(Integer sessionID) {
    TMRVMemoryStream stream;
    FieldManager->SaveMetadata(&stream);
    IndexManager->SaveMetadata(&stream);
    ConstraintManager->SaveMetadata(&stream);
    GetDiskRecordManager()->SaveMetadata(&stream);
    BlobManager->SaveMetadata(&stream);
    MetadataFile->WriteFile(sessionID, stream.GetMemory(), static_cast<Integer>(stream.Size()), acaZLIB, 1);
}

Integer TMRVDiskTableData::ReadMetadataStream(Integer sessionID, TMRVMemoryStream &stream) {
    // Multi-user: another process may write the definitions while they are read (an index's creation
    // or drop keeps no reader of them out), so a read that such a write met, whose stream does not
    // unpack or whose first page's state moved meanwhile, is made again, for as long as a busy
    // machine may keep that writer from ending its write.
    constexpr UInt64 TornReadsForMs = 5000;
    TMRVDiskPageManager *manager = GetDiskPageManager();
    // The definitions are read from the file whatever table the session works on meanwhile.
    TMRVReadsOfNoWorkTable fromFile(PagesValidity(), sessionID);
    const UInt64 deadline = GetTickCount64() + TornReadsForMs;
    for (;;) {
        const bool watched = IsMultiUser() && GetTickCount64() < deadline;
        const Integer state = IsMultiUser() ? manager->InternalReadPageState(MetadataFile->StartPageNo) : -1;
        stream.SetSize(0);
        stream.Seek(0, soFromBeginning);
        try {
            const Integer size = MetadataFile->GetSize(sessionID);
            std::vector<Byte> bytes(static_cast<std::size_t>(std::max(size, 0)));
            MetadataFile->ReadFile(sessionID, bytes.data(), size, true);
            if (size > 0)
                stream.Write(bytes.data(), size);
        } catch (const EMRVException &e) {
            const bool torn = e.NativeError == 20189 || e.NativeError == 30387 || e.NativeError == 30388;
            if (!watched || !torn)
                throw;
            MRVStorageSleep(1);
            continue;
        }
        stream.Seek(0, soFromBeginning);
        if (!watched || manager->InternalReadPageState(MetadataFile->StartPageNo) == state)
            return state;
        MRVStorageSleep(1);
    }
}

void TMRVDiskTableData::LoadMetadataFile(Integer sessionID) {
    // The state the definitions were read under: a change applied after it is met by the next check.
    TMRVMemoryStream stream;
    const Integer state = ReadMetadataStream(sessionID, stream);
    if (IsMultiUser())
        MetadataPageState = state;
    FieldManager->LoadMetadata(&stream);
    IndexManager->LoadMetadata(&stream);
    ConstraintManager->LoadMetadata(&stream);
    GetDiskRecordManager()->LoadMetadata(&stream);
    BlobManager->LoadMetadata(&stream);
}

void TMRVDiskTableData::FollowStoredDefinitions(Integer sessionID) {
    if (GetDiskPageManager()->InternalReadPageState(MetadataFile->StartPageNo) == MetadataPageState)
        return;
    TMRVMemoryStream stream;
    const Integer state = ReadMetadataStream(sessionID, stream);
    TMRVFieldDefs fields;
    LoadFieldDefsFromStream(fields, &stream);
    TMRVIndexDefs indexes;
    LoadIndexDefsFromStream(indexes, &stream);
    IndexManager->TakeStoredDefs(indexes);
    // A unique index's constraint went with it.
    ConstraintManager->LoadMetadata(&stream);
    MetadataPageState = state;
}

void TMRVDiskTableData::FollowDefinitionsBeforeChange(Integer sessionID) {
    if (IsMultiUser() && MetadataFile)
        FollowStoredDefinitions(sessionID);
}

void TMRVDiskTableData::SaveMostUpdated(Integer sessionID) {
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    if (records->RecordCount > INT32_MAX)
        throw EMRVException(20164, "Invalid table header data");
    const Integer size = 32 * FieldManager->FieldDefs->GetCount() + 32;
    std::vector<Byte> &buffer = MostUpdatedBuffer;
    buffer.assign(static_cast<std::size_t>(size), 0);
    Integer position = 0;
    FieldManager->SaveMostUpdated(buffer.data(), size, position);
    records->SaveMostUpdated(buffer.data(), size, position);
    TMRVDiskTablePagesCacheManager *cache = PagesValidity();
    if (cache)
        cache->NoteTableChanged(sessionID, TableObjectID);
    {
        TMRVLockedTableWork work(cache, sessionID, TableObjectID);
        MostUpdatedFile->WriteFile(sessionID, buffer.data(), position, 0, 0);
    }
    buffer.resize(static_cast<std::size_t>(position));
    SavedTableState = records->TableState;
    NoteCountersView(sessionID);
}

TMRVDiskTablePagesCacheManager *TMRVDiskTableData::PagesValidity() const {
    return IsMultiUser() ? GetDiskPageManager()->TablePagesCacheManager.get() : nullptr;
}

void TMRVDiskTableData::NoteCountersKnown(Integer sessionID, const std::vector<Byte> &bytes) {
    KnownCounters.SessionID = -1;
    if (IsMultiUser())
        return;
    NoteCountersView(sessionID);
    KnownCounters.Bytes = bytes;
    KnownCounters.ChangeCount = GetDiskPageManager()->GetChangeCount();
    KnownCounters.SessionID = sessionID;
}

bool TMRVDiskTableData::CountersKnownFor(Integer sessionID) {
    if (KnownCounters.SessionID != sessionID || IsMultiUser() ||
        KnownCounters.ChangeCount != GetDiskPageManager()->GetChangeCount())
        return false;
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    if (records->RecordCount > INT32_MAX)
        return false;
    // The autoincrement values' count, the values, the state and the record count.
    const auto size = static_cast<Integer>(4 + 8 * FieldManager->LastAutoincValues.size() + 8);
    if (static_cast<std::size_t>(size) != KnownCounters.Bytes.size())
        return false;
    CountersScratch.resize(static_cast<std::size_t>(size));
    Integer position = 0;
    FieldManager->SaveMostUpdated(CountersScratch.data(), size, position);
    records->SaveMostUpdated(CountersScratch.data(), size, position);
    return position == size &&
           std::equal(KnownCounters.Bytes.begin(), KnownCounters.Bytes.end(), CountersScratch.begin());
}

void TMRVDiskTableData::TakeSessionView(TMRVCursor *cursor) {
    UseCountersOf(SessionOf(cursor));
    // A multi-user read brings its temporary indexes up to its view when it reads the counters.
    if (cursor && SessionOf(cursor) != SystemSessionID && !IsMultiUser() && ViewsMayDiffer())
        SynchronizeTemporaryIndexes(cursor);
}

void TMRVDiskTableData::UseCountersOf(Integer sessionID) {
    if (IsMultiUser() || sessionID == SystemSessionID || DatabaseData->Sessions.size() < 2 ||
        !MostUpdatedFile || !RecordManager || !FieldManager)
        return;
    // A batch's counters not yet saved are in memory alone; the session's own view stands while
    // nothing was applied or cancelled since it was taken (its own numbering included).
    if (CountersPendingSession == sessionID ||
        (CountersView.SessionID == sessionID &&
         CountersView.ChangeCount == GetDiskPageManager()->GetChangeCount()))
        return;
    LoadMostUpdated(sessionID);
}

void TMRVDiskTableData::NoteCountersView(Integer sessionID) {
    CountersView.SessionID = sessionID;
    CountersView.ChangeCount = GetDiskPageManager()->GetChangeCount();
}

void TMRVDiskTableData::LoadMostUpdated(Integer sessionID) {
    if (!MostUpdatedFile)
        throw EMRVException(20176, "Pointer is nil");
    // Another session's batch keeps its counters in memory until its end: they go to that
    // session's own page first, where its next use reads them back.
    if (CountersPendingSession != -1 && CountersPendingSession != sessionID)
        SaveMostUpdated(std::exchange(CountersPendingSession, -1));
    if (CountersKnownFor(sessionID)) {
        SavedTableState = GetDiskRecordManager()->TableState;
        NoteCountersView(sessionID);
        return;
    }
    KnownCounters.SessionID = -1;
    // The note that this session loaded the counters holds only while it locks the table against
    // changes; without such a lock the pages are always compared with the file.
    TMRVDiskTablePagesCacheManager *cache = PagesValidity();
    TMRVDTPCTableInfo *note = cache ? cache->GetSessionInfo(sessionID)->GetTableInfo(TableObjectID) : nullptr;
    const bool locked = note && note->IsTableLockedFromModification();
    const bool loaded = locked && note->GetIsMostUpdatedLoaded();
    // While the notes stand nothing was applied to the file since they were made; otherwise another
    // session or process may have changed the stored definitions while this one held no open lock.
    if (cache && !loaded)
        FollowStoredDefinitions(sessionID);
    Integer dataSize = 0, size = 0;
    Byte algorithm = 0;
    bool justRead = false;
    std::vector<Byte> buffer;
    {
        // Under the lock the counters' pages are compared with the file once, not at every step.
        TMRVLockedTableWork work(cache, sessionID, TableObjectID);
        MostUpdatedFile->GetFileSize(sessionID, dataSize, size, algorithm, justRead, !loaded);
        buffer.resize(static_cast<std::size_t>(std::max(size, 0)));
        MostUpdatedFile->ReadFile(sessionID, buffer.data(), size, !loaded);
    }
    Integer position = 0;
    FieldManager->LoadMostUpdated(buffer.data(), size, position);
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    const Integer oldState = records->TableState;
    records->LoadMostUpdated(buffer.data(), size, position);
    if (records->TableState != oldState && IsMultiUser())
        records->ForgetFreeSlotHints();
    SavedTableState = records->TableState;
    if (locked)
        note->SetIsMostUpdatedLoaded(records->TableState);
    NoteCountersKnown(sessionID, buffer);
    NoteCountersView(sessionID);
}

// ---- create, open, close ---------------------------------------------------------------------------

void TMRVDiskTableData::CheckWritable(Integer sessionID) {
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (data->ReadOnly)
        throw EMRVException(MRVErrorDatabaseReadOnly, "Database '%s' is read only. Cannot change table '%s'",
                            data->DatabaseName, TableName);
    // A change of records runs under the lock already (its own or its statement's): not taken again.
    if (!data->MultiUser && sessionID != SystemSessionID &&
        !(data->LockHeldHere() ? data->MayWriteHeld(sessionID) : data->MayWrite(sessionID)))
        throw EMRVException(MRVErrorOtherSessionInTransaction,
                            "Table '%s' cannot be changed while another session has a transaction open or "
                            "a statement running",
                            ShownTableName(TableName));
    // The header as last read; an allocation or the apply checks again with the current one.
    GetDiskPageManager()->CheckChangesAllowed();
}

void TMRVDiskTableData::CreateTable(TMRVCursor *cursor, TMRVFieldDefs &fieldDefs, TMRVIndexDefs &indexDefs,
                                    TMRVConstraintDefs &constraintDefs) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (fieldDefs.GetCount() == 0)
        throw EMRVException(20128, "Error creating table - no fields were specified");
    CheckWritable(SystemSessionID);
    KeptStamp = {};
    TableName = cursor->TableName;
    TempDataInMemory = cursor->TempDataInMemory;
    TableObjectID = DatabaseData->GetNewObjectId();
    TMRVTablesLockScope tablesLock(GetDiskDatabaseData(), true);
    TMRVDiskPageManager *manager = GetDiskPageManager();
    try {
        try {
            CreateTableFiles();
            CreateFieldManager(fieldDefs);
            CreateIndexManager(indexDefs);
            CreateConstraintManager(constraintDefs);
            CreateRecordManager();
            CreateBlobManager();
            SaveMostUpdated(SystemSessionID);
            GetDiskRecordManager()->CreateRecordPageIndex();
            if (FieldManager->BlobFieldsPresent())
                BlobManager->CreateBlobPageIndex();
            IndexManager->CreateIndexesByIndexDefs(nullptr);
            SaveMetadataFile(SystemSessionID);
            GetDiskDatabaseData()->AddTable(TableObjectID, TableName, MetadataFile->StartPageNo,
                                            MostUpdatedFile->StartPageNo, LocksFile->GetStartPageNo());
        } catch (...) {
            FreeTableFiles();
            throw;
        }
        FreeTableFiles();
        manager->ApplyChanges(SystemSessionID);
        if (TemporaryPageManager)
            TemporaryPageManager->ApplyChanges(SystemSessionID);
    } catch (...) {
        manager->CancelChanges(SystemSessionID);
        if (TemporaryPageManager)
            TemporaryPageManager->CancelChanges(SystemSessionID);
        FreeManagers();
        throw;
    }
}

void TMRVDiskTableData::OpenTable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTablesLockScope tablesLock(GetDiskDatabaseData(), !StructureChangeInProgress);
    // An exclusive open and a repair (which only the first cursor does) need the table alone.
    if (cursor->Exclusive || RepairMode)
        ReleaseIdleCursors();
    if (!Cursors.empty() && cursor->Exclusive && !OpenedExclusive)
        throw EMRVException(
            20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors", TableName);
    const bool first = Cursors.empty();
    const Integer sessionID = SessionOf(cursor);
    // What the open reads of the table (list entry, files, definitions, counters) is vouched for by
    // no lock of another table the session works on meanwhile: an INSERT … SELECT's target's lock
    // says nothing of its source's definitions.
    TMRVReadsOfNoWorkTable fromFile(PagesValidity(), sessionID);
    if (first) {
        // Kept definitions serve an ordinary open made with the same temporary-data setting.
        const bool takeKept = KeptStamp.Valid && !cursor->Exclusive && !RepairMode &&
                              TempDataInMemory == cursor->TempDataInMemory && KeptDefinitionsStand();
        KeptStamp = {};
        try {
            if (takeKept)
                LoadMostUpdated(sessionID);
            else
                LoadDefinitions(cursor, sessionID);
            OpenedExclusive = cursor->Exclusive;
        } catch (...) {
            FreeManagers();
            FreeTableFiles();
            throw;
        }
    }
    TMRVTableData::OpenTable(cursor);
    const TMRVLockType lockType = cursor->Exclusive ? ltX : ltIS;
    if (!LockTable(sessionID, lockType, OpenLockTries, OpenLockDelay, true)) {
        TMRVTableData::CloseTable(cursor);
        if (Cursors.empty()) {
            FreeManagers();
            FreeTableFiles();
        }
        if (cursor->Exclusive)
            throw EMRVException(20208,
                                "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                TableName);
        throw EMRVException(20209, "Cannot open table '%s'. Table is locked", TableName);
    }
    OpenLocks.emplace_back(cursor, lockType);
    cursor->HoldsOpenLock = true;
    cursor->IsOpen = true;
    // The definitions were read before the open lock was granted: a change of them that held the
    // table alone meanwhile (an index made or dropped) is followed now, under the lock that keeps
    // every further one out while the cursor is open.
    if (first && IsMultiUser())
        FollowStoredDefinitions(sessionID);
}

void TMRVDiskTableData::LoadDefinitions(TMRVCursor *cursor, Integer sessionID) {
    FreeManagers();
    FreeTableFiles();
    TempDataInMemory = cursor->TempDataInMemory;
    Integer metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
    GetDiskDatabaseData()->OpenTable(TableName, TableObjectID, metadataPageNo, mostUpdatedPageNo,
                                     locksPageNo);
    if (RepairMode)
        OpenTableFilesForRepair(metadataPageNo, mostUpdatedPageNo, locksPageNo);
    else
        OpenTableFiles(metadataPageNo, mostUpdatedPageNo, locksPageNo);
    FieldManager = std::make_unique<TMRVBaseFieldManager>(this);
    TemporaryPageManager = std::make_unique<TMRVTemporaryPageManager>(TempDataInMemory);
    IndexManager = std::make_unique<TMRVBaseIndexManager>(this, TemporaryPageManager.get());
    ConstraintManager = std::make_unique<TMRVBaseConstraintManager>(this);
    RecordManager =
        std::make_unique<TMRVDiskRecordManager>(GetDiskPageManager(), FieldManager.get(), TableObjectID);
    GetDiskRecordManager()->TableName = &TableName;
    CreateBlobManager();
    LoadMetadataFile(sessionID);
    GetDiskRecordManager()->Init(GetRecordBufferSize(), GetDiskRecordBufferSize(),
                                 FieldManager->FieldDefs->GetCount());
    if (RepairMode)
        ValidateAndRepairMostUpdatedAndRecordPageIndex(cursor);
    else
        LoadMostUpdated(sessionID);
}

void TMRVDiskTableData::CloseTable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const auto attached = std::find(Cursors.begin(), Cursors.end(), cursor);
    // The last cursor reads the stamp while its open lock still keeps every change of structure out.
    TDefinitionsStamp stamp;
    if (attached != Cursors.end() && Cursors.size() == 1 && MayKeepDefinitions())
        stamp = StampNow();
    if (attached != Cursors.end()) {
        DetachCursor(cursor);
        cursor->HoldsOpenLock = false;
        cursor->IsOpen = false;
        TMRVTableData::CloseTable(cursor);
    }
    if (Cursors.empty()) {
        KeepOrFreeDefinitions(stamp);
        OpenedExclusive = false;
    }
}

void TMRVDiskTableData::DetachCursor(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const auto held = std::find_if(OpenLocks.begin(), OpenLocks.end(),
                                   [cursor](const auto &entry) { return entry.first == cursor; });
    if (held != OpenLocks.end()) {
        if (LocksFile && cursor->HoldsOpenLock)
            UnlockTable(SessionOf(cursor), held->second, false);
        OpenLocks.erase(held);
    }
    TMRVTableData::DetachCursor(cursor);
}

void TMRVDiskTableData::DeleteTable(TMRVCursor *cursor, bool force) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTableData::DeleteTable(cursor, force);
    CheckWritable(SystemSessionID);
    TMRVTablesLockScope tablesLock(GetDiskDatabaseData(), true);
    TFlagScope structure(StructureChangeInProgress, true);
    TFlagScope exclusive(cursor->Exclusive, true);
    // Nothing is touched before the table is ours alone: another user's open makes this fail.
    OpenTable(cursor);
    DropOpenTable(cursor, nullptr);
}

void TMRVDiskTableData::LockAloneOrRefuse(Integer sessionID) {
    if (!LockTable(sessionID, ltX, OpenLockTries, OpenLockDelay, true))
        throw EMRVException(
            20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", TableName);
}

// The table alone for a restructure's switch, with the structure lock: other processes' cursors close
// first, and none opens meanwhile (an open takes the structure lock). The caller keeps writers out (its
// shared lock) until it ends, so a holder in its way that waits to write waits for the switch while the
// switch waits for it, and only a refusal ends that:
// - another session's write intent is a transaction that ends only with the write lock: refused at
//   once;
// - a session that keeps the table open and waits for a lock the caller's locks keep out (its wait mark
//   shows it: it opened the table during the copy and then asked to write to it) lets go of its open
//   only after that wait: refused once the same session is found so at a few tries in a row. Not at
//   the first: a writer that waits with the table closed opens it for a moment at each of its tries.
// Any other holder is waited for, up to the tries of a table's open. The structure lock goes during
// each pause, so that a waiting writer's open reaches its try.
void TMRVDiskTableData::TakeAloneForTheSwitch(Integer sessionID,
                                              std::optional<TMRVTablesLockScope> &tablesLock) {
    const auto refuse = [this] {
        throw EMRVException(
            20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", TableName);
    };
    // The holders found waiting for the caller, and at how many tries in a row.
    std::vector<std::pair<Integer, Integer>> waitingInARow;
    for (Integer attempt = 1;; ++attempt) {
        tablesLock.emplace(GetDiskDatabaseData(), true);
        if (IsMultiUser() && LocksFile && LocksFile->IsTableLockedByAnyOtherSession(sessionID, ltXIRW))
            refuse();
        if (LockTable(sessionID, ltX, 1, 0, true))
            return;
        std::vector<std::pair<Integer, Integer>> waiting;
        for (const Integer holder : HoldersWaitingFor(sessionID, ltX)) {
            const auto before = std::find_if(waitingInARow.begin(), waitingInARow.end(),
                                             [&](const auto &seen) { return seen.first == holder; });
            waiting.emplace_back(holder, before == waitingInARow.end() ? 1 : before->second + 1);
        }
        waitingInARow = std::move(waiting);
        tablesLock.reset();
        const bool cycle = std::any_of(waitingInARow.begin(), waitingInARow.end(), [](const auto &seen) {
            return seen.second >= SwitchTriesFindingAWaitCycle;
        });
        if (attempt >= OpenLockTries || cycle)
            refuse();
        // Randomised, so that a writer's tries, as far apart, cannot fall on every try of the switch.
        MRVWaitOutsideLocks([] { MRVStorageSleep(OpenLockDelay / 2 + MRVStorageRandom(OpenLockDelay)); });
    }
}

std::vector<Integer> TMRVDiskTableData::HoldersWaitingFor(Integer sessionID, TMRVLockType kind) {
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!IsMultiUser() || !data->TableLockManager || !LocksFile)
        return {};
    return data->TableLockManager->HoldersWaitingForSlot(sessionID, kind, LocksFile.get(),
                                                         MRVWaitMarkRow(TableName));
}

void TMRVDiskTableData::CheckReplaceable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTableData::CheckReplaceable(cursor);
    const Integer sessionID = SessionOf(cursor);
    LockAloneOrRefuse(sessionID);
    UnlockTable(sessionID, ltX, false);
}

void TMRVDiskTableData::ReplaceBy(TMRVCursor *cursor, const AnsiString &replacementName) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVTableData::CheckReplaceable(cursor);
    // The replacement is closed in this process (its kept definitions go: the name is the table's
    // now); another process's open of it waits for the structure lock taken below.
    if (TMRVTableData *replacement = DatabaseData->FindTableDataNamed(replacementName)) {
        replacement->ReleaseIdleCursors();
        if (!replacement->Cursors.empty())
            throw EMRVException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                                replacementName);
        DatabaseData->FreeTableData(replacement);
    }
    CheckWritable(SystemSessionID);
    TFlagScope structure(StructureChangeInProgress, true);
    std::optional<TMRVTablesLockScope> tablesLock;
    const Integer sessionID = SessionOf(cursor);
    TakeAloneForTheSwitch(sessionID, tablesLock);
    UnlockTable(sessionID, ltX, false);
    UnlockTable(sessionID, ltS, true);
    DropOpenTable(cursor, &replacementName);
}

void TMRVDiskTableData::DropOpenTable(TMRVCursor *cursor, const AnsiString *replacementName) {
    TMRVDiskPageManager *manager = GetDiskPageManager();
    try {
        DeleteAllIndexes(nullptr);
        BlobManager->Delete(SystemSessionID);
        GetDiskRecordManager()->Delete(SystemSessionID);
        const auto held = std::find_if(OpenLocks.begin(), OpenLocks.end(),
                                       [cursor](const auto &entry) { return entry.first == cursor; });
        if (held != OpenLocks.end()) {
            UnlockTable(SessionOf(cursor), held->second, false);
            OpenLocks.erase(held);
        }
        cursor->HoldsOpenLock = false;
        DeleteTableFiles();
        FreeTableFiles();
        // The table's pages go, and the replacement takes its name, in the same apply: one change of
        // the table list, which a kill leaves before or after (the "writing" mark asks for a repair).
        if (replacementName)
            GetDiskDatabaseData()->ReplaceTable(TableName, *replacementName);
        else
            GetDiskDatabaseData()->RemoveTable(TableName);
        CloseTable(cursor);
        manager->ApplyChanges(SystemSessionID);
    } catch (...) {
        // The catalogue entry stays and the table's pages are untouched.
        manager->CancelChanges(SystemSessionID);
        try {
            GetDiskDatabaseData()->TableListFile->Load();
        } catch (...) {
            // The list is read again at its next use.
        }
        CloseTable(cursor);
        throw;
    }
}

void TMRVDiskTableData::EmptyTable(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const Integer sessionID = SessionOf(cursor);
    CheckWritable(sessionID);
    TFlagScope exclusive(cursor->Exclusive, true);
    OpenTable(cursor);
    try {
        // Inside a transaction the emptied table is the transaction's until it ends: its write intent,
        // taken while the exclusive open still keeps every other session out, keeps other writers out
        // until then (they wait, or are refused as any change's intent refuses them), and the commit
        // upgrades it to the write lock as it does every change's. Without it the commit would write
        // the empty table over what others changed in between.
        if (InTransaction(cursor) && !LockTable(sessionID, ltXIRW, 1, 0, true))
            throw EMRVException(20208,
                                "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                TableName);
        TMRVTableData::EmptyTable(cursor);
        BlobManager->Empty(sessionID);
        GetDiskRecordManager()->Empty(sessionID);
        SaveMostUpdated(sessionID);
        ApplyChanges(sessionID, InTransaction(cursor));
    } catch (const Exception &e) {
        CancelFailedChange(cursor, e.Message());
        CloseTable(cursor);
        throw;
    }
    CloseTable(cursor);
}

void TMRVDiskTableData::RenameTable(const AnsiString &newName, TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    CheckWritable(SystemSessionID);
    TMRVTablesLockScope tablesLock(GetDiskDatabaseData(), true);
    TFlagScope structure(StructureChangeInProgress, true);
    TFlagScope exclusive(cursor->Exclusive, true);
    OpenTable(cursor);
    CloseTable(cursor);
    TMRVDiskPageManager *manager = GetDiskPageManager();
    try {
        GetDiskDatabaseData()->RenameTable(TableName, newName);
        manager->ApplyChanges(SystemSessionID);
    } catch (...) {
        manager->CancelChanges(SystemSessionID);
        throw;
    }
}

// ---- fields and indexes ------------------------------------------------------------------------------

void TMRVDiskTableData::RenameField(const AnsiString &oldName, const AnsiString &newName) {
    TMRVDatabaseDataLock lock(DatabaseData);
    CheckWritable(SystemSessionID);
    TMRVTableData::RenameField(oldName, newName);
    try {
        SaveMetadataFile(SystemSessionID);
        PageManager->ApplyChanges(SystemSessionID);
    } catch (...) {
        PageManager->CancelChanges(SystemSessionID);
        throw;
    }
}

void TMRVDiskTableData::AddIndex(TMRVIndexDef &def, TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const Integer sessionID = SessionOf(cursor);
    // A lasting index is built from the records as they stand now: never while another session's
    // pending changes could still add, move or take records that it would then not hold.
    if (!def.Temporary)
        CheckWritable(sessionID);
    // The counters were read when the table was opened; other processes may have changed the table
    // until the exclusive lock was granted, and the build reads the records as they stand now.
    if (!def.Temporary && IsMultiUser())
        LoadMostUpdated(sessionID);
    try {
        TMRVTableData::AddIndex(def, cursor);
        SaveMetadataFile(sessionID);
        ApplyChanges(sessionID, InTransaction(cursor));
    } catch (const Exception &e) {
        CancelFailedChange(cursor, e.Message());
        throw;
    }
}

void TMRVDiskTableData::DeleteIndex(Integer indexID, TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const TMRVIndexDef *def =
        static_cast<const TMRVIndexDef *>(IndexManager->IndexDefs->GetDefByObjectId(indexID));
    const bool temporary = def && def->Temporary;
    // Nor does a lasting index go while another session's pending changes still hold its pages.
    if (cursor && !temporary)
        CheckWritable(SessionOf(cursor));
    // The caller holds the table alone (the exclusive lock, which no other session's open or write
    // intent lets through); the write lock taken here is then only noted. A caller without that hold
    // still keeps every other session's read and change out while the index's pages go.
    const Integer sessionID = SessionOf(cursor);
    const bool writeLocked = cursor && !temporary && IsMultiUser();
    if (writeLocked && !LockTable(sessionID, ltRW, DropLockTries, DropLockDelay, true))
        throw EMRVException(MRVErrorDeleteIndexTableLocked, "Cannot delete index '%s'. Table is locked",
                            def ? def->Name : AnsiString());
    struct TWriteLockEnd {
        TMRVDiskTableData *Table;
        Integer SessionID;
        bool Held;
        ~TWriteLockEnd() {
            if (!Held)
                return;
            try {
                Table->UnlockTable(SessionID, ltRW, false);
            } catch (...) {
                // The lock byte goes with the process at the latest.
            }
        }
    } writeLockEnd{this, sessionID, writeLocked};
    TMRVTableData::DeleteIndex(indexID, cursor);
    if (!cursor)
        return;
    try {
        if (!temporary)
            SaveMetadataFile(sessionID);
        ApplyChanges(sessionID, InTransaction(cursor));
    } catch (const Exception &e) {
        CancelFailedChange(cursor, e.Message());
        throw;
    }
}

// ---- locks ---------------------------------------------------------------------------------------

bool TMRVDiskTableData::LockTable(Integer sessionID, TMRVLockType lockType, Integer tries, Integer delayMs,
                                  bool allowSIRW, bool shortRead) {
    if (!IsMultiUser())
        return true;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!data->TableLockManager || !LocksFile)
        return false;
    const Integer markRow = data->SessionInTransaction(sessionID) ? -1 : MRVWaitMarkRow(TableName);
    if (!data->TableLockManager->LockTable(sessionID, lockType, LocksFile.get(), tries, delayMs, false,
                                           allowSIRW, shortRead, markRow))
        return false;
    TMRVDiskTablePagesCacheManager *cache = GetDiskPageManager()->TablePagesCacheManager.get();
    if (cache && lockType == ltS)
        cache->TableIsSLocked(sessionID, TableObjectID);
    else if (cache && lockType == ltRW)
        cache->TableIsRWLocked(sessionID, TableObjectID, true);
    return true;
}

bool TMRVDiskTableData::UnlockTable(Integer sessionID, TMRVLockType lockType, bool onlyIfHeld) {
    if (!IsMultiUser())
        return true;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!data->TableLockManager || !LocksFile)
        return false;
    const bool released =
        data->TableLockManager->UnlockTable(sessionID, lockType, LocksFile.get(), onlyIfHeld, false);
    TMRVDiskTablePagesCacheManager *cache = GetDiskPageManager()->TablePagesCacheManager.get();
    if (released && cache && lockType == ltS)
        cache->TableIsSUnlocked(sessionID, TableObjectID);
    else if (released && cache && lockType == ltRW)
        cache->TableIsRWUnlocked(sessionID, TableObjectID, true);
    return released;
}

bool TMRVDiskTableData::HoldsWriteIntent(Integer sessionID) {
    if (!IsMultiUser())
        return false;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    Integer index;
    return data->TableLockManager && LocksFile &&
           data->TableLockManager->GetLockList(sessionID).FindLock(ltXIRW, LocksFile->GetStartPageNo(),
                                                                   index);
}

bool TMRVDiskTableData::LockRecord(Integer sessionID, const TMRVPageItemID &recordID, Integer tries,
                                   Integer delayMs) {
    if (!IsMultiUser())
        return true;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    return data->TableLockManager && LocksFile &&
           data->TableLockManager->LockRecord(sessionID, LocksFile.get(), recordID, tries, delayMs,
                                              !data->SessionInTransaction(sessionID));
}

bool TMRVDiskTableData::TryLockForEdit(Integer sessionID, const TMRVPageItemID &recordID) {
    if (!IsMultiUser())
        return false;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!data->TableLockManager || !LocksFile ||
        !data->TableLockManager->TryLockForEdit(sessionID, LocksFile.get(), recordID))
        return false;
    if (TMRVDiskTablePagesCacheManager *cache = GetDiskPageManager()->TablePagesCacheManager.get())
        cache->TableIsSLocked(sessionID, TableObjectID);
    return true;
}

bool TMRVDiskTableData::TryLockForDelete(Integer sessionID, const TMRVPageItemID &recordID) {
    if (!IsMultiUser())
        return false;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!data->TableLockManager || !LocksFile ||
        !data->TableLockManager->TryLockForDelete(sessionID, LocksFile.get(), recordID))
        return false;
    if (TMRVDiskTablePagesCacheManager *cache = GetDiskPageManager()->TablePagesCacheManager.get())
        cache->TableIsRWLocked(sessionID, TableObjectID, true);
    return true;
}

bool TMRVDiskTableData::ReleaseAfterChange(Integer sessionID, const TMRVPageItemID &recordID,
                                           bool withWriteIntent) {
    if (!IsMultiUser())
        return false;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    if (!data->TableLockManager || !LocksFile)
        return false;
    TMRVDatabaseTableLockManager &manager = *data->TableLockManager;
    const bool released =
        withWriteIntent ? manager.ReleaseAfterChange(sessionID, LocksFile.get(), &recordID, {ltSIRW, ltRW})
                        : manager.ReleaseAfterChange(sessionID, LocksFile.get(), &recordID, {ltRW});
    if (!released)
        return false;
    if (TMRVDiskTablePagesCacheManager *cache = GetDiskPageManager()->TablePagesCacheManager.get())
        cache->TableIsRWUnlocked(sessionID, TableObjectID, true);
    return true;
}

bool TMRVDiskTableData::UnlockRecord(Integer sessionID, const TMRVPageItemID &recordID) {
    if (!IsMultiUser())
        return true;
    TMRVDiskDatabaseData *data = GetDiskDatabaseData();
    return data->TableLockManager && LocksFile &&
           data->TableLockManager->UnlockRecord(sessionID, LocksFile.get(), recordID);
}

// ---- failures --------------------------------------------------------------------------------------

void TMRVDiskTableData::CancelFailedChange(TMRVCursor *cursor, const AnsiString &cause) {
    LastErrorMessage = cause;
    if (cursor)
        cursor->ResultMessage = cause;
    if (InTransaction(cursor))
        return;
    const Integer sessionID = SessionOf(cursor);
    try {
        CancelChanges(sessionID, false);
        if (MostUpdatedFile && RecordManager && FieldManager)
            LoadMostUpdated(sessionID);
    } catch (...) {
        // The first failure is the one reported.
    }
}
