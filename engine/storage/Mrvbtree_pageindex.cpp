// Page indexes: entries (page number, 16-bit value) in a B-tree of page keys; free-room search on the
// last and first leaf, value changes, and record numbering over the record pages.
#include "Mrvbtree_pageindex.h"

#include <cstddef>
#include <utility>

#include "Mrvdiskbytes.h"
#include "Mrvexcept.h"

namespace {
const TMRVBTreeMoveCodes PageIndexMoveNext{20099, 20100};
const TMRVBTreeMoveCodes PageIndexMovePrior{20101, 20102};

// Every caller gets the same text, so the code alone tells which operation found no tree: 20115
// for the first position, 20116 for the last, 20117 for a search and 20118 for an insert.
[[noreturn]] void RaiseNoTree(Integer code) {
    throw EMRVException(code, "Index error: invalid page number");
}
} // namespace

// The tree keeps working with the raw pointer that KeyRef owns, so KeyRef has to be constructed
// before Tree. The order of the member declarations in the class decides that, not the order of
// this list.
TMRVBTreePageIndex::TMRVBTreePageIndex(TMRVPageManager *pageManager)
    : KeyRef(std::make_unique<TMRVPageKeyRef>()), Tree(KeyRef.get(), pageManager) {}

void TMRVBTreePageIndex::CreateIndex(Integer s) {
    ForgetEntryHint();
    Tree.CreateRoot(s);
}

// FreeTree gets false here and the root number is cleared afterwards, so later calls meet the
// no-tree checks. EmptyIndex passes true and leaves RootPageNo as it is, so the index stays
// usable.
void TMRVBTreePageIndex::DropIndex(Integer s) {
    ForgetEntryHint();
    if (Tree.RootPageNo == -1)
        return;
    Tree.FreeTree(s, false);
    Tree.RootPageNo = -1;
}

void TMRVBTreePageIndex::EmptyIndex(Integer s) {
    ForgetEntryHint();
    if (Tree.RootPageNo != -1)
        Tree.FreeTree(s, true);
}

bool TMRVBTreePageIndex::GetFirstPosition(Integer s, TMRVKeyPath &path) {
    if (Tree.RootPageNo == -1)
        RaiseNoTree(20115);
    // The descent appends its items at the path's current level, so a path that still held an
    // older position would grow instead of starting at the root.
    path.Clear();
    return Tree.GetRootPage(s)->GetFirstPosition(s, path);
}

bool TMRVBTreePageIndex::GetLastPosition(Integer s, TMRVKeyPath &path) {
    if (Tree.RootPageNo == -1)
        RaiseNoTree(20116);
    path.Clear();
    return Tree.GetRootPage(s)->GetLastPosition(s, path);
}

bool TMRVBTreePageIndex::GetNextPosition(Integer s, TMRVKeyPath &path) {
    return Tree.GetNextPosition(s, path, PageIndexMoveNext);
}

bool TMRVBTreePageIndex::GetPriorPosition(Integer s, TMRVKeyPath &path) {
    return Tree.GetPriorPosition(s, path, PageIndexMovePrior);
}

// The page number is first put into its stored byte form, because the tree compares keys as they
// lie on the page. A page without an entry gives false, not an error; each caller decides whether
// that is a failure.
bool TMRVBTreePageIndex::GetPosition(Integer s, Integer pageNo, TMRVKeyPath &path) {
    if (Tree.RootPageNo == -1)
        RaiseNoTree(20117);
    path.Clear();
    Byte key[4];
    DiskSetI32(key, pageNo);
    return Tree.FindByCondition(s, true, key, scEqual, path);
}

Word TMRVBTreePageIndex::GetPageValue(Integer s, const TMRVKeyPath &path) {
    Byte value[2];
    Tree.ReadEntry(s, path, nullptr, value, 20107);
    return DiskGetU16(value);
}

namespace {
// Last() indexes Count - 1 without a check, so an empty path must be refused before it is read.
const TMRVKeyPathItem &EntryOfPath(const TMRVKeyPath &path, Integer noPositionCode) {
    if (path.Count <= 0)
        throw EMRVException(noPositionCode, "Index error: invalid position");
    return path.Last();
}

// A path holds only numbers and may be older than the page it names. The entry number is therefore
// checked against the leaf before an address is worked out from it.
void CheckLeafHoldsEntry(const TMRVBTreePage &leaf, const TMRVKeyPathItem &item) {
    if (!leaf.GetIsLeaf() || item.EntryNo < 0 || item.EntryNo >= leaf.GetEntryCount())
        RaiseDamagedIndexPage(item.PageNo);
}
} // namespace

