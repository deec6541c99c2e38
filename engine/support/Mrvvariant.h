// TMRVVariant: the engine's one typed, nullable value. It holds the bytes of exactly one base field
// type, converts on every typed read and write, carries the arithmetic of expression operators and
// has a stream form of its own: type byte, null byte (255 = null), then int32 size and the bytes.
#pragma once

#include "Mrvtypes.h"
#include "Rtltypes.h"
#include "Variants.h"

class TMRVStream;

// Whether size bytes read back from a file form a value of the type: texts end in their
// terminator, wide texts are whole characters, numbers are as long as their type.
bool IsStoredValueValid(TMRVBaseFieldType type, const Byte *data, Integer size);

// The bits of an integer-like value (integers, dates, times) of type at p, sign- or zero-extended.
UInt64 MRVLoadIntegerBits(const void *p, TMRVBaseFieldType type);

class TMRVVariant {
public:
    explicit TMRVVariant(TMRVBaseFieldType type = bftUnknown) : FDataType(type) {}
    virtual ~TMRVVariant();
    TMRVVariant(const TMRVVariant &) = delete;
    TMRVVariant &operator=(const TMRVVariant &) = delete;
    // Takes over the other's value (and its buffer); the other becomes null.
    TMRVVariant(TMRVVariant &&other) noexcept;

    // State.
    TMRVBaseFieldType GetDataType() const { return FDataType; }
    Integer GetDataSize() const { return FDataSize; }
    // The value's bytes in storage form (nil = no value). For a borrowed buffer: somebody else's.
    void *GetData() const { return FData; }
    bool GetIsBorrowed() const { return FBorrowed; }
    bool GetIsNull() const { return FNull != 0 || FData == nullptr; }
    // A DATETIME given with a time of day that rounds up to the next midnight (0.99999999999): the
    // value is that midnight, but its time of day is 24:00, which no TIME holds. The mark goes with
    // the value wherever it is copied (CASE, COALESCE, a query's column, whole days added) and is
    // dropped by any other new value.
    bool GetTimePastDay() const { return FTimePastDay; }
    // REQUIRES: a non-null DATETIME value at midnight.
    void MarkTimePastDay() { FTimePastDay = true; }

    // Frees an owned buffer; null value of the type, no buffer, owned.
    void Clear(TMRVBaseFieldType type);
    // Marks the value null; buffer, size and type stay (the argument does not change the type).
    void SetNull(TMRVBaseFieldType type = bftUnknown);
    // 30016 "Value is Null" when the value is null.
    void CheckDataForNull() const;
    // A null value takes the type; a non-null value is cast, and when that fails it becomes null of
    // the new type (the error is not passed on: callers that need it use Cast).
    void SetDataType(TMRVBaseFieldType type);
    // Converts the held value to the type; a failure (30051, 30052) leaves the value unchanged.
    void Cast(TMRVBaseFieldType type);
    // Takes the source's type, size and null state; copy = false borrows the source's buffer.
    void Assign(const TMRVVariant &source, bool copy = true);
    // Makes the value non-null with that type and size; copy = false borrows buffer.
    void SetData(const void *buffer, Integer size, TMRVBaseFieldType type, bool copy = true);
    // Copies the bytes to destination. False for a null value or an empty string; 20056 when a
    // capacity other than -1 is smaller than the size.
    bool CopyDataToAddress(void *destination, Integer capacity = -1) const;
    // Characters of a string value; -1 for a null or non-string value.
    Integer StrLen() const;

    bool IsNumericDataType() const { return IsNumericFieldType(FDataType); }
    bool IsStringDataType() const { return IsStringFieldType(FDataType); }
    bool IsWideStringDataType() const { return IsWideStringFieldType(FDataType); }
    bool IsBlobDataType() const { return IsBLOBFieldType(FDataType); }
    bool IsDateTimeDataType() const { return IsDateTimeFieldType(FDataType); }

    // Stream form; the error codes 10179-10182 (save) and 10183-10186 (load) name the field that
    // could not be written or read.
    void SaveToStream(TMRVStream *stream) const;
    void LoadFromStream(TMRVStream *stream);

