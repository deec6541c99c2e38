// TMRVVariant: state, typed access, casts and the stream form. The arithmetic of expression
// operators is in Mrvvariant_arith.cpp.
#include "Mrvvariant.h"

#include <cstring>

#include "Mrvconverts.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvstreams.h"
#include "Numtext.h"
#include "Rtlexcept.h"
#include "Variants.h"

namespace {

// A MemoryManager copy of size bytes (at least one byte is obtained, so empty values can be held).
void *CopyToNewBuffer(const void *source, Integer size) {
    // GetIsNull takes a nil FData for a null value, so a non-null value of size 0 still needs a
    // real pointer.
    void *p = MemoryManager->GetMem(size > 0 ? size : 1);
    if (size > 0)
        std::memcpy(p, source, static_cast<std::size_t>(size));
    return p;
}

// A MemoryManager buffer released when the holder ends unless taken.
class TTempBuffer {
public:
    explicit TTempBuffer(void *p = nullptr) : FBuffer(p) {}
    ~TTempBuffer() {
        if (FBuffer)
            MemoryManager->FreeMem(FBuffer);
    }
    void *Get() const { return FBuffer; }
    // Hands the buffer to the caller and forgets it, so the destructor releases nothing.
    // LoadFromStream calls it only once the bytes are accepted; on an earlier exception the holder
    // still frees them.
    void *Take() {
        void *p = FBuffer;
        FBuffer = nullptr;
        return p;
    }

private:
    void *FBuffer;
};

bool Is8BitString(TMRVBaseFieldType t) {
    return t == bftChar || t == bftVarchar;
}

// The text ends at the first zero byte or, when there is none, at size, so a missing terminator
// never leads the read past the buffer. The bytes "ab", 0, "x" with size 4 give "ab". A negative
// size counts as 0. The result is a view: it is valid only as long as data is.
std::string_view BoundedText(const void *data, Integer size) {
    const char *p = static_cast<const char *>(data);
    const void *zero = std::memchr(p, 0, static_cast<std::size_t>(size > 0 ? size : 0));
    return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char *>(zero) - p)
                                    : static_cast<std::size_t>(size > 0 ? size : 0));
}

// The wide counterpart of BoundedText: counts units until one has both bytes zero or size / 2
// units are passed, so an odd last byte is ignored. Size 7 allows at most 3 characters. It works
// on bytes because the source need not be aligned for 16-bit reads.
WideString BoundedWide(const void *data, Integer size) {
    const Byte *p = static_cast<const Byte *>(data);
    std::size_t n = 0;
    const std::size_t maxChars = static_cast<std::size_t>(size > 0 ? size : 0) / 2;
    while (n < maxChars && (p[2 * n] != 0 || p[2 * n + 1] != 0))
        ++n;
    WideString w(n, u'\0');
    if (n)
        std::memcpy(w.data(), p, 2 * n);
    return w;
}

} // namespace

TMRVVariant::~TMRVVariant() {
    try {
        FreeOwnedBuffer();
    } catch (const Exception &) {
        // An overrun found while a value dies cannot be reported from a destructor; the block is
        // released all the same.
    }
}

TMRVVariant::TMRVVariant(TMRVVariant &&other) noexcept
    : FDataType(other.FDataType), FDataSize(other.FDataSize), FData(other.FData), FBorrowed(other.FBorrowed),
      FNull(other.FNull), FTimePastDay(other.FTimePastDay) {
    // The buffer now has one owner. Were other.FData left in place, both destructors would free
    // the same block. The other value keeps its type.
    other.FData = nullptr;
    other.FDataSize = 0;
    other.FBorrowed = false;
    other.FNull = 255;
}

// Releases the buffer only if this value owns it; a borrowed one is just forgotten. The fields are
// reset before FreeMem, because FreeMem may throw and the value must not be left pointing at a
// block already given back. FDataSize and FNull are left for the caller to set.
void TMRVVariant::FreeOwnedBuffer() {
    void *old = FData;
    const bool owned = !FBorrowed;
    FData = nullptr;
    FBorrowed = false;
    if (old && owned)
        MemoryManager->FreeMem(old);
}

