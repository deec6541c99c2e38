// The local session (one connection of a database component to the shared database data of its
// file, or of the process's in-memory or temporary database), the list of open database data, and
// the engine-side BLOB stream.

#include "Mrvlocalengine.h"

#include <cstring>

#include "Ansistrings.h"
#include "Classes.h"
#include "Mrvexcept.h"
#include "Mrvtypesroutines.h"

// Connects sessions to database data that several of them can share, and passes their work on to
// it. A process-wide list owns the data objects: connecting searches it, adds an entry for a disk
// database when nothing matches, and disconnecting lets a disk entry go once no session uses it.
// Abilities that only disk databases have are callable hooks that may be unset, so the code here
// tests a hook before calling it. The list must exist before a session connects, and its lock is
// held through search, creation, connect and disconnect. The BLOB stream at the end hands its
// calls to a stream it owns.
TMRVDBDataList *DBDataList = nullptr;

// The hooks are built on the first call, so code that runs during static initialization can
// already fill them in. The reference is to one shared object: a hook set through it is seen by
// all later callers.
TMRVEngineVariants &MRVEngineVariants() {
    static TMRVEngineVariants variants;
    return variants;
}

namespace {

void CheckDBDataList() {
    if (DBDataList == nullptr)
        throw EMRVException(20007, "Database Engine is not initialized");
}

AnsiString DiskSessionName(TMRVDatabaseData *data) {
    auto &variants = MRVEngineVariants();
    return variants.GetSessionName ? variants.GetSessionName(data) : AnsiString();
}

// Overwrites the password text before its memory is given back.
void WipePassword(TMRVPassword &password) {
    std::memset(password.Password.data(), 0, password.Password.size());
    password.Password.clear();
}

} // namespace

// --- DBDataList ---------------------------------------------------------------------------------

TMRVDBDataList::TMRVDBDataList() = default;

TMRVDBDataList::~TMRVDBDataList() {
    FreeAll();
}

// The list becomes the owner; the returned raw pointer stays good when other entries come and go,
// and ends with Release, FreeAll or the object's own destruction.
TMRVDatabaseData *TMRVDBDataList::Add(std::unique_ptr<TMRVDatabaseData> data) {
    std::lock_guard guard(FLock);
    FItems.push_back(std::move(data));
    return FItems.back().get();
}

// Count and Get each take the lock for themselves only, so a loop over indexes has to hold the
// list's lock around the whole loop, as FindDatabaseData does.
Integer TMRVDBDataList::Count() {
    std::lock_guard guard(FLock);
    return static_cast<Integer>(FItems.size());
}

TMRVDatabaseData *TMRVDBDataList::Get(Integer index) {
    std::lock_guard guard(FLock);
    // The checked access throws for an index out of range; a negative one turns into a huge
    // unsigned number and is refused the same way.
    return FItems.at(static_cast<std::size_t>(index)).get();
}

void TMRVDBDataList::FreeAll() {
    std::lock_guard guard(FLock);
    // The front is looked up afresh in each round, and the entry leaves the list before its object
    // dies. FLock has to be recursive, because the destructor calls Remove on this same thread
    // while the lock is held.
    while (!FItems.empty()) {
        std::unique_ptr<TMRVDatabaseData> first = std::move(FItems.front());
        FItems.erase(FItems.begin());
        first.reset(); // its destructor calls Remove, which finds nothing any more
    }
}

// A pointer that is not in the list is ignored. FreeAll and Release depend on that, as both take
// the entry out before the object's destructor gets here.
void TMRVDBDataList::Remove(TMRVDatabaseData *data) {
    std::lock_guard guard(FLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == data) {
            (void)it->release(); // the object is being destroyed by its own owner
            FItems.erase(it);
            return;
        }
}

void TMRVDBDataList::Release(TMRVDatabaseData *data) {
    // Declared outside the inner block so that the object is destroyed after this method has given
    // FLock back. If the pointer was not found it stays empty and the reset does nothing.
    std::unique_ptr<TMRVDatabaseData> doomed;
    {
        std::lock_guard guard(FLock);
        for (auto it = FItems.begin(); it != FItems.end(); ++it)
            if (it->get() == data) {
                doomed = std::move(*it);
                FItems.erase(it);
                break;
            }
    }
    doomed.reset();
}

// --- session ------------------------------------------------------------------------------------

TMRVLocalSession::TMRVLocalSession() {
    Password.CryptoAlgorithm = craRijndael_128;
}

TMRVLocalSession::~TMRVLocalSession() {
    try {
        // Returns at once for a session that is not connected. The password is wiped after this,
        // whether or not the disconnect failed.
        SetConnected(false);
    } catch (...) {
        // A failing disconnect must not stop the component from releasing its handle.
    }
    WipePassword(Password);
}

