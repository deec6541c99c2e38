// The disk BLOB manager: BLOB caches attached to record buffers by handle, writing, reading and
// deleting stored BLOBs (small ones through the BLOB page index, large ones on pages of their own),
// and the copies between caches, streams and direct buffers.
#include "Mrvdiskengine_blobs.h"

#include <cstring>

#include "Mrvbaseengine_managers.h"
#include "Mrvbaseengine_metastream.h"
#include "Mrvbtree_pageindex.h"
#include "Mrvcompression.h"
#include "Mrvdiskbytes.h"
#include "Mrvdiskengine_blobs_pages.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvdiskengine_records.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"

// ---- caches ------------------------------------------------------------------------------------

TMRVDiskBLOBCache::~TMRVDiskBLOBCache() {
    // The cache owns Data, so erasing its entry from the manager's map also releases the stored
    // form.
    if (Data)
        MemoryManager->FreeAndNillMem(Data);
}

// No separate length is kept: the memory manager is asked for the size of the buffer. Data must
// therefore be the start of an engine allocation of exactly the stored size, never a pointer into
// a larger one.
Int64 TMRVDiskBLOBCache::GetStoredSize() const {
    return Data ? MemoryManager->GetMemoryBufferSize(Data) : 0;
}

// The old buffer is freed before the copy is made, so source must not point into this cache's own
// Data.
void TMRVDiskBLOBCache::SetData(const void *source, Int64 size) {
    if (Data)
        MemoryManager->FreeAndNillMem(Data);
    if (size > 0) {
        Data = static_cast<Byte *>(MemoryManager->GetMem(size));
        std::memcpy(Data, source, static_cast<std::size_t>(size));
    }
}

// Builds the index object but opens nothing. Its root page comes later, from LoadMetadata for an
// existing table or from CreateBlobPageIndex for a new one.
TMRVDiskBlobManager::TMRVDiskBlobManager(TMRVDiskPageManager *pageManager,
                                         TMRVDiskRecordManager *recordManager,
                                         TMRVBaseFieldManager *fieldManager)
    : PageManager(pageManager), FieldManager(fieldManager), RecordManager(recordManager),
      BlobPageIndex(std::make_unique<TMRVBTreeBlobPageIndex>(pageManager)) {}

TMRVDiskBlobManager::~TMRVDiskBlobManager() = default;

void TMRVDiskBlobManager::CheckNoCaches() const {
    if (!Caches.empty())
        throw EMRVException(20150, "Blob cache not released");
}

// The metadata stream holds just the root page number of the index. SaveMetadata writes the same
// value, so the two must stay in step.
void TMRVDiskBlobManager::LoadMetadata(TMRVStream *stream) {
    BlobPageIndex->OpenIndex(LoadMetadataRoot(stream));
}

void TMRVDiskBlobManager::SaveMetadata(TMRVStream *stream) const {
    SaveMetadataRoot(BlobPageIndex->GetRootPageNo(), stream);
}

// The index pages are created under the system session and not under the session of a caller.
void TMRVDiskBlobManager::CreateBlobPageIndex() {
    BlobPageIndex->CreateIndex(SystemSessionID);
}

// A negative root page number stands for "no index"; Delete relies on this to skip the drop.
bool TMRVDiskBlobManager::HasBlobPageIndex() const {
    return BlobPageIndex->GetRootPageNo() >= 0;
}

// Offset of the field's 10-byte BLOB slot within a record buffer. The identity and handle
// accessors add their own slot offsets to it.
Integer TMRVDiskBlobManager::SlotOffset(Integer fieldNo) const {
    const TMRVFieldDef *def = FieldManager->FieldDefs->GetFieldDef(fieldNo);
    return def->MemoryOffset;
}

bool TMRVDiskBlobManager::IsFieldNull(const Byte *record, Integer fieldNo) const {
    return CheckNullFlag(fieldNo, record);
}

void TMRVDiskBlobManager::SetFieldNull(Byte *record, Integer fieldNo, bool isNull) const {
    SetNullFlag(isNull, fieldNo, record);
}

