// Every seed of every fuzz target's corpus, replayed as an ordinary test (the sanitizer build
// runs them too); scripts/fuzz runs the targets themselves for longer.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "Fuzztargets.h"

namespace {
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(FuzzCorpus, EverySeedIsAnsweredOrRefused) {
    for (const TMRVFuzzTarget &target : MRVFuzzTargets) {
        const std::filesystem::path folder = std::filesystem::path(MRV_FUZZ_CORPUS_DIR) / target.Name;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        int seeds = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(target.Run(bytes.data(), bytes.size()), 0);
            ++seeds;
        }
        EXPECT_GT(seeds, 0) << target.Name << " has no seeds";
    }
}
