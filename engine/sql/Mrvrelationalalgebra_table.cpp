// The leaf operator over a FROM table (read in place, never materialised), the projection that adds
// computed columns, and the TOP operator.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmain_sessions.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvthreadspares.h"
#include "Mrvtypesroutines.h"

// --- table operator ---------------------------------------------------------------------------------

TMRVAOTable::TMRVAOTable(const AnsiString &tableName, const AnsiString &alias, TMRVDatabase *database,
                         std::unique_ptr<TMRVTable> table) {
    InternalCreate(nullptr, nullptr, tableName, alias);
    Database = database;
    ResultTable = std::move(table);
    DisableTempFiles = database ? database->DisableTempFiles : false;
    IsTable = true;
    try {
        ResultTable->Open();
    } catch (const Exception &e) {
        throw EMRVException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                            tableName, ResultTable->InMemory() ? 1 : 0, e.Message());
    }
    const TMRVFieldDefs &defs = ResultTable->Cursor()->TableFieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        const TMRVFieldDef *def = defs.GetFieldDef(i);
        TMRVFieldLink link;
        link.Name = def->Name;
        link.DataType = def->AdvancedFieldType;
        link.Size = static_cast<Integer>(def->FieldSize);
        link.BLOBCompressionAlgorithm =
            ConvertMRVCompressionAlgorithmToCompressionAlgorithm(def->BLOBCompressionAlgorithm);
        link.BLOBCompressionMode = def->BLOBCompressionMode;
        link.BLOBBlockSize = static_cast<Integer>(def->BLOBBlockSize);
        link.SourceDataset = ResultTable.get();
        link.SourceFieldNo = i;
        link.Hidden = true;
        FieldLinks.push_back(std::move(link));
    }
}

TMRVAOTable::~TMRVAOTable() {
    MRVThreadSpares::Give(OrderedRows);
    MRVThreadSpares::Give(OrderedRecords);
}

void TMRVAOTable::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    // The filter a kept tree's last run bound to the table's cursor, which stayed open: the same
    // expression, whose subqueries (none or some) are those it held then.
    TMRVCursor *cursor = ResultTable->Active() ? ResultTable->Cursor() : nullptr;
    const bool sameFilter = FilterStaysBound && Filter && cursor &&
                            cursor->SQLFilterExpression == Filter.get() && !outerAO && !outerCursor;
    FilterStaysBound = false;
    if (!sameFilter)
        FilterWithoutSubqueries = false;
    else if (!FilterWithoutSubqueries)
        FilterWithoutSubqueries = !Filter->HasVolatileNodes();
    // Before the filter is bound: binding it may already walk the table under its lock.
    if (Filter && !FilterWithoutSubqueries)
        Filter->RunSubqueriesAhead();
    Holding = false;
    HeldVisibleFields.clear();
    // Once taken, the order in memory stays with the operator for every run of the tree.
    if (!OrderInMemory)
        OrderInMemory = TakeOrderInMemory();
    if (OrderInMemory) {
        Materialized = false;
        OrderedRows.clear();
        OrderedFilled = false;
        OrderedPosition = 0;
    }
    if (HasResultIndex())
        InternalSetIndex(!DistinctFlag);
    if (DistinctFlag) {
        InternalSetDistinct();
        FreeResultIndexLists();
    }
    cursor = ResultTable->Active() ? ResultTable->Cursor() : nullptr;
    if (sameFilter && cursor && cursor->SQLFilterExpression == Filter.get())
        cursor->RestartSQLFilter();
    else
        ResultTable->SetSQLFilter(Filter.get(), outerAO, dynamic_cast<TMRVCursor *>(outerCursor));
    CommonExecute(isRoot, outerAO, outerCursor);
}

