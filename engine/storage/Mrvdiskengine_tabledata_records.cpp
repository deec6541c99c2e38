// The disk table data's record operations: insert, update and delete keeping indexes, BLOBs and
// counters in step (a failure takes the session's pending changes back outside a transaction), and
// the multi-user bracket of every read (shared table lock, counters reloaded, page-work notes).
#include <algorithm>
#include <cstring>
#include <utility>

#include "Mrvbaseengine_cursor.h"
#include "Mrvbaseengine_database.h"
#include "Mrvbtree_keys.h"
#include "Mrvbtree_pageindex.h"
#include "Mrvbtree_recordindex.h"
#include "Mrvdiskengine_blobs.h"
#include "Mrvdiskengine_database.h"
#include "Mrvdiskengine_pagemanager.h"
#include "Mrvdiskengine_pagescache.h"
#include "Mrvdiskengine_records.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmemory.h"
#include "Mrvtempengine_pages.h"

namespace {
// Shared table lock around multi-user reads: 2250 tries, 40 ms apart.
constexpr Integer ReadLockTries = 2250;
// With 2250 tries, a blocked read waits about 90 seconds (2250 x 40 ms = 90,000 ms) before it
// gives up.
constexpr Integer ReadLockDelay = 40;

using TScratchBuffer = TMRVScopedBuffer;

} // namespace

// A session without write intent gets a null Cache, and both the constructor and End then do
// nothing. Callers can therefore open the scope without asking first.
TMRVWriteIntentScope::TMRVWriteIntentScope(TMRVDiskTableData *table, Integer sessionID)
    : Cache(table->HoldsWriteIntent(sessionID) ? table->GetDiskPageManager()->TablePagesCacheManager.get()
                                               : nullptr),
      SessionID(sessionID), TableID(table->TableObjectID) {
    if (Cache)
        Cache->TableIsRWLocked(SessionID, TableID);
}

// The pointer is cleared before the unlock call runs, so a second End does nothing and each lock
// noted by the constructor is given back at most once.
void TMRVWriteIntentScope::End() {
    if (Cache)
        std::exchange(Cache, nullptr)->TableIsRWUnlocked(SessionID, TableID);
}

// ---- the multi-user read bracket ---------------------------------------------------------------------

bool TMRVDiskTableData::BeginMultiUserRead(TMRVCursor *cursor) {
    const Integer sessionID = SessionOf(cursor);
    // A refused lock returns false with nothing held, so the caller must not call EndMultiUserRead
    // after it.
    if (!LockTable(sessionID, ltS, ReadLockTries, ReadLockDelay, true, true))
        return false;
    try {
        // The counters are loaded only once the shared lock is held; loaded earlier, they could
        // belong to a state that another writer has since replaced.
        LoadMostUpdated(sessionID);
        GetDiskPageManager()->TablePagesCacheManager->BeginWorkWithTable(sessionID, TableObjectID);
    } catch (...) {
        // The caller never reaches EndMultiUserRead when this method throws, so the lock has to be
        // given back here.
        UnlockTable(sessionID, ltS, false);
        throw;
    }
    return true;
}

// Undoes BeginMultiUserRead in reverse order: the page work ends while the table lock is still
// held. Call it once for each BeginMultiUserRead that returned true.
void TMRVDiskTableData::EndMultiUserRead(TMRVCursor *cursor) {
    const Integer sessionID = SessionOf(cursor);
    GetDiskPageManager()->TablePagesCacheManager->EndWorkWithTable(sessionID, TableObjectID);
    UnlockTable(sessionID, ltS, false);
}

// Runs body under the database lock and, for a multi-user file, inside the read bracket as well.
// The bracket's guard is declared after the database lock, so it is destroyed first and the table
// is unlocked while the database lock is still held. A failed table lock throws lockErrorCode
// before body has run.
template <class TBody>
auto TMRVDiskTableData::MultiUserRead(TMRVCursor *cursor, Integer lockErrorCode, TBody body) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!IsMultiUser())
        return body();
    if (!BeginMultiUserRead(cursor))
        throw EMRVException(lockErrorCode, "Table is locked");
    struct TEnd {
        TMRVDiskTableData *Table;
        TMRVCursor *Cursor;
        // An exception leaving this destructor would end the program, because destructors are
        // noexcept by default and this one may also run while body's own exception unwinds. A
        // failure to end the bracket is therefore swallowed, and body's result or exception still
        // reaches the caller.
        ~TEnd() {
            try {
                Table->EndMultiUserRead(Cursor);
            } catch (...) {
                // The lock byte goes with the process at the latest.
            }
        }
    } end{this, cursor};
    return body();
}

