// The engine's type system: base field types (how a value is stored), advanced field types (what a
// column declares), the SQL type-name table that binds them to each other and to the dataset
// layer's field types, type predicates, buffer sizes, the engine's date and time encodings with
// their ISO text forms, and the small records that every engine layer shares.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "Extended80.h"
#include "Fieldtypes.h"
#include "Mrvconst.h"
#include "Rtltypes.h"

// How a value is stored in a value buffer and in a record buffer.
enum TMRVBaseFieldType : Byte {
    bftUnknown = 0,
    bftChar = 1,
    bftWideChar = 2,
    bftVarchar = 3,
    bftWideVarchar = 4,
    bftSignedInt8 = 5,
    bftSignedInt16 = 6,
    bftSignedInt32 = 7,
    bftSignedInt64 = 8,
    bftUnsignedInt8 = 9,
    bftUnsignedInt16 = 10,
    bftUnsignedInt32 = 11,
    bftSingle = 12,
    bftDouble = 13,
    bftExtended = 14,
    bftDate = 15,
    bftTime = 16,
    bftDateTime = 17,
    bftBlob = 18,
    bftClob = 19,
    bftWideClob = 20,
    bftLogical = 21,
    bftCurrency = 22,
    bftBytes = 23,
    bftVarBytes = 24,
    bftBFile = 25,
};

// What a table definition or an SQL statement declares.
enum TMRVAdvancedFieldType : Byte {
    aftUnknown = 0,
    aftChar = 1,
    aftString = 2,
    aftWideChar = 3,
    aftWideString = 4,
    aftShortint = 5,
    aftSmallint = 6,
    aftInteger = 7,
    aftLargeint = 8,
    aftByte = 9,
    aftWord = 10,
    aftTolvanor = 11,
    aftAutoInc = 12,
    aftAutoIncShortint = 13,
    aftAutoIncSmallint = 14,
    aftAutoIncInteger = 15,
    aftAutoIncLargeint = 16,
    aftAutoIncByte = 17,
    aftAutoIncWord = 18,
    aftAutoIncTolvanor = 19,
    aftSingle = 20,
    aftDouble = 21,
    aftExtended = 22,
    aftBoolean = 23,
    aftCurrency = 24,
    aftDate = 25,
    aftTime = 26,
    aftDateTime = 27,
    aftTimeStamp = 28,
    aftBytes = 29,
    aftVarBytes = 30,
    aftBlob = 31,
    aftGraphic = 32,
    aftMemo = 33,
    aftFormattedMemo = 34,
    aftWideMemo = 35,
    aftGuid = 36,
};

// One row of the SQL type-name table.
struct TSQLFieldType {
    std::string_view SQLName;
    TMRVAdvancedFieldType AdvancedType;
    TMRVBaseFieldType BaseType;
    TFieldType FieldType;
};

// Lookups scan from the first row and stop at the first match, so the order is part of the behaviour.
inline constexpr std::array<TSQLFieldType, 62> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"TOLVANOR", aftTolvanor, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftTolvanor, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCTOLVANOR", aftAutoIncTolvanor, bftUnsignedInt32, ftLargeint},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftUnknown},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftBlob},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
}};

TMRVBaseFieldType AdvancedFieldTypeToBaseFieldType(TMRVAdvancedFieldType type);
TMRVAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TMRVBaseFieldType type);
// 30289 when no row has the field type (the text names its number).
TMRVAdvancedFieldType FieldTypeToMRVAdvFieldType(TFieldType fieldType);
TFieldType MRVAdvFieldTypeToFieldType(TMRVAdvancedFieldType type);
// SQL type names; "Unknown" when no row has the type.
AnsiString AftToStr(TMRVAdvancedFieldType type);
AnsiString BftToStr(TMRVBaseFieldType type);
AnsiString FtToStr(TFieldType fieldType);
// The advanced type of the first row whose name equals the ASCII upper-cased text; aftUnknown if none.
TMRVAdvancedFieldType StrToAft(std::string_view text);

// Type predicates.
// Inline: the record loops ask these per field.
inline bool IsBLOBFieldType(TMRVBaseFieldType type) {
    return type == bftBlob || type == bftClob || type == bftWideClob;
}
inline bool IsBLOBFieldType(TMRVAdvancedFieldType type) {
    return type == aftBlob || type == aftGraphic || type == aftMemo || type == aftFormattedMemo ||
           type == aftWideMemo;
}
bool IsStringFieldType(TMRVBaseFieldType type);
bool IsStringFieldType(TMRVAdvancedFieldType type);
bool IsWideStringFieldType(TMRVBaseFieldType type);
bool IsWideStringFieldType(TMRVAdvancedFieldType type);
bool IsBytesFieldType(TMRVBaseFieldType type);
bool IsBytesFieldType(TMRVAdvancedFieldType type);
bool IsNumericFieldType(TMRVBaseFieldType type);
bool IsNumericFieldType(TMRVAdvancedFieldType type);
bool IsDateTimeFieldType(TMRVBaseFieldType type);
bool IsDateTimeFieldType(TMRVAdvancedFieldType type);
inline bool IsAutoincFieldType(TMRVAdvancedFieldType type) {
    return type >= aftAutoInc && type <= aftAutoIncTolvanor;
}
bool IsSizebleFieldType(TMRVAdvancedFieldType type);
bool IsConvertableFieldType(TMRVAdvancedFieldType type);
// Integer base types (bftSignedInt8 .. bftUnsignedInt32) and the two helpers of that group.
bool IsIntegerFieldType(TMRVBaseFieldType type);
bool IsUnsignedIntegerFieldType(TMRVBaseFieldType type);

