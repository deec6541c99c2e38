// The bytes and texts a value gives to a byte string, BLOB or memo column: byte strings their bytes,
// texts and memos their characters in the width of the column they go into.
#pragma once

#include "Mrvtypes.h"

class TMRVVariant;

// The bytes of a BYTES or VARBYTES value: a BYTES value's declared count (its record field has one byte
// more), a VARBYTES value the count its first two bytes give.
AnsiString BytesOfByteString(const TMRVVariant &value);

// Makes value the VARBYTES value of the bytes.
void SetVarBytesValue(TMRVVariant &value, const AnsiString &bytes);

// The bytes a non-null value gives to a BLOB or memo column: a BLOB value or a byte string its bytes;
// a text or memo its characters, as UTF-16 bytes into a wide memo (wide) and as the code page's
// otherwise, except that a wide text or memo gives a BLOB (not a memo) its UTF-16 bytes; any other value
// the text SQL shows for it. An 8-bit text keeps its terminator in a BLOB, as stored files hold such
// values.
AnsiString BlobBytesOfValue(const TMRVVariant &value, bool intoMemo, bool wide);