// False only for a single-user file with at most one session. Record changes use this to skip
// synchronizing temporary indexes when no other session or process could have changed the table
// behind the cursor.
bool TMRVDiskTableData::ViewsMayDiffer() const {
    return IsMultiUser() || DatabaseData->Sessions.size() >= 2;
}

// The temporary pages are applied only when a rebuild took place, so an index that was already up
// to date costs no apply.
void TMRVDiskTableData::SynchronizeTemporaryIndexes(TMRVCursor *cursor) {
    bool rebuilt = false;
    IndexManager->SynchronizeTemporaryIndexes(cursor, rebuilt);
    if (rebuilt && TemporaryPageManager)
        TemporaryPageManager->ApplyChanges(SessionOf(cursor));
}

TMRVGetRecordResult TMRVDiskTableData::GetRecordBuffer(TMRVCursor *cursor, TMRVGetRecordMode mode) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!IsMultiUser())
        return TMRVTableData::GetRecordBuffer(cursor, mode);
    // A read lock that another session or process keeps from this read says so, not that the record
    // cannot be read.
    if (!BeginMultiUserRead(cursor))
        throw EMRVException(MRVErrorReadTableLocked, "Table is locked");
    // The bracket is written out here instead of using MultiUserRead, so an error from ending it
    // after a good read reaches the caller instead of being swallowed.
    TMRVGetRecordResult result = grrError;
    try {
        SynchronizeTemporaryIndexes(cursor);
        result = TMRVTableData::GetRecordBuffer(cursor, mode);
    } catch (...) {
        EndMultiUserRead(cursor);
        throw;
    }
    // This call stands outside the try block on purpose: if it threw inside, the handler would end
    // the same bracket a second time.
    EndMultiUserRead(cursor);
    return result;
}

// For a multi-user file the held read still goes through GetRecordBuffer, because the record may
// only be read under the shared lock and with fresh counters.
TMRVGetRecordResult TMRVDiskTableData::ReadCurrentRecordHeld(TMRVCursor *cursor) {
    if (IsMultiUser())
        return GetRecordBuffer(cursor, grmCurrent);
    return TMRVTableData::ReadCurrentRecordHeld(cursor);
}

// One bracket covers the whole batch, so the table is locked and the counters are loaded once per
// batch and not once per record.
void TMRVDiskTableData::GetRecordBatch(TMRVCursor *cursor, TMRVGetRecordMode mode, TMRVRecordBatch &batch) {
    // A read lock that another session or process keeps from this read says so (as GetRecordBuffer).
    MultiUserRead(cursor, MRVErrorReadTableLocked, [&] {
        if (IsMultiUser())
            SynchronizeTemporaryIndexes(cursor);
        TMRVTableData::GetRecordBatch(cursor, mode, batch);
    });
}

// For a multi-user file this returns false before the base method is called, so ids stays
// untouched and the caller has to read the view another way.
bool TMRVDiskTableData::CollectViewRecordIDs(TMRVCursor *cursor, std::vector<TMRVPageItemID> &ids) {
    TMRVDatabaseDataLock lock(DatabaseData);
    return !IsMultiUser() && TMRVTableData::CollectViewRecordIDs(cursor, ids);
}

// Calls set for each open record index. Switching on is refused for a multi-user file, while
// switching off is still allowed there and reaches only indexes that are already open. A false
// result means that set was not called at all.
bool TMRVDiskTableData::ForEachRecordIndexForHints(bool on,
                                                   const std::function<void(TMRVBTreeRecordIndex &)> &set) {
    if (!IndexManager || (on && IsMultiUser()))
        return false;
    // Every index a change reaches, opened as the change opens it.
    if (on)
        for (Integer i = 0; i < IndexManager->IndexDefs->GetCount(); ++i)
            IndexManager->OpenIndex(IndexManager->IndexDefs->GetIndexDef(i)->ObjectID);
    // The loop that opens indexes has finished by now, so OpenIndexes is not extended by it while
    // being walked. Open indexes of another type fail the cast and are passed over.
    for (const auto &open : IndexManager->OpenIndexes)
        if (auto *index = dynamic_cast<TMRVBTreeRecordIndex *>(open.get()))
            set(*index);
    return true;
}

