// The page cache shared by every kind of table storage: one cached page (TMRVPage), the sorted page
// list with its least-recently-used order, per-session changed pages, and the abstract page manager
// whose subclasses decide where pages come from (database file, temporary and in-memory engines).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Mrvpagepool.h"
#include "Mrvpagespill.h"
#include "Rtltypes.h"

class TMRVPageManager;
class TMRVSortedPageList;
class TMRVStream;

// The 40-byte page header of every page that a page manager hands out (little-endian fields).
namespace TMRVDiskPageHeader {
constexpr Integer Size = 40;
constexpr Integer SignatureOffset = 0;   // "MRVP"
constexpr Integer StateNumberOffset = 4; // signed 32-bit
constexpr Integer PageTypeOffset = 8;    // unsigned 16-bit
constexpr Integer NextPageNoOffset = 10; // signed 32-bit, -1 for none
constexpr Integer CRCOffset = 14;        // CRC32 of the plain data part in encrypted databases
constexpr Integer CryptoAlgorithmOffset = 20;
constexpr Integer TableIDOffset = 22; // -1 when the page is no record page
constexpr Integer ReservedFFOffset = 26;
} // namespace TMRVDiskPageHeader

// State number of a page that was removed or could not be read.
constexpr Integer PageStateRemoved = 0x7FFFFFFF;
// Stored state numbers run from 0 to PageStateWrap - 1.
constexpr Integer PageStateWrap = 0x7FFFFFFD;
// Fresh pages get a random state number below this bound.
constexpr Integer PageStateRandomLimit = 0x3FFFFFFF;

// Where a changed page goes among its session's writes. A change that a kill may cut short must leave
// every record pointing at content that is on disk: pages with new content that changed records will
// point at go first, pages that gave up content the committed records still point at go last.
enum TMRVPageWriteOrder : Byte { pwoFirst, pwoNormal, pwoLast };

// A session's stamp on a cached page of a multi-user database file: the session compared the page
// with the file, or wrote it itself, while it worked on table TableID (its object number) in the
// period Period of its notes on that table, which lasts only while no other writer applies a change
// (TMRVDTPCTableInfo), at table state State. Period 0 is no stamp.
struct TMRVPageTableState {
    Integer TableID = -1;
    Integer State = 0;
    UInt64 Period = 0;
    bool operator==(const TMRVPageTableState &) const = default;
};

class TMRVPage {
public:
    explicit TMRVPage(TMRVPageManager *pageManager);
    ~TMRVPage();
    TMRVPage(const TMRVPage &) = delete;
    TMRVPage &operator=(const TMRVPage &) = delete;

    // Makes the page of an evicted one a new page of that number, as a new object would be, keeping
    // its buffer when the pool gave it (its bytes stay until the read that follows fills it whole).
    void Recycle(Integer pageNo);
    void AllocPageBuffer(); // zero-filled page, then InitHeader
    // An own buffer of the page size with undefined bytes (for a read that fills it whole).
    void AcquirePageBuffer();
    void ClearPageBuffer();
    void FreeAndNilPageBuffer();
    void InitHeader();

    Byte *GetPageHeader() const { return PageBuffer; }
    Word GetPageHeaderSize() const;
    Byte *GetPageData() const;
    Integer GetPageDataSize() const;
    Word GetPageSize() const;
    void EnlargePageBuffer(Integer newSize);

    // Multi-user database files only: compare the state number on disk and re-read when it moved.
    void Synchronize();

    // False when the session has no stamp on the page.
    bool GetTableState(Integer sessionID, TMRVPageTableState &stamp) const;
    void SetTableState(Integer sessionID, const TMRVPageTableState &stamp);

    // Header fields (REQUIRES: a buffer and a 40-byte header).
    Integer GetStateNumber() const;
    void SetStateNumber(Integer state);
    Word GetPageType() const;
    void SetPageType(Word pageType);
    Integer GetNextPageNo() const;
    void SetNextPageNo(Integer pageNo);
    Integer GetTableID() const;
    void SetTableID(Integer tableID);

