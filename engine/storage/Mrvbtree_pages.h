// B-tree pages (page type 12): the 18-byte header and fixed entries inside a cached page's data, the
// short-lived page wrapper TMRVBTreePage, and the leaf and node controllers that search, insert,
// delete, descend, split and merge. Every page borrowed here is given back on every path out.
#pragma once

#include <memory>

#include "Mrvbtree_keys.h"
#include "Mrvdiskbytes.h"
#include "Mrvpage.h"
#include "Mrvtypes.h"
#include "Rtltypes.h"

// The B-tree header at the start of the page data (little-endian).
namespace TMRVBTreePageHeader {
constexpr Integer IsRootOffset = 0;
constexpr Integer IsLeafOffset = 1;
constexpr Integer LeftPageNoOffset = 2;
constexpr Integer RightPageNoOffset = 6;
constexpr Integer HasKeysOffset = 10;
constexpr Integer HasSuffixesOffset = 11;
constexpr Integer KeyPrefixSizeOffset = 12;
constexpr Integer EntryCountOffset = 14;
constexpr Integer PagePrefixSizeOffset = 16;
constexpr Integer Size = 18;
} // namespace TMRVBTreePageHeader

constexpr Word MRVBTreePageType = 12;
constexpr Integer MRVBTreeNodeReferenceSize = 4;
constexpr Integer MRVBTreeSuffixPtrSize = 6;

enum TMRVKeySearchType : Byte { kstFirst = 0, kstLast = 1, kstAny = 2 };
enum TMRVKeyPagePosition : Byte { kppOnKey = 0, kppBeforeKey = 1, kppEOF = 2 };

class TMRVBTreePage;
using TMRVBTreePagePtr = std::unique_ptr<TMRVBTreePage>;

class TMRVBTreePageController {
public:
    explicit TMRVBTreePageController(TMRVBTreePage *page) : Page(page) {}
    virtual ~TMRVBTreePageController() = default;

    virtual Integer CompareEntries(bool useFullKeys, Integer sessionID, Byte *key, const Byte *reference,
                                   Integer i) = 0;
    virtual void InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) = 0;
    virtual bool DeleteLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) = 0;
    // depth counts the levels above this page; a deeper tree is damage (20026).
    virtual void FreeAllPages(Integer sessionID, bool keepRoot, Integer depth) = 0;
    virtual void CheckIntegrity(Integer sessionID, TMRVKeyPath &path) = 0;
    virtual bool FindEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) = 0;
    virtual bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path) = 0;
    virtual bool GetLastPosition(Integer sessionID, TMRVKeyPath &path) = 0;
    // reference: nil, or where the found entry's reference is copied while its leaf is held.
    virtual bool FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                                 TMRVKeyPath &path, Byte *reference) = 0;
    virtual void GetFirstKey(Integer sessionID, Byte *key, Integer depth) = 0;
    virtual void GetLastKey(Integer sessionID, Byte *key, Integer depth) = 0;
    virtual void GetFirstEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) = 0;
    virtual void GetLastEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) = 0;

    // Position search on this page (start 0 on a leaf, 1 on a node).
    Integer GetKeyPosition(bool useFullKeys, Integer sessionID, Byte *key, const Byte *reference,
                           Integer start, TMRVKeyPagePosition &kind, TMRVKeySearchType searchType);
    // GetKeyPosition for an insert (kstAny): on the tree's right edge the last entry is asked first,
    // so that keys arriving in ascending order find their place with one comparison per page.
    Integer GetInsertPosition(bool useFullKeys, Integer sessionID, Byte *key, const Byte *reference,
                              Integer start, TMRVKeyPagePosition &kind);
    Integer CompareKeys(bool useFullKeys, Integer sessionID, Byte *key, Integer i);
    Integer CompareReferences(const Byte *reference, Integer i);

    // Splits and merges (REQUIRES: the path's current level is one past the parent's item).
    void Split(Integer sessionID, TMRVKeyPath &path);
    void RootSplit(Integer sessionID, TMRVKeyPath &path);
    void NonRootSplit(Integer sessionID, TMRVKeyPath &path);
    bool TryMerge(Integer sessionID, TMRVKeyPath &path);
    bool TryMergeWithPage(Integer sessionID, Integer siblingPageNo, TMRVKeyPath &path);
    void MergeWithLeftPage(Integer sessionID, TMRVBTreePage &left, TMRVKeyPath &path);
    void MergeWithRightPage(Integer sessionID, TMRVBTreePage &right, TMRVKeyPath &path);

    TMRVBTreePage *Page;
};

class TMRVBTreeLeafController : public TMRVBTreePageController {
public:
    using TMRVBTreePageController::TMRVBTreePageController;

