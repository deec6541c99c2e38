// The two locks that go before a database data's lock, for work that may make, open and close
// components while it holds that lock: a filter whose subqueries depend on the outer row, a
// record-filter event that runs a query, a statement with such subqueries.
#pragma once

// Enters the session lock and then the list of open databases (docs/threads.md); Leave leaves both.
// Each is re-entrant for its holder.
void MRVEnterComponentLocks();
void MRVLeaveComponentLocks();

// Holds both from Take to the end of the scope. Taking them again while held does nothing.
class TMRVComponentLocks {
public:
    TMRVComponentLocks() = default;
    ~TMRVComponentLocks() {
        if (FHeld)
            MRVLeaveComponentLocks();
    }
    TMRVComponentLocks(const TMRVComponentLocks &) = delete;
    TMRVComponentLocks &operator=(const TMRVComponentLocks &) = delete;

    void Take() {
        if (FHeld)
            return;
        MRVEnterComponentLocks();
        FHeld = true;
    }

private:
    bool FHeld = false;
};
