// Pieces shared by the in-memory and temporary engines: the 20-byte stored-BLOB entry and its checked
// reading, the BLOB work stream handed to cursors, taking a stored form from a stream a cursor wrote,
// and the refusal of rollbacks that cannot undo in-place changes.
#include <algorithm>
#include <cstring>

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemengine.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Mrvtypes.h"

// ---------------------------------------------------------------------------------------------
// Stored-BLOB entry

void MRVWriteBLOBEntry(Byte *bytes, const TMRVPartialTemporaryBLOBDescriptor &entry) {
    // The fields are packed without gaps at offsets 0, 4 and 12 (4 + 8 + 8 = 20 bytes), so the
    // entry is stored field by field instead of copying the struct, which may hold padding.
    MRVStore(bytes, entry.BlockCount);
    MRVStore(bytes + 4, entry.UncompressedSize);
    MRVStore(bytes + 12, entry.StoredSize);
}

// Mirrors the offsets of MRVWriteBLOBEntry; the two must change together. Nothing is checked here:
// range checks belong to MRVReadBLOBEntryAt.
TMRVPartialTemporaryBLOBDescriptor MRVReadBLOBEntry(const Byte *bytes) {
    TMRVPartialTemporaryBLOBDescriptor entry;
    entry.BlockCount = MRVLoad<Integer>(bytes);
    entry.UncompressedSize = MRVLoad<Int64>(bytes + 4);
    entry.StoredSize = MRVLoad<Int64>(bytes + 12);
    return entry;
}

namespace {

// blockSize is the number of bytes wanted, and bytesRead is 0 when the request is refused before
// any read.
[[noreturn]] void RaiseReadError(Integer code, Int64 position, Int64 streamSize, Int64 blockSize,
                                 Int64 bytesRead) {
    throw EMRVException(
        code, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
        position, streamSize, blockSize, bytesRead);
}

} // namespace

// On success the stream stands just behind the entry, and at least StoredSize bytes follow from
// there. Each of the three codes marks its own failure: position, entry bytes, or stored size.
TMRVPartialTemporaryBLOBDescriptor MRVReadBLOBEntryAt(TMRVStream *stream, Int64 offset, Int64 maxStoredSize,
                                                      Integer seekCode, Integer entryCode, Integer sizeCode) {
    const Int64 size = stream->Size();
    // The entry size is taken off the stream size instead of being added to offset, so a huge
    // offset cannot overflow. In a stream of 100 bytes the last accepted offset is 80.
    if (offset < 0 || offset > size - MRVBLOBEntrySize)
        throw EMRVException(seekCode, "Cannot set stream position to %d. Position = %d, Size = %d", offset,
                            stream->Position(), size);
    SetStreamPosition(stream, offset, seekCode);
    Byte bytes[MRVBLOBEntrySize];
    LoadDataFromStream(bytes, MRVBLOBEntrySize, stream, entryCode);
    const TMRVPartialTemporaryBLOBDescriptor entry = MRVReadBLOBEntry(bytes);
    // The position is now offset + 20, so the first limit is what really remains: with 100 bytes
    // and offset 30, a StoredSize of 51 is refused because only 50 are left. The caller's
    // maxStoredSize is a second, independent limit.
    if (entry.StoredSize < 0 || entry.StoredSize > size - stream->Position() ||
        entry.StoredSize > maxStoredSize)
        RaiseReadError(sizeCode, stream->Position(), size, entry.StoredSize, 0);
    return entry;
}

// ---------------------------------------------------------------------------------------------
// BLOB work stream

TMRVBLOBWorkStream::TMRVBLOBWorkStream(std::unique_ptr<TStream> storedForm,
                                       const TMRVBLOBDescriptor &descriptor, bool newBLOB)
    : FStoredForm(std::move(storedForm)) {
    // The compressed stream gets a bare pointer to the stream that FStoredForm owns, so
    // FStoredForm must be filled first and must not be replaced while FCompressed is in use. The
    // parameter is already empty after the move.
    FCompressed = std::make_unique<TMRVCompressedBLOBStream>(FStoredForm.get(), descriptor, newBLOB);
}

TMRVBLOBWorkStream::~TMRVBLOBWorkStream() = default;

Integer TMRVBLOBWorkStream::Read(void *buffer, Integer count) {
    return FCompressed->Read(buffer, count);
}

// The flag is set before the write, so a write that fails halfway still counts as a change for
// MRVIsBLOBStreamModified.
Integer TMRVBLOBWorkStream::Write(const void *buffer, Integer count) {
    Modified = true;
    return FCompressed->Write(buffer, count);
}

Int64 TMRVBLOBWorkStream::Seek(Int64 offset, Word origin) {
    return FCompressed->Seek(offset, origin);
}

// Marks the value as changed even when newSize equals the present size.
void TMRVBLOBWorkStream::SetSize(Int64 newSize) {
    Modified = true;
    FCompressed->SetSize(newSize);
}

// This is the length of the uncompressed content, not of the stored form; MRVGetStoredBLOB uses it
// as UncompressedSize.
Int64 TMRVBLOBWorkStream::Size() {
    return FCompressed->Size();
}

// ---------------------------------------------------------------------------------------------
// Stored forms

