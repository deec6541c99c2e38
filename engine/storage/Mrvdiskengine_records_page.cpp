// The record page view: bitmap scans and slot copies of one borrowed record page.
#include "Mrvdiskengine_records_page.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvpage.h"

// Works on a borrowed page's data area as a used-slot bitmap followed by fixed-size record slots,
// finding, storing, overwriting and clearing records in place. The constructor checks that bitmap
// and slots fit, and the later pointer arithmetic relies on that. Scans turn bits into slot
// numbers, and lookups by identity test the slot's bit before touching its bytes. These lookups
// use only the identity's ItemNo, so the caller must bring the page that the identity names.
// Changes mark the page dirty and leave writing it out to others.
TMRVSmallRecordPage::TMRVSmallRecordPage(TMRVPage *page, Integer slotCount, Integer recordSize)
    : Page(page), RecordSize(recordSize), SlotCount(slotCount), BitmapSize((slotCount + 7) / 8) {
    // Widened before the multiplication, so a large count times a large size cannot wrap around
    // and slip under the page size.
    const Int64 needed = static_cast<Int64>(slotCount) * recordSize + BitmapSize;
    if (slotCount < 0 || recordSize <= 0 || needed > page->GetPageDataSize())
        throw EMRVException(20140, "Invalid number of records on page");
}

// Each record costs its bytes plus one bitmap bit (0.125 byte), and the byte held back covers
// rounding the bitmap up. With 4000 bytes and records of 100, 3999 / 100.125 gives 39 slots, which
// take 3900 + 5 bytes.
Integer TMRVSmallRecordPage::CalcSlotsPerPage(Integer pageDataSize, Integer recordSize) {
    if (recordSize <= 0 || pageDataSize <= 1)
        return 0;
    // Computed in floating point and cut towards zero, as the file format defines it.
    const double n = static_cast<double>(pageDataSize - 1) / (static_cast<double>(recordSize) + 0.125);
    return static_cast<Integer>(n);
}

Byte *TMRVSmallRecordPage::Bitmap() const {
    return Page->GetPageData();
}

Byte *TMRVSmallRecordPage::Slot(Integer slot) const {
    return Page->GetPageData() + SlotOffset(SlotCount, RecordSize, slot);
}

bool TMRVSmallRecordPage::IsSlotUsed(Integer slot) const {
    return IsValidSlot(slot) && (Bitmap()[slot >> 3] & (1u << (slot & 7))) != 0;
}

Integer TMRVSmallRecordPage::FindUsedFrom(Integer slot) const {
    if (slot < 0)
        slot = 0;
    const Byte *bits = Bitmap();
    while (slot < SlotCount) {
        // The shift drops the slots below the start, so the trailing zeros count the distance from
        // it. From slot 10 with byte 1 = 0x90, the shift by 2 gives 0x24, two zeros, hence slot
        // 12.
        const unsigned byte = bits[slot >> 3] >> (slot & 7);
        if (byte != 0) {
            const Integer found = slot + std::countr_zero(byte);
            // A set bit past SlotCount is padding in the last byte, and no real slot can follow
            // it.
            return found < SlotCount ? found : -1;
        }
        slot = (slot | 7) + 1;
    }
    return -1;
}

Integer TMRVSmallRecordPage::FindUsedDownFrom(Integer slot) const {
    if (slot >= SlotCount)
        slot = SlotCount - 1;
    const Byte *bits = Bitmap();
    while (slot >= 0) {
        const unsigned shift = 7 - (slot & 7);
        // Mirror of the upward scan: the start slot moves to bit 7 and the cast cuts off the slots
        // above it. From slot 10 with byte 1 = 0x03, the shift by 5 gives 0x60; countl_zero sees
        // 32 bits and returns 25, less 24 is 1, hence slot 9.
        const unsigned byte = static_cast<Byte>(bits[slot >> 3] << shift);
        if (byte != 0)
            return slot - (std::countl_zero(byte) - 24);
        // On to the last slot of the byte below, from 10 to 7; from byte 0 this gives -1 and ends
        // the loop.
        slot = (slot & ~7) - 1;
    }
    return -1;
}

