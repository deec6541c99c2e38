// Index-scan offers: comparisons and IS [NOT] NULL tests on the AND spine of a filter offer
// themselves to the search planner as scan conditions on an index's leading columns, extend
// multi-column conditions, and are taken out of the tree while a scan uses them.
#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvkeyvalues.h"
#include "Mrvmemory.h"

// Offers move through OfferNode, which walks the filter tree and passes each usable node to a
// visitor. CreateIndexScanConditions asks a node whether it can serve an index's first column and,
// if so, has it start a condition. ExtendMultiFieldIndexCondition then adds one later column per
// call. RemoveExtractedNodes moves the nodes a chosen scan answers into FExtracted, and
// RefillIndexScanCondition rewrites a kept key with current values. Throughout, a condition's
// KeyFieldCount, ExtractedNodes and SourceExpressions must grow together, one entry per key
// column.
extern TMRVIndexDefsView GMRVIndexDefsView;
extern TMRVIndexDefView GMRVIndexDefView;

namespace {

// op compares the field (on the left) with the key's value.
TMRVSearchCondition SearchKind(TMRVDataOperator op, bool descending) {
    // The result speaks of index order, not value order. In a descending index larger values come
    // first, so A > 5 asks for the entries lower than the key 5.
    switch (op) {
    case doEQ:
        return scEqual;
    case doGT:
        return descending ? scLower : scGreater;
    case doLT:
        return descending ? scGreater : scLower;
    case doGE:
        return descending ? scLowerEqual : scGreaterEqual;
    case doLE:
        return descending ? scGreaterEqual : scLowerEqual;
    default:
        // Not reached for a node that CanUseIndex accepted, since that lets only the five
        // operators above through.
        return scNone;
    }
}

// The session matters only for column 0. A later column extends a condition already begun on the
// same index, and ExtendMultiFieldIndexCondition passes -1 as the session, so the owner must not
// be compared again there.
bool TemporaryIndexAllowed(Integer column, const TMRVExprIndexDef &index, Integer sessionID) {
    return column != 0 || !index.IsTemporary() || index.GetSessionID() == sessionID;
}

// Makes a condition with a fresh zero-filled key buffer of the cursor, fills the value at the field,
// records (expression, node) and hands the array a copy.
void AddCondition(TMRVScanSearchConditionArray &conditions, const TMRVExprIndexDef &index,
                  TMRVExpression *expression, TMRVExprNode *node, TMRVExprNodeField *field,
                  TMRVSearchCondition kind, const TMRVVariant &value) {
    TMRVScanSearchCondition condition(false);
    condition.SearchCondition = kind;
    // The key has the size and layout of a whole record, so each value sits at its own field's
    // place and later columns can be added without moving earlier ones.
    condition.KeyRecordBufferSize = field->Cursor->GetRecordBufferSize();
    condition.KeyRecordBuffer = static_cast<Byte *>(MemoryManager->AllocMem(condition.KeyRecordBufferSize));
    condition.IndexObjectID = index.GetObjectID();
    condition.CreatedFromExpression = true;
    condition.PartialCompare = node->Partial;
    field->Cursor->SetExprFieldValue(value, field->FieldNo, condition.KeyRecordBuffer);
    // The count and the two lists advance together: RefillIndexScanCondition refuses a condition
    // whose count and nodes differ, and RemoveExtractedNodes reads both lists by the same
    // position.
    ++condition.KeyFieldCount;
    condition.SourceExpressions.push_back(expression);
    condition.ExtractedNodes.push_back(node);
    conditions.AddCondition(condition);
}

// The node has put its value into the key: it is the key's next field.
void Extend(TMRVScanSearchCondition &condition, TMRVExpression *expression, TMRVExprNode *node) {
    ++condition.KeyFieldCount;
    condition.SourceExpressions.push_back(expression);
    condition.ExtractedNodes.push_back(node);
}

} // namespace

// ---- comparison ----

