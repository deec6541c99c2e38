// Backing memory ahead of its first stores: the whole pages of the range are backed, and no byte in
// or around the range changes.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "Writablepages.h"

namespace {

std::vector<unsigned char> Residency(unsigned char *base, std::size_t pages, std::size_t pageSize) {
    std::vector<unsigned char> resident(pages);
    EXPECT_EQ(mincore(base, pages * pageSize, resident.data()), 0);
    for (unsigned char &r : resident)
        r &= 1;
    return resident;
}

} // namespace

TEST(WritablePages, BacksTheWholePagesInsideTheRangeAndKeepsEveryByte) {
    const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t Pages = 8;
    auto *base = static_cast<unsigned char *>(
        mmap(nullptr, Pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // Bytes already written at both ends of the range, on pages it shares with its neighbours.
    std::memset(base, 0x5A, pageSize + 100);
    std::memset(base + 6 * pageSize, 0xA5, pageSize);
    ASSERT_EQ(Residency(base, Pages, pageSize), (std::vector<unsigned char>{1, 1, 0, 0, 0, 0, 1, 0}));

    // From inside page 1 to inside page 6: pages 2 to 5 are the whole ones.
    ASSERT_TRUE(PrepareWritablePages(base + pageSize + 50, 5 * pageSize));
    EXPECT_EQ(Residency(base, Pages, pageSize), (std::vector<unsigned char>{1, 1, 1, 1, 1, 1, 1, 0}));
    // A range inside one page holds no whole page.
    EXPECT_FALSE(PrepareWritablePages(base + 7 * pageSize + 10, pageSize - 20));
    EXPECT_EQ(Residency(base, Pages, pageSize)[7], 0);
    for (std::size_t i = 0; i < Pages * pageSize; ++i) {
        const unsigned char expected = i < pageSize + 100 ? 0x5A : i / pageSize == 6 ? 0xA5 : 0;
        ASSERT_EQ(base[i], expected) << "byte " << i;
    }
    munmap(base, Pages * pageSize);
}
