// B-tree pages and their controllers: header access, entry moves, position search, insert and delete
// descents, searches by condition and the first and last entries of a subtree.
#include "Mrvbtree_pages.h"

#include <algorithm>
#include <cstring>

#include "Mrvdiskbytes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

using namespace TMRVBTreePageHeader;

// Index pages store fixed-size entries in key order, each a key prefix followed by a reference,
// which on a node is the page number of a child. A page object passes each tree operation to its
// leaf or node controller, chosen by the leaf flag. Node controllers pick a child by binary
// search, add their own step to the path, borrow the child and hand the call down, so the path
// grows from the root to the leaf. Inserts and deletes change the leaf first, then give the path
// of the nodes above to Split or TryMerge. A borrowed page goes back to the page manager when its
// page object is destroyed.
void RaiseDamagedIndexPage(Integer pageNo) {
    throw EMRVException(MRVErrorDamagedIndexPage, "Index integrity error. Damaged index page. PageNo=%d",
                        pageNo);
}

namespace {
// Bounds the recursions that carry a depth instead of a path, so a looped tree ends in an error
// rather than in endless descent.
[[noreturn]] void RaiseTooDeep() {
    throw EMRVException(MRVErrorIndexTreeTooDeep,
                        "Index error: the tree is deeper than %d levels. Possible index corruption",
                        MRVMaxKeyPathDepth);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TMRVBTreePage

TMRVBTreePage::TMRVBTreePage(TMRVPage *page, TMRVBTreeKeyRef *keyRef, TMRVPageManager *pageManager,
                             bool borrowed)
    : TMRVPageController(page), KeyRef(keyRef), IndexPageManager(pageManager), LeafController(this),
      NodeController(this), Borrowed(borrowed) {}

// Pairs one PutPage with the borrow this object took over. An object built with borrowed false
// leaves the page to its owner.
TMRVBTreePage::~TMRVBTreePage() {
    if (!Borrowed || !Page)
        return;
    try {
        IndexPageManager->PutPage(Page);
    } catch (...) {
        // Giving a page back only fails on a broken cache; a destructor must not throw.
    }
}

bool TMRVBTreePage::GetIsRoot() const {
    return GetPageData()[IsRootOffset] != 0;
}
void TMRVBTreePage::SetIsRoot(bool value) {
    GetPageData()[IsRootOffset] = value ? 1 : 0;
}
void TMRVBTreePage::SetIsLeaf(bool value) {
    GetPageData()[IsLeafOffset] = value ? 1 : 0;
}
Integer TMRVBTreePage::GetLeftPageNo() const {
    return DiskGetI32(GetPageData() + LeftPageNoOffset);
}
void TMRVBTreePage::SetLeftPageNo(Integer pageNo) {
    DiskSetI32(GetPageData() + LeftPageNoOffset, pageNo);
}
Integer TMRVBTreePage::GetRightPageNo() const {
    return DiskGetI32(GetPageData() + RightPageNoOffset);
}
void TMRVBTreePage::SetRightPageNo(Integer pageNo) {
    DiskSetI32(GetPageData() + RightPageNoOffset, pageNo);
}
bool TMRVBTreePage::GetHasKeys() const {
    return GetPageData()[HasKeysOffset] != 0;
}
void TMRVBTreePage::SetHasKeys(bool value) {
    GetPageData()[HasKeysOffset] = value ? 1 : 0;
}
void TMRVBTreePage::SetHasSuffixes(bool value) {
    GetPageData()[HasSuffixesOffset] = value ? 1 : 0;
}
void TMRVBTreePage::SetKeyPrefixSize(Word size) {
    DiskSetU16(GetPageData() + KeyPrefixSizeOffset, size);
}
void TMRVBTreePage::SetEntryCount(Word count) {
    DiskSetU16(GetPageData() + EntryCountOffset, count);
}
void TMRVBTreePage::SetPagePrefixSize(Word size) {
    DiskSetU16(GetPageData() + PagePrefixSizeOffset, size);
}

// Overwrites the key bytes in place, leaving the reference and the entry count alone. The new key
// must still sort between its neighbours, because searches rely on the order. memmove allows the
// key to come from this same page.
void TMRVBTreePage::UpdateKey(Integer i, const Byte *key) {
    std::memmove(GetPKey(i), key, GetKeyPrefixSize());
}
void TMRVBTreePage::UpdateReference(Integer i, const Byte *reference) {
    std::memmove(GetPReference(i), reference, static_cast<std::size_t>(GetReferenceSize()));
}

// Zeroing the header clears the flags, the entry count and the prefix sizes. The sibling links
// need -1 for "none", because 0 passes as a page number. The key prefix size stays 0 here, which
// ValidateHeader refuses, so it has to be set before the page is fetched again.
void TMRVBTreePage::Init() {
    Byte *d = GetPageData();
    std::memset(d, 0, Size);
    SetLeftPageNo(-1);
    SetRightPageNo(-1);
}

// A new tree is a single page that is root and leaf at once. It may be empty, since ValidateHeader
// demands entries of nodes only.
void TMRVBTreePage::InitAsRoot() {
    Init();
    SetIsRoot(true);
    SetIsLeaf(true);
    SetHasKeys(true);
    SetKeyPrefixSize(static_cast<Word>(KeyRef->ShortKeySize));
}

Integer TMRVBTreePage::Capacity() const {
    return GetPageDataSize();
}

// The header goes first, because it fixes the size and the place of the entries copied next. It
// brings along the source's root and leaf flags and its sibling links, which the caller has to
// adjust where the copy differs. The source's entry count is then replaced by count.
void TMRVBTreePage::CopyFrom(const TMRVBTreePage &source, Integer first, Integer count) {
    std::memcpy(GetPageData(), source.GetPageData(), static_cast<std::size_t>(source.GetEntriesOffset()));
    std::memcpy(GetPKey(0), source.GetPKey(first), static_cast<std::size_t>(count * source.GetEntrySize()));
    SetEntryCount(static_cast<Word>(count));
}

// The source entries must sort after those already here, have the same entry size and fit the
// page. Only the entry count changes in the header.
void TMRVBTreePage::AppendFrom(const TMRVBTreePage &source, Integer first, Integer count) {
    const Integer n = GetEntryCount();
    std::memcpy(GetPKey(n), source.GetPKey(first), static_cast<std::size_t>(count * source.GetEntrySize()));
    SetEntryCount(static_cast<Word>(n + count));
}

// Puts the source entries in front of the present ones, so they must sort before them. The old
// entries move up first; with 5 here and 2 coming, entries 0 to 4 become 2 to 6, an overlapping
// move that needs memmove.
void TMRVBTreePage::InsertFrom(const TMRVBTreePage &source, Integer first, Integer count) {
    const Integer n = GetEntryCount();
    const Integer e = GetEntrySize();
    std::memmove(GetPKey(count), GetPKey(0), static_cast<std::size_t>(n * e));
    std::memcpy(GetPKey(0), source.GetPKey(first), static_cast<std::size_t>(count * e));
    SetEntryCount(static_cast<Word>(n + count));
}

bool TMRVBTreePage::CanAddEntry() const {
    return CanHoldEntries(GetEntryCount() + 1);
}

// Header, page prefix and entries together may fill the page to the last byte. Say the capacity is
// 100, the header 40 and an entry 12: 5 entries take exactly 100 and fit, 6 do not.
bool TMRVBTreePage::CanHoldEntries(Integer count) const {
    return count * GetEntrySize() + GetPagePrefixSize() + Size <= Capacity();
}

// Becomes true after InsertEntry has put one entry too many into an enlarged buffer. Such a page
// has to be split.
bool TMRVBTreePage::IsOverflow() const {
    return GetEntryCount() * GetEntrySize() + GetPagePrefixSize() + Size > Capacity();
}

// Underflow means that the entries fill less than half of the space left for them. With 100 bytes
// of space and entries of 12, 4 entries (48) underflow and 5 (60) do not.
bool TMRVBTreePage::CanUnderflow() const {
    return GetEntryCount() * GetEntrySize() < (Capacity() - GetPagePrefixSize() - Size) / 2;
}

// Applies the threshold of CanUnderflow to the page as it would be after one removal. With 100
// bytes of space and entries of 12, 6 entries can lose one (60 remain), 5 cannot (48 remain). An
// empty page answers false.
bool TMRVBTreePage::CanLoseEntryWithoutUnderflow() const {
    return GetEntryCount() > 0 &&
           (GetEntryCount() - 1) * GetEntrySize() >= (Capacity() - GetPagePrefixSize() - Size) / 2;
}

// entriesLost counts entries of this page that will not move into the sibling. The comparison is
// strict, so a merge that would fill the sibling exactly is refused.
bool TMRVBTreePage::CanMergeWithPage(const TMRVBTreePage &sibling, Integer entriesLost) const {
    const Integer count = GetEntryCount() - entriesLost;
    // A page without entries always goes: an empty page left behind would be a dead end in descents.
    if (count <= 0)
        return true;
    return (count + sibling.GetEntryCount()) * GetEntrySize() + GetEntriesOffset() <
           sibling.GetPageDataSize();
}

// A full page still takes the entry, in an enlarged buffer, so that a split can later share out
// all entries, the new one included. The caller therefore has to ask IsOverflow afterwards.
// Position n appends. Marking the page dirty is also left to the caller.
void TMRVBTreePage::InsertEntry(const Byte *key, const Byte *reference, Integer position) {
    if (!CanAddEntry())
        EnlargePageBuffer(GetPageSize() + GetEntrySize());
    const Integer n = GetEntryCount();
    const Integer e = GetEntrySize();
    if (position < 0 || position > n)
        RaiseDamagedIndexPage(GetPageNo());
    std::memmove(GetPKey(position + 1), GetPKey(position), static_cast<std::size_t>((n - position) * e));
    // Without a key the entry keeps an all-zero key part rather than bytes of the entry that stood
    // here before.
    std::memset(GetPKey(position), 0, GetKeyPrefixSize());
    if (key)
        std::memcpy(GetPKey(position), key, GetKeyPrefixSize());
    std::memcpy(GetPKey(position) + GetKeyPrefixSize(), reference,
                static_cast<std::size_t>(GetReferenceSize()));
    SetEntryCount(static_cast<Word>(n + 1));
}

// added holds whole entries packed in key order, and places[k] is where entry k goes, counted in
// the page before any insertion. With A B C D and places 1 and 3, D moves from 3 to 5 and the
// second new entry lands at 4; then B and C move to 2 and 3 and the first lands at 1, giving A x B
// C y D. Unlike InsertEntry, this refuses a page without room, before moving anything.
void TMRVBTreePage::InsertEntries(const Byte *added, const std::vector<Integer> &places) {
    const Integer n = GetEntryCount();
    const Integer e = GetEntrySize();
    const auto count = static_cast<Integer>(places.size());
    if (!CanHoldEntries(n + count))
        throw EMRVException(20020, "Internal index error");
    // From the last: the old entries from the place of entry k on move up by k + 1, once each.
    Integer end = n;
    for (Integer k = count - 1; k >= 0; --k) {
        const Integer place = places[static_cast<std::size_t>(k)];
        // end is the place handled just before, so this also rejects places that are not in
        // ascending order. Equal places are allowed: the added entries then stand side by side in
        // their own order.
        if (place < 0 || place > end)
            RaiseDamagedIndexPage(GetPageNo());
        std::memmove(GetPKey(place + k + 1), GetPKey(place), static_cast<std::size_t>((end - place) * e));
        std::memcpy(GetPKey(place + k), added + static_cast<std::size_t>(k) * static_cast<std::size_t>(e),
                    static_cast<std::size_t>(e));
        end = place;
    }
    SetEntryCount(static_cast<Word>(n + count));
}

// Closes the gap by moving the later entries down one place. Marking the page dirty and dealing
// with an underflow are up to the caller.
void TMRVBTreePage::DeleteEntry(Integer position) {
    const Integer n = GetEntryCount();
    if (n < 1)
        throw EMRVException(20025, "Index error: page is empty");
    if (position < 0 || position >= n)
        RaiseDamagedIndexPage(GetPageNo());
    const Integer e = GetEntrySize();
    std::memmove(GetPKey(position), GetPKey(position + 1), static_cast<std::size_t>((n - position - 1) * e));
    SetEntryCount(static_cast<Word>(n - 1));
}

// The rest of the code takes entry size and position from the header, so a page is checked before
// it is searched. The key prefix size has to match this index's key, page prefixes and suffixes
// are refused, and -1 is the lowest sibling link because it means no sibling.
void TMRVBTreePage::ValidateHeader() const {
    const Byte *d = GetPageData();
    if (!d || d[IsRootOffset] > 1 || d[IsLeafOffset] > 1 || d[HasSuffixesOffset] != 0 ||
        GetPagePrefixSize() != 0 || GetKeyPrefixSize() != KeyRef->ShortKeySize || GetLeftPageNo() < -1 ||
        GetRightPageNo() < -1)
        RaiseDamagedIndexPage(GetPageNo());
    // A page borrowed twice may hold the one extra entry of a split in progress.
    const Integer room = Capacity() + (GetUseCount() > 1 ? GetEntrySize() : 0);
    // The entry count is bounded so that the last entry ends within the page. A node without
    // entries has no child to descend to, while an empty leaf is valid, as in an empty index.
    if (GetEntriesOffset() + GetEntryCount() * GetEntrySize() > room ||
        (!GetIsLeaf() && GetEntryCount() == 0))
        RaiseDamagedIndexPage(GetPageNo());
}

// The new page comes back borrowed and with a bare header: not a leaf, no key prefix size, no
// entries. The caller has to fill these in, for example through CopyFrom, before GetIndexPage can
// accept the page.
TMRVBTreePagePtr TMRVBTreePage::AddIndexPage(Integer sessionID) {
    TMRVPage *page = IndexPageManager->AddPage(sessionID, MRVBTreePageType);
    auto result = std::make_unique<TMRVBTreePage>(page, KeyRef, IndexPageManager, true);
    result->Init();
    return result;
}

// Returns the raw page without checking its header. The caller owns the borrow and hands it to a
// page object built with borrowed set, then calls ValidateHeader. A negative number is no page and
// counts as damage.
TMRVPage *TMRVBTreePage::BorrowIndexPage(Integer sessionID, Integer pageNo) {
    if (pageNo < 0)
        RaiseDamagedIndexPage(pageNo);
    return IndexPageManager->GetPage(sessionID, pageNo, true, MRVBTreePageType);
}

// The page object exists before the check, so a damaged header that throws still gives the page
// back through the destructor.
TMRVBTreePagePtr TMRVBTreePage::GetIndexPage(Integer sessionID, Integer pageNo) {
    auto result =
        std::make_unique<TMRVBTreePage>(BorrowIndexPage(sessionID, pageNo), KeyRef, IndexPageManager, true);
    result->ValidateHeader();
    return result;
}

void TMRVBTreePage::RemoveIndexPage(Integer sessionID, Integer pageNo) {
    IndexPageManager->RemovePage(sessionID, pageNo);
}

// The flag is read on each call, so a page that turns from leaf into node is served by the other
// controller from then on.
TMRVBTreePageController &TMRVBTreePage::Controller() const {
    if (GetIsLeaf())
        return LeafController;
    return NodeController;
}

void TMRVBTreePage::InsertLeafEntry(Integer s, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    Controller().InsertLeafEntry(s, key, reference, path);
}
bool TMRVBTreePage::DeleteLeafEntry(Integer s, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    return Controller().DeleteLeafEntry(s, key, reference, path);
}
bool TMRVBTreePage::FindEntry(Integer s, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    return Controller().FindEntry(s, key, reference, path);
}
// Works on this one leaf and records no path. hint is an entry number to try first; a wrong one
// costs a normal search.
Integer TMRVBTreePage::FindLeafEntry(Integer s, Byte *key, const Byte *reference, Integer hint) {
    if (!GetIsLeaf())
        throw EMRVException(20020, "Internal index error");
    return LeafController.FindEntryOnPage(s, key, reference, hint);
}
bool TMRVBTreePage::GetFirstPosition(Integer s, TMRVKeyPath &path) {
    return Controller().GetFirstPosition(s, path);
}
bool TMRVBTreePage::GetLastPosition(Integer s, TMRVKeyPath &path) {
    return Controller().GetLastPosition(s, path);
}
bool TMRVBTreePage::FindByCondition(Integer s, bool first, Byte *key, TMRVSearchCondition condition,
                                    TMRVKeyPath &path, Byte *reference) {
    // A search without a condition would otherwise report entry 0 of an empty leaf as found.
    if (GetEntryCount() == 0)
        return false;
    return Controller().FindByCondition(s, first, key, condition, path, reference);
}
void TMRVBTreePage::FreeAllPages(Integer s, bool keepRoot, Integer depth) {
    Controller().FreeAllPages(s, keepRoot, depth);
}
void TMRVBTreePage::CheckIntegrity(Integer s, TMRVKeyPath &path) {
    Controller().CheckIntegrity(s, path);
}
void TMRVBTreePage::GetFirstKey(Integer s, Byte *key, Integer depth) {
    Controller().GetFirstKey(s, key, depth);
}
void TMRVBTreePage::GetLastKey(Integer s, Byte *key, Integer depth) {
    Controller().GetLastKey(s, key, depth);
}
void TMRVBTreePage::GetFirstEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    Controller().GetFirstEntry(s, key, reference, depth);
}
void TMRVBTreePage::GetLastEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    Controller().GetLastEntry(s, key, reference, depth);
}
void TMRVBTreePage::InsertNodeEntry(Integer s, const Byte *key, Integer childPageNo, TMRVKeyPath &path) {
    if (GetIsLeaf())
        throw EMRVException(20020, "Internal index error");
    NodeController.InsertNodeEntry(s, key, childPageNo, path);
}
void TMRVBTreePage::DeleteNodeEntry(Integer s, TMRVKeyPath &path, bool mergedLeft) {
    if (GetIsLeaf())
        throw EMRVException(20024, "Internal index error");
    NodeController.DeleteNodeEntry(s, path, mergedLeft);
}

