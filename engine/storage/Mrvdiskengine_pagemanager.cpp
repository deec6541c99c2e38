// The disk page manager: file layout and header records, create and open, byte locks of the lock
// area, page input and output with encryption and CRC, object numbers, and the application of a
// session's changes between the "writing" and "clean" header states.
#include "Mrvdiskengine_pagemanager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_freespace.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Syncobjs.h"

namespace {

// Runs Work under a lock already taken and releases the lock on every path out.
template <class TWork, class TRelease> void ThenRelease(TWork work, TRelease release) {
    try {
        work();
    } catch (...) {
        release();
        throw;
    }
    release();
}

bool LayoutPossible(Integer pageSize, Integer pagesPerExtent) {
    return pageSize >= MRVMinPageSize && pagesPerExtent >= 1 &&
           Int64(4) * (pageSize - TMRVDiskPageHeader::Size) * pagesPerExtent <= INT32_MAX;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Header records

void TMRVDBHeader::Encode(Byte *out) const {
    std::memset(out, 0, MRVDBHeaderSize);
    std::memcpy(out, Signature, 16);
    DiskSetU16(out + 16, HeaderSize);
    DiskSetDouble(out + 18, Version);
    DiskSetU16(out + 26, PageSize);
    DiskSetU16(out + 28, PagesPerExtent);
    DiskSetI32(out + 30, PageCount);
    DiskSetI32(out + 34, LastUsedPageNo);
    DiskSetI32(out + ChangeCounterOffset, ChangeCounter);
    out[42] = State;
    out[43] = Encrypted;
}

void TMRVDBHeader::Decode(const Byte *in) {
    std::memcpy(Signature, in, 16);
    HeaderSize = DiskGetU16(in + 16);
    Version = DiskGetDouble(in + 18);
    PageSize = DiskGetU16(in + 26);
    PagesPerExtent = DiskGetU16(in + 28);
    PageCount = DiskGetI32(in + 30);
    LastUsedPageNo = DiskGetI32(in + 34);
    ChangeCounter = DiskGetI32(in + ChangeCounterOffset);
    State = in[42];
    Encrypted = in[43];
}

void TMRVCryptoHeader::Encode(Byte *out) const {
    std::memset(out, 0, MRVCryptoHeaderSize);
    DiskSetU16(out, Size);
    out[2] = CryptoAlgorithm;
    std::memcpy(out + 4, CheckBlock, MRVCheckBlockSize);
    DiskSetU32(out + 260, CheckCRC);
}

void TMRVCryptoHeader::Decode(const Byte *in) {
    Size = DiskGetU16(in);
    CryptoAlgorithm = in[2];
    std::memcpy(CheckBlock, in + 4, MRVCheckBlockSize);
    CheckCRC = DiskGetU32(in + 260);
}

// ---------------------------------------------------------------------------------------------
// Construction and layout

TMRVDiskPageManager::TMRVDiskPageManager()
    : DatabaseFile(std::make_unique<TMRVDatabaseFile>()),
      TablePagesCacheManager(std::make_unique<TMRVDiskTablePagesCacheManager>()) {
    PageHeaderSize = TMRVDiskPageHeader::Size;
    TablePagesCacheManager->ReadChangeCounter = [this] { return ReadChangeCounter(); };
}

Integer TMRVDiskPageManager::ReadChangeCounter() {
    Byte buffer[4];
    if (!MultiUser || !DatabaseFile ||
        !DatabaseFile->ReadBuffer(buffer, DBHeaderOffset + TMRVDBHeader::ChangeCounterOffset, 4))
        return -1;
    return DiskGetI32(buffer);
}

TMRVDiskPageManager::~TMRVDiskPageManager() {
    try {
        CloseDatabase();
    } catch (...) {
        // A close failure at destruction has nobody to report to; the handle is gone either way.
    }
}

void TMRVDiskPageManager::SetPageSizes(Word pageSize) {
    PageSize = pageSize;
    PageHeaderSize = TMRVDiskPageHeader::Size;
    PageDataSize = static_cast<Word>(pageSize - TMRVDiskPageHeader::Size);
}

void TMRVDiskPageManager::CheckFileOpened(Integer errorCode) const {
    if (!DatabaseFile->Opened)
        throw EMRVException(errorCode, "Error - database file is not opened.");
}

// Every count and size read from the header is checked before the layout uses it.
void TMRVDiskPageManager::CheckDBHeader() const {
    const TMRVDBHeader &h = DBHeader;
    const char *problem = nullptr;
    if (h.HeaderSize != MRVDBHeaderSize)
        problem = "header size";
    else if (h.PageSize < MRVMinPageSize)
        problem = "page size";
    else if (h.PagesPerExtent < 1 ||
             Int64(4) * (h.PageSize - TMRVDiskPageHeader::Size) * h.PagesPerExtent > INT32_MAX)
        problem = "pages per extent";
    if (problem)
        throw EMRVException(MRVErrorInvalidDatabaseHeader,
                            "Invalid database header: %s. PageSize=%d, PagesPerExtent=%d, PageCount=%d, "
                            "LastUsedPageNo=%d",
                            problem, Integer(h.PageSize), Integer(h.PagesPerExtent), h.PageCount,
                            h.LastUsedPageNo);
}

void TMRVDiskPageManager::TakeDamagedPageNumbersFromFile() {
    const TMRVDBHeader &h = DBHeader;
    if (h.PageCount >= 0 && h.LastUsedPageNo >= -1 && h.LastUsedPageNo < h.PageCount)
        return;
    PageNumbersDamaged = true;
    FoundPageCount = h.PageCount;
    FoundLastUsedPageNo = h.LastUsedPageNo;
    DBHeader.PageCount = GetPagesInFile();
    DBHeader.LastUsedPageNo = DBHeader.PageCount - 1;
    DBHeader.State = DBStateWriting;
}

Integer TMRVDiskPageManager::PageTypeAt(Int64 offset) {
    Byte head[TMRVDiskPageHeader::Size];
    if (!DatabaseFile->ReadBuffer(head, offset, TMRVDiskPageHeader::Size) ||
        std::memcmp(head + TMRVDiskPageHeader::SignatureOffset, "MRVP", 4) != 0)
        return -1;
    return DiskGetU16(head + TMRVDiskPageHeader::PageTypeOffset);
}

// Page 0 is always the first PFS page and page 1 the first EAM page: the page size is where the
// EAM page starts. Zero when the pages do not show it.
Word TMRVDiskPageManager::PageSizeShownByPages() {
    const Int64 bytes = DatabaseFile->GetSize() - PagesOffset;
    if (bytes < 2 * MRVMinPageSize || PageTypeAt(PagesOffset) != ptPFS)
        return 0;
    const Integer span = static_cast<Integer>(std::min<Int64>(bytes, 2 * Int64(65535)));
    std::vector<Byte> pages(static_cast<std::size_t>(span));
    if (!DatabaseFile->ReadBuffer(pages.data(), PagesOffset, span))
        return 0;
    for (Integer size = MRVMinPageSize; size <= 65535 && size + TMRVDiskPageHeader::Size <= span; ++size) {
        const Byte *head = pages.data() + size;
        if (std::memcmp(head, "MRVP", 4) == 0 &&
            DiskGetU16(head + TMRVDiskPageHeader::PageTypeOffset) == ptEAM && bytes >= 2 * Int64(size))
            return static_cast<Word>(size);
    }
    return 0;
}

// The second EAM page lies at 4·D·E (or one page on, past a PFS page there): an extent size is
// contradicted when the file holds both places and neither is an EAM page.
bool TMRVDiskPageManager::ExtentContradicted(Word pageSize, Integer pagesPerExtent) {
    const Int64 pagesInFile = (DatabaseFile->GetSize() - PagesOffset) / pageSize;
    const Int64 second = Int64(4) * (pageSize - TMRVDiskPageHeader::Size) * pagesPerExtent;
    return second + 1 < pagesInFile && PageTypeAt(PagesOffset + second * pageSize) != ptEAM &&
           PageTypeAt(PagesOffset + (second + 1) * pageSize) != ptEAM;
}

// The first extent size the file does not contradict. Once the second EAM page would lie past the
// file's end, every larger size is as good: the usual 8 is taken when it is among them.
Word TMRVDiskPageManager::PagesPerExtentShownByPages(Word pageSize) {
    const Int64 pagesInFile = (DatabaseFile->GetSize() - PagesOffset) / pageSize;
    for (Integer extent = 1; extent <= 65535 && LayoutPossible(pageSize, extent); ++extent) {
        if (Int64(4) * (pageSize - TMRVDiskPageHeader::Size) * extent + 1 >= pagesInFile)
            return static_cast<Word>(extent <= 8 && LayoutPossible(pageSize, 8) ? 8 : extent);
        if (!ExtentContradicted(pageSize, extent))
            return static_cast<Word>(extent);
    }
    return 0;
}

// A page size or pages per extent that cannot be right, or that the pages contradict, does not
// refuse the open: the header copy takes what the pages show and carries the "writing" mark, so
// the repair is asked for and writes a sound header. Values the pages cannot tell stay as found.
void TMRVDiskPageManager::TakeDamagedLayoutFromPages() {
    const Word foundSize = DBHeader.PageSize;
    const Word foundExtent = DBHeader.PagesPerExtent;
    Word size = foundSize;
    // Contradicted: the first PFS page is there, but no EAM page one page on (or not in the file).
    const bool sizeContradicted =
        size >= MRVMinPageSize && PageTypeAt(PagesOffset) == ptPFS && PageTypeAt(PagesOffset + size) != ptEAM;
    if (size < MRVMinPageSize || sizeContradicted) {
        const Word shown = PageSizeShownByPages();
        if (shown == 0)
            return;
        size = shown;
    }
    Word extent = foundExtent;
    if (!LayoutPossible(size, extent) || ExtentContradicted(size, extent)) {
        extent = PagesPerExtentShownByPages(size);
        if (extent == 0)
            return;
    }
    if (size == foundSize && extent == foundExtent)
        return;
    LayoutDamaged = true;
    FoundPageSize = foundSize;
    FoundPagesPerExtent = foundExtent;
    DBHeader.PageSize = size;
    DBHeader.PagesPerExtent = extent;
    DBHeader.State = DBStateWriting;
}

bool TMRVDiskPageManager::IsMapPage(Integer pageNo) const {
    return FreeSpaceManager && FreeSpaceManager->IsPagePfsOrEam(pageNo);
}

// ---------------------------------------------------------------------------------------------
// Create, open, close

void TMRVDiskPageManager::CreateAndOpenDatabase(const AnsiString &fileName, const TMRVPassword &password,
                                                Word pageSize, Word pagesPerExtent) {
    if (DatabaseFile->Opened)
        throw EMRVException(10461, "Error - database file %s is in use.", DatabaseFile->FileName);
    const bool encrypted = !password.Password.empty();
    if (pageSize < MRVMinPageSize || pagesPerExtent < 1 ||
        Int64(4) * (pageSize - TMRVDiskPageHeader::Size) * pagesPerExtent > INT32_MAX)
        throw EMRVException(MRVErrorInvalidDatabaseHeader,
                            "Invalid database header: %s. PageSize=%d, PagesPerExtent=%d, PageCount=%d, "
                            "LastUsedPageNo=%d",
                            "page size", Integer(pageSize), Integer(pagesPerExtent), 0, -1);
    if (encrypted && !IsValidCryptoAlgorithm(password.CryptoAlgorithm))
        throw EMRVException(MRVErrorUnknownCryptoAlgorithm, "Unknown crypto algorithm: %d",
                            Integer(password.CryptoAlgorithm));
    SetPageSizes(pageSize);
    Password = password;
    DBHeader = TMRVDBHeader();
    CryptoHeader = TMRVCryptoHeader();
    LockedBytes = TMRVLockedBytes();
    DBHeaderOffset = 0;
    CryptoHeaderOffset = MRVDBHeaderSize;
    LockedBytesOffset = CryptoHeaderOffset + MRVCryptoHeaderSize;
    LastObjectIDOffset = LockedBytesOffset + MRVLockedBytesSize;
    PagesOffset = LastObjectIDOffset + 4;
    HeaderLockCount = 0;
    HeaderByteLocked = false;

    DatabaseFile->CreateAndOpenFile(fileName);
    try {
        DBHeader.Encrypted = encrypted ? 0xFF : 0;
        SpillChangedPages = !encrypted;
        DBHeader.PageSize = pageSize;
        DBHeader.PagesPerExtent = pagesPerExtent;
        if (encrypted) {
            CryptoHeader.CryptoAlgorithm = password.CryptoAlgorithm;
            // The check block comes from the system's cryptographic source: 256 bytes from 0 to 254.
            GetRandomBytes(CryptoHeader.CheckBlock, MRVCheckBlockSize);
            for (Byte &b : CryptoHeader.CheckBlock)
                b = static_cast<Byte>(b % 255);
            CryptoHeader.CheckCRC = MRVPageCRC32(CryptoHeader.CheckBlock, MRVCheckBlockSize);
            if (!MRVPageEncrypt(password.CryptoAlgorithm, CryptoHeader.CheckBlock, MRVCheckBlockSize,
                                password.Password))
                throw EMRVException(MRVErrorEncryptPage, "Encrypt page error. PageNo: %d", -1);
        }
        SaveDBHeader(false);
        SaveCryptoHeader();
        SaveLockedBytes();
        InitObjectID();
        FreeSpaceManager = std::make_unique<TMRVDatabaseFreeSpaceManager>(this);
    } catch (...) {
        DatabaseFile->CloseFile();
        throw;
    }
}

bool TMRVDiskPageManager::IsFileReadOnly(const AnsiString &fileName, bool &multiUser) {
    if (GetFileAttributesA(fileName) & FILE_ATTRIBUTE_READONLY) {
        multiUser = false;
        return true;
    }
    // A single-user open denies the probe's sharing to other writers, not to readers: a process that
    // holds the file open for writing makes this one read-only, while a process that only reads it
    // (itself read-only because a writer held it) keeps no later writer out.
    THandle handle = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE,
                                 multiUser ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : FILE_SHARE_READ,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    bool readOnly = false;
    Byte b = 0;
    Cardinal got = 0;
    if (ReadFileAt(handle, 0, &b, 1, &got) && got == 1)
        readOnly = !WriteFileAt(handle, 0, &b, 1);
    CloseHandle(handle);
    return readOnly;
}

void TMRVDiskPageManager::OpenDatabase(const AnsiString &fileName, const TMRVPassword &password,
                                       bool &readOnly, bool &repairNeeded, bool exclusive, bool &multiUser) {
    if (DatabaseFile->Opened)
        throw EMRVException(10462, "Error - database file %s is in use.", DatabaseFile->FileName);
    Password = password;
    if (!readOnly && FileExists(fileName))
        readOnly = IsFileReadOnly(fileName, multiUser);
    TMRVAccessMode access = amReadWrite;
    TMRVShareMode share = smShareDenyNone;
    if (readOnly) {
        access = amReadOnly;
    } else if (exclusive) {
        share = smExclusive;
        multiUser = false;
    }
    MultiUser = multiUser;
    Exclusive = exclusive;
    HeaderLockCount = 0;
    HeaderByteLocked = false;
    SoleWriter = false;
    FreeSeen.ForgetAll();
    DatabaseFile->OpenFile(fileName, access, share);
    try {
        OpenDatabaseFile(fileName, readOnly, repairNeeded, exclusive, multiUser);
    } catch (...) {
        FreeSpaceManager.reset();
        HeaderLockCount = 0;
        HeaderByteLocked = false;
        DatabaseFile->CloseFile();
        throw;
    }
}

void TMRVDiskPageManager::OpenDatabaseFile(const AnsiString &, bool &, bool &repairNeeded, bool, bool &) {
    // The database may start anywhere in the file: find it first, so that the header lock is taken
    // at the database's own lock byte.
    Int64 start = 0;
    if (!DatabaseFile->FindSignature(start))
        start = 0;
    DBHeaderOffset = start;
    CryptoHeaderOffset = start + MRVDBHeaderSize;
    LockedBytesOffset = CryptoHeaderOffset + MRVCryptoHeaderSize;
    LastObjectIDOffset = LockedBytesOffset + MRVLockedBytesSize;
    PagesOffset = LastObjectIDOffset + 4;

    const TMRVRetrySettings &retry = MRVRetrySettings();
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return LockDBHeader(); }))
        throw EMRVException(20230, "Database is locked");
    ThenRelease([this] { LoadDBHeader(); }, [this] { UnlockDBHeader(); });
    repairNeeded = NeedsRepair();
    // Other processes move the header's change counter: every operation reads it, and every change
    // writes the header twice (its "writing" mark and its end), so the header is read and written
    // through a mapping of the file, without a system call each.
    if (MultiUser)
        DatabaseFile->SetHeaderView(DBHeaderOffset, MRVDBHeaderSize);

    SignatureDamaged = false;
    if (std::memcmp(DBHeader.Signature, MRVDatabaseSignature, MRVDatabaseSignatureSize) != 0) {
        // A bit or two flipped at the file's start does not make the file unreachable: the header
        // checks below still stand between a foreign file and its use as a database.
        Integer bitsDiffering = 0;
        for (std::size_t i = 0; i < MRVDatabaseSignatureSize; ++i)
            bitsDiffering += std::popcount(static_cast<unsigned>(static_cast<Byte>(DBHeader.Signature[i]) ^
                                                                 static_cast<Byte>(MRVDatabaseSignature[i])));
        if (DBHeaderOffset != 0 || bitsDiffering > MaxSignatureBitsDamaged)
            throw EMRVException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                                AnsiString(DBHeader.Signature, 16), MRVDatabaseSignature);
        SignatureDamaged = true;
        FoundSignature = AnsiString(DBHeader.Signature, 16);
        DBHeader.State = DBStateWriting;
        repairNeeded = true;
    }
    LayoutDamaged = false;
    TakeDamagedLayoutFromPages();
    repairNeeded = repairNeeded || LayoutDamaged;
    CheckDBHeader();
    SetPageSizes(DBHeader.PageSize);
    CryptoHeaderOffset = DBHeaderOffset + DBHeader.HeaderSize;
    LockedBytesOffset = CryptoHeaderOffset + MRVCryptoHeaderSize;
    LoadCryptoHeader();
    if (GetEncrypted()) {
        if (!IsValidCryptoAlgorithm(static_cast<TMRVCryptoAlgorithm>(CryptoHeader.CryptoAlgorithm)))
            throw EMRVException(MRVErrorUnknownCryptoAlgorithm, "Unknown crypto algorithm: %d",
                                Integer(CryptoHeader.CryptoAlgorithm));
        Password.CryptoAlgorithm = static_cast<TMRVCryptoAlgorithm>(CryptoHeader.CryptoAlgorithm);
        Byte check[MRVCheckBlockSize];
        std::memcpy(check, CryptoHeader.CheckBlock, MRVCheckBlockSize);
        if (!MRVPageDecrypt(Password.CryptoAlgorithm, check, MRVCheckBlockSize, Password.Password) ||
            MRVPageCRC32(check, MRVCheckBlockSize) != CryptoHeader.CheckCRC)
            throw EMRVException(30445, "Cannot open database - incorrect password");
    }
    // A transaction larger than the cache keeps its changed pages beyond it in a spill file, unless
    // the file is encrypted: its pages would lie in the temporary folder in the clear.
    SpillChangedPages = !GetEncrypted();
    if (CryptoHeaderOffset + CryptoHeader.Size != LockedBytesOffset)
        throw EMRVException(20237, "Invalid database format");
    LoadLockedBytes();
    if (LockedBytes.Size <= TMRVLockedBytes::DBHeaderByte)
        throw EMRVException(20237, "Invalid database format");
    LastObjectIDOffset = LockedBytesOffset + LockedBytes.Size;
    PagesOffset = LastObjectIDOffset + 4;
    TakeDamagedPageNumbersFromFile();
    repairNeeded = repairNeeded || PageNumbersDamaged;
    FreeSpaceManager = std::make_unique<TMRVDatabaseFreeSpaceManager>(this);
    MapFirstMapsWithHeader();
}

