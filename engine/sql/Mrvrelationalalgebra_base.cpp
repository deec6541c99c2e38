// The operator base: creation, row iteration, field links (names, types, values, copies), binding
// of select lists, field look-up, filters, TOP, the common execution and the tables of a subtree.

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "Mrvbase.h"
#include "Mrvexcept.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvtypesroutines.h"
#include "Numtext.h"

namespace {
// A text field is read from its dataset with the field's whole size; its value ends at the
// terminator, as the value of a field read by an expression over a record does.
void CutTextAtTerminator(TMRVVariant &value) {
    if (value.GetIsNull())
        return;
    const TMRVBaseFieldType type = value.GetDataType();
    const auto *data = static_cast<const char *>(value.GetData());
    const auto size = static_cast<std::size_t>(value.GetDataSize());
    if (type == bftChar || type == bftVarchar) {
        const std::size_t length = strnlen(data, size);
        if (length + 1 < size) {
            const AnsiString text(data, length);
            value.SetData(text.c_str(), static_cast<Integer>(length + 1), type, true);
        }
    } else if (type == bftWideChar || type == bftWideVarchar) {
        std::size_t length = 0;
        for (char16_t c = 1; 2 * length + 1 < size; ++length) {
            std::memcpy(&c, data + 2 * length, 2);
            if (c == 0)
                break;
        }
        if (2 * (length + 1) < size) {
            const std::string bytes(data, 2 * (length + 1));
            value.SetData(bytes.data(), static_cast<Integer>(bytes.size()), type, true);
        }
    }
}
} // namespace

// --- creation and destruction ---------------------------------------------------------------------

void TMRVAO::InternalCreate(std::unique_ptr<TMRVAO> left, std::unique_ptr<TMRVAO> right,
                            const AnsiString &tableName, const AnsiString &alias) {
    ResultTable = std::make_unique<TMRVResultTable>();
    for (TMRVAO *input : {left.get(), right.get()})
        if (input && input->ResultTable && !input->ResultTable->SessionName().empty())
            ResultTable->SetSessionName(input->ResultTable->SessionName());
    TableName = tableName;
    Alias = alias;
    DisableTempFiles = (left && left->DisableTempFiles) || (right && right->DisableTempFiles);
    LeftAO = std::move(left);
    RightAO = std::move(right);
    WorkValue = std::make_unique<TMRVVariant>(bftUnknown);
}

TMRVAO::~TMRVAO() {
    if (ResultTable && ResultPool && !ResultPoolLayout.empty() && Materialized && !IsTable) {
        try {
            if (ResultPool->Keep(ResultPoolLayout, ResultTable, ResultInMemory))
                return;
        } catch (const Exception &) {
        }
    }
    if (ResultTable) {
        try {
            if (IsTable && TablesLocked && ResultTable->Active() && ResultTable->Cursor())
                ResultTable->Cursor()->UnlockTable(ltS, true);
        } catch (const Exception &) {
        }
        try {
            ResultTable->Close();
            // A FROM table is closed, never deleted, even when it lives in TEMP.
            if (!IsTable && (ResultTable->Temporary() || ResultInMemory))
                ResultTable->DeleteTable();
        } catch (const Exception &) {
        }
        ResultTable.reset();
    }
}

// --- rows -------------------------------------------------------------------------------------------

void TMRVAO::First() {
    if (Materialized)
        ResultTable->First();
    else
        InternalFirst();
}

void TMRVAO::Next() {
    if (Materialized)
        ResultTable->Next();
    else
        InternalNext();
}

bool TMRVAO::GetEof() {
    return Materialized ? ResultTable->Eof() : InternalGetEof();
}

Integer TMRVAO::GetRecordCount() {
    return Materialized ? ResultTable->RecordCount() : InternalGetRecordCount();
}

Integer TMRVAO::InternalGetRecordCount() {
    return Materialized ? ResultTable->RecordCount() : 0;
}

// --- links ------------------------------------------------------------------------------------------

const TMRVFieldLink &TMRVAO::CheckedLink(Integer fieldNo, Integer code) {
    if (fieldNo < 0 || fieldNo >= GetFieldLinkCount())
        throw EMRVException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
                            GetFieldLinkCount());
    return FieldLinks[static_cast<std::size_t>(fieldNo)];
}

TMRVFieldLink TMRVAO::InputLink(TMRVAO *input, Integer inputFieldNo) {
    const TMRVFieldLink &source = input->FieldLinks[static_cast<std::size_t>(inputFieldNo)];
    TMRVFieldLink link;
    link.SourceAO = input;
    link.SourceFieldNo = inputFieldNo;
    link.Hidden = source.Hidden;
    link.OfPair = source.IsPairColumn || source.OfPair;
    link.Name = source.Name;
    link.TakeKindOf(source);
    return link;
}

void TMRVAO::AddFieldLink(Integer inputFieldNo, bool skipHidden) {
    const TMRVFieldLink &source = LeftAO->FieldLinks[static_cast<std::size_t>(inputFieldNo)];
    if (LeftAO->ResultFieldsSet && source.Hidden && skipHidden)
        return;
    TMRVFieldLink link = InputLink(LeftAO.get(), inputFieldNo);
    if (LeftAO->ResultFieldsSet && !source.DisplayName.empty())
        link.Name = source.DisplayName;
    FieldLinks.push_back(std::move(link));
}

