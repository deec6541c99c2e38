// Integer array, bitmap with select/rank, temporary names and field-name bracketing.
#include "Mrvtypesroutines.h"

#include <bit>
#include <cstring>
#include <filesystem>

#include "Cp1250.h"
#include "Mrvconst.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Syncobjs.h"

// TMRVIntegerArray

TMRVIntegerArray::TMRVIntegerArray(Integer initialSize, Integer step, Integer maxStep)
    : FGrowthStep(step), FShrinkStep(step), FMaxStep(maxStep) {
    // With the defaults, an initial size of 0 allocates nothing and leaves both steps at 10. An
    // initial size of 1 already doubles the growth step and reserves 20 elements.
    SetSize(initialSize);
}

// Changes the storage only. The caller sets FCount afterwards, and pointers or references into the
// items may be invalid after this call.
void TMRVIntegerArray::Resize(Integer capacity) {
    FItems.resize(static_cast<std::size_t>(capacity));
    FCapacity = capacity;
}

// Every change of capacity goes through here. The capacity moves in steps, so most single appends
// only raise the count.
void TMRVIntegerArray::SetSize(Integer n) {
    if (n <= 0) {
        FItems.clear();
        FItems.shrink_to_fit();
        FCount = FCapacity = 0;
        return;
    }
    if (n > FCapacity) {
        // The step doubles before it is used, so the default 10 gives growths of 20, 40, 80 and
        // then 100 each time.
        FGrowthStep = FGrowthStep * 2 < FMaxStep ? FGrowthStep * 2 : FMaxStep;
        // When one step does not reach n, the capacity becomes exactly n: from capacity 20 with a
        // step of 40, n = 50 gives 60 but n = 500 gives 500.
        Resize(FCapacity + FGrowthStep >= n ? FCapacity + FGrowthStep : n);
    } else if (n < FCount && FShrinkStep < FCapacity - n) {
        // Storage shrinks only when the slack exceeds the shrink step. At capacity 100 and step
        // 10, n = 95 keeps the storage, while n = 80 cuts it to 80 and raises the step to 20. The
        // capacity is then below the old FCount, which is why the fill below stops at the smaller
        // of the two.
        FShrinkStep = FShrinkStep * 2 < FMaxStep ? FShrinkStep * 2 : FMaxStep;
        Resize(n);
    }
    // Elements past the count read as zero when the count grows again.
    if (n < FCount)
        std::fill(FItems.begin() + n, FItems.begin() + (FCount < FCapacity ? FCount : FCapacity), 0);
    FCount = n;
}

void TMRVIntegerArray::Append(Integer value) {
    SetSize(FCount + 1);
    FItems[static_cast<std::size_t>(FCount - 1)] = value;
}

void TMRVIntegerArray::Insert(Integer index, Integer value) {
    const Integer oldCount = FCount;
    if (index >= oldCount) {
        Append(value);
        return;
    }
    if (index < 0)
        index = 0;
    // Grow first and take the pointer afterwards, because SetSize may move the storage.
    SetSize(oldCount + 1);
    Integer *items = FItems.data();
    std::memmove(items + index + 1, items + index,
                 static_cast<std::size_t>(oldCount - index) * sizeof(Integer));
    items[index] = value;
}

void TMRVIntegerArray::Delete(Integer index) {
    // With one element or none left, the index is not looked at and the storage is released.
    if (FCount <= 1) {
        SetSize(0);
        return;
    }
    Integer *items = FItems.data();
    std::memmove(items + index, items + index + 1,
                 static_cast<std::size_t>(FCount - index - 1) * sizeof(Integer));
    // The vacated slot is zeroed by hand because the count is lowered without SetSize. This keeps
    // the rule that elements past the count are zero.
    items[FCount - 1] = 0;
    --FCount;
}

void TMRVIntegerArray::MoveTo(Integer from, Integer to) {
    if (from == to)
        return;
    Integer *items = FItems.data();
    const Integer value = items[from];
    // Neighbours need their own case: for to = from + 1 the last branch would put the element at
    // to - 1, its old place, and nothing would move.
    if (to == from + 1 || to == from - 1) {
        items[from] = items[to];
        items[to] = value;
    } else if (to < from) {
        // Moving 3 to 1 in a b c d e shifts b and c up one place and gives a d b c e.
        std::memmove(items + to + 1, items + to, static_cast<std::size_t>(from - to) * sizeof(Integer));
        items[to] = value;
    } else {
        // Moving 1 to 4 in a b c d e shifts c and d down one place and stores b at 3, giving a c d
        // b e.
        std::memmove(items + from, items + from + 1,
                     static_cast<std::size_t>(to - from - 1) * sizeof(Integer));
        items[to - 1] = value;
    }
}

