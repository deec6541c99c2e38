// In-memory record slots: append, overwrite, delete with the first/last slot kept tight, physical
// navigation over the free-slot bitmap, and record numbers by counting zero bits a byte at a time.
#include "Mrvmemengine_records.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "Mrvbaseengine_database.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

namespace {

// Rounds up to whole bytes: 50 slots need 7 bytes, which leaves 6 spare bits. The 64-bit parameter
// keeps the + 7 from overflowing near the largest Integer.
Integer BitmapBytes(Int64 slots) {
    return static_cast<Integer>((slots + 7) / 8);
}

} // namespace

// A growth step below 1 becomes 1, so that AddRecord gains at least one slot when the table is
// full.
TMRVMemoryRecordManager::TMRVMemoryRecordManager(Integer recordSize, Integer growthStep)
    : GrowthStep(growthStep > 0 ? growthStep : 1) {
    if (recordSize < 0 || (recordSize == 0 && !IsDesignMode))
        throw EMRVException(10011, "Invalid record size = 0");
    RecordBufferSize = recordSize;
    // Table of zero bits for each byte value. A zero bit is a used slot, so 0xFF gives 0 and 0x08
    // gives 7.
    for (Integer b = 0; b < 256; ++b)
        ZeroBitCounts[b] = static_cast<Byte>(8 - std::popcount(static_cast<unsigned>(b)));
}

TMRVMemoryRecordManager::~TMRVMemoryRecordManager() {
    if (Slots)
        MemoryManager->FreeMem(Slots);
    if (FreeSlots)
        MemoryManager->FreeMem(FreeSlots);
}

bool TMRVMemoryRecordManager::IsSlotFree(Integer slot) const {
    return (FreeSlots[slot >> 3] >> (slot & 7)) & 1;
}

// A set bit means free. Slot 10 is bit 2 of byte 1, so its mask is 4. RecordCount, FirstSlot and
// LastSlot are left to the caller.
void TMRVMemoryRecordManager::SetSlotFree(Integer slot, bool isFree) {
    Byte &b = FreeSlots[slot >> 3];
    const Byte mask = static_cast<Byte>(1u << (slot & 7));
    b = isFree ? static_cast<Byte>(b | mask) : static_cast<Byte>(b & ~mask);
}

// The record count is tested first because an empty table has FirstSlot and LastSlot at 0, just
// like a table with one record in slot 0, and may have no bitmap. The range test then keeps the
// bitmap access in bounds.
bool TMRVMemoryRecordManager::IsSlotUsed(Integer slot) const {
    return RecordCount > 0 && slot >= FirstSlot && slot <= LastSlot && !IsSlotFree(slot);
}

// Starts at FirstSlot when from lies before it, so from need not be a used slot. It reads the
// bitmap, so DeleteRecord and GetRecordBuffer come here only while records remain.
Integer TMRVMemoryRecordManager::NextUsedSlot(Integer from) const {
    for (Integer slot = std::max(from + 1, FirstSlot); slot <= LastSlot; ++slot)
        if (!IsSlotFree(slot))
            return slot;
    return -1;
}

Integer TMRVMemoryRecordManager::PriorUsedSlot(Integer from) const {
    for (Integer slot = std::min(from - 1, LastSlot); slot >= FirstSlot; --slot)
        if (!IsSlotFree(slot))
            return slot;
    return -1;
}

// Changes only the room for slots; RecordCount, FirstSlot and LastSlot stay. The caller must not
// go below LastSlot + 1 while records exist, or pass 0 unless they may be dropped.
void TMRVMemoryRecordManager::Reallocate(Integer newCapacity) {
    const Int64 slotBytes = static_cast<Int64>(newCapacity) * RecordBufferSize;
    const Integer oldBitmapBytes = BitmapBytes(Capacity);
    const Integer newBitmapBytes = BitmapBytes(newCapacity);
    if (newCapacity == 0) {
        if (Slots)
            MemoryManager->FreeAndNillMem(Slots);
        if (FreeSlots)
            MemoryManager->FreeAndNillMem(FreeSlots);
        Capacity = 0;
        return;
    }
    // The slots first: when the bitmap cannot be had afterwards, Capacity still describes the
    // records (the larger slot block is merely not used yet).
    if (Slots)
        MemoryManager->ReallocMem(Slots, slotBytes);
    else
        Slots = static_cast<Byte *>(MemoryManager->GetMem(slotBytes));
    void *newBits = MemoryManager->GetMem(newBitmapBytes);
    if (FreeSlots) {
        std::memcpy(newBits, FreeSlots, static_cast<std::size_t>(std::min(oldBitmapBytes, newBitmapBytes)));
        MemoryManager->FreeMem(FreeSlots);
    }
    FreeSlots = static_cast<Byte *>(newBits);
    // New bytes start with all slots free. The spare bits of the old last byte were set free when
    // that byte was added: growing from 50 to 100 slots fills bytes 7 to 12, and slots 50 to 55 in
    // byte 6 are free already.
    if (newBitmapBytes > oldBitmapBytes)
        std::memset(FreeSlots + oldBitmapBytes, 0xFF,
                    static_cast<std::size_t>(newBitmapBytes - oldBitmapBytes));
    Capacity = newCapacity;
}

