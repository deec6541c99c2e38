// The merge join: both inputs ordered on their join fields, the outer input driving and the inner
// one rewound to the bookmarked start of a run of equal keys. A full outer join runs as a left outer
// join that records the right rows it paired, then emits the right rows it never paired.

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "Mrvcolumnkind.h"
#include "Mrvexcept.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Rtlexcept.h"

TMRVAOJoin::TMRVAOJoin(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right, TMRVJoinType joinType,
                       bool natural, const TMRVFields *leftFields, const TMRVFields *rightFields,
                       std::unique_ptr<TMRVExpression> onCondition)
    : JoinType(joinType) {
    InternalCreate(std::move(left), std::move(right), AnsiString(), AnsiString());
    OnCondition = std::move(onCondition);
    const Integer leftCount = leftFields ? leftFields->Count() : 0;
    const Integer rightCount = rightFields ? rightFields->Count() : 0;
    if (joinType != ajtCross && !natural && leftCount != rightCount)
        throw EMRVException(10330, "Error - different list lengths. L1 = %d, L2 = %d", leftCount, rightCount);
    IsInner = joinType == ajtInner;
    IsCross = joinType == ajtCross;
    IsOuter = joinType == ajtLeftOuter || joinType == ajtRightOuter || joinType == ajtFullOuter;
    // A derived table (an input whose select list is applied) shows its select list under the names
    // it gives; a table or a join shows all its fields.
    Integer leftLinks = 0;
    for (TMRVAO *input : {LeftAO.get(), RightAO.get()}) {
        if (input->ResultFieldsSet && !input->VisibleColumns.empty()) {
            for (Integer column : input->VisibleColumns) {
                FieldLinks.push_back(InputLink(input, column));
                const AnsiString &shown = input->FieldLinks[static_cast<std::size_t>(column)].DisplayName;
                if (!shown.empty())
                    FieldLinks.back().Name = shown;
            }
        } else {
            for (Integer i = 0; i < input->GetFieldLinkCount(); ++i)
                FieldLinks.push_back(InputLink(input, i));
        }
        if (input == LeftAO.get())
            leftLinks = GetFieldLinkCount();
    }
    if (natural) {
        // A column of an input that belongs to a pair of it is seen as that pair's column alone.
        auto seen = [this](Integer link) {
            const TMRVFieldLink &l = FieldLinks[static_cast<std::size_t>(link)];
            const Integer pair = l.SourceAO->PairColumnOf(l.SourceFieldNo);
            return pair < 0 || pair == l.SourceFieldNo;
        };
        for (Integer r = 0; r < GetFieldLinkCount() - leftLinks; ++r)
            for (Integer l = 0; l < leftLinks; ++l) {
                TMRVFieldLink &leftLink = FieldLinks[static_cast<std::size_t>(l)];
                TMRVFieldLink &rightLink = FieldLinks[static_cast<std::size_t>(leftLinks + r)];
                const AnsiString name = InputName(l);
                if (!seen(l) || !seen(leftLinks + r) || !SameText(name, InputName(leftLinks + r)))
                    continue;
                LeftJoinFields.push_back(l);
                RightJoinFields.push_back(leftLinks + r);
                leftLink.Hidden = rightLink.Hidden = false;
                TMRVOutsideView outside(LeftAO.get(), RightAO.get());
                LeftAO->FieldExists(name, AnsiString(), true, nullptr, false, false);
                RightAO->FieldExists(name, AnsiString(), true, nullptr, false, false);
            }
    } else if (joinType != ajtCross) {
        // Each named join field must denote exactly one result field (10331 left, 10332 right): an
        // unqualified one (USING on a side that is itself a join) is looked for on its own side, where
        // the members of one pair are one column and two columns that pair nothing are ambiguous.
        auto findAll = [this](const TMRVFields *list, Integer count, TMRVAO *side,
                              std::vector<Integer> &found, Integer code) {
            for (Integer i = 0; i < count; ++i) {
                const TMRVSelectListItem &item = list->Items[static_cast<std::size_t>(i)];
                std::vector<Integer> columns;
                Integer n = FieldExists(item.FieldName, item.TableName, true, &columns, false, false);
                if (item.TableName.empty()) {
                    std::vector<Integer> onSide;
                    for (Integer column : columns)
                        if (FieldLinks[static_cast<std::size_t>(column)].SourceAO == side)
                            onSide.push_back(column);
                    if (!onSide.empty()) {
                        columns = onSide;
                        n = static_cast<Integer>(onSide.size());
                    }
                }
                if (const Integer carrier = PairCarrier(columns); n > 1 && carrier >= 0) {
                    n = 1;
                    columns = {carrier};
                }
                if (n > 1 && item.TableName.empty())
                    throw EMRVException(10313, "Ambiguous field reference to '%s'", item.FieldName);
                if (n != 1)
                    throw EMRVException(
                        code,
                        "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = "
                        "%d, FieldExists = %d",
                        item.TableName, item.FieldName, i, n);
                found.push_back(columns[0]);
            }
        };
        findAll(leftFields, leftCount, LeftAO.get(), LeftJoinFields, 10331);
        findAll(rightFields, rightCount, RightAO.get(), RightJoinFields, 10332);
    }
    HasJoinFields = !LeftJoinFields.empty();
    if (JoinType == ajtInner && !HasJoinFields && !OnCondition) {
        JoinType = ajtCross;
        IsInner = false;
        IsCross = true;
    }
    if (!IsCross) {
        if (LeftJoinFields.size() != RightJoinFields.size())
            throw EMRVException(10332, "Error - different list lengths. L1 = %d, L2 = %d",
                                static_cast<Integer>(LeftJoinFields.size()),
                                static_cast<Integer>(RightJoinFields.size()));
        AnsiString leftIndex, rightIndex;
        for (std::size_t k = 0; k < LeftJoinFields.size(); ++k) {
            Integer &l = LeftJoinFields[k], &r = RightJoinFields[k];
            const TMRVFieldLink &a = FieldLinks[static_cast<std::size_t>(l)];
            const TMRVFieldLink &b = FieldLinks[static_cast<std::size_t>(r)];
            if (a.SourceAO == b.SourceAO)
                throw EMRVException(
                    10334,
                    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = "
                    "%d, No2 = %d.",
                    a.Name, b.Name, l, r);
            if (a.SourceAO == RightAO.get())
                std::swap(l, r);
            const TMRVFieldLink &leftMember = FieldLinks[static_cast<std::size_t>(l)];
            const TMRVFieldLink &rightMember = FieldLinks[static_cast<std::size_t>(r)];
            leftIndex += (leftIndex.empty() ? "" : ";") +
                         LeftAO->FieldLinks[static_cast<std::size_t>(leftMember.SourceFieldNo)].Name;
            rightIndex += (rightIndex.empty() ? "" : ";") +
                          RightAO->FieldLinks[static_cast<std::size_t>(rightMember.SourceFieldNo)].Name;
        }
        if (!leftIndex.empty())
            LeftAO->SetIndex(leftIndex, AnsiString(), AnsiString());
        if (!rightIndex.empty())
            RightAO->SetIndex(rightIndex, AnsiString(), AnsiString());
        for (TMRVAO *input : {LeftAO.get(), RightAO.get()})
            if (auto *table = dynamic_cast<TMRVAOTable *>(input))
                table->JoinInput = true;
        MakePairColumns();
    }
    SetFieldNames();
    Materialized = false;
}