    TMRVPageManager *PageManager;
    Integer PageNo = -1;
    // An own buffer is a slot of PageManager->BufferPool when PooledBuffer, else a block of the engine
    // memory manager (enlarged past the page size, or taken while the pool served another size).
    // A buffer that is not own belongs to its storage (the memory engine's page blocks).
    Byte *PageBuffer = nullptr;
    bool OwnBuffer = true;
    bool PooledBuffer = false;
    bool IsDirty = false;
    Integer UseCount = 0;
    TMRVSortedPageList *PageList = nullptr; // the list that holds the page; none for a private page
    Integer SessionID = 0;
    bool JustRead = false;
    bool Encrypt = true;
    TMRVPageWriteOrder WriteOrder = pwoNormal;
    // The page took content for the records of this change: written before them.
    void WriteBeforeRecords() { WriteOrder = pwoFirst; }
    // The page gave up content that the committed records may still point at: written after them,
    // unless it also took new content (written first then, since a record of the change needs it).
    void WriteAfterRecords() {
        if (WriteOrder != pwoFirst)
            WriteOrder = pwoLast;
    }
    // The page left the shared list (a newer copy replaced it) while it was borrowed; it is freed
    // when given back.
    bool Stale = false;
    std::vector<TMRVPageTableState> TableStates; // index SessionID + 2
    // The element of the sorted page list that holds the page; none for a private page.
    struct TMRVPageElement *ListElement = nullptr;
    // The manager's chain of shared pages that may be borrowed (see TMRVPageManager::BorrowedHead).
    bool InBorrowedChain = false;
    TMRVPage *BorrowedPrev = nullptr;
    TMRVPage *BorrowedNext = nullptr;

private:
    // Gives an own buffer back to where it came from; PageBuffer is nil afterwards.
    void ReleaseOwnBuffer();
};

struct TMRVPageElement;
// Equal page numbers are kept (the newest first, as lookups see it), hence a multimap.
using TMRVPageElements = std::multimap<Integer, TMRVPageElement>;

struct TMRVPageElement {
    std::unique_ptr<TMRVPage> Page;
    TMRVSortedPageList *Owner = nullptr;
    // The element's own place in its list, so that taking it out needs no search.
    TMRVPageElements::iterator Self;
    Int64 LRUStamp = 0;
    // The least-recently-used chain: older and newer neighbours (list nodes never move).
    TMRVPageElement *LRUOlder = nullptr;
    TMRVPageElement *LRUNewer = nullptr;
};

// Pages ordered by page number, each with a least-recently-used stamp. A balanced tree holds the
// pages, so insertions and deletions never shift the rest of a large cache, and a direct index finds
// a page number in O(1); the use order is a chain through the elements, so touching a page and every
// step of the eviction walk cost O(1). Reading by position walks from a remembered place, so a
// front-to-back pass costs O(n) in all.
class TMRVSortedPageList {
public:
    explicit TMRVSortedPageList(Integer size = 0);
    // Elements point back at their list and the index holds positions: a list stays where it is.
    TMRVSortedPageList(const TMRVSortedPageList &) = delete;
    TMRVSortedPageList &operator=(const TMRVSortedPageList &) = delete;

    // The page of that number; its buffer is read ahead (see TIndexEntry::BufferSeen).
    TMRVPage *Find(Integer pageNo) const;
    // Notes where the page's buffer is now, for the look-ups that follow (a page held by this list).
    void NoteBufferSeen(const TMRVPage *page);
    // Reads ahead the header and bytes offset .. offset + size - 1 of the page's buffer where it was
    // last seen, for a caller that knows which bytes of the page it will read once it has fetched it.
    void PrefetchBytes(Integer pageNo, Integer offset, Integer size) const;
    Integer FindPosition(Integer pageNo) const;
    Integer FindPositionForInsert(Integer pageNo) const;
    void Insert(std::unique_ptr<TMRVPage> page);
    // Removes the page of that number and hands it over; 20165 on an empty list, 20166 when absent.
    std::unique_ptr<TMRVPage> Delete(Integer pageNo);
    // A page moving between lists keeps its list node: Detach takes it out as Delete does (same
    // errors), Attach files it as Insert does, and neither allocates.
    using TNode = TMRVPageElements::node_type;
    TNode Detach(Integer pageNo);
    void Attach(TNode node);
    void Clear();
    void UpdateLRU(TMRVPage *page);
    // UpdateLRU for a page used over and over: in a large list, a page among the most recently used
    // quarter stays where it is. It stays newer than every page a walk from the oldest end takes long
    // before it, and a page touched on every step (a root, the page being filled) is not relinked each
    // time, which costs two cache misses in a list that outgrew the caches.
    void TouchLRU(TMRVPage *page);
    TMRVPage *FirstByLRU();
    TMRVPage *NextByLRU();

    Integer GetCount() const { return Count; }
    TMRVPage *GetPageAt(Integer position) const; // nullptr outside 0 .. GetCount() - 1
    Integer GetCapacity() const { return Capacity; }

private:
    using TElements = TMRVPageElements;

