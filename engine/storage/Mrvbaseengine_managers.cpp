// The field, index and constraint managers shared by every engine variant, and the concrete part
// of the index base.
#include "Mrvbaseengine_managers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Ansistrings.h"
#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_metastream.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvconverts.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvtypesroutines.h"
#include "Numtext.h"
#include "Syncobjs.h"

namespace {

// Holds a table's field, index and constraint definitions and does the work they call for on each
// record: converting between stored and memory form, filling autoincrements and defaults, keeping
// indexes in step and checking constraints. The managers reach each other through their
// TMRVTableData, so constraints can be linked to object IDs once the fields and indexes are
// defined. Index objects come from an installed factory, are opened on first use and carry their
// own copy of the definition, which has to be kept in line with the one in IndexDefs.
TMRVRecordIndexFactory RecordIndexFactory;
// While this is empty, MRVAddConstraintForIndex builds the constraint itself.
TMRVAddConstraintForIndex AddConstraintForIndexService;

constexpr const char *MostUpdatedText = "Invalid table header data";

} // namespace

void SetMRVRecordIndexFactory(TMRVRecordIndexFactory factory) {
    // Stored without a lock, so it belongs to start-up, before a table creates or opens an index.
    RecordIndexFactory = std::move(factory);
}
const TMRVRecordIndexFactory &GetMRVRecordIndexFactory() {
    return RecordIndexFactory;
}

// ---------------------------------------------------------------------------------------------
// Field manager

TMRVBaseFieldManager::TMRVBaseFieldManager(TMRVTableData *tableData)
    : FieldDefs(std::make_unique<TMRVFieldDefs>()), TableData(tableData) {}

TMRVBaseFieldManager::~TMRVBaseFieldManager() = default;

void TMRVBaseFieldManager::LoadMetadata(TMRVStream *stream) {
    LoadFieldDefsFromStream(*FieldDefs, stream);
    RecalcFieldOffsets();
    // Sizes the counters to the fields just loaded and sets them to their starting values.
    // Counters saved in a table header must therefore be read by LoadMostUpdated after this call,
    // or they would be overwritten.
    InitLastAutoIncValues();
}

void TMRVBaseFieldManager::SaveMetadata(TMRVStream *stream) const {
    SaveFieldDefsToStream(*FieldDefs, stream);
}

// Reads a 4-byte count and then 8 bytes for each counter, and leaves position just behind them.
// Both checks come before anything is changed, so a refused header leaves position and the
// counters as they were.
void TMRVBaseFieldManager::LoadMostUpdated(const Byte *buffer, Integer size, Integer &position) {
    if (position < 0 || size - position < 4)
        throw EMRVException(20164, MostUpdatedText);
    const Integer n = MRVLoad<Integer>(buffer + position);
    // Dividing the room left, instead of multiplying n, cannot overflow. With size 100 and
    // position 0 at most (100 - 0 - 4) / 8 = 12 counters are accepted.
    if (n < 0 || n > (size - position - 4) / 8)
        throw EMRVException(20164, MostUpdatedText);
    position += 4;
    // The number of counters comes from the buffer and need not equal the number of fields, which
    // is why the autoincrement methods test a field number against both.
    LastAutoincValues.assign(static_cast<std::size_t>(n), 0);
    for (Int64 &value : LastAutoincValues) {
        value = MRVLoad<Int64>(buffer + position);
        position += 8;
    }
}

void TMRVBaseFieldManager::SaveMostUpdated(Byte *buffer, Integer size, Integer &position) const {
    const Integer n = static_cast<Integer>(LastAutoincValues.size());
    // Computed in 64 bits so that a large count cannot wrap. Three counters need 4 + 24 = 28
    // bytes, and too little room is refused before the first byte is written.
    if (position < 0 || static_cast<Int64>(size) - position < 4 + 8 * static_cast<Int64>(n))
        throw EMRVException(20164, MostUpdatedText);
    MRVStore<Integer>(buffer + position, n);
    position += 4;
    for (Int64 value : LastAutoincValues) {
        MRVStore<Int64>(buffer + position, value);
        position += 8;
    }
}

void TMRVBaseFieldManager::RecalcFieldOffsets() {
    FieldDefs->RecalcFieldOffsets();
    // TableFieldNo repeats a field's position in the list, so it has to be renewed together with
    // the offsets whenever fields are added, removed or moved.
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i)
        FieldDefs->GetFieldDef(i)->TableFieldNo = i;
}

void TMRVBaseFieldManager::InitLastAutoIncValues() {
    // One counter for each field, autoincrement or not, so that a field number indexes the vector
    // directly. The others stay 0.
    LastAutoincValues.assign(static_cast<std::size_t>(FieldDefs->GetCount()), 0);
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i) {
        const TMRVFieldDef *def = FieldDefs->GetFieldDef(i);
        // The initial value counts as already used: with an initial value of 0 and an increment of
        // 1, the first number given out is 1.
        if (IsAutoincFieldType(def->AdvancedFieldType))
            LastAutoincValues[static_cast<std::size_t>(i)] = def->AutoincInitialValue;
    }
}

namespace {

// A field's stored bytes, and zeros for the rest of its memory form (a BLOB's cache handle).
void ConvertField(const TMRVFieldDef &def, const Byte *source, Byte *destination) {
    // Relies on DiskSize not being larger than MemorySize; otherwise the copy would run into the
    // next field's memory.
    std::memcpy(destination + def.MemoryOffset, source + def.DiskOffset,
                static_cast<std::size_t>(def.DiskSize));
    if (def.MemorySize > def.DiskSize)
        std::memset(destination + def.MemoryOffset + def.DiskSize, 0,
                    static_cast<std::size_t>(def.MemorySize - def.DiskSize));
}

} // namespace

void TMRVBaseRecordManager::ScanRecords(Integer sessionID, TMRVNavigationInfo &info,
                                        const std::function<bool()> &accept) {
    for (;;) {
        // The caller chooses the mode in info and it is not changed here. It has to be one that
        // moves on, or the same record would come back until accept takes it. Afterwards info
        // holds the accepted record, or a result other than grrOK when the records ran out or a
        // read failed.
        GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != grrOK || accept())
            return;
    }
}

