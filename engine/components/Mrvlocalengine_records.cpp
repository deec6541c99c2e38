// The local cursor's record work: reading and counting through the table data, insert, edit,
// post, cancel and delete with the multi-user lock protocol and the conflict re-reads, distinct
// views, filters, Locate, key search, BLOB streams, batch updates and constraint checks.
// A refused change never raises: it leaves ResultCode (and, for -8, ResultMessage).

#include <cstring>
#include <utility>

#include "Mrvexcept.h"
#include "Mrvexpressions.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmemory.h"
#include "Syncobjs.h"

// Moves records between TableData and one shared CurrentRecordBuffer, which holds the field data
// and, from RecordDataSize on, the record's ID. An edit runs from InternalEdit to InternalPost or
// InternalCancel, while InternalDelete stands alone; on a multi-user disk table these methods also
// take and give back table and record locks. HoldWriteLock and ReleaseWriteLock bracket a change,
// so that its locks can go back together at the end. A re-read for a conflict check overwrites the
// buffer, so SaveBuffer and RestoreBuffer are paired around it. BLOB streams live in BLOBStreams
// and write back into the same buffer when they are closed.
std::vector<Byte> TMRVLocalCursor::SaveBuffer() const {
    return std::vector<Byte>(CurrentRecordBuffer, CurrentRecordBuffer + RecordBufferSize);
}

// Expects a copy made by SaveBuffer while RecordBufferSize was the same, since the copy's own
// length decides how many bytes are written.
void TMRVLocalCursor::RestoreBuffer(const std::vector<Byte> &saved) {
    std::memcpy(CurrentRecordBuffer, saved.data(), saved.size());
}

void TMRVLocalCursor::FreeRecordBuffer(Byte *&buffer) {
    if (buffer == nullptr)
        return;
    // The cached BLOBs are reached through the buffer, so they have to go before its memory does.
    ReleaseRecordBufferContent(buffer);
    MemoryManager->FreeAndNillMem(buffer);
}

void TMRVLocalCursor::ReleaseRecordBufferContent(Byte *buffer) {
    if (TableData != nullptr)
        TableData->ClearBlobsCacheInRecordBuffer(buffer);
}

Int64 TMRVLocalCursor::GetRecordCount() {
    TMRVCursorDataLock lock(this);
    return TableData->GetRecordCount(this);
}

// ReadAhead gets the first chance: when Step returns true it has filled in result and the table
// data is not asked.
TMRVGetRecordResult TMRVLocalCursor::GetRecordBuffer(TMRVGetRecordMode mode) {
    TMRVGetRecordResult result = grrError;
    if (ReadAhead.Step(*this, mode, result))
        return result;
    // The table data's read takes the file's lock itself; the cursor's hold adds only the component
    // locks that a filter running component code needs taken first (as ReadCurrentRecordOfStatement).
    if (TestsRunComponentCode()) {
        TMRVCursorDataLock lock(this);
        return TableData->GetRecordBuffer(this, mode);
    }
    if (TableData == nullptr)
        throw EMRVException(10260, "Nil pointer occured");
    return TableData->GetRecordBuffer(this, mode);
}

// Reads the current record again without taking a lock on the plain path, so a statement that
// holds the lock does not pay for a second one.
TMRVGetRecordResult TMRVLocalCursor::ReadCurrentRecordOfStatement() {
    // A filter that runs component code needs the component locks around the read.
    if (TestsRunComponentCode())
        return GetRecordBuffer(grmCurrent);
    if (TableData == nullptr)
        throw EMRVException(10260, "Nil pointer occured");
    return TableData->ReadCurrentRecordHeld(this);
}

bool TMRVLocalCursor::GetRecordBatch(TMRVGetRecordMode mode, TMRVRecordBatch &batch) {
    // -1 marks the count of takes as unusable; it is replaced below only when the batch was read
    // from outside the lock and its stamp still holds.
    batch.LockTakes = -1;
    if (TableData == nullptr)
        throw EMRVException(10260, "Nil pointer occured");
    // Only a read that took the file's lock from outside may trust its count of takes later.
    const bool fromOutside = !TableData->DatabaseData->LockHeldHere();
    // The lock state had to be sampled before this line, because from here on this cursor holds
    // the lock itself.
    TMRVCursorDataLock lock(this);
    TableData->GetRecordBatch(this, mode, batch);
    // Noted where the stamp stands as the hold ends (checked under it): whatever the read did after
    // taking the stamp has not moved it.
    if (fromOutside && TableData->RecordBatchHolds(this, batch))
        batch.LockTakes = TableData->DatabaseData->LockTakes();
    return true;
}

