// TMRVDiskPageManager: the page manager of one database file. It lays out the file (header, crypto
// header, lock area, object-number counter, pages), reads and writes whole pages (encrypted with a
// CRC in encrypted databases), and writes a session's changes under the header lock while the
// header's state byte says that changes are being written.
#pragma once

#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_freepagesseen.h"
#include "Mrvdiskengine_pagescache.h"
#include "Mrvpage.h"
#include "Mrvsecurity.h"

class TMRVDatabaseFreeSpaceManager;

constexpr double MRVDatabaseVersion = 5.17;
constexpr double MRVMinimalDatabaseVersion = 2.99;
constexpr Integer MRVCryptoHeaderSize = 280;
constexpr Integer MRVLockedBytesSize = 20;
constexpr Integer MRVCheckBlockSize = 256;
// The smallest and largest page sizes the engine accepts (the header field is 16-bit).
constexpr Integer MRVMinPageSize = 512;
constexpr Integer MRVMaxPageSize = 65535;

constexpr Byte DBStateClean = 2;
constexpr Byte DBStateWriting = 1;

// The 76-byte database header.
struct TMRVDBHeader {
    char Signature[16] = {'M', 'O', 'R', 'V', 'I', 'N', 'T', 'A', 'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'};
    Word HeaderSize = MRVDBHeaderSize;
    double Version = MRVDatabaseVersion;
    Word PageSize = 0;
    Word PagesPerExtent = 0;
    Integer PageCount = 0;
    Integer LastUsedPageNo = -1;
    Integer ChangeCounter = 0; // moved by every apply, at its end
    Byte State = DBStateClean;
    static constexpr Integer ChangeCounterOffset = 38;
    Byte Encrypted = 0;

    void Encode(Byte *out) const; // 76 bytes; the reserved 32 are zero
    void Decode(const Byte *in);
};

// The 280-byte crypto header.
struct TMRVCryptoHeader {
    Word Size = MRVCryptoHeaderSize;
    Byte CryptoAlgorithm = 0;
    Byte CheckBlock[MRVCheckBlockSize] = {};
    Cardinal CheckCRC = 0;

    void Encode(Byte *out) const;
    void Decode(const Byte *in);
};

// The 20-byte lock area: only its size is stored; its bytes serve as cross-process locks.
struct TMRVLockedBytes {
    Word Size = MRVLockedBytesSize;
    static constexpr Integer FreeSpaceManagerByte = 2;
    static constexpr Integer TablesByte = 3;
    static constexpr Integer DBHeaderByte = 4;
};

class TMRVDiskPageManager : public TMRVPageManager {
public:
    TMRVDiskPageManager();
    ~TMRVDiskPageManager() override;

    // Database level.
    void CreateAndOpenDatabase(const AnsiString &fileName, const TMRVPassword &password, Word pageSize,
                               Word pagesPerExtent);
    void OpenDatabase(const AnsiString &fileName, const TMRVPassword &password, bool &readOnly,
                      bool &repairNeeded, bool exclusive, bool &multiUser);
    void CloseDatabase();
    static bool IsFileReadOnly(const AnsiString &fileName, bool &multiUser);

    TMRVDBHeader *GetDbHeader() { return &DBHeader; }
    TMRVPassword *GetPassword() { return &Password; }
    bool GetEncrypted() const { return DBHeader.Encrypted != 0; }
    bool GetIsOpened() const { return DatabaseFile->Opened; }
    bool GetIsReadWrite() const { return DatabaseFile->AccessMode == amReadWrite; }

    void LoadDBHeader();
    void SaveDBHeader(bool checkExternalChange);
    // The header's change count and state as the file holds them now, read past the header copy;
    // false when the read fails.
    bool ReadHeaderStamp(Integer &changeCounter, Byte &state);
    void LoadCryptoHeader();
    void SaveCryptoHeader();
    void LoadLockedBytes();
    void SaveLockedBytes();
    void TruncateDatabase();
    void ExtendFile(Integer count);
    void TruncateFile(Integer count);
    Integer GetNextObjectID();
    void InitObjectID();

    // Byte locks.
    bool LockFreeSpaceManager();
    bool UnlockFreeSpaceManager();
    bool LockTables();
    bool UnlockTables();
    // Counted: only the first lock of a nest takes the byte (none on a file opened exclusively).
    bool LockDBHeader();
    bool UnlockDBHeader();
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    bool LockPageByte(Integer pageNo, Integer offset);
    bool UnlockPageByte(Integer pageNo, Integer offset);
    // A run of bytes inside one page as one lock (unlocked again with the same run).
    bool LockPageRegion(Integer pageNo, Integer offset, Integer count);
    bool UnlockPageRegion(Integer pageNo, Integer offset, Integer count);
    bool IsPageByteLocked(Integer pageNo, Integer offset);
    bool IsPageRegionLocked(Integer pageNo, Integer offset, Integer count, bool withoutTestLock = false);