void TMRVBaseRecordManager::ReadRecords(Integer sessionID, const TMRVPageItemID *recordIDs, std::size_t count,
                                        TMRVNavigationInfo &info, const std::function<bool()> &visit) {
    for (std::size_t i = 0; i < count; ++i) {
        // Set anew for each record, so that nothing left by the last read or by visit steers this
        // one.
        info.GetRecordMode = grmCurrent;
        info.RecordID = recordIDs[i];
        info.IsBOF = false;
        info.IsEOF = false;
        GetRecordBuffer(sessionID, info);
        // Called even when the read failed, so visit has to look at info.GetRecordResult before it
        // uses the buffer. Answering false ends the walk.
        if (!visit())
            return;
    }
}

// Runs for every record read: the definitions are walked once and every byte of the memory form
// (the null flags, then the fields one after the other) is written once. Fields whose stored form
// is their memory form (all but BLOBs) lie at the same places in both while no BLOB comes before
// them, so such a run of fields is one copy.
void TMRVBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const Byte *source, Byte *destination) const {
    const auto &items = FieldDefs->Items;
    // The first run starts at byte 0 of both forms and covers the null flags, one bit for each
    // field: 10 fields take (10 + 7) / 8 = 2 bytes.
    std::size_t runMemory = 0, runDisk = 0, runSize = (items.size() + 7) / 8;
    for (const auto &item : items) {
        const auto &def = static_cast<const TMRVFieldDef &>(*item);
        const auto memory = static_cast<std::size_t>(def.MemoryOffset),
                   disk = static_cast<std::size_t>(def.DiskOffset);
        const bool sameForm = def.DiskSize == def.MemorySize;
        // The field joins the run when it begins exactly where the run ends in both forms. With
        // one byte of flags and 4-byte fields at 1 and 5, the run grows from 1 to 5 to 9 bytes and
        // is copied once.
        if (sameForm && memory == runMemory + runSize && disk == runDisk + runSize) {
            runSize += static_cast<std::size_t>(def.DiskSize);
            continue;
        }
        // The field does not fit the run, so what has been gathered is copied before a new run
        // begins. An empty run copies nothing.
        std::memcpy(destination + runMemory, source + runDisk, runSize);
        if (sameForm) {
            runMemory = memory;
            runDisk = disk;
            runSize = static_cast<std::size_t>(def.DiskSize);
        } else {
            ConvertField(def, source, destination);
            // The next run starts empty right behind this field, with a separate place for each
            // form. A field of 8 stored and 16 memory bytes at place 9 in both leaves memory at 25
            // and disk at 17, and the fields after it can join up again from there.
            runMemory = memory + static_cast<std::size_t>(def.MemorySize);
            runDisk = disk + static_cast<std::size_t>(def.DiskSize);
            runSize = 0;
        }
    }
    // The loop copies a run when the next field breaks it, so the last one is still pending here.
    // Without this line the trailing fields, or even the whole record, would be missing.
    std::memcpy(destination + runMemory, source + runDisk, runSize);
}

void TMRVBaseFieldManager::DiskRecordFieldsToMemRecordBuffer(const Byte *source, Byte *destination,
                                                             const std::vector<Integer> &fieldNos) const {
    const auto &items = FieldDefs->Items;
    // The null flags of all fields are copied, but values just for the listed ones. The other
    // fields keep whatever destination held, so their bytes must not be read even where their flag
    // says not null.
    std::memcpy(destination, source, (items.size() + 7) / 8);
    // at() makes a field number out of range raise instead of reading past the definitions; a
    // negative one becomes huge in the cast and is caught too.
    for (const Integer fieldNo : fieldNos)
        ConvertField(static_cast<const TMRVFieldDef &>(*items.at(static_cast<std::size_t>(fieldNo))), source,
                     destination);
}

void TMRVBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const Byte *source, Byte *destination) const {
    const auto &items = FieldDefs->Items;
    // Clears the whole stored record first, so that bytes no field covers do not carry old memory
    // contents to the disk. The destination must hold GetDiskRecordBufferSize bytes.
    std::memset(destination, 0, static_cast<std::size_t>(FieldDefs->GetDiskRecordBufferSize()));
    std::memcpy(destination, source, (items.size() + 7) / 8);
    for (const auto &item : items) {
        const auto &def = static_cast<const TMRVFieldDef &>(*item);
        // Just the stored part is written. What the memory form has beyond DiskSize, such as a
        // BLOB's cache handle, stays behind.
        std::memcpy(destination + def.DiskOffset, source + def.MemoryOffset,
                    static_cast<std::size_t>(def.DiskSize));
    }
}

bool TMRVBaseFieldManager::CompareRecordBuffers(const Byte *buffer1, const Byte *buffer2) const {
    const auto nullBytes = static_cast<std::size_t>((FieldDefs->GetCount() + 7) / 8);
    if (std::memcmp(buffer1, buffer2, nullBytes) != 0)
        return false;
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i) {
        // DiskSize bytes are compared even in the memory form, so two records that differ merely
        // in a BLOB's cache handle count as equal. A field that is null in both still has its
        // bytes compared, so different leftovers under the flag make the records differ.
        const TMRVFieldDef *def = FieldDefs->GetFieldDef(i);
        if (std::memcmp(buffer1 + def->MemoryOffset, buffer2 + def->MemoryOffset,
                        static_cast<std::size_t>(def->DiskSize)) != 0)
            return false;
    }
    return true;
}

// Asked on every record change: the definitions are walked without an index check per field.
bool TMRVBaseFieldManager::BlobFieldsPresent() const {
    for (const auto &item : FieldDefs->Items) {
        const auto &def = static_cast<const TMRVFieldDef &>(*item);
        if (!IsBLOBFieldType(def.BaseFieldType))
            continue;
        // The walk ends at the first BLOB field, so the block size is checked for that one alone.
        if (def.BLOBBlockSize == 0)
            throw EMRVException(10421, "BLOB block size should be > 0 for field %s", def.Name);
        return true;
    }
    return false;
}

namespace {

// An integer default that the field's stored width cannot hold is refused when it is applied, as a
// value written through the field would be; the cast would keep its low bits.
void CheckDefaultFits(const TMRVFieldDef &def, const TMRVVariant &value) {
    MRVCheckValueFitsField("Default", def.Name, def.BaseFieldType, value);
}

} // namespace

