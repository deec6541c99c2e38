// Temporary records: appended to a memory array up to MaxRecordsInMemory, then through a one-record
// spill buffer into the spill file; read back by record number.
#include "Mrvtempengine_records.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvtempengine_pages.h"

// Stores fixed-size records under consecutive numbers from 0 and packs the number into a page item
// ID. The first MaxRecordsInMemory records sit in one growing array (all of them with
// KeepInMemory); later ones pass through SpillBuffer into the file. SaveTempPage empties that
// buffer before the next spilled append and before a spilled record is read, so a reader looks in
// the array or the file and not in the buffer. Navigation turns the ID back into a number, steps
// by one and checks it against RecordCount. Appending, removing and emptying each raise
// TableState, which lets a holder of an earlier value notice the change.
TMRVPageItemID MRVTemporaryRecordID(Int64 recordNo) {
    TMRVPageItemID id;
    // The low 32 bits go to PageNo and the next 16 to ItemNo, so numbers up to 48 bits survive the
    // round trip.
    id.PageNo = static_cast<Integer>(static_cast<Cardinal>(recordNo & 0xFFFFFFFF));
    id.ItemNo = static_cast<Word>((recordNo >> 32) & 0xFFFF);
    return id;
}

Int64 MRVTemporaryRecordNo(const TMRVPageItemID &recordID) {
    // PageNo is signed: record 3000000000 is held as -1294967296. Without the cast to Cardinal,
    // widening would fill the upper bits and give a wrong number.
    return static_cast<Int64>(static_cast<Cardinal>(recordID.PageNo)) |
           (static_cast<Int64>(recordID.ItemNo) << 32);
}

Integer TMRVTemporaryRecordManager::CalcMaxRecordsInMemory(Int64 freeMemory, Integer recordSize,
                                                           Integer growthStep) {
    // With 1000000000 bytes free and records of 200 bytes, the limit is 500000 records. With
    // 1000000 bytes free the division gives 500, which a growth step of 1000 raises to 1000.
    const Int64 records = std::max<Int64>(freeMemory, 0) / 10 / std::max(recordSize, 1);
    return static_cast<Integer>(std::clamp<Int64>(records, std::max(growthStep, 1), INT32_MAX));
}

TMRVTemporaryRecordManager::TMRVTemporaryRecordManager(Integer recordSize, Integer recordsPerSpillPage,
                                                       Integer growthStep, bool keepInMemory)
    : RecordsPerSpillPage(recordsPerSpillPage > 0 ? recordsPerSpillPage : 1), SpillBufferSize(0),
      MaxRecordsInMemory(0), GrowthStep(growthStep > 0 ? growthStep : 1), KeepInMemory(keepInMemory) {
    if (recordSize <= 0)
        throw EMRVException(10124, "Invalid record size = 0");
    RecordBufferSize = recordSize;
    SpillBufferSize = RecordsPerSpillPage * RecordBufferSize;
    // Measured once and then left alone: file positions are counted from this limit, so changing
    // it while records are spilled would make them unreadable.
    MaxRecordsInMemory = CalcMaxRecordsInMemory(MemoryManager->GetFreeMemorySize(), recordSize, GrowthStep);
    SpillBuffer = static_cast<Byte *>(MemoryManager->GetMem(SpillBufferSize));
}

TMRVTemporaryRecordManager::~TMRVTemporaryRecordManager() {
    FreeMemoryRecords();
    SpillFile.reset();
    if (SpillBuffer)
        MemoryManager->FreeMem(SpillBuffer);
}

void TMRVTemporaryRecordManager::FreeMemoryRecords() {
    if (MemoryRecords)
        MemoryManager->FreeAndNillMem(MemoryRecords);
    MemoryCapacity = 0;
    MemoryRecordCount = 0;
}

void TMRVTemporaryRecordManager::CreateSpillFile() {
    if (!SpillFile)
        SpillFile = MRVCreateSpillFile();
}

void TMRVTemporaryRecordManager::Empty(Integer) {
    RecordCount = 0;
    SpillBufferCount = 0;
    FreeMemoryRecords();
    // Dropping the file along with the counts lets numbering restart at 0, in memory again.
    SpillFile.reset();
    ++TableState;
}

