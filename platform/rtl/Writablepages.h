// Backs a range of this process's memory with writable pages in one system call, instead of one page
// fault at each page's first store. Where a first store costs a fault that a hypervisor may have to
// answer too, a block that is about to be filled page by page takes its pages several times faster
// this way. Only the whole pages inside the range are touched; their bytes stay as they are.
#pragma once

#include <cstddef>

// False when the system cannot do it (an older kernel, or memory it refuses): the pages then fault in
// at their first store as before.
bool PrepareWritablePages(void *address, std::size_t size);
