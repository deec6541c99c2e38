// Helpers shared by the dataset's source files (not part of the components' interface).
#pragma once

#include "Mrvbaseengine.h"
#include "Mrvmain_dataset.h"

// A record buffer of the cursor for one scope.
class TMRVDataSet::TScratchBuffer {
public:
    explicit TScratchBuffer(TMRVCursor *cursor) : FCursor(cursor), FBuffer(cursor->AllocateRecordBuffer()) {}
    ~TScratchBuffer() { FCursor->FreeRecordBuffer(FBuffer); }
    TScratchBuffer(const TScratchBuffer &) = delete;
    TScratchBuffer &operator=(const TScratchBuffer &) = delete;
    Byte *Get() const { return FBuffer; }

private:
    TMRVCursor *FCursor;
    Byte *FBuffer;
};