void TMRVLocalCursor::SetRecNo(Int64 recNo) {
    TMRVCursorDataLock lock(this);
    TableData->SetRecNo(this, recNo);
}

Int64 TMRVLocalCursor::GetRecNo() {
    TMRVCursorDataLock lock(this);
    return TableData->GetRecNo(this);
}

// Reads nothing: the two flags alone put the cursor before the first record. A re-read with
// grmCurrent therefore clears both flags first, as the edit, post and delete do.
void TMRVLocalCursor::InternalFirst() {
    IsBOF = true;
    IsEOF = false;
}

void TMRVLocalCursor::InternalLast() {
    IsBOF = false;
    IsEOF = true;
}

// --- edit, post, cancel, delete -----------------------------------------------------------------

void TMRVLocalCursor::InternalEdit() {
    // A statement that already holds the lock passes null here, so the cursor does not take it a
    // second time.
    TMRVCursorDataLock lock(StatementHoldsLock ? nullptr : this);
    ResultCode = 0;
    if (IsTemporaryTable()) {
        ResultCode = -9;
        return;
    }
    // Without other users there is nothing to lock or compare, so the edit goes on with the buffer
    // as it stands and ResultCode 0.
    if (!IsMultiUserDiskTable())
        return;
    TMRVLockType kind = Session->InTransaction ? ltXIRW : ltSIRW;
    // Outside a transaction, when nothing stands in the way, the write intent, the read lock of the
    // re-read below and the record lock are taken in one step; else one by one, with their retries.
    auto &variants = MRVEngineVariants();
    const bool readLocked = kind == ltSIRW && variants.TryLockForEdit &&
                            variants.TryLockForEdit(TableData, Session->SessionID, CurrentRecordID);
    if (!readLocked) {
        if (!TableLock(kind, 900, 100)) {
            ResultCode = -13;
            return;
        }
        if (!RecordLock(CurrentRecordID, 15, 100)) {
            // The write intent was already taken, so it goes back before the refusal; otherwise it
            // would outlive an edit that did not start.
            TableUnlock(kind, false);
            ResultCode = -12;
            return;
        }
    }
    std::vector<Byte> saved = SaveBuffer();
    // The release must name the record that was locked, whatever the re-read does to
    // CurrentRecordID.
    const TMRVPageItemID lockedID = CurrentRecordID;
    IsBOF = false;
    IsEOF = false;
    try {
        // The stored record is read over the buffer and compared with the copy the user was
        // looking at. If it cannot be read the result is -6, if a field differs it is -4, and both
        // put the old copy back. On a match the freshly read record stays in the buffer.
        if (TableData->GetRecordBuffer(this, grmCurrent) != grrOK) {
            ResultCode = -6;
            RestoreBuffer(saved);
        } else if (!TableData->FieldManager->CompareRecordBuffers(saved.data(), CurrentRecordBuffer)) {
            ResultCode = -4;
            RestoreBuffer(saved);
        }
    } catch (...) {
        EndEditLocks(kind, readLocked, lockedID, false);
        throw;
    }
    // A refusal sets ResultCode without throwing, so this one call both ends a refused edit and
    // confirms a good one.
    EndEditLocks(kind, readLocked, lockedID, ResultCode == 0);
}

// The dataset stays in browse mode after a refused or failed edit, so no Cancel follows: the edit
// gives back every lock it took. An edit that goes on keeps its write intent and record lock for its
// post or cancel.
void TMRVLocalCursor::EndEditLocks(TMRVLockType kind, bool readLocked, const TMRVPageItemID &recordID,
                                   bool editGoesOn) {
    // The one-step lock also took ltS for the re-read, which is over by now, so it goes back even
    // when the edit goes on.
    if (readLocked)
        TableUnlock(ltS, false);
    if (editGoesOn)
        return;
    RecordUnlock(recordID);
    TableUnlock(kind, false);
}

