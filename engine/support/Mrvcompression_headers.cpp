// The 20-byte block header of a compressed BLOB in its little-endian stored form, and the in-memory
// array of a chain's headers with the stream position of each.
#include <algorithm>
#include <cstring>

#include "Mrvcompression.h"

namespace {

// Shifting the value out byte by byte gives the same stored bytes on any host and needs no
// alignment. A negative value is sign-extended first, so an Integer of -2 becomes FE FF FF FF.
template <class T> void PutLE(Byte *bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); i++)
        bytes[i] = static_cast<Byte>(static_cast<UInt64>(value) >> (8 * i));
}
template <class T> T GetLE(const Byte *bytes) {
    UInt64 v = 0;
    for (std::size_t i = 0; i < sizeof(T); i++)
        v |= static_cast<UInt64>(bytes[i]) << (8 * i);
    return static_cast<T>(v);
}

} // namespace

// The offsets are the stored layout: three 4-byte fields, then the 8-byte Distance at 12, ending
// at 20. The caller supplies all 20 bytes, and FromBytes must read the same offsets.
void TMRVCompressedStreamBlockHeader::ToBytes(Byte *bytes) const {
    PutLE(bytes, CompressedSize);
    PutLE(bytes + 4, UncompressedSize);
    PutLE(bytes + 8, Crc32);
    PutLE(bytes + 12, Distance);
}

TMRVCompressedStreamBlockHeader TMRVCompressedStreamBlockHeader::FromBytes(const Byte *bytes) {
    TMRVCompressedStreamBlockHeader header;
    header.CompressedSize = GetLE<Integer>(bytes);
    header.UncompressedSize = GetLE<Integer>(bytes + 4);
    header.Crc32 = GetLE<Cardinal>(bytes + 8);
    header.Distance = GetLE<Int64>(bytes + 12);
    return header;
}

// Both vectors hold FAllocatedCount entries, of which the first FItemCount are in use. The steps
// double up to FStepLimit, and small reductions keep the spare entries, so repeated small changes
// rarely reallocate.
void TMRVCompressedStreamBlockHeadersArray::SetSize(Int64 newCount) {
    if (newCount <= 0) {
        FHeaders.clear();
        FHeaders.shrink_to_fit();
        FPositions.clear();
        FPositions.shrink_to_fit();
        FItemCount = 0;
        FAllocatedCount = 0;
        return;
    }
    if (newCount > FAllocatedCount) {
        FGrowStep = std::min(FGrowStep * 2, FStepLimit);
        // The maximum covers a request larger than one growth step.
        FAllocatedCount = std::max(newCount, FAllocatedCount + FGrowStep);
        FHeaders.resize(static_cast<std::size_t>(FAllocatedCount));
        FPositions.resize(static_cast<std::size_t>(FAllocatedCount));
    } else if (newCount < FItemCount && FAllocatedCount - newCount > FShrinkStep) {
        FShrinkStep = std::min(FShrinkStep * 2, FStepLimit);
        FAllocatedCount = newCount;
        FHeaders.resize(static_cast<std::size_t>(newCount));
        FPositions.resize(static_cast<std::size_t>(newCount));
    }
    FItemCount = newCount;
}

Int64 TMRVCompressedStreamBlockHeadersArray::AppendItem(const TMRVCompressedStreamBlockHeader &header,
                                                        Int64 position) {
    Int64 index = FItemCount;
    SetSize(FItemCount + 1);
    Header(index) = header;
    Position(index) = position;
    return index;
}

// Needs ascending positions. With 0, 100 and 250, the value 99 gives 0 and 100 gives 1; an empty
// array or a value before the first also gives 0. The spare entries stay out of the search because
// they would break the order.
Int64 TMRVCompressedStreamBlockHeadersArray::FindPosition(Int64 value) const {
    auto end = FPositions.begin() + static_cast<std::ptrdiff_t>(FItemCount);
    auto it = std::upper_bound(FPositions.begin(), end, value);
    return it == FPositions.begin() ? 0 : (it - FPositions.begin()) - 1;
}