void TMRVAOTable::SetResultFields(std::vector<TMRVSelectListItem> &items, bool distinct) {
    if (items.empty()) {
        CommonSetResultFields(items, distinct);
        return;
    }
    const AnsiString upperTable = AnsiUpperCase(TableName), upperAlias = AnsiUpperCase(Alias);
    std::vector<AnsiString> fieldNames, aliases;
    for (const TMRVSelectListItem &item : items) {
        const AnsiString qualifier = AnsiUpperCase(item.TableName);
        if (!qualifier.empty() && qualifier != upperTable && qualifier != upperAlias)
            throw EMRVException(
                30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                upperTable, upperAlias, qualifier);
        if (item.AllFields || item.FieldName == "*")
            return; // the table is shown whole
        fieldNames.push_back(item.FieldName);
        aliases.push_back(item.Pseudonym);
    }
    CommonSetResultFields(items, distinct);
    ResultTable->ApplyProjection(fieldNames, aliases);
}

bool TMRVAOTable::TransferIndexToParentIfNeeded(std::unique_ptr<std::vector<AnsiString>> &fields,
                                                std::unique_ptr<std::vector<AnsiString>> &directions,
                                                std::unique_ptr<std::vector<AnsiString>> &cases) {
    if (!ResultTable)
        throw EMRVException(10513, "Nil pointer occured");
    if (!HasResultIndex() || !ResultTable->IndexName().empty() ||
        ResultTable->IndexExists(*ResultIndexFields, *ResultIndexDirections, *ResultIndexCases))
        return false;
    fields = std::move(ResultIndexFields);
    directions = std::move(ResultIndexDirections);
    cases = std::move(ResultIndexCases);
    return true;
}

// --- join input ordered in memory -------------------------------------------------------------------

bool TMRVAOTable::TakeOrderInMemory() {
    if (!JoinInput || DistinctFlag || !HasResultIndex() || !ResultTable->IndexName().empty())
        return false;
    // Unfiltered rows are stepped through an index of the table where it has one; without one, rows
    // that fit in memory are put in order there rather than indexed on the table.
    if (!Filter &&
        (ResultTable->IndexExists(*ResultIndexFields, *ResultIndexDirections, *ResultIndexCases) ||
         static_cast<std::size_t>(ResultTable->RecordCount()) * sizeof(TOrderedRow) > MaxPairedRecordBytes))
        return false;
    std::vector<Integer> links;
    for (const AnsiString &name : *ResultIndexFields) {
        Integer link = -1;
        if (!FindFieldInFieldLinks(name, link))
            return false;
        const TMRVFieldLink &found = FieldLinks[static_cast<std::size_t>(link)];
        if (found.IsExpression || found.SourceDataset != ResultTable.get() ||
            !IsIntegerColumn(found.DataType) || !HasIntegerWidth(*StoredColumnOf(*this, link).Def))
            return false;
        links.push_back(link);
    }
    OrderLinks = std::move(links);
    OrderDescending.clear();
    for (std::size_t i = 0; i < OrderLinks.size(); ++i)
        OrderDescending.push_back(i < ResultIndexDirections->size() && (*ResultIndexDirections)[i] == "DESC");
    FreeResultIndexLists();
    return true;
}

namespace {
// A row's sort value of one column, made so that plain comparisons give the order: the null rank
// (nulls first), the value (reversed bitwise for DESC), then the place in the table; and the row's
// number.
struct TOrderedSortValue {
    std::uint8_t NullRank;
    Int64 Value;
    Int64 Place;
    std::uint32_t Row;
    friend bool operator<(const TOrderedSortValue &a, const TOrderedSortValue &b) {
        if (a.NullRank != b.NullRank)
            return a.NullRank < b.NullRank;
        if (a.Value != b.Value)
            return a.Value < b.Value;
        return a.Place < b.Place;
    }
};
// The sort buffer the thread keeps between sorts holds at most this many bytes.
constexpr std::size_t KeptSortBytes = std::size_t{16} << 20;
} // namespace