// ---------------------------------------------------------------------------------------------
// Position search

Integer TMRVBTreePageController::CompareKeys(bool useFullKeys, Integer s, Byte *key, Integer i) {
    // Negative means that the key sorts before entry i. Nodes pass useFullKeys as false, because
    // their references are child page numbers and not references of index entries.
    return Page->KeyRef->CompareShortKeys(key, Page->GetPKey(i), useFullKeys, s, nullptr,
                                          Page->GetPReference(i));
}

Integer TMRVBTreePageController::CompareReferences(const Byte *reference, Integer i) {
    return TMRVBTreeKeyRef::CompareReferences(reference, Page->GetPReference(i), Page->GetReferenceSize());
}

namespace {
// The binary search of a position: over entries start..n-1, compareAt(i) compares the key with entry
// i, tieBreak(i) orders an entry of an equal key by its reference, and prefetchAt(i) reads entry i
// ahead.
template <class TCompare, class TTieBreak, class TPrefetch>
Integer SearchPosition(const TCompare &compareAt, const TTieBreak &tieBreak, const TPrefetch &prefetchAt,
                       Integer start, Integer n, TMRVKeyPagePosition &kind, TMRVKeySearchType searchType) {
    // With keys 10 20 30 40 and a search for 25, mid is 1 (go right), then 2 (go left), and lo
    // ends at 2, the first larger entry. The first step runs even when start is 1 and n is 1: it
    // compares entry 0 and ends either on 0 or before 1, which both lead a node to child 0.
    Integer lo = start, hi = n - 1;
    do {
        Integer mid = (lo + hi) / 2;
        // Both entries the next step may compare are asked for before this step's comparison waits on
        // memory: in a page out of the processor's caches the steps' misses then overlap. The last few
        // steps stay within a line or two, which the earlier ones brought in.
        if (hi - lo > 8) {
            // These are the two possible next values of mid: from 0..15 with mid 7, they are 3 on
            // the left and 11 on the right.
            prefetchAt((lo + mid - 1) / 2);
            prefetchAt((mid + 1 + hi) / 2);
        }
        Integer r = compareAt(mid);
        if (r == 0)
            r = tieBreak(mid);
        if (r < 0)
            hi = mid - 1;
        else if (r > 0)
            lo = mid + 1;
        else {
            kind = kppOnKey;
            // The walks compare keys alone, so they suit searches without a reference. In 5 7 7 7
            // 9 a search for 7 hits entry 2; kstFirst walks back to 1 and kstLast on to 3. Their
            // cost grows with the number of equal keys.
            if (searchType == kstFirst)
                while (mid > start && compareAt(mid - 1) == 0)
                    --mid;
            else if (searchType == kstLast)
                while (mid < n - 1 && compareAt(mid + 1) == 0)
                    ++mid;
            return mid;
        }
    } while (lo <= hi);
    // lo is the first entry above the key, or n when the key lies past the last one. Both cases
    // report kppBeforeKey; kppEOF is kept for a page without entries.
    kind = kppBeforeKey;
    return lo;
}

// CompareShortKeys' answer for a key of one whole integer part of type T (nulls first), in place.
template <class T>
auto CompareOneInteger(const Byte *key, const Byte *entries, Integer entrySize,
                       const TMRVBTreeKeyRef::TIntegerShape &shape) {
    // A part starts with a null flag byte, followed by the value. The searched key is decoded once
    // here, and the returned comparison decodes only the entry.
    const Byte *own = key + shape.Offset;
    const bool ownNull = own[0] != 0;
    const T ownValue = MRVLoad<T>(own + 1);
    return [=](Integer i) {
        const Byte *other = entries + i * entrySize + shape.Offset;
        const bool otherNull = other[0] != 0;
        Integer r;
        if (ownNull || otherNull) {
            // Two nulls are equal, and a null sorts before any value. The sign is turned
            // afterwards for a descending part, which puts its nulls last.
            r = ownNull == otherNull ? 0 : (ownNull ? -1 : 1);
        } else {
            const T value = MRVLoad<T>(other + 1);
            // Compared with < rather than subtracted, since a difference such as the smallest
            // integer minus 1 would overflow.
            r = ownValue < value ? -1 : (value < ownValue ? 1 : 0);
        }
        return shape.Descending ? -r : r;
    };
}
} // namespace

