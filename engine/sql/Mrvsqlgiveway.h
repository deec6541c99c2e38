// TMRVGiveWayRuns: a change statement (INSERT, UPDATE, DELETE) outside a transaction that holds its
// target's write lock while it reads other tables may wait for a table that another process's (or
// session's) statement holds while that one waits for this target in turn. Such a statement gives
// everything back when one of its lock waits gives way (TMRVGiveWayScope), pauses and runs again from
// its text, so that two such statements both end within seconds instead of waiting out a lock wait.
// One that gave way SeniorAfter times runs as the senior statement of its target's file, which gives
// way only after many more refusals: a statement that others keep beating wins its next meeting.
#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "Mrvdiskengine_lockwaits.h"
#include "Rtltypes.h"

class TMRVTargetWriteRight;

class TMRVGiveWayRuns {
public:
    // One run of the statement. The run calls MayGiveWay once it knows whether it may (a multi-user
    // target outside a transaction, whose right it holds); its waits before that never give way.
    class TRun {
    public:
        // Right: the statement's right to its target, null when it holds none. A run after
        // SeniorAfter give-ways takes the file's senior turn through it when it can, and then gives
        // way only after many more refusals (TMRVGiveWayScope).
        void MayGiveWay(TMRVTargetWriteRight *right);
        bool GaveWay() const { return FScope && FScope->GaveWay(); }

    private:
        friend class TMRVGiveWayRuns;
        bool FSeniorWanted = false;
        std::optional<TMRVGiveWayScope> FScope;
    };

    // The give-ways after which a statement asks for the senior turn.
    static constexpr Integer SeniorAfter = 3;

    // Tries and pauseMs: the statement's own lock wait, which bounds the runs together; past it the
    // statement is refused with refusedCode "Table is locked", or with 0 by the last run's own error
    // (a row another process keeps locked refuses an UPDATE or DELETE as "Record is locked").
    TMRVGiveWayRuns(Integer tries, Cardinal pauseMs, Integer refusedCode);

    // Runs Run until one ends without giving way, its error passed on. A run that gave way has given
    // back its locks, its right and its tables by its end (its scopes); Again then makes the statement
    // anew from its text (its query parsed again: a run consumes the parsed conditions it applies, and
    // the old query's tables close), and the next run begins after a pause outside the ordered locks.
    void Run(const std::function<void(TRun &)> &run, const std::function<void()> &again);

private:
    Integer FGaveWays = 0;
    UInt64 FDeadline;
    Integer FRefusedCode;
};
