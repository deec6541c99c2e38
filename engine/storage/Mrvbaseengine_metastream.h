// The stream form of a table's definitions (fields, persistent indexes, constraints) and of its
// most-updated record (last autoincrement values, change counter, record count). Both are byte
// exact, carry no signature or version, and every element is read and written with its own code.
#pragma once

#include <vector>

#include "Mrvbase.h"
#include "Rtltypes.h"

class TMRVStream;

// Names: form A = length byte + characters; form B = byte L+1, then length byte and characters;
// form C = int32 L+1, then length byte and characters. A damaged length raises readCode.
void SaveShortStringA(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode);
AnsiString LoadShortStringA(TMRVStream *stream, Integer lengthCode, Integer charsCode);
void SaveShortStringB(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode);
AnsiString LoadShortStringB(TMRVStream *stream, Integer lengthCode, Integer charsCode);
void SaveShortStringC(const AnsiString &value, TMRVStream *stream, Integer lengthCode, Integer charsCode);
AnsiString LoadShortStringC(TMRVStream *stream, Integer lengthCode, Integer charsCode);

// One definition (its header first).
void SaveFieldDefToStream(const TMRVFieldDef &def, TMRVStream *stream);
void LoadFieldDefFromStream(TMRVFieldDef &def, TMRVStream *stream);
void SaveIndexDefToStream(const TMRVIndexDef &def, TMRVStream *stream);
void LoadIndexDefFromStream(TMRVIndexDef &def, TMRVStream *stream);
// The constraint's definition without its kind byte.
void SaveConstraintDefToStream(const TMRVConstraintDef &def, TMRVStream *stream);
void LoadConstraintDefFromStream(TMRVConstraintDef &def, TMRVStream *stream);

// Whole lists: int32 count, then the definitions. The index list holds only persistent
// (not Temporary) indexes; constraints are preceded by their kind byte (0, 2, 3, 4; other: 30316).
// Loading first clears the list; a failure leaves what was read so far.
void SaveFieldDefsToStream(const TMRVFieldDefs &defs, TMRVStream *stream);
void LoadFieldDefsFromStream(TMRVFieldDefs &defs, TMRVStream *stream);
void SaveIndexDefsToStream(const TMRVIndexDefs &defs, TMRVStream *stream);
void LoadIndexDefsFromStream(TMRVIndexDefs &defs, TMRVStream *stream);
void SaveConstraintDefsToStream(const TMRVConstraintDefs &defs, TMRVStream *stream);
void LoadConstraintDefsFromStream(TMRVConstraintDefs &defs, TMRVStream *stream);

// The page-index roots (elements 4 and 5): int32 each, read with a length check (20164 when the
// stream ends early).
void SaveMetadataRoot(Integer rootPageNo, TMRVStream *stream);
Integer LoadMetadataRoot(TMRVStream *stream);

// The most-updated record: int32 n, n int64 last autoincrement values, int32 TableState, int32
// record count (low 32 bits; read sign-extended). Length 4 + 8n + 8.
struct TMRVMostUpdatedData {
    std::vector<Int64> LastAutoincValues;
    Integer TableState = 0;
    Int64 RecordCount = 0;
};
Integer GetMostUpdatedSize(Integer fieldCount);
// Appends the record to bytes. 20164 when n exceeds what the record can hold (32 * n + 32) or the
// record count does not fit 32 bits.
void SaveMostUpdatedToBytes(const TMRVMostUpdatedData &data, std::vector<Byte> &bytes);
// Reads a record of exactly size bytes; 20164 when n or the size disagree.
TMRVMostUpdatedData LoadMostUpdatedFromBytes(const Byte *buffer, Integer size);