void TMRVAO::AddLinksFromInput() {
    if (LeftAO->ResultFieldsSet) {
        for (Integer column : LeftAO->VisibleColumns)
            AddFieldLink(column, true);
    } else {
        for (Integer i = 0; i < LeftAO->GetFieldLinkCount(); ++i)
            AddFieldLink(i, false);
    }
    // A select list may show two columns under one name (SELECT t.id, u.id); the table this
    // operator's rows are stored in needs a name of its own for each.
    MakeFieldNamesUnique();
}

AnsiString TMRVAO::GetFieldName(Integer fieldNo, bool thisLevelOnly) {
    const TMRVFieldLink &link = CheckedLink(fieldNo, 10306);
    if (link.SourceDataset || thisLevelOnly || link.IsExpression || !link.SourceAO)
        return OwnFieldName(link);
    if (link.SourceAO == this) // a pair column: known by the name of its pair
        return link.SourceName;
    return link.SourceNameKnown ? link.SourceName : SourceFieldName(link, false);
}

AnsiString TMRVAO::GetFieldNameByWalk(Integer fieldNo) {
    const TMRVFieldLink &link = CheckedLink(fieldNo, 10306);
    if (link.SourceDataset || link.IsExpression || !link.SourceAO)
        return OwnFieldName(link);
    if (link.SourceAO == this)
        return link.SourceName;
    return SourceFieldName(link, true);
}

AnsiString TMRVAO::OwnFieldName(const TMRVFieldLink &link) const {
    if (link.SourceDataset) {
        TMRVCursor *cursor = link.SourceDataset->Cursor();
        if (link.SourceDataset == ResultTable.get() || !cursor || link.SourceFieldNo < 0 ||
            link.SourceFieldNo >= cursor->TableFieldDefs.GetCount())
            return link.Name;
        return cursor->TableFieldDefs.GetFieldDef(link.SourceFieldNo)->Name;
    }
    return link.Name;
}

AnsiString TMRVAO::SourceFieldName(const TMRVFieldLink &link, bool walk) {
    // A derived table's column is known by the name its select list gives it.
    const TMRVFieldLink &source = link.SourceAO->CheckedLink(link.SourceFieldNo, 10306);
    if (link.SourceAO->ResultFieldsSet && !source.DisplayName.empty())
        return source.DisplayName;
    return walk ? link.SourceAO->GetFieldNameByWalk(link.SourceFieldNo)
                : link.SourceAO->GetFieldName(link.SourceFieldNo, false);
}

AnsiString TMRVAO::GetFieldNameByColumnName(const AnsiString &name) const {
    Integer linkNo;
    return FindFieldInFieldLinks(name, linkNo) ? FieldLinks[static_cast<std::size_t>(linkNo)].Name
                                               : AnsiString();
}

AnsiString TMRVAO::GetFieldNameByColumnNo(Integer column) {
    return CheckedLink(column, 10306).Name;
}

AnsiString TMRVAO::GetFieldNameByVisibleNumber(Integer visible) const {
    // Without a select list (a set operation's result) every link is an output column.
    const bool allLinks = VisibleColumns.empty();
    const Integer count = allLinks ? GetFieldLinkCount() : static_cast<Integer>(VisibleColumns.size());
    if (visible < 0 || visible >= count)
        throw EMRVException(20243, "Invalid field number in ORDER BY clause: %d", visible + 1);
    const Integer link = allLinks ? visible : VisibleColumns[static_cast<std::size_t>(visible)];
    return FieldLinks[static_cast<std::size_t>(link)].DisplayName;
}

Integer TMRVAO::GetFieldNoByVisibleNumber(Integer visible) {
    return VisibleColumns.empty() ? visible : VisibleColumns[static_cast<std::size_t>(visible)];
}

Integer TMRVAO::FindShownColumn(const AnsiString &name) const {
    for (Integer column : VisibleColumns)
        if (SameText(FieldLinks[static_cast<std::size_t>(column)].DisplayName, name))
            return column;
    if (VisibleColumns.empty())
        for (std::size_t i = 0; i < FieldLinks.size(); ++i)
            if (SameText(FieldLinks[i].DisplayName.empty() ? FieldLinks[i].Name : FieldLinks[i].DisplayName,
                         name))
                return static_cast<Integer>(i);
    return -1;
}

Integer TMRVAO::LinkReading(TMRVAO &source, Integer column, bool unhide) {
    for (Integer i = 0; i < GetFieldLinkCount(); ++i) {
        TMRVAO *op = this;
        Integer number = i;
        std::vector<TMRVFieldLink *> way;
        while (op != &source) {
            TMRVFieldLink &link = op->FieldLinks[static_cast<std::size_t>(number)];
            // A grouping passes on its groups' columns alone: the others hold no one value per group.
            if (link.IsExpression || !link.SourceAO || link.SourceAO == op || (op->IsGrouping && link.Hidden))
                break;
            way.push_back(&link);
            op = link.SourceAO;
            number = link.SourceFieldNo;
        }
        if (op != &source || number != column)
            continue;
        if (unhide) {
            for (TMRVFieldLink *link : way)
                link->Hidden = false;
            source.FieldLinks[static_cast<std::size_t>(column)].Hidden = false;
        }
        return i;
    }
    return -1;
}

