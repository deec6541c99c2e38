// The search planner's scans: the table's (or the cursor index's) own order, an index range in the
// cursor's own index, an index range for a cursor in record order, an index range for a cursor in
// another index's order, and the answer from a complete record bitmap; with the record tests of the
// conditions that the scan itself does not guarantee.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Mrvbtree_keys.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvmemory.h"
#include "Mrvplanner.h"

namespace {

// The work record of one scan: a zeroed engine buffer, with every expression of the array reading
// from it while the scan runs and from the cursor's own record afterwards.
class TScanBuffer {
public:
    TScanBuffer(const TMRVPlannerScan &scan, Integer size)
        : FScan(scan), FBuffer(static_cast<Byte *>(MemoryManager->AllocMem(std::max<Integer>(size, 1)))) {
        Bind(FBuffer);
    }
    ~TScanBuffer() {
        Bind(FScan.Cursor->CurrentRecordBuffer);
        MemoryManager->FreeMem(FBuffer);
    }
    TScanBuffer(const TScanBuffer &) = delete;
    TScanBuffer &operator=(const TScanBuffer &) = delete;
    Byte *Get() const { return FBuffer; }

private:
    void Bind(Byte *buffer) {
        if (!buffer)
            return;
        for (Integer i = 0; i < FScan.Array->GetCount(); ++i)
            if (auto *expression = dynamic_cast<TMRVExpression *>(FScan.Array->GetItem(i)->Expression))
                expression->AssignCursorBuffer(buffer, false);
    }