// Handle 0 means that no cache is attached; CreateBlobCache never gives it out.
Cardinal TMRVDiskBlobManager::GetHandle(const Byte *record, Integer fieldNo) const {
    return DiskGetU32(record + SlotOffset(fieldNo) + BlobSlotCacheOffset);
}

void TMRVDiskBlobManager::SetHandle(Byte *record, Integer fieldNo, Cardinal handle) const {
    DiskSetU32(record + SlotOffset(fieldNo) + BlobSlotCacheOffset, handle);
}

// The handle is looked up in Caches and never turned into a pointer directly. A copied or outdated
// record buffer whose cache is gone thus yields nil instead of a dangling pointer. The identity is
// returned as stored, so callers test it with IsStoredBlobID.
void TMRVDiskBlobManager::GetBlobInfo(const Byte *record, Integer fieldNo, TMRVDiskBLOBCache *&cache,
                                      TMRVPageItemID &id) const {
    id = MRVReadPageItemID(record + SlotOffset(fieldNo) + BlobSlotIDOffset);
    const auto found = Caches.find(GetHandle(record, fieldNo));
    cache = found == Caches.end() ? nullptr : found->second.get();
}

// Writes the 6 identity bytes and leaves the handle behind them alone, so an attached cache stays
// attached.
void TMRVDiskBlobManager::SetBlobInfo(Byte *record, Integer fieldNo, const TMRVPageItemID &id) const {
    MRVWritePageItemID(record + SlotOffset(fieldNo) + BlobSlotIDOffset, id);
}

// Attaches a new, empty, unmodified cache by overwriting the slot's handle. A cache already
// attached would stay in Caches with no slot naming it, so callers free it first or check that
// there is none. The map owns the result; the returned pointer is valid until FreeBlobCache.
TMRVDiskBLOBCache *TMRVDiskBlobManager::CreateBlobCache(Byte *record, Integer fieldNo) {
    // Handles are not reused soon, so a stale copy of a slot does not name another record's cache.
    while (NextHandle == 0 || Caches.count(NextHandle) != 0)
        ++NextHandle;
    // The counter may wrap around after 2^32 handles. The loop above then steps over 0 and over
    // handles still in use.
    const Cardinal handle = NextHandle++;
    auto cache = std::make_unique<TMRVDiskBLOBCache>();
    TMRVDiskBLOBCache *result = cache.get();
    Caches.emplace(handle, std::move(cache));
    SetHandle(record, fieldNo, handle);
    return result;
}

// Does nothing when the handle names no live cache, so repeated calls are harmless.
void TMRVDiskBlobManager::FreeBlobCache(Byte *record, Integer fieldNo, bool force) {
    const auto found = Caches.find(GetHandle(record, fieldNo));
    if (found == Caches.end())
        return;
    // A modified cache is the sole holder of content not yet written to the BLOB pages; without
    // force it must survive.
    if (!force && found->second->Modified)
        return;
    Caches.erase(found);
    // The slot is cleared along with the map entry, so that the handle cannot match a later cache
    // once the counter has wrapped.
    SetHandle(record, fieldNo, 0);
}

// Writes the stored form as it is, without decompressing it. A cache with no Data has size 0 and
// writes nothing.
void TMRVDiskBlobManager::BlobCacheToStream(const TMRVDiskBLOBCache *cache, TStream *stream) const {
    if (!cache)
        throw EMRVException(20161, "Pointer is nil");
    Int64 size = cache->GetStoredSize();
    const Byte *p = cache->Data;
    // Streams move at most an int32 per call.
    while (size > 0) {
        // A stored form of 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB.
        const Integer chunk = static_cast<Integer>(std::min<Int64>(size, 1 << 30));
        SaveDataToStream(p, chunk, stream, 20162);
        p += chunk;
        size -= chunk;
    }
}

// ---- reading and writing stored BLOBs ------------------------------------------------------------