// Steps the shared counter and answers the new number. The counter is written at the very end, so
// a raise leaves it unchanged and a later call meets the same limit again.
Int64 TMRVBaseFieldManager::GetNextAutoincVal(Integer fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldDefs->GetCount())
        throw EMRVException(30402, "Field #%d not found", fieldNo);
    if (fieldNo >= static_cast<Integer>(LastAutoincValues.size()))
        throw EMRVException(30403, "Field #%d not found", fieldNo);
    const TMRVFieldDef *def = FieldDefs->GetFieldDef(fieldNo);
    // An increment of 0 would hand out the same number for ever, so it counts as 1.
    const Int64 increment = def->AutoincIncrement == 0 ? 1 : def->AutoincIncrement;
    Int64 &last = LastAutoincValues[static_cast<std::size_t>(fieldNo)];
    Int64 value = 0;
    // Passing the 64-bit range counts as passing the maximum.
    const bool overflow = __builtin_add_overflow(last, increment, &value);
    // A maximum of 0 means none is set, and the stored width still limits the value. In a one-byte
    // unsigned field whose counter is 255, the next value 256 does not fit: the call raises 20160,
    // or starts again when the field is cycled.
    if (overflow || (def->AutoincMaxValue != 0 && value > def->AutoincMaxValue) ||
        !MRVFitsStoredWidth(def->BaseFieldType, value)) {
        if (!def->AutoincCycled)
            throw EMRVException(20160, "Autoinc max value exceeded for field '%s'", def->Name);
        // A cycle restarts at the minimum itself, not at the initial value and not one increment
        // above the minimum.
        value = def->AutoincMinValue;
    }
    last = value;
    return value;
}

Int64 TMRVBaseFieldManager::GetNextAutoinc(TMRVBaseSession *session, Integer fieldNo) {
    const Int64 value = GetNextAutoincVal(fieldNo);
    // Remembered in the session under the field's object ID, where GetLastAutoinc looks first. The
    // number is drawn before this, so a failed draw leaves the session's old value.
    if (session)
        session->SetObject(std::make_unique<TMRVSessionNamedObjectSequenceValue>(
            FieldDefs->GetFieldDef(fieldNo)->ObjectID, value));
    return value;
}

void TMRVBaseFieldManager::UpdateLastAutoinc(TMRVBaseSession *session, Integer fieldNo, Int64 value) {
    if (fieldNo < 0 || fieldNo >= static_cast<Integer>(LastAutoincValues.size()) ||
        fieldNo >= FieldDefs->GetCount())
        throw EMRVException(30403, "Field #%d not found", fieldNo);
    Int64 &last = LastAutoincValues[static_cast<std::size_t>(fieldNo)];
    // The counter just moves up. At 10, a value of 7 changes neither the counter nor the session's
    // remembered value, while 15 raises it, and with an increment of 1 the next number is 16.
    if (last >= value)
        return;
    last = value;
    if (session)
        session->SetObject(std::make_unique<TMRVSessionNamedObjectSequenceValue>(
            FieldDefs->GetFieldDef(fieldNo)->ObjectID, value));
}

Int64 TMRVBaseFieldManager::GetLastAutoinc(TMRVBaseSession *session, Integer fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldDefs->GetCount())
        throw EMRVException(30402, "Field #%d not found", fieldNo);
    const TMRVFieldDef *def = FieldDefs->GetFieldDef(fieldNo);
    // The session's own last number wins over the shared counter, which other sessions may have
    // moved since.
    if (session) {
        if (auto *sequence =
                dynamic_cast<TMRVSessionNamedObjectSequenceValue *>(session->GetObjectByID(def->ObjectID)))
            return sequence->SequenceValue;
        // In multi-user mode the shared counter is not offered instead, as it may hold a number
        // drawn by another session.
        if (session->MultiUser)
            throw EMRVException(
                30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", def->Name);
    }
    if (IsAutoincFieldType(def->AdvancedFieldType) &&
        fieldNo < static_cast<Integer>(LastAutoincValues.size()))
        return LastAutoincValues[static_cast<std::size_t>(fieldNo)];
    return 0;
}

void TMRVBaseFieldManager::ApplyAutoincsToRecordBuffer(TMRVBaseSession *session, Byte *record) {
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i) {
        const TMRVFieldDef *def = FieldDefs->GetFieldDef(i);
        if (!IsAutoincFieldType(def->AdvancedFieldType))
            continue;
        // At most 8 bytes, because the number is copied out of an Int64. A negative size becomes
        // 0.
        const auto size = static_cast<std::size_t>(std::clamp(def->MemorySize, 0, 8));
        // A null field gets the next number. A field that already has a value keeps it and pulls
        // the counter along: with the counter at 5 and a supplied 20, the next number is 21 for an
        // increment of 1.
        if (CheckNullFlag(i, record)) {
            const Int64 value = GetNextAutoinc(session, i);
            std::memcpy(record + def->MemoryOffset, &value, size); // the low bytes (little-endian)
            SetNullFlag(false, i, record);
        } else {
            // Read with its sign: a negative value must not push the counter past the field's width.
            const auto value =
                static_cast<Int64>(MRVLoadIntegerBits(record + def->MemoryOffset, def->BaseFieldType));
            UpdateLastAutoinc(session, i, value);
        }
    }
}

bool TMRVBaseFieldManager::HasDefaultValues() const {
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i) {
        const TMRVFieldDef *def = FieldDefs->GetFieldDef(i);
        if (def->DefaultValue && !def->DefaultValue->GetIsNull())
            return true;
    }
    return false;
}