void TMRVMemoryRecordManager::Empty(Integer) {
    // A table emptied to be filled again (a kept query's result, each run) keeps its first block.
    if (Capacity > GrowthStep || !FreeSlots)
        Reallocate(0);
    else
        std::memset(FreeSlots, 0xFF, static_cast<std::size_t>(BitmapBytes(Capacity)));
    // FirstSlot and LastSlot go back to 0 with the count, so the next AddRecord begins at slot 0.
    // TableState is raised and not reset, so its value differs from the one before.
    RecordCount = 0;
    FirstSlot = 0;
    LastSlot = 0;
    ++TableState;
}

bool TMRVMemoryRecordManager::AddRecord(Integer, Byte *record, TMRVPageItemID &recordID) {
    try {
        if (!record)
            return false;
        // Records are appended after LastSlot and holes are not refilled, so slot order stays the
        // order of insertion. Only slots freed at the end are used again, because DeleteRecord
        // moves LastSlot back.
        const Integer slot = RecordCount > 0 ? LastSlot + 1 : 0;
        if (slot >= Capacity) {
            // Added in 64 bits so that a table near the Integer limit is refused with false
            // instead of wrapping.
            const Int64 grown = static_cast<Int64>(Capacity) + GrowthStep;
            if (grown > INT32_MAX)
                return false;
            Reallocate(static_cast<Integer>(grown));
        }
        std::memcpy(GetSlot(slot), record, static_cast<std::size_t>(RecordBufferSize));
        SetSlotFree(slot, false);
        if (RecordCount == 0)
            FirstSlot = slot;
        LastSlot = slot;
        ++RecordCount;
        ++TableState;
        recordID.PageNo = slot;
        recordID.ItemNo = 0;
        return true;
    } catch (...) {
        // A failed allocation ends here as false. The count and the slot limits change only after
        // the copy, so the table still holds its earlier records.
        return false;
    }
}

bool TMRVMemoryRecordManager::UpdateRecord(Integer, Byte *record, const TMRVPageItemID &recordID) {
    if (!record || !IsSlotUsed(recordID.PageNo))
        return false;
    std::memcpy(GetSlot(recordID.PageNo), record, static_cast<std::size_t>(RecordBufferSize));
    ++TableState;
    return true;
}

bool TMRVMemoryRecordManager::DeleteRecord(Integer, TMRVPageItemID &recordID) {
    recordID.ItemNo = 0;
    const Integer slot = recordID.PageNo;
    if (!IsSlotUsed(slot))
        return false;
    SetSlotFree(slot, true);
    --RecordCount;
    if (RecordCount > 0) {
        // Both ends must stay on used slots, as navigation from the first or last position copies
        // them without looking at the bitmap.
        if (slot == FirstSlot)
            FirstSlot = NextUsedSlot(slot);
        if (slot == LastSlot) {
            LastSlot = PriorUsedSlot(slot);
            // After the last record is deleted, the caller's position moves to the new last one.
            // With slots 0 to 4 and 3 already free, deleting 4 returns 2, and the next record
            // added goes to slot 3. In other cases the position stays on the freed slot, from
            // which next and prior still work.
            recordID.PageNo = LastSlot;
        }
    } else {
        FirstSlot = 0;
        LastSlot = 0;
    }
    // Cleared even when the last slot is deleted; positions are then counted from the bitmap,
    // which gives the right number with or without holes.
    NoHoles = false;
    ++TableState;
    return true;
}

// The slot must be in use. Without a RecordBuffer only the position is filled in. Clearing both
// end flags makes the next call continue from RecordID.
void TMRVMemoryRecordManager::CopySlotOut(Integer slot, TMRVNavigationInfo &info) {
    if (info.RecordBuffer) {
        try {
            std::memcpy(info.RecordBuffer, GetSlot(slot), static_cast<std::size_t>(RecordBufferSize));
        } catch (...) {
            throw EMRVException(10019, "Error retrieving record");
        }
    }
    info.RecordID.PageNo = slot;
    info.RecordID.ItemNo = 0;
    info.IsBOF = false;
    info.IsEOF = false;
    info.GetRecordResult = grrOK;
}

// The position lies before the first record, so next gives the first one and prior stays at the
// beginning. There is no current record here, hence the error.
void TMRVMemoryRecordManager::GetRecordFromFirstPosition(TMRVNavigationInfo &info) {
    switch (info.GetRecordMode) {
    case grmNext:
        CopySlotOut(FirstSlot, info);
        break;
    case grmPrior:
        info.GetRecordResult = grrBOF;
        break;
    default:
        info.GetRecordResult = grrError;
        break;
    }
}

void TMRVMemoryRecordManager::GetRecordFromLastPosition(TMRVNavigationInfo &info) {
    switch (info.GetRecordMode) {
    case grmNext:
        info.GetRecordResult = grrEOF;
        break;
    case grmPrior:
        CopySlotOut(LastSlot, info);
        break;
    default:
        info.GetRecordResult = grrError;
        break;
    }
}