TMRVBTreePagePtr TMRVBTreePageIndex::LeafOfEntry(Integer s, const TMRVKeyPath &path, Integer noPositionCode) {
    const TMRVKeyPathItem &item = EntryOfPath(path, noPositionCode);
    TMRVBTreePagePtr leaf = Tree.GetIndexPage(s, item.PageNo);
    CheckLeafHoldsEntry(*leaf, item);
    return leaf;
}

void TMRVBTreePageIndex::SetPageValue(Integer s, const TMRVKeyPath &path, Word value) {
    TMRVPage *leaf = nullptr;
    // Holds a reference to leaf, not a copy, because SetPageValueKeeping fills the pointer only
    // after this guard exists. Its destructor returns the page on normal exit and on exceptions
    // alike.
    struct TGiveBack {
        TMRVBTreePageIndex *Index;
        TMRVPage *&Leaf;
        ~TGiveBack() { Index->ReleaseHeldLeaf(Leaf); }
    } giveBack{this, leaf};
    SetPageValueKeeping(s, path, value, leaf);
}

// The caller owns held between calls: it starts as nil, is filled with the borrowed leaf, and must
// finally go through ReleaseHeldLeaf. Successive changes to entries of one leaf then share a
// single borrow.
void TMRVBTreePageIndex::SetPageValueKeeping(Integer s, const TMRVKeyPath &path, Word value,
                                             TMRVPage *&held) {
    const TMRVKeyPathItem &item = EntryOfPath(path, 20108);
    // A leaf for another page, or one marked stale, is given back here. That also sets held to
    // nil, so the code below borrows again and repeats the header check.
    if (held && (held->PageNo != item.PageNo || held->Stale))
        ReleaseHeldLeaf(held);
    // Once for every record a run adds: the leaf's page object lives on the stack, not in a block of
    // its own. A leaf kept from the last call had its header checked when it was taken; only the
    // caller's writes changed it since.
    const bool taken = !held;
    if (taken)
        held = Tree.BorrowIndexPage(s, item.PageNo);
    TMRVBTreePage leaf(held, Tree.KeyRef, Tree.PageManager, false);
    if (taken) {
        try {
            leaf.ValidateHeader();
        } catch (...) {
            // If held stayed set after a failed check, the next call would take the leaf for a
            // checked one and write into it.
            ReleaseHeldLeaf(held);
            throw;
        }
    }
    // Needed even for a kept leaf, since the entry number comes from this call's path.
    CheckLeafHoldsEntry(leaf, item);
    Byte reference[2];
    DiskSetU16(reference, value);
    leaf.UpdateReference(item.EntryNo, reference);
    leaf.SetIsDirty(true);
}

void TMRVBTreePageIndex::ReleaseHeldLeaf(TMRVPage *&held) {
    // The caller's pointer is nil before the page goes back, so a second call does nothing and the
    // page cannot be returned twice.
    if (TMRVPage *page = std::exchange(held, nullptr))
        Tree.PageManager->PutPage(page);
}

Integer TMRVBTreePageIndex::GetPageNo(Integer s, const TMRVKeyPath &path) {
    Byte key[4];
    Tree.ReadEntry(s, path, key, nullptr, 20103);
    return DiskGetI32(key);
}

