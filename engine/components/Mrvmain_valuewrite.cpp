// The write rule: how a value of one kind becomes a value of a field of another kind. SQL's INSERT,
// UPDATE and INSERT … SELECT, batch moves, table copies and imports write every value through it.
#include "Mrvmain_valuewrite.h"

#include <algorithm>

#include "Fields.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_fieldaccess.h"
#include "Mrvmain_valueranges.h"
#include "Mrvtypes.h"
#include "Mrvtypesroutines.h"
#include "Mrvvaluebytes.h"
#include "Mrvvariant.h"

namespace {

bool IsDateTimeField(const TField &field) {
    return field.DataType() == ftDate || field.DataType() == ftTime || field.DataType() == ftDateTime;
}

// 0 for a BLOB or picture, 1 for an 8-bit memo, 2 for a wide memo.
int TextWidthOfBlobField(const TField &field) {
    if (const auto *blob = dynamic_cast<const TBlobField *>(&field); blob && blob->HoldsWideText())
        return 2;
    return field.DataType() == ftMemo || field.DataType() == ftFmtMemo ? 1 : 0;
}

// A text or byte string longer than its column is refused with the column's name, as the field
// itself would cut it silently; blanks at the end of a text may go.
void CheckVariantLengthFits(const TMRVVariant &value, TField &field) {
    switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        CheckLengthFits(&field, LengthWithoutTrailingBlanks(value.GetDataAsString()));
        break;
    case ftWideString:
        CheckLengthFits(&field, LengthWithoutTrailingBlanks(value.GetDataAsWideString()));
        break;
    case ftBytes:
        if (value.GetDataType() == bftBlob)
            CheckLengthFits(&field, static_cast<std::size_t>(value.GetDataSize()));
        else if (IsBytesFieldType(value.GetDataType()))
            CheckLengthFits(&field, BytesOfByteString(value).size());
        else if (value.IsStringDataType())
            CheckLengthFits(&field, value.GetDataAsString().size());
        break;
    default:
        break;
    }
}

// The value of a field of a dataset that is not the engine's: its text, bytes or variant.
void ValueOfForeignField(TField &field, TMRVVariant &value) {
    if (field.IsNull()) {
        value.SetNull();
        return;
    }
    if (auto *blob = dynamic_cast<TBlobField *>(&field)) {
        const std::vector<Byte> bytes = blob->GetBytes();
        const int width = TextWidthOfBlobField(field);
        value.SetData(bytes.data(), static_cast<Integer>(bytes.size()),
                      width == 2   ? bftWideClob
                      : width == 1 ? bftClob
                                   : bftBlob,
                      true);
    } else if (field.DataType() == ftWideString) {
        value.SetDataAsWideString(field.AsWideString());
    } else {
        value.SetDataAsVariant(field.AsVariant());
    }
}

} // namespace

// A BLOB or memo goes into a BLOB or memo as its bytes, as every record copy moves them, except that a
// memo goes into a memo of the other width by its characters.
bool CopiesBlobBytes(const TField &source, const TField &target) {
    if (!source.IsBlob() || !target.IsBlob())
        return false;
    const int from = TextWidthOfBlobField(source), to = TextWidthOfBlobField(target);
    return from == 0 || to == 0 || from == to;
}

Int64 WholeNumberOfValue(const TMRVVariant &value) {
    // A whole number of its own width is read where it lies; any other value goes through the
    // general conversion, which makes a buffer of its own for it.
    switch (value.GetDataType()) {
    case bftSignedInt8:
        return value.GetDataAsSignedInt8();
    case bftSignedInt16:
        return value.GetDataAsSignedInt16();
    case bftSignedInt32:
        return value.GetDataAsSignedInt32();
    case bftUnsignedInt8:
        return value.GetDataAsUnsignedInt8();
    case bftUnsignedInt16:
        return value.GetDataAsUnsignedInt16();
    case bftUnsignedInt32:
        return value.GetDataAsUnsignedInt32();
    default:
        return value.GetDataAsSignedInt64();
    }
}

