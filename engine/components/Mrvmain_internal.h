// Helpers shared by the dataset's source files (not part of the components' interface).
#pragma once

#include "Dataset.h"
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

// Runs Work, then Finish on every way out, and answers Work's result. When Work raised, an error of
// Finish is dropped: Work's own error is the one to report.
template <class W, class F> bool RunThenFinish(W &&work, F &&finish) {
    bool result;
    try {
        result = work();
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
    return result;
}

// Brings a dataset back to the record it was on (when it was open and the record is still there),
// or closes it again; the bookmark is freed.
void ReturnToBookmark(TDataSet *dataSet, bool wasOpen, TBookmark &bookmark);

// Copies the value of SourceField into DestinationField as its stored bytes and null flag when both
// are fields of engine datasets stored alike (same kind and size, no BLOB); false when they are not.
bool CopyStoredBytes(TDataSet *source, TField *sourceField, TDataSet *destination, TField *destinationField);