AnsiString TMRVAOJoin::InputName(Integer link) const {
    const TMRVFieldLink &l = FieldLinks[static_cast<std::size_t>(link)];
    if (l.SourceAO->ResultFieldsSet && !l.SourceAO->VisibleColumns.empty())
        return l.Name; // the name a derived table shows
    return l.SourceAO->GetFieldName(l.SourceFieldNo, false);
}

void TMRVAOJoin::MakePairColumns() {
    const std::size_t inputLinks = FieldLinks.size();
    for (std::size_t k = 0; k < LeftJoinFields.size(); ++k) {
        Integer first = LeftJoinFields[k], second = RightJoinFields[k];
        if (FieldLinks[static_cast<std::size_t>(first)].SourceAO != LeftAO.get())
            std::swap(first, second);
        const AnsiString name = InputName(first);
        if (!SameText(name, InputName(second)))
            continue; // c.k = d.j pairs two names: neither is the other
        TMRVFieldLink pair;
        // A RIGHT or FULL join's value is the right member's on the rows only the right side has: its
        // kind holds the values of both members (INTEGER and FLOAT give FLOAT, VARCHAR(3) and
        // VARCHAR(12) a VARCHAR(12)), as a set operation's column does.
        const TMRVFieldLink &left = FieldLinks[static_cast<std::size_t>(first)];
        const TMRVFieldLink &right = FieldLinks[static_cast<std::size_t>(second)];
        pair.TakeKindOf(JoinType == ajtRightOuter ? right : left);
        TMRVAdvancedFieldType kind = aftUnknown;
        Integer size = 0;
        if ((JoinType == ajtRightOuter || JoinType == ajtFullOuter) &&
            GetColumnKindHoldingBoth(left.DataType, left.Size, right.DataType, right.Size, kind, size) &&
            kind != aftUnknown) {
            if (kind != pair.DataType)
                pair.Precision = kind == left.DataType ? left.Precision : right.Precision;
            pair.DataType = kind;
            pair.Size = size;
        }
        pair.Name = pair.SourceName = name;
        pair.SourceNameKnown = true;
        pair.SourceAO = this;
        pair.Hidden = true;
        pair.IsPairColumn = true;
        pair.PairFirst = first;
        pair.PairSecond = second;
        const Integer column = GetFieldLinkCount();
        // The members are one with the new pair, and so is every link of an input that belongs to a
        // member that is that input's own pair column (a chain of joins on one name).
        for (const Integer member : {first, second}) {
            TMRVFieldLink &m = FieldLinks[static_cast<std::size_t>(member)];
            m.PairColumn = column;
            if (m.SourceAO->PairColumnOf(m.SourceFieldNo) != m.SourceFieldNo)
                continue;
            for (std::size_t i = 0; i < inputLinks; ++i) {
                TMRVFieldLink &link = FieldLinks[i];
                if (link.SourceAO == m.SourceAO && !link.IsExpression &&
                    m.SourceAO->PairColumnOf(link.SourceFieldNo) == m.SourceFieldNo)
                    link.PairColumn = column;
            }
        }
        pair.PairColumn = column;
        FieldLinks.push_back(std::move(pair));
    }
}

