// The grouping operator: one row per run of input rows with equal group fields (the input is
// ordered on them), or one row over the whole input, with the aggregates of the select list and of
// HAVING accumulated per group. The end of a group is found by stepping one row past it and back.

#include <algorithm>
#include <cassert>
#include <functional>
#include <unordered_map>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvtypesroutines.h"
#include "Rtlexcept.h"

TMRVAOGroupBy::TMRVAOGroupBy(std::unique_ptr<TMRVAO> input, const TMRVFields *groupFields,
                             const std::vector<TMRVSelectListItem> &selectList) {
    InternalCreate(std::move(input), nullptr, AnsiString(), AnsiString());
    WholeInput = !groupFields || groupFields->Count() == 0;
    Materialized = false;
    IsGrouping = true;
    for (Integer i = 0; i < LeftAO->GetFieldLinkCount(); ++i) {
        FieldLinks.push_back(InputLink(LeftAO.get(), i));
        FieldLinks.back().Hidden = true;
    }
    if (WholeInput)
        return;
    for (Integer i = 0; i < groupFields->Count(); ++i) {
        const TMRVSelectListItem &item = groupFields->Items[static_cast<std::size_t>(i)];
        std::vector<Integer> found;
        Integer count = FieldExists(item.FieldName, item.TableName, true, &found, false, false);
        if (count <= 0)
            for (const TMRVSelectListItem &selected : selectList) {
                if (!SameText(selected.Pseudonym, item.FieldName))
                    continue;
                if (!(selected.IsExpression && selected.Expression && selected.Expression->IsAggregated()) &&
                    !selected.FieldName.empty())
                    count = FieldExists(selected.FieldName, selected.TableName, true, &found, false, false);
                break;
            }
        if (count <= 0 || found.empty())
            throw EMRVException(20245,
                                "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, "
                                "FieldExists = %d",
                                item.TableName, item.FieldName, i, count);
        // One column: the pair's column of a join-field pair's members; two others are ambiguous.
        const Integer carrier = PairCarrier(found);
        if (found.size() > 1 && carrier < 0)
            throw EMRVException(10313, "Ambiguous field reference to '%s'",
                                item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName);
        GroupFields.push_back(carrier >= 0 ? carrier : found[0]);
        GroupFieldNames += (GroupFieldNames.empty() ? "" : ";") +
                           FieldLinks[static_cast<std::size_t>(GroupFields.back())].Name;
    }
    LeftAO->SetIndex(GroupFieldNames, AnsiString(), AnsiString());
}

void TMRVAOGroupBy::SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) {
    CommonSetResultFields(items, false);
    // An expression names a group field as its source does (a pair's column by the pair's name).
    AnsiString groupNames = GroupFieldNames;
    for (Integer field : GroupFields)
        groupNames += ";" + GetFieldName(field, false);
    if (!items.empty())
        for (const TMRVFieldLink &link : FieldLinks)
            if (link.IsExpression && !link.Hidden && !link.Expression->CanBeUsedInGroupBy(groupNames))
                throw EMRVException(
                    20269,
                    "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
                    "Possibly expression is not aggregate, but it uses fields not included into "
                    "group fields",
                    link.Name, link.DisplayName);
    for (const TMRVSelectListItem &item : items) {
        if (item.IsExpression || item.AllFields)
            continue;
        std::vector<Integer> found;
        if (FieldExists(item.FieldName, item.TableName, false, &found, false, false) <= 0)
            throw EMRVException(10341, "Cannot find field %s in table %s", item.FieldName, item.TableName);
        if (const Integer carrier = PairCarrier(found); carrier >= 0)
            found = {carrier}; // the select list shows the pair's column
        for (Integer number : found)
            if (!ContainsNumber(GroupFields, number))
                throw EMRVException(
                    10342,
                    "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                    "FieldNo = %d, Found field name = '%s'",
                    item.TableName, item.FieldName, number,
                    FieldLinks[static_cast<std::size_t>(number)].Name);
    }
    // DISTINCT over grouped rows removes repeated group rows (the select list may omit group fields).
    if (distinct) {
        AnsiString list;
        for (Integer column : VisibleColumns)
            list += (list.empty() ? "" : ";") + FieldLinks[static_cast<std::size_t>(column)].Name;
        ApplyDistinct(list);
    }
}