bool TMRVExprNodeComparison::CanUseIndex(Integer column, TMRVSearchCondition soFar,
                                         const TMRVExprIndexDef &index, Integer sessionID) {
    // A quantified comparison is made against a set, so there is no single value to put in a key.
    // Columns count from zero, so a column equal to the column count is already past the end.
    if (Quantifier != qUNDEFINED || column >= index.GetColumnCount())
        return false;
    TMRVExprNodeField *field;
    TMRVExprNode *constant;
    bool fieldOnLeft = true;
    GetFieldAndConstNodes(field, constant, &fieldOnLeft);
    if (!field || !constant)
        return false;
    if (!AnsiSameUpperCase(field->FieldName, index.GetColumnFieldName(column)))
        return false;
    if (!TemporaryIndexAllowed(column, index, sessionID))
        return false;
    if (IsBLOBFieldType(field->BaseType))
        return false;
    bool isString = IsStringFieldType(field->BaseType);
    // The index must treat case as the comparison does. The node leaves the filter while the scan
    // uses it, so nothing would later reject 'ABC' if a case-insensitive index returned it for a
    // case-sensitive 'abc'.
    if (isString && index.GetColumnCaseInsensitive(column) != CaseInsensitive)
        return false;
    if (Partial)
        return false;
    // Not-equal is left out because it matches on both sides of a value, which one search key
    // cannot express.
    if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE && Operator != doLE)
        return false;
    // Later columns take only equality after equality. On an index (A, B), A = 1 AND B = 2 gives
    // the key (1, 2). With A > 1 AND B = 2 the matching entries are not one continuous run, so B =
    // 2 stays in the filter.
    if (column > 0 && (Operator != doEQ || soFar != scEqual))
        return false;
    // The only check here that evaluates the constant, so it runs just for nodes that passed all
    // the others.
    return KeyHoldsValue(*field, *constant, fieldOnLeft);
}

// The offer, the refill of a kept key and GetKeyFitMask all ask this one question, so they judge a
// value alike. It reads the constant's present value, so the answer can differ from one run to the
// next.
bool TMRVExprNodeComparison::KeyHoldsValue(const TMRVExprNodeField &field, TMRVExprNode &constant,
                                           bool fieldOnLeft) {
    TMRVKeyComparison comparison;
    comparison.FieldType = field.BaseType;
    comparison.FieldSize = static_cast<Integer>(field.DataSize);
    comparison.Value = constant.GetDataValue();
    comparison.FieldOnLeft = fieldOnLeft;
    comparison.KeepNulls = KeepNulls;
    return MRVKeyHoldsValue(comparison);
}

// Call this only after CanUseIndex has accepted the node for column 0: the operator, the field
// name and the fit of the value are not checked again here.
void TMRVExprNodeComparison::AddAsIndexScanCondition(TMRVScanSearchConditionArray &conditions,
                                                     const TMRVExprIndexDef &index,
                                                     TMRVExpression *expression) {
    TMRVExprNodeField *field;
    TMRVExprNode *constant;
    bool fieldOnLeft = true;
    GetFieldAndConstNodes(field, constant, &fieldOnLeft);
    if (!field || !constant)
        throw EMRVException(20055, "Pointer is nil");
    if (!field->Cursor)
        throw EMRVException(20054, "Pointer is nil");
    // The direction of column 0 is read below, so the index needs at least one column.
    if (index.GetColumnCount() < 1)
        throw EMRVException(20057, "Invalid index for search");
    // The operator as read with the field on the left: 5 > A asks for A < 5.
    const TMRVDataOperator op = fieldOnLeft ? Operator : ReverseComparisonOperator(Operator);
    // Side and direction are both settled by now. For 5 > A on a descending index the operator has
    // become doLT, and SearchKind turns that into scGreater.
    AddCondition(conditions, index, expression, this, field, SearchKind(op, index.GetColumnDescending(0)),
                 *constant->GetDataValue());
}

// A key filled again for new values (a kept plan) must hold them as exactly as the first one did:
// a value that cannot stand in the key leaves the plan to be made afresh.
bool TMRVExprNodeComparison::PutIndexKeyValue(Byte *key) {
    TMRVExprNodeField *field;
    TMRVExprNode *constant;
    bool fieldOnLeft = true;
    GetFieldAndConstNodes(field, constant, &fieldOnLeft);
    // A missing node or cursor is an error and throws, while a value that does not fit is an
    // ordinary outcome and answers false.
    if (!field || !constant || !field->Cursor)
        throw EMRVException(20055, "Pointer is nil");
    // Tested before anything is written, so a refusal leaves this field of the key as it was.
    if (!KeyHoldsValue(*field, *constant, fieldOnLeft))
        return false;
    field->Cursor->SetExprFieldValue(*constant->GetDataValue(), field->FieldNo, key);
    return true;
}

void TMRVExprNodeComparison::ExtendIndexScanCondition(TMRVScanSearchCondition &condition,
                                                      const TMRVExprIndexDef &, TMRVExpression *expression) {
    // The answer is not needed here, because ExtendMultiFieldIndexCondition calls CanUseIndex just
    // before, and that has already asked KeyHoldsValue about the same constant.
    PutIndexKeyValue(condition.KeyRecordBuffer);
    Extend(condition, expression, this);
}

// ---- IS [NOT] NULL ----

