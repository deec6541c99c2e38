// The disk table data's BLOB operations for cursors: opening a BLOB work stream over a field of the
// current record, taking written content back into the record buffer's BLOB cache, the direct BLOB
// buffers, and freeing the caches a record buffer holds. Each runs inside the database data's Lock.
#include <vector>

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvcompression.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvmemengine.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"

// Moves BLOB values between a record buffer and either streams or raw engine buffers, leaving the
// cache itself to BlobManager. A read copies the current record's field into a temporary stream
// and hands that out inside a work stream. Written content comes back in a separate step, through
// WriteBLOBFieldToRecordBuffer, which acts only on a stream that counts as modified. The direct
// calls pass a data pointer by reference instead, with the block count and uncompressed size
// beside it in the descriptor. The three clearing methods do nothing when there is no BlobManager.
void TMRVDiskTableData::ClearBlobsCacheInRecordBuffer(Byte *recordBuffer) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (BlobManager && recordBuffer)
        BlobManager->ClearBlobCaches(recordBuffer);
}

void TMRVDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(Byte *recordBuffer) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!BlobManager || !recordBuffer)
        return;
    const TMRVFieldDefs &defs = *FieldManager->FieldDefs;
    // The loop index doubles as the field number given to BlobManager, so it must run over the
    // field definitions in their own order.
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (IsBLOBFieldType(defs.GetFieldDef(i)->BaseFieldType))
            BlobManager->ClearBlobInRecordBuffer(recordBuffer, i, true);
}

void TMRVDiskTableData::ClearBLOBFieldInRecordBuffer(Byte *recordBuffer, Integer fieldNo) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (BlobManager)
        BlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
}

void TMRVDiskTableData::WriteBLOBFieldToRecordBuffer(TMRVCursor *cursor, Integer fieldNo,
                                                     TMRVStream *stream) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // An unmodified stream leaves the cached BLOB as it is, and without a current record there is
    // no buffer to take the content.
    if (!MRVIsBLOBStreamModified(stream) || !cursor->CurrentRecordBuffer)
        return;
    TMRVPartialTemporaryBLOBDescriptor entry;
    std::vector<Byte> storedForm;
    MRVGetStoredBLOB(stream, *FieldManager->FieldDefs->GetFieldDef(fieldNo), entry, storedForm, 20162);
    // The bytes belong to the local vector and are gone once this method returns, so the pointer
    // is good only for the length of this call.
    BlobManager->CopyBlobFromStreamToRecordBuffer(cursor->CurrentRecordBuffer, fieldNo, entry,
                                                  storedForm.data());
}

std::unique_ptr<TMRVStream> TMRVDiskTableData::InternalCreateBlobStream(TMRVCursor *cursor, bool,
                                                                        Integer fieldNo,
                                                                        TMRVBLOBOpenMode mode) {
    TMRVDatabaseDataLock lock(DatabaseData);
    const TMRVFieldDef *field = FieldManager->FieldDefs->GetFieldDef(fieldNo);
    if (field->BLOBBlockSize == 0)
        throw EMRVException(20149, "Stream block size = 0 is not allowed");
    TMRVBLOBDescriptor descriptor;
    descriptor.BlockSize = static_cast<Integer>(field->BLOBBlockSize);
    descriptor.StartPosition = 0;
    descriptor.CompressionAlgorithm = static_cast<TMRVCompressionAlgorithm>(field->BLOBCompressionAlgorithm);
    descriptor.CompressionMode = field->BLOBCompressionMode;
    auto storedForm = std::make_unique<TMRVTemporaryStream>(TempDataInMemory);
    Byte *record = cursor->CurrentRecordBuffer;
    // The null flag is read from the record, so the test for a missing record has to come first.
    // Write mode also ends here: the old content is not loaded and the work stream starts over an
    // empty temporary stream.
    if (mode == bomWrite || !record || CheckNullFlag(fieldNo, record))
        return std::make_unique<TMRVBLOBWorkStream>(std::move(storedForm), descriptor, true);
    try {
        BlobManager->CopyBlobFromRecordBufferToStream(SessionOf(cursor), record, storedForm.get(), descriptor,
                                                      fieldNo);
        // The copy has just filled the stream, so it is rewound for the work stream to start at
        // the first stored byte.
        storedForm->Seek(0, soFromBeginning);
        // The size can be judged only after the copy, since nothing above sets it in the
        // descriptor.
        if (descriptor.UncompressedSize < 0)
            throw EMRVException(20248, "Invalid blob field size");
        return std::make_unique<TMRVBLOBWorkStream>(std::move(storedForm), descriptor, false);
    } catch (...) {
        // A failed copy, a negative size or a failed work stream all end here, and the field's
        // cache is freed before the error goes on to the caller.
        BlobManager->FreeBlobCache(record, fieldNo, true);
        throw;
    }
}

void TMRVDiskTableData::GetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                          TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVPartialTemporaryBLOBDescriptor partial;
    BlobManager->GetDirectBlobInfoFromRecordBuffer(SessionOf(cursor), recordBuffer, data, partial, fieldNo);
    // The stored size is the size of the engine buffer that data names.
    descriptor.BlockCount = partial.BlockCount;
    descriptor.UncompressedSize = partial.UncompressedSize;
}

void TMRVDiskTableData::SetDirectBlobData(TMRVCursor *cursor, Integer fieldNo, Byte *recordBuffer,
                                          TMRVBLOBDescriptor &descriptor, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    TMRVPartialTemporaryBLOBDescriptor partial;
    partial.BlockCount = static_cast<Integer>(descriptor.BlockCount);
    partial.UncompressedSize = descriptor.UncompressedSize;
    // The size is asked of the memory manager rather than the caller, so data must be a buffer it
    // handed out. Null data gives a stored size of 0.
    partial.StoredSize = data ? MemoryManager->GetMemoryBufferSize(data) : 0;
    BlobManager->SetDirectBlobInfoFromRecordBuffer(SessionOf(cursor), recordBuffer, data, partial, fieldNo);
}

void TMRVDiskTableData::FreeDirectBlobData(TMRVCursor *, Integer fieldNo, Byte *recordBuffer,
                                           TMRVBLOBDescriptor &, Byte *&data) {
    TMRVDatabaseDataLock lock(DatabaseData);
    BlobManager->FreeBlobCache(recordBuffer, fieldNo, false);
    // The cache is found by record buffer and field number, not through this pointer, which is
    // cleared so that the caller keeps no address of the freed data.
    data = nullptr;
}
