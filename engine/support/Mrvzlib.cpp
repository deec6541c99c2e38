// zlib wrapper: deflate into a buffer sized by deflateBound, inflate into a buffer bounded by the
// expected length. The library's version macro and stream-record size are passed by its init macros.
#include "Mrvzlib.h"

#include <cstdlib>

#include <zlib.h>

#include "Mrvcodecbuffers.h"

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

// The deflate state of this thread, kept between buffers: a BLOB is compressed block by block, and
// a fresh state for every block (some 256 kB) made the heap grow and shrink each time. A reset state
// compresses exactly as a fresh one of the same level.
class TDeflateState {
public:
    ~TDeflateState() { End(); }
    z_stream &Begin(Byte level) {
        if (Ready && Level == level) {
            CCheck(deflateReset(&Stream));
            return Stream;
        }
        End();
        Stream = z_stream{};
        Stream.zalloc = ZAlloc;
        Stream.zfree = ZFree;
        CCheck(deflateInit(&Stream, level));
        Ready = true;
        Level = level;
        return Stream;
    }
    void End() {
        if (Ready)
            deflateEnd(&Stream);
        Ready = false;
    }

private:
    z_stream Stream{};
    bool Ready = false;
    Byte Level = 0;
};

thread_local TDeflateState DeflateState;

} // namespace

void ZLIBCompressBuf(const void *input, Integer size, std::vector<Byte> &output, Integer &outSize,
                     Byte level) {
    output.clear();
    outSize = 0;
    z_stream &stream = DeflateState.Begin(level);
    try {
        output.resize(deflateBound(&stream, static_cast<uLong>(size)));
        stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
        stream.avail_in = static_cast<uInt>(size);
        std::size_t produced =
            MRVCodecBuffers::CompressInto(output, [&](Byte *out, std::size_t room, std::size_t &made) {
                stream.next_out = out;
                stream.avail_out = static_cast<uInt>(room);
                int result = deflate(&stream, Z_FINISH);
                CCheck(result);
                made = room - stream.avail_out;
                return result == Z_STREAM_END;
            });
        outSize = static_cast<Integer>(produced);
    } catch (...) {
        DeflateState.End();
        output.clear();
        outSize = 0;
        throw;
    }
}

void ZLIBDecompressBuf(const void *input, Integer size, Integer estimate, std::vector<Byte> &output,
                       Integer &outLength) {
    using MRVCodecBuffers::TDecodeStep;
    output.clear();
    outLength = 0;
    if (input == nullptr || size <= 0)
        return;
    z_stream stream{};
    stream.zalloc = ZAlloc;
    stream.zfree = ZFree;
    if (inflateInit(&stream) != Z_OK)
        return;
    TInflateGuard guard{&stream};
    stream.next_in = static_cast<Bytef *>(const_cast<void *>(input));
    stream.avail_in = static_cast<uInt>(size);
    bool ended = MRVCodecBuffers::DecompressInto(
        size, estimate, output, [&](Byte *out, std::size_t room, std::size_t &made) {
            stream.next_out = out;
            stream.avail_out = static_cast<uInt>(room);
            int result = inflate(&stream, Z_NO_FLUSH);
            made = room - stream.avail_out;
            if (result == Z_STREAM_END)
                return TDecodeStep::Ended;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return TDecodeStep::Stopped; // damaged data, or a dictionary we lack
            // Room left over means the input was used up before the end: truncated.
            return stream.avail_out != 0 ? TDecodeStep::Stopped : TDecodeStep::More;
        });
    if (ended)
        outLength = static_cast<Integer>(output.size());
}
