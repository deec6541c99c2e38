// bzip2 wrapper: compress with BZ_FINISH into a buffer sized for bzip2's worst case, decompress into
// a buffer bounded by the expected length, stopping at once when a truncated stream makes no progress.
#include "Mrvbzip2.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <bzlib.h>

#include "Format.h"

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

constexpr Integer MaxInitialRoom = 4 * 1048576;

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
        std::size_t produced = 0;
        for (;;) {
            stream.next_out = reinterpret_cast<char *>(output.data() + produced);
            stream.avail_out = static_cast<unsigned>(output.size() - produced);
            unsigned before = stream.avail_out;
            int result = BZ2_bzCompress(&stream, BZ_FINISH);
            Check<EBZCompressionError>(result);
            produced += before - stream.avail_out;
            if (result == BZ_STREAM_END)
                break;
            if (stream.avail_out == 0)
                output.resize(output.size() + 256);
        }
        BZ2_bzCompressEnd(&stream);
        output.resize(produced);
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
    output.clear();
    outLength = 0;
    if (input == nullptr || size <= 0)
        return;
    const Int64 step = (static_cast<Int64>(size) + 255) / 256 * 256;
    const Integer limit = estimate > 0 ? estimate : std::numeric_limits<Integer>::max();
    Integer room = estimate > 0 ? std::min(estimate, MaxInitialRoom)
                                : static_cast<Integer>(std::min<Int64>(step, limit));

    bz_stream stream{};
    stream.bzalloc = BZAlloc;
    stream.bzfree = BZFree;
    Check<EBZDecompressionError>(BZ2_bzDecompressInit(&stream, 0, 0));
    bool ended = false;
    Integer produced = 0;
    try {
        output.resize(static_cast<std::size_t>(room));
        stream.next_in = static_cast<char *>(const_cast<void *>(input));
        stream.avail_in = static_cast<unsigned>(size);
        Byte probe;
        bool probing = false;
        for (;;) {
            if (probing) {
                stream.next_out = reinterpret_cast<char *>(&probe);
                stream.avail_out = 1;
            } else {
                stream.next_out = reinterpret_cast<char *>(output.data() + produced);
                stream.avail_out = static_cast<unsigned>(room - produced);
            }
            unsigned availIn = stream.avail_in, availOut = stream.avail_out;
            int result = BZ2_bzDecompress(&stream);
            Check<EBZDecompressionError>(result);
            Integer made = static_cast<Integer>(availOut - stream.avail_out);
            if (probing && made > 0)
                break; // more than the expected length
            produced += made;
            if (result == BZ_STREAM_END) {
                ended = true;
                break;
            }
            // A call that neither takes input nor gives output: the stream was cut short.
            if (stream.avail_in == availIn && made == 0)
                break;
            if (!probing && produced == room) {
                if (room == limit) {
                    probing = true;
                } else {
                    room = static_cast<Integer>(
                        std::min<Int64>(std::max<Int64>(Int64{room} * 2, room + step), limit));
                    output.resize(static_cast<std::size_t>(room));
                }
            }
        }
    } catch (...) {
        BZ2_bzDecompressEnd(&stream);
        output.clear();
        throw;
    }
    BZ2_bzDecompressEnd(&stream);
    if (!ended) {
        output.clear();
        return;
    }
    output.resize(static_cast<std::size_t>(produced));
    outLength = produced;
}