    void SetSize(Integer newCount);
    TElements::iterator Locate(Integer pageNo);
    // Where a new element of that number goes: before every element of an equal or larger number;
    // repeated tells whether the number is in the list already.
    TElements::iterator InsertPosition(Integer pageNo, bool &repeated);
    // The element lookups see for that number (the first of equal ones), or none.
    const TMRVPageElement *FindElement(Integer pageNo) const;
    struct TIndexEntry;
    // The index entry of an indexed number, or none while its chunk is not made.
    TIndexEntry *IndexEntry(Integer pageNo) const;
    void SetIndexed(Integer pageNo, TMRVPageElement *element);
    // Files a just-placed element: its own place, the index, the use order and the counts (repeated:
    // its number was in the list already).
    void Placed(TElements::iterator it, bool repeated);
    void LinkNewest(TMRVPageElement *element);
    void Unlink(TMRVPageElement *element);
    void ForgetPosition() const { CursorPosition = -1; }

    Integer Count = 0;
    Integer GrowBy = 1000;
    Integer ShrinkBy = 1000;
    Integer MaxStep = 10000;
    Integer Capacity = 0;
    Int64 LRUCounter = 0;
    TElements Elements;
    // Elements that share their page number with another (Count less the distinct numbers).
    Integer Repeats = 0;
    // Page number -> its first element in Elements (the one lookups see), in chunks of IndexChunkSize
    // numbers made when a number of theirs is first stored: page numbers are dense, so a lookup is two
    // array reads. Numbers outside 0 .. IndexedLimit - 1 (a failed read of a bad number is cached for
    // a moment) are looked up in Elements, so that they cannot blow the directory up.
    static constexpr Integer IndexChunkBits = 10;
    static constexpr Integer IndexChunkSize = 1 << IndexChunkBits;
    static constexpr Integer IndexedLimit = 1 << 24;
    static bool IsIndexed(Integer pageNo) { return pageNo >= 0 && pageNo < IndexedLimit; }
    // How far up the index an insert looks for its place before it searches the tree.
    static constexpr Integer NearbyInsertLookups = 64;
    struct TIndexEntry {
        TMRVPageElement *Element = nullptr;
        // The element's page, so that a look-up reads neither the element nor its tree node: in a
        // large cache both are mostly out of the processor's caches.
        TMRVPage *Page = nullptr;
        // Where the element's page buffer was when the page was last handed out. A look-up is most
        // often followed by a read of the page's bytes, and the buffers lie apart from the elements
        // and pages (slabs of the page pool): Find reads this buffer ahead, so that its cache and
        // address-translation misses overlap the walk through element and page instead of following
        // it. Only ever prefetched, never read through: it may be stale.
        const Byte *BufferSeen = nullptr;
    };
    std::vector<std::unique_ptr<TIndexEntry[]>> IndexChunks;
    TMRVPageElement *Oldest = nullptr;
    TMRVPageElement *Newest = nullptr;
    // The eviction walk goes on after this element (from the oldest when none). An element that
    // leaves its place hands the walk to its older neighbour, so the walk still visits every page
    // used later than the one it returned last.
    TMRVPageElement *WalkAfter = nullptr;
    // The last position read with GetPageAt; -1 when a change made it unknown.
    mutable Integer CursorPosition = -1;
    mutable TElements::const_iterator Cursor;
};

struct TMRVSessionPageInfo {
    explicit TMRVSessionPageInfo(Integer sessionID) : SessionID(sessionID) {}
    Integer SessionID;
    TMRVSortedPageList DirtyPages;
    std::vector<Integer> AddedPages;
    std::vector<Integer> RemovedPages;
    // Changed pages that wait in the session's spill file (managers with SpillChangedPages only).
    TMRVSpilledPages SpilledPages;
    bool HasChanges() const {
        return DirtyPages.GetCount() > 0 || SpilledPages.GetCount() > 0 || !AddedPages.empty() ||
               !RemovedPages.empty();
    }
};

class TMRVPageManager {
public:
    TMRVPageManager();
    virtual ~TMRVPageManager();
    TMRVPageManager(const TMRVPageManager &) = delete;
    TMRVPageManager &operator=(const TMRVPageManager &) = delete;

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    // The buffers of this manager's pages; declared first, so that it goes after every page.
    TMRVPagePool BufferPool;

    // Raises 20097 when any session still holds changed pages (call before destroying).
    void CheckNoUncommittedPages() const;