bool TMRVAOGroupBy::IsCountAll() {
    if (!WholeInput)
        return false;
    // An aggregate in HAVING must be accumulated, so the shortcut needs a HAVING without one.
    if (Filter && Filter->IsAggregated())
        return false;
    bool anyAggregated = false;
    for (const TMRVFieldLink &link : FieldLinks)
        if (link.IsExpression && link.Aggregated) {
            anyAggregated = true;
            if (!link.Expression->IsAggregatedCountAll())
                return false;
        }
    return anyAggregated;
}

void TMRVAOGroupBy::DoCountAll() {
    const Integer count = LeftAO->GetRecordCount();
    for (const TMRVFieldLink &link : FieldLinks)
        if (link.IsExpression && link.Aggregated)
            link.Expression->SetCountAll(count);
}

// The aggregates live in HAVING and in the aggregated result fields.
template <class F> void TMRVAOGroupBy::ForEachAggregateHolder(F action) {
    if (Filter)
        action(*Filter);
    if (HasExpressionFields)
        for (const TMRVFieldLink &link : FieldLinks)
            if (link.IsExpression && link.Aggregated)
                action(*link.Expression);
}

void TMRVAOGroupBy::ResetAggregates() {
    ForEachAggregateHolder([](TMRVExpression &e) { e.Init(); });
}

void TMRVAOGroupBy::AccumulateRow() {
    ForEachAggregateHolder([](TMRVExpression &e) { e.Accumulate(); });
}

bool TMRVAOGroupBy::SameGroup() {
    for (std::size_t k = 0; k < GroupFields.size(); ++k) {
        LeftAO->GetFieldValue(*WorkValue, FieldLinks[static_cast<std::size_t>(GroupFields[k])].SourceFieldNo,
                              false, true);
        TMRVCompareResult result;
        try {
            result = WorkValue->Compare(*GroupValues[k], false, false, false);
        } catch (const EMRVException &e) {
            const AnsiString &name = FieldLinks[static_cast<std::size_t>(GroupFields[k])].Name;
            throw EMRVException(10340, "Cannot compare values for fields: %s, %s. Error: %s", name, name,
                                e.Message());
        }
        if (result != cmprEqual)
            return false;
    }
    return true;
}

// --- groups summed in memory ------------------------------------------------------------------------

namespace {

struct TSortKeyHash {
    std::size_t operator()(const TIntegerSortKey &key) const {
        std::size_t h = key.Values.size();
        for (std::size_t i = 0; i < key.Values.size(); ++i) {
            const std::uint64_t v =
                key.Nulls[i] ? 0x9e3779b97f4a7c15ULL : static_cast<std::uint64_t>(key.Values[i]);
            h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};

struct TSortKeyEqual {
    bool operator()(const TIntegerSortKey &a, const TIntegerSortKey &b) const {
        return a.Nulls == b.Nulls && a.Values == b.Values;
    }
};

} // namespace

// At most this many integer group fields, whose index key fits any page.
constexpr std::size_t MaxGroupFieldsInMemory = 8;

struct TMRVAOGroupBy::TGroupsInMemory {
    // An aggregate worked out from the records: COUNT(*), COUNT(field) or SUM(field).
    struct TAggregate {
        TMRVExprNodeAggregated *Node = nullptr;
        Integer Link = -1; // the table operator's link of the field; -1 for COUNT(*)
        TStoredColumn Column{};
    };
    // One aggregate of one group: the values counted, their sum, and whether Accumulate would have
    // raised on the way (an integer overflow), which the group then raises when it is shown.
    struct TState {
        Int64 Count = 0;
        Int64 Sum = 0;
        bool Overflow = false;
    };
    struct TGroup {
        TIntegerSortKey Key;
        TMRVPageItemID Last{}; // the group's last row in the index's order
    };
    // A copy of each group's first record (RecordSize bytes at group * RecordSize), which the table
    // holds while the group is shown: its group fields are copied from it, so another session's
    // change after the pass cannot take the row away. Given up beyond MaxPairedRecordBytes: the
    // table is then moved onto the group's last row.
    std::vector<Byte> Records;
    std::size_t RecordSize = 0;
    bool KeepsRecords = true;

    TMRVAOTable *Table = nullptr;
    std::vector<Integer> KeyLinks; // the table operator's links of the group fields
    std::vector<TAggregate> Aggregates;
    std::vector<TGroup> Groups;     // in the order met
    std::vector<TState> States;     // Aggregates.size() per group
    std::vector<std::size_t> Order; // the groups in the index's order
    std::size_t Position = 0;
    bool Filled = false;