// Finds the first entry, in scan direction, whose value is at most RoomLimit(amount); the derived
// index decides what that limit means. pageNo and entryNo are written only on success.
bool TMRVBTreePageIndex::ScanLeafForRoom(Integer s, Integer leafPageNo, bool backward, Integer amount,
                                         Integer &pageNo, Integer &entryNo) {
    TMRVBTreePagePtr leaf = Tree.GetIndexPage(s, leafPageNo);
    const Integer n = leaf->GetEntryCount();
    // Entries have one size: walk them with a stride instead of working out each address.
    const Byte *first = leaf->GetPKey(0);
    const Integer entrySize = leaf->GetEntrySize();
    // An entry starts with its page number; the 16-bit value lies at this offset behind it.
    const Integer referenceOffset = leaf->GetKeyPrefixSize();
    const Integer limit = RoomLimit(amount);
    if (n == 0)
        return false;
    const std::ptrdiff_t step = backward ? -entrySize : entrySize;
    const Byte *entry = backward ? first + static_cast<std::ptrdiff_t>(n - 1) * entrySize : first;
    for (Integer k = 0; k < n; ++k, entry += step) {
        if (DiskGetU16(entry + referenceOffset) <= limit) {
            pageNo = DiskGetI32(entry);
            // k counts steps, not entries. With n = 5 and k = 1, a backward scan stands on entry 3
            // and a forward scan on entry 1.
            entryNo = backward ? n - 1 - k : k;
            return true;
        }
    }
    return false;
}

// False does not prove that all pages are full, since leaves between the two ends may still have
// room. When found is given, it receives the path of the chosen entry on success only.
bool TMRVBTreePageIndex::FindPageForNewItem(Integer s, Integer amount, Integer &pageNo, TMRVKeyPath *found) {
    // Only the last and the first leaf are looked at: the newest pages, then the oldest.
    TMRVKeyPath path;
    Integer entryNo = 0;
    bool ok = false;
    if (!GetLastPosition(s, path))
        return false;
    if (ScanLeafForRoom(s, path.Last().PageNo, true, amount, pageNo, entryNo))
        ok = true;
    else if (!GetFirstPosition(s, path))
        return false;
    else
        ok = ScanLeafForRoom(s, path.Last().PageNo, false, amount, pageNo, entryNo);
    if (ok && found) {
        // The path still points at the end entry of the leaf, so the scan's entry number must
        // replace it before the path can be used to change the value.
        path.Last().EntryNo = entryNo;
        found->Assign(path);
    }
    return ok;
}

void TMRVBTreePageIndex::AddPageItem(Integer s, Integer amount, Integer pageNo) {
    if (Tree.RootPageNo == -1)
        RaiseNoTree(20118);
    // An insert can shift entries within a leaf or move them to another one, which would leave a
    // remembered leaf and entry number wrong.
    ForgetEntryHint();
    TMRVKeyPath path;
    if (!GetPosition(s, pageNo, path)) {
        // A value must fit its 16 bits; a larger one would be stored wrapped.
        if (amount < 0 || amount > 0xFFFF)
            throw EMRVException(20106, "Cannot add data item to page. Page is full");
        Byte key[4], reference[2];
        DiskSetI32(key, pageNo);
        DiskSetU16(reference, static_cast<Word>(amount));
        TMRVKeyPath insertPath;
        Tree.InsertLeafEntry(s, key, reference, insertPath);
        return;
    }
    AddPageItemAt(s, amount, path);
}

// The sum is checked as an Integer before it is narrowed: 65000 + 600 = 65600 would otherwise be
// stored as 64. Nothing is written when the check fails.
void TMRVBTreePageIndex::AddPageItemAt(Integer s, Integer amount, const TMRVKeyPath &path) {
    const Integer value = GetPageValue(s, path);
    if (!CanAddNewItem(value, amount) || value + amount > 0xFFFF || value + amount < 0)
        throw EMRVException(20106, "Cannot add data item to page. Page is full");
    SetPageValue(s, path, static_cast<Word>(value + amount));
}

