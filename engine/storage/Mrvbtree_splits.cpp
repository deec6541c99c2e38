// B-tree balance: root and non-root splits, node entry insert and delete with separator repair,
// merges with a neighbour on the same level, depth decrease, and the read-only integrity check.
#include <cstring>

#include "Mrvbtree_pages.h"
#include "Mrvdiskbytes.h"
#include "Mrvexcept.h"

namespace {

// The code tells which ordering rule was broken: 20028 inside a leaf, 20029 between two separators
// of a node, 20030 and 20031 between a separator and the child on its left or right, 20194 for the
// references of equal keys on either side of a separator.
[[noreturn]] void RaiseIntegrity(Integer code, Integer pageNo, Integer entryNo) {
    throw EMRVException(code, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, entryNo);
}

[[noreturn]] void RaiseLink(Integer code, Integer pageNo, Integer entryNo) {
    throw EMRVException(code, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo, entryNo);
}

// The integrity checks compare the references of equal keys only when this holds. With a shortened
// part, equal stored keys are not held to reference order.
bool NoShortenedParts(const TMRVBTreeKeyRef &keyRef) {
    for (const TMRVKeyPart &part : keyRef.Parts)
        if (part.ShortExtra != 0)
            return false;
    return true;
}

// The path item of the page being worked on's parent must exist.
void CheckParentLevel(const TMRVKeyPath &path, Integer pageNo) {
    // Level equal to Count is allowed: the page itself need not be on the path, only its parent at
    // Level - 1.
    if (path.Level < 1 || path.Level > path.Count)
        RaiseDamagedIndexPage(pageNo);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Splits

void TMRVBTreePageController::Split(Integer s, TMRVKeyPath &path) {
    if (Page->GetIsRoot())
        RootSplit(s, path);
    else
        NonRootSplit(s, path);
}

// The root keeps its page number, so whoever holds that number needs no change. Its entries move
// to two new pages one level down and it becomes a node over them. With n = 5 the left page takes
// entries 0 and 1, the right page 2 to 4.
void TMRVBTreePageController::RootSplit(Integer s, TMRVKeyPath &path) {
    const Integer n = Page->GetEntryCount();
    TMRVBTreePagePtr left = Page->AddIndexPage(s);
    TMRVBTreePagePtr right = Page->AddIndexPage(s);
    left->CopyFrom(*Page, 0, n / 2);
    right->CopyFrom(*Page, n / 2, n - n / 2);
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetRightPageNo(right->GetPageNo());
    right->SetLeftPageNo(left->GetPageNo());
    left->SetIsDirty(true);
    right->SetIsDirty(true);
    Page->SetIsLeaf(false);
    // Emptied only after both halves have been copied out.
    Page->SetEntryCount(0);
    // The page holds no entry here and one at the next call, so InsertNodeEntry appends both times
    // and never reads the path. Entry 0 gets no key because a node's first child has no separator.
    Page->InsertNodeEntry(s, nullptr, left->GetPageNo(), path);
    Page->InsertNodeEntry(s, right->GetPKey(0), right->GetPageNo(), path);
    Page->SetIsDirty(true);
}

// The upper half moves to a new right neighbour, and the parent gains an entry for it. With n = 5
// this page keeps entries 0 and 1 and the new one takes 2 to 4. The parent may overflow in turn,
// so a split can climb to the root.
void TMRVBTreePageController::NonRootSplit(Integer s, TMRVKeyPath &path) {
    CheckParentLevel(path, Page->GetPageNo());
    const Integer n = Page->GetEntryCount();
    TMRVBTreePagePtr newPage = Page->AddIndexPage(s);
    newPage->CopyFrom(*Page, n / 2, n - n / 2);
    // Must be read before this page's right link is pointed at the new page, or the old neighbour
    // would be lost from the chain.
    newPage->SetRightPageNo(Page->GetRightPageNo());
    newPage->SetLeftPageNo(Page->GetPageNo());
    newPage->SetIsDirty(true);
    if (newPage->GetRightPageNo() != -1) {
        TMRVBTreePagePtr right = Page->GetIndexPage(s, newPage->GetRightPageNo());
        right->SetLeftPageNo(newPage->GetPageNo());
        right->SetIsDirty(true);
    }
    Page->SetRightPageNo(newPage->GetPageNo());
    Page->SetEntryCount(static_cast<Word>(n / 2));
    Page->SetIsDirty(true);
    // InsertNodeEntry takes its position from the item at the current level, so the path has to
    // stand on the parent during the call. The level is put back afterwards.
    path.DecLevel();
    {
        TMRVBTreePagePtr parent = Page->GetIndexPage(s, path.GetCurrentPageNo());
        parent->InsertNodeEntry(s, newPage->GetPKey(0), newPage->GetPageNo(), path);
        parent->SetIsDirty(true);
    }
    path.IncLevel();
}

void TMRVBTreeNodeController::InsertNodeEntry(Integer s, const Byte *key, Integer childPageNo, TMRVKeyPath &path) {
    const Integer n = Page->GetEntryCount();
    Integer position = n;
    if (n > 1) {
        if (path.Level < 0 || path.Level >= path.Count)
            RaiseDamagedIndexPage(Page->GetPageNo());
        // The new child goes straight after the one that was split: a split of child 2 inserts at
        // 3. With at most one entry the place can only be the end, and the path is not consulted.
        position = path.Items[static_cast<std::size_t>(path.Level)].EntryNo + 1;
    }
    Byte reference[MRVBTreeNodeReferenceSize];
    DiskSetI32(reference, childPageNo);
    Page->InsertEntry(key, reference, position);
    // The entry goes in first and the size is tested after, so a split shares out the new entry
    // along with the old ones.
    if (Page->IsOverflow())
        Split(s, path);
    else
        Page->SetIsDirty(true);
}

// ---------------------------------------------------------------------------------------------
// Merges

bool TMRVBTreePageController::TryMerge(Integer s, TMRVKeyPath &path) {
    // True means this page's entries have gone to a neighbour and the page was removed, so the
    // caller must not touch it again. The left neighbour is tried first.
    if (Page->GetIsRoot())
        return false;
    if (Page->GetLeftPageNo() != -1 && TryMergeWithPage(s, Page->GetLeftPageNo(), path))
        return true;
    if (Page->GetRightPageNo() != -1)
        return TryMergeWithPage(s, Page->GetRightPageNo(), path);
    return false;
}

bool TMRVBTreePageController::TryMergeWithPage(Integer s, Integer siblingPageNo, TMRVKeyPath &path) {
    TMRVBTreePagePtr sibling = Page->GetIndexPage(s, siblingPageNo);
    if (sibling->GetIsLeaf() != Page->GetIsLeaf())
        RaiseDamagedIndexPage(siblingPageNo);
    if (!Page->CanMergeWithPage(*sibling))
        return false;
    // Whichever side is chosen, the neighbour survives and this page is given up. The neighbour
    // may hang under another parent, since the links run along the whole level.
    if (siblingPageNo == Page->GetLeftPageNo())
        MergeWithLeftPage(s, *sibling, path);
    else
        MergeWithRightPage(s, *sibling, path);
    Page->RemoveIndexPage(s, Page->GetPageNo());
    return true;
}

void TMRVBTreePageController::MergeWithLeftPage(Integer s, TMRVBTreePage &left, TMRVKeyPath &path) {
    CheckParentLevel(path, Page->GetPageNo());
    if (Page->GetRightPageNo() != -1) {
        TMRVBTreePagePtr right = Page->GetIndexPage(s, Page->GetRightPageNo());
        right->SetLeftPageNo(Page->GetLeftPageNo());
        right->SetIsDirty(true);
    }
    // DeleteNodeEntry requires the item at the current level to be the parent's own page. The
    // level is not raised again here, and a merge of the parent lowers it further.
    path.DecLevel();
    TMRVBTreePagePtr parent = Page->GetIndexPage(s, path.GetCurrentPageNo());
    if (!Page->GetIsLeaf() && Page->GetEntryCount() > 0) {
        // Entry 0 stops being a first entry: it needs a true separator.
        TMRVKeyBuffer first(Page->KeyRef->ShortKeySize);
        Page->GetFirstKey(s, first.Get());
        Page->UpdateKey(0, first.Get());
    }
    left.AppendFrom(*Page, 0, Page->GetEntryCount());
    left.SetRightPageNo(Page->GetRightPageNo());
    left.SetIsDirty(true);
    parent->DeleteNodeEntry(s, path, true);
}

void TMRVBTreePageController::MergeWithRightPage(Integer s, TMRVBTreePage &right, TMRVKeyPath &path) {
    CheckParentLevel(path, Page->GetPageNo());
    if (Page->GetLeftPageNo() != -1) {
        TMRVBTreePagePtr left = Page->GetIndexPage(s, Page->GetLeftPageNo());
        left->SetRightPageNo(Page->GetRightPageNo());
        left->SetIsDirty(true);
    }
    path.DecLevel();
    TMRVBTreePagePtr parent = Page->GetIndexPage(s, path.GetCurrentPageNo());
    // The right page's entry 0 is about to have entries in front of it, so it needs a real
    // separator. This page's entry 0 becomes the first one and needs none.
    if (!right.GetIsLeaf() && right.GetEntryCount() > 0) {
        TMRVKeyBuffer first(Page->KeyRef->ShortKeySize);
        right.GetFirstKey(s, first.Get());
        right.UpdateKey(0, first.Get());
    }
    right.InsertFrom(*Page, 0, Page->GetEntryCount());
    right.SetLeftPageNo(Page->GetLeftPageNo());
    right.SetIsDirty(true);
    parent->DeleteNodeEntry(s, path, false);
}

// Drops the entry of a child whose page was merged away, after repairing the separator its move
// made wrong. If the page then underflows it is merged itself, which calls this method on the next
// level up.
void TMRVBTreeNodeController::DeleteNodeEntry(Integer s, TMRVKeyPath &path, bool mergedLeft) {
    const Integer c = path.Level;
    if (c < 0 || c >= path.Count || path.Items[static_cast<std::size_t>(c)].PageNo != Page->GetPageNo())
        RaiseDamagedIndexPage(Page->GetPageNo());
    const Integer e = path.Items[static_cast<std::size_t>(c)].EntryNo;
    const Integer n = Page->GetEntryCount();
    if (e < 0 || e >= n)
        RaiseDamagedIndexPage(Page->GetPageNo());
    TMRVKeyBuffer key(Page->KeyRef->ShortKeySize);
    if (mergedLeft) {
        // The first key of this subtree becomes that of entry 1: the nearest ancestor separator
        // that bounds the subtree from the left takes it. Without entry 1 there is nothing to repair.
        if (e == 0 && n > 1) {
            std::memcpy(key.Get(), Page->GetPKey(1), Page->GetKeyPrefixSize());
            for (Integer l = c - 1; l >= 0; --l) {
                const TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(l)];
                // An entry 0 has no separator, so the search climbs on. If this page's entries are
                // [none, 50, 70] and its parent reached it through entry 3, separator 3 becomes
                // 50.
                if (item.EntryNo >= 1) {
                    TMRVBTreePagePtr ancestor = Page->GetIndexPage(s, item.PageNo);
                    if (item.EntryNo >= ancestor->GetEntryCount())
                        RaiseDamagedIndexPage(item.PageNo);
                    ancestor->UpdateKey(item.EntryNo, key.Get());
                    ancestor->SetIsDirty(true);
                    break;
                }
            }
        }
    } else {
        // The right neighbour now starts with the merged entries: its separator takes their key.
        std::memcpy(key.Get(), Page->GetPKey(e), Page->GetKeyPrefixSize());
        Integer l = c;
        // Climbs past each level where the path takes the last entry, to the first node that has
        // an entry further right: that one bounds the right neighbour. With e = 2 of 3 here and
        // entry 4 of 6 above, the parent's separator 5 is changed.
        while (l >= 0) {
            const TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(l)];
            const Integer count = l == c ? n : item.EntryCount;
            if (item.EntryNo != count - 1)
                break;
            --l;
        }
        if (l == c) {
            // With [none, 20, 40] and e = 1, entry 2 takes 20, and the deletion below leaves
            // [none, 20].
            Page->UpdateKey(e + 1, key.Get());
        } else if (l >= 0) {
            const TMRVKeyPathItem &item = path.Items[static_cast<std::size_t>(l)];
            TMRVBTreePagePtr ancestor = Page->GetIndexPage(s, item.PageNo);
            if (item.EntryNo + 1 >= ancestor->GetEntryCount())
                RaiseDamagedIndexPage(item.PageNo);
            ancestor->UpdateKey(item.EntryNo + 1, key.Get());
            ancestor->SetIsDirty(true);
        }
    }
    // Comes after the repairs, which count on the old entry numbers and read keys from this page.
    Page->DeleteEntry(e);
    Page->SetIsDirty(true);
    bool merged = false;
    if (Page->CanUnderflow())
        merged = TryMerge(s, path);
    // A root left with one child gives its level up (also when that entry is too large to underflow).
    if (!merged && Page->GetIsRoot() && Page->GetEntryCount() == 1)
        DecreaseTreeDepth(s);
}