// Does the part of a post that is the same with and without multi-user locks: autoinc values,
// constraints, BLOB write-back, then the insert or the checked update. recordJustRead tells it
// that the buffer's record was read a moment ago, which lets an update skip the conflict re-read.
void TMRVLocalCursor::PostStep(bool inserting, bool recordJustRead) {
    try {
        // A disk table is never a temporary one: a row added to it asks which it is only once.
        bool temporary = false;
        if (inserting) {
            auto &variants = MRVEngineVariants();
            const bool disk = IsDiskTable();
            if (disk && variants.LoadMostUpdated)
                variants.LoadMostUpdated(TableData, Session->SessionID);
            // Comes after the load above, so the values are drawn from the refreshed state, and
            // before the constraint check, so the check sees the numbers that will be stored.
            TableData->FieldManager->ApplyAutoincsToRecordBuffer(Session, CurrentRecordBuffer);
            temporary = !disk && IsTemporaryTable();
        } else {
            temporary = IsTemporaryTable();
        }
        if (!temporary && TableData->ConstraintManager)
            TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                           OldRecordBuffer, inserting, CurrentRecordID, true);
    } catch (const Exception &e) {
        // Failures derived from Exception become a result code with their text; anything else
        // passes through to the caller.
        ResultCode = -8;
        ResultMessage = e.Message();
        return;
    }
    // Writable streams put their contents into the record buffer as they close, so this has to
    // happen before the insert or update stores that buffer.
    ClearBLOBStreams(true);
    if (inserting) {
        ResultCode = TableData->InsertRecord(this) ? 0 : -1;
        if (ResultCode == 0) {
            // The new record becomes the cursor's position, so the dataset's resync finds it.
            IsBOF = false;
            IsEOF = false;
        }
        // The new record's ID goes behind the field data, where a later update or delete of this
        // buffer reads it back.
        MRVWritePageItemID(CurrentRecordBuffer + RecordDataSize, CurrentRecordID);
        CurrentRecordBuffer[RecordDataSize + 6] = 3;
        return;
    }
    // The buffer, not the cursor's last position, decides which record is updated.
    CurrentRecordID = MRVReadPageItemID(CurrentRecordBuffer + RecordDataSize);
    if (recordJustRead) {
        // The record read is the stored one, so it is there: the update does not look for it again.
        RecordKnownStored = true;
        try {
            ResultCode = TableData->UpdateRecord(this) ? 0 : -2;
        } catch (...) {
            // The flag vouches for this one update; left set after an exception, it would make a
            // later update skip its look-up too.
            RecordKnownStored = false;
            throw;
        }
        RecordKnownStored = false;
        return;
    }
    // The buffer holds the user's changes and the re-read below overwrites them, so each branch
    // that follows puts this copy back.
    std::vector<Byte> saved = SaveBuffer();
    IsBOF = false;
    IsEOF = false;
    if (TableData->GetRecordBuffer(this, grmCurrent) != grrOK) {
        ResultCode = -6;
        RestoreBuffer(saved);
    } else if (OldRecordBuffer != nullptr &&
               !TableData->FieldManager->CompareRecordBuffers(OldRecordBuffer, CurrentRecordBuffer)) {
        ResultCode = -4;
        RestoreBuffer(saved);
    } else {
        RestoreBuffer(saved);
        ResultCode = TableData->UpdateRecord(this) ? 0 : -2;
    }
}

