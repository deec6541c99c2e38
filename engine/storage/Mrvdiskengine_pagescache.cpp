// Per-session book of table locks and table states that lets multi-user page reads skip the
// state-number check of a page already validated under the same table state.
#include "Mrvdiskengine_pagescache.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "Mrvexcept.h"

// One counter serves the whole process, and the atomic increment gives two threads different
// numbers. The first number handed out is 1.
UInt64 TMRVDTPCTableInfo::NewPeriod() {
    static std::atomic<UInt64> last{0};
    return ++last;
}

// Decides whether notes left from earlier locks still hold. With notes taken at counter 41, a
// first lock at 41 keeps them and one at 42 clears them. A negative counter means that it is
// unknown, so it clears them even when the stored value is negative too.
void TMRVDTPCTableInfo::FirstLock(Integer changeCounter) {
    if (changeCounter < 0 || changeCounter != ChangeCounter)
        Clear();
    ChangeCounter = changeCounter;
}

void TMRVDTPCTableInfo::TableIsSLocked(Integer changeCounter) {
    // Asked before the count goes up: a nested lock, also one inside a read-write lock, must not
    // run FirstLock again and lose notes still in use.
    if (!IsTableLockedFromModification())
        FirstLock(changeCounter);
    ++SLockCount;
}

void TMRVDTPCTableInfo::TableIsRWLocked(Integer changeCounter) {
    if (!IsTableLockedFromModification())
        FirstLock(changeCounter);
    ++RWLockCount;
}

// The notes stay after the last lock goes: the next first lock keeps them or clears them by the
// change counter.
void TMRVDTPCTableInfo::TableIsSUnlocked() {
    // A surplus unlock is ignored, so the count stays at zero or above.
    if (SLockCount > 0)
        --SLockCount;
    // Notes under an unknown counter can match no later first lock, so they go at once instead of
    // waiting for it.
    if (SLockCount == 0 && RWLockCount == 0 && ChangeCounter < 0)
        Clear();
}

void TMRVDTPCTableInfo::TableIsRWUnlocked() {
    if (RWLockCount > 0)
        --RWLockCount;
    if (SLockCount == 0 && RWLockCount == 0 && ChangeCounter < 0)
        Clear();
}

void TMRVDTPCTableInfo::SetIsMostUpdatedLoaded(Integer state) {
    // The first state noted stands: later calls change nothing while the flag is set.
    if (MostUpdatedLoaded)
        return;
    MostUpdatedLoaded = true;
    TableState = state;
}

// Notes can outlive the last lock, so the lock is asked for first: without it another process may
// have changed the page since.
bool TMRVDTPCTableInfo::WasPageSyncedUnderLock(Integer pageNo) const {
    return IsTableLockedFromModification() &&
           std::find(PagesSyncedUnderLock.begin(), PagesSyncedUnderLock.end(), pageNo) !=
               PagesSyncedUnderLock.end();
}

void TMRVDTPCTableInfo::NotePageSyncedUnderLock(Integer pageNo) {
    if (IsTableLockedFromModification() && !WasPageSyncedUnderLock(pageNo))
        PagesSyncedUnderLock.push_back(pageNo);
}

// Adds an entry on the first request, so the result is never null. The entries are held by
// pointer, so a table's address stays the same when the vector grows.
TMRVDTPCTableInfo *TMRVDTPCSessionInfo::GetTableInfo(Integer tableID) {
    for (auto &table : Tables)
        if (table->TableID == tableID)
            return table.get();
    Tables.push_back(std::make_unique<TMRVDTPCTableInfo>(tableID));
    return Tables.back().get();
}

void TMRVDTPCSessionInfo::EndWorkWithTable(Integer tableID) {
    // The latest work with the table ends: a stack, where one table may be worked on at two depths.
    auto it = std::find(WorkTables.rbegin(), WorkTables.rend(), tableID);
    // A reverse iterator's base lies one element past what it points to, hence the step before
    // converting. With {5, 7, 5}, ending 5 erases the last element and leaves {5, 7}.
    if (it != WorkTables.rend())
        WorkTables.erase(std::next(it).base());
}

