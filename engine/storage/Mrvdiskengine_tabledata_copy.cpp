// The disk table data's copy of another table's records in their stored form: each record checked,
// stored and indexed as the cursor's post would, gathered into runs whose keys enter each index in
// the index's own order. What a run may trust is in docs/storage-format.md ("Copies enter their index
// keys in order").
#include <algorithm>
#include <cstring>
#include <utility>

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"

std::atomic<Integer> TMRVDiskTableData::CopyRunLength{8192};

bool TMRVDiskTableData::CanTakeStoredRecordsOf(const TMRVDiskTableData &source) const {
    // One database: one lock covers the reading and the adding.
    if (&source == this || source.DatabaseData != DatabaseData || IsMultiUser() || !RecordManager ||
        !source.RecordManager || !FieldManager || !source.FieldManager || !IndexManager || !ConstraintManager)
        return false;
    if (GetDiskRecordManager()->DiskRecordSize != source.GetDiskRecordManager()->DiskRecordSize)
        return false;
    const TMRVFieldDefs &fields = *FieldManager->FieldDefs;
    const TMRVFieldDefs &sourceFields = *source.FieldManager->FieldDefs;
    if (fields.GetCount() != sourceFields.GetCount())
        return false;
    for (Integer i = 0; i < fields.GetCount(); ++i) {
        const TMRVFieldDef *def = fields.GetFieldDef(i);
        const TMRVFieldDef *from = sourceFields.GetFieldDef(i);
        if (def->BaseFieldType != from->BaseFieldType || def->AdvancedFieldType != from->AdvancedFieldType ||
            def->FieldSize != from->FieldSize || def->DiskSize != from->DiskSize ||
            def->DiskOffset != from->DiskOffset || def->MemorySize != from->MemorySize ||
            def->MemoryOffset != from->MemoryOffset)
            return false;
        if (IsBLOBFieldType(def->BaseFieldType) || IsAutoincFieldType(def->AdvancedFieldType) ||
            (def->DefaultValue && !def->DefaultValue->GetIsNull()) || def->DefaultValueExpr)
            return false;
    }
    return true;
}

// One copy's records into the table: one by one, or gathered into runs.
class TMRVStoredRecordCopy {
public:
    TMRVStoredRecordCopy(TMRVDiskTableData &table, TMRVCursor *cursor, bool stored, Int64 &added);
    // Answers the refusal, as InsertRecordsOf.
    Integer Copy(const TMRVDiskTableData::TRecordFeed &feed);

private:
    // A run holds at most CopyRunLength records, and about this many bytes of them: the keys of a
    // long stretch of the copy are ordered together while the memory stays bounded.
    static constexpr std::size_t RunByteLimit = std::size_t{8} << 20;

    // The record-by-record road: false when the record is refused.
    bool AddOne(const Byte *record);
    // Whether every index, and every index a unique key is looked for in, can take a run.
    bool TakesRuns();
    // Keeps a copy of the record for the run; a full run is added. False when the run was refused.
    bool Gather(const Byte *record);
    // The gathered run, in one go when nothing in it can be refused, else one by one.
    bool AddGathered();
    // Whether no record of the first count of the run breaks a constraint: checked without changing
    // anything, so that a run found unclean is then added exactly as one by one.
    bool RunIsClean(std::size_t count);
    // The first count stored records of the run into every index.
    void EnterRun(std::size_t count);
    void SaveKeptCounters();
    void TakeBackFailedIndexChange(const Exception &e);
    // Records fully added: the cursor stands on the last, and the counters are kept as they leave them.
    void CountAdded(Int64 count);
    const Byte *FedForm(std::size_t i) const { return Fed.data() + i * FedSize; }
    Byte *MemoryForm(std::size_t i) {
        return Stored ? Memory.data() + i * MemorySize : Fed.data() + i * FedSize;
    }

    TMRVDiskTableData &Table;
    TMRVCursor *Cursor;
    Integer SessionID;
    TMRVDiskRecordManager *Records;
    bool Stored;
    Int64 &Added;
    // Constraints and indexes read the record in its memory form, from the cursor's buffer.
    bool Checked, Indexed;
    TMRVScopedBuffer MemoryRecord, StoredRecord;
    // The counters as the last record fully added left them.
    Int64 KeptCount;
    Integer KeptState;
    Integer Refusal = 0;
    bool Settled = false; // a failed index insert saved the counters and took the change back
    // While the copy runs: the record page in hand and the index hints, ended before a failed
    // change is taken back.
    TMRVRecordAddRun *AddRun = nullptr;
    std::function<void()> EndHints;

