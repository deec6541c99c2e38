// The B-tree record index: building and dropping the tree, navigation in index order, record numbers,
// distinct views, condition scans, range estimates, unique checks and entry upkeep.
#include "Mrvbtree_recordindex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Mrvbaseengine.h"
#include "Mrvdiskbytes.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvscanconditions.h"

namespace {

const TMRVBTreeMoveCodes RecordIndexMove{20069, 20070};
const TMRVBTreeMoveCodes RecordIndexMovePrior{20069, 20071};

[[noreturn]] void RaiseInvalidPageNumber(Integer code) {
    throw EMRVException(code, "Invalid page number");
}

// Restores the key reference's compared part count and prefix lengths on every path out.
class TComparedPartsScope {
public:
    explicit TComparedPartsScope(TMRVRecordKeyRef &keyRef) : KeyRef(keyRef) {}
    ~TComparedPartsScope() {
        KeyRef.ComparedPartCount = KeyRef.GetPartCount();
        KeyRef.SetPartialCompare(nullptr, false);
    }
    TComparedPartsScope(const TComparedPartsScope &) = delete;
    TComparedPartsScope &operator=(const TComparedPartsScope &) = delete;

private:
    TMRVRecordKeyRef &KeyRef;
};

using TRecordBuffer = TMRVScopedBuffer;

void DeleteIndexPositionCache(TMRVIndexPositionCache *cache) {
    std::unique_ptr<TMRVIndexPositionCache> owned(cache);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Key source

TMRVFieldDefs *TMRVTableKeySource::GetKeyFieldDefs() {
    return TableData && TableData->FieldManager ? TableData->FieldManager->FieldDefs.get() : nullptr;
}

bool TMRVTableKeySource::ReadRecordForKey(Integer sessionID, const TMRVPageItemID &recordID, Byte *buffer) {
    TMRVFieldDefs *fieldDefs = GetKeyFieldDefs();
    if (!fieldDefs || !TableData->RecordManager)
        return false;
    // The record manager may fill more than the memory record (its own buffer size).
    const Integer size = fieldDefs->GetMemoryRecordBufferSize();
    TRecordBuffer record(std::max(size, TableData->RecordManager->RecordBufferSize));
    if (!TableData->ReadRecord(sessionID, recordID, record.Get()))
        return false;
    std::memcpy(buffer, record.Get(), static_cast<std::size_t>(size));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Construction and the tree

TMRVBTreeRecordIndex::TMRVBTreeRecordIndex(TMRVBaseIndexManager *indexManager)
    : TMRVIndex(indexManager), KeySource(indexManager ? indexManager->TableData : nullptr) {}

TMRVBTreeRecordIndex::~TMRVBTreeRecordIndex() = default;

namespace {

std::unique_ptr<TMRVIndex> NewBTreeRecordIndex(TMRVBaseIndexManager *manager) {
    return std::make_unique<TMRVBTreeRecordIndex>(manager);
}

} // namespace

// Every database data asks for it, on any thread, while other sessions' tables read the factory:
// it is written only when none or another one is installed.
void InstallMRVBTreeRecordIndexFactory() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    using TFactoryFunction = std::unique_ptr<TMRVIndex> (*)(TMRVBaseIndexManager *);
    const TFactoryFunction *installed = GetMRVRecordIndexFactory().target<TFactoryFunction>();
    if (installed == nullptr || *installed != &NewBTreeRecordIndex)
        SetMRVRecordIndexFactory(&NewBTreeRecordIndex);
}

TMRVBTree TMRVBTreeRecordIndex::Tree() {
    TMRVBTree tree(KeyRef.get(), IndexManager->GetPageManager(this));
    tree.RootPageNo = Definition->RootPageNo;
    return tree;
}

bool TMRVBTreeRecordIndex::IsOnlyLeafShortened(Integer sessionID, const TMRVKeyPath &position) {
    return Tree().IsOnlyLeafShortened(sessionID, position);
}

void TMRVBTreeRecordIndex::BuildKeyRef() {
    auto keyRef = std::make_unique<TMRVRecordKeyRef>();
    // No field manager: no source at all (20044); a manager without definitions: 20045.
    const bool hasFieldManager = KeySource.TableData && KeySource.TableData->FieldManager;
    keyRef->Assign(*Definition, hasFieldManager ? &KeySource : nullptr);
    keyRef->ReferenceSize = static_cast<Word>(MRVPageItemIDSize);
    KeyRef = std::move(keyRef);
}

void TMRVBTreeRecordIndex::CheckRoot(Integer code) const {
    if (Definition->RootPageNo == -1)
        RaiseInvalidPageNumber(code);
}

Integer TMRVBTreeRecordIndex::CursorSession(const TMRVCursor *cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionID : SystemSessionID;
}

void TMRVBTreeRecordIndex::CheckIntegrity(Integer sessionID) {
    CheckRoot(20121);
    Tree().CheckIntegrity(sessionID);
}

// ---------------------------------------------------------------------------------------------
// Life of the tree

namespace {

// Every page must hold three entries: a split then leaves each node page two at least, so that every
// level of the tree at least halves the pages below it. (With one entry to a page the tree grew a
// level for every record, and an entry larger than a page ran over the page it was copied to.)
constexpr Integer MinEntriesPerPage = 3;

void CheckKeyFitsPages(const TMRVBTreeKeyRef &keyRef, const TMRVPageManager &pages) {
    const Integer referenceSize = std::max<Integer>(MRVPageItemIDSize, MRVBTreeNodeReferenceSize);
    const Integer largestKey =
        (pages.PageDataSize - TMRVBTreePageHeader::Size) / MinEntriesPerPage - referenceSize;
    if (keyRef.ShortKeySize > largestKey)
        throw EMRVException(MRVErrorIndexKeyTooLarge,
                            "Index key is too large to fit in current database page: %d bytes, at most %d. "
                            "Please increase page size of database file or decrease key size",
                            keyRef.ShortKeySize, largestKey);
}

} // namespace

void TMRVBTreeRecordIndex::CreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def) {
    ForgetTreePositions();
    TMRVIndex::CreateIndex(cursor, def);
    BuildKeyRef();
    const Integer session = CursorSession(cursor);
    CheckKeyFitsPages(*KeyRef, *IndexManager->GetPageManager(this));
    TMRVBTree tree(KeyRef.get(), IndexManager->GetPageManager(this));
    Definition->RootPageNo = tree.CreateRoot(session);
    // A lasting key must hold for every row; a temporary index of a query keeps its build as it was.
    if (cursor)
        InsertEveryRecord(session, !Definition->Temporary && (Definition->Unique || Definition->Primary));
}

void TMRVBTreeRecordIndex::CheckDefinition(const TMRVIndexDef &def) {
    TMRVIndex::CreateIndex(nullptr, def);
    BuildKeyRef();
    CheckKeyFitsPages(*KeyRef, *IndexManager->GetPageManager(this));
}

void TMRVBTreeRecordIndex::InsertEveryRecord(Integer session, bool refuseDuplicates) {
    // The table's records in its own order, as a fresh cursor on the table would read them.
    TMRVTableData *table = IndexManager->TableData;
    TMRVFieldDefs *fieldDefs = KeySource.GetKeyFieldDefs();
    TRecordBuffer record(
        std::max(fieldDefs->GetMemoryRecordBufferSize(), table->RecordManager->RecordBufferSize));
    TMRVNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.IsBOF = true;
    info.RecordBuffer = record.Get();
    for (;;) {
        table->RecordManager->GetRecordBuffer(session, info);
        if (info.GetRecordResult != grrOK)
            break;
        // The same tests as a post's: a row that a post could not store refuses the whole build.
        if (Definition->Primary && refuseDuplicates && KeyIsAllNull(record.Get()))
            MRVRaiseNullPrimaryKey(*Definition);
        if (refuseDuplicates && !CanInsertRecord(session, record.Get()))
            MRVRaiseDuplicateKey(*Definition);
        InsertEntry(session, record.Get(), info.RecordID);
    }
}

bool TMRVBTreeRecordIndex::KeyIsAllNull(const Byte *record) const {
    return std::all_of(KeyRef->Parts.begin(), KeyRef->Parts.end(), [record](const TMRVKeyPart &part) {
        return CheckNullFlag(static_cast<Integer>(part.FieldNo), record);
    });
}

bool TMRVBTreeRecordIndex::EntriesMatchRecords(Integer s, Int64 recordCount, Int64 &entryCount) {
    entryCount = 0;
    std::vector<TMRVPageItemID> ids;
    TMRVTableData *table = IndexManager->TableData;
    try {
        TMRVKeyPath path;
        for (bool found = GetFirstPosition(s, path); found; found = GetNextPosition(s, path)) {
            // A torn tree may hold a cycle: more entries than records is enough to know.
            if (++entryCount > recordCount)
                return false;
            const TMRVPageItemID id = GetRecordID(s, path);
            TMRVNavigationInfo info;
            info.GetRecordMode = grmCurrent;
            info.RecordID = id;
            table->RecordManager->GetRecordBuffer(s, info);
            if (info.GetRecordResult != grrOK)
                return false;
            ids.push_back(id);
        }
    } catch (const EMRVException &) {
        entryCount = -1;
        return false;
    }
    if (entryCount != recordCount)
        return false;
    std::sort(ids.begin(), ids.end(), [](const TMRVPageItemID &a, const TMRVPageItemID &b) {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.ItemNo < b.ItemNo;
    });
    return std::adjacent_find(ids.begin(), ids.end(), [](const TMRVPageItemID &a, const TMRVPageItemID &b) {
               return a.PageNo == b.PageNo && a.ItemNo == b.ItemNo;
           }) == ids.end();
}

bool TMRVBTreeRecordIndex::RepairFromRecords(Integer s, Int64 recordCount, Int64 &entryCount) {
    ForgetTreePositions();
    if (Definition->RootPageNo >= 0 && EntriesMatchRecords(s, recordCount, entryCount))
        return true;
    if (Definition->RootPageNo >= 0) {
        try {
            Tree().FreeTree(s, false);
        } catch (const EMRVException &) {
            // A damaged tree: its pages stay where they are.
        }
    }
    TMRVBTree tree(KeyRef.get(), IndexManager->GetPageManager(this));
    Definition->RootPageNo = tree.CreateRoot(s);
    InsertEveryRecord(s, false);
    return false;
}

void TMRVBTreeRecordIndex::DropIndex(Integer sessionID) {
    ForgetTreePositions();
    CheckRoot(20119);
    Tree().FreeTree(sessionID, false);
    Definition->RootPageNo = -1;
}

void TMRVBTreeRecordIndex::EmptyIndex(Integer sessionID) {
    ForgetTreePositions();
    CheckRoot(20120);
    Tree().FreeTree(sessionID, true);
}

void TMRVBTreeRecordIndex::OpenIndex(const TMRVIndexDef &def) {
    ForgetTreePositions();
    TMRVIndex::OpenIndex(def);
    BuildKeyRef();
}

void TMRVBTreeRecordIndex::RebuildTemporaryIndex(TMRVCursor *cursor) {
    DropIndex(CursorSession(cursor));
    CreateIndex(cursor, *Definition);
}

// ---------------------------------------------------------------------------------------------
// Positions

bool TMRVBTreeRecordIndex::GetFirstPosition(Integer s, TMRVKeyPath &path) {
    CheckRoot(20121);
    path.Clear();
    return Tree().GetRootPage(s)->GetFirstPosition(s, path);
}

bool TMRVBTreeRecordIndex::GetLastPosition(Integer s, TMRVKeyPath &path) {
    CheckRoot(20122);
    path.Clear();
    return Tree().GetRootPage(s)->GetLastPosition(s, path);
}

bool TMRVBTreeRecordIndex::GetNextPosition(Integer s, TMRVKeyPath &path) {
    return Tree().GetNextPosition(s, path, RecordIndexMove);
}

bool TMRVBTreeRecordIndex::GetPriorPosition(Integer s, TMRVKeyPath &path) {
    return Tree().GetPriorPosition(s, path, RecordIndexMovePrior);
}

TMRVPageItemID TMRVBTreeRecordIndex::GetRecordID(Integer s, const TMRVKeyPath &path) {
    Byte reference[MRVPageItemIDSize];
    Tree().ReadEntry(s, path, nullptr, reference, 20068);
    return MRVReadPageItemID(reference);
}

TMRVKeyPath *TMRVBTreeRecordIndex::CreateIndexPosition() {
    return std::make_unique<TMRVKeyPath>().release();
}

void TMRVBTreeRecordIndex::FreeIndexPosition(TMRVKeyPath *&position) {
    std::unique_ptr<TMRVKeyPath> owned(position);
    position = nullptr;
}

bool TMRVBTreeRecordIndex::GetIndexPosition(Integer s, const TMRVPageItemID &recordID, Byte *recordBuffer,
                                            TMRVKeyPath &position) {
    CheckRoot(20124);
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, key.Get());
    Byte reference[MRVPageItemIDSize];
    MRVWritePageItemID(reference, recordID);
    position.Clear();
    return Tree().GetRootPage(s)->FindEntry(s, key.Get(), reference, position);
}

