// The session lock and the list of open databases, taken together before a database data's lock.

#include "Mrvmain_componentlocks.h"

#include "Mrvlocalengine.h"
#include "Mrvmain_sessions.h"

void MRVEnterComponentLocks() {
    MRVSessionLock().Enter();
    if (DBDataList != nullptr)
        DBDataList->Lock();
}

void MRVLeaveComponentLocks() {
    if (DBDataList != nullptr)
        DBDataList->Unlock();
    MRVSessionLock().Leave();
}
