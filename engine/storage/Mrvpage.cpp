// The page cache: cached pages, the sorted page list with its LRU index, and the base page manager
// that keeps every session's changed pages apart from the shared, applied copies.
#include "Mrvpage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

// ---------------------------------------------------------------------------------------------
// TMRVPage

TMRVPage::TMRVPage(TMRVPageManager *pageManager) : PageManager(pageManager) {}

// The manager's chain holds plain pointers, so the page must leave it before its memory goes.
TMRVPage::~TMRVPage() {
    if (InBorrowedChain)
        PageManager->UnlinkBorrowed(this);
    ReleaseOwnBuffer();
}

// A buffer that the page does not own is simply forgotten. The flags are read before they are
// reset, because they decide whether the buffer goes back to the pool or to the memory manager.
void TMRVPage::ReleaseOwnBuffer() {
    Byte *buffer = PageBuffer;
    const bool own = OwnBuffer && buffer;
    const bool pooled = PooledBuffer;
    // The page lets go first: a release that reports an overrun leaves no buffer behind to free again.
    PageBuffer = nullptr;
    PooledBuffer = false;
    if (!own)
        return;
    if (pooled)
        PageManager->BufferPool.Release(buffer);
    else
        MemoryManager->FreeMem(buffer);
}

// Prepares the object for another page number without a new allocation. An own pooled buffer is
// kept with its old bytes, so the page's contents mean nothing until the next read fills them; any
// other buffer is let go.
void TMRVPage::Recycle(Integer pageNo) {
    if (InBorrowedChain)
        PageManager->UnlinkBorrowed(this);
    if (!(OwnBuffer && PooledBuffer))
        ReleaseOwnBuffer();
    // Set only after the release above, which needs the old value to tell a foreign buffer from an
    // own one.
    OwnBuffer = true;
    PageNo = pageNo;
    IsDirty = false;
    UseCount = 0;
    PageList = nullptr;
    SessionID = 0;
    JustRead = false;
    Encrypt = true;
    WriteOrder = pwoNormal;
    Stale = false;
    TableStates.clear();
}

// Gives the page a buffer of its own with undefined contents. When the pool has none to give, the
// memory manager supplies it, and PooledBuffer records which of the two must take it back.
void TMRVPage::AcquirePageBuffer() {
    ReleaseOwnBuffer();
    OwnBuffer = true;
    PageBuffer = PageManager->BufferPool.Acquire(GetPageSize());
    PooledBuffer = PageBuffer != nullptr;
    if (!PageBuffer)
        PageBuffer = static_cast<Byte *>(MemoryManager->GetMem(GetPageSize()));
}

// For a page that starts empty: the whole buffer is zeroed first, then the header gets those
// fields whose starting value is not zero.
void TMRVPage::AllocPageBuffer() {
    AcquirePageBuffer();
    ClearPageBuffer();
    InitHeader();
}

void TMRVPage::ClearPageBuffer() {
    if (PageBuffer)
        std::memset(PageBuffer, 0, GetPageSize());
}

void TMRVPage::FreeAndNilPageBuffer() {
    ReleaseOwnBuffer();
}

void TMRVPage::InitHeader() {
    // A page kind whose header is smaller than the disk header, or absent, keeps these bytes for
    // its own data, so nothing is written.
    if (!PageBuffer || GetPageHeaderSize() < TMRVDiskPageHeader::Size)
        return;
    using namespace TMRVDiskPageHeader;
    std::memset(PageBuffer, 0, Size);
    std::memcpy(PageBuffer + SignatureOffset, "MRVP", 4);
    // A zeroed field would read as number 0; -1 marks that there is no next page and no table yet.
    DiskSetI32(PageBuffer + NextPageNoOffset, -1);
    DiskSetI32(PageBuffer + TableIDOffset, -1);
    DiskSetI32(PageBuffer + ReservedFFOffset, -1);
}

// Makes room past the page size for a change that does not fit yet. GetPageSize() itself does not
// change, so the page-size operations still cover the first part alone.
void TMRVPage::EnlargePageBuffer(Integer newSize) {
    if (!PageBuffer)
        throw EMRVException(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < GetPageSize())
        throw EMRVException(20039, "Invalid page modification");
    // Only a memory manager block that belongs to the page can be resized by the memory manager.
    if (OwnBuffer && !PooledBuffer) {
        MemoryManager->ReallocMem(PageBuffer, newSize, true);
        return;
    }
    // A foreign or pooled buffer is copied into a memory manager block of the larger size.
    auto *larger = static_cast<Byte *>(MemoryManager->AllocMem(newSize));
    std::memcpy(larger, PageBuffer, GetPageSize());
    Byte *old = PageBuffer;
    // Worked out before the flags below change. An old foreign buffer is not freed, since the page
    // never owned it.
    const bool pooled = OwnBuffer && PooledBuffer;
    PageBuffer = larger;
    OwnBuffer = true;
    PooledBuffer = false;
    if (!pooled)
        return;
    // The page already has its larger buffer, so an error raised by the release does not leave it
    // with a dangling pointer.
    try {
        PageManager->BufferPool.Release(old);
    } catch (const Exception &e) {
        // As a memory manager block moved by ReallocMem reports it.
        throw EMRVException(30014, "ReallocMem error: %s", e.Message());
    }
}

void TMRVPage::Synchronize() {
    PageManager->SynchronizePage(this);
}

// Stamps are indexed by session number plus 2, so session -2 uses entry 0 and session 0 uses entry
// 2. A Period of 0 means that no stamp was set; stamp is then overwritten although the answer is
// false.
bool TMRVPage::GetTableState(Integer sessionID, TMRVPageTableState &stamp) const {
    const auto index = static_cast<std::size_t>(sessionID + 2);
    if (sessionID < -2 || index >= TableStates.size())
        return false;
    stamp = TableStates[index];
    return stamp.Period != 0;
}

void TMRVPage::SetTableState(Integer sessionID, const TMRVPageTableState &stamp) {
    if (sessionID < -2)
        return;
    const auto index = static_cast<std::size_t>(sessionID + 2);
    // The list grows up to the highest session number seen; sessions in between get default
    // stamps.
    if (index >= TableStates.size())
        TableStates.resize(index + 1);
    TableStates[index] = stamp;
}

