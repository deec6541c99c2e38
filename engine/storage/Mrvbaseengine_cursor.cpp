// The concrete operations of TMRVCursor and TMRVBaseSession: field values and record buffers,
// positions, projections, ranges, and the session's named objects.
#include "Mrvbaseengine_cursor.h"

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvplanner.h"
#include "Mrvstreams.h"
#include "Mrvtypesroutines.h"
#include "Numtext.h"

// ---------------------------------------------------------------------------------------------
// Session

TMRVSessionNamedObject::TMRVSessionNamedObject(const AnsiString &name)
    : ObjectName(name.size() > 255 ? name.substr(0, 255) : name) {}

TMRVSessionNamedObject::TMRVSessionNamedObject(Integer id) : ObjectID(id) {}

TMRVBaseSession::~TMRVBaseSession() = default;

// An object with an ID is matched by that ID alone, one whose ObjectID is -1 by its name. The
// match is removed before the new object is appended, so a replaced object moves to the end of the
// list, and pointers handed out for the old one dangle from here on.
void TMRVBaseSession::SetObject(std::unique_ptr<TMRVSessionNamedObject> obj) {
    if (!obj)
        return;
    TMRVSessionNamedObject *existing =
        obj->ObjectID != -1 ? GetObjectByID(obj->ObjectID) : GetObjectByName(obj->ObjectName);
    if (existing)
        std::erase_if(NamedObjects, [existing](const auto &item) { return item.get() == existing; });
    NamedObjects.push_back(std::move(obj));
}

// Case does not count: both names are upper-cased before they are compared. The result stays owned
// by the session and lives until SetObject replaces it or DeleteObject removes it.
TMRVSessionNamedObject *TMRVBaseSession::GetObjectByName(const AnsiString &name) {
    const AnsiString wanted = AnsiUpperCase(name);
    for (const auto &item : NamedObjects)
        if (AnsiUpperCase(item->ObjectName) == wanted)
            return item.get();
    return nullptr;
}

TMRVSessionNamedObject *TMRVBaseSession::GetObjectByID(Integer id) {
    for (const auto &item : NamedObjects)
        if (item->ObjectID == id)
            return item.get();
    return nullptr;
}

void TMRVBaseSession::DeleteObject(Integer id) {
    TMRVSessionNamedObject *existing = GetObjectByID(id);
    if (existing)
        std::erase_if(NamedObjects, [existing](const auto &item) { return item.get() == existing; });
}

// ---------------------------------------------------------------------------------------------
// Cursor

namespace {

constexpr const char *InvalidFieldNumberText = "Invalid field number - FieldNo = %d, FieldCount = %d";

bool IsNarrowStringType(TMRVBaseFieldType type) {
    return type == bftChar || type == bftVarchar;
}
bool IsWideStringType(TMRVBaseFieldType type) {
    return type == bftWideChar || type == bftWideVarchar;
}

} // namespace

// Defined here and not in the header because the class holds unique_ptr members to types the
// header only declares, such as TMRVLookupPlan and TMRVScanWalk. Constructor and destructor both
// need to be able to destroy them, which takes the complete types.
TMRVCursor::TMRVCursor() = default;

// Record and key buffers belong to the implementation, which frees them before this runs.
TMRVCursor::~TMRVCursor() = default;

// Valid numbers run from 0 to the count less one. The caller passes its own error code, so the
// same range check raises a different number for each operation.
TMRVFieldDef *TMRVCursor::VisibleFieldDef(Integer fieldNo, Integer errorCode) const {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount())
        throw EMRVException(errorCode, InvalidFieldNumberText, fieldNo, FieldDefs.GetCount());
    return FieldDefs.GetFieldDef(fieldNo);
}