void TMRVMemoryRecordManager::GetRecordFromAnyPosition(TMRVNavigationInfo &info) {
    const Integer slot = info.RecordID.PageNo;
    Integer found = -1;
    switch (info.GetRecordMode) {
    case grmCurrent:
        if (!IsSlotUsed(slot)) {
            info.GetRecordResult = grrError;
            return;
        }
        found = slot;
        break;
    case grmNext:
        // The test on Capacity also keeps from + 1 in NextUsedSlot from overflowing for a huge
        // slot number; the test slot < 1 below does the same for from - 1. When nothing is found,
        // RecordID is left as it was.
        found = slot >= Capacity - 1 ? -1 : NextUsedSlot(slot);
        if (found < 0) {
            info.GetRecordResult = grrEOF;
            return;
        }
        break;
    case grmPrior:
        found = slot < 1 ? -1 : PriorUsedSlot(slot);
        if (found < 0) {
            info.GetRecordResult = grrBOF;
            return;
        }
        break;
    }
    CopySlotOut(found, info);
}

void TMRVMemoryRecordManager::GetRecordBuffer(Integer, TMRVNavigationInfo &info) {
    // An empty table reports the end in every mode, before FirstSlot or the bitmap is touched.
    if (RecordCount == 0)
        info.GetRecordResult = grrEOF;
    else if (info.IsBOF)
        GetRecordFromFirstPosition(info);
    else if (info.IsEOF)
        GetRecordFromLastPosition(info);
    else
        GetRecordFromAnyPosition(info);
}

Integer TMRVMemoryRecordManager::CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) {
    if (id1.PageNo == id2.PageNo)
        return 0;
    return id1.PageNo > id2.PageNo ? 1 : -1;
}

Int64 TMRVMemoryRecordManager::GetApproximateRecNo(Integer, const TMRVPageItemID &recordID) {
    const Integer slot = recordID.PageNo;
    if (RecordCount == 0 || slot < FirstSlot || slot > LastSlot)
        return -1;
    if (RecordCount == 1 || LastSlot == FirstSlot)
        return 1;
    // Assumes that records are spread evenly between the two ends and looks at no bitmap. With
    // slots 0 to 10, 5 records and slot 5, the result is 0.5 * 4 + 1 = 3. The first slot gives 1
    // and the last gives RecordCount.
    const double fraction = static_cast<double>(slot - FirstSlot) / static_cast<double>(LastSlot - FirstSlot);
    return static_cast<Int64>(std::nearbyint(fraction * static_cast<double>(RecordCount - 1))) + 1;
}

// Position counts from 0. With slots 0 to 9 used except 3, position 5 is in byte 0, which holds 7
// used slots: bit 7 lowers the count to 6 and bit 6 to 5, so slot 6 is returned.
Integer TMRVMemoryRecordManager::FindRecord(Int64 position) const {
    if (position < 0 || position >= RecordCount)
        return -1;
    if (NoHoles)
        return static_cast<Integer>(position);
    // Whole bytes while the used slots counted stay at or below position; then the bits of the
    // byte that passes it, from bit 7 down, until exactly position used slots remain below.
    Int64 count = 0;
    const Integer bytes = BitmapBytes(static_cast<Int64>(LastSlot) + 1);
    for (Integer i = 0; i < bytes; ++i) {
        count += ZeroBitCounts[FreeSlots[i]];
        if (count > position) {
            for (Integer bit = 7; bit >= 0; --bit) {
                if ((FreeSlots[i] >> bit) & 1)
                    continue;
                --count;
                if (count == position)
                    return i * 8 + bit;
            }
            return -1;
        }
    }
    return -1;
}

// The reverse of FindRecord, but counted from 1: in that example slot 6 gives 6, while
// FindRecord(5) gives 6. For a free slot it is the number of used slots before it.
Int64 TMRVMemoryRecordManager::GetTablePositionByRecordID(Integer slot) const {
    if (slot < 0 || slot >= Capacity)
        return -1;
    if (NoHoles)
        return static_cast<Int64>(slot) + 1;
    Int64 count = 0;
    const Integer wholeBytes = slot >> 3;
    for (Integer i = 0; i < wholeBytes; ++i)
        count += ZeroBitCounts[FreeSlots[i]];
    // For bit 7 this is 256 - 1 = 255, the whole byte. The mask also drops the high bits that the
    // inversion sets above the byte.
    const unsigned mask = (2u << (slot & 7)) - 1u; // bits 0 .. slot's own bit
    count += std::popcount(~static_cast<unsigned>(FreeSlots[wholeBytes]) & mask);
    return count;
}

void TMRVMemoryRecordManager::SetRecordCount(Integer n) {
    // Never below the slots in use: resizing must not drop records.
    const Integer least = RecordCount > 0 ? LastSlot + 1 : 0;
    // Only reserves or trims slots; the number of records stays the same. On an empty table 0
    // releases both blocks, and a negative n counts as 0.
    Reallocate(std::max(n, least));
}