// The header accessors from here on read and write the buffer directly, in disk byte form, and
// need a page that has a buffer.
Integer TMRVPage::GetStateNumber() const {
    return DiskGetI32(PageBuffer + TMRVDiskPageHeader::StateNumberOffset);
}
void TMRVPage::SetStateNumber(Integer state) {
    DiskSetI32(PageBuffer + TMRVDiskPageHeader::StateNumberOffset, state);
}
Word TMRVPage::GetPageType() const {
    return DiskGetU16(PageBuffer + TMRVDiskPageHeader::PageTypeOffset);
}
void TMRVPage::SetPageType(Word pageType) {
    DiskSetU16(PageBuffer + TMRVDiskPageHeader::PageTypeOffset, pageType);
}
Integer TMRVPage::GetNextPageNo() const {
    return DiskGetI32(PageBuffer + TMRVDiskPageHeader::NextPageNoOffset);
}
void TMRVPage::SetNextPageNo(Integer pageNo) {
    DiskSetI32(PageBuffer + TMRVDiskPageHeader::NextPageNoOffset, pageNo);
}
Integer TMRVPage::GetTableID() const {
    return DiskGetI32(PageBuffer + TMRVDiskPageHeader::TableIDOffset);
}
void TMRVPage::SetTableID(Integer tableID) {
    DiskSetI32(PageBuffer + TMRVDiskPageHeader::TableIDOffset, tableID);
}

// ---------------------------------------------------------------------------------------------
// TMRVSortedPageList

TMRVSortedPageList::TMRVSortedPageList(Integer size) {
    SetSize(size);
}

// An indexed number gets its tree position from the element itself, without a search. Both ways
// lead to the newest copy when a number occurs more than once, because Insert and Attach put new
// copies in front.
TMRVSortedPageList::TElements::iterator TMRVSortedPageList::Locate(Integer pageNo) {
    if (IsIndexed(pageNo)) {
        TMRVPageElement *element = const_cast<TMRVPageElement *>(FindElement(pageNo));
        return element ? element->Self : Elements.end();
    }
    auto it = Elements.lower_bound(pageNo);
    return it != Elements.end() && it->first == pageNo ? it : Elements.end();
}

// Finds the element before which a page number belongs and tells whether the number is already
// present. The answer serves as the insertion hint, so a right answer saves the tree search.
TMRVSortedPageList::TElements::iterator TMRVSortedPageList::InsertPosition(Integer pageNo, bool &repeated) {
    repeated = false;
    // Page numbers are dense and mostly grow: the index or the end usually answers without a search.
    if (Elements.empty() || std::prev(Elements.end())->first < pageNo)
        return Elements.end();
    if (IsIndexed(pageNo) && IsIndexed(pageNo + 1)) {
        // Returning the existing element makes the new copy go in front of it.
        if (const TMRVPageElement *same = FindElement(pageNo)) {
            repeated = true;
            return same->Self;
        }
        // The nearest larger number that the cache holds, looked for a short way up the index: a
        // cache that holds pages here and there (reads at random) mostly has one close by, and the
        // search down the tree costs a cache miss at every level.
        const Integer limit = std::min(pageNo + NearbyInsertLookups, IndexedLimit - 1);
        // The first number found is the direct successor, since all numbers between were looked up
        // and are absent. With 3, 10 and 14 cached, inserting 11 tries 12 and 13 and stops at 14,
        // if the limit reaches that far.
        for (Integer next = pageNo + 1; next <= limit; ++next)
            if (const TMRVPageElement *element = FindElement(next))
                return element->Self;
    }
    auto it = Elements.lower_bound(pageNo);
    repeated = it != Elements.end() && it->first == pageNo;
    return it;
}

// Answers the newest copy of the number, or nullptr. Numbers outside the index are searched in the
// tree.
const TMRVPageElement *TMRVSortedPageList::FindElement(Integer pageNo) const {
    if (!IsIndexed(pageNo)) {
        auto it = Elements.lower_bound(pageNo);
        return it != Elements.end() && it->first == pageNo ? &it->second : nullptr;
    }
    const TIndexEntry *entry = IndexEntry(pageNo);
    return entry ? entry->Element : nullptr;
}

// The high bits of the number choose the chunk and the low bits the entry in it, which works only
// while IndexChunkSize equals 1 << IndexChunkBits. Chunks are created on demand, so nullptr also
// means that none of the chunk's numbers was ever indexed.
TMRVSortedPageList::TIndexEntry *TMRVSortedPageList::IndexEntry(Integer pageNo) const {
    const auto chunk = static_cast<std::size_t>(pageNo >> IndexChunkBits);
    if (chunk >= IndexChunks.size() || !IndexChunks[chunk])
        return nullptr;
    return &IndexChunks[chunk][static_cast<std::size_t>(pageNo & (IndexChunkSize - 1))];
}

// A null element clears the entry. Clearing never creates a chunk, so removing pages does not use
// up memory for the index.
void TMRVSortedPageList::SetIndexed(Integer pageNo, TMRVPageElement *element) {
    if (!IsIndexed(pageNo))
        return;
    const auto chunk = static_cast<std::size_t>(pageNo >> IndexChunkBits);
    if (chunk >= IndexChunks.size()) {
        if (!element)
            return;
        IndexChunks.resize(chunk + 1);
    }
    if (!IndexChunks[chunk]) {
        if (!element)
            return;
        IndexChunks[chunk] = std::make_unique<TIndexEntry[]>(IndexChunkSize);
    }
    TIndexEntry &entry = IndexChunks[chunk][static_cast<std::size_t>(pageNo & (IndexChunkSize - 1))];
    entry.Element = element;
    entry.Page = element ? element->Page.get() : nullptr;
    // A copy of the pointer as it is now. The page may change its buffer later, so BufferSeen may
    // be used for prefetching but must not be read through.
    entry.BufferSeen = entry.Page ? entry.Page->PageBuffer : nullptr;
}