void TMRVLocalCursor::InternalPost(bool inserting) {
    TMRVCursorDataLock lock(StatementHoldsLock ? nullptr : this);
    // The flag is used up by this post even when it inserts, so it cannot vouch for a record
    // handled later.
    const bool recordJustRead = std::exchange(RecordJustRead, false) && !inserting;
    ResultCode = 0;
    ResultMessage.clear();
    if (!IsMultiUserDiskTable()) {
        PostStep(inserting, recordJustRead);
        return;
    }
    TMRVLockType kind = Session->InTransaction ? ltXIRW : ltRW;
    // The waiting is left to MRVRetryOutsideLocks: each attempt passes TableLock 1 and 0, where
    // the edit passes 900 and 100.
    if (!MRVRetryOutsideLocks(2250, static_cast<Cardinal>(Delay(40)),
                              [&] { return TableLock(kind, 1, 0); })) {
        ResultCode = -13;
        return;
    }
    // A refused or failed post leaves the dataset in edit mode: the edit's record lock and write
    // intent stay for the post that follows or the cancel, which gives them back once. Only a post
    // that succeeds ends the edit and its locks.
    try {
        // Passes false whatever recordJustRead says: with other users about, the record is read
        // again and compared under the table lock just taken.
        PostStep(inserting, false);
    } catch (...) {
        // Inside a transaction the lock taken above was ltXIRW, and it stays after this method
        // returns or throws.
        if (!Session->InTransaction)
            TableUnlock(ltRW, false);
        throw;
    }
    // Gives back what InternalEdit left in place, unless KeepChangeLocks has noted those locks for
    // ReleaseWriteLock. An insert took no record lock, so it has nothing to return here.
    if (!inserting && ResultCode == 0 && !KeepChangeLocks(CurrentRecordID, true)) {
        RecordUnlock(CurrentRecordID);
        TableUnlock(ltSIRW, Session->InTransaction);
    }
    if (!Session->InTransaction)
        TableUnlock(ltRW, false);
}

void TMRVLocalCursor::InternalCancel(bool inserting) {
    TMRVCursorDataLock lock(this);
    RecordJustRead = false;
    ResultCode = 0;
    // Streams go first: closing a writable one writes into the record buffer, and the calls below
    // then clear those BLOB fields.
    ClearBLOBStreams(true);
    auto &variants = MRVEngineVariants();
    if (IsDiskTable() && variants.ClearModifiedBLOBFieldsInRecordBuffer && CurrentRecordBuffer != nullptr)
        variants.ClearModifiedBLOBFieldsInRecordBuffer(TableData, CurrentRecordBuffer);
    if (inserting && CurrentRecordBuffer != nullptr)
        TableData->ClearBLOBFieldsInRecordBuffer(CurrentRecordBuffer);
    // Returns the locks a successful InternalEdit kept. In a transaction the table lock stays and
    // only the record lock goes back.
    if (!inserting && IsMultiUserDiskTable()) {
        RecordUnlock(CurrentRecordID);
        if (!Session->InTransaction)
            TableUnlock(ltSIRW, false);
    }
}

// Checks and deletes the record named in the buffer. Its refusals have their own codes beside the
// update's: -7 when the record cannot be read, -5 when it has changed and -3 when the table data
// refuses, against -6, -4 and -2.
void TMRVLocalCursor::DeleteStep(bool recordJustRead) {
    if (IsTemporaryTable()) {
        ResultCode = -10;
        return;
    }
    CurrentRecordID = MRVReadPageItemID(CurrentRecordBuffer + RecordDataSize);
    if (recordJustRead) {
        ResultCode = TableData->DeleteRecord(this) ? 0 : -3;
        return;
    }
    std::vector<Byte> saved = SaveBuffer();
    IsBOF = false;
    IsEOF = false;
    if (TableData->GetRecordBuffer(this, grmCurrent) != grrOK) {
        ResultCode = -7;
        RestoreBuffer(saved);
        return;
    }
    // Field by field, as the edit and the post compare: the bytes after a text's end may differ.
    bool same = TableData->FieldManager->CompareRecordBuffers(saved.data(), CurrentRecordBuffer);
    // Put back before the outcome is looked at, so a refused delete leaves the caller's view of
    // the record unchanged.
    RestoreBuffer(saved);
    if (!same) {
        ResultCode = -5;
        return;
    }
    ResultCode = TableData->DeleteRecord(this) ? 0 : -3;
}