bool TMRVAOJoin::MayRunAgainAsRoot() const {
    if (JoinType != ajtInner || !HasJoinFields || OnCondition)
        return false;
    // Each input is a FROM table as it stands, whose Execute binds its filter again for each run.
    for (const TMRVAO *input : {LeftAO.get(), RightAO.get()})
        if (!input || typeid(*input) != typeid(TMRVAOTable) || input->DistinctFlag || input->DerivedTable ||
            input->TopRowCount >= 0)
            return false;
    return true;
}

void TMRVAOJoin::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    if (OnCondition) {
        OnCondition->AssignAO(this, outerAO, outerCursor);
        OnCondition->RunSubqueriesAhead();
    }
    KeyedBuilt = false;
    if (isRoot && KeepsInputs)
        StoreShownColumnsOnly();
    StreamLeftInput();
    // The FROM tables the join reads keep copies of their records where they are put in order in
    // memory: the pairing in memory or the merge hands those rows out (HoldRow).
    if (HasJoinFields)
        for (TMRVAO *input : {LeftAO.get(), RightAO.get()})
            if (input->IsTable)
                static_cast<TMRVAOTable *>(input)->KeepRecords = true;
    CommonExecute(isRoot, outerAO, outerCursor);
}

// A kept join at the root stores only the columns its select list shows, in their order, so that its
// result table is refilled as it stands (no projection over it); the join columns are read from the
// inputs whether hidden or not, and nothing else of the root reads a link (no filter, no computed
// column, no order).
void TMRVAOJoin::StoreShownColumnsOnly() {
    if (VisibleColumns.empty() || Filter || HasExpressionFields || HasResultIndex() ||
        !std::is_sorted(VisibleColumns.begin(), VisibleColumns.end()))
        return;
    std::vector<bool> shown(FieldLinks.size(), false);
    for (Integer column : VisibleColumns)
        shown[static_cast<std::size_t>(column)] = true;
    for (std::size_t i = 0; i < FieldLinks.size(); ++i)
        if (!shown[i])
            FieldLinks[i].Hidden = true;
}