TMRVAdvancedFieldType TMRVAO::GetFieldType(Integer column) {
    return CheckedLink(column, 10376).DataType;
}
Integer TMRVAO::GetFieldSize(Integer column) {
    return CheckedLink(column, 10377).Size;
}
Integer TMRVAO::GetFieldPrecision(Integer column) {
    return CheckedLink(column, 10378).Precision;
}

bool TMRVAO::FindFieldInFieldLinks(const AnsiString &name, Integer &linkNo) const {
    // A link's own name first: another link may show it as its alias (SELECT k AS c, id AS k).
    for (const bool shown : {false, true})
        for (std::size_t i = 0; i < FieldLinks.size(); ++i)
            if (SameText(shown ? FieldLinks[i].DisplayName : FieldLinks[i].Name, name)) {
                linkNo = static_cast<Integer>(i);
                return true;
            }
    return false;
}

void TMRVAO::SetFieldNames() {
    // Each input link's name is found one level down (the links there hold theirs) and kept for the
    // operators above, so that naming the links of a chain of n joins costs n steps, not n * n.
    for (TMRVFieldLink &link : FieldLinks) {
        AnsiString name;
        if (link.SourceDataset || link.IsExpression || !link.SourceAO) {
            name = OwnFieldName(link);
        } else if (link.SourceAO == this) {
            name = link.SourceName; // a pair column
        } else {
            name = SourceFieldName(link, false);
            link.SourceName = name;
            link.SourceNameKnown = true;
        }
        link.Name = name.empty() ? GetTemporaryName("Expr") : name;
    }
    MakeFieldNamesUnique();
}

AnsiString NumberedName(const AnsiString &name, Integer number) {
    const AnsiString suffix = "_" + IntToStr(number);
    const std::size_t room =
        MRVMaxObjectNameLength > suffix.size() ? MRVMaxObjectNameLength - suffix.size() : 0;
    return (name.size() > room ? name.substr(0, room) : name) + suffix;
}

std::vector<AnsiString> MakeNamesUnique(const std::vector<AnsiString> &names,
                                        const std::vector<bool> &keepFirst) {
    // Every name stays taken by one bearer; each other bearer of it becomes the first of X_1, X_2, ...
    // that no name of the list bears, before or after it, counting on from the number X last took, so
    // SELECT v, v, v_1 shows v, v_2, v_1 and every name shown names one column. The name stays with
    // its first bearer marked in keepFirst (a shown column before a hidden one), else its first.
    std::unordered_set<AnsiString> taken;
    std::unordered_map<AnsiString, std::size_t> keepers;
    taken.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const AnsiString upper = UpperCase(names[i]);
        taken.insert(upper);
        auto [keeper, first] = keepers.emplace(upper, i);
        if (!first && !keepFirst[keeper->second] && keepFirst[i])
            keeper->second = i;
    }
    std::vector<AnsiString> unique = names;
    std::unordered_map<AnsiString, Integer> lastNumbers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const AnsiString upper = UpperCase(names[i]);
        if (keepers[upper] == i)
            continue;
        Integer &number = lastNumbers[upper];
        do
            unique[i] = NumberedName(names[i], ++number);
        while (taken.count(UpperCase(unique[i])) != 0);
        taken.insert(UpperCase(unique[i]));
    }
    return unique;
}

void TMRVAO::MakeFieldNamesUnique() {
    // A pass over a wide join costs time in proportion to its links (the names are kept in sets, and a
    // name never grows by more than one number).
    // The links of pair columns are named last (OfPair).
    std::vector<std::size_t> order;
    order.reserve(FieldLinks.size());
    for (const bool pairs : {false, true})
        for (std::size_t i = 0; i < FieldLinks.size(); ++i)
            if ((FieldLinks[i].IsPairColumn || FieldLinks[i].OfPair) == pairs)
                order.push_back(i);
    std::vector<AnsiString> names;
    std::vector<bool> shown;
    names.reserve(FieldLinks.size());
    for (const std::size_t i : order) {
        names.push_back(FieldLinks[i].Name);
        shown.push_back(!FieldLinks[i].Hidden);
    }
    const std::vector<AnsiString> unique = MakeNamesUnique(names, shown);
    for (std::size_t k = 0; k < order.size(); ++k)
        FieldLinks[order[k]].Name = unique[k];
}

void TMRVAO::MakeShownNamesUnique() {
    const bool selectList = ResultFieldsSet && !VisibleColumns.empty();
    std::vector<Integer> columns = VisibleColumns;
    if (!selectList) {
        columns.clear();
        for (Integer i = 0; i < GetFieldLinkCount(); ++i)
            columns.push_back(i);
    }
    std::vector<AnsiString> names;
    for (Integer column : columns) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
        names.push_back(link.DisplayName.empty() ? link.Name : link.DisplayName);
    }
    const std::vector<AnsiString> unique = MakeNamesUnique(names, std::vector<bool>(names.size(), true));
    for (std::size_t i = 0; i < columns.size(); ++i)
        FieldLinks[static_cast<std::size_t>(columns[i])].DisplayName = unique[i];
}

