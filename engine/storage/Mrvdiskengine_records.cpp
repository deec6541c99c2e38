// The disk record manager: adding, changing and deleting records in record pages, physical-order
// navigation, record numbers through the record page index, and the page-index repair.
#include "Mrvdiskengine_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "Mrvbaseengine_metastream.h"
#include "Mrvbtree_keys.h"
#include "Mrvbtree_pageindex.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_freespace.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_records_page.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"

namespace {

// A record page without a free slot (TMRVSmallRecordPage::AddRecord), and a record page index entry
// that cannot count one record more.
constexpr Integer RecordPageFullError = 20141;
constexpr Integer PageIndexEntryFullError = 20106;

} // namespace

// The index is owned here. The page and field managers are only pointed to and not freed by the
// destructor, so they must outlive their use here. Init has to run before records are added or
// changed: it sets the slot count and allocates the buffer into which they are converted.
TMRVDiskRecordManager::TMRVDiskRecordManager(TMRVDiskPageManager *pageManager,
                                             TMRVBaseFieldManager *fieldManager, Integer tableObjectID)
    : RecordPageIndex(std::make_unique<TMRVBTreeRecordPageIndex>(pageManager)), PageManager(pageManager),
      FieldManager(fieldManager), TableObjectID(tableObjectID) {}

TMRVDiskRecordManager::~TMRVDiskRecordManager() {
    if (DiskRecordBuffer)
        MemoryManager->FreeAndNillMem(DiskRecordBuffer);
}

void TMRVDiskRecordManager::Init(Integer memoryRecordSize, Integer diskRecordSize, Integer) {
    RecordBufferSize = memoryRecordSize;
    DiskRecordSize = diskRecordSize;
    SlotsPerPage = TMRVSmallRecordPage::CalcSlotsPerPage(PageManager->PageDataSize, diskRecordSize);
    if (SlotsPerPage <= 0)
        throw EMRVException(20174,
                            "Cannot create table. Record is too large to fit in current database page. "
                            "Please increase page size of database file or decrease record size");
    // Init may run again with another record size, so the old conversion buffer is freed before
    // one of the new size is allocated.
    if (DiskRecordBuffer)
        MemoryManager->FreeAndNillMem(DiskRecordBuffer);
    DiskRecordBuffer = static_cast<Byte *>(MemoryManager->AllocMem(diskRecordSize));
    RecordPageIndex->MaxRecordsPerPage = SlotsPerPage;
    RecordCount = 0;
    TableState = 0;
    ForgetFreeSlotHints();
}

// The hints name pages found through the previous root, so they are dropped together with it.
void TMRVDiskRecordManager::LoadMetadata(TMRVStream *stream) {
    RecordPageIndex->OpenIndex(LoadMetadataRoot(stream));
    ForgetFreeSlotHints();
}

void TMRVDiskRecordManager::SaveMetadata(TMRVStream *stream) const {
    SaveMetadataRoot(RecordPageIndex->GetRootPageNo(), stream);
}

// Reads eight bytes, the table state and then the record count, and moves position past them. With
// position 16, a size of 24 is enough and leaves position at 24, while a size of 23 throws before
// anything is changed.
void TMRVDiskRecordManager::LoadMostUpdated(const Byte *buffer, Integer size, Integer &position) {
    if (position < 0 || position + 8 > size)
        throw EMRVException(20164, "Invalid table header data");
    const Integer state = DiskGetI32(buffer + position);
    // Another state means that the table changed since the hints were noted. The last add page and
    // the all-full note are taken at their word later, so they go. The free-slot pages may stay,
    // because FindHintedPage asks the index about each one before using it.
    if (state != TableState) {
        LastAddPage.PageNo = -1;
        AllFull.PageNo = -1;
    }
    TableState = state;
    RecordCount = DiskGetI32(buffer + position + 4);
    position += 8;
}

// The layout must stay the one LoadMostUpdated reads: the state first, the count four bytes after
// it, both as 32-bit numbers.
void TMRVDiskRecordManager::SaveMostUpdated(Byte *buffer, Integer size, Integer &position) const {
    if (position < 0 || position + 8 > size)
        throw EMRVException(20164, "Invalid table header data");
    DiskSetI32(buffer + position, TableState);
    DiskSetI32(buffer + position + 4, static_cast<Integer>(RecordCount));
    position += 8;
}

// FirstWord is a lower bound: no word before it has a bit set. Insert lowers it when needed, and
// Lowest moves it up past empty words.
void TMRVPageNumberSet::Clear() {
    Words.clear();
    Count = 0;
    FirstWord = 0;
}

void TMRVPageNumberSet::Insert(Integer pageNo) {
    // The set holds hints only: a number beyond any sound file (a damaged index) is left out
    // rather than given bits.
    if (pageNo < 0 || pageNo > MaxPageNo)
        return;
    // One bit stands for one page, 64 to a word: page 130 is bit 2 of word 2.
    const auto word = static_cast<std::size_t>(pageNo) / 64;
    const std::uint64_t bit = std::uint64_t(1) << (pageNo % 64);
    if (word >= Words.size())
        Words.resize(word + 1, 0);
    // A page already in the set must not be counted twice, or Count would no longer equal the
    // number of bits set.
    if (Words[word] & bit)
        return;
    Words[word] |= bit;
    ++Count;
    FirstWord = std::min(FirstWord, word);
}

// FirstWord stays where it is even when its word becomes empty. It is still a valid lower bound,
// and Lowest skips the empty words when it is next asked.
void TMRVPageNumberSet::Erase(Integer pageNo) {
    const auto word = static_cast<std::size_t>(pageNo) / 64;
    // A number past the last word was not inserted, so there is nothing to remove and no reason to
    // grow the words.
    if (pageNo < 0 || word >= Words.size())
        return;
    const std::uint64_t bit = std::uint64_t(1) << (pageNo % 64);
    if (!(Words[word] & bit))
        return;
    Words[word] &= ~bit;
    --Count;
}

// The set must not be empty: the loop has no other end than a word with a bit set. With FirstWord
// at 2 and bits 2 and 5 set there, the answer is 2 * 64 + 2 = 130.
Integer TMRVPageNumberSet::Lowest() {
    while (Words[FirstWord] == 0)
        ++FirstWord;
    return static_cast<Integer>(FirstWord * 64 +
                                static_cast<std::size_t>(std::countr_zero(Words[FirstWord])));
}

void TMRVDiskRecordManager::CreateRecordPageIndex() {
    RecordPageIndex->CreateIndex(SystemSessionID);
}

// Drops all that is remembered about where room is. Clearing the seeded flag makes the next
// FindHintedPage walk the index again. ForgetAddHints drops less: it keeps the free-slot pages.
void TMRVDiskRecordManager::ForgetFreeSlotHints() {
    FreeSlotPages.Clear();
    FreeSlotPagesSeeded = false;
    LastAddPage.PageNo = -1;
    AllFull.PageNo = -1;
}

