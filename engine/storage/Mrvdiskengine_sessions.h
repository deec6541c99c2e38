// TMRVActiveSessionsFile: the session slots of a database file. A connection is a byte-range lock
// on its slot byte of a direct-access internal file, so a slot frees itself when its process ends;
// every scan or change of slots holds the file's mutex (byte 0 of its start page).
#pragma once

#include <memory>

#include "Mrvdiskengine_internalfiles.h"
#include "Rtltypes.h"

class TMRVDiskPageManager;

constexpr Integer DefaultMaxSessionCount = 500;

class TMRVActiveSessionsFile {
public:
    explicit TMRVActiveSessionsFile(TMRVDiskPageManager *pageManager);

    Integer CreateFile(Integer slotCount);
    void OpenFile(Integer startPageNo);
    void CloseFile() { File.reset(); }
    Integer GetStartPageNo() const { return File ? File->StartPageNo : -1; }

    // REQUIRES: the file is open. Each takes the mutex first and raises 20207 ("Database is locked")
    // without doing anything when it cannot be had.
    Integer MultiUserConnect();
    void MultiUserDisconnect(Integer slot);
    bool SingleUserConnect();
    void SingleUserDisconnect();
    Integer GetDBFileConnectionsCount();
    // Whether another handle holds a single-user connection: it takes every slot, so its last one is
    // held (a multi-user connection reaches the last slot only when every other one is taken). No
    // mutex: a connection coming or going meanwhile changes nothing the caller relies on.
    bool IsHeldBySingleUserElsewhere();

    TMRVDiskPageManager *PageManager;
    std::unique_ptr<TMRVInternalDBDirectAccessFile> File;
    Integer SlotCount = 0;

private:
    void TakeMutex();
};