Integer TMRVAO::PairColumnOf(Integer column) const {
    if (column < 0 || column >= GetFieldLinkCount())
        return -1;
    const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
    if (link.PairColumn >= 0)
        return link.PairColumn;
    if (link.IsExpression || !link.SourceAO || link.SourceAO == this)
        return -1;
    // An input's pair, as this operator links it.
    const Integer inner = link.SourceAO->PairColumnOf(link.SourceFieldNo);
    if (inner < 0)
        return -1;
    for (Integer i = 0; i < GetFieldLinkCount(); ++i) {
        const TMRVFieldLink &other = FieldLinks[static_cast<std::size_t>(i)];
        if (other.SourceAO == link.SourceAO && other.SourceFieldNo == inner && !other.IsExpression)
            return i;
    }
    return -1;
}

bool TMRVAO::AreJoinedColumns(Integer first, Integer second) const {
    const Integer pair = PairColumnOf(first);
    return pair >= 0 && pair == PairColumnOf(second);
}

bool TMRVAO::CarriesJoinedValue(Integer column, Integer other) const {
    return PairColumnOf(column) == column && PairColumnOf(other) == column;
}

// --- values -----------------------------------------------------------------------------------------

void TMRVAO::GetFieldValue(TMRVVariant &value, Integer fieldNo, bool passThrough, bool allowHidden) {
    const TMRVFieldLink &link = CheckedLink(fieldNo, 10307);
    value.Clear(bftUnknown);
    if (!link.SourceDataset && !link.SourceAO)
        throw EMRVException(10309, "Invalid field link: table name = %s, FieldNo = %d", TableName, fieldNo);
    if (link.Hidden && !allowHidden)
        throw EMRVException(
            10310,
            "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
            "FieldNo = %d",
            TableName, link.Name, link.DisplayName, fieldNo);
    if (link.IsExpression) {
        if (TMRVVariant *result = link.Expression->GetValue(true))
            value.Assign(*result, true);
        return;
    }
    if (link.SourceDataset) {
        if (IsTable)
            static_cast<TMRVAOTable *>(this)->ShowHeldRow();
        if (link.SourceDataset->Bof() && link.SourceDataset->Eof())
            return;
        link.SourceDataset->GetFieldValue(value, link.SourceFieldNo, true);
        CutTextAtTerminator(value);
        if (CastsToLinkKinds && !value.GetIsNull()) {
            const TMRVBaseFieldType kind = AdvancedFieldTypeToBaseFieldType(link.DataType);
            if (value.GetDataType() != kind)
                CastToColumnKind(value, kind);
        }
        return;
    }
    if (link.IsPairColumn && link.SourceAO == this) {
        // COALESCE(left member, right member): the member of the side that has the row.
        GetFieldValue(value, link.PairFirst, passThrough, true);
        if (value.GetIsNull())
            GetFieldValue(value, link.PairSecond, passThrough, true);
        // In the pair's kind, which may be wider than the member's (MakePairColumns).
        if (const TMRVBaseFieldType kind = AdvancedFieldTypeToBaseFieldType(link.DataType);
            !value.GetIsNull() && value.GetDataType() != kind)
            CastToColumnKind(value, kind);
        return;
    }
    if ((LeftNull && link.SourceAO == LeftAO.get()) || (RightNull && link.SourceAO == RightAO.get()))
        return;
    link.SourceAO->GetFieldValue(value, link.SourceFieldNo, passThrough, allowHidden);
}

bool TMRVAO::GetFieldDatsetAndFieldNo(TMRVTable *&dataset, Integer &fieldNo, TMRVAO **owner,
                                      std::vector<const TMRVAO *> *way) {
    TMRVAO *op = this;
    if (way)
        way->clear();
    for (;;) {
        const TMRVFieldLink &link = op->FieldLinks[static_cast<std::size_t>(fieldNo)];
        if (link.SourceDataset) {
            dataset = link.SourceDataset;
            fieldNo = link.SourceFieldNo;
            if (owner)
                *owner = op;
            return true;
        }
        if (link.IsExpression || !link.SourceAO || link.SourceAO == op) // computed, or a pair column
            return false;
        if ((op->LeftNull && link.SourceAO == op->LeftAO.get()) ||
            (op->RightNull && link.SourceAO == op->RightAO.get()))
            return false;
        if (way)
            way->push_back(op);
        fieldNo = link.SourceFieldNo;
        op = link.SourceAO;
    }
}

namespace {
// Whether an operator a field link passes through has an input shown as nulls now.
bool NullSideOnTheWay(const std::vector<const TMRVAO *> &way) {
    return std::any_of(way.begin(), way.end(),
                       [](const TMRVAO *op) { return op->LeftNull || op->RightNull; });
}
} // namespace