// Record buffers are laid out by TableFieldDefs, so a visible number must be translated before it
// can reach any bytes. If a projection shows table fields 2 and 0, visible field 0 becomes 2 and
// visible field 1 becomes 0. The second check also catches a visible field whose TableFieldNo no
// longer fits the table. The error reports the number the caller gave, not the translated one.
Integer TMRVCursor::TableFieldNoOf(Integer fieldNo, bool isTableField, Integer tableCode,
                                   Integer visibleCode) const {
    Integer tableFieldNo = fieldNo;
    if (!isTableField)
        tableFieldNo = VisibleFieldDef(fieldNo, visibleCode)->TableFieldNo;
    if (tableFieldNo < 0 || tableFieldNo >= TableFieldDefs.GetCount())
        throw EMRVException(isTableField ? tableCode : visibleCode, InvalidFieldNumberText, fieldNo,
                            TableFieldDefs.GetCount());
    return tableFieldNo;
}

// Both checks come before the change, so a failure leaves the definitions as they were. A new name
// that is already found raises 30346, even when it is the field's own. Only the table's definition
// is renamed here; the visible copy in FieldDefs keeps its name.
void TMRVCursor::RenameField(const AnsiString &oldName, const AnsiString &newName) {
    TMRVMetaObjectDef *def = TableFieldDefs.GetDefByName(oldName);
    if (!def)
        throw EMRVException(30345, "Field '%s' not found", oldName);
    if (TableFieldDefs.GetDefByName(newName))
        throw EMRVException(30346, "Cannot rename field '%s'. Field '%s' already exists", oldName, newName);
    def->Name = newName;
}

TMRVIndexDefs &TMRVCursor::GetIndexDefs() {
    return IndexDefs;
}

void TMRVCursor::FreeRecordBuffer(Byte *&buffer) {
    if (buffer)
        MemoryManager->FreeAndNillMem(buffer);
}

void TMRVCursor::SetIndexName(const AnsiString &name) {
    IndexName = name;
    // An empty or unknown name gives ID -1, which IsIndexApplied reads as no index, though
    // IndexName keeps the text as given. Naming the index already in use changes no ID, so the
    // bitmap and the look-up plans survive.
    const TMRVMetaObjectDef *def = name.empty() ? nullptr : IndexDefs.GetDefByName(name);
    const Integer id = def ? def->ObjectID : -1;
    // A bitmap of a restricted view is numbered in the order of the index it was built for.
    if (id != IndexID)
        DisableRecordBitmap();
    IndexID = id;
}

// The copy is filled in before the answer is known, so it may be used only when the result is
// true. Base types and stored sizes must both match: a text field of 21 bytes does not go straight
// into one of 31. BLOB fields are refused whatever their size.
bool TMRVCursor::PrepareDirectFieldCopy(Integer fieldNo, bool isTableField, Integer destFieldNo,
                                        const TMRVCursor &dest, TMRVDirectFieldCopy &copy) const {
    const TMRVFieldDefs &sourceDefs = isTableField ? TableFieldDefs : FieldDefs;
    if (fieldNo < 0 || fieldNo >= sourceDefs.GetCount())
        throw EMRVException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
                            sourceDefs.GetCount());
    if (destFieldNo < 0 || destFieldNo >= dest.FieldDefs.GetCount())
        throw EMRVException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d", destFieldNo,
                            dest.FieldDefs.GetCount());
    copy.SourceTableNo = isTableField ? fieldNo : sourceDefs.GetFieldDef(fieldNo)->TableFieldNo;
    copy.DestTableNo = dest.FieldDefs.GetFieldDef(destFieldNo)->TableFieldNo;
    const TMRVFieldDef *source = TableFieldDefs.GetFieldDef(copy.SourceTableNo);
    const TMRVFieldDef *target = dest.TableFieldDefs.GetFieldDef(copy.DestTableNo);
    copy.SourceOffset = source->MemoryOffset;
    copy.DestOffset = target->MemoryOffset;
    copy.Size = source->MemorySize;
    return source->BaseFieldType == target->BaseFieldType && !IsBLOBFieldType(source->BaseFieldType) &&
           source->MemorySize == target->MemorySize;
}

bool TMRVCursor::GetFieldData(Integer fieldNo, void *dest, const Byte *buffer) const {
    const TMRVFieldDef *def = VisibleFieldDef(fieldNo, 10005);
    // The leading :: picks the free routine; without it the name would mean this method. The free
    // routine works on table field numbers, hence the translation through TableFieldNo.
    return ::GetFieldData(def->TableFieldNo, TableFieldDefs, dest, buffer);
}