// The step by which new owned contents replace old ones. All fields describe the new buffer before
// the old one is freed, so an exception from FreeMem leaves a complete value. Because the old
// buffer lives until the end, callers can build the new one from it, as Cast does. It also drops
// the past-day mark; a caller that wants to keep the mark must set it again afterwards.
void TMRVVariant::InstallOwnedBuffer(void *buffer, Integer size, TMRVBaseFieldType type) {
    void *old = FData;
    const bool oldOwned = !FBorrowed;
    FData = buffer;
    FDataSize = size;
    FDataType = type;
    FBorrowed = false;
    FNull = 0;
    FTimePastDay = false;
    // The test against buffer keeps a block that is installed again from being freed while in use.
    if (old && oldOwned && old != buffer)
        MemoryManager->FreeMem(old);
}

void TMRVVariant::Clear(TMRVBaseFieldType type) {
    FDataType = type;
    FDataSize = 0;
    FNull = 255;
    FTimePastDay = false;
    // Comes last, so the value is already null and of the new type if the release throws.
    FreeOwnedBuffer();
}

// Only the flag changes. The buffer and its size stay, which lets StoreValue, SetData and Assign
// write the next value of the same size into it without a new allocation. Code that reads FData
// must therefore ask GetIsNull first; a non-nil pointer does not prove there is a value.
void TMRVVariant::SetNull(TMRVBaseFieldType) {
    FNull = 255;
}

void TMRVVariant::CheckDataForNull() const {
    if (GetIsNull())
        throw EMRVException(30016, "Value is Null");
}

void TMRVVariant::SetDataType(TMRVBaseFieldType type) {
    if (GetIsNull()) {
        Clear(type);
        return;
    }
    try {
        Cast(type);
    } catch (const Exception &) {
        // A failed Cast leaves the old value in place with its old type, so it has to be cleared
        // here for the value to have the requested type.
        Clear(type);
    }
}

// Builds the converted buffer first and installs it only when that has succeeded, which is why a
// failure changes nothing. A null value has nothing to convert and simply takes the type.
void TMRVVariant::Cast(TMRVBaseFieldType type) {
    if (type == FDataType)
        return;
    if (GetIsNull()) {
        Clear(type);
        return;
    }
    if (FDataType == bftClob && type == bftVarchar) {
        // The memo text becomes a terminated string (never resizing a borrowed buffer).
        Byte *p = static_cast<Byte *>(MemoryManager->GetMem(FDataSize + 1));
        // A memo's bytes carry no terminator, so one is added: a 3-byte memo "abc" becomes a
        // 4-byte VARCHAR.
        std::memcpy(p, FData, static_cast<std::size_t>(FDataSize));
        p[FDataSize] = 0;
        InstallOwnedBuffer(p, FDataSize + 1, bftVarchar);
        return;
    }
    Integer newSize = 0;
    void *p = CastToNewBuffer(FData, FDataSize, FDataType, type, newSize);
    // Read before InstallOwnedBuffer, which resets the mark. A marked DATETIME is stored as
    // midnight, so its converted time of day would not show the 24:00; the full day's milliseconds
    // are written over it instead.
    const bool pastDay = FTimePastDay;
    InstallOwnedBuffer(p, newSize, type);
    if (pastDay && type == bftTime)
        std::memcpy(FData, &MRVMSecsPerDay, sizeof MRVMSecsPerDay);
}

