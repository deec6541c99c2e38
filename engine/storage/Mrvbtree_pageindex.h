// The per-table maps keyed by page number, kept as B-trees: the record page index (records on each
// record page) and the BLOB page index (bytes allocated on each small-BLOB page). A page whose value
// falls to 0 leaves its index.
#pragma once

#include <memory>

#include "Mrvbtree_tree.h"

class TMRVBTreePageIndex {
public:
    explicit TMRVBTreePageIndex(TMRVPageManager *pageManager);
    virtual ~TMRVBTreePageIndex() = default;
    TMRVBTreePageIndex(const TMRVBTreePageIndex &) = delete;
    TMRVBTreePageIndex &operator=(const TMRVBTreePageIndex &) = delete;

    // The largest page value that still takes an item of amount.
    virtual Integer RoomLimit(Integer amount) const = 0;
    bool CanAddNewItem(Integer value, Integer amount) const { return value <= RoomLimit(amount); }

    void CreateIndex(Integer sessionID);
    void DropIndex(Integer sessionID);
    void EmptyIndex(Integer sessionID);
    void OpenIndex(Integer rootPageNo) {
        Tree.RootPageNo = rootPageNo;
        ForgetEntryHint();
    }
    Integer GetRootPageNo() const { return Tree.RootPageNo; }

    bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetLastPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetNextPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetPriorPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetPosition(Integer sessionID, Integer pageNo, TMRVKeyPath &path);
    Word GetPageValue(Integer sessionID, const TMRVKeyPath &path);
    void SetPageValue(Integer sessionID, const TMRVKeyPath &path, Word value);
    // SetPageValue through a leaf the caller keeps borrowed between calls (a run of adds to one
    // page): held is taken, and its header checked, when it is not the entry's leaf or went stale;
    // the caller gives it back (ReleaseHeldLeaf) before anything else changes this index.
    void SetPageValueKeeping(Integer sessionID, const TMRVKeyPath &path, Word value, TMRVPage *&held);
    void ReleaseHeldLeaf(TMRVPage *&held);
    Integer GetPageNo(Integer sessionID, const TMRVKeyPath &path);
    // found, when given, receives the position of the page's entry.
    bool FindPageForNewItem(Integer sessionID, Integer amount, Integer &pageNo, TMRVKeyPath *found = nullptr);
    void AddPageItem(Integer sessionID, Integer amount, Integer pageNo);
    // AddPageItem for a page whose entry is at path (as FindPageForNewItem gave it, the index unchanged
    // since).
    void AddPageItemAt(Integer sessionID, Integer amount, const TMRVKeyPath &path);
    void DeletePageItem(Integer sessionID, Integer amount, Integer pageNo, Integer newValue);
    void CheckIntegrity(Integer sessionID) { Tree.CheckIntegrity(sessionID); }
    // While on (a statement that deletes many records of its table under the table's lock, one session
    // writing): an item deleted from the same page as the one before finds the page's entry where that
    // one found it, checked to still hold the page, without a descent from the root. Off forgets it.
    void SetEntryHint(bool on);

protected:
    // Calls visit (page number, value) for every entry in page order until it answers false.
    template <class TVisit> void ForEachEntry(Integer sessionID, TVisit visit);
    bool ScanLeafForRoom(Integer sessionID, Integer leafPageNo, bool backward, Integer amount,
                         Integer &pageNo, Integer &entryNo);
    // The leaf holding the entry the path ends at, checked to hold it; noPositionCode when the path is
    // empty.
    TMRVBTreePagePtr LeafOfEntry(Integer sessionID, const TMRVKeyPath &path, Integer noPositionCode);

    std::unique_ptr<TMRVPageKeyRef> KeyRef;
    TMRVBTree Tree;

private:
    // The leaf and entry of the page the last DeletePageItem found, noted while EntryHint is on; any
    // entry added or removed, or a tree made, emptied or opened, forgets it.
    bool EntryHint = false;
    Integer HintedPageNo = -1;
    Integer HintedLeafPageNo = -1;
    Integer HintedEntryNo = -1;
    Integer HintedRootPageNo = -1;
    void ForgetEntryHint() { HintedPageNo = -1; }
    // The hinted leaf when it still holds pageNo's entry at the hinted place.
    TMRVBTreePagePtr HintedLeafOf(Integer sessionID, Integer pageNo);
};

class TMRVBTreeRecordPageIndex : public TMRVBTreePageIndex {
public:
    using TMRVBTreePageIndex::TMRVBTreePageIndex;

    Integer RoomLimit(Integer amount) const override;
    Integer GetPageRecordCount(Integer sessionID, const TMRVKeyPath &path) {
        return GetPageValue(sessionID, path);
    }
    bool FindPageForNewRecord(Integer sessionID, Integer &pageNo, TMRVKeyPath *found = nullptr) {
        return FindPageForNewItem(sessionID, 1, pageNo, found);
    }
    void AddRecord(Integer sessionID, Integer pageNo, Integer count) {
        AddPageItem(sessionID, count, pageNo);
    }
    void AddRecordAt(Integer sessionID, const TMRVKeyPath &path) { AddPageItemAt(sessionID, 1, path); }
    void DeleteRecord(Integer sessionID, Integer pageNo, Integer recordsLeft) {
        DeletePageItem(sessionID, 1, pageNo, recordsLeft);
    }
    bool GetFirstRecordPage(Integer sessionID, Integer &pageNo);
    bool GetLastRecordPage(Integer sessionID, Integer &pageNo);
    bool GetNextRecordPage(Integer sessionID, Integer pageNo, Integer &nextPageNo);
    bool GetPriorRecordPage(Integer sessionID, Integer pageNo, Integer &priorPageNo);
    // n counts from 0 over all records in page order; 20113 past the last record.
    void GetRecordByRecNo(Integer sessionID, Int64 n, Integer &pageNo, Integer &indexOnPage);
    void GetRecNoByRecord(Integer sessionID, Integer pageNo, Integer indexOnPage, Int64 &n);
    // 20292 when the page counts do not add up to recordCount.
    void Validate(Integer sessionID, Int64 recordCount);

    Integer MaxRecordsPerPage = 0;
};

class TMRVBTreeBlobPageIndex : public TMRVBTreePageIndex {
public:
    using TMRVBTreePageIndex::TMRVBTreePageIndex;

    Integer RoomLimit(Integer amount) const override;
    bool FindPageForNewBlob(Integer sessionID, Integer size, Integer &pageNo) {
        return FindPageForNewItem(sessionID, size, pageNo);
    }
    void AddBlob(Integer sessionID, Integer size, Integer pageNo) { AddPageItem(sessionID, size, pageNo); }
    void DeleteBlob(Integer sessionID, Integer size, Integer pageNo) {
        DeletePageItem(sessionID, size, pageNo, -1);
    }
    // -1 when the page is not in the index.
    Integer GetBlobPageAllocatedSpace(Integer sessionID, Integer pageNo);
};
