// TMRVDiskRecordManager: the record store of one disk table. Records live in fixed slots of record
// pages (TMRVSmallRecordPage); the record page index (a B-tree keyed by page number) says which
// pages the table has and how many records each holds. Physical order is (page, slot).
// REQUIRES for every operation: the database data's Lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_types.h"
#include "Mrvbtree_keys.h"
#include "Rtltypes.h"

class TMRVBTreeRecordPageIndex;
class TMRVDiskPageManager;
class TMRVPage;
class TMRVStream;

// A set of page numbers, one bit each: adding, removing and finding the lowest cost the same at any
// size of table (a tree of numbers would take a node and a climb of its height for each).
class TMRVPageNumberSet {
public:
    bool Empty() const { return Count == 0; }
    void Clear();
    void Insert(Integer pageNo);
    void Erase(Integer pageNo);
    // REQUIRES: !Empty().
    Integer Lowest();

    static constexpr Integer MaxPageNo = (1 << 28) - 1;

private:
    std::vector<std::uint64_t> Words;
    Int64 Count = 0;
    std::size_t FirstWord = 0; // no number lies below this word
};

class TMRVDiskRecordManager : public TMRVBaseRecordManager {
public:
    // tableObjectID: the owner written into the table's record pages.
    TMRVDiskRecordManager(TMRVDiskPageManager *pageManager, TMRVBaseFieldManager *fieldManager,
                          Integer tableObjectID);
    ~TMRVDiskRecordManager() override;
    TMRVDiskRecordManager(const TMRVDiskRecordManager &) = delete;
    TMRVDiskRecordManager &operator=(const TMRVDiskRecordManager &) = delete;

    // 20174 when no record fits on a page.
    void Init(Integer memoryRecordSize, Integer diskRecordSize, Integer fieldCount);
    void LoadMetadata(TMRVStream *stream);
    void SaveMetadata(TMRVStream *stream) const;
    // TableState and the record count (its low 32 bits, read back sign-extended); 8 bytes.
    void LoadMostUpdated(const Byte *buffer, Integer size, Integer &position);
    void SaveMostUpdated(Byte *buffer, Integer size, Integer &position) const;
    // The root page of a new table's record page index, made in session -2.
    void CreateRecordPageIndex();

