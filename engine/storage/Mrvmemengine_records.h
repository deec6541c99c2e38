// The record manager of in-memory tables: fixed-size slots in one growing block with a free-slot
// bitmap. A record's ID is (slot, 0); slots of deleted records are reused only once the table is
// empty again, and record numbers come from counting the bitmap's zero bits.
#pragma once

#include "Mrvbaseengine_managers.h"
#include "Rtltypes.h"

class TMRVMemoryRecordManager : public TMRVBaseRecordManager {
public:
    // 10011 for a record size of 0 (unless the design-mode flag is set).
    TMRVMemoryRecordManager(Integer recordSize, Integer growthStep);
    ~TMRVMemoryRecordManager() override;

    // Frees every slot; TableState moves on by one, so that no bitmap or temporary index built
    // before counts as current.
    void Empty(Integer sessionID) override;
    // Any failure answers false (nothing changed).
    bool AddRecord(Integer sessionID, Byte *record, TMRVPageItemID &recordID) override;
    // False for a slot outside FirstSlot..LastSlot or a free slot.
    bool UpdateRecord(Integer sessionID, Byte *record, const TMRVPageItemID &recordID) override;
    bool DeleteRecord(Integer sessionID, TMRVPageItemID &recordID) override;
    // 10019 when a found record cannot be copied.
    void GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info) override;
    Integer CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) override;
    // round((slot - FirstSlot) / (LastSlot - FirstSlot) x (RecordCount - 1)) + 1; 1 for a single
    // record; -1 for an empty table or a slot outside FirstSlot..LastSlot.
    Int64 GetApproximateRecNo(Integer sessionID, const TMRVPageItemID &recordID) override;

    // The used slot with exactly position (0-based) used slots below it; -1 when there is none.
    Integer FindRecord(Int64 position) const;
    // The 1-based record number of a slot: used slots from 0 through it; -1 beyond Capacity.
    Int64 GetTablePositionByRecordID(Integer slot) const;
    // Resizes the slots and the bitmap to n records (a stream load fills them afterwards).
    void SetRecordCount(Integer n);
    // The three cases of GetRecordBuffer: before the first record, after the last, elsewhere.
    void GetRecordFromFirstPosition(TMRVNavigationInfo &info);
    void GetRecordFromLastPosition(TMRVNavigationInfo &info);
    void GetRecordFromAnyPosition(TMRVNavigationInfo &info);

    // A used slot between FirstSlot and LastSlot.
    bool IsSlotUsed(Integer slot) const;
    // The bytes of a slot (REQUIRES: 0 <= slot < Capacity).
    Byte *GetSlot(Integer slot) const { return Slots + static_cast<Int64>(slot) * RecordBufferSize; }

    Byte *Slots = nullptr;     // Capacity x RecordBufferSize bytes (MemoryManager)
    Byte *FreeSlots = nullptr; // bit i set = slot i free (MemoryManager)
    Integer Capacity = 0;
    Integer GrowthStep;
    Integer FirstSlot = 0;
    Integer LastSlot = 0;
    Byte ZeroBitCounts[256];
    bool NoHoles = true;

private:
    void SetSlotFree(Integer slot, bool isFree);
    bool IsSlotFree(Integer slot) const;
    // The next used slot above from (up to LastSlot) or below it (down to FirstSlot); -1 for none.
    Integer NextUsedSlot(Integer from) const;
    Integer PriorUsedSlot(Integer from) const;
    // Slots and bitmap for newCapacity records; bitmap bytes past the old ones mark slots free.
    void Reallocate(Integer newCapacity);
    void CopySlotOut(Integer slot, TMRVNavigationInfo &info);
};