void SetMRVVariantIntoField(const TMRVVariant *value, TField &field) {
    if (!value)
        throw EMRVException(30359, "Value is Null");
    if (value->GetIsNull()) {
        field.Clear();
        return;
    }
    // A memo value goes into any other field as its text.
    const TMRVBaseFieldType kind = value->GetDataType();
    if ((kind == bftClob || kind == bftWideClob) && !field.IsBlob()) {
        TMRVVariant text;
        text.Assign(*value, true);
        text.Cast(kind == bftClob ? bftVarchar : bftWideVarchar);
        SetMRVVariantIntoField(&text, field);
        return;
    }
    // A TOLVANOR's platform variant is a 32-bit signed number (4294967295 would be -1): it is written
    // as the 64-bit number it is, which every field takes or refuses as that number.
    if (kind == bftUnsignedInt32) {
        TMRVVariant number;
        number.Assign(*value, true);
        number.Cast(bftSignedInt64);
        SetMRVVariantIntoField(&number, field);
        return;
    }
    // A logical value goes into a number as CAST converts it: 1 or 0 (the platform variant of true
    // would be -1), and no conversion into a CURRENCY.
    if (kind == bftLogical && dynamic_cast<TNumericField *>(&field) != nullptr) {
        TMRVVariant number;
        if (field.DataType() == ftCurrency || field.DataType() == ftBCD) {
            number.Assign(*value, true);
            number.Cast(bftCurrency); // refused
        }
        number.SetDataAsSignedInt64(value->GetDataAsBoolean() != 0 ? 1 : 0);
        SetMRVVariantIntoField(&number, field);
        return;
    }
    auto rawBytes = [&](Integer size) {
        return AnsiString(static_cast<const char *>(value->GetData()),
                          static_cast<std::size_t>(std::max<Integer>(size, 0)));
    };
    CheckVariantLengthFits(*value, field);
    switch (field.DataType()) {
    case ftInteger:
        // A number is read in 64 bits, so that the field refuses a value it cannot hold instead of
        // its low bits; a text is converted to the field's own type.
        if (value->IsStringDataType())
            field.SetAsInteger(value->GetDataAsSignedInt32());
        else
            field.SetAsLargeInt(WholeNumberOfValue(*value));
        break;
    case ftSmallint:
    case ftWord:
    case ftAutoInc:
        // A 64-bit value has no platform variant: the field takes it as a number and checks it.
        if (value->GetDataType() == bftSignedInt64)
            field.SetAsLargeInt(WholeNumberOfValue(*value));
        else
            field.SetAsVariant(value->GetDataAsVariant());
        break;
    case ftLargeint:
        field.SetAsLargeInt(WholeNumberOfValue(*value));
        break;
    case ftDate:
        // A time of day has no day: its milliseconds taken as a day number would be some date. A
        // date-time on 30 December 1899 with a time is one too (a TIME beside a DATE is shown so).
        if (value->GetDataType() == bftTime ||
            (value->GetDataType() == bftDateTime && value->GetDataAsMRVDateTime().Date == DateToMRVDate(0) &&
             value->GetDataAsMRVDateTime().Time != 0))
            throw EMRVException(30052, "Cannot cast from '%s' to '%s'", BftToStr(bftTime), BftToStr(bftDate));
        field.SetAsDateTime(value->GetDataAsTDate());
        break;
    case ftTime: {
        // A time of day outside one day (CAST(90000000 AS TIME), midnight - 1, a date-time parameter
        // rounded up to midnight) is refused, not wrapped.
        const Integer ms = value->GetDataAsMRVTime();
        CheckTimeOfDayFits(field, ms);
        field.SetAsDateTime(MRVTimeToTime(ms));
        break;
    }
    case ftDateTime:
        field.SetAsDateTime(value->GetDataAsTDateTime());
        break;
    case ftBlob:
    case ftGraphic:
    case ftMemo:
    case ftFmtMemo: {
        // A text goes into a memo by its characters, in the memo's width; a BLOB value (MIMETOBIN) and
        // a byte string are exactly their bytes.
        const auto *blob = dynamic_cast<const TBlobField *>(&field);
        const bool wide = blob != nullptr && blob->HoldsWideText();
        const AnsiString bytes = BlobBytesOfValue(
            *value, wide || field.DataType() == ftMemo || field.DataType() == ftFmtMemo, wide);
        if (auto *target = dynamic_cast<TBlobField *>(&field))
            target->SetBytes(reinterpret_cast<const Byte *>(bytes.data()), bytes.size());
        else
            field.SetAsString(bytes);
        break;
    }
    case ftString:
    case ftFixedChar:
    case ftGuid:
        // The engine's text of the value: a platform variant would show a TOLVANOR beyond 2^31 as a
        // negative number and a time with the date 30 December 1899.
        field.SetAsString(value->GetDataAsString());
        break;
    case ftWideString:
        field.SetAsWideString(value->GetDataAsWideString());
        break;
    case ftBytes:
    case ftVarBytes:
        if (value->GetDataType() == bftBlob)
            field.SetAsString(rawBytes(value->GetDataSize()));
        else if (IsBytesFieldType(value->GetDataType()))
            field.SetAsString(BytesOfByteString(*value));
        else
            field.SetAsVariant(value->GetDataAsVariant());
        break;
    default:
        field.SetAsVariant(value->GetDataAsVariant());
        break;
    }
}

void WriteFieldValue(TDataSet *source, TField *sourceField, TField *destination) {
    if (CopiesBlobBytes(*sourceField, *destination)) {
        AssignDataSetField(sourceField, destination);
        return;
    }
    TMRVVariant value;
    auto *engine = dynamic_cast<TMRVDataSet *>(source);
    if (engine != nullptr && sourceField->FieldKind() == fkData && sourceField->FieldNo() > 0) {
        // A date that an earlier version stored out of its kind's range is refused.
        if (IsDateTimeField(*sourceField))
            engine->CheckStoredValueWritable(sourceField);
        engine->GetFieldValue(value, sourceField->FieldNo() - 1, false);
    } else {
        ValueOfForeignField(*sourceField, value);
    }
    SetMRVVariantIntoField(&value, *destination);
}
