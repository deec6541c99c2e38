// Two FROM tables joined on one pair of integer columns, paired in memory. Each input's rows are read
// once in the order the merge would see them (key ascending, nulls first, equal keys in their index's
// order) with a copy of each record: a table ordered in memory keeps them as it reads its rows; a
// table read through its index is read whole in its own order and put in the index's order, or, as
// the inner input of few outer keys, only where the outer input has keys: each key looked up in the
// index, or, in a restricted view, the range of keys the outer input holds. The pairs then come out
// in the merge's order (every outer row in turn, with every inner row of its key in order, or alone in
// an outer join), and their fields are copied from the record copies.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvthreadspares.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"
#include "Mrvuniquekeylookup.h"

namespace {

// An inner input read through its index reads only up to the highest key of the outer input when the
// outer keys are this many times fewer than its rows.
constexpr Int64 RangeReadRatio = 4;

// A key search of its own on a cursor: a key buffer and a record buffer, with the cursor's position,
// current buffer and key search put back as they were when it goes.
class TKeySearch {
public:
    explicit TKeySearch(TMRVCursor *cursor)
        : FPosition(cursor), FRecord(cursor), FBuffer(cursor->CurrentRecordBuffer),
          FKeyBuffer(cursor->KeyBuffer), FKeyFieldCount(cursor->KeyFieldCount),
          FKey(static_cast<std::size_t>(cursor->KeyBufferSize)) {
        cursor->InternalInitKeyBuffer(FKey.data());
        cursor->KeyBuffer = FKey.data();
        cursor->KeyFieldCount = 1;
        cursor->CurrentRecordBuffer = FRecord.Buffer;
    }
    ~TKeySearch() {
        TMRVCursor *cursor = FPosition.Cursor;
        cursor->CurrentRecordBuffer = FBuffer;
        cursor->KeyBuffer = FKeyBuffer;
        cursor->KeyFieldCount = FKeyFieldCount;
    }
    TKeySearch(const TKeySearch &) = delete;
    TKeySearch &operator=(const TKeySearch &) = delete;
    Byte *Key() { return FKey.data(); }
    const Byte *Record() const { return FRecord.Buffer; }

private:
    struct TSavedPosition {
        explicit TSavedPosition(TMRVCursor *cursor) : Cursor(cursor), Position(cursor->SavePosition()) {}
        ~TSavedPosition() {
            Cursor->RestorePosition(Position);
            Cursor->FreePosition(Position);
        }
        TMRVCursor *Cursor;
        Byte *Position;
    };
    struct TOwnRecord {
        explicit TOwnRecord(TMRVCursor *cursor) : Cursor(cursor), Buffer(cursor->AllocateRecordBuffer()) {}
        ~TOwnRecord() { Cursor->FreeRecordBuffer(Buffer); }
        TMRVCursor *Cursor;
        Byte *Buffer;
    };
    TSavedPosition FPosition;
    TOwnRecord FRecord;
    Byte *FBuffer, *FKeyBuffer;
    Integer FKeyFieldCount;
    std::vector<Byte> FKey;
};

// For each distinct key of the outer rows (in key order, nulls left out), the records of the table
// whose index begins with that key, found by a key search and read on along the index while the key
// stands: the rows a read of the whole index would give for these keys, in the same order.
// REQUIRES: the cursor's view is not restricted, its index begins with the column, ascending.
void LookUpOuterKeys(TMRVTable &table, const TKeyedSide &side, const TKeyedSide &outer, bool oneRowPerKey,
                     const std::function<bool(const Byte *, const TMRVPageItemID &)> &keep) {
    TMRVCursor *cursor = table.Cursor();
    TKeySearch search(cursor);
    SetNullFlag(false, side.Column.FieldNo, search.Key());
    // The key of a unique index of the one column is looked up straight in the index.
    // (LookUpOuterKeys requires the view unrestricted: the record alone is the answer.)
    std::unique_ptr<TMRVUniqueKeyLookUp> direct;
    if (oneRowPerKey && TMRVUniqueKeyLookUp::Fits(cursor, cursor->IndexID))
        direct = std::make_unique<TMRVUniqueKeyLookUp>(cursor, cursor->IndexID, search.Key(), true);
    const TKeyedRow *previous = nullptr;
    for (const TKeyedRow &row : outer.Rows) {
        if (row.Null || (previous && !KeyBefore(*previous, row)))
            continue;
        previous = &row;
        if (direct) {
            if (!StoreInteger(*side.Column.Def, row.Key, search.Key()) || !direct->Find())
                continue;
            if (CheckNullFlag(side.Column.FieldNo, direct->Record()) ||
                StoredInteger(*side.Column.Def, direct->Record()) != row.Key)
                continue;
            if (!keep(direct->Record(), direct->RecordID))
                return;
            continue;
        }
        // A key the column cannot hold is in none of its records.
        if (!StoreInteger(*side.Column.Def, row.Key, search.Key()) || !cursor->FindKey(scEqual))
            continue;
        for (TMRVGetRecordMode mode = grmCurrent;; mode = grmNext) {
            const TMRVGetRecordResult read = cursor->GetRecordBuffer(mode);
            if (read == grrBOF || read == grrEOF)
                break;
            if (read != grrOK)
                throw EMRVException(10026, "Cannot retrieve record");
            if (CheckNullFlag(side.Column.FieldNo, search.Record()) ||
                StoredInteger(*side.Column.Def, search.Record()) != row.Key)
                break;
            if (!keep(search.Record(), cursor->CurrentRecordID))
                return;
            if (oneRowPerKey)
                break;
        }
    }
}

// Whether the distinct outer keys fill less than half of the integers from the lowest (first) to the
// highest: a key search for each then reads less than the index read from its start up to the highest
// key, which for keys that close together costs less than a search per key.
bool SparseKeys(const TKeyedRow &first, const std::vector<TKeyedRow> &rows) {
    Int64 distinct = 0;
    const TKeyedRow *previous = nullptr;
    for (const TKeyedRow &row : rows)
        if (!row.Null && (!previous || KeyBefore(*previous, row))) {
            ++distinct;
            previous = &row;
        }
    const long double span =
        static_cast<long double>(rows.back().Key) - static_cast<long double>(first.Key) + 1;
    return static_cast<long double>(distinct) * 2 < span;
}

// Reads a table through the index its component has on the join column. False when the component's
// index does not begin with the column, ascending.
bool ReadIndexedSide(TKeyedSide &side, const TKeyedSide *bounds) {
    TMRVTable &table = *side.Table->ResultTable;
    TMRVCursor *cursor = table.Cursor();
    const AnsiString index = table.IndexName();
    if (index.empty() || table.IndexFieldCount() < 1 || table.IndexFieldNumbers().empty() ||
        table.IndexFieldNumbers()[0] != side.Column.FieldNo + 1)
        return false;
    const TMRVIndexDef *def = cursor->GetIndexDefs().GetIndexDefByName(cursor->IndexName);
    if (!def || def->GetColumnCount() < 1 || def->GetIndexColumn(0)->Descending)
        return false;
    const auto recordSize = static_cast<std::size_t>(cursor->GetRecordBufferSize());
    bool tooMany = false;
    auto keep = [&side, recordSize, &tooMany](const Byte *record, const TMRVPageItemID &place) {
        if (side.OwnRecords.size() + recordSize > MaxPairedRecordBytes) {
            tooMany = true;
            return false;
        }
        TKeyedRow &row = side.Rows.emplace_back();
        row.Null = CheckNullFlag(side.Column.FieldNo, record);
        row.Key = row.Null ? 0 : StoredInteger(*side.Column.Def, record);
        row.Place = place;
        row.Record = side.OwnRecords.size();
        side.OwnRecords.resize(row.Record + recordSize);
        std::memcpy(side.OwnRecords.data() + row.Record, record, recordSize);
        return true;
    };
    if (bounds) {
        const auto first = std::find_if(bounds->Rows.begin(), bounds->Rows.end(),
                                        [](const TKeyedRow &row) { return !row.Null; });
        if (first == bounds->Rows.end())
            return true; // no outer key pairs with anything
        const auto keys = static_cast<Int64>(bounds->Rows.end() - first);
        if (keys * RangeReadRatio < static_cast<Int64>(table.RecordCount()) && !cursor->IsViewRestricted() &&
            SparseKeys(*first, bounds->Rows)) {
            LookUpOuterKeys(table, side, *bounds, (def->Unique || def->Primary) && def->GetColumnCount() == 1,
                            keep);
            return !tooMany;
        }
        if (keys * RangeReadRatio < static_cast<Int64>(table.RecordCount())) {
            // The index from its start up to the highest outer key; rows below the lowest are skipped.
            const Int64 low = first->Key, high = bounds->Rows.back().Key;
            table.ScanRecords([&](const Byte *record, const TMRVPageItemID &place) {
                if (CheckNullFlag(side.Column.FieldNo, record))
                    return true;
                const Int64 key = StoredInteger(*side.Column.Def, record);
                return key < low || (key <= high && keep(record, place));
            });
            return !tooMany;
        }
    }
    if (table.IndexFieldCount() != 1) {
        table.ScanRecords(keep); // equal keys in the order of the index's further columns
        return !tooMany;
    }
    // The whole table in its own order, put in the order of an index on the column alone, whose
    // entries of equal keys follow their records' places.
    const auto expected = static_cast<std::size_t>(std::max<Integer>(table.RecordCount(), 0));
    if (expected * recordSize > MaxPairedRecordBytes)
        return false;
    side.Rows.reserve(expected);
    side.OwnRecords.reserve(expected * recordSize);
    table.SetIndexName(AnsiString());
    try {
        table.ScanRecords(keep);
    } catch (...) {
        table.SetIndexName(index);
        throw;
    }
    table.SetIndexName(index);
    if (tooMany)
        return false;
    std::sort(side.Rows.begin(), side.Rows.end(), [](const TKeyedRow &a, const TKeyedRow &b) {
        if (KeyBefore(a, b) || KeyBefore(b, a))
            return KeyBefore(a, b);
        return PlaceBefore(a.Place, b.Place);
    });
    return true;
}

} // namespace

