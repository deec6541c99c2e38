// The expression grammar's entry points, used by TMRVExpression (internal to this library).
#pragma once

#include "Mrvexpressions.h"

// Each parses at the expression's current token and returns the tree, or nullptr when the tokens
// do not form one (errors of committed rules raise EMRVException).
TMRVExprNodePtr MRVParseSearchCondition(TMRVExpression &expression);
TMRVExprNodePtr MRVParseValueExpression(TMRVExpression &expression);
TMRVExprNodePtr MRVParseRowSubquery(TMRVExpression &expression, bool oneRow, bool oneField);