bool TMRVAO::CopiesEveryColumnStraight(const std::vector<Integer> &shown) const {
    if (shown.empty() || ColumnCopies.size() != shown.size())
        return false;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const TColumnCopy &column = ColumnCopies[k];
        if (!column.Direct || column.FieldNo != shown[k] || !column.Owner || NullSideOnTheWay(column.Way))
            return false;
    }
    return true;
}

std::vector<const TMRVAO *> TMRVAO::OperatorsOnCopyWays() const {
    std::vector<const TMRVAO *> operators;
    for (const TColumnCopy &column : ColumnCopies)
        for (const TMRVAO *op : column.Way)
            if (std::find(operators.begin(), operators.end(), op) == operators.end())
                operators.push_back(op);
    return operators;
}

bool TMRVAO::AnyShowsNulls(const std::vector<const TMRVAO *> &operators) {
    return NullSideOnTheWay(operators);
}

void TMRVAO::CopyFieldValue(Integer fieldNo, Integer destFieldNo, Byte *row) {
    // The links lead where they led at the column's first row while no operator on the way shows an
    // input as nulls: the field of the table operator's current row is copied without following them
    // again.
    if (static_cast<std::size_t>(destFieldNo) < ColumnCopies.size()) {
        const TColumnCopy &column = ColumnCopies[static_cast<std::size_t>(destFieldNo)];
        if (column.Direct && column.FieldNo == fieldNo && !NullSideOnTheWay(column.Way) &&
            column.Owner->CopyRowDirect(column.Copy, row))
            return;
    }
    const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    // A set operation's column of two kinds converts its values as GetFieldValue reads them, so that
    // each comes back exact (a field's copy would write a number into a text as it shows it).
    if (!link.Hidden && !link.IsExpression && !CastsToLinkKinds) {
        TMRVTable *dataset = nullptr;
        TMRVAO *owner = nullptr;
        Integer sourceNo = fieldNo;
        if (GetFieldDatsetAndFieldNo(dataset, sourceNo, &owner)) {
            // A table operator's row is copied from its record (a row a join holds in memory, or the
            // component's current one).
            if (owner->IsTable && owner->ResultTable.get() == dataset) {
                auto &table = static_cast<TMRVAOTable &>(*owner);
                if (CopyColumnDirect(fieldNo, table, sourceNo, destFieldNo, row) ||
                    table.CopyHeldField(*ResultTable, sourceNo, destFieldNo))
                    return;
            }
            if (dataset->Bof() && dataset->Eof())
                ResultTable->SetFieldValue(*WorkValue, destFieldNo, false); // an empty source reads null
            else
                ResultTable->CopyFieldValue(destFieldNo, true, sourceNo, dataset);
            return;
        }
    }
    GetFieldValue(*WorkValue, fieldNo, false, true);
    ResultTable->SetFieldValue(*WorkValue, destFieldNo, false);
    WorkValue->Clear(bftUnknown);
}

bool TMRVAO::CopyColumnDirect(Integer fieldNo, TMRVAOTable &owner, Integer sourceNo, Integer destFieldNo,
                              Byte *row) {
    if (destFieldNo < 0 || static_cast<std::size_t>(destFieldNo) >= ColumnCopies.size())
        return false;
    TColumnCopy &column = ColumnCopies[static_cast<std::size_t>(destFieldNo)];
    if (column.FieldNo != fieldNo || column.Owner != &owner || column.SourceNo != sourceNo) {
        column.FieldNo = fieldNo;
        column.Owner = &owner;
        column.SourceNo = sourceNo;
        TMRVTable *dataset = nullptr;
        Integer found = fieldNo;
        GetFieldDatsetAndFieldNo(dataset, found, nullptr, &column.Way); // the way just followed
        column.Direct = owner.PrepareRowCopy(*ResultTable, sourceNo, destFieldNo, column.Copy);
    }
    return column.Direct && owner.CopyRowDirect(column.Copy, row);
}

// --- select lists and look-up -------------------------------------------------------------------

bool TableAnswersTo(const AnsiString &qualifier, const AnsiString &tableName, const AnsiString &alias,
                    bool answersToTableName, bool outerQueryShowsTableName) {
    const bool byTableName = alias.empty() || (answersToTableName && !outerQueryShowsTableName);
    return SameText(qualifier, alias) || (byTableName && SameText(qualifier, tableName));
}

bool TMRVAO::FindsOwnTable(const AnsiString &tableName) const {
    return tableName.empty() ||
           TableAnswersTo(tableName, TableName, Alias, AnswersToTableName, OuterQueryShowsTableName);
}

void TMRVAO::MarkLink(Integer i, bool unhide, bool keepHiddenFlags, std::vector<Integer> *found,
                      Integer &count, bool clearHidden) {
    ++count;
    if (found)
        found->push_back(i);
    if (unhide && !keepHiddenFlags && clearHidden)
        FieldLinks[static_cast<std::size_t>(i)].Hidden = false;
}

