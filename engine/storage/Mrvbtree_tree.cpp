// The shared part of a B-tree's owner: root access, creation and release of the tree, and path
// moves along the sibling links of each level.
#include "Mrvbtree_tree.h"

#include <cstring>
#include <limits>

#include "Mrvdiskbytes.h"
#include "Mrvexcept.h"

namespace {

// What a path move reads of a page: its links and entry count.
struct TPageLinks {
    Integer Left, Right, EntryCount;
};

// The links of an index page, its header checked, read through a page object on the stack that gives
// the page back at once: a step along a level makes no page object of its own in the heap.
TPageLinks ReadHeader(TMRVBTree &tree, Integer sessionID, Integer pageNo) {
    TMRVBTreePage page(tree.BorrowIndexPage(sessionID, pageNo), tree.KeyRef, tree.PageManager, true);
    page.ValidateHeader();
    return {page.GetLeftPageNo(), page.GetRightPageNo(), page.GetEntryCount()};
}

} // namespace

TMRVPage *TMRVBTree::BorrowIndexPage(Integer sessionID, Integer pageNo) {
    if (pageNo < 0)
        RaiseDamagedIndexPage(pageNo);
    return PageManager->GetPage(sessionID, pageNo, true, MRVBTreePageType);
}

TMRVBTreePagePtr TMRVBTree::GetIndexPage(Integer sessionID, Integer pageNo) {
    auto result =
        std::make_unique<TMRVBTreePage>(BorrowIndexPage(sessionID, pageNo), KeyRef, PageManager, true);
    result->ValidateHeader();
    return result;
}

TMRVBTreePagePtr TMRVBTree::GetRootPage(Integer sessionID) {
    TMRVBTreePagePtr root = GetIndexPage(sessionID, RootPageNo);
    if (!root->GetIsRoot())
        RaiseDamagedIndexPage(RootPageNo);
    return root;
}

bool TMRVBTree::FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                                TMRVKeyPath &path, Byte *reference) {
    // Every key look-up starts here: the root's page object lives on the stack, as an insert's does.
    TMRVBTreePage root(BorrowIndexPage(sessionID, RootPageNo), KeyRef, PageManager, true);
    root.ValidateHeader();
    if (!root.GetIsRoot())
        RaiseDamagedIndexPage(RootPageNo);
    return root.FindByCondition(sessionID, first, key, condition, path, reference);
}

void TMRVBTree::InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path) {
    // Every insert starts here: the root's page object lives on the stack, not in a block of its own.
    TMRVBTreePage root(BorrowIndexPage(sessionID, RootPageNo), KeyRef, PageManager, true);
    root.ValidateHeader();
    if (!root.GetIsRoot())
        RaiseDamagedIndexPage(RootPageNo);
    root.InsertLeafEntry(sessionID, key, reference, path);
}

bool TMRVBTree::IsOnlyLeafShortened(Integer sessionID, const TMRVKeyPath &path) {
    if (path.Count <= 0 || RootPageNo == -1 || path.Items[0].PageNo != RootPageNo)
        return false;
    // Down from the root by the links as they stand, so that no page the change gave up is read.
    TMRVBTreePagePtr page = GetRootPage(sessionID);
    for (Integer level = 0;; ++level) {
        const TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(level)];
        if (level == path.Count - 1)
            return page->GetIsLeaf() && page->GetEntryCount() == item.EntryCount - 1;
        if (page->GetIsLeaf() || page->GetEntryCount() != item.EntryCount || item.EntryNo < 0 ||
            item.EntryNo >= item.EntryCount)
            return false;
        const Integer childNo = DiskGetI32(page->GetPReference(item.EntryNo));
        if (childNo != path.Items[static_cast<std::size_t>(level + 1)].PageNo)
            return false;
        page = GetIndexPage(sessionID, childNo);
    }
}