bool TMRVDiskBlobManager::IsLargeBlobID(const TMRVPageItemID &id) const {
    if (id.ItemNo == LargeBlobItemNo)
        return true;
    // Files of the old format marked large BLOBs with item number 255; the current format gives
    // small BLOBs every number up to 65534.
    return id.ItemNo == 255 && PageManager->GetDbHeader()->Version < MRVMinimalDatabaseVersion;
}

// Loads a stored BLOB into an existing cache. Header and bytes are read into locals first, so a
// damaged page raises before the cache is touched.
void TMRVDiskBlobManager::InternalReadBlob(Integer sessionID, TMRVDiskBLOBCache *cache,
                                           const TMRVPageItemID &id) {
    TMRVDiskBLOBHeader header;
    Byte *data = nullptr;
    if (IsLargeBlobID(id)) {
        ReadLargeBlob(PageManager, sessionID, id.PageNo, header, data);
    } else {
        TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, id.PageNo, true, ptTableBlob));
        // A record names only BLOBs that are there: an entry the page does not hold was lost (a page
        // write cut short), and reads as damaged, never as an empty value.
        if (!TMRVSmallBlobPage(page.Get()).ReadBlob(id, header, data))
            RaiseDamagedBlobPage(id.PageNo);
    }
    if (cache->Data)
        MemoryManager->FreeAndNillMem(cache->Data);
    // The cache takes over the buffer that the page reader allocated; nothing else frees it.
    cache->Data = data;
    cache->BlockCount = header.BlockCount;
    cache->UncompressedSize = header.UncompressedSize;
    // The cache now equals what is stored, so it may be dropped without loss.
    cache->Modified = false;
}

// Looks for a page with room among those that lost a BLOB earlier. The set is ordered, so the
// lowest page number is asked first. A page that fits stays in the set, since it may have room for
// further BLOBs.
bool TMRVDiskBlobManager::FindHintedBlobPage(Integer sessionID, Integer need, Integer &pageNo) {
    // A hint, not a promise: a few candidates are asked per BLOB, and those that cannot take this one
    // are forgotten, so a long list never makes every write slow.
    const Integer limit = PageManager->PageDataSize - 2;
    for (Integer asked = 0; asked < 16 && !BlobPagesWithRoom.empty(); ++asked) {
        const Integer candidate = *BlobPagesWithRoom.begin();
        const Integer allocated = BlobPageIndex->GetBlobPageAllocatedSpace(sessionID, candidate);
        // A negative answer rules the page out. With 4096 data bytes the limit is 4094: a page
        // with 4000 bytes allocated takes an entry of 93 bytes but not one of 94.
        if (allocated >= 0 && allocated + need < limit) {
            pageNo = candidate;
            return true;
        }
        BlobPagesWithRoom.erase(BlobPagesWithRoom.begin());
    }
    return false;
}

// Chooses a page in three steps: the page index, then the hinted pages, then a new page. The entry
// is appended there, and the returned identity is what the record's slot must store.
TMRVPageItemID TMRVDiskBlobManager::InternalWriteSmallBlob(Integer sessionID, const TMRVStoredBlob &blob) {
    // Space is counted with the entry header included. InternalDeleteBlob gives the index the same
    // sum back, which keeps its totals balanced.
    const Integer need = TMRVDiskBLOBHeader::Size + static_cast<Integer>(blob.StoredSize);
    Integer pageNo = -1;
    TMRVBorrowedPage page(PageManager, nullptr);
    // The hints are consulted only when the index finds nothing. When both fail, page stays empty
    // and a new page is added below.
    if (BlobPageIndex->FindPageForNewBlob(sessionID, need, pageNo) ||
        FindHintedBlobPage(sessionID, need, pageNo))
        page.Reset(PageManager->GetPage(sessionID, pageNo, true, ptTableBlob));
    // A page that gave up a BLOB in this change is written after the records, so it takes nothing
    // that they will point at.
    if (page.Get() && page->WriteOrder == pwoLast)
        page.Reset(nullptr);
    if (!page.Get())
        page.Reset(PageManager->AddPage(sessionID, ptTableBlob));
    TMRVSmallBlobPage view(page.Get());
    // The real end of the entries is taken from the page itself. The index only keeps a running
    // total, so a disagreement between the two is raised here, before any byte is written.
    const Integer end = view.GetEndOffset();
    if (end + need > PageManager->PageDataSize)
        throw EMRVException(20290,
                            "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, "
                            "PageDataSize=%d, SizeInBlobPageIndex=%d",
                            static_cast<Integer>(view.GetBlobCount()), end, need,
                            static_cast<Integer>(PageManager->PageDataSize),
                            BlobPageIndex->GetBlobPageAllocatedSpace(sessionID, page->PageNo));
    TMRVPageItemID id;
    view.AddBlob(blob, id);
    // The records will point at this entry, so its page has to reach the disk before they do.
    page->WriteBeforeRecords();
    BlobPageIndex->AddBlob(sessionID, need, page->PageNo);
    return id;
}

