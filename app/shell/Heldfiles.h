// Database files that another running copy of the program holds. Such a file opens read-only here
// (that copy writes it), and what this copy read of it grows old as that copy saves: a window asks
// here before it shows, loads or prints rows, and before it saves, whether its table must be read
// afresh, and opens the file for writing once the other copy has let it go.
// Like Shelldatabase.h, this header and its source include no window-layer header.
#pragma once

#include "Rtltypes.h"

class TMRVDatabase;
class TMRVTable;

// Whether the database's current open is read-only because another running copy holds its file.
bool HeldByOtherCopy(const TMRVDatabase &database);
// Whether that copy changed the file since this open, so that rows read through it may be old.
bool ChangedByOtherCopy(const TMRVDatabase &database);
// The Hungarian sentence that says the file is used by another running copy, naming the file.
AnsiString HeldFileProblem(const TMRVDatabase &database);
// That sentence for every open database of the default session whose file another copy holds (the
// files named together); empty when there is none.
AnsiString HeldFilesProblem();
// That sentence for the database of a table whose file another copy holds; empty otherwise.
AnsiString HeldTableProblem(const TMRVTable &table);
// When the database is held by another copy and that copy changed the file since the open (or,
// with forWriting, whenever it is held, so that an open after the other copy ended writes), closes
// and opens again the database and its table, which keeps its filter and index. Answers whether
// it reopened; an open that fails propagates, leaving both closed.
bool ReopenHeldTable(TMRVDatabase &database, TMRVTable &table, bool forWriting);
