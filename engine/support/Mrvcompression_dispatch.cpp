// The compression dispatch: one pair of whole-buffer routines that pick zlib, bzip2 or the PPM coder
// by algorithm and mode, and turn every failure of a coder, whatever it raises, into false.
#include <cstdint>

#include "Ansistrings.h"
#include "Mrvbzip2.h"
#include "Mrvcompression.h"
#include "Mrvppm.h"
#include "Mrvzlib.h"

const char *const MRVCompressionAlgorithmNames[4] = {"NONE", "ZLIB", "BZIP", "PPM"};

TMRVCompressionAlgorithm GetCompressionAlgorithm(const AnsiString &name) {
    // The names are ASCII, so no letter outside it can make a match.
    const AnsiString upper = UpperCase(name);
    for (int i = 0; i < 4; i++)
        if (upper == MRVCompressionAlgorithmNames[i])
            return static_cast<TMRVCompressionAlgorithm>(i);
    return acaNone;
}

bool MRVInternalCompressBuffer(TMRVCompressionAlgorithm algorithm, Byte mode, const void *input,
                               Integer inputSize, std::vector<Byte> &output, Integer &outputSize) {
    outputSize = 0;
    output.clear();
    if (algorithm == acaNone || inputSize <= 0 || input == nullptr)
        return false;
    try {
        switch (algorithm) {
        case acaZLIB:
            ZLIBCompressBuf(input, inputSize, output, outputSize, mode);
            break;
        case acaBZIP:
            BZCompressBuf(input, inputSize, output, outputSize, mode);
            break;
        case acaPPM: {
            if (mode < 1 || mode > 9)
                return false; // no order and memory for other modes
            Int64 capacity = Int64{inputSize} + inputSize / 20 + 50;
            if (capacity > INT32_MAX)
                return false;
            output.assign(static_cast<std::size_t>(capacity), 0);
            outputSize = PPMCompressBuf(input, inputSize, output.data(), static_cast<Integer>(capacity),
                                        PPM_MO[mode], PPM_SA[mode]);
            output.resize(static_cast<std::size_t>(outputSize));
            break;
        }
        default:
            return false;
        }
    } catch (...) {
        output.clear();
        outputSize = 0;
        return false;
    }
    return outputSize > 0;
}

bool MRVInternalDecompressBuffer(TMRVCompressionAlgorithm algorithm, const void *input, Integer inputSize,
                                 std::vector<Byte> &output, Integer &size) {
    Integer expected = size;
    size = 0;
    output.clear();
    if (algorithm == acaNone || inputSize <= 0 || input == nullptr)
        return false;
    try {
        switch (algorithm) {
        case acaZLIB:
            ZLIBDecompressBuf(input, inputSize, expected, output, size);
            break;
        case acaBZIP:
            BZDecompressBuf(input, inputSize, expected, output, size);
            break;
        case acaPPM:
            // The decoder needs a bound: the expected length.
            if (expected <= 0 || !PPMDecompressToVector(input, inputSize, expected, output)) {
                output.clear();
                return false;
            }
            size = static_cast<Integer>(output.size());
            break;
        default:
            return false;
        }
    } catch (...) {
        output.clear();
        size = 0;
        return false;
    }
    return size > 0;
}