// The size of the stored form, not of the content, decides the kind. For a large BLOB the identity
// is its header page plus the reserved item number, by which IsLargeBlobID later recognises it.
TMRVPageItemID TMRVDiskBlobManager::InternalWriteBlob(Integer sessionID, const TMRVStoredBlob &blob) {
    if (IsSmallBlob(blob.StoredSize, PageManager->PageDataSize))
        return InternalWriteSmallBlob(sessionID, blob);
    TMRVPageItemID id;
    id.PageNo = WriteLargeBlob(PageManager, sessionID, blob);
    id.ItemNo = LargeBlobItemNo;
    return id;
}

// Removes the BLOB from its pages and resets the caller's id to "none". The record's slot is not
// touched; a caller that keeps the record has to write the id back with SetBlobInfo.
void TMRVDiskBlobManager::InternalDeleteBlob(Integer sessionID, TMRVPageItemID &id) {
    if (IsLargeBlobID(id)) {
        DeleteLargeBlob(PageManager, sessionID, id.PageNo);
    } else {
        Integer freed = 0;
        bool empty = false;
        {
            // The inner block gives the borrowed page back before RemovePage is called for it
            // below.
            TMRVBorrowedPage page(PageManager, PageManager->GetPage(sessionID, id.PageNo, true, ptTableBlob));
            TMRVSmallBlobPage view(page.Get());
            view.DeleteBlob(id, freed);
            // Records on disk may still point at the deleted entry, so the page with the gap is
            // written after them.
            page->WriteAfterRecords();
            empty = view.GetBlobCount() == 0;
        }
        // An empty page is given up altogether and must leave the hints too, or a later write
        // could pick a page that no longer belongs to the BLOBs.
        if (empty) {
            PageManager->RemovePage(sessionID, id.PageNo);
            BlobPagesWithRoom.erase(id.PageNo);
        } else {
            BlobPagesWithRoom.insert(id.PageNo);
        }
        // The index is told in both cases; freed includes the entry header.
        BlobPageIndex->DeleteBlob(sessionID, freed, id.PageNo);
    }
    // Page number -1 makes IsStoredBlobID false, so a second delete through the same id is not
    // attempted by callers that test it.
    id.PageNo = -1;
    id.ItemNo = LargeBlobItemNo;
}

// ---- record buffers ------------------------------------------------------------------------------

void TMRVDiskBlobManager::ReadBlob(Integer sessionID, Byte *record, Integer fieldNo) {
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (cache || !IsStoredBlobID(id))
        return;
    cache = CreateBlobCache(record, fieldNo);
    try {
        InternalReadBlob(sessionID, cache, id);
    } catch (...) {
        // Without this, the empty cache would stay attached, and the next read would take it for
        // the BLOB's value instead of raising again.
        FreeBlobCache(record, fieldNo, true);
        throw;
    }
}

