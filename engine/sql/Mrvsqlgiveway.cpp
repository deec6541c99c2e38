#include "Mrvsqlgiveway.h"

#include <functional>

#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvsqlwriteright.h"
#include "Syncobjs.h"

void TMRVGiveWayRuns::TRun::MayGiveWay(TMRVTargetWriteRight *right) {
    if (!FScope)
        FScope.emplace(right != nullptr && right->MayGiveWay());
}

TMRVGiveWayRuns::TMRVGiveWayRuns(Integer tries, Cardinal pauseMs, Integer refusedCode)
    : FDeadline(GetTickCount64() + static_cast<UInt64>(tries) * pauseMs *
                                       static_cast<UInt64>(TMRVLocalCursor::LockDelayScalePercent) / 100),
      FPauseMs(static_cast<Cardinal>(pauseMs * TMRVLocalCursor::LockDelayScalePercent / 100)),
      FRefusedCode(refusedCode) {}

void TMRVGiveWayRuns::Run(const std::function<void(TRun &)> &run, const std::function<void()> &again) {
    for (;;) {
        std::exception_ptr gaveWay;
        {
            TRun current;
            try {
                run(current);
                return;
            } catch (...) {
                if (!current.GaveWay())
                    throw;
                gaveWay = std::current_exception();
            }
        }
        if (GetTickCount64() >= FDeadline) {
            if (FRefusedCode == 0)
                std::rethrow_exception(gaveWay);
            throw EMRVException(FRefusedCode, "Table is locked");
        }
        {
            // Parsed again inside the order: its opens wait as the statement's other waits do. The
            // old query's tables close first, so the statement then holds nothing but its new
            // query's tables open.
            TMRVAgedWaitsScope parse;
            again();
        }
        MRVWaitForTheMetStatement(FDeadline, FPauseMs);
    }
}