// The page numbers to remove come from the index, so the record pages go first and the index is
// emptied after them. The other way round, the pages would remain in the file with nothing to name
// them.
void TMRVDiskRecordManager::Empty(Integer sessionID) {
    TMRVKeyPath path;
    if (RecordPageIndex->GetFirstPosition(sessionID, path)) {
        do
            PageManager->RemovePage(sessionID, RecordPageIndex->GetPageNo(sessionID, path));
        while (RecordPageIndex->GetNextPosition(sessionID, path));
    }
    RecordPageIndex->EmptyIndex(sessionID);
    RecordCount = 0;
    // The state starts over, so a refilled table can reach a state number it had before. Hints
    // that are checked against the state alone could then seem to hold, which is why they are
    // dropped here outright.
    TableState = 0;
    ForgetFreeSlotHints();
}

// Empty has to come first, while the index can still name the record pages; DropIndex then ends
// the tree itself.
void TMRVDiskRecordManager::Delete(Integer sessionID) {
    Empty(sessionID);
    RecordPageIndex->DropIndex(sessionID);
}

// Unlike TryGetAnyPage, this lets the page manager's errors through. The page has to be given
// back, which callers do by putting it in a TMRVBorrowedPage.
TMRVPage *TMRVDiskRecordManager::GetRecordPage(Integer sessionID, Integer pageNo, Word pageType) {
    return PageManager->GetPage(sessionID, pageNo, true, pageType);
}

// Turns a page number of 0 or below, or an engine error while fetching, into nullptr, so that a
// caller can treat the page as gone. Other kinds of exception pass through. A page of any type is
// accepted, so the caller has to check type and table itself.
TMRVPage *TMRVDiskRecordManager::TryGetAnyPage(Integer sessionID, Integer pageNo) {
    if (pageNo <= 0)
        return nullptr;
    try {
        return PageManager->GetPage(sessionID, pageNo, true, AnyPageType);
    } catch (const EMRVException &) {
        return nullptr;
    }
}

// ---- adding, changing, deleting ----------------------------------------------------------------

Integer TMRVDiskRecordManager::PageRecordCount(Integer sessionID, Integer pageNo) {
    TMRVKeyPath path;
    // The answer -1 means that the index has no entry for the page, which callers must tell apart
    // from a count of 0.
    if (!RecordPageIndex->GetPosition(sessionID, pageNo, path))
        return -1;
    return RecordPageIndex->GetPageRecordCount(sessionID, path);
}

// Walks the whole index once and keeps the pages whose count is below the slot count: with 50
// slots, a page of 49 records is kept and one of 50 is not.
void TMRVDiskRecordManager::SeedFreeSlotHints(Integer sessionID) {
    FreeSlotPages.Clear();
    TMRVKeyPath path;
    if (RecordPageIndex->GetFirstPosition(sessionID, path)) {
        do {
            if (RecordPageIndex->GetPageRecordCount(sessionID, path) < SlotsPerPage)
                FreeSlotPages.Insert(RecordPageIndex->GetPageNo(sessionID, path));
        } while (RecordPageIndex->GetNextPosition(sessionID, path));
    }
    // Set after the walk, so a walk that ends in an exception is started afresh by the next
    // search.
    FreeSlotPagesSeeded = true;
}

// Takes the lowest hinted page that the index still shows with room. Each candidate that fails is
// erased, so the loop ends. On false, pageNo is left as it was.
bool TMRVDiskRecordManager::FindHintedPage(Integer sessionID, Integer &pageNo) {
    if (!FreeSlotPagesSeeded)
        SeedFreeSlotHints(sessionID);
    while (!FreeSlotPages.Empty()) {
        const Integer candidate = FreeSlotPages.Lowest();
        // Another process may have filled or released the page since: ask the index again.
        const Integer count = PageRecordCount(sessionID, candidate);
        if (count >= 0 && count < SlotsPerPage) {
            pageNo = candidate;
            return true;
        }
        // The page is full by now, or the index does not list it any more (count -1).
        FreeSlotPages.Erase(candidate);
    }
    return false;
}

// While this holds, no record page other than AllFull.PageNo has room. The note counts for the
// session, table state and change count it was made under, and a difference in one of them sends
// the add back to the full search.
bool TMRVDiskRecordManager::AllFullHolds(Integer sessionID) const {
    return AllFull.PageNo >= 0 && AllFull.SessionID == sessionID && AllFull.TableState == TableState &&
           AllFull.ChangeCount == PageManager->GetChangeCount();
}

// Tries the cheapest source first: the page noted as the only one with room, then the index's own
// search, then the hinted pages, and at last a new page. indexEntry comes back filled only when
// the index search offered the page. The caller has to give the page back and count the record in
// the index.
TMRVPage *TMRVDiskRecordManager::FindPageForNewRecord(Integer sessionID, bool &isNew,
                                                      TMRVKeyPath &indexEntry) {
    Integer pageNo = -1;
    isNew = false;
    indexEntry.Clear();
    if (AllFullHolds(sessionID)) {
        // The search would find this page or none.
        const Integer count = PageRecordCount(sessionID, AllFull.PageNo);
        // When this page is full as well, no search could find room, so control falls through to
        // the new page.
        if (count >= 0 && count < SlotsPerPage)
            return GetRecordPage(sessionID, AllFull.PageNo, ptTableRecord);
    } else {
        AllFull.PageNo = -1;
        if (RecordPageIndex->FindPageForNewRecord(sessionID, pageNo, &indexEntry))
            return GetRecordPage(sessionID, pageNo, ptTableRecord);
        // The caller takes a filled entry as the place of the returned page. What a failed search
        // may have left in it must not be paired with a hinted or new page.
        indexEntry.Clear();
        if (FindHintedPage(sessionID, pageNo))
            return GetRecordPage(sessionID, pageNo, ptTableRecord);
    }
    isNew = true;
    TMRVPage *page = PageManager->AddPage(sessionID, ptTableRecord);
    // Validity checks and the index rebuild recognise the table's pages by this number; without it
    // the page would be passed over by both.
    page->SetTableID(TableObjectID);
    return page;
}

// The conversion goes through the one buffer of this manager, which UpdateRecord also uses, so its
// content lasts only until the next add or update.
bool TMRVDiskRecordManager::AddRecord(Integer sessionID, Byte *record, TMRVPageItemID &recordID) {
    FieldManager->MemRecordBufferToDiskRecordBuffer(record, DiskRecordBuffer);
    return AddStoredRecord(sessionID, DiskRecordBuffer, recordID);
}