// A page enters the list before its buffer is filled, so GetPage calls this once the buffer is
// known. The entry is left alone when it belongs to another copy with the same number.
void TMRVSortedPageList::NoteBufferSeen(const TMRVPage *page) {
    if (!IsIndexed(page->PageNo))
        return;
    TIndexEntry *entry = IndexEntry(page->PageNo);
    // Written only when it moved: a look-up leaves the index's memory clean.
    if (entry && entry->Page == page && entry->BufferSeen != page->PageBuffer)
        entry->BufferSeen = page->PageBuffer;
}

// Hints that the caller is about to read size bytes at offset. With offset 100 and size 200, the
// memory around bytes 0, 100 and 299 is requested; whatever lies further between is not.
void TMRVSortedPageList::PrefetchBytes(Integer pageNo, Integer offset, Integer size) const {
    if (!IsIndexed(pageNo) || size <= 0)
        return;
    const TIndexEntry *entry = IndexEntry(pageNo);
    if (!entry || !entry->BufferSeen)
        return;
    // A prefetch never faults: a stale buffer costs a wasted read, nothing more. The page's header,
    // which its fetch checks first, comes along.
    __builtin_prefetch(entry->BufferSeen);
    __builtin_prefetch(entry->BufferSeen + offset);
    __builtin_prefetch(entry->BufferSeen + offset + size - 1);
}

// Counts the elements with smaller numbers by stepping through the tree, so the cost grows with
// the position.
Integer TMRVSortedPageList::FindPositionForInsert(Integer pageNo) const {
    return static_cast<Integer>(std::distance(Elements.begin(), Elements.lower_bound(pageNo)));
}

Integer TMRVSortedPageList::FindPosition(Integer pageNo) const {
    auto it = Elements.lower_bound(pageNo);
    if (it == Elements.end() || it->first != pageNo)
        return -1;
    return static_cast<Integer>(std::distance(Elements.begin(), it));
}

// Takes the page straight from the index entry, which saves a step through the element, and starts
// loading its buffer because the caller is likely to read it next.
TMRVPage *TMRVSortedPageList::Find(Integer pageNo) const {
    if (!IsIndexed(pageNo)) {
        const TMRVPageElement *element = FindElement(pageNo);
        return element ? element->Page.get() : nullptr;
    }
    const TIndexEntry *entry = IndexEntry(pageNo);
    if (!entry || !entry->Page)
        return nullptr;
    if (entry->BufferSeen)
        __builtin_prefetch(entry->BufferSeen);
    return entry->Page;
}

// The list has no direct access by position, so the last position read is remembered and a loop
// over ascending positions costs one step for each call. With 100 pages, the cursor at 58 and
// position 60 wanted, the distances are 60, 39 and 2, so the walk starts at the cursor.
TMRVPage *TMRVSortedPageList::GetPageAt(Integer position) const {
    if (position < 0 || position >= Count)
        return nullptr;
    // Walk from whichever is nearest: the front, the back or the last position read.
    Integer from = 0;
    TElements::const_iterator it = Elements.begin();
    if (Count - 1 - position < position) {
        from = Count - 1;
        it = std::prev(Elements.end());
    }
    if (CursorPosition >= 0 && std::abs(position - CursorPosition) < std::abs(position - from)) {
        from = CursorPosition;
        it = Cursor;
    }
    for (; from < position; ++from)
        ++it;
    for (; from > position; --from)
        --it;
    // The remembered iterator holds only while the list is unchanged; Placed, Detach and Clear
    // therefore forget it.
    CursorPosition = position;
    Cursor = it;
    return it->second.Page.get();
}

// Keeps Count and a Capacity figure; the pages themselves live in the tree, so nothing is
// allocated here. The step doubles up to MaxStep: with Capacity 100, GrowBy 8 and MaxStep of at
// least 16, a count of 101 gives GrowBy 16 and Capacity 116. Capacity falls only when the surplus
// exceeds ShrinkBy, or to 0 for an empty list.
void TMRVSortedPageList::SetSize(Integer newCount) {
    if (newCount == 0) {
        Capacity = 0;
    } else if (newCount > Capacity) {
        GrowBy = std::min(GrowBy * 2, MaxStep);
        Capacity = std::max(Capacity + GrowBy, newCount);
    } else if (Capacity - newCount > ShrinkBy) {
        ShrinkBy = std::min(ShrinkBy * 2, MaxStep);
        Capacity = newCount;
    }
    Count = newCount;
}

// The element must not be linked at this point, since its old links are overwritten. Stamps rise
// from Oldest to Newest, which TouchLRU relies on.
void TMRVSortedPageList::LinkNewest(TMRVPageElement *element) {
    element->LRUStamp = ++LRUCounter;
    element->LRUOlder = Newest;
    element->LRUNewer = nullptr;
    if (Newest)
        Newest->LRUNewer = element;
    else
        Oldest = element;
    Newest = element;
}

void TMRVSortedPageList::Unlink(TMRVPageElement *element) {
    // Keeps a running walk valid. With A, B, C from old to new and the walk at B, removing B sets
    // the walk back to A, and the next step gives C. If A is removed while the walk is there, the
    // walk becomes null and goes on from the new Oldest.
    if (WalkAfter == element)
        WalkAfter = element->LRUOlder;
    if (element->LRUOlder)
        element->LRUOlder->LRUNewer = element->LRUNewer;
    else
        Oldest = element->LRUNewer;
    if (element->LRUNewer)
        element->LRUNewer->LRUOlder = element->LRUOlder;
    else
        Newest = element->LRUOlder;
    element->LRUOlder = element->LRUNewer = nullptr;
}

// The common end of Insert and Attach. The element's address and its iterator stay valid while it
// is in this tree, so they can be kept in the page, the index and the LRU chain.
void TMRVSortedPageList::Placed(TElements::iterator it, bool repeated) {
    if (repeated)
        ++Repeats;
    TMRVPageElement &element = it->second;
    element.Self = it;
    element.Owner = this;
    element.Page->ListElement = &element;
    // The index must point to the copy just placed in front, as Detach takes out that copy first.
    SetIndexed(it->first, &element);
    LinkNewest(&element);
    SetSize(Count + 1);
    ForgetPosition();
}

