// The SQL type-name table lookups, type predicates, buffer sizes, and the engine's date and time
// encodings with their ISO text forms.
#include "Mrvtypes.h"

#include <cmath>
#include <cstring>

#include "Ansistrings.h"
#include "Datetime.h"
#include "Mrvd4routines.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Numtext.h"

// Conversions between the base, advanced and dataset field types, and to and from SQL names, are
// linear searches of the shared SQLFieldTypes table in which the first matching row wins. The type
// predicates and buffer sizes work on the enumerations directly, some of them through the base
// type found in the table. Dates are held as whole day numbers shifted by MRVDateDelta and times
// as a count of MRVMSecsPerDay parts of a day; the conversions to and from TDateTime split and
// join the two. The ISO parsers share one digit-group reader and answer false for a wrong layout.
// Page item identifiers are packed into six bytes.
TMRVBaseFieldType AdvancedFieldTypeToBaseFieldType(TMRVAdvancedFieldType type) {
    for (const auto &row : SQLFieldTypes)
        if (row.AdvancedType == type)
            return row.BaseType;
    return bftUnknown;
}

// Where several rows share a base type, the first one decides the answer, so the row order of the
// table matters.
TMRVAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TMRVBaseFieldType type) {
    for (const auto &row : SQLFieldTypes)
        if (row.BaseType == type)
            return row.AdvancedType;
    return aftUnknown;
}

// Unlike the other lookups, an unmatched type raises here instead of giving an unknown value.
TMRVAdvancedFieldType FieldTypeToMRVAdvFieldType(TFieldType fieldType) {
    for (const auto &row : SQLFieldTypes)
        if (row.FieldType == fieldType)
            return row.AdvancedType;
    throw EMRVException(30289, "Unknown DataType: '%s'", IntToStr(static_cast<Integer>(fieldType)));
}

TFieldType MRVAdvFieldTypeToFieldType(TMRVAdvancedFieldType type) {
    for (const auto &row : SQLFieldTypes)
        if (row.AdvancedType == type)
            return row.FieldType;
    return ftUnknown;
}

AnsiString AftToStr(TMRVAdvancedFieldType type) {
    for (const auto &row : SQLFieldTypes)
        if (row.AdvancedType == type)
            return AnsiString(row.SQLName);
    return "Unknown";
}

AnsiString BftToStr(TMRVBaseFieldType type) {
    for (const auto &row : SQLFieldTypes)
        if (row.BaseType == type)
            return AnsiString(row.SQLName);
    return "Unknown";
}

AnsiString FtToStr(TFieldType fieldType) {
    for (const auto &row : SQLFieldTypes)
        if (row.FieldType == fieldType)
            return AnsiString(row.SQLName);
    return "Unknown";
}

TMRVAdvancedFieldType StrToAft(std::string_view text) {
    // The table's names are upper case: an ASCII case-insensitive match finds them.
    for (const auto &row : SQLFieldTypes)
        if (SameText(text, row.SQLName))
            return row.AdvancedType;
    return aftUnknown;
}

bool IsStringFieldType(TMRVBaseFieldType type) {
    return type == bftChar || type == bftWideChar || type == bftVarchar || type == bftWideVarchar;
}
// A GUID counts as a string here, but IsSizebleFieldType leaves it out.
bool IsStringFieldType(TMRVAdvancedFieldType type) {
    return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
           type == aftGuid;
}
bool IsWideStringFieldType(TMRVBaseFieldType type) {
    return type == bftWideChar || type == bftWideVarchar;
}
bool IsWideStringFieldType(TMRVAdvancedFieldType type) {
    return type == aftWideChar || type == aftWideString;
}
bool IsBytesFieldType(TMRVBaseFieldType type) {
    return type == bftBytes || type == bftVarBytes;
}
bool IsBytesFieldType(TMRVAdvancedFieldType type) {
    return type == aftBytes || type == aftVarBytes;
}
// The range test relies on the order of the enumeration: the numeric types from bftSignedInt8 to
// bftExtended must stay together, and bftCurrency is named separately.
bool IsNumericFieldType(TMRVBaseFieldType type) {
    return (type >= bftSignedInt8 && type <= bftExtended) || type == bftCurrency;
}
bool IsNumericFieldType(TMRVAdvancedFieldType type) {
    return IsNumericFieldType(AdvancedFieldTypeToBaseFieldType(type));
}
bool IsDateTimeFieldType(TMRVBaseFieldType type) {
    return type == bftDate || type == bftTime || type == bftDateTime;
}
bool IsDateTimeFieldType(TMRVAdvancedFieldType type) {
    return IsDateTimeFieldType(AdvancedFieldTypeToBaseFieldType(type));
}
bool IsSizebleFieldType(TMRVAdvancedFieldType type) {
    return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
           type == aftBytes || type == aftVarBytes;
}
// This too depends on enumeration order: a type inserted between aftChar and aftTimeStamp becomes
// convertible without any change here.
bool IsConvertableFieldType(TMRVAdvancedFieldType type) {
    return (type >= aftChar && type <= aftTimeStamp) || type == aftMemo || type == aftFormattedMemo ||
           type == aftWideMemo;
}
bool IsIntegerFieldType(TMRVBaseFieldType type) {
    return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}
