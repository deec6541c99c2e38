// Native error codes of the refusals this engine adds to those of its design. Each number is one
// that no raise site of the design gives to another failure, so that a code still names one place.
#pragma once

#include "Rtltypes.h"

// A write on a file whose header still says that a change is being written.
constexpr Integer MRVErrorRepairNeeded = 30500;
// A BLOB field whose compression algorithm, mode or block size cannot be stored.
constexpr Integer MRVErrorUnknownCompressionAlgorithm = 30507;
constexpr Integer MRVErrorInvalidCompressionMode = 30508;
constexpr Integer MRVErrorInvalidBlobBlockSize = 30509;
// Names longer than their stored form: a table at creation, a table at rename, an index.
constexpr Integer MRVErrorTableNameTooLong = 30510;
constexpr Integer MRVErrorNewTableNameTooLong = 30511;
constexpr Integer MRVErrorIndexNameTooLong = 30512;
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
