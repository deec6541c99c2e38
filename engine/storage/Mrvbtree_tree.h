// What every owner of a B-tree shares (the record index and the page indexes): the root page number,
// the key reference, the page manager, and moves of a key path along the leaf level.
#pragma once

#include "Mrvbtree_pages.h"

// The error codes an owner raises for the failures of a path move.
struct TMRVBTreeMoveCodes {
    Integer EmptyPath;   // next or prior of an empty path
    Integer NoNeighbour; // a level has no right (left) neighbour while moving
};

class TMRVBTree {
public:
    TMRVBTree(TMRVBTreeKeyRef *keyRef, TMRVPageManager *pageManager)
        : KeyRef(keyRef), PageManager(pageManager) {}

    // The root page, checked to be one (20023 otherwise). REQUIRES: RootPageNo is not -1.
    TMRVBTreePagePtr GetRootPage(Integer sessionID);
    TMRVBTreePagePtr GetIndexPage(Integer sessionID, Integer pageNo);
    // The cache's page of an index page number, for a page object of the caller's own.
    TMRVPage *BorrowIndexPage(Integer sessionID, Integer pageNo);
    // The root's FindByCondition (a tree without entries finds nothing), the root checked as by
    // GetRootPage; reference as there. REQUIRES: RootPageNo is not -1.
    bool FindByCondition(Integer sessionID, bool first, Byte *key, TMRVSearchCondition condition,
                         TMRVKeyPath &path, Byte *reference = nullptr);
    // Inserts the entry from the root down, the root checked as by GetRootPage.
    void InsertLeafEntry(Integer sessionID, Byte *key, const Byte *reference, TMRVKeyPath &path);
    // A new empty root leaf, dirty; RootPageNo takes its number.
    Integer CreateRoot(Integer sessionID);
    void FreeTree(Integer sessionID, bool keepRoot);

    bool GetNextPosition(Integer sessionID, TMRVKeyPath &path, const TMRVBTreeMoveCodes &codes);
    bool GetPriorPosition(Integer sessionID, TMRVKeyPath &path, const TMRVBTreeMoveCodes &codes);
    // Copies the key and / or the reference of the path's leaf entry (either may be nil); emptyCode
    // for an empty path, 20023 when the entry is not on its page.
    void ReadEntry(Integer sessionID, const TMRVKeyPath &path, Byte *key, Byte *reference, Integer emptyCode);
    // Whether the pages of path, found before one entry left its leaf, still hold the same places:
    // the same root, every node on the path with its entry count and the path's child, and the leaf
    // one entry short. Then only the leaf's later entries moved, each one place down.
    bool IsOnlyLeafShortened(Integer sessionID, const TMRVKeyPath &path);
    // The recursive check from the root (20028-20034, 20194, 20023, 20026).
    void CheckIntegrity(Integer sessionID);
    // The most pages a walk along one level may visit before it must have met its end: more means a
    // cycle in the links (20032).
    Integer MaxLevelWalk();

    TMRVBTreeKeyRef *KeyRef;      // borrowed
    TMRVPageManager *PageManager; // borrowed
    Integer RootPageNo = -1;
};