// The unsigned types must stay the last part of the integer range, since both tests end at
// bftUnsignedInt32.
bool IsUnsignedIntegerFieldType(TMRVBaseFieldType type) {
    return type >= bftUnsignedInt8 && type <= bftUnsignedInt32;
}

namespace {

// Fixed sizes of the types whose size does not depend on a declared length; -1 for the others.
Integer FixedDataSize(TMRVBaseFieldType type) {
    switch (type) {
    case bftSignedInt8:
    case bftUnsignedInt8:
        return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
        return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
        return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
        return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
        return 10;
    default:
        return -1;
    }
}

[[noreturn]] void RaiseUnknownDataType(TMRVBaseFieldType type) {
    throw EMRVException(30050, "Unknown DataType: '%s'", BftToStr(type));
}

} // namespace

// Size is the declared length in characters or bytes, without the extra element added here: a
// length of 10 takes 11 bytes as bftChar and 22 as bftWideChar. The fixed-size types ignore it.
Integer GetDataSizeInMemory(TMRVBaseFieldType type, Integer size) {
    switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
        return size + 1;
    case bftWideChar:
    case bftWideVarchar:
        return 2 * (size + 1);
    default: {
        const Integer fixed = FixedDataSize(type);
        if (fixed < 0)
            RaiseUnknownDataType(type);
        return fixed;
    }
    }
}

// For character types the size is measured from the value up to and including its terminator, so
// "abc" needs 4 bytes whatever its declared length. The value must therefore be terminated.
Integer GetDataSizeInMemory(TMRVBaseFieldType type, const void *value) {
    switch (type) {
    case bftChar:
    case bftVarchar:
        return static_cast<Integer>(std::strlen(static_cast<const char *>(value))) + 1;
    case bftWideChar:
    case bftWideVarchar: {
        const Byte *p = static_cast<const Byte *>(value);
        Integer n = 0;
        // Only a pair of zero bytes ends the text, since a single zero byte is part of many
        // characters: "AB" is 41 00 42 00 00 00, giving n = 2 and 6 bytes. Reading bytewise also
        // puts no alignment demand on the value.
        while (p[2 * n] != 0 || p[2 * n + 1] != 0)
            ++n;
        return 2 * (n + 1);
    }
    default:
        return GetDataSizeInMemory(type, Integer{0});
    }
}

void AllocMemAndSetData(TMRVBaseFieldType type, const void *value, void *&buffer, Integer &size) {
    const Integer n = GetDataSizeInMemory(type, value);
    void *p = MemoryManager->GetMem(n);
    if (value)
        std::memcpy(p, value, static_cast<std::size_t>(n));
    else {
        // The new block is returned before raising, so it does not leak, and the caller's buffer
        // and size keep their old values.
        MemoryManager->FreeMem(p);
        throw EMRVException(30054, "Cannot copy data into new memory");
    }
    // The outputs are set only after the copy; the caller then owns the block and must free it
    // through MemoryManager.
    buffer = p;
    size = n;
}

TDateTime MRVDateToDate(Integer date) {
    // Widening to Int64 first keeps the subtraction from overflowing for dates near the Integer
    // limits.
    return static_cast<TDateTime>(static_cast<Int64>(date) - MRVDateDelta);
}

Integer DateToMRVDate(TDateTime date) {
    // Truncation towards zero is what finds the day of a negative date-time: -1.25 gives -1, where
    // rounding down would give -2, a day too early.
    return static_cast<Integer>(static_cast<Int64>(std::trunc(date)) + MRVDateDelta);
}

TDateTime MRVTimeToTime(Integer time) {
    const double days = static_cast<double>(time) / MRVMSecsPerDay;
    // Whole days are dropped, so one and a half times MRVMSecsPerDay gives 0.5.
    return days - std::trunc(days);
}

// Before 30 December 1899 a date-time's whole part is its day and its fraction, taken as positive,
// the time of that day: -1.25 is 29 December 1899 06:00.
Integer TimeToMRVTime(TDateTime time) {
    const double fraction = std::fabs(time - std::trunc(time));
    // Rounding can yield a full MRVMSecsPerDay for a fraction just below 1. That is no valid time
    // of day, and DateTimeToMRVDateTime carries it into the date.
    return static_cast<Integer>(std::nearbyint(fraction * MRVMSecsPerDay));
}