Integer TMRVAO::ShownFieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool unhide,
                                 std::vector<Integer> *found, bool keepHiddenFlags, bool visibleOnly) {
    // Only its alias names it: the name of a table inside it means, from here, a table of the
    // statement around it or of an outer one (a correlated subquery's outer row).
    if (!tableName.empty() && !SameText(tableName, Alias))
        return 0;
    // A name that two shown columns bear means the first of them.
    const bool all = fieldName == "*";
    Integer count = 0;
    auto consider = [&](Integer column) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
        const AnsiString &shown = link.DisplayName.empty() ? link.Name : link.DisplayName;
        if ((all || (count == 0 && SameText(shown, fieldName))) && !(visibleOnly && link.Hidden) &&
            !(found && ContainsNumber(*found, column)))
            MarkLink(column, unhide, keepHiddenFlags, found, count);
    };
    if (ResultFieldsSet && !VisibleColumns.empty()) {
        for (Integer column : VisibleColumns)
            consider(column);
    } else {
        for (Integer i = 0; i < GetFieldLinkCount(); ++i)
            consider(i);
    }
    return count;
}

Integer TMRVAO::FieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool unhide,
                            std::vector<Integer> *found, bool keepHiddenFlags, bool visibleOnly) {
    if (DerivedTable && SeenFromOutside)
        return ShownFieldExists(fieldName, tableName, unhide, found, keepHiddenFlags, visibleOnly);
    if (IsTable && !FindsOwnTable(tableName))
        return 0;
    Integer count = 0;
    const Integer linkCount = GetFieldLinkCount();
    if (fieldName == "*" && ResultFieldsSet && !VisibleColumns.empty()) {
        // A derived table: "*" is its select list, and its inputs' fields are not seen through it.
        if (!FindsOwnTable(tableName))
            return 0;
        for (Integer column : VisibleColumns)
            MarkLink(column, unhide, keepHiddenFlags, found, count);
        return count;
    }
    if (fieldName == "*" && dynamic_cast<const TMRVAOUnion *>(this)) {
        // A set operation's columns are its own: its inputs' fields are not seen through it.
        if (!FindsOwnTable(tableName))
            return 0;
        for (Integer i = 0; i < linkCount; ++i)
            MarkLink(i, unhide, keepHiddenFlags, found, count);
        return count;
    }
    if (fieldName == "*") {
        // The input fields "*" found there, marked by number: a link asks in one step, so that "*"
        // over a chain of joins costs time in proportion to the links on the way.
        auto foundIn = [&](TMRVAO *input) {
            std::vector<Integer> numbers;
            TMRVOutsideView outside(input);
            input->FieldExists("*", tableName, unhide, &numbers, false, false);
            std::vector<bool> marks(static_cast<std::size_t>(input->GetFieldLinkCount()));
            for (Integer number : numbers)
                if (number >= 0 && static_cast<std::size_t>(number) < marks.size())
                    marks[static_cast<std::size_t>(number)] = true;
            return marks;
        };
        auto marked = [](const std::vector<bool> &marks, Integer number) {
            return number >= 0 && static_cast<std::size_t>(number) < marks.size() &&
                   marks[static_cast<std::size_t>(number)];
        };
        std::vector<bool> leftFound;
        if (LeftAO)
            leftFound = foundIn(LeftAO.get());
        for (Integer i = 0; i < linkCount; ++i) {
            const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
            if (IsTable)
                MarkLink(i, unhide, keepHiddenFlags, found, count);
            else if ((link.IsExpression && SameText(tableName, TableName)) ||
                     (LeftAO && link.SourceAO == LeftAO.get() && marked(leftFound, link.SourceFieldNo)))
                MarkLink(i, unhide, keepHiddenFlags, found, count, !IsGrouping);
        }
        if (RightAO) {
            const std::vector<bool> rightFound = foundIn(RightAO.get());
            for (Integer i = 0; i < linkCount; ++i) {
                const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
                if (link.SourceAO == RightAO.get() && marked(rightFound, link.SourceFieldNo))
                    MarkLink(i, unhide, keepHiddenFlags, found, count, !IsGrouping);
            }
        }
        return count;
    }
    std::vector<Integer> fromInputs;
    for (TMRVAO *input : {LeftAO.get(), RightAO.get()}) {
        if (!input)
            continue;
        std::vector<Integer> inputFound;
        TMRVOutsideView outside(input);
        input->FieldExists(fieldName, tableName, unhide, &inputFound, false, false);
        for (Integer number : inputFound)
            for (Integer i = 0; i < linkCount; ++i) {
                const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
                if (link.SourceAO == input && link.SourceFieldNo == number && !(visibleOnly && link.Hidden)) {
                    MarkLink(i, unhide, keepHiddenFlags, found, count);
                    fromInputs.push_back(i);
                }
            }
    }
    // An unqualified name of a join-field pair is found with the pair's column, whose value every row
    // holds (the members it reads were found with it).
    if (tableName.empty())
        for (std::size_t k = 0; k < fromInputs.size(); ++k) {
            const Integer pair = PairColumnOf(fromInputs[k]);
            if (pair < 0 || ContainsNumber(fromInputs, pair) || (found && ContainsNumber(*found, pair)) ||
                (visibleOnly && FieldLinks[static_cast<std::size_t>(pair)].Hidden))
                continue;
            MarkLink(pair, unhide, keepHiddenFlags, found, count);
            fromInputs.push_back(pair);
        }
    // Once the rows are stored the inputs no longer answer for their tables: the links do, by where
    // their values came from (a subquery planned for each outer row reads x.v of a stored join).
    if (Materialized && !IsTable && !tableName.empty())
        for (Integer i = 0; i < linkCount; ++i) {
            const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
            if (link.Origin && !link.Hidden && link.Origin->Finds(tableName) &&
                SameText(link.Origin->FieldName, fieldName) && !(found && ContainsNumber(*found, i)))
                MarkLink(i, unhide, keepHiddenFlags, found, count);
        }
    if (!FindsOwnTable(tableName))
        return count;
    auto usable = [&](Integer i, bool shownNameOnly) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
        return (SameText(link.DisplayName, fieldName) ||
                (!shownNameOnly && SameText(link.Name, fieldName))) &&
               !(visibleOnly && link.Hidden);
    };
    // A derived table's column is known by the name its select list shows, before a field of that
    // name that it does not show (SELECT P.k, Q.id FROM p P, q Q: id is Q.id).
    Integer chosen = -1;
    // A join that stored its rows answers an unqualified name of a pair with the pair's column.
    for (Integer i = 0; tableName.empty() && chosen < 0 && i < linkCount; ++i) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(i)];
        if (link.IsPairColumn && SameText(link.SourceName, fieldName) && !(visibleOnly && link.Hidden))
            chosen = i;
    }
    if (DerivedTable)
        for (Integer column : VisibleColumns)
            if (usable(column, true)) {
                chosen = column;
                break;
            }
    for (Integer i = 0; chosen < 0 && i < linkCount; ++i)
        if (usable(i, false))
            chosen = i;
    if (chosen >= 0) {
        if (!found || !ContainsNumber(*found, chosen)) {
            ++count;
            if (found)
                found->push_back(chosen);
        }
        if (unhide && !keepHiddenFlags)
            FieldLinks[static_cast<std::size_t>(chosen)].Hidden = false;
    }
    return count;
}