void TMRVAOJoin::StreamLeftInput() {
    auto *input = dynamic_cast<TMRVAOJoin *>(LeftAO.get());
    if (!input || !HasJoinFields || (JoinType != ajtInner && JoinType != ajtLeftOuter) ||
        input->Materialized || input->StreamsRows)
        return;
    // What a stored input would do besides storing its rows is not done by one that streams them.
    if (input->Filter || input->DistinctFlag || input->TopRowCount >= 0 || input->TopFirstRow > 1 ||
        input->ResultFieldsSet || !input->VisibleColumns.empty() || input->DerivedTable ||
        !input->IntoTableName.empty() || input->IsGrouping || input->HasExpressionFields ||
        input->KeepsInputs || input->RefillInPlace)
        return;
    // The input's stored rows would be indexed on the input links of this join's left join fields,
    // by their names, ascending: the names must find those links alone.
    const std::vector<AnsiString> *names = input->ResultIndexFields.get();
    if (!names || names->size() != LeftJoinFields.size())
        return;
    std::vector<Integer> links;
    for (std::size_t k = 0; k < LeftJoinFields.size(); ++k) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(LeftJoinFields[k])];
        if (link.SourceAO != input || (*input->ResultIndexDirections)[k] != "ASC")
            return;
        Integer bearers = 0;
        for (const TMRVFieldLink &other : input->FieldLinks)
            if (!other.Hidden && SameText(other.Name, (*names)[k]))
                ++bearers;
        const TMRVFieldLink &target = input->FieldLinks[static_cast<std::size_t>(link.SourceFieldNo)];
        if (bearers != 1 || target.Hidden || !SameText(target.Name, (*names)[k]))
            return;
        links.push_back(link.SourceFieldNo);
    }
    if (!input->PairsInOrderOf(links))
        return;
    input->StreamsRows = true;
    input->FreeResultIndexLists();
}

// Whether the rows come out ascending by the links (nulls first), ties in the order the join pairs
// them, as an index on them would order the stored rows: the links are the first of the join's
// columns, each an integer column of the kind of its partner, on the side that drives the join (an
// inner join pairs equal values only, so either side; the driving side is the left one when the join
// streams, since it then skips the swap of BeforeFill).
bool TMRVAOJoin::PairsInOrderOf(const std::vector<Integer> &links) const {
    if ((JoinType != ajtInner && JoinType != ajtLeftOuter) || links.size() > LeftJoinFields.size())
        return false;
    for (std::size_t k = 0; k < links.size(); ++k) {
        const TMRVFieldLink &left = FieldLinks[static_cast<std::size_t>(LeftJoinFields[k])];
        const TMRVFieldLink &right = FieldLinks[static_cast<std::size_t>(RightJoinFields[k])];
        if (!IsIntegerColumn(left.DataType) || left.DataType != right.DataType)
            return false;
        if (links[k] != LeftJoinFields[k] && (JoinType != ajtInner || links[k] != RightJoinFields[k]))
            return false;
    }
    return true;
}

void TMRVAOJoin::BeforeFill() {
    // The smaller input drives an inner or full outer join; the links keep their order.
    if ((JoinType == ajtInner || JoinType == ajtFullOuter) &&
        RightAO->GetRecordCount() < LeftAO->GetRecordCount()) {
        std::swap(LeftAO, RightAO);
        std::swap(LeftJoinFields, RightJoinFields);
    }
}

