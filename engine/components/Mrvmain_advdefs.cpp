// Advanced field and index definitions and the conversions between the dataset layer's
// definitions, the advanced ones and the engine metadata stored with a table.

#include "Mrvmain_advdefs.h"

#include "Ansistrings.h"
#include "Classes.h"
#include "Collation.h"
#include "Dbcommon.h"
#include "Mrvbase.h"
#include "Mrvcompression.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Numtext.h"

namespace {

// Moves table structure between its three forms; each list conversion clears the target and
// rebuilds it entry by entry, so an exception part way leaves it partly filled. Towards the
// engine, the required flag and value bounds of an advanced field become separate constraints, as
// do primary and unique indexes. On the way back, NOT NULL and check constraints are matched to
// fields by object number and folded into the definitions again. Index columns travel as text
// separated by semicolons, split by GetNamesList and joined by JoinNames. The advanced lists own
// their entries, so a pointer from them is valid only until that entry is removed or replaced.
constexpr std::size_t MaxNameLength = 255;

// A name of 300 characters keeps its first 255, and a shorter one is returned unchanged. Two long
// names that differ only after the limit come out equal.
AnsiString CutName(const AnsiString &name) {
    return name.size() > MaxNameLength ? name.substr(0, MaxNameLength) : name;
}

// The dataset layer has no field class for a TIMESTAMP column, so a table holding one could be made
// but never opened.
void CheckFieldTypeHasAField(const AnsiString &name, TMRVAdvancedFieldType type) {
    if (type == aftTimeStamp)
        throw EMRVException(MRVErrorFieldTypeNotStorable,
                            "Field '%s': type TIMESTAMP cannot be stored in a table, use DATETIME", name);
}

// Returns an object even when the source is null, so a definition that takes the result never
// holds a null pointer for its value.
std::unique_ptr<TMRVVariant> CopyVariant(const TMRVVariant *source) {
    auto result = std::make_unique<TMRVVariant>();
    if (source != nullptr)
        result->Assign(*source, true);
    return result;
}

// The comparison ignores case, so "city" in a list of descending fields matches the column "City".
// An empty list contains nothing.
bool ContainsName(const std::vector<AnsiString> &names, const AnsiString &name) {
    for (const auto &n : names)
        if (AnsiSameText(n, name))
            return true;
    return false;
}

// The separator goes before each name except the first: A and B give "A;B", and an empty list
// gives an empty string.
AnsiString JoinNames(const std::vector<AnsiString> &names) {
    AnsiString result;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            result += ';';
        result += names[i];
    }
    return result;
}

TFieldType ToFieldType(TMRVAdvancedFieldType type) {
    return MRVAdvFieldTypeToFieldType(type);
}

TMRVAdvancedFieldType ToAdvType(TFieldType type) {
    return FieldTypeToMRVAdvFieldType(type);
}

} // namespace

// --- advanced field definitions -----------------------------------------------------------------

TMRVAdvFieldDef::TMRVAdvFieldDef()
    : DefaultValue(std::make_unique<TMRVVariant>()), MinValue(std::make_unique<TMRVVariant>()),
      MaxValue(std::make_unique<TMRVVariant>()), BLOBBlockSize(DefaultBLOBBlockSize) {}

void TMRVAdvFieldDef::Assign(const TMRVAdvFieldDef &source) {
    if (&source == this)
        return;
    Name = source.Name;
    ObjectId = source.ObjectId;
    FieldType = source.FieldType;
    Required = source.Required;
    Size = source.Size;
    // The three values are copied into new objects, so changing one definition later does not
    // affect the other.
    DefaultValue = CopyVariant(source.DefaultValue.get());
    MinValue = CopyVariant(source.MinValue.get());
    MaxValue = CopyVariant(source.MaxValue.get());
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = source.BLOBCompressionMode;
    BLOBBlockSize = source.BLOBBlockSize;
}

// Valid positions run from 0 to the count minus one; anything else raises an EListError and never
// reaches the vector.
TMRVAdvFieldDef *TMRVAdvFieldDefs::GetDef(Integer index) const {
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return FItems[static_cast<std::size_t>(index)].get();
}

void TMRVAdvFieldDefs::SetDef(Integer index, std::unique_ptr<TMRVAdvFieldDef> def) {
    // Called only for its range check; the result is not needed. Without it, a wrong index would
    // write outside the vector.
    GetDef(index);
    // The previous definition is destroyed here, so pointers to it that were obtained earlier
    // become invalid.
    FItems[static_cast<std::size_t>(index)] = std::move(def);
}

