// The TOP operator's shortcut for TOP n ORDER BY over one table: the n + m - 1 best rows kept in one
// pass instead of an index built over every row of the table.

#include <algorithm>

#include "Mrvmain.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"

// Column kinds whose index order is the order of their values as 64-bit integers.
bool IsIntegerColumn(TMRVAdvancedFieldType type) {
    switch (type) {
    case aftShortint:
    case aftSmallint:
    case aftInteger:
    case aftLargeint:
    case aftByte:
    case aftWord:
    case aftTolvanor:
    case aftAutoInc:
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncInteger:
    case aftAutoIncLargeint:
    case aftAutoIncByte:
    case aftAutoIncWord:
    case aftAutoIncTolvanor:
        return true;
    default:
        return false;
    }
}

namespace {
// Unsigned column kinds: their values are read without sign extension.
bool IsUnsignedColumn(TMRVAdvancedFieldType type) {
    switch (type) {
    case aftByte:
    case aftWord:
    case aftTolvanor:
    case aftAutoIncByte:
    case aftAutoIncWord:
    case aftAutoIncTolvanor:
        return true;
    default:
        return false;
    }
}

} // namespace

TStoredColumn StoredColumnOf(TMRVAO &table, Integer link) {
    const Integer fieldNo = table.FieldLinks[static_cast<std::size_t>(link)].SourceFieldNo;
    return {fieldNo, table.ResultTable->Cursor()->TableFieldDefs.GetFieldDef(fieldNo)};
}

bool HasIntegerWidth(const TMRVFieldDef &def) {
    return def.MemorySize == 1 || def.MemorySize == 2 || def.MemorySize == 4 || def.MemorySize == 8;
}

// The value of an integer field of a record buffer that is not null.
Int64 StoredInteger(const TMRVFieldDef &def, const Byte *record) {
    const Byte *field = record + def.MemoryOffset;
    const bool unsignedColumn = IsUnsignedColumn(def.AdvancedFieldType);
    switch (def.MemorySize) {
    case 1:
        return unsignedColumn ? Int64{MRVLoad<Byte>(field)} : Int64{MRVLoad<Shortint>(field)};
    case 2:
        return unsignedColumn ? Int64{MRVLoad<Word>(field)} : Int64{MRVLoad<Smallint>(field)};
    case 4:
        return unsignedColumn ? Int64{MRVLoad<Cardinal>(field)} : Int64{MRVLoad<Integer>(field)};
    default:
        return MRVLoad<Int64>(field);
    }
}

bool StoreInteger(const TMRVFieldDef &def, Int64 value, Byte *record) {
    Byte *field = record + def.MemoryOffset;
    switch (def.MemorySize) {
    case 1:
        MRVStore<Byte>(field, static_cast<Byte>(value));
        break;
    case 2:
        MRVStore<Word>(field, static_cast<Word>(value));
        break;
    case 4:
        MRVStore<Cardinal>(field, static_cast<Cardinal>(value));
        break;
    default:
        MRVStore<Int64>(field, value);
    }
    return StoredInteger(def, record) == value;
}

void ReadSortKey(const std::vector<TStoredColumn> &columns, const Byte *record, TIntegerSortKey &key) {
    key.Values.resize(columns.size());
    key.Nulls.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        key.Nulls[i] = CheckNullFlag(columns[i].FieldNo, record);
        key.Values[i] = key.Nulls[i] ? 0 : StoredInteger(*columns[i].Def, record);
    }
}

namespace {
// One sort value against another: nulls first, a descending column reversed.
Integer CompareSortValues(bool aNull, Int64 a, bool bNull, Int64 b, bool descending) {
    Integer r = 0;
    if (aNull || bNull)
        r = aNull == bNull ? 0 : (aNull ? -1 : 1);
    else if (a != b)
        r = a < b ? -1 : 1;
    return descending ? -r : r;
}
} // namespace

Integer CompareSortKeys(const TIntegerSortKey &a, const TIntegerSortKey &b,
                        const std::vector<bool> &descending) {
    for (std::size_t i = 0; i < a.Values.size(); ++i)
        if (const Integer r =
                CompareSortValues(a.Nulls[i], a.Values[i], b.Nulls[i], b.Values[i], descending[i]))
            return r;
    return 0;
}

void TMRVAOSQLTopRowCount::Execute(bool isRoot, TMRVExprAO *outerAO, TMRVExprCursor *outerCursor) {
    // Once taken, the table's order stays with this operator for every run of the tree.
    if (!Shortcut)
        Shortcut = TakeOrderFromTable();
    if (TopRowCount > 0) {
        const Int64 first = TopFirstRow > 1 ? TopFirstRow : 1;
        KeptCount = static_cast<std::size_t>(TopRowCount + first - 1);
    }
    Kept.clear();
    KeptFilled = false;
    CommonExecute(isRoot, outerAO, outerCursor);
}

