// What a name of one SELECT block means (docs/sql-names.md): the names its FROM items bear and show to
// the queries inside it, and the binding of the references its own FROM items do not find to the outer
// row, alike in every clause that is not placed as a condition (the select list, an outer join's ON).

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"

void TMRVSQLSelect::GatherOwnNames(const TMRVTableReference &reference) {
    if (reference.TableType == attJoinedTable) {
        GatherOwnNames(*reference.Left);
        GatherOwnNames(*reference.Right);
    } else if (const AnsiString &own = reference.Alias.empty() ? reference.TableName : reference.Alias;
               !own.empty()) {
        OwnNames.push_back(own);
        if (!reference.Alias.empty() && !reference.TableName.empty())
            AliasedTableNames.push_back(reference.TableName);
    }
}

bool TMRVSQLSelect::IsOwnName(const AnsiString &name) const {
    for (const AnsiString &own : OwnNames)
        if (SameText(own, name))
            return true;
    return false;
}

void TMRVSQLSelect::GiveOuterNames(TMRVTableReference &reference, const TMRVOuterNames &aroundConditions) {
    if (reference.OnCondition) {
        reference.OnCondition->SetSubqueryOuterNames(aroundConditions);
        reference.OnCondition->MarkOwnQualifiers(OwnNames);
    }
    if (reference.Left)
        GiveOuterNames(*reference.Left, aroundConditions);
    if (reference.Right)
        GiveOuterNames(*reference.Right, aroundConditions);
    // A derived table sees the queries around this one, not the other FROM items beside it.
    if (reference.SubQuery)
        reference.SubQuery->SetOuterNames(EnclosingNames);
}

void TMRVSQLSelect::GiveOuterNames() {
    // A subquery sees every name a FROM item answers to: its own name, and the table name of an
    // aliased table that no other item bears (UPDATE u o ... (SELECT ... FROM u u2 WHERE u2.w > u.w)).
    TMRVOuterNames around{OwnNames, EnclosingNames.Unknown};
    for (const AnsiString &tableName : AliasedTableNames)
        if (!IsOwnName(tableName))
            around.Names.push_back(tableName);
    around.Names.insert(around.Names.end(), EnclosingNames.Names.begin(), EnclosingNames.Names.end());
    // A name an own FROM item bears qualifies that item's fields, never the row around.
    for (TMRVExpression *condition : {Where.get(), Having.get()})
        if (condition) {
            condition->SetSubqueryOuterNames(around);
            condition->MarkOwnQualifiers(OwnNames);
        }
    for (TMRVSelectListItem &item : SelectList)
        if (item.Expression) {
            item.Expression->SetSubqueryOuterNames(around);
            item.Expression->MarkOwnQualifiers(OwnNames);
        }
    for (const auto &reference : FromList)
        GiveOuterNames(*reference, around);
}

bool TMRVSQLSelect::BindOuterNames(TMRVExpression &expression, TMRVAO &own, TMRVExprAO *parentAO,
                                   TMRVExprCursor *parentCursor, bool allowUnapplied) {
    const TMRVOuterBinding binding = expression.BindOuterReferences(own, parentAO, parentCursor);
    // Planned to learn whether it reads the outer row: a name found nowhere says that it does (built
    // alone), or that the outer operator it was built with lacks it. Run, the name's own error follows.
    if (allowUnapplied && !binding.Unresolved.empty())
        throw TMRVOuterNameUnresolved{binding.Unresolved};
    return binding.ReadsOuterRow && binding.Unresolved.empty();
}

void TMRVSQLSelect::BindSelectListNames(TMRVAO &source, TMRVExprAO *parentAO, TMRVExprCursor *parentCursor,
                                        bool allowUnapplied) {
    for (TMRVSelectListItem &item : SelectList) {
        if (item.IsExpression) {
            if (item.Expression)
                BindOuterNames(*item.Expression, source, parentAO, parentCursor, allowUnapplied);
            continue;
        }
        std::vector<Integer> columns;
        if (item.AllFields || item.FieldName.empty() || IsOwnName(item.TableName) ||
            source.FieldExists(item.FieldName, item.TableName, false, columns) > 0)
            continue;
        // A plain item the FROM items do not find reads the outer row: it becomes a computed item.
        auto field = std::make_shared<TMRVExpression>();
        field->AddNode(std::make_unique<TMRVExprNodeField>(nullptr, item.TableName, item.FieldName));
        if (!BindOuterNames(*field, source, parentAO, parentCursor, allowUnapplied))
            continue;
        if (item.Pseudonym.empty())
            item.Pseudonym = item.FieldName;
        item.IsExpression = true;
        item.Expression = std::move(field);
        item.TableName.clear();
        item.FieldName.clear();
    }
}