Integer TMRVBTreePageController::GetKeyPosition(bool useFullKeys, Integer s, Byte *key, const Byte *reference,
                                                Integer start, TMRVKeyPagePosition &kind,
                                                TMRVKeySearchType searchType) {
    const Integer n = Page->GetEntryCount();
    // The search compares an entry before it tests its bounds, so an empty page must be answered
    // here.
    if (n == 0) {
        kind = kppEOF;
        return 0;
    }
    // The entry geometry is read from the header once: a search writes nothing.
    const Integer entrySize = Page->GetEntrySize();
    const Byte *entries = Page->GetPageData() + Page->GetEntriesOffset();
    const Integer prefixSize = Page->GetKeyPrefixSize();
    TMRVBTreeKeyRef *keyRef = Page->KeyRef;
    // Called for equal keys only. On a leaf it compares references, on a node it reads the first
    // entry of the child's subtree, which costs page reads. Without a reference, an equal key
    // counts as a hit.
    const auto tieBreak = [&](Integer i) {
        return reference ? CompareEntries(useFullKeys, s, key, reference, i) : 0;
    };
    const auto prefetchAt = [&](Integer i) { __builtin_prefetch(entries + i * entrySize); };
    TMRVBTreeKeyRef::TIntegerShape shape;
    // A key of one integer is compared directly in the page, without a call to the key description
    // at each step. The width selects the type that is loaded, and the order stays the same as in
    // the general comparison below.
    if (keyRef->ComparesOneInteger(shape)) {
        if (shape.Width == 4)
            return SearchPosition(CompareOneInteger<Integer>(key, entries, entrySize, shape), tieBreak,
                                  prefetchAt, start, n, kind, searchType);
        return SearchPosition(CompareOneInteger<Int64>(key, entries, entrySize, shape), tieBreak, prefetchAt,
                              start, n, kind, searchType);
    }
    const auto compareAt = [&](Integer i) {
        const Byte *entry = entries + i * entrySize;
        return keyRef->CompareShortKeys(key, entry, useFullKeys, s, nullptr, entry + prefixSize);
    };
    return SearchPosition(compareAt, tieBreak, prefetchAt, start, n, kind, searchType);
}