// The shortcut applies to TOP n (n above 0) straight over a table operator without DISTINCT whose
// ORDER BY names integer columns only and would need a new index. The table then gives up its order.
bool TMRVAOSQLTopRowCount::TakeOrderFromTable() {
    auto *table = dynamic_cast<TMRVAOTable *>(LeftAO.get());
    if (!table || TopRowCount <= 0 || Filter || table->DistinctFlag || !table->ResultIndexFields ||
        table->ResultIndexFields->empty())
        return false;
    std::vector<Integer> links;
    for (const AnsiString &name : *table->ResultIndexFields) {
        Integer link = -1;
        if (!table->FindFieldInFieldLinks(name, link) ||
            table->FieldLinks[static_cast<std::size_t>(link)].IsExpression ||
            !table->FieldLinks[static_cast<std::size_t>(link)].SourceDataset ||
            !IsIntegerColumn(table->FieldLinks[static_cast<std::size_t>(link)].DataType) ||
            !HasIntegerWidth(*StoredColumnOf(*table, link).Def))
            return false;
        links.push_back(link);
    }
    std::unique_ptr<std::vector<AnsiString>> fields, directions, cases;
    if (!table->TransferIndexToParentIfNeeded(fields, directions, cases))
        return false;
    SortLinks = std::move(links);
    SortDescending.clear();
    for (std::size_t i = 0; i < SortLinks.size(); ++i)
        SortDescending.push_back(i < directions->size() && (*directions)[i] == "DESC");
    return true;
}

bool TMRVAOSQLTopRowCount::Precedes(const TKeptRow &a, const TKeptRow &b) const {
    if (const Integer r = CompareSortKeys(a.Key, b.Key, SortDescending))
        return r < 0;
    return PlaceBefore(MRVReadPageItemID(a.Bookmark.data()), MRVReadPageItemID(b.Bookmark.data()));
}

// A heap whose top is the worst row kept; a row read replaces it when it comes before it. The rows
// are read through the table's cursor and their sort values straight from the record.
void TMRVAOSQLTopRowCount::KeepBestRows() {
    const std::size_t wanted = KeptCount;
    auto worse = [this](const TKeptRow &a, const TKeptRow &b) { return Precedes(a, b); };
    TMRVTable &table = *LeftAO->ResultTable;
    std::vector<TStoredColumn> columns;
    for (Integer link : SortLinks)
        columns.push_back(StoredColumnOf(*LeftAO, link));
    TKeptRow row;
    auto keepPlace = [&row](const TMRVPageItemID &id) {
        row.Bookmark.assign(MRVBookmarkSize, 0);
        MRVWritePageItemID(row.Bookmark.data(), id);
    };
    table.ScanRecords([&](const Byte *record, const TMRVPageItemID &id) {
        // Most rows lose on their first sort value alone, read before the whole key is made.
        if (Kept.size() == wanted && wanted > 0) {
            const TIntegerSortKey &worst = Kept.front().Key;
            const bool isNull = CheckNullFlag(columns[0].FieldNo, record);
            if (CompareSortValues(isNull, isNull ? 0 : StoredInteger(*columns[0].Def, record), worst.Nulls[0],
                                  worst.Values[0], SortDescending[0]) > 0)
                return true;
        }
        ReadSortKey(columns, record, row.Key);
        if (Kept.size() < wanted) {
            keepPlace(id);
            Kept.push_back(row);
            std::push_heap(Kept.begin(), Kept.end(), worse);
            return true;
        }
        // Most rows lose on their keys alone; only a row that may be kept needs its place.
        const Integer against = CompareSortKeys(row.Key, Kept.front().Key, SortDescending);
        if (against > 0)
            return true;
        keepPlace(id);
        if (against < 0 || Precedes(row, Kept.front())) {
            std::pop_heap(Kept.begin(), Kept.end(), worse);
            Kept.back() = row;
            std::push_heap(Kept.begin(), Kept.end(), worse);
        }
        return true;
    });
    std::sort_heap(Kept.begin(), Kept.end(), worse);
    KeptFilled = true;
}

void TMRVAOSQLTopRowCount::InternalFirst() {
    if (!Shortcut) {
        TMRVAOPassThrough::InternalFirst();
        return;
    }
    if (!KeptFilled)
        KeepBestRows();
    KeptPosition = 0;
    if (!Kept.empty())
        LeftAO->ResultTable->GotoBookmark(Kept.front().Bookmark);
}

void TMRVAOSQLTopRowCount::InternalNext() {
    if (!Shortcut) {
        TMRVAOPassThrough::InternalNext();
        return;
    }
    if (++KeptPosition < Kept.size())
        LeftAO->ResultTable->GotoBookmark(Kept[KeptPosition].Bookmark);
}

bool TMRVAOSQLTopRowCount::InternalGetEof() {
    if (!Shortcut)
        return TMRVAOPassThrough::InternalGetEof();
    return !KeptFilled || KeptPosition >= Kept.size();
}

Integer TMRVAOSQLTopRowCount::InternalGetRecordCount() {
    if (!Shortcut)
        return TMRVAOPassThrough::InternalGetRecordCount();
    if (!KeptFilled)
        KeepBestRows();
    return static_cast<Integer>(Kept.size());
}