// Overwrites the field whether or not it is null already, so defaults have to go in before the
// caller's own values.
void TMRVBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TMRVBaseSession * /*session*/, Byte *record) {
    for (Integer i = 0; i < FieldDefs->GetCount(); ++i) {
        TMRVFieldDef *def = FieldDefs->GetFieldDef(i);
        // This gate holds for computed defaults too: a field whose DefaultValue is missing or null
        // gets none, even if it has a DefaultValueExpr.
        if (!def->DefaultValue || def->DefaultValue->GetIsNull())
            continue;
        TMRVVariant value;
        if (def->DefaultValueExpr) {
            const TMRVVariant *computed = def->DefaultValueExpr->GetValue(false);
            if (computed)
                value.Assign(*computed);
        } else {
            value.Assign(*def->DefaultValue);
        }
        // A default that comes out null leaves the field's bytes and null flag as they were.
        if (value.GetIsNull())
            continue;
        // Has to come before the cast, after which a value too large for the field could no longer
        // be recognised.
        CheckDefaultFits(*def, value);
        if (value.GetDataType() != def->BaseFieldType)
            value.Cast(def->BaseFieldType);
        value.CopyDataToAddress(record + def->MemoryOffset, def->MemorySize);
        SetNullFlag(false, i, record);
    }
}

// ---------------------------------------------------------------------------------------------
// Index base

TMRVIndex::TMRVIndex(TMRVBaseIndexManager *indexManager)
    : Definition(std::make_unique<TMRVIndexDef>()), IndexManager(indexManager) {}

TMRVIndex::~TMRVIndex() = default;

void TMRVIndex::CreateIndex(TMRVCursor * /*cursor*/, const TMRVIndexDef &def) {
    // A caller may pass the object's own Definition, and assigning it to itself is skipped. The
    // base merely takes the definition over; building the index is left to the derived class.
    if (&def != Definition.get())
        Definition->Assign(def);
}

void TMRVIndex::OpenIndex(const TMRVIndexDef &def) {
    if (&def != Definition.get())
        Definition->Assign(def);
}

// ---------------------------------------------------------------------------------------------
// Index manager

TMRVBaseIndexManager::TMRVBaseIndexManager(TMRVTableData *tableData, TMRVPageManager *temporaryPageManager)
    : TableData(tableData), IndexDefs(std::make_unique<TMRVIndexDefs>()),
      PageManager(tableData ? tableData->PageManager : nullptr), TemporaryPageManager(temporaryPageManager) {
    // A new manager gets a stamp of its own, so one remembered from a destroyed manager cannot
    // match it, even at the same address.
    DefsChanged();
}

TMRVBaseIndexManager::~TMRVBaseIndexManager() = default;

// One counter for every manager of the process: a stamp is never seen twice.
void TMRVBaseIndexManager::DefsChanged() {
    // Atomic because managers of different tables may stamp at the same time under different
    // locks. The first stamp given out is 1, so 0 can stand for no definitions seen yet.
    static std::atomic<std::uint64_t> stamps{0};
    FDefsStamp = ++stamps;
}

void TMRVBaseIndexManager::LoadMetadata(TMRVStream *stream) {
    // Stamped before the load, so that even a load failing halfway has made the earlier stamps
    // stale.
    DefsChanged();
    LoadIndexDefsFromStream(*IndexDefs, stream);
}

void TMRVBaseIndexManager::SaveMetadata(TMRVStream *stream) {
    SaveIndexDefsToStream(*IndexDefs, stream);
}

void TMRVBaseIndexManager::CreateIndexDefs(const TMRVIndexDefs &defs) {
    DefsChanged();
    IndexDefs->Assign(defs);
}

TMRVPageManager *TMRVBaseIndexManager::GetPageManager(const TMRVIndex *index) const {
    // Temporary indexes keep their pages apart from the table's own. The answer is null when no
    // temporary page manager was given.
    if (index && index->Definition->Temporary)
        return TemporaryPageManager;
    // The fallback serves a table data that received its page manager after this object was
    // constructed.
    return PageManager ? PageManager : (TableData ? TableData->PageManager : nullptr);
}

bool TMRVBaseIndexManager::IsIndexExists(const std::vector<AnsiString> &fieldNames,
                                         const std::vector<AnsiString> &cases, const TMRVFieldDefs *fieldDefs,
                                         Integer sessionID, const std::vector<AnsiString> &directions) const {
    return FindIndex(fieldNames, cases, fieldDefs, sessionID, directions) != -1;
}

Integer TMRVBaseIndexManager::FindIndex(const std::vector<AnsiString> &fieldNames,
                                        const std::vector<AnsiString> &cases, const TMRVFieldDefs *fieldDefs,
                                        Integer sessionID, const std::vector<AnsiString> &directions) const {
    // Answers the object ID of a matching index, or -1 when there is none.
    return IndexDefs->FindIndex(&fieldNames, &directions, &cases, sessionID, fieldDefs);
}

Integer TMRVBaseIndexManager::CreateTemporaryIndex(TMRVCursor *cursor,
                                                   const std::vector<AnsiString> &fieldNames,
                                                   const std::vector<AnsiString> &directions,
                                                   const std::vector<AnsiString> &cases) {
    TMRVIndexDef def;
    // Draws names until one is free, as index names must stay distinct within the table.
    do
        def.Name = GetTemporaryName("TEMPORARY_INDEX_");
    while (IndexDefs->GetDefNumberByName(def.Name) >= 0);
    def.Temporary = true;
    def.IndexType = itBTree;
    def.Unique = false;
    def.Primary = false;
    def.AssignByNames(fieldNames, directions, cases);
    def.SessionID = cursor && cursor->Session ? cursor->Session->SessionID : SystemSessionID;
    // Marks the index as built from the present state of the records, so that
    // SynchronizeTemporaryIndexes leaves it alone until the two states differ.
    def.TableState = TableData->RecordManager ? TableData->RecordManager->TableState : 0;
    return CreateIndex(cursor, def);
}

Integer TMRVBaseIndexManager::FindOrCreateIndex(TMRVCursor *cursor, const std::vector<AnsiString> &fieldNames,
                                                bool &created, const std::vector<AnsiString> &directions,
                                                const std::vector<AnsiString> &cases) {
    const Integer sessionID = cursor && cursor->Session ? cursor->Session->SessionID : SystemSessionID;
    // The cursor must not be null here, since its field definitions are read, though it may have
    // no session. The search sees the indexes visible to the session number passed along with it.
    const Integer id = FindIndex(fieldNames, cases, &cursor->TableFieldDefs, sessionID, directions);
    created = id == -1;
    return created ? CreateTemporaryIndex(cursor, fieldNames, directions, cases) : id;
}