TKeyedSide::TKeyedSide() {
    MRVThreadSpares::Take(Rows);
    MRVThreadSpares::Take(OwnRecords);
}

TKeyedSide::~TKeyedSide() {
    MRVThreadSpares::Give(Rows);
    MRVThreadSpares::Give(OwnRecords);
}

TMRVAOJoin::~TMRVAOJoin() = default;

bool TMRVAOJoin::KeyedCandidate() {
    if ((JoinType != ajtInner && JoinType != ajtLeftOuter && JoinType != ajtRightOuter) || OnCondition ||
        LeftJoinFields.size() != 1 || RightJoinFields.size() != 1)
        return false;
    for (Integer joinLink : {LeftJoinFields[0], RightJoinFields[0]}) {
        const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(joinLink)];
        auto *table = dynamic_cast<TMRVAOTable *>(link.SourceAO);
        if (!table || (table != LeftAO.get() && table != RightAO.get()) || table->DistinctFlag ||
            !table->ResultTable->Active() || !table->ResultTable->Cursor())
            return false;
        const TMRVFieldLink &column = table->FieldLinks[static_cast<std::size_t>(link.SourceFieldNo)];
        if (column.IsExpression || column.SourceDataset != table->ResultTable.get() ||
            !IsIntegerColumn(column.DataType) ||
            !HasIntegerWidth(*StoredColumnOf(*table, link.SourceFieldNo).Def))
            return false;
    }
    return true;
}