void TMRVCursor::SetFieldData(Integer fieldNo, const void *source, Byte *buffer) {
    const TMRVFieldDef *def = VisibleFieldDef(fieldNo, 10006);
    ::SetFieldData(def->TableFieldNo, TableFieldDefs, source, buffer);
}

// SetFieldValue copies no more bytes than the new value has, so the tail of a longer old text can
// remain. In a field of 10 bytes, "Paris" and its terminator written over "Amsterdam" leave "dam"
// behind; bytes 5 to 9 are zeroed here. Afterwards equal texts in a field are also equal byte for
// byte.
void TMRVCursor::ClearStringFieldsGarbage(Byte *buffer) const {
    for (Integer i = 0; i < TableFieldDefs.GetCount(); ++i) {
        const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(i);
        const bool narrow = IsNarrowStringType(def->BaseFieldType);
        const bool wide = IsWideStringType(def->BaseFieldType);
        if (!narrow && !wide)
            continue;
        Byte *field = buffer + def->MemoryOffset;
        const Integer size = def->MemorySize;
        // A null field has no meaningful content, so all of it is zeroed without looking for a
        // terminator.
        if (CheckNullFlag(i, buffer)) {
            std::memset(field, 0, static_cast<std::size_t>(size));
            continue;
        }
        // From the terminator (past the last character) to the end of the field.
        Integer end = size;
        if (narrow) {
            const void *zero = std::memchr(field, 0, static_cast<std::size_t>(size));
            if (zero)
                end = static_cast<Integer>(static_cast<const Byte *>(zero) - field);
        } else {
            // Steps by whole two-byte characters. The bytes 41 00 00 04 contain two zeros side by
            // side, but they belong to two different characters and end nothing.
            for (Integer p = 0; p + 1 < size; p += 2)
                if (field[p] == 0 && field[p + 1] == 0) {
                    end = p;
                    break;
                }
        }
        if (end < size)
            std::memset(field + end, 0, static_cast<std::size_t>(size - end));
    }
}

void TMRVCursor::GetFieldValue(TMRVVariant &value, Integer fieldNo, bool isTableField) const {
    const Integer tableFieldNo = TableFieldNoOf(fieldNo, isTableField, 20191, 10317);
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(tableFieldNo);
    // The null flag decides before the bytes are read, because a field set to null may still hold
    // its former value. The cleared variant is given the field's type.
    if (CheckNullFlag(tableFieldNo, CurrentRecordBuffer)) {
        value.Clear(def->BaseFieldType);
        return;
    }
    value.SetData(CurrentRecordBuffer + def->MemoryOffset, def->MemorySize, def->BaseFieldType);
}

void TMRVCursor::SetFieldValue(const TMRVVariant &value, Integer fieldNo, bool isTableField, Byte *buffer) {
    if (!buffer)
        buffer = CurrentRecordBuffer;
    const Integer tableFieldNo = TableFieldNoOf(fieldNo, isTableField, 20192, 20193);
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(tableFieldNo);
    // Only the flag is set; the old bytes stay in the field until something overwrites or clears
    // them.
    if (value.GetIsNull()) {
        SetNullFlag(true, tableFieldNo, buffer);
        return;
    }
    // The conversion works on a copy, so the caller's value keeps its own type.
    TMRVVariant cast;
    cast.Assign(value);
    if (cast.GetDataType() != def->BaseFieldType)
        cast.Cast(def->BaseFieldType);
    Byte *field = buffer + def->MemoryOffset;
    const Integer size = def->MemorySize;
    Integer count = std::min(cast.GetDataSize(), size);
    // A text longer than the field keeps its terminator, so the field never runs into the next.
    if (IsNarrowStringType(def->BaseFieldType) && count >= size) {
        // In a field of 11 bytes a text of 20 characters gives count 11, which drops to 10: ten
        // characters are copied and byte 10 is the terminator. The later copy stops before that
        // byte.
        count = size - 1;
        field[count] = 0;
    } else if (IsWideStringType(def->BaseFieldType) && count >= size - 1) {
        // The terminator takes two bytes, and masking the lowest bit keeps the count on a
        // character boundary. A size of 22 gives 20 bytes of text with zeros at 20 and 21; an odd
        // size of 23 gives the same.
        count = (size - 2) & ~1;
        field[count] = 0;
        field[count + 1] = 0;
    }
    if (count > 0 && cast.GetData())
        std::memcpy(field, cast.GetData(), static_cast<std::size_t>(count));
    SetNullFlag(false, tableFieldNo, buffer);
}