void TMRVLocalCursor::InternalDelete() {
    TMRVCursorDataLock lock(this);
    const bool recordJustRead = std::exchange(RecordJustRead, false);
    ResultCode = 0;
    if (!IsMultiUserDiskTable()) {
        DeleteStep(recordJustRead);
        return;
    }
    TMRVLockType kind = Session->InTransaction ? ltXIRW : ltRW;
    TMRVPageItemID recordID = MRVReadPageItemID(CurrentRecordBuffer + RecordDataSize);
    // The record lock taken with the dataset's write lock, when it is this record's.
    const bool recordLocked = std::exchange(RecordLockedAhead, false);
    // The dataset may have moved since HoldWriteLock; a lock on a different record is of no use to
    // this delete and is given back.
    if (recordLocked && !(AheadRecordID == recordID))
        RecordUnlock(AheadRecordID);
    if (!MRVRetryOutsideLocks(900, static_cast<Cardinal>(Delay(100)),
                              [&] { return TableLock(kind, 1, 0); })) {
        // RecordLockedAhead was cleared above, so ReleaseWriteLock no longer knows of this record
        // lock and it must be returned here.
        if (recordLocked && AheadRecordID == recordID)
            RecordUnlock(recordID);
        ResultCode = -13;
        return;
    }
    // The record lock is asked for only when HoldWriteLock did not already get it for this very
    // record.
    if (!(recordLocked && AheadRecordID == recordID) && !RecordLock(recordID, 15, 100)) {
        TableUnlock(kind, false);
        ResultCode = -12;
        return;
    }
    try {
        // Asks for the re-read and comparison even if the record was just read, as the post does
        // on a multi-user table.
        DeleteStep(false);
    } catch (...) {
        RecordUnlock(recordID);
        if (!Session->InTransaction)
            TableUnlock(ltRW, false);
        throw;
    }
    // A refused delete has a nonzero ResultCode, for which KeepChangeLocks returns false, so its
    // record lock goes back at once.
    if (!KeepChangeLocks(recordID, false))
        RecordUnlock(recordID);
    if (!Session->InTransaction)
        TableUnlock(ltRW, false);
}

// Takes the table's write lock ahead of a change; ReleaseWriteLock must follow when it returns
// true. For a delete outside a transaction it first tries to get the record lock in the same step,
// and falls back to the table lock alone if that fails.
bool TMRVLocalCursor::HoldWriteLock(bool forDelete) {
    TMRVCursorDataLock lock(this);
    auto &variants = MRVEngineVariants();
    if (forDelete && IsMultiUserDiskTable() && !Session->InTransaction && CurrentRecordBuffer != nullptr &&
        variants.TryLockForDelete) {
        const TMRVPageItemID recordID = MRVReadPageItemID(CurrentRecordBuffer + RecordDataSize);
        if (variants.TryLockForDelete(TableData, Session->SessionID, recordID)) {
            // InternalDelete takes this record lock over; if no delete comes, ReleaseWriteLock
            // returns it.
            RecordLockedAhead = true;
            AheadRecordID = recordID;
            WriteLockHeld = true;
            return true;
        }
    }
    WriteLockHeld = LockTable(ltRW, 1, 0, true);
    return WriteLockHeld;
}

// Notes the locks of a successful change for ReleaseWriteLock instead of letting them go now. A
// true result hands them over, so the caller must not unlock them itself. writeIntent is true for
// a post, which also has the edit's ltSIRW to return, and false for a delete.
bool TMRVLocalCursor::KeepChangeLocks(const TMRVPageItemID &recordID, bool writeIntent) {
    if (!WriteLockHeld || Session->InTransaction || ResultCode != 0 || !IsMultiUserDiskTable())
        return false;
    ChangeLocksKept = true;
    KeptRecordID = recordID;
    KeptWriteIntent = writeIntent;
    return true;
}

void TMRVLocalCursor::ReleaseWriteLock() {
    TMRVCursorDataLock lock(this);
    // Clearing the flag while testing it makes a second call, or one without a hold, do nothing.
    if (!std::exchange(WriteLockHeld, false))
        return;
    if (std::exchange(RecordLockedAhead, false))
        RecordUnlock(AheadRecordID);
    if (std::exchange(ChangeLocksKept, false)) {
        auto &variants = MRVEngineVariants();
        // A true result skips UnlockTable as well, so this one step has to cover the record lock,
        // the write intent if kept, and the ltRW lock. Otherwise they are returned one by one
        // below.
        if (variants.ReleaseAfterChange &&
            variants.ReleaseAfterChange(TableData, Session->SessionID, KeptRecordID, KeptWriteIntent))
            return;
        RecordUnlock(KeptRecordID);
        if (KeptWriteIntent)
            TableUnlock(ltSIRW, false);
    }
    UnlockTable(ltRW, false);
}

// --- views and searches -------------------------------------------------------------------------