// Tries the page of the last add first and searches for a page only when that fails. An ordinary
// failure is answered with false and a text in LastErrorMessage; errors that point to a damaged
// file are thrown on to the caller.
bool TMRVDiskRecordManager::AddStoredRecord(Integer sessionID, const Byte *stored, TMRVPageItemID &recordID) {
    LastErrorMessage.clear();
    try {
        // An add of this session's own leaves every other page as full as it was.
        const bool allFull = AllFullHolds(sessionID);
        if (AddToLastPage(sessionID, stored, recordID)) {
            // The add moved TableState on, say from 7 to 8. Unless the note follows, AllFullHolds
            // would refuse it at the next add and a full search would run for nothing.
            if (allFull)
                AllFull.TableState = TableState;
            return true;
        }
        // The search may change the record page index: a run's pages go back before it.
        ReleaseRunPage();
        bool isNew = false;
        TMRVKeyPath indexEntry;
        TMRVBorrowedPage page(PageManager, FindPageForNewRecord(sessionID, isNew, indexEntry));
        TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
        // A page without a free slot throws here, before the record count and table state have
        // moved.
        view.AddRecord(stored, recordID);
        ++RecordCount;
        ++TableState;
        // A new page after a search that found no room, or after none was needed: it is the one page
        // that can have room now.
        if (isNew)
            AllFull = {page->PageNo, sessionID, TableState, PageManager->GetChangeCount()};
        else if (allFull)
            AllFull.TableState = TableState;
        // Only the record page changed since the index offered it: its entry is where it was.
        if (indexEntry.Count > 0)
            RecordPageIndex->AddRecordAt(sessionID, indexEntry);
        else
            RecordPageIndex->AddRecord(sessionID, page->PageNo, 1);
        // With 50 slots, the record that makes the count 50 takes the page out of the hints, while
        // a new page that still has room joins them.
        const auto count = static_cast<Integer>(view.GetRecordCount());
        if (count >= SlotsPerPage)
            FreeSlotPages.Erase(page->PageNo);
        else if (isNew)
            FreeSlotPages.Insert(page->PageNo);
        // Done after the index has counted the record, because the note copies the count from the
        // index entry.
        NoteLastAddPage(sessionID, recordID, count, indexEntry);
        return true;
    } catch (const EMRVException &e) {
        // Damage found in the file, and a file that must be repaired first (the mark another process
        // left), are no refusal of this one record: they are reported as they are.
        if (e.NativeError == MRVErrorLivePageCalledFree || e.NativeError == MRVErrorRepairNeeded) {
            ForgetAddHints();
            throw;
        }
        // Every page the add takes has room by the record page index (a new page is in no entry): a
        // full one means that the index and the pages disagree, and the file asks for the repair.
        if (e.NativeError == RecordPageFullError || e.NativeError == PageIndexEntryFullError) {
            PageManager->MarkForRepair();
            ForgetAddHints();
            throw;
        }
        LastErrorMessage = e.Message();
    } catch (const Exception &e) {
        LastErrorMessage = e.Message();
    } catch (const std::exception &e) {
        LastErrorMessage = e.what();
    }
    // After a failure it is not known how far the add got, so the next one searches from the start
    // instead of relying on the notes.
    ForgetAddHints();
    return false;
}

// The free-slot pages are kept on purpose: they are checked against the index on use, while these
// two notes are acted on without such a search.
void TMRVDiskRecordManager::ForgetAddHints() {
    LastAddPage.PageNo = -1;
    AllFull.PageNo = -1;
}

// Remembers what AddToLastPage needs to put the next record on the same page without a search: the
// page, its index entry and count, and the slot to start from. A record stored in slot 4 makes
// NextSlot 5. A page that is full now is not noted.
void TMRVDiskRecordManager::NoteLastAddPage(Integer sessionID, const TMRVPageItemID &recordID, Integer count,
                                            const TMRVKeyPath &indexEntry) {
    TLastAddPage &last = LastAddPage;
    // The note stays invalid until the index has answered, so an early return or an exception
    // leaves no half-filled note in use.
    last.PageNo = -1;
    if (count >= SlotsPerPage)
        return;
    // An entry that the search supplied saves a look-up; for a hinted or new page the index is
    // asked for its place.
    if (indexEntry.Count > 0)
        last.IndexEntry.Assign(indexEntry);
    else if (!RecordPageIndex->GetPosition(sessionID, recordID.PageNo, last.IndexEntry))
        return;
    last.IndexValue = RecordPageIndex->GetPageRecordCount(sessionID, last.IndexEntry);
    last.PageNo = recordID.PageNo;
    last.SessionID = sessionID;
    last.TableState = TableState;
    last.ChangeCount = PageManager->GetChangeCount();
    last.RecordCount = count;
    last.NextSlot = recordID.ItemNo + 1;
}

// Gives back what an add run holds between records: the record page and the index leaf. RunPage is
// emptied before the page is given back, so it cannot be given back twice, and a call with nothing
// held is allowed.
void TMRVDiskRecordManager::ReleaseRunPage() {
    // The record page goes back even when giving the leaf back fails.
    TMRVBorrowedPage page(PageManager, std::exchange(RunPage, nullptr));
    RecordPageIndex->ReleaseHeldLeaf(RunIndexLeaf);
}

// The flag goes first, so that later adds give their page back at once instead of keeping it.
void TMRVDiskRecordManager::EndAddRun() {
    InAddRun = false;
    try {
        ReleaseRunPage();
    } catch (...) {
        // Giving a page back only files it among the changed pages; the run ends all the same.
    }
}

// Reuses the page held by the run when it is the wanted one and not stale; otherwise the held page
// is given back and the wanted one fetched. Either way RunPage is empty afterwards and the caller
// owns the result, which may be nullptr.
TMRVPage *TMRVDiskRecordManager::TakePageForAdd(Integer sessionID, Integer pageNo) {
    if (TMRVPage *held = std::exchange(RunPage, nullptr)) {
        if (held->PageNo == pageNo && !held->Stale)
            return held;
        PageManager->PutPage(held);
    }
    return TryGetAnyPage(sessionID, pageNo);
}