void TMRVAOTable::ReadOrderedRows() {
    std::vector<TStoredColumn> columns;
    for (Integer link : OrderLinks)
        columns.push_back(StoredColumnOf(*this, link));
    if (OrderedRows.capacity() == 0)
        MRVThreadSpares::Take(OrderedRows);
    if (OrderedRecords.capacity() == 0)
        MRVThreadSpares::Take(OrderedRecords);
    ReleaseRow(); // its record copy goes with the records of the last fill
    OrderedRows.clear();
    OrderedRecords.clear();
    const auto recordSize = static_cast<std::size_t>(ResultTable->Cursor()->GetRecordBufferSize());
    const bool oneColumn = columns.size() == 1;
    ResultTable->ScanRecords([&](const Byte *record, const TMRVPageItemID &place) {
        TOrderedRow &row = OrderedRows.emplace_back();
        if (oneColumn) {
            row.Null = CheckNullFlag(columns[0].FieldNo, record);
            row.Value = row.Null ? 0 : StoredInteger(*columns[0].Def, record);
        } else {
            ReadSortKey(columns, record, row.Key);
        }
        row.Place = place;
        if (KeepRecords && OrderedRecords.size() + recordSize > MaxPairedRecordBytes) {
            KeepRecords = false; // too many to pair in memory: the join merges them instead
            std::vector<Byte>().swap(OrderedRecords);
        }
        if (KeepRecords) {
            row.Record = OrderedRecords.size();
            OrderedRecords.resize(row.Record + recordSize);
            std::memcpy(OrderedRecords.data() + row.Record, record, recordSize);
        }
        return true;
    });
    if (oneColumn) {
        // The rows carry an empty multi-column key each, costly to move while sorting: their compact
        // sort values are sorted instead, in a buffer the thread keeps for the next sort (fresh
        // pages for every run cost more than the sort), and the rows then put in that order in place.
        thread_local std::vector<TOrderedSortValue> values;
        values.clear();
        values.reserve(OrderedRows.size());
        const bool descending = OrderDescending[0];
        for (std::size_t i = 0; i < OrderedRows.size(); ++i) {
            const TOrderedRow &row = OrderedRows[i];
            const bool nullFirst = row.Null != descending; // DESC puts the nulls last
            values.push_back({static_cast<std::uint8_t>(nullFirst ? 0 : 1),
                              row.Null ? 0 : (descending ? ~row.Value : row.Value),
                              (static_cast<Int64>(row.Place.PageNo) << 16) | row.Place.ItemNo,
                              static_cast<std::uint32_t>(i)});
        }
        std::sort(values.begin(), values.end());
        // Place k takes the row values[k].Row: each cycle of the permutation is followed once.
        for (std::size_t start = 0; start < values.size(); ++start) {
            if (values[start].Row == start)
                continue;
            TOrderedRow held = std::move(OrderedRows[start]);
            for (std::size_t at = start;;) {
                const std::size_t from = values[at].Row;
                values[at].Row = static_cast<std::uint32_t>(at);
                if (from == start) {
                    OrderedRows[at] = std::move(held);
                    break;
                }
                OrderedRows[at] = std::move(OrderedRows[from]);
                at = from;
            }
        }
        if (values.capacity() * sizeof(TOrderedSortValue) > KeptSortBytes)
            std::vector<TOrderedSortValue>().swap(values);
    } else {
        std::sort(OrderedRows.begin(), OrderedRows.end(), [this](const TOrderedRow &a, const TOrderedRow &b) {
            if (const Integer r = CompareSortKeys(a.Key, b.Key, OrderDescending))
                return r < 0;
            return PlaceBefore(a.Place, b.Place);
        });
    }
    OrderedFilled = true;
}

void TMRVAOTable::ShowOrderedRow() {
    if (OrderedPosition >= OrderedRows.size())
        return;
    // A row whose record is kept is held: the component goes to it only when a field is read there.
    if (KeepRecords) {
        const TOrderedRow &row = OrderedRows[OrderedPosition];
        HoldRow(OrderedRecords.data() + row.Record, row.Place);
        return;
    }
    TBookmark bookmark(MRVBookmarkSize, 0);
    MRVWritePageItemID(bookmark.data(), OrderedRows[OrderedPosition].Place);
    ResultTable->GotoBookmark(bookmark);
}

