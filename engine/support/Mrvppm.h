// The PPM coder of the acaPPM compression: whole-buffer prediction by partial matching (variant G
// model with binary contexts, secondary escape estimation and a carry-less range coder). A stream is
// a 4-byte little-endian header {order - 1, memory MB - 1 << 4, variant 6 << 12} and the coder's bytes.
#pragma once

#include <vector>

#include "Rtltypes.h"

// The variant number in bits 12-31 of the header.
constexpr Cardinal PPMVariant = 6;

// Maximum order and model memory in MB by compression mode 1..9 (index 0: no row, mode 0 fails).
extern const Integer PPM_MO[10];
extern const Integer PPM_SA[10];

// The 4-byte header value for an order and a memory size.
Cardinal PPMHeaderValue(Integer maxOrder, Integer memoryMB);

// Compresses input into output; never writes past outputCapacity. Returns the bytes written
// (header included), 0 on failure (bad order or memory size, model memory not obtained, output
// does not fit).
Integer PPMCompressBuf(const void *input, Integer inputLength, void *output, Integer outputCapacity,
                       Integer maxOrder, Integer memoryMB);

// Decompresses into output; never writes past outputCapacity. Returns the bytes produced, 0 on
// failure (another variant, model memory not obtained, damaged data, more bytes than the capacity).
Integer PPMDecompressBuf(const void *input, Integer inputLength, void *output, Integer outputCapacity);

// The same into a vector that grows as bytes are produced, never beyond limit; so a damaged
// expected length costs no allocation of that size. Returns false on failure.
bool PPMDecompressToVector(const void *input, Integer inputLength, Integer limit, std::vector<Byte> &output);

// How many times the model ran out of memory and restarted during this thread's last call.
Integer PPMLastRestartCount();