bool TMRVExprNodeBoolean::CanUseIndex(Integer column, TMRVSearchCondition soFar,
                                      const TMRVExprIndexDef &index, Integer sessionID) {
    if ((Operator != doISNULL && Operator != doISNOTNULL) || column >= index.GetColumnCount())
        return false;
    TMRVExprNodeField *field = PlainField();
    if (!field || !AnsiSameUpperCase(field->FieldName, index.GetColumnFieldName(column)))
        return false;
    if (!TemporaryIndexAllowed(column, index, sessionID))
        return false;
    // IS NULL acts as equality with null, so A = 1 AND B IS NULL can make the key (1, null). IS
    // NOT NULL is a range and can only begin a condition.
    if (column > 0)
        return Operator == doISNULL && soFar == scEqual;
    return true;
}

void TMRVExprNodeBoolean::AddAsIndexScanCondition(TMRVScanSearchConditionArray &conditions,
                                                  const TMRVExprIndexDef &index, TMRVExpression *expression) {
    TMRVExprNodeField *field = PlainField();
    if (!field || !field->Cursor)
        throw EMRVException(20254, "Pointer is nil");
    if (index.GetColumnCount() < 1)
        throw EMRVException(20255, "Invalid index for search");
    // Null counts as the lowest value. IS NOT NULL is therefore everything greater than a null key
    // in an ascending index, and everything lower than it in a descending one.
    TMRVSearchCondition kind =
        Operator == doISNULL ? scEqual : (index.GetColumnDescending(0) ? scLower : scGreater);
    TMRVVariant null(field->BaseType);
    AddCondition(conditions, index, expression, this, field, kind, null);
}

bool TMRVExprNodeBoolean::PutIndexKeyValue(Byte *key) {
    TMRVExprNodeField *field = PlainField();
    if (!field || !field->Cursor)
        throw EMRVException(20254, "Pointer is nil");
    TMRVVariant null(field->BaseType);
    field->Cursor->SetExprFieldValue(null, field->FieldNo, key);
    // A null fits a field of any type, so unlike a comparison this node never asks for a new plan.
    return true;
}

void TMRVExprNodeBoolean::ExtendIndexScanCondition(TMRVScanSearchCondition &condition,
                                                   const TMRVExprIndexDef &, TMRVExpression *expression) {
    PutIndexKeyValue(condition.KeyRecordBuffer);
    Extend(condition, expression, this);
}

// ---- expression services ----

// Visits the comparison and IS [NOT] NULL nodes of the AND spine until visit answers true.
bool TMRVExpression::OfferNode(TMRVExprNode *node, const std::function<bool(TMRVExprNode *)> &visit) {
    if (!node)
        return false;
    // Only AND is entered, since each of its operands must hold by itself and a scan on one loses
    // no wanted record. In A = 1 OR B = 2, a scan on A = 1 would miss records where only B
    // matches.
    if (node->Operator == doAND && ExactNode<TMRVExprNodeBoolean>(node)) {
        for (auto &c : node->Children)
            if (OfferNode(c.get(), visit))
                return true;
        return false;
    }
    bool offered = ExactNode<TMRVExprNodeComparison>(node) ||
                   (ExactNode<TMRVExprNodeBoolean>(node) &&
                    (node->Operator == doISNULL || node->Operator == doISNOTNULL));
    return offered && visit(node);
}

void TMRVExpression::CreateIndexScanConditions(const std::vector<const TMRVExprIndexDef *> &indexes,
                                               TMRVScanSearchConditionArray &conditions, Integer sessionID) {
    // The visitor answers false so that every node is offered. One node may add several
    // conditions: A = 5 with two indexes that both begin with A gives two, one for each index.
    OfferNode(Root.get(), [&](TMRVExprNode *node) {
        for (const TMRVExprIndexDef *index : indexes)
            if (index && node->CanUseIndex(0, scNone, *index, sessionID))
                node->AddAsIndexScanCondition(conditions, *index, this);
        return false;
    });
}

bool TMRVExpression::ExtendMultiFieldIndexCondition(TMRVScanSearchCondition &condition,
                                                    const TMRVExprIndexDef &index) {
    // At most one column is added per call, and true means it may be worth calling again. With an
    // index (A, B, C) and a key holding A, the filter B = 2 AND C = 3 takes two successful calls.
    return OfferNode(Root.get(), [&](TMRVExprNode *node) {
        // The number of columns already in the key is also the zero-based number of the next one,
        // so a full key stops the extension.
        if (condition.KeyFieldCount >= index.GetColumnCount() ||
            !node->CanUseIndex(condition.KeyFieldCount, condition.SearchCondition, index, -1))
            return false;
        node->ExtendIndexScanCondition(condition, index, this);
        return true;
    });
}

