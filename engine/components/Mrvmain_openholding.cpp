#include "Mrvmain_openholding.h"

#include <random>

#include "Mrvlockorder.h"
#include "Mrvmain.h"

namespace {

// A pause of PauseMs / 2 to 3 * PauseMs / 2, drawn apart in every thread and process.
Cardinal RandomisedPause(Cardinal pauseMs) {
    thread_local std::minstd_rand generator{std::random_device{}()};
    return pauseMs / 2 + std::uniform_int_distribution<Cardinal>(0, pauseMs)(generator);
}

} // namespace

bool MRVOpenHoldingLock(TMRVTable &table, TMRVLockType kind, Integer tries, Cardinal pauseMs) {
    for (Integer attempt = 1;; ++attempt) {
        table.Open();
        if (table.Cursor()->LockTable(kind, 1, 0, true))
            return true;
        table.Close();
        if (attempt >= tries)
            return false;
        // Randomised, so that two that wait alike do not meet at every try.
        MRVPauseOutsideLocks(RandomisedPause(pauseMs));
    }
}