TMRVAdvFieldDef *TMRVAdvFieldDefs::AddFieldDef() {
    // The vector holds pointers, so a definition stays at its address when later additions make
    // the vector grow. The caller may fill it through the returned pointer but does not own it.
    FItems.push_back(std::make_unique<TMRVAdvFieldDef>());
    return FItems.back().get();
}

// Settings that are not parameters keep the values from the constructor, such as the default BLOB
// block size. A name that is already in the list is not refused.
TMRVAdvFieldDef *TMRVAdvFieldDefs::Add(const AnsiString &name, TMRVAdvancedFieldType fieldType, Integer size,
                                       bool required, TCompressionAlgorithm algorithm, Byte mode) {
    TMRVAdvFieldDef *def = AddFieldDef();
    def->Name = name;
    def->FieldType = fieldType;
    def->Size = size;
    def->Required = required;
    def->BLOBCompressionAlgorithm = algorithm;
    def->BLOBCompressionMode = mode;
    return def;
}

void TMRVAdvFieldDefs::DeleteFieldDef(const AnsiString &name) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (AnsiSameText((*it)->Name, name)) {
            // Erasing invalidates the iterator, so the loop must end right here. If several
            // definitions share the name, only the first one goes.
            FItems.erase(it);
            return;
        }
    throw EMRVException(30349, "Field '%s' not found", name);
}

// Reports a missing name with null, where DeleteFieldDef raises an exception, so the caller has to
// test the result.
TMRVAdvFieldDef *TMRVAdvFieldDefs::Find(const AnsiString &name) const {
    for (const auto &item : FItems)
        if (AnsiSameText(item->Name, name))
            return item.get();
    return nullptr;
}

void TMRVAdvFieldDefs::Assign(const TMRVAdvFieldDefs &source) {
    // Without this test, assigning a list to itself would clear the source before anything was
    // copied.
    if (&source == this)
        return;
    Clear();
    for (const auto &item : source.FItems)
        AddFieldDef()->Assign(*item);
}

// --- advanced index definitions -----------------------------------------------------------------

TMRVAdvIndexDef *TMRVAdvIndexDefs::GetDef(Integer index) const {
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return FItems[static_cast<std::size_t>(index)].get();
}

void TMRVAdvIndexDefs::SetDef(Integer index, std::unique_ptr<TMRVAdvIndexDef> def) {
    // Used as a range check before the slot is overwritten, as in the field list.
    GetDef(index);
    FItems[static_cast<std::size_t>(index)] = std::move(def);
}

TMRVAdvIndexDef *TMRVAdvIndexDefs::AddIndexDef() {
    FItems.push_back(std::make_unique<TMRVAdvIndexDef>());
    return FItems.back().get();
}

TMRVAdvIndexDef *TMRVAdvIndexDefs::Add(const AnsiString &name, const AnsiString &fields,
                                       TIndexOptions options, bool temporary, const AnsiString &descFields,
                                       const AnsiString &caseInsFields, const AnsiString &maxIndexedSizes) {
    TMRVAdvIndexDef *def = AddIndexDef();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    def->Temporary = temporary;
    def->DescFields = descFields;
    def->CaseInsFields = caseInsFields;
    def->MaxIndexedSizes = maxIndexedSizes;
    return def;
}

void TMRVAdvIndexDefs::DeleteIndexDef(const AnsiString &name) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (AnsiSameText((*it)->Name, name)) {
            FItems.erase(it);
            return;
        }
    throw EMRVException(20190, "Index '%s' not found", name);
}

TMRVAdvIndexDef *TMRVAdvIndexDefs::Find(const AnsiString &name) const {
    for (const auto &item : FItems)
        if (AnsiSameText(item->Name, name))
            return item.get();
    return nullptr;
}

void TMRVAdvIndexDefs::Assign(const TMRVAdvIndexDefs &source, bool skipTemporary) {
    if (&source == this)
        return;
    Clear();
    for (const auto &item : source.FItems) {
        // An index counts as temporary by its flag or by its name, in any letter case. For
        // "My_Temporary_Idx" the upper-case text contains TEMPORARY at position 4, so it is
        // skipped even when the flag is not set.
        if (skipTemporary && (item->Temporary || Pos("TEMPORARY", AnsiUpperCase(item->Name)) > 0))
            continue;
        AddIndexDef()->Assign(*item);
    }
}