bool TMRVTemporaryRecordManager::AddRecord(Integer, Byte *record, TMRVPageItemID &recordID) {
    if (!record)
        return false;
    const Int64 n = RecordCount;
    if (MemoryRecordCount >= MemoryCapacity && (KeepInMemory || MemoryCapacity < MaxRecordsInMemory)) {
        // At least the growth step, and half again as large: a fixed step copied the whole array on
        // every step, so filling a large result (a materialised join) took time quadratic in its size.
        Int64 capacity = static_cast<Int64>(MemoryCapacity) + std::max<Int64>(GrowthStep, MemoryCapacity / 2);
        // With a growth step of 1000 the capacity runs 1000, 2000, 3000, 4500, 6750. The cut at
        // the limit is essential: ReadAt looks in the file for numbers from MaxRecordsInMemory on,
        // so the array must not hold any of those.
        if (!KeepInMemory)
            capacity = std::min<Int64>(capacity, MaxRecordsInMemory);
        // Refused before anything has changed, so the table stays usable as it was.
        if (capacity > INT32_MAX)
            return false;
        const Int64 bytes = capacity * RecordBufferSize;
        if (MemoryRecords)
            MemoryManager->ReallocMem(MemoryRecords, bytes);
        else
            MemoryRecords = static_cast<Byte *>(MemoryManager->GetMem(bytes));
        MemoryCapacity = static_cast<Integer>(capacity);
    }
    if (MemoryRecordCount < MemoryCapacity) {
        // While records still go to memory, n equals MemoryRecordCount, so it serves as the array
        // index.
        std::memcpy(MemoryRecords + n * RecordBufferSize, record, static_cast<std::size_t>(RecordBufferSize));
        ++MemoryRecordCount;
    } else {
        CreateSpillFile();
        // Writes out the previous spilled record, if still buffered, so the buffer is empty for
        // this one. It must run before RecordCount is raised, because the file position is worked
        // out from that count.
        SaveTempPage();
        std::memcpy(SpillBuffer + static_cast<Int64>(SpillBufferCount) * RecordBufferSize, record,
                    static_cast<std::size_t>(RecordBufferSize));
        ++SpillBufferCount;
    }
    recordID = MRVTemporaryRecordID(n);
    // Raised only once the record is in place, so a failed allocation or write leaves the count as
    // it was.
    RecordCount = n + 1;
    ++TableState;
    return true;
}

bool TMRVTemporaryRecordManager::RemoveLastRecord() {
    if (RecordCount == 0)
        return false;
    const Int64 last = RecordCount - 1;
    // The record's number tells where it lies, by the same test as in ReadAt.
    if (KeepInMemory || last < MaxRecordsInMemory)
        --MemoryRecordCount;
    else if (SpillBufferCount > 0)
        --SpillBufferCount;
    // A record already written to the spill file is simply overwritten by the next append.
    RecordCount = last;
    // Goes up here too instead of back to its value before the append, so a state noted in between
    // does not match again.
    ++TableState;
    return true;
}

bool TMRVTemporaryRecordManager::UpdateRecord(Integer, Byte *, const TMRVPageItemID &) {
    return false;
}

bool TMRVTemporaryRecordManager::DeleteRecord(Integer, TMRVPageItemID &) {
    return false;
}

void TMRVTemporaryRecordManager::SaveTempPage() {
    if (SpillBufferCount == 0)
        return;
    if (SpillBufferCount > RecordsPerSpillPage)
        throw EMRVException(10126, "Invalid record count = %d. Limit is %d", SpillBufferCount,
                            RecordsPerSpillPage);
    if (!SpillFile)
        throw EMRVException(10125, "Error writing to stream");
    // RecordCount still includes the buffered records, so they are subtracted. With a limit of
    // 1000, 1003 records and one buffered, the position is 2 record lengths: records 1000 and 1001
    // lie before it.
    const Int64 position = (RecordCount - MaxRecordsInMemory - SpillBufferCount) * RecordBufferSize;
    SetStreamPosition(SpillFile.get(), position, 10128);
    const Integer bytes = SpillBufferCount * RecordBufferSize;
    if (SpillFile->Write(SpillBuffer, bytes) != bytes)
        throw EMRVException(10125, "Error writing to stream");
    // Cleared only after a full write, so a record whose write failed is still buffered for the
    // next attempt.
    SpillBufferCount = 0;
}