    // The run gathered so far: the records as fed, their memory forms (only for a feed in the stored
    // form; else the fed copy is the memory form) and what the indexes take of them.
    std::size_t FedSize, MemorySize, RunCapacity, RunLength = 0;
    std::vector<Byte> Fed, Memory;
    std::vector<TMRVRunRecord> Run;
    // The key order of each index a unique key was checked in, for its entering.
    std::vector<std::pair<Integer, std::vector<Integer>>> UniqueOrders;
};

TMRVStoredRecordCopy::TMRVStoredRecordCopy(TMRVDiskTableData &table, TMRVCursor *cursor, bool stored,
                                           Int64 &added)
    : Table(table), Cursor(cursor), SessionID(table.SessionOf(cursor)), Records(table.GetDiskRecordManager()),
      Stored(stored), Added(added), Checked(table.ConstraintManager->ConstraintDefs->GetCount() > 0),
      Indexed(table.IndexManager->IndexDefs->GetCount() > 0),
      MemoryRecord(table.RecordManager->RecordBufferSize), StoredRecord(Records->DiskRecordSize),
      KeptCount(Records->RecordCount), KeptState(Records->TableState) {
    MemorySize = static_cast<std::size_t>(table.RecordManager->RecordBufferSize);
    FedSize = stored ? static_cast<std::size_t>(Records->DiskRecordSize) : MemorySize;
    const std::size_t perRecord = FedSize + (stored ? MemorySize : 0) + 1;
    const auto limit = static_cast<std::size_t>(std::max<Integer>(TMRVDiskTableData::CopyRunLength, 1));
    RunCapacity = std::min(limit, std::max<std::size_t>(RunByteLimit / perRecord, 2));
}

// The counters go to the most-updated file once, as the last record added left them: nothing reads
// them from there while the lock is held, and the file reaches the disk only with the batch or the
// transaction. A record that fails part-way is not counted there, as when every insert saves the
// counters it reached.
void TMRVStoredRecordCopy::SaveKeptCounters() {
    if (Added == 0)
        return;
    const Int64 count = Records->RecordCount;
    const Integer state = Records->TableState;
    Records->RecordCount = KeptCount;
    Records->TableState = KeptState;
    try {
        Table.SaveMostUpdated(SessionID);
    } catch (...) {
        Records->RecordCount = count;
        Records->TableState = state;
        throw;
    }
    Records->RecordCount = count;
    Records->TableState = state;
    Table.NoteCountersKnown(SessionID, Table.MostUpdatedBuffer);
}

bool TMRVStoredRecordCopy::AddOne(const Byte *record) {
    Table.CheckWritable(SessionID);
    // The one form of the record is turned into the other only where it is read.
    const Byte *inStoredForm = record;
    if (!Stored) {
        Table.FieldManager->MemRecordBufferToDiskRecordBuffer(record, StoredRecord.Get());
        inStoredForm = StoredRecord.Get();
    }
    if (Checked || Indexed) {
        if (Stored)
            Table.FieldManager->DiskRecordBufferToMemRecordBuffer(record, MemoryRecord.Get());
        else
            std::memcpy(MemoryRecord.Get(), record, MemorySize);
        Cursor->CurrentRecordBuffer = MemoryRecord.Get();
    }
    if (Checked) {
        try {
            Table.ConstraintManager->CheckConstraints(SessionID, MemoryRecord.Get(), Cursor->OldRecordBuffer,
                                                      true, Cursor->CurrentRecordID, true);
        } catch (const Exception &e) {
            Refusal = -8;
            Cursor->ResultMessage = e.Message();
            return false;
        }
    }
    TMRVPageItemID id;
    if (!Records->AddStoredRecord(SessionID, inStoredForm, id)) {
        Refusal = -1;
        return false;
    }
    Cursor->CurrentRecordID = id;
    Table.NoteRecordInBitmap(Cursor, id);
    if (Indexed) {
        try {
            Table.IndexManager->InsertRecord(Cursor);
        } catch (const Exception &e) {
            TakeBackFailedIndexChange(e);
            throw;
        }
    }
    CountAdded(1);
    return true;
}