// Pulls an only child's entries up into the root page and removes the child, repeating while the
// result is again a node with one child. The root's page number stays the same. The depth limit
// stops a chain of links that never reaches a leaf.
void TMRVBTreeNodeController::DecreaseTreeDepth(Integer s) {
    for (Integer depth = 0; !Page->GetIsLeaf() && Page->GetEntryCount() == 1; ++depth) {
        if (depth >= MRVMaxKeyPathDepth)
            RaiseDamagedIndexPage(Page->GetPageNo());
        const Integer childNo = GetChildPageNo(0);
        if (childNo == Page->GetPageNo())
            RaiseDamagedIndexPage(childNo);
        {
            TMRVBTreePagePtr child = Page->GetIndexPage(s, childNo);
            Page->CopyFrom(*child, 0, child->GetEntryCount());
        }
        // The root is alone on its level, so it must be marked as root and have no neighbours,
        // whatever the child had.
        Page->SetIsRoot(true);
        Page->SetLeftPageNo(-1);
        Page->SetRightPageNo(-1);
        Page->SetIsDirty(true);
        Page->RemoveIndexPage(s, childNo);
    }
}

// ---------------------------------------------------------------------------------------------
// Integrity check (read-only)

void TMRVBTreeLeafController::CheckIntegrity(Integer s, TMRVKeyPath &) {
    const Integer n = Page->GetEntryCount();
    const bool strict = NoShortenedParts(*Page->KeyRef);
    // Compares each entry with the next, so zero or one entry passes. Equal keys must have
    // strictly ascending references when no part is shortened: the same key and reference twice is
    // an error.
    for (Integer i = 0; i + 1 < n; ++i) {
        const Integer r = CompareKeys(false, s, Page->GetPKey(i), i + 1);
        if (r > 0 || (r == 0 && strict && CompareReferences(Page->GetPReference(i), i + 1) >= 0))
            RaiseIntegrity(20028, Page->GetPageNo(), i);
    }
}