bool TMRVAOJoin::KeyedFirst() {
    if (!KeyedBuilt) {
        // The buffers of an earlier run are reused.
        std::unique_ptr<TKeyedJoin> keyed = Keyed ? std::move(Keyed) : std::make_unique<TKeyedJoin>();
        for (TKeyedSide *side : {&keyed->Outer, &keyed->Inner}) {
            side->Rows.clear();
            side->OwnRecords.clear();
            side->Table = nullptr;
        }
        const bool rightDriven = JoinType == ajtRightOuter;
        TMRVAO *outer = rightDriven ? RightAO.get() : LeftAO.get();
        keyed->OuterIsLeft = !rightDriven;
        keyed->EmitsUnmatched = JoinType != ajtInner;
        for (Integer joinLink : {LeftJoinFields[0], RightJoinFields[0]}) {
            const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(joinLink)];
            TKeyedSide &side = link.SourceAO == outer ? keyed->Outer : keyed->Inner;
            side.Table = static_cast<TMRVAOTable *>(link.SourceAO);
            side.Column = StoredColumnOf(*side.Table, link.SourceFieldNo);
        }
        if (!keyed->Outer.Table || !keyed->Inner.Table)
            return false;
        // The tables ordered in memory first: their keys bound what is read through an index.
        for (TKeyedSide *side : {&keyed->Outer, &keyed->Inner}) {
            TMRVAOTable &table = *side->Table;
            if (!table.OrderInMemory)
                continue;
            if (!table.KeepRecords || table.OrderLinks.size() != 1 || table.OrderDescending[0] ||
                StoredColumnOf(table, table.OrderLinks[0]).FieldNo != side->Column.FieldNo)
                return false;
            table.GetRecordCount(); // reads the rows when they are not read yet
            side->Records = table.OrderedRecords.data();
            side->Rows.reserve(table.OrderedRows.size());
            for (const TMRVAOTable::TOrderedRow &row : table.OrderedRows)
                side->Rows.push_back({row.Value, row.Null, row.Place, row.Record});
        }
        for (TKeyedSide *side : {&keyed->Outer, &keyed->Inner}) {
            if (side->Table->OrderInMemory)
                continue;
            const bool bounded = side == &keyed->Inner && keyed->Outer.Table->OrderInMemory;
            if (!ReadIndexedSide(*side, bounded ? &keyed->Outer : nullptr))
                return false;
            side->Records = side->OwnRecords.data();
        }
        for (const TKeyedSide *side : {&keyed->Outer, &keyed->Inner})
            if (!std::is_sorted(side->Rows.begin(), side->Rows.end(), KeyBefore))
                return false;
        Keyed = std::move(keyed);
        KeyedBuilt = true;
    }
    Keyed->OuterPos = Keyed->Scan = Keyed->RunBegin = Keyed->RunEnd = Keyed->Pos = 0;
    Keyed->RunLoaded = Keyed->Paired = false;
    AtEnd = false;
    return true;
}