// --- small helpers ------------------------------------------------------------------------------

TCompressionAlgorithm ConvertMRVCompressionAlgorithmToCompressionAlgorithm(Byte algorithm) {
    // A number that matches none of the known algorithms reads as caNone, so it cannot be
    // recovered from the converted value.
    switch (algorithm) {
    case acaZLIB:
        return caZLIB;
    case acaBZIP:
        return caBZIP;
    case acaPPM:
        return caPPM;
    default:
        return caNone;
    }
}

// The conversion of advanced fields to engine metadata does not use this mapping; it casts the
// number directly so that an unknown value is not silently turned into acaNone.
Byte ConvertCompressionAlgorithmToMRVCompressionAlgorithm(TCompressionAlgorithm algorithm) {
    switch (algorithm) {
    case caZLIB:
        return acaZLIB;
    case caBZIP:
        return acaBZIP;
    case caPPM:
        return acaPPM;
    default:
        return acaNone;
    }
}

// Accepts commas as well as semicolons, so "A,B;C" gives three names. Positions count from 1, and
// ExtractFieldName moves the position past each name, which is what ends the loop. Empty text
// gives an empty list.
std::vector<AnsiString> GetNamesList(const AnsiString &text) {
    AnsiString list = text;
    for (char &c : list)
        if (c == ',')
            c = ';';
    std::vector<AnsiString> result;
    Integer pos = 1;
    while (pos <= Length(list))
        result.push_back(ExtractFieldName(list, pos));
    return result;
}

void GetNamesList(TStringList *strings, const AnsiString &text) {
    // A null list is accepted and ignored. Otherwise the old content is removed even when the text
    // holds no names.
    if (strings == nullptr)
        return;
    strings->Clear();
    for (const auto &name : GetNamesList(text))
        strings->Add(name);
}

bool FindFieldInFieldDefs(const TFieldDefs &fieldDefs, const AnsiString &name) {
    // The wanted name is put in upper case once, before the loop, so that only the definitions
    // have to be converted during the search.
    AnsiString upper = AnsiUpperCase(name);
    for (const auto &def : fieldDefs)
        if (AnsiUpperCase(def->Name()) == upper)
            return true;
    return false;
}

// --- field conversions --------------------------------------------------------------------------

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs &fieldDefs, TMRVAdvFieldDefs &advFieldDefs) {
    advFieldDefs.Clear();
    for (const auto &def : fieldDefs) {
        // Only name, type, size and required flag exist on the dataset side. The default value,
        // bounds, autoincrement and BLOB settings stay as a new definition has them.
        TMRVAdvFieldDef *adv = advFieldDefs.AddFieldDef();
        adv->Name = def->Name();
        adv->FieldType = ToAdvType(def->DataType());
        adv->Size = def->Size();
        adv->Required = def->Required();
    }
}

void ConvertAdvFieldDefsToFieldDefs(const TMRVAdvFieldDefs &advFieldDefs, TFieldDefs &fieldDefs) {
    fieldDefs.Clear();
    for (Integer i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TMRVAdvFieldDef *adv = advFieldDefs.GetDef(i);
        // The other advanced settings are dropped here, so converting to dataset definitions and
        // back does not restore them.
        fieldDefs.Add(adv->Name, ToFieldType(adv->FieldType), adv->Size, adv->Required);
    }
}

void ConvertFieldDefsToMRVFieldDefs(const TFieldDefs &fieldDefs, TMRVFieldDefs &mrvFieldDefs) {
    mrvFieldDefs.Clear();
    // The required flag is not carried over, because this conversion has no constraint list to
    // record it in.
    for (const auto &def : fieldDefs) {
        TMRVFieldDef *mrv = mrvFieldDefs.AddCreated();
        mrv->Name = def->Name(); // a longer name is refused when the table is made
        CheckFieldTypeHasAField(def->Name(), ToAdvType(def->DataType()));
        // A negative size is raised to 0 before the cast; as an unsigned number, -1 would
        // otherwise become a huge size.
        mrv->SetFieldDefDataType(ToAdvType(def->DataType()), static_cast<Cardinal>(std::max(def->Size(), 0)));
    }
}