bool TMRVSmallRecordPage::FindUnusedRecordSlotFrom(Integer from, Integer &slot) const {
    if (from < 0)
        from = 0;
    const Byte *bits = Bitmap();
    for (Integer i = from >> 3; i < BitmapSize; ++i) {
        // The bits below from count as used in the first byte looked at.
        const unsigned byte = i == (from >> 3) ? bits[i] | ((1u << (from & 7)) - 1) : bits[i];
        if (byte == 0xFF)
            continue;
        const Integer found = i * 8 + std::countr_one(byte);
        // Only the last byte can lead here, and its padding bits may be clear; a lower free slot
        // would have been found first, so the page has none left.
        if (found >= SlotCount)
            return false;
        slot = found;
        return true;
    }
    return false;
}

Int64 TMRVSmallRecordPage::GetRecordCount() const {
    const Byte *bits = Bitmap();
    Int64 count = 0;
    const Integer fullBytes = SlotCount / 8;
    Integer i = 0;
    // Eight bytes at a time: the bitmap has no alignment, so each word is copied out.
    for (; i + 8 <= fullBytes; i += 8) {
        std::uint64_t word;
        // The count of set bits does not depend on byte order, so the word can be used as loaded.
        std::memcpy(&word, bits + i, sizeof word);
        count += std::popcount(word);
    }
    for (; i < fullBytes; ++i)
        count += std::popcount(static_cast<unsigned>(bits[i]));
    // Padding bits are masked off: with 20 slots only the low four bits of the third byte count.
    if (SlotCount % 8 != 0)
        count += std::popcount(static_cast<unsigned>(bits[fullBytes] & ((1u << (SlotCount % 8)) - 1)));
    return count;
}

void TMRVSmallRecordPage::AddRecord(const Byte *diskRecord, TMRVPageItemID &id) {
    Integer slot = 0;
    if (!FindUnusedRecordSlot(slot))
        throw EMRVException(20141, "Cannot add record to page. Page is full");
    AddRecordAt(slot, diskRecord, id);
}

void TMRVSmallRecordPage::AddRecordAt(Integer slot, const Byte *diskRecord, TMRVPageItemID &id) {
    Bitmap()[slot >> 3] |= static_cast<Byte>(1u << (slot & 7));
    std::memcpy(Slot(slot), diskRecord, static_cast<std::size_t>(RecordSize));
    Page->IsDirty = true;
    id.PageNo = Page->PageNo;
    id.ItemNo = static_cast<Word>(slot);
}

bool TMRVSmallRecordPage::UpdateRecord(const Byte *diskRecord, const TMRVPageItemID &id) {
    // A free or out-of-range slot is refused before anything is written, so the page does not
    // become dirty for it.
    if (!IsSlotUsed(id.ItemNo))
        return false;
    std::memcpy(Slot(id.ItemNo), diskRecord, static_cast<std::size_t>(RecordSize));
    Page->IsDirty = true;
    return true;
}

bool TMRVSmallRecordPage::DeleteRecord(const TMRVPageItemID &id) {
    if (!IsSlotUsed(id.ItemNo))
        return false;
    Bitmap()[id.ItemNo >> 3] &= static_cast<Byte>(~(1u << (id.ItemNo & 7)));
    // The row's bytes go with it: an insert into this slot that a kill cuts short after the bitmap
    // (which comes first on the page) must not bring the deleted row back.
    std::memset(Slot(id.ItemNo), 0, static_cast<std::size_t>(RecordSize));
    Page->IsDirty = true;
    return true;
}

bool TMRVSmallRecordPage::GetRecordBuffer(const TMRVPageItemID &id, Byte *diskRecord) const {
    if (!IsSlotUsed(id.ItemNo))
        return false;
    std::memcpy(diskRecord, Slot(id.ItemNo), static_cast<std::size_t>(RecordSize));
    return true;
}

