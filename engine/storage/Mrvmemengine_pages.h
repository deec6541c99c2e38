// The page manager of in-memory tables: every page is one engine-memory block that lives as long as
// the manager, handed to the page cache as the page's own buffer (changes land in place). Freed page
// numbers are reused lowest first; the whole store can be written to a stream and read back.
#pragma once

#include <vector>

#include "Mrvpage.h"
#include "Mrvtypesroutines.h"
#include "Rtltypes.h"

class TMRVStream;

class TMRVMemoryPageManager : public TMRVPageManager {
public:
    TMRVMemoryPageManager();
    ~TMRVMemoryPageManager() override;

    // The page takes the lowest free number and the stored block of that number (OwnBuffer false);
    // a reused block is zeroed first, like a fresh page.
    void InternalAddPage(TMRVPage *page) override;
    // The block stays for reuse.
    void InternalRemovePage(Integer pageNo) override;
    // 10392 for a number not allocated.
    bool InternalReadPage(TMRVPage *page) override;
    // 10393 for a number not allocated; a page with its own buffer is copied into the block.
    void InternalWritePage(TMRVPage *page) override;

    // Capacity, LastPageNo, GrowthStep (int32 each), PageSize, PageHeaderSize (uint16 each),
    // PageCount (int32), AllocatedPages in its stream form, then Capacity blocks of PageSize bytes.
    // Writing raises 10362..10368, reading 10369..10375 (the blocks last); values that do not fit
    // each other or the stream raise the code of the item read.
    void SaveToStream(TMRVStream *stream) override;
    void LoadFromStream(TMRVStream *stream) override;

    // The stored block of an allocated page number; nil otherwise.
    Byte *GetPageBlock(Integer pageNo) const;

    TMRVBitsArray AllocatedPages; // bit n set = page n in use
    Integer Capacity = 0;         // page numbers covered by AllocatedPages
    Integer GrowthStep = 50;
    Integer LastPageNo = 0;          // highest number handed out
    std::vector<Byte *> PageBuffers; // element n = the block of page n (MemoryManager, owned)

private:
    void FreeBlocks();
    // PageBuffers grows to at least count zero-filled blocks.
    void EnsureBlocks(std::size_t count);
};