// Adds to the page of the last add without any search. On false no record was written and the
// counts are unchanged, so the caller can go on with the ordinary search. The note is invalid from
// the start of the attempt and is renewed only after the add succeeded with room left.
bool TMRVDiskRecordManager::AddToLastPage(Integer sessionID, const Byte *stored, TMRVPageItemID &recordID) {
    TLastAddPage &last = LastAddPage;
    // A change by another session, an update or a delete moves one of these values, after which
    // the noted slot and count can no longer be relied on.
    if (last.PageNo < 0 || last.SessionID != sessionID || last.TableState != TableState ||
        last.ChangeCount != PageManager->GetChangeCount())
        return false;
    const Integer pageNo = last.PageNo;
    last.PageNo = -1; // noted again once the record is in
    // An entry that cannot count one more is left to the search and its error.
    if (!RecordPageIndex->CanAddNewItem(last.IndexValue, 1) || last.IndexValue + 1 > 0xFFFF)
        return false;
    // A page that cannot be taken now is left to the search and its errors. The page goes back on
    // every path out, unless the run keeps it.
    struct TTaken {
        TMRVPageManager *Manager;
        // Null when no page could be taken, or once the run has taken it over; the destructor then
        // has nothing to give back.
        TMRVPage *Page;
        ~TTaken() {
            if (Page)
                Manager->PutPage(Page);
        }
    } page{PageManager, TakePageForAdd(sessionID, pageNo)};
    // The page was taken without regard to its type. It may have been released and used for
    // something else since, so type and table are compared before anything is written.
    if (!page.Page || page.Page->GetPageType() != ptTableRecord || page.Page->GetTableID() != TableObjectID)
        return false;
    TMRVSmallRecordPage view(page.Page, SlotsPerPage, DiskRecordSize);
    Integer slot = 0;
    // Looks from the slot after the last one written. A page with no free slot from there on is
    // left to the ordinary search.
    if (!view.FindUnusedRecordSlotFrom(last.NextSlot, slot))
        return false;
    view.AddRecordAt(slot, stored, recordID);
    ++RecordCount;
    ++TableState;
    // The entry counts one more, as AddRecordAt would count it, without reading it again.
    const auto counted = static_cast<Word>(++last.IndexValue);
    // In a run the index leaf stays held in RunIndexLeaf for the next record, until ReleaseRunPage
    // gives it back. The cast to Word above loses nothing, since a count past 0xFFFF was turned
    // away earlier.
    if (InAddRun)
        RecordPageIndex->SetPageValueKeeping(sessionID, last.IndexEntry, counted, RunIndexLeaf);
    else
        RecordPageIndex->SetPageValue(sessionID, last.IndexEntry, counted);
    // With 50 slots, the add that moves the count from 49 to 50 ends here. The page leaves the
    // hints, the note stays invalid so that the next add searches, and the page is given back even
    // in a run.
    if (++last.RecordCount >= SlotsPerPage) {
        FreeSlotPages.Erase(pageNo);
        return true;
    }
    // Makes the note valid again under the new state. Had TableState not been copied, the next add
    // would fail the check at the top.
    last.PageNo = pageNo;
    last.TableState = TableState;
    last.NextSlot = slot + 1;
    // Ownership passes to RunPage, and the emptied pointer keeps TTaken from giving the page back
    // as well.
    if (InAddRun)
        RunPage = std::exchange(page.Page, nullptr);
    return true;
}

// Overwrites the record in its place, so its ID and the index stay as they are. False means that
// the page view refused the ID, and then the table state does not move.
bool TMRVDiskRecordManager::UpdateRecord(Integer sessionID, Byte *record, const TMRVPageItemID &recordID) {
    TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, recordID.PageNo, ptTableRecord));
    FieldManager->MemRecordBufferToDiskRecordBuffer(record, DiskRecordBuffer);
    TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
    if (!view.UpdateRecord(DiskRecordBuffer, recordID))
        return false;
    // The state moves although no record was added, so the add notes made under the earlier state
    // stop counting.
    ++TableState;
    return true;
}

// The record leaves its page first, then an emptied page leaves the table, and last the index
// learns the new count. False means that the page view refused the ID and nothing was counted.
bool TMRVDiskRecordManager::DeleteRecord(Integer sessionID, TMRVPageItemID &recordID) {
    TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, recordID.PageNo, ptTableRecord));
    TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
    if (!view.DeleteRecord(recordID))
        return false;
    --RecordCount;
    ++TableState;
    const Integer left = static_cast<Integer>(view.GetRecordCount());
    const Integer pageNo = page->PageNo;
    // The count and page number were copied beforehand, because the page is given back before it
    // may be removed from the file.
    page.Reset();
    // A page that lost its last record is not kept for later adds: it goes back to the file and
    // must not remain among the hints.
    if (left == 0) {
        PageManager->RemovePage(sessionID, pageNo);
        FreeSlotPages.Erase(pageNo);
    } else {
        FreeSlotPages.Insert(pageNo);
    }
    // The index is given the number of records left, not the difference: a page that went from 12
    // records to 11 is passed as 11.
    RecordPageIndex->DeleteRecord(sessionID, pageNo, left);
    return true;
}

// Orders by page number and then by slot, so slot 9 of page 5 comes before slot 0 of page 7. This
// is the physical order in which the navigation below moves.
Integer TMRVDiskRecordManager::CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) {
    if (id1.PageNo != id2.PageNo)
        return id1.PageNo < id2.PageNo ? -1 : 1;
    if (id1.ItemNo != id2.ItemNo)
        return id1.ItemNo < id2.ItemNo ? -1 : 1;
    return 0;
}

// Answers the middle of the table whatever the record is: 5 for a table of 10 records, 0 for a
// table of one.
Int64 TMRVDiskRecordManager::GetApproximateRecNo(Integer, const TMRVPageItemID &) {
    return RecordCount / 2;
}

// ---- navigation ---------------------------------------------------------------------------------

bool TMRVDiskRecordManager::IsRecordPageValid(TMRVPage *page) const {
    // With header errors suppressed, or in a database older than the minimal version, a page
    // passes unchecked, even one of another type or table. Callers that must be sure of the table
    // have to compare it themselves, as ForEachRecordPage does.
    const TMRVDatabaseFreeSpaceManager *freeSpace = PageManager->GetFreeSpaceManager();
    if ((freeSpace && freeSpace->SuppressDBHeaderErrors) ||
        PageManager->GetDbHeader()->Version < MRVMinimalDatabaseVersion)
        return true;
    return page->GetStateNumber() >= 0 && page->GetStateNumber() <= 2147483645 &&
           page->GetPageType() == ptTableRecord && page->GetTableID() == TableObjectID;
}

