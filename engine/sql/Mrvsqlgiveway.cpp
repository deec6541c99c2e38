#include "Mrvsqlgiveway.h"

#include <functional>
#include <random>
#include <thread>

#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvlockorder.h"
#include "Mrvsqlwriteright.h"
#include "Syncobjs.h"

namespace {

// A pause of 20 to 200 ms, different in each thread, before a statement that gave way runs again:
// two that gave way to each other do not meet again in step.
Cardinal GiveWayPauseMs() {
    thread_local std::minstd_rand random(
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
                              static_cast<std::size_t>(GetTickCount64())));
    return 20 + static_cast<Cardinal>(random() % 181);
}

} // namespace

void TMRVGiveWayRuns::TRun::MayGiveWay(TMRVTargetWriteRight *right) {
    if (FScope)
        return;
    const bool may = right != nullptr && right->MayGiveWay();
    FScope.emplace(may, may && FSeniorWanted && right->TakeSeniorTurn());
}

TMRVGiveWayRuns::TMRVGiveWayRuns(Integer tries, Cardinal pauseMs, Integer refusedCode)
    : FDeadline(GetTickCount64() + static_cast<UInt64>(tries) * pauseMs *
                                       static_cast<UInt64>(TMRVLocalCursor::LockDelayScalePercent) / 100),
      FRefusedCode(refusedCode) {}

void TMRVGiveWayRuns::Run(const std::function<void(TRun &)> &run, const std::function<void()> &again) {
    for (;;) {
        std::exception_ptr gaveWay;
        {
            TRun current;
            current.FSeniorWanted = FGaveWays >= SeniorAfter;
            try {
                run(current);
                return;
            } catch (...) {
                if (!current.GaveWay())
                    throw;
                gaveWay = std::current_exception();
                ++FGaveWays;
            }
        }
        if (GetTickCount64() >= FDeadline) {
            if (FRefusedCode == 0)
                std::rethrow_exception(gaveWay);
            throw EMRVException(FRefusedCode, "Table is locked");
        }
        again();
        MRVPauseOutsideLocks(GiveWayPauseMs());
    }
}
