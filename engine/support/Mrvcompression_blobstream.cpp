// TMRVCompressedBLOBStream: the content of a stored BLOB as a plain stream. Uncompressed BLOBs pass
// straight through to their stream; compressed ones are a chain of blocks that grows at its end,
// is cut by SetSize, and is read block by block with the last decompressed block kept.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Mrvcompression.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

namespace {

constexpr Integer HeaderSize = TMRVCompressedStreamBlockHeader::Size;

// The texts are shared between steps, so the error number is what tells them apart: TooSmallText
// serves 10081 and 10082, StreamSizeText 10092 and 10093.
constexpr const char *PositionText = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char *TooSmallText = "Stream size = %d too small. Should be at least = %d";
constexpr const char *ReadText =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char *WriteText =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char *StreamSizeText = "Invalid stream size = %d. Should be = %d";
constexpr const char *DecompressText = "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d";
constexpr const char *UncompSizeText = "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";

// A position named in an error message: a damaged distance must not overflow the sum.
Int64 SaturatedSum(Int64 a, Int64 b) {
    // A sum of two signed values overflows only when both have the same sign, so the sign of b
    // alone tells which limit to return.
    Int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// A MemoryManager block that is freed on every path.
class TMemoryBlock {
public:
    // If GetMem raises, the object never exists and its destructor does not run, so there is
    // nothing to free.
    explicit TMemoryBlock(Int64 size) : FData(MemoryManager->GetMem(size)) {}
    ~TMemoryBlock() {
        try {
            MemoryManager->FreeMem(FData);
        } catch (...) {
            // An overrun is reported by the allocator; a destructor cannot pass it on.
        }
    }
    // A copy would hold the same pointer and free it a second time.
    TMemoryBlock(const TMemoryBlock &) = delete;
    TMemoryBlock &operator=(const TMemoryBlock &) = delete;
    void *Data() const { return FData; }

private:
    void *FData;
};

} // namespace

// Any mode above 6 takes the largest size, values beyond 9 included. Larger blocks give the coder
// more data to work on, but a read of a single byte then has to decompress more.
Integer DefaultBlockSizeForMode(Byte mode) {
    if (mode == 0)
        return DefaultBLOBBlockSize;
    if (mode <= 3)
        return BlockSizeForFastest;
    if (mode <= 6)
        return BlockSizeForNormal;
    return BlockSizeForMax;
}

TMRVCompressedBLOBStream::TMRVCompressedBLOBStream(TStream *stream, const TMRVBLOBDescriptor &descriptor,
                                                   bool newBLOB, bool acceptShortStream)
    : Descriptor(descriptor), FStream(stream), FAlgorithm(descriptor.CompressionAlgorithm),
      FMode(descriptor.CompressionMode), FHeaders(std::make_unique<TMRVCompressedStreamBlockHeadersArray>()),
      FAcceptShortStream(acceptShortStream), FStartPosition(descriptor.StartPosition) {
    Integer blockSize = descriptor.BlockSize;
    if (Compressed()) {
        if (newBLOB && blockSize == 0)
            blockSize = DefaultBlockSizeForMode(FMode);
        // Every position is divided by the block size.
        if (blockSize <= 0)
            throw EMRVException(10084, "Invalid BLOB block size = %d", blockSize);
    }
    // Must be set before LoadHeaders runs, which checks each block against it. The descriptor gets
    // the same value, so the owner can store a default that was chosen here; without it the chain
    // could not be divided into blocks again.
    BlockSize = blockSize;
    Descriptor.BlockSize = blockSize;
    if (FStream == nullptr)
        throw EMRVException(10103, PositionText, FStartPosition, 0, 0);
    SetStreamPosition(FStream, FStartPosition, 10103);
    if (Compressed()) {
        // With a count of 0 LoadHeaders reads nothing, so bytes already lying at the start
        // position are not taken for headers and the first block is written over them.
        if (newBLOB)
            Descriptor.BlockCount = 0;
        LoadHeaders();
        // The sum from the headers replaces whatever the caller's descriptor claimed.
        Descriptor.UncompressedSize = FUncompressedSize;
    } else if (newBLOB) {
        FUncompressedSize = 0;
        Descriptor.UncompressedSize = 0;
    } else {
        FUncompressedSize = descriptor.UncompressedSize;
        // The size counts from the beginning of the underlying stream, so the start is added: a
        // BLOB of 50 bytes at position 100 needs a stream of 150.
        Int64 streamSize = FStream->Size();
        if (!FAcceptShortStream && streamSize < FStartPosition + FUncompressedSize)
            throw EMRVException(10081, TooSmallText, streamSize, FStartPosition + FUncompressedSize);
    }
    FPosition = 0;
    FCurrentBlock = 0;
    CalculateRate();
}

TMRVCompressedBLOBStream::~TMRVCompressedBLOBStream() = default;

// Walks the chain by reading a header and jumping over its data: a header at 0 with 1000
// compressed bytes puts the next one at 1020. Nothing is decompressed here, so damage inside the
// data shows only when LoadBlock reaches that block.
void TMRVCompressedBLOBStream::LoadHeaders() {
    FUncompressedSize = 0;
    FCompressedSize = 0;
    Int64 position = FStream->Position();
    if (position != FStartPosition)
        throw EMRVException(10080, PositionText, FStartPosition, position, FStream->Size());
    FHeaders->SetSize(0);
    Int64 streamSize = FStream->Size();
    for (Int64 i = 0; i < Descriptor.BlockCount; i++) {
        position = FStream->Position();
        // Checked before the read, so that a chain cut off in a header ends at the last complete
        // one. When short streams are accepted, the descriptor's count is lowered to the blocks
        // really found.
        if (streamSize - position < HeaderSize) {
            if (FAcceptShortStream) {
                Descriptor.BlockCount = i;
                break;
            }
            throw EMRVException(10082, TooSmallText, streamSize, position + HeaderSize);
        }
        Byte bytes[HeaderSize];
        LoadDataFromStream(bytes, HeaderSize, FStream, 10082);
        TMRVCompressedStreamBlockHeader header = TMRVCompressedStreamBlockHeader::FromBytes(bytes);
        // The distance is always 20 + C; any other value is damage and could loop on one spot.
        if (header.CompressedSize < 0 || header.Distance != Int64{header.CompressedSize} + HeaderSize)
            throw EMRVException(10083, PositionText, SaturatedSum(position, header.Distance), position,
                                streamSize);
        FUncompressedSize += header.UncompressedSize;
        FCompressedSize += header.CompressedSize;
        // The stored position is that of the header; LoadBlock adds the header size to get to the
        // data.
        FHeaders->AppendItem(header, position);
        SetStreamPosition(FStream, position + header.Distance, 10083);
    }
    // Every block but the last holds exactly the block size; the last 1 to block size bytes.
    Int64 count = FHeaders->Count();
    // Read and Seek find a block by dividing the position, which works only if the earlier blocks
    // are full: with blocks of 102400, position 250000 is offset 45200 of block 2. The check waits
    // for the end of the walk because only then is it known which block is the last.
    for (Int64 i = 0; i < count; i++) {
        Integer u = FHeaders->Header(i).UncompressedSize;
        bool fits = i + 1 < count ? u == BlockSize : u >= 1 && u <= BlockSize;
        if (!fits)
            throw EMRVException(10088, UncompSizeText, i + 1 < count ? BlockSize : u, u);
    }
}

// Returns a reference to the one cached block, which the next load of a different block replaces;
// a caller that needs the bytes longer must copy them. Small sequential reads decompress each
// block once, since the index is compared first.
const std::vector<Byte> &TMRVCompressedBLOBStream::LoadBlock(Int64 index) {
    if (index == FBlockIndex)
        return FBlock;
    const TMRVCompressedStreamBlockHeader &header = FHeaders->Header(index);
    Integer c = header.CompressedSize;
    Integer u = header.UncompressedSize;
    // Sizes that no block of this chain can have are refused before anything is allocated.
    if (c <= 0 || u <= 0 || u > BlockSize)
        throw EMRVException(10087, DecompressText, FAlgorithm, c, u);
    Int64 dataPosition = FHeaders->Position(index) + HeaderSize;
    Int64 streamSize = FStream->Size();
    if (dataPosition + c > streamSize)
        throw EMRVException(10086, ReadText, dataPosition, streamSize, c,
                            std::max<Int64>(0, streamSize - dataPosition));
    SetStreamPosition(FStream, dataPosition, 10086);
    std::vector<Byte> output;
    Integer size = u;
    {
        TMemoryBlock compressed(c);
        LoadDataFromStream(compressed.Data(), c, FStream, 10086);
        // Forgotten before the attempt, so that a failure below leaves no index claiming a valid
        // cache. The new bytes stay in a local buffer until their length and checksum have passed.
        FBlockIndex = -1;
        if (!MRVInternalDecompressBuffer(FAlgorithm, compressed.Data(), c, output, size))
            throw EMRVException(10087, DecompressText, FAlgorithm, c, u);
    }
    if (size != u)
        throw EMRVException(10088, UncompSizeText, size, u);
    // The checksum covers the uncompressed bytes, so it tests the stored data and the
    // decompression together.
    Cardinal crc = CRC32(0, output.data(), size);
    if (crc != header.Crc32)
        throw EMRVException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", crc,
                            header.Crc32);
    FBlock = std::move(output);
    FBlockIndex = index;
    return FBlock;
}

