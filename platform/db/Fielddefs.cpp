// TFieldDef and TFieldDefs: the definitions list with its duplicate-name check and out-of-date flag,
// and the making of field objects from definitions.
#include "Fielddefs.h"

#include "Collation.h"
#include "Dataset.h"
#include "Dbownedlists.h"
#include "Fields.h"

// Keeps an owning list of field definitions with an index by name, and makes field objects from
// them. Adding, deleting and renaming each bring the index into line with the list, because the
// look-ups by name read nothing else. Update has the dataset fill the list unless it is flagged as
// up to date, and CreateField turns one definition into a field that it hands to a dataset.
TFieldDef::TFieldDef(TFieldDefs *owner, const AnsiString &name, TFieldType dataType, Integer size,
                     bool required, Integer fieldNo)
    : FOwner(owner), FName(name), FDataType(dataType), FSize(size), FRequired(required), FFieldNo(fieldNo) {}

void TFieldDef::SetName(const AnsiString &name) {
    // A change of case only, such as "id" to "ID", cannot clash with another definition and skips
    // the check.
    if (FOwner != nullptr && !AnsiSameText(name, FName)) {
        TFieldDef *other = FOwner->FindDef(name);
        if (other != nullptr && other != this)
            DatabaseErrorFmt(DbTexts::SDuplicateFieldName, {name}, FOwner->DataSet());
    }
    FName = name;
    // Must follow the assignment, since the rebuild reads the names back from the definitions.
    if (FOwner != nullptr)
        FOwner->Renamed();
    Changed();
}

void TFieldDef::SetDataType(TFieldType type) {
    FDataType = type;
    Changed();
}

void TFieldDef::SetSize(Integer size) {
    FSize = size;
    Changed();
}

void TFieldDef::SetRequired(bool value) {
    FRequired = value;
    Changed();
}

void TFieldDef::Changed() {
    if (FOwner != nullptr)
        FOwner->Changed();
}

Integer TFieldDef::Index() const {
    return DbOwnedList::PositionIn(FOwner, this);
}

TField *TFieldDef::CreateField(TDataSet *dataSet) const {
    std::unique_ptr<TField> field = CreateFieldOfType(FDataType);
    if (!field)
        DatabaseErrorFmt(DbTexts::SUnknownFieldType, {FName}, dataSet);
    // Only the sized kinds take the definition's size; the others keep their own.
    switch (FDataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
        // TField's own size check refuses anything but 0, so a size is passed on just for the
        // kinds listed here.
        field->SetSize(FSize);
        break;
    default:
        break;
    }
    // The name has to be set before the hand-over, because TFields::Add refuses a field without
    // one.
    field->SetFieldName(FName);
    field->SetRequired(FRequired);
    TField *added = dataSet->AddField(std::move(field));
    return added;
}

void TFieldDef::Assign(const TPersistent *source) {
    const auto *def = dynamic_cast<const TFieldDef *>(source);
    if (def == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // SetName raises on a duplicate before anything is copied, so a refused assignment leaves this
    // definition as it was.
    if (FOwner != nullptr && def->FName != FName)
        SetName(def->FName);
    else
        FName = def->FName;
    // The field number is not copied; the definition keeps the one it has in its own list.
    FDataType = def->FDataType;
    FSize = def->FSize;
    FRequired = def->FRequired;
    Precision = def->Precision;
    InternalCalcField = def->InternalCalcField;
    Changed();
}

TFieldDefs::TFieldDefs(TDataSet *dataSet) : FDataSet(dataSet) {}

TFieldDefs::~TFieldDefs() = default;

void TFieldDefs::Changed() {
    // The dataset's field objects are made from the list; a change does not touch them.
}

namespace {
const AnsiString &NameOf(const TFieldDef &def) {
    return def.Name();
}
} // namespace

void TFieldDefs::Renamed() {
    // Several definitions from AddFieldDef can share the empty name, and the index holds only the
    // first. When that one is renamed the empty name must pass to the next, which a full rebuild
    // takes care of.
    FPositions.Rebuild(FItems, NameOf);
}

TFieldDef *TFieldDefs::Items(Integer index) const {
    return DbOwnedList::Item(FItems, index);
}

TFieldDef *TFieldDefs::AddFieldDef() {
    // Count() is read before the push here and after it on the next line: the first definition
    // gets field number 1 and position 0.
    FItems.push_back(std::make_unique<TFieldDef>(this, AnsiString(), ftUnknown, 0, false, Count() + 1));
    FPositions.Add(AnsiString(), Count() - 1);
    return FItems.back().get();
}

TFieldDef *TFieldDefs::Add(const AnsiString &name, TFieldType dataType, Integer size, bool required) {
    if (name.empty())
        DatabaseError(DbTexts::SFieldNameMissing, FDataSet);
    if (IndexOf(name) >= 0)
        DatabaseErrorFmt(DbTexts::SDuplicateFieldName, {name}, FDataSet);
    FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required, Count() + 1));
    FPositions.Add(name, Count() - 1);
    return FItems.back().get();
}

void TFieldDefs::Delete(Integer index) {
    DbOwnedList::Delete(FItems, index);
    // Every later definition moves down one place, so the stored positions have to be worked out
    // again. Field numbers stay as they were.
    FPositions.Rebuild(FItems, NameOf);
}

void TFieldDefs::Clear() {
    FItems.clear();
    FPositions.Clear();
}

Integer TFieldDefs::IndexOf(const AnsiString &name) const {
    return FPositions.IndexOf(name);
}

TFieldDef *TFieldDefs::FindDef(const AnsiString &name) const {
    Integer index = IndexOf(name);
    return index < 0 ? nullptr : FItems[static_cast<std::size_t>(index)].get();
}

TFieldDef *TFieldDefs::Find(const AnsiString &name) const {
    TFieldDef *def = FindDef(name);
    if (def == nullptr)
        DatabaseErrorFmt(DbTexts::SFieldNotFound, {name}, FDataSet);
    return def;
}

void TFieldDefs::Update() {
    if (FUpdated || FDataSet == nullptr)
        return;
    FDataSet->InitFieldDefs();
    // Set only after the dataset has finished; if reading throws, the next call tries again.
    FUpdated = true;
}

void TFieldDefs::Assign(const TPersistent *source) {
    const auto *defs = dynamic_cast<const TFieldDefs *>(source);
    if (defs == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Clearing the list first would empty the source as well.
    if (defs == this)
        return;
    Clear();
    for (const auto &def : defs->FItems) {
        TFieldDef *copy = Add(def->Name(), def->DataType(), def->Size(), def->Required());
        copy->Precision = def->Precision;
        copy->InternalCalcField = def->InternalCalcField;
        // Add numbered the copy by its place in this list; the source's number replaces that.
        copy->SetFieldNo(def->FieldNo());
    }
}