void TMRVAOJoin::KeyedNext() {
    TKeyedJoin &keyed = *Keyed;
    const std::vector<TKeyedRow> &outer = keyed.Outer.Rows;
    const std::vector<TKeyedRow> &inner = keyed.Inner.Rows;
    LeftNull = RightNull = false;
    while (keyed.OuterPos < outer.size()) {
        const TKeyedRow &row = outer[keyed.OuterPos];
        if (!keyed.RunLoaded) {
            // Outer keys never go down, so the scan of the inner rows only moves forward.
            if (!row.Null)
                while (keyed.Scan < inner.size() && KeyBefore(inner[keyed.Scan], row))
                    ++keyed.Scan;
            keyed.RunBegin = keyed.RunEnd = keyed.Scan;
            if (!row.Null)
                while (keyed.RunEnd < inner.size() && !KeyBefore(row, inner[keyed.RunEnd]))
                    ++keyed.RunEnd;
            keyed.Pos = keyed.RunBegin;
            keyed.RunLoaded = true;
            keyed.Paired = false;
        }
        if (keyed.Pos < keyed.RunEnd) {
            keyed.Outer.Hold(row);
            keyed.Inner.Hold(inner[keyed.Pos++]);
            keyed.Paired = true;
            return;
        }
        const bool alone = !keyed.Paired && keyed.EmitsUnmatched;
        ++keyed.OuterPos;
        keyed.RunLoaded = false;
        if (alone) {
            keyed.Outer.Hold(row);
            (keyed.OuterIsLeft ? RightNull : LeftNull) = true;
            return;
        }
    }
    AtEnd = true;
    keyed.Outer.Table->ReleaseRow();
    keyed.Inner.Table->ReleaseRow();
}

// --- join columns read from held rows ------------------------------------------------------------------

void TMRVAOJoin::MakeKeyReaders() {
    KeyReadersMade = true;
    KeyReaders.assign(2 * LeftJoinFields.size(), TKeyReader());
    bool any = false;
    for (std::size_t k = 0; k < LeftJoinFields.size(); ++k) {
        TKeyReader *pair[2] = {&KeyReaders[2 * k], &KeyReaders[2 * k + 1]};
        TMRVAdvancedFieldType kinds[2] = {aftUnknown, aftUnknown};
        const Integer links[2] = {LeftJoinFields[k], RightJoinFields[k]};
        for (int side = 0; side < 2; ++side) {
            TKeyReader &reader = *pair[side];
            const TMRVAO *op = this;
            Integer no = links[side];
            for (;;) {
                const TMRVFieldLink &link = op->FieldLinks[static_cast<std::size_t>(no)];
                if (link.SourceDataset) {
                    if (!op->IsTable || link.SourceDataset != op->ResultTable.get() || link.IsExpression)
                        break;
                    auto *table = const_cast<TMRVAOTable *>(static_cast<const TMRVAOTable *>(op));
                    if (!table->ResultTable->Active() || !table->ResultTable->Cursor() ||
                        !IsIntegerColumn(link.DataType))
                        break;
                    reader.Column = StoredColumnOf(*table, no);
                    if (!HasIntegerWidth(*reader.Column.Def))
                        break;
                    reader.Owner = table;
                    kinds[side] = link.DataType;
                    break;
                }
                if (link.IsExpression || !link.SourceAO)
                    break;
                reader.Way.emplace_back(op, link.SourceAO);
                no = link.SourceFieldNo;
                op = link.SourceAO;
            }
        }
        if (!pair[0]->Owner || !pair[1]->Owner || kinds[0] != kinds[1]) {
            *pair[0] = TKeyReader();
            *pair[1] = TKeyReader();
        } else {
            any = true;
        }
    }
    if (!any)
        KeyReaders.clear();
}

bool TMRVAOJoin::TKeyReader::Read(bool inputEmpty, Int64 &value, bool &null) const {
    if (!Owner || !Owner->Holding || !Owner->HeldRecordData)
        return false;
    null = inputEmpty ||
           std::any_of(Way.begin(), Way.end(),
                       [](const std::pair<const TMRVAO *, const TMRVAO *> &step) {
                           return (step.first->LeftNull && step.second == step.first->LeftAO.get()) ||
                                  (step.first->RightNull && step.second == step.first->RightAO.get());
                       }) ||
           CheckNullFlag(Column.FieldNo, Owner->HeldRecordData);
    value = null ? 0 : StoredInteger(*Column.Def, Owner->HeldRecordData);
    return true;
}
