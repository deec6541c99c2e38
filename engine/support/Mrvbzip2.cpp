// bzip2 wrapper: compress with BZ_FINISH into a buffer sized for bzip2's worst case, decompress into
// a buffer bounded by the expected length, stopping at once when a truncated stream makes no progress.
#include "Mrvbzip2.h"

#include <cstdlib>

#include <bzlib.h>

#include "Format.h"
#include "Mrvcodecbuffers.h"

namespace {

// bzip2's memory hooks: heap blocks of n x m bytes, released with the heap's free.
void *BZAlloc(void *, int n, int m) {
    if (n < 0 || m < 0)
        return nullptr;
    return std::malloc(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
}
void BZFree(void *, void *address) {
    std::free(address);
}

template <class TError> void Check(int result) {
    if (result < 0)
        throw TError(Format("error %d", {result}));
}

// Ends the decompress stream on every path.
struct TDecompressGuard {
    bz_stream *Stream;
    ~TDecompressGuard() { BZ2_bzDecompressEnd(Stream); }
};

} // namespace

void BZCompressBuf(const void *input, Integer size, std::vector<Byte> &output, Integer &outSize,
                   Integer blockSize) {
    output.clear();
    outSize = 0;
    bz_stream stream{};
    stream.bzalloc = BZAlloc;
    stream.bzfree = BZFree;
    Check<EBZCompressionError>(BZ2_bzCompressInit(&stream, blockSize, 0, 0));
    try {
        // bzip2 never grows data by more than 1 % plus 600 bytes.
        output.resize(static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 100 + 600);
        stream.next_in = static_cast<char *>(const_cast<void *>(input));
        stream.avail_in = static_cast<unsigned>(size);
        std::size_t produced =
            MRVCodecBuffers::CompressInto(output, [&](Byte *out, std::size_t room, std::size_t &made) {
                stream.next_out = reinterpret_cast<char *>(out);
                stream.avail_out = static_cast<unsigned>(room);
                int result = BZ2_bzCompress(&stream, BZ_FINISH);
                Check<EBZCompressionError>(result);
                made = room - stream.avail_out;
                return result == BZ_STREAM_END;
            });
        BZ2_bzCompressEnd(&stream);
        outSize = static_cast<Integer>(produced);
    } catch (...) {
        BZ2_bzCompressEnd(&stream);
        output.clear();
        outSize = 0;
        throw;
    }
}

void BZDecompressBuf(const void *input, Integer size, Integer estimate, std::vector<Byte> &output,
                     Integer &outLength) {
    using MRVCodecBuffers::TDecodeStep;
    output.clear();
    outLength = 0;
    if (input == nullptr || size <= 0)
        return;
    bz_stream stream{};
    stream.bzalloc = BZAlloc;
    stream.bzfree = BZFree;
    Check<EBZDecompressionError>(BZ2_bzDecompressInit(&stream, 0, 0));
    TDecompressGuard guard{&stream};
    stream.next_in = static_cast<char *>(const_cast<void *>(input));
    stream.avail_in = static_cast<unsigned>(size);
    bool ended = false;
    try {
        ended = MRVCodecBuffers::DecompressInto(
            size, estimate, output, [&](Byte *out, std::size_t room, std::size_t &made) {
                stream.next_out = reinterpret_cast<char *>(out);
                stream.avail_out = static_cast<unsigned>(room);
                unsigned availIn = stream.avail_in;
                int result = BZ2_bzDecompress(&stream);
                Check<EBZDecompressionError>(result);
                made = room - stream.avail_out;
                if (result == BZ_STREAM_END)
                    return TDecodeStep::Ended;
                // A call that neither takes input nor gives output: the stream was cut short.
                return stream.avail_in == availIn && made == 0 ? TDecodeStep::Stopped : TDecodeStep::More;
            });
    } catch (...) {
        output.clear();
        throw;
    }
    if (ended)
        outLength = static_cast<Integer>(output.size());
}