// The record page index gets its hint only after the record indexes accepted theirs, so a refused
// request changes neither.
void TMRVDiskTableData::SetIndexLeafHints(bool on) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!ForEachRecordIndexForHints(on, [on](TMRVBTreeRecordIndex &index) { index.SetLeafHints(on); }))
        return;
    // The record page index: a delete from the page of the one before finds that page's entry again.
    if (TMRVDiskRecordManager *records = GetDiskRecordManager(); records && records->RecordPageIndex)
        records->RecordPageIndex->SetEntryHint(on);
}

// This and the following reads throw the same text when the lock is refused; only the number tells
// which call it was, so each needs its own.
bool TMRVDiskTableData::Locate(TMRVCursor *cursor, TMRVExpression *expression) {
    return MultiUserRead(cursor, 20214, [&] { return TMRVTableData::Locate(cursor, expression); });
}

bool TMRVDiskTableData::FindKey(TMRVCursor *cursor, TMRVSearchCondition searchCondition) {
    return MultiUserRead(cursor, 20215, [&] { return TMRVTableData::FindKey(cursor, searchCondition); });
}

void TMRVDiskTableData::SetRecNo(TMRVCursor *cursor, Int64 recNo) {
    MultiUserRead(cursor, 20216, [&] { TMRVTableData::SetRecNo(cursor, recNo); });
}

Int64 TMRVDiskTableData::GetRecNo(TMRVCursor *cursor) {
    return MultiUserRead(cursor, 20217, [&] { return TMRVTableData::GetRecNo(cursor); });
}

// Goes straight to the record manager with the cursor's record ID, where SetRecNo above goes
// through the base method.
void TMRVDiskTableData::InternalSetRecNo(TMRVCursor *cursor, Int64 recNo) {
    MultiUserRead(cursor, 20219, [&] {
        GetDiskRecordManager()->SetRecNo(SessionOf(cursor), cursor->CurrentRecordID, recNo);
    });
}

Int64 TMRVDiskTableData::InternalGetRecNo(TMRVCursor *cursor) {
    return MultiUserRead(cursor, 20220, [&] {
        // The result stays -1 if the record manager sets no number.
        Int64 recNo = -1;
        GetDiskRecordManager()->GetRecNo(SessionOf(cursor), cursor->CurrentRecordID, recNo);
        return recNo;
    });
}

// For a multi-user file the shared lock is held only while the counters are reloaded. The number
// returned is a snapshot, and another process may change the table as soon as the lock is gone.
Int64 TMRVDiskTableData::InternalGetRecordCount(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (IsMultiUser()) {
        const Integer sessionID = SessionOf(cursor);
        if (!LockTable(sessionID, ltS, ReadLockTries, ReadLockDelay, true))
            throw EMRVException(20218, "Table is locked");
        try {
            LoadMostUpdated(sessionID);
        } catch (...) {
            // The lock is given back on the failure path too; otherwise one failed load would
            // leave this session's shared lock on the table.
            UnlockTable(sessionID, ltS, false);
            throw;
        }
        UnlockTable(sessionID, ltS, false);
    }
    UseCountersOf(SessionOf(cursor));
    return RecordManager->RecordCount;
}

Int64 TMRVDiskTableData::LastAutoincValue(Integer fieldNo, TMRVBaseSession *session) {
    TMRVDatabaseDataLock lock(DatabaseData);
    return FieldManager->GetLastAutoinc(session, fieldNo);
}

// ---- bitmap numbering ----------------------------------------------------------------------------------

Int64 TMRVDiskTableData::GetBitmapRecordCount(Integer sessionID) {
    TMRVDiskRecordManager *records = GetDiskRecordManager();
    // The result counts slots, not records, so empty slots are included. With a last page of 4 and
    // 10 slots per page it is (4 + 1) * 10 = 50. A table without record pages gives 1, so the
    // bitmap size is never zero.
    const Integer lastPage = records->GetLastRecordPageNo(sessionID);
    if (lastPage < 0)
        return 1;
    return (static_cast<Int64>(lastPage) + 1) * records->SlotsPerPage;
}