// An unmodified cache still matches the stored BLOB, so nothing is replaced. After a delete the
// slot names none, which makes a second call a no-op; WriteBlobs and WriteBlob both count on this.
void TMRVDiskBlobManager::DeleteReplacedBlob(Integer sessionID, Byte *record, Integer fieldNo) {
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (!cache || !cache->Modified || !IsStoredBlobID(id))
        return;
    InternalDeleteBlob(sessionID, id);
    SetBlobInfo(record, fieldNo, id);
}

// Puts a modified cache into the BLOB pages and the new identity into the slot. The slot is read
// again after DeleteReplacedBlob, because that call may have changed its identity.
void TMRVDiskBlobManager::WriteBlob(Integer sessionID, Byte *record, Integer fieldNo, bool keepCaches) {
    DeleteReplacedBlob(sessionID, record, fieldNo);
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (!cache || !cache->Modified)
        return;
    // Empty content gets no stored BLOB. The id then stays as read from the slot, which names none
    // once the replaced BLOB is gone.
    if (cache->UncompressedSize > 0) {
        TMRVStoredBlob blob;
        blob.BlockCount = cache->BlockCount;
        blob.UncompressedSize = cache->UncompressedSize;
        // The descriptor borrows the cache's buffer; no copy is made, so the cache must live until
        // the write returns.
        blob.Data = cache->Data;
        blob.StoredSize = cache->GetStoredSize();
        id = InternalWriteBlob(sessionID, blob);
    }
    SetBlobInfo(record, fieldNo, id);
    // Cleared only after the write succeeded, so a raised error leaves the content marked as
    // unwritten. It must also precede the call below, which without force would keep a modified
    // cache.
    cache->Modified = false;
    if (!keepCaches)
        ClearBlobInRecordBuffer(record, fieldNo, false);
}

void TMRVDiskBlobManager::WriteBlobs(Integer sessionID, Byte *record, bool keepCaches) {
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    // Every replaced BLOB goes before any new one is placed, so that no new BLOB lands on a page that
    // gives up one of the record's committed BLOBs.
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            DeleteReplacedBlob(sessionID, record, i);
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            WriteBlob(sessionID, record, i, keepCaches);
}

// Saves the raw slots, identity and handle together, of all BLOB fields, null ones included. The
// caches themselves are not copied, so restoring them requires that they are still alive, which is
// what keepCaches is for.
std::vector<TMRVDiskBlobManager::TSlotBackup> TMRVDiskBlobManager::BackupBlobSlots(const Byte *record) const {
    std::vector<TSlotBackup> backup;
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        if (!IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            continue;
        TSlotBackup slot;
        slot.FieldNo = i;
        std::memcpy(slot.Bytes, record + SlotOffset(i), sizeof slot.Bytes);
        TMRVDiskBLOBCache *cache = nullptr;
        TMRVPageItemID id;
        GetBlobInfo(record, i, cache, id);
        slot.Modified = cache && cache->Modified;
        backup.push_back(slot);
    }
    return backup;
}

// Putting the bytes back brings back the old identity and the old handle at once. The caches are
// then found through the restored handles, and the Modified flags return so that a repeated write
// stores the content again.
void TMRVDiskBlobManager::RestoreBlobSlots(Byte *record, const std::vector<TSlotBackup> &backup) {
    for (const TSlotBackup &slot : backup) {
        std::memcpy(record + SlotOffset(slot.FieldNo), slot.Bytes, sizeof slot.Bytes);
        TMRVDiskBLOBCache *cache = nullptr;
        TMRVPageItemID id;
        GetBlobInfo(record, slot.FieldNo, cache, id);
        if (cache)
            cache->Modified = slot.Modified;
    }
}

// Meant for a buffer that is done with its record: caches with unwritten content stay attached and
// counted by CheckNoCaches.
void TMRVDiskBlobManager::ClearBlobCaches(Byte *record) {
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            ClearBlobInRecordBuffer(record, i, false);
}