// Copies or borrows another value, including its type and past-day mark. With copy the two values
// are independent afterwards. Without it this value points into the source's buffer and never
// frees it, so that buffer must outlive the use and must not be replaced meanwhile. A null source
// passes on only its type.
void TMRVVariant::Assign(const TMRVVariant &source, bool copy) {
    if (&source == this)
        return;
    if (source.GetIsNull()) {
        Clear(source.FDataType);
        return;
    }
    if (copy) {
        // A value of the same size goes into the buffer this one owns (as SetData does): an
        // expression node assigns its result once a row.
        if (FData && !FBorrowed && FDataSize == source.FDataSize && FDataSize > 0) {
            // The sizes are equal, so the old buffer fits exactly, even if this value was marked
            // null. Types may differ: a 4-byte integer can be overwritten by a 4-byte date, so the
            // type is set as well.
            std::memmove(FData, source.FData, static_cast<std::size_t>(FDataSize));
            FDataType = source.FDataType;
            FNull = 0;
            FTimePastDay = source.FTimePastDay;
            return;
        }
        // The copy is made before the old buffer is released, so the source may itself be
        // borrowing this value's buffer.
        InstallOwnedBuffer(CopyToNewBuffer(source.FData, source.FDataSize), source.FDataSize,
                           source.FDataType);
        // InstallOwnedBuffer has just dropped the mark, so it is set after that call.
        FTimePastDay = source.FTimePastDay;
        return;
    }
    FreeOwnedBuffer();
    FData = source.FData;
    FBorrowed = true;
    FDataSize = source.FDataSize;
    FDataType = source.FDataType;
    FNull = 0;
    FTimePastDay = source.FTimePastDay;
}

// Takes raw bytes that are already in the storage form of type; nothing is converted or checked. A
// borrowed buffer must stay alive as long as this value uses it. The lines after the branches set
// the whole state again, since the two branches that do not install a buffer have touched only the
// data.
void TMRVVariant::SetData(const void *buffer, Integer size, TMRVBaseFieldType type, bool copy) {
    if (!copy) {
        // Borrowing the buffer the value already owns keeps it owned (nothing would free it).
        if (FData != buffer) {
            FreeOwnedBuffer();
            FData = const_cast<void *>(buffer);
            FBorrowed = true;
        }
    } else if (FData && !FBorrowed && FDataSize == size && size > 0) {
        // memmove, because buffer may point into this value's own data.
        std::memmove(FData, buffer, static_cast<std::size_t>(size));
    } else {
        InstallOwnedBuffer(CopyToNewBuffer(buffer, size), size, type);
    }
    FDataSize = size;
    FDataType = type;
    FNull = 0;
    FTimePastDay = false;
}

// The destination gets FDataSize bytes, terminator included for texts. With capacity -1 no limit
// is checked, so the caller must have made sure of the room. The capacity is compared before
// anything is written, so an error leaves the destination untouched.
bool TMRVVariant::CopyDataToAddress(void *destination, Integer capacity) const {
    if (GetIsNull())
        return false;
    if (capacity != -1 && capacity < FDataSize)
        throw EMRVException(20056, "Buffer size exceeded");
    if (IsStringFieldType(FDataType) && FDataSize <= 1)
        return false;
    std::memcpy(destination, FData, static_cast<std::size_t>(FDataSize));
    return true;
}

// Derived from the size alone, without scanning for a terminator: VARCHAR "abc" has size 4 and
// gives 3, the wide "abc" has size 8 and gives 8 / 2 - 1 = 3.
Integer TMRVVariant::StrLen() const {
    if (!IsStringFieldType(FDataType) || GetIsNull())
        return -1;
    return IsWideStringFieldType(FDataType) ? FDataSize / 2 - 1 : FDataSize - 1;
}

void TMRVVariant::SaveToStream(TMRVStream *stream) const {
    const Byte type = FDataType;
    // GetIsNull is asked rather than FNull written, so a value without a buffer is also saved as
    // null.
    const Byte null = GetIsNull() ? 255 : 0;
    SaveDataToStream(&type, 1, stream, 10179);
    SaveDataToStream(&null, 1, stream, 10180);
    // A null value ends after two bytes, and LoadFromStream stops at the same place. A VARCHAR
    // "abc" takes 1 + 1 + 4 + 4 = 10 bytes. Both methods must keep the same order and widths.
    if (null)
        return;
    SaveDataToStream(&FDataSize, 4, stream, 10181);
    SaveDataToStream(FData, FDataSize, stream, 10182);
}

