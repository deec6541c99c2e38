// Native error codes of the refusals and failures this engine adds to those of its design. Each
// number is one that no raise site of the design gives to another failure, so that a code still names
// one place.
#pragma once

#include "Rtltypes.h"

// A write on a file whose header still says that a change is being written.
constexpr Integer MRVErrorRepairNeeded = 30500;
// Damage found in the pages of a file, which then asks for the repair: a page the free-space map
// calls free holds a live page, and a table's record walk leads back to a page it passed.
constexpr Integer MRVErrorLivePageCalledFree = 30550;
constexpr Integer MRVErrorRecordWalkLoops = 30551;
// A BLOB field whose compression algorithm, mode or block size cannot be stored.
constexpr Integer MRVErrorUnknownCompressionAlgorithm = 30507;
constexpr Integer MRVErrorInvalidCompressionMode = 30508;
constexpr Integer MRVErrorInvalidBlobBlockSize = 30509;
// Names longer than their stored form: a table at creation, a table at rename, an index.
constexpr Integer MRVErrorTableNameTooLong = 30510;
constexpr Integer MRVErrorNewTableNameTooLong = 30511;
constexpr Integer MRVErrorIndexNameTooLong = 30512;
// A field name longer than its stored form, and a field type that no field object can read back.
constexpr Integer MRVErrorFieldNameTooLong = 30541;
constexpr Integer MRVErrorFieldTypeNotStorable = 30542;
// An integer sum, difference or product that its type cannot hold.
constexpr Integer MRVErrorIntegerOverflow = 30543;
// A statement parameter's value that its parameter's integer type cannot hold.
constexpr Integer MRVErrorParameterValueDoesNotFit = 30549;
// An integer default value that its field's stored width cannot hold.
constexpr Integer MRVErrorDefaultOutOfRange = 30544;
// A byte string longer than its field's room in the record.
constexpr Integer MRVErrorValueTooLong = 30545;
// A table whose SQL script would hold a value that the script cannot store again.
constexpr Integer MRVErrorValueNotInScript = 30560;
// A table name reserved for the tables the engine builds (those of a restructure).
constexpr Integer MRVErrorReservedTableName = 30561;
// Database settings that do not fit the header.
constexpr Integer MRVErrorInvalidPageSize = 30513;
constexpr Integer MRVErrorInvalidPagesPerExtent = 30514;
// An expression nested deeper than the parser or the tree walks can follow.
constexpr Integer MRVErrorExpressionTooDeep = 30515;
// A table's repair that still leaves an index whose entries are not its records.
constexpr Integer MRVErrorCannotRepairIndex = 30516;
// Field and record sizes that do not fit a record.
constexpr Integer MRVErrorFieldSizeTooLarge = 30517;
constexpr Integer MRVErrorRecordSizeTooLarge = 30518;
// An index whose key leaves no room on a page for the entries a tree needs.
constexpr Integer MRVErrorIndexKeyTooLarge = 30530;
// An index another process's change of the table keeps from being dropped now.
constexpr Integer MRVErrorDeleteIndexTableLocked = 30525;
// Index pages whose contents no tree can hold: a damaged page, a tree too deep, a position too large.
constexpr Integer MRVErrorDamagedIndexPage = 20023;
constexpr Integer MRVErrorIndexTreeTooDeep = 20026;
constexpr Integer MRVErrorInvalidIndexPosition = 20035;
// A rollback that cannot undo changes of in-memory and temporary tables.
constexpr Integer MRVErrorRollbackCannotUndoTable = 20300;
constexpr Integer MRVErrorRollbackCannotUndoDatabase = 10444;
// A BLOB page whose contents no BLOB can hold.
constexpr Integer MRVErrorDamagedBlobPage = 20310;
// Writes that another session or process holds back.
constexpr Integer MRVErrorOtherSessionInTransaction = 20311;
constexpr Integer MRVErrorDatabaseReadOnly = 20312;
// A record that vanished while it was being updated or deleted.
constexpr Integer MRVErrorRecordVanishedOnUpdate = 20313;
constexpr Integer MRVErrorRecordVanishedOnDelete = 20314;
// A lock asked for against the engine's lock order, where the program raises instead of ending.
constexpr Integer MRVErrorLockOrderViolated = 30570;
// A record read of a multi-user table that another session or process keeps locked past the wait.
constexpr Integer MRVErrorReadTableLocked = 30571;
// A restructure whose caller read the table's definitions before another change of them landed.
constexpr Integer MRVErrorDefinitionsChanged = 30575;
// A file whose locks cannot be restored after its connection was lost.
constexpr Integer MRVErrorConnectionLost = 30363;
// Pages and headers that cannot be used: a header out of range, a page removed or unreadable.
constexpr Integer MRVErrorInvalidDatabaseHeader = 30368;
constexpr Integer MRVErrorPageRemoved = 30380;
constexpr Integer MRVErrorCannotReadPage = 30384;
// Pages that cannot be encrypted, and crypto algorithms that are not known.
constexpr Integer MRVErrorEncryptPage = 30385;
constexpr Integer MRVErrorUnknownCryptoAlgorithm = 30386;
// SQL names that a value or a path could change: a parameter that is not a plain identifier, a
// database file outside the working directory.
constexpr Integer MRVErrorParameterNotIdentifier = 30163;
constexpr Integer MRVErrorDatabaseFileOutsideWorkDir = 30164;
// A compression name in SQL that is not known.
constexpr Integer MRVErrorUnknownCompressionName = 30244;

// A repair that could not complete (the database is left as it was, still asking for the repair).
constexpr Integer MRVErrorRepairFailed = 30590;
