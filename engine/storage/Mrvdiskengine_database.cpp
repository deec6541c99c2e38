// The disk database data: opening, creating and closing the file with its system files, session
// connections in both modes, the table list, object numbers, commit and rollback.
#include "Mrvdiskengine_database.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "Classes.h"
#include "Format.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_metastream.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvbuildnames.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_catalog.h"
#include "Mrvdiskengine_freespace.h"
#include "Mrvdiskengine_internalfiles.h"
#include "Mrvdiskengine_locks.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_sessions.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"
#include "Mrvstreams.h"

TMRVDiskDatabaseData::TMRVDiskDatabaseData() {
    // Tables of this database index their records with B-trees.
    InstallMRVBTreeRecordIndexFactory();
}

TMRVDiskDatabaseData::~TMRVDiskDatabaseData() {
    // Tables refer to the page manager: they go first.
    while (!Tables.empty())
        FreeTableData(Tables.back().get());
    try {
        CloseDatabase();
    } catch (...) {
        // A destructor does not raise; the file handle is released by its own destructor.
    }
}

// ---- open, create, close ------------------------------------------------------------------------

void TMRVDiskDatabaseData::OpenDatabase(TMRVBaseSession *session, bool exclusive, bool &repairNeeded) {
    TMRVDatabaseDataLock lock(this);
    try {
        DiskPageManager = std::make_unique<TMRVDiskPageManager>();
        PageManager = DiskPageManager.get();
        MultiUser = session->MultiUser;
        bool readOnly = ReadOnly;
        bool multiUser = MultiUser;
        DiskPageManager->OpenDatabase(DatabaseName, Password, readOnly, repairNeeded, exclusive, multiUser);
        ReadOnly = readOnly;
        MultiUser = multiUser;
        OpenedChangeCounter = DiskPageManager->GetDbHeader()->ChangeCounter;
        OpenedClean = DiskPageManager->GetDbHeader()->State == DBStateClean;
        Password = *DiskPageManager->GetPassword();
        PageSize = DiskPageManager->PageSize;
        PagesPerExtent = DiskPageManager->GetDbHeader()->PagesPerExtent;
        Integer sessionsPageNo = -1, tablesPageNo = -1;
        HeadDamage.clear();
        SystemDirectory = std::make_unique<TMRVSystemDirectory>(DiskPageManager.get());
        try {
            SystemDirectory->LoadDirectory();
            sessionsPageNo = SystemDirectory->GetFileFirstPageNo(dbftActiveSessionsList);
            tablesPageNo = SystemDirectory->GetFileFirstPageNo(dbftTablesList);
        } catch (const EMRVException &e) {
            HeadDamage =
                Format("System directory (page %d) could not be read (%s)", {Integer(2), e.Message()});
        }
        // A directory that does not lead to both files: they are found by their own pages, and the
        // file asks for the repair, whose copy writes a sound directory.
        if (sessionsPageNo < 0 || tablesPageNo < 0) {
            FindSystemFilesFromPages(sessionsPageNo, tablesPageNo);
            HeadDamage = Format(
                "%s; the session slots were found at page %d and the table list at page %d\r\n",
                {HeadDamage.empty() ? AnsiString("System directory lists no system files") : HeadDamage,
                 sessionsPageNo, tablesPageNo});
            repairNeeded = true;
            DiskPageManager->MarkForRepair();
        }
        ActiveSessionsFile = std::make_unique<TMRVActiveSessionsFile>(DiskPageManager.get());
        try {
            ActiveSessionsFile->OpenFile(sessionsPageNo);
        } catch (const EMRVException &e) {
            // Only the repair's working copy, opened by the repair alone and thrown away afterwards,
            // takes new slots; any other open refuses the file, and the open asks for the repair.
            if (!exclusive || ReadOnly || !IsWorkingCopy())
                throw;
            MakeSessionSlotsAnew(sessionsPageNo, e.Message());
        }
        MaxSessionCount = static_cast<Cardinal>(ActiveSessionsFile->SlotCount);
        TableListFile = std::make_unique<TMRVTableListFile>(DiskPageManager.get());
        try {
            if (tablesPageNo < 0)
                throw EMRVException(20155, "Invalid PageType found: %d but expecting: %d", Integer(0),
                                    Integer(ptTableList));
            TableListFile->OpenFile(tablesPageNo);
            LoadTableList();
        } catch (const EMRVException &e) {
            // As the session slots: only the repair's working copy takes a list found from the pages.
            if (!exclusive || ReadOnly || !IsWorkingCopy())
                throw;
            MakeTableListFromPages(tablesPageNo, e.Message());
        }
        TableLockManager = std::make_unique<TMRVDatabaseTableLockManager>(ActiveSessionsFile->SlotCount,
                                                                          DiskPageManager.get());
        // A multi-user file's data serves this one session component: its waits may cross files.
        if (MultiUser)
            TableLockManager->NoteUser(SessionName);
        // A single-user connection elsewhere writes its changes without the header's byte (it is the
        // only writer), so its "writing" mark may be read here in the middle of a change: it is waited
        // out while that connection lives. A mark left by a writer that died stays and asks for repair.
        if (DiskPageManager->GetDbHeader()->State != DBStateClean &&
            ActiveSessionsFile->IsHeldBySingleUserElsewhere() && DiskPageManager->WaitForCleanHeader())
            repairNeeded = DiskPageManager->NeedsRepair();
        RepairNeeded = repairNeeded;
    } catch (...) {
        CloseDatabase();
        throw;
    }
}

