// A restructure that tests run again and again: a table's integer field added when it lacks it and
// dropped when it has it.
#pragma once

#include "Mrvmain.h"

// Reads the table's definitions (an open and a close) and edits its restructure definitions: the
// integer field name is added, or dropped when the table has it. The table is bound and closed.
inline void ToggleIntegerField(TMRVTable &table, const AnsiString &name) {
    table.Open();
    table.Close();
    if (table.RestructureFieldDefs.Find(name) == nullptr)
        table.RestructureFieldDefs.Add(name, aftInteger);
    else
        table.RestructureFieldDefs.DeleteFieldDef(name);
}