// The list takes ownership of the page. The page's PageList is not set here; that is left to the
// caller.
void TMRVSortedPageList::Insert(std::unique_ptr<TMRVPage> page) {
    const Integer pageNo = page->PageNo;
    bool repeated;
    // Placed before any equal number, so that lookups and deletions see the newest copy first.
    auto it = Elements.emplace_hint(InsertPosition(pageNo, repeated), pageNo, TMRVPageElement{});
    it->second.Page = std::move(page);
    Placed(it, repeated);
}

// Moves a node from another list in, or back in under a changed key, without allocating or
// copying. The node must not be empty, and its key must already match the page's number.
void TMRVSortedPageList::Attach(TNode node) {
    const Integer pageNo = node.key();
    bool repeated;
    const auto position = InsertPosition(pageNo, repeated);
    Placed(Elements.insert(position, std::move(node)), repeated);
}

// Takes the newest copy of a number out together with its page. The page still points to its
// element inside the node; the caller either attaches the node again or lets it go, which destroys
// the page.
TMRVSortedPageList::TNode TMRVSortedPageList::Detach(Integer pageNo) {
    if (Count == 0)
        throw EMRVException(20165, "TSortedPageList.Delete - no elements in array!");
    auto it = Locate(pageNo);
    if (it == Elements.end())
        throw EMRVException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                            pageNo, Count);
    Unlink(&it->second);
    // The step to the next element may climb the whole tree: taken only when some number repeats.
    TMRVPageElement *sameNumber = nullptr;
    if (Repeats > 0) {
        auto next = std::next(it);
        if (next != Elements.end() && next->first == pageNo) {
            sameNumber = &next->second;
            --Repeats;
        }
    }
    // An older copy with the same number becomes visible to look-ups again; otherwise the entry is
    // cleared.
    SetIndexed(pageNo, sameNumber);
    TNode node = Elements.extract(it);
    SetSize(Count - 1);
    ForgetPosition();
    return node;
}

// Passes the page to the caller, so ignoring the result destroys it. The tree node ends here,
// hence the page's pointer into it is reset.
std::unique_ptr<TMRVPage> TMRVSortedPageList::Delete(Integer pageNo) {
    TNode node = Detach(pageNo);
    std::unique_ptr<TMRVPage> page = std::move(node.mapped().Page);
    page->ListElement = nullptr;
    return page;
}

void TMRVSortedPageList::Clear() {
    // Destroys the pages too; those in the borrowed chain leave it through their destructors.
    Elements.clear();
    IndexChunks.clear();
    Repeats = 0;
    Oldest = Newest = WalkAfter = nullptr;
    Count = 0;
    ForgetPosition();
}

// Makes the page the most recently used one. A page that belongs to a different list, or to none,
// raises instead of damaging this list's chain.
void TMRVSortedPageList::UpdateLRU(TMRVPage *page) {
    TMRVPageElement *element = page ? page->ListElement : nullptr;
    if (!element || element->Owner != this || element->Page.get() != page)
        throw EMRVException(20167, "Page not found");
    // No relinking is needed, but a new stamp is still taken, so that the distance measured in
    // TouchLRU starts anew.
    if (element == Newest) {
        element->LRUStamp = ++LRUCounter;
        return;
    }
    Unlink(element);
    LinkNewest(element);
}

// A cheaper, approximate form of UpdateLRU. In a list of 2000 pages, a page with fewer than 500
// stamps taken since its own is left in place, as it is still among the newest quarter. Pages that
// fail the membership test go on to UpdateLRU, which raises.
void TMRVSortedPageList::TouchLRU(TMRVPage *page) {
    // Below this many pages the relinking touches memory that the caches hold anyway.
    constexpr Integer LargeList = 1024;
    // Every element newer than this one took a stamp after it: fewer stamps since mean fewer newer.
    const TMRVPageElement *element = page ? page->ListElement : nullptr;
    if (Count >= LargeList && element && element->Owner == this && element->Page.get() == page &&
        LRUCounter - element->LRUStamp < Count / 4)
        return;
    UpdateLRU(page);
}

// Starts a walk from the least recently used page. The position is kept in the list, so two walks
// over the same list cannot run at once.
TMRVPage *TMRVSortedPageList::FirstByLRU() {
    WalkAfter = Oldest;
    return Oldest ? Oldest->Page.get() : nullptr;
}

TMRVPage *TMRVSortedPageList::NextByLRU() {
    // A null position means that the walked element and the ones before it were removed, so the
    // walk goes on with the present oldest.
    TMRVPageElement *next = WalkAfter ? WalkAfter->LRUNewer : Oldest;
    if (!next)
        return nullptr;
    WalkAfter = next;
    return next->Page.get();
}

// ---------------------------------------------------------------------------------------------
// TMRVPageManager

Integer TMRVPageManager::CalcMaxPageCount(Int64 freeMemory) {
    // One page for 1000 bytes of free memory, within 16 to 65536: 10,000,000 bytes give 10,000
    // pages, 5,000 bytes give 16. The upper limit is applied in 64 bits, so the cast cannot
    // overflow.
    Int64 count = std::min<Int64>(freeMemory / 1000, 65536);
    return static_cast<Integer>(std::max<Int64>(count, 16));
}

TMRVPageManager::TMRVPageManager() : MaxPageCount(CalcMaxPageCount(MemoryManager->GetFreeMemorySize())) {}

TMRVPageManager::~TMRVPageManager() {
    // The pages go with the lists after this body: empty the chain first, so none of them reaches
    // back into a manager being taken apart.
    while (BorrowedHead)
        UnlinkBorrowed(BorrowedHead);
    BufferPool.KeepIdleSlabs();
}

void TMRVPageManager::CheckNoUncommittedPages() const {
    for (const auto &session : Sessions)
        if (session->DirtyPages.GetCount() > 0 || session->SpilledPages.GetCount() > 0)
            throw EMRVException(20097, "Cannot free non-commited pages");
}

