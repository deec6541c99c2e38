// The stored range of each number kind, checked before a value goes into a record.
#include "Mrvmain_valueranges.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Dbcommon.h"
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
    if (type != ftFloat && type != ftCurrency && type != ftBCD)
        return;
    double value;
    std::memcpy(&value, buffer, sizeof value);
    const double limit = def.BaseFieldType == bftSingle ? FLT_MAX : DBL_MAX;
    if (!(std::fabs(value) <= limit)) // NaN too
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