Integer TMRVBTreePageController::GetInsertPosition(bool useFullKeys, Integer s, Byte *key,
                                                   const Byte *reference, Integer start,
                                                   TMRVKeyPagePosition &kind) {
    // Past the last entry the binary search would end at n as well; an entry equal in key and
    // reference is the only one the search could hit. Only the right edge below the root is asked
    // first: random keys seldom reach it, so they pay for the extra comparison seldom.
    const Integer last = Page->GetEntryCount() - 1;
    if (last >= start && Page->GetRightPageNo() == -1 && !Page->GetIsRoot()) {
        Integer r = CompareKeys(useFullKeys, s, key, last);
        if (r == 0 && reference)
            r = CompareEntries(useFullKeys, s, key, reference, last);
        if (r > 0) {
            kind = kppBeforeKey;
            return last + 1;
        }
        if (r == 0) {
            kind = kppOnKey;
            return last;
        }
    }
    return GetKeyPosition(useFullKeys, s, key, reference, start, kind, kstAny);
}

// ---------------------------------------------------------------------------------------------
// Leaf controller

Integer TMRVBTreeLeafController::CompareEntries(bool, Integer, Byte *, const Byte *reference, Integer i) {
    return CompareReferences(reference, i);
}

// Ties are placed by reference, and nothing here refuses a key that is already present. On
// overflow the path passed to Split holds only the nodes above this leaf.
void TMRVBTreeLeafController::InsertLeafEntry(Integer s, Byte *key, const Byte *reference,
                                              TMRVKeyPath &path) {
    TMRVKeyPagePosition kind;
    const Integer position = GetInsertPosition(true, s, key, reference, 0, kind);
    Page->InsertEntry(key, reference, position);
    if (Page->IsOverflow()) {
        Split(s, path);
        return;
    }
    Page->SetIsDirty(true);
    // The leaf's step is added after the insert, so the stored count already includes the new
    // entry.
    path.AddItem(Page->GetPageNo(), position, Page->GetEntryCount());
}

