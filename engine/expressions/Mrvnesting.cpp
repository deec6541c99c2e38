// The per-thread nesting budget: a counter of the units the thread's parsers hold.
#include "Mrvnesting.h"

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"

namespace {
thread_local Integer UnitsInUse = 0;
} // namespace

TMRVNestingGuard::TMRVNestingGuard(Integer units, Integer line, Integer column) {
    Take(units, line, column);
}

TMRVNestingGuard::~TMRVNestingGuard() {
    UnitsInUse -= FUnits;
}

void TMRVNestingGuard::Take(Integer units, Integer line, Integer column) {
    if (UnitsInUse + units > MRVNestingBudget)
        throw EMRVException(MRVErrorExpressionTooDeep, "Expression too deeply nested at line %d, column %d",
                            line, column);
    UnitsInUse += units;
    FUnits += units;
}

Integer MRVNestingInUse() {
    return UnitsInUse;
}
