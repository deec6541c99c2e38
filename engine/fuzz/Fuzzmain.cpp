// The libFuzzer entry of one target; MRV_FUZZ_TARGET names its function (set by the build).
#include "Fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return MRV_FUZZ_TARGET(data, size);
}
