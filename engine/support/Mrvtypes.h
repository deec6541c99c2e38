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

// The dataset layer's field type numbers (its TFieldType keeps the same ordinals). The engine takes
// and gives them as numbers, so that it does not depend on the dataset layer.
using TMRVFieldTypeNo = Byte;
namespace MRVFieldType {
enum : TMRVFieldTypeNo {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
};
} // namespace MRVFieldType

// One row of the SQL type-name table.
struct TSQLFieldType {
    std::string_view SQLName;
    TMRVAdvancedFieldType AdvancedType;
    TMRVBaseFieldType BaseType;
    TMRVFieldTypeNo FieldType;
};

// Lookups scan from the first row and stop at the first match, so the order is part of the behaviour.
inline constexpr std::array<TSQLFieldType, 62> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, MRVFieldType::ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, MRVFieldType::ftFixedChar},
    {"STRING", aftString, bftVarchar, MRVFieldType::ftString},
    {"VARCHAR", aftString, bftVarchar, MRVFieldType::ftString},
    {"VARCHAR2", aftString, bftVarchar, MRVFieldType::ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, MRVFieldType::ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, MRVFieldType::ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, MRVFieldType::ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, MRVFieldType::ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, MRVFieldType::ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, MRVFieldType::ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, MRVFieldType::ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, MRVFieldType::ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, MRVFieldType::ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, MRVFieldType::ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, MRVFieldType::ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, MRVFieldType::ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, MRVFieldType::ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, MRVFieldType::ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, MRVFieldType::ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, MRVFieldType::ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, MRVFieldType::ftWord},
    {"TOLVANOR", aftTolvanor, bftUnsignedInt32, MRVFieldType::ftLargeint},
    {"UNSIGNEDINT32", aftTolvanor, bftUnsignedInt32, MRVFieldType::ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, MRVFieldType::ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, MRVFieldType::ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, MRVFieldType::ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, MRVFieldType::ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, MRVFieldType::ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, MRVFieldType::ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, MRVFieldType::ftAutoInc},
    {"AUTOINCTOLVANOR", aftAutoIncTolvanor, bftUnsignedInt32, MRVFieldType::ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, MRVFieldType::ftFloat},
    {"FLOAT", aftDouble, bftDouble, MRVFieldType::ftBCD},
    {"SINGLE", aftSingle, bftSingle, MRVFieldType::ftFloat},
    {"DOUBLE", aftDouble, bftDouble, MRVFieldType::ftFloat},
    {"EXTENDED", aftExtended, bftExtended, MRVFieldType::ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, MRVFieldType::ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, MRVFieldType::ftBoolean},
    {"BOOL", aftBoolean, bftLogical, MRVFieldType::ftBoolean},
    {"BIT", aftBoolean, bftLogical, MRVFieldType::ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, MRVFieldType::ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, MRVFieldType::ftCurrency},
    {"DATE", aftDate, bftDate, MRVFieldType::ftDate},
    {"TIME", aftTime, bftTime, MRVFieldType::ftTime},
    {"DATETIME", aftDateTime, bftDateTime, MRVFieldType::ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, MRVFieldType::ftUnknown},
    {"BYTES", aftBytes, bftBytes, MRVFieldType::ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, MRVFieldType::ftVarBytes},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftBlob},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftOraBlob},
    {"BLOB", aftBlob, bftBlob, MRVFieldType::ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, MRVFieldType::ftGraphic},
    {"MEMO", aftMemo, bftClob, MRVFieldType::ftMemo},
    {"CLOB", aftMemo, bftClob, MRVFieldType::ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, MRVFieldType::ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, MRVFieldType::ftBlob},
    {"WIDECLOB", aftWideMemo, bftWideClob, MRVFieldType::ftMemo},
    {"GUID", aftGuid, bftChar, MRVFieldType::ftGuid},
}};

TMRVBaseFieldType AdvancedFieldTypeToBaseFieldType(TMRVAdvancedFieldType type);
TMRVAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TMRVBaseFieldType type);
// 30289 when no row has the field type (the text names its number).
TMRVAdvancedFieldType FieldTypeToMRVAdvFieldType(TMRVFieldTypeNo fieldType);
TMRVFieldTypeNo MRVAdvFieldTypeToFieldType(TMRVAdvancedFieldType type);
// SQL type names; "Unknown" when no row has the type.
AnsiString AftToStr(TMRVAdvancedFieldType type);
AnsiString BftToStr(TMRVBaseFieldType type);
AnsiString FtToStr(TMRVFieldTypeNo fieldType);
// The advanced type of the first row whose name equals the ASCII upper-cased text; aftUnknown if none.
TMRVAdvancedFieldType StrToAft(std::string_view text);

// Type predicates.
bool IsBLOBFieldType(TMRVBaseFieldType type);
bool IsBLOBFieldType(TMRVAdvancedFieldType type);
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
bool IsAutoincFieldType(TMRVAdvancedFieldType type);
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
// the text has the form; an impossible date or time raises the platform's conversion error.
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