    Integer CompareEntries(bool useFullKeys, Integer sessionID, Byte *key, const Byte *reference,
                           Integer i) override;
    void InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    bool DeleteLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    void FreeAllPages(Integer sessionID, bool keepRoot, Integer depth) override;
    void CheckIntegrity(Integer sessionID, TMRVKeyPath &path) override;
    bool FindEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path) override;
    bool GetLastPosition(Integer sessionID, TMRVKeyPath &path) override;
    bool FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                         TMRVKeyPath &path, Byte *reference) override;
    void GetFirstKey(Integer sessionID, Byte *key, Integer depth) override;
    void GetLastKey(Integer sessionID, Byte *key, Integer depth) override;
    void GetFirstEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) override;
    void GetLastEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) override;

    // The index of the entry with that reference (and key, when one is given), or -1. A hint that
    // holds the very key and reference answers without the binary search, as the search would.
    Integer FindEntryOnPage(Integer sessionID, Byte *key, const Byte *reference, Integer hint = -1);
    Integer FindFirstByCondition(Integer sessionID, Byte *key, TMRVSearchCondition condition);
    Integer FindLastByCondition(Integer sessionID, Byte *key, TMRVSearchCondition condition);
};

class TMRVBTreeNodeController : public TMRVBTreePageController {
public:
    using TMRVBTreePageController::TMRVBTreePageController;

    Integer CompareEntries(bool useFullKeys, Integer sessionID, Byte *key, const Byte *reference,
                           Integer i) override;
    void InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    bool DeleteLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    void FreeAllPages(Integer sessionID, bool keepRoot, Integer depth) override;
    void CheckIntegrity(Integer sessionID, TMRVKeyPath &path) override;
    bool FindEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) override;
    bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path) override;
    bool GetLastPosition(Integer sessionID, TMRVKeyPath &path) override;
    bool FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                         TMRVKeyPath &path, Byte *reference) override;
    void GetFirstKey(Integer sessionID, Byte *key, Integer depth) override;
    void GetLastKey(Integer sessionID, Byte *key, Integer depth) override;
    void GetFirstEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) override;
    void GetLastEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth) override;

    void GetChildPagesToCheck(Integer sessionID, Byte *key, TMRVSearchCondition condition, Integer &low,
                              Integer &high);
    void InsertNodeEntry(Integer sessionID, const Byte *key, Integer childPageNo, TMRVKeyPath &path);
    void DeleteNodeEntry(Integer sessionID, TMRVKeyPath &path, bool mergedLeft);
    void DecreaseTreeDepth(Integer sessionID);

    Integer GetChildPageNo(Integer i);
    // Child i's number for a descent that appended its path item: refused when the child is already
    // on the path (20032, a cycle).
    Integer GetChildPageNoOffPath(Integer i, const TMRVKeyPath &path);
    // Borrows child i for such a descent.
    TMRVBTreePagePtr BorrowChild(Integer sessionID, Integer i, const TMRVKeyPath &path);
    // Borrows child i for a descent without a path; depth counts the levels above the child.
    TMRVBTreePagePtr BorrowChildAtDepth(Integer sessionID, Integer i, Integer depth);
};

class TMRVBTreePage : public TMRVPageController {
public:
    // borrowed: the page came from GetPage or AddPage and is given back (PutPage) by the destructor.
    TMRVBTreePage(TMRVPage *page, TMRVBTreeKeyRef *keyRef, TMRVPageManager *pageManager, bool borrowed);
    ~TMRVBTreePage() override;
    TMRVBTreePage(const TMRVBTreePage &) = delete;
    TMRVBTreePage &operator=(const TMRVBTreePage &) = delete;

    bool GetIsRoot() const;
    void SetIsRoot(bool value);
    bool GetIsLeaf() const;
    void SetIsLeaf(bool value);
    Integer GetLeftPageNo() const;
    void SetLeftPageNo(Integer pageNo);
    Integer GetRightPageNo() const;
    void SetRightPageNo(Integer pageNo);
    bool GetHasKeys() const;
    void SetHasKeys(bool value);
    bool GetHasSuffixes() const;
    void SetHasSuffixes(bool value);
    Word GetKeyPrefixSize() const;
    void SetKeyPrefixSize(Word size);
    Word GetEntryCount() const;
    void SetEntryCount(Word count);
    Word GetPagePrefixSize() const;
    void SetPagePrefixSize(Word size);
    Integer GetReferenceSize() const;
    Integer GetEntrySize() const;
    Integer GetEntriesOffset() const;
    static Integer GetSuffixPtrSize() { return MRVBTreeSuffixPtrSize; }

    Byte *GetPKey(Integer i) const;
    Byte *GetPReference(Integer i) const;
    void UpdateKey(Integer i, const Byte *key);
    void UpdateReference(Integer i, const Byte *reference);