bool TMRVDiskDatabaseData::IsWorkingCopy() {
    char mark[MRVReservedFileMarkSize] = {};
    return DiskPageManager->GetDatabaseFile()->ReadBuffer(mark, MRVReservedFileMarkOffset,
                                                          MRVReservedFileMarkSize) &&
           std::memcmp(mark, MRVReservedFileMark, MRVReservedFileMarkSize) == 0;
}

void TMRVDiskDatabaseData::MakeSessionSlotsAnew(Integer lostPageNo, const AnsiString &why) {
    const Integer slots = MaxSessionCount > 0 ? static_cast<Integer>(MaxSessionCount) : 500;
    const bool suppressed = GetSuppressDBHeaderErrors();
    SetSuppressDBHeaderErrors(true);
    try {
        const Integer startPageNo = TMRVActiveSessionsFile(DiskPageManager.get()).CreateFile(slots);
        DiskPageManager->ApplyChanges(SystemSessionID);
        ActiveSessionsFile = std::make_unique<TMRVActiveSessionsFile>(DiskPageManager.get());
        ActiveSessionsFile->OpenFile(startPageNo);
    } catch (...) {
        DiskPageManager->CancelChanges(SystemSessionID);
        SetSuppressDBHeaderErrors(suppressed);
        throw;
    }
    SetSuppressDBHeaderErrors(suppressed);
    HeadDamage += Format("Session slots (page %d) could not be read (%s); %d slots were made anew\r\n",
                         {lostPageNo, why, slots});
    DiskPageManager->MarkForRepair();
}

void TMRVDiskDatabaseData::FindSystemFilesFromPages(Integer &sessionsPageNo, Integer &tablesPageNo) {
    const auto start = [this](Word pageType, Integer known) {
        if (known >= 0)
            return known;
        const std::vector<Integer> starts = ChainStartsOfKind(pageType);
        return starts.empty() ? Integer(-1) : starts.front();
    };
    sessionsPageNo = start(ptActiveSessionList, sessionsPageNo);
    tablesPageNo = start(ptTableList, tablesPageNo);
}

std::vector<Integer> TMRVDiskDatabaseData::ChainStartsOfKind(Word pageType) {
    // A chain's start is the page of its kind that no other page of the kind names as its next.
    std::vector<Integer> pages, named;
    const Integer pageCount = DiskPageManager->GetPagesInFile();
    for (Integer p = 3; p < pageCount; ++p) {
        Byte header[TMRVDiskPageHeader::Size] = {};
        try {
            DiskPageManager->ReadPageRegion(header, p, 0, TMRVDiskPageHeader::Size);
        } catch (const EMRVException &) {
            continue;
        }
        if (std::memcmp(header + TMRVDiskPageHeader::SignatureOffset, "MRVP", 4) != 0 ||
            DiskGetI32(header + TMRVDiskPageHeader::StateNumberOffset) == PageStateRemoved ||
            DiskGetU16(header + TMRVDiskPageHeader::PageTypeOffset) != pageType)
            continue;
        pages.push_back(p);
        named.push_back(DiskGetI32(header + TMRVDiskPageHeader::NextPageNoOffset));
    }
    std::vector<Integer> starts;
    for (Integer page : pages)
        if (std::find(named.begin(), named.end(), page) == named.end())
            starts.push_back(page);
    return starts;
}