    // Page level.
    Int64 GetPageOffset(Integer pageNo) const;
    void ReadPageRegion(void *buffer, Integer pageNo, Integer offset, Integer size);
    void WritePageRegion(const void *buffer, Integer pageNo, Integer offset, Integer size);
    void WriteEmptyPage(Integer pageNo);
    Integer InternalReadPageState(Integer pageNo);
    // Whether the file holds a live page at pageNo: any page but one with the removed mark that every
    // release writes into it first, or one the file grew by and nobody wrote (a header of zeros).
    // While the file is this manager's alone, a page seen free is answered without a read (FreeSeen).
    bool HoldsLivePage(Integer pageNo);
    // HoldsLivePage's answer read from the page's header in the file, whatever was seen before.
    bool ReadsLivePage(Integer pageNo);
    void InternalWritePageState(Integer pageNo, Integer state);
    // A scan that reads pages in ascending order announces the run of page numbers it walks: while
    // the run stands, a page of it read from the file brings the next pages of the run (up to
    // ReadAheadPages) in the same read, and they serve the reads that follow. Single-user databases
    // only (no other process writes meanwhile); every write through this manager drops what was
    // read ahead.
    void BeginReadAhead(Integer firstPageNo, Integer lastPageNo);
    void EndReadAhead();
    static constexpr Integer ReadAheadPages = 32;
    // A walk that reads pages one at a time and knows which it will read next names them (in any
    // order): while the hint stands, a page of it read from the file brings the hinted pages shortly
    // after it in the same read, where one read of the span costs less than a read of each (see
    // HintedSpan). Only a hint: a page reads the same with it or without it. Single-user databases
    // only, as BeginReadAhead; a run announced meanwhile takes precedence.
    void HintPageReads(std::vector<Integer> pageNos);
    void EndPageReadsHint();

