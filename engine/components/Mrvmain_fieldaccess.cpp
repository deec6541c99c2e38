// The dataset layer's fields behind the engine's field-access interface.
#include "Mrvmain_fieldaccess.h"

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
    return FField->AsVariant() == FieldOf(other)->AsVariant();
}

void TDataSetFieldAccess::SetValueFrom(const IMRVFieldAccess &source) {
    FField->SetAsVariant(FieldOf(source)->AsVariant());
}

void TDataSetFieldAccess::AssignFrom(const IMRVFieldAccess &source) {
    FField->Assign(FieldOf(source));
}

void AssignDataSetField(TField *source, TField *destination) {
    TDataSetFieldAccess from(source);
    TDataSetFieldAccess to(destination);
    AssignField(from, to);
}
