// The nesting budget of a statement. Every parser that recurses once per level of a statement's text
// (expression rules, query expressions, derived tables, parenthesised table references, the members of
// a set operation) takes units of one budget of its thread before it goes a level deeper, so a text
// nested past what the stack holds is refused with 30515 instead of overflowing it. The later walks
// over the parsed statement (plan building, execution, a subquery run per row, freeing) go no deeper
// than the parse did, so the one budget bounds them too; the unit weights cover their frames, which
// are larger than the parser's.
#pragma once

#include "Rtltypes.h"

// The units a thread may hold at once: an expression alone may nest this many rule levels deep.
constexpr Integer MRVNestingBudget = 1000;
// An expression rule (a parenthesis, an operand) and a parenthesised table reference.
constexpr Integer MRVNestingExpressionUnits = 1;
// A query expression: a statement, a subquery in an expression, a derived table, a parenthesised
// query. Building and running one level of these takes far more stack than an expression rule.
constexpr Integer MRVNestingQueryUnits = 20;
// Each member of a set operation after the first: its operator tree grows one level per member.
constexpr Integer MRVNestingSetMemberUnits = 2;

// Holds units of its thread's budget from construction to destruction (the budget is a sum, so
// guards may end in any order).
class TMRVNestingGuard {
public:
    // Takes the units; raises 30515 naming the line and column when the budget would be exceeded.
    TMRVNestingGuard(Integer units, Integer line, Integer column);
    ~TMRVNestingGuard();
    TMRVNestingGuard(const TMRVNestingGuard &) = delete;
    TMRVNestingGuard &operator=(const TMRVNestingGuard &) = delete;

    // Takes further units, held until the guard ends (a set operation's members, one by one).
    void Take(Integer units, Integer line, Integer column);

private:
    Integer FUnits = 0;
};

// The units its thread holds now: the nesting around the text being parsed.
Integer MRVNestingInUse();
