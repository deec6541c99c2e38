// TMRVGiveWayRuns: a change statement (INSERT, UPDATE, DELETE) outside a transaction that holds its
// target's write lock while it reads other tables may wait for a table that another process's (or
// session's) statement holds while that one waits for this target in turn. The statements meet in the
// order of their ages (Mrvdiskengine_statementage.h): the statement takes its age once, as it first
// starts, and keeps it across its runs; a wait of a run that meets an older statement gives way
// (TMRVGiveWayScope), the run gives everything back, waits, holding nothing, until that statement has
// ended, and runs again from its text. The oldest statement never gives way, so it always ends.
#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "Mrvdiskengine_lockwaits.h"
#include "Mrvdiskengine_statementage.h"
#include "Rtltypes.h"

class TMRVTargetWriteRight;

class TMRVGiveWayRuns {
public:
    // One run of the statement. The run calls MayGiveWay once it knows whether it may (a multi-user
    // target outside a transaction, whose right it holds); its waits before that never give way.
    class TRun {
    public:
        // Right: the statement's right to its target, null when it holds none.
        void MayGiveWay(TMRVTargetWriteRight *right);
        bool GaveWay() const { return FScope && FScope->GaveWay(); }

    private:
        friend class TMRVGiveWayRuns;
        std::optional<TMRVGiveWayScope> FScope;
    };

    // Tries and pauseMs: the statement's own lock wait, which bounds the runs together; past it the
    // statement is refused with refusedCode "Table is locked", or with 0 by the last run's own error
    // (a row another process keeps locked refuses an UPDATE or DELETE as "Record is locked").
    TMRVGiveWayRuns(Integer tries, Cardinal pauseMs, Integer refusedCode);

    // Runs Run until one ends without giving way, its error passed on. A run that gave way has given
    // back its locks, its right and its tables by its end (its scopes); Again then makes the statement
    // anew from its text (its query parsed again: a run consumes the parsed conditions it applies, and
    // the old query's tables close), and the next run begins once the statement it gave way to ended.
    void Run(const std::function<void(TRun &)> &run, const std::function<void()> &again);

private:
    TMRVStatementAgeScope FAge; // the statement's age, for all its runs
    UInt64 FDeadline;
    Cardinal FPauseMs;
    Integer FRefusedCode;
};
