// A copy into a shared file mapping that answers false, instead of ending the process, when the
// file system refuses a page of it (SIGBUS: a full disk, an I/O error, a file cut short). The bytes
// before the refused page may have been copied.
#pragma once

#include <cstddef>

bool GuardedCopy(void *destination, const void *source, std::size_t count);