Int64 TMRVDiskTableData::GetBitmapRecNoByRecordID(const TMRVPageItemID &recordID) {
    // With 20 slots per page, page 3 and slot 4 give 3 * 20 + 4 = 64. The page number is widened
    // before the multiplication, so a large table does not overflow Integer.
    return static_cast<Int64>(recordID.PageNo) * GetDiskRecordManager()->SlotsPerPage + recordID.ItemNo;
}

// The inverse of GetBitmapRecNoByRecordID: with 20 slots per page, 64 gives page 64 / 20 = 3 and
// slot 64 % 20 = 4. Both methods must use the same SlotsPerPage, or bits would point at the wrong
// records.
TMRVPageItemID TMRVDiskTableData::GetRecordIDByBitmapRecNo(Int64 bitmapRecNo) {
    const Integer slots = GetDiskRecordManager()->SlotsPerPage;
    TMRVPageItemID id;
    id.PageNo = static_cast<Integer>(bitmapRecNo / slots);
    id.ItemNo = static_cast<Word>(bitmapRecNo % slots);
    return id;
}

// ---- record changes ------------------------------------------------------------------------------------

bool TMRVDiskTableData::InsertRecord(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!RecordManager)
        throw EMRVException(20135, "Nil pointer occured");
    if (!cursor->CurrentRecordBuffer)
        throw EMRVException(20136, "Nil pointer occured");
    const Integer sessionID = SessionOf(cursor);
    CheckWritable(sessionID);
    UseCountersOf(sessionID);
    Byte *record = cursor->CurrentRecordBuffer;
    // Writing the BLOBs changes the slots inside the caller's record. This copy lets a failed
    // insert hand the record back as it came.
    const auto blobSlots = BlobManager->BackupBlobSlots(record);
    LastErrorMessage.clear();
    try {
        TMRVWriteIntentScope intent(this, sessionID);
        TMRVLockedTableWork work(PagesValidity(), sessionID, TableObjectID);
        if (ViewsMayDiffer())
            SynchronizeTemporaryIndexes(cursor);
        BlobManager->WriteBlobs(sessionID, record, true);
        TMRVPageItemID id;
        // This is the one failure reported by the return value; the others are rethrown by the
        // handler below. Both ways restore the BLOB slots and cancel the pending changes.
        if (!RecordManager->AddRecord(sessionID, record, id)) {
            BlobManager->RestoreBlobSlots(record, blobSlots);
            CancelFailedChange(cursor, GetDiskRecordManager()->LastErrorMessage);
            return false;
        }
        // The new ID must be in the cursor before the indexes are updated, because they receive
        // only the cursor and need the ID for their entries.
        cursor->CurrentRecordID = id;
        NoteRecordInBitmap(cursor, id);
        IndexManager->InsertRecord(cursor);
        cursor->IsBOF = false;
        cursor->IsEOF = false;
        // The counters are saved before ApplyChanges, so they are applied together with the record
        // they count.
        SaveMostUpdated(sessionID);
        // Page work and write intent end in the reverse of the order they were opened, and both
        // before the changes are applied.
        work.End();
        intent.End();
        if (!cursor->IsBatchUpdate)
            ApplyChanges(sessionID, InTransaction(cursor));
        // Noted only after applying, so that counters of a change that failed to apply are never
        // taken as known.
        NoteCountersKnown(sessionID, MostUpdatedBuffer);
    } catch (const Exception &e) {
        BlobManager->RestoreBlobSlots(record, blobSlots);
        CancelFailedChange(cursor, e.Message());
        throw;
    }
    // Reached only on success. After a failure the caches stay with the record.
    BlobManager->ClearBlobCaches(record);
    return true;
}

