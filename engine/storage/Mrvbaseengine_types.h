// Small types shared by the table engine core: record fetch requests and answers, the BLOB open
// mode, the engine's own session number, and the opaque index positions that the B-tree layer
// (Mrvbtree) defines and the core only passes around.
#pragma once

#include <memory>
#include <vector>

#include "Mrvtypes.h"
#include "Rtltypes.h"

// The session number of the engine's own structural work (creating, deleting and renaming tables,
// page-index roots); applied at once whatever the user's transaction.
constexpr Integer SystemSessionID = -2;

enum TMRVGetRecordMode : Byte { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum TMRVGetRecordResult : Byte { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };
enum TMRVBLOBOpenMode : Byte { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// One record fetch: the request (mode, index, current record, edge flags) and the answer (result,
// record ID, edge flags, and the record in RecordBuffer when that is not nil).
struct TMRVNavigationInfo {
    TMRVGetRecordMode GetRecordMode = grmCurrent;
    Integer IndexID = -1; // -1: the table's own order
    TMRVPageItemID RecordID;
    Byte *RecordBuffer = nullptr; // borrowed
    // When not nil, only these fields (table field numbers) and the null flags are put into
    // RecordBuffer, the rest of it is left as it was: a scan that tests a few fields. Engines that
    // cannot convert part of a record fill it whole.
    const std::vector<Integer> *ConvertedFields = nullptr; // borrowed
    bool IsBOF = false;
    bool IsEOF = false;
    TMRVGetRecordResult GetRecordResult = grrOK;
};

// Defined by the B-tree layer:
//   TMRVKeyPath: the position of a record in an index (up to 32 levels);
//   TMRVIndexPositionCache: the last position found for a cursor (a class deriving from
//     TMRVIndexPositionCacheOf<TMRVKeyPath>, Mrvtypesroutines.h);
//   TMRVBTreeSearchInfo: the state of one index scan of the search planner.
class TMRVKeyPath;
class TMRVIndexPositionCache;
class TMRVBTreeSearchInfo;

// A cursor owns its position cache; the index that first uses it creates it and supplies the
// deleter, so the core needs no complete type. Empty until an index fills it.
using TMRVIndexPositionCacheDeleter = void (*)(TMRVIndexPositionCache *);
using TMRVIndexPositionCacheHolder = std::unique_ptr<TMRVIndexPositionCache, TMRVIndexPositionCacheDeleter>;
inline TMRVIndexPositionCacheHolder MakeEmptyIndexPositionCacheHolder() {
    return TMRVIndexPositionCacheHolder(nullptr, nullptr);
}