// Each test looks at size before it indexes data, so a size of 0 is rejected without reading. A
// wide text of 3 bytes fails on the odd length, and one of 4 bytes passes only if its last two are
// zero.
bool IsStoredValueValid(TMRVBaseFieldType type, const Byte *data, Integer size) {
    switch (type) {
    case bftChar:
    case bftVarchar:
        return size >= 1 && data[size - 1] == 0;
    case bftWideChar:
    case bftWideVarchar:
        return size >= 2 && size % 2 == 0 && data[size - 1] == 0 && data[size - 2] == 0;
    case bftBytes:
    case bftVarBytes:
    case bftBFile:
        return size >= 1;
    case bftBlob:
    case bftClob:
    case bftWideClob:
        // A non-null BLOB value holds at least one byte: an empty one is null.
        return size >= 1;
    default:
        // The type number may come straight from a file, so numbers outside the known range are
        // refused before the size is compared. More bytes than the type needs are accepted, fewer
        // are not.
        return type > bftUnknown && type < bftBFile && size >= GetDataSizeInMemory(type, Integer{0});
    }
}

void TMRVVariant::LoadFromStream(TMRVStream *stream) {
    // The old value goes first: if any later step throws, what remains is a null value of unknown
    // type, not the previous contents.
    Clear(bftUnknown);
    Byte type = 0, null = 0;
    LoadDataFromStream(&type, 1, stream, 10183);
    LoadDataFromStream(&null, 1, stream, 10184);
    if (null != 0) {
        FDataType = static_cast<TMRVBaseFieldType>(type);
        return;
    }
    Integer size = 0;
    LoadDataFromStream(&size, 4, stream, 10185);
    // A damaged size must not allocate more than the stream can still deliver.
    const Int64 position = stream->Position();
    // Compares with what is left after the size field: with 10 bytes remaining a size of 11 is
    // refused before GetMem is called, and so is a negative one.
    const Int64 available = stream->Size() - position;
    if (size < 0 || size > available)
        throw EMRVException(10186,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                            "Bytes Read = %d",
                            position, stream->Size(), size, 0);
    // The holder frees the block if reading or the check below throws.
    TTempBuffer buffer(MemoryManager->GetMem(size > 0 ? size : 1));
    LoadDataFromStream(buffer.Get(), size, stream, 10186);
    // Stored bytes come from a file: they must be a value of their type before anything reads them
    // as one (a text without its terminator would be read past its buffer).
    if (!IsStoredValueValid(static_cast<TMRVBaseFieldType>(type), static_cast<const Byte *>(buffer.Get()),
                            size))
        throw EMRVException(10186,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
                            "Bytes Read = %d",
                            position, stream->Size(), size, size);
    InstallOwnedBuffer(buffer.Take(), size, static_cast<TMRVBaseFieldType>(type));
}

// The common path of the typed setters. The value's own type wins: the source is converted to
// FDataType, and only a bftUnknown value takes the type of the source. Storing the text "42" into
// a bftSignedInt32 value therefore leaves the integer 42. A fixed-size source passes -1 as
// sourceSize; a text passes its bytes with the terminator.
void TMRVVariant::StoreValue(const void *source, Integer sourceSize, TMRVBaseFieldType type) {
    // The short way for a fixed-size value of the same type: the owned buffer is overwritten
    // without an allocation. A borrowed buffer is excluded, since writing there would change
    // somebody else's data. FNull is not tested, so a value marked by SetNull gets its buffer back
    // into use.
    if (type == FDataType && FData && !FBorrowed && !IsStringFieldType(type) && !IsBLOBFieldType(type) &&
        !IsBytesFieldType(type) && FDataSize == GetDataSizeInMemory(type, Integer{0})) {
        std::memcpy(FData, source, static_cast<std::size_t>(FDataSize));
        FNull = 0;
        FTimePastDay = false;
        return;
    }
    const TMRVBaseFieldType target = FDataType == bftUnknown ? type : FDataType;
    // Convert first: a failure leaves the old value as it was.
    void *buffer = nullptr;
    Integer size = 0;
    if (type == target)
        AllocMemAndSetData(type, source, buffer, size);
    else
        buffer = CastToNewBuffer(source, sourceSize, type, target, size);
    InstallOwnedBuffer(buffer, size, target);
}

