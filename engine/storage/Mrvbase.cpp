// Table metadata definitions: copying, type setting, record layout and the index choice.
#include "Mrvbase.h"

#include <algorithm>
#include <unordered_set>

#include "Ansistrings.h"
#include "Mrvcompression_types.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"

namespace {

// Copies, sizes and looks up the field, index and constraint definitions of a table, which their
// lists own through unique_ptr. Setting a field's type also computes its memory and disk sizes;
// RecalcFieldOffsets then turns the sizes of the whole list into offsets, so it must run after the
// last change of type or field order. A list's Assign creates new definitions and hands each to
// its own Assign, which checks the class of the source and duplicates owned values instead of
// sharing them. FindIndex matches a requested column order against the index list, and the
// MRVCheck functions throw on names, settings and values outside their limits.
template <class T> const T &SameKind(const TMRVMetaObjectDef &source) {
    const T *typed = dynamic_cast<const T *>(&source);
    if (!typed)
        throw EInvalidCast("Invalid class typecast");
    return *typed;
}

// Yields a variant even for a null source, so the pointers filled from it after a copy can be
// dereferenced without a test.
std::unique_ptr<TMRVVariant> CopyValue(const TMRVVariant *source) {
    auto copy = std::make_unique<TMRVVariant>();
    if (source)
        copy->Assign(*source, true);
    return copy;
}

// Appends a new definition of kind T to Defs and returns it.
template <class T> T *AddNewDef(TMRVMetaObjectDefs &defs) {
    auto def = std::make_unique<T>();
    // The raw pointer is taken before the move empties def. The list owns the object, and growing
    // the list moves only the owning pointers, so the returned address holds until the definition
    // is removed or replaced.
    T *raw = def.get();
    defs.Add(std::move(def));
    return raw;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Definitions

void TMRVMetaObjectDef::Assign(const TMRVMetaObjectDef &source) {
    Name = source.Name;
    ObjectID = source.ObjectID;
}

// DefaultValue starts as an allocated variant, so a caller can fill it in place.
TMRVFieldDef::TMRVFieldDef() : DefaultValue(std::make_unique<TMRVVariant>()) {}

// Defined here and not in the header because destroying DefaultValueExpr needs the full
// TMRVExpression type, which the header only forward-declares.
TMRVFieldDef::~TMRVFieldDef() = default;

// Keeps the advanced and base types in step by deriving the base type from the advanced one. An
// unsupported type throws before a member is changed.
void TMRVFieldDef::SetFieldDefDataType(TMRVAdvancedFieldType type, Cardinal size) {
    const TMRVBaseFieldType base = AdvancedFieldTypeToBaseFieldType(type);
    if (base == bftUnknown)
        throw EMRVException(30007, "Unsupported data type '%s'", AftToStr(type));
    AdvancedFieldType = type;
    BaseFieldType = base;
    FieldSize = size;
    RecalcInternalSizes();
}

// The mirror of the overload above: the base type is given and the advanced type is looked up,
// with its own error code.
void TMRVFieldDef::SetFieldDefDataType(TMRVBaseFieldType type, Cardinal size) {
    const TMRVAdvancedFieldType advanced = BaseFieldTypeToAdvancedFieldType(type);
    if (advanced == aftUnknown)
        throw EMRVException(30008, "Unsupported data type '%s'", BftToStr(type));
    BaseFieldType = type;
    AdvancedFieldType = advanced;
    FieldSize = size;
    RecalcInternalSizes();
}

void TMRVFieldDef::RecalcInternalSizes() {
    // A size whose bytes (a wide text takes two per character and a terminator) would not fit a
    // record is refused here, where it is given, instead of overflowing the record's layout.
    if (FieldSize > Cardinal(MRVMaxRecordSize / 2 - 1))
        throw EMRVException(MRVErrorFieldSizeTooLarge, "Field '%s': size %d is too large", Name,
                            Int64(FieldSize));
    // The largest size let through is 1073741823 / 2 - 1 = 536870910; as wide text with its
    // terminator that is 2 * 536870911 = 1073741822 bytes, just within MRVMaxRecordSize.
    MemorySize = GetDataSizeInMemory(BaseFieldType, static_cast<Integer>(FieldSize));
    // A BLOB field takes 6 bytes in the disk record whatever its FieldSize, while other types take
    // the same room in both layouts. This is why disk and memory offsets are kept apart.
    DiskSize = IsBLOBFieldType(BaseFieldType) ? 6 : MemorySize;
}

void TMRVFieldDef::CreateDefaultValueExprIfNeeded() {
    // Dropped first, so a default that has become constant does not keep the expression of the
    // earlier one.
    DefaultValueExpr.reset();
    if (!DefaultValue || !IsNonConstantExpression(*DefaultValue))
        return;
    // Parsed into a local and stored only on success: if the parser throws, DefaultValueExpr stays
    // null instead of holding a half-parsed expression.
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForDefaultValueExpression(DefaultValue->GetDataAsString());
    DefaultValueExpr = std::move(expression);
}

void TMRVFieldDef::Assign(const TMRVMetaObjectDef &source) {
    const TMRVFieldDef &field = SameKind<TMRVFieldDef>(source);
    TMRVMetaObjectDef::Assign(field);
    BaseFieldType = field.BaseFieldType;
    AdvancedFieldType = field.AdvancedFieldType;
    FieldSize = field.FieldSize;
    // Sizes and offsets are taken over as they are, not recomputed. The offsets fit the copy only
    // while it stands among the same fields in the same order; otherwise RecalcFieldOffsets has to
    // run on the new list.
    DiskSize = field.DiskSize;
    MemorySize = field.MemorySize;
    DiskOffset = field.DiskOffset;
    MemoryOffset = field.MemoryOffset;
    DefaultValue = CopyValue(field.DefaultValue.get());
    BLOBCompressionAlgorithm = field.BLOBCompressionAlgorithm;
    BLOBCompressionMode = field.BLOBCompressionMode;
    BLOBBlockSize = field.BLOBBlockSize;
    AutoincIncrement = field.AutoincIncrement;
    AutoincInitialValue = field.AutoincInitialValue;
    AutoincMinValue = field.AutoincMinValue;
    AutoincMaxValue = field.AutoincMaxValue;
    AutoincCycled = field.AutoincCycled;
    // The expression has a single owner and cannot be shared, so it is parsed again from the
    // copied default. This has to follow the copy of DefaultValue, which it reads.
    CreateDefaultValueExprIfNeeded();
}

// Shrinks from the end or appends default columns, leaving the remaining ones untouched: going
// from 3 to 5 keeps the first three and adds two. A negative count is treated as 0.
void TMRVIndexDef::SetColumnCount(Integer count) {
    const auto wanted = static_cast<std::size_t>(std::max(count, 0));
    while (Columns.size() > wanted)
        Columns.pop_back();
    while (Columns.size() < wanted)
        Columns.push_back(std::make_unique<TMRVIndexColumn>());
}

void TMRVIndexDef::Assign(const TMRVMetaObjectDef &source) {
    const TMRVIndexDef &index = SameKind<TMRVIndexDef>(source);
    TMRVMetaObjectDef::Assign(index);
    IndexType = index.IndexType;
    Unique = index.Unique;
    Primary = index.Primary;
    RootPageNo = index.RootPageNo;
    Temporary = index.Temporary;
    SessionID = index.SessionID;
    TableState = index.TableState;
    // Gives this index its own column objects first; the loop then copies contents into them, so
    // the two definitions share no column.
    SetColumnCount(index.GetColumnCount());
    for (std::size_t i = 0; i < Columns.size(); ++i)
        *Columns[i] = *index.Columns[i];
}

void TMRVIndexDef::AssignByNames(const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &orders,
                                 const std::vector<AnsiString> &cases) {
    // Both length checks come before the columns are resized, so a mismatch leaves the index as it
    // was.
    if (orders.size() != fieldNames.size())
        throw EMRVException(10278, "Error - different list lengths. L1 = %d, L2 = %d",
                            static_cast<Integer>(fieldNames.size()), static_cast<Integer>(orders.size()));
    if (cases.size() != fieldNames.size())
        throw EMRVException(10279, "Error - different list lengths. L1 = %d, L2 = %d",
                            static_cast<Integer>(fieldNames.size()), static_cast<Integer>(cases.size()));
    SetColumnCount(static_cast<Integer>(fieldNames.size()));
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        Columns[i]->FieldName = fieldNames[i];
        // Text other than the exact word counts as ascending, so "ASC", "desc" and an empty string
        // all give Descending = false. The case list works the same way: only "NO_CASE" sets
        // CaseInsensitive.
        Columns[i]->Descending = orders[i] == "DESC";
        Columns[i]->CaseInsensitive = cases[i] == "NO_CASE";
        Columns[i]->MaxIndexedSize = 20;
    }
}

// Copies only what all constraints share. The name references are left to AssignNames, which each
// concrete Assign calls itself; a new constraint class must do the same or its copies lose their
// table and target.
void TMRVConstraintDef::Assign(const TMRVMetaObjectDef &source) {
    const TMRVConstraintDef &constraint = SameKind<TMRVConstraintDef>(source);
    TMRVMetaObjectDef::Assign(constraint);
    ConstraintType = constraint.ConstraintType;
}

void TMRVConstraintDef::AssignNames(const TMRVConstraintDef &source) {
    ReservedName = source.ReservedName;
    ReservedObjectID = source.ReservedObjectID;
    TableName = source.TableName;
    TableObjectID = source.TableObjectID;
    TargetName = source.TargetName;
    TargetObjectID = source.TargetObjectID;
}

void TMRVConstraintDefNotNull::Assign(const TMRVMetaObjectDef &source) {
    const auto &constraint = SameKind<TMRVConstraintDefNotNull>(source);
    TMRVConstraintDef::Assign(constraint);
    AssignNames(constraint);
}

void TMRVConstraintDefNotNull::SetNames(const AnsiString &targetName, const AnsiString &tableName) {
    TargetName = targetName;
    TableName = tableName;
}

TMRVConstraintDefCheck::TMRVConstraintDefCheck()
    : TMRVConstraintDef(ctCheck), MinValue(std::make_unique<TMRVVariant>()),
      MaxValue(std::make_unique<TMRVVariant>()) {}

void TMRVConstraintDefCheck::Assign(const TMRVMetaObjectDef &source) {
    const auto &constraint = SameKind<TMRVConstraintDefCheck>(source);
    TMRVConstraintDef::Assign(constraint);
    AssignNames(constraint);
    // The bounds are duplicated, so changing a bound of the copy does not touch the source. A
    // source without a variant gives the copy a newly constructed one.
    MinValue = CopyValue(constraint.MinValue.get());
    MaxValue = CopyValue(constraint.MaxValue.get());
}

void TMRVConstraintDefCheck::SetNames(const AnsiString &targetName, const AnsiString &tableName) {
    TargetName = targetName;
    TableName = tableName;
}

// Serves primary keys as well, since TMRVConstraintDefPrimary inherits it and passes the class
// check as a derived type. The key columns are held by value, so the vector assignment copies them
// fully.
void TMRVConstraintDefUnique::Assign(const TMRVMetaObjectDef &source) {
    const auto &constraint = SameKind<TMRVConstraintDefUnique>(source);
    TMRVConstraintDef::Assign(constraint);
    ColumnRefs = constraint.ColumnRefs;
    AssignNames(constraint);
}

// ---------------------------------------------------------------------------------------------
// Lists

void TMRVMetaObjectDefs::ThrowIndexError(Integer index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Takes ownership and returns the position of the new definition. Names are not compared here; the
// duplicate check is made when a list is copied with the base Assign.
Integer TMRVMetaObjectDefs::Add(std::unique_ptr<TMRVMetaObjectDef> def) {
    Items.push_back(std::move(def));
    return GetCount() - 1;
}

// Reached only through a list class that does not say which kind of definition it creates. Field
// and index lists override it; the constraint list overrides Assign instead, because its kind
// varies by item.
TMRVMetaObjectDef *TMRVMetaObjectDefs::InternalAddCreated() {
    throw EMRVException(30339, "The method '%s' not overrided in class '%s'", "InternalAddCreated",
                        ClassName());
}

// Every table open copies its definitions: the names already taken are kept upper-cased in a set
// rather than upper-casing the whole list again for each definition.
void TMRVMetaObjectDefs::Assign(const TMRVMetaObjectDefs &source) {
    // The source must be a different list, since clearing this one first would empty it.
    Clear();
    std::unordered_set<AnsiString> taken;
    taken.reserve(source.Items.size());
    Items.reserve(source.Items.size());
    for (const auto &def : source.Items) {
        // Empty slots are not copied, so definitions after one get a lower index in the copy than
        // in the source.
        if (!def)
            continue;
        // The copy takes the name as it is, so the source's upper-cased name is the copy's.
        auto [place, added] = taken.insert(AnsiUpperCase(def->Name));
        // Names differing only in case collide: "Id" and "ID" both enter the set as "ID", and the
        // second throws. The definitions copied before it stay in this list.
        if (!added)
            throw EMRVException(10424, "Duplicate field name %s", def->Name);
        // The virtual call picks the concrete class and appends it; the definition's own Assign
        // then fills it in.
        InternalAddCreated()->Assign(*def);
    }
}

void TMRVMetaObjectDefs::Delete(Integer index) {
    CheckIndex(index);
    Items.erase(Items.begin() + index);
}

void TMRVMetaObjectDefs::Insert(Integer index, std::unique_ptr<TMRVMetaObjectDef> def) {
    // Unlike CheckIndex this accepts index == GetCount(), which appends.
    if (index < 0 || index > GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    Items.insert(Items.begin() + index, std::move(def));
}

void TMRVMetaObjectDefs::Move(Integer from, Integer to) {
    CheckIndex(from);
    CheckIndex(to);
    // The target is the position after removal: with A, B, C, D, Move(0, 2) first leaves B, C, D
    // and then gives B, C, A, D, so A ends at index 2. Both indexes are checked before anything
    // moves.
    auto def = std::move(Items[from]);
    Items.erase(Items.begin() + from);
    Items.insert(Items.begin() + to, std::move(def));
}

void TMRVMetaObjectDefs::Clear() {
    Items.clear();
}

void TMRVMetaObjectDefs::SetDef(Integer index, std::unique_ptr<TMRVMetaObjectDef> def) {
    CheckIndex(index);
    Items[index] = std::move(def);
}

// A linear search that ignores case, skips empty slots and returns the first match. It upper-cases
// each stored name on each call, so avoid it in per-record loops.
Integer TMRVMetaObjectDefs::GetDefNumberByName(const AnsiString &name) const {
    const AnsiString wanted = AnsiUpperCase(name);
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i] && AnsiUpperCase(Items[i]->Name) == wanted)
            return static_cast<Integer>(i);
    return -1;
}

TMRVMetaObjectDef *TMRVMetaObjectDefs::GetDefByName(const AnsiString &name) const {
    const Integer index = GetDefNumberByName(name);
    return index < 0 ? nullptr : Items[index].get();
}

// Searching for -1 also finds definitions whose ObjectID still has that default, so pass an
// assigned id.
Integer TMRVMetaObjectDefs::GetDefNumberByObjectId(Integer id) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i] && Items[i]->ObjectID == id)
            return static_cast<Integer>(i);
    return -1;
}

