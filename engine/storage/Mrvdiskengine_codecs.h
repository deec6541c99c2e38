// The storage layers' view of the support library's codecs: the page CRC, the page cipher and the
// compression of internal files.
#pragma once

#include <vector>

#include "Rtltypes.h"

// Algorithms of the compression dispatch: acaNone 0, acaZLIB 1, acaBZIP 2, acaPPM 3.
bool MRVStorageCompress(Byte algorithm, Byte mode, const void *input, Integer size,
                        std::vector<Byte> &output);
// expectedSize: the uncompressed length; the result must have exactly that length to count.
bool MRVStorageDecompress(Byte algorithm, const void *input, Integer size, Integer expectedSize,
                          std::vector<Byte> &output);