Integer TMRVPageManager::AddNewSession(Integer sessionID) {
    // Sessions are held by pointer, so a session's address stays the same when the vector grows.
    Sessions.push_back(std::make_unique<TMRVSessionPageInfo>(sessionID));
    return static_cast<Integer>(Sessions.size() - 1);
}

// Leaves index unchanged when the session is not found.
bool TMRVPageManager::FindSession(Integer sessionID, Integer &index) const {
    for (std::size_t i = 0; i < Sessions.size(); ++i)
        if (Sessions[i]->SessionID == sessionID) {
            index = static_cast<Integer>(i);
            return true;
        }
    return false;
}

TMRVSessionPageInfo *TMRVPageManager::GetOrAddSession(Integer sessionID) {
    Integer index;
    if (!FindSession(sessionID, index))
        index = AddNewSession(sessionID);
    return Sessions[index].get();
}

bool TMRVPageManager::FindPage(const TMRVSortedPageList *list, Integer pageNo, TMRVPage *&page) const {
    page = list ? list->Find(pageNo) : nullptr;
    return page != nullptr;
}

void TMRVPageManager::RemovePageIfExists(TMRVSortedPageList *list, Integer pageNo) {
    // Delete raises for a missing number, so the page is looked up first.
    if (list && list->Find(pageNo))
        list->Delete(pageNo);
}

// The chain joins the shared pages that are in use, so ApplyChanges can check them without going
// through the whole cache. Linking a page twice has no effect.
void TMRVPageManager::LinkBorrowed(TMRVPage *page) {
    if (page->InBorrowedChain)
        return;
    page->InBorrowedChain = true;
    page->BorrowedPrev = nullptr;
    page->BorrowedNext = BorrowedHead;
    if (BorrowedHead)
        BorrowedHead->BorrowedPrev = page;
    BorrowedHead = page;
}

void TMRVPageManager::UnlinkBorrowed(TMRVPage *page) {
    if (!page->InBorrowedChain)
        return;
    // A page without a predecessor is the head, so the head moves on to its successor.
    if (page->BorrowedPrev)
        page->BorrowedPrev->BorrowedNext = page->BorrowedNext;
    else
        BorrowedHead = page->BorrowedNext;
    if (page->BorrowedNext)
        page->BorrowedNext->BorrowedPrev = page->BorrowedPrev;
    page->BorrowedPrev = page->BorrowedNext = nullptr;
    page->InBorrowedChain = false;
}

// Removes the shared copy that a newer version of the page replaces. An unused copy is destroyed
// on return; one still in use moves to StalePages, so that the borrower's pointer stays valid
// until PutPage receives the last return.
void TMRVPageManager::DropSharedCopy(Integer pageNo) {
    TMRVPage *old = SharedPages.Find(pageNo);
    if (!old)
        return;
    std::unique_ptr<TMRVPage> page = SharedPages.Delete(pageNo);
    UnlinkBorrowed(page.get());
    if (page->UseCount > 0) {
        page->Stale = true;
        page->PageList = nullptr;
        StalePages.push_back(std::move(page));
    }
}

Integer TMRVPageManager::GetPageCount() {
    return PageCount;
}
// With this answer, GetPage synchronizes a cached page each time its caller asks for it.
bool TMRVPageManager::IsSafeNotToSyncPage(Integer, TMRVPage *) {
    return false;
}
void TMRVPageManager::UpdatePageTableState(Integer, TMRVPage *) {}
void TMRVPageManager::LoadFromStream(TMRVStream *) {}
void TMRVPageManager::SaveToStream(TMRVStream *) {}
void TMRVPageManager::SynchronizePage(TMRVPage *) {}

// Looks for the page among the session's own changed pages first, then in its spill file, then in
// the shared cache, and reads it last. This order lets a session see its own changes while others
// see the applied copy. The page is returned borrowed and must go back through PutPage.
TMRVPage *TMRVPageManager::GetPage(Integer sessionID, Integer pageNo, bool synchronize, Word pageType) {
    if (sessionID == -1)
        throw EMRVException(20186, "Invalid Session ID");
    TMRVSessionPageInfo *session = GetOrAddSession(sessionID);
    TMRVPage *page = session->DirtyPages.Find(pageNo);
    if (page) {
        // The use order of changed pages decides which of them wait in the spill file.
        if (SpillChangedPages)
            session->DirtyPages.TouchLRU(page);
    } else if (session->SpilledPages.GetCount() > 0 && session->SpilledPages.Find(pageNo)) {
        page = LoadSpilledPage(session, pageNo);
    }
    if (!page) {
        page = SharedPages.Find(pageNo);
        if (page) {
            // Checked before synchronizing, which could otherwise change the buffer while another
            // session is using it.
            if (page->UseCount > 0 && page->SessionID != sessionID)
                throw EMRVException(20090, "Page is used by other session");
            if (synchronize && !IsSafeNotToSyncPage(sessionID, page)) {
                page->Synchronize();
                UpdatePageTableState(sessionID, page);
            }
        } else {
            // The page is in the cache before it has been read, so each failure below must take it
            // out again.
            page = NewSharedPage(pageNo);
            page->SessionID = sessionID;
            page->PageList = &SharedPages;
            bool ok = false;
            try {
                ok = InternalReadPage(page);
            } catch (...) {
                SharedPages.Delete(pageNo);
                throw;
            }
            // A page that could not be read is never cached nor handed out.
            if (!ok) {
                SharedPages.Delete(pageNo);
                throw EMRVException(MRVErrorCannotReadPage, "Cannot read page %d", pageNo);
            }
            if (PageHeaderSize != 0 && pageType != AnyPageType && page->GetPageType() != pageType) {
                // Taken before the deletion, which destroys the page.
                Integer found = page->GetPageType();
                SharedPages.Delete(pageNo);
                throw EMRVException(
                    20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                    Integer(pageType), found);
            }
            UpdatePageTableState(sessionID, page);
        }
        page->PageList = &SharedPages;
    }
    // Repeats the check for the ways above that did not make it. The same session may borrow a
    // page several times; each borrow needs its own return.
    if (page->UseCount > 0 && page->SessionID != sessionID)
        throw EMRVException(20090, "Page is used by other session");
    page->SessionID = sessionID;
    // Only the first borrow of a shared page links it; changed pages of a session stay out of the
    // chain.
    if (++page->UseCount == 1 && page->PageList == &SharedPages)
        LinkBorrowed(page);
    if (page->PageList)
        page->PageList->NoteBufferSeen(page);
    return page;
}