void TMRVBTreeNodeController::CheckIntegrity(Integer s, TMRVKeyPath &path) {
    const Integer n = Page->GetEntryCount();
    const Integer pageNo = Page->GetPageNo();
    // The path holds the nodes from the root down to this one's parent. Finding this page among
    // them means a child link leads back up, and the recursion would not end.
    if (path.PageExists(pageNo))
        throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo, 0);
    bool childIsLeaf = false;
    for (Integer i = 0; i < n; ++i) {
        path.AddItem(pageNo, i, n);
        {
            TMRVBTreePagePtr child = BorrowChild(s, i, path);
            // Neighbouring entries must match the sibling links of their children. The first
            // child's left link and the last child's right link lead outside this node and are not
            // compared here.
            if (i > 0 && child->GetLeftPageNo() != GetChildPageNo(i - 1))
                RaiseLink(20033, pageNo, i);
            if (i < n - 1 && child->GetRightPageNo() != GetChildPageNo(i + 1))
                RaiseLink(20034, pageNo, i);
            // Every child sits on the level below: same kind as its siblings, never a root.
            if (i == 0)
                childIsLeaf = child->GetIsLeaf();
            if (child->GetIsRoot() || child->GetIsLeaf() != childIsLeaf)
                RaiseDamagedIndexPage(child->GetPageNo());
            child->CheckIntegrity(s, path);
        }
        path.DeleteLastItem();
    }
    // Separators: ascending, and each a bound between the children on its two sides.
    TMRVBTreeKeyRef *keyRef = Page->KeyRef;
    const bool strict = NoShortenedParts(*keyRef);
    TMRVKeyBuffer lastKey(keyRef->ShortKeySize), firstKey(keyRef->ShortKeySize);
    TMRVKeyBuffer lastRef(keyRef->ReferenceSize), firstRef(keyRef->ReferenceSize);
    // Starts at 1 because entry 0 has no separator. By now each child has passed its own check,
    // and the path is back to this node's ancestors, so its Count serves as the depth for the
    // descents below.
    for (Integer i = 1; i < n; ++i) {
        if (i + 1 < n && CompareKeys(false, s, Page->GetPKey(i), i + 1) > 0)
            RaiseIntegrity(20029, pageNo, i);
        BorrowChildAtDepth(s, i - 1, path.Count)->GetLastEntry(s, lastKey.Get(), lastRef.Get(), path.Count + 1);
        BorrowChildAtDepth(s, i, path.Count)->GetFirstEntry(s, firstKey.Get(), firstRef.Get(), path.Count + 1);
        // The separator may equal the key on either side. For a separator of 50, the left
        // subtree's last key may be at most 50 and the right subtree's first key at least 50.
        if (CompareKeys(false, s, lastKey.Get(), i) > 0)
            RaiseIntegrity(20030, pageNo, i);
        if (CompareKeys(false, s, firstKey.Get(), i) < 0)
            RaiseIntegrity(20031, pageNo, i);
        // Equal keys can run across two children, where no leaf's own check sees the pair, so
        // their reference order is tested here.
        if (strict && keyRef->CompareShortKeys(lastKey.Get(), firstKey.Get(), false, s, nullptr, nullptr) == 0 &&
            TMRVBTreeKeyRef::CompareReferences(lastRef.Get(), firstRef.Get(), keyRef->ReferenceSize) >= 0)
            RaiseIntegrity(20194, pageNo, i);
    }
}
