// A kept point query's row found straight in a unique index; when it is used is in the header.
#include "Mrvkeptkeylookup.h"

#include "Mrvbaseengine_tabledata.h"
#include "Mrvexpressions.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"
#include "Mrvvariant.h"

namespace {
// The comparisons the filter's truth requires: the root's, or those of a root AND.
std::vector<TMRVExprNodeComparison *> RequiredComparisons(TMRVExprNode *root) {
    std::vector<TMRVExprNodeComparison *> found;
    if (auto *comparison = ExactNode<TMRVExprNodeComparison>(root)) {
        found.push_back(comparison);
    } else if (root && ExactNode<TMRVExprNodeBoolean>(root) && root->Operator == doAND) {
        for (const TMRVExprNodePtr &child : root->Children)
            if (auto *comparison = ExactNode<TMRVExprNodeComparison>(child.get()))
                found.push_back(comparison);
    }
    return found;
}

// The ObjectID of a lasting unique index of the one field, ascending, or -1.
Integer UniqueIndexOf(TMRVCursor &cursor, Integer fieldNo) {
    TMRVIndexDefs &indexes = cursor.GetIndexDefs();
    for (Integer i = 0; i < indexes.GetCount(); ++i) {
        const TMRVIndexDef *index = indexes.GetIndexDef(i);
        if ((index->Unique || index->Primary) && !index->Temporary && index->GetColumnCount() == 1 &&
            !index->GetIndexColumn(0)->Descending &&
            cursor.TableFieldDefs.GetDefNumberByName(index->GetIndexColumn(0)->FieldName) == fieldNo)
            return index->ObjectID;
    }
    return -1;
}

// Whether the cursor's view is restricted by the SQL filter alone (the filter then decides a row).
bool OnlyFilterRestricts(const TMRVCursor &cursor, const TMRVExpression *filter) {
    return cursor.SQLFilterExpression == filter && !cursor.FilterExpression && !cursor.RecordFilterCallback &&
           !cursor.IsRangeApplied() && !cursor.IsDistinctApplied();
}
// The value of an integer constant as a 64-bit one, read in its own width (a conversion would make a
// buffer of its own for every run); false for a null or another type.
bool IntegerValueOf(const TMRVVariant &value, Int64 &result) {
    const TMRVBaseFieldType type = value.GetDataType();
    if (value.GetIsNull() || !IsIntegerFieldType(type) || !value.GetData() ||
        value.GetDataSize() < GetDataSizeInMemory(type, 0))
        return false;
    result = static_cast<Int64>(MRVLoadIntegerBits(value.GetData(), type));
    return true;
}
} // namespace

std::unique_ptr<TMRVKeptKeyLookUp> TMRVKeptKeyLookUp::For(TMRVAOTable &table) {
    TMRVExpression *filter = table.Filter.get();
    TMRVCursor *cursor =
        table.ResultTable && table.ResultTable->Active() ? table.ResultTable->Cursor() : nullptr;
    if (!filter || !cursor || !OnlyFilterRestricts(*cursor, filter))
        return nullptr;
    for (TMRVExprNodeComparison *comparison : RequiredComparisons(filter->Root.get())) {
        if (comparison->Operator != doEQ || comparison->Quantifier != qUNDEFINED)
            continue;
        TMRVExprNodeField *field = nullptr;
        TMRVExprNode *operand = nullptr;
        comparison->GetFieldAndConstNodes(field, operand);
        auto *constant = ExactNode<TMRVExprNodeConst>(operand);
        if (!field || !constant || field->IsOuterReference || field->Cursor != cursor || field->FieldNo < 0 ||
            field->FieldNo >= cursor->TableFieldDefs.GetCount())
            continue;
        const TMRVFieldDef *def = cursor->TableFieldDefs.GetFieldDef(field->FieldNo);
        if (!IsIntegerColumn(def->AdvancedFieldType) || !HasIntegerWidth(*def))
            continue;
        const Integer indexID = UniqueIndexOf(*cursor, field->FieldNo);
        if (indexID == -1 || !TMRVUniqueKeyLookUp::Fits(cursor, indexID))
            continue;
        auto lookUp =
            std::make_unique<TMRVKeptKeyLookUp>(cursor, filter, constant, field->FieldNo, def, indexID);
        lookUp->FComparisonIsFilter = comparison == filter->Root.get();
        return lookUp;
    }
    return nullptr;
}

TMRVKeptKeyLookUp::TMRVKeptKeyLookUp(TMRVCursor *cursor, TMRVExpression *filter, TMRVExprNodeConst *constant,
                                     Integer fieldNo, const TMRVFieldDef *def, Integer indexID)
    : FCursor(cursor), FFilter(filter), FConstant(constant), FFieldNo(fieldNo), FDef(def),
      FKey(static_cast<std::size_t>(cursor->KeyBufferSize)), FLookUp(cursor, indexID, FKey.data(), false) {
    cursor->InternalInitKeyBuffer(FKey.data());
    SetNullFlag(false, fieldNo, FKey.data());
}

TMRVKeptKeyLookUp::TResult TMRVKeptKeyLookUp::Find() {
    Int64 key = 0;
    if (!IntegerValueOf(FConstant->Result, key) || !OnlyFilterRestricts(*FCursor, FFilter))
        return klWalk;
    // A value the column cannot hold is in none of its records.
    if (!StoreInteger(*FDef, key, FKey.data()) || !FLookUp.Find())
        return klNone;
    const Byte *record = FLookUp.Record();
    if (CheckNullFlag(FFieldNo, record) || StoredInteger(*FDef, record) != key)
        return klNone;
    // The record is the only one the comparison lets through; a filter that is more than the
    // comparison decides it.
    if (FComparisonIsFilter)
        return klFound;
    FFilter->AssignCursorBuffer(const_cast<Byte *>(record), false);
    return FFilter->GetResult() ? klFound : klNone;
}