bool TMRVLocalSession::IsDiskDatabase() const {
    // Any name other than these two exact spellings counts as a disk database, which is then
    // identified by DatabaseFileName.
    return DatabaseName != "MEMORY" && DatabaseName != "TEMP";
}

bool TMRVLocalSession::IsAppropriateDatabaseData(TMRVDatabaseData *data) const {
    if (DatabaseName == "MEMORY")
        return AnsiUpperCase(data->DatabaseName) == "MEMORY";
    if (DatabaseName == "TEMP")
        return AnsiUpperCase(data->DatabaseName) == "TEMP";
    auto &variants = MRVEngineVariants();
    if (variants.IsDiskDatabaseData && !variants.IsDiskDatabaseData(data))
        return false;
    // Both the session name and the file must match. Two sessions named A and B on the same file
    // therefore get two separate database data, and CheckNoOtherModeOpen exists for that case.
    return AnsiSameUpperCase(DiskSessionName(data), SessionName) &&
           SameDatabaseFileName(data->DatabaseName, DatabaseFileName);
}

// Returns null when nothing matches. The result is protected only while the list's lock is held,
// so callers that go on to use it take that lock themselves first and this one nests inside.
TMRVDatabaseData *TMRVLocalSession::FindDatabaseData() {
    CheckDBDataList();
    TMRVScopedLock<TMRVDBDataList> lock(DBDataList);
    for (Integer i = 0; i < DBDataList->Count(); ++i)
        if (TMRVDatabaseData *data = DBDataList->Get(i); IsAppropriateDatabaseData(data))
            return data;
    return nullptr;
}

// Adds an entry without looking for an existing one, so callers search first under the list's
// lock.
TMRVDatabaseData *TMRVLocalSession::CreateDatabaseData() {
    CheckDBDataList();
    auto &variants = MRVEngineVariants();
    if (!variants.NewDiskDatabaseData)
        throw EMRVException(20007, "Database Engine is not initialized");
    return DBDataList->Add(variants.NewDiskDatabaseData(DatabaseFileName, ReadOnly, MaxConnections, Password,
                                                        PageSize, PagesPerExtent, SessionName));
}

TMRVDatabaseData *TMRVLocalSession::FindOrCreateDatabaseData() {
    CheckDBDataList();
    // One hold covers both the search and the creation; otherwise two threads could both find
    // nothing and add two entries for the same file.
    TMRVScopedLock<TMRVDBDataList> lock(DBDataList);
    if (TMRVDatabaseData *data = FindDatabaseData())
        return data;
    // Memory and temporary databases are never created here: their entry must already be in the
    // list.
    if (!IsDiskDatabase())
        throw EMRVException(20007, "Database Engine is not initialized");
    return CreateDatabaseData();
}

void TMRVLocalSession::SetConnected(bool value) {
    if (value == GetConnected())
        return;
    CheckDBDataList();
    TMRVScopedLock<TMRVDBDataList> lock(DBDataList);
    auto &variants = MRVEngineVariants();
    if (value) {
        // Checked before the search, so a refusal leaves no new entry behind in the list.
        CheckNoOtherModeOpen();
        TMRVDatabaseData *data = FindOrCreateDatabaseData();
        try {
            data->ConnectSession(this);
        } catch (...) {
            // The entry may have been created just now for this session, and nobody else would
            // free it. DatabaseData is not yet set, so the session does not look connected after
            // the failure.
            if (IsDiskDatabase())
                data->FreeIfNoSessionsConnected();
            throw;
        }
        DatabaseData = data;
        // The shared data decides the mode: a session that asked for writing but joins data opened
        // read-only becomes read-only itself.
        ReadOnly = data->ReadOnly;
        if (IsDiskDatabase() && variants.IsDiskDatabaseData && variants.IsDiskDatabaseData(data)) {
            NeedsAttention = variants.GetNeedsAttention && variants.GetNeedsAttention(data);
            ReadOnlyBecauseInUse = variants.GetReadOnlyBecauseInUse && variants.GetReadOnlyBecauseInUse(data);
            if (variants.GetPassword && variants.GetEncrypted && variants.GetEncrypted(data)) {
                TMRVPassword stored = variants.GetPassword(data);
                // Another session may have opened this data earlier, so joining it takes the same
                // password. DatabaseData is already set here, which is why the nested
                // SetConnected(false) really disconnects before the error is thrown.
                if (!stored.Password.empty() && stored.Password != Password.Password) {
                    WipePassword(stored);
                    SetConnected(false);
                    throw EMRVException(20298, "Database password is invalid.");
                }
                WipePassword(Password);
                Password = stored;
            }
            // The session's own page and connection settings are replaced by those of the open
            // database.
            if (variants.GetSettings)
                variants.GetSettings(data, PageSize, PagesPerExtent, MaxConnections);
        }
    } else {
        TMRVDatabaseData *data = DatabaseData;
        // Cleared before the disconnect, so the session no longer points at the data even if
        // DisconnectSession throws.
        DatabaseData = nullptr;
        ReadOnlyBecauseInUse = false;
        data->DisconnectSession(this);
        // Only disk data goes with its last session; memory and temporary data stay in the list
        // for the next one.
        if (IsDiskDatabase())
            data->FreeIfNoSessionsConnected();
    }
}