// Fills the field and constraint lists together. The index definitions must be complete before the
// call, since the constraints for primary and unique indexes are derived from them at the end.
void ConvertAdvFieldDefsToMRVFieldDefs(const TMRVAdvFieldDefs &advFieldDefs, TMRVFieldDefs &mrvFieldDefs,
                                       const TMRVIndexDefs &mrvIndexDefs, TMRVConstraintDefs &constraintDefs,
                                       bool temporary) {
    mrvFieldDefs.Clear();
    constraintDefs.Clear();
    for (Integer i = 0; i < advFieldDefs.GetCount(); ++i) {
        const TMRVAdvFieldDef *adv = advFieldDefs.GetDef(i);
        TMRVFieldDef *mrv = mrvFieldDefs.AddCreated();
        mrv->Name = adv->Name; // a longer name is refused when the table is made
        CheckFieldTypeHasAField(adv->Name, adv->FieldType);
        mrv->SetFieldDefDataType(adv->FieldType, static_cast<Cardinal>(std::max(adv->Size, 0)));
        // The number goes on as it is, so that storage refuses an algorithm it does not know.
        mrv->BLOBCompressionAlgorithm = static_cast<Byte>(adv->BLOBCompressionAlgorithm);
        mrv->BLOBCompressionMode = adv->BLOBCompressionMode;
        // A size of zero or less is an error only for a BLOB type. With a size of 0, a BLOB field
        // raises the exception, while an integer field goes on and gets the default block size
        // below.
        if (adv->BLOBBlockSize <= 0 && IsBLOBFieldType(adv->FieldType))
            throw EMRVException(MRVErrorInvalidBlobBlockSize,
                                "Field '%s': BLOB block size %d is not from 1 to %d", adv->Name,
                                adv->BLOBBlockSize, MRVMaxBLOBBlockSize);
        // Other fields keep no BLOB, so their setting is never used.
        mrv->BLOBBlockSize =
            static_cast<Cardinal>(adv->BLOBBlockSize > 0 ? adv->BLOBBlockSize : DefaultBLOBBlockSize);
        mrv->AutoincIncrement = adv->AutoincIncrement;
        mrv->AutoincInitialValue = adv->AutoincInitialValue;
        mrv->AutoincMinValue = adv->AutoincMinValue;
        mrv->AutoincMaxValue = adv->AutoincMaxValue;
        mrv->AutoincCycled = adv->AutoincCycled;
        mrv->DefaultValue = CopyVariant(adv->DefaultValue.get());
        // All field properties are set by now, and what follows in the loop only makes
        // constraints, which a temporary table does not get for its fields. The index constraints
        // after the loop are still added.
        if (temporary)
            continue;
        if (adv->Required)
            constraintDefs.AddNotNull()->TargetName = mrv->Name;
        // A bound counts when it holds a value, so a minimum of 0 is a real bound, while a null
        // variant means no limit.
        bool hasMin = adv->MinValue && !adv->MinValue->GetIsNull();
        bool hasMax = adv->MaxValue && !adv->MaxValue->GetIsNull();
        if (hasMin || hasMax) {
            TMRVConstraintDefCheck *check = constraintDefs.AddCheck();
            check->TargetName = mrv->Name;
            // One check constraint holds both bounds. If just one was given, the other is stored
            // as a null value.
            check->MinValue = CopyVariant(adv->MinValue.get());
            check->MaxValue = CopyVariant(adv->MaxValue.get());
        }
    }
    // This runs after the field loop, so constraints from indexes follow those from fields in the
    // list.
    for (Integer i = 0; i < mrvIndexDefs.GetCount(); ++i)
        ComponentsAddConstraintForIndex(*mrvIndexDefs.GetIndexDef(i), constraintDefs);
}

// Builds the constraint that goes with a primary or unique index and returns it for further
// changes; the list keeps ownership. An ordinary index adds nothing and returns null.
TMRVConstraintDef *ComponentsAddConstraintForIndex(const TMRVIndexDef &indexDef,
                                                   TMRVConstraintDefs &constraintDefs) {
    TMRVConstraintDefUnique *constraint;
    AnsiString name;
    // Primary is tested first, so an index marked both primary and unique gets one primary key
    // constraint and no unique one.
    if (indexDef.Primary) {
        constraint = constraintDefs.AddPK();
        name = "C_PK";
    } else if (indexDef.Unique) {
        constraint = constraintDefs.AddUnique();
        name = "C_Unique";
    } else {
        return nullptr;
    }
    for (Integer i = 0; i < indexDef.GetColumnCount(); ++i) {
        const AnsiString &column = indexDef.GetIndexColumn(i)->FieldName;
        // The constraint name grows with each column: a primary index on ID and LINE gives
        // "C_PK$ID$LINE". The full name is built first and cut to the length limit only after the
        // loop.
        name += "$" + column;
        constraint->ColumnRefs.push_back({CutName(column), 0});
    }
    constraint->Name = CutName(name);
    constraint->TargetName = CutName(indexDef.Name);
    constraint->TargetObjectID = indexDef.ObjectID;
    return constraint;
}