// An empty source returns before the destination is resized, so the destination keeps its former
// elements. Assign, in contrast, empties its target in that case.
void TMRVIntegerArray::CopyTo(TMRVIntegerArray &destination, Integer start, Integer count) const {
    if (FCount == 0 || &destination == this)
        return;
    destination.SetSize(count);
    if (count > 0)
        std::memcpy(destination.FItems.data(), FItems.data() + start,
                    static_cast<std::size_t>(count) * sizeof(Integer));
}

// Only the elements and the count are taken over; the growth and shrink steps stay those of this
// array.
void TMRVIntegerArray::Assign(const TMRVIntegerArray &other) {
    if (&other == this)
        return;
    SetSize(other.FCount);
    if (other.FCount > 0)
        std::memcpy(FItems.data(), other.FItems.data(),
                    static_cast<std::size_t>(other.FCount) * sizeof(Integer));
}

Integer TMRVIntegerArray::IndexOf(Integer value) const {
    for (Integer i = 0; i < FCount; ++i)
        if (FItems[static_cast<std::size_t>(i)] == value)
            return i;
    return -1;
}

// TMRVBitsArray

namespace {

constexpr const char *InvalidBitText = "Invalid bit no = %d, number of bits = %d";

} // namespace

TMRVBitsArray::~TMRVBitsArray() {
    try {
        if (FBitmap)
            MemoryManager->FreeAndNillMem(FBitmap);
    } catch (const Exception &) {
        // Released all the same; a destructor cannot report the overrun.
    }
}

// For 11 bits the mask is (1 << 3) - 1 = 7, which keeps bits 8 to 10 in byte 1. A bit count
// divisible by 8 must be skipped, since the byte it would index lies past the bitmap.
void TMRVBitsArray::ClearBitsPastEnd() {
    if (FBitmap && (FBitCount & 7) != 0)
        FBitmap[FBitCount >> 3] &= static_cast<Byte>((1u << (FBitCount & 7)) - 1);
}

void TMRVBitsArray::SetSize(Integer n) {
    if (n <= 0) {
        if (FBitmap)
            MemoryManager->FreeAndNillMem(FBitmap);
        FBitCount = FSetBitCount = 0;
        return;
    }
    const Integer bytes = (n + 7) / 8;
    // Growth leaves FSetBitCount as it is, which is right only because the added bytes start as
    // zero.
    if (FBitmap)
        MemoryManager->ReallocMemAndClearTail(FBitmap, bytes);
    else
        FBitmap = static_cast<Byte *>(MemoryManager->AllocMem(bytes));
    const Integer oldCount = FBitCount;
    // Must be set before ClearBitsPastEnd and the recount, as both work from FBitCount.
    FBitCount = n;
    if (n < oldCount) {
        // Stale bits past the new end would reappear as set on a later growth.
        ClearBitsPastEnd();
        FSetBitCount = GetNonZeroBitCount();
    }
}

bool TMRVBitsArray::GetBit(Integer i) const {
    if (i < 0 || i >= FBitCount)
        throw EMRVException(10394, InvalidBitText, i, FBitCount);
    return CheckNullFlag(i, FBitmap);
}

void TMRVBitsArray::SetBit(Integer i, bool value) {
    if (i < 0 || i >= FBitCount)
        throw EMRVException(10395, InvalidBitText, i, FBitCount);
    // Without this test, setting a bit to the state it already has would shift the kept count.
    if (CheckNullFlag(i, FBitmap) == value)
        return;
    SetNullFlag(value, i, FBitmap);
    FSetBitCount += value ? 1 : -1;
}

void TMRVBitsArray::SetAllBits() {
    if (!FBitmap)
        return;
    // This also sets the unused bits of the last byte, so they have to be cleared again before the
    // count is set to FBitCount.
    std::memset(FBitmap, 0xFF, static_cast<std::size_t>(ByteCount()));
    ClearBitsPastEnd();
    FSetBitCount = FBitCount;
}