// Deletes the stored BLOB of a field that is not null. Only the local id is reset, so the slot
// still carries the old identity afterwards.
void TMRVDiskBlobManager::DeleteBlob(Integer sessionID, Byte *record, Integer fieldNo) {
    if (IsFieldNull(record, fieldNo))
        return;
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (IsStoredBlobID(id))
        InternalDeleteBlob(sessionID, id);
    // The content goes away with the record. Clearing the flag lets an unforced ClearBlobCaches
    // release the cache.
    if (cache)
        cache->Modified = false;
}

void TMRVDiskBlobManager::DeleteBlobs(Integer sessionID, Byte *record) {
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            DeleteBlob(sessionID, record, i);
}

// Sends the stored form to the stream and its block count and content size to the descriptor,
// loading the cache first if needed. A cache loaded here stays attached for later reads; the
// caller frees it.
void TMRVDiskBlobManager::CopyBlobFromRecordBufferToStream(Integer sessionID, Byte *record, TStream *stream,
                                                           TMRVBLOBDescriptor &descriptor, Integer fieldNo) {
    // Null yields a zero descriptor and leaves the stream untouched.
    if (IsFieldNull(record, fieldNo)) {
        descriptor.BlockCount = 0;
        descriptor.UncompressedSize = 0;
        return;
    }
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (!cache) {
        ReadBlob(sessionID, record, fieldNo);
        GetBlobInfo(record, fieldNo, cache, id);
    }
    // Reached when the field is not null but its slot names no stored BLOB, for ReadBlob then
    // returns without creating a cache.
    if (!cache)
        throw EMRVException(20162, "Cannot read BLOB field value");
    BlobCacheToStream(cache, stream);
    descriptor.BlockCount = cache->BlockCount;
    descriptor.UncompressedSize = cache->UncompressedSize;
}

// Takes a copy of storedForm. The slot keeps the identity of the old stored BLOB on purpose: the
// next WriteBlob finds it next to a modified cache and deletes it.
void TMRVDiskBlobManager::CopyBlobFromStreamToRecordBuffer(Byte *record, Integer fieldNo,
                                                           const TMRVPartialTemporaryBLOBDescriptor &entry,
                                                           const Byte *storedForm) {
    // Forced, because the new value supersedes even content that was never written.
    FreeBlobCache(record, fieldNo, true);
    TMRVDiskBLOBCache *cache = CreateBlobCache(record, fieldNo);
    cache->BlockCount = entry.BlockCount;
    cache->UncompressedSize = entry.UncompressedSize;
    cache->Modified = true;
    cache->SetData(storedForm, entry.StoredSize);
    // Empty content turns the field null. The cache is still marked modified, so the old stored
    // BLOB is removed when the record is written.
    SetFieldNull(record, fieldNo, entry.UncompressedSize < 1);
}

// A nil record is accepted and ignored.
void TMRVDiskBlobManager::ClearBlobInRecordBuffer(Byte *record, Integer fieldNo, bool force) {
    if (record)
        FreeBlobCache(record, fieldNo, force);
}

bool TMRVDiskBlobManager::IsReadableBlob(Integer sessionID, Byte *record, Integer fieldNo) {
    // A field that is not null always names a stored BLOB: the slot of a record whose bytes never
    // reached its page (a page write cut short) names none, and every read of it raises 20162.
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (!IsStoredBlobID(id))
        return false;
    // The full read is the test: it walks the page layout and its checks. Only engine exceptions
    // count as unreadable; others pass through to the caller.
    try {
        ReadBlob(sessionID, record, fieldNo);
    } catch (const EMRVException &) {
        return false;
    }
    FreeBlobCache(record, fieldNo, true);
    return true;
}

// Changes the record buffer only. No page is released and the page index is not updated, since the
// damaged structure cannot be relied on to tell which pages belong to the BLOB.
std::vector<Integer> TMRVDiskBlobManager::DropUnreadableBlobs(Integer sessionID, Byte *record) {
    std::vector<Integer> dropped;
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        if (!IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType) || IsFieldNull(record, i))
            continue;
        if (!IsReadableBlob(sessionID, record, i)) {
            // Identity, handle and null flag are reset together, so that neither a read nor a
            // later delete follows the old identity.
            SetBlobInfo(record, i, TMRVPageItemID{-1, 0});
            SetHandle(record, i, 0);
            SetFieldNull(record, i, true);
            dropped.push_back(i);
        }
    }
    return dropped;
}