void TMRVDiskDatabaseData::MakeTableListFromPages(Integer lostPageNo, const AnsiString &why) {
    // Each table's definitions are a chain of their own: its fields' object numbers follow the
    // table's own, which its record pages carry. Its counters and locks are made anew when the table
    // is repaired; its name is gone with the list.
    struct TFound {
        Integer ObjectID;
        Integer MetadataPageNo;
    };
    std::vector<TFound> found;
    for (Integer start : ChainStartsOfKind(ptTableMetaData)) {
        try {
            TMRVInternalDBTransactedAccessFile file(DiskPageManager.get(), ptTableMetaData);
            file.OpenFile(start);
            const Integer size = file.GetSize(SystemSessionID);
            std::vector<Byte> bytes(static_cast<std::size_t>(std::max(size, 0)));
            file.ReadFile(SystemSessionID, bytes.data(), size, true);
            TMRVMemoryStream stream;
            if (size > 0)
                stream.Write(bytes.data(), size);
            stream.Seek(0, soFromBeginning);
            TMRVFieldDefs fields;
            LoadFieldDefsFromStream(fields, &stream);
            Integer first = INT32_MAX;
            for (Integer i = 0; i < fields.GetCount(); ++i)
                first = std::min(first, fields.GetFieldDef(i)->ObjectID);
            if (fields.GetCount() > 0 && first > 0)
                found.push_back({first - 1, start});
        } catch (const std::exception &) {
            // Definitions that do not read make no table.
        }
    }
    const bool suppressed = GetSuppressDBHeaderErrors();
    SetSuppressDBHeaderErrors(true);
    HeadDamage +=
        Format("Table list (page %d) could not be read (%s); the tables were found by their own pages:",
               {lostPageNo, why});
    try {
        TableListFile = std::make_unique<TMRVTableListFile>(DiskPageManager.get());
        TableListFile->OpenFile(TableListFile->CreateFile());
        for (const TFound &table : found) {
            const AnsiString name = Format("RECOVERED_%d", {table.ObjectID});
            TableListFile->AddTable(table.ObjectID, name, table.MetadataPageNo, -1, -1);
            HeadDamage += Format(" '%s' (its definitions at page %d)", {name, table.MetadataPageNo});
        }
        TableListFile->Save();
        DiskPageManager->ApplyChanges(SystemSessionID);
    } catch (...) {
        DiskPageManager->CancelChanges(SystemSessionID);
        SetSuppressDBHeaderErrors(suppressed);
        throw;
    }
    SetSuppressDBHeaderErrors(suppressed);
    HeadDamage += found.empty() ? AnsiString(" none\r\n") : AnsiString("\r\n");
    DiskPageManager->MarkForRepair();
}

void TMRVDiskDatabaseData::CloseDatabase() {
    TMRVDatabaseDataLock lock(this);
    // Table data kept without cursors works on this page manager: it goes first.
    for (std::size_t i = Tables.size(); i-- > 0;)
        if (Tables[i]->Cursors.empty())
            FreeTableData(Tables[i].get());
    SystemDirectory.reset();
    TableListFile.reset();
    ActiveSessionsFile.reset();
    TableLockManager.reset();
    SingleUserConnected = false;
    TablesLockDepth = 0; // the file's locks end with it
    // Read-only because another process held the file: that ends with this connection.
    if (ReadOnlyBecauseInUse) {
        ReadOnly = false;
        ReadOnlyBecauseInUse = false;
    }
    if (DiskPageManager) {
        // Changes nobody applied (a session that left in the middle of its work) are dropped.
        for (const auto &info : DiskPageManager->Sessions) {
            try {
                DiskPageManager->CancelChanges(info->SessionID);
            } catch (...) {
                // Pages still borrowed stay with the manager; closing goes on.
            }
        }
        std::unique_ptr<TMRVDiskPageManager> manager = std::move(DiskPageManager);
        PageManager = nullptr;
        if (manager->GetDatabaseFile() && manager->GetIsOpened())
            manager->CloseDatabase();
    }
}