    // Virtual operations of the page cache.
    Integer GetPageCount() override;
    Integer GetWalkPageCount() override;
    // Writes the "writing" mark as a writer that died inside its change leaves it: every change of
    // this and any other connection is refused (30500) and the next open asks for the repair.
    void MarkForRepair() noexcept override;
    // The whole pages the file holds after its headers (what its size allows, whatever the header says).
    Integer GetPagesInFile();
    bool IsSafeNotToSyncPage(Integer sessionID, TMRVPage *page) override;
    void UpdatePageTableState(Integer sessionID, TMRVPage *page) override;
    void InternalAddPage(TMRVPage *page) override;
    void InternalRemovePage(Integer pageNo) override;
    bool InternalReadPage(TMRVPage *page) override;
    void InternalWritePage(TMRVPage *page) override;
    void InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written) override;
    void RemovePage(Integer sessionID, Integer pageNo) override;
    TMRVPage *GetPage(Integer sessionID, Integer pageNo, bool synchronize, Word pageType) override;
    void ApplyChanges(Integer sessionID) override;
    // The change counter as the file's header holds it now (multi-user; -1 otherwise or unreadable).
    Integer ReadChangeCounter();
    void SynchronizePage(TMRVPage *page) override;
    void StampOwnWrittenPages(Integer sessionID);

    // Table read locks kept as their lock file's mutex instead of their byte, for reads that fetch
    // few pages (TMRVDatabaseTableLockManager): where each one's byte lies. A read that fetches
    // MutexReadPages pages takes its byte then and gives the mutex up, so that no other process waits
    // on the mutex for longer than a short read.
    struct TMutexRead {
        Integer Slot, MutexPageNo, BytePageNo, ByteOffset;
    };
    std::vector<TMutexRead> MutexReads;
    static constexpr Integer MutexReadPages = 64;
    Integer MutexReadPageBudget = 0; // pages the kept reads may still fetch
    // Every kept read takes its byte, while the mutex is still held, and gives the mutex up.
    void SettleMutexReads();
    std::vector<Integer> OwnWrittenPages; // the pages of the apply under way

    TMRVDatabaseFreeSpaceManager *GetFreeSpaceManager() const { return FreeSpaceManager.get(); }
    TMRVDatabaseFile *GetDatabaseFile() const { return DatabaseFile.get(); }
    Integer GetHeaderLockCount() const { return HeaderLockCount; }
    // Set while this process holds every session slot of a single-user connection: no other process
    // can write the file then. The header's byte is only counted, and the free-space maps and page
    // counts that allocations and releases change are written once, when a change is applied or
    // cancelled (or the sole writer ends), with the bytes the writes one by one would leave.
    void SetSoleWriter(bool sole);
    // Whether the header read last says the file must be repaired before it is changed: a "writing"
    // mark, or a format older than this engine writes.
    bool NeedsRepair() const;
    // Re-reads the header until it no longer says "writing", waiting between reads with the retry
    // settings of the header lock; true when it became clean.
    bool WaitForCleanHeader();

    // Called inside ApplyChanges after the pages are written and before the header says "clean"
    // (fault injection for crash tests).
    std::function<void()> OnChangesWritten;
    // Called inside ApplyChanges after each write of a session's changed pages, one page or a run of
    // neighbouring ones (fault injection for crash tests).
    std::function<void()> OnPagesWritten;
    // True while this manager's own change is being written (the header's "writing" mark is ours).
    bool WritingMarkSet = false;
    // MarkForRepair wrote the mark: no apply of this manager clears it.
    bool DamageMarked = false;
    // The header's page numbers as found when they could not be right (TakeDamagedPageNumbersFromFile).
    bool PageNumbersDamaged = false;
    Integer FoundPageCount = 0;
    Integer FoundLastUsedPageNo = -1;
    // The header's page size and pages per extent as found when they could not be right or the pages
    // contradicted them (TakeDamagedLayoutFromPages); the header copy holds what the pages show.
    bool LayoutDamaged = false;
    // The signature at the file's start differs from the database's in a few bits only, and the rest
    // of the header holds: the file is taken for a database that needs the repair (found: the bytes).
    bool SignatureDamaged = false;
    static constexpr Integer MaxSignatureBitsDamaged = 4;
    AnsiString FoundSignature;
    Word FoundPageSize = 0;
    Word FoundPagesPerExtent = 0;
    // The repair reads an encrypted table-structure page (definitions or counters) whose data fails
    // its check, as a kill leaves a page written part-way, as it stands, as a file without a password
    // is read: what it holds is new up to the tear and old after it, and the table's repair rebuilds
    // from its record pages what depends on it. The pages so read, taken (and forgotten) by the repair
    // of the table that read them.
    std::vector<Integer> TakeTornStructurePagesRead() { return std::exchange(TornStructurePagesRead, {}); }
    // The rows the bitmap of an encrypted record page of the table that fails its check shows, read
    // without the check: what the repair drops with the page. -1 when the page is no record page of
    // the table, or cannot be read.
    Integer RowsOnUncheckedRecordPage(Integer pageNo, Integer tableID, Integer bitmapBytes);
    // A "writing" mark in the header copy that this manager did not set: a writer died inside its
    // change, or the file was opened without repair.
    bool HasForeignWritingMark() const;
    // Raises 30500 while the header copy carries a foreign "writing" mark, unless this is the repair.
    // Every change asks before it allocates or writes a page, so that a refused change writes nothing.
    void CheckChangesAllowed() const;
    // Raises 30380 for a changed page in memory that may not be written (removed by another process,
    // or unreadable): asked before the "writing" mark, so that such a change writes nothing at all.
    static void CheckPagesWritable(const TMRVSessionPageInfo &session);

    std::unique_ptr<TMRVDatabaseFreeSpaceManager> FreeSpaceManager;
    std::unique_ptr<TMRVDatabaseFile> DatabaseFile;
    TMRVDBHeader DBHeader;
    TMRVCryptoHeader CryptoHeader;
    TMRVPassword Password;
    TMRVLockedBytes LockedBytes;
    Integer HeaderLockCount = 0;
    bool HeaderByteLocked = false; // the byte lock behind HeaderLockCount is really taken
    bool Exclusive = false;
    std::unique_ptr<TMRVDiskTablePagesCacheManager> TablePagesCacheManager;
    Int64 DBHeaderOffset = 0;
    Int64 CryptoHeaderOffset = MRVDBHeaderSize;
    Int64 LockedBytesOffset = MRVDBHeaderSize + MRVCryptoHeaderSize;
    Int64 LastObjectIDOffset = MRVDBHeaderSize + MRVCryptoHeaderSize + MRVLockedBytesSize;
    Int64 PagesOffset = MRVDBHeaderSize + MRVCryptoHeaderSize + MRVLockedBytesSize + 4;

