// Internal: the share part of a stream open mode (fmShareDeny...) as the share flags of CreateFileA,
// for the run-time library's file stream and the engine's. Exclusive and compatible modes share nothing.
#pragma once

#include "Files.h"
#include "Streams.h"

inline Cardinal ShareFlagsOfMode(Word mode) {
    switch (mode & 0xF0) {
    case fmShareDenyWrite:
        return FILE_SHARE_READ;
    case fmShareDenyRead:
        return FILE_SHARE_WRITE;
    case fmShareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
        return 0;
    }
}
