// The grouping operator: one row per run of input rows with equal group fields (the input is
// ordered on them), or one row over the whole input, with the aggregates of the select list and of
// HAVING accumulated per group. The end of a group is found by stepping one row past it and back.

#include "Mrvexcept.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"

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
        Integer count = FieldExists(item.FieldName, item.TableName, true, &GroupFields, false, false);
        if (count <= 0)
            for (const TMRVSelectListItem &selected : selectList) {
                if (!SameText(selected.Pseudonym, item.FieldName))
                    continue;
                if (!(selected.IsExpression && selected.Expression && selected.Expression->IsAggregated()) &&
                    !selected.FieldName.empty())
                    count =
                        FieldExists(selected.FieldName, selected.TableName, true, &GroupFields, false, false);
                break;
            }
        if (count <= 0)
            throw EMRVException(20245,
                                "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, "
                                "FieldExists = %d",
                                item.TableName, item.FieldName, i, count);
        GroupFieldNames += (GroupFieldNames.empty() ? "" : ";") +
                           FieldLinks[static_cast<std::size_t>(GroupFields.back())].Name;
    }
    LeftAO->SetIndex(GroupFieldNames, AnsiString(), AnsiString());
}

void TMRVAOGroupBy::SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) {
    CommonSetResultFields(items, false);
    if (!items.empty())
        for (const TMRVFieldLink &link : FieldLinks)
            if (link.IsExpression && !link.Hidden && !link.Expression->CanBeUsedInGroupBy(GroupFieldNames))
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

void TMRVAOGroupBy::InternalFirst() {
    AtEnd = false;
    LeftAO->First();
    FirstStep = true;
    InternalNext();
}

void TMRVAOGroupBy::InternalNext() {
    if (AtEnd)
        return;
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