// A negative newValue means "subtract amount from the stored value"; otherwise newValue is stored
// itself. A result of 0 or less removes the entry. With 5 stored and newValue -1, amount 2 stores
// 3, while amount 5 deletes the entry.
void TMRVBTreePageIndex::DeletePageItem(Integer s, Integer amount, Integer pageNo, Integer newValue) {
    if (Tree.RootPageNo == -1)
        throw EMRVException(20110, "Invalid page number");
    // The entry's leaf is read and, unless the entry goes, changed through one borrow.
    TMRVBTreePagePtr leaf = HintedLeafOf(s, pageNo);
    // Meaningful only if the hint gave a leaf; otherwise the search below overwrites it.
    Integer entryNo = HintedEntryNo;
    if (!leaf) {
        TMRVKeyPath path;
        if (!GetPosition(s, pageNo, path))
            throw EMRVException(20111, "Invalid page number");
        leaf = LeafOfEntry(s, path, 20107);
        entryNo = path.Last().EntryNo;
        // The root number is remembered too, so HintedLeafOf can reject the hint once the index
        // has another root.
        if (EntryHint) {
            HintedPageNo = pageNo;
            HintedLeafPageNo = path.Last().PageNo;
            HintedEntryNo = entryNo;
            HintedRootPageNo = Tree.RootPageNo;
        }
    }
    const Integer value = DiskGetU16(leaf->GetPReference(entryNo));
    if (newValue < 0) {
        if (value == 0)
            throw EMRVException(20112, "Index error: page is empty");
        newValue = value - amount;
    }
    // A value below 0 cannot be stored; the page then has nothing left.
    if (newValue > 0) {
        Byte stored[2];
        // Caps instead of wrapping: 70000 is stored as 65535, not as 4464.
        DiskSetU16(stored, static_cast<Word>(newValue > 0xFFFF ? 0xFFFF : newValue));
        leaf->UpdateReference(entryNo, stored);
        leaf->SetIsDirty(true);
        return;
    }
    // The borrow ends before the tree restructures what may be this same leaf, and the hint goes
    // because the entries after the deleted one move.
    leaf.reset();
    ForgetEntryHint();
    Byte key[4], reference[2];
    DiskSetI32(key, pageNo);
    // This is the value still stored in the entry, not newValue, so key and reference together
    // match what the leaf holds.
    DiskSetU16(reference, static_cast<Word>(value));
    TMRVKeyPath deletePath;
    Tree.GetRootPage(s)->DeleteLeafEntry(s, key, reference, deletePath);
}

// Switching either way drops the remembered position, so a hint never survives from an earlier
// period of use.
void TMRVBTreePageIndex::SetEntryHint(bool on) {
    EntryHint = on;
    ForgetEntryHint();
}

// The hint is only a guess that is verified against the leaf. Any mismatch returns nil, and
// DeletePageItem then does the full search.
TMRVBTreePagePtr TMRVBTreePageIndex::HintedLeafOf(Integer s, Integer pageNo) {
    if (!EntryHint || HintedPageNo != pageNo || HintedRootPageNo != Tree.RootPageNo || pageNo == -1)
        return nullptr;
    TMRVBTreePagePtr leaf = Tree.GetIndexPage(s, HintedLeafPageNo);
    // The order matters: the key is read only after the page proved to be a leaf and the entry
    // number to be within its count.
    if (!leaf->GetIsLeaf() || HintedEntryNo >= leaf->GetEntryCount() ||
        DiskGetI32(leaf->GetPKey(HintedEntryNo)) != pageNo)
        return nullptr;
    return leaf;
}

// Descends once to the first leaf and then follows the right links, so entries come in key order
// without a new search for each. visit returns false to stop early; an empty index causes no
// visits.
template <class TVisit> void TMRVBTreePageIndex::ForEachEntry(Integer s, TVisit visit) {
    TMRVKeyPath path;
    if (!GetFirstPosition(s, path))
        return;
    Integer leafNo = path.Last().PageNo;
    const Integer maxWalk = Tree.MaxLevelWalk();
    for (Integer steps = 0; leafNo != -1; ++steps) {
        // Damaged links could form a ring that never reaches -1; the step limit turns that into an
        // error.
        if (steps > maxWalk)
            throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", leafNo,
                                0);
        TMRVBTreePagePtr leaf = Tree.GetIndexPage(s, leafNo);
        if (!leaf->GetIsLeaf())
            RaiseDamagedIndexPage(leafNo);
        for (Integer i = 0; i < leaf->GetEntryCount(); ++i)
            if (!visit(DiskGetI32(leaf->GetPKey(i)),
                       static_cast<Integer>(DiskGetU16(leaf->GetPReference(i)))))
                return;
        leafNo = leaf->GetRightPageNo();
    }
}

// ---------------------------------------------------------------------------------------------
// TMRVBTreeRecordPageIndex

Integer TMRVBTreeRecordPageIndex::RoomLimit(Integer) const {
    // The limit is inclusive, so a page qualifies while at least one more record fits: with a
    // maximum of 10, a count of 9 passes and 10 does not. The amount plays no part.
    return MaxRecordsPerPage - 1;
}

