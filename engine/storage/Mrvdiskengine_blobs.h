// TMRVDiskBlobManager: the BLOBs of one disk table. A record buffer's BLOB slot (10 bytes) holds the
// stored BLOB's identity (6 bytes) and a 32-bit handle of the BLOB cache that holds the BLOB's
// stored form while the record buffer has it open; new content reaches the BLOB pages when the
// record is written. REQUIRES for every operation: the database data's Lock is held.
#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "Mrvbaseengine_types.h"
#include "Mrvcompression_types.h"
#include "Mrvtypes.h"
#include "Rtltypes.h"

class TMRVBaseFieldManager;
class TMRVBTreeBlobPageIndex;
class TMRVCompressedBLOBStream;
class TMRVDiskPageManager;
class TMRVDiskRecordManager;
class TMRVStream;
class TStream;
struct TMRVStoredBlob;

// Offsets inside a record buffer's BLOB slot.
constexpr Integer BlobSlotIDOffset = 0;
constexpr Integer BlobSlotCacheOffset = 6;

// The stored form of one BLOB held for a record buffer.
struct TMRVDiskBLOBCache {
    TMRVDiskBLOBCache() = default;
    ~TMRVDiskBLOBCache();
    TMRVDiskBLOBCache(const TMRVDiskBLOBCache &) = delete;
    TMRVDiskBLOBCache &operator=(const TMRVDiskBLOBCache &) = delete;

    Int64 GetStoredSize() const;
    // Replaces Data by a copy of size bytes (nil for 0).
    void SetData(const void *source, Int64 size);

    Integer BlockCount = 0;
    Int64 UncompressedSize = 0;
    bool Modified = false;
    Byte *Data = nullptr; // engine memory; its buffer size is the stored size
};

// The part of a stored BLOB's descriptor that the direct BLOB operations pass.
struct TMRVPartialTemporaryBLOBDescriptor {
    Integer BlockCount = 0;
    Int64 UncompressedSize = 0;
    Int64 StoredSize = 0;
};

class TMRVDiskBlobManager {
public:
    TMRVDiskBlobManager(TMRVDiskPageManager *pageManager, TMRVDiskRecordManager *recordManager,
                        TMRVBaseFieldManager *fieldManager);
    // Never raises: caches left over (20150 in the engine's terms) are freed.
    ~TMRVDiskBlobManager();
    TMRVDiskBlobManager(const TMRVDiskBlobManager &) = delete;
    TMRVDiskBlobManager &operator=(const TMRVDiskBlobManager &) = delete;

    // Raises 20150 while caches remain (the owner asks before destroying).
    void CheckNoCaches() const;
    Integer GetCacheCount() const { return static_cast<Integer>(Caches.size()); }

    void LoadMetadata(TMRVStream *stream);
    void SaveMetadata(TMRVStream *stream) const;
    void CreateBlobPageIndex();
    bool HasBlobPageIndex() const;

