// Plan building for one SELECT block: table operators for the FROM tables, joins for joined
// and comma-separated items (written order, no cost model), the trees of FROM subqueries, then
// projection, grouping, ORDER BY and TOP. Each part of WHERE, ON and HAVING goes to the lowest
// operator that has its fields; field equalities between FROM items become join fields.

#include "Ansistrings.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlselect.h"

namespace {
bool IsOuter(TMRVJoinType type) {
    return type == ajtLeftOuter || type == ajtRightOuter || type == ajtFullOuter;
}

bool HasNonAggregateExpression(const std::vector<TMRVSelectListItem> &items) {
    for (const TMRVSelectListItem &item : items)
        if (item.Expression && !item.Expression->IsAggregated())
            return true;
    return false;
}

// A computed column whose alias names a GROUP BY field: the grouping then groups by that column.
bool GroupsByComputedColumn(const std::vector<TMRVSelectListItem> &items, const TMRVFields &groupBy) {
    for (const TMRVSelectListItem &item : items) {
        if (!item.Expression || item.Expression->IsField() || item.Expression->IsAggregated())
            continue;
        for (const TMRVSelectListItem &field : groupBy.Items)
            if (SameText(item.Pseudonym, field.FieldName))
                return true;
    }
    return false;
}

// A reference inside a subquery that neither the subquery nor this query finds: it may name a query
// further out, whose row a subquery does not reach (it reads only the row of the query just around it).
void RaiseUnplaced(const TMRVUnplacedReference &unplaced, Integer code, const char *message) {
    if (unplaced.InSubquery)
        throw EMRVException(
            30143, "Reference '%s' of a subquery is found neither in it nor in the query just around it",
            unplaced.Name);
    throw EMRVException(code, message);
}

// Counts one more level while a part of the plan is built, and gives the count back however it ends.
class TDepthGuard {
public:
    TDepthGuard(Integer &depth, bool deeper) : FDepth(depth), FBefore(depth) { FDepth += deeper ? 1 : 0; }
    ~TDepthGuard() { FDepth = FBefore; }
    TDepthGuard(const TDepthGuard &) = delete;
    TDepthGuard &operator=(const TDepthGuard &) = delete;

private:
    Integer &FDepth;
    Integer FBefore;
};

// The name that qualifies a reference's columns: its alias, else its table's name (FROM u o JOIN u p
// USING (w) names o's w and p's w); none for a join, whose columns are found on its side by name.
AnsiString QualifierOf(const TMRVTableReference &reference) {
    if (reference.TableType == attJoinedTable)
        return AnsiString();
    return reference.Alias.empty() ? reference.TableName : reference.Alias;
}
} // namespace

