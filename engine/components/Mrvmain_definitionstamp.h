// What a component read of its table's definitions, to tell at a restructure's hold whether another
// change landed since: every restructure gives each field a new object ID, every index made gets one,
// and a rename changes a name, so the object IDs and names of the fields and lasting indexes tell one
// version of the definitions from any other, in this process and in another.
#pragma once

#include "Rtltypes.h"

class TMRVFieldDefs;
class TMRVIndexDefs;

struct TMRVDefinitionsStamp {
    AnsiString Fields;  // of the field definitions read, empty before any read
    AnsiString Indexes; // of the lasting index definitions read, empty before any read

    bool operator==(const TMRVDefinitionsStamp &other) const {
        return Fields == other.Fields && Indexes == other.Indexes;
    }
    bool operator!=(const TMRVDefinitionsStamp &other) const { return !(*this == other); }
};

AnsiString MRVFieldDefinitionsStamp(const TMRVFieldDefs &defs);
// Temporary indexes are left out: they belong to one session's views, not to the table's definitions.
AnsiString MRVIndexDefinitionsStamp(const TMRVIndexDefs &defs);