// Every allocation and release of another process may change the first free-space maps, so a
// multi-user connection reads them again under the header lock each time it allocates or releases a
// page: the header's mapping reaches over them, once the file holds them, and those reads and their
// writes need no system call either.
void TMRVDiskPageManager::MapFirstMapsWithHeader() {
    if (!MultiUser || FirstMapsMapped || !FreeSpaceManager)
        return;
    const Integer lastMap = std::max(FreeSpaceManager->PfsPageNoForPfsPagePosition(0),
                                     FreeSpaceManager->EamPageNoForEamPagePosition(0));
    const Int64 end = GetPageOffset(lastMap) + PageSize;
    if (DatabaseFile->GetSize() < end)
        return;
    DatabaseFile->SetHeaderView(DBHeaderOffset, end - DBHeaderOffset);
    FirstMapsMapped = true;
}

void TMRVDiskPageManager::CloseDatabase() {
    EndReadAhead();
    SetSoleWriter(false);
    FreeSeen.ForgetAll();
    FreeSpaceManager.reset();
    FirstMapsMapped = false;
    // Read locks kept as a mutex go with the handle.
    MutexReads.clear();
    MutexReadPageBudget = 0;
    HeaderLockCount = 0;
    HeaderByteLocked = false;
    if (DatabaseFile->Opened)
        DatabaseFile->CloseFile();
}