Integer TMRVBTree::CreateRoot(Integer sessionID) {
    TMRVPage *page = PageManager->AddPage(sessionID, MRVBTreePageType);
    TMRVBTreePage root(page, KeyRef, PageManager, true);
    root.InitAsRoot();
    root.SetIsDirty(true);
    RootPageNo = root.GetPageNo();
    return RootPageNo;
}

void TMRVBTree::FreeTree(Integer sessionID, bool keepRoot) {
    TMRVBTreePagePtr root = GetRootPage(sessionID);
    root->FreeAllPages(sessionID, keepRoot);
    if (keepRoot) {
        root->InitAsRoot();
        root->SetIsDirty(true);
    }
}

Integer TMRVBTree::MaxLevelWalk() {
    const Int64 count = static_cast<Int64>(PageManager->GetWalkPageCount()) + 1;
    return count > std::numeric_limits<Integer>::max() || count < 1 ? std::numeric_limits<Integer>::max()
                                                                    : static_cast<Integer>(count);
}

bool TMRVBTree::GetNextPosition(Integer s, TMRVKeyPath &path, const TMRVBTreeMoveCodes &codes) {
    if (path.Count <= 0)
        throw EMRVException(codes.EmptyPath, "Index error: invalid position");
    Integer l = path.Count - 1;
    while (l >= 0 && path.Items[static_cast<std::size_t>(l)].EntryNo >=
                         path.Items[static_cast<std::size_t>(l)].EntryCount - 1)
        --l;
    if (l < 0)
        return false;
    ++path.Items[static_cast<std::size_t>(l)].EntryNo;
    for (Integer k = l + 1; k < path.Count; ++k) {
        TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(k)];
        const Integer right = ReadHeader(*this, s, item.PageNo).Right;
        if (right == -1)
            throw EMRVException(codes.NoNeighbour, "Index error: invalid page number");
        item = {right, 0, ReadHeader(*this, s, right).EntryCount};
    }
    return true;
}

bool TMRVBTree::GetPriorPosition(Integer s, TMRVKeyPath &path, const TMRVBTreeMoveCodes &codes) {
    if (path.Count <= 0)
        throw EMRVException(codes.EmptyPath, "Index error: invalid position");
    Integer l = path.Count - 1;
    while (l >= 0 && path.Items[static_cast<std::size_t>(l)].EntryNo < 1)
        --l;
    if (l < 0)
        return false;
    --path.Items[static_cast<std::size_t>(l)].EntryNo;
    for (Integer k = l + 1; k < path.Count; ++k) {
        TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(k)];
        const Integer left = ReadHeader(*this, s, item.PageNo).Left;
        if (left == -1)
            throw EMRVException(codes.NoNeighbour, "Index error: invalid page number");
        const Integer count = ReadHeader(*this, s, left).EntryCount;
        item = {left, count - 1, count};
    }
    return true;
}

void TMRVBTree::ReadEntry(Integer s, const TMRVKeyPath &path, Byte *key, Byte *reference, Integer emptyCode) {
    if (path.Count <= 0)
        throw EMRVException(emptyCode, "Index error: invalid position");
    const TMRVKeyPathItem &item = path.Last();
    // Every look-up of a record by its key ends here: the page object lives on the stack.
    TMRVBTreePage page(BorrowIndexPage(s, item.PageNo), KeyRef, PageManager, true);
    page.ValidateHeader();
    if (!page.GetIsLeaf() || item.EntryNo < 0 || item.EntryNo >= page.GetEntryCount())
        RaiseDamagedIndexPage(item.PageNo);
    if (key)
        std::memcpy(key, page.GetPKey(item.EntryNo), page.GetKeyPrefixSize());
    if (reference)
        std::memcpy(reference, page.GetPReference(item.EntryNo),
                    static_cast<std::size_t>(page.GetReferenceSize()));
}

void TMRVBTree::CheckIntegrity(Integer sessionID) {
    TMRVKeyPath path;
    GetRootPage(sessionID)->CheckIntegrity(sessionID, path);
}
