// Session slots: multi-user connects take the first free slot byte, single-user connects take all of
// them at once or none; the mutex is always released before an error leaves.
#include "Mrvdiskengine_sessions.h"

#include <algorithm>

#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagetypes.h"
#include "Mrvexcept.h"

TMRVActiveSessionsFile::TMRVActiveSessionsFile(TMRVDiskPageManager *pageManager) : PageManager(pageManager) {}

Integer TMRVActiveSessionsFile::CreateFile(Integer slotCount) {
    TMRVInternalDBDirectAccessFile file(PageManager, ptActiveSessionList);
    return file.CreateFile(slotCount);
}

void TMRVActiveSessionsFile::OpenFile(Integer startPageNo) {
    auto file = std::make_unique<TMRVInternalDBDirectAccessFile>(PageManager, ptActiveSessionList);
    file->OpenFile(startPageNo);
    SlotCount = std::min(file->GetSize(), file->FileSize);
    File = std::move(file);
}

void TMRVActiveSessionsFile::TakeMutex() {
    const TMRVRetrySettings &retry = MRVRetrySettings();
    if (!TryUsingTimeOut(retry.LockTries, retry.LockDelay, [this] { return File->LockFile(); }))
        throw EMRVException(20207, "Database is locked");
}

Integer TMRVActiveSessionsFile::MultiUserConnect() {
    if (!PageManager->MultiUser)
        return 0;
    TakeMutex();
    Integer slot = -1;
    try {
        for (Integer i = 0; i < SlotCount && slot < 0; ++i)
            if (File->LockByte(i))
                slot = i;
    } catch (...) {
        File->UnlockFile();
        throw;
    }
    if (!File->UnlockFile()) {
        if (slot >= 0)
            File->UnlockByte(slot);
        throw EMRVException(20093, "Cannot unlock sessions file");
    }
    if (slot < 0)
        throw EMRVException(20094,
                            "Cannot connect session. Maximum connections quantity exceeded or database is "
                            "open in single-user mode");
    return slot;
}

void TMRVActiveSessionsFile::MultiUserDisconnect(Integer slot) {
    if (!PageManager->MultiUser)
        return;
    TakeMutex();
    bool unlocked;
    try {
        unlocked = slot >= 0 && slot < SlotCount && File->UnlockByte(slot);
    } catch (...) {
        File->UnlockFile();
        throw;
    }
    const bool released = File->UnlockFile();
    if (!unlocked)
        throw EMRVException(20095, "Cannot disconnect session");
    if (!released)
        throw EMRVException(20096, "Cannot unlock sessions file");
}

bool TMRVActiveSessionsFile::SingleUserConnect() {
    TakeMutex();
    bool connected = false;
    try {
        // One lock over all slot bytes (one per page they cross): granted whole or not at all, so it
        // fails as soon as any slot is held elsewhere and leaves nothing taken.
        connected = SlotCount > 0 && File->LockRegion(0, SlotCount);
    } catch (...) {
        File->UnlockFile();
        throw;
    }
    if (!File->UnlockFile()) {
        if (connected)
            File->UnlockRegion(0, SlotCount);
        throw EMRVException(20240, "Cannot unlock sessions file");
    }
    return connected;
}

void TMRVActiveSessionsFile::SingleUserDisconnect() {
    TakeMutex();
    try {
        if (SlotCount > 0)
            File->UnlockRegion(0, SlotCount);
    } catch (...) {
        File->UnlockFile();
        throw;
    }
    if (!File->UnlockFile())
        throw EMRVException(20241, "Cannot unlock sessions file");
}

bool TMRVActiveSessionsFile::IsHeldBySingleUserElsewhere() {
    return SlotCount > 0 && File->IsByteLocked(SlotCount - 1);
}

Integer TMRVActiveSessionsFile::GetDBFileConnectionsCount() {
    TakeMutex();
    Integer count = 0;
    try {
        // Free slots need no byte-by-byte look when the whole area is free.
        if (SlotCount > 0 && File->IsRegionLocked(0, SlotCount))
            for (Integer i = 0; i < SlotCount; ++i)
                if (File->IsByteLocked(i))
                    ++count;
    } catch (...) {
        File->UnlockFile();
        throw;
    }
    if (!File->UnlockFile())
        throw EMRVException(30484, "Cannot unlock sessions file");
    return count;
}