bool TMRVSQLSelect::AllConditionsApplied() {
    return !SubqueryConditionsLeft && !(Where && !Where->IsEmpty()) && !(Having && !Having->IsEmpty());
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::BuildAOTree(TDataSet *dataset, bool requestLive, TMRVExprAO *parentAO,
                                                   TMRVExprCursor *parentCursor, bool allowUnapplied) {
    TreeDataSet = dataset;
    SubqueryConditionsLeft = false;
    Unplaced = {};
    OwnNames.clear();
    AliasedTableNames.clear();
    for (const auto &reference : FromList)
        GatherOwnNames(*reference);
    GiveOuterNames();
    std::unique_ptr<TMRVAO> tree =
        FromList.size() == 1 && FromList[0]->TableType == attTable
            ? BuildOneTableTree(requestLive, parentAO, parentCursor, allowUnapplied)
            : BuildMultiTablesTree(requestLive, parentAO, parentCursor, allowUnapplied);
    auto putProjection = [&tree] { tree = std::make_unique<TMRVAOTableExpr>(std::move(tree)); };
    // A FROM subquery alone shows only its select list: this statement's conditions and grouping go
    // onto a projection above it.
    if (tree->DerivedSelectList) {
        // It stands for the derived table in this query: its alias names the projection's columns also
        // once the derived table's rows are stored (a grouping's input is) and read there.
        const AnsiString alias = tree->Alias;
        putProjection();
        tree->Alias = alias;
    }
    // Every name of the clauses is bound before any condition is placed: placing puts a part only
    // where the row its names were bound to is read.
    GiveColumnNames(*tree);
    BindClauseNames(*tree);
    BindSelectListNames(*tree, parentAO, parentCursor, allowUnapplied);

    // HAVING without GROUP BY filters the single group of the whole input.
    bool grouped = GroupBy.Count() > 0 || Having;
    if (!grouped && !SelectAll)
        for (const TMRVSelectListItem &item : SelectList)
            if (item.Expression && item.Expression->IsAggregated())
                grouped = true;

    if (grouped || tree->IsTable) {
        const bool computed = !SelectAll && HasNonAggregateExpression(SelectList);
        if (computed && grouped) {
            if (GroupsByComputedColumn(SelectList, GroupBy)) {
                putProjection();
                tree->SetResultFields(SelectList, false);
            }
        } else if (computed || (tree->IsTable && SortsByANameAnAliasShows(*tree))) {
            // A table shows the select list itself and sorts by the names it shows, where an alias
            // would stand for the column sorted by: a projection above it sorts by the field.
            putProjection();
        }
    }
    if (Where) {
        Where->ApplyFilterParts(tree.get(), parentAO, parentCursor, true, false);
    }

    TMRVAO *grouping = nullptr;
    if (grouped) {
        try {
            tree = std::make_unique<TMRVAOGroupBy>(std::move(tree), &GroupBy, SelectList);
        } catch (...) {
            for (TMRVSelectListItem &item : SelectList)
                item.Expression.reset(); // they may be bound to operators that are gone
            throw;
        }
        grouping = tree.get();
    }
    if (tree->ResultFieldsSet)
        putProjection(); // a FROM subquery's top operator already carries its own select list

    const bool bare = !requestLive && tree->IsTable && TopRowCount < 0;
    std::vector<TMRVSelectListItem> noItems;
    tree->SetResultFields(SelectAll ? noItems : SelectList, Distinct && !bare);

    if (grouped && Having) {
        Having->ApplyFilterParts(tree.get(), parentAO, parentCursor, false, true);
        Having->ApplyFilterParts(grouping, parentAO, parentCursor, true, true);
        if (!Having->IsEmpty())
            Unplaced = Having->FindUnplacedReference(tree.get(), parentAO, parentCursor, true);
        if (!allowUnapplied && !Having->IsEmpty())
            RaiseUnplaced(Unplaced, 20244, "'Having' condition is not applicable");
    }
    SortRoot(*tree, FSortColumns);
    if (Where) {
        Where->ApplyFilterParts(tree.get(), parentAO, parentCursor, true, false);
        if (!Where->IsEmpty() && Unplaced.Name.empty())
            Unplaced = Where->FindUnplacedReference(tree.get(), parentAO, parentCursor, false);
        if (!allowUnapplied && !Where->IsEmpty())
            RaiseUnplaced(Unplaced, 30144, "Search condition is not applicable");
    }
    if (TopRowCount >= 0) {
        tree = std::make_unique<TMRVAOSQLTopRowCount>(std::move(tree));
        tree->SetTopRowCount(TopFirstRow, TopRowCount);
    }
    if (bare) {
        // The table already shows the select list, under its aliases: the projection shows its columns
        // as they are. Looked up again by name, an item would find another item's alias (SELECT k AS c,
        // id AS k) or a field and an alias of one name (SELECT v AS k, k AS v).
        putProjection();
        tree->SetResultFields(noItems, Distinct);
    }
    return tree;
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::BuildOneTableTree(bool requestLive, TMRVExprAO *parentAO,
                                                         TMRVExprCursor *parentCursor, bool allowUnapplied) {
    return CreateAO(*FromList[0], requestLive, parentAO, parentCursor, allowUnapplied);
}

void TMRVSQLSelect::TakeJoinConditions(TMRVExpression &condition, TMRVAO &left, TMRVAO &right,
                                       TMRVFields &leftFields, TMRVFields &rightFields) {
    TMRVOutsideView outside(&left, &right);
    condition.ExtractJoinConditions(&left, &right, leftFields.Items, rightFields.Items);
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::BuildMultiTablesTree(bool requestLive, TMRVExprAO *parentAO,
                                                            TMRVExprCursor *parentCursor,
                                                            bool allowUnapplied) {
    std::unique_ptr<TMRVAO> tree =
        CreateAO(*FromList[0], requestLive, parentAO, parentCursor, allowUnapplied);
    for (std::size_t i = 1; i < FromList.size(); ++i) {
        FItemsBefore = tree.get();
        std::unique_ptr<TMRVAO> next;
        try {
            next = CreateAO(*FromList[i], requestLive, parentAO, parentCursor, allowUnapplied);
        } catch (...) {
            FItemsBefore = nullptr;
            throw;
        }
        FItemsBefore = nullptr;
        TMRVFields leftFields, rightFields;
        if (Where)
            TakeJoinConditions(*Where, *tree, *next, leftFields, rightFields);
        const bool joined = leftFields.Count() > 0;
        tree = std::make_unique<TMRVAOJoin>(std::move(tree), std::move(next), joined ? ajtInner : ajtCross,
                                            false, joined ? &leftFields : nullptr,
                                            joined ? &rightFields : nullptr, nullptr);
    }
    return tree;
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::CreateAO(TMRVTableReference &reference, bool requestLive,
                                                TMRVExprAO *parentAO, TMRVExprCursor *parentCursor,
                                                bool allowUnapplied) {
    (void)requestLive; // inputs of joins and subqueries are always built as live trees
    switch (reference.TableType) {
    case attTable:
        return CreateTableAO(reference);
    case attJoinedTable:
        return CreateJoinedTableAO(reference, parentAO, parentCursor, allowUnapplied);
    case attSubQuery:
        return CreateSubQueryAO(reference, parentAO, parentCursor, allowUnapplied);
    }
    return nullptr;
}

// A FROM table of the owner's own database may come open from the statement's last run; the key
// holds everything its component is made from.
std::unique_ptr<TMRVAO> TMRVSQLSelect::CreateTableAO(TMRVTableReference &reference) {
    auto *tree = dynamic_cast<TMRVDataSet *>(TreeDataSet);
    const bool inMemory = reference.InMemory || (tree && tree->InMemory());
    auto *owner = dynamic_cast<TMRVDataSet *>(DataSet);
    AnsiString key;
    if (ResultTablePool && owner && reference.DatabaseName.empty() && !inMemory && !owner->InMemory())
        key = owner->SessionName() + '\x01' + owner->DatabaseName() + '\x01' + reference.TableName;
    std::unique_ptr<TMRVAO> op;
    if (std::unique_ptr<TMRVTable> kept = key.empty() ? nullptr : ResultTablePool->TakeSource(key)) {
        op = std::make_unique<TMRVAOTable>(reference.TableName, reference.Alias, nullptr, std::move(kept));
        TMRVDatabase *database = owner->Database();
        op->DisableTempFiles = database && database->DisableTempFiles;
    } else {
        std::unique_ptr<TMRVTable> table;
        if (reference.Database && !inMemory) {
            // Made ahead by a change statement for its right to write (TargetOfStatement): the table
            // is opened through it.
            table = std::make_unique<TMRVTable>();
            table->SetSessionName(reference.Database->SessionName());
            table->SetDatabaseName(reference.Database->DatabaseName());
            table->SetTableName(reference.TableName);
        } else {
            CreateDbAndTableComponents(DataSet, reference.DatabaseName, reference.TableName,
                                       reference.Password, inMemory, table, reference.Database);
        }
        op = std::make_unique<TMRVAOTable>(reference.TableName, reference.Alias, reference.Database.get(),
                                           std::move(table));
    }
    op->SourcePoolKey = key;
    // In FROM t JOIN t x, t names the unaliased table; a table name reaches an aliased table only
    // when no item of the statement bears it as its own name.
    op->AnswersToTableName = reference.Alias.empty() || !IsOwnName(reference.TableName);
    op->OuterQueryShowsTableName = !reference.Alias.empty() && EnclosingNames.Bears(reference.TableName);
    return op;
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::CreateJoinedTableAO(TMRVTableReference &reference,
                                                           TMRVExprAO *parentAO, TMRVExprCursor *parentCursor,
                                                           bool allowUnapplied) {
    const bool outer = IsOuter(reference.JoinType);
    // WHERE is tested on the rows an outer join gives, its null-extended ones too: none of its parts
    // goes into a join on a side whose rows the outer join extends with nulls.
    auto build = [&](TMRVTableReference &side, bool extended) {
        const TDepthGuard depth(FNullExtendedDepth, extended);
        return CreateAO(side, true, parentAO, parentCursor, allowUnapplied);
    };
    std::unique_ptr<TMRVAO> left =
        build(*reference.Left, reference.JoinType == ajtRightOuter || reference.JoinType == ajtFullOuter);
    std::unique_ptr<TMRVAO> right =
        build(*reference.Right, reference.JoinType == ajtLeftOuter || reference.JoinType == ajtFullOuter);
    TMRVFields leftFields, rightFields;
    if (!reference.Natural && reference.JoinType != ajtCross) {
        if (reference.UsingColumns) {
            for (const AnsiString &column : *reference.UsingColumns) {
                TMRVSelectListItem leftItem, rightItem;
                leftItem.TableName = QualifierOf(*reference.Left);
                leftItem.FieldName = column;
                rightItem.TableName = QualifierOf(*reference.Right);
                rightItem.FieldName = column;
                leftFields.Append(leftItem);
                rightFields.Append(rightItem);
            }
        } else {
            if (reference.OnCondition) {
                TakeJoinConditions(*reference.OnCondition, *left, *right, leftFields, rightFields);
            } else {
                for (TMRVTableReference *side : {reference.Left.get(), reference.Right.get()})
                    if (side->TableType == attJoinedTable && side->OnCondition)
                        TakeJoinConditions(*side->OnCondition, *left, *right, leftFields, rightFields);
            }
            if (!outer && Where && FNullExtendedDepth == 0)
                TakeJoinConditions(*Where, *left, *right, leftFields, rightFields);
        }
    }
    std::unique_ptr<TMRVExpression> extra;
    if (outer && reference.OnCondition && !reference.OnCondition->IsEmpty())
        extra = std::move(reference.OnCondition);
    TMRVExpression *const onCondition = extra.get();
    const bool hasFields = leftFields.Count() > 0;
    auto join = std::make_unique<TMRVAOJoin>(std::move(left), std::move(right), reference.JoinType,
                                             reference.Natural, hasFields ? &leftFields : nullptr,
                                             hasFields ? &rightFields : nullptr, std::move(extra));
    if (TMRVExpression *on = onCondition ? onCondition : reference.OnCondition.get()) {
        // A subquery of the ON reads the join's items before the queries around.
        if (on->HasCorrelatedSubqueries())
            on->SetSubqueryOuterNames(AroundItems(*join, FItemsBefore));
        BindNames(*on, *join);
    }
    // The outer join tests its ON as it pairs rows: a name there that its inputs lack reads the
    // outer row, as one of the select list does.
    if (onCondition)
        BindOuterNames(*onCondition, *join, parentAO, parentCursor, allowUnapplied);
    if (!outer && reference.OnCondition) {
        reference.OnCondition->ApplyFilterParts(join.get(), nullptr, nullptr, true, false);
        if (!reference.OnCondition->IsEmpty()) {
            // Planned before the queries around are known, a table name may yet turn out to be an
            // aliased item's of this join: the query is then planned again beside the outer row.
            if (allowUnapplied && EnclosingNames.Unknown)
                reference.OnCondition->ForEachField([](TMRVExprNodeField &field) {
                    if (field.Scope == TMRVNameScope::Outer && !field.TableName.empty())
                        throw TMRVOuterNameUnresolved{field.TableName + "." + field.FieldName};
                });
            throw EMRVException(20270, "ON condition for JOIN is not applicable");
        }
    }
    return join;
}

std::unique_ptr<TMRVAO> TMRVSQLSelect::CreateSubQueryAO(TMRVTableReference &reference, TMRVExprAO *parentAO,
                                                        TMRVExprCursor *parentCursor, bool allowUnapplied) {
    std::unique_ptr<TMRVAO> tree =
        reference.SubQuery->BuildAOTree(DataSet, true, parentAO, parentCursor, allowUnapplied);
    // A subquery of the derived query's own WHERE, placed on its top operator, reads that operator's
    // input row, where a name is a FROM item's column, not the item of the select list shown under it
    // (SELECT T.k - w AS w FROM … T WHERE EXISTS (… w)): the derived table's names go onto a
    // projection above it.
    if (tree && (tree->DerivedTable || (tree->Filter && tree->ResultFieldsSet))) {
        // The subquery's top operator is the derived table it reads, whose conditions name it by its
        // own alias: a projection of its own takes this reference's alias.
        tree = std::make_unique<TMRVAOTableExpr>(std::move(tree));
        std::vector<TMRVSelectListItem> everyColumn;
        tree->SetResultFields(everyColumn, false);
    }
    if (tree) {
        SubqueryConditionsLeft = !reference.SubQuery->AllConditionsApplied();
        if (SubqueryConditionsLeft && Unplaced.Name.empty())
            Unplaced.Name = reference.SubQuery->UnplacedReference();
        tree->Alias = reference.Alias;
        tree->DerivedTable = true;
        tree->MakeShownNamesUnique();
        // A condition around a TOP holds for the rows it keeps: a filter of the TOP operator itself
        // would be tested before the count, so it goes onto the projection above, as for a select list.
        tree->DerivedSelectList =
            tree->ResultFieldsSet || tree->TopRowCount >= 0 || dynamic_cast<TMRVAOUnion *>(tree.get());
        tree->AnswersToTableName = tree->TableName.empty() || !IsOwnName(tree->TableName);
    }
    return tree;
}
