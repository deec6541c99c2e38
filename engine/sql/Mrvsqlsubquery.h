// The SQL processor as the expression engine's subqueries see it: a query expression parsed on the
// expression's lexer, built and run against the outer row, and its result rows.
#pragma once

#include "Mrvexprcursor.h"

// Installs the SQL processor's services for the subqueries of expressions (once, at start-up).
void MRVSQLStartup();