// ---------------------------------------------------------------------------------------------
// Header records in the file

void TMRVDiskPageManager::LoadDBHeader() {
    CheckFileOpened(10459);
    Byte buffer[MRVDBHeaderSize] = {};
    DatabaseFile->ReadBuffer(buffer, DBHeaderOffset, MRVDBHeaderSize, 10464);
    DBHeader.Decode(buffer);
    // A damaged signature keeps the file asking for the repair, which alone writes on.
    if (SignatureDamaged)
        DBHeader.State = DBStateWriting;
    // Once the database is open, every reload must still describe a usable file.
    if (FreeSpaceManager) {
        if (LayoutDamaged && DBHeader.PageSize == FoundPageSize &&
            DBHeader.PagesPerExtent == FoundPagesPerExtent) {
            DBHeader.PageSize = PageSize;
            DBHeader.PagesPerExtent = static_cast<Word>(FreeSpaceManager->PagesPerExtent);
            DBHeader.State = DBStateWriting;
        }
        CheckDBHeader();
        TakeDamagedPageNumbersFromFile();
    }
}

bool TMRVDiskPageManager::ReadHeaderStamp(Integer &changeCounter, Byte &state) {
    if (!DatabaseFile->Opened)
        return false;
    Byte buffer[MRVDBHeaderSize] = {};
    if (!DatabaseFile->ReadBuffer(buffer, DBHeaderOffset, MRVDBHeaderSize))
        return false;
    TMRVDBHeader header;
    header.Decode(buffer);
    changeCounter = header.ChangeCounter;
    state = header.State;
    return true;
}

