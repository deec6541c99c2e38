// The engine's fuzz targets: each takes arbitrary bytes and must end, without a crash or a leak,
// either with a result or with an engine error. libFuzzer drives them (scripts/fuzz); the replay
// test runs their seed corpora in every test run.
#pragma once

#include <cstddef>
#include <cstdint>

// A damaged database file: opened read-only and every table read, BLOBs included.
int MRVFuzzDatabaseFile(const std::uint8_t *data, std::size_t size);
// A command text through the SQL lexer, every token read.
int MRVFuzzLexer(const std::uint8_t *data, std::size_t size);
// A filter text parsed against a small table and evaluated on each of its rows.
int MRVFuzzFilter(const std::uint8_t *data, std::size_t size);
// An SQL script run through the script processor over a fresh copy of a small fixture database.
int MRVFuzzSQL(const std::uint8_t *data, std::size_t size);
// A stored compressed BLOB (descriptor in the first bytes, then the block chain) read whole.
int MRVFuzzBlobChain(const std::uint8_t *data, std::size_t size);
// A page's data part decrypted with each cipher and checked against its CRC.
int MRVFuzzPageDecrypt(const std::uint8_t *data, std::size_t size);
// A damaged database file repaired through the database component, then every table read.
int MRVFuzzRepair(const std::uint8_t *data, std::size_t size);

struct TMRVFuzzTarget {
    const char *Name; // also the folder of its seed corpus
    int (*Run)(const std::uint8_t *data, std::size_t size);
};

inline constexpr TMRVFuzzTarget MRVFuzzTargets[] = {
    {"database", MRVFuzzDatabaseFile}, {"lexer", MRVFuzzLexer},
    {"filter", MRVFuzzFilter},         {"sql", MRVFuzzSQL},
    {"blobchain", MRVFuzzBlobChain},   {"pagecrypt", MRVFuzzPageDecrypt},
    {"repair", MRVFuzzRepair},
};