// Compresses count bytes and writes them behind a new header at the position recorded for index,
// so the entry must already exist. Compression comes first: if it fails, neither the header entry
// nor the stream has changed.
void TMRVCompressedBLOBStream::InternalWriteBlock(Int64 index, const Byte *data, Integer count) {
    std::vector<Byte> output;
    Integer outputSize = 0;
    if (!MRVInternalCompressBuffer(FAlgorithm, FMode, data, count, output, outputSize))
        throw EMRVException(10085,
                            "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                            FAlgorithm, FMode, count, outputSize);
    // The cached copy holds the block's old content.
    if (index == FBlockIndex)
        ForgetBlock();
    TMRVCompressedStreamBlockHeader &header = FHeaders->Header(index);
    // Only the difference is added: a new entry starts at 0 and adds its whole size, while a block
    // going from 400 to 650 bytes adds 250.
    FCompressedSize += outputSize - header.CompressedSize;
    header.UncompressedSize = count;
    header.Crc32 = CRC32(0, data, count);
    header.CompressedSize = outputSize;
    header.Distance = Int64{outputSize} + HeaderSize;
    // After the two writes below, the stream stands right behind this block. Write relies on that
    // when it takes the stream's position for the next block.
    SetStreamPosition(FStream, FHeaders->Position(index), 10099);
    Byte bytes[HeaderSize];
    header.ToBytes(bytes);
    SaveDataToStream(bytes, HeaderSize, FStream, 10100);
    SaveDataToStream(output.data(), outputSize, FStream, 10101);
}

Integer TMRVCompressedBLOBStream::Read(void *buffer, Integer count) {
    if (!Compressed()) {
        // The underlying stream may have been moved since the last call, so its position is set
        // from FPosition each time.
        FStream->Seek(FStartPosition + FPosition, soFromBeginning);
        Integer done = FStream->Read(buffer, count);
        FPosition = FStream->Position() - FStartPosition;
        return done;
    }
    if (count < 1 || FPosition < 0 || FPosition >= FUncompressedSize)
        return 0;
    auto *out = static_cast<Byte *>(buffer);
    Integer done = 0;
    FCurrentBlock = static_cast<Integer>(FPosition / BlockSize);
    while (FPosition < FUncompressedSize && done < count) {
        const std::vector<Byte> &block = LoadBlock(FCurrentBlock);
        Integer offset = static_cast<Integer>(FPosition % BlockSize);
        // The smallest of what is left in the block, in the request and in the content. With
        // blocks of 102400, reading 1000 bytes at 102000 takes 400 from block 0 and 600 from block
        // 1.
        Int64 n = std::min<Int64>({BlockSize - offset, count - done, FUncompressedSize - FPosition});
        if (n <= 0 || offset + n > static_cast<Int64>(block.size()))
            throw EMRVException(10090, "Cannot read from stream. ReadSize = %d", n);
        std::memcpy(out + done, block.data() + offset, static_cast<std::size_t>(n));
        done += static_cast<Integer>(n);
        FPosition += n;
        if (done < count)
            FCurrentBlock++;
    }
    return done;
}

Integer TMRVCompressedBLOBStream::Write(const void *buffer, Integer count) {
    if (!Compressed()) {
        FStream->Seek(FStartPosition + FPosition, soFromBeginning);
        Integer done = FStream->Write(buffer, count);
        FUncompressedSize = FStream->Size() - FStartPosition;
        FPosition = FStream->Position() - FStartPosition;
        Descriptor.UncompressedSize = FUncompressedSize;
        return done;
    }
    if (count < 1)
        return 0;
    // Blocks are compressed whole: the content can only grow at its end.
    if (FPosition < FUncompressedSize)
        throw EMRVException(10109, "Cannot write inside a compressed BLOB. Position = %d, Size = %d",
                            FPosition, FUncompressedSize);
    if (FPosition > FUncompressedSize)
        InternalWriteBeyondEOF();

    const auto *in = static_cast<const Byte *>(buffer);
    Integer rest = count;
    // Computed after the gap is filled, since that changes the size. With blocks of 102400 and
    // 250000 bytes of content, fill is 45200; a write of 100000 then puts 57200 into the last
    // block and 42800 into a new one.
    Integer fill = static_cast<Integer>(FUncompressedSize % BlockSize);
    if (fill != 0) {
        // The last block is partial: extend it and compress it again in place.
        Int64 last = FHeaders->Count() - 1;
        std::vector<Byte> merged(static_cast<std::size_t>(BlockSize));
        const std::vector<Byte> &block = LoadBlock(last);
        std::memcpy(merged.data(), block.data(), static_cast<std::size_t>(fill));
        Integer n = std::min(rest, BlockSize - fill);
        std::memcpy(merged.data() + fill, in, static_cast<std::size_t>(n));
        // The block may grow in place, because no other block of the chain follows it.
        InternalWriteBlock(last, merged.data(), fill + n);
        in += n;
        rest -= n;
        FUncompressedSize += n;
    }
    if (rest > 0) {
        Int64 blocks = FHeaders->Count();
        // The new block goes where the chain ends, not where the stream ends: after a cut to whole
        // blocks, or a last block that got smaller, old bytes may still lie behind the chain.
        Int64 at = blocks > 0 ? FHeaders->Position(blocks - 1) + FHeaders->Header(blocks - 1).Distance
                              : FStartPosition;
        SetStreamPosition(FStream, at, 10102);
        while (rest > 0) {
            Integer n = std::min(rest, BlockSize);
            // The empty header only reserves the index and position; InternalWriteBlock fills in
            // the rest.
            Int64 index = FHeaders->AppendItem(TMRVCompressedStreamBlockHeader{}, FStream->Position());
            try {
                InternalWriteBlock(index, in, n);
            } catch (...) {
                // The index equals the count before the append, so this removes just the failed
                // entry and the chain lists only blocks that were written.
                FHeaders->SetSize(index);
                throw;
            }
            in += n;
            rest -= n;
            FUncompressedSize += n;
        }
    }
    FPosition = FUncompressedSize;
    FCurrentBlock = static_cast<Integer>(std::max<Int64>(0, FHeaders->Count() - 1));
    Descriptor.BlockCount = FHeaders->Count();
    Descriptor.UncompressedSize = FUncompressedSize;
    CalculateRate();
    return count;
}

// Grows the content with zeros up to the position that was sought. The zeros go through Write as
// well, but InternalIncreaseSize seeks to the end first, so Write does not come back here.
void TMRVCompressedBLOBStream::InternalWriteBeyondEOF() {
    Int64 target = FPosition;
    FPosition = 0;
    SetSize(target);
    Int64 position = Seek(target, soFromBeginning);
    if (position != target)
        throw EMRVException(10091, PositionText, target, position, FUncompressedSize);
    if (FUncompressedSize != target)
        throw EMRVException(10092, StreamSizeText, FUncompressedSize, target);
}

// An unknown origin leaves the position where it is. For an uncompressed BLOB the underlying
// stream decides where it lands, and its answer is read back.
Int64 TMRVCompressedBLOBStream::Seek(Int64 offset, Word origin) {
    Int64 target = FPosition;
    if (origin == soFromBeginning)
        target = offset;
    else if (origin == soFromCurrent)
        target = FPosition + offset;
    else if (origin == soFromEnd)
        target = FUncompressedSize + offset;
    if (!Compressed()) {
        FStream->Seek(FStartPosition + target, soFromBeginning);
        FPosition = FStream->Position() - FStartPosition;
        return FPosition;
    }
    if (target <= 0) {
        FPosition = 0;
        FCurrentBlock = 0;
    } else {
        // Beyond the end is allowed: the next write fills the gap with zeros.
        FPosition = target;
        FCurrentBlock = static_cast<Integer>(target / BlockSize);
    }
    return FPosition;
}

void TMRVCompressedBLOBStream::SetSize(Int64 newSize) {
    if (newSize < 0)
        newSize = 0;
    if (!Compressed()) {
        // The underlying stream is made to end where the BLOB ends, so anything stored behind it
        // is cut off.
        FStream->SetSize(FStartPosition + newSize);
        FUncompressedSize = newSize;
        Descriptor.UncompressedSize = newSize;
        if (FPosition > newSize)
            FPosition = newSize;
        CalculateRate();
        return;
    }
    if (newSize > FUncompressedSize)
        InternalIncreaseSize(newSize);
    else if (newSize < FUncompressedSize)
        InternalDecreaseSize(newSize);
    // InternalDecreaseSize changes only the blocks and their headers; the content size is set here
    // for it.
    FUncompressedSize = newSize;
    Descriptor.UncompressedSize = newSize;
    CalculateRate();
    if (FPosition > newSize)
        FPosition = newSize;
}

void TMRVCompressedBLOBStream::InternalIncreaseSize(Int64 newSize) {
    // Write refuses a position inside the content, so growing has to begin at the end.
    Seek(0, soFromEnd);
    Int64 extension = newSize - FUncompressedSize;
    if (extension <= 0)
        throw EMRVException(10098,
                            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                            newSize, FUncompressedSize, extension);
    // One buffer of at most a block is reused for each step: an extension of 250000 with blocks of
    // 102400 writes 102400, 102400 and 45200 bytes.
    std::vector<Byte> zeros(static_cast<std::size_t>(std::min<Int64>(extension, BlockSize)), 0);
    while (extension > 0) {
        Integer n = static_cast<Integer>(std::min<Int64>(extension, BlockSize));
        // Kept for the error message, because Write moves FPosition.
        Int64 position = FPosition;
        Integer written = Write(zeros.data(), n);
        if (written != n)
            throw EMRVException(10097, WriteText, position, FUncompressedSize, n, written);
        extension -= n;
    }
}

// Blocks before the cut stay untouched. With blocks of 102400, a new size of 250000 keeps two
// whole blocks and the first 45200 bytes of block 2.
void TMRVCompressedBLOBStream::InternalDecreaseSize(Int64 newSize) {
    Int64 full = newSize / BlockSize;
    Integer rest = static_cast<Integer>(newSize % BlockSize);
    if (rest > 0) {
        // Block `full` survives in part: its first rest bytes are compressed again.
        std::vector<Byte> part;
        {
            const std::vector<Byte> &block = LoadBlock(full);
            part.assign(block.begin(), block.begin() + rest);
        }
        ForgetBlock();
        std::vector<Byte> output;
        Integer outputSize = 0;
        // Done before the headers and the stream are cut, so a failed compression leaves the
        // stored chain as it was.
        if (!MRVInternalCompressBuffer(FAlgorithm, FMode, part.data(), rest, output, outputSize))
            throw EMRVException(
                10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                FAlgorithm, FMode, rest, outputSize);
        // Drops the headers behind the surviving block but keeps its own, whose position is still
        // needed below.
        FHeaders->SetSize(full + 1);
        TMRVCompressedStreamBlockHeader &header = FHeaders->Header(full);
        header.UncompressedSize = rest;
        header.Crc32 = CRC32(0, part.data(), rest);
        header.CompressedSize = outputSize;
        header.Distance = Int64{outputSize} + HeaderSize;
        Int64 position = FHeaders->Position(full);
        // The stream is cut at the block's header, so none of the old data remains behind the
        // shorter block.
        FStream->SetSize(position);
        Int64 streamSize = FStream->Size();
        if (streamSize != position)
            throw EMRVException(10093, StreamSizeText, streamSize, position);
        SetStreamPosition(FStream, position, 10094);
        Byte bytes[HeaderSize];
        header.ToBytes(bytes);
        if (FStream->Write(bytes, HeaderSize) < HeaderSize)
            throw EMRVException(10095, "Error writing to stream");
        if (FStream->Write(output.data(), outputSize) < outputSize)
            throw EMRVException(10096, "Error writing to stream");
    } else {
        // Whole blocks only: the stream keeps its length; later writes overwrite the old bytes.
        FHeaders->SetSize(full);
        // A later write can create a new block under the cached index with different content.
        ForgetBlock();
    }
    // Several headers may have gone at once, so the total is added up again.
    FCompressedSize = 0;
    for (Int64 i = 0; i < FHeaders->Count(); i++)
        FCompressedSize += FHeaders->Header(i).CompressedSize;
    Descriptor.BlockCount = FHeaders->Count();
    FCurrentBlock = 0;
}

Int64 TMRVCompressedBLOBStream::Size() {
    return FUncompressedSize;
}

Int64 TMRVCompressedBLOBStream::GetCompressedSize() {
    return FStream->Size();
}

// Headers are not counted: 1000 bytes stored in 250 give 75. The rate is negative when the blocks
// came out larger than their content, and an empty BLOB gives 0 instead of dividing by zero.
void TMRVCompressedBLOBStream::CalculateRate() {
    if (Compressed() && FUncompressedSize > 0) {
        FRate = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0;
    } else {
        if (!Compressed())
            FCompressedSize = FUncompressedSize;
        FRate = 0;
    }
}

double TMRVCompressedBLOBStream::GetCompressionRate() {
    CalculateRate();
    return FRate;
}