Integer TMRVBitsArray::GetNonZeroBitCount() const {
    if (FBitCount < 1 || !FBitmap)
        return 0;
    // For 77 bits there are 9 full bytes: eight are counted as one word, the ninth alone, and the
    // last 5 bits through the mask 0x1F.
    const Integer full = FBitCount >> 3;
    Integer count = 0;
    Integer i = 0;
    for (; i + 8 <= full; i += 8) {
        UInt64 word;
        std::memcpy(&word, FBitmap + i, 8);
        count += std::popcount(word);
    }
    for (; i < full; ++i)
        count += std::popcount(static_cast<unsigned>(FBitmap[i]));
    if (FBitCount & 7)
        count += std::popcount(static_cast<unsigned>(FBitmap[full] & ((1u << (FBitCount & 7)) - 1)));
    return count;
}

Integer TMRVBitsArray::GetBitNoByBitPosition(Integer k) const {
    if (k < 0 || k >= FSetBitCount)
        throw EMRVException(10428, InvalidBitText, k, FSetBitCount);
    // When every bit is set, position and bit number coincide, so the scan is skipped.
    if (FSetBitCount == FBitCount)
        return k;
    Integer total = 0;
    const Integer bytes = ByteCount();
    for (Integer b = 0; b < bytes; ++b) {
        const Integer inByte = std::popcount(static_cast<unsigned>(FBitmap[b]));
        // The wanted bit is in this byte. With bytes 0x05, 0x18 and k = 3, byte 0 accounts for two
        // bits, one more is dropped from 0x18, and the lowest one left is bit 4, so the result is
        // 12.
        if (total + inByte > k) {
            unsigned bits = FBitmap[b];
            for (Integer skip = k - total; skip > 0; --skip)
                bits &= bits - 1; // drop the lowest set bit
            return b * 8 + std::countr_zero(bits);
        }
        total += inByte;
    }
    // Unreachable while the set-bit count matches the bitmap (it is recounted on load).
    throw EMRVException(10428, InvalidBitText, k, FSetBitCount);
}

Integer TMRVBitsArray::GetBitPositionByBitNo(Integer i) const {
    if (i < 0 || i >= FBitCount)
        throw EMRVException(10429, InvalidBitText, i, FBitCount);
    if (FSetBitCount == FBitCount)
        return i;
    // Starting at -1 makes this the inverse of GetBitNoByBitPosition for a set bit. With bytes
    // 0x05, 0x18, bit 12 gives -1 + 2 + 2 = 3. A clear bit gives the position of the nearest set
    // bit below it, or -1 if there is none.
    Integer rank = -1;
    const Integer byteIndex = i >> 3;
    Integer b = 0;
    for (; b + 8 <= byteIndex; b += 8) {
        UInt64 word;
        std::memcpy(&word, FBitmap + b, 8);
        rank += std::popcount(word);
    }
    for (; b < byteIndex; ++b)
        rank += std::popcount(static_cast<unsigned>(FBitmap[b]));
    const unsigned mask = (2u << (i & 7)) - 1; // bits 0 .. i mod 8
    return rank + std::popcount(static_cast<unsigned>(FBitmap[byteIndex]) & mask);
}

bool TMRVBitsArray::FindBit(bool value, Integer &index) const {
    for (Integer i = 0; i < FBitCount; ++i)
        if (CheckNullFlag(i, FBitmap) == value) {
            index = i;
            return true;
        }
    return false;
}

bool TMRVBitsArray::Find(bool fromEdge, bool forward, Integer start, Integer &index) const {
    // Without fromEdge the bit at start itself is excluded, so passing the last result back in
    // walks through the set bits. The range check below also rejects an empty bitmap.
    Integer i = fromEdge ? (forward ? 0 : FBitCount - 1) : (forward ? start + 1 : start - 1);
    if (i < 0 || i >= FBitCount)
        return false;
    // A byte at a time, its set bits found by their rank: a sparse view skips its empty stretches
    // eight bits per step.
    const Integer lastByte = (FBitCount - 1) >> 3;
    Integer byteNo = i >> 3;
    if (forward) {
        // The shift pair clears the bits below i in the first byte; later bytes are taken whole.
        unsigned bits = static_cast<unsigned>(FBitmap[byteNo]) >> (i & 7) << (i & 7);
        while (bits == 0) {
            if (++byteNo > lastByte)
                return false;
            bits = FBitmap[byteNo];
        }
        const Integer found = (byteNo << 3) + std::countr_zero(bits);
        if (found >= FBitCount)
            return false;
        index = found;
        return true;
    }
    // Keeps bits 0 to i mod 8 of the first byte, so nothing above i can be found.
    unsigned bits = static_cast<unsigned>(FBitmap[byteNo]) & ((2u << (i & 7)) - 1);
    while (bits == 0) {
        if (--byteNo < 0)
            return false;
        bits = FBitmap[byteNo];
    }
    // The highest set bit is the nearest one going backward: 0x18 has 27 leading zeros in 32 bits,
    // which gives bit 4.
    index = (byteNo << 3) + 31 - std::countl_zero(bits);
    return true;
}