// Replaces the stored record and keeps indexes and BLOBs in step. It returns false, with nothing
// changed, when the record is gone. Errors after that point cancel the session's pending changes
// and are rethrown.
bool TMRVDiskTableData::UpdateRecord(TMRVCursor *cursor) {
    // A statement that holds the lock over its rows (a single-user file) is not made to take it again.
    TMRVDatabaseDataLock lock(cursor->StatementHoldsLock ? nullptr : DatabaseData);
    if (!RecordManager)
        throw EMRVException(20138, "Nil pointer occured");
    if (!cursor->CurrentRecordBuffer)
        throw EMRVException(20139, "Nil pointer occured");
    const Integer sessionID = SessionOf(cursor);
    CheckWritable(sessionID);
    UseCountersOf(sessionID);
    Byte *record = cursor->CurrentRecordBuffer;
    // Without BLOB fields there are no slots to keep, write or free.
    const bool blobs = FieldManager->BlobFieldsPresent();
    const auto blobSlots =
        blobs ? BlobManager->BackupBlobSlots(record) : std::vector<TMRVDiskBlobManager::TSlotBackup>();
    LastErrorMessage.clear();
    try {
        TMRVWriteIntentScope intent(this, sessionID);
        // Another process may have changed the counters since this session last read them, so they
        // are reloaded before the change builds on them.
        if (IsMultiUser())
            LoadMostUpdated(sessionID);
        TMRVLockedTableWork work(PagesValidity(), sessionID, TableObjectID);
        if (ViewsMayDiffer())
            SynchronizeTemporaryIndexes(cursor);
        // A record that is gone is reported before anything changes: its keys and BLOBs went with it.
        // Only whether it is there counts, so nothing of it is copied out; a record the cursor knows
        // to be stored is not looked for.
        if (!cursor->RecordKnownStored && !ReadRecord(sessionID, cursor->CurrentRecordID, nullptr))
            return false;
        // The indexes are called twice: here while the old version is still on its page, and again
        // with false once the new one is stored. Moving the record update before this call would
        // take the old version away too early.
        IndexManager->UpdateRecord(cursor, true);
        if (blobs)
            BlobManager->WriteBlobs(sessionID, record, true);
        // Index and BLOB changes are already pending here, so a missing record throws instead of
        // returning false; the handler then cancels them.
        if (!RecordManager->UpdateRecord(sessionID, record, cursor->CurrentRecordID))
            throw EMRVException(MRVErrorRecordVanishedOnUpdate, "Record not found. Cannot update record");
        IndexManager->UpdateRecord(cursor, false);
        NoteRecordInBitmap(cursor, cursor->CurrentRecordID);
        // Saving and applying stay inside the try block, so a failure there also restores the BLOB
        // slots and cancels the change.
        EndRecordChange(cursor, sessionID, work, intent);
    } catch (const Exception &e) {
        BlobManager->RestoreBlobSlots(record, blobSlots);
        CancelFailedChange(cursor, e.Message());
        throw;
    }
    if (blobs)
        BlobManager->ClearBlobCaches(record);
    return true;
}

// Deletes the cursor's current record and moves the cursor to a neighbour that was looked up
// beforehand. It returns false, with nothing changed, when the record no longer exists.
bool TMRVDiskTableData::DeleteRecord(TMRVCursor *cursor) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!RecordManager)
        throw EMRVException(20137, "Nil pointer occured");
    const Integer sessionID = SessionOf(cursor);
    CheckWritable(sessionID);
    UseCountersOf(sessionID);
    LastErrorMessage.clear();
    try {
        TMRVWriteIntentScope intent(this, sessionID);
        if (IsMultiUser())
            LoadMostUpdated(sessionID);
        TMRVLockedTableWork work(PagesValidity(), sessionID, TableObjectID);
        if (ViewsMayDiffer())
            SynchronizeTemporaryIndexes(cursor);
        // The stored version is read into a separate buffer because its BLOB references decide
        // what is deleted; the cursor's own buffer may hold edited values.
        TScratchBuffer stored(RecordManager->RecordBufferSize);
        if (!ReadRecord(sessionID, cursor->CurrentRecordID, stored.Get()))
            return false;

        // Where the cursor stands afterwards: the next record of its view, else the prior one.
        bool hasNeighbour = false;
        TMRVPageItemID neighbour;
        {
            // The neighbour is looked up before the delete, while the current record still has its
            // place in the view. The buffer is swapped for a scratch one so that the lookup does
            // not overwrite the caller's record.
            Byte *position = cursor->SavePosition();
            Byte *ownBuffer = cursor->CurrentRecordBuffer;
            TScratchBuffer scratch(cursor->RecordBufferSize);
            cursor->CurrentRecordBuffer = scratch.Get();
            try {
                // The base method is called directly, because this class's own GetRecordBuffer
                // would take the read bracket and reload the counters in the middle of the change.
                if (TMRVTableData::GetRecordBuffer(cursor, grmNext) == grrOK) {
                    hasNeighbour = true;
                } else {
                    // The failed step forward may have moved the cursor, so the search for the
                    // prior record starts again from the saved position.
                    cursor->RestorePosition(position);
                    hasNeighbour = TMRVTableData::GetRecordBuffer(cursor, grmPrior) == grrOK;
                }
                neighbour = cursor->CurrentRecordID;
            } catch (...) {
                cursor->RestorePosition(position);
                cursor->CurrentRecordBuffer = ownBuffer;
                cursor->FreePosition(position);
                throw;
            }
            // The cursor must stand on the record to be deleted again, because DeleteReadRecord
            // takes the ID from it.
            cursor->RestorePosition(position);
            cursor->CurrentRecordBuffer = ownBuffer;
            cursor->FreePosition(position);
        }

        DeleteReadRecord(cursor, sessionID, stored.Get(), false, work, intent);
        if (hasNeighbour) {
            // Only the position moves; the neighbour's data is not loaded into the cursor's buffer
            // here.
            cursor->CurrentRecordID = neighbour;
            cursor->IsBOF = false;
            cursor->IsEOF = false;
        } else {
            cursor->IsBOF = true;
            cursor->IsEOF = false;
        }
    } catch (const Exception &e) {
        CancelFailedChange(cursor, e.Message());
        throw;
    }
    return true;
}