// Delivers one record into info. The position and result are set last, so when the record is not
// found and this throws, info still holds the position it had before.
void TMRVDiskRecordManager::CopyOut(TMRVNavigationInfo &info, TMRVPage *page, const TMRVPageItemID &id,
                                    Integer errorCode) {
    // Switched on by ForEachStoredRecord for the length of its scan. StoredCopy must already have
    // DiskRecordSize bytes, as the copy does not resize it.
    if (KeepStoredCopy) {
        const Byte *stored = TMRVSmallRecordPage(page, SlotsPerPage, DiskRecordSize).GetRecordBytes(id);
        if (!stored)
            throw EMRVException(errorCode, "Record not found");
        std::memcpy(StoredCopy.data(), stored, static_cast<std::size_t>(DiskRecordSize));
    }
    // Without a record buffer only the position is delivered. With ConvertedFields set, just those
    // fields are converted.
    if (info.RecordBuffer) {
        // Converted straight from the page: a scan reads every record once, copies cost it most.
        const Byte *stored = TMRVSmallRecordPage(page, SlotsPerPage, DiskRecordSize).GetRecordBytes(id);
        if (!stored)
            throw EMRVException(errorCode, "Record not found");
        if (info.ConvertedFields)
            FieldManager->DiskRecordFieldsToMemRecordBuffer(stored, info.RecordBuffer, *info.ConvertedFields);
        else
            FieldManager->DiskRecordBufferToMemRecordBuffer(stored, info.RecordBuffer);
    }
    info.RecordID = id;
    info.IsBOF = false;
    info.IsEOF = false;
    info.GetRecordResult = grrOK;
}

// Enters a page from outside: at its first record when moving forward, at its last when moving
// back. Failures come as exceptions, so the answer itself is true whenever the call returns.
bool TMRVDiskRecordManager::ReadEdgeOfPage(Integer sessionID, Integer pageNo, bool first,
                                           TMRVNavigationInfo &info, Integer errorCode) {
    TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, pageNo, ptTableRecord));
    TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
    TMRVPageItemID id;
    if (first)
        view.GetFirstRecordID(id);
    else
        view.GetLastRecordID(id);
    CopyOut(info, page.Get(), id, errorCode);
    return true;
}

void TMRVDiskRecordManager::FirstRecordRule(Integer sessionID, TMRVNavigationInfo &info) {
    EdgeRecordRule(sessionID, info, true);
}

void TMRVDiskRecordManager::LastRecordRule(Integer sessionID, TMRVNavigationInfo &info) {
    EdgeRecordRule(sessionID, info, false);
}

void TMRVDiskRecordManager::EdgeRecordRule(Integer sessionID, TMRVNavigationInfo &info, bool first) {
    // At an edge no record is current yet, so asking for the current one is an error.
    if (info.GetRecordMode == grmCurrent) {
        info.GetRecordResult = grrError;
        return;
    }
    // Moving away from the edge leaves the table: before the first or after the last record.
    if (info.GetRecordMode == (first ? grmPrior : grmNext)) {
        info.GetRecordResult = first ? grrBOF : grrEOF;
        return;
    }
    Integer pageNo = -1;
    // This result stands when the index has no page to offer or the page turns out not to be a
    // valid record page.
    info.GetRecordResult = grrError;
    const bool hasPage = first ? RecordPageIndex->GetFirstRecordPage(sessionID, pageNo)
                               : RecordPageIndex->GetLastRecordPage(sessionID, pageNo);
    if (!hasPage)
        return;
    // Fetched as any type, so a page of the wrong type reaches the check below and ends in
    // grrError instead of an exception.
    TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, pageNo, AnyPageType));
    if (!IsRecordPageValid(page.Get()))
        return;
    TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
    TMRVPageItemID id;
    if (first)
        view.GetFirstRecordID(id);
    else
        view.GetLastRecordID(id);
    CopyOut(info, page.Get(), id, first ? 20146 : 20148);
}

// Starts from the beginning of the index because pageNo itself may have no entry to start from.
// With pages 3 and 12 listed and page 8 gone, the answer for 8 is 12. The cost grows with the
// number of pages passed.
bool TMRVDiskRecordManager::FindRecordPageAfter(Integer sessionID, Integer pageNo, Integer &found) {
    TMRVKeyPath path;
    if (!RecordPageIndex->GetFirstPosition(sessionID, path))
        return false;
    do {
        const Integer candidate = RecordPageIndex->GetPageNo(sessionID, path);
        if (candidate > pageNo) {
            found = candidate;
            return true;
        }
    } while (RecordPageIndex->GetNextPosition(sessionID, path));
    return false;
}

// The mirror of FindRecordPageAfter, walking down from the last entry: with pages 3 and 12 listed,
// the answer for 8 is 3.
bool TMRVDiskRecordManager::FindRecordPageBefore(Integer sessionID, Integer pageNo, Integer &found) {
    TMRVKeyPath path;
    if (!RecordPageIndex->GetLastPosition(sessionID, path))
        return false;
    do {
        const Integer candidate = RecordPageIndex->GetPageNo(sessionID, path);
        if (candidate < pageNo) {
            found = candidate;
            return true;
        }
    } while (RecordPageIndex->GetPriorPosition(sessionID, path));
    return false;
}

// Page numbers must strictly rise on a walk forward and fall on a walk back. Forward from page 8,
// page 12 passes, while 8 or 3 marks the file for repair and throws. Without this a damaged index
// could lead a scan round in circles for ever.
void TMRVDiskRecordManager::CheckWalkStep(Integer fromPageNo, Integer toPageNo, bool forward) {
    if (forward ? toPageNo > fromPageNo : toPageNo < fromPageNo)
        return;
    PageManager->MarkForRepair();
    throw EMRVException(MRVErrorRecordWalkLoops,
                        "Table '%s' is damaged: its record walk leads from page %d back to page %d. The "
                        "database must be repaired",
                        TableName ? *TableName : AnsiString(), fromPageNo, toPageNo);
}

// Looks for the next record on the same page first, then on the next page the index gives. When
// the current page is no longer listed or no longer valid, the page with the next higher number
// takes its place.
void TMRVDiskRecordManager::NextRecordRule(Integer sessionID, TMRVNavigationInfo &info) {
    const Integer currentPageNo = info.RecordID.PageNo;
    // Holds for each plain return below that finds no further page; CopyOut replaces it once a
    // record is delivered.
    info.GetRecordResult = grrEOF;
    TMRVBorrowedPage page(PageManager, TryGetAnyPage(sessionID, currentPageNo));
    Integer nextPageNo = -1;
    if (page.Get() && IsRecordPageValid(page.Get())) {
        TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
        // The search moves a copy, so info keeps its old position when this page has no further
        // record.
        TMRVPageItemID id = info.RecordID;
        if (view.GetNextRecordID(id)) {
            CopyOut(info, page.Get(), id, 20145);
            return;
        }
        page.Reset();
        // The page may still read as valid while the index no longer lists it. The index cannot
        // step on from a missing entry, so the next page is then found by number.
        if (PageRecordCount(sessionID, currentPageNo) >= 0) {
            if (!RecordPageIndex->GetNextRecordPage(sessionID, currentPageNo, nextPageNo))
                return;
            CheckWalkStep(currentPageNo, nextPageNo, true);
        } else if (!FindRecordPageAfter(sessionID, currentPageNo, nextPageNo)) {
            return;
        }
    } else {
        // The page went away (another session or process removed its last record): go on with the
        // first record page after it instead of ending the scan.
        page.Reset();
        if (!FindRecordPageAfter(sessionID, currentPageNo, nextPageNo))
            return;
    }
    ReadEdgeOfPage(sessionID, nextPageNo, true, info, 20146);
}