// A missing entry leaves the page unchanged and not dirty. The leaf adds no step of its own, so
// TryMerge receives the path of the nodes above.
bool TMRVBTreeLeafController::DeleteLeafEntry(Integer s, Byte *key, const Byte *reference,
                                              TMRVKeyPath &path) {
    const Integer index = FindEntryOnPage(s, key, reference);
    if (index < 0)
        return false;
    Page->DeleteEntry(index);
    Page->SetIsDirty(true);
    if (Page->CanUnderflow())
        TryMerge(s, path);
    return true;
}

Integer TMRVBTreeLeafController::FindEntryOnPage(Integer s, Byte *key, const Byte *reference, Integer hint) {
    const Integer n = Page->GetEntryCount();
    if (!key) {
        // Without a key there is no order to search by, so the references are compared one after
        // another.
        for (Integer i = 0; i < n; ++i)
            if (CompareReferences(reference, i) == 0)
                return i;
        return -1;
    }
    // The search orders equal keys by their references, so a hit is this very entry: no walk over
    // the key's other entries (a key shared by many records would make that walk long). An entry at
    // the hint equal in key and reference is one the search could hit; the walk below makes it the
    // same one.
    Integer i = -1;
    // The hint may be out of range or outdated; it counts only if the entry there matches in both
    // reference and key.
    if (hint >= 0 && hint < n && CompareReferences(reference, hint) == 0 &&
        CompareKeys(true, s, key, hint) == 0) {
        i = hint;
    } else {
        TMRVKeyPagePosition kind;
        i = GetKeyPosition(true, s, key, reference, 0, kind, kstAny);
        if (kind != kppOnKey)
            return -1;
    }
    // A page that lists the entry twice answers with its first copy.
    while (i > 0 && CompareReferences(reference, i - 1) == 0 && CompareKeys(false, s, key, i - 1) == 0)
        --i;
    return i;
}

// A kept root is not emptied here; its entries and header stay as they were.
void TMRVBTreeLeafController::FreeAllPages(Integer s, bool keepRoot, Integer) {
    if (!(Page->GetIsRoot() && keepRoot))
        Page->RemoveIndexPage(s, Page->GetPageNo());
}

