// What the operator files share and nothing else needs: the result table of a materialised
// operator (a table component that can check the record being inserted) and small list helpers.
#pragma once

#include <algorithm>
#include <vector>

#include "Ansistrings.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvcolumnkind.h"
#include "Mrvmain_table.h"
#include "Mrvrelationalalgebra.h"

class TMRVResultTable : public TMRVTable {
public:
    // The table's constraints (the unique DISTINCT index) against the record being inserted; false
    // when one is broken. Never raises for a broken constraint.
    bool CheckActiveRecordConstraints() {
        TMRVCursor *cursor = Cursor();
        cursor->CurrentRecordBuffer = GetActiveRecordBuffer();
        return cursor->CheckConstraints(true);
    }
};

inline bool ContainsNumber(const std::vector<Integer> &list, Integer value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

inline bool ContainsText(const std::vector<AnsiString> &list, const AnsiString &value) {
    return std::any_of(list.begin(), list.end(), [&](const AnsiString &s) { return SameText(s, value); });
}

// --- integer sort columns read straight from records -------------------------------------------------

// Column kinds whose index order is the order of their values as 64-bit integers.
bool IsIntegerColumn(TMRVAdvancedFieldType type);

// The stored field behind a link of a table operator.
struct TStoredColumn {
    Integer FieldNo;
    const TMRVFieldDef *Def;
};
TStoredColumn StoredColumnOf(TMRVAO &table, Integer link);

// Whether an integer column has one of the widths StoredInteger reads.
bool HasIntegerWidth(const TMRVFieldDef &def);

// The value of an integer field of a record buffer that is not null.
Int64 StoredInteger(const TMRVFieldDef &def, const Byte *record);

// Writes value into an integer field of a record buffer (its null flag untouched); false when the
// field's width cannot hold it.
bool StoreInteger(const TMRVFieldDef &def, Int64 value, Byte *record);

// The sort values of the columns in a record; key's vectors are resized to the columns.
void ReadSortKey(const std::vector<TStoredColumn> &columns, const Byte *record, TIntegerSortKey &key);
// Below 0 when a comes first (nulls first, a descending column reversed), 0 when equal, above 0 after.
Integer CompareSortKeys(const TIntegerSortKey &a, const TIntegerSortKey &b,
                        const std::vector<bool> &descending);
// Entries of equal keys in an index follow their records' places, page first, whatever the direction.
inline bool PlaceBefore(const TMRVPageItemID &x, const TMRVPageItemID &y) {
    return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.ItemNo < y.ItemNo;
}

// --- the join's pairing in memory (Mrvrelationalalgebra_joinrows.cpp) --------------------------------

// One row of an input in key order: its key and the place and copy of its record.
// A join pairs its rows in memory only while the record copies of each input stay within this
// many bytes; a larger input is joined by the merge, which holds no copies.
constexpr std::size_t MaxPairedRecordBytes = std::size_t{64} << 20;

struct TKeyedRow {
    Int64 Key = 0;
    bool Null = false;
    TMRVPageItemID Place{};
    std::size_t Record = 0; // offset of the record copy
};

// The merge's order of keys: nulls first, then ascending.
inline bool KeyBefore(const TKeyedRow &a, const TKeyedRow &b) {
    if (a.Null || b.Null)
        return a.Null && !b.Null;
    return a.Key < b.Key;
}

// An input of the pairing: the table, its join column and its rows in order with their records.
struct TKeyedSide {
    // Takes the buffers a finished pairing of the thread left, and leaves its own when not too large.
    TKeyedSide();
    ~TKeyedSide();
    TKeyedSide(const TKeyedSide &) = delete;
    TKeyedSide &operator=(const TKeyedSide &) = delete;

    TMRVAOTable *Table = nullptr;
    TStoredColumn Column{};
    std::vector<TKeyedRow> Rows;
    std::vector<Byte> OwnRecords;
    const Byte *Records = nullptr;

    void Hold(const TKeyedRow &row) { Table->HoldRow(Records + row.Record, row.Place); }
};

// How a join reads one of its integer join columns from a held row's record: the table operator at
// the end of its links, the stored field, and each operator the links pass with the input they read
// there (an input shown as nulls there reads null). No owner: the column is read through the links.
struct TMRVAOJoin::TKeyReader {
    TMRVAOTable *Owner = nullptr;
    TStoredColumn Column{};
    std::vector<std::pair<const TMRVAO *, const TMRVAO *>> Way;
    // The value where the owner holds a row (false: it does not, read through the links).
    bool Read(bool inputEmpty, Int64 &value, bool &null) const;
};

struct TMRVAOJoin::TKeyedJoin {
    TKeyedSide Outer, Inner;
    bool OuterIsLeft = true;
    bool EmitsUnmatched = false;
    // The outer row, the first inner row whose key is not below it, its run of equal keys and the
    // next inner row of the run to pair.
    std::size_t OuterPos = 0, Scan = 0, RunBegin = 0, RunEnd = 0, Pos = 0;
    bool RunLoaded = false, Paired = false;
};
