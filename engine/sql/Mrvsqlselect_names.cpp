// What a name of one SELECT block means (docs/sql-names.md): the names its FROM items bear and show to
// the queries inside it, and the binding walk that decides, once its FROM items are built and before
// any condition is placed, which query's row each name of every clause reads; then the binding of the
// references its own FROM items do not find to the outer row where no condition placement reads them
// (the select list, an outer join's ON).

#include <algorithm>
#include <functional>

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"
#include "Numtext.h"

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
    if (reference.OnCondition)
        reference.OnCondition->SetSubqueryOuterNames(aroundConditions);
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
    // A table name two aliased items answer to names neither (FROM u o, u p): it is ambiguous there.
    TMRVOuterNames around{OwnNames, EnclosingNames.Unknown, {}};
    around.ColumnsKnown = false; // until the FROM items are built (AroundItems)
    for (std::size_t i = 0; i < AliasedTableNames.size(); ++i) {
        const AnsiString &tableName = AliasedTableNames[i];
        if (IsOwnName(tableName) || around.Bears(tableName) || around.FindsAmbiguous(tableName))
            continue;
        bool twice = false;
        for (std::size_t j = i + 1; j < AliasedTableNames.size(); ++j)
            twice = twice || SameText(AliasedTableNames[j], tableName);
        (twice ? around.Ambiguous : around.Names).push_back(tableName);
    }
    // A name of a query further out is ambiguous here only while this query shows no item of it.
    for (const AnsiString &name : EnclosingNames.Ambiguous)
        if (!around.Bears(name) && !around.FindsAmbiguous(name))
            around.Ambiguous.push_back(name);
    around.Names.insert(around.Names.end(), EnclosingNames.Names.begin(), EnclosingNames.Names.end());
    // The columns of the FROM items are known once they are built (GiveColumnNames).
    FAround = around;
    GiveSubqueriesOuterNames(around);
    for (const auto &reference : FromList)
        GiveOuterNames(*reference, around);
}

namespace {
// The names under which the operators of a FROM item tree bear columns: the top's, and those of its
// inputs down to each FROM table and derived table (which shows only its own).
void GatherColumnNames(const TMRVAO &op, std::vector<AnsiString> &names) {
    auto add = [&names](const AnsiString &name) {
        if (!name.empty() && std::none_of(names.begin(), names.end(),
                                          [&name](const AnsiString &known) { return SameText(known, name); }))
            names.push_back(name);
    };
    for (const TMRVFieldLink &link : op.FieldLinks) {
        add(link.Name);
        add(link.DisplayName);
    }
    if (op.DerivedTable)
        return;
    for (const TMRVAO *input : {op.LeftAO.get(), op.RightAO.get()})
        if (input)
            GatherColumnNames(*input, names);
}

bool HasSubqueries(const TMRVExpression *expression) {
    return expression && expression->HasSubqueries();
}
} // namespace

TMRVOuterNames TMRVSQLSelect::AroundItems(TMRVAO &from, TMRVAO *before) {
    TMRVOuterNames around = FAround;
    // The columns of an operator that bear a name, the two members of one join-field pair as one
    // (ScopeOf's rule).
    auto bearers = [](TMRVAO &op, const AnsiString &name) {
        std::vector<Integer> columns;
        const Integer found = op.FieldExists(name, "", false, columns);
        for (std::size_t i = 1; i < columns.size(); ++i)
            if (!op.AreJoinedColumns(columns[0], columns[i]))
                return found;
        return std::min<Integer>(found, 1);
    };
    std::vector<AnsiString> names;
    GatherColumnNames(from, names);
    if (before)
        GatherColumnNames(*before, names);
    for (const AnsiString &name : names)
        if (bearers(from, name) + (before ? bearers(*before, name) : 0) >= 2)
            around.AmbiguousColumns.push_back(name);
    // One a query further out makes ambiguous stays so while none of these items has it.
    for (const AnsiString &name : EnclosingNames.AmbiguousColumns)
        if (bearers(from, name) + (before ? bearers(*before, name) : 0) == 0)
            around.AmbiguousColumns.push_back(name);
    // Every name a subquery may read here or further out (a query two levels out is refused apart).
    around.Columns = std::move(names);
    for (const TMRVSelectListItem &item : SelectList)
        if (!item.Pseudonym.empty())
            around.Columns.push_back(item.Pseudonym);
    around.Columns.insert(around.Columns.end(), EnclosingNames.Columns.begin(), EnclosingNames.Columns.end());
    around.ColumnsKnown = EnclosingNames.ColumnsKnown && !EnclosingNames.Unknown;
    return around;
}