void TMRVBaseIndexManager::CreateIndexesByIndexDefs(TMRVCursor *cursor) {
    // The object IDs are gathered first, so that the building does not depend on positions in
    // IndexDefs, which shift when a definition is deleted.
    std::vector<Integer> ids;
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i)
        ids.push_back(IndexDefs->GetIndexDef(i)->ObjectID);
    for (Integer id : ids) {
        // A copy: a failed build deletes the stored definition.
        TMRVIndexDef def;
        def.Assign(*IndexDefs->GetDefByObjectId(id));
        InternalCreateIndex(cursor, def);
    }
}

TMRVIndex *TMRVBaseIndexManager::FindOpenIndex(Integer objectID) const {
    for (const auto &index : OpenIndexes)
        if (index->Definition->ObjectID == objectID)
            return index.get();
    return nullptr;
}

Integer TMRVBaseIndexManager::CreateIndex(TMRVCursor *cursor, TMRVIndexDef &def) {
    MRVCheckObjectName("Index", def.Name, MRVErrorIndexNameTooLong);
    // Before the definition takes an object number, which the database file counts.
    NewIndexObject()->CheckDefinition(def);
    // Written into the caller's definition, which therefore carries the new number after the call.
    // The name and the definition have been checked by now, so a refused index uses up no number.
    def.ObjectID = TableData->DatabaseData->GetNewObjectId();
    auto stored = std::make_unique<TMRVIndexDef>();
    stored->Assign(def);
    DefsChanged();
    // Stored before the build, because InternalCreateIndex looks the definition up by its ID to
    // write back the result, and takes it out again if the build fails.
    IndexDefs->Add(std::move(stored));
    InternalCreateIndex(cursor, def);
    return def.ObjectID;
}

// Raises both when no factory is installed and when the factory answers null, so callers can use
// the result without testing it.
std::unique_ptr<TMRVIndex> TMRVBaseIndexManager::NewIndexObject() {
    if (!RecordIndexFactory)
        throw EMRVException(20018, "Index not found");
    std::unique_ptr<TMRVIndex> index = RecordIndexFactory(this);
    if (!index)
        throw EMRVException(20018, "Index not found");
    return index;
}

void TMRVBaseIndexManager::InternalCreateIndex(TMRVCursor *cursor, const TMRVIndexDef &def) {
    const Integer id = def.ObjectID;
    DefsChanged();
    try {
        // This object serves the build alone and is destroyed at the end of the block. The first
        // OpenIndex makes another one from the stored definition.
        std::unique_ptr<TMRVIndex> index = NewIndexObject();
        index->CreateIndex(cursor, def);
        // The build can change the object's own copy of the definition, for instance its
        // RootPageNo. Without copying it back, a later OpenIndex would start from the values
        // before the build.
        if (TMRVMetaObjectDef *stored = IndexDefs->GetDefByObjectId(id))
            stored->Assign(*index->Definition);
    } catch (...) {
        // Undoes the entry made by CreateIndex, so that no definition is left without an index
        // behind it. The position is looked up now, since it may have moved or gone during the
        // build.
        const Integer position = IndexDefs->GetDefNumberByObjectId(id);
        if (position >= 0)
            IndexDefs->Delete(position);
        throw;
    }
}

TMRVIndex *TMRVBaseIndexManager::OpenIndex(Integer objectID) {
    // An index already open is shared by all callers. The pointer belongs to OpenIndexes and holds
    // until CloseIndex, which DropIndex and EmptyIndex also call.
    if (TMRVIndex *index = FindOpenIndex(objectID))
        return index;
    return InternalOpenIndex(objectID);
}

TMRVIndex *TMRVBaseIndexManager::InternalOpenIndex(Integer objectID) {
    const auto *def = static_cast<const TMRVIndexDef *>(IndexDefs->GetDefByObjectId(objectID));
    if (!def)
        throw EMRVException(20018, "Index not found");
    std::unique_ptr<TMRVIndex> index = NewIndexObject();
    index->OpenIndex(*def);
    // Listed after a successful open, so a raise above leaves no half-open index for FindOpenIndex
    // to find.
    OpenIndexes.push_back(std::move(index));
    return OpenIndexes.back().get();
}

void TMRVBaseIndexManager::CloseIndex(Integer objectID) {
    // Destroys the index object and with it the pointers handed out by OpenIndex. An index that is
    // not open is ignored, and its definition stays in either case.
    std::erase_if(OpenIndexes,
                  [objectID](const auto &index) { return index->Definition->ObjectID == objectID; });
}

void TMRVBaseIndexManager::DropIndex(Integer sessionID, Integer objectID) {
    // The index has to be open to be dropped, so it is opened if need be. If the drop raises, the
    // definition and the open object are both still there.
    OpenIndex(objectID)->DropIndex(sessionID);
    CloseIndex(objectID);
    DefsChanged();
    const Integer position = IndexDefs->GetDefNumberByObjectId(objectID);
    if (position >= 0)
        IndexDefs->Delete(position);
}

// Brings IndexDefs in line with a stored set, matching by object ID alone. With 1, 2 and a
// temporary 9 here and 2 and 3 stored, the result is 2, 9 and 3. A definition found in both is
// left as it is, so differences inside it are not taken over.
void TMRVBaseIndexManager::TakeStoredDefs(const TMRVIndexDefs &stored) {
    bool changed = false;
    // Backwards, so that deleting entry i does not shift the entries still to be visited.
    for (Integer i = IndexDefs->GetCount() - 1; i >= 0; --i) {
        const TMRVIndexDef *def = IndexDefs->GetIndexDef(i);
        // Temporary indexes are spared, as their absence from the stored set does not mean they
        // were dropped.
        if (def->Temporary || stored.GetDefByObjectId(def->ObjectID))
            continue;
        // Before the deletion, because def points into the entry that Delete removes.
        CloseIndex(def->ObjectID);
        IndexDefs->Delete(i);
        changed = true;
    }
    for (Integer i = 0; i < stored.GetCount(); ++i) {
        const TMRVIndexDef *def = stored.GetIndexDef(i);
        if (IndexDefs->GetDefByObjectId(def->ObjectID))
            continue;
        auto added = std::make_unique<TMRVIndexDef>();
        added->Assign(*def);
        IndexDefs->Add(std::move(added));
        changed = true;
    }
    // An equal set keeps its stamp, so whatever was derived from these definitions stays valid.
    if (changed)
        DefsChanged();
}

