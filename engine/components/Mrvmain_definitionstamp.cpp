/*
 * Writes field or index definitions as text in their listed order, so that comparing two strings
 * compares the definitions.
 */
#include "Mrvmain_definitionstamp.h"

#include <string>

#include "Mrvbase.h"

namespace {
// Field 7 named Age adds 7:Age and a line end; the ID ends at the first colon.
void AddItem(AnsiString &stamp, Integer objectID, const AnsiString &name) {
    stamp += std::to_string(objectID);
    stamp += ':';
    stamp += name;
    stamp += '\n';
}
} // namespace

AnsiString MRVFieldDefinitionsStamp(const TMRVFieldDefs &defs) {
    AnsiString stamp = "fields\n";
    for (Integer i = 0; i < defs.GetCount(); ++i) {
        const TMRVFieldDef *def = defs.GetFieldDef(i);
        AddItem(stamp, def->ObjectID, def->Name);
    }
    return stamp;
}

AnsiString MRVIndexDefinitionsStamp(const TMRVIndexDefs &defs) {
    AnsiString stamp = "indexes\n";
    for (Integer i = 0; i < defs.GetCount(); ++i)
        if (const TMRVIndexDef *def = defs.GetIndexDef(i); !def->Temporary)
            AddItem(stamp, def->ObjectID, def->Name);
    return stamp;
}