TMRVMetaObjectDef *TMRVMetaObjectDefs::GetDefByObjectId(Integer id) const {
    const Integer index = GetDefNumberByObjectId(id);
    return index < 0 ? nullptr : Items[index].get();
}

TMRVMetaObjectDef *TMRVFieldDefs::InternalAddCreated() {
    Items.push_back(std::make_unique<TMRVFieldDef>());
    return Items.back().get();
}

namespace {

// The null bitmap (a bit per field) followed by every field at the size Size picks (memory or disk).
Integer RecordBufferSize(const TMRVFieldDefs &defs, Integer TMRVFieldDef::*size) {
    Integer total = (defs.GetCount() + 7) / 8;
    for (const auto &def : defs.Items)
        total += static_cast<const TMRVFieldDef &>(*def).*size;
    return total;
}

// The same sum, refused (30518) when it would pass the largest record.
Integer RecordBufferSizeChecked(const TMRVFieldDefs &defs, Integer TMRVFieldDef::*size) {
    // Summed in 64 bits so the comparison sees the true total: three fields of 1,000,000,000 bytes
    // make 3,000,000,000, which a 32-bit Integer cannot hold.
    Int64 total = (defs.GetCount() + 7) / 8;
    for (const auto &def : defs.Items)
        total += static_cast<const TMRVFieldDef &>(*def).*size;
    if (total > MRVMaxRecordSize)
        throw EMRVException(MRVErrorRecordSizeTooLarge, "Record size %d is too large: at most %d bytes",
                            total, MRVMaxRecordSize);
    return static_cast<Integer>(total);
}

} // namespace