Integer TMRVAOJoin::InternalGetRecordCount() {
    if (Materialized)
        return ResultTable->RecordCount();
    if (!IsCross)
        return 0;
    const Int64 product = static_cast<Int64>(LeftAO->GetRecordCount()) * RightAO->GetRecordCount();
    if (product > std::numeric_limits<Integer>::max())
        throw EIntOverflow(RtlTexts::SIntOverflow);
    return static_cast<Integer>(product);
}

void TMRVAOJoin::CompareRecords() {
    LeftNull = RightNull = false;
    TMRVVariant leftValue(bftUnknown), rightValue(bftUnknown);
    const bool leftEmpty = LeftAO->ResultTable->Bof() && LeftAO->ResultTable->Eof() && LeftAO->GetEof();
    const bool rightEmpty = RightAO->ResultTable->Bof() && RightAO->ResultTable->Eof() && RightAO->GetEof();
    if (!KeyReadersMade)
        MakeKeyReaders();
    for (std::size_t k = 0; k < LeftJoinFields.size(); ++k) {
        if (!KeyReaders.empty()) {
            // Two integer columns of one kind compare as their values, a null below every value.
            Int64 a = 0, b = 0;
            bool aNull = false, bNull = false;
            if (KeyReaders[2 * k].Read(leftEmpty, a, aNull) &&
                KeyReaders[2 * k + 1].Read(rightEmpty, b, bNull)) {
                LastComparison = aNull || bNull ? (aNull && bNull ? cmprBothNull
                                                   : aNull        ? cmprLeftNull
                                                                  : cmprRightNull)
                                 : a < b        ? cmprLower
                                 : a > b        ? cmprGreater
                                                : cmprEqual;
                if (LastComparison != cmprEqual)
                    return;
                continue;
            }
        }
        leftValue.Clear(bftUnknown);
        rightValue.Clear(bftUnknown);
        if (!leftEmpty)
            GetFieldValue(leftValue, LeftJoinFields[k], false, true);
        if (!rightEmpty)
            GetFieldValue(rightValue, RightJoinFields[k], false, true);
        try {
            LastComparison = leftValue.Compare(rightValue, true, false, false);
        } catch (const EMRVException &e) {
            throw EMRVException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                                FieldLinks[static_cast<std::size_t>(LeftJoinFields[k])].Name,
                                FieldLinks[static_cast<std::size_t>(RightJoinFields[k])].Name, e.Message());
        }
        if (LastComparison != cmprEqual)
            return;
    }
}

bool TMRVAOJoin::OnConditionHolds() {
    if (!OnCondition)
        return true;
    const bool leftNull = LeftNull, rightNull = RightNull;
    LeftNull = RightNull = false;
    const bool holds = OnCondition->GetResult();
    LeftNull = leftNull;
    RightNull = rightNull;
    return holds;
}

TBookmark TMRVAOJoin::InputBookmark(TMRVAO *input) {
    if (auto *table = dynamic_cast<TMRVAOTable *>(input))
        return table->RowBookmark();
    return input->ResultTable->GetBookmark();
}

void TMRVAOJoin::GotoInputBookmark(TMRVAO *input, const TBookmark &bookmark) {
    if (auto *table = dynamic_cast<TMRVAOTable *>(input))
        table->GotoRowBookmark(bookmark);
    else
        input->ResultTable->GotoBookmark(bookmark);
}

void TMRVAOJoin::InternalFirst() {
    KeyedRun = false;
    if (KeyedCandidate() && KeyedFirst()) {
        KeyedRun = true;
        KeyedNext();
        return;
    }
    KeyReadersMade = false; // the inputs may have changed sides (BeforeFill)
    LeftAO->First();
    RightAO->First();
    GroupStart.clear();
    MatchedRight.clear();
    SecondPhase = false;
    MatchCount = 0;
    EqualSeen = false;
    switch (JoinType) {
    case ajtCross:
        AtEnd = LeftAO->GetEof() || RightAO->GetEof();
        break;
    case ajtLeftOuter:
        AtEnd = LeftAO->GetEof();
        break;
    case ajtRightOuter:
        AtEnd = RightAO->GetEof();
        break;
    case ajtFullOuter:
        AtEnd = LeftAO->GetEof() && RightAO->GetEof();
        break;
    default:
        AtEnd = false;
    }
    if (AtEnd)
        return;
    FirstStep = true;
    InternalNext();
    FirstStep = false;
}

