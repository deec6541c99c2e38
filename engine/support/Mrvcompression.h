// BLOB compression: the engine's CRC32, the compression dispatch over zlib, bzip2 and the PPM coder,
// and TMRVCompressedBLOBStream, which shows a stored BLOB (raw bytes, or a chain of compressed blocks
// each behind a 20-byte header) as a plain stream of its content.
#pragma once

#include <memory>
#include <vector>

#include "Mrvcompression_types.h"
#include "Mrvstreams.h"
#include "Rtltypes.h"

// ---- CRC32 -------------------------------------------------------------------------------------

// The reflected CRC-32 of polynomial 0xEDB88320 with no inversion: the register starts at initial
// (callers pass 0) and the result is used as it is, so CRC32(CRC32(0, a), b) = CRC32(0, a + b).
// A missing buffer or a length of 0 or below gives initial.
Cardinal CRC32(Cardinal initial, const void *buffer, Integer length);

// ---- Compression dispatch ----------------------------------------------------------------------

enum TMRVCompressionLevel : Byte { aclNone, aclFastest, aclNormal, aclMaximum };

extern const char *const MRVCompressionAlgorithmNames[4];

// The algorithm by its name, upper-cased; an unknown name gives acaNone.
TMRVCompressionAlgorithm GetCompressionAlgorithm(const AnsiString &name);

// Compresses a whole buffer with the algorithm at the mode (0..9). Never raises: false for acaNone,
// 0 bytes, an unknown algorithm or any failure of the coder. output holds outputSize bytes.
bool MRVInternalCompressBuffer(TMRVCompressionAlgorithm algorithm, Byte mode, const void *input,
                               Integer inputSize, std::vector<Byte> &output, Integer &outputSize);

// Decompresses a whole buffer. On entry size is the expected length, which bounds the result; on
// return the length produced. Never raises: false for acaNone, 0 bytes or any failure.
bool MRVInternalDecompressBuffer(TMRVCompressionAlgorithm algorithm, const void *input, Integer inputSize,
                                 std::vector<Byte> &output, Integer &size);

// ---- Compressed BLOB stream ----------------------------------------------------------------------

constexpr Integer DefaultBLOBBlockSize = 102400; // mode 0
constexpr Integer BlockSizeForFastest = 524288;  // modes 1-3
constexpr Integer BlockSizeForNormal = 1048576;  // modes 4-6
constexpr Integer BlockSizeForMax = 1572864;     // modes 7-9

// The block size of a new compressed BLOB whose descriptor gives 0.
Integer DefaultBlockSizeForMode(Byte mode);

// The 20-byte header before each block: {int32 C, int32 U, uint32 CRC32 of the U bytes, int64
// distance to the next header = 20 + C}, little-endian.
struct TMRVCompressedStreamBlockHeader {
    static constexpr Integer Size = 20;

    Integer CompressedSize = 0;
    Integer UncompressedSize = 0;
    Cardinal Crc32 = 0;
    Int64 Distance = 0;

    void ToBytes(Byte *bytes) const;
    static TMRVCompressedStreamBlockHeader FromBytes(const Byte *bytes);
};

// The headers of a chain in block order with the stream position of each header.
class TMRVCompressedStreamBlockHeadersArray {
public:
    // To 0 empties everything; growing doubles the grow step (at most the step limit) and allocates
    // the larger of the new count and the old allocation + step; shrinking well below the
    // allocation cuts it to the count.
    void SetSize(Int64 newCount);
    Int64 AppendItem(const TMRVCompressedStreamBlockHeader &header, Int64 position);
    // The index of the last block whose position is not above value (0 when empty).
    Int64 FindPosition(Int64 value) const;

    Int64 Count() const { return FItemCount; }
    TMRVCompressedStreamBlockHeader &Header(Int64 index) { return FHeaders[static_cast<std::size_t>(index)]; }
    const TMRVCompressedStreamBlockHeader &Header(Int64 index) const {
        return FHeaders[static_cast<std::size_t>(index)];
    }
    Int64 &Position(Int64 index) { return FPositions[static_cast<std::size_t>(index)]; }
    Int64 Position(Int64 index) const { return FPositions[static_cast<std::size_t>(index)]; }
    Int64 AllocatedCount() const { return FAllocatedCount; }

private:
    std::vector<TMRVCompressedStreamBlockHeader> FHeaders;
    std::vector<Int64> FPositions;
    Int64 FItemCount = 0;
    Int64 FAllocatedCount = 0;
    Int64 FGrowStep = 10;
    Int64 FShrinkStep = 10;
    Int64 FStepLimit = 10000;
};

// A stored BLOB as a plain stream of its content. Compressed BLOBs grow only at their end; a write
// inside the content raises 10109. The underlying stream belongs to the caller; Descriptor is kept
// up to date for the owner to read back after writing.
class TMRVCompressedBLOBStream : public TMRVStream {
public:
    // Seeks the underlying stream to the descriptor's start (10103) and loads the chain (10080,
    // 10082, 10083, 10088). A compressed BLOB needs a block size above 0 (10084), except a new one
    // with 0, which gets the default of its mode. An uncompressed one that is not new needs its
    // bytes in the stream unless short streams are accepted (10081).
    TMRVCompressedBLOBStream(TStream *stream, const TMRVBLOBDescriptor &descriptor, bool newBLOB,
                             bool acceptShortStream = false);
    ~TMRVCompressedBLOBStream() override;

    Integer Read(void *buffer, Integer count) override;
    Integer Write(const void *buffer, Integer count) override;
    Int64 Seek(Int64 offset, Word origin) override;
    void SetSize(Int64 newSize) override;
    Int64 Size() override;

    // The underlying stream's size, headers and leftover bytes included.
    Int64 GetCompressedSize();
    // (1 - compressed / uncompressed) x 100 for a compressed, non-empty BLOB, else 0.
    double GetCompressionRate();

    const TMRVCompressedStreamBlockHeadersArray &Headers() const { return *FHeaders; }

    TMRVBLOBDescriptor Descriptor;

private:
    bool Compressed() const { return FAlgorithm != acaNone; }
    void LoadHeaders();
    // Decompresses block index into FBlock (kept for the next read of the same block).
    const std::vector<Byte> &LoadBlock(Int64 index);
    void InternalWriteBlock(Int64 index, const Byte *data, Integer count);
    void InternalWriteBeyondEOF();
    void InternalIncreaseSize(Int64 newSize);
    void InternalDecreaseSize(Int64 newSize);
    void CalculateRate();
    void ForgetBlock() { FBlockIndex = -1; }

    TStream *FStream;
    TMRVCompressionAlgorithm FAlgorithm;
    Byte FMode;
    std::unique_ptr<TMRVCompressedStreamBlockHeadersArray> FHeaders;
    Int64 FUncompressedSize = 0;
    Int64 FCompressedSize = 0;
    Int64 FPosition = 0;
    Integer FCurrentBlock = 0;
    double FRate = 0;
    bool FAcceptShortStream;
    Int64 FStartPosition;
    // The last decompressed block and its index (-1: none).
    std::vector<Byte> FBlock;
    Int64 FBlockIndex = -1;
};