    void Read();
    void Add(TState &state, const TAggregate &aggregate, const Byte *record) const;
};

TMRVAOGroupBy::~TMRVAOGroupBy() = default;

void TMRVAOGroupBy::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    // Once taken, the table's order stays given up for every run of the tree.
    if (!InMemory && !(WholeInput && IsCountAll()) && TakeGroupsInMemory()) {
        LeftAO->ResultIndexFields.reset(); // the table is read in its own order
        LeftAO->ResultIndexDirections.reset();
        LeftAO->ResultIndexCases.reset();
    }
    if (InMemory) {
        InMemory->Filled = false;
        InMemory->Position = 0;
    }
    TMRVAO::Execute(isRoot, outerAO, outerCursor);
}

// The shortcut applies to groups over a table operator whose only order is the group fields' (integer
// columns), or to the whole of such a table's rows, when every aggregate of the select list and of
// HAVING is COUNT(*), or COUNT or SUM without DISTINCT of an integer field of the table.
bool TMRVAOGroupBy::TakeGroupsInMemory() {
    auto *table = dynamic_cast<TMRVAOTable *>(LeftAO.get());
    if (!table || table->DistinctFlag || table->JoinInput || !table->ResultTable ||
        !table->ResultTable->IndexName().empty())
        return false;
    // Groups ask the table for their order alone; the whole input asks for none. A key of many fields
    // is left to the walk, whose index refuses one too wide for a page (30530).
    const std::size_t ordered = table->ResultIndexFields ? table->ResultIndexFields->size() : 0;
    if (ordered != GroupFields.size() || GroupFields.size() > MaxGroupFieldsInMemory)
        return false;
    auto tableLink = [&](Integer ownLink, Integer &link) {
        if (ownLink < 0 || ownLink >= GetFieldLinkCount())
            return false;
        const TMRVFieldLink &own = FieldLinks[static_cast<std::size_t>(ownLink)];
        if (own.IsExpression || own.SourceAO != table || own.SourceFieldNo < 0 ||
            own.SourceFieldNo >= table->GetFieldLinkCount())
            return false;
        link = own.SourceFieldNo;
        const TMRVFieldLink &stored = table->FieldLinks[static_cast<std::size_t>(link)];
        return !stored.IsExpression && stored.SourceDataset && IsIntegerColumn(stored.DataType) &&
               HasIntegerWidth(*StoredColumnOf(*table, link).Def);
    };
    auto groups = std::make_unique<TGroupsInMemory>();
    groups->Table = table;
    for (Integer field : GroupFields) {
        Integer link = -1;
        if (!tableLink(field, link))
            return false;
        groups->KeyLinks.push_back(link);
    }
    // The aggregates Accumulate reaches: the aggregated nodes among the holders' nodes and children.
    // Outside them, nothing may read the input's row (a field, a BLOB, a subquery that may read the
    // row as its outer one): the group row shows its group fields from a record copy alone.
    bool supported = true;
    std::function<void(TMRVExprNode &)> collect = [&](TMRVExprNode &node) {
        auto *aggregated = dynamic_cast<TMRVExprNodeAggregated *>(&node);
        if (!aggregated) {
            if (dynamic_cast<TMRVExprNodeField *>(&node) || dynamic_cast<TMRVExprNodeBlob *>(&node) ||
                dynamic_cast<TMRVExprNodeSubquery *>(&node))
                supported = false;
            for (std::size_t i = 0; i < node.ChildCount(); ++i)
                collect(*node.Child(i));
            return;
        }
        TGroupsInMemory::TAggregate aggregate;
        aggregate.Node = aggregated;
        if (aggregated->Distinct)
            supported = false;
        else if (aggregated->Operator == doCOUNTALL)
            groups->Aggregates.push_back(aggregate);
        else if ((aggregated->Operator == doCOUNT || aggregated->Operator == doSUM) &&
                 aggregated->ChildCount() == 1) {
            auto *field = dynamic_cast<TMRVExprNodeField *>(aggregated->Child(0));
            std::vector<Integer> columns;
            // The column the field binds to in this operator (as TMRVExprNodeField::BindToAO finds it).
            if (!field || field->IsOuterReference || field->RecordBuffer ||
                (field->AO && field->AO != this) ||
                FieldExists(field->FieldName, field->TableName, field->ResultSearch, columns) <= 0 ||
                columns.empty() || (field->AO && field->FieldNo != columns[0]) ||
                !tableLink(columns[0], aggregate.Link))
                supported = false;
            else
                groups->Aggregates.push_back(aggregate);
        } else
            supported = false;
    };
    ForEachAggregateHolder([&](TMRVExpression &e) {
        if (e.Root)
            collect(*e.Root);
    });
    for (const TMRVFieldLink &link : FieldLinks)
        if (link.IsExpression && !link.Aggregated && link.Expression && link.Expression->Root)
            collect(*link.Expression->Root);
    if (!supported)
        return false;
    InMemory = std::move(groups);
    return true;
}

void TMRVAOGroupBy::TGroupsInMemory::Add(TState &state, const TAggregate &aggregate,
                                         const Byte *record) const {
    if (state.Overflow)
        return;
    if (aggregate.Link < 0) {
        if (state.Count == INT32_MAX)
            state.Overflow = true;
        else
            ++state.Count;
        return;
    }
    if (CheckNullFlag(aggregate.Column.FieldNo, record))
        return;
    if (aggregate.Node->Operator == doCOUNT) {
        if (state.Count == INT32_MAX)
            state.Overflow = true;
        else
            ++state.Count;
        return;
    }
    const Int64 value = StoredInteger(*aggregate.Column.Def, record);
    if (state.Count > 0 && __builtin_add_overflow(state.Sum, value, &state.Sum))
        state.Overflow = true;
    else if (state.Count++ == 0)
        state.Sum = value;
}

// One pass over the table's view in its own order: the rows of one group come in the order of their
// places, which is the order the index on the group fields holds them in.
void TMRVAOGroupBy::TGroupsInMemory::Read() {
    std::vector<TStoredColumn> keyColumns;
    for (Integer link : KeyLinks)
        keyColumns.push_back(StoredColumnOf(*Table, link));
    for (TAggregate &aggregate : Aggregates)
        if (aggregate.Link >= 0)
            aggregate.Column = StoredColumnOf(*Table, aggregate.Link);
    Groups.clear();
    States.clear();
    Records.clear();
    KeepsRecords = true;
    RecordSize = static_cast<std::size_t>(Table->ResultTable->Cursor()->GetRecordBufferSize());
    const std::size_t width = Aggregates.size();
    auto account = [&](std::size_t group, const Byte *record, const TMRVPageItemID &id) {
        // The view of a table without an index of its own is read in the order of the places.
        assert(!PlaceBefore(id, Groups[group].Last));
        Groups[group].Last = id;
        TState *states = States.data() + group * width;
        for (std::size_t i = 0; i < width; ++i)
            Add(states[i], Aggregates[i], record);
    };
    auto begin = [&](const TIntegerSortKey &key, const TMRVPageItemID &id, const Byte *record) {
        Groups.push_back({key, id});
        States.resize(States.size() + width);
        if (KeepsRecords && Records.size() + RecordSize > MaxPairedRecordBytes) {
            KeepsRecords = false;
            std::vector<Byte>().swap(Records);
        }
        if (KeepsRecords)
            Records.insert(Records.end(), record, record + RecordSize);
        return Groups.size() - 1;
    };
    TIntegerSortKey key;
    if (keyColumns.size() == 1) {
        // One group field: its value is the key of the look-up, the nulls a group of their own.
        const TStoredColumn column = keyColumns[0];
        std::unordered_map<Int64, std::size_t> found;
        std::size_t nulls = SIZE_MAX;
        key.Values.assign(1, 0);
        key.Nulls.assign(1, false);
        Table->ResultTable->ScanRecords([&](const Byte *record, const TMRVPageItemID &id) {
            std::size_t group;
            if (CheckNullFlag(column.FieldNo, record)) {
                if (nulls == SIZE_MAX) {
                    key.Values[0] = 0;
                    key.Nulls[0] = true;
                    nulls = begin(key, id, record);
                }
                group = nulls;
            } else {
                const Int64 value = StoredInteger(*column.Def, record);
                auto [at, added] = found.try_emplace(value, Groups.size());
                if (added) {
                    key.Values[0] = value;
                    key.Nulls[0] = false;
                    begin(key, id, record);
                }
                group = at->second;
            }
            account(group, record, id);
            return true;
        });
    } else {
        std::unordered_map<TIntegerSortKey, std::size_t, TSortKeyHash, TSortKeyEqual> found;
        Table->ResultTable->ScanRecords([&](const Byte *record, const TMRVPageItemID &id) {
            ReadSortKey(keyColumns, record, key);
            auto [at, added] = found.try_emplace(key, Groups.size());
            if (added)
                begin(key, id, record);
            account(at->second, record, id);
            return true;
        });
    }
    const std::vector<bool> ascending(KeyLinks.size(), false);
    Order.resize(Groups.size());
    for (std::size_t i = 0; i < Order.size(); ++i)
        Order[i] = i;
    std::sort(Order.begin(), Order.end(), [&](std::size_t a, std::size_t b) {
        const TIntegerSortKey &x = Groups[a].Key, &y = Groups[b].Key;
        if (x.Values.size() == 1) // nulls first, then ascending
            return x.Nulls[0] != y.Nulls[0] ? x.Nulls[0] : !x.Nulls[0] && x.Values[0] < y.Values[0];
        return CompareSortKeys(x, y, ascending) < 0;
    });
    Position = 0;
    Filled = true;
}

// The aggregates take the group's results, and the table shows the group's last row.
void TMRVAOGroupBy::ShowGroupInMemory() {
    TGroupsInMemory &groups = *InMemory;
    // The whole input is one row, also when it holds none, shown on the input's first row.
    if (groups.Position >= (WholeInput ? 1 : groups.Order.size())) {
        AtEnd = true;
        return;
    }
    ResetAggregates();
    if (groups.Order.empty()) {
        LeftAO->First();
        return;
    }
    const std::size_t group = groups.Order[groups.Position];
    const TGroupsInMemory::TState *states = groups.States.data() + group * groups.Aggregates.size();
    for (std::size_t i = 0; i < groups.Aggregates.size(); ++i) {
        const TGroupsInMemory::TAggregate &aggregate = groups.Aggregates[i];
        const TGroupsInMemory::TState &state = states[i];
        if (aggregate.Node->Operator == doSUM) {
            if (state.Overflow)
                throw EMRVException(MRVErrorIntegerOverflow, "Integer overflow: the result does not fit %s",
                                    BftToStr(bftSignedInt64));
            aggregate.Node->SetIntegerSum(state.Count > 0 ? &state.Sum : nullptr);
        } else {
            if (state.Overflow)
                throw EIntOverflow("Integer overflow");
            aggregate.Node->SetCountAll(static_cast<Integer>(state.Count));
        }
    }
    if (WholeInput) {
        LeftAO->First();
        return;
    }
    if (groups.KeepsRecords) {
        groups.Table->HoldRow(groups.Records.data() + group * groups.RecordSize, groups.Groups[group].Last);
        return;
    }
    TBookmark bookmark(MRVBookmarkSize, 0);
    MRVWritePageItemID(bookmark.data(), groups.Groups[group].Last);
    LeftAO->ResultTable->GotoBookmark(bookmark);
}

// --- stepping ---------------------------------------------------------------------------------------

void TMRVAOGroupBy::InternalFirst() {
    AtEnd = false;
    if (InMemory) {
        if (!InMemory->Filled)
            InMemory->Read();
        InMemory->Position = 0;
        ShowGroupInMemory();
        return;
    }
    LeftAO->First();
    FirstStep = true;
    InternalNext();
}

void TMRVAOGroupBy::InternalNext() {
    if (AtEnd)
        return;
    if (InMemory) {
        ++InMemory->Position;
        ShowGroupInMemory();
        return;
    }
    if (WholeInput) {
        if (!FirstStep) {
            AtEnd = true;
            return;
        }
        FirstStep = false;
        if (IsCountAll()) {
            DoCountAll();
            return;
        }
        ResetAggregates();
        for (; !LeftAO->GetEof(); LeftAO->Next())
            AccumulateRow();
        LeftAO->First();
        return;
    }
    if (FirstStep)
        FirstStep = false;
    else
        LeftAO->Next(); // onto the first row of the next group
    if (LeftAO->GetEof()) {
        AtEnd = true;
        return;
    }
    ResetAggregates();
    GroupValues.resize(GroupFields.size());
    for (std::size_t k = 0; k < GroupFields.size(); ++k) {
        if (!GroupValues[k])
            GroupValues[k] = std::make_unique<TMRVVariant>(bftUnknown);
        LeftAO->GetFieldValue(
            *GroupValues[k], FieldLinks[static_cast<std::size_t>(GroupFields[k])].SourceFieldNo, false, true);
    }
    AccumulateRow();
    // The group ends before the first row with other group values; the input is left on the group's
    // last row (or past the end, still showing it), whose plain fields the group row shows.
    for (;;) {
        LeftAO->Next();
        if (LeftAO->GetEof())
            break;
        if (!SameGroup()) {
            LeftAO->ResultTable->Prior();
            break;
        }
        AccumulateRow();
    }
    WorkValue->Clear(bftUnknown);
}
