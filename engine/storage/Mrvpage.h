// The page cache shared by every kind of table storage: one cached page (TMRVPage), the sorted page
// list with its least-recently-used order, per-session changed pages, and the abstract page manager
// whose subclasses decide where pages come from (database file, temporary and in-memory engines).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

struct TMRVPageTableState {
    Integer State = 0;
    bool IsSet = false;
};

class TMRVPage {
public:
    explicit TMRVPage(TMRVPageManager *pageManager);
    ~TMRVPage();
    TMRVPage(const TMRVPage &) = delete;
    TMRVPage &operator=(const TMRVPage &) = delete;

    void AllocPageBuffer(); // zero-filled page, then InitHeader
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

    bool GetTableState(Integer sessionID, Integer &state) const;
    void SetTableState(Integer sessionID, Integer state);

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
    Byte *PageBuffer = nullptr; // from the engine memory manager when OwnBuffer
    bool OwnBuffer = true;
    bool IsDirty = false;
    Integer UseCount = 0;
    TMRVSortedPageList *PageList = nullptr; // the list that holds the page; none for a private page
    Integer SessionID = 0;
    bool JustRead = false;
    bool Encrypt = true;
    // The page left the shared list (a newer copy replaced it) while it was borrowed; it is freed
    // when given back.
    bool Stale = false;
    std::vector<TMRVPageTableState> TableStates; // index SessionID + 2
};

struct TMRVPageElement {
    std::unique_ptr<TMRVPage> Page;
    Int64 LRUStamp = 0;
};

// Pages sorted by page number (binary search), each with a least-recently-used stamp. The stamp
// order is indexed as well, so the eviction walk costs O(log n) per step.
class TMRVSortedPageList {
public:
    explicit TMRVSortedPageList(Integer size = 0);

    TMRVPage *Find(Integer pageNo) const;
    Integer FindPosition(Integer pageNo) const;
    Integer FindPositionForInsert(Integer pageNo) const;
    void Insert(std::unique_ptr<TMRVPage> page);
    // Removes the page of that number and hands it over; 20165 on an empty list, 20166 when absent.
    std::unique_ptr<TMRVPage> Delete(Integer pageNo);
    void Clear();
    void UpdateLRU(TMRVPage *page);
    TMRVPage *FirstByLRU();
    TMRVPage *NextByLRU();

    Integer GetCount() const { return Count; }
    TMRVPage *GetPageAt(Integer position) const { return Elements[position].Page.get(); }
    Integer GetCapacity() const { return Capacity; }

private:
    void SetSize(Integer newCount);

    std::vector<Integer> Keys;
    Integer Count = 0;
    Integer GrowBy = 1000;
    Integer ShrinkBy = 1000;
    Integer MaxStep = 10000;
    Integer Capacity = 0;
    Int64 LRUCounter = 0;
    Int64 LRUThreshold = 0;
    std::vector<TMRVPageElement> Elements;
    std::map<Int64, TMRVPage *> LRUOrder; // stamp -> page
};

struct TMRVSessionPageInfo {
    explicit TMRVSessionPageInfo(Integer sessionID) : SessionID(sessionID) {}
    Integer SessionID;
    TMRVSortedPageList DirtyPages;
    std::vector<Integer> AddedPages;
    std::vector<Integer> RemovedPages;
};

class TMRVPageManager {
public:
    TMRVPageManager();
    virtual ~TMRVPageManager();
    TMRVPageManager(const TMRVPageManager &) = delete;
    TMRVPageManager &operator=(const TMRVPageManager &) = delete;

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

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
    virtual void RemovePage(Integer sessionID, Integer pageNo);
    virtual TMRVPage *GetPage(Integer sessionID, Integer pageNo, bool synchronize, Word pageType);
    virtual void ApplyChanges(Integer sessionID);
    // Brings a cached copy up to date with its storage (TMRVPage::Synchronize); nothing by default.
    virtual void SynchronizePage(TMRVPage *page);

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

protected:
    // Takes a shared page out of the shared list because a newer copy replaces it or it was
    // released: freed now, or marked stale when someone still borrows it.
    void DropSharedCopy(Integer pageNo);
    void EvictSharedPages();

private:
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TMRVPage>> StalePages;
};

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
    void SetPageBuffer(Byte *buffer) { Page->PageBuffer = buffer; }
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
