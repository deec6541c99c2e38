// The set operations. Columns are paired at construction from the inputs' result fields; the inputs
// run only when the operator executes (after the command took the table locks). Every operation
// but UNION ALL merges the inputs ordered on the paired columns; duplicates are dropped by the
// unique index of the result table.

#include <algorithm>

#include "Mrvconverts.h"
#include "Mrvexcept.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"

namespace {
// The output columns of an input, as link numbers in output order.
std::vector<Integer> OutputColumns(const TMRVAO &input) {
    std::vector<Integer> columns;
    if (input.IsTable && !input.ResultFieldsSet) {
        for (Integer i = 0; i < input.GetFieldLinkCount(); ++i)
            columns.push_back(i);
    } else if (!input.VisibleColumns.empty()) {
        columns = input.VisibleColumns;
    } else {
        for (Integer i = 0; i < input.GetFieldLinkCount(); ++i)
            if (!input.FieldLinks[static_cast<std::size_t>(i)].Hidden)
                columns.push_back(i);
    }
    return columns;
}

const AnsiString &ColumnName(const TMRVAO &input, Integer linkNo) {
    const TMRVFieldLink &link = input.FieldLinks[static_cast<std::size_t>(linkNo)];
    return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

TMRVAdvancedFieldType KindOf(const TMRVFieldLink &link) {
    return link.IsExpression && link.Expression && link.Expression->IsNullLiteral() ? aftUnknown
                                                                                    : link.DataType;
}

// Whether an input's values shown in a column of the kind sort in another order than their own.
bool OrderChanges(const TMRVFieldLink &input, TMRVAdvancedFieldType column) {
    const TMRVAdvancedFieldType kind = KindOf(input);
    return kind != aftUnknown && IsStringFieldType(column) && !IsStringFieldType(kind);
}

Integer FindColumn(const TMRVAO &input, const std::vector<Integer> &columns, const AnsiString &name) {
    for (Integer column : columns)
        if (SameText(ColumnName(input, column), name))
            return column;
    return -1;
}
} // namespace

TMRVAOUnion::TMRVAOUnion(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right, TMRVUnionType operation,
                         bool corresponding, bool distinct, const TMRVFields *columnList)
    : Operation(operation), Distinct(distinct) {
    InternalCreate(std::move(left), std::move(right), AnsiString(), AnsiString());
    Materialized = false;
    const std::vector<Integer> leftColumns = OutputColumns(*LeftAO), rightColumns = OutputColumns(*RightAO);
    std::vector<std::pair<Integer, Integer>> pairs;
    if (columnList) {
        if (columnList->Count() == 0)
            throw EMRVException(10337, "Empty field list, item count = %d", columnList->Count());
        for (const TMRVSelectListItem &item : columnList->Items) {
            Integer l = FindColumn(*LeftAO, leftColumns, item.FieldName);
            Integer r = FindColumn(*RightAO, rightColumns, item.FieldName);
            if (l >= 0 && r >= 0)
                pairs.emplace_back(l, r);
        }
    } else if (corresponding) {
        for (Integer l : leftColumns) {
            Integer r = FindColumn(*RightAO, rightColumns, ColumnName(*LeftAO, l));
            if (r >= 0)
                pairs.emplace_back(l, r);
        }
    } else {
        if (leftColumns.size() != rightColumns.size())
            throw EMRVException(10338, "Error - different list lengths. L1 = %d, L2 = %d",
                                static_cast<Integer>(leftColumns.size()),
                                static_cast<Integer>(rightColumns.size()));
        for (std::size_t i = 0; i < leftColumns.size(); ++i)
            pairs.emplace_back(leftColumns[i], rightColumns[i]);
    }
    // UNION ALL compares nothing; every other operation orders and compares all paired columns.
    const bool compares = Operation != autUnion || Distinct;
    AnsiString leftIndex, rightIndex;
    for (auto [l, r] : pairs) {
        const TMRVFieldLink &leftLink = LeftAO->FieldLinks[static_cast<std::size_t>(l)];
        const TMRVFieldLink &rightLink = RightAO->FieldLinks[static_cast<std::size_t>(r)];
        if (compares &&
            (!IsConvertableFieldType(leftLink.DataType) || !IsConvertableFieldType(rightLink.DataType)))
            throw EMRVException(10333, "Field '%s' cannot be compared in a set operation",
                                IsConvertableFieldType(leftLink.DataType) ? ColumnName(*RightAO, r)
                                                                          : ColumnName(*LeftAO, l));
        TMRVFieldLink link;
        link.Name = link.DisplayName = ColumnName(*LeftAO, l);
        // A kind that holds every value of both inputs (INTEGER and FLOAT give FLOAT, VARCHAR(3) and
        // VARCHAR(12) a VARCHAR(12)), or none: the operation would change values.
        // A NULL written in a select list has no kind of its own.
        if (!GetColumnKindHoldingBoth(KindOf(leftLink), leftLink.Size, KindOf(rightLink), rightLink.Size,
                                      link.DataType, link.Size))
            throw EMRVException(10343, "Column '%s' cannot show values of types %s and %s alike", link.Name,
                                AftToStr(leftLink.DataType), AftToStr(rightLink.DataType));
        if (link.DataType == aftUnknown)
            link.DataType = leftLink.DataType; // NULL on both sides
        const TMRVBaseFieldType kind = AdvancedFieldTypeToBaseFieldType(link.DataType);
        CastsToLinkKinds = CastsToLinkKinds || AdvancedFieldTypeToBaseFieldType(leftLink.DataType) != kind ||
                           AdvancedFieldTypeToBaseFieldType(rightLink.DataType) != kind;
        // INTERSECT and EXCEPT merge inputs ordered by their own values: a number or a date shown as
        // text would be met in another order than the text's.
        if (Operation != autUnion &&
            (OrderChanges(leftLink, link.DataType) || OrderChanges(rightLink, link.DataType)))
            throw EMRVException(10343, "Column '%s' cannot compare values of types %s and %s", link.Name,
                                AftToStr(leftLink.DataType), AftToStr(rightLink.DataType));
        link.BLOBCompressionAlgorithm = leftLink.BLOBCompressionAlgorithm;
        link.BLOBCompressionMode = leftLink.BLOBCompressionMode;
        link.BLOBBlockSize = leftLink.BLOBBlockSize;
        FieldLinks.push_back(std::move(link));
        LeftColumns.push_back(l);
        RightColumns.push_back(r);
        // The inputs order themselves by their own field names: a shown name (an alias) may be the
        // name of another field of the input's table.
        leftIndex += (leftIndex.empty() ? "" : ";") + leftLink.Name;
        rightIndex += (rightIndex.empty() ? "" : ";") + rightLink.Name;
    }
    if (pairs.empty())
        throw EMRVException(10339, "Empty field list, item count = %d", 0);
    // The left input may show two columns under one name (SELECT t.id, u.id); each is stored apart.
    MakeFieldNamesUnique();
    if (compares) {
        LeftAO->SetIndex(leftIndex, AnsiString(), AnsiString());
        RightAO->SetIndex(rightIndex, AnsiString(), AnsiString());
    }
    if (Distinct) {
        AnsiString list;
        for (const TMRVFieldLink &link : FieldLinks)
            list += (list.empty() ? "" : ";") + link.Name;
        ApplyDistinct(list);
    }
}

// Only the paired columns come from an input: the links a select list adds after them (a constant,
// x + 0) are computed here.
void TMRVAOUnion::ShowLeftAO() {
    for (std::size_t i = 0; i < LeftColumns.size(); ++i) {
        FieldLinks[i].SourceDataset = LeftAO->ResultTable.get();
        FieldLinks[i].SourceFieldNo =
            LeftAO->FieldLinks[static_cast<std::size_t>(LeftColumns[i])].SourceFieldNo;
    }
}

void TMRVAOUnion::ShowRightAO() {
    for (std::size_t i = 0; i < RightColumns.size(); ++i) {
        FieldLinks[i].SourceDataset = RightAO->ResultTable.get();
        FieldLinks[i].SourceFieldNo =
            RightAO->FieldLinks[static_cast<std::size_t>(RightColumns[i])].SourceFieldNo;
    }
}

void TMRVAOUnion::CompareRecords() {
    TMRVVariant leftValue(bftUnknown), rightValue(bftUnknown);
    for (std::size_t i = 0; i < LeftColumns.size(); ++i) {
        LeftAO->GetFieldValue(leftValue, LeftColumns[i], false, true);
        RightAO->GetFieldValue(rightValue, RightColumns[i], false, true);
        try {
            // Compared as the column shows them (a DATE beside a DATETIME as a DATETIME).
            const TMRVBaseFieldType kind = AdvancedFieldTypeToBaseFieldType(FieldLinks[i].DataType);
            for (TMRVVariant *value : {&leftValue, &rightValue})
                if (!value->GetIsNull() && value->GetDataType() != kind)
                    CastToColumnKind(*value, kind);
            LastComparison = leftValue.Compare(rightValue, false, false, false);
        } catch (const EMRVException &e) {
            throw EMRVException(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                                ColumnName(*LeftAO, LeftColumns[i]), ColumnName(*RightAO, RightColumns[i]),
                                e.Message());
        }
        if (LastComparison != cmprEqual)
            return;
    }
}

void TMRVAOUnion::InternalFirst() {
    AtEnd = false;
    LeftAO->First();
    RightAO->First();
    RightEmpty = RightAO->GetRecordCount() == 0; // read once, not on every end test
    ShowingLeft = true;
    ShowLeftAO();
    if (Operation == autUnion && !LeftAO->GetEof())
        return;
    FirstStep = true;
    InternalNext();
}

bool TMRVAOUnion::InternalGetEof() {
    if (AtEnd)
        return true;
    switch (Operation) {
    case autIntersect:
        return RightEmpty || LeftAO->GetEof();
    case autExcept:
        return LeftAO->GetEof();
    default:
        return LeftAO->GetEof() && RightAO->GetEof();
    }
}

void TMRVAOUnion::InternalNext() {
    if (GetEof() && !(FirstStep && Operation == autUnion))
        return;
    switch (Operation) {
    case autUnion:
        FirstStep = false;
        if (!Distinct) {
            if (ShowingLeft && LeftAO->GetEof()) {
                // an empty left input: the right input's first row is next
            } else {
                (ShowingLeft ? LeftAO : RightAO)->Next();
            }
            if (ShowingLeft && LeftAO->GetEof() && !RightAO->GetEof()) {
                ShowRightAO();
                ShowingLeft = false;
            }
            return;
        }
        if (ShowingLeft) {
            if (!LeftAO->GetEof())
                LeftAO->Next();
        } else if (!RightAO->GetEof()) {
            RightAO->Next();
        }
        if (LeftAO->GetEof() || RightAO->GetEof()) {
            ShowingLeft = !LeftAO->GetEof();
        } else {
            CompareRecords();
            while (LastComparison == cmprEqual) {
                RightAO->Next();
                if (RightAO->GetEof())
                    break;
                CompareRecords();
            }
            ShowingLeft = LastComparison == cmprLower || RightAO->GetEof();
        }
        if (ShowingLeft)
            ShowLeftAO();
        else
            ShowRightAO();
        return;
    case autIntersect:
        if (FirstStep) {
            do {
                CompareRecords();
                if (LastComparison == cmprLower) {
                    LeftAO->Next();
                } else if (LastComparison == cmprGreater) {
                    if (RightAO->GetEof()) {
                        AtEnd = true;
                        break;
                    }
                    RightAO->Next();
                }
            } while (LastComparison != cmprEqual && !GetEof());
            FirstStep = false;
            return;
        }
        LeftAO->Next();
        for (;;) {
            if (GetEof())
                return;
            CompareRecords();
            if (LastComparison == cmprEqual)
                return;
            if (LastComparison == cmprLower) {
                LeftAO->Next();
            } else {
                if (RightAO->GetEof()) {
                    AtEnd = true;
                    return;
                }
                RightAO->Next();
            }
        }
    case autExcept:
        if (!FirstStep)
            LeftAO->Next();
        FirstStep = false;
        for (;;) {
            if (GetEof() || RightAO->GetEof())
                return;
            CompareRecords();
            if (LastComparison == cmprEqual)
                LeftAO->Next();
            else if (LastComparison == cmprLower)
                return;
            else
                RightAO->Next();
        }
    default:
        throw EMRVException(10336, "Invalid union type = %d", static_cast<Integer>(Operation));
    }
}
