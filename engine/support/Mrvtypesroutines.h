// Small shared containers and routines of the engine: a growable int32 array, a bitmap with counted
// set bits and select/rank lookups, bit tests on null-flag bitmaps, the cache of the last index
// position found, unique names for temporary objects and the bracketing of field names in SQL text.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Mrvtypes.h"
#include "Rtltypes.h"

class TMRVStream;

// A growable array of int32. Growth and shrink steps double at every use, capped at the maximum.
// REQUIRES: indexes within 0 .. count - 1 (not checked).
class TMRVIntegerArray {
public:
    TMRVIntegerArray(Integer initialSize = 0, Integer step = 10, Integer maxStep = 100);

    void SetSize(Integer n);
    Integer GetCount() const { return FCount; }
    Integer GetCapacity() const { return FCapacity; }
    Integer &operator[](Integer index) { return FItems[static_cast<std::size_t>(index)]; }
    Integer operator[](Integer index) const { return FItems[static_cast<std::size_t>(index)]; }
    Integer *GetItems() { return FItems.data(); }

    void Append(Integer value);
    // An index at or beyond the end appends.
    void Insert(Integer index, Integer value);
    // Storage is given back only when the array becomes empty.
    void Delete(Integer index);
    // Neighbours swap; toward the front the element lands at to; toward the end by more than one
    // place it lands at to - 1 (just before the element that was at to).
    void MoveTo(Integer from, Integer to);
    // The destination becomes the count elements from start (nothing when this array is empty).
    // REQUIRES: start + count <= count of this array.
    void CopyTo(TMRVIntegerArray &destination, Integer start, Integer count) const;
    void Assign(const TMRVIntegerArray &other);
    Integer IndexOf(Integer value) const;
    bool IsValueExists(Integer value) const { return IndexOf(value) >= 0; }

private:
    void Resize(Integer capacity);

    std::vector<Integer> FItems; // size == capacity; new elements are zero
    Integer FCount = 0;
    Integer FGrowthStep;
    Integer FShrinkStep;
    Integer FMaxStep;
    Integer FCapacity = 0;
};

// A bitmap (bit i = bit i mod 8 of byte i div 8) from MemoryManager with its set-bit count kept up
// to date. Invariant: bits at and beyond the bit count in the last byte are always clear.
class TMRVBitsArray {
public:
    TMRVBitsArray() = default;
    ~TMRVBitsArray();
    TMRVBitsArray(const TMRVBitsArray &) = delete;
    TMRVBitsArray &operator=(const TMRVBitsArray &) = delete;

    void SetSize(Integer n);
    Integer GetSize() const { return FBitCount; }
    // 10394 / 10395 for i outside 0 .. n - 1.
    bool GetBit(Integer i) const;
    void SetBit(Integer i, bool value);
    void SetAllBits();
    // The kept set-bit count.
    Integer GetSetBitCount() const { return FSetBitCount; }
    // Counts the set bits among bits 0 .. n - 1.
    Integer GetNonZeroBitCount() const;
    // select: the number of the k-th set bit (from 0); 10428 when k >= the set-bit count.
    Integer GetBitNoByBitPosition(Integer k) const;
    // rank: set bits among bits 0 .. i, minus one; 10429 when i >= n.
    Integer GetBitPositionByBitNo(Integer i) const;
    // The first bit from 0 whose state is value.
    bool FindBit(bool value, Integer &index) const;
    // The next set bit from the edge (fromEdge) or from start + step, forward or backward.
    bool Find(bool fromEdge, bool forward, Integer start, Integer &index) const;
    // int32 n, int32 set-bit count, ceil(n / 8) bytes.
    void SaveToStream(TMRVStream *stream) const;
    // Reads the stream form; the set-bit count is recounted, whatever the stream says.
    void LoadFromStream(TMRVStream *stream);
    const Byte *GetBitmap() const { return FBitmap; }

private:
    Integer ByteCount() const { return (FBitCount + 7) / 8; }
    void ClearBitsPastEnd();

    Byte *FBitmap = nullptr;
    Integer FBitCount = 0;
    Integer FSetBitCount = 0;
};

// Bit i of a null-flag bitmap (set = the field is null) or a used-slot bitmap.
// REQUIRES: the bitmap holds bit i.
inline bool CheckNullFlag(Integer i, const void *bitmap) {
    return (static_cast<const Byte *>(bitmap)[i >> 3] >> (i & 7)) & 1;
}
inline void SetNullFlag(bool value, Integer i, void *bitmap) {
    Byte &b = static_cast<Byte *>(bitmap)[i >> 3];
    const Byte mask = static_cast<Byte>(1u << (i & 7));
    b = value ? static_cast<Byte>(b | mask) : static_cast<Byte>(b & ~mask);
}

// The cache of the last B-tree position found for a record. The key path type belongs to the B-tree
// layer, which instantiates this as TMRVIndexPositionCache.
template <class TKeyPath> class TMRVIndexPositionCacheOf {
public:
    TKeyPath KeyPath;
    Integer IndexObjectID = -1; // -1: nothing cached
    TMRVPageItemID RecordID;
    Integer State = -1; // -1: nothing cached
};

// The prefix and a new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
AnsiString GetTemporaryName(std::string_view prefix);
// The name in brackets when it holds a blank or its ASCII upper-cased form is a reserved word.
AnsiString BracketFieldName(std::string_view name);

// The canonical absolute form of a database file name: relative to the working folder, "." and
// ".." and symbolic links resolved as far as the path exists ('\\' counts as a separator).
AnsiString CanonicalDatabaseFileName(std::string_view fileName);
// Whether two names denote one database file: when both exist, whether they reach one file (device
// and inode, so a hard link or another spelling on a mount that ignores letter case is the same file);
// otherwise their canonical forms compared case-sensitively, since "A.mrv" and "a.mrv" are two files
// on this platform.
bool SameDatabaseFileName(std::string_view name1, std::string_view name2);
