// The compression algorithm of a BLOB field and the descriptor of a stored BLOB, shared by the
// compressed BLOB stream and the table engines that keep the descriptor in their records.
#pragma once

#include "Rtltypes.h"

// Stored as one byte; the names are MRVCompressionAlgorithmNames.
enum TMRVCompressionAlgorithm : Byte { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

struct TMRVBLOBDescriptor {
    Integer BlockSize = 0;      // uncompressed bytes per block
    Int64 BlockCount = 0;       // blocks in the chain
    Int64 UncompressedSize = 0; // size of the content
    Int64 StartPosition = 0;    // where the stored form begins in its stream
    TMRVCompressionAlgorithm CompressionAlgorithm = acaNone;
    Byte CompressionMode = 0; // 0..9
};