void TMRVSQLSelect::GiveSubqueriesOuterNames(const TMRVOuterNames &around) {
    for (TMRVExpression *condition : {Where.get(), Having.get()})
        if (condition)
            condition->SetSubqueryOuterNames(around);
    for (TMRVSelectListItem &item : SelectList)
        if (item.Expression)
            item.Expression->SetSubqueryOuterNames(around);
}

void TMRVSQLSelect::GiveColumnNames(TMRVAO &from) {
    // Also a subquery that reads no row around is told them: a query inside it (a derived table's
    // select list) may read this one, or name nothing.
    bool any = HasSubqueries(Where.get()) || HasSubqueries(Having.get());
    for (const TMRVSelectListItem &item : SelectList)
        any = any || HasSubqueries(item.Expression.get());
    if (!any)
        return;
    const TMRVOuterNames around = AroundItems(from);
    GiveSubqueriesOuterNames(around);
    // A select list's subquery is built for each row, and there may be none: a statement of its own
    // (no query around) checks its names now. (Below it each level checks its own as it is run.)
    if (!EnclosingNames.Unknown && EnclosingNames.ColumnsKnown && EnclosingNames.Names.empty())
        for (const TMRVSelectListItem &item : SelectList)
            if (item.Expression)
                item.Expression->CheckSubqueryColumnNames();
}

void TMRVSQLSelect::RefuseQualifiersNamingNothing() {
    std::vector<AnsiString> answering; // every name a FROM item answers to: its own, its table's
    std::vector<TMRVTableReference *> joins, derived;
    std::function<void(TMRVTableReference &)> gather = [&](TMRVTableReference &reference) {
        if (reference.TableType == attJoinedTable) {
            joins.push_back(&reference);
            gather(*reference.Left);
            gather(*reference.Right);
            return;
        }
        if (reference.TableType == attSubQuery)
            derived.push_back(&reference);
        for (const AnsiString *name : {&reference.Alias, &reference.TableName})
            if (!name->empty())
                answering.push_back(*name);
    };
    for (const auto &reference : FromList)
        gather(*reference);
    auto check = [&](const AnsiString &qualifier, const AnsiString &field) {
        if (qualifier.empty() || EnclosingNames.Bears(qualifier) ||
            EnclosingNames.FindsAmbiguous(qualifier) ||
            std::any_of(answering.begin(), answering.end(),
                        [&](const AnsiString &name) { return SameText(name, qualifier); }))
            return;
        throw EMRVException(30197, "Field '%s' not found", qualifier + "." + field);
    };
    auto checkAll = [&](TMRVExpression *expression) {
        if (expression)
            expression->ForEachField([&](TMRVExprNodeField &f) { check(f.TableName, f.FieldName); });
    };
    for (TMRVSelectListItem &item : SelectList) {
        checkAll(item.Expression.get());
        if (!item.IsExpression && !item.AllFields)
            check(item.TableName, item.FieldName);
    }
    checkAll(Where.get());
    checkAll(Having.get());
    for (TMRVTableReference *join : joins)
        checkAll(join->OnCondition.get());
    for (const TMRVSelectListItem &item : GroupBy.Items)
        check(item.TableName, item.FieldName);
    for (const TMRVSortSpecification &item : SortSpecifications)
        check(item.Qualifier, item.Column);
    for (TMRVTableReference *reference : derived)
        reference->SubQuery->SetOuterNames(EnclosingNames);
}

bool TMRVSQLSelect::ShowsAlias(const AnsiString &name) const {
    for (const TMRVSelectListItem &item : SelectList)
        if (!item.Pseudonym.empty() && SameText(item.Pseudonym, name))
            return true;
    return false;
}

