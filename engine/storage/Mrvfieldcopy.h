// A field stored alike in two tables, copied from a record of one into a record of the other.

#pragma once

#include <cstring>

#include "Mrvtypesroutines.h"

// Same type and memory size, no BLOB: the value goes over as its bytes and its null flag.
struct TMRVDirectFieldCopy {
    Integer SourceTableNo = -1, DestTableNo = -1;
    Integer SourceOffset = 0, DestOffset = 0, Size = 0;

    void Apply(const Byte *source, Byte *dest) const {
        if (CheckNullFlag(SourceTableNo, source)) {
            SetNullFlag(true, DestTableNo, dest);
            return;
        }
        SetNullFlag(false, DestTableNo, dest);
        std::memcpy(dest + DestOffset, source + SourceOffset, static_cast<std::size_t>(Size));
    }
};
