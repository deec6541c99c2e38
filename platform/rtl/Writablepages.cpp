/*
 * Rounds a range inward to whole pages and has Linux make them present and writable with one
 * madvise call.
 */
#include "Writablepages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

bool PrepareWritablePages(void *address, std::size_t size) {
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (start + size) & ~(pageSize - 1);
    // With 4096-byte pages, bytes 100 to 4999 give first 4096 and end 4096, so there is no whole
    // page to prepare.
    if (end <= first)
        return false;
    return madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE) == 0;
}