TMRVNameScope TMRVSQLSelect::ScopeOf(const AnsiString &tableName, const AnsiString &fieldName, TMRVAO &from) {
    if (fieldName == "*" || fieldName.empty())
        return TMRVNameScope::Unbound; // COUNT(*), t.*: no one column
    std::vector<Integer> columns;
    const Integer found = from.FieldExists(fieldName, tableName, false, columns);
    const AnsiString shown = tableName.empty() ? fieldName : tableName + "." + fieldName;
    if (found > 0) {
        // Two items that have the name make it ambiguous, unless both columns are one join-field pair.
        for (std::size_t i = 1; i < columns.size(); ++i)
            if (!from.AreJoinedColumns(columns[0], columns[i]))
                throw EMRVException(10313, "Ambiguous field reference to '%s'", shown);
        return TMRVNameScope::Own;
    }
    if (tableName.empty()) { // an alias of the select list, else a column of the row around
        if (ShowsAlias(fieldName))
            return TMRVNameScope::Unbound;
        // The nearest query around with an item that has it has it in two items.
        if (EnclosingNames.FindsAmbiguousColumn(fieldName))
            throw EMRVException(10313, "Ambiguous field reference to '%s'", shown);
        // A name that neither its items nor a query around have names nothing, in every clause (an
        // ON sees the items before its join too).
        std::vector<Integer> before;
        if (EnclosingNames.LacksColumn(fieldName) &&
            !(FItemsBefore && FItemsBefore->FieldExists(fieldName, "", false, before) > 0))
            throw EMRVException(30197, "Field '%s' not found", shown);
        return TMRVNameScope::Outer;
    }
    if (IsOwnName(tableName)) {
        // The item that bears the qualifier lacks the column: never the outer row's.
        std::vector<Integer> item;
        if (from.FieldExists("*", tableName, false, item) > 0)
            throw EMRVException(30197, "Field '%s' not found", shown);
        return TMRVNameScope::Own; // an item outside the part being bound (a join's ON)
    }
    if (EnclosingNames.FindsAmbiguous(tableName) && !EnclosingNames.Bears(tableName))
        throw EMRVException(10313, "Ambiguous field reference to '%s'", shown);
    // Once the queries around are known, a qualifier none of them bears names nothing (the row an
    // UPDATE changes is found by field names alone: it must not answer for it).
    if (!EnclosingNames.Unknown && !EnclosingNames.Bears(tableName))
        throw EMRVException(30197, "Field '%s' not found", shown);
    return TMRVNameScope::Outer;
}

void TMRVSQLSelect::BindNames(TMRVExpression &expression, TMRVAO &from) {
    expression.ForEachField(
        [&](TMRVExprNodeField &field) { field.Scope = ScopeOf(field.TableName, field.FieldName, from); });
}

void TMRVSQLSelect::BindClauseNames(TMRVAO &from) {
    for (TMRVSelectListItem &item : SelectList)
        if (item.IsExpression && item.Expression)
            BindNames(*item.Expression, from);
        else if (!item.IsExpression && !item.AllFields && !item.TableName.empty())
            ScopeOf(item.TableName, item.FieldName, from);
        else if (!item.IsExpression && !item.AllFields && item.TableName.empty() && !item.FieldName.empty()) {
            // An unqualified plain item the FROM items lack reads the row around, where it may be
            // ambiguous.
            std::vector<Integer> columns;
            if (from.FieldExists(item.FieldName, "", false, columns) == 0)
                ScopeOf(item.TableName, item.FieldName, from);
        }
    for (TMRVExpression *condition : {Where.get(), Having.get()})
        if (condition)
            BindNames(*condition, from);
    // A group is made of the FROM items' columns or a computed item's (named by its alias): the row
    // around holds none.
    for (const TMRVSelectListItem &item : GroupBy.Items)
        if (ScopeOf(item.TableName, item.FieldName, from) == TMRVNameScope::Outer)
            throw EMRVException(30197, "Field '%s' not found",
                                item.TableName.empty() ? item.FieldName
                                                       : item.TableName + "." + item.FieldName);
    BindSortColumns(from);
}

bool TMRVSQLSelect::SortsByANameAnAliasShows(const TMRVAO &from) const {
    for (const TMRVSortColumn &column : FSortColumns)
        if (column.Source == &from &&
            ShowsAlias(from.FieldLinks[static_cast<std::size_t>(column.Column)].Name))
            return true;
    return false;
}

void TMRVSQLSelect::BindSortColumns(TMRVAO &from) {
    FSortColumns.clear();
    for (const TMRVSortSpecification &item : SortSpecifications) {
        TMRVSortColumn column;
        column.Name = item.Column;
        column.Descending = item.Descending;
        Integer position = 0;
        if (item.Qualifier.empty() && TryStrToInt(item.Column, position)) {
            column.ByPosition = true;
            column.Position = position - 1;
        } else if (item.Qualifier.empty() && ShowsAlias(item.Column)) {
            column.ShownName = item.Column; // the select list's alias first
        } else {
            // A column of the FROM items, as every clause names one; the row around is not sorted by.
            const AnsiString shown =
                item.Qualifier.empty() ? item.Column : item.Qualifier + "." + item.Column;
            std::vector<Integer> columns;
            if (ScopeOf(item.Qualifier, item.Column, from) != TMRVNameScope::Own ||
                from.FieldExists(item.Column, item.Qualifier, false, columns) == 0)
                throw EMRVException(30197, "Field '%s' not found", shown);
            const Integer carrier = from.PairCarrier(columns);
            column.Source = &from;
            column.Column = carrier >= 0 ? carrier : columns[0];
        }
        FSortColumns.push_back(std::move(column));
    }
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