void TMRVDiskDatabaseData::CreateDatabase() {
    TMRVDatabaseDataLock lock(this);
    // The header keeps both in 16 bits: a larger value is refused, not cut.
    if (PageSize < MRVMinPageSize || PageSize > MRVMaxPageSize)
        throw EMRVException(MRVErrorInvalidPageSize, "Invalid page size %d: it must be from %d to %d",
                            Int64(PageSize), MRVMinPageSize, MRVMaxPageSize);
    if (PagesPerExtent < 1 || PagesPerExtent > 65535)
        throw EMRVException(MRVErrorInvalidPagesPerExtent,
                            "Invalid number of pages per extent %d: it must be from 1 to 65535",
                            Int64(PagesPerExtent));
    auto manager = std::make_unique<TMRVDiskPageManager>();
    try {
        manager->CreateAndOpenDatabase(DatabaseName, Password, static_cast<Word>(PageSize),
                                       static_cast<Word>(PagesPerExtent));
        TMRVSystemDirectory directory(manager.get());
        TMRVActiveSessionsFile sessions(manager.get());
        TMRVTableListFile tables(manager.get());
        directory.CreateDirectory();
        directory.CreateFile(dbftActiveSessionsList,
                             sessions.CreateFile(static_cast<Integer>(MaxSessionCount)));
        directory.CreateFile(dbftTablesList, tables.CreateFile());
        directory.SaveDirectory();
        manager->ApplyChanges(SystemSessionID);
    } catch (...) {
        try {
            manager->CancelChanges(SystemSessionID);
            if (manager->GetDatabaseFile() && manager->GetIsOpened())
                manager->CloseDatabase();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    manager->CloseDatabase();
}

// ---- sessions -----------------------------------------------------------------------------------

Integer TMRVDiskDatabaseData::NewSingleUserSessionID() const {
    // Every single-user session of the process gets a number of its own, so that one session's
    // pending page changes are never written or cancelled by another.
    Integer id = 0;
    while (std::any_of(Sessions.begin(), Sessions.end(),
                       [id](const TMRVBaseSession *s) { return s->SessionID == id; }))
        ++id;
    return id;
}

void TMRVDiskDatabaseData::ConnectSession(TMRVBaseSession *session) {
    TMRVDatabaseDataLock lock(this);
    // What it wrote would go with the old file when the copy replaces it.
    if (OtherSessionsKeptOut)
        throw EMRVException(10462, "Error - database file %s is in use.", DatabaseName);
    const bool opened = !DiskPageManager;
    if (opened) {
        bool repairNeeded = false;
        OpenDatabase(session, session->Exclusive, repairNeeded);
    }
    try {
        if (session->MultiUser != MultiUser) {
            if (opened)
                session->MultiUser = MultiUser;
            else
                throw EMRVException(
                    20235, "Cannot open database in multi-user and single-user mode at the same time");
        }
        if (MultiUser) {
            session->SessionID = ActiveSessionsFile->MultiUserConnect();
        } else {
            session->SessionID = NewSingleUserSessionID();
            if (!SingleUserConnected) {
                SingleUserConnected = ActiveSessionsFile->SingleUserConnect();
                DiskPageManager->SetSoleWriter(SingleUserConnected && !ReadOnly);
                if (!SingleUserConnected) {
                    // Another process holds the file: this process may only read it.
                    ReadOnly = true;
                    ReadOnlyBecauseInUse = true;
                }
            }
        }
        if (ReadOnly)
            session->ReadOnly = true;
        Sessions.push_back(session);
    } catch (...) {
        if (Sessions.empty())
            CloseDatabase();
        throw;
    }
}

bool TMRVDiskDatabaseData::ChangedByOtherProcess() {
    TMRVDatabaseDataLock lock(this);
    if (!ReadOnlyBecauseInUse || !DiskPageManager)
        return false;
    // The writer counts the header's change count at the end of every apply and marks the header
    // while it writes: a moved count or a mark means pages this connection read may be old.
    Integer counter = 0;
    Byte state = 0;
    if (!DiskPageManager->ReadHeaderStamp(counter, state))
        return true;
    return !OpenedClean || state != DBStateClean || counter != OpenedChangeCounter;
}

void TMRVDiskDatabaseData::DisconnectSession(TMRVBaseSession *session) {
    TMRVDatabaseDataLock lock(this);
    const auto found = std::find(Sessions.begin(), Sessions.end(), session);
    if (found == Sessions.end())
        return;
    if (ActiveSessionsFile) {
        if (MultiUser) {
            ActiveSessionsFile->MultiUserDisconnect(session->SessionID);
        } else if (Sessions.size() == 1 && SingleUserConnected) {
            if (DiskPageManager)
                DiskPageManager->SetSoleWriter(false);
            ActiveSessionsFile->SingleUserDisconnect();
            SingleUserConnected = false;
        }
    }
    // A session that leaves inside a transaction takes its pending changes with it.
    if (session->InTransaction && DiskPageManager) {
        Rollback(session->SessionID);
        session->InTransaction = false;
    }
    std::erase_if(StatementDepths,
                  [session](const auto &entry) { return entry.first == session->SessionID; });
    if (StatementWriter == session->SessionID)
        StatementWriter = -1;
    WriteRightQueue.Notify();
    Sessions.erase(std::find(Sessions.begin(), Sessions.end(), session));
    if (Sessions.empty()) {
        OtherSessionsKeptOut = false;
        CloseDatabase();
    }
}

bool TMRVDiskDatabaseData::OtherSessionInTransaction(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    return OtherSessionInTransactionHeld(sessionID);
}

bool TMRVDiskDatabaseData::OtherSessionInTransactionHeld(Integer sessionID) const {
    return std::any_of(Sessions.begin(), Sessions.end(), [sessionID](const TMRVBaseSession *s) {
        return s->SessionID != sessionID && s->InTransaction;
    });
}

bool TMRVDiskDatabaseData::SessionInTransaction(Integer sessionID) const {
    return std::any_of(Sessions.begin(), Sessions.end(), [sessionID](const TMRVBaseSession *s) {
        return s->SessionID == sessionID && s->InTransaction;
    });
}

bool TMRVDiskDatabaseData::WaitsForAWaitingTransaction(Integer sessionID) const {
    if (StatementWriter != -1)
        return false; // a statement holds the right: it ends without waiting for anyone
    const auto own = std::find(WaitingTransactions.begin(), WaitingTransactions.end(), sessionID);
    return own != WaitingTransactions.end() && own != WaitingTransactions.begin();
}

bool TMRVDiskDatabaseData::MayWrite(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    return MayWriteHeld(sessionID);
}

bool TMRVDiskDatabaseData::MayWriteHeld(Integer sessionID) const {
    if (StatementWriter != -1)
        return StatementWriter == sessionID;
    return !OtherSessionInTransactionHeld(sessionID);
}

void TMRVDiskDatabaseData::BeginWholeStatement(Integer sessionID, const AnsiString &tableName) {
    TMRVDatabaseDataLock lock(this);
    if (MultiUser)
        return;
    for (auto &entry : StatementDepths)
        if (entry.first == sessionID) {
            ++entry.second;
            return;
        }
    // The right is taken before the statement reads anything, so that what it read still holds when
    // it writes: another session's statement cannot change the tables in between. The statement or
    // transaction that keeps it out is usually short: wait for it a while, keeping nothing that its
    // session needs to end it, before refusing.
    auto refuse = [&tableName] {
        return EMRVException(MRVErrorOtherSessionInTransaction,
                             "Table '%s' cannot be changed while another session has a transaction open or "
                             "a statement running",
                             ShownTableName(tableName));
    };
    // Two transactions that wait for the right wait for each other: left alone, neither goes on until
    // a wait ends, every other writer waits meanwhile, and callers that try again at once meet in the
    // same wait again. The later to wait gives way at once, so that the earlier goes on as soon as its
    // transaction is rolled back.
    class TWaiting {
    public:
        TWaiting(std::vector<Integer> &waiting, Integer sessionID)
            : FWaiting(waiting), FSessionID(sessionID) {
            FWaiting.push_back(FSessionID);
        }
        ~TWaiting() { std::erase(FWaiting, FSessionID); }

    private:
        std::vector<Integer> &FWaiting;
        Integer FSessionID;
    };
    std::optional<TWaiting> waiting;
    if (SessionInTransaction(sessionID))
        waiting.emplace(WaitingTransactions, sessionID);
    // The right goes in the order it was asked: a session that asked later, a statement of a loop of
    // short ones included, waits behind this one. A session whose transaction is open goes ahead:
    // every other writer waits for that transaction's end anyway. The place is given up on every exit.
    TMRVWriteRightPlace place(WriteRightQueue, sessionID);
    const auto mayTakeNow = [&] {
        return MayWrite(sessionID) && (SessionInTransaction(sessionID) || WriteRightQueue.IsFirst(sessionID));
    };
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(Int64(WholeStatementTries) * WholeStatementPauseMs);
    for (;;) {
        const UInt64 seen = WriteRightQueue.Notices();
        if (mayTakeNow())
            break;
        if (WaitsForAWaitingTransaction(sessionID))
            throw refuse();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw refuse();
        const auto pause = static_cast<Cardinal>(std::min<Int64>(left.count(), WholeStatementPauseMs));
        MRVWaitOutsideLocks([&] { WriteRightQueue.WaitForNotice(seen, pause); });
    }
    StatementWriter = sessionID;
    StatementDepths.emplace_back(sessionID, 1);
}

void TMRVDiskDatabaseData::EndWholeStatement(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    for (auto it = StatementDepths.begin(); it != StatementDepths.end(); ++it)
        if (it->first == sessionID) {
            if (--it->second == 0) {
                StatementDepths.erase(it);
                if (StatementWriter == sessionID)
                    StatementWriter = -1;
                WriteRightQueue.Notify();
            }
            return;
        }
}

// ---- tables --------------------------------------------------------------------------------------

TMRVTableData *TMRVDiskDatabaseData::FindTableData(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(this);
    TMRVTableData *found = TMRVDatabaseData::FindTableData(cursor);
    auto *disk = dynamic_cast<TMRVDiskTableData *>(found);
    if (disk && disk->Cursors.empty() && disk->KeepsDefinitions() && !disk->KeptDefinitionsStand()) {
        FreeTableData(disk);
        return nullptr;
    }
    return found;
}

void TMRVDiskDatabaseData::GetTablesList(TStringList &list) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20129, "Pointer is nil");
    LoadTableList();
    for (const AnsiString &name : TableListFile->GetTablesList())
        list.Add(name);
}

