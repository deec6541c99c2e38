// The records a table's ScanRecords hands over, for tests that compare a read with stepping.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "Mrvmain.h"

// A record as a read hands it over: its ID and its memory form.
struct TReadRecord {
    TMRVPageItemID ID;
    std::vector<Byte> Bytes;
    bool operator==(const TReadRecord &other) const { return ID == other.ID && Bytes == other.Bytes; }
};

inline std::ostream &operator<<(std::ostream &out, const TReadRecord &record) {
    return out << "(" << record.ID.PageNo << ", " << record.ID.ItemNo << ")";
}

inline std::size_t RecordSizeOf(TMRVTable &table) {
    return static_cast<std::size_t>(table.Cursor()->TableData->RecordManager->RecordBufferSize);
}

// The records ScanRecords hands over.
inline std::vector<TReadRecord> Scanned(TMRVTable &table) {
    std::vector<TReadRecord> records;
    const std::size_t size = RecordSizeOf(table);
    table.ScanRecords([&](const Byte *record, const TMRVPageItemID &id) {
        records.push_back({id, std::vector<Byte>(record, record + size)});
        return true;
    });
    return records;
}