void TMRVLocalCursor::ApplyDistinct(const std::vector<AnsiString> &fields,
                                    const std::vector<AnsiString> &directions,
                                    const std::vector<AnsiString> &cases) {
    TMRVCursorDataLock lock(this);
    bool created = false;
    // Equal values stand next to each other in an index over the distinct fields, so an index that
    // fits is looked up or created and made the current one.
    AnsiString name = FindOrCreateIndex(fields, directions, cases, created);
    IndexName = name;
    SetIndexName(name);
    // Tells how many fields of the index make up the distinct value: a distinct view over two
    // columns gives 2.
    DistinctFieldCount = static_cast<Integer>(fields.size());
    DisableRecordBitmap();
}

// The old filter is dropped before the new text is parsed, so if parsing throws, the cursor is
// left with no filter rather than the former one.
void TMRVLocalCursor::ActivateFilters(const AnsiString &filter, bool caseInsensitive, bool partialCompare) {
    SetFilterExpression(nullptr);
    // The owning dataset gives the filter's subqueries and LASTAUTOINC their database.
    auto expression = std::make_unique<TMRVExpression>();
    auto *owner = dynamic_cast<TMRVDataSet *>(FilterDataSet);
    if (owner != nullptr) {
        const AnsiString databaseName = owner->DatabaseName();
        expression->ParseForFilter(this, filter, caseInsensitive, partialCompare, owner, &databaseName,
                                   owner->InMemory());
        // Subqueries that do not depend on the outer row run now, not at the first record tested:
        // records are tested under the database data's lock, where no component may be opened.
        expression->RunSubqueriesAhead();
    } else {
        expression->ParseForFilter(this, filter, caseInsensitive, partialCompare);
    }
    // Installed after parsing and the early subqueries have succeeded; until then the local
    // pointer owns the expression and frees it on an exception.
    SetFilterExpression(std::move(expression));
    DisableRecordBitmap();
}

void TMRVLocalCursor::DeactivateFilters() {
    SetFilterExpression(nullptr);
    DisableRecordBitmap();
}

// Keeps the last parsed Locate expression, so repeated searches over the same fields and options
// only swap in new values. Changed fields, case or partial-key options, or a false result from
// SetLocateValues lead to a new parse. The cursor keeps ownership of the pointer returned.
TMRVExpression *TMRVLocalCursor::LocateExpressionFor(const AnsiString &fields, const Variant &values,
                                                     bool caseInsensitive, bool partialKey) {
    if (FLocateExpression && fields == FLocateFields && caseInsensitive == FLocateCaseInsensitive &&
        partialKey == FLocatePartialKey) {
        try {
            if (FLocateExpression->SetLocateValues(values))
                return FLocateExpression.get();
        } catch (...) {
            // The values may have been replaced in part, so the expression is not kept for the
            // next search.
            ForgetLocateExpression();
            throw;
        }
    }
    ForgetLocateExpression();
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForLocate(this, fields, values, caseInsensitive, partialKey);
    FLocateExpression = std::move(expression);
    // Refers to the object FLocateExpression owns, so the two have to be changed together.
    LookupExpression = FLocateExpression.get();
    FLocateFields = fields;
    FLocateCaseInsensitive = caseInsensitive;
    FLocatePartialKey = partialKey;
    return FLocateExpression.get();
}

bool TMRVLocalCursor::Locate(const AnsiString &fields, const Variant &values, bool caseInsensitive,
                             bool partialKey) {
    // Parsed or refilled before the lock is taken; only the search itself runs under it.
    TMRVExpression *expression = LocateExpressionFor(fields, values, caseInsensitive, partialKey);
    TMRVCursorDataLock lock(this);
    return TableData->Locate(this, expression);
}

bool TMRVLocalCursor::FindKey(TMRVSearchCondition searchCondition) {
    TMRVCursorDataLock lock(this);
    return TableData->FindKey(this, searchCondition);
}

bool TMRVLocalCursor::IsAnyRecordMatchCondition(const AnsiString &field, TMRVDataOperator op,
                                                const TMRVVariant &value) {
    // Built for this one question and freed on return, so the expression cached for Locate is left
    // as it was.
    auto expression = std::make_unique<TMRVExpression>();
    expression->ParseForIsAnyRecordMatchCondition(this, field, op, value);
    TMRVCursorDataLock lock(this);
    return TableData->Locate(this, expression.get());
}