namespace {

// The whole stored form under a work stream (leftover bytes of an earlier, longer content included).
void ReadStoredForm(TMRVBLOBWorkStream *work, std::vector<Byte> &storedForm, Integer readErrorCode) {
    TStream *stored = work->GetStoredForm();
    const Int64 size = stored->Size();
    // Checked before the vector is sized and before the size is narrowed to Integer for Read.
    if (size > MRVMaxMemoryBlockSize)
        RaiseReadError(readErrorCode, 0, size, size, 0);
    storedForm.resize(static_cast<std::size_t>(size));
    stored->SetPosition(0);
    // An empty stored form skips Read, since data() of an empty vector may be null; the result is
    // then an empty vector and no error.
    const Integer read = size > 0 ? stored->Read(storedForm.data(), static_cast<Integer>(size)) : 0;
    if (read != size)
        RaiseReadError(readErrorCode, 0, size, size, read);
}

// The settings of a new, empty value of the field.
TMRVBLOBDescriptor FieldBLOBDescriptor(const TMRVFieldDef &field) {
    // Only the settings come from the field. The block count and uncompressed size keep their
    // defaults, and MRVOpenBLOBWorkStream fills them in for an existing value.
    TMRVBLOBDescriptor descriptor;
    descriptor.BlockSize = static_cast<Integer>(field.BLOBBlockSize);
    descriptor.CompressionAlgorithm = static_cast<TMRVCompressionAlgorithm>(field.BLOBCompressionAlgorithm);
    descriptor.CompressionMode = field.BLOBCompressionMode;
    return descriptor;
}

} // namespace

// Takes over storedForm. A null entry means a new value; otherwise the counts come from the entry,
// while block size and compression still come from the field, so these must match what the value
// was stored with.
std::unique_ptr<TMRVStream> MRVOpenBLOBWorkStream(std::unique_ptr<TStream> storedForm,
                                                  const TMRVFieldDef &field,
                                                  const TMRVPartialTemporaryBLOBDescriptor *entry) {
    TMRVBLOBDescriptor descriptor = FieldBLOBDescriptor(field);
    if (!entry)
        return std::make_unique<TMRVBLOBWorkStream>(std::move(storedForm), descriptor, true);
    storedForm->SetPosition(0);
    descriptor.BlockCount = entry->BlockCount;
    descriptor.UncompressedSize = entry->UncompressedSize;
    return std::make_unique<TMRVBLOBWorkStream>(std::move(storedForm), descriptor, false);
}

void MRVGetStoredBLOB(TMRVStream *stream, const TMRVFieldDef &field,
                      TMRVPartialTemporaryBLOBDescriptor &entry, std::vector<Byte> &storedForm,
                      Integer readErrorCode) {
    // A work stream already holds the stored form, so its bytes are taken as they are, without
    // compressing again. The stream must not be null, as the other branch uses it directly.
    if (auto *work = dynamic_cast<TMRVBLOBWorkStream *>(stream)) {
        const TMRVBLOBDescriptor &descriptor = work->GetCompressedStream()->Descriptor;
        ReadStoredForm(work, storedForm, readErrorCode);
        entry.BlockCount = static_cast<Integer>(descriptor.BlockCount);
        entry.UncompressedSize = work->Size();
        entry.StoredSize = static_cast<Int64>(storedForm.size());
        return;
    }
    // A stream of another kind over the content: its bytes are stored anew with the field's settings.
    const Int64 size = stream->Size();
    if (size > MRVMaxMemoryBlockSize)
        RaiseReadError(readErrorCode, 0, size, size, 0);
    std::vector<Byte> content(static_cast<std::size_t>(size));
    // The caller's position is saved, and it is put back before the short read is reported, so
    // that error leaves it unchanged too.
    const Int64 position = stream->Position();
    stream->SetPosition(0);
    const Integer read = size > 0 ? stream->Read(content.data(), static_cast<Integer>(size)) : 0;
    stream->SetPosition(position);
    if (read != size)
        RaiseReadError(readErrorCode, 0, size, size, read);
    // The content is compressed into a temporary work stream over memory, and the function then
    // calls itself with it. The cast above succeeds for that stream, so the recursion is one level
    // deep.
    TMRVBLOBWorkStream work(std::make_unique<TMRVMemoryStream>(), FieldBLOBDescriptor(field), true);
    if (size > 0)
        work.Write(content.data(), static_cast<Integer>(size));
    MRVGetStoredBLOB(&work, field, entry, storedForm, readErrorCode);
}

// A null stream counts as unmodified.
bool MRVIsBLOBStreamModified(TMRVStream *stream) {
    return stream && stream->Modified;
}

// ---------------------------------------------------------------------------------------------
// Rollbacks that cannot undo

void TMRVInPlaceChanges::Note(TMRVCursor *cursor) {
    // Sessions outside a transaction are not noted, as they have nothing to roll back. Noting the
    // same session again changes nothing.
    if (cursor && cursor->Session && cursor->Session->InTransaction)
        FSessions.insert(cursor->Session->SessionID);
}

// Refuses the rollback by throwing; a session that was not noted passes without effect. The note
// itself is left in place here.
void TMRVInPlaceChanges::CheckRollback(Integer sessionID, const AnsiString &databaseName) const {
    if (Has(sessionID))
        throw EMRVException(
            MRVErrorRollbackCannotUndoDatabase,
            "Transaction cannot be rolled back. Changes of tables in database '%s' cannot be undone",
            databaseName);
}
