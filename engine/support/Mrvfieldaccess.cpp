// AssignField: one value from a source field into a destination field, with the engine's rules.
#include "Mrvfieldaccess.h"

#include <cstring>

namespace {

// The field types that keep their value as a stored double.
bool IsFloatFieldType(TFieldType type) {
    return type == ftFloat || type == ftCurrency || type == ftBCD;
}

} // namespace

void AssignField(const IMRVFieldAccess &source, IMRVFieldAccess &destination) {
    const TFieldType sourceType = source.GetDataType();
    const TFieldType destinationType = destination.GetDataType();
    if (sourceType == ftVarBytes) {
        if (!destination.SameValue(source))
            destination.SetValueFrom(source);
        return;
    }
    if (sourceType == ftLargeint) {
        if (source.GetIsNull())
            destination.Clear();
        else
            destination.SetAsLargeInt(source.GetAsLargeInt());
        return;
    }
    if (source.GetIsBlob() && destination.GetIsBlob()) {
        AnsiString bytes = source.ReadBlob();
        // Other binary data may begin the same way by chance: only a picture field drops it.
        if (destinationType == ftGraphic && HasGraphicHeader(bytes))
            bytes.erase(0, sizeof(TGraphicHeader));
        destination.WriteBlob(bytes);
        return;
    }
    // A BLOB or memo goes into a byte string as its bytes (a wide memo's text would be its characters).
    if (source.GetIsBlob() && (destinationType == ftBytes || destinationType == ftVarBytes)) {
        if (source.GetIsNull())
            destination.Clear();
        else
            destination.WriteBlob(source.ReadBlob());
        return;
    }
    if (sourceType == ftWideString && destination.GetIsBlob()) {
        const WideString text = source.GetAsWideString();
        AnsiString bytes(text.size() * 2, '\0');
        if (!text.empty())
            std::memcpy(bytes.data(), text.data(), bytes.size());
        destination.WriteBlob(bytes);
        return;
    }
    if (destinationType == ftWideString && source.GetIsBlob()) {
        const AnsiString bytes = source.ReadBlob();
        WideString text(bytes.size() / 2, u'\0');
        if (!text.empty())
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
        destination.SetAsWideString(text);
        return;
    }
    if (destinationType == ftLargeint && sourceType != ftLargeint) {
        if (source.GetIsNull())
            destination.Clear();
        else
            destination.SetAsLargeInt(source.GetAsInteger());
        return;
    }
    // The platform's assignment goes through a variant, which reads a currency field as an amount
    // rounded to four decimals; a copy moves the stored double instead.
    if (IsFloatFieldType(sourceType) && IsFloatFieldType(destinationType)) {
        if (source.GetIsNull())
            destination.Clear();
        else
            destination.SetAsFloat(source.GetAsFloat());
        return;
    }
    destination.AssignFrom(source);
}

bool HasGraphicHeader(const AnsiString &bytes) {
    if (bytes.size() <= sizeof(TGraphicHeader))
        return false;
    Smallint count, headerType;
    Integer size;
    std::memcpy(&count, bytes.data(), 2);
    std::memcpy(&headerType, bytes.data() + 2, 2);
    std::memcpy(&size, bytes.data() + 4, 4);
    return count == 1 && headerType == 0x0100 &&
           static_cast<std::size_t>(size) == bytes.size() - sizeof(TGraphicHeader) && size >= 0;
}
