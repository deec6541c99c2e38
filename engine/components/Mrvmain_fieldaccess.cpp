// The dataset layer's fields behind the engine's field-access interface.
#include "Mrvmain_fieldaccess.h"

#include <cstring>

#include "Mrvmain_dataset.h"

namespace {

TField *FieldOf(const IMRVFieldAccess &access) {
    // Both sides of a copy are always dataset fields here.
    return static_cast<const TDataSetFieldAccess &>(access).Field();
}

} // namespace

AnsiString TDataSetFieldAccess::ReadBlob() const {
    auto *blob = dynamic_cast<TBlobField *>(FField);
    if (blob == nullptr)
        return FField->AsString();
    std::vector<Byte> bytes = blob->GetBytes();
    return AnsiString(bytes.begin(), bytes.end());
}

void TDataSetFieldAccess::WriteBlob(const AnsiString &bytes) {
    auto *blob = dynamic_cast<TBlobField *>(FField);
    if (blob == nullptr) {
        FField->SetAsString(bytes);
        return;
    }
    blob->SetBytes(reinterpret_cast<const Byte *>(bytes.data()), bytes.size());
}

bool TDataSetFieldAccess::SameValue(const IMRVFieldAccess &other) const {
    TField *otherField = FieldOf(other);
    if (FField->IsNull() || otherField->IsNull())
        return FField->IsNull() && otherField->IsNull();
    // Byte strings read as variant arrays, which the variant comparison refuses.
    if (dynamic_cast<TBytesField *>(FField) != nullptr && dynamic_cast<TBytesField *>(otherField) != nullptr)
        return FField->AsString() == otherField->AsString();
    return FField->AsVariant() == otherField->AsVariant();
}

void TDataSetFieldAccess::SetValueFrom(const IMRVFieldAccess &source) {
    FField->SetAsVariant(FieldOf(source)->AsVariant());
}

void TDataSetFieldAccess::AssignFrom(const IMRVFieldAccess &source) {
    TField *from = FieldOf(source);
    // A logical value is the number 1 or 0 (the variant of true would give -1).
    if (dynamic_cast<TBooleanField *>(from) != nullptr && dynamic_cast<TNumericField *>(FField) != nullptr &&
        !from->IsNull()) {
        FField->SetAsInteger(from->AsBoolean() ? 1 : 0);
        return;
    }
    // A date or time goes into a text as the text it shows: its variant is a plain date-time,
    // whose text would give a time the date 30 December 1899.
    if (dynamic_cast<TDateTimeField *>(from) != nullptr && dynamic_cast<TStringField *>(FField) != nullptr &&
        !from->IsNull()) {
        FField->SetAsString(from->AsString());
        return;
    }
    FField->Assign(from);
}

void CheckLengthFits(TField *destination, std::size_t length) {
    const bool bytes = dynamic_cast<TBytesField *>(destination) != nullptr;
    if (length > static_cast<std::size_t>(destination->Size()))
        DatabaseErrorFmt(bytes ? "The value does not fit into field '%s' of %d bytes"
                               : "The value does not fit into field '%s' of %d characters",
                         {destination->FieldName(), destination->Size()});
}

void CheckTextFits(TField *source, TField *destination) {
    if (source->IsNull())
        return;
    if (dynamic_cast<TBytesField *>(destination) != nullptr) {
        if (auto *blob = dynamic_cast<TBlobField *>(source))
            CheckLengthFits(destination, blob->GetBytes().size());
        else if (source->DataType() != ftWideString) // a wide text goes in as its 8-bit text
            CheckLengthFits(destination, source->AsString().size());
        else
            CheckLengthFits(destination, source->AsWideString().size());
        return;
    }
    if (dynamic_cast<TStringField *>(destination) == nullptr)
        return;
    if (dynamic_cast<TStringField *>(source) != nullptr && source->Size() <= destination->Size())
        return; // no longer than the destination holds
    // A BLOB goes into a wide text as its bytes read as UTF-16: two bytes a character.
    if (auto *blob = dynamic_cast<TBlobField *>(source);
        blob != nullptr && !blob->HoldsWideText() && destination->DataType() == ftWideString) {
        const std::vector<Byte> bytes = blob->GetBytes();
        WideString text(bytes.size() / 2, u'\0');
        if (!text.empty())
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
        CheckLengthFits(destination, LengthWithoutTrailingBlanks(text));
        return;
    }
    CheckLengthFits(destination, destination->DataType() == ftWideString
                                     ? LengthWithoutTrailingBlanks(source->AsWideString())
                                     : LengthWithoutTrailingBlanks(source->AsString()));
}

void AssignDataSetField(TField *source, TField *destination) {
    // A date or time that an earlier version stored outside what its kind holds (a day before year 1,
    // a time of 24 hours) would arrive as another value in any other kind, through the dataset
    // layer's date-time: it is refused as a write of it would be.
    const TFieldType type = source->DataType();
    if ((type == ftDate || type == ftTime || type == ftDateTime) && !source->IsNull())
        if (auto *dataSet = dynamic_cast<TMRVDataSet *>(source->DataSet()))
            dataSet->CheckStoredValueWritable(source);
    TDataSetFieldAccess from(source);
    TDataSetFieldAccess to(destination);
    AssignField(from, to);
}