    Integer AddNewSession(Integer sessionID);
    bool FindSession(Integer sessionID, Integer &index) const;
    TMRVSessionPageInfo *GetOrAddSession(Integer sessionID);
    bool FindPage(const TMRVSortedPageList *list, Integer pageNo, TMRVPage *&page) const;
    void RemovePageIfExists(TMRVSortedPageList *list, Integer pageNo);

    TMRVPage *AddPage(Integer sessionID, Word pageType);
    void PutPage(TMRVPage *page);
    void CancelChanges(Integer sessionID);
    // Counts every apply and cancel of any session's changes: what a session sees of the pages stays
    // as its own writes left it while the count stands.
    Int64 GetChangeCount() const { return ChangeCount; }

    // Virtual operations, in slot order.
    virtual Integer GetPageCount();
    virtual bool IsSafeNotToSyncPage(Integer sessionID, TMRVPage *page);
    virtual void UpdatePageTableState(Integer sessionID, TMRVPage *page);
    virtual void LoadFromStream(TMRVStream *stream);
    virtual void SaveToStream(TMRVStream *stream);
    virtual void InternalAddPage(TMRVPage *page) = 0;
    virtual void InternalRemovePage(Integer pageNo) = 0;
    virtual bool InternalReadPage(TMRVPage *page) = 0;
    virtual void InternalWritePage(TMRVPage *page) = 0;
    // Stores count pages whose numbers follow each other, in ascending order; this version stores them
    // one by one. written counts the pages at the front that reached the storage, also when it raises.
    virtual void InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written);
    virtual void RemovePage(Integer sessionID, Integer pageNo);
    virtual TMRVPage *GetPage(Integer sessionID, Integer pageNo, bool synchronize, Word pageType);
    // Reads ahead size bytes at offset of the data area of a page the cache holds (nothing for a page
    // it does not), so that their cache misses overlap those of fetching the page.
    void PrefetchPageData(Integer pageNo, Integer offset, Integer size) const {
        SharedPages.PrefetchBytes(pageNo, PageHeaderSize + offset, size);
    }
    virtual void ApplyChanges(Integer sessionID);
    // Brings a cached copy up to date with its storage (TMRVPage::Synchronize); nothing by default.
    virtual void SynchronizePage(TMRVPage *page);
    // The page numbers a walk over every page may visit: GetPageCount, and for a file no more than the
    // pages it holds, so that a damaged count in its header cannot send a walk through numbers that
    // name no page.
    virtual Integer GetWalkPageCount() { return GetPageCount(); }
    // Damage was found in the stored pages: a database file is marked so that its next open asks for
    // the repair and no change is written before it. Nothing for storage that is no file.
    virtual void MarkForRepair() noexcept {}

    // The smaller of freeMemory / 1000 and 65536, at least 16 pages.
    static Integer CalcMaxPageCount(Int64 freeMemory);

    Integer MaxPageCount;
    TMRVSortedPageList SharedPages;
    std::vector<std::unique_ptr<TMRVSessionPageInfo>> Sessions;
    Word PageSize = 0;
    Word PageHeaderSize = 0;
    Word PageDataSize = 0;
    Integer PageCount = 0;
    bool MultiUser = false;
    // A session's changed pages that do not fit in the cache beside the shared pages (MaxPageCount in
    // all) wait in the session's spill file, least recently used first, instead of growing memory
    // without a bound; applying writes them in the same order as ever. Pages whose buffers belong to
    // their storage are never spilled.
    bool SpillChangedPages = false;

protected:
    // A page of that number put in the shared list for a read: the page object of an evicted page
    // while the list is full, else a new one.
    TMRVPage *NewSharedPage(Integer pageNo);
    // How many of the least recently used pages the look for an evicted page passes at most.
    static constexpr Integer RecycleLookups = 8;
    // Takes a shared page out of the shared list because a newer copy replaces it or it was
    // released: freed now, or marked stale when someone still borrows it.
    void DropSharedCopy(Integer pageNo);
    void EvictSharedPages();
    // The written pages of a session's changes are clean now and join the shared list.
    void FinishWrittenPages(TMRVSessionPageInfo *session, TMRVPage *const *pages, Integer count);

