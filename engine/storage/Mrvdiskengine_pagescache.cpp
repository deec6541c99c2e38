// Per-session book of table locks and table states that lets multi-user page reads skip the
// state-number check of a page already validated under the same table state.
#include "Mrvdiskengine_pagescache.h"

#include <algorithm>
#include <iterator>

#include "Mrvexcept.h"

void TMRVDTPCTableInfo::TableIsSUnlocked() {
    if (SLockCount > 0)
        --SLockCount;
    if (SLockCount == 0 && RWLockCount == 0)
        Clear();
}

void TMRVDTPCTableInfo::TableIsRWUnlocked() {
    if (RWLockCount > 0)
        --RWLockCount;
    if (SLockCount == 0 && RWLockCount == 0)
        Clear();
}

void TMRVDTPCTableInfo::SetIsMostUpdatedLoaded(Integer state) {
    if (MostUpdatedLoaded)
        return;
    MostUpdatedLoaded = true;
    TableState = state;
}

bool TMRVDTPCTableInfo::WasPageSyncedUnderLock(Integer pageNo) const {
    return IsTableLockedFromModification() &&
           std::find(PagesSyncedUnderLock.begin(), PagesSyncedUnderLock.end(), pageNo) !=
               PagesSyncedUnderLock.end();
}

void TMRVDTPCTableInfo::NotePageSyncedUnderLock(Integer pageNo) {
    if (IsTableLockedFromModification() && !WasPageSyncedUnderLock(pageNo))
        PagesSyncedUnderLock.push_back(pageNo);
}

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
    if (it != WorkTables.rend())
        WorkTables.erase(std::next(it).base());
}

TMRVDTPCTableInfo *TMRVDTPCSessionInfo::GetLockedWorkTable() {
    if (WorkTables.empty())
        return nullptr;
    TMRVDTPCTableInfo *table = GetTableInfo(WorkTables.back());
    return table->IsTableLockedFromModification() ? table : nullptr;
}

TMRVDTPCSessionInfo *TMRVDiskTablePagesCacheManager::GetSessionInfo(Integer sessionID) {
    if (sessionID < -2)
        throw EMRVException(20186, "Invalid Session ID");
    const auto index = static_cast<std::size_t>(sessionID + 2);
    while (Sessions.size() <= index)
        Sessions.push_back(std::make_unique<TMRVDTPCSessionInfo>());
    return Sessions[index].get();
}

void TMRVDiskTablePagesCacheManager::TableIsSLocked(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->TableIsSLocked();
}
void TMRVDiskTablePagesCacheManager::TableIsSUnlocked(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->TableIsSUnlocked();
}
void TMRVDiskTablePagesCacheManager::TableIsRWLocked(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->TableIsRWLocked();
}
void TMRVDiskTablePagesCacheManager::TableIsRWUnlocked(Integer sessionID, Integer tableID) {
    GetSessionInfo(sessionID)->GetTableInfo(tableID)->TableIsRWUnlocked();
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

TMRVLockedTableWork::TMRVLockedTableWork(TMRVDiskTablePagesCacheManager *cache, Integer sessionID,
                                         Integer tableID)
    : TableID(tableID) {
    if (!cache)
        return;
    TMRVDTPCSessionInfo *session = cache->GetSessionInfo(sessionID);
    if (!session->GetTableInfo(tableID)->IsTableLockedFromModification())
        return;
    session->BeginWorkWithTable(tableID);
    Session = session;
}

void TMRVLockedTableWork::End() {
    if (Session)
        Session->EndWorkWithTable(TableID);
    Session = nullptr;
}