// Deletes a record the cursor need not stand on. It returns false for a multi-user file or a
// missing record, in both cases before the cursor is touched.
bool TMRVDiskTableData::DeleteRecordByID(TMRVCursor *cursor, const TMRVPageItemID &recordID) {
    TMRVDatabaseDataLock lock(DatabaseData);
    if (!RecordManager || IsMultiUser())
        return false;
    const Integer sessionID = SessionOf(cursor);
    // The record read once into a buffer of the call's own, as the dataset would have loaded it.
    TScratchBuffer record(std::max(cursor->RecordBufferSize, RecordManager->RecordBufferSize));
    if (!ReadRecord(sessionID, recordID, record.Get()))
        return false;
    CheckWritable(sessionID);
    UseCountersOf(sessionID);
    LastErrorMessage.clear();
    Byte *const ownBuffer = cursor->CurrentRecordBuffer;
    // The cursor is left on no record, with its own buffer, whatever the delete's outcome.
    const auto giveBufferBack = [&] {
        cursor->CurrentRecordBuffer = ownBuffer;
        cursor->IsBOF = true;
    };
    // The cursor borrows a buffer that is freed when this method returns, so each way out from
    // here must call giveBufferBack first.
    cursor->CurrentRecordBuffer = record.Get();
    cursor->CurrentRecordID = recordID;
    cursor->IsBOF = false;
    cursor->IsEOF = false;
    try {
        TMRVWriteIntentScope intent(this, sessionID);
        TMRVLockedTableWork work(PagesValidity(), sessionID, TableObjectID);
        if (ViewsMayDiffer())
            SynchronizeTemporaryIndexes(cursor);
        TScratchBuffer stored(RecordManager->RecordBufferSize);
        // A second copy is needed because DeleteReadRecord clears the BLOB fields in the cursor's
        // buffer and afterwards still reads the BLOB references from stored.
        std::memcpy(stored.Get(), record.Get(), static_cast<std::size_t>(RecordManager->RecordBufferSize));
        // Without BLOB fields nothing touches the buffer before the indexes take their keys from it.
        DeleteReadRecord(cursor, sessionID, stored.Get(), !FieldManager->BlobFieldsPresent(), work, intent);
    } catch (const Exception &e) {
        giveBufferBack();
        CancelFailedChange(cursor, e.Message());
        throw;
    } catch (...) {
        giveBufferBack();
        throw;
    }
    giveBufferBack();
    return true;
}