// --- BLOB streams -------------------------------------------------------------------------------

TMRVStream *TMRVLocalCursor::InternalCreateBlobStream(bool inserting, bool editing, Integer fieldNo,
                                                      TMRVBLOBOpenMode mode, bool browsing) {
    TMRVCursorDataLock lock(this);
    // Shared by the plain and the locked path. It returns null when the table data has no stream
    // to give and raises on a bad field number or a second writable stream.
    auto open = [&]() -> TMRVStream * {
        if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount())
            throw EMRVException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
                                FieldDefs.GetCount());
        // The cursor's field list can differ from the table's, so the number is translated first;
        // the streams are stored and compared by table field number.
        Integer tableFieldNo = FieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
        // One writable stream per field is allowed, since two would overwrite each other's
        // contents in the record buffer. Read streams are not limited.
        if (mode == bomWrite || mode == bomReadWrite)
            for (const auto &entry : BLOBStreams) {
                auto *stream = dynamic_cast<TMRVLocalBLOBStream *>(entry.get());
                if (stream == nullptr)
                    throw EMRVException(10114, "Nil pointer occured");
                if (stream->FieldNo == tableFieldNo &&
                    (stream->OpenMode == bomWrite || stream->OpenMode == bomReadWrite))
                    throw EMRVException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                                        tableFieldNo, TableFieldDefs.GetDef(tableFieldNo)->Name);
            }
        std::unique_ptr<TMRVStream> inner =
            TableData->InternalCreateBlobStream(this, inserting, tableFieldNo, mode);
        if (!inner)
            return nullptr;
        BLOBStreams.push_back(
            std::make_unique<TMRVLocalBLOBStream>(std::move(inner), this, mode, tableFieldNo));
        // The caller gets a pointer to an entry the cursor owns; it is no longer valid once
        // InternalCloseBLOB or ClearBLOBStreams has removed that entry.
        return BLOBStreams.back().get();
    };
    if (!IsMultiUserDiskTable())
        return open();
    if (!TableLock(ltS, 2250, 40))
        return nullptr;
    // Returns the read lock on each way out, exceptions included. The destructor swallows errors
    // because one escaping from it would end the program.
    struct TUnlockAtEnd {
        TMRVLocalCursor *Cursor;
        ~TUnlockAtEnd() {
            try {
                Cursor->UnlockTable(ltS, false);
            } catch (...) {
            }
        }
    } unlockAtEnd{this};
    // While browsing, the record is read afresh under the read lock before its BLOB is opened. It
    // is skipped when streams are already open, as they belong to the buffer the read would
    // replace.
    if (browsing && !inserting && !editing && BLOBStreams.empty()) {
        Byte *position = SavePosition();
        IsBOF = false;
        IsEOF = false;
        TMRVGetRecordResult result;
        try {
            result = TableData->GetRecordBuffer(this, grmCurrent);
        } catch (...) {
            RestorePosition(position);
            FreePosition(position);
            throw;
        }
        // The position is restored before the result is judged, so a record that cannot be read
        // gives null without moving the cursor.
        RestorePosition(position);
        FreePosition(position);
        if (result != grrOK)
            return nullptr;
    }
    return open();
}