// An empty text means null here, whatever the value's type; the type is kept unless it was
// unknown. Otherwise the size passed on counts the terminator c_str supplies: "42" is 3 bytes.
void TMRVVariant::StoreText(const AnsiString &value, TMRVBaseFieldType type) {
    if (value.empty()) {
        Clear(FDataType == bftUnknown ? type : FDataType);
        return;
    }
    StoreValue(value.c_str(), static_cast<Integer>(value.size()) + 1, type);
}

void TMRVVariant::StoreWideText(const WideString &value, TMRVBaseFieldType type) {
    if (value.empty()) {
        Clear(FDataType == bftUnknown ? type : FDataType);
        return;
    }
    // The size is in bytes, two for each unit and two for the terminator: "42" gives 2 * (2 + 1) =
    // 6.
    StoreValue(value.c_str(), static_cast<Integer>(2 * (value.size() + 1)), type);
}

// The pointer is read according to type: for texts it must point to a string object, not to
// characters. A wrong pairing is not detected.
void TMRVVariant::SetDataValue(const void *value, TMRVBaseFieldType type) {
    if (Is8BitString(type))
        StoreText(*static_cast<const AnsiString *>(value), type);
    else if (IsWideStringFieldType(type))
        StoreWideText(*static_cast<const WideString *>(value), type);
    else
        StoreValue(value, -1, type);
}

// The common path of the getters. It first settles null, then copies directly when the types
// match, and otherwise converts into a temporary buffer; the held value is not changed. For a type
// that is not a string, the destination must have room for all bytes of the wanted type, as no
// capacity is passed.
void TMRVVariant::GetDataValue(void *destination, TMRVBaseFieldType wanted) const {
    const bool wanted8 = Is8BitString(wanted), wantedWide = IsWideStringFieldType(wanted);
    if (GetIsNull()) {
        if (wanted8) {
            static_cast<AnsiString *>(destination)->clear();
            return;
        }
        if (wantedWide) {
            static_cast<WideString *>(destination)->clear();
            return;
        }
        throw EMRVException(30016, "Value is Null");
    }
    if (wanted == FDataType) {
        if (wanted8)
            *static_cast<AnsiString *>(destination) = AnsiString(BoundedText(FData, FDataSize));
        else if (wantedWide)
            *static_cast<WideString *>(destination) = BoundedWide(FData, FDataSize);
        else if (wanted == bftBlob)
            // A BLOB value converted from a string keeps the terminator as its last byte.
            *static_cast<AnsiString *>(destination) =
                AnsiString(static_cast<const char *>(FData),
                           static_cast<std::size_t>(FDataSize > 0 ? FDataSize - 1 : 0));
        else
            std::memcpy(destination, FData, static_cast<std::size_t>(FDataSize));
        return;
    }
    // Must come before the conversion, which sees only the stored midnight and not the mark.
    if (FTimePastDay && wanted == bftTime) {
        std::memcpy(destination, &MRVMSecsPerDay, sizeof MRVMSecsPerDay);
        return;
    }
    Integer n = 0;
    // The converted buffer belongs to this method; the holder releases it even if building the
    // result string throws.
    TTempBuffer temp(CastToNewBuffer(FData, FDataSize, FDataType, wanted, n));
    if (wanted8)
        *static_cast<AnsiString *>(destination) = AnsiString(BoundedText(temp.Get(), n));
    else if (wantedWide)
        *static_cast<WideString *>(destination) = BoundedWide(temp.Get(), n);
    else
        std::memcpy(destination, temp.Get(), static_cast<std::size_t>(n));
}