const Byte *TMRVSmallRecordPage::GetRecordBytes(const TMRVPageItemID &id) const {
    return IsSlotUsed(id.ItemNo) ? Slot(id.ItemNo) : nullptr;
}

void TMRVSmallRecordPage::GetFirstRecordID(TMRVPageItemID &id) const {
    const Integer slot = FindUsedFrom(0);
    if (slot < 0)
        throw EMRVException(20143, "Record not found. PageNo=%d, PageRecordCount=%d", Page->PageNo,
                            static_cast<Integer>(GetRecordCount()));
    id.PageNo = Page->PageNo;
    id.ItemNo = static_cast<Word>(slot);
}

void TMRVSmallRecordPage::GetLastRecordID(TMRVPageItemID &id) const {
    const Integer slot = FindUsedDownFrom(SlotCount - 1);
    if (slot < 0)
        throw EMRVException(20144, "Record not found");
    id.PageNo = Page->PageNo;
    id.ItemNo = static_cast<Word>(slot);
}

// Uses id as a cursor: its slot need not be in use, so stepping on from a record just deleted
// works. When nothing follows, ItemNo keeps its value, though PageNo has been set.
bool TMRVSmallRecordPage::GetNextRecordID(TMRVPageItemID &id) const {
    id.PageNo = Page->PageNo;
    const Integer slot = FindUsedFrom(static_cast<Integer>(id.ItemNo) + 1);
    if (slot < 0)
        return false;
    id.ItemNo = static_cast<Word>(slot);
    return true;
}

bool TMRVSmallRecordPage::GetPriorRecordID(TMRVPageItemID &id) const {
    id.PageNo = Page->PageNo;
    // From slot 0 this asks for -1, which the scan answers with -1 at once.
    const Integer slot = FindUsedDownFrom(static_cast<Integer>(id.ItemNo) - 1);
    if (slot < 0)
        return false;
    id.ItemNo = static_cast<Word>(slot);
    return true;
}

void TMRVSmallRecordPage::GetRecordID(Integer n, TMRVPageItemID &id) const {
    const Byte *bits = Bitmap();
    Integer remaining = n;
    if (remaining >= 0) {
        for (Integer i = 0; i < BitmapSize; ++i) {
            unsigned byte = bits[i];
            if (i == BitmapSize - 1 && SlotCount % 8 != 0)
                byte &= (1u << (SlotCount % 8)) - 1;
            const Integer c = std::popcount(byte);
            // Whole bytes are skipped by their bit counts until the wanted record lies in this
            // one. For n = 3 and bytes 0x05, 0x0B, the first byte takes off 2, and the second used
            // bit of the next is slot 9.
            if (remaining < c) {
                for (Integer b = 0; b < 8; ++b) {
                    // The order of the tests matters: remaining goes down only for used slots.
                    if ((byte & (1u << b)) != 0 && remaining-- == 0) {
                        id.PageNo = Page->PageNo;
                        id.ItemNo = static_cast<Word>(i * 8 + b);
                        return;
                    }
                }
            }
            remaining -= c;
        }
    }
    throw EMRVException(20146, "Record not found");
}

// Inverse of GetRecordID for a used slot: n is the number of used slots below it. Slot 9 with
// bytes 0x05, 0x0B gives 2 + 1 = 3. A slot number past the end counts the whole page.
void TMRVSmallRecordPage::GetRecNoOnPage(const TMRVPageItemID &id, Integer &n) const {
    const Integer limit = id.ItemNo < SlotCount ? static_cast<Integer>(id.ItemNo) : SlotCount;
    const Byte *bits = Bitmap();
    n = 0;
    for (Integer i = 0; i < limit / 8; ++i)
        n += std::popcount(static_cast<unsigned>(bits[i]));
    if (limit % 8 != 0)
        n += std::popcount(static_cast<unsigned>(bits[limit / 8] & ((1u << (limit % 8)) - 1)));
}