Integer TMRVBTreeRecordIndex::CompareRecordPositionsInIndex(const TMRVKeyPath &position1,
                                                            const TMRVKeyPath &position2) {
    return position1.Compare(position2);
}

void TMRVBTreeRecordIndex::GetRecordIDByIndexPosition(Integer s, const TMRVKeyPath &position,
                                                      TMRVPageItemID &recordID) {
    CheckRoot(20121);
    if (position.Count <= 0)
        throw EMRVException(20068, "Index error: invalid position");
    TMRVBTree tree = Tree();
    TMRVBTreePagePtr page = tree.GetRootPage(s);
    for (Integer level = 0; level < position.Count; ++level) {
        const Integer entry = position.Items[static_cast<std::size_t>(level)].EntryNo;
        const bool last = level == position.Count - 1;
        if (entry < 0 || entry >= page->GetEntryCount() || page->GetIsLeaf() != last)
            throw EMRVException(20068, "Index error: invalid position");
        if (last) {
            recordID = MRVReadPageItemID(page->GetPReference(entry));
            return;
        }
        page = tree.GetIndexPage(s, page->NodeController.GetChildPageNo(entry));
    }
}

Int64 TMRVBTreeRecordIndex::GetBitmapRecNoByIndexPosition(const TMRVKeyPath &position) {
    return position.GetBitmapRecNoByIndexPosition(GetMaxEntriesPerPage());
}