    void Init();
    void InitAsRoot();
    void CopyFrom(const TMRVBTreePage &source, Integer first, Integer count);
    void AppendFrom(const TMRVBTreePage &source, Integer first, Integer count);
    void InsertFrom(const TMRVBTreePage &source, Integer first, Integer count);
    void InsertEntry(const Byte *key, const Byte *reference, Integer position);
    // Puts count whole entries (ascending, entrySize bytes each, one after another at added) where
    // places say, each place counted among the entries the page held before (ascending, equal places
    // in the order given): the page then holds what inserting them one by one would leave. The
    // entries must fit (no room is made).
    void InsertEntries(const Byte *added, const std::vector<Integer> &places);
    void DeleteEntry(Integer position);
    bool CanAddEntry() const;
    // Whether the page has room for count entries.
    bool CanHoldEntries(Integer count) const;
    bool IsOverflow() const;
    bool CanUnderflow() const;
    // Whether the page, one entry shorter, would not yet be one that can underflow.
    bool CanLoseEntryWithoutUnderflow() const;
    // entriesLost: asked before that many entries leave this page (what a merge after them would see).
    bool CanMergeWithPage(const TMRVBTreePage &sibling, Integer entriesLost = 0) const;
    // 20023 when the header cannot describe a page of this tree (counts, sizes or flags out of range).
    void ValidateHeader() const;

    TMRVBTreePagePtr AddIndexPage(Integer sessionID);
    TMRVBTreePagePtr GetIndexPage(Integer sessionID, Integer pageNo);
    // The page of GetIndexPage, for a page object the caller makes (and validates) itself.
    TMRVPage *BorrowIndexPage(Integer sessionID, Integer pageNo);
    void RemoveIndexPage(Integer sessionID, Integer pageNo);

    // Dispatch to the leaf or the node controller.
    void InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path);
    bool DeleteLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path);
    bool FindEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path);
    // On a leaf: the index of the entry with that key and reference, or -1 (see FindEntryOnPage).
    Integer FindLeafEntry(Integer sessionID, Byte *key, const Byte *reference, Integer hint);
    bool GetFirstPosition(Integer sessionID, TMRVKeyPath &path);
    bool GetLastPosition(Integer sessionID, TMRVKeyPath &path);
    bool FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                         TMRVKeyPath &path, Byte *reference = nullptr);
    void FreeAllPages(Integer sessionID, bool keepRoot, Integer depth = 0);
    void CheckIntegrity(Integer sessionID, TMRVKeyPath &path);
    void GetFirstKey(Integer sessionID, Byte *key, Integer depth = 0);
    void GetLastKey(Integer sessionID, Byte *key, Integer depth = 0);
    void GetFirstEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth = 0);
    void GetLastEntry(Integer sessionID, Byte *key, Byte *reference, Integer depth = 0);
    // 20020 / 20024 on a leaf.
    void InsertNodeEntry(Integer sessionID, const Byte *key, Integer childPageNo, TMRVKeyPath &path);
    void DeleteNodeEntry(Integer sessionID, TMRVKeyPath &path, bool mergedLeft);

    TMRVBTreePageController &Controller() const;

    TMRVBTreeKeyRef *KeyRef;           // borrowed from the tree's owner
    TMRVPageManager *IndexPageManager; // borrowed
    // Held in place: a page object is made for every page visit, so it costs one allocation only.
    // Mutable because Controller() hands them out from a const page, as the owning pointers did.
    mutable TMRVBTreeLeafController LeafController;
    mutable TMRVBTreeNodeController NodeController;

private:
    bool Borrowed;
    Integer Capacity() const; // bytes for entries in a page of the page data size
};

// The header reads run for every entry a search or scan touches, hence inline.
inline bool TMRVBTreePage::GetIsLeaf() const {
    return GetPageData()[TMRVBTreePageHeader::IsLeafOffset] != 0;
}
inline bool TMRVBTreePage::GetHasSuffixes() const {
    return GetPageData()[TMRVBTreePageHeader::HasSuffixesOffset] != 0;
}
inline Word TMRVBTreePage::GetKeyPrefixSize() const {
    return DiskGetU16(GetPageData() + TMRVBTreePageHeader::KeyPrefixSizeOffset);
}
inline Word TMRVBTreePage::GetEntryCount() const {
    return DiskGetU16(GetPageData() + TMRVBTreePageHeader::EntryCountOffset);
}
inline Word TMRVBTreePage::GetPagePrefixSize() const {
    return DiskGetU16(GetPageData() + TMRVBTreePageHeader::PagePrefixSizeOffset);
}
inline Integer TMRVBTreePage::GetReferenceSize() const {
    return GetIsLeaf() ? KeyRef->ReferenceSize : MRVBTreeNodeReferenceSize;
}
inline Integer TMRVBTreePage::GetEntrySize() const {
    return GetKeyPrefixSize() + GetReferenceSize() + (GetHasSuffixes() ? MRVBTreeSuffixPtrSize : 0);
}
inline Integer TMRVBTreePage::GetEntriesOffset() const {
    return TMRVBTreePageHeader::Size + GetPagePrefixSize();
}
inline Byte *TMRVBTreePage::GetPKey(Integer i) const {
    return GetPageData() + GetEntriesOffset() + i * GetEntrySize();
}
inline Byte *TMRVBTreePage::GetPReference(Integer i) const {
    return GetPKey(i) + GetKeyPrefixSize();
}

// Raises the damage error of a page (20023).
[[noreturn]] void RaiseDamagedIndexPage(Integer pageNo);