void TMRVBaseIndexManager::EmptyIndex(Integer sessionID, Integer objectID) {
    OpenIndex(objectID)->EmptyIndex(sessionID);
    // Closed so that the next use opens a fresh object from the definition instead of going on
    // with one that knew the old contents.
    CloseIndex(objectID);
}

void TMRVBaseIndexManager::EmptyAllIndexes(Integer sessionID) {
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i)
        EmptyIndex(sessionID, IndexDefs->GetIndexDef(i)->ObjectID);
}

void TMRVBaseIndexManager::GetRecordBuffer(Integer sessionID, TMRVNavigationInfo &info, Integer tableState,
                                           TMRVIndexPositionCacheHolder &cache) {
    TMRVIndex *index = OpenIndex(info.IndexID);
    // Moving on from a record needs that record to exist still. At the beginning or the end of the
    // file there is none to check.
    if (!info.IsBOF && !info.IsEOF) {
        // The check runs on a copy, so that info keeps the mode and flags the caller asked for.
        TMRVNavigationInfo current = info;
        current.GetRecordMode = grmCurrent;
        current.IsBOF = false;
        current.IsEOF = false;
        TableData->RecordManager->GetRecordBuffer(sessionID, current);
        // The record is gone, perhaps deleted by another session, so the index looks for the
        // nearest place instead of a key it no longer holds.
        if (current.GetRecordResult == grrError) {
            index->GetClosestRecordBuffer(sessionID, info, cache, tableState);
            return;
        }
    }
    index->GetRecordBuffer(sessionID, info, cache, tableState);
}

void TMRVBaseIndexManager::InsertRecord(TMRVCursor *cursor) {
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexDefs->GetIndexDef(i);
        TMRVIndex *index = OpenIndex(def->ObjectID);
        index->InsertRecord(cursor);
        // Keeps pace with the record manager's TableState, with which SynchronizeTemporaryIndexes
        // compares it. Leaving this out would have temporary indexes rebuilt although they are up
        // to date.
        ++def->TableState;
        // An insert can give the tree a new root. The open object notices it first, and the stored
        // definition must follow, because saving and reopening start from that one.
        if (index->Definition->RootPageNo != def->RootPageNo)
            def->RootPageNo = index->Definition->RootPageNo;
    }
}

void TMRVBaseIndexManager::UpdateRecord(TMRVCursor *cursor, bool removeOld) {
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexDefs->GetIndexDef(i);
        OpenIndex(def->ObjectID)->UpdateRecord(cursor, removeOld);
        // An update passes over the indexes twice, with and without removeOld, but is one change
        // to the table, so just one of the passes is counted.
        if (!removeOld)
            ++def->TableState;
    }
}

void TMRVBaseIndexManager::DeleteRecord(TMRVCursor *cursor, bool bufferHoldsStored) {
    // The indexes work out the keys to remove from the cursor's record buffer. If that may hold
    // edited values, the stored record is read back into it first, or the keys would not be found;
    // the edits in the buffer are lost by this.
    if (!bufferHoldsStored) {
        TMRVNavigationInfo info;
        info.GetRecordMode = grmCurrent;
        info.RecordID = cursor->CurrentRecordID;
        info.RecordBuffer = cursor->CurrentRecordBuffer;
        TableData->RecordManager->GetRecordBuffer(
            cursor->Session ? cursor->Session->SessionID : SystemSessionID, info);
        // The record cannot be read, so there are no keys to go by, and the indexes and their
        // states stay untouched.
        if (info.GetRecordResult == grrError)
            return;
    }
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexDefs->GetIndexDef(i);
        OpenIndex(def->ObjectID)->DeleteRecord(cursor);
        ++def->TableState;
    }
}

void TMRVBaseIndexManager::SynchronizeTemporaryIndexes(TMRVCursor *cursor, bool &rebuilt) {
    rebuilt = false;
    // A rebuild reads the table through the cursor and could arrive here again. The flag ends such
    // a nested call at once, with rebuilt false.
    if (IsSynchronizing)
        return;
    const Integer state = TableData->RecordManager->TableState;
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i) {
        TMRVIndexDef *def = IndexDefs->GetIndexDef(i);
        // Permanent indexes are kept up by the record methods and are passed over. A temporary one
        // whose state equals the table's has missed no change.
        if (!def->Temporary || def->TableState == state)
            continue;
        IsSynchronizing = true;
        try {
            OpenIndex(def->ObjectID)->RebuildTemporaryIndex(cursor);
        } catch (...) {
            // Without the reset a single failed rebuild would switch off synchronising for good.
            IsSynchronizing = false;
            throw;
        }
        IsSynchronizing = false;
        // Set after the rebuild has succeeded, so a failed index still differs from the table and
        // is tried again next time.
        def->TableState = state;
        rebuilt = true;
    }
}

void TMRVBaseIndexManager::RenameField(const AnsiString &oldName, const AnsiString &newName) {
    DefsChanged();
    // Field names are matched without regard to case, so renaming "id" also reaches columns
    // spelled "ID". The new name is stored just as given.
    const AnsiString wanted = AnsiLowerCase(oldName);
    auto rename = [&](TMRVIndexDef &def) {
        for (auto &column : def.Columns)
            if (AnsiLowerCase(column->FieldName) == wanted)
                column->FieldName = newName;
    };
    for (Integer i = 0; i < IndexDefs->GetCount(); ++i)
        rename(*IndexDefs->GetIndexDef(i));
    // The open index objects hold copies of the definitions.
    for (auto &index : OpenIndexes)
        rename(*index->Definition);
}

// ---------------------------------------------------------------------------------------------
// Constraint manager

void SetMRVAddConstraintForIndex(TMRVAddConstraintForIndex service) {
    AddConstraintForIndexService = std::move(service);
}