// Mirrors NextRecordRule: the prior record on the page, then the last record of the page before
// it, with grrBOF when there is none.
void TMRVDiskRecordManager::PriorRecordRule(Integer sessionID, TMRVNavigationInfo &info) {
    const Integer currentPageNo = info.RecordID.PageNo;
    info.GetRecordResult = grrError;
    TMRVBorrowedPage page(PageManager, TryGetAnyPage(sessionID, currentPageNo));
    Integer priorPageNo = -1;
    if (page.Get() && IsRecordPageValid(page.Get())) {
        info.GetRecordResult = grrBOF;
        TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
        TMRVPageItemID id = info.RecordID;
        if (view.GetPriorRecordID(id)) {
            CopyOut(info, page.Get(), id, 20147);
            return;
        }
        page.Reset();
        // As in NextRecordRule, a page without an index entry is passed by number instead of by a
        // step in the index.
        if (PageRecordCount(sessionID, currentPageNo) >= 0) {
            if (!RecordPageIndex->GetPriorRecordPage(sessionID, currentPageNo, priorPageNo))
                return;
            CheckWalkStep(currentPageNo, priorPageNo, false);
        } else if (!FindRecordPageBefore(sessionID, currentPageNo, priorPageNo)) {
            return;
        }
    } else {
        // The page went away: go on with the last record page before it.
        page.Reset();
        info.GetRecordResult = grrBOF;
        if (!FindRecordPageBefore(sessionID, currentPageNo, priorPageNo))
            return;
    }
    ReadEdgeOfPage(sessionID, priorPageNo, false, info, 20148);
}

void TMRVDiskRecordManager::CurrentRecordRule(Integer sessionID, TMRVNavigationInfo &info) {
    // A record read by its place (a key look-up's) waits on memory for the page and then for the
    // record's bytes: asked for together, the two waits overlap.
    const Integer slot = info.RecordID.ItemNo;
    // A slot number past the end of the page has no bytes to prefetch; such a record is judged
    // after the page has been fetched.
    if (slot < SlotsPerPage)
        PageManager->PrefetchPageData(info.RecordID.PageNo,
                                      TMRVSmallRecordPage::SlotOffset(SlotsPerPage, DiskRecordSize, slot),
                                      DiskRecordSize);
    TMRVBorrowedPage page(PageManager, TryGetAnyPage(sessionID, info.RecordID.PageNo));
    CopyOutStored(info, page.Get());
}

// A page that is gone or invalid, or a slot that holds no record any more, gives grrError without
// an exception. RecordID is left as it was.
void TMRVDiskRecordManager::CopyOutStored(TMRVNavigationInfo &info, TMRVPage *page) {
    info.GetRecordResult = grrError;
    if (!page || !IsRecordPageValid(page))
        return;
    if (!TMRVSmallRecordPage(page, SlotsPerPage, DiskRecordSize).IsSlotUsed(info.RecordID.ItemNo))
        return;
    CopyOut(info, page, info.RecordID, 20145);
}

// Calls visit once for each ID, in the order given, with the outcome in info, until visit answers
// false. Info is overwritten for each record. The page is reused only between neighbours, so IDs
// grouped by page save the most fetches.
void TMRVDiskRecordManager::ReadRecords(Integer sessionID, const TMRVPageItemID *recordIDs, std::size_t count,
                                        TMRVNavigationInfo &info, const std::function<bool()> &visit) {
    TMRVBorrowedPage page(PageManager, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const TMRVPageItemID &id = recordIDs[i];
        info.GetRecordMode = grmCurrent;
        info.RecordID = id;
        info.IsBOF = false;
        info.IsEOF = false;
        // As GetRecordBuffer and CurrentRecordRule answer, the page fetched once for the records of
        // the run that it holds (a page that could not be fetched is asked for again).
        if (RecordCount == 0) {
            info.GetRecordResult = grrEOF;
        } else {
            // For the first ID no page is held yet, so the test stops at its first half and
            // recordIDs[i - 1] is not read with i at 0.
            if (!page.Get() || id.PageNo != recordIDs[i - 1].PageNo) {
                // The old page goes back before the next is fetched, so that no two pages are
                // borrowed at once.
                page.Reset();
                page.Reset(TryGetAnyPage(sessionID, id.PageNo));
            }
            CopyOutStored(info, page.Get());
        }
        if (!visit())
            return;
    }
}

// Announces the pages of coming reads, leaving out those already among the shared pages. Only
// neighbouring repeats are dropped: with none of them shared, the pages 5, 5, 9, 5 are announced
// as 5, 9, 5.
void TMRVDiskRecordManager::HintRecordReads(const std::vector<TMRVPageItemID> &recordIDs) {
    std::vector<Integer> pageNos;
    pageNos.reserve(recordIDs.size());
    Integer last = -1;
    for (const TMRVPageItemID &id : recordIDs) {
        if (id.PageNo <= 0 || id.PageNo == last)
            continue;
        last = id.PageNo;
        if (!PageManager->SharedPages.Find(id.PageNo))
            pageNos.push_back(id.PageNo);
    }
    PageManager->HintPageReads(std::move(pageNos));
}

void TMRVDiskRecordManager::EndRecordReadsHint() {
    PageManager->EndPageReadsHint();
}

// An empty table answers grrEOF in every mode. The edge flags come before the mode: at BOF a step
// to the prior record reaches FirstRecordRule, which answers grrBOF.
void TMRVDiskRecordManager::GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info) {
    if (RecordCount == 0) {
        info.GetRecordResult = grrEOF;
        return;
    }
    if (info.IsBOF)
        FirstRecordRule(sessionID, info);
    else if (info.IsEOF)
        LastRecordRule(sessionID, info);
    else if (info.GetRecordMode == grmNext)
        NextRecordRule(sessionID, info);
    else if (info.GetRecordMode == grmPrior)
        PriorRecordRule(sessionID, info);
    else
        CurrentRecordRule(sessionID, info);
}

namespace {

// A run of pages announced to the page manager for reading ahead, withdrawn on every path out.
class TReadAheadScope {
public:
    // A range that is negative or runs backwards announces nothing. The pointer is then cleared so
    // that the destructor does not end a read-ahead that was not begun.
    TReadAheadScope(TMRVDiskPageManager *pages, Integer firstPageNo, Integer lastPageNo) : FPages(pages) {
        if (firstPageNo >= 0 && lastPageNo >= firstPageNo)
            FPages->BeginReadAhead(firstPageNo, lastPageNo);
        else
            FPages = nullptr;
    }
    ~TReadAheadScope() {
        if (FPages)
            FPages->EndReadAhead();
    }
    // A copy would end the same read-ahead a second time.
    TReadAheadScope(const TReadAheadScope &) = delete;
    TReadAheadScope &operator=(const TReadAheadScope &) = delete;

private:
    TMRVDiskPageManager *FPages;
};

} // namespace

