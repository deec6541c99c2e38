// Validity of cached pages between processes: per session and table, the table locks held and the
// table state under which the session works, so that a page validated under the same state while
// the table is locked need not be compared with the disk again.
#pragma once

#include <memory>
#include <vector>

#include "Rtltypes.h"

class TMRVDTPCTableInfo {
public:
    explicit TMRVDTPCTableInfo(Integer tableID) : TableID(tableID) {}

    void Clear() {
        MostUpdatedLoaded = false;
        TableState = -1;
    }
    void TableIsSLocked() { ++SLockCount; }
    void TableIsRWLocked() { ++RWLockCount; }
    void TableIsSUnlocked();
    void TableIsRWUnlocked();
    bool IsTableLockedFromModification() const { return SLockCount + RWLockCount > 0; }
    bool GetIsMostUpdatedLoaded() const { return MostUpdatedLoaded; }
    void SetIsMostUpdatedLoaded(Integer state);

    Integer TableID;
    Integer SLockCount = 0;
    Integer RWLockCount = 0;
    bool MostUpdatedLoaded = false;
    Integer TableState = -1;
};

class TMRVDTPCSessionInfo {
public:
    TMRVDTPCTableInfo *GetTableInfo(Integer tableID);
    void BeginWorkWithTable(Integer tableID) { WorkTables.push_back(tableID); }
    void EndWorkWithTable(Integer tableID);
    bool GetWorkTableState(Integer &state);

    std::vector<std::unique_ptr<TMRVDTPCTableInfo>> Tables;
    std::vector<Integer> WorkTables; // a stack: the last one is the table worked on now
};

class TMRVDiskTablePagesCacheManager {
public:
    // The entry of a session (index SessionID + 2), created on first use.
    TMRVDTPCSessionInfo *GetSessionInfo(Integer sessionID);

    void TableIsSLocked(Integer sessionID, Integer tableID);
    void TableIsSUnlocked(Integer sessionID, Integer tableID);
    void TableIsRWLocked(Integer sessionID, Integer tableID);
    void TableIsRWUnlocked(Integer sessionID, Integer tableID);
    bool GetIsMostUpdatedLoaded(Integer sessionID, Integer tableID);
    void SetIsMostUpdatedLoaded(Integer sessionID, Integer tableID, Integer state);
    void BeginWorkWithTable(Integer sessionID, Integer tableID);
    void EndWorkWithTable(Integer sessionID, Integer tableID);
    bool GetWorkTableState(Integer sessionID, Integer &state);

    std::vector<std::unique_ptr<TMRVDTPCSessionInfo>> Sessions;
};