void TMRVDiskPageManager::SaveDBHeader(bool) {
    // The external-change check belongs to design mode, which does not exist on this platform.
    CheckFileOpened(10460);
    Byte buffer[MRVDBHeaderSize];
    DBHeader.Encode(buffer);
    DatabaseFile->WriteBuffer(buffer, DBHeaderOffset, MRVDBHeaderSize, 10462);
}

void TMRVDiskPageManager::LoadCryptoHeader() {
    CheckFileOpened(30436);
    Byte buffer[MRVCryptoHeaderSize] = {};
    DatabaseFile->ReadBuffer(buffer, CryptoHeaderOffset, MRVCryptoHeaderSize, 30439);
    CryptoHeader.Decode(buffer);
}

void TMRVDiskPageManager::SaveCryptoHeader() {
    CheckFileOpened(30437);
    Byte buffer[MRVCryptoHeaderSize];
    CryptoHeader.Encode(buffer);
    DatabaseFile->WriteBuffer(buffer, CryptoHeaderOffset, MRVCryptoHeaderSize, 30438);
}

void TMRVDiskPageManager::LoadLockedBytes() {
    CheckFileOpened(30441);
    Byte buffer[2] = {};
    DatabaseFile->ReadBuffer(buffer, LockedBytesOffset, 2, 30442);
    LockedBytes.Size = DiskGetU16(buffer);
}

void TMRVDiskPageManager::SaveLockedBytes() {
    CheckFileOpened(30443);
    Byte buffer[MRVLockedBytesSize] = {};
    // The reserved bytes keep what the file holds there: zeros in a new file, a maintenance copy's
    // mark in the file it reserved (which stays its mark until the copy is put in place).
    static_assert(MRVReservedFileMarkOffset == MRVDBHeaderSize + MRVCryptoHeaderSize + 2 &&
                  MRVReservedFileMarkSize + 2 <= MRVLockedBytesSize);
    if (!DatabaseFile->ReadBuffer(buffer + 2, LockedBytesOffset + 2, MRVReservedFileMarkSize))
        std::memset(buffer, 0, sizeof buffer);
    DiskSetU16(buffer, LockedBytes.Size);
    DatabaseFile->WriteBuffer(buffer, LockedBytesOffset, MRVLockedBytesSize, 30444);
}

void TMRVDiskPageManager::ExtendFile(Integer count) {
    EndReadAhead();
    if (count <= 0)
        return;
    if (Int64(DBHeader.PageCount) + count > INT32_MAX)
        throw EMRVException(MRVErrorInvalidDatabaseHeader,
                            "Invalid database header: %s. PageSize=%d, PagesPerExtent=%d, PageCount=%d, "
                            "LastUsedPageNo=%d",
                            "page count", Integer(DBHeader.PageSize), Integer(DBHeader.PagesPerExtent),
                            DBHeader.PageCount, DBHeader.LastUsedPageNo);
    DatabaseFile->SetSize(PagesOffset + (Int64(DBHeader.PageCount) + count) * PageSize);
    DBHeader.PageCount += count;
    MapFirstMapsWithHeader();
}

void TMRVDiskPageManager::TruncateFile(Integer count) {
    EndReadAhead();
    if (count <= 0 || count > DBHeader.PageCount)
        return;
    DBHeader.PageCount -= count;
    DatabaseFile->SetSize(PagesOffset + Int64(DBHeader.PageCount) * PageSize);
    SaveDBHeader(true);
}

void TMRVDiskPageManager::TruncateDatabase() {
    // Through the maps: the pages cut are checked as a release's are, under the header lock.
    if (FreeSpaceManager)
        FreeSpaceManager->TruncateFreeTail();
}

void TMRVDiskPageManager::SetSoleWriter(bool sole) {
    if (sole == SoleWriter)
        return;
    SoleWriter = sole;
    // Another process may have written the file before, or may write it from now on.
    FreeSeen.ForgetAll();
    if (DatabaseFile && DatabaseFile->Opened)
        DatabaseFile->SetWriteView(sole);
    if (!FreeSpaceManager)
        return;
    if (sole)
        FreeSpaceManager->BeginDeferredWrites();
    else
        FreeSpaceManager->EndDeferredWrites();
}

// ---------------------------------------------------------------------------------------------
// Object numbers

namespace {
// The last object number handed out per read-only file in this process, so that numbers never
// repeat although nothing is written.
std::mutex ReadOnlyObjectIDsGuard;
std::unordered_map<std::string, Integer> ReadOnlyObjectIDs;
} // namespace

Integer TMRVDiskPageManager::GetNextObjectID() {
    CheckFileOpened(30399);
    const TMRVRetrySettings &retry = MRVRetrySettings();
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return LockLastObjectID(); }))
        throw EMRVException(30401, "Cannot get NextObjectID. File area is Locked.");
    Integer value;
    ThenRelease(
        [&] {
            Byte buffer[4];
            DatabaseFile->ReadBuffer(buffer, LastObjectIDOffset, 4, 30400);
            const Integer stored = DiskGetI32(buffer);
            value = static_cast<Integer>(static_cast<Cardinal>(stored) + 1u);
            if (GetIsReadWrite()) {
                DiskSetI32(buffer, value);
                DatabaseFile->WriteBuffer(buffer, LastObjectIDOffset, 4, 30404);
            } else {
                value = static_cast<Integer>(static_cast<Cardinal>(value) +
                                             static_cast<Cardinal>(MRVStorageRandom(10000)));
                const std::string key =
                    ExpandFileName(DatabaseFile->FileName) + "#" + std::to_string(DBHeaderOffset);
                std::lock_guard<std::mutex> lock(ReadOnlyObjectIDsGuard);
                auto it = ReadOnlyObjectIDs.find(key);
                if (it != ReadOnlyObjectIDs.end() && value <= it->second && it->second < INT32_MAX)
                    value = it->second + 1;
                ReadOnlyObjectIDs[key] = value;
            }
        },
        [this] { UnlockLastObjectID(); });
    return value;
}

void TMRVDiskPageManager::InitObjectID() {
    if (!GetIsReadWrite())
        return;
    const TMRVRetrySettings &retry = MRVRetrySettings();
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return LockLastObjectID(); }))
        return;
    ThenRelease(
        [this] {
            Byte buffer[4] = {};
            DatabaseFile->WriteBuffer(buffer, LastObjectIDOffset, 4, 30406);
        },
        [this] { UnlockLastObjectID(); });
}

// ---------------------------------------------------------------------------------------------
// Byte locks

bool TMRVDiskPageManager::LockFreeSpaceManager() {
    return DatabaseFile->LockByte(LockedBytesOffset + TMRVLockedBytes::FreeSpaceManagerByte, 1);
}
bool TMRVDiskPageManager::UnlockFreeSpaceManager() {
    return DatabaseFile->UnlockByte(LockedBytesOffset + TMRVLockedBytes::FreeSpaceManagerByte, 1);
}
bool TMRVDiskPageManager::LockTables() {
    return DatabaseFile->LockByte(LockedBytesOffset + TMRVLockedBytes::TablesByte, 1);
}
bool TMRVDiskPageManager::UnlockTables() {
    return DatabaseFile->UnlockByte(LockedBytesOffset + TMRVLockedBytes::TablesByte, 1);
}