// Adds the constraint that a primary or unique index stands for and answers it, owned by defs, or
// null for any other index. An installed service replaces the whole routine. The object ID, the
// table name and the field object IDs are still to be filled in by the caller.
TMRVConstraintDef *MRVAddConstraintForIndex(const TMRVIndexDef &def, TMRVConstraintDefs &defs) {
    if (AddConstraintForIndexService)
        return AddConstraintForIndexService(def, defs);
    if (!def.Primary && !def.Unique)
        return nullptr;
    TMRVConstraintDefUnique *constraint = def.Primary ? defs.AddPK() : defs.AddUnique();
    // The columns are strung onto the prefix: a primary index on ID and Line gives "C_PK$ID$Line".
    // The finished name is cut at 255 characters.
    AnsiString name = def.Primary ? "C_PK" : "C_Unique";
    for (const auto &column : def.Columns) {
        name += "$" + column->FieldName;
        TMRVConstraintColumnRef ref;
        ref.FieldName = column->FieldName.substr(0, 255);
        constraint->ColumnRefs.push_back(ref);
    }
    constraint->Name = name.substr(0, 255);
    constraint->TargetName = def.Name.substr(0, 255);
    constraint->TargetObjectID = def.ObjectID;
    return constraint;
}

namespace {

// The name of the constraint that a primary or unique index carries.
AnsiString KeyConstraintName(const TMRVIndexDef &def) {
    // The constraint is built in a scratch list just to learn its name, so the table's own
    // constraints are not touched. The name is answered by value, since the list dies with this
    // call.
    TMRVConstraintDefs scratch;
    const TMRVConstraintDef *constraint = MRVAddConstraintForIndex(def, scratch);
    return constraint ? constraint->Name : def.Name;
}

} // namespace

// Never returns. Code and text are those CheckConstraints uses for an empty primary key, so the
// error reads the same wherever it is found.
void MRVRaiseNullPrimaryKey(const TMRVIndexDef &def) {
    AnsiString names;
    for (const auto &column : def.Columns)
        names += (names.empty() ? "" : ",") + column->FieldName;
    throw EMRVException(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                        KeyConstraintName(def), names);
}

// Also never returns, and again shares its codes and texts with CheckConstraints. Primary is
// tested first, so an index that is both primary and unique reports as a primary key.
void MRVRaiseDuplicateKey(const TMRVIndexDef &def) {
    const AnsiString name = KeyConstraintName(def);
    if (def.Primary)
        throw EMRVException(30319, "Primary Key constraint '%s' violated. Duplicate found.", name);
    throw EMRVException(30320, "Constraint unique '%s' violated. Duplicate found.", name);
}

TMRVBaseConstraintManager::TMRVBaseConstraintManager(TMRVTableData *tableData)
    : ConstraintDefs(std::make_unique<TMRVConstraintDefs>()), TableData(tableData) {}

TMRVBaseConstraintManager::~TMRVBaseConstraintManager() = default;

void TMRVBaseConstraintManager::LoadMetadata(TMRVStream *stream) {
    LoadConstraintDefsFromStream(*ConstraintDefs, stream);
}

void TMRVBaseConstraintManager::SaveMetadata(TMRVStream *stream) const {
    SaveConstraintDefsToStream(*ConstraintDefs, stream);
}

// Turns the names in a constraint into object IDs, which CheckConstraints and
// DeleteConstraintForIndexID work with. The table's field definitions, and for a key its index
// definition too, must be in place with their IDs before this runs.
void TMRVBaseConstraintManager::LinkObjectId(TMRVConstraintDef &def) {
    const TMRVFieldDefs &fields = *TableData->FieldManager->FieldDefs;
    switch (def.ConstraintType) {
    case ctPK:
    case ctUnique: {
        const bool primary = def.ConstraintType == ctPK;
        // A key constraint targets an index, while the not-null and check constraints below target
        // a field. TargetObjectID therefore means something only together with ConstraintType.
        const TMRVMetaObjectDef *index = TableData->IndexManager->IndexDefs->GetDefByName(def.TargetName);
        if (!index)
            throw EMRVException(primary ? 30325 : 30326, "Index '%s' not found", def.TargetName);
        def.TargetObjectID = index->ObjectID;
        for (auto &column : static_cast<TMRVConstraintDefUnique &>(def).ColumnRefs) {
            const TMRVMetaObjectDef *field = fields.GetDefByName(column.FieldName);
            if (!field)
                throw EMRVException(primary ? 30331 : 30332, "Field '%s' not found", column.FieldName);
            column.FieldObjectID = field->ObjectID;
        }
        break;
    }
    case ctNotNull:
    case ctCheck: {
        const TMRVMetaObjectDef *field = fields.GetDefByName(def.TargetName);
        if (!field)
            throw EMRVException(30027, "Field '%s' not found", def.TargetName);
        def.TargetObjectID = field->ObjectID;
        break;
    }
    default:
        throw EMRVException(30037, "Not implemented yet");
    }
}

void TMRVBaseConstraintManager::LinkObjectIds() {
    for (Integer i = 0; i < ConstraintDefs->GetCount(); ++i)
        LinkObjectId(*ConstraintDefs->GetConstraintDef(i));
}

void TMRVBaseConstraintManager::FillConstraintAutoNames() {
    ::FillConstraintAutoNames(*ConstraintDefs);
}

void FillConstraintAutoNames(TMRVConstraintDefs &defs) {
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        TMRVConstraintDef *def = defs.GetConstraintDef(i);
        // Given names are kept. Just not-null and check constraints can go unnamed; an unnamed key
        // raises 30038.
        if (!def->Name.empty())
            continue;
        AnsiString base;
        if (def->ConstraintType == ctNotNull)
            base = "$C_NotNull";
        else if (def->ConstraintType == ctCheck)
            base = "$C_Check";
        else
            throw EMRVException(30038, "Not implemented yet");
        // A not-null constraint on field ID of table Orders becomes "$C_NotNull$Orders$ID", so
        // TableName and TargetName have to be filled in before this.
        base += "$" + def->TableName + "$" + def->TargetName;
        AnsiString name = base;
        // On a clash the random number is put behind the base and not behind the last try, so the
        // name does not grow with repeated clashes.
        while (defs.GetDefNumberByName(name) >= 0)
            name = base + IntToStr(Random(65535));
        def->Name = name;
    }
}