bool TMRVBTreeRecordPageIndex::GetFirstRecordPage(Integer s, Integer &pageNo) {
    TMRVKeyPath path;
    if (!GetFirstPosition(s, path))
        return false;
    pageNo = GetPageNo(s, path);
    return true;
}

bool TMRVBTreeRecordPageIndex::GetLastRecordPage(Integer s, Integer &pageNo) {
    TMRVKeyPath path;
    if (!GetLastPosition(s, path))
        return false;
    pageNo = GetPageNo(s, path);
    return true;
}

// The given page must itself have an entry, otherwise 20104 is raised. False means only that it is
// the last one, and nextPageNo then stays unchanged.
bool TMRVBTreeRecordPageIndex::GetNextRecordPage(Integer s, Integer pageNo, Integer &nextPageNo) {
    TMRVKeyPath path;
    if (!GetPosition(s, pageNo, path))
        throw EMRVException(20104, "Invalid page number");
    if (!GetNextPosition(s, path))
        return false;
    nextPageNo = GetPageNo(s, path);
    return true;
}

bool TMRVBTreeRecordPageIndex::GetPriorRecordPage(Integer s, Integer pageNo, Integer &priorPageNo) {
    TMRVKeyPath path;
    if (!GetPosition(s, pageNo, path))
        throw EMRVException(20105, "Invalid page number");
    if (!GetPriorPosition(s, path))
        return false;
    priorPageNo = GetPageNo(s, path);
    return true;
}

// n counts from 0 over all record pages in index order. With counts 3 and 4, n = 5 passes the
// first page (total 3) and gives index 2 on the second. A negative n skips the walk and ends in
// the same error as one that is too large.
void TMRVBTreeRecordPageIndex::GetRecordByRecNo(Integer s, Int64 n, Integer &pageNo, Integer &indexOnPage) {
    Int64 total = 0;
    bool found = false;
    if (n >= 0)
        ForEachEntry(s, [&](Integer page, Integer count) {
            if (n < total + count) {
                pageNo = page;
                indexOnPage = static_cast<Integer>(n - total);
                found = true;
                return false;
            }
            total += count;
            return true;
        });
    if (!found)
        throw EMRVException(20113, "Cannot set RecNo greater than RecordCount");
}

// The inverse of GetRecordByRecNo: with counts 3 and 4, index 2 on the second page gives 3 + 2 =
// 5. indexOnPage is added as given, so the caller must pass one that exists on the page.
void TMRVBTreeRecordPageIndex::GetRecNoByRecord(Integer s, Integer pageNo, Integer indexOnPage, Int64 &n) {
    Int64 total = 0;
    bool found = false;
    ForEachEntry(s, [&](Integer page, Integer count) {
        if (page == pageNo) {
            found = true;
            return false;
        }
        total += count;
        return true;
    });
    if (!found)
        throw EMRVException(20114, "Invalid page number");
    n = total + indexOnPage;
}

// Walks every leaf, so the cost grows with the number of record pages.
void TMRVBTreeRecordPageIndex::Validate(Integer s, Int64 recordCount) {
    Int64 total = 0;
    ForEachEntry(s, [&](Integer, Integer count) {
        total += count;
        return true;
    });
    if (total != recordCount)
        throw EMRVException(20292,
                            "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                            "MostUpdated.RecordCount=%d",
                            total, recordCount);
}

// ---------------------------------------------------------------------------------------------
// TMRVBTreeBlobPageIndex

Integer TMRVBTreeBlobPageIndex::RoomLimit(Integer amount) const {
    // Here the values are used bytes: with a PageDataSize of 4000 and an amount of 100, pages up
    // to 3897 qualify. An amount too large for any page makes the limit negative, which no 16-bit
    // value meets, so the search finds nothing.
    return Tree.PageManager->PageDataSize - 3 - amount;
}

Integer TMRVBTreeBlobPageIndex::GetBlobPageAllocatedSpace(Integer s, Integer pageNo) {
    TMRVKeyPath path;
    // -1 cannot be confused with a stored value, which lies between 0 and 65535.
    if (!GetPosition(s, pageNo, path))
        return -1;
    return GetPageValue(s, path);
}