// The header's byte keeps other writers out of a change and lets other processes read the header
// whole. A file opened with sharing denied has no other handle; a single-user connection holding
// every session slot has no other writer, and a process opening the file meanwhile waits out a
// "writing" mark while that connection lives (TMRVDiskDatabaseData::OpenDatabase). Either way the
// byte is only counted: two system calls less for every change.
bool TMRVDiskPageManager::HasFileToItself() const {
    return DatabaseFile->ShareMode == smExclusive || SoleWriter;
}

bool TMRVDiskPageManager::LockDBHeader() {
    if (HeaderLockCount == 0 && !HasFileToItself()) {
        if (!DatabaseFile->LockByte(LockedBytesOffset + TMRVLockedBytes::DBHeaderByte, 1))
            return false;
        HeaderByteLocked = true;
    }
    ++HeaderLockCount;
    return true;
}

bool TMRVDiskPageManager::UnlockDBHeader() {
    if (HeaderLockCount <= 0)
        return false;
    if (--HeaderLockCount > 0 || !HeaderByteLocked)
        return true;
    HeaderByteLocked = false;
    return DatabaseFile->UnlockByte(LockedBytesOffset + TMRVLockedBytes::DBHeaderByte, 1);
}

bool TMRVDiskPageManager::NeedsRepair() const {
    return DBHeader.State != DBStateClean || !(DBHeader.Version >= MRVMinimalDatabaseVersion);
}

bool TMRVDiskPageManager::WaitForCleanHeader() {
    const TMRVRetrySettings &retry = MRVRetrySettings();
    return TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] {
        if (!LockDBHeader())
            return false;
        ThenRelease([this] { LoadDBHeader(); }, [this] { UnlockDBHeader(); });
        return DBHeader.State == DBStateClean;
    });
}

bool TMRVDiskPageManager::LockLastObjectID() {
    return DatabaseFile->LockByte(LastObjectIDOffset, 1);
}
bool TMRVDiskPageManager::UnlockLastObjectID() {
    return DatabaseFile->UnlockByte(LastObjectIDOffset, 1);
}

bool TMRVDiskPageManager::LockPageByte(Integer pageNo, Integer offset) {
    return DatabaseFile->LockByte(GetPageOffset(pageNo) + offset, 1);
}
bool TMRVDiskPageManager::UnlockPageByte(Integer pageNo, Integer offset) {
    return DatabaseFile->UnlockByte(GetPageOffset(pageNo) + offset, 1);
}
bool TMRVDiskPageManager::LockPageRegion(Integer pageNo, Integer offset, Integer count) {
    return DatabaseFile->LockByte(GetPageOffset(pageNo) + offset, count);
}
bool TMRVDiskPageManager::UnlockPageRegion(Integer pageNo, Integer offset, Integer count) {
    return DatabaseFile->UnlockByte(GetPageOffset(pageNo) + offset, count);
}
bool TMRVDiskPageManager::IsPageByteLocked(Integer pageNo, Integer offset) {
    return DatabaseFile->IsByteLocked(GetPageOffset(pageNo) + offset);
}
bool TMRVDiskPageManager::IsPageRegionLocked(Integer pageNo, Integer offset, Integer count,
                                             bool withoutTestLock) {
    return DatabaseFile->IsRegionLocked(GetPageOffset(pageNo) + offset, count, withoutTestLock);
}

// ---------------------------------------------------------------------------------------------
// Pages

Int64 TMRVDiskPageManager::GetPageOffset(Integer pageNo) const {
    if (pageNo < 0)
        throw EMRVException(10471, "Invalid PageNo = %d", pageNo);
    return PagesOffset + Int64(pageNo) * PageSize;
}

void TMRVDiskPageManager::ReadPageRegion(void *buffer, Integer pageNo, Integer offset, Integer size) {
    if (offset < 0 || size < 0 || Int64(offset) + size > PageSize)
        throw EMRVException(10476, "Error - invalid page offset = %d, page size = %d", Int64(offset) + size,
                            Integer(PageSize));
    DatabaseFile->ReadBuffer(buffer, GetPageOffset(pageNo) + offset, size, 10474);
}

void TMRVDiskPageManager::WritePageRegion(const void *buffer, Integer pageNo, Integer offset, Integer size) {
    DropReadAhead();
    FreeSeen.Forget(pageNo);
    if (offset < 0 || size < 0 || Int64(offset) + size > PageSize)
        throw EMRVException(10477, "Error - invalid page offset = %d, page size = %d", Int64(offset) + size,
                            Integer(PageSize));
    DatabaseFile->WriteBuffer(buffer, GetPageOffset(pageNo) + offset, size, 10475);
}

void TMRVDiskPageManager::WriteEmptyPage(Integer pageNo) {
    DropReadAhead();
    FreeSeen.Forget(pageNo);
    std::vector<Byte> page(PageSize, 0);
    std::memcpy(page.data(), "MRV1", 4);
    DiskSetU16(page.data() + TMRVDiskPageHeader::PageTypeOffset, ptEmpty);
    DiskSetI32(page.data() + TMRVDiskPageHeader::NextPageNoOffset, -1);
    DiskSetI32(page.data() + TMRVDiskPageHeader::TableIDOffset, -1);
    DatabaseFile->WriteBuffer(page.data(), GetPageOffset(pageNo), PageSize, 10469);
}

Integer TMRVDiskPageManager::InternalReadPageState(Integer pageNo) {
    if (pageNo < 0)
        return PageStateRemoved;
    Byte buffer[4];
    if (!DatabaseFile->ReadBuffer(buffer, GetPageOffset(pageNo) + TMRVDiskPageHeader::StateNumberOffset, 4))
        return PageStateRemoved;
    return DiskGetI32(buffer);
}

// Free is only what says so plainly: a page given back (its state number says removed) or one the
// file grew by and nobody wrote (a header of zeros). The signature does not decide: no read looks at
// it, so a page whose signature is damaged still holds rows that read.
namespace {
bool IsLiveHeader(const Byte *header) {
    const Integer state = DiskGetI32(header + TMRVDiskPageHeader::StateNumberOffset);
    if (state == PageStateRemoved || state == PageStateRemoved - 1)
        return false;
    return std::any_of(header, header + TMRVDiskPageHeader::Size, [](Byte b) { return b != 0; });
}
} // namespace

bool TMRVDiskPageManager::ReadsLivePage(Integer pageNo) {
    Byte header[TMRVDiskPageHeader::Size];
    return pageNo >= 0 && DatabaseFile->ReadBuffer(header, GetPageOffset(pageNo), sizeof header) &&
           IsLiveHeader(header);
}

// A page seen free stays free while only this manager writes the file and has not written the page
// since: a reused page's check reads nothing (a tenth of a copy into a table just emptied). Only a
// header read whole is noted (a read that fails says nothing of the page).
bool TMRVDiskPageManager::HoldsLivePage(Integer pageNo) {
    if (pageNo < 0)
        return false;
    const bool ownFile = HasFileToItself();
    if (ownFile && FreeSeen.Holds(pageNo))
        return false;
    Byte header[TMRVDiskPageHeader::Size];
    if (!DatabaseFile->ReadBuffer(header, GetPageOffset(pageNo), sizeof header))
        return false;
    const bool live = IsLiveHeader(header);
    if (ownFile && !live)
        FreeSeen.Note(pageNo);
    return live;
}

void TMRVDiskPageManager::InternalWritePageState(Integer pageNo, Integer state) {
    DropReadAhead();
    FreeSeen.Forget(pageNo);
    Byte buffer[4];
    DiskSetI32(buffer, state);
    DatabaseFile->WriteBuffer(buffer, GetPageOffset(pageNo) + TMRVDiskPageHeader::StateNumberOffset, 4,
                              20198);
    if (state == PageStateRemoved && HasFileToItself())
        FreeSeen.Note(pageNo);
}