void TMRVTemporaryRecordManager::ReadAt(Byte *buffer, Int64 recordNo) {
    if (!KeepInMemory && recordNo >= MaxRecordsInMemory) {
        // The wanted record may still be in the buffer, so reading can write to the file first.
        SaveTempPage();
        if (!SpillFile)
            throw EMRVException(10130, "Nil pointer occured");
        SetStreamPosition(SpillFile.get(), (recordNo - MaxRecordsInMemory) * RecordBufferSize, 10129);
        LoadDataFromStream(buffer, RecordBufferSize, SpillFile.get(), 10130);
        return;
    }
    if (recordNo >= MemoryRecordCount)
        throw EMRVException(10127, "Error retrieving record");
    std::memcpy(buffer, MemoryRecords + recordNo * RecordBufferSize,
                static_cast<std::size_t>(RecordBufferSize));
}

bool TMRVTemporaryRecordManager::ReadRecord(Byte *buffer, Int64 recordNo) {
    if (!buffer || recordNo < 0 || recordNo >= RecordCount)
        return false;
    try {
        ReadAt(buffer, recordNo);
    } catch (...) {
        // Whatever went wrong underneath, callers see the single code 10127; a number out of range
        // answers false instead.
        throw EMRVException(10127, "Error retrieving record");
    }
    return true;
}

void TMRVTemporaryRecordManager::GetRecordFromFirstPosition(TMRVNavigationInfo &info) {
    if (info.GetRecordMode == grmNext) {
        // Record 0 exists here because GetRecordBuffer has already turned away an empty table.
        info.RecordID = MRVTemporaryRecordID(0);
        info.IsBOF = false;
        info.GetRecordResult = grrOK;
    } else {
        info.GetRecordResult = info.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
}

void TMRVTemporaryRecordManager::GetRecordFromLastPosition(TMRVNavigationInfo &info) {
    if (info.GetRecordMode == grmPrior) {
        info.RecordID = MRVTemporaryRecordID(RecordCount - 1);
        info.IsEOF = false;
        info.GetRecordResult = grrOK;
    } else {
        info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrError;
    }
}

void TMRVTemporaryRecordManager::GetRecordFromAnyPosition(TMRVNavigationInfo &info) {
    const Int64 n = MRVTemporaryRecordNo(info.RecordID);
    Int64 target = n;
    switch (info.GetRecordMode) {
    case grmNext:
        // With 3 records, stepping on from record 2 answers grrEOF and leaves RecordID unchanged.
        if (n >= RecordCount - 1) {
            info.GetRecordResult = grrEOF;
            return;
        }
        target = n + 1;
        break;
    case grmPrior:
        if (n <= 0) {
            info.GetRecordResult = grrBOF;
            return;
        }
        target = n - 1;
        break;
    case grmCurrent:
        if (n >= RecordCount) {
            info.GetRecordResult = grrError;
            return;
        }
        break;
    }
    info.RecordID = MRVTemporaryRecordID(target);
    info.IsBOF = false;
    info.IsEOF = false;
    info.GetRecordResult = grrOK;
}

void TMRVTemporaryRecordManager::GetRecordBuffer(Integer, TMRVNavigationInfo &info) {
    // An empty table answers grrEOF for every mode, grmPrior included.
    if (RecordCount == 0) {
        info.GetRecordResult = grrEOF;
        return;
    }
    if (info.IsBOF)
        GetRecordFromFirstPosition(info);
    else if (info.IsEOF)
        GetRecordFromLastPosition(info);
    else
        GetRecordFromAnyPosition(info);
    if (info.GetRecordResult != grrOK)
        return;
    // Without a buffer only the position moves and no record is read.
    if (info.RecordBuffer && !ReadRecord(info.RecordBuffer, MRVTemporaryRecordNo(info.RecordID)))
        info.GetRecordResult = grrError;
}

Integer TMRVTemporaryRecordManager::CompareRecordID(const TMRVPageItemID &id1, const TMRVPageItemID &id2) {
    // Compared as whole numbers, which is the order of appending; the signed PageNo fields alone
    // would sort wrongly from record 2147483648 on.
    const Int64 n1 = MRVTemporaryRecordNo(id1);
    const Int64 n2 = MRVTemporaryRecordNo(id2);
    if (n1 == n2)
        return 0;
    return n1 > n2 ? 1 : -1;
}

Int64 TMRVTemporaryRecordManager::GetApproximateRecNo(Integer, const TMRVPageItemID &recordID) {
    const Int64 n = MRVTemporaryRecordNo(recordID);
    // The number is exact here and starts at 1; an ID past the end gives -1.
    return n < RecordCount ? n + 1 : -1;
}