private:
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TMRVPage>> StalePages;
    // The run of neighbouring changed pages that ApplyChanges writes in one go, and the session's
    // changed pages in the order of their writes (kept between calls).
    std::vector<TMRVPage *> WriteRun;
    struct TWriteEntry {
        Integer PageNo;
        TMRVPageWriteOrder Order;
        TMRVPage *Page; // none while the page waits in the spill file
    };
    std::vector<TWriteEntry> WriteOrderList;
    std::vector<Integer> SpilledPageNos;
    std::vector<TMRVPage *> SpillCandidates;
    // A run of writes that brings spilled pages back holds at most this many pages.
    static constexpr Integer MaxSpilledRun = 256;
    void WriteSessionPages(TMRVSessionPageInfo *session);
    // A page given back: when the shared and the changed pages in memory are more than MaxPageCount,
    // clean shared pages go first (while they fill more than a quarter of the cache), then the least
    // recently used changed pages of the page's session go to its spill file.
    void CheckChangedPagesRoom(TMRVPage *page);
    void MakeRoomForChangedPages(TMRVSessionPageInfo *session);
    // Brings a spilled page back among the session's changed pages (not borrowed).
    TMRVPage *LoadSpilledPage(TMRVSessionPageInfo *session, Integer pageNo);
    // Drops the session's changed copy of a page, in memory or spilled.
    void ForgetChangedPage(TMRVSessionPageInfo *session, Integer pageNo);
    friend class TMRVPage;
    void LinkBorrowed(TMRVPage *page);
    void UnlinkBorrowed(TMRVPage *page);

    // Shared pages that may be borrowed, chained through the pages: every shared page with a use
    // count above zero is in the chain, so ApplyChanges checks these instead of the whole shared
    // list. A page leaves when it is given back, goes stale, is found idle or gone, or is destroyed.
    TMRVPage *BorrowedHead = nullptr;
    Int64 ChangeCount = 0;
};

// The page geometry comes from the manager; these run on every access to page bytes, hence inline.
inline Word TMRVPage::GetPageHeaderSize() const {
    return PageManager->PageHeaderSize;
}
inline Byte *TMRVPage::GetPageData() const {
    return PageBuffer ? PageBuffer + PageManager->PageHeaderSize : nullptr;
}
inline Integer TMRVPage::GetPageDataSize() const {
    return PageManager->PageSize - PageManager->PageHeaderSize;
}
inline Word TMRVPage::GetPageSize() const {
    return PageManager->PageSize;
}

// Base of the objects that interpret the bytes of one page (the B-tree pages). Owns nothing.
class TMRVPageController {
public:
    explicit TMRVPageController(TMRVPage *page = nullptr) : Page(page) {}
    virtual ~TMRVPageController() = default;

    TMRVPage *Page;

    Integer GetPageNo() const { return Page->PageNo; }
    void SetPageNo(Integer pageNo) { Page->PageNo = pageNo; }
    Word GetPageSize() const { return Page->GetPageSize(); }
    Byte *GetPageBuffer() const { return Page->PageBuffer; }
    // A buffer set from outside is never a slot of the pool.
    void SetPageBuffer(Byte *buffer) {
        Page->PageBuffer = buffer;
        Page->PooledBuffer = false;
    }
    bool GetOwnBuffer() const { return Page->OwnBuffer; }
    void SetOwnBuffer(bool own) { Page->OwnBuffer = own; }
    bool GetIsDirty() const { return Page->IsDirty; }
    void SetIsDirty(bool dirty) { Page->IsDirty = dirty; }
    Integer GetUseCount() const { return Page->UseCount; }
    void SetUseCount(Integer count) { Page->UseCount = count; }
    TMRVPageManager *GetPageManager() const { return Page->PageManager; }
    Byte *GetPageData() const { return Page->GetPageData(); }
    Integer GetPageDataSize() const { return Page->GetPageDataSize(); }
    void EnlargePageBuffer(Integer newSize) { Page->EnlargePageBuffer(newSize); }
};

// A page borrowed from a page manager for one scope: given back with PutPage on every path out.
class TMRVBorrowedPage {
public:
    TMRVBorrowedPage(TMRVPageManager *manager, TMRVPage *page) : Manager(manager), Page(page) {}
    ~TMRVBorrowedPage() { Reset(); }
    TMRVBorrowedPage(const TMRVBorrowedPage &) = delete;
    TMRVBorrowedPage &operator=(const TMRVBorrowedPage &) = delete;

    TMRVPage *operator->() const { return Page; }
    TMRVPage *Get() const { return Page; }
    void Reset(TMRVPage *page = nullptr) {
        if (Page)
            Manager->PutPage(Page);
        Page = page;
    }

private:
    TMRVPageManager *Manager;
    TMRVPage *Page;
};