void TMRVExpression::CreateIndexScanConditions(TMRVIndexDefs *indexDefs, TMRVScanSearchConditionArray *array,
                                               Integer sessionID) {
    // Without the hook that turns index definitions into views, no conditions are made and the
    // filter stays whole.
    if (array && GMRVIndexDefsView)
        CreateIndexScanConditions(GMRVIndexDefsView(indexDefs), *array, sessionID);
}

bool TMRVExpression::ExtendMultiFieldIndexCondition(TMRVScanSearchCondition *condition,
                                                    TMRVIndexDef *indexDef) {
    if (!condition || !GMRVIndexDefView)
        return false;
    const TMRVExprIndexDef *index = GMRVIndexDefView(indexDef);
    return index && ExtendMultiFieldIndexCondition(*condition, *index);
}

void TMRVExpression::RemoveExtractedNodes(TMRVScanSearchConditionArray *array, Integer first,
                                          Integer second) {
    if (!array)
        return;
    // A position outside the array is skipped, so a caller with a single condition can pass a
    // negative number for the other.
    for (Integer position : {first, second}) {
        if (position < 0 || position > 255 || position >= array->GetCount())
            continue;
        TMRVScanSearchCondition *condition = array->GetItem(position);
        for (std::size_t i = 0; i < condition->ExtractedNodes.size(); ++i) {
            // A condition can be built from several expressions, and each one takes out only the
            // nodes that came from its own tree.
            if (condition->SourceExpressions[i] != this)
                continue;
            TMRVExprNode *node = condition->ExtractedNodes[i];
            // The node is the entire filter, so moving it out leaves Root empty. NoPlace records
            // that it had no parent.
            if (Root.get() == node) {
                FExtracted.push_back({std::move(Root), NoPlace});
            } else if (Root) {
                auto &operands = Root->Children;
                // The place is looked up before the node is detached, while it can still be found
                // among the operands. It refers to the list as it stood just before this removal,
                // which matters when several nodes are taken in turn.
                const auto place = static_cast<std::size_t>(
                    std::find_if(operands.begin(), operands.end(),
                                 [node](const TMRVExprNodePtr &operand) { return operand.get() == node; }) -
                    operands.begin());
                if (TMRVExprNodePtr taken = Root->DetachChild(node))
                    FExtracted.push_back({std::move(taken), place});
            }
        }
    }
}

bool TMRVExpression::GetKeyFitMask(std::uint64_t &mask) {
    // One reference for the visitor: it stays within std::function's own storage (no allocation).
    struct {
        std::uint64_t Mask = 0;
        Integer Position = 0;
        bool Fits = true;
    } state;
    OfferNode(Root.get(), [&state](TMRVExprNode *node) {
        // The mask has room for 64 nodes. A further one ends the walk with a false answer, and
        // mask then describes only the first 64.
        if (state.Position == 64) {
            state.Fits = false;
            return true;
        }
        TMRVExprNodeField *field = nullptr;
        TMRVExprNode *constant = nullptr;
        bool fieldOnLeft = true;
        auto *comparison = ExactNode<TMRVExprNodeComparison>(node);
        if (comparison)
            comparison->GetFieldAndConstNodes(field, constant, &fieldOnLeft);
        // A set bit marks a value the key cannot hold. If only the third offered node fails, the
        // mask is 4. IS NULL tests and comparisons without a field and a constant leave their bit
        // clear but still take a position.
        if (field && constant && !comparison->KeyHoldsValue(*field, *constant, fieldOnLeft))
            state.Mask |= std::uint64_t{1} << state.Position;
        ++state.Position;
        return false;
    });
    mask = state.Mask;
    return state.Fits;
}

bool TMRVExpression::RefillIndexScanCondition(TMRVScanSearchCondition &condition) {
    // A bound toward the nulls holds its nodes apart (the planner's null-rejection rule).
    const std::vector<TMRVExprNode *> &nodes =
        condition.HeldNodes.empty() ? condition.ExtractedNodes : condition.HeldNodes;
    // Each key column needs its node, or a column would stay zero-filled and the search would look
    // for the wrong key.
    if (nodes.empty() || static_cast<Integer>(nodes.size()) != condition.KeyFieldCount ||
        !condition.KeyRecordBuffer)
        return false;
    // As a new condition's key: zero-filled, then every node's value in its field.
    std::memset(condition.KeyRecordBuffer, 0, static_cast<std::size_t>(condition.KeyRecordBufferSize));
    // A refusal part way leaves the key partly filled, so after false it must not be searched
    // with.
    for (TMRVExprNode *node : nodes)
        if (!node->PutIndexKeyValue(condition.KeyRecordBuffer))
            return false;
    return true;
}