bool TMRVLocalSession::ChangedByOtherProcess() const {
    auto &variants = MRVEngineVariants();
    return ReadOnlyBecauseInUse && DatabaseData && variants.ChangedByOtherProcess &&
           variants.ChangedByOtherProcess(DatabaseData);
}

// A file that this process has open in one mode cannot be opened in the other: a multi-user session
// component beside a single-user one has a database data of its own for the file, whose connection
// would otherwise fail on the other's locks with a less telling error. A database data's sessions and
// mode change only as sessions connect and disconnect, under the list's lock held here: the check
// takes no database data's lock, so an open never waits for another session's work on its file.
void TMRVLocalSession::CheckNoOtherModeOpen() {
    auto &variants = MRVEngineVariants();
    if (!IsDiskDatabase() || !variants.IsDiskDatabaseData)
        return;
    for (Integer i = 0; i < DBDataList->Count(); ++i) {
        TMRVDatabaseData *data = DBDataList->Get(i);
        // Data this session would join itself is no conflict; what remains of interest is the same
        // file under another session name.
        if (!variants.IsDiskDatabaseData(data) || IsAppropriateDatabaseData(data))
            continue;
        if (!data->Sessions.empty() && data->MultiUser != MultiUser &&
            SameDatabaseFileName(data->DatabaseName, DatabaseFileName))
            throw EMRVException(20235,
                                "Cannot open database in multi-user and single-user mode at the same time");
    }
}

// Looks at the file alone, whatever the session name, and answers false instead of throwing when
// the engine is not set up.
bool MRVFileOpenMultiUser(const AnsiString &fileName) {
    auto &variants = MRVEngineVariants();
    if (DBDataList == nullptr || !variants.IsDiskDatabaseData)
        return false;
    TMRVScopedLock<TMRVDBDataList> lock(DBDataList);
    for (Integer i = 0; i < DBDataList->Count(); ++i) {
        TMRVDatabaseData *data = DBDataList->Get(i);
        if (variants.IsDiskDatabaseData(data) && !data->Sessions.empty() && data->MultiUser &&
            SameDatabaseFileName(data->DatabaseName, fileName))
            return true;
    }
    return false;
}

bool TMRVLocalSession::GetSuppressDBHeaderErrors() {
    auto &variants = MRVEngineVariants();
    if (DatabaseData == nullptr || !IsDiskDatabase() || !variants.GetSuppressDBHeaderErrors)
        return false;
    return variants.GetSuppressDBHeaderErrors(DatabaseData);
}

// Does nothing on a session that is not connected, and the value is not remembered for later, so
// it has to be set after connecting.
void TMRVLocalSession::SetSuppressDBHeaderErrors(bool value) {
    auto &variants = MRVEngineVariants();
    if (DatabaseData != nullptr && IsDiskDatabase() && variants.SetSuppressDBHeaderErrors)
        variants.SetSuppressDBHeaderErrors(DatabaseData, value);
}

AnsiString TMRVLocalSession::DescribeHeaderDamage() {
    auto &variants = MRVEngineVariants();
    if (DatabaseData == nullptr || !IsDiskDatabase() || !variants.DescribeHeaderDamage)
        return AnsiString();
    return variants.DescribeHeaderDamage(DatabaseData);
}

AnsiString TMRVLocalSession::RebuildFreeSpaceMaps() {
    auto &variants = MRVEngineVariants();
    if (DatabaseData == nullptr || !IsDiskDatabase() || !variants.RebuildFreeSpaceMaps)
        return AnsiString();
    return variants.RebuildFreeSpaceMaps(DatabaseData);
}

bool TMRVLocalSession::WriteFailed() {
    auto &variants = MRVEngineVariants();
    return DatabaseData != nullptr && IsDiskDatabase() && variants.GetWriteFailed &&
           variants.GetWriteFailed(DatabaseData);
}