    // Typed access. A setter converts its argument to the value's type (a bftUnknown value takes
    // the setter's type); an empty text leaves the value null. The value changes only when the
    // conversion succeeds. A non-string getter of a null value raises 30016; a string getter gives
    // the empty text.
    void SetDataAsSignedInt8(Shortint value);
    void SetDataAsSignedInt16(Smallint value);
    void SetDataAsSignedInt32(Integer value);
    void SetDataAsSignedInt64(Int64 value);
    void SetDataAsUnsignedInt8(Byte value);
    void SetDataAsUnsignedInt16(Word value);
    void SetDataAsUnsignedInt32(Cardinal value);
    void SetDataAsString(const AnsiString &value);
    void SetDataAsWideString(const WideString &value);
    void SetDataAsSingle(float value);
    void SetDataAsDouble(double value);
    void SetDataAsExtended(long double value);
    void SetDataAsMRVDate(Integer value);
    void SetDataAsTDate(TDateTime value);
    void SetDataAsMRVTime(Integer value);
    void SetDataAsTTime(TDateTime value);
    void SetDataAsMRVDateTime(const TMRVDateTime &value);
    void SetDataAsTDateTime(TDateTime value);
    void SetDataAsBoolean(Word value);
    void SetDataAsCurrency(double value);

    Shortint GetDataAsSignedInt8() const;
    Smallint GetDataAsSignedInt16() const;
    Integer GetDataAsSignedInt32() const;
    Int64 GetDataAsSignedInt64() const;
    Byte GetDataAsUnsignedInt8() const;
    Word GetDataAsUnsignedInt16() const;
    Cardinal GetDataAsUnsignedInt32() const;
    AnsiString GetDataAsString() const;
    WideString GetDataAsWideString() const;
    float GetDataAsSingle() const;
    double GetDataAsDouble() const;
    long double GetDataAsExtended() const;
    Integer GetDataAsMRVDate() const;
    TDateTime GetDataAsTDate() const;
    Integer GetDataAsMRVTime() const;
    TDateTime GetDataAsTTime() const;
    TMRVDateTime GetDataAsMRVDateTime() const;
    TDateTime GetDataAsTDateTime() const;
    Word GetDataAsBoolean() const;
    double GetDataAsCurrency() const;

    // The platform variant. Null / empty make the value null; unsupported kinds raise 30113
    // (setter, naming the variant type number) and 30114 (getter, naming the base type).
    void SetDataAsVariant(const Variant &value);
    Variant GetDataAsVariant() const;

    // The generic forms behind the typed ones. value / destination point to a value of the given
    // base type in storage form, except that for 8-bit string types they point to an AnsiString
    // and for wide string types to a WideString.
    void SetDataValue(const void *value, TMRVBaseFieldType type);
    void GetDataValue(void *destination, TMRVBaseFieldType wanted) const;

    // Arithmetic of expression operators; the left value (this) changes in place. Integer results
    // wrap in the width of the common type. Errors: 30123 (invert), 30124-30127 (+ - * /),
    // 30128 (division by zero, MIN / -1, invalid floating division), 30052 (types that do not combine).
    void InvertValue();
    void Add(const TMRVVariant &other);
    void Sub(const TMRVVariant &other);
    void Mul(const TMRVVariant &other);
    void Division(const TMRVVariant &other);

    // Compares with the engine's rules (see CompareValueBuffers). partial: compare only over the
    // other text's length (does this value begin with it). Without keepNulls, null sorts first and
    // equals null.
    TMRVCompareResult Compare(const TMRVVariant &other, bool keepNulls, bool caseInsensitive,
                              bool partial) const;

protected:
    // Installs an owned buffer (from MemoryManager) of the type, releasing the old one.
    void InstallOwnedBuffer(void *buffer, Integer size, TMRVBaseFieldType type);

private:
    // SetDataValue with the source in storage form (a string as its terminated text, sourceSize
    // counting the terminator; -1 for fixed types).
    void StoreValue(const void *source, Integer sourceSize, TMRVBaseFieldType type);
    void StoreText(const AnsiString &value, TMRVBaseFieldType type);
    void StoreWideText(const WideString &value, TMRVBaseFieldType type);
    void FreeOwnedBuffer();
    template <class T> T GetFixed(TMRVBaseFieldType type) const;

    TMRVBaseFieldType FDataType = bftUnknown;
    Integer FDataSize = 0;
    void *FData = nullptr;
    bool FBorrowed = false;
    Byte FNull = 255;
    bool FTimePastDay = false;
};
