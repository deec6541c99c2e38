// Adapters from the storage layers to the support library's CRC32, page cipher and compression
// dispatch.
#include "Mrvdiskengine_codecs.h"

#include <algorithm>

#include "Mrvcompression.h"
#include "Mrvdiskengine_pagemanager.h"

Cardinal MRVPageCRC32(const void *buffer, Integer size) {
    // The checksum starts from 0 and covers the buffer in one call, so it does not continue an
    // earlier one.
    return CRC32(0, buffer, size);
}

bool MRVPageEncrypt(TMRVCryptoAlgorithm algorithm, void *buffer, Integer size, const AnsiString &password) {
    return MRVInternalEncryptBuffer(algorithm, buffer, size, password);
}

bool MRVPageDecrypt(TMRVCryptoAlgorithm algorithm, void *buffer, Integer size, const AnsiString &password) {
    return MRVInternalDecryptBuffer(algorithm, buffer, size, password);
}

bool MRVStorageCompress(Byte algorithm, Byte mode, const void *input, Integer size,
                        std::vector<Byte> &output) {
    Integer produced = 0;
    if (!MRVInternalCompressBuffer(static_cast<TMRVCompressionAlgorithm>(algorithm), mode, input, size,
                                   output, produced))
        return false;
    // The vector is set to the produced length, so its size tells the caller how many bytes to
    // store.
    output.resize(static_cast<std::size_t>(produced));
    // An empty result counts as failure, just as a refusal by the compressor does.
    return produced > 0;
}

bool MRVStorageDecompress(Byte algorithm, const void *input, Integer size, Integer expectedSize,
                          std::vector<Byte> &output) {
    // Goes in as the expected length and is then read as the length produced.
    Integer produced = expectedSize;
    if (expectedSize <= 0 || !MRVInternalDecompressBuffer(static_cast<TMRVCompressionAlgorithm>(algorithm),
                                                          input, size, output, produced))
        return false;
    // A negative length becomes 0 here, since its cast to size_t would ask for a huge vector.
    output.resize(static_cast<std::size_t>(std::max(produced, 0)));
    // With 4096 expected and 4000 produced the result is false, though output holds the 4000
    // bytes.
    return produced == expectedSize;
}