TMRVTableData *TMRVDiskDatabaseData::CreateTableData(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(this);
    auto tableData = std::make_unique<TMRVDiskTableData>(this);
    tableData->TableName = cursor->TableName;
    return AddTableData(std::move(tableData));
}

void TMRVDiskDatabaseData::AddTable(Integer tableObjectID, const AnsiString &tableName,
                                    Integer metadataPageNo, Integer mostUpdatedPageNo, Integer locksPageNo) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20129, "Pointer is nil");
    LoadTableList();
    TableListFile->AddTable(tableObjectID, tableName, metadataPageNo, mostUpdatedPageNo, locksPageNo);
    TableListFile->Save();
}

void TMRVDiskDatabaseData::OpenTable(const AnsiString &tableName, Integer &tableObjectID,
                                     Integer &metadataPageNo, Integer &mostUpdatedPageNo,
                                     Integer &locksPageNo) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20129, "Pointer is nil");
    LoadTableList();
    TableListFile->OpenTable(tableName, tableObjectID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
}

void TMRVDiskDatabaseData::RemoveTable(const AnsiString &tableName) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20130, "Pointer is nil");
    LoadTableList();
    TableListFile->RemoveTable(tableName);
    TableListFile->Save();
}

void TMRVDiskDatabaseData::RenameTable(const AnsiString &oldName, const AnsiString &newName) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20131, "Pointer is nil");
    LoadTableList();
    TableListFile->RenameTable(oldName, newName);
    TableListFile->Save();
}

