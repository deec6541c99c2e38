#include "Mrvdiskengine_writerturns.h"


#include "Ansistrings.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_file.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvlockorder.h"
#include "Syncobjs.h"

namespace {

// Far beyond any file's pages: 2^46 bytes. A row per name bucket, a byte per session slot.
constexpr Int64 MarksStart = Int64(1) << 46;
constexpr Int64 RowBytes = Int64(1) << 16;
constexpr Int64 Rows = 256;

// The file of a multi-user database data, or null.
TMRVDiskDatabaseData *MultiUserDisk(TMRVDatabaseData *data, Integer sessionID) {
    auto *disk = dynamic_cast<TMRVDiskDatabaseData *>(data);
    if (disk == nullptr || !disk->MultiUser || !disk->IsOpen() || sessionID < 0 || sessionID >= RowBytes)
        return nullptr;
    return disk;
}

} // namespace

// FNV-1a (32 bits) of the lower-case name's bytes: fixed by the file format, so that programs of
// different builds mark the same row for the same table.
Int64 MRVWriterMarksRow(const AnsiString &tableName) {
    Cardinal hash = 2166136261u;
    for (const char c : AnsiLowerCase(tableName)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return MarksStart + static_cast<Int64>(hash % static_cast<Cardinal>(Rows)) * RowBytes;
}

namespace {

Int64 RowOf(const AnsiString &tableName) {
    return MRVWriterMarksRow(tableName);
}

TMRVDatabaseFile &FileOf(TMRVDiskDatabaseData &data) {
    return *data.GetDiskPageManager()->GetDatabaseFile();
}

// Whether a session other than sessionID holds its mark in the row.
bool OtherMarked(TMRVDiskDatabaseData &data, Integer sessionID, Int64 row) {
    TMRVDatabaseDataLock lock(&data);
    TMRVDatabaseFile &file = FileOf(data);
    return (sessionID > 0 && file.IsRegionLocked(row, sessionID, true)) ||
           file.IsRegionLocked(row + sessionID + 1, RowBytes - sessionID - 1, true);
}

// Takes one byte lock of the session's handle beyond the file's pages; whether it was had.
bool TakeByte(TMRVDiskDatabaseData &data, Int64 byte) {
    TMRVDatabaseDataLock lock(&data);
    return FileOf(data).LockByte(byte, 1);
}

// Gives the byte lock back; one that cannot be goes with the file's handle at the latest.
void GiveByteBack(TMRVDiskDatabaseData &data, Int64 byte) noexcept {
    try {
        TMRVDatabaseDataLock lock(&data);
        FileOf(data).UnlockByte(byte, 1);
    } catch (...) {
    }
}

} // namespace

TMRVWaitingWriterMark::TMRVWaitingWriterMark(TMRVDatabaseData *data, Integer sessionID,
                                             const AnsiString &tableName)
    : FData(MultiUserDisk(data, sessionID)) {
    if (FData != nullptr)
        FByte = RowOf(tableName) + sessionID;
}

void TMRVWaitingWriterMark::Mark() {
    if (FData != nullptr && !FMarked)
        FMarked = TakeByte(*FData, FByte);
}

TMRVWaitingWriterMark::~TMRVWaitingWriterMark() {
    if (FMarked)
        GiveByteBack(*FData, FByte);
}

void MRVGiveWaitingWritersTheirTurn(TMRVDatabaseData *data, Integer sessionID, const AnsiString &tableName) {
    TMRVDiskDatabaseData *disk = MultiUserDisk(data, sessionID);
    if (disk == nullptr)
        return;
    const Int64 row = RowOf(tableName);
    const UInt64 end = GetTickCount64() + MRVWriterTurnWaitMs;
    while (OtherMarked(*disk, sessionID, row) && GetTickCount64() < end)
        MRVPauseOutsideLocks(10);
}

bool MRVOtherWritersWaitFor(TMRVDatabaseData *data, Integer sessionID, const AnsiString &tableName) {
    TMRVDiskDatabaseData *disk = MultiUserDisk(data, sessionID);
    return disk != nullptr && OtherMarked(*disk, sessionID, RowOf(tableName));
}

