// TField: identity, properties, the value access that every typed field builds on, and TFields, the
// owning list of a dataset's fields. The typed classes are in Fields_types.cpp.
#include "Fields.h"

#include <algorithm>

#include "Collation.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Numtext.h"

// Provides the behaviour common to the typed fields and the list that owns a dataset's fields.
// Values are read and written through GetData and SetData, which pass the request to the dataset.
// The conversions here either raise an access error or go through another conversion, so a typed
// class overrides those it supports. TFields sets a field's dataset pointer in Add and clears it
// in Remove and Clear; the setters use that pointer to check the dataset and to send it change
// events.
TField::TField(TComponent *owner) : TComponent(owner) {}

TField::TField(TComponent *owner, TFieldType dataType, Integer size)
    : TComponent(owner), FDataType(dataType), FSize(size) {}

TField::~TField() = default;

void TField::SetFieldName(const AnsiString &name) {
    if (FDataSet != nullptr && !AnsiSameText(name, FFieldName)) {
        TField *other = FDataSet->FindField(name);
        if (other != nullptr && other != this)
            DatabaseErrorFmt(DbTexts::SDuplicateFieldName, {name}, FDataSet);
    }
    FFieldName = name;
    // The list finds fields by name through an index, which would still answer to the old name
    // without this. It runs after the assignment because it reads FieldName back.
    if (FDataSet != nullptr)
        FDataSet->Fields().Reindex();
    PropertyChanged(true);
}

AnsiString TField::DisplayName() const {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
}

void TField::SetSize(Integer size) {
    if (FDataSet != nullptr)
        FDataSet->CheckInactive();
    // Both checks come before the assignment, so a refused size leaves the old one in place.
    CheckTypeSize(size);
    FSize = size;
}

void TField::CheckTypeSize(Integer size) const {
    // The base rule is that a type has no size, so only 0 passes; a sized type needs its own
    // check.
    if (size != 0)
        DatabaseError("Invalid field size", FDataSet);
}

Integer TField::Index() const {
    return FDataSet != nullptr ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetFieldKind(TFieldKind kind) {
    if (FDataSet != nullptr)
        FDataSet->CheckInactive();
    FFieldKind = kind;
}

void TField::SetVisible(bool value) {
    if (FVisible == value)
        return;
    FVisible = value;
    PropertyChanged(true);
}

Integer TField::DisplayWidth() const {
    // Zero or a negative width means that the type's default applies.
    return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth();
}

void TField::SetDisplayWidth(Integer value) {
    FDisplayWidth = value;
    PropertyChanged(true);
}

void TField::SetAlignment(TAlignment value) {
    FAlignment = value;
    PropertyChanged(false);
}

void TField::PropertyChanged(bool layoutAffected) {
    // Without an active dataset the property is stored and no event is sent. A layout change and a
    // plain data change are told apart by the flag: visibility passes true, alignment false.
    if (FDataSet != nullptr && FDataSet->Active())
        FDataSet->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

bool TField::IsNull() const {
    // A null buffer asks only whether there is a value; GetData answers false when the field is
    // null.
    return !GetData(nullptr);
}

bool TField::CanModify() const {
    if (FReadOnly || FDataSet == nullptr)
        return false;
    // Calculated, lookup and other non-data fields can be written only while the dataset is in
    // dsCalcFields, and even then the dataset itself must allow changes.
    if (FFieldKind != fkData && FDataSet->State() != dsCalcFields)
        return false;
    return FDataSet->CanModify();
}

bool TField::IsIndexField() const {
    return FDataSet != nullptr && FDataSet->GetIsIndexField(const_cast<TField *>(this));
}

bool TField::GetData(void *buffer, bool nativeFormat) const {
    // IsNull comes through here too, so it also raises for a field that belongs to no dataset.
    if (FDataSet == nullptr)
        DatabaseErrorFmt(DbTexts::SNoDataSet, {DisplayName()});
    return FDataSet->GetFieldData(const_cast<TField *>(this), buffer, nativeFormat);
}

void TField::SetData(const void *buffer, bool nativeFormat) {
    if (FDataSet == nullptr)
        DatabaseErrorFmt(DbTexts::SNoDataSet, {DisplayName()});
    FDataSet->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void * /*buffer*/) {
    if (OnValidate)
        OnValidate(this);
}

void TField::Change() {
    if (OnChange)
        OnChange(this);
}

void TField::SetAsVariant(const Variant &value) {
    // Null and empty variants both clear the field, so SetVarValue is not given either of them
    // from here.
    if (VarIsNull(value) || VarIsEmpty(value))
        Clear();
    else
        SetVarValue(value);
}

Variant TField::OldValue() const {
    if (FDataSet == nullptr)
        return Variant::Null();
    // The value is read by the ordinary getter while the dataset is in dsOldValue. The saved state
    // must come back on both ways out, or later reads would still run in that state.
    TDataSetState saved = FDataSet->SetTempState(dsOldValue);
    Variant result;
    try {
        result = GetAsVariant();
    } catch (...) {
        FDataSet->RestoreState(saved);
        throw;
    }
    FDataSet->RestoreState(saved);
    return result;
}

AnsiString TField::Text() const {
    AnsiString text;
    // A handler replaces the default text altogether. The last argument tells it which text is
    // wanted: false here, true in DisplayText.
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), text, false);
    else
        GetText(text, false);
    return text;
}

void TField::SetText(const AnsiString &value) {
    if (OnSetText)
        OnSetText(this, value);
    else
        SetAsStringValue(value);
}