bool MRVFitsStoredWidth(TMRVBaseFieldType type, Int64 value) {
    switch (type) {
    case bftSignedInt8:
        return value >= -128 && value <= 127;
    case bftSignedInt16:
        return value >= -32768 && value <= 32767;
    case bftSignedInt32:
        return value >= MinInt && value <= MaxInt;
    case bftUnsignedInt8:
        return value >= 0 && value <= 255;
    case bftUnsignedInt16:
        return value >= 0 && value <= 65535;
    case bftUnsignedInt32:
        return value >= 0 && value <= 4294967295LL;
    default:
        // Types without a case here, the 64-bit integers and non-integers among them, are not
        // limited.
        return true;
    }
}

void MRVCheckValueFitsField(const char *kind, const AnsiString &fieldName, TMRVBaseFieldType type,
                            const TMRVVariant &value) {
    // Only an integer value going to an integer field is compared; a null or another kind of value
    // passes through unchecked.
    if (value.GetIsNull() || !IsIntegerFieldType(type) || !IsIntegerFieldType(value.GetDataType()))
        return;
    const auto number = static_cast<Int64>(MRVLoadIntegerBits(value.GetData(), value.GetDataType()));
    // For example, 70000 is refused for a 16-bit unsigned field, where its low bits alone would be
    // stored as 4464.
    if (!MRVFitsStoredWidth(type, number))
        throw EMRVException(MRVErrorDefaultOutOfRange,
                            "%s value %d is not a valid value for field '%s' of type %s", kind, number,
                            fieldName, BftToStr(type));
}