// Hands out the cache's own buffer, not a copy. The pointer is valid until the cache is freed or
// its data replaced, and the caller must not free it.
void TMRVDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(Integer sessionID, Byte *record, Byte *&data,
                                                            TMRVPartialTemporaryBLOBDescriptor &descriptor,
                                                            Integer fieldNo) {
    // The outputs are reset first, so a null field answers nil with a zero descriptor.
    data = nullptr;
    descriptor = TMRVPartialTemporaryBLOBDescriptor();
    if (IsFieldNull(record, fieldNo))
        return;
    TMRVDiskBLOBCache *cache = nullptr;
    TMRVPageItemID id;
    GetBlobInfo(record, fieldNo, cache, id);
    if (!cache) {
        ReadBlob(sessionID, record, fieldNo);
        GetBlobInfo(record, fieldNo, cache, id);
    }
    if (!cache)
        throw EMRVException(20291, "Cannot read BLOB field value");
    descriptor.BlockCount = cache->BlockCount;
    descriptor.UncompressedSize = cache->UncompressedSize;
    descriptor.StoredSize = cache->GetStoredSize();
    data = cache->Data;
}

// Counterpart of the direct read: copies data into a new modified cache, while the slot's old
// identity stays for the next WriteBlob to delete. Here the null flag follows the stored size.
void TMRVDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(
    Integer, Byte *record, const Byte *data, const TMRVPartialTemporaryBLOBDescriptor &descriptor,
    Integer fieldNo) {
    FreeBlobCache(record, fieldNo, true);
    TMRVDiskBLOBCache *cache = CreateBlobCache(record, fieldNo);
    cache->BlockCount = descriptor.BlockCount;
    cache->UncompressedSize = descriptor.UncompressedSize;
    cache->Modified = true;
    if (descriptor.StoredSize > 0)
        cache->SetData(data, descriptor.StoredSize);
    SetFieldNull(record, fieldNo, descriptor.StoredSize <= 0);
}

// ---- whole table ---------------------------------------------------------------------------------

void TMRVDiskBlobManager::Empty(Integer sessionID) {
    if (!FieldManager->BlobFieldsPresent())
        return;
    const Integer size = FieldManager->FieldDefs->GetMemoryRecordBufferSize();
    Byte *record = static_cast<Byte *>(MemoryManager->AllocMem(size));
    try {
        // Set up once, outside the loop, because it carries the position from one call to the
        // next.
        TMRVNavigationInfo info;
        info.GetRecordMode = grmNext;
        info.IsBOF = true;
        info.RecordBuffer = record;
        while (true) {
            // Clears the previous record's slots, so no old identity or handle is left for
            // DeleteBlobs to find.
            std::memset(record, 0, static_cast<std::size_t>(size));
            RecordManager->GetRecordBuffer(sessionID, info);
            // Any result but grrOK ends the walk, not just the end of the table.
            if (info.GetRecordResult != grrOK)
                break;
            DeleteBlobs(sessionID, record);
        }
    } catch (...) {
        MemoryManager->FreeAndNillMem(record);
        throw;
    }
    MemoryManager->FreeAndNillMem(record);
    // Comes after the walk, because each small BLOB deleted there still updates the index.
    BlobPageIndex->EmptyIndex(sessionID);
    // The hinted pages belonged to the BLOBs just deleted.
    BlobPagesWithRoom.clear();
}

// Empty must come first, as it still uses the index that is dropped here.
void TMRVDiskBlobManager::Delete(Integer sessionID) {
    Empty(sessionID);
    if (HasBlobPageIndex())
        BlobPageIndex->DropIndex(sessionID);
}