void TMRVDiskPageManager::BeginReadAhead(Integer firstPageNo, Integer lastPageNo) {
    DropReadAhead();
    RunFirst = MultiUser ? -1 : firstPageNo;
    RunLast = MultiUser ? -1 : lastPageNo;
}

void TMRVDiskPageManager::EndReadAhead() {
    DropReadAhead();
    RunFirst = RunLast = -1;
}

void TMRVDiskPageManager::HintPageReads(std::vector<Integer> pageNos) {
    HintedPages.clear();
    if (MultiUser)
        return;
    std::sort(pageNos.begin(), pageNos.end());
    pageNos.erase(std::unique(pageNos.begin(), pageNos.end()), pageNos.end());
    HintedPages = std::move(pageNos);
}

void TMRVDiskPageManager::EndPageReadsHint() {
    HintedPages.clear();
    // What the hint read ahead goes with it (what a run read ahead goes with the run).
    if (RunFirst < 0)
        DropReadAhead();
}

Integer TMRVDiskPageManager::HintedSpan(Integer pageNo) const {
    // One read costs about as much as copying this many pages besides: a span pays when the hinted
    // pages it brings save more reads than the pages it brings in vain cost.
    constexpr Integer ReadCostInPages = 8;
    auto it = std::upper_bound(HintedPages.begin(), HintedPages.end(), pageNo);
    Integer best = 1, bestSaving = 0, hinted = 0;
    for (; it != HintedPages.end() && *it - pageNo < ReadAheadPages; ++it) {
        ++hinted;
        const Integer span = *it - pageNo + 1;
        const Integer saving = hinted * ReadCostInPages - (span - 1);
        if (saving > bestSaving) {
            best = span;
            bestSaving = saving;
        }
    }
    return best;
}

Integer TMRVDiskPageManager::PagesToReadWith(Integer pageNo, bool &byClimb) const {
    byClimb = false;
    if (RunFirst >= 0 && pageNo >= RunFirst && pageNo <= RunLast)
        return std::min(ReadAheadPages, RunLast - pageNo + 1);
    if (RunFirst < 0 && !HintedPages.empty() &&
        std::binary_search(HintedPages.begin(), HintedPages.end(), pageNo))
        return HintedSpan(pageNo);
    if (RunFirst < 0 && !MultiUser && AscendingReads >= ClimbReadsToReadAhead) {
        byClimb = true;
        return std::max(1, std::min(ReadAheadPages, DBHeader.PageCount - pageNo));
    }
    return 1;
}

void TMRVDiskPageManager::NoteFileRead(Integer pageNo, bool fromReadAhead) {
    if (pageNo > LastFileRead && pageNo - LastFileRead <= AscendingReadGap)
        ++AscendingReads;
    else
        AscendingReads = 0;
    LastFileRead = pageNo;
    if (fromReadAhead) {
        if (ClimbPagesServed > 0 && ++ClimbPagesServed == 2)
            ClimbReadsToReadAhead = AscendingReadsToReadAhead;
        return;
    }
    // The pages the last climbing read brought along were dropped unused (a write between the reads,
    // as in look-ups that each change a record): the climb must go on longer before the next.
    if (ClimbPagesServed == 1 && ReadAheadCount == 0) {
        AscendingReads = 0;
        ClimbReadsToReadAhead = std::min(2 * ClimbReadsToReadAhead, MaxClimbReadsToReadAhead);
        ClimbPagesServed = 0;
    }
}

bool TMRVDiskPageManager::ReadPageBytes(Integer pageNo, Byte *target) {
    const bool fromReadAhead =
        ReadAheadCount > 0 && pageNo >= ReadAheadFirst && pageNo < ReadAheadFirst + ReadAheadCount;
    NoteFileRead(pageNo, fromReadAhead);
    if (!fromReadAhead) {
        bool byClimb = false;
        const Integer count = PagesToReadWith(pageNo, byClimb);
        if (count <= 1)
            return DatabaseFile->ReadBuffer(target, GetPageOffset(pageNo), PageSize);
        DropReadAhead();
        ReadAheadBuffer.resize(static_cast<std::size_t>(count) * PageSize);
        // A run past the end of the file falls back to the page alone.
        if (!DatabaseFile->ReadBuffer(ReadAheadBuffer.data(), GetPageOffset(pageNo), count * PageSize))
            return DatabaseFile->ReadBuffer(target, GetPageOffset(pageNo), PageSize);
        ReadAheadFirst = pageNo;
        ReadAheadCount = count;
        // Counted only when the climb chose the span (a run or a hint chose it otherwise).
        ClimbPagesServed = byClimb ? 1 : 0;
    }
    std::memcpy(target, ReadAheadBuffer.data() + static_cast<std::size_t>(pageNo - ReadAheadFirst) * PageSize,
                PageSize);
    return true;
}

bool TMRVDiskPageManager::ReadAndDecryptPage(Integer pageNo, Byte *target) {
    if (pageNo < 0 || !ReadPageBytes(pageNo, target))
        return false;
    if (GetEncrypted() && !IsMapPage(pageNo)) {
        const Byte algorithm = target[TMRVDiskPageHeader::CryptoAlgorithmOffset];
        Byte *data = target + TMRVDiskPageHeader::Size;
        if (!IsValidCryptoAlgorithm(static_cast<TMRVCryptoAlgorithm>(algorithm)) ||
            !MRVPageDecrypt(static_cast<TMRVCryptoAlgorithm>(algorithm), data, PageDataSize,
                            Password.Password))
            throw EMRVException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", pageNo);
        if (MRVPageCRC32(data, PageDataSize) != DiskGetU32(target + TMRVDiskPageHeader::CRCOffset)) {
            const Word type = DiskGetU16(target + TMRVDiskPageHeader::PageTypeOffset);
            if (!IsRepairing() || (type != ptTableMetaData && type != ptTableMostUpdated))
                throw EMRVException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", pageNo);
            if (std::find(TornStructurePagesRead.begin(), TornStructurePagesRead.end(), pageNo) ==
                TornStructurePagesRead.end())
                TornStructurePagesRead.push_back(pageNo);
        }
    }
    return true;
}

Integer TMRVDiskPageManager::RowsOnUncheckedRecordPage(Integer pageNo, Integer tableID, Integer bitmapBytes) {
    std::vector<Byte> page(static_cast<std::size_t>(PageSize));
    if (bitmapBytes <= 0 || bitmapBytes > PageDataSize || !ReadPageBytes(pageNo, page.data()) ||
        DiskGetU16(page.data() + TMRVDiskPageHeader::PageTypeOffset) != ptTableRecord ||
        DiskGetI32(page.data() + TMRVDiskPageHeader::TableIDOffset) != tableID)
        return -1;
    const Byte algorithm = page[TMRVDiskPageHeader::CryptoAlgorithmOffset];
    Byte *data = page.data() + TMRVDiskPageHeader::Size;
    if (GetEncrypted() && (!IsValidCryptoAlgorithm(static_cast<TMRVCryptoAlgorithm>(algorithm)) ||
                           !MRVPageDecrypt(static_cast<TMRVCryptoAlgorithm>(algorithm), data, PageDataSize,
                                           Password.Password)))
        return -1;
    Integer rows = 0;
    for (Integer i = 0; i < bitmapBytes; ++i)
        rows += std::popcount(data[i]);
    return rows;
}