// A name of exactly 255 characters passes and one of 256 throws. The caller supplies the code so
// that each kind of name keeps its own error.
void MRVCheckObjectName(const char *kind, const AnsiString &name, Integer code) {
    if (name.size() > MRVMaxObjectNameLength)
        throw EMRVException(code, "%s name '%s' is too long: at most %d characters", kind, name,
                            Integer(MRVMaxObjectNameLength));
}

void MRVCheckFieldSettings(const TMRVFieldDefs &defs) {
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        const TMRVFieldDef *field = defs.GetFieldDef(i);
        MRVCheckObjectName("Field", field->Name, MRVErrorFieldNameTooLong);
        // BLOB settings left on a field of another type are ignored and cannot cause an error.
        if (!IsBLOBFieldType(field->BaseFieldType))
            continue;
        // The algorithm and the mode are unsigned bytes, so an upper bound is enough; the block
        // size also needs the test against 0.
        if (field->BLOBCompressionAlgorithm > acaPPM)
            throw EMRVException(MRVErrorUnknownCompressionAlgorithm,
                                "Field '%s': unknown BLOB compression algorithm %d", field->Name,
                                Integer(field->BLOBCompressionAlgorithm));
        if (field->BLOBCompressionMode > 9)
            throw EMRVException(MRVErrorInvalidCompressionMode,
                                "Field '%s': BLOB compression mode %d is not from 0 to 9", field->Name,
                                Integer(field->BLOBCompressionMode));
        if (field->BLOBBlockSize < 1 || field->BLOBBlockSize > MRVMaxBLOBBlockSize)
            throw EMRVException(MRVErrorInvalidBlobBlockSize,
                                "Field '%s': BLOB block size %d is not from 1 to %d", field->Name,
                                Int64(field->BLOBBlockSize), MRVMaxBLOBBlockSize);
    }
    // Called for its exception alone; the returned size is not needed.
    RecordBufferSizeChecked(defs, &TMRVFieldDef::MemorySize);
}

