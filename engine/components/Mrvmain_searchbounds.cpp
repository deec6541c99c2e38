// The edges of each key field kind for key searches.
#include "Mrvmain_searchbounds.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "Datetime.h"
#include "Mrvmain_fieldaccess.h"

namespace {

// The range of values an integer field holds: its stored range, else its class's own.
bool IntegerFieldRange(const TField &field, long double &low, long double &high) {
    if (auto *integer = dynamic_cast<const TIntegerField *>(&field)) {
        if (integer->MinValue != 0 || integer->MaxValue != 0) {
            low = integer->MinValue;
            high = integer->MaxValue;
        } else if (dynamic_cast<const TSmallintField *>(&field) != nullptr) {
            low = -32768;
            high = 32767;
        } else if (dynamic_cast<const TWordField *>(&field) != nullptr) {
            low = 0;
            high = 65535;
        } else {
            low = MinInt;
            high = MaxInt;
        }
        return true;
    }
    if (auto *large = dynamic_cast<const TLargeintField *>(&field)) {
        const bool ranged = large->MinValue != 0 || large->MaxValue != 0;
        low = static_cast<long double>(ranged ? large->MinValue : INT64_MIN);
        high = static_cast<long double>(ranged ? large->MaxValue : INT64_MAX);
        return true;
    }
    return false;
}

// The number a variant holds, exactly for every 64-bit integer (a long double has 64 bits of
// mantissa): a double of the integer would lie past the largest LARGEINT.
long double NumberOf(const Variant &value) {
    if (value.VType() == varUInt64)
        return std::strtold(value.AsString().c_str(), nullptr);
    if (VarIsOrdinal(value))
        return static_cast<long double>(value.AsInt64());
    return value.AsDouble();
}

// The largest CURRENCY amount whose double lies within its 64-bit count of ten-thousandths.
constexpr double LargestCurrencyDouble = 922337203685477.5;

TSearchBoundPlace Place(long double number, long double low, long double high) {
    if (number < low)
        return TSearchBoundPlace::Below;
    if (number > high)
        return TSearchBoundPlace::Above;
    return TSearchBoundPlace::Within;
}

TSearchBoundPlace PlaceText(TField &field, const Variant &value) {
    const std::size_t length = field.DataType() == ftWideString
                                   ? LengthWithoutTrailingBlanks(value.AsWideString())
                                   : LengthWithoutTrailingBlanks(value.AsString());
    if (length <= static_cast<std::size_t>(field.Size()))
        return TSearchBoundPlace::Within;
    field.SetValue(value); // cut to the field: the greatest value it holds that sorts before this one
    return TSearchBoundPlace::Above;
}

TSearchBoundPlace PlaceDate(TField &field, TDateTime value) {
    if (std::isnan(value))
        return TSearchBoundPlace::Within;
    TSearchBoundPlace place;
    TDateTime last;
    if (field.DataType() == ftTime) {
        place = Place(value, 0, std::nextafter(1.0, 0.0));
        last = EncodeTime(23, 59, 59, 999);
        if (place == TSearchBoundPlace::Below)
            field.SetAsDateTime(0);
    } else {
        // A negative date-time holds its day in its whole part and its time in the fraction: the day
        // counts.
        const long double day = std::trunc(static_cast<long double>(value));
        place = Place(day, 1 - DateDelta, EncodeDate(9999, 12, 31));
        last = EncodeDate(9999, 12, 31) + (field.DataType() == ftDate ? 0 : EncodeTime(23, 59, 59, 999));
        if (place == TSearchBoundPlace::Below)
            field.SetAsDateTime(EncodeDate(1, 1, 1));
    }
    if (place == TSearchBoundPlace::Above)
        field.SetAsDateTime(last);
    return place;
}

} // namespace

TSearchBoundPlace PlaceSearchBound(TField &field, TMRVBaseFieldType storedType, const Variant &value) {
    if (value.IsNull() || value.IsEmpty() || value.IsArray())
        return TSearchBoundPlace::Within;
    const TFieldType type = field.DataType();
    if (type == ftString || type == ftFixedChar || type == ftWideString)
        return VarIsStr(value) ? PlaceText(field, value) : TSearchBoundPlace::Within;
    if (!VarIsNumeric(value) || value.VType() == varBoolean)
        return TSearchBoundPlace::Within;
    if (type == ftDate || type == ftTime || type == ftDateTime)
        return PlaceDate(field, value.AsDateTime());
    long double low, high;
    if (IntegerFieldRange(field, low, high)) {
        const TSearchBoundPlace place = Place(NumberOf(value), low, high);
        if (place != TSearchBoundPlace::Within)
            field.SetAsLargeInt(static_cast<Int64>(place == TSearchBoundPlace::Above ? high : low));
        return place;
    }
    if (type != ftFloat && type != ftCurrency && type != ftBCD)
        return TSearchBoundPlace::Within;
    const double number = value.AsDouble();
    const double limit = storedType == bftSingle     ? FLT_MAX
                         : storedType == bftCurrency ? LargestCurrencyDouble
                                                     : DBL_MAX;
    if (std::isnan(number))
        return TSearchBoundPlace::Within;
    const TSearchBoundPlace place = Place(number, -limit, limit);
    if (place != TSearchBoundPlace::Within)
        field.SetAsFloat(place == TSearchBoundPlace::Above ? limit : -limit);
    return place;
}