TMRVDTPCTableInfo *TMRVDTPCSessionInfo::GetLockedWorkTable() {
    // Only the top of the stack counts: a NoWorkTable marker hides the work beneath it until it is
    // taken off.
    if (WorkTables.empty() || WorkTables.back() == NoWorkTable)
        return nullptr;
    TMRVDTPCTableInfo *table = GetTableInfo(WorkTables.back());
    return table->IsTableLockedFromModification() ? table : nullptr;
}

TMRVDTPCSessionInfo *TMRVDiskTablePagesCacheManager::GetSessionInfo(Integer sessionID) {
    // Session numbers start at -2 and are shifted by two: -2 takes slot 0 and session 3 takes slot
    // 5. The loop below also fills the slots skipped on the way.
    if (sessionID < -2)
        throw EMRVException(20186, "Invalid Session ID");
    const auto index = static_cast<std::size_t>(sessionID + 2);
    while (Sessions.size() <= index)
        Sessions.push_back(std::make_unique<TMRVDTPCSessionInfo>());
    return Sessions[index].get();
}

// The counter is read only for a first lock, after the lock is taken: from then on no other process
// changes the table's pages until it goes.
void TMRVDiskTablePagesCacheManager::TableIsSLocked(Integer sessionID, Integer tableID) {
    TMRVDTPCTableInfo *table = GetSessionInfo(sessionID)->GetTableInfo(tableID);
    table->TableIsSLocked(table->IsTableLockedFromModification() ? table->ChangeCounter : ChangeCounterNow());
}
void TMRVDiskTablePagesCacheManager::TableIsSUnlocked(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->TableIsSUnlocked();
}
void TMRVDiskTablePagesCacheManager::TableIsRWLocked(Integer sessionID, Integer tableID, bool works) {
    TMRVDTPCSessionInfo *session = GetSessionInfo(sessionID);
    TMRVDTPCTableInfo *table = session->GetTableInfo(tableID);
    table->TableIsRWLocked(table->IsTableLockedFromModification() ? table->ChangeCounter
                                                                  : ChangeCounterNow());
    if (works)
        session->BeginWorkWithTable(tableID);
}
void TMRVDiskTablePagesCacheManager::TableIsRWUnlocked(Integer sessionID, Integer tableID, bool works) {
    TMRVDTPCSessionInfo *session = GetSessionInfo(sessionID);
    TMRVDTPCTableInfo *table = session->GetTableInfo(tableID);
    // A release of a lock the session did not hold ends no work.
    if (works && table->RWLockCount > 0)
        session->EndWorkWithTable(tableID);
    table->TableIsRWUnlocked();
}
bool TMRVDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(Integer sessionID, Integer tableID) {
    return GetSessionInfo(sessionID)->GetTableInfo(tableID)->GetIsMostUpdatedLoaded();
}
void TMRVDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(Integer sessionID, Integer tableID,
                                                            Integer state) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->SetIsMostUpdatedLoaded(state);
}
void TMRVDiskTablePagesCacheManager::BeginWorkWithTable(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->BeginWorkWithTable(tableID);
}
void TMRVDiskTablePagesCacheManager::EndWorkWithTable(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->EndWorkWithTable(tableID);
}

TMRVDTPCTableInfo *TMRVDiskTablePagesCacheManager::GetLockedWorkTable(Integer sessionID) {
    return GetSessionInfo(sessionID)->GetLockedWorkTable();
}