void TMRVFieldDefs::RecalcFieldOffsets() {
    // Runs before the first offset is written, so a record that is too large leaves the old
    // offsets in place, and the running memory sum below cannot overflow.
    RecordBufferSizeChecked(*this, &TMRVFieldDef::MemorySize);
    // One bit per field rounded up to whole bytes: 8 fields need 1 byte, 9 need 2. The first field
    // starts right after.
    const Integer nullBytes = (GetCount() + 7) / 8;
    Integer disk = nullBytes, memory = nullBytes;
    for (Integer i = 0; i < GetCount(); ++i) {
        TMRVFieldDef *field = GetFieldDef(i);
        // With a 4-byte field, a BLOB and another 4-byte field, the bitmap takes 1 byte and the
        // disk offsets become 1, 5 and 11.
        field->DiskOffset = disk;
        field->MemoryOffset = memory;
        disk += field->DiskSize;
        memory += field->MemorySize;
    }
}

Integer TMRVFieldDefs::GetMemoryRecordBufferSize() const {
    return RecordBufferSize(*this, &TMRVFieldDef::MemorySize);
}

Integer TMRVFieldDefs::GetDiskRecordBufferSize() const {
    return RecordBufferSize(*this, &TMRVFieldDef::DiskSize);
}

TMRVMetaObjectDef *TMRVIndexDefs::InternalAddCreated() {
    Items.push_back(std::make_unique<TMRVIndexDef>());
    return Items.back().get();
}