// Walks the index and the record pages side by side, holding each page while its records are
// delivered instead of looking it up for each record. The scan stops when accept answers true.
// What this walk cannot handle is passed to the base class's scan, which goes on from the position
// in info.
void TMRVDiskRecordManager::ScanRecords(Integer sessionID, TMRVNavigationInfo &info,
                                        const std::function<bool()> &accept) {
    const bool forward = info.GetRecordMode == grmNext;
    // An edge is a starting point only in the direction that leads into the table: forward from
    // BOF or backward from EOF. Forward from EOF is neither this nor fromRecord, so it goes to the
    // base scan.
    const bool fromEdge = forward ? info.IsBOF : info.IsEOF;
    const bool fromRecord = !info.IsBOF && !info.IsEOF;
    TMRVKeyPath path;
    const bool positioned =
        RecordCount > 0 && info.GetRecordMode != grmCurrent &&
        (fromEdge ? (forward ? RecordPageIndex->GetFirstPosition(sessionID, path)
                             : RecordPageIndex->GetLastPosition(sessionID, path))
                  : fromRecord && RecordPageIndex->GetPosition(sessionID, info.RecordID.PageNo, path));
    if (!positioned) {
        TMRVBaseRecordManager::ScanRecords(sessionID, info, accept);
        return;
    }
    // Going up, the pages from here to the table's last record page are read ahead.
    Integer lastPageNo = -1;
    if (forward)
        RecordPageIndex->GetLastRecordPage(sessionID, lastPageNo);
    TReadAheadScope readAhead(PageManager, forward ? RecordPageIndex->GetPageNo(sessionID, path) : -1,
                              lastPageNo);
    for (bool firstPage = true;; firstPage = false) {
        TMRVBorrowedPage page(PageManager,
                              TryGetAnyPage(sessionID, RecordPageIndex->GetPageNo(sessionID, path)));
        if (!page.Get() || !IsRecordPageValid(page.Get()))
            break;
        TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
        TMRVPageItemID id;
        bool more;
        // The record at the starting position was delivered before, so the scan begins with its
        // neighbour. If it has none on this page, the loop body is skipped and the walk moves to
        // the next page.
        if (firstPage && fromRecord) {
            id = info.RecordID;
            more = forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id);
        } else {
            if (view.GetRecordCount() == 0)
                break;
            if (forward)
                view.GetFirstRecordID(id);
            else
                view.GetLastRecordID(id);
            more = true;
        }
        // CopyOut stores each record's ID in info, so a later fallback to the base scan resumes
        // right after the last record delivered.
        for (; more; more = forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id)) {
            CopyOut(info, page.Get(), id, forward ? 20145 : 20147);
            if (accept())
                return;
        }
        page.Reset();
        // Read before the path moves on, since CheckWalkStep needs both the page left and the page
        // reached.
        const Integer leftPageNo = RecordPageIndex->GetPageNo(sessionID, path);
        if (!(forward ? RecordPageIndex->GetNextPosition(sessionID, path)
                      : RecordPageIndex->GetPriorPosition(sessionID, path))) {
            info.GetRecordResult = forward ? grrEOF : grrBOF;
            return;
        }
        CheckWalkStep(leftPageNo, RecordPageIndex->GetPageNo(sessionID, path), forward);
    }
    // The rules go on from the last record read (or the start) and meet the same page.
    TMRVBaseRecordManager::ScanRecords(sessionID, info, accept);
}

// Hands each record to visit in its stored form, without conversion for the visitor. The bytes lie
// in StoredCopy and last until the next record is read, so visit has to copy what it wants to
// keep.
void TMRVDiskRecordManager::ForEachStoredRecord(Integer sessionID,
                                                const std::function<bool(const Byte *stored)> &visit) {
    TMRVNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.IsBOF = true;
    StoredCopy.assign(static_cast<std::size_t>(DiskRecordSize), 0);
    // The flag is cleared on an exception too; left on, later reads would go on copying stored
    // bytes for nobody.
    struct TKeepCopy {
        bool &Flag;
        explicit TKeepCopy(bool &flag) : Flag(flag) { Flag = true; }
        ~TKeepCopy() { Flag = false; }
    } keep(KeepStoredCopy);
    // The meanings are opposite: visit answers false to stop, while ScanRecords stops on true.
    ScanRecords(sessionID, info, [&] { return !visit(StoredCopy.data()); });
    // A scan that broke off with an error must not pass for one that reached the end of the table.
    if (info.GetRecordResult == grrError)
        throw EMRVException(10026, "Cannot retrieve record");
}

// ---- record numbers ----------------------------------------------------------------------------

void TMRVDiskRecordManager::SetRecNo(Integer sessionID, TMRVPageItemID &recordID, Int64 recNo) {
    Integer pageNo = -1, indexOnPage = 0;
    // Record numbers start at 1 and positions in the index at 0. With 50 records on the first page
    // and 30 on the second, record number 53 is position 52, which is index 2 on the second page.
    RecordPageIndex->GetRecordByRecNo(sessionID, recNo - 1, pageNo, indexOnPage);
    TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, pageNo, ptTableRecord));
    TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
    view.GetRecordID(indexOnPage, recordID);
}

// The reverse of SetRecNo: the record's position on its page, added by the index to the records of
// the pages before it, and then one more because record numbers start at 1.
void TMRVDiskRecordManager::GetRecNo(Integer sessionID, const TMRVPageItemID &recordID, Int64 &recNo) {
    Integer position = 0;
    {
        TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, recordID.PageNo, ptTableRecord));
        TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
        view.GetRecNoOnPage(recordID, position);
    }
    Int64 n = 0;
    RecordPageIndex->GetRecNoByRecord(sessionID, recordID.PageNo, position, n);
    recNo = n + 1;
}

// The answer is -1 for a table without record pages.
Integer TMRVDiskRecordManager::GetLastRecordPageNo(Integer sessionID) {
    Integer pageNo = -1;
    return RecordPageIndex->GetLastRecordPage(sessionID, pageNo) ? pageNo : -1;
}

// ---- repair -------------------------------------------------------------------------------------