// The path grows only on a hit. FindEntry on the node above depends on this when it drops its own
// step after a miss.
bool TMRVBTreeLeafController::FindEntry(Integer s, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    const Integer index = FindEntryOnPage(s, key, reference);
    if (index < 0)
        return false;
    path.AddItem(Page->GetPageNo(), index, Page->GetEntryCount());
    return true;
}

// The step is added even for an empty leaf, with entry 0 of 0, so the path may be used only if the
// answer is true. GetLastPosition behaves alike, with entry -1.
bool TMRVBTreeLeafController::GetFirstPosition(Integer, TMRVKeyPath &path) {
    path.AddItem(Page->GetPageNo(), 0, Page->GetEntryCount());
    return Page->GetEntryCount() > 0;
}

bool TMRVBTreeLeafController::GetLastPosition(Integer, TMRVKeyPath &path) {
    path.AddItem(Page->GetPageNo(), Page->GetEntryCount() - 1, Page->GetEntryCount());
    return Page->GetEntryCount() > 0;
}

// The entries that meet a condition form one unbroken run, and this returns its first entry or -1.
// With keys 10 20 20 30 and key 20: equal gives 1, lower 0, greater 3, lower or equal 0, greater
// or equal 1. For the two lower conditions the run starts at entry 0, so only its being non-empty
// is tested.
Integer TMRVBTreeLeafController::FindFirstByCondition(Integer s, Byte *key, TMRVSearchCondition condition) {
    const Integer n = Page->GetEntryCount();
    TMRVKeyPagePosition kind;
    Integer p;
    switch (condition) {
    case scNone:
        return 0;
    case scEqual:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstFirst);
        return kind == kppOnKey ? p : -1;
    case scLower:
        // With kstFirst, p is the number of entries below the key, on a hit as well as on a miss.
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstFirst);
        return p - 1 >= 0 ? 0 : -1;
    case scGreater:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstLast);
        if (kind == kppOnKey)
            ++p;
        return p < n ? p : -1;
    case scLowerEqual:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstFirst);
        if (kind == kppBeforeKey)
            --p;
        return p >= 0 ? 0 : -1;
    case scGreaterEqual:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstFirst);
        return p < n ? p : -1;
    }
    return -1;
}

// Returns the other end of the same run. With keys 10 20 20 30 and key 20: equal gives 2, lower 0,
// greater 3, lower or equal 2, greater or equal 3.
Integer TMRVBTreeLeafController::FindLastByCondition(Integer s, Byte *key, TMRVSearchCondition condition) {
    const Integer n = Page->GetEntryCount();
    TMRVKeyPagePosition kind;
    Integer p;
    switch (condition) {
    case scNone:
        return n - 1;
    case scEqual:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstLast);
        return kind == kppOnKey ? p : -1;
    case scLower:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstFirst) - 1;
        return p >= 0 ? p : -1;
    case scGreater:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstLast);
        if (kind == kppOnKey)
            ++p;
        return p < n ? n - 1 : -1;
    case scLowerEqual:
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstLast);
        if (kind == kppBeforeKey)
            --p;
        return p >= 0 ? p : -1;
    case scGreaterEqual:
        // kstAny is enough, because only p < n matters: any hit lies below n, whichever of the
        // equal entries it is.
        p = GetKeyPosition(true, s, key, nullptr, 0, kind, kstAny);
        return p < n ? n - 1 : -1;
    }
    return -1;
}

// reference, when given, must have room for a whole reference. It is filled while the leaf is
// still borrowed, which spares the caller another page access.
bool TMRVBTreeLeafController::FindByCondition(Integer s, bool first, Byte *key, TMRVSearchCondition condition,
                                              TMRVKeyPath &path, Byte *reference) {
    const Integer index =
        first ? FindFirstByCondition(s, key, condition) : FindLastByCondition(s, key, condition);
    if (index < 0)
        return false;
    path.AddItem(Page->GetPageNo(), index, Page->GetEntryCount());
    if (reference)
        std::memcpy(reference, Page->GetPReference(index),
                    static_cast<std::size_t>(Page->GetReferenceSize()));
    return true;
}

// An empty leaf leaves the caller's buffer untouched.
void TMRVBTreeLeafController::GetFirstKey(Integer, Byte *key, Integer) {
    if (Page->GetEntryCount() > 0)
        std::memcpy(key, Page->GetPKey(0), Page->GetKeyPrefixSize());
}

void TMRVBTreeLeafController::GetLastKey(Integer, Byte *key, Integer) {
    if (Page->GetEntryCount() > 0)
        std::memcpy(key, Page->GetPKey(Page->GetEntryCount() - 1), Page->GetKeyPrefixSize());
}

void TMRVBTreeLeafController::GetFirstEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    GetFirstKey(s, key, depth);
    if (Page->GetEntryCount() > 0)
        std::memcpy(reference, Page->GetPReference(0), static_cast<std::size_t>(Page->GetReferenceSize()));
}

void TMRVBTreeLeafController::GetLastEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    GetLastKey(s, key, depth);
    if (Page->GetEntryCount() > 0)
        std::memcpy(reference, Page->GetPReference(Page->GetEntryCount() - 1),
                    static_cast<std::size_t>(Page->GetReferenceSize()));
}

// ---------------------------------------------------------------------------------------------
// Node controller

Integer TMRVBTreeNodeController::GetChildPageNo(Integer i) {
    // Also catches -1, which callers reach by taking one from a position or from an entry count of
    // 0.
    if (i < 0 || i >= Page->GetEntryCount())
        RaiseDamagedIndexPage(Page->GetPageNo());
    return DiskGetI32(Page->GetPReference(i));
}