// Returns a cached page object for the number, with its contents still to be read. In a full cache
// an unused page is taken over, so the number of cached pages stays as it was.
TMRVPage *TMRVPageManager::NewSharedPage(Integer pageNo) {
    if (SharedPages.GetCount() >= MaxPageCount) {
        // The least recently used page that nobody holds gives its place: list node, object and buffer.
        Integer looked = 0;
        for (TMRVPage *old = SharedPages.FirstByLRU(); old && looked < RecycleLookups;
             old = SharedPages.NextByLRU(), ++looked) {
            // Only the copy that look-ups of its number see, which Detach takes out.
            if (old->UseCount > 0 || old->IsDirty || SharedPages.Find(old->PageNo) != old)
                continue;
            TMRVSortedPageList::TNode node = SharedPages.Detach(old->PageNo);
            // Changing the key of the detached node lets the same tree node serve the new number.
            // The key and the page's own number must agree before Attach.
            node.key() = pageNo;
            old->Recycle(pageNo);
            SharedPages.Attach(std::move(node));
            return old;
        }
    }
    // With no page to take over, the cache grows past MaxPageCount for now; PutPage evicts the
    // surplus.
    auto fresh = std::make_unique<TMRVPage>(this);
    fresh->PageNo = pageNo;
    TMRVPage *page = fresh.get();
    SharedPages.Insert(std::move(fresh));
    return page;
}

// Creates a page that belongs to the session alone until ApplyChanges. It is returned already
// borrowed and changed, so the caller must give it back with PutPage.
TMRVPage *TMRVPageManager::AddPage(Integer sessionID, Word pageType) {
    TMRVSessionPageInfo *session = GetOrAddSession(sessionID);
    auto page = std::make_unique<TMRVPage>(this);
    InternalAddPage(page.get());
    if (page->PageNo == -1)
        throw EMRVException(20064, "Invalid page number");
    page->UseCount = 1;
    page->IsDirty = true;
    page->JustRead = false;
    if (PageHeaderSize != 0) {
        page->SetPageType(pageType);
        page->SetStateNumber(MRVStorageRandom(PageStateRandomLimit));
    }
    page->PageList = &session->DirtyPages;
    page->SessionID = sessionID;
    // The number may have belonged to a page that is still cached; its old contents must not be
    // found under the new page's number.
    DropSharedCopy(page->PageNo);
    // A page number allocated again within one session replaces the released copy.
    ForgetChangedPage(session, page->PageNo);
    TMRVPage *raw = page.get();
    session->DirtyPages.Insert(std::move(page));
    // Remembered so that CancelChanges can release the number again.
    session->AddedPages.push_back(raw->PageNo);
    return raw;
}

void TMRVPageManager::RemovePage(Integer sessionID, Integer pageNo) {
    // The removal is only noted: ApplyChanges carries it out, while CancelChanges drops the note
    // and the page stays.
    GetOrAddSession(sessionID)->RemovedPages.push_back(pageNo);
}

void TMRVPageManager::EvictSharedPages() {
    TMRVPage *page = SharedPages.FirstByLRU();
    while (page && SharedPages.GetCount() > MaxPageCount) {
        // The next page is fetched before the current one may be deleted. Pages in use are
        // skipped, so the cache can remain above its bound.
        TMRVPage *next = SharedPages.NextByLRU();
        if (page->UseCount == 0)
            SharedPages.Delete(page->PageNo);
        page = next;
    }
}

// Ends one borrow. On the last one, a changed shared page moves into its session's list, a
// replaced copy is disposed of, and an unchanged page counts as just used.
void TMRVPageManager::PutPage(TMRVPage *page) {
    if (!page)
        return;
    if (page->UseCount > 0)
        --page->UseCount;
    if (page->UseCount == 0)
        page->JustRead = false;
    if (page->Stale) {
        // A replaced copy lives on until its last borrower returns it.
        if (page->UseCount > 0)
            return;
        auto it = std::find_if(StalePages.begin(), StalePages.end(),
                               [page](const std::unique_ptr<TMRVPage> &p) { return p.get() == page; });
        if (it == StalePages.end())
            return;
        std::unique_ptr<TMRVPage> owned = std::move(*it);
        StalePages.erase(it);
        if (owned->IsDirty) {
            // The borrower changed its stale copy: the change stays the session's own.
            TMRVSessionPageInfo *session = GetOrAddSession(owned->SessionID);
            owned->Stale = false;
            owned->PageList = &session->DirtyPages;
            // The list must hold one version of the page, so an earlier changed copy, in memory or
            // spilled, gives way to this one.
            ForgetChangedPage(session, owned->PageNo);
            TMRVPage *changed = owned.get();
            session->DirtyPages.Insert(std::move(owned));
            CheckChangedPagesRoom(changed);
        }
        return;
    }
    // A page that already belongs to a session's changed pages stays in that list; it only becomes
    // a candidate for spilling.
    if (page->PageList != &SharedPages) {
        CheckChangedPagesRoom(page);
        return;
    }
    if (page->UseCount == 0) {
        UnlinkBorrowed(page);
        if (page->IsDirty) {
            TMRVSessionPageInfo *session = GetOrAddSession(page->SessionID);
            // The whole node moves, so the page keeps its address. The shared cache no longer has
            // the page, and another session that asks for it reads the stored version instead of
            // this uncommitted one.
            session->DirtyPages.Attach(SharedPages.Detach(page->PageNo));
            page->PageList = &session->DirtyPages;
            CheckChangedPagesRoom(page);
            return;
        }
        SharedPages.UpdateLRU(page);
    }
    if (SharedPages.GetCount() > MaxPageCount)
        EvictSharedPages();
    CheckChangedPagesRoom(page);
}

