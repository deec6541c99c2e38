// TIndexDef and TIndexDefs: the index list with lookups by name and by key fields.
#include "Indexdefs.h"

#include "Ansistrings.h"
#include "Collation.h"
#include "Dataset.h"
#include "Dbownedlists.h"

// Stores the arguments as given. The duplicate-name check sits in TIndexDefs::Add, so building a
// definition directly bypasses it.
TIndexDef::TIndexDef(TIndexDefs *owner, const AnsiString &name, const AnsiString &fields,
                     TIndexOptions options)
    : Name(name), Fields(fields), Options(options), FOwner(owner) {}

AnsiString TIndexDef::FieldExpression() const {
    return Options.Contains(ixExpression) ? Expression : Fields;
}

Integer TIndexDef::Index() const {
    // The position is looked up in the owner on each call, not stored, so it stays right after
    // earlier entries are deleted.
    return DbOwnedList::PositionIn(FOwner, this);
}

// Copies the descriptive fields but not FOwner: the copy stays in the list that created it. A
// source of another type goes to the base class.
void TIndexDef::Assign(const TPersistent *source) {
    const auto *def = dynamic_cast<const TIndexDef *>(source);
    if (def == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    Name = def->Name;
    Fields = def->Fields;
    DescFields = def->DescFields;
    CaseInsFields = def->CaseInsFields;
    Expression = def->Expression;
    Source = def->Source;
    Options = def->Options;
    GroupingLevel = def->GroupingLevel;
}

TIndexDefs::TIndexDefs(TDataSet *dataSet) : FDataSet(dataSet) {}

TIndexDefs::~TIndexDefs() = default;

namespace {
const AnsiString &NameOf(const TIndexDef &def) {
    return def.Name;
}
} // namespace

TIndexDef *TIndexDefs::Items(Integer index) const {
    return DbOwnedList::Item(FItems, index);
}

TIndexDef *TIndexDefs::AddIndexDef() {
    // The list owns each definition through a unique_ptr, so the returned pointer survives growth
    // of the vector, but not Delete, Clear or Assign. The entry starts unnamed for the caller to
    // fill in, and a name set later is not checked for duplicates.
    FItems.push_back(std::make_unique<TIndexDef>(this, AnsiString(), AnsiString(), TIndexOptions{}));
    return FItems.back().get();
}

TIndexDef *TIndexDefs::Add(const AnsiString &name, const AnsiString &fields, TIndexOptions options) {
    // Empty names skip the check, so several unnamed indexes can coexist. The error is raised
    // before the push, which leaves the list unchanged.
    if (!name.empty() && IndexOf(name) >= 0)
        DatabaseErrorFmt(DbTexts::SDuplicateIndexName, {name}, FDataSet);
    FItems.push_back(std::make_unique<TIndexDef>(this, name, fields, options));
    return FItems.back().get();
}

void TIndexDefs::Delete(Integer index) {
    DbOwnedList::Delete(FItems, index);
}

void TIndexDefs::Clear() {
    FItems.clear();
}

Integer TIndexDefs::IndexOf(const AnsiString &name) const {
    return DbOwnedList::IndexOfName(FItems, name, NameOf);
}

TIndexDef *TIndexDefs::FindIndex(const AnsiString &name) const {
    return DbOwnedList::FindByName(FItems, name, NameOf);
}

TIndexDef *TIndexDefs::Find(const AnsiString &name) const {
    TIndexDef *def = FindIndex(name);
    if (def == nullptr)
        DatabaseErrorFmt(DbTexts::SIndexNotFound, {name}, FDataSet);
    return def;
}

// Compares field by field from the left, so order matters: "A;B" is served by "A;B;C" but not by
// "B;A". An empty field list matches nothing.
TIndexDef *TIndexDefs::GetIndexForFields(const AnsiString &fields, bool caseInsensitive) const {
    std::vector<AnsiString> wanted = SplitFieldNames(fields);
    if (wanted.empty())
        return nullptr;
    TIndexDef *prefixMatch = nullptr;
    for (const auto &def : FItems) {
        if (def->Options.Contains(ixExpression))
            continue;
        // Looks only at the whole-index option; an index that merely lists columns in
        // CaseInsFields is passed over.
        if (caseInsensitive && !def->Options.Contains(ixCaseInsensitive))
            continue;
        std::vector<AnsiString> keys = SplitFieldNames(def->Fields);
        if (keys.size() < wanted.size())
            continue;
        bool prefix = true;
        for (std::size_t i = 0; i < wanted.size() && prefix; ++i)
            prefix = AnsiSameText(keys[i], wanted[i]);
        if (!prefix)
            continue;
        if (keys.size() == wanted.size())
            return def.get();
        // Keeps the first longer index but goes on searching. For "A;B", an "A;B;C" met first is
        // only remembered, and a later "A;B" still wins.
        if (prefixMatch == nullptr)
            prefixMatch = def.get();
    }
    return prefixMatch;
}

TIndexDef *TIndexDefs::FindIndexForFields(const AnsiString &fields) const {
    TIndexDef *def = GetIndexForFields(fields, false);
    if (def == nullptr)
        def = GetIndexForFields(fields, true);
    if (def == nullptr)
        DatabaseErrorFmt(DbTexts::SNoIndexForFields, {fields}, FDataSet);
    return def;
}

void TIndexDefs::Update() {
    if (FUpdated || FDataSet == nullptr)
        return;
    FDataSet->UpdateIndexDefs();
    // Set only after the dataset returns, so a refresh that throws leaves the list out of date and
    // the next call tries again.
    FUpdated = true;
}

void TIndexDefs::Assign(const TPersistent *source) {
    const auto *defs = dynamic_cast<const TIndexDefs *>(source);
    if (defs == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Without this test, Clear would destroy the very entries about to be copied.
    if (defs == this)
        return;
    Clear();
    for (const auto &def : defs->FItems) {
        // Each copy is created here first, so its owner is this list. FDataSet and FUpdated keep
        // their values.
        TIndexDef *copy = AddIndexDef();
        copy->Assign(def.get());
    }
}
