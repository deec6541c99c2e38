// A key search straight in a unique index of one column, without the planner: the one record whose
// key a key buffer holds, read into a record buffer of its own. Used where that record alone is the
// answer: a join's look-up of each outer key (Mrvrelationalalgebra_joinrows.cpp) and a kept point
// query's refill (Mrvkeptkeylookup.h). Not on a multi-user file, where a cursor's search first reads the
// counters another process may have moved, nor on a table with a BLOB field (whose caches a read
// through the cursor would set up).
#pragma once

#include <cstdint>
#include <vector>

#include "Mrvbaseengine_cursor.h"
#include "Mrvscanconditions.h"

class TMRVIndex;

class TMRVUniqueKeyLookUp {
public:
    // key: a key buffer of the cursor's layout (KeyBufferSize), borrowed; its first field is searched.
    // ascending: the keys come in ascending order (see Find); otherwise each is searched from the root.
    TMRVUniqueKeyLookUp(TMRVCursor *cursor, Integer indexID, Byte *key, bool ascending);
    // Whether the cursor's table may be searched so in the index.
    static bool Fits(TMRVCursor *cursor, Integer indexID);
    // Whether the key is found; the record is then in Record(). Keys in ascending order are looked
    // for first on the index leaf where the last one was found, while nothing changed the table or its
    // indexes since (the table's state and the index definitions' stamp stand).
    bool Find();
    const Byte *Record() const { return FRecord.data(); }
    TMRVPageItemID RecordID;

private:
    TMRVCursor *FCursor;
    TMRVTableData *FTable;
    Integer FIndexID;
    bool FAscending;
    TMRVScanSearchCondition FCondition;
    std::vector<Byte> FRecord;
    // The leaf the last key was found on, and what it is trusted under.
    Integer FHintLeaf = -1;
    const TMRVIndex *FHintIndex = nullptr;
    Integer FHintTableState = 0;
    std::uint64_t FHintDefsStamp = 0;
};
