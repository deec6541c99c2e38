// Fuzz targets over stored bytes: the compressed BLOB chain and page decryption.
#include <cstring>
#include <vector>

#include "Fuzztargets.h"
#include "Mrvcompression.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvstreams.h"

int MRVFuzzBlobChain(const std::uint8_t *data, std::size_t size) {
    // The descriptor comes first: algorithm, mode, block size (24 bits), block count, size.
    constexpr std::size_t DescriptorBytes = 8;
    if (size < DescriptorBytes)
        return 0;
    TMRVBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = static_cast<TMRVCompressionAlgorithm>(data[0] % 4);
    descriptor.CompressionMode = static_cast<Byte>(data[1] % 10);
    descriptor.BlockSize = data[2] | data[3] << 8 | (data[4] & 0x0F) << 16;
    descriptor.BlockCount = data[5];
    descriptor.UncompressedSize = Int64(data[6] | data[7] << 8) * (data[4] >> 4 ? 64 : 1);
    descriptor.StartPosition = 0;
    try {
        TMRVMemoryStream stored;
        if (size > DescriptorBytes)
            stored.Write(data + DescriptorBytes, static_cast<Integer>(size - DescriptorBytes));
        TMRVCompressedBLOBStream blob(&stored, descriptor, false, true);
        std::vector<Byte> content(4096);
        while (blob.Read(content.data(), static_cast<Integer>(content.size())) > 0) {
        }
    } catch (const std::exception &) {
    }
    return 0;
}

int MRVFuzzPageDecrypt(const std::uint8_t *data, std::size_t size) {
    if (size < 5)
        return 0;
    // The first byte picks the cipher, the next four are the page's stored CRC.
    const auto algorithm = static_cast<TMRVCryptoAlgorithm>(data[0] % 8);
    Cardinal stored = 0;
    std::memcpy(&stored, data + 1, 4);
    std::vector<Byte> page(data + 5, data + size);
    try {
        if (MRVPageDecrypt(algorithm, page.data(), static_cast<Integer>(page.size()), "fuzz"))
            (void)(MRVPageCRC32(page.data(), static_cast<Integer>(page.size())) == stored);
    } catch (const std::exception &) {
    }
    return 0;
}