void TMRVPageManager::ApplyChanges(Integer sessionID) {
    ++ChangeCount;
    // Also cleans the chain of pages that are no longer shared or in use. The next pointer is
    // taken first because unlinking clears it. A shared page that this session still holds stops
    // the commit before anything is written.
    for (TMRVPage *page = BorrowedHead; page;) {
        TMRVPage *next = page->BorrowedNext;
        const bool shared = page->ListElement && page->ListElement->Owner == &SharedPages;
        if (!shared || page->UseCount == 0)
            UnlinkBorrowed(page);
        else if (page->SessionID == sessionID)
            throw EMRVException(20152, "Some session pages not released");
        page = next;
    }
    Integer index;
    if (!FindSession(sessionID, index))
        return;
    TMRVSessionPageInfo *session = Sessions[index].get();

    // A removed page that was also changed is never written. Removed pages are released only after
    // the changed pages are written: until then the committed records may still point at them, and
    // a release marks the page on disk.
    std::vector<Integer> removed = std::move(session->RemovedPages);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    session->RemovedPages.clear();
    session->AddedPages.clear();
    for (Integer pageNo : removed) {
        ForgetChangedPage(session, pageNo);
        DropSharedCopy(pageNo);
    }
    WriteSessionPages(session);
    // Every spilled page came back and was written: the file goes.
    session->SpilledPages.Clear();
    for (Integer pageNo : removed)
        InternalRemovePage(pageNo);
}

// The changed pages go out by their write order, each order in ascending page numbers, each run of
// neighbouring page numbers in one go. A page that may not be written ends the run before it and
// raises once the run is written, so the pages before it are written and clean, as when every page
// goes out on its own.
void TMRVPageManager::WriteSessionPages(TMRVSessionPageInfo *session) {
    WriteOrderList.clear();
    const bool spilled = session->SpilledPages.GetCount() > 0;
    if (spilled)
        session->SpilledPages.CollectPageNos(SpilledPageNos);
    // The pages in memory and the spilled ones, merged in ascending page numbers.
    std::size_t nextSpilled = 0;
    // Merges two ascending lists. With pages 3 and 8 in memory and 5 and 9 spilled, 5 is taken
    // before 8 and the final call takes 9, giving 3, 5, 8, 9.
    const auto takeSpilledBelow = [&](Integer limit) {
        for (; nextSpilled < SpilledPageNos.size() && SpilledPageNos[nextSpilled] < limit; ++nextSpilled) {
            const Integer pageNo = SpilledPageNos[nextSpilled];
            const auto order =
                static_cast<TMRVPageWriteOrder>(session->SpilledPages.Find(pageNo)->WriteOrder);
            // A null page marks an entry that still has to be read back from the spill file.
            WriteOrderList.push_back({pageNo, order, nullptr});
        }
    };
    for (Integer i = 0; i < session->DirtyPages.GetCount(); ++i) {
        TMRVPage *page = session->DirtyPages.GetPageAt(i);
        if (spilled)
            takeSpilledBelow(page->PageNo);
        WriteOrderList.push_back({page->PageNo, page->WriteOrder, page});
    }
    if (spilled)
        takeSpilledBelow(INT32_MAX);
    // The two partitions put pwoFirst in front, pwoNormal next and the remaining order last. They
    // must be stable to keep the numbers ascending within each order, which the runs below depend
    // on.
    const auto firstEnd = std::stable_partition(WriteOrderList.begin(), WriteOrderList.end(),
                                                [](const TWriteEntry &e) { return e.Order == pwoFirst; });
    std::stable_partition(firstEnd, WriteOrderList.end(),
                          [](const TWriteEntry &e) { return e.Order == pwoNormal; });
    // Each round gathers and writes one run. Pages 4, 5, 6 and 9 of the same order go out as 4 to
    // 6 and then 9.
    for (std::size_t at = 0; at < WriteOrderList.size();) {
        WriteRun.clear();
        for (; at < WriteOrderList.size(); ++at) {
            const TWriteEntry &entry = WriteOrderList[at];
            if (!WriteRun.empty() &&
                (entry.PageNo != WriteRun.back()->PageNo + 1 || entry.Order != WriteRun.back()->WriteOrder))
                break;
            TMRVPage *page = entry.Page;
            // With pages already gathered, the loop stops here and writes them; the next round
            // meets the same entry with an empty run and raises.
            if (page && (!page->IsDirty || page->UseCount > 0)) {
                if (!WriteRun.empty())
                    break;
                if (!page->IsDirty)
                    throw EMRVException(20085, "Invalid page");
                throw EMRVException(20086, "Cannot write used page");
            }
            // Pages read back from the spill file are held only for their run.
            if (spilled && static_cast<Integer>(WriteRun.size()) >= MaxSpilledRun)
                break;
            // A spilled page comes back through the session's changed pages, where
            // FinishWrittenPages expects to find it.
            WriteRun.push_back(page ? page : LoadSpilledPage(session, entry.PageNo));
        }
        const auto count = static_cast<Integer>(WriteRun.size());
        Integer written = 0;
        try {
            InternalWritePages(WriteRun.data(), count, written);
        } catch (...) {
            // Only the pages counted as written become clean. The others remain changed pages of
            // the session.
            FinishWrittenPages(session, WriteRun.data(), written);
            throw;
        }
        FinishWrittenPages(session, WriteRun.data(), count);
    }
}

// Turns written pages into shared ones. The pointers in pages must not be used afterwards, since a
// page that finds no room in the cache is destroyed with its node.
void TMRVPageManager::FinishWrittenPages(TMRVSessionPageInfo *session, TMRVPage *const *pages,
                                         Integer count) {
    for (Integer i = 0; i < count; ++i) {
        TMRVPage *page = pages[i];
        page->IsDirty = false;
        page->WriteOrder = pwoNormal;
        TMRVSortedPageList::TNode owned = session->DirtyPages.Detach(page->PageNo);
        // The older shared copy must go before the new version is attached, or both would be
        // cached under one number.
        DropSharedCopy(owned.key());
        // A full cache lets the written page go with its node; changed pages still to be written
        // count as well when they may spill.
        const Integer waiting = SpillChangedPages ? session->DirtyPages.GetCount() : 0;
        // With MaxPageCount 100, 60 shared pages and 40 waiting changed ones, 100 is not below
        // 100, so the written page is let go.
        if (SharedPages.GetCount() + waiting < MaxPageCount) {
            owned.mapped().Page->PageList = &SharedPages;
            SharedPages.Attach(std::move(owned));
        }
    }
}