// The short way for a value already of the wanted type, without the string tests and the
// conversion. Null, another type or too few bytes go through GetDataValue, which raises the null
// error or converts. T must be the storage form of type, because the bytes are copied into it as
// they are.
template <class T> T TMRVVariant::GetFixed(TMRVBaseFieldType type) const {
    // Buffers of the engine are not aligned: the value is copied, never read through a cast.
    if (type == FDataType && FData && FNull == 0 && FDataSize >= static_cast<Integer>(sizeof(T)))
        return MRVLoad<T>(FData);
    T value{};
    GetDataValue(&value, type);
    return value;
}

// The setters from here on hand the address of their argument to StoreValue with the base type
// that matches its C++ type. The two must agree in size, since -1 tells nothing about the length.
void TMRVVariant::SetDataAsSignedInt8(Shortint value) {
    StoreValue(&value, -1, bftSignedInt8);
}
void TMRVVariant::SetDataAsSignedInt16(Smallint value) {
    StoreValue(&value, -1, bftSignedInt16);
}
void TMRVVariant::SetDataAsSignedInt32(Integer value) {
    StoreValue(&value, -1, bftSignedInt32);
}
void TMRVVariant::SetDataAsSignedInt64(Int64 value) {
    StoreValue(&value, -1, bftSignedInt64);
}
void TMRVVariant::SetDataAsUnsignedInt8(Byte value) {
    StoreValue(&value, -1, bftUnsignedInt8);
}
void TMRVVariant::SetDataAsUnsignedInt16(Word value) {
    StoreValue(&value, -1, bftUnsignedInt16);
}
void TMRVVariant::SetDataAsUnsignedInt32(Cardinal value) {
    StoreValue(&value, -1, bftUnsignedInt32);
}
void TMRVVariant::SetDataAsString(const AnsiString &value) {
    StoreText(value, bftVarchar);
}
void TMRVVariant::SetDataAsWideString(const WideString &value) {
    StoreWideText(value, bftWideVarchar);
}
void TMRVVariant::SetDataAsSingle(float value) {
    StoreValue(&value, -1, bftSingle);
}
void TMRVVariant::SetDataAsDouble(double value) {
    StoreValue(&value, -1, bftDouble);
}
void TMRVVariant::SetDataAsExtended(long double value) {
    // The storage form is MRVExtendedSize bytes, which need not match the compiler's long double,
    // so the value is packed into a byte array first.
    Byte bytes[MRVExtendedSize];
    MRVStoreExtended(bytes, value);
    StoreValue(bytes, -1, bftExtended);
}
void TMRVVariant::SetDataAsMRVDate(Integer value) {
    StoreValue(&value, -1, bftDate);
}
// Platform dates and times are first turned into the engine's own form and then stored like it;
// the getters go the opposite way.
void TMRVVariant::SetDataAsTDate(TDateTime value) {
    SetDataAsMRVDate(DateToMRVDate(value));
}
void TMRVVariant::SetDataAsMRVTime(Integer value) {
    StoreValue(&value, -1, bftTime);
}
void TMRVVariant::SetDataAsTTime(TDateTime value) {
    SetDataAsMRVTime(TimeToMRVTime(value));
}
void TMRVVariant::SetDataAsMRVDateTime(const TMRVDateTime &value) {
    StoreValue(&value, -1, bftDateTime);
}
void TMRVVariant::SetDataAsTDateTime(TDateTime value) {
    SetDataAsMRVDateTime(DateTimeToMRVDateTime(value));
}
void TMRVVariant::SetDataAsBoolean(Word value) {
    StoreValue(&value, -1, bftLogical);
}
void TMRVVariant::SetDataAsCurrency(double value) {
    StoreValue(&value, -1, bftCurrency);
}

