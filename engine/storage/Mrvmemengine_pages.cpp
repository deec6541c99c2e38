// The in-memory page store: one MemoryManager block per page number, shared with the page cache's
// page objects (OwnBuffer false), and its stream form.
#include "Mrvmemengine_pages.h"

#include <algorithm>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtypes.h"

namespace {

// Goes through a buffer of fixed width, so the stream layout does not depend on a struct. The
// caller's code tells which item of the stream failed.
void WriteI32(TMRVStream *stream, Integer value, Integer errorCode) {
    Byte bytes[4];
    MRVStore(bytes, value);
    SaveDataToStream(bytes, 4, stream, errorCode);
}

void WriteU16(TMRVStream *stream, Word value, Integer errorCode) {
    Byte bytes[2];
    MRVStore(bytes, value);
    SaveDataToStream(bytes, 2, stream, errorCode);
}

Integer ReadI32(TMRVStream *stream, Integer errorCode) {
    Byte bytes[4];
    LoadDataFromStream(bytes, 4, stream, errorCode);
    return MRVLoad<Integer>(bytes);
}

// Must read the same width as WriteU16, or every later item of the stream would be shifted.
Word ReadU16(TMRVStream *stream, Integer errorCode) {
    Byte bytes[2];
    LoadDataFromStream(bytes, 2, stream, errorCode);
    return MRVLoad<Word>(bytes);
}

[[noreturn]] void RaiseInvalidStream(Integer errorCode, const char *item, Int64 value) {
    throw EMRVException(errorCode, "Invalid page manager stream. %s = %d", AnsiString(item), value);
}

} // namespace

TMRVMemoryPageManager::TMRVMemoryPageManager() {
    // With no header, the whole page is data, so PageDataSize equals PageSize. LoadFromStream
    // compares a stream's sizes with these values and does not adopt them.
    PageSize = 4096;
    PageHeaderSize = 0;
    PageDataSize = 4096;
}

TMRVMemoryPageManager::~TMRVMemoryPageManager() {
    FreeBlocks();
}

// Page objects that borrow these blocks are left pointing at freed memory, so they must be dropped
// first, as LoadFromStream does. The bitmap and the counters are not touched.
void TMRVMemoryPageManager::FreeBlocks() {
    for (Byte *&block : PageBuffers)
        if (block)
            MemoryManager->FreeAndNillMem(block);
    PageBuffers.clear();
}

void TMRVMemoryPageManager::EnsureBlocks(std::size_t count) {
    if (count <= PageBuffers.size())
        return;
    // Grows by at least GrowthStep: with 50 blocks and a count of 51, the target is 100. Only the
    // pointers move when the vector grows, so blocks already lent to pages keep their addresses.
    const std::size_t target = std::max(count, PageBuffers.size() + static_cast<std::size_t>(GrowthStep));
    // Reserving first means push_back cannot fail after a block was allocated, which would lose
    // that block.
    PageBuffers.reserve(target);
    while (PageBuffers.size() < target)
        PageBuffers.push_back(static_cast<Byte *>(MemoryManager->AllocMem(PageSize)));
}

// The block still belongs to the manager. The bitmap and PageBuffers grow separately, so both
// bounds are checked.
Byte *TMRVMemoryPageManager::GetPageBlock(Integer pageNo) const {
    if (pageNo < 0 || pageNo >= AllocatedPages.GetSize() || !AllocatedPages.GetBit(pageNo) ||
        static_cast<std::size_t>(pageNo) >= PageBuffers.size())
        return nullptr;
    return PageBuffers[static_cast<std::size_t>(pageNo)];
}

void TMRVMemoryPageManager::InternalAddPage(TMRVPage *page) {
    Integer pageNo = -1;
    // With no free bit left, the next number follows LastPageNo: when pages 0 to 49 are all in
    // use, page 50 is taken and Capacity goes from 50 to 100.
    if (!AllocatedPages.FindBit(false, pageNo)) {
        pageNo = Capacity == 0 ? 0 : LastPageNo + 1;
        if (pageNo >= Capacity) {
            Capacity += GrowthStep;
            AllocatedPages.SetSize(Capacity);
        }
    }
    if (pageNo < PageCount - 1 && AllocatedPages.GetBit(pageNo))
        throw EMRVException(20037, "Page allocation not released");
    // Comes before the bit and PageCount change, so a failed allocation leaves the number
    // unallocated and the page object untouched.
    EnsureBlocks(static_cast<std::size_t>(pageNo) + 1);
    Byte *block = PageBuffers[static_cast<std::size_t>(pageNo)];
    // A block taken over from a removed page still holds that page's bytes.
    std::memset(block, 0, PageSize);
    AllocatedPages.SetBit(pageNo, true);
    ++PageCount;
    LastPageNo = std::max(LastPageNo, pageNo);
    // The page's own buffer has to go before PageBuffer is pointed at the block, or it would leak.
    if (page->OwnBuffer && page->PageBuffer)
        page->FreeAndNilPageBuffer();
    page->PageNo = pageNo;
    page->OwnBuffer = false;
    page->PageBuffer = block;
}

// Expects a number in use, since PageCount drops whatever the bit held. LastPageNo stays, being
// the highest number ever handed out and not the highest in use.
void TMRVMemoryPageManager::InternalRemovePage(Integer pageNo) {
    AllocatedPages.SetBit(pageNo, false);
    --PageCount;
}

