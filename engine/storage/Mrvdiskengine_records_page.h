// TMRVSmallRecordPage: a view over one record page of a disk table (page type 10) for one operation.
// The data area holds a used-slot bitmap (least significant bit first, 1 = used) followed by N fixed
// slots of R bytes; deleting a record clears its bit and leaves the slot's bytes in place.
#pragma once

#include "Mrvtypes.h"
#include "Rtltypes.h"

class TMRVPage;

class TMRVSmallRecordPage {
public:
    // Raises 20140 when the slots and the bitmap do not fit the page's data area.
    TMRVSmallRecordPage(TMRVPage *page, Integer slotCount, Integer recordSize);

    // N = trunc((D - 1) / (R + 0.125)) for a data area of D bytes and records of R bytes.
    static Integer CalcSlotsPerPage(Integer pageDataSize, Integer recordSize);
    // Where slot's bytes start in the data area of a page of slotCount slots.
    static Integer SlotOffset(Integer slotCount, Integer recordSize, Integer slot) {
        return (slotCount + 7) / 8 + slot * recordSize;
    }

    bool FindUnusedRecordSlot(Integer &slot) const { return FindUnusedRecordSlotFrom(0, slot); }
    // The lowest free slot at or above from.
    bool FindUnusedRecordSlotFrom(Integer from, Integer &slot) const;
    Int64 GetRecordCount() const;
    // Raises 20141 when no slot is free.
    void AddRecord(const Byte *diskRecord, TMRVPageItemID &id);
    // REQUIRES: slot is a free slot of the page.
    void AddRecordAt(Integer slot, const Byte *diskRecord, TMRVPageItemID &id);
    bool UpdateRecord(const Byte *diskRecord, const TMRVPageItemID &id);
    bool DeleteRecord(const TMRVPageItemID &id);
    bool GetRecordBuffer(const TMRVPageItemID &id, Byte *diskRecord) const;
    // The stored bytes of a used slot, read in place; nullptr for a free slot.
    const Byte *GetRecordBytes(const TMRVPageItemID &id) const;
    // 20143 / 20144 on a page without records.
    void GetFirstRecordID(TMRVPageItemID &id) const;
    void GetLastRecordID(TMRVPageItemID &id) const;
    bool GetNextRecordID(TMRVPageItemID &id) const;
    bool GetPriorRecordID(TMRVPageItemID &id) const;
    // The n-th used slot counted from 0; 20146 when there are not that many.
    void GetRecordID(Integer n, TMRVPageItemID &id) const;
    void GetRecNoOnPage(const TMRVPageItemID &id, Integer &n) const;

    bool IsSlotUsed(Integer slot) const;

    TMRVPage *Page;
    Integer RecordSize;
    Integer SlotCount;
    Integer BitmapSize;

private:
    Byte *Bitmap() const;
    Byte *Slot(Integer slot) const;
    // A slot number read from an identity: valid only below SlotCount.
    bool IsValidSlot(Integer slot) const { return slot >= 0 && slot < SlotCount; }
    Integer FindUsedFrom(Integer slot) const;     // lowest used slot >= slot, or -1
    Integer FindUsedDownFrom(Integer slot) const; // highest used slot <= slot, or -1
};