private:
    // The page-sized scratch of re-reads and encrypted writes, kept instead of allocated per page.
    std::vector<Byte> PageScratch;
    bool FirstMapsMapped = false; // the header's mapping reaches over the first free-space maps
    void MapFirstMapsWithHeader();
    // The page images of one gathered write (page buffers, or encrypted copies in PageScratch).
    std::vector<const Byte *> GatherImages;
    // The largest gathered write of neighbouring pages.
    static constexpr Integer MaxGatheredWriteBytes = 1 << 20;
    // Counts the page's state number up and answers the bytes to write: the page itself, or its
    // encrypted copy in scratch (page-size bytes).
    const Byte *PreparePageImage(TMRVPage *page, Byte *scratch);
    bool IsEncryptedImage(const TMRVPage *page) const;
    void PageImageWritten(TMRVPage *page, const Byte *image);
    // Writes one prepared image at its page's place.
    void WritePageImage(TMRVPage *page, const Byte *image);
    void WriteRunOfPages(TMRVPage *const *pages, Integer count, Integer &written);
    void SetPageSizes(Word pageSize);
    bool HasFileToItself() const;
    void CheckDBHeader() const;
    // Page numbers of the header that cannot be right (a negative page count, a last used page at or
    // past it): the header copy takes the page count from the file's length and counts every page in
    // use (so growth never takes one), and says "writing", so the file asks for the repair and no
    // change is written before it. The numbers found are kept for the repair log.
    void TakeDamagedPageNumbersFromFile();
    void TakeDamagedLayoutFromPages();
    Word PageSizeShownByPages();
    Word PagesPerExtentShownByPages(Word pageSize);
    bool ExtentContradicted(Word pageSize, Integer pagesPerExtent);
    // The type of the page header at Offset, or -1 when no page starts there.
    Integer PageTypeAt(Int64 offset);
    void CheckFileOpened(Integer errorCode) const;
    bool IsMapPage(Integer pageNo) const;
    // The database repair reads the file with header errors suppressed.
    bool IsRepairing() const;
    // Reads page pageNo into target (PageSize bytes) and decrypts it; false when it cannot be read,
    // 30446 when it does not decrypt.
    bool ReadAndDecryptPage(Integer pageNo, Byte *target);
    std::vector<Integer> TornStructurePagesRead;
    // The stored bytes of a page, from what was read ahead when the run holds it.
    bool ReadPageBytes(Integer pageNo, Byte *target);
    void DropReadAhead() { ReadAheadCount = 0; }
    // How many pages from pageNo one read brings: the run's next pages inside an announced run, else
    // the span up to the hinted page that saves the most reads for the bytes read, else the next
    // ReadAheadPages while the reads climb through the file (single-user; byClimb says so); 1 for the
    // page alone.
    Integer PagesToReadWith(Integer pageNo, bool &byClimb) const;
    // Reads that climb by small steps (look-ups in key order of a table loaded in that order) come
    // from the pages that the last read brought along once a few in a row did so (fromReadAhead: this
    // read is served so).
    void NoteFileRead(Integer pageNo, bool fromReadAhead);
    // At most this many pages between reads: a read of ReadAheadPages saves more reads than its
    // pages read in vain cost (see HintedSpan) while every fourth page or more is read.
    static constexpr Integer AscendingReadGap = 4;
    static constexpr Integer AscendingReadsToReadAhead = 3;
    static constexpr Integer MaxClimbReadsToReadAhead = 64;
    Integer LastFileRead = -1, AscendingReads = 0;
    // The climbing reads it takes now: doubled after a read ahead that served no page besides its
    // own, back to AscendingReadsToReadAhead after one that served another.
    Integer ClimbReadsToReadAhead = AscendingReadsToReadAhead;
    // Pages served by the read ahead that the climb chose, its own included, while it stands; 0: none.
    Integer ClimbPagesServed = 0;
    Integer HintedSpan(Integer pageNo) const;
    std::vector<Integer> HintedPages;    // sorted page numbers of HintPageReads
    Integer RunFirst = -1, RunLast = -1; // the announced run; -1: none
    std::vector<Byte> ReadAheadBuffer;   // ReadAheadCount pages from ReadAheadFirst
    bool SoleWriter = false;
    bool Applying = false; // inside ApplyChanges
    // Pages seen free in the file while it is this manager's alone (HasFileToItself): forgotten when
    // that ends or begins, at open and close, and page by page before each write of a page.
    TMRVFreePagesSeen FreeSeen;
    Integer ReadAheadFirst = -1, ReadAheadCount = 0;
    void OpenDatabaseFile(const AnsiString &fileName, bool &readOnly, bool &repairNeeded, bool exclusive,
                          bool &multiUser);
};

// The page-encryption dispatch as the page input and output uses it: false when the cipher library
// refused or is not part of this build.
bool MRVPageEncrypt(TMRVCryptoAlgorithm algorithm, void *buffer, Integer size, const AnsiString &password);
bool MRVPageDecrypt(TMRVCryptoAlgorithm algorithm, void *buffer, Integer size, const AnsiString &password);
// CRC32 of the engine (reflected 0xEDB88320, register starting at 0, no final inversion).
Cardinal MRVPageCRC32(const void *buffer, Integer size);