Integer TMRVAO::FieldExists(const AnsiString &fieldName, const AnsiString &tableName, bool visibleOnly,
                            std::vector<Integer> &columns) {
    return FieldExists(fieldName, tableName, !visibleOnly, &columns, true, visibleOnly);
}

void TMRVAO::SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) {
    CommonSetResultFields(items, distinct);
}

void TMRVAO::CommonSetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) {
    // The names the items show are given once every item has found its field: an item names a field
    // of the input, never another item's alias (SELECT a AS b, b AS c).
    std::vector<std::pair<Integer, AnsiString>> shownNames;
    // A computed item's link takes a name no link of the input bears, since the result table stores
    // every link under its name: the select list names a repeated field v_1 without knowing that the
    // input already calls a joined column v_1. The item still shows the name it was given.
    // Numbers go on from the last one a name took, as in MakeFieldNamesUnique.
    std::unordered_set<AnsiString> linkNames;
    std::unordered_map<AnsiString, Integer> lastNumbers;
    for (const TMRVFieldLink &link : FieldLinks)
        linkNames.insert(UpperCase(link.Name));
    auto freeLinkName = [&linkNames, &lastNumbers](const AnsiString &name) {
        AnsiString free = name;
        Integer &number = lastNumbers[UpperCase(name)];
        while (linkNames.count(UpperCase(free)) != 0)
            free = NumberedName(name, ++number);
        linkNames.insert(UpperCase(free));
        return free;
    };
    if (items.empty())
        FieldExists("*", "", true, &VisibleColumns, false, false);
    for (TMRVSelectListItem &item : items) {
        if (item.IsExpression) {
            if (!item.Expression || (item.Expression->IsAggregated() && !IsGrouping))
                continue; // an aggregate is bound by the grouping operator above
            TMRVFieldLink link;
            link.Expression = std::move(item.Expression);
            link.Expression->AssignAO(this, nullptr, nullptr);
            link.IsExpression = true;
            link.DisplayName = item.Pseudonym.empty() ? GetTemporaryName("Expr") : item.Pseudonym;
            link.Name = freeLinkName(link.DisplayName);
            link.DataType = link.Expression->GetDataType();
            link.Size = link.Expression->GetDataSize();
            link.Precision = link.Expression->GetPrecision();
            link.SourceAO = this;
            link.Aggregated = link.Expression->IsAggregated();
            HasExpressionFields = true;
            VisibleColumns.push_back(GetFieldLinkCount());
            if (!IsGrouping) {
                item.IsExpression = false;
                item.FieldName = link.Name;
            }
            FieldLinks.push_back(std::move(link));
            continue;
        }
        const AnsiString name = item.AllFields ? AnsiString("*") : item.FieldName;
        if (name.empty())
            continue;
        const std::size_t before = VisibleColumns.size();
        const Integer n = FieldExists(name, item.TableName, true, &VisibleColumns, false, false);
        if (n <= 0)
            throw EMRVException(10305, "Cannot find field %s", name);
        if (name == "*")
            continue;
        // A name that two inputs hold is ambiguous, unless both are one join-field pair: then it shows
        // the member that holds the pair's value on every row (the preserved side's in an outer join),
        // as the query's conditions read it.
        for (std::size_t k = before + 1; k < VisibleColumns.size(); ++k)
            if (!AreJoinedColumns(VisibleColumns[before], VisibleColumns[k]))
                throw EMRVException(10313, "Ambiguous field reference to '%s'", name);
        const Integer carrier = PairCarrier(std::vector<Integer>(
            VisibleColumns.begin() + static_cast<std::ptrdiff_t>(before), VisibleColumns.end()));
        if (carrier >= 0)
            VisibleColumns[before] = carrier;
        VisibleColumns.resize(before + 1);
        shownNames.emplace_back(VisibleColumns[before], item.Pseudonym.empty() ? name : item.Pseudonym);
    }
    for (const auto &[column, shown] : shownNames)
        FieldLinks[static_cast<std::size_t>(column)].DisplayName = shown;
    AnsiString distinctList;
    for (Integer column : VisibleColumns) {
        TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
        if (distinct)
            distinctList += (distinctList.empty() ? "" : ";") + link.Name;
        if (link.DisplayName.empty())
            link.DisplayName = link.Name;
    }
    if (distinct)
        ApplyDistinct(distinctList);
    ResultFieldsSet = true;
}

