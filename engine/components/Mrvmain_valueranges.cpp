// The stored range of each number kind, checked before a value goes into a record.
#include "Mrvmain_valueranges.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Datetime.h"
#include "Dbcommon.h"
#include "Formatsettings.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Numtext.h"

namespace {

struct TIntegerRange {
    Int64 Low, High;
};

bool StoredIntegerRange(TMRVBaseFieldType type, TIntegerRange &range) {
    switch (type) {
    case bftSignedInt8:
        range = {-128, 127};
        return true;
    case bftSignedInt16:
        range = {-32768, 32767};
        return true;
    case bftSignedInt32:
        range = {MinInt, MaxInt};
        return true;
    case bftUnsignedInt8:
        range = {0, 255};
        return true;
    case bftUnsignedInt16:
        range = {0, 65535};
        return true;
    case bftUnsignedInt32:
        range = {0, 4294967295LL};
        return true;
    default:
        return false; // a 64-bit integer holds every value the field can give
    }
}

// The integer in the dataset layer's native form of the field's type.
bool NativeInteger(TFieldType type, const void *buffer, Int64 &value) {
    switch (type) {
    case ftSmallint: {
        Smallint v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
        return true;
    }
    case ftWord: {
        Word v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
        return true;
    }
    case ftInteger:
    case ftAutoInc: {
        Integer v;
        std::memcpy(&v, buffer, sizeof v);
        value = v;
        return true;
    }
    case ftLargeint:
        std::memcpy(&value, buffer, sizeof value);
        return true;
    default:
        return false;
    }
}

[[noreturn]] void RangeError(const TField &field, const AnsiString &value, const AnsiString &low,
                             const AnsiString &high) {
    DatabaseErrorFmt(DbTexts::SFieldRangeError, {value, field.DisplayName(), low, high});
}

// Days of 1 January of year 1 and 31 December 9999 in the native numbering (day 1 is 1 January 1).
constexpr Integer FirstDayNumber = 1, LastDayNumber = 3652059;

AnsiString DayText(Integer dayNumber) {
    return DateToStr(static_cast<double>(dayNumber) - DateDelta);
}

// Dates and times in their native forms: a DATE its day number, a TIME its milliseconds since
// midnight, a DATETIME its milliseconds since the start of day 0. The field's own checks keep what a
// user writes in range; a value read from a record that an earlier version wrote may lie outside.
void CheckDateFits(const TField &field, const void *buffer) {
    switch (field.DataType()) {
    case ftDate: {
        Integer day;
        std::memcpy(&day, buffer, sizeof day);
        if (day < FirstDayNumber || day > LastDayNumber)
            RangeError(field, IntToStr(day), DayText(FirstDayNumber), DayText(LastDayNumber));
        return;
    }
    case ftTime: {
        Integer ms;
        std::memcpy(&ms, buffer, sizeof ms);
        CheckTimeOfDayFits(field, ms);
        return;
    }
    case ftDateTime: {
        double ms;
        std::memcpy(&ms, buffer, sizeof ms);
        constexpr double first = double(FirstDayNumber) * MSecsPerDay,
                         end = (LastDayNumber + 1.0) * MSecsPerDay;
        if (!(ms >= first && ms < end))
            RangeError(field, FloatToStr(ms / MSecsPerDay - DateDelta), DayText(FirstDayNumber),
                       DayText(LastDayNumber));
        return;
    }
    default:
        return;
    }
}

// A CURRENCY amount is kept as a double but stands for a 64-bit count of ten-thousandths: an amount
// whose count that cannot hold is refused, also one whose nearest double lies just past the end.
bool CurrencyFits(double amount) {
    const long double count = static_cast<long double>(amount) * 10000;
    return count >= -9223372036854775808.0L && count <= 9223372036854775807.0L;
}

AnsiString CurrencyBound(const char *whole, const char *fraction) {
    return AnsiString(whole) + FormatSettings.DecimalSeparator + fraction;
}

} // namespace

void CheckValueFitsStoredField(const TField &field, const TMRVFieldDef &def, const void *buffer) {
    const TFieldType type = field.DataType();
    if (type == ftVarBytes) {
        // The record keeps the 16-bit length and Size - 1 bytes (the file's layout), one byte less
        // than the dataset layer's field: a longer value is refused rather than cut.
        Word length;
        std::memcpy(&length, buffer, sizeof length);
        const Integer room = def.MemorySize - static_cast<Integer>(sizeof length);
        if (length > room)
            throw EMRVException(MRVErrorValueTooLong, "Value of field '%s' is too long: %d bytes, at most %d",
                                field.DisplayName(), Integer{length}, room);
        return;
    }
    TIntegerRange range;
    Int64 integer;
    if (StoredIntegerRange(def.BaseFieldType, range) && NativeInteger(type, buffer, integer)) {
        if (integer < range.Low || integer > range.High)
            RangeError(field, IntToStr(integer), IntToStr(range.Low), IntToStr(range.High));
        return;
    }
    if (type == ftDate || type == ftTime || type == ftDateTime) {
        CheckDateFits(field, buffer);
        return;
    }
    if (type != ftFloat && type != ftCurrency && type != ftBCD)
        return;
    double value;
    std::memcpy(&value, buffer, sizeof value);
    if (def.BaseFieldType == bftCurrency && !CurrencyFits(value)) // NaN too
        RangeError(field, FloatToStr(value), CurrencyBound("-922337203685477", "5808"),
                   CurrencyBound("922337203685477", "5807"));
    const bool single = def.BaseFieldType == bftSingle;
    const double limit = single ? FLT_MAX : DBL_MAX;
    if (!(single ? std::fabs(value) < SingleRoundingLimit : std::fabs(value) <= limit)) // NaN too
        RangeError(field, FloatToStr(value), FloatToStr(-limit), FloatToStr(limit));
}

void SetStoredRange(TField &field, const TMRVFieldDef &def) {
    TIntegerRange range;
    if (!StoredIntegerRange(def.BaseFieldType, range))
        return;
    if (auto *integer = dynamic_cast<TIntegerField *>(&field)) {
        if (integer->MinValue == 0 && integer->MaxValue == 0) {
            integer->MinValue = static_cast<Integer>(std::max<Int64>(range.Low, MinInt));
            integer->MaxValue = static_cast<Integer>(std::min<Int64>(range.High, MaxInt));
        }
    } else if (auto *large = dynamic_cast<TLargeintField *>(&field)) {
        if (large->MinValue == 0 && large->MaxValue == 0) {
            large->MinValue = range.Low;
            large->MaxValue = range.High;
        }
    }
}

void CheckTimeOfDayFits(const TField &field, Integer ms) {
    if (ms < 0 || ms >= MSecsPerDay)
        RangeError(field, IntToStr(ms), TimeToStr(0), TimeToStr((MSecsPerDay - 1.0) / MSecsPerDay));
}