std::vector<TMRVDiskRecordManager::TPageLeftOut> TMRVDiskRecordManager::ListedRecordPages(Integer sessionID) {
    std::vector<TPageLeftOut> listed;
    // For each listed page, the number of records on the pages before it according to the index.
    // The page's own rows follow later as the difference to the next entry.
    std::vector<Int64> before;
    try {
        Integer pageNo = -1;
        if (RecordPageIndex->GetRootPageNo() < 0 || !RecordPageIndex->GetFirstRecordPage(sessionID, pageNo))
            return {};
        const Integer pageCount = PageManager->GetWalkPageCount();
        for (;;) {
            Int64 n = 0;
            RecordPageIndex->GetRecNoByRecord(sessionID, pageNo, 0, n);
            // The rows stay at -1, meaning unknown, until the loop after the walk works them out.
            listed.push_back({pageNo, -1});
            before.push_back(n);
            Integer next = -1;
            // A walk that does not go forward is a damaged index: what it said so far stands.
            if (!RecordPageIndex->GetNextRecordPage(sessionID, pageNo, next) || next <= pageNo ||
                next >= pageCount)
                break;
            pageNo = next;
        }
    } catch (const EMRVException &) {
        if (listed.empty())
            return {};
        // Reading failed after this page was noted, so it is dropped and the pages before it are
        // kept.
        listed.pop_back();
        before.resize(listed.size());
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // With 0, 50 and 80 records before three pages and a record count of 110, the pages get
        // 50, 30 and 30 rows. The last one relies on RecordCount, so this has to run before the
        // rebuild sets it to 0.
        const Int64 rows = (i + 1 < listed.size() ? before[i + 1] : Int64(RecordCount)) - before[i];
        // A difference that cannot be the content of one page comes from a damaged index or a walk
        // cut short, and is noted as unknown.
        listed[i].Rows = rows >= 0 && rows <= SlotsPerPage ? static_cast<Integer>(rows) : -1;
    }
    return listed;
}

// Builds a new index from the record pages found in the file and counts the records anew, without
// relying on the old index. The old one is used only to learn which pages it listed and to give
// its own pages back.
void TMRVDiskRecordManager::RebuildRecordPageIndex(Integer sessionID) {
    // What the old index lists, so that a page it held that no longer reads as one of the table's is
    // named with its rows.
    const std::vector<TPageLeftOut> listed = ListedRecordPages(sessionID);
    // The old tree's pages go back to the file when the tree can still be walked.
    auto fresh = std::make_unique<TMRVBTreeRecordPageIndex>(PageManager);
    // Init set this on the old index object; the new one needs the same limit before pages are
    // added to it.
    fresh->MaxRecordsPerPage = SlotsPerPage;
    if (RecordPageIndex->GetRootPageNo() >= 0) {
        try {
            RecordPageIndex->DropIndex(sessionID);
        } catch (const EMRVException &) {
            // A damaged tree: its pages stay where they are.
        }
    }
    RecordPageIndex = std::move(fresh);
    RecordPageIndex->CreateIndex(sessionID);
    RecordCount = 0;
    ForgetFreeSlotHints();
    PagesLeftOut.clear();
    PagesNoLongerRead.clear();
    // ForEachRecordPage visits pages by rising number, so this list is sorted as it grows, which
    // the binary search below depends on.
    std::vector<Integer> found;
    ForEachRecordPage(
        sessionID,
        [&](Integer pageNo, Integer count) {
            RecordPageIndex->AddRecord(sessionID, pageNo, count);
            RecordCount += count;
            found.push_back(pageNo);
        },
        &PagesLeftOut);
    for (const TPageLeftOut &page : listed) {
        const auto named = [&](const TPageLeftOut &left) { return left.PageNo == page.PageNo; };
        // Reports a page the old index listed that was neither found now nor already named in
        // PagesLeftOut. A page with 0 rows lost nothing and is passed over, while one with unknown
        // rows (-1) is reported.
        if (page.Rows != 0 && !std::binary_search(found.begin(), found.end(), page.PageNo) &&
            std::none_of(PagesLeftOut.begin(), PagesLeftOut.end(), named))
            PagesNoLongerRead.push_back(page);
    }
}

// Counts from the pages themselves, so the result depends neither on the index nor on RecordCount.
Int64 TMRVDiskRecordManager::CountRecordsOnPages(Integer sessionID) {
    Int64 total = 0;
    ForEachRecordPage(sessionID, [&](Integer, Integer count) { total += count; });
    return total;
}

// Examines the pages of the file one after another from page 1, without using the record page
// index, which makes it fit for rebuilding that index. A page that raises an engine error does not
// end the walk.
void TMRVDiskRecordManager::ForEachRecordPage(
    Integer sessionID, const std::function<void(Integer pageNo, Integer count)> &visit,
    std::vector<TPageLeftOut> *leftOut) {
    TMRVDatabaseFreeSpaceManager *freeSpace = PageManager->GetFreeSpaceManager();
    const Integer pageCount = PageManager->GetWalkPageCount();
    for (Integer p = 1; p < pageCount; ++p) {
        try {
            // Allocation pages and pages marked unused are skipped before they are read. Without a
            // free space manager each page is examined.
            if (freeSpace && (freeSpace->IsPagePfsOrEam(p) || !freeSpace->GetPageUsageFromPFS(p)))
                continue;
            TMRVBorrowedPage page(PageManager, GetRecordPage(sessionID, p, ptTableRecord));
            // The table is compared separately because IsRecordPageValid accepts a page of any
            // table while header errors are suppressed.
            if (page->GetTableID() != TableObjectID || !IsRecordPageValid(page.Get()))
                continue;
            TMRVSmallRecordPage view(page.Get(), SlotsPerPage, DiskRecordSize);
            const Integer count = static_cast<Integer>(view.GetRecordCount());
            // The page is given back before visit runs, because visit may work with other pages,
            // as the rebuild does when it adds index entries.
            page.Reset();
            // A page without records is not reported, so a rebuild makes no index entry for it.
            if (count > 0)
                visit(p, count);
        } catch (const EMRVException &e) {
            // A page that cannot be examined is skipped; one of the table's that does not decrypt (a
            // kill left it written part-way) is told with the rows it held.
            if (leftOut && e.NativeError == 30446) {
                // The last argument is the number of bytes that hold one bit per slot, rounded up:
                // 50 slots need 7 bytes and 48 need 6. A negative answer means that the page
                // cannot be told as one of this table's, so it is not listed.
                const Integer rows = PageManager->RowsOnUncheckedRecordPage(p, TableObjectID, (SlotsPerPage + 7) / 8);
                if (rows >= 0)
                    leftOut->push_back({p, rows});
            }
        }
    }
}

// The index is held against the count kept in memory; the pages themselves are not counted here,
// which is what CountRecordsOnPages does.
void TMRVDiskRecordManager::ValidateRecordPageIndex(Integer sessionID) {
    RecordPageIndex->Validate(sessionID, RecordCount);
}
