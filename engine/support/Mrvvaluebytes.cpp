// Byte strings and texts as the bytes of a byte string, BLOB or memo column.
#include "Mrvvaluebytes.h"

#include <algorithm>
#include <cstring>

#include "Cp1250.h"
#include "Mrvvariant.h"

namespace {

// Clamping the count to 0..GetDataSize lets callers pass a computed count unchecked: the -1 from a
// BYTES value of size 0 becomes 0, and a VARBYTES count beyond the buffer stops at its end.
AnsiString DataBytes(const TMRVVariant &value, Integer count) {
    return AnsiString(static_cast<const char *>(value.GetData()),
                      static_cast<std::size_t>(std::clamp<Integer>(count, 0, value.GetDataSize())));
}

AnsiString Utf16Bytes(const WideString &text) {
    return AnsiString(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

} // namespace

AnsiString BytesOfByteString(const TMRVVariant &value) {
    if (value.GetIsNull())
        return AnsiString();
    if (value.GetDataType() == bftBytes)
        return DataBytes(value, value.GetDataSize() - 1);
    // Without the two count bytes there is nothing to read, and substr(2) below would throw on a
    // shorter string.
    if (value.GetDataSize() < 2)
        return AnsiString();
    Word count = 0;
    std::memcpy(&count, value.GetData(), sizeof count);
    // The count word is fetched with the data and then cut off: count 3 in a 5-byte value gives
    // bytes 2 to 4.
    return DataBytes(value, 2 + count).substr(2);
}

void SetVarBytesValue(TMRVVariant &value, const AnsiString &bytes) {
    const auto count = static_cast<Word>(bytes.size());
    // The count word goes first, then the bytes: three bytes make a 5-byte value, and no bytes
    // make a non-null 2-byte value with count 0.
    AnsiString data(sizeof count, '\0');
    std::memcpy(data.data(), &count, sizeof count);
    data += bytes;
    value.SetData(data.data(), static_cast<Integer>(data.size()), bftVarBytes, true);
}

AnsiString BlobBytesOfValue(const TMRVVariant &value, bool intoMemo, bool wide) {
    switch (value.GetDataType()) {
    case bftBlob:
        return DataBytes(value, value.GetDataSize());
    case bftBytes:
    case bftVarBytes:
        return BytesOfByteString(value);
    case bftClob:
        // A memo's value is its bytes (a memo read with its size has no terminator).
        return wide ? Utf16Bytes(AnsiToWide(DataBytes(value, value.GetDataSize())))
                    : DataBytes(value, value.GetDataSize());
    case bftWideClob:
        // The mask drops an odd last byte, which is no whole UTF-16 unit: 7 bytes give 6.
        return intoMemo && !wide ? WideToAnsi(value.GetDataAsWideString())
                                 : DataBytes(value, value.GetDataSize() & ~1);
    case bftWideChar:
    case bftWideVarchar:
        return intoMemo && !wide ? value.GetDataAsString() : Utf16Bytes(value.GetDataAsWideString());
    case bftChar:
    case bftVarchar:
        if (wide)
            return Utf16Bytes(AnsiToWide(value.GetDataAsString()));
        // GetDataAsString stops before the terminator, so it is put back for a BLOB: "abc" gives 4
        // bytes there and 3 in a memo.
        return intoMemo ? value.GetDataAsString() : value.GetDataAsString() + '\0';
    default:
        return wide ? Utf16Bytes(AnsiToWide(value.GetDataAsString())) : value.GetDataAsString();
    }
}