// The cursor's fields decide which definitions are made and in what order, while the constraints
// refer to the fields of the table. Both lists are therefore needed to bring the two together.
void ConvertMRVFieldDefsToAdvFieldDefs(const TMRVFieldDefs &cursorFieldDefs,
                                       const TMRVFieldDefs &tableFieldDefs,
                                       const TMRVConstraintDefs &constraintDefs,
                                       TMRVAdvFieldDefs &advFieldDefs) {
    advFieldDefs.Clear();
    for (Integer i = 0; i < cursorFieldDefs.GetCount(); ++i) {
        const TMRVFieldDef *mrv = cursorFieldDefs.GetFieldDef(i);
        TMRVAdvFieldDef *adv = advFieldDefs.AddFieldDef();
        adv->Name = mrv->Name;
        adv->ObjectId = mrv->ObjectID;
        adv->FieldType = mrv->AdvancedFieldType;
        // A GUID field reports size 0 to the outside, whatever size the engine stores for it.
        adv->Size = mrv->AdvancedFieldType == aftGuid ? 0 : static_cast<Integer>(mrv->FieldSize);
        adv->AutoincIncrement = mrv->AutoincIncrement;
        adv->AutoincInitialValue = mrv->AutoincInitialValue;
        adv->AutoincMinValue = mrv->AutoincMinValue;
        adv->AutoincMaxValue = mrv->AutoincMaxValue;
        adv->AutoincCycled = mrv->AutoincCycled;
        adv->BLOBCompressionAlgorithm =
            ConvertMRVCompressionAlgorithmToCompressionAlgorithm(mrv->BLOBCompressionAlgorithm);
        adv->BLOBCompressionMode = mrv->BLOBCompressionMode;
        adv->BLOBBlockSize = static_cast<Integer>(mrv->BLOBBlockSize);
        adv->DefaultValue = CopyVariant(mrv->DefaultValue.get());
    }
    // The advanced definition of the visible field that shows the table field of that object number.
    auto visibleFor = [&](Integer objectID, Integer notFoundCode) -> TMRVAdvFieldDef * {
        // The search takes two steps. If object number 7 stands at table position 2, the cursor
        // field whose TableFieldNo is 2 is looked up, and its position is also that of its
        // advanced definition, because the loop above added one for each cursor field in order. A
        // number unknown to the table raises the caller's error code; a field the cursor does not
        // show gives null.
        Integer tableIndex = tableFieldDefs.GetDefNumberByObjectId(objectID);
        if (tableIndex < 0)
            throw EMRVException(notFoundCode, "Field #%d not found", objectID);
        for (Integer i = 0; i < cursorFieldDefs.GetCount(); ++i)
            if (cursorFieldDefs.GetFieldDef(i)->TableFieldNo == tableIndex)
                return advFieldDefs.GetDef(i);
        return nullptr;
    };
    for (Integer i = 0; i < constraintDefs.GetCount(); ++i) {
        const TMRVConstraintDef *constraint = constraintDefs.GetConstraintDef(i);
        switch (constraint->ConstraintType) {
        // Key constraints say nothing about a single field's definition, so they are passed over.
        case ctPK:
        case ctUnique:
            break;
        case ctNotNull:
            // Null means that the field is not visible through the cursor, and its constraint is
            // then left out without an error.
            if (TMRVAdvFieldDef *adv = visibleFor(constraint->TargetObjectID, 30032))
                adv->Required = true;
            break;
        case ctCheck:
            if (TMRVAdvFieldDef *adv = visibleFor(constraint->TargetObjectID, 30031)) {
                // The cast relies on ConstraintType: ctCheck has to stand for an object of the
                // check class.
                const auto *check = static_cast<const TMRVConstraintDefCheck *>(constraint);
                // Both bounds are overwritten, so if a field has several check constraints, the
                // last one in the list decides.
                adv->MinValue = CopyVariant(check->MinValue.get());
                adv->MaxValue = CopyVariant(check->MaxValue.get());
            }
            break;
        default:
            throw EMRVException(30039, "Not implemented yet");
        }
    }
}