bool TMRVStoredRecordCopy::TakesRuns() {
    if (!Indexed || RunCapacity < 2)
        return false;
    // Only a file this session alone has open: beside other sessions of the process (where copies
    // into indexed tables beside readers and transactions already meet damaged-index errors one by
    // one) the copy keeps the road it had.
    const std::vector<TMRVBaseSession *> &sessions = Table.DatabaseData->Sessions;
    if (std::any_of(sessions.begin(), sessions.end(),
                    [&](const TMRVBaseSession *session) { return session->SessionID != SessionID; }))
        return false;
    const auto isRecordTree = [&](Integer objectID) {
        return dynamic_cast<TMRVBTreeRecordIndex *>(Table.IndexManager->OpenIndex(objectID)) != nullptr;
    };
    // An index that cannot be opened fails as the first record reaches it one by one.
    try {
        const TMRVIndexDefs &indexes = *Table.IndexManager->IndexDefs;
        for (Integer i = 0; i < indexes.GetCount(); ++i)
            if (!isRecordTree(indexes.GetIndexDef(i)->ObjectID))
                return false;
        const TMRVConstraintDefs &constraints = *Table.ConstraintManager->ConstraintDefs;
        for (Integer i = 0; i < constraints.GetCount(); ++i) {
            const TMRVConstraintDef *def = constraints.GetConstraintDef(i);
            if ((def->ConstraintType == ctPK || def->ConstraintType == ctUnique) &&
                !isRecordTree(def->TargetObjectID))
                return false;
        }
    } catch (const Exception &) {
        return false;
    }
    return true;
}

bool TMRVStoredRecordCopy::Gather(const Byte *record) {
    if (Fed.empty()) {
        Fed.resize(RunCapacity * FedSize);
        if (Stored)
            Memory.resize(RunCapacity * MemorySize);
    }
    std::memcpy(Fed.data() + RunLength * FedSize, record, FedSize);
    if (Stored)
        Table.FieldManager->DiskRecordBufferToMemRecordBuffer(record, MemoryForm(RunLength));
    if (++RunLength < RunCapacity)
        return true;
    return AddGathered();
}

bool TMRVStoredRecordCopy::RunIsClean(std::size_t count) {
    try {
        Table.CheckWritable(SessionID);
        if (Checked)
            for (std::size_t i = 0; i < count; ++i)
                Table.ConstraintManager->CheckConstraints(SessionID, MemoryForm(i), Cursor->OldRecordBuffer,
                                                          true, Cursor->CurrentRecordID, true, false);
        // A key held twice in the run, or already held by the table: as one by one, the first
        // record that brings it is refused.
        const TMRVConstraintDefs &constraints = *Table.ConstraintManager->ConstraintDefs;
        for (Integer i = 0; i < constraints.GetCount(); ++i) {
            const TMRVConstraintDef *def = constraints.GetConstraintDef(i);
            if (def->ConstraintType != ctPK && def->ConstraintType != ctUnique)
                continue;
            auto *index =
                static_cast<TMRVBTreeRecordIndex *>(Table.IndexManager->OpenIndex(def->TargetObjectID));
            std::vector<Integer> order = index->OrderOfRun(Run, false);
            if (index->RunHasEqualKeys(Run, order))
                return false;
            // An empty table holds no key (the one-by-one check does not look either).
            if (Records->RecordCount != 0 && index->HoldsKeyOfRun(SessionID, Run, order))
                return false;
            UniqueOrders.emplace_back(def->TargetObjectID, std::move(order));
        }
    } catch (...) {
        // Whatever the checks ran into, the one-by-one road runs into again where it arises.
        return false;
    }
    return true;
}

bool TMRVStoredRecordCopy::AddGathered() {
    const std::size_t count = std::exchange(RunLength, 0);
    if (count == 0)
        return true;
    Run.assign(count, TMRVRunRecord());
    for (std::size_t i = 0; i < count; ++i)
        Run[i].Record = MemoryForm(i);
    UniqueOrders.clear();
    if (!RunIsClean(count)) {
        for (std::size_t i = 0; i < count; ++i)
            if (!AddOne(FedForm(i)))
                return false;
        return true;
    }
    std::size_t stored = 0;
    try {
        for (; stored < count; ++stored) {
            const Byte *inStoredForm = FedForm(stored);
            if (!Stored) {
                Table.FieldManager->MemRecordBufferToDiskRecordBuffer(inStoredForm, StoredRecord.Get());
                inStoredForm = StoredRecord.Get();
            }
            TMRVPageItemID id;
            if (!Records->AddStoredRecord(SessionID, inStoredForm, id)) {
                Refusal = -1;
                break;
            }
            Run[stored].ID = id;
            Cursor->CurrentRecordBuffer = MemoryForm(stored);
            Cursor->CurrentRecordID = id;
            Table.NoteRecordInBitmap(Cursor, id);
        }
    } catch (...) {
        // The records stored before the failure get their keys, as one by one they would have.
        try {
            EnterRun(stored);
        } catch (...) {
            // The first failure is the one reported.
        }
        throw;
    }
    EnterRun(stored);
    return Refusal == 0;
}

