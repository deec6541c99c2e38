// The plan of a look-up kept between calls: what it depends on, and its keys refilled from the new
// values of the next look-up of the same shape.
#include <cstring>

#include "Mrvexpressions.h"
#include "Mrvplanner.h"

namespace {

std::uint64_t IndexDefsStampOf(const TMRVTableData *tableData) {
    return tableData->IndexManager ? tableData->IndexManager->DefsStamp() : 0;
}

bool HasNodes(const TMRVScanSearchCondition &condition) {
    return !condition.ExtractedNodes.empty() || !condition.HeldNodes.empty();
}

} // namespace

// Ranges and distinct steps put the cursor's own keys into the conditions, and an SQL filter may
// compare with the outer query's current row or run a subquery: those plans change with more than the
// values. A step's plan is kept under an SQL filter that answers by the record and its constants alone.
bool TMRVLookupPlan::IsKeepableView(const TMRVCursor *cursor, bool step) {
    if (cursor->IsRangeApplied() || cursor->IsDistinctApplied())
        return false;
    const TMRVExpression *filter = cursor->SQLFilterExpression;
    return !filter || (step && !filter->HasVolatileNodes());
}

bool TMRVLookupPlan::Record(const TMRVCursor *cursor, TMRVTableData *tableData, TMRVExpression *expression,
                            const TMRVScanSearchCondition *condition, bool fromEdge, bool forward) {
    if (!IsKeepableView(cursor, ForSteps) || (condition && condition->Expression))
        return false;
    // The values of the expression decide only which comparisons can give a key.
    if (expression && !expression->GetKeyFitMask(FKeyFitMask))
        return false;
    FSQLFilter = cursor->SQLFilterExpression;
    if (cursor->SQLFilterExpression && !cursor->SQLFilterExpression->GetKeyFitMask(FSQLFilterKeyFitMask))
        return false;
    FTableData = tableData;
    FIndexDefsStamp = IndexDefsStampOf(tableData);
    FCursorIndexID = cursor->IndexID;
    FSessionID = SessionOf(cursor);
    FRecordBufferSize = cursor->RecordBufferSize;
    FFilter = cursor->FilterExpression.get();
    FExpression = expression;
    FFromEdge = fromEdge;
    FForward = forward;
    FHasKeyCondition = condition != nullptr;
    if (condition) {
        FKeyKind = condition->SearchCondition;
        FKeyFieldCount = condition->KeyFieldCount;
        FKeyIndexID = condition->IndexObjectID;
        FKeySize = condition->KeyRecordBufferSize;
    }
    return true;
}

bool TMRVLookupPlan::Fits(const TMRVCursor *cursor, TMRVTableData *tableData, TMRVExpression *expression,
                          const TMRVScanSearchCondition *condition, bool fromEdge, bool forward) const {
    // The filter is the one Record found keepable (its volatile nodes were looked for then), so only
    // the rest of the view is checked again.
    if (cursor->IsRangeApplied() || cursor->IsDistinctApplied() || tableData != FTableData ||
        IndexDefsStampOf(tableData) != FIndexDefsStamp || cursor->IndexID != FCursorIndexID ||
        SessionOf(cursor) != FSessionID || cursor->RecordBufferSize != FRecordBufferSize ||
        cursor->FilterExpression.get() != FFilter || expression != FExpression ||
        cursor->SQLFilterExpression != FSQLFilter || fromEdge != FFromEdge || forward != FForward ||
        (condition != nullptr) != FHasKeyCondition)
        return false;
    if (condition && (condition->Expression || condition->SearchCondition != FKeyKind ||
                      condition->KeyFieldCount != FKeyFieldCount || condition->IndexObjectID != FKeyIndexID ||
                      condition->KeyRecordBufferSize != FKeySize))
        return false;
    std::uint64_t mask = 0;
    if (cursor->SQLFilterExpression &&
        !(cursor->SQLFilterExpression->GetKeyFitMask(mask) && mask == FSQLFilterKeyFitMask))
        return false;
    return !expression || (expression->GetKeyFitMask(mask) && mask == FKeyFitMask);
}

bool TMRVLookupPlan::Refill(const TMRVScanSearchCondition *condition) {
    for (Integer i = 0; i < Array.GetCount(); ++i) {
        TMRVScanSearchCondition &item = *Array.GetItem(i);
        if (item.Expression)
            continue;
        if (HasNodes(item)) {
            if (!TMRVExpression::RefillIndexScanCondition(item))
                return false;
            continue;
        }
        // The search's own key condition (the only one made from no expression).
        if (!condition || !condition->KeyRecordBuffer || !item.KeyRecordBuffer ||
            item.KeyRecordBufferSize != condition->KeyRecordBufferSize)
            return false;
        std::memcpy(item.KeyRecordBuffer, condition->KeyRecordBuffer,
                    static_cast<std::size_t>(condition->KeyRecordBufferSize));
        item.KeyFieldCount = condition->KeyFieldCount;
    }
    return true;
}