// Returns the first fitting index in list order, not the narrowest. The request has to match the
// leading columns, so an index on A, B serves a request for A but not one for B. An empty request
// fits the first index visible to the session.
Integer TMRVIndexDefs::FindIndex(const std::vector<AnsiString> *fieldNames,
                                 const std::vector<AnsiString> *orders, const std::vector<AnsiString> *cases,
                                 Integer sessionID, const TMRVFieldDefs *fieldDefs) const {
    if (!fieldNames)
        throw EMRVException(10389, "Nil pointer occured");
    if (!orders)
        throw EMRVException(10390, "Nil pointer occured");
    if (!cases)
        throw EMRVException(10391, "Nil pointer occured");
    const auto k = static_cast<Integer>(fieldNames->size());
    if (static_cast<Integer>(orders->size()) != k)
        throw EMRVException(10276, "Error - different list lengths. L1 = %d, L2 = %d", k,
                            static_cast<Integer>(orders->size()));
    if (static_cast<Integer>(cases->size()) != k)
        throw EMRVException(10277, "Error - different list lengths. L1 = %d, L2 = %d", k,
                            static_cast<Integer>(cases->size()));
    for (Integer d = 0; d < GetCount(); ++d) {
        const TMRVIndexDef *index = GetIndexDef(d);
        // An index with fewer columns than requested cannot deliver the order, and skipping it
        // also keeps Columns[i] below in range.
        if (!index || index->GetColumnCount() < k)
            continue;
        // A temporary index is visible only to the session that made it.
        if (index->Temporary && index->SessionID != sessionID)
            continue;
        bool fits = true;
        for (Integer i = 0; i < k && fits; ++i) {
            const TMRVIndexColumn &column = *index->Columns[i];
            const AnsiString &name = (*fieldNames)[i];
            const AnsiString &order = (*orders)[i];
            const AnsiString &caseItem = (*cases)[i];
            if (!SameText(name, column.FieldName))
                fits = false;
            else if ((order == "ASC" && column.Descending) || (order == "DESC" && !column.Descending))
                fits = false;
            else if (caseItem == "NO_CASE" && !column.CaseInsensitive)
                fits = false;
            else if (caseItem == "CASE" && column.CaseInsensitive) {
                const TMRVFieldDef *field = fieldDefs ? fieldDefs->GetFieldDefByName(name) : nullptr;
                if (field &&
                    (IsStringFieldType(field->BaseFieldType) || IsWideStringFieldType(field->BaseFieldType)))
                    fits = false;
            }
        }
        if (fits)
            return index->ObjectID;
    }
    return -1;
}

// Replaces the base version because the class to create depends on each item's ConstraintType.
// Unlike the base it makes no duplicate-name check, and an empty slot throws instead of being
// skipped.
void TMRVConstraintDefs::Assign(const TMRVMetaObjectDefs &source) {
    Clear();
    for (const auto &def : source.Items) {
        const auto *constraint = dynamic_cast<const TMRVConstraintDef *>(def.get());
        if (!constraint)
            throw EMRVException(30035, "Not implemented yet");
        TMRVConstraintDef *added = nullptr;
        switch (constraint->ConstraintType) {
        case ctPK:
            added = AddPK();
            break;
        case ctUnique:
            added = AddUnique();
            break;
        case ctNotNull:
            added = AddNotNull();
            break;
        case ctCheck:
            added = AddCheck();
            break;
        // Foreign keys (ctFK) end up here: they have no class to copy into, so the whole copy is
        // refused and not silently shortened.
        default:
            throw EMRVException(30035, "Not implemented yet");
        }
        // The object was created from the same ConstraintType, so its class matches the source and
        // the cast inside its Assign succeeds.
        added->Assign(*constraint);
    }
}

// The new constraint carries only its type; the caller fills in the names with SetNames or Assign.
// The list keeps ownership, as with the other Add methods below.
TMRVConstraintDefNotNull *TMRVConstraintDefs::AddNotNull() {
    return AddNewDef<TMRVConstraintDefNotNull>(*this);
}

TMRVConstraintDefCheck *TMRVConstraintDefs::AddCheck() {
    return AddNewDef<TMRVConstraintDefCheck>(*this);
}

TMRVConstraintDefPrimary *TMRVConstraintDefs::AddPK() {
    return AddNewDef<TMRVConstraintDefPrimary>(*this);
}

TMRVConstraintDefUnique *TMRVConstraintDefs::AddUnique() {
    return AddNewDef<TMRVConstraintDefUnique>(*this);
}