    // The slot's identity and its cache (nil when the handle names no live cache).
    void GetBlobInfo(const Byte *record, Integer fieldNo, TMRVDiskBLOBCache *&cache,
                     TMRVPageItemID &id) const;
    void SetBlobInfo(Byte *record, Integer fieldNo, const TMRVPageItemID &id) const;
    TMRVDiskBLOBCache *CreateBlobCache(Byte *record, Integer fieldNo);
    void FreeBlobCache(Byte *record, Integer fieldNo, bool force);
    // 20161 without a cache.
    void BlobCacheToStream(const TMRVDiskBLOBCache *cache, TStream *stream) const;
    void ReadBlob(Integer sessionID, Byte *record, Integer fieldNo);
    // keepCaches: the written caches stay attached (not modified any more) so that a failed record
    // change can give the record buffer its BLOBs back (RestoreBlobSlots).
    void WriteBlob(Integer sessionID, Byte *record, Integer fieldNo, bool keepCaches = false);
    void WriteBlobs(Integer sessionID, Byte *record, bool keepCaches = false);
    // The BLOB slots of a record buffer and whether their caches held unwritten content.
    struct TSlotBackup {
        Integer FieldNo = 0;
        Byte Bytes[10] = {};
        bool Modified = false;
    };
    std::vector<TSlotBackup> BackupBlobSlots(const Byte *record) const;
    void RestoreBlobSlots(Byte *record, const std::vector<TSlotBackup> &backup);
    // Frees the caches of every BLOB field that hold nothing unwritten.
    void ClearBlobCaches(Byte *record);
    void DeleteBlob(Integer sessionID, Byte *record, Integer fieldNo);
    void DeleteBlobs(Integer sessionID, Byte *record);
    void CopyBlobFromRecordBufferToStream(Integer sessionID, Byte *record, TStream *stream,
                                          TMRVBLOBDescriptor &descriptor, Integer fieldNo);
    // The slot gets a new, modified cache holding a stored form written through a BLOB stream; the
    // null flag follows the content size.
    void CopyBlobFromStreamToRecordBuffer(Byte *record, Integer fieldNo,
                                          const TMRVPartialTemporaryBLOBDescriptor &entry,
                                          const Byte *storedForm);
    void ClearBlobInRecordBuffer(Byte *record, Integer fieldNo, bool force);
    // The repair's check of a record's BLOB fields: each field that is not null and names no stored
    // BLOB, or a stored BLOB that cannot be read back (its pages were never written), is dropped from
    // the record, which then reads it as null. Answers the numbers of the fields dropped; the record
    // buffer keeps no cache.
    std::vector<Integer> DropUnreadableBlobs(Integer sessionID, Byte *record);
    void GetDirectBlobInfoFromRecordBuffer(Integer sessionID, Byte *record, Byte *&data,
                                           TMRVPartialTemporaryBLOBDescriptor &descriptor, Integer fieldNo);
    void SetDirectBlobInfoFromRecordBuffer(Integer sessionID, Byte *record, const Byte *data,
                                           const TMRVPartialTemporaryBLOBDescriptor &descriptor,
                                           Integer fieldNo);
    void Empty(Integer sessionID);
    void Delete(Integer sessionID);

    // Stores, reads and deletes stored BLOBs by identity (the kind follows from the item number).
    TMRVPageItemID InternalWriteBlob(Integer sessionID, const TMRVStoredBlob &blob);
    void InternalReadBlob(Integer sessionID, TMRVDiskBLOBCache *cache, const TMRVPageItemID &id);
    void InternalDeleteBlob(Integer sessionID, TMRVPageItemID &id);
    bool IsLargeBlobID(const TMRVPageItemID &id) const;
    static bool IsStoredBlobID(const TMRVPageItemID &id) { return id.PageNo != 0 && id.PageNo != -1; }

    TMRVDiskPageManager *PageManager;     // borrowed
    TMRVBaseFieldManager *FieldManager;   // borrowed
    TMRVDiskRecordManager *RecordManager; // borrowed
    std::unordered_map<Cardinal, std::unique_ptr<TMRVDiskBLOBCache>> Caches;
    std::unique_ptr<TMRVBTreeBlobPageIndex> BlobPageIndex;

private:
    Integer SlotOffset(Integer fieldNo) const;
    bool IsFieldNull(const Byte *record, Integer fieldNo) const;
    void SetFieldNull(Byte *record, Integer fieldNo, bool isNull) const;
    Cardinal GetHandle(const Byte *record, Integer fieldNo) const;
    void SetHandle(Byte *record, Integer fieldNo, Cardinal handle) const;
    TMRVPageItemID InternalWriteSmallBlob(Integer sessionID, const TMRVStoredBlob &blob);
    // Deletes the stored BLOB that the slot's modified cache replaces; the slot then names none.
    void DeleteReplacedBlob(Integer sessionID, Byte *record, Integer fieldNo);
    bool FindHintedBlobPage(Integer sessionID, Integer need, Integer &pageNo);
    // Whether the field's stored BLOB reads back; the record buffer keeps no cache of it.
    bool IsReadableBlob(Integer sessionID, Byte *record, Integer fieldNo);

    Cardinal NextHandle = 1;
    // Small-BLOB pages that lost entries in this process and may take new ones.
    std::set<Integer> BlobPagesWithRoom;
};