// Bytes of a value of the type in a record buffer for a column of the declared size; 30050 for
// bftUnknown and bftBFile.
Integer GetDataSizeInMemory(TMRVBaseFieldType type, Integer size);
// Bytes of the value at value: for string types the text's length plus the terminator (a wide
// text counts 2 bytes per character), else the fixed size of the type.
Integer GetDataSizeInMemory(TMRVBaseFieldType type, const void *value);
// A new MemoryManager buffer holding a copy of the value at value (storage form; for string types
// the zero-terminated text), terminator included. Every failure is raised (30050, the memory
// manager's codes, 30054); buffer and size are written only on success.
void AllocMemAndSetData(TMRVBaseFieldType type, const void *value, void *&buffer, Integer &size);

// Engine dates and times. MRVDate: day 1 is 1 January of year 1; MRVTime: ms since midnight.
constexpr Integer MRVDateDelta = 693594;
constexpr Integer MRVMSecsPerDay = 86400000;

struct TMRVDateTime {
    Integer Date = 0; // MRVDate
    Integer Time = 0; // MRVTime
    friend bool operator==(const TMRVDateTime &, const TMRVDateTime &) = default;
};
static_assert(sizeof(TMRVDateTime) == 8);

TDateTime MRVDateToDate(Integer date);
Integer DateToMRVDate(TDateTime date);
TDateTime MRVTimeToTime(Integer time);
Integer TimeToMRVTime(TDateTime time);
TDateTime MRVDateTimeToDateTime(const TMRVDateTime &value);
TMRVDateTime DateTimeToMRVDateTime(TDateTime value);

// ISO texts: digit groups 4-2-2 (date), 2-2-2 (time), 4-2-2-2-2-2 (time stamp), each group ended
// by any one non-digit; at most one character may follow the last group. True and the value when
// the text has the form; an impossible date or time raises the platform's conversion error. The
// seconds of a time stamp may have a fraction: '.' and one to three digits.
bool ISODateStrToDate(std::string_view text, TDateTime &value);
bool ISOTimeStrToTime(std::string_view text, TDateTime &value);
bool ISOTimeStampStrToDateTime(std::string_view text, TDateTime &value);

// The header that a picture BLOB written by older dataset layers may begin with.
struct TGraphicHeader {
    Smallint Count = 1;
    Smallint HType = 0x0100;
    Integer Size = 0;
};
static_assert(sizeof(TGraphicHeader) == 8);

// The result of every value comparison; nulls order before all values.
enum TMRVCompareResult : Byte {
    cmprEqual = 0,
    cmprLower = 1,
    cmprGreater = 2,
    cmprLeftNull = 3,
    cmprRightNull = 4,
    cmprBothNull = 5,
};

// The kind of a key search.
enum TMRVSearchCondition : Byte {
    scNone = 0,
    scEqual = 1,
    scLower = 2,
    scGreater = 3,
    scLowerEqual = 4,
    scGreaterEqual = 5,
};

// A record's identity: page number and item (slot) number; six bytes wherever it is stored.
struct TMRVPageItemID {
    Integer PageNo = 0;
    Word ItemNo = 0;
    friend bool operator==(const TMRVPageItemID &, const TMRVPageItemID &) = default;
};
constexpr std::size_t MRVPageItemIDSize = 6;
void MRVWritePageItemID(void *destination, const TMRVPageItemID &id);
TMRVPageItemID MRVReadPageItemID(const void *source);

// One ORDER BY item.
struct TMRVSortSpecification {
    AnsiString Qualifier; // table name or alias before the dot; empty when none
    AnsiString Column;    // column name, alias or position number as written
    bool Descending = false;
};

// Little-endian loads and stores at any address (engine buffers are not aligned).
static_assert(std::endian::native == std::endian::little, "the engine's buffers are little-endian");
template <class T> inline T MRVLoad(const void *source) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, source, sizeof(T));
    return value;
}
template <class T> inline void MRVStore(void *destination, const T &value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(destination, &value, sizeof(T));
}

// bftExtended values: the 10-byte x87 extended form, through the run-time layer's conversion.
constexpr std::size_t MRVExtendedSize = 10;
inline long double MRVLoadExtended(const void *source) {
    Byte bytes[MRVExtendedSize];
    std::memcpy(bytes, source, MRVExtendedSize);
    return Bytes10ToExtended(bytes);
}
inline void MRVStoreExtended(void *destination, long double value) {
    Byte bytes[MRVExtendedSize];
    ExtendedToBytes10(value, bytes);
    std::memcpy(destination, bytes, MRVExtendedSize);
}