void TMRVAOTable::InternalFirst() {
    if (!OrderedFilled)
        ReadOrderedRows();
    OrderedPosition = 0;
    if (OrderedRows.empty()) {
        ReleaseRow();
        ResultTable->First(); // the component shows the empty view as well
    } else
        ShowOrderedRow();
}

void TMRVAOTable::InternalNext() {
    if (OrderedPosition < OrderedRows.size())
        ++OrderedPosition;
    ShowOrderedRow();
}

bool TMRVAOTable::InternalGetEof() {
    return !OrderedFilled || OrderedPosition >= OrderedRows.size();
}

Integer TMRVAOTable::InternalGetRecordCount() {
    if (!OrderedFilled)
        ReadOrderedRows();
    return static_cast<Integer>(OrderedRows.size());
}

TBookmark TMRVAOTable::RowBookmark() {
    if (!OrderInMemory)
        return ResultTable->GetBookmark();
    TBookmark bookmark(sizeof(std::size_t));
    std::memcpy(bookmark.data(), &OrderedPosition, sizeof OrderedPosition);
    return bookmark;
}

void TMRVAOTable::GotoRowBookmark(const TBookmark &bookmark) {
    if (!OrderInMemory) {
        ResultTable->GotoBookmark(bookmark);
        return;
    }
    std::memcpy(&OrderedPosition, bookmark.data(), sizeof OrderedPosition);
    ShowOrderedRow();
}

// --- rows held for a join ---------------------------------------------------------------------------

void TMRVAOTable::HoldRow(const Byte *record, const TMRVPageItemID &place) {
    if (Holding && HeldShown && place.PageNo == HeldPlace.PageNo && place.ItemNo == HeldPlace.ItemNo) {
        HeldRecordData = record;
        return;
    }
    Holding = true;
    HeldShown = false;
    HeldRecordData = record;
    HeldPlace = place;
}

void TMRVAOTable::ShowHeldRow() {
    if (!Holding || HeldShown)
        return;
    TBookmark bookmark(MRVBookmarkSize, 0);
    MRVWritePageItemID(bookmark.data(), HeldPlace);
    ResultTable->GotoBookmark(bookmark);
    HeldShown = true;
}

Integer TMRVAOTable::HeldVisibleField(Integer tableFieldNo) {
    if (HeldVisibleFields.empty()) {
        TMRVCursor *cursor = ResultTable->Cursor();
        HeldVisibleFields.assign(static_cast<std::size_t>(cursor->TableFieldDefs.GetCount()), -1);
        for (Integer i = cursor->FieldDefs.GetCount() - 1; i >= 0; --i) {
            const Integer field = cursor->FieldDefs.GetFieldDef(i)->TableFieldNo;
            if (field >= 0 && field < static_cast<Integer>(HeldVisibleFields.size()) &&
                !IsBLOBFieldType(cursor->TableFieldDefs.GetFieldDef(field)->BaseFieldType))
                HeldVisibleFields[static_cast<std::size_t>(field)] = i;
        }
    }
    return tableFieldNo >= 0 && tableFieldNo < static_cast<Integer>(HeldVisibleFields.size())
               ? HeldVisibleFields[static_cast<std::size_t>(tableFieldNo)]
               : -1;
}

bool TMRVAOTable::CopyHeldField(TMRVTable &dest, Integer tableFieldNo, Integer destFieldNo) {
    if (!Holding)
        return false;
    const Integer visible = HeldVisibleField(tableFieldNo);
    if (visible < 0) {
        ShowHeldRow(); // a BLOB, or a field the projection hides, is read through the component
        return false;
    }
    dest.CopyFieldFromRecord(destFieldNo, *ResultTable, visible, HeldRecordData);
    return true;
}

bool TMRVAOTable::CopyRowDirect(const TMRVDirectFieldCopy &copy, Byte *destRecord) {
    const Byte *record = Holding                                    ? HeldRecordData
                         : ResultTable->Bof() && ResultTable->Eof() ? nullptr
                                                                    : ResultTable->ActiveRecordData();
    if (!record)
        return false;
    copy.Apply(record, destRecord);
    return true;
}