void TMRVBaseConstraintManager::AddConstraintFromIndex(const TMRVIndexDef &def) {
    TMRVConstraintDef *added = MRVAddConstraintForIndex(def, *ConstraintDefs);
    if (!added)
        return;
    // An object ID is drawn after it is known that the index carries a constraint, so a plain
    // index uses none up.
    added->ObjectID = TableData->DatabaseData->GetNewObjectId();
    added->TableName = TableData->TableName;
    // Looks the index up by name, so its definition must already be in IndexDefs. If the link
    // raises, the constraint stays in ConstraintDefs.
    LinkObjectId(*added);
}

void TMRVBaseConstraintManager::DeleteConstraintForIndexID(Integer indexID) {
    for (Integer i = 0; i < ConstraintDefs->GetCount(); ++i) {
        const TMRVConstraintDef *def = ConstraintDefs->GetConstraintDef(i);
        // The type is tested as well, because in the other constraints TargetObjectID is a field's
        // ID.
        if ((def->ConstraintType == ctPK || def->ConstraintType == ctUnique) &&
            def->TargetObjectID == indexID) {
            ConstraintDefs->Delete(i);
            // Leaves at once: def no longer exists, the positions have shifted, and an index
            // carries one constraint.
            return;
        }
    }
}

namespace {

// The field number of a field object ID, or code for none.
Integer FieldNoByObjectID(const TMRVFieldDefs &fields, Integer objectID, Integer code) {
    const Integer fieldNo = fields.GetDefNumberByObjectId(objectID);
    if (fieldNo < 0)
        throw EMRVException(code, "Field #%d not found", objectID);
    return fieldNo;
}

bool IsConstraintViolation(Integer code) {
    // Has to list every code that CheckConstraints raises for a violated constraint. A new kind
    // missing here would raise even for callers that asked for a plain false.
    return code == 30330 || code == 30319 || code == 30320 || code == 30026 || code == 30029 || code == 30030;
}

} // namespace

bool TMRVBaseConstraintManager::CheckConstraints(Integer sessionID, const Byte *record, const Byte *oldRecord,
                                                 bool isInsert, const TMRVPageItemID &recordID, bool raise,
                                                 bool uniqueLookups) {
    const TMRVFieldDefs &fields = *TableData->FieldManager->FieldDefs;
    // Constraints are tried in the order of their definitions and the first violation ends the
    // check, so one error is reported even if the record breaks several.
    for (Integer i = 0; i < ConstraintDefs->GetCount(); ++i) {
        const TMRVConstraintDef *def = ConstraintDefs->GetConstraintDef(i);
        try {
            switch (def->ConstraintType) {
            case ctPK: {
                const auto &key = static_cast<const TMRVConstraintDefUnique &>(*def);
                bool anyValue = false;
                AnsiString names;
                for (const auto &column : key.ColumnRefs) {
                    const Integer fieldNo = FieldNoByObjectID(fields, column.FieldObjectID, 30329);
                    // A primary key fails when all of its fields are null. A key of A and B with A
                    // null and B 5 passes this test and goes on to the search for duplicates.
                    if (!CheckNullFlag(fieldNo, record))
                        anyValue = true;
                    names += (names.empty() ? "" : ",") + fields.GetDef(fieldNo)->Name;
                }
                if (!anyValue)
                    throw EMRVException(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                        def->Name, names);
                // Without uniqueLookups the search for duplicates is left out, but the null test
                // above still applies.
                if (uniqueLookups &&
                    TableData->IsUniqueConstraintFailed(sessionID, def->TargetObjectID, record, oldRecord,
                                                        isInsert, recordID))
                    throw EMRVException(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                        def->Name);
                break;
            }
            case ctUnique:
                if (uniqueLookups &&
                    TableData->IsUniqueConstraintFailed(sessionID, def->TargetObjectID, record, oldRecord,
                                                        isInsert, recordID))
                    throw EMRVException(30320, "Constraint unique '%s' violated. Duplicate found.",
                                        def->Name);
                break;
            case ctNotNull: {
                const Integer fieldNo = FieldNoByObjectID(fields, def->TargetObjectID, 30024);
                if (CheckNullFlag(fieldNo, record))
                    throw EMRVException(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                        def->Name, fields.GetDef(fieldNo)->Name);
                break;
            }
            case ctCheck: {
                const Integer fieldNo = FieldNoByObjectID(fields, def->TargetObjectID, 30028);
                // A null value passes every check constraint; forbidding null is the business of a
                // not-null constraint.
                if (CheckNullFlag(fieldNo, record))
                    break;
                const TMRVFieldDef *field = fields.GetFieldDef(fieldNo);
                const auto &check = static_cast<const TMRVConstraintDefCheck &>(*def);
                auto compare = [&](const TMRVVariant &bound) {
                    TMRVVariant value;
                    // Works on a copy of the bound, converted to the field's type, so that the
                    // definition keeps its own type and both sides can be compared as raw buffers
                    // of one type.
                    value.Assign(bound);
                    if (value.GetDataType() != field->BaseFieldType)
                        value.Cast(field->BaseFieldType);
                    return CompareValueBuffers(value.GetData(), record + field->MemoryOffset,
                                               field->BaseFieldType, field->BaseFieldType, false, false, -1,
                                               false);
                };
                // The bound is the left side of the comparison: with a minimum of 10 and a value
                // of 7 the bound is greater, and 30029 follows. A value equal to the bound passes.
                if (check.MinValue && !check.MinValue->GetIsNull() && compare(*check.MinValue) == cmprGreater)
                    throw EMRVException(
                        30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                        def->Name, field->Name, check.MinValue->GetDataAsString());
                // The mirror case: a maximum of 100 is lower than a value of 120 and gives 30030,
                // while 100 itself is allowed. A missing or null bound leaves that side open.
                if (check.MaxValue && !check.MaxValue->GetIsNull() && compare(*check.MaxValue) == cmprLower)
                    throw EMRVException(
                        30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                        def->Name, field->Name, check.MaxValue->GetDataAsString());
                break;
            }
            default:
                // Not a violation code, so an unknown constraint type raises even when raise is
                // false.
                throw EMRVException(30036, "Not implemented yet");
            }
        } catch (const EMRVException &e) {
            // Only violations become false; a missing field or a failing index read goes on.
            if (raise || !IsConstraintViolation(e.NativeError))
                throw;
            return false;
        }
    }
    return true;
}