// When a write raises, written holds the number of pages finished before it. WriteSessionPages
// relies on that count, so a version that writes several pages at once must keep it right too.
void TMRVPageManager::InternalWritePages(TMRVPage *const *pages, Integer count, Integer &written) {
    for (written = 0; written < count; ++written)
        InternalWritePage(pages[written]);
}

void TMRVPageManager::CancelChanges(Integer sessionID) {
    ++ChangeCount;
    Integer index;
    if (!FindSession(sessionID, index))
        return;
    TMRVSessionPageInfo *session = Sessions[index].get();
    // All pages are checked before the first one is dropped, so an error leaves the session's
    // changes complete.
    for (Integer i = 0; i < session->DirtyPages.GetCount(); ++i) {
        TMRVPage *page = session->DirtyPages.GetPageAt(i);
        if (!page->IsDirty)
            throw EMRVException(20087, "Invalid index page");
        if (page->UseCount > 0)
            throw EMRVException(20088, "Cannot remove used page");
    }
    session->DirtyPages.Clear();
    session->SpilledPages.Clear();
    std::vector<Integer> added = std::move(session->AddedPages);
    session->AddedPages.clear();
    session->RemovedPages.clear();
    // Numbers allocated by the session are released again, while pages it had marked for removal
    // stay as they are.
    for (Integer pageNo : added)
        InternalRemovePage(pageNo);
}

// ---------------------------------------------------------------------------------------------
// Changed pages beyond the cache

void TMRVPageManager::ForgetChangedPage(TMRVSessionPageInfo *session, Integer pageNo) {
    // A changed page is either in memory or in the spill file, so both places are cleared.
    RemovePageIfExists(&session->DirtyPages, pageNo);
    session->SpilledPages.Forget(pageNo);
}

// Called when a page is given back. Changed pages of all sessions count towards the bound, but
// only the session of this page is asked to make room.
void TMRVPageManager::CheckChangedPagesRoom(TMRVPage *page) {
    if (!SpillChangedPages || page->UseCount > 0)
        return;
    Integer changed = 0;
    TMRVSessionPageInfo *owner = nullptr;
    for (const auto &session : Sessions) {
        changed += session->DirtyPages.GetCount();
        if (session->SessionID == page->SessionID)
            owner = session.get();
    }
    if (owner && SharedPages.GetCount() + changed > MaxPageCount)
        MakeRoomForChangedPages(owner);
}

// Gives up unused shared pages first, because they can be read again, but stops at a quarter of
// MaxPageCount. If the session's changed pages and the cache still exceed the bound, its least
// recently used changed pages go to the spill file.
void TMRVPageManager::MakeRoomForChangedPages(TMRVSessionPageInfo *session) {
    const auto held = [&] { return SharedPages.GetCount() + session->DirtyPages.GetCount(); };
    for (TMRVPage *page = SharedPages.FirstByLRU();
         page && held() > MaxPageCount && SharedPages.GetCount() > MaxPageCount / 4;) {
        TMRVPage *next = SharedPages.NextByLRU();
        if (page->UseCount == 0)
            SharedPages.Delete(page->PageNo);
        page = next;
    }
    if (held() <= MaxPageCount)
        return;
    // Down to a little below the bound, so that the next changed pages do not spill one by one.
    Integer excess = held() - (MaxPageCount - MaxPageCount / 16);
    // With MaxPageCount 1600 and 1650 pages held, the goal is 1600 - 100 = 1500, so up to 150
    // pages are chosen.
    SpillCandidates.clear();
    for (TMRVPage *page = session->DirtyPages.FirstByLRU(); page && excess > 0;
         page = session->DirtyPages.NextByLRU())
        // Only buffers that the page owns: the storage keeps the others. A buffer enlarged for an
        // entry past the page's end holds nothing past it once the page is given back (the split
        // follows while the page is borrowed), so its page-size bytes are the page.
        if (page->UseCount == 0 && page->IsDirty && page->OwnBuffer && page->PageBuffer && !page->Stale) {
            SpillCandidates.push_back(page);
            --excess;
        }
    // If the spill file cannot take the pages, they stay in memory and the bound is exceeded
    // instead of losing changes.
    if (!session->SpilledPages.Store(SpillCandidates.data(), static_cast<Integer>(SpillCandidates.size()),
                                     PageSize))
        return;
    // Deleted only after the store succeeded, since the spill file now holds the sole copy of
    // these changes.
    for (TMRVPage *page : SpillCandidates)
        session->DirtyPages.Delete(page->PageNo);
}

// Brings a changed page back into memory. The bytes, the write order and the Encrypt flag come
// from the spill file; the other fields start as in a new page, with the page not yet borrowed.
TMRVPage *TMRVPageManager::LoadSpilledPage(TMRVSessionPageInfo *session, Integer pageNo) {
    const TMRVSpilledPages::TEntry *entry = session->SpilledPages.Find(pageNo);
    auto page = std::make_unique<TMRVPage>(this);
    page->PageNo = pageNo;
    page->AcquirePageBuffer();
    if (!entry || !session->SpilledPages.Load(pageNo, page->PageBuffer, PageSize))
        throw EMRVException(MRVErrorCannotReadPage, "Cannot read page %d", pageNo);
    // Only changed pages are spilled, so the page is changed by definition and must still be
    // written at commit.
    page->IsDirty = true;
    page->WriteOrder = static_cast<TMRVPageWriteOrder>(entry->WriteOrder);
    page->Encrypt = entry->Encrypt;
    page->SessionID = session->SessionID;
    page->PageList = &session->DirtyPages;
    // Comes after the last use of entry, which points into the spill list, and after a successful
    // load, so a failed read keeps the entry.
    session->SpilledPages.Forget(pageNo);
    TMRVPage *raw = page.get();
    session->DirtyPages.Insert(std::move(page));
    return raw;
}
