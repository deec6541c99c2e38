// Scan search conditions and the array the search planner works on.
#include "Mrvscanconditions.h"

#include <algorithm>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemory.h"

// TMRVScanSearchCondition

TMRVScanSearchCondition::TMRVScanSearchCondition(bool borrowedKeyBuffer)
    : BorrowedKeyBuffer(borrowedKeyBuffer) {}

TMRVScanSearchCondition::~TMRVScanSearchCondition() {
    try {
        ClearKeyRecordBuffer();
    } catch (const Exception &) {
        // Released all the same; a destructor cannot report an overrun.
    }
}

// Only the pointer is dropped here: the size, the field count and the borrowed flag keep their
// values, so a caller that goes on using the condition sets them itself, as Assign does.
void TMRVScanSearchCondition::ClearKeyRecordBuffer() {
    if (KeyRecordBuffer && !BorrowedKeyBuffer)
        MemoryManager->FreeAndNillMem(KeyRecordBuffer);
    // Needed for a borrowed buffer, which skips the release above and would otherwise stay
    // reachable through this condition.
    KeyRecordBuffer = nullptr;
}

void TMRVScanSearchCondition::Assign(const TMRVScanSearchCondition &other) {
    // Without this exit, self-assignment would free the key below and then copy from it.
    if (&other == this)
        return;
    SearchCondition = other.SearchCondition;
    // Has to run before BorrowedKeyBuffer is overwritten: the old flag decides whether the old
    // buffer is freed or merely let go.
    ClearKeyRecordBuffer();
    // With a null buffer or a size of 0 the key stays null, though the size and field count are
    // still taken over.
    if (other.KeyRecordBuffer && other.KeyRecordBufferSize > 0) {
        KeyRecordBuffer = static_cast<Byte *>(MemoryManager->AllocMem(other.KeyRecordBufferSize));
        std::memcpy(KeyRecordBuffer, other.KeyRecordBuffer,
                    static_cast<std::size_t>(other.KeyRecordBufferSize));
    }
    // The key is now this object's own allocation even when the source only borrowed its key, so
    // the destructor must free it.
    BorrowedKeyBuffer = false;
    KeyRecordBufferSize = other.KeyRecordBufferSize;
    KeyFieldCount = other.KeyFieldCount;
    IndexObjectID = other.IndexObjectID;
    Expression = other.Expression;
    CreatedFromExpression = other.CreatedFromExpression;
    PartialCompare = other.PartialCompare;
    SourceExpressions = other.SourceExpressions;
    ExtractedNodes = other.ExtractedNodes;
    HeldSourceExpressions = other.HeldSourceExpressions;
    HeldNodes = other.HeldNodes;
}

// TMRVScanSearchConditionArray

TMRVScanSearchConditionArray::~TMRVScanSearchConditionArray() = default;

// IndexObjectID keeps its default of -1, and the set Expression is what the later passes use to
// tell this entry from an index condition.
void TMRVScanSearchConditionArray::AddExpression(IMRVScanExpression *expression) {
    auto condition = std::make_unique<TMRVScanSearchCondition>(false);
    condition->Expression = expression;
    FItems.push_back(std::move(condition));
}

void TMRVScanSearchConditionArray::AddCondition(const TMRVScanSearchCondition &condition) {
    if (!condition.Expression && condition.IndexObjectID == -1)
        throw EMRVException(10388, "Invalid scan condition - indexID = %d, count = %d",
                            condition.IndexObjectID, GetCount());
    // The copy is complete before it enters the array, so a failed key allocation leaves the array
    // unchanged.
    auto copy = std::make_unique<TMRVScanSearchCondition>(false);
    copy->Assign(condition);
    FItems.push_back(std::move(copy));
}

void TMRVScanSearchConditionArray::Delete(Integer position) {
    if (position < 0 || position >= GetCount())
        throw EMRVException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", position, GetCount());
    if (!FItems[static_cast<std::size_t>(position)])
        throw EMRVException(10414, "Nil pointer occured");
    // Destroys the condition with its owned key and moves every later one down by one, so
    // positions held by a caller must be adjusted.
    FItems.erase(FItems.begin() + position);
}

void TMRVScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(
    TMRVIndexDefs *indexDefs, Integer sessionID, const std::function<TMRVIndexDef *(Integer)> &findIndexDef) {
    // Conditions appended by the expressions are behind the initial count and not visited here.
    const Integer initialCount = GetCount();
    // Goes by index because CreateIndexScanConditions may append to FItems through the array
    // passed to it, and growth would invalidate iterators.
    for (Integer i = 0; i < initialCount; ++i)
        if (IMRVScanExpression *expression = FItems[static_cast<std::size_t>(i)]->Expression)
            expression->CreateIndexScanConditions(indexDefs, this, sessionID);
    std::vector<IMRVScanExpression *> expressions;
    for (const auto &item : FItems)
        if (item->Expression)
            expressions.push_back(item->Expression);
    if (expressions.empty())
        return;
    // Takes in the index conditions present beforehand as well as those just appended; one whose
    // index has no definition stays as it is.
    for (Integer i = 0; i < GetCount(); ++i) {
        TMRVScanSearchCondition *condition = FItems[static_cast<std::size_t>(i)].get();
        if (condition->Expression)
            continue;
        if (TMRVIndexDef *indexDef = findIndexDef(condition->IndexObjectID))
            TryToExtendMultiFieldIndexCondition(i, indexDef, expressions);
    }
}

void TMRVScanSearchConditionArray::TryToExtendMultiFieldIndexCondition(
    Integer position, TMRVIndexDef *indexDef, const std::vector<IMRVScanExpression *> &expressions) {
    // An expression refuses once the key covers every column of the index, so a one-column index
    // is never extended.
    TMRVScanSearchCondition *condition = GetItem(position);
    bool extended = true;
    // Each success restarts from the first expression, since a newly filled column can make an
    // earlier one usable. With index columns A, B, C, a key on A and expressions on C then B,
    // round one adds B, round two adds C, and round three finds nothing and ends.
    while (extended) {
        extended = false;
        for (IMRVScanExpression *expression : expressions)
            if (expression->ExtendMultiFieldIndexCondition(condition, indexDef)) {
                extended = true;
                break;
            }
    }
}

void TMRVScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(Integer &first,
                                                                                Integer &second) {
    // The last position is not examined: an unused condition there is also evaluated by its
    // expression, which gives the same result.
    Integer position = 0;
    // The count is signed, so an empty array gives -1 and the loop is skipped.
    while (position < GetCount() - 1) {
        if (position != first && position != second && GetItem(position)->CreatedFromExpression) {
            Delete(position);
            // Keeps the choice on the same condition: with first 1 and second 3, deleting position
            // 0 makes them 0 and 2. A negative position, meaning none chosen, is never changed.
            if (first > position)
                --first;
            if (second > position)
                --second;
            position = 0;
        } else {
            ++position;
        }
    }
}

// Both positions must be valid for the array as it stands now, after any deletions. Each
// expression gets both at once and removes only the nodes listed for it.
void TMRVScanSearchConditionArray::ExtractChosenConditionsFromExpressions(Integer first, Integer second) {
    for (const auto &item : FItems)
        if (item->Expression)
            item->Expression->RemoveExtractedNodes(this, first, second);
}

void TMRVScanSearchConditionArray::ReturnExtractedConditionsToExpressions(Integer first, Integer second) {
    // In the reverse order of the extraction: every node goes back to its own place.
    for (const Integer position : {second, first}) {
        if (position < 0 || position >= GetCount())
            continue;
        const TMRVScanSearchCondition *condition = GetItem(position);
        // The two lists are parallel; the shorter length keeps the index inside both.
        const std::size_t count =
            std::min(condition->ExtractedNodes.size(), condition->SourceExpressions.size());
        // The test comes before the decrement, so a count of 2 visits 1 then 0, and 0 visits
        // nothing despite the unsigned type. The lists stay filled, so a second call would add the
        // same nodes again.
        for (std::size_t i = count; i-- > 0;)
            condition->SourceExpressions[i]->AddNode(condition->ExtractedNodes[i]);
    }
}