// A child that already stands on the path closes a loop, which would keep a descent from ending.
// If the path is 3, 8 and an entry of page 8 names page 3, this throws. The caller adds the
// current page to the path first, so a page that names itself is caught too.
Integer TMRVBTreeNodeController::GetChildPageNoOffPath(Integer i, const TMRVKeyPath &path) {
    const Integer childNo = GetChildPageNo(i);
    if (path.PageExists(childNo))
        throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                            Page->GetPageNo(), i);
    return childNo;
}

TMRVBTreePagePtr TMRVBTreeNodeController::BorrowChild(Integer s, Integer i, const TMRVKeyPath &path) {
    return Page->GetIndexPage(s, GetChildPageNoOffPath(i, path));
}

// For descents without a path. A page naming itself is found at once; a longer loop runs until the
// depth limit stops it. Callers pass depth + 1 on to the child.
TMRVBTreePagePtr TMRVBTreeNodeController::BorrowChildAtDepth(Integer s, Integer i, Integer depth) {
    if (depth + 1 >= MRVMaxKeyPathDepth)
        RaiseTooDeep();
    const Integer childNo = GetChildPageNo(i);
    if (childNo == Page->GetPageNo())
        throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                            Page->GetPageNo(), i);
    return Page->GetIndexPage(s, childNo);
}

// Settles a tie between the key and a separator by the first real entry below child i. A negative
// answer sends the search to an earlier child, a positive one to this child or a later one.
Integer TMRVBTreeNodeController::CompareEntries(bool, Integer s, Byte *key, const Byte *reference,
                                                Integer i) {
    TMRVBTreeKeyRef *keyRef = Page->KeyRef;
    TMRVKeyBuffer firstKey(keyRef->ShortKeySize);
    TMRVKeyBuffer firstReference(keyRef->ReferenceSize);
    {
        // The entry is copied into the buffers, so the child is given back before the comparison
        // starts. Depth counts from this node here, not from the root.
        TMRVBTreePagePtr child = BorrowChildAtDepth(s, i, 0);
        child->GetFirstEntry(s, firstKey.Get(), firstReference.Get(), 1);
    }
    const Integer r = keyRef->CompareShortKeys(key, firstKey.Get(), true, s, reference, firstReference.Get());
    if (r != 0)
        return r;
    return TMRVBTreeKeyRef::CompareReferences(reference, firstReference.Get(), keyRef->ReferenceSize);
}

// The search starts at entry 1, so child 0 takes whatever sorts below separator 1 and a new
// smallest key needs no change here. With separators 5 20 40, key 3 ends before entry 1 and goes
// to child 0, key 20 hits entry 1, and key 45 ends at 3 and goes to child 2.
void TMRVBTreeNodeController::InsertLeafEntry(Integer s, Byte *key, const Byte *reference,
                                              TMRVKeyPath &path) {
    TMRVKeyPagePosition kind;
    Integer position = GetInsertPosition(false, s, key, reference, 1, kind);
    if (kind == kppBeforeKey)
        --position;
    // Added before the child is looked up, so that the loop check knows this page. This page and
    // the child stay borrowed until the insert below, with any split it causes, has returned.
    path.AddItem(Page->GetPageNo(), position, Page->GetEntryCount());
    // An insert visits a page on every level of every index of the table: the child's page object
    // lives here rather than in a block of its own.
    TMRVBTreePage child(Page->BorrowIndexPage(s, GetChildPageNoOffPath(position, path)), Page->KeyRef,
                        Page->IndexPageManager, true);
    child.ValidateHeader();
    child.InsertLeafEntry(s, key, reference, path);
}

// Follows a single child: tied separators are ordered by the reference, so the entry has one place
// where it can be. False from the leaf comes back unchanged.
bool TMRVBTreeNodeController::DeleteLeafEntry(Integer s, Byte *key, const Byte *reference,
                                              TMRVKeyPath &path) {
    TMRVKeyPagePosition kind;
    Integer position = GetKeyPosition(false, s, key, reference, 1, kind, kstAny);
    if (kind == kppBeforeKey)
        --position;
    path.AddItem(Page->GetPageNo(), position, Page->GetEntryCount());
    TMRVBTreePagePtr child = BorrowChild(s, position, path);
    return child->DeleteLeafEntry(s, key, reference, path);
}

void TMRVBTreeNodeController::FreeAllPages(Integer s, bool keepRoot, Integer depth) {
    if (Page->GetPageNo() == -1)
        return;
    // The children go first, because their numbers are read from this page. Each child is given
    // back before the next one is borrowed.
    for (Integer i = 0; i < Page->GetEntryCount(); ++i) {
        TMRVBTreePagePtr child = BorrowChildAtDepth(s, i, depth);
        child->FreeAllPages(s, keepRoot, depth + 1);
    }
    if (!(Page->GetIsRoot() && keepRoot))
        Page->RemoveIndexPage(s, Page->GetPageNo());
}

