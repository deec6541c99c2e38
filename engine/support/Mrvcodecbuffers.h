// Internal to the zlib and bzip2 wrappers: the buffer loops both share. Each library is driven through
// one call that fills a window of the output and says what it made; the loops grow the output and
// bound it by the expected length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "Rtltypes.h"

namespace MRVCodecBuffers {

// Compresses into Output, which the caller sized for the library's worst case; it grows by 256 bytes
// whenever a call fills it. Step(out, room, made) runs the library once and returns true at the end
// of the stream. Returns the bytes produced; Output is cut to them.
template <class TStep> std::size_t CompressInto(std::vector<Byte> &output, TStep step) {
    std::size_t produced = 0;
    for (;;) {
        std::size_t room = output.size() - produced;
        std::size_t made = 0;
        bool ended = step(output.data() + produced, room, made);
        produced += made;
        if (ended)
            break;
        if (made == room)
            output.resize(output.size() + 256);
    }
    output.resize(produced);
    return produced;
}

enum class TDecodeStep { More, Ended, Stopped };

constexpr Integer MaxInitialRoom = 4 * 1048576;

// Decompresses Size bytes of input into Output, which grows from the expected length (at most 4 MiB at
// first; without one, from the input size rounded up to 256) to at most that length. Step(out, room,
// made) runs the library once: Ended at the end of the stream, Stopped when the data is damaged or cut
// short. When the output is full at the expected length, one more byte is asked for: the stream must
// end without it. Returns true with Output cut to the data; false with Output empty.
template <class TStep>
bool DecompressInto(Integer size, Integer estimate, std::vector<Byte> &output, TStep step) {
    const Int64 grain = (static_cast<Int64>(size) + 255) / 256 * 256;
    const Integer limit = estimate > 0 ? estimate : std::numeric_limits<Integer>::max();
    Integer room = estimate > 0 ? std::min(estimate, MaxInitialRoom)
                                : static_cast<Integer>(std::min<Int64>(grain, limit));
    output.resize(static_cast<std::size_t>(room));
    Integer produced = 0;
    bool ended = false;
    for (;;) {
        const bool probing = produced == room;
        Byte probe;
        Byte *out = probing ? &probe : output.data() + produced;
        std::size_t made = 0;
        TDecodeStep result =
            step(out, probing ? std::size_t{1} : static_cast<std::size_t>(room - produced), made);
        if (probing && made > 0)
            break; // more than the expected length
        produced += static_cast<Integer>(made);
        if (result != TDecodeStep::More) {
            ended = result == TDecodeStep::Ended;
            break;
        }
        if (produced == room && room != limit) {
            room =
                static_cast<Integer>(std::min<Int64>(std::max<Int64>(Int64{room} * 2, room + grain), limit));
            output.resize(static_cast<std::size_t>(room));
        }
    }
    if (!ended) {
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(produced));
    return true;
}

} // namespace MRVCodecBuffers