// --- filters, TOP, INTO -----------------------------------------------------------------------------

void TMRVAO::SetFilter(std::unique_ptr<TMRVExpression> condition) {
    if (!condition)
        return;
    // The columns a part placed here reads stay with the inputs' rows: an input that stores its rows
    // keeps only the columns shown above it (b.id of d JOIN b ON d.k <= b.k, a WHERE a.x < b.id
    // under COUNT(*)).
    if (!IsTable)
        condition->ForEachField([this](TMRVExprNodeField &field) {
            if (field.IsOuterReference || field.ResultSearch || field.FieldName == "*")
                return;
            std::vector<Integer> columns;
            FieldExists(field.FieldName, field.TableName, true, &columns, false, false);
        });
    if (!Filter)
        Filter = std::move(condition);
    else
        Filter->AddAndMoveNodesFromExpression(*condition);
}

void TMRVAO::SetTopRowCount(Int64 firstRow, Int64 rowCount) {
    if (DistinctFlag || HasResultIndex())
        return;
    TopRowCount = rowCount;
    TopFirstRow = firstRow < 0 ? 1 : firstRow;
}

void TMRVAO::SetResultTable(bool inMemory, bool immediate, const AnsiString &tableName,
                            const AnsiString &databaseName) {
    IntoInMemory = inMemory;
    IntoImmediate = immediate;
    IntoTableName = tableName;
    IntoDatabaseName = databaseName;
}

// --- execution --------------------------------------------------------------------------------------

void TMRVAO::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    CommonExecute(isRoot, outerAO, outerCursor);
}

void TMRVAO::CommonExecute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    IsRoot = isRoot;
    if (!IsTable && Filter)
        Filter->AssignAO(this, outerAO, outerCursor);
    // Before any walk of the inputs, which holds their database data's lock (a table operator ran
    // its own before binding its filter).
    if (Filter && !IsTable)
        Filter->RunSubqueriesAhead();
    if (LeftAO)
        LeftAO->Execute(false, outerAO, outerCursor);
    if (RightAO)
        RightAO->Execute(false, outerAO, outerCursor);
    // A result index that reaches an operator after its TOP (a join or set operation ordering its
    // input) orders the rows the TOP keeps; it never reorders the input, which would change them.
    if (LeftAO || RightAO)
        DoMaterialize();
    if (ResultIndexFields)
        InternalSetIndex(true);
}

// --- tables of the subtree ----------------------------------------------------------------------

// The left input, then the right one only when the left succeeded; true without inputs.
bool TMRVAO::ForBothInputs(bool (TMRVAO::*action)()) {
    bool ok = true;
    if (LeftAO)
        ok = (LeftAO.get()->*action)();
    if (ok && RightAO)
        ok = (RightAO.get()->*action)();
    return ok;
}

bool TMRVAO::LockTables() {
    if (IsTable) {
        if (!ResultTable->Active() || !ResultTable->Cursor())
            return false;
        TablesLocked = ResultTable->Cursor()->LockTable(ltS, 2, 20, true);
        return TablesLocked;
    }
    return ForBothInputs(&TMRVAO::LockTables);
}

bool TMRVAO::UnlockTables() {
    if (IsTable) {
        if (!TablesLocked)
            return true;
        if (!ResultTable->Active() || !ResultTable->Cursor())
            return false;
        bool released = ResultTable->Cursor()->UnlockTable(ltS, true);
        TablesLocked = !released;
        return released;
    }
    return ForBothInputs(&TMRVAO::UnlockTables);
}

bool TMRVAO::OpenTables() {
    if (IsTable) {
        try {
            ResultTable->Open();
            return true;
        } catch (const Exception &) {
            try {
                ResultTable->Close();
            } catch (const Exception &) {
            }
            return false;
        }
    }
    return ForBothInputs(&TMRVAO::OpenTables);
}

bool TMRVAO::CloseTables() {
    if (IsTable) {
        try {
            ResultTable->Close();
            return true;
        } catch (const Exception &) {
            return false;
        }
    }
    return ForBothInputs(&TMRVAO::CloseTables);
}