bool TMRVAOTable::PrepareRowCopy(TMRVTable &dest, Integer tableFieldNo, Integer destFieldNo,
                                 TMRVDirectFieldCopy &copy) {
    const Integer visible = HeldVisibleField(tableFieldNo);
    return visible >= 0 && dest.PrepareDirectCopy(destFieldNo, *ResultTable, visible, copy);
}

// --- projection -------------------------------------------------------------------------------------

TMRVAOPassThrough::TMRVAOPassThrough(std::unique_ptr<TMRVAO> input) {
    InternalCreate(std::move(input), nullptr, AnsiString(), AnsiString());
    Materialized = false;
    AddLinksFromInput();
}

TMRVAOSQLTopRowCount::TMRVAOSQLTopRowCount(std::unique_ptr<TMRVAO> input)
    : TMRVAOPassThrough(std::move(input)) {
    // The input's columns come under their shown names, which two columns of one name share
    // (SELECT O.id, I.id); the TOP's own result table needs unique ones.
    SetFieldNames();
}

void TMRVAOTableExpr::SetTopRowCount(Int64 firstRow, Int64 rowCount) {
    TMRVAO::SetTopRowCount(firstRow, rowCount);
    if (TopRowCount >= 0 && LeftAO)
        LeftAO->SetTopRowCount(firstRow, rowCount);
}

void TMRVAOTableExpr::ReplacePseudonymsInIndexFields() {
    for (AnsiString &name : *ResultIndexFields) {
        Integer own, input;
        if (!LeftAO->FindFieldInFieldLinks(name, input))
            continue;
        // The table's field is this operator's link that reads it, whichever name another link
        // shows (SELECT k AS c, id AS k ORDER BY c orders by the field k, shown as c).
        const auto reads = std::find_if(FieldLinks.begin(), FieldLinks.end(), [&](const TMRVFieldLink &link) {
            return link.SourceAO == LeftAO.get() && link.SourceFieldNo == input && !link.IsExpression;
        });
        if (reads != FieldLinks.end()) {
            name = reads->Name;
            continue;
        }
        if (FindFieldInFieldLinks(name, own))
            continue;
        const AnsiString &display = LeftAO->FieldLinks[static_cast<std::size_t>(input)].DisplayName;
        if (!display.empty())
            name = display;
    }
}

void TMRVAOTableExpr::AddHiddenIndexFields() {
    for (const AnsiString &name : *ResultIndexFields) {
        Integer own, input;
        if (!FindFieldInFieldLinks(name, own) && LeftAO->FindFieldInFieldLinks(name, input))
            AddFieldLink(input, false);
    }
}

void TMRVAOTableExpr::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    // IsTable marks a table operator (set by its constructor alone): no cast on every run.
    if (LeftAO && LeftAO->IsTable) {
        auto *table = static_cast<TMRVAOTable *>(LeftAO.get());
        std::unique_ptr<std::vector<AnsiString>> fields, directions, cases;
        if (table->TransferIndexToParentIfNeeded(fields, directions, cases)) {
            ResultIndexFields = std::move(fields);
            ResultIndexDirections = std::move(directions);
            ResultIndexCases = std::move(cases);
            ReplacePseudonymsInIndexFields();
            AddHiddenIndexFields();
        }
    }
    CommonExecute(isRoot, outerAO, outerCursor);
}

// --- TOP ------------------------------------------------------------------------------------------

void TMRVAOSQLTopRowCount::SetTopRowCount(Int64 firstRow, Int64 rowCount) {
    TMRVAO::SetTopRowCount(firstRow, rowCount);
    if (!LeftAO || rowCount < 0)
        return;
    // The input only needs to deliver the rows up to the last one kept; it skips nothing itself.
    const Int64 first = firstRow > 1 ? firstRow : 1;
    LeftAO->SetTopRowCount(1, rowCount + first - 1);
}