void TMRVBTreeRecordIndex::GetIndexPositionByBitmapRecNo(TMRVKeyPath &position, Int64 bitmapRecNo) {
    position.FillItemsByBitmapRecNo(bitmapRecNo, GetMaxEntriesPerPage());
}

Integer TMRVBTreeRecordIndex::GetMaxEntriesPerPage() {
    return IndexManager->GetPageManager(this)->PageDataSize /
           (KeyRef->ShortKeySize + MRVBTreeNodeReferenceSize);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TMRVBTreeRecordIndex::AnswerPosition(Integer s, TMRVNavigationInfo &info,
                                          TMRVIndexPositionCacheHolder &cache, Integer tableState,
                                          const TMRVKeyPath *path) {
    if (!path) {
        if (info.GetRecordMode == grmNext) {
            info.GetRecordResult = grrEOF;
            info.IsEOF = true;
            info.IsBOF = false;
        } else {
            info.GetRecordResult = grrBOF;
            info.IsBOF = true;
            info.IsEOF = false;
        }
        return;
    }
    info.GetRecordResult = grrOK;
    info.IsBOF = false;
    info.IsEOF = false;
    info.RecordID = GetRecordID(s, *path);
    const TMRVGetRecordMode mode = info.GetRecordMode;
    info.GetRecordMode = grmCurrent;
    try {
        IndexManager->TableData->RecordManager->GetRecordBuffer(s, info);
    } catch (...) {
        info.GetRecordMode = mode;
        throw;
    }
    info.GetRecordMode = mode;
    if (!cache)
        cache = TMRVIndexPositionCacheHolder(std::make_unique<TMRVIndexPositionCache>().release(),
                                             &DeleteIndexPositionCache);
    cache->IndexObjectID = Definition->ObjectID;
    cache->State = tableState;
    cache->TreeNumber = TreeNumber;
    cache->RecordID = info.RecordID;
    cache->KeyPath.Assign(*path);
}

void TMRVBTreeRecordIndex::GetRecordBuffer(Integer s, TMRVNavigationInfo &info,
                                           TMRVIndexPositionCacheHolder &cache, Integer tableState) {
    if (info.GetRecordMode == grmCurrent)
        throw EMRVException(20053, "Invalid 'get record' mode for index: grmCurrent");
    CheckRoot(20123);
    TMRVKeyPath path;
    bool found;
    bool moved = true;
    if (info.IsBOF || info.IsEOF) {
        // From an edge of an empty index there is nothing to move to: the far edge, as a record
        // manager answers for an empty table (not an error).
        if (!(info.IsBOF ? GetFirstPosition(s, path) : GetLastPosition(s, path))) {
            AnswerPosition(s, info, cache, tableState, nullptr);
            return;
        }
        found = true;
    } else {
        if (cache && cache->IndexObjectID == Definition->ObjectID && cache->RecordID == info.RecordID &&
            cache->State == tableState && cache->TreeNumber == TreeNumber) {
            path.Assign(cache->KeyPath);
            found = path.Count > 0;
        } else
            found = GetIndexPosition(s, info.RecordID, info.RecordBuffer, path);
        if (found)
            moved = info.GetRecordMode == grmNext ? GetNextPosition(s, path) : GetPriorPosition(s, path);
    }
    if (!found) {
        info.GetRecordResult = grrError;
        return;
    }
    AnswerPosition(s, info, cache, tableState, moved ? &path : nullptr);
}

void TMRVBTreeRecordIndex::GetClosestRecordBuffer(Integer s, TMRVNavigationInfo &info,
                                                  TMRVIndexPositionCacheHolder &cache, Integer tableState) {
    CheckRoot(20293);
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(info.RecordBuffer, key.Get());
    TMRVKeyPath path;
    const bool next = info.GetRecordMode == grmNext;
    const bool found = Tree().FindByCondition(s, next, key.Get(), next ? scGreater : scLower, path);
    AnswerPosition(s, info, cache, tableState, found ? &path : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Record numbers and distinct

Int64 TMRVBTreeRecordIndex::GetRecNoByRecordID(Integer s, const TMRVPageItemID &recordID,
                                               Byte *recordBuffer) {
    TMRVKeyPath path;
    if (!GetIndexPosition(s, recordID, recordBuffer, path))
        return -1;
    TMRVBTree tree = Tree();
    Int64 n = path.Last().EntryNo + 1;
    Integer pageNo = tree.GetIndexPage(s, path.Last().PageNo)->GetLeftPageNo();
    const Integer maxWalk = tree.MaxLevelWalk();
    for (Integer steps = 0; pageNo != -1; ++steps) {
        if (steps > maxWalk)
            throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo,
                                0);
        TMRVBTreePagePtr page = tree.GetIndexPage(s, pageNo);
        n += page->GetEntryCount();
        pageNo = page->GetLeftPageNo();
    }
    return n;
}

TMRVPageItemID TMRVBTreeRecordIndex::GetRecordIDByRecNo(Integer s, Int64 recNo) {
    TMRVKeyPath path;
    if (!GetFirstPosition(s, path))
        throw EMRVException(20074, "Cannot retrieve record from empty index");
    TMRVBTree tree = Tree();
    Int64 before = 0;
    Integer pageNo = path.Last().PageNo;
    const Integer maxWalk = tree.MaxLevelWalk();
    for (Integer steps = 0; pageNo != -1 && recNo >= 1; ++steps) {
        if (steps > maxWalk)
            throw EMRVException(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo,
                                0);
        TMRVBTreePagePtr page = tree.GetIndexPage(s, pageNo);
        const Integer count = page->GetEntryCount();
        if (before + count >= recNo)
            return MRVReadPageItemID(page->GetPReference(static_cast<Integer>(recNo - before - 1)));
        before += count;
        pageNo = page->GetRightPageNo();
    }
    throw EMRVException(20075, "Cannot set RecNo greater than RecordCount");
}

void TMRVBTreeRecordIndex::ApplyDistinctToRecordBitmap(Integer s, TMRVRecordBitmap *bitmap,
                                                       Integer fieldCount) {
    if (!bitmap)
        throw EMRVException(20076, "Pointer is nil");
    TComparedPartsScope scope(*KeyRef);
    KeyRef->ComparedPartCount = std::clamp(fieldCount, 0, KeyRef->GetPartCount());
    TMRVKeyPath path;
    if (!GetFirstPosition(s, path))
        return;
    TMRVBTree tree = Tree();
    TMRVKeyBuffer key(KeyRef->ShortKeySize), previousKey(KeyRef->ShortKeySize);
    Byte reference[MRVPageItemIDSize], previousReference[MRVPageItemIDSize];
    bool havePrevious = false;
    do {
        if (!bitmap->IsRecordVisible(Definition->ObjectID, path))
            continue;
        tree.ReadEntry(s, path, key.Get(), reference, 20068);
        if (havePrevious && KeyRef->CompareShortKeys(key.Get(), previousKey.Get(), true, s, reference,
                                                     previousReference) == 0) {
            bitmap->HideRecord(Definition->ObjectID, path);
            continue;
        }
        std::memcpy(previousKey.Get(), key.Get(), static_cast<std::size_t>(KeyRef->ShortKeySize));
        std::memcpy(previousReference, reference, sizeof reference);
        havePrevious = true;
    } while (GetNextPosition(s, path));
}

// ---------------------------------------------------------------------------------------------
// Condition scans

TMRVBTreeSearchInfo *TMRVBTreeRecordIndex::CreateSearchInfo() {
    return std::make_unique<TMRVBTreeSearchInfo>().release();
}

void TMRVBTreeRecordIndex::FreeSearchInfo(TMRVBTreeSearchInfo *&searchInfo) {
    std::unique_ptr<TMRVBTreeSearchInfo> owned(searchInfo);
    searchInfo = nullptr;
}

bool TMRVBTreeRecordIndex::FindByScanCondition(Integer s, bool first,
                                               const TMRVScanSearchCondition &condition, bool partialCompare,
                                               Integer partCount, TMRVKeyPath &path) {
    CheckRoot(20121);
    if (!condition.KeyRecordBuffer)
        throw EMRVException(20077, "Pointer is nil");
    TComparedPartsScope scope(*KeyRef);
    KeyRef->ComparedPartCount = std::clamp(partCount, 0, KeyRef->GetPartCount());
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(condition.KeyRecordBuffer, key.Get());
    KeyRef->SetPartialCompare(condition.KeyRecordBuffer, partialCompare);
    path.Clear();
    return Tree().FindByCondition(s, first, key.Get(), condition.SearchCondition, path);
}

bool TMRVBTreeRecordIndex::FindKeyFromLeafHint(Integer s, const TMRVScanSearchCondition &condition,
                                               Integer &hintLeaf, TMRVPageItemID &recordID) {
    CheckRoot(20121);
    if (!condition.KeyRecordBuffer)
        throw EMRVException(20077, "Pointer is nil");
    TComparedPartsScope scope(*KeyRef);
    KeyRef->ComparedPartCount = std::clamp(condition.KeyFieldCount, 0, KeyRef->GetPartCount());
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(condition.KeyRecordBuffer, key.Get());
    KeyRef->SetPartialCompare(condition.KeyRecordBuffer, false);
    const bool shortened = std::any_of(KeyRef->Parts.begin(), KeyRef->Parts.end(),
                                       [](const TMRVKeyPart &part) { return part.ShortExtra != 0; });
    TMRVBTree tree = Tree();
    if (hintLeaf != -1 && !shortened) {
        // The hinted leaf on the stack, its found entry's reference read while it is held: one fetch.
        TMRVBTreePage leaf(tree.BorrowIndexPage(s, hintLeaf), tree.KeyRef, tree.PageManager, true);
        leaf.ValidateHeader();
        const Integer n = leaf.GetEntryCount();
        TMRVBTreeLeafController &entries = leaf.LeafController;
        if (leaf.GetIsLeaf() && n > 0 && entries.CompareKeys(false, s, key.Get(), 0) > 0 &&
            (leaf.GetRightPageNo() == -1 || entries.CompareKeys(false, s, key.Get(), n - 1) < 0)) {
            TMRVKeyPagePosition kind;
            const Integer position = entries.GetKeyPosition(false, s, key.Get(), nullptr, 0, kind, kstFirst);
            if (kind != kppOnKey)
                return false;
            if (position < 0 || position >= n)
                RaiseDamagedIndexPage(hintLeaf);
            recordID = MRVReadPageItemID(leaf.GetPReference(position));
            return true;
        }
    }
    // The reference is read while the descent holds the leaf, not by fetching the leaf again.
    TMRVKeyPath path;
    Byte reference[MRVPageItemIDSize];
    if (!tree.FindByCondition(s, true, key.Get(), scEqual, path, reference))
        return false;
    hintLeaf = path.Last().PageNo;
    recordID = MRVReadPageItemID(reference);
    return true;
}

bool TMRVBTreeRecordIndex::GetCurrentPosition(Integer s, bool restart, bool forward,
                                              TMRVScanSearchCondition *startCondition, Byte *recordBuffer,
                                              const TMRVPageItemID &recordID, TMRVBTreeSearchInfo &info) {
    TMRVKeyPath &current = info.CurrentPosition;
    if (!startCondition) {
        if (restart)
            return forward ? GetFirstPosition(s, current) : GetLastPosition(s, current);
        return GetIndexPosition(s, recordID, recordBuffer, current);
    }
    if (!FindByScanCondition(s, forward, *startCondition, startCondition->PartialCompare,
                             startCondition->KeyFieldCount, current))
        return false;
    if (restart)
        return true;
    // The scan goes on from a given record: from the record itself, or from just before the start
    // when the record lies before the range.
    TMRVKeyPath own;
    if (!GetIndexPosition(s, recordID, recordBuffer, own))
        return false;
    const Integer c = own.Compare(current);
    // A record before the start is never the first entry, so there is always a step back.
    if (forward ? c < 0 : c > 0)
        return forward ? GetPriorPosition(s, current) : GetNextPosition(s, current);
    current.Assign(own);
    return true;
}

bool TMRVBTreeRecordIndex::GetEndPosition(Integer s, bool forward, TMRVScanSearchCondition *startCondition,
                                          TMRVScanSearchCondition *endCondition, TMRVBTreeSearchInfo &info) {
    info.EndPosition.reset();
    if (!startCondition)
        return true;
    TMRVScanSearchCondition *condition = endCondition ? endCondition : startCondition;
    auto end = std::make_unique<TMRVKeyPath>();
    // The end bound compares with its own prefix flag.
    if (!FindByScanCondition(s, !forward, *condition, condition->PartialCompare, condition->KeyFieldCount,
                             *end))
        return false;
    info.EndPosition = std::move(end);
    return true;
}

bool TMRVBTreeRecordIndex::FindRecord(Integer s, bool restart, bool forward,
                                      TMRVScanSearchCondition *startCondition,
                                      TMRVScanSearchCondition *endCondition, Byte *recordBuffer,
                                      TMRVPageItemID &recordID, TMRVBTreeSearchInfo *searchInfo) {
    if (!searchInfo)
        throw EMRVException(20077, "Pointer is nil");
    if (restart && searchInfo->Started)
        throw EMRVException(20078, "Index error: invalid params");
    TMRVBTreeSearchInfo &info = *searchInfo;
    bool found = true;
    // The first hit of an equality range from its edge lies on an equal key, so within the range:
    // a look-up that stops there needs no second descent for the range's other end.
    const bool equalityFromEdge = restart && startCondition && startCondition->SearchCondition == scEqual &&
                                  (!endCondition || endCondition == startCondition);
    if (restart || !info.Started) {
        found = GetCurrentPosition(s, restart, forward, startCondition, recordBuffer, recordID, info);
        if (found && !info.Started) {
            if (equalityFromEdge)
                info.EndPending = true;
            else
                found = GetEndPosition(s, forward, startCondition, endCondition, info);
        }
    } else if (info.EndPending) {
        info.EndPending = false;
        found = GetEndPosition(s, forward, startCondition, endCondition, info);
    }
    if (found && !restart)
        found =
            forward ? GetNextPosition(s, info.CurrentPosition) : GetPriorPosition(s, info.CurrentPosition);
    if (found && info.EndPosition) {
        const Integer c = CompareRecordPositionsInIndex(info.CurrentPosition, *info.EndPosition);
        found = forward ? c <= 0 : c >= 0;
    }
    if (!found)
        return false;
    recordID = GetRecordID(s, info.CurrentPosition);
    if (!info.Started) {
        info.Forward = forward;
        info.Started = true;
    }
    return true;
}

void TMRVBTreeRecordIndex::TakeRestOfLeaf(Integer s, TMRVBTreeSearchInfo &info,
                                          const std::function<void(const TMRVPageItemID &)> &visit) {
    if (!info.Started || !info.Forward || info.EndPending || info.CurrentPosition.Count <= 0)
        return;
    TMRVKeyPathItem &leaf = info.CurrentPosition.Last();
    Integer last = leaf.EntryCount - 1;
    // Positions on one leaf share their path above it: the range ends on this leaf at the end's entry.
    if (info.EndPosition && info.EndPosition->Count == info.CurrentPosition.Count &&
        info.EndPosition->Last().PageNo == leaf.PageNo)
        last = std::min(last, info.EndPosition->Last().EntryNo);
    if (leaf.EntryNo >= last)
        return;
    TMRVBTree tree = Tree();
    TMRVBTreePage page(tree.BorrowIndexPage(s, leaf.PageNo), tree.KeyRef, tree.PageManager, true);
    page.ValidateHeader();
    // A leaf that does not hold the entries the path counts is left to the steps, which report it.
    if (!page.GetIsLeaf() || last >= page.GetEntryCount())
        return;
    for (Integer entryNo = leaf.EntryNo + 1; entryNo <= last; ++entryNo)
        visit(MRVReadPageItemID(page.GetPReference(entryNo)));
    leaf.EntryNo = last;
}

Integer TMRVBTreeRecordIndex::CompareRecordBuffersByIndex(const Byte *buffer1, const Byte *buffer2,
                                                          Integer fieldCount) {
    // An edit outside the key, the usual case, leaves the key's bytes as they were. With the key
    // reference comparing that many parts already, the check changes nothing to be restored.
    const Integer partCount = std::clamp(fieldCount, 0, KeyRef->GetPartCount());
    const bool partsSet = KeyRef->ComparedPartCount == partCount;
    if (partsSet && KeyRef->HaveSameKeyBytes(buffer1, buffer2))
        return 0;
    TComparedPartsScope scope(*KeyRef);
    KeyRef->ComparedPartCount = partCount;
    if (!partsSet && KeyRef->HaveSameKeyBytes(buffer1, buffer2))
        return 0;
    TMRVKeyBuffer key1(KeyRef->FullKeySize), key2(KeyRef->FullKeySize);
    KeyRef->MakeFullKeyFromRecordBuffer(buffer1, key1.Get());
    KeyRef->MakeFullKeyFromRecordBuffer(buffer2, key2.Get());
    return KeyRef->CompareFullKeys(key1.Get(), key2.Get());
}

Integer TMRVBTreeRecordIndex::CompareConditions(const TMRVScanSearchCondition &condition1,
                                                const TMRVScanSearchCondition &) {
    switch (condition1.SearchCondition) {
    case scGreater:
    case scGreaterEqual:
        return -1;
    case scLower:
    case scLowerEqual:
        return 1;
    default:
        return 0;
    }
}

Int64 TMRVBTreeRecordIndex::GetApproxRangeRecordCount(Integer s, Int64 tableRecordCount,
                                                      TMRVScanSearchCondition *startCondition,
                                                      TMRVScanSearchCondition *endCondition) {
    CheckRoot(20125);
    TMRVScanSearchCondition *low = startCondition, *high = endCondition;
    if (low && high && CompareConditions(*low, *high) >= 0)
        std::swap(low, high);
    if (!low)
        low = high;
    if (!high)
        high = low;
    if (!low)
        return tableRecordCount;
    // Both searches compare over the lower bound's field count; no prefix comparison.
    const Integer parts = low->KeyFieldCount;
    TMRVKeyPath path;
    if (!FindByScanCondition(s, true, *low, false, parts, path))
        return 0;
    const double f1 = path.GetApproxRecNoInPercents();
    if (!FindByScanCondition(s, false, *high, false, parts, path))
        return 0;
    const double f2 = path.GetApproxRecNoInPercents();
    const double estimate = std::nearbyint((f2 - f1) * static_cast<double>(tableRecordCount));
    if (estimate < 0)
        return 0;
    if (estimate > static_cast<double>(tableRecordCount))
        return tableRecordCount;
    return static_cast<Int64>(estimate);
}

// ---------------------------------------------------------------------------------------------
// Unique checks and entry upkeep

bool TMRVBTreeRecordIndex::CanInsertRecord(Integer s, const Byte *record) {
    CheckRoot(20126);
    if (!Definition->Unique && !Definition->Primary)
        return true;
    // Ties on cut columns are decided with the new record's full key, built from this buffer.
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(record, key.Get());
    if (TMRVBTreePagePtr leaf = InsertHintLeafFor(s, key.Get(), nullptr)) {
        // Every entry of an equal key lies on this leaf: the leaf's search answers as the descent's.
        TMRVKeyPagePosition kind;
        leaf->LeafController.GetInsertPosition(true, s, key.Get(), nullptr, 0, kind);
        return kind != kppOnKey;
    }
    TMRVKeyPath path;
    return !Tree().GetRootPage(s)->FindByCondition(s, true, key.Get(), scEqual, path);
}

bool TMRVBTreeRecordIndex::CanUpdateRecord(Integer s, const Byte *oldRecord, const Byte *newRecord) {
    if (CompareRecordBuffersByIndex(oldRecord, newRecord, KeyRef->GetPartCount()) == 0)
        return true;
    return CanInsertRecord(s, newRecord);
}

void TMRVBTreeRecordIndex::InsertEntry(Integer s, const Byte *record, const TMRVPageItemID &recordID) {
    GiveBackKeptPages();
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(record, key.Get());
    Byte reference[MRVPageItemIDSize];
    MRVWritePageItemID(reference, recordID);
    if (InsertHints && InsertOnHintedLeaf(s, key.Get(), reference))
        return;
    InsertThroughTree(s, key.Get(), reference);
}

void TMRVBTreeRecordIndex::InsertThroughTree(Integer s, Byte *key, const Byte *reference) {
    TMRVKeyPath path;
    Tree().InsertLeafEntry(s, key, reference, path);
    if (InsertHints && path.Count > 0) {
        InsertLeafPageNo = path.Last().PageNo;
        InsertHintSessionID = s;
        InsertHintRootPageNo = Definition->RootPageNo;
    }
}

void TMRVBTreeRecordIndex::SetInsertHints(bool on) {
    GiveBackKeptPages();
    InsertHints = on;
    InsertLeafPageNo = -1;
}

Int64 TMRVBTreeRecordIndex::NewTreeNumber() {
    static std::atomic<Int64> last{0};
    return ++last;
}

void TMRVBTreeRecordIndex::ForgetTreePositions() {
    ForgetLeafHints();
    TreeNumber = NewTreeNumber();
}

void TMRVBTreeRecordIndex::ForgetLeafHints() {
    GiveBackKeptPages();
    HintedLeafPageNo = -1;
    HintedEntryNo = -1;
    InsertLeafPageNo = -1;
}

// While the hints are on only inserts reach the tree, and an insert frees no page: every page the
// path of one held is still a page of this tree, and the one it names is a leaf or is refused. On a
// leaf of the tree, sorted with its neighbours, a place after the first entry and before the last (or
// after the first on the last leaf) is the place the descent from the root reaches, and every entry
// of an equal key lies on the leaf.
TMRVBTreePagePtr TMRVBTreeRecordIndex::InsertHintLeafFor(Integer s, Byte *key, const Byte *reference) {
    if (!InsertHints || InsertLeafPageNo == -1 || InsertHintSessionID != s ||
        InsertHintRootPageNo != Definition->RootPageNo)
        return nullptr;
    TMRVBTreePagePtr leaf = Tree().GetIndexPage(s, InsertLeafPageNo);
    const Integer n = leaf->GetEntryCount();
    if (!leaf->GetIsLeaf() || n == 0)
        return nullptr;
    TMRVBTreeLeafController &entries = leaf->LeafController;
    const auto compareAt = [&](Integer i) {
        const Integer r = entries.CompareKeys(true, s, key, i);
        return r == 0 && reference ? entries.CompareReferences(reference, i) : r;
    };
    if (compareAt(0) <= 0)
        return nullptr;
    if (leaf->GetRightPageNo() != -1 && compareAt(n - 1) >= 0)
        return nullptr;
    return leaf;
}

bool TMRVBTreeRecordIndex::InsertOnHintedLeaf(Integer s, Byte *key, const Byte *reference) {
    TMRVBTreePagePtr leaf = InsertHintLeafFor(s, key, reference);
    // A leaf without room splits: that needs the path from the root.
    if (!leaf || !leaf->CanAddEntry())
        return false;
    TMRVKeyPagePosition kind;
    const Integer position = leaf->LeafController.GetInsertPosition(true, s, key, reference, 0, kind);
    leaf->InsertEntry(key, reference, position);
    leaf->SetIsDirty(true);
    return true;
}

bool TMRVBTreeRecordIndex::DeleteEntry(Integer s, const Byte *record, const TMRVPageItemID &recordID,
                                       bool keepLeaf) {
    TMRVKeyBuffer key(KeyRef->ShortKeySize);
    KeyRef->MakeShortKeyFromRecordBuffer(record, key.Get());
    Byte reference[MRVPageItemIDSize];
    MRVWritePageItemID(reference, recordID);
    // A delete may merge leaves and free pages: the insert hint is not trusted after one.
    InsertLeafPageNo = -1;
    const bool tryHint = LeafHints && HintRest == 0;
    if (tryHint && DeleteFromHintedLeaf(s, key.Get(), reference, keepLeaf))
        return true;
    // The descent may merge or free the kept leaf.
    GiveBackKeptPages();
    if (tryHint && HintMisses >= HintMissesBeforeRest) {
        HintMisses = 0;
        HintRest = HintRestLength;
    }
    TMRVKeyPath path;
    const bool deleted = Tree().GetRootPage(s)->DeleteLeafEntry(s, key.Get(), reference, path);
    if (LeafHints) {
        if (HintRest > 0 && --HintRest > 0) {
            HintedLeafPageNo = -1;
            HintedEntryNo = -1;
        } else {
            NoteHintedLeaf(s, deleted ? path : TMRVKeyPath());
        }
    }
    return deleted;
}

void TMRVBTreeRecordIndex::SetLeafHints(bool on) {
    GiveBackKeptPages();
    LeafHints = on;
    HintedLeafPageNo = -1;
    HintedEntryNo = -1;
    HintMisses = 0;
    HintRest = 0;
}

// Within the statement nothing but its own changes reach the tree, and only a merge frees a page: a
// leaf noted after a change without one is still a leaf of this tree, so an entry found on it is the
// entry the descent would reach. The leaf's page then changes exactly as through the descent. A leaf
// kept borrowed since the last delete is that page as this delete would fetch it: while it is held
// nothing but deletes from it changed the tree (any other change gives it back first), and no other
// session reached it (the statement holds the table's lock between its rows).
bool TMRVBTreeRecordIndex::DeleteFromHintedLeaf(Integer s, Byte *key, const Byte *reference, bool keepLeaf) {
    if (HintedLeafPageNo == -1 || HintSessionID != s || HintRootPageNo != Definition->RootPageNo)
        return false;
    TMRVBTreePagePtr leaf = std::move(KeptLeaf);
    if (!leaf || leaf->GetPageNo() != HintedLeafPageNo)
        leaf = Tree().GetIndexPage(s, HintedLeafPageNo);
    if (!leaf->GetIsLeaf())
        return false;
    // Rows deleted in the index's order sit one after another: the next one has moved into the place
    // of the one deleted before it.
    Integer entryNo = leaf->FindLeafEntry(s, key, reference, HintedEntryNo);
    // Or it has gone on to the next leaf: the right link of a leaf of this tree names the next one.
    // Its entry found there is the entry the descent would reach (key and record ID name one entry).
    if (entryNo < 0 && leaf->GetRightPageNo() != -1) {
        leaf = Tree().GetIndexPage(s, leaf->GetRightPageNo());
        if (!leaf->GetIsLeaf())
            return false;
        entryNo = leaf->FindLeafEntry(s, key, reference, 0);
        if (entryNo >= 0)
            HintedLeafPageNo = leaf->GetPageNo();
    }
    if (entryNo < 0) {
        ++HintMisses;
        return false;
    }
    if (!StaysWithoutMerge(s, *leaf))
        return false;
    HintMisses = 0;
    leaf->DeleteEntry(entryNo);
    leaf->SetIsDirty(true);
    HintedEntryNo = entryNo;
    if (keepLeaf)
        KeptLeaf = std::move(leaf);
    return true;
}

// The descent's delete merges the leaf only when it underflows and a neighbour (the left one first)
// can take its entries; a root never merges. A leaf at the edge of underflow whose neighbours are too
// full stays as it is, as the descent would leave it, so its deletes need no descent either (they
// were a tenth of a small DELETE's deletes and a fifth of its time). A neighbour that is no leaf
// sends the delete down the tree, which refuses the damage.
bool TMRVBTreeRecordIndex::StaysWithoutMerge(Integer s, TMRVBTreePage &leaf) {
    if (leaf.CanLoseEntryWithoutUnderflow() || leaf.GetIsRoot())
        return true;
    for (const Integer siblingNo : {leaf.GetLeftPageNo(), leaf.GetRightPageNo()}) {
        if (siblingNo == -1)
            continue;
        TMRVBTreePagePtr sibling = Tree().GetIndexPage(s, siblingNo);
        if (!sibling->GetIsLeaf() || leaf.CanMergeWithPage(*sibling, 1))
            return false;
    }
    return true;
}

void TMRVBTreeRecordIndex::GiveBackKeptPages() {
    KeptLeaf.reset();
}

void TMRVBTreeRecordIndex::NoteHintedLeaf(Integer s, const TMRVKeyPath &path) {
    HintedLeafPageNo = -1;
    HintedEntryNo = -1;
    if (path.Count == 0 || path.Level != path.Count)
        return;
    const TMRVKeyPathItem &parent = path.Last();
    TMRVBTreePagePtr node = Tree().GetIndexPage(s, parent.PageNo);
    if (node->GetIsLeaf() || parent.EntryNo < 0 || parent.EntryNo >= node->GetEntryCount())
        return;
    HintedLeafPageNo = DiskGetI32(node->GetPReference(parent.EntryNo));
    HintSessionID = s;
    HintRootPageNo = Definition->RootPageNo;
}

void TMRVBTreeRecordIndex::InsertRecord(TMRVCursor *cursor) {
    CheckRoot(20127);
    InsertEntry(CursorSession(cursor), cursor->CurrentRecordBuffer, cursor->CurrentRecordID);
}

void TMRVBTreeRecordIndex::DeleteRecord(TMRVCursor *cursor) {
    CheckRoot(20127);
    if (!DeleteEntry(CursorSession(cursor), cursor->CurrentRecordBuffer, cursor->CurrentRecordID, true))
        throw EMRVException(20027, "Index error: cannot delete entry. Entry not found");
}

void TMRVBTreeRecordIndex::UpdateRecord(TMRVCursor *cursor, bool removeOld) {
    CheckRoot(20127);
    const bool known =
        !removeOld && KeyChangeCursor == cursor && KeyChangeRecordID == cursor->CurrentRecordID;
    const bool changed =
        known ? KeyChanged
              : CompareRecordBuffersByIndex(cursor->OldRecordBuffer, cursor->CurrentRecordBuffer,
                                            KeyRef->GetPartCount()) != 0;
    KeyChangeCursor = removeOld ? cursor : nullptr;
    KeyChangeRecordID = cursor->CurrentRecordID;
    KeyChanged = changed;
    if (!changed)
        return;
    const Integer s = CursorSession(cursor);
    if (removeOld) {
        if (!DeleteEntry(s, cursor->OldRecordBuffer, cursor->CurrentRecordID))
            throw EMRVException(20250, "Index error: cannot delete entry. Entry not found");
    } else
        InsertEntry(s, cursor->CurrentRecordBuffer, cursor->CurrentRecordID);
}
