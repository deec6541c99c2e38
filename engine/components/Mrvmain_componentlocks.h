// The two locks that go before a database data's lock, for work that makes, opens and closes
// components while it walks a table under that lock (subqueries that depend on the outer row).
#pragma once

#include <optional>

#include "Mrvlocalengine.h"
#include "Mrvmain_dataset.h"
#include "Mrvmain_sessions.h"

// Takes the session lock of a dataset's session and then the list of open databases; holds both to
// the end of the scope. Taking them again while held does nothing.
class TMRVComponentLocks {
public:
    void Take(TMRVDataSet &dataset) {
        if (Session)
            return;
        Session.emplace(dataset.GetDBSession());
        if (DBDataList)
            OpenDatabases.emplace(DBDataList);
    }

private:
    std::optional<TMRVSessionLock> Session;
    std::optional<TMRVScopedLock<TMRVDBDataList>> OpenDatabases; // left first
};