bool TMRVDiskPageManager::InternalReadPage(TMRVPage *page) {
    // Every read goes to the one scratch buffer (callers hold the database's lock) and is copied into
    // the page afterwards: a failed read leaves the page as it was, and the system call fills memory
    // it filled a moment ago instead of a buffer somewhere in a large cache, which costs the kernel
    // several times the read itself on some virtual machines.
    PageScratch.resize(static_cast<std::size_t>(PageSize));
    const bool fresh = !page->PageBuffer;
    if (fresh)
        page->AcquirePageBuffer();
    bool ok;
    try {
        ok = ReadAndDecryptPage(page->PageNo, PageScratch.data());
    } catch (...) {
        // A fresh buffer goes back to its fresh state: zeroed, with a new header.
        if (fresh) {
            page->ClearPageBuffer();
            page->InitHeader();
        }
        throw;
    }
    if (!ok) {
        if (fresh) {
            page->ClearPageBuffer();
            page->InitHeader();
        }
        page->SetStateNumber(PageStateRemoved);
        return false;
    }
    std::memcpy(page->PageBuffer, PageScratch.data(), PageSize);
    page->JustRead = true;
    return true;
}

const Byte *TMRVDiskPageManager::PreparePageImage(TMRVPage *page, Byte *scratch) {
    Integer state = page->GetStateNumber();
    if (state == PageStateRemoved || state == PageStateRemoved - 1)
        throw EMRVException(MRVErrorPageRemoved, "Page %d was removed or could not be read", page->PageNo);
    state = state + 1 >= PageStateWrap ? 0 : state + 1;
    page->SetStateNumber(state);
    if (!IsEncryptedImage(page))
        return page->PageBuffer;
    // Encrypt a copy: the cached page stays plain, and nothing is written when encryption fails.
    std::memcpy(scratch, page->PageBuffer, PageSize);
    Byte *data = scratch + TMRVDiskPageHeader::Size;
    scratch[TMRVDiskPageHeader::CryptoAlgorithmOffset] = Password.CryptoAlgorithm;
    DiskSetU32(scratch + TMRVDiskPageHeader::CRCOffset, MRVPageCRC32(data, PageDataSize));
    if (!MRVPageEncrypt(Password.CryptoAlgorithm, data, PageDataSize, Password.Password))
        throw EMRVException(MRVErrorEncryptPage, "Encrypt page error. PageNo: %d", page->PageNo);
    return scratch;
}

bool TMRVDiskPageManager::IsEncryptedImage(const TMRVPage *page) const {
    return GetEncrypted() && !IsMapPage(page->PageNo) && page->Encrypt;
}

void TMRVDiskPageManager::PageImageWritten(TMRVPage *page, const Byte *image) {
    // The cached header shows what the file holds.
    if (image != page->PageBuffer)
        std::memcpy(page->PageBuffer, image, TMRVDiskPageHeader::Size);
}

void TMRVDiskPageManager::WritePageImage(TMRVPage *page, const Byte *image) {
    FreeSeen.Forget(page->PageNo);
    const Int64 offset = GetPageOffset(page->PageNo);
    // A table's counters are written by every change and read by every process before it trusts its
    // cache, as the header is: a multi-user connection writes them through a mapping of their own.
    if (MultiUser && page->GetPageType() == ptTableMostUpdated)
        DatabaseFile->AddRegionView(offset, PageSize);
    DatabaseFile->WriteBuffer(image, offset, PageSize, 10469);
    PageImageWritten(page, image);
}

void TMRVDiskPageManager::InternalWritePage(TMRVPage *page) {
    DropReadAhead();
    PageScratch.resize(static_cast<std::size_t>(PageSize));
    WritePageImage(page, PreparePageImage(page, PageScratch.data()));
}

// Neighbouring pages go out in one gathered write per piece of at most MaxGatheredWriteBytes; the
// file ends up with exactly the bytes that page-by-page writes give. A page that cannot be prepared
// (removed, or encryption refused) raises after the pages before it are written; a gathered write
// that fails is done again page by page, which raises at the first page that cannot be written.
void TMRVDiskPageManager::InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written) {
    WriteRunOfPages(pages, count, written);
    if (OnPagesWritten)
        OnPagesWritten();
}

void TMRVDiskPageManager::WriteRunOfPages(TMRVPage *const *pages, Integer count, Integer &written) {
    DropReadAhead();
    written = 0;
    if (count == 1) {
        InternalWritePage(pages[0]);
        written = 1;
        return;
    }
    const Integer piece = std::max<Integer>(1, MaxGatheredWriteBytes / PageSize);
    while (written < count) {
        const Integer n = std::min(piece, count - written);
        TMRVPage *const *run = pages + written;
        GatherImages.resize(static_cast<std::size_t>(n));
        Integer prepared = 0;
        const auto writeOneByOne = [&] {
            for (Integer i = 0; i < prepared; ++i) {
                WritePageImage(run[i], GatherImages[i]);
                ++written;
            }
        };
        try {
            if (GetEncrypted())
                PageScratch.resize(static_cast<std::size_t>(n) * PageSize);
            for (; prepared < n; ++prepared)
                GatherImages[prepared] =
                    PreparePageImage(run[prepared], PageScratch.data() + Int64(prepared) * PageSize);
        } catch (...) {
            writeOneByOne();
            throw;
        }
        for (Integer i = 0; i < n; ++i)
            FreeSeen.Forget(run[i]->PageNo);
        if (!DatabaseFile->WriteGathered(reinterpret_cast<const void *const *>(GatherImages.data()), n,
                                         PageSize, GetPageOffset(run[0]->PageNo))) {
            writeOneByOne();
            continue;
        }
        for (Integer i = 0; i < n; ++i)
            PageImageWritten(run[i], GatherImages[i]);
        written += n;
    }
}

void TMRVDiskPageManager::InternalAddPage(TMRVPage *page) {
    page->PageNo = FreeSpaceManager->GetPage(-1);
    page->AllocPageBuffer();
}

void TMRVDiskPageManager::InternalRemovePage(Integer pageNo) {
    // The repair's working copy keeps what it releases (see KeepsReleasedPages).
    if (FreeSpaceManager->KeepsReleasedPages())
        return;
    // A cancelled change (outside an apply) gives back new pages: only one that an apply cut short
    // wrote is live, and is marked as every release marks its page. Any other holds what the file had
    // there before, not this change's, and stays as it is (a page that damage let the change take
    // keeps its rows for the repair).
    if (Applying || HoldsLivePage(pageNo))
        InternalWritePageState(pageNo, PageStateRemoved);
    FreeSpaceManager->FreePage(pageNo);
    // Outside an apply nothing else will write what the release owes.
    if (!Applying)
        FreeSpaceManager->FlushDeferredWrites(false);
}

void TMRVDiskPageManager::SynchronizePage(TMRVPage *page) {
    if (!MultiUser)
        return;
    const Integer state = InternalReadPageState(page->PageNo);
    if (state != PageStateRemoved && state != page->GetStateNumber()) {
        if (!InternalReadPage(page))
            throw EMRVException(MRVErrorCannotReadPage, "Cannot read page %d", page->PageNo);
    } else {
        page->SetStateNumber(state);
    }
}

Integer TMRVDiskPageManager::GetPageCount() {
    if (!LockDBHeader())
        throw EMRVException(20236, "Database is locked");
    // A header write still owed by this change's allocations means the copy is newer than the file.
    ThenRelease(
        [this] {
            if (!FreeSpaceManager || !FreeSpaceManager->OwesHeaderWrite())
                LoadDBHeader();
        },
        [this] { UnlockDBHeader(); });
    return DBHeader.PageCount;
}

void TMRVDiskPageManager::CheckPagesWritable(const TMRVSessionPageInfo &session) {
    for (Integer i = 0; i < session.DirtyPages.GetCount(); ++i) {
        const TMRVPage *page = session.DirtyPages.GetPageAt(i);
        const Integer state = page->GetStateNumber();
        // A page the change itself removes is not written.
        if ((state == PageStateRemoved || state == PageStateRemoved - 1) &&
            std::find(session.RemovedPages.begin(), session.RemovedPages.end(), page->PageNo) ==
                session.RemovedPages.end())
            throw EMRVException(MRVErrorPageRemoved, "Page %d was removed or could not be read",
                                page->PageNo);
    }
}