void TMRVLocalCursor::InternalCloseBLOB(Integer fieldNo) {
    TMRVCursorDataLock lock(this);
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount())
        throw EMRVException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
                            FieldDefs.GetCount());
    Integer tableFieldNo = FieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
    bool disk = IsDiskTable();
    // Erasing moves the next entry into slot i, so i advances only past streams of other fields.
    for (std::size_t i = 0; i < BLOBStreams.size();) {
        auto *stream = dynamic_cast<TMRVLocalBLOBStream *>(BLOBStreams[i].get());
        if (stream == nullptr)
            throw EMRVException(10120, "Nil pointer occured");
        if (stream->FieldNo != tableFieldNo) {
            ++i;
            continue;
        }
        // The contents have to reach the record buffer before the entry is erased, because the
        // stream goes with it.
        if (stream->OpenMode == bomWrite || stream->OpenMode == bomReadWrite)
            TableData->WriteBLOBFieldToRecordBuffer(this, tableFieldNo, stream->CompressedStream());
        if (!stream->Modified && disk)
            TableData->ClearBLOBFieldInRecordBuffer(CurrentRecordBuffer, tableFieldNo);
        BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Closes the open streams, leaving the read-only ones when onlyWritable is true. Writable contents
// end up in the record buffer, which is why the post calls this before storing the record.
void TMRVLocalCursor::ClearBLOBStreams(bool onlyWritable) {
    for (std::size_t i = 0; i < BLOBStreams.size();) {
        auto *stream = dynamic_cast<TMRVLocalBLOBStream *>(BLOBStreams[i].get());
        if (stream == nullptr)
            throw EMRVException(10121, "Nil pointer occured");
        if (onlyWritable && stream->OpenMode == bomRead) {
            ++i;
            continue;
        }
        // Detaching an owner can remove the entry, and the size shows whether it did. With three
        // entries before and two after, it is gone, stream must not be touched again, and slot i
        // already holds the next one; with three still there, the entry is written back and erased
        // here.
        std::size_t before = BLOBStreams.size();
        if (stream->Owner != nullptr) {
            // The component stream closes the field through its dataset, which removes the entry.
            DetachBLOBStreamOwner(stream->Owner);
        }
        if (BLOBStreams.size() == before) {
            // No owner (or the owner's dataset did not close it): write a writable stream back and drop it.
            if (stream->OpenMode != bomRead && CurrentRecordBuffer != nullptr && TableData != nullptr)
                TableData->WriteBLOBFieldToRecordBuffer(this, stream->FieldNo, stream->CompressedStream());
            BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Reads a BLOB from any record buffer by making it the current one for the duration of the call.
// fieldNo goes to the table data untranslated, so it must be a table field number. A missing
// stream gives an empty string.
AnsiString TMRVLocalCursor::ReadBlobFieldAsString(Byte *buffer, Integer fieldNo) {
    if (TableData == nullptr)
        throw EMRVException(20151, "Pointer is nil");
    Byte *previous = CurrentRecordBuffer;
    CurrentRecordBuffer = buffer;
    AnsiString result;
    try {
        std::unique_ptr<TMRVStream> stream =
            TableData->InternalCreateBlobStream(this, false, fieldNo, bomRead);
        if (stream) {
            Int64 size = stream->Size();
            result.resize(static_cast<std::size_t>(size));
            stream->SetPosition(0);
            if (size > 0)
                stream->ReadBuffer(result.data(), static_cast<Integer>(size));
        }
    } catch (...) {
        // Without this, an exception would leave the cursor pointing at the caller's buffer.
        CurrentRecordBuffer = previous;
        throw;
    }
    CurrentRecordBuffer = previous;
    return result;
}

// --- the rest -----------------------------------------------------------------------------------

Int64 TMRVLocalCursor::LastAutoincValue(Integer fieldNo) {
    TMRVCursorDataLock lock(this);
    return TableData->LastAutoincValue(fieldNo, Session);
}

// Ignored inside a transaction, where changes are already held until it ends.
void TMRVLocalCursor::BeginBatchUpdate() {
    if (!Session->InTransaction)
        IsBatchUpdate = true;
}

void TMRVLocalCursor::EndBatchUpdate() {
    if (Session->InTransaction || !IsBatchUpdate)
        return;
    // The batch flag is cleared after the changes are applied, so if this throws the batch is
    // still open and can be ended again or cancelled.
    if (IsDiskTable())
        TableData->ApplyChanges(Session->SessionID, false);
    IsBatchUpdate = false;
}

void TMRVLocalCursor::CancelBatchUpdate() {
    // Like EndBatchUpdate, does nothing when no batch is open, so it may follow one that has
    // already ended.
    if (Session->InTransaction || !IsBatchUpdate)
        return;
    if (IsDiskTable())
        TableData->CancelChanges(Session->SessionID, false);
    IsBatchUpdate = false;
}

bool TMRVLocalCursor::CheckConstraints(bool isInsert) {
    TMRVCursorDataLock lock(this);
    // A table without a constraint manager has nothing to violate, so the record passes.
    if (!TableData->ConstraintManager)
        return true;
    return TableData->ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecordBuffer,
                                                          OldRecordBuffer, isInsert, CurrentRecordID, false);
}
