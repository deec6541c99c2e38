// A table opened holding a lock of it, with the table closed between tries: a statement or a change of
// definitions that waits thus holds nothing another session's change needs meanwhile (a restructure's
// switch, which needs the table alone, goes through and the waiting one follows on the new table).
#pragma once

#include "Mrvdiskengine_locks.h"
#include "Rtltypes.h"

class TMRVTable;

// Opens the table and takes Kind on it, tried once with the table open; refused, the table is closed
// and the ordered locks left for a pause of about PauseMs before the next try, up to Tries. True when
// held, with the table open; false with it closed. Inside a
// statement's aged waits (Mrvdiskengine_statementage.h) each try lets an older waiter of the table go
// first.
bool MRVOpenHoldingLock(TMRVTable &table, TMRVLockType kind, Integer tries, Cardinal pauseMs);