// Sets the session's known counters to unknown while its own change is written, so an apply that
// never reaches OwnApplyDone leaves no notes for a later first lock to trust. Only tables whose
// counter equals the one before the apply are remembered for OwnApplyDone.
void TMRVDiskTablePagesCacheManager::BeginOwnApply(Integer sessionID, Integer before) {
    // Drops what an apply that did not finish may have left.
    ApplyingNotes.clear();
    for (auto &table : GetSessionInfo(sessionID)->Tables) {
        if (table->ChangeCounter < 0)
            continue;
        if (table->ChangeCounter == before)
            ApplyingNotes.emplace_back(sessionID, table->TableID);
        table->ChangeCounter = -1;
    }
}

// Moves the remembered tables to the new counter, so the session's own change does not cost it its
// notes. With 41 before and 42 after, a table noted at 41 becomes 42, while one noted at 40 stays
// at -1.
void TMRVDiskTablePagesCacheManager::OwnApplyDone(Integer sessionID, Integer after) {
    for (const auto &[session, tableID] : ApplyingNotes)
        if (session == sessionID)
            GetSessionInfo(session)->GetTableInfo(tableID)->ChangeCounter = after;
    ApplyingNotes.clear();
}

void TMRVDiskTablePagesCacheManager::NoteTableChanged(Integer sessionID, Integer tableID) {
    std::vector<Integer> &changed = GetSessionInfo(sessionID)->ChangedTables;
    if (std::find(changed.begin(), changed.end(), tableID) == changed.end())
        changed.push_back(tableID);
}

// Answers the one table to which all of the session's written pages can be credited, or null in
// doubt: no or several read-write locked tables, an unknown counter, no loaded state, or a change
// noted for another table. Between BeginOwnApply and OwnApplyDone the counters stand at -1, which
// also gives null.
TMRVDTPCTableInfo *TMRVDiskTablePagesCacheManager::OwnWrittenPagesTable(Integer sessionID) {
    TMRVDTPCSessionInfo *session = GetSessionInfo(sessionID);
    // Taken before the checks, so the list starts empty for the next change even when the answer
    // is null.
    const std::vector<Integer> changed = std::exchange(session->ChangedTables, {});
    TMRVDTPCTableInfo *writing = nullptr;
    for (auto &table : session->Tables) {
        if (table->RWLockCount == 0)
            continue;
        if (writing)
            return nullptr;
        writing = table.get();
    }
    if (!writing || writing->ChangeCounter < 0 || !writing->GetIsMostUpdatedLoaded())
        return nullptr;
    for (Integer tableID : changed)
        if (tableID != writing->TableID)
            return nullptr;
    return writing;
}

TMRVLockedTableWork::TMRVLockedTableWork(TMRVDiskTablePagesCacheManager *cache, Integer sessionID,
                                         Integer tableID)
    : TableID(tableID) {
    if (!cache)
        return;
    TMRVDTPCSessionInfo *session = cache->GetSessionInfo(sessionID);
    // An unlocked table is not pushed and Session is not set, so End has nothing to take off.
    if (!session->GetTableInfo(tableID)->IsTableLockedFromModification())
        return;
    session->BeginWorkWithTable(tableID);
    Session = session;
}

void TMRVLockedTableWork::End() {
    if (Session)
        Session->EndWorkWithTable(TableID);
    // Makes a second End harmless: it would otherwise take off an outer work on the same table.
    Session = nullptr;
}

// Pushes the marker whether or not a table is locked, so GetLockedWorkTable answers null for this
// session until the marker is popped or other work is begun above it.
TMRVReadsOfNoWorkTable::TMRVReadsOfNoWorkTable(TMRVDiskTablePagesCacheManager *cache, Integer sessionID) {
    if (!cache)
        return;
    Session = cache->GetSessionInfo(sessionID);
    Session->BeginWorkWithTable(TMRVDTPCSessionInfo::NoWorkTable);
}

TMRVReadsOfNoWorkTable::~TMRVReadsOfNoWorkTable() {
    // Takes off the latest marker only, so nested objects of this kind each remove one.
    if (Session)
        Session->EndWorkWithTable(TMRVDTPCSessionInfo::NoWorkTable);
}