    void Empty(Integer sessionID) override;
    // Empty, then the index's pages are released too.
    void Delete(Integer sessionID);
    // Every failure answers false; its text is kept in LastErrorMessage. Damage found in the file (a
    // live page the free-space map calls free, 30550) and a file that must be repaired first (30500)
    // are raised instead.
    bool AddRecord(Integer sessionID, Byte *record, TMRVPageItemID &recordID) override;
    // AddRecord for a record in its stored form (DiskRecordSize bytes).
    bool AddStoredRecord(Integer sessionID, const Byte *stored, TMRVPageItemID &recordID);
    // A run of adds keeps the page the last record went to borrowed from one add to the next, instead
    // of taking it from the page manager for each record (see TMRVRecordAddRun).
    // REQUIRES: no apply or cancel of the session's changes before EndAddRun.
    void BeginAddRun() { InAddRun = true; }
    void EndAddRun();
    bool UpdateRecord(Integer sessionID, Byte *record, const TMRVPageItemID &recordID) override;
    bool DeleteRecord(Integer sessionID, TMRVPageItemID &recordID) override;
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info) override;
    // Records that follow one another on a page are read from one fetch of it: the page stays
    // borrowed while visit looks at them (see ReadRecords of the base).
    void ReadRecords(Integer sessionID, const TMRVPageItemID *recordIDs, std::size_t count,
                     TMRVNavigationInfo &info, const std::function<bool()> &visit) override;
    // The hinted records' pages that the cache does not hold go to the page manager's hint.
    void HintRecordReads(const std::vector<TMRVPageItemID> &recordIDs) override;
    void EndRecordReadsHint() override;
    // Page by page: each record page is taken once and its records are read in place, the next
    // page is the next entry of the record page index. Anything unusual (a page that went away or
    // is not a record page of the table, a page without records) is left to GetRecordBuffer's
    // rules from the last record read.
    void ScanRecords(Integer sessionID, TMRVNavigationInfo &info,
                     const std::function<bool()> &accept) override;
    // Every record of the table in physical order, in its stored form, until visit answers false:
    // ScanRecords' walk, each record copied out of its page unconverted. 10026 when a record cannot
    // be read.
    void ForEachStoredRecord(Integer sessionID, const std::function<bool(const Byte *stored)> &visit);
    Integer CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) override;
    Int64 GetApproximateRecNo(Integer sessionID, const TMRVPageItemID &recordID) override;

    // Record numbers count from 1 in physical order.
    void SetRecNo(Integer sessionID, TMRVPageItemID &recordID, Int64 recNo);
    void GetRecNo(Integer sessionID, const TMRVPageItemID &recordID, Int64 &recNo);
    bool IsRecordPageValid(TMRVPage *page) const;
    // The owning table's name, for the messages of a damaged table (borrowed from the table data).
    const AnsiString *TableName = nullptr;
    // A repair: a new index from the pages of the file that belong to the table; the old index's
    // pages are released when they can be read. Record pages of the table that do not decrypt are left
    // out, noted in PagesLeftOut.
    void RebuildRecordPageIndex(Integer sessionID);
    struct TPageLeftOut {
        Integer PageNo;
        Integer Rows; // as the page's bitmap shows them, read without its check; -1 when unknown
    };
    std::vector<TPageLeftOut> PagesLeftOut;
    // Pages the old index listed that no longer read as the table's record pages (a header damaged,
    // a page zeroed), with the rows the old index counted on them (-1 when it could not tell).
    std::vector<TPageLeftOut> PagesNoLongerRead;
    // 20292 when the page counts do not add up to RecordCount.
    void ValidateRecordPageIndex(Integer sessionID);
    // The records held by this table's valid record pages, counted on the pages themselves.
    Int64 CountRecordsOnPages(Integer sessionID);
    // The highest record page number, or -1 without record pages.
    Integer GetLastRecordPageNo(Integer sessionID);
    // Forgets what it knows about free slots (another process may have changed the table).
    void ForgetFreeSlotHints();
    // The pages the record page index lists, in order, with the rows it counts on each (RecordCount
    // stands for the rows in all); empty when the index cannot be walked.
    std::vector<TPageLeftOut> ListedRecordPages(Integer sessionID);
    // Every record page of this table that the free-space map shows in use, with its record count
    // (pages that cannot be examined or hold no record are skipped).
    void ForEachRecordPage(Integer sessionID, const std::function<void(Integer pageNo, Integer count)> &visit,
                           std::vector<TPageLeftOut> *leftOut = nullptr);

    std::unique_ptr<TMRVBTreeRecordPageIndex> RecordPageIndex;
    TMRVDiskPageManager *PageManager;   // borrowed
    TMRVBaseFieldManager *FieldManager; // borrowed
    Integer SlotsPerPage = 0;
    Integer DiskRecordSize = 0;
    Byte *DiskRecordBuffer = nullptr; // R bytes from the engine memory manager
    Integer TableObjectID;
    AnsiString LastErrorMessage;

