// Whole-buffer bzip2 compression and decompression for the compression dispatch. The block size is
// the compression mode (units of 100,000 bytes); mode 0 is refused by the library.
#pragma once

#include <vector>

#include "Rtlexcept.h"
#include "Rtltypes.h"

RTL_DECLARE_EXCEPTION(EBZip2Error, Exception);
RTL_DECLARE_EXCEPTION(EBZCompressionError, EBZip2Error);
RTL_DECLARE_EXCEPTION(EBZDecompressionError, EBZip2Error);

// Declared with the wrapper; the engine passes the block size as a number.
enum TBlockSize100k { bs1 = 1, bs2, bs3, bs4, bs5, bs6, bs7, bs8, bs9 };

// Compresses size bytes with the block size (1..9) into output. A library error raises
// EBZCompressionError "error %d" with its code and leaves output empty.
void BZCompressBuf(const void *input, Integer size, std::vector<Byte> &output, Integer &outSize,
                   Integer blockSize);

// Decompresses a bzip2 stream; the estimate bounds the result as in ZLIBDecompressBuf. A library
// error raises EBZDecompressionError "error %d"; a truncated or too long stream gives an empty output
// and length 0.
void BZDecompressBuf(const void *input, Integer size, Integer estimate, std::vector<Byte> &output,
                     Integer &outLength);