    const TMRVPlannerScan &FScan;
    Byte *FBuffer;
};

// A search info of an index, given back on every path out.
class TSearchInfoHolder {
public:
    explicit TSearchInfoHolder(TMRVIndex *index) : FIndex(index), FInfo(index->CreateSearchInfo()) {}
    ~TSearchInfoHolder() {
        if (FInfo)
            FIndex->FreeSearchInfo(FInfo);
    }
    TSearchInfoHolder(const TSearchInfoHolder &) = delete;
    TSearchInfoHolder &operator=(const TSearchInfoHolder &) = delete;
    TMRVBTreeSearchInfo *Get() const { return FInfo; }

private:
    TMRVIndex *FIndex;
    TMRVBTreeSearchInfo *FInfo;
};

// A record buffer of the cursor for the record filter callback, freed on every path out.
class TCallbackBuffer {
public:
    TCallbackBuffer(TMRVTableData *table, TMRVCursor *cursor)
        : FTable(table), FCursor(cursor), FBuffer(cursor->AllocateRecordBuffer()) {}
    ~TCallbackBuffer() {
        FTable->ClearBlobsCacheInRecordBuffer(FBuffer);
        FCursor->FreeRecordBuffer(FBuffer);
    }
    TCallbackBuffer(const TCallbackBuffer &) = delete;
    TCallbackBuffer &operator=(const TCallbackBuffer &) = delete;
    Byte *Get() const { return FBuffer; }

private:
    TMRVTableData *FTable;
    TMRVCursor *FCursor;
    Byte *FBuffer;
};

Integer WorkBufferSize(const TMRVTableData *table, const TMRVCursor *cursor) {
    return std::max(table->RecordManager->RecordBufferSize + 7, cursor->RecordBufferSize);
}

void Deliver(const TMRVPlannerScan &scan, const TMRVPageItemID &recordID) {
    if (scan.RecordID)
        *scan.RecordID = recordID;
}

// The fields a scan in the table's own order converts for its tests: those its expressions read,
// when nothing else looks at the work record (a record filter callback, an index condition).
// False: the whole record is needed.
bool TestedFieldsOnly(const TMRVPlannerScan &scan, std::vector<Integer> &fieldNos) {
    if (scan.CursorIndexID != -1 || (scan.Callback && *scan.Callback))
        return false;
    for (Integer i = 0; i < scan.Array->GetCount(); ++i) {
        if (i == scan.Start || i == scan.End)
            continue;
        auto *expression = dynamic_cast<TMRVExpression *>(scan.Array->GetItem(i)->Expression);
        if (!expression)
            return false;
        if (!expression->IsEmpty() && !expression->GetRecordFieldNumbers(scan.Cursor, fieldNos))
            return false;
    }
    return true;
}

// Whether a test of the scan may answer otherwise for the same record later (a walk must not test
// ahead then).
bool HasVolatileTests(const TMRVPlannerScan &scan) {
    for (Integer i = 0; i < scan.Array->GetCount(); ++i) {
        auto *expression = dynamic_cast<TMRVExpression *>(scan.Array->GetItem(i)->Expression);
        if (expression && expression->HasVolatileNodes())
            return true;
    }
    return false;
}

// The records a scan or walk is about to read, hinted to the record manager, and the hint withdrawn
// on every path out.
class TRecordReadsHint {
public:
    explicit TRecordReadsHint(TMRVBaseRecordManager *records) : FRecords(records) {}
    ~TRecordReadsHint() {
        if (FActive)
            FRecords->EndRecordReadsHint();
    }
    TRecordReadsHint(const TRecordReadsHint &) = delete;
    TRecordReadsHint &operator=(const TRecordReadsHint &) = delete;
    void Hint(const std::vector<TMRVPageItemID> &recordIDs) {
        FRecords->HintRecordReads(recordIDs);
        FActive = true;
    }

private:
    TMRVBaseRecordManager *FRecords;
    bool FActive = false;
};

// Records read and tested between two hints of a scan's reads.
constexpr std::size_t HintedReads = 512;

// The record the cursor last read at the scan's current record ID, where that record is gone (another
// session deleted it): nil when the cursor noted none, and the step then starts from the view's edge.
const TMRVStepRecord *VanishedCurrent(const TMRVPlannerScan &scan) {
    const TMRVStepRecord &noted = scan.Cursor->StepRecord;
    return noted.Holds(scan.CurrentRecordID, scan.Cursor->RecordDataSize) ? &noted : nullptr;
}

// Whether a record lies past a vanished current record in the scan's direction, in the cursor index's
// order: its key, then its record ID as the index orders equal keys.
bool LiesPastVanished(const TMRVPlannerScan &scan, TMRVIndex *cursorIndex, const TMRVStepRecord &vanished,
                      const Byte *record, const TMRVPageItemID &recordID) {
    Integer c = cursorIndex->CompareRecordBuffersByIndex(record, vanished.Record(),
                                                         std::numeric_limits<Integer>::max());
    if (c == 0) {
        Byte own[MRVPageItemIDSize], gone[MRVPageItemIDSize];
        MRVWritePageItemID(own, recordID);
        MRVWritePageItemID(gone, vanished.RecordID());
        c = TMRVBTreeKeyRef::CompareReferences(own, gone, MRVPageItemIDSize);
    }
    return scan.Forward ? c > 0 : c < 0;
}

[[noreturn]] void RaisePositionError(Integer code, Integer indexID, const TMRVPageItemID &recordID) {
    throw EMRVException(code, "Cannot find record position in index %d, RecordID = %d %d", indexID,
                        recordID.PageNo, static_cast<Integer>(recordID.ItemNo));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Record tests

bool TMRVSearchPlanner::IsRecordMatchCondition(const TMRVScanSearchCondition &condition, const Byte *buffer) {
    if (condition.SearchCondition == scNone)
        return false;
    const Integer c =
        TableData->GetIndex(condition.IndexObjectID)
            ->CompareRecordBuffersByIndex(buffer, condition.KeyRecordBuffer, condition.KeyFieldCount);
    switch (condition.SearchCondition) {
    case scEqual:
        return c == 0;
    case scLower:
        return c < 0;
    case scGreater:
        return c > 0;
    case scLowerEqual:
        return c <= 0;
    case scGreaterEqual:
        return c >= 0;
    default:
        return false;
    }
}

void TMRVSearchPlanner::ResolveTests(TMRVPlannerScan &scan) {
    scan.Tests.clear();
    for (Integer i = 0; i < scan.Array->GetCount(); ++i) {
        if (i == scan.Start || i == scan.End)
            continue;
        const TMRVScanSearchCondition *condition = scan.Array->GetItem(i);
        TMRVPlannerScan::TTest test;
        if (condition->Expression) {
            test.Expression = dynamic_cast<TMRVExpression *>(condition->Expression);
            if (!test.Expression || test.Expression->IsEmpty())
                continue;
            test.Steps = TMRVRecordTest::Make(*test.Expression);
        } else {
            test.Condition = condition;
        }
        scan.Tests.push_back(test);
    }
    scan.TestsResolved = true;
}

bool TMRVSearchPlanner::IsRecordMatchConditions(const TMRVPlannerScan &scan, const TMRVPageItemID &recordID,
                                                Byte *buffer) {
    if (scan.TestsResolved) {
        for (const TMRVPlannerScan::TTest &test : scan.Tests)
            if (test.Steps        ? !test.Steps->Holds()
                : test.Expression ? !test.Expression->GetResult()
                                  : !IsRecordMatchCondition(*test.Condition, buffer))
                return false;
    } else {
        for (Integer i = 0; i < scan.Array->GetCount(); ++i) {
            if (i == scan.Start || i == scan.End)
                continue;
            const TMRVScanSearchCondition &condition = *scan.Array->GetItem(i);
            if (condition.Expression) {
                auto *expression = dynamic_cast<TMRVExpression *>(condition.Expression);
                if (expression && !expression->IsEmpty() && !expression->GetResult())
                    return false;
            } else if (!IsRecordMatchCondition(condition, buffer)) {
                return false;
            }
        }
    }
    if (!scan.Callback || !*scan.Callback)
        return true;
    TCallbackBuffer record(TableData, scan.Cursor);
    std::memcpy(record.Get(), buffer, static_cast<std::size_t>(TableData->RecordManager->RecordBufferSize));
    MRVWritePageItemID(record.Get() + scan.Cursor->RecordIDOffset, recordID);
    return (*scan.Callback)(record.Get(), scan.DataSet);
}

bool TMRVSearchPlanner::NeedToCheckOtherConditions(const TMRVScanSearchConditionArray &array, Integer start,
                                                   const TMRVRecordFilterCallback *callback, Integer end) {
    if (callback && *callback)
        return true;
    for (Integer i = 0; i < array.GetCount(); ++i) {
        if (i == start || i == end)
            continue;
        const TMRVScanSearchCondition &condition = *array.GetItem(i);
        if (condition.CreatedFromExpression)
            continue;
        if (condition.Expression) {
            auto *expression = dynamic_cast<TMRVExpression *>(condition.Expression);
            if (expression && expression->IsEmpty())
                continue;
        }
        return true;
    }
    return false;
}

void TMRVSearchPlanner::ShowInBitmap(const TMRVPlannerScan &scan, const TMRVPageItemID &recordID,
                                     Byte *buffer) {
    if (!scan.Bitmap)
        return;
    if (!scan.Bitmap->IsIndexOrdered || scan.CursorIndexID == -1) {
        scan.Bitmap->ShowRecord(recordID);
        return;
    }
    TMRVIndex *index = TableData->GetIndex(scan.CursorIndexID);
    TMRVIndexPositionHolder position(index);
    if (!index->GetIndexPosition(scan.SessionID, recordID, buffer, *position))
        RaisePositionError(10432, scan.CursorIndexID, recordID);
    scan.Bitmap->ShowRecord(scan.CursorIndexID, *position);
}

// ---------------------------------------------------------------------------------------------
// Scans

bool TMRVSearchPlanner::FindRecordByBitmapScan(Integer sessionID, bool fromEdge, bool forward,
                                               const TMRVPageItemID &currentRecordID,
                                               TMRVPageItemID &recordID, TMRVRecordBitmap *bitmap,
                                               Integer cursorIndexID) {
    if (!bitmap->IsIndexOrdered || cursorIndexID == -1)
        return bitmap->FindRecord(fromEdge, forward, currentRecordID, recordID);
    TMRVIndex *index = TableData->GetIndex(cursorIndexID);
    TMRVIndexPositionHolder current(index);
    TMRVIndexPositionHolder found(index);
    // A vanished current record has no position to go on from.
    if (!fromEdge &&
        !TableData->GetIndexPositionByRecordID(sessionID, cursorIndexID, *current, currentRecordID))
        return false;
    if (!bitmap->FindRecord(fromEdge, forward, *current, *found, cursorIndexID))
        return false;
    TableData->GetRecordIDByIndexPosition(sessionID, cursorIndexID, *found, recordID);
    return true;
}

bool TMRVSearchPlanner::FindRecordByScan(TMRVPlannerScan &scan) {
    if (scan.Start == -1)
        return FindRecordByScanWithoutCondition(scan);
    if (scan.Start < -1 || scan.Start >= scan.Array->GetCount())
        throw EMRVException(10382, "Invalid condition number = %d, count = %d", scan.Start,
                            scan.Array->GetCount());
    if (scan.CursorIndexID == -1)
        return FindRecordByScanWithConditionAndWihtoutCurrentIndex(scan);
    if (scan.CursorIndexID == scan.Array->GetItem(scan.Start)->IndexObjectID)
        return FindRecordByScanWithConditionAndConditionIndex(scan);
    return FindRecordByScanWithConditionAndNonConditionIndex(scan);
}

bool TMRVSearchPlanner::FindRecordByScanWithoutCondition(TMRVPlannerScan &scan) {
    TMRVBaseRecordManager *records = TableData->RecordManager.get();
    // Nothing restricts the view: every record is in it (only where bitmap numbers have no gaps).
    if (scan.Bitmap && scan.FindAll && scan.Array->GetCount() == 0 && !(scan.Callback && *scan.Callback) &&
        scan.CursorIndexID == -1 && TableData->GetBitmapRecordCount(scan.SessionID) == records->RecordCount) {
        scan.Bitmap->SetSize(records->RecordCount);
        scan.Bitmap->SetAllBits();
        return false;
    }
    TScanBuffer buffer(scan, WorkBufferSize(TableData, scan.Cursor));
    TMRVNavigationInfo info;
    info.IndexID = scan.CursorIndexID;
    info.RecordBuffer = buffer.Get();
    if (!scan.FromEdge)
        info.RecordID = scan.CurrentRecordID;
    info.IsBOF = scan.Forward && scan.FromEdge;
    info.IsEOF = !scan.Forward && scan.FromEdge;
    std::vector<Integer> tested;
    const bool fieldsOnly = TestedFieldsOnly(scan, tested);
    if (fieldsOnly && scan.Walk && !scan.FindAll && !HasVolatileTests(scan)) {
        // A walk: the scan reads on past its first match and keeps what it finds for the next steps.
        TMRVScanWalk &walk = *scan.Walk;
        if (walk.Scanned) {
            info.RecordID = walk.ScannedTo;
            info.IsBOF = info.IsEOF = false;
        }
        walk.BeginScan();
        info.ConvertedFields = &tested;
        info.GetRecordMode = scan.Forward ? grmNext : grmPrior;
        bool stopped = false;
        records->ScanRecords(scan.SessionID, info, [&] {
            stopped =
                walk.NoteTested(info.RecordID, IsRecordMatchConditions(scan, info.RecordID, buffer.Get()));
            return stopped;
        });
        return DeliverNextWalkMatch(scan, stopped);
    }
    if (fieldsOnly) {
        // The table's own order, tests that only read the fields they name: the record manager
        // hands the records over page by page, converting those fields alone.
        info.ConvertedFields = &tested;
        info.GetRecordMode = scan.Forward ? grmNext : grmPrior;
        bool found = false;
        records->ScanRecords(scan.SessionID, info, [&] {
            if (!IsRecordMatchConditions(scan, info.RecordID, buffer.Get()))
                return false;
            ShowInBitmap(scan, info.RecordID, buffer.Get());
            found = !scan.FindAll;
            return found;
        });
        if (found)
            Deliver(scan, info.RecordID);
        return found;
    }
    const TMRVStepRecord *vanished = nullptr;
    if (!scan.FromEdge && scan.CursorIndexID != -1 &&
        !TableData->ReadRecord(scan.SessionID, scan.CurrentRecordID, buffer.Get())) {
        // A current record deleted meanwhile has no entry left in the index to step on from: the
        // step goes through the index from its edge to the records past the key the cursor read.
        info.IsBOF = scan.Forward;
        info.IsEOF = !scan.Forward;
        vanished = VanishedCurrent(scan);
    }
    TMRVIndex *cursorIndex = vanished ? TableData->GetIndex(scan.CursorIndexID) : nullptr;
    TMRVIndexPositionCacheHolder cache = MakeEmptyIndexPositionCacheHolder();
    for (;;) {
        info.GetRecordMode = scan.Forward ? grmNext : grmPrior;
        TableData->InternalGetRecordBuffer(scan.SessionID, info, records->TableState, cache);
        if (info.GetRecordResult != grrOK)
            return false;
        if (vanished) {
            if (!LiesPastVanished(scan, cursorIndex, *vanished, buffer.Get(), info.RecordID))
                continue;
            vanished = nullptr; // the index's order: every record after this one lies past it too
        }
        if (!IsRecordMatchConditions(scan, info.RecordID, buffer.Get()))
            continue;
        ShowInBitmap(scan, info.RecordID, buffer.Get());
        if (!scan.FindAll) {
            Deliver(scan, info.RecordID);
            return true;
        }
    }
}

bool TMRVSearchPlanner::FindRecordByScanWithConditionAndConditionIndex(TMRVPlannerScan &scan) {
    TMRVScanSearchCondition *start = scan.Array->GetItem(scan.Start);
    TMRVScanSearchCondition *end = scan.End == -1 ? nullptr : scan.Array->GetItem(scan.End);
    TMRVIndex *index = TableData->GetIndex(start->IndexObjectID);
    TScanBuffer buffer(scan, WorkBufferSize(TableData, scan.Cursor));
    TMRVPageItemID recordID;
    bool restart = scan.FromEdge;
    const TMRVStepRecord *vanished = nullptr;
    if (!scan.FromEdge) {
        // A current record deleted meanwhile: the step goes through the range from its edge to the
        // records past the key the cursor read.
        restart = !TableData->ReadRecord(scan.SessionID, scan.CurrentRecordID, buffer.Get());
        recordID = scan.CurrentRecordID;
        if (restart)
            vanished = VanishedCurrent(scan);
    }
    const bool check = NeedToCheckOtherConditions(*scan.Array, scan.Start, scan.Callback, scan.End);
    TSearchInfoHolder info(index);
    while (index->FindRecord(scan.SessionID, restart, scan.Forward, start, end, buffer.Get(), recordID,
                             info.Get())) {
        restart = false;
        const bool needRecord = check || (scan.Bitmap && scan.Bitmap->IsIndexOrdered) || vanished;
        if (needRecord && !TableData->ReadRecord(scan.SessionID, recordID, buffer.Get()))
            continue;
        if (vanished) {
            if (!LiesPastVanished(scan, index, *vanished, buffer.Get(), recordID))
                continue;
            vanished = nullptr; // the index's order: every record after this one lies past it too
        }
        if (check && !IsRecordMatchConditions(scan, recordID, buffer.Get()))
            continue;
        ShowInBitmap(scan, recordID, buffer.Get());
        if (!scan.FindAll) {
            Deliver(scan, recordID);
            return true;
        }
    }
    return false;
}

bool TMRVSearchPlanner::FindRecordByScanWithConditionAndWihtoutCurrentIndex(TMRVPlannerScan &scan) {
    TMRVScanSearchCondition *start = scan.Array->GetItem(scan.Start);
    TMRVScanSearchCondition *end = scan.End == -1 ? nullptr : scan.Array->GetItem(scan.End);
    TMRVIndex *index = TableData->GetIndex(start->IndexObjectID);
    TMRVBaseRecordManager *records = TableData->RecordManager.get();
    TScanBuffer buffer(scan, WorkBufferSize(TableData, scan.Cursor));
    const Integer columns = index->Definition ? index->Definition->GetColumnCount() : 0;
    // Equal keys of a one-column index stand in record-ID order, so the first hit is the answer.
    const bool singleEquality = start->SearchCondition == scEqual && !start->PartialCompare && columns == 1;
    // A step of a walk whose records need tests beyond the range: the range gives its records from
    // the index alone, and only those the steps reach are read, so a first screen costs about its
    // own rows whatever the range holds.
    if (scan.Walk && !scan.FindAll && !singleEquality && !HasVolatileTests(scan) &&
        NeedToCheckOtherConditions(*scan.Array, scan.Start, scan.Callback, scan.End))
        return FindRecordByCandidateWalk(scan, index, start, end, buffer.Get());
    bool restart = scan.FromEdge || start->SearchCondition != scEqual || columns > 1;
    TMRVPageItemID recordID;
    if (!restart) {
        // Going on after the current record in the index finds the later equal keys only when the
        // current record has that key itself; otherwise the range is read from its start.
        restart = !TableData->ReadRecord(scan.SessionID, scan.CurrentRecordID, buffer.Get()) ||
                  !IsRecordMatchCondition(*start, buffer.Get());
        recordID = scan.CurrentRecordID;
        // A unique index refuses a second entry equal to one it holds: when the current record
        // still has the key, no other record has it, in either direction.
        if (!restart && singleEquality && !scan.FindAll && index->Definition &&
            (index->Definition->Unique || index->Definition->Primary))
            return false;
    }
    // A single equality that stops at its answer leaves the bitmap unfinished, and an unfinished
    // bitmap's bits are never read: it is only reset, not sized to the table nor given the match.
    TMRVRecordBitmap *bits = scan.FindAll || !singleEquality ? scan.Bitmap : nullptr;
    if (scan.Bitmap && scan.FromEdge) {
        TableData->InitRecordBitmap(scan.Bitmap, -1);
        if (bits)
            bits->SetSize(TableData->GetBitmapRecordCount(scan.SessionID));
    }
    const bool check = NeedToCheckOtherConditions(*scan.Array, scan.Start, scan.Callback, scan.End);
    // The first step of a view fills the view's whole bitmap as the search for all would, and its
    // answer is the bitmap's first (last) record: the lowest (highest) record ID of the matches.
    const bool fillsBitmap = check && scan.FromEdge && scan.Bitmap &&
                             (scan.FindAll || (!singleEquality && !HasVolatileTests(scan)));
    if (fillsBitmap) {
        if (!end && OnlyNullsToReject(scan, *start))
            FindAllNonNullInRange(scan, index, start, buffer.Get());
        else
            FindAllInTableOrder(scan, index, start, end, buffer.Get());
        if (scan.FindAll)
            return false;
        scan.Bitmap->IsValid = true;
        TMRVPageItemID first;
        if (!scan.Bitmap->FindRecord(true, scan.Forward, TMRVPageItemID(), first))
            return false;
        Deliver(scan, first);
        return true;
    }
    if (!check && scan.FromEdge && bits) {
        // Every record of the range matches: the bitmap takes the range from the index's leaves,
        // each leaf read once, and the answer is its first (last) record, the lowest (highest) ID.
        CollectRangeCandidates(scan, index, start, end, buffer.Get(), *bits);
        if (scan.FindAll)
            return false;
        bits->IsValid = true;
        TMRVPageItemID first;
        if (!bits->FindRecord(true, scan.Forward, TMRVPageItemID(), first))
            return false;
        Deliver(scan, first);
        return true;
    }
    TSearchInfoHolder info(index);
    bool found = false;
    TMRVPageItemID best;
    while (index->FindRecord(scan.SessionID, restart, scan.Forward, start, end, buffer.Get(), recordID,
                             info.Get())) {
        restart = false;
        if (check && (!TableData->ReadRecord(scan.SessionID, recordID, buffer.Get()) ||
                      !IsRecordMatchConditions(scan, recordID, buffer.Get())))
            continue;
        if (bits)
            bits->ShowRecord(recordID);
        if (scan.FindAll)
            continue;
        bool candidate = true;
        if (!scan.FromEdge) {
            const Integer c = records->CompareRecordID(recordID, scan.CurrentRecordID);
            candidate = scan.Forward ? c > 0 : c < 0;
        }
        if (!candidate)
            continue;
        const bool better = !found || (scan.Forward ? records->CompareRecordID(recordID, best) < 0
                                                    : records->CompareRecordID(recordID, best) > 0);
        if (better) {
            best = recordID;
            found = true;
        }
        if (singleEquality && (scan.FromEdge || scan.Forward))
            break;
    }
    if (scan.Bitmap && !scan.FindAll && scan.FromEdge && !singleEquality)
        scan.Bitmap->IsValid = true;
    if (scan.FindAll || !found)
        return false;
    Deliver(scan, best);
    return true;
}

// Every record of the index range, as bits by table position: the candidates a walk in the table's
// order then reads, each record page once.
void TMRVSearchPlanner::CollectRangeCandidates(TMRVPlannerScan &scan, TMRVIndex *index,
                                               TMRVScanSearchCondition *start, TMRVScanSearchCondition *end,
                                               Byte *buffer, TMRVRecordBitmap &candidates) {
    candidates.SetSize(TableData->GetBitmapRecordCount(scan.SessionID));
    TSearchInfoHolder info(index);
    TMRVPageItemID recordID;
    bool restart = true;
    // A B-tree hands the rest of each leaf over from one read of it.
    auto *tree = dynamic_cast<TMRVBTreeRecordIndex *>(index);
    const auto show = [&candidates](const TMRVPageItemID &id) { candidates.ShowRecord(id); };
    while (
        index->FindRecord(scan.SessionID, restart, scan.Forward, start, end, buffer, recordID, info.Get())) {
        restart = false;
        candidates.ShowRecord(recordID);
        if (tree)
            tree->TakeRestOfLeaf(scan.SessionID, *info.Get(), show);
    }
}

bool TMRVSearchPlanner::OnlyNullsToReject(const TMRVPlannerScan &scan, const TMRVScanSearchCondition &start) {
    if (start.HeldNodes.empty() || start.KeyFieldCount != 1 || IsFirstKeyFieldNull(start) ||
        (scan.Callback && *scan.Callback))
        return false;
    for (Integer i = 0; i < scan.Array->GetCount(); ++i) {
        if (i == scan.Start || i == scan.End)
            continue;
        const TMRVScanSearchCondition &condition = *scan.Array->GetItem(i);
        if (condition.CreatedFromExpression)
            continue;
        auto *expression = dynamic_cast<TMRVExpression *>(condition.Expression);
        if (!expression)
            return false;
        // An expression that is nothing but the held comparison itself.
        if (!expression->IsEmpty() && std::find(start.HeldNodes.begin(), start.HeldNodes.end(),
                                                expression->Root.get()) == start.HeldNodes.end())
            return false;
    }
    return true;
}

void TMRVSearchPlanner::FindAllNonNullInRange(TMRVPlannerScan &scan, TMRVIndex *index,
                                              TMRVScanSearchCondition *start, Byte *buffer) {
    CollectRangeCandidates(scan, index, start, nullptr, buffer, *scan.Bitmap);
    // The null keys: equal to a key whose first column is null.
    const TMRVIndexDef *def = index->Definition.get();
    const Integer fieldNo =
        TableData->FieldManager->FieldDefs->GetDefNumberByName(def->GetIndexColumn(0)->FieldName);
    TMRVScanSearchCondition nulls;
    nulls.SearchCondition = scEqual;
    nulls.IndexObjectID = start->IndexObjectID;
    nulls.KeyFieldCount = 1;
    nulls.KeyRecordBufferSize = start->KeyRecordBufferSize;
    nulls.KeyRecordBuffer = static_cast<Byte *>(MemoryManager->AllocMem(nulls.KeyRecordBufferSize));
    std::memset(nulls.KeyRecordBuffer, 0, static_cast<std::size_t>(nulls.KeyRecordBufferSize));
    nulls.KeyRecordBuffer[fieldNo >> 3] |= static_cast<Byte>(1 << (fieldNo & 7));
    TSearchInfoHolder info(index);
    TMRVPageItemID recordID;
    for (bool restart = true;
         index->FindRecord(scan.SessionID, restart, true, &nulls, nullptr, buffer, recordID, info.Get());
         restart = false)
        scan.Bitmap->HideRecord(recordID);
}

bool TMRVSearchPlanner::FindAllInTableOrder(TMRVPlannerScan &scan, TMRVIndex *index,
                                            TMRVScanSearchCondition *start, TMRVScanSearchCondition *end,
                                            Byte *buffer) {
    TMRVRecordBitmap candidates(TableData);
    CollectRangeCandidates(scan, index, start, end, buffer, candidates);
    TRecordReadsHint hint(TableData->RecordManager.get());
    std::vector<TMRVPageItemID> batch;
    for (bool fromEdge = true;; fromEdge = false) {
        candidates.FindRecords(fromEdge, true, batch.empty() ? TMRVPageItemID() : batch.back(), HintedReads,
                               batch);
        if (batch.empty())
            return false;
        hint.Hint(batch);
        for (const TMRVPageItemID &candidate : batch)
            if (TableData->ReadRecord(scan.SessionID, candidate, buffer) &&
                IsRecordMatchConditions(scan, candidate, buffer))
                scan.Bitmap->ShowRecord(candidate);
    }
}

bool TMRVSearchPlanner::FindRecordByCandidateWalk(TMRVPlannerScan &scan, TMRVIndex *index,
                                                  TMRVScanSearchCondition *start,
                                                  TMRVScanSearchCondition *end, Byte *buffer) {
    TMRVScanWalk &walk = *scan.Walk;
    if (!walk.Candidates || walk.CandidateIndexID != start->IndexObjectID) {
        walk.Candidates = std::make_unique<TMRVRecordBitmap>(TableData);
        CollectRangeCandidates(scan, index, start, end, buffer, *walk.Candidates);
        walk.CandidateIndexID = start->IndexObjectID;
        walk.Scanned = !scan.FromEdge;
        if (walk.Scanned)
            walk.ScannedTo = scan.CurrentRecordID;
        if (scan.Bitmap && scan.FromEdge) {
            TableData->InitRecordBitmap(scan.Bitmap, -1);
            scan.Bitmap->SetSize(TableData->GetBitmapRecordCount(scan.SessionID));
        }
    }
    walk.BeginScan();
    // The candidates are taken a batch at a time, about as many as the scan reads before it stops,
    // and their reads hinted.
    TRecordReadsHint hint(TableData->RecordManager.get());
    std::vector<TMRVPageItemID> batch;
    const auto batchSize = static_cast<std::size_t>(std::min(walk.Budget, 2 * walk.Target));
    bool stopped = false;
    while (!stopped) {
        walk.Candidates->FindRecords(!walk.Scanned, scan.Forward, walk.ScannedTo, batchSize, batch);
        if (batch.empty())
            break;
        hint.Hint(batch);
        for (std::size_t i = 0; i < batch.size() && !stopped; ++i)
            stopped = walk.NoteTested(batch[i], TableData->ReadRecord(scan.SessionID, batch[i], buffer) &&
                                                    IsRecordMatchConditions(scan, batch[i], buffer));
    }
    return DeliverNextWalkMatch(scan, stopped);
}

void TMRVSearchPlanner::HintBitmapWalkReads(TMRVRecordBitmap *bitmap, const TMRVPageItemID &recordID) {
    TMRVBaseRecordManager *records = TableData->RecordManager.get();
    if (bitmap->ReadsHinted && records->CompareRecordID(recordID, bitmap->ReadsHintedTo) <= 0)
        return;
    std::vector<TMRVPageItemID> next;
    bitmap->FindRecords(false, true, recordID, HintedReads - 1, next);
    next.insert(next.begin(), recordID);
    records->HintRecordReads(next);
    bitmap->ReadsHinted = true;
    bitmap->ReadsHintedTo = next.back();
}

bool TMRVSearchPlanner::NextBitmapWalkRecords(TMRVCursor *cursor, std::size_t limit,
                                              std::vector<TMRVPageItemID> &recordIDs) {
    recordIDs.clear();
    // As InternalFindOrGetRecordBuffer and FindRecord step forward from a record of an unordered view
    // whose bitmap is complete: no unique look-up's note that may end the walk, nothing rebuilt.
    TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get();
    const TMRVBaseRecordManager *records = TableData->RecordManager.get();
    if (cursor->IsBOF || cursor->IsEOF || cursor->IndexID != -1 || !cursor->IsViewRestricted() ||
        cursor->IsDistinctApplied() || (cursor->SQLFilterExpression && cursor->UniqueStepMatch.Noted()) ||
        !bitmap || !bitmap->IsValid || bitmap->IsIndexOrdered || !records || records->RecordCount == 0 ||
        bitmap->GetOutdated() || !TableData->IndexManager)
        return false;
    InstallMRVIndexDefViews();
    bitmap->FindRecords(false, true, cursor->CurrentRecordID, limit, recordIDs);
    for (const TMRVPageItemID &recordID : recordIDs)
        HintBitmapWalkReads(bitmap, recordID);
    return true;
}

bool TMRVSearchPlanner::DeliverNextWalkMatch(TMRVPlannerScan &scan, bool stopped) {
    TMRVScanWalk &walk = *scan.Walk;
    walk.Ended = !stopped;
    TMRVPageItemID found;
    if (!walk.TakeNext(found))
        return false;
    MRVShowWalkMatch(TableData, scan.SessionID, scan.Bitmap, found);
    Deliver(scan, found);
    return true;
}

bool TMRVSearchPlanner::FindRecordByScanWithConditionAndNonConditionIndex(TMRVPlannerScan &scan) {
    TMRVScanSearchCondition *start = scan.Array->GetItem(scan.Start);
    TMRVScanSearchCondition *end = scan.End == -1 ? nullptr : scan.Array->GetItem(scan.End);
    TMRVIndex *cursorIndex = TableData->GetIndex(scan.CursorIndexID);
    TMRVIndex *index = TableData->GetIndex(start->IndexObjectID);
    TScanBuffer buffer(scan, WorkBufferSize(TableData, scan.Cursor));
    TMRVIndexPositionHolder current(cursorIndex);
    bool fromEdge = scan.FromEdge;
    const TMRVStepRecord *vanished = nullptr;
    if (!fromEdge) {
        TMRVNavigationInfo read;
        read.GetRecordMode = grmCurrent;
        read.RecordID = scan.CurrentRecordID;
        read.RecordBuffer = buffer.Get();
        TableData->RecordManager->GetRecordBuffer(scan.SessionID, read);
        // A current record deleted meanwhile has no position in the cursor's index: the records past
        // the key the cursor read are the candidates (from the edge of the view when it noted none),
        // as where the cursor's own index answers the conditions.
        if (read.GetRecordResult == grrError)
            vanished = VanishedCurrent(scan);
        fromEdge = read.GetRecordResult == grrError && !vanished;
        if (!fromEdge && !vanished && read.GetRecordResult != grrOK)
            RaisePositionError(10387, scan.CursorIndexID, scan.CurrentRecordID);
        if (!fromEdge && !vanished && read.RecordID != scan.CurrentRecordID)
            RaisePositionError(10415, scan.CursorIndexID, scan.CurrentRecordID);
        if (!fromEdge && !vanished &&
            !cursorIndex->GetIndexPosition(scan.SessionID, scan.CurrentRecordID, buffer.Get(), *current))
            RaisePositionError(10386, scan.CursorIndexID, scan.CurrentRecordID);
    }
    if (scan.Bitmap && scan.FromEdge)
        TableData->InitRecordBitmap(scan.Bitmap, scan.CursorIndexID);
    TSearchInfoHolder info(index);
    TMRVIndexPositionHolder position(cursorIndex);
    TMRVIndexPositionHolder best(cursorIndex);
    TMRVPageItemID recordID, bestID;
    bool found = false;
    bool restart = true;
    while (index->FindRecord(scan.SessionID, restart, scan.Forward, start, end, buffer.Get(), recordID,
                             info.Get())) {
        restart = false;
        if (!TableData->ReadRecord(scan.SessionID, recordID, buffer.Get()) ||
            !IsRecordMatchConditions(scan, recordID, buffer.Get()))
            continue;
        if (!cursorIndex->GetIndexPosition(scan.SessionID, recordID, buffer.Get(), *position))
            RaisePositionError(10432, scan.CursorIndexID, recordID);
        if (scan.Bitmap) {
            if (scan.Bitmap->IsIndexOrdered)
                scan.Bitmap->ShowRecord(scan.CursorIndexID, *position);
            else
                scan.Bitmap->ShowRecord(recordID);
        }
        if (scan.FindAll)
            continue;
        if (vanished) {
            if (!LiesPastVanished(scan, cursorIndex, *vanished, buffer.Get(), recordID))
                continue;
        } else if (!fromEdge) {
            const Integer c = cursorIndex->CompareRecordPositionsInIndex(*position, *current);
            if (scan.Forward ? c <= 0 : c >= 0)
                continue;
        }
        if (found) {
            const Integer c = cursorIndex->CompareRecordPositionsInIndex(*position, *best);
            if (scan.Forward ? c >= 0 : c <= 0)
                continue;
        }
        (*best).Assign(*position);
        bestID = recordID;
        found = true;
    }
    if (scan.Bitmap && !scan.FindAll && scan.FromEdge)
        scan.Bitmap->IsValid = true;
    if (scan.FindAll || !found)
        return false;
    Deliver(scan, bestID);
    return true;
}