void TMRVBitsArray::SaveToStream(TMRVStream *stream) const {
    // Both counts are written even for an empty bitmap, since LoadFromStream always reads them.
    SaveDataToStream(&FBitCount, 4, stream, 10398);
    SaveDataToStream(&FSetBitCount, 4, stream, 10427);
    if (FBitCount < 1)
        return;
    if (!FBitmap)
        throw EMRVException(10399, "Nil pointer occured");
    SaveDataToStream(FBitmap, ByteCount(), stream, 10400);
}

void TMRVBitsArray::LoadFromStream(TMRVStream *stream) {
    Integer n = 0, stored = 0;
    LoadDataFromStream(&n, 4, stream, 10401);
    // Read to move the stream on to the bitmap bytes; the value is not used.
    LoadDataFromStream(&stored, 4, stream, 10426);
    // A damaged count must not size a bitmap larger than the bytes that follow it.
    if (n < 0 || (Int64(n) + 7) / 8 > stream->Size() - stream->Position())
        throw EMRVException(10402,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                            "Bytes Read = %d",
                            stream->Position(), stream->Size(), (Int64(n) + 7) / 8, 0);
    // Emptying first makes the next call allocate a fresh bitmap. It comes after the size check,
    // so a refused count leaves the old contents in place.
    SetSize(0);
    SetSize(n);
    if (n >= 1) {
        LoadDataFromStream(FBitmap, ByteCount(), stream, 10402);
        // The stream may hold set bits past the end, which would break the invariant that select
        // relies on.
        ClearBitsPastEnd();
    }
    // The stored count is not trusted: select and rank walk the bitmap by it.
    FSetBitCount = GetNonZeroBitCount();
}

// Names

AnsiString GetTemporaryName(std::string_view prefix) {
    return AnsiString(prefix) + CreateGuidString();
}

AnsiString BracketFieldName(std::string_view name) {
    AnsiString bracketed;
    bracketed.reserve(name.size() + 2);
    bracketed.push_back('[');
    bracketed.append(name);
    bracketed.push_back(']');
    // Only a blank or a reserved word leads to brackets: Order Date becomes [Order Date]. Other
    // special characters do not.
    if (name.find(' ') != std::string_view::npos)
        return bracketed;
    if (FindReservedWord(name) >= 0)
        return bracketed;
    return AnsiString(name);
}

namespace {
// The name as the operating system takes it: UTF-8, '\\' as a separator.
std::filesystem::path DatabaseFilePath(std::string_view fileName) {
    // Converting before replacing matters: in UTF-8 the byte of a backslash cannot be part of
    // another character.
    std::string utf8 = AnsiToUtf8(fileName);
    for (char &c : utf8)
        if (c == '\\')
            c = '/';
    return std::filesystem::path(utf8);
}
} // namespace

AnsiString CanonicalDatabaseFileName(std::string_view fileName) {
    const std::filesystem::path given = DatabaseFilePath(fileName);
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(given, error);
    if (error)
        path = given;
    // Unlike canonical, this accepts a path whose last parts do not exist yet, so a file still to
    // be created gets a name too. On failure the path is only normalised as text, without
    // resolving links.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error)
        canonical = path.lexically_normal();
    return Utf8ToAnsi(canonical.string());
}

bool SameDatabaseFileName(std::string_view name1, std::string_view name2) {
    const AnsiString canonical1 = CanonicalDatabaseFileName(name1);
    const AnsiString canonical2 = CanonicalDatabaseFileName(name2);
    // Equal canonical names settle it without the files having to exist.
    if (canonical1 == canonical2)
        return true;
    // Two names of existing files are one file when they reach the same device and inode: a hard
    // link, or another spelling on a mount that ignores letter case.
    std::error_code error;
    // A missing file yields an error or false here, so the names then count as different.
    const bool same =
        std::filesystem::equivalent(DatabaseFilePath(canonical1), DatabaseFilePath(canonical2), error);
    return !error && same;
}