void TMRVAOJoin::InternalNext() {
    LeftNull = RightNull = false;
    if (AtEnd)
        return;
    if (KeyedRun) {
        KeyedNext();
        return;
    }
    switch (JoinType) {
    case ajtCross:
        CrossStep();
        break;
    case ajtRightOuter:
        OuterInnerStep(true);
        break;
    case ajtFullOuter:
        if (SecondPhase) {
            FullOuterSecondPhase(false);
            return;
        }
        OuterInnerStep(false);
        if (AtEnd)
            FullOuterSecondPhase(true);
        break;
    default:
        OuterInnerStep(false);
    }
}

void TMRVAOJoin::CrossStep() {
    if (FirstStep)
        return;
    RightAO->Next();
    if (RightAO->GetEof()) {
        LeftAO->Next();
        if (LeftAO->GetEof())
            AtEnd = true;
        else
            RightAO->First();
    }
}

bool TMRVAOJoin::OuterRowFinished(bool rightDriven) {
    TMRVAO *inner = rightDriven ? LeftAO.get() : RightAO.get();
    if (inner->GetEof())
        return true;
    if (!HasJoinFields)
        return false;
    if (rightDriven)
        return LastComparison == cmprGreater || LastComparison == cmprRightNull ||
               LastComparison == cmprBothNull;
    return LastComparison == cmprLower || LastComparison == cmprLeftNull || LastComparison == cmprBothNull;
}

void TMRVAOJoin::OuterInnerStep(bool rightDriven) {
    TMRVAO *outer = rightDriven ? RightAO.get() : LeftAO.get();
    TMRVAO *inner = rightDriven ? LeftAO.get() : RightAO.get();
    const bool emitsUnmatched = JoinType != ajtInner;
    // The inner key is below the outer one (or null): such inner rows pair with no later outer row.
    const TMRVCompareResult innerBelow = rightDriven ? cmprLower : cmprGreater;
    const TMRVCompareResult innerNull = rightDriven ? cmprLeftNull : cmprRightNull;
    for (;;) {
        if (!FirstStep) {
            if (OuterRowFinished(rightDriven)) {
                outer->Next();
                if (outer->GetEof()) {
                    AtEnd = true;
                    return;
                }
                MatchCount = 0;
                EqualSeen = false;
                if (GroupStart.empty())
                    inner->First();
                else
                    GotoInputBookmark(inner, GroupStart);
            } else {
                inner->Next();
            }
        }
        FirstStep = false;
        if (HasJoinFields)
            CompareRecords();
        if (outer->GetEof()) {
            AtEnd = true;
            return;
        }
        if (OuterRowFinished(rightDriven)) {
            if (MatchCount == 0 && emitsUnmatched) {
                (rightDriven ? LeftNull : RightNull) = true;
                MatchCount = -1; // emitted alone; the next step moves the outer input on
                return;
            }
        } else if (!HasJoinFields || LastComparison == cmprEqual) {
            if (HasJoinFields && !EqualSeen) {
                GroupStart = InputBookmark(inner);
                EqualSeen = true;
            }
            if (OnConditionHolds()) {
                ++MatchCount;
                if (JoinType == ajtFullOuter)
                    MatchedRight.push_back(InputBookmark(RightAO.get()));
                return;
            }
        } else if (!EqualSeen && (LastComparison == innerBelow || LastComparison == innerNull)) {
            GroupStart = InputBookmark(inner);
        }
    }
}

void TMRVAOJoin::FullOuterSecondPhase(bool first) {
    if (first) {
        SecondPhase = true;
        AtEnd = false;
        std::sort(MatchedRight.begin(), MatchedRight.end());
        RightAO->First();
    } else {
        RightAO->Next();
    }
    for (; !RightAO->GetEof(); RightAO->Next())
        if (!std::binary_search(MatchedRight.begin(), MatchedRight.end(), InputBookmark(RightAO.get()))) {
            LeftNull = true;
            return;
        }
    AtEnd = true;
}