void ConvertMRVFieldDefsToFieldDefs(const TMRVFieldDefs &mrvFieldDefs,
                                    const TMRVConstraintDefs &constraintDefs, TFieldDefs &fieldDefs) {
    fieldDefs.Clear();
    for (Integer i = 0; i < mrvFieldDefs.GetCount(); ++i) {
        const TMRVFieldDef *mrv = mrvFieldDefs.GetFieldDef(i);
        TFieldType type = ToFieldType(mrv->AdvancedFieldType);
        // Types without a variable size get 0, and so does a GUID field, even if the engine keeps
        // a size for it.
        Integer size = IsSizebleFieldType(mrv->AdvancedFieldType) && type != ftGuid
                           ? static_cast<Integer>(mrv->FieldSize)
                           : 0;
        // Every field starts as not required; the loop over the constraints below raises the flag
        // where a NOT NULL constraint exists.
        fieldDefs.Add(mrv->Name, type, size, false);
    }
    for (Integer i = 0; i < constraintDefs.GetCount(); ++i) {
        const TMRVConstraintDef *constraint = constraintDefs.GetConstraintDef(i);
        if (constraint->ConstraintType != ctNotNull)
            continue;
        const TMRVMetaObjectDef *field = mrvFieldDefs.GetDefByObjectId(constraint->TargetObjectID);
        // A constraint whose field is not in this list is skipped here, whereas the conversion to
        // advanced definitions raises an error when the table does not know the object number.
        if (field == nullptr)
            continue;
        // An autoincrement field stays not required even if it has a NOT NULL constraint.
        if (TFieldDef *def = fieldDefs.FindDef(field->Name); def != nullptr && def->DataType() != ftAutoInc)
            def->SetRequired(true);
    }
}

// --- index conversions --------------------------------------------------------------------------

void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs &indexDefs, TMRVAdvIndexDefs &advIndexDefs) {
    advIndexDefs.Clear();
    // Dataset index definitions have no temporary flag and no indexed sizes, so the flag is set to
    // false and the sizes keep their default argument.
    for (const auto &def : indexDefs)
        advIndexDefs.Add(def->Name, def->Fields, def->Options, false, def->DescFields, def->CaseInsFields);
}

void ConvertAdvIndexDefsToIndexDefs(const TMRVAdvIndexDefs &advIndexDefs, TIndexDefs &indexDefs) {
    indexDefs.Clear();
    // The temporary flag and the maximum indexed sizes are not carried over by this loop.
    for (Integer i = 0; i < advIndexDefs.GetCount(); ++i) {
        const TMRVAdvIndexDef *adv = advIndexDefs.GetDef(i);
        TIndexDef *def = indexDefs.AddIndexDef();
        def->Name = adv->Name;
        def->Fields = adv->Fields;
        def->DescFields = adv->DescFields;
        def->CaseInsFields = adv->CaseInsFields;
        def->Options = adv->Options;
    }
}

void FillMRVIndexDef(TMRVIndexDef &indexDef, const AnsiString &name, const AnsiString &fields,
                     TIndexOptions options, bool temporary, const AnsiString &descFields,
                     const AnsiString &caseInsFields, const AnsiString &maxIndexedSizes,
                     const TFieldDefs &fieldDefs) {
    // The checks on the name and the field list come before the first write, so a failure in them
    // leaves the index definition untouched. An unknown column is found only later, when part of
    // it is already filled.
    if (name.empty())
        throw EMRVException(20048, "Invalid index name '%s'", AnsiString());
    if (fields.empty())
        throw EMRVException(20049, "Cannot find index field '%s'", AnsiString());
    MRVCheckObjectName("Index", name, MRVErrorIndexNameTooLong);
    indexDef.Name = name;
    indexDef.IndexType = itBTree;
    indexDef.Unique = options.Contains(ixUnique);
    indexDef.Primary = options.Contains(ixPrimary);
    indexDef.Temporary = temporary;
    std::vector<AnsiString> columns = GetNamesList(fields);
    std::vector<AnsiString> desc = GetNamesList(descFields);
    std::vector<AnsiString> caseIns = GetNamesList(caseInsFields);
    std::vector<AnsiString> sizes = GetNamesList(maxIndexedSizes);
    // The columns must exist before the loop, which fetches each one by its position and fills it
    // in place.
    indexDef.SetColumnCount(static_cast<Integer>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const AnsiString &column = columns[i];
        if (!FindFieldInFieldDefs(fieldDefs, column))
            throw EMRVException(20050, "Cannot find index field '%s'", column);
        TMRVIndexColumn *c = indexDef.GetIndexColumn(static_cast<Integer>(i));
        c->FieldName = column;
        // An explicit list wins over the general option. With fields "A;B", descending fields "B"
        // and ixDescending set, only B is descending; with an empty list the same option makes
        // both descending. Case insensitivity follows the same rule.
        c->Descending = ContainsName(desc, column) || (options.Contains(ixDescending) && desc.empty());
        c->CaseInsensitive =
            ContainsName(caseIns, column) || (options.Contains(ixCaseInsensitive) && caseIns.empty());
        // Sizes belong to columns by position, not by name. For three columns, "10;;30" gives 10,
        // the default and 30, and a list that is too short leaves the remaining columns at the
        // default. Text that is not a number makes StrToInt raise an exception.
        c->MaxIndexedSize =
            i < sizes.size() && !sizes[i].empty() ? StrToInt(sizes[i]) : DefaultMaxIndexedSize;
    }
}