Byte *TMRVCursor::AllocateRecordBuffer() const {
    return static_cast<Byte *>(MemoryManager->AllocMem(RecordBufferSize));
}

Byte *TMRVCursor::AllocateKeyRecordBuffer() const {
    return static_cast<Byte *>(MemoryManager->GetMem(KeyBufferSize));
}

// The whole buffer is zeroed first, including the six bytes after the record data. Defaults are
// then left out, so a field that no search value is set for does not carry its default into the
// key.
void TMRVCursor::InternalInitKeyBuffer(Byte *keyBuffer) {
    std::memset(keyBuffer, 0, static_cast<std::size_t>(KeyBufferSize));
    InternalInitRecord(keyBuffer, false);
}

// Two flag bytes and a six-byte record ID fill the eight bytes exactly. The caller owns the block
// and gives it back through FreePosition.
Byte *TMRVCursor::SavePosition() const {
    Byte *position = static_cast<Byte *>(MemoryManager->AllocMem(8));
    position[0] = IsBOF ? 1 : 0;
    position[1] = IsEOF ? 1 : 0;
    MRVWritePageItemID(position + 2, CurrentRecordID);
    return position;
}

// Restores the flags and the record ID only; CurrentRecordBuffer still holds whatever was read
// last. The block is not freed, so it can be restored more than once.
void TMRVCursor::RestorePosition(const Byte *position) {
    IsBOF = position[0] != 0;
    IsEOF = position[1] != 0;
    CurrentRecordID = MRVReadPageItemID(position + 2);
}

void TMRVCursor::FreePosition(Byte *&position) const {
    if (position)
        MemoryManager->FreeAndNillMem(position);
}

// The view changes (index, range, filter, distinct): what was found and planned in it goes.
void TMRVCursor::DisableRecordBitmap() {
    // The bitmap is emptied but the object is kept. The plans are forgotten even when there is no
    // bitmap.
    if (RecordBitmap)
        RecordBitmap->Clear();
    ForgetLookupPlans();
}

void TMRVCursor::ForgetLookupPlans() {
    // Another session's rollback forgets the walks of every cursor of the table, under this lock.
    TMRVTableDataLock lock(TableData);
    // Counted even if no plan exists, since records read ahead are judged by this number alone.
    ++ViewChanges;
    LocatePlan.reset();
    FindKeyPlan.reset();
    FirstStepPlan.reset();
    NextStepPlan.reset();
    UniqueStepMatch.Forget();
    ScanWalk.reset();
}

// The bytes are copied, so the note outlives the buffer they came from. A negative size counts as
// zero.
void TMRVStepRecord::Note(const Byte *record, Integer size, const TMRVPageItemID &recordID) {
    FRecord.assign(record, record + std::max<Integer>(size, 0));
    FRecordID = recordID;
    FNoted = true;
}

void TMRVUniqueStepMatch::Note(const TMRVCursor &cursor, const TMRVTableData &table,
                               const TMRVPageItemID &recordID) {
    // Overwriting the flag also drops an earlier note when the new record does not qualify.
    FValid = !table.DatabaseData->MultiUser && table.RecordManager && cursor.SQLFilterExpression;
    if (!FValid)
        return;
    FTable = &table;
    FFilter = cursor.SQLFilterExpression;
    FRecordID = recordID;
    FTableState = table.RecordManager->TableState;
}