// Shared ending of update and delete. The counters are saved while the page work is still open,
// then both scopes end, and only then are the changes applied. In a batch update they stay pending
// instead.
void TMRVDiskTableData::EndRecordChange(TMRVCursor *cursor, Integer sessionID, TMRVLockedTableWork &work,
                                        TMRVWriteIntentScope &intent) {
    const bool saved = SaveCountersOfChange(cursor, sessionID);
    work.End();
    intent.End();
    if (!cursor->IsBatchUpdate)
        ApplyChanges(sessionID, InTransaction(cursor));
    if (saved)
        NoteCountersKnown(sessionID, MostUpdatedBuffer);
}

// Removes BLOBs, index entries and then the record itself. The cursor must stand on the record and
// stored must hold its stored version. Exceptions are left to the caller, which cancels the
// change.
void TMRVDiskTableData::DeleteReadRecord(TMRVCursor *cursor, Integer sessionID, Byte *stored,
                                         bool bufferHoldsStored, TMRVLockedTableWork &work,
                                         TMRVWriteIntentScope &intent) {
    // An index-ordered bitmap keeps its numbers when only the record's own index leaf changes:
    // its place there is taken now, and after the change the tree is asked whether that held.
    TMRVRecordBitmap *bitmap = cursor->RecordBitmap.get();
    TMRVBTreeRecordIndex *orderIndex = nullptr;
    TMRVKeyPath orderPosition;
    // Both questions only save a rebuild: a failure to answer leaves the bitmap to be rebuilt.
    const auto orderQuestion = [&](const auto &ask) {
        try {
            return ask();
        } catch (const Exception &) {
            return false;
        }
    };
    // The position has to be taken before the index entry is deleted, since it cannot be found
    // afterwards. If any condition fails, orderIndex goes back to null and the bitmap takes the
    // HideRecord way below.
    if (bitmap && bitmap->IsValid && bitmap->IsIndexOrdered && cursor->IndexID != -1 && !orderQuestion([&] {
            orderIndex = dynamic_cast<TMRVBTreeRecordIndex *>(GetIndex(cursor->IndexID));
            return orderIndex && GetIndexPositionByRecordID(sessionID, cursor->IndexID, orderPosition,
                                                            cursor->CurrentRecordID);
        }))
        orderIndex = nullptr;

    ClearBLOBFieldsInRecordBuffer(cursor->CurrentRecordBuffer);
    BlobManager->DeleteBlobs(sessionID, stored);
    IndexManager->DeleteRecord(cursor, bufferHoldsStored);
    const bool orderKept = orderIndex && orderQuestion([&] {
                               return orderIndex->IsOnlyLeafShortened(sessionID, orderPosition);
                           });
    // The state before the delete shows whether the bitmap was current. If both were at 7 and the
    // delete moves the table to 8, the bitmap is set to 8 and stays usable; a bitmap still at 6 is
    // left outdated.
    const Integer noted = RecordManager->TableState;
    TMRVPageItemID id = cursor->CurrentRecordID;
    // BLOBs and index entries are already removed at this point, so a missing record must throw
    // for the caller to cancel them.
    if (!RecordManager->DeleteRecord(sessionID, id))
        throw EMRVException(MRVErrorRecordVanishedOnDelete, "Record not found. Cannot delete record");
    EndRecordChange(cursor, sessionID, work, intent);
    if (bitmap && bitmap->IsValid) {
        if (orderKept)
            bitmap->CloseLeafGap(cursor->IndexID, orderPosition);
        else
            bitmap->HideRecord(cursor->CurrentRecordID);
        // A distinct view does not take over the new state, because deleting one row can let
        // another with the same values appear.
        if (bitmap->IsValid && bitmap->TableState == noted && !cursor->IsDistinctApplied())
            bitmap->TableState = RecordManager->TableState;
    }
}

void TMRVDiskTableData::Rollback(Integer sessionID) {
    TMRVDatabaseDataLock lock(DatabaseData);
    // A table whose files or managers are not open has no counters to reload, so the step is
    // skipped.
    if (MostUpdatedFile && RecordManager && FieldManager)
        LoadMostUpdated(sessionID);
    if (TemporaryPageManager)
        TemporaryPageManager->CancelChanges(sessionID);
    TMRVTableData::Rollback(sessionID);
    // Pending temporary changes were cancelled before the base rollback, so this applies only what
    // came after that.
    if (TemporaryPageManager)
        TemporaryPageManager->ApplyChanges(sessionID);
}