AnsiString TField::DisplayText() const {
    AnsiString text;
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), text, true);
    else
        GetText(text, true);
    return text;
}

void TField::GetText(AnsiString &text, bool /*displayText*/) const {
    // The flag is ignored, so both texts are the same unless a typed class overrides this.
    text = GetAsString();
}

void TField::Assign(const TPersistent *source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    if (const auto *field = dynamic_cast<const TField *>(source)) {
        // The copy goes through a Variant, so the two fields may differ in type, and a Null from
        // the source clears this one.
        SetAsVariant(field->GetAsVariant());
        return;
    }
    TComponent::Assign(source);
}

void TField::AccessError(const char *typeName) const {
    DatabaseErrorFmt(DbTexts::SFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(const AnsiString &value, const AnsiString &min, const AnsiString &max) const {
    DatabaseErrorFmt(DbTexts::SFieldRangeError, {value, DisplayName(), min, max});
}

// The defaults: a field that does not support a conversion says so.
AnsiString TField::GetAsString() const {
    // AccessError throws, which is why this getter and those like it have no return statement.
    AccessError("String");
}
void TField::SetAsStringValue(const AnsiString &) {
    AccessError("String");
}
Integer TField::GetAsInteger() const {
    AccessError("Integer");
}
void TField::SetAsIntegerValue(Integer) {
    AccessError("Integer");
}
Int64 TField::GetAsLargeInt() const {
    return GetAsInteger();
}
void TField::SetAsLargeIntValue(Int64 value) {
    // Checked before the narrowing cast, so MaxInt + 1 raises instead of being stored as a
    // different number.
    if (value < MinInt || value > MaxInt)
        AccessError("LargeInt");
    SetAsIntegerValue(static_cast<Integer>(value));
}
double TField::GetAsFloat() const {
    AccessError("Float");
}
void TField::SetAsFloatValue(double) {
    AccessError("Float");
}
Currency TField::GetAsCurrency() const {
    // A null field gives a default Currency without calling GetAsFloat.
    if (IsNull())
        return Currency{};
    return FloatToCurr(GetAsFloat());
}
void TField::SetAsCurrencyValue(Currency value) {
    SetAsFloatValue(value.ToDouble());
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
    AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const {
    AccessError("DateTime");
}
void TField::SetAsDateTimeValue(TDateTime) {
    AccessError("DateTime");
}
WideString TField::GetAsWideString() const {
    return AnsiToWide(GetAsString());
}
void TField::SetAsWideStringValue(const WideString &value) {
    SetAsStringValue(WideToAnsi(value));
}
Variant TField::GetAsVariant() const {
    AccessError("Variant");
}
void TField::SetVarValue(const Variant &) {
    AccessError("Variant");
}

// --- TFields ------------------------------------------------------------------------------------

TFields::~TFields() {
    Clear();
}

TField *TFields::Fields(Integer index) const {
    // Raises EDatabaseError, unlike TFieldDefs::Items, which raises EListError for a bad index.
    if (index < 0 || index >= Count())
        DatabaseError(DbTexts::SFieldIndexError, FDataSet);
    return FList[static_cast<std::size_t>(index)].get();
}

TField *TFields::FindField(const AnsiString &name) const {
    const Integer index = FPositions.IndexOf(name);
    return index < 0 ? nullptr : FList[static_cast<std::size_t>(index)].get();
}

void TFields::Reindex() {
    // Needed whenever a held field is renamed or positions shift.
    FPositions.Rebuild(FList, [](const TField &field) -> const AnsiString & { return field.FieldName(); });
}

TField *TFields::FieldByName(const AnsiString &name) const {
    TField *field = FindField(name);
    if (field == nullptr)
        DatabaseErrorFmt(DbTexts::SFieldNotFound, {name}, FDataSet);
    return field;
}

TField *TFields::FieldByNumber(Integer fieldNo) const {
    for (const auto &field : FList)
        if (field->FieldNo() == fieldNo)
            return field.get();
    return nullptr;
}

Integer TFields::IndexOf(const TField *field) const {
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == field)
            return static_cast<Integer>(i);
    return -1;
}

TField *TFields::Add(std::unique_ptr<TField> field) {
    if (!field)
        return nullptr;
    // The checks come before the list is touched. The field was passed by value, so it is
    // destroyed if one of them throws.
    if (field->FieldName().empty())
        DatabaseError(DbTexts::SFieldNameMissing, FDataSet);
    if (FindField(field->FieldName()) != nullptr)
        DatabaseErrorFmt(DbTexts::SDuplicateFieldName, {field->FieldName()}, FDataSet);
    field->FDataSet = FDataSet;
    FList.push_back(std::move(field));
    // The parameter is empty after the move, so the name is read from the stored field.
    FPositions.Add(FList.back()->FieldName(), Count() - 1);
    return FList.back().get();
}

std::unique_ptr<TField> TFields::Remove(TField *field) {
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if (it->get() == field) {
            // Ownership is taken out before the erase, which would otherwise destroy the field.
            // The caller receives it without a dataset; a field not in the list gives null.
            std::unique_ptr<TField> owned = std::move(*it);
            FList.erase(it);
            owned->FDataSet = nullptr;
            Reindex();
            return owned;
        }
    }
    return nullptr;
}

void TFields::Clear() {
    // Fields go in reverse order of creation; each forgets its dataset first.
    while (!FList.empty()) {
        FList.back()->FDataSet = nullptr;
        FList.pop_back();
    }
    // Old entries would give positions beyond the end of the emptied list.
    FPositions.Clear();
}