void TMRVLocalSession::CreateDatabase() {
    CheckDBDataList();
    // The list's lock is held to the end, so no other session can find and join the entry while
    // its file is being made. The entry serves only the creation and is released on success and
    // failure alike: the session is not connected afterwards.
    TMRVScopedLock<TMRVDBDataList> lock(DBDataList);
    if (FindDatabaseData() != nullptr)
        throw EMRVException(20092, "Cannot create database. Database is already open");
    TMRVDatabaseData *data = CreateDatabaseData();
    try {
        data->CreateDatabase();
    } catch (...) {
        DBDataList->Release(data);
        throw;
    }
    DBDataList->Release(data);
}

// Works without a connection; for a disk database that has no entry yet, one is added and left in
// the list, where a later connect finds it.
void TMRVLocalSession::GetTablesList(TStringList &list) {
    FindOrCreateDatabaseData()->GetTablesList(list);
}

bool TMRVLocalSession::TableExists(const AnsiString &tableName) {
    return FindOrCreateDatabaseData()->TableExists(tableName);
}

// Other sessions of the database read InTransaction under the database data's lock.
void TMRVLocalSession::StartTransaction() {
    TMRVDatabaseDataLock lock(DatabaseData);
    InTransaction = true;
}

void TMRVLocalSession::Commit(bool flush) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!InTransaction)
        throw EMRVException(20229, "Database is not within a transaction. Cannot perform operation");
    // InTransaction is cleared only once this has returned. If it throws, the session still counts
    // as being in a transaction and Rollback is accepted.
    DatabaseData->Commit(SessionID, flush);
    InTransaction = false;
}

void TMRVLocalSession::Rollback() {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!InTransaction)
        throw EMRVException(20229, "Database is not within a transaction. Cannot perform operation");
    DatabaseData->Rollback(SessionID);
    InTransaction = false;
}

void TMRVLocalSession::FlushBuffers() {
    if (DatabaseData != nullptr)
        DatabaseData->FlushBuffers();
}

void TMRVLocalSession::TruncateDatabase() {
    auto &variants = MRVEngineVariants();
    if (DatabaseData != nullptr && IsDiskDatabase() && variants.TruncateDatabase)
        variants.TruncateDatabase(DatabaseData);
}

// When the session is not connected, is not on a disk database or has no hook, the result is false
// and the work has not been run.
bool TMRVLocalSession::RunAsSoleWritingConnection(const std::function<void()> &work) {
    auto &variants = MRVEngineVariants();
    return DatabaseData != nullptr && IsDiskDatabase() && variants.RunAsSoleWritingConnection &&
           variants.RunAsSoleWritingConnection(DatabaseData, work);
}

bool TMRVLocalSession::KeepOtherSessionsOut() {
    auto &variants = MRVEngineVariants();
    return DatabaseData != nullptr && IsDiskDatabase() && variants.KeepOtherSessionsOut &&
           variants.KeepOtherSessionsOut(DatabaseData);
}

Integer TMRVLocalSession::GetDBFileConnectionsCount() {
    auto &variants = MRVEngineVariants();
    if (DatabaseData == nullptr || !IsDiskDatabase() || !variants.GetDBFileConnectionsCount)
        return 0;
    return variants.GetDBFileConnectionsCount(DatabaseData);
}

// --- engine-side BLOB stream --------------------------------------------------------------------

TMRVLocalBLOBStream::TMRVLocalBLOBStream(std::unique_ptr<TMRVStream> compressedStream,
                                         TMRVLocalCursor *cursor, TMRVBLOBOpenMode openMode, Integer fieldNo)
    : OpenMode(openMode), FieldNo(fieldNo), Cursor(cursor), FCompressedStream(std::move(compressedStream)) {}

TMRVLocalBLOBStream::~TMRVLocalBLOBStream() = default;

// Without an inner stream the result is 0, which a reader takes as the end of the data.
Integer TMRVLocalBLOBStream::Read(void *buffer, Integer count) {
    return FCompressedStream ? FCompressedStream->Read(buffer, count) : 0;
}

Integer TMRVLocalBLOBStream::Write(const void *buffer, Integer count) {
    if (OpenMode == bomRead)
        throw EMRVException(10115, "Cannot write to read only stream");
    return FCompressedStream ? FCompressedStream->Write(buffer, count) : 0;
}

Int64 TMRVLocalBLOBStream::Seek(Int64 offset, Word origin) {
    return FCompressedStream ? FCompressedStream->Seek(offset, origin) : 0;
}

void TMRVLocalBLOBStream::SetSize(Int64 newSize) {
    InternalSetSize(newSize);
}

// The mode is tested before the stream, so a read-only BLOB refuses even when there is no inner
// stream. The code 10116 here and 10115 in Write tell the two refusals apart, as their text is the
// same.
void TMRVLocalBLOBStream::InternalSetSize(Int64 newSize) {
    if (OpenMode == bomRead)
        throw EMRVException(10116, "Cannot write to read only stream");
    if (FCompressedStream)
        FCompressedStream->SetSize(newSize);
}