void TMRVDiskDatabaseData::SetTableFiles(const AnsiString &tableName, Integer mostUpdatedPageNo,
                                         Integer locksPageNo) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20131, "Pointer is nil");
    LoadTableList();
    const Integer index = TableListFile->GetTableIndex(tableName);
    if (index == -1)
        throw EMRVException(30396, "Table '%s' not exists.", tableName);
    TMRVTableListItem &item = TableListFile->Items[static_cast<std::size_t>(index)];
    item.MostUpdatedPageNo = mostUpdatedPageNo;
    item.LocksPageNo = locksPageNo;
    TableListFile->Save();
}

void TMRVDiskDatabaseData::ReplaceTable(const AnsiString &tableName, const AnsiString &replacementName) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20131, "Pointer is nil");
    LoadTableList();
    TableListFile->RemoveTable(tableName);
    TableListFile->RenameTable(replacementName, tableName);
    TableListFile->Save();
}

bool TMRVDiskDatabaseData::TableInList(const AnsiString &tableName) {
    TMRVDatabaseDataLock lock(this);
    if (!TableListFile)
        throw EMRVException(20129, "Pointer is nil");
    LoadTableList();
    return TableListFile->TableExists(tableName);
}

void TMRVDiskDatabaseData::LockTables() {
    TMRVDatabaseDataLock lock(this);
    TMRVDiskPageManager *manager = DiskPageManager.get();
    if (!manager)
        throw EMRVException(20210, "Database tables are locked");
    if (TablesLockDepth > 0 || manager->LockTables()) {
        ++TablesLockDepth;
        return;
    }
    // Never wait while keeping a table's mutex as a short read's lock: the holder of this lock may be
    // opening that table, waiting for the mutex (a walk whose rows open other tables gets here). Nor
    // while keeping the engine's ordered locks: the holder may be a session of this process that
    // waits for one of them to end its open.
    manager->SettleMutexReads();
    const TMRVRetrySettings &retry = MRVRetrySettings();
    for (Integer attempt = 1; attempt < retry.LockTries; ++attempt) {
        MRVWaitOutsideLocks(
            [&retry] { MRVStorageSleep(static_cast<Cardinal>(std::max(retry.LockDelay, 0))); });
        if (manager->LockTables()) {
            ++TablesLockDepth;
            return;
        }
    }
    throw EMRVException(20210, "Database tables are locked");
}

