// Whole-buffer zlib deflate and inflate for the compression dispatch: one call compresses or
// decompresses a complete buffer into a vector. Decompression is bounded by the expected length.
#pragma once

#include <vector>

#include "Rtlexcept.h"
#include "Rtltypes.h"

RTL_DECLARE_EXCEPTION(EZlibError, Exception);
RTL_DECLARE_EXCEPTION(ECompressionError, EZlibError);
RTL_DECLARE_EXCEPTION(EDecompressionError, EZlibError);

// Deflates size bytes at the level (0 stores, 9 compresses most) into output; outSize is its length.
// A zlib failure (a level above 9, for instance) raises ECompressionError "error" and leaves output
// empty.
void ZLIBCompressBuf(const void *input, Integer size, std::vector<Byte> &output, Integer &outSize,
                     Byte level);

// Inflates a zlib stream. With an estimate above 0 the result may be at most that long: the buffer
// takes that length once (from 4 MB on it grows by doubling as bytes really come, so a damaged length
// costs nothing) and a stream that would produce more fails. Damaged, truncated or too long data
// gives an empty output and length 0, without an exception.
void ZLIBDecompressBuf(const void *input, Integer size, Integer estimate, std::vector<Byte> &output,
                       Integer &outLength);