Shortint TMRVVariant::GetDataAsSignedInt8() const {
    return GetFixed<Shortint>(bftSignedInt8);
}
Smallint TMRVVariant::GetDataAsSignedInt16() const {
    return GetFixed<Smallint>(bftSignedInt16);
}
Integer TMRVVariant::GetDataAsSignedInt32() const {
    return GetFixed<Integer>(bftSignedInt32);
}
Int64 TMRVVariant::GetDataAsSignedInt64() const {
    return GetFixed<Int64>(bftSignedInt64);
}
Byte TMRVVariant::GetDataAsUnsignedInt8() const {
    return GetFixed<Byte>(bftUnsignedInt8);
}
Word TMRVVariant::GetDataAsUnsignedInt16() const {
    return GetFixed<Word>(bftUnsignedInt16);
}
Cardinal TMRVVariant::GetDataAsUnsignedInt32() const {
    return GetFixed<Cardinal>(bftUnsignedInt32);
}
AnsiString TMRVVariant::GetDataAsString() const {
    AnsiString s;
    GetDataValue(&s, bftVarchar);
    return s;
}
WideString TMRVVariant::GetDataAsWideString() const {
    WideString s;
    GetDataValue(&s, bftWideVarchar);
    return s;
}
float TMRVVariant::GetDataAsSingle() const {
    return GetFixed<float>(bftSingle);
}
double TMRVVariant::GetDataAsDouble() const {
    return GetFixed<double>(bftDouble);
}
long double TMRVVariant::GetDataAsExtended() const {
    // The stored bytes are fetched into a raw array and unpacked from there, which is why GetFixed
    // is not used.
    Byte bytes[16] = {};
    GetDataValue(bytes, bftExtended);
    return MRVLoadExtended(bytes);
}
Integer TMRVVariant::GetDataAsMRVDate() const {
    return GetFixed<Integer>(bftDate);
}
TDateTime TMRVVariant::GetDataAsTDate() const {
    return MRVDateToDate(GetDataAsMRVDate());
}
Integer TMRVVariant::GetDataAsMRVTime() const {
    return GetFixed<Integer>(bftTime);
}
TDateTime TMRVVariant::GetDataAsTTime() const {
    return MRVTimeToTime(GetDataAsMRVTime());
}
TMRVDateTime TMRVVariant::GetDataAsMRVDateTime() const {
    return GetFixed<TMRVDateTime>(bftDateTime);
}
TDateTime TMRVVariant::GetDataAsTDateTime() const {
    return MRVDateTimeToDateTime(GetDataAsMRVDateTime());
}
Word TMRVVariant::GetDataAsBoolean() const {
    return GetFixed<Word>(bftLogical);
}
double TMRVVariant::GetDataAsCurrency() const {
    return GetFixed<double>(bftCurrency);
}

