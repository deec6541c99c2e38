// A walk through a cursor's restricted view kept between steps: what it depends on, and the
// matches found ahead of the cursor handed out one step at a time.
#include <algorithm>

#include "Mrvplanner.h"

bool TMRVScanWalk::Start(const TMRVCursor *cursor, TMRVTableData *tableData, bool forward) {
    if (tableData->DatabaseData->MultiUser || cursor->RecordFilterCallback || !tableData->RecordManager)
        return false;
    // The shape of the plan as a step from a record would make it, whether the walk begins at the
    // edge or not.
    if (!FShape.Record(cursor, tableData, nullptr, nullptr, false, forward))
        return false;
    FTableState = tableData->RecordManager->TableState;
    FForward = forward;
    return true;
}

bool TMRVScanWalk::Follows(const TMRVCursor *cursor, TMRVTableData *tableData, bool fromEdge,
                           bool forward) const {
    return FHasAfter && !fromEdge && forward == FForward && !cursor->IsBOF && !cursor->IsEOF &&
           cursor->CurrentRecordID == FAfter && !tableData->DatabaseData->MultiUser &&
           !cursor->RecordFilterCallback && tableData->RecordManager &&
           tableData->RecordManager->TableState == FTableState &&
           FShape.Fits(cursor, tableData, nullptr, nullptr, false, forward);
}

bool TMRVScanWalk::TakeNext(TMRVPageItemID &recordID) {
    if (NextMatch >= Matches.size())
        return false;
    recordID = Matches[NextMatch++];
    FAfter = recordID;
    FHasAfter = true;
    return true;
}

void TMRVScanWalk::BeginScan() {
    // A walk that keeps going reads further at a time: it has shown it is a walk.
    if (Scans > 0) {
        Target = std::min<Integer>(Target * 2, MaxMatches);
        Budget = std::min<Integer>(Budget * 2, 16384);
    }
    Matches.clear();
    NextMatch = 0;
    FPastFirst = -1;
    ++Scans;
}

bool TMRVScanWalk::NoteTested(const TMRVPageItemID &recordID, bool matched) {
    ScannedTo = recordID;
    Scanned = true;
    if (matched) {
        Matches.push_back(recordID);
        if (FPastFirst < 0)
            FPastFirst = 0;
    }
    if (FPastFirst < 0)
        return false;
    ++FPastFirst;
    return FPastFirst > Budget || static_cast<Integer>(Matches.size()) >= Target;
}

void MRVShowWalkMatch(TMRVTableData *tableData, Integer sessionID, TMRVRecordBitmap *bitmap,
                      const TMRVPageItemID &recordID) {
    if (!bitmap)
        return;
    if (!bitmap->IsIndexOrdered) {
        const Int64 bitNo = tableData->GetBitmapRecNoByRecordID(recordID);
        const Int64 size = bitmap->GetSize();
        if (bitNo >= size)
            bitmap->SetSize(
                std::max(bitNo + 1, std::min(size * 2, tableData->GetBitmapRecordCount(sessionID))));
    }
    bitmap->ShowRecord(recordID);
}