void TMRVDiskDatabaseData::UnlockTables() {
    TMRVDatabaseDataLock lock(this);
    if (TablesLockDepth > 1) {
        --TablesLockDepth;
        return;
    }
    TablesLockDepth = 0;
    if (!DiskPageManager || !DiskPageManager->UnlockTables())
        throw EMRVException(20211, "Cannot unlock database tables");
}

void TMRVDiskDatabaseData::LoadTableList() {
    TMRVTablesLockScope tablesLock(this, MultiUser || ReadOnlyBecauseInUse);
    TableListFile->Load();
}

Integer TMRVDiskDatabaseData::GetNewObjectId() {
    TMRVDatabaseDataLock lock(this);
    return DiskPageManager->GetNextObjectID();
}

// ---- transactions and file -----------------------------------------------------------------------

void TMRVDiskDatabaseData::Commit(Integer sessionID, bool flush) {
    TMRVDatabaseDataLock lock(this);
    // The waiters for the right look again once this lock goes, when the transaction has ended.
    WriteRightQueue.Notify();
    if (MultiUser && TableLockManager) {
        if (!TableLockManager->AddRWLocksBeforeCommit(sessionID))
            throw EMRVException(20233, "Cannot commit changes. Locks of modified tables failed");
        // The write lock just taken is noted for the one table the transaction changed, as a post's
        // is: the pages the commit writes are then trusted afterwards as a post's are, while no other
        // process applies, instead of being compared with the file at their next use.
        std::optional<TMRVWriteIntentScope> intent;
        if (TMRVDiskTableData *written = SoleWriteIntentTable(sessionID))
            intent.emplace(written, sessionID);
        TMRVDatabaseData::Commit(sessionID, flush);
        intent.reset();
        if (flush)
            FlushBuffers();
        TableLockManager->ClearTransactionLocks(sessionID);
        return;
    }
    TMRVDatabaseData::Commit(sessionID, flush);
    if (flush)
        FlushBuffers();
}

TMRVDiskTableData *TMRVDiskDatabaseData::SoleWriteIntentTable(Integer sessionID) const {
    TMRVDiskTableData *found = nullptr;
    for (const auto &table : Tables) {
        auto *disk = dynamic_cast<TMRVDiskTableData *>(table.get());
        // Kept definitions were kept outside any transaction, and their lock file's page may belong
        // to another table by now.
        if (!disk || disk->KeepsDefinitions() || !disk->HoldsWriteIntent(sessionID))
            continue;
        if (found)
            return nullptr;
        found = disk;
    }
    return found;
}

void TMRVDiskDatabaseData::Rollback(Integer sessionID) {
    TMRVDatabaseDataLock lock(this);
    WriteRightQueue.Notify();
    if (MultiUser && TableLockManager)
        TableLockManager->ClearTransactionLocks(sessionID);
    TMRVDatabaseData::Rollback(sessionID);
}