// Maps the variant's kind to the matching typed setter, which then converts to this value's type:
// a varInteger put into a VARCHAR value is stored as text. Null and empty go through SetNull, so
// type and buffer stay.
void TMRVVariant::SetDataAsVariant(const Variant &value) {
    const TVarType type = VarType(value);
    switch (type) {
    case varEmpty:
    case varNull:
        SetNull();
        return;
    case varSmallint:
        SetDataAsSignedInt16(static_cast<Smallint>(value.AsInteger()));
        return;
    case varInteger:
        SetDataAsSignedInt32(value.AsInteger());
        return;
    case varSingle:
        SetDataAsSingle(static_cast<float>(value.AsDouble()));
        return;
    case varDouble:
        SetDataAsDouble(value.AsDouble());
        return;
    case varCurrency:
        SetDataAsCurrency(value.AsCurrency().ToDouble());
        return;
    case varDate:
        SetDataAsTDateTime(value.AsDateTime());
        return;
    case varOleStr:
        SetDataAsWideString(value.AsWideString());
        return;
    case varBoolean:
        SetDataAsBoolean(value.AsBoolean() ? 0xFFFF : 0);
        return;
    case varByte:
        SetDataAsUnsignedInt8(static_cast<Byte>(value.AsInteger()));
        return;
    case varShortInt:
        SetDataAsSignedInt8(static_cast<Shortint>(value.AsInteger()));
        return;
    case varWord:
        SetDataAsUnsignedInt16(static_cast<Word>(value.AsInteger()));
        return;
    case varLongWord:
        SetDataAsUnsignedInt32(static_cast<Cardinal>(value.AsInt64()));
        return;
    case varInt64:
        SetDataAsSignedInt64(value.AsInt64());
        return;
    case varUInt64: {
        // The engine's widest integer is signed: a larger value is refused, not wrapped.
        Int64 v = 0;
        try {
            // 9223372036854775807 still fits and is stored; one more makes AsInt64 throw, and the
            // error is raised again as the engine's own, before this value has been touched.
            v = value.AsInt64();
        } catch (const EVariantTypeCastError &) {
            throw EMRVException(MRVErrorIntegerOverflow, "Integer overflow: %s does not fit %s",
                                value.AsString(), BftToStr(bftSignedInt64));
        }
        SetDataAsSignedInt64(v);
        return;
    }
    default:
        // Type numbers 256 to 287 are taken as text through AsString. Any other unhandled number
        // raises 30113 and leaves the value as it was.
        if (type >= 256 && type <= 287) {
            SetDataAsString(value.AsString());
            return;
        }
        throw EMRVException(30113, "Unsupported Variant Type %s", IntToStr(static_cast<Integer>(type)));
    }
}

// The null test comes first because the numeric and date getters below would raise 30016.
Variant TMRVVariant::GetDataAsVariant() const {
    if (GetIsNull())
        return Variant::Null();
    switch (FDataType) {
    case bftChar:
    case bftVarchar:
    case bftBlob:
        return Variant(GetDataAsString());
    case bftWideChar:
    case bftWideVarchar:
        return Variant(GetDataAsWideString());
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
        // The smaller integers are all widened to one 32-bit variant kind, which holds each of
        // their values.
        return Variant(GetDataAsSignedInt32());
    case bftUnsignedInt32:
        return Variant(static_cast<Integer>(GetDataAsUnsignedInt32()));
    case bftSignedInt64:
        return Variant(GetDataAsSignedInt64());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
        // All four kinds are handed out as double, converted by GetDataAsDouble where needed.
        return Variant(GetDataAsDouble());
    case bftDate:
        return Variant::FromDate(GetDataAsTDate());
    case bftTime:
        return Variant::FromDate(GetDataAsTTime());
    case bftDateTime:
        return Variant::FromDate(GetDataAsTDateTime());
    case bftLogical:
        return Variant(GetDataAsBoolean() != 0);
    default:
        // Byte strings and memos have no case above and end here when they are not null.
        throw EMRVException(30114, "Unsupported Variant Type %s", BftToStr(FDataType));
    }
}

TMRVCompareResult TMRVVariant::Compare(const TMRVVariant &other, bool keepNulls, bool caseInsensitive,
                                       bool partial) const {
    // For a partial comparison the length comes from the other text: "abcdef" against "abc" is
    // compared over 3 characters. If the other value is null or no string, StrLen gives -1, the
    // same as for a full comparison.
    const Integer n = partial ? other.StrLen() : -1;
    const TMRVCompareResult r =
        CompareValueBuffersSized(FData, FDataSize, other.FData, other.FDataSize, FDataType, other.FDataType,
                                 GetIsNull(), other.GetIsNull(), n, caseInsensitive);
    if (keepNulls)
        return r;
    // Turns the null results into an order usable for sorting: null against 5 is lower, 5 against
    // null greater, null against null equal. With keepNulls the caller gets the null results
    // themselves and must handle them.
    switch (r) {
    case cmprLeftNull:
        return cmprLower;
    case cmprRightNull:
        return cmprGreater;
    case cmprBothNull:
        return cmprEqual;
    default:
        return r;
    }
}