Integer TMRVDiskPageManager::GetPagesInFile() {
    const Int64 pages = (DatabaseFile->GetSize() - PagesOffset) / PageSize;
    return static_cast<Integer>(std::clamp<Int64>(pages, 0, INT32_MAX));
}

Integer TMRVDiskPageManager::GetWalkPageCount() {
    return std::min(GetPageCount(), GetPagesInFile());
}

namespace {

// The stamp a page takes when the session validates it under the table's loaded notes.
TMRVPageTableState StampOf(const TMRVDTPCTableInfo &table) {
    return {table.TableID, table.TableState, table.Period};
}

} // namespace

// A page of the table worked on is current without a look at the file when the session has compared
// it with the file since it locked the table against changes, or when it was read under the same
// notes of the same table (the same period, so no other writer applied since) and table state.
bool TMRVDiskPageManager::IsSafeNotToSyncPage(Integer sessionID, TMRVPage *page) {
    if (!MultiUser)
        return true;
    TMRVDTPCTableInfo *table = TablePagesCacheManager->GetLockedWorkTable(sessionID);
    if (!table)
        return false;
    if (table->WasPageSyncedUnderLock(page->PageNo))
        return true;
    TMRVPageTableState stamp;
    return table->GetIsMostUpdatedLoaded() && page->GetTableState(sessionID, stamp) &&
           stamp == StampOf(*table);
}

void TMRVDiskPageManager::UpdatePageTableState(Integer sessionID, TMRVPage *page) {
    if (!MultiUser)
        return;
    TMRVDTPCTableInfo *table = TablePagesCacheManager->GetLockedWorkTable(sessionID);
    if (!table)
        return;
    if (table->GetIsMostUpdatedLoaded())
        page->SetTableState(sessionID, StampOf(*table));
    else
        table->NotePageSyncedUnderLock(page->PageNo);
}

// The pages this session just wrote are what the file holds: under the notes of the one table they
// belong to they are trusted like the pages the session compared with the file, instead of being
// compared again at their next use.
void TMRVDiskPageManager::StampOwnWrittenPages(Integer sessionID) {
    if (const TMRVDTPCTableInfo *table = TablePagesCacheManager->OwnWrittenPagesTable(sessionID))
        for (Integer pageNo : OwnWrittenPages)
            if (TMRVPage *page = SharedPages.Find(pageNo))
                page->SetTableState(sessionID, StampOf(*table));
    OwnWrittenPages.clear();
}

void TMRVDiskPageManager::RemovePage(Integer sessionID, Integer pageNo) {
    if (FreeSpaceManager)
        FreeSpaceManager->CheckPageNoForSystemPages(pageNo);
    TMRVPageManager::RemovePage(sessionID, pageNo);
}

// The byte goes in before the mutex goes: no other process finds the table without the read lock in
// between, and the test made when the mutex was taken still holds, as nobody could take a byte since.
void TMRVDiskPageManager::SettleMutexReads() {
    MutexReadPageBudget = 0;
    while (!MutexReads.empty()) {
        const TMutexRead read = MutexReads.back();
        if (!LockPageByte(read.BytePageNo, read.ByteOffset))
            throw EMRVException(20203, "Cannot set table lock");
        MutexReads.pop_back();
        UnlockPageByte(read.MutexPageNo, 0);
    }
}

TMRVPage *TMRVDiskPageManager::GetPage(Integer sessionID, Integer pageNo, bool synchronize, Word pageType) {
    if (MutexReadPageBudget > 0 && --MutexReadPageBudget == 0)
        SettleMutexReads();
    if (FreeSpaceManager)
        FreeSpaceManager->CheckPageNoForSystemPages(pageNo);
    return TMRVPageManager::GetPage(sessionID, pageNo, synchronize, pageType);
}

bool TMRVDiskPageManager::IsRepairing() const {
    return FreeSpaceManager && FreeSpaceManager->SuppressDBHeaderErrors;
}

bool TMRVDiskPageManager::HasForeignWritingMark() const {
    return DBHeader.State != DBStateClean && !WritingMarkSet;
}

void TMRVDiskPageManager::MarkForRepair() noexcept {
    if (!LockDBHeader())
        return;
    try {
        if (MultiUser)
            LoadDBHeader();
        DBHeader.State = DBStateWriting;
        WritingMarkSet = false;
        DamageMarked = true;
        SaveDBHeader(true);
    } catch (...) {
        // A file that cannot take the mark (opened read-only) still refuses this connection's
        // changes: the header copy carries the mark.
    }
    UnlockDBHeader();
}

void TMRVDiskPageManager::CheckChangesAllowed() const {
    if (HasForeignWritingMark() && !IsRepairing())
        throw EMRVException(
            MRVErrorRepairNeeded,
            "Database file was not correctly closed. It must be repaired before it can be changed");
}

void TMRVDiskPageManager::ApplyChanges(Integer sessionID) {
    Integer index;
    if (!FindSession(sessionID, index))
        return;
    const TMRVSessionPageInfo &session = *Sessions[index];
    if (!session.HasChanges())
        return;
    const TMRVRetrySettings &retry = MRVRetrySettings();
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return LockDBHeader(); }))
        throw EMRVException(20213, "Database is locked");
    Applying = true;
    ThenRelease(
        [&] {
            // In single-user mode only this process writes the file, so the header copy is current;
            // another process may have changed it only in multi-user mode.
            if (MultiUser)
                LoadDBHeader();
            // A "writing" mark this manager did not set was left by a writer that died inside its
            // change (or by a file opened without repair): clearing it would hide a torn change.
            // Only the repair, which reads such a file with header errors suppressed, writes on,
            // and it leaves the mark for the repaired copy to replace.
            const bool foreignMark = HasForeignWritingMark();
            CheckChangesAllowed();
            CheckPagesWritable(*Sessions[index]);
            // Map writes owed by the allocations of this change go out before the "writing" mark,
            // whose header write carries their page counts.
            if (FreeSpaceManager)
                FreeSpaceManager->FlushDeferredWrites(true);
            DBHeader.State = DBStateWriting;
            SaveDBHeader(true);
            WritingMarkSet = !foreignMark;
            if (MultiUser) {
                TablePagesCacheManager->BeginOwnApply(sessionID, DBHeader.ChangeCounter);
                OwnWrittenPages.clear();
                for (Integer i = 0; i < Sessions[index]->DirtyPages.GetCount(); ++i)
                    OwnWrittenPages.push_back(Sessions[index]->DirtyPages.GetPageAt(i)->PageNo);
            }
            TMRVPageManager::ApplyChanges(sessionID);
            // Releases owe their map writes too: they go out before the file says "clean".
            if (FreeSpaceManager)
                FreeSpaceManager->FlushDeferredWrites(true);
            if (OnChangesWritten)
                OnChangesWritten();
            DBHeader.ChangeCounter = DBHeader.ChangeCounter == INT32_MAX ? 0 : DBHeader.ChangeCounter + 1;
            // Damage found during the apply (a release that would cut live pages) keeps the mark.
            if (!foreignMark && !DamageMarked)
                DBHeader.State = DBStateClean;
            SaveDBHeader(false);
            WritingMarkSet = false;
            if (MultiUser) {
                TablePagesCacheManager->OwnApplyDone(sessionID, DBHeader.ChangeCounter);
                StampOwnWrittenPages(sessionID);
            }
        },
        [this] {
            Applying = false;
            UnlockDBHeader();
        });
}