void TMRVDiskDatabaseData::FlushBuffers() {
    TMRVDatabaseDataLock lock(this);
    if (DiskPageManager && DiskPageManager->GetDatabaseFile())
        DiskPageManager->GetDatabaseFile()->FlushFileBuffers();
}

bool TMRVDiskDatabaseData::GetEncrypted() const {
    return DiskPageManager && DiskPageManager->GetEncrypted();
}

void TMRVDiskDatabaseData::TruncateDatabase() {
    TMRVDatabaseDataLock lock(this);
    if (DiskPageManager)
        DiskPageManager->TruncateDatabase();
}

Integer TMRVDiskDatabaseData::GetDBFileConnectionsCount() {
    TMRVDatabaseDataLock lock(this);
    return ActiveSessionsFile ? ActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

bool TMRVDiskDatabaseData::RunAsSoleWritingConnection(const std::function<void()> &work) {
    auto sole = [this] {
        TMRVDatabaseDataLock lock(this);
        if (ReadOnly || Sessions.size() != 1 || !ActiveSessionsFile)
            return false;
        // A single-user connection holds every slot; a multi-user one counts its own slot.
        return SingleUserConnected || (MultiUser && ActiveSessionsFile->GetDBFileConnectionsCount() == 1);
    };
    // Counted once more under the structure lock: a count made before it could be of a moment before
    // another process connected and made a table.
    if (!sole())
        return false;
    TMRVTablesLockScope tablesLock(this, !SingleUserConnected);
    if (!sole())
        return false;
    work();
    return true;
}

bool TMRVDiskDatabaseData::KeepOtherSessionsOut() {
    TMRVDatabaseDataLock lock(this);
    if (ReadOnly || Sessions.size() != 1)
        return false;
    OtherSessionsKeptOut = true;
    return true;
}

bool TMRVDiskDatabaseData::GetSuppressDBHeaderErrors() const {
    return DiskPageManager && DiskPageManager->GetFreeSpaceManager() &&
           DiskPageManager->GetFreeSpaceManager()->SuppressDBHeaderErrors;
}

AnsiString TMRVDiskDatabaseData::DescribeHeaderDamage() {
    TMRVDatabaseDataLock lock(this);
    if (!DiskPageManager)
        return AnsiString();
    AnsiString layout;
    if (DiskPageManager->SignatureDamaged)
        layout += Format("Database header: its signature reads '%s'; the rest of the header was taken as it "
                         "stands\r\n",
                         {DiskPageManager->FoundSignature});
    layout += HeadDamage;
    if (DiskPageManager->LayoutDamaged) {
        const TMRVDBHeader *header = DiskPageManager->GetDbHeader();
        layout =
            Format("Database header: page size %d and pages per extent %d cannot be right; the "
                   "pages show %d and %d, which are taken\r\n",
                   {Integer(DiskPageManager->FoundPageSize), Integer(DiskPageManager->FoundPagesPerExtent),
                    Integer(header->PageSize), Integer(header->PagesPerExtent)});
    }
    return layout + DescribePageNumberDamage();
}

AnsiString TMRVDiskDatabaseData::DescribePageNumberDamage() {
    const Integer pagesInFile = DiskPageManager->GetPagesInFile();
    if (DiskPageManager->PageNumbersDamaged)
        return Format("Database header: page count %d and last used page %d cannot be right; the %d "
                      "pages the file holds are taken\r\n",
                      {DiskPageManager->FoundPageCount, DiskPageManager->FoundLastUsedPageNo, pagesInFile});
    const Integer pageCount = DiskPageManager->GetPageCount();
    if (pageCount <= pagesInFile)
        return AnsiString();
    return Format("Database header: page count %d does not match the %d pages the file holds\r\n",
                  {pageCount, pagesInFile});
}

AnsiString TMRVDiskDatabaseData::RebuildFreeSpaceMaps() {
    TMRVDatabaseDataLock lock(this);
    if (!DiskPageManager || !DiskPageManager->GetFreeSpaceManager())
        return AnsiString();
    return DiskPageManager->GetFreeSpaceManager()->RebuildFromPages();
}

void TMRVDiskDatabaseData::SetSuppressDBHeaderErrors(bool value) {
    if (DiskPageManager && DiskPageManager->GetFreeSpaceManager())
        DiskPageManager->GetFreeSpaceManager()->SuppressDBHeaderErrors = value;
}