void ConvertAdvIndexDefToMRVIndexDef(const TMRVAdvIndexDef &advIndexDef, TMRVIndexDef &indexDef,
                                     const TFieldDefs &fieldDefs) {
    FillMRVIndexDef(indexDef, advIndexDef.Name, advIndexDef.Fields, advIndexDef.Options,
                    advIndexDef.Temporary, advIndexDef.DescFields, advIndexDef.CaseInsFields,
                    advIndexDef.MaxIndexedSizes, fieldDefs);
}

void ConvertAdvIndexDefsToMRVIndexDefs(const TMRVAdvIndexDefs &advIndexDefs, TMRVIndexDefs &indexDefs,
                                       const TFieldDefs &fieldDefs) {
    indexDefs.Clear();
    // The new entry is added before it is filled, so when a definition is refused, the list keeps
    // the earlier indexes and the unfinished one.
    for (Integer i = 0; i < advIndexDefs.GetCount(); ++i)
        ConvertAdvIndexDefToMRVIndexDef(*advIndexDefs.GetDef(i), *indexDefs.AddCreated(), fieldDefs);
}

// Direction and case are written as lists of column names, and the options ixDescending and
// ixCaseInsensitive are not set. A ascending and B descending give fields "A;B" and descending
// fields "B", which FillMRVIndexDef reads back the same way.
void ConvertMRVIndexDefToAdvIndexDef(const TMRVIndexDef &indexDef, TMRVAdvIndexDef &advIndexDef) {
    std::vector<AnsiString> fields, desc, caseIns, sizes;
    for (Integer i = 0; i < indexDef.GetColumnCount(); ++i) {
        const TMRVIndexColumn *c = indexDef.GetIndexColumn(i);
        fields.push_back(c->FieldName);
        if (c->Descending)
            desc.push_back(c->FieldName);
        if (c->CaseInsensitive)
            caseIns.push_back(c->FieldName);
        // A size is written for each column, defaults included, because the sizes are matched to
        // the columns by position when read back.
        sizes.push_back(IntToStr(c->MaxIndexedSize));
    }
    advIndexDef.Name = indexDef.Name;
    advIndexDef.Fields = JoinNames(fields);
    advIndexDef.DescFields = JoinNames(desc);
    advIndexDef.CaseInsFields = JoinNames(caseIns);
    advIndexDef.MaxIndexedSizes = JoinNames(sizes);
    // The options are emptied first, so that flags left from an earlier use of the target do not
    // survive.
    advIndexDef.Options = TIndexOptions{};
    if (indexDef.Primary)
        advIndexDef.Options.Include(ixPrimary);
    if (indexDef.Unique)
        advIndexDef.Options.Include(ixUnique);
    advIndexDef.Temporary = indexDef.Temporary;
}

void ConvertMRVIndexDefsToAdvIndexDefs(const TMRVIndexDefs &indexDefs, TMRVAdvIndexDefs &advIndexDefs) {
    advIndexDefs.Clear();
    for (Integer i = 0; i < indexDefs.GetCount(); ++i)
        ConvertMRVIndexDefToAdvIndexDef(*indexDefs.GetIndexDef(i), *advIndexDefs.AddIndexDef());
}