// Yields the children low to high, both included, that may hold matching entries; high below low
// means none. The range may be too wide but must not miss a child, since callers test each child
// anyway. Without a key it spans all children.
void TMRVBTreeNodeController::GetChildPagesToCheck(Integer s, Byte *key, TMRVSearchCondition condition,
                                                   Integer &low, Integer &high) {
    const Integer n = Page->GetEntryCount();
    TMRVKeyPagePosition kind;
    // Each of these searches sets kind, and minusOnHit and minusBefore read it afterwards. The
    // position passed to them must therefore come from the latest search.
    auto first = [&] { return GetKeyPosition(false, s, key, nullptr, 1, kind, kstFirst); };
    auto last = [&] { return GetKeyPosition(false, s, key, nullptr, 1, kind, kstLast); };
    auto minusOnHit = [&](Integer p) { return kind == kppOnKey || kind == kppBeforeKey ? p - 1 : p; };
    auto minusBefore = [&](Integer p) { return kind == kppBeforeKey ? p - 1 : p; };
    bool shortened = false;
    for (const TMRVKeyPart &part : Page->KeyRef->Parts)
        shortened = shortened || part.ShortExtra != 0;
    if (!key) {
        low = 0;
        high = n - 1;
    } else {
        switch (condition) {
        case scEqual: {
            const Integer p = first();
            // On a hit the child before is included, since entries equal to a separator can end
            // there. With separators 5 20 20 40 and key 20, p is 1 and the range is 0 to 2; with
            // key 30 it is child 2 alone. A hit on the only entry gives -1, hence the max.
            low = std::max(minusOnHit(p), 0);
            // The entries equal to the key follow the first of them (what last() would find).
            high = low;
            if (kind == kppOnKey)
                for (high = p; high + 1 < n && CompareKeys(false, s, key, high + 1) == 0;)
                    ++high;
            break;
        }
        // On a node, a tie of shortened keys says nothing about the rest of the values: entries
        // beyond (or below) the key may then start in any child of the tied run.
        case scLower:
            low = 0;
            // With separators 5 20 20 40 and key 20, whole keys stop at child 0, because the
            // children from 1 on start at 20 or above. Shortened keys go on to child 2, whose
            // values may still be lower beyond the stored part.
            high = shortened ? minusBefore(last()) : minusOnHit(first());
            break;
        case scGreater:
            // With the same separators, whole keys start at child 2, the last of the tie, while
            // shortened keys start at child 0.
            low = shortened ? minusOnHit(first()) : minusBefore(last());
            high = n - 1;
            break;
        case scLowerEqual:
            low = 0;
            high = minusBefore(last());
            break;
        case scGreaterEqual:
            low = minusOnHit(first());
            high = n - 1;
            break;
        default:
            low = 0;
            high = n - 1;
            break;
        }
    }
    // Leaves an empty range empty: low may reach n and high may fall to -1, and the callers' loops
    // then do nothing.
    low = std::clamp(low, 0, n);
    high = std::clamp(high, -1, n - 1);
}

// Equal keys can spread over several children, so they are tried from left to right. After a miss,
// this node's step is removed and replaced by one for the next child.
bool TMRVBTreeNodeController::FindEntry(Integer s, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    Integer low, high;
    GetChildPagesToCheck(s, key, scEqual, low, high);
    for (Integer i = low; i <= high; ++i) {
        path.AddItem(Page->GetPageNo(), i, Page->GetEntryCount());
        TMRVBTreePagePtr child = BorrowChild(s, i, path);
        if (child->FindEntry(s, key, reference, path))
            return true;
        path.DeleteLastItem();
    }
    return false;
}

bool TMRVBTreeNodeController::FindByCondition(Integer s, bool first, Byte *key, TMRVSearchCondition condition,
                                              TMRVKeyPath &path, Byte *reference) {
    Integer low, high;
    // Without a condition the key is dropped, which opens the range to all children.
    GetChildPagesToCheck(s, condition == scNone ? nullptr : key, condition, low, high);
    for (Integer k = 0; k <= high - low; ++k) {
        // The range is walked from the wanted end, so the first child with a hit holds the answer.
        // A miss is normal: a greater-than search can enter a child whose last entry equals the
        // key and then find its match in the next one.
        const Integer i = first ? low + k : high - k;
        path.AddItem(Page->GetPageNo(), i, Page->GetEntryCount());
        // Every key look-up comes down here: the child's page object lives on the stack.
        TMRVBTreePage child(Page->BorrowIndexPage(s, GetChildPageNoOffPath(i, path)), Page->KeyRef,
                            Page->IndexPageManager, true);
        child.ValidateHeader();
        if (child.FindByCondition(s, first, key, condition, path, reference))
            return true;
        path.DeleteLastItem();
    }
    return false;
}

// The step is added before the child is borrowed, as the loop check in BorrowChild needs it.
bool TMRVBTreeNodeController::GetFirstPosition(Integer s, TMRVKeyPath &path) {
    path.AddItem(Page->GetPageNo(), 0, Page->GetEntryCount());
    TMRVBTreePagePtr child = BorrowChild(s, 0, path);
    return child->GetFirstPosition(s, path);
}

bool TMRVBTreeNodeController::GetLastPosition(Integer s, TMRVKeyPath &path) {
    const Integer last = Page->GetEntryCount() - 1;
    path.AddItem(Page->GetPageNo(), last, Page->GetEntryCount());
    TMRVBTreePagePtr child = BorrowChild(s, last, path);
    return child->GetLastPosition(s, path);
}

// The child returned here lives until the end of the statement, so its page stays borrowed while
// the key is copied further down.
void TMRVBTreeNodeController::GetFirstKey(Integer s, Byte *key, Integer depth) {
    BorrowChildAtDepth(s, 0, depth)->GetFirstKey(s, key, depth + 1);
}

// An entry count of 0 would ask for child -1, which GetChildPageNo reports as a damaged page.
void TMRVBTreeNodeController::GetLastKey(Integer s, Byte *key, Integer depth) {
    BorrowChildAtDepth(s, Page->GetEntryCount() - 1, depth)->GetLastKey(s, key, depth + 1);
}

// Ends at the leftmost leaf, so the reference is that of a real index entry and not a child page
// number. CompareEntries needs exactly this to order tied keys.
void TMRVBTreeNodeController::GetFirstEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    BorrowChildAtDepth(s, 0, depth)->GetFirstEntry(s, key, reference, depth + 1);
}

void TMRVBTreeNodeController::GetLastEntry(Integer s, Byte *key, Byte *reference, Integer depth) {
    BorrowChildAtDepth(s, Page->GetEntryCount() - 1, depth)->GetLastEntry(s, key, reference, depth + 1);
}
