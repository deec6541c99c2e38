// zlib wrapper: deflate into a buffer sized by deflateBound, inflate into a buffer bounded by the
// expected length. The library's version macro and stream-record size are passed by its init macros.
#include "Mrvzlib.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <zlib.h>

namespace {

// zlib's memory hooks: zero-filled heap blocks, released with the heap's free.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return std::calloc(items, size);
}
void ZFree(voidpf, voidpf address) {
    std::free(address);
}

void CCheck(int result) {
    if (result < 0)
        throw ECompressionError("error");
}

// Ends the inflate stream on every path.
struct TInflateGuard {
    z_stream *Stream;
    ~TInflateGuard() { inflateEnd(Stream); }
};

constexpr Integer MaxInitialRoom = 4 * 1048576;

} // namespace

void ZLIBCompressBuf(const void *input, Integer size, std::vector<Byte> &output, Integer &outSize,
                     Byte level) {
    output.clear();
    outSize = 0;
    z_stream stream{};
    stream.zalloc = ZAlloc;
    stream.zfree = ZFree;
    CCheck(deflateInit(&stream, level));
    try {
        output.resize(deflateBound(&stream, static_cast<uLong>(size)));
        stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
        stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            stream.next_out = output.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
            int result = deflate(&stream, Z_FINISH);
            CCheck(result);
            if (result == Z_STREAM_END)
                break;
            if (stream.avail_out == 0)
                output.resize(output.size() + 256);
        }
        output.resize(stream.total_out);
        outSize = static_cast<Integer>(stream.total_out);
        deflateEnd(&stream);
    } catch (...) {
        deflateEnd(&stream);
        output.clear();
        outSize = 0;
        throw;
    }
}

void ZLIBDecompressBuf(const void *input, Integer size, Integer estimate, std::vector<Byte> &output,
                       Integer &outLength) {
    output.clear();
    outLength = 0;
    if (input == nullptr || size <= 0)
        return;
    const Int64 step = (static_cast<Int64>(size) + 255) / 256 * 256;
    const Integer limit = estimate > 0 ? estimate : std::numeric_limits<Integer>::max();
    Integer room = estimate > 0 ? std::min(estimate, MaxInitialRoom)
                                : static_cast<Integer>(std::min<Int64>(step, limit));
    output.resize(static_cast<std::size_t>(room));

    z_stream stream{};
    stream.zalloc = ZAlloc;
    stream.zfree = ZFree;
    if (inflateInit(&stream) != Z_OK) {
        output.clear();
        return;
    }
    TInflateGuard guard{&stream};
    stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
    stream.avail_in = static_cast<uInt>(size);
    bool ended = false;
    for (;;) {
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(room - static_cast<Integer>(stream.total_out));
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            break; // damaged data, or a dictionary we lack
        if (stream.avail_out != 0)
            break; // input used up before the end: truncated
        if (room == limit) {
            // Full at the expected length: the stream may still end without another byte.
            Byte probe;
            stream.next_out = &probe;
            stream.avail_out = 1;
            ended = inflate(&stream, Z_NO_FLUSH) == Z_STREAM_END && stream.avail_out == 1;
            break;
        }
        room = static_cast<Integer>(std::min<Int64>(std::max<Int64>(Int64{room} * 2, room + step), limit));
        output.resize(static_cast<std::size_t>(room));
    }
    if (!ended) {
        output.clear();
        return;
    }
    output.resize(stream.total_out);
    outLength = static_cast<Integer>(stream.total_out);
}
