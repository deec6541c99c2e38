// The search planner's entry point and its choice of scan: gathering the conditions of one search,
// merging the index conditions of one index (with the contradiction table), removing duplicates,
// and picking the start and end conditions by heuristics or by the page-count estimate.
#include "Mrvplanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvmemory.h"

namespace {

using TZeroBuffer = TMRVScopedBuffer;

// A copy of a key that the array takes over (AddCondition copies it again).
void AddKeyCondition(TMRVScanSearchConditionArray &array, Byte *key, Integer keySize, Integer fieldCount,
                     TMRVSearchCondition kind, Integer indexID) {
    TMRVScanSearchCondition condition(true);
    condition.KeyRecordBuffer = key;
    condition.KeyRecordBufferSize = keySize;
    condition.KeyFieldCount = fieldCount;
    condition.SearchCondition = kind;
    condition.IndexObjectID = indexID;
    array.AddCondition(condition);
}

bool IsLowerBound(TMRVSearchCondition kind) {
    return kind == scGreater || kind == scGreaterEqual;
}
bool IsUpperBound(TMRVSearchCondition kind) {
    return kind == scLower || kind == scLowerEqual;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The merge table

TMRVMergeOutcome MRVMergeOutcome(TMRVSearchCondition p, TMRVSearchCondition q, Integer s, Integer pFields,
                                 Integer qFields) {
    const Integer minFields = std::min(pFields, qFields), maxFields = std::max(pFields, qFields);
    const bool pMax = pFields == maxFields, pMin = pFields == minFields;
    const bool qMax = qFields == maxFields, qMin = qFields == minFields;
    switch (p) {
    case scEqual:
        switch (q) {
        case scEqual:
            return s == 0 ? mrgMore : mrgFail;
        case scLower:
            return s < 0 ? mrgKeepP : mrgFail;
        case scGreater:
            return s > 0 ? mrgKeepP : mrgFail;
        case scLowerEqual:
            return s < 0 ? mrgKeepP : s == 0 ? (pMax ? mrgKeepP : mrgBoth) : mrgFail;
        case scGreaterEqual:
            return s > 0 ? mrgKeepP : s == 0 ? (pMax ? mrgKeepP : mrgBoth) : mrgFail;
        default:
            break;
        }
        break;
    case scLower:
        switch (q) {
        case scEqual:
            return s > 0 ? mrgTakeQ : mrgFail;
        case scLower:
            return s < 0 ? mrgKeepP : s == 0 ? mrgFewer : mrgTakeQ;
        case scGreater:
            return s > 0 ? mrgBoth : mrgFail;
        case scLowerEqual:
            return s <= 0 ? mrgKeepP : mrgTakeQ;
        case scGreaterEqual:
            return s < 0 ? mrgFail : s == 0 ? (pMin ? mrgFail : mrgBoth) : mrgBoth;
        default:
            break;
        }
        break;
    case scGreater:
        switch (q) {
        case scEqual:
            return s < 0 ? mrgTakeQ : mrgFail;
        case scLower:
            return s < 0 ? mrgBoth : mrgFail;
        case scGreater:
            return s > 0 ? mrgKeepP : s == 0 ? mrgFewer : mrgTakeQ;
        case scLowerEqual:
            return s > 0 ? mrgFail : s == 0 ? (pMin ? mrgFail : mrgBoth) : mrgBoth;
        case scGreaterEqual:
            return s >= 0 ? mrgKeepP : mrgTakeQ;
        default:
            break;
        }
        break;
    case scLowerEqual:
        switch (q) {
        case scEqual:
            return s > 0 ? mrgTakeQ : s == 0 ? (qMax ? mrgTakeQ : mrgBoth) : mrgFail;
        case scLower:
            return s < 0 ? mrgKeepP : s > 0 ? mrgTakeQ : mrgBoth;
        case scGreater:
            return s < 0 ? mrgFail : s == 0 ? (qMin ? mrgFail : mrgBoth) : mrgBoth;
        case scLowerEqual:
            return s < 0 ? mrgKeepP : s == 0 ? mrgMore : mrgTakeQ;
        case scGreaterEqual:
            return s < 0 ? mrgFail : (s == 0 && minFields == maxFields) ? mrgMoreEqual : mrgBoth;
        default:
            break;
        }
        break;
    case scGreaterEqual:
        switch (q) {
        case scEqual:
            return s < 0 ? mrgTakeQ : s == 0 ? (qMax ? mrgTakeQ : mrgBoth) : mrgFail;
        case scLower:
            return s > 0 ? mrgFail : s == 0 ? (qMin ? mrgFail : mrgBoth) : mrgBoth;
        case scGreater:
            return s <= 0 ? mrgTakeQ : mrgKeepP;
        case scLowerEqual:
            return s > 0 ? mrgFail : (s == 0 && minFields == maxFields) ? mrgMoreEqual : mrgBoth;
        case scGreaterEqual:
            return s > 0 ? mrgKeepP : s == 0 ? mrgMore : mrgTakeQ;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return mrgBoth;
}

// ---------------------------------------------------------------------------------------------
// Planner

TMRVSearchPlanner::TMRVSearchPlanner(TMRVTableData *tableData) : TableData(tableData) {
    if (!tableData)
        throw EMRVException(20273, "Pointer is nil");
}

bool TMRVSearchPlanner::FindRecord(TMRVCursor *cursor, TMRVExpression *expression,
                                   TMRVScanSearchCondition *condition, bool fromEdge, bool forward,
                                   TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap, bool findAll,
                                   std::unique_ptr<TMRVLookupPlan> *keptPlan,
                                   std::unique_ptr<TMRVScanWalk> *walk) {
    TMRVTableDataLock lock(TableData);
    InstallMRVIndexDefViews();
    if (!TableData->RecordManager || TableData->RecordManager->RecordCount == 0)
        return false;
    const Integer sessionID = SessionOf(cursor);
    if (bitmap && (findAll || bitmap->GetOutdated())) {
        TableData->InitRecordBitmap(bitmap, cursor->IndexID);
        if (!bitmap->IsIndexOrdered)
            bitmap->SetSize(TableData->GetBitmapRecordCount(sessionID));
    }
    if (bitmap && bitmap->IsValid) {
        TMRVPageItemID found;
        if (!FindRecordByBitmapScan(sessionID, fromEdge, forward, cursor->CurrentRecordID, found, bitmap,
                                    cursor->IndexID))
            return false;
        // A step of the cursor's own walk (look-ups keep no walk) reads the record it finds next.
        if (walk && forward && !findAll && !bitmap->IsIndexOrdered)
            HintBitmapWalkReads(bitmap, found);
        if (recordID)
            *recordID = found;
        return true;
    }

    // A kept walk hands out the match it found ahead; a fresh one is offered to the scan.
    std::unique_ptr<TMRVScanWalk> freshWalk;
    TMRVScanWalk *going = nullptr;
    if (walk && *walk && !findAll && (*walk)->Follows(cursor, TableData, fromEdge, forward)) {
        TMRVPageItemID found;
        if ((*walk)->TakeNext(found)) {
            MRVShowWalkMatch(TableData, sessionID, bitmap, found);
            if (recordID)
                *recordID = found;
            return true;
        }
        if ((*walk)->Ended)
            return false;
        going = walk->get();
    } else if (walk) {
        walk->reset();
        freshWalk = std::make_unique<TMRVScanWalk>();
        if (!findAll && freshWalk->Start(cursor, TableData, forward))
            going = freshWalk.get();
    }
    const Integer scansBefore = going ? going->Scans : 0;
    bool result = false;
    try {
        result = FindRecordPlanned(cursor, expression, condition, fromEdge, forward, recordID, bitmap,
                                   findAll, keptPlan, going);
    } catch (...) {
        if (walk)
            walk->reset();
        throw;
    }
    if (!going)
        return result;
    // A walk the scan did not go on with is of no use to the next step.
    if (going->Scans == scansBefore)
        walk->reset();
    else if (freshWalk)
        *walk = std::move(freshWalk);
    return result;
}

bool TMRVSearchPlanner::FindRecordPlanned(TMRVCursor *cursor, TMRVExpression *expression,
                                          TMRVScanSearchCondition *condition, bool fromEdge, bool forward,
                                          TMRVPageItemID *recordID, TMRVRecordBitmap *bitmap, bool findAll,
                                          std::unique_ptr<TMRVLookupPlan> *keptPlan, TMRVScanWalk *walk) {
    const Integer sessionID = SessionOf(cursor);
    if (keptPlan && *keptPlan) {
        TMRVLookupPlan &plan = **keptPlan;
        try {
            if (plan.Fits(cursor, TableData, expression, condition, fromEdge, forward) &&
                plan.Refill(condition)) {
                TMRVPlannerScan scan =
                    NewScan(cursor, plan.Array, fromEdge, forward, recordID, bitmap, findAll);
                scan.Walk = walk;
                scan.Start = plan.Start;
                scan.End = plan.End;
                const bool found = RunScan(scan);
                NoteUniqueMatch(cursor, plan, fromEdge, found, recordID);
                return found;
            }
        } catch (...) {
            keptPlan->reset();
            throw;
        }
        keptPlan->reset();
    }

    // A plan that may be kept is built in its own array from the start.
    std::unique_ptr<TMRVLookupPlan> plan = keptPlan ? std::make_unique<TMRVLookupPlan>() : nullptr;
    // A search with neither a look-up expression nor a key condition is a step through the view.
    const bool step = !expression && !condition;
    if (plan)
        plan->ForSteps = step;
    TMRVScanSearchConditionArray ownArray;
    TMRVScanSearchConditionArray &array = plan ? plan->Array : ownArray;
    bool keep = plan != nullptr;
    PrepareConditions(cursor, array, forward, expression, condition);
    TMRVBaseIndexManager *indexManager = TableData->IndexManager.get();
    array.CreateIndexScanConditionsFromExpressions(
        indexManager ? indexManager->IndexDefs.get() : nullptr, sessionID, [indexManager](Integer id) {
            return indexManager ? static_cast<TMRVIndexDef *>(indexManager->IndexDefs->GetDefByObjectId(id))
                                : nullptr;
        });
    keep = keep && HasOneConditionPerIndex(array);
    bool contradiction = false;
    OptimizeSearchConditions(array, contradiction);
    if (contradiction) {
        // Nothing matches: a bitmap that was to hold every match is complete as it is.
        if (findAll && bitmap)
            bitmap->IsValid = true;
        return false;
    }

    TMRVPlannerScan scan = NewScan(cursor, array, fromEdge, forward, recordID, bitmap, findAll);
    scan.Walk = walk;
    // Only a scan the rules chose is the same for every value. A step's plan is kept only for a
    // look-up by a unique key, whose one record any scan finds alike (so the walk in the table's
    // order that a wide range may prefer changes nothing there).
    if (keep) {
        ChooseScanConditionsByHeuristsics(array, cursor->IndexID, scan.Start, scan.End);
        keep = scan.Start != -1 && (!step || IsUniqueKeyLookup(array, scan.Start));
    }
    if (!keep)
        ChooseScanConditions(sessionID, array, cursor->IndexID, cursor->CurrentRecordID, fromEdge, forward,
                             scan.Callback, scan.Start, scan.End);
    if (!keep && PrefersTableOrderWalk(scan))
        scan.Start = scan.End = -1;
    array.RemoveUnusedConditionsCreatedFromExpressions(scan.Start, scan.End);
    if (keep && plan->Record(cursor, TableData, expression, condition, fromEdge, forward)) {
        plan->Start = scan.Start;
        plan->End = scan.End;
        plan->UniqueLookup = step;
        *keptPlan = std::move(plan);
    }
    const bool found = RunScan(scan);
    if (keptPlan && *keptPlan)
        NoteUniqueMatch(cursor, **keptPlan, fromEdge, found, recordID);
    return found;
}

// A step's unique key look-up from the edge notes the record it found (see TMRVUniqueStepMatch).
void TMRVSearchPlanner::NoteUniqueMatch(TMRVCursor *cursor, const TMRVLookupPlan &plan, bool fromEdge,
                                        bool found, const TMRVPageItemID *recordID) {
    if (!fromEdge || !plan.UniqueLookup)
        return;
    if (found && recordID)
        cursor->UniqueStepMatch.Note(*cursor, *TableData, *recordID);
    else
        cursor->UniqueStepMatch.Forget();
}

// A walk in the table's order stops at its first screen of matches. Through a wide index range whose
// records need further tests it reads about as many rows as that range read in the table's order
// would give them, and the range itself need not be taken from the index at all: a range that holds
// a sixteenth of the table or more is left to the walk. A walk that keeps going past its first
// screens goes on along a range of at most half the table: taken from the index once, it reads the
// range's records alone where the table's order reads every record.
bool TMRVSearchPlanner::PrefersTableOrderWalk(const TMRVPlannerScan &scan) {
    if (!scan.Walk || scan.FindAll || scan.Start == -1 || scan.CursorIndexID != -1 ||
        !TableData->RecordManager)
        return false;
    const Int64 count = TableData->RecordManager->RecordCount;
    const bool goesOn = scan.Walk->Scans >= TMRVScanWalk::ScansInTableOrder;
    const auto prefers = [&](Int64 range) { return range * 16 >= count && !(goesOn && range * 2 <= count); };
    // The estimate that chose the range answers when it is at hand.
    const bool chosen = FChosenRange.Start != -1 &&
                        std::min(scan.Start, scan.End) == std::min(FChosenRange.Start, FChosenRange.End) &&
                        std::max(scan.Start, scan.End) == std::max(FChosenRange.Start, FChosenRange.End);
    if (chosen)
        return FChosenRange.NeedRecords && prefers(FChosenRange.Records);
    // Tests beyond the range: with the range's comparisons taken out of their expressions.
    TMRVScanSearchConditionArray &array = *scan.Array;
    array.ExtractChosenConditionsFromExpressions(scan.Start, scan.End);
    bool further = false;
    try {
        further = NeedToCheckOtherConditions(array, scan.Start, scan.Callback, scan.End);
    } catch (...) {
        array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
        throw;
    }
    array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
    if (!further)
        return false;
    TMRVScanSearchCondition *start = scan.Array->GetItem(scan.Start);
    TMRVIndex *index = TableData->GetIndex(start->IndexObjectID);
    if (!index)
        return false;
    return prefers(index->GetApproxRangeRecordCount(
        scan.SessionID, count, start, scan.End == -1 ? nullptr : scan.Array->GetItem(scan.End)));
}

TMRVPlannerScan TMRVSearchPlanner::NewScan(TMRVCursor *cursor, TMRVScanSearchConditionArray &array,
                                           bool fromEdge, bool forward, TMRVPageItemID *recordID,
                                           TMRVRecordBitmap *bitmap, bool findAll) {
    TMRVPlannerScan scan;
    scan.Cursor = cursor;
    scan.SessionID = SessionOf(cursor);
    scan.Array = &array;
    scan.FindAll = findAll;
    scan.Bitmap = bitmap;
    scan.RecordID = recordID;
    scan.Forward = forward;
    scan.FromEdge = fromEdge;
    scan.CurrentRecordID = cursor->CurrentRecordID;
    scan.DataSet = cursor->FilterDataSet;
    scan.Callback = cursor->RecordFilterCallback ? &cursor->RecordFilterCallback : nullptr;
    scan.CursorIndexID = cursor->IndexID;
    return scan;
}

bool TMRVSearchPlanner::RunScan(TMRVPlannerScan &scan) {
    TMRVScanSearchConditionArray &array = *scan.Array;
    array.ExtractChosenConditionsFromExpressions(scan.Start, scan.End);
    bool result = false;
    try {
        ResolveTests(scan);
        result = FindRecordByScan(scan);
    } catch (...) {
        array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);
        throw;
    }
    array.ReturnExtractedConditionsToExpressions(scan.Start, scan.End);

    TMRVCursor *cursor = scan.Cursor;
    if (scan.FindAll && scan.Bitmap)
        scan.Bitmap->IsValid = true;
    if (scan.FromEdge && scan.Bitmap && scan.Bitmap->IsValid && cursor->IsDistinctApplied() &&
        cursor->IndexID != -1)
        TableData->GetIndex(cursor->IndexID)
            ->ApplyDistinctToRecordBitmap(scan.SessionID, scan.Bitmap, cursor->DistinctFieldCount);
    return result;
}

bool TMRVSearchPlanner::HasOneConditionPerIndex(const TMRVScanSearchConditionArray &array) {
    std::vector<Integer> indexIDs;
    for (Integer i = 0; i < array.GetCount(); ++i) {
        const TMRVScanSearchCondition *item = array.GetItem(i);
        if (item->Expression)
            continue;
        if (std::find(indexIDs.begin(), indexIDs.end(), item->IndexObjectID) != indexIDs.end())
            return false;
        indexIDs.push_back(item->IndexObjectID);
    }
    return true;
}

void TMRVSearchPlanner::PrepareConditions(TMRVCursor *cursor, TMRVScanSearchConditionArray &array,
                                          bool forward, TMRVExpression *expression,
                                          TMRVScanSearchCondition *condition) {
    if (condition) {
        if (!condition->Expression && condition->IndexObjectID == -1)
            throw EMRVException(
                20258,
                "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
        array.AddCondition(*condition);
    }
    for (TMRVExpression *item : {expression, cursor->FilterExpression.get(), cursor->SQLFilterExpression})
        if (item)
            array.AddExpression(item);
    // Ranges and distinct steps are kept in the order of the current index; without one they
    // restrict nothing (as the visibility test of the table data).
    if (cursor->IndexID == -1)
        return;
    if (cursor->RangeStartKey)
        AddKeyCondition(array, cursor->RangeStartKey, cursor->KeyBufferSize, cursor->RangeStartKeyFieldCount,
                        cursor->RangeStartExclusive ? scGreater : scGreaterEqual, cursor->IndexID);
    if (cursor->RangeEndKey)
        AddKeyCondition(array, cursor->RangeEndKey, cursor->KeyBufferSize, cursor->RangeEndKeyFieldCount,
                        cursor->RangeEndExclusive ? scLower : scLowerEqual, cursor->IndexID);
    if (cursor->IsDistinctApplied() && !cursor->IsBOF && !cursor->IsEOF) {
        const TMRVSearchCondition kind = forward ? scGreater : scLower;
        if (cursor->DistinctRecordBuffer) {
            AddKeyCondition(array, cursor->DistinctRecordBuffer, cursor->RecordBufferSize,
                            cursor->DistinctFieldCount, kind, cursor->IndexID);
        } else {
            TZeroBuffer zero(cursor->RecordBufferSize);
            AddKeyCondition(array, zero.Get(), cursor->RecordBufferSize, cursor->DistinctFieldCount, kind,
                            cursor->IndexID);
        }
    }
}

void TMRVSearchPlanner::MergeAndCheckSearchConditionsCompatibility(TMRVScanSearchCondition &p,
                                                                   const TMRVScanSearchCondition &q,
                                                                   bool &contradiction, bool &merged) {
    contradiction = false;
    merged = false;
    if (p.SearchCondition == scNone || q.SearchCondition == scNone)
        return;
    const Integer minFields = std::min(p.KeyFieldCount, q.KeyFieldCount);
    const Integer s = TableData->GetIndex(p.IndexObjectID)
                          ->CompareRecordBuffersByIndex(p.KeyRecordBuffer, q.KeyRecordBuffer, minFields);
    const Integer sign = s < 0 ? -1 : (s > 0 ? 1 : 0);
    const TMRVMergeOutcome outcome =
        MRVMergeOutcome(p.SearchCondition, q.SearchCondition, sign, p.KeyFieldCount, q.KeyFieldCount);
    const Integer indexID = p.IndexObjectID;
    const bool pFromExpression = p.CreatedFromExpression;
    // Copies P from the chosen one of P and Q, keeping P's index and no expression.
    auto copyFrom = [&](const TMRVScanSearchCondition &source) {
        if (&source != &p)
            p.Assign(source);
        p.IndexObjectID = indexID;
        p.Expression = nullptr;
    };
    switch (outcome) {
    case mrgFail:
        contradiction = true;
        return;
    case mrgBoth:
        return;
    case mrgKeepP:
        break;
    case mrgTakeQ:
        copyFrom(q);
        break;
    case mrgFewer:
        copyFrom(q.KeyFieldCount < p.KeyFieldCount ? q : p);
        break;
    case mrgMore:
        copyFrom(q.KeyFieldCount > p.KeyFieldCount ? q : p);
        break;
    case mrgMoreEqual:
        copyFrom(q.KeyFieldCount > p.KeyFieldCount ? q : p);
        p.SearchCondition = scEqual;
        // The equality is stricter than either side. Dropped as an unused condition made from an
        // expression, it would take the other side with it when that side stands in no expression.
        p.CreatedFromExpression = pFromExpression && q.CreatedFromExpression;
        break;
    }
    merged = true;
}

bool TMRVSearchPlanner::IsEqualConditions(const TMRVScanSearchCondition &p,
                                          const TMRVScanSearchCondition &q) {
    if (p.IndexObjectID != q.IndexObjectID || p.SearchCondition != q.SearchCondition ||
        p.SearchCondition == scNone || p.KeyFieldCount != q.KeyFieldCount)
        return false;
    return TableData->GetIndex(p.IndexObjectID)
               ->CompareRecordBuffersByIndex(p.KeyRecordBuffer, q.KeyRecordBuffer, p.KeyFieldCount) == 0;
}

void TMRVSearchPlanner::RemoveDuplicateConditions(TMRVScanSearchConditionArray &array) {
    Integer position = 0;
    while (array.GetCount() > 1 && position < array.GetCount()) {
        bool duplicate = false;
        for (Integer other = 0; other < array.GetCount() && !duplicate; ++other)
            duplicate =
                other != position && IsEqualConditions(*array.GetItem(position), *array.GetItem(other));
        if (duplicate)
            array.Delete(position);
        else
            ++position;
    }
}

void TMRVSearchPlanner::OptimizeSearchConditions(TMRVScanSearchConditionArray &array, bool &contradiction) {
    contradiction = false;
    std::vector<Integer> indexIDs;
    for (Integer i = 0; i < array.GetCount(); ++i) {
        const TMRVScanSearchCondition *item = array.GetItem(i);
        if (!item->Expression &&
            std::find(indexIDs.begin(), indexIDs.end(), item->IndexObjectID) == indexIDs.end())
            indexIDs.push_back(item->IndexObjectID);
    }
    TMRVScanSearchConditionArray result;
    for (const Integer indexID : indexIDs) {
        const Integer first = result.GetCount();
        for (Integer i = 0; i < array.GetCount(); ++i) {
            const TMRVScanSearchCondition &q = *array.GetItem(i);
            if (q.Expression || q.IndexObjectID != indexID)
                continue;
            bool mergedSomewhere = false;
            for (Integer k = first; k < result.GetCount(); ++k) {
                TMRVScanSearchCondition &p = *result.GetItem(k);
                // An equality on fewer key fields than a strict inequality is no merge partner.
                const bool equalityShorter =
                    (p.SearchCondition == scEqual &&
                     (q.SearchCondition == scLower || q.SearchCondition == scGreater) &&
                     p.KeyFieldCount < q.KeyFieldCount) ||
                    (q.SearchCondition == scEqual &&
                     (p.SearchCondition == scLower || p.SearchCondition == scGreater) &&
                     q.KeyFieldCount < p.KeyFieldCount);
                if (equalityShorter)
                    continue;
                bool merged = false;
                MergeAndCheckSearchConditionsCompatibility(p, q, contradiction, merged);
                if (contradiction)
                    return;
                mergedSomewhere = mergedSomewhere || merged;
            }
            if (!mergedSomewhere)
                result.AddCondition(q);
        }
    }
    RemoveDuplicateConditions(result);
    KeepNullRejectingComparisons(result);
    for (Integer i = 0; i < array.GetCount(); ++i)
        if (array.GetItem(i)->Expression)
            result.AddExpression(array.GetItem(i)->Expression);
    // The array takes the result's conditions over (the same objects, in order).
    while (array.GetCount() > 0)
        array.Delete(array.GetCount() - 1);
    for (Integer i = 0; i < result.GetCount(); ++i) {
        const TMRVScanSearchCondition &item = *result.GetItem(i);
        if (item.Expression)
            array.AddExpression(item.Expression);
        else
            array.AddCondition(item);
    }
}

void TMRVSearchPlanner::KeepNullRejectingComparisons(TMRVScanSearchConditionArray &array) {
    for (Integer i = 0; i < array.GetCount(); ++i) {
        TMRVScanSearchCondition &condition = *array.GetItem(i);
        if (condition.Expression || condition.ExtractedNodes.empty())
            continue;
        const TMRVIndexDef *def = TableData->GetIndex(condition.IndexObjectID)->Definition.get();
        const bool descending = def && def->GetColumnCount() > 0 && def->GetIndexColumn(0)->Descending;
        const bool towardNulls =
            descending ? IsLowerBound(condition.SearchCondition) : IsUpperBound(condition.SearchCondition);
        // Nulls sort first (last in a descending column), so such a range holds them; the comparison
        // that rejects them stays in its expression and is tested on every record, unless the
        // range's other bound shuts them out (ReleaseNullRejectingComparisons). A comparison that
        // takes a null for the smallest value (with a text or date constant) accepts them: the
        // range is its exact answer.
        const bool rejectsNulls =
            std::any_of(condition.ExtractedNodes.begin(), condition.ExtractedNodes.end(),
                        [](const TMRVExprNode *node) { return node->RejectsNullKey(); });
        if (towardNulls && rejectsNulls) {
            condition.HeldNodes = std::move(condition.ExtractedNodes);
            condition.HeldSourceExpressions = std::move(condition.SourceExpressions);
            condition.ExtractedNodes.clear();
            condition.SourceExpressions.clear();
        }
    }
}

bool TMRVSearchPlanner::IsFirstKeyFieldNull(const TMRVScanSearchCondition &condition) {
    const TMRVIndexDef *def = TableData->GetIndex(condition.IndexObjectID)->Definition.get();
    if (!def || def->GetColumnCount() == 0 || !TableData->FieldManager || !condition.KeyRecordBuffer ||
        condition.KeyFieldCount < 1)
        return true;
    const Integer fieldNo =
        TableData->FieldManager->FieldDefs->GetDefNumberByName(def->GetIndexColumn(0)->FieldName);
    if (fieldNo < 0 || fieldNo / 8 >= condition.KeyRecordBufferSize)
        return true;
    return ((condition.KeyRecordBuffer[fieldNo >> 3] >> (fieldNo & 7)) & 1) != 0;
}

void TMRVSearchPlanner::ReleaseNullRejectingComparisons(TMRVScanSearchConditionArray &array, Integer first,
                                                        Integer second) {
    if (first < 0 || second < 0)
        return;
    TMRVScanSearchCondition &a = *array.GetItem(first), &b = *array.GetItem(second);
    if (a.Expression || b.Expression || a.IndexObjectID != b.IndexObjectID || !IsRangePair(a, b))
        return;
    for (auto [held, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        // The other bound must keep the range on the non-null side of a non-null first value.
        // Only a bound on the first column alone: the nodes of a longer key also reject the nulls
        // of later columns, which the other bound need not shut out.
        if (held->HeldNodes.empty() || held->KeyFieldCount != 1 || IsFirstKeyFieldNull(*other))
            continue;
        const TMRVIndexDef *def = TableData->GetIndex(other->IndexObjectID)->Definition.get();
        const bool descending = def && def->GetColumnCount() > 0 && def->GetIndexColumn(0)->Descending;
        const bool otherTowardNulls =
            descending ? IsLowerBound(other->SearchCondition) : IsUpperBound(other->SearchCondition);
        if (otherTowardNulls)
            continue;
        held->ExtractedNodes = std::move(held->HeldNodes);
        held->SourceExpressions = std::move(held->HeldSourceExpressions);
        held->HeldNodes.clear();
        held->HeldSourceExpressions.clear();
    }
}

// Two upper or two lower bounds would leave one of them unchecked by the scan.
bool TMRVSearchPlanner::IsRangePair(const TMRVScanSearchCondition &a, const TMRVScanSearchCondition &b) {
    return !(IsLowerBound(a.SearchCondition) && IsLowerBound(b.SearchCondition)) &&
           !(IsUpperBound(a.SearchCondition) && IsUpperBound(b.SearchCondition));
}

bool TMRVSearchPlanner::IsUniqueKeyLookup(const TMRVScanSearchConditionArray &array, Integer start) {
    const TMRVScanSearchCondition &item = *array.GetItem(start);
    return !item.Expression && item.SearchCondition == scEqual && IsIndexUnique(item.IndexObjectID) &&
           TableData->GetIndex(item.IndexObjectID)->Definition->GetColumnCount() == 1;
}

// Only the index's own uniqueness counts: an autoincrement column may hold a value twice (an UPDATE
// or an INSERT may write it), so a look-up of one record would miss the others.
bool TMRVSearchPlanner::IsIndexUnique(Integer indexID) {
    const TMRVIndexDef *def = TableData->GetIndex(indexID)->Definition.get();
    return def && (def->Unique || def->Primary);
}

// ---------------------------------------------------------------------------------------------
// Choosing the scan

void TMRVSearchPlanner::ChooseScanConditionsByHeuristsics(TMRVScanSearchConditionArray &array,
                                                          Integer cursorIndexID, Integer &start,
                                                          Integer &end) {
    start = -1;
    end = -1;
    Integer indexConditions = 0, onlyIndexCondition = -1;
    for (Integer i = 0; i < array.GetCount(); ++i) {
        const TMRVScanSearchCondition &item = *array.GetItem(i);
        if (item.Expression)
            continue;
        if (item.SearchCondition == scEqual && IsIndexUnique(item.IndexObjectID) &&
            TableData->GetIndex(item.IndexObjectID)->Definition->GetColumnCount() == 1) {
            start = i;
            return;
        }
        ++indexConditions;
        onlyIndexCondition = i;
    }
    if (indexConditions == 1 && cursorIndexID != -1 &&
        array.GetItem(onlyIndexCondition)->IndexObjectID == cursorIndexID)
        start = onlyIndexCondition;
}

double TMRVSearchPlanner::GetPageDataSize() const {
    const TMRVPageManager *pages = TableData->PageManager;
    return pages && pages->PageDataSize > 0 ? pages->PageDataSize : 4056.0;
}

void TMRVSearchPlanner::ChooseScanConditionsWithMinScanCost(
    Integer sessionID, TMRVScanSearchConditionArray &array, Integer cursorIndexID,
    const TMRVPageItemID &currentRecordID, bool fromEdge, const TMRVRecordFilterCallback *callback,
    Integer &start, Integer &end) {
    const Int64 count = TableData->RecordManager->RecordCount;
    const double pageDataSize = GetPageDataSize();
    const double recordSize = TableData->FieldManager
                                  ? TableData->FieldManager->FieldDefs->GetDiskRecordBufferSize()
                                  : TableData->RecordManager->RecordBufferSize;
    double best = static_cast<double>(count);
    start = -1;
    end = -1;
    FChosenRange = {};
    Integer i = 0;
    while (i < array.GetCount()) {
        TMRVScanSearchCondition *ci = array.GetItem(i);
        if (ci->Expression) {
            ++i;
            continue;
        }
        Integer j = i;
        if (i + 1 < array.GetCount()) {
            const TMRVScanSearchCondition *next = array.GetItem(i + 1);
            if (!next->Expression && next->IndexObjectID == ci->IndexObjectID && IsRangePair(*ci, *next))
                j = i + 1;
        }
        TMRVIndex *index = TableData->GetIndex(ci->IndexObjectID);
        if (!index)
            throw EMRVException(20058, "Pointer is nil");
        const double n =
            static_cast<double>(index->GetApproxRangeRecordCount(sessionID, count, ci, array.GetItem(j)));
        double entrySize = 6;
        if (auto *btree = dynamic_cast<TMRVBTreeRecordIndex *>(index); btree && btree->KeyRef)
            entrySize = btree->KeyRef->ShortKeySize + btree->KeyRef->ReferenceSize;
        const bool otherIndex = cursorIndexID != -1 && ci->IndexObjectID != cursorIndexID;
        double cost = n * entrySize / pageDataSize;
        const Integer second = j == i ? -1 : j;
        ReleaseNullRejectingComparisons(array, i, second);
        array.ExtractChosenConditionsFromExpressions(i, second);
        bool needRecords = false;
        try {
            needRecords = NeedToCheckOtherConditions(array, i, callback, second);
        } catch (...) {
            array.ReturnExtractedConditionsToExpressions(i, second);
            throw;
        }
        array.ReturnExtractedConditionsToExpressions(i, second);
        if (needRecords || otherIndex)
            cost += recordSize / pageDataSize * n;
        if (otherIndex)
            cost += n * entrySize / pageDataSize;
        if (cost < best) {
            start = i;
            end = second;
            best = cost;
            FChosenRange = {i, second, static_cast<Int64>(n), needRecords};
        }
        i = j + 1;
    }
    if (start == -1)
        return;
    // The rest of the table in its own order: from the edge the whole of it.
    Int64 remaining = count;
    if (!fromEdge)
        remaining = std::max<Int64>(
            0, count - TableData->RecordManager->GetApproximateRecNo(sessionID, currentRecordID));
    const double fullScan = cursorIndexID != -1 ? static_cast<double>(remaining)
                                                : static_cast<double>(remaining) * recordSize / pageDataSize;
    if (fullScan < best) {
        start = -1;
        end = -1;
        FChosenRange = {};
    }
}

void TMRVSearchPlanner::ChooseScanConditions(Integer sessionID, TMRVScanSearchConditionArray &array,
                                             Integer cursorIndexID, const TMRVPageItemID &currentRecordID,
                                             bool fromEdge, bool forward,
                                             const TMRVRecordFilterCallback *callback, Integer &start,
                                             Integer &end) {
    FChosenRange = {};
    ChooseScanConditionsByHeuristsics(array, cursorIndexID, start, end);
    if (start != -1)
        return;
    ChooseScanConditionsWithMinScanCost(sessionID, array, cursorIndexID, currentRecordID, fromEdge, callback,
                                        start, end);
    if (start == -1 || end == -1)
        return;
    OrderScanConditions(array, forward, start, end);
}

void TMRVSearchPlanner::OrderScanConditions(TMRVScanSearchConditionArray &array, bool forward, Integer &start,
                                            Integer &end) {
    TMRVIndex *index = TableData->GetIndex(array.GetItem(start)->IndexObjectID);
    if (!index)
        throw EMRVException(20273, "Pointer is nil");
    // The index orders conditions by the first one's kind; an equality says nothing there, so the
    // other one is asked the other way round.
    const TMRVScanSearchCondition &a = *array.GetItem(start), &b = *array.GetItem(end);
    Integer c = index->CompareConditions(a, b);
    if (c == 0)
        c = -index->CompareConditions(b, a);
    const bool startIsLower = c < 0;
    if (startIsLower != forward)
        std::swap(start, end);
}