// No bytes are copied: the page borrows the stored block, so whatever is written to its buffer is
// already in the store.
bool TMRVMemoryPageManager::InternalReadPage(TMRVPage *page) {
    Byte *block = GetPageBlock(page->PageNo);
    if (!block)
        throw EMRVException(10392, "Page allocation not released");
    if (page->OwnBuffer && page->PageBuffer)
        page->FreeAndNilPageBuffer();
    page->PageBuffer = block;
    page->OwnBuffer = false;
    return true;
}

void TMRVMemoryPageManager::InternalWritePage(TMRVPage *page) {
    Byte *block = GetPageBlock(page->PageNo);
    if (!block)
        throw EMRVException(10393, "Page allocation not released");
    // A page from InternalAddPage or InternalReadPage points at the block itself and needs no
    // copy. The page keeps its own buffer after the copy.
    if (page->OwnBuffer && page->PageBuffer && page->PageBuffer != block)
        std::memcpy(block, page->PageBuffer, PageSize);
}

void TMRVMemoryPageManager::SaveToStream(TMRVStream *stream) {
    WriteI32(stream, Capacity, 10362);
    WriteI32(stream, LastPageNo, 10363);
    WriteI32(stream, GrowthStep, 10364);
    WriteU16(stream, PageSize, 10365);
    WriteU16(stream, PageHeaderSize, 10366);
    WriteI32(stream, PageCount, 10367);
    AllocatedPages.SaveToStream(stream);
    // The loop writes one block for each number up to Capacity, free pages included, so all of
    // them must exist. The loader relies on that: a Capacity of 50 means exactly 50 * 4096 =
    // 204800 bytes.
    EnsureBlocks(static_cast<std::size_t>(Capacity));
    for (Integer i = 0; i < Capacity; ++i)
        SaveDataToStream(PageBuffers[static_cast<std::size_t>(i)], PageSize, stream, 10368);
}

void TMRVMemoryPageManager::LoadFromStream(TMRVStream *stream) {
    // Everything is read into locals first; the members change only after the last block has been
    // read, so a bad stream leaves the present store as it was.
    const Integer capacity = ReadI32(stream, 10369);
    const Integer lastPageNo = ReadI32(stream, 10370);
    const Integer growthStep = ReadI32(stream, 10371);
    const Word pageSize = ReadU16(stream, 10372);
    const Word pageHeaderSize = ReadU16(stream, 10373);
    const Integer pageCount = ReadI32(stream, 10374);
    // A damaged or foreign stream must not size buffers from its numbers unchecked.
    if (capacity < 0)
        RaiseInvalidStream(10369, "Capacity", capacity);
    // A LastPageNo of 0 is accepted with a Capacity of 0, because that is what an empty store
    // writes.
    if (lastPageNo < 0 || (capacity > 0 && lastPageNo >= capacity))
        RaiseInvalidStream(10370, "LastPageNo", lastPageNo);
    if (growthStep <= 0)
        RaiseInvalidStream(10371, "GrowthStep", growthStep);
    if (pageSize != PageSize)
        RaiseInvalidStream(10372, "PageSize", pageSize);
    if (pageHeaderSize != PageHeaderSize)
        RaiseInvalidStream(10373, "PageHeaderSize", pageHeaderSize);
    if (pageCount < 0 || pageCount > capacity)
        RaiseInvalidStream(10374, "PageCount", pageCount);

    // Cached page objects point into the blocks that the load replaces: none may be borrowed or
    // changed, and the clean ones are dropped with the blocks.
    CheckNoUncommittedPages();
    for (Integer i = 0; i < SharedPages.GetCount(); ++i)
        if (SharedPages.GetPageAt(i)->UseCount > 0)
            throw EMRVException(20152, "Some session pages not released");

    TMRVBitsArray bits;
    bits.LoadFromStream(stream);
    if (bits.GetSize() != capacity)
        RaiseInvalidStream(10375, "AllocatedPages", bits.GetSize());
    if (bits.GetSetBitCount() != pageCount)
        RaiseInvalidStream(10374, "PageCount", pageCount);
    // Measured after the bitmap was read, so only the blocks should remain. The product is taken
    // in 64 bits: 600000 pages of 4096 bytes already exceed the 32-bit range.
    const Int64 remaining = stream->Size() - stream->Position();
    if (static_cast<Int64>(capacity) * PageSize > remaining)
        RaiseInvalidStream(10375, "Capacity", capacity);

    std::vector<Byte *> blocks;
    blocks.reserve(static_cast<std::size_t>(capacity));
    try {
        for (Integer i = 0; i < capacity; ++i) {
            blocks.push_back(static_cast<Byte *>(MemoryManager->AllocMem(PageSize)));
            LoadDataFromStream(blocks.back(), PageSize, stream, 10375);
        }
    } catch (...) {
        // The new blocks are not yet owned by PageBuffers, so they are released here before the
        // error goes on.
        for (Byte *block : blocks)
            MemoryManager->FreeMem(block);
        throw;
    }
    // The cached pages must go before the blocks they point into.
    SharedPages.Clear();
    FreeBlocks();
    PageBuffers = std::move(blocks);
    // Shrinking to zero first drops the old bits, since the loop below only sets bits and clears
    // none.
    AllocatedPages.SetSize(0);
    AllocatedPages.SetSize(capacity);
    for (Integer i = 0; i < capacity; ++i)
        if (bits.GetBit(i))
            AllocatedPages.SetBit(i, true);
    Capacity = capacity;
    LastPageNo = lastPageNo;
    GrowthStep = growthStep;
    PageCount = pageCount;
}