TDateTime MRVDateTimeToDateTime(const TMRVDateTime &value) {
    const TDateTime date = MRVDateToDate(value.Date);
    // The time moves a negative day away from zero: day -1 with a quarter of a day gives -1.25,
    // while day 1 gives 1.25. Adding in both cases would turn the first into -0.75, which is
    // another day.
    return date < 0 ? date - MRVTimeToTime(value.Time) : date + MRVTimeToTime(value.Time);
}

TMRVDateTime DateTimeToMRVDateTime(TDateTime value) {
    TMRVDateTime result{DateToMRVDate(value), TimeToMRVTime(value)};
    // Rounded up to the next midnight: the next day on both sides of 30 December 1899 (the time
    // counts forward from the day's midnight there too, so -1.9999999999 is 30 December 00:00).
    if (result.Time >= MRVMSecsPerDay) {
        result.Date += 1;
        result.Time -= MRVMSecsPerDay;
    }
    return result;
}

namespace {

// Reads the digit groups of an ISO text; true when each has exactly its number of digits and at
// most one character follows the last one.
template <std::size_t N>
bool ReadISOGroups(std::string_view text, const std::array<int, N> &widths, std::array<Word, N> &values) {
    // The values are filled group by group, so a false answer may leave some of them set; the
    // callers then ignore them.
    std::size_t pos = 0;
    for (std::size_t g = 0; g < N; ++g) {
        std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            // An overlong run of digits is given up at its tenth digit. The value may have wrapped
            // by then, which does no harm because it is unsigned and not used.
            if (pos - start > 8)
                return false;
            ++pos;
        }
        if (static_cast<int>(pos - start) != widths[g])
            return false;
        // The widths passed here are at most four digits, so the value is at most 9999 and fits a
        // Word.
        values[g] = static_cast<Word>(value);
        ++pos; // the character that ended the group
    }
    // For "2024-05-07" the position ends at 11, one past the 10 characters. One more character
    // still passes with 11 against 11, two more fail.
    return pos >= text.size();
}

} // namespace

bool ISODateStrToDate(std::string_view text, TDateTime &value) {
    std::array<Word, 3> v{};
    if (!ReadISOGroups<3>(text, {4, 2, 2}, v))
        return false;
    // Only the number of digits has been checked so far; a month of 13 gets this far and is left
    // to EncodeDate. On false the caller's value is not touched.
    value = EncodeDate(v[0], v[1], v[2]);
    return true;
}

bool ISOTimeStrToTime(std::string_view text, TDateTime &value) {
    std::array<Word, 3> v{};
    if (!ReadISOGroups<3>(text, {2, 2, 2}, v))
        return false;
    value = EncodeTime(v[0], v[1], v[2], 0);
    return true;
}

bool ISOTimeStampStrToDateTime(std::string_view text, TDateTime &value) {
    // The seconds may have a fraction of one to three digits, as a time's text may.
    constexpr std::size_t secondsEnd = 19; // "YYYY-MM-DD HH:NN:SS"
    Word ms = 0;
    // The fraction is recognised only when its point stands directly after the two-digit seconds,
    // at index 19.
    if (text.size() > secondsEnd && text[secondsEnd] == '.') {
        const std::string_view fraction = text.substr(secondsEnd + 1);
        if (fraction.empty() || fraction.size() > 3)
            return false;
        for (std::size_t i = 0; i < 3; ++i) {
            // Missing digits count as zeros on the right, so the result is in milliseconds: ".5"
            // gives 500, ".05" gives 50 and ".123" gives 123.
            const char digit = i < fraction.size() ? fraction[i] : '0';
            if (digit < '0' || digit > '9')
                return false;
            ms = static_cast<Word>(ms * 10 + (digit - '0'));
        }
        // The fraction is cut off because the group reader accepts at most one character after the
        // seconds.
        text = text.substr(0, secondsEnd);
    }
    std::array<Word, 6> v{};
    if (!ReadISOGroups<6>(text, {4, 2, 2, 2, 2, 2}, v))
        return false;
    value = Mrvd4routines::EncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], ms);
    return true;
}

// The packed form is 4 bytes of page number followed by 2 of item number, in the machine's byte
// order. Copying field by field keeps structure padding out and allows an unaligned destination,
// which needs room for 6 bytes.
void MRVWritePageItemID(void *destination, const TMRVPageItemID &id) {
    Byte *p = static_cast<Byte *>(destination);
    std::memcpy(p, &id.PageNo, 4);
    std::memcpy(p + 4, &id.ItemNo, 2);
}

// The offsets must match MRVWritePageItemID, or stored identifiers would be read back wrongly.
TMRVPageItemID MRVReadPageItemID(const void *source) {
    const Byte *p = static_cast<const Byte *>(source);
    TMRVPageItemID id;
    std::memcpy(&id.PageNo, p, 4);
    std::memcpy(&id.ItemNo, p + 4, 2);
    return id;
}