private:
    TMRVPage *GetRecordPage(Integer sessionID, Integer pageNo, Word pageType);
    // The page the next record goes to (taken or new); the page is borrowed.
    // indexEntry receives the page's record-page-index position when the index offered the page,
    // and is left empty otherwise.
    TMRVPage *FindPageForNewRecord(Integer sessionID, bool &isNew, TMRVKeyPath &indexEntry);
    // Whether AllFull still describes the table for this session (see there).
    bool AllFullHolds(Integer sessionID) const;
    bool FindHintedPage(Integer sessionID, Integer &pageNo);
    // The records on an index page, or -1 when the page is not in the index.
    Integer PageRecordCount(Integer sessionID, Integer pageNo);
    void SeedFreeSlotHints(Integer sessionID);
    // The first index page with a number above (below) pageNo: navigation past a vanished page.
    bool FindRecordPageAfter(Integer sessionID, Integer pageNo, Integer &found);
    bool FindRecordPageBefore(Integer sessionID, Integer pageNo, Integer &found);
    void FirstRecordRule(Integer sessionID, TMRVNavigationInfo &info);
    void LastRecordRule(Integer sessionID, TMRVNavigationInfo &info);
    // Reads the table's first record (first set) or its last: the rule both edges share.
    void EdgeRecordRule(Integer sessionID, TMRVNavigationInfo &info, bool first);
    // Page numbers order the record page index, so a walk goes on only to a page beyond the one it
    // leaves: a step back is a damaged index, whose walk would meet the same records for ever. The
    // file is marked for the repair and 30551 names the table.
    void CheckWalkStep(Integer fromPageNo, Integer toPageNo, bool forward);
    // A failed add leaves no page to go on with.
    void ForgetAddHints();
    void NextRecordRule(Integer sessionID, TMRVNavigationInfo &info);
    void PriorRecordRule(Integer sessionID, TMRVNavigationInfo &info);
    void CurrentRecordRule(Integer sessionID, TMRVNavigationInfo &info);
    // Reads the first (last) used slot of an index page into info; false when it has none.
    bool ReadEdgeOfPage(Integer sessionID, Integer pageNo, bool first, TMRVNavigationInfo &info,
                        Integer errorCode);
    void CopyOut(TMRVNavigationInfo &info, TMRVPage *page, const TMRVPageItemID &id, Integer errorCode);
    // CopyOut of info's record when page is a valid record page holding it; grrError otherwise.
    void CopyOutStored(TMRVNavigationInfo &info, TMRVPage *page);
    // Borrows the page for navigation: nil when it cannot be read at all.
    TMRVPage *TryGetAnyPage(Integer sessionID, Integer pageNo);

    // Adds to the page the session's last record went to while that page is still where the room
    // search would lead (see TLastAddPage); false, with nothing changed, otherwise.
    bool AddToLastPage(Integer sessionID, const Byte *stored, TMRVPageItemID &recordID);
    // Remembers the page a record just went to (count records on it now; indexEntry its record page
    // index entry when known).
    void NoteLastAddPage(Integer sessionID, const TMRVPageItemID &recordID, Integer count,
                         const TMRVKeyPath &indexEntry);

    // Pages with free slots seen by this process: deletes leave them, the full walk fills them once.
    TMRVPageNumberSet FreeSlotPages;
    bool FreeSlotPagesSeeded = false;
    // The page the last added record went to. While the table and the session's pages changed in no
    // other way since (same session, TableState, and page manager change count), the room search
    // would offer that page again as long as it has a free slot: the record page index and the free
    // slot set are as they were but for its count. The next record then goes to its lowest free slot,
    // which lies above the last one taken, without the search.
    struct TLastAddPage {
        Integer PageNo = -1; // none
        Integer SessionID = -1;
        Integer TableState = 0;
        Int64 ChangeCount = -1;
        Integer RecordCount = 0; // records on the page
        Integer NextSlot = 0;    // every slot below is used
        TMRVKeyPath IndexEntry;
        Integer IndexValue = 0; // the page's count in the record page index
    } LastAddPage;
    // Noted when the room search found no page with a free slot and a new page was taken: every
    // other page of the table was full. While only this session's adds changed the table since (same
    // session, TableState moved on by those adds alone, same page manager change count), the page the
    // last of them went to is the only one that can have room, so the search is not made again: a
    // table filled in one go looks through its record page index once, not once per page.
    struct TAllFull {
        Integer PageNo = -1; // none noted
        Integer SessionID = -1;
        Integer TableState = 0;
        Int64 ChangeCount = -1;
    } AllFull;
    bool InAddRun = false;
    TMRVPage *RunPage = nullptr; // borrowed while a run holds it
    // The record page index leaf holding RunPage's entry, borrowed with it: the count each add
    // writes there goes straight to the page, as it would through a borrow of its own.
    TMRVPage *RunIndexLeaf = nullptr;
    // The run's page when it is pageNo, else the page borrowed now (nil when it cannot be taken).
    TMRVPage *TakePageForAdd(Integer sessionID, Integer pageNo);
    void ReleaseRunPage();
    // ForEachStoredRecord's copy of the record handed out, taken by CopyOut while KeepStoredCopy.
    std::vector<Byte> StoredCopy;
    bool KeepStoredCopy = false;
};

// A run of adds for one scope: ended (its page given back) on every path out.
class TMRVRecordAddRun {
public:
    explicit TMRVRecordAddRun(TMRVDiskRecordManager *records) : Records(records) { Records->BeginAddRun(); }
    ~TMRVRecordAddRun() { End(); }
    void End() {
        if (Records)
            Records->EndAddRun();
        Records = nullptr;
    }
    TMRVRecordAddRun(const TMRVRecordAddRun &) = delete;
    TMRVRecordAddRun &operator=(const TMRVRecordAddRun &) = delete;

private:
    TMRVDiskRecordManager *Records;
};