// True means that a step forward from the current record can find nothing, so no look-up is
// needed. If the note was taken at TableState 12 and the table now stands at 13, the answer is
// false and the step must really be made. The cursor must also stand on the noted record itself,
// not at either edge. The stored table and filter pointers are only compared, never followed.
bool TMRVUniqueStepMatch::StepsPast(const TMRVCursor &cursor, const TMRVTableData &table) const {
    return FValid && FTable == &table && FFilter == cursor.SQLFilterExpression &&
           cursor.CurrentRecordID == FRecordID && !cursor.IsBOF && !cursor.IsEOF &&
           !table.DatabaseData->MultiUser && table.RecordManager &&
           table.RecordManager->TableState == FTableState;
}

void TMRVCursor::ApplyProjection(const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &aliases) {
    if (fieldNames.size() != aliases.size())
        throw EMRVException(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                            static_cast<Integer>(fieldNames.size()), static_cast<Integer>(aliases.size()));
    if (fieldNames.empty())
        throw EMRVException(10322, "No fields were specified while setting projection");
    // Check every name before the visible fields change.
    for (const AnsiString &name : fieldNames)
        if (TableFieldDefs.GetDefNumberByName(name) < 0)
            throw EMRVException(10323, "Cannot find field %s", name);
    // Names and list lengths have been checked by now, so a rejected projection leaves the
    // previous visible fields in place.
    FieldDefs.Clear();
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        const Integer tableFieldNo = TableFieldDefs.GetDefNumberByName(fieldNames[i]);
        TMRVFieldDef *def = FieldDefs.AddCreated();
        def->Assign(*TableFieldDefs.GetFieldDef(tableFieldNo));
        def->TableFieldNo = tableFieldNo;
        // A field with an empty alias keeps the name copied from the table.
        if (aliases[i].empty())
            continue;
        // The alias, else alias_1, alias_2, ... whichever no other visible field has.
        AnsiString name = aliases[i];
        for (Integer n = 1;; ++n) {
            bool taken = false;
            // The field just added is last in the list and is left out of the comparison; only the
            // earlier ones count. The aliases Total, total and TOTAL become Total, total_1 and
            // TOTAL_2, as case is ignored and TOTAL_1 is already taken.
            for (Integer j = 0; j + 1 < FieldDefs.GetCount(); ++j)
                if (AnsiSameUpperCase(FieldDefs.GetDef(j)->Name, name))
                    taken = true;
            if (!taken)
                break;
            name = aliases[i] + "_" + IntToStr(n);
        }
        def->Name = name;
    }
    // From now on InitFieldDefsFrom leaves FieldDefs alone, so the projection survives a reload of
    // the table's definitions.
    IsProjected = true;
}

// The keys are borrowed and therefore not freed. IsRangeApplied looks at the two pointers only, so
// the field counts and exclusive flags may keep their old values.
void TMRVCursor::ResetRange() {
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    DisableRecordBitmap();
}

// Either key may be nil, and one key is enough for the range to count as applied. The caller must
// keep both buffers alive until the range is reset or replaced.
void TMRVCursor::ApplyRange(Byte *startKey, Byte *endKey, Integer startKeyFieldCount,
                            Integer endKeyFieldCount, bool startExclusive, bool endExclusive) {
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    RangeStartKeyFieldCount = startKeyFieldCount;
    RangeEndKeyFieldCount = endKeyFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    DisableRecordBitmap();
}

// The comparison has to come before the assignment. It is by address: the same expression object
// with new constants counts as the same filter and keeps its step plans, while another object, or
// nil, drops them all. A non-nil expression is bound again in both cases.
void TMRVCursor::SetSQLFilter(TMRVExpression *expression, TMRVExprAO *op, TMRVCursor *cursor) {
    if (expression && expression == SQLFilterExpression)
        RestartSQLFilter();
    else
        ForgetLookupPlans();
    SQLFilterExpression = expression;
    FSQLFilterRunsCorrelatedSubqueries = expression && expression->HasCorrelatedSubqueries();
    if (expression)
        expression->AssignCursor(this, op, cursor);
}