void TMRVStoredRecordCopy::EnterRun(std::size_t count) {
    if (count == 0)
        return;
    const bool whole = count == Run.size();
    Run.resize(count);
    const TMRVIndexDefs &indexes = *Table.IndexManager->IndexDefs;
    try {
        for (Integer i = 0; i < indexes.GetCount(); ++i) {
            TMRVIndexDef *def = indexes.GetIndexDef(i);
            auto *index = static_cast<TMRVBTreeRecordIndex *>(Table.IndexManager->OpenIndex(def->ObjectID));
            const auto checked =
                std::find_if(UniqueOrders.begin(), UniqueOrders.end(),
                             [&](const auto &known) { return known.first == def->ObjectID; });
            // A checked order holds no equal keys: by key alone it is the tree's.
            const std::vector<Integer> order =
                whole && checked != UniqueOrders.end() ? checked->second : index->OrderOfRun(Run, true);
            index->InsertRun(SessionID, Run, order);
            def->TableState += static_cast<Integer>(count);
            if (index->Definition->RootPageNo != def->RootPageNo)
                def->RootPageNo = index->Definition->RootPageNo;
        }
    } catch (const Exception &e) {
        TakeBackFailedIndexChange(e);
        throw;
    }
    CountAdded(static_cast<Int64>(count));
}

// An index that refused a change: the hints and the record page in hand end before the change is
// taken back, and the counters are saved as the last record fully added left them.
void TMRVStoredRecordCopy::TakeBackFailedIndexChange(const Exception &e) {
    EndHints();
    AddRun->End();
    SaveKeptCounters();
    Settled = true;
    Table.CancelFailedChange(Cursor, e.Message());
}

void TMRVStoredRecordCopy::CountAdded(Int64 count) {
    Cursor->IsBOF = false;
    Cursor->IsEOF = false;
    Added += count;
    KeptCount = Records->RecordCount;
    KeptState = Records->TableState;
}

Integer TMRVStoredRecordCopy::Copy(const TMRVDiskTableData::TRecordFeed &feed) {
    try {
        // The record page in hand goes back before anything applies or cancels the changes.
        TMRVRecordAddRun addRun(Records);
        AddRun = &addRun;
        // Only this copy's inserts reach the indexes while it lasts; the hints end with it, before a
        // failure's change is taken back.
        const auto setHints = [this](bool on) {
            Table.ForEachRecordIndexForHints(on,
                                             [on](TMRVBTreeRecordIndex &index) { index.SetInsertHints(on); });
        };
        struct THints {
            std::function<void()> Off;
            ~THints() { Off(); }
        } hints{[&] { setHints(false); }};
        setHints(true);
        EndHints = [&] { setHints(false); };
        if (TakesRuns()) {
            bool refused = false;
            try {
                feed([&](const Byte *record) {
                    refused = !Gather(record);
                    return !refused;
                });
            } catch (...) {
                // A source that fails part-way: the records read before go in, as one by one they
                // would have gone (a run that failed itself was emptied when it started).
                try {
                    AddGathered();
                } catch (...) {
                    // The first failure is the one reported.
                }
                throw;
            }
            if (!refused)
                AddGathered();
        } else {
            feed([&](const Byte *record) { return AddOne(record); });
        }
        SaveKeptCounters();
    } catch (...) {
        // The records added before stay where a transaction keeps them, with their counters.
        if (!Settled) {
            try {
                SaveKeptCounters();
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
    if (Refusal == -1)
        Table.CancelFailedChange(Cursor, Records->LastErrorMessage);
    return Refusal;
}

Integer TMRVDiskTableData::InsertRecordsOf(TMRVCursor *cursor, const TRecordFeed &feed, bool stored,
                                           Int64 &added) {
    TMRVDatabaseDataLock lock(DatabaseData);
    LastErrorMessage.clear();
    cursor->ResultMessage.clear();
    LoadMostUpdated(SessionOf(cursor));
    if (ViewsMayDiffer())
        SynchronizeTemporaryIndexes(cursor);
    struct TBufferBack {
        TMRVCursor *Cursor;
        Byte *Buffer;
        ~TBufferBack() { Cursor->CurrentRecordBuffer = Buffer; }
    } bufferBack{cursor, cursor->CurrentRecordBuffer};
    TMRVStoredRecordCopy copy(*this, cursor, stored, added);
    return copy.Copy(feed);
}