// The previous filter is freed by the move. The flag is worked out once here, so
// FiltersRunCorrelatedSubqueries need not ask the expression each time.
void TMRVCursor::SetFilterExpression(std::unique_ptr<TMRVExpression> expression) {
    FilterExpression = std::move(expression);
    FFilterRunsCorrelatedSubqueries = FilterExpression && FilterExpression->HasCorrelatedSubqueries();
}

void TMRVCursor::RestartSQLFilter() {
    // The same filter again, its constants perhaps new: what was found under it goes, the plans of
    // its steps stay (each use checks them against the constants as they are then).
    std::unique_ptr<TMRVLookupPlan> first = std::move(FirstStepPlan), next = std::move(NextStepPlan);
    // This call ends in ForgetLookupPlans, which would reset both step plans; they get through it
    // only because the locals hold them. The other plans, the unique step note and the scan walk
    // do go.
    DisableRecordBitmap();
    FirstStepPlan = std::move(first);
    NextStepPlan = std::move(next);
}

// Relies on offsets already computed and on the last field lying at the end of the record. A last
// field at offset 40 with 4 bytes gives RecordDataSize 44, the record ID at 44, a key buffer of 50
// bytes and a record buffer of 51. Buffers allocated before a change of these sizes no longer fit.
void TMRVCursor::RecalcRecordSizes() {
    const Integer count = TableFieldDefs.GetCount();
    if (count == 0) {
        FirstFieldOffset = 0;
        RecordDataSize = 0;
    } else {
        FirstFieldOffset = TableFieldDefs.GetFieldDef(0)->MemoryOffset;
        const TMRVFieldDef *last = TableFieldDefs.GetFieldDef(count - 1);
        RecordDataSize = last->MemoryOffset + last->MemorySize;
    }
    RecordIDOffset = RecordDataSize;
    KeyBufferSize = RecordDataSize + 6;
    RecordBufferSize = RecordDataSize + 7;
    RecordCompareSize = RecordDataSize + 7;
}

// The order matters: offsets are computed before the sizes that derive from them, and the table
// fields are complete before the visible ones are copied. Under a projection the visible fields
// keep their TableFieldNo, which then refers to the new table definitions.
void TMRVCursor::InitFieldDefsFrom(const TMRVFieldDefs &tableFields, const TMRVConstraintDefs &constraints) {
    TableFieldDefs.Assign(tableFields);
    TableFieldDefs.RecalcFieldOffsets();
    for (Integer i = 0; i < TableFieldDefs.GetCount(); ++i)
        TableFieldDefs.GetFieldDef(i)->TableFieldNo = i;
    RecalcRecordSizes();
    if (!IsProjected) {
        FieldDefs.Assign(TableFieldDefs);
        for (Integer i = 0; i < FieldDefs.GetCount(); ++i)
            FieldDefs.GetFieldDef(i)->TableFieldNo = i;
    }
    ConstraintDefs.Assign(constraints);
}

// A table field's own name wins over an alias. If Price is shown as Cost, then Cost leads to
// Price, unless the table itself has a field named Cost. The number returned is always a table
// field number, as SetExprFieldValue expects. When nothing is found, info is left untouched.
bool TMRVCursor::FindExprField(const AnsiString &name, TMRVExprFieldInfo &info) const {
    Integer tableFieldNo = TableFieldDefs.GetDefNumberByName(name);
    if (tableFieldNo < 0) {
        const TMRVFieldDef *visible = FieldDefs.GetFieldDefByName(name);
        if (!visible)
            return false;
        tableFieldNo = visible->TableFieldNo;
        if (tableFieldNo < 0 || tableFieldNo >= TableFieldDefs.GetCount())
            return false;
    }
    const TMRVFieldDef *def = TableFieldDefs.GetFieldDef(tableFieldNo);
    info.FieldNo = tableFieldNo;
    info.Offset = def->MemoryOffset;
    info.MemorySize = def->MemorySize;
    info.DataSize = def->FieldSize;
    info.DataType = def->AdvancedFieldType;
    return true;
}
